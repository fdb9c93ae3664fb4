// The state of one emulated host, and the suite service that reaches it. The plug-in calls the
// host's services without any context, so they find the emulator whose call runs on the
// calling thread (or the one made on that thread when none runs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"

namespace qdx::hostemu {

struct HostState {
  HostOptions options;
  std::vector<std::string> alerts;
  std::map<std::string, int32_t> suites_held;
  std::map<void*, size_t> blocks;  // memory-service blocks the plug-in holds, and their sizes
  int64_t allocations = 0;
  // The failure recorded by the last suite-service call for the plug-in to raise (0 none, 1 a
  // standard exception with failure_text, 2 another type).
  int pending_failure = 0;
  std::string failure_text;
  std::map<VtPixFrame*, std::unique_ptr<VtPixFrame>> frames;
};

// The state the host services act on for this thread, or null.
HostState* current_host_state();

// Makes `state` the current one of this thread until the binding ends, then restores the one
// before it.
class ThreadBinding {
 public:
  explicit ThreadBinding(HostState* state);
  ~ThreadBinding();
  ThreadBinding(const ThreadBinding&) = delete;
  ThreadBinding& operator=(const ThreadBinding&) = delete;

 private:
  HostState* previous_;
};

// The fallback of a thread on which no call runs: the emulator made there first.
void adopt_as_thread_default(HostState* state);
void drop_as_thread_default(HostState* state);

SuiteService* host_suite_service();

}  // namespace qdx::hostemu
