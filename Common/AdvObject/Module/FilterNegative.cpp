/*
 * Saves, loads and describes a filter that has only the shared opacity and blend.
 */
#include "Common/AdvObject/Module/FilterNegative.h"
#include "Lib/app/Guard.h"

#include <cstdio>

namespace AdvObject {

HRESULT CModule_Filter_Negative::LoadState(CSaveReadCursor& in) {
  // ReadCommon stores straight into the parameters, so a short read can leave a new opacity
  // behind.
  KP_FAIL_IF(!ReadCommon(in), E_FAIL);
  return S_OK;
}

HRESULT CModule_Filter_Negative::SaveState(CSaveWriteBuffer& out) {
  WriteCommon(out);
  return S_OK;
}

bool CModule_Filter_Negative::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  std::snprintf(text, size, "Opacity=%u, Blend=%s", m_params.opacity, BlendName(m_params.blend));
  return true;
}

}  // namespace AdvObject
