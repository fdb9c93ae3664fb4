// `qdx encode IN.y4m -o OUT.qdx`: the VP6 encoder, MP3 audio and the QDX writer together.
#include "cli/cmd_encode.h"

#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/partial_output.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "vp6/planar_frame.h"
#include "media/wav_in.h"
#include "media/y4m.h"
#include "common/utf8_file.h"
#include "vp6enc/enc_speed.h"

namespace qdx::cli {
namespace {

// A picture padded to the coded size by repeating its last column and row.
struct Padded {
  // The luma size, a multiple of 16 each way once pad() has set it. The chroma planes are half of
  // it in both directions, so their size and stride are derived rather than stored.
  int32_t width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
};

// Copies a tightly packed w by h plane into a tightly packed pw by ph one, filling the extra
// columns and rows from the picture's edge. Both w and h must be at least 1, since the last column
// and row are read as the source of the fill.
void pad_plane(const uint8_t* src, int32_t w, int32_t h, int32_t pw, int32_t ph,
               std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(pw) * ph);
  for (int32_t r = 0; r < ph; ++r) {
    // Rows past the bottom read the last real row again: with h = 180 and ph = 192, rows 180 to
    // 191 are copies of row 179.
    const uint8_t* row = src + static_cast<ptrdiff_t>(r < h ? r : h - 1) * w;
    uint8_t* dst = out.data() + static_cast<ptrdiff_t>(r) * pw;
    const int32_t n = w < pw ? w : pw;
    std::memcpy(dst, row, static_cast<size_t>(n));
    // The right edge is filled with the row's own last sample. As the bottom rows take this same
    // path, the corner is filled too.
    if (n < pw) std::memset(dst + n, row[w - 1], static_cast<size_t>(pw - n));
  }
}

// Pads all three planes of a 4:2:0 picture. Chroma sizes are rounded up, so an odd width keeps its
// last chroma column: 321 luma columns have 161 chroma columns, padded to 168, half of the coded
// 336.
void pad(const Y4mPicture& p, int32_t w, int32_t h, Padded& out) {
  // Rounds up to the next multiple of 16: 180 + 15 = 195, and clearing the low four bits gives
  // 192. A size that is already a multiple stays as it is.
  out.width = (w + 15) & ~15;
  out.height = (h + 15) & ~15;
  pad_plane(p.y.data(), w, h, out.width, out.height, out.y);
  pad_plane(p.u.data(), (w + 1) / 2, (h + 1) / 2, out.width / 2, out.height / 2, out.u);
  pad_plane(p.v.data(), (w + 1) / 2, (h + 1) / 2, out.width / 2, out.height / 2, out.v);
}

// The result only borrows the planes: it holds pointers into p, so p must stay alive and must not
// be padded again while the view is in use.
EncPicture view(const Padded& p) {
  return EncPicture{p.y.data(), p.u.data(), p.v.data(), p.width, p.width / 2};
}

// Summed in integers: every partial sum is an integer below 2^53, so the double is the same.
double luma_sse(const PlanarFrame& f, const Y4mPicture& src, int32_t w, int32_t h) {
  // Only the visible w by h area is compared, so the padding has no part in the PSNR. The
  // reconstruction is stepped by its own stride, while the source rows are packed w bytes apart.
  int64_t s = 0;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* a = f.y + static_cast<ptrdiff_t>(r) * f.y_stride;
    const uint8_t* b = src.y.data() + static_cast<size_t>(r) * w;
    // 4080 x 65025 is 265,302,000, well inside 32 bits. The wider total is touched once a row
    // instead of once a sample.
    int32_t row = 0;  // at most 4080 x 255^2
    for (int32_t c = 0; c < w; ++c) {
      const int32_t d = a[c] - b[c];
      row += d * d;
    }
    s += row;
  }
  return static_cast<double>(s);
}

// Every code without a case of its own gets the last text, kEncOk included, so callers compare
// with kEncOk first.
const char* encoder_error(int32_t code) {
  switch (code) {
    case kEncBadSettings: return "encoder settings refused";
    case kEncNoMemory: return "out of memory";
    case kEncWriteFailed: return "a frame cannot be written (too large for its partition)";
    default: return "the reference decoder refused a frame";
  }
}

