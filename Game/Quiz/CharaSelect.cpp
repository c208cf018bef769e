// The character select screen of the quiz mode.
#include <algorithm>

#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Quiz/QuizSelect.h"
#include "Game/Quiz/QuizSelectCommon.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

using namespace quizui;

// Shows six character panels in a grid of two rows and three columns, lets the player pick one and
// writes the choice into the creator's SQuizSelectParam. CreateCharaSelectTask sets up the panels
// and starts Appear; the steps then install their successors: Appear, Choice, Gather, Ending, with
// BackOut as the branch for a right click. They change panel headers and states in the shared
// work, and Draw places the squares from the headers on each frame. chosen is a panel index from
// 0, or negative for none, while characters are numbered from 1.
constexpr INT kGridX = 70;
constexpr INT kGridY = 105;
constexpr INT kColumnGap = 34;
constexpr INT kRowGap = 18;
constexpr INT kAppearDrop = 30;
constexpr DWORD kAppearMs = 300;
constexpr DWORD kGatherMs = 450;
constexpr float kNextPanelAt = 0.6f;

// Indexed by panel state. Each rectangle is 202 x 221, so a change of state does not alter the
// grid spacing or the centring in PlacePanel.
const RECT kFrameRects[5] = {{0, 684, 202, 905},
                             {0, 684, 202, 905},
                             {404, 684, 606, 905},
                             {202, 684, 404, 905},
                             {404, 684, 606, 905}};
struct SCharaRects {
  RECT faceNormal, faceLit, nameNormal, nameLit;
};
// Indexed by character number minus 1. The pictures differ in size between characters, so
// PlacePanel works out their offsets from the sizes.
const SCharaRects kChara[kGameCharacterCount] = {
    {{0, 166, 180, 332}, {180, 166, 359, 332}, {126, 359, 246, 386}, {126, 386, 246, 413}},
    {{713, 338, 895, 508}, {713, 168, 895, 338}, {345, 359, 373, 388}, {345, 388, 373, 417}},
    {{636, 0, 794, 163}, {794, 0, 952, 163}, {247, 359, 344, 387}, {247, 387, 344, 418}},
    {{359, 168, 536, 338}, {536, 168, 713, 338}, {0, 359, 125, 387}, {0, 386, 125, 413}},
    {{344, 0, 490, 159}, {490, 0, 636, 159}, {374, 359, 437, 389}, {374, 389, 437, 419}},
    {{0, 0, 172, 157}, {172, 0, 344, 157}, {438, 359, 504, 389}, {438, 389, 504, 419}},
};

