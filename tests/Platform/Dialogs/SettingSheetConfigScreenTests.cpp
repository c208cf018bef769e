// The settings sheet opened from the configuration screen's detailed
// settings: what OK in the sheet leaves for the screen's own discard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/WindowControl/DialogTestSupport.h"
#include "Common/main/MainLoop.h"
#include "dialogs/DialogDriver.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class SheetFromConfigScreen : public dialogtest::DialogFixture {
 protected:
  void SetUp() override {
    dialogtest::DialogFixture::SetUp();
    if (HasFatalFailure()) return;
    kp::platform::ClearDialogActions();
    const auto table = settingstest::BuildConfigTable(settingstest::Config());
    dir.write("kp7340/Application.Config.cd3", std::string(table.begin(), table.end()));
    ReleaseGameGlobal();
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    g_GameSystemInf.ResetToDefaults();
    dir.write("wnd/Config1.rcinfo.cd3",
              ReadFile(std::filesystem::path(KP_TEST_SOURCE_DIR) / "fuzz/corpus/config_layout/sample"));
    pictest::SPictureSpec picture;
    picture.width = picture.height = 1024;
    auto container = pictest::Build4ag("Config1.4ag", {picture});
    dir.write("wnd/Config1.4ag", std::string(container.begin(), container.end()));
    ASSERT_EQ(ConfigModeStartup(), S_OK);
    SetRunFlags(RUN_FLAG_COLOR_DEPTH);
    PlayRequestedSystemSe();
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    m_work.reset();
    ConfigModeShutdown();
    ClearConfigModeActive();
    ReleaseGameGlobal();
    dialogtest::DialogFixture::TearDown();
  }
  HRESULT Step(DWORD ms) {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return m_work->RunState(ms);
  }
  void StepTo(DWORD state) {
    for (int i = 0; i < 20 && m_work->GetState() != state; ++i) ASSERT_EQ(Step(16), S_OK);
    ASSERT_EQ(m_work->GetState(), state);
  }
  void Open() {
    m_work = std::make_unique<CTWork_ConfigMode>();
    ASSERT_EQ(m_work->SetState(1), S_OK);
    g_GameSystemInf.SetInterfaceAnimationEnabled(false);  // no opening animation
    StepTo(5);
  }

  settingstest::ScopedSaveFolder m_saves;
  std::unique_ptr<CTWork_ConfigMode> m_work;
};

TEST_F(SheetFromConfigScreen, OkInTheSheetThenDiscardOnTheScreenKeepsTheSheetsValues) {
  g_GameSystemInf.SetTextSpeed(20);
  Open();
  kp::platform::OnDialogShown(170, [](HWND frame) {
    auto* sheet = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(frame, DWLP_USER));
    CListPropSheet& pages = sheet->Sheet();
    ASSERT_TRUE(kp::platform::SelectTreeItem(pages.TreeWindow(), pages.PageItem(2)));
    ASSERT_TRUE(kp::platform::ScrollTrackbar(GetDlgItem(pages.CurrentPageWindow(), 1034),
                                             TB_THUMBTRACK, 7));
    kp::platform::QueueMessageBoxAnswer(IDYES);  // "設定を確定します。"
    ASSERT_TRUE(kp::platform::ClickDlgItem(frame, IDOK));
  });
  m_work->Activate(kConfigButtonDetails);
  EXPECT_EQ(m_work->GetState(), 21u);
  StepTo(5);
  EXPECT_TRUE(IsConfigModeActive());
  EXPECT_FALSE(m_work->IsChanged());  // the sheet's result is the screen's new start
  EXPECT_EQ(m_work->GetOpening().GetTextSpeed(), 70u);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 70u);

  // A later change on the screen, then discard: back to the sheet's values.
  m_work->GetEdited()->SetTextSpeed(40);
  g_GameSystemInf.SetTextSpeed(40);
  m_work->Activate(kConfigButtonDiscard);
  for (int i = 0; i < 20 && m_work->GetState() != 17u; ++i) {
    if (m_work->GetQueryTask()) {
      *m_work->PromptAnswer() = 1;
      m_work->GetQueryTask()->Stop();
    }
    ASSERT_EQ(Step(16), S_OK);
  }
  EXPECT_EQ(m_work->GetState(), 17u);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 70u);
  EXPECT_FALSE(IsConfigModeActive());
}

}  // namespace
