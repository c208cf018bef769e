// The program's own start-up settings dialog (205) on described recording
// adapters under a virtual X display, driven as the player uses it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SystemOption/BootSetting.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "d3d9/D3D9.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"
#include "support/LogCapture.h"
#include "window/MessageBox.h"

namespace {

namespace drv = kp::platform;

// The three modes use two formats, so the dialog's mode list has a window entry and two
// full-screen entries. hal and ref say which device types the adapter offers.
D3D9RecordingAdapter Adapter(const char* name, bool hal, bool ref) {
  D3D9RecordingAdapter a;
  a.description = name;
  a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8},
             {1280, 720, 60, D3DFMT_X8R8G8B8},
             {1024, 768, 60, D3DFMT_R5G6B5}};
  a.hal = hal;
  a.ref = ref;
  return a;
}

// The dialog actions and the "show the dialog" setting are global, so both are reset before and
// after each test. Tests may change config_ and block_ before calling Run.
class BootSettingDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    drv::ClearDialogActions();
    config_.adapters = {Adapter("First", true, false), Adapter("Second", true, true)};
    g_GameSystemInf.SetBootDialogShown(true);
  }
  void TearDown() override {
    drv::ClearDialogActions();
    if (d3d_) d3d_->Release();
    g_GameSystemInf.SetBootDialogShown(true);
  }
  // Runs the dialog with the action once it shows; the action ends it.
  INT_PTR Run(std::function<void(HWND)> action, POINT* centre = nullptr) {
    // The recording device is made anew from config_, so a test's changes to the adapters take
    // effect with its next Run.
    if (d3d_) d3d_->Release();
    d3d_ = KpDirect3DCreate9Recording(&config_);
    // Registered before the dialog runs, because Run returns only once the dialog has ended.
    drv::OnDialogShown(kBootSettingDialogId, [action](HWND d) {
      action(d);
      // An ASSERT in the action leaves only the action, and the modal dialog would then wait for
      // ever. The value -2 is neither IDOK nor IDCANCEL, so the result checks notice it.
      if (IsWindowVisible(d)) EndDialog(d, -2);  // the action failed to end it
    });
    // The dialog reads the previous choices from block_ and writes the new ones there. The block
    // survives from one Run to the next within a test.
    CBootSetting dialog(d3d_, &block_, centre);
    return dialog.Run(nullptr, nullptr);
  }
  static HWND Item(HWND d, int id) { return GetDlgItem(d, id); }
  static std::vector<std::string> Texts(HWND d, int id) { return drv::ComboItemTexts(Item(d, id)); }
  static int Shown(HWND d, int id) { return drv::ComboShownItem(Item(d, id)); }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(Item(d, id)) != FALSE; }

  D3D9RecordingConfig config_;
  IDirect3D9* d3d_ = nullptr;
  SBootSettingBlock block_;
};

// Builds the mode list's entry for a format from the same name function as the rest of the
// program.
std::string FullScreen(D3DFORMAT format) {
  return std::string("フルスクリーン ") + GetFormatName(format);
}

// With an empty block the dialog offers the first adapter and a window. The action then picks
// another mode, and the block must hold what was picked.
TEST_F(BootSettingDialog, FillsItsListsFromTheDevicesAndStartsWithTheChoice) {
  kptest::LogCapture log;
  POINT centre{-1, -1};
  const INT_PTR result = Run(
      [](HWND d) {
        EXPECT_EQ(drv::DialogTitle(d), std::string(GetFrameworkName()) + " - 起動設定");
        EXPECT_EQ(Texts(d, kIdBootDevice), (std::vector<std::string>{"First", "Second"}));
        EXPECT_FALSE(Enabled(d, kIdBootDevice));
        EXPECT_FALSE(Enabled(d, kIdBootDeviceLabel));
        // The first adapter has no reference device, so HAL is the only type listed.
        EXPECT_EQ(Texts(d, kIdBootDeviceType), std::vector<std::string>{"HAL"});
        EXPECT_EQ(Texts(d, kIdBootScreenMode),
                  (std::vector<std::string>{"ウィンドウ", FullScreen(D3DFMT_R5G6B5),
                                            FullScreen(D3DFMT_X8R8G8B8)}));
        EXPECT_EQ(Shown(d, kIdBootScreenMode), 0);
        EXPECT_FALSE(Texts(d, kIdBootColor).empty());
        EXPECT_TRUE(Enabled(d, kIdBootColor));
        EXPECT_EQ(Texts(d, kIdBootFilter)[0], "なし");
        // The hidden pieces: vertical sync, the multi-monitor note, the picture
        // without a bitmap and the three developer options.
        for (int id : {kIdBootVSync, kIdBootMultiMonitorNote, kIdBootPicture, kIdBootPixelShader,
                       kIdBootVertexShader, kIdBootIgnoreCaps})
          EXPECT_FALSE(drv::WidgetVisible(Item(d, id))) << id;
        EXPECT_TRUE(Enabled(d, kIdBootHardwareTnL));
        EXPECT_TRUE(Enabled(d, IDOK));
        // Entry 2 is the X8R8G8B8 full-screen mode, which is the screen format expected in the
        // block. The hardware T&L box starts unchecked, so one click sets it.
        ASSERT_TRUE(drv::ChooseComboItem(Item(d, kIdBootScreenMode), 2));
        ASSERT_TRUE(drv::ClickDlgItem(d, kIdBootHardwareTnL));
        ASSERT_TRUE(drv::ClickDlgItem(d, IDOK));
      },
      &centre);
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(log.Contains("新しい設定を選択しました。"));  // no device of that name before
  EXPECT_STREQ(block_.deviceName, "First");
  EXPECT_EQ(block_.deviceIndex, 0u);
  EXPECT_EQ(block_.desktopWidth, 1920u);
  EXPECT_EQ(block_.deviceType, static_cast<DWORD>(D3DDEVTYPE_HAL));
  EXPECT_EQ(block_.screenFormat, static_cast<DWORD>(D3DFMT_X8R8G8B8));
  EXPECT_NE(block_.textureFormat, 0u);
  EXPECT_TRUE(block_.hardwareTnL);
  // The point was passed in as -1, -1; a changed x shows that the dialog reported its centre.
  EXPECT_NE(centre.x, -1);
  EXPECT_TRUE(g_GameSystemInf.IsBootDialogShown());
}

