// The production decoder against the model decoder, frame by frame and byte by byte, over
// streams from the bitstream writer with seeded random syntax and over the encoder's clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"
#include "vp6enc/bool_encoder.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"
#include "vp6enc/writer.h"

namespace {

// The seed count from REFDEC_SEEDS: a positive number, else the default (a typo must not turn
// the comparison into a run over no seeds).
uint32_t seed_count(const char* text, uint32_t fallback) {
  // strtoul leaves end at text when it finds no digits, so an empty string falls back; "12x" stops
  // at the x and falls back too. "-1" wraps to a huge value and fails the upper limit, which also
  // keeps the cast to 32 bits exact.
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || n == 0 || n > 100000) return fallback;
  return static_cast<uint32_t>(n);
}

using qdx::FrameDesc;
using qdx::MacroblockDesc;

// One encoded frame. Only data reaches the decoders; recipe goes into failure messages, so it has
// to say enough to find the frame again.
struct Packet {
  std::vector<uint8_t> data;
  std::string recipe;  // the syntax the frame was made from, for the report
};

// Lets unique_ptr free instances through the library's own destroy call. unique_ptr does not run a
// deleter on a null pointer, so a failed create needs no special case.
struct InstanceDeleter {
  void operator()(qdx::Vp6Instance* p) const { qdx::vp6_destroy(p); }
};
using Instance = std::unique_ptr<qdx::Vp6Instance, InstanceDeleter>;

// Answers an empty pointer when vp6_create gives null, so each caller tests the result before
// decoding. The post-processing call comes before the first decode, giving every compared instance
// the same setting.
Instance make_instance() {
  Instance inst(qdx::vp6_create());
  if (inst) qdx::vp6_set_postproc(inst.get(), 1, 0);
  return inst;
}

// Compares one decoded frame; answers an empty string when every visible byte agrees.
std::string compare_frame(qdx::Vp6Instance* inst, refdec::Model& model, bool luma_only) {
  // Callers get here only after both decoders answered 0 for the same packet. A non-empty answer
  // is a failure message, and that includes a missing picture or plane, not only a wrong byte.
  const refdec::Frame* f = refdec::model_output(model);
  if (f == nullptr) return "model has no frame";
  // The size comes from the model and only the return code is used. The bytes compared below are
  // read through the plane pointers that vp6_query fills in.
  int32_t got = qdx::vp6_get_frame(inst, nullptr, f->width, f->height, 0, nullptr);
  if (got != 0) return "get-frame answered " + std::to_string(got);
  qdx::PlanePointers pp{};
  int32_t ys = 0, uvs = 0, as = 0;
  qdx::vp6_query(inst, &pp, &ys, &uvs, &as);
  // Once the model has read outside its buffers its picture proves nothing, so this counts as a
  // failure even if the bytes would happen to agree.
  if (f->oob) return "model read outside a frame buffer";
  // Pairs the two layouts of one plane: the decoder gives a pointer and a stride, the model an
  // offset into its single buffer with a stride of its own. The strides may differ, so bytes are
  // matched by row and column, not by address.
  struct PlaneRef {
    const char* name;
    const uint8_t* real;
    int32_t real_stride;
    size_t off;
    int32_t stride, w, h;
  };
  // Luma is listed first, so a frame that differs in several planes is reported by its luma
  // position.
  std::vector<PlaneRef> planes = {{"Y", pp.y, ys, f->y_off, f->y_stride, f->width, f->height}};
  if (!luma_only) {
    planes.push_back({"U", pp.u, uvs, f->u_off, f->uv_stride, f->uv_width, f->uv_height});
    planes.push_back({"V", pp.v, uvs, f->v_off, f->uv_stride, f->uv_width, f->uv_height});
  }
  for (const PlaneRef& p : planes) {
    if (p.real == nullptr) return std::string("no plane ") + p.name;
    for (int32_t r = 0; r < p.h; ++r)
      for (int32_t c = 0; c < p.w; ++c) {
        // The row offset is computed as a signed value, so a plane stored bottom-up with a
        // negative stride is walked correctly. Both bytes are widened to int32_t, which also makes
        // the report print numbers instead of characters.
        int32_t a = p.real[ptrdiff_t(r) * p.real_stride + c];
        int32_t b = f->mem[p.off + size_t(r) * size_t(p.stride) + size_t(c)];
        if (a != b) {
          // The first difference in raster order ends the comparison. The macroblock is given as
          // column, row: x=37 in Y is 37 / 16 = column 2, and x=18 in U is 18 / 8 = column 2 as
          // well, since chroma has half the resolution.
          std::ostringstream os;
          os << "plane " << p.name << " at x=" << c << " y=" << r << " (macroblock "
             << (p.name[0] == 'Y' ? c / 16 : c / 8) << "," << (p.name[0] == 'Y' ? r / 16 : r / 8)
             << "): decoder " << a << ", model " << b;
          return os.str();
        }
      }
  }
  return "";
}

// Decodes a stream with both decoders; answers the first difference, or an empty string.
// `early` counts the frames whose body stopped at a failed bounds test. Comparison stops at
// the first frame whose transforms met values beyond 16 bits (the rule leaves those open).
// With `alpha` the stream is an alpha plane: linked to a colour decoder after its first frame,
// from then on only luma is reconstructed and compared.
std::string run_stream(const std::vector<Packet>& packets, int32_t* early = nullptr,
                       bool alpha = false) {
  // inst decodes the packets. colour never receives one; it exists only so that inst can be linked
  // to it when the stream is an alpha plane.
  Instance inst = make_instance();
  Instance colour = make_instance();
  if (!inst || !colour) return "vp6_create failed";
  // A new, value-initialised model for each stream, so that no probabilities or reference frames
  // carry over from the stream before.
  auto model = std::make_unique<refdec::Model>();
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    const uint32_t len = static_cast<uint32_t>(p.data.size());
    // Both decoders are given every packet, even after a refused one, so their states move in step
    // and a later frame shows whether a refusal left them different.
    int32_t real = qdx::vp6_decode(inst.get(), p.data.data(), len);
    int32_t mine = refdec::model_decode(*model, p.data.data(), len);
    std::string where = "frame " + std::to_string(i) + " [" + p.recipe + "]: ";
    // The codes themselves must match: two refusals with different codes are a difference too.
    if (real != mine)
      return where + "decode answered " + std::to_string(real) + ", model " + std::to_string(mine);
    if (std::getenv("REFDEC_VERBOSE") != nullptr) std::printf("%s -> %d\n", where.c_str(), real);
    // Both refused with the same code, so there is no new picture to compare, and the stream goes
    // on with the next packet.
    if (real != 0) continue;
    // Later inter frames predict from this picture, so the whole stream ends here and not just
    // this frame. The answer is empty, which callers take as agreement, and the frame is not
    // counted in early.
    if (model->overflow) {
      if (std::getenv("REFDEC_VERBOSE") != nullptr)
        std::printf("%stransform overflow\n", where.c_str());
      return "";
    }
    // Only ever added to, never reset, so a caller can total several streams; it sets the counter
    // to 0 itself.
    if (early != nullptr && model->ended_early) ++*early;
    // is_alpha is still false for the frame before the link, so that frame is compared in all
    // three planes even in an alpha stream.
    std::string diff = compare_frame(inst.get(), *model, alpha && model->is_alpha);
    if (!diff.empty()) return where + diff;
    // The link follows the first frame that both decoders accepted and that compared equal. Both
    // sides are linked at the same point, else one would go on reconstructing chroma while the
    // other stopped.
    if (alpha && !model->is_alpha) {
      qdx::vp6_link_alpha(colour.get(), inst.get());
      refdec::model_link_alpha(*model);
    }
  }
  return "";
}

