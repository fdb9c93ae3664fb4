// Writers of the single syntax elements, shared by the frame writer (internal to vp6enc).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vp6/syntax.h"
#include "vp6enc/bit_writer.h"
#include "vp6enc/bool_encoder.h"
#include "vp6enc/writer.h"

namespace qdx {

// Header: checks the fields against the writer state (version and profile of inter frames
// come from it); kWriteOk or kWriteBadField.
int32_t enc_check_header(const Vp6Writer& w, const WriteHeader& h);
// The plain leading bits, with the partition offset when the frame has one.
std::vector<uint8_t> enc_header_plain(const WriteHeader& h, int32_t version, int32_t profile,
                                      uint32_t partition_offset);
// Bytes of the plain leading bits.
uint32_t enc_header_plain_size(const WriteHeader& h, int32_t profile);
// The header fields coded in the first partition.
void enc_header_bool(BoolEncoder& e, const WriteHeader& h, int32_t version, int32_t profile);

// Probability updates, applied to `pt` exactly as the decoder applies them.
int32_t enc_mode_updates(BoolEncoder& e, ProbTables& pt, const ModeUpdates& u);
int32_t enc_mv_updates(BoolEncoder& e, ProbTables& pt, const MvUpdates& u);
int32_t enc_coeff_updates(BoolEncoder& e, ProbTables& pt, const CoeffUpdates& u, bool key,
                          int32_t version);
int32_t enc_mode_delta(BoolEncoder& e, int32_t delta);

// The token of a coefficient magnitude: the magnitude itself up to 4, above it the category 5
// to 10 whose range holds it (categories start at 5, 7, 11, 19, 35 and 67).
inline int enc_magnitude_token(uint32_t m) {
  if (m <= 4) return static_cast<int>(m);
  if (m <= 6) return 5;
  if (m <= 10) return 6;
  if (m <= 18) return 7;
  if (m <= 34) return 8;
  if (m <= 66) return 9;
  return 10;
}

// A 7-bit probability code and the probability it stands for.
inline uint8_t enc_prob7(int32_t v) { return static_cast<uint8_t>(v == 0 ? 1 : 2 * v); }

// The macroblock grid of the current frame: modes and vectors with the three-macroblock
// margin of intra entries around it, for the candidate search.
struct EncGrid {
  int32_t rows = 0, cols = 0;  // extended
  std::vector<uint8_t> modes;
  std::vector<MotionVector> vectors;
  void reset(int32_t mb_rows, int32_t mb_cols);
};

// Nearest/near search at extended (r, c) for reference 1 or 2; answers the vector context.
int32_t enc_find_candidates(const EncGrid& g, int32_t r, int32_t c, int32_t ref,
                            VectorCandidates& out);
void enc_mode(BoolEncoder& e, const ProbTables& pt, int32_t v, int32_t t, int32_t mode);
// A vector relative to pred; kWriteUnrepresentable when a difference exceeds 255.
int32_t enc_coded_vector(BoolEncoder& e, const ProbTables& pt, MotionVector pred, MotionVector mv);

// Boolean tokens of one block; updates both nonzero flags. kWriteUnrepresentable for a token
// list the syntax cannot carry.
int32_t enc_block_tokens_bool(BoolEncoder& e, const ProbTables& pt, int32_t plane,
                              ContextEntry& above, ContextEntry& left,
                              std::span<const Token> tokens);
// The same for a list that enc_tokens_valid (boolean syntax) accepts, unchecked.
void enc_block_tokens_bool_valid(BoolEncoder& e, const ProbTables& pt, int32_t plane,
                                 ContextEntry& above, ContextEntry& left,
                                 std::span<const Token> tokens);
// Checks a token list: a DC token, then AC tokens ending with an end of block or at index 64.
// `huffman` allows the DC end of block and zero runs before an end of block.
bool enc_tokens_valid(std::span<const Token> tokens, bool huffman);

// Prefix codes of a Huffman frame, built by the decoder's construction.
struct HuffCode {
  uint32_t bits;
  int32_t length;
};
struct EncHuffCodes {
  HuffCode dc[2][12];
  HuffCode ac[36][12];  // (t * 2 + plane) * 6 + band
  HuffCode run[2][9];
};
void enc_huffman_codes(EncHuffCodes& codes, const ProbTables& pt);
// Codes of every symbol of one decoder table of n leaves.
void enc_codes_from_table(const uint16_t* table, int32_t n, HuffCode* out);
void enc_skip_count(BitWriter& w, uint32_t count);

// Huffman decisions of one block: whether its DC or AC is covered by a run counter, and the
// skip count it sends.
struct HuffBlockPlan {
  bool dc_skipped = false;
  bool dc_end = false;  // the DC symbol ends the block
  uint32_t dc_count = 0;
  bool ac_skipped = false;
  uint32_t ac_count = 0;
};
// Plans the run counters of one plane's blocks in decoding order.
void enc_plan_huffman(const std::vector<std::span<const Token>>& blocks,
                      std::vector<HuffBlockPlan>& plans);
void enc_block_tokens_huffman(BitWriter& w, const EncHuffCodes& codes, const ProbTables& pt,
                              int32_t plane, std::span<const Token> tokens,
                              const HuffBlockPlan& plan);

}  // namespace qdx
