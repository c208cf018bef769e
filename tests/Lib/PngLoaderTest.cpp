// PNG reading: every colour type and bit depth, interlacing, transparency,
// damaged and short pictures, destinations, cancellation, the handle source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImageLoaderFixtures.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "support/TempDir.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

using namespace imgtest;

struct Loaded {
  ImageResult result = 0;
  std::vector<uint32_t> pixels;
};

// Decodes into one ARGB destination.
Loaded DecodeArgb(const std::string& png, UINT width, UINT height, MemSource* source = nullptr) {
  MemSource local;
  MemSource& s = source ? *source : local;
  s.data = png;
  CPngLoader loader;
  EXPECT_EQ(loader.Setup(MemPngRead, MemRewind, 0, 0, &s), IMAGE_OK);
  Loaded out;
  // The fill value makes a pixel that the decoder leaves unwritten show up as a mismatch.
  out.pixels.assign(static_cast<size_t>(width) * height, 0xDEADBEEF);
  SImageDestination d = ArgbDestination(out.pixels, width);
  out.result = loader.Decode(&d, 1, nullptr, nullptr);
  return out;
}

// A loader set up to read a PNG from memory.
struct PngOnMemory {
  explicit PngOnMemory(std::string png) {
    source.data = std::move(png);
    EXPECT_EQ(loader.Setup(MemPngRead, MemRewind, 0, 0, &source), IMAGE_OK);
  }
  // The loader keeps the address of source, so a copy would go on reading from the object it was
  // copied from.
  PngOnMemory(const PngOnMemory&) = delete;
  PngOnMemory& operator=(const PngOnMemory&) = delete;

  MemSource source;
  CPngLoader loader;
};

uint32_t ExpectedArgb(const PngSpec& spec, UINT x, UINT y) {
  uint8_t e[4];
  ExpectedRgba(spec, x, y, e);
  // e holds red, green, blue, alpha. Alpha is widened first, since a promoted int shifted by 24
  // would overflow from 128 up. Bytes 200, 201, 202, 255 give 0xFFC8C9CA.
  return (static_cast<uint32_t>(e[3]) << 24) | (e[0] << 16) | (e[1] << 8) | e[2];
}

struct Format {
  int colorType;
  int bitDepth;
};

void PrintTo(const Format& k, std::ostream* os) {
  *os << "type " << k.colorType << " depth " << k.bitDepth;
}

class PngFormatTest : public ::testing::TestWithParam<Format> {};

TEST_P(PngFormatTest, DecodesEveryPixel) {
  PngSpec spec;
  // At depth 1 a row is 13 bits, two bytes with three bits unused; at depth 4 it is 52 bits, six
  // and a half bytes.
  spec.width = 13;  // rows that do not end on a byte boundary at low depths
  spec.height = 5;
  spec.colorType = GetParam().colorType;
  spec.bitDepth = GetParam().bitDepth;
  if (spec.colorType == 3) {
    // The palette has as many entries as the depth can address, so no index falls outside it. The
    // casts wrap: entry 37 has red 37 * 7 + 1 = 260, stored as 4.
    const int entries = 1 << spec.bitDepth;
    for (int i = 0; i < entries; ++i)
      spec.palette.insert(spec.palette.end(),
                          {static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * 3)});
  }
  FillPattern(spec, spec.colorType * 17 + spec.bitDepth);
  const std::string png = EncodePng(spec);

  MemSource source;
  const Loaded out = DecodeArgb(png, spec.width, spec.height, &source);
  ASSERT_EQ(out.result, IMAGE_OK);
  for (UINT y = 0; y < spec.height; ++y)
    for (UINT x = 0; x < spec.width; ++x)
      ASSERT_EQ(out.pixels[y * spec.width + x], ExpectedArgb(spec, x, y)) << x << "," << y;
  for (UINT phase : source.phases) EXPECT_EQ(phase, IMAGE_PHASE_DECODE);

  // The same picture goes through the callback path on a new loader, and both paths have to agree
  // pixel for pixel.
  PngOnMemory m(png);
  CallbackPixels c;
  ASSERT_EQ(m.loader.DecodeToCallback(CollectPixel, &c), IMAGE_OK);
  EXPECT_TRUE(c.orderOk);
  EXPECT_EQ(c.pixels, out.pixels);
  EXPECT_EQ(m.loader.GetWidth(), spec.width);
  EXPECT_EQ(m.loader.GetHeight(), spec.height);
  EXPECT_EQ(m.loader.GetBitDepth(), static_cast<UINT>(spec.bitDepth));
  EXPECT_EQ(m.loader.GetColorType(), static_cast<UINT>(spec.colorType));
  // The bit of value 4 in a PNG colour type means an alpha channel, so types 4 and 6 have one.
  EXPECT_EQ(m.loader.HasAlpha(), (spec.colorType & 4) != 0);
}

