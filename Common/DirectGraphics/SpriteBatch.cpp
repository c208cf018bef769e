/*
 * Collects textured quads as finished screen-space vertices in system memory and sends them to the
 * device as one triangle list. The buffer is created once; after that a user sets a texture, adds
 * sprites and draws. Placement, scale, rotation, colour and texture coordinates are worked out
 * when a quad is added, while the texture, the blend states and the clip are applied to the whole
 * batch at draw time. With auto-clear on, a completed draw also forgets the texture, so it has to
 * be set again before the next add.
 */
#include "Common/DirectGraphics/SpriteBatch.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CGsSprite::CGsSprite()
    : m_vertices(nullptr),
      m_capacity(0),
      m_count(0),
      m_blendMode(0),
      m_functor(nullptr),
      m_texture(nullptr),
      m_textureEdge(0),
      m_autoClear(true) {}

CGsSprite::~CGsSprite() { Release(); }

// A refused quad count leaves the old buffer untouched, but a failed allocation comes after
// Release, so the batch is then left without vertices and later adds and draws answer
// KP_E_NO_WORK.
HRESULT CGsSprite::Create(UINT quads) {
  KP_FAIL_IF(quads == 0 || quads > kMaxQuads, E_INVALIDARG);
  Release();
  // Six vertices a quad, because the triangles of a list share none: 1000 quads take 6000.
  m_vertices = new (std::nothrow) CTransformVertex[size_t(quads) * 6];
  KP_FAIL_IF(!m_vertices, E_OUTOFMEMORY);
  m_capacity = quads;
  m_count = 0;
  m_texture = nullptr;
  m_textureEdge = 0;
  SetBlendMode(0);
  m_autoClear = true;
  return S_OK;
}

// Only the pointer is stored, so the texture must stay alive until the draw. Quads already added
// keep coordinates computed from the former edge, yet are drawn with whichever texture is set
// last.
HRESULT CGsSprite::SetTexture(CTexture* texture) {
  m_texture = texture;
  m_textureEdge = texture ? GsGetWidth(texture) : 0;
  return S_OK;
}

// Both members change only after both checks pass. Choose the mode before adding, since each
// quad's colour comes from the functor selected at that moment.
HRESULT CGsSprite::SetBlendMode(DWORD mode) {
  KP_FAIL_IF(mode >= kSpriteBlendModeCount, E_INVALIDARG);
  GsBlendFunc::IBlendFuncBase* functor = GetSpriteBlendFunc(mode);
  KP_FAIL_IF(!functor, E_NOTIMPL);
  m_blendMode = mode;
  m_functor = functor;
  return S_OK;
}

