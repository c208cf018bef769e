/*
 * Runs the picture gallery and its full-screen viewer as one task. ExtraCGLoadMove and
 * ExtraCGWaitMove get the pictures, ExtraCGInputMove serves the gallery, ExtraCGOpenMove fades an
 * entry in, and ExtraCGViewerMove then leads to the switch, hidden and close steps, the last
 * returning to the gallery. The steps share one work object, whose draw field tells ExtraCGDraw
 * what to paint. The viewer holds two pictures: A is the current one, B the one being replaced in
 * a switch. Groups, pages, cells and dots count from 1, while openEntry and currentVariation count
 * from 0, so conversions by one recur throughout.
 */
#include "Game/Extra/ExtraCG.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/RunState.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr const char* kContainer = "ExtraCG.4ag";
constexpr UINT kViewerEdge = 1024;
constexpr DWORD kScrollMs = 4000;
constexpr DWORD kViewerCloseInput = 0x183;
constexpr LONG kPageButtonWidth = 22, kPageButtonHeight = 30;

DWORD Now() { return g_GameClock.GetClampedTotal(); }

TWork_CExtraCG* Work(CTaskInfo* task) {
  TWork_CExtraCG* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

INT32 Id(INT32 group, DWORD index) { return (group << 16) | static_cast<INT32>(index); }

void LogCode(HRESULT hr, DWORD code) {
  LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", code,
             static_cast<INT32>(code));
}

// The gallery's key navigation.
INT32 NavigateGallery(const TWork_CExtraCG* w, INT32 from) {
  const auto [up, down, left, right, next, previous] = ReadExtraKeys();
  const INT32 group = from >> 16;
  const DWORD index = static_cast<DWORD>(from & 0xFFFF);
  if (group == TWork_CExtraCG::kCells) {
    const DWORD m = w->CellsOnPage(), nc = w->info.columns;
    if (m == 0) return 0;
    // Counted from 0 for the arithmetic. The index is capped first, since a turn to a shorter page
    // can leave the focus on a cell that is gone: 12 on a page of 10 becomes 10, which with 4
    // columns is col 1, row 2.
    const DWORD c = std::min(index, m), col = (c - 1) % nc, row = (c - 1) / nc;
    const DWORD lastRow = (m - 1) / nc;
    if (up) {
      if (row > 0) return Id(group, c - nc);
      // Up from the top row wraps to the lowest cell of the column. With 4 columns and 10 cells,
      // cell 2 gives 2 * 4 + 1 + 1 = 10; cell 3 gives 11, past the end, so 11 - 4 = 7.
      DWORD t = lastRow * nc + col + 1;
      if (t > m) t = lastRow > 0 ? t - nc : c;
      return Id(group, t);
    }
    // Down wraps to the top when the cell below is missing: of 10 cells in 4 columns, cell 7 would
    // reach 11 and goes to 3.
    if (down) return Id(group, row < lastRow && c + nc <= m ? c + nc : col + 1);
    // Left from the first column goes to the row's last cell, which in a short last row is m: from
    // 9 to min(12, 10) = 10.
    if (left) return Id(group, col > 0 ? c - 1 : std::min(row * nc + nc, m));
    if (right) return Id(group, col + 1 < nc && c + 1 <= m ? c + 1 : row * nc + 1);
    if (next || previous) return Id(TWork_CExtraCG::kTabs, w->currentGroup);
    return 0;
  }
  if (group == TWork_CExtraCG::kPages) {
    const DWORD pages = w->PageCount();
    if (right) return Id(group, index % pages + 1);
    if (left) return Id(group, index == 1 ? pages : index - 1);
    if (previous) return Id(TWork_CExtraCG::kCells, 1);
    if (next) return Id(TWork_CExtraCG::kTabs, 1);
    return 0;
  }
  if (group == TWork_CExtraCG::kTabs) {
    if (left || right) return Id(group, StepExtraTab(index, right, 1));
    if (next || previous) return Id(TWork_CExtraCG::kCells, 1);
  }
  return 0;
}

