// JPEG reading: gray, RGB, progressive, CMYK refusal, empty, short and damaged
// streams, destinations and cancellation. Results are compared with a decode
// by libjpeg alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageLoaderFixtures.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/JpegLoader.h"

namespace {

using namespace imgtest;

// Brings libjpeg's own output into the layout of the ARGB destinations. A gray picture has one
// sample a pixel, so both offsets become 0 and the sample serves all three colours: 0x40 gives
// 0xFF404040.
std::vector<uint32_t> ReferenceArgb(const std::string& jpeg) {
  int components = 0;
  const std::vector<uint8_t> ref = ReferenceJpegDecode(jpeg, &components);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < ref.size(); i += components) {
    const uint32_t r = ref[i], g = ref[i + (components == 3 ? 1 : 0)],
                   b = ref[i + (components == 3 ? 2 : 0)];
    out.push_back(0xFF000000u | (r << 16) | (g << 8) | b);
  }
  return out;
}

struct Kind {
  int components;
  bool progressive;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
// Without it a failing case would print the parameter as raw bytes.
void PrintTo(const Kind& k, std::ostream* os) {
  *os << "components " << k.components << (k.progressive ? " progressive" : "");
}

class JpegKindTest : public ::testing::TestWithParam<Kind> {};

// Runs ReadInfo, Decode and DecodeToCallback on one loader and one source, which works only
// because the stream is taken back to its start for each of them.
TEST_P(JpegKindTest, DecodesLikeLibjpeg) {
  JpegSpec spec;
  // 70 is 8 * 8 + 6 and 45 is 5 * 8 + 5, so the blocks at the right and bottom edges are only
  // partly visible and have to be clipped.
  spec.width = 70;  // not a multiple of the block size
  spec.height = 45;
  spec.components = GetParam().components;
  spec.progressive = GetParam().progressive;
  const std::string jpeg = EncodeJpeg(spec);
  const std::vector<uint32_t> expected = ReferenceArgb(jpeg);

  MemSource s;
  s.data = jpeg;
  s.block = 1000;  // a source that delivers less than asked
  CJpegLoader loader;
  ASSERT_EQ(loader.Setup(MemJpegRead, MemRewind, 0, 0, &s), IMAGE_OK);
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  EXPECT_EQ(loader.GetWidth(), 70u);
  EXPECT_EQ(loader.GetHeight(), 45u);
  EXPECT_EQ(loader.IsProgressive(), spec.progressive);
  EXPECT_EQ(loader.GetColorSpace(), spec.components == 1 ? JPEG_SPACE_GRAY : JPEG_SPACE_RGB);
  for (UINT phase : s.phases) EXPECT_EQ(phase, IMAGE_PHASE_INFO);

  // Drops the phases recorded during ReadInfo, so that the loop after Decode sees only the reads
  // of the decode, which run in the idle phase.
  s.phases.clear();
  std::vector<uint32_t> argb(70 * 45, 0);
  SImageDestination d = ArgbDestination(argb, 70);
  ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
  EXPECT_EQ(argb, expected);
  for (UINT phase : s.phases) EXPECT_EQ(phase, IMAGE_PHASE_IDLE);

  CallbackPixels c;
  ASSERT_EQ(loader.DecodeToCallback(CollectPixel, &c), IMAGE_OK);
  EXPECT_TRUE(c.orderOk);
  EXPECT_EQ(c.pixels, expected);
  // One rewind for each of the three passes over the stream.
  EXPECT_EQ(s.rewinds, 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegKindTest,
                         ::testing::Values(Kind{1, false}, Kind{3, false}, Kind{1, true},
                                           Kind{3, true}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so both fields go into the name, as in
                           // GrayProgressive.
                           return std::string(info.param.components == 1 ? "Gray" : "Rgb") +
                                  (info.param.progressive ? "Progressive" : "Baseline");
                         });

// Reading the header still succeeds for four components, so a caller learns of the refusal from
// the colour space or from the decode. The two decode calls report it with different codes.
TEST(JpegLoaderTest, CmykIsRefused) {
  JpegSpec spec;
  spec.components = 4;
  MemSource s;
  s.data = EncodeJpeg(spec);
  CJpegLoader loader;
  loader.Setup(MemJpegRead, MemRewind, 0, 0, &s);
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  EXPECT_NE(loader.GetColorSpace(), JPEG_SPACE_GRAY);
  EXPECT_NE(loader.GetColorSpace(), JPEG_SPACE_RGB);
  std::vector<uint32_t> argb(spec.width * spec.height, 0);
  SImageDestination d = ArgbDestination(argb, spec.width);
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_UNSUPPORTED_CODING);
  CallbackPixels c;
  EXPECT_EQ(loader.DecodeToCallback(CollectPixel, &c), IMAGE_E_JPEG_COLOR_SPACE);
  EXPECT_TRUE(c.pixels.empty());
}

TEST(JpegLoaderTest, PixelFunctionNeedsAReadInfo) {
  JpegSpec gray;
  gray.components = 1;
  JpegSpec rgb;
  MemSource s;
  s.data = EncodeJpeg(rgb);
  CJpegLoader loader;
  loader.Setup(MemJpegRead, MemRewind, 0, 0, &s);
  CallbackPixels c;
  // The colour space is still unset, and this call depends on it, unlike Decode, which needs no
  // ReadInfo before it.
  EXPECT_EQ(loader.DecodeToCallback(CollectPixel, &c), IMAGE_E_JPEG_COLOR_SPACE);

  // After a ReadInfo of an RGB picture, a gray picture is still read as gray.
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  MemSource g;
  g.data = EncodeJpeg(gray);
  // A new Setup replaces the source but keeps the recorded colour space, and that is enough for
  // the next call to be let through.
  loader.Setup(MemJpegRead, MemRewind, 0, 0, &g);
  ASSERT_EQ(loader.DecodeToCallback(CollectPixel, &c), IMAGE_OK);
  // c was also passed to the refused call above, so equality shows that no pixel was delivered
  // there.
  EXPECT_EQ(c.pixels, ReferenceArgb(g.data));
  EXPECT_EQ(loader.GetColorSpace(), JPEG_SPACE_RGB);  // recorded by ReadInfo only
}

TEST(JpegLoaderTest, EmptyFailingAndDamagedSources) {
  CJpegLoader loader;
  std::vector<uint32_t> argb(33 * 21, 0);
  SImageDestination d = ArgbDestination(argb, 33);
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_NOT_SETUP);
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_NOT_SETUP);
  MemSource s;
  EXPECT_EQ(loader.Setup(MemJpegRead, nullptr, 0, 0, &s), IMAGE_E_INVALIDARG);
  ASSERT_EQ(loader.Setup(MemJpegRead, MemRewind, 0, 0, &s), IMAGE_OK);
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_JPEG);  // no bytes at all
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_JPEG);

  // FF D8 is the JPEG start marker, so the stream begins correctly and fails only at what follows.
  s.data = "\xFF\xD8 not really a JPEG stream";
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_JPEG);
  s.data = EncodeJpeg(JpegSpec{});
  s.failReads = true;
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_JPEG);
  s.failReads = false;
  // The same loader has failed several times by now; an error must leave nothing behind that
  // spoils the next read.
  EXPECT_EQ(loader.ReadInfo(), IMAGE_OK);  // usable again
}

