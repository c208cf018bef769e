// The memory replay: six memory scenes as thumbnails; an unlocked one is
// replayed by clearing the running game state and starting the adventure on
// the replay scenario "rm" at the scene's label, and the screen shows itself
// again when the adventure asks to return.
#pragma once

#include "Game/Extra/ExtraCommon.h"

struct SExtraMemory {
  LONG thumbX, thumbY;  // 160 x 120 in picture 0
  LONG x, y;
  DWORD scene;  // 1-based
  const char* label;
  BYTE left, right, up, down;
};
constexpr DWORD kExtraMemoryCount = 6;
const SExtraMemory& GetExtraMemory(DWORD memory);  // 1..6
constexpr const char* kReplayScenario = "rm";
constexpr DWORD kRecollectionSaveFile = 700;

class TWork_CExtraMemory : public ITaskWork, public TWork_CExtraCommon {
 public:
  enum : INT32 { kGroupMemories = 1, kGroupTabs = 2 };
  const char* GetName() const override { return "ExtraMemory"; }

  INT32 current = 0;                   // the tracker's current item
  CVTexture* secondPicture = nullptr;  // "ExtraMemory.4ag" picture 1, verified only
  DWORD listNumber = 1;
  DWORD pointedMemory = 0;
  DWORD replayMemory = 0;
  CTaskInfo* adventureTask = nullptr;
};

INT32 ExtraMemoryAnswer(TWork_CExtraMemory* work, DWORD code, INT32 argument);
// Deletes the save file 700 of the current game mode when its path can be made; 0.
HRESULT DeleteRecollectionSaveFile();
INT_PTR ExtraMemoryNotify(CTaskInfo* task, DWORD code, INT_PTR argument);

TaskResult ExtraMemoryLoadMove(CTaskInfo* task);
TaskResult ExtraMemoryWaitMove(CTaskInfo* task);
TaskResult ExtraMemoryInputMove(CTaskInfo* task);
TaskResult ExtraMemoryStartReplayMove(CTaskInfo* task);
TaskResult RecollectStart(CTaskInfo* task);
TaskResult ExtraMemoryReturnMove(CTaskInfo* task);
TaskResult ExtraMemoryReturnFadeMove(CTaskInfo* task);
TaskResult ExtraMemoryDraw(CTaskInfo* task);
