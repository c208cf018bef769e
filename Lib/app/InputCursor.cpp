// The letterbox view that pointer positions are mapped through, and the point
// at which pop-up menus open.
#include "Lib/app/InputPlus.h"
#include "Lib/app/LetterboxView.h"

namespace {
SLetterboxView g_inputView = {0, 0, 1024, 576, 1.0, 1.0};
}  // namespace

const SLetterboxView* GetInputLetterboxView() { return &g_inputView; }

void SetInputLetterboxView(const SLetterboxView* view) {
  if (view != nullptr) g_inputView = *view;
}

void GetVirtualCursorPos(DWORD menuPositionMode, LONG* x, LONG* y) {
  LONG px = 0;
  LONG py = 0;
  switch (menuPositionMode) {
    case 0:
      px = 1024;
      py = 576;
      break;
    case 1: break;
    default:
      px = g_InputPlus.GetMouseX();
      py = g_InputPlus.GetMouseY();
      WindowToVirtualPointIfInside(GetInputLetterboxView(), &px, &py, 0, 0, 1024, 576);
      break;
  }
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
}
