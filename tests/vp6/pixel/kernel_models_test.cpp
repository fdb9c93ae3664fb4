// The reconstruction and postprocessing kernels of every CPU level and the prediction fetch
// against the plain models, on seeded random inputs that reach every branch.
#include "tests/vp6/pixel/kernel_models.h"
#include "tests/vp6/pixel/cpu_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "vp6/postproc_setup.h"
#include "vp6/decoder_geometry.h"
#include "vp6/dequant.h"
#include "vp6/frame_buffer.h"
#include "vp6/pixel/deblock.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"
#include "vp6/predict_fetch.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

using namespace model;

// ---- the tables of each CPU level --------------------------------------------------------

using test::pixel_cpu_levels;

// Builds one operation table per CPU level on first use, then gives each table's kernels and a
// plain model the same seeded input and demands identical results. Whole buffers are compared, not
// just the filtered samples, so a stray write fails as well as a wrong value. Where a kernel edits
// samples in place, the expected buffer starts as a copy of the one the kernel gets. Kernels that
// keep working data between calls share a postprocessing state, which the test must prepare before
// the call. The prediction fetch is the exception: it runs on a decoder instance, not on a table
// from here.
const PixelOps& ops_for(unsigned level) {
  static PixelOps tables[8];
  static std::once_flag once[8];
  // Only the low three bits pick the slot, so the levels in use must differ there: level 8 would
  // share slot 0 with level 0 and return whichever table was built first.
  const unsigned i = level & 7u;
  // One flag per slot lets each table be built once even with concurrent callers; the arrays are
  // static, so the returned reference stays valid.
  std::call_once(once[i], [&] { tables[i] = pixel_ops_build(level); });
  return tables[i];
}

// ---- inverse transform -------------------------------------------------------------------

struct Variant {
  // When set, the expected block is a single rounded DC value repeated 64 times and the read list
  // is not used.
  bool dc_only;
  std::vector<int> read;  // zigzag positions the variant reads
  int cleared;            // zigzag positions 0 .. cleared - 1 are zero afterwards
};

// Picks the variant by upper bound: 0 and 1 are DC only, 2 and 3 read three positions, 4 to 10
// read sixteen, and larger classes read the whole block. Positions read and positions cleared are
// not the same set. Class 10 clears position 10 without reading it, and reads 12, 13, 17, 18 and
// 24 without clearing them, so those must survive the call.
Variant variant_of_class(int n) {
  if (n <= 1) return {true, {0}, 1};
  if (n <= 3) return {false, {0, 1, 2}, 4};
  if (n <= 10) return {false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 18, 24}, 12};
  std::vector<int> all(64);
  for (int i = 0; i < 64; ++i) all[size_t(i)] = i;
  return {false, all, 64};
}

// Every class entry reads exactly its positions (a coefficient beyond them is ignored) and
// clears exactly its own; inputs stay where every intermediate fits in 16 bits.
TEST(KernelModels, InverseTransformEveryClass) {
  // The sampler is not restarted between levels, so a failing input is identified by level and
  // trial together, not by the trial alone.
  Samples s;
  for (unsigned level : pixel_cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 3000; ++trial) {
      const int n = trial % kIdctEntries;
      // zz in zigzag order for the model; coeffs the same block in the transforms' layout.
      alignas(16) int16_t zz[64], coeffs[64], dequant[64], residual[64], want[64];
      // DC has its own step and the other 63 positions share one. The array therefore reads the
      // same in zigzag order and in the transforms' layout, and the model and the kernel can both
      // use it.
      dequant[0] = static_cast<int16_t>(s.uniform(1, 188));
      const auto ac = static_cast<int16_t>(s.uniform(1, 376));
      for (int i = 1; i < 64; ++i) dequant[i] = ac;
      const bool sparse = s.uniform(0, 1) == 0;
      // Sparse blocks set about one coefficient in 16 and allow large products; dense blocks set
      // about half and need the smaller bound, because many terms add up.
      const int32_t bound = sparse ? 4000 : 250;  // product bound per coefficient
      for (int i = 0; i < 64; ++i) {
        const bool set = sparse ? s.uniform(0, 15) == 0 : s.uniform(0, 1) == 0;
        // Division truncates toward zero, so coefficient times step stays within the bound: with
        // bound 250 and step 100 the coefficient is -2 to 2 and the product at most 200 in size. A
        // step above the bound leaves only zeros.
        zz[i] = static_cast<int16_t>(set ? s.uniform(-bound, bound) / dequant[i] : 0);
      }
      // Forces a zero DC regularly, which a random draw in a dense block would give less
      // predictably.
      if (trial % 7 == 0) zz[0] = 0;
      const Variant v = variant_of_class(n);
      if (v.dc_only) {
        // A coefficient of 3 with step 50 gives 150, and (150 + 15) >> 5 = 5 in all 64 samples.
        const int32_t p = int32_t{zz[0]} * dequant[0];
        for (int16_t& r : want) r = zz[0] == 0 ? 0 : low16((p + 15) >> 5);
      } else {
        idct_model(zz, dequant, v.read, want);
      }
      int16_t left[64];
      // Puts the block into the transforms' layout and builds the coefficients expected after the
      // call: zero below the cleared count in zigzag order, unchanged from there on.
      for (int i = 0; i < 64; ++i) {
        coeffs[kZigzagSlot[i]] = zz[i];
        left[kZigzagSlot[i]] = i < v.cleared ? int16_t{0} : zz[i];
      }

      ops.transform.inverse_transform[n](coeffs, dequant, residual);
      SCOPED_TRACE(::testing::Message() << "level " << level << " class " << n << " trial " << trial
                                        << " seed " << kSeed);
      ASSERT_EQ(0, std::memcmp(residual, want, sizeof want));
      // Catches a class that clears too few positions as well as one that touches coefficients it
      // must leave.
      ASSERT_EQ(0, std::memcmp(coeffs, left, sizeof left));
    }
  }
}

