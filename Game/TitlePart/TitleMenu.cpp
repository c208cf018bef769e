/*
 * Runs the title menu as one task whose move procedure is its state. It waits out a delay, fades
 * in, then takes input; from there it goes to the pop-up menu, the load screen, the extras or the
 * end, and the first three can lead back to input. The work object carries what passes between the
 * states: one timer shared by delay and fade, the hovered item and the pressed flag that drawing
 * reads, and the results of the load screen and the pop-up. A title notification cuts the
 * appearance short, and the pop-up's closing notice moves the menu on to the chosen command.
 */
#include "Game/TitlePart/TitleMenu.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Extra/ExtraCommon.h"
#include "Game/TitlePart/TitlePopupMenu.h"
#include "Game/TitlePart/TitleScreen.h"
#include "Game/TitlePart/TitleServices.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "window/Window.h"

namespace {

constexpr DWORD kMenuMovePriority = 104;
constexpr DWORD kMenuDrawPriority = 0x1700000Eu;
constexpr DWORD kKeyInputs =
    kInputUp | kInputDown | kInputLeft | kInputRight | kInputDecide | kInputCancel | kInputMenu;

// The items while the third is hidden.
const STitleMenuItem kItems[kTitleItemCount] = {
    {375, 360, {1, 578}, {1, 634}, {1, 690}},
    {375, 414, {276, 578}, {276, 634}, {276, 690}},
    {375, 468, {0, 0}, {0, 56}, {0, 112}},
    {375, 486, {551, 578}, {551, 634}, {551, 690}},
};
// While the third item (the extras) shows, the four stand 54 apart, the
// column raised by half an item so that none covers another, and the third
// has images of its own below the others (the place the table above gives
// it lies inside the background).
const STitleMenuItem kItemsWithExtras[kTitleItemCount] = {
    {375, 333, {1, 578}, {1, 634}, {1, 690}},
    {375, 387, {276, 578}, {276, 634}, {276, 690}},
    {375, 441, {1, 746}, {1, 802}, {1, 858}},
    {375, 495, {551, 578}, {551, 634}, {551, 690}},
};

TWork_CTitlePuxMenu* Work(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

DWORD Now() { return g_GameClock.GetClampedTotal(); }

// Item 3 depends on the same flag that picks the table in GetTitleMenuItem, so what is shown and
// where it stands agree.
bool ItemShown(DWORD item) { return item != 3 || IsModeFlagSet() != 0; }

bool PointerIn(LONG x, LONG y, LONG width, LONG height) {
  return IsPointInVirtualRect(GetInputLetterboxView(), g_InputPlus.GetMouseX(),
                              g_InputPlus.GetMouseY(), x, y, static_cast<UINT>(width),
                              static_cast<UINT>(height));
}

// The next item up or down, always stepping over item 3.
DWORD StepItem(DWORD item, bool down) {
  // With nothing hovered, Down enters at item 1 and Up at item 4.
  if (item == 0) return down ? 1 : 4;
  do {
    // Both directions wrap: Down from 4 gives 4 % 4 + 1 = 1, Up from 1 gives 4, and Up from 4
    // passes 3 and ends at 2.
    item = down ? (item % kTitleItemCount) + 1 : (item == 1 ? kTitleItemCount : item - 1);
  } while (item == 3);
  return item;
}

// Mouse movement or a button wins over keys in the same move. Key mode holds until the mouse is
// used again, so a pointer resting on an item does not pull the selection back from the keys.
void UpdatePointerMode(TWork_CTitlePuxMenu* work) {
  const LONG x = g_InputPlus.GetMouseX(), y = g_InputPlus.GetMouseY();
  if (x != work->lastMouseX || y != work->lastMouseY ||
      g_InputPlus.IsPressed(kInputLeftClick | kInputRightClick | kInputMiddleClick))
    work->pointerMode = true;
  else if (g_InputPlus.IsPressed(kKeyInputs) || g_InputPlus.IsRepeated(kKeyInputs))
    work->pointerMode = false;
  work->lastMouseX = x;
  work->lastMouseY = y;
}

void ToggleSetting(bool (CGameSystemInf::*get)() const, void (CGameSystemInf::*set)(bool),
                   bool refresh) {
  (g_GameSystemInf.*set)(!(g_GameSystemInf.*get)());
  if (refresh && !AdvSound::g_SndManager.RefreshPlaying()) LOG_ERROR_HERE();
}

}  // namespace

const STitleMenuItem& GetTitleMenuItem(DWORD item) {
  const STitleMenuItem* items = IsModeFlagSet() != 0 ? kItemsWithExtras : kItems;
  // Items count from 1, so item 4 reads index 3; anything outside 1 to 4, such as 0 or 5, falls
  // back to the first item.
  return items[(item >= 1 && item <= kTitleItemCount ? item : 1) - 1];
}

// Alpha and pointer mode are left alone, so a menu coming back from another screen is visible at
// once but has nothing hovered or pressed.
void TWork_CTitlePuxMenu::ResetMenu() {
  layout = 0;
  itemCount = kTitleItemCount;
  hovered = 0;
  pressed = false;
}

HRESULT CreateTitleItemsTask(CTaskInfo** out, CTaskInfo* parent, CVTexture* background,
                             CVTexture* popupSkin, DWORD appearDelay, DWORD appearFade) {
  CTaskInfo* task = nullptr;
  TWork_CTitlePuxMenu* work = CreateWorkTask<TWork_CTitlePuxMenu>(out, "TWork_CTitlePuxMenu", &task,
                                                                  &StopTaskAndDeleteWork);
  if (!work) return E_FAIL;
  // Both textures are kept as plain pointers and not released by the work, so they must outlive
  // the task.
  work->background = background;
  work->popupSkin = popupSkin;
  work->appearDelay = appearDelay;
  work->appearFade = appearFade;
  work->alpha = 0;
  // Starting from the present position keeps the first move from taking the distance to 0, 0 as
  // mouse movement.
  work->lastMouseX = g_InputPlus.GetMouseX();
  work->lastMouseY = g_InputPlus.GetMouseY();
  task->SetNotifyHandler(&TitleMenuNotify);
  task->SetPriority(kMenuMovePriority);
  SetTaskDrawPriority(task, kMenuDrawPriority);
  SetTaskDrawProcedure(task, &TitleMenuDraw, nullptr);
  SetTaskProcedure(task, &TitleMenuAppearDelayMove, nullptr);
  task->Start();
  LinkTask(parent, task, 1);
  return S_OK;
}

INT_PTR TitleMenuNotify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_TITLE && code != TASK_NOTIFY_REQUEST) return 0;
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return 0;
  if (code == TASK_NOTIFY_TITLE) {
    // Once the fade has set FLAG_APPEARED there is nothing left to cut short; before that, the
    // menu jumps to full alpha and input.
    if (!(work->flags & TWork_ITitleSprite::FLAG_APPEARED)) {
      work->alpha = 255;
      task->Show();
      SetTaskProcedure(task, &TitleMenuInputMove, nullptr);
    }
    return 0;
  }
  const STaskRequest* request = reinterpret_cast<const STaskRequest*>(argument);
  // Only the pop-up opened by this menu counts; testing source first keeps a null source from
  // matching a null popupTask. The command itself runs in the next procedure, not inside the
  // notification.
  if (request && request->source && request->source == work->popupTask &&
      request->kind == GsMenu::kPopupNotifyClosed) {
    work->popupCommand = static_cast<LONG>(request->value);
    SetTaskProcedure(task, &TitleMenuCommandMove, nullptr);
  }
  return 0;
}

TaskResult TitleMenuAppearDelayMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  // The delay counts from the first move, not from creation.
  work->timerStart = Now();
  work->timerDuration = work->appearDelay;
  SetTaskProcedure(task, &TitleMenuWaitDelayMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleMenuWaitDelayMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  if (Now() - work->timerStart < work->timerDuration) return TaskResult::Continue;
  work->timerStart = Now();
  work->timerDuration = work->appearFade;
  task->Show();
  // A zero fade must skip the fade procedure, which divides by the duration.
  if (work->appearFade != 0) {
    SetTaskProcedure(task, &TitleMenuAppearFadeMove, nullptr);
  } else {
    work->alpha = 255;
    SetTaskProcedure(task, &TitleMenuInputMove, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult TitleMenuAppearFadeMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  DWORD elapsed = Now() - work->timerStart;
  // Without the limit a late move would wrap the byte: 1100 ms of a 1000 ms fade gives 280, which
  // a BYTE stores as 24.
  if (elapsed > work->timerDuration) elapsed = work->timerDuration;
  work->alpha = static_cast<BYTE>(elapsed * 255 / work->timerDuration);
  if (elapsed >= work->timerDuration) SetTaskProcedure(task, &TitleMenuAppearedMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleMenuAppearedMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  work->flags |= TWork_ITitleSprite::FLAG_APPEARED;
  SetTaskProcedure(task, &TitleMenuInputMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleMenuInputMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  UpdatePointerMode(work);
  // The pop-up is checked before the items, so the move that opens it takes no item. The pointer
  // must lie on the screen for the menu key as well as for the right click.
  if ((g_InputPlus.IsReleased(kInputRightClick) || g_InputPlus.IsPressed(kInputMenu)) &&
      PointerIn(0, 0, CGraphics::kScreenWidth, CGraphics::kScreenHeight)) {
    RequestSystemSe(1);
    const HRESULT hr =
        OpenTitlePopupMenu(&work->popupTask, task, &work->popupMenu, work->popupSkin, false);
    if (FAILED(hr)) {
      ReportError(KP_HERE, hr);
      return TaskResult::Error;
    }
    // TitleMenuCommandMove returns to this procedure after the pop-up has closed.
    work->savedProcedure = &TitleMenuInputMove;
    SetTaskProcedure(task, &TitleMenuPopupMove, nullptr);
    return TaskResult::Continue;
  }
  // Kept to tell a new hover from an old one, so the hover sound at the end plays only on a
  // change.
  const DWORD remembered = work->hovered;
  if (work->pointerMode) {
    // Pointer mode works the hover out anew on each move, so leaving the items clears it; key mode
    // steps on from the item last hovered.
    work->hovered = 0;
    for (DWORD item = 1; item <= kTitleItemCount; ++item) {
      const STitleMenuItem& i = GetTitleMenuItem(item);
      if (ItemShown(item) && PointerIn(i.x, i.y, kTitleItemWidth, kTitleItemHeight)) {
        work->hovered = item;
        break;
      }
    }
    work->pressed = work->hovered != 0 && g_InputPlus.IsReleased(kInputLeftClick);
  } else {
    if (g_InputPlus.IsRepeated(kInputUp))
      work->hovered = StepItem(work->hovered, false);
    else if (g_InputPlus.IsRepeated(kInputDown))
      work->hovered = StepItem(work->hovered, true);
    work->pressed = work->hovered != 0 && g_InputPlus.IsReleased(kInputDecide);
  }
  if (work->pressed) {
    CTaskInfo* title = task->GetParent();
    switch (work->hovered) {
      case 1:
        RequestSystemSe(1);
        TitleStartGame(title, 0);
        // Idling here keeps further input from starting the game twice, while the item goes on
        // being drawn as pressed.
        SetTaskProcedure(task, &TaskNullMove, nullptr);
        break;
      case 2: {
        RequestSystemSe(1);
        // TitleMenuLoadResultMove reads -1 as nothing chosen, so an older result must be wiped
        // before the screen opens.
        work->loadResult = -1;
        const HRESULT hr = TitleStartLoadScreen(&work->loadTask, &work->loadResult, true);
        if (FAILED(hr)) {
          ReportError(KP_HERE, hr);
          return TaskResult::Error;
        }
        SetTaskProcedure(task, &TitleMenuLoadResultMove, nullptr);
        break;
      }
      case 4:
        RequestSystemSe(1);
        TitleExit(title);
        SetTaskProcedure(task, &TaskNullMove, nullptr);
        break;
      case 3: {
        // The extras run as the root until they end; then the menu is back.
        RequestSystemSe(1);
        if (const HRESULT failed = StartExtras(GetApplicationConfig().titleMusic, 1);
            FAILED(failed)) {
          ReportError(KP_HERE, failed);
          return TaskResult::Error;
        }
        SetTaskProcedure(task, &TitleMenuExtrasMove, nullptr);
        break;
      }
      default: work->pressed = false; break;
    }
  } else if (work->hovered != 0 && work->hovered != remembered) {
    RequestSystemSe(0);
  }
  return TaskResult::Continue;
}

TaskResult TitleMenuPopupMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  const bool menuKey = g_InputPlus.IsPressed(kInputMenu) != 0;
  // The menu key closes the pop-up whether or not it has focus, a right click only while it lacks
  // focus. The procedure stays as it is: the closed notice to TitleMenuNotify is what moves the
  // menu on.
  if ((g_InputPlus.IsReleased(kInputRightClick) || menuKey) && IsPopupMenuTask(work->popupTask) &&
      (menuKey || !PopupMenuHasFocus(work->popupTask)))
    ClosePopupMenu(work->popupTask);
  return TaskResult::Continue;
}

TaskResult TitleMenuCommandMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  switch (work->popupCommand) {
    case TITLE_COMMAND_BGM:
      ToggleSetting(&CGameSystemInf::IsBgmEnabled, &CGameSystemInf::SetBgmEnabled, true);
      break;
    case TITLE_COMMAND_SE:
      ToggleSetting(&CGameSystemInf::IsSeEnabled, &CGameSystemInf::SetSeEnabled, true);
      break;
    case TITLE_COMMAND_VOICE:
      ToggleSetting(&CGameSystemInf::IsVoiceEnabled, &CGameSystemInf::SetVoiceEnabled, false);
      break;
    case TITLE_COMMAND_SYSTEM_SOUND:
      ToggleSetting(&CGameSystemInf::IsSystemSoundEnabled, &CGameSystemInf::SetSystemSoundEnabled,
                    false);
      break;
    case TITLE_COMMAND_CONFIG: {
      RequestClockReset();
      if (const HRESULT failed = TitleStartConfigScreen(nullptr); FAILED(failed)) {
        ReportError(KP_HERE, failed);
        return TaskResult::Error;
      }
      RequestClockReset();
      break;
    }
    // Posted, not sent, so the window handles the change later from its message queue and not
    // inside this move.
    case TITLE_COMMAND_WINDOW_MODE: PostMessageA(GetMainWindow(), WM_APP, 0, 0); break;
    default: break;
  }
  work->popupCommand = 0;
  SetTaskProcedure(task, work->savedProcedure ? work->savedProcedure : &TitleMenuInputMove,
                   nullptr);
  return TaskResult::Continue;
}

TaskResult TitleMenuLoadResultMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  // There is no waiting here: the first call already takes -1 as a load screen left without a
  // choice, and hands any other value to the game start.
  if (work->loadResult == -1) {
    work->ResetMenu();
    SetTaskProcedure(task, &TitleMenuInputMove, nullptr);
    return TaskResult::Continue;
  }
  TitleStartGame(task->GetParent(), static_cast<DWORD>(work->loadResult));
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleMenuExtrasMove(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Error;
  // A failure to restart the music is only logged, so the menu still comes back.
  KP_LOG_IF_FAILED(TitleRequestBgm(AdvSound::SOUND_REQUEST_PLAY,
                                   static_cast<INT32>(GetApplicationConfig().titleMusic), true, 0,
                                   255));
  work->ResetMenu();
  SetTaskProcedure(task, &TitleMenuInputMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleMenuDraw(CTaskInfo* task) {
  TWork_CTitlePuxMenu* work = Work(task);
  if (!work) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  KP_FAIL_IF(FAILED(scene.Begin()), TaskResult::Continue);
  DrawTitleItems(work->background, work->alpha, work->hovered, work->pressed);
  return TaskResult::Continue;
}

void DrawTitleItems(CVTexture* background, BYTE alpha, DWORD hovered, bool pressed) {
  if (!background) return;
  CHobTLSquareRender square;
  square.SetTexture(background);
  square.SetAlpha(alpha);
  for (DWORD item = 1; item <= kTitleItemCount; ++item) {
    if (!ItemShown(item)) continue;
    const STitleMenuItem& i = GetTitleMenuItem(item);
    // Pressed affects the hovered item only. Item 1 hovered takes the image from 1, 634 to 274,
    // 688.
    const POINT& image = hovered == item ? (pressed ? i.pressed : i.hovered) : i.normal;
    square.SetSourceRect(image.x, image.y, image.x + kTitleItemWidth, image.y + kTitleItemHeight);
    KP_LOG_IF_FAILED(square.DrawPlainAt(i.x, i.y));
  }
}
