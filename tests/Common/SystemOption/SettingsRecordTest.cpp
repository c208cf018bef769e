// The settings record: its defaults, the clamping and refusing setters, the
// per-character arrays and the program-wide flags beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SystemOption/GameSystemInf.h"

namespace {

using settingstest::Config;
using settingstest::Logged;
using settingstest::ScopedConfig;
using settingstest::ScopedLogCapture;

// Checks a settings record through its getters and setters: what a reset yields, which setters
// clamp and which refuse, how flag bits combine, and what a copy carries over. Each test starts
// with a fixed display mode, a loaded test configuration, a record whose per-character arrays are
// allocated, and a reset of both that record and the global g_GameSystemInf. The global one takes
// part because animation queries on the local record also depend on the global record's screen
// effects. Tests may leave the global record changed, since the next SetUp resets it.
class SettingsRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the mode is replaced and before the ASSERT below, so TearDown has the real mode
    // to restore even when the allocation fails.
    m_previousMode = GetFirstAdapterDisplayMode();
    // Width, height and refresh rate reappear in the default boot settings; the format 22 does
    // not, as screenFormat is expected to be 0.
    SetFirstAdapterDisplayMode({1920, 1080, 75, 22});
    ASSERT_EQ(m_record.AllocateCharacterArrays(), S_OK);
    m_record.ResetToDefaults();
    g_GameSystemInf.ResetToDefaults();
  }
  void TearDown() override { SetFirstAdapterDisplayMode(m_previousMode); }

  // Declared before m_record, so the configuration is in place when the record is built and is
  // destroyed after it.
  ScopedConfig m_config;
  CGameSystemInf m_record;
  SDisplayModeInfo m_previousMode{};
};

