// The first work of the task system: the initial task's chain of procedures
// on the root task (capture texture, shaders, transitions, sound stack, the
// window-skin job and the start-up job on the worker thread) until the logo
// part takes over, and the procedures that begin a game (a new one, or a
// saved slot) before the adventure part starts.
#pragma once

#include "Common/DirectGraphics/CaptureTextures.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Lib/app/ThreadWorker.h"

class CVTexture;

// The initial task's work.
class CTWork_Initial : public ITaskWork {
 public:
  CTWork_Initial() = default;
  ~CTWork_Initial() override;
  const char* GetName() const override { return "CTWork_Initial"; }

  DWORD jobHandle = 0;  // the job waited for; 0 when none
  DWORD startTime = 0;  // the clock's raw total when the task started
};

// The start-up job on the worker thread.
class CThreadJob_Initial : public IThreadJob {
 public:
  const char* GetName() override { return "CThreadJob_Initial"; }
  DWORD Run(IThreadJobHandlerInterface* handler) override;
  void Cancel() override { m_cancel = 1; }
  bool IsCancelRequested() const { return m_cancel != 0; }

 private:
  volatile DWORD m_cancel = 0;
};

// The start-up chain.
TaskResult InitialStart(CTaskInfo* task);
TaskResult InitialSoundStack(CTaskInfo* task);
TaskResult InitialSkinJob(CTaskInfo* task);
TaskResult InitialWaitJob(CTaskInfo* task);
TaskResult InitialStartJob(CTaskInfo* task);
TaskResult InitialMessageDialog(CTaskInfo* task);
TaskResult InitialPause(CTaskInfo* task);
TaskResult InitialCleanFiles(CTaskInfo* task);
TaskResult InitialToLogo(CTaskInfo* task);

// Beginning a game from the global resume slot (GetResumeSlot; 0 a new game).
TaskResult InitialBeginGame(CTaskInfo* task);
TaskResult SaveDataNew(CTaskInfo* task);
TaskResult SaveDataRestore(CTaskInfo* task);
TaskResult InitialRestorePause(CTaskInfo* task);
TaskResult InitialToAdventure(CTaskInfo* task);

// The capture textures (Common/DirectGraphics/CaptureTextures.h) are made by
// InitialStart; this deletes both together at shut-down.
void DeleteCaptureTexture();

// The parts the chain hands over to and the slot loader: the logo part, the
// adventure part and LoadSlotFile unless a test installs others (a null
// restores the built-in one).
void SetLogoPartStart(TaskProcedure procedure);
void SetAdventurePartStart(TaskProcedure procedure);
typedef HRESULT (*SlotFileLoader)(DWORD slot);
void SetSlotFileLoader(SlotFileLoader loader);
// Gives the title and adventure parts their ways to begin a game
// (InitialBeginGame) and the adventure its way back to the title.
void RegisterPartEntries();
