// The question select screen of the quiz mode.
#include <algorithm>
#include <cstdio>
#include <new>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Quiz/QuizSelect.h"
#include "Game/Quiz/QuizSelectCommon.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

using namespace quizui;
using W = CQuestionSelectWork;

// Lets the player pick one of five questions or read about each in a pop-up window, and writes the
// answer into SQuizSelectParam. Once the pictures are loaded, LoadWait calls Setup, Intro brings
// in the bar, slots and buttons, and Dispatch then runs one handler a frame according to the
// work's mode. InputStep turns clicks into modes; the window handlers lead back to kModeInput,
// while a decision or a cancel ends in kModeFinished. The handlers change headers, states and
// motions, from which Draw places the slots and the window. chosen is a slot index, not the
// question value that is reported.
constexpr INT kSlotX[kQuestionSlotCount] = {348, 425, 502, 579, 656};
constexpr INT kSlotRestY = 102;
constexpr INT kButtonY = 500;
constexpr DWORD kBarMs = 500;
constexpr DWORD kDropMs = 250;
constexpr DWORD kButtonMs = 400;
constexpr DWORD kWindowMs = 400;
constexpr DWORD kPageMs = 600;
constexpr DWORD kDecideMs = 400;
// Progress a slot must reach before the next one starts to drop, so the drops overlap in time.
constexpr float kNextSlotAt = 0.6f;

const RECT kPlateNormal = {78, 5, 153, 399};
const RECT kPlatePointed = {3, 5, 78, 399};
const RECT kLabels[kQuestionSlotCount] = {{275, 202, 324, 400},
                                          {324, 202, 373, 401},
                                          {373, 202, 422, 401},
                                          {224, 202, 273, 290},
                                          {176, 202, 224, 299}};
// Indexed by button state. States 0 and 1 share a picture; SetState tells them apart by colour.
const RECT kButtonRects[4] = {
    {423, 202, 506, 246}, {423, 202, 506, 246}, {423, 246, 506, 290}, {423, 334, 506, 378}};
const RECT kWindowFrame = {15, 426, 768, 665};

