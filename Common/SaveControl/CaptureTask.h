// The screen-capture task: gives another task a picture of the frame as it
// was drawn. A requester asks for a capture; the capture task copies the
// finished frame of the next draw pass into a surface (the transitions'
// shared capture surface when it can claim it, else a surface of its own);
// the requester then takes it into its system-memory texture and its video
// texture. One request at a time; main thread only.
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"
#include "win32/Win32Types.h"

class CVTexture;

// Move priority and draw priority of the capture task: it moves after its
// siblings, so that a request made in their move is seen in the same frame,
// and draws late, when the frame is all but finished.
constexpr DWORD kCaptureTaskMovePriority = 0xFFFFFFFFu;
constexpr DWORD kCaptureTaskDrawPriority = 0xF7FFFFFFu;

class TWork_CCapture : public TWork_ITransition {
 public:
  TWork_CCapture() = default;
  ~TWork_CCapture() override;

  const char* GetName() const override { return "TWork_CCapture"; }
  // The requester's target texture.
  CSTexture* GetPictureTexture() override { return m_target; }

  CSurface* GetCaptureSurface() const { return m_capture; }
  CTaskInfo* GetRequester() const { return m_requester; }

 private:
  friend int RequestScreenCapture(CTaskInfo*, CTaskInfo*, CSTexture*);
  friend int ReceiveScreenCapture(CTaskInfo*, CTaskInfo*, CVTexture**);
  friend TaskResult CaptureTaskDraw(CTaskInfo*);

  // Forgets the capture, giving the shared surface back.
  void DropCapture();

  CSurface* m_capture = nullptr;  // null while nothing is captured
  CTaskInfo* m_requester = nullptr;
  CSTexture* m_target = nullptr;  // owned by the requester
};

// Creates the capture task as a sibling of task (under task's parent) and
// stores it in *slot. A task or work that cannot be made: "error", E_FAIL.
HRESULT CreateCaptureTask(CTaskInfo** slot, CTaskInfo* task);
// 1 when the request is registered, 0 (nothing changed) while another is
// pending or for a task that is not a capture task.
int RequestScreenCapture(CTaskInfo* captureTask, CTaskInfo* requester, CSTexture* target);
// 1 without effect when requester is not the registered requester; else the
// capture goes into the requester's target texture (created at the first
// take, as wide as the transitions' picture texture) and from there into
// *holder, the requester's video texture: created named "UnKnown" and linked
// to the target at the first take, uploaded afterwards; 0.
int ReceiveScreenCapture(CTaskInfo* captureTask, CTaskInfo* requester, CVTexture** holder);

// The task's procedures.
TaskResult CaptureTaskWaitRequest(CTaskInfo* task);
TaskResult CaptureTaskWaitTake(CTaskInfo* task);
TaskResult CaptureTaskDraw(CTaskInfo* task);
