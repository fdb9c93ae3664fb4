// The frame writer: header, probability updates, then modes, vectors and tokens of every
// macroblock, assembled into the partitions of one VP6 frame.
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <span>
#include <vector>

#include "common/intops.h"
#include "vp6/prob_model.h"
#include "vp6/dc_predict.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

constexpr int16_t kNoAc[63] = {};  // the AC coefficients of a block with none

// The token lists of a frame's blocks, one after another: block b of macroblock m holds
// tokens [start[6 m + b], start[6 m + b + 1]).
struct FrameTokens {
  std::vector<Token> all;
  std::vector<size_t> start;
  // The span points into all, so it holds only until all is next resized. vp6enc_write_frame takes
  // spans once plan_tokens has returned.
  std::span<const Token> block(size_t m, int b) const {
    const size_t i = 6 * m + static_cast<size_t>(b);
    return {all.data() + start[i], start[i + 1] - start[i]};
  }
};

// Above and left coefficient contexts of the macroblock grid, reset as the decoder does.
struct Contexts {
  std::vector<ContextEntry> above_y, above_u, above_v;
  // Entries 0 and 1 serve the upper and lower luma rows of the macroblock, 2 and 3 its two chroma
  // blocks.
  ContextEntry left[4];
  // One row for each of Y, U and V. Unlike the left contexts, these carry over from one macroblock
  // row to the next.
  int16_t last_dc[3][3] = {{0, 0, 0}, {128, 0, 0}, {128, 0, 0}};

  explicit Contexts(int32_t cols) {
    const ContextEntry none{0, 0, 4, 0, {}};
    above_y.assign(static_cast<size_t>(2 * cols), none);
    above_u.assign(static_cast<size_t>(cols), none);
    above_v.assign(static_cast<size_t>(cols), none);
    reset_left();
  }
  void reset_left() {
    for (ContextEntry& e : left) e = ContextEntry{0, 0, 4, 0, {}};
  }
  // Luma has two columns per macroblock: for mbc 5, blocks 0 and 2 share entry 10, and blocks 1
  // and 3 share entry 11. Block 2 thus finds what block 0 just left there.
  ContextEntry& above(int b, int32_t mbc) {
    if (b < 4) return above_y[static_cast<size_t>(2 * mbc + (b & 1))];
    return b == 4 ? above_u[static_cast<size_t>(mbc)] : above_v[static_cast<size_t>(mbc)];
  }
  ContextEntry& left_of(int b) { return left[b < 4 ? b >> 1 : b - 2]; }
  int16_t* last(int b) { return last_dc[b < 4 ? 0 : b - 3]; }
};

