// Boolean-coded coefficient tokens: the token tree, zero runs, the block syntax.
#include "vp6/tokens.h"

#include <cstddef>
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

// Token tree from node 2 on (n[k] is the probability of node k), the extra bits, the sign.
void token_value(BoolEncoder& e, const uint8_t* const n[11], int32_t value) {
  const uint32_t m = static_cast<uint32_t>(value < 0 ? -value : value);
  // The value must be nonzero: a magnitude of 1 sends a 0 here and then only its sign.
  bool_encode(e, m > 1, *n[2]);
  if (m > 1) {
    bool_encode(e, m > 4, *n[3]);
    if (m <= 4) {
      bool_encode(e, m > 2, *n[4]);
      if (m > 2) bool_encode(e, m - 3, *n[5]);
    } else {
      // Magnitude 12 falls in category 7, which starts at 11: the tree bits are 1, 0, 0 and the
      // extra value is 1.
      const int cat = enc_magnitude_token(m);
      bool_encode(e, cat >= 7, *n[6]);
      if (cat < 7) {
        bool_encode(e, cat == 6, *n[7]);
      } else {
        bool_encode(e, cat >= 9, *n[8]);
        if (cat < 9)
          bool_encode(e, cat == 8, *n[9]);
        else
          bool_encode(e, cat == 10, *n[10]);
      }
      const TokenCategory& k = kTokenCategories[cat - 5];
      const uint32_t extra = m - k.base;
      // Extra bits go highest first, each with its own probability.
      for (int b = 0; b < k.bits; ++b) bool_encode(e, (extra >> (k.bits - 1 - b)) & 1u, k.probs[b]);
    }
  }
  bool_encode_half(e, value < 0 ? 1 : 0);
}

// Runs of 1 to 8 are leaves of a small tree over r[0] to r[7]. Longer ones send n - 9 in six bits,
// lowest first, which reaches 72. A run of 20 sends 11 as 1, 1, 0, 1, 0, 0.
void zero_run(BoolEncoder& e, const uint8_t* r, uint32_t n) {
  bool_encode(e, n >= 5, r[0]);
  if (n < 5) {
    bool_encode(e, n >= 3, r[1]);
    if (n < 3)
      bool_encode(e, n - 1, r[2]);
    else
      bool_encode(e, n - 3, r[3]);
    return;
  }
  bool_encode(e, n >= 9, r[4]);
  if (n < 9) {
    bool_encode(e, n >= 7, r[5]);
    if (n < 7)
      bool_encode(e, n - 5, r[6]);
    else
      bool_encode(e, n - 7, r[7]);
    return;
  }
  for (int b = 0; b < 6; ++b) bool_encode(e, ((n - 9) >> b) & 1u, r[8 + b]);
}

}  // namespace

bool enc_tokens_valid(std::span<const Token> tokens, bool huffman) {
  if (tokens.empty()) return false;
  const Token& dc = tokens[0];
  if (dc.kind == TokenKind::kEndOfBlock) return huffman && tokens.size() == 1;
  // The limit 2114 is the base 67 of the last category plus 2047, the largest value of its 11
  // extra bits.
  if (dc.kind != TokenKind::kValue || dc.value < -2114 || dc.value > 2114) return false;
  int32_t i = 1;
  bool after_run = false;
  for (size_t k = 1; k < tokens.size(); ++k) {
    if (i >= 64) return false;  // the block already ended
    const Token& t = tokens[k];
    switch (t.kind) {
      case TokenKind::kValue:
        // A zero AC coefficient can only be expressed as part of a run.
        if (t.value == 0 || t.value < -2114 || t.value > 2114) return false;
        ++i;
        after_run = false;
        break;
      case TokenKind::kZeroRun:
        if (t.value < 1 || t.value > 72 || (!huffman && after_run && i > 1)) return false;
        // A run may carry the position past 64; that ends the block just as reaching 64 does.
        i += t.value;
        after_run = true;
        break;
      case TokenKind::kEndOfBlock:
        // After a run the boolean syntax has no end of block (the next token is a value).
        if (!huffman && after_run && i > 1) return false;
        return k + 1 == tokens.size();
    }
  }
  // A list without an end of block is complete only if its tokens fill the block.
  return i >= 64;
}

