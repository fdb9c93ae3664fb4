// Test-only writers: a boolean encoder that inverts the decoder, plain header bits, and a small
// frame builder (no probability updates, DC-only tokens, whole-macroblock modes).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "vp6/prob_model.h"
#include "vp6/prob_tables.h"
#include "vp6/records.h"

namespace qdx::test {

// Builds complete VP6 frames in memory. build_frame reads a FrameSpec, asks its callbacks for
// modes and DC values, codes them through one or two BoolWriters and puts the raw bits of a
// BitWriter in front. BoolWriter keeps the low end of the coding interval in low_ and its size in
// range_; shift moves settled bits towards out_. Each bit must be coded with the probability the
// decoder will use, so writer_probs rebuilds the decoder's tables. finish changes the state and
// belongs at the end.
class BoolWriter {
 public:
  void put(uint32_t bit, uint32_t p) {
    // The split lies between 1 and range_ - 1, so neither bit value ends up with an empty
    // interval. With range_ 255 and p 128 it is 1 + (254 * 128 >> 8) = 128; a zero keeps the lower
    // 128, a one the upper 127.
    const uint32_t split = 1 + (((range_ - 1) * p) >> 8);
    if (bit) {
      low_ += split;
      range_ -= split;
    } else {
      range_ = split;
    }
    while (range_ < 128) {
      range_ <<= 1;
      shift();
    }
  }
  // Mirrors decode_half: one shift whatever the new range (which may reach 256).
  void put_half(uint32_t bit) {
    const uint32_t split = (range_ + 1) >> 1;
    if (bit) {
      low_ += split;
      range_ = (range_ - split) << 1;
    } else {
      range_ = split << 1;
    }
    shift();
  }
  void literal(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) put_half((v >> i) & 1);
  }
  std::vector<uint8_t> finish() {
    // Zeros leave the low end where it is, and 32 shifts are enough to push every pending bit of
    // low_ into out_.
    for (int i = 0; i < 32; ++i) put_half(0);
    return out_;
  }

 private:
  void shift() {
    // A carry out of the bits already stored sits at bit 24 right after a byte is emitted and
    // reaches bit 31 seven shifts later. It has to be added to out_ here, before the next shift
    // drops it.
    if (low_ & 0x80000000u) carry();
    low_ <<= 1;
    if (--count_ == 0) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ &= 0xFFFFFFu;
      count_ = 8;
    }
  }
  void carry() {
    // An 0xFF byte wraps to 0 and passes the carry on: 12 FF FF becomes 13 00 00.
    for (size_t i = out_.size(); i-- > 0;) {
      if (++out_[i] != 0) return;
    }
  }
  uint32_t low_ = 0, range_ = 255;
  // The first byte needs 24 shifts to climb from the low eight bits to the top of low_; later
  // bytes need 8 each.
  int count_ = 24;
  std::vector<uint8_t> out_;
};

class BitWriter {
 public:
  // Most significant bit first: put(5, 3) on an empty writer gives the byte 0xA0.
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  std::vector<uint8_t> out;

 private:
  size_t bits_ = 0;
};

struct MbChoice {
  int32_t mode = kModeIntra;              // 0, 1, 2, 5 or 7 (the modes the writer can code)
  MotionVector delta{0, 0};               // coded vector difference for mode 2
  // Not computed by build_frame; it selects the mode probabilities, so a wrong value puts writer
  // and decoder out of step.
  int32_t context = 1;                    // vector context the decoder will see
  int32_t block_modes[4] = {0, 0, 0, 0};  // mode 7: 0, 2, 3 or 4 per luma block
  MotionVector block_deltas[4] = {};      // mode 7: coded differences of the mode-2 blocks
};

struct FrameSpec {
  bool key = true;
  int32_t quantizer = 20;
  // An inter frame does not carry its version, but the probabilities still depend on it, so it
  // must equal that of the key frame before it.
  int32_t version = 8;
  int32_t profile = 0;
  bool separated = true;
  int32_t rows = 2, cols = 2;              // key frame size in macroblocks
  // Inter frames do not send their size, so these must match the preceding key frame.
  int32_t frame_rows = 2, frame_cols = 2;  // inter frame: the current size
  int32_t filter_mode = 0;         // key frames with a profile above 0: 0, 1 or 2 (threshold 0)
  int32_t filtered_reference = 0;  // inter frames with a profile above 0: 0, 2 or 3
  bool golden_refresh = false;     // inter frames
  // DC token of block k (0..5) of macroblock (r, c), visible coordinates; |value| <= 2114.
  std::function<int32_t(int32_t r, int32_t c, int32_t k)> dc = [](int32_t, int32_t, int32_t) {
    return 0;
  };
  std::function<MbChoice(int32_t r, int32_t c)> mb = [](int32_t, int32_t) { return MbChoice{}; };
};

