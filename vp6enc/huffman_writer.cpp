// Huffman-coded coefficient tokens: codes from the decoder's trees, run counters, block syntax.
#include "vp6/huffman.h"

#include <cstddef>
#include "vp6/tokens.h"
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

void walk(const uint16_t* table, uint32_t node, uint32_t bits, int32_t length, HuffCode* out) {
  for (uint32_t c = 0; c < 2; ++c) {
    const uint16_t v = table[node + c];
    const uint32_t b = (bits << 1) | c;
    if (v & 1u)
      out[v >> 1] = {b, length + 1};
    else
      walk(table, v, b, length + 1, out);
  }
}

void symbol(BitWriter& w, const HuffCode& c) { bit_write(w, c.bits, c.length); }

// Symbol, extra bits and sign of a nonzero value; answers the next coefficient type.
int value(BitWriter& w, const HuffCode* table, int32_t v) {
  const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
  const int s = enc_magnitude_token(m);
  symbol(w, table[s]);
  if (s >= 5) {
    const int bits = s == 10 ? 11 : s - 4;
    bit_write(w, m - kTokenSymbolBase[s], bits);
  }
  bit_write(w, v < 0 ? 1 : 0, 1);
  return m > 1 ? 2 : 1;
}

bool dc_zero(std::span<const Token> t) {
  return t[0].kind == TokenKind::kValue && t[0].value == 0;
}
bool dc_end(std::span<const Token> t) { return t[0].kind == TokenKind::kEndOfBlock; }
bool ac_empty(std::span<const Token> t) {
  return t.size() >= 2 && t[1].kind == TokenKind::kEndOfBlock;
}

}  // namespace

void enc_codes_from_table(const uint16_t* table, int32_t n, HuffCode* out) {
  for (int32_t s = 0; s < n; ++s) out[s] = {0, 0};
  walk(table, 0, 0, 0, out);
}

void enc_huffman_codes(EncHuffCodes& codes, const ProbTables& pt) {
  HuffmanCodes dec{};
  huffman_build_codes(dec, pt);
  for (int p = 0; p < 2; ++p) enc_codes_from_table(dec.dc[p], 12, codes.dc[p]);
  for (int k = 0; k < 36; ++k) enc_codes_from_table(dec.ac[k], 12, codes.ac[k]);
  for (int g = 0; g < 2; ++g) enc_codes_from_table(dec.run[g], 9, codes.run[g]);
}

void enc_skip_count(BitWriter& w, uint32_t count) {
  if (count < 2) {
    bit_write(w, count, 2);
  } else if (count < 6) {
    bit_write(w, 2, 2);
    bit_write(w, count - 2, 2);
  } else if (count < 10) {
    bit_write(w, 3 << 1, 3);
    bit_write(w, count - 6, 2);
  } else {
    bit_write(w, (3 << 1) | 1, 3);
    bit_write(w, count - 10, 6);
  }
}

// The counters let one block cover the following blocks of its plane: a DC symbol 0 covers
// the next DC values 0 (not a DC end of block, which stays as written); an end of block at
// index 1 covers the next empty AC parts of blocks that reach their AC tokens.
void enc_plan_huffman(const std::vector<std::span<const Token>>& blocks,
                      std::vector<HuffBlockPlan>& plans) {
  constexpr uint32_t kMaxSkip = 73;
  const size_t n = blocks.size();
  plans.assign(n, HuffBlockPlan{});
  uint32_t skip = 0;
  for (size_t k = 0; k < n; ++k) {
    const std::span<const Token> t = blocks[k];
    if (skip > 0) {  // only DC values 0 are counted, so this block's DC is 0
      plans[k].dc_skipped = true;
      --skip;
    } else if (dc_end(t)) {
      plans[k].dc_end = true;
    } else if (dc_zero(t)) {
      uint32_t count = 0;
      while (count < kMaxSkip && k + 1 + count < n && dc_zero(blocks[k + 1 + count])) ++count;
      plans[k].dc_count = count;
      skip = count;
    }
  }
  skip = 0;
  for (size_t k = 0; k < n; ++k) {
    if (plans[k].dc_end) continue;
    if (skip > 0) {
      plans[k].ac_skipped = true;
      --skip;
    } else if (ac_empty(blocks[k])) {
      uint32_t count = 0;
      for (size_t j = k + 1; j < n && count < kMaxSkip; ++j) {
        if (plans[j].dc_end) continue;  // ends before its AC part: the counter passes it by
        if (!ac_empty(blocks[j])) break;
        ++count;
      }
      plans[k].ac_count = count;
      skip = count;
    }
  }
}

void enc_block_tokens_huffman(BitWriter& w, const EncHuffCodes& codes, const ProbTables& pt,
                              int32_t plane, std::span<const Token> tokens,
                              const HuffBlockPlan& plan) {
  int t = 0;
  if (!plan.dc_skipped) {
    const HuffCode* dc = codes.dc[plane];
    if (plan.dc_end) {
      symbol(w, dc[kTokenEndOfBlock]);
      return;
    }
    if (tokens[0].value == 0) {
      symbol(w, dc[kTokenZero]);
      enc_skip_count(w, plan.dc_count);
    } else {
      t = value(w, dc, tokens[0].value);
    }
  }
  if (plan.ac_skipped) return;
  int32_t i = 1;
  for (size_t k = 1; k < tokens.size() && i < 64; ++k) {
    const Token& tok = tokens[k];
    const HuffCode* ac = codes.ac[(t * 2 + plane) * 6 + pt.band_table[i]];
    switch (tok.kind) {
      case TokenKind::kValue:
        t = value(w, ac, tok.value);
        ++i;
        break;
      case TokenKind::kZeroRun: {
        symbol(w, ac[kTokenZero]);
        const HuffCode* run = codes.run[i >= 6 ? 1 : 0];
        if (tok.value <= 8) {
          symbol(w, run[tok.value - 1]);
        } else {
          symbol(w, run[8]);
          bit_write(w, static_cast<uint32_t>(tok.value - 9), 6);
        }
        t = 0;
        i += tok.value;
        break;
      }
      case TokenKind::kEndOfBlock:
        symbol(w, ac[kTokenEndOfBlock]);
        if (i == 1) enc_skip_count(w, plan.ac_count);
        return;
    }
  }
}

}  // namespace qdx
