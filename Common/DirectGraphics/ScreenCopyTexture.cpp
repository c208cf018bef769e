/*
 * Creates and deletes the one shared screen-copy texture, whose global pointer also records
 * whether it exists.
 */
#include "Common/DirectGraphics/ScreenCopyTexture.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CVTexture* ScreenCopyTexture = nullptr;

HRESULT CreateScreenCopyTexture(CGraphics* graphics) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  // S_FALSE still passes SUCCEEDED, so a repeated call keeps the existing texture.
  if (ScreenCopyTexture) return S_FALSE;
  HRESULT hr = graphics->CreateTexture(&ScreenCopyTexture, kScreenCopyTextureEdge, 1,
                                       static_cast<D3DFORMAT>(-1), true, "ScreenCopyTexture");
  if (FAILED(hr)) {
    // A null pointer lets a later call try again.
    ScreenCopyTexture = nullptr;
    return LOG_HR(hr);
  }
  return S_OK;
}

void ReleaseScreenCopyTexture(CGraphics* graphics) {
  if (!ScreenCopyTexture) return;
  if (graphics) graphics->DeleteTexture(ScreenCopyTexture);
  ScreenCopyTexture = nullptr;
}
