// A resizable window frame drawn from one square texture cut into nine parts
// (four corners, four edges, a centre). Each part keeps its source size, is
// stretched or is tiled along each axis, so one small picture serves windows
// of any size between a minimum and a maximum. The frame turns its layout,
// position, size, alpha, scale and offset into a list of textured quads,
// rebuilt only when something changed and drawn with one indexed draw.
//
// Setters only mark what changed; the work happens in the next Update or
// Draw, on the device thread.
#pragma once

#include <vector>

#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CGraphics;

// The layout a caller fills and hands to CPolyWindow::SetLayout.
typedef SRcInfoWindowFrame SPolyWindowLayout;

class CPolyWindow {
 public:
  // Indices are 16-bit, so one draw holds at most this many quads.
  static constexpr DWORD kMaxQuads = 16384;

  enum : DWORD {
    kDirtyColor = 0x01,
    kDirtyBuffers = 0x02,
    kDirtyPosition = 0x04,
    kDirtySize = 0x08,
    kDirtyOffset = 0x10,
    kDirtyScale = 0x20,
    kDirtyStatus = 0x40,
  };

  CPolyWindow();
  virtual ~CPolyWindow();
  CPolyWindow(const CPolyWindow&) = delete;
  CPolyWindow& operator=(const CPolyWindow&) = delete;

  // Validates and copies the layout (the status offsets too); resolves the
  // size limits. E_INVALIDARG for a layout that cannot be drawn, including
  // one that needs more than kMaxQuads quads at its maximum size.
  HRESULT SetLayout(const SPolyWindowLayout* layout);
  HRESULT SetPosition(int x, int y);
  // Clamps each value into the layout's [minimum, maximum].
  HRESULT SetSize(int width, int height);
  HRESULT SetAlpha(int alpha);
  // E_INVALIDARG for an index not below the status offset count.
  HRESULT SetStatusIndex(UINT index);
  HRESULT SetScale(const float* xy);
  HRESULT SetScale(float x, float y);
  // Stores the whole-number parts (floor) of the offset.
  HRESULT SetOffset(const float* xy);
  HRESULT SetOffset(float x, float y);

  int GetX() const { return m_x; }
  int GetY() const { return m_y; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  float GetOffsetY() const { return m_offsetY; }
  // The natural minimum width: left + right + centre column extents.
  int GetMinWidth() const { return m_naturalMinWidth; }
  DWORD GetDirtyFlags() const { return m_dirty; }
  UINT GetTriangleCount() const { return m_triangleCount; }

  // Brings the geometry up to date.
  HRESULT Update();
  // Update, then one indexed draw of the quads; the clip rectangle becomes the
  // viewport (not restored). Nothing is drawn (S_OK) without quads.
  HRESULT Draw(CGraphics* graphics, const RECT* clip);

 private:
  HRESULT Reallocate(LONGLONG quads);
  HRESULT Rebuild();
  void FreeBuffers();

  SPolyWindowLayout m_layout;
  std::vector<POINT> m_statusOffsets;  // the layout's, copied
  int m_x, m_y;
  int m_width, m_height;
  int m_naturalMinWidth, m_naturalMinHeight;
  float m_offsetX, m_offsetY;
  float m_scaleX, m_scaleY;
  std::vector<CTransformVertex> m_vertices;  // four per quad
  std::vector<WORD> m_indices;               // six per quad
  UINT m_quadCapacity;
  UINT m_vertexCount;
  UINT m_triangleCount;
  int m_blendMode;
  BYTE m_red, m_green, m_blue, m_alpha;
  DWORD m_dirty;
  UINT m_statusIndex;
};
