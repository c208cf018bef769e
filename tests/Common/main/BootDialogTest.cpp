// The boot step's exchange with the boot-configuration library: the record
// it fills, silent unless the show-boot-dialog setting is on, the answers
// taken back, result 3 ending start-up quietly, a negative result keeping
// the settings and a library of another version refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/MainWindow/MainWindow.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/main/Boot.h"
#include "Platform/WindowTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "window/MessageBox.h"

namespace {

// Tests start-up choices about the display: the boot dialog's answers, the monitor check, the
// fallback to full screen, and the placing of the window. Most dialog tests install a fake library
// that records what RunBootDialog sends and returns a prepared answer; the boot block and format
// are then compared. The full-screen rules run after the dialog, on the block it left behind. The
// window tests work on simulated displays and read the stored position back. Nearly everything
// passes through global settings, so tests set the values they depend on first. The constant is
// the HRESULT form of the Win32 error ERROR_CANCELLED.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

// Holds both directions of one exchange: what the fake received, and what it should answer.
// Assigning a fresh DialogCall resets the counter and the answers together.
struct DialogCall {
  int calls = 0;
  SBootCfgDlgParam seen{};
  // The record carries the display mode by pointer, so the mode is copied separately. The fake
  // overwrites the pointed-to mode when it answers, and the pointer in seen may not outlive the
  // call.
  D3DDISPLAYMODE modeSeen{};
  INT result = 1;
  HRESULT returned = S_OK;
  // What the dialog chooses (written back for results 1 and 2).
  D3DDISPLAYMODE chosen{1280, 720, 75, D3DFMT_X8R8G8B8};
  BOOL windowed = FALSE;
  DWORD flags = BOOTCFG_OPTION_HW_TNL | BOOTCFG_OPTION_VSYNC | BOOTCFG_FLAG_DONT_SHOW_AGAIN;
};
// The library is a set of plain function pointers with no context argument, so the fake and the
// tests share their data through this one static object.
DialogCall& Call() {
  static DialogCall call;
  return call;
}
// Returned by reference so that a test can make the fake report a different library version.
DWORD& Version() {
  static DWORD version = BOOTCFG_VERSION;
  return version;
}
DWORD FakeVersion() { return Version(); }
// Records the request before any answer is written, so seen shows what the caller sent. A failing
// return code leaves result and record alone, and results other than 1 and 2 leave the record
// alone.
HRESULT FakeDialog(INT* result, SBootCfgDlgParam* param) {
  DialogCall& c = Call();
  ++c.calls;
  c.seen = *param;
  c.modeSeen = *param->displayMode;
  if (FAILED(c.returned)) return c.returned;
  *result = c.result;
  if (c.result == 1 || c.result == 2) {
    *param->displayMode = c.chosen;
    param->windowed = c.windowed;
    param->adapter = 1;
    param->deviceType = D3DDEVTYPE_REF;
    param->textureFormat = D3DFMT_A4R4G4B4;
    param->textureFilter = 3;
    // The chosen options replace the caller's, except for the two bits in the mask, which are
    // handed back as they came.
    param->flags = c.flags | (param->flags & 0xA0000000u);
  }
  return S_OK;
}

class BootDialogTest : public ::testing::Test {
 protected:
  // Several tests also call this by hand to return to the same start between passes, so it has to
  // reset everything a pass can change: the fake's answers, the version, the settings and the boot
  // block.
  void SetUp() override {
    Call() = DialogCall{};
    Version() = BOOTCFG_VERSION;
    const SBootLibrary fake{FakeVersion, FakeDialog, nullptr};
    SetBootLibrary(&fake);
    g_GameSystemInf.ResetToDefaults();
    boot_ = SBootSetting{};
    boot_.width = 1024;
    boot_.height = 768;
    boot_.refreshRate = 60;
    boot_.deviceType = D3DDEVTYPE_HAL;
    boot_.screenFormat = 0;  // windowed
    boot_.textureFormat = D3DFMT_A8R8G8B8;
    boot_.mipmap = true;
  }
  // Passing null takes the fake out again, so later tests do not reach it.
  void TearDown() override { SetBootLibrary(nullptr); }
  SBootSetting boot_{};
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
};

TEST_F(BootDialogTest, TheRecordOffersTheGameSizesAndIsSilentUnlessTheSettingAsks) {
  g_GameSystemInf.SetBootDialogShown(false);
  ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  const SBootCfgDlgParam& p = Call().seen;
  EXPECT_EQ(p.errorCallback, &BootLogCallback);
  EXPECT_EQ(p.offeredOptions, 0x10000004u);
  EXPECT_EQ(p.flags, BOOTCFG_OPTION_MIPMAP | BOOTCFG_FLAG_SILENT);
  EXPECT_EQ(p.parentWindow, nullptr);
  EXPECT_EQ(p.direct3D, nullptr);
  EXPECT_EQ(p.windowed, TRUE);
  EXPECT_EQ(Call().modeSeen.Width, 1024u);
  EXPECT_EQ(Call().modeSeen.Height, 768u);
  // The sizes are gathered into one array so that a single comparison covers the three pairs:
  // minimum 1024 x 576, first 1024 x 768, second 1280 x 720.
  const UINT sizes[6] = {p.minWidth,    p.minHeight,   p.firstWidth,
                         p.firstHeight, p.secondWidth, p.secondHeight};
  const UINT expected[6] = {1024, 576, 1024, 768, 1280, 720};
  EXPECT_EQ(0, memcmp(sizes, expected, sizeof sizes));

  g_GameSystemInf.SetBootDialogShown(true);
  ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  EXPECT_EQ(Call().seen.flags & BOOTCFG_FLAG_SILENT, 0u);
}

TEST_F(BootDialogTest, TheAnswersOfResultsOneAndTwoAreTaken) {
  for (INT result : {1, 2}) {
    // The second pass must not start from the first one's answers, which would already match the
    // expected values. Calling SetUp again brings back 1024 x 768 and the default settings.
    SetUp();
    g_GameSystemInf.SetBootDialogShown(true);
    Call().result = result;
    ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
    EXPECT_EQ(boot_.width, 1280u);
    EXPECT_EQ(boot_.height, 720u);
    EXPECT_EQ(boot_.refreshRate, 75u);
    EXPECT_EQ(boot_.screenFormat, static_cast<DWORD>(D3DFMT_X8R8G8B8));  // full screen
    EXPECT_EQ(format_, D3DFMT_X8R8G8B8);
    EXPECT_EQ(boot_.adapter, 1u);
    EXPECT_EQ(boot_.deviceType, static_cast<DWORD>(D3DDEVTYPE_REF));
    EXPECT_EQ(boot_.textureFormat, static_cast<DWORD>(D3DFMT_A4R4G4B4));
    EXPECT_EQ(boot_.textureFilter, 3);
    EXPECT_TRUE(boot_.hardwareTnL);
    EXPECT_TRUE(boot_.vsync);
    // The block started with mipmap on and the fake's flags lack that option, so false shows that
    // the answer replaced the old value.
    EXPECT_FALSE(boot_.mipmap);
    // The "do not show again" box turns the setting off.
    EXPECT_FALSE(g_GameSystemInf.IsBootDialogShown());
  }
  // Windowed: the screen format is 0, the out format the block's.
  SetUp();
  Call().windowed = TRUE;
  ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  // The mode still names a colour format when a window is chosen. The block marks a window with
  // screen format 0, while the format the device should use comes back through the out parameter.
  EXPECT_EQ(boot_.screenFormat, 0u);
  EXPECT_EQ(format_, D3DFMT_X8R8G8B8);
}

TEST_F(BootDialogTest, QuitEndsQuietlyANegativeResultKeepsTheSettingsAnotherVersionIsRefused) {
  // Kept for comparison: neither quitting nor a negative result may change the block. The two
  // differ in the return value, since quitting stops start-up and a negative result lets it go on
  // with the old settings.
  const SBootSetting before = boot_;
  Call().result = 3;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), kCancelled);
  EXPECT_EQ(0, memcmp(&boot_, &before, sizeof boot_));

  Call().result = -1;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  EXPECT_EQ(0, memcmp(&boot_, &before, sizeof boot_));

  Call().returned = E_OUTOFMEMORY;
  // The library's own error code is not passed on; a failing call comes back as E_FAIL.
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), E_FAIL);

  // The failing return value set above is cleared, so the refusal below can come only from the
  // version.
  Call() = DialogCall{};
  Version() = 0x10100;
  kptest::LogCapture log;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), E_FAIL);
  // The version is checked before the dialog runs, so the fake is not called. The log names the
  // refused version in dotted form, 0x10100 as 1.1.0.
  EXPECT_EQ(Call().calls, 0);
  EXPECT_TRUE(log.Contains("1.1.0"));
}

