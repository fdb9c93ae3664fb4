// The driver: refusals, the converter choice by alpha and processor, the processor-test cache,
// clipping to the surface, and the allocation helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/cpu.h"
#include "fixtures.h"
#include "output/cpu_features.h"
#include "output/mem.h"
#include "output/output.h"
#include "reference.h"

namespace qdx {
namespace {

using test::Canvas;
using test::Planes;

// Counts the calls of fake_flags(), which lets a test tell a cached answer from a new query.
int g_flag_reads = 0;
unsigned g_flags = 0;
unsigned fake_flags() {
  ++g_flag_reads;
  return g_flags;
}

// The converter choice and the flags source are global to the output code, so TearDown() puts both
// back; otherwise a forced family or the fake processor would leak into later tests. Each test
// starts as a processor with SSE and nothing else.
struct DriverTest : ::testing::Test {
  std::unique_ptr<ColorConverter, decltype(&color_converter_destroy)> cc{
      color_converter_create(0, 0), &color_converter_destroy};
  void SetUp() override { use_flags(kCpuSse); }
  void TearDown() override {
    output_set_converter(ConverterChoice::automatic);
    output_set_cpu_flags_source(nullptr);
  }
  // Installing the source also drops the remembered processor answer, which is why tests call this
  // again whenever the flags change. The flags and the zeroed count are set first, so they are in
  // place before the source can be called.
  static void use_flags(unsigned flags) {
    g_flags = flags;
    g_flag_reads = 0;
    output_set_cpu_flags_source(&fake_flags);
  }
};

// Luma 235 tells the families apart: 255 from the tables, 254 from the SIMD arithmetic.
constexpr uint32_t kTableWhite = 0xFFFFFFFFu, kSimdWhite = 0xFFFEFEFEu;

TEST_F(DriverTest, NothingToDoOrRefusedFormatLeavesTheBufferAlone) {
  const Planes p = test::uniform_planes(4, 4, 235, 128, 128);
  const OutputSource src = test::source_of(p, cc.get());
  OutputSource no_luma = src;
  no_luma.y = nullptr;
  Canvas c(4, 4, false, false);
  // A missing luma plane or surface counts as nothing to do and answers 0, unlike a refused
  // format, which has its own code.
  EXPECT_EQ(output_picture(no_luma, &c.surface), 0);
  EXPECT_EQ(output_picture(src, nullptr), 0);
  for (int32_t format : {0, 2, 4, -3}) {
    c.surface.format = format;
    EXPECT_EQ(output_picture(src, &c.surface), kOutputFormatRefused) << format;
  }
  EXPECT_TRUE(c.untouched());
  // The same surface converts once its format is restored, so the refusals above were due to the
  // format alone.
  c.surface.format = kOutputFormatBgra32;
  EXPECT_EQ(output_picture(src, &c.surface), 0);
  EXPECT_EQ(c.at(3, 3), kSimdWhite);
}

TEST_F(DriverTest, ConverterFollowsAlphaAndProcessor) {
  Planes p = test::uniform_planes(2, 2, 235, 128, 128);
  struct Case {
    unsigned flags;  // common/cpu.h's flags
    bool alpha;
    uint32_t want;
  };
  const Case cases[] = {
      {kCpuSse, false, kSimdWhite},
      {kCpuSse | kCpuSse2 | kCpuSsse3 | kCpuAvx2, true, kSimdWhite},
      {~unsigned{kCpuSse}, false, kTableWhite},  // SSE alone decides
      {~unsigned{kCpuSse}, true, kTableWhite},
      {0u, false, kTableWhite},  // no identification instruction (or QDX_CPU_MASK=0): no SSE
  };
  for (const Case& k : cases) {
    // Without this call the answer cached for the previous case would decide this one too.
    use_flags(k.flags);
    // Alpha 255 leaves the colours unchanged and gives the same top byte as a picture without
    // alpha, so one expected word serves both. An empty vector makes source_of() pass a null alpha
    // pointer.
    if (k.alpha)
      p.alpha.assign(4, 255);
    else
      p.alpha.clear();
    Canvas c(2, 2, false, false);
    ASSERT_EQ(output_picture(test::source_of(p, cc.get()), &c.surface), 0);
    EXPECT_EQ(c.at(1, 1), k.want) << std::hex << k.flags << " alpha=" << k.alpha;
    EXPECT_EQ(has_sse(), (k.flags & kCpuSse) ? 1 : 0);
  }
}

TEST_F(DriverTest, ProcessorIsAskedOnceAndCanBeOverridden) {
  use_flags(kCpuSse);
  EXPECT_EQ(has_sse(), 1);
  EXPECT_EQ(has_sse(), 1);
  // Two questions, one read: the second answer comes from the cache.
  EXPECT_EQ(g_flag_reads, 1);

  const Planes p = test::uniform_planes(2, 2, 235, 128, 128);
  for (auto [choice, want] : {std::pair{ConverterChoice::table, kTableWhite},
                              std::pair{ConverterChoice::simd, kSimdWhite},
                              std::pair{ConverterChoice::automatic, kSimdWhite}}) {
    // The flags stay at SSE throughout. Forcing the tables therefore has to win over the
    // processor, and going back to automatic has to find the SIMD family again without another
    // read, as the last check shows.
    output_set_converter(choice);
    Canvas c(2, 2, false, false);
    ASSERT_EQ(output_picture(test::source_of(p, cc.get()), &c.surface), 0);
    EXPECT_EQ(c.at(0, 0), want);
  }
  EXPECT_EQ(g_flag_reads, 1);
}

TEST_F(DriverTest, SurfaceSmallerThanThePictureGetsWhatFits) {
  const Planes p = test::random_planes(7, 5, 5, false);
  const std::vector<uint32_t> whole = test::expected_picture(p, true);
  // Rows are 4 * 4 + 12 = 28 bytes apart, so the surface starts at memory row 2 with stride -28,
  // and picture row 0 is the last row in memory.
  Canvas c(4, 3, false, true);  // importer-style negative stride
  ASSERT_EQ(output_picture(test::source_of(p, cc.get()), &c.surface), 0);
  // An unclipped row would be 7 * 4 = 28 bytes long and run over the 12 padding bytes.
  EXPECT_TRUE(c.untouched_outside(4, 3));
  // The 4x3 part is converted as a picture of its own (its last row is an odd last row).
  Planes part = test::random_planes(7, 5, 5, false);
  // The same seed gives the same samples, and the strides stay those of the 7x5 picture; only the
  // size shrinks. Row 2 belongs to 2x2 blocks in the full picture but is an edge row here, and the
  // SIMD family can round the two differently, so cutting the corner out of the full result could
  // give other values.
  part.width = 4;
  part.height = 3;
  EXPECT_EQ(c.picture(4, 3), test::expected_picture(part, true));
}

// A record with the decoder handle's field names: the template reads exactly these.
struct FakePlanes {
  uint8_t *y, *u, *v, *alpha;
};
struct FakeInstance {
  void* core;
  ColorConverter* output;
  int32_t width, height;
  FakePlanes* planes;
  int32_t y_stride, uv_stride, alpha_stride;
};

TEST_F(DriverTest, DecoderHandleIsReadFieldByField) {
  Planes p = test::random_planes(6, 4, 9, true);
  FakePlanes fp{p.y.data(), p.u.data(), p.v.data(), p.alpha.data()};
  // The initializers go by position, so their order must follow the struct. The strides are 9, 8
  // and 17, all different, so a mix-up would show in the picture.
  FakeInstance inst{nullptr, cc.get(), 6, 4, &fp, p.y_stride, p.uv_stride, p.alpha_stride};
  Canvas c(6, 4, false, false);
  ASSERT_EQ(output_picture(&inst, &c.surface), 0);
  EXPECT_EQ(c.picture(6, 4), test::expected_picture(p, true));

  Canvas untouched(6, 4, false, false);
  // Two states mean that there is no picture: no plane record at all, and a record whose luma
  // pointer is null. Both answer 0 and write nothing.
  inst.planes = nullptr;  // nothing handed out yet
  EXPECT_EQ(output_picture(&inst, &untouched.surface), 0);
  fp.y = nullptr;
  inst.planes = &fp;
  EXPECT_EQ(output_picture(&inst, &untouched.surface), 0);
  EXPECT_TRUE(untouched.untouched());
}

TEST(OutputMemory, FilledBlocksUseTheLowByteOfTheFill) {
  // The fill is wider than a byte: of 0x1AB only 0xAB may reach the block.
  auto* p = static_cast<uint8_t*>(mem_alloc_filled(37, 0x1AB));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(p[i], 0xAB) << i;
  mem_free(p);
  // Freeing null must be accepted, as with free().
  mem_free(nullptr);
}

}  // namespace
}  // namespace qdx
