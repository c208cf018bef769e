// The start-up dialog of the boot-configuration library on described recording
// adapters, driven as the player uses it.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TpxBootCfg/BootCfgTestSupport.h"
#include "TpxBootCfg/TpxBootCfgParam.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"

using namespace bootcfgtest;

namespace {

// kSizes and kOptions are list boxes; the other controls read through Selection and Count are
// combo boxes. The two kinds answer different messages, so a new list box id must also be added to
// the checks in those helpers.
constexpr int kAdapters = 1286, kWindowModes = 1003, kDeviceTypes = 1294, kFilters = 1295,
              kColors = 1288, kSizes = 1187, kOptions = 1192, kDontShow = 1292, kPicture = 1307;

// Each test hands Run an action that plays the user while BootCfgDlg is open, then checks what was
// written to request_. machine_ is declared before request_ because the request takes its Direct3D
// pointer from it, and members are built in that order and destroyed in reverse.
class BootDialog : public ::testing::Test {
 protected:
  // The lists are built so that a change of choice shows in the number of sizes: the first adapter
  // has four modes in X8R8G8B8 and one in R5G6B5, the second has a single mode.
  BootDialog()
      : machine_({Adapter({Mode(1024, 576, 60), Mode(1024, 768, 60), Mode(1024, 768, 75),
                           Mode(1280, 720, 60), Mode(1280, 720, 60, D3DFMT_R5G6B5)},
                          "Fake Adapter"),
                  Adapter({Mode(1024, 768, 60)}, "Second")}),
        request_(machine_.d3d()) {
    request_.param.flags = BOOTCFG_OPTION_HW_TNL;  // the dialog, not the silent choice
  }
  // Both the registered dialog actions and the reports live outside the fixture, so leftovers of
  // an earlier test would otherwise reach this one.
  void SetUp() override {
    kp::platform::ClearDialogActions();
    Reports().clear();
  }
  void TearDown() override { kp::platform::ClearDialogActions(); }

