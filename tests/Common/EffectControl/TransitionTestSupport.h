// The frame harness with the screen-copy texture and the transition manager
// made, and a root move that runs the test's creator inside the frame.
#pragma once

#include <functional>

#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/main/MainLoopTestSupport.h"

namespace transitiontest {

inline std::function<void()>& InFrame() {
  static std::function<void()> action;
  return action;
}

inline TaskResult RootMove(CTaskInfo* task) {
  if (InFrame()) {
    auto action = std::move(InFrame());
    InFrame() = nullptr;
    action();
  }
  return frametest::SpendingMove(task);
}

class TransitionFixture : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    frametest::FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateScreenCopyTexture(&g_Graphics), S_OK);
    ASSERT_EQ(InitTransitionManager(), 1);
    SetTaskProcedure(controller.GetRoot(), &RootMove, nullptr);
    // The tasks hear of device loss and reset, as the program wires them.
    g_Graphics.SetDeviceCallbacks(
        [](CGraphics* graphics, DWORD_PTR data) {
          return DefaultDeviceLostCallback(graphics, data) &&
                 reinterpret_cast<CTaskController*>(data)->NotifyLostDevice();
        },
        [](CGraphics* graphics, DWORD_PTR data) {
          return DefaultDeviceResetCallback(graphics, data) &&
                 reinterpret_cast<CTaskController*>(data)->NotifyResetDevice();
        },
        reinterpret_cast<DWORD_PTR>(&controller));
    frametest::MoveCost() = 16;
  }
  void TearDown() override {
    g_Graphics.SetDeviceCallbacks(&DefaultDeviceLostCallback, &DefaultDeviceResetCallback, 0);
    controller.ReleaseAll();
    ReleaseTransitionManager();
    ReleaseScreenCopyTexture(&g_Graphics);
    InFrame() = nullptr;
    frametest::FrameFixture::TearDown();
  }

  // Runs a frame in whose move pass action runs.
  void FrameWith(std::function<void()> action) {
    InFrame() = std::move(action);
    ASSERT_TRUE(RunFrame());
  }
};

}  // namespace transitiontest
