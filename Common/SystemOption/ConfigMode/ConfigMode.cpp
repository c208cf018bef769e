// The configuration screen: its entry task over a still of the game, the
// screen task's states, widgets, prompts and drawing.
#include "Common/SystemOption/ConfigMode/ConfigMode.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"

// Runs the configuration screen as two tasks: an entry task that holds a still of the game and
// waits, and a screen task driven by numbered states. Widget notices and key presses mostly just
// choose the next state, and RunState carries it out on a later call. Choices collect in m_edited,
// while m_opening keeps the settings to return to when they are discarded. The states also set
// m_alpha, m_upper and m_lower, which Draw reads to place and fade everything. Initialise has to
// succeed before the other states can work.
HRESULT AddConfigPiece(CGsSprite* sprite, const SRcInfoSprite& piece, LONG x, LONG y, WORD alpha);

namespace {

// The top bit is set, so FAILED() is true for it and a caller sees a refused opening as an error.
constexpr HRESULT kBusy = static_cast<HRESULT>(0x80040200u);
constexpr char kArchive[] = "wnd.arc";
constexpr char kPicture[] = "Config1.4ag";
constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 576;
constexpr DWORD kScreenMovePriority = 10;
constexpr DWORD kScreenDrawPriority = 0x200000A;
// The sprite is cleared before each of the three groups in Draw, so this limit concerns one group
// at a time. The lower group also carries the tabs and command buttons.
constexpr DWORD kSpriteQuads = 100;

// The first is played when the focus or the current part changes, the second when something is
// chosen or pressed.
enum : LONG { kSeMove = 0, kSeDecide = 1 };

constexpr char kYes[] = "はい";
constexpr char kNo[] = "キャンセル";
constexpr char kApplyText[] =
    "設定内容が変更されています。\n変更した内容を適用してコンフィグ画面を閉じますか？";
constexpr char kDiscardText[] =
    "設定内容が変更されています。\n変更した内容を破棄してコンフィグ画面を閉じますか？";
constexpr char kResetText[] = "設定を初期状態に戻します。よろしいですか？";

// trunc(20 * x^power), x in single precision.
LONG Ease(DWORD counter, DWORD span, float power) {
  // Both counts become float before the division; whole numbers would give 0 until the very end. A
  // power below 1 moves fast first and slows down: 100 of 200 with power 0.8 gives 20 * 0.574, so
  // 11 of the 20 pixels are covered at half time.
  return static_cast<LONG>(20.0f *
                           std::pow(static_cast<float>(counter) / static_cast<float>(span), power));
}

// The state counters grow by the clock's step, not by one per call, so the length of a slide does
// not depend on how often the task is moved.
TaskResult ScreenMove(CTaskInfo* task) {
  return MoveTaskWork<CTWork_ConfigMode>(
      task, [](CTWork_ConfigMode& work) { return work.RunState(g_GameClock.GetClampedStep()); });
}

// Acts on the shutdown code alone, and does nothing when the task has no work of this type.
INT_PTR ScreenNotify(CTaskInfo* task, DWORD code, INT_PTR) {
  CTWork_ConfigMode* work = nullptr;
  if (code == TASK_NOTIFY_SHUTDOWN && SUCCEEDED(GetTaskWork(task, &work))) work->OnShutdown();
  return 0;
}

// Registered as the device reset handler. There may be no page yet, before Initialise has made
// one; that still counts as success.
bool ScreenResync(CTaskInfo* task) {
  CTWork_ConfigMode* work = nullptr;
  if (SUCCEEDED(GetTaskWork(task, &work)) && work->GetPage()) work->GetPage()->SyncScreenMode();
  return true;
}

TaskResult EntryEnd(CTaskInfo* task) {
  task->Stop();
  return TaskResult::Continue;
}

// Leaves the entry task idle while the screen task is active. Once that has ended, the procedure
// is swapped for EntryEnd, which stops this task on its next move.
TaskResult EntryWait(CTaskInfo* task) {
  CTWork_ConfigInter* work = HostWork<CTWork_ConfigInter>(task);
  if (work == nullptr) return TaskResult::Error;
  if (!IsTaskActive(work->m_screen)) SetTaskProcedure(task, &EntryEnd, nullptr);
  return TaskResult::Continue;
}

// The screen task gets the pointer mode twice: as a starting value and as the address it writes to
// when closing. That address lies inside the entry's work, so the entry has to outlive the screen.
// m_screen is filled at creation, which lets the entry's destructor end the screen even if a later
// step here fails.
HRESULT StartScreenTask(CTaskInfo* task, CTWork_ConfigInter* entry) {
  KP_RETURN_IF_FAILED(entry->m_background.Start(task));
  CTaskInfo* screen = nullptr;
  CTWork_ConfigMode* work =
      CreateWorkTask<CTWork_ConfigMode>(&entry->m_screen, "CTWork_ConfigMode", &screen);
  KP_FAIL_IF(work == nullptr, E_FAIL);
  work->m_task = screen;
  work->m_pointerOut = &entry->m_pointerMode;
  work->SetPointerMode(entry->m_pointerMode);
  screen->SetPriority(kScreenMovePriority);
  SetTaskDrawPriority(screen, kScreenDrawPriority);
  SetTaskProcedure(screen, &ScreenMove, nullptr);
  SetTaskDrawProcedure(screen, &DrawTaskWork<CTWork_ConfigMode>, nullptr);
  screen->SetNotifyHandler(&ScreenNotify);
  screen->SetResetDeviceHandler(&ScreenResync);
  KP_RETURN_IF_FAILED(work->SetState(1));
  LinkTask(task, screen, 1);
  return S_OK;
}

// Runs on the entry task's first move, when StartConfigMode has already captured the still that
// StartScreenTask needs. On success it replaces itself, so the screen is created once.
TaskResult EntryStart(CTaskInfo* task) {
  CTWork_ConfigInter* work = HostWork<CTWork_ConfigInter>(task);
  if (work == nullptr) return TaskResult::Error;
  const HRESULT hr = StartScreenTask(task, work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &EntryWait, nullptr);
  return TaskResult::Continue;
}

// Valid for tabs, command buttons and page items, whose first user word holds their record. The
// root item holds the work object in the same word, so it must not be passed here.
SConfigItem* RecordOf(GsUIF::CItem* item) {
  return item ? reinterpret_cast<SConfigItem*>(item->GetUserWord0()) : nullptr;
}

}  // namespace