// ---- Streams from the writer with seeded random syntax ----

struct StreamShape {
  // The defaults describe a small stream that every case can start from; a case then changes only
  // the fields it is about.
  int32_t version = 8;
  int32_t profile = 3;
  bool huffman = false;
  bool separated = true;
  // In macroblocks of 16 pixels: 4 by 3 is a 64x48 picture. A size change later moves to 3 by 4.
  int32_t mb_cols = 4, mb_rows = 3;
  // At least 2 when end_early picks a random frame, because the draw runs from 1 to frames - 1.
  // edge_vectors needs 13 to reach all of its positions.
  int32_t frames = 6;
  bool size_change = false;  // a key frame of another size halfway
  bool end_early = false;    // one inter frame with a vector that fails the bounds test
  int32_t early_frame = -1;  // that frame, or -1 for a random inter frame
  bool scan_edges = false;   // scans that put zigzag 3 before 2 and 10 before 5
  // When false, a drawn mode 7 is replaced by mode 2, so the macroblock carries one vector instead
  // of four.
  bool four_vectors = true;
  // Lets about a third of the vector attempts range over -120..120 instead of -7..7.
  bool long_vectors = true;
  bool dense = false;           // many coefficients and larger values
  bool truncate = false;        // inter packets cut short, so the readers run past the end
  bool edge_vectors = false;    // inter frame i: one vector at or just past a bounds limit
  bool alpha = false;           // decoded as an alpha plane, linked after the first frame
  // Takes effect from frame frames / 2 on. That frame is a key frame only when size_change is set
  // as well, so the two go together.
  bool switch_version = false;  // the second key frame brings another version and profile
};

// Names the stream as a whole: the size and version are those it starts with. writer_stream
// appends what holds for each single frame.
std::string describe(const StreamShape& s, uint32_t seed) {
  std::ostringstream os;
  os << "seed " << seed << " v" << s.version << " p" << s.profile
     << (s.huffman ? " huffman" : " bool") << (s.separated ? " separated" : " single") << " "
     << s.mb_cols * 16 << "x" << s.mb_rows * 16 << (s.size_change ? " size-change" : "")
     << (s.end_early ? " end-early" : "") << (s.dense ? " dense" : "");
  return os.str();
}

// Source of all choices in a stream. One generator serves them all, so adding, removing or moving
// a single draw changes everything after it for that seed. The standard leaves the algorithm of
// uniform_int_distribution open, so a seed repeats a stream only with the same standard library.
class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  int32_t in(int32_t lo, int32_t hi) {
    // Both ends can be drawn, and lo must not exceed hi.
    return std::uniform_int_distribution<int32_t>(lo, hi)(gen_);
  }
  // The draw is 0..99, so 0 percent never succeeds and 100 always does. It uses up one draw either
  // way.
  bool chance(int32_t percent) { return in(0, 99) < percent; }

 private:
  std::mt19937 gen_;
};

