// The configuration screen on the recording device: opening over a pending
// root, the animations' numbers at fixed steps, page changes and their keys,
// the widgets' links, the prompts and what apply, discard and reset do to the
// settings, and the two pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/MainWindow/MainWindow.h"
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Lib/app/DataFileFailure.h"
#include "support/ConfigScreenFixture.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"
#include "support/TaskSlot.h"

namespace {

// What StartConfigMode returns when another root is already pending.
constexpr HRESULT kBusy = static_cast<HRESULT>(0x80040200u);
// Key bits for Step: its second argument takes the keys held, its third the keys newly pressed.
constexpr DWORD kSwitchLeft = 0x400;
constexpr DWORD kSwitchRight = 0x800;
constexpr DWORD kFastForward = 0x1000;
constexpr DWORD kCancel = 0x100;

// Shared base of the screen tests. Most of them drive a CTWork_ConfigMode directly with fixed time
// steps, so the numbers do not depend on the real clock.
class ConfigScreenTest : public configscreentest::ConfigScreenFixture {
 protected:
  settingstest::Config StartConfig() const override {
    settingstest::Config config;
    config.characters = 12;  // 3..11 listed: more than the 6 rows
    return config;
  }
  // A screen work run by hand, opened to the waiting state.
  CTWork_ConfigMode& Open() {
    m_work = std::make_unique<CTWork_ConfigMode>();
    EXPECT_EQ(m_work->SetState(1), S_OK);
    EXPECT_EQ(Step(0), S_OK);
    EXPECT_EQ(m_work->GetState(), 2u);
    g_GameSystemInf.SetInterfaceAnimationEnabled(false);
    EXPECT_EQ(Step(16), S_OK);
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    EXPECT_EQ(Step(16), S_OK);
    EXPECT_EQ(Step(16), S_OK);
    EXPECT_EQ(m_work->GetState(), 5u);
    return *m_work;
  }
  // The prompt open in states 25, 27 or 29 answered.
  void Answer(LONG answer) {
    ASSERT_NE(m_work->GetQueryTask(), nullptr);
    *m_work->PromptAnswer() = answer;
    m_work->GetQueryTask()->Stop();
  }
  // Null while another page is shown. A page change makes a new page, so fetch the pointer again
  // afterwards.
  CConfigModePgae_Basic* Basic() { return dynamic_cast<CConfigModePgae_Basic*>(m_work->GetPage()); }
};

// Opening and closing each take 200 ms. The offsets and the alpha run linearly: at 160 ms the
// upper offset is -10 * (1 - 0.8) = -2 and the alpha 255 * 0.8 = 204. Half way the alpha is 127 on
// opening and 255 - 127 = 128 on closing.
TEST_F(ConfigScreenTest, OpeningAndClosingFollowTheirCurves) {
  m_work = std::make_unique<CTWork_ConfigMode>();
  // A refused state leaves the work usable: state 1 is accepted right after it.
  ASSERT_EQ(m_work->SetState(30), E_INVALIDARG);
  ASSERT_EQ(m_work->SetState(1), S_OK);
  // Sets the screen up with no time passed, so the rows below count from zero.
  ASSERT_EQ(Step(0), S_OK);
  EXPECT_TRUE(IsConfigModeActive());
  EXPECT_EQ(m_work->GetUpperOffset(), -10);
  EXPECT_EQ(m_work->GetLowerOffset(), 10);
  // The tabs slide in with the lower offset; their highlight is drawn in place.
  ASSERT_EQ(m_work->Draw(), S_OK);
  EXPECT_EQ(m_work->GetTabHighlight().GetOffsetY(), 0.0f);
  struct Row {
    DWORD step;
    LONG upper, lower, alpha, pageX;
    DWORD state;
  };
  const Row opening[] = {
      {100, -5, 5, 127, -9, 2},
      {60, -2, 2, 204, -4, 2},
      {60, 0, 0, 255, 0, 3},  // 220 ms: held at 200
  };
  for (const Row& r : opening) {
    ASSERT_EQ(Step(r.step), S_OK);
    EXPECT_EQ(m_work->GetUpperOffset(), r.upper) << r.step;
    EXPECT_EQ(m_work->GetLowerOffset(), r.lower) << r.step;
    EXPECT_EQ(m_work->GetScreenAlpha(), r.alpha) << r.step;
    EXPECT_EQ(m_work->GetPage()->GetAlpha(), r.alpha) << r.step;
    EXPECT_EQ(m_work->GetPage()->GetX(), r.pageX) << r.step;
    EXPECT_EQ(m_work->GetState(), r.state) << r.step;
  }
  StepTo(5);
  EXPECT_FALSE(m_work->GetRoot()->IsDisabled());

  ASSERT_EQ(m_work->SetState(17), S_OK);
  // Moves from state 17 to 18. Its 16 ms do not count towards the closing, which still takes the
  // full 200 ms below.
  ASSERT_EQ(Step(16), S_OK);
  const Row closing[] = {
      {100, -5, 5, 128, -9, 18},
      {100, -10, 10, 0, -20, 19},
  };
  for (const Row& r : closing) {
    ASSERT_EQ(Step(r.step), S_OK);
    EXPECT_EQ(m_work->GetUpperOffset(), r.upper) << r.step;
    EXPECT_EQ(m_work->GetLowerOffset(), r.lower) << r.step;
    EXPECT_EQ(m_work->GetScreenAlpha(), r.alpha) << r.step;
    EXPECT_EQ(m_work->GetPage()->GetX(), r.pageX) << r.step;
    EXPECT_EQ(m_work->GetState(), r.state) << r.step;
  }
}

TEST_F(ConfigScreenTest, SkippingEndsEachAnimationInOneFrameButNotOnItsStartingPress) {
  m_work = std::make_unique<CTWork_ConfigMode>();
  ASSERT_EQ(m_work->SetState(1), S_OK);
  ASSERT_EQ(Step(0), S_OK);
  // The time still counts although the press does not: the counter stands at 16 and the opening
  // goes on.
  ASSERT_EQ(Step(16, 0, kCancel), S_OK);  // the first step ignores presses
  EXPECT_EQ(m_work->GetState(), 2u);
  EXPECT_EQ(m_work->GetCounter(), 16u);
  ASSERT_EQ(Step(16, 0, kCancel), S_OK);  // a later press skips
  EXPECT_EQ(m_work->GetState(), 3u);
  EXPECT_EQ(m_work->GetScreenAlpha(), 255);
  StepTo(5);

  // Fast-forward held: the page change takes no leaving or arriving frames.
  ASSERT_EQ(Step(16, 0, kSwitchRight), S_OK);
  EXPECT_EQ(m_work->GetState(), 6u);
  ASSERT_EQ(Step(16, kFastForward), S_OK);
  EXPECT_EQ(m_work->GetState(), 8u);
  // The new page is at rest in the frame that makes it, at 0 and opaque, where an animated change
  // would leave it waiting at +20.
  ASSERT_EQ(Step(16, kFastForward), S_OK);
  EXPECT_EQ(m_work->GetPage()->GetX(), 0);
  EXPECT_EQ(m_work->GetPage()->GetAlpha(), 255);
  ASSERT_EQ(Step(16, kFastForward), S_OK);
  EXPECT_EQ(m_work->GetState(), 10u);

  // Animation off: closing in one frame.
  StepTo(5);
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  ASSERT_EQ(m_work->SetState(17), S_OK);
  ASSERT_EQ(Step(16), S_OK);
  // The first step enters the closing and this one ends it, with no frame in between at a partial
  // alpha.
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 19u);
  EXPECT_EQ(m_work->GetScreenAlpha(), 0);
}

