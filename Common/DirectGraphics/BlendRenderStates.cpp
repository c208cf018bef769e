/*
 * Puts a Direct3D 9 device into the state for drawing textured squares with a chosen blend. A
 * fixed baseline is written first and the switch then overrides what its kind needs, so blend and
 * stage overrides from an earlier call don't carry over. Nothing is restored afterwards, and the
 * results of the device calls are ignored.
 */
#include "Common/DirectGraphics/BlendRenderStates.h"

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT SetBlendRenderStates(IDirect3DDevice9* device, IDirect3DTexture9* /*texture*/,
                             const INT* kind) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  const INT mode = kind ? *kind : 1;
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // With GREATER and reference 0, pixels whose final alpha is 0 are dropped before blending.
  device->SetRenderState(D3DRS_ALPHAREF, 0);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  switch (mode) {
    case 1:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    case 2:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    case 3:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      // Gives destination minus source times alpha, clamped at 0: 200 under a source of 100 at
      // full alpha becomes 100.
      device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
      break;
    case 4:
      // The stage yields texture × a + white × (1 − a), a being the texture alpha, and the blend
      // multiplies the destination by that. A black texel at half alpha roughly halves the
      // destination.
      device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
      device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
      break;
    case 5:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // The texture factor is not set here, so the device's current value applies; kind 4 leaves
      // it white. Its alpha scales the texture's alpha.
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      break;
    default:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
      break;
  }
  return S_OK;
}
