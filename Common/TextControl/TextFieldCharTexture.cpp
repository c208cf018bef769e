/*
 * Packs glyph strips into square atlas textures and turns placed glyphs into textured triangles.
 * Attaching or detaching a field marks the shared buffer invalid. The next Flush then resets every
 * atlas cursor and calls Rebuild on the attached fields, while Alloc finds room for a strip and
 * Put writes its planes into the system copy. Writing only sets a pending flag, and GetTexture or
 * Upload later sends the pixels to the video copy. For drawing, AddChar must follow Create,
 * collects quads per texture, and Flush of the renderer submits them. Atlas pixels are white with
 * alpha, so colours are chosen per quad rather than stored in the atlas.
 */
#include "Common/TextControl/TextFieldCharTexture.h"

#include <algorithm>
#include <cstring>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/TextControl/TextField.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// --- one atlas ---------------------------------------------------------------

CTextFieldCharTexture::CTextFieldCharTexture()
    : m_graphics(nullptr),
      m_video(nullptr),
      m_edge(0),
      m_cursorX(0),
      m_cursorY(0),
      m_rowBottom(0),
      m_pending(false),
      m_heldBits(nullptr),
      m_heldPitch(0) {}

CTextFieldCharTexture::~CTextFieldCharTexture() { Destroy(); }

void CTextFieldCharTexture::Destroy() {
  // A held lock has to end before the system texture is released below. The video texture can only
  // be deleted while m_graphics is still set, so that pointer is cleared after it.
  EndPut();
  if (m_video && m_graphics) m_graphics->DeleteTexture(m_video);
  m_video = nullptr;
  m_system.Release();
  m_graphics = nullptr;
  m_edge = 0;
  m_pending = false;
  ResetCursor();
}

// Destroys the previous pair first, so the call can be repeated with another edge. The video
// texture takes the format the system texture ended up with, since D3DFMT_UNKNOWN leaves that
// choice to m_system.
HRESULT CTextFieldCharTexture::Create(CGraphics* graphics, UINT edge) {
  if (!graphics || edge == 0) return LOG_HR(E_INVALIDARG);
  Destroy();
  KP_RETURN_IF_FAILED(m_system.Create(graphics, edge, D3DFMT_UNKNOWN));
  HRESULT hr = graphics->CreateTexture(&m_video, edge, 1, m_system.GetFormat(), false, "");
  if (FAILED(hr)) {
    m_video = nullptr;
    return LOG_HR(hr);
  }
  // Set before SetSource can fail, because Destroy deletes m_video only when m_graphics is set as
  // well.
  m_graphics = graphics;
  KP_RETURN_IF_FAILED(m_video->SetSource(&m_system));
  m_edge = edge;
  m_pending = false;
  ResetCursor();
  return S_OK;
}

void CTextFieldCharTexture::ResetCursor() {
  m_cursorX = 0;
  m_cursorY = 0;
  m_rowBottom = 0;
}

// Tries the current shelf first, then a new shelf starting at m_rowBottom. With edge 256, cursor
// (250, 0) and row bottom 20, a 10 x 16 strip finds only 6 pixels left, so the candidate is (0,
// 20). Nothing is changed here; Put moves the cursor. A negative size becomes huge as a DWORD and
// is refused.
bool CTextFieldCharTexture::Fits(LONG width, LONG height, POINT* at) const {
  const DWORD edge = m_edge, w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
  POINT candidate{m_cursorX, m_cursorY};
  if (edge - static_cast<DWORD>(m_cursorX) < w) {
    if (edge < w) return false;
    candidate = POINT{0, m_rowBottom};
  }
  // A strip too tall for the current shelf is not retried on the next one, which starts no higher
  // and so has no more room.
  if (edge - static_cast<DWORD>(candidate.y) < h) return false;
  if (at) *at = candidate;
  return true;
}

