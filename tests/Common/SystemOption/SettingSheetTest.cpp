// The settings sheet without its dialogs: working values loaded page by page,
// OK's stores and refusals, the OK, Cancel and reset questions, Cancel's
// restore of previewed sound values and mixer lines, applying and reverting
// the result, the launcher's failure path and the trackbar helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/dx/GamePad.h"
#include "Platform/WindowTestSupport.h"
#include "dialogs/CommonControls.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "window/MessageBox.h"
#include "winmm/MMSystem.h"

namespace {

using settingstest::ScopedConfig;
using settingstest::ScopedSaveFolder;

// A record whose every setting differs from the defaults.
void ChangeAll(CGameSystemInf& r) {
  // Channel c gets volume 11 + 10 * c and is on when c is even, so a number names its channel in
  // the tests below: 11 is the BGM, 51 the ducked BGM and 61 the BGV.
  for (DWORD c = 0; c < SOUND_CHANNEL_COUNT; ++c) {
    r.SetChannelVolume(c, 11 + 10 * static_cast<LONG>(c));
    r.SetChannelEnabled(c, c % 2 == 0);
  }
  r.SetVoiceFadeTime(2550);
  r.SetVoiceAfterFade(true);
  r.SetVoiceBleep(true);
  r.SetVoiceContinueMode(1);
  r.SetWindowOpacity(77);
  r.SetTextSpeed(33);
  r.SetPageWaitBase(1500);
  r.SetPageWaitPerChar(60);
  r.SetTextDecoration(true);
  r.SetSkipUnreadText(true);
  r.SetShortcutMenuPosition(2);
  r.SetFourWayChoice(3);
  r.SetSaveCommentInput(true);
  r.SetAutoSelectDefault(true);
  r.SetPauseWhenInactive(true);
  r.SetConfirmEnabled(4, true);
  // Type 9 guards OK and type 10 guards Cancel. With both off, a sheet opened on this record
  // closes without a question, and a test needs no queued answer.
  r.SetConfirmEnabled(9, false);
  r.SetConfirmEnabled(10, false);
  r.SetChapterHistoryOverwrite(false);
  // The mouse page shows this on a reversed slider as 11 - 3 = 8.
  r.SetWheelSensitivity(3);
  r.SetCursorAutoHide(true);
  r.SetCursorHideDelay(4000);
  r.SetCursorShape(1);
  // 5 sets bits 0 and 2, which the face page shows as check boxes 0 and 2 on and box 1 off.
  r.SetFaceDisplayFlags(5);
  r.SetFaceEffectFlags(1, true);
  r.SetCharacterVoiceEnabled(3, false);
  r.SetCharacterVolume(3, 99);
  r.SetCharacterTextColor(4, 0x123456);
  r.SetScreenEffectFlags(0x11);
  r.SetHeavyEffectFlags(1);
  r.SetAnimationFlag(2, true);
  r.SetInterfaceAnimationEnabled(false);
  for (DWORD i = 0; i < 7; ++i) r.SetMapPageFlag(i, 1);
  for (DWORD i = 0; i < 4; ++i) r.SetBattleFlag(i, static_cast<BYTE>(i + 2));
  r.SetBattleAnimationMode(2);
}

// Calls the sheet's handlers directly with a null window. Three sets of values are in play: the
// live globals, m_record as the record being edited, and m_work.inter as the working copy. Init
// fills the working copy from the record, and OK stores it back into the record.
class SettingSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The live record and the key assignment are globals shared by all tests of the program, so
    // each test starts them from the defaults.
    g_GameSystemInf.ResetToDefaults();
    g_KeyAssignInfo.SetDefaults();
    ASSERT_EQ(m_record.AllocateCharacterArrays(), S_OK);
    m_record.ResetToDefaults();
    ASSERT_EQ(AllocSettingInterArrays(&m_work.inter), S_OK);
    // The work only points at the record. It is declared after m_record and is therefore destroyed
    // first.
    m_work.target = &m_record;
    m_work.standalone = 1;
    // Taking the boxes also empties the recording, so a test counts only its own.
    kp::platform::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    // The configuration mode and any unused answers are global as well; left behind, they would
    // change whether and how a later test's sheet asks.
    ClearConfigModeActive();
    kp::platform::ClearMessageBoxAnswers();
    kp::platform::TakeRecordedMessageBoxes();
  }
  bool Init() { return OnSheetInit(nullptr, 0, &m_work); }
  // Gives the texts since the last call and forgets them. Two calls in a row therefore give an
  // empty second list, and a bare call serves to discard earlier boxes.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : kp::platform::TakeRecordedMessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  ScopedConfig m_config;  // five characters
  ScopedSaveFolder m_folder;
  CGameSystemInf m_record;
  CSettingWork m_work;
};