// The DC is written even when zero. A DC of 5 with a 7 at position 4 and zeros elsewhere gives
// value 5, run 3, value 7, end of block. At most 64 tokens result, because each one covers at
// least one position and the end of block appears only when position 63 is zero.
int32_t vp6enc_tokens_into(const int16_t* coded, Token* out) {
  int32_t n = 0;
  out[n++] = {TokenKind::kValue, coded[0]};
  int last = 0;
  for (int i = 1; i < 64; ++i)
    if (coded[i] != 0) last = i;
  for (int i = 1; i <= last;) {
    if (coded[i] != 0) {
      out[n++] = {TokenKind::kValue, coded[i]};
      ++i;
      continue;
    }
    int run = 0;
    while (coded[i + run] == 0) ++run;  // stops at `last`, which is nonzero
    out[n++] = {TokenKind::kZeroRun, static_cast<int16_t>(run)};
    i += run;
  }
  if (last < 63) out[n++] = {TokenKind::kEndOfBlock, 0};
  return n;
}

std::vector<Token> vp6enc_tokens_for(const int16_t* coded) {
  Token tokens[64];
  const int32_t n = vp6enc_tokens_into(coded, tokens);
  return std::vector<Token>(tokens, tokens + n);
}

int32_t enc_block_tokens_bool(BoolEncoder& e, const ProbTables& pt, int32_t plane,
                              ContextEntry& above, ContextEntry& left,
                              std::span<const Token> tokens) {
  // The check comes before any bit is coded, so a refused list leaves the encoder and both
  // neighbour flags as they were.
  if (!enc_tokens_valid(tokens, false)) return kWriteUnrepresentable;
  enc_block_tokens_bool_valid(e, pt, plane, above, left, tokens);
  return kWriteOk;
}

void enc_block_tokens_bool_valid(BoolEncoder& e, const ProbTables& pt, int32_t plane,
                                 ContextEntry& above, ContextEntry& left,
                                 std::span<const Token> tokens) {
  // The sum of the two neighbour flags, 0 to 2, selects the DC context.
  const int ctx = above.nonzero + left.nonzero;
  const uint8_t* q = pt.dc_context_probs[plane][ctx];
  const uint8_t* v = pt.dc_probs[plane];
  const int32_t dc = tokens[0].value;
  bool_encode(e, dc != 0, q[0]);
  // The flags record the DC alone, whatever AC values follow, and must be set after the context
  // has been read from them.
  above.nonzero = left.nonzero = dc != 0 ? 1 : 0;
  int t = 0;
  if (dc != 0) {
    // The first five nodes come from the context-dependent table, the others from the plane's own
    // DC probabilities.
    const uint8_t* const nodes[11] = {q,     q + 1, q + 2, q + 3, q + 4, v + 5,
                                      v + 6, v + 7, v + 8, v + 9, v + 10};
    token_value(e, nodes, dc);
    t = dc > 1 || dc < -1 ? 2 : 1;
  }
  int32_t i = 1;
  for (size_t k = 1; k < tokens.size() && i < 64; ++k) {
    const Token& tok = tokens[k];
    const uint8_t* a = pt.ac_probs[plane][t][pt.band_table[i]];
    // At position 1 a zero t comes from a zero DC, not from a run, so the node is still sent
    // there.
    const bool node0 = !(i > 1 && t == 0);  // after a zero run a value is certain
    if (tok.kind == TokenKind::kValue) {
      if (node0) bool_encode(e, 1, a[0]);
      const uint8_t* const nodes[11] = {a,     a + 1, a + 2, a + 3, a + 4, a + 5,
                                        a + 6, a + 7, a + 8, a + 9, a + 10};
      token_value(e, nodes, tok.value);
      t = tok.value > 1 || tok.value < -1 ? 2 : 1;
      ++i;
    } else {
      // This bit is sent without testing node0, which relies on the checked list: after a run only
      // a value can follow.
      bool_encode(e, 0, a[0]);
      bool_encode(e, tok.kind == TokenKind::kZeroRun, a[1]);
      if (tok.kind == TokenKind::kEndOfBlock) break;
      // The run group depends on the position where the run starts, so i must be advanced
      // afterwards.
      zero_run(e, pt.run_probs[i < 6 ? 0 : 1], static_cast<uint32_t>(tok.value));
      t = 0;
      i += tok.value;
    }
  }
}

}  // namespace qdx
