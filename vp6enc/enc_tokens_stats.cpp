// Token statistics of a frame and the coefficient probability updates chosen from them.
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/intops.h"
#include "vp6/prob_model.h"
#include "vp6/dc_predict.h"
#include "vp6/prob_tables.h"
#include "vp6/tokens.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_stats.h"
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

constexpr int16_t kNoAc[63] = {};  // the AC coefficients of a block with none

struct Count {
  uint32_t n[2] = {0, 0};
  void add(uint32_t bit) { ++n[bit ? 1 : 0]; }
};

struct TokenStats {
  Count dc[2][11];        // nodes 5..10 of the DC tree
  Count dc_ctx[2][3][5];  // nodes 0..4 by above + left context
  Count ac[2][3][6][11];
  Count run[2][14];
};

// The token tree from node 2 on, as the writer codes it.
void count_value(Count* const n[11], int32_t value) {
  const uint32_t m = static_cast<uint32_t>(value < 0 ? -value : value);
  n[2]->add(m > 1);
  if (m <= 1) return;
  n[3]->add(m > 4);
  if (m <= 4) {
    n[4]->add(m > 2);
    if (m > 2) n[5]->add(m - 3);
    return;
  }
  const int cat = enc_magnitude_token(m);
  n[6]->add(cat >= 7);
  if (cat < 7) {
    n[7]->add(cat == 6);
  } else {
    n[8]->add(cat >= 9);
    if (cat < 9)
      n[9]->add(cat == 8);
    else
      n[10]->add(cat == 10);
  }
}

void count_run(Count* r, uint32_t n) {
  r[0].add(n >= 5);
  if (n < 5) {
    r[1].add(n >= 3);
    r[n < 3 ? 2 : 3].add(n < 3 ? n - 1 : n - 3);
    return;
  }
  r[4].add(n >= 9);
  if (n < 9) {
    r[5].add(n >= 7);
    r[n < 7 ? 6 : 7].add(n < 7 ? n - 5 : n - 7);
    return;
  }
  for (int b = 0; b < 6; ++b) r[8 + b].add(((n - 9) >> b) & 1u);
}

void count_block(TokenStats& s, const ProbTables& pt, int plane, uint8_t& above_nz,
                 uint8_t& left_nz, const Token* tokens, size_t count) {
  const int ctx = above_nz + left_nz;
  const int32_t dc = tokens[0].value;
  s.dc_ctx[plane][ctx][0].add(dc != 0);
  above_nz = left_nz = dc != 0 ? 1 : 0;
  int t = 0;
  if (dc != 0) {
    Count* q = s.dc_ctx[plane][ctx];
    Count* v = s.dc[plane];
    Count* const nodes[11] = {q,     q + 1, q + 2, q + 3, q + 4, v + 5,
                              v + 6, v + 7, v + 8, v + 9, v + 10};
    count_value(nodes, dc);
    t = dc > 1 || dc < -1 ? 2 : 1;
  }
  int32_t i = 1;
  for (size_t k = 1; k < count && i < 64; ++k) {
    const Token& tok = tokens[k];
    Count* a = s.ac[plane][t][pt.band_table[i]];
    const bool node0 = !(i > 1 && t == 0);
    if (tok.kind == TokenKind::kValue) {
      if (node0) a[0].add(1);
      Count* const nodes[11] = {a,     a + 1, a + 2, a + 3, a + 4, a + 5,
                                a + 6, a + 7, a + 8, a + 9, a + 10};
      count_value(nodes, tok.value);
      t = tok.value > 1 || tok.value < -1 ? 2 : 1;
      ++i;
    } else {
      a[0].add(0);
      a[1].add(tok.kind == TokenKind::kZeroRun);
      if (tok.kind == TokenKind::kEndOfBlock) break;
      count_run(s.run[i < 6 ? 0 : 1], static_cast<uint32_t>(tok.value));
      t = 0;
      i += tok.value;
    }
  }
}

