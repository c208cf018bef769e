// List view columns as the user arranges them: widths, the column order
// array, grid lines and header drag and drop, and the header's notifications
// of the user's changes (to the list's parent, hwndFrom the list).
#pragma once

#include "dialogs/CommonControls.h"

#define LVS_EX_GRIDLINES 0x00000001u
#define LVS_EX_HEADERDRAGDROP 0x00000010u

#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)  // wParam: column; 0 when none
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)  // wParam: column, lParam: width
// wParam: count (the number of columns), lParam: INT[count]; FALSE for
// another count or, when setting, an array that is no permutation.
#define LVM_SETCOLUMNORDERARRAY (LVM_FIRST + 58)
#define LVM_GETCOLUMNORDERARRAY (LVM_FIRST + 59)

#define HDN_ENDTRACKA (0u - 307u)  // the user finished resizing a column
#define HDN_ENDTRACKW (0u - 327u)
#define HDN_ENDDRAG (0u - 311u)  // the user dropped a column at a new place

struct NMHEADERA {
  NMHDR hdr;
  int iItem;  // the column
  int iButton;
  void* pitem;
};