// These are the fifteen pairs of colour type and bit depth that PNG allows.
INSTANTIATE_TEST_SUITE_P(AllKinds, PngFormatTest,
                         ::testing::Values(Format{0, 1}, Format{0, 2}, Format{0, 4}, Format{0, 8},
                                           Format{0, 16}, Format{2, 8}, Format{2, 16}, Format{3, 1},
                                           Format{3, 2}, Format{3, 4}, Format{3, 8}, Format{4, 8},
                                           Format{4, 16}, Format{6, 8}, Format{6, 16}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, and each name must differ.
                           return "type" + std::to_string(info.param.colorType) + "_depth" +
                                  std::to_string(info.param.bitDepth);
                         });

TEST(PngLoaderTest, ReadInfoReportsTheHeader) {
  // Width and height differ, so a swap would show, and 300 needs two bytes, so byte order matters
  // too. An interlaced header is still reported here, although decoding such a picture is refused.
  PngSpec spec = PngSpecOf(300, 200, 6, 16);
  spec.interlace = true;
  FillPattern(spec);
  MemSource s;
  s.data = EncodePng(spec);
  CPngLoader loader;
  EXPECT_EQ(loader.GetWidth(), 0u);
  ASSERT_EQ(loader.Setup(MemPngRead, MemRewind, 0, 0, &s), IMAGE_OK);
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  EXPECT_EQ(loader.GetWidth(), 300u);
  EXPECT_EQ(loader.GetHeight(), 200u);
  EXPECT_EQ(loader.GetBitDepth(), 16u);
  EXPECT_EQ(loader.GetColorType(), 6u);
  EXPECT_EQ(loader.GetInterlaceType(), 1u);
  EXPECT_EQ(loader.GetCompressionType(), 0u);
  EXPECT_EQ(loader.GetFilterType(), 0u);
  EXPECT_TRUE(loader.HasAlpha());
  EXPECT_EQ(s.rewinds, 1);
  for (UINT phase : s.phases) EXPECT_EQ(phase, IMAGE_PHASE_INFO);
}

TEST(PngLoaderTest, InterlacedPicturesAreRefused) {
  for (int colorType : {0, 2, 3, 6}) {
    PngSpec spec = PngSpecOf(9, 9, colorType, 8);
    spec.interlace = true;
    if (colorType == 3) spec.palette.assign(256 * 3, 9);
    FillPattern(spec);
    const std::string png = EncodePng(spec);
    EXPECT_EQ(DecodeArgb(png, 9, 9).result, IMAGE_E_UNSUPPORTED);
    PngOnMemory m(png);
    CallbackPixels c;
    EXPECT_EQ(m.loader.DecodeToCallback(CollectPixel, &c), IMAGE_E_UNSUPPORTED);
    // The refusal comes before the first pixel is handed out, and the same loader can still read
    // the header afterwards.
    EXPECT_TRUE(c.pixels.empty());
    EXPECT_EQ(m.loader.ReadInfo(), IMAGE_OK);
    EXPECT_EQ(m.loader.GetInterlaceType(), 1u);
  }
}

