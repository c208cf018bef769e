// The bases of the picture and particle effects that run over the adventure
// scene (weather, background distortions, moment pictures, light balls,
// sweeps, set pieces), and the operations through which commands start,
// query, fade and end them.
//
// Every effect is one task whose work derives from a base here:
//
//   TWork_IEffectCore            frame interval (17 ms), clock start, finished
//   |                            flag; Step is the effect's one fixed step
//   +- TWork_IEffect             + start flag
//   |  +- TWork_IEffectPolygon   + fade-out counted in steps, draw alpha
//   |  +- TWork_IEffectAnimation + texture list, the same fade-out
//   |  +- TWork_IEffectBG        + 29 x 52 deformation grid over the
//   |                              background picture (EffectBackground.h)
//   +- TWork_IEffectMoment       + progress (moment effects, light balls)
//
// The clock: effects advance in fixed steps of 17 ms of game time (the game
// clock's clamped total, which does not move while the clock's skip flag is
// set). Each move pass runs RunElapsedFrames(now), which steps once per whole
// interval since the clock start and returns the milliseconds left over, then
// StartFrameClock(now, leftover) carries them into the next frame. A frame of
// 100 ms therefore runs 5 steps and carries 15 ms.
//
// Life of an effect task: a creator (CreateEffectTask below) makes the task
// active but invisible under the scenario task's parent; its first move
// procedure acquires what it needs (optionally through
// WaitEffectTexturesLoaded), then it waits for its start (the start flag set by
// StartEffectTask, or a start function that switches its procedure), steps
// once or not, starts its clock and shows itself; from then on its run
// procedure steps it by the clock. Commands end it (EndEffectTask, which
// clears the owner slot, or StopEffectTask); a few effects end themselves.
//
// Main thread only: everything here runs inside the task controller's move
// and draw passes.
#pragma once

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "win32/Win32Types.h"

struct IDirect3DDevice9;
class SceneScope;

// --- draw priorities and move priorities the effects use ------------------------

constexpr DWORD kEffectMovePriority = 22;
constexpr DWORD kMomentEffectMovePriority = 40;
constexpr DWORD kEffectDrawPriority = 0x6002705;            // over the scene
constexpr DWORD kMomentEffectDrawPriority = 0x600270F;      // moment effects, light ball 0
constexpr DWORD kBackgroundEffectDrawPriority = 0x2000064;  // just above the background
constexpr DWORD kEffectFrameInterval = 17;                  // ms of game time per step

// The game clock's clamped total, the "now" of every effect clock.
DWORD EffectNow();

// --- the clock and finished flag all effects share ------------------------------

class TWork_IEffectCore : public ITaskWork {
 public:
  // One fixed step of the effect.
  virtual void Step() = 0;

  // clock start := now - leftover (unsigned arithmetic).
  void StartFrameClock(DWORD now, DWORD leftover) { m_clockStart = now - leftover; }
  // Runs Step once for every whole interval elapsed since the clock start and
  // returns the milliseconds left over; the clock start is not moved.
  DWORD RunElapsedFrames(DWORD now);
  // RunElapsedFrames then StartFrameClock with the leftover: one frame's run.
  void RunClock(DWORD now) { StartFrameClock(now, RunElapsedFrames(now)); }

  INT32 IsFinished() const { return m_finished; }
  void SetFinished(INT32 finished) { m_finished = finished; }
  DWORD GetFrameInterval() const { return m_interval; }
  DWORD GetClockStart() const { return m_clockStart; }

 protected:
  DWORD m_interval = kEffectFrameInterval;  // never changed after construction
  DWORD m_clockStart = 0;
  INT32 m_finished = 0;
};

// The base of the main-slot effects: adds the start flag.
class TWork_IEffect : public TWork_IEffectCore {
 public:
  INT32 IsStarted() const { return m_started; }
  void SetStarted(INT32 started) { m_started = started; }

 protected:
  INT32 m_started = 0;
};

