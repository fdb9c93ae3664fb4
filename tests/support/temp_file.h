// Folders and files of the tests in the system's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qdx::test {

// A fresh, empty folder, removed with everything in it with the object; throws where none can
// be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// The file `name` holding `bytes` in a TempDir of its own (so that it keeps the name asked for),
// removed with it; throws where it cannot be made or written.
class TempFile {
 public:
  TempFile(const std::string& name, const std::vector<uint8_t>& bytes);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  // Overwrites `bytes.size()` bytes at `offset` in place (the file stays the same size).
  void overwrite(size_t offset, const std::vector<uint8_t>& bytes) const;

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace qdx::test