CCharaSelectWork* Work(CTaskInfo* task) {
  CCharaSelectWork* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

// Needs p->character set beforehand, since it picks the row of kChara. A state outside 0 to 4 is
// stored but leaves the pictures as they were.
void SetPanelState(SCharaPanel* p, LONG state) {
  p->state = state;
  if (state < 0 || state > 4) return;
  p->frame.SetSourceRectFromRect(kFrameRects[state]);
  const SCharaRects& r = kChara[p->character - 1];
  if (state == SCharaPanel::kStateNormal) {
    p->face.SetSourceRectFromRect(r.faceNormal);
    p->name.SetSourceRectFromRect(r.nameNormal);
  } else if (state == SCharaPanel::kStatePointed || state == SCharaPanel::kStateChosen) {
    p->face.SetSourceRectFromRect(r.faceLit);
    p->name.SetSourceRectFromRect(r.nameLit);
  }
}

// The grid with each panel dropped by (1 - value) x 30 (value 1 when none).
void PlaceGrid(CCharaSelectWork* w, bool appearing) {
  INT yOffset = 0;
  for (INT row = 0; row < 2; ++row) {
    INT xOffset = 0;
    for (INT column = 0; column < 3; ++column) {
      SCharaPanel& p = w->panels[row * 3 + column];
      const float value = appearing ? w->appear[row * 3 + column].GetValue() : 0.0f;
      p.header.x = kGridX + xOffset;
      // With value 0 the first row stands at 105 - 30 = 75, with value 1 at 105. The second row is
      // a frame height and a gap lower, 221 + 18 = 239, so it comes to rest at 344.
      p.header.y = kGridY - kAppearDrop + yOffset + static_cast<INT>(kAppearDrop * value);
      xOffset += Width(p.frame) + kColumnGap;
    }
    yOffset += Height(w->panels[row * 3].frame) + kRowGap;
  }
}

// Places the five squares of a panel from its header.
void PlacePanel(SCharaPanel* p) {
  // A smaller pivot moves a square right or down from the header's position: px - 11 puts the
  // plate 11 to the right of the frame's left edge.
  const INT px = p->header.pivotX, py = p->header.pivotY;
  Place(&p->frame, p->header, px, py);
  Place(&p->plate, p->header, px - 11, py - 10);
  // Centres the face on the plate and lines up its bottom edge 181 below the frame's top. For the
  // first character, 180 x 166 on a plate 184 wide, that is 92 - 90 + 11 = 13 right and 181 - 166
  // = 15 down. max keeps a face taller than 181 from rising above the frame.
  Place(&p->face, p->header, px - (Width(p->plate) / 2 - Width(p->face) / 2) - 11,
        py - std::max(0, 181 - Height(p->face)));
  Place(&p->name, p->header, px - (Width(p->frame) / 2 - Width(p->name) / 2), py - 180);
  Place(&p->badge, p->header, px - 5, py - 20);
}

void DrawPanel(SCharaPanel* p, bool badge) {
  PlacePanel(p);
  p->plate.Draw();
  p->face.Draw();
  p->frame.Draw();
  p->name.Draw();
  if (badge) p->badge.Draw();
}

// Takes the pictures from param->textures without waiting, so they must be loaded before the task
// is created.
void Setup(CCharaSelectWork* w) {
  CTexture* bg = FindPicture(w->param->textures, kCharaSelectBg);
  CTexture* face = FindPicture(w->param->textures, kCharaSelectFace);
  if (bg == nullptr || face == nullptr) return;
  for (DWORD i = 0; i < kGameCharacterCount; ++i) {
    SCharaPanel& p = w->panels[i];
    p.character = static_cast<LONG>(i + 1);
    p.plate.SetTexture(bg);
    p.plate.SetSourceRect(819, 140, 1003, 313);
    p.frame.SetTexture(bg);
    p.face.SetTexture(face);
    p.name.SetTexture(face);
    p.badge.SetTexture(bg);
    p.badge.SetSourceRect(815, 0, 995, 128);
    // Bit i of characters belongs to panel i: a value of 5 (binary 101) shows the badge on the
    // first and third panels.
    p.badge.SetVisible((w->param->characters >> i) & 1);
    w->appear[i].StartMs(kAppearMs, 0.0f, 1.0f, 0);
    // Alpha 0 hides the panel until Appear raises it through SetAlpha.
    p.header.colour = 0x00FFFFFFu;
    // Has to follow the setting of character above and come before PlaceGrid, which spaces the
    // grid by the frames' width and height.
    SetPanelState(&p, SCharaPanel::kStateNormal);
  }
  PlaceGrid(w, true);
}

// A chosen of 0 or more reports character chosen + 1 and adds the question screen to the bits in
// screens. A negative one reports kResultOver and leaves character and screens untouched.
void WriteResult(CCharaSelectWork* w) {
  if (w->chosen >= 0) {
    w->param->screens |= SQuizSelectParam::kScreenQuestion;
    w->param->result = SQuizSelectParam::kResultChosen;
    w->param->character = w->chosen + 1;
  } else {
    w->param->result = SQuizSelectParam::kResultOver;
  }
}

void SetAlpha(SCharaPanel* p, BYTE alpha) {
  p->header.colour = (p->header.colour & 0x00FFFFFFu) | (static_cast<DWORD>(alpha) << 24);
}

}  // namespace

// param is kept as a pointer and written to when the screen ends, so it must outlive the task. If
// the work cannot be created the call still returns S_OK, and the creator can tell by the null in
// *out.
HRESULT CreateCharaSelectTask(CTaskInfo** out, CTaskInfo* parent, SQuizSelectParam* param) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  SetCursorState(0);
  CTaskInfo* task = nullptr;
  CCharaSelectWork* w =
      CreateWorkTask<CCharaSelectWork>(out, "CCharaSelectWork", &task, &StopTaskAndDeleteWork);
  if (w == nullptr && out != nullptr) *out = nullptr;
  KP_FAIL_IF(w == nullptr, S_OK);  // no screen: the control ends the quiz
  w->param = param;
  task->SetPriority(param->movePriority + 10);
  SetTaskDrawPriority(task, param->drawPriority + 10);
  Setup(w);
  SetTaskProcedure(task, &CharaSelectSteps::Appear, nullptr);
  SetTaskDrawProcedure(task, &CharaSelectSteps::Draw, nullptr);
  task->Show();
  LinkTask(parent, task, 1);
  return S_OK;
}

