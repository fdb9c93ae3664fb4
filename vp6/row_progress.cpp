// The decoder's process-wide row-progress hook.
#include "vp6/row_progress.h"

namespace qdx {

RowProgressHook& row_progress_hook() {
  static RowProgressHook hook;
  return hook;
}

}  // namespace qdx
