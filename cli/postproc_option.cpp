// The --postproc option and the environment variable it sets for the plug-in.
#include "cli/postproc_option.h"

#include "cli/system.h"
#include "importer/postproc_override.h"

namespace qdx::cli {

Option* add_postproc_option(Subcommand& sub, std::string& value) {
  value = std::string(kDefaultPostproc);  // (assigning the literal trips GCC 12's -Wrestrict)
  return sub
      .add_option("--postproc", value,
                  "postprocessing level: 0 (default) to 4, or auto (see below)")
      ->check(IsMember({"auto", "0", "1", "2", "3", "4"}))
      ->type_name("LEVEL");
}

void set_plugin_postproc(const std::string& value) {
  set_environment(kPostprocVariable, value == "auto" ? nullptr : value.c_str());
}

nlohmann::ordered_json postproc_json(const std::string& value) {
  if (value.size() == 1 && value[0] >= '0' && value[0] <= '4') return value[0] - '0';
  return value;
}

}  // namespace qdx::cli
