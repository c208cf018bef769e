// The title's fixture: frames on the recording device with "gd.arc" (the
// title pictures in "Title.4ag") and the pop-up menu layout table written by
// our writers, the widget control, and recording procedures for the
// begin-game step, the load screen, the configuration screen and the music.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/GameRes/GameGlobal.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "Game/TitlePart/TitleMenu.h"
#include "Game/TitlePart/TitlePart.h"
#include "Game/TitlePart/TitleScreen.h"
#include "Game/TitlePart/TitleServices.h"
#include "Lib/app/VpakWriter.h"

namespace titletest {

struct Recorded {
  int beginGame = 0;
  std::vector<std::vector<INT32>> music;
  int loadScreens = 0;
  bool loadPointerMode = false;
  LONG loadAnswer = -1;
  LONG* loadResult = nullptr;
  int configScreens = 0;
  HRESULT configResult = S_OK;
};
inline Recorded& Record() {
  static Recorded r;
  return r;
}
inline TaskResult RecordBeginGame(CTaskInfo*) {
  ++Record().beginGame;
  return TaskResult::Continue;
}
inline HRESULT RecordLoadScreen(CTaskInfo**, LONG* result, bool pointerMode) {
  ++Record().loadScreens;
  Record().loadPointerMode = pointerMode;
  Record().loadResult = result;
  return S_OK;
}
inline HRESULT RecordConfigScreen(BYTE*) {
  ++Record().configScreens;
  return Record().configResult;
}
inline HRESULT RecordMusic(INT32 operation, INT32 number, bool loop, INT32 fade, INT32 volume) {
  Record().music.push_back({operation, number, loop ? 1 : 0, fade, volume});
  return S_OK;
}

class TitleFixture : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    Record() = Recorded{};
    SetTitleBeginGameProcedure(&RecordBeginGame);
    SetTitleLoadScreenStarter(&RecordLoadScreen);
    SetTitleConfigScreenStarter(&RecordConfigScreen);
    SetTitleBgmRequest(&RecordMusic);
    g_GameSystemInf.ResetToDefaults();
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    ResetGlobalSave();
    SetGameMode(GAME_MODE_MAIN);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    Pointer(0, 0);
    WriteData();
    ASSERT_TRUE(g_UIControl.Create());
    frametest::MoveCost() = 0;
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : frametest::LogLines()) std::printf("log: %s\n", line.c_str());
    controller.ReleaseAll();
    g_UIControl.Destroy();
    ReleaseMenuLayout();
    ReleaseMenuTextures();
    SetTitleBeginGameProcedure(nullptr);
    SetTitleLoadScreenStarter(nullptr);
    SetTitleConfigScreenStarter(nullptr);
    SetTitleBgmRequest(nullptr);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_GameSystemInf.ResetToDefaults();
    ResetGlobalSave();
    SetGameMode(GAME_MODE_NONE);
    FrameFixture::TearDown();
    SetDataFolder("");
  }

  void WriteData() {
    pictest::SPictureSpec skin, atlas;
    skin.width = 64;
    skin.height = 64;
    atlas.width = 1024;
    atlas.height = 744;  // the background and the item images below it
    const std::vector<BYTE> title = pictest::Build4ag("Title.4ag", {skin, atlas});
    CVpakWriter writer;
    ASSERT_EQ(writer.AddBytes("Title.4ag", title.data(), title.size()), S_OK);
    ASSERT_EQ(writer.Write((layout.dir().enginePath() + "gd.arc").c_str()), S_OK);
    kptest::ShortcutMenuText text;
    text.tables[3] = {{1, 0, 0, 0, 1}, {2, 0, 20, 0, 1}, {3, 0, 40, 0, 1}, {4, 0, 60, 0, 1},
                      {0, 0, 0, 0, 0}, {5, 0, 80, 0, 0}, {6, 0, 100, 0, 0}};
    layout.WriteLoose("kp7340", "ShortcutMenu.rcinfo.cd3", text.str());
    ASSERT_EQ(LoadMenuLayout(), S_OK);
    layout.dir().write("wnd/MenuBase.png", pictest::MakePng(64, 64));
    ASSERT_EQ(LoadMenuTextures(), S_OK);
  }

  // The title part on the root, run until the menu task exists.
  void StartTitle() {
    root = controller.GetRoot();
    SetTaskProcedure(root, &TitlePartStart, nullptr);
    ASSERT_TRUE(RunFrame());  // the title task is made
    ASSERT_TRUE(RunFrame());  // its pictures are queued
    ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), static_cast<DWORD>(TWR_OK));
    ASSERT_TRUE(FramesUntil([&] { return Menu() != nullptr; }));
  }
  template <class Condition>
  bool FramesUntil(Condition done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      if (!RunFrame()) return done();
    }
    return done();
  }
  CTWork_TitlePart* Part() {
    CTWork_TitlePart* work = nullptr;
    return SUCCEEDED(GetTaskWork(root, &work)) ? work : nullptr;
  }
  CTaskInfo* TitleTask() { return Part() ? Part()->titleTask : nullptr; }
  TWork_CTitlePux* Title() {
    TWork_CTitlePux* work = nullptr;
    return TitleTask() && SUCCEEDED(GetTaskWork(TitleTask(), &work)) ? work : nullptr;
  }
  CTaskInfo* MenuTask() { return Title() ? Title()->menuTask : nullptr; }
  TWork_CTitlePuxMenu* Menu() {
    TWork_CTitlePuxMenu* work = nullptr;
    return MenuTask() && SUCCEEDED(GetTaskWork(MenuTask(), &work)) ? work : nullptr;
  }
  // Runs the menu's current move procedure once with these action words.
  TaskResult StepMenu(DWORD pressed, DWORD released = 0, DWORD repeat = 0) {
    g_InputPlus.SetActionWords(0, pressed, repeat, released);
    const TaskResult result = MenuTask()->GetProcedure()(MenuTask());
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return result;
  }
  // The menu shown and taking input at once.
  void MenuNow() {
    MenuTask()->Notify(TASK_NOTIFY_TITLE, 0);
    ASSERT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
  }
  static void Pointer(LONG x, LONG y) {
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
  }
  // Key mode: a key press with the mouse still.
  void KeyMode() { StepMenu(0, 0, kInputLeft); }
  // The title's leave fade run out and its request delivered.
  bool LeaveTitle() {
    return FramesUntil([&] {
      return root->GetProcedure() != &TitlePartWait && root->GetProcedure() != &TitlePartSwitch;
    });
  }

  kptest::LayoutFolder layout;
  CTaskInfo* root = nullptr;
};

}  // namespace titletest
