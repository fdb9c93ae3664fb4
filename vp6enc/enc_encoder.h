// VP6 encoder: closed-loop coding of pictures into frames, predicting from the references the
// project's own decoder rebuilds from every frame it emits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qdx {

struct PlanarFrame;

// Answers of the encoder.
enum : int32_t {
  kEncOk = 0,
  kEncBadSettings = 1,   // size not a multiple of 16, above 4080, or a field out of range
  kEncNoMemory = 2,      // the decoder that tracks the references could not be made
  kEncWriteFailed = 3,   // the bitstream writer refused the frame
  kEncDecodeFailed = 4,  // the decoder refused the frame the writer made
};

// What the rate control spends the bits for (EncoderSettings::tune).
enum : int32_t { kTunePsnr = 0, kTuneSsim = 1 };

struct EncoderSettings {
  int32_t width = 0;  // coded size: multiples of 16, 16..4080
  int32_t height = 0;
  int32_t quantizer = 40;    // fixed quantiser index 0..63 (higher is finer) without a bitrate
  int32_t bitrate_kbps = 0;  // nonzero: one-pass rate control toward this rate
  double frame_rate = 25.0;
  int32_t keyint = 120;          // at most this many frames from one key frame to the next
  int32_t golden_interval = 16;  // inter frames between golden-frame refreshes (0: never)
  bool huffman = false;
  int32_t profile = 3;             // 0..3
  int32_t version = 8;             // 6..8
  bool filtered_reference = true;  // profiles above 0: predict from deblocked references
  bool luma_only = false;          // an alpha stream: chroma is flat and never shown
  bool coeff_updates = true;       // send coefficient probabilities fitted to each frame
  int32_t speed = 0;               // 0 (slowest, the finest decisions) .. 8 (fastest)
  int32_t threads = 1;     // 1..64 threads deciding macroblock rows; the bytes never depend on it
  bool scene_cuts = true;  // a key frame where the picture changes to another scene
  // 2: before the first frame the caller hands every picture of the clip to look_ahead, and
  // the rate control spreads the whole clip's budget over them.
  int32_t passes = 1;
  // What the rate control spends bits for: kTuneSsim the structural similarity, under which
  // pictures already near-perfect to the eye get no finer (their bits are kept for the
  // pictures that need them) and, inside a picture, the blocks' errors are weighed as SSIM
  // weighs them (flat areas more than texture, chroma as the luma beside it); kTunePsnr the
  // plain mean squared error.
  int32_t tune = kTuneSsim;
};

// A picture at the coded size. In a luma-only encoder u and v are not read.
struct EncPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t y_stride = 0;
  int32_t uv_stride = 0;
};

struct EncFrameInfo {
  bool key = false;
  bool golden_refresh = false;
  int32_t quantizer = 0;
  size_t bytes = 0;
  int32_t mode_counts[10] = {};
};

struct EncoderState;

class Vp6Encoder {
 public:
  Vp6Encoder();
  ~Vp6Encoder();
  Vp6Encoder(const Vp6Encoder&) = delete;
  Vp6Encoder& operator=(const Vp6Encoder&) = delete;

  // kEncOk, kEncBadSettings or kEncNoMemory. Must succeed before encode.
  int32_t init(const EncoderSettings& settings);
  // Analyses a picture that will be coded after those already given (look-ahead): the rate
  // control and the frame-type decisions see the pictures ahead. Pictures given here must
  // then be passed to encode in the same order.
  void look_ahead(const EncPicture& upcoming);
  // Codes one picture into `packet` (a VP6 frame as a video tag carries it).
  int32_t encode(const EncPicture& input, std::vector<uint8_t>& packet,
                 EncFrameInfo* info = nullptr, bool force_key = false);
  // The reference decoder's picture of the last frame coded (what every decoder shows).
  const PlanarFrame* reconstruction() const;
  const EncoderSettings& settings() const;

 private:
  std::unique_ptr<EncoderState> st_;
};

}  // namespace qdx
