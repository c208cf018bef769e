/*
 * Builds a window frame from nine texture parts (four corners, four edges and a middle) as a list
 * of quads and draws it with Direct3D 9. The setters store a value and mark a dirty bit; Draw
 * calls Update, which sizes the arrays and runs Rebuild only when a bit is set. SetLayout has to
 * succeed first, because SetSize clamps to its limits and Rebuild needs its texture. The width and
 * the height go through the same split, tile count and span helpers, once for each axis.
 */
#include "Common/WindowControl/PolyWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Columns and rows of the frame.
enum : int { kLeftOrTop = 0, kRightOrBottom = 1, kCentre = 2 };

// (column, row) of each part, in the layout's part order.
constexpr int kPartColumn[RCINFO_PART_COUNT] = {kLeftOrTop,     kRightOrBottom, kLeftOrTop,
                                                kRightOrBottom, kCentre,        kCentre,
                                                kLeftOrTop,     kRightOrBottom, kCentre};
// Read together with the column table: parts 0 to 3 are the corners, 4 and 5 the top and bottom
// edges, 6 and 7 the left and right edges, 8 the middle. Part 5, for instance, is centre column,
// bottom row.
constexpr int kPartRow[RCINFO_PART_COUNT] = {kLeftOrTop,     kLeftOrTop, kRightOrBottom,
                                             kRightOrBottom, kLeftOrTop, kRightOrBottom,
                                             kCentre,        kCentre,    kCentre};

// A length split between the three columns (or rows): drawn sizes and starts.
struct SAxisSplit {
  // Both arrays are indexed by the enum above, not in screen order: the centre is entry 2 although
  // it lies between entries 0 and 1.
  LONGLONG size[3];
  LONGLONG start[3];
};

// Splits a drawn length between the extents: the two outer ones share a
// length below their sum half and half (the odd pixel to the second), else
// they keep their extents and the centre takes the rest.
SAxisSplit SplitAxis(LONGLONG origin, LONGLONG length, LONG first, LONG second) {
  SAxisSplit s{};
  // With extents 10 and 10, a length of 50 splits into 10, 30, 10, and a length of 15 into 7, 0,
  // 8. The sum is taken in 64 bits, so large extents cannot overflow it. A negative length gives
  // sizes that Rebuild skips.
  if (length < static_cast<LONGLONG>(first) + second) {
    s.size[kLeftOrTop] = length / 2;
    s.size[kRightOrBottom] = length - length / 2;
    s.size[kCentre] = 0;
  } else {
    s.size[kLeftOrTop] = first;
    s.size[kRightOrBottom] = second;
    s.size[kCentre] = length - first - second;
  }
  // Each start is the end of the piece before it, so the three pieces meet without a gap: origin
  // 100 with sizes 10, 30, 10 starts them at 100, 110 and 140.
  s.start[kLeftOrTop] = origin;
  s.start[kCentre] = origin + s.size[kLeftOrTop];
  s.start[kRightOrBottom] = s.start[kCentre] + s.size[kCentre];
  return s;
}

// Tiles of a part along one axis: Fixed and Stretch 1, Wrap ceil(D / S)
// (1 when either is 0), mode 3 none.
LONGLONG TileCount(DWORD mode, LONGLONG drawn, LONGLONG source) {
  switch (mode) {
    case RCINFO_SIZE_ONCE:
    case RCINFO_SIZE_STRETCH: return 1;
    case RCINFO_SIZE_TILE:
      if (drawn <= 0 || source <= 0) return 1;
      // Rounds up so that a partial tile at the end is counted: 50 drawn pixels from a 16 pixel
      // source give 65 / 16 = 4 tiles, the last one 2 pixels long.
      return (drawn + source - 1) / source;
    default: return 0;
  }
}

DWORD HorizontalMode(DWORD flags) { return flags & RCINFO_SIZE_HORIZONTAL_MASK; }
// The shift brings the vertical bits down to the values the horizontal ones use, so TileCount and
// AxisSpans can serve both axes.
DWORD VerticalMode(DWORD flags) {
  return (flags & RCINFO_SIZE_VERTICAL_MASK) >> RCINFO_SIZE_VERTICAL_SHIFT;
}

