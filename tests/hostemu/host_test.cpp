// The emulated host services, reached the way the plug-in reaches them: through StdParms.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "hostemu/host_emulator.h"
#include "platform/allocator.h"

namespace qdx {
namespace {

// Takes suites from a HostEmulator through its StdParms and checks what they answer: tick rates,
// hold counts, frame layout, memory blocks and the filling of unnamed bytes. acquire() returns
// null both when the host offers no suite service and when it refuses the suite. A suite it does
// obtain stays held, since the helper does not release it, and this shows in suites_held(). The
// caller must name the Suite type that belongs to the name, because the cast from void checks
// nothing. Each test builds its own emulator, so counts and limits start afresh.
template <class Suite>
const Suite* acquire(hostemu::HostEmulator& host, const char* name, int32_t version) {
  const void* suite = nullptr;
  SuiteService* service = suite_service_of(host.std_parms());
  if (service == nullptr || service->acquire_suite(name, version, &suite) != 0) return nullptr;
  return static_cast<const Suite*>(suite);
}

TEST(HostServices, TimeSuiteTicksForEveryRateCode) {
  hostemu::HostEmulator host;
  const auto* time = acquire<TimeSuite>(host, kTimeSuiteName, kTimeSuiteVersion);
  ASSERT_NE(time, nullptr);
  int64_t tps = 0;
  ASSERT_EQ(time->ticks_per_second(&tps), 0);
  EXPECT_EQ(tps, hostemu::kTicksPerSecond);
  // Exact frames: ticks per frame x rate = ticks per second x scale.
  const struct {
    int32_t code;
    int64_t rate;
    int64_t scale;
  } rates[] = {{1, 24000, 1001}, {2, 24, 1}, {3, 25, 1},       {4, 30000, 1001},
               {5, 30, 1},       {6, 50, 1}, {7, 60000, 1001}, {8, 60, 1}};
  for (const auto& r : rates) {
    int64_t tpf = 0;
    ASSERT_EQ(time->ticks_per_frame(r.code, &tpf), 0) << r.code;
    // Cross-multiplying avoids a division that could hide a rounded tick count. For code 1 it
    // demands tpf x 24000 = tps x 1001 exactly; for code 3, tpf x 25 = tps.
    EXPECT_EQ(tpf * r.rate, tps * r.scale) << r.code;
  }
  // Code 9 is the first past the table. The preset value shows that a refused code leaves the
  // output alone.
  int64_t untouched = 77;
  EXPECT_NE(time->ticks_per_frame(9, &untouched), 0);
  EXPECT_EQ(untouched, 77);
}

TEST(HostServices, SuitesByNameAndVersionAreCounted) {
  hostemu::HostEmulator host;
  EXPECT_EQ(acquire<TimeSuite>(host, kTimeSuiteName, 2), nullptr) << "wrong version";
  EXPECT_EQ(acquire<TimeSuite>(host, "Some Other Suite", 1), nullptr);
  ASSERT_NE(acquire<VPixSuite>(host, kVPixSuiteName, kVPixSuiteVersion), nullptr);
  ASSERT_NE(acquire<VPixCacheSuite>(host, kVPixCacheSuiteName, kVPixCacheSuiteVersion), nullptr);
  // The two refused requests above left nothing held.
  EXPECT_EQ(host.suites_held().size(), 2u);
  SuiteService* service = suite_service_of(host.std_parms());
  EXPECT_EQ(service->release_suite(kVPixSuiteName, kVPixSuiteVersion), 0);
  // The suite was acquired once, so the first release used up its only hold; the other suite's
  // hold is unaffected.
  EXPECT_NE(service->release_suite(kVPixSuiteName, kVPixSuiteVersion), 0) << "not held any more";
  EXPECT_EQ(host.suites_held().size(), 1u);

  hostemu::HostOptions none;
  none.suite_service = false;
  hostemu::HostEmulator bare(none);
  EXPECT_EQ(suite_service_of(bare.std_parms()), nullptr);
}

TEST(HostServices, FramesArePaddedAndBottomUp) {
  hostemu::HostEmulator host;
  const auto* creator =
      acquire<VPixCreatorSuite>(host, kVPixCreatorSuiteName, kVPixCreatorSuiteVersion);
  const auto* vpix = acquire<VPixSuite>(host, kVPixSuiteName, kVPixSuiteVersion);
  ASSERT_TRUE(creator != nullptr && vpix != nullptr);
  VtPixHandle frame = nullptr;
  ASSERT_EQ(creator->create_frame(&frame, 2, kPixelFormatBgra32, 17, 3, 0, 0, 1, 1), 0);
  ASSERT_NE(frame, nullptr);
  // The row length counts pixels, not bytes: 17 are asked for and 32 are laid out, so code
  // stepping between rows must use row_pixels rather than the width.
  EXPECT_EQ(frame->row_pixels, 32);
  char* pixels = nullptr;
  // The address handed out is the start of the memory, which is the bottom row of the picture.
  // With 3 rows, row(0) therefore begins (3 - 1) x 32 = 64 pixels in and row(2) at 0.
  ASSERT_EQ(vpix->pixel_address(frame, 2, &pixels), 0);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(pixels), frame->pixels.data());
  // The picture's top row is the last row in memory.
  EXPECT_EQ(frame->row(0), frame->pixels.data() + 2 * 32);
  EXPECT_EQ(frame->row(2), frame->pixels.data());

