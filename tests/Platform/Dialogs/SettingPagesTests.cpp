// The settings sheet run whole (frame, tree and the real pages) under a
// virtual display: the page table in the tree, the page shown first and on
// reopening, and the sound, character and text pages driven as the player
// drives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/SystemOption/SettingWork.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "support/ScopedEnv.h"
#include "window/MessageBox.h"

namespace {

using settingstest::ScopedConfig;
using settingstest::ScopedSaveFolder;

CSettingListProp* FrameOf(HWND frame) {
  return reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(frame, DWLP_USER));
}
HWND CurrentPage(HWND frame) { return FrameOf(frame)->Sheet().CurrentPageWindow(); }
CSettingWork* WorkOf(HWND page) {
  return reinterpret_cast<CSettingWork*>(GetWindowLongPtrA(page, DWLP_USER));
}
// The player picks the page in the tree; its window.
HWND ShowPage(HWND frame, LONG id) {
  CListPropSheet& sheet = FrameOf(frame)->Sheet();
  EXPECT_TRUE(kp::platform::SelectTreeItem(sheet.TreeWindow(), sheet.PageItem(id))) << id;
  return sheet.CurrentPageWindow();
}
std::string Text(HWND page, int id) { return kp::platform::WidgetText(GetDlgItem(page, id)); }
bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
LRESULT Pos(HWND page, int id) { return SendDlgItemMessageA(page, id, TBM_GETPOS, 0, 0); }
bool Scroll(HWND page, int id, int code, int position = 0) {
  return kp::platform::ScrollTrackbar(GetDlgItem(page, id), code, position);
}

class SettingPages : public ::testing::Test {
 protected:
  void SetUp() override {
    kp::platform::ClearDialogActions();
    g_GameSystemInf.ResetToDefaults();
    g_KeyAssignInfo.SetDefaults();
    // No confirmation boxes on OK and Cancel unless a test asks for them.
    g_GameSystemInf.SetConfirmEnabled(9, false);
    g_GameSystemInf.SetConfirmEnabled(10, false);
    ASSERT_EQ(m_record.AllocateCharacterArrays(), S_OK);
    m_record.ResetToDefaults();
    m_record.SetConfirmEnabled(9, false);
    m_record.SetConfirmEnabled(10, false);
    m_keys.SetDefaults();
    m_sound = SoundAvailable;
  }
  void TearDown() override {
    SoundAvailable = m_sound;
    kp::platform::ClearDialogActions();
  }
  // Runs the sheet (on the record in game mode, or standalone on the live
  // settings) with the action once the frame shows; the sheet is cancelled
  // after the action unless the action ended it.
  bool Run(std::function<void(HWND frame)> action, bool gameMode = false) {
    kp::platform::OnDialogShown(170, [action](HWND d) {
      action(d);
      if (IsWindow(d) && IsWindowVisible(d)) kp::platform::ClickDlgItem(d, IDCANCEL);
      if (IsWindow(d) && IsWindowVisible(d)) EndDialog(d, 0);
    });
    return gameMode ? RunSettingsPropertySheet(nullptr, nullptr, &m_record, &m_keys, false, true)
                    : RunSettingsPropertySheet(nullptr, nullptr, nullptr, nullptr, true, true);
  }

  ScopedConfig m_config;  // five characters
  ScopedSaveFolder m_saves;
  CGameSystemInf m_record;
  CKeyAssignInfo m_keys;
  DWORD m_sound = 0;
};

TEST_F(SettingPages, TheTreeHoldsTheTableAndTheSheetReopensAtTheLastPage) {
  ASSERT_EQ(g_GameSystemInf.GetLastSettingsPage(), -1);
  Run([](HWND frame) {
    CListPropSheet& sheet = FrameOf(frame)->Sheet();
    HWND tree = sheet.TreeWindow();
    std::vector<std::string> titles;
    for (HTREEITEM i =
             reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
         i; i = reinterpret_cast<HTREEITEM>(
                SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i)))) {
      char text[64] = "";
      TVITEMA item{TVIF_TEXT, i, 0, 0, text, sizeof text, 0, 0, 0, 0};
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
      titles.push_back(text);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"サウンド", "キャラクター", "テキスト", "キー",
                                                "マウス", "画面", "確認メッセージ", "その他"}));
    // A default record opens the sound page, with its tooltips.
    EXPECT_EQ(sheet.CurrentPageId(), 1);
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(frame, 1144)), "サウンド");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame, 1119)));
    EXPECT_EQ(kp::platform::WidgetTooltip(GetDlgItem(CurrentPage(frame), 1059)),
              "ＢＧＭを再生します。");
    HWND text = ShowPage(frame, 2);
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(frame, 1144)), "テキスト");
    EXPECT_EQ(kp::platform::WidgetTooltip(GetDlgItem(text, 1121)),
              "文字送りと改ページの速度のプレビューです。");
  });
  EXPECT_EQ(g_GameSystemInf.GetLastSettingsPage(), 2);  // written also after Cancel
  LONG reopened = 0;
  Run([&](HWND frame) { reopened = FrameOf(frame)->Sheet().CurrentPageId(); });
  EXPECT_EQ(reopened, 2);
}