// The fade-out both particle bases share: a length in steps and a countdown;
// the draw alpha falls linearly from 255 (L-1)/L to 0 over L steps.
class CEffectFadeOut {
 public:
  // length = countdown = ms x 60 / 1000 (unsigned); 16 ms or less gives 0,
  // which never finishes (commands end such effects at once instead).
  void SetFadeOut(DWORD milliseconds);
  void SetFadeOutFrames(DWORD frames);
  // True when a length of at least 1 was set and the countdown reached 0.
  bool IsFadeOutFinished() const { return m_length >= 1 && m_countdown == 0; }
  // Once per step, before the particles move.
  void StepFadeOut();
  BYTE GetDrawAlpha() const { return m_alpha; }
  DWORD GetFadeOutLength() const { return m_length; }
  DWORD GetFadeOutCountdown() const { return m_countdown; }

 private:
  DWORD m_length = 0;
  DWORD m_countdown = 0xFFFFFFFFu;
  BYTE m_alpha = 255;
};

class TWork_IEffectPolygon : public TWork_IEffect, public CEffectFadeOut {};

// An effect drawn from pictures of a texture list loaded on the worker thread.
class TWork_IEffectAnimation : public TWork_IEffect, public CEffectFadeOut {
 public:
  CVpakMulTextureLoader& TextureList() { return m_textures; }

 protected:
  CVpakMulTextureLoader m_textures;
};

// The base of the moment effects and light balls: the fourth field is the
// effect's progress (a light ball's radius) in place of a start flag.
class TWork_IEffectMoment : public TWork_IEffectCore {
 public:
  INT32 GetProgress() const { return m_progress; }

 protected:
  INT32 m_progress = 0;
};

// --- state functions --------------------------------------------------------------

// The idle state: does nothing.
void EffectIdleState(void* record);

// --- shared wave tables ------------------------------------------------------------

constexpr int kWaveTableSize = 512;
constexpr int kEffectGridRows = 29;
constexpr int kEffectGridColumns = 52;

// Fills the cosine and sine tables (cos and sin of i pi / 256) and a fresh
// random phase grid (rand mod 360 whole degrees, in radians, row-major).
void BuildWaveTables();
// The tables' entry at trunc(x x 57.8) AND 511: one table period spans an
// argument of about 8.86. Any finite x gives an index in range; a value
// beyond the 32-bit range wraps as an integer would, a non-finite one takes 0.
float WaveCos(float x);
float WaveSin(float x);
int WaveTableIndex(float x);
float WavePhase(int row, int column);

// --- creators -----------------------------------------------------------------------

// Makes a task of work class Work in the slot, with the work deleted by its
// release procedure: the first move procedure and move priority, the draw
// procedure and draw priority; linked under the scenario task's parent
// (active, invisible). The work is handed to prepare before linking (its
// parameters); E_FAIL (logged) when the task or work cannot be made, with
// nothing left linked; 0x80040200 (busy) while the slot holds a task.
template <class Work, class Prepare>
HRESULT CreateEffectTask(CTaskInfo** slot, CTaskInfo* scenarioTask, TaskProcedure move,
                         DWORD movePriority, TaskProcedure draw, DWORD drawPriority,
                         Prepare&& prepare, Work** out = nullptr);

// The work of the task as an effect of class T: the checked lookup (logged;
// E_INVALIDARG for no task, 0x80040203 without a work, 0x80040204 for a work of
// another class).
template <class T>
HRESULT GetEffectWork(CTaskInfo* task, T** out) {
  return GetTaskWork(task, out);
}

// The task's work as T for a task procedure: null, with the failure logged,
// for a task without a work of that class (the procedure then answers Error).
template <class T>
T* EffectProcedureWork(CTaskInfo* task) {
  T* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) LOG_HR(hr);
  return work;
}

// Begins the scene of an effect's draw; false, with the failure logged, when
// it cannot begin.
bool BeginEffectScene(SceneScope* scene);

// --- task-level operations ----------------------------------------------------------

