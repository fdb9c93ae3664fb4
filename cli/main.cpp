// The qdx tool: every registered subcommand under one parser. The only source that includes
// the parser library: the commands declare their options through cli/options.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// The parser library's inlined string handling trips -Wnull-dereference at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/options.h"
#include "cli/suggest.h"
#include "cli/system.h"

namespace qdx::cli {

std::vector<std::unique_ptr<Command>>& command_registry() {
  static std::vector<std::unique_ptr<Command>> commands;
  return commands;
}

Option* Option::required() {
  option_->required();
  return this;
}

Option* Option::check(const Range& range) {
  if (range.wide) {
    option_->check(CLI::Range(range.low, range.high));
  } else {
    option_->check(CLI::Range(static_cast<int>(range.low), static_cast<int>(range.high)));
  }
  return this;
}

Option* Option::check(const IsMember& words) {
  option_->check(CLI::IsMember(words.words));
  return this;
}

Option* Option::check(TextCheck text_check) {
  option_->check(text_check);
  return this;
}

Option* Option::capture_default_str() {
  option_->capture_default_str();
  return this;
}

Option* Option::default_str(const std::string& text) {
  option_->default_str(text);
  return this;
}

Option* Option::type_name(const std::string& name) {
  option_->type_name(name);
  return this;
}

Option* Option::excludes(Option* other) {
  option_->excludes(other->option_);
  return this;
}

size_t Option::count() const { return option_->count(); }

Subcommand::~Subcommand() = default;

Option* Subcommand::keep(CLI::Option* option) {
  options_.push_back(std::make_unique<Option>(option));
  return options_.back().get();
}

Option* Subcommand::add_option(const std::string& name, std::string& value,
                               const std::string& description) {
  return keep(app_.add_option(name, value, description));
}

Option* Subcommand::add_option(const std::string& name, std::vector<std::string>& value,
                               const std::string& description) {
  return keep(app_.add_option(name, value, description));
}

Option* Subcommand::add_option(const std::string& name, int& value,
                               const std::string& description) {
  return keep(app_.add_option(name, value, description));
}

Option* Subcommand::add_option(const std::string& name, unsigned& value,
                               const std::string& description) {
  return keep(app_.add_option(name, value, description));
}

Option* Subcommand::add_option(const std::string& name, int64_t& value,
                               const std::string& description) {
  return keep(app_.add_option(name, value, description));
}

Option* Subcommand::add_int_option(const std::string& name,
                                   const std::function<void(const int&)>& set,
                                   const std::string& description) {
  return keep(app_.add_option_function<int>(name, set, description));
}

Option* Subcommand::add_flag(const std::string& name, bool& value, const std::string& description) {
  return keep(app_.add_flag(name, value, description));
}

void Subcommand::footer(const std::string& text) { app_.footer(text); }

int with_command_line(Command& command, const std::vector<std::string>& args,
                      const std::function<int()>& then) {
  CLI::App app;
  CLI::App* sub = app.add_subcommand(command.name(), command.description());
  Subcommand options(*sub);
  command.setup(options);
  std::vector<std::string> argv{command.name()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::reverse(argv.begin(), argv.end());  // the parser takes them last first
  try {
    app.parse(argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return then();
}

namespace {

constexpr const char kVersion[] = "qdx 0.1";

// Options of the whole tool that take a value (their value is not the command's name).
bool takes_value(const std::string& arg) { return arg == "--plugin"; }

// Index of the command name in `args` (the first word that is neither an option nor an
// option's value), or args.size().
size_t command_position(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") return args.size();
    if (takes_value(args[i])) {
      ++i;
      continue;
    }
    if (!args[i].empty() && args[i][0] != '-') return i;
  }
  return args.size();
}

Command* find_command(const std::string& name) {
  for (const auto& cmd : command_registry()) {
    if (name == cmd->name()) return cmd.get();
  }
  return nullptr;
}

// Every spelling of the options of `app` and of the tool itself ("--time", "-o", ...).
std::vector<std::string> option_names(const CLI::App* app) {
  std::vector<std::string> names{"--help", "--plugin", "--quiet", "--version"};
  if (app == nullptr) return names;
  for (const CLI::Option* opt : app->get_options()) {
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
  }
  return names;
}

// The first option the command does not have: "unknown option '--tme' (did you mean
// --time?)"; empty when every option is known.
std::string extras_message(const std::vector<std::string>& args, size_t from, const CLI::App* app) {
  const std::vector<std::string> names = option_names(app);
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    bool known = false;
    for (const std::string& n : names) known = known || n == name;
    if (known) continue;
    // A negative number is a value, not an option.
    if (name.size() > 1 && (std::isdigit(static_cast<unsigned char>(name[1])) != 0)) continue;
    std::string text = "unknown option '" + name + "'";
    const std::string guess = nearest_name(name, names);
    if (!guess.empty()) text += " (did you mean " + guess + "?)";
    return text;
  }
  return {};
}

// The parser's range message in plain words: "Value 0 not in range 1 to 1099511627776"
// becomes "'0' is not a number of 1 or more".
std::string plain_message(const std::string& text) {
  const std::string value = "Value ", range = " not in range ";
  const size_t v = text.find(value), r = text.find(range);
  if (v == std::string::npos || r == std::string::npos || r < v) return text;
  const std::string what = text.substr(v + value.size(), r - v - value.size());
  const std::string bounds = text.substr(r + range.size());
  const size_t to = bounds.find(" to ");
  if (to == std::string::npos) return text;
  const std::string low = bounds.substr(0, to), high = bounds.substr(to + 4);
  const std::string words = high.size() >= 10 ? "a number of " + low + " or more"
                                              : "a number from " + low + " to " + high;
  return text.substr(0, v) + "'" + what + "' is not " + words;
}

// A parser error as one line: "qdx: frame: --output is required (see qdx frame --help)".
int usage_error(const std::string& command, const std::string& message) {
  const std::string where = command.empty() ? "qdx" : "qdx " + command;
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return fail(command, text + " (see " + where + " --help)", kExitUsage);
}

// Help without the parser's notation: no validator text after the type, and plain words for
// the value kinds.
void plain_help(CLI::App& app) {
  for (CLI::Option* opt : app.get_options()) {
    for (int i = 0;; ++i) {
      try {
        opt->get_validator(i)->description("");
      } catch (const CLI::OptionNotFound&) {
        break;
      }
    }
    const std::string type = opt->get_type_name();
    if (type == "INT" || type == "UINT") opt->type_name("N");
    if (type == "FLOAT") opt->type_name("NUMBER");
    if (type == "TEXT") opt->type_name(opt->get_positional() ? "FILE" : "PATH");
  }
}

int run_tool(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const size_t at = command_position(args);
  const std::string command = at < args.size() ? args[at] : "";

  // --version always names the program, except as the old spelling of encode's
  // --bitstream-version V.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] != "--version") continue;
    if (command == "encode" && i > at && i + 1 < args.size() &&
        (args[i + 1] == "6" || args[i + 1] == "7" || args[i + 1] == "8")) {
      args[i] = "--bitstream-version";
      std::fprintf(stderr, "qdx: note: --version %s is read as --bitstream-version %s\n",
                   args[i + 1].c_str(), args[i + 1].c_str());
      continue;
    }
    std::printf("%s\n", kVersion);
    return kExitOk;
  }
  if (at < args.size() && find_command(command) == nullptr) {
    return fail("", "unknown command '" + command + "' (see qdx --help)", kExitUsage);
  }

  CLI::App app{"qdx: make, inspect and decode QDX files through the ImporterQDX plug-in"};
  app.name("qdx");
  app.require_subcommand(1);
  // Options start with '-' on every system: "/path" is a path, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", kVersion, "print the program's version and exit");
  app.footer(kExitCodesHelp);
  GlobalOptions global;
  global.argv0 = argc > 0 ? argv[0] : "qdx";
  app.add_option("--plugin", global.plugin,
                 "the plug-in to load (default: $QDX_PLUGIN, else ImporterQDX.so beside qdx)")
      ->type_name("PATH");
  app.add_flag("-q,--quiet", global.quiet, "no progress bar and no summary");

  Command* chosen = nullptr;
  CLI::App* chosen_app = nullptr;
  std::vector<std::unique_ptr<Subcommand>> declared;  // the commands' options, bound until run
  for (auto& cmd : command_registry()) {
    CLI::App* sub = app.add_subcommand(cmd->name(), cmd->description());
    sub->fallthrough();
    declared.push_back(std::make_unique<Subcommand>(*sub));
    cmd->setup(*declared.back());
    sub->add_flag("-q,--quiet", global.quiet,
                  "no progress bar and no summary (errors and warnings still show)");
    sub->footer(sub->get_footer().empty() ? std::string(kExitCodesHelp) : sub->get_footer());
    plain_help(*sub);
    Command* c = cmd.get();
    if (command == cmd->name()) chosen_app = sub;
    sub->callback([&chosen, c] { chosen = c; });
  }
  plain_help(app);

  std::vector<std::string> reversed(args.rbegin(),
                                    args.rend());  // the parser takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A mistyped option is named first, whatever else the parser stopped at.
    const std::string extras = extras_message(args, at < args.size() ? at + 1 : 0, chosen_app);
    if (!extras.empty()) return usage_error(command, extras);
    if (command.empty()) return usage_error("", "name a command");
    return usage_error(command, plain_message(e.what()));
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
