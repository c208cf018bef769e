// Under a display: the program starts without GTK, and the first dialog loads
// it and shows.
#include <gtest/gtest.h>

#include "Platform/DialogModuleTestSupport.h"
#include "dialogs/Dialog.h"

namespace {

using dialogtest::GtkLoaded;

// Whether GTK was loaded when the program started (before any test).
const bool g_gtkAtStart = GtkLoaded();

INT_PTR EndWhenShown(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) EndDialog(dialog, IDOK);
  return FALSE;
}

TEST(DialogModuleLoad, TheFirstDialogLoadsGtk) {
  EXPECT_FALSE(g_gtkAtStart);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(170), nullptr, &EndWhenShown, 0), IDOK);
  EXPECT_TRUE(GtkLoaded());
}

}  // namespace
