// The cd3 program: build, dump, and building the dump again.
#include <gtest/gtest.h>

#include <string>

#include "Lib/app/Scrambles.h"
#include "support/TempDir.h"

namespace {

using kptest::QuotePath;

// The tool writes and reads UTF-8, so text with Japanese in it is written as a u8 literal. The
// cast hands its bytes over unchanged as char, which std::string needs.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Only the start of two usage lines is looked for, so the rest of the help may change freely. An
// unknown command has to fail, but its exact status is left open here.
TEST(Cd3Tool, HelpDescribesTheCommands) {
  std::string out;
  EXPECT_EQ(kptest::RunTool("cd3 --help", &out), 0);
  EXPECT_NE(out.find("cd3 build SOURCE OUT.cd3"), std::string::npos);
  EXPECT_NE(out.find("cd3 dump"), std::string::npos);
  EXPECT_NE(kptest::RunTool("cd3 frobnicate 2>/dev/null"), 0);
}

// Goes source, table, dump, table and compares the two tables byte for byte. The dump need not
// look like the source; it has to carry enough to build the same bytes. The source mixes a label,
// commands, a call, named data and references into that data (@points+4), so a loss in one of
// these forms would show as a difference.
TEST(Cd3Tool, DumpOfABuiltTableBuildsTheSameBytes) {
  kptest::TempDir dir;
  const auto source = dir.write("scenario.txt", U8(u8R"(
label start
cmd 0x0102 (int 5, str "こんにちは", var 0x8001, arg 0)
call sub
cmd 0x0010 op=2 (str "start", cell 3)
data { @points: u32 10 20 30 }
cmd 0x0011 (dref @points, dref @points+4)
return back
)"));
  const auto table = dir.path() / "scenario.cd3";
  ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(source) + " " + QuotePath(table)), 0);

  std::string dump;
  ASSERT_EQ(kptest::RunTool("cd3 dump " + QuotePath(table), &dump), 0);
  // The string has to come out of the table as readable UTF-8 and in the same notation the source
  // uses, since the dump is fed back to build below.
  EXPECT_NE(dump.find(U8(u8"str \"こんにちは\"")), std::string::npos) << dump;
  EXPECT_NE(dump.find("label start"), std::string::npos) << dump;
  const auto again = dir.write("again.txt", dump);
  const auto rebuilt = dir.path() / "again.cd3";
  ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(again) + " " + QuotePath(rebuilt)), 0);
  EXPECT_EQ(dir.read("again.cd3"), dir.read("scenario.cd3"));

  // The second form of the dump has no cmd statements, so this build goes through the plain record
  // syntax. It must still end in the same bytes as the table built from commands.
  std::string records;
  ASSERT_EQ(kptest::RunTool("cd3 dump --records " + QuotePath(table), &records), 0);
  EXPECT_EQ(records.find("cmd "), std::string::npos);
  const auto fromRecords = dir.write("records.txt", records);
  ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(fromRecords) + " " +
                            QuotePath(dir.path() / "records.cd3")),
            0);
  EXPECT_EQ(dir.read("records.cd3"), dir.read("scenario.cd3"));
}