TEST_F(SettingPages, WithoutSoundTheSoundRowsAreDisabled) {
  SoundAvailable = 0;
  Run(
      [](HWND frame) {
        HWND page = CurrentPage(frame);
        for (int id : {1049, 1026, 1164, 1059, 1052, 1027, 1165, 1060, 1055, 1028, 1166, 1061, 1062,
                       1029, 1167, 1063, 1160, 1189, 1032})
          EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_TRUE(Enabled(page, 1188));
        EXPECT_TRUE(Enabled(page, 1030));
        EXPECT_TRUE(Enabled(page, 1273));
        EXPECT_FALSE(kp::platform::WidgetVisible(GetDlgItem(page, 1051)));
      },
      true);
}

TEST_F(SettingPages, SoundSlidersPreviewLiveWhileDraggingAndCancelRestores) {
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM, 200);
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM_DUCK, 128);
  g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_BGM, true);
  g_GameSystemInf.SetVoiceFadeTime(2550);
  Run([](HWND frame) {
    HWND page = CurrentPage(frame);
    EXPECT_EQ(Text(page, 1164), "200");
    EXPECT_EQ(Text(page, 1163), "50.2%");
    EXPECT_EQ(Pos(page, 1026), 200);
    // Every thumb-track step is heard at once; the release changes nothing more.
    ASSERT_TRUE(Scroll(page, 1026, TB_THUMBTRACK, 100));
    EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 100);
    ASSERT_TRUE(Scroll(page, 1026, TB_THUMBTRACK, 90));
    EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 90);
    ASSERT_TRUE(Scroll(page, 1026, TB_THUMBPOSITION, 20));
    ASSERT_TRUE(Scroll(page, 1026, TB_ENDTRACK));
    EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 90);
    EXPECT_EQ(WorkOf(page)->inter.volume[SHEET_VOLUME_BGM], 90);
    EXPECT_EQ(Text(page, 1164), "90");
    // The play switches are previewed too.
    ASSERT_TRUE(kp::platform::ClickDlgItem(page, 1059));
    EXPECT_FALSE(g_GameSystemInf.IsChannelEnabled(SOUND_CHANNEL_BGM));
    // The fade slider: 2550 ms sits at step 21; any move stores whole steps.
    EXPECT_EQ(Pos(page, 1031), 21);
    EXPECT_EQ(Text(page, 1170), "2.5 秒");
    SendMessageA(page, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(GetDlgItem(page, 1031)));
    EXPECT_EQ(WorkOf(page)->inter.voiceFadeTime, 2600u);
    EXPECT_EQ(Text(page, 1170), "2.6 秒");
  });
  // Cancel: the previewed values are back.
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 200);
  EXPECT_TRUE(g_GameSystemInf.IsChannelEnabled(SOUND_CHANNEL_BGM));
  EXPECT_EQ(g_GameSystemInf.GetVoiceFadeTime(), 2550u);

  // OK keeps them; resetting the page rebuilds it with the defaults.
  CGameSystemInf defaults;
  ASSERT_EQ(defaults.AllocateCharacterArrays(), S_OK);
  defaults.ResetToDefaults();
  EXPECT_TRUE(Run([&](HWND frame) {
    HWND page = CurrentPage(frame);
    ASSERT_TRUE(Scroll(page, 1027, TB_THUMBTRACK, 33));
    SendMessageA(page, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(GetDlgItem(page, 1031)));
    kp::platform::QueueMessageBoxAnswer(IDYES);
    ASSERT_TRUE(kp::platform::ClickDlgItem(frame, 1119));
    HWND rebuilt = CurrentPage(frame);
    EXPECT_EQ(Pos(rebuilt, 1027), defaults.GetChannelVolume(SOUND_CHANNEL_SE));
    ASSERT_TRUE(Scroll(rebuilt, 1027, TB_THUMBTRACK, 44));
    SendMessageA(rebuilt, WM_HSCROLL, TB_ENDTRACK,
                 reinterpret_cast<LPARAM>(GetDlgItem(rebuilt, 1031)));
    ASSERT_TRUE(kp::platform::ClickDlgItem(frame, IDOK));
  }));
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_SE), 44);
  EXPECT_EQ(g_GameSystemInf.GetVoiceFadeTime(), defaults.GetVoiceFadeTime() / 100 * 100);
}