HRESULT CTextFieldCharTexture::WritePlane(const CAlphaSurface& plane, LONG x, LONG y) {
  const LONG width = static_cast<LONG>(plane.GetWidth()),
             height = static_cast<LONG>(plane.GetHeight());
  if (width <= 0 || height <= 0) return S_OK;
  SFormatPixelInfo info{};
  KP_FAIL_IF(!GetFormatPixelInfo(m_system.GetFormat(), &info) || info.bytesPerPixel == 0, E_FAIL);
  void* bits = nullptr;
  INT pitch = 0;
  // Under a held lock the pointer is the origin of the whole texture, so the plane's offset is
  // added by hand. A lock of its own rectangle already points at the plane's top left pixel.
  if (m_heldBits) {
    bits = m_heldBits + static_cast<ptrdiff_t>(y) * m_heldPitch +
           static_cast<ptrdiff_t>(x) * info.bytesPerPixel;
    pitch = m_heldPitch;
  } else {
    const RECT rect{x, y, x + width, y + height};
    KP_RETURN_IF_FAILED(m_system.Lock(0, &rect, 0, &bits, &pitch));
  }
  // White with the plane's alpha: 256 possible pixels, made once per format.
  thread_local D3DFORMAT tableFormat = D3DFMT_UNKNOWN;
  // Kept per thread and rebuilt when the format differs from that of the last call. Alpha 128, for
  // example, converts 0x80FFFFFF into the atlas format.
  thread_local DWORD pixels[256];
  if (tableFormat != m_system.GetFormat()) {
    tableFormat = m_system.GetFormat();
    for (DWORD alpha = 0; alpha < 256; ++alpha)
      pixels[alpha] = MakePixelFromARGB(tableFormat, alpha << 24 | 0xFFFFFFu);
  }
  // A narrower format copies only the first bytes of the table's DWORD, which on a little-endian
  // machine are its low bytes.
  const size_t bytes = std::min<size_t>(info.bytesPerPixel, sizeof(DWORD));
  for (LONG row = 0; row < height; ++row) {
    const BYTE* from = plane.GetBits() + static_cast<ptrdiff_t>(row) * plane.GetPitch();
    BYTE* to = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(row) * pitch;
    if (bytes == sizeof(DWORD)) {
      for (LONG col = 0; col < width; ++col) std::memcpy(to + col * 4, &pixels[from[col]], 4);
    } else {
      for (LONG col = 0; col < width; ++col)
        std::memcpy(to + static_cast<ptrdiff_t>(col) * bytes, &pixels[from[col]], bytes);
    }
  }
  if (m_heldBits) return S_OK;
  KP_RETURN_IF_FAILED(m_system.Unlock(0));
  return S_OK;
}

// Calling it again while the lock is held does nothing, so one EndPut ends the lock however often
// this was called.
HRESULT CTextFieldCharTexture::BeginPut() {
  if (m_heldBits) return S_OK;
  void* bits = nullptr;
  INT pitch = 0;
  KP_RETURN_IF_FAILED(m_system.Lock(0, nullptr, 0, &bits, &pitch));
  m_heldBits = static_cast<BYTE*>(bits);
  m_heldPitch = pitch;
  return S_OK;
}

void CTextFieldCharTexture::EndPut() {
  if (!m_heldBits) return;
  // The pointer is forgotten before the unlock, so even a failed unlock leaves no stale address
  // for WritePlane to use.
  m_heldBits = nullptr;
  m_heldPitch = 0;
  KP_LOG_IF_FAILED(m_system.Unlock(0));
}

// Writes up to three planes side by side, left to right, starting at the candidate. The result 1
// for lack of room passes a FAILED test, so a caller must ask Fits first, as Alloc does.
HRESULT CTextFieldCharTexture::Put(const STextCharPlacement& placement, POINT* at) {
  POINT candidate;
  KP_FAIL_IF(!Fits(placement.stripWidth, placement.stripHeight, &candidate), 1);
  m_cursorX = candidate.x;
  m_cursorY = candidate.y;
  for (DWORD i = 0; i < placement.planeCount && i < 3; ++i) {
    const CAlphaSurface* plane = placement.planes[i];
    if (!plane) continue;
    // Marked before the write, so pixels of a strip that fails halfway still count as changed.
    m_pending = true;
    const HRESULT hr = WritePlane(*plane, m_cursorX, m_cursorY);
    if (FAILED(hr)) return hr;
    m_cursorX += static_cast<LONG>(plane->GetWidth());
  }
  // The shelf is as tall as its tallest strip: after strips of height 20 and 12 at y 0, the next
  // shelf starts at 20.
  m_rowBottom = std::max(m_rowBottom, candidate.y + placement.stripHeight);
  if (at) *at = candidate;
  return S_OK;
}

HRESULT CTextFieldCharTexture::Upload() {
  if (!m_video) return LOG_HR(kTextNoTexture);
  if (!m_pending) return S_OK;
  const HRESULT hr = m_video->Update(false);
  if (FAILED(hr)) return LOG_HR(hr);
  // S_FALSE: nothing was sent (off the device thread, or a copy is locked);
  // the next draw tries again.
  if (hr == S_OK) m_pending = false;
  return S_OK;
}

