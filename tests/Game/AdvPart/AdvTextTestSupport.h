// The adventure fixture with its message window wearing the sample skin (its
// pictures loaded, the grid font standing in for the skin's faces), so that
// texts are laid out and typed, and with the voice-heard flags allocated.
#pragma once

#include <cstring>
#include <string>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/AdvWindowTestSupport.h"
#include "Common/WindowControl/DialogResources.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace advtest {

class SkinnedAdventureFixture : public AdvCommandFixture {
 protected:
  // The scenario the adventure starts on.
  virtual std::string ScenarioText() const = 0;
  // True: the dialogs' table and pictures are loaded, so that message and
  // query dialogs open, run and can be answered.
  virtual bool WithDialogs() const { return false; }
  // True: a configuration of kCharacters characters, every character's voice
  // on, and the voice bank of characters' voices 1 to kBankVoices on the
  // started null sound, so that texts play their voices.
  virtual bool WithVoices() const { return false; }
  static constexpr DWORD kCharacters = 6;
  static constexpr DWORD kBankVoices = 13;

  // The adventure on the scenario; texts typed at once, the unread notice on.
  void SetUp() override {
    if (WithDialogs()) AddDialogMembers();
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (WithDialogs()) {
      ASSERT_EQ(InitMessageDialogs(nullptr), S_OK);
      ASSERT_EQ(InitQueryDialogs(nullptr), 1);
      ASSERT_EQ(UploadDialogTextures(), S_OK);
    }
    if (WithVoices()) {
      ASSERT_NO_FATAL_FAILURE(StartVoices());
    }
    // The skin's Mincho face (2) drawn with the fixture's grid font, as its
    // Gothic face (0) already is.
    SFontTableRow row{};
    row.id = 2;
    std::strcpy(row.face, kptest::kFieldFamily);
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
    StartSkinned(ScenarioText());
    // Every text unread, whatever earlier tests read.
    GetReadTextFlags()->Clear();
    g_GameSystemInf.SetTextSpeed(0);
    g_GameSystemInf.SetConfirmEnabled(0, true);
  }

  // Loads the skin, then starts the adventure on scenario.
  void StartSkinned(const std::string& scenario) {
    ASSERT_NO_FATAL_FAILURE(skin_test::LoadSampleSkin(m_skins, m_pictures, dir));
    ASSERT_EQ(AllocateVoiceHeardBits(), S_OK);
    StartAdventure(scenario);
    AdvWindow::CSkinDatabase::CSkinData* skin = nullptr;
    ASSERT_GE(m_skins.FindSkin("Default", &skin), 0);
    const SAdvWindowSkin record = advwindow_test::SkinRecord(*skin, &m_pictures);
    ASSERT_EQ(AdvWindowSetSkin(adventure->MessageWindowSlot(), 0, &record), S_OK);
  }
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_AdvTextInfoPacks[0].SetTextMode(0);
    g_GameSystemInf.SetConfirmEnabled(17, true);
    ClearSkipAndAutoModes();
    controller.ReleaseAll();
    if (WithDialogs()) ReleaseDialogTextures();
    m_pictures.Release();
    ReleaseVoiceHeardBits();
    AdvCommandFixture::TearDown();
    if (WithVoices()) {
      AdvSound::VoiceFadeRelease();
      AdvSound::g_SndManager.ReleaseAll();
      SoundShutdown();
      ReleaseGameGlobal();
    }
  }

  // The configuration with its characters (loaded as start-up does), their
  // voices on, the voice bank, and sound started on the null device.
  void StartVoices() {
    settingstest::Config config;
    config.characters = kCharacters;
    const std::vector<BYTE> table = settingstest::BuildConfigTable(config);
    WriteLoose("kp7340/Application.Config.cd3", table);
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    for (DWORD c = 0; c < kCharacters; ++c) g_GameSystemInf.EnableCharacterVoice(c);
    const std::string tone = kptest::MakeTone(dir, "voice.ogg", 3.0, 22050, 1, 330);
    ASSERT_FALSE(tone.empty());
    ASSERT_FALSE(
        kptest::MakeBank(dir, "BV0000", std::vector<std::string>(kBankVoices, tone)).empty());
    ASSERT_TRUE(SetCdDataFolder(dir.enginePath().c_str()));
    g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_VOICE, true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_VOICE, 255);
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(SoundAvailable, 1u);
    ASSERT_TRUE(AdvSound::RegisterSoundTypes(&AdvSound::g_SndManager));
    ASSERT_TRUE(AdvSound::RegisterSoundBanks(&AdvSound::g_SndManager));
  }
  // The voice object of character voice number n (played or not), or null.
  static AdvSound::CSndObject* VoiceObject(DWORD n) {
    return AdvSound::g_SndManager.FindObject((AdvSound::SOUND_TYPE_VOICE << 24) | (n - 1));
  }

  // The text of the application's exit box (empty when none was recorded).
  static std::string ExitBox() {
    ShowExitErrorBox(nullptr);
    std::string text;
    for (const auto& box : kp::platform::TakeRecordedMessageBoxes()) text += box.text;
    return text;
  }
  // The dialogs' table and picture as members of "wnd.arc".
  void AddDialogMembers() {
    const auto table = windowtest::TableBytes(windowtest::DialogValues(
        200, 200, static_cast<LONG>(kptest::kFieldFace), kptest::GridGlyphs::kSize, 8));
    pictest::SPictureSpec frames, cells;
    frames.width = frames.height = 256;
    cells.width = cells.height = 256;
    const auto pictures = pictest::Build4ag("dialog.4ag", {frames, cells});
    extraWndMembers.emplace_back("Dialog.rcinfo.cd3", std::string(table.begin(), table.end()));
    extraWndMembers.emplace_back("dialog.4ag", std::string(pictures.begin(), pictures.end()));
  }
  // Runs a label and the frames its text needs to be laid out and waited for.
  bool Show(const char* label) { return Run(label) && Frame() && Frame(); }
  // One frame with the actions pressed (and held).
  bool Press(DWORD actions, DWORD held = 0) {
    g_InputPlus.SetActionWords(held, actions, 0, 0);
    const bool ran = Frame();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return ran;
  }
  // Runs a label that is to end the application (within frames more
  // frames); the exit box's text.
  std::string Failing(const char* label, int frames = 0) {
    bool ran = Run(label);
    for (int i = 0; ran && i < frames; ++i) ran = Frame();
    EXPECT_FALSE(ran);
    return ExitBox();
  }

  // The box of the query dialog that runs as the interrupting root, once it
  // has opened and waits for the player (null until then).
  CTWork_QueryDialog* InterruptingQuery() {
    CTaskWork_QueryDialogInter* host = nullptr;
    CTWork_QueryDialog* box = nullptr;
    if (FAILED(GetTaskWork(controller.GetRoot(), &host)) || host == nullptr ||
        host->boxTask == nullptr || FAILED(GetTaskWork(host->boxTask, &box)) ||
        box->GetState() != 4)
      return nullptr;
    return box;
  }
  // Clicks a button of a dialog box as the player does.
  static void Click(GsUIF::CItem* button) {
    GsUIF::SNotice notice{9, button};
    button->SendToParent(GsUIF::kMsgNotify, &notice);
  }

  AdvWindow::CSkinDatabase m_skins;
  AdvWindow::CSkinImageList m_pictures;
};

}  // namespace advtest