// The token list of every block, with the DC prediction taken off (or, for explicit tokens,
// the prediction contexts advanced with the DC as coded).
int32_t plan_tokens(const FrameDesc& f, const ProbTables& pt, int32_t rows, int32_t cols,
                    FrameTokens& out, std::vector<WrittenMacroblock>& done) {
  Contexts ctx(cols);
  out.all.clear();
  // With every entry zero, the first block starts at token 0, and each block below needs to fill
  // in just its own end.
  out.start.assign(6 * f.macroblocks.size() + 1, 0);
  size_t at = 0;  // tokens planned so far
  for (int32_t r = 0; r < rows; ++r) {
    ctx.reset_left();
    for (int32_t c = 0; c < cols; ++c) {
      const size_t m = static_cast<size_t>(r * cols + c);
      const MacroblockDesc& mb = f.macroblocks[m];
      const int32_t ref = f.header.key ? 0 : kModeReference[mb.mode];
      for (int b = 0; b < 6; ++b) {
        const BlockDesc& blk = mb.blocks[b];
        ContextEntry& above = ctx.above(b, c);
        ContextEntry& left = ctx.left_of(b);
        int16_t coded_dc = 0;
        // Room for the longest list: a value per coefficient.
        if (out.all.size() < at + 64) out.all.resize(std::max(2 * out.all.size(), at + 64));
        if (blk.use_tokens) {
          // Caller-made lists are checked here because the boolean writer later takes them without
          // a check of its own.
          if (!enc_tokens_valid(blk.tokens, f.header.huffman)) return kWriteUnrepresentable;
          if (out.all.size() < at + blk.tokens.size()) out.all.resize(at + blk.tokens.size());
          std::copy(blk.tokens.begin(), blk.tokens.end(),
                    out.all.begin() + static_cast<ptrdiff_t>(at));
          at += blk.tokens.size();
          // A list that opens with another kind of token leaves the coded DC at 0.
          if (blk.tokens[0].kind == TokenKind::kValue) coded_dc = blk.tokens[0].value;
        } else {
          // Predicting from a zero DC on copies yields the bare prediction while the real contexts
          // stay as they were. They may advance just once per block, in the call at the end of the
          // loop.
          ContextEntry l2 = left, a2 = above;
          int16_t last2[3] = {ctx.last(b)[0], ctx.last(b)[1], ctx.last(b)[2]};
          int16_t pred = 0;
          dc_predict_block(&pred, ref, l2, a2, last2);
          coded_dc = wrap16(blk.coeffs[0] - pred);
          // The limit applies to the difference from the prediction, not to the coefficient: a DC
          // of 2200 predicted as 200 is coded as 2000 and passes.
          if (coded_dc < -2114 || coded_dc > 2114) return kWriteUnrepresentable;
          if (std::memcmp(blk.coeffs + 1, kNoAc, sizeof kNoAc) == 0) {
            // The DC alone: its value and an end of block.
            out.all[at++] = {TokenKind::kValue, coded_dc};
            out.all[at++] = {TokenKind::kEndOfBlock, 0};
          } else {
            int16_t coded[64];
            coded[0] = coded_dc;
            // The scan order in pt must already hold this frame's updates, as it decides which
            // coefficient lands at each coding index.
            for (int i = 1; i < 64; ++i) coded[i] = blk.coeffs[pt.scan_order[i] & 63];
            for (int16_t v : coded)
              if (v < -2114 || v > 2114) return kWriteUnrepresentable;
            at += static_cast<size_t>(vp6enc_tokens_into(coded, out.all.data() + at));
          }
        }
        // This entry ends the present block and starts the next, so blocks must be planned in
        // ascending order.
        out.start[6 * m + static_cast<size_t>(b) + 1] = at;
        // The prediction is added back in place: a coded 5 with a prediction of 12 becomes 17. The
        // neighbours' contexts now hold this block, and final_dc gets the restored value rather
        // than the coded one.
        dc_predict_block(&coded_dc, ref, left, above, ctx.last(b));
        done[m].final_dc[b] = coded_dc;
      }
    }
  }
  return kWriteOk;
}

// The mode indexes kModeReference, so it has to be in range before tokens are planned. Block mode
// 1 is refused because write_modes sends the mode less one in two bits, where 1 would come out as
// 0, the code of a zero vector.
bool valid_macroblock(const MacroblockDesc& mb) {
  if (mb.mode < 0 || mb.mode > 9) return false;
  if (mb.mode == kModeFourVectors)
    for (int32_t m : mb.block_mode)
      if (m != 0 && m != 2 && m != 3 && m != 4) return false;
  return true;
}