// Probabilities the decoder holds after a key frame without updates.
inline ProbTables writer_probs(int32_t version) {
  ProbTables pt{};
  prob_load_key(pt, version);
  prob_derive_mode_probs(pt);
  std::memset(pt.dc_probs, 128, sizeof pt.dc_probs);
  std::memset(pt.ac_probs, 128, sizeof pt.ac_probs);
  std::memcpy(pt.run_probs, kRunDefaultProbs, sizeof pt.run_probs);
  // Has to follow the fill of dc_probs above, as the context table is derived from it.
  prob_derive_dc_context(pt);
  return pt;
}

// One zero flag per table entry, in the decoder's reading order: 22 for DC, 1 for the scan, 28 for
// runs and 396 for AC.
inline void write_no_coeff_updates(BoolWriter& w) {
  for (int p = 0; p < 2; ++p)
    for (int n = 0; n < 11; ++n) w.put(0, kDcUpdateProbs[p][n]);
  w.put(0, 128);  // no scan update
  for (int g = 0; g < 2; ++g)
    for (int n = 0; n < 14; ++n) w.put(0, kRunUpdateProbs[g][n]);
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 6; ++b)
        for (int n = 0; n < 11; ++n) w.put(0, kAcUpdateProbs[c][p][b][n]);
}

inline void write_component(BoolWriter& w, const ProbTables& pt, int comp, int32_t v) {
  const int32_t mag = v < 0 ? -v : v;
  if (mag < 8) {
    w.put(0, pt.mv_long_probs[comp]);
    const uint8_t* s = pt.mv_short_probs[comp];
    // Three decisions narrow the magnitude down. For 5: a one with s[0] (4 to 7), a zero with s[4]
    // (4 or 5), a one with s[5] (odd).
    if (mag < 4) {
      w.put(0, s[0]);
      w.put(mag >= 2, s[1]);
      w.put(mag & 1, mag >= 2 ? s[3] : s[2]);
    } else {
      w.put(1, s[0]);
      w.put(mag >= 6, s[4]);
      w.put(mag & 1, mag >= 6 ? s[6] : s[5]);
    }
  } else {
    w.put(1, pt.mv_long_probs[comp]);
    // Eight bits hold the magnitude, so |v| may not exceed 255. Bit 3 comes last because it may be
    // implied: a long magnitude is at least 8, so with bits 4 to 7 all zero bit 3 must be one. For
    // 12 it is left out; for 20 it is sent as zero.
    for (int bit : {0, 1, 2, 7, 6, 5, 4}) w.put((mag >> bit) & 1, pt.mv_long_bit_probs[comp][bit]);
    if (mag & 0xF0) w.put((mag >> 3) & 1, pt.mv_long_bit_probs[comp][3]);
  }
  if (mag != 0) w.put(v < 0, pt.mv_sign_probs[comp]);
}

