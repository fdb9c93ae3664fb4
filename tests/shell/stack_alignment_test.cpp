// The exported entry point called with the stack misaligned by 4, 8 and 12 bytes, as a 32-bit
// x86 host may call it (its ABI on Windows promises 4-byte alignment only): every answer and
// every byte of file information, picture and audio equals the aligned call's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/picture.h"
#include "synth/tone.h"
#include "tests/shell/fixtures.h"
#include "tests/support/plugin.h"
#include "vp6enc/enc_encoder.h"

#if defined(__i386__)
// Calls entry(selector, std_parms, param1, param2) with the stack pointer at the call `shift`
// bytes below a multiple of 16 (the C convention: arguments on the stack, result in eax).
extern "C" int32_t qdx_shifted_call(XImportEntryFn entry, uint32_t shift, int32_t selector,
                                    qdx::StdParms* std_parms, void* param1,
                                    void* param2) __asm__("qdx_shifted_call");
__asm__(
    ".text\n"
    ".p2align 4\n"
    "qdx_shifted_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  andl $-16, %esp\n"
    "  subl 12(%ebp), %esp\n"  // shift
    "  subl $16, %esp\n"       // the four arguments, keeping the shift
    "  movl 16(%ebp), %eax\n"
    "  movl %eax, 0(%esp)\n"
    "  movl 20(%ebp), %eax\n"
    "  movl %eax, 4(%esp)\n"
    "  movl 24(%ebp), %eax\n"
    "  movl %eax, 8(%esp)\n"
    "  movl 28(%ebp), %eax\n"
    "  movl %eax, 12(%esp)\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");
#endif

namespace qdx {
namespace {

#if defined(__i386__)
thread_local uint32_t t_shift = 0;

int32_t shifted_entry_call(XImportEntryFn entry, int32_t selector, StdParms* std_parms,
                           void* param1, void* param2) {
  return qdx_shifted_call(entry, t_shift, selector, std_parms, param1, param2);
}

// Where the first argument of a call lies, as the callee sees it.
uintptr_t t_argument_address = 0;
int32_t QDX_ENTRY_CALL record_argument_address(int32_t selector, StdParms*, void*, void*) {
  t_argument_address = reinterpret_cast<uintptr_t>(&selector);
  return 0;
}

// Four frames of moving shapes (a key frame, then inter frames) with a mono MP3 tone.
void write_clip(const std::string& path) {
  constexpr int32_t kWidth = 64;
  constexpr int32_t kHeight = 48;
  constexpr uint32_t kFrames = 4;
  Vp6Encoder encoder;
  EncoderSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.frame_rate = 10;
  EXPECT_EQ(encoder.init(settings), kEncOk);
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(10).width(kWidth).height(kHeight).payload());
  ToneSpec tone;
  tone.channels = 1;
  tone.sample_rate = 22050;
  tone.frames = kFrames * 2205;
  const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), 22050, 1, 32);
  const std::vector<std::vector<uint8_t>> tags = mux::pack_frames(mp3, 1);
  const uint8_t sound = mux::mp3_sound_byte(22050, 1);
  SynthPicture picture;
  for (uint32_t i = 0; i < tags.size() || i < kFrames; ++i) {
    const uint32_t ts = i * 100;
    if (i < kFrames) {
      synth_picture(SynthScene::kShapes, kWidth, kHeight, static_cast<int32_t>(i), picture);
      const EncPicture in{picture.y.data(), picture.u.data(), picture.v.data(), kWidth, kWidth / 2};
      std::vector<uint8_t> packet;
      EncFrameInfo info;
      EXPECT_EQ(encoder.encode(in, packet, &info), kEncOk);
      w.video_vp6(ts, info.key, packet);
    }
    if (i < tags.size()) w.audio(ts, sound, tags[i]);
  }
  w.finish();
  w.write_file(path);
}

// What the plug-in answers for the clip: every result code, the file information up to its
// object field, the last frame's pixels and the first audio samples.
struct Outcome {
  std::vector<int32_t> results;
  std::vector<uint8_t> info;
  std::vector<uint32_t> pixels;
  std::vector<float> samples;
};

Outcome play(const std::string& path, hostemu::EntryCaller caller) {
  Outcome out;
  hostemu::HostOptions options;
  options.entry_caller = caller;
  hostemu::HostEmulator host(options);
  EXPECT_TRUE(test::load_plugin(host));
  out.results.push_back(host.startup_result());
  out.results.push_back(static_cast<int32_t>(host.formats().size()));
  out.results.push_back(host.open(path));
  FileInfoRecord info{};
  out.results.push_back(host.info(&info));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  out.info.assign(bytes, bytes + offsetof(FileInfoRecord, private_data));
  int32_t width = 0;
  int32_t height = 0;
  out.results.push_back(host.preferred_size(&width, &height));
  out.results.push_back(width);
  out.results.push_back(height);
  const VtPixFrame* frame = nullptr;
  out.results.push_back(host.frame(hostemu::kTicksPerSecond * 3 / 10, &frame));
  if (frame != nullptr) out.pixels = frame->pixels;
  out.samples.assign(4096, 0.0f);
  float* buffers[1] = {out.samples.data()};
  out.results.push_back(host.audio(0, static_cast<int32_t>(out.samples.size()), buffers));
  out.results.push_back(host.close());
  host.unload();
  return out;
}
#endif

TEST(StackAlignment, MisalignedEntryCallsGiveTheAlignedResults) {
#if !defined(__i386__)
  GTEST_SKIP() << "the 64-bit calling conventions align the stack to 16 bytes at every call";
#else
  test::TempDir dir;
  const std::string path = dir.file("clip.qdx");
  write_clip(path);
  const Outcome aligned = play(path, nullptr);
  ASSERT_EQ(aligned.results[2], 0) << "open";
  ASSERT_FALSE(aligned.pixels.empty());
  for (const uint32_t shift : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    t_shift = shift;
    // The trampoline shifts as it says: the callee finds its arguments off the 16-byte grid.
    qdx_shifted_call(record_argument_address, shift, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ((t_argument_address + shift) % 16, 0u);
    const Outcome shifted = play(path, shifted_entry_call);
    EXPECT_EQ(shifted.results, aligned.results);
    EXPECT_EQ(shifted.info, aligned.info);
    EXPECT_TRUE(shifted.pixels == aligned.pixels);
    EXPECT_EQ(std::memcmp(shifted.samples.data(), aligned.samples.data(),
                          aligned.samples.size() * sizeof(float)),
              0);
  }
  t_shift = 0;
#endif
}

}  // namespace
}  // namespace qdx
