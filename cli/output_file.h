// Outputs that appear under their name only when complete: written to a temporary file beside
// the target and renamed onto it at the end; "-" is standard output and a device or pipe named
// as the output is written directly.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qdx::cli {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output not committed is removed (its temporary file; never a device)
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the temporary file (or takes standard output, or opens the device); false with the
  // system's reason in error(), e.g. "cannot be created: Permission denied".
  bool open(const std::string& path);
  bool is_open() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }

  // False once anything was lost; error() then says why.
  bool write(const void* data, size_t size);
  // Flushes, closes and renames the temporary file onto the target. False with error() when
  // anything was lost: the target is then left as it was.
  bool commit();
  // Gives up: the temporary file is removed, the target left as it was.
  void discard();

  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what, int err);

  std::FILE* stream_ = nullptr;
  std::string path_;    // as given
  std::string target_;  // where the rename goes (a link named as the output is followed)
  std::string temp_;    // empty when writing directly
  bool owned_ = false;
  bool failed_ = false;
  std::string error_;
};

// Writes `size` bytes to `path` through an OutputFile; false with the reason in `error`.
bool write_whole_file(const std::string& path, const void* data, size_t size, std::string* error);

// A directory that outputs go into: made when missing, and checked to take new files. False
// with the reason, e.g. "cannot create the directory: Permission denied".
bool prepare_directory(const std::string& dir, std::string* error);

}  // namespace qdx::cli