// A change to the higher page runs through states 6 to 10, one to the lower page through 11 and
// up, with the movement mirrored. Leaving and arriving take 100 ms each.
TEST_F(ConfigScreenTest, PageChangesMoveThePagesAndDoNotWrap) {
  Open();
  ASSERT_EQ(Step(16, 0, kSwitchLeft), S_OK);  // page 0: no wrap
  EXPECT_EQ(m_work->GetState(), 5u);
  ASSERT_EQ(Step(16, 0, kSwitchRight), S_OK);
  EXPECT_EQ(m_work->GetState(), 6u);
  // The index changes with the press, while the old page is still the one on screen.
  EXPECT_EQ(m_work->GetPageIndex(), 1u);
  EXPECT_EQ(GetRequestedSystemSe(), 1);
  // The whole item tree is disabled during the change and enabled again in state 5, so the widgets
  // take no input while pages are swapped.
  EXPECT_TRUE(m_work->GetRoot()->IsDisabled());
  // This step enters the leaving state; its time is not part of the 100 ms measured next.
  ASSERT_EQ(Step(16), S_OK);
  struct Row {
    DWORD step;
    LONG x, alpha;
    DWORD state;
  };
  const Row higher[] = {{50, -11, 128, 7}, {50, -20, 0, 8}};
  for (const Row& r : higher) {
    ASSERT_EQ(Step(r.step), S_OK);
    EXPECT_EQ(m_work->GetPage()->GetX(), r.x) << r.step;
    EXPECT_EQ(m_work->GetPage()->GetAlpha(), r.alpha) << r.step;
    EXPECT_EQ(m_work->GetState(), r.state) << r.step;
  }
  ASSERT_EQ(Step(16), S_OK);  // the voice page is made, waiting at +20
  ASSERT_NE(dynamic_cast<CConfigModePgae_Voice*>(m_work->GetPage()), nullptr);
  EXPECT_EQ(m_work->GetPage()->GetX(), 20);
  // The movement is not linear: after half the time the page has covered 16 of its 20 units and
  // stands at 4, while the alpha is at its plain half, 127.
  const Row arriving[] = {{50, 4, 127, 9}, {50, 0, 255, 10}};
  for (const Row& r : arriving) {
    ASSERT_EQ(Step(r.step), S_OK);
    EXPECT_EQ(m_work->GetPage()->GetX(), r.x) << r.step;
    EXPECT_EQ(m_work->GetPage()->GetAlpha(), r.alpha) << r.step;
  }
  StepTo(5);
  EXPECT_FALSE(m_work->GetRoot()->IsDisabled());
  ASSERT_EQ(Step(16, 0, kSwitchRight), S_OK);  // page 1: no wrap
  EXPECT_EQ(m_work->GetState(), 5u);

  ASSERT_EQ(Step(16, 0, kSwitchLeft), S_OK);
  EXPECT_EQ(m_work->GetState(), 11u);
  ASSERT_EQ(Step(16), S_OK);
  ASSERT_EQ(Step(50), S_OK);
  EXPECT_EQ(m_work->GetPage()->GetX(), 11);  // leaves to the right
  // State 14 is the arrival towards the lower page, as 9 is towards the higher one.
  StepTo(14);
  ASSERT_EQ(Step(50), S_OK);
  EXPECT_EQ(m_work->GetPage()->GetX(), -4);  // arrives from the left
  StepTo(5);
  EXPECT_NE(Basic(), nullptr);
}

