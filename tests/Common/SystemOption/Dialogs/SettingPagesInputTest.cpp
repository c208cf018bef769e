// The key, mouse, screen, confirmation and other pages of the settings
// sheet, each shown on the sheet's frame dialog as the sheet shows it (the
// work as the page's user data) under a virtual X display, and driven as the
// player would.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/GameRes/GameResource.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/SystemOption/KeyEditBox.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/SystemOption/SettingWork.h"
#include "Lib/dx/GamePad.h"
#include "Platform/DInputVirtualPad.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "support/LogCapture.h"
#include "win32/Win32Module.h"
#include "window/MessageBox.h"

namespace {

namespace drv = kp::platform;

// RunPage sets it before the frame opens and TearDown clears it. A DLGPROC has no room for a
// context pointer, so HostedPage reads the target from this global, and only one page procedure
// can be hosted at a time.
DLGPROC g_pageProc = nullptr;

// The sheet's page procedure in small: the creation parameter becomes the
// page's user data before the page's own procedure sees WM_INITDIALOG.
INT_PTR HostedPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // FALSE leaves the message to the dialog's default handling.
  if (g_pageProc == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    // The user data must be set before the call below: the page gets 0 as its lParam, so during
    // WM_INITDIALOG it can find the work only through DWLP_USER.
    SetWindowLongPtrA(page, DWLP_USER, lParam);
    return g_pageProc(page, message, wParam, 0);
  }
  return g_pageProc(page, message, wParam, lParam);
}

// The frame closes on either button and returns that button's id from DialogBoxParamA. An Enter or
// Esc that reached the frame as IDOK or IDCANCEL would therefore end it, which the key box test
// relies on to show that the box keeps those keys.
INT_PTR FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(frame, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
std::string Text(HWND page, int id) { return drv::WidgetText(Item(page, id)); }
bool Enabled(HWND page, int id) { return IsWindowEnabled(Item(page, id)) != FALSE; }
bool Checked(HWND page, int id) { return drv::WidgetChecked(Item(page, id)); }
LRESULT TrackbarPos(HWND page, int id) { return SendMessageA(Item(page, id), TBM_GETPOS, 0, 0); }
// A click on a control the player cannot reach (hidden): its check flips and
// the page hears BN_CLICKED.
void ClickHidden(HWND page, int id) {
  // The check changes before the message goes out, in the order an automatic check box follows, so
  // a page that reads the button while handling BN_CLICKED sees the new state.
  CheckDlgButton(page, id, IsDlgButtonChecked(page, id) ? BST_UNCHECKED : BST_CHECKED);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(Item(page, id)));
}

// Holds one record and one work for the whole test. The work outlives the pages, so a test can
// call RunPage several times and read what a page stored after it has closed; values changed in
// one run are still there in the next unless the test sets them again.
class InputSettingPages : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    // The page templates use trackbars, list views and tooltips, whose window classes must be
    // registered before a dialog containing them can be created.
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // Actions are kept outside the fixture, so one left over from another test could otherwise run
    // on this test's frame.
    drv::ClearDialogActions();
    m_record.ResetToDefaults();
    // The sheet's OK writes the work's settings into this record, which the confirmation test
    // reads back.
    m_work.target = &m_record;
    m_work.standalone = 1;
  }
  void TearDown() override {
    drv::ClearDialogActions();
    g_pageProc = nullptr;
    // The pad switch is not part of the fixture either; without this reset the next test would
    // start with pads on.
    SetUsePadThisRun(false);
    // The work keeps the tooltip window's handle between pages, so it is destroyed once here and
    // not after each page.
    if (m_work.tooltip) DestroyWindow(m_work.tooltip);
    m_work.tooltip = nullptr;
  }

  // Shows the page on the frame dialog, runs the action on it, then closes
  // the page and the frame; before runs on the frame before the page exists.
  void RunPage(int templateId, DLGPROC proc, const std::function<void(HWND)>& action,
               const std::function<void(HWND)>& before = nullptr) {
    // Must come before the page is created, since CreateDialogParamA sends WM_INITDIALOG to
    // HostedPage before it returns.
    g_pageProc = proc;
    // DialogBoxParamA is modal and returns only after the frame has ended, so the work on the page
    // has to be registered beforehand. Capturing by reference is fine because the lambda runs
    // inside that call, while RunPage's parameters are still alive.
    drv::OnDialogShown(170, [&](HWND frame) {
      if (before) before(frame);
      HWND page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(templateId), frame, &HostedPage,
                                     reinterpret_cast<LPARAM>(&m_work));
      if (page) {
        // A failed ASSERT inside the action returns from the action's lambda only. The page is
        // still destroyed and the frame still ended, but the calling test also goes on after
        // RunPage.
        action(page);
        // The page goes while its frame still exists, so its cleanup can use the parent, and tests
        // can check after RunPage what the page has given back.
        DestroyWindow(page);
      } else {
        ADD_FAILURE() << "page " << templateId << " not created";
      }
      // Reached on the failure branch too; otherwise the modal loop would wait for a player who is
      // not there.
      EndDialog(frame, IDOK);
    });
    ASSERT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(170), nullptr, &FrameProc, 0), IDOK);
  }

  // Declared before the work because the work points to it: members are destroyed in reverse
  // order, so the record outlives the pointer.
  CGameSystemInf m_record;
  CSettingWork m_work;
};

