// The vpak program: create, list and extract, in both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Lib/app/Vpak.h"
#include "support/ToolFixture.h"
#include "win32/Win32.h"

namespace {

// Byte i depends on i alone: the low eight bits of i * 131 XOR i >> 7. The product by itself would
// repeat every 256 bytes; the shifted term breaks that, so byte 256 is 2 where byte 0 is 0, and
// data read from an offset 256 bytes off does not compare equal. A shorter pattern is a prefix of
// a longer one.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 7));
  return s;
}

class VpakToolTest : public kptest::ToolFixture {
 protected:
  VpakToolTest() : ToolFixture("vpak") {}
};

// The test creates none of the files it names, so status 2, rather than the 1 of a failed
// operation, shows that the arguments are judged before a file is needed.
TEST_F(VpakToolTest, HelpAndWrongArguments) {
  std::string out;
  EXPECT_EQ(0, Run("--help", &out));
  EXPECT_NE(std::string::npos, out.find("vpak create [--layout 0|1] [--part-size BYTES]"));
  EXPECT_EQ(2, Run(""));
  EXPECT_EQ(2, Run("frobnicate x"));
  EXPECT_EQ(2, Run("create " + P("a.arc")));
  EXPECT_EQ(2, Run("create --layout 2 " + P("a.arc") + " " + P("x")));
  EXPECT_EQ(2, Run("create --part-size 0 " + P("a.arc") + " " + P("x")));
  // The output path is left out here: extract wants the archive, the member and the file to write.
  EXPECT_EQ(2, Run("extract " + P("a.arc") + " x"));
}

TEST_F(VpakToolTest, CreateListExtractLayout0) {
  dir.write("in/hello.txt", "hello");
  dir.write("in/empty", "");
  // 3 * 1024 * 1024 is 3145728, the size the listing below must show for member 1.
  dir.write("in/big.bin", Pattern(3 * 1024 * 1024));
  const std::string archive = P("t.arc");
  // Command-line names are UTF-8; the source's literals are CP932.
  const std::string slashName = kp::text::Cp932ToUtf8("日本語/表データ.bin");
  const std::string storedName = kp::text::Cp932ToUtf8("日本語\\表データ.bin");
  // An operand without "=" is stored under the file's own name, so in/hello.txt becomes hello.txt;
  // NAME=PATH chooses the name. The slash given here is stored as a backslash, and members are
  // numbered in the order of the operands.
  ASSERT_EQ(0, Run("create " + archive + " " + P("in/hello.txt") + " " + slashName + "=" +
                   P("in/big.bin") + " Empty.TXT=" + P("in/empty")));

  std::string out;
  ASSERT_EQ(0, Run("list " + archive, &out));
  EXPECT_EQ("0 5 hello.txt\n1 3145728 " + storedName + "\n2 0 Empty.TXT\n", out);

  // The slash form must find the member that is stored with a backslash.
  ASSERT_EQ(0, Run("extract " + archive + " " + slashName + " " + P("out.bin")));
  EXPECT_TRUE(dir.read("out.bin") == Pattern(3 * 1024 * 1024));
  // Lookup ignores the case of single-byte letters, though the listing above keeps the case as it
  // was given.
  ASSERT_EQ(0, Run("extract " + archive + " HELLO.TXT " + P("h.txt")));
  EXPECT_EQ("hello", dir.read("h.txt"));
  // "#2" selects a member by its number, counted from 0. The quotes matter to a shell, where a
  // bare word that begins with # starts a comment.
  ASSERT_EQ(0, Run("extract " + archive + " '#2' " + P("e.txt")));
  // A member of 0 bytes must still produce a file, which comparing contents alone does not
  // establish.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "e.txt"));
  EXPECT_EQ("", dir.read("e.txt"));
  // Three members have the numbers 0 to 2, so 3 is the first number past the end. Both failing
  // extractions name the same output, and the check after them shows that neither left a file.
  EXPECT_EQ(1, Run("extract " + archive + " '#3' " + P("x")));
  EXPECT_EQ(1, Run("extract " + archive + " nothing " + P("x")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));

  // The engine's reader finds the CP932 name.
  HANDLE h = INVALID_HANDLE_VALUE;
  SVpakMemberInfo info;
  ASSERT_EQ(VPAK_OK, VpakOpenMemberByName(&h, (dir.enginePath() + "t.arc").c_str(),
                                          "日本語\\表データ.bin", nullptr, &info, true));
  CloseHandle(h);
  EXPECT_EQ(1, info.memberNumber);
}