// Mode and vectors of one inter macroblock at extended (r, c); fills the grid and `out`.
int32_t write_modes(BoolEncoder& e, const ProbTables& pt, EncGrid& g, int32_t r, int32_t c,
                    int32_t& prev_mode, const MacroblockDesc& mb, WrittenMacroblock& out) {
  // The candidates come from macroblocks already in the grid, so macroblocks must be written in
  // raster order and each must store its mode and vector before the next is begun.
  VectorCandidates near_prev, near_gold;
  const int32_t v = enc_find_candidates(g, r, c, 1, near_prev);
  enc_mode(e, pt, v, prev_mode, mb.mode);
  prev_mode = mb.mode;
  const MotionVector zero{0, 0};
  // A coded vector is sent against the nearest candidate only if that was found at index 0 or 1;
  // otherwise it is sent against zero. The golden case applies the same rule to its own
  // candidates.
  const MotionVector coded_pred = near_prev.nearest_index <= 1 ? near_prev.nearest : zero;
  MotionVector mv = zero;
  out.mode = mb.mode;
  switch (mb.mode) {
    case kModeInterCoded:
      if (int32_t res = enc_coded_vector(e, pt, coded_pred, mb.mv); res != kWriteOk) return res;
      mv = mb.mv;
      break;
    case kModeInterNearest: mv = near_prev.nearest; break;
    case kModeInterNear: mv = near_prev.near; break;
    case kModeGoldenCoded:
    case kModeGoldenNearest:
    case kModeGoldenNear:
      enc_find_candidates(g, r, c, 2, near_gold);
      if (mb.mode == kModeGoldenCoded) {
        const MotionVector pred = near_gold.nearest_index <= 1 ? near_gold.nearest : zero;
        if (int32_t res = enc_coded_vector(e, pt, pred, mb.mv); res != kWriteOk) return res;
        mv = mb.mv;
      } else {
        mv = mb.mode == kModeGoldenNearest ? near_gold.nearest : near_gold.near;
      }
      break;
    case kModeFourVectors: {
      // All four block codes go out before the first coded vector, hence two loops over the
      // blocks.
      for (int b = 0; b < 4; ++b) {
        const uint32_t code =
            mb.block_mode[b] == 0 ? 0 : static_cast<uint32_t>(mb.block_mode[b] - 1);
        bool_encode_literal(e, code, 2);  // 00 zero, 01 coded, 10 nearest, 11 near
      }
      int32_t sx = 0, sy = 0;
      for (int b = 0; b < 4; ++b) {
        MotionVector bv = zero;
        switch (mb.block_mode[b]) {
          case kModeInterCoded:
            if (int32_t res = enc_coded_vector(e, pt, coded_pred, mb.block_mv[b]); res != kWriteOk)
              return res;
            bv = mb.block_mv[b];
            break;
          case kModeInterNearest: bv = near_prev.nearest; break;
          case kModeInterNear: bv = near_prev.near; break;
          default: break;
        }
        out.block_mv[b] = bv;
        sx += bv.x;
        sy += bv.y;
      }
      // Rounds a quarter of the sum to the nearest integer, halves away from zero: 6 gives 8 >> 2
      // = 2, and -6 gives -5 >> 2 = -2. The chroma blocks use this average of the four luma
      // vectors.
      const auto average = [](int32_t s) {
        return static_cast<int16_t>(s >= 0 ? asr(s + 2, 2) : asr(s + 1, 2));
      };
      out.block_mv[4] = out.block_mv[5] = MotionVector{average(sx), average(sy)};
      const size_t at = static_cast<size_t>(r * g.cols + c);
      g.modes[at] = static_cast<uint8_t>(mb.mode);
      // Later macroblocks see a single vector for this one, that of its last luma block.
      g.vectors[at] = out.block_mv[3];
      return kWriteOk;
    }
    // The remaining modes send no vector and keep the zero set above.
    default: break;
  }
  for (MotionVector& b : out.block_mv) b = mv;
  const size_t at = static_cast<size_t>(r * g.cols + c);
  g.modes[at] = static_cast<uint8_t>(mb.mode);
  g.vectors[at] = mv;
  return kWriteOk;
}

}  // namespace

