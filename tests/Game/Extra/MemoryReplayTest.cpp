// A memory replay on the adventure fixture: the screen clears the running
// game's state, deletes the recollection save file, starts the adventure on
// "rm" at the memory's label, and shows itself again with the hub's music
// when the adventure asks to return.
#include <gtest/gtest.h>

#include "Common/AdvObject/Manager.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/Extra/ExtraMemory.h"
#include "Lib/app/VpakWriter.h"
#include "support/AdventureFixture.h"

namespace {

class MemoryReplayTest : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CVpakWriter writer;
    std::vector<std::vector<BYTE>> bytes;
    for (const char* name : {"ExtraCommon.4ag", "ExtraMemory.4ag"}) {
      bytes.push_back(
          pictest::Build4ag(name, {pictest::Picture(256, 256), pictest::Picture(8, 8)}));
      ASSERT_EQ(writer.AddBytes(name, bytes.back().data(), bytes.back().size()), S_OK);
    }
    ASSERT_EQ(writer.Write((dir.enginePath() + "gd.arc").c_str()), S_OK);
    std::string rm;
    for (int n = 1; n <= 6; ++n)
      rm += reinterpret_cast<const char*>(u8"label 回想0") + std::to_string(n) +
            "\ncmd 33 (var 0x8001, int " + std::to_string(n) + ")\ncmd 102 (int 1000000, int 0)\n";
    WriteScenario("rm", rm);
    ResetGlobalSave();
    g_GameSystemInf.SetScreenEffectFlags(0);  // no fades: each step in the next frame
  }
  void TearDown() override {
    ResetGlobalSave();
    AdventureFixture::TearDown();
  }
  TWork_CExtra* Hub() {
    TWork_CExtra* hub = nullptr;
    return SUCCEEDED(FindTaskWork(controller.GetRoot(), &hub)) ? hub : nullptr;
  }
};

TEST_F(MemoryReplayTest, AReplayClearsTheGameStartsTheSceneAndComesBackOnKind1) {
  ASSERT_EQ(StartExtras(9, 2), S_OK);
  CTaskInfo* screen = nullptr;
  ASSERT_TRUE(FramesUntil([&] {
    g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
    screen = Hub() ? Hub()->screenTask : nullptr;
    return screen && screen->GetProcedure() == &ExtraMemoryInputMove;
  }));
  TWork_CExtraMemory* w = nullptr;
  ASSERT_EQ(GetTaskWork(screen, &w), S_OK);
  // The game state a replay clears, and the recollection file it deletes.
  ASSERT_EQ(GetTextHistory().AddBlankLines(2), S_OK);
  char path[MAX_PATH + 1];
  ASSERT_TRUE(MakeSaveFilePath(path, kRecollectionSaveFile));
  std::string name = path;
  name = name.substr(name.find_last_of("\\/") + 1);
  const std::filesystem::path file = dir.write("Savedata/" + name, "x");

  SetMemoryUnlocked(2);
  ExtraMemoryAnswer(w, 1, (1 << 16) | 3);
  ASSERT_EQ(w->nextStep, &ExtraMemoryStartReplayMove);
  SetTaskProcedure(screen, w->nextStep, nullptr);
  ASSERT_TRUE(Frame());  // without screen effects no fade
  ASSERT_TRUE(Frame());  // the replay starts
  EXPECT_TRUE(IsMemoryReplayed(2));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(GetTextHistory().GetLineCount(), 0u);
  ASSERT_NE(w->adventureTask, nullptr);
  EXPECT_FALSE(screen->IsVisible());
  // The scene "回想03" of "rm" runs.
  ASSERT_TRUE(FramesUntil([&] { return GetLocalScenarioVariables()->GetValues()[1] == 3; }));

  // The adventure asks to return: another sender or kind is ignored.
  STaskRequest other{nullptr, 1, 0};
  screen->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&other));
  EXPECT_EQ(screen->GetProcedure(), &TaskNullMove);
  // The replay's end asks (kind 1), and gives back the interface's input it
  // took: the title's screens after the extras take the pointer and keys.
  AdvPart::CTWork_Adventure* adventure = nullptr;
  ASSERT_EQ(GetTaskWork(w->adventureTask, &adventure), S_OK);
  ASSERT_EQ(adventure->EndToTitle(), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return w->adventureTask == nullptr; }));
  EXPECT_TRUE(screen->IsVisible());
  ASSERT_TRUE(FramesUntil([&] { return screen->GetProcedure() == &ExtraMemoryInputMove; }));
  ASSERT_NE(g_UIControl.GetRootItem(), nullptr);
  EXPECT_FALSE(g_UIControl.GetRootItem()->IsDisabled());
}

}  // namespace
