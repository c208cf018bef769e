// The task procedures the window works share: find the work on the task
// (a failed lookup is reported as the exit error and ends the frame's run of
// the task), then step it or draw it inside a 2D scene.
#pragma once

#include <functional>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// Runs step(work) on the task's Work; a failed lookup or step is reported.
// A window work's state table: the state is checked against the table's
// size (E_INVALIDARG, logged, outside it) before it is stored or run.
template <class Work, size_t N>
HRESULT SetTableState(LONG* current, LONG state, HRESULT (Work::*const (&)[N])(DWORD)) {
  KP_FAIL_IF(state < 0 || state >= static_cast<LONG>(N), E_INVALIDARG);
  *current = state;
  return S_OK;
}
template <class Work, size_t N>
HRESULT RunTableState(Work* work, LONG state, HRESULT (Work::*const (&table)[N])(DWORD),
                      DWORD step) {
  KP_FAIL_IF(state < 0 || state >= static_cast<LONG>(N), E_INVALIDARG);
  return (work->*table[state])(step);
}

template <class Work, class Step>
TaskResult MoveTaskWork(CTaskInfo* task, Step step) {
  Work* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (SUCCEEDED(hr)) hr = step(*work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

// Draws the task's Work in a 2D scene with the device's state block and a
// full viewport: Paint (by default the work's Draw) is called on the work. A
// failed draw is logged and the task goes on; no scene (a lost device) skips
// the frame's drawing.
template <class Work, auto Paint = &Work::Draw>
TaskResult DrawTaskWork(CTaskInfo* task) {
  Work* work = nullptr;
  const HRESULT found = GetTaskWork(task, &work);
  if (FAILED(found)) {
    ReportError(KP_HERE, found);
    return TaskResult::Error;
  }
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    KP_LOG_IF_FAILED(std::invoke(Paint, *work));
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

// A new window task's move and draw priorities, its procedure and (when not
// null) its draw procedure.
inline void SetupWindowTask(CTaskInfo* task, DWORD movePriority, DWORD drawPriority,
                            TaskProcedure procedure, TaskProcedure draw) {
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskProcedure(task, procedure, nullptr);
  if (draw != nullptr) SetTaskDrawProcedure(task, draw, nullptr);
}

// The action bit of a focus move's direction code.
inline DWORD DirectionBit(DWORD direction) {
  switch (direction & GsUIF::kNavWalkMask) {
    case GsUIF::kNavUp: return 0x8;
    case GsUIF::kNavDown: return 0x10;
    case GsUIF::kNavLeft: return 0x20;
    case GsUIF::kNavRight: return 0x40;
    default: return 0;
  }
}

// Asks the parent of a window's task for the item the focus goes to as it
// leaves the window in direction: a request of kind with the direction's
// action bit; null when the parent gives none.
inline GsUIF::CItem* AskParentForFocus(CTaskInfo* task, DWORD kind, DWORD direction) {
  STaskRequest notice{task, kind, static_cast<INT_PTR>(DirectionBit(direction))};
  return reinterpret_cast<GsUIF::CItem*>(
      task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&notice)));
}