// ---- sub-sample prediction ---------------------------------------------------------------

// Every bank and fraction pair, both filters, every direction of B from A (and one distance
// that no case serves), on a frame-like stride and on the 16-byte stride of the filtered copy.
TEST(KernelModels, PredictSubpelEveryBankFractionAndDirection) {
  Samples s;
  for (unsigned level : pixel_cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (const int32_t stride : {16, 72}) {
      std::vector<uint8_t> src(size_t(stride) * 24);
      // A starts 8 rows down and 4 columns in, which leaves samples on all sides for the shifted B
      // and for the outer filter taps.
      const uint8_t* a = src.data() + 8 * stride + 4;
      for (int32_t bank = 0; bank < kFilterBanks; ++bank) {
        s.fill(src.data(), src.size(), stride);
        for (int32_t fx = 0; fx < 8; ++fx) {
          for (int32_t fy = 0; fy < 8; ++fy) {
            for (const ptrdiff_t d :
                 {ptrdiff_t{1}, ptrdiff_t{-1}, ptrdiff_t{stride}, -ptrdiff_t{stride},
                  ptrdiff_t{stride + 1}, -ptrdiff_t{stride + 1}, ptrdiff_t{stride - 1},
                  -ptrdiff_t{stride - 1}, ptrdiff_t{2}}) {
              for (const bool four : {false, true}) {
                uint8_t got[64], want[64];
                // Both blocks start with the same bytes, so when the model writes nothing, the
                // comparison holds only if the kernel also leaves its block alone.
                std::memset(got, 0xA5, sizeof got);
                std::memset(want, 0xA5, sizeof want);
                subpel_model(a, a + d, want, stride, fx, fy, four, bank);
                ops.predict.predict_subpel(a, a + d, got, stride, fx, fy, four ? 1 : 0,
                                           static_cast<uint8_t>(bank));
                SCOPED_TRACE(::testing::Message()
                             << "level " << level << " stride " << stride << " bank " << bank
                             << " fx " << fx << " fy " << fy << " d " << d << " four " << four);
                ASSERT_EQ(0, std::memcmp(got, want, sizeof want));
              }
            }
          }
        }
      }
    }
  }
}

// ---- loop filter and light deblocking ----------------------------------------------------

