// A fixture for the interpreter and command tests: a task controller with
// doubles, a data folder whose "CDFiles" folder receives scenarios compiled
// from the cd3 text form, both variable stores with "rv", and a command table
// holding the standard and math commands plus two test commands (and a
// second table that adds the scene-object commands):
//
//   200 mark (int): records the value and steps on in the same frame;
//   201 wait (int n): waits n frames with a command work and a command value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectCommand.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/MathCommands.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskTestSupport.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ScriptFlags.h"
#include "support/TempDir.h"

namespace scenariotest {

constexpr DWORD kTableSize = 409;
constexpr WORD kMarkCode = 200;
constexpr WORD kWaitCode = 201;
constexpr LONG kLocal = 0x8000;  // script index of local slot 0

inline std::vector<LONG>& Marks() {
  static std::vector<LONG> marks;
  return marks;
}

// The command work of the wait command; counts its deletions.
inline int& WaitWorksDeleted() {
  static int count = 0;
  return count;
}
class CWaitWork : public IScriptCommandWork {
 public:
  ~CWaitWork() override { ++WaitWorksDeleted(); }
  const char* GetName() const override { return "CWaitWork"; }
};

inline HRESULT MarkCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SParamStackFactor* stack = nullptr;
  HRESULT hr = work->SetupParams(&stack, 1);
  if (FAILED(hr)) return hr;
  Marks().push_back(work->GetReader()->GetParamValue(0, stack));
  hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return hr;
  *flag = 1;
  return S_OK;
}

inline HRESULT WaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  const INT_PTR left = work->GetCommandObject() - 1;
  if (left > 0) {
    work->SwapCommandObject(left);
    return S_OK;
  }
  HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return hr;
  *flag = 1;
  return S_OK;
}

inline HRESULT WaitCommand(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  CParamCtrl3 params(work->GetReader());
  HRESULT hr = params.Setup(1);
  if (FAILED(hr)) return hr;
  work->SetCommandWork(new CWaitWork);
  work->SwapCommandObject(params.GetInt(0));
  work->SetStep(&WaitStep, nullptr);
  return S_OK;
}

inline const ScenarioStepFunc* CommandTable() {
  static ScenarioStepFunc table[kTableSize] = {};
  static bool made = false;
  if (!made) {
    made = true;
    table[0] = &ScriptStd_Nop;
    for (int code : {2, 3, 4, 5, 6, 7, 8, 9, 11}) table[code] = &ScriptStd_Skip;
    table[10] = &ScriptStd_Return;
    table[12] = &ScriptStd_CallWithArgs;
    table[13] = &ScriptStd_Jump;
    table[14] = table[24] = &ScriptStd_BranchOnResult;
    table[15] = table[25] = &ScriptStd_BranchEqual;
    table[16] = table[26] = &ScriptStd_BranchNotEqual;
    table[17] = table[27] = &ScriptStd_BranchLess;
    table[18] = table[28] = &ScriptStd_BranchGreater;
    table[19] = table[29] = &ScriptStd_BranchLessEqual;
    table[20] = table[30] = &ScriptStd_BranchGreaterEqual;
    table[21] = table[31] = &ScriptStd_NotImplemented;
    table[22] = table[32] = &ScriptStd_Switch;
    table[23] = &ScriptStd_Call;
    const ScenarioStepFunc math[] = {&ScriptMath_Assign,
                                     &ScriptMath_Add,
                                     &ScriptMath_Subtract,
                                     &ScriptMath_Multiply,
                                     &ScriptMath_Divide,
                                     &ScriptMath_And,
                                     &ScriptMath_Or,
                                     &ScriptMath_Xor,
                                     &ScriptMath_SelectAssign,
                                     &ScriptMath_SelectAdd,
                                     &ScriptMath_SelectSubtract,
                                     &ScriptMath_SelectMultiply,
                                     &ScriptMath_SelectDivide,
                                     &ScriptMath_SelectAnd,
                                     &ScriptMath_SelectOr,
                                     &ScriptMath_SelectXor,
                                     &ScriptMath_SetBits,
                                     &ScriptMath_ClearBits,
                                     &ScriptMath_TestAllBits,
                                     &ScriptMath_TestAnyBits,
                                     &ScriptMath_Random};
    for (int i = 0; i < 21; ++i) table[33 + i] = math[i];
    table[54] = &ScriptStd_NopWithParams;
    table[102] = &ScriptStd_WaitTime;
    table[103] = &ScriptStd_YieldFrame;
    table[365] = &ScriptStd_IfJump;
    table[366] = &ScriptStd_IfCall;
    table[kMarkCode] = &MarkCommand;
    table[kWaitCode] = &WaitCommand;
  }
  return table;
}

