// The eudc tool: grid fonts, definition files and text drawn as the engine
// draws it; what it refuses, it does not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/TextControl/TextTestSupport.h"
#include "Lib/app/MD5.h"

namespace {

using kptest::QuotePath;
using kptest::RunTool;

// A size of 0 x 0 means that the data was not a PNG, so a width or height check against a real
// size then fails.
struct PngSize {
  unsigned width = 0, height = 0;
};

// Reads the size straight from the file header, with no decoding. A PNG has 8 bytes of signature,
// then the length and type of the IHDR chunk, 4 bytes each, so the width is at 16 and the height
// at 20. The last byte read is number 23, hence the test for 24 bytes.
PngSize SizeOf(const std::string& png) {
  PngSize s;
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return s;
  // PNG numbers have the high byte first. Going through unsigned char keeps a byte of 0x80 or more
  // from being extended with its sign.
  auto u32 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<unsigned char>(png[at + 3]);
  };
  s.width = u32(16);
  s.height = u32(20);
  return s;
}

// Wrong usage gives 2, and a size of 0 counts as that. Bad contents of an input file give 1 in the
// tests below.
TEST(EudcTool, HelpAndWrongArguments) {
  std::string out;
  EXPECT_EQ(RunTool("eudc --help", &out), 0);
  EXPECT_NE(out.find("eudc font [--family NAME] GLYPHS OUT.bin"), std::string::npos);
  EXPECT_EQ(RunTool("eudc paint x 2>/dev/null"), 2);
  EXPECT_EQ(RunTool("eudc show --size 0 A x.png 2>/dev/null"), 2);
}

// The same grid has to give the same bytes each time. The definition files store a digest of the
// font, so a font that varied between runs would no longer match its definition.
TEST(EudcTool, GridFontsAreRepeatableAndBadGridsWriteNothing) {
  kptest::TempDir dir;
  const std::string grid = kptest::GridGlyphs::Text();
  ASSERT_FALSE(kptest::WriteGridFont(dir, "one.bin", grid).empty());
  ASSERT_FALSE(kptest::WriteGridFont(dir, "two.bin", grid).empty());
  EXPECT_EQ(dir.read("one.bin"), dir.read("two.bin"));
  // The texts are short so that each shows one kind of fault. In the duplicate case the second
  // glyph is written as 65, the decimal form of 0x41, so codes must be compared as numbers and not
  // as text. 0x81 is the first half of a two-byte character and means nothing alone.
  const struct {
    const char* name;
    std::string text;
  } kBad[] = {
      {"no size", "glyph 0x41\nX\n"},
      {"size too large", "size 129\n"},
      {"rows of two widths", "size 2\nglyph 0x41\nXX\nX\n"},
      {"too few rows", "size 3\nglyph 0x41\nXX\nXX\n"},
      {"a lead byte alone", "size 1\nglyph 0x81\nX\n"},
      {"no CP932 character", "size 1\nglyph 0x80\nX\n"},
      {"the same character twice", "size 1\nglyph 0x41\nX\nglyph 65\nX\n"},
      {"other marks", "size 1\nglyph 0x41\n#\n"},
      {"no glyphs", "size 4\n"},
  };
  for (const auto& bad : kBad) {
    const auto source = dir.write("bad.grid", bad.text);
    EXPECT_EQ(RunTool("eudc font " + QuotePath(source) + " " + QuotePath(dir.path() / "bad.bin") +
                      " 2>/dev/null"),
              1)
        << bad.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.bin")) << bad.name;
  }
}

