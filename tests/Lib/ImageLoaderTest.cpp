// Channel analysis, destination checks and row converters shared by the loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImageLoaderFixtures.h"
#include "Lib/user/gaf004/ImageLoader.h"

namespace {

using imgtest::ArgbDestination;

// The left shift is the position of the mask's lowest set bit, and the right shift is 8 minus the
// mask's width. For 0x07E0 that is bit 5 and 8 - 6 = 2, so a byte loses its two low bits before it
// moves up.
TEST(ImageLoaderTest, ChannelAnalysis) {
  struct Case {
    UINT mask, bytes;
    BYTE left, right;
  };
  const Case cases[] = {
      {0x00FF0000, 4, 16, 0}, {0xFF000000, 4, 24, 0}, {0x000000FF, 1, 0, 0},
      {0xF800, 2, 11, 3},     {0x07E0, 2, 5, 2},      {0x001F, 2, 0, 3},
      {0x0F00, 2, 8, 4},      {0x8000, 2, 15, 7},     {0x3FF00000, 4, 0, 0},  // wider than 8
      {0, 4, 0, 0},           {0xFF000000, 2, 0, 0},  // outside the pixel: empty
      {0x0000FF00, 3, 8, 0},
  };
  for (const Case& c : cases) {
    // The start value 99 appears in no case, so the rows that expect 0 pass only if both shifts
    // are written even for an empty mask.
    BYTE left = 99, right = 99;
    AnalyzeImageChannel(c.mask, c.bytes, &left, &right);
    EXPECT_EQ(left, c.left) << std::hex << c.mask;
    EXPECT_EQ(right, c.right) << std::hex << c.mask;
  }
}

// Result 5 is IMAGE_E_INVALID_DATA. Accepted records of kind 7 get their byte size as converter
// number, kind 10 with one byte gets 5, and kinds 8, 9 and 11 get 0. Kinds 8, 9 and 10 pass only
// in the PNG set.
TEST(ImageLoaderTest, DestinationChecks) {
  std::vector<uint32_t> pixels(4);
  struct Case {
    UINT kind, bytes;
    ImageDestinationSet set;
    ImageResult result;
    UINT converter;
  };
  const Case cases[] = {
      {7, 1, IMAGE_DESTS_PNG, 0, 1},  {7, 3, IMAGE_DESTS_PNG, 0, 3},
      {7, 4, IMAGE_DESTS_JPEG, 0, 4}, {8, 4, IMAGE_DESTS_PNG, 0, 0},
      {8, 4, IMAGE_DESTS_JPEG, 5, 0}, {9, 4, IMAGE_DESTS_PNG, 0, 0},
      {9, 4, IMAGE_DESTS_JPEG, 5, 0}, {10, 1, IMAGE_DESTS_PNG, 0, 5},
      {10, 2, IMAGE_DESTS_PNG, 5, 0}, {10, 1, IMAGE_DESTS_JPEG, 5, 0},
      {11, 4, IMAGE_DESTS_PNG, 0, 0}, {11, 2, IMAGE_DESTS_JPEG, 0, 0},
      {6, 4, IMAGE_DESTS_PNG, 5, 0},  {0, 4, IMAGE_DESTS_PNG, 5, 0},
      {12, 4, IMAGE_DESTS_PNG, 5, 0}, {7, 0, IMAGE_DESTS_PNG, 5, 0},
      {7, 5, IMAGE_DESTS_PNG, 5, 0},
  };
  for (const Case& c : cases) {
    SImageDestination d = ArgbDestination(pixels, 4);
    d.kind = c.kind;
    d.bytesPerPixel = c.bytes;
    // 77 is no converter number in the table, so a match shows that the check itself wrote the
    // field.
    d.converter = 77;
    EXPECT_EQ(PrepareImageDestinations(&d, 1, c.set), c.result) << c.kind << "/" << c.bytes;
    if (c.result == IMAGE_OK) {
      EXPECT_EQ(d.converter, c.converter) << c.kind;
    }
  }

  SImageDestination d = ArgbDestination(pixels, 4);
  d.size = sizeof(d) - 4;
  EXPECT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_E_RECORD_SIZE);
  d = ArgbDestination(pixels, 4);
  d.bits = nullptr;
  EXPECT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_E_INVALID_DATA);
  d = ArgbDestination(pixels, 4);
  d.pitch = 0;
  EXPECT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_E_INVALID_DATA);

  // Shifts and keep mask are worked out over whatever the caller left there.
  d = ArgbDestination(pixels, 4);
  // Without an alpha mask the colours cover 0x00FFFFFF, so the keep mask is the rest of the
  // four-byte pixel, and both alpha shifts come out as 0.
  d.alphaMask = 0;
  std::memset(d.leftShift, 0xEE, 8);
  ASSERT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_OK);
  EXPECT_EQ(d.keepMask, 0xFF000000u);
  EXPECT_EQ(d.leftShift[IMAGE_CH_RED], 16);
  EXPECT_EQ(d.leftShift[IMAGE_CH_ALPHA], 0);
  EXPECT_EQ(d.rightShift[IMAGE_CH_ALPHA], 0);

  // The first bad record stops the check.
  SImageDestination two[2] = {ArgbDestination(pixels, 4), ArgbDestination(pixels, 4)};
  // The first record is valid, so the refusal comes only if the check goes on to the second.
  two[1].kind = 3;
  EXPECT_EQ(PrepareImageDestinations(two, 2, IMAGE_DESTS_PNG), IMAGE_E_INVALID_DATA);
}

