/*
 * Gives the transition kinds their drawing steps: a screen-sized part of a texture drawn as a
 * sprite, a capture of the screen into a texture, and the device state for hand-built quads.
 */
#include "Common/EffectControl/Transition/TransitionKind.h"

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT DrawScreenPicture(CTexture* texture, INT x, INT y, WORD alpha, DWORD mode) {
  const RECT whole{0, 0, static_cast<LONG>(CGraphics::kScreenWidth),
                   static_cast<LONG>(CGraphics::kScreenHeight)};
  const HRESULT hr = DrawSprite(&g_Graphics, nullptr, x, y, texture, &whole, 0.0f, 0.0f, 1.0f, 1.0f,
                                0.0f, 0xFFFFFF, alpha, mode);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// Captures go into the one ScreenCopyTexture, so a later capture replaces what an earlier returned
// pointer shows.
CTexture* CopyNewScreen() {
  const HRESULT hr = g_Graphics.CaptureScreenToTexture(ScreenCopyTexture);
  KP_FAIL_IF_FAILED(hr, nullptr);
  return ScreenCopyTexture;
}

void SetTransitionQuadState(IDirect3DDevice9* device, DWORD fvf, IDirect3DBaseTexture9* texture) {
  device->SetVertexShader(nullptr);
  device->SetFVF(fvf);
  device->SetTexture(0, texture);
  GsBlendFunc::SetRenderStateNormal(device, 0);
  GsBlendFunc::SetTextureStageNormal(device, 0);
  // The single states follow the two GsBlendFunc calls, so these values win wherever both set the
  // same state.
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_WRAP0, 0);
}
