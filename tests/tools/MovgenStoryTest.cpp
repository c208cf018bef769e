// movgen's story movies: the frames a story draws (shots panning over their
// pictures, cross-fades, the fades from and to black, an overlay moving and
// fading with its alpha picture), the stories it refuses, and a story movie
// written and probed through the tool.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/movgen/Story.h"

namespace {

// Writes a PNG of 8-bit samples (1 grey or 3 RGB channels) drawn by a
// function of (x, y, channel).
template <class Sample>
void WritePng(const std::filesystem::path& file, int width, int height, int channels,
              Sample sample) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) samples.push_back(sample(x, y, c));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, samples.data(), 0, nullptr)) << file;
}

class MovgenStory : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& d = dir_.path();
    WritePng(d / "red.png", 8, 4, 3, [](int, int, int c) { return c == 0 ? 255 : 0; });
    // Black on the left half, white on the right.
    WritePng(d / "split.png", 8, 4, 3, [](int x, int, int) { return x < 4 ? 0 : 255; });
    WritePng(d / "mark.png", 2, 2, 3, [](int, int, int c) { return c == 1 ? 255 : 0; });
    WritePng(d / "mark_a.png", 2, 2, 1, [](int, int, int) { return 128; });
    WritePng(d / "small_a.png", 1, 1, 1, [](int, int, int) { return 128; });
  }

  bool Read(const std::string& text, movgen::Story* story, std::string* error) {
    return movgen::ReadStory(dir_.write("story.txt", text), dir_.path(), story, error);
  }

  // The pixel (x, y) of frame f drawn at the canvas's size, 8 x 4.
  static uint32_t Pixel(const movgen::Story& story, int f, int x, int y) {
    std::vector<uint8_t> rgb;
    story.DrawFrame(f, 8, 4, &rgb);
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * 8 + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }

  kptest::TempDir dir_;
};

constexpr char kStory[] =
    "# two shots and a mark laid over the second\n"
    "canvas 8 4\n"
    "fade 2\n"
    "shot red.png 10  0 0 8 4  0 0 8 4\n"
    "shot split.png 10  0 0 4 4  4 0 4 4   # the split panned from its left half to its right\n"
    "overlay mark.png 12 6  0 0  6 2  alpha mark_a.png\n";

TEST_F(MovgenStory, ShotsPanAndCrossFadeFromAndToBlackUnderAFadingOverlay) {
  movgen::Story story;
  std::string error;
  ASSERT_TRUE(Read(kStory, &story, &error)) << error;
  EXPECT_EQ(story.FrameCount(), 20);
  const struct {
    int frame, x, y;
    uint32_t rgb;
  } cases[] = {
      {0, 0, 0, 0x550000},                        // the fade from black: a third of the way
      {1, 0, 0, 0xAA0000},  {5, 7, 3, 0xFF0000},  // the red shot whole
      {8, 0, 0, 0xAA0000},  // the cross-fade into the split's first frame (black here)
      {9, 0, 0, 0x550000},  {10, 0, 0, 0x000000},  // the split's left half fills the canvas
      {10, 7, 0, 0x404040},                        // its edge, sampled between black and white
      {12, 0, 0, 0x002B00},                        // the mark at (0, 0), its alpha 128 a third in
      {14, 7, 0, 0xFFFFFF},                        // the right half come into view
      {17, 0, 0, 0x000000}, {17, 6, 2, 0xD4FFD4},  // the mark at (6, 2), fading out: a third again
      {18, 6, 2, 0xAAAAAA},                        // the mark gone; the fade to black begun
      {19, 7, 3, 0x555555},
  };
  for (const auto& c : cases) {
    const uint32_t got = Pixel(story, c.frame, c.x, c.y);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(int(got >> shift & 0xFF), int(c.rgb >> shift & 0xFF), 2)
          << "frame " << c.frame << " (" << c.x << ", " << c.y << "): " << std::hex << got;
  }
}

// Without fades (a looping movie) the first and last frames are at full
// light and an overlay is whole from its first frame to its last.
TEST_F(MovgenStory, WithoutFadesEveryFrameIsWhole) {
  movgen::Story story;
  std::string error;
  ASSERT_TRUE(
      Read("canvas 8 4\nfade 0\nshot red.png 4  0 0 8 4  0 0 8 4\n"
           "overlay mark.png 0 4  0 0  0 0\n",
           &story, &error))
      << error;
  for (int f : {0, 3}) {
    EXPECT_EQ(Pixel(story, f, 0, 0), 0x00FF00u) << "frame " << f;  // the mark, whole
    EXPECT_EQ(Pixel(story, f, 7, 3), 0xFF0000u) << "frame " << f;  // the shot, not darkened
  }
}

TEST_F(MovgenStory, RefusesABrokenStoryNamingTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"shot red.png 10 0 0 8 4 0 0 8\n", "line 1: shot wants"},
      {"canvas 8 4\nshot gone.png 10 0 0 8 4 0 0 8 4\n", "line 2: cannot read"},
      {"shot red.png 0 0 0 8 4 0 0 8 4\n", "line 1: shot wants"},
      {"fade\n", "line 1: fade wants"},
      {"pan red.png\n", "line 1: unknown statement pan"},
      {"shot red.png 10 0 0 8 4 0 0 8 4 9\n", "line 1: more than"},
      {"shot red.png 10 0 0 8 4 0 0 8 4\noverlay mark.png 0 5 0 0 1 1 alpha small_a.png\n",
       "line 2: small_a.png is not as large as mark.png"},
      {"overlay mark.png 0 5 0 0 1 1 with mark_a.png\n", "line 1: overlay wants"},
      {"canvas 8 4\n", "has no shot"},
  };
  for (const auto& c : cases) {
    movgen::Story story;
    std::string error;
    EXPECT_FALSE(Read(c.text, &story, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST_F(MovgenStory, TheToolWritesTheStorysFramesAndRefusesAFrameCountBeside) {
  const std::filesystem::path story = dir_.write("story.txt", kStory);
  const std::filesystem::path movie = dir_.path() / "story.mpg";
  const std::string create = "movgen create " + kptest::QuotePath(movie) +
                             " --codec mpeg1 --size 64x32 --story " + kptest::QuotePath(story);
  ASSERT_EQ(kptest::RunTool(create + " 2>&1"), 0);
  std::string out;
  ASSERT_EQ(kptest::RunTool("movgen probe " + kptest::QuotePath(movie), &out), 0);
  EXPECT_NE(out.find("stream 0 video mpeg1video 64x32"), std::string::npos) << out;
  EXPECT_EQ(kptest::RunTool(create + " --frames 10 >/dev/null 2>&1"), 2);
  // A picture folder that lacks the pictures: the tool fails and leaves no movie.
  std::filesystem::remove(movie);
  EXPECT_EQ(kptest::RunTool(create + " --pictures " + kptest::QuotePath(dir_.path() / "none") +
                            " >/dev/null 2>&1"),
            1);
  EXPECT_FALSE(std::filesystem::exists(movie));
}

}  // namespace
