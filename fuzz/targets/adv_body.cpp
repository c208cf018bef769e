// The adventure's share of a slot save, read as a saved game is resumed
// (AdvPart::CTWork_Adventure::LoadState): the "ADVs" chunk, the scene state,
// the multi-screen, text pack, variables, "SnrO", history, scene objects,
// sounds, sound stack, sprites, movie sections and the background stream
// list. What loads must save again.
#include <memory>

#include "Common/GameRes/GameGlobal.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

struct SReader {
  CTaskInfo* scenario = nullptr;
  CMultiScreenTask multiScreen;
};

SReader& Reader() {
  static SReader* reader = nullptr;
  if (reader == nullptr) {
    reader = new SReader;
    static const ScenarioStepFunc commands[1] = {&ScriptStd_Nop};
    CScenarioVariable* locals = GetLocalScenarioVariables();
    if (FAILED(GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount)) ||
        FAILED(locals->Create(kLocalScenarioVariableCount)) || FAILED(locals->AddName("rv", 0)) ||
        FAILED(locals->AddName("x", 1)) ||
        FAILED(CreateScenarioTask(&reader->scenario, nullptr, 100, GetGlobalScenarioVariables(),
                                  locals, kLocalScenarioVariableBase, commands, 1, &ScriptStd_Skip,
                                  nullptr, nullptr))) {
      kpfuzz::Fail("no scenario interpreter");
    }
  }
  return *reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  // The sprites a body read wait for a scene set-up that does not run here.
  delete EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG);
  SReader& reader = Reader();
  auto adventure = std::make_unique<AdvPart::CTWork_Adventure>();
  AdvPart::AdventureProcedures::UseTasks(adventure.get(), &reader.multiScreen, reader.scenario);
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("body.bin", data, size));
  const HRESULT loaded = adventure->LoadState(file);
  CloseHandle(file);
  if (SUCCEEDED(loaded)) {
    HANDLE saved = kpfuzz::CreateScratch("saved.bin");
    if (FAILED(adventure->SaveState(saved))) kpfuzz::Fail("a loaded body cannot be saved");
    CloseHandle(saved);
  }
  AdvPart::AdventureProcedures::UseTasks(adventure.get(), nullptr, nullptr);
  delete EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG);
  return 0;
}
