// The picture gallery: pages of thumbnails of the pictures seen, grouped, and
// a full-screen viewer that steps through an entry's seen variations, scrolls
// tall pictures, hides its controls and plays the entry's voice.
#pragma once

#include "Game/Extra/ExtraCGInfo.h"
#include "Game/Extra/ExtraCommon.h"

// One of the viewer's two pictures.
struct SExtraCGViewerPicture {
  CSTexture* system = nullptr;
  CVTexture* video = nullptr;
  SExtraCGVariation record{};
  float scrollStart = 0, scrollEnd = 0;
};

class TWork_CExtraCG : public ITaskWork, public TWork_CExtraCommon {
 public:
  enum : INT32 {
    kCells = 1,
    kPages = 2,
    kGroups = 3,
    kTabs = 4,
    kPrevious = 5,
    kNext = 6,
    kDots = 7,
    kHide = 8,
    kClose = 9,
    kScreen = 10,
  };
  enum EDraw : DWORD { kDrawGallery, kDrawOpening, kDrawViewer, kDrawHidden };
  TWork_CExtraCG() = default;
  ~TWork_CExtraCG() override;
  const char* GetName() const override { return "ExtraCG"; }

  SExtraCGInfo info;
  CVTexture* sheets[kExtraCGMaxSheets] = {};
  INT32 current = 0;  // the tracker's current item
  DWORD pointedCell = 0, pointedPage = 0, currentPage = 1, pointedGroup = 0, currentGroup = 1;
  SExtraCGViewerPicture a, b;
  BYTE crossAlpha = 0;
  DWORD openEntry = 0;  // 0-based in the current group
  INT32 currentVariation = 0, pointedVariation = -1;
  DWORD seenCount = 0;
  DWORD previousState = 1, nextState = 1, closeState = 1, hideState = 1;
  bool scrollFlag = true;
  float scrollOffset = -576;
  DWORD scrollStartTime = 0, scrollDuration = 0;
  bool scrolling = false;
  DWORD fadeStart = 0, fadeDuration = 0;
  DWORD draw = kDrawGallery;
  INT32 pendingActivation = 0;  // what the viewer's tracker step activated

  // The current group's entries, pages and cells.
  const std::vector<SExtraCGEntry>& Entries() const;
  DWORD PageCount() const;
  DWORD CellsOnPage() const;                         // entries on the current page
  const SExtraCGEntry* CellEntry(DWORD cell) const;  // 1-based on the page
  POINT CellPosition(DWORD cell) const;
  const SExtraCGEntry* OpenEntry() const;
};

// Whether a variation was seen, an entry holds a seen one.
bool IsExtraCGVariationSeen(const SExtraCGVariation& v);
bool IsExtraCGEntryOpen(const SExtraCGEntry& e);
// The next (or previous) seen variation from index, wrapping; index itself
// when no other is seen.
INT32 StepExtraCGVariation(const SExtraCGEntry& e, INT32 index, bool forward);

// Switches the viewer to variation v of the open entry: the pictures swap,
// v is loaded and the cross-fade starts (Error, logged, when it cannot load).
TaskResult ExtraCGSwitchVariation(CTaskInfo* task, INT32 v);

INT32 ExtraCGGalleryAnswer(TWork_CExtraCG* work, DWORD code, INT32 argument);
INT32 ExtraCGViewerAnswer(TWork_CExtraCG* work, DWORD code, INT32 argument);

TaskResult ExtraCGLoadMove(CTaskInfo* task);
TaskResult ExtraCGWaitMove(CTaskInfo* task);
TaskResult ExtraCGInputMove(CTaskInfo* task);
TaskResult ExtraCGOpenMove(CTaskInfo* task);
TaskResult ExtraCGViewerMove(CTaskInfo* task);
TaskResult ExtraCGHiddenMove(CTaskInfo* task);
TaskResult ExtraCGSwitchMove(CTaskInfo* task);
TaskResult ExtraCGCloseMove(CTaskInfo* task);
TaskResult ExtraCGDraw(CTaskInfo* task);
