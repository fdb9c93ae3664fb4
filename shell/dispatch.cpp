// Selector dispatch, per-file object creation and the guard that turns exceptions into alerts.
#include <atomic>
#include <exception>

#include "importer/importer_qdx.h"
#include "platform/alert.h"
#include "shell/alert_text.h"
#include "shell/entry.h"

namespace qdx {
namespace {

// Turns one host call into work on an importer object. import_entry calls dispatch, which runs
// route under a guard, and route picks the operation by selector. The object travels in a record's
// private_data field, or as param2 itself for kSelQuiet and kSelClose. kSelGetInfo and kSelOpen
// create it when the record holds none; kSelClose deletes it. An escaping exception becomes an
// alert, whose answer decides whether it is thrown on, and import_entry stops it there. The
// factory pointer and the alert flags are shared by all calls.
ImporterFactory g_factory = nullptr;

// A new object with its StdParms, or null after the creation alert.
ImporterQDX* create_object(StdParms* std_parms) {
  // Declared outside the try so that the handlers can delete an object whose SetStdParms threw; it
  // is still null when the construction itself failed.
  ImporterQDX* object = nullptr;
  try {
    // A factory that answers null raises no alert; the caller just reports kResultNotCreated.
    object = g_factory != nullptr ? g_factory() : new ImporterQDX();
    if (object != nullptr) object->SetStdParms(std_parms);
    return object;
  } catch (const std::exception& e) {
    delete object;
    AlertText text;
    creation_alert(text, e.what());
    // Thrown on from here, the exception reaches the guard in dispatch, which raises its own alert
    // under a different flag.
    if (ThrowAfterUnhandledExceptionAlert(&alert_flags().creation, text.c_str())) throw;
  } catch (...) {
    delete object;
    AlertText text;
    creation_alert(text, "an unknown exception");
    if (ThrowAfterUnhandledExceptionAlert(&alert_flags().creation, text.c_str())) throw;
  }
  return nullptr;
}

template <class Record>
Record* as(void* p) {
  // Nothing checks the type: the selector alone decides which record the pointer is taken for, so
  // each case must name the one that belongs to it.
  return static_cast<Record*>(p);
}

// The object held in the first (private-data) field of a record, or null.
template <class Record>
ImporterQDX* object_in(void* record) {
  return record != nullptr ? static_cast<ImporterQDX*>(as<Record>(record)->private_data) : nullptr;
}

// The object whose address the exception alert names, for the selectors that have one.
const void* alert_object(int32_t selector, void* param1, void* param2) {
  // When close has thrown, the object is already deleted by the time its address is used; the
  // alert prints the pointer as a number and must not follow it. Selectors without an object show
  // as 0x0.
  switch (selector) {
    case kSelQuiet:
    case kSelClose: return param2;
    case kSelImportAudio: return object_in<AudioRequestRecord>(param2);
    case kSelPixelFormat: return object_in<PixelFormatRecord>(param2);
    case kSelPreferredSize: return object_in<PreferredSizeRecord>(param1);
    case kSelGetFrame: return object_in<FrameRequestRecord>(param2);
    default: return nullptr;
  }
}

int32_t route(ModuleRef& module, int32_t selector, StdParms* std_parms, void* param1, void* param2,
              int32_t& result) {
  switch (selector) {
    case kSelStartup: fill_import_info(as<ImportInfoRecord>(param1)); return kResultStartup;
    case kSelShutdown: return kResultDone;
    case kSelQuiet: {
      auto* object = static_cast<ImporterQDX*>(param2);
      if (object == nullptr) return kResultNoObject;
      return object->quiet(as<VtFileHandle>(param1));
    }
    case kSelClose: {
      auto* object = static_cast<ImporterQDX*>(param2);
      // A missing object answers kResultUnsupported here, unlike the kResultNoObject of the other
      // selectors.
      if (object == nullptr) return kResultUnsupported;
      // The host lets go of the object with this call: it is deleted even when close throws.
      try {
        // Stored through the reference so that dispatch still has close's code if something throws
        // afterwards. When close itself throws, nothing is assigned and kResultUnsupported stands.
        result = object->close(as<VtFileHandle>(param1));
      } catch (...) {
        delete object;
        throw;
      }
      delete object;
      return result;
    }
    case kSelDescribeFormat:
      // For this selector param1 carries a number, not an address.
      return describe_format(module, std_parms, reinterpret_cast<intptr_t>(param1),
                             as<FormatRecord>(param2));
    case kSelImportAudio: {
      ImporterQDX* object = object_in<AudioRequestRecord>(param2);
      if (object == nullptr) return kResultNoObject;
      return object->import_audio(as<AudioRequestRecord>(param2));
    }
    case kSelPixelFormat: {
      if (object_in<PixelFormatRecord>(param2) == nullptr) return kResultNoObject;
      // There is one format to list: param1 of 0 gets it and any other value ends the listing. The
      // object is checked first, so without one even 1 answers kResultNoObject.
      if (reinterpret_cast<intptr_t>(param1) != 0) return kResultNoMoreFormats;
      as<PixelFormatRecord>(param2)->pixel_format = kPixelFormatBgra32;
      return kResultDone;
    }
    case kSelFixed28: return kResultSelector28;
    case kSelFixed36: return kResultSelector36;
    case kSelGetInfo: {
      auto* record = as<FileInfoRecord>(param2);
      if (record == nullptr) return kResultNoObject;
      auto* object = static_cast<ImporterQDX*>(record->private_data);
      if (object == nullptr) {
        object = create_object(std_parms);
        if (object == nullptr) return kResultNotCreated;
        // Stored before get_info runs, so the object stays with the record even when get_info
        // fails or throws, and a later selector can use it.
        record->private_data = object;
      }
      return object->get_info(record);
    }
    case kSelOpen: {
      auto* record = as<OpenRecord>(param2);
      if (record == nullptr) return kResultNoObject;
      auto* object = static_cast<ImporterQDX*>(record->private_data);
      // An object that the record already holds is kept whatever open answers; only one created
      // below is deleted on failure.
      if (object != nullptr) return object->open(as<VtFileHandle>(param1), record);
      object = create_object(std_parms);
      if (object == nullptr) return kResultNotCreated;
      int32_t r = kResultUnsupported;
      try {
        r = object->open(as<VtFileHandle>(param1), record);
      } catch (...) {
        delete object;  // a fresh object nobody holds yet
        throw;
      }
      // A refused open leaves private_data null, so the next attempt starts with a new object.
      // After a throw the field was never written and is still null.
      if (r != kResultDone) {
        delete object;
        object = nullptr;
      }
      record->private_data = object;
      return r;
    }
    case kSelPreferredSize: {
      ImporterQDX* object = object_in<PreferredSizeRecord>(param1);
      if (object == nullptr) return kResultNoObject;
      return object->preferred_size(as<PreferredSizeRecord>(param1));
    }
    case kSelProbe46:
    case kSelProbe56:
    case kSelProbe59:
    case kSelProbe60:
      // These selectors do no work; the answer only tells whether the record holds an object.
      return object_in<PrivateDataRecord>(param1) != nullptr ? kResultUnsupported : kResultNoObject;
    case kSelGetFrame: {
      ImporterQDX* object = object_in<FrameRequestRecord>(param2);
      if (object == nullptr) return kResultNoObject;
      return object->get_frame(as<FrameRequestRecord>(param2));
    }
    default: return kResultUnsupported;
  }
}

}  // namespace

AlertFlags& alert_flags() {
  static AlertFlags flags;
  return flags;
}

// Null goes back to plain ImporterQDX objects. What a factory makes is released with delete, so it
// has to come from new.
void set_importer_factory(ImporterFactory factory) { g_factory = factory; }

void reset_alert_flags() {
  AlertFlags& flags = alert_flags();
  // The flags are plain bytes, so atomic_ref makes each store atomic; the three are not cleared as
  // one step.
  for (unsigned char* flag : {&flags.creation, &flags.exception, &flags.other_exception}) {
    std::atomic_ref<unsigned char>(*flag).store(0);
  }
}

int32_t dispatch(ModuleRef& module, int32_t selector, StdParms* std_parms, void* param1,
                 void* param2) {
  // The result of the routed operation as far as it got (selector 9 sets it before deleting).
  int32_t result = kResultUnsupported;
  try {
    return route(module, selector, std_parms, param1, param2, result);
  } catch (const std::exception& e) {
    AlertText text;
    exception_alert(text, alert_object(selector, param1, param2), selector, e.what());
    // When the alert does not ask to throw, control falls through to the return of result below.
    if (ThrowAfterUnhandledExceptionAlert(&alert_flags().exception, text.c_str())) throw;
  } catch (...) {
    AlertText text;
    // The null text selects the wording for an unknown exception.
    exception_alert(text, alert_object(selector, param1, param2), selector, nullptr);
    if (ThrowAfterUnhandledExceptionAlert(&alert_flags().other_exception, text.c_str())) throw;
  }
  return result;
}

int32_t import_entry(ModuleRef& module, int32_t selector, StdParms* std_parms, void* param1,
                     void* param2) noexcept {
  int32_t result = kResultUnsupported;
  try {
    result = dispatch(module, selector, std_parms, param1, param2);
  } catch (...) {
    // An exception the alert asked to throw on: it cannot cross into the host's module, so the
    // host gets the code of a failed selector instead.
  }
  // Released after dispatch, which still works with the reference, and also when the shutdown
  // selector failed. A repeated shutdown finds the reference empty and releases nothing.
  if (selector == kSelShutdown) module.Release();
  return result;
}

}  // namespace qdx
