#include "Common/AdvObject/PresetModuleSet.h"

namespace AdvObject {

bool CPresetModuleSet::ApplyModules(CTexture* picture, const RECT* rect,
                                    const SDirtyRects* dirty) {
  bool ok = true;
  ForEachModuleInFilterOrder([&](CModule* module) {
    if (!module->ApplyFilter(picture, nullptr, rect, dirty)) ok = false;
  });
  m_runtime &= ~OBJECT_RT_DIRTY;
  return ok;
}

}  // namespace AdvObject
