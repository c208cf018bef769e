/*
 * Runs a mode choice screen as a task whose move procedures each install the next: load, wait,
 * appear, input, then either leave or fade back. The work object carries the textures, motion
 * values and chosen result from one stage to the next, while the draw procedure only paints what
 * the moves have set. Both endings report through the game mode, set just before the task stops
 * itself.
 */
#include "Game/TitlePart/TitleSelect.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kArchive[] = "QG.vpak";
constexpr char kBackground[] = "titleselectbg.png";
constexpr char kLogoAtlas[] = "titleselectlogo.png";
constexpr DWORD kAppearMs = 500;
constexpr DWORD kLeaveMs = 400;
constexpr DWORD kZoomMs = 500;
constexpr DWORD kBackFadeMs = 600;
constexpr DWORD kBackFadeMovePriority = 11;
constexpr DWORD kBackFadeDrawPriority = 0xF7000000u;

// One row for each logo, with the normal, highlighted and chosen rectangles in that order. The
// rectangles within a row are equal in size (391 by 237 throughout the first), which the layout
// relies on because it measures the first one only.
const RECT kLogoRects[4][3] = {
    {{0, 0, 391, 237}, {391, 0, 782, 237}, {0, 237, 391, 474}},
    {{0, 474, 323, 702}, {391, 465, 714, 693}, {391, 237, 714, 465}},
    {{6, 723, 424, 960}, {6, 723, 424, 960}, {6, 723, 424, 960}},
    {{428, 724, 712, 766}, {428, 768, 712, 810}, {428, 812, 712, 854}},
};
const DWORD kLogoRectCounts[4] = {3, 3, 1, 3};

