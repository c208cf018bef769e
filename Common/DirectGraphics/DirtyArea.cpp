#include "Common/DirectGraphics/DirtyArea.h"

#include <algorithm>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The scratch list shared by all dirty areas. It is never destroyed, so that
// areas that outlive static destruction can still let go of it; its pool is
// freed when the last holder lets go.
CDirtyArea::ScratchList& Scratch() {
  static CDirtyArea::ScratchList* list = new CDirtyArea::ScratchList;
  return *list;
}

UINT g_sharedHolders = 0;

// A merge that keeps producing pieces this often is abandoned (the area then
// counts as dirty everywhere); ordinary merges take a handful of steps.
constexpr UINT kMergeStepLimit = 1u << 20;

bool IsEmptyRect(const RECT& r) { return !(r.left < r.right && r.top < r.bottom); }

bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// The union of what the bounds hold so far and r (empty bounds hold nothing).
RECT UnionBounds(const RECT& bounds, const RECT& r) {
  if (IsEmptyRect(bounds)) return r;
  return RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
              std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
}

void LetGoOfSharedList() {
  if (g_sharedHolders > 0) --g_sharedHolders;
  if (g_sharedHolders == 0) Scratch().Clear();
}

}  // namespace

CDirtyArea::CDirtyArea()
    : m_width(0),
      m_height(0),
      m_bounds{0, 0, 0, 0},
      m_allDirty(false),
      m_overflow(false),
      m_holdsShared(false) {}

CDirtyArea::~CDirtyArea() { Release(); }

UINT CDirtyArea::GetSharedHolderCount() { return g_sharedHolders; }

UINT CDirtyArea::GetSharedPoolCapacity() { return Scratch().GetPoolCapacity(); }

bool CDirtyArea::Create(UINT ownPool, UINT sharedPool) {
  const bool held = m_holdsShared;
  m_holdsShared = false;
  Release();  // only the area's own rectangles, it holds no reference now

  if (!held) {
    ScratchList& scratch = Scratch();
    if (g_sharedHolders == 0 || scratch.GetPoolCapacity() < sharedPool) {
      KP_FAIL_IF(!scratch.InitPool(sharedPool), false);
    }
    ++g_sharedHolders;
  }
  if (!m_rects.InitPool(ownPool)) {
    // The area holds no reference after all: its count goes again.
    LetGoOfSharedList();
    LOG_ERROR_HERE();
    return false;
  }
  m_holdsShared = true;
  return true;
}

void CDirtyArea::Release() {
  if (m_holdsShared) {
    LetGoOfSharedList();
    m_holdsShared = false;
  }
  m_rects.ReleaseAllNodes();
}

bool CDirtyArea::SetScreenSize(const SIZE* size) {
  KP_FAIL_IF(!size || size->cx < 0 || size->cy < 0, false);
  m_width = size->cx;
  m_height = size->cy;
  Clear();
  AddRect(nullptr);
  return true;
}

bool CDirtyArea::Clear() {
  m_rects.ReleaseAllNodes();
  m_allDirty = false;
  m_overflow = false;
  m_bounds = RECT{0, 0, 0, 0};
  return true;
}

void CDirtyArea::MarkAllDirty() {
  m_allDirty = true;
  m_bounds = RECT{0, 0, m_width, m_height};
}

bool CDirtyArea::AddRect(const RECT* rect) {
  if (!rect || m_allDirty) {
    MarkAllDirty();
    return true;
  }
  RECT r = *rect;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > m_width) r.right = m_width;
  if (r.bottom > m_height) r.bottom = m_height;
  if (IsEmptyRect(r)) return true;

  ScratchList& scratch = Scratch();
  scratch.ReleaseAllNodes();
  KP_FAIL_IF(!scratch.Insert(r.top, r), false);
  const bool merged = Merge();
  scratch.ReleaseAllNodes();
  return merged;
}