// The viewer's key navigation: a ring of previous, next, the dots, hide, close.
INT32 NavigateViewer(const TWork_CExtraCG* w, INT32 from) {
  const auto [up, down, left, right, next, previous] = ReadExtraKeys();
  const INT32 group = from >> 16;
  const DWORD index = static_cast<DWORD>(from & 0xFFFF);
  const SExtraCGEntry* e = w->OpenEntry();
  const DWORD n = e ? static_cast<DWORD>(e->variations.size()) : 0;
  // Group keys land on the dot of the picture shown, while arrow keys walk through every dot;
  // hence both this id and plain dot numbers below. The + 1 turns the 0-based variation into a dot
  // number.
  const INT32 dot = Id(TWork_CExtraCG::kDots, static_cast<DWORD>(w->currentVariation) + 1);
  const INT32 prevId = Id(TWork_CExtraCG::kPrevious, 1), nextId = Id(TWork_CExtraCG::kNext, 1);
  const INT32 hide = Id(TWork_CExtraCG::kHide, 1), close = Id(TWork_CExtraCG::kClose, 1);
  switch (group) {
    case TWork_CExtraCG::kPrevious:
      if (left || up || previous) return close;
      if (right || down) return nextId;
      if (next) return dot;
      return 0;
    case TWork_CExtraCG::kNext:
      if (left || up || previous) return prevId;
      if (right || down) return Id(TWork_CExtraCG::kDots, 1);
      if (next) return dot;
      return 0;
    case TWork_CExtraCG::kDots:
      // Beyond either end of the dots the ring goes on: before dot 1 comes next, after dot n comes
      // hide.
      if (left || up) return index <= 1 ? nextId : Id(group, index - 1);
      if (right || down) return index >= n ? hide : Id(group, index + 1);
      if (previous) return nextId;
      if (next) return hide;
      return 0;
    case TWork_CExtraCG::kHide:
      if (left || up) return Id(TWork_CExtraCG::kDots, n);
      if (previous) return dot;
      if (right || down || next) return close;
      return 0;
    case TWork_CExtraCG::kClose:
      if (left || up || previous) return hide;
      if (right || down || next) return prevId;
      return 0;
    default: return 0;
  }
}

bool PointerOnGallery(const TWork_CExtraCG* w, INT32 id) {
  const INT32 group = id >> 16;
  const DWORD index = static_cast<DWORD>(id & 0xFFFF);
  switch (group) {
    case TWork_CExtraCG::kCells: {
      if (!w->CellEntry(index)) return false;
      const POINT p = w->CellPosition(index);
      return IsPointerIn(p.x, p.y, static_cast<LONG>(w->info.cellWidth),
                         static_cast<LONG>(w->info.cellHeight));
    }
    // Page buttons exist only from two pages on; button 3 begins at 468 + 22 * 2 = 512, as
    // DrawGallery paints it.
    case TWork_CExtraCG::kPages:
      return w->PageCount() > 1 && IsPointerIn(468 + 22 * static_cast<LONG>(index - 1), 503,
                                               kPageButtonWidth, kPageButtonHeight);
    case TWork_CExtraCG::kGroups: return IsPointerOnExtraButton(index - 1);
    case TWork_CExtraCG::kTabs: return index != 1 && IsPointerOnExtraTab(index - 1);
    default: return false;
  }
}

bool PointerOnViewer(const TWork_CExtraCG* w, INT32 id) {
  const SExtraCGEntry* e = w->OpenEntry();
  // The bar is anchored on the right, so its left part shifts by 20 for each variation. With n = 5
  // previous lies at 800, next at 820 and the dots from 840 to 920; DrawViewerBar must reach the
  // same places.
  const LONG n = e ? static_cast<LONG>(e->variations.size()) : 0;
  const LONG index = id & 0xFFFF;
  switch (id >> 16) {
    case TWork_CExtraCG::kPrevious: return IsPointerIn(900 - 20 * n, 538, 20, 22);
    case TWork_CExtraCG::kNext: return IsPointerIn(920 - 20 * n, 538, 20, 22);
    case TWork_CExtraCG::kDots: return IsPointerIn(920 + 20 * (index - n), 539, 20, 19);
    case TWork_CExtraCG::kHide: return IsPointerIn(945, 538, 18, 22);
    case TWork_CExtraCG::kClose: return IsPointerIn(968, 538, 33, 22);
    case TWork_CExtraCG::kScreen: return true;
    default: return false;
  }
}

INT32 GalleryAnswer(void* owner, DWORD code, INT32 argument) {
  auto* work = static_cast<TWork_CExtraCG*>(static_cast<TWork_CExtraCommon*>(owner));
  return ExtraCGGalleryAnswer(work, code, argument);
}
INT32 ViewerAnswer(void* owner, DWORD code, INT32 argument) {
  auto* work = static_cast<TWork_CExtraCG*>(static_cast<TWork_CExtraCommon*>(owner));
  return ExtraCGViewerAnswer(work, code, argument);
}

// Loads variation v of the open entry into picture A with its scroll values.
HRESULT LoadVariation(TWork_CExtraCG* w, INT32 v) {
  const SExtraCGEntry* e = w->OpenEntry();
  // Catches the -1 that ExtraCGOpenMove passes when no variation has been seen, and an openEntry
  // outside the group.
  KP_FAIL_IF(e == nullptr || v < 0 || static_cast<size_t>(v) >= e->variations.size(), E_FAIL);
  const SExtraCGVariation& record = e->variations[static_cast<size_t>(v)];
  UINT size[2] = {0, 0};
  // Records number pictures from 1, LoadBgTexture from 0. The pixels go into the system texture
  // first and reach the one that is drawn with Update.
  KP_RETURN_IF_FAILED(
      LoadBgTexture(w->a.system, record.picture - 1, false, size, nullptr, nullptr));
  KP_RETURN_IF_FAILED(w->a.video->Update(true));
  // Set only after both calls worked, so a failure leaves the record and the current variation
  // unchanged.
  w->a.record = record;
  w->currentVariation = v;
  w->scrollFlag = true;
  w->scrolling = false;
  // Type 1 moves from -576 up to 0, every other type from 0 to -576. Type 0 gets values too, but
  // it is drawn without an offset and never starts a scroll.
  w->a.scrollStart = record.type == 1 ? -576.0f : 0.0f;
  w->a.scrollEnd = record.type == 1 ? 0.0f : -576.0f;
  w->scrollOffset = w->a.scrollStart;
  return S_OK;
}

