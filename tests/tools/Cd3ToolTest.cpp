// The cd3 program: build, dump, and building the dump again.
#include <gtest/gtest.h>

#include <string>

#include "Lib/app/Scrambles.h"
#include "support/TempDir.h"

namespace {

using kptest::QuotePath;

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Cd3Tool, HelpDescribesTheCommands) {
  std::string out;
  EXPECT_EQ(kptest::RunTool("cd3 --help", &out), 0);
  EXPECT_NE(out.find("cd3 build SOURCE OUT.cd3"), std::string::npos);
  EXPECT_NE(out.find("cd3 dump"), std::string::npos);
  EXPECT_NE(kptest::RunTool("cd3 frobnicate 2>/dev/null"), 0);
}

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
  EXPECT_NE(dump.find(U8(u8"str \"こんにちは\"")), std::string::npos) << dump;
  EXPECT_NE(dump.find("label start"), std::string::npos) << dump;
  const auto again = dir.write("again.txt", dump);
  const auto rebuilt = dir.path() / "again.cd3";
  ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(again) + " " + QuotePath(rebuilt)), 0);
  EXPECT_EQ(dir.read("again.cd3"), dir.read("scenario.cd3"));

  std::string records;
  ASSERT_EQ(kptest::RunTool("cd3 dump --records " + QuotePath(table), &records), 0);
  EXPECT_EQ(records.find("cmd "), std::string::npos);
  const auto fromRecords = dir.write("records.txt", records);
  ASSERT_EQ(kptest::RunTool("cd3 build " + QuotePath(fromRecords) + " " +
                            QuotePath(dir.path() / "records.cd3")),
            0);
  EXPECT_EQ(dir.read("records.cd3"), dir.read("scenario.cd3"));
}

TEST(Cd3Tool, RubyItemWritesOneScrambledEntry) {
  kptest::TempDir dir;
  // "かな" is four bytes in CP932; a kind above 2 is written as given.
  const auto source =
      dir.write("ruby.txt", U8(u8R"(data { ruby 2 3 1 7 "かな" ruby 0 0 0 0 "" })"));
  ASSERT_EQ(
      kptest::RunTool("cd3 build " + QuotePath(source) + " " + QuotePath(dir.path() / "r.cd3")), 0);
  std::string expected;
  auto u16 = [&](unsigned v) {
    expected += static_cast<char>(v & 0xFF);
    expected += static_cast<char>(v >> 8);
  };
  auto u32 = [&](DWORD v) {
    for (int k = 0; k < 4; ++k) expected += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  u16(2), u16(3), u16(1), u16(7), u32(4 ^ kRubyLengthScramble);
  for (unsigned char c : std::string("\x82\xa9\x82\xc8"))
    expected += static_cast<char>(c ^ kRubyTextScramble);
  u16(0), u16(0), u16(0), u16(0), u32(kRubyLengthScramble);
  EXPECT_NE(dir.read("r.cd3").find(expected), std::string::npos);

  const auto bad = dir.write("bad.txt", "data { ruby 1 65536 1 0 \"x\" }\n");
  EXPECT_NE(kptest::RunTool("cd3 build " + QuotePath(bad) + " " + QuotePath(dir.path() / "b.cd3") +
                            " 2>/dev/null"),
            0);
}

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
  bytes[bytes.size() - 3] ^= 0x40;
  const auto broken = dir.write("broken.cd3", bytes);
  EXPECT_NE(kptest::RunTool("cd3 dump " + QuotePath(broken) + " 2>/dev/null"), 0);
  EXPECT_NE(kptest::RunTool("cd3 dump " + QuotePath(dir.path() / "missing.cd3") + " 2>/dev/null"),
            0);
}

}  // namespace
