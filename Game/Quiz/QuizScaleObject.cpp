/*
 * Runs one picture through a chain of task steps, each of which installs the next: load, wait for
 * the texture, fade in, idle, and a fade-out that is started from outside. The steps share one
 * work object, where two kinds of ramp drive the drawing: four give the rectangle's edges and one
 * gives the alpha byte of the colour. The edge ramps are started when loading ends but advance
 * only in the idle step, through a member-function hook. Drawing only reads the current ramp
 * values and colour, so it changes no state.
 */
#include "Game/Quiz/QuizScaleObject.h"

#include <cstring>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// A named constant because the draw call takes its address.
constexpr INT kBlendAlpha = 1;

INT FrameMs() { return static_cast<INT>(g_GameClock.GetClampedStep()); }

}  // namespace

// The hook starts at the installer, so the first idle step only swaps in AdvanceRamps and movement
// begins one step later.
CQuizScaleObjectWork::CQuizScaleObjectWork() : idleHook(&CQuizScaleObjectWork::InstallRampHook) {}

CQuizScaleObjectWork::~CQuizScaleObjectWork() { textures.Release(); }

void CQuizScaleObjectWork::InstallRampHook() {
  // While visible is 0 the installer stays in place and tests again at each idle step.
  if (visible) idleHook = &CQuizScaleObjectWork::AdvanceRamps;
}

void CQuizScaleObjectWork::AdvanceRamps() {
  bool running = false;
  // The |= has no short circuit, so all four edges advance every frame even when an earlier one is
  // still running.
  for (CTimedRamp& ramp : ramps) running |= ramp.Advance(FrameMs());
  // With a null hook the idle step does nothing and the rectangle keeps its last values.
  if (!running) idleHook = nullptr;
}

void CQuizScaleObjectWork::StartFade(bool in) { fade.Start(fadeMs, in ? 0 : 255, in ? 255 : 0); }

RECT CQuizScaleObjectWork::CurrentRect() const {
  return RECT{ramps[0].GetValue(), ramps[1].GetValue(), ramps[2].GetValue(), ramps[3].GetValue()};
}

HRESULT CreateQuizScaleObjectTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority,
                                  DWORD drawPriority, const char* archive, const char* picture,
                                  const RECT& from, const RECT& to, INT rampMs, INT fadeMs) {
  // Lengths must stay below MAX_PATH so that the strcpy calls below fit with their terminator.
  KP_FAIL_IF(!archive || !*archive || !picture || !*picture || std::strlen(archive) >= MAX_PATH ||
                 std::strlen(picture) >= MAX_PATH || rampMs < 0 || fadeMs < 0,
             E_INVALIDARG);
  CTaskInfo* task = nullptr;
  auto* work = CreateWorkTask<CQuizScaleObjectWork>(nullptr, "CQuizScaleObjectWork", &task,
                                                    &QuizScaleObjectRelease);
  if (!work) return E_FAIL;
  std::strcpy(work->archive, archive);
  std::strcpy(work->picture, picture);
  // This edge order is the one CurrentRect relies on when it reads the ramps back.
  const LONG f[4] = {from.left, from.top, from.right, from.bottom};
  const LONG t[4] = {to.left, to.top, to.right, to.bottom};
  for (int i = 0; i < 4; ++i) {
    // Edges are kept as 16-bit values, so coordinates must lie within -32768..32767.
    work->from[i] = static_cast<SHORT>(f[i]);
    work->to[i] = static_cast<SHORT>(t[i]);
    work->ramps[i].Start(0, work->from[i], work->from[i]);
  }
  work->rampMs = rampMs;
  work->fadeMs = fadeMs;
  SetTaskProcedure(task, &QuizScaleObjectLoad, nullptr);
  // Nothing is drawn until QuizScaleObjectWait has seen the texture load finish and installs the
  // real draw procedure.
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  task->Show();
  LinkTask(parent, task, 1);
  if (out) *out = task;
  return S_OK;
}

// Replaces whatever step is current, so edge ramps still running stop where they are. The fade
// begins at 255 whatever the present alpha, so call this only after the fade-in has ended.
HRESULT StartQuizScaleObjectFadeOut(CTaskInfo* task) {
  CQuizScaleObjectWork* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->StartFade(false);
  SetTaskProcedure(task, &QuizScaleObjectFadeOut, nullptr);
  return S_OK;
}

