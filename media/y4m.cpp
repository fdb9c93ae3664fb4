// YUV4MPEG2 reader and writer.
#include "media/y4m.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/utf8_file.h"

namespace qdx {
namespace {

// Turns YUV4MPEG2 streams into planar pictures and writes such streams. The reader's constructor
// parses the one header line and settles the size, rate and aspect, plus the number of chroma
// bytes to skip per frame. read() relies on those values to consume one FRAME line and its planes
// per call, so a successful call leaves the stream at the next frame's start. The writer puts out
// its header on construction and then takes planes of that same size at each write.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw std::runtime_error(path + ": " + why);
}

// Reads one line (without the newline) of at most `limit` bytes; false at end of file.
bool read_line(std::FILE* f, std::string& line, size_t limit) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(f);
    // A last line without its newline also gives false but leaves its bytes in `line`; read() uses
    // that to tell a cut header from a clean end.
    if (c == EOF) return false;
    if (c == '\n') return true;
    // Bounds the memory a stream without newlines can take. A line of exactly `limit` bytes still
    // passes, because its newline is seen first.
    if (line.size() >= limit) return false;
    line.push_back(static_cast<char>(c));
  }
}

// Rounds up so that an odd size keeps its last column or row: 5 gives 3.
size_t chroma(int32_t n) { return static_cast<size_t>((n + 1) / 2); }