// Checks every page against every other: after a load for one page bit, that page's condition must
// hold and the other nine must not. This finds a page that misses a value of its own as well as
// one that writes into another page's values.
TEST_F(SettingSheetTest, EachPageBitLoadsItsOwnValues) {
  CGameSystemInf changed;
  ASSERT_EQ(changed.AllocateCharacterArrays(), S_OK);
  changed.ResetToDefaults();
  ChangeAll(changed);
  // A reference, so the conditions captured below see the working values as they are after each
  // load.
  const CSettingInter& w = m_work.inter;
  struct Case {
    DWORD bit;
    std::function<bool()> loaded;
  };
  const Case cases[] = {
      {SETTING_PAGE_SOUND,
       [&] {
         // Voice continue mode 1 arrives inverted, as stopVoiceOnAdvance 0. The opening volume
         // must not be 11, because the load under test passes false for the opening values.
         return w.volume[SHEET_VOLUME_BGM_DUCK] == 51 && w.volume[SHEET_VOLUME_BGV] == 61 &&
                w.play[SHEET_PLAY_SE] == 0 && w.bgvMuteOnVoice == 1 && w.voiceFadeTime == 2550 &&
                w.stopVoiceOnAdvance == 0 && w.openingVolume[SHEET_VOLUME_BGM] != 11;
       }},
      {SETTING_PAGE_TEXT,
       [&] {
         return w.windowOpacity == 77 && w.textSpeed == 33 && w.skipUnreadText == 1 &&
                w.antialias == 1;
       }},
      {SETTING_PAGE_OTHER,
       [&] {
         return w.shortcutMenuPosition == 2 && w.fourWayChoice == 3 && w.pauseWhenInactive == 1;
       }},
      {SETTING_PAGE_CONFIRM,
       [&] { return (w.confirmMask & (1u << 9)) == 0 && w.chapterHistoryOverwrite == 0; }},
      {SETTING_PAGE_MOUSE,
       [&] { return w.wheelSlider == 8 && w.cursorHideDelay == 4000 && w.cursorShape == 1; }},
      {SETTING_PAGE_FACE,
       [&] {
         return w.faceDisplay[0] == 1 && w.faceDisplay[1] == 0 && w.faceDisplay[2] == 1 &&
                w.faceEffect == 1;
       }},
      {SETTING_PAGE_CHARACTER,
       [&] {
         return w.characterVolume[3] == 99 && w.characterVoiceOn[3] == 0 &&
                w.characterColor[4] == 0x123456;
       }},
      {SETTING_PAGE_SCREEN,
       [&] {
         return w.screenEffects == 1 && w.effectAnimation == 1 && w.interfaceAnimation == 0 &&
                w.frameRateChoice == 5;
       }},
      {SETTING_PAGE_MAP, [&] { return w.mapPage[6] == 1; }},
      {SETTING_PAGE_BATTLE, [&] { return w.battle[3] == 5 && w.battleAnimationMode == 2; }},
  };
  for (const Case& c : cases) {
    // Loading all pages from the default record wipes what the previous round left. It also
    // refreshes the opening values, so they hold defaults when the sound page is loaded next.
    LoadSheetValues(&m_work.inter, &m_record, kSettingMaskAll, true);
    for (const Case& other : cases) EXPECT_FALSE(other.loaded()) << "defaults, bit " << other.bit;
    ASSERT_TRUE(LoadSheetValues(&m_work.inter, &changed, SettingPageBit(c.bit), false));
    for (const Case& other : cases)
      EXPECT_EQ(other.loaded(), other.bit == c.bit) << "bit " << c.bit << " then bit " << other.bit;
  }
  // Opening values only when asked.
  ASSERT_TRUE(LoadSheetValues(&m_work.inter, &changed, SettingPageBit(SETTING_PAGE_SOUND), true));
  EXPECT_EQ(w.openingVolume[SHEET_VOLUME_BGM], 11);
  EXPECT_EQ(w.openingPlay[SHEET_PLAY_SE], 0);

  kptest::LogCapture log;
  EXPECT_FALSE(LoadSheetValues(nullptr, &changed, kSettingMaskAll, true));
  EXPECT_FALSE(LoadSheetValues(&m_work.inter, nullptr, kSettingMaskAll, true));
  // Each refused call logs exactly one error.
  EXPECT_EQ(log.Count("error"), 2);
}

