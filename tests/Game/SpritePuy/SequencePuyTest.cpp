// Sprite definitions: the record order and data the reader refuses, each with
// its message naming the file, and the timeline player's passing of entries.
#include <gtest/gtest.h>

#include "Game/SpritePuy/SequencePuy.h"
#include "Lib/app/DataFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tests/Game/SpritePuy/SpriteDefinitionSupport.h"

namespace {

// Puts small sprite tables into a temporary data folder, loads them with CSequencePuy and checks
// either the values read back or the refusal: error code, log text and IsLoaded. The player tests
// load a valid definition the same way, hand it to the player, then call Start once and Run with
// chosen absolute times, so entries, cells and start times can be checked to the millisecond
// without a real clock. The data folder has to be set before a Load.
constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);

class SequencePuyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str())); }
  void TearDown() override { SetDataFolder(""); }
  // Writes to the full path but loads by the bare name: "t" is stored as kp7364/t.SpritePuy.cd3
  // and found again from "t".
  HRESULT LoadText(const std::string& text, CSequencePuy* out, const char* name = "t") {
    dir.write(spritetest::DefinitionPath(name), spritetest::Table(text));
    return out->Load(name);
  }
  kptest::TempDir dir;
  kptest::LogCapture log;
};

TEST_F(SequencePuyTest, ReadsImagesCellsTimelineAndLoop) {
  spritetest::Definition d;
  d.images = {"a", "bb"};
  // The -3 goes into the table as a u16, so the offsetX check below also shows that offsets are
  // read back with their sign.
  d.cells = {{{1, 8, 8, 0, 0, 0, 0}}, {{2, 4, 6, 8, 10, -3, 5}, {1, 1, 1, 0, 0, 0, 0}}};
  d.timeline = {{100, 1}, {50, 2}, {70, 1}};
  d.loop = 2;
  CSequencePuy s;
  ASSERT_EQ(LoadText(d.Text(), &s), S_OK);
  ASSERT_EQ(s.GetImageCount(), 2u);
  // Image names are indexed from 0, but cells and entries are numbered from 1: index 1 is the
  // second image, cell 2 the second cell.
  EXPECT_EQ(s.GetImageName(1), "bb");
  ASSERT_EQ(s.GetCellCount(), 2u);
  ASSERT_EQ(s.GetCell(2).size(), 2u);
  const SSpritePart& p = s.GetCell(2)[0];
  EXPECT_EQ(p.image, 2);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.sourceTop, 10);
  EXPECT_EQ(p.offsetX, -3);
  EXPECT_EQ(p.offsetY, 5);
  ASSERT_EQ(s.GetEntryCount(), 3u);
  EXPECT_EQ(s.GetEntry(2).duration, 50);
  // The loop record holds an offset, not an entry number. An entry is two u16, so @loop lies 4
  // bytes after @timeline, which is read back as entry 2.
  EXPECT_EQ(s.GetLoopEntry(), 2u);
}