// Runs one converter over a one-row source.
std::vector<BYTE> Convert(SImageDestination d, ImageSourceLayout layout,
                          const std::vector<BYTE>& source, UINT count, std::vector<BYTE> initial,
                          const BYTE* palette = nullptr, ImageResult* result = nullptr) {
  // The by-value vector is the pixel memory, so bytes that the converter leaves alone come back
  // with the caller's values. Both fields must be set before the check, which refuses a null bits
  // or a zero pitch.
  d.bits = initial.data();
  d.pitch = static_cast<INT>(initial.size());
  EXPECT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_OK);
  // The converter number can be read from d only now, because PrepareImageDestinations fills it in
  // together with the shifts.
  const ImageResult r =
      GetImageRowConverter(layout, d.converter)(&d, source.data(), 0, count, palette);
  if (result) *result = r;
  return initial;
}

// bits and pitch stay zero here and must be set before PrepareImageDestinations accepts the
// record. A channel of -1 means no selector, so each colour comes from its own source channel.
SImageDestination Masks(UINT bytes, UINT r, UINT g, UINT b, UINT a, INT channel = -1) {
  SImageDestination d{};
  d.size = sizeof(d);
  d.kind = IMAGE_DEST_PIXELS;
  d.bytesPerPixel = bytes;
  d.redMask = r;
  d.greenMask = g;
  d.blueMask = b;
  d.alphaMask = a;
  d.channel = channel;
  return d;
}

// Goes from the highest byte down, so that the byte at the start position ends up lowest: 03 02 01
// FF gives 0xFF010203.
uint32_t Le(const std::vector<BYTE>& v, size_t at, int n) {
  uint32_t x = 0;
  for (int i = n - 1; i >= 0; --i) x = (x << 8) | v[at + i];
  return x;
}