TEST(PngLoaderTest, TransparencyChunksAreNotApplied) {
  PngSpec pal = PngSpecOf(4, 2, 3, 2);
  pal.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  // Alpha values for the four palette entries. If the loader applied them, pixels with entries 0
  // to 2 would not come out with alpha 255.
  pal.trns = {0, 128, 7, 255};
  FillPattern(pal);
  Loaded out = DecodeArgb(EncodePng(pal), 4, 2);
  ASSERT_EQ(out.result, IMAGE_OK);
  for (UINT i = 0; i < 8; ++i) {
    EXPECT_EQ(out.pixels[i] >> 24, 255u);
    EXPECT_EQ(out.pixels[i], ExpectedArgb(pal, i % 4, i / 4));
  }

  for (int depth : {2, 8}) {
    PngSpec gray = PngSpecOf(5, 2, 0, depth);
    gray.grayTrns = true;
    FillPattern(gray);
    // Set after FillPattern and before EncodePng, so at least one pixel has the transparent level
    // whatever the pattern gave.
    gray.samples[3] = 1;  // the transparent level
    out = DecodeArgb(EncodePng(gray), 5, 2);
    ASSERT_EQ(out.result, IMAGE_OK);
    for (UINT i = 0; i < 10; ++i) EXPECT_EQ(out.pixels[i], ExpectedArgb(gray, i % 5, i / 5));
  }
}

TEST(PngLoaderTest, IndicesPastThePaletteReadAsBlack) {
  PngSpec spec = PngSpecOf(16, 1, 3, 4);
  spec.palette = {200, 201, 202, 100, 101, 102};  // two entries, indices up to 15
  // One pixel for each value that four bits can hold, so pixel i has index i, and indices 2 to 15
  // have no palette entry.
  for (uint16_t i = 0; i < 16; ++i) spec.samples.push_back(i);
  const std::string png = EncodePng(spec);
  Loaded out = DecodeArgb(png, 16, 1);
  ASSERT_EQ(out.result, IMAGE_OK);
  EXPECT_EQ(out.pixels[0], 0xFFC8C9CAu);
  EXPECT_EQ(out.pixels[1], 0xFF646566u);
  for (UINT i = 2; i < 16; ++i) EXPECT_EQ(out.pixels[i], 0xFF000000u) << i;

  PngOnMemory m(png);
  CallbackPixels c;
  ASSERT_EQ(m.loader.DecodeToCallback(CollectPixel, &c), IMAGE_OK);
  EXPECT_EQ(c.pixels, out.pixels);
}

TEST(PngLoaderTest, PaletteAndIndexDestinations) {
  PngSpec spec = PngSpecOf(7, 3, 3, 1);
  spec.palette = {255, 0, 0, 0, 0, 255};
  FillPattern(spec);
  PngOnMemory m(EncodePng(spec));

  std::vector<uint32_t> palette(4, 0x12345678);
  // A pitch of 8 for a width of 7 leaves one spare byte in each row, which must stay 0xEE.
  std::vector<BYTE> indices(8 * 3, 0xEE);
  std::vector<uint32_t> argb(7 * 3, 0);
  SImageDestination d[3] = {};
  d[0] = ArgbDestination(palette, 4);
  d[0].kind = IMAGE_DEST_PALETTE;
  d[1].size = sizeof(SImageDestination);
  d[1].bits = indices.data();
  d[1].pitch = 8;
  d[1].kind = IMAGE_DEST_INDICES;
  d[1].bytesPerPixel = 1;
  d[2] = ArgbDestination(argb, 7);
  ASSERT_EQ(m.loader.Decode(d, 3, nullptr, nullptr), IMAGE_OK);
  EXPECT_EQ(palette, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0x12345678, 0x12345678}));
  for (UINT y = 0; y < 3; ++y) {
    for (UINT x = 0; x < 7; ++x) {
      EXPECT_EQ(indices[y * 8 + x], spec.samples[y * 7 + x]);
      EXPECT_EQ(argb[y * 7 + x], ExpectedArgb(spec, x, y));
    }
    EXPECT_EQ(indices[y * 8 + 7], 0xEE);  // bytes past the row untouched
  }
}

