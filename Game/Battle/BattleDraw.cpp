/*
 * Wraps the Direct3D 9 calls that the battle's draw procedures share. A procedure begins its
 * scene, sets the blend states and stage 0, places the vertices of a quad and then draws it. The
 * states stay on the device, so one set-up serves several quads.
 */
#include "Game/Battle/BattleDraw.h"

#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

bool BeginBattleScene(SceneScope* scene) {
  const HRESULT hr = scene->Begin();
  if (FAILED(hr)) LOG_HR(hr);
  return SUCCEEDED(hr);
}

void SetBattleBlendStates(IDirect3DDevice9* device, CTexture* texture, DWORD destBlend) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, destBlend);
  device->SetFVF(CTransformVertex::kFVF);
  device->SetTexture(0, GsGetD3DObject(texture));
}

void SetBattleStage(IDirect3DDevice9* device, DWORD colourArg1, DWORD colourArg2, DWORD alphaArg1,
                    DWORD alphaArg2) {
  // An arg2 of 0 means arg1 alone. D3DTA_DIFFUSE is itself 0, so the vertex colour can be asked
  // for as arg1 but not as arg2.
  device->SetTextureStageState(0, D3DTSS_COLOROP,
                               colourArg2 != 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, colourArg1);
  if (colourArg2 != 0) device->SetTextureStageState(0, D3DTSS_COLORARG2, colourArg2);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP,
                               alphaArg2 != 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
  if (alphaArg2 != 0) device->SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
}

void DrawBattleQuad(IDirect3DDevice9* device, const CTransformVertex* quad) {
  KP_LOG_IF_FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertex)));
}

void PlaceBattleRect(CTransformVertex* quad, INT textureSize, INT left, INT top, INT width,
                     INT height, float x, float y) {
  const SQuadRect source{left, top, width, height};
  // The one textureSize is passed for both dimensions, so the sheet has to be square.
  SetQuadVertices(textureSize, textureSize, quad, x, y, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                  &source);
}
