#include "Common/AdvObject/PresetModuleSet.h"

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

namespace {
constexpr BYTE kPresetModuleType = 1;
}  // namespace

bool CPresetModuleSet::ApplyModules(CTexture* picture, const RECT* rect, const SDirtyRects* dirty) {
  bool ok = true;
  ForEachModuleInFilterOrder([&](CModule* module) {
    // A preset module inside a set (only save data can put one there) would
    // lead back into the sets: it is skipped.
    KP_FAIL_IF_MSG(module->GetTypeId() == kPresetModuleType, ,
                   "error : preset module inside preset set %u", GetId());
    if (!module->ApplyFilter(picture, nullptr, rect, dirty)) ok = false;
  });
  m_runtime &= ~OBJECT_RT_DIRTY;
  return ok;
}

}  // namespace AdvObject
