/*
 * Forwards each test action or query to one function in kp::dialogs, holding no state and adding
 * no check, so refusals come from there.
 */
#include "dialogs/DialogDriverLists.h"

namespace kp::platform {

bool ChooseComboItem(HWND combo, int index) { return dialogs::UserChooseComboItem(combo, index); }

bool BrowseComboItem(HWND combo, int index) { return dialogs::UserBrowseComboItem(combo, index); }

std::vector<std::string> ComboItemTexts(HWND combo) {
  return dialogs::ComboShownTexts(combo, nullptr);
}

int ComboShownItem(HWND combo) {
  int active = -1;
  // The index starts at -1, so it reads as none if the call sets nothing; the texts are dropped.
  dialogs::ComboShownTexts(combo, &active);
  return active;
}

bool ClickListBoxRow(HWND list, int row, int x) {
  return dialogs::UserClickListBoxRow(list, row, x);
}

int ListBoxShownRow(HWND list) { return dialogs::ListBoxShownSelection(list); }

bool PaintListBox(HWND list, std::vector<DWORD>* pixels, int* width, int* height) {
  return dialogs::PaintListBoxPicture(list, pixels, width, height);
}

}  // namespace kp::platform
