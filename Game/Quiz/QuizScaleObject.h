// The quiz scale object: one picture that moves from one screen rectangle to
// another while it fades in, then waits; a fade-out raises its finished flag.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/WindowControl/TimedRamp.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "win32/Win32Types.h"

class CQuizScaleObjectWork : public ITaskWork {
 public:
  typedef void (CQuizScaleObjectWork::*IdleHook)();

  CQuizScaleObjectWork();
  ~CQuizScaleObjectWork() override;
  const char* GetName() const override { return "CQuizScaleObjectWork"; }

  // Installs the rectangle-ramp hook when the object is visible.
  void InstallRampHook();
  // Advances the four rectangle ramps by the frame; clears the hook when none runs.
  void AdvanceRamps();
  // The fade ramp: 0 to 255 (in) or 255 to 0 (out) over the fade duration.
  void StartFade(bool in);
  RECT CurrentRect() const;

  DWORD visible = 1;
  IdleHook idleHook;
  DWORD colour = 0xFFFFFF;  // the alpha byte follows the fade
  DWORD finished = 0;
  CVpakMulTextureLoader textures;
  char archive[MAX_PATH] = {};
  char picture[MAX_PATH] = {};
  INT rampMs = 0;
  INT fadeMs = 0;
  SHORT from[4] = {};  // left, top, right, bottom
  SHORT to[4] = {};
  CTimedRamp ramps[4];
  CTimedRamp fade;
};

// Makes the object under the parent: the picture (a member of the archive)
// moves from one rectangle to the other over rampMs while it fades in over
// fadeMs. E_INVALIDARG without a picture or archive, or for a negative time;
// E_FAIL when the task cannot be made.
HRESULT CreateQuizScaleObjectTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority,
                                  DWORD drawPriority, const char* archive, const char* picture,
                                  const RECT& from, const RECT& to, INT rampMs, INT fadeMs);
// Starts the fade-out once the object waits; the finished flag rises at its end.
HRESULT StartQuizScaleObjectFadeOut(CTaskInfo* task);
bool IsQuizScaleObjectFinished(CTaskInfo* task);

TaskResult QuizScaleObjectLoad(CTaskInfo* task);
TaskResult QuizScaleObjectWait(CTaskInfo* task);
TaskResult QuizScaleObjectFadeInStart(CTaskInfo* task);
TaskResult QuizScaleObjectFadeIn(CTaskInfo* task);
TaskResult QuizScaleObjectIdle(CTaskInfo* task);
TaskResult QuizScaleObjectFadeOut(CTaskInfo* task);
TaskResult QuizScaleObjectDraw(CTaskInfo* task);
TaskResult QuizScaleObjectRelease(CTaskInfo* task);