TEST_F(SettingSheetTest, OkStoresEverythingAndCarriesPagelessValuesThrough) {
  ChangeAll(m_record);
  m_record.SetCgVoiceAutoPlay(true);
  m_record.SetMemorySaving(true);
  m_record.SetTextAntialiasFormat(0);
  // OK writes into m_record itself, so the expected values need a copy taken beforehand.
  CGameSystemInf before;
  ASSERT_TRUE(before.CopyFrom(&m_record));
  // Init reads the record through m_work.target and OK writes to the same place. A value lost on
  // either leg of the round trip shows up in the comparisons below.
  ASSERT_TRUE(Init());
  ASSERT_TRUE(OnSheetOk(nullptr, 0, &m_work));
  EXPECT_TRUE(Boxes().empty());  // confirmation 9 off
  EXPECT_EQ(m_record.GetFaceDisplayFlags(), 5);
  EXPECT_EQ(m_record.GetFaceEffectFlags() & 1, 1);
  for (DWORD i = 0; i < 7; ++i) EXPECT_EQ(m_record.GetMapPageFlag(i), 1) << i;
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(m_record.GetBattleFlag(i), i + 2) << i;
  EXPECT_EQ(m_record.GetBattleAnimationMode(), 2);
  for (DWORD c = 0; c < SOUND_CHANNEL_COUNT; ++c) {
    EXPECT_EQ(m_record.GetChannelVolume(c), before.GetChannelVolume(c)) << c;
    EXPECT_EQ(m_record.IsChannelEnabled(c), before.IsChannelEnabled(c)) << c;
  }
  EXPECT_EQ(m_record.GetWheelSensitivity(), 3);
  EXPECT_EQ(m_record.GetCharacterVolume(3), 99);
  EXPECT_EQ(m_record.GetCharacterTextColor(4, true), 0x123456u);
  EXPECT_EQ(m_record.GetConfirmBits(), before.GetConfirmBits());
  EXPECT_EQ(m_record.GetScreenEffectFlags(true), 1u);  // the whole word is 1
  EXPECT_TRUE(m_record.IsAnimationFlagSet(2, true));
  EXPECT_EQ(m_record.GetVoiceContinueMode(), 1);
  // Always loaded off, and the glyph format stored as 6.
  EXPECT_FALSE(m_record.IsCgVoiceAutoPlay());
  EXPECT_FALSE(m_record.IsMemorySaving());
  EXPECT_EQ(m_record.GetTextAntialiasFormat(), 6);
}

TEST_F(SettingSheetTest, RefusedValuesKeepTheOldOnesAndTheStoreGoesOn) {
  ChangeAll(m_record);
  ASSERT_TRUE(Init());
  CSettingInter& w = m_work.inter;
  // Out-of-range values meet different fates. A four-way choice of 4, a cursor shape of 2 and a
  // character volume of 300 leave the old value; battle mode 3 becomes 0, not the old 2; opacity
  // 256 is cut to 255.
  w.fourWayChoice = 4;
  w.cursorShape = 2;
  w.characterVolume[3] = 300;
  // A good value right after the refused one shows that the loop over the characters does not stop
  // at a refusal.
  w.characterVolume[4] = 200;
  w.battleAnimationMode = 3;
  w.wheelSlider = 1;
  w.textSpeed = 90;
  w.windowOpacity = 256;
  kptest::LogCapture log;
  // Refused values do not fail OK: it still returns true, so the sheet would close.
  ASSERT_TRUE(OnSheetOk(nullptr, 0, &m_work));
  EXPECT_EQ(m_record.GetFourWayChoice(), 3);
  EXPECT_EQ(m_record.GetCursorShape(), 1);
  EXPECT_EQ(m_record.GetCharacterVolume(3), 99);
  EXPECT_EQ(m_record.GetCharacterVolume(4), 200);
  EXPECT_EQ(m_record.GetBattleAnimationMode(), 0);
  EXPECT_EQ(m_record.GetWheelSensitivity(), 10);  // 11 - 1
  EXPECT_EQ(m_record.GetTextSpeed(), 90u);
  EXPECT_EQ(m_record.GetWindowOpacity(), 255);
  // One error for each of the three values that were left as they were; the replaced battle mode
  // and the cut opacity add none.
  EXPECT_EQ(log.Count("error"), 3);
}

TEST_F(SettingSheetTest, OkAndCancelAskWhenTheirConfirmationIsOn) {
  m_record.SetConfirmEnabled(9, true);
  m_record.SetConfirmEnabled(10, true);
  ASSERT_TRUE(Init());
  m_work.inter.textSpeed = 12;
  // An answer has to be queued before the call that asks, because the handler shows its box and
  // reads the answer within the call.
  kp::platform::QueueMessageBoxAnswer(IDNO);
  EXPECT_FALSE(OnSheetOk(nullptr, 0, &m_work));  // No keeps the sheet open
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "設定を確定します。\nよろしいですか？");
  EXPECT_EQ(boxes[0].caption, "クオルン・フレームワーク");
  // The second button is the default, so a bare Enter answers No.
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  // The question comes before the store: after No the record does not have the new speed.
  EXPECT_NE(m_record.GetTextSpeed(), 12u);

  // In configuration mode OK does not ask.
  SetConfigModeActive();
  EXPECT_TRUE(OnSheetOk(nullptr, 0, &m_work));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(m_record.GetTextSpeed(), 12u);
  ClearConfigModeActive();
  // Out of the configuration mode the question is back, which shows that the mode only suppressed
  // it and did not change confirmation 9.
  kp::platform::QueueMessageBoxAnswer(IDYES);
  EXPECT_TRUE(OnSheetOk(nullptr, 0, &m_work));
  EXPECT_EQ(Boxes().size(), 1u);

  kp::platform::QueueMessageBoxAnswer(IDNO);
  EXPECT_FALSE(OnSheetCancel(nullptr, 0, &m_work));
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "設定の変更内容を破棄して設定を終了します。\nよろしいですか？"});
  // Only the working mask changes here, while the record still has type 10 on. Cancel must
  // therefore go by the working mask, so a box unticked in the open sheet counts at once.
  m_work.inter.confirmMask &= ~(1u << 10);
  EXPECT_TRUE(OnSheetCancel(nullptr, 0, &m_work));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingSheetTest, StoreConfirmMaskAlsoSetsTypes9And10Live) {
  // The live flags start opposite to the mask for types 9, 10 and 4, so each flag that is carried
  // over, or is not, can be seen.
  g_GameSystemInf.SetConfirmEnabled(9, true);
  g_GameSystemInf.SetConfirmEnabled(10, false);
  g_GameSystemInf.SetConfirmEnabled(4, false);
  m_work.inter.confirmMask = (1u << 10) | (1u << 4) | (1u << 17);
  StoreConfirmMask(&m_work.inter, &m_record);
  // Only bits 4, 10 and 17 are set in the mask, so the other checked types must come out off; the
  // store writes cleared bits too, not just set ones.
  for (DWORD type = 0; type <= CONFIRM_LAST_BIT; ++type) {
    if (type == 11 || type == 12) continue;  // no check box
    EXPECT_EQ(m_record.IsConfirmEnabled(type), type == 10 || type == 4 || type == 17) << type;
  }
  EXPECT_FALSE(g_GameSystemInf.IsConfirmEnabled(9));
  EXPECT_TRUE(g_GameSystemInf.IsConfirmEnabled(10));
  EXPECT_FALSE(g_GameSystemInf.IsConfirmEnabled(4));  // only 9 and 10 go live
}

