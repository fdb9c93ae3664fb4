// Replays every committed seed and crash reproducer of the fuzz targets through the targets'
// entry functions. An input that breaks an invariant traps; the sanitizer build reports any
// out-of-bounds access or leak it causes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries.h"
#include "hostemu/host_emulator.h"
#include "tests/support/plugin.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const char* target) {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(QDX_FUZZ_CORPUS) / target;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Run>
void replay(const char* target, Run run) {
  const std::vector<fs::path> files = inputs(target);
  ASSERT_FALSE(files.empty()) << "no inputs for " << target;
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    const std::vector<uint8_t> bytes = read_all(p);
    EXPECT_EQ(run(bytes), 0);
  }
}

TEST(FuzzReplay, Vp6Decode) {
  // Without the fuzzer's size cap: the committed inputs include frames up to 4080 wide and high.
  replay("vp6_decode", [](const std::vector<uint8_t>& b) {
    return fuzz::vp6_decode_input(b.data(), b.size(), 255 * 255);
  });
}

TEST(FuzzReplay, ContainerScan) {
  replay("container_scan", [](const std::vector<uint8_t>& b) {
    return fuzz::container_scan_input(b.data(), b.size());
  });
}

TEST(FuzzReplay, Plugin) {
  hostemu::HostEmulator host;
  ASSERT_TRUE(test::load_plugin(host));
  replay("plugin", [&](const std::vector<uint8_t>& b) {
    return fuzz::plugin_input(host, b.data(), b.size());
  });
  EXPECT_TRUE(host.alerts().empty());
}

}  // namespace
}  // namespace qdx
