#include "tests/importer/session_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <unistd.h>

#include "output/surface.h"
#include "vp6/vp6.h"
#include "tests/support/test_system.h"
#include "tests/support/plugin.h"

namespace qdx::hosted {
namespace {

constexpr int32_t kLevels = 16;
constexpr int16_t kDcStep = 4;

int16_t dc_of_level(uint32_t level) {
  return static_cast<int16_t>((static_cast<int32_t>(level) - kLevels / 2) * kDcStep);
}

FrameDesc describe(uint32_t id, bool key) {
  FrameDesc f;
  f.header.key = key;
  f.header.quantizer = 30;
  f.header.mb_cols = 2;
  f.header.mb_rows = 1;
  f.macroblocks.resize(2);
  const uint32_t levels[2] = {id % kLevels, id / kLevels % kLevels};
  for (int mb = 0; mb < 2; ++mb) {
    f.macroblocks[size_t(mb)].mode = kModeIntra;
    for (int b = 0; b < 4; ++b) {
      f.macroblocks[size_t(mb)].blocks[b].coeffs[0] = dc_of_level(levels[mb]);
    }
  }
  return f;
}

using Picture = std::vector<uint32_t>;  // kFrameWidth x kFrameHeight pixels, top row first

// The pictures of every id, from direct decodes of key frames without postprocessing.
const std::vector<Picture>& id_pictures() {
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> out;
    for (uint32_t id = 0; id < kLevels * kLevels; ++id) {
      Vp6Writer w;
      std::vector<uint8_t> bytes;
      EXPECT_EQ(vp6enc_write_frame(w, describe(id, true), bytes), kWriteOk);
      Vp6Instance* inst = vp6_create();
      Picture pic(size_t(kFrameWidth) * kFrameHeight);
      OutputSurface s{kOutputFormatBgra32, kFrameWidth,
                      kFrameHeight,        0,
                      4 * kFrameWidth,     reinterpret_cast<uint8_t*>(pic.data())};
      EXPECT_EQ(vp6_decode(inst, bytes.data(), uint32_t(bytes.size())), 0);
      EXPECT_EQ(vp6_get_frame(inst, &s, kFrameWidth, kFrameHeight, 0, nullptr), 0);
      vp6_destroy(inst);
      out.push_back(std::move(pic));
    }
    return out;
  }();
  return pictures;
}

}  // namespace

double mean_error(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int x = int((a[i] >> shift) & 0xFF);
      const int y = int((b[i] >> shift) & 0xFF);
      sum += uint64_t(x > y ? x - y : y - x);
    }
  }
  return double(sum) / double(a.size() * 4);
}

std::vector<uint8_t> IdFrames::frame(uint32_t id, bool key) {
  std::vector<uint8_t> out;
  EXPECT_EQ(vp6enc_write_frame(writer_, describe(id, key), out), kWriteOk);
  return out;
}

int32_t IdFrames::id_of(const VtPixFrame& frame) {
  if (frame.width != kFrameWidth || frame.height != kFrameHeight) return -1;
  Picture got;
  for (int32_t y = 0; y < kFrameHeight; ++y) {
    got.insert(got.end(), frame.row(y), frame.row(y) + kFrameWidth);
  }
  const std::vector<Picture>& pictures = id_pictures();
  int32_t best = -1;
  double best_error = 1e30;
  for (size_t id = 0; id < pictures.size(); ++id) {
    const double e = mean_error(got, pictures[id]);
    if (e < best_error) {
      best_error = e;
      best = int32_t(id);
    }
  }
  // Postprocessing moves a flat level a little, never half way to the next one.
  return best_error < 4.0 ? best : -1;
}

Session::Session(const std::string& path, hostemu::HostOptions options) : host(options) {
  std::string error;
  const bool loaded = host.load(test::plugin_path(), &error);
  EXPECT_TRUE(loaded) << error;
  std::memset(&record, kCanary, sizeof record);
  if (!loaded) return;
  open = host.open(path);
  if (open == 0) info = host.info(&record);
}

bool written(const FileInfoRecord& record, size_t offset, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = offset; i < offset + size; ++i) {
    if (bytes[i] != kCanary) return true;
  }
  return false;
}

int64_t ticks_of_ms(int64_t ms) { return ms * (hostemu::kTicksPerSecond / 1000); }

}  // namespace qdx::hosted
