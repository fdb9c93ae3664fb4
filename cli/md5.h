// MD5 digests of decoded planes for the decode command's report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdx::cli {

class Md5 {
 public:
  Md5();
  void update(const uint8_t* data, size_t size);
  // Lower-case hexadecimal digest; the object is spent afterwards.
  std::string hex();

 private:
  void block(const uint8_t* p);
  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t fill_ = 0;
};

// Digest of the visible rows of a plane.
std::string md5_plane(const uint8_t* first, int32_t width, int32_t height, int32_t stride);

}  // namespace qdx::cli