TEST_F(SequencePuyTest, RecordsOutOfOrderAreRefusedWithTheirMessages) {
  struct Case {
    const char* records;
    const char* message;
  };
  // 101 holds the images, 102 a cell, 201 opens the timeline, 203 marks the loop and 202 closes.
  // The offsets are all 0, as these cases are about record order only.
  const Case cases[] = {
      {"rec 102 0 0", "t.SpritePuy.cd3: SPRITE_IMAGE 命令が見つかりません"},
      {"rec 101 0 0", "このファイルは完結していません: SPRITE_CELL 命令不足"},
      {"rec 101 0 0 rec 201 0 0 rec 202 0 0",
       "t.SpritePuy.cd3: SPRITE_CELL 命令が見つかりません。"},
      {"rec 101 0 0 rec 102 0 0 rec 7 0 0", "SPRITE_CELL 命令が見つかりません。"},
      {"rec 101 0 0 rec 102 0 0", "このファイルは完結していません: SPRITE_TIMELINE_BEGIN 命令不足"},
      {"rec 101 0 0 rec 102 0 0 rec 201 0 0", "SPRITE_TIMELINE_END 命令不足"},
      {"rec 101 0 0 rec 102 0 0 rec 201 0 0 rec 203 0 0", "SPRITE_TIMELINE_END 命令不足"},
      {"rec 101 0 0 rec 102 0 0 rec 201 0 0 rec 102 0 0",
       "次の命令が見つかりません: SPRITE_TIMELINE_END, SPRITE_TIMELINE_LOOP"},
      {"rec 101 0 0 rec 102 0 0 rec 201 0 0 rec 203 0 0 rec 203 0 0 rec 202 0 0",
       "SPRITE_TIMELINE_LOOP 命令は一つまでです"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    CSequencePuy s;
    EXPECT_EQ(LoadText(std::string(c.records) + " data { u8 0 }", &s), kBroken);
    EXPECT_TRUE(log.Contains(c.message));
    EXPECT_FALSE(s.IsLoaded());
  }
}

// Data the sprite cannot hold is refused, logged with the file's name.
TEST_F(SequencePuyTest, DataTheSpriteCannotHoldIsRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each change is made to a definition with one image, two cells and two entries, so image 2 and
  // cell 3 are the first numbers above the counts.
  auto with = [](auto change) {
    spritetest::Definition d;
    d.cells = {{{1, 8, 8, 0, 0, 0, 0}}, {{1, 8, 8, 8, 0, 0, 0}}};
    d.timeline = {{100, 1}, {100, 2}};
    change(d);
    return d.Text();
  };
  // The last four cases are written by hand because Definition::Text cannot produce them. A part
  // is seven u16, so six values leave 12 of 14 bytes. Swapping @c and @t makes the timeline start
  // before the cell, and a loop at @e has no entry after it.
  const Case cases[] = {
      {"no image", with([](auto& d) { d.images.clear(); })},
      {"six images", with([](auto& d) { d.images.assign(6, "i"); })},
      {"image number 0", with([](auto& d) { d.cells[0][0][0] = 0; })},
      {"image number above the count", with([](auto& d) { d.cells[1][0][0] = 2; })},
      {"cell number 0", with([](auto& d) { d.timeline[1].second = 0; })},
      {"cell number above the count", with([](auto& d) { d.timeline[0].second = 3; })},
      {"empty timeline", with([](auto& d) { d.timeline.clear(); })},
      {"part not whole",
       "rec 101 0 @i rec 102 0 @c rec 201 0 @t rec 202 0 @e data { @i: lstrpad 65 \"a\" "
       "@c: u16 1 2 3 4 5 6 @t: u16 1 1 @e: }"},
      {"offset going back",
       "rec 101 0 @i rec 102 0 @t rec 201 0 @c rec 202 0 @e data { @i: lstrpad 65 \"a\" "
       "@c: u16 1 2 3 4 5 6 7 @t: u16 1 1 @e: }"},
      {"offset outside the data",
       "rec 101 0 @i rec 102 0 @c rec 201 0 @t rec 202 0 9999 data { @i: lstrpad 65 \"a\" "
       "@c: u16 1 2 3 4 5 6 7 @t: u16 1 1 }"},
      {"loop at the end",
       "rec 101 0 @i rec 102 0 @c rec 201 0 @t rec 203 0 @e rec 202 0 @e data { @i: lstrpad 65 "
       "\"a\" @c: u16 1 2 3 4 5 6 7 @t: u16 1 1 @e: }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is kept across the cases and they share one file name, so only a rising count shows
    // that this case logged a message.
    const int before = log.Count("bad.SpritePuy.cd3");
    CSequencePuy s;
    EXPECT_EQ(LoadText(c.text, &s, "bad"), kBroken);
    EXPECT_GT(log.Count("bad.SpritePuy.cd3"), before);
    EXPECT_FALSE(s.IsLoaded());
  }
}

TEST_F(SequencePuyTest, AMissingFileIsNotFound) {
  CSequencePuy s;
  // This is the HRESULT form of the Win32 error ERROR_FILE_NOT_FOUND, distinct from the kBroken
  // given for bad content.
  EXPECT_EQ(s.Load("none"), MAKE_HRESULT_VALUE(0x80070002));
  EXPECT_TRUE(log.Contains("ファイルが見つかりません: \"none.SpritePuy.cd3\""));
}

// --- the player ---------------------------------------------------------------------------

class SequencePlayerTest : public SequencePuyTest {
 protected:
  // Three identical cells make cell numbers 1 to 3 valid, so a test needs to state only its
  // timeline and loop entry.
  void Load(std::vector<std::pair<int, int>> timeline, int loop) {
    spritetest::Definition d;
    d.cells.assign(3, {{1, 8, 8, 0, 0, 0, 0}});
    d.timeline = std::move(timeline);
    d.loop = loop;
    ASSERT_EQ(LoadText(d.Text(), &definition), S_OK);
    player.SetDefinition(&definition);
  }
  // The player is given a pointer to this definition, so the definition is declared first and
  // destroyed after the player.
  CSequencePuy definition;
  CSequencePuyPlayer player;
};

TEST_F(SequencePlayerTest, ThreeEntriesWithoutLoopEndOnTheLastCell) {
  Load({{100, 1}, {100, 2}, {100, 3}}, 0);
  player.Start(1000);
  // The end of an entry is exclusive: the first lasts from 1000 to 1099 and the second is shown at
  // exactly 1100. From 1300 on no entry is left, and cell 3 stays.
  const std::pair<DWORD, DWORD> steps[] = {{1000, 1}, {1099, 1}, {1100, 2}, {1199, 2},
                                           {1200, 3}, {1299, 3}, {1300, 3}, {9000, 3}};
  for (const auto& [now, cell] : steps) {
    player.Run(now);
    EXPECT_EQ(player.GetCell(), cell) << now;
  }
  EXPECT_EQ(player.GetState(), CSequencePuyPlayer::kStopped);
}

TEST_F(SequencePlayerTest, OneRunPassesSeveralEntries) {
  Load({{100, 1}, {100, 2}, {100, 3}, {100, 1}}, 0);
  player.Start(1000);
  player.Run(1000);
  // Start times advance by whole durations, not to the time of the call: 1000 + 100 + 100 = 1200.
  // A late Run therefore adds no drift.
  player.Run(1250);
  EXPECT_EQ(player.GetEntry(), 3u);
  EXPECT_EQ(player.GetStartTime(), 1200u);  // 50 ms into the third entry
  EXPECT_EQ(player.GetState(), CSequencePuyPlayer::kPlaying);
}

TEST_F(SequencePlayerTest, TheLoopEntryKeepsTheLastStartAndShowsAtMostOneFrame) {
  Load({{100, 1}, {100, 2}, {100, 3}}, 2);
  player.Start(1000);
  player.Run(1000);
  player.Run(1200);
  ASSERT_EQ(player.GetEntry(), 3u);
  // The Run that jumps back stops at entry 2, though counted from 1200 that entry is already 110
  // ms old. The next Run moves on with 1200 + 100 = 1300, so the jump does not delay the timeline.
  player.Run(1310);  // the third entry ends: back to entry 2, start time kept
  EXPECT_EQ(player.GetEntry(), 2u);
  EXPECT_EQ(player.GetStartTime(), 1200u);
  player.Run(1326);  // entry 2 has long passed: entry 3 follows at once
  EXPECT_EQ(player.GetEntry(), 3u);
  EXPECT_EQ(player.GetStartTime(), 1300u);
  EXPECT_EQ(player.GetState(), CSequencePuyPlayer::kPlaying);
}

}  // namespace
