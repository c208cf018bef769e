/*
 * Opens the settings dialog on a settings record and ties it to a set of working values.
 * RunSettingsPropertySheet builds one CSettingWork and hands it to the frame as user data, so each
 * callback reaches the same state. Init fills the working values from the record, OK writes them
 * back, Cancel restores the sound state from opening, and Reset loads defaults into them. Applying
 * or reverting the record happens after the dialog has closed, and only on request. The global
 * game pads stay unacquired from before the dialog until the launcher returns.
 */
#include "Common/SystemOption/SettingListPropProc.h"

#include <algorithm>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/SystemOption/SettingPageCharacter.h"
#include "Common/SystemOption/SettingPageSound.h"
#include "Common/SystemOption/SettingPageText.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/dx/GamePad.h"
#include "dialogs/CommonControls.h"
#include "window/MessageBox.h"
#include "window/Window.h"

// Pages are added to the tree in row order, not id order. Each id doubles as a load-mask bit, so
// it must stay within 0..31: resetting the character page (13) loads mask 0x2000. The walks over
// the table stop only at the final row with id -1.
const SSettingPageDef g_SettingPageTable[] = {
    {SETTING_PAGE_SOUND, -1, "サウンド", 138, &SoundPageProc, 0, kSettingPageCanReset,
     kSoundPageTooltips},
    {SETTING_PAGE_CHARACTER, -1, "キャラクター", 197, &CharacterPageProc, 0, kSettingPageCanReset,
     kCharacterPageTooltips},
    {SETTING_PAGE_TEXT, -1, "テキスト", 141, &TextPageProc, 0, kSettingPageCanReset,
     kTextPageTooltips},
    {SETTING_PAGE_KEY, -1, "キー", 165, &KeyPageProc, 0, kSettingPageCanReset, kKeyPageTooltips},
    {SETTING_PAGE_MOUSE, -1, "マウス", 174, &MousePageProc, 0, kSettingPageCanReset,
     kMousePageTooltips},
    {SETTING_PAGE_SCREEN, -1, "画面", 206, &ScreenPageProc, 0, kSettingPageCanReset,
     kScreenPageTooltips},
    {SETTING_PAGE_CONFIRM, -1, "確認メッセージ", 172, &ConfirmPageProc, 0, kSettingPageCanReset,
     kConfirmPageTooltips},
    {SETTING_PAGE_OTHER, -1, "その他", 151, &OtherPageProc, 0, kSettingPageCanReset,
     kOtherPageTooltips},
    {-1, -1, nullptr, 0, nullptr, 0, 0, nullptr},
};