// Walks the frame's blocks with the DC prediction and contexts the writer uses.
// Counts only every `row_step`-th macroblock row (the others advance the contexts alone) and
// scales the counts to the whole frame.
void gather(const FrameDesc& f, const ProbTables& pt, int32_t rows, int32_t cols, TokenStats& s,
            int32_t row_step = 1) {
  const ContextEntry none{0, 0, 4, 0, {}};
  std::vector<ContextEntry> above[3] = {
      std::vector<ContextEntry>(static_cast<size_t>(2 * cols), none),
      std::vector<ContextEntry>(static_cast<size_t>(cols), none),
      std::vector<ContextEntry>(static_cast<size_t>(cols), none)};
  int16_t last_dc[3][3] = {{0, 0, 0}, {128, 0, 0}, {128, 0, 0}};
  for (int32_t r = 0; r < rows; ++r) {
    ContextEntry left[4] = {none, none, none, none};
    for (int32_t c = 0; c < cols; ++c) {
      const MacroblockDesc& mb = f.macroblocks[static_cast<size_t>(r * cols + c)];
      const int32_t ref = f.header.key ? 0 : kModeReference[mb.mode];
      for (int b = 0; b < 6; ++b) {
        const int plane = b < 4 ? 0 : 1;
        ContextEntry& a = b < 4 ? above[0][static_cast<size_t>(2 * c + (b & 1))]
                                : above[b - 3][static_cast<size_t>(c)];
        ContextEntry& l = left[b < 4 ? b >> 1 : b - 2];
        int16_t* last = last_dc[b < 4 ? 0 : b - 3];
        ContextEntry l2 = l, a2 = a;
        int16_t last2[3] = {last[0], last[1], last[2]};
        int16_t pred = 0;
        dc_predict_block(&pred, ref, l2, a2, last2);
        int16_t coded[64];
        coded[0] = wrap16(mb.blocks[b].coeffs[0] - pred);
        if (r % row_step != 0) {
          a.nonzero = l.nonzero = coded[0] != 0 ? 1 : 0;
          dc_predict_block(coded, ref, l, a, last);
          continue;
        }
        Token tokens[64];
        int32_t n = 2;
        if (std::memcmp(mb.blocks[b].coeffs + 1, kNoAc, sizeof kNoAc) == 0) {
          // The DC alone: its value and an end of block.
          tokens[0] = {TokenKind::kValue, coded[0]};
          tokens[1] = {TokenKind::kEndOfBlock, 0};
        } else {
          for (int i = 1; i < 64; ++i) coded[i] = mb.blocks[b].coeffs[pt.scan_order[i] & 63];
          n = vp6enc_tokens_into(coded, tokens);
        }
        count_block(s, pt, plane, a.nonzero, l.nonzero, tokens, static_cast<size_t>(n));
        int16_t dc = coded[0];
        dc_predict_block(&dc, ref, l, a, last);
      }
    }
  }
  if (row_step == 1) return;
  const auto scale = [&](Count& c) {
    c.n[0] *= static_cast<uint32_t>(row_step);
    c.n[1] *= static_cast<uint32_t>(row_step);
  };
  for (auto& plane : s.dc)
    for (Count& c : plane) scale(c);
  for (auto& plane : s.dc_ctx)
    for (auto& ctx : plane)
      for (Count& c : ctx) scale(c);
  for (auto& plane : s.ac)
    for (auto& t : plane)
      for (auto& band : t)
        for (Count& c : band) scale(c);
  for (auto& g : s.run)
    for (Count& c : g) scale(c);
}

float data_cost(const Count& c, uint8_t p) {
  return static_cast<float>(c.n[0]) * enc_bit_cost(0, p) +
         static_cast<float>(c.n[1]) * enc_bit_cost(1, p);
}

// The 7-bit code whose probability fits the counts best.
int16_t best_code(const Count& c) {
  const uint32_t total = c.n[0] + c.n[1];
  if (total == 0) return 64;
  const int32_t p = static_cast<int32_t>((int64_t{256} * c.n[0] + total / 2) / total);
  int16_t best = 0;
  float best_cost = 1e30f;
  for (int32_t v = p / 2 - 2; v <= p / 2 + 2; ++v) {
    if (v < 0 || v > 127) continue;
    const float cost = data_cost(c, enc_prob7(v));
    if (cost < best_cost) {
      best_cost = cost;
      best = static_cast<int16_t>(v);
    }
  }
  return best;
}

uint8_t derived_dc(uint8_t p, int node, int ctx) {
  const int32_t v = ((p * kDcContextMul[node][ctx] + 128) >> 8) + kDcContextAdd[node][ctx];
  return static_cast<uint8_t>(v < 1 ? 1 : (v > 255 ? 255 : v));
}

float dc_node_cost(const TokenStats& s, int plane, int node, uint8_t p) {
  if (node >= 5) return data_cost(s.dc[plane][node], p);
  float cost = 0;
  for (int ctx = 0; ctx < 3; ++ctx)
    cost += data_cost(s.dc_ctx[plane][ctx][node], derived_dc(p, node, ctx));
  return cost;
}

// Decides one node: answers the code to send or kNoUpdate; `keep` is the probability in force
// without an update; `bits` gains the bits of the node's flag, update and decisions.
int16_t decide(uint8_t update_prob, uint8_t keep, int16_t candidate, const auto& cost_of,
               float& bits) {
  const float stay = enc_bit_cost(0, update_prob) + cost_of(keep);
  const float send = enc_bit_cost(1, update_prob) + 7.0f + cost_of(enc_prob7(candidate));
  bits += send < stay ? send : stay;
  return send < stay ? candidate : kNoUpdate;
}

