// The settings sheet's frame (dialog 170) with a tree-view sheet of test
// pages: tree order and texts, refused pages, the heading, page changes and
// their veto, one page window at a time, the buttons, close-only mode and the
// order in which the frame calls its callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Common/SystemOption/SettingListProp.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "support/LogCapture.h"

namespace {

// What the callbacks and the test pages saw.
struct SRecorder {
  // Callback names in call order, as Record appends them; a shown page also carries its id, as in
  // "shown 7".
  std::vector<std::string> events;
  // What OnOk hands back to the frame: true lets it close, false keeps it open. OnCancel uses
  // cancelAnswer the same way.
  bool okAnswer = true;
  bool cancelAnswer = true;
  // The argument of each reset call: a page id from button 1119, -1 from button 1118.
  std::vector<INT_PTR> resets;
  // Up at WM_INITDIALOG and down at WM_DESTROY, so a value of 1 after a page change shows that the
  // previous page window was really destroyed.
  int pagesAlive = 0;
  // Only ever counts up, so a page rebuilt in place shows here although pagesAlive is back at 1.
  int pageInits = 0;
};
// The page procedure reaches the recorder through this pointer; it is set only while a test of the
// fixture runs.
SRecorder* g_recorder = nullptr;

// Logs one callback and passes the answer through as the callback's result. The argument is read
// only for "shown", where it must be a pointer to an SSettingPageShown cast to an integer. Without
// a recorder nothing is logged and the result is false.
bool Record(const char* name, void* user, INT_PTR argument = 0, bool answer = true) {
  auto* r = static_cast<SRecorder*>(user);
  if (!r) return false;
  // The longest entry is "shown " with an 11-character negative int and the terminator, 18 bytes
  // in all.
  char event[32];
  if (std::string(name) == "shown")
    std::snprintf(event, sizeof event, "shown %d",
                  static_cast<int>(reinterpret_cast<const SSettingPageShown*>(argument)->pageId));
  else
    std::snprintf(event, sizeof event, "%s", name);
  r->events.push_back(event);
  return answer;
}
bool OnInit(HWND, INT_PTR, void* user) { return Record("init", user); }
bool OnDestroy(HWND, INT_PTR, void* user) { return Record("destroy", user); }
// Reads the answer out of user before Record can test it for null, so the parameter block must
// carry a recorder. OnCancel and OnReset need the same.
bool OnOk(HWND, INT_PTR, void* user) {
  return Record("ok", user, 0, static_cast<SRecorder*>(user)->okAnswer);
}
bool OnCancel(HWND, INT_PTR, void* user) {
  return Record("cancel", user, 0, static_cast<SRecorder*>(user)->cancelAnswer);
}
bool OnReset(HWND, INT_PTR page, void* user) {
  static_cast<SRecorder*>(user)->resets.push_back(page);
  return Record("reset", user);
}
bool OnShown(HWND, INT_PTR shown, void* user) { return Record("shown", user, shown); }
bool OnLeave(HWND, INT_PTR, void* user) { return Record("leave", user); }

// Shared by all the test pages. The expectation at WM_INITDIALOG holds only if the user pointer of
// the parameter block is already in DWLP_USER by the time a page is initialised.
INT_PTR TestPageProc(HWND page, UINT message, WPARAM, LPARAM) {
  if (!g_recorder) return 0;
  if (message == WM_INITDIALOG) {
    EXPECT_EQ(GetWindowLongPtrA(page, DWLP_USER), reinterpret_cast<LONG_PTR>(g_recorder));
    ++g_recorder->pagesAlive;
    ++g_recorder->pageInits;
  }
  if (message == WM_DESTROY) --g_recorder->pagesAlive;
  return 0;
}

// Each row starts with id, parent id (-1 for a root), title and dialog template. A parent stands
// before its child, as 1 does before 7. The block passes no row count, so the row with id -1 ends
// the table.
const SSettingPageDef kPages[] = {
    {1, -1, "一", 138, &TestPageProc, 0, kSettingPageCanReset, nullptr},
    {7, 1, "詳細", 141, &TestPageProc, 0, 0, nullptr},
    {5, -1, nullptr, 174, &TestPageProc, 0, kSettingPageCanReset, nullptr},
    {9, -1, "壊れ", 9999, &TestPageProc, 0, kSettingPageCanReset, nullptr},  // no such template
    {-1, -1, nullptr, 0, nullptr, 0, 0, nullptr},
};

// The 80-byte buffer is larger than the sheet's 64-byte title limit, so a shortened title was cut
// by the sheet and not by this read. A read that fills nothing in gives an empty string.
std::string TreeText(HWND tree, HTREEITEM item) {
  char text[80] = "";
  TVITEMA read{};
  read.mask = TVIF_TEXT;
  read.hItem = item;
  read.pszText = text;
  read.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read));
  return text;
}

class SettingFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    kp::platform::ClearDialogActions();
    g_recorder = &m_recorder;
    m_param.pages = kPages;
    m_param.recordSize = sizeof(SSettingPageDef);
    // Names no page to start with; the frame then opens page 1. A test that wants another one sets
    // the id before Run.
    m_param.startPage = -1;
    m_param.onInit = &OnInit;
    m_param.onDestroy = &OnDestroy;
    m_param.onOk = &OnOk;
    m_param.onCancel = &OnCancel;
    m_param.onReset = &OnReset;
    m_param.onPageShown = &OnShown;
    m_param.onPageLeave = &OnLeave;
    // One pointer serves both ways: the callbacks get it as user, the pages find it in DWLP_USER.
    m_param.user = &m_recorder;
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    // The recorder is a member of the fixture and goes away with it; with null here, TestPageProc
    // ignores any message that comes later.
    g_recorder = nullptr;
  }
  // Runs the frame with the action once it shows; ok tells how it ended.
  bool Run(std::function<void(HWND, CSettingListProp&)> action, bool* ok) {
    // Lives only for this call, so an action must not keep the frame or its sheet beyond its own
    // run.
    CSettingListProp frame;
    EXPECT_TRUE(frame.SetParam(&m_param));
    kp::platform::OnDialogShown(170, [&](HWND d) {
      action(d, frame);
      // An action that leaves the dialog open would keep DoModal from returning. Ending it with 0
      // counts as not OK, so ok becomes false. The checks skip a dialog the action has already
      // closed.
      if (IsWindow(d) && IsWindowVisible(d)) EndDialog(d, 0);
    });
    const bool ran = frame.DoModal(nullptr, nullptr, ok);
    // Read after the dialog has closed: the frame still knows its last page then, which the tests
    // compare through m_lastPage.
    m_lastPage = frame.CurrentPage();
    return ran;
  }

  SRecorder m_recorder;
  SSettingListPropParam m_param{};
  // Neither a page id nor the -1 for "no page", so a value never written by Run stands out.
  LONG m_lastPage = -2;
};

