// Dialogs without a display: they cannot be shown, and say so.
#include <gtest/gtest.h>

#include "dialogs/Dialog.h"
#include "support/ScopedEnv.h"

namespace {

// If a dialog did open, this would end it during WM_INITDIALOG and the call would return IDOK (1)
// instead of -1, so the test fails at once rather than waiting for a click.
INT_PTR EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) EndDialog(dialog, IDOK);
  return FALSE;
}

TEST(DialogHeadless, ModalDialogsGiveMinusOneWithoutDisplayOrTemplate) {
  // GTK can reach a screen through X11 or Wayland, so both variables are overridden; with one left
  // in place it could still start.
  kptest::ScopedEnv display("DISPLAY", nullptr);
  kptest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // The settings frame is in the program's table, but GTK cannot start.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(170), nullptr, &EndAtOnce, 0), -1);
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(138), nullptr, &EndAtOnce, 0), nullptr);
  // No such template.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, &EndAtOnce, 0), -1);
}

TEST(DialogHeadless, TheProgramTableHoldsTheSettingsTemplates) {
  for (int id : {170, 171, 138, 197, 141, 165, 174, 206, 172, 151}) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_DIALOG);
    ASSERT_NE(resource, nullptr) << id;
    const auto* t =
        static_cast<const KP_DLGTEMPLATE*>(LockResource(LoadResource(nullptr, resource)));
    ASSERT_NE(t, nullptr);
    EXPECT_GT(t->itemCount, 0u) << id;
    // Compares two booleans: 170, the frame, must lack WS_CHILD, and the nine other templates must
    // have it.
    EXPECT_EQ((t->style & WS_CHILD) != 0, id != 170) << id;
  }
}

}  // namespace

namespace {

// MS UI Gothic and the face with Ｐ share the proportional IPAPGothic; the face without it gets the
// fixed-width IPAGothic.
TEST(DialogFonts, DialogFacesResolveToTheInstalledGothicFaces) {
  struct Case {
    const char* face;
    const char* family;
  } cases[] = {{"MS UI Gothic", "IPAPGothic"},
               {"ＭＳ Ｐゴシック", "IPAPGothic"},
               {"ＭＳ ゴシック", "IPAGothic"}};
  for (const Case& c : cases) {
    char family[64] = "";
    ASSERT_TRUE(kp::platform::ResolveFontFamily(c.face, FW_NORMAL, family, sizeof family))
        << c.face;
    EXPECT_STREQ(family, c.family) << c.face;
  }
}

}  // namespace