// Speakers with two wave-output lines, as the sound page previews on.
class SettingSheetMixerTest : public SettingSheetTest {
 protected:
  // One line with a single channel and one volume control that runs from 0 to 65535 and starts at
  // the given volume.
  static kp::platform::MixerLineLayout Line(DWORD type, DWORD volume) {
    kp::platform::MixerLineLayout line;
    line.componentType = type;
    line.name = "line";
    line.channels = 1;
    line.controls.push_back({MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume", 0, 65535, {volume}});
    return line;
  }
  void SetUp() override {
    SettingSheetTest::SetUp();
    auto speakers = Line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 500);
    speakers.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 1000));
    speakers.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2000));
    m_devices.resize(1);
    m_devices[0].destinations.push_back(speakers);
    // The platform is given the address of m_devices, so TearDown takes it back before the member
    // is destroyed.
    kp::platform::SetMixerDevicesForTest(&m_devices);
    // SoundAvailable is a global; its value is kept here and put back in TearDown.
    m_sound = SoundAvailable;
    SoundAvailable = 1;
    // The base fixture sets this to 1. It has to be changed before Init runs, which here opens the
    // two wave-output lines.
    m_work.standalone = 0;
  }
  void TearDown() override {
    // The lines are released while the test devices are still in place, and only then are the
    // devices withdrawn.
    ReleaseSheetMixers(&m_work);
    SoundAvailable = m_sound;
    kp::platform::SetMixerDevicesForTest(nullptr);
    SettingSheetTest::TearDown();
  }
  std::vector<kp::platform::MixerDeviceLayout> m_devices;
  DWORD m_sound = 0;
};

TEST_F(SettingSheetMixerTest, CancelRestoresPreviewedSoundAndMixerLines) {
  m_record.SetChannelVolume(SOUND_CHANNEL_BGM, 40);
  m_record.SetChannelEnabled(SOUND_CHANNEL_SE, true);
  m_record.SetChannelEnabled(SOUND_CHANNEL_BGV, false);
  m_record.SetChannelVolume(SOUND_CHANNEL_BGV, 70);
  // Init remembers the opening sound values and the volume of each line. The record must hold its
  // starting values by now, since Cancel goes back to what was found here.
  ASSERT_TRUE(Init());
  ASSERT_EQ(m_work.waveOutCount, 2u);
  EXPECT_EQ(m_work.waveOutVolumes[1], 2000u);
  // The sound page previews on the record and the mixer.
  m_record.SetChannelVolume(SOUND_CHANNEL_BGM, 200);
  m_record.SetChannelEnabled(SOUND_CHANNEL_SE, false);
  m_record.SetChannelEnabled(SOUND_CHANNEL_BGV, true);
  m_record.SetChannelVolume(SOUND_CHANNEL_BGV, 5);
  m_work.waveOutLines[0].SetVolume(9);
  m_work.waveOutLines[1].SetVolume(9);
  kp::platform::QueueMessageBoxAnswer(IDYES);  // confirmation 10 is on by default
  ASSERT_TRUE(OnSheetCancel(nullptr, 0, &m_work));
  EXPECT_EQ(m_record.GetChannelVolume(SOUND_CHANNEL_BGM), 40);
  EXPECT_TRUE(m_record.IsChannelEnabled(SOUND_CHANNEL_SE));
  EXPECT_FALSE(m_record.IsChannelEnabled(SOUND_CHANNEL_BGV));
  EXPECT_EQ(m_record.GetChannelVolume(SOUND_CHANNEL_BGV), 70);
  DWORD volume = 0;
  ASSERT_TRUE(m_work.waveOutLines[0].GetVolume(&volume));
  EXPECT_EQ(volume, 1000u);
  ASSERT_TRUE(m_work.waveOutLines[1].GetVolume(&volume));
  EXPECT_EQ(volume, 2000u);
  // Cancel restores the volumes but leaves the lines open, as the reads above need them;
  // destroying the sheet is what closes them and brings the count of open mixers back to 0.
  ASSERT_TRUE(OnSheetDestroy(nullptr, 0, &m_work));
  EXPECT_EQ(m_work.waveOutCount, 0u);
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 0u);
}

