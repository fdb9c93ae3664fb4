// The plug-in's entry point behind xImportEntry: selector dispatch, object creation, the
// exception guard and the format registration.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "host/host_records.h"

namespace qdx {

class ImporterQDX;

// One call of the entry point: dispatch, then release the module after selector 1. Nothing
// escapes it.
int32_t import_entry(ModuleRef& module, int32_t selector, StdParms* std_parms, void* param1,
                     void* param2) noexcept;

// Routes a selector to the importer object or answers it directly; every exception of the
// routed operation is turned into an alert (once per kind) and a result code.
int32_t dispatch(ModuleRef& module, int32_t selector, StdParms* std_parms, void* param1,
                 void* param2);

// Selector 14: 0 for index 0 with the record filled, 301 for any other index.
int32_t describe_format(const ModuleRef& module, StdParms* std_parms, intptr_t index,
                        FormatRecord* record);

// Selector 0: the six fields of the import-info record.
void fill_import_info(ImportInfoRecord* record);

// Module-wide alert flags (one byte each, set once the alert has been shown; tested and set
// atomically by the alert).
struct AlertFlags {
  unsigned char creation = 0;
  unsigned char exception = 0;
  unsigned char other_exception = 0;
};
AlertFlags& alert_flags();

// Test seams of the in-process tests: the object factory (null: plain creation) and a way to
// forget the alerts already shown.
using ImporterFactory = ImporterQDX* (*)();
void set_importer_factory(ImporterFactory factory);
void reset_alert_flags();

}  // namespace qdx