// --- tooltips -----------------------------------------------------------------------------

TEST_F(InputSettingPages, EveryTooltipRowNamesControlsOfItsPage) {
  struct Case {
    LONG pageId;
    int templateId;
    DLGPROC proc;
    const SSettingTooltip* tips;
  } cases[] = {
      {5, 165, &KeyPageProc, kKeyPageTooltips},
      {8, 174, &MousePageProc, kMousePageTooltips},
      {14, 206, &ScreenPageProc, kScreenPageTooltips},
      {6, 172, &ConfirmPageProc, kConfirmPageTooltips},
      {3, 151, &OtherPageProc, kOtherPageTooltips},
  };
  for (const Case& c : cases) {
    RunPage(c.templateId, c.proc, [&](HWND page) {
      const SSettingPageDef record{
          c.pageId, -1, "page", static_cast<DWORD>(c.templateId), c.proc, 0, kSettingPageCanReset,
          c.tips};
      const SSettingPageShown shown{page, nullptr, c.pageId, &record, sizeof record};
      // The page is reported to the sheet's own handler by hand, since no real sheet is there to
      // do it. This call is what attaches the tooltips checked below.
      ASSERT_TRUE(OnSheetPageShown(GetParent(page), reinterpret_cast<INT_PTR>(&shown), &m_work));
      int tools = 0;
      // The table ends at the row whose text is null. A row gives its text to one or two controls,
      // and an id below 1 means that there is no further control in that row.
      for (const SSettingTooltip* row = c.tips; row->text; ++row) {
        for (int id : {row->id1, row->id2}) {
          if (id < 1) break;
          ASSERT_NE(Item(page, id), nullptr) << c.templateId << ": " << id;
          EXPECT_EQ(drv::WidgetTooltip(Item(page, id)), row->text) << c.templateId << ": " << id;
          ++tools;
        }
      }
      // Keeps an empty or cut-off table from passing unnoticed: with no rows the loop above would
      // check nothing.
      EXPECT_GT(tools, 4) << c.templateId;
    });
  }
}

// --- mouse ----------------------------------------------------------------------------------

TEST_F(InputSettingPages, MousePageSlidersStepInWholeSecondsAndTheWheelIsInverted) {
  // The page writes each change straight into the work, so the expectations read this reference
  // right after a click or scroll, with no OK in between.
  CSettingInter& w = m_work.inter;
  // Chosen to lie between two slider steps. The thumb is rounded to position 5, which stands for
  // 6000 ms, while the label keeps the exact 5.5 seconds: opening the page must not change the
  // stored delay.
  w.cursorHideDelay = 5500;
  w.cursorAutoHide = 0;
  w.wheelSlider = 10;  // sensitivity 1
  w.wheelAdvancesText = 1;
  w.wheelOpensBackLog = 0;
  w.wheelClosesBackLog = 1;
  w.cursorShape = 1;
  RunPage(174, &MousePageProc, [&](HWND page) {
    EXPECT_EQ(TrackbarPos(page, 1093), 5);  // 9 × 4500 / 9000 + 0.5
    EXPECT_EQ(Text(page, 1159), "5.5 秒");
    EXPECT_EQ(TrackbarPos(page, 1091), 9);  // the right end, "最大"
    EXPECT_TRUE(Checked(page, 1099));
    EXPECT_FALSE(Checked(page, 1056));
    EXPECT_TRUE(Checked(page, 1053));
    EXPECT_FALSE(Checked(page, 1058));
    EXPECT_TRUE(Checked(page, 1277));
    EXPECT_FALSE(Checked(page, 1276));
    // The delay's slider and label are usable only while the cursor hides by itself, and
    // cursorAutoHide starts at 0 here.
    for (int id : {1092, 1093, 1159}) EXPECT_FALSE(Enabled(page, id)) << id;

    ASSERT_TRUE(drv::ClickDlgItem(page, 1058));
    EXPECT_EQ(w.cursorAutoHide, 1);
    for (int id : {1092, 1093, 1159}) EXPECT_TRUE(Enabled(page, id)) << id;
    // The first scroll message stores the slider's whole second.
    ASSERT_TRUE(drv::ScrollTrackbar(Item(page, 1093), TB_THUMBTRACK, 5));
    // Position p stores 1000 + 1000 × p milliseconds, so 5 gives 6000, and the ends 0 and 9 give
    // 1000 and 10000.
    EXPECT_EQ(w.cursorHideDelay, 6000u);
    EXPECT_EQ(Text(page, 1159), "6.0 秒");
    const struct {
      int code, position;
      DWORD delay;
      const char* label;
    } moves[] = {{TB_THUMBTRACK, 0, 1000, "1.0 秒"},
                 {TB_THUMBPOSITION, 9, 10000, "10.0 秒"},
                 {TB_ENDTRACK, 9, 10000, "10.0 秒"}};
    // Dragging, dropping and ending the scroll must all store and label the value alike; the last
    // move repeats position 9 and so must leave 10000 as it is.
    for (const auto& m : moves) {
      ASSERT_TRUE(drv::ScrollTrackbar(Item(page, 1093), m.code, m.position));
      EXPECT_EQ(w.cursorHideDelay, m.delay) << m.code;
      EXPECT_EQ(Text(page, 1159), m.label) << m.code;
    }
    ASSERT_TRUE(drv::ScrollTrackbar(Item(page, 1091), TB_THUMBTRACK, 0));
    // The stored value is the position plus one: 10 was shown at position 9 above, and position 0
    // is stored as 1.
    EXPECT_EQ(w.wheelSlider, 1u);

    ASSERT_TRUE(drv::ClickDlgItem(page, 1276));
    EXPECT_EQ(w.cursorShape, 0);
    ASSERT_TRUE(drv::ClickDlgItem(page, 1056));
    EXPECT_EQ(w.wheelOpensBackLog, 1);
    ASSERT_TRUE(drv::ClickDlgItem(page, 1099));
    EXPECT_EQ(w.wheelAdvancesText, 0);
    ASSERT_TRUE(drv::ClickDlgItem(page, 1058));
    EXPECT_EQ(w.cursorAutoHide, 0);
    EXPECT_FALSE(Enabled(page, 1093));
  });
}

