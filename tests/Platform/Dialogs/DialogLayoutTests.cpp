// Every dialog template of the program and of the start-up library, made as
// the player would see it (a child page inside a host dialog): no two shown
// controls overlap, and every text shows whole in its control.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Program/ProgramResources.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "win32/Win32Module.h"

namespace {

INT_PTR Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct Placed {
  HWND control;
  std::string kind;
  RECT rect;  // in the dialog's client area
};

bool Intersect(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The shown controls of a dialog, placed in its client area; frames, group
// boxes and lines (which hold or part others) left out, and controls lying
// wholly outside the client area (clipped away, as a window clips them).
std::vector<Placed> ShownControls(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  std::vector<Placed> shown;
  for (HWND control : kp::platform::DialogControls(dialog)) {
    if (!(GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE)) continue;
    const std::string kind = kp::platform::WidgetKind(control);
    if (kind == "GtkFrame" || kind == "GtkSeparator" || kind.empty()) continue;
    RECT r{};
    GetWindowRect(control, &r);
    r.left -= origin.x;
    r.right -= origin.x;
    r.top -= origin.y;
    r.bottom -= origin.y;
    if (!Intersect(r, client)) continue;
    shown.push_back({control, kind, r});
  }
  return shown;
}

void ExpectWholeAndApart(HWND dialog, const std::string& name) {
  const std::vector<Placed> shown = ShownControls(dialog);
  for (size_t i = 0; i < shown.size(); ++i) {
    const Placed& a = shown[i];
    const int id = GetDlgCtrlID(a.control);
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(Intersect(a.rect, shown[j].rect))
          << name << ": control " << id << " (" << a.kind << ") overlaps control "
          << GetDlgCtrlID(shown[j].control) << " (" << shown[j].kind << ")";
    if (a.kind != "GtkLabel" && a.kind != "GtkCheckButton" && a.kind != "GtkRadioButton" &&
        a.kind != "GtkButton")
      continue;
    int width = 0, height = 0;
    ASSERT_TRUE(kp::platform::WidgetNaturalSize(a.control, &width, &height));
    EXPECT_LE(width, a.rect.right - a.rect.left)
        << name << ": the text of control " << id << " (" << a.kind << ", \""
        << kp::platform::WidgetText(a.control) << "\") is cut";
  }
}

// The dialog templates of a resource table.
std::vector<DWORD> Templates(const KP_RESOURCE_ENTRY* table) {
  std::vector<DWORD> ids;
  for (; table && table->type != 0; ++table)
    if (table->type == 5) ids.push_back(table->id);
  return ids;
}

void CheckTemplates(HINSTANCE instance, const KP_RESOURCE_ENTRY* table, const char* source) {
  // Child pages are shown inside a host, as the settings sheet shows them.
  HWND host = nullptr;
  for (DWORD id : Templates(table)) {
    const std::string name = std::string(source) + " template " + std::to_string(id);
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(id), nullptr, &Quiet, 0);
    if (!dialog) {
      // A child page: its host is the settings frame.
      if (!host) host = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(170), nullptr, &Quiet, 0);
      ASSERT_NE(host, nullptr);
      dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(id), host, &Quiet, 0);
    }
    ASSERT_NE(dialog, nullptr) << name;
    ExpectWholeAndApart(dialog, name);
    DestroyWindow(dialog);
  }
  if (host) DestroyWindow(host);
}

TEST(DialogLayout, EveryProgramTemplateShowsItsControlsWholeAndApart) {
  CheckTemplates(nullptr, KpResourceTable, "program");
}

TEST(DialogLayout, TheStartUpLibrarysTemplateShowsItsControlsWholeAndApart) {
  HMODULE module = LoadLibraryA("TpxBootCfgA.dll");
  ASSERT_NE(module, nullptr);
  const auto* table =
      reinterpret_cast<const KP_RESOURCE_ENTRY*>(GetProcAddress(module, KP_RESOURCE_TABLE_SYMBOL));
  ASSERT_NE(table, nullptr);
  CheckTemplates(reinterpret_cast<HINSTANCE>(module), table, "start-up library");
  FreeLibrary(module);
}

}  // namespace