void ColumnExtents(const SPolyWindowLayout& l, LONG out[3]) {
  out[kLeftOrTop] = l.left;
  out[kRightOrBottom] = l.right;
  out[kCentre] = l.centerWidth;
}
void RowExtents(const SPolyWindowLayout& l, LONG out[3]) {
  out[kLeftOrTop] = l.top;
  out[kRightOrBottom] = l.bottom;
  out[kCentre] = l.centerHeight;
}

// Quads of the nine parts for drawn column and row sizes (hidden parts
// counted), held below 2^40 so that the sum cannot overflow.
LONGLONG CountQuads(const SPolyWindowLayout& l, const SAxisSplit& columns, const SAxisSplit& rows) {
  LONG colExtent[3], rowExtent[3];
  ColumnExtents(l, colExtent);
  RowExtents(l, rowExtent);
  constexpr LONGLONG kCap = 1ll << 40;
  LONGLONG total = 0;
  for (DWORD i = 0; i < RCINFO_PART_COUNT; ++i) {
    const DWORD flags = l.parts[i].flags;
    const LONGLONG hc = std::min(
        kCap,
        TileCount(HorizontalMode(flags), columns.size[kPartColumn[i]], colExtent[kPartColumn[i]]));
    const LONGLONG vc = std::min(
        kCap, TileCount(VerticalMode(flags), rows.size[kPartRow[i]], rowExtent[kPartRow[i]]));
    if (hc == 0 || vc == 0) continue;
    // The limit is tested by division before the product is formed, since two counts near 2^40
    // would overflow 64 bits when multiplied.
    total += (hc >= kCap / vc) ? kCap : hc * vc;
    total = std::min(total, kCap);
  }
  return total;
}

// The origin is 0 because the count depends on sizes alone. The maximum size is used whole,
// without taking off the margins.
LONGLONG CountQuadsAtMaximum(const SPolyWindowLayout& l) {
  return CountQuads(l, SplitAxis(0, l.maxWidth, l.left, l.right),
                    SplitAxis(0, l.maxHeight, l.top, l.bottom));
}

// One piece of a part along one axis: screen span and source span.
struct SSpan {
  LONGLONG begin, end;
  LONGLONG sourceBegin, sourceEnd;
};

// The pieces of a part along an axis. Stretch: one piece over the whole span.
// Fixed and Wrap: source-sized steps from the start, the last cut at the end;
// the cut comes off the source's start in the right column (bottom row), off
// its end elsewhere.
void AxisSpans(DWORD mode, LONGLONG start, LONGLONG drawn, LONGLONG source, LONGLONG sourcePos,
               LONGLONG count, bool cutFromStart, SSpan* out) {
  // A stretched axis has a TileCount of 1, so filling the first entry fills the whole output.
  if (mode == RCINFO_SIZE_STRETCH) {
    out[0] = {start, start + drawn, sourcePos, sourcePos + source};
    return;
  }
  for (LONGLONG i = 0; i < count; ++i) {
    const LONGLONG offset = i * source;
    // With 50 pixels drawn from a source of 16, tile 3 starts at offset 48 and is cut to 2 pixels.
    // They come from source pixels 14 and 15 when cut from the start, else from 0 and 1. A Fixed
    // part has one step only, so it covers 16 pixels and leaves the other 34 empty.
    const LONGLONG length = std::min(source, drawn - offset);
    SSpan& s = out[i];
    s.begin = start + offset;
    s.end = s.begin + length;
    if (cutFromStart) {
      s.sourceBegin = sourcePos + source - length;
      s.sourceEnd = sourcePos + source;
    } else {
      s.sourceBegin = sourcePos;
      s.sourceEnd = sourcePos + length;
    }
  }
}

}  // namespace

