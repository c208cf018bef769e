// The developers' list and log windows shown with GTK as frame windows of
// their own class: the empty first row, header tips that follow resized and
// dragged columns, rows' data freed, close saving the placement and hiding,
// the placement read back (a damaged file ignored), pages by name with the
// columns carried, and a worker thread's log line on its page.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Common/DebugControl/DebugListWindow.h"
#include "Common/DebugControl/DebugLogListener.h"
#include "Common/DebugControl/DebugWindows.h"
#include "Lib/app/Log.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"
#include "dialogs/ListViewColumns.h"
#include "support/TempDir.h"

namespace {

namespace p = kp::platform;

// At these widths the columns span 0 to 50, 50 to 110 and 110 to 180, which the tooltip positions
// below depend on. The second has no tip text on purpose.
const SDebugListColumn kColumns[] = {
    {"one", 50, "first column"}, {"two", 60, nullptr}, {"three", 70, "third column"}};
const SDebugListCreateInfo kInfo{kColumns, 3};

// Counts the rows' data handed back.
class CountingList : public CDebugListWindow {
 public:
  void FreeRowData(LPARAM data) override { freed.push_back(data); }
  std::vector<LPARAM> freed;
};

class DebugListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // The log and variables windows write their placement files into this folder, so each test
    // gets a fresh one.
    SetDebugWindowFolder(dir.enginePath().c_str());
  }
  // The debug windows, the log listener and the folder setting are shared by the whole process and
  // would carry over into the next test. The temporary folder is a member and still exists while
  // this runs.
  void TearDown() override {
    CloseDebugWindows();
    DetachDebugLogListener();
    SetDebugWindowFolder(nullptr);
  }
  std::string File(const char* name) { return dir.enginePath() + name; }
  kptest::TempDir dir;
};

TEST_F(DebugListWindowTest, TheListStartsWithAnEmptyRowAndItsTipsFollowTheColumns) {
  CountingList window;
  ASSERT_TRUE(window.OpenTopLevel("list", kInfo, File("list.dblw").c_str(), nullptr,
                                  static_cast<UINT>(-1)));
  window.Show();
  p::DrainDialogEvents();
  const HWND list = window.GetList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(window.GetRowCount(), 1);
  EXPECT_EQ(p::ListCellText(list, 0, 0), "");
  EXPECT_EQ(p::TooltipAt(list, 10, 5), "first column");
  // x = 80 falls in the second column, 50 to 110.
  EXPECT_EQ(p::TooltipAt(list, 80, 5), "two");  // no tip text: the column's
  EXPECT_EQ(p::TooltipAt(list, 140, 5), "third column");

  // Wider first column: the tips move with the header.
  ASSERT_TRUE(p::ResizeListColumn(list, 0, 100));
  p::DrainDialogEvents();
  EXPECT_EQ(p::TooltipAt(list, 80, 5), "first column");
  EXPECT_EQ(p::TooltipAt(list, 130, 5), "two");
  // The third column dragged to the front.
  ASSERT_TRUE(p::MoveListColumn(list, 2, 0));
  p::DrainDialogEvents();
  EXPECT_EQ(p::TooltipAt(list, 10, 5), "third column");
  EXPECT_EQ(p::TooltipAt(list, 100, 5), "first column");

  // Rows' data is handed back as rows go.
  window.DeleteAllRows();
  EXPECT_EQ(window.AddRow({"a", "b", "c"}, 11), 0);
  // A row may have fewer texts than there are columns.
  EXPECT_EQ(window.AddRow({"d"}, 12), 1);
  EXPECT_EQ(window.AddRow({"e"}, 13), 2);
  EXPECT_EQ(p::ListCellText(list, 0, 2), "c");
  window.DeleteRow(1);
  EXPECT_EQ(window.freed, (std::vector<LPARAM>{12}));
  window.DeleteAllRows();
  // Rows 11 and 13 were left after the single deletion and are released from the top down.
  EXPECT_EQ(window.freed, (std::vector<LPARAM>{12, 11, 13}));
  window.AddRow({"f"}, 14);
  // Destroying the window must release the data of rows still in the list.
  DestroyWindow(window.GetWindow());
  EXPECT_EQ(window.freed.back(), 14);
}

