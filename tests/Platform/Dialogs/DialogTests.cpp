// Dialogs shown with GTK (under a virtual X display): the settings templates
// of the program's resource table serve as fixtures.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Common/Utilitys/WindowsHelpers.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "support/ScopedEnv.h"

namespace {

using Handler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;
// The dialog calls take plain function pointers, which cannot carry captures, so a test puts its
// lambda here and FrameProc or PageProc forwards to it.
Handler g_frame;
Handler g_page;

// With no handler set the answer is FALSE, "not handled"; calling an empty std::function would
// throw instead.
INT_PTR FrameProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return g_frame ? g_frame(d, m, w, l) : FALSE;
}
INT_PTR PageProc(HWND d, UINT m, WPARAM w, LPARAM l) { return g_page ? g_page(d, m, w, l) : FALSE; }

// Ends the dialog after a test action that did not end it (EndDialog hides it).
struct EndAtExit {
  HWND dialog;
  // False leaves the ending to the dialog's own loop, unless a fatal failure stopped the action
  // before it could set that ending up.
  bool always;
  // Runs once the action has returned. A failed ASSERT leaves only the action's lambda, so without
  // this the modal loop would go on waiting for an end that nobody sends.
  ~EndAtExit() {
    // A hidden dialog has already been ended, and its result must stand: after a click on OK that
    // ended it with 5, the -2 is not sent. As no test expects -2, it shows up as a mismatch
    // wherever the result is checked.
    if ((always || ::testing::Test::HasFatalFailure()) && IsWindow(dialog) &&
        IsWindowVisible(dialog))
      EndDialog(dialog, -2);
  }
};

// Answers a notification through DWLP_MSGRESULT.
INT_PTR Answer(HWND dialog, LRESULT value) {
  // The return value of a dialog procedure says whether the message was handled; the message's own
  // result travels in this slot. Return TRUE straight after setting it, since a nested message
  // could overwrite it.
  SetWindowLongPtrA(dialog, DWLP_MSGRESULT, value);
  return TRUE;
}

// Fixture for tests that run inside a live modal dialog. A test installs its handlers, then calls
// RunFrame, which blocks until the frame has ended; the checks on the open dialog therefore sit in
// the action, and those on the result follow the call.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // Actions left over from another test would otherwise run when this one shows template 170.
    kp::platform::ClearDialogActions();
    // The default handler ends the frame with the id of the pressed button, 1 for IDOK and 2 for
    // IDCANCEL. Tests that need more copy it first and pass on what they do not handle themselves.
    g_frame = [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
      if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        EndDialog(d, LOWORD(w));
        return TRUE;
      }
      return FALSE;
    };
    g_page = nullptr;
  }
  // The handlers capture locals of the test body by reference, so they must not stay installed for
  // the next test.
  void TearDown() override {
    kp::platform::ClearDialogActions();
    g_frame = nullptr;
    g_page = nullptr;
  }
  // Runs the frame (170) with the action once it shows; the dialog ends after
  // the action unless its loop is to end it.
  static INT_PTR RunFrame(std::function<void(HWND)> action, HWND owner = nullptr, LPARAM param = 0,
                          bool loopEnds = false) {
    // The action has to be registered before DialogBoxParamA, which does not return while the
    // dialog is open. The guard is built ahead of the action so that its destructor runs after it.
    kp::platform::OnDialogShown(170, [action, loopEnds](HWND d) {
      EndAtExit guard{d, !loopEnds};
      action(d);
    });
    // The result is the value given to EndDialog, and param reaches the frame's handler as the
    // lParam of WM_INITDIALOG.
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(170), owner, &FrameProc, param);
  }
  // Creates a modeless page inside the frame. WM_INITDIALOG arrives during this call, so g_page
  // must be installed beforehand if a test wants to see it.
  static HWND MakePage(HWND frame, int id) {
    return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(id), frame, &PageProc, 0);
  }
};

// Follows two values through the dialog: 0x1234 goes in as the creation parameter and is caught at
// WM_INITDIALOG, and 5 comes out through EndDialog as the result of the modal call.
TEST_F(Dialogs, TheFrameShowsItsTemplateAndEndsWithTheResult) {
  LPARAM initParam = 0;
  // A copy, so that the default handler is still there to call once g_frame has been replaced.
  Handler base = g_frame;
  g_frame = [&](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      initParam = l;
      // Read back by the action, which shows that initialisation came before the dialog was shown
      // and that the slot keeps its value.
      SetWindowLongPtrA(d, DWLP_USER, 77);
      return TRUE;
    }
    // Taken before the default handler sees it. That one would end the frame with IDOK, which is
    // 1, so a result of 5 proves that this branch ran.
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
      EndDialog(d, 5);
      return TRUE;
    }
    return base(d, m, w, l);
  };
  const INT_PTR result = RunFrame(
      [](HWND d) {
        EXPECT_EQ(GetWindowLongPtrA(d, DWLP_USER), 77);
        EXPECT_EQ(kp::platform::DialogTitle(d), "環境設定");
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, 1118)), "全て初期化(X)");
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, IDCANCEL)), "キャンセル");
        EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(d, 1144)), "見出し > 見出し > 見出し");
        EXPECT_TRUE(kp::platform::WidgetVisible(GetDlgItem(d, IDOK)));
        // Places follow the template in dialog units: OK is 60 units wide,
        // Cancel 46, both 14 high.
        RECT ok{}, cancel{};
        GetWindowRect(GetDlgItem(d, IDOK), &ok);
        GetWindowRect(GetDlgItem(d, IDCANCEL), &cancel);
        EXPECT_EQ(ok.bottom - ok.top, cancel.bottom - cancel.top);
        // Dialog units scale with the dialog's font, so the ratio is compared and not a pixel
        // count. If OK came out 120 pixels wide, Cancel should be 92; the tolerance of one pixel
        // covers rounding.
        EXPECT_NEAR((ok.right - ok.left) * 46.0 / 60.0, cancel.right - cancel.left, 1.0);
        // Has to come last, because the click ends the dialog. The guard then finds it hidden and
        // leaves the result alone.
        EXPECT_TRUE(kp::platform::ClickDlgItem(d, IDOK));
      },
      nullptr, 0x1234);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(initParam, 0x1234);
}