// Fills one block with a random DC and a few AC coefficients whose total size is limited by the
// quantizer. q indexes the table and must be 0..63, the range set_header draws. Indexes into
// coeffs are zigzag positions.
void random_block(Rng& rng, qdx::BlockDesc& b, int32_t q, bool luma, bool dense) {
  static const int32_t kAc[64] = {94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51,
                                  50, 49, 48, 47, 46, 45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33,
                                  32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                  16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
  // Falls as q rises: 4 * 94 = 376 at q 0, 4 * 1 = 4 at q 63. Coarse quantizers therefore get
  // smaller coefficients below.
  const int32_t factor = 4 * kAc[q];
  for (auto& c : b.coeffs) c = 0;
  // Of ten equally likely kinds, 0..2 leave the block empty, 3 and 4 set the DC alone, and 5..9
  // add AC coefficients.
  int32_t kind = rng.in(0, 9);
  int32_t dc_lim = luma ? 40 : 25;
  if (kind <= 2) return;  // all zero (DC after prediction 0)
  b.coeffs[0] = static_cast<int16_t>(rng.in(-dc_lim, dc_lim));
  if (kind <= 4) return;
  int32_t count = dense ? rng.in(1, 12) : rng.in(1, 4);
  // Upper limit for the sum of AC magnitude times factor. Without it a few large coefficients at a
  // coarse quantizer could overflow the transform, and run_stream would stop comparing. The DC is
  // not charged to it.
  int32_t budget = 12000;
  for (int32_t k = 0; k < count; ++k) {
    // Mostly low positions, with some draws over the full range. A position may come up twice; the
    // later value replaces the earlier one while both are charged, so the limit still holds.
    int32_t pos = rng.chance(70) ? rng.in(1, 14) : rng.in(1, 63);
    // What the remaining budget allows. At q 0 the first limit is 12000 / 376 = 31; if all 31 are
    // spent, 344 remain, less than one step, and the loop ends. At q 63 it is 3000, which the draw
    // below caps at 2114.
    int32_t lim = budget / factor;
    if (lim < 1) break;
    int32_t mag =
        rng.chance(80) ? rng.in(1, 4 < lim ? 4 : lim) : rng.in(1, lim < 2114 ? lim : 2114);
    budget -= mag * factor;
    b.coeffs[pos] = static_cast<int16_t>(rng.chance(50) ? mag : -mag);
  }
}

// Gives each table entry a new value 0..127 with a chance of density percent. Entries not drawn
// keep what the new FrameDesc holds.
void random_updates(Rng& rng, FrameDesc& f, bool key, int32_t density, bool scan_edges) {
  for (auto& plane : f.coeffs.dc)
    for (auto& v : plane)
      if (rng.chance(density)) v = static_cast<int16_t>(rng.in(0, 127));
  for (auto& ctx : f.coeffs.ac)
    for (auto& plane : ctx)
      for (auto& band : plane)
        for (auto& v : band)
          if (rng.chance(density)) v = static_cast<int16_t>(rng.in(0, 127));
  for (auto& g : f.coeffs.run)
    for (auto& v : g)
      if (rng.chance(density)) v = static_cast<int16_t>(rng.in(0, 127));
  if (key && scan_edges) {
    // Zigzag 3 joins group 0 and 10 group 1: the scan runs 0, 1, 3, 2, 4, 10, 5, ... so an
    // end of block right after 3 or 10 sees 2 or 5 next.
    f.coeffs.send_scan = true;
    // -1 leaves a position in the group it has, so the two assignments after the loop are the only
    // changes to the scan. Position 0 is not touched and stays first.
    for (int32_t i = 1; i < 64; ++i) f.coeffs.scan_groups[i] = -1;
    f.coeffs.scan_groups[3] = 0;
    f.coeffs.scan_groups[10] = 1;
  } else if (rng.chance(30)) {
    // Here about one position in seven gets a random group 0..15, and the others keep theirs.
    f.coeffs.send_scan = true;
    for (int32_t i = 1; i < 64; ++i)
      f.coeffs.scan_groups[i] = rng.chance(15) ? static_cast<int16_t>(rng.in(0, 15)) : -1;
  }
  // The mode and vector updates below belong to inter frames only; in the key frames made here
  // every macroblock has mode 1 and no vector.
  if (key) return;
  for (int32_t c = 0; c < 3; ++c) {
    if (rng.chance(30)) f.modes.preset[c] = rng.in(0, 15);
    if (rng.chance(25)) {
      // About 40 percent of the deltas come from the list, whose entries are all multiples of 4.
      // The rest are 0, so long runs of unchanged probabilities are covered too.
      f.modes.send_deltas[c] = true;
      static const int16_t kDeltas[] = {0, 4, -4, 8, -8, 12, -12, 16, -16, 20, 24, -24, 40, -60};
      for (auto& t : f.modes.delta[c])
        for (auto& v : t) v = rng.chance(40) ? kDeltas[rng.in(0, 13)] : 0;
    }
  }
  // One pass for each of the two vector components, which have separate probability tables.
  for (int32_t comp = 0; comp < 2; ++comp) {
    if (rng.chance(density)) f.vectors.long_form[comp] = static_cast<int16_t>(rng.in(0, 127));
    if (rng.chance(density)) f.vectors.sign[comp] = static_cast<int16_t>(rng.in(0, 127));
    for (auto& v : f.vectors.short_tree[comp])
      if (rng.chance(density)) v = static_cast<int16_t>(rng.in(0, 127));
    for (auto& v : f.vectors.long_bits[comp])
      if (rng.chance(density)) v = static_cast<int16_t>(rng.in(0, 127));
  }
}

// Draws until a vector passes the bounds test, at most 20 times, then settles for (0, 0). This
// keeps frames from ending early by chance, so that early ends come from the vectors planted in
// writer_stream. block is -1 for a vector of the whole macroblock, else the block 0..3 it belongs
// to.
qdx::MotionVector random_vector(Rng& rng, const StreamShape& s, int32_t rows, int32_t cols,
                                int32_t r, int32_t c, int32_t block) {
  for (int32_t tries = 0; tries < 20; ++tries) {
    int32_t lim = (s.long_vectors && rng.chance(30)) ? 120 : 7;
    qdx::MotionVector mv{static_cast<int16_t>(rng.in(-lim, lim)),
                         static_cast<int16_t>(rng.in(-lim, lim))};
    if (qdx::vp6enc_vector_in_bounds(rows, cols, r, c, block, mv)) return mv;
  }
  return qdx::MotionVector{0, 0};
}

// Draws the header fields of one frame. It has to run before the blocks are made, because
// random_block sizes its coefficients by the quantizer chosen here.
void set_header(Rng& rng, FrameDesc& f, const StreamShape& s, bool key, int32_t rows,
                int32_t cols) {
  qdx::WriteHeader& h = f.header;
  h.key = key;
  h.quantizer = rng.in(0, 63);
  h.separated = s.separated;
  h.version = s.version;
  h.profile = s.profile;
  h.mb_rows = rows;
  h.mb_cols = cols;
  h.ignored[0] = static_cast<uint8_t>(rng.in(0, 255));
  h.ignored[1] = static_cast<uint8_t>(rng.in(0, 255));
  h.ignored[2] = static_cast<uint8_t>(rng.in(0, 3));
  h.huffman = s.huffman;
  h.send_filter = rng.chance(60);
  h.filter_mode = rng.in(0, 2);
  // Scaled by 32 only in key frames before version 8; inter frames of those carry none.
  h.variance_threshold = (key && s.version <= 7) ? 32 * rng.in(0, 31) : rng.in(0, 31);
  // Zero is valid in both scales, so it can replace the value after scaling; it makes the
  // threshold 0 far more often than the draw alone would.
  if (rng.chance(30)) h.variance_threshold = 0;
  h.max_vector_code = rng.in(0, 7);
  h.filter_selection = rng.in(0, 15);
  // Key frames never ask for a golden refresh or a filtered reference; both are inter frame
  // choices here.
  h.golden_refresh = !key && rng.chance(25);
  static const int32_t kFiltered[3] = {0, 2, 3};
  // Profile 0 always gets 0. The other profiles draw from 0, 2 and 3, so the value 1 does not
  // occur.
  h.filtered_reference = (!key && s.profile != 0) ? kFiltered[rng.in(0, 2)] : 0;
}

// Builds a whole stream from one seed. The writer w carries state from frame to frame, so frames
// must be written in order and by the same object. When a frame cannot be written, *error is set
// and the frames made so far are returned, so callers check the error before using the stream.
std::vector<Packet> writer_stream(uint32_t seed, const StreamShape& s, std::string* error) {
  Rng rng(seed);
  qdx::Vp6Writer w;
  std::vector<Packet> out;
  int32_t rows = s.mb_rows, cols = s.mb_cols;
  // -1 matches no frame, which switches the planted vector off. The random choice starts at 1
  // because frame 0 is a key frame and has no vectors.
  const int32_t early_frame = !s.end_early         ? -1
                              : s.early_frame >= 0 ? s.early_frame
                                                   : rng.in(1, s.frames - 1);
  for (int32_t i = 0; i < s.frames; ++i) {
    // With size_change the second key frame falls on frames / 2: frame 3 of 6, frame 5 of 10.
    bool key = i == 0 || (s.size_change && i == s.frames / 2);
    if (key && i != 0) {
      // One row more and one column fewer, so both dimensions change and a decoder that kept an
      // old stride or row count would show it. A single column becomes 2, never 0.
      rows = s.mb_rows + 1;
      cols = s.mb_cols > 1 ? s.mb_cols - 1 : 2;
    }
    FrameDesc f;
    set_header(rng, f, s, key, rows, cols);
    // Runs after set_header, which used the shape's own version and profile, so the fields that
    // depend on those are put right here.
    if (s.switch_version && i >= s.frames / 2) {
      f.header.version = s.version == 8 ? 6 : 8;
      f.header.profile = (s.profile + 1) % 4;
      // Undo the old scale, then apply the new one. A nonzero scaled value is at least 32, so
      // anything above 31 was scaled. Going from version 8 to 6, a key frame's 9 becomes 288; from
      // 6 to 8, 288 becomes 9.
      const int32_t vt = f.header.variance_threshold;
      const int32_t code = vt > 31 ? vt / 32 : vt;
      f.header.variance_threshold = (key && f.header.version <= 7) ? 32 * code : code;
      if (!key && f.header.profile == 0) f.header.filtered_reference = 0;
    }
    // The first frame changes about 40 percent of the entries, to move well away from the
    // defaults. Later frames, the second key frame included, change about 8 percent.
    random_updates(rng, f, key, i == 0 ? 40 : 8, s.scan_edges);
    f.macroblocks.resize(size_t(rows) * size_t(cols));
    std::string modes;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        MacroblockDesc& mb = f.macroblocks[size_t(r * cols + c)];
        // Key frames use mode 1 throughout, while inter frames draw all ten modes evenly.
        mb.mode = key ? 1 : rng.in(0, 9);
        if (mb.mode == 7 && !s.four_vectors) mb.mode = 2;
        // Modes 2 and 6 take one vector for the macroblock, mode 7 one for each of its four luma
        // blocks. The other modes leave mv as it was.
        if (mb.mode == 2 || mb.mode == 6) mb.mv = random_vector(rng, s, rows, cols, r, c, -1);
        if (mb.mode == 7) {
          static const int32_t kBm[4] = {0, 2, 3, 4};
          for (int32_t b = 0; b < 4; ++b) {
            // Block mode 1 is never drawn. A vector is made for each of the four blocks whatever
            // its mode.
            mb.block_mode[b] = kBm[rng.in(0, 3)];
            mb.block_mv[b] = random_vector(rng, s, rows, cols, r, c, b);
          }
        }
        // Column 0 of the last row points 190 quarter samples left: X = 2, below 8. The
        // macroblock above is intra so that the vector is coded from (0, 0).
        if (i == early_frame && r == rows - 2 && c == 0) mb.mode = 1;
        if (s.edge_vectors && i >= 9) {
          // Frames 9..12: a four-vector macroblock whose block 1 (right edge) or block 2
          // (bottom edge) has the last passing vector, then the first failing one.
          const int32_t side = (i - 9) % 2, beyond = (i - 9) / 2;
          const int32_t er = side == 0 ? 0 : rows - 1, ec = side == 0 ? cols - 1 : 0;
          const int32_t blk = side == 0 ? 1 : 2;
          // Intra everywhere else leaves no neighbouring vector to predict from, so the vector
          // under test is coded in full.
          mb.mode = 1;
          if (r == er && c == ec) {
            mb.mode = 7;
            for (int32_t b = 0; b < 4; ++b) {
              mb.block_mode[b] = b == blk ? 2 : 0;
              mb.block_mv[b] = qdx::MotionVector{0, 0};
            }
            const auto lim = static_cast<int16_t>(183 + beyond);
            mb.block_mv[blk] = side == 0 ? qdx::MotionVector{lim, 1} : qdx::MotionVector{1, lim};
          }
        } else if (s.edge_vectors && !key) {
          // Frames 1..8: left, right, top, bottom edge, first the last vector that passes,
          // then the first that fails. All other macroblocks are intra, so the vector is
          // coded from (0, 0).
          const int32_t side = (i - 1) % 4, beyond = (i - 1) / 4;
          const int32_t er = side == 0 ? 1 : side == 3 ? rows - 1 : 0;
          const int32_t ec = side == 0 ? 0 : side == 1 ? cols - 1 : 1;
          // The limits are not symmetric: -184 still passes to the left and above, 183 to the
          // right and below. beyond adds one quarter sample outward, giving -185 or 184.
          const int32_t lim = side == 0 || side == 2 ? -184 - beyond : 183 + beyond;
          mb.mode = 1;
          if (r == er && c == ec) {
            // Only the component across the tested edge is extreme. The other is a small 3 or -3,
            // so it cannot be the cause of a failed test.
            mb.mode = 2;
            mb.mv = side < 2 ? qdx::MotionVector{static_cast<int16_t>(lim), 3}
                             : qdx::MotionVector{-3, static_cast<int16_t>(lim)};
          }
        }
        // Placed after all other mode choices so that none of them can replace the planted vector.
        // The last row also means that most of the frame has been decoded when the body stops.
        if (i == early_frame && r == rows - 1 && c == 0) {
          mb.mode = 2;
          mb.mv = qdx::MotionVector{-190, static_cast<int16_t>(rng.in(-4, 4))};
        }
        for (int32_t b = 0; b < 6; ++b) {
          random_block(rng, mb.blocks[b], f.header.quantizer, b < 4, s.dense);
          // Replaces the AC part of about half the blocks and keeps the DC that random_block
          // chose.
          if (s.scan_edges && rng.chance(50)) {
            // Highest coefficient at zigzag 3 or 10, where the version-6 transform class
            // (the largest position reached) picks a variant that does not read it.
            auto& k = mb.blocks[b].coeffs;
            for (int32_t j = 1; j < 64; ++j) k[j] = 0;
            k[rng.chance(50) ? 3 : 10] = static_cast<int16_t>(rng.chance(50) ? 2 : -3);
            if (rng.chance(50)) k[1] = 1;
          }
        }
        // One digit for each macroblock in raster order; modes run 0..9, so each fits in one
        // character.
        modes += static_cast<char>('0' + mb.mode);
      }
    Packet p;
    int32_t res = qdx::vp6enc_write_frame(w, f, p.data);
    if (res != qdx::kWriteOk) {
      // A vector difference or a DC the syntax cannot carry: fall back to small syntax.
      for (auto& mb : f.macroblocks) {
        // The planted and edge vectors go too if their frame has to be simplified, so such a frame
        // no longer ends early. Intra macroblocks, the header and the table updates stay as drawn.
        if (mb.mode == 2 || mb.mode == 6 || mb.mode == 7) mb.mode = 0;
        for (auto& b : mb.blocks)
          for (auto& c : b.coeffs) c = 0;
      }
      res = qdx::vp6enc_write_frame(w, f, p.data);
      if (res != qdx::kWriteOk) {
        *error = "writer refused frame " + std::to_string(i) + ": " + std::to_string(res);
        return out;
      }
      // The digits collected so far still show the modes first drawn; the note tells the reader
      // that modes 2, 6 and 7 were written as 0.
      modes += " (simplified)";
    }
    std::ostringstream os;
    // The version and profile in brackets are read from the writer after the write. In a stream
    // that switches version they differ from the starting ones that describe prints.
    os << describe(s, seed) << (key ? " key" : " inter") << " (v" << w.version << " p" << w.profile
       << ") q" << f.header.quantizer << " fm" << f.header.filter_mode << " fs"
       << f.header.filter_selection << " vt" << f.header.variance_threshold << " mvc"
       << f.header.max_vector_code << " fr" << f.header.filtered_reference
       << (f.header.golden_refresh ? " golden" : "") << (f.coeffs.send_scan ? " scan" : "")
       << " modes " << modes;
    // The cut comes after the write, so the writer goes on as if the frame were whole, and later
    // frames reach decoders whose state came from a damaged one. Key frames stay complete, and at
    // least one byte is kept.
    if (s.truncate && !key && p.data.size() > 2) {
      const size_t keep = static_cast<size_t>(rng.in(1, static_cast<int32_t>(p.data.size()) - 1));
      p.data.resize(keep);
      os << " cut to " << keep << " bytes";
    }
    p.recipe = os.str();
    out.push_back(std::move(p));
  }
  return out;
}

