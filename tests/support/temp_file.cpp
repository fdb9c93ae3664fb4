/*
 * Gives each test file a folder of its own, whose lifetime bounds the file's. Failures to create
 * or write throw, while clean-up is silent.
 */
#include "tests/support/temp_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/test_system.h"

namespace qdx::test {

TempDir::TempDir() {
  const std::string made = make_temp_dir("qdx-test-");
  if (made.empty()) throw std::runtime_error("no temporary folder");
  dir_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor must; the result is
  // ignored.
  std::filesystem::remove_all(dir_, ec);
}

// dir_ is declared before path_, so the folder exists when the path is formed.
TempFile::TempFile(const std::string& name, const std::vector<uint8_t>& bytes)
    : path_(dir_.file(name)) {
  std::ofstream out(path_, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path_);
}

void TempFile::overwrite(size_t offset, const std::vector<uint8_t>& bytes) const {
  // Opening with in as well as out keeps the existing contents; out alone would truncate them.
  std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot overwrite " + path_);
}

}  // namespace qdx::test