TEST_F(Dialogs, EnterPressesTheDefaultButtonEscapeAndTheCloseBoxCancel) {
  // One way for the player to leave the frame, with the result it should give. The default handler
  // returns the command id, so the result tells which button the key or the close box stood for.
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    INT_PTR result;
  } cases[] = {
      {"Enter", [](HWND d) { kp::platform::PressKey(d, GDK_KEY_Return); }, IDOK},
      {"Escape", [](HWND d) { kp::platform::PressKey(d, GDK_KEY_Escape); }, IDCANCEL},
      {"close box", [](HWND d) { kp::platform::ClickCloseBox(d); }, IDCANCEL},
  };
  // The frame is opened anew for each case. The last argument keeps the guard from ending it with
  // -2 in place of the key's own result.
  for (const Case& c : cases) EXPECT_EQ(RunFrame(c.act, nullptr, 0, true), c.result) << c.name;
}

// The owner is disabled (its input dropped) while the loop serves timers
// and messages posted from other threads, and enabled again afterwards.
TEST_F(Dialogs, AModalDialogOverTheSdlWindowKeepsItDisabledAndServesTheQueue) {
  // SDL reads this variable when its video starts, so it must be set before the owner window is
  // created.
  kptest::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  // The window procedure below is a lambda without captures, as it has to turn into a plain
  // function pointer, and can reach only static or global data. A static outlives the test, hence
  // the clearing for a repeated run.
  static std::vector<UINT> ownerMessages;
  ownerMessages.clear();
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    ownerMessages.push_back(m);
    return DefWindowProcA(w, m, wp, lp);
  };
  wc.lpszClassName = "KpDialogOwner";
  RegisterClassExA(&wc);
  HWND owner = CreateWindowExA(0, "KpDialogOwner", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                               640, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);

  int timers = 0;
  std::thread poster;
  Handler base = g_frame;
  // The chain that ends the dialog: timer 7 ticks three times, the third tick stops it and starts
  // a thread, the thread posts WM_APP, and WM_APP ends the frame with 9. Each link works only if
  // the modal loop serves timers and posted messages.
  g_frame = [&](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_TIMER && w == 7 && ++timers == 3) {
      KillTimer(d, 7);
      // The dialog handle is captured by value because the thread may run after this call of the
      // handler has returned.
      poster = std::thread([d] { PostMessageA(d, WM_APP, 0, 0); });
    }
    if (m == WM_APP) EndDialog(d, 9);
    return base(d, m, w, l);
  };
  const INT_PTR result = RunFrame(
      [owner](HWND d) {
        EXPECT_FALSE(IsWindowEnabled(owner));
        EXPECT_TRUE(kp::platform::DialogIsTransient(d));
        // A key press addressed to the owner's SDL window, as if the player had typed there while
        // the dialog was open. The owner must not receive it as WM_KEYDOWN, which is checked after
        // the dialog has closed.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = SDL_GetWindowID(kp::platform::GetSdlWindow(owner));
        key.key.keysym.scancode = SDL_SCANCODE_A;
        key.key.keysym.sym = SDLK_a;
        SDL_PushEvent(&key);
        SetTimer(d, 7, 5, nullptr);
      },
      owner, 0, true);
  // The thread is started at the third tick only. If the dialog ended earlier there is nothing to
  // join, and joining an empty thread throws; destroying one still joinable would terminate the
  // program.
  if (poster.joinable()) poster.join();
  EXPECT_EQ(result, 9);
  EXPECT_EQ(timers, 3);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // Other messages may well reach a disabled window, so just the key presses are counted.
  EXPECT_EQ(std::count(ownerMessages.begin(), ownerMessages.end(), WM_KEYDOWN), 0);
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(owner);
  UnregisterClassA("KpDialogOwner", nullptr);
  kp::platform::ShutdownWindowSystem();
}