TEST_F(SettingSheetMixerTest, ResettingTheSoundPageChangesTheLiveSoundAtOnce) {
  // The live record and the edited one both start away from the defaults, so a reset that reached
  // neither would be noticed.
  ChangeAll(g_GameSystemInf);
  ChangeAll(m_record);
  CGameSystemInf defaults;
  ASSERT_EQ(defaults.AllocateCharacterArrays(), S_OK);
  defaults.ResetToDefaults();
  ASSERT_TRUE(Init());
  // A mark on the text page: a reset of the sound page must leave it at 1.
  m_work.inter.textSpeed = 1;
  kp::platform::QueueMessageBoxAnswer(IDNO);
  EXPECT_FALSE(OnSheetReset(nullptr, SETTING_PAGE_SOUND, &m_work));
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 11);
  kp::platform::QueueMessageBoxAnswer(IDYES);
  ASSERT_TRUE(OnSheetReset(nullptr, SETTING_PAGE_SOUND, &m_work));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "現在のページの設定を初期状態に戻します。\nよろしいですか？",
                         "現在のページの設定を初期状態に戻します。\nよろしいですか？"}));
  // Channel 4, the ducked BGM, is left out of the list because the sound page's reset skips it.
  for (DWORD c : {0u, 1u, 2u, 3u, 5u}) {
    EXPECT_EQ(g_GameSystemInf.GetChannelVolume(c), defaults.GetChannelVolume(c)) << c;
    EXPECT_EQ(g_GameSystemInf.IsChannelEnabled(c), defaults.IsChannelEnabled(c)) << c;
  }
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM_DUCK), 51);  // not a reset channel
  EXPECT_EQ(m_work.inter.volume[SHEET_VOLUME_BGM], defaults.GetChannelVolume(SOUND_CHANNEL_BGM));
  EXPECT_EQ(m_work.inter.textSpeed, 1u);  // another page
  EXPECT_EQ(m_work.waveOutCount, 2u);     // the lines were opened again
  // Cancel afterwards restores the opening values.
  ASSERT_TRUE(OnSheetCancel(nullptr, 0, &m_work));
  // The reset changed the sound but not the remembered opening values, so Cancel still finds 11
  // and not the default volume.
  EXPECT_EQ(m_record.GetChannelVolume(SOUND_CHANNEL_BGM), 11);
}

TEST_F(SettingSheetTest, ResettingTheKeyPageTouchesOnlyTheWorkingAssignment) {
  // The fields are code, shift, ctrl and alt, so this is Ctrl with key code 116. One entry beyond
  // the defaults lets the counts tell a reset assignment from the live one.
  const SKeyAssignKey f5 = {116, 0, 1, 0};
  g_KeyAssignInfo.Add(0x100000, &f5);
  const DWORD liveCount = g_KeyAssignInfo.GetCount();
  ChangeAll(m_record);
  ASSERT_TRUE(Init());
  EXPECT_EQ(m_work.inter.keys.GetCount(), liveCount);  // starts from the live assignment
  kp::platform::QueueMessageBoxAnswer(IDYES);
  ASSERT_TRUE(OnSheetReset(nullptr, SETTING_PAGE_KEY, &m_work));
  // Back to the defaults, without the extra entry. The live assignment keeps it, since a reset
  // works only on the sheet's copy until the result is applied.
  EXPECT_EQ(m_work.inter.keys.GetCount(), liveCount - 1);
  EXPECT_EQ(g_KeyAssignInfo.GetCount(), liveCount);
  EXPECT_EQ(m_work.inter.textSpeed, 33u);  // other pages kept

  // All pages: every value and the keys.
  kp::platform::QueueMessageBoxAnswer(IDYES);
  // Page -1 stands for the whole sheet and brings a different question.
  ASSERT_TRUE(OnSheetReset(nullptr, -1, &m_work));
  EXPECT_EQ(Boxes().back(), "全ての設定を初期状態に戻します。\nよろしいですか？");
  // The live record still holds the defaults from SetUp, while m_record was changed, so it serves
  // as the expected value.
  EXPECT_EQ(m_work.inter.textSpeed, g_GameSystemInf.GetTextSpeed());
  EXPECT_EQ(m_work.inter.battleAnimationMode, 0);
  // ChangeAll had turned confirmation 10 off, but the full reset turned it on again in the working
  // mask, so Cancel now asks and needs an answer.
  kp::platform::QueueMessageBoxAnswer(IDYES);  // the default confirmations ask
  ASSERT_TRUE(OnSheetCancel(nullptr, 0, &m_work));
  EXPECT_EQ(g_KeyAssignInfo.GetCount(), liveCount);
}