TEST_F(SettingsRecordTest, DefaultsComeFromTheDisplayModeTheConfigurationAndTheTable) {
  const CGameSystemInf& r = m_record;
  const SBootSettings* boot = r.GetBootSettings();
  EXPECT_EQ(boot->width, 1920u);
  EXPECT_EQ(boot->height, 1080u);
  EXPECT_EQ(boot->refreshRate, 75u);
  EXPECT_EQ(boot->deviceType, 1u);
  EXPECT_EQ(boot->screenFormat, 0u);
  EXPECT_EQ(boot->textureFormat, 21u);
  EXPECT_EQ(boot->textureFilter, 2u);
  // Gathered into a plain array so that one comparison covers all five; a failure does not tell
  // which option differs.
  const BYTE options[5] = {boot->hardwareTnL, boot->vsync, boot->pixelShader, boot->vertexShader,
                           boot->mipmap};
  const BYTE expectedOptions[5] = {1, 0, 1, 1, 0};
  EXPECT_EQ(std::memcmp(options, expectedOptions, 5), 0);

  // From the configuration: play bits, volumes (percent * 255 / 100), fade.
  EXPECT_EQ(r.IsBgmEnabled(), true);
  EXPECT_EQ(r.IsSystemSoundEnabled(), true);
  EXPECT_EQ(r.IsBgmDuckOnVoice(), false);  // 0x2F: bit 4 clear
  EXPECT_EQ(r.IsBgvEnabled(), true);
  // Whole-number arithmetic: 80 percent gives 80 * 255 / 100 = 204, and 10 percent gives 25.5,
  // which is cut to 25.
  const LONG volumes[7] = {255, 204, 153, 102, 51, 25, 0};
  for (DWORD c = 0; c < 7; ++c) EXPECT_EQ(r.GetChannelVolume(c), volumes[c]) << c;
  EXPECT_EQ(r.GetVoiceFadeTime(), 1200u);

  // Per character: voices on at 255; colours from the table, the first three off.
  for (DWORD i = 0; i < 5; ++i) {
    EXPECT_TRUE(r.IsCharacterVoiceEnabled(i)) << i;
    EXPECT_EQ(r.GetCharacterVolume(i), 255) << i;
    EXPECT_EQ(r.GetCharacterTextColor(i, true), Config::ColorOf(i)) << i;
    EXPECT_EQ(r.IsCharacterColorOn(i), i >= 3) << i;
  }
  // Colour 1 is switched off, so the plain getter answers 0xFFFFFFFF although a colour is stored;
  // passing true, as in the loop above, reads the stored one. Colour 3 is on and needs no
  // override.
  EXPECT_EQ(r.GetCharacterTextColor(1), 0xFFFFFFFFu);
  EXPECT_EQ(r.GetCharacterTextColor(3), Config::ColorOf(3));

  EXPECT_TRUE(r.IsFullScreen());
  EXPECT_EQ(r.GetWindowOpacity(), 128);
  EXPECT_EQ(r.GetScreenEffectFlags(), 1u);
  EXPECT_EQ(r.GetAnimationFlags(), 0xFFFFFFFFu);
  EXPECT_EQ(r.GetConfirmBits(), 0xFFFFFFFFu);
  EXPECT_EQ(r.GetFaceDisplayFlags(), 7);
  EXPECT_EQ(r.GetFaceEffectFlags(), 1);
  EXPECT_TRUE(r.IsVoiceAfterFade());
  EXPECT_TRUE(r.IsVoiceBleep());
  EXPECT_EQ(r.GetTextSpeed(), 0u);
  EXPECT_TRUE(r.IsSkipCancelOnChoice());
  EXPECT_FALSE(r.IsSkipUnreadText());
  EXPECT_EQ(r.GetReservedValue(), -1);
  EXPECT_EQ(r.GetLastSavedSlot(), -1);
  EXPECT_EQ(r.GetLastSelectedSlot(), 0);
  EXPECT_TRUE(r.IsSaveCommentInput());
  EXPECT_EQ(r.GetWheelSensitivity(), 1);
  // True asks for the stored delay. Auto-hide is off by default, and without the argument the
  // answer would be 0xFFFFFFFF.
  EXPECT_EQ(r.GetCursorHideDelay(true), 5000u);
  EXPECT_FALSE(r.IsCursorAutoHide());
  EXPECT_TRUE(r.IsPauseWhenInactive());
  EXPECT_TRUE(r.IsGamePadEnabled());
  EXPECT_FALSE(r.IsBootDialogShown());
  EXPECT_TRUE(r.TestOptionWordBit0());
  EXPECT_TRUE(r.IsScriptWindowCloseEnabled());
  EXPECT_FALSE(r.IsTextWaitForSoundFades());
  EXPECT_FALSE(r.IsVoiceContinueOnAdvance());
  EXPECT_TRUE(r.IsFastForwardLook());
  // A separate record, because r is a const view of the defaults. It has no character arrays, and
  // this setter must work without them.
  CGameSystemInf keeps;
  keeps.SetVoiceContinueMode(1);
  EXPECT_TRUE(keeps.IsVoiceContinueOnAdvance());
  EXPECT_TRUE(r.IsSavePreviewShown());
  EXPECT_TRUE(r.IsChapterHistoryOverwrite());
  const BYTE mapPages[7] = {1, 0, 0, 1, 1, 1, 0};
  for (DWORD i = 0; i < 7; ++i) EXPECT_EQ(r.GetMapPageFlag(i), mapPages[i]) << i;
  const BYTE battle[4] = {1, 1, 1, 0};
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(r.GetBattleFlag(i), battle[i]) << i;
  // Fixed answers.
  EXPECT_EQ(r.GetFrameTime(), 16u);
  EXPECT_EQ(r.GetFrameRateLimit(), 5u);
  EXPECT_FALSE(r.IsCgVoiceAutoPlay());
  EXPECT_TRUE(r.IsCommentPrefilled());
  EXPECT_FALSE(IsScenarioDigestIgnored());
  EXPECT_EQ(GetFramePacingMode(), 0u);
}

