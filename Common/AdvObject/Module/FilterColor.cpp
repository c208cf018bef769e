/*
 * Saves, loads and describes a colour filter and paints the object's cells with its colour when
 * the picture is rebuilt.
 */
#include "Common/AdvObject/Module/FilterColor.h"

#include <cstdio>

#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Guard.h"

namespace AdvObject {

HRESULT CModule_Filter_Color::LoadState(CSaveReadCursor& in) {
  KP_FAIL_IF(!ReadCommon(in) || !in.GetU32(&m_params.colour), E_FAIL);
  return S_OK;
}

HRESULT CModule_Filter_Color::SaveState(CSaveWriteBuffer& out) {
  WriteCommon(out);
  out.PutU32(m_params.colour);
  return S_OK;
}

bool CModule_Filter_Color::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  const DWORD c = m_params.colour;
  // Red is the lowest byte: 0x00336699 is described as R=153, G=102, B=51.
  std::snprintf(text, size, "Opacity=%u, Blend=%s, R=%u, G=%u, B=%u", m_params.opacity,
                BlendName(m_params.blend), c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu);
  return true;
}

bool CModule_Filter_Color::ApplyFilter(CTexture* picture, CTexture*, const RECT* rect,
                                       const SDirtyRects*) {
  KP_FAIL_IF(picture == nullptr || picture->GetD3DTexture() == nullptr, false);
  // The dirty rectangles can be ignored because the base reports the whole object as dirty, so the
  // full rectangle is filled.
  KP_FAIL_IF_FAILED(FillTextureRect(picture, m_params.colour, 255, rect), false);
  return true;
}

}  // namespace AdvObject
