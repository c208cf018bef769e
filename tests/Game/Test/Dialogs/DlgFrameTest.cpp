// The dialog frame and the float-entry dialog (216) shown with GTK under a
// virtual display: each message reaches its handler, OK and Cancel end the
// dialog as the handlers say, and "Update" writes edit 1178 into 1177 as "%f".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Test/DlgFrame.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"

namespace {

#ifndef WM_GETMINMAXINFO
// Both branches define the same name, so the sends below build whether or not the window headers
// supply the macro.
constexpr UINT kMinMaxInfo = 0x0024u;
#else
constexpr UINT kMinMaxInfo = WM_GETMINMAXINFO;
#endif
#ifndef WM_DROPFILES
constexpr UINT kDropFiles = 0x0233u;
#else
constexpr UINT kDropFiles = WM_DROPFILES;
#endif

// Records which handler ran.
class RecordingFrame : public CDlgframe {
 public:
  // The overrides append one string per call and, apart from OnOK, do not forward to the base. The
  // order of the strings is therefore the order in which DialogProc dispatched the messages.
  void OnInit(HWND) override { calls.push_back("init"); }
  void OnDestroy() override { calls.push_back("destroy"); }
  void OnMinMaxInfo(LPARAM) override { calls.push_back("minmax"); }
  void OnPositionChanged(LPARAM) override { calls.push_back("position"); }
  void OnSize(HWND, WPARAM type, int width, int height) override {
    calls.push_back("size " + std::to_string(type) + " " + std::to_string(width) + "x" +
                    std::to_string(height));
  }
  void OnDropFiles(WPARAM) override { calls.push_back("drop"); }
  // OnOK also runs the base handler, because the modal test expects a click on OK to end the
  // dialog with 0. Recording alone would leave it open.
  void OnOK() override {
    calls.push_back("ok");
    CDlgframe::OnOK();
  }
  // The question is recorded before it is answered, so a refused cancel still leaves its entry.
  bool CanCancel() override {
    calls.push_back("may cancel");
    return allowCancel;
  }
  // The 7 only has to be recognisable: the routing test expects DialogProc to return it unchanged.
  // OnOther does the same with 9.
  INT_PTR OnCommand(HWND, HWND, int id, int code) override {
    calls.push_back("command " + std::to_string(id) + " " + std::to_string(code));
    return 7;
  }
  INT_PTR OnSysCommand(WPARAM, LPARAM) override {
    calls.push_back("syscommand");
    return 0;  // the default handling goes on (the close box's SC_CLOSE)
  }
  INT_PTR OnOther(UINT message, WPARAM, LPARAM) override {
    calls.push_back("other " + std::to_string(message));
    return 9;
  }
  // Ignores order and repeats, which suits creation and destruction, where the window system may
  // send further messages around the one looked for.
  bool Has(const std::string& call) const {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
  std::vector<std::string> calls;
  bool allowCancel = true;
};

// Actions registered for a dialog id outlive the test that set them, so they are cleared on both
// sides of each test. Otherwise one test's clicks could run in another test's dialog.
class DlgFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    kp::platform::ClearDialogActions();
  }
  void TearDown() override { kp::platform::ClearDialogActions(); }
};

TEST_F(DlgFrame, RoutesEachMessageToItsHandler) {
  RecordingFrame frame;
  // The frame's address travels as the creation parameter, which Windows hands to the static
  // DialogProc with WM_INITDIALOG. The frame must stay alive until the window is destroyed.
  HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kInputFloatDialogId), nullptr,
                                   &CDlgframe::DialogProc, reinterpret_cast<LPARAM>(&frame));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(frame.Has("init"));
  EXPECT_EQ(frame.GetWindow(), dialog);
  EXPECT_GT(frame.GetLastRect().right, frame.GetLastRect().left);  // the window rectangle
  // Creating the dialog may itself have caused size and position messages. Clearing here lets the
  // exact comparison below cover only the messages sent on purpose.
  frame.calls.clear();
  // The width goes in the low word and the height in the high word: 200 and 100 pack to 0x006400C8
  // and must come out as "size 0 200x100".
  SendMessageA(dialog, WM_SIZE, 0, MAKELPARAM(200, 100));
  // The zero parameters of these sends are enough because the recording overrides never read them.
  // A handler that used the pointer normally carried by WM_GETMINMAXINFO would need a real
  // structure.
  SendMessageA(dialog, kMinMaxInfo, 0, 0);
  SendMessageA(dialog, WM_WINDOWPOSCHANGED, 0, 0);
  SendMessageA(dialog, kDropFiles, 0, 0);
  // DialogProc is called directly because SendMessageA reports the dialog manager's result, not
  // the value the procedure returned. The command id 1300 is in the low word and the code 5 in the
  // high word.
  EXPECT_EQ(CDlgframe::DialogProc(dialog, WM_COMMAND, MAKEWPARAM(1300, 5), 0), 7);
  EXPECT_EQ(CDlgframe::DialogProc(dialog, WM_SYSCOMMAND, 0, 0), 0);
  EXPECT_EQ(CDlgframe::DialogProc(dialog, WM_USER + 5, 0, 0), 9);
  // Comparing the whole list also proves that no message reached a second handler.
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"size 0 200x100", "minmax", "position", "drop",
                                                   "command 1300 5", "syscommand",
                                                   "other " + std::to_string(WM_USER + 5)}));
  // Cancel asks first; a refusal keeps the dialog.
  frame.calls.clear();
  frame.allowCancel = false;
  // TRUE means that the message was handled, not that the dialog closed. The cancel command and
  // WM_CLOSE both go through CanCancel, hence two entries and no "command" entry.
  EXPECT_EQ(CDlgframe::DialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0), TRUE);
  EXPECT_EQ(CDlgframe::DialogProc(dialog, WM_CLOSE, 0, 0), TRUE);
  EXPECT_EQ(frame.calls, (std::vector<std::string>{"may cancel", "may cancel"}));
  EXPECT_TRUE(IsWindow(dialog));
  frame.calls.clear();
  // Destroyed while the frame is still in scope, so that OnDestroy has a live object to record
  // into.
  DestroyWindow(dialog);
  EXPECT_TRUE(frame.Has("destroy"));
}

