// Drop-down lists and owner-drawn list boxes under GTK, shown with the
// boot-configuration library's start-up template (101: drop-down lists 1286,
// 1003, 1294, 1295, 1288; owner-drawn lists 1187 and 1192, the latter asking
// for keyboard input) and a test procedure.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/ComboListControls.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"

namespace {

using Handler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;
// A dialog procedure is a plain function pointer and cannot capture, so each test puts its lambda
// here for TestProc to call. The lambdas refer to locals of the test body, so TearDown empties
// this before another dialog can reach them.
Handler g_handler;

INT_PTR TestProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  if (g_handler) return g_handler(d, m, w, l);
  return FALSE;
}

// Compared by value, so a test can match a whole vector of notices and thereby check their order
// and number, not just their presence.
struct Notice {
  int id;
  int code;
  bool operator==(const Notice&) const = default;
};

class ComboList : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // Template 101 is looked up in this module, so it stays loaded until TearDown, after the
    // dialog has ended.
    module_ = LoadLibraryA("TpxBootCfgA.dll");
    ASSERT_NE(module_, nullptr);
    kp::platform::ClearDialogActions();
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    g_handler = nullptr;
    if (module_) FreeLibrary(module_);
  }
  // Shows template 101 with the handler, runs the action, ends the dialog.
  void Run(std::function<void(HWND)> action) {
    // The action is copied into the callback. An ASSERT that fails inside it returns from the
    // action only, so EndDialog still runs and the modal loop cannot hang the test.
    kp::platform::OnDialogShown(101, [action](HWND d) {
      action(d);
      EndDialog(d, 1);
    });
    // Blocks until the callback has ended the dialog, which is why actions may capture the test's
    // locals by reference. The result 1 shows that the dialog opened and was ended by that
    // callback.
    EXPECT_EQ(DialogBoxParamA(module_, MAKEINTRESOURCEA(101), nullptr, &TestProc, 0), 1);
  }
  // Records the notifications of the lists (WM_COMMAND from ids above 1000).
  void RecordCommands(std::vector<Notice>* notices, Handler more = nullptr) {
    // Keeps the caller's raw pointer, so the vector must outlive the dialog. The notice is stored
    // before `more` runs, and `more` alone decides the answer; without it every message is
    // answered FALSE.
    g_handler = [notices, more](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
      // The bound drops the commands of IDOK (1) and IDCANCEL (2), which would otherwise mix with
      // the notices of the lists.
      if (m == WM_COMMAND && LOWORD(w) > 1000) notices->push_back({LOWORD(w), HIWORD(w)});
      return more ? more(d, m, w, l) : FALSE;
    };
  }
  HMODULE module_ = nullptr;
};

TEST_F(ComboList, DropDownItemsKeepOrderDataAndSelection) {
  Run([](HWND d) {
    HWND combo = GetDlgItem(d, 1003);  // CBS_SORT: items stay in the order inserted
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("ウィンドウ")), 0);
    EXPECT_EQ(SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("フル")), 0);
    // Index -1 appends, so the new item lands at 2, behind the two already there.
    EXPECT_EQ(SendMessageA(combo, CB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("Z")), 2);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(kp::platform::ComboItemTexts(combo),
              (std::vector<std::string>{"フル", "ウィンドウ", "Z"}));
    EXPECT_EQ(SendMessageA(combo, CB_SETITEMDATA, 1, 0x1234), TRUE);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 1, 0), 0x1234);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 3, 0), CB_ERR);
    // Adding items selects none of them; there is no selection until CB_SETCURSEL.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(kp::platform::ComboShownItem(combo), 1);
    // Inserting before the selection moves it along.
    SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("A"));
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(kp::platform::ComboShownItem(combo), 2);
    char text[32] = {};
    // The length is in bytes without the terminator: five double-byte characters give 10.
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 10);
    EXPECT_STREQ(text, "ウィンドウ");
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 9, 0), CB_ERR);  // out of range: none
    // The failed call has cleared the selection, which was 2, rather than left it alone.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(kp::platform::ComboShownItem(combo), -1);
    // Returns how many items remain: the insertion of "A" made four, so 3.
    EXPECT_EQ(SendMessageA(combo, CB_DELETESTRING, 0, 0), 3);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(kp::platform::ComboItemTexts(combo).empty());
  });
}