// Links are indexed 0 up, 1 down, 2 left and 3 right. Going right leads through 0, 1, 1010, 1011,
// 1012, 1013 and back to 0; going left is the same ring reversed.
TEST_F(ConfigScreenTest, TabsAndButtonsRunAroundOneRingAndTheCurrentTabOnlySounds) {
  Open();
  SConfigItem* tab0 = m_work->GetTab(0);
  SConfigItem* tab1 = m_work->GetTab(1);
  EXPECT_EQ(tab0->item->GetLink(2), static_cast<DWORD>(kConfigButtonDiscard));
  EXPECT_EQ(tab0->item->GetLink(3), 1u);
  EXPECT_EQ(tab1->item->GetLink(3), static_cast<DWORD>(kConfigButtonDetails));
  const DWORD rightOf[4] = {1011, 1012, 1013, 0};
  const DWORD leftOf[4] = {1, 1010, 1011, 1012};
  for (DWORD j = 0; j < 4; ++j) {
    EXPECT_EQ(m_work->GetButton(j)->item->GetLink(3), rightOf[j]) << j;
    EXPECT_EQ(m_work->GetButton(j)->item->GetLink(2), leftOf[j]) << j;
    // Up goes to the page's last item, down to its first.
    EXPECT_EQ(m_work->GetButton(j)->item->GetLink(0), 24u) << j;
    EXPECT_EQ(m_work->GetButton(j)->item->GetLink(1), 10u) << j;
  }
  EXPECT_EQ(Basic()->Record(10)->item->GetLink(0), 0u);  // back to the current tab
  EXPECT_EQ(Basic()->Record(24)->item->GetLink(1), 0u);
  EXPECT_EQ(m_work->GetRoot()->GetId(), kConfigRootItem);

  m_work->Activate(0);  // the current tab
  // Choosing the tab already shown requests the sound but starts no page change and locks no
  // input.
  EXPECT_EQ(m_work->GetState(), 5u);
  EXPECT_EQ(GetRequestedSystemSe(), 1);
  EXPECT_FALSE(m_work->IsInputLocked());
}