TEST_F(SettingsRecordTest, ClampingSettersStoreTheNearestAllowedValue) {
  CGameSystemInf& r = m_record;
  // Every getter is converted to DWORD so that signed and unsigned settings fit one table.
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<DWORD()> get;
    DWORD expected;
  };
  // The cases share one record and run in order, so some build on earlier ones: the face flags
  // start at 1, become 1 | 6 = 7, then 7 without 3 = 4. Out-of-range input does not always go to
  // the nearest limit: battle mode 3 becomes 0. Channel 9 reads channel 2, in line with 9 % 7. In
  // the colour case bit 31 is added by the getter lambda while the colour is off, so 0x80ABCDEF
  // shows that the 0x12 was dropped and the switch left alone.
  const Case cases[] = {
      {"volume 300", [&] { r.SetChannelVolume(3, 300); },
       [&] { return DWORD(r.GetChannelVolume(3)); }, 255},
      {"volume -5", [&] { r.SetChannelVolume(3, -5); },
       [&] { return DWORD(r.GetChannelVolume(3)); }, 0},
      {"channel 9 is 2", [&] { r.SetChannelVolume(2, 77); },
       [&] { return DWORD(r.GetChannelVolume(9)); }, 77},
      {"fade 100", [&] { r.SetVoiceFadeTime(100); }, [&] { return r.GetVoiceFadeTime(); }, 500},
      {"fade 9000", [&] { r.SetVoiceFadeTime(9000); }, [&] { return r.GetVoiceFadeTime(); }, 5000},
      {"wheel 0", [&] { r.SetWheelSensitivity(0); }, [&] { return DWORD(r.GetWheelSensitivity()); },
       1},
      {"wheel 25", [&] { r.SetWheelSensitivity(25); },
       [&] { return DWORD(r.GetWheelSensitivity()); }, 10},
      {"opacity 300", [&] { r.SetWindowOpacity(300); }, [&] { return DWORD(r.GetWindowOpacity()); },
       255},
      {"hide 20000", [&] { r.SetCursorHideDelay(20000); },
       [&] { return r.GetCursorHideDelay(true); }, 10000},
      {"hide 10", [&] { r.SetCursorHideDelay(10); }, [&] { return r.GetCursorHideDelay(true); },
       1000},
      {"battle mode 3", [&] { r.SetBattleAnimationMode(3); },
       [&] { return DWORD(r.GetBattleAnimationMode()); }, 0},
      {"battle mode 2", [&] { r.SetBattleAnimationMode(2); },
       [&] { return DWORD(r.GetBattleAnimationMode()); }, 2},
      {"map flag 0 as 0/1", [&] { r.SetMapPageFlag(0, 9); },
       [&] { return DWORD(r.GetMapPageFlag(0)); }, 1},
      {"map flag 6 unchanged", [&] { r.SetMapPageFlag(6, 9); },
       [&] { return DWORD(r.GetMapPageFlag(6)); }, 9},
      {"face bits on", [&] { r.SetFaceEffectFlags(6, true); },
       [&] { return DWORD(r.GetFaceEffectFlags()); }, 7},
      {"face bits off", [&] { r.SetFaceEffectFlags(3, false); },
       [&] { return DWORD(r.GetFaceEffectFlags()); }, 4},
      {"colour keeps top byte", [&] { r.SetCharacterTextColor(0, 0x12ABCDEF); },
       [&] { return r.GetCharacterTextColor(0, true) | (r.IsCharacterColorOn(0) ? 0 : 1u << 31); },
       0x80ABCDEF},
      {"anti-alias answers 6", [&] { r.SetTextAntialiasFormat(0); },
       [&] { return DWORD(r.GetTextAntialiasFormat()); }, 6},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(c.get(), c.expected) << c.name;
  }
  // The hide delay keeps the auto-hide bit, and is hidden while it is off.
  r.SetCursorAutoHide(true);
  r.SetCursorHideDelay(20000);
  EXPECT_TRUE(r.IsCursorAutoHide());
  EXPECT_EQ(r.GetCursorHideDelay(), 10000u);
  r.SetCursorAutoHide(false);
  EXPECT_EQ(r.GetCursorHideDelay(), 0xFFFFFFFFu);
}