TaskResult SwitchTo(CTaskInfo* task, TWork_CExtraCG* w, INT32 v) {
  // The swap puts the picture on screen into B and frees A for loading, so the pixels being shown
  // are not overwritten. It must come before LoadVariation, which always writes to A.
  std::swap(w->a, w->b);
  const HRESULT hr = LoadVariation(w, v);
  if (FAILED(hr)) {
    LogCode(hr, static_cast<DWORD>(w->current));
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // B starts fully opaque over the new A, and ExtraCGSwitchMove fades it away.
  w->crossAlpha = 255;
  w->fadeStart = Now();
  w->fadeDuration = ExtraFadeTime(kExtraFadeMs);
  SetTaskProcedure(task, &ExtraCGSwitchMove, nullptr);
  return TaskResult::Continue;
}

// 0..255 of the way through the fade.
BYTE FadeProgress(const TWork_CExtraCG* w, bool* done) {
  const DWORD elapsed = Now() - w->fadeStart;
  *done = elapsed >= w->fadeDuration;
  // Returning here keeps a duration of 0 from reaching the division. Halfway through 500 ms the
  // result is 250 * 255 / 500 = 127.
  if (*done) return 255;
  return static_cast<BYTE>(elapsed * 255 / w->fadeDuration);
}

void DrawViewerPicture(const SExtraCGViewerPicture& p, float offset, WORD alpha) {
  if (!p.video) return;
  if (p.record.type == 0) {
    DrawExtraImage(p.video, 0, 0, 0, 0, 1024, 576, alpha);
    return;
  }
  // Each RECT holds x, y, width and height here, not edges, since DrawExtraImage takes sizes. A
  // set is four pieces: a column of 400 x 600, and beside it 400 x 420 above two of 200 x 180.
  static const RECT kSets[2][4] = {
      {{1, 1, 400, 600}, {1, 603, 400, 420}, {805, 1, 200, 180}, {805, 183, 200, 180}},
      {{403, 1, 400, 600}, {403, 603, 400, 420}, {805, 365, 200, 180}, {805, 547, 200, 180}},
  };
  for (int set = 0; set < 2; ++set) {
    // The sets follow each other at 576: offset 0 puts the first at the top of the screen, offset
    // -576 the second.
    const LONG y = static_cast<LONG>(offset) + (set == 0 ? 0 : 576);
    const POINT at[4] = {{0, y}, {400, y}, {400, y + 420}, {600, y + 420}};
    for (int piece = 0; piece < 4; ++piece) {
      const RECT& s = kSets[set][piece];
      DrawExtraImage(p.video, at[piece].x, at[piece].y, s.left, s.top, s.right, s.bottom, alpha);
    }
  }
}

}  // namespace

TaskResult ExtraCGSwitchVariation(CTaskInfo* task, INT32 v) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  return SwitchTo(task, w, v);
}

// --- data ---------------------------------------------------------------------------------------

bool IsExtraCGVariationSeen(const SExtraCGVariation& v) {
  // Picture 0 counts as unseen, and the test spares IsCgViewed an index of 0 - 1.
  return v.picture >= 1 && IsCgViewed(v.picture - 1);
}

bool IsExtraCGEntryOpen(const SExtraCGEntry& e) {
  // One seen variation opens the entry; an entry with no variations stays closed. ExtraCGOpenMove
  // relies on this to find a first picture.
  return std::any_of(e.variations.begin(), e.variations.end(), &IsExtraCGVariationSeen);
}

INT32 StepExtraCGVariation(const SExtraCGEntry& e, INT32 index, bool forward) {
  const INT32 n = static_cast<INT32>(e.variations.size());
  for (INT32 step = 1; step < n; ++step) {
    // The + n keeps the remainder from going negative when stepping back: from 0 with n = 4, -1 %
    // 4 = -1, plus 4 is 3. Unseen ones are skipped, and the loop stops before it comes back to
    // index.
    const INT32 v = ((index + (forward ? step : -step)) % n + n) % n;
    if (IsExtraCGVariationSeen(e.variations[static_cast<size_t>(v)])) return v;
  }
  return index;
}

// Takes down whatever was built, also after a load that broke off halfway. The drawn texture lets
// go of its source first and is deleted before the system texture it was fed from.
TWork_CExtraCG::~TWork_CExtraCG() {
  for (SExtraCGViewerPicture* p : {&a, &b}) {
    if (p->video) {
      p->video->DetachSource();
      g_Graphics.DeleteTexture(p->video);
    }
    delete p->system;
  }
}