// --- opening ----------------------------------------------------------------------------

HRESULT StartConfigMode(BYTE* pointerMode) {
  // Opening ends by setting a pending root task, so it is refused while another root change is
  // still waiting.
  if (IsRootChangePending()) return kBusy;
  CTaskInfo* task = nullptr;
  CTWork_ConfigInter* work =
      CreateWorkTask<CTWork_ConfigInter>(nullptr, "CTWork_ConfigInter", &task);
  KP_FAIL_IF(work == nullptr, E_FAIL);
  work->m_task = task;
  // A null pointer is accepted and means key operation, mode 0.
  work->m_pointerMode = pointerMode ? *pointerMode : 0;
  work->m_callerByte = pointerMode;
  task->SetPriority(0);
  SetTaskDrawPriority(task, 0);
  SetTaskProcedure(task, &EntryStart, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  // The task is not yet the pending root here, so on failure it has to be released by hand.
  const HRESULT hr = work->m_background.Capture();
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  g_GameClock.RequestRestart();
  SetPendingRootTask(task);
  return S_OK;
}

// The screen task is ended here because it holds the address of this object's m_pointerMode.
CTWork_ConfigInter::~CTWork_ConfigInter() {
  m_background.Release();
  EndTask(m_screen);
}

// --- the screen's work ---------------------------------------------------------------------

CTWork_ConfigMode::CTWork_ConfigMode() = default;

// Takes things down in dependency order: page items before the root they hang from, and the
// texture before the picture memory it was given as source. The root is deleted only if the UI
// control still knows it, and the text objects only if BuildDescription got far enough to attach
// them.
CTWork_ConfigMode::~CTWork_ConfigMode() {
  DeletePage();
  if (m_root && g_UIControl.Contains(m_root)) g_UIControl.DeleteItem(m_root);
  m_root = nullptr;
  if (m_textReady) ReleaseHostText(&m_glyphs, &m_descriptionField);
  if (m_video) g_Graphics.DeleteTexture(m_video);
  m_video = nullptr;
  m_pictureMemory.Release();
}

// Only records the number; the new state's work happens on the next RunState call. The S_OK result
// lets a state end with "return SetState(n)".
HRESULT CTWork_ConfigMode::SetState(DWORD state) {
  KP_FAIL_IF(state >= kConfigStates, E_INVALIDARG);
  m_state = state;
  return S_OK;
}

// Only ever sets m_skip; states 16 and 5 clear it. On the first step fresh presses are ignored,
// because the press that started the slide may still be reported and would cut it short at once. A
// held fast-forward key or switched-off animation counts from the first step.
void CTWork_ConfigMode::UpdateSkip(bool firstStep) {
  const DWORD pressed = firstStep ? 0 : g_InputPlus.GetPressedActions();
  if (!g_GameSystemInf.IsInterfaceAnimationEnabled() ||
      (g_InputPlus.GetHeldActions() & kInputFastForwardAll) != 0 || pressed != 0)
    m_skip = 1;
}

// The focus is saved and the lock set before the root is disabled. Notice ignores focus changes
// while locked, so losing the focus through the disabling cannot wipe m_savedFocus.
void CTWork_ConfigMode::LockInput() {
  m_savedFocus = g_UIControl.GetFocus();
  m_inputLocked = 1;
  if (m_root) m_root->Enable(false);
}

// The lock is cleared before the focus is given back, so that Notice handles the gain and restores
// the cursor and description. After pointer use no focus is set.
void CTWork_ConfigMode::UnlockInput() {
  if (m_root) m_root->Enable(true);
  m_inputLocked = 0;
  if (!m_pointerMode && g_GameSystemInf.IsAutoSelectDefault() && m_savedFocus)
    m_savedFocus->SetFocus(false);
}

// States 1 to 5 open the screen and wait, 6 to 10 change to the higher tab and 11 to 15 to the
// lower, 16 ends either change, 17 to 20 close, 21 to 23 show the settings sheet, and 24 to 29 ask
// questions in pairs of asking and waiting.
HRESULT CTWork_ConfigMode::RunState(DWORD step) {
  switch (m_state) {
    case 1: KP_RETURN_IF_FAILED(Initialise()); return SetState(2);
    case 2: {
      UpdateSkip(m_counter == 0);
      m_counter += step;
      // Choosing the next state does not leave this one: the code below still runs with the
      // counter held at 200, so the slide ends exactly on its final values.
      if (m_counter >= 200 || m_skip) {
        m_counter = 200;
        SetState(3);
      }
      // Halfway, at c = 100, the upper pieces are at -5, the lower ones at 5, alpha is 127 and the
      // page is at 11 - 20 = -9. At 200 the offsets are 0 and alpha is 255.
      const LONG c = static_cast<LONG>(m_counter);
      m_upper = -10 + c / 20;
      m_lower = 10 - c * 10 / 200;
      m_alpha = c * 255 / 200;
      if (m_page) {
        m_page->SetAlpha(static_cast<DWORD>(m_alpha));
        m_page->SetOffset(Ease(m_counter, 200, 0.8f) - 20, 0);
      }
      return S_OK;
    }
    case 3: return SetState(4);
    // BuildWidgets leaves the root disabled, so widgets take no input during the opening slide.
    // They are enabled here.
    case 4:
      if (m_root) m_root->Enable(true);
      m_inputLocked = 0;
      return SetState(5);
    case 5: WaitInput(); return S_OK;
    case 6:
    case 11:
      UpdateSkip(true);
      // The focused item and its description belong to the page about to be deleted, so both
      // disappear now. When a tab has the focus its description stays.
      if (m_pageItemShown) {
        m_cursor.SetAlpha(0);
        ShowDescription(nullptr);
      }
      MoveTabHighlight();
      if (m_state == 11) m_inputLocked = 1;
      m_counter = 0;
      // With skip set the outgoing slide is left out, going from 6 to 8 or from 11 to 13;
      // otherwise 7 or 12 plays it first.
      return SetState(m_skip ? (m_state == 6 ? 8 : 13) : (m_state == 6 ? 7 : 12));
    case 7:
    case 12: PageStep(step, true, m_state == 7); return S_OK;
    case 8:
    case 13: {
      // CreatePage deletes the old page, so this must come after the outgoing slide. Alpha 0 hides
      // the starting offset until PageStep sets the right one for the direction.
      KP_RETURN_IF_FAILED(CreatePage());
      m_page->SetOffset(m_skip ? 0 : 20, 0);
      m_page->SetAlpha(m_skip ? 255 : 0);
      m_counter = 0;
      g_GameClock.RequestRestart();
      return SetState(m_state + 1);
    }
    case 9:
    case 14: PageStep(step, false, m_state == 9); return S_OK;
    case 10:
    case 15: return SetState(16);
    // m_pageItemShown still tells where the focus was before the change, as Notice leaves it alone
    // while locked. A page item is replaced by the new page's first item, while a tab gets its own
    // focus back.
    case 16:
      m_skip = 0;
      m_inputLocked = 0;
      if (m_root) m_root->Enable(true);
      if (!m_pointerMode && g_GameSystemInf.IsAutoSelectDefault()) {
        if (m_pageItemShown && m_page)
          m_page->FocusFirstItem();
        else if (m_savedFocus)
          m_savedFocus->SetFocus(false);
      }
      return SetState(5);
    case 17:
      m_counter = 0;
      m_cursor.SetAlpha(0);
      return SetState(18);
    case 18: {
      UpdateSkip(m_counter == 0);
      m_counter += step;
      if (m_counter >= 200 || m_skip) {
        m_counter = 200;
        SetState(19);
      }
      // The opening slide run backwards: at c = 100 the offsets are -5 and 5, alpha is 128 and the
      // page is at -9. At 200 alpha is 0 and Draw stops after the background.
      const LONG c = static_cast<LONG>(m_counter);
      m_upper = c * -10 / 200;
      m_lower = c * 10 / 200;
      m_alpha = 255 - c * 255 / 200;
      if (m_page) {
        m_page->SetAlpha(static_cast<DWORD>(m_alpha));
        m_page->SetOffset(
            static_cast<LONG>(20.0f *
                              std::pow(1.0f - static_cast<float>(m_counter) / 200.0f, 0.8f)) -
                20,
            0);
      }
      return S_OK;
    }
    // The pointer mode is handed to the entry task before this task stops. State 20 does nothing,
    // so further calls are harmless.
    case 19:
      if (m_pointerOut) *m_pointerOut = m_pointerMode;
      if (m_task) m_task->Stop();
      return SetState(20);
    case 21: return SetState(22);
    case 22: {
      // The active mark is off while the sheet is open, which makes OnShutdown leave the settings
      // alone in that time. If the sheet reports a change, m_opening takes over the new values, so
      // a later discard returns to those and not to the ones from before the sheet.
      ClearConfigModeActive();
      if (OpenSettingsPropertySheet(GetMainWindow(), &m_edited, &m_keys, false, true)) {
        m_changed = 0;
        m_opening.CopyFrom(&m_edited);
      }
      SetConfigModeActive();
      KP_RETURN_IF_FAILED(Refresh());
      return SetState(23);
    }
    // Pointer mode keeps UnlockInput from giving the focus back after the sheet closes.
    case 23:
      m_pointerMode = 1;
      UnlockInput();
      return SetState(5);
    case 24: return Prompt(kApplyText, 9, 25);
    case 26: return Prompt(kDiscardText, 10, 27);
    case 28: return Prompt(kResetText, CONFIRM_ALWAYS, 29);
    case 25:
    case 27:
    case 29: {
      // Stays in the waiting state until the prompt's task has ended; only then is m_answer read.
      if (IsTaskActive(m_query)) return S_OK;
      // The stopped prompt is released later, perhaps after this work is
      // gone: it gives up its slot here.
      EndTask(m_query);
      m_query = nullptr;
      // Every answer but 1 returns to the waiting screen with the edits kept.
      if (m_answer != 1) {
        UnlockInput();
        return SetState(5);
      }
      if (m_state == 25) {
        // The prompt can switch off its own question, a change the older copy in m_edited does not
        // have. The live flag is read before applying and put back after, or it would be lost. The
        // live screen mode is copied into m_edited for the same reason.
        const bool confirm = g_GameSystemInf.IsConfirmEnabled(9);
        m_edited.SetFullScreen(g_GameSystemInf.IsFullScreen());
        KP_FAIL_IF(!ApplySheetSettings(&m_edited, nullptr), E_FAIL);
        g_GameSystemInf.SetConfirmEnabled(9, confirm);
        ClearConfigModeActive();
        return SetState(17);
      }
      if (m_state == 27) {
        // m_opening is older than both the prompt's flag and any change of screen mode made
        // meanwhile, so the two live values are saved around the revert.
        const bool confirm = g_GameSystemInf.IsConfirmEnabled(10);
        const bool fullScreen = g_GameSystemInf.IsFullScreen();
        RevertSheetSettings(&m_opening);
        g_GameSystemInf.SetConfirmEnabled(10, confirm);
        g_GameSystemInf.SetFullScreen(fullScreen);
        ClearConfigModeActive();
        return SetState(17);
      }
      // Resets the edited copy and lets Refresh show it; the screen stays open, so the player can
      // still apply or discard.
      m_edited.ResetToDefaults();
      KP_RETURN_IF_FAILED(Refresh());
      UnlockInput();
      return SetState(5);
    }
    default: return S_OK;  // 0 and 20: nothing
  }
}

// Moves the page over 100 counts, then goes on to the following state. The direction is passed in
// because m_state may already have changed when it is needed. Towards the higher tab at 50, a
// leaving page is at -11 with alpha 128, and an entering one at 20 - 16 = 4 with alpha 127.
void CTWork_ConfigMode::PageStep(DWORD step, bool leaving, bool higher) {
  UpdateSkip(m_counter == 0);
  m_counter += step;
  if (m_counter >= 100 || m_skip) {
    m_counter = 100;
    SetState(m_state + 1);
  }
  if (!m_page) return;
  const LONG c = static_cast<LONG>(m_counter);
  if (leaving) {
    const LONG x = Ease(m_counter, 100, 0.8f);
    m_page->SetOffset(higher ? -x : x, 0);
    m_page->SetAlpha(static_cast<DWORD>(255 - c * 255 / 100));
  } else {
    const LONG x = Ease(m_counter, 100, 0.3f);
    m_page->SetOffset(higher ? 20 - x : x - 20, 0);
    m_page->SetAlpha(static_cast<DWORD>(c * 255 / 100));
  }
}

// Cancel keys win over tab keys pressed at the same time. They always go to the discard question,
// which answers itself when nothing was changed. The tab keys stop at either end instead of
// wrapping round.
void CTWork_ConfigMode::WaitInput() {
  m_skip = 0;
  const DWORD pressed = g_InputPlus.GetPressedActions();
  if (pressed & (kInputSettings | kInputCancel | kInputRightClick)) {
    m_pointerMode = (pressed & kInputRightClick) ? 1 : 0;
    LockInput();
    SetState(26);
  } else if ((pressed & kInputSwitchLeft) && m_pageIndex != 0) {
    --m_pageIndex;
    m_pointerMode = 0;
    LockInput();
    RequestSystemSe(kSeDecide);
    SetState(11);
  } else if ((pressed & kInputSwitchRight) && m_pageIndex == 0) {
    ++m_pageIndex;
    m_pointerMode = 0;
    LockInput();
    RequestSystemSe(kSeDecide);
    SetState(6);
  }
}

// A question of kind CONFIRM_ALWAYS is asked every time, the others only if m_changed is set;
// otherwise the answer is yes at once.
HRESULT CTWork_ConfigMode::Prompt(const char* text, DWORD kind, DWORD next) {
  const bool ask = kind == CONFIRM_ALWAYS || m_changed;
  if (!ask) {
    m_answer = 1;
    return SetState(next);
  }
  DWORD options = kQueryCancel | kQuerySilent;
  if (!m_pointerMode && g_GameSystemInf.IsAutoSelectDefault()) options |= kQueryFocusNo;
  // Cleared first, so a prompt that ends without writing an answer counts as a no.
  m_answer = 0;
  // The prompt writes through the addresses of m_answer, m_query and m_pointerMode, so it must be
  // ended before this work goes away. Its draw priority is 10 above the screen's: 0x200000A
  // becomes 0x2000014.
  const HRESULT hr =
      OpenQueryDialog(&m_query, m_task, m_task ? m_task->GetPriority() : 0,
                      (m_task ? m_task->GetDrawPriority() : 0) + 10, &m_answer, &m_pointerMode,
                      text, kYes, kNo, options, static_cast<LONG>(kind));
  KP_RETURN_IF_FAILED(hr);
  if (hr == 1) m_answer = 1;  // the player switched this question off
  return SetState(next);
}

// Brings the page and the live settings in line with m_edited, so opacity and sound follow before
// anything is applied. The volumes are recomputed last, from the values just copied.
HRESULT CTWork_ConfigMode::Refresh() {
  if (m_page) KP_RETURN_IF_FAILED(m_page->Refresh());
  g_GameSystemInf.SetWindowOpacity(m_edited.GetWindowOpacity());
  for (DWORD channel : {SOUND_CHANNEL_BGM, SOUND_CHANNEL_SE, SOUND_CHANNEL_VOICE,
                        SOUND_CHANNEL_SYSTEM, SOUND_CHANNEL_BGV})
    g_GameSystemInf.SetChannelEnabled(channel, m_edited.IsChannelEnabled(channel));
  // Relies on the channel constants running without gaps from BGM to SYSTEM.
  for (DWORD channel = SOUND_CHANNEL_BGM; channel <= SOUND_CHANNEL_SYSTEM; ++channel)
    g_GameSystemInf.SetChannelVolume(channel, m_edited.GetChannelVolume(channel));
  RecomputeSheetSoundVolumes();
  return S_OK;
}

// The active mark is set when Initialise is complete and cleared once the edits are applied or
// reverted. Without it there is nothing to undo, and m_opening may not be filled.
void CTWork_ConfigMode::OnShutdown() {
  if (!IsConfigModeActive()) return;
  RevertSheetSettings(&m_opening);
  ClearConfigModeActive();
}

// --- initialising ------------------------------------------------------------------------------

HRESULT CTWork_ConfigMode::Initialise() {
  // Two separate copies of the live settings: one to edit, one to go back to.
  KP_FAIL_IF(!m_opening.CopyFrom(&g_GameSystemInf) || !m_edited.CopyFrom(&g_GameSystemInf), E_FAIL);
  m_changed = m_pageItemShown = m_inputLocked = m_skip = 0;
  m_savedFocus = nullptr;
  KP_RETURN_IF_FAILED(LoadPicture());
  const SConfigModeLayout& layout = GetConfigModeLayout();
  // The layout is shared and constant, so the texture is put into a local copy. LoadPicture has to
  // run first, since m_video goes into each of these frames.
  SPolyWindowLayout frame = layout.background;
  frame.texture = m_video;
  KP_RETURN_IF_FAILED(m_background.SetLayout(&frame));
  m_background.SetAlpha(0);
  m_background.SetPosition(0, 0);
  m_background.SetSize(kScreenWidth, kScreenHeight);
  frame = layout.tabHighlight;
  frame.texture = m_video;
  KP_RETURN_IF_FAILED(m_tabHighlight.SetLayout(&frame));
  // The root, tabs and buttons must exist before CreatePage, which hangs the page items under the
  // root and links them to the tabs.
  KP_RETURN_IF_FAILED(BuildWidgets());
  KP_RETURN_IF_FAILED(BuildDescription());
  frame = layout.cursor;
  frame.texture = m_video;
  KP_RETURN_IF_FAILED(m_cursor.SetLayout(&frame));
  m_cursor.SetAlpha(0);
  KP_RETURN_IF_FAILED(CreatePage());
  m_page->SetAlpha(0);
  m_page->SetOffset(0, 0);
  MoveTabHighlight();
  KP_RETURN_IF_FAILED(m_sprite.Create(kSpriteQuads));
  // Set after the last step that can fail, so a shutdown never reverts from a half-built screen.
  SetConfigModeActive();
  // The same values that state 2 computes at count 0, so the first slide starts without a jump.
  m_counter = 0;
  m_alpha = 0;
  m_upper = -10;
  m_lower = 10;
  g_GameClock.RequestRestart();
  if (m_task) m_task->Show();
  return S_OK;
}

HRESULT CTWork_ConfigMode::LoadPicture() {
  // A picture that could not be read names the member it came from; a
  // texture that could not be made names none.
  HRESULT hr = LoadDataMember(kArchive, kPicture, [this](CArchiveReader* reader, bool* fileFailed) {
    return Load4agTexture(&m_pictureMemory, nullptr, reader->GetHandle(), 0, true, 0, 0,
                          D3DFMT_UNKNOWN, kPicture, nullptr, 0, fileFailed);
  });
  // Each step runs only if the one before succeeded, and the first failure is the one returned.
  // Whatever was made by then is left to the destructor. The picture memory is kept because the
  // texture uses it as its source.
  if (SUCCEEDED(hr))
    hr = g_Graphics.CreateTexture(&m_video, GsGetWidth(&m_pictureMemory), 1, D3DFMT_UNKNOWN, false,
                                  kPicture);
  if (SUCCEEDED(hr)) hr = m_video->SetSource(&m_pictureMemory);
  if (SUCCEEDED(hr)) hr = m_video->Update(true);
  KP_RETURN_IF_FAILED(hr);
  return S_OK;
}

HRESULT CTWork_ConfigMode::BuildWidgets() {
  if (m_root) g_UIControl.DeleteItem(m_root);
  GsUIF::SItemCreateInfo info =
      ConfigItemInfo(kConfigRootItem, 0, 0, kScreenWidth, kScreenHeight, this);
  info.style = GsUIF::kStyleDisabled;
  info.linkUp = info.linkDown = info.linkLeft = info.linkRight = GsUIF::kLinkSelf;
  m_root = g_UIControl.CreateItem(nullptr, "Item", &info, nullptr);
  KP_FAIL_IF(m_root == nullptr, E_FAIL);
  m_root->SetProc(&ItemProc);
  m_root->SetLayer(GetRootStackDepth());

  const SConfigModeLayout& layout = GetConfigModeLayout();
  const SConfigTabGeometry& g = layout.tabGeometry;
  for (DWORD i = 0; i < kConfigTabs; ++i) {
    // Tab 1 starts after tab 0: left + width of tab 0 + gap.
    const LONG x = g.left + (i == 1 ? layout.tabs[0].states[0].width + g.gap : 0);
    info = ConfigItemInfo(static_cast<WORD>(i), x, g.top, layout.tabs[i].states[0].width, g.height,
                          &m_tabs[i]);
    info.linkUp = info.linkDown = info.linkLeft = info.linkRight = 1 - i;
    // The record is cleared before the item is stored in it; the other way round the item would be
    // lost. The item already holds the record's address, which stays valid because the array is a
    // member.
    m_tabs[i] = SConfigItem{};
    m_tabs[i].item = g_UIControl.CreateItem(m_root, "Button", &info, nullptr);
    KP_FAIL_IF(m_tabs[i].item == nullptr, E_FAIL);
    m_tabs[i].pieces = layout.tabs[i].states;
    m_tabs[i].text = layout.tabs[i].text;
  }
  for (DWORD j = 0; j < kConfigCommandButtons; ++j) {
    // The file holds the buttons in the order 1013, 1012, 1011, 1010.
    const SConfigButtonLayout& b = layout.buttons[kConfigCommandButtons - 1 - j];
    info = ConfigItemInfo(static_cast<WORD>(kConfigButtonDetails + j), b.hot.x, b.hot.y,
                          b.hot.width, b.hot.height, &m_buttons[j]);
    // Adding 3 steps one back within four: button 0 links to 3, and button 3 links forward to 0.
    // The calls after the loop then open this ring to let in the tabs.
    info.linkUp = info.linkLeft = kConfigButtonDetails + (j + 3) % 4;
    info.linkDown = info.linkRight = kConfigButtonDetails + (j + 1) % 4;
    m_buttons[j] = SConfigItem{};
    m_buttons[j].item = g_UIControl.CreateItem(m_root, "Button", &info, nullptr);
    KP_FAIL_IF(m_buttons[j].item == nullptr, E_FAIL);
    m_buttons[j].buttonPieces = b.states;
    m_buttons[j].text = b.text;
  }
  // Joins tabs and buttons into one sideways ring: tab 0, tab 1, the four buttons, then tab 0
  // again.
  m_tabs[0].item->SetLinkLeft(kConfigButtonDiscard);
  m_tabs[1].item->SetLinkRight(kConfigButtonDetails);
  m_buttons[0].item->SetLinkLeft(1);
  m_buttons[3].item->SetLinkRight(0);
  m_root->Enable(false);
  return S_OK;
}

HRESULT CTWork_ConfigMode::BuildDescription() {
  const UINT edge = 256;
  KP_RETURN_IF_FAILED(m_glyphs.Create(&g_Graphics, 1, &edge));
  KP_RETURN_IF_FAILED(m_descriptionField.Create(&g_Graphics, nullptr, nullptr, 0));
  KP_RETURN_IF_FAILED(m_glyphs.AttachField(&m_descriptionField));
  // Set as soon as the field is attached, so a failure further down still gets both text objects
  // released by the destructor.
  m_textReady = true;
  const SConfigRect& box = GetConfigModeLayout().description;
  KP_RETURN_IF_FAILED(m_descriptionField.SetSize(box.width, box.height));
  KP_RETURN_IF_FAILED(m_descriptionField.SetPosition(box.x, box.y));
  m_descriptionField.SetCharSpacing(0);
  m_descriptionField.SetAlignment(0);
  return S_OK;
}

void CTWork_ConfigMode::ShowDescription(const char* text) {
  // Keeps the pointer, not a copy, so the text has to outlive its display. Null means nothing is
  // shown and Draw skips the field.
  m_description = text;
  if (!m_textReady) return;
  m_descriptionField.Clear();
  if (text == nullptr) return;
  STextFieldDesc desc{};
  desc.text = text;
  desc.faceId = 3;
  desc.size = 18;
  desc.weight = 0;
  desc.style.colour = 0xFFFFFF;
  desc.style.effects = g_GameSystemInf.IsTextDecoration() ? 0xB0000 : 0;
  desc.style.quality = g_GameSystemInf.GetTextAntialiasFormat();
  desc.style.shadowX = desc.style.shadowY = 1;
  desc.style.shadowAlpha = 255;
  desc.style.edgeX = desc.style.edgeY = 1;
  desc.style.edgeAlpha = 255;
  desc.align = TEXT_ALIGN_DEFAULT;
  m_descriptionField.SetText(&desc);
}

void CTWork_ConfigMode::DeletePage() {
  if (!m_page) return;
  // The saved item is about to be deleted with the page; keeping the pointer would let a later
  // SetFocus reach a dead item.
  if (m_savedFocus && m_savedFocus->GetId() >= kConfigFirstPageItem &&
      m_savedFocus->GetId() <= kConfigLastPageItem)
    m_savedFocus = nullptr;
  m_page->DeleteItems();
  m_page.reset();
}

HRESULT CTWork_ConfigMode::CreatePage() {
  KP_FAIL_IF(m_pageIndex > 1, E_FAIL);
  DeletePage();
  if (m_pageIndex == 0)
    m_page = std::make_unique<CConfigModePgae_Basic>();
  else
    m_page = std::make_unique<CConfigModePgae_Voice>();
  KP_RETURN_IF_FAILED(m_page->CreateItems(&g_UIControl, m_root, this));
  SConfigItem* first = nullptr;
  SConfigItem* last = nullptr;
  // An id below kConfigFirstPageItem means the page has no item to focus.
  const WORD firstId = m_page->FirstItem(&first);
  const WORD lastId = m_page->LastItem(&last);
  const bool empty = firstId < kConfigFirstPageItem || lastId < kConfigFirstPageItem;
  // Up from any tab or button leads to the page's last item and down to its first. With an empty
  // page both lead back to the item itself.
  auto links = [&](SConfigItem& record) {
    record.item->SetLinkUp(empty ? static_cast<DWORD>(GsUIF::kLinkSelf) : lastId);
    record.item->SetLinkDown(empty ? static_cast<DWORD>(GsUIF::kLinkSelf) : firstId);
  };
  for (SConfigItem& tab : m_tabs) links(tab);
  for (SConfigItem& button : m_buttons) links(button);
  if (!empty) {
    // Tab ids equal page indexes, so going up from the first item or down from the last returns to
    // the tab of this page.
    first->item->SetLinkUp(m_pageIndex);
    last->item->SetLinkDown(m_pageIndex);
  }
  return S_OK;
}

void CTWork_ConfigMode::MoveTabHighlight() {
  const GsUIF::CItem* tab = m_tabs[m_pageIndex < kConfigTabs ? m_pageIndex : 0].item;
  if (!tab) return;
  m_tabHighlight.SetPosition(tab->GetAbsoluteX(), tab->GetAbsoluteY());
  m_tabHighlight.SetSize(tab->GetWidth(), tab->GetHeight());
}

// Tabs, radio groups and items without a record show no cursor. It stands 2 pixels out on each
// side: an item of 100 x 30 at 50, 40 gives a cursor of 104 x 34 at 48, 38. The size is set first
// because the position reads the cursor's height back.
void CTWork_ConfigMode::PlaceCursor(GsUIF::CItem* item) {
  const SConfigItem* record = RecordOf(item);
  if (!item || item->GetId() < kConfigTabs || !record || record->kind == CONFIG_ITEM_RADIO) {
    m_cursor.SetAlpha(0);
    return;
  }
  m_cursor.SetSize(item->GetWidth() + 4, item->GetHeight() + 4);
  m_cursor.SetPosition(item->GetAbsoluteX() - 2,
                       item->GetAbsoluteY() + ((item->GetHeight() - m_cursor.GetHeight()) >> 1));
  m_cursor.SetAlpha(m_alpha);
}

// --- widgets' notices ----------------------------------------------------------------------------

DWORD CTWork_ConfigMode::ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  if (message != GsUIF::kMsgNotify || param == nullptr)
    return GsUIF::DefItemProc(item, message, param, formData);
  auto* work = reinterpret_cast<CTWork_ConfigMode*>(item->GetUserWord0());
  DWORD answer = 0;
  if (work)
    work->Notice(static_cast<const GsUIF::SNotice*>(param)->item,
                 static_cast<const GsUIF::SNotice*>(param), &answer);
  return answer;
}