// Checks the two sides of a control against each other: the Win32 calls read the window's state,
// the Widget functions read what the GTK widget shows.
TEST_F(Dialogs, PagesAreChildDialogsWhoseControlsMirrorTheirState) {
  // Control id and notification code, the low and high words of the wParam of WM_COMMAND.
  std::vector<std::pair<int, int>> commands;
  bool initialised = false;
  g_page = [&](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) initialised = true;
    if (m == WM_COMMAND) commands.emplace_back(LOWORD(w), HIWORD(w));
    return m == WM_INITDIALOG;
  };
  RunFrame([&](HWND d) {
    HWND page = MakePage(d, 174);
    ASSERT_NE(page, nullptr);
    // WM_INITDIALOG is delivered before the creating call returns.
    EXPECT_TRUE(initialised);
    EXPECT_EQ(GetParent(page), d);
    // The page moves onto the placeholder, in the frame's client coordinates.
    RECT place{};
    GetWindowRect(GetDlgItem(d, 1143), &place);
    // GetWindowRect answers in screen coordinates, while MoveWindow places a child in its parent's
    // client area. The RECT is mapped as two points: with the client area starting at x = 100, a
    // left edge of 112 becomes 12.
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&place), 2);
    MoveWindow(page, place.left, place.top, place.right - place.left, place.bottom - place.top,
               FALSE);
    ShowWindow(page, SW_SHOW);
    RECT onScreen{}, placeholder{};
    GetWindowRect(page, &onScreen);
    GetWindowRect(GetDlgItem(d, 1143), &placeholder);
    EXPECT_EQ(onScreen.left, placeholder.left);
    EXPECT_EQ(onScreen.top, placeholder.top);
    // A control moves with its page.
    RECT check{};
    GetWindowRect(GetDlgItem(page, 1099), &check);
    EXPECT_GE(check.left, placeholder.left);
    EXPECT_GE(check.top, placeholder.top);

    // Radio buttons of one group: a click checks one and clears the other.
    CheckDlgButton(page, 1276, BST_CHECKED);
    EXPECT_TRUE(kp::platform::WidgetChecked(GetDlgItem(page, 1276)));
    EXPECT_TRUE(kp::platform::ClickDlgItem(page, 1277));
    EXPECT_EQ(IsDlgButtonChecked(page, 1277), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page, 1276), BST_UNCHECKED);
    EXPECT_FALSE(kp::platform::WidgetChecked(GetDlgItem(page, 1276)));
    // A GTK radio group by itself keeps one member active, yet a Win32 group may have none
    // checked. After the click only 1277 is checked, so this must leave the group empty.
    CheckDlgButton(page, 1277, BST_UNCHECKED);
    EXPECT_FALSE(kp::platform::WidgetChecked(GetDlgItem(page, 1277)));
    // Hidden or disabled controls take no clicks.
    EXPECT_FALSE(kp::platform::ClickDlgItem(page, 1278));
    // This control is both hidden and disabled, so the refused click does not tell which state
    // refused it. The check box 1099 covers the disabled case further down.
    EXPECT_FALSE(kp::platform::WidgetVisible(GetDlgItem(page, 1278)));
    EXPECT_FALSE(kp::platform::WidgetSensitive(GetDlgItem(page, 1278)));
    // A check box toggles on a click and reports it.
    commands.clear();
    // The list was emptied first because clicks on the radio buttons may have reported commands
    // too; the one entry expected below belongs to this click.
    EXPECT_TRUE(kp::platform::ClickDlgItem(page, 1099));
    EXPECT_EQ(IsDlgButtonChecked(page, 1099), BST_CHECKED);
    EXPECT_TRUE(kp::platform::WidgetChecked(GetDlgItem(page, 1099)));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(1099, static_cast<int>(BN_CLICKED)));
    // Setting the check does not report a click.
    CheckDlgButton(page, 1099, BST_UNCHECKED);
    EXPECT_FALSE(kp::platform::WidgetChecked(GetDlgItem(page, 1099)));
    // Still the single entry from the click, so the program's own change added none.
    EXPECT_EQ(commands.size(), 1u);
    // Text, visibility and enabled state follow the window.
    SetDlgItemTextA(page, 1159, "5.5 秒");
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(page, 1159)), "5.5 秒");
    char text[32];
    // The size is in bytes, not characters, and includes the closing zero.
    GetDlgItemTextA(page, 1159, text, sizeof text);
    EXPECT_STREQ(text, "5.5 秒");
    ShowWindow(GetDlgItem(page, 1092), SW_HIDE);
    EXPECT_FALSE(kp::platform::WidgetVisible(GetDlgItem(page, 1092)));
    EnableWindow(GetDlgItem(page, 1099), FALSE);
    EXPECT_FALSE(kp::platform::WidgetSensitive(GetDlgItem(page, 1099)));
    EXPECT_FALSE(kp::platform::ClickDlgItem(page, 1099));
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(page, 1056)), "マウスホイールで履歴を開く(O)");
    // Tooltips are GTK's.
    HWND tooltip = CreateTooltipWindow(nullptr, page);
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(AddTooltip(tooltip, GetDlgItem(page, 1058), "ヒント"));
    EXPECT_EQ(kp::platform::WidgetTooltip(GetDlgItem(page, 1058)), "ヒント");
    // The tip goes with its tooltip window, so the control's tip is empty afterwards.
    DestroyWindow(tooltip);
    EXPECT_EQ(kp::platform::WidgetTooltip(GetDlgItem(page, 1058)), "");

    // Destroying the page takes its controls along, and a lookup in the dead page finds nothing.
    DestroyWindow(page);
    EXPECT_EQ(GetDlgItem(page, 1099), nullptr);
  });
}

