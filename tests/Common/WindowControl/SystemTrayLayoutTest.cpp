// The tray's start-up hook and picture: the sample layout, every malformed
// table refused with the layout left as it was, and the picture's load and
// release.
#include "Common/WindowControl/SystemTrayLayout.h"

#include <cstring>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"

namespace {

// All the malformed tables below must give exactly this code; a missing table is only required to
// fail.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049Cu);

// The layout and the tray texture under test are globals, so a test sees what the one before left
// unless it is released or loaded anew.
class SystemTrayLayoutTest : public pictest::PictureTest {
 protected:
  // The texture goes before the base fixture is torn down. Left loaded, it would make the next
  // test's SystemTrayLoadResources answer S_OK without reading that test's picture.
  void TearDown() override {
    SystemTrayReleaseResources();
    pictest::PictureTest::TearDown();
  }
  void WriteTable(const windowtest::Values& values) {
    Write("kp7340/TrayWnd.rcinfo.cd3", windowtest::TableBytes(values));
  }
};

TEST_F(SystemTrayLayoutTest, ReadsTheSampleLayout) {
  WriteTable(windowtest::TrayValues());
  ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
  const STrayLayout& l = g_SystemTrayLayout;
  EXPECT_EQ(l.slotCount, 8u);
  EXPECT_EQ(l.commandIndex[5], 5);
  EXPECT_EQ(l.commandBit[5], 0x80);
  // A slot may have no enable bit; -1 marks that, so the value must be tested before it is used as
  // a mask.
  EXPECT_EQ(l.commandBit[7], -1);
  EXPECT_EQ(l.x, 700);
  EXPECT_EQ(l.y, 500);
  EXPECT_EQ(l.insetX, 4);
  EXPECT_EQ(l.zoneA[2], 300);
  EXPECT_EQ(l.zoneBDelta[0], -20);
  EXPECT_EQ(l.outerFrame.left, 8);
  EXPECT_EQ(l.innerFrame.parts[0].x, 16);
  EXPECT_EQ(l.buttons[1].x, 46);
  EXPECT_EQ(l.buttons[1].sources[2].x, 64);   // pressed
  EXPECT_EQ(l.buttons[1].sources[6].x, 192);  // pressed and on
  // Slot 3's look 6 lies at the same x as look 2 (64), whereas slot 1 has a picture of its own
  // there, 6 * 32 = 192.
  EXPECT_EQ(l.buttons[3].sources[6].x, 64);   // no "on" looks: the first four again
  // The source rows are 32 high and start at 64, one row per slot, so slot 7 reads from 288.
  EXPECT_EQ(l.buttons[7].sources[3].y, 64 + 32 * 7);
}

TEST_F(SystemTrayLayoutTest, MalformedTablesFailAndKeepTheLayout) {
  WriteTable(windowtest::TrayValues());
  ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
  // The snapshot is taken after a good load, so its fields are filled and a partial write by a
  // refused load shows up in the comparison.
  const STrayLayout before = g_SystemTrayLayout;

  // Overwrites just the leading count byte and leaves the pairs as they were, so the count and the
  // pairs disagree.
  auto withCount = [](DWORD pairs, BYTE count) {
    windowtest::Values v = windowtest::TrayValues(pairs);
    v.bytes[0] = count;
    return v;
  };
  windowtest::Values badIndex = windowtest::TrayValues(1);
  // With at most eight slots, command indexes run from 0 to 7, which makes 8 the first value out
  // of range.
  badIndex.bytes[2] = 8;  // command index 8
  windowtest::Values truncated = windowtest::TrayValues();
  truncated.bytes.resize(truncated.bytes.size() - 4);
  struct Case {
    const char* what;
    windowtest::Values values;
  };
  const Case cases[] = {
      {"nine slots", windowtest::TrayValues(9)},
      {"four slots, three pairs", withCount(3, 4)},
      {"two slots, three pairs", withCount(3, 2)},
      {"no end after eight pairs", windowtest::TrayValues(8, false)},
      {"command index 8", badIndex},
      {"table ends early", truncated},
  };
  // The good table is not loaded again between cases, so the layout has to survive the whole
  // series of refusals.
  for (const Case& c : cases) {
    WriteTable(c.values);
    EXPECT_EQ(LoadSystemTrayLayout(), kBroken) << c.what;
    EXPECT_EQ(std::memcmp(&g_SystemTrayLayout, &before, sizeof before), 0) << c.what;
  }
}

TEST_F(SystemTrayLayoutTest, AMissingTableFails) { EXPECT_TRUE(FAILED(LoadSystemTrayLayout())); }

TEST_F(SystemTrayLayoutTest, PictureLoadsUploadsAndReleases) {
  EXPECT_TRUE(FAILED(SystemTrayLoadResources()));
  EXPECT_EQ(GetSystemTrayTexture(), nullptr);
  Write("wnd/SystemTray.4ag", pictest::Build4ag("SystemTray.4ag", {[] {
                                                  pictest::SPictureSpec s;
                                                  s.width = 200;
                                                  s.height = 100;
                                                  return s;
                                                }()}));
  ASSERT_EQ(SystemTrayLoadResources(), S_OK);
  CVTexture* texture = GetSystemTrayTexture();
  ASSERT_NE(texture, nullptr);
  // The 200 pixel wide picture sits in a texture of 256, the next power of two, so the texture's
  // width is not the picture's width.
  EXPECT_EQ(GsGetWidth(texture), 256u);
  EXPECT_EQ(SystemTrayLoadResources(), S_OK);  // loaded already
  EXPECT_EQ(GetSystemTrayTexture(), texture);
  SystemTrayReleaseResources();
  EXPECT_EQ(GetSystemTrayTexture(), nullptr);
}

// A picture whose bytes the reader refuses, or that ends early, names the
// archive and member it came from; an intact one whose texture cannot be made
// for lack of memory names none.
TEST_F(SystemTrayLayoutTest, OnlyAPictureThatCannotBeReadIsNamed) {
  const std::vector<BYTE> picture =
      pictest::Build4ag("SystemTray.4ag", {pictest::Picture(200, 100)});
  const std::string archive = Path("Wnd.arc");
  // Damage is done to the archive file itself, so each round, and the intact load at the end, must
  // start by writing it again.
  const auto writeArchive = [&] {
    return kptest::WriteArchive(archive, {{"SystemTray.4ag", {picture.begin(), picture.end()}}});
  };
  for (bool halved : {false, true}) {
    SCOPED_TRACE(halved ? "size halved" : "bytes flipped");
    ASSERT_TRUE(writeArchive());
    const std::filesystem::path host = m_dir.path() / "Wnd.arc";
    ASSERT_TRUE(halved ? kptest::HalveMemberSize(host, "SystemTray.4ag")
                       : kptest::FlipMemberBytes(host, "SystemTray.4ag", std::string::npos, 16));
    LetDataFileFailurePass();
    const HRESULT hr = SystemTrayLoadResources();
    ASSERT_TRUE(FAILED(hr));
    // The noted failure is asked for with the very HRESULT the load returned, so the load must
    // pass that code on unchanged.
    const SDataFileFailure noted = TakeDataFileFailure(hr);
    EXPECT_EQ(noted.path, archive);
    EXPECT_EQ(noted.member, "SystemTray.4ag");
    EXPECT_EQ(GetSystemTrayTexture(), nullptr);
  }

  ASSERT_TRUE(writeArchive());
  pictest::ExpectLackOfMemoryNamesNone(SystemTrayLoadResources);
}

TEST_F(SystemTrayLayoutTest, TheFuzzSeedIsTheSampleTable) {
  // Ties the stored seed to the table builder: a change to TrayValues or TableBytes fails here
  // until the seed is renewed.
  windowtest::ExpectSeed("tray.cd3", windowtest::TableBytes(windowtest::TrayValues()));
}

}  // namespace
