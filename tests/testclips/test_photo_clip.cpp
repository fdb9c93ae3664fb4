// The photograph clip has the stretches it promises (a still stretch, a cut, a dark and a
// noisy stretch, a cross-fade between two views) and is the same on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "testclips/photo_clip.h"

namespace qdx {
namespace {

double mean_abs_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += std::abs(a[i] - b[i]);
  return s / static_cast<double>(a.size());
}

double mean(const std::vector<uint8_t>& a) {
  double s = 0;
  for (uint8_t x : a) s += x;
  return s / static_cast<double>(a.size());
}

// Mean absolute difference between horizontal neighbours: the picture's fine detail.
double detail(const SynthPicture& p) {
  double s = 0;
  for (int32_t r = 0; r < p.height; ++r)
    for (int32_t c = 1; c < p.width; ++c)
      s += std::abs(p.y[static_cast<size_t>(r * p.width + c)] -
                    p.y[static_cast<size_t>(r * p.width + c - 1)]);
  return s / (static_cast<double>(p.height) * (p.width - 1));
}

class PhotoClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!photo_clip_open(clip_, 160, 96, 80))
      GTEST_SKIP() << "photographs not installed under " << kPhotoDir;
  }
  SynthPicture frame(int32_t i) const {
    SynthPicture p;
    photo_clip_frame(clip_, i, p);
    return p;
  }
  int32_t start_of(const char* name) const {
    for (const ClipStretch& s : photo_clip_stretches(clip_))
      if (std::string(s.name) == name) return s.first;
    ADD_FAILURE() << name;
    return 0;
  }
  PhotoClip clip_;
};

TEST_F(PhotoClipTest, StretchesLookAsNamed) {
  const int32_t still = start_of("cut, still"), dark = start_of("dark"), noisy = start_of("noisy"),
                fade = start_of("cross-fade");
  // Motion in the pans: neighbouring frames differ a little.
  const double pan_step = mean_abs_diff(frame(2).y, frame(3).y);
  EXPECT_GT(pan_step, 0.2);
  EXPECT_LT(pan_step, 25.0);
  // The still stretch repeats one picture; the cut before it changes everything.
  EXPECT_EQ(frame(still).y, frame(still + 3).y);
  EXPECT_EQ(frame(still).u, frame(still + 3).u);
  EXPECT_GT(mean_abs_diff(frame(still - 1).y, frame(still).y), 2 * pan_step);
  // Dark: low levels that stay at or above black.
  const SynthPicture d = frame(dark + 2);
  EXPECT_LT(mean(d.y), 60.0);
  EXPECT_GT(mean(d.y), 16.0);
  // Noise: more fine detail than the same photograph in its clean pan, and different each frame.
  const std::vector<ClipStretch> stretches = photo_clip_stretches(clip_);
  EXPECT_GT(detail(frame(noisy + 1)), detail(frame(stretches[3].first + 1)) + 2.0);
  const double noisy_step = mean_abs_diff(frame(noisy + 1).y, frame(noisy + 2).y);
  EXPECT_GT(noisy_step, 3.0);
  // A frame inside the cross-fade lies between the views it fades from and to.
  const int32_t last = stretches[3].first - 1;
  const SynthPicture a = frame(fade), m = frame((fade + last) / 2), b = frame(last);
  EXPECT_LT(mean_abs_diff(a.y, m.y), mean_abs_diff(a.y, b.y));
  EXPECT_LT(mean_abs_diff(m.y, b.y), mean_abs_diff(a.y, b.y));
}

TEST_F(PhotoClipTest, SameIndexSamePicture) {
  PhotoClip again;
  ASSERT_TRUE(photo_clip_open(again, 160, 96, 80));
  for (int32_t i : {0, 41, 79}) {
    SynthPicture x, y;
    photo_clip_frame(clip_, i, x);
    photo_clip_frame(again, i, y);
    EXPECT_EQ(x.y, y.y) << i;
    EXPECT_EQ(x.v, y.v) << i;
  }
}

// Named photographs: one photograph takes all three places, others give another clip, and a
// list that is empty, too long or names a missing file is refused.
TEST_F(PhotoClipTest, NamedPhotographs) {
  PhotoClip one;
  ASSERT_TRUE(photo_clip_open(one, 160, 96, 80, {"Storm.jpg"}));
  EXPECT_EQ(one.photos[1].y, one.photos[0].y);
  EXPECT_EQ(one.photos[2].v, one.photos[0].v);
  EXPECT_NE(one.photos[0].y, clip_.photos[0].y);
  SynthPicture a, b;
  photo_clip_frame(one, 0, a);
  photo_clip_frame(clip_, 0, b);
  EXPECT_GT(mean_abs_diff(a.y, b.y), 2.0);
  const std::vector<std::vector<std::string>> refused = {
      {}, {"Dune.jpg", "Dune.jpg", "Dune.jpg", "Dune.jpg"}, {"Dune.jpg", "NoSuchPhoto.jpg"},
      {"/nonexistent/photo.jpg"}};
  for (const std::vector<std::string>& names : refused) {
    PhotoClip c;
    EXPECT_FALSE(photo_clip_open(c, 160, 96, 80, names)) << names.size();
  }
}

// The pan and zoom alone: the clip's first two stretches spread over all its frames, so that a
// clip of 32 frames shows what the first 32 of the 80-frame clip show.
TEST_F(PhotoClipTest, PanAndZoomAlone) {
  PhotoClip pz = clip_;
  pz.frames = 32;
  pz.pan_zoom_only = true;
  const std::vector<ClipStretch> st = photo_clip_stretches(pz);
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(std::string(st[1].name), "zoom");
  EXPECT_EQ(st[1].first, 20);
  for (int32_t i : {0, 19, 20, 31}) {
    SynthPicture a;
    photo_clip_frame(pz, i, a);
    EXPECT_LT(mean_abs_diff(a.y, frame(i).y), 0.05) << i;
    EXPECT_LT(mean_abs_diff(a.u, frame(i).u), 0.05) << i;
  }
}

TEST(PhotoLoad, MissingOrBrokenFileIsRefused) {
  Photo p;
  EXPECT_FALSE(photo_load_jpeg("/nonexistent/photo.jpg", p));
  EXPECT_FALSE(photo_load_jpeg("/proc/self/status", p));
}

}  // namespace
}  // namespace qdx