// --- the shared buffer -------------------------------------------------------

CTextFieldCharTextureBuffer::CTextFieldCharTextureBuffer()
    : m_current(0), m_invalid(false), m_flushing(false) {}

CTextFieldCharTextureBuffer::~CTextFieldCharTextureBuffer() { Release(); }

// Release runs first and drops every attached field, so fields must be attached again after this
// call. The buffer starts invalid, so the first Flush does its work.
HRESULT CTextFieldCharTextureBuffer::Create(CGraphics* graphics, DWORD count, const UINT* edges) {
  if (!graphics || count == 0 || !edges) return LOG_HR(E_INVALIDARG);
  Release();
  for (DWORD i = 0; i < count; ++i) {
    m_atlases.push_back(std::make_unique<CTextFieldCharTexture>());
    KP_RETURN_IF_FAILED(m_atlases.back()->Create(graphics, edges[i]));
  }
  m_invalid = true;
  m_flushing = false;
  return S_OK;
}

void CTextFieldCharTextureBuffer::Release() {
  Invalidate();
  // Fields are not owned here. Their back pointers are cleared so that none keeps pointing at a
  // buffer that has let go of it.
  for (CTextField* field : m_fields) field->m_buffer = nullptr;
  m_fields.clear();
  m_atlases.clear();
  m_current = 0;
}

// A field belongs to one buffer at a time. Attaching it again to the same buffer returns 1 and
// leaves the placements valid. Neither this nor DetachField may run from inside a Rebuild called
// by Flush, which is iterating over m_fields.
HRESULT CTextFieldCharTextureBuffer::AttachField(CTextField* field) {
  if (!field) return LOG_HR(E_INVALIDARG);
  KP_FAIL_IF(field->m_buffer && field->m_buffer != this, E_FAIL);
  if (field->m_buffer == this) return 1;
  Invalidate();
  m_fields.push_back(field);
  field->m_buffer = this;
  return S_OK;
}

HRESULT CTextFieldCharTextureBuffer::DetachField(CTextField* field) {
  if (!field || !field->m_buffer) return S_OK;
  if (field->m_buffer != this) return LOG_HR(E_INVALIDARG);
  auto it = std::find(m_fields.begin(), m_fields.end(), field);
  if (it == m_fields.end()) return S_OK;
  Invalidate();
  field->m_buffer = nullptr;
  m_fields.erase(it);
  return S_OK;
}

// An index past the last atlas gives null, which AddChar refuses as an invalid argument.
CVTexture* CTextFieldCharTextureBuffer::GetTexture(DWORD index) const {
  KP_FAIL_IF(index >= m_atlases.size(), nullptr);
  // A failed upload is logged; the texture then shows its last upload.
  (void)m_atlases[index]->Upload();
  return m_atlases[index]->GetVideoTexture();
}

HRESULT CTextFieldCharTextureBuffer::Upload() const {
  for (const auto& atlas : m_atlases) {
    KP_RETURN_IF_FAILED(atlas->Upload());
  }
  return S_OK;
}

// Searches forward from the atlas that took the last strip and never goes back before the next
// Flush. Once a strip has moved on to atlas 1, space left in atlas 0 stays unused, even for
// smaller strips. The place found is stored in the placement as well as in the optional outputs.
HRESULT CTextFieldCharTextureBuffer::Alloc(STextCharPlacement* placement, DWORD* atlasIndex,
                                           POINT* at) {
  if (!placement) return LOG_HR(E_INVALIDARG);
  for (DWORD i = m_current; i < m_atlases.size(); ++i) {
    CTextFieldCharTexture& atlas = *m_atlases[i];
    if (!atlas.Fits(placement->stripWidth, placement->stripHeight)) continue;
    POINT where{0, 0};
    KP_RETURN_IF_FAILED(atlas.Put(*placement, &where));
    m_current = i;
    placement->atlasIndex = i;
    placement->atlasX = where.x;
    placement->atlasY = where.y;
    if (atlasIndex) *atlasIndex = i;
    if (at) *at = where;
    return S_OK;
  }
  return kTextAtlasFull;
}