// A decimal header field such as the 640 of W640: false unless the whole text is a number that
// fits in 32 bits (an overlong or malformed field is refused, never taken as 0 or wrapped).
bool parse_field(std::string_view text, int32_t& out) {
  const char* end = text.data() + text.size();
  // Overflow shows in ec and trailing text in ptr: "640x" parses 640 into `out` but stops before
  // the end, so it fails.
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

Y4mReader::Y4mReader(const std::string& name, Y4mPlanes planes)
    : path_(name == "-" ? "standard input" : name), planes_(planes) {
  // "-" streams from standard input: read once, front to back, never closed here.
  owned_ = name != "-";
  file_ = owned_ ? open_utf8(name, "rb") : stdin;
  const std::string& path = path_;
  if (!file_) refuse(path, "cannot be opened");
  std::string header;
  std::string why;
  if (!read_line(file_, header, 4096) || header.rfind("YUV4MPEG2", 0) != 0)
    why = "not a YUV4MPEG2 stream";
  // Stands for a header without a C tag, which therefore counts as 4:2:0.
  std::string colour = "420jpeg";
  bool size_ok = true, rate_ok = true;
  size_t at = 9;
  while (why.empty() && at < header.size()) {
    while (at < header.size() && header[at] == ' ') ++at;
    size_t end = header.find(' ', at);
    if (end == std::string::npos) end = header.size();
    const std::string_view tok = std::string_view(header).substr(at, end - at);
    at = end;
    // Trailing spaces leave an empty token, and tok[0] below needs a character.
    if (tok.empty()) continue;
    const std::string_view v = tok.substr(1);
    switch (tok[0]) {
      // The parse stands first so that it runs even after an earlier failure, while one bad size
      // field keeps size_ok false for good.
      case 'W': size_ok = parse_field(v, width_) && size_ok; break;
      case 'H': size_ok = parse_field(v, height_) && size_ok; break;
      case 'F': {
        const size_t colon = v.find(':');
        // A rate without a colon is over 1: F25 gives 25:1, F30000:1001 keeps both numbers.
        rate_den_ = 1;
        rate_ok = parse_field(v.substr(0, colon), rate_num_) &&
                  (colon == std::string_view::npos || parse_field(v.substr(colon + 1), rate_den_));
        break;
      }
      case 'I':
        if (v.empty() || (v[0] != 'p' && v[0] != '?'))
          why = "interlaced pictures are not supported";
        break;
      case 'C': colour = v; break;
      case 'A': {
        // Pixel aspect N:D; anything unreadable counts as unknown (0:0).
        const size_t colon = v.find(':');
        // Parsing into locals keeps a half-readable pair such as 1:x from changing the members.
        int32_t n = 0, d = 0;
        if (colon != std::string_view::npos && parse_field(v.substr(0, colon), n) &&
            parse_field(v.substr(colon + 1), d)) {
          aspect_num_ = n;
          aspect_den_ = d;
        }
        break;
      }
      default: break;  // extensions
    }
  }
  const bool is420 =
      colour == "420jpeg" || colour == "420paldv" || colour == "420mpeg2" || colour == "420";
  // With kLumaOnly, the chroma bytes of each frame are skipped; -1: a layout that is not read.
  const size_t w = width_ > 0 ? static_cast<size_t>(width_) : 0;
  // A missing or negative size counts as 0 here, since sizes are checked only after the layout.
  const size_t h = height_ > 0 ? static_cast<size_t>(height_) : 0;
  int64_t skip = is420 ? 0 : -1;
  // Each branch counts both chroma planes, rounding partial blocks up. For 5 by 3 pixels, 4:2:0
  // takes 2*3*2 = 12 bytes, 4:1:1 takes 2*2*3 = 12, 4:2:2 takes 2*3*3 = 18 and 4:4:4 takes 2*5*3 =
  // 30.
  if (planes == Y4mPlanes::kLumaOnly) {
    if (is420)
      skip = static_cast<int64_t>(2 * ((w + 1) / 2) * ((h + 1) / 2));
    else if (colour == "mono")
      skip = 0;
    else if (colour == "411")
      skip = static_cast<int64_t>(2 * ((w + 3) / 4) * h);
    else if (colour == "422")
      skip = static_cast<int64_t>(2 * ((w + 1) / 2) * h);
    else if (colour == "444")
      skip = static_cast<int64_t>(2 * w * h);
  }
  const bool readable = skip >= 0;
  // The first cause found is the one reported: parsing, then layout, size and rate.
  if (!why.empty()) {
    // already refused while parsing
  } else if (!readable) {
    why = "colour space C" + colour +
          (planes == Y4mPlanes::kLumaOnly ? " is not 8-bit mono, 4:1:1, 4:2:0, 4:2:2 or 4:4:4"
                                          : " is not 8-bit 4:2:0");
  } else if (!size_ok || width_ <= 0 || height_ <= 0) {
    why = "missing or bad picture size";
  } else if (width_ > 4080 || height_ > 4080) {
    why = "picture size above 4080 is not supported";
  } else if (!rate_ok || rate_num_ <= 0 || rate_den_ <= 0) {
    why = "missing or bad frame rate";
  }
  // The destructor does not run when a constructor throws, so an owned file has to be closed here
  // first.
  if (!why.empty()) {
    if (owned_) std::fclose(file_);
    file_ = nullptr;
    refuse(path, why);
  }
  chroma_bytes_ = static_cast<size_t>(skip);
}

Y4mReader::~Y4mReader() {
  if (file_ && owned_) std::fclose(file_);
}

// frames_ rises only after a whole picture is in, so it also serves as the zero-based frame number
// in the messages. After a throw, `out` may be partly filled.
bool Y4mReader::read(Y4mPicture& out) {
  std::string line;
  if (!read_line(file_, line, 1024)) {
    // Only an end of file before any byte of a header is clean; a partial line, an overlong one or
    // a read error throws.
    if (line.empty() && std::feof(file_)) return false;
    refuse(path_, "truncated frame header at frame " + std::to_string(frames_));
  }
  // Only the start is compared, so parameters after FRAME are accepted and ignored.
  if (line.rfind("FRAME", 0) != 0)
    refuse(path_, "bad frame header at frame " + std::to_string(frames_));
  const size_t luma = static_cast<size_t>(width_) * height_;
  const size_t ch = chroma(width_) * chroma(height_);
  out.y.resize(luma);
  if (planes_ == Y4mPlanes::kLumaOnly) {
    // 128 is neutral chroma, so the matte comes out as a grey picture.
    out.u.assign(ch, 128);
    out.v.assign(ch, 128);
    if (std::fread(out.y.data(), 1, luma, file_) != luma)
      refuse(path_, "truncated frame " + std::to_string(frames_));
    uint8_t skipped[4096];
    // Reading instead of seeking also works on piped input and notices a frame cut short in its
    // chroma. 10000 bytes go as 4096, 4096 and 1808.
    for (size_t left = chroma_bytes_; left > 0;) {
      const size_t n = left < sizeof skipped ? left : sizeof skipped;
      if (std::fread(skipped, 1, n, file_) != n)
        refuse(path_, "truncated frame " + std::to_string(frames_));
      left -= n;
    }
    ++frames_;
    return true;
  }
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
  file_ = open_utf8(path, "wb");
  if (!file_) refuse(path, "cannot be created");
  std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", width, height, rate_num,
               rate_den);
}

Y4mWriter::~Y4mWriter() { close(); }

// Planes are tightly packed: for 5 by 3 pixels, y has 15 bytes and u and v 6 each. After close()
// the call does nothing.
void Y4mWriter::write(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
  if (!file_) return;
  const size_t ch = chroma(width_) * chroma(height_);
  std::fputs("FRAME\n", file_);
  std::fwrite(y, 1, static_cast<size_t>(width_) * height_, file_);
  std::fwrite(u, 1, ch, file_);
  std::fwrite(v, 1, ch, file_);
}

// Clearing file_ makes a second close harmless, as when the destructor follows an explicit call.
void Y4mWriter::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace qdx
