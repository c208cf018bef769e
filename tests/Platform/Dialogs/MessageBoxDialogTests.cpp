// MessageBoxA's interactive form under a virtual X display: a GTK message
// dialog with the CP932 texts readable, the type's Japanese buttons, default
// and icon, answered by a click, Return, Escape, the key a button names or
// the close box.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/DialogXSupport.h"
#include "Platform/WindowTestSupport.h"
#include "dialogs/DialogDriver.h"
#include "support/ScopedEnv.h"
#include "window/MessageBox.h"

namespace {

using kp::platform::ShownMessageBox;

class MessageBoxDialogs : public ::testing::Test {
 protected:
  void SetUp() override { kp::platform::UseInteractiveMessageBoxes(); }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    kp::platform::UseScriptedMessageBoxes(IDOK);
  }
};

TEST_F(MessageBoxDialogs, ShowTheTypesButtonsDefaultAndIconInJapanese) {
  struct Case {
    UINT type;
    std::vector<int> ids;
    std::vector<std::string> texts;
    int defaultId;
    const char* icon;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION,
       {IDYES, IDNO},
       {"はい(Y)", "いいえ(N)"},
       IDYES,
       "dialog-question"},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION,
       {IDYES, IDNO},
       {"はい(Y)", "いいえ(N)"},
       IDNO,
       "dialog-warning"},
      {MB_OK | MB_ICONHAND, {IDOK}, {"OK"}, IDOK, "dialog-error"},
      {MB_OKCANCEL | MB_ICONINFORMATION,
       {IDOK, IDCANCEL},
       {"OK", "キャンセル"},
       IDOK,
       "dialog-information"},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
       {IDABORT, IDRETRY, IDIGNORE},
       {"中止(A)", "再試行(R)", "無視(I)"},
       IDIGNORE,
       ""},
  };
  for (const Case& c : cases) {
    ShownMessageBox shown;
    kp::platform::OnMessageBoxShown([&](const ShownMessageBox& box) {
      shown = box;
      kp::platform::PressMessageBoxKey(GDK_KEY_Return);
    });
    // Return presses the default button.
    EXPECT_EQ(MessageBoxA(nullptr, "セーブデータの保存に失敗しました。\n［はい］で再度。", "夕暮れ",
                          c.type),
              c.defaultId)
        << c.type;
    EXPECT_EQ(shown.caption, "夕暮れ");
    EXPECT_EQ(shown.text, "セーブデータの保存に失敗しました。\n［はい］で再度。");
    EXPECT_EQ(shown.buttonIds, c.ids) << c.type;
    EXPECT_EQ(shown.buttonTexts, c.texts) << c.type;
    EXPECT_EQ(shown.defaultId, c.defaultId) << c.type;
    EXPECT_EQ(shown.icon, c.icon) << c.type;
    EXPECT_NE(shown.xWindow, 0u) << c.type;
  }
}

TEST_F(MessageBoxDialogs, AClickOrTheKeyItNamesGivesItsButtonAndEscapeTheEscapeAnswer) {
  struct Case {
    const char* name;
    UINT type;
    void (*answer)();
    int result;
  } cases[] = {
      {"click no", MB_YESNO, [] { kp::platform::ClickMessageBoxButton(IDNO); }, IDNO},
      {"click retry", MB_RETRYCANCEL, [] { kp::platform::ClickMessageBoxButton(IDRETRY); },
       IDRETRY},
      {"Escape on yes/no/cancel", MB_YESNOCANCEL,
       [] { kp::platform::PressMessageBoxKey(GDK_KEY_Escape); }, IDCANCEL},
      {"Escape on OK", MB_OK, [] { kp::platform::PressMessageBoxKey(GDK_KEY_Escape); }, IDOK},
      // The keys the buttons name, whichever button is the default.
      {"Y on yes/no", MB_YESNO | MB_DEFBUTTON2, [] { kp::platform::PressMessageBoxKey(GDK_KEY_y); },
       IDYES},
      {"N on yes/no", MB_YESNO, [] { kp::platform::PressMessageBoxKey(GDK_KEY_n); }, IDNO},
      {"Shift+N on yes/no/cancel", MB_YESNOCANCEL,
       [] { kp::platform::PressMessageBoxKey(GDK_KEY_N); }, IDNO},
      {"R on retry/cancel", MB_RETRYCANCEL, [] { kp::platform::PressMessageBoxKey(GDK_KEY_r); },
       IDRETRY},
      {"I on abort/retry/ignore", MB_ABORTRETRYIGNORE,
       [] { kp::platform::PressMessageBoxKey(GDK_KEY_i); }, IDIGNORE},
      // A key no button names answers nothing: Escape still gets its answer.
      {"A then Escape on yes/no/cancel", MB_YESNOCANCEL,
       [] {
         kp::platform::PressMessageBoxKey(GDK_KEY_a);
         kp::platform::PressMessageBoxKey(GDK_KEY_Escape);
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    kp::platform::OnMessageBoxShown([&](const ShownMessageBox& box) {
      c.answer();
      kp::platform::DrainDialogEvents();  // (Escape closes through a queued event)
      // A key that answered nothing leaves the box open: another button ends
      // it with a wrong answer rather than no end.
      for (int id : box.buttonIds)
        if (id != c.result && kp::platform::ClickMessageBoxButton(id)) break;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.result) << c.name;
  }
}

// Over the game's SDL window: modal (the window takes no input meanwhile),
// staying over it, and gone from the screen when the answer comes back.
TEST_F(MessageBoxDialogs, IsModalOverItsOwnerAndLeavesTheScreenWhenAnswered) {
  kptest::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  ASSERT_TRUE(windowtest::RegisterControlHost(ICC_WIN95_CLASSES, &DefWindowProcA, "KpBoxOwner"));
  HWND owner = CreateWindowExA(0, "KpBoxOwner", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                               640, 360, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  xtest::XConnection x(XOpenDisplay(nullptr));
  ASSERT_NE(x, nullptr);
  ShownMessageBox shown;
  bool ownerEnabled = true;
  bool wasViewable = false;
  kp::platform::OnMessageBoxShown([&](const ShownMessageBox& box) {
    shown = box;
    ownerEnabled = IsWindowEnabled(owner);
    kp::platform::DrainDialogEvents();
    wasViewable = xtest::IsOnScreen(x.get(), box.xWindow);
    kp::platform::ClickMessageBoxButton(IDYES);
  });
  EXPECT_EQ(MessageBoxA(owner, "終了しますか？", "確認", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_TRUE(shown.transient);
  EXPECT_TRUE(shown.modal);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(wasViewable);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(xtest::IsOnScreen(x.get(), shown.xWindow)) << "the answered box stays on the screen";
  DestroyWindow(owner);
  UnregisterClassA("KpBoxOwner", nullptr);
  kp::platform::ShutdownWindowSystem();
}

}  // namespace