TEST_F(InputSettingPages, MousePageChecksTheRadioOfTheCursorShape) {
  // Shape 2 has no radio of its own among these two, so both must stay unchecked for it.
  for (BYTE shape : {0, 1, 2}) {
    m_work.inter.cursorShape = shape;
    RunPage(174, &MousePageProc, [&](HWND page) {
      EXPECT_EQ(Checked(page, 1276), shape == 0) << int(shape);
      EXPECT_EQ(Checked(page, 1277), shape == 1) << int(shape);
    });
  }
}

TEST_F(InputSettingPages, MousePagePaintsBothCursorsInAShadowedSquare) {
  RunPage(174, &MousePageProc, [&](HWND page) {
    std::vector<DWORD> pictures[2];
    int width = 0, height = 0;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(
          drv::PaintOwnerDrawnControl(Item(page, 1279 + i), 0, &pictures[i], &width, &height));
      // The samples below reach pixel (31, 31), so a smaller picture would be read past its end.
      ASSERT_GE(width, 32);
      ASSERT_GE(height, 32);
    }
    // Pixels are stored row by row. The width is the one left by the last picture painted, so this
    // lookup expects both pictures to be equally wide.
    auto at = [&](int x, int y) { return pictures[0][static_cast<size_t>(y) * width + x]; };
    EXPECT_EQ(at(0, 0), 0x000000u);   // the arrow's tip over the square
    EXPECT_EQ(at(2, 3), 0xFFFFFFu);   // the arrow's inside
    EXPECT_EQ(at(20, 0), 0xA0A0A0u);  // the square's top edge
    EXPECT_EQ(at(31, 31), 0xA0A0A0u);
    EXPECT_EQ(at(0, 25), 0xA0A0A0u);
    EXPECT_EQ(at(15, 15), GetSysColor(COLOR_BTNFACE) & 0xFFFFFFu);
    // Without the program's own cursor loaded, cursor 1 is the arrow too.
    EXPECT_EQ(pictures[0], pictures[1]);
    // The three hidden pictures stay hidden.
    for (int id : {1281, 1282, 1284}) EXPECT_FALSE(drv::WidgetVisible(Item(page, id))) << id;
  });
}

// --- screen -------------------------------------------------------------------------------

TEST_F(InputSettingPages, ScreenPageHidesTheFrameRateAndTiesEffectAnimationToEffects) {
  struct Case {
    // A choice belongs to the radio 1117 + choice: 1 checks 1118, 3 checks 1120, and the click on
    // 1119 further down stores 2. Choice 5 falls outside the four radios and checks none.
    BYTE choice;
    int checkedRadio;  // 0: none
  } cases[] = {{5, 0}, {1, 1118}, {3, 1120}};
  for (const Case& c : cases) {
    CSettingInter& w = m_work.inter;
    // Set again in each round, because the clicks of the round before have changed these values in
    // the shared work.
    w.screenEffects = 0;
    w.heavyScreenEffects = 1;
    w.effectAnimation = 1;
    w.interfaceAnimation = 1;
    w.frameRateChoice = c.choice;
    RunPage(206, &ScreenPageProc, [&](HWND page) {
      for (int id : {1117, 1118, 1119, 1120})
        EXPECT_EQ(Checked(page, id), id == c.checkedRadio) << int(c.choice) << ": " << id;
      for (int id : {1117, 1118, 1119, 1120, 1304, 1094})
        EXPECT_FALSE(drv::WidgetVisible(Item(page, id))) << id;
      EXPECT_FALSE(Checked(page, 1044));
      // Effect animation depends on the effects check 1044, which is off at first. Disabling 1094
      // must not clear it: its check still shows the stored 1.
      EXPECT_FALSE(Enabled(page, 1094));
      EXPECT_TRUE(Checked(page, 1094));
      EXPECT_TRUE(Checked(page, 1045));
      EXPECT_TRUE(Checked(page, 1053));

      ASSERT_TRUE(drv::ClickDlgItem(page, 1044));
      EXPECT_EQ(w.screenEffects, 1);
      EXPECT_TRUE(Enabled(page, 1094));
      ASSERT_TRUE(drv::ClickDlgItem(page, 1045));
      EXPECT_EQ(w.heavyScreenEffects, 0);
      ASSERT_TRUE(drv::ClickDlgItem(page, 1053));
      EXPECT_EQ(w.interfaceAnimation, 0);
      // This control is among the hidden ones, so an ordinary click cannot reach it, but its
      // handler still has to store the value.
      ClickHidden(page, 1094);
      EXPECT_EQ(w.effectAnimation, 0);
      ClickHidden(page, 1119);
      EXPECT_EQ(w.frameRateChoice, 2);
    });
  }
}

