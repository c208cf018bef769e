/*
 * Turns one step of input into callback questions and notifications. Update settles cancel first,
 * then picks an entry by a depth-first pointer hit test or by keys, and stores it in *current for
 * the next step. When the entry changes, leave is sent before enter.
 */
#include "Common/UserInterface/SelectTracker.h"

#include "Lib/app/Guard.h"

namespace {

LONG Ask(SSelectHandler* handler, DWORD code, LONG argument) {
  return handler->callback(code, argument, handler);
}

}  // namespace

LONG CSelectTracker::FindUnderPointer(SSelectHandler* handler, LONG entry) {
  // An entry without an area of its own passes this test, so its children are still searched; if
  // it has none, it counts as hit.
  if (Ask(handler, kSelectHasArea, entry) != 0 && Ask(handler, kSelectInArea, entry) == 0) {
    return 0;
  }
  LONG child = Ask(handler, kSelectFirstChild, entry);
  if (child == 0) return entry;
  for (; child != 0; child = Ask(handler, kSelectNextSibling, child)) {
    if (Ask(handler, kSelectSkipSubtree, child) != 0) continue;
    const LONG found = FindUnderPointer(handler, child);
    if (found != 0) return found;
  }
  return 0;
}

LONG CSelectTracker::Update(SSelectHandler* handler, LONG* current) {
  KP_FAIL_IF(!handler || !handler->callback || !current, 0);
  const LONG c = *current;
  // Cancel ends the step with *current unchanged.
  if (Ask(handler, kSelectCancelInput, 0) != 0) {
    Ask(handler, kSelectCancel, 0);
    return 0;
  }
  const LONG activate = Ask(handler, kSelectDecideInput, 0);
  LONG b = 0;
  if (Ask(handler, kSelectPointerStep, 0) != 0) {
    b = FindUnderPointer(handler, 0);
    if (b != c) {
      if (c != 0) Ask(handler, kSelectLeave, c);
      if (b != 0) Ask(handler, kSelectEnter, b);
    } else if (b != 0 && activate == 0 && Ask(handler, kSelectReleaseCheck, 0) != 0 &&
               Ask(handler, kSelectRelease, b) != 0) {
      Ask(handler, kSelectLeave, c);
      b = 0;
    }
  } else {
    b = c != 0 ? Ask(handler, kSelectKeyNext, c) : Ask(handler, kSelectKeyFirst, 0);
    if (b == 0) {
      b = c;
    } else if (b != c) {
      if (c != 0) Ask(handler, kSelectLeave, c);
      Ask(handler, kSelectEnter, b);
    }
  }
  // Activation goes to the entry chosen in this step, not to the previous one.
  if (b != 0 && activate != 0) Ask(handler, kSelectActivate, b);
  *current = b;
  return 0;
}