TEST_F(ComboList, PickingReportsChangeThenAcceptBrowsingReportsCancelAndKeeps) {
  std::vector<Notice> notices;
  std::vector<LRESULT> selectionAtNotice;
  // Reads the selection while each notice is being handled, to show what a dialog procedure would
  // see at that moment rather than after the pick.
  RecordCommands(&notices, [&](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    if (m == WM_COMMAND && LOWORD(w) == 1294)
      selectionAtNotice.push_back(SendDlgItemMessageA(d, 1294, CB_GETCURSEL, 0, 0));
    return FALSE;
  });
  Run([&](HWND d) {
    HWND combo = GetDlgItem(d, 1294);
    for (const char* t : {"HAL", "REF"})
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    notices.clear();  // (the program's own changes report nothing)
    EXPECT_TRUE(notices.empty());

    ASSERT_TRUE(kp::platform::ChooseComboItem(combo, 1));
    EXPECT_EQ(notices, (std::vector<Notice>{{1294, CBN_SELCHANGE}, {1294, CBN_SELENDOK}}));
    // The new selection is already in place at the first notice, so a handler of CBN_SELCHANGE can
    // read it.
    EXPECT_EQ(selectionAtNotice, (std::vector<LRESULT>{1, 1}));
    EXPECT_EQ(kp::platform::ComboShownItem(combo), 1);

    // The shown item picked again is reported again.
    notices.clear();
    ASSERT_TRUE(kp::platform::ChooseComboItem(combo, 1));
    EXPECT_EQ(notices, (std::vector<Notice>{{1294, CBN_SELCHANGE}, {1294, CBN_SELENDOK}}));

    notices.clear();
    // The second pick has added two more entries, so this must be emptied before the browsing is
    // checked.
    selectionAtNotice.clear();
    ASSERT_TRUE(kp::platform::BrowseComboItem(combo, 0));
    EXPECT_EQ(notices, (std::vector<Notice>{{1294, CBN_SELCHANGE}, {1294, CBN_SELENDCANCEL}}));
    // Browsing from 1 to 0 shows 0 during CBN_SELCHANGE, and the old 1 is back by the time
    // CBN_SELENDCANCEL arrives.
    EXPECT_EQ(selectionAtNotice, (std::vector<LRESULT>{0, 1}));
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(kp::platform::ComboShownItem(combo), 1);

    // A disabled list takes no pick; neither does an item it does not have.
    notices.clear();
    EXPECT_FALSE(kp::platform::ChooseComboItem(combo, 2));
    EnableWindow(combo, FALSE);
    EXPECT_FALSE(kp::platform::WidgetSensitive(combo));
    // Item 0 exists, so this refusal comes from the disabled state alone; the one above came from
    // index 2 in a list of two.
    EXPECT_FALSE(kp::platform::ChooseComboItem(combo, 0));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  });
}

TEST_F(ComboList, OwnerDrawnListsAskTheHeightOnceAndTheParentDrawsEveryRow) {
  std::vector<int> measured;
  UINT proposed = 0;
  std::vector<DRAWITEMSTRUCT> draws;
  g_handler = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
    if (m == WM_MEASUREITEM) {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      EXPECT_EQ(measure->CtlType, UINT(ODT_LISTBOX));
      measured.push_back(int(measure->CtlID));
      // Taken before the height is overwritten below. Each request replaces the last, so the value
      // checked later is the one proposed for 1192.
      proposed = measure->itemHeight;
      if (measure->CtlID == 1187) measure->itemHeight = 20;
      return TRUE;
    }
    if (m == WM_DRAWITEM) {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      // Declines the drawing of 1192, so that `draws` holds rows of 1187 only and its size can be
      // compared exactly.
      if (item->CtlID != 1187) return FALSE;
      // The structure is only lent for the length of the message, hence the copy. Its hDC must not
      // be used afterwards; the checks read only the other fields.
      draws.push_back(*item);
      if (item->itemAction == ODA_DRAWENTIRE) {
        HBRUSH brush = CreateSolidBrush(item->itemData == 0xB0 ? RGB(0, 0, 255) : RGB(255, 0, 0));
        FillRect(item->hDC, &item->rcItem, brush);
      }
      return TRUE;
    }
    return FALSE;
  };
  Run([&](HWND d) {
    // Both requests came while the dialog was being made, before this action ran, and each list
    // asked once.
    EXPECT_EQ(measured, (std::vector<int>{1187, 1192}));
    EXPECT_GT(proposed, 8u);
    HWND list = GetDlgItem(d, 1187);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), 20);
    // These lists store the value passed in place of a string as the item's data. After the
    // insertion at 0 the order is 0x90, 0xA0, 0xB0, so item 2 reads back 0xB0.
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, 0xA0), 0);
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, 0xB0), 1);
    EXPECT_EQ(SendMessageA(list, LB_INSERTSTRING, 0, 0x90), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), 0xB0);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 3, 0), LB_ERR);
    RECT rect{};
    ASSERT_EQ(SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect)), TRUE);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.bottom, 40);
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(kp::platform::ListBoxShownRow(list), 2);

    // Moves the focus away and handles the pending events first; paints caused by them could add
    // entries, so `draws` is emptied only afterwards.
    SetFocus(GetDlgItem(d, 1286));
    kp::platform::DrainDialogEvents();
    draws.clear();
    std::vector<DWORD> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(kp::platform::PaintListBox(list, &pixels, &width, &height));
    ASSERT_GE(height, 60);
    ASSERT_EQ(draws.size(), 3u);  // no focus: no focus action
    for (UINT i = 0; i < 3; ++i) {
      EXPECT_EQ(draws[i].itemID, i);
      EXPECT_EQ(draws[i].rcItem.top, LONG(i * 20));
      EXPECT_EQ(draws[i].itemState & ODS_SELECTED, i == 2 ? ODS_SELECTED : 0u);
    }
    EXPECT_EQ(pixels[size_t(10) * width + width / 2], 0xFF0000u);  // row 0
    EXPECT_EQ(pixels[size_t(50) * width + width / 2], 0x0000FFu);  // row 2 (0xB0)

    // With the focus the caret row also gets the focus action.
    SetFocus(list);
    kp::platform::DrainDialogEvents();
    draws.clear();
    ASSERT_TRUE(kp::platform::PaintListBox(list, &pixels, &width, &height));
    // Three whole-row draws come first, then one ODA_FOCUS for the selected row 2.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[3].itemAction, UINT(ODA_FOCUS));
    EXPECT_EQ(draws[3].itemID, 2u);
    EXPECT_EQ(draws[3].itemState & ODS_FOCUS, UINT(ODS_FOCUS));

    // An empty list with the focus: one focus action without an item.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    draws.clear();
    ASSERT_TRUE(kp::platform::PaintListBox(list, &pixels, &width, &height));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].itemID, UINT(-1));
    EXPECT_EQ(draws[0].itemAction, UINT(ODA_FOCUS));
  });
}

