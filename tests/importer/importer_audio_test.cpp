// The importer's audio parts on an object driven directly: MP3 set-up with its probe sizes, and
// the sample source extending a partly scanned index while it decodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "container/scanner.h"
#include "importer/audio_source.h"
#include "importer/importer_qdx.h"
#include "importer/mp3_kit.h"
#include "platform/observer.h"
#include "tests/importer/audio_fixture.h"

namespace qdx::test {
namespace {

// The memory service watched in-process while it lives: the blocks it hands out are counted,
// and it refuses every allocation while `refuse` is set.
struct MemoryWatch {
  static int blocks;
  static bool refuse;
  static int allowed(size_t /*size*/) noexcept { return refuse ? 0 : 1; }
  static void made(void* /*block*/, size_t /*size*/) noexcept { ++blocks; }
  static void released(void* /*block*/) noexcept { --blocks; }
  static constexpr QdxPlatformObserver kObserver{nullptr, allowed, made, released, nullptr};

  MemoryWatch() : previous(set_platform_observer(&kObserver)) {}
  ~MemoryWatch() { set_platform_observer(previous); }
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;
  const QdxPlatformObserver* previous;
};
int MemoryWatch::blocks = 0;
bool MemoryWatch::refuse = false;

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// An importer object with the clip's file open and its header checked, nothing scanned.
struct Opened {
  explicit Opened(const Clip& c) : clip(c), file("clip.qdx", c.file) {
    q.SetStdParms(&parms);
    q.file = std::make_unique<File>();
    const std::u16string path = widen(file.path());
    EXPECT_EQ(q.file->Create(path.c_str(), 1, 1, 8, 1, false), 0);
    EXPECT_EQ(check_header(q.file.get(), q.scan_state), 0);
  }
  const Clip& clip;
  TempFile file;
  MemoryWatch memory;
  StdParms parms{};
  ImporterQDX q;
};

TEST(ImporterMp3Setup, RetriesWithLargerProbesAndKeepsNoFailedDecoder) {
  ClipSpec params;
  params.kbps = 320;  // frames of about 1044 bytes: a 1024-byte probe holds none
  params.frames = 10000;
  const Clip clip = make_clip(params);
  Opened o(clip);
  ASSERT_EQ(o.q.scan(0, 0), 0);  // the scan's own set-up has run
  ASSERT_NE(o.q.mp3_decoder, nullptr);
  EXPECT_EQ(o.q.audio_channels, 2);
  EXPECT_EQ(o.q.audio_sample_rate, 44100.0);

  mp3_close(&o.q.mp3_decoder);
  o.q.audio_channels = 0;
  EXPECT_EQ(o.q.setup_mp3(1024), kMp3InputTooShort);
  EXPECT_EQ(o.q.mp3_decoder, nullptr);
  EXPECT_EQ(o.q.audio_channels, 0);
  EXPECT_EQ(o.q.setup_mp3(2048), 0);
  EXPECT_NE(o.q.mp3_decoder, nullptr);
  EXPECT_EQ(o.q.audio_channels, 2);
}

TEST(ImporterSampleSource, ExtendsAPartlyScannedIndexWithoutGaps) {
  ClipSpec params;
  params.channels = 1;
  params.sample_rate = 22050;
  params.frames = 40000;
  params.per_tag = 2;
  params.filler_tags = 3;  // other tags between the audio tags
  const Clip clip = make_clip(params);
  Opened o(clip);
  ASSERT_EQ(o.q.scan(0, 2), 0);  // stops after two audio tags
  ASSERT_EQ(o.q.scan_state.audio_count, 2u);
  ASSERT_EQ(o.q.scan_state.scan_complete, 0);
  ASSERT_NE(o.q.mp3_decoder, nullptr);

  const auto frames = int64_t(clip.reference.size());
  o.q.configure_audio(frames + 1000);
  std::vector<float> got(size_t(frames + 1000), -9.0f);
  float* buffers[1] = {got.data()};
  for (int64_t p = 0; p < frames + 1000; p += 777) {
    AudioRequestRecord r{};
    r.position = p;
    r.count = int32_t(std::min<int64_t>(777, frames + 1000 - p));
    buffers[0] = got.data() + p;
    r.buffers = buffers;
    ASSERT_EQ(o.q.import_audio(&r), 0) << "at " << p;
  }
  EXPECT_EQ(o.q.scan_state.scan_complete, 1);
  EXPECT_EQ(std::memcmp(got.data(), clip.reference.data(), clip.reference.size() * sizeof(float)),
            0);
  EXPECT_EQ(std::vector<float>(got.begin() + static_cast<std::ptrdiff_t>(frames), got.end()),
            std::vector<float>(1000, 0.0f));
}

TEST(ImporterSampleSource, FailuresAnswerCodes) {
  ClipSpec params;
  params.frames = 20000;
  const Clip clip = make_clip(params);
  {
    // The index has entries left but the object has no open file.
    Opened o(clip);
    ASSERT_EQ(o.q.scan(0, 0), 0);
    o.q.file.reset();
    std::vector<float> out(4096 * 2);
    int32_t got = -1;
    EXPECT_EQ(read_samples(o.q, 4096, out.data(), &got), 11);
  }
  {
    // The index ends before the scan could read on: no file to scan.
    Opened o(clip);
    ASSERT_EQ(o.q.scan(0, 1), 0);
    o.q.audio_read_index = 1;
    o.q.file.reset();
    std::vector<float> out(4096 * 2);
    int32_t got = -1;
    EXPECT_EQ(read_samples(o.q, 4096, out.data(), &got), 11);
  }
  {
    // The memory service refuses: the input block cannot be made.
    Opened o(clip);
    ASSERT_EQ(o.q.scan(0, 0), 0);
    MemoryWatch::refuse = true;
    std::vector<float> out(4096 * 2);
    int32_t got = -1;
    EXPECT_EQ(read_samples(o.q, 4096, out.data(), &got), 4);
    MemoryWatch::refuse = false;
  }
  {
    // No decoder: nothing to decode with.
    ImporterQDX q;
    std::vector<float> out(16);
    int32_t got = -1;
    EXPECT_EQ(read_samples(q, 8, out.data(), &got), 11);
    EXPECT_EQ(got, 0);
  }
  EXPECT_EQ(MemoryWatch::blocks, 0);
}

}  // namespace
}  // namespace qdx::test
