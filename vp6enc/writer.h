// VP6 bitstream writer: frames built from chosen syntax (header fields, probability updates,
// modes and vectors, coefficient tokens in boolean or Huffman coding).
#pragma once

#include <cstdint>
#include <vector>

#include "vp6/syntax.h"

namespace qdx {

// Answers of vp6enc_write_frame.
enum : int32_t {
  kWriteOk = 0,
  kWriteBadField = 1,         // a header field out of its range
  kWriteNoKeyFrame = 2,       // an inter frame before any key frame
  kWriteBadMacroblocks = 3,   // not one macroblock description per macroblock, or a bad mode
  kWriteUnrepresentable = 4,  // a value the syntax cannot carry (vector, coefficient, token list)
  kWriteTooLarge = 5,         // the first partition does not fit the 16-bit partition offset
};

// Header fields. Key frames send version, profile and the size; inter frames use the ones of
// the last key frame.
struct WriteHeader {
  bool key = true;
  int32_t quantizer = 0;  // 0..63
  bool separated = true;  // a separate coefficient partition (always present in profile 0)
  int32_t version = 8;    // key frames: 0..8
  int32_t profile = 3;    // key frames: 0..3
  int32_t mb_rows = 1;    // key frames: 1..255
  int32_t mb_cols = 1;
  uint8_t ignored[3] = {};  // key frames: the two 8-bit and the 2-bit values the decoder skips
  // Filter fields (profile above 0). In inter frames of version 8 they are sent only when
  // send_filter is set; before version 8 inter frames carry none.
  bool send_filter = true;
  int32_t filter_mode = 0;         // 0, 1 or 2
  int32_t variance_threshold = 0;  // filter mode 2; a multiple of 32 up to 992 before version 8
  int32_t max_vector_code = 0;     // filter mode 2: 0..7
  int32_t filter_selection = 0;    // version 8: 0..15
  bool golden_refresh = false;     // inter frames
  int32_t filtered_reference = 0;  // inter frames, profile above 0: 0, 2 or 3
  bool huffman = false;
};

// A 7-bit probability code v (0..127; the probability 2v, or 1 for 0), or -1 for no update.
inline constexpr int16_t kNoUpdate = -1;

struct CoeffUpdates {
  int16_t dc[2][11];        // [plane][node]
  int16_t ac[3][2][6][11];  // [context][plane][band][node], the read order
  int16_t run[2][14];       // [run group][node]
  bool send_scan = false;   // the scan flag; with it, the groups below
  int16_t scan_groups[64];  // 4-bit group of positions 1..63, or -1
  CoeffUpdates();
};

struct ModeUpdates {
  int32_t preset[3] = {-1, -1, -1};  // per vector context: a preset number 0..15, or -1
  bool send_deltas[3] = {};
  int16_t delta[3][10][2] = {};  // [context][t]{A, B}: 0, +-4, +-8, 12, 16, 20, 24, 4k
};

struct MvUpdates {
  int16_t long_form[2];  // [component 0 = x, 1 = y]
  int16_t sign[2];
  int16_t short_tree[2][7];
  int16_t long_bits[2][8];
  MvUpdates();
};

// One coefficient token of a block's explicit syntax.
enum class TokenKind : uint8_t { kValue, kZeroRun, kEndOfBlock };
struct Token {
  TokenKind kind;
  int16_t value;  // kValue: the coefficient (the DC token may be 0); kZeroRun: the run length
};

struct BlockDesc {
  // Final coefficients by zigzag position, the DC after prediction: the writer takes the
  // prediction off and picks the tokens.
  int16_t coeffs[64] = {};
  // Or the tokens exactly as coded, in coding order: the DC first (a kValue, coded before
  // prediction, or in Huffman frames a kEndOfBlock that ends the block at once), then the AC
  // tokens (zero runs, values, an end of block). Huffman skip counts are still chosen here.
  bool use_tokens = false;
  std::vector<Token> tokens;
};

struct MacroblockDesc {
  int32_t mode = kModeIntra;  // key frames: ignored, every macroblock is intra
  // Modes 2 and 6: the vector. Coded magnitudes below 8 take the short form, 8 to 255 the long.
  MotionVector mv{0, 0};
  int32_t block_mode[4] = {};     // mode 7: 0, 2, 3 or 4 per luma block
  MotionVector block_mv[4] = {};  // mode 7, block mode 2: the block's vector
  BlockDesc blocks[6];
};

struct FrameDesc {
  WriteHeader header;
  ModeUpdates modes;  // inter frames
  MvUpdates vectors;  // inter frames
  CoeffUpdates coeffs;
  std::vector<MacroblockDesc> macroblocks;  // raster order, one per macroblock
};

// What the writer resolved, per macroblock in raster order: the mode, the six block vectors
// and the six DC coefficients after prediction (as the decoder will have them).
struct WrittenMacroblock {
  int32_t mode;
  MotionVector block_mv[6];
  int16_t final_dc[6];
};

// The writer's model of the decoder state that persists between frames.
struct Vp6Writer {
  ProbTables probs{};
  bool have_key = false;
  int32_t version = 0;
  int32_t profile = 0;
  int32_t mb_rows = 0;
  int32_t mb_cols = 0;
};

// Writes one frame (the packet payload the decoder takes) into `out`; on failure `out` is
// empty and the writer state is unchanged.
int32_t vp6enc_write_frame(Vp6Writer& w, const FrameDesc& frame, std::vector<uint8_t>& out,
                           std::vector<WrittenMacroblock>* written = nullptr);

// Whether the decoder's bounds test passes a vector: for the whole macroblock at visible
// (mb_row, mb_col) when block is -1, else for luma block 0..3 of a four-vector macroblock.
// A failing vector ends the decoder's frame body at that macroblock.
// Inline: the motion search asks it for every vector it weighs.
inline bool vp6enc_vector_in_bounds(int32_t mb_rows, int32_t mb_cols, int32_t mb_row,
                                    int32_t mb_col, int32_t block, MotionVector mv) {
  // Quarter samples of the reference buffer, whose macroblock grid has a margin of three.
  const int32_t bx = block == 1 || block == 3 ? 32 : 0;
  const int32_t by = block >= 2 ? 32 : 0;
  const int32_t size = block < 0 ? 64 : 32;
  const int32_t x = 64 * (mb_col + 3) + bx + mv.x;
  const int32_t y = 64 * (mb_row + 3) + by + mv.y;
  return x >= 8 && x + size < 64 * (mb_cols + 6) - 8 && y >= 8 && y + size < 64 * (mb_rows + 6) - 8;
}

// The tokens the writer chooses for a block of coefficients in coding order (index i holds
// the coefficient at scan position i, the DC as coded): DC value, then runs, values and an end
// of block when zeros remain.
std::vector<Token> vp6enc_tokens_for(const int16_t* coded);
// The same tokens into `out` (room for 64); answers their number.
int32_t vp6enc_tokens_into(const int16_t* coded, Token* out);

}  // namespace qdx
