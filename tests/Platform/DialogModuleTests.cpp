// The dialogs module (GTK) is loaded when a dialog is first made, not at start,
// and without it every dialog function takes its no-dialog path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/DialogModuleTestSupport.h"
#include "Platform/LayerModuleTestSupport.h"
#include "Platform/WindowTestSupport.h"
#include "dialogs/loader/DialogModule.h"
#include "support/ScopedEnv.h"
#include "win32/Win32Error.h"

namespace {

using dialogtest::GtkLoaded;
using moduletest::LogCapture;

// Whether GTK was loaded when the program started (before any test).
const bool g_gtkAtStart = GtkLoaded();

INT_PTR EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) EndDialog(dialog, IDOK);
  return FALSE;
}

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(DialogModule, GtkIsLoadedWhenTheFirstDialogIsMadeNotAtStart) {
  EXPECT_FALSE(g_gtkAtStart);
  kptest::ScopedEnv display("DISPLAY", nullptr);
  kptest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const bool loadedBefore = kp::dialogs::LoadedDialogModule() != nullptr;
  // Start-up registers the control classes without loading GTK.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  EXPECT_EQ(GetDlgItem(nullptr, 1), nullptr);
  if (!loadedBefore) {
    EXPECT_FALSE(GtkLoaded());
  }
  // The module loads even where GTK then cannot start.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(170), nullptr, &EndAtOnce, 0), -1);
  EXPECT_NE(kp::dialogs::LoadedDialogModule(), nullptr);
  EXPECT_TRUE(GtkLoaded());
}

TEST(DialogModule, WithoutTheModuleNothingIsMadeAndTheReasonIsLoggedOnce) {
  windowtest::OffscreenVideo video;
  ASSERT_TRUE(windowtest::RegisterControlHost(ICC_WIN95_CLASSES, &HostProc, "KpDialogModuleHost"));
  HWND host = CreateWindowExA(0, "KpDialogModuleHost", "host", WS_POPUP, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  {
    LogCapture log;
    kp::dialogs::ScopedMissingDialogModule missing;
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(170), host, &EndAtOnce, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(138), host, &EndAtOnce, 0), nullptr);
    CHOOSECOLORA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = host;
    EXPECT_FALSE(ChooseColorA(&choose));
    for (const char* cls : {WC_BUTTONA, WC_EDITA, TRACKBAR_CLASSA, WC_TREEVIEWA})
      EXPECT_EQ(CreateWindowExA(0, cls, "", WS_CHILD, 0, 0, 50, 20, host,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr),
                nullptr)
          << cls;
    EXPECT_EQ(GetDlgItem(host, 7), nullptr);
    EXPECT_FALSE(EndDialog(host, IDOK));
    char text[8] = "x";
    EXPECT_EQ(GetDlgItemTextA(host, 7, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(InvalidateRect(host, nullptr, TRUE));
    EXPECT_FALSE(kp::platform::ClickDlgItem(host, IDOK));
    kp::platform::OnDialogShown(170, [](HWND) {});

    // One line, with the loader's reason (the file it looked for).
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("libplatform_dialogs.missing.so"), std::string::npos)
        << log.Lines()[0];
  }
  DestroyWindow(host);
  kp::platform::ShutdownWindowSystem();
  UnregisterClassA("KpDialogModuleHost", nullptr);
}

}  // namespace
