// The platform alert: one showing per flag even when several threads fail at once, and the text
// handed over whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/observer.h"

namespace qdx {
namespace {

// Eight threads call the alert function with one shared flag, and a counting observer tallies how
// many showings get through. These counters sit at file scope because the observer is a plain
// function pointer, and are atomic because it may run on a worker thread.
std::atomic<int> g_shown{0};
std::atomic<bool> g_text_intact{true};

int count_alert(const char* text) {
  g_shown.fetch_add(1);
  if (std::string(text) != "lost\n") g_text_intact.store(false);
  return 1;
}

TEST(Alert, OncePerFlagAcrossThreads) {
  static constexpr QdxPlatformObserver kCounter{count_alert, nullptr, nullptr, nullptr, nullptr};
  const QdxPlatformObserver* previous = set_platform_observer(&kCounter);
  for (int round = 0; round < 20; ++round) {
    unsigned char flag = 0;
    g_shown.store(0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) {
        }
        EXPECT_FALSE(ThrowAfterUnhandledExceptionAlert(&flag, "lost\n"));
      });
    }
    // The threads spin until this store, so their calls start close together and contend for the
    // flag.
    go.store(true);
    // Joining first makes the plain read of flag below race-free.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(g_shown.load(), 1) << "round " << round;
    EXPECT_EQ(flag, 1);
  }
  EXPECT_TRUE(g_text_intact.load());
  set_platform_observer(previous);
}

}  // namespace
}  // namespace qdx
