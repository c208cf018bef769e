/*
 * Sets the blend states with which the off-screen picture is laid over the screen at one uniform
 * opacity.
 */
#include "Common/Tasks/MultiScreen.h"

void CMultiScreen::SetTextureStage(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  // Only the top byte has an effect here: 0x80FFFFFF gives the picture a weight of 128/255,
  // whatever alpha its pixels hold.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, m_textureFactor);
}
