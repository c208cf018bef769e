// The paint calls of pixel contexts: system colours, solid brushes and their
// lifetime, and the text state each context keeps.
#include <gtest/gtest.h>

#include <vector>

#include "gdi/Gdi.h"
#include "window/Window.h"

namespace {

TEST(GdiPaint, SystemColoursOfTheDialogsAreTheClassicOnes) {
  const struct {
    int index;
    COLORREF color;
  } cases[] = {
      {COLOR_WINDOW, RGB(255, 255, 255)},  {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
      {COLOR_HIGHLIGHT, RGB(0, 120, 215)}, {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
      {COLOR_BTNFACE, RGB(240, 240, 240)}, {COLOR_GRAYTEXT, RGB(109, 109, 109)},
      {COLOR_BTNTEXT, RGB(0, 0, 0)},       {COLOR_BTNSHADOW, RGB(160, 160, 160)},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
}

TEST(GdiPaint, SolidBrushesPaintUntilDeletedSystemBrushesStay) {
  std::vector<DWORD> pixels(4 * 4, 0);
  // The last argument is the length of a row in bytes: 4 pixels of 4 bytes each make 16.
  HDC dc = kp::platform::CreatePixelDC(pixels.data(), 4, 4, 16);
  ASSERT_NE(dc, nullptr);
  const RECT all{0, 0, 4, 4};
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(FillRect(dc, &all, brush), 1);
  // A COLORREF keeps red in its low byte, so RGB(0x12, 0x34, 0x56) is the number 0x563412, while a
  // pixel keeps blue there and reads 0x123456. Index 5 is column 1 of row 1, so the fill has to
  // get past the first row.
  EXPECT_EQ(pixels[5], 0x123456u);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(FillRect(dc, &all, brush), 0);  // freed: no longer a brush
  EXPECT_FALSE(DeleteObject(brush));

  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  // System brushes are shared: deleting one reports success, yet the same handle must still be
  // handed out and still paint.
  EXPECT_TRUE(DeleteObject(face));  // does nothing
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face);
  EXPECT_EQ(FillRect(dc, &all, face), 1);
  EXPECT_EQ(pixels[0], 0xF0F0F0u);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiPaint, EachContextKeepsItsTextColourAndMode) {
  std::vector<DWORD> pixels(8 * 8, 0);
  HDC first = kp::platform::CreatePixelDC(pixels.data(), 8, 8, 32);
  HDC second = GetDC(nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The setter returns the colour it replaces, so 0 here is the black a new context starts with.
  // Interleaving the two contexts shows that neither sees the other's colour.
  EXPECT_EQ(SetTextColor(first, RGB(1, 2, 3)), 0u);
  EXPECT_EQ(SetTextColor(second, RGB(4, 5, 6)), 0u);
  EXPECT_EQ(SetTextColor(first, 0), RGB(1, 2, 3));
  EXPECT_EQ(SetBkMode(first, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(first, OPAQUE), TRANSPARENT);
  EXPECT_EQ(SetBkMode(second, 7), 0);  // not a mode
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_EQ(SetTextColor(first, 0), CLR_INVALID);  // a freed context
  EXPECT_EQ(ReleaseDC(nullptr, second), 1);
}

}  // namespace
