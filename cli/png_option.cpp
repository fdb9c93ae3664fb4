// The --png-level option: sets the PNG writer's compression level when it is given.
#include "cli/png_option.h"

#include "cli/png_out.h"

namespace qdx::cli {

Option* add_png_level_option(Subcommand& sub) {
  return sub
      .add_int_option(
          "--png-level", [](const int& level) { png_set_compression_level(level); },
          "PNG compression 0..9 (default 1: fast; 6 to 9 about 10% smaller, ten times slower)")
      ->check(Range(0, 9))
      ->type_name("N");
}

}  // namespace qdx::cli