// DC token of value v (|v| <= 2114) and an end of block right after it.
inline void write_dc_token(BoolWriter& w, const ProbTables& pt, int plane, int ctx, int32_t v) {
  static constexpr int32_t kBase[6] = {5, 7, 11, 19, 35, 67};
  static constexpr int kBits[6] = {1, 2, 3, 4, 5, 11};
  static constexpr uint8_t kExtra[6][11] = {
      {159},
      {165, 145},
      {173, 148, 140},
      {176, 155, 140, 135},
      {180, 157, 141, 134, 130},
      {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}};
  // The neighbour context affects the first decisions only, through q; the later ones use the
  // plane's plain vp entries.
  const uint8_t* q = pt.dc_context_probs[plane][ctx];
  const uint8_t* vp = pt.dc_probs[plane];
  const int32_t mag = v < 0 ? -v : v;
  w.put(mag != 0, q[0]);
  int t = 0;
  if (mag != 0) {
    w.put(mag > 1, q[2]);
    if (mag > 1 && mag < 5) {
      w.put(0, q[3]);
      w.put(mag > 2, q[4]);
      if (mag > 2) w.put(mag == 4, vp[5]);
    } else if (mag >= 5) {
      w.put(1, q[3]);
      // Categories start at kBase and add extra bits. For 25: category 3 (19 to 34), extra 25 - 19
      // = 6, sent as 0110. Category 5 reaches 67 + 2047 = 2114, the limit of v.
      int cat = 0;
      while (cat < 5 && mag >= kBase[cat + 1]) ++cat;
      w.put(cat >= 2, vp[6]);
      if (cat < 2) {
        w.put(cat == 1, vp[7]);
      } else if (cat < 4) {
        w.put(0, vp[8]);
        w.put(cat == 3, vp[9]);
      } else {
        w.put(1, vp[8]);
        w.put(cat == 5, vp[10]);
      }
      const int32_t extra = mag - kBase[cat];
      for (int b = 0; b < kBits[cat]; ++b)
        w.put((static_cast<uint32_t>(extra) >> (kBits[cat] - 1 - b)) & 1, kExtra[cat][b]);
    }
    w.put_half(v < 0);
    // The AC probabilities depend on the size of the DC value: 0 for zero, 1 for a magnitude of
    // one, 2 for more.
    t = mag == 1 ? 1 : 2;
  }
  const uint8_t* a = pt.ac_probs[plane][t][0];
  w.put(0, a[0]);  // end of block at index 1
  w.put(0, a[1]);
}