// Builds the expected bytes by hand from the scramble constants and looks for them in the table.
// The search covers the whole file, so the test fixes the layout of the entries and that they
// follow each other directly, but not their offset.
TEST(Cd3Tool, RubyItemWritesOneScrambledEntry) {
  kptest::TempDir dir;
  // "かな" is four bytes in CP932; a kind above 2 is written as given.
  const auto source =
      dir.write("ruby.txt", U8(u8R"(data { ruby 2 3 1 7 "かな" ruby 0 0 0 0 "" })"));
  ASSERT_EQ(
      kptest::RunTool("cd3 build " + QuotePath(source) + " " + QuotePath(dir.path() / "r.cd3")), 0);
  std::string expected;
  // Both helpers append the low byte first, whatever the byte order of the machine: u16(7) gives
  // 07 00.
  auto u16 = [&](unsigned v) {
    expected += static_cast<char>(v & 0xFF);
    expected += static_cast<char>(v >> 8);
  };
  auto u32 = [&](DWORD v) {
    for (int k = 0; k < 4; ++k) expected += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  // Four 16-bit fields, then the 32-bit length in bytes of the CP932 text, XORed with its
  // constant. The text follows with each byte XORed with the other constant. The comma operator
  // runs the calls from left to right, which the byte order depends on.
  u16(2), u16(3), u16(1), u16(7), u32(4 ^ kRubyLengthScramble);
  for (unsigned char c : std::string("\x82\xa9\x82\xc8"))
    expected += static_cast<char>(c ^ kRubyTextScramble);
  // An empty text has length 0, and 0 XOR the constant is the constant itself. No text bytes
  // follow it.
  u16(0), u16(0), u16(0), u16(0), u32(kRubyLengthScramble);
  EXPECT_NE(dir.read("r.cd3").find(expected), std::string::npos);

  // 65536 is one more than a 16-bit field can hold. The build must fail on it, not cut it down to
  // 0.
  const auto bad = dir.write("bad.txt", "data { ruby 1 65536 1 0 \"x\" }\n");
  EXPECT_NE(kptest::RunTool("cd3 build " + QuotePath(bad) + " " + QuotePath(dir.path() / "b.cd3") +
                            " 2>/dev/null"),
            0);
}

// Covers both directions: a rec with two values where the good one has three must not build, and a
// damaged or absent table must not dump.
TEST(Cd3Tool, RefusesBrokenInput) {
  kptest::TempDir dir;
  const auto bad = dir.write("bad.txt", "rec 1 2\n");
  EXPECT_NE(kptest::RunTool("cd3 build " + QuotePath(bad) + " " + QuotePath(dir.path() / "x.cd3") +
                            " 2>/dev/null"),
            0);
  const auto good = dir.write("good.txt", "rec 1 2 3\n");
  ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(good) + " " + QuotePath(dir.path() / "t.cd3")),
            0);
  std::string bytes = dir.read("t.cd3");
  // XOR with a value that is not zero is sure to change the byte, so the table differs from the
  // good one in one bit, three bytes from its end. The dump has to notice this and fail, not print
  // altered contents.
  bytes[bytes.size() - 3] ^= 0x40;
  const auto broken = dir.write("broken.cd3", bytes);
  EXPECT_NE(kptest::RunTool("cd3 dump " + QuotePath(broken) + " 2>/dev/null"), 0);
  EXPECT_NE(kptest::RunTool("cd3 dump " + QuotePath(dir.path() / "missing.cd3") + " 2>/dev/null"),
            0);
}

// A save screen's layout whose slots stand at (40, 72), 432 x 86, one every
// 88 pixels (or as slots gives S12..S17), with the large thumbnail and the
// small one's sizes given.
std::string SaveModeSource(const std::string& thumbnails,
                           const std::string& slots = "40 72 432 86 0 88") {
  // Both arguments are pasted into the list of numbers as they are, so each must hold exactly six.
  // One more or less would shift the values behind it and the layout would no longer mean what the
  // cases say.
  return "rec 1 0 @start\n"
         "data {\n"
         "  @start:\n"
         "  u32 1 0 0 100 40 0 400  1 0 0 100 40 0 440  1 0 0 100 40 0 480\n"
         "  u32 1 0 0 432 86 0 0  1 0xFFFFFFFF  1 0xFFFFFFFF\n"
         "  u32 2 0 0 16 80 448 0 584 0 16 80 464 0  1 0 0 30 30 0 320\n"
         "  u32 0 8 8 8 8 4 4\n"
         "  u32 0 0 17 0 0 17 0 0 17 0 0 17 0 0 17 0 0 17 0 0 17 0 0 17 0 0 17\n"
         "  u32 -1 -1 -1 -1 0 0 0 0\n"
         "  u32 0 0 1 0 0 1024 576 0 0 0\n"
         "  u32 20 520 100 40 140 520 100 40 260 520 100 40\n"
         "  u32 " +
         slots +
         " 255 0\n"
         "  u32 8 8 144 8 280 76 14\n"
         "  u32 0 0 16 16 0 448 0 0 16 16 16 448\n"
         "  u32 488 40 24 24 28 28 22 22\n"
         "  u32 0 0 30 30 32 448\n"
         "  u32 " +
         thumbnails +
         " 256 400\n"
         "  u32 0 0 0 0 1024 576\n"
         "  u32 1 0 0 200 40 0 360\n"
         "}\n";
}