// name becomes the last part of the test's name, so it has to be unique in the table and use only
// letters, digits and underscores.
struct WriterCase {
  const char* name;
  StreamShape shape;
};

// Sets the four fields that select the syntax. The rest keep their defaults: 4 by 3 macroblocks, 6
// frames, no special features.
StreamShape shape(int32_t version, int32_t profile, bool huffman, bool separated) {
  StreamShape s;
  s.version = version;
  s.profile = profile;
  s.huffman = huffman;
  s.separated = separated;
  return s;
}

class WriterStreams : public ::testing::TestWithParam<WriterCase> {};

// Each seed makes one stream, and the first failure ends the test. The message holds the seed and
// the frame's recipe, enough to make the same stream again.
TEST_P(WriterStreams, DecoderMatchesModel) {
  const StreamShape& s = GetParam().shape;
  int32_t early = 0;
  // REFDEC_SEEDS runs more seeds for a deeper search; the early-end counts assume 12.
  const char* more = std::getenv("REFDEC_SEEDS");
  const uint32_t seeds = more != nullptr ? seed_count(more, 12u) : 12u;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::string error;
    std::vector<Packet> packets = writer_stream(seed, s, &error);
    ASSERT_TRUE(error.empty()) << describe(s, seed) << ": " << error;
    std::string diff = run_stream(packets, &early, s.alpha);
    ASSERT_TRUE(diff.empty()) << diff;
  }
  // The recipe must really reach the early end of the frame body.
  if (s.end_early) {
    // Only one early end over all seeds is asked for, since a simplified frame loses its vector
    // and an overflow stops a stream before it is reached.
    EXPECT_GT(early, 0);
  }
  // Vectors at a limit pass; one quarter sample further fails (six per stream).
  if (s.edge_vectors) {
    // Frames 5..8, 11 and 12 of each stream, so 12 seeds give 72. The last of them is the final
    // frame, so an exact count also shows that no stream was cut short by a transform overflow.
    EXPECT_EQ(early, 6 * static_cast<int32_t>(seeds));
  }
}