void CTWork_ConfigMode::Notice(GsUIF::CItem* item, const GsUIF::SNotice* notice, DWORD* answer) {
  *answer = 0;
  if (!item) return;
  const WORD id = item->GetId();
  const bool pageItem = id >= kConfigFirstPageItem && id <= kConfigLastPageItem;
  SConfigItem* record = RecordOf(item);
  // While input is locked, focus notices change neither cursor, description nor saved focus; the
  // states rely on those values afterwards.
  if (notice->code == GsUIF::kNoticeFocusGained && !m_inputLocked) {
    PlaceCursor(item);
    m_savedFocus = item;
    m_pageItemShown = pageItem ? 1 : 0;
    ShowDescription(record ? record->text : nullptr);
  } else if (notice->code == GsUIF::kNoticeFocusLost && !m_inputLocked) {
    m_cursor.SetAlpha(0);
    m_savedFocus = nullptr;
    m_pageItemShown = 0;
    ShowDescription(nullptr);
  }
  KP_FAIL_IF(record == nullptr);
  // The index fields may be read only for codes about a part or an option; the helpers that use
  // them are called for those codes alone.
  const auto* indexed = reinterpret_cast<const GsUIF::SIndexNotice*>(notice);
  const DWORD code = notice->code;
  // Without forget the active index is kept, so coming back to the same part makes no sound. With
  // it, the next part counts as new.
  const auto idle = [record](bool forget) {
    record->state = CONFIG_LOOK_NORMAL;
    if (forget) record->active = -1;
  };
  const auto focused = [&](bool sound) {
    record->state = CONFIG_LOOK_FOCUSED;
    m_pointerMode = code == GsUIF::kNoticeFocusedByPointer || code == GsUIF::kNoticeClicked ||
                    code == GsUIF::kNoticeChoiceClicked;
    if (sound) RequestSystemSe(kSeMove);
  };
  // A part or an option under the pointer (current) or pressed.
  const auto indexCurrent = [&] {
    record->state = CONFIG_LOOK_FOCUSED;
    m_pointerMode = indexed->byPointer != 0;
    if (record->active == indexed->index) return;
    record->active = indexed->index;
    RequestSystemSe(kSeMove);
  };
  const auto indexPressed = [&] {
    record->state = CONFIG_LOOK_PRESSED;
    record->active = indexed->index;
    m_pointerMode = indexed->byPointer != 0;
  };
  switch (record->kind) {
    case CONFIG_ITEM_BAR:
      switch (code) {
        case GsUIF::kNoticeFocusedByPointer:
        case GsUIF::kNoticeFocusedByKeys: focused(true); break;
        case GsUIF::kNoticePointerLeftPress:
        case GsUIF::kNoticePartLeft: idle(false); break;
        case GsUIF::kNoticeFocusLeft:
        case GsUIF::kNoticePartReleased: idle(true); break;
        case GsUIF::kNoticePartCurrent: indexCurrent(); break;
        case GsUIF::kNoticePartPressed:
          indexPressed();
          RequestSystemSe(kSeDecide);
          break;
        case GsUIF::kNoticePosition:
          if (pageItem && m_page) m_page->ValueChanged(id, CConfigModePgae::GetScrollValue(record));
          break;
        default: break;
      }
      return;
    case CONFIG_ITEM_RADIO:
      switch (code) {
        case GsUIF::kNoticeFocusedByPointer:
        // Silent here, since indexCurrent plays the sound when an option becomes current.
        case GsUIF::kNoticeFocusedByKeys: focused(false); break;
        case GsUIF::kNoticePressBegan: record->state = CONFIG_LOOK_PRESSED; break;
        case GsUIF::kNoticePointerLeftPress:
        case GsUIF::kNoticeChoiceLeft: idle(false); break;
        case GsUIF::kNoticeFocusLeft:
        case GsUIF::kNoticeChoiceNotCurrent: idle(true); break;
        case GsUIF::kNoticeChoiceCurrent: indexCurrent(); break;
        case GsUIF::kNoticeChoicePressed: indexPressed(); break;
        case GsUIF::kNoticeChoiceClicked:
        case GsUIF::kNoticeChoiceDecided:
          focused(false);
          RequestSystemSe(kSeDecide);
          if (pageItem && m_page) m_page->OptionChosen(id, indexed->index);
          break;
        default: break;
      }
      return;
    default:  // tabs, command buttons and check buttons
      switch (code) {
        case GsUIF::kNoticeFocusedByPointer:
        case GsUIF::kNoticeFocusedByKeys: focused(true); break;
        case GsUIF::kNoticePressBegan: record->state = CONFIG_LOOK_PRESSED; break;
        case GsUIF::kNoticePointerLeftPress:
        case GsUIF::kNoticeFocusLeft: idle(false); break;
        case GsUIF::kNoticeClicked:
        case GsUIF::kNoticeDecide:
          // Sets the pointer mode before Activate, because the states it starts depend on it. The
          // sound is left to Activate.
          focused(false);
          Activate(id);
          break;
        default: break;
      }
      return;
  }
}