TEST(PngLoaderTest, DestinationFailures) {
  PngSpec spec;
  spec.colorType = 2;
  FillPattern(spec);
  const std::string rgb = EncodePng(spec);
  std::vector<uint32_t> argb(spec.width * spec.height, 0);
  std::vector<BYTE> plane(spec.width * spec.height, 0x11);

  MemSource s;
  s.data = rgb;
  CPngLoader loader;
  ASSERT_EQ(loader.Setup(MemPngRead, MemRewind, 0, 0, &s), IMAGE_OK);

  // Wrong size word: refused before the source is touched.
  SImageDestination d = ArgbDestination(argb, spec.width);
  d.size = 60 - 1;
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_RECORD_SIZE);
  // With no rewind and no read, the size check is shown to come before any use of the source.
  EXPECT_EQ(s.rewinds, 0);
  EXPECT_EQ(s.reads, 0);
  EXPECT_EQ(loader.Decode(nullptr, 1, nullptr, nullptr), IMAGE_E_INVALIDARG);
  d = ArgbDestination(argb, spec.width);
  EXPECT_EQ(loader.Decode(&d, 0, nullptr, nullptr), IMAGE_E_INVALIDARG);

  // Index destinations need one byte a pixel and a palette picture.
  SImageDestination idx{};
  idx.size = sizeof(idx);
  idx.bits = plane.data();
  idx.pitch = static_cast<INT>(spec.width);
  idx.kind = IMAGE_DEST_INDICES;
  idx.bytesPerPixel = 2;
  EXPECT_EQ(loader.Decode(&idx, 1, nullptr, nullptr), IMAGE_E_INVALID_DATA);
  idx.bytesPerPixel = 1;
  // Order matters: in row 0 the ARGB destination is written before the index destination fails,
  // since an RGB picture has no indices. So row 0 is filled and row 1 still holds the zeros from
  // set-up.
  SImageDestination both[2] = {ArgbDestination(argb, spec.width), idx};
  EXPECT_EQ(loader.Decode(both, 2, nullptr, nullptr), IMAGE_E_NO_CONVERTER);
  EXPECT_EQ(argb[0], ExpectedArgb(spec, 0, 0));  // the first destination got its row
  EXPECT_EQ(argb[spec.width], 0u);

  // Kind 9 passes the check and is refused once the header is read.
  d = ArgbDestination(argb, spec.width);
  d.kind = IMAGE_DEST_RED_GREEN;
  const int readsBefore = s.reads;
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_NOT_IMPLEMENTED);
  EXPECT_GT(s.reads, readsBefore);

  // Kind 11 receives nothing.
  std::vector<uint32_t> untouched(argb.size(), 0x5555);
  d = ArgbDestination(untouched, spec.width);
  d.kind = IMAGE_DEST_NONE;
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
  EXPECT_EQ(untouched, std::vector<uint32_t>(argb.size(), 0x5555));
}

TEST(PngLoaderTest, SeveralDestinationsFromOnePass) {
  PngSpec spec = PngSpecOf(6, 4, 6);
  FillPattern(spec);
  PngOnMemory m(EncodePng(spec));
  std::vector<uint16_t> rgb565(6 * 4, 0);
  std::vector<BYTE> alpha(6 * 4, 0);
  SImageDestination d[2] = {};
  d[0].size = d[1].size = sizeof(SImageDestination);
  d[0].bits = reinterpret_cast<BYTE*>(rgb565.data());
  // The pitch is in bytes: 6 pixels of 2 bytes here, 6 of 1 byte for the alpha plane.
  d[0].pitch = 12;
  d[0].kind = IMAGE_DEST_PIXELS;
  d[0].bytesPerPixel = 2;
  d[0].redMask = 0xF800, d[0].greenMask = 0x07E0, d[0].blueMask = 0x001F;
  d[0].channel = -1;
  d[1].bits = alpha.data();
  d[1].pitch = 6;
  d[1].kind = IMAGE_DEST_PIXELS;
  d[1].bytesPerPixel = 1;
  d[1].alphaMask = 0xFF;
  d[1].channel = 3;
  ASSERT_EQ(m.loader.Decode(d, 2, nullptr, nullptr), IMAGE_OK);
  const int rewindsAfterOne = m.source.rewinds;
  // Both destinations are served by a single rewind, that is, one run through the file.
  EXPECT_EQ(rewindsAfterOne, 1);
  for (UINT i = 0; i < 24; ++i) {
    uint8_t e[4];
    ExpectedRgba(spec, i % 6, i / 6, e);
    // Packs 5, 6 and 5 bits by dropping the low ones: 255, 128, 8 become 31, 32, 1, which is
    // 0xFC01.
    EXPECT_EQ(rgb565[i], ((e[0] >> 3) << 11) | ((e[1] >> 2) << 5) | (e[2] >> 3));
    EXPECT_EQ(alpha[i], e[3]);
  }
}