TEST_F(SettingFrame, TheTreeListsThePagesAndTheHeadingFollowsTheCurrentOne) {
  bool ok = true;
  ASSERT_TRUE(Run(
      [&](HWND d, CSettingListProp& frame) {
        CListPropSheet& sheet = frame.Sheet();
        HWND tree = sheet.TreeWindow();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(GetDlgCtrlID(tree), 1142);
        EXPECT_EQ(GetDlgItem(d, 1143), nullptr);  // the page placeholder gave way
        // Table order; a page without a title reads "item <id>".
        HTREEITEM root =
            reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        // Walks the root items and their siblings only. Page 7 hangs below page 1 and is therefore
        // looked up by id afterwards.
        std::vector<std::string> roots;
        for (HTREEITEM i = root; i;
             i = reinterpret_cast<HTREEITEM>(
                 SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
          roots.push_back(TreeText(tree, i));
        // Page 9 is listed although its template does not exist: the template matters only once
        // the page is to be shown.
        EXPECT_EQ(roots, (std::vector<std::string>{"一", "item 5", "壊れ"}));
        EXPECT_EQ(TreeText(tree, sheet.PageItem(7)), "詳細");
        // The first page by id is shown; its heading is its title alone.
        EXPECT_EQ(sheet.CurrentPageId(), 1);
        EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0),
                  reinterpret_cast<LRESULT>(sheet.PageItem(1)));
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, 1144)), "一");
        EXPECT_NE(SendDlgItemMessageA(d, 1144, WM_GETFONT, 0, 0), 0);  // the bold heading font
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1119)));
        // A nested page: parent > page; its flag leaves 1119 disabled.
        EXPECT_TRUE(kp::platform::SelectTreeItem(tree, sheet.PageItem(7)));
        EXPECT_EQ(sheet.CurrentPageId(), 7);
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, 1144)), "一 > 詳細");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1119)));
        EXPECT_TRUE(kp::platform::SelectTreeItem(tree, sheet.PageItem(5)));
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, 1144)), "");  // no title of its own
        EXPECT_EQ(m_recorder.pagesAlive, 1);                           // one page window at a time
        // The page sits where the placeholder was.
        RECT page{};
        // Both rectangles are in screen coordinates, so the page and the heading can be compared
        // directly.
        GetWindowRect(sheet.CurrentPageWindow(), &page);
        RECT heading{};
        GetWindowRect(GetDlgItem(d, 1144), &heading);
        EXPECT_EQ(page.left, heading.left);
        EXPECT_GT(page.top, heading.bottom);
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDOK));
      },
      &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(m_lastPage, 5);
  EXPECT_EQ(m_recorder.pagesAlive, 0);
  // Every change calls leave before shown, even the first, when no page was up yet. On OK the ok
  // callback is asked first; only after its true answer come the last leave and destroy.
  EXPECT_EQ(m_recorder.events,
            (std::vector<std::string>{"init", "leave", "shown 1", "leave", "shown 7", "leave",
                                      "shown 5", "ok", "leave", "destroy"}));
}

// The owner's changed notice names the page left as well as the new one.
struct SChangedNotice {
  LONG newId, oldId;
  DWORD newDialog, oldDialog;  // 0: no page
};
// A window procedure has no parameter for a test's own data, so the spy writes to globals; the
// test clears the list before it starts.
std::vector<SChangedNotice> g_notices;
WNDPROC g_frameProc = nullptr;
// Stands in front of the frame's own procedure. It copies ids out of the notice during the call
// instead of keeping its pointers, and hands every message on, without which the frame would stop
// working.
LRESULT NoticeSpy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    const auto* n = reinterpret_cast<const SListPropNotify*>(lParam);
    if (n->code == LISTPROP_CHANGED)
      g_notices.push_back({n->newId, n->oldId, n->newPage ? n->newPage->dialogId : 0,
                           n->oldPage ? n->oldPage->dialogId : 0});
  }
  return CallWindowProcA(g_frameProc, window, message, wParam, lParam);
}

TEST_F(SettingFrame, TheChangedNoticePassesThePreviousPage) {
  g_notices.clear();
  bool ok = true;
  ASSERT_TRUE(Run(
      [&](HWND d, CSettingListProp& frame) {
        // Put in place when page 1 is already up, so its opening is not recorded. The two
        // selections below give 1 to 7 and then 7 to 5.
        g_frameProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(d, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NoticeSpy)));
        CListPropSheet& sheet = frame.Sheet();
        EXPECT_TRUE(kp::platform::SelectTreeItem(sheet.TreeWindow(), sheet.PageItem(7)));
        EXPECT_TRUE(kp::platform::SelectTreeItem(sheet.TreeWindow(), sheet.PageItem(5)));
        // Taken out before the click on OK, so nothing sent while the frame closes reaches the
        // list.
        SetWindowLongPtrA(d, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDOK));
      },
      &ok));
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[0].newId, 7);
  EXPECT_EQ(g_notices[0].oldId, 1);
  EXPECT_EQ(g_notices[0].newDialog, 141u);
  EXPECT_EQ(g_notices[0].oldDialog, 138u);
  EXPECT_EQ(g_notices[1].oldId, 7);
  EXPECT_EQ(g_notices[1].oldDialog, 141u);
}

