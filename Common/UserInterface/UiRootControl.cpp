/*
 * Connects the global widget control to start-up and the task controller, and supplies the edit
 * box's input method and caret on the main window. InitRootControl installs those hooks once the
 * root item exists; RootControlRelease removes them after the item tree is gone.
 */
#include "Common/UserInterface/UiRootControl.h"

#include <algorithm>

#include "Common/MainWindow/MainWindow.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "window/Caret.h"

namespace {

class CUiRootControl final : public IUiRootControl {
 public:
  void Update() override { g_UIControl.Update(&g_InputPlus, &g_MouseWheel); }
  void PushInputLayer() override { g_UIControl.PushInputLayer(); }
  void PopInputLayer() override { g_UIControl.PopInputLayer(); }
};

CUiRootControl g_uiRootControl;

// The edit box's caret and input method on the main window. The box is placed
// in the 1024 x 576 screen; the caret goes where the letterbox shows it.
void EnableMainWindowIme(bool enable) { WINNLSEnableIME(GetMainWindow(), enable ? TRUE : FALSE); }

void ShowMainWindowCaret(LONG x, LONG y, LONG width, LONG height) {
  const HWND window = GetMainWindow();
  const SLetterboxView* view = GetLetterboxView();
  if (view != nullptr && view->width != 0 && view->height != 0) {
    // Both edges are scaled before x and y are overwritten, and the size is their difference, so
    // rounding follows the edges: with no offset, x 1 and width 1 at scale 1.5 give edges 1 and 3,
    // a width of 2.
    const LONG right = view->x + static_cast<LONG>((x + width) * view->scaleX);
    const LONG bottom = view->y + static_cast<LONG>((y + height) * view->scaleY);
    x = view->x + static_cast<LONG>(x * view->scaleX);
    y = view->y + static_cast<LONG>(y * view->scaleY);
    // At least one pixel remains when scaling down rounds the size to 0.
    width = std::max<LONG>(1, right - x);
    height = std::max<LONG>(1, bottom - y);
  }
  if (!CreateCaret(window, nullptr, width, height)) {
    LOG_ERROR_HERE();
    return;
  }
  SetCaretPos(x, y);
  ShowCaret(window);
}

void DestroyMainWindowCaret() { DestroyCaret(); }

const GsUIF::SEditSystemHooks kMainWindowEditHooks = {&EnableMainWindowIme, &ShowMainWindowCaret,
                                                      &DestroyMainWindowCaret};

}  // namespace

bool InitRootControl() {
  KP_FAIL_IF(!g_UIControl.Create(), false);
  GsUIF::SetEditSystemHooks(&kMainWindowEditHooks);
  return true;
}

void RootControlRelease() {
  g_UIControl.Destroy();
  GsUIF::SetEditSystemHooks(nullptr);
}

IUiRootControl* GetUiRootControl() { return &g_uiRootControl; }