const std::vector<SExtraCGEntry>& TWork_CExtraCG::Entries() const {
  static const std::vector<SExtraCGEntry> kNone;
  return currentGroup >= 1 && currentGroup <= info.groups.size() ? info.groups[currentGroup - 1]
                                                                 : kNone;
}

DWORD TWork_CExtraCG::PageCount() const {
  const DWORD cells = info.CellsPerPage();
  const DWORD n = static_cast<DWORD>(Entries().size());
  // Rounded up, and never below 1, so that the page arithmetic has a divisor: 25 entries at 12 a
  // page give (25 + 11) / 12 = 3.
  return cells == 0 ? 1 : std::max<DWORD>(1, (n + cells - 1) / cells);
}

DWORD TWork_CExtraCG::CellsOnPage() const {
  const DWORD cells = info.CellsPerPage();
  const DWORD n = static_cast<DWORD>(Entries().size());
  // currentPage must be at least 1, or this would wrap. On page 3 with 12 a page and 25 entries
  // first is 24, leaving 1 cell.
  const DWORD first = (currentPage - 1) * cells;
  return n > first ? std::min(cells, n - first) : 0;
}

const SExtraCGEntry* TWork_CExtraCG::CellEntry(DWORD cell) const {
  if (cell < 1 || cell > CellsOnPage()) return nullptr;
  return &Entries()[(currentPage - 1) * info.CellsPerPage() + cell - 1];
}

POINT TWork_CExtraCG::CellPosition(DWORD cell) const {
  // Cells fill row by row: cell 6 of 4 columns has k = 5, so column 1, row 1. columns must not be
  // 0.
  const DWORD k = cell - 1;
  return {static_cast<LONG>((k % info.columns) * (info.cellWidth + info.gapX) + info.left),
          static_cast<LONG>((k / info.columns) * (info.cellHeight + info.gapY) + info.top)};
}

const SExtraCGEntry* TWork_CExtraCG::OpenEntry() const {
  // openEntry counts through the whole current group, not the page, and so holds only as long as
  // currentGroup does not change; the viewer leaves it alone.
  return openEntry < Entries().size() ? &Entries()[openEntry] : nullptr;
}

HRESULT CreateExtraCGTask(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn) {
  return CreateExtraScreen<TWork_CExtraCG>(out, hub, fadeIn, "ExtraCG", &ExtraCGLoadMove,
                                           &ExtraCGDraw);
}

// --- the tracker's answers ---------------------------------------------------------------------

INT32 ExtraCGGalleryAnswer(TWork_CExtraCG* w, DWORD code, INT32 argument) {
  const INT32 group = argument >> 16;
  const DWORD index = static_cast<DWORD>(argument & 0xFFFF);
  switch (code) {
    case 1:  // activate
      if (group == TWork_CExtraCG::kCells) {
        const SExtraCGEntry* e = w->CellEntry(index);
        if (!e || !IsExtraCGEntryOpen(*e)) return 0;
        RequestSystemSe(1);
        // From page and cell to an index in the group: page 2, cell 5 at 12 a page gives 12 + 5 -
        // 1 = 16.
        w->openEntry = (w->currentPage - 1) * w->info.CellsPerPage() + index - 1;
        w->nextStep = &ExtraCGOpenMove;
      } else if (group == TWork_CExtraCG::kPages) {
        RequestSystemSe(1);
        w->currentPage = index;
      } else if (group == TWork_CExtraCG::kGroups) {
        w->currentGroup = index;
        // Another group may have fewer pages, so the old page number cannot be kept.
        w->currentPage = 1;
      } else if (group == TWork_CExtraCG::kTabs) {
        w->pointedTab = index;
        w->nextStep = &LeaveExtraScreen;
      }
      return 0;
    case 3:
      if (group == TWork_CExtraCG::kCells) w->pointedCell = 0;
      if (group == TWork_CExtraCG::kPages) w->pointedPage = 0;
      if (group == TWork_CExtraCG::kGroups) w->pointedGroup = 0;
      if (group == TWork_CExtraCG::kTabs) w->pointedTab = 0;
      return 0;
    case 4:
      RequestSystemSe(0);
      if (group == TWork_CExtraCG::kCells) w->pointedCell = index;
      if (group == TWork_CExtraCG::kPages) w->pointedPage = index;
      if (group == TWork_CExtraCG::kGroups) w->pointedGroup = index;
      if (group == TWork_CExtraCG::kTabs) w->pointedTab = index;
      return 0;
    case 5:
      if (!g_InputPlus.IsRepeated(kExtraFocusKeys)) return 0;
      return g_InputPlus.IsRepeated(kExtraDirectionKeys) ? Id(TWork_CExtraCG::kCells, 1)
                                                         : Id(TWork_CExtraCG::kTabs, 1);
    case 2: CancelExtraScreen(w); return 0;
    case 6: return NavigateGallery(w, argument);
    case 7: return IsMouseActiveInput() ? 1 : 0;
    case 8: return g_InputPlus.IsPressed(kInputDecide | kInputLeftClick) ? 1 : 0;
    case 9: return IsExtraCancelPressed() ? 1 : 0;
    case 10:  // the group buttons are not selectable
      return group == TWork_CExtraCG::kGroups ? 1 : 0;
    case 11: return argument != 0 ? 1 : 0;
    case 12: return PointerOnGallery(w, argument) ? 1 : 0;
    case 13:
      if (argument != 0) return 0;
      // First item of the screen: the cells if the page has any, then the page buttons, then the
      // tabs. Code 14 walks on in the same order.
      return w->CellsOnPage() > 0 ? Id(TWork_CExtraCG::kCells, 1)
             : w->PageCount() > 1 ? Id(TWork_CExtraCG::kPages, 1)
                                  : Id(TWork_CExtraCG::kTabs, 1);
    case 14:
      if (group == TWork_CExtraCG::kCells && index < w->CellsOnPage()) return Id(group, index + 1);
      if (group == TWork_CExtraCG::kCells && w->PageCount() > 1)
        return Id(TWork_CExtraCG::kPages, 1);
      if (group == TWork_CExtraCG::kPages && index < w->PageCount()) return Id(group, index + 1);
      if (group == TWork_CExtraCG::kCells || group == TWork_CExtraCG::kPages)
        return Id(TWork_CExtraCG::kTabs, 1);
      if (group == TWork_CExtraCG::kTabs && index < kExtraTabCount) return Id(group, index + 1);
      return 0;
    default: return 0;
  }
}

