/*
 * Hands out blocks of cells on small pages and keeps three records in step: the cell grid, the
 * block list and the table of used handles. Allocate searches for a place and PlaceAt is given
 * one; both pick a handle first and end in Place, where the new block is entered in all three. A
 * search that fails for a whole page may move one half block through MakeRoomForPage, which asks
 * the callback before it changes anything. Free undoes Place. Create must succeed first, since
 * with no pages no position counts as inside.
 */
#include "Common/AdvObject/RectArrangement.h"

#include <algorithm>
#include <new>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

namespace {

constexpr SCellRecord kFreeCell{0, 0, kNoImageHandle};

HRESULT DefaultMoveCallback(DWORD, const SBlockMove*, void*) { return S_OK; }

// Blocks of 1 or 2 cells across and 2 down are the only shapes served.
bool IsServedShape(DWORD width, DWORD height) { return (width == 1 || width == 2) && height == 2; }

}  // namespace

CRectArrangement::CRectArrangement()
    : m_pages(0),
      m_columns(0),
      m_rows(0),
      m_handles{},
      m_callback(&DefaultMoveCallback),
      m_callbackUser(nullptr) {}

CRectArrangement::~CRectArrangement() { Clear(); }

HRESULT CRectArrangement::Create(DWORD pages, DWORD columns, DWORD rows) {
  KP_FAIL_IF(
      pages < 1 || pages > kMaxImagePages || columns < 1 || columns > 100 || rows < 1 || rows > 100,
      E_INVALIDARG);
  // Narrower than the range check above: only 2 x 2 pages pass, so a 2 x 2 block fills a whole
  // page and a 1 x 2 block half of one.
  KP_FAIL_IF(columns != 2 || rows != 2, E_INVALIDARG);
  // Comes after the checks, so refused arguments leave the present blocks alone. The callback and
  // its user data survive Clear and Create.
  Clear();
  try {
    m_cells.assign(static_cast<size_t>(pages) * columns * rows, kFreeCell);
    // Each block holds its own handle, so there are never more than 100 blocks and the push_back
    // in Place needs no new memory.
    m_blocks.reserve(kMaxImageHandles);
  } catch (const std::bad_alloc&) {
    Clear();
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  m_pages = pages;
  m_columns = columns;
  m_rows = rows;
  return S_OK;
}

void CRectArrangement::Clear() {
  // The blocks point into m_cells, so both go together. The callers' SImagePosition records are
  // not touched.
  m_blocks.clear();
  m_cells.clear();
  m_cells.shrink_to_fit();
  m_pages = 0;
  m_columns = 0;
  m_rows = 0;
  std::fill(std::begin(m_handles), std::end(m_handles), false);
}

void CRectArrangement::SetCallback(BlockMoveCallback callback, void* user) {
  // m_callback is never null, so MakeRoomForPage can call it without a check.
  m_callback = callback ? callback : &DefaultMoveCallback;
  m_callbackUser = callback ? user : nullptr;
}

bool CRectArrangement::IsInside(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height) const {
  // The size is compared with the space left, not added to the position, because a huge width
  // would wrap around. With 2 columns, x = 1 and width 2, the test is 2 <= 1 and fails. The
  // subtraction cannot go below zero, as x and y are tested first.
  return page < m_pages && x < m_columns && y < m_rows && width <= m_columns - x &&
         height <= m_rows - y;
}

bool CRectArrangement::IsFree(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height) const {
  // The place is checked before any cell record is looked at: a position read
  // from a save may lie anywhere.
  KP_FAIL_IF_MSG(!IsInside(page, x, y, width, height), false,
                 "error : page=%u, x=%u, y=%u, w=%u, h=%u", page, x, y, width, height);
  for (DWORD j = 0; j < height; ++j)
    for (DWORD i = 0; i < width; ++i)
      if (CellAt(page, x + i, y + j)->handle != kNoImageHandle) return false;
  return true;
}

// Picks the lowest unused number but does not mark it. Place marks it, so a request that fails in
// between uses up no handle.
HRESULT CRectArrangement::TakeFreeHandle(WORD* handle) const {
  for (DWORD i = 0; i < kMaxImageHandles; ++i) {
    if (!m_handles[i]) {
      *handle = static_cast<WORD>(i);
      return S_OK;
    }
  }
  LOG_ERROR_HERE();
  return kImageNoRoom;
}

HRESULT CRectArrangement::FindFreePlace(DWORD width, DWORD height, DWORD* page, DWORD* x,
                                        DWORD* y) const {
  if (width <= m_columns && height <= m_rows) {
    // Goes page by page, then column by column, so half blocks fill the left half of a page, then
    // its right half, then the next page.
    for (DWORD p = 0; p < m_pages; ++p)
      for (DWORD i = 0; i + width <= m_columns; ++i)
        for (DWORD j = 0; j + height <= m_rows; ++j) {
          bool free = true;
          for (DWORD b = 0; b < height && free; ++b)
            for (DWORD a = 0; a < width && free; ++a)
              free = CellAt(p, i + a, j + b)->handle == kNoImageHandle;
          if (free) {
            *page = p;
            *x = i;
            *y = j;
            return S_OK;
          }
        }
  }
  LogPrintf(KP_HERE, LOG_LEVEL_INFO, "report : no free place for %u x %u", width, height);
  return kImageNotFound;
}

void CRectArrangement::FillCells(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height,
                                 WORD handle) {
  for (DWORD j = 0; j < height; ++j)
    for (DWORD i = 0; i < width; ++i) {
      SCellRecord* cell = CellAt(page, x + i, y + j);
      cell->width = 0;
      cell->height = 0;
      cell->handle = handle;
    }
  // Only the top-left cell gets the size. A 2 x 2 block with handle 5 stores 2, 2, 5 there and 0,
  // 0, 5 in the other three cells. Freed cells keep size 0, 0, the same as kFreeCell.
  if (handle != kNoImageHandle) {
    SCellRecord* first = CellAt(page, x, y);
    first->width = static_cast<BYTE>(width);
    first->height = static_cast<BYTE>(height);
  }
}

HRESULT CRectArrangement::Place(SCellRecord block, DWORD page, DWORD x, DWORD y,
                                SImagePosition* position) {
  // The handle's range must be tested before it is used as an index into m_handles below.
  KP_FAIL_IF_MSG(
      !IsInside(page, x, y, block.width, block.height) || block.handle >= kMaxImageHandles,
      E_INVALIDARG, "error : page=%u, x=%u, y=%u, handle=%u", page, x, y, block.handle);
  KP_FAIL_IF_MSG(m_handles[block.handle] || !IsFree(page, x, y, block.width, block.height),
                 kImagePlaceTaken, "error : page=%u, x=%u, y=%u, handle=%u", page, x, y,
                 block.handle);
  m_handles[block.handle] = true;
  FillCells(page, x, y, block.width, block.height, block.handle);
  // The cell pointer stays good until Clear, because m_cells is not resized in between. position
  // may be null; it is only stored here, not written, and must live as long as the block.
  m_blocks.push_back(Block{CellAt(page, x, y), page, x, y, position});
  return S_OK;
}

HRESULT CRectArrangement::TakeHandleFor(DWORD width, DWORD height, WORD* out, WORD* taken) const {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  // Keeps width and height at 2 or less, so the casts to BYTE in PlaceNew lose nothing.
  KP_FAIL_IF(!IsServedShape(width, height), E_NOTIMPL);
  return TakeFreeHandle(taken);
}

HRESULT CRectArrangement::PlaceNew(WORD taken, DWORD page, DWORD x, DWORD y, DWORD width,
                                   DWORD height, SImagePosition* position, WORD* out) {
  const HRESULT hr = Place(SCellRecord{static_cast<BYTE>(width), static_cast<BYTE>(height), taken},
                           page, x, y, position);
  if (FAILED(hr)) return hr;
  *out = taken;
  return S_OK;
}

HRESULT CRectArrangement::PlaceAt(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height,
                                  SImagePosition* position, WORD* handle) {
  WORD taken = kNoImageHandle;
  const HRESULT hr = TakeHandleFor(width, height, handle, &taken);
  if (FAILED(hr)) return hr;
  return PlaceNew(taken, page, x, y, width, height, position, handle);
}

// Example with two pages, each with a half block at x = 0: the one on page 1 moves to page 0, x =
// 1, and page 1 is then free for a 2 x 2 block. At most one block moves per call.
HRESULT CRectArrangement::MakeRoomForPage() {
  // The first half block (1 x 2) on pages 1 and up moves to the first free
  // half place, which must lie on an earlier page.
  const Block* moved = nullptr;
  for (DWORD p = 1; p < m_pages && moved == nullptr; ++p)
    for (DWORD i = 0; i < m_columns && moved == nullptr; ++i)
      for (DWORD j = 0; j + 1 < m_rows && moved == nullptr; ++j) {
        const SCellRecord* cell = CellAt(p, i, j);
        if (cell->handle != kNoImageHandle && cell->width == 1 && cell->height == 2)
          moved = FindBlock(cell->handle);
      }
  if (moved == nullptr) return kImageNoRoom;
  DWORD page = 0, x = 0, y = 0;
  // FindFreePlace returns the lowest page with room, so if that page is not before the block's
  // own, no earlier page has room either.
  if (FAILED(FindFreePlace(1, 2, &page, &x, &y)) || page >= moved->page) return kImageNoRoom;

  // FindBlock gives a const pointer; its index leads to the same entry in writable form.
  Block& block = m_blocks[moved - m_blocks.data()];
  SBlockMove move{1, 2, block.page, block.x, block.y, page, x, y, block.position};
  // Called while the cells and the position record still show the old place. If it fails, its
  // error is returned and nothing has moved.
  KP_RETURN_IF_FAILED(m_callback(1, &move, m_callbackUser));
  // Read before the old cells are wiped, because block.cell still points at one of them.
  const WORD handle = block.cell->handle;
  FillCells(block.page, block.x, block.y, 1, 2, kNoImageHandle);
  FillCells(page, x, y, 1, 2, handle);
  block.cell = CellAt(page, x, y);
  block.page = page;
  block.x = x;
  block.y = y;
  if (block.position != nullptr) {
    block.position->page = page;
    block.position->cellX = static_cast<WORD>(x);
    block.position->cellY = static_cast<WORD>(y);
  }
  return S_OK;
}

HRESULT CRectArrangement::Allocate(DWORD width, DWORD height, SImagePosition* position,
                                   WORD* handle) {
  WORD taken = kNoImageHandle;
  HRESULT hr = TakeHandleFor(width, height, handle, &taken);
  if (FAILED(hr)) return hr;
  DWORD page = 0, x = 0, y = 0;
  hr = FindFreePlace(width, height, &page, &x, &y);
  // Only a whole-page request is worth a move: for a half block the search has already tried every
  // half place.
  if (FAILED(hr) && width == m_columns && height == m_rows) {
    hr = MakeRoomForPage();
    if (SUCCEEDED(hr)) hr = FindFreePlace(width, height, &page, &x, &y);
  }
  if (FAILED(hr)) {
    // Both search results become kImageNoRoom for the caller; another error, such as one from the
    // move callback, passes through unchanged.
    KP_FAIL_IF(hr == kImageNoRoom || hr == kImageNotFound, kImageNoRoom);
    return hr;
  }
  return PlaceNew(taken, page, x, y, width, height, position, handle);
}

const CRectArrangement::Block* CRectArrangement::FindBlock(WORD handle) const {
  for (const Block& block : m_blocks)
    if (block.cell->handle == handle) return &block;
  return nullptr;
}

HRESULT CRectArrangement::Free(WORD handle) {
  const Block* found = FindBlock(handle);
  if (found == nullptr) return S_FALSE;
  // The size is stored only in the block's top-left cell, so it has to be passed on before
  // FillCells sets that cell to 0, 0.
  FillCells(found->page, found->x, found->y, found->cell->width, found->cell->height,
            kNoImageHandle);
  m_handles[handle] = false;
  // Erasing shifts the later entries, so a pointer from FindBlock must not be used after this.
  m_blocks.erase(m_blocks.begin() + (found - m_blocks.data()));
  return S_OK;
}

HRESULT CRectArrangement::Query(WORD handle, const SCellRecord** cell, DWORD* page, DWORD* x,
                                DWORD* y) const {
  const Block* found = FindBlock(handle);
  if (found == nullptr) return kImageNotFound;
  // The caller gets a pointer to the live record, which changes when the block is freed or moved.
  if (cell) *cell = found->cell;
  if (page) *page = found->page;
  if (x) *x = found->x;
  if (y) *y = found->y;
  return S_OK;
}

}  // namespace AdvObject