// A desktop below 16 bits, or one too small for the window (full screen
// only, whatever its depth): the page offers no window, as the menus.
TEST_F(ConfigScreenTest, WithoutWindowModeTheScreenModeGroupIsDisabled) {
  for (const bool depthTooLow : {true, false}) {
    SCOPED_TRACE(depthTooLow ? "below 16 bits" : "full screen only");
    if (depthTooLow)
      ClearRunFlags(RUN_FLAG_COLOR_DEPTH);
    else
      SetFullScreenOnly(true);
    // A fresh screen for each reason, made after the flags are set.
    Open();
    EXPECT_TRUE(Basic()->Record(10)->item->IsDisabled());
    EXPECT_EQ(Basic()->Record(10)->state, CONFIG_LOOK_DISABLED);
    // With item 10 disabled the page starts at 11, and the buttons' down links must follow, or the
    // keys would land on a disabled item.
    EXPECT_EQ(Basic()->FirstItem(), 11);
    EXPECT_EQ(m_work->GetButton(0)->item->GetLink(1), 11u);
    // Both settings are global. Restoring them each time lets the second pass test the full-screen
    // reason alone and leaves nothing behind for other tests.
    SetRunFlags(RUN_FLAG_COLOR_DEPTH);
    SetFullScreenOnly(false);
  }
}

// Apply takes two steps: the first finds nothing to ask, the second saves and starts the closing.
// The settings screen counts as inactive from then on, before its closing animation has run.
TEST_F(ConfigScreenTest, ApplyWithoutChangesClosesAndSavesOnce) {
  Open();
  m_work->Activate(kConfigButtonApply);
  EXPECT_EQ(m_work->GetState(), 24u);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetQueryTask(), nullptr);  // no prompt without a change
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 17u);
  EXPECT_FALSE(IsConfigModeActive());
  // The save folder must hold exactly one entry: one save, and no file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_saves.dir().path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Some edits reach the live settings at once so the player notices them, others only the edited
