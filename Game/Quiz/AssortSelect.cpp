/*
 * Lets the player choose one of three windows: the background fades in, the windows slide in, a
 * click opens a window's large picture, and a second input confirms it or goes back. Each function
 * in AssortSteps is a move procedure that installs its successor, with ZoomOut leading back to
 * Choice and FadeWait ending the run. The pictures come from textures the caller gives or from the
 * task's own loader. A given spare texture is borrowed for the large picture and must get its old
 * source back before the large picture's list is released. The caller polls GetAssortSelectResult
 * for the outcome.
 */
#include "Game/Quiz/AssortSelect.h"

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Quiz/QuizCharaTable.h"
#include "Game/Quiz/QuizSelectCommon.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

using namespace quizui;
using W = CTWork_AssortSelect;

constexpr char kBackgroundPicture[] = "AssortSelectBg.png";
const char* const kWindowPictures[kAssortWindowCount] = {"PemuroiAssort.png", "DornaAssort.png",
                                                         "SokiAssort.png"};
const char* const kLargePictures[kAssortWindowCount] = {"PemuroiAssortEx.png", "DornaAssortEx.png",
                                                        "SokiAssortEx.png"};
// A row for each window; the column is the state set by Choice: 0 at rest, 1 pointed at, 2
// clicked.
const RECT kWindowRects[kAssortWindowCount][3] = {
    {{0, 8, 512, 175}, {0, 175, 512, 342}, {0, 342, 512, 509}},
    {{0, 11, 512, 177}, {0, 177, 512, 343}, {0, 343, 512, 509}},
    {{0, 8, 512, 175}, {0, 175, 512, 342}, {0, 342, 512, 509}},
};
constexpr INT kWindowY[kAssortWindowCount] = {24, 216, 409};
constexpr DWORD kWindowMs = 350;
constexpr DWORD kBackgroundMs = 600;
constexpr DWORD kZoomMs = 600;
constexpr DWORD kFadeMs = 600;
// Compared with the motion value of the window before, not with elapsed time.
constexpr float kNextWindowAt = 0.7f;

W* Work(CTaskInfo* task) {
  W* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

// A single texture given switches the whole task to the caller's set; slots left null are then not
// loaded.
bool HasGiven(const W* w) {
  for (CVTexture* t : w->given)
    if (t != nullptr) return true;
  return false;
}

// Gives the spare texture its former source again. The flag makes repeated calls harmless, and it
// also tells a spare that had no source (savedSource null) from one that was not borrowed.
void RestoreSpare(W* w) {
  if (!w->spareSaved) return;
  CVTexture* spare = w->given[kAssortTexSpare];
  if (spare != nullptr) {
    spare->DetachSource();
    if (w->savedSource != nullptr) spare->SetSource(w->savedSource);
    KP_LOG_IF_FAILED(spare->Update(true));
  }
  w->savedSource = nullptr;
  w->spareSaved = false;
}

// Left edge for a slide value from 0 to 1. At 0 a window lies just outside the 1024-wide screen,
// the middle one to the right and the others to the left. At 1 the width cancels out and they rest
// at x = 232, 147 (1024 - 877) and 50.
INT WindowX(const W* w, DWORD i, float value) {
  const INT width = Width(w->windows[i]);
  switch (i) {
    case 0: return -width + static_cast<INT>((width + 232) * value);
    case 1: return 1024 - static_cast<INT>(877 * value);
    default: return -width + static_cast<INT>((width + 50) * value);
  }
}

bool CheckWork(CTaskInfo* task) {
  W* w = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &w), false);
  return true;
}

bool CheckWorkAndState(CTaskInfo* task) {
  if (!CheckWork(task)) return false;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  return true;
}