TEST_F(Dialogs, TrackbarsReportScrollCodesAndRepaints) {
  // Scroll code and position, the low and high words of the wParam of WM_HSCROLL.
  std::vector<std::pair<int, int>> scrolls;
  int repaints = 0;
  g_page = [&](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_HSCROLL) {
      // The lParam of WM_HSCROLL is the trackbar's handle; one handler can tell several bars apart
      // by it.
      EXPECT_EQ(reinterpret_cast<HWND>(l), GetDlgItem(d, 1093));
      scrolls.emplace_back(LOWORD(w), HIWORD(w));
    }
    // A trackbar asks its parent for custom drawing when it paints, so these notifications serve
    // as a count of repaints.
    if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == NM_CUSTOMDRAW &&
        reinterpret_cast<NMHDR*>(l)->idFrom == 1093)
      ++repaints;
    return FALSE;
  };
  RunFrame([&](HWND d) {
    HWND page = MakePage(d, 174);
    HWND bar = GetDlgItem(page, 1093);
    ASSERT_NE(bar, nullptr);
    // FALSE asks for no repaint while the range is being set up; the TRUE given with the position
    // below asks for one.
    SendMessageA(bar, TBM_SETRANGEMAX, FALSE, 9);
    SendMessageA(bar, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageA(bar, TBM_SETPOS, TRUE, 5);
    EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 5);
    EXPECT_GE(repaints, 1);
    SendMessageA(bar, TBM_SETPOS, TRUE, 50);  // clamped to the range
    EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 9);
    // Back to 5, the starting point that the steps below count from.
    SendMessageA(bar, TBM_SETPOS, TRUE, 5);
    repaints = 0;
    // The steps build on one another: from 5 the bar goes to 6, stays there for two codes, then
    // moves to 7, 6, 9 and 0. Only the two thumb codes carry a position in the high word; the
    // others carry 0.
    struct Step {
      int code, position, expectPos, expectHigh;
    } steps[] = {{TB_THUMBTRACK, 6, 6, 6}, {TB_THUMBPOSITION, 6, 6, 6}, {TB_ENDTRACK, 0, 6, 0},
                 {TB_LINEDOWN, 0, 7, 0},   {TB_LINEUP, 0, 6, 0},        {TB_BOTTOM, 0, 9, 0},
                 {TB_TOP, 0, 0, 0}};
    for (const Step& s : steps) {
      scrolls.clear();
      EXPECT_TRUE(kp::platform::ScrollTrackbar(bar, s.code, s.position));
      EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), s.expectPos) << s.code;
      // One action by the player must give exactly one message, and the list is emptied before
      // each step.
      ASSERT_EQ(scrolls.size(), 1u);
      EXPECT_EQ(scrolls[0], std::make_pair(s.code, s.expectHigh));
    }
    // The bar changes its position five times in the steps, so four is a lower bound and not an
    // exact count.
    EXPECT_GE(repaints, 4);  // every move repaints
    EnableWindow(bar, FALSE);
    EXPECT_FALSE(kp::platform::ScrollTrackbar(bar, TB_LINEDOWN, 0));
  });
}