HRESULT CTextFieldCharTextureBuffer::Flush() {
  // A Flush requested from within a field's Rebuild ends here instead of restarting the packing.
  // The result 1 below means that nothing was invalid.
  if (m_flushing) return S_OK;
  if (!m_invalid) return 1;
  for (const auto& atlas : m_atlases) atlas->ResetCursor();
  m_current = 0;
  m_flushing = true;
  // One lock of each atlas for the whole packing (without it, each plane is
  // locked on its own).
  for (const auto& atlas : m_atlases) (void)atlas->BeginPut();
  HRESULT hr = S_OK;
  for (CTextField* field : m_fields) {
    hr = field->Rebuild(true);
    // Leaves the loop rather than the function, so the atlases are still unlocked and m_flushing
    // is cleared.
    if (FAILED(hr)) break;
  }
  for (const auto& atlas : m_atlases) atlas->EndPut();
  m_flushing = false;
  if (FAILED(hr)) return LOG_HR(hr);
  // Reached only on success; after a failure the flag stays set and the next Flush packs
  // everything again. Clearing it here also drops any Invalidate made during the rebuilds.
  m_invalid = false;
  return S_OK;
}

// Stops at the first failure, leaving the atlases before it already requested. RestoreTextures
// walks the list in the same way.
HRESULT CTextFieldCharTextureBuffer::RequestReleaseTextures() {
  if (m_atlases.empty()) return LOG_HR(kTextNoTexture);
  for (const auto& atlas : m_atlases) {
    CVTexture* video = atlas->GetVideoTexture();
    KP_RETURN_IF_FAILED(video ? video->RequestRelease() : kTextNoTexture);
  }
  return S_OK;
}

HRESULT CTextFieldCharTextureBuffer::RestoreTextures() {
  if (m_atlases.empty()) return LOG_HR(kTextNoTexture);
  for (const auto& atlas : m_atlases) {
    CVTexture* video = atlas->GetVideoTexture();
    KP_RETURN_IF_FAILED(video ? video->RestoreReleased() : kTextNoTexture);
  }
  return S_OK;
}

// --- the quad renderer -------------------------------------------------------

CTextFieldCharRender::CTextFieldCharRender()
    : m_capacity(0), m_chars(0), m_used(0), m_batchesUsed(0) {}

CTextFieldCharRender::~CTextFieldCharRender() = default;

// A character needs at most 18 vertices: three planes of two triangles each. The limit of 2047
// characters gives 36846 vertices, which fits the WORD offsets of a batch.
HRESULT CTextFieldCharRender::Create(DWORD chars, DWORD batches) {
  KP_FAIL_IF(chars == 0 || chars >= 2048 || batches == 0, E_INVALIDARG);
  // A character opens at most one batch, so more batches than characters could not be used.
  batches = std::min(batches, chars);
  Release();
  m_vertices.resize(static_cast<size_t>(chars) * 18);
  m_batches.resize(batches);
  m_capacity = chars;
  Clear();
  return S_OK;
}

// Resets the counts only; the arrays keep their size and are overwritten by the next quads.
void CTextFieldCharRender::Clear() {
  m_chars = 0;
  m_used = 0;
  m_batchesUsed = 0;
}

void CTextFieldCharRender::Release() {
  m_vertices.clear();
  m_vertices.shrink_to_fit();
  m_batches.clear();
  m_batches.shrink_to_fit();
  m_capacity = 0;
  Clear();
}