// copy. Discard therefore has to put the live values back, and answering no has to leave both as
// they are.
TEST_F(ConfigScreenTest, ChangesAskBeforeApplyOrDiscardAndNoKeepsTheScreen) {
  // Read before the screen opens, since the edit below changes the live value.
  const LONG bgm = g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM);
  Open();
  Basic()->ValueChanged(16, 7);  // BGM volume: heard at once
  EXPECT_TRUE(m_work->IsChanged());
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 7);
  Basic()->ValueChanged(11, 256);  // opacity: 256 is stored as 255
  EXPECT_EQ(g_GameSystemInf.GetWindowOpacity(), 255);
  EXPECT_EQ(m_work->GetEdited()->GetWindowOpacity(), 255);
  Basic()->ValueChanged(12, 40);  // text speed: the edited copy only
  EXPECT_NE(g_GameSystemInf.GetTextSpeed(), 40u);

  m_work->Activate(kConfigButtonDiscard);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 27u);
  Answer(0);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 5u);
  // No returns to the waiting state and undoes nothing: the live volume is still the edited 7.
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 7);

  // The screen mode changed meanwhile survives the discard.
  const bool fullScreen = g_GameSystemInf.IsFullScreen();
  // Changed behind the screen's back, as the mode switch does it. Putting back the whole opening
  // copy would lose this value.
  g_GameSystemInf.SetFullScreen(!fullScreen);
  m_work->Activate(kConfigButtonDiscard);
  ASSERT_EQ(Step(16), S_OK);
  Answer(1);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 17u);
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), bgm);
  // Holds because the opacity was not 255 when the screen opened.
  EXPECT_NE(g_GameSystemInf.GetWindowOpacity(), 255);
  EXPECT_EQ(g_GameSystemInf.IsFullScreen(), !fullScreen);
  EXPECT_FALSE(IsConfigModeActive());
  EXPECT_TRUE(std::filesystem::is_empty(m_saves.dir().path()));  // discard writes nothing
}

TEST_F(ConfigScreenTest, ApplyKeepsTheEditsAndTheScreenMode) {
  Open();
  Basic()->ValueChanged(12, 40);
  // The edited copy was taken before the mode changes here. Apply must not write its old screen
  // mode over the live one.
  const bool fullScreen = g_GameSystemInf.IsFullScreen();
  g_GameSystemInf.SetFullScreen(!fullScreen);
  // Also set on the live settings after opening. It silences the apply prompt, so no query task
  // appears although there is a change, and it must still be off after apply.
  g_GameSystemInf.SetConfirmEnabled(9, false);  // the player switched the question off
  m_work->Activate(kConfigButtonApply);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetQueryTask(), nullptr);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 17u);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 40u);
  EXPECT_EQ(g_GameSystemInf.IsFullScreen(), !fullScreen);
  EXPECT_FALSE(g_GameSystemInf.IsConfirmEnabled(9));
}

TEST_F(ConfigScreenTest, ResetIsAlwaysAskedAndYesRestoresTheDefaults) {
  // The bound is included, so every question is switched off and the prompt below cannot come from
  // a setting.
  for (DWORD type = 0; type <= CONFIRM_LAST_BIT; ++type)
    g_GameSystemInf.SetConfirmEnabled(type, false);
  Open();
  Basic()->ValueChanged(12, 40);
  m_work->Activate(kConfigButtonReset);
  ASSERT_EQ(Step(16), S_OK);
  EXPECT_EQ(m_work->GetState(), 29u);
  Answer(1);
  ASSERT_EQ(Step(16), S_OK);
  // Reset stays on the screen instead of closing it, so the new values can still be discarded.
  EXPECT_EQ(m_work->GetState(), 5u);
  CGameSystemInf defaults;
  // The character arrays are allocated before the defaults are filled in, as the reset covers
  // per-character values too.
  ASSERT_EQ(defaults.AllocateCharacterArrays(), S_OK);
  defaults.ResetToDefaults();
  EXPECT_EQ(m_work->GetEdited()->GetTextSpeed(), defaults.GetTextSpeed());
  // The bar moves in tens, so integer division rounds the speed down: 47 would show as 40. The
  // edited copy checked above keeps the unrounded value.
  EXPECT_EQ(CConfigModePgae::GetScrollValue(Basic()->Record(12)),
            static_cast<LONG>(defaults.GetTextSpeed() / 10 * 10));
}

// A shutdown gives the player no chance to answer, so it acts like a confirmed discard: the live
// volume goes back without a prompt.
TEST_F(ConfigScreenTest, ShutDownWhileOpenRestoresTheSettingsFromBefore) {
  const LONG bgm = g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM);
  Open();
  Basic()->ValueChanged(16, 3);
  m_work->OnShutdown();
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), bgm);
  EXPECT_FALSE(IsConfigModeActive());
}