TEST_F(SettingPages, TheCharacterPageListsPaintsAndEditsTheCharacters) {
  const SApplicationConfig& config = GetApplicationConfig();
  config.characters[0].hasVoice = false;
  config.characters[2].colorListed = false;  // not on the page
  SetCharacterVoiceHeard(4);
  m_record.SetCharacterColorOn(3, true);
  m_record.SetCharacterTextColor(3, RGB(10, 20, 30));
  m_record.SetCharacterColorOn(4, false);
  m_record.SetCharacterVoiceEnabled(3, true);
  m_record.SetCharacterVolume(3, 77);
  m_record.SetCharacterVoiceEnabled(0, true);
  Run(
      [&](HWND frame) {
        HWND page = ShowPage(frame, 13);
        HWND list = GetDlgItem(page, 1266);
        // 3.. first, then 0, 1 (2 is not listed); unheard voices are "？？？".
        ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 4);
        EXPECT_EQ(kp::platform::ListCellText(list, 0, 0), "？？？");
        EXPECT_EQ(kp::platform::ListCellText(list, 1, 0), config.characters[4].name);
        EXPECT_EQ(kp::platform::ListCellText(list, 2, 0), config.characters[0].name);
        EXPECT_EQ(kp::platform::ListCellText(list, 3, 0), config.characters[1].name);
        // Colour on: an empty cell painted in the colour; off: "×" on the window colour.
        EXPECT_EQ(kp::platform::ListCellText(list, 0, 1), "");
        EXPECT_EQ(kp::platform::ListCellColor(list, 0, 1), RGB(10, 20, 30));
        EXPECT_EQ(kp::platform::ListCellText(list, 1, 1), "×");
        EXPECT_EQ(kp::platform::ListCellColor(list, 1, 1), GetSysColor(COLOR_WINDOW));
        EXPECT_EQ(kp::platform::ListCellColor(list, 0, 0), GetSysColor(COLOR_WINDOW));
        // The voice column: the volume, or "×" for a character without voice.
        EXPECT_EQ(kp::platform::ListCellText(list, 0, 2), "77");
        EXPECT_EQ(kp::platform::ListCellText(list, 2, 2), "×");
        // Row 0 is selected: its controls.
        EXPECT_TRUE(IsDlgButtonChecked(page, 1268));
        EXPECT_TRUE(Enabled(page, 1267));
        EXPECT_EQ(Pos(page, 1028), 77);
        // The colour button shows the colour.
        std::vector<DWORD> pixels;
        int width = 0, height = 0;
        ASSERT_TRUE(kp::platform::PaintOwnerDrawnControl(GetDlgItem(page, 1267), 0, &pixels, &width,
                                                         &height));
        EXPECT_EQ(pixels[static_cast<size_t>(height / 2) * width + width / 2], 0x0A141Eu);
        // A cancelled chooser keeps the colour; OK takes the new one.
        kp::platform::QueueColorAnswer(false, RGB(200, 0, 0));
        ASSERT_TRUE(kp::platform::ClickDlgItem(page, 1267));
        EXPECT_EQ(kp::platform::ListCellColor(list, 0, 1), RGB(10, 20, 30));
        kp::platform::QueueColorAnswer(true, RGB(1, 2, 3));
        ASSERT_TRUE(kp::platform::ClickDlgItem(page, 1267));
        EXPECT_EQ(kp::platform::ListCellColor(list, 0, 1), RGB(1, 2, 3));
        EXPECT_EQ(kp::platform::TakeColorChooserCount(), 2);
        // The volume slider edits the row.
        ASSERT_TRUE(Scroll(page, 1028, TB_THUMBTRACK, 50));
        EXPECT_EQ(kp::platform::ListCellText(list, 0, 2), "50");
        // A character without voice: its voice box is disabled, its row "×".
        ASSERT_TRUE(kp::platform::ClickListRow(list, 2));
        EXPECT_FALSE(Enabled(page, 1269));
        EXPECT_FALSE(IsDlgButtonChecked(page, 1269));
        EXPECT_TRUE(Enabled(page, 1268));
        // Colour off for row 1 stays "×"; turning it on paints the cell.
        ASSERT_TRUE(kp::platform::ClickListRow(list, 1));
        EXPECT_FALSE(Enabled(page, 1267));
        ASSERT_TRUE(kp::platform::ClickDlgItem(page, 1268));
        EXPECT_EQ(kp::platform::ListCellText(list, 1, 1), "");
        EXPECT_TRUE(Enabled(page, 1267));
        // Empty space: the right side is disabled.
        ASSERT_TRUE(kp::platform::ClickListRow(list, -1));
        for (int id : {1268, 1269, 1270, 1267, 1271, 1272, 1273, 1028})
          EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_EQ(Pos(page, 1028), 0);
        ASSERT_TRUE(kp::platform::PaintOwnerDrawnControl(GetDlgItem(page, 1267), ODS_DISABLED,
                                                         &pixels, &width, &height));
        EXPECT_EQ(pixels[static_cast<size_t>(height / 2) * width + width / 2],
                  0xF0F0F0u);  // button face
        ASSERT_TRUE(kp::platform::ClickDlgItem(frame, IDOK));
      },
      true);
  EXPECT_EQ(m_record.GetCharacterTextColor(3, true), static_cast<DWORD>(RGB(1, 2, 3)));
  EXPECT_EQ(m_record.GetCharacterVolume(3), 50);
  EXPECT_TRUE(m_record.IsCharacterColorOn(4));
}

