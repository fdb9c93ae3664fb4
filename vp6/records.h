// Decoder state records: the caller's handle, the decoding state and the per-block state.
#pragma once

#include <cstdint>

#include "vp6/bool_decoder.h"
#include "vp6/frame_buffer.h"
#include "vp6/geometry.h"
#include "vp6/huffman.h"
#include "vp6/prob_model.h"
#include "vp6/syntax.h"
#include "vp6/vp6.h"

namespace qdx {

struct QuantTables;     // vp6/dequant.h
struct PostprocState;   // vp6/pixel/postproc_state.h
struct ColorConverter;  // output/

struct Vp6Instance {
  Vp6Core* core;
  ColorConverter* output;
  int32_t width;  // size requested by the last successful get-frame; 0 after a failed one
  int32_t height;
  PlanePointers* planes;
  int32_t y_stride;
  int32_t uv_stride;
  int32_t alpha_stride;
  int32_t postproc_type;
};

struct BlockState {
  int16_t* dequant;     // 64 factors: luma for blocks 0..3, chroma for 4 and 5
  int16_t* coeffs;      // 64 coefficients in zigzag order; the inverse transform clears them
  int16_t* residual;    // 64 samples, raster order
  uint8_t* prediction;  // 8x8, stride 8
  uint8_t* scratch;     // 12x12 filtered reference copy, stride 16
  int32_t mv_shift;     // 2 luma, 3 chroma
  int32_t mv_mask;      // 3 luma, 7 chroma
  int32_t ref_stride;
  int32_t stride;
  ContextEntry* above;
  ContextEntry* left;
  int16_t* last_dc;    // the plane's three last-DC values, by reference frame
  int32_t offset;      // top-left sample from the start of a frame buffer; same in every frame
  int32_t idct_class;  // 0..64
  bool residual_zero;  // the transform was skipped: the reconstruction copies the prediction
  int32_t mode;
  MotionVector mv;
};

struct HeaderBitReader {
  const uint8_t* start;
  uint32_t length;
  uint32_t window;  // next unread bit at bit 31
  uint32_t bits_left;
  uint32_t next_offset;
};

struct Vp6Core {
  // 1. the six blocks of the current macroblock (0..3 luma raster order, 4 U, 5 V)
  BlockState blocks[6];

  // 2. current macroblock
  int32_t mb_mode;
  VectorCandidates candidates[2];  // [0] previous frame, [1] golden frame

  // 3. coefficient work area and contexts
  uint8_t* coeff_area;         // 3840 bytes: six blocks of coeffs, residual, prediction, scratch
  ContextEntry left_ctx[4];    // luma upper pair, luma lower pair, U, V
  ContextEntry* above_ctx[3];  // Y, U, V
  int32_t above_count[3];      // entries: block columns + 8, block columns / 2 + 8
  int16_t last_dc[3][3];       // [plane][reference]

  // 4. dequantisation state
  QuantTables* quant;

  // 5. readers of the partitions
  BoolDecoder bool_dec[2];  // [0] first partition, [1] coefficient partition
  HuffmanBitReader huff_reader;

  // 6.
  uint8_t version;
  uint8_t profile;

  // 7. postprocessing control
  int32_t postproc_level;
  uint32_t postproc_budget;  // 0: fixed level

  // 8.
  uint8_t is_inter;
  double inv_frequency;

  // 9. geometry: the frame layout and the numbers the stages read from it
  Vp6FrameGeometry geometry;
  int32_t width;
  int32_t height;
  int32_t y_stride;
  int32_t uv_stride;
  int32_t block_rows;
  int32_t block_cols;
  int32_t y_plane_size;
  int32_t yu_plane_size;
  int32_t mv_min_x;  // bounds of a block's top-left in quarter samples of the buffer
  int32_t mv_max_x;
  int32_t mv_min_y;
  int32_t mv_max_y;
  int32_t ext_mb_count;
  int32_t ext_mb_rows;
  int32_t ext_mb_cols;

  // 10.
  uint8_t* current_base;
  uint8_t* golden_base;
  uint8_t* previous_base;
  PostprocState* postproc;
  int32_t prev_mode;

  // 11. probabilities and scans
  ProbTables probs;  // probabilities, scans, band table
  uint8_t filter_mode;
  uint8_t max_vector_code;
  int32_t variance_threshold;
  uint8_t filter_selection;
  uint8_t golden_refresh;
  int32_t postproc_q;
  int32_t neighbour_offsets[12];
  uint8_t* mode_map;         // one byte per extended macroblock
  MotionVector* vector_map;  // one vector per extended macroblock
  HuffmanCodes huff;

  // 12.
  HeaderBitReader header_reader;
  uint32_t partition_offset;
  uint8_t huffman;
  uint32_t dc_skip[2];
  uint32_t ac_skip[2];
  uint8_t filtered_reference;
  uint8_t is_alpha;
  uint8_t separated;
  uint8_t size_known;  // a key frame has set the geometry (cleared when a rebuild fails)

  // 13. frame records
  PlanarFrame* postproc_frames[2];
  PlanarFrame* previous;
  PlanarFrame* current;
  PlanarFrame* golden;
  PlanarFrame* last_output;
  PlanarFrame* parked[5];  // 0..2 reference frames, 3..4 postprocessing output frames
  // The record the last get-frame handed out, and where it waits when a second size change
  // replaces it in its parking slot: it stays valid until the next get-frame or destruction.
  const PlanarFrame* handed_out;
  PlanarFrame* kept_handout;

  // 14. timing
  double last_decode_time;
  double decode_time;
  double postproc_time[5];

  // 15.
  uint8_t decode_failed;
  uint8_t frame_decoded;  // a frame has been decoded since creation
};

}  // namespace qdx
