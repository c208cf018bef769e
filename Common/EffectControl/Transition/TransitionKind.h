// Helpers shared by the transition kinds: clamping of durations, the sprite
// drawing of whole-screen pictures and the screen copy of the new screen.
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"
#include "Common/ErrorReport/ErrorReport.h"

class CTexture;

constexpr DWORD kTransitionMaxDuration = 30000;

inline DWORD ClampTransitionDuration(DWORD duration, DWORD shortest) {
  if (duration < shortest) return shortest;
  return duration > kTransitionMaxDuration ? kTransitionMaxDuration : duration;
}

// The kind's work of a procedure's task; a failure is reported (fatal).
template <class Work>
Work* GetTransitionWork(CTaskInfo* task) {
  Work* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return nullptr;
  }
  return work;
}

// The whole screen (0, 0)-(1024, 576) of texture at (x, y), unscaled, white,
// blend mode 0 unless given; a failure is logged.
HRESULT DrawScreenPicture(CTexture* texture, INT x, INT y, WORD alpha = 255, DWORD mode = 0);
// The new screen as drawn so far, copied into the screen-copy texture (null
// when that failed: logged).
CTexture* CopyNewScreen();

// Advances the kind's work by the frame step and stops the task at its end.
template <class Work>
TaskResult MoveTransitionKind(CTaskInfo* task) {
  Work* work = GetTransitionWork<Work>(task);
  if (!work) return TaskResult::Error;
  if (work->Advance(TransitionFrameStep())) task->Stop();
  return TaskResult::Continue;
}

// The device state of a hand-built textured triangle list: no vertex shader,
// the vertex format, the texture on stage 0 in the normal blend, clipping on,
// lighting, depth and culling off, no texture wrapping.
void SetTransitionQuadState(IDirect3DDevice9* device, DWORD fvf, IDirect3DBaseTexture9* texture);

// A creator's work for the kinds moved by MoveTransitionKind: the common
// creation steps, init(work) and the link under parent.
template <class Work, class Init>
HRESULT CreateTransitionKind(CTaskInfo** slot, CTaskInfo* parent, const char* name,
                             TaskProcedure draw, DWORD drawPriority, Init&& init) {
  CTaskInfo* task = nullptr;
  Work* work = nullptr;
  const HRESULT hr =
      BeginTransition(slot, name, &MoveTransitionKind<Work>, draw, drawPriority, &task, &work);
  if (FAILED(hr)) return hr;
  init(work);
  LinkTask(parent, task, 1);
  return S_OK;
}
