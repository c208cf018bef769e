#include "Common/AdvObject/Module/FilterNegative.h"

#include <cstdio>

namespace AdvObject {

HRESULT CModule_Filter_Negative::LoadState(CSaveReadCursor& in) {
  if (!ReadCommon(in)) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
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