// No dirty bit is set at the start, so drawing a window that was never set up succeeds and shows
// nothing: Update returns at once and Draw stops at zero triangles.
CPolyWindow::CPolyWindow()
    : m_layout(),
      m_x(0),
      m_y(0),
      m_width(0),
      m_height(0),
      m_naturalMinWidth(0),
      m_naturalMinHeight(0),
      m_offsetX(0.0f),
      m_offsetY(0.0f),
      m_scaleX(1.0f),
      m_scaleY(1.0f),
      m_quadCapacity(0),
      m_vertexCount(0),
      m_triangleCount(0),
      m_blendMode(kSpriteBlendNormal),
      m_red(255),
      m_green(255),
      m_blue(255),
      m_alpha(255),
      m_dirty(0),
      m_statusIndex(0) {}

CPolyWindow::~CPolyWindow() = default;

void CPolyWindow::FreeBuffers() {
  m_vertices = {};
  m_indices = {};
  m_quadCapacity = 0;
}

// Everything that can fail runs before the first member is changed, so a refused layout leaves the
// previous one in use.
HRESULT CPolyWindow::SetLayout(const SPolyWindowLayout* layout) {
  KP_FAIL_IF(layout == nullptr, E_INVALIDARG);
  // The texture, the extents, the source positions and the size limits.
  HRESULT hr = CheckRcInfoWindowFrame(*layout);
  KP_FAIL_IF(FAILED(hr), hr);
  SPolyWindowLayout resolved = *layout;
  GetRcInfoFrameLimits(*layout, &resolved.minWidth, &resolved.minHeight, &resolved.maxWidth,
                       &resolved.maxHeight);
  // 16-bit indices: one draw holds at most kMaxQuads quads.
  const LONGLONG quads = CountQuadsAtMaximum(resolved);
  KP_FAIL_IF_MSG(quads > kMaxQuads, E_INVALIDARG,
                 "error : window frame needs %lld quads at %dx%d, more than %u", quads,
                 resolved.maxWidth, resolved.maxHeight, kMaxQuads);
  std::vector<POINT> offsets;
  if (layout->statusOffsetCount != 0 && layout->statusOffsets != nullptr) {
    try {
      offsets.assign(layout->statusOffsets, layout->statusOffsets + layout->statusOffsetCount);
    } catch (const std::bad_alloc&) {
      return LOG_HR(E_OUTOFMEMORY);
    }
  }
  m_statusOffsets.swap(offsets);
  m_layout = resolved;
  // The stored layout must point at the window's own copy of the offsets, since the caller's array
  // may be gone by the time the frame is rebuilt.
  m_layout.statusOffsets = m_statusOffsets.empty() ? nullptr : m_statusOffsets.data();
  SPolyWindowLayout natural = *layout;  // limits with the natural minimum
  natural.minWidth = -1;
  natural.minHeight = -1;
  LONG naturalWidth = 0, naturalHeight = 0;
  GetRcInfoFrameLimits(natural, &naturalWidth, &naturalHeight, nullptr, nullptr);
  m_naturalMinWidth = naturalWidth;
  m_naturalMinHeight = naturalHeight;
  // The old index may lie beyond the new list. The current size is kept as it is, so SetSize has
  // to be called again for the new limits to apply to it.
  m_statusIndex = 0;
  m_dirty |= kDirtyBuffers | kDirtyPosition;
  return S_OK;
}

HRESULT CPolyWindow::SetPosition(int x, int y) {
  m_x = x;
  m_y = y;
  m_dirty |= kDirtyPosition;
  return S_OK;
}

HRESULT CPolyWindow::SetSize(int width, int height) {
  // The limits are those SetLayout resolved, so a request outside them is moved to the nearest one
  // instead of failing.
  m_width = std::clamp<LONG>(width, m_layout.minWidth, m_layout.maxWidth);
  m_height = std::clamp<LONG>(height, m_layout.minHeight, m_layout.maxHeight);
  m_dirty |= kDirtySize;
  return S_OK;
}

HRESULT CPolyWindow::SetAlpha(int alpha) {
  // Clamping comes before the narrowing cast; otherwise 300 would wrap to 44.
  m_alpha = static_cast<BYTE>(std::clamp(alpha, 0, 255));
  m_dirty |= kDirtyColor;
  return S_OK;
}

