// A running adventure on the adventure fixture with the scenario "main" a
// test gives, and a way to run the commands under one of its labels.
#pragma once

#include <string>

#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"
#include "support/AdventureFixture.h"

namespace advtest {

// The scenario form of a wait that never ends by itself.
constexpr char kEndlessWait[] = "cmd 102 (int 1000000, int 0)\n";

// Labels whose commands are followed by "x := 1" and an endless wait, so
// that x tells when the commands have ended.
class LabelledScenario {
 public:
  LabelledScenario() : m_text(std::string("label start\n") + kEndlessWait) {}
  void Add(const char* label, const std::string& body) {
    m_text +=
        std::string("label ") + label + "\n" + body + "cmd 34 (var 0x8001, int 1)\n" + kEndlessWait;
  }
  const std::string& str() const { return m_text; }

 private:
  std::string m_text;
};

class AdvCommandFixture : public AdventureFixture {
 protected:
  // Writes the scenario, starts a new game and runs frames until the
  // adventure's main procedure runs.
  void StartAdventure(const std::string& scenarioText) {
    WriteScenario("main", scenarioText);
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
    SetResumeSlot(0);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return AdventureAtMain(); }));
    ASSERT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenario), S_OK);
  }
  // Whether the part's adventure runs its main procedure (adventure is then
  // its work).
  bool AdventureAtMain() {
    CTWork_AdvPart* part = nullptr;
    return SUCCEEDED(FindTaskWork(controller.GetRoot(), &part)) && part != nullptr &&
           part->adventureTask != nullptr &&
           part->adventureTask->GetProcedure() == &AdvPart::AdventureProcedures::Main &&
           SUCCEEDED(GetTaskWork(part->adventureTask, &adventure));
  }
  // Jumps to label with x = 0 and runs one frame; false when the frame
  // failed.
  bool Run(const char* label) {
    X() = 0;
    if (ScenarioTaskJumpToLabel(adventure->GetScenarioTask(), "main", label, false) != S_OK)
      return false;
    if (ScenarioTaskDispatch(adventure->GetScenarioTask()) != S_OK) return false;
    return Frame();
  }
  // The fixture's collected log lines.
  static void ClearLog() { graphics_test::Lines().clear(); }
  static bool LogHas(const std::string& part) {
    for (const std::string& line : graphics_test::Lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  LONG& X() { return GetLocalScenarioVariables()->GetValues()[1]; }
  LONG& Rv() { return GetLocalScenarioVariables()->GetValues()[0]; }

  AdvPart::CTWork_Adventure* adventure = nullptr;
  CTWork_Scenario* scenario = nullptr;
};

}  // namespace advtest
