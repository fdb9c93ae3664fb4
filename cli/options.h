// What a qdx command declares on its command line: options, flags, their checks and its help
// footer. Only main.cpp sees the parser library; a command declares through these classes,
// which hand each call on to the parser unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace qdx::cli {

// Inclusive bounds for an option's text, read as the bounds' type (int or int64_t): a text
// outside them, or not such a number, is refused.
struct Range {
  Range(int lo, int hi) : low(lo), high(hi), wide(false) {}
  Range(int64_t lo, int64_t hi) : low(lo), high(hi), wide(true) {}
  int64_t low;
  int64_t high;
  bool wide;  // read as int64_t, else as int
};

// The words an option's text must be one of.
struct IsMember {
  IsMember(std::initializer_list<const char*> list) : words(list) {}
  std::vector<const char*> words;
};

// A check of an option's text: empty when it passes, else the reason.
using TextCheck = std::string (*)(const std::string& text);

// One option of a command. Every call answers the option itself, so that they chain.
class Option {
 public:
  explicit Option(CLI::Option* option) : option_(option) {}
  Option* required();
  Option* check(const Range& range);
  Option* check(const IsMember& words);
  Option* check(TextCheck text_check);
  // Shows the bound variable's value as the default in the help.
  Option* capture_default_str();
  Option* default_str(const std::string& text);
  Option* type_name(const std::string& name);
  // The two options may not both be given.
  Option* excludes(Option* other);
  // How many times the option was given.
  size_t count() const;

 private:
  CLI::Option* option_;
};

// The options of one command, as its Command::setup() declares them. The Option records live
// as long as this.
class Subcommand {
 public:
  explicit Subcommand(CLI::App& app) : app_(app) {}
  Subcommand(const Subcommand&) = delete;
  Subcommand& operator=(const Subcommand&) = delete;
  ~Subcommand();

  // An option bound to `value`; a name without dashes is a positional argument.
  Option* add_option(const std::string& name, std::string& value, const std::string& description);
  Option* add_option(const std::string& name, std::vector<std::string>& value,
                     const std::string& description);
  Option* add_option(const std::string& name, int& value, const std::string& description);
  Option* add_option(const std::string& name, unsigned& value, const std::string& description);
  Option* add_option(const std::string& name, int64_t& value, const std::string& description);
  // An int option that calls `set` with its value.
  Option* add_int_option(const std::string& name, const std::function<void(const int&)>& set,
                         const std::string& description);
  // A flag; "!--no-NAME" among the names sets it false.
  Option* add_flag(const std::string& name, bool& value, const std::string& description);
  void footer(const std::string& text);

 private:
  Option* keep(CLI::Option* option);

  CLI::App& app_;
  std::vector<std::unique_ptr<Option>> options_;
};

}  // namespace qdx::cli
