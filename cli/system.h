// What the tool needs from the operating system, one implementation per system: terminals,
// its own location, and command-line arguments and standard streams as the commands expect.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qdx::cli {

// The plug-in library's file name on this system.
#if defined(_WIN32)
inline constexpr const char kPluginFileName[] = "ImporterQDX.dll";
#else
inline constexpr const char kPluginFileName[] = "ImporterQDX.so";
#endif

bool is_terminal(std::FILE* stream);
// Columns of the terminal behind stream; 0 when unknown.
int terminal_columns(std::FILE* stream);
// The folder of the running executable (argv0 is the fallback when the system cannot say).
std::filesystem::path executable_dir(const std::string& argv0);
// The command line as UTF-8 strings, whatever the system's own encoding of it.
std::vector<std::string> utf8_arguments(int argc, char** argv);
// Standard output and error carry bytes as written (no line-end translation).
void prepare_standard_streams();
// The reason (an errno value) of a write to a stream that just failed with `err` set: on
// Windows a pipe whose reader has gone answers EPIPE, which the C runtime reports as EINVAL;
// EIO when nothing was set.
int write_failure(int err);
// Sets (or with null removes) a variable of the process environment, as the plug-in reads it.
void set_environment(const char* name, const char* value);

}  // namespace qdx::cli
