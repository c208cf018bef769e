/*
 * Refuses a picture larger than the device's texture limits before a square texture is created for
 * it, so an oversized header costs no allocation.
 */
#include "Common/Utilitys/PictureTexture.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

HRESULT CheckPictureFitsDevice(const CGraphics* graphics, UINT width, UINT height) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  const D3DCAPS9& caps = graphics->GetCaps();
  // Caps of zero mean the limits are not known yet; the check then passes any size.
  const bool known = caps.MaxTextureWidth != 0 && caps.MaxTextureHeight != 0;
  KP_FAIL_IF_MSG(known && (width > caps.MaxTextureWidth || height > caps.MaxTextureHeight),
                 HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                 "error : picture %ux%u, largest texture %ux%u", width, height,
                 static_cast<UINT>(caps.MaxTextureWidth), static_cast<UINT>(caps.MaxTextureHeight));
  return S_OK;
}

HRESULT CreatePictureTexture(CSTexture* texture, CGraphics* graphics, UINT width, UINT height,
                             D3DFORMAT format) {
  KP_FAIL_IF(!texture, E_INVALIDARG);
  // This also rejects null graphics, so only the texture is checked above.
  HRESULT hr = CheckPictureFitsDevice(graphics, width, height);
  if (FAILED(hr)) return hr;
  // The longer side sets the edge: 300x200 gives 512x512.
  hr = texture->Create(graphics, NextPowerOfTwo(width > height ? width : height), format);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}
