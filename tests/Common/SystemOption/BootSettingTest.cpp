// The device capability check of the program's own start-up settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/SystemOption/BootSetting.h"
#include "support/LogCapture.h"
#include "win32/Win32Module.h"

namespace {

// Checks CheckDeviceCaps, which logs lacking Direct3D 9 capabilities and returns whether the
// device can be used, and then the two dialog templates in the program's resources. This function
// describes a device that passes without a log line. Each case takes one capability away from a
// fresh copy, so a message or a refusal can come only from that one.
D3DCAPS9 CapableDevice() {
  D3DCAPS9 caps{};
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
  caps.MaxTextureWidth = caps.MaxTextureHeight = 2048;
  caps.MaxTextureBlendStages = 8;
  caps.MaxStreams = 16;
  caps.MaxStreamStride = 255;
  caps.NumSimultaneousRTs = 1;
  caps.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  return caps;
}

TEST(CheckDeviceCaps, EachMissingCapabilityIsLoggedAndOnlySomeMakeTheDeviceUnusable) {
  struct Case {
    const char* text;
    // Some cases sit one below the limit in their text, such as 1023 for 1024 and 127 for 128, so
    // a limit set one too low would show.
    std::function<void(D3DCAPS9&)> lack;
    // Too few blend stages, a short stream stride and the missing StretchRect support are only
    // logged; the other cases make the check return false.
    bool usable;
    // The level does not follow from usable: the StretchRect case is logged as an error, yet the
    // device is accepted.
    DWORD level;
  } cases[] = {
      {"no support : D3DPMISCCAPS_BLENDOP", [](D3DCAPS9& c) { c.PrimitiveMiscCaps = 0; }, false,
       LOG_LEVEL_WARNING},
      {"no support : MaxTextureWidth 1024", [](D3DCAPS9& c) { c.MaxTextureWidth = 1023; }, false,
       LOG_LEVEL_WARNING},
      {"no support : MaxTextureHeight 1024", [](D3DCAPS9& c) { c.MaxTextureHeight = 512; }, false,
       LOG_LEVEL_WARNING},
      {"no support : MaxTextureBlendStages 2", [](D3DCAPS9& c) { c.MaxTextureBlendStages = 1; },
       true, LOG_LEVEL_WARNING},
      {"no support : MaxStreams 1", [](D3DCAPS9& c) { c.MaxStreams = 0; }, false,
       LOG_LEVEL_WARNING},
      {"no support : MaxStreamStride 128", [](D3DCAPS9& c) { c.MaxStreamStride = 127; }, true,
       LOG_LEVEL_WARNING},
      {"no support : NumSimultaneousRTs 1", [](D3DCAPS9& c) { c.NumSimultaneousRTs = 0; }, false,
       LOG_LEVEL_WARNING},
      {"no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES",
       [](D3DCAPS9& c) { c.DevCaps2 = 0; }, true, LOG_LEVEL_ERROR},
  };
  {
    kptest::LogCapture log;
    EXPECT_TRUE(CheckDeviceCaps(CapableDevice()));
    EXPECT_TRUE(log.Lines().empty());
  }
  for (const Case& c : cases) {
    D3DCAPS9 caps = CapableDevice();
    c.lack(caps);
    // A new capture for each case, so the counts cover a single check.
    kptest::LogCapture log;
    EXPECT_EQ(CheckDeviceCaps(caps), c.usable) << c.text;
    EXPECT_EQ(log.Count(c.text), 1) << c.text;
    // Counts only the case's own level, because a device without streams logs an additional line
    // as an error.
    EXPECT_EQ(log.CountLevel(c.level), 1) << c.text;
  }
  // No stream also names the likely cause, as an error.
  D3DCAPS9 caps = CapableDevice();
  caps.MaxStreams = 0;
  kptest::LogCapture log;
  CheckDeviceCaps(caps);
  EXPECT_TRUE(
      log.Contains("ディスプレイアダプタのドライバが DirectX9 に対応していない可能性があります。"));
  EXPECT_EQ(log.CountLevel(LOG_LEVEL_ERROR), 1);
}

// The program's resources hold both templates of the start-up settings
// dialog: 217 is 205 with one list box more.
TEST(BootSettingTemplates, AreInTheProgramsResourcesAndDifferByTheListBox) {
  const auto load = [](int id) -> const KP_DLGTEMPLATE* {
    // A null module means the running program itself, so the test must be linked with the
    // program's resources.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_DIALOG);
    // A missing template becomes null and ends the test at the assertions below instead of being
    // read.
    return found ? static_cast<const KP_DLGTEMPLATE*>(LockResource(LoadResource(nullptr, found)))
                 : nullptr;
  };
  const KP_DLGTEMPLATE* dialog = load(kBootSettingDialogId);
  const KP_DLGTEMPLATE* variant = load(kBootSettingListDialogId);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(dialog->cx, 322);
  EXPECT_EQ(dialog->cy, 211);
  EXPECT_STREQ(dialog->caption, "起動設定");
  // Must be an assertion that stops the test: the loop and the last check index the variant's
  // items by the dialog's count, which is only valid if the variant has one item more.
  ASSERT_EQ(variant->itemCount, dialog->itemCount + 1);
  for (UINT i = 0; i < dialog->itemCount; ++i) EXPECT_EQ(variant->items[i].id, dialog->items[i].id);
  EXPECT_EQ(variant->items[dialog->itemCount].id, kIdBootUnusedList);
}

}  // namespace
