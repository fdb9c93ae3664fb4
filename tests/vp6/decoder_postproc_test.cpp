// Postprocessing seen through the decoder interface: fixed levels hand out the driver's
// output in the documented bands, and the adaptive level follows the (made-up) clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_fixture.h"
#include "vp6/postproc_setup.h"
#include "vp6/pixel/noise.h"
#include "vp6/postproc_run.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/postproc_level.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

constexpr int32_t kQuant = 12;

// A 48x32 key frame with a DC step per block and a few AC values, so that every level has
// edges to filter and activity to dering.
std::vector<uint8_t> key_frame() {
  FrameDesc f;
  f.header.key = true;
  f.header.quantizer = kQuant;
  f.header.mb_rows = 2;
  f.header.mb_cols = 3;
  f.macroblocks.resize(6);
  for (int32_t m = 0; m < 6; ++m) {
    for (int32_t b = 0; b < 6; ++b) {
      BlockDesc& blk = f.macroblocks[size_t(m)].blocks[b];
      blk.coeffs[0] = static_cast<int16_t>(((m * 7 + b * 5) % 11) * 6 - 30);
      blk.coeffs[1] = static_cast<int16_t>((m + b) % 3 - 1);
      blk.coeffs[2] = static_cast<int16_t>((m * b) % 5 - 2);
    }
  }
  Vp6Writer w;
  std::vector<uint8_t> out;
  EXPECT_EQ(vp6enc_write_frame(w, f, out), kWriteOk);
  return out;
}

struct Delivered {
  int32_t first, rows;
  PlanePointers planes;
  uint32_t user;
};
std::vector<Delivered>* g_delivered = nullptr;

void on_band(uint32_t user, int32_t first, int32_t rows, const PlanePointers* planes, int32_t,
             int32_t) {
  g_delivered->push_back({first, rows, *planes, user});
}

struct Decoder {
  Vp6Instance* inst = vp6_create();
  ~Decoder() { vp6_destroy(inst); }
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  int32_t decode(const std::vector<uint8_t>& f) {
    return vp6_decode(inst, f.data(), static_cast<uint32_t>(f.size()));
  }
  int32_t level() const {
    int32_t l = -1;
    vp6_core_get_param(inst->core, 0, &l);
    return l;
  }
};

void copy_into(test::TestFrame& f, const Vp6Instance& i) {
  for (int32_t y = 0; y < f.f.height; ++y)
    std::memcpy(f.plane(0) + y * f.stride(0), i.planes->y + y * i.y_stride, size_t(f.f.width));
  for (int p = 1; p <= 2; ++p) {
    const uint8_t* s = p == 1 ? i.planes->u : i.planes->v;
    for (int32_t y = 0; y < f.ph(p); ++y)
      std::memcpy(f.plane(p) + y * f.stride(p), s + y * i.uv_stride, size_t(f.pw(p)));
  }
}

TEST(DecoderPostproc, FixedLevelsHandOutTheDriversOutput) {
  const std::vector<uint8_t> frame = key_frame();
  Decoder plain;
  vp6_set_postproc(plain.inst, 1, 0);  // fixed level 0
  ASSERT_EQ(plain.decode(frame), 0);
  std::vector<Delivered> got;
  g_delivered = &got;
  ASSERT_EQ(vp6_get_frame(plain.inst, nullptr, 48, 32, 3, on_band), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 0);
  EXPECT_EQ(got[0].rows, 32);
  EXPECT_EQ(got[0].planes.y, plain.inst->planes->y);
  test::TestFrame decoded(48, 32);
  copy_into(decoded, *plain.inst);

  const std::vector<std::vector<std::pair<int32_t, int32_t>>> bands = {
      {{0, 32}}, {{0, 16}, {16, 16}}, {{0, 16}, {16, 16}}, {{0, 16}, {16, 16}}};
  for (int32_t level = 1; level <= 4; ++level) {
    Decoder d;
    vp6_set_postproc(d.inst, level + 1, 0);
    ASSERT_EQ(d.decode(frame), 0);
    const ParkMiller table_gen = noise_table_random(), row_gen = noise_row_random();
    got.clear();
    ASSERT_EQ(vp6_get_frame(d.inst, nullptr, 48, 32, 77, on_band), 0);
    EXPECT_EQ(d.level(), level);
    ASSERT_EQ(got.size(), bands[size_t(level - 1)].size()) << level;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, bands[size_t(level - 1)][i].first);
      EXPECT_EQ(got[i].rows, bands[size_t(level - 1)][i].second);
      EXPECT_EQ(got[i].user, 77u);
      EXPECT_EQ(got[i].planes.y, d.inst->planes->y);
    }
    test::TestFrame handed(48, 32);
    copy_into(handed, *d.inst);

    // The same run on the plainly decoded picture, from the same generator states.
    noise_table_random() = table_gen;
    noise_row_random() = row_gen;
    test::TestFrame want(48, 32);
    PostprocState* st = postproc_state_create(48, 32);
    ASSERT_TRUE(
        postproc_run_frames(*st, decoded.f, want.f, false, level, kQuant, 0, nullptr, nullptr));
    postproc_state_destroy(st);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(handed.visible(p), want.visible(p)) << level << "/" << p;
    EXPECT_NE(handed.visible(0), decoded.visible(0)) << level;
  }
  g_delivered = nullptr;
}

// A counter that moves only when told to: every reading answers the next scripted value.
std::vector<uint64_t> g_script;
size_t g_next = 0;
uint64_t scripted_counter() { return g_next < g_script.size() ? g_script[g_next++] : 0; }
uint64_t micro_frequency() { return 1000000; }

TEST(DecoderPostproc, AdaptiveLevelFollowsTheClock) {
  postproc_set_clock(scripted_counter, micro_frequency);
  const std::vector<uint8_t> frame = key_frame();
  Decoder d;  // adaptive, budget 70
  // Each decode reads twice, each hand-out twice.
  g_script = {0,     5000,   // decode 5 ms: D = 0.005 -> level 4 at the first hand-out
              10000, 14000,  // hand-out 4 ms at level 4
              20000, 50000,  // decode 30 ms: slower than M30 -> level 0
              60000, 60100,  // hand-out at level 0
              70000, 69000,  // decode with the counter going backwards: nothing recorded
              80000, 80100};
  g_next = 0;
  ASSERT_EQ(d.decode(frame), 0);
  ASSERT_EQ(vp6_get_frame(d.inst, nullptr, 48, 32, 0, nullptr), 0);
  EXPECT_EQ(d.level(), 4);
  const Vp6Core& c = *d.inst->core;
  EXPECT_DOUBLE_EQ(c.decode_time, 0.005);
  EXPECT_DOUBLE_EQ(c.postproc_time[4], (0.004 + 7 * 0.0025) * 0.125);
  ASSERT_EQ(d.decode(frame), 0);
  EXPECT_DOUBLE_EQ(c.last_decode_time, 0.030);
  ASSERT_EQ(vp6_get_frame(d.inst, nullptr, 48, 32, 0, nullptr), 0);
  EXPECT_EQ(d.level(), 0);
  EXPECT_DOUBLE_EQ(c.decode_time, 0.030);  // restarted from the slow frame
  ASSERT_EQ(d.decode(frame), 0);
  EXPECT_DOUBLE_EQ(c.last_decode_time, 0.030);
  EXPECT_DOUBLE_EQ(c.decode_time, 0.030);
  EXPECT_EQ(g_next, 10u);
  postproc_set_clock(nullptr, nullptr);
}

}  // namespace
}  // namespace qdx