// The same table with the scene-object commands bound at their codes.
inline const ScenarioStepFunc* ObjectCommandTable() {
  static ScenarioStepFunc table[kTableSize] = {};
  static const bool made = [] {
    std::copy(CommandTable(), CommandTable() + kTableSize, table);
    return BindAdvObjectCommands(table, kTableSize);
  }();
  EXPECT_TRUE(made);
  return table;
}

// Compiles the cd3 text form into a table image.
inline std::string CompileScenario(const std::string& source) {
  kp::cd3::Table table;
  std::string error;
  EXPECT_TRUE(kp::cd3::CompileText(source, &table, &error)) << error;
  std::vector<BYTE> bytes;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// What every interpreter test starts and ends with: fresh scene parameters,
// no skip-wait flag, skip or auto mode, input or wheel.
inline void ResetScriptState() {
  g_LocalSceneParam.Reset();
  SetSkipWaitFlag(0);
  ClearSkipAndAutoModes();
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  InitMouseWheel();
}

class ScenarioFixture : public tasktest::TaskFixture {
 protected:
  void SetUp() override {
    kp::platform::UseScriptedMessageBoxes(IDOK);
    TaskFixture::SetUp();
    ASSERT_TRUE(SetDataFolder((dir.enginePath() + "data").c_str()));
    Marks().clear();
    WaitWorksDeleted() = 0;
    ResetScriptState();
    g_GameSystemInf.SetWheelAdvancesText(false);
    g_GameSystemInf.SetAutoCancelOnClick(false);
    g_GameSystemInf.SetSkipCancelOnClick(false);
    g_GameSystemInf.SetAutoCancelOnChoice(false);
    g_GameSystemInf.SetSkipCancelOnChoice(false);
    g_GameClock = GameClock();
    clockNow = 1000;
    g_GameClock.TickAt(clockNow);
    ASSERT_EQ(GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->Create(kLocalScenarioVariableCount), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->AddName("rv", 0), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->AddName("x", 1), S_OK);
    ASSERT_EQ(GetGlobalScenarioVariables()->AddName("g", 0), S_OK);
  }
  void TearDown() override {
    TaskFixture::TearDown();
    SetDataFolder("");
    GetGlobalScenarioVariables()->Destroy();
    GetLocalScenarioVariables()->Destroy();
    ResetScriptState();
    g_GameClock = GameClock();
  }

  // Writes "<name>.cd3" compiled from source into the scenario folder.
  std::string Write(const std::string& name, const std::string& source) {
    const std::string bytes = CompileScenario(source);
    dir.write("data/CDFiles/" + name + ".cd3", bytes);
    return bytes;
  }

  // A linked interpreter task (running from the next frame), no scenario yet.
  CTaskInfo* Create() {
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalScenarioVariables(),
                                 GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                                 CommandTable(), kTableSize, &ScriptStd_Skip, nullptr, nullptr),
              S_OK);
    return task;
  }

  // An interpreter started at label of file, as the adventure part starts one.
  CTaskInfo* Start(const std::string& file, const std::string& label = "start") {
    CTaskInfo* task = Create();
    EXPECT_EQ(ScenarioTaskJumpToLabel(task, file.c_str(), label.c_str(), false), S_OK);
    EXPECT_EQ(ScenarioTaskDispatch(task), S_OK);
    return task;
  }

  static CTWork_Scenario* Work(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }

  static LONG& Local(DWORD slot) { return GetLocalScenarioVariables()->GetValues()[slot]; }
  static LONG& Rv() { return Local(0); }

  // The next frame's clamped step is ms.
  void SetFrameStep(DWORD ms) {
    g_GameClock.StampFrameEndAt(clockNow + ms);
    clockNow += ms;
    g_GameClock.TickAt(clockNow);
  }

  kptest::TempDir dir;
  DWORD clockNow = 0;
};

}  // namespace scenariotest
