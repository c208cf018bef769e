// The save and load screen's layout table: the sample reads whole, every
// list refuses a count above its room, a table that ends early is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Common/SaveControl/SaveMode/SaveModeLayout.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "support/AdventureFixture.h"

namespace {

// Loads the table as the screen does, from the loose member of "wnd.arc".
HRESULT Read(const std::string& image, SSaveModeLayout* layout) {
  kptest::TempDir dir;
  dir.write("wnd/SaveMode.rcinfo.cd3", image);
  EXPECT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  const HRESULT hr = LoadSaveModeLayout(layout);
  SetDataFolder("");
  return hr;
}

TEST(SaveModeLayoutTest, TheSampleReadsWhole) {
  const std::string image = advtest::Cd3(advtest::SaveModeText().str());
  SSaveModeLayout layout{};
  ASSERT_EQ(Read(image, &layout), S_OK);
  EXPECT_EQ(layout.back.count, 4u);
  EXPECT_EQ(layout.page.count, 8u);
  EXPECT_EQ(layout.page.entries[3].x, 12);
  EXPECT_EQ(layout.page.entries[3].sourceX, 48);
  EXPECT_EQ(layout.front.count, 7u);
  EXPECT_EQ(layout.frame.left, 8);
  EXPECT_EQ(layout.s[SM_SLOT_X], 40);
  EXPECT_EQ(layout.s[SM_FADE_MS], 400);
  EXPECT_EQ(layout.s[SM_FRAME_H], 576);
  EXPECT_EQ(layout.title.count, 1u);
  // The fuzz target's seed (renewed with KP_WRITE_SEEDS set).
  const std::string seed =
      std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/savemode_layout/sample.cd3";
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) std::ofstream(seed, std::ios::binary) << image;
}

TEST(SaveModeLayoutTest, TheDocumentedSampleReadsWhole) {
  // tools/README.md's sample, built with "cd3 build".
  std::ifstream in(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/savemode_layout/readme.cd3",
                   std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SSaveModeLayout layout{};
  ASSERT_EQ(Read(image, &layout), S_OK);
  EXPECT_EQ(layout.selection.count, 2u);
  EXPECT_EQ(layout.backA.entries[0].width, 1024);
  EXPECT_EQ(layout.s[SM_FADE_MS], 400);
  EXPECT_EQ(layout.title.entries[0].sourceY, 360);
}

TEST(SaveModeLayoutTest, ACountAboveAListsRoomIsRefused) {
  const int rooms[15] = {8, 8, 8, 8, 8, 8, 2, 8, 0, 2, 7, 7, 3, 0, 1};
  for (int list = 0; list < 15; ++list) {
    if (rooms[list] == 0) continue;
    SCOPED_TRACE(list + 1);
    advtest::SaveModeText text;
    text.counts[list] = rooms[list] + 1;
    SSaveModeLayout layout{};
    layout.back.count = 77;
    EXPECT_EQ(Read(advtest::Cd3(text.str()), &layout), E_FAIL);
    EXPECT_EQ(layout.back.count, 77u);  // unchanged
  }
}

TEST(SaveModeLayoutTest, ATableThatEndsEarlyIsRefused) {
  std::string source = advtest::SaveModeText().str();
  // Drop the title list (its count word and piece).
  const size_t cut = source.rfind("  u32 1\n");
  ASSERT_NE(cut, std::string::npos);
  source.erase(cut);
  source.append("}\n");
  SSaveModeLayout layout{};
  EXPECT_EQ(Read(advtest::Cd3(source), &layout), static_cast<HRESULT>(0x8007049C));
}

}  // namespace
