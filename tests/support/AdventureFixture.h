// The adventure's test bed: the subsystems up in start-up order (the
// recording graphics device, the worker, the widget root control, the task
// controller with the graphics device, null sound, the scene-object and sound
// managers, the scenario variable stores, the save folder) and a data folder
// made with our tools: compiled scenarios ("cd3"), the pictures of "wnd.arc"
// ("gaf4", "vpak": "SystemTray.4ag", "MenuItemAdv.png", "MenuBase.png",
// "Save.4ag", "Load.4ag", "SaveMode.rcinfo.cd3") and the layout tables the start-up hooks
// read (tray, pop-up menu); the Gothic face is a grid font made with "eudc".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Common/AdvObject/Manager.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/UserInterface/UiRootControl.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ScriptFlags.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "support/SoundTestSupport.h"
#include "support/TempDir.h"
#include "window/MessageBox.h"

namespace advtest {

// The body of a slot file: from its body pointer P + 6 to the digest.
inline std::string SlotBody(const kptest::TempDir& dir, DWORD slot) {
  char name[32];
  std::snprintf(name, sizeof name, "Savedata/adv-a-%04u.bin", slot);
  const std::string bytes = dir.read(name);
  if (bytes.size() < 177) return {};
  auto u32 = [&](size_t at) {
    return static_cast<DWORD>(static_cast<BYTE>(bytes[at])) |
           static_cast<DWORD>(static_cast<BYTE>(bytes[at + 1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(bytes[at + 2])) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(bytes[at + 3])) << 24;
  };
  const DWORD small = u32(173);
  const DWORD large = u32(177 + small);
  const size_t body = 181 + small + large + 6;
  return bytes.substr(body, bytes.size() - 16 - body);
}

inline UINT AppendBytes(const void* data, UINT length, UINT, void* user) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
  return 0;
}
inline UINT NoFlush(void*) { return 0; }
inline void GreyPixel(SEncodePixel* p, void*) {
  p->pixel[0] = p->pixel[1] = p->pixel[2] = static_cast<BYTE>((p->x + p->y) & 0xFF);
  p->pixel[3] = 0xFF;
}

// A PNG of width x height.
inline std::string Png(LONG width, LONG height) {
  std::string png;
  CPngWriter writer;
  writer.Setup(AppendBytes, NoFlush, 0, 0, &png);
  const RECT rect{0, 0, width, height};
  EXPECT_EQ(writer.Write(&rect, GreyPixel, nullptr, 6), IMAGE_OK);
  return png;
}

// A cd3 table image from its text form.
inline std::string Cd3(const std::string& text) {
  kp::cd3::Table table;
  std::string error;
  EXPECT_TRUE(kp::cd3::CompileText(text, &table, &error)) << error;
  std::vector<BYTE> bytes;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// The adventure menu's tables: table 2 (normal) save, load, the automatic
// saves' sub-menu (id 113, header value 13 -> table 1 with items 3, 4, 5), BGM, SE, voice,
// system sound, configuration, title, window mode, hide, back-log; table 3
// (replay) the same without save, load and automatic saves.
inline kptest::ShortcutMenuText AdventureMenuText() {
  kptest::ShortcutMenuText text;
  text.tables[0] = {{3, 0, 0, 0, 0}, {4, 0, 20, 0, 0}, {5, 0, 40, 0, 0}};
  text.tables[1] = {{1, 0, 0, 0, 0},    {2, 0, 20, 0, 0},   {113, 0, 40, 1, 0}, {6, 0, 60, 0, 1},
                    {7, 0, 80, 0, 1},   {8, 0, 100, 0, 1},  {9, 0, 120, 0, 1},  {0, 0, 0, 0, 0},
                    {10, 0, 140, 0, 0}, {11, 0, 160, 0, 0}, {12, 0, 180, 0, 0}, {13, 0, 200, 0, 0},
                    {14, 0, 220, 0, 0}};
  text.tables[2] = {{6, 0, 60, 0, 1}, {7, 0, 80, 0, 1}, {10, 0, 140, 0, 0}, {11, 0, 160, 0, 0}};
  text.tables[3] = {{10, 0, 140, 0, 0}};
  return text;
}

// The text form of a sample "SaveMode.rcinfo.cd3" (the cd3 tool's build
// input). counts: the count words of lists 1..13 and 15 as written (the
// entries written follow them, at most `room` of each so that larger counts
// make a table that must be refused).
struct SaveModeText {
  int counts[15] = {4, 4, 4, 4, 4, 4, 2, 8, 0, 2, 7, 7, 3, 0, 1};
  std::string str() const {
    std::ostringstream t;
    t << "rec 1 0 @start\ndata {\n  @start:\n";
    // x, y, width, height, source x, source y
    auto list = [&](int number, bool pieces) {
      const int n = counts[number - 1];
      t << "  u32 " << n << "\n";
      for (int i = 0; i < n; ++i) {
        if (pieces) {
          t << "  u32 " << 4 * i << " 0 16 16 " << 16 * (i % 8) << " 400\n";
        } else {
          t << "  u32 " << 0xFFFFFF << "\n";
        }
      }
    };
    for (int n = 1; n <= 4; ++n) list(n, true);
    list(5, false);
    list(6, false);
    list(7, true);
    list(8, true);
    // An ignored word, then the frame: sizes, nine parts, limits, margins.
    t << "  u32 0 8 8 8 8 4 4\n";
    for (int part = 0; part < 9; ++part) t << "  u32 0 0 17\n";
    t << "  u32 -1 -1 -1 -1 0 0 0 0\n";
    list(10, true);
    list(11, true);
    list(12, true);
    list(13, false);
    // S0..S66
    const int s[67] = {20,  500, 100, 40,  140, 500, 100, 40, 260, 500,  100, 40,  40,  40,
                       600, 80,  0,   90,  255, 0,   8,   8,  150, 8,    400, 64,  16,  0,
                       0,   16,  16,  0,   448, 0,   0,   16, 16,  16,   448, 700, 40,  30,
                       30,  34,  34,  30,  30,  0,   0,   30, 30,  32,   448, 660, 300, 320,
                       180, 128, 72,  256, 400, 0,   0,   0,  0,   1024, 576};
    t << "  u32";
    for (int v : s) t << ' ' << v;
    t << "\n";
    list(15, true);
    t << "}\n";
    return t.str();
  }
};

class AdventureFixture : public sprite_test::GlobalGraphicsTest {
 protected:
  void SetUp() override {
    kp::platform::UseScriptedMessageBoxes(IDOK);
    StartDevice(true);
    if (IsSkipped() || HasFatalFailure()) return;
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    SetMainThreadId(GetCurrentThreadId());
    // Data: folder, scenarios, archives, layout tables.
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    dir.write("Savedata/.keep", "");
    SetSaveFolderPath((dir.enginePath() + "Savedata\\").c_str());
    SetSlotFileBaseName("adv");
    ASSERT_EQ(SetGameMode(GAME_MODE_MAIN), S_OK);
    MakeWndArchive();
    // The game's Gothic face (0) drawn with the grid font.
    kptest::FieldFont::Add();
    SFontTableRow gothic{};
    gothic.id = FACE_GOTHIC;
    std::strcpy(gothic.face, kptest::kFieldFamily);
    gothic.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&gothic, nullptr), S_OK);
    WriteLoose("kp7340/TrayWnd.rcinfo.cd3", windowtest::TableBytes(windowtest::TrayValues()));
    dir.write("kp7340/ShortcutMenu.rcinfo.cd3", Cd3(AdventureMenuText().str()));
    // Worker, widgets, task controller.
    ASSERT_EQ(g_ThreadWorker.StartWorkerThread(nullptr, 0), TWR_OK);
    ASSERT_TRUE(InitRootControl());
    ASSERT_TRUE(controller.Init(GetUiRootControl(), &taskDevice));
    SetTaskController(&controller);
    SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);
    // Start-up hooks and the start-up job's share.
    ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
    ASSERT_EQ(LoadMenuLayout(), S_OK);
    ASSERT_EQ(LoadMenuTextures(), S_OK);
    ASSERT_EQ(
        AdvObject::g_AdvObjectManager.Initialize(1024, 576, controller.GetRoot(), &g_Graphics, 10),
        S_OK);
    ASSERT_EQ(AdvSound::g_SndManager.Initialize(&controller, true), S_OK);
    ASSERT_EQ(AdvSound::g_SoundStack.Initialize(&AdvSound::g_SndManager), S_OK);
    ASSERT_EQ(GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->Create(kLocalScenarioVariableCount), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->AddName("rv", 0), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->AddName("x", 1), S_OK);
    ResetLocalGameState();
    ASSERT_EQ(g_GameSystemInf.AllocateCharacterArrays(), S_OK);
    GetTextHistory().SetCapacity(kTextHistoryCapacity);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    ClearSkipAndAutoModes();
    now = 1000;
    g_GameClock = GameClock();
    g_GameClock.TickAt(now);
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : graphics_test::Lines())
        if (line.find("error") != std::string::npos || line.find("hr=") != std::string::npos)
          std::fprintf(stderr, "log: %s\n", line.c_str());
    }
    controller.ReleaseAll();
    SetTaskController(nullptr);
    AdvObject::g_AdvObjectManager.DeleteAllObjects();
    AdvObject::g_AdvObjectManager.DeleteAllPresetModuleSets();
    AdvObject::g_AdvObjectManager.SetSharedTexture(nullptr);
    AdvObject::g_AdvObjectManager.Finalize();
    AdvSound::g_SoundStack.ReleaseAll();
    AdvSound::g_SndManager.DeleteAllObjects();
    AdvSound::g_SndManager.DeleteAllPresetSets();
    // The manager is bound to this test's controller: unbound, so that a later
    // test's sound request is refused instead of attaching to a freed one.
    AdvSound::g_SndManager.Initialize(nullptr, false);
    SystemTrayReleaseResources();
    ReleaseMenuLayout();
    ReleaseMenuTextures();
    RootControlRelease();
    g_ThreadWorker.Stop();
    GetGlobalScenarioVariables()->Destroy();
    GetLocalScenarioVariables()->Destroy();
    g_AdvTextInfoPacks[0].Clear();
    ClearSkipAndAutoModes();
    SetSkipWaitFlag(0);
    SetGameMode(GAME_MODE_NONE);
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    SetDataFolder("");
    SetMainThreadId(0);
    kptest::FieldFont::Remove();
    GlobalGraphicsTest::TearDown();
  }

  // Writes "CDFiles/<name>.cd3" compiled from the text form.
  void WriteScenario(const std::string& name, const std::string& source) {
    dir.write("CDFiles/" + name + ".cd3", Cd3(source));
  }
  void WriteLoose(const std::string& relative, const std::vector<BYTE>& bytes) {
    dir.write(relative, std::string(bytes.begin(), bytes.end()));
  }

  // One frame: the clock moves on by ms; false when a procedure failed.
  bool Frame(DWORD milliseconds = 16) {
    now += milliseconds;
    g_GameClock.StampFrameEndAt(now);
    g_GameClock.TickAt(now);
    return controller.Frame();
  }
  // Frames until the condition holds (at most limit); true when it held.
  template <class F>
  bool FramesUntil(F condition, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (condition()) return true;
      if (!Frame()) return false;
    }
    return condition();
  }

  // Packs the pictures of "wnd.arc" with gaf4 and vpak.
  void MakeWndArchive() {
    dir.write("src/tray.png", Png(256, 256));
    dir.write("src/save.png", Png(512, 512));
    dir.write("src/load.png", Png(512, 512));
    dir.write("src/MenuItemAdv.png", Png(128, 256));
    dir.write("src/MenuBase.png", Png(256, 256));
    const std::string src = (dir.path() / "src").string();
    // A container keeps the name it was written with (its keys come from it).
    const char* const containers[][2] = {
        {"SystemTray.4ag", "tray"}, {"Save.4ag", "save"}, {"Load.4ag", "load"}};
    dir.write("src/SaveMode.rcinfo.cd3", Cd3(SaveModeText().str()));
    std::string members = "MenuItemAdv.png=" + src + "/MenuItemAdv.png SaveMode.rcinfo.cd3=" + src +
                          "/SaveMode.rcinfo.cd3 MenuBase.png=" + src + "/MenuBase.png";
    for (const auto& c : containers) {
      ASSERT_EQ(kptest::RunTool("gaf4 create " + src + "/" + c[0] + " " + src + "/" + c[1] +
                                ".png >/dev/null 2>&1"),
                0);
      members += std::string(" ") + c[0] + "=" + src + "/" + c[0];
    }
    for (const auto& [name, bytes] : extraWndMembers) {
      dir.write("src/" + name, bytes);
      members += " " + name + "=" + src + "/" + name;
    }
    ASSERT_EQ(kptest::RunTool("vpak create " + (dir.path() / "wnd.arc").string() + " " + members +
                              " >/dev/null 2>&1"),
              0);
  }

  kptest::TempDir dir;
  kptest::NullSoundDevice sound;
  CGraphicsTaskDevice taskDevice{&g_Graphics};
  CTaskController controller;
  DWORD now = 0;
  // Further members of "wnd.arc" a test wants (name, bytes), set before SetUp.
  std::vector<std::pair<std::string, std::string>> extraWndMembers;
};

}  // namespace advtest