// The coefficient updates (DC, zero-run and AC nodes) that pay for themselves against the
// probabilities of `pt` (of a key frame: the defaults the shared row gives) for the counted
// decisions; answers the bits of every update flag, update and counted decision.
float fit_updates(const TokenStats& s, const ProbTables& pt, bool key, CoeffUpdates& u) {
  float bits = 0;
  uint8_t d[11];
  std::memset(d, 128, sizeof d);
  for (int p = 0; p < 2; ++p)
    for (int n = 0; n < 11; ++n) {
      const auto cost = [&](uint8_t prob) { return dc_node_cost(s, p, n, prob); };
      int16_t cand = 0;
      float best = 1e30f;
      if (n < 5) {
        for (int16_t v = 0; v < 128; ++v)
          if (const float c = cost(enc_prob7(v)); c < best) {
            best = c;
            cand = v;
          }
      } else {
        cand = best_code(s.dc[p][n]);
      }
      const uint8_t keep = key ? d[n] : pt.dc_probs[p][n];
      u.dc[p][n] = decide(kDcUpdateProbs[p][n], keep, cand, cost, bits);
      if (u.dc[p][n] != kNoUpdate) d[n] = enc_prob7(u.dc[p][n]);
    }
  for (int g = 0; g < 2; ++g)
    for (int n = 0; n < 14; ++n) {
      const Count& c = s.run[g][n];
      u.run[g][n] = decide(kRunUpdateProbs[g][n], pt.run_probs[g][n], best_code(c),
                           [&](uint8_t prob) { return data_cost(c, prob); }, bits);
    }
  for (int ctx = 0; ctx < 3; ++ctx)
    for (int p = 0; p < 2; ++p)
      for (int band = 0; band < 6; ++band)
        for (int n = 0; n < 11; ++n) {
          const Count& c = s.ac[p][ctx][band][n];
          const uint8_t keep = key ? d[n] : pt.ac_probs[p][ctx][band][n];
          const int16_t v = decide(kAcUpdateProbs[ctx][p][band][n], keep, best_code(c),
                                   [&](uint8_t prob) { return data_cost(c, prob); }, bits);
          u.ac[ctx][p][band][n] = v;
          if (v != kNoUpdate) d[n] = enc_prob7(v);
        }
  return bits;
}

// A scan that visits the positions in the order of how often they are nonzero in this frame,
// sent when the tokens and updates it saves outweigh the groups it costs (`current_bits`: the
// tokens and updates under the scan in force); `pt` then holds it.
void choose_scan(const FrameDesc& f, ProbTables& pt, int32_t rows, int32_t cols, int32_t version,
                 bool key, float current_bits, CoeffUpdates& u) {
  uint32_t nonzero[64] = {};
  for (const MacroblockDesc& mb : f.macroblocks)
    for (const BlockDesc& b : mb.blocks)
      for (int i = 1; i < 64; ++i) nonzero[i] += b.coeffs[i] != 0;
  int order[63];
  for (int i = 0; i < 63; ++i) order[i] = i + 1;
  std::stable_sort(order, order + 63, [&](int a, int b) { return nonzero[a] > nonzero[b]; });
  ProbTables trial = pt;
  int16_t groups[64];
  float signal = enc_bit_cost(1, 128) - enc_bit_cost(0, 128);
  for (int rank = 0; rank < 63; ++rank) {
    const int pos = order[rank];
    // Four positions a group; within a group the scan keeps ascending position order.
    const uint8_t g = static_cast<uint8_t>(rank / 4 > 15 ? 15 : rank / 4);
    const bool change = g != pt.scan_groups[pos];
    groups[pos] = change ? static_cast<int16_t>(g) : kNoUpdate;
    signal += enc_bit_cost(change, kScanGroupUpdateProbs[pos]) + (change ? 4.0f : 0.0f);
    trial.scan_groups[pos] = g;
  }
  prob_build_scan_order(trial, version);
  TokenStats s;
  gather(f, trial, rows, cols, s);
  CoeffUpdates trial_updates;
  if (fit_updates(s, trial, key, trial_updates) + signal >= current_bits) return;
  u.send_scan = true;
  for (int i = 1; i < 64; ++i) u.scan_groups[i] = groups[i];
  pt = trial;
}

}  // namespace

void enc_choose_coeff_updates(const Vp6Writer& w, FrameDesc& f, bool search_scan,
                              int32_t row_step) {
  const bool key = f.header.key;
  ProbTables pt = w.probs;
  if (key) {
    prob_load_key(pt, f.header.version);
    std::memcpy(pt.run_probs, kRunDefaultProbs, sizeof pt.run_probs);
  }
  prob_load_band_table(pt, f.header.huffman);
  const int32_t rows = key ? f.header.mb_rows : w.mb_rows;
  const int32_t cols = key ? f.header.mb_cols : w.mb_cols;
  CoeffUpdates& u = f.coeffs;
  TokenStats s;
  gather(f, pt, rows, cols, s, search_scan ? 1 : row_step);
  // Streams up to version 6 choose the inverse transform by scan position: the encoder's
  // residual coding assumes the scan in force, so those keep it.
  if (search_scan && (f.header.version > 6 || (!key && w.version > 6))) {
    CoeffUpdates kept;
    choose_scan(f, pt, rows, cols, key ? f.header.version : w.version, key,
                fit_updates(s, pt, key, kept), u);
    if (u.send_scan) {
      s = TokenStats{};
      gather(f, pt, rows, cols, s);
    }
  }

  fit_updates(s, pt, key, u);
}

}  // namespace qdx