// --- confirmations ------------------------------------------------------------------------

TEST_F(InputSettingPages, ConfirmPageMirrorsTheMaskAndType13TogglesTheChapterChoice) {
  CSettingInter& w = m_work.inter;
  // Bit n of the mask stands for confirmation type n, so types 1, 9, 13 and 17 start switched on.
  w.confirmMask = (1u << 1) | (1u << 9) | (1u << 13) | (1u << 17);
  w.chapterHistoryOverwrite = 1;
  RunPage(172, &ConfirmPageProc, [&](HWND page) {
    // The row table ends at a negative id. Comparing each check with its own bit also covers the
    // types that are off.
    for (const SConfirmCheckRow* row = kConfirmCheckRows; row->id >= 0; ++row)
      EXPECT_EQ(Checked(page, row->id), ((w.confirmMask >> row->type) & 1u) != 0) << row->id;
    EXPECT_TRUE(Checked(page, 1152));
    EXPECT_FALSE(Checked(page, 1153));
    // While type 13 asks, the fixed chapter choice has no use, so its two radios and 1062 are
    // disabled. Clearing bit 13 enables them, and setting it disables them again.
    for (int id : {1152, 1153, 1062}) EXPECT_FALSE(Enabled(page, id)) << id;

    ClickHidden(page, 1061);  // type 13 off
    EXPECT_EQ(w.confirmMask & (1u << 13), 0u);
    for (int id : {1152, 1153, 1062}) EXPECT_TRUE(Enabled(page, id)) << id;
    ClickHidden(page, 1061);  // and on again
    EXPECT_NE(w.confirmMask & (1u << 13), 0u);
    for (int id : {1152, 1153, 1062}) EXPECT_FALSE(Enabled(page, id)) << id;
    ClickHidden(page, 1153);
    EXPECT_EQ(w.chapterHistoryOverwrite, 0);
    ClickHidden(page, 1152);
    EXPECT_EQ(w.chapterHistoryOverwrite, 1);

    ASSERT_TRUE(drv::ClickDlgItem(page, 1145));  // type 0 on
    ASSERT_TRUE(drv::ClickDlgItem(page, 1146));  // type 1 off
    // From 1, 9, 13 and 17, type 13 went off and came back, 0 was added and 1 removed, which
    // leaves 0, 9, 13 and 17. A change that touched any other bit would show here.
    EXPECT_EQ(w.confirmMask, (1u << 0) | (1u << 9) | (1u << 13) | (1u << 17));

    // With type 9 on the sheet's OK asks first; off, it does not.
    drv::QueueMessageBoxAnswer(IDNO);
    // The answer has to be queued before this call, which asks within itself. IDNO makes it return
    // FALSE, so the settings are not accepted.
    EXPECT_FALSE(OnSheetOk(GetParent(page), 0, &m_work));
    // Taking the recorded boxes also empties the record; the later check for no box depends on
    // that.
    EXPECT_EQ(drv::TakeRecordedMessageBoxes().size(), 1u);
    ASSERT_TRUE(drv::ClickDlgItem(page, 1056));
    EXPECT_EQ(w.confirmMask & (1u << 9), 0u);
    EXPECT_TRUE(OnSheetOk(GetParent(page), 0, &m_work));
    EXPECT_TRUE(drv::TakeRecordedMessageBoxes().empty());
    // The accepted OK has carried the mask over to the target record, including the type 9 just
    // switched off.
    EXPECT_FALSE(m_record.IsConfirmEnabled(9));
  });
}

// --- other ----------------------------------------------------------------------------------