INT32 ExtraCGViewerAnswer(TWork_CExtraCG* w, DWORD code, INT32 argument) {
  const INT32 group = argument >> 16;
  const DWORD index = static_cast<DWORD>(argument & 0xFFFF);
  const SExtraCGEntry* e = w->OpenEntry();
  const DWORD n = e ? static_cast<DWORD>(e->variations.size()) : 0;
  switch (code) {
    case 1:  // activate
      if (group != TWork_CExtraCG::kHide) RequestSystemSe(1);
      // Only noted here; ExtraCGViewerMove acts on it once the tracker has returned.
      w->pendingActivation = argument;
      return 0;
    case 2:  // cancel
      RequestSystemSe(2);
      // Cancel takes the same way out as the close button.
      w->pendingActivation = Id(TWork_CExtraCG::kClose, 1);
      return 0;
    case 3:
    case 4: {
      // 1 is the resting state and 2 the pointed one, matching the rows DrawViewerBar reads.
      const DWORD state = code == 4 ? 2 : 1;
      if (code == 4) RequestSystemSe(0);
      if (group == TWork_CExtraCG::kPrevious) w->previousState = state;
      if (group == TWork_CExtraCG::kNext) w->nextState = state;
      if (group == TWork_CExtraCG::kHide) w->hideState = state;
      if (group == TWork_CExtraCG::kClose) w->closeState = state;
      if (group == TWork_CExtraCG::kDots)
        w->pointedVariation = code == 4 ? static_cast<INT32>(index) - 1 : -1;
      return 0;
    }
    case 5: {
      if (!g_InputPlus.IsRepeated(kExtraFocusKeys)) return 0;
      if (g_InputPlus.IsRepeated(kInputUp)) return Id(TWork_CExtraCG::kPrevious, 1);
      if (g_InputPlus.IsRepeated(kInputDown)) return Id(TWork_CExtraCG::kNext, 1);
      if (g_InputPlus.IsRepeated(kInputLeft | kInputRight))
        return Id(TWork_CExtraCG::kDots, static_cast<DWORD>(w->currentVariation) + 1);
      return Id(TWork_CExtraCG::kHide, 1);
    }
    case 6: return NavigateViewer(w, argument);
    // Here a turn of the wheel counts as mouse input too, unlike in the gallery.
    case 7: return IsMouseActiveInput() || GetMouseWheelNotches() != 0 ? 1 : 0;
    case 8: return g_InputPlus.IsPressed(kInputDecide | kInputLeftClick) ? 1 : 0;
    case 9: return g_InputPlus.IsPressed(kInputRightClick | kInputCancel) ? 1 : 0;
    case 11: return argument != 0 && group != TWork_CExtraCG::kScreen ? 1 : 0;
    case 12: return PointerOnViewer(w, argument) ? 1 : 0;
    case 13: return argument == 0 ? Id(TWork_CExtraCG::kPrevious, 1) : 0;
    case 14:
      switch (group) {
        case TWork_CExtraCG::kPrevious: return Id(TWork_CExtraCG::kNext, 1);
        case TWork_CExtraCG::kNext:
          return n > 0 ? Id(TWork_CExtraCG::kDots, 1) : Id(TWork_CExtraCG::kHide, 1);
        case TWork_CExtraCG::kDots:
          return index < n ? Id(group, index + 1) : Id(TWork_CExtraCG::kHide, 1);
        case TWork_CExtraCG::kHide: return Id(TWork_CExtraCG::kClose, 1);
        case TWork_CExtraCG::kClose: return Id(TWork_CExtraCG::kScreen, 1);
        default: return 0;
      }
    default: return 0;
  }
}

