// Process-wide state of the emulated host services (the plug-in calls them without context,
// so one emulator drives one plug-in at a time).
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
  std::map<void*, size_t> blocks;  // VtNewPtr blocks and their sizes
  int64_t allocations = 0;
  std::map<VtPixFrame*, std::unique_ptr<VtPixFrame>> frames;
  VtPixFrame* last_frame = nullptr;
};

HostState& host_state();
// Forgets everything and frees what the plug-in left behind.
void reset_host_state(const HostOptions& options);

SuiteService* host_suite_service();
MemoryService host_memory_service();
AlertService host_alert_service();

}  // namespace qdx::hostemu
