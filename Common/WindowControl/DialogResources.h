// The resources the in-game message and query dialogs share: the two dialog
// pictures (0: the window frames, 1: the check-box cells and button faces) of
// "dialog.4ag" in "wnd.arc", and the layout table "Dialog.rcinfo.cd3" of
// "wnd.arc", which each dialog reads from its start into a copy of its own.
//
// Table values, in order (32-bit): 17 metric words (words 1 to 7 are metrics
// 0 to 6, words 8 and 9 are skipped, words 10 to 17 are metrics 7 to 14);
// window frame A and window frame B (41 values each); 16 words of check-box
// cells (8 {u, v} pairs in picture 1; cell (checked ? 4 : 0) + look).
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader31;
class CVTexture;

typedef SRcInfoWindowFrame SPolyWindowLayout;

// Metric indices.
enum : DWORD {
  kDialogMargin = 0,     // left and right; above (and below) the text
  kDialogTextTop = 1,    // the text's offset from the box's top
  kDialogAlignment = 2,  // the text field's line alignment
  kDialogGap = 3,        // between the text and the check box (button row)
  kDialogBottom = 4,     // below the check box (button row)
  kDialogFontSize = 5,
  kDialogFontFace = 6,
  kDialogShadowX = 7,
  kDialogShadowY = 8,
  kDialogFadeTime = 9,       // milliseconds of the opening and the closing fade
  kDialogCloseDivisor = 10,  // divisor of the closing fade
  kDialogMetricCount = 15,
};

constexpr DWORD kDialogCellWords = 16;

struct SDialogLayout {
  LONG metrics[kDialogMetricCount];
  SPolyWindowLayout frames[2];  // A and B, picture 0, no status offsets
  LONG cells[kDialogCellWords];
};

// The two dialogs' copies, filled at start-up.
extern SDialogLayout g_MessageDialogLayout;
extern SDialogLayout g_QueryDialogLayout;
// The query dialog's button frames (picture 1) and their status table.
extern SPolyWindowLayout g_QueryButtonLayouts[2];
extern POINT g_QueryButtonStatus[8];

void ReadDialogMetrics(CCdReader31* cursor, LONG* metrics);
void ReadDialogCheckCells(CCdReader31* cursor, LONG* cells);
// Reads a whole layout from the cursor's data position. 0x8007049C for a table
// that ends early or a fade time or closing divisor below 1.
HRESULT ReadDialogLayout(CCdReader31* cursor, SDialogLayout* layout);
// The table "Dialog.rcinfo.cd3" of "wnd.arc" read into layout (left as it was
// on failure).
HRESULT LoadDialogLayout(SDialogLayout* layout);

void MessageDialogHook();
void QueryDialogHook();
// Start-up job (worker thread): the table and the pictures. A table or a
// picture that fails to load fails the job; the pictures are then released.
// InitMessageDialogs answers 0, InitQueryDialogs 1.
HRESULT InitMessageDialogs(const char* unused);
HRESULT InitQueryDialogs(const char* unused);
// The pictures into system textures linked to video textures; 0 at once when
// they are loaded already.
HRESULT LoadDialogTextures();
// Main thread: the pictures' first upload. 0x80040203 before loading; a
// failure releases the pictures.
HRESULT UploadDialogTextures();
void ReleaseDialogTextures();
bool AreDialogTexturesLoaded();
// The two video textures (null when not loaded).
CVTexture* const* GetDialogTextures();