// Sorts by id range: tabs lie below the page items and command buttons above them. Choosing the
// tab already shown only makes the sound. From tab 0 to 1 the state is 6, from 1 to 0 it is 11.
void CTWork_ConfigMode::Activate(WORD id) {
  if (id < kConfigFirstPageItem) {
    if (id < kConfigTabs && id != m_pageIndex) {
      const DWORD old = m_pageIndex;
      m_pageIndex = id;
      LockInput();
      SetState(m_pageIndex > old ? 6 : 11);
    }
  } else if (id <= kConfigLastPageItem) {
    SConfigItem* record = m_root ? RecordOf(m_root->FindChild(id)) : nullptr;
    // Check items are flipped before the page is told, so ButtonClicked finds the new value in the
    // record.
    if (record && record->kind != CONFIG_ITEM_BUTTON) record->on = record->on ? 0 : 1;
    if (m_page) m_page->ButtonClicked(id);
  } else {
    LockInput();
    switch (id) {
      case kConfigButtonDetails: SetState(21); break;
      case kConfigButtonReset: SetState(28); break;
      case kConfigButtonApply: SetState(24); break;
      case kConfigButtonDiscard: SetState(26); break;
      default: break;
    }
  }
  RequestSystemSe(kSeDecide);
}

// --- drawing --------------------------------------------------------------------------------------