  // Runs BootCfgDlg with the action once the dialog shows; the action ends it.
  INT Run(std::function<void(HWND)> action) {
    kp::platform::OnDialogShown(101, [action](HWND d) {
      action(d);
      // A failed ASSERT inside the action returns from the action alone, before it presses a
      // button. Ending the dialog here lets BootCfgDlg return instead of waiting for input that
      // will not come.
      if (IsWindowVisible(d)) EndDialog(d, -2);  // the action failed to end it
    });
    return request_.Run();
  }
  static HWND Item(HWND d, int id) { return GetDlgItem(d, id); }
  static LRESULT Selection(HWND d, int id) {
    const bool list = id == kSizes || id == kOptions;
    return SendDlgItemMessageA(d, id, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
  }
  static LRESULT Count(HWND d, int id) {
    const bool list = id == kSizes || id == kOptions;
    return SendDlgItemMessageA(d, id, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
  }
  // Each row's item data holds a pointer to its display mode. The row must exist: for a bad index
  // LB_GETITEMDATA gives LB_ERR, which is not a usable pointer, so tests check Count first.
  static const D3DDISPLAYMODE* SizeAt(HWND d, int row) {
    return reinterpret_cast<const D3DDISPLAYMODE*>(
        SendDlgItemMessageA(d, kSizes, LB_GETITEMDATA, row, 0));
  }
  static void Press(HWND d, int id) { EXPECT_TRUE(kp::platform::ClickDlgItem(d, id)); }

  Machine machine_;
  Request request_;
};

TEST_F(BootDialog, ShowsTheFirstFillAndStartsWithTheChoice) {
  request_.param.title = "Sample";
  request_.param.flags |= BOOTCFG_FLAG_DONT_SHOW_AGAIN;
  const INT result = Run([](HWND d) {
    EXPECT_EQ(kp::platform::DialogTitle(d), "起動設定／Sample");
    EXPECT_FALSE(kp::platform::WidgetVisible(Item(d, kPicture)));  // no bitmap given
    EXPECT_TRUE(kp::platform::WidgetVisible(Item(d, kDontShow)));
    EXPECT_TRUE(kp::platform::WidgetChecked(Item(d, kDontShow)));
    EXPECT_NE(GetClassLongPtrA(d, GCLP_HICONSM), 0u);
    // The shown numbers start at 1, while param.adapter counts from 0.
    EXPECT_EQ(kp::platform::ComboItemTexts(Item(d, kAdapters)),
              (std::vector<std::string>{"1. Fake Adapter", "2. Second"}));
    EXPECT_EQ(kp::platform::ComboItemTexts(Item(d, kWindowModes)),
              (std::vector<std::string>{"フルスクリーン", "ウィンドウ"}));
    EXPECT_EQ(kp::platform::ComboShownItem(Item(d, kWindowModes)), 1);
    EXPECT_EQ(kp::platform::ComboItemTexts(Item(d, kDeviceTypes)), std::vector<std::string>{"HAL"});
    EXPECT_EQ(kp::platform::ComboItemTexts(Item(d, kColors)),
              (std::vector<std::string>{"32 bit (A8R8G8B8) / 32 bit (X8R8G8B8)",
                                        "16 bit (A4R4G4B4) / 16 bit (R5G6B5)"}));
    // The filter combo's row equals the textureFilter value, 2 in the request.
    EXPECT_EQ(kp::platform::ComboShownItem(Item(d, kFilters)), 2);
    // The option list: the single hardware T&L item.
    ASSERT_EQ(Count(d, kOptions), 1);
    const auto* option = reinterpret_cast<const tpxbootcfg::SBootCfgOption*>(
        SendDlgItemMessageA(d, kOptions, LB_GETITEMDATA, 0, 0));
    ASSERT_NE(option, nullptr);
    EXPECT_STREQ(option->label, "ハードウェア　Ｔ＆Ｌ");
    // Sizes of at least 1024 x 576 in driver order; 1024 x 576 at 60 Hz chosen.
    ASSERT_EQ(Count(d, kSizes), 4);
    EXPECT_EQ(Selection(d, kSizes), 0);
    EXPECT_EQ(SizeAt(d, 2)->RefreshRate, 75u);
    Press(d, IDOK);
  });
  EXPECT_EQ(result, BOOTCFG_RESULT_START);
  EXPECT_EQ(request_.param.windowed, TRUE);
  EXPECT_EQ(request_.mode.Width, 1024u);
  EXPECT_EQ(request_.mode.Height, 576u);
  EXPECT_EQ(request_.param.flags & BOOTCFG_FLAG_DONT_SHOW_AGAIN, BOOTCFG_FLAG_DONT_SHOW_AGAIN);
  EXPECT_TRUE(Reports().empty());
}

// The library shows its dialogs from its own module, which it keeps: every
// dialog finds the same module, loaded still after the dialog has ended.
TEST_F(BootDialog, EveryDialogComesFromTheLibrarysKeptModule) {
  std::vector<LONG_PTR> instances;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Run([&](HWND d) {
                instances.push_back(GetWindowLongPtrA(d, GWLP_HINSTANCE));
                Press(d, IDOK);
              }),
              BOOTCFG_RESULT_START);
    // GetModuleHandleA neither loads a module nor adds a reference, so a handle found here, after
    // Run has returned, shows that the library itself still holds the module.
    const HMODULE kept = GetModuleHandleA("TpxBootCfgA.dll");
    ASSERT_NE(kept, nullptr) << "dialog " << i;
    EXPECT_EQ(instances.back(), reinterpret_cast<LONG_PTR>(kept));
  }
}

TEST_F(BootDialog, WithoutATitleTheCaptionStaysAndTheCheckBoxIsHiddenUnlessOffered) {
  // This drops 0x10000000 from the constructor's 0x10000004, and with it the offer of the check
  // box.
  request_.param.offeredOptions = BOOTCFG_OPTION_HW_TNL;
  Run([](HWND d) {
    EXPECT_EQ(kp::platform::DialogTitle(d), "TpxBootCfg");
    EXPECT_FALSE(kp::platform::WidgetVisible(Item(d, kDontShow)));
    Press(d, IDCANCEL);
  });
}

TEST_F(BootDialog, QuitEscapeAndTheCloseBoxEndWithThreeAndWriteNothing) {
  const std::function<void(HWND)> ways[] = {
      [](HWND d) { Press(d, IDCANCEL); },
      [](HWND d) { kp::platform::PressKey(d, GDK_KEY_Escape); },
      [](HWND d) { kp::platform::ClickCloseBox(d); },
  };
  for (const auto& way : ways) {
    Reports().clear();
    const INT result = Run([&](HWND d) {
      // Full screen is chosen first so that there is a change to lose: if quitting wrote the
      // choices back, windowed would come back FALSE.
      kp::platform::ChooseComboItem(Item(d, kWindowModes), 0);
      way(d);
    });
    EXPECT_EQ(result, BOOTCFG_RESULT_QUIT);
    EXPECT_EQ(request_.param.windowed, TRUE);
    EXPECT_TRUE(Reports().empty());
  }
}

TEST_F(BootDialog, ChoicesTakeEffectWhenAcceptedNotWhenBrowsed) {
  const INT result = Run([](HWND d) {
    // Browsing moves through the open list without accepting. Had colour row 1 been accepted, the
    // size list would have shrunk from 4 rows to 1, and the window mode would have ended as full
    // screen.
    ASSERT_TRUE(kp::platform::BrowseComboItem(Item(d, kWindowModes), 0));
    ASSERT_TRUE(kp::platform::BrowseComboItem(Item(d, kColors), 1));
    EXPECT_EQ(Count(d, kSizes), 4);  // no refill
    ASSERT_TRUE(kp::platform::ChooseComboItem(Item(d, kFilters), 1));
    // The 16-bit colour format lists its own sizes.
    ASSERT_TRUE(kp::platform::ChooseComboItem(Item(d, kColors), 1));
    ASSERT_EQ(Count(d, kSizes), 1);
    EXPECT_EQ(SizeAt(d, 0)->Format, D3DFMT_R5G6B5);
    ASSERT_TRUE(kp::platform::ChooseComboItem(Item(d, kColors), 0));
    // Choosing a size stores it; accepting the same adapter again refills
    // device types, colours, filters and sizes from the stored choices.
    ASSERT_TRUE(kp::platform::ClickListBoxRow(Item(d, kSizes), 2, 40));
    // Emptying the device list by hand makes the refill visible, because choosing the adapter that
    // is already selected would otherwise leave the same single entry either way.
    SendDlgItemMessageA(d, kDeviceTypes, CB_RESETCONTENT, 0, 0);
    ASSERT_TRUE(kp::platform::ChooseComboItem(Item(d, kAdapters), 0));
    EXPECT_EQ(Count(d, kDeviceTypes), 1);
    EXPECT_EQ(Count(d, kSizes), 4);
    // Row 2 is 1024x768 at 75 Hz. Its selection survives the refill because the click had stored
    // it; the request's original 1024x576 would have selected row 0.
    EXPECT_EQ(Selection(d, kSizes), 2);
    EXPECT_EQ(Selection(d, kFilters), 1);
    Press(d, IDOK);
  });
  EXPECT_EQ(result, BOOTCFG_RESULT_START);
  EXPECT_EQ(request_.param.windowed, TRUE);
  EXPECT_EQ(request_.param.textureFilter, 1u);
  EXPECT_EQ(request_.mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(request_.mode.Width, 1024u);
  EXPECT_EQ(request_.mode.Height, 768u);
  EXPECT_EQ(request_.mode.RefreshRate, 75u);

  // This run starts from what the first one wrote into request_. The second adapter has one mode,
  // so its size list drops to a single row.
  const INT second = Run([](HWND d) {
    ASSERT_TRUE(kp::platform::ChooseComboItem(Item(d, kWindowModes), 0));
    ASSERT_TRUE(kp::platform::ChooseComboItem(Item(d, kAdapters), 1));
    EXPECT_EQ(Count(d, kSizes), 1);
    Press(d, IDOK);
  });
  EXPECT_EQ(second, BOOTCFG_RESULT_START);
  EXPECT_EQ(request_.param.windowed, FALSE);
  EXPECT_EQ(request_.param.adapter, 1u);
}

TEST_F(BootDialog, OptionsToggleOnTheCheckSquareOrSpaceOnly) {
  const INT result = Run([](HWND d) {
    HWND options = Item(d, kOptions);
    const int height = int(SendMessageA(options, LB_GETITEMHEIGHT, 0, 0));
    // The horizontal position is counted from the row's left edge: 3 falls on the check square,
    // the row height plus 10 falls past it on the text. If this click toggled too, there would be
    // four toggles and the bit would end up set.
    ASSERT_TRUE(kp::platform::ClickListBoxRow(options, 0, height + 10));  // the text: selects
    EXPECT_EQ(Selection(d, kOptions), 0);
    ASSERT_TRUE(kp::platform::ClickListBoxRow(options, 0, 3));  // the square: toggles
    kp::platform::PressKey(d, GDK_KEY_space);                   // and back, then again
    kp::platform::PressKey(d, GDK_KEY_space);
    kp::platform::PressKey(d, GDK_KEY_a);  // other keys do nothing
    kp::platform::DrainDialogEvents();
    EXPECT_EQ(Selection(d, kOptions), 0);
    Press(d, IDOK);
  });
  EXPECT_EQ(result, BOOTCFG_RESULT_START);
  // Ticked at the start; three toggles leave it clear.
  EXPECT_EQ(request_.param.flags & BOOTCFG_OPTION_HW_TNL, 0u);
}

TEST_F(BootDialog, ADisabledOptionNeverToggles) {
  D3D9RecordingAdapter plain = Adapter({Mode(1024, 768, 60)});
  plain.hardwareTnL = false;
  Machine machine({plain});
  // The request keeps just the pointer, so the local machine has to live until Run has returned.
  // An adapter without hardware T&L makes the option disabled, and the tick set by the fixture is
  // cleared.
  request_.param.direct3D = machine.d3d();
  const INT result = Run([](HWND d) {
    const auto* option = reinterpret_cast<const tpxbootcfg::SBootCfgOption*>(
        SendDlgItemMessageA(d, kOptions, LB_GETITEMDATA, 0, 0));
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->disabled);
    ASSERT_TRUE(kp::platform::ClickListBoxRow(Item(d, kOptions), 0, 3));
    kp::platform::PressKey(d, GDK_KEY_space);
    kp::platform::DrainDialogEvents();
    Press(d, IDOK);
  });
  EXPECT_EQ(result, BOOTCFG_RESULT_START);
  EXPECT_EQ(request_.param.flags & BOOTCFG_OPTION_HW_TNL, 0u);  // cleared when disabled
}

// The second run begins with the flag that the first one cleared and stored, so one press of the
// same box is tested in both directions.
TEST_F(BootDialog, TheCheckBoxSetsBit28) {
  request_.param.flags |= BOOTCFG_FLAG_DONT_SHOW_AGAIN;
  EXPECT_EQ(Run([](HWND d) {
              Press(d, kDontShow);
              Press(d, IDOK);
            }),
            BOOTCFG_RESULT_START);
  EXPECT_EQ(request_.param.flags & BOOTCFG_FLAG_DONT_SHOW_AGAIN, 0u);
  EXPECT_EQ(Run([](HWND d) {
              Press(d, kDontShow);
              Press(d, IDOK);
            }),
            BOOTCFG_RESULT_START);
  EXPECT_EQ(request_.param.flags & BOOTCFG_FLAG_DONT_SHOW_AGAIN, BOOTCFG_FLAG_DONT_SHOW_AGAIN);
}

struct SettingCall {
  HWND window;
  UINT command;
  LPARAM argument;
  LPARAM unused1, unused2;
};
// The callback is a plain function without access to the fixture, so its calls are collected in a
// global that the test must empty first.
std::vector<SettingCall> g_settingCalls;

INT_PTR RecordSetting(HWND window, UINT command, LPARAM argument, LPARAM a, LPARAM b) {
  g_settingCalls.push_back({window, command, argument, a, b});
  return 0;
}

TEST_F(BootDialog, TheSettingsButtonCallsTheCallbackAndLeavesTheChoices) {
  g_settingCalls.clear();
  request_.param.settingCallback = &RecordSetting;
  request_.param.settingArgument = 0x5151;
  // Kept outside the action so that the handle passed to the callback can be compared after the
  // dialog has ended; by then it serves as a value, not as a window.
  HWND shown = nullptr;
  const INT result = Run([&](HWND d) {
    shown = d;
    // Row 1 is 1024x768 at 60 Hz, different from the initial row 0, so a settings call that reset
    // the choices would show in the selection and in the final height of 768.
    ASSERT_TRUE(kp::platform::ClickListBoxRow(Item(d, kSizes), 1, 40));
    Press(d, 1002);
    EXPECT_EQ(Selection(d, kSizes), 1);
    EXPECT_EQ(Selection(d, kWindowModes), 1);
    Press(d, IDOK);
  });
  EXPECT_EQ(result, BOOTCFG_RESULT_START);
  ASSERT_EQ(g_settingCalls.size(), 1u);
  EXPECT_EQ(g_settingCalls[0].window, shown);
  EXPECT_EQ(g_settingCalls[0].command, 2u);
  EXPECT_EQ(g_settingCalls[0].argument, 0x5151);
  EXPECT_EQ(g_settingCalls[0].unused1, 0);
  EXPECT_EQ(request_.mode.Height, 768u);
}

TEST_F(BootDialog, WithoutAnOwnerItIsCentredOnTheWorkArea) {
  Run([](HWND d) {
    RECT work{}, window{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    ASSERT_TRUE(GetWindowRect(d, &window));
    // The halving is an integer division, so the expected value has to be worked out in the same
    // way: a work area 1920 wide starting at 0 and a window 601 wide give 1319 / 2 = 659.
    EXPECT_EQ(window.left, work.left + (work.right - work.left - (window.right - window.left)) / 2);
    EXPECT_EQ(window.top, work.top + (work.bottom - work.top - (window.bottom - window.top)) / 2);
    Press(d, IDCANCEL);
  });
}

TEST_F(BootDialog, DrawsSizesAsTextAndTheFocusedSelectionHighlighted) {
  Run([](HWND d) {
    HWND sizes = Item(d, kSizes);
    // The click both selects row 1 and gives the list the focus, and the highlight colour checked
    // below belongs to a focused selection.
    ASSERT_TRUE(kp::platform::ClickListBoxRow(sizes, 1, 40));
    std::vector<DWORD> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(kp::platform::PaintListBox(sizes, &pixels, &width, &height));
    const int h = int(SendMessageA(sizes, LB_GETITEMHEIGHT, 0, 0));
    // The picture is one run of pixels, row after row, so y is multiplied by the width.
    auto at = [&](int x, int y) { return pixels[size_t(y) * width + x]; };
    // Three pixels from the right edge lies clear of the text, so the sample shows the background
    // alone. With a row height of 16, row 1 is sampled at y = 16 + 8 = 24.
    EXPECT_EQ(at(width - 3, h + h / 2), 0x0078D7u);  // highlight behind row 1
    EXPECT_EQ(at(width - 3, h / 2), 0xFFFFFFu);      // row 0 unselected
    // Counting pixels that are not white along the middle of row 0 proves that text was drawn
    // without tying the test to the exact shapes of a font.
    int ink = 0;
    for (int x = 4; x < width / 2; ++x)
      if (at(x, h / 2) != 0xFFFFFFu) ++ink;
    EXPECT_GT(ink, 3);  // "1024 * 0576 : 060Hz"
    Press(d, IDCANCEL);
  });
}

}  // namespace