// One coded picture, kept in memory until the audio is encoded and both can be interleaved. The
// timestamp is in milliseconds, the single key flag serves picture and matte alike, and alpha
// stays empty when there is no matte.
struct VideoTag {
  uint32_t timestamp;
  bool key;
  std::vector<uint8_t> colour, alpha;
};

// Divides the file size by the size of one 4:2:0 frame plus the 6 bytes of its "FRAME" line. At
// 320x180 that is 57600 + 2 x 14400 + 6 = 86406 bytes. The result feeds the progress display only;
// the coding loop runs until the reader ends.
int64_t estimate_frames(const std::string& path, int32_t w, int32_t h) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(utf8_path(path), ec);
  // The error_code form does not throw, so a size that cannot be read costs the estimate and not
  // the encode.
  if (ec) return 0;
  const int64_t frame = int64_t{w} * h + 2 * int64_t{(w + 1) / 2} * ((h + 1) / 2) + 6;
  return static_cast<int64_t>(size) / frame;
}

}  // namespace

// Reads and checks the inputs, codes every picture into a list of tags, then encodes the audio and
// writes the whole clip at the end. Output failures are thrown as OutputError and the other
// failures found here as std::runtime_error, which lets callers choose different exit statuses.
EncodeSummary encode_clip(const EncodeJob& job) {
  Y4mReader in(job.input);
  const std::string input_name = job.input == "-" ? "standard input" : job.input;
  std::unique_ptr<Y4mReader> alpha_in;
  if (!job.alpha.empty()) {
    alpha_in = std::make_unique<Y4mReader>(job.alpha, Y4mPlanes::kLumaOnly);
    // The matte is later padded with the video's dimensions, so a matte of another size would be
    // read with the wrong row length.
    if (alpha_in->width() != in.width() || alpha_in->height() != in.height())
      throw std::runtime_error(job.alpha + ": alpha size " + std::to_string(alpha_in->width()) +
                               "x" + std::to_string(alpha_in->height()) +
                               " differs from the video's");
  }
  WavAudio wav;
  if (!job.audio.empty()) {
    wav = read_wav(job.audio);
    if (!wav.conversion.empty() && job.progress)
      std::fprintf(stderr, "qdx: %s: %s\n", job.audio.c_str(), wav.conversion.c_str());
  }
  // A zero term means that the aspect is not known, and equal terms mean square pixels; neither
  // needs a warning. With 4:3 the pixels are wider than tall, so showing them square makes the
  // picture narrower.
  if (in.aspect_num() > 0 && in.aspect_den() > 0 && in.aspect_num() != in.aspect_den()) {
    warn(input_name + ": the pixel aspect " + std::to_string(in.aspect_num()) + ":" +
         std::to_string(in.aspect_den()) +
         " is not carried: a QDX clip has square pixels, so the picture will look " +
         (in.aspect_num() > in.aspect_den() ? "narrower" : "wider"));
  }
  // The output is made (and so checked) before the work; it takes its name only when whole.
  Output out(job.output);
  if (!out.ok()) throw OutputError(output_name(job.output) + ": " + out.error());

  EncodeSummary sum;
  sum.width = in.width();
  sum.height = in.height();
  sum.frame_rate = in.frame_rate();
  EncoderSettings vs = job.video;
  // The encoder works on the padded size. The summary and the clip's metadata keep the source
  // size, so these two must not be swapped.
  vs.width = (in.width() + 15) & ~15;
  vs.height = (in.height() + 15) & ~15;
  vs.frame_rate = in.frame_rate();
  vs.luma_only = false;
  Vp6Encoder colour;
  if (int32_t e = colour.init(vs); e != kEncOk)
    throw std::runtime_error(input_name + ": " + encoder_error(e));
  Vp6Encoder alpha;
  if (alpha_in) {
    // The matte's encoder starts from the picture's settings, so both share the coded size and
    // frame rate.
    EncoderSettings as = vs;
    as.luma_only = true;
    as.bitrate_kbps = 0;  // the matte keeps a fixed quality; the rate goes to the picture
    if (int32_t e = alpha.init(as); e != kEncOk)
      throw std::runtime_error(job.alpha + ": " + encoder_error(e));
  }

  // A file's frame count is estimated from its size; a stream on standard input is counted.
  const int64_t total = job.input == "-" ? kProgressUnknownTotal
                                         : estimate_frames(job.input, in.width(), in.height());
  // Two passes: the first reads the whole clip and analyses every picture, so that the rate
  // control of the second sees the clip to its end.
  if (vs.passes == 2) {
    // The encode command refuses this combination before it gets here; this check covers callers
    // that fill in a job themselves.
    if (job.input == "-")
      throw std::runtime_error("standard input: two passes read the video twice; name the file");
    // A second reader makes the analysing pass, which leaves `in` at its first picture for the
    // coding loop.
    Y4mReader first(job.input);
    Y4mPicture p;
    Padded padded_first;
    while (first.read(p)) {
      pad(p, in.width(), in.height(), padded_first);
      colour.look_ahead(view(padded_first));
    }
  }
  Progress progress("encode", job.progress ? total : 0);
  std::vector<VideoTag> tags;
  // Pictures read and analysed ahead of the one coded (one pass with a look-ahead).
  struct Pending {
    Y4mPicture pic;
    Padded padded;
  };
  std::deque<Pending> pending;
  // With two passes the whole clip has already been analysed, so nothing is queued ahead and no
  // picture is analysed twice.
  const size_t ahead = vs.passes == 2 ? 0 : static_cast<size_t>(std::max(job.lookahead, 0));
  bool input_done = false;
  // Tops up the queue, then hands out its oldest picture. Once the input has ended the queue is
  // drained without another read, and false is returned only when it is empty.
  const auto next_picture = [&](Y4mPicture& pic, Padded& padded) {
    // The queue holds the picture about to be coded plus `ahead` more: with 0 one picture is read
    // at a time, with 2 three are read before the first is coded.
    while (!input_done && pending.size() <= ahead) {
      Pending p;
      if (!in.read(p.pic)) {
        input_done = true;
        break;
      }
      pad(p.pic, in.width(), in.height(), p.padded);
      // Analysis happens as a picture joins the queue, so in clip order and before that picture is
      // coded.
      if (ahead > 0) colour.look_ahead(view(p.padded));
      pending.push_back(std::move(p));
    }
    if (pending.empty()) return false;
    pic = std::move(pending.front().pic);
    padded = std::move(pending.front().padded);
    pending.pop_front();
    return true;
  };
  Y4mPicture pic, matte;
  Padded padded, padded_alpha;
  double sse = 0;
  while (next_picture(pic, padded)) {
    VideoTag t;
    // Computed from the frame number and not by adding a rounded step, so rounding errors do not
    // build up. At 30000/1001 frames per second, frames 1, 2 and 3 fall at 33.37, 66.73 and 100.1
    // ms and are stamped 33, 67 and 100.
    const double ms = static_cast<double>(sum.frames) * 1000.0 * in.rate_den() / in.rate_num();
    // The limit is the largest unsigned 32-bit value, about 49.7 days. It is tested before the
    // cast, which would otherwise wrap round to a small timestamp.
    if (ms > 4294967295.0)
      throw std::runtime_error(input_name + ": frame " + std::to_string(sum.frames) +
                               " lies beyond the last millisecond a timestamp can hold");
    t.timestamp = static_cast<uint32_t>(std::llround(ms));
    EncFrameInfo info;
    if (int32_t e = colour.encode(view(padded), t.colour, &info); e != kEncOk)
      throw std::runtime_error(input_name + ": frame " + std::to_string(sum.frames) + ": " +
                               encoder_error(e));
    t.key = info.key;
    // The first frame sets the minimum outright, because a starting value of 0 could never be
    // replaced by a larger index.
    sum.min_quantizer =
        sum.frames == 0 ? info.quantizer : std::min(sum.min_quantizer, info.quantizer);
    sum.max_quantizer = std::max(sum.max_quantizer, info.quantizer);
    // The comparison needs the unpadded source, which is why each queue entry keeps pic beside
    // padded. It has to be made before the next encode call moves on to another picture.
    sse += luma_sse(*colour.reconstruction(), pic, in.width(), in.height());
    if (alpha_in) {
      // A matte that ends early stops the encode. One that is longer is accepted, and its extra
      // frames are left unread.
      if (!alpha_in->read(matte))
        throw std::runtime_error(job.alpha + ": ends before the video (" +
                                 std::to_string(alpha_in->frames_read()) + " frames)");
      pad(matte, in.width(), in.height(), padded_alpha);
      // The colour encoder decides where key frames fall and its decision is passed on here, since
      // the tag has one key flag for both. That is why the picture is coded before its matte.
      if (int32_t e = alpha.encode(view(padded_alpha), t.alpha, nullptr, info.key); e != kEncOk)
        throw std::runtime_error(job.alpha + ": frame " + std::to_string(sum.frames) + ": " +
                                 encoder_error(e));
    }
    // Counts the coded payloads of picture and matte, without the container's own bytes. The sizes
    // must be taken before the tag is moved away on the next line.
    sum.video_bytes += t.colour.size() + t.alpha.size();
    tags.push_back(std::move(t));
    // Until this point the count doubles as the index of the current frame, in its timestamp and
    // in error messages.
    ++sum.frames;
    progress.update(sum.frames);
  }
  progress.finish();
  // This also protects the divisions below, where the frame count and the duration derived from it
  // are divisors.
  if (sum.frames == 0) throw std::runtime_error(input_name + ": no frames");

  std::vector<mux::Mp3TagData> audio_tags;
  uint8_t sound_byte = 0;
  // A WAV without samples is treated like no audio at all: no tags are made and audio_frames is
  // not set here.
  if (!job.audio.empty() && wav.frames() > 0) {
    const mux::Mp3Stream mp3 =
        // The info frame lets the decoder drop the encoder's delay and padding: the audio
        // delivered begins with the WAV's first sample.
        mux::encode_mp3(wav.samples, wav.sample_rate, wav.channels, job.audio_kbps, true);
    audio_tags = mux::mp3_tags(mp3, 4);
    sound_byte = mux::mp3_sound_byte(wav.sample_rate, wav.channels);
    sum.audio_frames = wav.frames();
  }

  // The last argument depends on the tags and not on job.audio, so an empty WAV gives the same
  // header as no WAV.
  mux::QdxWriter w(9, 1, static_cast<uint8_t>(audio_tags.empty() ? 1 : 5));
  // Frames divided by the rate: 60 frames at 25/1 last 2.4 seconds.
  const double duration = static_cast<double>(sum.frames) * in.rate_den() / in.rate_num();
  w.script(0, mux::OnMetaData()
                  .width(in.width())
                  .height(in.height())
                  .duration(duration)
                  .framerate(in.frame_rate())
                  .payload());
  size_t a = 0;
  for (const VideoTag& t : tags) {
    // Merges two lists that are each in time order, audio first on equal timestamps. With audio at
    // 0, 26 and 52 ms and video at 0 and 40, the order is audio 0, video 0, audio 26, video 40,
    // audio 52. The index carries over between frames, so each audio tag is written once.
    for (; a < audio_tags.size() && audio_tags[a].timestamp <= t.timestamp; ++a)
      w.audio(audio_tags[a].timestamp, sound_byte, audio_tags[a].data);
    if (alpha_in)
      w.video_vp6_alpha(t.timestamp, t.key, t.colour, t.alpha);
    else
      w.video_vp6(t.timestamp, t.key, t.colour);
  }
  // Audio that runs past the last picture is still written in full.
  for (; a < audio_tags.size(); ++a)
    w.audio(audio_tags[a].timestamp, sound_byte, audio_tags[a].data);
  w.finish();
  const std::vector<uint8_t>& bytes = w.bytes();
  if (!out.write(bytes.data(), bytes.size()) || !out.finish()) {
    throw OutputError(output_name(job.output) + ": " + out.error());
  }
  sum.bytes = bytes.size();
  // The mean is taken over the visible luma samples of all frames together, so the PSNR is that of
  // the whole clip and not an average of per-frame values.
  const double mse =
      sse / (static_cast<double>(in.width()) * in.height() * static_cast<double>(sum.frames));
  // 65025 is 255 squared, the peak for 8-bit samples. A mean error of 6.5025 gives a ratio of
  // 10000 and so 40 dB. A perfect match would divide by zero and is reported as 99 dB.
  sum.psnr = mse > 0 ? 10 * std::log10(65025.0 / mse) : 99.0;
  if (sum.audio_frames > 0) {
    const double audio_s = static_cast<double>(sum.audio_frames) / wav.sample_rate;
    const double frame_s = 1.0 / in.frame_rate();
    // The tolerance is one frame but at least 50 ms: 50 ms at 25 frames per second, 100 ms at 10.
    if (std::abs(audio_s - duration) > std::max(frame_s, 0.05)) {
      char text[160];
      std::snprintf(text, sizeof text, "the audio (%.2f s) is %s than the video (%.2f s)", audio_s,
                    audio_s > duration ? "longer" : "shorter", duration);
      warn(job.audio + ": " + text);
    }
  }
  if (job.video.bitrate_kbps > 0) {
    // Bytes to kilobits per second: 150000 bytes over 2.4 seconds make 500 kbit/s.
    const double kbps = static_cast<double>(sum.video_bytes) * 8 / duration / 1000.0;
    const double target = job.video.bitrate_kbps;
    // Within 20 percent either way nothing is said: for a target of 500, any result from 400 to
    // 600 passes.
    if (kbps > target * 1.2 || kbps < target * 0.8) {
      char text[200];
      // The closing words appear only when the quantiser reached the limit that matters: index 0
      // when the video came out too large, 63 when it came out too small.
      std::snprintf(text, sizeof text,
                    "the --bitrate target of %.0f kbit/s was not reached: the video came to "
                    "%.1f kbit/s (quantiser %d to %d of 0..63%s)",
                    target, kbps, sum.min_quantizer, sum.max_quantizer,
                    kbps > target ? (sum.min_quantizer == 0 ? ", the coarsest" : "")
                                  : (sum.max_quantizer == 63 ? ", the finest" : ""));
      warn(text);
    }
  }
  return sum;
}

