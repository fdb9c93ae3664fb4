// Decoders postprocessing with noise on several threads at once, and one at a time on several
// threads: the noise generators are shared by every decoder without a data race.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "../stream_writer.h"
#include "vp6/pixel/noise.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

using DecoderPtr = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;

// A key frame of rows x cols macroblocks with textured DC values, then inter frames that move
// it by a few quarter samples.
struct Clip {
  int32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
};

Clip make_clip(int32_t rows, int32_t cols, int32_t quantizer, int32_t frames) {
  Clip clip;
  clip.width = 16 * cols;
  clip.height = 16 * rows;
  test::FrameSpec key;
  key.rows = rows;
  key.cols = cols;
  key.quantizer = quantizer;
  key.dc = [](int32_t r, int32_t c, int32_t k) {
    const int32_t v = 30 * ((r * 5 + c * 3 + k * 7) % 9) - 120;
    return k >= 4 && r == 0 && c == 0 ? v - 128 : v;
  };
  clip.frames.push_back(test::build_frame(key));
  for (int32_t i = 1; i < frames; ++i) {
    test::FrameSpec inter;
    inter.key = false;
    inter.quantizer = quantizer;
    inter.frame_rows = rows;
    inter.frame_cols = cols;
    inter.mb = [i](int32_t r, int32_t c) {
      if (r == 0 && c == 0) return test::MbChoice{2, {int16_t(i % 3 - 1), int16_t(2 - i % 5)}, 1};
      return test::MbChoice{2, {0, 0}, 2};
    };
    clip.frames.push_back(test::build_frame(inter));
  }
  return clip;
}

// Every plane of every frame handed out, in order.
struct Planes {
  std::vector<uint8_t> y, uv;
};

// Decodes the whole clip at fixed postprocessing level `level` (1 to 4: noise on every
// frame) and keeps what each get-frame hands out.
Planes decode_clip(const Clip& clip, int32_t level) {
  Planes out;
  const DecoderPtr d(vp6_create(), &vp6_destroy);
  if (d == nullptr) return out;
  vp6_set_postproc(d.get(), level + 1, 0);
  for (const std::vector<uint8_t>& f : clip.frames) {
    if (vp6_decode(d.get(), f.data(), uint32_t(f.size())) != kVp6Ok) return {};
    if (vp6_get_frame(d.get(), nullptr, clip.width, clip.height, 0, nullptr) != kVp6Ok) return {};
    PlanePointers p{};
    int32_t ys = 0, uvs = 0;
    vp6_query(d.get(), &p, &ys, &uvs, nullptr);
    for (int32_t r = 0; r < clip.height; ++r)
      out.y.insert(out.y.end(), p.y + r * ys, p.y + r * ys + clip.width);
    for (const uint8_t* plane : {p.u, p.v})
      for (int32_t r = 0; r < clip.height / 2; ++r)
        out.uv.insert(out.uv.end(), plane + r * uvs, plane + r * uvs + clip.width / 2);
  }
  return out;
}

struct Job {
  Clip clip;
  int32_t level;
};

std::vector<Job> jobs() {
  // Different widths and quantisers: every run builds a different noise table.
  return {{make_clip(2, 3, 0, 6), 1},  {make_clip(3, 4, 30, 6), 2}, {make_clip(4, 2, 50, 6), 3},
          {make_clip(2, 5, 63, 6), 4}, {make_clip(5, 3, 10, 6), 3}, {make_clip(1, 1, 40, 6), 2}};
}

// Several decoders at once: no data race (the ThreadSanitizer build reports one), and every
// picture is what the decoder gives alone except for the noise: chroma exactly, luma within
// the reach of two noises (each at most 5 either way).
TEST(DecoderThreads, ConcurrentPostprocessingWithNoise) {
  const std::vector<Job> work = jobs();
  std::vector<Planes> alone(work.size());
  for (size_t t = 0; t < work.size(); ++t) alone[t] = decode_clip(work[t].clip, work[t].level);

  constexpr int kRounds = 3;
  std::vector<std::vector<Planes>> got(work.size(), std::vector<Planes>(kRounds));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < work.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        got[t][size_t(round)] = decode_clip(work[t].clip, work[t].level);
    });
  }
  for (std::thread& th : threads) th.join();

  for (size_t t = 0; t < work.size(); ++t) {
    ASSERT_FALSE(alone[t].y.empty()) << t;
    for (const Planes& p : got[t]) {
      ASSERT_EQ(p.uv, alone[t].uv) << "decoder " << t;
      ASSERT_EQ(p.y.size(), alone[t].y.size()) << "decoder " << t;
      for (size_t i = 0; i < p.y.size(); ++i)
        ASSERT_LE(std::abs(int(p.y[i]) - int(alone[t].y[i])), 10) << "decoder " << t << " at " << i;
    }
  }
}

// Decoders used one at a time share the generators as one process-wide pair, whichever
// thread each runs on: the same order of runs gives the same bytes on one thread and on
// a thread each.
TEST(DecoderThreads, OneAtATimeOnSeveralThreadsGivesTheOneThreadNoise) {
  const std::vector<Job> work = jobs();
  const ParkMiller table_start = noise_table_random();
  const ParkMiller row_start = noise_row_random();
  std::vector<Planes> one_thread(work.size());
  for (size_t t = 0; t < work.size(); ++t) one_thread[t] = decode_clip(work[t].clip, work[t].level);
  const ParkMiller table_end = noise_table_random();
  const ParkMiller row_end = noise_row_random();

  noise_table_random() = table_start;
  noise_row_random() = row_start;
  for (size_t t = 0; t < work.size(); ++t) {
    Planes p;
    std::thread th([&] { p = decode_clip(work[t].clip, work[t].level); });
    th.join();
    EXPECT_EQ(p.y, one_thread[t].y) << "decoder " << t;
    EXPECT_EQ(p.uv, one_thread[t].uv) << "decoder " << t;
  }
  EXPECT_EQ(noise_table_random().state, table_end.state);
  EXPECT_EQ(noise_row_random().state, row_end.state);
}

}  // namespace
}  // namespace qdx