// Double-byte characters whose trail bytes are letters of either case are
// different names: the tool stores both, and the tool and the engine's reader
// find each by its own name; only single-byte letters fold.
TEST_F(VpakToolTest, TrailBytesThatLookLikeLettersKeepNamesApart) {
  // In the first five pairs the trail bytes differ by 0x20, as upper and lower case letters do:
  // 0x4A and 0x6A are J and j. Folding by byte would merge each such pair. The last two literals
  // are split because a hex escape takes in every hex digit that follows, so the A would become
  // part of it.
  const char* const names[] = {
      "\x89\x4A.dat",
      "\x89\x6A.dat",  // 雨 / 泳
      "\x83\x41.txt",
      "\x83\x61.txt",  // ア / ヂ
      "\x83\x5A",
      "\x83\x7A",  // セ / ホ
      "\x8A\x41",
      "\x8A\x61",  // 晦 / 蛎
      "\xE0\x4E",
      "\xE0\x6E",  // 潘 / 瀟
      "\x95\x5C"
      "A",
      "\x95\x5C"
      "Z",  // 表A / 表Z
  };
  const int count = static_cast<int>(sizeof names / sizeof names[0]);
  // Both layouts get the same names, so a lookup that folds wrongly in just one of them is caught,
  // and the trace names the layout.
  for (int layout = 0; layout <= 1; ++layout) {
    SCOPED_TRACE(layout);
    const std::string archive = P("n" + std::to_string(layout) + ".arc");
    std::string args = "create --layout " + std::to_string(layout) + " " + archive;
    for (int i = 0; i < count; ++i) {
      // The content carries the index, so an extraction that picked the other name of a pair shows
      // up as wrong text.
      dir.write("in/" + std::to_string(i), "member " + std::to_string(i));
      args += " '" + kp::text::Cp932ToUtf8(names[i]) + "=" + P("in/" + std::to_string(i)) + "'";
    }
    std::string out;
    ASSERT_EQ(0, Run(args, &out));

    ASSERT_EQ(0, Run("list " + archive, &out));
    std::string listed;
    for (int i = 0; i < count; ++i) {
      // The size is computed because it changes with the index: "member 9" has 8 bytes and "member
      // 10" has 9.
      listed += std::to_string(i) + " " +
                std::to_string(std::string("member " + std::to_string(i)).size()) + " " +
                kp::text::Cp932ToUtf8(names[i]) + "\n";
    }
    EXPECT_EQ(listed, out);

    const std::string enginePath = dir.enginePath() + "n" + std::to_string(layout) + ".arc";
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(0,
                Run("extract " + archive + " '" + kp::text::Cp932ToUtf8(names[i]) + "' " + P("o")));
      EXPECT_EQ("member " + std::to_string(i), dir.read("o"));

      // The same member is looked up through the engine's reader with the raw CP932 bytes, so the
      // tool and the reader must agree on number and spelling.
      HANDLE h = INVALID_HANDLE_VALUE;
      SVpakMemberInfo info;
      ASSERT_EQ(VPAK_OK,
                VpakOpenMemberByName(&h, enginePath.c_str(), names[i], nullptr, &info, true));
      CloseHandle(h);
      EXPECT_EQ(i, info.memberNumber);
      EXPECT_STREQ(names[i], info.name);
      EXPECT_EQ(VPAK_OK, VpakFindMember(enginePath.c_str(), names[i]));
    }
    // A single-byte letter after a double-byte character still folds.
    ASSERT_EQ(0, Run("extract " + archive + " '" +
                     kp::text::Cp932ToUtf8("\x95\x5C"
                                           "z") +
                     "' " + P("o")));
    // 表z folds to 表Z, the last of the twelve names, whose index is 11.
    EXPECT_EQ("member 11", dir.read("o"));
  }
  // Names equal but for the case of single-byte letters are still one name.
  dir.write("in/x", "x");
  // The two names differ only in .TXT and .txt; the double-byte character before them is the same,
  // so create must refuse them as a duplicate.
  EXPECT_EQ(1,
            Run("create " + P("d.arc") + " '" + kp::text::Cp932ToUtf8("\x83\x41.TXT") + "=" +
                P("in/x") + "' '" + kp::text::Cp932ToUtf8("\x83\x41.txt") + "=" + P("in/x") + "'"));
}