TEST(PngLoaderTest, ReadInfoThenDecodeReadsTheHeaderTwice) {
  PngSpec spec;
  FillPattern(spec);
  PngOnMemory m(EncodePng(spec));
  CPngLoader& loader = m.loader;
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  std::vector<uint32_t> argb(spec.width * spec.height);
  SImageDestination d = ArgbDestination(argb, spec.width);
  ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
  // Each call starts again from the beginning: Decode does not go on from where ReadInfo stopped,
  // so it depends on a source that can be rewound.
  EXPECT_EQ(m.source.rewinds, 2);
  EXPECT_EQ(m.source.phases.front(), IMAGE_PHASE_INFO);
  EXPECT_EQ(m.source.phases.back(), IMAGE_PHASE_DECODE);
  // The loader can be pointed at another picture.
  PngSpec other = PngSpecOf(2, 2, 0);
  FillPattern(other);
  MemSource s2;
  s2.data = EncodePng(other);
  // A second Setup replaces the source, and the next ReadInfo replaces the old header values. The
  // new source must live as long as the loader reads from it.
  loader.Setup(MemPngRead, MemRewind, 0, 0, &s2);
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  EXPECT_EQ(loader.GetWidth(), 2u);
}

TEST(PngLoaderTest, SetupAndUseBeforeSetup) {
  CPngLoader loader;
  std::vector<uint32_t> argb(4);
  SImageDestination d = ArgbDestination(argb, 2);
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_NOT_SETUP);
  EXPECT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_E_NOT_SETUP);
  EXPECT_EQ(loader.DecodeToCallback(CollectPixel, nullptr), IMAGE_E_NOT_SETUP);
  MemSource s;
  EXPECT_EQ(loader.Setup(nullptr, MemRewind, 0, 0, &s), IMAGE_E_INVALIDARG);
  EXPECT_EQ(loader.Setup(MemPngRead, nullptr, 0, 0, &s), IMAGE_E_INVALIDARG);
  // Neither refused Setup counts: the loader is still not set up.
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_NOT_SETUP);
  ASSERT_EQ(loader.Setup(MemPngRead, MemRewind, 0, 0, &s), IMAGE_OK);
  // The source is empty, so a read would fail; the argument error shows that the null callback is
  // caught first.
  EXPECT_EQ(loader.DecodeToCallback(nullptr, nullptr), IMAGE_E_INVALIDARG);
}

TEST(PngLoaderTest, DamagedPictures) {
  PngSpec spec = PngSpecOf(40, 30, 2);
  FillPattern(spec);
  const std::string good = EncodePng(spec);
  const auto decode = [&](const std::string& png) { return DecodeArgb(png, 40, 30).result; };

  EXPECT_EQ(decode("this is not a PNG file at all, just some text."), IMAGE_E_BROKEN_DATA);

  std::string badCrc = good;
  // Offset 16 is past the 8-byte signature, the 4-byte length and the 4-byte type, so 16 + 3 is
  // the low byte of the width, which turns from 40 into 41.
  badCrc[16 + 3] ^= 1;  // a byte of the IHDR data; its CRC no longer matches
  EXPECT_EQ(decode(badCrc), IMAGE_E_BROKEN_DATA);

  // Image data that does not inflate, with a valid chunk CRC.
  std::string badData = good;
  const size_t idat = FindChunk(badData, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  // Steps over the 8 bytes of length and type and the 2-byte zlib header. The first deflate byte
  // becomes 0xFF, whose low bits ask for the reserved block type 3, so inflating fails at once.
  for (size_t i = idat + 8 + 2; i < idat + 8 + 12; ++i) badData[i] = static_cast<char>(0xFF);
  // Without this the chunk would fail on its CRC, and the inflate error would not be reached.
  FixChunkCrc(badData, idat);
  const ImageResult r = decode(badData);
  EXPECT_TRUE(r == IMAGE_E_BROKEN_DATA || r == IMAGE_E_PNG) << r;

  // Cut short inside the image data: the short read ends the decode as a read
  // error, logged with the read function's code.
  LogCapture log;
  // Keeps 22 bytes of image data after the chunk's length and type.
  std::string cut = good.substr(0, idat + 30);
  EXPECT_EQ(decode(cut), IMAGE_E_READ);
  EXPECT_TRUE(log.Contains("gr=1", LOG_LEVEL_ERROR));
  EXPECT_TRUE(log.Contains("read error", LOG_LEVEL_ERROR));

  // Cut inside the header.
  MemSource s;
  // 20 bytes end after the width, four bytes into the IHDR data.
  s.data = good.substr(0, 20);
  CPngLoader loader;
  loader.Setup(MemPngRead, MemRewind, 0, 0, &s);
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_READ);

  // A read function that fails outright.
  MemSource failing;
  failing.data = good;
  failing.failReads = true;
  loader.Setup(MemPngRead, MemRewind, 0, 0, &failing);
  EXPECT_EQ(loader.ReadInfo(), IMAGE_E_READ);
  CallbackPixels c;
  EXPECT_EQ(loader.DecodeToCallback(CollectPixel, &c), IMAGE_E_READ);
}

