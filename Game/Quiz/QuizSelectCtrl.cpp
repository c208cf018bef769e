// The quiz-mode selection control.
#include <cstring>

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Quiz/QuizSelect.h"
#include "Game/Quiz/QuizSelectCommon.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

using namespace quizui;

// The fade-in and the slide run one after the other, so the first screen starts about 400 + 350 =
// 750 ms after the pictures are ready, unless a ramp is skipped.
constexpr DWORD kIntroMs = 400;
constexpr DWORD kSlideMs = 350;
constexpr DWORD kCaptionFadeMs = 400;
constexpr DWORD kCloseFadeMs = 800;
constexpr INT32 kQuizBgm = 13;

// Gives null when the work lookup fails, so callers test the pointer before they touch any state.
CCharaSelectCtrlWork* Work(CTaskInfo* task) {
  CCharaSelectCtrlWork* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

// Lays the caption text out at full alpha.
void SetCaption(CCharaSelectCtrlWork* w, const char* text) {
  w->captionText = text;
  w->plateSquare.SetTexture(FindPicture(&w->textures, kCharaSelectBg));
  w->plateSquare.SetSourceRect(0, 613, 526, 679);
  w->caption.SetText(text, 24, 600);
  // Starting the ramp and finishing it at once leaves it at its end value. Draw copies the ramp's
  // value into the caption every frame, so setting the caption's alpha alone would not last.
  w->captionAlpha.Start(kCaptionFadeMs, 0, 255);
  w->captionAlpha.Finish();
  w->caption.SetAlpha(255);
}

void Setup(CCharaSelectCtrlWork* w) {
  CTexture* bg = FindPicture(&w->textures, kCharaSelectBg);
  if (bg == nullptr) return;
  w->background.SetTexture(bg);
  w->background.SetSourceRect(1, 1, 801, 601);
  // The 800 x 600 picture fills the screen.
  w->background.SetScaleX(1024.0f / 800.0f);
  // The two scales differ, 1.28 across and 0.96 down, so the picture is stretched unevenly to
  // reach 1024 x 576.
  w->background.SetScaleY(576.0f / 600.0f);
  w->background.SetAlpha(0);
  w->backgroundRamp.Start(kIntroMs, 0, 255);
  // The sub-screens are handed a pointer to this param and find the shared pictures through it, so
  // it must be filled in before StartSubScreens runs.
  w->param.textures = &w->textures;
  const DWORD screens = w->param.screens;
  // When both screens are asked for, the character caption comes first; CaptionOut swaps in the
  // question caption later.
  SetCaption(w, (screens & SQuizSelectParam::kScreenCharacter) ? kQuizCaptionCharacter
                                                               : kQuizCaptionQuestion);
  // Needs the source rectangle that SetCaption has just set. The plate is 526 x 66, so x = 512 -
  // 263 = 249 centres it, and y = -66 puts it just above the screen, from where it slides down to
  // 20.
  const INT width = Width(w->plateSquare), height = Height(w->plateSquare);
  w->plate.x = 512 - width / 2;
  w->plate.y = -height;
  w->slide.Start(kSlideMs, static_cast<SHORT>(-height), 20);
}

// Starts the screens still to come; S_FALSE when one of them could not be
// made (its creator logged why).
HRESULT StartSubScreens(CCharaSelectCtrlWork* w, bool wait, bool cancelForbidden) {
  if (w->param.screens & SQuizSelectParam::kScreenCharacter) {
    KP_RETURN_IF_FAILED(CreateCharaSelectTask(&w->charaSelectTask, w->ownTask, &w->param));
    // Clearing the bit once the screen has been created lets a later call start just what is left,
    // without making the same screen twice.
    w->param.screens &= ~SQuizSelectParam::kScreenCharacter;
    // The creator can succeed and still leave no task. That case is passed on as S_FALSE, apart
    // from real failures, so that the caller can close quietly.
    if (w->charaSelectTask == nullptr) return S_FALSE;
  }
  if (w->param.screens & SQuizSelectParam::kScreenQuestion) {
    KP_RETURN_IF_FAILED(CreateQuestionSelectTask(&w->questionSelectTask, w->ownTask, &w->param,
                                                 wait, cancelForbidden));
    w->param.screens &= ~SQuizSelectParam::kScreenQuestion;
    if (w->questionSelectTask == nullptr) return S_FALSE;
  }
  return S_OK;
}

// The closing fade; the control ends when it has run out.
void Close(CCharaSelectCtrlWork* w) {
  const HRESULT hr = CreateFadeTask(&w->fadeTask, nullptr, kCloseFadeMs, 0, 0, 0,
                                    w->param.movePriority + 100, w->param.drawPriority + 100);
  if (FAILED(hr)) LOG_HR(hr);  // without a fade the control ends next frame
  w->state = 3;
}

// After StartSubScreens: a screen that could not be made ends the exchange
// without a choice, so that the quiz ends rather than waiting on it.
void CloseUnlessStarted(CCharaSelectCtrlWork* w, HRESULT started) {
  // Both S_OK and S_FALSE count as success, so the FAILED checks of the callers let S_FALSE
  // through and it has to be tested for by value here.
  if (started != S_FALSE) return;
  w->param.character = 0;
  w->param.question = 0;
  Close(w);
}

// The state handlers.
HRESULT WaitForResult(CCharaSelectCtrlWork* w) {
  // The sub-screens share w->param, so a choice shows up here as a changed result. The caption
  // starts to fade out while the next screen is being created.
  if (w->param.result == SQuizSelectParam::kResultChosen) {
    w->captionAlpha.Start(kCaptionFadeMs, 255, 0);
    w->state = 1;
    const HRESULT hr = StartSubScreens(w, true, false);
    KP_RETURN_IF_FAILED(hr);
    // Comes after state has been set to 1, because Close must have the last word and move it to 3.
    CloseUnlessStarted(w, hr);
    return S_OK;
  }
  if (w->param.result == SQuizSelectParam::kResultOver) Close(w);
  return S_OK;
}

// Fades the old caption out, then changes the text while it is invisible and hands over to
// CaptionIn.
HRESULT CaptionOut(CCharaSelectCtrlWork* w) {
  w->captionAlpha.AdvanceSkippable(static_cast<INT>(Step()));
  w->caption.SetAlpha(static_cast<BYTE>(w->captionAlpha.GetValue()));
  if (w->captionAlpha.IsRunning()) return S_OK;
  SetCaption(w, kQuizCaptionQuestion);
  // SetCaption left the ramp finished at 255. Restarting it from 0 keeps the new text from
  // flashing at full strength before its fade-in.
  w->captionAlpha.Start(kCaptionFadeMs, 0, 255);
  w->caption.SetAlpha(0);
  w->state = 2;
  return S_OK;
}

// Fades the question caption in and then goes back to waiting for a result.
HRESULT CaptionIn(CCharaSelectCtrlWork* w) {
  w->captionAlpha.AdvanceSkippable(static_cast<INT>(Step()));
  w->caption.SetAlpha(static_cast<BYTE>(w->captionAlpha.GetValue()));
  if (w->captionAlpha.IsRunning()) return S_OK;
  w->state = 0;
  // WaitForResult would take the old choice a second time if it were still set when state 0
  // resumes.
  w->param.result = SQuizSelectParam::kResultNone;
  if (w->questionSelectTask != nullptr)
    KP_RETURN_IF_FAILED(SetQuestionSelectInputMode(w->questionSelectTask, false));
  return S_OK;
}

HRESULT WaitForFade(CCharaSelectCtrlWork* w) {
  if (!IsFadeRunning(w->fadeTask)) w->state = -1;
  return S_OK;
}

// Indexed by state: 0 waits, 1 and 2 change the caption, 3 waits for the closing fade. A new
// handler must keep this order, and Main must filter out negative states before indexing.
HRESULT(*const kStates[])
(CCharaSelectCtrlWork*) = {&WaitForResult, &CaptionOut, &CaptionIn, &WaitForFade};

// Can run twice, from End and again from ReleaseControl. The task pointers are nulled and the
// state is marked as ended, so the second pass finds nothing left to stop.
void ShutDown(CCharaSelectCtrlWork* w) {
  w->textures.Release();
  w->param.textures = nullptr;
  EndTask(w->charaSelectTask);
  EndTask(w->questionSelectTask);
  EndTask(w->fadeTask);
  w->charaSelectTask = w->questionSelectTask = w->fadeTask = nullptr;
  // The music is stopped on the first pass only; a later release must not silence music that
  // something else has started since.
  if (w->state != CCharaSelectCtrlWork::kStateEnded) {
    w->state = CCharaSelectCtrlWork::kStateEnded;
    KP_LOG_IF_FAILED(StopAllBgm());
  }
}

TaskResult ReleaseControl(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = nullptr;
  // The sub-screens hold pointers into this work, so they are ended before the work is deleted.
  if (SUCCEEDED(FindTaskWork(task, &w)) && w != nullptr) ShutDown(w);
  return StopTaskAndDeleteWork(task);
}

}  // namespace

