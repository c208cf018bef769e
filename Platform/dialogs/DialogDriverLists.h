// The test driver's actions on drop-down lists and list boxes
// (dialogs/ComboListControls.h), made through the same paths GTK's events
// take, and what those controls show.
#pragma once

#include <string>
#include <vector>

#include "dialogs/ComboListControls.h"

namespace kp::platform {

// The player opens the drop-down list and picks the item (the shown one
// again as well); false when the list is disabled, hidden or has no such item.
bool ChooseComboItem(HWND combo, int index);
// The player opens the list, passes over the item and closes the list
// without a choice.
bool BrowseComboItem(HWND combo, int index);
// The texts the drop-down list offers (CP932), in order.
std::vector<std::string> ComboItemTexts(HWND combo);
// The item the closed drop-down list shows (-1: none).
int ComboShownItem(HWND combo);

// A click on a list box row at x pixels from the list's left edge.
bool ClickListBoxRow(HWND list, int row, int x);
// The row the list box shows selected (-1: none).
int ListBoxShownRow(HWND list);
// The list box's rows as its parent draws them now: width × height pixels
// 0x00RRGGBB, rows top down, the whole content (every row).
bool PaintListBox(HWND list, std::vector<DWORD>* pixels, int* width, int* height);

}  // namespace kp::platform