namespace CharaSelectSteps {

TaskResult Appear(CTaskInfo* task) {
  CCharaSelectWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  bool running = false;
  for (DWORD i = 0; i < kGameCharacterCount; ++i) {
    // Panel i moves once panel i - 1 has reached 0.6. A panel still waiting was started in Setup
    // and counts as running, so the step cannot finish before the last one has arrived.
    if (i == 0 || w->appear[i - 1].GetValue() >= kNextPanelAt)
      w->appear[i].AdvanceSkippableMs(Step());
    if (w->appear[i].IsRunning()) running = true;
    SetAlpha(&w->panels[i], Alpha(w->appear[i].GetValue()));
  }
  PlaceGrid(w, true);
  if (!running) SetTaskProcedure(task, &Choice, nullptr);
  return TaskResult::Continue;
}

TaskResult Choice(CTaskInfo* task) {
  CCharaSelectWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Tested before decided, so a right click on the frame after the pick still backs out.
  if (g_InputPlus.IsPressed(kInputRightClick)) {
    w->chosen = -1;
    SetTaskProcedure(task, &BackOut, nullptr);
    return TaskResult::Continue;
  }
  // decided was set on the frame before, which left the panel in its chosen state. The left top of
  // each panel now heads for 512 - 202 / 2 = 411 and 288 - 221 / 2 = 178.
  if (w->decided) {
    for (DWORD i = 0; i < kGameCharacterCount; ++i) {
      SCharaPanel& p = w->panels[i];
      w->gatherX[i].StartMs(kGatherMs, static_cast<float>(p.header.x),
                            static_cast<float>(512 - Width(p.frame) / 2), 0);
      w->gatherY[i].StartMs(kGatherMs, static_cast<float>(p.header.y),
                            static_cast<float>(288 - Height(p.frame) / 2), 0);
    }
    // Started here but first advanced in Ending, after the voice.
    w->lastFade.Start(kGatherMs, 255, 0);
    SetTaskProcedure(task, &Gather, nullptr);
    return TaskResult::Continue;
  }
  LONG pointed = -1;
  for (DWORD i = 0; i < kGameCharacterCount; ++i) {
    // States go back to normal on each frame and the pointed panel is marked again below.
    // PlacePanel brings the frame up to date before the hit test, and the first hit wins.
    SetPanelState(&w->panels[i], SCharaPanel::kStateNormal);
    PlacePanel(&w->panels[i]);
    if (pointed < 0 && w->panels[i].frame.IsUnderPointer()) pointed = static_cast<LONG>(i);
  }
  if (pointed < 0) {
    w->tracker.Reset();
    return TaskResult::Continue;
  }
  SCharaPanel& p = w->panels[pointed];
  if (!g_InputPlus.IsPressed(kInputLeftClick)) {
    w->tracker.Set(0, pointed);
    w->tracker.PlaySoundOnChange(0);
    SetPanelState(&p, SCharaPanel::kStatePointed);
    return TaskResult::Continue;
  }
  w->tracker.Reset();
  w->tracker.Set(0, pointed);
  RequestSystemSe(1);
  w->chosen = pointed;
  SetPanelState(&p, SCharaPanel::kStateChosen);
  w->decided = true;
  return TaskResult::Continue;
}

TaskResult Gather(CTaskInfo* task) {
  CCharaSelectWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (w->chosen < 0) return TaskResult::Continue;
  bool running = false;
  for (DWORD i = 0; i < kGameCharacterCount; ++i) {
    // Two separate tests, not one joined with ||, so that both motions advance on each frame.
    if (w->gatherX[i].AdvanceSkippableMs(Step())) running = true;
    if (w->gatherY[i].AdvanceSkippableMs(Step())) running = true;
    w->panels[i].header.x = static_cast<INT>(w->gatherX[i].GetValue());
    w->panels[i].header.y = static_cast<INT>(w->gatherY[i].GetValue());
  }
  if (running) return TaskResult::Continue;
  const SGameCharacterEntry* entry = GameCharacterEntry(w->chosen + 1);
  if (entry != nullptr) {
    KP_LOG_IF_FAILED(AdvSound::PlayCharacterVoice(entry->CharaSelectVoice()));
  }
  SetTaskProcedure(task, &Ending, nullptr);
  return TaskResult::Continue;
}

TaskResult Ending(CTaskInfo* task) {
  CCharaSelectWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Any input cuts the voice short; otherwise the fade waits until the voice has ended.
  if (g_InputPlus.IsPressed(0xFFFFFFFFu)) StopAllVoices();
  if (w->chosen >= 0 && AdvSound::IsVoicePlaying()) return TaskResult::Continue;
  w->lastFade.AdvanceSkippable(static_cast<INT>(Step()));
  // After Gather the panels lie on one spot, so the other five go to alpha 0 at once and the
  // chosen one alone fades out.
  for (DWORD i = 0; i < kGameCharacterCount; ++i)
    SetAlpha(&w->panels[i],
             static_cast<LONG>(i) == w->chosen ? static_cast<BYTE>(w->lastFade.GetValue()) : 0);
  if (w->lastFade.IsRunning()) return TaskResult::Continue;
  WriteResult(w);
  // The null procedures keep the result from being written a second time.
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  EndTask(task);
  return TaskResult::Continue;
}

// Entered with chosen at -1, so WriteResult reports kResultOver.
TaskResult BackOut(CTaskInfo* task) {
  CCharaSelectWork* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  WriteResult(w);
  KP_LOG_IF_FAILED(StopAllBgm());
  return TaskResult::Continue;
}

TaskResult Draw(CTaskInfo* task) {
  CCharaSelectWork* w = Work(task);
  if (w == nullptr || !BeginDraw()) return TaskResult::Continue;
  // The chosen panel is drawn last so that it covers the others as they gather.
  for (DWORD i = 0; i < kGameCharacterCount; ++i)
    if (static_cast<LONG>(i) != w->chosen) DrawPanel(&w->panels[i], w->panels[i].badge.IsVisible());
  if (w->chosen >= 0) DrawPanel(&w->panels[w->chosen], w->panels[w->chosen].badge.IsVisible());
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

}  // namespace CharaSelectSteps
