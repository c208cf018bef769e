// The frame harness with the dialog resources loaded from our tables and
// pictures, the grid font as the dialogs' face, the widget control made, and
// a parent task for the dialogs.
#pragma once

#include <cstdio>
#include <string>

#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/DialogResources.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "support/TempDir.h"

namespace dialogtest {

// Prepares everything a dialog needs before a test opens one, and takes it down again in an order
// that keeps shared pieces alive while tasks use them. SetUp writes the table and picture, points
// the data folder at them, starts both dialogs, uploads their textures and makes the widget
// control and a parent task. Tests then either run whole frames with FramesUntil or step a single
// box with Step. The input words, settings and data folder are global, so TearDown resets them for
// the next test.
class DialogFixture : public frametest::FrameFixture {
 protected:
  static void SetUpTestSuite() { kptest::FieldFont::Add(); }
  static void TearDownTestSuite() { kptest::FieldFont::Remove(); }

  void SetUp() override {
    frametest::FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    g_GameSystemInf.ResetToDefaults();
    WriteTable(windowtest::DialogValues(200, 200, static_cast<LONG>(kptest::kFieldFace),
                                        kptest::GridGlyphs::kSize, edge));
    pictest::SPictureSpec frames, cells;
    frames.width = frames.height = 256;
    cells.width = cells.height = 256;
    auto container = pictest::Build4ag("dialog.4ag", {frames, cells});
    dir.write("wnd/dialog.4ag", std::string(container.begin(), container.end()));
    // The files are written before this point because the two start-up calls below read them from
    // this folder.
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    ASSERT_EQ(InitMessageDialogs(nullptr), S_OK);
    ASSERT_EQ(InitQueryDialogs(nullptr), 1);
    ASSERT_EQ(UploadDialogTextures(), S_OK);
    ASSERT_TRUE(g_UIControl.Create());
    parent = CreateTask(KP_HERE, &parentSlot, "parent");
    ASSERT_NE(parent, nullptr);
    SetTaskProcedure(parent, &TaskNullMove, nullptr);
    LinkTask(controller.GetRoot(), parent, 1);
    ASSERT_TRUE(RunFrame());
  }
  void TearDown() override {
    // The log is printed only for a failed test, and before the base TearDown runs.
    if (HasFailure())
      for (const std::string& line : frametest::LogLines()) std::printf("log: %s\n", line.c_str());
    // Tasks are released first, while the widget control and the textures their windows use still
    // exist.
    controller.ReleaseAll();
    g_UIControl.Destroy();
    ReleaseDialogTextures();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_GameSystemInf.ResetToDefaults();
    SetDataFolder("");
    frametest::FrameFixture::TearDown();
  }
  void WriteTable(const windowtest::Values& values) {
    auto bytes = windowtest::TableBytes(values);
    dir.write("wnd/Dialog.rcinfo.cd3", std::string(bytes.begin(), bytes.end()));
  }
  // Runs frames until the condition holds (at most 100).
  template <class Condition>
  bool FramesUntil(Condition done) {
    for (int i = 0; i < 100; ++i) {
      if (done()) return true;
      if (!RunFrame()) return false;
    }
    // The condition is tested before each frame and once more after the hundredth, so a change
    // made by the last frame still counts.
    return done();
  }
  // One step of a box with these actions held and pressed.
  template <class Box>
  HRESULT Step(Box* box, DWORD held, DWORD pressed, DWORD elapsed = 16) {
    g_InputPlus.SetActionWords(held, pressed, pressed, 0);
    const HRESULT hr = box->RunState(elapsed);
    // Cleared at once so that the keys of this step do not reach a later frame.
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return hr;
  }
  static void Notice(GsUIF::CItem* button, DWORD code) {
    GsUIF::SNotice notice{code, button};
    button->SendToParent(GsUIF::kMsgNotify, &notice);
  }

  // SetUp writes this into the table, so a derived fixture that needs another value must set it
  // before calling SetUp.
  LONG edge = 8;
  kptest::TempDir dir;
  CTaskInfo* parentSlot = nullptr;
  CTaskInfo* parent = nullptr;
};

}  // namespace dialogtest