// The fonts must be on disk before the definition is made, because their digests go into it. The
// first half checks the lines written, the second a list of refused definitions.
TEST(EudcTool, DefinitionFilesCarryTheFontDigestsAndRefuseWhatTheEngineWould) {
  kptest::TempDir dir;
  ASSERT_FALSE(kptest::WriteGridFont(dir, "eudc1.bin", kptest::GridGlyphs::Text()).empty());
  // The definition input is UTF-8; narrow literals here are CP932.
  const auto spec = dir.write("spec.txt", std::string("single 3 eudc1.bin   # a font\n"
                                                      "char 0xF040 0x10 0x41\n"
                                                      "char \"") +
                                              reinterpret_cast<const char*>(u8"名前") +
                                              "\" 0 0x42\n"
                                              "double 3 eudc1.bin\n"
                                              "char 0xF041 0x889F\n");
  ASSERT_EQ(RunTool("eudc def " + QuotePath(spec) + " " + QuotePath(dir.path() / "eudd.def")), 0);
  // The digest is worked out here from the bytes of the font file, so the test does not rely on
  // the tool for the expected value.
  CMD5 md5;
  const std::string font = dir.read("eudc1.bin");
  md5.Init();
  md5.Update(font.data(), static_cast<DWORD>(font.size()));
  const std::string def = dir.read("eudd.def");
  EXPECT_NE(def.find(std::string("ExternalSingleByteFont 3 \"") + md5.GetDigestString() + "\""),
            std::string::npos);
  // In a single font a char line keeps its two numbers, the first widened to four hex digits. For
  // a double font the one code takes the first place and a 0 fills the second. The name given in
  // UTF-8 comes out in CP932.
  EXPECT_NE(def.find("char \"\xF0\x40\" 0x0010 0x41;"), std::string::npos);
  EXPECT_NE(def.find("char \"名前\" 0x0000 0x42;"), std::string::npos);
  EXPECT_NE(def.find("char \"\xF0\x41\" 0x889F 0;"), std::string::npos);

  // Among these are a char before a font is named, a font number or code one above its range (256,
  // 0x10000), a font number used twice and a stray quote. "Ab" and "aB" clash because letter case
  // does not tell two entries apart.
  const char* kBad[] = {
      "char 0xF040 0 1\n",
      "single 256 eudc1.bin\n",
      "single 0 missing.bin\n",
      "single 0 eudc1.bin\nsingle 0 eudc1.bin\n",
      "single 0 eudc1.bin\nchar \"Ab\" 0 1\nchar \"aB\" 0 2\n",
      "single 0 eudc1.bin\nchar 0xF040 0 256\n",
      "double 0 eudc1.bin\nchar 0xF040 0x10000\n",
      "double 0 eudc1.bin\nchar 0x41 1\n",
      "double 0 eudc1.bin\nchar \"a\"b\" 1\n",
  };
  for (const char* bad : kBad) {
    const auto source = dir.write("bad.txt", bad);
    EXPECT_EQ(RunTool("eudc def " + QuotePath(source) + " " + QuotePath(dir.path() / "bad.def") +
                      " 2>/dev/null"),
              1)
        << bad;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bad.def")) << bad;
  }
}

TEST(EudcTool, ShowDrawsRowsColumnsAndUserDefinedCharacters) {
  kptest::TempDir dir;
  ASSERT_FALSE(
      kptest::WriteGridFont(dir, "grid.bin", kptest::GridGlyphs::Text(), "KP Show Grid").empty());
  // Shared by the row and the column so that they differ only in direction. The trailing space
  // separates it from the text that follows.
  const std::string font = "--font " + QuotePath(dir.path() / "grid.bin") + " --folder " +
                           QuotePath(dir.path()) + " --size 16 ";
  ASSERT_EQ(
      RunTool("eudc show " + font + "AB " + QuotePath(dir.path() / "row.png") + " 2>/dev/null"), 0);
  EXPECT_EQ(SizeOf(dir.read("row.png")).width, 20u);  // advances 12 + 8
  EXPECT_EQ(SizeOf(dir.read("row.png")).height, 16u);
  // Written downwards, the advances 12 + 8 add up to the height and no longer to the width.
  ASSERT_EQ(RunTool("eudc show --vertical " + font + "AB " + QuotePath(dir.path() / "column.png") +
                    " 2>/dev/null"),
            0);
  EXPECT_EQ(SizeOf(dir.read("column.png")).width, 17u);
  EXPECT_EQ(SizeOf(dir.read("column.png")).height, 20u);

  // A user-defined character (CP932 F040, U+E000) from the private font.
  ASSERT_FALSE(kptest::WriteGridFont(dir, "eudc1.bin",
                                     kptest::GridText(16, 2, {{0x41, kptest::GridGlyphs::A()}}))
                   .empty());
  ASSERT_FALSE(
      kptest::WriteGridFont(dir, "eudc2.bin",
                            kptest::GridText(16, 2, {{0x889F, kptest::GridGlyphs::Wide()}}))
          .empty());
  // Maps one character to each kind of font: F040 to a glyph of the single font, F041 to one of
  // the double font. The def command below reads both font files, so they are written first.
  const auto spec = dir.write("spec.txt",
                              "single 0 eudc1.bin\nchar 0xF040 0 0x41\n"
                              "double 0 eudc2.bin\nchar 0xF041 0x889F\n");
  ASSERT_EQ(RunTool("eudc def " + QuotePath(spec) + " " + QuotePath(dir.path() / "eudd.def")), 0);
  // The text is U+E000 and U+E001 in UTF-8, the code points of F040 and F041. No --font is given:
  // the glyphs under test come from the fonts that eudd.def in the folder names.
  ASSERT_EQ(RunTool("eudc show --folder " + QuotePath(dir.path()) +
                    " --size 16 '\xEE\x80\x80\xEE\x80\x81' " + QuotePath(dir.path() / "eudc.png") +
                    " 2>/dev/null"),
            0);
  EXPECT_EQ(SizeOf(dir.read("eudc.png")).width, 28u);  // 12 + 16
  // A text file given as the font is a bad input and not bad usage, so the status is 1.
  EXPECT_EQ(RunTool("eudc show --font " + QuotePath(dir.path() / "spec.txt") + " A " +
                    QuotePath(dir.path() / "none.png") + " 2>/dev/null"),
            1);
}

}  // namespace