namespace {

struct Piece {
  RECT rect;
  bool again;
};

// Combines E (in the list) with R (new) into at most three pieces, top to
// bottom; 0 when they neither overlap nor touch side by side.
int Combine(const RECT& e, const RECT& r, Piece pieces[3]) {
  if (e.top >= r.bottom || r.top >= e.bottom) return 0;
  if (r.right < e.left || e.right < r.left) return 0;
  if (Contains(e, r)) {
    pieces[0] = {e, false};
    return 1;
  }
  if (Contains(r, e)) {
    pieces[0] = {r, true};
    return 1;
  }
  int n = 0;
  LONG start = e.top;
  if (e.top < r.top) {
    pieces[n++] = {RECT{e.left, e.top, e.right, r.top}, false};
    start = r.top;
  } else if (r.top < e.top) {
    pieces[n++] = {RECT{r.left, r.top, r.right, e.top}, true};
    start = e.top;
  }
  pieces[n++] = {RECT{std::min(e.left, r.left), start, std::max(e.right, r.right),
                      std::min(e.bottom, r.bottom)},
                 true};
  if (e.bottom < r.bottom) {
    pieces[n++] = {RECT{r.left, e.bottom, r.right, r.bottom}, true};
  } else if (r.bottom < e.bottom) {
    pieces[n++] = {RECT{e.left, r.bottom, e.right, e.bottom}, false};
  }
  // The first piece absorbs the later ones stacked right below it.
  int out = 1;
  for (int i = 1; i < n; ++i) {
    Piece& first = pieces[0];
    const RECT& p = pieces[i].rect;
    if (p.top == first.rect.bottom && p.left == first.rect.left && p.right == first.rect.right) {
      first.rect.bottom = p.bottom;
      first.again = first.again || pieces[i].again;
    } else {
      pieces[out++] = pieces[i];
    }
  }
  return out;
}

}  // namespace

bool CDirtyArea::Merge() {
  ScratchList& scratch = Scratch();
  RECT bounds = m_bounds;
  UINT steps = 0;
  bool failed = false;

  while (!scratch.IsEmpty() && !failed) {
    if (++steps > kMergeStepLimit) {
      failed = true;
      break;
    }
    ScratchList::Node* rNode = scratch.GetFirst();
    const RECT r = rNode->GetValue();
    bounds = UnionBounds(bounds, r);

    bool combined = false;
    for (RectList::Node* eNode = m_rects.GetFirst(); eNode != m_rects.End();
         eNode = eNode->GetNext()) {
      Piece pieces[3];
      const int n = Combine(eNode->GetValue(), r, pieces);
      if (n == 0) continue;
      scratch.Erase(rNode);
      m_rects.Erase(eNode);
      for (int i = 0; i < n && !failed; ++i) {
        const RECT& p = pieces[i].rect;
        if (pieces[i].again) {
          failed = scratch.Insert(p.top, p) == nullptr;
        } else {
          failed = m_rects.Insert(p.top, p) == nullptr;
        }
      }
      combined = true;
      break;
    }
    if (!combined) {
      failed = m_rects.Insert(r.top, r) == nullptr;
      if (!failed) scratch.Erase(rNode);
    }
  }

  if (failed) {
    // Without the pieces the list no longer covers everything added: redraw
    // everything rather than miss a change.
    LOG_ERROR_HERE();
    scratch.ReleaseAllNodes();
    m_overflow = true;
    MarkAllDirty();
    return false;
  }

  m_bounds = bounds;
  JoinStackedRects();
  const UINT count = m_rects.GetCount();
  if (count == 1) {
    const RECT& only = m_rects.GetFirst()->GetValue();
    if (only.left <= 0 && only.top <= 0 && only.right >= m_width && only.bottom >= m_height)
      m_allDirty = true;
  } else if (m_rects.GetPoolCount() == 0) {
    m_allDirty = true;
    m_overflow = true;
  }
  if (m_allDirty) MarkAllDirty();
  return true;
}

void CDirtyArea::JoinStackedRects() {
  for (RectList::Node* rNode = m_rects.GetFirst(); rNode != m_rects.End();
       rNode = rNode->GetNext()) {
    RECT& r = rNode->GetValue();
    RectList::Node* sNode = rNode->GetNext();
    while (sNode != m_rects.End()) {
      const RECT& s = sNode->GetValue();
      if (s.top > r.bottom) break;
      if (s.top == r.bottom && s.left == r.left && s.right == r.right) {
        r.bottom = s.bottom;
        sNode = m_rects.Erase(sNode);
      } else {
        sNode = sNode->GetNext();
      }
    }
  }
}

UINT GetDirtyRects(RECT* out, const CDirtyArea* area, UINT capacity) {
  KP_FAIL_IF(!area, 0);
  if (area->m_allDirty) return 0;
  CDirtyArea::RectList& list = const_cast<CDirtyArea::RectList&>(area->m_rects);
  if (!out) {
    if (!list.IsEmpty()) LOG_ERROR_HERE();
    return 0;
  }
  UINT n = 0;
  for (CDirtyArea::RectList::Node* node = list.GetFirst(); node != list.End() && n < capacity;
       node = node->GetNext())
    out[n++] = node->GetValue();
  return n;
}
