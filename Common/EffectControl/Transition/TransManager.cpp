/*
 * Keeps one square texture, one capture surface and at most one spare picture between transitions.
 * Until Create has made the resources, the surface and picture requests return null and a picture
 * offered as the spare is dropped. A running transition shows itself through the surface's owner
 * pointer or the texture's source, and ReleaseIdle acts only when both are null.
 */
#include "Common/EffectControl/Transition/TransManager.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CTransManager g_TransManager;

CTransManager::CTransManager()
    : m_picture(nullptr), m_shared(nullptr), m_graphics(nullptr), m_owner(nullptr) {}

CTransManager::~CTransManager() { Release(); }

HRESULT CTransManager::Create(CGraphics* graphics) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  const DWORD width = NextPowerOfTwo(graphics->GetScreenWidth());
  const DWORD height = NextPowerOfTwo(graphics->GetScreenHeight());
  KP_FAIL_IF(width == static_cast<DWORD>(-1) || height == static_cast<DWORD>(-1), E_INVALIDARG);
  // The texture is square, so the longer side decides: 2048 and 1024 give an edge of 2048.
  const UINT edge = std::max(width, height);
  if (m_picture && GetTextureEdge() >= edge) return S_OK;
  Release();
  HRESULT hr =
      graphics->CreateTexture(&m_picture, edge, 1, graphics->GetTextureFormat(), false, "");
  if (FAILED(hr)) {
    m_picture = nullptr;
    return LOG_HR(hr);
  }
  hr = graphics->CreateSurface(&m_shared, graphics->GetScreenWidth(), graphics->GetScreenHeight(),
                               graphics->GetBackBufferFormat(), true, true, "");
  if (FAILED(hr)) {
    LOG_HR(hr);
    // The texture is deleted through the parameter because m_graphics is set only when both
    // resources exist, and Release does nothing to them without it.
    graphics->DeleteTexture(m_picture);
    m_picture = nullptr;
    m_shared = nullptr;
    return hr;
  }
  m_graphics = graphics;
  m_owner = nullptr;
  return 1;
}

void CTransManager::Release() {
  m_spare.reset();
  if (!m_graphics) return;
  if (m_picture) m_graphics->DeleteTexture(m_picture);
  if (m_shared) m_graphics->DeleteSurface(m_shared);
  m_picture = nullptr;
  m_shared = nullptr;
  m_graphics = nullptr;
}

CVSurface* CTransManager::AcquireSharedSurface(TWork_ITransition* work) {
  // The work that already holds the surface may ask again and gets the same one.
  if (m_owner != nullptr && m_owner != work) return nullptr;
  m_owner = work;
  return m_shared;
}

void CTransManager::ReleaseSharedSurface(TWork_ITransition* work) {
  // A call from a work that is not the owner changes nothing, so it cannot free another's surface.
  if (m_owner == work) m_owner = nullptr;
}

UINT CTransManager::GetTextureEdge() const { return m_picture ? m_picture->GsGetWidth() : 0; }

CVTexture* CTransManager::GetPictureTexture(CSTexture* source) {
  KP_FAIL_IF(!source || !m_picture, nullptr);
  if (m_picture->IsReleased()) {
    // Given back while idle: made again holding this picture (the restore
    // uploads the source it finds linked).
    HRESULT hr = m_picture->GetSource() == source ? S_OK : m_picture->SetSource(source);
    if (FAILED(hr)) LOG_HR(hr);
    hr = m_picture->RestoreReleased();
    if (FAILED(hr)) LOG_HR(hr);
    if (SUCCEEDED(hr) && m_picture->GetSource() == source) return m_picture;
  }
  // A picture does not change once copied: it is uploaded when it becomes
  // the texture's source (the video texture's update always sends the whole
  // source, so it is not repeated while the source stays).
  if (m_picture->GetSource() != source) {
    HRESULT hr = m_picture->SetSource(source);
    if (FAILED(hr)) LOG_HR(hr);
    hr = m_picture->Update(false);
    if (FAILED(hr)) LOG_HR(hr);
  }
  return m_picture;
}

std::unique_ptr<CSTexture> CTransManager::TakeSparePicture(UINT edge, D3DFORMAT format,
                                                           RECT* copied) {
  // On a mismatch the spare stays kept and the caller's rectangle is not written.
  if (!m_spare || m_spare->GsGetWidth() != edge || m_spare->GetFormat() != format) return nullptr;
  *copied = m_spareCopied;
  return std::move(m_spare);
}

void CTransManager::KeepSparePicture(std::unique_ptr<CSTexture> picture, const RECT& copied) {
  if (!picture || !m_graphics || !picture->GetD3DTexture()) return;
  // Unlinked first because GetPictureTexture skips the upload while the source pointer is
  // unchanged: a reused picture with a new capture would show the old one. A source left linked
  // would also keep ReleaseIdle from acting.
  if (CVTexture* partner = picture->GetPartner()) partner->DetachSource();
  m_spare = std::move(picture);
  m_spareCopied = copied;
}

void CTransManager::ReleaseIdle() {
  if (!m_picture || m_owner != nullptr || m_picture->GetSource() != nullptr) return;
  m_spare.reset();
  const HRESULT hr = m_picture->RequestRelease();
  if (FAILED(hr)) LOG_HR(hr);
}

HRESULT InitTransitionManager() { return g_TransManager.Create(&g_Graphics); }

void ReleaseTransitionManager() { g_TransManager.Release(); }