W* Work(CTaskInfo* task) {
  W* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

// Character 3 with n = 1 gives QC003_01.png. Picture 1 is the bar during the choice; picture 2
// replaces it in DecideStep.
void CharacterPicture(char* out, size_t size, LONG character, int n) {
  std::snprintf(out, size, "QC%03d_%02d.png", static_cast<int>(character), n);
}

// The flag bit is the slot's question value, not its index. Without a progress entry no slot is
// greyed.
bool Greyed(const W* w, DWORD slot) {
  const SGameCharacterEntry* progress = w->param->progress;
  return progress != nullptr && ((progress->Flags() >> kQuestionValueOfSlot[slot]) & 1) != 0;
}

// Greyed and chosen slots use the normal plate too; the grey comes from the colour in PlaceSlot.
void SetSlotState(SQuestionSlot* s, LONG state) {
  s->state = state;
  s->plate.SetSourceRectFromRect(state == SQuestionSlot::kStatePointed ? kPlatePointed
                                                                       : kPlateNormal);
}

void SetSlotAlpha(SQuestionSlot* s, BYTE alpha) {
  s->header.colour = (s->header.colour & 0x00FFFFFFu) | (static_cast<DWORD>(alpha) << 24);
}

// The slot's header holds its centre; the label hangs 12 right, 150 down
// from the plate's left top.
void PlaceSlot(SQuestionSlot* s) {
  const DWORD colour = s->header.colour;
  SRenderPlacement h = s->header;
  // Changes a copy of the header, so the grey tint follows the current alpha and the header's own
  // colour stays as it was.
  if (s->state == SQuestionSlot::kStateGreyed) h.colour = (colour & 0xFF000000u) | 0x808080u;
  Place(&s->plate, h, h.pivotX, h.pivotY);
  Place(&s->label, h, h.pivotX - 12, h.pivotY - 150);
}

CTexture* Picture(const W* w, const char* name) { return FindPicture(w->param->textures, name); }

// --- the information window ----------------------------------------------------------

void PlaceWindow(CQuizExMainWindow* win) {
  const SRenderPlacement& h = win->header;
  // Every square scales about the window's centre.
  SRenderPlacement c = h;
  // The header holds the window's left top; adding the pivot gives the centre, 136 + 376 = 512 and
  // 349 + 119 = 468. The pivots below are measured from there, so pivotX - 30 puts the thumbnail
  // 30 right of the frame's left edge.
  c.x = h.x + h.pivotX;
  c.y = h.y + h.pivotY;
  c.placementMode = 1;
  Place(&win->frame, c, h.pivotX, h.pivotY);
  Place(&win->thumbnail, c, h.pivotX - 30, h.pivotY - 18);
  Place(&win->title, c, h.pivotX - 300, h.pivotY - 22);
  for (int i = 0; i < 2; ++i) {
    float s[4];
    win->pages[i].GetSourceRect(s);
    // Subtracting the source's left edge moves the square right by the part that was cut off. With
    // s[0] = 50 it starts 50 further right, so the rest of the old page stays still while
    // TurnPageStep wipes it away.
    Place(&win->pages[i], c, h.pivotX - 296 - static_cast<INT>(s[0]), h.pivotY - 64);
  }
}

// One value drives both size and alpha, so the window grows and fades in together and does the
// reverse on closing.
void ApplyWindowMotion(CQuizExMainWindow* win) {
  const float v = win->open.GetValue();
  win->header.scaleX = win->header.scaleY = v;
  win->header.colour = (win->header.colour & 0x00FFFFFFu) | (static_cast<DWORD>(Alpha(v)) << 24);
}

HRESULT OpenWindow(W* w) {
  CQuizExMainWindow* win = new (std::nothrow) CQuizExMainWindow;
  KP_FAIL_IF(win == nullptr, E_OUTOFMEMORY);
  // Stored before the loading starts: a failure below leaves the window to the work, whose
  // destructor deletes it, and the next OpenWindowStep finds it and waits instead of making
  // another.
  w->window = win;
  win->question = w->chosen;
  win->pageCount = kQuestionPages[w->chosen];
  char name[64];
  std::snprintf(name, sizeof name, "QuizThum%02d.png", static_cast<int>(w->chosen));
  win->textures.Init();
  HRESULT hr = win->textures.AddTexture(kQuizArchive, name, 1);
  // Slots count from 0 in the file names but pages from 1: slot 2, page 1 is
  // QuizThumText02_01.png.
  for (LONG page = 1; SUCCEEDED(hr) && page <= win->pageCount; ++page) {
    std::snprintf(name, sizeof name, "QuizThumText%02d_%02d.png", static_cast<int>(w->chosen),
                  static_cast<int>(page));
    hr = win->textures.AddTexture(kQuizArchive, name, 1);
  }
  if (SUCCEEDED(hr)) hr = win->textures.StartLoading();
  return hr;
}

// square is 0 for the page being read and 1 for the one coming in. A picture that is not in the
// list gives a null texture and an empty rectangle. pageTexture keeps the page number so that
// PageWidth can look the picture up again.
void SetPage(CQuizExMainWindow* win, int square, LONG page) {
  char name[64];
  std::snprintf(name, sizeof name, "QuizThumText%02d_%02d.png", static_cast<int>(win->question),
                static_cast<int>(page));
  STextureLoadEntry* e = win->textures.FindTexture(kQuizArchive, name);
  CHobTLSquareRender& s = win->pages[square];
  s.SetTexture(e ? e->pair.video : nullptr);
  const INT width = e ? static_cast<INT>(e->pair.size[0]) : 0;
  const INT height = e ? static_cast<INT>(e->pair.size[1]) : 0;
  s.SetSourceRect(0, 0, width, height);
  s.SetVisible(true);
  win->pageTexture[square] = page;
}

// Asks the texture list for the full width, since TurnPageStep narrows the square's own source
// rectangle.
INT PageWidth(const CQuizExMainWindow* win, int square) {
  char name[64];
  std::snprintf(name, sizeof name, "QuizThumText%02d_%02d.png", static_cast<int>(win->question),
                static_cast<int>(win->pageTexture[square]));
  STextureLoadEntry* e = win->textures.FindTexture(kQuizArchive, name);
  return e ? static_cast<INT>(e->pair.size[0]) : 0;
}

void SetupWindow(W* w, CQuizExMainWindow* win) {
  char name[64];
  std::snprintf(name, sizeof name, "QuizThum%02d.png", static_cast<int>(win->question));
  STextureLoadEntry* thumb = win->textures.FindTexture(kQuizArchive, name);
  CTexture* thumbTexture = thumb ? thumb->pair.video : nullptr;
  win->frame.SetTexture(Picture(w, kQuestionParts));
  win->frame.SetSourceRectFromRect(kWindowFrame);
  win->thumbnail.SetTexture(thumbTexture);
  win->thumbnail.SetSourceRect(0, 0, 244, 184);
  win->title.SetTexture(thumbTexture);
  // The title lies below the 244 x 184 thumbnail in the same picture, and its size depends on the
  // question: 146 x 31 for 0 to 2, 99 x 30 for 3, 103 x 30 for 4.
  const INT titleRight = win->question <= 2 ? 146 : win->question == 3 ? 99 : 103;
  win->title.SetSourceRect(0, 184, titleRight, win->question <= 2 ? 215 : 214);
  win->page = 1;
  SetPage(win, 0, 1);
  win->pages[1].SetVisible(false);
  const INT width = kWindowFrame.right - kWindowFrame.left;
  const INT height = kWindowFrame.bottom - kWindowFrame.top;
  win->header.x = 512 - width / 2;
  win->header.y = 349;
  win->header.pivotX = width / 2;
  win->header.pivotY = height / 2;
  win->header.placementMode = 0;
  win->open.StartMs(kWindowMs, 0.0f, 1.0f, 0);
  ApplyWindowMotion(win);
  // Set last: Draw leaves the window out until loaded is true, and OpenWindowStep uses it to run
  // this setup just once.
  win->loaded = true;
}

// Does nothing without a window, so the destructor can call it in any mode. Clearing windowOpen
// gives the pointer back to the slots and buttons in InputStep.
void DeleteWindow(W* w) {
  if (w->window == nullptr) return;
  w->window->textures.Release();
  delete w->window;
  w->window = nullptr;
  w->windowOpen = false;
}

// --- modes ---------------------------------------------------------------------------

HRESULT InputStep(W* w) {
  // Undoes the last frame's pointing before the new hit test. Greyed slots and buttons in state 0
  // are left as Setup made them.
  for (DWORD i = 0; i < kQuestionSlotCount; ++i) {
    if (!Greyed(w, i)) SetSlotState(&w->slots[i], SQuestionSlot::kStateNormal);
    if (w->buttons[i].state != 0) w->buttons[i].SetState(1);
  }
  const bool left = g_InputPlus.IsPressed(kInputLeftClick) != 0;
  // group says what was hit: 0 a slot, 1 a button, 2 the open window. index is the number of the
  // slot or button.
  LONG group = -1, index = -1;
  // An open window takes the input for itself: slots and buttons are not tested, and a right click
  // works on the window instead of cancelling the screen.
  if (!w->windowOpen) {
    if (g_InputPlus.IsPressed(kInputRightClick) && !w->cancelForbidden) {
      w->tracker.Reset();
      w->tracker.Set(1, 1);
      RequestSystemSe(2);
      w->chosen = -1;
      w->mode = W::kModeCancelled;
      return S_OK;
    }
    // The slot is placed first so that the test uses its current header. The condition on group
    // stops at the first hit and gives slots precedence over buttons.
    for (DWORD i = 0; i < kQuestionSlotCount && group < 0; ++i) {
      PlaceSlot(&w->slots[i]);
      if (!Greyed(w, i) && w->slots[i].plate.IsUnderPointer()) group = 0, index = i;
    }
    for (DWORD i = 0; i < kQuestionSlotCount && group < 0; ++i)
      if (w->buttons[i].state != 0 && w->buttons[i].IsUnderPointer()) group = 1, index = i;
  } else if (g_InputPlus.IsPressed(kInputLeftClick | kInputRightClick)) {
    group = 2, index = 0;
  }
  if (group < 0) {
    w->tracker.Reset();
    return S_OK;
  }
  // For group 2 a click is already certain, by the left or the right button, so left is not
  // required.
  if (group == 2 || left) {
    w->tracker.Reset();
    w->tracker.Set(group, index);
    RequestSystemSe(1);
  }
  if (group == 0) {
    if (!left) {
      SetSlotState(&w->slots[index], SQuestionSlot::kStatePointed);
      w->tracker.Set(0, index);
      w->tracker.PlaySoundOnChange(0);
      return S_OK;
    }
    // DecideStep relies on chosen being a valid slot index and on decideStage 0, which starts its
    // sequence.
    w->chosen = index;
    SetSlotState(&w->slots[index], SQuestionSlot::kStateChosen);
    w->mode = W::kModeChosen;
    w->decideStage = 0;
  } else if (group == 1) {
    if (!left) {
      w->buttons[index].SetState(2);
      w->tracker.Set(1, index);
      w->tracker.PlaySoundOnChange(0);
      return S_OK;
    }
    // Here chosen names the question to describe, not an answer; CloseWindowStep sets it back to
    // -1.
    w->chosen = index;
    w->buttons[index].SetState(3);
    w->mode = W::kModeOpenWindow;
    w->windowOpen = true;
  } else if (w->window != nullptr) {
    // With three pages, clicks on pages 1 and 2 turn the page and the click on page 3 closes the
    // window. closing is cleared so that CloseWindowStep starts its motion.
    if (w->window->page >= w->window->pageCount) {
      w->mode = W::kModeCloseWindow;
      w->window->closing = false;
    } else {
      CQuizExMainWindow* win = w->window;
      SetPage(win, 1, win->page + 1);
      win->page += 1;
      // Both motions run to the wider page, so the edge between the pages sweeps past the end of
      // each. The width passes through SHORT and must fit in it.
      const INT widest = std::max(PageWidth(win, 0), PageWidth(win, 1));
      win->pageWidth[0].Start(kPageMs, 0, static_cast<SHORT>(widest));
      win->pageWidth[1].Start(kPageMs, 0, static_cast<SHORT>(widest));
      w->mode = W::kModeTurnPage;
    }
  }
  return S_OK;
}

// Spread over several frames: the first creates the window, the next ones wait for its pictures,
// then SetupWindow runs once and the opening motion follows. Input returns when that motion stops.
HRESULT OpenWindowStep(W* w) {
  if (w->window == nullptr) return OpenWindow(w);
  CQuizExMainWindow* win = w->window;
  if (!win->loaded) {
    if (!win->textures.IsLoadingFinished()) return S_OK;
    SetupWindow(w, win);
  }
  win->open.AdvanceSkippableMs(Step());
  ApplyWindowMotion(win);
  if (!win->open.IsRunning()) w->mode = W::kModeInput;
  return S_OK;
}

HRESULT TurnPageStep(W* w) {
  CQuizExMainWindow* win = w->window;
  if (win == nullptr) {
    w->mode = W::kModeInput;
    return S_OK;
  }
  const INT step = static_cast<INT>(Step());
  win->pageWidth[0].AdvanceSkippable(step);
  win->pageWidth[1].AdvanceSkippable(step);
  // The old page leaves from its left edge while the new one grows in.
  const INT oldWidth = PageWidth(win, 0), newWidth = PageWidth(win, 1);
  // The pages meet at one moving edge. With an old width of 300, a new one of 400 and a value of
  // 200, the old page shows columns 200 to 300 and the new one 0 to 200. min holds each at its own
  // width: at 350 the old page's rectangle is 300 to 300, which is empty.
  float s[4];
  win->pages[0].GetSourceRect(s);
  win->pages[0].SetSourceRect(std::min(win->pageWidth[0].GetValue(), oldWidth),
                              static_cast<INT>(s[1]), oldWidth, static_cast<INT>(s[3]));
  win->pages[1].GetSourceRect(s);
  win->pages[1].SetSourceRect(0, static_cast<INT>(s[1]),
                              std::min(win->pageWidth[1].GetValue(), newWidth),
                              static_cast<INT>(s[3]));
  if (win->pageWidth[0].IsRunning() || win->pageWidth[1].IsRunning()) return S_OK;
  // The new page takes the first square.
  SetPage(win, 0, win->page);
  // SetPage has just given the first square the full rectangle of the same page, so hiding the
  // second makes no visible change.
  win->pages[1].SetVisible(false);
  w->mode = W::kModeInput;
  return S_OK;
}

HRESULT CloseWindowStep(W* w) {
  CQuizExMainWindow* win = w->window;
  if (win == nullptr) {
    w->mode = W::kModeInput;
    return S_OK;
  }
  // Marks that the reverse motion has been started; without it the motion would start again on
  // each frame and not end.
  if (!win->closing) {
    win->closing = true;
    win->open.StartMs(kWindowMs, 1.0f, 0.0f, 0);
  }
  win->open.AdvanceSkippableMs(Step());
  ApplyWindowMotion(win);
  if (win->open.IsRunning()) return S_OK;
  // win points to a deleted object from here on, so nothing below may use it.
  DeleteWindow(w);
  w->chosen = -1;
  w->mode = W::kModeInput;
  return S_OK;
}

// Moves through decideStage 0 to 4 over many frames: swap the bar picture, clear away the other
// slots, bring the chosen one to the centre, blink it, spin it away. Stages 0 to 3 each start the
// next motion before they move the stage on.
HRESULT DecideStep(CTaskInfo* task, W* w) {
  const DWORD step = Step();
  SQuestionSlot& chosen = w->slots[w->chosen];
  switch (w->decideStage) {
    case 0: {
      char name[32];
      CharacterPicture(name, sizeof name, w->param->character, 2);
      STextureLoadEntry* e = w->textures.FindTexture(kQuizArchive, name);
      if (e != nullptr) {
        float s[4];
        // The source rectangle is read before the texture changes and set again after, so the bar
        // keeps its size. If the second picture is missing, the first one stays.
        w->bar.GetSourceRect(s);
        w->bar.SetTexture(e->pair.video);
        w->bar.SetSourceRect(static_cast<INT>(s[0]), static_cast<INT>(s[1]), static_cast<INT>(s[2]),
                             static_cast<INT>(s[3]));
      }
      w->fade.StartMs(kDecideMs, 1.0f, 0.0f, 0);
      w->decideStage = 1;
      [[fallthrough]];
    }
    case 1: {
      const bool running = w->fade.AdvanceSkippableMs(step) != 0;
      const float v = w->fade.GetValue();
      for (DWORD i = 0; i < kQuestionSlotCount; ++i) {
        if (static_cast<LONG>(i) == w->chosen) continue;
        // At v = 0.5 a slot has half its size and is turned by 183 degrees; at 0 it has shrunk to
        // nothing.
        w->slots[i].header.scaleX = w->slots[i].header.scaleY = v;
        w->slots[i].header.rotationDegrees = v * 366.0f;
        SetSlotAlpha(&w->slots[i], Alpha(v));
      }
      for (CQuizSelectQuestionExButton& b : w->buttons) b.SetAlpha(Alpha(v));
      if (running) return S_OK;
      w->moveX.StartMs(kDecideMs, static_cast<float>(chosen.header.x), 512.0f, 0);
      w->moveY.StartMs(kDecideMs, static_cast<float>(chosen.header.y), 288.0f, 0);
      w->scale.StartMs(kDecideMs, 1.0f, 1.5f, 0);
      w->decideStage = 2;
      return S_OK;
    }
    case 2: {
      bool running = w->moveX.AdvanceSkippableMs(step) != 0;
      // The call stands before || running so that it is made even while an earlier motion still
      // runs.
      running = (w->moveY.AdvanceSkippableMs(step) != 0) || running;
      running = (w->scale.AdvanceSkippableMs(step) != 0) || running;
      chosen.header.x = static_cast<INT>(w->moveX.GetValue());
      chosen.header.y = static_cast<INT>(w->moveY.GetValue());
      chosen.header.scaleX = chosen.header.scaleY = w->scale.GetValue();
      if (running) return S_OK;
      w->blinkMotion.StartMs(kDecideMs, 0.0f, 1.0f, 0);
      w->blink = true;
      w->decideStage = 3;
      return S_OK;
    }
    case 3: {
      // Skipping ends the blink at once.
      bool skip = g_InputPlus.IsHeld(kInputFastForwardAll) != 0 ||
                  !g_GameSystemInf.IsInterfaceAnimationEnabled();
      if (!skip) w->blinkMotion.AdvanceMs(step);
      // The stage ends by the count in legs, not by IsRunning as the other stages do.
      if (!skip && w->blinkMotion.legs < 4) return S_OK;
      w->blink = false;
      w->lastFade.StartMs(kDecideMs, 1.0f, 0.0f, 0);
      w->decideStage = 4;
      return S_OK;
    }
    default: {
      const bool running = w->lastFade.AdvanceSkippableMs(step) != 0;
      const float v = w->lastFade.GetValue();
      // 1.5 is the size reached in stage 2, so the shrinking starts without a jump.
      chosen.header.scaleX = chosen.header.scaleY = 1.5f * v;
      chosen.header.rotationDegrees = (1.0f - v) * 366.0f;
      if (running) return S_OK;
      w->mode = W::kModeFinished;
      // The result is kResultOver here as it is for a cancel. question carries the choice, turned
      // from slot index into question value, where a cancel writes 0.
      w->param->result = SQuizSelectParam::kResultOver;
      w->param->question = kQuestionValueOfSlot[w->chosen];
      SetTaskProcedure(task, &TaskNullMove, nullptr);
      return S_OK;
    }
  }
}

void Setup(W* w) {
  char name[32];
  CharacterPicture(name, sizeof name, w->param->character, 1);
  STextureLoadEntry* barPicture = w->textures.FindTexture(kQuizArchive, name);
  if (barPicture != nullptr) {
    w->bar.SetTexture(barPicture->pair.video);
    w->bar.SetSourceRect(0, 0, static_cast<INT>(barPicture->pair.size[0]),
                         static_cast<INT>(barPicture->pair.size[1]));
    w->barFullHeight = static_cast<INT>(barPicture->pair.size[1]);
  }
  CTexture* parts = Picture(w, kQuestionParts);
  for (DWORD i = 0; i < kQuestionSlotCount; ++i) {
    SQuestionSlot& s = w->slots[i];
    s.plate.SetTexture(parts);
    s.label.SetTexture(parts);
    s.label.SetSourceRectFromRect(kLabels[i]);
    SetSlotState(&s, Greyed(w, i) ? SQuestionSlot::kStateGreyed : SQuestionSlot::kStateNormal);
    const INT width = kPlateNormal.right - kPlateNormal.left;
    const INT height = kPlateNormal.bottom - kPlateNormal.top;
    s.header.pivotX = width / 2;
    s.header.pivotY = height / 2;
    s.header.x = kSlotX[i] + width / 2;
    // The centre of a plate that lies just above the screen: -394 + 197 = -197, the same place
    // Intro computes for a drop of 0.
    s.header.y = -height + height / 2;
    SetSlotAlpha(&s, 0);
    CQuizSelectQuestionExButton& b = w->buttons[i];
    b.SetTexture(parts);
    // InputStep passes over a button in state 0, so a greyed question cannot open its window
    // either.
    b.SetState(Greyed(w, i) ? 0 : 1);
    b.SetAnchor(0);
    b.SetAlpha(0);
    b.SetLeftTop(345 + 77 * static_cast<INT>(i), kButtonY);
  }
  w->bar.SetAnchor(0);
  // Puts the bottom of the full bar at 576. The top stays fixed, so the bar grows downwards as
  // Intro raises the source height.
  w->bar.SetLeftTop(0, 576 - w->barFullHeight);
  w->barHeight.Start(kBarMs, 0, static_cast<SHORT>(w->barFullHeight));
  w->barAlpha.Start(kBarMs, 0, 255);
  for (SMotionValue& d : w->drop) d.StartMs(kDropMs, 0.0f, 1.0f, 0);
  // Height 0 replaces the full rectangle set above, to match barHeight at its start.
  w->bar.SetSourceRect(0, 0, barPicture ? static_cast<INT>(barPicture->pair.size[0]) : 0, 0);
  w->bar.SetAlpha(0);
  w->buttonAlpha.Start(kButtonMs, 0, 255);
}

TaskResult Fail(HRESULT hr) {
  ReportError(KP_HERE, hr);
  return TaskResult::Error;
}

}  // namespace

