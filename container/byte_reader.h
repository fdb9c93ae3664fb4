// Bounded big-endian reader over a byte buffer with a sticky failure flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qdx {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + (data ? size : 0)) {}

  bool failed() const { return failed_; }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }

  // Every getter answers 0 once the reader has failed; a read past the end fails it.
  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  double f64() {
    const uint64_t bits = take(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Pointer to the next `n` bytes, advancing past them; null (and failed) when fewer remain.
  const uint8_t* bytes(size_t n) {
    if (failed_ || n > remaining()) {
      failed_ = true;
      return nullptr;
    }
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }
  void skip(size_t n) { bytes(n); }

 private:
  uint64_t take(size_t n) {
    const uint8_t* b = bytes(n);
    if (b == nullptr) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
};

}  // namespace qdx