TEST_F(BootSettingDialog, ThePreviousChoicesAreSelectedAgainAndTheTypeRefillsTheOptions) {
  // The device is found again by its name: the block's index is left at its default and comes out
  // as 1.
  snprintf(block_.deviceName, sizeof block_.deviceName, "Second");
  block_.deviceType = D3DDEVTYPE_HAL;
  block_.screenFormat = D3DFMT_R5G6B5;
  block_.textureFormat = D3DFMT_A8R8G8B8;
  block_.textureFilter = 1;
  block_.hardwareTnL = true;
  kptest::LogCapture log;
  Run([](HWND d) {
    EXPECT_EQ(Shown(d, kIdBootDevice), 1);
    EXPECT_EQ(Texts(d, kIdBootDeviceType), (std::vector<std::string>{"HAL", "REF"}));
    EXPECT_EQ(Shown(d, kIdBootScreenMode), 1);
    EXPECT_EQ(Shown(d, kIdBootFilter), 1);
    EXPECT_TRUE(drv::WidgetChecked(Item(d, kIdBootHardwareTnL)));
    // The reference device has no hardware T&L: the option goes off.
    ASSERT_TRUE(drv::ChooseComboItem(Item(d, kIdBootDeviceType), 1));
    EXPECT_FALSE(Enabled(d, kIdBootHardwareTnL));
    EXPECT_FALSE(drv::WidgetChecked(Item(d, kIdBootHardwareTnL)));
    EXPECT_EQ(Shown(d, kIdBootScreenMode), 1);  // kept by its format
    // The recording device offers the reference device no texture format:
    // nothing to choose, and no start.
    EXPECT_EQ(Texts(d, kIdBootColor), std::vector<std::string>{"選択不可"});
    EXPECT_FALSE(Enabled(d, kIdBootColor));
    EXPECT_FALSE(Enabled(d, IDOK));
    ASSERT_TRUE(drv::ChooseComboItem(Item(d, kIdBootDeviceType), 0));
    EXPECT_TRUE(Enabled(d, kIdBootHardwareTnL));
    EXPECT_TRUE(Enabled(d, IDOK));
    ASSERT_TRUE(drv::ClickDlgItem(d, IDOK));
  });
  // Logged although the texture format and the T&L flag end up different from the previous block,
  // so the message does not mean that every value is the same.
  EXPECT_TRUE(log.Contains("前回と同じ設定を選択しました。"));
  EXPECT_EQ(block_.deviceIndex, 1u);
  EXPECT_EQ(block_.deviceType, static_cast<DWORD>(D3DDEVTYPE_HAL));
  EXPECT_EQ(block_.screenFormat, static_cast<DWORD>(D3DFMT_R5G6B5));
  // The reference device emptied the colour list: back on HAL, the first.
  EXPECT_EQ(block_.textureFormat, static_cast<DWORD>(D3DFMT_A4R4G4B4));
  EXPECT_EQ(block_.textureFilter, 1u);
  EXPECT_FALSE(block_.hardwareTnL);  // unchecked when the reference device was chosen
}