namespace {

constexpr int kAcquireTries = 8;  // a pad that stays lost is left to the input's own re-acquire

constexpr BYTE Flag(bool on) { return on ? 1 : 0; }

CSettingWork* Work(void* user) { return static_cast<CSettingWork*>(user); }

// A yes/no question in the framework's box style (default No).
bool AskYes(HWND owner, const char* text) {
  // A box that cannot be shown returns 0 and so counts as No.
  return MessageBoxA(owner, text, GetFrameworkName(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
         IDYES;
}

void UnacquirePads() {
  for (CJoyStick& pad : g_JoySticks)
    if (IDirectInputDevice8A* device = pad.GetDevice()) device->Unacquire();
}

void AcquirePads() {
  for (CJoyStick& pad : g_JoySticks) {
    IDirectInputDevice8A* device = pad.GetDevice();
    if (!device) continue;
    // Starting with the lost code makes the loop run at least once. Any other result ends it at
    // once, and only a pad still lost after the last try is logged.
    HRESULT hr = DIERR_INPUTLOST;
    for (int i = 0; i < kAcquireTries && hr == DIERR_INPUTLOST; ++i) hr = device->Acquire();
    if (hr == DIERR_INPUTLOST) LOG_HR(hr);
  }
}

// Acquires the global pads again when the launcher returns.
struct SPadsBack {
  ~SPadsBack() { AcquirePads(); }
};

void StoreSound(const CSettingInter& w, CGameSystemInf* t) {
  t->SetChannelVolume(SOUND_CHANNEL_BGM, w.volume[SHEET_VOLUME_BGM]);
  t->SetChannelVolume(SOUND_CHANNEL_BGM_DUCK, w.volume[SHEET_VOLUME_BGM_DUCK]);
  t->SetChannelVolume(SOUND_CHANNEL_SE, w.volume[SHEET_VOLUME_SE]);
  t->SetChannelVolume(SOUND_CHANNEL_VOICE, w.volume[SHEET_VOLUME_VOICE]);
  t->SetChannelVolume(SOUND_CHANNEL_SYSTEM, w.volume[SHEET_VOLUME_SYSTEM]);
  t->SetChannelEnabled(SOUND_CHANNEL_BGM, w.play[SHEET_PLAY_BGM] != 0);
  // The ducking and BGV mute switches are kept as enabled flags of their own channels, although
  // they are separate from the play array.
  t->SetChannelEnabled(SOUND_CHANNEL_BGM_DUCK, w.bgmDuckOnVoice != 0);
  t->SetChannelEnabled(SOUND_CHANNEL_SE, w.play[SHEET_PLAY_SE] != 0);
  t->SetChannelEnabled(SOUND_CHANNEL_VOICE, w.play[SHEET_PLAY_VOICE] != 0);
  t->SetChannelEnabled(SOUND_CHANNEL_SYSTEM, w.play[SHEET_PLAY_SYSTEM] != 0);
  t->SetChannelVolume(SOUND_CHANNEL_BGV, w.volume[SHEET_VOLUME_BGV]);
  t->SetChannelEnabled(SOUND_CHANNEL_BGV, w.play[SHEET_PLAY_BGV] != 0);
  t->SetChannelEnabled(SOUND_CHANNEL_BGV_MUTE, w.bgvMuteOnVoice != 0);
  t->SetVoiceFadeTime(w.voiceFadeTime);
  t->SetVoiceAfterFade(w.voiceAfterFade != 0);
  t->SetCgVoiceAutoPlay(w.cgVoiceAutoPlay != 0);
  // The check box is the inverse of the stored mode: ticked stores 0, clear stores 1.
  t->SetVoiceContinueMode(w.stopVoiceOnAdvance ? 0 : 1);
  t->SetVoiceBleep(w.voiceBleep != 0);
}

void StoreTextAndOther(const CSettingInter& w, CGameSystemInf* t) {
  t->SetGamePadEnabled(w.gamePad != 0);
  t->SetWindowOpacity(w.windowOpacity);
  t->SetTextSpeed(w.textSpeed);
  t->SetPageWaitBase(w.pageWaitBase);
  t->SetPageWaitPerChar(w.pageWaitPerChar);
  t->SetTextDecoration(w.textDecoration != 0);
  t->SetCharacterTextColorEnabled(w.characterTextColor != 0);
  t->SetSimpleTextOnSkip(w.simpleTextOnSkip != 0);
  t->SetSkipCancelOnChoice(w.skipCancelOnChoice != 0);
  t->SetAutoCancelOnChoice(w.autoCancelOnChoice != 0);
  t->SetSkipCancelOnClick(w.skipCancelOnClick != 0);
  t->SetAutoCancelOnClick(w.autoCancelOnClick != 0);
  t->SetSkipUnreadText(w.skipUnreadText != 0);
  t->SetTextAntialiasFormat(w.antialias ? 6 : 0);
  // A mouse page value that is stored here, not in StoreMouse.
  t->SetWheelAdvancesText(w.wheelAdvancesText != 0);
  t->SetBootDialogShown(w.showBootDialog != 0);
  t->SetVoiceFileDestination(w.voiceFileDestination != 0);
  t->SetShortcutMenuPosition(static_cast<BYTE>(w.shortcutMenuPosition));
  t->SetFourWayChoice(w.fourWayChoice);  // 4 and above are refused
  t->SetSavePreviewShown(w.savePreview != 0);
  t->SetSaveCommentInput(w.saveComment != 0);
  t->SetShortcutKeyDisplay(w.shortcutKeyDisplay != 0);
  t->SetAutoSelectDefault(w.autoSelectDefault != 0);
  t->SetPauseWhenInactive(w.pauseWhenInactive != 0);
  t->SetMemorySaving(w.memorySaving != 0);
}

void StoreMouse(const CSettingInter& w, CGameSystemInf* t) {
  // The slider runs against the sensitivity: 1 gives 10 and 10 gives 1. The signed cast matters,
  // because 12 must give -1 and clamp to 1, where unsigned arithmetic would wrap to a huge number.
  // A slider of 0 gives 11 and clamps to 10.
  const LONG sensitivity = std::clamp<LONG>(11 - static_cast<LONG>(w.wheelSlider), 1, 10);
  t->SetWheelSensitivity(static_cast<BYTE>(sensitivity));
  t->SetWheelOpensBackLog(w.wheelOpensBackLog != 0);
  t->SetWheelClosesBackLog(w.wheelClosesBackLog != 0);
  t->SetCursorAutoHide(w.cursorAutoHide != 0);
  t->SetCursorHideDelay(w.cursorHideDelay);
  t->SetCursorShape(w.cursorShape);  // 2 and above are refused
  // Passes on the value as the record now holds it, read back after the store.
  SetWheelSensitivity(t->GetWheelSensitivity());
}

void StoreCharacters(const CSettingInter& w, CGameSystemInf* t) {
  BYTE face = 0;
  // Packs one bit per entry: entries 0 and 2 set give 1 | 4 = 5.
  for (DWORD i = 0; i < 3; ++i) face = static_cast<BYTE>(face | (w.faceDisplay[i] ? 1u << i : 0u));
  t->SetFaceDisplayFlags(face);
  // The smaller count bounds the loop, so neither the working arrays nor the record's table is
  // overrun if their sizes differ.
  const DWORD count = std::min(w.characterCount, t->GetCharacterCount());
  for (DWORD c = 0; c < count; ++c) {
    t->SetCharacterColorOn(c, w.characterColorOn[c] != 0);
    // Keeps the low 24 bits, so 0xFF102030 is stored as 0x102030.
    t->SetCharacterTextColor(c, w.characterColor[c] & 0xFFFFFFu);
    t->SetCharacterVoiceEnabled(c, w.characterVoiceOn[c] != 0);
    t->SetCharacterVolume(c, w.characterVolume[c]);  // outside 0..255 is refused
  }
}

// The map, battle and face values have no page but are loaded and stored with the rest. An OK
// therefore writes back what was loaded, or the defaults after a reset of all pages.
void StoreScreenAndPassThrough(const CSettingInter& w, CGameSystemInf* t) {
  t->SetScreenEffectFlags(w.screenEffects ? 1 : 0);
  t->SetHeavyEffectFlags(w.heavyScreenEffects ? 1 : 0);
  t->SetAnimationFlag(2, w.effectAnimation != 0);
  t->SetFrameRateLimit(w.frameRateChoice);
  t->SetInterfaceAnimationEnabled(w.interfaceAnimation != 0);
  for (DWORD i = 0; i < 7; ++i) t->SetMapPageFlag(i, w.mapPage[i]);
  for (DWORD i = 0; i < 4; ++i) t->SetBattleFlag(i, w.battle[i]);
  t->SetBattleAnimationMode(w.battleAnimationMode);
  t->SetFaceEffectFlags(1, w.faceEffect != 0);
}

}  // namespace

// --- the callbacks ------------------------------------------------------------------------

bool OnSheetInit(HWND, INT_PTR, void* user) {
  CSettingWork* work = Work(user);
  KP_FAIL_IF(work == nullptr || work->target == nullptr, false);
  // Every page is loaded up front, because OK stores all of them, including pages that were never
  // shown. The true argument also captures the sound values Cancel will need.
  LoadSheetValues(&work->inter, work->target, kSettingMaskAll, true);
  KP_FAIL_IF(!work->inter.keys.CopyFrom(&g_KeyAssignInfo), false);
  if (!work->standalone) OpenWaveOutMixers(work);
  return true;
}

// Runs as the frame is destroyed, after OK and Cancel alike, so the mixers opened by OnSheetInit
// are released on both paths.
bool OnSheetDestroy(HWND, INT_PTR, void* user) {
  CSettingWork* work = Work(user);
  KP_FAIL_IF(work == nullptr, false);
  ReleaseSheetMixers(work);
  if (!work->standalone && SoundAvailable) RecomputeSheetSoundVolumes();
  return true;
}

bool OnSheetOk(HWND frame, INT_PTR, void* user) {
  CSettingWork* work = Work(user);
  KP_FAIL_IF(work == nullptr || work->target == nullptr, false);
  const CSettingInter& w = work->inter;
  CGameSystemInf* t = work->target;
  // Bit 9 is read from the working mask, not the record, so changing that confirmation on its page
  // already counts for this OK. Config mode skips the question. Answering No returns false, which
  // keeps the dialog open with nothing stored.
  if ((w.confirmMask & (1u << 9)) != 0 && !IsConfigModeActive() &&
      !AskYes(frame, "設定を確定します。\nよろしいですか？"))
    return false;
  // The key assignment first: a failed copy leaves the record as it was.
  KP_FAIL_IF(!g_KeyAssignInfo.CopyFrom(&w.keys), false);
  StoreSound(w, t);
  StoreTextAndOther(w, t);
  StoreConfirmMask(&w, t);
  t->SetChapterHistoryOverwrite(w.chapterHistoryOverwrite != 0);
  StoreMouse(w, t);
  StoreCharacters(w, t);
  StoreScreenAndPassThrough(w, t);
  return true;
}

bool OnSheetCancel(HWND frame, INT_PTR, void* user) {
  CSettingWork* work = Work(user);
  KP_FAIL_IF(work == nullptr || work->target == nullptr, false);
  const CSettingInter& w = work->inter;
  // Bit 10 guards Cancel in the same way. The question comes before any restoring, so No leaves
  // the previewed sound as it is.
  if ((w.confirmMask & (1u << 10)) != 0 &&
      !AskYes(frame, "設定の変更内容を破棄して設定を終了します。\nよろしいですか？"))
    return false;
  CGameSystemInf* t = work->target;
  // Only sound needs undoing in the record, because its page previews there; the other working
  // values are simply never stored. The opening values cover changes made by a reset as well.
  for (DWORD i = SHEET_PLAY_BGM; i <= SHEET_PLAY_SYSTEM; ++i)
    t->SetChannelEnabled(kSheetPlayChannels[i], w.openingPlay[i] != 0);
  for (DWORD i = SHEET_VOLUME_BGM; i <= SHEET_VOLUME_SYSTEM; ++i)
    t->SetChannelVolume(kSheetVolumeChannels[i], w.openingVolume[i]);
  t->SetChannelEnabled(SOUND_CHANNEL_BGV, w.openingPlay[SHEET_PLAY_BGV] != 0);
  t->SetChannelVolume(SOUND_CHANNEL_BGV, w.openingVolume[SHEET_VOLUME_BGV]);
  // Must happen before the frame is destroyed, since OnSheetDestroy releases these lines. Volumes
  // and lines share an index, and lines that are not open are skipped.
  for (DWORD i = 0; i < work->waveOutCount; ++i)
    if (work->waveOutLines[i].IsOpen()) work->waveOutLines[i].SetVolume(work->waveOutVolumes[i]);
  return true;
}

bool OnSheetReset(HWND frame, INT_PTR pageId, void* user) {
  CSettingWork* work = Work(user);
  KP_FAIL_IF(work == nullptr, false);
  const bool all = pageId == -1;
  if (!AskYes(frame, all ? "全ての設定を初期状態に戻します。\nよろしいですか？"
                         : "現在のページの設定を初期状態に戻します。\nよろしいですか？"))
    return false;
  // The id becomes a shift count below, and shifting a 32-bit value by 32 or more is undefined.
  KP_FAIL_IF(!all && (pageId < 0 || pageId > 31), false);
  CGameSystemInf defaults;
  // Defaults are built in a temporary record, so a failed allocation leaves the working values
  // untouched.
  KP_FAIL_IF_FAILED(defaults.AllocateCharacterArrays(), false);
  defaults.ResetToDefaults();
  const DWORD mask = all ? kSettingMaskAll : SettingPageBit(static_cast<DWORD>(pageId));
  // Passing false keeps the sound values from opening, so Cancel after a reset still returns to
  // the state before the sheet was opened.
  LoadSheetValues(&work->inter, &defaults, mask, false);
  // The key assignment is kept apart from the settings record, so its defaults are set separately.
  if (mask & SettingPageBit(SETTING_PAGE_KEY)) work->inter.keys.SetDefaults();
  // Sound is previewed live, so its defaults must also reach the global record and the mixers. The
  // other pages change only the working values until OK.
  if (mask & SettingPageBit(SETTING_PAGE_SOUND)) {
    for (DWORD i = 0; i < SHEET_PLAYS; ++i) {
      const DWORD channel = kSheetPlayChannels[i];
      g_GameSystemInf.SetChannelEnabled(channel, defaults.IsChannelEnabled(channel));
      g_GameSystemInf.SetChannelVolume(channel, defaults.GetChannelVolume(channel));
    }
    ReleaseSheetMixers(work);
    if (!work->standalone) OpenWaveOutMixers(work);
    RecomputeSheetSoundVolumes();
    ReapplySheetSoundPlayState();
  }
  return true;
}

bool OnSheetPageShown(HWND frame, INT_PTR shown, void* user) {
  CSettingWork* work = Work(user);
  const SSettingPageShown* page = reinterpret_cast<const SSettingPageShown*>(shown);
  KP_FAIL_IF(work == nullptr || page == nullptr, false);
  // The tooltip window was made for the page shown before, so each page change replaces it.
  if (work->tooltip) DestroyWindow(work->tooltip);
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(frame, GWLP_HINSTANCE));
  work->tooltip = CreateTooltipWindow(instance, page->page);
  const SSettingTooltip* row = page->record ? page->record->tooltips : nullptr;
  // Also ends at once when no tooltip window could be created or the page has no record or table.
  for (; work->tooltip && row && row->text; ++row) {
    for (int id : {row->id1, row->id2}) {
      // A row with ids 1200 and 0 labels one control; with two valid ids both get the same text.
      // Ids missing from the dialog are skipped.
      if (id < 1) break;
      if (HWND control = GetDlgItem(page->page, id)) AddTooltip(work->tooltip, control, row->text);
    }
  }
  return true;
}

// Nothing is stored on leaving a page: the working values stay in the shared work block until OK.
bool OnSheetPageLeave(HWND, INT_PTR, void* user) {
  KP_FAIL_IF(user == nullptr, false);
  return true;
}

// --- storing the confirmations -----------------------------------------------------------------

void StoreConfirmMask(const CSettingInter* inter, CGameSystemInf* target) {
  KP_FAIL_IF(inter == nullptr || target == nullptr);
  // Only types with a check box row are written, so others keep the target's value. For type 9, a
  // mask of 0x200 shifted right by 9 gives 1.
  for (const SConfirmCheckRow* row = kConfirmCheckRows; row->id >= 0; ++row)
    target->SetConfirmEnabled(row->type, (inter->confirmMask >> row->type) & 1u);
  // Types 9 and 10 control the sheet's own OK and Cancel questions, so they also go to the global
  // record, even when the sheet edits another one.
  for (DWORD type : {9u, 10u})
    g_GameSystemInf.SetConfirmEnabled(type, (inter->confirmMask >> type) & 1u);
}

// --- the launcher ---------------------------------------------------------------------------

bool RunSettingsPropertySheet(HINSTANCE instance, HWND owner, CGameSystemInf* record,
                              CKeyAssignInfo* keys, bool standalone, bool apply) {
  // Record and keys come together or not at all; with neither, the sheet edits the global record.
  KP_FAIL_IF((record == nullptr) != (keys == nullptr), false);
  CSettingListProp frame;
  CSettingWork work;
  KP_FAIL_IF_FAILED(AllocSettingInterArrays(&work.inter), false);
  work.standalone = Flag(standalone);
  SSettingListPropParam param{};
  // A separate record that is not applied gets the close-only frame, whose single button stores
  // the values into it.
  param.flags = (!apply && record) ? kSettingSheetCloseOnly : 0;
  param.startPage = -1;
  param.pages = g_SettingPageTable;
  param.recordSize = sizeof(SSettingPageDef);
  param.onInit = &OnSheetInit;
  param.onDestroy = &OnSheetDestroy;
  param.onOk = &OnSheetOk;
  param.onCancel = &OnSheetCancel;
  param.onReset = &OnSheetReset;
  param.onPageShown = &OnSheetPageShown;
  param.onPageLeave = &OnSheetPageLeave;
  param.user = &work;

  UnacquirePads();
  SPadsBack padsBack;  // every return from here acquires the pads again
  work.target = record ? record : &g_GameSystemInf;
  if (keys) KP_FAIL_IF(!work.inter.keys.CopyFrom(keys), false);
  // Replaces the -1 set above with the page remembered in the record.
  param.startPage = work.target->GetLastSettingsPage();
  KP_FAIL_IF(!frame.SetParam(&param), false);
  bool ok = false;
  KP_FAIL_IF(!frame.DoModal(instance, owner, &ok), false);
  // Done after Cancel too, so the sheet reopens on the page last viewed. CurrentPage is valid here
  // because the frame recorded it while being destroyed.
  work.target->SetLastSettingsPage(frame.CurrentPage());
  if (apply) {
    if (ok)
      KP_FAIL_IF(!ApplySheetSettings(work.target, &work.inter.keys), false);
    else
      KP_FAIL_IF(!RevertSheetSettings(work.target), false);
  }
  return ok;
}

bool OpenSettingsPropertySheet(HWND owner, CGameSystemInf* record, CKeyAssignInfo* keys,
                               bool standalone, bool apply) {
  // Without an owner the instance is null, and the dialog template is then taken from the running
  // executable.
  const HINSTANCE instance =
      owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE)) : nullptr;
  return RunSettingsPropertySheet(instance, owner, record, keys, standalone, apply);
}

// Reacts to command 2 alone and takes the module instance from the argument. With no record or
// keys given, it edits the global settings in standalone mode and applies the outcome; the sheet's
// result is not passed on.
INT_PTR BootSettingsButtonCallback(HWND dialog, DWORD command, LPARAM argument, DWORD, DWORD) {
  if (command == 2)
    RunSettingsPropertySheet(reinterpret_cast<HINSTANCE>(argument), dialog, nullptr, nullptr, true,
                             true);
  return 0;
}
