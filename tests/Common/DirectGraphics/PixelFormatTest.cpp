/*
 * Checks the pixel helpers as plain functions: format layouts, colour packing, blend names,
 * channel mask analysis, and rectangle clipping and union. No device is created; inputs are
 * literals and results are compared with worked-out values. The fixture routes log lines into a
 * shared list, so a test can tell a quiet result from a reported failure. That list is emptied
 * before each test and the hook is removed afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/PixelFormat.h"
#include "Lib/app/Log.h"

namespace {

std::vector<std::string> g_lines;
// The hook is a plain function pointer and carries no test object, so the lines go to a global
// list.
int CaptureLine(DWORD, const char* text, uintptr_t) {
  g_lines.push_back(text);
  return 0;
}

class PixelFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetLogLineHook(&CaptureLine);
  }
  void TearDown() override { SetLogLineHook(nullptr); }
};

TEST_F(PixelFormatTest, KnownFormatsGiveTheirLayout) {
  struct Case {
    D3DFORMAT format;
    SFormatPixelInfo info;
  };
  // An unknown format still succeeds, with an all-zero layout and no log line. The X formats
  // differ from their A twins only in a zero alpha mask.
  const Case cases[] = {
      {D3DFMT_UNKNOWN, {0, 0, 0, 0, 0}},
      {D3DFMT_A8R8G8B8, {4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {D3DFMT_X8R8G8B8, {4, 0xFF0000, 0xFF00, 0xFF, 0}},
      {D3DFMT_R5G6B5, {2, 0xF800, 0x7E0, 0x1F, 0}},
      {D3DFMT_X1R5G5B5, {2, 0x7C00, 0x3E0, 0x1F, 0}},
      {D3DFMT_A4R4G4B4, {2, 0xF00, 0xF0, 0xF, 0xF000}},
      {D3DFMT_X4R4G4B4, {2, 0xF00, 0xF0, 0xF, 0}},
  };
  for (const Case& c : cases) {
    // The nines make a field that was left unwritten show up, even where zero is expected.
    SFormatPixelInfo info{9, 9, 9, 9, 9};
    ASSERT_TRUE(GetFormatPixelInfo(c.format, &info)) << c.format;
    EXPECT_EQ(info.bytesPerPixel, c.info.bytesPerPixel) << c.format;
    EXPECT_EQ(info.redMask, c.info.redMask) << c.format;
    EXPECT_EQ(info.greenMask, c.info.greenMask) << c.format;
    EXPECT_EQ(info.blueMask, c.info.blueMask) << c.format;
    EXPECT_EQ(info.alphaMask, c.info.alphaMask) << c.format;
  }
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(PixelFormatTest, OtherFormatsAndNullRecordFail) {
  SFormatPixelInfo info{9, 9, 9, 9, 9};
  EXPECT_FALSE(GetFormatPixelInfo(D3DFMT_A1R5G5B5, &info));
  // Failure clears the pixel size instead of leaving the 9. Each of the two failing calls logs one
  // line.
  EXPECT_EQ(info.bytesPerPixel, 0u);
  EXPECT_FALSE(GetFormatPixelInfo(D3DFMT_A8R8G8B8, nullptr));
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_NE(g_lines[0].find("error"), std::string::npos);
}

TEST_F(PixelFormatTest, PacksColoursIntoPixels) {
  // The RGB form takes red in the low byte and alpha separately, so 0x0000FF with 0x80 becomes
  // 0x80FF0000.
  EXPECT_EQ(MakePixelFromRGB(D3DFMT_A8R8G8B8, 0x0000FF, 0x80), 0x80FF0000u);
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_X8R8G8B8, 0xFF000000), 0u);
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_A8R8G8B8, 0x12345678), 0x12345678u);
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_R5G6B5, 0xFFFFFFFF), 0xFFFFu);
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_R5G6B5, 0x00FF0000), 0xF800u);
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_X1R5G5B5, 0x0000FF00), 0x03E0u);
  // Each channel keeps its top four bits: 80, FF, 80, 40 become 8, F, 8, 4.
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_A4R4G4B4, 0x80FF8040), 0x8F84u);
  EXPECT_EQ(MakePixelFromRGB(D3DFMT_R5G6B5, 0xFF0000, 0), 0x001Fu);  // blue
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_UNKNOWN, 0xFFFFFFFF), 0u);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(MakePixelFromARGB(D3DFMT_A1R5G5B5, 0xFFFFFFFF), 0u);
  EXPECT_FALSE(g_lines.empty());
}

TEST_F(PixelFormatTest, BlendNames) {
  EXPECT_STREQ(GetPixelBlendName(0), "Normal");
  EXPECT_STREQ(GetPixelBlendName(6), "dissolve");
  EXPECT_STREQ(GetPixelBlendName(11), "VividLight");
  EXPECT_STREQ(GetPixelBlendName(19), "Exclusion");
  EXPECT_STREQ(GetPixelBlendName(20), "unknown");
  EXPECT_STREQ(GetPixelBlendName(0xFFFFFFFF), "unknown");
}

TEST_F(PixelFormatTest, AnalyzesChannelMasks) {
  struct Case {
    DWORD mask, bytes;
    int lost, shift, width;
  };
  // Lost is 8 minus the width, held at 0: 0x07E0 starts at bit 5 and is 6 wide, so 2 are lost. An
  // empty mask gives a width wrapped into a byte: 226 is -30, 242 is -14.
  const Case cases[] = {
      {0x00FF0000, 4, 0, 16, 8}, {0xF800, 2, 3, 11, 5},     {0x07E0, 2, 2, 5, 6},
      {0x8000, 2, 7, 15, 1},     {0x000000FF, 1, 0, 0, 8},  {0x1, 4, 7, 0, 1},
      {0x80000000, 4, 7, 31, 1}, {0xFF000000, 4, 0, 24, 8}, {0, 4, 0, 0, 226},
      {0, 2, 0, 0, 242},         {0x0000FFF0, 2, 0, 0, 12},  // wider than 8 bits
  };
  for (const Case& c : cases) {
    BYTE lost = 99, shift = 99, width = 99;
    AnalyzeColorMask(c.mask, c.bytes, &lost, &shift, &width);
    EXPECT_EQ(lost, c.lost) << std::hex << c.mask;
    EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
    EXPECT_EQ(width, c.width) << std::hex << c.mask;
  }
  // Only the given results are written.
  BYTE shift = 99;
  AnalyzeColorMask(0xF800, 2, nullptr, &shift, nullptr);
  EXPECT_EQ(shift, 11);
}

TEST_F(PixelFormatTest, ClipsRectanglesToBounds) {
  const RECT bounds{0, 0, 100, 50};

  RECT inside{10, 10, 20, 20};
  RECT cut{1, 1, 1, 1};
  EXPECT_TRUE(ClipRectToBounds(&cut, &bounds, &inside));
  EXPECT_EQ(inside.left, 10);
  EXPECT_EQ(inside.bottom, 20);
  EXPECT_EQ(cut.left | cut.top | cut.right | cut.bottom, 0);

  // The cut is the bound minus the old edge: left 0 - (-5) = 5, right 100 - 120 = -20.
  RECT overlapping{-5, -10, 120, 60};
  EXPECT_TRUE(ClipRectToBounds(&cut, &bounds, &overlapping));
  EXPECT_EQ(cut.left, 5);
  EXPECT_EQ(cut.top, 10);
  EXPECT_EQ(cut.right, -20);
  EXPECT_EQ(cut.bottom, -10);
  EXPECT_EQ(overlapping.left, 0);
  EXPECT_EQ(overlapping.top, 0);
  EXPECT_EQ(overlapping.right, 100);
  EXPECT_EQ(overlapping.bottom, 50);

  RECT leftOf{-30, 5, -10, 15};
  EXPECT_FALSE(ClipRectToBounds(nullptr, &bounds, &leftOf));
  EXPECT_EQ(leftOf.left, 0);
  EXPECT_LE(leftOf.right - leftOf.left, 0);
}

TEST_F(PixelFormatTest, UnionTakesOuterEdges) {
  const RECT a{10, 20, 30, 40};
  const RECT b{0, 25, 50, 35};
  RECT out;
  UnionRectangles(&out, &a, &b);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 20);
  EXPECT_EQ(out.right, 50);
  EXPECT_EQ(out.bottom, 40);
  // Empty rectangles are taken as they are.
  const RECT empty{0, 0, 0, 0};
  // The zero edges win, 0 against 10 and 0 against 20, whereas Win32 UnionRect would ignore an
  // empty rectangle.
  UnionRectangles(&out, &a, &empty);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 0);
}

}  // namespace