HRESULT CPolyWindow::SetStatusIndex(UINT index) {
  // A layout without status offsets refuses index 0 too, as 0 >= 0 holds.
  KP_FAIL_IF(index >= m_layout.statusOffsetCount, E_INVALIDARG);
  m_statusIndex = index;
  m_dirty |= kDirtyStatus;
  return S_OK;
}

HRESULT CPolyWindow::SetScale(const float* xy) {
  KP_FAIL_IF(xy == nullptr, E_INVALIDARG);
  return SetScale(xy[0], xy[1]);
}

HRESULT CPolyWindow::SetScale(float x, float y) {
  m_scaleX = x;
  m_scaleY = y;
  m_dirty |= kDirtyScale;
  return S_OK;
}

HRESULT CPolyWindow::SetOffset(const float* xy) {
  KP_FAIL_IF(xy == nullptr, E_INVALIDARG);
  return SetOffset(xy[0], xy[1]);
}

HRESULT CPolyWindow::SetOffset(float x, float y) {
  // Rounded down to whole pixels, also below zero: 2.7 becomes 2 and -0.5 becomes -1.
  m_offsetX = std::floor(x);
  m_offsetY = std::floor(y);
  m_dirty |= kDirtyOffset;
  return S_OK;
}

// Drops the old contents, so the caller has to refill the arrays. At least one quad is allocated,
// as Rebuild takes empty arrays for an error. The buffer bit is cleared only on success, so an
// Update that failed here tries again next time.
HRESULT CPolyWindow::Reallocate(LONGLONG quads) {
  FreeBuffers();
  quads = std::max<LONGLONG>(1, quads);
  KP_FAIL_IF_MSG(quads > kMaxQuads, E_INVALIDARG,
                 "error : window frame needs %lld quads, more than %u", quads, kMaxQuads);
  const UINT count = static_cast<UINT>(quads);
  try {
    m_vertices.resize(size_t(count) * 4);
    m_indices.resize(size_t(count) * 6);
  } catch (const std::bad_alloc&) {
    FreeBuffers();
    return LOG_HR(E_OUTOFMEMORY);
  }
  m_quadCapacity = count;
  m_dirty &= ~kDirtyBuffers;
  return S_OK;
}

HRESULT CPolyWindow::Update() {
  bool rebuild = false;
  if (m_dirty & kDirtyBuffers) {
    // Sized for the largest window the layout allows, so that ordinary size changes can reuse the
    // arrays.
    KP_RETURN_IF_FAILED(Reallocate(CountQuadsAtMaximum(m_layout)));
    rebuild = true;
  }
  // Reallocate has already cleared the buffer bit, so the local flag is what remembers that the
  // new arrays still have to be filled.
  if (!rebuild && (m_dirty & ~kDirtyBuffers) == 0) return S_OK;
  KP_RETURN_IF_FAILED(Rebuild());
  return S_OK;
}

