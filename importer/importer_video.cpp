// Video frame delivery: a host time becomes the nearest video index entry, the entries from the
// governing key frame (or past the frame decoded last) are decoded, and the wanted one is
// converted into a new host frame.
#include <algorithm>
#include <vector>

#include "common/muldiv.h"
#include "container/video_payload.h"
#include "importer/importer_qdx.h"
#include "importer/postproc_override.h"
#include "output/surface.h"

namespace qdx {

namespace {

constexpr int32_t kFrameDone = 0;
constexpr int32_t kFrameBadCount = 3;
constexpr int32_t kFrameFailed = 5;
constexpr int32_t kDecoderOk = 0;

constexpr uint32_t kMinScanBatch = 500;
constexpr uint32_t kPixelFormatBgra = 0x61726762;  // 'argb': bytes B, G, R, A in memory
constexpr int32_t kPixelAccess = 2;

uint32_t video_target(int64_t wanted) {
  return static_cast<uint32_t>(std::clamp<int64_t>(wanted, kMinScanBatch, UINT32_MAX));
}

int64_t video_ms_of_ticks(int64_t ticks, int64_t ticks_per_second) {
  // T x 1000 overflows 64 bits for times past a few hundred years of ticks: widen.
  return mul_div_sat(ticks, 1000, ticks_per_second);
}

// The distance between an entry's time d (past the first entry, already on 32 bits) and the
// requested time t, exact: taken on 32 bits it would wrap for a time 2^31 ms or more away from
// the entry and could pick the neighbour of the first or last entry.
uint64_t video_time_error(uint32_t d, int64_t t) {
  const auto ut = static_cast<uint64_t>(t);  // unsigned arithmetic: the difference never overflows
  return int64_t{d} >= t ? uint64_t{d} - ut : ut - uint64_t{d};
}

int32_t decode_to(ImporterQDX& q, uint32_t k, VtPixHandle* out_frame);

}  // namespace

int32_t ImporterQDX::get_frame(FrameRequestRecord* request) {
  if (request == nullptr) return kFrameFailed;
  const int64_t time = request->time;
  // Without file information (or without a Time suite) there is no time base to divide by.
  if (ticks_per_frame <= 0 || ticks_per_second <= 0) return kFrameFailed;

  ScanState& s = scan_state;
  int64_t k = std::max<int64_t>(time / ticks_per_frame, 0);
  if (k >= int64_t{s.video_count}) {
    if (s.scan_complete == 0) scan(video_target(k - int64_t{s.video_count} + 1), 0);
    if (k >= int64_t{s.video_count}) k = int64_t{s.video_count} - 1;
  }
  if (request->count <= 0) return kFrameBadCount;
  if (k < 0) return kFrameFailed;  // nothing indexed

  const int64_t t = video_ms_of_ticks(time, ticks_per_second);
  const uint32_t first = s.video_index[0].timestamp;
  auto d = [&](int64_t i) {
    return int64_t{s.video_index[static_cast<size_t>(i)].timestamp - first};
  };
  auto e = [&](int64_t i) {
    return video_time_error(s.video_index[static_cast<size_t>(i)].timestamp - first, t);
  };

  if (d(k) > t) {
    while (k > 0 && d(k) > t) --k;
    // A tie goes to the earlier entry.
    if (k + 1 < int64_t{s.video_count} && e(k + 1) < e(k)) ++k;
  } else if (d(k) < t) {
    while (d(k) < t) {
      if (k + 1 >= int64_t{s.video_count} && s.scan_complete == 0) scan(kMinScanBatch, 0);
      if (k + 1 >= int64_t{s.video_count}) break;  // the index ends here
      ++k;
    }
    // A tie goes to the later entry.
    if (k > 0 && e(k - 1) < e(k)) --k;
  }
  return decode_to(*this, static_cast<uint32_t>(k), request->out_frame);
}

namespace {

// Hands out the decoders' current picture again, converted into `surface`: the entry decoded
// last needs no decoding. For VP6 with alpha the alpha decoder hands out its frame again too and
// is linked anew, as a decode of the entry would have done.
int32_t hand_out_again(ImporterQDX& q, bool alpha, OutputSurface& surface, int32_t width,
                       int32_t height) {
  const DecoderOps& ops = *q.decoder_ops;
  int32_t r = kDecoderOk;
  if (alpha) {
    r = ops.get_frame(q.alpha_decoder, nullptr, width, height);
    if (r == kDecoderOk) r = ops.link_alpha(q.colour_decoder, q.alpha_decoder);
  }
  if (r == kDecoderOk) r = ops.get_frame(q.colour_decoder, &surface, width, height);
  return r;
}

// Decodes entries up to k and converts k into a new host frame: 0 or 5.
int32_t decode_to(ImporterQDX& q, uint32_t k, VtPixHandle* out_frame) {
  ScanState& s = q.scan_state;
  if (k >= s.video_count || out_frame == nullptr) return kFrameFailed;
  if (q.vpix_creator_suite == nullptr || q.vpix_creator_suite->create_frame == nullptr ||
      q.vpix_suite == nullptr || q.vpix_suite->pixel_address == nullptr) {
    return kFrameFailed;
  }
  const bool alpha = s.video_codec == kCodecVp6Alpha;
  if ((s.video_codec != kCodecVp6 && !alpha) || q.colour_decoder == nullptr ||
      (alpha && q.alpha_decoder == nullptr)) {
    return kFrameFailed;
  }
  if (s.width == 0 || s.height == 0 || s.width > 0x7FF0 || s.height > 0x7FF0) return kFrameFailed;
  const auto width = static_cast<int32_t>(s.width);
  const auto height = static_cast<int32_t>(s.height);

  if (q.vpix_creator_suite->create_frame(out_frame, kPixelAccess, kPixelFormatBgra, width, height,
                                         0, 0, q.pixel_aspect_num, q.pixel_aspect_den) != 0) {
    return kFrameFailed;
  }
  char* base = nullptr;
  if (*out_frame == nullptr || q.vpix_suite->pixel_address(*out_frame, kPixelAccess, &base) < 0 ||
      base == nullptr) {
    return kFrameFailed;
  }

  uint32_t i = s.video_index[k].key_index;
  const uint32_t last = q.last_decoded_frame;
  if (last != ImporterQDX::kNoFrame && i <= last && k >= last + 1) i = last + 1;
  if (i > k) return kFrameFailed;  // an index whose key entry lies after the entry itself

  const int32_t row_bytes = 4 * ((width + 15) & ~15);
  OutputSurface surface{kOutputFormatBgra32,
                        width,
                        height,
                        0,
                        -row_bytes,
                        reinterpret_cast<uint8_t*>(base) +
                            static_cast<size_t>(row_bytes) * static_cast<size_t>(height - 1)};

  if (!q.file) return kFrameFailed;
  apply_postproc_override(q.colour_decoder, q.alpha_decoder);
  const DecoderOps& ops = *q.decoder_ops;
  if (k == last) {
    // A failed hand-out leaves the next request to decode from the key frame.
    q.last_decoded_frame = ImporterQDX::kNoFrame;
    if (hand_out_again(q, alpha, surface, width, height) != kDecoderOk) return kFrameFailed;
    q.last_decoded_frame = k;
    return kFrameDone;
  }
  // Once a frame has gone in, a failure leaves the decoders in a state no index entry names:
  // the next request starts again from a key frame.
  q.last_decoded_frame = ImporterQDX::kNoFrame;
  const auto file_size = static_cast<int64_t>(q.file->SizeOnDisk());
  std::vector<uint8_t> payload;
  for (uint32_t j = i; j <= k; ++j) {
    const VideoIndexEntry& entry = s.video_index[j];
    if (q.file->SetFilePointer(entry.offset, File::kFromStart) < 0) return kFrameFailed;
    // The index holds the tag's own size, which the file need not hold: the buffer takes no more
    // than the bytes that are left.
    const auto wanted =
        static_cast<uint32_t>(std::clamp<int64_t>(file_size - entry.offset, 0, entry.size));
    payload.resize(wanted);
    uint32_t got = 0;
    if (q.file->Read(payload.data(), wanted, &got) < 0) return kFrameFailed;
    const uint32_t size = std::min(got, wanted);  // a cut file gives what it holds
    VideoFrames frames;
    if (!split_video_payload(s.video_codec, payload.data(), size, &frames)) return kFrameFailed;
    OutputSurface* target = j == k ? &surface : nullptr;
    int32_t r = kDecoderOk;
    if (alpha) {
      r = ops.decode(q.alpha_decoder, frames.alpha, frames.alpha_size);
      if (r == kDecoderOk) r = ops.get_frame(q.alpha_decoder, nullptr, width, height);
      if (r == kDecoderOk) r = ops.link_alpha(q.colour_decoder, q.alpha_decoder);
    }
    if (r == kDecoderOk) r = ops.decode(q.colour_decoder, frames.colour, frames.colour_size);
    if (r == kDecoderOk) r = ops.get_frame(q.colour_decoder, target, width, height);
    if (r != kDecoderOk) return kFrameFailed;
  }
  q.last_decoded_frame = k;
  return kFrameDone;
}

}  // namespace
}  // namespace qdx
