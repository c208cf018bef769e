// List view columns as the debug list windows use them, on a list made in a
// dialog shown with GTK: widths, the column order array, grid lines, header
// drag and drop, the header notifications of the player's changes, and tips
// over the columns' rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/VpakWriter.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/ListViewColumns.h"
#include "support/TempDir.h"
#include "window/Window.h"

namespace {

namespace p = kp::platform;

std::vector<UINT>& HeaderCodes() {
  static std::vector<UINT> codes;
  return codes;
}

LRESULT g_previousProc = 0;
// The dialog's own procedure with the header notifications recorded.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == HDN_ENDTRACKA || code == HDN_ENDDRAG) HeaderCodes().push_back(code);
  }
  return CallWindowProcA(reinterpret_cast<WNDPROC>(g_previousProc), window, message, wParam,
                         lParam);
}

std::vector<INT> Order(HWND list, size_t count) {
  std::vector<INT> order(count, -1);
  SendMessageA(list, LVM_GETCOLUMNORDERARRAY, count, reinterpret_cast<LPARAM>(order.data()));
  return order;
}

TEST(ListViewColumns, WidthsAndOrderFollowThePlayerAndTheProgram) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  kptest::TempDir dir;
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  kp::cd3::Table table;
  table.code.push_back({});
  table.names[kp::cd3::kLabelTable].push_back({"start", 0});
  std::vector<BYTE> bytes;
  std::string error;
  ASSERT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  CVpakWriter archive;
  ASSERT_EQ(archive.AddBytes("main.cd3", bytes.data(), bytes.size()), S_OK);
  ASSERT_EQ(archive.Write((dir.enginePath() + "CDFiles.arc").c_str()), S_OK);

  p::ClearDialogActions();
  HeaderCodes().clear();
  bool ran = false;
  p::OnDialogShown(kScenarioJumpDialogId, [&](HWND d) {
    ran = true;
    g_previousProc = SetWindowLongPtrA(d, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "List", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0,
                                300, 100, d, reinterpret_cast<HMENU>(0x64), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    const char* titles[] = {"store", "index", "name", "value"};
    for (int i = 0; i < 4; ++i) {
      LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 40 + 10 * i, const_cast<char*>(titles[i]), 0, i};
      ASSERT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column)), i);
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0), 60);
    EXPECT_EQ(Order(list, 4), (std::vector<INT>{0, 1, 2, 3}));
    // Without header drag and drop the player cannot move a column.
    EXPECT_FALSE(p::MoveListColumn(list, 0, 2));
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);

    // The player's changes are kept and reported.
    EXPECT_TRUE(p::ResizeListColumn(list, 1, 95));
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0), 95);
    EXPECT_TRUE(p::MoveListColumn(list, 0, 2));
    EXPECT_EQ(Order(list, 4), (std::vector<INT>{1, 2, 0, 3}));
    EXPECT_EQ(HeaderCodes(), (std::vector<UINT>{HDN_ENDTRACKA, HDN_ENDDRAG}));

    // The program's changes are kept silently; a wrong array is refused.
    HeaderCodes().clear();
    const INT order[] = {3, 0, 2, 1};
    EXPECT_TRUE(SendMessageA(list, LVM_SETCOLUMNORDERARRAY, 4, reinterpret_cast<LPARAM>(order)));
    EXPECT_EQ(Order(list, 4), (std::vector<INT>{3, 0, 2, 1}));
    const INT repeated[] = {3, 3, 2, 1};
    EXPECT_FALSE(
        SendMessageA(list, LVM_SETCOLUMNORDERARRAY, 4, reinterpret_cast<LPARAM>(repeated)));
    EXPECT_FALSE(SendMessageA(list, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
    EXPECT_EQ(Order(list, 4), (std::vector<INT>{3, 0, 2, 1}));
    EXPECT_TRUE(SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, 120));
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0), 120);
    EXPECT_TRUE(HeaderCodes().empty());
    // The player moves the first column shown (3) to the end.
    EXPECT_TRUE(p::MoveListColumn(list, 0, 3));
    EXPECT_EQ(Order(list, 4), (std::vector<INT>{0, 2, 1, 3}));
    EXPECT_EQ(HeaderCodes(), std::vector<UINT>{HDN_ENDDRAG});

    // Tips over rectangles (a header's columns) follow their new rectangles;
    // a tip over the whole control stays the control's.
    HWND tips = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                d, nullptr, nullptr, nullptr);
    ASSERT_NE(tips, nullptr);
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = list;
    tool.uId = 1;
    tool.rect = RECT{0, 0, 40, 20};
    tool.lpszText = const_cast<LPSTR>("store の説明");
    ASSERT_TRUE(SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(p::TooltipAt(list, 10, 5), "store の説明");
    EXPECT_EQ(p::TooltipAt(list, 50, 5), "");
    tool.rect = RECT{40, 0, 135, 20};
    SendMessageA(tips, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(p::TooltipAt(list, 10, 5), "");
    EXPECT_EQ(p::TooltipAt(list, 50, 5), "store の説明");
    HWND label = GetDlgItem(d, IDC_JUMP_LABEL_NAME);
    TOOLINFOA whole{};
    whole.cbSize = sizeof whole;
    whole.hwnd = label;
    GetClientRect(label, &whole.rect);
    whole.lpszText = const_cast<LPSTR>("label");
    ASSERT_TRUE(SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&whole)));
    EXPECT_EQ(p::WidgetTooltip(label), "label");
    DestroyWindow(tips);
    EndDialog(d, IDCANCEL);
  });
  SScenarioJumpRecord record{};
  EXPECT_EQ(RunScenarioJumpDialog(nullptr, &record), IDCANCEL);
  EXPECT_TRUE(ran);
  p::ClearDialogActions();
  SetDataFolder("");
}

}  // namespace