CTWork_TitleSelect* Work(CTaskInfo* task) {
  CTWork_TitleSelect* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

// Clamping comes before the cast so that a value outside 0 to 1 cannot wrap the byte; the fraction
// is cut off, so 0.5 gives 127.
BYTE AlphaOf(float value) { return static_cast<BYTE>(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

// Alphas and slides from the four appear/leave values.
void ApplyAppear(CTWork_TitleSelect* work) {
  // Value 0 drives the background and the back logo together, value 1 the heading, and values 2
  // and 3 one mode logo each, position included.
  const float v0 = work->appear[0].GetValue();
  work->background.SetAlpha(AlphaOf(v0));
  work->logos[3].SetAlpha(AlphaOf(v0));
  work->logos[2].SetAlpha(AlphaOf(work->appear[1].GetValue()));
  const float v2 = work->appear[2].GetValue();
  const float v3 = work->appear[3].GetValue();
  work->logos[0].SetAlpha(AlphaOf(v2));
  work->logos[1].SetAlpha(AlphaOf(v3));
  // With a width of 323 this is 161 - 55 = 106. As the values go from 0 to 1, logo 0 slides left
  // from x 317 to 61 and logo 1 right from 351 to 457, which leaves 5 pixels between them (61 +
  // 391 = 452).
  const LONG halfSecond = work->logos[1].GetWidth() / 2 - 55;
  work->logos[0].SetLeftTop(work->logoX[0] - static_cast<INT>(v2 * 256.0f), 200);
  work->logos[1].SetLeftTop(work->logoX[1] + static_cast<INT>(v3 * static_cast<float>(halfSecond)),
                            200);
}

// Advances every value; true when all have ended.
bool AdvanceAll(SMotionValue* values, size_t count, DWORD step) {
  // The loop does not stop at the first running value, as each one must receive the step.
  bool running = false;
  for (size_t i = 0; i < count; ++i)
    if (values[i].AdvanceSkippableMs(step)) running = true;
  return !running;
}

}  // namespace

void CTitleSelectLogo::SetRects(const RECT* rects, DWORD count) {
  // The count is capped to the array and set before SetIndex, which refuses indices at or above
  // it.
  m_count = std::min<DWORD>(count, 3);
  for (DWORD i = 0; i < m_count; ++i) m_rects[i] = rects[i];
  SetIndex(0);
}

void CTitleSelectLogo::SetIndex(DWORD index) {
  // An index out of range keeps the current rectangle. The heading has a count of 1, so it can
  // show only its first.
  if (index >= m_count) return;
  m_index = index;
  SetSourceRectFromRect(m_rects[index]);
}

// The task is linked under the parent only after its priorities and procedures are set. It is
// shown later, when the wait stage has laid out the squares.
HRESULT CreateTitleSelectTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority,
                              DWORD drawPriority) {
  CTaskInfo* task = nullptr;
  CTWork_TitleSelect* work =
      CreateWorkTask<CTWork_TitleSelect>(out, "CTWork_TitleSelect", &task, &StopTaskAndDeleteWork);
  if (!work) return E_FAIL;
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskDrawProcedure(task, &TitleSelectDraw, nullptr);
  SetTaskProcedure(task, &TitleSelectLoadMove, nullptr);
  task->Start();
  LinkTask(parent, task, 1);
  return S_OK;
}

TaskResult TitleSelectLoadMove(CTaskInfo* task) {
  CTWork_TitleSelect* work = Work(task);
  if (!work) return TaskResult::Error;
  work->loader.Init();
  // Each step runs only if the one before succeeded, so hr keeps the first failure for the report.
  HRESULT hr = work->loader.AddTexture(kArchive, kBackground, 1);
  if (SUCCEEDED(hr)) hr = work->loader.AddTexture(kArchive, kLogoAtlas, 1);
  if (SUCCEEDED(hr)) hr = work->loader.StartLoading();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &TitleSelectWaitMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleSelectWaitMove(CTaskInfo* task) {
  CTWork_TitleSelect* work = Work(task);
  if (!work) return TaskResult::Error;
  if (!work->loader.IsLoadingFinished()) return TaskResult::Continue;
  STextureLoadEntry* bg = work->loader.FindTexture(kArchive, kBackground);
  STextureLoadEntry* atlas = work->loader.FindTexture(kArchive, kLogoAtlas);
  work->background.SetTexture(bg ? bg->pair.video : nullptr);
  work->background.SetSourceRect(0, 0, 1024, 576);
  work->background.SetAnchor(0);
  work->background.SetLeftTop(0, 0);
  work->background.SetAlpha(0);
  for (DWORD i = 0; i < 4; ++i) {
    CTitleSelectLogo& logo = work->logos[i];
    logo.SetTexture(atlas ? atlas->pair.video : nullptr);
    logo.SetRects(kLogoRects[i], kLogoRectCounts[i]);
    logo.SetAnchor(0);
    logo.SetAlpha(0);
  }
  // Widths are known only after SetRects above. Centring on x 512 gives 512 - 195 = 317 for logo 0
  // and 512 - 161 = 351 for logo 1; ApplyAppear slides from these positions.
  work->logoX[0] = 512 - work->logos[0].GetWidth() / 2;
  work->logoX[1] = 512 - work->logos[1].GetWidth() / 2;
  work->logos[0].SetLeftTop(work->logoX[0], 200);
  work->logos[1].SetLeftTop(work->logoX[1], 200);
  work->logos[2].SetLeftTop(512 - work->logos[2].GetWidth() / 2, 18);
  work->logos[3].SetLeftTop(258, 478);
  // The values start at 0, matching the zero alphas set above, so the screen is fully transparent
  // when shown.
  for (SMotionValue& v : work->appear) v.StartMs(kAppearMs, 0.0f, 1.0f, 0);
  task->Show();
  SetTaskProcedure(task, &TitleSelectAppearMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleSelectAppearMove(CTaskInfo* task) {
  CTWork_TitleSelect* work = Work(task);
  if (!work) return TaskResult::Error;
  const bool ended = AdvanceAll(work->appear, 4, g_GameClock.GetClampedStep());
  // Applied on the last step too, so that the logos reach their end positions before input begins.
  ApplyAppear(work);
  if (ended) SetTaskProcedure(task, &TitleSelectInputMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleSelectInputMove(CTaskInfo* task) {
  CTWork_TitleSelect* work = Work(task);
  if (!work) return TaskResult::Error;
  // Highlights are rebuilt on each run: the selectable logos go back to normal, then the one
  // pointed at is raised again below.
  for (DWORD i : {0u, 1u, 3u}) work->logos[i].SetIndex(0);
  const bool backKey = g_InputPlus.IsPressed(kInputRightClick | kInputCancel) != 0;
  LONG choice = CTWork_TitleSelect::RESULT_NONE;
  // The order gives precedence: a back key wins even while the pointer is over a mode logo.
  if (backKey || work->logos[3].IsUnderPointer())
    choice = CTWork_TitleSelect::RESULT_BACK;
  else if (work->logos[0].IsUnderPointer())
    choice = CTWork_TitleSelect::RESULT_FIRST;
  else if (work->logos[1].IsUnderPointer())
    choice = CTWork_TitleSelect::RESULT_SECOND;

  if (choice == CTWork_TitleSelect::RESULT_NONE) {
    work->tracker.Set(0, -1);
    work->tracker.previous = -1;
    return TaskResult::Continue;
  }
  // Mode results equal their logo's index, but RESULT_BACK is 4 while its logo is number 3.
  const DWORD logo = choice == CTWork_TitleSelect::RESULT_BACK ? 3 : static_cast<DWORD>(choice);
  bool taken = false;
  // A back key counts at once, without highlight or focus sound; a logo under the pointer still
  // needs a left click.
  if (choice == CTWork_TitleSelect::RESULT_BACK && backKey) {
    taken = true;
  } else {
    work->logos[logo].SetIndex(1);
    work->tracker.Set(0, static_cast<LONG>(logo));
    work->tracker.PlaySoundOnChange(0);
    taken = g_InputPlus.IsPressed(kInputLeftClick) != 0;
  }
  if (!taken) return TaskResult::Continue;
  work->logos[logo].SetIndex(2);
  RequestSystemSe(1);
  work->result = choice;
  if (choice == CTWork_TitleSelect::RESULT_BACK) {
    if (const HRESULT failed = CreateFadeTask(&work->fadeTask, task, kBackFadeMs, 0, 0, 0,
                                              kBackFadeMovePriority, kBackFadeDrawPriority);
        FAILED(failed)) {
      ReportError(KP_HERE, failed);
      return TaskResult::Error;
    }
    SetTaskProcedure(task, &TitleSelectFadeBackMove, nullptr);
    return TaskResult::Continue;
  }
  // The appear values run backwards in 400 ms, while the chosen logo zooms to five times its size
  // and fades in 500 ms, outlasting the rest.
  for (SMotionValue& v : work->appear) v.StartMs(kLeaveMs, 1.0f, 0.0f, 0);
  work->zoom.StartMs(kZoomMs, 1.0f, 5.0f, 0);
  work->fade.StartMs(kZoomMs, 1.0f, 0.0f, 0);
  CTitleSelectLogo& chosen = work->logos[logo];
  // Half the logo's size, 195 and 118 for logo 0, makes its middle the centre for the zoom.
  chosen.SetCentre(chosen.GetWidth() / 2, chosen.GetHeight() / 2);
  SetTaskProcedure(task, &TitleSelectLeaveMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleSelectLeaveMove(CTaskInfo* task) {
  CTWork_TitleSelect* work = Work(task);
  if (!work) return TaskResult::Error;
  const DWORD step = g_GameClock.GetClampedStep();
  bool ended = AdvanceAll(work->appear, 4, step);
  // The call stands left of && so that it runs even when the earlier values are still moving.
  ended = AdvanceAll(&work->zoom, 1, step) && ended;
  ended = AdvanceAll(&work->fade, 1, step) && ended;
  ApplyAppear(work);
  // Only results 0 and 1 lead to this stage; RESULT_BACK would index past the four logos.
  CTitleSelectLogo& chosen = work->logos[work->result];
  // This must follow ApplyAppear, which also writes the chosen logo's alpha and would hide it once
  // the appear values reach 0.
  chosen.SetScale(work->zoom.GetValue());
  chosen.SetAlpha(AlphaOf(work->fade.GetValue()));
  if (!ended) return TaskResult::Continue;
  // A failure to set the mode is only logged; the task stops all the same.
  KP_LOG_IF_FAILED(SetGameMode(work->result == CTWork_TitleSelect::RESULT_FIRST ? GAME_MODE_MAIN
                                                                                : GAME_MODE_QUIZ));
  task->Stop();
  return TaskResult::Continue;
}

TaskResult TitleSelectFadeBackMove(CTaskInfo* task) {
  CTWork_TitleSelect* work = Work(task);
  if (!work) return TaskResult::Error;
  if (IsFadeRunning(work->fadeTask)) return TaskResult::Continue;
  KP_LOG_IF_FAILED(SetGameMode(GAME_MODE_NONE));
  // The fade task was created by the input stage and is ended here, once it has finished running.
  EndTask(work->fadeTask);
  task->Stop();
  return TaskResult::Continue;
}

TaskResult TitleSelectDraw(CTaskInfo* task) {
  CTWork_TitleSelect* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), TaskResult::Continue);
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  // A failed begin returns before EndScene, so the two calls stay paired.
  KP_FAIL_IF(FAILED(g_Graphics.BeginScene()), TaskResult::Continue);
  g_Graphics.SetupTransforms();
  work->background.Draw();
  // Index order decides overlap: while both mode logos sit near the centre, logo 1 is painted over
  // logo 0.
  for (CTitleSelectLogo& logo : work->logos) logo.Draw();
  g_Graphics.EndScene();
  return TaskResult::Continue;
}
