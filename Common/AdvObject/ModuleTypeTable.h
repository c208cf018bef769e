// The registry table of the module types: one row per type, in the order
// CManager::Initialize registers them; a row with a null factory ends it.
#pragma once

#include "Common/AdvObject/Module.h"

namespace AdvObject {

struct SModuleType {
  DWORD type;
  const char* name;
  CModuleFactory factory;
};

// Saved module types are below this number.
constexpr DWORD kModuleTypeLimit = 106;

extern const SModuleType ModuleTypeTable[];

}  // namespace AdvObject