// Draws back to front, so the large picture covers the windows. If the scene cannot begin, the
// frame is skipped and the task goes on.
TaskResult DrawWith(CTaskInfo* task, bool withLarge) {
  W* w = Work(task);
  if (w == nullptr || !BeginDraw()) return TaskResult::Continue;
  w->background.Draw();
  for (CAssortWindow& window : w->windows) window.Draw();
  if (withLarge) w->large.Draw();
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

TaskResult DrawPlain(CTaskInfo* task) { return DrawWith(task, false); }
TaskResult DrawLarge(CTaskInfo* task) { return DrawWith(task, true); }

TaskResult ReleaseAssort(CTaskInfo* task) {
  W* w = nullptr;
  if (SUCCEEDED(FindTaskWork(task, &w)) && w != nullptr) {
    // Has to precede the release of largeTextures, because the borrowed spare reads from a system
    // texture in that list.
    RestoreSpare(w);
    w->textures.Release();
    w->largeTextures.Release();
  }
  return StopTaskAndDeleteWork(task);
}

// Background and window alphas from the background motion, the large
// picture's from its own.
void ApplyZoom(W* w) {
  const BYTE back = Alpha(w->backgroundMotion.GetValue());
  w->background.SetAlpha(back);
  for (CAssortWindow& window : w->windows) window.SetAlpha(back);
  w->large.SetAlpha(Alpha(w->largeMotion.GetValue()));
}

}  // namespace

void CAssortWindow::SetState(LONG state) {
  m_state = state;
  // A state outside 0 to 2 is stored but leaves the source rectangle as it was.
  if (m_rects != nullptr && state >= 0 && state < 3) SetSourceRectFromRect(m_rects[state]);
}

W::~CTWork_AssortSelect() {
  RestoreSpare(this);
  textures.Release();
  largeTextures.Release();
}

