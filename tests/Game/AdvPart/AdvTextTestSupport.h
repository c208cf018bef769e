// The adventure fixture with its message window wearing the sample skin (its
// pictures loaded, the grid font standing in for the skin's faces), so that
// texts are laid out and typed, and with the voice-heard flags allocated.
#pragma once

#include <cstring>
#include <string>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/WindowControl/AdvWindowTestSupport.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace advtest {

class SkinnedAdventureFixture : public AdvCommandFixture {
 protected:
  // The scenario the adventure starts on.
  virtual std::string ScenarioText() const = 0;

  // The adventure on the scenario; texts typed at once, the unread notice on.
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The skin's Mincho face (2) drawn with the fixture's grid font, as its
    // Gothic face (0) already is.
    SFontTableRow row{};
    row.id = 2;
    std::strcpy(row.face, kptest::kFieldFamily);
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
    StartSkinned(ScenarioText());
    g_GameSystemInf.SetTextSpeed(0);
    g_GameSystemInf.SetConfirmEnabled(0, true);
  }

  // Loads the skin, then starts the adventure on scenario.
  void StartSkinned(const std::string& scenario) {
    ASSERT_EQ(skin_test::LoadText(m_skins, dir, skin_test::ReadSkinSource(), false), S_OK);
    ASSERT_TRUE(skin_test::WriteSamplePictureSet(dir));
    HANDLE file =
        CreateFileA((dir.enginePath() + "msgwnd.4ag").c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HRESULT hr = m_pictures.Load(&g_Graphics, nullptr, file, "msgwnd.4ag", nullptr, nullptr);
    CloseHandle(file);
    ASSERT_EQ(hr, S_OK);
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
    m_pictures.Release();
    ReleaseVoiceHeardBits();
    AdvCommandFixture::TearDown();
  }

  // The text of the application's exit box (empty when none was recorded).
  static std::string ExitBox() {
    ShowExitErrorBox(nullptr);
    std::string text;
    for (const auto& box : kp::platform::TakeRecordedMessageBoxes()) text += box.text;
    return text;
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

  AdvWindow::CSkinDatabase m_skins;
  AdvWindow::CSkinImageList m_pictures;
};

}  // namespace advtest