TEST(JpegLoaderTest, ShortStreamGetsAFakeEnd) {
  JpegSpec spec;
  spec.width = 64;
  spec.height = 64;
  const std::string jpeg = EncodeJpeg(spec);
  const std::vector<uint32_t> full = ReferenceArgb(jpeg);
  MemSource s;
  s.data = jpeg.substr(0, jpeg.size() * 3 / 4);
  CJpegLoader loader;
  loader.Setup(MemJpegRead, MemRewind, 0, 0, &s);
  std::vector<uint32_t> argb(64 * 64, 0);
  SImageDestination d = ArgbDestination(argb, 64);
  // Missing data at the end is not reported as an error, so a caller cannot tell from the result
  // that the picture was cut short.
  ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
  // The rows before the cut are those of the whole picture.
  for (UINT i = 0; i < 64 * 16; ++i) ASSERT_EQ(argb[i], full[i]) << i;

  // Cut inside the header: the fake end marker does not make a header.
  s.data = jpeg.substr(0, 100);
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_JPEG);
}

TEST(JpegLoaderTest, DestinationsAndCancellation) {
  JpegSpec spec;
  spec.width = 16;
  spec.height = 24;
  MemSource s;
  s.data = EncodeJpeg(spec);
  CJpegLoader loader;
  loader.Setup(MemJpegRead, MemRewind, 0, 0, &s);
  EXPECT_EQ(loader.Decode(nullptr, 0, nullptr, nullptr), IMAGE_OK);  // decodes into nothing
  // Decode reads the header itself, so the size is known without a ReadInfo.
  EXPECT_EQ(loader.GetWidth(), 16u);

  std::vector<uint32_t> argb(16 * 24, 0);
  SImageDestination d = ArgbDestination(argb, 16);
  for (UINT kind : {8u, 9u, 10u, 6u}) {
    d.kind = kind;
    EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_INVALID_DATA) << kind;
  }
  d = ArgbDestination(argb, 16);
  d.size = 0;
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_RECORD_SIZE);
  d = ArgbDestination(argb, 16);
  // A record of this kind is accepted but takes no pixels, so the buffer checked below stays all
  // zero.
  d.kind = IMAGE_DEST_NONE;
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
  EXPECT_EQ(argb, std::vector<uint32_t>(16 * 24, 0));

  // Polls: after the header, then before every row; a cancelled decode has
  // written the rows before and nothing else. With and without an alpha mask
  // (the fourth byte kept), whose rows are read in bands of different sizes.
  constexpr uint32_t kUntouched = 0x77777777;
  for (UINT alphaMask : {0xFF000000u, 0u}) {
    d = ArgbDestination(argb, 16);
    d.alphaMask = alphaMask;
    std::fill(argb.begin(), argb.end(), kUntouched);
    ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
    // The reference is taken anew for each mask: without an alpha mask the top byte keeps the 0x77
    // of the fill, so the finished pixels differ between the two rounds.
    const std::vector<uint32_t> whole = argb;
    for (int allowed : {0, 1, 9}) {
      std::fill(argb.begin(), argb.end(), kUntouched);
      int left = allowed;
      LogCapture log;
      EXPECT_EQ(loader.Decode(&d, 1, CountdownProgress, &left), IMAGE_E_CANCELLED);
      EXPECT_TRUE(log.Contains("cancel", LOG_LEVEL_TRACE));
      // The first allowed poll is the one after the header, and each further one lets a row
      // through. With 9 allowed, 8 rows are written; with 0 or 1, none.
      const int rows = allowed > 1 ? allowed - 1 : 0;
      for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 16; ++x) {
          EXPECT_EQ(argb[y * 16 + x], y < rows ? whole[y * 16 + x] : kUntouched)
              << std::hex << alphaMask << " " << std::dec << allowed << "/" << y << "/" << x;
        }
      }
    }
    // One poll for the header and 24 for the rows is exactly enough, so there is no further poll
    // after the last row.
    int left = 25;
    EXPECT_EQ(loader.Decode(&d, 1, CountdownProgress, &left), IMAGE_OK);
    EXPECT_EQ(argb, whole);
  }
}

}  // namespace