// The page's handler acts as the list's owner: it records selection changes and clicks, and it
// chooses the cell colours when the list asks during painting.
TEST_F(Dialogs, ReportListsSelectNotifyAndPaintCellsThroughCustomDraw) {
  struct Change {
    int item;
    UINT newState, oldState;
  };
  std::vector<Change> changes;
  std::vector<int> clicks;
  g_page = [&](HWND d, UINT m, WPARAM, LPARAM l) -> INT_PTR {
    if (m != WM_NOTIFY) return FALSE;
    const auto* header = reinterpret_cast<NMHDR*>(l);
    // Other controls of the page send WM_NOTIFY through the same handler.
    if (header->idFrom != 1266) return FALSE;
    if (header->code == LVN_ITEMCHANGED) {
      const auto* c = reinterpret_cast<NMLISTVIEW*>(l);
      changes.push_back({c->iItem, c->uNewState, c->uOldState});
    } else if (header->code == NM_CLICK) {
      clicks.push_back(reinterpret_cast<NMITEMACTIVATE*>(l)->iItem);
    } else if (header->code == NM_CUSTOMDRAW) {
      // The list asks in stages, and a later stage comes only if the earlier one was answered with
      // a request for it: first the whole list, then a row, then a cell. The item and sub-item
      // request flags share one value, so a single answer serves the first two stages.
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
      switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
        case CDDS_ITEMPREPAINT: return Answer(d, CDRF_NOTIFYSUBITEMDRAW);
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
          // Colours one cell: column 1 of the row whose lParam is 20, which is the second row
          // inserted. The other cells are given the window colour explicitly so that no colour
          // carries over.
          draw->clrTextBk = draw->iSubItem == 1 && draw->nmcd.lItemlParam == 20
                                ? RGB(10, 20, 30)
                                : GetSysColor(COLOR_WINDOW);
          // Tells the list that the colours in the structure were changed and are to be used.
          return Answer(d, CDRF_NEWFONT);
        default: break;
      }
    }
    return FALSE;
  };
  RunFrame([&](HWND d) {
    HWND page = MakePage(d, 197);
    HWND list = GetDlgItem(page, 1266);
    ASSERT_NE(list, nullptr);
    const char* titles[] = {"名前", "色", "声"};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT,
                       i == 1 ? LVCFMT_CENTER : LVCFMT_LEFT,
                       40,
                       const_cast<char*>(titles[i]),
                       0,
                       i};
      EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column)), i);
    }
    const char* names[] = {"一郎", "？？？", "三郎"};
    for (int i = 0; i < 3; ++i) {
      LVITEMA item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = const_cast<char*>(names[i]);
      item.lParam = 10 * (i + 1);
      // Inserting at index i appends, so the message answers i. The lParams become 10, 20 and 30.
      EXPECT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), i);
      LVITEMA sub{};
      sub.iSubItem = 2;
      sub.pszText = const_cast<char*>("×");
      // The row travels in the wParam and the column in the structure. Column 1 gets no text at
      // all; it is there for its colour.
      SendMessageA(list, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&sub));
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(kp::platform::ListCellText(list, 1, 0), "？？？");
    EXPECT_EQ(kp::platform::ListCellText(list, 2, 2), "×");
    // The three colour checks split the handler's condition: the matching cell, then the same row
    // in another column, then the same column in another row.
    EXPECT_EQ(kp::platform::ListCellColor(list, 1, 1), RGB(10, 20, 30));
    EXPECT_EQ(kp::platform::ListCellColor(list, 1, 0), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(kp::platform::ListCellColor(list, 0, 1), GetSysColor(COLOR_WINDOW));

    LVITEMA state{};
    // The mask names the bits to change, so the row's other state bits stay as they are.
    state.state = state.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    // Nothing was selected before, so a single change is reported; moving the selection later
    // gives two.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].item, 1);
    EXPECT_TRUE(changes[0].newState & LVIS_SELECTED);
    changes.clear();
    EXPECT_TRUE(kp::platform::ClickListRow(list, 0));
    ASSERT_EQ(changes.size(), 2u);  // row 1 loses the selection, row 0 takes it
    EXPECT_EQ(changes[0].item, 1);
    EXPECT_TRUE(changes[0].oldState & LVIS_SELECTED);
    EXPECT_EQ(changes[1].item, 0);
    EXPECT_EQ(clicks, std::vector<int>{0});
    // A search that starts from -1 takes in the first row as well, so it finds the selected row
    // wherever it is.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    // Row -1 means the empty area of the list: the click is still reported, with item -1, and the
    // selection is cleared.
    EXPECT_TRUE(kp::platform::ClickListRow(list, -1));
    EXPECT_EQ(clicks, (std::vector<int>{0, -1}));
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    LVITEMA read{};
    read.mask = LVIF_PARAM;
    read.iItem = 2;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_EQ(read.lParam, 30);
    EXPECT_TRUE(SendMessageA(list, LVM_DELETEITEM, 0, 0));
    // With the first row gone the former second row moves up to index 0.
    EXPECT_EQ(kp::platform::ListCellText(list, 0, 0), "？？？");
  });
}