TEST_F(DebugListWindowTest, CloseSavesAndHidesAndTheNextWindowOpensThere) {
  const std::string path = File("list.dblw");
  {
    CDebugListWindow window;
    ASSERT_TRUE(window.OpenTopLevel("list", kInfo, path.c_str(), nullptr, static_cast<UINT>(-1)));
    window.Show();
    SetWindowPos(window.GetWindow(), nullptr, 120, 80, 500, 300, SWP_NOZORDER);
    ASSERT_TRUE(p::ResizeListColumn(window.GetList(), 1, 90));
    // Moves the column at position 0 to position 2, so 0, 1, 2 becomes 1, 2, 0.
    ASSERT_TRUE(p::MoveListColumn(window.GetList(), 0, 2));
    p::DrainDialogEvents();
    // SendMessage returns only after the close has been handled, so the window is already hidden
    // and its placement written.
    SendMessageA(window.GetWindow(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window.IsShown());
    EXPECT_FALSE(IsWindowVisible(window.GetWindow()));
  }
  SDebugWindowPlacement saved;
  ASSERT_TRUE(LoadDebugPlacementFile(path.c_str(), &saved));
  EXPECT_EQ(saved.left, 120);
  EXPECT_EQ(saved.top, 80);
  EXPECT_EQ(saved.width, 500);
  EXPECT_EQ(saved.height, 300);
  // Widths are stored by column index, not by shown position: the 90 stays second although that
  // column is now shown first.
  EXPECT_EQ(saved.widths, (std::vector<INT>{50, 90, 70}));
  EXPECT_EQ(saved.order, (std::vector<INT>{1, 2, 0}));

  CDebugListWindow again;
  ASSERT_TRUE(again.OpenTopLevel("list", kInfo, path.c_str(), nullptr, static_cast<UINT>(-1)));
  RECT rect{};
  GetWindowRect(again.GetWindow(), &rect);
  EXPECT_EQ(rect.left, 120);
  EXPECT_EQ(rect.right - rect.left, 500);
  std::vector<INT> widths, order;
  again.GetColumns(&widths, &order);
  EXPECT_EQ(widths, saved.widths);
  EXPECT_EQ(order, saved.order);
  // Column 1 is now leftmost and has no tip text, so its title appears.
  EXPECT_EQ(p::TooltipAt(again.GetList(), 10, 5), "two");

  // A damaged file: the window opens at its defaults.
  std::string bytes = dir.read("list.dblw");
  // Flips a bit in the stored top edge, which the CRC covers, so the file is refused as a whole
  // and the columns return to those in kInfo.
  bytes[8] ^= 0x40;
  dir.write("list.dblw", bytes);
  CDebugListWindow third;
  ASSERT_TRUE(third.OpenTopLevel("list", kInfo, path.c_str(), nullptr, static_cast<UINT>(-1)));
  third.GetColumns(&widths, &order);
  EXPECT_EQ(widths, (std::vector<INT>{50, 60, 70}));
  EXPECT_EQ(order, (std::vector<INT>{0, 1, 2}));
}

TEST_F(DebugListWindowTest, PagesGoByNameAndCarryTheShownPagesColumns) {
  CDebugMultiPageLogWindow window;
  ASSERT_TRUE(
      window.OpenTopLevel("log", kInfo, File("log.dblw").c_str(), nullptr, static_cast<UINT>(-1)));
  window.Show();
  // Asking for a page by an unknown name creates it; asking again returns the same window. The
  // first page made becomes the current one.
  CDebugListWindow* a = window.Page("a");
  CDebugListWindow* b = window.Page("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(window.Page("a"), a);
  EXPECT_EQ(window.CurrentPage(), a);
  // ShowPage does not create pages. The value is the HRESULT form of the Win32 error
  // ERROR_NOT_FOUND.
  EXPECT_EQ(window.ShowPage("none"), static_cast<HRESULT>(0x80070490));
  EXPECT_EQ(window.ShowPage("a"), S_OK);
  // Only page "a" is changed here, so the same widths and order on "b" later must have been
  // carried over by the switch.
  ASSERT_TRUE(p::ResizeListColumn(a->GetList(), 2, 33));
  ASSERT_TRUE(p::MoveListColumn(a->GetList(), 2, 0));
  // The player picks "b" in the drop-down list.
  ASSERT_EQ(p::ComboItemTexts(window.GetCombo()), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(p::ChooseComboItem(window.GetCombo(), 1));
  p::DrainDialogEvents();
  EXPECT_EQ(window.CurrentPage(), b);
  EXPECT_TRUE(IsWindowVisible(b->GetWindow()));
  EXPECT_FALSE(IsWindowVisible(a->GetWindow()));
  std::vector<INT> widths, order;
  b->GetColumns(&widths, &order);
  EXPECT_EQ(widths, (std::vector<INT>{50, 60, 33}));
  EXPECT_EQ(order, (std::vector<INT>{2, 0, 1}));
  // The page fills the window below the drop-down list.
  RECT client{}, combo{}, page{};
  // Window rectangles are in screen coordinates and client rectangles start at 0, so only the
  // height of the drop-down list is taken from its rectangle.
  GetClientRect(window.GetWindow(), &client);
  GetWindowRect(window.GetCombo(), &combo);
  GetClientRect(b->GetWindow(), &page);
  EXPECT_EQ(page.right, client.right);
  EXPECT_EQ(page.bottom, client.bottom - (combo.bottom - combo.top));
}

TEST_F(DebugListWindowTest, AWorkerThreadsLineShowsOnItsLevelsPage) {
  // The window must be open before the worker logs, so that the line is caught.
  ASSERT_TRUE(ToggleDebugLogWindow(nullptr));
  CDebugMultiPageLogWindow* log = GetDebugLogWindow();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->IsShown());
  std::thread worker([] { LOG_WARNING("from the worker %d", 7); });
  worker.join();
  // The worker's line is queued first and put on its page by this call, on the thread that owns
  // the windows.
  FeedDebugLogWindow();
  CDebugListWindow* page = log->Page("warning");
  ASSERT_NE(page, nullptr);
  // The newest line is in the last row; rows above it may come from elsewhere.
  const int last = page->GetRowCount() - 1;
  ASSERT_GE(last, 0);
  // Column 4 holds the message and column 2 the source file.
  EXPECT_EQ(p::ListCellText(page->GetList(), last, 4), "from the worker 7");
  EXPECT_NE(p::ListCellText(page->GetList(), last, 2).find("DebugListWindowTest"),
            std::string::npos);
  // F6 again hides it; its placement file is written beside the program.
  ASSERT_TRUE(ToggleDebugLogWindow(nullptr));
  // Toggling off hides the window without destroying it, so the pointer can still be used.
  EXPECT_FALSE(log->IsShown());
  SDebugWindowPlacement placement;
  EXPECT_TRUE(LoadDebugPlacementFile(File("DebugLog.dblw").c_str(), &placement));
  EXPECT_EQ(placement.widths.size(), 5u);
}

TEST_F(DebugListWindowTest, TheVariablesWindowTogglesAndKeepsARowWithoutDefinitions) {
  ASSERT_TRUE(ToggleDebugVariablesWindow(nullptr));
  CDebugListWindow* variables = GetDebugVariablesWindow();
  ASSERT_NE(variables, nullptr);
  EXPECT_TRUE(variables->IsShown());
  EXPECT_EQ(variables->GetColumnCount(), 4);
  // With no variables defined, the empty first row is what remains.
  EXPECT_EQ(variables->GetRowCount(), 1);
  ASSERT_TRUE(ToggleDebugVariablesWindow(nullptr));
  EXPECT_FALSE(variables->IsShown());
  SDebugWindowPlacement placement;
  // The second toggle wrote this file, with one width for each of the four columns.
  ASSERT_TRUE(LoadDebugPlacementFile(File("DebugVars.dblw").c_str(), &placement));
  EXPECT_EQ(placement.widths.size(), 4u);
}

}  // namespace
