/*
 * Builds a window's body from a skin definition as a stack of layers and draws it for the current
 * rectangle and alpha. SetSkin fills the stack through AddLayer, which hands each layer its record
 * and texture. SetPosition, SetSize and SetAlpha only store values and raise dirty bits. Draw
 * first runs Layout, which passes the rectangle and two alphas to the layers when something
 * changed, then draws them in the order they were added, so later layers lie over earlier ones.
 */
#include "Common/WindowControl/WindowRender.h"

#include <cstring>
#include <new>

#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/WindowControl/SkinImages.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvWindow {

namespace {

INT LayerAlpha(INT opacity, INT alphaA, INT alphaB) {
  // Any value other than the frame constant, an unknown one included, gets alphaA and so follows
  // the player's opacity.
  return opacity == kSkinOpacityFrame ? alphaB : alphaA;
}

}  // namespace

// --- Resizable layer -------------------------------------------------------------

HRESULT CWindowRender_VariableLayer::Init(const SSkinVariableLayer* record, CTexture* texture) {
  KP_FAIL_IF(record == nullptr || texture == nullptr, E_INVALIDARG);
  static_assert(sizeof(SSkinPoint) == sizeof(POINT), "status offsets are (x, y) pairs");
  SPolyWindowLayout layout{};
  layout.left = record->frameLeft;
  layout.right = record->frameRight;
  layout.top = record->frameTop;
  layout.bottom = record->frameBottom;
  layout.centerWidth = record->frameCenterWidth;
  layout.centerHeight = record->frameCenterHeight;
  for (DWORD i = 0; i < kSkinPartCount; ++i)
    layout.parts[i] =
        SRcInfoPartSource{record->parts[i].x, record->parts[i].y, record->parts[i].flags};
  // The layout only points at this local array, so the pointer is good no longer than this call.
  POINT status[kSkinStatusCount];
  for (DWORD i = 0; i < kSkinStatusCount; ++i)
    status[i] = POINT{record->status[i].x, record->status[i].y};
  layout.statusOffsets = status;
  layout.statusOffsetCount = kSkinStatusCount;
  layout.minWidth = record->minWidth;
  layout.minHeight = record->minHeight;
  layout.maxWidth = record->maxWidth;
  layout.maxHeight = record->maxHeight;
  layout.texture = texture;
  KP_RETURN_IF_FAILED(m_frame.SetLayout(&layout));
  m_left = record->left;
  m_top = record->top;
  m_right = record->right;
  m_bottom = record->bottom;
  m_opacity = record->opacity;
  m_blend = record->blend;
  return S_OK;
}

HRESULT CWindowRender_VariableLayer::Layout(const POINT& position, const SIZE& size, INT alphaA,
                                            INT alphaB) {
  const INT x0 = position.x, x1 = position.x + size.cx;
  const INT y0 = position.y, y1 = position.y + size.cy;
  INT left = ResolveSkinAnchor(x0, x1, m_left);
  INT top = ResolveSkinAnchor(y0, y1, m_top);
  const INT right = ResolveSkinAnchor(x0, x1, m_right);
  const INT bottom = ResolveSkinAnchor(y0, y1, m_bottom);
  // A window smaller than the layer's margins can make the edges cross. The left or top edge then
  // gives way: left 120 with right 100 becomes a layer 0 wide at 100, so SetSize gets no negative
  // value.
  if (right < left) left = right;
  if (bottom < top) top = bottom;
  m_frame.SetPosition(left, top);
  m_frame.SetSize(right - left, bottom - top);
  m_frame.SetAlpha(LayerAlpha(m_opacity, alphaA, alphaB));
  KP_RETURN_IF_FAILED(m_frame.Update());
  return S_OK;
}

HRESULT CWindowRender_VariableLayer::Draw(CGraphics* graphics, const RECT* clip) {
  KP_RETURN_IF_FAILED(m_frame.Draw(graphics, clip));
  return S_OK;
}

// --- Fixed layer -------------------------------------------------------------------

HRESULT CWindowRender_FixedLayer::Init(const SSkinFixedLayer* record, CTexture* texture) {
  KP_FAIL_IF(record == nullptr || texture == nullptr, E_INVALIDARG);
  m_anchorX = record->x;
  m_anchorY = record->y;
  m_opacity = record->opacity;
  m_blend = record->blend;
  std::memcpy(m_status, record->status, sizeof m_status);
  m_sourceX = record->sourceX;
  m_sourceY = record->sourceY;
  m_width = record->width;
  m_height = record->height;
  m_texture = texture;
  return S_OK;
}

HRESULT CWindowRender_FixedLayer::Layout(const POINT& position, const SIZE& size, INT alphaA,
                                         INT alphaB) {
  // One anchor per axis: the window's size can move the sprite but does not scale it.
  m_x = ResolveSkinAnchor(position.x, position.x + size.cx, m_anchorX);
  m_y = ResolveSkinAnchor(position.y, position.y + size.cy, m_anchorY);
  m_alpha = static_cast<SHORT>(LayerAlpha(m_opacity, alphaA, alphaB));
  return S_OK;
}

HRESULT CWindowRender_FixedLayer::Draw(CGraphics* graphics, const RECT* clip) {
  const RECT source{m_sourceX, m_sourceY, m_sourceX + m_width, m_sourceY + m_height};
  // m_alpha is -1 until the first Layout. Cast straight to WORD it would become 65535, so negative
  // values draw as 0.
  const WORD alpha = m_alpha < 0 ? 0 : static_cast<WORD>(m_alpha);
  KP_RETURN_IF_FAILED(DrawSprite(graphics, clip, m_x, m_y, m_texture, &source, 0.0f, 0.0f, 1.0f,
                                 1.0f, 0.0f, 0xFFFFFF, alpha, static_cast<DWORD>(m_blend)));
  return S_OK;
}