TEST_F(SettingSheetTest, ApplySavesTheSystemFileAroundTheConfigurationMode) {
  ChangeAll(m_record);
  SetConfigModeActive();
  ASSERT_TRUE(ApplySheetSettings(&m_record, nullptr));
  // The mode that was on before the call is on again after it.
  EXPECT_TRUE(IsConfigModeActive());
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 33u);
  // Counts the entries of the save folder: applying leaves exactly one file and no temporary one
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.dir().path()),
                          std::filesystem::directory_iterator()),
            1);
  // Wipes the live value first, so the 33 seen after loading can only have come from the file.
  g_GameSystemInf.ResetToDefaults();
  ClearConfigModeActive();
  ASSERT_EQ(LoadSystemFile(), S_OK);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 33u);

  // With a key assignment it becomes the live one.
  CKeyAssignInfo keys;
  keys.Clear();
  // Either argument may be null and its part is then left out. The empty assignment replaces the
  // 35 default entries, hence the count of 0.
  ASSERT_TRUE(ApplySheetSettings(nullptr, &keys));
  EXPECT_EQ(g_KeyAssignInfo.GetCount(), 0u);
  EXPECT_FALSE(IsConfigModeActive());
}

// Settings applied but not written (a full disk, a folder without the right
// to write) are told at once, with why and where; they hold for the run.
TEST_F(SettingSheetTest, ApplyTellsASettingsFileThatCouldNotBeWritten) {
  // The message shows the folder in its display form, so the expected text is built the same way.
  const std::string folder = DisplayPath(GetSaveFolderPath());
  const struct {
    DWORD code;
    const char* reason;
  } cases[] = {
      {0x80070070u, "\n保存先ディスクの容量が足りませんでした。\n"},
      {0x80070005u, "\n保存先ファイルのアクセス権がありませんでした。\n"},
      {0x80004005u, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Static because the hook is a lambda without captures and can reach only such a variable.
    static HRESULT failure;
    failure = static_cast<HRESULT>(c.code);
    // Fails the save at the stage where the file is opened, before anything is written, so the
    // folder must stay empty.
    SetSafeSaveFaultHook([](SafeSaveStage stage, const char*) {
      return stage == SafeSaveStage::kOpen ? failure : S_OK;
    });
    ChangeAll(m_record);
    Boxes();
    // The return value is about applying, not about writing: it is true although the save failed,
    // and the user learns of the failure from the box.
    EXPECT_TRUE(ApplySheetSettings(&m_record, nullptr));
    SetSafeSaveFaultHook(nullptr);
    EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 33u);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.dir().path()));
    char code[16];
    // Eight hex digits in lower case, so the first case ends in "[ hr80070070 ]".
    std::snprintf(code, sizeof code, "%08x", c.code);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           std::string("システム設定ファイルに書き込めませんでした。") + c.reason +
                           "[ hr" + code + " ]\n保存先フォルダ: " + folder + "\n"});
  }
}

TEST_F(SettingSheetTest, RevertCopiesTheRecordIntoTheLiveOne) {
  ChangeAll(m_record);
  ASSERT_TRUE(RevertSheetSettings(&m_record));
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGV), 61);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 33u);
  kptest::LogCapture log;
  EXPECT_FALSE(RevertSheetSettings(nullptr));
  EXPECT_TRUE(log.Contains("error"));
  // Unlike applying, reverting changes only the live record and leaves the disk alone.
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.dir().path()));  // nothing written
}

// A pad device that reports input lost for its first acquires.
class LostPad : public IDirectInputDevice8A {
 public:
  explicit LostPad(int lost) : m_lost(lost) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The pads live on the test's stack, so the reference counts are fixed and Release never
  // deletes.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return DI_OK; }
  HRESULT GetProperty(DIPROPID, DIPROPHEADER*) override { return DI_OK; }
  HRESULT SetProperty(DIPROPID, const DIPROPHEADER*) override { return DI_OK; }
  HRESULT Acquire() override {
    ++acquires;
    // Counts down on each call: after Lose(2) the first two calls report the loss and the third
    // succeeds. The counter may go below zero, and every later call then succeeds too.
    return m_lost-- > 0 ? DIERR_INPUTLOST : DI_OK;
  }
  HRESULT Unacquire() override {
    ++unacquires;
    return DI_OK;
  }
  HRESULT GetDeviceState(DWORD, LPVOID) override { return DI_OK; }
  HRESULT GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD* count, DWORD) override {
    *count = 0;
    return DI_OK;
  }
  HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA*) override { return DI_OK; }
  HRESULT Poll() override { return DI_OK; }
  int acquires = 0;
  int unacquires = 0;
  void Lose(int n) { m_lost = n; }

 private:
  int m_lost;
};

