/*
 * Ties a Direct3D scene to a C++ scope: Begin opens it and sets the states for 2D drawing, and the
 * destructor closes it only if Begin had opened one.
 */
#include "Common/DirectGraphics/SceneScope.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

SceneScope::~SceneScope() {
  if (m_begun) m_graphics->EndScene();
}

HRESULT SceneScope::Begin() {
  KP_FAIL_IF(!m_graphics, E_INVALIDARG);
  if (m_begun) return S_OK;  // one scene per scope
  const HRESULT hr = m_graphics->BeginScene();
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  m_begun = true;
  // Applied first, since the block could overwrite the states set below.
  m_graphics->ApplyStateBlock();
  IDirect3DDevice9* device = m_graphics->GetDevice();
  if (device) {
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  }
  return S_OK;
}
