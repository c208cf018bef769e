// The extras on the frame fixture: "gd.arc" with the extras' containers, the
// gallery table in the loose "kp7340" folder, and helpers that step a
// screen's procedures with given input.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Game/Extra/ExtraBGM.h"
#include "Game/Extra/ExtraCG.h"
#include "Game/Extra/ExtraCommon.h"
#include "Game/Extra/ExtraMemory.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/VpakWriter.h"
#include "support/TempDir.h"

namespace extrastest {

// The gallery table's text form: two groups, the first of 13 entries on
// pages of 4 x 3 (entry k shows pictures 1 + k % 3 and 2 + k % 3), the
// second of one entry with a tall picture.
inline std::string CGInfoText(int firstGroupEntries = 13) {
  std::string t = "rec 1 0 @start\ndata {\n@start:\n u32 2 4 3 124 94 8 8 300 90 1 1 1 8 4\n";
  t += " u32 " + std::to_string(firstGroupEntries) + "\n";
  for (int k = 0; k < firstGroupEntries; ++k)
    t += " u32 2 0 0 " + std::to_string(k % 32) + " u8 0 u32 " + std::to_string(1 + k % 3) +
         " u8 0 u32 " + std::to_string(2 + k % 3) + "\n";
  t += " u32 1\n u32 3 0 0 0 u8 1 u32 10 u8 0 u32 11 u8 2 u32 12\n}\n";
  return t;
}

inline std::vector<BYTE> Cd3(const std::string& text) {
  kp::cd3::Table table;
  std::string error;
  EXPECT_TRUE(kp::cd3::CompileText(text, &table, &error)) << error;
  std::vector<BYTE> bytes;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return bytes;
}

class ExtrasFixture : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    ResetGlobalSave();
    g_GameSystemInf.ResetToDefaults();
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    WriteData();
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : frametest::LogLines()) std::printf("log: %s\n", line.c_str());
    controller.ReleaseAll();
    for (DWORD tab = 1; tab <= 3; ++tab) SetExtraScreenCreator(tab, nullptr);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_GameSystemInf.ResetToDefaults();
    ResetGlobalSave();
    SetDataFolder("");
    SetHdDataFolder("");
    FrameFixture::TearDown();
  }

  void WriteData() {
    using pictest::Picture;
    CVpakWriter writer;
    const struct {
      const char* name;
      std::vector<pictest::SPictureSpec> pictures;
    } containers[] = {
        {"ExtraCommon.4ag", {Picture(256, 256)}},
        {"ExtraBGM.4ag", {Picture(1024, 1024), Picture(512, 512)}},
        {"ExtraMemory.4ag", {Picture(1024, 1024), Picture(64, 64)}},
        {"ExtraCG.4ag", {Picture(1024, 1024), Picture(512, 512)}},
    };
    std::vector<std::vector<BYTE>> bytes;
    for (const auto& c : containers) {
      bytes.push_back(pictest::Build4ag(c.name, c.pictures));
      ASSERT_EQ(writer.AddBytes(c.name, bytes.back().data(), bytes.back().size()), S_OK);
    }
    ASSERT_EQ(writer.Write((dir.enginePath() + "gd.arc").c_str()), S_OK);
    const std::vector<BYTE> info = Cd3(CGInfoText());
    dir.write("kp7340/ExtraCG.CGInfo.cd3", std::string(info.begin(), info.end()));
    // The viewer's pictures: backgrounds 0..11 in the HD data folder.
    const std::vector<BYTE> backgrounds =
        pictest::Build4ag("bg0000.4ag", std::vector<pictest::SPictureSpec>(12, Picture(64, 64)));
    dir.write("bg0000.4ag", std::string(backgrounds.begin(), backgrounds.end()));
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
  }

  // Runs a task's current move procedure once with these action words.
  static TaskResult Step(CTaskInfo* task, DWORD pressed = 0, DWORD repeat = 0, DWORD held = 0) {
    g_InputPlus.SetActionWords(held, pressed, repeat, 0);
    const TaskResult result = task->GetProcedure()(task);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return result;
  }
  // Key navigation answers (code 6 from an item, 5 with none) with a repeated key.
  template <class Work, class Answer>
  static INT32 NavigateWith(Work* work, Answer answer, INT32 from, DWORD key) {
    g_InputPlus.SetActionWords(0, 0, key, 0);
    const INT32 to = from == 0 ? answer(work, 5, 0) : answer(work, 6, from);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return to;
  }
  template <class Condition>
  bool FramesUntil(Condition done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      // The frames take no time of their own: let queued pictures arrive.
      g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
      if (!RunFrame()) return done();
    }
    return done();
  }
  bool LogHas(const std::string& part) const {
    for (const std::string& line : frametest::LogLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  TWork_CExtra* Hub() {
    TWork_CExtra* hub = nullptr;
    return SUCCEEDED(FindTaskWork(controller.GetRoot(), &hub)) ? hub : nullptr;
  }
  template <class Work>
  Work* Screen() {
    Work* work = nullptr;
    return Hub() && Hub()->screenTask && SUCCEEDED(FindTaskWork(Hub()->screenTask, &work))
               ? work
               : nullptr;
  }
  // The extras started on the given screen, run until it takes input.
  void StartOn(DWORD tab, TaskProcedure input) {
    game = controller.GetRoot();
    ASSERT_EQ(StartExtras(7, tab), S_OK);
    ASSERT_TRUE(FramesUntil(
        [&] { return Hub() && Hub()->screenTask && Hub()->screenTask->GetProcedure() == input; }));
  }

  kptest::TempDir dir;
  CTaskInfo* game = nullptr;
};

}  // namespace extrastest
