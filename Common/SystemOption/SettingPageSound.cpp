/*
 * Runs the sound page on the sheet's working record: opening the page fills the controls from it,
 * and clicks and slider moves write back into it. Volume sliders and three of the play boxes also
 * pass their new value to g_GameSystemInf and then have the sound state recomputed, so the change
 * is heard at once; the remaining controls change the working record alone. Small tables tie
 * control ids to array indexes, and both the filling and the handling code walk them. In each live
 * path the order is working value, live record, recomputation.
 */
#include "Common/SystemOption/SettingPageSound.h"

#include <algorithm>
#include <cstdio>

#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "dialogs/Dialog.h"

// The second id, where not 0, is another control sharing the tip, such as a slider's caption. The
// zero row ends the table, since its extern declaration has no size.
const SSettingTooltip kSoundPageTooltips[] = {
    {1026, 1049, "ＢＧＭの音量を設定します。"},
    {1030, 0, "音声再生時のＢＧＭフェード後の音量を、フェード前の音量に対する割合で設定します。"},
    {1027, 1052, "効果音の音量を設定します。"},
    {1028, 1055, "音声の音量を設定します。"},
    {1029, 1062, "操作や通知等のシステム関係の効果音の音量を設定します。"},
    {1059, 0, "ＢＧＭを再生します。"},
    {1060, 0, "効果音を再生します。"},
    {1061, 0, "音声を再生します。"},
    {1063, 0, "システム関係の効果音を再生します。"},
    {1068, 1031, "フェードにかける時間を設定します。"},
    {1161, 0, "フェードが終了するまで音声を再生しないようにします。"},
    {1273, 0, "ページ送りの時に再生中の音声を停止します。"},
    {1051, 0, "ＣＧ鑑賞でキャラクターのモノローグを自動的に再生するかどうかを設定します。"},
    {1053, 0, "一部の音声にピー音を付けます。"},
    {0, 0, nullptr},
};

namespace {

constexpr LONG kFadeLow = 500;
constexpr LONG kFadeHigh = 5000;
constexpr LONG kFadeSteps = 45;  // 100 ms a step
constexpr int kFadeBar = 1031;
constexpr int kFadeLabel = 1170;

// A volume slider: the working value it edits and the label that shows it.
struct SVolumeBar {
  int bar;
  // Indexes both the working volumes and kSheetVolumeChannels, so the two arrays must keep the
  // same order.
  DWORD volume;  // SHEET_VOLUME_*
  int label;
  bool percent;  // "%.1f%%" of 255, else "%d"
};
// Rows are found by slider id, so their order is free. The one percent row is the BGM level while
// a voice plays, a share of the level before the fade.
constexpr SVolumeBar kVolumeBars[] = {
    {1026, SHEET_VOLUME_BGM, 1164, false},   {1027, SHEET_VOLUME_SE, 1165, false},
    {1028, SHEET_VOLUME_VOICE, 1166, false}, {1029, SHEET_VOLUME_SYSTEM, 1167, false},
    {1032, SHEET_VOLUME_BGV, 1169, false},   {1030, SHEET_VOLUME_BGM_DUCK, 1163, true},
};

// The play check boxes previewed on the live record.
struct SPlayCheck {
  int id;
  DWORD play;  // SHEET_PLAY_*
};
// The voice and system boxes are absent here: OnCommand stores them through its second table,
// without touching the live record.
constexpr SPlayCheck kLivePlayChecks[] = {
    {1059, SHEET_PLAY_BGM}, {1060, SHEET_PLAY_SE}, {1188, SHEET_PLAY_BGV}};

// Disabled without sound in game mode.
constexpr int kSoundRows[] = {1049, 1026, 1164, 1059, 1052, 1027, 1165, 1060, 1055, 1028,
                              1166, 1061, 1062, 1029, 1167, 1063, 1160, 1189, 1032};

void ShowVolume(HWND page, const CSettingInter& w, const SVolumeBar& v) {
  char text[32];
  const LONG volume = w.volume[v.volume];
  if (v.percent)
    std::snprintf(text, sizeof text, "%.1f%%", volume * 100.0 / 255.0);
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(volume));
  SetDlgItemTextA(page, v.label, text);
}

void ShowFadeTime(HWND page, DWORD ms) { SetDlgItemSeconds(page, kFadeLabel, ms); }

