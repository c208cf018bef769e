/*
 * Keeps a set of square atlas pages and hands out blocks of whole cells in them. Sizes in pixels
 * are turned into cells here, the arrangement decides which cells are free, and the resulting
 * handle is what GetImage and Free take later. Create has to succeed first, because until then the
 * cell size is 0 and requests for a block are refused. When the arrangement moves a block it calls
 * back into OnBlockMoved, which carries the pixels along between the system-memory textures.
 */
#include "Common/AdvObject/ImageBuffer.h"

#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

// A page that Create left half built has null members, so each texture is released independently
// of the other.
CImageBuffer::CImage::~CImage() {
  delete system;
  if (video != nullptr && graphics != nullptr) graphics->DeleteTexture(video);
}

CImageBuffer::CImageBuffer()
    : m_pageCount(0), m_cellSize(0), m_cellsPerSide(0), m_cellsPerPage(0), m_totalCells(0) {}

CImageBuffer::~CImageBuffer() { Release(); }

// A failure inside the page loop leaves the counts at 0, so IsCreated() stays false; the pages
// made so far remain in the list until the next Release.
HRESULT CImageBuffer::Create(CGraphics* graphics, DWORD cellSize, DWORD cellsPerSide, DWORD pages) {
  KP_FAIL_IF(graphics == nullptr || cellSize == 0 || cellsPerSide == 0 || pages == 0 ||
                 pages > kMaxImagePages || cellsPerSide > 10,
             E_INVALIDARG);
  // The product is formed in 64 bits so that a huge cell size cannot wrap into a small page. For
  // example, cells of 300 with 2 per side give 600, and the page edge becomes 1024.
  const ULONGLONG side = static_cast<ULONGLONG>(cellSize) * cellsPerSide;
  const DWORD edge = side > 0x80000000ull ? 0xFFFFFFFFu : NextPowerOfTwo(static_cast<DWORD>(side));
  KP_FAIL_IF(edge == 0xFFFFFFFFu, E_INVALIDARG);
  // The old atlas is dropped only after the arguments have passed, so a refused call leaves it
  // usable.
  Release();
  try {
    // With the room reserved here, push_back in the loop cannot throw and lose a page that was
    // just allocated.
    m_pages.reserve(pages);
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  for (DWORD i = 0; i < pages; ++i) {
    CImage* page = new (std::nothrow) CImage;
    KP_FAIL_IF(page == nullptr, E_OUTOFMEMORY);
    // The list owns the page before its textures are made, so the early returns below need no
    // cleanup of their own.
    m_pages.push_back(page);
    page->graphics = graphics;
    HRESULT hr = graphics->CreateTexture(&page->video, edge, 1, D3DFMT_UNKNOWN, false, "");
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    page->system = new (std::nothrow) CSTexture;
    KP_FAIL_IF(page->system == nullptr, E_OUTOFMEMORY);
    hr = page->system->Create(graphics, edge, D3DFMT_UNKNOWN);
    if (SUCCEEDED(hr)) hr = page->video->SetSource(page->system);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  HRESULT hr = m_arrangement.Create(pages, cellsPerSide, cellsPerSide);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  m_arrangement.SetCallback(&CImageBuffer::OnBlockMoved, this);
  // The counts are filled in last, since a nonzero total is what marks the buffer as created.
  m_pageCount = pages;
  m_cellSize = cellSize;
  m_cellsPerSide = cellsPerSide;
  m_cellsPerPage = cellsPerSide * cellsPerSide;
  m_totalCells = pages * m_cellsPerPage;
  return S_OK;
}

void CImageBuffer::Release() {
  m_arrangement.Clear();
  for (CImage* page : m_pages) delete page;
  m_pages.clear();
  m_pageCount = 0;
  m_cellSize = 0;
  m_cellsPerSide = 0;
  m_cellsPerPage = 0;
  m_totalCells = 0;
}

DWORD CImageBuffer::CellsFor(DWORD length) const {
  KP_FAIL_IF(m_cellSize == 0, 0);
  if (length == 0) return 1;
  // Dividing first and adding the remainder's cell avoids the overflow that rounding up by
  // addition could cause. With cells of 256, a length of 300 gives 1 + 1 = 2.
  return length / m_cellSize + (length % m_cellSize != 0 ? 1 : 0);
}

HRESULT CImageBuffer::BlockSize(DWORD width, DWORD height, const SImagePosition* position,
                                const WORD* handle, DWORD* across, DWORD* down) const {
  KP_FAIL_IF(position == nullptr || handle == nullptr, E_INVALIDARG);
  *across = CellsFor(width);
  *down = CellsFor(height);
  // Only blocks 1 or 2 cells wide and exactly 2 high pass the check below. With cells of 256, a
  // 300 x 200 picture needs 2 x 1 and is given 2 x 2, while a width of 600 needs 3 cells and is
  // refused.
  if (*down == 1) *down = 2;
  KP_FAIL_IF_MSG(*across == 0 || *across > 2 || *down != 2 || *across > m_cellsPerSide ||
                     *down > m_cellsPerSide,
                 E_INVALIDARG, "error : width=%u, height=%u", width, height);
  return S_OK;
}

HRESULT CImageBuffer::AllocateAt(DWORD width, DWORD height, SImagePosition* position,
                                 WORD* handle) {
  DWORD across = 0, down = 0;
  HRESULT hr = BlockSize(width, height, position, handle, &across, &down);
  if (FAILED(hr)) return hr;
  hr = m_arrangement.PlaceAt(position->page, position->cellX, position->cellY, across, down,
                             position, handle);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CImageBuffer::Allocate(DWORD width, DWORD height, SImagePosition* position, WORD* handle) {
  DWORD across = 0, down = 0;
  HRESULT hr = BlockSize(width, height, position, handle, &across, &down);
  if (FAILED(hr)) return hr;
  hr = m_arrangement.Allocate(across, down, position, handle);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  DWORD page = 0, x = 0, y = 0;
  // The place is read back by handle and copied into the record. Cell positions fit a WORD because
  // a page has at most 10 cells per side.
  hr = m_arrangement.Query(*handle, nullptr, &page, &x, &y);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  position->page = page;
  position->cellX = static_cast<WORD>(x);
  position->cellY = static_cast<WORD>(y);
  return S_OK;
}

HRESULT CImageBuffer::Free(WORD handle) {
  if (handle != kNoImageHandle) m_arrangement.Free(handle);
  return S_OK;
}

bool CImageBuffer::ToPixelRect(DWORD page, DWORD x, DWORD y, DWORD across, DWORD down,
                               RECT* rect) const {
  // Right and bottom are exclusive edges. With cells of 256, a block of 1 x 2 at cell (1, 0)
  // becomes the rectangle 256, 0, 512, 512.
  if (page >= m_pageCount || across == 0 || down == 0 || x + across > m_cellsPerSide ||
      y + down > m_cellsPerSide)
    return false;
  rect->left = static_cast<LONG>(x * m_cellSize);
  rect->top = static_cast<LONG>(y * m_cellSize);
  rect->right = static_cast<LONG>((x + across) * m_cellSize);
  rect->bottom = static_cast<LONG>((y + down) * m_cellSize);
  return true;
}

HRESULT CImageBuffer::GetImage(WORD handle, CVTexture** texture, RECT* rect) {
  KP_FAIL_IF(texture == nullptr || rect == nullptr, S_OK);
  const SCellRecord* cell = nullptr;
  DWORD page = 0, x = 0, y = 0;
  const HRESULT hr = m_arrangement.Query(handle, &cell, &page, &x, &y);
  if (FAILED(hr)) return hr;
  KP_FAIL_IF(!ToPixelRect(page, x, y, cell->width, cell->height, rect), E_FAIL);
  *texture = m_pages[page]->video;
  return S_OK;
}

// Both rectangles are worked out before the copy, so a move outside the pages fails without
// touching a pixel. Actions other than 1 are accepted and ignored.
HRESULT CImageBuffer::OnBlockMoved(DWORD action, const SBlockMove* move, void* user) {
  if (action != 1) return S_OK;
  CImageBuffer* self = static_cast<CImageBuffer*>(user);
  RECT source, destination;
  if (!self->ToPixelRect(move->sourcePage, move->sourceX, move->sourceY, move->width, move->height,
                         &source) ||
      !self->ToPixelRect(move->destinationPage, move->destinationX, move->destinationY, move->width,
                         move->height, &destination)) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  // The pixels reach the destination page's video texture with its next upload.
  const HRESULT hr = CopyTextureRect(
      self->m_pages[move->destinationPage]->system->GetD3DTexture(), destination.left,
      destination.top, self->m_pages[move->sourcePage]->system->GetD3DTexture(), &source);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CImageBuffer::ReleaseVideoPages() {
  for (CImage* page : m_pages) {
    // A page without a video texture can remain from a failed Create and is passed over.
    if (page->video == nullptr) continue;
    const HRESULT hr = page->video->RequestRelease();
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CImageBuffer::RestoreVideoPages() {
  for (CImage* page : m_pages) {
    if (page->video == nullptr) continue;
    const HRESULT hr = page->video->RestoreReleased();
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

}  // namespace AdvObject
