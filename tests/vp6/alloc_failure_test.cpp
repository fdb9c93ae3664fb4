// Allocation failure at every point of creation, geometry rebuild and postprocessing setup:
// each answers its code, leaks nothing and leaves the decoder usable; checked size arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/memory.h"
#include "vp6/postproc_setup.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// Far above the allocations any of the sweeps makes: a sweep that reaches it never ended.
constexpr uint64_t kSweepLimit = 200;

// Calls attempt(n) for n = 1, 2, ... until an attempt meets no injected failure (attempt arms
// the failure itself around the operation under test and answers whether it happened);
// answers how many attempts met a failure.
template <class Attempt>
uint64_t sweep(Attempt attempt) {
  uint64_t n = 1;
  while (n < kSweepLimit && attempt(n)) ++n;
  EXPECT_LT(n, kSweepLimit);
  return n - 1;
}

std::vector<uint8_t> key_frame(int32_t rows, int32_t cols) {
  test::FrameSpec spec;
  spec.rows = rows;
  spec.cols = cols;
  spec.dc = [](int32_t r, int32_t c, int32_t k) { return 40 * ((r + c + k) % 5) - 80; };
  return test::build_frame(spec);
}

// The luma plane handed out by the last get-frame, row by row.
std::vector<uint8_t> luma_of(const Vp6Instance* inst, int32_t w, int32_t h) {
  PlanePointers p{};
  int32_t ys = 0;
  vp6_query(inst, &p, &ys, nullptr, nullptr);
  std::vector<uint8_t> out;
  if (p.y == nullptr) return out;
  for (int32_t r = 0; r < h; ++r) out.insert(out.end(), p.y + r * ys, p.y + r * ys + w);
  return out;
}

TEST(AllocFailure, CreationFailsCleanlyAtEveryAllocation) {
  const int64_t live = aligned_alloc_live();
  const uint64_t failures = sweep([&](uint64_t n) {
    alloc_fail_nth_for_testing(n);
    Vp6Instance* inst = vp6_create();
    const bool failed = alloc_fail_nth_for_testing(0);
    EXPECT_EQ(inst == nullptr, failed) << "allocation " << n;  // null exactly on a failure
    vp6_destroy(inst);
    EXPECT_EQ(aligned_alloc_live(), live) << "allocation " << n;
    return failed;
  });
  // Instance, planes, converter, core, quantiser tables, six work buffers, five frames of two
  // blocks each and the postprocessing state's three blocks.
  EXPECT_EQ(failures, 24u);
}

// A key frame of a new size whose rebuild meets the failure: the frame is refused with the
// operation's code, the picture handed out before stays readable until the next get-frame,
// the next get-frame answers 7, and the same key frame decodes afterwards to the picture a
// decoder that never failed makes.
TEST(AllocFailure, RebuildFailureRefusesTheFrameAndTheDecoderRecovers) {
  const std::vector<uint8_t> small = key_frame(2, 3), large = key_frame(5, 4);
  std::vector<uint8_t> want;
  {
    const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> ref(vp6_create(), &vp6_destroy);
    vp6_set_postproc(ref.get(), 1, 0);
    ASSERT_EQ(vp6_decode(ref.get(), small.data(), uint32_t(small.size())), kVp6Ok);
    ASSERT_EQ(vp6_decode(ref.get(), large.data(), uint32_t(large.size())), kVp6Ok);
    ASSERT_EQ(vp6_get_frame(ref.get(), nullptr, 64, 80, 0, nullptr), kVp6Ok);
    want = luma_of(ref.get(), 64, 80);
  }
  struct Operation {
    const char* name;
    bool probe;
    int32_t refused;
  };
  for (const Operation op :
       {Operation{"decode", false, kVp6Refused}, Operation{"probe", true, kVp6HeaderRefused}}) {
    SCOPED_TRACE(op.name);
    const int64_t live = aligned_alloc_live();
    const uint64_t failures = sweep([&](uint64_t n) {
      const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst(vp6_create(), &vp6_destroy);
      EXPECT_NE(inst, nullptr);
      if (inst == nullptr) return false;
      // Fixed level 0: the picture handed out is the reference frame itself, and no noise.
      vp6_set_postproc(inst.get(), 1, 0);
      EXPECT_EQ(vp6_decode(inst.get(), small.data(), uint32_t(small.size())), kVp6Ok);
      EXPECT_EQ(vp6_get_frame(inst.get(), nullptr, 48, 32, 0, nullptr), kVp6Ok);
      const std::vector<uint8_t> shown = luma_of(inst.get(), 48, 32);
      PlanePointers held{};
      int32_t ys = 0;
      vp6_query(inst.get(), &held, &ys, nullptr, nullptr);

      alloc_fail_nth_for_testing(n);
      int32_t w = 0, h = 0;
      const int32_t r =
          op.probe ? vp6_probe_size(inst.get(), large.data(), uint32_t(large.size()), 0, &w, &h)
                   : vp6_decode(inst.get(), large.data(), uint32_t(large.size()));
      const bool failed = alloc_fail_nth_for_testing(0);
      EXPECT_EQ(r, failed ? op.refused : kVp6Ok) << "allocation " << n;
      // Still the picture handed out (a freed plane shows up under the address sanitizer).
      for (int32_t row = 0; row < 32; ++row)
        EXPECT_EQ(0, std::memcmp(held.y + row * ys, shown.data() + row * 48, 48)) << row;
      if (failed) {
        EXPECT_EQ(vp6_get_frame(inst.get(), nullptr, 48, 32, 0, nullptr), kVp6Refused);
        EXPECT_EQ(vp6_decode(inst.get(), large.data(), uint32_t(large.size())), kVp6Ok);
      } else if (op.probe) {
        EXPECT_EQ(vp6_decode(inst.get(), large.data(), uint32_t(large.size())), kVp6Ok);
      }
      EXPECT_EQ(vp6_get_frame(inst.get(), nullptr, 64, 80, 0, nullptr), kVp6Ok);
      EXPECT_EQ(luma_of(inst.get(), 64, 80), want) << "allocation " << n;
      return failed;
    });
    EXPECT_EQ(aligned_alloc_live(), live);
    // Six work buffers, five frames of two blocks each and the postprocessing state.
    EXPECT_EQ(failures, 19u);
  }
}

