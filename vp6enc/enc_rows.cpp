// The wavefront of macroblock rows: row progress counters and the threads that take rows.
#include "vp6enc/enc_rows.h"

#include <atomic>
#include <memory>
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
  // done[r]: macroblocks of row r finished, published with release order.
  const std::unique_ptr<std::atomic<int32_t>[]> done(new std::atomic<int32_t>[rows]);
  for (int32_t r = 0; r < rows; ++r) done[r].store(0, std::memory_order_relaxed);
  std::atomic<int32_t> next_row{0};
  const auto work = [&] {
    for (int32_t r; (r = next_row.fetch_add(1, std::memory_order_relaxed)) < rows;) {
      for (int32_t c = 0; c < cols; ++c) {
        if (r > 0) {
          const int32_t need = c + lag + 1 < cols ? c + lag + 1 : cols;
          for (int32_t seen; (seen = done[r - 1].load(std::memory_order_acquire)) < need;)
            done[r - 1].wait(seen, std::memory_order_acquire);
        }
        code(r, c);
        done[r].store(c + 1, std::memory_order_release);
        done[r].notify_all();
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