// --- procedures --------------------------------------------------------------------------------

TaskResult ExtraCGLoadMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  w->screenTab = 1;
  w->inputProcedure = &ExtraCGInputMove;
  // A gallery without its data ends like one without its pictures.
  HRESULT hr = LoadExtraCGInfo(&w->info);
  if (SUCCEEDED(hr)) hr = PrepareExtrasLoader(&w->loader);
  // Inclusive, because picture 0 is the screen and 1 to sheetCount are the thumbnail sheets.
  for (DWORD i = 0; SUCCEEDED(hr) && i <= w->info.sheetCount; ++i)
    hr = w->loader->AddTexture(kContainer, static_cast<INT>(i), 1);
  if (SUCCEEDED(hr)) hr = w->loader->StartLoading();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &ExtraCGWaitMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraCGWaitMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  if (!w->loader->IsLoadingFinished()) return TaskResult::Continue;
  HRESULT found = FindExtrasPicture(&w->commonPicture, 1, w->loader, kExtraCommonContainer, 0);
  if (SUCCEEDED(found)) found = FindExtrasPicture(&w->screenPicture, 2, w->loader, kContainer, 0);
  for (DWORD i = 0; SUCCEEDED(found) && i < w->info.sheetCount; ++i)
    found = FindExtrasPicture(&w->sheets[i], 10 + i + 1, w->loader, kContainer,
                              static_cast<INT>(i + 1));
  if (FAILED(found)) {
    ReportError(KP_HERE, found);
    return TaskResult::Error;
  }
  DWORD i = 0;
  // Each viewer picture is a pair: a system texture that takes the loaded pixels and a drawn
  // texture fed from it. A failure may return with half a pair; the destructor of the work clears
  // that up.
  for (SExtraCGViewerPicture* p : {&w->a, &w->b}) {
    p->system = new (std::nothrow) CSTexture();
    HRESULT hr = p->system ? p->system->Create(&g_Graphics, kViewerEdge, static_cast<D3DFORMAT>(0))
                           : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      LogCode(hr, 2 * i);
      return TaskResult::Error;
    }
    hr = g_Graphics.CreateTexture(&p->video, kViewerEdge, 1, static_cast<D3DFORMAT>(0), false,
                                  "UnKnown");
    if (SUCCEEDED(hr)) hr = p->video->SetSource(p->system);
    if (FAILED(hr)) {
      LogCode(hr, 2 * i + 1);
      return TaskResult::Error;
    }
    ++i;
  }
  if (const HRESULT failed = EnterExtraScreen(task, &ExtraCGInputMove); FAILED(failed)) {
    ReportError(KP_HERE, failed);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult ExtraCGInputMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  StepExtraScreenInput(task, w, &GalleryAnswer, &w->current);
  // The input step may already have moved the task on, for example to open a cell; the wheel must
  // then not turn the page under it.
  if (task->GetProcedure() != &ExtraCGInputMove) return TaskResult::Continue;
  // A negative count goes forward and wraps: with 3 pages, 3 % 3 + 1 = 1. The number of notches
  // does not matter, one page is turned.
  const LONG wheel = GetMouseWheelNotches();
  const DWORD pages = w->PageCount();
  // The wheel turns pages silently (a page button plays the decide sound).
  if (wheel != 0 && pages > 1)
    w->currentPage =
        wheel < 0 ? w->currentPage % pages + 1 : (w->currentPage == 1 ? pages : w->currentPage - 1);
  return TaskResult::Continue;
}