  VtPixHandle refused = nullptr;
  // An unknown pixel format and a zero width are both refused, and neither writes the handle.
  EXPECT_NE(creator->create_frame(&refused, 2, 0x12345678u, 17, 3, 0, 0, 1, 1), 0);
  EXPECT_NE(creator->create_frame(&refused, 2, kPixelFormatBgra32, 0, 3, 0, 0, 1, 1), 0);
  EXPECT_EQ(refused, nullptr);
  // The address of a local variable is no frame of this host, and the answer must be negative, not
  // merely non-zero.
  EXPECT_LT(vpix->pixel_address(reinterpret_cast<VtPixHandle>(&refused), 2, &pixels), 0);
}

// The memory service is the platform layer's; the emulator sees its blocks and fails them on
// request through the observer it exports.
TEST(HostServices, MemoryBlocksGrowKeepTheirBytesAndAreTracked) {
  hostemu::HostOptions limited;
  // Resizes count toward the limit as well: VtNewPtr takes the first allocation and the growth
  // below the second, so the later calls fail, even the one that shrinks the block.
  limited.allocation_limit = 2;
  hostemu::HostEmulator host(limited);
  VtPtr block = VtNewPtr(4);
  ASSERT_NE(block, nullptr);
  // Four bytes include the terminator, which lets the block be compared as a string after it has
  // grown.
  std::memcpy(block, "abc", 4);
  // The block is passed by address because growing may move it; copies of the old pointer must not
  // be used afterwards.
  ASSERT_NE(VtSetPtrSize(&block, 1 << 20), nullptr);
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(host.memory_blocks_held(), 1u);
  EXPECT_EQ(VtNewPtr(4), nullptr) << "past the allocation limit";
  VtPtr before = block;
  EXPECT_EQ(VtSetPtrSize(&block, 8), nullptr);
  EXPECT_EQ(block, before) << "a failed resize keeps the block";
  // The failed resize left ownership with the caller, so this one release brings the count to
  // zero.
  VtDisposePtr(block);
  EXPECT_EQ(host.memory_blocks_held(), 0u);
}

// The bytes of the StdParms chain that carry no named field hold garbage in a strict host (the
// default), so that a plug-in reading one of them fails in every test; a lenient host zeros.
TEST(HostServices, StrictHostFillsTheUnnamedBytesOfItsRecords) {
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "lenient");
    hostemu::HostOptions options;
    options.strict = strict;
    hostemu::HostEmulator host(options);
    const uint8_t expected = strict ? 0xA5 : 0x00;
    const StdParms* parms = host.std_parms();
    const auto* parms_bytes = reinterpret_cast<const uint8_t*>(parms);
    const auto* suite_bytes = reinterpret_cast<const uint8_t*>(parms->suites);
    const auto* utility_bytes = reinterpret_cast<const uint8_t*>(parms->suites->utilities);
    // Each loop stops at the offset of the record's named field, so it checks the bytes before the
    // field and adapts to the pointer size of the build. Bytes after the field are not looked at.
    for (size_t i = 0; i < offsetof(StdParms, suites); ++i)
      EXPECT_EQ(parms_bytes[i], expected) << i;
    for (size_t i = 0; i < offsetof(SuiteRecord, utilities); ++i) {
      EXPECT_EQ(suite_bytes[i], expected) << i;
    }
    for (size_t i = 0; i < offsetof(UtilityRecord, get_suite_service); ++i) {
      EXPECT_EQ(utility_bytes[i], expected) << i;
    }
    EXPECT_NE(suite_service_of(parms), nullptr) << "the named fields still lead to the service";
  }
}

}  // namespace
}  // namespace qdx