TEST(PngLoaderTest, MessageTable) {
  EXPECT_EQ(MapPngErrorMessage("Not a PNG file"), 9u);
  EXPECT_EQ(MapPngErrorMessage("IHDR: CRC error"), 9u);
  EXPECT_EQ(MapPngErrorMessage("IDAT: invalid distance too far back: oversubscribed"), 9u);
  EXPECT_EQ(MapPngErrorMessage("Invalid chunk length"), 9u);
  EXPECT_EQ(MapPngErrorMessage("incorrect data check"), 9u);
  EXPECT_EQ(MapPngErrorMessage("Read Error"), 10u);
  EXPECT_EQ(MapPngErrorMessage("Write Error"), 11u);
  EXPECT_EQ(MapPngErrorMessage("Image width is zero in IHDR"), 18u);
  // Unknown text gives 18 whatever its length: an empty message and one of 2000 characters do as
  // well.
  EXPECT_EQ(MapPngErrorMessage(""), 18u);
  EXPECT_EQ(MapPngErrorMessage(std::string(2000, 'x').c_str()), 18u);
}

TEST(PngLoaderTest, ProgressCancels) {
  PngSpec spec = PngSpecOf(8, 10, 6);
  FillPattern(spec);
  const std::string png = EncodePng(spec);
  // Polls: after set-up, after the header, after the palette, after the
  // palette destinations, then once before every row and once at the end.
  for (int allowed : {0, 1, 4, 7, 4 + 10}) {
    PngOnMemory m(png);
    std::vector<uint32_t> argb(80, 0);
    SImageDestination d = ArgbDestination(argb, 8);
    int left = allowed;
    LogCapture log;
    EXPECT_EQ(m.loader.Decode(&d, 1, CountdownProgress, &left), IMAGE_E_CANCELLED) << allowed;
    EXPECT_TRUE(log.Contains("cancel", LOG_LEVEL_TRACE));
    // Four polls come before the first row. With 7 allowed, three more let rows 0 to 2 through and
    // the poll before row 3 cancels; with 14 all ten rows are written and the last poll still
    // cancels.
    const int rows = allowed > 4 ? allowed - 4 : 0;
    for (int y = 0; y < 10; ++y) EXPECT_EQ(argb[y * 8] != 0, y < rows) << allowed << " row " << y;
  }
  PngOnMemory m(png);
  std::vector<uint32_t> argb(80, 0);
  SImageDestination d = ArgbDestination(argb, 8);
  // 15 polls are just enough, one more than the largest number that still cancels.
  int left = 4 + 10 + 1;
  EXPECT_EQ(m.loader.Decode(&d, 1, CountdownProgress, &left), IMAGE_OK);
}

