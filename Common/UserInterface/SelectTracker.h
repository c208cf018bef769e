// Keeps one "current" entry of a screen's selectable entries up to date from
// pointer and key input and tells the screen when an entry is entered, left,
// activated, or when the player cancels. The tracker knows nothing about the
// entries: it asks every question (which entry is under the pointer, which is
// next by keys, was decide pressed) through the screen's callback, with the
// numbered codes below. The current entry lives in the screen's own record.
//
// Entries are non-zero 32-bit identifiers chosen by the screen; 0 means none
// and, as the argument of the tree codes, the root.
#pragma once

#include "win32/Win32Types.h"

struct SSelectHandler;

// The screen's callback: (code, argument, handler) -> answer.
using SelectCallback = LONG (*)(DWORD code, LONG argument, SSelectHandler* handler);

struct SSelectHandler {
  void* owner = nullptr;
  SelectCallback callback = nullptr;
};

// Callback codes.
enum : DWORD {
  kSelectActivate = 1,       // entry: activate it (answer ignored)
  kSelectCancel = 2,         // 0: the player cancelled (answer ignored)
  kSelectLeave = 3,          // entry: it stops being current (answer ignored)
  kSelectEnter = 4,          // entry: it becomes current (answer ignored)
  kSelectKeyFirst = 5,       // 0: the entry keys make current from none, or 0
  kSelectKeyNext = 6,        // current: the entry keys move to, or 0 to stay
  kSelectPointerStep = 7,    // 0: non-zero when the pointer drives this step
  kSelectDecideInput = 8,    // 0: non-zero when the activation input was given
  kSelectCancelInput = 9,    // 0: non-zero when the cancel input was given
  kSelectSkipSubtree = 10,   // entry: non-zero when the hit test skips it and its subtree
  kSelectHasArea = 11,       // entry or 0: non-zero when it has an area of its own
  kSelectInArea = 12,        // entry or 0: non-zero when the pointer lies in its area
  kSelectFirstChild = 13,    // entry or 0: its first child, or 0
  kSelectNextSibling = 14,   // entry: its next sibling, or 0
  kSelectReleaseCheck = 15,  // 0: non-zero when a release check applies this step
  kSelectRelease = 16,       // entry: non-zero when the current entry is released
};

class CSelectTracker {
 public:
  // One step of the tracker over *current; always answers 0.
  static LONG Update(SSelectHandler* handler, LONG* current);

  // The leaf entry under the pointer in the subtree of entry (0: the root),
  // or 0. A container is never the result itself.
  static LONG FindUnderPointer(SSelectHandler* handler, LONG entry);
};