TEST_F(InputSettingPages, OtherPageStoresEachCheckAndTheMenuPosition) {
  CSettingInter& w = m_work.inter;
  w.shortcutMenuPosition = 2;
  w.showBootDialog = 1;
  w.savePreview = 0;
  w.saveComment = 1;
  w.pauseWhenInactive = 0;
  w.gamePad = 1;
  w.autoSelectDefault = 0;
  w.voiceFileDestination = 1;
  RunPage(151, &OtherPageProc, [&](HWND page) {
    // The radios are 1029 + position, so the stored 2 checks 1031.
    EXPECT_TRUE(Checked(page, 1031));
    EXPECT_FALSE(Checked(page, 1029));
    EXPECT_FALSE(drv::WidgetVisible(Item(page, 1051)));
    const struct {
      int id;
      // Points into the work, so the same loop can compare the check with the value before the
      // click and the stored value after it.
      BYTE* value;
      bool reachable;
    } checks[] = {{1117, &w.showBootDialog, true},
                  {1116, &w.savePreview, true},
                  {1123, &w.saveComment, true},
                  {1122, &w.pauseWhenInactive, true},
                  {1289, &w.gamePad, true},
                  {1052, &w.autoSelectDefault, false},
                  {1051, &w.voiceFileDestination, false}};
    for (const auto& c : checks) {
      // Copied because the click changes the value behind the pointer.
      const BYTE before = *c.value;
      EXPECT_EQ(Checked(page, c.id), before != 0) << c.id;
      if (c.reachable)
        ASSERT_TRUE(drv::ClickDlgItem(page, c.id)) << c.id;
      else
        ClickHidden(page, c.id);
      EXPECT_EQ(*c.value, before ? 0 : 1) << c.id;
    }
    // The position starts at 2, so each of the clicks 0, 1 and 2 is a real change and none can
    // pass on an old value.
    for (int id : {1029, 1030, 1031}) {
      ASSERT_TRUE(drv::ClickDlgItem(page, id));
      EXPECT_EQ(w.shortcutMenuPosition, static_cast<DWORD>(id - 1029));
    }
  });
}

// --- keys -------------------------------------------------------------------------------------

constexpr DWORD kDecide = 0x80, kCancel = 0x100, kMenu = 0x200;

// Adds an assignment with the three kinds of group the list can show: a command with two keys, one
// with a single key and one with none.
class KeyPage : public InputSettingPages {
 protected:
  void SetUp() override {
    InputSettingPages::SetUp();
    // 決定: Enter, Space; キャンセル: Esc; メニュー: no key.
    CKeyAssignInfo& keys = m_work.inter.keys;
    keys.Clear();
    // The rows appear in the order of these entries. A command without a key still has an entry, a
    // placeholder with kNoKeyCode, which is why it has a row and counts in GetCount.
    for (const auto& [action, code] :
         {std::pair{kDecide, 13u}, {kDecide, 32u}, {kCancel, 27u}, {kMenu, kNoKeyCode}}) {
      const SKeyAssignKey key{code, 0, 0, 0};
      ASSERT_NE(keys.Add(action, &key), nullptr);
    }
  }
  // Joins the command and key columns as "name|key", the form Row builds, so a whole list can be
  // compared at once.
  static std::vector<std::string> Rows(HWND page) {
    HWND list = Item(page, 1117);
    std::vector<std::string> rows;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < count; ++r)
      rows.push_back(drv::ListCellText(list, r, 0) + "|" + drv::ListCellText(list, r, 1));
    return rows;
  }
  static std::string Row(DWORD action, const char* key) {
    // Action 0 gives an empty name, as in the second and later rows of a group, where the command
    // is not repeated.
    return std::string(action ? GetActionName(action) : "") + "|" + key;
  }
  // Starting from -1 searches from the first row; the result is -1 when nothing is selected.
  static int Selected(HWND page) {
    return static_cast<int>(
        SendMessageA(Item(page, 1117), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  // The controls below the list: enabled or not, in the order 1153, 1158, 1120, 1154.
  static std::vector<bool> Below(HWND page) {
    // 1153 is the key box, 1120 assigns the shown key and 1154 deletes the selected one; 1158 is
    // enabled together with the box.
    return {Enabled(page, 1153), Enabled(page, 1158), Enabled(page, 1120), Enabled(page, 1154)};
  }
};

TEST_F(KeyPage, ListsTheAssignmentGroupedAndFollowsTheSelection) {
  RunPage(165, &KeyPageProc, [&](HWND page) {
    const std::vector<std::string> rows = {Row(kDecide, "Enter"), Row(0, "Space"),
                                           Row(kCancel, "Esc"), Row(kMenu, "<未設定>")};
    EXPECT_EQ(Rows(page), rows);
    EXPECT_EQ(Text(page, 1157), "なし");
    EXPECT_EQ(Text(page, 1119), kKeyPageInstruction);
    EXPECT_EQ(Below(page), (std::vector<bool>{false, false, false, false}));

    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 1));
    EXPECT_EQ(Text(page, 1153), "Space");
    EXPECT_EQ(Text(page, 1157), GetActionName(kDecide));  // already assigned
    EXPECT_EQ(Text(page, 1119), GetActionHelp(kDecide));
    // Space can be deleted but not assigned, because it already belongs to a command.
    EXPECT_EQ(Below(page), (std::vector<bool>{true, true, false, true}));

    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 3));  // a command without a key
    EXPECT_EQ(Text(page, 1153), "<未設定>");
    EXPECT_EQ(Text(page, 1157), "なし");
    // The placeholder is neither a key to delete nor one to assign, so only the box stays usable.
    EXPECT_EQ(Below(page), (std::vector<bool>{true, true, false, false}));

    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), -1));  // empty space
    EXPECT_EQ(Text(page, 1119), kKeyPageInstruction);
    EXPECT_EQ(Below(page), (std::vector<bool>{false, false, false, false}));
  });
}

