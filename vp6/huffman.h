// Huffman-coded coefficients: code construction from probabilities, bit reader, block syntax.
#pragma once

#include <cstdint>

#include "vp6/syntax.h"

namespace qdx {

struct Vp6Core;

struct HuffmanBitReader {
  uint32_t bits;    // unread bits in window
  uint32_t window;  // next bit at position bits - 1
  const uint8_t* cur;
  const uint8_t* end;
};

// Leaf weights of the twelve token symbols from eleven node probabilities, and of the nine
// run symbols from fourteen run probabilities.
void huffman_token_weights(const uint8_t* p, uint32_t* w);
void huffman_run_weights(const uint8_t* r, uint32_t* w);

// Builds the tree of n (2..12) leaves into `table` (2n - 2 entries used). Zero weights are
// raised to 1 in place. Even entries point at an entry pair; odd ones are leaves 2s + 1.
void huffman_build(uint32_t* weights, int n, uint16_t* table);

// Every code table of a Huffman frame from the current probabilities.
void huffman_build_codes(HuffmanCodes& codes, const ProbTables& pt);

void huffman_reader_init(HuffmanBitReader& r, const uint8_t* start, const uint8_t* end);
uint32_t huffman_read_bits(HuffmanBitReader& r, int n);  // n <= 11, most significant first
uint32_t huffman_read_symbol(HuffmanBitReader& r, const uint16_t* table);
uint32_t huffman_read_skip_count(HuffmanBitReader& r);

// One block; returns its idct_class. dc_skip and ac_skip are the counters of the block's plane.
int32_t huffman_decode_block(HuffmanBitReader& r, const HuffmanCodes& codes, const ProbTables& pt,
                             int plane, uint32_t& dc_skip, uint32_t& ac_skip, int16_t* coeffs);

// Start of a Huffman frame: code tables, the Huffman band table, cleared run counters.
void huffman_frame_setup(Vp6Core& core);
// All six blocks of the current macroblock.
void huffman_decode_mb(Vp6Core& core);

}  // namespace qdx
