// The postprocessing level the tool fixes for the plug-in holds however the decoders' timing
// varies; only --postproc auto lets the timing choose.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/cli/frames_fixture.h"
#include "tests/support/test_system.h"

namespace qdx::test {
namespace {

class Postproc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ClipShape shape;
    shape.width = 96;
    shape.height = 64;
    shape.frames = 10;
    shape.keyint = 10;
    shape.alpha = true;
    clip_ = new TestClip(make_test_clip(*dir_ / "clip.qdx", shape));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }
  void TearDown() override {
    set_env("QDX_TEST_CLOCK_SEED", nullptr);
    set_env("QDX_POSTPROC", nullptr);
  }

  // The PNG bytes of `qdx frame` at 0.3 s through the jittering plug-in, its clock seeded.
  static std::string still(const std::string& options, int seed) {
    set_env("QDX_TEST_CLOCK_SEED", std::to_string(seed).c_str());
    const ToolRun r =
        run_tool("frame " + clip_->path + " --time 0.3 -o - " + options, QDX_JITTER_PLUGIN);
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    return r.out;
  }

  static TempDir* dir_;
  static TestClip* clip_;
};
TempDir* Postproc::dir_ = nullptr;
TestClip* Postproc::clip_ = nullptr;

constexpr int kRuns = 6;

TEST_F(Postproc, TheJitteringClockMakesTheAdaptiveLevelVary) {
  std::set<std::string> stills;
  for (int seed = 1; seed <= kRuns; ++seed) stills.insert(still("--postproc auto", seed));
  EXPECT_GT(stills.size(), 1u) << "the test clock does not move the adaptive level";
}

TEST_F(Postproc, AFixedLevelGivesTheSameBytesOnEveryRun) {
  // The default, and each level named; an environment asking for another level is overridden.
  set_env("QDX_POSTPROC", "4");
  std::set<std::string> per_level;
  for (const std::string options : {"", "--postproc 0", "--postproc 2", "--postproc 4"}) {
    std::set<std::string> stills;
    for (int seed = 1; seed <= kRuns; ++seed) stills.insert(still(options, seed));
    EXPECT_EQ(stills.size(), 1u) << "'" << options << "' varies with the clock";
    per_level.insert(*stills.begin());
  }
  EXPECT_EQ(per_level.size(), 3u) << "the default is level 0; 2 and 4 differ from it";
}

}  // namespace
}  // namespace qdx::test
