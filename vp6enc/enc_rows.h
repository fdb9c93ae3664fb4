// Macroblock rows coded on several threads as a wavefront: a macroblock waits for the row
// above to be done up to a fixed distance to its right, so that everything it reads of the
// rows above is final, whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>

namespace qdx {

// Calls code(r, c) once for every macroblock of a rows x cols grid, in raster order within each
// row; (r, c) starts only after (r - 1, min(c + lag, cols - 1)) has returned. Rows go to up to
// `threads` threads, the calling one among them; when no thread can be started the calling
// thread codes every row.
void enc_run_rows(int32_t rows, int32_t cols, int32_t threads, int32_t lag,
                  const std::function<void(int32_t r, int32_t c)>& code);

}  // namespace qdx