TEST_F(KeyPage, TheKeyBoxCapturesEachKeyAloneAndIgnoresRepeats) {
  RunPage(165, &KeyPageProc, [&](HWND page) {
    HWND box = Item(page, 1153);
    // The key box is disabled until a row is selected, and a disabled control could not take the
    // focus.
    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 0));
    SetFocus(box);
    ASSERT_EQ(GetFocus(), box);
    const struct {
      unsigned keyval;
      const char* text;
      const char* command;
      bool assignable;
    } presses[] = {
        {GDK_KEY_q, "Q", "なし", true},
        {GDK_KEY_Escape, "Esc", GetActionName(kCancel), false},  // stays disabled
        {GDK_KEY_Return, "Enter", GetActionName(kDecide), false},
        {GDK_KEY_Tab, "Tab", "なし", true},
        {GDK_KEY_Shift_L, "Shift", "なし", true},
        {GDK_KEY_Alt_L, "Alt", "なし", true},
        {GDK_KEY_F10, "F10", "なし", true},
    };
    for (const auto& p : presses) {
      // The key goes to the frame and not to the box, so it passes the dialog's own handling of
      // Enter, Esc and Tab before it reaches the focused box.
      drv::PressKey(GetParent(page), p.keyval);
      drv::DrainDialogEvents();  // Alt and F10 come back as posted key-downs
      EXPECT_EQ(Text(page, 1153), p.text) << p.text;
      EXPECT_EQ(Text(page, 1157), p.command) << p.text;
      // A key may be assigned only while no command holds it: Q, Tab, Shift, Alt and F10 are free
      // here, Esc and Enter are taken.
      EXPECT_EQ(Enabled(page, 1120), p.assignable) << p.text;
    }
    EXPECT_TRUE(IsWindowVisible(GetParent(page)));  // neither Enter nor Esc closed the frame

    // Modifiers are not combined: Shift held, then Q gives Q alone.
    drv::PressKey(GetParent(page), GDK_KEY_Shift_L, true);
    drv::PressKey(GetParent(page), GDK_KEY_q);
    drv::ReleaseKey(GetParent(page), GDK_KEY_Shift_L);
    EXPECT_EQ(Text(page, 1153), "Q");
    EXPECT_EQ(m_work.keyBox.GetKey().shift, 0);

    // A held key is taken once: its repeats leave what the box shows since.
    drv::PressKey(GetParent(page), GDK_KEY_w, true);
    EXPECT_EQ(Text(page, 1153), "W");
    const SKeyAssignKey esc{27, 0, 0, 0};
    // Puts Esc in the box without a key press while W is still held. If the next W were taken as a
    // new press, it would overwrite Esc.
    EXPECT_EQ(SendMessageA(box, kKeyBoxShowKey, 0, reinterpret_cast<LPARAM>(&esc)), 1);
    drv::PressKey(GetParent(page), GDK_KEY_w, true);
    drv::ReleaseKey(GetParent(page), GDK_KEY_w);
    EXPECT_EQ(Text(page, 1153), "Esc");
    {
      kptest::LogCapture log;
      // A null key is refused with 0 and logged. The capture lives only in this block, so no
      // earlier message can satisfy the check.
      EXPECT_EQ(SendMessageA(box, kKeyBoxShowKey, 0, 0), 0);
      EXPECT_TRUE(log.Contains("error"));
    }
  });
}