HRESULT CreateAssortSelectTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority,
                               DWORD drawPriority, CVTexture* const* textures) {
  SetCursorState(0);
  CTaskInfo* task = nullptr;
  W* w = CreateWorkTask<W>(out, "CTWork_AssortSelect", &task, &ReleaseAssort);
  KP_FAIL_IF(w == nullptr, E_FAIL);
  w->movePriority = movePriority;
  w->drawPriority = drawPriority;
  // A given array must have kAssortTexCount entries, as that many are read; null makes the task
  // load its own pictures.
  if (textures != nullptr)
    for (DWORD i = 0; i < kAssortTexCount; ++i) w->given[i] = textures[i];
  task->SetLostDeviceHandler(&CheckWork);
  task->SetResetDeviceHandler(&CheckWorkAndState);
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskProcedure(task, &AssortSteps::Load, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->Show();
  LinkTask(parent, task, 1);
  return S_OK;
}

// Adds the background and the three windows. The large pictures are left out, since Choice loads
// the one it needs after a click.
HRESULT AddAssortPictures(CVpakMulTextureLoader* list) {
  KP_FAIL_IF(list == nullptr, E_INVALIDARG);
  for (const char* name : kWindowPictures)
    KP_RETURN_IF_FAILED(list->AddTexture(kQuizArchive, name, 1));
  KP_RETURN_IF_FAILED(list->AddTexture(kQuizArchive, kBackgroundPicture, 1));
  return S_OK;
}

// Fills the layout that Wait reads from the given textures, with window i at slot 1 + i. A picture
// not in the list gives null.
void FindAssortPictures(const CVpakMulTextureLoader* list, CVTexture* out[1 + kAssortWindowCount]) {
  const STextureLoadEntry* background = list->FindTexture(kQuizArchive, kBackgroundPicture);
  out[kAssortTexBackground] = background != nullptr ? background->pair.video : nullptr;
  for (DWORD i = 0; i < kAssortWindowCount; ++i) {
    const STextureLoadEntry* window = list->FindTexture(kQuizArchive, kWindowPictures[i]);
    out[1 + i] = window != nullptr ? window->pair.video : nullptr;
  }
}

// Meant to be polled: 0 to 2 is the chosen window, and getting it also ends the task. A missing
// task or work gives -2.
INT GetAssortSelectResult(CTaskInfo* task) {
  W* w = nullptr;
  if (task == nullptr || FAILED(FindTaskWork(task, &w)) || w == nullptr) {
    EndTask(task);
    return -2;
  }
  if (w->result >= 0) EndTask(task);
  return w->result;
}

namespace AssortSteps {

TaskResult Load(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (!HasGiven(w)) {
    w->textures.Init();
    HRESULT hr = AddAssortPictures(&w->textures);
    if (SUCCEEDED(hr)) hr = w->textures.StartLoading();
    if (FAILED(hr)) {
      ReportError(KP_HERE, hr);
      return TaskResult::Error;
    }
  }
  SetTaskProcedure(task, &Wait, nullptr);
  return TaskResult::Continue;
}

TaskResult Wait(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const bool given = HasGiven(w);
  // Given textures need no waiting, so the step passes straight on in that case.
  if (!given && !w->textures.IsLoadingFinished()) return TaskResult::Continue;
  w->background.SetTexture(given ? w->given[kAssortTexBackground]
                                 : FindPicture(&w->textures, kBackgroundPicture));
  w->background.SetSourceRect(0, 0, 1024, 576);
  w->background.SetAnchor(0);
  w->background.SetAlpha(0);
  for (DWORD i = 0; i < kAssortWindowCount; ++i) {
    CAssortWindow& window = w->windows[i];
    window.SetTexture(given ? w->given[1 + i] : FindPicture(&w->textures, kWindowPictures[i]));
    window.SetRects(kWindowRects[i]);
    window.SetState(0);
    window.SetAnchor(0);
    // The same places WindowX gives for a value of 0, so the slide starts without a jump.
    window.SetLeftTop(i == 1 ? 1024 : -Width(window), kWindowY[i]);
    window.SetAlpha(0);
    w->windowMotion[i].StartMs(kWindowMs, 0.0f, 1.0f, 0);
  }
  w->large.SetAnchor(0);
  w->backgroundMotion.StartMs(kBackgroundMs, 0.0f, 1.0f, 0);
  SetTaskProcedure(task, &Appear, nullptr);
  SetTaskDrawProcedure(task, &DrawPlain, nullptr);
  return TaskResult::Continue;
}

TaskResult Appear(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const DWORD step = Step();
  w->backgroundMotion.AdvanceSkippableMs(step);
  w->background.SetAlpha(Alpha(w->backgroundMotion.GetValue()));
  // The windows hold still until the background has finished its fade.
  if (w->backgroundMotion.IsRunning()) return TaskResult::Continue;
  bool running = false;
  for (DWORD i = 0; i < kAssortWindowCount; ++i) {
    // Window 1 sets off once window 0 has reached 0.7, and window 2 once window 1 has. The earlier
    // window was advanced in this same pass, so its new value counts at once.
    if (i == 0 || w->windowMotion[i - 1].GetValue() >= kNextWindowAt)
      w->windowMotion[i].AdvanceSkippableMs(step);
    if (w->windowMotion[i].IsRunning()) running = true;
    const float v = w->windowMotion[i].GetValue();
    w->windows[i].SetAlpha(Alpha(v));
    w->windows[i].SetLeftTop(WindowX(w, i, v), kWindowY[i]);
  }
  if (!running) SetTaskProcedure(task, &Choice, nullptr);
  return TaskResult::Continue;
}

TaskResult Choice(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  LONG pointed = -1;
  // Puts all windows back to rest and takes the lowest-numbered one under the pointer, so at most
  // one is highlighted where they overlap.
  for (DWORD i = 0; i < kAssortWindowCount; ++i) {
    w->windows[i].SetState(0);
    if (pointed < 0 && w->windows[i].IsUnderPointer()) pointed = static_cast<LONG>(i);
  }
  if (pointed < 0) {
    w->tracker.Reset();
    return TaskResult::Continue;
  }
  CAssortWindow& window = w->windows[pointed];
  w->tracker.Set(0, pointed);
  window.SetState(1);
  w->tracker.PlaySoundOnChange(0);
  if (!g_InputPlus.IsPressed(kInputLeftClick)) return TaskResult::Continue;
  window.SetState(2);
  w->tracker.Reset();
  w->tracker.Set(0, pointed);
  RequestSystemSe(1);
  w->pending = pointed;
  // Drops the list of an earlier choice before the new one is queued.
  w->largeTextures.Release();
  w->largeTextures.Init();
  HRESULT hr = w->largeTextures.AddTexture(kQuizArchive, kLargePictures[pointed], 1);
  if (SUCCEEDED(hr)) hr = w->largeTextures.StartLoading();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // Both motions are set up here but first advanced in Zoom, after ZoomInWait has seen the loading
  // finish. The background and windows fade out while the large picture fades in.
  w->backgroundMotion.StartMs(kZoomMs, 1.0f, 0.0f, 0);
  w->largeMotion.StartMs(kZoomMs, 0.0f, 1.0f, 0);
  SetTaskProcedure(task, &ZoomInWait, nullptr);
  return TaskResult::Continue;
}

TaskResult ZoomInWait(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (!w->largeTextures.IsLoadingFinished()) return TaskResult::Continue;
  STextureLoadEntry* e = w->largeTextures.FindTexture(kQuizArchive, kLargePictures[w->pending]);
  CVTexture* spare = w->given[kAssortTexSpare];
  // With a spare, the loaded system texture becomes its source and Update fills it from there; the
  // old source is kept for RestoreSpare. Without one, the loader's own video texture is shown, or
  // none if the entry is not found.
  if (HasGiven(w) && spare != nullptr && e != nullptr) {
    w->savedSource = spare->GetSource();
    w->spareSaved = true;
    spare->DetachSource();
    HRESULT hr = spare->SetSource(e->pair.system);
    if (SUCCEEDED(hr)) hr = spare->Update(true);
    // A failure here is logged and the zoom goes on.
    if (FAILED(hr)) LOG_HR(hr);
    w->large.SetTexture(spare);
  } else {
    w->large.SetTexture(e ? e->pair.video : nullptr);
  }
  w->large.SetSourceRect(0, 0, 1024, 576);
  w->large.SetAlpha(0);
  SetTaskProcedure(task, &Zoom, nullptr);
  SetTaskDrawProcedure(task, &DrawLarge, nullptr);
  return TaskResult::Continue;
}

// One step of both zoom motions, applied; true while either still runs.
bool StepZoom(W* w) {
  bool running = w->backgroundMotion.AdvanceSkippableMs(Step()) != 0;
  // The call stands left of the || so that the second motion advances even while the first still
  // runs; the other way round it would be short-circuited.
  running = (w->largeMotion.AdvanceSkippableMs(Step()) != 0) || running;
  ApplyZoom(w);
  return running;
}

TaskResult Zoom(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (StepZoom(w)) return TaskResult::Continue;
  // The windows are faded out by now, so the change from clicked to rest is not seen, and they
  // come back at rest if the player returns.
  for (CAssortWindow& window : w->windows) window.SetState(0);
  SetTaskProcedure(task, &Confirm, nullptr);
  return TaskResult::Continue;
}

TaskResult Confirm(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Confirming wins when both buttons are pressed in the same frame.
  if (g_InputPlus.IsPressed(kInputLeftClick | kInputDecide)) {
    RequestSystemSe(1);
    KP_LOG_IF_FAILED(CreateFadeTask(&w->fadeTask, nullptr, kFadeMs, 0, 0, 0, w->movePriority + 100,
                                    w->drawPriority + 100));
    SetTaskProcedure(task, &FadeWait, nullptr);
  } else if (g_InputPlus.IsPressed(kInputRightClick)) {
    RequestSystemSe(2);
    // The reverse of the motions started in Choice.
    w->backgroundMotion.StartMs(kZoomMs, 0.0f, 1.0f, 0);
    w->largeMotion.StartMs(kZoomMs, 1.0f, 0.0f, 0);
    SetTaskProcedure(task, &ZoomOut, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult ZoomOut(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (StepZoom(w)) return TaskResult::Continue;
  // The order matters: the spare and the sprite must let go of the large picture before its list
  // is released.
  RestoreSpare(w);
  w->large.SetTexture(nullptr);
  w->largeTextures.Release();
  w->pending = -1;
  SetTaskProcedure(task, &Choice, nullptr);
  SetTaskDrawProcedure(task, &DrawPlain, nullptr);
  return TaskResult::Continue;
}

TaskResult FadeWait(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (IsFadeRunning(w->fadeTask)) return TaskResult::Continue;
  // Published after the fade has ended, so a polling caller does not get the choice while the fade
  // still runs.
  w->result = w->pending;
  w->pending = -1;
  EndTask(w->fadeTask);
  w->fadeTask = nullptr;
  RestoreSpare(w);
  w->large.SetTexture(nullptr);
  w->textures.Release();
  w->largeTextures.Release();
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  // The background and window sprites may still refer to textures just released, so drawing has to
  // stop here. The task then idles until the result is fetched.
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  return TaskResult::Continue;
}

}  // namespace AssortSteps
