// `qdx audio`: the WAV it writes, to a file and to standard output, and its failure lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/importer/audio_fixture.h"

namespace qdx::test {
namespace {

// Runs the command-line tool through a shell pipe and checks what comes back. The success test
// builds a clip with known samples, has the tool write them to a file and to standard output, and
// compares both WAVs with the same reference. The failure test looks for a non-zero status and a
// telling phrase in the output. Both are skipped when the tool has not been built.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

// The status stays -1 when the pipe cannot be opened.
struct CliRun {
  int status = -1;
  std::vector<uint8_t> out;
};

CliRun run(const std::string& args) {
  // Standard error is merged into the captured bytes, so failure messages can be searched, and any
  // message printed beside a WAV on standard output would break its comparison.
  const std::string command =
      std::string(QDX_TOOL) + " --plugin " + plugin_path() + " " + args + " 2>&1";
  CliRun r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.insert(r.out.end(), buf, buf + n);
  // On POSIX this is the raw wait status, not the exit code, so compare it only with zero.
  r.status = pclose(p);
  return r;
}

// A file that cannot be opened gives an empty vector, which the size check in expect_wav then
// rejects.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Checks a float WAV of `channels` x `rate` against the reference samples.
void expect_wav(const std::vector<uint8_t>& wav, uint32_t channels, uint32_t rate,
                const std::vector<float>& reference) {
  // The expected header takes 58 bytes: 12 for RIFF, 26 for the format chunk, 12 for the fact
  // chunk and 8 for the data chunk's head. The assertion stops the fixed-offset reads below from
  // running past a short file.
  ASSERT_GE(wav.size(), 58u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(wav, 20), 3u);  // IEEE float
  EXPECT_EQ(le16(wav, 22), channels);
  EXPECT_EQ(le32(wav, 24), rate);
  EXPECT_EQ(le32(wav, 28), rate * channels * 4);
  EXPECT_EQ(le16(wav, 32), channels * 4);
  EXPECT_EQ(le16(wav, 34), 32u);
  EXPECT_EQ(std::string(wav.begin() + 50, wav.begin() + 54), "data");
  const uint32_t data = le32(wav, 54);
  ASSERT_EQ(data, wav.size() - 58);
  // Both lengths must match before the memcmp, which reads data bytes from each side.
  ASSERT_EQ(data, reference.size() * 4);
  EXPECT_EQ(le32(wav, 46), reference.size() / channels);  // fact: sample frames
  // Samples must match bit for bit, with no tolerance.
  EXPECT_EQ(std::memcmp(wav.data() + 58, reference.data(), data), 0);
}

bool cli_built() { return std::filesystem::exists(QDX_TOOL); }

TEST(CliAudio, WritesTheDecodedSamplesAsFloatWav) {
  if (!cli_built()) GTEST_SKIP() << QDX_TOOL << " not built";
#if defined(_WIN32)
  GTEST_SKIP() << "the tool's standard output through the C runtime's pipe is not checked here";
#endif
  ClipSpec params;
  params.sample_rate = 22050;
  params.channels = 2;
  params.frames = 15000;
  params.per_tag = 3;
  const Clip clip = make_clip(params);
  TempFile file("clip.qdx", clip.file);
  const std::string wav = file.path() + ".wav";

  // The second run leaves out --chunk, yet both must equal the same reference, so the chunk size
  // may not change the samples.
  const CliRun to_file = run("audio " + file.path() + " -o " + wav + " --chunk 1000");
  ASSERT_EQ(to_file.status, 0) << std::string(to_file.out.begin(), to_file.out.end());
  expect_wav(slurp(wav), 2, 22050, clip.reference);

  const CliRun to_stdout = run("audio " + file.path() + " -o -");
  ASSERT_EQ(to_stdout.status, 0);
  expect_wav(to_stdout.out, 2, 22050, clip.reference);
}

TEST(CliAudio, FailuresAreOneLineNamingTheFile) {
  if (!cli_built()) GTEST_SKIP() << QDX_TOOL << " not built";
  ClipSpec params;
  params.frames = 3000;
  const Clip clip = make_clip(params);
  std::vector<uint8_t> not_qdx = clip.file;
  // Only the first byte differs from a valid clip.
  not_qdx[0] = 'X';
  TempFile bad("bad.qdx", not_qdx);
  const struct {
    std::string args;
    std::string reason;
  } cases[] = {
      {"audio " + bad.path() + " -o -", bad.path() + ": not a QDX file"},
      {"audio " + bad.path() + ".missing -o -", "cannot be opened"},
      {"audio " + bad.path() + " -o - --chunk 0", "chunk"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    const std::string text(r.out.begin(), r.out.end());
    EXPECT_NE(r.status, 0) << c.args;
    // Printing the captured text shows what the tool said instead.
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qdx::test
