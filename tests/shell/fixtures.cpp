// Fixture files and the stand-in decoder.
#include "tests/shell/fixtures.h"
#include "tests/support/test_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace qdx::test {

// Supplies test clips and a decoder table that can be probed but never yields a picture. The
// frames built here carry their size in the bytes fake_probe reads back, so add_video decides what
// size the importer sees. Creation and destruction pass through shared static counters, which a
// test has to reset before it counts.
std::vector<uint8_t> fake_frame(uint16_t width, uint16_t height) {
  // High byte first: a width of 300 is 0x012C and is stored as 0x01, 0x2C.
  return {static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(width & 0xFF),
          static_cast<uint8_t>(height >> 8),
          static_cast<uint8_t>(height & 0xFF),
          0,
          0};
}

int FakeDecoders::created = 0;
int FakeDecoders::destroyed = 0;
std::vector<int> FakeDecoders::destroy_order;

namespace {
struct FakeInstance {
  int number;
};

Vp6Instance* fake_create() {
  // The counter is raised before use, so the first instance after a reset has number 1.
  return reinterpret_cast<Vp6Instance*>(new FakeInstance{++FakeDecoders::created});
}

int32_t fake_probe(Vp6Instance*, const uint8_t* data, uint32_t length, int32_t* width,
                   int32_t* height) {
  // The size takes four bytes; a shorter frame is refused before width and height are written.
  if (length < 4) return 5;
  *width = (data[0] << 8) | data[1];
  *height = (data[2] << 8) | data[3];
  return 0;
}

void fake_destroy(Vp6Instance* inst) {
  auto* f = reinterpret_cast<FakeInstance*>(inst);
  ++FakeDecoders::destroyed;
  // The number has to be read before the instance is deleted.
  FakeDecoders::destroy_order.push_back(f->number);
  delete f;
}

// The stand-ins cannot decode: every frame is refused.
int32_t fake_decode(Vp6Instance*, const uint8_t*, uint32_t) { return 7; }
int32_t fake_get_frame(Vp6Instance*, OutputSurface*, int32_t, int32_t) { return 7; }
int32_t fake_link_alpha(Vp6Instance*, Vp6Instance*) { return 0; }

constexpr DecoderOps kFakeOps{fake_create,    fake_probe,      fake_decode,
                              fake_get_frame, fake_link_alpha, fake_destroy};
}  // namespace

void FakeDecoders::reset() {
  created = 0;
  destroyed = 0;
  destroy_order.clear();
}

const DecoderOps& FakeDecoders::ops() { return kFakeOps; }

void add_video(mux::QdxWriter& w, uint32_t count, uint32_t step_ms, uint16_t width, uint16_t height,
               uint32_t start_ms) {
  const std::vector<uint8_t> frame = fake_frame(width, height);
  for (uint32_t i = 0; i < count; ++i) {
    w.video_vp6(start_ms + i * step_ms, i == 0, frame);
  }
}

void replace_file(const std::string& path, const std::vector<uint8_t>& bytes, int seconds) {
  {
    // The inner scope closes the stream first. A write flushed at closing would otherwise set the
    // modification time again after it was moved.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  int64_t s = 0;
  int64_t ns = 0;
  // The shift is added to the time the rewrite has just set, so a change shows even when both
  // writes fall into the same clock tick.
  if (modification_time(path, &s, &ns)) set_modification_time(path, s + seconds, ns);
}

}  // namespace qdx::test