// After an accepted sheet the copies would have to take over its values. Here none is accepted, so
// the edit stays in the edited copy, the opening copy keeps the old speed, and the screen still
// counts as changed.
TEST_F(ConfigScreenTest, DetailedSettingsWithoutTheSheetChangeNoCopy) {
  Open();
  Basic()->ValueChanged(12, 40);
  m_work->Activate(kConfigButtonDetails);
  EXPECT_EQ(m_work->GetState(), 21u);
  StepTo(5);
  EXPECT_TRUE(IsConfigModeActive());
  EXPECT_TRUE(m_work->IsChanged());  // the sheet could not open: nothing accepted
  EXPECT_NE(m_work->GetOpening().GetTextSpeed(), 40u);
  EXPECT_TRUE(m_work->IsPointerMode());
}

// Of the twelve characters 3 to 11 can be listed, nine in all; without character 4 eight remain
// for six rows. Each row has two ids, a check button at 10 + 2 * row and a bar at 11 + 2 * row, so
// the last item is 11 + 2 * 5 = 21.
TEST_F(ConfigScreenTest, TheVoicePageListsVoicedCharactersUpToItsRows) {
  GetApplicationConfig().characters[4].voiceListed = false;  // not on the page
  Open();
  ASSERT_EQ(Step(16, 0, kSwitchRight), S_OK);
  StepTo(5);
  auto* voice = dynamic_cast<CConfigModePgae_Voice*>(m_work->GetPage());
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->GetCharacters(), (std::vector<DWORD>{3, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(voice->GetRows(), 6u);
  EXPECT_EQ(voice->LastItem(), 21);
  voice->ButtonClicked(10);  // row 0 is character 3
  // The click flips the button, whatever it was before; the edited copy must agree with the
  // button's new state.
  const bool on = voice->Record(10)->on != 0;
  EXPECT_EQ(m_work->GetEdited()->IsCharacterVoiceEnabled(3), on);
  voice->ValueChanged(13, 77);  // row 1: character 5
  EXPECT_EQ(m_work->GetEdited()->GetCharacterVolume(5), 77);
  EXPECT_NE(g_GameSystemInf.GetCharacterVolume(5), 77);  // the live record waits for apply
  // Cleared here so that only the two wrong calls below can add error lines.
  frametest::LogLines().clear();
  voice->ValueChanged(22, 1);  // past the rows
  // Id 13 is the last bar checked above; 22 would belong to a seventh row, which does not exist.
  // It is logged and ignored.
  voice->ButtonClicked(11);    // a bar's id
  int errors = 0;
  for (const std::string& line : frametest::LogLines())
    errors += line.find("error") != std::string::npos;
  EXPECT_EQ(errors, 2);
}

// A first item of 0 means that the page has none. As 0 is also the first tab's id in the links,
// using it unchanged would send up and down to that tab; the links must point to the item itself
// instead.
TEST_F(ConfigScreenTest, AnEmptyVoicePageGivesStayLinks) {
  settingstest::Config config;
  config.characters = 3;  // only characters 0..2, never listed
  UseConfig(config);
  Open();
  ASSERT_EQ(Step(16, 0, kSwitchRight), S_OK);
  StepTo(5);
  EXPECT_EQ(m_work->GetPage()->FirstItem(), 0);
  for (DWORD i = 0; i < 2; ++i) {
    EXPECT_EQ(m_work->GetTab(i)->item->GetLink(0), static_cast<DWORD>(GsUIF::kLinkSelf));
    EXPECT_EQ(m_work->GetTab(i)->item->GetLink(1), static_cast<DWORD>(GsUIF::kLinkSelf));
  }
}

// Runs the real entry with its own task and root instead of a screen stepped by hand: the start
// sets a pending root, the frames make it current and create the screen below it, and discarding
// unwinds the root stack.
TEST_F(ConfigScreenTest, StartingInterruptsTheGameAndEndsBackOnTheOldRoot) {
  CTaskInfo*& other = kptest::TaskSlot();
  ASSERT_NE(CreateTask(KP_HERE, &other, "other"), nullptr);
  controller.SetPendingRoot(other);
  // A root already pending is not replaced, as that would lose the change it stands for.
  EXPECT_EQ(StartConfigMode(nullptr), kBusy);
  EXPECT_EQ(controller.GetPendingRoot(), other);
  controller.SetPendingRoot(nullptr);
  ReleaseTask(other, __FILE__, __LINE__);

  BYTE pointer = 1;
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);  // frames run on the real clock
  ASSERT_EQ(StartConfigMode(&pointer), S_OK);
  ASSERT_NE(controller.GetPendingRoot(), nullptr);
  CTWork_ConfigInter* opened = nullptr;
  // The entry's work holds the captured picture used as background; the screen itself is created
  // later.
  ASSERT_EQ(GetTaskWork(controller.GetPendingRoot(), &opened), S_OK);
  const CTexture* still = opened->m_background.GetCaptureTexture();
  EXPECT_TRUE(controller.IsTextureCapturePending(still));  // this frame's picture
  CTWork_ConfigMode* screen = nullptr;
  // The root becomes the new entry only after some frames, and its screen task later still. Until
  // both exist the condition reports false, and screen is set as a side effect for the checks
  // below.
  ASSERT_TRUE(FramesUntil([&] {
    CTWork_ConfigInter* entry = nullptr;
    if (FAILED(GetTaskWork(controller.GetRoot(), &entry)) || !entry->m_screen) return false;
    GetTaskWork(entry->m_screen, &screen);
    return screen && screen->GetState() == 5;
  }));
  EXPECT_FALSE(controller.IsTextureCapturePending(still));  // taken and let go
  EXPECT_TRUE(screen->IsPointerMode());
  EXPECT_TRUE(screen->m_task->IsVisible());
  // Nothing was changed, so no prompt holds up the closing.
  screen->Activate(kConfigButtonDiscard);
  ASSERT_TRUE(FramesUntil([&] { return GetRootStackDepth() == 0; }));
  EXPECT_FALSE(IsConfigModeActive());
  EXPECT_EQ(pointer, 1);  // the caller's byte is kept, not written
}

// The screen's picture, read from its archive: one whose bytes the reader
// refuses names the archive and member; an intact one whose texture cannot be
// made for lack of memory names none.
TEST_F(ConfigScreenTest, OnlyAPictureThatCannotBeReadIsNamed) {
  // The loose picture has to go, or it could be used in place of the archive's.
  std::filesystem::remove(dir.path() / "wnd" / "Config1.4ag");
  pictest::SPictureSpec spec;
  spec.width = spec.height = 1024;
  const std::vector<BYTE> picture = pictest::Build4ag("Config1.4ag", {spec});
  const std::string archive = dir.enginePath() + "wnd.arc";
  for (bool noMemory : {false, true}) {
    SCOPED_TRACE(noMemory ? "no memory" : "bytes flipped");
    // Written anew in each pass, so the second starts from an intact member after the first has
    // damaged its copy.
    ASSERT_TRUE(kptest::WriteArchive(archive, {{"Config1.4ag", {picture.begin(), picture.end()}}}));
    if (noMemory) {
      // Fails a single creation, so the picture's bytes are read correctly and only the texture is
      // missing.
      recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
    } else {
      ASSERT_TRUE(
          kptest::FlipMemberBytes(dir.path() / "wnd.arc", "Config1.4ag", std::string::npos, 16));
    }
    LetDataFileFailurePass();
    m_work = std::make_unique<CTWork_ConfigMode>();
    ASSERT_EQ(m_work->SetState(1), S_OK);
    const HRESULT hr = Step(0);
    // Switched off before the assertions, because a failing ASSERT leaves the function and would
    // keep the fault armed.
    recorder->FailCreations(S_OK, 0);
    ASSERT_TRUE(FAILED(hr));
    const SDataFileFailure noted = TakeAnyDataFileFailure();
    if (noMemory) {
      // The device's own result comes through unchanged, so a lack of memory is not reported as a
      // damaged file.
      EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
      EXPECT_TRUE(noted.path.empty()) << noted.path;
    } else {
      EXPECT_EQ(noted.path, archive);
      EXPECT_EQ(noted.member, "Config1.4ag");
    }
  }
}

}  // namespace

