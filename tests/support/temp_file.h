// A file of the tests in a folder of its own in the system's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdx::test {

// The file `name` holding `bytes` in a fresh folder (so that it keeps the name asked for),
// removed with its folder with the object; throws where it cannot be made or written.
class TempFile {
 public:
  TempFile(const std::string& name, const std::vector<uint8_t>& bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  // Overwrites `bytes.size()` bytes at `offset` in place (the file stays the same size).
  void overwrite(size_t offset, const std::vector<uint8_t>& bytes) const;

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace qdx::test