TEST_F(Dialogs, TreeSelectionChangesAreAskedForAndMayBeRefused) {
  // The lParams of the old and new item for each question asked; the list after it holds the
  // changes that really took place.
  std::vector<std::pair<LPARAM, LPARAM>> changing;
  std::vector<LPARAM> changed;
  Handler base = g_frame;
  g_frame = [&](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_NOTIFY) {
      // Only the common header may be read until its code shows that this is a tree notification.
      const auto* tv = reinterpret_cast<NMTREEVIEWA*>(l);
      if (tv->hdr.code == TVN_SELCHANGINGA) {
        changing.emplace_back(tv->itemOld.lParam, tv->itemNew.lParam);
        // A nonzero result refuses the change. The comparison gives 1 for item 2 and 0 for the
        // others.
        return Answer(d, tv->itemNew.lParam == 2);  // item 2 refuses
      }
      if (tv->hdr.code == TVN_SELCHANGEDA) changed.push_back(tv->itemNew.lParam);
    }
    return base(d, m, w, l);
  };
  RunFrame([&](HWND d) {
    RECT place{};
    GetWindowRect(GetDlgItem(d, 1142), &place);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&place), 2);
    // The tree is created by code over the area of placeholder 1142, as a child of the frame, so
    // its notifications arrive at g_frame.
    HWND tree =
        CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, place.left,
                        place.top, place.right - place.left, place.bottom - place.top, d,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(1200)), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    // Adds an item after its siblings. Its lParam is the number by which the handler and the final
    // checks know it.
    auto insert = [tree](HTREEITEM parent, const char* text, LPARAM param) {
      TVINSERTSTRUCTA in{};
      in.hParent = parent;
      in.hInsertAfter = TVI_LAST;
      in.item.mask = TVIF_TEXT | TVIF_PARAM;
      in.item.pszText = const_cast<char*>(text);
      in.item.lParam = param;
      return reinterpret_cast<HTREEITEM>(
          SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in)));
    };
    HTREEITEM one = insert(TVI_ROOT, "サウンド", 1);
    HTREEITEM two = insert(TVI_ROOT, "キャラクター", 2);
    HTREEITEM three = insert(one, "詳細", 3);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(three)),
              reinterpret_cast<LRESULT>(one));
    EXPECT_TRUE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(one)));
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), reinterpret_cast<LRESULT>(one));
    // Refused, by message and by the player.
    EXPECT_FALSE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(two)));
    // The refusal holds for both routes, which is why the pair {1, 2} appears twice in the final
    // list.
    EXPECT_FALSE(kp::platform::SelectTreeItem(tree, two));
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), reinterpret_cast<LRESULT>(one));
    // The player selects a nested item.
    EXPECT_TRUE(kp::platform::SelectTreeItem(tree, three));
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), reinterpret_cast<LRESULT>(three));
    // Selecting the selected item asks nothing.
    const size_t asked = changing.size();
    EXPECT_TRUE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(three)));
    EXPECT_EQ(changing.size(), asked);
  });
  // The first pair has 0 for the old item because nothing was selected. Both tries for item 2 were
  // asked and refused, and the move from 1 to 3 went through; selecting 3 again added nothing.
  EXPECT_EQ(changing, (std::vector<std::pair<LPARAM, LPARAM>>{{0, 1}, {1, 2}, {1, 2}, {1, 3}}));
  EXPECT_EQ(changed, (std::vector<LPARAM>{1, 3}));
}

// A subclassed edit that wants every key gets them all, Tab, Enter and Esc
// included, with the repeat bit; Alt and F10 come as system keys.
struct KeyRecord {
  UINT message;
  WPARAM key;
  bool repeat;
};
std::vector<KeyRecord> g_keys;
// The edit's own procedure, kept while KeyBoxProc stands in for it, so that messages not taken
// there still work as usual.
WNDPROC g_editProc = nullptr;

LRESULT KeyBoxProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    // The dialog asks this before it uses Tab, Enter or Esc for itself; the answer sends those
    // keys to the edit.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    // Bit 30 says that the key was already down before the message. It marks a repeat on a key
    // press but is set on a normal release too, so it is ignored for WM_KEYUP. WM_SYSKEYUP is not
    // listed, so the releases of Alt and F10 go unrecorded.
    case WM_KEYUP: g_keys.push_back({m, wp, (lp & (1 << 30)) != 0 && m != WM_KEYUP}); return 0;
    // Swallowed so that the typed letter does not end up in the edit's text.
    case WM_CHAR: return 0;
    default: return CallWindowProcA(g_editProc, w, m, wp, lp);
  }
}

TEST_F(Dialogs, AKeyBoxGetsEveryKeyWithRepeatsMarked) {
  std::vector<int> updates;
  g_page = [&](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    if (m == WM_COMMAND && LOWORD(w) == 1153 && HIWORD(w) == EN_UPDATE) updates.push_back(1);
    return FALSE;
  };
  g_keys.clear();
  const INT_PTR result = RunFrame([&](HWND d) {
    HWND page = MakePage(d, 165);
    HWND edit = GetDlgItem(page, 1153);
    ASSERT_NE(edit, nullptr);
    g_editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeyBoxProc)));
    // The keys below are sent to the dialog and not to the edit, so the edit must have the focus
    // to get them.
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    // With true the key stays down: the next press of it counts as a repeat, and the release is
    // sent separately. The presses without it send their own release.
    kp::platform::PressKey(d, GDK_KEY_a, true);
    kp::platform::PressKey(d, GDK_KEY_a, true);  // held: a repeat
    kp::platform::ReleaseKey(d, GDK_KEY_a);
    kp::platform::PressKey(d, GDK_KEY_Return);
    kp::platform::PressKey(d, GDK_KEY_Escape);
    kp::platform::PressKey(d, GDK_KEY_Tab);
    kp::platform::PressKey(d, GDK_KEY_Alt_L);
    kp::platform::PressKey(d, GDK_KEY_F10);
    EXPECT_TRUE(IsWindow(d));  // neither Enter nor Esc ended the dialog
    // Both ways of setting the text pass through KeyBoxProc to the edit's own procedure, and the
    // owner must hear of it as EN_UPDATE.
    SetWindowTextA(edit, "A");
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("B"));
    EXPECT_EQ(kp::platform::WidgetText(edit), "B");
    EXPECT_FALSE(updates.empty());
    // The edit gets its own procedure back before the dialog is ended.
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_editProc));
    // Had Enter or Esc reached the default handler, the result would have been 1 or 2 and not 3.
    EndDialog(d, 3);
  });
  EXPECT_EQ(result, 3);
  // Tuples can be compared and KeyRecord cannot, as it has no equality operator.
  std::vector<std::tuple<UINT, WPARAM, bool>> got;
  for (const KeyRecord& k : g_keys) got.emplace_back(k.message, k.key, k.repeat);
  // Eleven entries: A pressed, repeated and released, then a press and a release each for Enter,
  // Esc and Tab, and the two system key presses.
  const std::vector<std::tuple<UINT, WPARAM, bool>> want = {
      {WM_KEYDOWN, 'A', false},      {WM_KEYDOWN, 'A', true},
      {WM_KEYUP, 'A', false},        {WM_KEYDOWN, VK_RETURN, false},
      {WM_KEYUP, VK_RETURN, false},  {WM_KEYDOWN, VK_ESCAPE, false},
      {WM_KEYUP, VK_ESCAPE, false},  {WM_KEYDOWN, VK_TAB, false},
      {WM_KEYUP, VK_TAB, false},     {WM_SYSKEYDOWN, VK_MENU, false},
      {WM_SYSKEYDOWN, VK_F10, false}};
  EXPECT_EQ(got, want);
}