namespace {

// setup() ties the options to job_ and the fields beside it; run() then checks the combinations
// the option parser cannot judge and passes job_ to encode_clip().
class EncodeCommand final : public Command {
 public:
  const char* name() const override { return "encode"; }
  const char* description() const override {
    return "Encode a Y4M clip (with optional alpha and WAV audio) into a QDX file";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("INPUT", job_.input, "8-bit 4:2:0 YUV4MPEG2 video file")
        ->required()
        ->type_name("FILE");
    sub.add_option("-o,--output", job_.output, "the QDX file to write; - for standard output")
        ->required();
    sub.add_option("--audio", job_.audio, "16-bit PCM WAV to add as MP3 audio")->type_name("WAV");
    // The option itself is kept because the default bitrate looks the same as one typed by the
    // user; only its count tells them apart.
    audio_kbps_ = sub.add_option("--audio-bitrate", job_.audio_kbps, "MP3 bitrate, 8 to 320 kbit/s")
                      ->check(Range(8, 320))
                      ->capture_default_str()
                      ->type_name("KBPS");
    sub.add_option("--alpha", job_.alpha,
                   "Y4M whose luma is the alpha plane (same size; mono or any 8-bit layout)")
        ->type_name("Y4M");
    auto* q = sub.add_option("--quantizer", job_.video.quantizer,
                             "VP6 quantiser index 0 to 63: HIGHER is finer (better quality, more "
                             "bytes), the reverse of most encoders; see --crf")
                  ->check(Range(0, 63))
                  ->capture_default_str()
                  ->type_name("Q");
    auto* crf = sub.add_option("--crf", crf_,
                               "quality 0 to 63 where LOWER is better, as other encoders count "
                               "it: the same as --quantizer 63-N")
                    ->check(Range(0, 63))
                    ->excludes(q)
                    ->type_name("N");
    // The range leaves out 0, the value run() takes to mean that no bitrate was asked for.
    sub.add_option("--bitrate", job_.video.bitrate_kbps,
                   "target video bitrate, 1 to 100000 kbit/s, instead of a fixed quality")
        ->check(Range(1, 100000))
        ->excludes(q)
        ->excludes(crf)
        ->type_name("KBPS");
    passes_ = sub.add_option("--passes", job_.video.passes,
                             "with --bitrate: 2 reads the clip twice, analysing every picture "
                             "first to spread the budget over the whole clip (needs a file)")
                  ->check(Range(1, 2))
                  ->capture_default_str();
    // Restricting the names here lets run() take whatever is not "ssim" as psnr.
    sub.add_option("--tune", tune_name_,
                   "what the bits are spent for, ssim (structural similarity, the "
                   "default: flat areas weigh more than texture, and with --bitrate "
                   "pictures already near-perfect to the eye get no finer) or psnr "
                   "(the plain squared error); it steers each block's choices at a "
                   "fixed quality too")
        ->check(IsMember({"psnr", "ssim"}))
        ->type_name("GOAL")
        ->capture_default_str();
    lookahead_ = sub.add_option("--lookahead", job_.lookahead,
                                "with --bitrate in one pass: pictures analysed ahead of the one "
                                "coded, 0 to 120")
                     ->check(Range(0, 120))
                     ->capture_default_str()
                     ->type_name("N");
    sub.add_flag("--scene-cuts,!--no-scene-cuts", job_.video.scene_cuts,
                 "start a key frame where the picture cuts to another scene (the default)");
    sub.add_option("--keyint", job_.video.keyint,
                   "largest distance between key frames, 1 to 100000")
        ->check(Range(1, 100000))
        ->capture_default_str();
    sub.add_option("--golden-interval", job_.video.golden_interval,
                   "inter frames between golden-frame refreshes, 0 never (up to 100000)")
        ->check(Range(0, 100000))
        ->capture_default_str();
    sub.add_option("--speed", job_.video.speed,
                   "0 (slowest, best compression; the default) to 9 (fastest): how hard each "
                   "macroblock's vectors and modes are searched; 9 also predicts from plain "
                   "references only, never deblocked ones")
        ->check(Range(0, kEncMaxSpeed))
        ->capture_default_str()
        ->type_name("N");
    sub.add_option("--threads", job_.video.threads,
                   "threads deciding macroblock rows, 1 to 64; the file is the same byte for "
                   "byte whatever the number")
        ->check(Range(1, 64))
        ->capture_default_str()
        ->type_name("N");
    sub.add_flag("--huffman", job_.video.huffman, "Huffman-coded coefficient tokens");
    sub.add_option("--profile", job_.video.profile, "0 (simple) to 3")
        ->check(Range(0, 3))
        ->capture_default_str();
    sub.add_option("--bitstream-version", job_.video.version,
                   "VP6 bitstream version 6, 7 or 8 (formerly --version V, still read as this "
                   "with a note; --version alone prints the program's version)")
        ->check(Range(6, 8))
        ->capture_default_str()
        ->type_name("V");
    filtered_ =
        sub.add_flag("--filtered-reference,!--no-filtered-reference", job_.video.filtered_reference,
                     "predict from deblocked references (profiles 1 to 3; the default there)");
    sub.footer(std::string("Warnings on standard error: a --bitrate the encoder could not reach, "
                           "audio longer\nor shorter than the video, an option without effect, an "
                           "output name whose\nextension is not .qdx, a pixel aspect the clip "
                           "cannot carry.\n\n") +
               kExitCodesHelp);
  }

