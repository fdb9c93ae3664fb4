// --postproc on the commands that ask the plug-in for pictures: the level the plug-in is told
// to use through its QDX_POSTPROC variable.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/options.h"

namespace qdx::cli {

// The tool's default: no postprocessing, so that a picture is the same bytes on every run and
// through every command, whatever the machine's load.
inline constexpr const char kDefaultPostproc[] = "0";

// The help footer's lines on --postproc.
inline constexpr const char kPostprocHelp[] =
    "--postproc: 0 (default) no postprocessing, the same bytes on every run; 1 to 4\n"
    "more deblocking, deringing and noise; auto the plug-in's own choice by its\n"
    "decoding time, which follows the machine's load.\n";

// Adds --postproc auto|0..4 bound to `value` (which starts at kDefaultPostproc).
Option* add_postproc_option(Subcommand& sub, std::string& value);

// Tells the plug-in about to be loaded which level to use: QDX_POSTPROC set to the level, or
// removed for "auto" so that the decoders choose by their own timing.
void set_plugin_postproc(const std::string& value);

// The level as the JSON outputs carry it: a number for a fixed level, "auto" for the adaptive one.
nlohmann::ordered_json postproc_json(const std::string& value);

}  // namespace qdx::cli