TEST_F(Dialogs, OwnerDrawnButtonsPaintIntoTheirPicture) {
  std::vector<UINT> states;
  // Paints in layers that the pixel checks then look for: the red fill, a two-pixel edge over it,
  // and the focus rectangle inside that edge.
  g_page = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
    if (m != WM_DRAWITEM) return FALSE;
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    EXPECT_EQ(item->CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(item->CtlID, 1267u);
    states.push_back(item->itemState);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(item->hDC, &item->rcItem, red);
    RECT r = item->rcItem;
    // Without BF_ADJUST the rectangle is not shrunk, so the inset of 3 below still counts from the
    // button's outer corner.
    DrawEdge(item->hDC, &r, (item->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED,
             BF_MONO | BF_RECT);
    if (item->itemState & ODS_FOCUS) {
      // Two pixels of edge and one of fill lie outside the focus rectangle, which puts its first
      // dot at (3, 3).
      RECT focus{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
      DrawFocusRect(item->hDC, &focus);
    }
    return TRUE;
  };
  RunFrame([&](HWND d) {
    HWND page = MakePage(d, 197);
    HWND button = GetDlgItem(page, 1267);
    std::vector<DWORD> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(kp::platform::PaintOwnerDrawnControl(button, ODS_FOCUS, &pixels, &width, &height));
    // The centre must lie inside the focus rectangle to show plain fill. At a width of 9 the
    // centre is x = 4, between focus lines at 3 and 5.
    ASSERT_GT(width, 8);
    ASSERT_GT(height, 8);
    // Pixels are stored row by row from the top as 0xRRGGBB. That is not the byte order of a
    // COLORREF, in which the same red is 0x0000FF.
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    EXPECT_EQ(at(width / 2, height / 2), 0xFF0000u);  // the fill
    EXPECT_EQ(at(0, 0), 0x000000u);                   // the mono outer edge
    EXPECT_EQ(at(1, 1), 0xFFFFFFu);                   // the mono inner edge
    EXPECT_EQ(at(3, 3), 0x00FFFFu);                   // the focus dots invert the fill
    EXPECT_EQ(states, std::vector<UINT>{ODS_FOCUS});
  });
}

TEST_F(Dialogs, TheColourChooserAnswersAsQueued) {
  RunFrame([](HWND d) {
    HWND page = MakePage(d, 197);
    static COLORREF custom[16] = {};
    CHOOSECOLORA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = page;
    // A starting colour unlike either queued answer, so the result checked below can only have
    // come from the first answer.
    choose.rgbResult = RGB(9, 9, 9);
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Queued ahead of the call because the chooser is modal and would otherwise wait for a player.
    kp::platform::QueueColorAnswer(true, RGB(1, 2, 3));
    EXPECT_TRUE(ChooseColorA(&choose));
    EXPECT_EQ(choose.rgbResult, RGB(1, 2, 3));
    // A cancelled choice must leave the caller's colour alone, even though the queued answer
    // carries one.
    kp::platform::QueueColorAnswer(false, RGB(200, 0, 0));
    EXPECT_FALSE(ChooseColorA(&choose));
    EXPECT_EQ(choose.rgbResult, RGB(1, 2, 3));
    // The cancelled chooser counts as well as the accepted one.
    EXPECT_EQ(kp::platform::TakeColorChooserCount(), 2);
    EXPECT_TRUE(IsWindowEnabled(d));
  });
}

}  // namespace

namespace {

TEST_F(Dialogs, WindowTextAndRadioChecksReachTheWidgets) {
  RunFrame([&](HWND d) {
    // SetWindowTextA goes through WM_SETTEXT: the caption and a label follow.
    EXPECT_TRUE(SetWindowTextA(d, "キャプション"));
    EXPECT_EQ(kp::platform::DialogTitle(d), "キャプション");
    HWND page = MakePage(d, 174);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(SetWindowTextA(GetDlgItem(page, 1056), "ラベル(&L)"));
    // The ampersand only marks the shortcut letter, so the text shown does without it.
    EXPECT_EQ(kp::platform::WidgetText(GetDlgItem(page, 1056)), "ラベル(L)");

    // Clearing a radio that is not the checked one leaves the checked one.
    HWND one = GetDlgItem(page, 1276), two = GetDlgItem(page, 1277);
    CheckDlgButton(page, 1276, BST_CHECKED);
    CheckDlgButton(page, 1277, BST_UNCHECKED);
    EXPECT_TRUE(kp::platform::WidgetChecked(one));
    EXPECT_EQ(IsDlgButtonChecked(page, 1276), BST_CHECKED);
    EXPECT_FALSE(kp::platform::WidgetChecked(two));
    // Clearing the checked one leaves none checked.
    CheckDlgButton(page, 1276, BST_UNCHECKED);
    EXPECT_FALSE(kp::platform::WidgetChecked(one));
    EXPECT_FALSE(kp::platform::WidgetChecked(two));
    EXPECT_EQ(IsDlgButtonChecked(page, 1276), BST_UNCHECKED);
    DestroyWindow(page);
  });
}

TEST_F(Dialogs, EditsLimitTypedTextAndSwitchTheirInputMethod) {
  RunFrame([&](HWND d) {
    HWND page = MakePage(d, 165);
    HWND edit = GetDlgItem(page, 1153);
    ASSERT_NE(edit, nullptr);
    // 32766, the default limit of a single-line edit; setting the limit to 0 later brings it back.
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFE);
    SendMessageA(edit, EM_LIMITTEXT, 3, 0);
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 3);
    SetFocus(edit);
    // Four letters are typed against a limit of three, so the last is dropped.
    for (unsigned key : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c, GDK_KEY_d})
      kp::platform::PressKey(d, key);
    EXPECT_EQ(kp::platform::WidgetText(edit), "abc");
    // The program's own text is not cut; typing adds nothing past the limit.
    SetWindowTextA(edit, "あいう");
    // Three characters but more than three bytes, so the edit is full by either count and the key
    // typed next adds nothing.
    EXPECT_EQ(kp::platform::WidgetText(edit), "あいう");
    kp::platform::PressKey(d, GDK_KEY_e);
    EXPECT_EQ(kp::platform::WidgetText(edit), "あいう");
    SendMessageA(edit, EM_LIMITTEXT, 0, 0);  // 0: the most
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFE);

    // The input method, per window or for the edits of a dialog.
    HIMC context = ImmGetContext(page);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    EXPECT_TRUE(ImmSetOpenStatus(context, FALSE));
    EXPECT_FALSE(ImmGetOpenStatus(context));
    // Switching through the page's context reached the edit inside it; the next two checks go the
    // other way, from the edit to the page.
    EXPECT_FALSE(ImmGetOpenStatus(ImmGetContext(edit)));
    EXPECT_TRUE(ImmSetOpenStatus(ImmGetContext(edit), TRUE));
    EXPECT_TRUE(ImmGetOpenStatus(context));
    ImmReleaseContext(page, context);
    // A window without edits has no input method to switch.
    EXPECT_FALSE(ImmSetOpenStatus(ImmGetContext(GetDlgItem(d, IDOK)), FALSE));
    DestroyWindow(page);
  });
}