CCharaSelectCtrlWork::~CCharaSelectCtrlWork() { textures.Release(); }

HRESULT CreateCharaSelectCtrlTask(CTaskInfo** out, CTaskInfo* parent,
                                  const SQuizSelectParam* param) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  SetCursorState(0);
  CTaskInfo* task = nullptr;
  CCharaSelectCtrlWork* w =
      CreateWorkTask<CCharaSelectCtrlWork>(out, "CCharaSelectCtrlWork", &task, &ReleaseControl);
  // Failure to make the control is reported as success with a null task. IsCharaSelectCtrlRunning
  // answers false for null, so a caller that polls it sees the selection as over.
  if (w == nullptr && out != nullptr) *out = nullptr;
  KP_FAIL_IF(w == nullptr, S_OK);  // no control: the quiz ends
  // The control works on its own copy, so the results are written there and must be fetched with
  // GetCharaSelectCtrlResult; the caller's struct does not change.
  w->param = *param;
  task->SetPriority(param->movePriority);
  SetTaskDrawPriority(task, param->drawPriority);
  SetTaskProcedure(task, &QuizCtrlSteps::Load, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->Show();
  LinkTask(parent, task, 1);
  w->ownTask = task;
  KP_LOG_IF_FAILED(PlayQuizBgm(kQuizBgm, true));
  return S_OK;
}

