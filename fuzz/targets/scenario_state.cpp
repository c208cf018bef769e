// The "SnrO" chunk of a slot save: the scenario reader's argument stacks in
// their saved form, loaded into a scenario interpreter as a saved game is.
// What loads must save and load again unchanged.
#include <string>

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

// One interpreter for the process, outside any task tree.
CTaskInfo* Interpreter() {
  static CTaskInfo* task = nullptr;
  static bool made = false;
  if (!made) {
    made = true;
    static CScenarioVariable globals;
    static CScenarioVariable locals;
    static const ScenarioStepFunc commands[1] = {&ScriptStd_Nop};
    if (FAILED(globals.Create(kGlobalScenarioVariableCount)) ||
        FAILED(locals.Create(kLocalScenarioVariableCount)) ||
        FAILED(CreateScenarioTask(&task, nullptr, 100, &globals, &locals,
                                  kLocalScenarioVariableBase, commands, 1, &ScriptStd_Skip, nullptr,
                                  nullptr))) {
      kpfuzz::Fail("no scenario interpreter");
    }
  }
  return task;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  CTaskInfo* task = Interpreter();
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("state.bin", data, size));
  const HRESULT loaded = ScenarioTaskLoadState(task, file);
  CloseHandle(file);
  if (FAILED(loaded)) return 0;

  HANDLE saved = kpfuzz::CreateScratch("saved.bin");
  if (FAILED(ScenarioTaskSaveState(task, saved))) kpfuzz::Fail("a loaded state cannot be saved");
  const std::string first = kpfuzz::ReadAll(saved);
  SetFilePointer(saved, 0, nullptr, FILE_BEGIN);
  if (FAILED(ScenarioTaskLoadState(task, saved))) kpfuzz::Fail("a saved state does not load");
  CloseHandle(saved);
  saved = kpfuzz::CreateScratch("again.bin");
  ScenarioTaskSaveState(task, saved);
  if (kpfuzz::ReadAll(saved) != first) kpfuzz::Fail("a saved state loads changed");
  CloseHandle(saved);
  return 0;
}