// A failure at any step returns with out empty and with w and written untouched, so the caller can
// try again with another description of the frame.
int32_t vp6enc_write_frame(Vp6Writer& w, const FrameDesc& f, std::vector<uint8_t>& out,
                           std::vector<WrittenMacroblock>* written) {
  out.clear();
  const WriteHeader& h = f.header;
  if (const int32_t r = enc_check_header(w, h); r != kWriteOk) return r;
  Vp6Writer s = w;  // committed only when the whole frame is written
  if (h.key) {
    s.have_key = true;
    s.version = h.version;
    s.profile = h.profile;
    s.mb_rows = h.mb_rows;
    s.mb_cols = h.mb_cols;
  }
  // An inter frame takes its size from the writer's state, a key frame from its own header, copied
  // into s just above.
  const int32_t rows = s.mb_rows, cols = s.mb_cols;
  if (f.macroblocks.size() != static_cast<size_t>(rows * cols)) return kWriteBadMacroblocks;
  if (!h.key)
    for (const MacroblockDesc& mb : f.macroblocks)
      if (!valid_macroblock(mb)) return kWriteBadMacroblocks;
  const bool separate = h.separated || s.profile == 0;

  BoolEncoder first, second;
  BitWriter huff;
  ProbTables& pt = s.probs;
  enc_header_bool(first, h, s.version, s.profile);
  int32_t res = kWriteOk;
  if (h.key) {
    // Key frames start from the default probabilities, which have to be loaded before the
    // coefficient updates are applied on top.
    prob_load_key(pt, s.version);
  } else {
    res = enc_mode_updates(first, pt, f.modes);
    if (res == kWriteOk) res = enc_mv_updates(first, pt, f.vectors);
  }
  if (res == kWriteOk) res = enc_coeff_updates(first, pt, f.coeffs, h.key, s.version);
  if (res != kWriteOk) return res;
  // The decoder's tables as it builds them (the writer itself reads the scan order only).
  prob_build_transform_scan(pt, kZigzagSlot);
  prob_load_band_table(pt, h.huffman);

  FrameTokens tokens;
  std::vector<WrittenMacroblock> done(f.macroblocks.size());
  // Planning reads the scan order, so it follows the coefficient updates.
  if ((res = plan_tokens(f, pt, rows, cols, tokens, done)) != kWriteOk) return res;

  EncHuffCodes codes{};
  std::vector<HuffBlockPlan> plans[2];
  std::vector<size_t> plan_index;
  if (h.huffman) {
    enc_huffman_codes(codes, pt);
    plan_index.resize(f.macroblocks.size() * 6);
    // Huffman planning takes all lists of a plane type together, luma in one sequence and chroma
    // in the other. plan_index leads back from a block to its plan: in macroblock 2, block 1 is
    // luma list 9 and block 5 is chroma list 5.
    std::vector<std::span<const Token>> planes[2];
    for (size_t m = 0; m < f.macroblocks.size(); ++m)
      for (int b = 0; b < 6; ++b) {
        std::vector<std::span<const Token>>& list = planes[b < 4 ? 0 : 1];
        plan_index[m * 6 + static_cast<size_t>(b)] = list.size();
        list.push_back(tokens.block(m, b));
      }
    for (int p = 0; p < 2; ++p) enc_plan_huffman(planes[p], plans[p]);
  }

  EncGrid grid;
  grid.reset(rows, cols);
  // Planning ran the DC contexts to the end of the frame, so token writing starts again with fresh
  // ones.
  Contexts ctx(cols);
  int32_t prev_mode = 0;
  for (int32_t r = 0; r < rows; ++r) {
    ctx.reset_left();
    for (int32_t c = 0; c < cols; ++c) {
      const size_t m = static_cast<size_t>(r * cols + c);
      WrittenMacroblock& wm = done[m];
      wm.mode = kModeIntra;
      if (!h.key) {
        // The grid has a border, and macroblock (0, 0) sits at (3, 3) in it.
        res = write_modes(first, pt, grid, r + 3, c + 3, prev_mode, f.macroblocks[m], wm);
        if (res != kWriteOk) return res;
      }
      for (int b = 0; b < 6; ++b) {
        const int32_t plane = b < 4 ? 0 : 1;
        const std::span<const Token> t = tokens.block(m, b);
        if (h.huffman) {
          const HuffBlockPlan& plan = plans[plane][plan_index[m * 6 + static_cast<size_t>(b)]];
          enc_block_tokens_huffman(huff, codes, pt, plane, t, plan);
        } else {
          // plan_tokens checked or made every list under this syntax.
          enc_block_tokens_bool_valid(separate ? second : first, pt, plane, ctx.above(b, c),
                                      ctx.left_of(b), t);
        }
      }
    }
  }

  const std::vector<uint8_t> p1 = bool_encoder_finish(first);
  std::vector<uint8_t> p2;
  if (separate) p2 = h.huffman ? bit_writer_finish(huff) : bool_encoder_finish(second);
  const uint32_t head = enc_header_plain_size(h, s.profile);
  // The second partition begins after the plain header and the first partition. Its offset must
  // fit in 16 bits, or the frame is refused.
  const size_t offset = head + p1.size();
  if (separate && offset > 0xFFFF) return kWriteTooLarge;
  out = enc_header_plain(h, s.version, s.profile, separate ? static_cast<uint32_t>(offset) : 0);
  out.insert(out.end(), p1.begin(), p1.end());
  out.insert(out.end(), p2.begin(), p2.end());
  // Nothing can fail from here on, so the new probabilities and dimensions become the state for
  // the next frame.
  w = s;
  if (written) *written = std::move(done);
  return kWriteOk;
}

}  // namespace qdx
