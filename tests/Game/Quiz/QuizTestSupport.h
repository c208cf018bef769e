// The quiz screens' test bed: the adventure fixture with "QG.vpak" made of
// plain pictures at the screens' sizes and the character table
// "QuizChara.cd3", and a command table copy that adds the quiz command at
// 173 and the assort select at 174.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/Quiz/AssortSelect.h"
#include "Game/Quiz/QuizCommands.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/VpakWriter.h"
#include "support/AdventureFixture.h"
#include "support/SoundTestSupport.h"

namespace quiztest {

// Six entries: character 1 has taken question values 2 and 4 (bits 2, 4);
// voices 100001.. on the character select, 200001.. on the question select.
inline std::string CharaTableText(int entries = 6, int words = 11) {
  std::ostringstream t;
  for (int i = 1; i <= entries; ++i) {
    // Word 1 holds 20 for the first entry, which is 4 + 16 and so bits 2 and 4, and 0 for the
    // others.
    t << "rec 1 " << words << " {u32 " << (i == 1 ? 20 : 0);
    // Words 10 and 11 are the voices and the rest carry their own position, so entry 2 reads 0 2 3
    // 4 5 6 7 8 9 100002 200002. With words below 10 the row has no voices.
    for (int w = 2; w <= words; ++w) t << ' ' << (w == 10 ? 100000 + i : w == 11 ? 200000 + i : w);
    t << "}\n";
  }
  return t.str();
}

// SetUp only prepares the archive. A test then calls StartAdventure with its scenario, moves to a
// command with JumpTo and drives frames with Until and ClickAt. The input words, the animation
// flag and the character table are global, so TearDown resets them for the next test.
class QuizFixture : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    // A skip or fatal failure in the base only leaves the base's SetUp, so it has to be checked
    // again here.
    if (IsSkipped() || HasFatalFailure()) return;
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    WriteQuizArchive();
  }
  // Writes "QG.vpak", without the member leftOut when one is named.
  void WriteQuizArchive(const char* leftOut = nullptr) {
    CVpakWriter writer;
    // The assertion inside returns from the lambda alone, so later members are still added after a
    // failure.
    auto add = [&](const std::string& name, LONG w, LONG h) {
      if (leftOut != nullptr && name == leftOut) return;
      const std::string png = advtest::Png(w, h);
      ASSERT_EQ(writer.AddBytes(name.c_str(), png.data(), png.size()), S_OK);
    };
    add("CharaSelectBG.png", 1024, 1024);
    add("CharaSelectFace.png", 1024, 512);
    add("QuestionSelectParts.png", 1024, 1024);
    for (int c = 1; c <= 6; ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "QC%03d_01.png", c);
      add(name, 1024, 96);
      std::snprintf(name, sizeof name, "QC%03d_02.png", c);
      add(name, 1024, 96);
    }
    for (int q = 0; q < 5; ++q) {
      char name[32];
      std::snprintf(name, sizeof name, "QuizThum%02d.png", q);
      add(name, 256, 256);
      for (int p = 1; p <= kQuestionPages[q]; ++p) {
        std::snprintf(name, sizeof name, "QuizThumText%02d_%02d.png", q, p);
        // The width grows with the page, 420 for page 1 and 440 for page 2, so pages can be told
        // apart by size.
        add(name, 400 + 20 * p, 100);
      }
    }
    for (const char* name : {"PemuroiAssort.png", "DornaAssort.png", "SokiAssort.png"})
      add(name, 512, 512);
    for (const char* name :
         {"AssortSelectBg.png", "PemuroiAssortEx.png", "DornaAssortEx.png", "SokiAssortEx.png"})
      add(name, 1024, 576);
    const std::string table = advtest::Cd3(CharaTableText());
    // The table goes straight to the writer, so leftOut applies to pictures only.
    ASSERT_EQ(writer.AddBytes("QuizChara.cd3", table.data(), table.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + "QG.vpak").c_str()), S_OK);
  }
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    ReleaseGameCharacterTable();
    AdventureFixture::TearDown();
  }

  // Starts the adventure on a scenario run through the table copy.
  void StartAdventure(const std::string& scenario) {
    WriteScenario("main", scenario);
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
    SetResumeSlot(0);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    // The conditions run in order and the last one fills adventure, so the pointer is set only
    // once the main procedure is running.
    ASSERT_TRUE(FramesUntil([&] {
      CTWork_AdvPart* part = nullptr;
      return SUCCEEDED(FindTaskWork(controller.GetRoot(), &part)) && part != nullptr &&
             part->adventureTask != nullptr &&
             part->adventureTask->GetProcedure() == &AdvPart::AdventureProcedures::Main &&
             SUCCEEDED(GetTaskWork(part->adventureTask, &adventure));
    }));
    CTWork_Scenario* scenarioWork = nullptr;
    ASSERT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenarioWork), S_OK);
    // The swap comes after the adventure has started, so commands run before this point do not use
    // the copy.
    scenarioWork->SetCommandTable(Table(), kAdvScriptCommandCount, &ScriptStd_Skip);
  }
  static const ScenarioStepFunc* Table() {
    // Static storage keeps the returned pointer valid after the call; the game's own table stays
    // unchanged.
    static std::array<ScenarioStepFunc, kAdvScriptCommandCount> table{};
    std::copy(GetAdvScriptCommandTable(), GetAdvScriptCommandTable() + kAdvScriptCommandCount,
              table.begin());
    table[173] = &KymQuiz_CharaSelect;
    table[174] = &KymQuiz_AssortSelect;
    return table.data();
  }
  void JumpTo(const char* label) {
    ASSERT_EQ(ScenarioTaskJumpToLabel(adventure->GetScenarioTask(), "main", label, false), S_OK);
    ASSERT_EQ(ScenarioTaskDispatch(adventure->GetScenarioTask()), S_OK);
  }
  LONG Var(int n) { return GetLocalScenarioVariables()->GetValues()[n]; }
  void SetVar(int n, LONG v) { GetLocalScenarioVariables()->GetValues()[n] = v; }

  // Frames that let the worker finish the pictures.
  template <class F>
  bool Until(F condition, int limit = 400) {
    return FramesUntil(
        [&] {
          // Waiting for the worker before each check keeps the frame count from depending on how
          // fast pictures load.
          g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
          return condition();
        },
        limit);
  }
  void Pointer(LONG x, LONG y) {
    // x takes the low 16 bits and y the high ones: (200, 300) gives 0x012C00C8. Without the mask a
    // negative x would overwrite y.
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
  }
  // One frame with the button pressed at (x, y), then one without.
  void ClickAt(LONG x, LONG y, DWORD button = kInputLeftClick) {
    Pointer(x, y);
    g_InputPlus.SetActionWords(button, button, 0, 0);
    ASSERT_TRUE(Frame());
    // The press is cleared so that the second frame does not see it again; no release is reported.
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    ASSERT_TRUE(Frame());
  }

  // Null until StartAdventure succeeds, and JumpTo dereferences it unchecked. The fixture does not
  // delete it.
  AdvPart::CTWork_Adventure* adventure = nullptr;
};

}  // namespace quiztest
