// The shared atlas the scene objects render into and draw from: square pages,
// each a video-memory texture fed from a system-memory texture of the same
// size, divided into square cells; an object takes a block of whole cells
// (CRectArrangement). Main thread only.
#pragma once

#include <vector>

#include "Common/AdvObject/RectArrangement.h"
#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "win32/Win32Types.h"

class CGraphics;
class CSTexture;
class CVTexture;

namespace AdvObject {

class CImageBuffer : public virtual CDebugHierarchy {
 public:
  // One page: the video texture (made and deleted through the graphics
  // object), the system texture that is its source, and that graphics object.
  class CImage {
   public:
    CImage() = default;
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    CVTexture* video = nullptr;
    CSTexture* system = nullptr;
    CGraphics* graphics = nullptr;
  };

  CImageBuffer();
  ~CImageBuffer() override;
  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;

  // Pages of next-power-of-two(cellSize x cellsPerSide) pixels; at most 100
  // pages and 10 cells per side, and the arrangement serves only 2.
  HRESULT Create(CGraphics* graphics, DWORD cellSize, DWORD cellsPerSide, DWORD pages);
  void Release();

  // Cells across and down for a picture of width x height; a block of one
  // cell down takes two. Placed at the record's page and cell position.
  HRESULT AllocateAt(DWORD width, DWORD height, SImagePosition* position, WORD* handle);
  // The same anywhere; the record receives the place.
  HRESULT Allocate(DWORD width, DWORD height, SImagePosition* position, WORD* handle);
  // 0xFFFF and unknown handles do nothing; always S_OK.
  HRESULT Free(WORD handle);
  // The page's video texture and the block's pixel rectangle.
  HRESULT GetImage(WORD handle, CVTexture** texture, RECT* rect);

  // Temporary release of every page's video texture, and its return.
  HRESULT ReleaseVideoPages();
  HRESULT RestoreVideoPages();

  // 1 for 0, else the length divided by the cell size rounded up; a cell
  // size of 0 logs "error" and gives 0.
  DWORD CellsFor(DWORD length) const;

  bool IsCreated() const { return m_totalCells != 0; }
  DWORD GetPageCount() const { return m_pageCount; }
  DWORD GetCellSize() const { return m_cellSize; }
  DWORD GetCellsPerSide() const { return m_cellsPerSide; }
  DWORD GetTotalCells() const { return m_totalCells; }
  CImage* GetPage(DWORD page) { return page < m_pages.size() ? m_pages[page] : nullptr; }
  CRectArrangement* GetArrangement() { return &m_arrangement; }

 private:
  static HRESULT OnBlockMoved(DWORD action, const SBlockMove* move, void* user);
  // The block of a picture, after checking the outputs.
  HRESULT BlockSize(DWORD width, DWORD height, const SImagePosition* position, const WORD* handle,
                    DWORD* across, DWORD* down) const;
  bool ToPixelRect(DWORD page, DWORD x, DWORD y, DWORD across, DWORD down, RECT* rect) const;

  std::vector<CImage*> m_pages;
  DWORD m_pageCount;
  DWORD m_cellSize;
  DWORD m_cellsPerSide;
  DWORD m_cellsPerPage;
  DWORD m_totalCells;
  CRectArrangement m_arrangement;
};

}  // namespace AdvObject
