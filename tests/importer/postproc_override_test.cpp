// QDX_POSTPROC: which texts fix a level, and what fixing does to a pair of decoders.
#include <gtest/gtest.h>

#include <cstdlib>

#include "importer/postproc_override.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "tests/support/test_system.h"

namespace qdx {
namespace {

TEST(PostprocOverride, OnlyASingleDigitFromZeroToFourIsALevel) {
  const struct {
    const char* text;
    int32_t level;  // -1: none, the decoders keep choosing
  } cases[] = {{nullptr, -1}, {"", -1},  {"auto", -1}, {"5", -1}, {"-1", -1}, {"01", -1},
               {"3 ", -1},    {"x", -1}, {"0", 0},     {"1", 1},  {"4", 4}};
  for (const auto& c : cases) {
    const std::optional<int32_t> got = parse_postproc_level(c.text);
    EXPECT_EQ(got.value_or(-1), c.level) << (c.text ? c.text : "(null)");
  }
}

TEST(PostprocOverride, FixesBothDecodersOrLeavesThemAdaptive) {
  Vp6Instance* colour = vp6_create();
  Vp6Instance* alpha = vp6_create();
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(alpha, nullptr);
  const uint32_t adaptive = colour->core->postproc_budget;
  ASSERT_NE(adaptive, 0u) << "a new decoder chooses its level by its timing";

  for (const char* unset : {"auto", "9"}) {
    test::set_env(kPostprocVariable, unset);
    apply_postproc_override(colour, alpha);
    EXPECT_EQ(colour->core->postproc_budget, adaptive) << unset;
  }
  test::set_env(kPostprocVariable, nullptr);
  apply_postproc_override(colour, alpha);
  EXPECT_EQ(alpha->core->postproc_budget, adaptive);

  for (const int32_t level : {3, 0}) {
    test::set_env(kPostprocVariable, std::to_string(level).c_str());
    apply_postproc_override(colour, alpha);
    apply_postproc_override(colour, nullptr);  // a clip without alpha
    for (const Vp6Instance* inst : {colour, alpha}) {
      EXPECT_EQ(inst->core->postproc_budget, 0u) << level;
      EXPECT_EQ(inst->core->postproc_level, level);
    }
  }
  test::set_env(kPostprocVariable, nullptr);
  vp6_destroy(alpha);
  vp6_destroy(colour);
}

}  // namespace
}  // namespace qdx
