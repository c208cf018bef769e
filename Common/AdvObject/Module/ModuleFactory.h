// The registry's factory of a module class: called with null it makes a
// module (null without memory), called with a module it destroys it.
#pragma once

#include <new>

#include "Common/AdvObject/Module.h"

namespace AdvObject {

template <class T>
CModule* ModuleFactory(CModule* module) {
  if (module != nullptr) {
    delete module;
    return nullptr;
  }
  return new (std::nothrow) T;
}

}  // namespace AdvObject