// Gray fills all three colours, and layouts without alpha give an opaque 0xFF. The 0xAA background
// would show in a byte left unwritten.
TEST(ImageLoaderTest, PacksEveryLayoutToArgb) {
  const SImageDestination argb = Masks(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  struct Case {
    ImageSourceLayout layout;
    std::vector<BYTE> source;
    uint32_t first, second;
  };
  std::vector<BYTE> palette(256 * 3, 0);
  // An entry takes three bytes, so entry 1 starts at byte 3. Index 200 points at zeros and gives
  // opaque black.
  palette[3] = 0x10, palette[4] = 0x20, palette[5] = 0x30;
  const Case cases[] = {
      {IMAGE_SRC_GRAY, {0x40, 0xC0}, 0xFF404040, 0xFFC0C0C0},
      {IMAGE_SRC_GRAY_ALPHA, {0x40, 0x11, 0xC0, 0x22}, 0x11404040, 0x22C0C0C0},
      {IMAGE_SRC_RGB, {1, 2, 3, 4, 5, 6}, 0xFF010203, 0xFF040506},
      {IMAGE_SRC_RGBA, {1, 2, 3, 9, 4, 5, 6, 8}, 0x09010203, 0x08040506},
      {IMAGE_SRC_PALETTE_INDEX, {1, 200}, 0xFF102030, 0xFF000000},
  };
  for (const Case& c : cases) {
    const auto out =
        Convert(argb, c.layout, c.source, 2, std::vector<BYTE>(8, 0xAA), palette.data());
    EXPECT_EQ(Le(out, 0, 4), c.first) << c.layout;
    EXPECT_EQ(Le(out, 4, 4), c.second) << c.layout;
  }
}

TEST(ImageLoaderTest, PacksNarrowAndPartialLayouts) {
  const std::vector<BYTE> rgba = {0xFF, 0x80, 0x08, 0x40};
  // 5-6-5: red >> 3 at bit 11, green >> 2 at bit 5, blue >> 3; alpha dropped.
  auto out = Convert(Masks(2, 0xF800, 0x07E0, 0x001F, 0), IMAGE_SRC_RGBA, rgba, 1, {0, 0});
  EXPECT_EQ(Le(out, 0, 2), (0x1Fu << 11) | (0x20u << 5) | 0x01u);
  // 4-4-4-4.
  out = Convert(Masks(2, 0x0F00, 0x00F0, 0x000F, 0xF000), IMAGE_SRC_RGBA, rgba, 1, {0, 0});
  // Each channel keeps its top four bits: alpha 0x40 gives 4, red 0xFF gives F, green 0x80 gives 8
  // and blue 0x08 gives 0.
  EXPECT_EQ(Le(out, 0, 2), 0x4F80u);
  // 3 bytes: blue, green, red in memory order; the byte after is untouched.
  out = Convert(Masks(3, 0xFF0000, 0xFF00, 0xFF, 0), IMAGE_SRC_RGBA, rgba, 1, {0, 0, 0, 0x77});
  EXPECT_EQ(out, (std::vector<BYTE>{0x08, 0x80, 0xFF, 0x77}));
  // Colour only on 4 bytes keeps the old top byte, with or without a selector.
  out = Convert(Masks(4, 0xFF0000, 0xFF00, 0xFF, 0), IMAGE_SRC_RGBA, rgba, 1, {1, 2, 3, 0x5A});
  EXPECT_EQ(Le(out, 0, 4), 0x5AFF8008u);
  out = Convert(Masks(4, 0xFF0000, 0xFF00, 0xFF, 0, 1), IMAGE_SRC_RGBA, rgba, 1, {1, 2, 3, 0x5A});
  // Selector 1 takes the second channel, 0x80, for all three colours, while 0x5A survives through
  // the keep mask.
  EXPECT_EQ(Le(out, 0, 4), 0x5A808080u);
  // An alpha plane from the first channel (selector 0).
  out = Convert(Masks(1, 0, 0, 0, 0xFF, 0), IMAGE_SRC_RGBA, rgba, 1, {0});
  EXPECT_EQ(out[0], 0xFF);
  out = Convert(Masks(1, 0, 0, 0, 0xFF, 0), IMAGE_SRC_GRAY, {0x33}, 1, {0});
  EXPECT_EQ(out[0], 0x33);
  // Selectors past the channel count wrap.
  out = Convert(Masks(1, 0, 0, 0, 0xFF, 3), IMAGE_SRC_RGB, {7, 8, 9}, 1, {0});
  // 3 modulo three channels is 0, the first byte; below, 3 modulo two channels is 1, the second
  // byte.
  EXPECT_EQ(out[0], 7);
  out = Convert(Masks(1, 0, 0, 0, 0xFF, 3), IMAGE_SRC_GRAY_ALPHA, {7, 8}, 1, {0});
  EXPECT_EQ(out[0], 8);
  // A channel wider than 8 bits gets the byte unshifted and masked.
  out = Convert(Masks(4, 0x3FF, 0, 0, 0), IMAGE_SRC_RGB, {0xAB, 0, 0}, 1, {0, 0, 0, 0});
  EXPECT_EQ(Le(out, 0, 4), 0xABu);
}

TEST(ImageLoaderTest, RowsLandAtTheirPitch) {
  std::vector<uint32_t> pixels(3 * 4, 0);
  SImageDestination d = ArgbDestination(pixels, 3);
  // 16 bytes are four pixels, so row 2 starts at pixel 8 and ends at 10. Pixels 7 and 11 are the
  // spare ones of rows 1 and 2 and must stay 0.
  d.pitch = 16;  // one spare pixel a row
  ASSERT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_OK);
  const BYTE row[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(ConvertImageRow(&d, 1, IMAGE_SRC_RGB, row, 2, 3, nullptr), IMAGE_OK);
  EXPECT_EQ(pixels[8], 0xFF010203u);
  EXPECT_EQ(pixels[10], 0xFF070809u);
  EXPECT_EQ(pixels[11], 0u);
  EXPECT_EQ(pixels[7], 0u);
}

TEST(ImageLoaderTest, IndicesAndPaletteTables) {
  // Index copy works on palette rows only.
  std::vector<BYTE> plane(4, 0);
  SImageDestination d{};
  d.size = sizeof(d);
  d.bits = plane.data();
  d.pitch = 4;
  d.kind = IMAGE_DEST_INDICES;
  d.bytesPerPixel = 1;
  ASSERT_EQ(PrepareImageDestinations(&d, 1, IMAGE_DESTS_PNG), IMAGE_OK);
  const BYTE indices[] = {3, 1, 4, 1};
  EXPECT_EQ(ConvertImageRow(&d, 1, IMAGE_SRC_PALETTE_INDEX, indices, 0, 4, nullptr), IMAGE_OK);
  EXPECT_EQ(plane, (std::vector<BYTE>{3, 1, 4, 1}));
  for (ImageSourceLayout l : {IMAGE_SRC_GRAY, IMAGE_SRC_GRAY_ALPHA, IMAGE_SRC_RGB, IMAGE_SRC_RGBA})
    EXPECT_EQ(ConvertImageRow(&d, 1, l, indices, 0, 1, nullptr), IMAGE_E_NO_CONVERTER);
  EXPECT_EQ(GetImageRowConverter(IMAGE_SRC_PALETTE_SETUP, 5)(&d, indices, 0, 4, nullptr), 0u);

  // The palette set-up writes consecutive pixels at bits, ignoring row and pitch.
  std::vector<uint16_t> pal(3, 0);
  SImageDestination p = Masks(2, 0xF800, 0x07E0, 0x001F, 0);
  p.bits = reinterpret_cast<BYTE*>(pal.data());
  // Row 5 at this pitch would land 5000 bytes into a six-byte table if the set-up used either
  // value.
  p.pitch = 1000;
  ASSERT_EQ(PrepareImageDestinations(&p, 1, IMAGE_DESTS_PNG), IMAGE_OK);
  const BYTE triples[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(GetImageRowConverter(IMAGE_SRC_PALETTE_SETUP, 2)(&p, triples, 5, 3, nullptr), 0u);
  EXPECT_EQ(pal, (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F}));

  // A converter or layout number outside the table gives a null pointer, so a caller with
  // unchecked numbers has to test it before the call.
  EXPECT_EQ(GetImageRowConverter(IMAGE_SRC_RGB, 6), nullptr);
  EXPECT_EQ(GetImageRowConverter(IMAGE_SRC_LAYOUT_COUNT, 0), nullptr);
}

}  // namespace
