// Base template of every per-file importer object the host holds.
#pragma once

#include "host/host_records.h"

namespace qdx {

// The host keeps the object in a selector record's private-data field and reaches it through
// two virtual operations in this order: the deleting destructor and SetStdParms.
template <class Importer>
class VtImportModule {
 public:
  VtImportModule() = default;
  VtImportModule(const VtImportModule&) = delete;
  VtImportModule& operator=(const VtImportModule&) = delete;
  virtual ~VtImportModule() = default;

  virtual void SetStdParms(StdParms* std_parms_in) { std_parms = std_parms_in; }

  StdParms* std_parms = nullptr;
};

}  // namespace qdx