TEST_F(SettingsRecordTest, RefusingSettersLogAndKeepTheValue) {
  // Must exist before the refused calls, so that their messages are captured for the check further
  // down.
  ScopedLogCapture log;
  CGameSystemInf& r = m_record;
  EXPECT_FALSE(r.SetCursorShape(2));
  EXPECT_EQ(r.GetCursorShape(), 0);
  EXPECT_TRUE(r.SetCursorShape(1));
  EXPECT_EQ(r.GetCursorKind(), 1);
  EXPECT_FALSE(r.SetFourWayChoice(4));
  EXPECT_EQ(r.GetFourWayChoice(), 0);
  EXPECT_TRUE(r.SetFourWayChoice(3));
  // Unlike the channel volumes, a character volume outside 0 to 255 is refused, not clamped, so
  // the default 255 remains.
  EXPECT_FALSE(r.SetCharacterVolume(1, 256));
  EXPECT_FALSE(r.SetCharacterVolume(1, -1));
  EXPECT_EQ(r.GetCharacterVolume(1), 255);
  EXPECT_TRUE(r.SetCharacterVolume(1, 0));
  EXPECT_EQ(r.GetCharacterVolume(1), 0);
  EXPECT_FALSE(r.SetAnimationFlag(4, true));
  // The default flags have all 32 bits set, so false here comes from the index being out of range,
  // not from a clear bit.
  EXPECT_FALSE(r.IsAnimationFlagSet(4, true));
  EXPECT_FALSE(r.SetConfirmEnabled(18, false));
  EXPECT_TRUE(Logged("error"));

  // Indexes at or past N (5): no change, neutral answers.
  EXPECT_FALSE(r.SetCharacterVolume(5, 10));
  EXPECT_EQ(r.GetCharacterVolume(5), 0);
  // The same value that a switched-off colour gives, so a caller cannot tell a bad index from a
  // disabled colour by it.
  EXPECT_EQ(r.GetCharacterTextColor(5, true), 0xFFFFFFFFu);
  EXPECT_FALSE(r.SetCharacterTextColor(5, 1));
  EXPECT_FALSE(r.SetCharacterColorOn(5, true));
  EXPECT_FALSE(r.IsCharacterColorOn(5));
  EXPECT_FALSE(r.IsCharacterVoiceEnabled(5));

  // A copy, so the edits below do not reach the record until SetBootSettings; handing the record
  // its own settings is refused.
  SBootSettings boot = *r.GetBootSettings();
  EXPECT_FALSE(r.SetBootSettings(nullptr));
  EXPECT_FALSE(r.SetBootSettings(r.GetBootSettings()));
  boot.width = 1280;
  boot.deviceIdentifier[15] = 0xAB;
  EXPECT_TRUE(r.SetBootSettings(&boot));
  // Compares the whole structure, so a field the setter failed to take over would show, including
  // the identifier byte.
  EXPECT_EQ(std::memcmp(r.GetBootSettings(), &boot, sizeof boot), 0);
}

TEST_F(SettingsRecordTest, ConfirmationTypesAndAnimationFollowTheirRules) {
  ScopedLogCapture log;
  CGameSystemInf& r = m_record;
  EXPECT_FALSE(r.IsConfirmEnabled(18));
  EXPECT_TRUE(Logged("error"));
  r.SetConfirmEnabled(CONFIRM_QUIT, false);
  EXPECT_FALSE(r.IsConfirmEnabled(CONFIRM_QUIT));
  // 17 is the highest type accepted here, 18 the first refused; clearing one type leaves the
  // others on.
  EXPECT_TRUE(r.IsConfirmEnabled(17));
  EXPECT_FALSE(r.IsConfirmEnabled(CONFIRM_NEVER));
  EXPECT_TRUE(r.IsConfirmEnabled(CONFIRM_ALWAYS));

  // Opting out works on the global record, for bit types only.
  EXPECT_TRUE(ApplyConfirmOptOut(5, false));
  EXPECT_TRUE(g_GameSystemInf.IsConfirmEnabled(5));
  EXPECT_TRUE(ApplyConfirmOptOut(5, true));
  EXPECT_FALSE(g_GameSystemInf.IsConfirmEnabled(5));
  // The two fixed types have no bit to clear, yet the call still succeeds; only the unknown type
  // 18 fails.
  EXPECT_TRUE(ApplyConfirmOptOut(CONFIRM_ALWAYS, true));
  EXPECT_TRUE(ApplyConfirmOptOut(CONFIRM_NEVER, true));
  EXPECT_FALSE(ApplyConfirmOptOut(18, true));

  // Animation bits answer only while the live record's screen effects are on.
  EXPECT_TRUE(r.IsAnimationFlagSet(2));
  // Changes the global record, not r, whose own animation bits stay set; that is why passing true
  // still answers yes below.
  g_GameSystemInf.SetScreenEffectFlags(0);
  EXPECT_FALSE(r.IsAnimationFlagSet(2));
  EXPECT_TRUE(r.IsAnimationFlagSet(2, true));
  EXPECT_EQ(g_GameSystemInf.GetScreenEffectFlags(), 0u);
  g_GameSystemInf.SetScreenEffectFlags(6);  // bit 0 clear: off unless regardless
  EXPECT_EQ(g_GameSystemInf.GetScreenEffectFlags(), 0u);
  EXPECT_EQ(g_GameSystemInf.GetScreenEffectFlags(true), 6u);

  r.SetInterfaceAnimationEnabled(false);
  EXPECT_FALSE(r.IsInterfaceAnimationEnabled());
  // Switching interface animation off clears bits 0 and 1 and leaves the other 30 alone. Setting
  // bit 1 by itself is enough to make it count as enabled again, even though the global screen
  // effects still read as off at this point.
  EXPECT_EQ(r.GetAnimationFlags(), 0xFFFFFFFCu);
  r.SetAnimationFlag(1, true);
  EXPECT_TRUE(r.IsInterfaceAnimationEnabled());
}