// --- Renderer ----------------------------------------------------------------------

CWindowRender::CWindowRender()
    : m_textures(nullptr),
      m_dirty(0),
      m_position{0, 0},
      m_size{0, 0},
      m_lastOpacity(-1),
      m_frameOpacity(-1),
      m_alphaScale(256) {}

CWindowRender::~CWindowRender() { ClearLayers(); }

void CWindowRender::ClearLayers() { m_layers.clear(); }

HRESULT CWindowRender::SetSkin(CSkinVTextureList* textures, const CWindowSkinInfo* window) {
  KP_FAIL_IF(textures == nullptr || window == nullptr || textures->GetCount() == 0, E_INVALIDARG);
  ClearLayers();
  m_textures = textures;
  for (DWORD i = 0; i < window->GetLayerCount(); ++i) {
    const HRESULT hr = AddLayer(window->GetLayer(i));
    if (FAILED(hr)) {
      LOG_HR(hr);
      // A half-built stack is dropped. With the list forgotten too, AddLayer fails with
      // KP_E_NO_WORK until a later SetSkin succeeds.
      ClearLayers();
      m_textures = nullptr;
      return hr;
    }
  }
  m_lastOpacity = -1;
  // Leaves the initial -1, for which Layout gives frame layers alpha 0.
  m_frameOpacity = 255;
  // The new layers have no place yet; these bits make the next Layout run even if the window did
  // not move.
  m_dirty |= kDirtyPosition | kDirtySize;
  return S_OK;
}

HRESULT CWindowRender::AddLayer(const SSkinLayer* record) {
  KP_FAIL_IF(
      record == nullptr || (record->kind != kSkinLayerVariable && record->kind != kSkinLayerFixed),
      E_INVALIDARG);
  KP_FAIL_IF(m_textures == nullptr, KP_E_NO_WORK);
  const bool fixed = record->kind == kSkinLayerFixed;
  // The kind alone tells which record type lies behind the pointer, so the check of kind above has
  // to come before these casts.
  const INT image = fixed ? static_cast<const SSkinFixedLayer*>(record)->image
                          : static_cast<const SSkinVariableLayer*>(record)->image;
  CVTexture* texture = nullptr;
  HRESULT hr = m_textures->GetTexture(static_cast<UINT>(image), &texture);
  if (FAILED(hr)) return LOG_HR(hr);
  std::unique_ptr<CWindowLayerRender> layer;
  if (fixed) {
    auto f = std::unique_ptr<CWindowRender_FixedLayer>(new (std::nothrow) CWindowRender_FixedLayer);
    if (f) hr = f->Init(static_cast<const SSkinFixedLayer*>(record), texture);
    layer = std::move(f);
  } else {
    auto v = std::unique_ptr<CWindowRender_VariableLayer>(new (std::nothrow)
                                                              CWindowRender_VariableLayer);
    if (v) hr = v->Init(static_cast<const SSkinVariableLayer*>(record), texture);
    layer = std::move(v);
  }
  // Tested before hr: after a failed allocation hr still holds GetTexture's success, and a null
  // layer would be added.
  KP_FAIL_IF(!layer, E_OUTOFMEMORY);
  KP_FAIL_IF(FAILED(hr), hr);
  try {
    m_layers.push_back(std::move(layer));
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CWindowRender::SetPosition(const POINT* position) {
  KP_FAIL_IF(position == nullptr, E_INVALIDARG);
  m_position = *position;
  m_dirty |= kDirtyPosition;
  return S_OK;
}

HRESULT CWindowRender::SetSize(const SIZE* size) {
  KP_FAIL_IF(size == nullptr || size->cx < 0 || size->cy < 0, E_INVALIDARG);
  m_size = *size;
  m_dirty |= kDirtySize;
  return S_OK;
}

HRESULT CWindowRender::SetAlpha(UINT alpha) {
  m_alphaScale = alpha > 256 ? 256 : alpha;
  m_dirty |= kDirtyAlpha;
  return S_OK;
}

HRESULT CWindowRender::Layout() {
  const INT opacity = g_GameSystemInf.GetWindowOpacity();
  // The player's opacity can change without a call to any setter here, so it is compared as well
  // as the dirty bits.
  if (m_dirty == 0 && opacity == m_lastOpacity) return S_OK;
  m_lastOpacity = opacity;
  // 256 is full scale: scale 128 with opacity 200 gives 25600 >> 8 = 100, and scale 256 leaves 200
  // as it is.
  const INT alphaA = static_cast<INT>((m_alphaScale * static_cast<UINT>(opacity)) >> 8);
  const INT alphaB =
      m_frameOpacity < 0
          ? 0
          : static_cast<INT>((m_alphaScale * static_cast<UINT>(m_frameOpacity)) >> 8);
  for (const auto& layer : m_layers) {
    KP_RETURN_IF_FAILED(layer->Layout(m_position, m_size, alphaA, alphaB));
  }
  // Reached only when every layer was laid out. An earlier return keeps the bits that were set, so
  // the next call tries again.
  m_dirty = 0;
  return S_OK;
}

HRESULT CWindowRender::Draw(CGraphics* graphics, const RECT* clip) {
  KP_FAIL_IF(graphics == nullptr, E_INVALIDARG);
  KP_RETURN_IF_FAILED(Layout());
  for (const auto& layer : m_layers) {
    KP_RETURN_IF_FAILED(layer->Draw(graphics, clip));
  }
  return S_OK;
}

}  // namespace AdvWindow