// Changes a copy of the shape, so table entries can be written as a base plus a small lambda. The
// lambdas must not capture anything, or they would not convert to a function pointer.
StreamShape with(StreamShape s, void (*f)(StreamShape&)) {
  f(s);
  return s;
}

// Huffman tokens without a separate partition appear here only with profile 0, because the writer
// refuses them for higher profiles; HuffmanWithoutPartition covers those.
const WriterCase kWriterCases[] = {
    {"v8_p3_bool_separated", shape(8, 3, false, true)},
    {"v8_p3_bool_single", shape(8, 3, false, false)},
    {"v8_p3_huffman_separated", shape(8, 3, true, true)},
    {"v8_p2_huffman_separated", shape(8, 2, true, true)},
    {"v8_p0_bool", shape(8, 0, false, false)},
    {"v8_p0_huffman", shape(8, 0, true, false)},
    {"v7_p1_bool_single", shape(7, 1, false, false)},
    {"v7_p3_huffman_separated", shape(7, 3, true, true)},
    {"v6_p3_bool_separated", shape(6, 3, false, true)},
    {"v6_p2_bool_single", shape(6, 2, false, false)},
    {"v6_p1_huffman_separated", shape(6, 1, true, true)},
    {"v6_p0_bool", shape(6, 0, false, true)},
    {"dense_v8", with(shape(8, 3, false, true), [](StreamShape& s) { s.dense = true; })},
    {"dense_huffman_v7", with(shape(7, 2, true, true), [](StreamShape& s) { s.dense = true; })},
    {"size_change", with(shape(8, 3, false, true), [](StreamShape& s) { s.size_change = true; })},
    {"size_change_huffman",
     with(shape(6, 1, true, true), [](StreamShape& s) { s.size_change = true; })},
    {"end_early", with(shape(8, 3, false, true), [](StreamShape& s) { s.end_early = true; })},
    {"end_early_after_key", with(shape(7, 3, false, false),
                                 [](StreamShape& s) {
                                   s.end_early = true;
                                   // The first inter frame, so the early end happens while the key
                                   // frame is the only reference.
                                   s.early_frame = 1;
                                 })},
    {"end_early_after_size_change", with(shape(8, 1, false, true),
                                         [](StreamShape& s) {
                                           s.end_early = true;
                                           s.size_change = true;
                                           // With 6 frames the size changes at frame 3, so this is
                                           // the first inter frame at the new size.
                                           s.early_frame = 4;
                                         })},
    {"v6_scan_edges", with(shape(6, 3, false, true), [](StreamShape& s) { s.scan_edges = true; })},
    {"v6_scan_edges_huffman",
     with(shape(6, 2, true, true), [](StreamShape& s) { s.scan_edges = true; })},
    {"truncated_bool", with(shape(8, 3, false, true), [](StreamShape& s) { s.truncate = true; })},
    {"truncated_bool_single",
     with(shape(7, 2, false, false), [](StreamShape& s) { s.truncate = true; })},
    {"truncated_huffman", with(shape(8, 3, true, true), [](StreamShape& s) { s.truncate = true; })},
    {"truncated_huffman_p0",
     with(shape(6, 0, true, true), [](StreamShape& s) { s.truncate = true; })},
    {"vectors_at_bounds", with(shape(8, 3, false, true),
                               [](StreamShape& s) {
                                 s.edge_vectors = true;
                                 // One key frame, eight frames for the whole-macroblock limits and
                                 // four for the block limits.
                                 s.frames = 13;
                               })},
    {"vectors_at_bounds_filtered_v6", with(shape(6, 1, false, false),
                                           [](StreamShape& s) {
                                             s.edge_vectors = true;
                                             s.frames = 13;
                                           })},
    {"alpha_size_change", with(shape(8, 3, false, true),
                               [](StreamShape& s) {
                                 s.alpha = true;
                                 s.size_change = true;
                                 // The second key frame is then frame 4, well after the link, so
                                 // the new size arrives while only luma is reconstructed.
                                 s.frames = 8;
                               })},
    {"alpha_huffman_end_early", with(shape(7, 2, true, true),
                                     [](StreamShape& s) {
                                       s.alpha = true;
                                       s.end_early = true;
                                     })},
    {"version_switch", with(shape(8, 3, false, true),
                            [](StreamShape& s) {
                              // Needed by switch_version: it makes frame 5 a key frame, and the
                              // new version must start on one. Here version 8 profile 3 becomes
                              // version 6 profile 0.
                              s.size_change = true;
                              s.switch_version = true;
                              s.frames = 10;
                            })},
    {"version_switch_huffman", with(shape(6, 0, true, true),
                                    [](StreamShape& s) {
                                      // The switch goes the other way here: version 6 profile 0
                                      // becomes version 8 profile 1 at frame 5.
                                      s.size_change = true;
                                      s.switch_version = true;
                                      s.frames = 10;
                                    })},
    {"long_stream", with(shape(8, 3, false, true),
                         [](StreamShape& s) {
                           s.mb_cols = 6;
                           s.mb_rows = 5;
                           // Many frames in a row, so that small errors in adapted probabilities
                           // or references have time to build up into a visible difference.
                           s.frames = 30;
                         })},
    {"long_stream_huffman_v7", with(shape(7, 1, true, true),
                                    [](StreamShape& s) {
                                      s.mb_cols = 5;
                                      s.mb_rows = 6;
                                      s.frames = 30;
                                    })},
    {"end_early_v6_huffman",
     with(shape(6, 2, true, true), [](StreamShape& s) { s.end_early = true; })},
    {"wide_v8", with(shape(8, 3, false, false),
                     [](StreamShape& s) {
                       s.mb_cols = 9;
                       s.mb_rows = 2;
                       s.frames = 8;
                     })},
};