namespace {

// With or without an alpha mask (the fourth byte then keeps its old value).
TEST(JpegLoaderTest, ByteOrderDestinationsMatchTheConverters) {
  for (int components : {1, 3}) {
    JpegSpec spec;
    spec.components = components;
    MemSource s;
    s.data = EncodeJpeg(spec);
    const UINT w = spec.width, h = spec.height;
    for (const auto& masks : kByteOrderMasks) {
      std::vector<uint32_t> direct, converted;
      CJpegLoader loader;
      loader.Setup(MemJpegRead, MemRewind, 0, 0, &s);
      // A fatal assertion in the helper leaves only the helper, so this macro is needed to stop
      // the test before it compares incomplete buffers.
      ASSERT_NO_FATAL_FAILURE(DecodeDirectAndConverted(loader, masks, w, h, &direct, &converted));
      EXPECT_EQ(direct, converted) << components << " " << std::hex << masks[0] << " " << masks[3];
      // Rows are w + 1 pixels apart, so this is the spare pixel after the first row, which must
      // keep its fill value.
      EXPECT_EQ(direct[w], 0x77777777u);
      const uint32_t colours = masks[0] | masks[1] | masks[2] | masks[3];
      // Looks at a pixel in the middle of the picture and compares just the bits that no mask
      // covers. With masks covering 0x00FFFFFF, the top byte must still be 0x77.
      EXPECT_EQ(direct[(w + 1) * (h / 2) + w / 2] & ~colours, 0x77777777u & ~colours);
    }
  }
}

}  // namespace