TEST_F(ComboList, ClicksSelectAtTheCursorAndKeysAskTheParentFirst) {
  std::vector<Notice> notices;
  std::vector<std::pair<UINT, WPARAM>> asked;
  // Captured by reference, so each step below can change the reply to WM_VKEYTOITEM: -1 leaves the
  // key to the list, -2 means it was handled, and 0 or more names a row.
  LRESULT vkAnswer = -1;
  POINT cursorAtNotice{};
  RecordCommands(&notices, [&](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_COMMAND && LOWORD(w) == 1192) {
      // Read inside the notice, since owners find the clicked spot from the cursor; converted to
      // the list's client coordinates so it can be compared with row heights.
      GetCursorPos(&cursorAtNotice);
      ScreenToClient(GetDlgItem(d, 1192), &cursorAtNotice);
    }
    if (m == WM_VKEYTOITEM || m == WM_CHARTOITEM) {
      EXPECT_EQ(reinterpret_cast<HWND>(l), GetDlgItem(d, 1192));
      asked.push_back({m, w});
      return m == WM_VKEYTOITEM ? vkAnswer : -2;
    }
    return FALSE;
  });
  Run([&](HWND d) {
    HWND options = GetDlgItem(d, 1192);
    HWND sizes = GetDlgItem(d, 1187);
    for (LPARAM v : {1, 2, 3}) {
      SendMessageA(options, LB_ADDSTRING, 0, v);
      SendMessageA(sizes, LB_ADDSTRING, 0, v);
    }
    const int h = int(SendMessageA(options, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_TRUE(kp::platform::ClickListBoxRow(options, 1, 5));
    EXPECT_EQ(notices, (std::vector<Notice>{{1192, LBN_SELCHANGE}}));
    EXPECT_EQ(SendMessageA(options, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(cursorAtNotice.x, 5);
    // Row 1 covers the lines from h up to, but not including, 2h.
    EXPECT_GE(cursorAtNotice.y, h);
    EXPECT_LT(cursorAtNotice.y, 2 * h);
    EXPECT_EQ(GetFocus(), options);
    EXPECT_FALSE(kp::platform::ClickListBoxRow(options, 3, 5));

    // Down: asked first (-1: the list's own move), then no character.
    notices.clear();
    kp::platform::PressKey(d, GDK_KEY_Down);
    kp::platform::DrainDialogEvents();
    ASSERT_EQ(asked.size(), 1u);
    // The high word is the caret row before the move: 1 here, while the selection ends at 2.
    EXPECT_EQ(asked[0], (std::pair<UINT, WPARAM>{WM_VKEYTOITEM, MAKEWPARAM(VK_DOWN, 1)}));
    EXPECT_EQ(SendMessageA(options, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(notices, (std::vector<Notice>{{1192, LBN_SELCHANGE}}));

    // Space: -2 keeps the selection; the character is asked for as well.
    asked.clear();
    notices.clear();
    vkAnswer = -2;
    kp::platform::PressKey(d, GDK_KEY_space);
    kp::platform::DrainDialogEvents();
    EXPECT_EQ(asked, (std::vector<std::pair<UINT, WPARAM>>{{WM_VKEYTOITEM, MAKEWPARAM(VK_SPACE, 2)},
                                                           {WM_CHARTOITEM, MAKEWPARAM(' ', 2)}}));
    EXPECT_EQ(SendMessageA(options, LB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(notices.empty());

    // A row number moves the selection there (a dialog's FALSE, 0, asks for
    // the list's own handling).
    asked.clear();
    vkAnswer = 1;
    kp::platform::PressKey(d, GDK_KEY_x);
    kp::platform::DrainDialogEvents();
    EXPECT_EQ(SendMessageA(options, LB_GETCURSEL, 0, 0), 1);

    // A list that does not ask for keyboard input moves by itself.
    asked.clear();
    kp::platform::ClickListBoxRow(sizes, 0, 5);
    kp::platform::PressKey(d, GDK_KEY_Down);
    kp::platform::DrainDialogEvents();
    // `vkAnswer` is still 1, the same row the list's own move from 0 reaches, so only the absence
    // of questions proves that the list moved by itself.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(SendMessageA(sizes, LB_GETCURSEL, 0, 0), 1);
  });
}

// The drawing calls owners use on their owner-draw contexts.
TEST_F(ComboList, TextAndCheckSquaresDrawIntoOwnerDrawContexts) {
  std::vector<DWORD> buffer(64 * 32, 0xFFFFFF);
  // The last argument is the row length in bytes. Drawing goes straight into `buffer`, which must
  // therefore stay in place until DeleteDC.
  HDC dc = kp::platform::CreatePixelDC(buffer.data(), 64, 32, 64 * 4);
  ASSERT_NE(dc, nullptr);
  SIZE size{};
  // Lengths count bytes, so 2 is one double-byte character and 4 below is two.
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "あ", 2, &size));
  EXPECT_GT(size.cx, 4);
  EXPECT_GT(size.cy, 4);
  SIZE two{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "ああ", 4, &two));
  EXPECT_EQ(two.cx, 2 * size.cx);
  EXPECT_EQ(two.cy, size.cy);

  // Both setters return the previous value, which shows the defaults of a new context: an opaque
  // background and black text.
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetTextColor(dc, RGB(255, 0, 0)), 0u);
  ASSERT_TRUE(TextOutA(dc, 0, 0, "あ", 2));
  int inked = 0, red = 0, other = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const DWORD p = buffer[size_t(y) * 64 + x];
      if (p != 0xFFFFFFu) ++inked;
      // Counts strongly covered pixels only; a half-covered one, about 0xFF8080, is left out
      // because its blue is not below 0x80.
      if (p >> 16 == 0xFF && (p & 0xFF) < 0x80) ++red;
      // Red blended with white keeps green and blue equal, so smoothed edges pass, while a
      // difference would mean another colour was drawn.
      if (p != 0xFFFFFFu && ((p >> 8) & 0xFF) != (p & 0xFF)) ++other;  // not red-on-white
      if (p != 0xFFFFFFu) {
        EXPECT_LT(x, size.cx + 2);
        EXPECT_LT(y, size.cy);
      }
    }
  EXPECT_GT(inked, 20);
  EXPECT_GT(red, 0);
  EXPECT_EQ(other, 0);

  // Repaints the whole buffer first so one call cannot affect the next. It samples 4 to 15, inside
  // the edges of the 2 to 18 square, and takes the pixel at (4, 4) as the background; pixels that
  // differ from it count as the tick.
  auto square = [&](UINT state) {
    std::fill(buffer.begin(), buffer.end(), 0x123456u);
    RECT r{2, 2, 18, 18};
    EXPECT_TRUE(DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | state));
    int ink = 0;
    for (int y = 4; y < 16; ++y)
      for (int x = 4; x < 16; ++x)
        if (buffer[size_t(y) * 64 + x] != buffer[size_t(4) * 64 + 4]) ++ink;
    return std::pair<DWORD, int>{buffer[size_t(4) * 64 + 4], ink};
  };
  EXPECT_EQ(square(0), (std::pair<DWORD, int>{0xFFFFFFu, 0}));
  const auto ticked = square(DFCS_CHECKED);
  EXPECT_EQ(ticked.first, 0xFFFFFFu);
  EXPECT_GT(ticked.second, 6);
  const auto inactive = square(DFCS_CHECKED | DFCS_INACTIVE);
  EXPECT_EQ(inactive.first, 0xF0F0F0u);  // button face
  EXPECT_GT(inactive.second, 6);
  EXPECT_EQ(buffer[0], 0x123456u);  // outside the rectangle
  RECT r{0, 0, 8, 8};
  EXPECT_FALSE(DrawFrameControl(dc, &r, 1, 0));
  DeleteDC(dc);
}

}  // namespace
