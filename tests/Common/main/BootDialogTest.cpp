// The boot step's exchange with the boot-configuration library: the record
// it fills, silent unless the show-boot-dialog setting is on, the answers
// taken back, result 3 ending start-up quietly, a negative result keeping
// the settings and a library of another version refused.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/SystemOption/GameSystemInf.h"
#include "Common/main/Boot.h"
#include "Platform/WindowTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"

namespace {

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

struct DialogCall {
  int calls = 0;
  SBootCfgDlgParam seen{};
  D3DDISPLAYMODE modeSeen{};
  INT result = 1;
  HRESULT returned = S_OK;
  // What the dialog chooses (written back for results 1 and 2).
  D3DDISPLAYMODE chosen{1280, 720, 75, D3DFMT_X8R8G8B8};
  BOOL windowed = FALSE;
  DWORD flags = BOOTCFG_OPTION_HW_TNL | BOOTCFG_OPTION_VSYNC | BOOTCFG_FLAG_DONT_SHOW_AGAIN;
};
DialogCall& Call() {
  static DialogCall call;
  return call;
}
DWORD& Version() {
  static DWORD version = BOOTCFG_VERSION;
  return version;
}
DWORD FakeVersion() { return Version(); }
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
    param->flags = c.flags | (param->flags & 0xA0000000u);
  }
  return S_OK;
}

class BootDialogTest : public ::testing::Test {
 protected:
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
    EXPECT_FALSE(boot_.mipmap);
    // The "do not show again" box turns the setting off.
    EXPECT_FALSE(g_GameSystemInf.IsBootDialogShown());
  }
  // Windowed: the screen format is 0, the out format the block's.
  SetUp();
  Call().windowed = TRUE;
  ASSERT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  EXPECT_EQ(boot_.screenFormat, 0u);
  EXPECT_EQ(format_, D3DFMT_X8R8G8B8);
}

TEST_F(BootDialogTest, QuitEndsQuietlyANegativeResultKeepsTheSettingsAnotherVersionIsRefused) {
  const SBootSetting before = boot_;
  Call().result = 3;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), kCancelled);
  EXPECT_EQ(0, memcmp(&boot_, &before, sizeof boot_));

  Call().result = -1;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), S_OK);
  EXPECT_EQ(0, memcmp(&boot_, &before, sizeof boot_));

  Call().returned = E_OUTOFMEMORY;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), E_FAIL);

  Call() = DialogCall{};
  Version() = 0x10100;
  kptest::LogCapture log;
  EXPECT_EQ(RunBootDialog(nullptr, &boot_, &format_), E_FAIL);
  EXPECT_EQ(Call().calls, 0);
  EXPECT_TRUE(log.Contains("1.1.0"));
}

TEST_F(BootDialogTest, TheLibraryChoosesSilentlyOnTheRecordingAdapters) {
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
  const LONG width = 2 * frameX + 1024, height = caption + 2 * frameY + 576;
  g_GameSystemInf.SetWindowPosition(5, 5);
  PlaceWindow(true);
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

}  // namespace
