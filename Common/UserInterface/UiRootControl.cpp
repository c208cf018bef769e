#include "Common/UserInterface/UiRootControl.h"

#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

class CUiRootControl final : public IUiRootControl {
 public:
  void Update() override { g_UIControl.Update(&g_InputPlus, &g_MouseWheel); }
  void PushInputLayer() override { g_UIControl.PushInputLayer(); }
  void PopInputLayer() override { g_UIControl.PopInputLayer(); }
};

CUiRootControl g_uiRootControl;

}  // namespace

bool InitRootControl() {
  KP_FAIL_IF(!g_UIControl.Create(), false);
  return true;
}

void RootControlRelease() { g_UIControl.Destroy(); }

IUiRootControl* GetUiRootControl() { return &g_uiRootControl; }
