// The dtfa tool: compile a text definition file, dump the compiled form, and
// refuse broken input without writing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Lib/user/DefFile.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

using kptest::QuotePath;

// What the tool prints is UTF-8; narrow literals here are CP932.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// An unknown command gives status 2; the tests below expect 1 when the command is right but its
// input is not.
TEST(DtfaTest, HelpNamesBothCommands) {
  std::string out;
  EXPECT_EQ(kptest::RunTool("dtfa --help", &out), 0);
  EXPECT_NE(out.find("dtfa compile IN.def OUT.bin"), std::string::npos);
  EXPECT_NE(out.find("dtfa dump IN.bin"), std::string::npos);
  EXPECT_EQ(kptest::RunTool("dtfa frobnicate 2>/dev/null"), 2);
}

// One callback serves all the keywords below. The user pointer is the int whose address the test
// gives to ParseDefFile, and S_OK lets the parse go on.
HRESULT Count(const DefTokenList&, INT, void* user) {
  ++*static_cast<int*>(user);
  return S_OK;
}

// Reads the compiled file in two ways: through the engine's own parser, which shows that the
// format is the one the engine takes, and through the tool's dump, which shows what was kept of
// the text.
TEST(DtfaTest, CompiledOutputIsReadByTheEngineAndDumpsAsText) {
  kptest::TempDir dir;
  // Narrow literals are CP932, as definition files are.
  std::string text = "# skin\nwindow main {\n  title \"名前\";\n  size 640 0x1E0;\n}\n";
  auto in = dir.write("skin.def", text);
  auto bin = dir.path() / "skin.bin";
  ASSERT_EQ(kptest::RunTool("dtfa compile " + QuotePath(in) + " " + QuotePath(bin)), 0);

  // The second column gives the arguments expected: one string for title, two numbers for size.
  // $EndBlock is reported when the block closes. A row of null pointers ends each table.
  static const SDefKeyword kInner[] = {{"title", "s", Count, nullptr},
                                       {"size", "nn", Count, nullptr},
                                       {"$EndBlock", "", Count, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr}};
  // window carries kInner as its last member, so the keywords inside its braces are looked up
  // there and not in the root table.
  static const SDefKeyword kRoot[] = {{"window", "i", Count, kInner},
                                      {nullptr, nullptr, nullptr, nullptr}};
  std::string bytes = dir.read("skin.bin");
  HANDLE h = CreateFileA((dir.enginePath() + "skin.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int calls = 0;
  EXPECT_EQ(ParseDefFile(h, static_cast<DWORD>(bytes.size()), true, kRoot, nullptr, &calls), S_OK);
  CloseHandle(h);
  // One call each for window, title, size and the closing brace.
  EXPECT_EQ(calls, 4);

  std::string out;
  ASSERT_EQ(kptest::RunTool("dtfa dump " + QuotePath(bin), &out), 0);
  EXPECT_EQ(out, U8(u8"# DTFA version 0x00020000\n"
                    u8"window main {  # line 2\n"
                    u8"  title \"名前\";  # line 3\n"
                    u8"  size 640 0x1E0;  # line 4\n"
                    u8"}  # line 5\n"
                    u8"# end, line 6\n"));
}

// The first line is correct, so the reported 2 shows that lines are counted, and the missing
// output shows that the good first line did not lead to a partial file.
TEST(DtfaTest, BrokenInputIsReportedWithItsLineAndWritesNothing) {
  kptest::TempDir dir;
  auto in = dir.write("bad.def", "a 1;\nb 0x1G;\n");
  auto bin = dir.path() / "bad.bin";
  std::string err;
  EXPECT_EQ(kptest::RunTool("dtfa compile " + QuotePath(in) + " " + QuotePath(bin) + " 2>&1", &err),
            1);
  EXPECT_NE(err.find(U8(u8"2 行目 : \"0x1G\" は使用できない文字を含んでいます。")),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(bin));

  // A text file is not a compiled one.
  EXPECT_EQ(kptest::RunTool("dtfa dump " + QuotePath(in) + " 2>&1", &err), 1);
  EXPECT_NE(err.find(U8(u8"異なるファイル形式か、ファイルが壊れています。")), std::string::npos)
      << err;
}

}  // namespace