namespace {

// Notices as the widgets send them to the root item.
class ConfigNoticeTest : public ConfigScreenTest {
 protected:
  // The notice lives on the stack, so it is valid only while the message is being handled.
  // byPointer tells the screen whether the mouse or the keys caused it.
  static void Send(SConfigItem* record, DWORD code, LONG index = 0, LONG byPointer = 0) {
    GsUIF::SIndexNotice notice{code, record->item, index, byPointer};
    record->item->SendToParent(GsUIF::kMsgNotify, &notice);
  }
};

TEST_F(ConfigNoticeTest, WidgetNoticesSetLooksSoundsAndValues) {
  Open();
  SConfigItem* bar = Basic()->Record(16);
  // Focus by keys requests sound 0 and leaves pointer mode; the press by pointer below requests
  // sound 1 and enters it again.
  Send(bar, GsUIF::kNoticeFocusedByKeys);
  EXPECT_EQ(bar->state, CONFIG_LOOK_FOCUSED);
  EXPECT_EQ(GetRequestedSystemSe(), 0);
  EXPECT_FALSE(m_work->IsPointerMode());
  PlayRequestedSystemSe();
  Send(bar, GsUIF::kNoticePartPressed, 2, 1);
  EXPECT_EQ(bar->state, CONFIG_LOOK_PRESSED);
  // Which part of the bar is held, here 2; the release sets it to -1, meaning none.
  EXPECT_EQ(bar->active, 2);
  EXPECT_TRUE(m_work->IsPointerMode());
  EXPECT_EQ(GetRequestedSystemSe(), 1);
  Send(bar, GsUIF::kNoticePartReleased);
  EXPECT_EQ(bar->active, -1);
  // Setting the value alone tells the page nothing. The position notice makes it read the bar and
  // write 99 to both the live settings and the edited copy.
  CConfigModePgae::SetScrollValue(bar, 99);
  Send(bar, GsUIF::kNoticePosition);
  EXPECT_EQ(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM), 99);
  EXPECT_EQ(m_work->GetEdited()->GetChannelVolume(SOUND_CHANNEL_BGM), 99);