HRESULT CPolyWindow::Rebuild() {
  // A setter called before SetLayout marks a bit and so leads here with empty arrays; the draw
  // then fails with this code.
  KP_FAIL_IF(m_vertices.empty() || m_indices.empty() || m_layout.texture == nullptr, 0x80040203);
  GsBlendFunc::IBlendFuncBase* blend = GetSpriteBlendFunc(static_cast<DWORD>(m_blendMode));
  KP_FAIL_IF(blend == nullptr, E_FAIL);
  DWORD colour = 0;
  blend->MakeColor(&colour, m_red, m_green, m_blue, m_alpha);

  const SPolyWindowLayout& l = m_layout;
  // The margins lie inside the window's size: x 100, width 60 and margins of 4 and 6 give a frame
  // from 104 that is 50 wide.
  const LONGLONG originX = static_cast<LONGLONG>(m_x) + l.marginLeft;
  const LONGLONG originY = static_cast<LONGLONG>(m_y) + l.marginTop;
  const LONGLONG drawnW = static_cast<LONGLONG>(m_width) - l.marginLeft - l.marginRight;
  const LONGLONG drawnH = static_cast<LONGLONG>(m_height) - l.marginTop - l.marginBottom;
  const SAxisSplit columns = SplitAxis(originX, drawnW, l.left, l.right);
  const SAxisSplit rows = SplitAxis(originY, drawnH, l.top, l.bottom);
  // A size below left + right gives a corner more than its extent, and
  // negative margins draw beyond the window: either can ask for more quads
  // than the maximum size did. The buffers grow then, never overflow.
  const LONGLONG needed = CountQuads(l, columns, rows);
  if (needed > m_quadCapacity) {
    const HRESULT hr = Reallocate(needed);
    if (FAILED(hr)) return hr;
  }
  LONG colExtent[3], rowExtent[3];
  ColumnExtents(l, colExtent);
  RowExtents(l, rowExtent);
  LONGLONG statusX = 0, statusY = 0;
  // Both tests are needed: a layout may give a count with a null array, and then the stored list
  // is empty. Without a valid entry the shift stays 0.
  if (m_statusIndex < m_statusOffsets.size() && m_statusIndex < l.statusOffsetCount) {
    statusX = m_statusOffsets[m_statusIndex].x;
    statusY = m_statusOffsets[m_statusIndex].y;
  }
  // One divisor serves both axes, so the texture coordinates rely on a square texture.
  const float edge = static_cast<float>(GsGetWidth(l.texture));
  const float posX = static_cast<float>(m_x);
  const float posY = static_cast<float>(m_y);
  // Scales about the point at position plus offset, which lands on the position itself. With
  // position 100, offset 0 and scale 0.5, x 150 becomes 124.5. The last half pixel lines texels up
  // with Direct3D 9 pixel centres.
  auto screenX = [&](LONGLONG x) {
    return posX + ((static_cast<float>(x) - posX) - m_offsetX) * m_scaleX - 0.5f;
  };
  auto screenY = [&](LONGLONG y) {
    return posY + ((static_cast<float>(y) - posY) - m_offsetY) * m_scaleY - 0.5f;
  };

  UINT quads = 0;
  std::vector<SSpan> hSpans, vSpans;
  for (DWORD i = 0; i < RCINFO_PART_COUNT; ++i) {
    const int col = kPartColumn[i];
    const int row = kPartRow[i];
    const LONGLONG w = columns.size[col], h = rows.size[row];
    const LONGLONG sw = colExtent[col], sh = rowExtent[row];
    const SRcInfoPartSource& part = l.parts[i];
    // Skipped parts were still counted in the needed quads, so the arrays can only be larger than
    // what is written here.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || (part.flags & RCINFO_PART_OMITTED)) continue;
    const DWORD hMode = HorizontalMode(part.flags);
    const DWORD vMode = VerticalMode(part.flags);
    const LONGLONG hc = TileCount(hMode, w, sw);
    const LONGLONG vc = TileCount(vMode, h, sh);
    if (hc == 0 || vc == 0) continue;
    // Stretching one axis passes as long as the other needs a single tile. A failure leaves the
    // dirty bits set, so the next Update runs into it again.
    KP_FAIL_IF_MSG(
        (hMode == RCINFO_SIZE_STRETCH && vc != 1) || (vMode == RCINFO_SIZE_STRETCH && hc != 1),
        E_INVALIDARG, "error : window frame part %u stretched on one axis and tiled on the other",
        i);
    hSpans.resize(static_cast<size_t>(hc));
    vSpans.resize(static_cast<size_t>(vc));
    // The status offset moves only the source position, so all the parts switch to another picture
    // in the same texture while their place on screen stays.
    AxisSpans(hMode, columns.start[col], w, sw, part.x + statusX, hc, col == kRightOrBottom,
              hSpans.data());
    AxisSpans(vMode, rows.start[row], h, sh, part.y + statusY, vc, row == kRightOrBottom,
              vSpans.data());
    for (const SSpan& v : vSpans) {
      const float top = screenY(v.begin), bottom = screenY(v.end);
      const float vTop = static_cast<float>(v.sourceBegin) / edge;
      const float vBottom = static_cast<float>(v.sourceEnd) / edge;
      for (const SSpan& s : hSpans) {
        const float left = screenX(s.begin), right = screenX(s.end);
        const float uLeft = static_cast<float>(s.sourceBegin) / edge;
        const float uRight = static_cast<float>(s.sourceEnd) / edge;
        CTransformVertex* q = m_vertices.data() + size_t(quads) * 4;
        CTransformVertex::Set(&q[0], left, top, 0.5f, 1.0f, colour, uLeft, vTop);
        CTransformVertex::Set(&q[1], right, top, 0.5f, 1.0f, colour, uRight, vTop);
        CTransformVertex::Set(&q[2], left, bottom, 0.5f, 1.0f, colour, uLeft, vBottom);
        CTransformVertex::Set(&q[3], right, bottom, 0.5f, 1.0f, colour, uRight, vBottom);
        // Quad 3 starts at vertex 12. The cast keeps the value only while vertex numbers fit in 16
        // bits, which is why Reallocate enforces the quad limit.
        const WORD base = static_cast<WORD>(quads * 4);
        WORD* index = m_indices.data() + size_t(quads) * 6;
        // Two triangles, 0-1-2 and 1-3-2, share the diagonal from top right to bottom left and
        // wind the same way.
        index[0] = base;
        index[1] = static_cast<WORD>(base + 1);
        index[2] = static_cast<WORD>(base + 2);
        index[3] = static_cast<WORD>(base + 1);
        index[4] = static_cast<WORD>(base + 3);
        index[5] = static_cast<WORD>(base + 2);
        ++quads;
      }
    }
  }
  m_vertexCount = quads * 4;
  m_triangleCount = quads * 2;
  // Reached only when the whole frame was built; an earlier return keeps the bits, so the stale
  // quads are not taken for current ones.
  m_dirty &= kDirtyBuffers;
  return S_OK;
}