TEST_F(SettingFrame, AddPageRefusesBadPagesAndCutsLongTitlesWhole) {
  bool ok = true;
  ASSERT_TRUE(Run(
      [&](HWND, CSettingListProp& frame) {
        CListPropSheet& sheet = frame.Sheet();
        kptest::LogCapture log;
        // One reason each: parent 99 does not exist, id 1 is already in the table, and 0x10000 is
        // one more than 16 bits can hold.
        const struct { LONG id, parent; } refused[] = {{20, 99}, {1, -1}, {0x10000, -1}};
        for (const auto& r : refused) {
          SListPropPage page{r.id, r.parent, "x", 1, 138, &TestPageProc, 0, 0};
          EXPECT_FALSE(sheet.AddPage(&page)) << r.id;
        }
        EXPECT_FALSE(sheet.AddPage(nullptr));
        // The three rows above and the null page, one error each.
        EXPECT_EQ(log.Count("error"), 4);
        // 63 single bytes, then a double-byte character across the 64-byte
        // limit: the character is left out.
        const std::string title = std::string(63, 'a').append("漢字", 4);
        // The title is 63 + 4 = 67 bytes. Byte 64 would be the first half of a character, so the
        // cut falls back to 63.
        SListPropPage page{
            30, -1, title.c_str(), static_cast<DWORD>(title.size()), 138, &TestPageProc, 0, 0};
        ASSERT_TRUE(sheet.AddPage(&page));
        EXPECT_TRUE(log.Contains("cut"));
        SListPropPage stored{};
        ASSERT_TRUE(sheet.GetPage(30, &stored));
        EXPECT_EQ(std::string(stored.title), std::string(63, 'a'));
        EXPECT_EQ(TreeText(sheet.TreeWindow(), sheet.PageItem(30)), std::string(63, 'a'));
        // 62 bytes and the character fit exactly.
        const std::string fits = std::string(62, 'b').append("漢字", 4);
        // 62 + 4 = 66 bytes: the cut at 64 falls between the two characters, so the first one
        // stays whole.
        SListPropPage whole{
            31, -1, fits.c_str(), static_cast<DWORD>(fits.size()), 138, &TestPageProc, 0, 0};
        ASSERT_TRUE(sheet.AddPage(&whole));
        ASSERT_TRUE(sheet.GetPage(31, &stored));
        EXPECT_EQ(std::string(stored.title), fits.substr(0, 64));
      },
      &ok));
  // The action leaves the dialog open, so Run ends it with 0.
  EXPECT_FALSE(ok);
}

TEST_F(SettingFrame, APageThatCannotBeMadeVetoesTheTreeSelection) {
  bool ok = true;
  ASSERT_TRUE(Run(
      [&](HWND, CSettingListProp& frame) {
        CListPropSheet& sheet = frame.Sheet();
        HWND tree = sheet.TreeWindow();
        kptest::LogCapture log;
        // The old page is destroyed before the new one is made. After the failure the tree still
        // marks page 1 while the sheet has no page at all, until the next selection succeeds.
        EXPECT_FALSE(kp::platform::SelectTreeItem(tree, sheet.PageItem(9)));
        EXPECT_TRUE(log.Contains("error"));
        EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0),
                  reinterpret_cast<LRESULT>(sheet.PageItem(1)));
        EXPECT_EQ(sheet.CurrentPageId(), -1);  // no page is left shown
        EXPECT_EQ(m_recorder.pagesAlive, 0);
        // Another page can still be chosen.
        EXPECT_TRUE(kp::platform::SelectTreeItem(tree, sheet.PageItem(5)));
        EXPECT_EQ(sheet.CurrentPageId(), 5);
        EXPECT_EQ(m_recorder.pagesAlive, 1);
        // The tree's parent is the frame's dialog, whose handle this action leaves unnamed.
        kp::platform::ClickCloseBox(GetParent(tree));
      },
      &ok));
  EXPECT_FALSE(ok);  // the close box is Cancel
  EXPECT_EQ(m_recorder.events.back(), "destroy");
  EXPECT_EQ(std::count(m_recorder.events.begin(), m_recorder.events.end(), "cancel"), 1);
}