// Without a display the sheet cannot be shown: the launcher logs and fails.
TEST_F(SettingSheetTest, AFailedLaunchReturnsFalseWithThePadsAcquiredAgain) {
  // With both variables unset there is no display to open, so the sheet fails the same way on
  // every machine.
  kptest::ScopedEnv display("DISPLAY", nullptr);
  kptest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // Both start without losses so that Init succeeds. The losses are set afterwards and the
  // counters cleared, so that only the launcher's own calls are counted.
  LostPad briefly(0), forever(0);
  ASSERT_TRUE(g_JoySticks[0].Init(&briefly, nullptr, false));
  ASSERT_TRUE(g_JoySticks[1].Init(&forever, nullptr, false));
  briefly.Lose(2);
  forever.Lose(1000);
  briefly.acquires = forever.acquires = 0;
  {
    kptest::LogCapture log;
    EXPECT_FALSE(
        RunSettingsPropertySheet(nullptr, nullptr, &m_record, &m_work.inter.keys, false, true));
    EXPECT_TRUE(log.Contains("error"));
  }
  EXPECT_EQ(briefly.unacquires, 1);
  EXPECT_EQ(briefly.acquires, 3);  // two lost, then acquired
  // A pad that never comes back must not hang the launcher: it retries, gives up within 100 calls
  // and still returns.
  EXPECT_GT(forever.acquires, 1);  // bounded retries, then on
  EXPECT_LT(forever.acquires, 100);
  EXPECT_EQ(m_record.GetLastSettingsPage(), -1);  // no page was shown
  EXPECT_TRUE(Boxes().empty());

  // A record without keys (or the reverse) is refused before the pads are touched.
  EXPECT_FALSE(RunSettingsPropertySheet(nullptr, nullptr, &m_record, nullptr, false, true));
  EXPECT_FALSE(
      RunSettingsPropertySheet(nullptr, nullptr, nullptr, &m_work.inter.keys, false, true));
  // The count is still 1, so the refusal came before the launcher let go of the pads.
  EXPECT_EQ(briefly.unacquires, 1);
  // The live ones (both null) and the boot dialog's button take the same path.
  {
    kptest::LogCapture log;
    EXPECT_FALSE(OpenSettingsPropertySheet(nullptr, nullptr, nullptr, true, true));
    EXPECT_TRUE(log.Contains("error"));
  }
  EXPECT_EQ(BootSettingsButtonCallback(nullptr, 2, 0, 0, 0), 0);
  // One from the first launch and one each from the two calls just above.
  EXPECT_EQ(briefly.unacquires, 3);
  // The global slots still point at the two local pads, so they are emptied before the pads go out
  // of scope.
  g_JoySticks[0].ReleaseDevice();
  g_JoySticks[1].ReleaseDevice();
}

TEST_F(SettingSheetTest, TheLastSettingsPageLivesOutsideTheSystemFile) {
  EXPECT_EQ(m_record.GetLastSettingsPage(), -1);
  m_record.SetLastSettingsPage(8);
  CGameSystemInf copy;
  // A copy carries the page along and a reset sets it back to -1; only the file leaves it out.
  ASSERT_TRUE(copy.CopyFrom(&m_record));
  EXPECT_EQ(copy.GetLastSettingsPage(), 8);
  copy.ResetToDefaults();
  EXPECT_EQ(copy.GetLastSettingsPage(), -1);
  g_GameSystemInf.SetLastSettingsPage(8);
  // Saves with page 8 and returns the file's bytes. The name is taken from the first folder entry,
  // which works because this is the only file there. A second save with page -1 must give the same
  // bytes.
  const std::string withPage = [&] {
    EXPECT_EQ(SaveSystemFile(), S_OK);
    return m_folder.dir().read(
        std::filesystem::directory_iterator(m_folder.dir().path())->path().filename().string());
  }();
  g_GameSystemInf.SetLastSettingsPage(-1);
  ASSERT_EQ(SaveSystemFile(), S_OK);
  EXPECT_EQ(
      m_folder.dir().read(
          std::filesystem::directory_iterator(m_folder.dir().path())->path().filename().string()),
      withPage);
}

TEST_F(SettingSheetTest, SheetFrameTakesAndChecksItsParameterBlock) {
  kptest::ScopedEnv display("DISPLAY", nullptr);
  kptest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  CSettingListProp frame;
  SSettingListPropParam param{};
  param.pages = g_SettingPageTable;
  // The size is checked against exactly 28, so a block of 27 is refused even though its page table
  // is set.
  param.recordSize = 27;
  kptest::LogCapture log;
  EXPECT_FALSE(frame.SetParam(nullptr));
  EXPECT_FALSE(frame.SetParam(&param));
  param.recordSize = 28;
  param.pages = nullptr;
  EXPECT_FALSE(frame.SetParam(&param));
  EXPECT_EQ(log.Count("error"), 3);
  param.pages = g_SettingPageTable;
  param.onOk = &OnSheetOk;
  ASSERT_TRUE(frame.SetParam(&param));
  EXPECT_EQ(frame.GetParam().onOk, &OnSheetOk);
  // Only onOk was filled in. SetParam puts a default in place of a missing handler, so the frame
  // can call it without checking for null.
  EXPECT_TRUE(frame.GetParam().onCancel(nullptr, 0, nullptr));  // the default answers true
  // Starts as true so that the false below shows DoModal writes the flag even when it fails.
  bool ok = true;
  EXPECT_FALSE(frame.DoModal(nullptr, nullptr, &ok));
  EXPECT_FALSE(ok);
  // The page table: eight pages in tree order, each resettable, then -1.
  const LONG ids[] = {1, 13, 2, 5, 8, 14, 6, 3, -1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(g_SettingPageTable[i].id, ids[i]);
    // The end mark carries no page, so its flags are not looked at.
    if (ids[i] < 0) continue;
    EXPECT_EQ(g_SettingPageTable[i].flags & kSettingPageCanReset, 1u);
  }
  EXPECT_STREQ(g_SettingPageTable[6].title, "確認メッセージ");
}

