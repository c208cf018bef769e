// Loading slot 1 as the player does while an adventure runs: the request to
// the part task, then frames until the new adventure reaches a procedure.
#pragma once

#include <functional>

#include "Common/TaskSystem/TaskControler.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"

namespace advtest {

// The adventure task of the part the root runs, or null.
inline CTaskInfo* PartAdventureTask(CTaskController& controller) {
  CTWork_AdvPart* part = nullptr;
  if (FAILED(FindTaskWork(controller.GetRoot(), &part)) || part == nullptr) return nullptr;
  return part->adventureTask;
}

// Asks the part to load slot 1, then runs frame() until the procedure of the
// adventure it starts anew is until; the new adventure work, or null.
inline AdvPart::CTWork_Adventure* LoadSlotOne(CTaskController& controller,
                                              const std::function<bool()>& frame,
                                              TaskProcedure until, int limit = 300) {
  RegisterAdvPartBeginGame(&AdvPartEntry);
  STaskRequest request{PartAdventureTask(controller), 0, 1};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  // The running adventure leaves its main procedure first.
  bool left = false;
  AdvPart::CTWork_Adventure* loaded = nullptr;
  for (int i = 0; i < limit && loaded == nullptr; ++i) {
    if (!frame()) break;
    CTaskInfo* task = PartAdventureTask(controller);
    if (task == nullptr || task->GetProcedure() != &AdvPart::AdventureProcedures::Main) left = true;
    if (left && task != nullptr && task->GetProcedure() == until) GetTaskWork(task, &loaded);
  }
  RegisterAdvPartBeginGame(nullptr);
  return loaded;
}

}  // namespace advtest
