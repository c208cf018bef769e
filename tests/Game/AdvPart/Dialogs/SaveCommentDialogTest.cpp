// The save comment dialog (163) shown with GTK under a virtual display: what
// it shows, its 64-byte edit, OK and the ways to cancel, and a save that asks
// for a comment before it writes the slot.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Common/SaveControl/SaveMode/CommentDialog.h"
#include "Game/AdvPart/SaveScreenTestSupport.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"

namespace {

void StartControls() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  kp::platform::ClearDialogActions();
}

// Runs the action once the comment dialog shows; a dialog the action left
// open ends with -2.
void OnCommentDialog(std::function<void(HWND)> action) {
  kp::platform::OnDialogShown(kCommentDialogId, [action](HWND dialog) {
    action(dialog);
    if (IsWindow(dialog) && IsWindowVisible(dialog)) EndDialog(dialog, -2);
  });
}

void Type(HWND dialog, const char* keys) {
  for (const char* k = keys; *k; ++k) kp::platform::PressKey(dialog, static_cast<unsigned>(*k));
}

class SaveCommentDialog : public ::testing::Test {
 protected:
  void SetUp() override { StartControls(); }
  void TearDown() override { kp::platform::ClearDialogActions(); }
  char text[0x10000] = "old comment";
};

TEST_F(SaveCommentDialog, ShowsTheSlotAndTitleOffersTheCommentAndTakesTheEdit) {
  bool shown = false;
  OnCommentDialog([&](HWND d) {
    shown = true;
    HWND edit = GetDlgItem(d, kCommentEditId);
    EXPECT_EQ(kp::platform::DialogTitle(d), "No.07 - Title");
    EXPECT_EQ(kp::platform::WidgetText(edit), "old comment");
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(ImmGetOpenStatus(ImmGetContext(d)));  // the input method is on
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, IDOK)), "決定");
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, IDCANCEL)), "取り消し");
    SetDlgItemTextA(d, kCommentEditId, "");
    Type(d, "new");
    EXPECT_EQ(kp::platform::WidgetText(edit), "new");
    kp::platform::PressKey(d, GDK_KEY_Return);  // the default button
  });
  EXPECT_EQ(RunCommentDialog(7, "Title", text, sizeof text), 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(std::string(text), "new");
}

TEST_F(SaveCommentDialog, TheEditHoldsSixtyFourBytesOfWholeCharacters) {
  OnCommentDialog([&](HWND d) {
    HWND edit = GetDlgItem(d, kCommentEditId);
    SetDlgItemTextA(d, kCommentEditId, std::string(63, 'a').c_str());
    kp::platform::PressKey(d, GDK_KEY_End);
    Type(d, "bc");  // typed: the 64th byte is taken, the 65th is not
    EXPECT_EQ(kp::platform::WidgetText(edit), std::string(63, 'a') + "b");
    // Text the program sets is kept whole; OK takes the whole characters of
    // the first 64 bytes (a double-byte one ending past byte 64 is left out).
    SetDlgItemTextA(d, kCommentEditId, (std::string(63, 'a') + "\x82\xa0").c_str());
    EXPECT_EQ(kp::platform::WidgetText(edit), std::string(63, 'a') + "\x82\xa0");
    EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDOK));
  });
  EXPECT_EQ(RunCommentDialog(1, "", text, sizeof text), 1);
  EXPECT_EQ(std::string(text), std::string(63, 'a'));
}

TEST_F(SaveCommentDialog, CancelButtonEscapeAndCloseBoxKeepTheCommentAndCancel) {
  const std::function<void(HWND)> cancels[] = {
      [](HWND d) { EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDCANCEL)); },
      [](HWND d) { kp::platform::PressKey(d, GDK_KEY_Escape); },
      [](HWND d) { kp::platform::ClickCloseBox(d); },
  };
  for (const auto& cancel : cancels) {
    OnCommentDialog([&](HWND d) {
      SetDlgItemTextA(d, kCommentEditId, "changed");
      cancel(d);
    });
    EXPECT_EQ(AskSaveComment(3, "t", text, sizeof text), KP_E_CANCELLED);
    EXPECT_EQ(std::string(text), "old comment");
  }
}

// A save with comment input on: the dialog comes before the write.
class SaveWithCommentTest : public advtest::SaveScreenFixture {
 protected:
  void SetUp() override {
    SaveScreenFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartControls();
    g_GameSystemInf.SetSaveCommentInput(true);
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    g_GameSystemInf.SetSaveCommentInput(false);
    SaveScreenFixture::TearDown();
  }
};

TEST_F(SaveWithCommentTest, TheEnteredCommentIsSavedACancelledOneSavesNothing) {
  ASSERT_EQ(StartSaveLoadMode(nullptr, false, true), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);

  OnCommentDialog([](HWND d) { EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDCANCEL)); });
  ASSERT_EQ(screen->Activate(1), S_OK);
  ASSERT_EQ(screen->Activate(1), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9; }));
  EXPECT_EQ(GetSaveFileAttributes(2), INVALID_FILE_ATTRIBUTES);

  OnCommentDialog([](HWND d) {
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, kCommentEditId)), "");  // an empty slot
    Type(d, "note");
    EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDOK));
  });
  ASSERT_EQ(screen->Activate(1), S_OK);
  ASSERT_EQ(screen->Activate(1), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9 && screen->Slot(1).hasData; }));
  EXPECT_EQ(std::string(screen->Slot(1).header.comment), "note");
}

}  // namespace