// state keeps the value as given, while the picture index is limited to 0 to 3. The colour's alpha
// is preserved, so a change of state does not undo what SetAlpha set.
void CQuizSelectQuestionExButton::SetState(LONG s) {
  state = s;
  SetSourceRectFromRect(kButtonRects[std::clamp<LONG>(s, 0, 3)]);
  SetColour((GetColour() & 0xFF000000u) | (s == 0 ? 0x808080u : 0xFFFFFFu));
}

// The work owns the window, which may still be open when the task is stopped.
CQuestionSelectWork::~CQuestionSelectWork() {
  DeleteWindow(this);
  textures.Release();
}

// Loading starts at once even with wait set, but LoadWait holds the screen back until
// SetQuestionSelectInputMode ends the wait. param is kept as a pointer and written to at the end,
// so it must outlive the task. A failure to create the work or to load gives S_OK with a null
// *out.
HRESULT CreateQuestionSelectTask(CTaskInfo** out, CTaskInfo* parent, SQuizSelectParam* param,
                                 bool wait, bool cancelForbidden) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  SetCursorState(0);
  CTaskInfo* task = nullptr;
  W* w = CreateWorkTask<W>(out, "CQuestionSelectWork", &task, &StopTaskAndDeleteWork);
  if (w == nullptr && out != nullptr) *out = nullptr;
  KP_FAIL_IF(w == nullptr, S_OK);  // no screen: the control ends the quiz
  w->param = param;
  task->SetPriority(param->movePriority + 10);
  SetTaskDrawPriority(task, param->drawPriority + 10);
  w->textures.Init();
  HRESULT hr = S_OK;
  for (int n = 1; n <= 2 && SUCCEEDED(hr); ++n) {
    char name[32];
    CharacterPicture(name, sizeof name, param->character, n);
    hr = w->textures.AddTexture(kQuizArchive, name, 1);
  }
  if (SUCCEEDED(hr)) hr = w->textures.StartLoading();
  if (FAILED(hr)) {
    // The quiz ends and the game goes on: logged, not kept as the error the
    // game would end with.
    LOG_HR(hr);
    // Cleared so that the caller is not left with a pointer to a released task.
    if (out) *out = nullptr;
    ReleaseTask(task, __FILE__, __LINE__);
    return S_OK;  // no screen: the control ends the quiz
  }
  w->mode = wait ? W::kModeWait : W::kModeInput;
  w->cancelForbidden = cancelForbidden;
  SetTaskProcedure(task, &QuestionSelectSteps::LoadWait, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->Show();
  LinkTask(parent, task, 1);
  return S_OK;
}

