// File information (selector 37) and the preferred frame size (selector 45).
#include <cmath>
#include <cstdint>
#include <limits>

#include "importer/importer_qdx.h"

namespace qdx {
namespace {

constexpr double kDefaultFrameRate = 30000.0 / 1001.0;  // what a frame rate of 0 reports

// Truncates toward zero and saturates; NaN gives 0.
template <class Int>
Int saturate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

struct RateEntry {
  int32_t value;  // frame rate x 1000, truncated
  int32_t rate;
  int32_t scale;
  int32_t code;
};
constexpr RateEntry kRates[] = {
    {0, 30000, 1001, kRate2997}, {23976, 24000, 1001, kRate23976}, {24000, 24, 1, kRate24},
    {25000, 25, 1, kRate25},     {29970, 30000, 1001, kRate2997},  {30000, 30, 1, kRate30},
    {50000, 50, 1, kRate50},     {59940, 60000, 1001, kRate5994},  {60000, 60, 1, kRate60},
};

// Rate and scale of a frame rate, with the host's code (0 for a rate the host has none for).
RateEntry lookup_rate(double frame_rate) {
  const int32_t v = saturate<int32_t>(frame_rate * 1000.0);
  for (const RateEntry& e : kRates) {
    if (e.value == v) return e;
  }
  return {v, v, 1000, 0};
}

// A frame rate usable as a divisor: positive and finite.
bool usable_rate(double r) { return std::isfinite(r) && r > 0.0; }

}  // namespace

int32_t ImporterQDX::get_info(FileInfoRecord* record) {
  int32_t r = scan(500, 0);
  if (r != 0) return r;
  ScanState& s = scan_state;

  // Frame-rate check against the timestamps. A span of 0 (all timestamps equal) measures
  // nothing and keeps the metadata rate.
  uint32_t n = s.video_count;
  if (n > 1) {
    const uint32_t span = s.video_index[n - 1].timestamp - s.video_index[0].timestamp;
    if (span != 0) {
      const double b = static_cast<double>(n - 1) * 1000.0 / static_cast<double>(span);
      const double rel = (meta.frame_rate - b) / meta.frame_rate;
      if (!(rel <= 0.05 && rel >= -0.05)) meta.frame_rate = b;
    }
  }
  // No rate from the metadata nor the timestamps: the rate a zero reports.
  if (!usable_rate(meta.frame_rate)) meta.frame_rate = kDefaultFrameRate;

  // Frame count.
  int64_t frames = n;
  if (s.scan_complete == 0 && (s.video_codec == kCodecVp6 || s.video_codec == kCodecVp6Alpha) &&
      n > 0) {
    const uint32_t first = s.video_index[0].timestamp;
    if (s.last_video_timestamp != 0) {
      meta.duration =
          static_cast<double>(s.last_video_timestamp - first) / 1000.0 + 1.0 / meta.frame_rate;
    } else if (meta.duration == 0.0) {
      r = scan(0, 0);
      if (r != 0) return r;
      n = s.video_count;
      meta.duration = static_cast<double>(s.video_index[n - 1].timestamp - first) / 1000.0;
    }
    frames = saturate<int64_t>(std::ceil(meta.frame_rate * meta.duration));
    if (frames < 0) frames = 0;
  }

  bool has_video = false;
  if (s.video_count > 0) {
    has_video = true;
    record->has_video = 1;
    record->width = saturate<int32_t>(s.width);
    record->height = saturate<int32_t>(s.height);
    record->depth = 32;
    record->const_12 = 0;
    record->const_1f = 0;

    const RateEntry rate = lookup_rate(meta.frame_rate);
    record->rate = rate.rate;
    record->scale = rate.scale;

    ticks_per_second = 0;
    if (time_suite != nullptr && time_suite->ticks_per_second != nullptr) {
      time_suite->ticks_per_second(&ticks_per_second);
    }
    if (rate.code != 0 && time_suite != nullptr && time_suite->ticks_per_frame != nullptr) {
      ticks_per_frame = 0;
      time_suite->ticks_per_frame(rate.code, &ticks_per_frame);
    } else {
      // rate is at least 1 here: a truncated value of 0 is the table's first entry.
      ticks_per_frame = rate.rate > 0 ? ticks_per_second / rate.rate * rate.scale : 0;
    }

    record->video_duration =
        saturate<int32_t>(static_cast<double>(rate.scale) * static_cast<double>(frames));
    record->alpha_kind = s.video_codec == kCodecVp6Alpha ? 2 : 5;
    record->subtype = kFourccQdx;
    record->pixel_aspect_num = pixel_aspect_num;
    record->pixel_aspect_den = pixel_aspect_den;
    record->const_36 = 1;
    record->const_46 = 0;
  } else if (s.video_codec == kCodecUnsupported) {
    return kResultUnsupportedVideo;
  }

  bool has_audio = false;
  if (s.audio_count > 0) {
    has_audio = true;
    record->has_audio = 1;
    record->audio_channels = audio_channels;
    if (meta.duration == 0.0) {
      r = scan(0, 0);
      if (r != 0) return r;
      const uint32_t last = s.audio_index[s.audio_count - 1].timestamp;
      meta.duration = static_cast<double>(last - s.audio_index[0].timestamp) / 1000.0;
    }
    int64_t audio_frames = saturate<int64_t>(audio_sample_rate * meta.duration);
    if (audio_frames < 0) audio_frames = 0;
    record->audio_frames = audio_frames;
    record->audio_sample_rate = static_cast<float>(audio_sample_rate);
    record->audio_sample_kind = 12;
    record->const_c2 = 1;
    configure_audio(audio_frames);
  } else {
    record->has_audio = 0;
  }
  record->const_ce = 0;

  return has_video || has_audio ? kResultDone : kResultNoStreams;
}

int32_t ImporterQDX::preferred_size(PreferredSizeRecord* record) {
  record->width = saturate<int32_t>(scan_state.width);
  record->height = saturate<int32_t>(scan_state.height);
  return kResultDone;
}

}  // namespace qdx