TEST(PngLoaderTest, HandleSourceReadsFromItsStartPosition) {
  PngSpec spec = PngSpecOf(5, 4, 4);
  FillPattern(spec);
  const std::string png = EncodePng(spec);
  kptest::TempDir dir;
  // The picture starts 37 bytes into the file, after padding that is no PNG. A rewind to the start
  // of the file, and not to the position in source, would make both calls below fail.
  const auto path = dir.write("pic.bin", std::string(37, 'x') + png);
  HANDLE h = CreateFileA((dir.enginePath() + "pic.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SPngHandleSource source{h, 37};
  CPngLoader loader;
  ASSERT_EQ(loader.Setup(ReadPngFromHandle, RewindPngHandle, 0, 0, &source), IMAGE_OK);
  ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
  std::vector<uint32_t> argb(20);
  SImageDestination d = ArgbDestination(argb, 5);
  ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
  for (UINT i = 0; i < 20; ++i) EXPECT_EQ(argb[i], ExpectedArgb(spec, i % 5, i / 5));

  BYTE buffer[8];
  // Places the file 4 bytes before its end, so that a request for 8 comes up short; a short read
  // counts as an error, not as a smaller success.
  SetFilePointer(h, static_cast<LONG>(37 + png.size() - 4), nullptr, FILE_BEGIN);
  EXPECT_EQ(ReadPngFromHandle(buffer, 8, 0, &source), IMAGE_E_READ);
  CloseHandle(h);
  SPngHandleSource closed{INVALID_HANDLE_VALUE, 0};
  EXPECT_EQ(ReadPngFromHandle(buffer, 8, 0, &closed), IMAGE_E_READ);
  EXPECT_EQ(RewindPngHandle(&closed), IMAGE_E_SEEK);
}

}  // namespace

namespace {

// Plain byte orders of the four channels (or of the three colours, the
// fourth byte kept): libpng writes the destination rows itself. The result
// must match the converters' (a second destination that receives nothing
// keeps the loader on the converter path).
TEST(PngLoaderTest, ByteOrderDestinationsMatchTheConverters) {
  constexpr UINT kWidth = 21, kPitch = kWidth + 1;
  for (int colorType : {2, 6}) {
    for (int depth : {8, 16}) {
      PngSpec spec = PngSpecOf(kWidth, 4, colorType, depth);
      FillPattern(spec, 3);
      const std::string png = EncodePng(spec);
      for (const auto& masks : kByteOrderMasks) {
        std::vector<uint32_t> direct, converted;
        PngOnMemory m(png);
        // A fatal failure inside the helper would return from the helper alone; the wrapper ends
        // this test as well.
        ASSERT_NO_FATAL_FAILURE(
            DecodeDirectAndConverted(m.loader, masks, kWidth, 4, &direct, &converted));
        SImageDestination d = ArgbDestination(direct, kPitch);
        d.redMask = masks[0], d.greenMask = masks[1], d.blueMask = masks[2], d.alphaMask = masks[3];
        // Confirms that these masks are ones libpng can write directly. Otherwise both buffers
        // might come from the converters, and their being equal would prove nothing.
        EXPECT_NE(GetDirectByteOrder(&d), IMAGE_ORDER_NONE);
        EXPECT_EQ(direct, converted)
            << colorType << "/" << depth << " " << std::hex << masks[0] << " " << masks[3];
        EXPECT_EQ(direct[kWidth], 0x77777777u);  // the pitch's spare pixel
        uint8_t e[4];
        ExpectedRgba(spec, 1, 2, e);
        // Pixel 1 of row 2 is at 2 * 22 + 1 = 45, because rows are kPitch apart, not kWidth.
        const uint32_t v = direct[2 * kPitch + 1];
        // The product repeats the byte in all four places, 0x12 giving 0x12121212, and the mask
        // picks the one in use, so no shift is needed for the different orders. With an alpha mask
        // of 0 the next check compares 0 with 0.
        EXPECT_EQ(v & masks[0], (static_cast<uint32_t>(e[0]) * 0x01010101u) & masks[0]);
        EXPECT_EQ(v & masks[3], (static_cast<uint32_t>(e[3]) * 0x01010101u) & masks[3]);
        const uint32_t colours = masks[0] | masks[1] | masks[2] | masks[3];
        EXPECT_EQ(v & ~colours, 0x77777777u & ~colours);  // no alpha mask: the old byte stays
      }
    }
  }
}

}  // namespace