bool IsQuizScaleObjectFinished(CTaskInfo* task) {
  CQuizScaleObjectWork* work = nullptr;
  // A task whose work cannot be fetched counts as not finished.
  return SUCCEEDED(GetTaskWork(task, &work)) && work->finished;
}

TaskResult QuizScaleObjectLoad(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  HRESULT hr = work->textures.AddTexture(work->archive, work->picture, 1);
  if (SUCCEEDED(hr)) hr = work->textures.StartLoading();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &QuizScaleObjectWait, nullptr);
  return TaskResult::Continue;
}

TaskResult QuizScaleObjectWait(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  if (!work->textures.IsLoadingFinished()) return TaskResult::Continue;
  // From here GetValue belongs to the real movement, though the edges stay put until the idle step
  // advances them.
  for (int i = 0; i < 4; ++i) work->ramps[i].Start(work->rampMs, work->from[i], work->to[i]);
  SetTaskProcedure(task, &QuizScaleObjectFadeInStart, nullptr);
  SetTaskDrawProcedure(task, &QuizScaleObjectDraw, nullptr);
  return TaskResult::Continue;
}

TaskResult QuizScaleObjectFadeInStart(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  work->StartFade(true);
  // Alpha stays 0 until the first StepFade writes the ramp's value.
  work->colour &= 0x00FFFFFFu;
  SetTaskProcedure(task, &QuizScaleObjectFadeIn, nullptr);
  return TaskResult::Continue;
}

namespace {

// One fade step: the ramp's value into the alpha byte; true once finished. The
// rectangle holds still meanwhile: only the idle step moves it.
bool StepFade(CQuizScaleObjectWork* work) {
  const bool running = work->fade.AdvanceSkippable(FrameMs());
  // The value must stay within 0..255 to fit the top byte: 128 turns 0x00FFFFFF into 0x80FFFFFF.
  work->colour = (work->colour & 0x00FFFFFFu) | (static_cast<DWORD>(work->fade.GetValue()) << 24);
  return !running;
}

}  // namespace

TaskResult QuizScaleObjectFadeIn(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  if (StepFade(work)) SetTaskProcedure(task, &QuizScaleObjectIdle, nullptr);
  return TaskResult::Continue;
}

TaskResult QuizScaleObjectIdle(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  // Read out first: called in one expression with the object it is read
  // from, it is miscompiled under GCC's sanitizers (a virtual base).
  if (const auto hook = work->idleHook) (work->*hook)();
  return TaskResult::Continue;
}

TaskResult QuizScaleObjectFadeOut(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  if (StepFade(work)) {
    work->finished = 1;
    // The task stays alive with its draw procedure installed, so its owner can still poll the
    // finished flag and then release it.
    SetTaskProcedure(task, &TaskNullMove, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult QuizScaleObjectDraw(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuizScaleObjectWork>(task);
  if (!work) return TaskResult::Error;
  // A failed BeginScene skips just this frame; returning here also avoids an EndScene without a
  // matching begin.
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetupTransforms();
  const STextureLoadEntry* entry = work->textures.FindTexture(work->archive, work->picture);
  // A missing texture skips only the square, and EndScene below still closes the scene.
  if (entry && entry->pair.video) {
    const RECT r = work->CurrentRect();
    const DWORD argb = work->colour;
    KP_LOG_IF_FAILED(DrawTLSquareColor(
        g_Graphics.GetDevice(), nullptr, static_cast<float>(r.left), static_cast<float>(r.top),
        static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top),
        entry->pair.video->GetD3DTexture(), nullptr, entry->pair.size, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
        argb, &SetBlendRenderStates, &kBlendAlpha));
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

TaskResult QuizScaleObjectRelease(CTaskInfo* task) {
  CQuizScaleObjectWork* work = nullptr;
  // The destructor calls Release as well, so it has to tolerate repeated calls.
  if (SUCCEEDED(FindTaskWork(task, &work)) && work) work->textures.Release();
  return ReleaseTaskWork(task);
}