bool IsCharaSelectCtrlRunning(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = nullptr;
  if (task == nullptr || FAILED(FindTaskWork(task, &w)) || w == nullptr) return false;
  return w->state != CCharaSelectCtrlWork::kStateEnded;
}

// Also works after the control has ended, because End keeps the work alive until the task is
// released. Either output pointer may be null. Both values are 0 when a screen could not be
// started.
HRESULT GetCharaSelectCtrlResult(CTaskInfo* task, LONG* character, LONG* question) {
  CCharaSelectCtrlWork* w = Work(task);
  KP_FAIL_IF(w == nullptr, E_FAIL);
  if (character) *character = w->param.character;
  if (question) *question = w->param.question;
  return S_OK;
}

namespace QuizCtrlSteps {

TaskResult Load(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  w->textures.Init();
  HRESULT hr = S_OK;
  // After the first failure the remaining pictures are skipped, so hr keeps the error that is
  // reported below.
  for (const char* name : {kCharaSelectBg, kCharaSelectFace, kQuestionParts})
    if (SUCCEEDED(hr)) hr = w->textures.AddTexture(kQuizArchive, name, 1);
  if (SUCCEEDED(hr)) hr = w->textures.StartLoading();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &LoadWait, nullptr);
  return TaskResult::Continue;
}

TaskResult LoadWait(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (!w->textures.IsLoadingFinished()) return TaskResult::Continue;
  Setup(w);
  SetTaskProcedure(task, &Intro, nullptr);
  // Drawing is switched on only now, since Setup has just given the squares their textures.
  SetTaskDrawProcedure(task, &Draw, nullptr);
  return TaskResult::Continue;
}

TaskResult Intro(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const INT step = static_cast<INT>(Step());
  w->backgroundRamp.AdvanceSkippable(step);
  w->background.SetAlpha(static_cast<BYTE>(w->backgroundRamp.GetValue()));
  // The plate does not move until the background is fully faded in, and the sub-screens wait for
  // both.
  if (w->backgroundRamp.IsRunning()) return TaskResult::Continue;
  w->slide.AdvanceSkippable(step);
  w->plate.y = w->slide.GetValue();
  if (w->slide.IsRunning()) return TaskResult::Continue;
  const HRESULT hr = StartSubScreens(w, false, true);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  CloseUnlessStarted(w, hr);
  SetTaskProcedure(task, &Main, nullptr);
  return TaskResult::Continue;
}

TaskResult Main(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // WaitForFade sets -1 when the fade is over. It must be caught here, before the state is used as
  // an index.
  if (w->state < 0) {
    SetTaskProcedure(task, &End, nullptr);
    return TaskResult::Continue;
  }
  const HRESULT hr = kStates[w->state](w);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult End(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ShutDown(w);
  // The task stays in place, idle and undrawn, so that its owner can still read the result.
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  return TaskResult::Continue;
}

TaskResult Draw(CTaskInfo* task) {
  CCharaSelectCtrlWork* w = Work(task);
  // When the scene could not be begun, the function must leave before EndScene.
  if (w == nullptr || !BeginDraw()) return TaskResult::Continue;
  if (w->background.GetTexture() != nullptr) w->background.Draw();
  if (w->plateSquare.GetTexture() != nullptr) {
    Place(&w->plateSquare, w->plate, w->plate.pivotX, w->plate.pivotY);
    w->plateSquare.Draw();
    LONG textWidth = 0, textHeight = 0;
    w->caption.Measure(&textWidth, &textHeight);
    w->caption.SetPosition(w->plateSquare.GetX(), w->plateSquare.GetY());
    // The caption takes the plate's position, rotation and scales, so both move as one. Its centre
    // is shifted by half the difference in width: for a 300 wide text on the 526 wide plate that
    // is 263 - 150 = 113, plus the fixed 10.
    w->caption.SetCentre(
        w->plateSquare.GetCentreX() - 10 - (Width(w->plateSquare) / 2 - textWidth / 2),
        w->plateSquare.GetCentreY() - 20);
    w->caption.SetRotation(w->plate.rotationDegrees);
    w->caption.SetScaleX(w->plate.scaleX);
    w->caption.SetScaleY(w->plate.scaleY);
    w->caption.SetAlpha(static_cast<BYTE>(w->captionAlpha.GetValue()));
    w->caption.Draw();
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

}  // namespace QuizCtrlSteps
