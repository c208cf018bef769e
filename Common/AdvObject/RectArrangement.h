// The allocator of the image buffer's cell blocks: pages of columns x rows
// square cells, blocks of whole cells handed out under handles 0 to 99,
// placed anywhere or at a wanted position (a restored scene takes back its
// old places), freed, and moved between pages to make room for a whole page.
#pragma once

#include <vector>

#include "win32/Win32Types.h"

namespace AdvObject {

// Where a block lies; owned by the caller (one per scene object, part of its
// saved record). The arrangement rewrites it when the block moves.
struct SImagePosition {
  DWORD page = 0;
  WORD cellX = 0;
  WORD cellY = 0;
};

// One cell. The top-left cell of a block carries the block's size in cells;
// its other cells carry 0, 0. Every cell of a block carries its handle.
struct SCellRecord {
  BYTE width;
  BYTE height;
  WORD handle;  // 0xFFFF when free
};

// What the move callback is told when a block moves between pages.
struct SBlockMove {
  DWORD width;
  DWORD height;
  DWORD sourcePage;
  DWORD sourceX;
  DWORD sourceY;
  DWORD destinationPage;
  DWORD destinationX;
  DWORD destinationY;
  SImagePosition* position;
};

// (action, move record, user data) -> HRESULT. Action 1: a block moved.
typedef HRESULT (*BlockMoveCallback)(DWORD action, const SBlockMove* move, void* user);

constexpr WORD kNoImageHandle = 0xFFFF;
constexpr DWORD kMaxImageHandles = 100;
constexpr DWORD kMaxImagePages = 100;
constexpr HRESULT kImageNoRoom = MAKE_HRESULT_VALUE(0x80070103);
constexpr HRESULT kImagePlaceTaken = MAKE_HRESULT_VALUE(0x80071392);
constexpr HRESULT kImageNotFound = MAKE_HRESULT_VALUE(0x80070490);

class CRectArrangement {
 public:
  CRectArrangement();
  virtual ~CRectArrangement();
  CRectArrangement(const CRectArrangement&) = delete;
  CRectArrangement& operator=(const CRectArrangement&) = delete;

  // 1 to 100 pages; columns and rows must both be 2. Every cell free.
  HRESULT Create(DWORD pages, DWORD columns, DWORD rows);
  void Clear();
  // Null restores the default callback (does nothing, succeeds).
  void SetCallback(BlockMoveCallback callback, void* user);

  // False (logged) for a page out of range or a block beyond the page.
  bool IsFree(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height) const;
  // Blocks of 1 or 2 across and 2 down only (E_NOTIMPL otherwise).
  HRESULT PlaceAt(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height, SImagePosition* position,
                  WORD* handle);
  HRESULT Allocate(DWORD width, DWORD height, SImagePosition* position, WORD* handle);
  // S_FALSE when no block has the handle.
  HRESULT Free(WORD handle);
  HRESULT Query(WORD handle, const SCellRecord** cell, DWORD* page, DWORD* x, DWORD* y) const;

  DWORD GetPageCount() const { return m_pages; }
  DWORD GetBlockCount() const { return static_cast<DWORD>(m_blocks.size()); }

 private:
  struct Block {
    SCellRecord* cell;
    DWORD page;
    DWORD x;
    DWORD y;
    SImagePosition* position;
  };

  SCellRecord* CellAt(DWORD page, DWORD x, DWORD y) {
    return &m_cells[(static_cast<size_t>(page) * m_rows + y) * m_columns + x];
  }
  const SCellRecord* CellAt(DWORD page, DWORD x, DWORD y) const {
    return &m_cells[(static_cast<size_t>(page) * m_rows + y) * m_columns + x];
  }
  bool IsInside(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height) const;
  HRESULT TakeFreeHandle(WORD* handle) const;
  // The checks of a new block and its handle.
  HRESULT TakeHandleFor(DWORD width, DWORD height, WORD* out, WORD* taken) const;
  HRESULT PlaceNew(WORD taken, DWORD page, DWORD x, DWORD y, DWORD width, DWORD height,
                   SImagePosition* position, WORD* out);
  HRESULT FindFreePlace(DWORD width, DWORD height, DWORD* page, DWORD* x, DWORD* y) const;
  HRESULT Place(SCellRecord block, DWORD page, DWORD x, DWORD y, SImagePosition* position);
  void FillCells(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height, WORD handle);
  HRESULT MakeRoomForPage();
  const Block* FindBlock(WORD handle) const;

  std::vector<SCellRecord> m_cells;
  DWORD m_pages;
  DWORD m_columns;
  DWORD m_rows;
  std::vector<Block> m_blocks;
  bool m_handles[kMaxImageHandles];
  BlockMoveCallback m_callback;
  void* m_callbackUser;
};

}  // namespace AdvObject