  // A check button's click flips it and switches the channel live.
  SConfigItem* check = Basic()->Record(17);
  const bool se = g_GameSystemInf.IsChannelEnabled(SOUND_CHANNEL_SE);
  Send(check, GsUIF::kNoticeClicked);
  EXPECT_EQ(check->on != 0, !se);
  EXPECT_EQ(g_GameSystemInf.IsChannelEnabled(SOUND_CHANNEL_SE), !se);
  EXPECT_EQ(m_work->GetEdited()->IsChannelEnabled(SOUND_CHANNEL_SE), !se);

  // Choosing the window option posts the screen-mode switch.
  MSG msg;
  // Empties the queue of earlier WM_APP messages, so the one found after the choice was posted by
  // it.
  while (PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE)) {
  }
  Send(Basic()->Record(10), GsUIF::kNoticeChoiceDecided, 1, 0);
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));

  // Focus shows the item's description; the tab gets no cursor.
  Send(Basic()->Record(12), GsUIF::kNoticeFocusGained);
  EXPECT_STREQ(m_work->GetDescription(), "文字の表示速度です。");
  Send(m_work->GetTab(0), GsUIF::kNoticeFocusGained);
  EXPECT_STREQ(m_work->GetDescription(), "基本設定");
  Send(m_work->GetTab(0), GsUIF::kNoticeFocusLost);
  // Losing the focus clears the description to null rather than to an empty text.
  EXPECT_EQ(m_work->GetDescription(), nullptr);
}

}  // namespace