// Trackbars standing for a range in steps, on real controls.
class SettingTrackbarTest : public ::testing::Test {
 protected:
  static LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
  }
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterControlHost(ICC_BAR_CLASSES, &HostProc, "KpSettingPageHost"));
    m_dialog = CreateWindowExA(0, "KpSettingPageHost", "page", WS_POPUP, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(m_dialog, nullptr);
    // For a child window the menu argument carries the control id, by which the dialog-item calls
    // below find the trackbar.
    ASSERT_NE(
        CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD, 0, 0, 150, 30, m_dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBar)), nullptr, nullptr),
        nullptr);
  }
  void TearDown() override {
    // The window system goes first, because a class cannot be unregistered while windows of it
    // exist.
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA("KpSettingPageHost", nullptr);
  }
  LONG Pos() { return static_cast<LONG>(SendDlgItemMessageA(m_dialog, kBar, TBM_GETPOS, 0, 0)); }
  static constexpr int kBar = 1040;
  windowtest::OffscreenVideo m_video;
  HWND m_dialog = nullptr;
};

TEST_F(SettingTrackbarTest, ValuesMapToStepsAndBack) {
  const struct {
    LONG low, high, value, steps, position, readBack;
  } cases[] = {
      {500, 5000, 2550, 45, 21, 2600},  // 20.5 rounds up
      {500, 5000, 500, 45, 0, 500},    {500, 5000, 5000, 45, 45, 5000},
      {0, 255, 128, 255, 128, 128},    {1000, 10000, 1049, 9, 0, 1000},
      {1, 10, 10, 9, 9, 10},
  };
  // The position is (value - low) * steps / (high - low), rounded to the nearest step: 2050 * 45 /
  // 4500 = 20.5 gives 21, which reads back as 500 + 21 * 100 = 2600. Likewise 1049 is 0.049 steps
  // and falls back to 1000. A value between two steps therefore does not survive the round trip.
  for (const auto& c : cases) {
    InitDlgTrackbar(m_dialog, kBar, c.low, c.high, c.value, c.steps);
    EXPECT_EQ(SendDlgItemMessageA(m_dialog, kBar, TBM_GETRANGEMAX, 0, 0), c.steps);
    EXPECT_EQ(SendDlgItemMessageA(m_dialog, kBar, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(Pos(), c.position) << c.value;
    EXPECT_EQ(GetDlgTrackbarValue(m_dialog, kBar, c.low, c.high, c.steps), c.readBack) << c.value;
  }
  kptest::LogCapture log;
  // Equal ends leave no range to divide by. The position remains the 9 of the last case above, and
  // step counts of 0 or below are refused in the same way, with one error each and 0 as the value.
  SetDlgTrackbarPos(m_dialog, kBar, 300, 300, 10, 45);  // equal ends: the position stays
  EXPECT_EQ(Pos(), 9);
  EXPECT_EQ(GetDlgTrackbarValue(m_dialog, kBar, 0, 100, 0), 0);
  EXPECT_EQ(GetTrackbarValue(GetDlgItem(m_dialog, kBar), 0, 100, -3), 0);
  EXPECT_EQ(log.Count("error"), 3);
}

TEST_F(SettingTrackbarTest, ClicksStoreOnlyOnBnClicked) {
  ASSERT_NE(CreateWindowExA(0, WC_BUTTONA, "", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 20, 20, m_dialog,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(1050)), nullptr, nullptr),
            nullptr);
  SendDlgItemMessageA(m_dialog, 1050, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(IsButtonChecked(m_dialog, 1050));
  // 7 is neither checked nor unchecked, so it shows whether the byte was written at all.
  BYTE value = 7;
  ReadCheckOnClick(m_dialog, 1050, 1, &value);
  EXPECT_EQ(value, 7);
  // Code 0 is BN_CLICKED; only then is the box's state copied, as 1 for checked.
  ReadCheckOnClick(m_dialog, 1050, 0, &value);
  EXPECT_EQ(value, 1);
  // The same rule for a fixed value: code 5 leaves the byte alone and code 0 stores the 2.
  SetValueOnClick(5, &value, 2);
  EXPECT_EQ(value, 1);
  SetValueOnClick(0, &value, 2);
  EXPECT_EQ(value, 2);
}

}  // namespace