TaskResult ExtraCGOpenMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  // First pass: the draw mode is not yet kDrawOpening, so the fade is set up. Later passes skip
  // this block. ExtraCGCloseMove has to leave another mode behind, or the next opening would go
  // without loading.
  if (w->draw != TWork_CExtraCG::kDrawOpening) {
    const SExtraCGEntry* e = w->OpenEntry();
    if (!e) return TaskResult::Error;
    INT32 first = -1;
    w->seenCount = 0;
    for (size_t v = 0; v < e->variations.size(); ++v)
      if (IsExtraCGVariationSeen(e->variations[v])) {
        if (first < 0) first = static_cast<INT32>(v);
        ++w->seenCount;
      }
    const HRESULT hr = LoadVariation(w, first);
    if (FAILED(hr)) {
      LogCode(hr, static_cast<DWORD>(w->current));
      ReportError(KP_HERE, hr);
      return TaskResult::Error;
    }
    w->crossAlpha = 0;
    w->fadeStart = Now();
    w->fadeDuration = ExtraFadeTime(kExtraFadeMs);
    w->draw = TWork_CExtraCG::kDrawOpening;
    return TaskResult::Continue;
  }
  bool done = false;
  w->crossAlpha = FadeProgress(w, &done);
  if (!done) return TaskResult::Continue;
  if (const SExtraCGEntry* e = w->OpenEntry(); e && e->voice != 0) {
    // The voice waits until the picture is fully in; 0 means that the entry has none, and a
    // failure does not keep the viewer shut.
    KP_LOG_IF_FAILED(AdvSound::PlayCharacterVoice(e->voice));
  }
  w->previousState = w->nextState = w->closeState = w->hideState = 1;
  w->pointedVariation = -1;
  // The focused gallery item has no meaning in the viewer, whose tracker starts without one.
  w->current = 0;
  w->draw = TWork_CExtraCG::kDrawViewer;
  SetTaskProcedure(task, &ExtraCGViewerMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraCGViewerMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  const SExtraCGEntry* e = w->OpenEntry();
  if (!e) return TaskResult::Error;
  // Emptied before each run, or the last activation would be carried out again every frame.
  w->pendingActivation = 0;
  RunExtraTracker(static_cast<TWork_CExtraCommon*>(w), &ViewerAnswer, &w->current);
  const INT32 activated = w->pendingActivation;
  const DWORD index = static_cast<DWORD>(activated & 0xFFFF);
  switch (activated >> 16) {
    case TWork_CExtraCG::kPrevious:
    case TWork_CExtraCG::kNext: {
      const INT32 v =
          StepExtraCGVariation(*e, w->currentVariation, (activated >> 16) == TWork_CExtraCG::kNext);
      if (v != w->currentVariation) return SwitchTo(task, w, v);
      break;
    }
    case TWork_CExtraCG::kDots:
      // Dots of unseen variations are drawn and can be pointed at, so the choice must be checked
      // here.
      if (index >= 1 && index <= e->variations.size() &&
          static_cast<INT32>(index) - 1 != w->currentVariation &&
          IsExtraCGVariationSeen(e->variations[index - 1]))
        return SwitchTo(task, w, static_cast<INT32>(index) - 1);
      break;
    case TWork_CExtraCG::kHide:
      w->draw = TWork_CExtraCG::kDrawHidden;
      SetTaskProcedure(task, &ExtraCGHiddenMove, nullptr);
      break;
    case TWork_CExtraCG::kClose: {
      w->crossAlpha = 255;
      KP_LOG_IF_FAILED(StopAllVoices());
      w->fadeStart = Now();
      w->fadeDuration = ExtraFadeTime(kExtraFadeMs);
      w->draw = TWork_CExtraCG::kDrawOpening;
      SetTaskProcedure(task, &ExtraCGCloseMove, nullptr);
      break;
    }
    case TWork_CExtraCG::kScreen:
      // On a picture that scrolls, the first click starts the scroll and the next goes to the next
      // seen variation. With no other, that click only sets scrollFlag again, and the one after it
      // replays the scroll.
      if (w->a.record.type != 0 && w->scrollFlag) {
        w->scrollFlag = false;
        w->scrolling = true;
        w->scrollStartTime = Now();
        w->scrollDuration = kScrollMs;
      } else {
        w->scrollFlag = true;
        const INT32 v = StepExtraCGVariation(*e, w->currentVariation, true);
        if (v != w->currentVariation) return SwitchTo(task, w, v);
      }
      break;
    default: break;
  }
  return TaskResult::Continue;
}