// The generator returns the bare case name, so a failure shows the syntax by name instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Syntax, WriterStreams, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& pi) {
                           return std::string(pi.param.name);
                         });

// Damaged packets: bit flips and cuts of valid streams. Both decoders must refuse the same
// frames and agree on every picture they accept.
TEST(DamagedStreams, DecoderMatchesModel) {
  const StreamShape shapes[] = {shape(8, 3, false, true), shape(8, 3, true, true),
                                shape(6, 0, false, false), shape(7, 1, false, false)};
  for (const StreamShape& s : shapes) {
    const char* more = std::getenv("REFDEC_SEEDS");
    const uint32_t seeds = more != nullptr ? seed_count(more, 6u) : 6u;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
      std::string error;
      const std::vector<Packet> clean = writer_stream(seed, s, &error);
      ASSERT_TRUE(error.empty()) << error;
      // A second generator for the damage alone: the stream stays the one that writer_stream makes
      // for this seed, however many flips are drawn.
      Rng rng(seed * 977u);
      for (int32_t variant = 0; variant < 25; ++variant) {
        // Each variant starts from the undamaged stream, so flips do not add up from one variant
        // to the next.
        std::vector<Packet> packets = clean;
        Packet& p =
            packets[static_cast<size_t>(rng.in(0, static_cast<int32_t>(packets.size()) - 1))];
        std::ostringstream os;
        const int32_t flips = rng.in(1, 3);
        for (int32_t k = 0; k < flips; ++k) {
          // Mostly the leading bytes: header fields and probability updates.
          const int32_t limit = rng.chance(60) ? 8 : static_cast<int32_t>(p.data.size()) * 8;
          const int32_t bit =
              rng.in(0, std::min(limit, static_cast<int32_t>(p.data.size()) * 8) - 1);
          // Bits are counted from the top of each byte, in the order they are read: bit 10 is byte
          // 1, mask 0x80 >> 2 = 0x20. Drawing the same bit twice restores it.
          p.data[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
          os << " flip bit " << bit;
        }
        // Only the damaged packet's recipe lists the flips. The difference may be reported for a
        // later frame, whose recipe then looks ordinary.
        p.recipe += os.str();
        std::string diff = run_stream(packets);
        ASSERT_TRUE(diff.empty()) << "variant " << variant << ": " << diff;
      }
    }
  }
}