// Appends six vertices without a bounds check, relying on AddChar for the capacity test and for an
// open batch.
void CTextFieldCharRender::AddQuad(LONG x, LONG y, const STextCharRect& rect, LONG atlasX,
                                   LONG atlasY, UINT edge, DWORD colour, DWORD planeAlpha,
                                   WORD alpha) {
  const float left = static_cast<float>(x + rect.dx), top = static_cast<float>(y + rect.dy);
  const float right = left + static_cast<float>(rect.width);
  const float bottom = top + static_cast<float>(rect.height);
  const float e = static_cast<float>(edge);
  const float u0 = static_cast<float>(atlasX + rect.sourceX) / e;
  const float u1 = static_cast<float>(atlasX + rect.sourceX + rect.width) / e;
  const float v0 = static_cast<float>(atlasY + rect.sourceY) / e;
  const float v1 = static_cast<float>(atlasY + rect.sourceY + rect.height) / e;
  // Both alphas are clamped to 255 and multiplied: 128 with 128 gives 16384 / 255 = 64.
  const DWORD a = (std::min<DWORD>(planeAlpha, 255) * std::min<DWORD>(alpha, 255)) / 255;
  // Swaps red and blue, from COLORREF order to the order of the diffuse colour: 0x00332211 becomes
  // 0x112233.
  const DWORD rgb = (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
  const DWORD diffuse = a << 24 | rgb;
  const auto vertex = [&](float vx, float vy, float u, float v) {
    // Direct3D 9 puts pixel centres at whole coordinates, so the half pixel shift lines texels up
    // with pixels. Without it, filtering could blur the glyphs.
    return STextVertex{vx - 0.5f, vy - 0.5f, 0.0f, 1.0f, diffuse, u, v};
  };
  STextVertex* out = &m_vertices[m_used];
  out[0] = vertex(left, top, u0, v0);
  out[1] = vertex(right, top, u1, v0);
  out[2] = vertex(left, bottom, u0, v1);
  out[3] = vertex(right, top, u1, v0);
  out[4] = vertex(right, bottom, u1, v1);
  out[5] = vertex(left, bottom, u0, v1);
  m_used += 6;
  m_batches[m_batchesUsed - 1].end = static_cast<WORD>(m_used);
}

HRESULT CTextFieldCharRender::AddChar(LONG x, LONG y, const CTextCharaImage* image,
                                      const STextCharPlacement* placement, CVTexture* texture,
                                      LONG atlasX, LONG atlasY, WORD alpha) {
  KP_FAIL_IF(!image || !placement || !texture, E_INVALIDARG);
  KP_FAIL_IF(m_chars >= m_capacity, E_FAIL);
  ++m_chars;
  KP_FAIL_IF(m_batches.empty(), E_FAIL);
  // Only the latest batch is extended, which keeps the drawing order. Characters from textures A,
  // B, A therefore take three batches.
  if (m_batchesUsed == 0 || m_batches[m_batchesUsed - 1].texture != texture) {
    KP_FAIL_IF(m_batchesUsed >= m_batches.size(), E_FAIL);
    m_batches[m_batchesUsed++] =
        SBatch{static_cast<WORD>(m_used), static_cast<WORD>(m_used), texture};
  }
  STextCharStyle style{};
  // Colours are read from the image at this moment, so a colour change needs new quads but no new
  // atlas pixels.
  image->GetStyle(&style);
  const UINT edge = texture->GsGetWidth();
  // Quads are drawn in the order they are added, so the shadow lies under the edge and the edge
  // under the body. A plane of zero width adds nothing, and the body's opacity comes from the
  // caller's alpha alone.
  if (placement->shadow.width > 0)
    AddQuad(x, y, placement->shadow, atlasX, atlasY, edge, style.shadowColour, style.shadowAlpha,
            alpha);
  if (placement->edge.width > 0)
    AddQuad(x, y, placement->edge, atlasX, atlasY, edge, style.edgeColour, style.edgeAlpha, alpha);
  if (placement->body.width > 0)
    AddQuad(x, y, placement->body, atlasX, atlasY, edge, style.colour, 255, alpha);
  return S_OK;
}

// The quads are kept after drawing, so Clear must come before the next set is collected. The
// device states set here remain in force on return.
HRESULT CTextFieldCharRender::Flush(CGraphics* graphics, const RECT* clip) {
  if (!graphics) return LOG_HR(E_INVALIDARG);
  IDirect3DDevice9* device = graphics->GetDevice();
  KP_FAIL_IF(!device, E_FAIL);
  device->SetVertexShader(nullptr);
  // The format must match the layout of STextVertex: position with rhw, then diffuse, then one
  // pair of texture coordinates.
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  GsBlendFunc::SetRenderStateNormal(device, 255);
  GsBlendFunc::SetTextureStageNormal(device, 0);
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_WRAP0, 0);
  if (clip) {
    // Pre-transformed vertices are not moved by the viewport, so it acts purely as a clip
    // rectangle. Its corners must not be negative, as they are cast to DWORD.
    const D3DVIEWPORT9 viewport{static_cast<DWORD>(clip->left),
                                static_cast<DWORD>(clip->top),
                                static_cast<DWORD>(clip->right - clip->left),
                                static_cast<DWORD>(clip->bottom - clip->top),
                                0.0f,
                                1.0f};
    KP_RETURN_IF_FAILED(device->SetViewport(&viewport));
  }
  for (DWORD i = 0; i < m_batchesUsed; ++i) {
    const SBatch& batch = m_batches[i];
    // A character without visible planes can open a batch and leave it empty.
    if (batch.end <= batch.first) continue;
    device->SetTexture(0, batch.texture->GetD3DTexture());
    // One character with all three planes has 18 vertices, drawn as 6 triangles.
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (batch.end - batch.first) / 3u,
                                               &m_vertices[batch.first], sizeof(STextVertex));
    // Unbound before the result is tested, so the device does not hold on to the atlas texture
    // even when drawing failed.
    device->SetTexture(0, nullptr);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return S_OK;
}
