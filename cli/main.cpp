// The qdx tool: every registered subcommand under one parser.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/system.h"

namespace qdx::cli {

std::vector<std::unique_ptr<Command>>& command_registry() {
  static std::vector<std::unique_ptr<Command>> commands;
  return commands;
}

namespace {

// The first word of the command line that is not an option (nor --plugin's value), when it
// names no registered command; empty otherwise.
std::string unknown_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--plugin") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] == '-') continue;
    for (const auto& cmd : command_registry()) {
      if (arg == cmd->name()) return {};
    }
    return arg;
  }
  return {};
}

}  // namespace
}  // namespace qdx::cli

namespace qdx::cli {
namespace {

int run_tool(int argc, char** argv) {
  CLI::App app{"qdx: make, inspect and decode QDX files through the ImporterQDX plug-in"};
  app.require_subcommand(1);
  // Options start with '-' on every system: "/path" is a path, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "qdx 0.1");
  app.footer(kExitCodesHelp);
  GlobalOptions global;
  global.argv0 = argc > 0 ? argv[0] : "qdx";
  app.add_option("--plugin", global.plugin,
                 "path of the plug-in (default: $QDX_PLUGIN, else ImporterQDX.so next to qdx)");

  Command* chosen = nullptr;
  for (auto& cmd : command_registry()) {
    CLI::App* sub = app.add_subcommand(cmd->name(), cmd->description());
    sub->fallthrough();
    cmd->setup(*sub);
    Command* c = cmd.get();
    sub->callback([&chosen, c] { chosen = c; });
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A mistyped command name otherwise reads "A subcommand is required".
    const std::string unknown = unknown_command(argc, argv);
    if (!unknown.empty()) {
      return fail("", "unknown command '" + unknown + "' (see qdx --help)", kExitUsage);
    }
    app.exit(e);
    return kExitUsage;
  }
  if (chosen == nullptr) return kExitUsage;
  return chosen->run(global);
}

}  // namespace
}  // namespace qdx::cli

int main(int argc, char** argv) {
  using namespace qdx::cli;
  // Nothing may escape main: building the parser, parsing and the command all run inside.
  try {
    prepare_standard_streams();
    // The commands read UTF-8 arguments on every system.
    std::vector<std::string> args = utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return run_tool(static_cast<int>(args.size()), pointers.data());
  } catch (const std::exception& e) {
    return fail("", e.what(), kExitFileError);
  } catch (...) {
    return fail("", "unexpected failure", kExitFileError);
  }
}