// The window (1030 x 605 with its frame) must fit the work area, not only the
// desktop: else the game runs full screen only, asking first when the
// settings say windowed.
TEST_F(BootDialogTest, AWorkAreaThatCannotHoldTheWindowLeavesFullScreenOnly) {
  using kp::platform::DisplayArea;
  // The frame needs 605 pixels of height. Under a 40-pixel panel a 645-pixel desktop leaves
  // exactly 605 and fits, 644 leaves 604 and does not. The last row holds the window on the
  // desktop's 640 but not on the work area's 600.
  struct Case {
    const char* name;
    DisplayArea display;
    bool fits;
  } cases[] = {
      {"1024x600, a 40 px panel at the top",
       {RECT{0, 0, 1024, 600}, RECT{0, 40, 1024, 600}},
       false},
      {"just large enough under the panel", {RECT{0, 0, 1030, 645}, RECT{0, 40, 1030, 645}}, true},
      {"a pixel short under the panel", {RECT{0, 0, 1030, 644}, RECT{0, 40, 1030, 644}}, false},
      {"a desktop that holds it, a panel that does not",
       {RECT{0, 0, 1280, 640}, RECT{0, 0, 1280, 600}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const windowtest::GivenDisplays displays{c.display};
    for (const bool windowed : {false, true}) {
      for (const int answer : {IDYES, IDNO}) {
        if (!windowed && answer == IDNO) continue;  // nothing is asked
        // CheckMonitor reads and changes global state, so each pass sets the flag and the windowed
        // setting again.
        SetFullScreenOnly(false);
        g_GameSystemInf.SetWindowed(windowed);
        kp::platform::ClearMessageBoxAnswers();
        // Boxes recorded earlier are taken and dropped here, so the list read after CheckMonitor
        // belongs to this pass.
        kp::platform::TakeRecordedMessageBoxes();
        kp::platform::QueueMessageBoxAnswer(answer);
        const bool goesOn = CheckMonitor();
        const auto boxes = kp::platform::TakeRecordedMessageBoxes();
        // An answer that was queued but not asked for would otherwise be left for the next message
        // box.
        kp::platform::ClearMessageBoxAnswers();
        if (c.fits) {
          EXPECT_TRUE(goesOn);
          EXPECT_TRUE(boxes.empty());
          EXPECT_FALSE(IsFullScreenOnly());
          EXPECT_EQ(g_GameSystemInf.IsWindowed(), windowed);
          continue;
        }
        ASSERT_EQ(boxes.size(), windowed ? 1u : 0u) << windowed;
        if (windowed) {
          // rfind with start position 0 can match only at the beginning, so this tests for a
          // prefix.
          EXPECT_EQ(
              boxes[0].text.rfind("現在の画面解像度がウインドウモードで起動できるサイズを", 0), 0u);
        }
        // Yes goes on in full screen and No ends start-up. When the settings already say full
        // screen nothing is asked; that case is run with Yes only, so going on is expected there
        // too.
        EXPECT_EQ(goesOn, answer == IDYES) << windowed;
        if (goesOn) {
          EXPECT_TRUE(IsFullScreenOnly());
          EXPECT_FALSE(g_GameSystemInf.IsWindowed());
        }
      }
    }
  }
  // The flag outlives the test, so it is put back for the ones that follow.
  SetFullScreenOnly(false);
}

// Full screen only, the device starts full screen whatever the dialog chose
// or kept: the dialog is offered full screen, a window it answers becomes its
// full-screen mode, and with no answer the desktop's mode.
TEST_F(BootDialogTest, FullScreenOnlyStartsFullScreenWhateverTheDialogAnswers) {
  // The adapter's mode is shared state: it is saved here and restored at the test's last line.
  const SDisplayModeInfo desktop = GetFirstAdapterDisplayMode();
  SetFirstAdapterDisplayMode({1024, 600, 60, D3DFMT_X8R8G8B8});
  struct Case {
    const char* name;
    INT result;
    BOOL windowed;
    UINT width, height;
  } cases[] = {
      {"a window chosen", 1, TRUE, 1280, 720},
      {"full screen chosen", 1, FALSE, 1280, 720},
      {"no answer: the settings stay", -1, TRUE, 1024, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g_GameSystemInf.SetWindowed(true);
    boot_.fullScreenOnly = true;
    // With no size stored, the row without an answer has to take its 1024 x 600 from the adapter
    // mode set above; the rows with an answer take the dialog's 1280 x 720.
    boot_.width = boot_.height = 0;
    format_ = D3DFMT_UNKNOWN;
    Call().result = c.result;
    Call().windowed = c.windowed;
    ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
    // The settings said windowed, yet the dialog is offered full screen, because the block's
    // fullScreenOnly flag overrides them.
    EXPECT_EQ(Call().seen.windowed, FALSE);
    // This has to follow the dialog, since its answer may have turned the block back into a window
    // with screen format 0.
    KeepFullScreenOnly(&boot_, &format_);
    EXPECT_EQ(boot_.screenFormat, static_cast<DWORD>(D3DFMT_X8R8G8B8));
    EXPECT_EQ(format_, D3DFMT_X8R8G8B8);
    EXPECT_EQ(boot_.width, c.width);
    EXPECT_EQ(boot_.height, c.height);
    EXPECT_FALSE(g_GameSystemInf.IsWindowed());
  }
  // Without full screen only a window stays a window.
  SetUp();
  // The counterpart: SetUp left fullScreenOnly off, so the same call must not touch the window.
  Call().windowed = TRUE;
  g_GameSystemInf.SetWindowed(true);
  ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  EXPECT_EQ(Call().seen.windowed, TRUE);
  KeepFullScreenOnly(&boot_, &format_);
  EXPECT_EQ(boot_.screenFormat, 0u);
  EXPECT_TRUE(g_GameSystemInf.IsWindowed());
  SetFirstAdapterDisplayMode(desktop);
}

// Settings made on a larger screen hold a full-screen mode the display here
// does not offer (the library keeps the stored mode when its list has neither
// it nor a fallback size): it gives way to the adapter's desktop mode, which
// the device can take. A window, and a mode the adapter offers, stay.
TEST_F(BootDialogTest, AFullScreenModeTheDisplayDoesNotOfferGivesWayToTheDesktops) {
  constexpr D3DFORMAT kX8 = D3DFMT_X8R8G8B8, kR5 = D3DFMT_R5G6B5;
  // Builds an adapter whose desktop mode is also in its mode list, next to 1024 x 576. Further
  // modes can be appended for the row in which the stored mode is offered.
  const auto screen = [](UINT width, UINT height, std::vector<D3DDISPLAYMODE> more = {}) {
    D3D9RecordingAdapter adapter;
    adapter.desktopMode = {width, height, 60, D3DFMT_X8R8G8B8};
    adapter.modes = {{1024, 576, 60, D3DFMT_X8R8G8B8}, {width, height, 60, D3DFMT_X8R8G8B8}};
    adapter.modes.insert(adapter.modes.end(), more.begin(), more.end());
    return adapter;
  };
  // A mode counts as offered only if its colour format matches too: in the third row the size is
  // right and the 16-bit format alone forces the change. The fourth row shows that the fallback is
  // the desktop of the chosen adapter, not of the first.
  struct Case {
    const char* name;
    std::vector<D3D9RecordingAdapter> adapters;
    UINT adapter;
    D3DDISPLAYMODE stored;  // Format 0: windowed
    D3DDISPLAYMODE started;
  } cases[] = {
      {"1920x1080 on a 1024x600 screen",
       {screen(1024, 600)},
       0,
       {1920, 1080, 60, kX8},
       {1024, 600, 60, kX8}},
      {"1920x1080 on a 1280x720 screen",
       {screen(1280, 720)},
       0,
       {1920, 1080, 75, kX8},
       {1280, 720, 60, kX8}},
      {"16-bit colour the display lacks",
       {screen(1280, 720)},
       0,
       {1280, 720, 60, kR5},
       {1280, 720, 60, kX8}},
      {"the second adapter's desktop",
       {screen(1920, 1080), screen(1366, 768)},
       1,
       {1920, 1080, 60, kX8},
       {1366, 768, 60, kX8}},
      {"an offered mode stays",
       {screen(1920, 1080, {{1280, 720, 75, kR5}})},
       0,
       {1280, 720, 75, kR5},
       {1280, 720, 75, kR5}},
      {"a window stays",
       {screen(1024, 600)},
       0,
       {1920, 1080, 60, D3DFMT_UNKNOWN},
       {1920, 1080, 60, D3DFMT_UNKNOWN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9RecordingConfig config;
    config.adapters = c.adapters;
    IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);
    boot_.adapter = c.adapter;
    boot_.width = c.stored.Width;
    boot_.height = c.stored.Height;
    boot_.refreshRate = c.stored.RefreshRate;
    boot_.screenFormat = static_cast<DWORD>(c.stored.Format);
    format_ = c.stored.Format;
    // Created anew in each pass, so a message logged for an earlier row cannot satisfy this one.
    kptest::LogCapture log;
    KeepOfferedFullScreenMode(d3d, &boot_, &format_);
    d3d->Release();
    EXPECT_EQ(boot_.width, c.started.Width);
    EXPECT_EQ(boot_.height, c.started.Height);
    EXPECT_EQ(boot_.refreshRate, c.started.RefreshRate);
    EXPECT_EQ(boot_.screenFormat, static_cast<DWORD>(c.started.Format));
    EXPECT_EQ(format_, c.started.Format);
    EXPECT_EQ(boot_.adapter, c.adapter);
    // Width and format are enough to tell the rows apart, since each row that falls back changes
    // at least one of them. A new row that changes only height or refresh rate would need those
    // compared here as well.
    const bool changed = c.started.Width != c.stored.Width || c.started.Format != c.stored.Format;
    EXPECT_EQ(log.Contains("is not offered by the display"), changed);
  }
}

TEST_F(BootDialogTest, TheLibraryChoosesSilentlyOnTheRecordingAdapters) {
  // Takes out the fake that SetUp installed; the environment variable then makes Direct3D use the
  // recording backend, so no real display is needed.
  SetBootLibrary(nullptr);
  kptest::ScopedEnv recording("KP_D3D9_BACKEND", "recording");
  g_GameSystemInf.SetBootDialogShown(false);
  ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  EXPECT_EQ(boot_.screenFormat, 0u);  // stays windowed
  EXPECT_GE(boot_.width, 1024u);
}

}  // namespace

namespace {

TEST(WindowPlace, TheFirstWindowIsCentredLaterOnesMoveWhollyOntoTheWorkArea) {
  windowtest::OffscreenVideo video;
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  const int frameX = GetSystemMetrics(SM_CXDLGFRAME), frameY = GetSystemMetrics(SM_CYDLGFRAME);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  // The outer size of the window: a 1024 x 576 client area plus the dialog frame on both sides and
  // the caption on top.
  const LONG width = 2 * frameX + 1024, height = caption + 2 * frameY + 576;
  g_GameSystemInf.SetWindowPosition(5, 5);
  PlaceWindow(true);
  // Centring replaces the stored (5, 5). The formula leaves out the area's left and top, so it
  // holds for a work area that starts at (0, 0).
  EXPECT_EQ(g_GameSystemInf.GetWindowLeft(), (area.right - width) >> 1);
  EXPECT_EQ(g_GameSystemInf.GetWindowTop(), (area.bottom - height) >> 1);

  // A stored place moves only as far as the whole frame needs.
  struct Case {
    const char* name;
    LONG left, top, wantLeft, wantTop;
  } cases[] = {
      {"inside", area.left + 10, area.top + 20, area.left + 10, area.top + 20},
      {"at the far corner", area.right - width, area.bottom - height, area.right - width,
       area.bottom - height},
      {"above and left", area.left - 500, area.top - 1, area.left, area.top},
      {"right edge off", area.right - width + 192, area.top + 30, area.right - width,
       area.top + 30},
      {"bottom edge off", area.left + 40, area.bottom - height + 1, area.left + 40,
       area.bottom - height},
      {"beyond the corner", area.right + 40, area.bottom, area.right - width, area.bottom - height},
  };
  for (const Case& c : cases) {
    g_GameSystemInf.SetWindowPosition(c.left, c.top);
    PlaceWindow(false);
    EXPECT_EQ(g_GameSystemInf.GetWindowLeft(), c.wantLeft) << c.name;
    EXPECT_EQ(g_GameSystemInf.GetWindowTop(), c.wantTop) << c.name;
  }
}

// With no place stored the window opens centred on the primary monitor's
// work area, wherever that area starts, and wholly on it; a frame larger than
// the area keeps its top-left corner, and so its title bar, in it.
TEST(WindowPlace, TheFirstWindowIsCentredOnThePrimaryMonitorsWorkAreaWhollyOnIt) {
  const LONG width = 2 * GetSystemMetrics(SM_CXDLGFRAME) + 1024;
  const LONG height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME) + 576;
  using kp::platform::DisplayArea;
  // Listed after the primary in the rows that use it, although it holds the desktop's origin. The
  // primary is the first entry, not the monitor at (0, 0).
  const DisplayArea second{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}};
  // The wanted place is the work area's start plus half the space left over. For a 1030 x 605
  // frame under a 40-pixel panel on 1280 x 720 that is left (1280 - 1030) / 2 = 125 and top 40 +
  // (680 - 605) / 2 = 77. In the last row the frame is larger than the area, so its corner is
  // used.
  struct Case {
    const char* name;
    std::vector<DisplayArea> displays;
    LONG wantLeft, wantTop;
  } cases[] = {
      {"a panel at the top",
       {{RECT{0, 0, 1280, 720}, RECT{0, 40, 1280, 720}}},
       (1280 - width) / 2,
       40 + (680 - height) / 2},
      {"a panel at the left",
       {{RECT{0, 0, 1366, 768}, RECT{48, 0, 1366, 768}}},
       48 + (1318 - width) / 2,
       (768 - height) / 2},
      {"the primary right of a second monitor",
       {{RECT{1920, 0, 3840, 1080}, RECT{1920, 0, 3840, 1080}}, second},
       1920 + (1920 - width) / 2,
       (1080 - height) / 2},
      {"the primary below a second monitor, a panel at its top",
       {{RECT{0, 1080, 1600, 2280}, RECT{0, 1110, 1600, 2280}}, second},
       (1600 - width) / 2,
       1110 + (1170 - height) / 2},
      {"a 1024x600 screen, a panel at the top",
       {{RECT{0, 0, 1024, 600}, RECT{0, 40, 1024, 600}}},
       0,
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const windowtest::GivenDisplays displays(c.displays);
    // A place that differs from the wanted ones, so a call that stored nothing would be noticed.
    g_GameSystemInf.SetWindowPosition(5, 5);
    PlaceWindow(true);
    const LONG left = g_GameSystemInf.GetWindowLeft(), top = g_GameSystemInf.GetWindowTop();
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(top, c.wantTop);
    const RECT& work = c.displays[0].work;
    // The bounds can hold only where the frame fits, so the 1024 x 600 row skips them and is
    // checked by its wanted place alone.
    if (work.right - work.left >= width && work.bottom - work.top >= height) {
      EXPECT_GE(left, work.left);
      EXPECT_GE(top, work.top);
      EXPECT_LE(left + width, work.right);
      EXPECT_LE(top + height, work.bottom);
    }
    // The settings mode stores the same place.
    g_GameSystemInf.SetWindowPosition(5, 5);
    // The position was set back to (5, 5) first, so a match shows that this call computed the
    // place itself.
    StoreCentredWindowPosition();
    EXPECT_EQ(g_GameSystemInf.GetWindowLeft(), left);
    EXPECT_EQ(g_GameSystemInf.GetWindowTop(), top);
  }
}

// A place stored on a second monitor stays on that monitor, moved wholly onto
// its work area.
TEST(WindowPlace, AStoredPlaceOnASecondMonitorMovesWhollyOntoItsWorkArea) {
  const LONG width = 2 * GetSystemMetrics(SM_CXDLGFRAME) + 1024;
  const LONG height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME) + 576;
  // The second monitor lies left of the primary, so its coordinates are negative, and its work
  // area starts 30 pixels below its top edge.
  windowtest::GivenDisplays displays{{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                                     {RECT{-1280, 200, 0, 1224}, RECT{-1280, 230, 0, 1224}}};
  // The window's centre decides the monitor. With a frame 1030 wide, left -700 has its centre at
  // -185, on the second monitor, and moves until its right edge is at 0. Left -100 has its centre
  // at 415, on the primary, and moves right to 0. The last row lies below both monitors and is
  // lifted until its bottom meets 1224.
  struct Case {
    const char* name;
    LONG left, top, wantLeft, wantTop;
  } cases[] = {
      {"inside the second", -1200, 300, -1200, 300},
      {"under the second's panel", -1200, 210, -1200, 230},
      {"across both, centre on the second", -700, 400, -width, 400},
      {"across both, centre on the primary", -100, 400, 0, 400},
      {"below the second", -1100, 1300, -1100, 1224 - height},
  };
  for (const Case& c : cases) {
    g_GameSystemInf.SetWindowPosition(c.left, c.top);
    PlaceWindow(false);
    EXPECT_EQ(g_GameSystemInf.GetWindowLeft(), c.wantLeft) << c.name;
    EXPECT_EQ(g_GameSystemInf.GetWindowTop(), c.wantTop) << c.name;
  }
}

}  // namespace
