// Subcommands of the qdx tool. Each cmd_*.cpp defines a Command and registers it with
// QDX_REGISTER_COMMAND; main() adds every registered command to the parser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"

namespace qdx::cli {

// Options every command sees (given before or after the command name).
struct GlobalOptions {
  std::string plugin;  // --plugin PATH; empty: QDX_PLUGIN, then next to the executable
  std::string argv0;
  bool quiet = false;  // --quiet: no progress bar and no summary
};

class Command {
 public:
  virtual ~Command() = default;
  virtual const char* name() const = 0;
  virtual const char* description() const = 0;
  // Adds the command's options and arguments to its subcommand.
  virtual void setup(Subcommand& sub) = 0;
  // Runs after a successful parse; answers the process exit status (see cli_util.h).
  virtual int run(const GlobalOptions& global) = 0;
};

std::vector<std::unique_ptr<Command>>& command_registry();

// Parses `args` as the command line of `command` alone (its name left out, none of the tool's
// own options) and, when the parser takes it, answers then() with the options still bound.
// Otherwise the parser's message is printed and its exit status answered.
int with_command_line(Command& command, const std::vector<std::string>& args,
                      const std::function<int()>& then);

template <class T>
struct RegisterCommand {
  RegisterCommand() { command_registry().push_back(std::make_unique<T>()); }
};

}  // namespace qdx::cli

#define QDX_REGISTER_COMMAND(Type) \
  static const ::qdx::cli::RegisterCommand<Type> qdx_register_command_##Type {}
