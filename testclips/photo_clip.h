// Realistic test sequences made from photographs: a pan, a zoom, a cross-fade, a cut to a
// still picture, a dark stretch and a noisy one, each frame computed from the frame index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/picture.h"

namespace qdx {

// A photograph as full-resolution 4:4:4 planes at video levels (luma 16..235).
struct Photo {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> y, u, v;
};

// Where the photographs come from (a Debian package of desktop backgrounds).
inline constexpr const char* kPhotoDir = "/usr/share/backgrounds/mate/nature";

struct PhotoClip {
  int32_t width = 0;  // the clip's size (even)
  int32_t height = 0;
  int32_t frames = 0;  // the stretches are laid out over this many frames
  Photo photos[3];     // each reduced to about twice the clip's width
  // Only the first pan and the zoom (of the first photograph), spread over all the frames.
  bool pan_zoom_only = false;
};

// The photographs a clip is made from unless others are named (file names under kPhotoDir).
inline constexpr const char* kPhotoNames[3] = {"Dune.jpg", "Blinds.jpg", "GreenMeadow.jpg"};

// Decodes a baseline or progressive JPEG file; false when it is missing or unreadable.
bool photo_load_jpeg(const std::string& path, Photo& out);

// Loads the photographs for a clip of `frames` frames at width x height (even sizes, at
// least 16). False when a photograph is missing (the package is not installed).
bool photo_clip_open(PhotoClip& clip, int32_t width, int32_t height, int32_t frames);

// The same from other photographs: one to three files, each under kPhotoDir unless its name
// holds a '/'; with fewer than three the last one also takes the remaining places (the first
// pans and zooms, the second is faded to, the third is the still and dark one). False when
// there are none or more than three, or one is missing or unreadable.
bool photo_clip_open(PhotoClip& clip, int32_t width, int32_t height, int32_t frames,
                     const std::vector<std::string>& photos);

// Frame `index` (0 .. frames - 1) of the clip; the same index always gives the same picture.
void photo_clip_frame(const PhotoClip& clip, int32_t index, SynthPicture& out);

// The first frame of each stretch and the stretch's name, in order (the cut is the start of
// the still stretch).
struct ClipStretch {
  int32_t first;
  const char* name;
};
std::vector<ClipStretch> photo_clip_stretches(const PhotoClip& clip);

}  // namespace qdx
