/*
 * Saves, loads and describes a filter's opacity, blend and brightness, five bytes that must be
 * read in the order they were written.
 */
#include "Common/AdvObject/Module/FilterBrightness.h"
#include "Lib/app/Guard.h"

#include <cstdio>

namespace AdvObject {

HRESULT CModule_Filter_Brightness::LoadState(CSaveReadCursor& in) {
  WORD brightness = 0;
  KP_FAIL_IF(!ReadCommon(in) || !in.GetU16(&brightness), E_FAIL);
  // The cursor delivers unsigned words; the cast brings the sign back, so 0xFFF6 becomes -10.
  m_params.brightness = static_cast<SHORT>(brightness);
  return S_OK;
}

HRESULT CModule_Filter_Brightness::SaveState(CSaveWriteBuffer& out) {
  WriteCommon(out);
  out.PutU16(static_cast<WORD>(m_params.brightness));
  return S_OK;
}

bool CModule_Filter_Brightness::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  std::snprintf(text, size, "Opacity=%u, Blend=%s, Brightness=%d", m_params.opacity,
                BlendName(m_params.blend), m_params.brightness);
  return true;
}

}  // namespace AdvObject
