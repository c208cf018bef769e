// The save and load screen's layout table: the sample reads whole, every
// list refuses a count above its room, a table that ends early is refused,
// and so is one whose slots or large thumbnail leave the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/SaveMode/SaveModeLayout.h"
#include "Common/TextControl/TextTestSupport.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFileFailure.h"
#include "support/AdventureFixture.h"
#include "window/MessageBox.h"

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

// The sample's layout with scalars changed: {number, value} pairs.
std::string WithScalars(const std::vector<std::pair<int, long long>>& changes) {
  std::istringstream in(advtest::SaveModeText().str());
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() != 1 + kSaveModeScalarCount || w[0] != "u32") {
      out << line << "\n";
      continue;
    }
    for (const auto& [number, value] : changes) w[1 + number] = std::to_string(value);
    out << " ";
    for (const std::string& word : w) out << " " << word;
    out << "\n";
  }
  return out.str();
}

// The screen sums its places in 32 bits: a slot or large thumbnail off the
// screen, however far out (a step of 0x40000000 wraps slot 5 back onto it),
// is refused as damaged data with the file named; places that step up or
// left and stay on the screen are a layout as good.
TEST(SaveModeLayoutTest, APlaceOffTheScreenIsRefusedAsDamagedWithItsFile) {
  struct Case {
    std::vector<std::pair<int, long long>> scalars;
    const char* fault;  // nullptr: read
    const char* seed = nullptr;
  };
  const Case cases[] = {
      {{{SM_SLOT_STEP_Y, 0x40000000}},
       "slot 5 (40, 4294967336, 600 x 80) leaves the screen",
       "slot_step_0x40000000.cd3"},
      {{{SM_SLOT_STEP_X, -0x40000000}}, "slot 2 (-1073741784, 130, 600 x 80) leaves the screen"},
      {{{SM_SLOT_X, 2147483392}}, "slot 1 (2147483392, 40, 600 x 80) leaves the screen"},
      {{{SM_SLOT_STEP_Y, 120}}, "slot 5 (40, 520, 600 x 80) leaves the screen"},
      {{{SM_SLOT_W, -600}, {SM_SLOT_X, 1000}}, "slot 1 (1000, 40, -600 x 80) has a negative size"},
      {{{SM_LARGE_Y, 2147483392}}, "the large thumbnail (660, 2147483392, 320 x 180) leaves"},
      {{{SM_LARGE_X, 705}}, "the large thumbnail (705, 300, 320 x 180) leaves the screen"},
      {{{SM_TEXT_DX, 0x7FFFFF00}}, "slot 1's text (2147483432, 48, 400 x 64) leaves the screen"},
      {{{SM_TEXT_H, -1}}, "slot 1's text (190, 48, 400 x -1) has a negative size"},
      {{{SM_SLOT_Y, 400}, {SM_SLOT_STEP_Y, -90}}, nullptr, "slots_stepping_up.cd3"},
      {{{SM_LARGE_X, 704}, {SM_LARGE_Y, 396}}, nullptr},
  };
  const std::string file = "SaveMode.rcinfo.cd3";
  kp::platform::UseScriptedMessageBoxes(IDOK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault ? c.fault : "read");
    kptest::LogLines log;
    SSaveModeLayout layout{};
    layout.back.count = 77;
    const std::string image = advtest::Cd3(WithScalars(c.scalars));
    const HRESULT hr = Read(image, &layout);
    // Seeds of the fuzz target (renewed with KP_WRITE_SEEDS set).
    if (c.seed != nullptr && std::getenv("KP_WRITE_SEEDS") != nullptr)
      std::ofstream(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/savemode_layout/" + c.seed,
                    std::ios::binary)
          << image;
    if (c.fault == nullptr) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(DataFileFailurePath(hr), "");
      continue;
    }
    EXPECT_EQ(hr, static_cast<HRESULT>(0x8007049C));
    EXPECT_EQ(layout.back.count, 77u);  // unchanged
    EXPECT_EQ(log.Count(c.fault), 1);
    // Reported as the screen reports its set-up failure: the damaged file.
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    ReportError(KP_HERE, hr);
    ShowExitErrorBox(nullptr);
    std::string box;
    for (const auto& shown : kp::platform::TakeRecordedMessageBoxes()) box += shown.text;
    EXPECT_NE(box.find(ExitErrorClassText(EXIT_ERROR_INSTALL_DAMAGED)), std::string::npos) << box;
    EXPECT_NE(box.find(file), std::string::npos) << box;
  }
}

}  // namespace