TEST_F(KeyPage, AssignAndDeleteKeepEachCommandsGroupUnderItsName) {
  CKeyAssignInfo& keys = m_work.inter.keys;
  RunPage(165, &KeyPageProc, [&](HWND page) {
    HWND list = Item(page, 1117);
    HWND frame = GetParent(page);
    // Deleting the first key of a group moves the name onto the next one.
    ASSERT_TRUE(drv::ClickListRow(list, 0));
    ASSERT_TRUE(drv::ClickDlgItem(page, 1154));
    EXPECT_EQ(Rows(page), (std::vector<std::string>{Row(kDecide, "Space"), Row(kCancel, "Esc"),
                                                    Row(kMenu, "<未設定>")}));
    // The selection stays on the row number, which now holds Space, and the box follows it.
    EXPECT_EQ(Selected(page), 0);
    EXPECT_EQ(Text(page, 1153), "Space");
    const SKeyAssignKey enter{13, 0, 0, 0};
    EXPECT_EQ(keys.FindActionByKey(&enter), kNoAction);

    // Deleting a command's only key leaves its row without a key.
    ASSERT_TRUE(drv::ClickListRow(list, 1));
    ASSERT_TRUE(drv::ClickDlgItem(page, 1154));
    EXPECT_EQ(Rows(page), (std::vector<std::string>{Row(kDecide, "Space"), Row(kCancel, "<未設定>"),
                                                    Row(kMenu, "<未設定>")}));
    EXPECT_EQ(Selected(page), 1);
    EXPECT_EQ(Below(page), (std::vector<bool>{true, true, false, false}));

    // A key assigned to that row replaces it in place.
    SetFocus(Item(page, 1153));
    drv::PressKey(frame, GDK_KEY_x);
    ASSERT_TRUE(drv::ClickDlgItem(page, 1120));
    EXPECT_EQ(Rows(page), (std::vector<std::string>{Row(kDecide, "Space"), Row(kCancel, "X"),
                                                    Row(kMenu, "<未設定>")}));
    // X now belongs to the selected command, so it can be deleted but not assigned a second time.
    EXPECT_EQ(Below(page), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(Text(page, 1157), GetActionName(kCancel));
    const SKeyAssignKey x{'X', 0, 0, 0};
    EXPECT_EQ(keys.FindActionByKey(&x), kCancel);

    // A second key of a command gets its own row in the group.
    ASSERT_TRUE(drv::ClickListRow(list, 0));
    SetFocus(Item(page, 1153));
    drv::PressKey(frame, GDK_KEY_a);
    ASSERT_TRUE(drv::ClickDlgItem(page, 1120));
    // The new row goes in at the end of its command's group and moves the later groups down, not
    // to the end of the list.
    EXPECT_EQ(Rows(page), (std::vector<std::string>{Row(kDecide, "Space"), Row(0, "A"),
                                                    Row(kCancel, "X"), Row(kMenu, "<未設定>")}));
    // Deleting a later key of a group leaves the name where it is.
    ASSERT_TRUE(drv::ClickListRow(list, 1));
    ASSERT_TRUE(drv::ClickDlgItem(page, 1154));
    EXPECT_EQ(Rows(page), (std::vector<std::string>{Row(kDecide, "Space"), Row(kCancel, "X"),
                                                    Row(kMenu, "<未設定>")}));
    EXPECT_EQ(Selected(page), 1);
  });
  // Space, X and the menu's placeholder remain. The count went from 4 to 3 with Enter, stayed at 3
  // as Esc gave way to a placeholder and that to X, rose to 4 with A and fell back to 3.
  EXPECT_EQ(keys.GetCount(), 3u);
}

// An assignment refused after a command's placeholder was taken out puts the
// placeholder back, so that the row never holds an entry that is gone.
TEST_F(KeyPage, ARefusedAssignmentGivesTheCommandItsPlaceholderBack) {
  CKeyAssignInfo& keys = m_work.inter.keys;
  RunPage(165, &KeyPageProc, [&](HWND page) {
    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 3));  // メニュー, no key
    const SKeyAssignKey esc{27, 0, 0, 0};                 // キャンセル's key
    // Shows a key that another command holds, which disables the assign button.
    SendDlgItemMessageA(page, 1153, kKeyBoxShowKey, 0, reinterpret_cast<LPARAM>(&esc));
    EXPECT_FALSE(Enabled(page, 1120));
    {
      kptest::LogCapture log;
      // Sent straight to the page because a disabled button cannot be clicked; the handler has to
      // refuse the key by itself.
      SendMessageA(page, WM_COMMAND, MAKEWPARAM(1120, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(page, 1120)));  // reached all the same
      EXPECT_TRUE(log.Contains("error"));
    }
    EXPECT_EQ(Rows(page).back(), Row(kMenu, "<未設定>"));
    ASSERT_NE(keys.FindFirst(kMenu), nullptr);
    EXPECT_EQ(keys.FindFirst(kMenu)->code, kNoKeyCode);
    EXPECT_EQ(keys.FindActionByKey(&esc), kCancel);
    // Leaving the row and coming back makes the page look up the row's entry again, which would
    // fail if the row still held the entry that was removed.
    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 0));
    ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 3));
    EXPECT_EQ(Text(page, 1153), "<未設定>");
  });
}

// A pad whose identity cannot be read.
class NamelessPad : public IDirectInputDevice8A {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object is a local of the test and is not counted: Release deletes nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return DI_OK; }
  HRESULT GetProperty(DIPROPID, DIPROPHEADER*) override { return DI_OK; }
  HRESULT SetProperty(DIPROPID, const DIPROPHEADER*) override { return DI_OK; }
  HRESULT Acquire() override { return DI_OK; }
  HRESULT Unacquire() override { return DI_OK; }
  HRESULT GetDeviceState(DWORD, LPVOID) override { return DI_OK; }
  HRESULT GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD* count, DWORD) override {
    *count = 0;
    return DI_OK;
  }
  HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
  // The one call made to fail on purpose; the setup calls succeed, so a CJoyStick can still be
  // initialised with this device.
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA*) override { return E_FAIL; }
  HRESULT Poll() override { return DI_OK; }
};