HRESULT CTWork_ConfigMode::DrawPieces(const SRcInfoSprite* pieces, DWORD count, LONG dy) {
  for (DWORD i = 0; i < count; ++i)
    AddConfigPiece(&m_sprite, pieces[i], 0, dy, static_cast<WORD>(m_alpha));
  return S_OK;
}

// Draws from back to front. The sprite pieces go out in three batches because each has its own
// offset and the description lies between the second and the third. At alpha 0 only the background
// is drawn.
HRESULT CTWork_ConfigMode::Draw() {
  m_background.SetAlpha(m_alpha);
  KP_RETURN_IF_FAILED(m_background.Draw(&g_Graphics, nullptr));
  if (m_alpha == 0) return S_OK;
  KP_RETURN_IF_FAILED(m_cursor.Draw(&g_Graphics, nullptr));
  const WORD alpha = static_cast<WORD>(m_alpha);
  // Empties the sprite, so each batch has to be drawn before the next begin.
  auto begin = [&] {
    m_sprite.Clear();
    m_sprite.SetTexture(m_video);
    m_sprite.SetBlendMode(0);
  };
  begin();
  DrawPieces(GetConfigModePieces(CONFIG_PIECES_UPPER), GetConfigModePieceCount(CONFIG_PIECES_UPPER),
             m_upper);
  KP_RETURN_IF_FAILED(m_sprite.Draw(&g_Graphics, nullptr));
  begin();
  DrawPieces(GetConfigModePieces(CONFIG_PIECES_FIXED), GetConfigModePieceCount(CONFIG_PIECES_FIXED),
             0);
  KP_RETURN_IF_FAILED(m_sprite.Draw(&g_Graphics, nullptr));
  if (m_textReady && m_description) KP_RETURN_IF_FAILED(m_descriptionField.Draw(alpha));
  begin();
  DrawPieces(GetConfigModePieces(CONFIG_PIECES_LOWER), GetConfigModePieceCount(CONFIG_PIECES_LOWER),
             m_lower);
  for (const SConfigItem& tab : m_tabs) {
    if (!tab.item) continue;
    // The mask keeps the index within 0 to 3, the range of looks a record's pieces are read with.
    AddConfigPiece(&m_sprite, tab.pieces[tab.state & 3], tab.item->GetAbsoluteX(),
                   tab.item->GetAbsoluteY() + m_lower, alpha);
  }
  for (const SConfigItem& button : m_buttons) {
    if (!button.item) continue;
    const SConfigButtonPiece& p = button.buttonPieces[button.state & 3];
    // The button layout gives only a place and a source position; the size is taken from the item.
    const SRcInfoSprite piece{
        p.x, p.y, p.sourceX, p.sourceY, button.item->GetWidth(), button.item->GetHeight(), nullptr};
    AddConfigPiece(&m_sprite, piece, button.item->GetAbsoluteX(),
                   button.item->GetAbsoluteY() + m_lower, alpha);
  }
  KP_RETURN_IF_FAILED(m_sprite.Draw(&g_Graphics, nullptr));
  // The highlight stays where its tab ends up: the lower offset of the
  // opening and closing slide is not applied to it.
  m_tabHighlight.SetAlpha(m_alpha);
  KP_RETURN_IF_FAILED(m_tabHighlight.Draw(&g_Graphics, nullptr));
  if (m_page) KP_RETURN_IF_FAILED(m_page->Draw());
  return S_OK;
}