// Counts the texts given to the preview label.
WNDPROC g_labelProc = nullptr;
int g_labelTexts = 0;
LRESULT CountingLabel(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) ++g_labelTexts;
  return CallWindowProcA(g_labelProc, w, m, wp, lp);
}

TEST_F(SettingPages, TheTextPagePreviewsAndStoresItsSliders) {
  g_GameSystemInf.SetTextSpeed(100);
  const bool skipCancel = g_GameSystemInf.IsSkipCancelOnChoice();
  Run([](HWND frame) {
    HWND page = ShowPage(frame, 2);
    KillTimer(page, 100);  // the test steps the preview itself, from the start
    SSettingTextPreview& preview = WorkOf(page)->preview;
    preview = SSettingTextPreview{};
    preview.charactersPerPage = 30;
    HWND label = GetDlgItem(page, 1121);
    g_labelTexts = 0;
    g_labelProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingLabel)));
    auto tick = [page] { SendMessageA(page, WM_TIMER, 100, 0); };
    for (int i = 0; i < 2; ++i) tick();  // the 30 ms pause
    EXPECT_EQ(WorkOf(page)->preview.state, 1u);
    for (int i = 0; i < 13; ++i) tick();  // 208 ms: two squares
    EXPECT_EQ(WorkOf(page)->preview.charactersShown, 2u);
    EXPECT_EQ(g_labelTexts, 2);  // written only when the count changed
    EXPECT_EQ(kp::platform::WidgetText(label), "■■");
    // Moving the speed slider restarts the row; the opacity slider does not.
    ASSERT_TRUE(Scroll(page, 1032, TB_THUMBTRACK, 256));
    EXPECT_EQ(WorkOf(page)->preview.charactersShown, 2u);
    ASSERT_TRUE(Scroll(page, 1034, TB_THUMBTRACK, 5));
    EXPECT_EQ(WorkOf(page)->inter.textSpeed, 50u);
    EXPECT_EQ(WorkOf(page)->preview.charactersShown, 0u);
    ASSERT_TRUE(kp::platform::ClickDlgItem(page, 1046));
    SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_labelProc));
    ASSERT_TRUE(kp::platform::ClickDlgItem(frame, IDOK));
  });
  EXPECT_EQ(g_GameSystemInf.GetWindowOpacity(), 255);  // the far right end is 256
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 50u);
  EXPECT_EQ(g_GameSystemInf.IsSkipCancelOnChoice(), !skipCancel);  // the box was clicked
}

// As the configuration screen opens it: owned by the SDL game window, on the
// screen's edited copy. After OK the screen takes the edited copy as its
// opening values, so a later discard on the screen restores the values the
// sheet stored, not the ones from before it.
TEST_F(SettingPages, AnOwnedSheetOverTheGameWindowAndTheScreensDiscardAfterOk) {
  kptest::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "KpSheetOwner";
  RegisterClassExA(&wc);
  HWND owner = CreateWindowExA(0, "KpSheetOwner", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                               640, 360, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  g_GameSystemInf.SetTextSpeed(20);
  ASSERT_TRUE(m_record.CopyFrom(&g_GameSystemInf));
  kp::platform::OnDialogShown(170, [owner](HWND frame) {
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_TRUE(kp::platform::DialogIsTransient(frame));
    HWND page = ShowPage(frame, 2);
    EXPECT_TRUE(Scroll(page, 1034, TB_THUMBTRACK, 7));
    EXPECT_TRUE(kp::platform::ClickDlgItem(frame, IDOK));
  });
  EXPECT_TRUE(OpenSettingsPropertySheet(owner, &m_record, &m_keys, false, true));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(m_record.GetTextSpeed(), 70u);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 70u);  // applied
  CGameSystemInf opening;
  ASSERT_TRUE(opening.CopyFrom(&m_record));    // the screen's new opening values
  g_GameSystemInf.SetTextSpeed(90);            // a later edit on the screen
  ASSERT_TRUE(RevertSheetSettings(&opening));  // discarded
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 70u);
  DestroyWindow(owner);
  UnregisterClassA("KpSheetOwner", nullptr);
  kp::platform::ShutdownWindowSystem();
}

}  // namespace
