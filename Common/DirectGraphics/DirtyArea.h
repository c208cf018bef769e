// Dirty areas: which parts of a screen-sized area changed since the last
// clear, as a list of disjoint rectangles sorted by their top edge, their
// bounding rectangle and an all-dirty flag. Adding a rectangle merges it into
// the list as horizontal bands, so rectangles never overlap; when the list
// would outgrow its node pool, or one rectangle covers the whole area, the
// area gives up on detail and counts as dirty everywhere.
//
// All dirty areas share one scratch list (also a pool of spare nodes),
// reference counted by the areas that hold it. Main thread only: AddRect must
// never run on two threads at once.
#pragma once

#include <functional>

#include "Lib/app/LinkList.h"
#include "win32/Win32Types.h"

class CDirtyArea;

// 0 when the area is all dirty; otherwise copies the rectangles in list order
// (at most capacity of them) and returns their number.
UINT GetDirtyRects(RECT* out, const CDirtyArea* area, UINT capacity = 0xFFFFFFFFu);

class CDirtyArea {
 public:
  // The ordering of the shared scratch list: every new node goes to the front.
  template <class T>
  struct alway {
    bool operator()(const T&, const T&) const { return true; }
  };

  typedef CLinkList<long, tagRECT, std::less<long>> RectList;
  typedef CLinkList<long, tagRECT, alway<long>> ScratchList;

  CDirtyArea();
  virtual ~CDirtyArea();
  CDirtyArea(const CDirtyArea&) = delete;
  CDirtyArea& operator=(const CDirtyArea&) = delete;

  // (Re)creates the area's own pool of ownPool nodes and takes a reference to
  // the shared list, whose pool grows to at least sharedPool nodes. An area
  // whose pools could not be made ("error", false) still works on heap nodes.
  bool Create(UINT ownPool, UINT sharedPool);
  // Lets go of the shared list (destroying its pool with the last holder) and
  // returns every rectangle to the area's pool.
  void Release();

  // Stores the size and marks the whole area dirty. A null size or a negative
  // width or height: "error", false.
  bool SetScreenSize(const SIZE* size);
  // No rectangles, not dirty, bounds 0.
  bool Clear();
  // Adds a rectangle (left and top inclusive, right and bottom exclusive),
  // clipped to the area; null marks the whole area dirty.
  bool AddRect(const RECT* rect);

  bool IsAllDirty() const { return m_allDirty; }
  bool IsOverflow() const { return m_overflow; }
  const RECT& GetBounds() const { return m_bounds; }
  INT GetWidth() const { return m_width; }
  INT GetHeight() const { return m_height; }
  // The number of rectangles in the list (what GetDirtyRects needs room for).
  UINT GetRectCount() const { return m_rects.GetCount(); }
  bool HoldsSharedList() const { return m_holdsShared; }
  UINT GetPoolCapacity() const { return m_rects.GetPoolCapacity(); }

  // The number of areas that hold the shared scratch list, and its pool size.
  static UINT GetSharedHolderCount();
  static UINT GetSharedPoolCapacity();

  friend UINT GetDirtyRects(RECT* out, const CDirtyArea* area, UINT capacity);

 private:
  bool Merge();
  void JoinStackedRects();
  void MarkAllDirty();

  RectList m_rects;
  INT m_width;
  INT m_height;
  RECT m_bounds;
  bool m_allDirty;
  bool m_overflow;
  bool m_holdsShared;
};
