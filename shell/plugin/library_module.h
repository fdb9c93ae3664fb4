// The module reference of the loaded plug-in library, made at attach and released at detach.
#pragma once

#include "platform/module.h"

namespace qdx::plugin {

ModuleRef& library_module();

}  // namespace qdx::plugin
