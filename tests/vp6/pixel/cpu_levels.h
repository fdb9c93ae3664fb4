// The pixel table levels the kernel tests compare.
#pragma once

#include <vector>

#include "vp6/pixel/pixel_ops.h"

namespace qdx::test {

// The levels of this processor, each with everything below it; kPixelCpuC first.
inline std::vector<unsigned> pixel_cpu_levels() {
  const unsigned have = pixel_cpu_flags();
  std::vector<unsigned> levels{kPixelCpuC};
  unsigned acc = 0;
  for (unsigned bit :
       {unsigned{kPixelCpuSse2}, unsigned{kPixelCpuSsse3}, unsigned{kPixelCpuAvx2}}) {
    if (!(have & bit)) break;
    acc |= bit;
    levels.push_back(acc);
  }
  return levels;
}

}  // namespace qdx::test