HRESULT CGsSprite::AddSpriteEx(INT x, INT y, const RECT* source, float originX, float originY,
                               float scaleX, float scaleY, float angle, DWORD colour, WORD alpha) {
  KP_FAIL_IF(!m_vertices || !m_texture || !m_functor, KP_E_NO_WORK);
  // Tested before the scale, so a full batch gives E_FAIL even for a sprite that would draw
  // nothing.
  if (m_count >= m_capacity) return E_FAIL;
  if (std::fabs(scaleX) < 0.0001f || std::fabs(scaleY) < 0.0001f) return S_FALSE;

  // The colour bytes are passed lowest first: 0x00FF8040 gives 0x40, 0x80, 0xFF.
  DWORD color = 0;
  m_functor->MakeColor(&color, static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
                       static_cast<BYTE>(colour >> 16), alpha > 255 ? 255 : alpha);

  const float edge = static_cast<float>(m_textureEdge);
  float sl = 0.0f, st = 0.0f, sr = edge, sb = edge;
  if (source) {
    sl = static_cast<float>(source->left);
    st = static_cast<float>(source->top);
    sr = static_cast<float>(source->right);
    sb = static_cast<float>(source->bottom);
  }
  // Direct3D 9 puts pixel centres at whole coordinates, so edges are snapped and then moved back
  // half a pixel to line texels up with pixels. With x 100, originX 0.5 and a source 32 wide, left
  // is floor(99.5) = 99, and the quad runs from 98.5 to 130.5.
  const float left = std::floor(static_cast<float>(x) - originX);
  const float top = std::floor(static_cast<float>(y) - originY);
  const float right = std::floor(left + (sr - sl)) - 0.5f;
  const float bottom = std::floor(top + (sb - st)) - 0.5f;
  const float l = left - 0.5f;
  const float t = top - 0.5f;
  const float inv = 1.0f / edge;
  const float uL = sl * inv, vT = st * inv, uR = sr * inv, vB = sb * inv;

  CTransformVertex* v = m_vertices + size_t(m_count) * 6;
  CTransformVertex::Set(&v[0], l, t, 0.0f, 1.0f, color, uL, vT);
  CTransformVertex::Set(&v[1], right, t, 0.0f, 1.0f, color, uR, vT);
  CTransformVertex::Set(&v[2], l, bottom, 0.0f, 1.0f, color, uL, vB);
  CTransformVertex::Set(&v[3], right, t, 0.0f, 1.0f, color, uR, vT);
  CTransformVertex::Set(&v[4], right, bottom, 0.0f, 1.0f, color, uR, vB);
  CTransformVertex::Set(&v[5], l, bottom, 0.0f, 1.0f, color, uL, vB);

  // The sprite transform about the point where the origin lands.
  const float pivotX = l + originX;
  const float pivotY = t + originY;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Scale first, then rotation. Screen y grows downwards, so a positive angle turns clockwise: at
  // a quarter turn and scale 1, the offset (10, 0) becomes (0, 10), below the pivot.
  const float m11 = scaleX * c, m12 = scaleX * s;
  const float m21 = -scaleY * s, m22 = scaleY * c;
  for (int i = 0; i < 6; ++i) {
    const float dx = v[i].x - pivotX;
    const float dy = v[i].y - pivotY;
    v[i].x = pivotX + dx * m11 + dy * m21;
    v[i].y = pivotY + dx * m12 + dy * m22;
  }
  ++m_count;
  return S_OK;
}

HRESULT CGsSprite::AddSprite(INT x, INT y, const RECT* source, WORD alpha) {
  const HRESULT hr = AddSpriteEx(x, y, source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, alpha);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CGsSprite::Draw(CGraphics* graphics, const RECT* clip) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  const HRESULT hr = DrawOnDevice(graphics->GetDevice(), clip);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CGsSprite::DrawOnDevice(IDirect3DDevice9* device, const RECT* clip) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  KP_FAIL_IF(!m_vertices || !m_texture || !m_functor, KP_E_NO_WORK);
  const CVTexture* video = dynamic_cast<const CVTexture*>(m_texture);
  KP_FAIL_IF_MSG(video && video->IsReleased(), KP_E_NOT_READY_THREAD,
                 "テクスチャ 0x%08x \"%s\" は一時開放中です。",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_texture)), "");
  // An empty draw still forgets the texture under auto-clear, so the batch ends in the same state
  // whether or not anything was added.
  if (m_count == 0) {
    if (m_autoClear) {
      SetTexture(nullptr);
      Clear();
    }
    return S_FALSE;
  }

  device->SetVertexShader(nullptr);
  device->SetFVF(CTransformVertex::kFVF);
  // The functor goes first; the fixed states after it win wherever both set the same one.
  m_functor->SetRenderState(device, 255);
  m_functor->SetTextureStageState(device, 0);
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_WRAP0, 0);
  // The vertices are already in render-target pixels, so the viewport only cuts them off and does
  // not move them. If setting it fails, the batch is kept undrawn.
  if (clip) {
    D3DVIEWPORT9 viewport;
    viewport.X = static_cast<DWORD>(clip->left);
    viewport.Y = static_cast<DWORD>(clip->top);
    viewport.Width = static_cast<DWORD>(clip->right - clip->left);
    viewport.Height = static_cast<DWORD>(clip->bottom - clip->top);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    const HRESULT hr = device->SetViewport(&viewport);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  device->SetTexture(0, GsGetD3DObject(m_texture));
  // DrawPrimitiveUP has consumed the vertices by the time it returns, so the batch may be cleared
  // straight afterwards.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, m_count * 2, m_vertices, sizeof(CTransformVertex));
  device->SetTexture(0, nullptr);
  if (m_autoClear) {
    SetTexture(nullptr);
    Clear();
  }
  return S_OK;
}

void CGsSprite::Clear() { m_count = 0; }

void CGsSprite::Release() {
  SetTexture(nullptr);
  delete[] m_vertices;
  m_vertices = nullptr;
  m_capacity = 0;
  m_count = 0;
}