TaskResult ExtraCGHiddenMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  // Only the inputs of this mask bring the bar back; until then the tracker does not run, so
  // nothing else can be activated.
  if (g_InputPlus.IsPressed(kViewerCloseInput)) {
    w->hideState = 1;
    w->draw = TWork_CExtraCG::kDrawViewer;
    SetTaskProcedure(task, &ExtraCGViewerMove, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult ExtraCGSwitchMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  bool done = false;
  // Runs the other way round from the opening: 125 of 500 ms give 63, so B still has alpha 192. No
  // input is read until the fade ends.
  w->crossAlpha = static_cast<BYTE>(255 - FadeProgress(w, &done));
  if (done) SetTaskProcedure(task, &ExtraCGViewerMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraCGCloseMove(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w) return TaskResult::Error;
  bool done = false;
  w->crossAlpha = static_cast<BYTE>(255 - FadeProgress(w, &done));
  if (!done) return TaskResult::Continue;
  w->current = 0;
  w->pointedCell = 0;
  w->draw = TWork_CExtraCG::kDrawGallery;
  SetTaskProcedure(task, &ExtraCGInputMove, nullptr);
  return TaskResult::Continue;
}

// --- drawing -------------------------------------------------------------------------------------

namespace {

void DrawGallery(TWork_CExtraCG* w) {
  CVTexture* picture = w->screenPicture;
  DrawExtraImage(picture, 0, 0, 1, 1, 1024, 576);
  DrawExtraButtons(picture, w->pointedGroup, w->currentGroup, w->info.groupCount);
  const SExtraCGInfo& info = w->info;
  const DWORD perSheet = info.sheetColumns * info.sheetRows;
  for (DWORD cell = 1; cell <= w->CellsOnPage(); ++cell) {
    const SExtraCGEntry* e = w->CellEntry(cell);
    const POINT p = w->CellPosition(cell);
    if (IsExtraCGEntryOpen(*e) && perSheet != 0 && e->sheet < info.sheetCount) {
      // The number runs within a sheet: with 5 columns and 4 rows, thumbnail 27 gives 7, so column
      // 2, row 1. The test of perSheet above keeps this from dividing by 0.
      const DWORD t = e->thumbnail % perSheet;
      DrawExtraImage(
          w->sheets[e->sheet], p.x + 2, p.y + 2,
          static_cast<LONG>((t % info.sheetColumns) * (info.cellWidth + 2) + info.sheetX),
          static_cast<LONG>((t / info.sheetColumns) * (info.cellHeight + 2) + info.sheetY),
          static_cast<LONG>(info.cellWidth), static_cast<LONG>(info.cellHeight));
    } else {
      DrawExtraImage(picture, p.x, p.y, 1, 867, 124, 94);
    }
    if (cell == w->pointedCell) DrawExtraImage(picture, p.x, p.y, 127, 867, 124, 94);
  }
  const DWORD pages = w->PageCount();
  if (pages > 1)
    for (DWORD k = 1; k <= pages; ++k) {
      // The current page wins over the pointed one. Source columns are 24 apart but the buttons
      // 22, so button 3 is read from x 598 and drawn at x 512.
      const LONG y = k == w->currentPage ? 931 : k == w->pointedPage ? 899 : 867;
      DrawExtraImage(picture, 468 + 22 * static_cast<LONG>(k - 1), 503,
                     550 + 24 * static_cast<LONG>(k - 1), y, kPageButtonWidth, kPageButtonHeight);
    }
  DrawExtraTabs(w->commonPicture, 1, w->pointedTab);
}

void DrawViewerBar(TWork_CExtraCG* w) {
  const SExtraCGEntry* e = w->OpenEntry();
  if (!e) return;
  CVTexture* picture = w->screenPicture;
  const LONG n = static_cast<LONG>(e->variations.size());
  // Left end of the bar; with n = 5 it is 993 - 100 - 106 = 787, which puts previous at 800 and
  // the first dot at 840. PointerOnViewer repeats these sums, so both must change together.
  const LONG a = 993 - 20 * n - 106, b = 530;
  const RECT strip{a + 25, b, 993, b + 38};
  KP_LOG_IF_FAILED(DrawFillRect(&g_Graphics, &strip, 0, 0, 1, 1, 0, 0, 0x80, 0));
  DrawExtraImage(picture, a, b, 676, 816, 25, 38);
  DrawExtraImage(picture, 993, 530, 705, 816, 25, 38);
  for (LONG i = 0; i < n; ++i) {
    const SExtraCGVariation& v = e->variations[static_cast<size_t>(i)];
    const LONG x = i == w->currentVariation    ? 742
                   : i == w->pointedVariation  ? 720
                   : IsExtraCGVariationSeen(v) ? 698
                                               : 676;
    DrawExtraImage(picture, a + 53 + 20 * i, b + 9, x, 795, 20, 19);
  }
  const auto button = [&](LONG x, LONG y, LONG srcX, LONG width, DWORD state) {
    // One row per state, 24 apart: state 1 is read at 723, state 2 at 747.
    DrawExtraImage(picture, x, y, srcX, 699 + 24 * static_cast<LONG>(state), width, 22);
  };
  button(a + 13, b + 8, 703, 20, w->previousState);
  button(a + 33, b + 8, 725, 20, w->nextState);
  button(945, 538, 782, 18, w->hideState);
  button(968, 538, 747, 33, w->closeState);
}

}  // namespace

TaskResult ExtraCGDraw(CTaskInfo* task) {
  TWork_CExtraCG* w = Work(task);
  if (!w || !w->screenPicture) return TaskResult::Continue;
  // The scroll is advanced here and not in a move procedure, so it goes on in the hidden view as
  // well. After 1000 of 4000 ms a picture going from 0 to -576 stands at -144.
  if (w->scrolling) {
    const DWORD elapsed = Now() - w->scrollStartTime;
    const float t =
        elapsed >= w->scrollDuration ? 1.0f : static_cast<float>(elapsed) / w->scrollDuration;
    w->scrollOffset = w->a.scrollStart + (w->a.scrollEnd - w->a.scrollStart) * t;
    if (t >= 1.0f) w->scrolling = false;
  }
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  switch (w->draw) {
    case TWork_CExtraCG::kDrawOpening:
      // The gallery lies underneath, so the same mode serves both fading in and fading out.
      DrawGallery(w);
      DrawViewerPicture(w->a, w->scrollOffset, w->crossAlpha);
      break;
    case TWork_CExtraCG::kDrawViewer:
      DrawViewerPicture(w->a, w->scrollOffset, 255);
      if (w->crossAlpha != 0) DrawViewerPicture(w->b, w->b.scrollStart, w->crossAlpha);
      DrawViewerBar(w);
      break;
    case TWork_CExtraCG::kDrawHidden: DrawViewerPicture(w->a, w->scrollOffset, 255); break;
    default: DrawGallery(w); break;
  }
  return TaskResult::Continue;
}