  // Conflicting options are refused before encode_clip() is called, so a usage error leaves no
  // output behind. Options that merely have no effect get a warning and the encode goes on.
  int run(const GlobalOptions& global) override {
    const bool quiet_ = global.quiet;
    // Turns the scale round: --crf 20 becomes quantizer 43. The options exclude each other, so no
    // --quantizer value is overwritten.
    if (crf_ >= 0) job_.video.quantizer = 63 - crf_;
    if (audio_kbps_->count() > 0 && job_.audio.empty()) {
      warn("--audio-bitrate has no effect without --audio");
    }
    if (job_.video.bitrate_kbps == 0 && passes_->count() > 0)
      warn("--passes has no effect without --bitrate");
    job_.video.tune = tune_name_ == "ssim" ? qdx::kTuneSsim : qdx::kTunePsnr;
    if (lookahead_->count() > 0 && (job_.video.bitrate_kbps == 0 || job_.video.passes == 2))
      warn("--lookahead has no effect without --bitrate, or with --passes 2");
    if (job_.video.passes == 2 && job_.input == "-")
      return fail("--passes 2", "reads the video twice and needs a file, not standard input",
                  kExitUsage);
    // Only an explicit request conflicts with profile 0; the default and --no-filtered-reference
    // both pass.
    if (filtered_->count() > 0 && job_.video.filtered_reference && job_.video.profile == 0)
      return fail("--filtered-reference", "needs a profile above 0", kExitUsage);
    // The video may stream from standard input; the matte and the audio are files.
    for (const std::string* in : {&job_.alpha, &job_.audio})
      if (*in == "-")
        return fail("standard input", "carries only the video; name the file", kExitUsage);
    // Writing over a file that is also being read would destroy it, so the output is compared with
    // each input that was named.
    for (const std::string* in : {&job_.input, &job_.alpha, &job_.audio})
      if (!in->empty() && is_input_file(job_.output, *in))
        return fail(job_.output, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(job_.output))
      return fail("standard output", "is a terminal; write the QDX file to a file or a pipe",
                  kExitUsage);
    warn_extension(job_.output, ".qdx", "a QDX clip");
    job_.progress = !quiet_;
    EncodeSummary s;
    try {
      s = encode_clip(job_);
    } catch (const OutputError& e) {
      // Output failures are caught ahead of the general handler to get their own exit status;
      // other errors end with kExitFileError.
      std::fprintf(stderr, "qdx: %s\n", e.what());
      return kExitOutputError;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qdx: %s\n", e.what());
      return kExitFileError;
    }
    if (!quiet_) {
      // With the file on standard output the summary goes to standard error.
      std::FILE* report = job_.output == "-" ? stderr : stdout;
      // The frame count cannot be zero here, because encode_clip() throws for a clip without
      // frames.
      const double seconds = static_cast<double>(s.frames) / s.frame_rate;
      std::fprintf(
          report,
          "%s: %lld frames %dx%d at %.3f fps, %zu bytes, video %.1f kbit/s, luma PSNR %.2f dB%s\n",
          output_name(job_.output).c_str(), static_cast<long long>(s.frames), s.width, s.height,
          s.frame_rate, s.bytes, static_cast<double>(s.video_bytes) * 8 / seconds / 1000.0, s.psnr,
          s.audio_frames > 0 ? ", with audio" : "");
    }
    // Tested after the report is printed, so that output lost on the way still turns into a
    // failing exit status.
    if (!stdout_intact()) return fail("standard output", stdout_error(), kExitOutputError);
    return kExitOk;
  }

 private:
  EncodeJob job_;
  // Lies outside the 0 to 63 the option accepts, and so marks --crf as not given.
  int32_t crf_ = -1;
  // These pointers are filled in by setup() and used by run() without a null check, so setup() has
  // to come first.
  Option* audio_kbps_ = nullptr;
  Option* filtered_ = nullptr;
  Option* passes_ = nullptr;
  Option* lookahead_ = nullptr;
  std::string tune_name_ = "ssim";
};

QDX_REGISTER_COMMAND(EncodeCommand);

}  // namespace
}  // namespace qdx::cli