// The save screen draws a slot's thumbnails unscaled from the pictures a save
// stores: a layout that shows only a corner of one, puts it off the screen
// or over a slot is refused with what is wrong; the sample's own passes.
TEST(Cd3Tool, CheckSaveModeHoldsTheThumbnailsToThePicturesASaveStores) {
  kptest::TempDir dir;
  struct Case {
    const char* thumbnails;  // S53..S58
    const char* fault;       // nullptr: passes
  };
  // The slots keep their default place, so slot 1 covers x 40 to 472 and y 72 to 158. The first
  // case starts at x 488 and ends at 488 + 512 = 1000, inside the 1024 wide screen. With x 600 the
  // edge is at 1112, off the screen; with x 400 and y 140 the picture runs into slot 1. The 320 x
  // 180 case lies at 672 to 992, on the screen, so that its size alone is at fault.
  const Case cases[] = {
      {"488 140 512 288 128 72", nullptr},
      {"672 200 320 180 128 72", "the large thumbnail is 320 x 180"},
      {"488 140 512 288 96 54", "the small thumbnail is 96 x 54"},
      {"600 140 512 288 128 72", "leaves the screen"},
      {"400 140 512 288 128 72", "covers slot 1"},
  };
  for (const Case& c : cases) {
    const auto source = dir.write("savemode.txt", SaveModeSource(c.thumbnails));
    const auto table = dir.path() / "SaveMode.rcinfo.cd3";
    ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(source) + " " + QuotePath(table)), 0)
        << c.thumbnails;
    std::string out;
    // The message is matched below, so stderr is joined to the captured output. A refused layout
    // must give exactly 1, which keeps it apart from other failing statuses.
    const int status = kptest::RunTool("cd3 check savemode " + QuotePath(table) + " 2>&1", &out);
    if (c.fault == nullptr) {
      EXPECT_EQ(status, 0) << c.thumbnails << ": " << out;
    } else {
      EXPECT_EQ(status, 1) << c.thumbnails;
      EXPECT_NE(out.find(c.fault), std::string::npos) << c.thumbnails << ": " << out;
    }
  }
  // A table that is not the layout is refused as such.
  const auto other = dir.write("other.txt", "rec 1 0 {u32 1 2 3}\n");
  // This table has to build without error: it is a sound cd3 file, and the check must refuse it
  // for its contents.
  ASSERT_EQ(
      kptest::RunTool("cd3 build " + QuotePath(other) + " " + QuotePath(dir.path() / "other.cd3")),
      0);
  std::string out;
  EXPECT_EQ(
      kptest::RunTool("cd3 check savemode " + QuotePath(dir.path() / "other.cd3") + " 2>&1", &out),
      1);
  EXPECT_NE(out.find("the layout is refused"), std::string::npos) << out;
}

// Places far out or sizes below zero must not come back onto the screen by
// wrapping sums: such a slot or large thumbnail is refused like any other
// that leaves the screen; slots that step up or left are a layout as good.
TEST(Cd3Tool, CheckSaveModeRefusesPlacesThatOnlyWrapOntoTheScreen) {
  kptest::TempDir dir;
  struct Case {
    const char* thumbnails;  // S53..S58
    const char* slots;       // S12..S17
    const char* fault;       // nullptr: passes
  };
  const char* const kThumbnails = "488 140 512 288 128 72";
  const char* const kSlots = "40 72 432 86 0 88";
  // 2147483392 is 2^31 - 256. Adding the width 512 gives 2^31 + 256, which wraps to a negative
  // number in signed 32 bits and would pass a test against 1024. With a step of 2^30, slot 5
  // stands at 72 + 4 * 2^30 = 4294967368, which 32 bits would turn back into 72. For the slot at
  // 1500 with width -600 the sum is 900, which looks like an edge on the screen. In the last case
  // slot 5 begins at 592 - 4 * 16 = 528, clear of the thumbnail that ends at 512.
  const Case cases[] = {
      {"2147483392 140 512 288 128 72", kSlots, "the large thumbnail (2147483392, 140"},
      {"488 2147483392 512 288 128 72", kSlots, "the large thumbnail (488, 2147483392"},
      {kThumbnails, "2147483392 72 432 86 0 88", "slot 1 (2147483392, 72"},
      {kThumbnails, "40 72 432 86 0 1073741824", "slot 5 (40, 4294967368"},
      {kThumbnails, "1500 72 -600 86 0 88", "slot 1 (1500, 72, -600 x 86) has a negative size"},
      {kThumbnails, "40 72 432 -86 0 88", "slot 1 (40, 72, 432 x -86) has a negative size"},
      {kThumbnails, "40 424 432 86 0 -88", nullptr},
      {"0 140 512 288 128 72", "592 72 432 86 -16 88", nullptr},
  };
  for (const Case& c : cases) {
    // Names both halves of a case in failure messages, because several cases share one of them.
    const std::string what = std::string(c.thumbnails) + " / " + c.slots;
    const auto source = dir.write("savemode.txt", SaveModeSource(c.thumbnails, c.slots));
    const auto table = dir.path() / "SaveMode.rcinfo.cd3";
    ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(source) + " " + QuotePath(table)), 0)
        << what;
    std::string out;
    const int status = kptest::RunTool("cd3 check savemode " + QuotePath(table) + " 2>&1", &out);
    if (c.fault == nullptr) {
      EXPECT_EQ(status, 0) << what << ": " << out;
    } else {
      EXPECT_EQ(status, 1) << what << ": " << out;
      EXPECT_NE(out.find(c.fault), std::string::npos) << what << ": " << out;
    }
  }
}

}  // namespace
