// The settings sheet opened from the configuration screen's detailed
// settings: what OK in the sheet leaves for the screen's own discard.
#include <gtest/gtest.h>

#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Common/SystemOption/SettingListProp.h"
#include "dialogs/DialogDriver.h"
#include "support/ConfigScreenFixture.h"

namespace {

class SheetFromConfigScreen : public configscreentest::ConfigScreenFixture {
 protected:
  void SetUp() override {
    kp::platform::ClearDialogActions();
    configscreentest::ConfigScreenFixture::SetUp();
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    configscreentest::ConfigScreenFixture::TearDown();
  }
  void Open() {
    m_work = std::make_unique<CTWork_ConfigMode>();
    ASSERT_EQ(m_work->SetState(1), S_OK);
    g_GameSystemInf.SetInterfaceAnimationEnabled(false);  // no opening animation
    StepTo(5);
  }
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
