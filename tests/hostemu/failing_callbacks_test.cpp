// The emulated host's failing suite-service callbacks: they answer an error code and throw
// nothing, and the failure they record reaches the plug-in's platform layer once, raised there
// as the exception it stands for.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hostemu/host_emulator.h"
#include "platform/host_failure.h"
#include "platform/observer.h"

namespace qdx {
namespace {

TEST(FailingCallbacks, AnswerAnErrorAndHandTheFailureOverOnce) {
  struct Case {
    const char* name;
    hostemu::HostOptions options;
    bool release;  // the failing call is the release (else the acquire)
    int kind;
  };
  hostemu::HostOptions acquire_fails;
  acquire_fails.fail_acquire = true;
  hostemu::HostOptions unknown_fails;
  unknown_fails.fail_unknown = true;
  hostemu::HostOptions release_fails;
  release_fails.fail_release = true;
  const Case cases[] = {{"acquire", acquire_fails, false, 1},
                        {"acquire, unknown type", unknown_fails, false, 2},
                        {"release", release_fails, true, 1}};
  const QdxPlatformObserver* observer = platform_observer();
  ASSERT_NE(observer, nullptr);
  ASSERT_NE(observer->host_call_failed, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostemu::HostEmulator host(c.options);
    SuiteService* service = suite_service_of(host.std_parms());
    ASSERT_NE(service, nullptr);
    const char* text = nullptr;
    EXPECT_EQ(observer->host_call_failed(&text), 0) << "nothing failed yet";

    const void* suite = nullptr;
    const int32_t acquired = service->acquire_suite(kTimeSuiteName, kTimeSuiteVersion, &suite);
    if (c.release) {
      ASSERT_EQ(acquired, 0);
      EXPECT_EQ(observer->host_call_failed(&text), 0) << "the acquire succeeded";
      EXPECT_NE(service->release_suite(kTimeSuiteName, kTimeSuiteVersion), 0);
    } else {
      EXPECT_NE(acquired, 0);
      EXPECT_EQ(suite, nullptr);
      EXPECT_TRUE(host.suites_held().empty());
    }
    ASSERT_EQ(observer->host_call_failed(&text), c.kind);
    if (c.kind == 1) {
      EXPECT_STREQ(text, "host failure");
    }
    EXPECT_EQ(observer->host_call_failed(&text), 0) << "answered once";
  }
}

TEST(FailingCallbacks, ThePlatformLayerRaisesWhatTheHostRecorded) {
  {
    hostemu::HostOptions options;
    options.fail_release = true;
    hostemu::HostEmulator host(options);
    SuiteService* service = suite_service_of(host.std_parms());
    ASSERT_NE(service, nullptr);
    EXPECT_NO_THROW(raise_host_failure());
    service->release_suite(kTimeSuiteName, kTimeSuiteVersion);
    try {
      raise_host_failure();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "host failure");
    }
    EXPECT_NO_THROW(raise_host_failure()) << "raised once";
  }
  // The host services act for the first emulator alive on this thread: one at a time here.
  hostemu::HostOptions unknown;
  unknown.fail_unknown = true;
  hostemu::HostEmulator host(unknown);
  const void* suite = nullptr;
  suite_service_of(host.std_parms())->acquire_suite(kTimeSuiteName, kTimeSuiteVersion, &suite);
  EXPECT_THROW(raise_host_failure(), UnknownHostFailure);
}

}  // namespace
}  // namespace qdx