TEST(AllocFailure, PostprocessingStateFailsCleanly) {
  const int64_t live = aligned_alloc_live();
  const uint64_t failures = sweep([&](uint64_t n) {
    alloc_fail_nth_for_testing(n);
    PostprocState* st = postproc_state_create(64, 48);
    const bool failed = alloc_fail_nth_for_testing(0);
    EXPECT_EQ(st == nullptr, failed) << "allocation " << n;
    if (st != nullptr) {
      EXPECT_EQ(st->block_count, 72);  // 48 luma blocks x 3 / 2
      EXPECT_EQ(st->tent, st->tent_storage + kTentEntries / 2);
    }
    postproc_state_destroy(st);
    EXPECT_EQ(aligned_alloc_live(), live);
    return failed;
  });
  EXPECT_EQ(failures, 3u);
}

TEST(AllocFailure, SizesThatOverflowAreRefused) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // 2 to the half of size_t's width (2^32 on 64-bit systems, 2^16 on 32-bit ones).
  constexpr size_t kHalf = size_t{1} << (std::numeric_limits<size_t>::digits / 2);
  struct Case {
    size_t a, b;
    bool mul_fits, add_fits;
  };
  const Case cases[] = {
      {0, kMax, true, true},
      {kMax, 1, true, false},
      {kHalf, kHalf >> 1, true, true},
      {kHalf, kHalf, false, true},
      {kMax / 2 + 1, 2, false, true},
      {kMax / 2, kMax / 2 + 2, false, false},
  };
  for (const Case& c : cases) {
    size_t out = 7;
    EXPECT_EQ(size_mul(c.a, c.b, &out), c.mul_fits) << c.a << " x " << c.b;
    if (c.mul_fits) {
      EXPECT_EQ(out, c.a * c.b);
    } else {
      EXPECT_EQ(out, 7u);
    }
    out = 7;
    EXPECT_EQ(size_add(c.a, c.b, &out), c.add_fits) << c.a << " + " << c.b;
    if (c.add_fits) {
      EXPECT_EQ(out, c.a + c.b);
    } else {
      EXPECT_EQ(out, 7u);
    }
  }
  const int64_t live = aligned_alloc_live();
  EXPECT_EQ(alloc_array<int32_t>(kMax / 2), nullptr);  // the byte count overflows
  EXPECT_EQ(aligned_alloc32(kMaxAllocation + 1), nullptr);
  void* zero = aligned_alloc32(0);
  EXPECT_NE(zero, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zero) % 32, 0u);
  aligned_free32(zero);
  auto* words = alloc_array<uint64_t>(100);
  ASSERT_NE(words, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(words[i], 0u);  // zero-filled
  aligned_free32(words);
  aligned_free32(nullptr);
  EXPECT_EQ(aligned_alloc_live(), live);
}

// The injected failure hits one allocation only, and a pending one is cancelled by 0.
TEST(AllocFailure, InjectionFailsExactlyTheNthAllocation) {
  alloc_fail_nth_for_testing(3);
  void* a = aligned_alloc32(8);
  void* b = aligned_alloc32(8);
  void* c = aligned_alloc32(8);
  void* d = aligned_alloc32(8);
  EXPECT_TRUE(alloc_fail_nth_for_testing(0));
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  alloc_fail_nth_for_testing(2);
  void* e = aligned_alloc32(8);
  EXPECT_FALSE(alloc_fail_nth_for_testing(0));  // cancelled before it was due
  void* f = aligned_alloc32(8);
  EXPECT_NE(f, nullptr);
  for (void* p : {a, b, d, e, f}) aligned_free32(p);
}

}  // namespace
}  // namespace qdx
