// Entry functions of the fuzz targets. The libFuzzer executables call them, and the replay
// test runs every committed seed and reproducer through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {
namespace hostemu {
class HostEmulator;
}

namespace fuzz {

// Largest key frame the fuzz targets let through, in macroblocks (352x288); larger
// frames are skipped so that each input stays fast.
inline constexpr int32_t kMaxMacroblocks = 396;

// A packet sequence for one decoder, optionally with a linked alpha decoder.
//   byte 0: bit 0 alpha pair mode (packets alternate alpha, colour), bits 1-3 postprocessing
//           type, bit 4 decode twice, with the scalar pixel kernels and with every
//           instruction-set level, and compare all that is handed out, bit 5 convert into a
//           surface, bit 6 bottom-up surface, bit 7 table converter (else the SIMD one)
//   byte 1: get-frame size: low nibble columns and high nibble rows taken off the probed size;
//           0xFF asks for one macroblock more than the frame has
//   byte 2: low 5 bits the step of the made-up clock behind the adaptive postprocessing level,
//           bits 5-6 the surface shape (exact, padded rows, smaller than the picture, negative
//           stride), bit 7 the converter the processor picks instead of the one of bit 7 above
//   then packets, each a 16-bit little-endian field and that many bytes (cut at the end): the
//   length in its low 14 bits (0x3FFF: the rest of the input), bit 15 probes the packet's size
//   before its decode, bit 14 skips the get-frame after it. A length of 0x3FFE is a control
//   packet of one byte b instead: allocation 1 + b from there on fails (as the first packet,
//   counted from the decoders' creation).
// Answers 0 unless a handed-out frame broke an invariant (then a trap).
int vp6_decode_input(const uint8_t* data, size_t size, int32_t max_macroblocks = kMaxMacroblocks);

// Any bytes as a QDX file through the header check and the scanner, and as script data.
int container_scan_input(const uint8_t* data, size_t size);

// A QDX file and a list of requests through the whole plug-in on a loaded host.
//   byte 0: number n of request bytes (low 4 bits) and, in bits 4-6, a limit m: when m is not
//   0 the host's memory service fails after m - 1 allocations; then n request bytes, then the
//   file. Each request byte: high three bits the request (0 information, 1 frame number, 2
//   awkward frame time, 3 audio, 4 awkward audio request, 5 quiet, cut the file and reopen, 6
//   preferred size or (argument 16 and up) a call with a missing record or an unserved
//   selector, 7 close and open again or open a missing path), low five bits its argument.
int plugin_input(hostemu::HostEmulator& host, const uint8_t* data, size_t size);

}  // namespace fuzz
}  // namespace qdx