TEST(KernelModels, LoopAndLightEdgeFilters) {
  Samples s;
  PostprocState* state = postproc_state_create(16, 16);
  ASSERT_NE(state, nullptr);
  constexpr int32_t kStride = 24;
  for (unsigned level : pixel_cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 2000; ++trial) {
      const int32_t q = trial % 64;
      std::array<uint8_t, kStride * 20> got{}, want{};
      s.fill(got.data(), got.size(), kStride);
      uint8_t* p = got.data() + 4 * kStride + 4;  // edge sample; room for 12 lines and 2 before
      SCOPED_TRACE(::testing::Message() << "level " << level << " trial " << trial);
      for (const bool vertical : {true, false}) {
        // Taken afresh before each filter, so the filters run on each other's output: loop then
        // light filter on the vertical edge, then both again on the horizontal one.
        want = got;
        const ptrdiff_t at = p - got.data();
        loop_filter_model(q, want.data() + at, kStride, vertical);
        (vertical ? ops.loop_filter.loop_filter_vertical : ops.loop_filter.loop_filter_horizontal)(
            q, p, kStride);
        ASSERT_EQ(got, want) << "loop filter, vertical edge " << vertical << " q " << q;

        const int32_t l = kDeblockLimit[q];
        // The kernels get the limit only through this table, while the model takes the limit
        // itself, so both must come from the same l.
        const int32_t* t = ops.postproc.build_tent_table(state, l);
        want = got;
        if (vertical) {
          // The model starts two samples before the edge in either direction and takes the step
          // across the edge, then the step along it. The vertical kernel takes that same start.
          light_filter_model(want.data() + at - 2, 1, kStride, l);
          ops.postproc.light_filter_vertical(state, p - 2, kStride, t);
        } else {
          // Here the kernel is given the edge row itself, unlike the vertical one, while the model
          // still starts two rows earlier.
          light_filter_model(want.data() + at - 2 * kStride, kStride, 1, l);
          ops.postproc.light_filter_horizontal(state, p, kStride, t);
        }
        ASSERT_EQ(got, want) << "light filter, vertical edge " << vertical << " q " << q;
      }
    }
  }
  postproc_state_destroy(state);
}

// ---- prediction fetch --------------------------------------------------------------------

// Random vectors, modes, profiles, filter settings and quantisers on textured previous and
// golden frames: the fetch gives the model's bytes for every block, on both paths.
TEST(KernelModels, PredictionFetchComposesTheRules) {
  // The deleter frees the instance even when an ASSERT leaves the test early.
  const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst(vp6_create(), &vp6_destroy);
  ASSERT_NE(inst, nullptr);
  Vp6Core& core = *inst->core;
  // The dimensions must be set before geometry_build, and the strides, plane sizes and frame
  // pointers used below are read only after it.
  core.width = 64;
  core.height = 64;
  ASSERT_EQ(geometry_build(core), 0);
  Samples s;
  // The fill covers the whole allocation, borders included, so vectors that leave the picture
  // still meet textured samples.
  const size_t bytes = frame_alloc_size(64, 64, kFrameBorder, false);
  s.fill(core.previous_base, bytes, core.y_stride);
  s.fill(core.golden_base, bytes, core.y_stride);
  const int32_t ys = core.y_stride, cs = core.uv_stride, mr = 4, mc = 5;
  constexpr int32_t kVectorModes[] = {2, 3, 4, 6, 7, 8, 9};
  int32_t filtered = 0, four_tap_luma = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t k = trial % 6;
    BlockState& b = core.blocks[k];
    // Blocks 0 to 3 form a 2x2 group: bit 0 of k moves 8 samples right and bit 1 moves 8 rows
    // down, so k = 3 adds 8 + 8 * ys.
    const int32_t luma = 16 * ys * mr + 16 * mc + (k & 1) * 8 + (k & 2) * 4 * ys;
    const int32_t chroma = core.y_plane_size + 8 * cs * mr + 8 * mc;
    // Block 5 has the same place in its plane as block 4, so it adds just the distance between the
    // two chroma planes.
    b.offset = k < 4 ? luma : (k == 4 ? chroma : chroma + core.yu_plane_size - core.y_plane_size);
    b.mv = {static_cast<int16_t>(s.uniform(-60, 60)), static_cast<int16_t>(s.uniform(-60, 60))};
    core.mb_mode = kVectorModes[s.uniform(0, 6)];
    core.profile = static_cast<uint8_t>(s.uniform(0, 3));
    // The product is 0 in about half of the trials and otherwise 2 or 3.
    core.filtered_reference = static_cast<uint8_t>(s.uniform(0, 1) * s.uniform(2, 3));
    core.filter_mode = static_cast<uint8_t>(s.uniform(0, 2));
    core.max_vector_code = static_cast<uint8_t>(s.uniform(0, 7));
    core.variance_threshold = s.uniform(0, 1) * s.uniform(0, 3000);
    core.filter_selection = static_cast<uint8_t>(s.uniform(0, 16));
    core.quant->quantizer = s.uniform(0, 63);
    filtered += core.profile != 0 && core.filtered_reference != 0;
    four_tap_luma += k < 4 && core.profile != 0 && core.filter_mode != 0;

    uint8_t want[64];
    fetch_model(core, k, want);
    predict_fetch(core, k);
    ASSERT_EQ(0, std::memcmp(b.prediction, want, sizeof want))
        << "trial " << trial << " block " << k << " vector " << b.mv.x << "," << b.mv.y << " mode "
        << core.mb_mode << " profile " << int(core.profile) << " filtered "
        << int(core.filtered_reference) << " filter mode " << int(core.filter_mode);
  }
  // About 20000 x 3/4 x 1/2 = 7500 filtered trials and 20000 x 2/3 x 3/4 x 2/3 = 6667 luma trials
  // with a nonzero filter mode are expected. The floor of 5000 allows for chance but fails if the
  // draws stop reaching either path.
  EXPECT_GT(filtered, 5000);
  EXPECT_GT(four_tap_luma, 5000);
}

