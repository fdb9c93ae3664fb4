// YUV4MPEG2 reader and writer.
#include "vp6enc/y4m.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qdx {
namespace {

// Parses and emits raw 8-bit 4:2:0 video as a text stream header followed by frames, each a FRAME
// line and then the Y, U and V planes. The reader's constructor validates the header and fixes the
// picture size, and each later read relies on that size to know how many bytes to take. The
// writer's constructor emits the header, after which frames are appended until close. Reader
// failures surface as exceptions that begin with the path.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw std::runtime_error(path + ": " + why);
}

// Reads one line (without the newline) of at most `limit` bytes; false at end of file.
bool read_line(std::FILE* f, std::string& line, size_t limit) {
  // On failure the partial text stays in the line, which lets the frame reader tell a clean end
  // from a cut-off header.
  line.clear();
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c == '\n') return true;
    if (line.size() >= limit) return false;
    line.push_back(static_cast<char>(c));
  }
}

// Rounds up so an odd edge keeps its last chroma sample: 5 luma columns need 3.
size_t chroma(int32_t n) { return static_cast<size_t>((n + 1) / 2); }

}  // namespace

Y4mReader::Y4mReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) refuse(path, "cannot open");
  std::string header;
  if (!read_line(file_, header, 4096) || header.rfind("YUV4MPEG2", 0) != 0) {
    // A throwing constructor never runs its destructor, so the file must be closed by hand before
    // each refusal.
    std::fclose(file_);
    refuse(path, "not a YUV4MPEG2 stream");
  }
  std::string colour = "420jpeg";
  // Skips the 9-character signature. In "YUV4MPEG2 W352 H288" the first pass moves from 9 to 10
  // and cuts out "W352".
  size_t at = 9;
  while (at < header.size()) {
    while (at < header.size() && header[at] == ' ') ++at;
    size_t end = header.find(' ', at);
    if (end == std::string::npos) end = header.size();
    const std::string tok = header.substr(at, end - at);
    at = end;
    // Trailing spaces yield an empty token, and tok[0] below needs a real tag letter.
    if (tok.empty()) continue;
    const char* v = tok.c_str() + 1;
    switch (tok[0]) {
      case 'W': width_ = std::atoi(v); break;
      case 'H': height_ = std::atoi(v); break;
      case 'F': {
        const char* colon = std::strchr(v, ':');
        rate_num_ = std::atoi(v);
        rate_den_ = colon ? std::atoi(colon + 1) : 1;
        break;
      }
      case 'I':
        if (*v != 'p' && *v != '?') {
          std::fclose(file_);
          refuse(path, "interlaced pictures are not supported");
        }
        break;
      case 'C': colour = v; break;
      default: break;  // aspect, extensions
    }
  }
  // Exact matches, so a tag with a suffix such as "420p10" is refused.
  const bool is420 = colour == "420jpeg" || colour == "420paldv" || colour == "420mpeg2" ||
                     colour == "420";
  std::string why;
  if (!is420) why = "colour space C" + colour + " is not 8-bit 4:2:0";
  else if (width_ <= 0 || height_ <= 0) why = "missing or bad picture size";
  else if (width_ > 4080 || height_ > 4080) why = "picture size above 4080 is not supported";
  else if (rate_num_ <= 0 || rate_den_ <= 0) why = "missing or bad frame rate";
  if (!why.empty()) {
    std::fclose(file_);
    refuse(path, why);
  }
}

Y4mReader::~Y4mReader() {
  if (file_) std::fclose(file_);
}

// Returns false only when the stream ends exactly between frames; other failures throw. Parameters
// after FRAME are ignored.
bool Y4mReader::read(Y4mPicture& out) {
  std::string line;
  if (!read_line(file_, line, 1024)) {
    if (line.empty() && std::feof(file_)) return false;
    refuse(path_, "truncated frame header at frame " + std::to_string(frames_));
  }
  if (line.rfind("FRAME", 0) != 0)
    refuse(path_, "bad frame header at frame " + std::to_string(frames_));
  // Widened before multiplying, so the product is computed in size_t.
  const size_t luma = static_cast<size_t>(width_) * height_;
  const size_t ch = chroma(width_) * chroma(height_);
  out.y.resize(luma);
  out.u.resize(ch);
  out.v.resize(ch);
  if (std::fread(out.y.data(), 1, luma, file_) != luma ||
      std::fread(out.u.data(), 1, ch, file_) != ch || std::fread(out.v.data(), 1, ch, file_) != ch)
    refuse(path_, "truncated frame " + std::to_string(frames_));
  ++frames_;
  return true;
}

Y4mWriter::Y4mWriter(const std::string& path, int32_t width, int32_t height, int32_t rate_num,
                     int32_t rate_den)
    : width_(width), height_(height) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) refuse(path, "cannot create");
  std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", width, height, rate_num,
               rate_den);
}

Y4mWriter::~Y4mWriter() { close(); }

// Planes must be tightly packed, without row padding: a 5x3 picture supplies 15, 6 and 6 bytes.
// After close the call does nothing.
void Y4mWriter::write(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
  if (!file_) return;
  const size_t ch = chroma(width_) * chroma(height_);
  std::fputs("FRAME\n", file_);
  std::fwrite(y, 1, static_cast<size_t>(width_) * height_, file_);
  std::fwrite(u, 1, ch, file_);
  std::fwrite(v, 1, ch, file_);
}

void Y4mWriter::close() {
  if (file_) std::fclose(file_);
  // Clearing the pointer lets the destructor call this again after an explicit close.
  file_ = nullptr;
}

}  // namespace qdx