// With members kept whole and in order, f0 and f1 take 2001 bytes, and f2 would bring that to
// 3003, over the limit of 2500. So f2 and f3 (2005 bytes) go to the second part and f4 to the
// third.
TEST_F(VpakToolTest, Layout1WritesPartFilesBesideTheIndex) {
  for (int i = 0; i < 5; ++i) dir.write("in/f" + std::to_string(i), Pattern(1000 + i));
  std::string args = "create --layout 1 --part-size 2500 " + P("game.vpak");
  for (int i = 0; i < 5; ++i) args += " " + P("in/f" + std::to_string(i));
  std::string out;
  ASSERT_EQ(0, Run(args, &out));
  // The part number goes in front of the extension as three digits, and create prints the part
  // files without the index.
  EXPECT_EQ(P("game000.vpak") + "\n" + P("game001.vpak") + "\n" + P("game002.vpak") + "\n", out);
  for (const char* part : {"game000.vpak", "game001.vpak", "game002.vpak"})
    EXPECT_LE(std::filesystem::file_size(dir.path() / part), 2500u) << part;

  ASSERT_EQ(0, Run("list " + P("game.vpak"), &out));
  // Member numbers run on across the parts instead of starting again in each one.
  EXPECT_EQ("0 1000 f0\n1 1001 f1\n2 1002 f2\n3 1003 f3\n4 1004 f4\n", out);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(0, Run("extract " + P("game.vpak") + " f" + std::to_string(i) + " " + P("o")));
    EXPECT_TRUE(dir.read("o") == Pattern(1000 + i)) << i;
  }
  // f2 lies in the second part, so removing that file must make its extraction fail even though
  // the index still lists it.
  std::filesystem::remove(dir.path() / "game001.vpak");
  EXPECT_EQ(1, Run("extract " + P("game.vpak") + " f2 " + P("o2")));
}

TEST_F(VpakToolTest, RefusesUnsafeOrDuplicateNames) {
  // The source file exists, so each refusal in the loop below comes from the member name and not
  // from a missing input.
  dir.write("in/a", "a");
  for (const char* name : {"../x", "/abs", "a//b", "C:x", "./a", "sub/"}) {
    EXPECT_EQ(1, Run("create " + P("t.arc") + " '" + name + "=" + P("in/a") + "'")) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.arc")) << name;
  }
  // A and a are one name once single-byte letters fold.
  EXPECT_EQ(1, Run("create " + P("t.arc") + " A=" + P("in/a") + " a=" + P("in/a")));
  EXPECT_EQ(1, Run("create " + P("t.arc") + " " + P("in/missing")));
  EXPECT_EQ(1, Run("create " + P("t.arc") + " \xF0\x9F\x98\x80=" + P("in/a")));  // no CP932 form
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.arc"));
  // The archive would replace one of its own sources.
  EXPECT_EQ(1, Run("create " + P("in/a") + " " + P("in/a")));
  EXPECT_EQ("a", dir.read("in/a"));
  dir.write("in/p000.x", "part");
  // Part 0 of in/p.x would be in/p000.x, which is the source itself. The clash is with a part file
  // here, not with the index, and the source must keep its content.
  EXPECT_EQ(1, Run("create --layout 1 " + P("in/p.x") + " " + P("in/p000.x")));
  EXPECT_EQ("part", dir.read("in/p000.x"));
  dir.write("not.arc", "this is no archive");
  EXPECT_EQ(1, Run("list " + P("not.arc")));
}

}  // namespace
