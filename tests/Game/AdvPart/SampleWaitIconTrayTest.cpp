// The sample game's click-wait icons and its tray, placed from their own
// sources (the skin's text and the tray's table) as the adventure places
// them: no icon drawn on the window or the screen lies over a tray button.
#include <gtest/gtest.h>

#include <string>

#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Game/AdvPart/AdvWait.h"
#include "Lib/app/DataFile.h"
#include "support/TempDir.h"
#include "tests/Common/WindowControl/SkinTestSupport.h"

namespace {

using AdvWindow::SSkinWaitIcon;

// Where the sample's scenario opens its message window (its window command).
constexpr POINT kWindowAt{112, 400};

bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(SampleWaitIconTray, NoIconOnTheWindowOrTheScreenCoversATrayButton) {
  kptest::TempDir dir;
  // The tray's table, built from its source as the sample's build does.
  const auto source = std::filesystem::path(KP_TEST_SOURCE_DIR) / "sample/layouts/TrayWnd.txt";
  dir.write("kp7340/.keep", "");
  ASSERT_EQ(kptest::RunTool("cd3 build " + kptest::QuotePath(source) + " " +
                            kptest::QuotePath(dir.path() / "kp7340/TrayWnd.rcinfo.cd3")),
            0);
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  const HRESULT loaded = LoadSystemTrayLayout();
  SetDataFolder("");
  ASSERT_EQ(loaded, S_OK);
  const STrayLayout& tray = g_SystemTrayLayout;

  std::ifstream in(std::filesystem::path(KP_TEST_SOURCE_DIR) / "sample/skin/skin.def",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  AdvWindow::CSkinDatabase db;
  ASSERT_EQ(skin_test::LoadText(db, dir, text.str(), false), S_OK);
  ASSERT_GT(db.GetSkinCount(), 0u);
  for (DWORD k = 0; k < db.GetSkinCount(); ++k) {
    const AdvWindow::CSkinInfo* skin = db.GetSkin(k);
    SIZE size{};
    ASSERT_EQ(skin->GetMessageWindow()->GetDefaultSize(&size), S_OK);
    const RECT window{kWindowAt.x, kWindowAt.y, kWindowAt.x + size.cx, kWindowAt.y + size.cy};
    for (const SSkinWaitIcon* table : {skin->GetWaitIcons(), skin->GetHiddenWaitIcons()}) {
      for (DWORD mode = 0; mode < AdvWindow::kSkinWaitModeCount; ++mode) {
        const SSkinWaitIcon& icon = table[mode];
        // An icon at the text's end moves with the text; the others stay.
        const INT reference = icon.options & 0xF;
        if (icon.frameCount == 0 || reference == AdvWindow::kWaitIconTextEnd) continue;
        const RECT area = reference == AdvWindow::kWaitIconWindow ? window : RECT{0, 0, 1024, 576};
        POINT at{};
        ASSERT_EQ(AdvPart::PlaceWaitIcon(area, icon, &at), S_OK);
        const RECT drawn{at.x, at.y, at.x + icon.width, at.y + icon.height};
        for (DWORD slot = 0; slot < tray.slotCount; ++slot) {
          const STrayButtonDef& b = tray.buttons[tray.commandIndex[slot]];
          const RECT button{tray.x + b.x, tray.y + b.y, tray.x + b.x + b.width,
                            tray.y + b.y + b.height};
          EXPECT_FALSE(Meets(drawn, button))
              << "skin " << k << (table == skin->GetWaitIcons() ? " open" : " hidden") << " icon "
              << mode << " at (" << at.x << ", " << at.y << ") covers tray button "
              << tray.commandIndex[slot] << " at (" << button.left << ", " << button.top << ")";
        }
      }
    }
  }
}

}  // namespace
