// The picgen program: pictures drawn from a text description, checked pixel
// by pixel after decoding the PNG files it writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PngFile.h"
#include "support/TempDir.h"

namespace {

// Literals of this program are stored as CP932; descriptions are UTF-8.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A picture as RGBA samples; At gives a pixel's four.
struct Decoded : kptest::PngPicture {
  // This hides the base's At, which hands back a pointer to the samples, so the call below must
  // name the base or it would call itself. The samples widen to int so that a pixel compares with
  // a plain array and a failed check prints numbers instead of characters.
  std::array<int, 4> At(int x, int y) const {
    const uint8_t* p = PngPicture::At(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
};

// A failed read is recorded with ADD_FAILURE because the ASSERT macros cannot be used in a
// function that returns a value. The test goes on with whatever d holds by then.
Decoded Decode(const std::filesystem::path& path) {
  Decoded d;
  if (!kptest::ReadPng(path, true, &d)) ADD_FAILURE() << "cannot read " << path;
  return d;
}

// GoogleTest builds a new fixture for each test, so tests share no files. Within one test every
// Run uses the same src.txt, err.txt and out directory, so pictures from an earlier Run stay there
// for later checks.
class PicgenTool : public ::testing::Test {
 protected:
  // Runs picgen on the description; its exit status, stderr in *messages.
  int Run(const std::string& description, const std::string& names = "",
          std::string* messages = nullptr) {
    const auto source = dir.write("src.txt", description);
    const auto err = dir.path() / "err.txt";
    // The paths stand in single quotes but names does not, so the shell splits "g s" into two
    // arguments and an empty string adds none.
    const int status = kptest::RunTool("picgen '" + source.string() + "' '" + out().string() +
                                       "' " + names + " 2>'" + err.string() + "'");
    // The shell's redirection creates err.txt, so it can be read only after the tool has run.
    if (messages) *messages = dir.read("err.txt");
    return status;
  }
  std::filesystem::path out() const { return dir.path() / "out"; }
  Decoded Picture(const std::string& name) const { return Decode(out() / (name + ".png")); }

  kptest::TempDir dir;
};

// The shapes lie on pixel borders, so a pixel is either wholly covered or untouched and exact
// colours can be expected. The line is centred on y 6.5 with width 1, which covers row 6 alone.
TEST_F(PicgenTool, ShapesOnWholePixelsHaveSharpEdgesAndTheirColours) {
  ASSERT_EQ(Run("picture p 16 8 rgb\n"
                "  fill #102030\n"
                "  rect 2 1 4 3 #FF0000          # x 2..5, y 1..3\n"
                "  rect 8 0 8 8 #00FF00 stroke 1\n"
                "  line 0 6.5 6 6.5 1 #0000FF\n"
                "end\n"),
            0);
  const Decoded d = Picture("p");
  ASSERT_EQ(d.width, 16);
  // This is the channel count in the file itself. The decoded samples have four channels all the
  // same, which is why an rgb picture is compared with alpha 255.
  EXPECT_EQ(d.storedChannels, 3);
  EXPECT_EQ(d.At(0, 0), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(d.At(2, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(d.At(5, 3), (std::array<int, 4>{255, 0, 0, 255}));
  // The rectangle covers x 2..5 and y 1..3, so (6, 3) is the first pixel to its right and (2, 4)
  // the first below it. Both must still show the fill.
  EXPECT_EQ(d.At(6, 3), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(d.At(2, 4), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
  // The outline is one pixel inside the rectangle; its middle keeps the fill.
  EXPECT_EQ(d.At(8, 4), (std::array<int, 4>{0, 255, 0, 255}));
  // The rectangle spans x 8..15 and y 0..7. Its far corner is painted only if the stroke stays
  // inside those bounds, on the last column and row.
  EXPECT_EQ(d.At(15, 7), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(d.At(11, 4), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(d.At(3, 6), (std::array<int, 4>{0, 0, 255, 255}));
}

// The commands paint in order: the gradient first, then three copies of the dot, then the hole and
// the circle. The dot picture has to be described before p because an image command refers only to
// earlier pictures.
TEST_F(PicgenTool, AlphaGradientsRepeatsAndPlacedPictures) {
  ASSERT_EQ(Run("picture dot 2 2 rgba\n"
                "  fill #FFFFFF80\n"
                "end\n"
                "picture p 12 11 rgba\n"
                "  rect 0 0 12 11 vgrad #000000 #FF0000\n"
                "  repeat 3 4 0\n"
                "    image dot 1 1\n"
                "  end\n"
                "  rect 0 8 2 2 transparent mode replace\n"
                "  ellipse 8 8 1.5 1.5 #00FF00\n"
                "end\n"),
            0);
  const Decoded d = Picture("p");
  EXPECT_EQ(d.storedChannels, 4);
  // The gradient runs from the first row's centre to the last row's.
  EXPECT_EQ(d.At(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(d.At(0, 10), (std::array<int, 4>{255, 0, 0, 255}));
  // Eleven rows make ten steps from centre to centre, so row 5 is halfway: 255 * 5 / 10 = 127.5,
  // rounded to 128.
  EXPECT_EQ(d.At(0, 5)[0], 128);
  // Half-opaque white over the gradient's second row (red 26), three times,
  // four pixels apart.
  for (int x : {1, 5, 9}) EXPECT_EQ(d.At(x, 1), (std::array<int, 4>{141, 128, 128, 255})) << x;
  // The first dot covers x 1..2 and the next starts at x 5, so x 3 shows the bare gradient: 255 /
  // 10 = 25.5, rounded to 26. Under a dot this becomes 26 + (255 - 26) * 128 / 255, about 141.
  EXPECT_EQ(d.At(3, 1), (std::array<int, 4>{26, 0, 0, 255}));
  // A replaced transparent rectangle is a hole.
  EXPECT_EQ(d.At(1, 9)[3], 0);
  // A circle's edge is anti-aliased, its centre solid.
  EXPECT_EQ(d.At(8, 8)[1], 255);
  // The circle reaches from its centre at x 8 to x 9.5 and so cuts through pixel 9. The gradient
  // beneath has no green, which makes the green sample a measure of the circle's coverage alone.
  const auto edge = d.At(9, 8);
  EXPECT_GT(edge[1], 0);
  EXPECT_LT(edge[1], 255);
}

// One description serves three runs: a listing, a run that picks g and s by name, and a run that
// picks f.
TEST_F(PicgenTool, FormatsListAndChosenPictures) {
  const std::string text =
      "picture g 2 1 gray\n  fill #FF0000\nend\n"
      "picture s 4 4 rgb+alpha\n  rect 0 0 2 4 #0080FFC0\nend\n"
      "picture f 300 400 rgba\n  figure 150 400 380 #C04060 #402020 #F8D8C0 pose 1\nend\n";
  std::string listed;
  const auto source = dir.write("list.txt", text);
  ASSERT_EQ(kptest::RunTool("picgen --list '" + source.string() + "'", &listed), 0);
  // The listing keeps the order of the description and gives the format as it was written there.
  EXPECT_EQ(listed, "g 2x1 gray\ns 4x4 rgb+alpha\nf 300x400 rgba\n");

  ASSERT_EQ(Run(text, "g s"), 0);
  // This has to be checked before the run that draws f, since both runs write into the same out
  // directory.
  EXPECT_FALSE(std::filesystem::exists(out() / "f.png"));
  const Decoded g = Picture("g");
  EXPECT_EQ(g.storedChannels, 1);
  // Red weighs 0.299 in the usual luma formula, and 0.299 * 255 is about 76.
  EXPECT_EQ(g.At(0, 0)[0], 76);  // the luma of red
  // The rgb+alpha format yields two files, the colours in s.png and the alpha as a grey picture in
  // s_a.png.
  const Decoded s = Picture("s"), a = Picture("s_a");
  EXPECT_EQ(s.storedChannels, 3);
  EXPECT_EQ(a.storedChannels, 1);
  // The colour is stored at full strength although its alpha is 0xC0; it is not multiplied by the
  // alpha.
  EXPECT_EQ(s.At(1, 2), (std::array<int, 4>{0, 0x80, 0xFF, 255}));
  EXPECT_EQ(a.At(1, 2)[0], 0xC0);
  // The rectangle is two pixels wide, so x 2 is the first column outside it and stays transparent.
  EXPECT_EQ(a.At(2, 2)[0], 0);

  // The figure stands on the bottom edge, centred, clear of the corners.
  ASSERT_EQ(Run(text, "f"), 0);
  const Decoded f = Picture("f");
  EXPECT_EQ(f.At(0, 0)[3], 0);
  EXPECT_EQ(f.At(299, 399)[3], 0);
  // The figure is 380 high, so 38 * 88 / 10 = 334 is 88 percent of its height, measured up from
  // the bottom edge: row 66. The dress is probed at 40 percent, 152 up, which is row 248.
  EXPECT_EQ(f.At(150, 400 - 38 * 88 / 10), (std::array<int, 4>{0xF8, 0xD8, 0xC0, 255}));  // face
  EXPECT_EQ(f.At(150, 400 - 38 * 40 / 10), (std::array<int, 4>{0xC0, 0x40, 0x60, 255}));  // dress
}

TEST_F(PicgenTool, TextIsDrawnWithAJapaneseFaceWhereItIsPlaced) {
  ASSERT_EQ(Run(Utf8(u8"picture t 200 40 rgba\n"
                     u8"  text 100 4 24 #000000 \"はじめから\" align center\n"
                     u8"end\n")),
            0);
  const Decoded d = Picture("t");
  // The box starts inside out, so the first inked pixel sets all four sides. If no text were
  // drawn, right - left would be -1 - 200 = -201 and the width check would fail.
  int left = d.width, right = -1, top = d.height, bottom = -1;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (d.At(x, y)[3] > 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Five full-width characters of 24 pixels, centred on x = 100.
  EXPECT_NEAR((left + right) / 2.0, 100, 4);
  // Five characters of 24 pixels advance 120 in total. The ink is somewhat narrower because glyphs
  // have margins, hence a range instead of one value.
  EXPECT_GT(right - left, 100);
  EXPECT_LE(right - left, 120);
  EXPECT_GE(top, 4);
  EXPECT_LE(bottom, 4 + 30);
  // Equal input gives equal bytes.
  const std::string first = dir.read("out/t.png");
  ASSERT_EQ(Run(Utf8(u8"picture t 200 40 rgba\n"
                     u8"  text 100 4 24 #000000 \"はじめから\" align center\n"
                     u8"end\n")),
            0);
  // Both runs write the same t.png, so the first bytes had to be read before the second run
  // replaced them.
  EXPECT_EQ(dir.read("out/t.png"), first);
}

TEST_F(PicgenTool, BadDescriptionsNameTheLineAndWriteNothing) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"picture a 4 4 rgb\n  fill #12345\nend\n", "2: bad colour"},
      {"picture a 4 4 rgb\n  blur 3\nend\n", "2: unknown command"},
      {"picture a 4 4 rgb\n  rect 0 0 -1 2 #FFFFFF\nend\n", "2: width -1 out of range"},
      {"picture a 4 4 rgb\n  rect 0 0 1 2 #FFFFFF spin 4\nend\n", "2: unexpected \"spin\""},
      {"picture a 4 4 rgb\n  polygon #FFFFFF 0 0 1 1\nend\n", "2: a polygon needs at least 3"},
      {"picture a 4 4 rgb\n  image b 0 0\nend\npicture b 1 1 rgb\nend\n", "2: no earlier picture"},
      {"picture a 4 4 rgb\n  repeat 2 1 1\n  fill #000000\nend\n", "1: picture \"a\" has no end"},
      {"picture a 0 4 rgb\nend\n", "1: width and height"},
      {"picture a 4 4 cmyk\nend\n", "1: format is"},
      {"picture a 4 4 rgb\nend\npicture a 4 4 rgb\nend\n", "3: picture \"a\" defined twice"},
      {"picture ../a 4 4 rgb\nend\n", "1: bad picture name"},
      {"fill #000000\n", "1: \"fill\" outside a picture"},
      {"picture a 4 4 rgb\n  text 0 0 10 #000000 \"abc\n", "2: unterminated string"},
      {"picture a 4 4 rgb\n  text 0 0 10 #000000 \"\xEE\x80\x80\"\nend\n",
       "2: character U+E000 is not in the font"},
      {"picture a 4 4 rgb\n  text 0 0 10 #000000 \"\xC3\"\nend\n", "2: the text is not UTF-8"},
      {"picture z 4 4 rgb\nend\npicture a 4 4 rgb\n  text 0 0 10 #000000 \"a\" font /no/such.ttf\n"
       "end\n",
       "4: cannot open the font file"},
  };
  for (const auto& c : cases) {
    std::string messages;
    EXPECT_EQ(Run(c.text, "", &messages), 1) << c.text;
    // Only a part of the message is looked for, so the tool may print other text around it.
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.text << "\n" << messages;
    // The cases share one output directory, which must not even be created. A case that wrote
    // something would make the later ones fail here too.
    EXPECT_FALSE(std::filesystem::exists(out())) << c.text;
  }
  std::string messages;
  // The description is valid this time and the fault lies in the requested name, yet the exit
  // status is the same 1.
  EXPECT_EQ(Run("picture a 1 1 rgb\nend\n", "b", &messages), 1);
  EXPECT_NE(messages.find("no picture \"b\""), std::string::npos);
}

}  // namespace