// The finished flag of any effect's work (main-slot effects, moment effects
// and light balls); 0 for a task without an effect work (logged).
INT32 IsEffectTaskFinished(CTaskInfo* task);
// Sets the start flag; effects that wait for it begin on their next move.
HRESULT StartEffectTask(CTaskInfo* task);
// Stops the task: neither moved nor drawn again; the controller releases it
// after the draw pass, which deletes the work and clears the owner slot.
void StopEffectTask(CTaskInfo* task);
// Ends the task and clears its owner slot at once.
void EndEffectTask(CTaskInfo* task);
HRESULT SetPolygonEffectFadeOut(CTaskInfo* task, DWORD milliseconds);
bool IsPolygonEffectFadeOutFinished(CTaskInfo* task);

// A task procedure for animation effects: when the work's texture list has
// finished loading, the procedure saved when the wait was entered resumes.
// Enter it with SetTaskProcedure(task, &WaitEffectTexturesLoaded, next).
TaskResult WaitEffectTexturesLoaded(CTaskInfo* task);

// --- the procedures most effects share ----------------------------------------------

// [one Step,] StartFrameClock(now, 0), show the task, switch to
// EffectRunProcedure.
void BeginEffectRun(CTaskInfo* task, TWork_IEffectCore* work, bool stepFirst);
// The run: the frame clock's steps of this frame.
TaskResult EffectRunProcedure(CTaskInfo* task);
// Waiting for the start flag (StartEffectTask), then BeginEffectRun with one
// Step first, or without.
TaskResult EffectWaitStartStepFirst(CTaskInfo* task);
TaskResult EffectWaitStartNoStep(CTaskInfo* task);
// The first move of effects that have no waiting state: BeginEffectRun at once
// without a Step.
TaskResult EffectStartAtOnce(CTaskInfo* task);
// Only Continue (the waiting state of effects a start function switches on).
TaskResult EffectIdleProcedure(CTaskInfo* task);

// --- drawing helpers -------------------------------------------------------------------

// Alpha blending on, operation add, source alpha over inverse source alpha;
// stage 0 colour and alpha from the diffuse colour; untextured 20-byte
// pre-transformed vertices. The common state of the untextured effects.
void SetDiffuseEffectStates(IDirect3DDevice9* device);
// The same, with stage 0 alpha = diffuse x texture factor and the texture
// factor's alpha set to alpha (the particle effects' fade-out).
void SetFadingDiffuseEffectStates(IDirect3DDevice9* device, BYTE alpha);

// --- template definitions -------------------------------------------------------------

void LogEffectCreateFailure(const SourceLocation* location);

template <class Work, class Prepare>
HRESULT CreateEffectTask(CTaskInfo** slot, CTaskInfo* scenarioTask, TaskProcedure move,
                         DWORD movePriority, TaskProcedure draw, DWORD drawPriority,
                         Prepare&& prepare, Work** out) {
  if (slot != nullptr && *slot != nullptr) {
    // The slot's task is another effect's (or one not yet released).
    LogEffectCreateFailure(KP_HERE);
    return KP_E_BUSY;
  }
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  if (task == nullptr) {
    LogEffectCreateFailure(KP_HERE);
    return E_FAIL;
  }
  CTaskWorkAlloc<Work> allocator;
  Work* work = nullptr;
  if (SetupTaskWork(task, &StopTaskAndDeleteWork, &allocator, "") == nullptr ||
      FAILED(GetTaskWork(task, &work))) {
    ReleaseTask(task, __FILE__, __LINE__);
    LogEffectCreateFailure(KP_HERE);
    return E_FAIL;
  }
  prepare(work);
  task->SetPriority(movePriority);
  SetTaskProcedure(task, move, nullptr);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskDrawProcedure(task, draw, nullptr);
  LinkTask(scenarioTask != nullptr ? scenarioTask->GetParent() : nullptr, task, 1);
  if (out != nullptr) *out = work;
  return S_OK;
}
