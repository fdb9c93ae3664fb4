// The wavefront of macroblock rows: row progress counters and the threads that take rows.
#include "vp6enc/enc_rows.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qdx {

void enc_run_rows(int32_t rows, int32_t cols, int32_t threads, int32_t lag,
                  const std::function<void(int32_t r, int32_t c)>& code) {
  if (threads <= 1 || rows <= 1) {
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) code(r, c);
    return;
  }
  // done[r]: macroblocks of row r finished, published with release order. A thread that must
  // wait sleeps on one condition variable (the counters are read first without the lock, and
  // written before the lock is taken and let go, so that no wake-up is lost); the standard
  // library's atomic wait is not used because some runtimes never wake it.
  const std::unique_ptr<std::atomic<int32_t>[]> done(new std::atomic<int32_t>[rows]);
  for (int32_t r = 0; r < rows; ++r) done[r].store(0, std::memory_order_relaxed);
  std::mutex mutex;
  std::condition_variable progress;
  std::atomic<int32_t> next_row{0};
  const auto work = [&] {
    for (int32_t r; (r = next_row.fetch_add(1, std::memory_order_relaxed)) < rows;) {
      for (int32_t c = 0; c < cols; ++c) {
        if (r > 0) {
          const int32_t need = c + lag + 1 < cols ? c + lag + 1 : cols;
          if (done[r - 1].load(std::memory_order_acquire) < need) {
            std::unique_lock<std::mutex> lock(mutex);
            progress.wait(lock,
                          [&] { return done[r - 1].load(std::memory_order_acquire) >= need; });
          }
        }
        code(r, c);
        done[r].store(c + 1, std::memory_order_release);
        { const std::lock_guard<std::mutex> lock(mutex); }
        progress.notify_all();
      }
    }
  };
  std::vector<std::thread> pool;
  const int32_t helpers = (threads < rows ? threads : rows) - 1;
  pool.reserve(static_cast<size_t>(helpers));
  for (int32_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads started so far and this one share the rows
    }
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace qdx