TEST_F(SettingsRecordTest, CopyFromCarriesEverySettingAndTheArrays) {
  CGameSystemInf copy;  // no arrays yet: they are made for the copy
  // The values set here differ from the defaults, so a setting missed by the copy would be
  // noticed.
  m_record.SetWindowPosition(-20, 40);
  m_record.SetChannelVolume(4, 9);
  m_record.DisableCharacterVoice(4);
  m_record.SetCharacterVolume(2, 17);
  m_record.SetCharacterColorOn(0, true);
  m_record.SetBattleFlag(3, 5);
  ASSERT_TRUE(copy.CopyFrom(&m_record));
  // The copy must own its arrays; with shared ones, a change in either record would show in the
  // other.
  ASSERT_NE(copy.GetCharacterTextColors(), m_record.GetCharacterTextColors());
  EXPECT_EQ(copy.GetWindowLeft(), -20);
  EXPECT_EQ(copy.GetWindowTop(), 40);
  EXPECT_EQ(copy.GetChannelVolume(4), 9);
  EXPECT_FALSE(copy.IsCharacterVoiceEnabled(4));
  EXPECT_TRUE(copy.IsCharacterVoiceEnabled(3));
  EXPECT_EQ(copy.GetCharacterVolume(2), 17);
  EXPECT_TRUE(copy.IsCharacterColorOn(0));
  EXPECT_EQ(copy.GetBattleFlag(3), 5);
  EXPECT_FALSE(copy.CopyFrom(nullptr));

  // Arrays of another character count are not copied over.
  ScopedLogCapture log;
  Config seven;
  seven.characters = 7;
  // Arrays take their size when allocated, so the new count affects only the record made below;
  // the copy keeps five characters.
  m_config.Load(seven);
  CGameSystemInf other;
  ASSERT_EQ(other.AllocateCharacterArrays(), S_OK);
  other.ResetToDefaults();
  EXPECT_FALSE(copy.CopyFrom(&other));
  // A refused copy must not be partial: the settings outside the arrays also keep their earlier
  // values.
  EXPECT_EQ(copy.GetWindowLeft(), -20);
}

TEST_F(SettingsRecordTest, BitArraysAndProgramWideFlags) {
  DWORD words[2] = {0, 0};
  BitArraySet(words, 0);
  // Index 33 falls in word 33 / 32 = 1 at bit 33 % 32 = 1, hence the value 2 in words[1].
  BitArraySet(words, 33);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 2u);
  // The test answers 1 for a set bit, not the mask value 2.
  EXPECT_EQ(BitArrayTest(words, 33), 1);
  EXPECT_EQ(BitArrayTest(words, 32), 0);
  BitArrayClear(words, 33);
  EXPECT_EQ(words[1], 0u);

  EXPECT_FALSE(IsConfigModeActive());
  SetConfigModeActive();
  EXPECT_TRUE(IsConfigModeActive());
  // These flags belong to the program, not to a record, and SetUp does not reset them, so the test
  // must put them back itself.
  ClearConfigModeActive();
  EXPECT_FALSE(IsConfigModeActive());
  EXPECT_TRUE(SetMultiUserEnvironment(true));
  EXPECT_TRUE(IsMultiUserEnvironment());
  SetMultiUserEnvironment(false);

  // Arrays are sized by the configuration and gone after release.
  EXPECT_EQ(m_record.GetCharacterCount(), 5u);
  // After the release the getters answer null or 0 instead of reading the arrays, and the fixture
  // later destroys a record that no longer has any.
  m_record.ReleaseCharacterArrays();
  EXPECT_EQ(m_record.GetCharacterVoiceBits(), nullptr);
  EXPECT_EQ(m_record.GetCharacterCount(), 0u);
  EXPECT_EQ(m_record.GetCharacterVolume(0), 0);
}

}  // namespace
