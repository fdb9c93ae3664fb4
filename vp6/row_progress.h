// The decoder's process-wide row-progress hook, the one piece of pixel-path state set at run time.
#pragma once

#include <cstdint>

#include "vp6/vp6.h"

namespace qdx {

// Null until vp6_set_row_callback sets it; called after every macroblock row of a decoded frame.
struct RowProgressHook {
  RowProgressFn fn = nullptr;
  uint32_t arg = 0;
};

RowProgressHook& row_progress_hook();

}  // namespace qdx