// Builds one frame of FrameSpec; the token contexts are mirrored here.
inline std::vector<uint8_t> build_frame(const FrameSpec& s) {
  const ProbTables pt = writer_probs(s.version);
  // With an offset in the header, tokens get a partition of their own. Otherwise tok refers to
  // first, and each macroblock's tokens directly follow its modes and vectors.
  const bool has_offset = s.separated || s.profile == 0;
  BoolWriter first, coeff;
  BoolWriter& tok = has_offset ? coeff : first;
  const int32_t rows = s.key ? s.rows : s.frame_rows, cols = s.key ? s.cols : s.frame_cols;
  if (s.key) {
    first.literal(static_cast<uint32_t>(rows), 8);
    first.literal(static_cast<uint32_t>(cols), 8);
    first.literal(static_cast<uint32_t>(rows), 8);
    first.literal(static_cast<uint32_t>(cols), 8);
    first.literal(0, 2);
    if (s.profile != 0) {
      // Mode 2 is a one followed by its two zero parameters; modes 0 and 1 are a zero followed by
      // the mode itself.
      first.put(s.filter_mode == 2, 128);
      if (s.filter_mode == 2) {
        first.literal(0, 5);  // variance threshold
        first.literal(0, 3);  // max vector code
      } else {
        first.put(static_cast<uint32_t>(s.filter_mode), 128);
      }
      if (s.version > 7) first.literal(0, 4);
    }
    first.put(0, 128);  // boolean tokens
  } else {
    first.put(s.golden_refresh ? 1 : 0, 128);
    if (s.profile != 0) {
      first.put(s.filtered_reference != 0, 128);
      if (s.filtered_reference != 0) first.put(s.filtered_reference == 3, 128);
      if (s.version > 7) first.put(0, 128);  // filter fields unchanged
    }
    first.put(0, 128);  // boolean tokens
    // Zero flags throughout: mode and vector probabilities stay as writer_probs built them, which
    // later inter frames also rely on.
    for (int c = 0; c < 3; ++c) {
      first.put(0, 174);
      first.put(0, 254);
    }
    for (int c = 0; c < 2; ++c) {
      first.put(0, kMvUpdateLongProbs[c]);
      first.put(0, kMvUpdateSignProbs[c]);
    }
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 7; ++i) first.put(0, kMvUpdateShortProbs[c][i]);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 8; ++i) first.put(0, kMvUpdateLongBitProbs[c][i]);
  }
  write_no_coeff_updates(first);

  // One flag per block column telling whether the block above had a nonzero DC. Luma has two
  // columns per macroblock. These persist from row to row, while left restarts at each row.
  std::vector<uint8_t> above[3] = {std::vector<uint8_t>(static_cast<size_t>(2 * cols)),
                                   std::vector<uint8_t>(static_cast<size_t>(cols)),
                                   std::vector<uint8_t>(static_cast<size_t>(cols))};
  // Carries over from the end of one row to the start of the next.
  int32_t prev_mode = 0;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t left[4] = {0, 0, 0, 0};
    for (int32_t c = 0; c < cols; ++c) {
      if (!s.key) {
        const MbChoice m = s.mb(r, c);
        const int32_t v = m.context;
        if (m.mode == prev_mode) {
          first.put(1, pt.same_mode_probs[v][prev_mode]);
        } else {
          first.put(0, pt.same_mode_probs[v][prev_mode]);
          // The new mode is a path through the tree: 5 is 1, 1, 0, 0; 7 is 1, 0, 1; 2 is 0, 0, 1;
          // 0 is 0, 0, 0.
          const uint8_t* p = pt.mode_tree_probs[v][prev_mode];
          if (m.mode == 5) {
            first.put(1, p[0]);
            first.put(1, p[2]);
            first.put(0, p[6]);
            first.put(0, p[7]);
          } else if (m.mode == 1 || m.mode == 7) {
            first.put(1, p[0]);
            first.put(0, p[2]);
            first.put(m.mode == 7, p[5]);
          } else {
            first.put(0, p[0]);
            first.put(0, p[1]);
            first.put(m.mode == 2, p[3]);
          }
        }
        prev_mode = m.mode;
        if (m.mode == 2) {
          write_component(first, pt, 0, m.delta.x);
          write_component(first, pt, 1, m.delta.y);
        }
        if (m.mode == 7) {
          // All four block modes come before any vector. Modes 0, 2, 3 and 4 map to the two-bit
          // codes 0, 1, 2 and 3.
          for (int32_t bm : m.block_modes)
            first.literal(bm == 0 ? 0u : static_cast<uint32_t>(bm - 1), 2);
          for (int k = 0; k < 4; ++k) {
            if (m.block_modes[k] != 2) continue;
            write_component(first, pt, 0, m.block_deltas[k].x);
            write_component(first, pt, 1, m.block_deltas[k].y);
          }
        }
      }
      for (int k = 0; k < 6; ++k) {
        const int plane = k < 4 ? 0 : k - 3;
        uint8_t& a = k < 4 ? above[0][static_cast<size_t>(2 * c + (k & 1))]
                           : above[plane][static_cast<size_t>(c)];
        // Luma uses left[0] and left[1], chroma left[2] and left[3]. Block 3, for example, pairs
        // above[0][2c + 1] with left[1].
        uint8_t& l = left[k < 4 ? k >> 1 : k - 2];
        const int32_t v = s.dc(r, c, k);
        write_dc_token(tok, pt, k < 4 ? 0 : 1, a + l, v);
        // Updated after the token is written, because the token's context (0 to 2) needs the
        // neighbours' flags.
        a = l = v != 0;
      }
    }
  }

  BitWriter h;
  h.put(s.key ? 0 : 1, 1);
  h.put(static_cast<uint32_t>(s.quantizer), 6);
  h.put(s.separated ? 1 : 0, 1);
  if (s.key) {
    h.put(static_cast<uint32_t>(s.version), 5);
    h.put(static_cast<uint32_t>(s.profile), 2);
    h.put(0, 1);
  }
  // The first partition must be finished before the offset is written, since its length is part of
  // it. A key frame with a 40-byte first partition stores 2 + 2 + 40 = 44, the position of the
  // tokens from the start of the frame; the field has 16 bits.
  std::vector<uint8_t> p1 = first.finish();
  std::vector<uint8_t> p2 = has_offset ? coeff.finish() : std::vector<uint8_t>{};
  const size_t header_bytes = (s.key ? 2 : 1) + (has_offset ? 2 : 0);
  if (has_offset) h.put(static_cast<uint32_t>(header_bytes + p1.size()), 16);
  std::vector<uint8_t> frame = h.out;
  frame.insert(frame.end(), p1.begin(), p1.end());
  frame.insert(frame.end(), p2.begin(), p2.end());
  return frame;
}

}  // namespace qdx::test