TEST_F(DlgFrame, OkAndAllowedCancelEndTheModalDialogWithZero) {
  for (int id : {IDOK, IDCANCEL}) {
    RecordingFrame frame;
    // Must be registered before DoModal, which does not return until the dialog has ended. The id
    // is captured by value for this pass of the loop.
    kp::platform::OnDialogShown(kInputFloatDialogId, [id](HWND dialog) {
      if (id == IDOK)
        EXPECT_TRUE(kp::platform::ClickDlgItem(dialog, IDOK));
      else
        SendMessageA(dialog, WM_CLOSE, 0, 0);  // as the close box ends in
      // A way out when the handler did not end the dialog: the -2 makes the check for 0 fail
      // instead of leaving the test stuck in the modal loop. Visibility is tested too, because
      // EndDialog hides the window at once but it is destroyed only after the loop ends.
      if (IsWindow(dialog) && IsWindowVisible(dialog)) EndDialog(dialog, -2);
    });
    EXPECT_EQ(frame.DoModal(nullptr, MAKEINTRESOURCEA(kInputFloatDialogId), nullptr), 0) << id;
    EXPECT_TRUE(frame.Has(id == IDOK ? "ok" : "may cancel")) << id;
    kp::platform::ClearDialogActions();
  }
}

TEST_F(DlgFrame, UpdateWritesTheEnteredFloatIntoTheShownEdit) {
  kp::platform::OnDialogShown(kInputFloatDialogId, [](HWND dialog) {
    EXPECT_EQ(kp::platform::DialogTitle(dialog), "Input Float");
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(dialog, kInputFloatUpdateId)), "Update");
    SetDlgItemTextA(dialog, kInputFloatEntryId, "2.5");
    EXPECT_TRUE(kp::platform::ClickDlgItem(dialog, kInputFloatUpdateId));
    char shown[64] = {};
    GetDlgItemTextA(dialog, kInputFloatShownId, shown, sizeof shown);
    // "%f" prints six decimals, so the entered 2.5 appears as 2.500000.
    EXPECT_STREQ(shown, "2.500000");
    // Text that is no number keeps the value.
    SetDlgItemTextA(dialog, kInputFloatEntryId, "abc");
    EXPECT_TRUE(kp::platform::ClickDlgItem(dialog, kInputFloatUpdateId));
    GetDlgItemTextA(dialog, kInputFloatShownId, shown, sizeof shown);
    EXPECT_STREQ(shown, "2.500000");
    EXPECT_TRUE(kp::platform::ClickDlgItem(dialog, IDOK));
  });
  // Starts at -1 so that the later 0 can only have been written by the call.
  INT_PTR result = -1;
  // The returned value is the last one Update accepted: "abc" came after 2.5 and did not replace
  // it.
  EXPECT_FLOAT_EQ(RunInputFloatDialog(nullptr, &result), 2.5f);
  EXPECT_EQ(result, 0);
}

TEST_F(DlgFrame, ASubclassedControlPassesMessagesOnAndLetsGoOnDestroy) {
  // The creation parameter is 0, so this dialog runs without a frame object behind it.
  HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kInputFloatDialogId), nullptr,
                                   &CDlgframe::DialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND edit = GetDlgItem(dialog, kInputFloatEntryId);
  CControlSubclass subclass;
  ASSERT_TRUE(subclass.Attach(edit));
  // A second Attach is refused, and the check that follows confirms that the control still has the
  // subclass procedure.
  EXPECT_FALSE(subclass.Attach(edit));
  EXPECT_EQ(GetWindowLongPtrA(edit, GWLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(&CControlSubclass::WindowProc));
  // Setting and reading text are messages to the edit, so getting "1.25" back shows that the
  // subclass procedure passes them on to the edit's own one.
  SetDlgItemTextA(dialog, kInputFloatEntryId, "1.25");
  char text[32] = {};
  GetDlgItemTextA(dialog, kInputFloatEntryId, text, sizeof text);
  EXPECT_STREQ(text, "1.25");
  // Destroying the dialog destroys its child edit as well. The subclass must drop its handle then,
  // or it would keep naming a window that no longer exists.
  DestroyWindow(dialog);
  EXPECT_EQ(subclass.GetControl(), nullptr);
}

}  // namespace
