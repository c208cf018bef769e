// The body of a skinned window (message window or name window) as a stack of
// layers from a window definition: each resizable layer a nine-part frame,
// each fixed layer one sprite, both with textures of the skin's video
// texture list. The window task gives the renderer the window rectangle and
// an alpha every frame; each layer follows the player's window opacity (Base)
// or the window alpha alone (Frame).
#pragma once

#include <memory>
#include <vector>

#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/SkinInfo.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTexture;

namespace AdvWindow {

class CSkinVTextureList;

class CWindowLayerRender {
 public:
  virtual ~CWindowLayerRender() = default;
  virtual bool IsFixed() const = 0;
  virtual HRESULT Draw(CGraphics* graphics, const RECT* clip) = 0;
  // alphaA follows the player's window opacity, alphaB the frame opacity.
  virtual HRESULT Layout(const POINT& position, const SIZE& size, INT alphaA, INT alphaB) = 0;
};

class CWindowRender_VariableLayer : public CWindowLayerRender {
 public:
  HRESULT Init(const SSkinVariableLayer* record, CTexture* texture);
  bool IsFixed() const override { return false; }
  HRESULT Draw(CGraphics* graphics, const RECT* clip) override;
  HRESULT Layout(const POINT& position, const SIZE& size, INT alphaA, INT alphaB) override;
  const CPolyWindow& Frame() const { return m_frame; }

 private:
  CPolyWindow m_frame;
  SSkinAnchor m_left{}, m_top{}, m_right{}, m_bottom{};
  INT m_opacity = kSkinOpacityBase;
  INT m_blend = 0;
};

class CWindowRender_FixedLayer : public CWindowLayerRender {
 public:
  HRESULT Init(const SSkinFixedLayer* record, CTexture* texture);
  bool IsFixed() const override { return true; }
  HRESULT Draw(CGraphics* graphics, const RECT* clip) override;
  HRESULT Layout(const POINT& position, const SIZE& size, INT alphaA, INT alphaB) override;
  INT GetX() const { return m_x; }
  INT GetY() const { return m_y; }
  SHORT GetAlpha() const { return m_alpha; }

 private:
  SSkinAnchor m_anchorX{}, m_anchorY{};
  INT m_opacity = kSkinOpacityBase;
  INT m_blend = 0;
  SSkinPoint m_status[kSkinStatusCount] = {};
  CTexture* m_texture = nullptr;
  INT m_sourceX = 0, m_sourceY = 0, m_width = 0, m_height = 0;
  INT m_x = 0, m_y = 0;
  SHORT m_alpha = -1;
};

class CWindowRender {
 public:
  enum : DWORD { kDirtyPosition = 0x1, kDirtySize = 0x2, kDirtyAlpha = 0x4 };

  CWindowRender();
  virtual ~CWindowRender();
  CWindowRender(const CWindowRender&) = delete;
  CWindowRender& operator=(const CWindowRender&) = delete;

  // Replaces the layers with those of the definition; a failure leaves none.
  HRESULT SetSkin(CSkinVTextureList* textures, const CWindowSkinInfo* window);
  HRESULT AddLayer(const SSkinLayer* record);
  void ClearLayers();

  HRESULT SetPosition(const POINT* position);
  // Both values must be at least 0.
  HRESULT SetSize(const SIZE* size);
  // Stores min(alpha, 256).
  HRESULT SetAlpha(UINT alpha);
  // Lays the layers out again when something changed, or the player's window
  // opacity did.
  HRESULT Layout();
  HRESULT Draw(CGraphics* graphics, const RECT* clip);

  DWORD GetLayerCount() const { return static_cast<DWORD>(m_layers.size()); }
  CWindowLayerRender* GetLayer(DWORD index) const {
    return index < m_layers.size() ? m_layers[index].get() : nullptr;
  }
  UINT GetAlpha() const { return m_alphaScale; }
  POINT GetPosition() const { return m_position; }
  SIZE GetSize() const { return m_size; }

 private:
  std::vector<std::unique_ptr<CWindowLayerRender>> m_layers;
  CSkinVTextureList* m_textures;
  DWORD m_dirty;
  POINT m_position;
  SIZE m_size;
  INT m_lastOpacity;
  INT m_frameOpacity;
  UINT m_alphaScale;
};

}  // namespace AdvWindow