HRESULT CPolyWindow::Draw(CGraphics* graphics, const RECT* clip) {
  KP_FAIL_IF(graphics == nullptr, E_INVALIDARG);
  KP_RETURN_IF_FAILED(Update());
  if (m_triangleCount == 0) return S_OK;
  IDirect3DDevice9* device = graphics->GetDevice();
  KP_FAIL_IF(device == nullptr, 0x80040203);
  GsBlendFunc::IBlendFuncBase* blend = GetSpriteBlendFunc(static_cast<DWORD>(m_blendMode));
  KP_FAIL_IF(blend == nullptr, E_FAIL);
  // No vertex shader plus an FVF code selects the fixed-function vertex path.
  device->SetVertexShader(nullptr);
  device->SetFVF(CTransformVertex::kFVF);
  device->SetTexture(0, GsGetD3DObject(m_layout.texture));
  blend->SetRenderState(device, m_alpha);
  blend->SetTextureStageState(device, 0);
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Without depth test or depth writes, the frame covers whatever was drawn before it, so the
  // order of the draw calls decides what is on top.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // A negative scale on one axis reverses the winding; with culling off the mirrored frame still
  // shows.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_WRAP0, 0);
  if (clip != nullptr) {
    // Clipping is done by narrowing the viewport, which stays set after the draw, so a caller
    // passing a rectangle has to restore its own. Left and top must not be negative, because they
    // are cast to unsigned values.
    D3DVIEWPORT9 viewport;
    viewport.X = static_cast<DWORD>(clip->left);
    viewport.Y = static_cast<DWORD>(clip->top);
    viewport.Width = static_cast<DWORD>(clip->right - clip->left);
    viewport.Height = static_cast<DWORD>(clip->bottom - clip->top);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    device->SetViewport(&viewport);
  }
  // The vertices are read from ordinary memory during the call, so the arrays may be changed right
  // afterwards.
  HRESULT hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_vertexCount, m_triangleCount,
                                              m_indices.data(), D3DFMT_INDEX16, m_vertices.data(),
                                              sizeof(CTransformVertex));
  // Unbound before the result is checked, so that a failed draw does not leave the device holding
  // a reference to the texture.
  device->SetTexture(0, nullptr);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}
