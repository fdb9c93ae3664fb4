// --png-level on the commands that write PNG pictures.
#pragma once

#include "cli/options.h"

namespace qdx::cli {

// Adds --png-level 0..9: the zlib level of every PNG the command writes (default 1, fast;
// 6 to 9 give files some 10% smaller at a tenth of the speed).
Option* add_png_level_option(Subcommand& sub);

}  // namespace qdx::cli