TEST_F(SettingFrame, ButtonsCallTheirCallbacksAndResetsRebuildTheCurrentPage) {
  m_recorder.okAnswer = false;
  m_recorder.cancelAnswer = false;
  m_param.startPage = 5;
  bool ok = true;
  ASSERT_TRUE(Run(
      [&](HWND d, CSettingListProp& frame) {
        EXPECT_EQ(frame.Sheet().CurrentPageId(), 5);
        // Opening the sheet has already initialised a page, so the resets are counted from here.
        const int inits = m_recorder.pageInits;
        HWND before = frame.Sheet().CurrentPageWindow();
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, 1119));
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, 1118));
        // The current page's id comes from 1119, which page 5 enables by its flag; -1 from 1118
        // stands for no single page.
        EXPECT_EQ(m_recorder.resets, (std::vector<INT_PTR>{5, -1}));
        EXPECT_EQ(m_recorder.pageInits, inits + 2);  // built again each time
        EXPECT_NE(frame.Sheet().CurrentPageWindow(), before);
        EXPECT_EQ(m_recorder.pagesAlive, 1);
        // A false answer keeps the dialog open.
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDOK));
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDCANCEL));
        EXPECT_TRUE(IsWindowVisible(d));
        // OnCancel reads the answer at each call, so the change counts from the next click.
        m_recorder.cancelAnswer = true;
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDCANCEL));
      },
      &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(m_lastPage, 5);
}

TEST_F(SettingFrame, CloseOnlyModeHidesOkAndClosesThroughTheOkCallback) {
  m_param.flags = kSettingSheetCloseOnly;
  bool ok = false;
  ASSERT_TRUE(Run(
      [&](HWND d, CSettingListProp&) {
        EXPECT_FALSE(kp::platform::WidgetVisible(GetDlgItem(d, IDOK)));
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, IDCANCEL)), "閉じる");
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDCANCEL));
      },
      &ok));
  // The close button runs the ok callback, yet the end is not reported as OK: a caller cannot tell
  // from this value that the callback accepted.
  EXPECT_FALSE(ok);
  EXPECT_EQ(std::count(m_recorder.events.begin(), m_recorder.events.end(), "ok"), 1);
  EXPECT_EQ(std::count(m_recorder.events.begin(), m_recorder.events.end(), "cancel"), 0);
}

TEST_F(SettingFrame, AFailingInitCallbackLeavesTheFrameWithoutAPage) {
  // Still logs "init" but answers false. It captures nothing, as it must to convert to the plain
  // function pointer of onInit.
  m_param.onInit = [](HWND, INT_PTR, void* user) { return Record("init", user, 0, false); };
  bool ok = true;
  // Created before Run because the error is logged during initialisation, before the action gets
  // its turn.
  kptest::LogCapture log;
  ASSERT_TRUE(Run(
      [&](HWND d, CSettingListProp&) {
        // No page is selected by the frame (the toolkit's tree may still pick
        // its first row when it takes the focus); the frame stays usable.
        EXPECT_TRUE(log.Contains("error"));
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDCANCEL));
      },
      &ok));
  EXPECT_FALSE(ok);
  // Only the first event is fixed; the later ones depend on whether the tree picks a row by
  // itself.
  EXPECT_EQ(m_recorder.events.front(), "init");
}

}  // namespace
