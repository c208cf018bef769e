// What the screen effects share: the creator's shape (a task in the owner
// slot with a work of the effect's class, initialised, given its priorities,
// shown and linked under the parent), the frame step, the screen-effect
// setting test and the work lookup of the procedures.
//
// Main thread only.
#pragma once

#include <utility>

#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Log.h"

class CTexture;

namespace screeneffect {

// The game clock's clamped step of this frame, in milliseconds.
DWORD FrameStep();
// A frame step as 16.16 seconds: milliseconds × 0x10000 ÷ 1000, unsigned.
inline DWORD StepToFixedSeconds(DWORD milliseconds) {
  return static_cast<DWORD>((static_cast<UINT64>(milliseconds) << 16) / 1000);
}
// Inside a scene: the viewport and the state block reset, the stage-0 filter
// set, then the picture drawn so far copied into texture. A failure is logged
// and returned.
HRESULT CaptureForDraw(CTexture* texture);
// True when checkSettings is set and the player's screen-effect setting is off.
bool DrawingSuppressed(BYTE checkSettings);
// The player's heavy-effect setting.
bool HeavyEffectsOn();

// The move procedure of an effect whose work steps by the frame's
// milliseconds and answers true when it has run its course: the task stops.
// A task without the work: ReportError, Error.
template <class Work, bool (Work::*Step)(DWORD)>
TaskResult StepUntilDone(CTaskInfo* task) {
  Work* work = GetTaskWorkOrReport<Work>(task);
  if (work == nullptr) return TaskResult::Error;
  if ((work->*Step)(FrameStep())) task->Stop();
  return TaskResult::Continue;
}

// Makes the task in slot with a work of class Work, runs init(task, work)
// (an HRESULT), sets the priorities, shows the task and links it under the
// parent. A task or work that cannot be had: "error", the task released,
// E_FAIL; a failed init: "error", the task released, that failure.
template <class Work, class Init>
HRESULT CreateEffectTask(CTaskInfo** slot, CTaskInfo* parent, const char* className,
                         DWORD movePriority, DWORD drawPriority, Init&& init) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  Work* work = AttachTaskWork<Work>(task, className);
  if (task == nullptr || work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  const HRESULT hr = std::forward<Init>(init)(task, work);
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  task->Show();
  LinkTask(parent, task, 1);
  return S_OK;
}

}  // namespace screeneffect