// ---- strong deblocking -------------------------------------------------------------------

TEST(KernelModels, StrongDeblockingStripAndLastStrip) {
  Samples s;
  constexpr int32_t kBlocks = 4, kStride = 8 * kBlocks + 16;
  PostprocState* state = postproc_state_create(8 * kBlocks, 32);
  ASSERT_NE(state, nullptr);
  for (unsigned level : pixel_cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 1500; ++trial) {
      const int32_t q = trial % 64;
      // The strip kernel receives neither the quantiser nor the tent table as an argument, so both
      // must be in the state before the call.
      state->quant = q;
      ops.postproc.build_tent_table(state, kDeblockLimit[q]);
      std::vector<uint8_t> src(size_t(kStride) * 32), got(src.size());
      s.fill(src.data(), src.size(), kStride);
      s.fill(got.data(), got.size(), kStride);
      // A third of the trials start with equal planes; in the others the destination holds
      // unrelated samples, so mixing up source and destination changes the result.
      if (trial % 3 == 0) got = src;
      std::vector<uint8_t> want = got;
      const ptrdiff_t at = 16 * kStride + 8;  // strip 2 of the plane, one block of margin
      // Three rows of four block activities, with the model working from the middle row. All
      // twelve are compared, so an update in the wrong row is noticed.
      std::vector<int32_t> act_got(3 * kBlocks), act_want(3 * kBlocks);
      for (size_t i = 0; i < act_got.size(); ++i) act_got[i] = act_want[i] = s.uniform(0, 100);

      deblock_strip_model(src.data() + at, want.data() + at, kStride, kBlocks,
                          act_want.data() + kBlocks, q);
      std::memcpy(state->activity, act_got.data(), act_got.size() * sizeof(int32_t));
      ops.postproc.deblock_strip(state, src.data() + at, got.data() + at, kStride, kBlocks, kBlocks,
                                 kEdgeLimit);
      std::memcpy(act_got.data(), state->activity, act_got.size() * sizeof(int32_t));
      SCOPED_TRACE(::testing::Message() << "level " << level << " trial " << trial << " q " << q);
      ASSERT_EQ(got, want);
      ASSERT_EQ(act_got, act_want);

      // Continues on the output of the strip pass, where both buffers are known to be equal. The C
      // function is called directly, whatever the level.
      last_strip_model(src.data() + at, want.data() + at, kStride, kBlocks, q);
      deblock_last_strip_c(state, src.data() + at, got.data() + at, kStride, kBlocks, kEdgeLimit);
      ASSERT_EQ(got, want) << "last strip";
    }
  }
  postproc_state_destroy(state);
  // Requires both outcomes to occur often, so the test cannot pass on inputs that reach only one
  // of them.
  EXPECT_GT(g_smoothed, 1000);
  EXPECT_GT(g_not_smoothed, 1000);
}

// ---- deringing ---------------------------------------------------------------------------

TEST(KernelModels, DeringPassesInPlace) {
  Samples s;
  constexpr int32_t kStride = 24;
  for (unsigned level : pixel_cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 3000; ++trial) {
      const int32_t q = trial % 64;
      // The mode flips after each full run of 64 quantisers, so 3000 trials cover all 128 pairs at
      // least 23 times per level.
      const bool strong = (trial / 64) % 2 == 0;
      std::array<uint8_t, kStride * 12> got{}, want{};
      s.fill(got.data(), got.size(), kStride);
      want = got;
      const ptrdiff_t at = 2 * kStride + 8;
      dering_model(want.data() + at, kStride, q, strong);
      // Source and destination are the same block, so a kernel must not read samples it has
      // already replaced as if they were the originals. The state is null: these kernels have to
      // work from their arguments alone.
      uint8_t* blk = got.data() + at;
      (strong ? ops.postproc.dering_strong : ops.postproc.dering_weak)(nullptr, blk, blk, kStride,
                                                                       q, kDeringModifier);
      ASSERT_EQ(got, want) << "level " << level << " trial " << trial << " q " << q << " strong "
                           << strong;
    }
  }
}

}  // namespace
}  // namespace qdx