// Huffman tokens without a separate partition (profile above 0): the Huffman reader starts
// at the first byte of the frame, so the header and mode bytes are read again as tokens. The
// writer refuses such frames; they are built here bit by bit, with every update flag 0 and
// every inter macroblock coded as mode 0.
void encode_no_coeff_updates(qdx::BoolEncoder& e) {
  // The flags go out in the order they are read: DC, scan, runs, AC. Each must be coded with the
  // very probability the decoder uses for it; one wrong value would shift the meaning of every bit
  // after it.
  for (const auto& plane : refdec::kDcUpdateProbs)
    for (uint8_t p : plane) qdx::bool_encode(e, 0, p);
  qdx::bool_encode(e, 0, 128);  // scan unchanged
  for (const auto& g : refdec::kRunUpdateProbs)
    for (uint8_t p : g) qdx::bool_encode(e, 0, p);
  for (const auto& ctx : refdec::kAcUpdateProbs)
    for (const auto& plane : ctx)
      for (const auto& band : plane)
        for (uint8_t p : band) qdx::bool_encode(e, 0, p);
}

std::vector<uint8_t> huffman_single_key(int32_t q, int32_t rows, int32_t cols) {
  // Plain bits: key, quantiser, not separated, version 8, profile 3, reserved 0.
  const uint32_t bits = (uint32_t(q) << 9) | (8u << 3) | (3u << 1);
  // High byte first. For q 63 the bits are 0x7E00 + 0x40 + 0x06 = 0x7E46, giving the bytes 7E and
  // 46. The clear top bit marks a key frame.
  std::vector<uint8_t> out = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  qdx::BoolEncoder e;
  qdx::bool_encoder_init(e);
  qdx::bool_encode_literal(e, uint32_t(rows), 8);
  qdx::bool_encode_literal(e, uint32_t(cols), 8);
  qdx::bool_encode_literal(e, 0x5A, 8);
  qdx::bool_encode_literal(e, 0xC3, 8);
  qdx::bool_encode_literal(e, 2, 2);
  qdx::bool_encode(e, 0, 128);        // no variance filter fields
  qdx::bool_encode(e, 1, 128);        // filter mode 1
  qdx::bool_encode_literal(e, 9, 4);  // bank 9
  qdx::bool_encode(e, 1, 128);        // huffman
  encode_no_coeff_updates(e);
  // The bool-coded part follows the two plain bytes directly. The Huffman reader will go over
  // these same bytes again, so each value coded above also decides which tokens appear.
  std::vector<uint8_t> part = qdx::bool_encoder_finish(e);
  out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> huffman_single_inter(int32_t q, int32_t macroblocks, uint8_t same_mode_prob) {
  // The set top bit marks an inter frame, the quantizer follows, and the low bit 0 means not
  // separated: q 63 gives 0xFE. Version, profile and size are not sent and carry over from the key
  // frame.
  std::vector<uint8_t> out = {static_cast<uint8_t>(0x80u | (uint32_t(q) << 1))};
  qdx::BoolEncoder e;
  qdx::bool_encoder_init(e);
  qdx::bool_encode(e, 0, 128);  // no golden refresh
  qdx::bool_encode(e, 0, 128);  // no filtered reference
  qdx::bool_encode(e, 0, 128);  // filter fields kept
  qdx::bool_encode(e, 1, 128);  // huffman
  // Two zero flags for each of the three mode contexts: neither a preset nor deltas are sent, so
  // the mode probabilities stay at their key frame values.
  for (int32_t c = 0; c < 3; ++c) {
    qdx::bool_encode(e, 0, 174);
    qdx::bool_encode(e, 0, 254);
  }
  for (const auto& comp : refdec::kMvUpdateProbs) {
    qdx::bool_encode(e, 0, comp[0]);
    qdx::bool_encode(e, 0, comp[1]);
  }
  // Vector updates are grouped by kind, not by component: entries 0 and 1 of both components
  // first, then 2..8 of both, then 9..16 of both.
  for (int32_t first : {2, 9}) {
    const int32_t n = first == 2 ? 7 : 8;
    for (const auto& comp : refdec::kMvUpdateProbs)
      for (int32_t i = 0; i < n; ++i) qdx::bool_encode(e, 0, comp[first + i]);
  }
  // These flags must come before the mode bits, which close the bool-coded data.
  encode_no_coeff_updates(e);
  // Mode 0 after mode 0 everywhere: no candidate is ever found (vector context 1).
  for (int32_t i = 0; i < macroblocks; ++i) qdx::bool_encode(e, 1, same_mode_prob);
  std::vector<uint8_t> part = qdx::bool_encoder_finish(e);
  out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(HuffmanWithoutPartition, DecoderMatchesModel) {
  const int32_t rows = 3, cols = 4;
  // Tokens read from header bytes can hold any values. These indexes have small factors in
  // random_block's table (1, 4 and 14), which leaves more room before an overflow ends the
  // comparison.
  for (int32_t q : {63, 60, 50}) {
    std::vector<Packet> packets;
    packets.push_back({huffman_single_key(q, rows, cols), "key q" + std::to_string(q)});
    // The same-mode probability of mode 0 in vector context 1 after the key-frame defaults.
    auto probe = std::make_unique<refdec::Model>();
    // The probe decodes the key frame only to reach its state. run_stream later decodes the same
    // packet again with a model of its own.
    ASSERT_EQ(refdec::model_decode(*probe, packets[0].data.data(),
                                   static_cast<uint32_t>(packets[0].data.size())),
              0);
    // Confirms that the hand-built header bits landed in the right fields; otherwise the test
    // could pass while checking some other syntax.
    ASSERT_TRUE(probe->huffman == 1 && probe->separated == 0 && probe->profile == 3);
    // Must follow the decode, since it works from the probabilities the key frame set. Without the
    // exact value the mode bits of the inter frames would be read as other modes.
    refdec::model_derive_mode_probs(*probe);
    // The inter frames change no probabilities, so one value fits all four, and the four packets
    // are identical. Their pictures can still differ, as each builds on the one before.
    for (int32_t i = 0; i < 4; ++i)
      packets.push_back({huffman_single_inter(q, rows * cols, probe->same_mode_probs[1][0]),
                         "inter q" + std::to_string(q)});
    std::string diff = run_stream(packets);
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

// ---- The encoder's clips ----

struct ClipCase {
  const char* name;
  int32_t version, profile;
  bool huffman, filtered;
  qdx::SynthScene scene;
  int32_t quantizer;
  // Used by the cases that give no size; only the last one in the table sets its own.
  int32_t width = 96, height = 64;
};

class EncoderClips : public ::testing::TestWithParam<ClipCase> {};

TEST_P(EncoderClips, DecoderMatchesModel) {
  const ClipCase& k = GetParam();
  qdx::EncoderSettings st;
  st.width = k.width;
  st.height = k.height;
  st.quantizer = k.quantizer;
  // The clip has 16 frames, more than either interval, so it runs past both settings.
  st.keyint = 12;
  st.golden_interval = 5;
  st.huffman = k.huffman;
  st.profile = k.profile;
  st.version = k.version;
  st.filtered_reference = k.filtered;
  qdx::Vp6Encoder enc;
  ASSERT_EQ(enc.init(st), qdx::kEncOk);
  std::vector<Packet> packets;
  qdx::SynthPicture pic;
  for (int32_t i = 0; i < 16; ++i) {
    qdx::synth_picture(k.scene, st.width, st.height, i, pic);
    // Only points into pic, which the next round overwrites, so it is made anew for each frame and
    // used at once. Chroma rows are half as long as luma rows.
    qdx::EncPicture in{pic.y.data(), pic.u.data(), pic.v.data(), st.width, st.width / 2};
    Packet p;
    ASSERT_EQ(enc.encode(in, p.data), qdx::kEncOk);
    p.recipe = std::string(k.name) + " frame " + std::to_string(i);
    packets.push_back(std::move(p));
  }
  // Decoding starts only after the whole clip has been encoded, so the encoder gets no feedback
  // from either decoder.
  std::string diff = run_stream(packets);
  EXPECT_TRUE(diff.empty()) << diff;
}

const ClipCase kClipCases[] = {
    {"v8_p3_bool_filtered", 8, 3, false, true, qdx::SynthScene::kShapes, 40},
    {"v8_p3_huffman", 8, 3, true, false, qdx::SynthScene::kScroll, 50},
    {"v7_p2_filtered", 7, 2, false, true, qdx::SynthScene::kScroll, 30},
    {"v6_p1_huffman_filtered", 6, 1, true, true, qdx::SynthScene::kShapes, 45},
    {"v6_p0_bool", 6, 0, false, false, qdx::SynthScene::kGradient, 20},
    {"v8_p0_fine", 8, 0, false, false, qdx::SynthScene::kShapes, 60},
    {"qcif_v8_p3", 8, 3, false, true, qdx::SynthScene::kScroll, 35, 176, 144},
};

INSTANTIATE_TEST_SUITE_P(Clips, EncoderClips, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& pi) {
                           return std::string(pi.param.name);
                         });

// A clip with alpha: the alpha decoder is linked after its first frame and from then on
// reconstructs luma only; its luma plane is compared for every frame.
TEST(AlphaClip, BothStreamsMatchModel) {
  qdx::EncoderSettings st;
  st.width = 80;
  st.height = 48;
  st.quantizer = 45;
  st.keyint = 10;
  // Copied after the common settings are made, so both streams share size, quantizer and key frame
  // interval and differ only in luma_only.
  qdx::EncoderSettings sa = st;
  sa.luma_only = true;
  qdx::Vp6Encoder colour_enc, alpha_enc;
  ASSERT_EQ(colour_enc.init(st), qdx::kEncOk);
  ASSERT_EQ(alpha_enc.init(sa), qdx::kEncOk);
  Instance colour = make_instance(), alpha = make_instance();
  ASSERT_TRUE(colour && alpha);
  auto mc = std::make_unique<refdec::Model>();
  auto ma = std::make_unique<refdec::Model>();
  qdx::SynthPicture pic;
  for (int32_t i = 0; i < 14; ++i) {
    qdx::synth_picture(qdx::SynthScene::kShapes, st.width, st.height, i, pic);
    qdx::EncPicture in{pic.y.data(), pic.u.data(), pic.v.data(), st.width, st.width / 2};
    // The alpha values are passed as the luma plane. Null chroma goes with luma_only, set for this
    // encoder above.
    qdx::EncPicture ain{pic.alpha.data(), nullptr, nullptr, st.width, 0};
    std::vector<uint8_t> cp, ap;
    ASSERT_EQ(colour_enc.encode(in, cp), qdx::kEncOk);
    ASSERT_EQ(alpha_enc.encode(ain, ap), qdx::kEncOk);
    const uint32_t alen = static_cast<uint32_t>(ap.size());
    ASSERT_EQ(qdx::vp6_decode(alpha.get(), ap.data(), alen), 0);
    ASSERT_EQ(refdec::model_decode(*ma, ap.data(), alen), 0);
    // Frame 0 is compared before the link, with chroma; later frames in luma alone. Unlike
    // run_stream, this test does not stop at a transform overflow, so every frame must agree.
    std::string diff = compare_frame(alpha.get(), *ma, i > 0);
    ASSERT_TRUE(diff.empty()) << "alpha frame " << i << ": " << diff;
    if (i == 0) {
      // Done after the first alpha frame and before the colour decoder has seen any packet. The
      // model side needs only the alpha model.
      qdx::vp6_link_alpha(colour.get(), alpha.get());
      refdec::model_link_alpha(*ma);
    }
    const uint32_t clen = static_cast<uint32_t>(cp.size());
    ASSERT_EQ(qdx::vp6_decode(colour.get(), cp.data(), clen), 0);
    ASSERT_EQ(refdec::model_decode(*mc, cp.data(), clen), 0);
    // The colour stream is compared in all planes throughout, so an effect of the linked alpha
    // decoder on colour output would show here.
    diff = compare_frame(colour.get(), *mc, false);
    ASSERT_TRUE(diff.empty()) << "colour frame " << i << ": " << diff;
  }
}

}  // namespace
