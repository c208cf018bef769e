/*
 * Reads the choice window's measurements from a table into one global, which the window uses to
 * build and place its buttons. LoadChoiceWindowLayout must have succeeded before a window builds
 * its buttons.
 */
#include "Common/WindowControl/ChoiceWindowLayout.h"

#include <cstring>

#include "Common/WindowControl/LayoutValues.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Guard.h"

SChoiceWindowLayout g_ChoiceWindowLayout;

HRESULT ReadChoiceWindowLayout(CCdReader31* cursor, SChoiceWindowLayout* layout) {
  KP_FAIL_IF(cursor == nullptr || layout == nullptr, E_INVALIDARG);
  // Filled locally and copied out only after both checks, so a bad table leaves the caller's
  // layout as it was.
  SChoiceWindowLayout read;
  std::memset(&read, 0, sizeof read);
  CLayoutValues values(cursor);
  read.buttonWidth = values.Int();
  read.buttonHeight = values.Int();
  read.unused3 = values.Int();
  read.gap = values.Int();
  read.unused5 = values.Int();
  read.textX = values.Int();
  read.textY = values.Int();
  for (SChoiceFrameLayout& frame : read.frames) {
    values.Points(frame.looks, 4);
    values.Frame(&frame.frame);
  }
  // One check after all the reads covers every value, so the reads above need no tests of their
  // own.
  KP_FAIL_IF_MSG(!values.Whole(), static_cast<HRESULT>(0x8007049Cu),
                 "error : the table ends early");
  KP_FAIL_IF_MSG(read.buttonWidth < 1 || read.buttonHeight < 1, static_cast<HRESULT>(0x8007049Cu),
                 "error : button %d x %d", read.buttonWidth, read.buttonHeight);
  *layout = read;
  return S_OK;
}

HRESULT LoadChoiceWindowLayout() {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, "SelectionWnd.rcinfo.cd3", "wnd.arc"));
  CCdReader31 cursor;
  cursor.SetTable(&table);
  KP_RETURN_IF_FAILED(ReadChoiceWindowLayout(&cursor, &g_ChoiceWindowLayout));
  return S_OK;
}