TEST_F(Dialogs, BitmapStaticsShowTheCallersPicture) {
  HMODULE product = LoadLibraryA("kp7365_test_product.dll");
  ASSERT_NE(product, nullptr);
  HBITMAP bitmap = LoadBitmapA(product, MAKEINTRESOURCEA(101));
  ASSERT_NE(bitmap, nullptr);
  // The bitmap's own pixels, read up front as the reference for what the widget shows later.
  kp::platform::ImagePixels image{};
  ASSERT_TRUE(kp::platform::GetImagePixels(bitmap, &image));
  RunFrame([&](HWND d) {
    // Created at 1 by 1, so the size check further down can pass for a larger bitmap only if
    // setting the image resized the control.
    HWND picture = CreateWindowExA(0, "Static", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, 4, 4, 1,
                                   1, d, reinterpret_cast<HMENU>(4000), nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    std::vector<DWORD> pixels;
    int width = 0, height = 0;
    EXPECT_FALSE(kp::platform::WidgetImage(picture, &pixels, &width, &height));
    // The message answers the previous image, and there was none.
    EXPECT_EQ(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)),
              0);
    EXPECT_EQ(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(bitmap));
    ASSERT_TRUE(kp::platform::WidgetImage(picture, &pixels, &width, &height));
    ASSERT_EQ(width, image.width);
    ASSERT_EQ(height, image.height);
    // The mask drops the top byte of the source pixel, so only the red, green and blue parts are
    // compared.
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], image.pixels[i] & 0xFFFFFF);
    RECT box{};
    GetWindowRect(picture, &box);  // the static takes the bitmap's size
    EXPECT_EQ(box.right - box.left, image.width);
    EXPECT_EQ(box.bottom - box.top, image.height);
    // A null image clears the picture and answers the previous one.
    EXPECT_EQ(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(bitmap));
    EXPECT_FALSE(kp::platform::WidgetImage(picture, &pixels, &width, &height));
    DestroyWindow(picture);
  });
  // The caller still owns the bitmap after showing it, so it is deleted here, once the dialog that
  // displayed it is gone.
  DeleteObject(bitmap);
  FreeLibrary(product);
}

}  // namespace