void OnInit(HWND page, CSettingWork& work) {
  CSettingInter& w = work.inter;
  SetDlgItemCheck(page, 1160, w.bgmDuckOnVoice);
  SetDlgItemCheck(page, 1189, w.bgvMuteOnVoice);
  SetDlgItemCheck(page, 1161, w.voiceAfterFade);
  InitDlgTrackbar(page, kFadeBar, kFadeLow, kFadeHigh, static_cast<LONG>(w.voiceFadeTime),
                  kFadeSteps);
  ShowFadeTime(page, w.voiceFadeTime);
  SetDlgItemCheck(page, 1053, w.voiceBleep);
  // A standalone sheet keeps its sliders usable even when no sound is available; otherwise the
  // rows in kSoundRows are greyed.
  if (SoundAvailable || work.standalone) {
    for (const SVolumeBar& v : kVolumeBars) {
      HWND bar = GetDlgItem(page, v.bar);
      // Set up before the position is sent, because a trackbar clips a position to the range it
      // has at that moment.
      InitVolumeTrackbar(bar);
      SendMessageA(bar, TBM_SETPOS, TRUE, w.volume[v.volume]);
    }
  } else {
    for (int id : kSoundRows) EnableWindow(GetDlgItem(page, id), FALSE);
  }
  // Outside the branch above, so the labels show the stored volumes even when the sliders are
  // disabled.
  for (const SVolumeBar& v : kVolumeBars) ShowVolume(page, w, v);
  SetDlgItemCheck(page, 1059, w.play[SHEET_PLAY_BGM]);
  SetDlgItemCheck(page, 1060, w.play[SHEET_PLAY_SE]);
  SetDlgItemCheck(page, 1061, w.play[SHEET_PLAY_VOICE]);
  SetDlgItemCheck(page, 1063, w.play[SHEET_PLAY_SYSTEM]);
  SetDlgItemCheck(page, 1188, w.play[SHEET_PLAY_BGV]);
  SetDlgItemCheck(page, 1051, w.cgVoiceAutoPlay);
  ShowWindow(GetDlgItem(page, 1051), SW_HIDE);
  SetDlgItemCheck(page, 1273, w.stopVoiceOnAdvance);
}

void OnCommand(HWND page, CSettingWork& work, int id, WORD code) {
  CSettingInter& w = work.inter;
  for (const SPlayCheck& check : kLivePlayChecks) {
    if (check.id != id || code != BN_CLICKED) continue;
    ReadCheckOnClick(page, id, code, &w.play[check.play]);
    // Must follow the read: it hands the fresh flag to the live record, and the reapply call after
    // it then works from that record.
    g_GameSystemInf.SetChannelEnabled(kSheetPlayChannels[check.play], w.play[check.play] != 0);
    ReapplySheetSoundPlayState();
    return;
  }
  // Built on each call because the entries point into this particular working record.
  const SCheckValue checks[] = {
      {1061, &w.play[SHEET_PLAY_VOICE]}, {1063, &w.play[SHEET_PLAY_SYSTEM]},
      {1160, &w.bgmDuckOnVoice},         {1161, &w.voiceAfterFade},
      {1189, &w.bgvMuteOnVoice},         {1273, &w.stopVoiceOnAdvance},
      {1051, &w.cgVoiceAutoPlay},        {1053, &w.voiceBleep},
  };
  ReadCheckTable(page, id, code, checks);
}

void OnScroll(HWND page, CSettingWork& work, HWND bar, int code) {
  CSettingInter& w = work.inter;
  const int id = GetDlgCtrlID(bar);
  if (id == kFadeBar) {
    // The fade time has no live counterpart here; it is stored and its label refreshed.
    w.voiceFadeTime = static_cast<DWORD>(GetTrackbarValue(bar, kFadeLow, kFadeHigh, kFadeSteps));
    ShowFadeTime(page, w.voiceFadeTime);
    return;
  }
  for (const SVolumeBar& v : kVolumeBars) {
    if (v.bar != id) continue;
    // Every move while dragging previews; the release (TB_THUMBPOSITION,
    // TB_ENDTRACK) changes nothing more.
    if (code >= TB_LINEUP && code <= TB_BOTTOM && code != TB_THUMBPOSITION) {
      // The position is asked of the control, since the scroll message carries it for thumb codes
      // but not for line, page, top or bottom moves.
      const LONG volume = LOWORD(SendMessageA(bar, TBM_GETPOS, 0, 0));
      w.volume[v.volume] = volume;
      // The live channel gets a value held to 0..255, while the working record keeps the position
      // as read.
      g_GameSystemInf.SetChannelVolume(kSheetVolumeChannels[v.volume],
                                       std::clamp<LONG>(volume, 0, 255));
      RecomputeSheetSoundVolumes();
    }
    // Also reached for the release codes, where it writes the stored volume again.
    ShowVolume(page, w, v);
    return;
  }
}

}  // namespace

INT_PTR SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  CSettingWork* work = PageWork(page);
  // Without a record there is nothing to fill or store; WM_INITDIALOG still gets a true result,
  // other messages 0.
  if (!work) return message == WM_INITDIALOG;
  switch (message) {
    case WM_INITDIALOG: OnInit(page, *work); return TRUE;
    case WM_COMMAND: OnCommand(page, *work, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      OnScroll(page, *work, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
      return 0;
    default: return 0;
  }
}