// The automatic OK goes through the same check as a pressed one. When it is refused, the dialog
// appears after all, and the setting is turned on so that the player is asked next time too.
TEST_F(BootSettingDialog, AChoiceTheDeviceCannotTakeIsRefusedAndTheDialogStays) {
  // A desktop in a format the device cannot show a window on; the setting asks
  // for no dialog, so OK is pressed at once and refused.
  config_.adapters = {Adapter("First", true, false)};
  config_.adapters[0].desktopMode.Format = D3DFMT_A8R8G8B8;
  g_GameSystemInf.SetBootDialogShown(false);
  const INT_PTR result = Run([](HWND d) {
    // The action runs once the dialog shows, which is after the refused OK, so the box is already
    // recorded.
    const auto boxes = drv::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "指定されたモードで起動することはできません。");
    EXPECT_TRUE(g_GameSystemInf.IsBootDialogShown());  // the dialog is asked for again
    EXPECT_EQ(Shown(d, kIdBootScreenMode), 0);         // a window
    EXPECT_FALSE(Enabled(d, IDOK));
    // A full-screen mode can be taken.
    ASSERT_TRUE(drv::ChooseComboItem(Item(d, kIdBootScreenMode), 1));
    EXPECT_TRUE(Enabled(d, IDOK));
    ASSERT_TRUE(drv::ClickDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(result, IDCANCEL);
  // The chosen full-screen mode was valid, but the block is written only on OK, so cancelling
  // leaves the name empty.
  EXPECT_EQ(block_.deviceName[0], '\0');  // nothing written
}

// With neither device type the adapter cannot be offered. The dialog ends before it shows, so the
// action does not run and the result is IDCANCEL.
TEST_F(BootSettingDialog, WithoutAnyDeviceItSaysSoAndEndsWithCancel) {
  config_.adapters = {Adapter("None", false, false)};
  bool shown = false;
  const INT_PTR result = Run([&shown](HWND) { shown = true; });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_FALSE(shown);
  const auto boxes = drv::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks how the message begins and
  // leaves the rest of its text open.
  EXPECT_EQ(boxes[0].text.rfind("利用可能な３Ｄデバイスが無いため", 0), 0u);
  EXPECT_EQ(boxes[0].caption, GetFrameworkName());
}

TEST_F(BootSettingDialog, TheDontShowBoxTurnsTheDialogOffAndAnOffSettingPressesOkAtOnce) {
  Run([](HWND d) {
    ASSERT_TRUE(drv::ClickDlgItem(d, kIdBootDontShow));
    ASSERT_TRUE(drv::ClickDlgItem(d, IDOK));
  });
  EXPECT_FALSE(g_GameSystemInf.IsBootDialogShown());
  // Emptied so that the device name checked below can only come from the second run.
  block_ = SBootSettingBlock{};
  bool shown = false;
  // The setting is off now: OK is pressed without showing the dialog, and the device's first
  // choices are accepted.
  EXPECT_EQ(Run([&shown](HWND) { shown = true; }), IDOK);
  EXPECT_FALSE(shown);
  EXPECT_STREQ(block_.deviceName, "First");
  EXPECT_FALSE(g_GameSystemInf.IsBootDialogShown());  // not asked again
}

TEST_F(BootSettingDialog, TheSettingsButtonOpensTheSheetOwnedByTheDialog) {
  // Filled by the outer action before it clicks the button, and read by the sheet's action, which
  // runs inside that click.
  HWND bootDialog = nullptr;
  bool sheet = false;
  // Registered for the sheet's own id, apart from the boot dialog's action that Run registers.
  drv::OnDialogShown(170, [&](HWND frame) {
    sheet = true;
    EXPECT_FALSE(IsWindowEnabled(bootDialog));
    EXPECT_TRUE(drv::DialogIsTransient(frame));
    EXPECT_TRUE(drv::ClickDlgItem(frame, IDCANCEL));
  });
  Run([&](HWND d) {
    bootDialog = d;
    ASSERT_TRUE(drv::ClickDlgItem(d, kIdBootSettings));
    // The click returns only after the sheet has closed, so by now its owner must be enabled
    // again.
    EXPECT_TRUE(IsWindowEnabled(d));
    ASSERT_TRUE(drv::ClickDlgItem(d, IDCANCEL));
  });
  EXPECT_TRUE(sheet);
}

// Runs the task function directly, outside the fixture, and so clears the dialog actions itself at
// both ends.
TEST(SettingsSheetTask, OpensTheSheetThenReturnsToTheSavedProcedureWhichStopsTheTask) {
  drv::ClearDialogActions();
  bool sheet = false;
  drv::OnDialogShown(170, [&sheet](HWND frame) {
    sheet = true;
    EXPECT_TRUE(drv::ClickDlgItem(frame, IDCANCEL));
  });
  CTaskInfo task;
  // The call returns after the sheet has closed. The task continues with TaskReturnToSaved, which
  // leads on to the saved StopTaskAndDeleteWork, so the sheet is opened once and not again in the
  // next frame.
  EXPECT_EQ(OpenSettingsSheetTask(&task), TaskResult::Continue);
  EXPECT_TRUE(sheet);
  EXPECT_EQ(task.GetProcedure(), &TaskReturnToSaved);
  EXPECT_EQ(task.GetSavedProcedure(), &StopTaskAndDeleteWork);
  drv::ClearDialogActions();
}

}  // namespace