// The key box reads the pads through the sheet's own devices, opened through
// the program's DirectInput owner when it has one, else through the work's.
TEST_F(KeyPage, PadButtonsAreCapturedOnlyWithTheFocusAndOnlyWithPadsOn) {
  // Created before the pad, so that it is destroyed after it.
  kptest::SdlJoystickScope sdl;
  kptest::VirtualPad pad;
  kptest::VirtualPad::Update();
  enum Source { kPadsOff, kOwnInput, kProgramInput };
  for (const Source source : {kPadsOff, kOwnInput, kProgramInput}) {
    const bool padsOn = source != kPadsOff;
    SetUsePadThisRun(padsOn);
    // Runs on the frame before the page exists: the page chooses its input while it opens, so the
    // program's DirectInput has to be ready by then.
    const auto programPads = [&](HWND frame) {
      if (source != kProgramInput) return;
      ASSERT_EQ(g_DI.Init(GetModuleHandleA(nullptr)), S_OK);
      ASSERT_EQ(g_DI.GetDeviceCount(), 1u);
      ASSERT_TRUE(g_JoySticks[0].Init(g_DI.GetDevice(0), frame, false));
    };
    RunPage(
        165, &KeyPageProc,
        [&](HWND page) {
          HWND box = Item(page, 1153);
          EXPECT_EQ(m_work.input, source == kPadsOff    ? nullptr
                                  : source == kOwnInput ? &m_work.ownInput
                                                        : &g_DI);
          EXPECT_EQ(m_work.pads[0].GetDevice() != nullptr, padsOn);
          if (padsOn) {
            EXPECT_NE(m_work.pads[0].GetDevice(), g_JoySticks[0].GetDevice());  // one of its own
          }
          // In the kOwnInput round nothing was set up beforehand, so the page's opening must have
          // filled this slot as well; after the page closes it has to be empty again.
          EXPECT_EQ(g_JoySticks[0].GetDevice() != nullptr, padsOn);
          ASSERT_TRUE(drv::ClickListRow(Item(page, 1117), 0));
          pad.SetButton(2, true);
          kptest::VirtualPad::Update();
          SetFocus(Item(page, 1117));
          // The tick is sent by hand, so the test need not wait for the timer. The button is
          // already down, which leaves the missing focus as the only reason to ignore it.
          SendMessageA(box, WM_TIMER, kKeyBoxPadTimer, 0);  // a tick without the focus
          EXPECT_EQ(Text(page, 1153), "Enter");
          SetFocus(box);
          SendMessageA(box, WM_TIMER, kKeyBoxPadTimer, 0);
          // Buttons are counted from 0 but shown from 1, so button 2 reads "Button 3". With pads
          // off the box keeps the selected row's key.
          EXPECT_EQ(Text(page, 1153), padsOn ? "GamePad 1 - Button 3" : "Enter") << source;
          if (padsOn) {
            EXPECT_EQ(m_work.keyBox.GetKey().code, (1u << 8) | 34u);
          }
          EXPECT_EQ(Enabled(page, 1120), padsOn);
          // Let go before the next round, which uses the same virtual pad.
          pad.SetButton(2, false);
          kptest::VirtualPad::Update();
          // Keys are captured either way.
          drv::PressKey(GetParent(page), GDK_KEY_q);
          EXPECT_EQ(Text(page, 1153), "Q");
        },
        programPads);
    // The page gives back what it opened, and only that.
    EXPECT_EQ(m_work.input, nullptr);
    EXPECT_EQ(m_work.pads[0].GetDevice(), nullptr);
    // Only in the kProgramInput round did the device belong to the program before the page opened,
    // so only there may it survive.
    EXPECT_EQ(g_JoySticks[0].GetDevice() != nullptr, source == kProgramInput) << source;
    // The device is released before the DirectInput owner it came from.
    g_JoySticks[0].ReleaseDevice();
    g_DI.Release();
  }
}

TEST_F(KeyPage, APadWhoseIdentityCannotBeReadIsSkipped) {
  kptest::SdlJoystickScope sdl;
  NamelessPad nameless;
  // Stands in one of the program's slots, where the page finds it when it looks for pads to open
  // for itself.
  ASSERT_TRUE(g_JoySticks[3].Init(&nameless, nullptr, false));
  SetUsePadThisRun(true);
  // Starts before the page opens, because the failed identity is logged while the page looks
  // through the pads.
  kptest::LogCapture log;
  RunPage(165, &KeyPageProc, [&](HWND page) {
    EXPECT_TRUE(log.Contains("error"));
    for (const CJoyStick& own : m_work.pads) EXPECT_EQ(own.GetDevice(), nullptr);
    EXPECT_EQ(Rows(page).size(), 4u);  // the page goes on
  });
  EXPECT_EQ(g_JoySticks[3].GetDevice(), &nameless);  // not the page's to release
  // The slot is global and the pad is a local, so the slot has to let go of it before the test
  // returns.
  g_JoySticks[3].ReleaseDevice();
}

}  // namespace