// Overwrites the current mode without saving it. Before the intro, false lets LoadWait go on; once
// Dispatch runs, true stops its handlers and false leads to kModeInput, whatever was under way
// before.
HRESULT SetQuestionSelectInputMode(CTaskInfo* task, bool wait) {
  W* w = Work(task);
  KP_FAIL_IF(w == nullptr, E_FAIL);
  w->mode = wait ? W::kModeWait : W::kModeInput;
  return S_OK;
}

namespace QuestionSelectSteps {

TaskResult LoadWait(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Setup reads picture sizes, so it has to wait for the loading. Draw is installed after it, once
  // the squares have textures and places.
  if (!w->textures.IsLoadingFinished() || w->mode == W::kModeWait) return TaskResult::Continue;
  Setup(w);
  SetTaskProcedure(task, &Intro, nullptr);
  SetTaskDrawProcedure(task, &Draw, nullptr);
  return TaskResult::Continue;
}

TaskResult Intro(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const DWORD step = Step();
  // Three stages, each holding back the next with an early return: the bar, the slots one after
  // another, then the buttons together.
  if (w->barHeight.IsRunning() || w->barAlpha.IsRunning()) {
    w->barHeight.AdvanceSkippable(static_cast<INT>(step));
    w->barAlpha.AdvanceSkippable(static_cast<INT>(step));
    float s[4];
    w->bar.GetSourceRect(s);
    w->bar.SetSourceRect(static_cast<INT>(s[0]), static_cast<INT>(s[1]), static_cast<INT>(s[2]),
                         w->barHeight.GetValue());
    w->bar.SetAlpha(static_cast<BYTE>(w->barAlpha.GetValue()));
    return TaskResult::Continue;
  }
  bool dropping = false;
  for (DWORD i = 0; i < kQuestionSlotCount; ++i) {
    if (i == 0 || w->drop[i - 1].GetValue() >= kNextSlotAt) w->drop[i].AdvanceSkippableMs(step);
    if (w->drop[i].IsRunning()) dropping = true;
    SQuestionSlot& s = w->slots[i];
    const float v = w->drop[i].GetValue();
    const INT height = kPlateNormal.bottom - kPlateNormal.top;
    // The way down is 394 + 102 = 496: the plate's top goes from -394 at v = 0 to 102 at v = 1.
    // Half the height is added because the header holds the centre.
    s.header.y = -height + static_cast<INT>((height + kSlotRestY) * v) + height / 2;
    SetSlotAlpha(&s, Alpha(v));
  }
  if (dropping) return TaskResult::Continue;
  w->buttonAlpha.AdvanceSkippable(static_cast<INT>(step));
  for (CQuizSelectQuestionExButton& b : w->buttons)
    b.SetAlpha(static_cast<BYTE>(w->buttonAlpha.GetValue()));
  if (w->buttonAlpha.IsRunning()) return TaskResult::Continue;
  // The voice is optional: without a character or an entry none is played, and a failure is logged
  // while the screen goes on.
  if (w->param->character > 0) {
    const SGameCharacterEntry* entry = GameCharacterEntry(w->param->character);
    if (entry != nullptr) {
      KP_LOG_IF_FAILED(AdvSound::PlayCharacterVoice(entry->QuestionSelectVoice()));
    }
  }
  SetTaskProcedure(task, &Dispatch, nullptr);
  return TaskResult::Continue;
}

// Runs one handler per call, so a mode set by a handler takes effect on the next frame. A mode
// without a case of its own goes to InputStep.
TaskResult Dispatch(CTaskInfo* task) {
  W* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  HRESULT hr = S_OK;
  switch (w->mode) {
    case W::kModeChosen: hr = DecideStep(task, w); break;
    case W::kModeOpenWindow: hr = OpenWindowStep(w); break;
    case W::kModeTurnPage: hr = TurnPageStep(w); break;
    case W::kModeCloseWindow: hr = CloseWindowStep(w); break;
    case W::kModeCancelled:
      w->mode = W::kModeFinished;
      w->param->result = SQuizSelectParam::kResultOver;
      w->param->question = 0;
      break;
    case W::kModeFinished:
    case W::kModeWait: break;
    default: hr = InputStep(w); break;
  }
  if (FAILED(hr)) return Fail(hr);
  return TaskResult::Continue;
}

TaskResult Draw(CTaskInfo* task) {
  W* w = Work(task);
  // When BeginDraw fails the frame is left out, and EndScene is not called.
  if (w == nullptr || !BeginDraw()) return TaskResult::Continue;
  w->bar.Draw();
  for (SQuestionSlot& s : w->slots) {
    PlaceSlot(&s);
    s.plate.Draw();
    s.label.Draw();
  }
  for (CQuizSelectQuestionExButton& b : w->buttons) b.Draw();
  if (w->window != nullptr && w->window->loaded) {
    CQuizExMainWindow* win = w->window;
    PlaceWindow(win);
    win->frame.Draw();
    win->thumbnail.Draw();
    win->title.Draw();
    for (CHobTLSquareRender& page : win->pages) page.Draw();
  }
  // Draws the chosen slot a second time over the normal one, with the blink value as alpha. The
  // blend mode goes back to 1 because the same squares are used for the normal pass on the next
  // frame.
  if (w->blink && w->chosen >= 0) {
    SQuestionSlot& s = w->slots[w->chosen];
    const BYTE alpha = Alpha(w->blinkMotion.GetValue());
    for (CHobTLSquareRender* square : {&s.plate, &s.label}) {
      square->SetBlendMode(2);
      square->SetAlpha(alpha);
      square->Draw();
      square->SetBlendMode(1);
    }
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

}  // namespace QuestionSelectSteps
