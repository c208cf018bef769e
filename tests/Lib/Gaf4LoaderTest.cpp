// GAF4 pictures: the loader over files made by CGaf004Writer, every error code
// of the format, the per-pixel kinds, and cancelling through the progress function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Gaf4Fixtures.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

using namespace gaf4test;

namespace {

// Exercises the GAF4 loader by building containers in memory, writing them to a temporary folder
// and reading them back. Keys derive from the file name, so a container built for kName opens with
// the keys of kName, whatever file holds its bytes. The usual path is Standard or a local writer,
// then Write, Open (open key first, picture key after it) and one loader operation compared with
// the source bytes or Pattern. Standard also fills the fixture's stream members, which later serve
// as expected sizes and contents. The free tests at the end check version words, factories and key
// derivation without any file.
constexpr char kName[] = "bg0007.4ag";

class Gaf4LoaderTest : public ::testing::Test {
 protected:
  // The keys belong to kName. Tests that open a container under another file name pass these
  // directly, because Open derives its keys from the name it is given.
  void SetUp() override { keys = KeysFor(kName); }

  // The name is appended without a separator, so enginePath has to end with one.
  std::string Path(const char* name = kName) const { return dir.enginePath() + name; }

  // Copies through a string built from an iterator range, so zero bytes inside the container
  // survive. An existing file name such as "broken.4ag" is written again on each pass of the
  // corruption loop.
  void Write(const std::vector<BYTE>& bytes, const char* name = kName) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }

  // Opens the file and sets the picture key; returns the open's code.
  ImageResult Open(CGaf004Loader& loader, const char* name = kName) {
    SKeys k = KeysFor(name);
    ImageResult r =
        loader.OpenFile(Path(name).c_str(), k.open.data(), static_cast<UINT>(k.open.size()));
    // The picture key is set only after a successful open. Its own result is not returned, so a
    // test about SetKey has to call it directly.
    if (r == IMAGE_OK) loader.SetKey(k.picture.data(), static_cast<UINT>(k.picture.size()));
    return r;
  }

  // Zeroes the record before the call, so fields compared with 0 do not hold stack garbage, and
  // sets size because GetPictureInfo refuses a record of another size. The call's code goes out
  // through result; a caller that passes nullptr gets the record without learning whether it was
  // filled.
  SGaf4PictureInfo Info(CGaf004Loader& loader, UINT index, ImageResult* result = nullptr) {
    SGaf4PictureInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    ImageResult r = loader.GetPictureInfo(index, &info);
    if (result) *result = r;
    return info;
  }

  // Picture 0: RGBA PNG 5x4 with origin, comment, mosaic and two tags.
  // Picture 1: RGB JPEG 16x8 with a gray PNG external alpha.
  // Picture 2: gray-alpha PNG 3x2, nothing else.
  std::vector<BYTE> Standard() {
    // The three pictures cover different paths: PNG with its own alpha, JPEG with a separate alpha
    // chunk, and gray-alpha PNG. Several tests rely on the sizes 5x4, 16x8 and 3x2 and on the
    // chunk order, so a change here shifts their expected ordinals and lengths.
    CGaf004Writer writer;
    png = MakePng(5, 4, 6, Pattern);
    jpeg = MakeJpeg(16, 8, false, [](UINT x, UINT, BYTE o[4]) {
      o[0] = 200;
      o[1] = static_cast<BYTE>(40 + x);
      o[2] = 90;
      o[3] = 255;
    });
    // The alpha value x * 16 + y differs for each pixel and stays within a byte: the largest is 15
    // * 16 + 7 = 247. A swapped row or column therefore shows up in the exact alpha comparison.
    alphaPng =
        MakePng(16, 8, 0, [](UINT x, UINT y, BYTE o[4]) { o[0] = static_cast<BYTE>(x * 16 + y); });
    // The origin record is appended to the PNG bytes and stored in the same picture chunk. That is
    // why the expected data length is png.size() + origin.size() while png itself stays the bare
    // stream.
    std::vector<BYTE> stream = png;
    origin = MakeGaf4OriginRecord(-12, 345);
    stream.insert(stream.end(), origin.begin(), origin.end());
    std::vector<SMosaicAreaSource> areas(2);
    areas[0] = {0, {10, 20, 3, 4}};
    areas[1] = {1, {0, 0, 2, 2}};
    MakeMosaicRecord(areas, &mosaic);

    // p0 is finished before the next AddPicture call and not used after it, so nothing here
    // depends on the reference outliving a later insertion.
    SGaf4PictureSource& p0 = writer.AddPicture();
    p0.chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, stream.data(), stream.size()));
    p0.chunks.push_back(MakeGaf4RawChunk(kGaf4TagMosaic, mosaic.data(), mosaic.size()));
    p0.chunks.push_back(MakeGaf4TextChunk(kGaf4TagComment, "a comment"));
    p0.chunks.push_back(MakeGaf4TextChunk(kGaf4TagFileTag, "D:\\work\\face01.PNG"));
    p0.chunks.push_back(MakeGaf4TextChunk(kGaf4TagFileTag, "mosaic.txt"));
    SGaf4PictureSource& p1 = writer.AddPicture();
    p1.chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingJpeg, jpeg.data(), jpeg.size()));
    p1.chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagAlpha, kGaf4CodingPng, alphaPng.data(), alphaPng.size()));
    SGaf4PictureSource& p2 = writer.AddPicture();
    grayAlpha = MakePng(3, 2, 4, Pattern);
    p2.chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, grayAlpha.data(), grayAlpha.size()));
    return Build(writer, kName);
  }

  kptest::TempDir dir;
  SKeys keys;
  // Filled by Standard and empty before it. Calling Standard again replaces them, so sizes taken
  // from them always belong to the latest build.
  std::vector<BYTE> png, jpeg, alphaPng, grayAlpha, origin, mosaic;
};

TEST_F(Gaf4LoaderTest, ContentsAndPictureInfo) {
  Write(Standard());
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  EXPECT_EQ(3u, loader.GetPictureCount());
  SGaf4ContentsInfo contents;
  // The caller states the record size first; GetContentsInfo checks it and answers
  // IMAGE_E_RECORD_SIZE on a mismatch.
  contents.size = sizeof contents;
  ASSERT_EQ(IMAGE_OK, loader.GetContentsInfo(&contents));
  EXPECT_EQ(0x0300u, contents.version);
  EXPECT_EQ(3u, contents.pictureCount);
  EXPECT_STREQ("generic", reinterpret_cast<const char*>(contents.headerBlock));
  EXPECT_EQ(0u, contents.reserved);

  ImageResult r;
  SGaf4PictureInfo i0 = Info(loader, 0, &r);
  ASSERT_EQ(IMAGE_OK, r);
  EXPECT_EQ(0u, i0.index);
  EXPECT_EQ(5u, i0.picture.width);
  EXPECT_EQ(4u, i0.picture.height);
  EXPECT_EQ(png.size() + origin.size(), i0.picture.dataLength);
  // Standard passed the bare kGaf4CodingPng, yet the reported word carries the alpha bit for this
  // RGBA stream. The directory's pictureCoding, checked below, stays 0 and does not show that bit.
  EXPECT_EQ(kGaf4CodingPng | kGaf4CodingAlphaBit, i0.picture.codingWord);
  // For a PNG the kind equals its colour type: 6 for this RGBA stream and 0 for the gray alpha of
  // picture 1.
  EXPECT_EQ(6u, i0.picture.kind);
  EXPECT_EQ(0u, i0.alpha.width);
  const SGaf4ChunkDirectory& d0 = i0.directory;
  EXPECT_EQ(0, d0.pictureOrdinal);
  EXPECT_EQ(-1, d0.alphaOrdinal);
  EXPECT_EQ(1, d0.mosaicOrdinal);
  EXPECT_EQ(2u, d0.fileTagCount);
  // Directory lengths of text chunks include the two CRC bytes: "a comment" has 9 characters, so
  // 11. The mosaic chunk on the next line is raw and its length is exactly that of the record.
  EXPECT_EQ(11u, d0.comment.length);
  EXPECT_EQ(mosaic.size(), d0.mosaic.length);
  EXPECT_EQ(0u, d0.pictureCoding);

  SGaf4PictureInfo i1 = Info(loader, 1, &r);
  ASSERT_EQ(IMAGE_OK, r);
  EXPECT_EQ(16u, i1.picture.width);
  EXPECT_EQ(8u, i1.picture.height);
  EXPECT_EQ(kGaf4CodingJpeg, i1.picture.codingWord);
  EXPECT_EQ(2u, i1.picture.kind);  // RGB colour space
  EXPECT_EQ(16u, i1.alpha.width);
  EXPECT_EQ(0u, i1.alpha.kind);  // gray PNG
  EXPECT_EQ(alphaPng.size(), i1.alpha.dataLength);
  EXPECT_EQ(kGaf4CodingJpeg, i1.directory.pictureCoding);
  EXPECT_EQ(1, i1.directory.alphaOrdinal);
  EXPECT_EQ(0u, i1.directory.fileTagCount);
}

TEST_F(Gaf4LoaderTest, ChunkReaders) {
  Write(Standard());
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  char text[64] = {};
  // A comment needs room for its characters alone: 9 bytes are enough and 8 are refused. The
  // buffer is zeroed beforehand so that the string comparison finds a terminator.
  ASSERT_EQ(IMAGE_OK, loader.ReadComment(0, text, 9));
  EXPECT_STREQ("a comment", text);
  EXPECT_EQ(IMAGE_E_BUFFER_TOO_SHORT, loader.ReadComment(0, text, 8));
  memset(text, 0, sizeof text);
  // A file tag needs one byte more than its text: the path has 18 characters, so 19 bytes succeed
  // and 18 are refused. This differs from ReadComment above.
  ASSERT_EQ(IMAGE_OK, loader.ReadFileTag(0, 0, text, 19));
  EXPECT_STREQ("D:\\work\\face01.PNG", text);
  EXPECT_EQ(IMAGE_E_BUFFER_TOO_SHORT, loader.ReadFileTag(0, 0, text, 18));
  EXPECT_EQ(IMAGE_E_OUT_OF_RANGE, loader.ReadFileTag(0, 2, text, sizeof text));

  // The buffer has exactly the record's size, which must be accepted; one byte less must be
  // refused rather than filled in part.
  std::vector<BYTE> buffer(mosaic.size());
  ASSERT_EQ(IMAGE_OK, loader.ReadMosaicData(0, buffer.data(), static_cast<UINT>(buffer.size())));
  EXPECT_EQ(mosaic, buffer);
  EXPECT_EQ(IMAGE_E_BUFFER_TOO_SHORT,
            loader.ReadMosaicData(0, buffer.data(), static_cast<UINT>(buffer.size() - 1)));

  // The picture stream comes back as stored, its origin record included.
  std::vector<BYTE> stream(png.size() + origin.size());
  ASSERT_EQ(IMAGE_OK, loader.ReadPictureStream(0, stream.data(), static_cast<UINT>(stream.size())));
  std::vector<BYTE> expected = png;
  expected.insert(expected.end(), origin.begin(), origin.end());
  EXPECT_EQ(expected, stream);
  EXPECT_EQ(IMAGE_E_BUFFER_TOO_SHORT,
            loader.ReadPictureStream(0, stream.data(), static_cast<UINT>(stream.size() - 1)));
  std::vector<BYTE> alpha(alphaPng.size());
  ASSERT_EQ(IMAGE_OK, loader.ReadAlphaStream(1, alpha.data(), static_cast<UINT>(alpha.size())));
  EXPECT_EQ(alphaPng, alpha);

  // Absent chunks and null buffers.
  EXPECT_EQ(IMAGE_E_NO_CHUNK, loader.ReadComment(1, text, sizeof text));
  EXPECT_EQ(IMAGE_E_NO_CHUNK, loader.ReadMosaicData(2, text, sizeof text));
  EXPECT_EQ(IMAGE_E_NO_CHUNK, loader.ReadAlphaStream(0, text, sizeof text));
  // An absent file tag is an index error, not a missing chunk: picture 1 has no tags, so tag 0 is
  // already out of range. Comment, mosaic and alpha have no index of their own and report
  // IMAGE_E_NO_CHUNK instead.
  EXPECT_EQ(IMAGE_E_OUT_OF_RANGE, loader.ReadFileTag(1, 0, text, sizeof text));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.ReadComment(0, nullptr, 100));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.ReadPictureStream(0, nullptr, 100));
  EXPECT_EQ(IMAGE_E_OUT_OF_RANGE, loader.ReadComment(3, text, sizeof text));
}

TEST_F(Gaf4LoaderTest, DecodeRgbaPng) {
  Write(Standard());
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 5, 4);
  ASSERT_EQ(IMAGE_OK, loader.Decode(0, &d, 1, nullptr, nullptr));
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 5; ++x) {
      BYTE e[4];
      Pattern(x, y, e);
      // The source is a lossless PNG and the destination has four bytes per pixel, so the pixels
      // must match exactly. The offset is row times width plus column, times 4.
      ASSERT_EQ(0, memcmp(e, &pixels[(y * 5 + x) * 4], 4)) << x << "," << y;
    }
  }
  // A second decode of the same loader reads the file afresh.
  SGaf4Destination d2 = RgbaDestination(pixels, 3, 2);
  ASSERT_EQ(IMAGE_OK, loader.Decode(2, &d2, 1, nullptr, nullptr));
  BYTE e[4];
  Pattern(2, 1, e);
  // For pixel (2, 1) of the 3-pixel-wide picture the offset is (1 * 3 + 2) * 4 = 20. The gray
  // sample came from Pattern's first channel, so red and blue must both equal e[0].
  EXPECT_EQ(e[0], pixels[(1 * 3 + 2) * 4 + 0]);  // gray
  EXPECT_EQ(e[0], pixels[(1 * 3 + 2) * 4 + 2]);
  EXPECT_EQ(e[3], pixels[(1 * 3 + 2) * 4 + 3]);  // its own alpha
}

TEST_F(Gaf4LoaderTest, ExternalAlphaPasses) {
  Write(Standard());
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  // Colour from the JPEG, alpha from the gray PNG.
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 16, 8);
  ASSERT_EQ(IMAGE_OK, loader.Decode(1, &d, 1, nullptr, nullptr));
  for (UINT y = 0; y < 8; ++y) {
    for (UINT x = 0; x < 16; ++x) {
      const BYTE* p = &pixels[(y * 16 + x) * 4];
      // Colour passed through lossy JPEG coding, hence the tolerance of 6. Alpha comes from the
      // lossless PNG and is compared exactly.
      ASSERT_NEAR(200, p[0], 6);
      ASSERT_NEAR(40 + x, p[1], 6);
      ASSERT_NEAR(90, p[2], 6);
      ASSERT_EQ(x * 16 + y, p[3]);
    }
  }
  // Flag bit 0: alpha from the picture stream (a JPEG has none: 255).
  d = RgbaDestination(pixels, 16, 8);
  // With this flag the external alpha PNG is left out of the result. Opaque 255 at both the first
  // and the last pixel shows it, since the alpha PNG holds 0 and 247 there.
  d.flags = GAF4_DEST_ALPHA_FROM_PICTURE;
  ASSERT_EQ(IMAGE_OK, loader.Decode(1, &d, 1, nullptr, nullptr));
  EXPECT_EQ(255, pixels[3]);
  EXPECT_EQ(255, pixels[(7 * 16 + 15) * 4 + 3]);

  // An alpha-only plane beside a colour destination: only the external alpha.
  std::vector<BYTE> plane(16 * 8, 0x11);
  SGaf4Destination two[2];
  two[0] = RgbaDestination(pixels, 16, 8);
  // The second destination starts as a copy of the RGBA one and is then narrowed to one byte per
  // pixel with all colour masks zero, which makes it an alpha-only plane. Its pitch must shrink to
  // 16 bytes to match plane's 16 * 8 bytes.
  two[1] = two[0];
  two[1].pitch = 16;
  two[1].bytesPerPixel = 1;
  two[1].redMask = two[1].greenMask = two[1].blueMask = 0;
  two[1].alphaMask = 0xFF;
  two[1].bits = plane.data();
  ASSERT_EQ(IMAGE_OK, loader.Decode(1, two, 2, nullptr, nullptr));
  // Pixel (5, 3) has alpha 5 * 16 + 3 = 83 and lies at plane[53]. The same value in the colour
  // destination shows that one alpha pass serves both.
  EXPECT_EQ(5 * 16 + 3, plane[3 * 16 + 5]);
  EXPECT_EQ(5 * 16 + 3, pixels[(3 * 16 + 5) * 4 + 3]);

  // Without an external alpha an alpha-only plane gets the picture's own alpha.
  std::vector<BYTE> small(3 * 2, 0);
  // Reuses the alpha-only layout for the 3x2 gray-alpha picture, so only pitch and bits change.
  // Pixel (1, 1) then lies at index 1 * 3 + 1 = 4.
  SGaf4Destination a = two[1];
  a.pitch = 3;
  a.bits = small.data();
  ASSERT_EQ(IMAGE_OK, loader.Decode(2, &a, 1, nullptr, nullptr));
  BYTE e[4];
  Pattern(1, 1, e);
  EXPECT_EQ(e[3], small[1 * 3 + 1]);
}

// Counts calls through data, which must point to an int. Returning 0 lets the decode go on. The
// count accumulates over calls, so a test resets it before measuring again.
UINT RowCount(UINT, UINT, void* data) {
  ++*static_cast<int*>(data);
  return 0;
}

TEST_F(Gaf4LoaderTest, DecodePerPixelKinds) {
  CGaf004Writer writer;
  // A single colour with alpha 0x80 makes the expected bytes of all kinds easy to derive and the
  // same for the first and last pixel.
  std::vector<BYTE> red = MakePng(2, 3, 6, [](UINT, UINT, BYTE o[4]) {
    o[0] = 255;
    o[1] = 0;
    o[2] = 0;
    o[3] = 0x80;
  });
  std::vector<BYTE> column = MakePng(1, 3, 2, Pattern);
  std::vector<BYTE> jpeg = MakeJpeg(4, 2, true, [](UINT, UINT, BYTE o[4]) { o[0] = 100; });
  writer.AddPicture().chunks.push_back(
      MakeGaf4StreamChunk(kGaf4TagPicture, 0, red.data(), red.size()));
  writer.AddPicture().chunks.push_back(
      MakeGaf4StreamChunk(kGaf4TagPicture, 0, column.data(), column.size()));
  writer.AddPicture().chunks.push_back(
      MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingJpeg, jpeg.data(), jpeg.size()));
  Write(Build(writer, kName));
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));

  // One destination of each kind over the 2x3 red picture.
  struct Case {
    // The r, g, b and a fields mean different things by kind: byte positions within the pixel for
    // kinds 0 to 2, bit masks for kinds 3, 4 and 7, and nothing for kinds 5 and 6. bpp is passed
    // on as bytesPerPixel, while pixelBytes sizes the buffer and the pitch.
    UINT kind, r, g, b, a, bpp, pixelBytes;
    std::vector<BYTE> expected;  // first pixel
  };
  // Some values traced for red 255, alpha 0x80: kind 0 puts red at byte 2 and alpha at byte 3;
  // kind 3 yields the word 0xF800, stored low byte first as 00 F8; kind 5 yields (255 * 19595) >>
  // 16 = 76; kind 6 stores the alpha. In kind 7 the alpha mask lies beyond the three bytes of the
  // pixel, so alpha has no place there.
  const Case cases[] = {
      {0, 2, 1, 0, 3, 0, 4, {0, 0, 255, 0x80}},
      {1, 0, 1, 2, 3, 0, 4, {255, 0, 0, 0xEE}},  // fourth byte kept
      {2, 2, 1, 0, 0, 0, 3, {0, 0, 255}},
      {3, 0xF800, 0x07E0, 0x001F, 0, 0, 2, {0x00, 0xF8}},
      {4, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 2, {0x00, 0x0F}},  // alpha ignored
      {5, 0, 0, 0, 0, 0, 1, {76}},
      {6, 0, 0, 0, 0, 0, 1, {0x80}},
      {7, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 3, 3, {0x00, 0x00, 0xFF}},
  };
  std::vector<std::vector<BYTE>> buffers;
  std::vector<SGaf4Destination> dests;
  for (const Case& c : cases) {
    // The fill value 0xEE lets the kind 1 case prove that its fourth byte is not written.
    buffers.emplace_back(c.pixelBytes * 2 * 3, 0xEE);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SGaf4Destination d;
    memset(&d, 0, sizeof d);
    d.size = sizeof d;
    d.kind = c.kind;
    d.pitch = static_cast<INT>(c.pixelBytes * 2);
    d.redMask = c.r;
    d.greenMask = c.g;
    d.blueMask = c.b;
    d.alphaMask = c.a;
    d.bytesPerPixel = c.bpp;
    // The destination holds a raw pointer into buffers[i], so buffers must not be resized once
    // this loop has run.
    d.bits = buffers[i].data();
    dests.push_back(d);
  }
  int rows = 0;
  ASSERT_EQ(IMAGE_OK, loader.DecodePerPixel(0, dests.data(), static_cast<UINT>(dests.size()),
                                            RowCount, &rows));
  // Eight destinations are filled in one call, yet the row function runs three times: once per
  // picture row, not once per destination and row.
  EXPECT_EQ(3, rows);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The last pixel of the buffer is column 1 of row 2, so it is right only if both the pixel
    // step and the pitch were followed through the whole picture.
    std::vector<BYTE> last(buffers[i].end() - c.pixelBytes, buffers[i].end());
    EXPECT_EQ(c.expected, std::vector<BYTE>(buffers[i].begin(), buffers[i].begin() + c.pixelBytes))
        << "kind " << c.kind;
    EXPECT_EQ(c.expected, last) << "kind " << c.kind << " (last pixel)";
  }

  // One pixel wide: every row is written.
  std::vector<BYTE> gray(3, 0);
  // Takes the kind 5 gray destination and narrows it to a pitch of one byte for the 1x3 picture.
  SGaf4Destination g = dests[5];
  g.pitch = 1;
  g.bits = gray.data();
  rows = 0;
  ASSERT_EQ(IMAGE_OK, loader.DecodePerPixel(1, &g, 1, RowCount, &rows));
  EXPECT_EQ(3, rows);
  for (UINT y = 0; y < 3; ++y) {
    BYTE e[4];
    Pattern(0, y, e);
    // The three weights add up to 65536, so the shift by 16 restores the 0 to 255 range and white
    // stays 255. The result is truncated, not rounded, and the test repeats that exactly.
    EXPECT_EQ((e[0] * 19595u + e[1] * 38469u + e[2] * 7472u) >> 16, gray[y]);
  }

  // A JPEG stream decodes per pixel without a header read of the caller's.
  std::vector<BYTE> jp(4 * 2 * 4, 0);
  SGaf4Destination j = RgbaDestination(jp, 4, 2);
  // No row function is passed here. That is accepted for the kind RgbaDestination sets, whereas
  // the first refused case below shows kind 5 rejected without one.
  ASSERT_EQ(IMAGE_OK, loader.DecodePerPixel(2, &j, 1, nullptr, nullptr));
  EXPECT_NEAR(100, jp[0], 3);
  EXPECT_EQ(255, jp[3]);

  // Refused destinations.
  struct Bad {
    UINT kind, r, bpp;
    bool row;
    ImageResult code;
  };
  const Bad bad[] = {
      {5, 0, 0, false, IMAGE_E_INVALID_DATA},  // not kind 7 without a row function
      {0, 4, 0, true, IMAGE_E_INVALID_DATA},   // byte position above 3
      {2, 3, 0, true, IMAGE_E_INVALID_DATA},   // byte position above 2
      {7, 0xFF, 5, true, IMAGE_E_INVALID_DATA}, {7, 0xFF, 0, false, IMAGE_E_INVALID_DATA},
      {8, 0, 0, true, IMAGE_E_NOT_IMPLEMENTED}, {10, 0, 0, true, IMAGE_E_NOT_IMPLEMENTED},
      {11, 0, 0, true, IMAGE_E_INVALID_DATA},
  };
  for (const Bad& b : bad) {
    // Starts from the accepted kind 0 destination, so its size, pitch and buffer are valid and the
    // refusal comes from the values overwritten below or from the missing row function.
    SGaf4Destination d = dests[0];
    d.kind = b.kind;
    d.redMask = b.r;
    d.bytesPerPixel = b.bpp;
    EXPECT_EQ(b.code, loader.DecodePerPixel(0, &d, 1, b.row ? RowCount : nullptr, &rows))
        << "kind " << b.kind;
  }
  SGaf4Destination d = dests[0];
  d.size = 12;
  EXPECT_EQ(IMAGE_E_RECORD_SIZE, loader.DecodePerPixel(0, &d, 1, RowCount, &rows));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.DecodePerPixel(0, nullptr, 1, RowCount, &rows));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.DecodePerPixel(0, dests.data(), 0, RowCount, &rows));
  // A picture index past the end is IMAGE_E_INVALIDARG here, whereas Decode answers
  // IMAGE_E_OUT_OF_RANGE and GetPictureInfo IMAGE_E_NO_CHUNK for the same mistake. Callers that
  // map codes have to know which function they called.
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.DecodePerPixel(3, dests.data(), 1, RowCount, &rows));
}

TEST_F(Gaf4LoaderTest, ChunkOrderOrdinalsAndSkippedChunks) {
  CGaf004Writer writer;
  std::vector<BYTE> a = MakePng(2, 2, 2, Pattern);
  std::vector<BYTE> b = MakePng(3, 3, 2, Pattern);
  std::vector<BYTE> moz;
  MakeMosaicRecord({{0, {1, 1, 1, 1}}}, &moz);
  SGaf4PictureSource& p = writer.AddPicture();
  p.chunks.push_back(MakeGaf4RawChunk(kGaf4TagMosaic, moz.data(), moz.size()));
  // A chunk with a tag the loader does not use. It must be stepped over without an error and
  // without taking up an ordinal.
  p.chunks.push_back(MakeGaf4RawChunk(MakeGaf4Tag('X', 'T', 'R', 'A'), "zz", 2));
  p.chunks.push_back(MakeGaf4StreamChunk(kGaf4TagPicture, 0, a.data(), a.size()));
  p.chunks.push_back(MakeGaf4StreamChunk(kGaf4TagPicture, 0, b.data(), b.size()));  // ignored
  for (const char* t : {"t0", "t1", "t2", "t3"})
    p.chunks.push_back(MakeGaf4TextChunk(kGaf4TagFileTag, t));
  p.chunks.push_back(MakeGaf4TextChunk(kGaf4TagComment, "first"));
  p.chunks.push_back(MakeGaf4TextChunk(kGaf4TagComment, "second"));
  writer.AddPicture();  // a picture without chunks
  Write(Build(writer, kName));

  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  ImageResult r;
  SGaf4PictureInfo info = Info(loader, 0, &r);
  ASSERT_EQ(IMAGE_OK, r);
  EXPECT_EQ(0, info.directory.mosaicOrdinal);
  // The picture chunk is stored third but has ordinal 1, because the unknown chunk before it is
  // not counted. The width of 2 below shows that the first of the two picture chunks wins; the
  // second is 3 wide.
  EXPECT_EQ(1, info.directory.pictureOrdinal);
  EXPECT_EQ(-1, info.directory.alphaOrdinal);
  EXPECT_EQ(2u, info.picture.width);
  // Four tags are stored and three are kept, so "t3" is dropped without an error and index 3 is
  // out of range.
  EXPECT_EQ(3u, info.directory.fileTagCount);
  char text[8] = {};
  ASSERT_EQ(IMAGE_OK, loader.ReadFileTag(0, 1, text, sizeof text));
  EXPECT_STREQ("t1", text);
  EXPECT_EQ(IMAGE_E_OUT_OF_RANGE, loader.ReadFileTag(0, 3, text, sizeof text));
  memset(text, 0, sizeof text);
  ASSERT_EQ(IMAGE_OK, loader.ReadComment(0, text, sizeof text));
  EXPECT_STREQ("first", text);

  // No chunks: info succeeds with zeros; decoding has no stream.
  SGaf4PictureInfo empty = Info(loader, 1, &r);
  ASSERT_EQ(IMAGE_OK, r);
  EXPECT_EQ(0u, empty.picture.width);
  EXPECT_EQ(-1, empty.directory.pictureOrdinal);
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 1, 1);
  EXPECT_EQ(IMAGE_E_NO_CHUNK, loader.Decode(1, &d, 1, nullptr, nullptr));
  EXPECT_EQ(IMAGE_E_NO_CHUNK, loader.DecodePerPixel(1, &d, 1, nullptr, nullptr));
}

TEST_F(Gaf4LoaderTest, EmptyFileAndClosedLoader) {
  CGaf004Writer writer;
  Write(Build(writer, kName));
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  EXPECT_EQ(0u, loader.GetPictureCount());
  ImageResult r;
  Info(loader, 0, &r);
  // In an open file without pictures index 0 is already past the end: GetPictureInfo reports a
  // missing chunk, Decode an index out of range.
  EXPECT_EQ(IMAGE_E_NO_CHUNK, r);
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 1, 1);
  EXPECT_EQ(IMAGE_E_OUT_OF_RANGE, loader.Decode(0, &d, 1, nullptr, nullptr));

  loader.Close();
  EXPECT_EQ(0u, loader.GetPictureCount());
  SGaf4ContentsInfo contents;
  // Filled with a pattern so that the zeros found afterwards must have been written by the call.
  // On a closed loader GetContentsInfo still succeeds and returns an empty record, unlike the
  // picture operations, which report IMAGE_E_NOT_OPEN.
  memset(&contents, 0xAB, sizeof contents);
  contents.size = sizeof contents;
  ASSERT_EQ(IMAGE_OK, loader.GetContentsInfo(&contents));
  EXPECT_EQ(0u, contents.version);
  EXPECT_EQ(0, contents.headerBlock[0]);
  Info(loader, 0, &r);
  EXPECT_EQ(IMAGE_E_NOT_OPEN, r);
  EXPECT_EQ(IMAGE_E_NOT_OPEN, loader.Decode(0, &d, 1, nullptr, nullptr));
  char text[4];
  EXPECT_EQ(IMAGE_E_NOT_OPEN, loader.ReadMosaicData(0, text, sizeof text));
  contents.size = 4;
  EXPECT_EQ(IMAGE_E_RECORD_SIZE, loader.GetContentsInfo(&contents));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.GetContentsInfo(nullptr));
}

TEST_F(Gaf4LoaderTest, KeysAndHandles) {
  Write(Standard());
  CGaf004Loader loader;
  // Every picture operation needs the picture key.
  ASSERT_EQ(IMAGE_OK,
            loader.OpenFile(Path().c_str(), keys.open.data(), static_cast<UINT>(keys.open.size())));
  ImageResult r;
  Info(loader, 0, &r);
  EXPECT_EQ(IMAGE_E_NO_KEY, r);
  // Lengths 0 and 1 and a null pointer are refused at SetKey itself, so a bad key does not wait
  // for the first picture to be noticed.
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.SetKey(keys.picture.data(), 0));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.SetKey(keys.picture.data(), 1));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.SetKey(nullptr, 8));
  ASSERT_EQ(IMAGE_OK, loader.SetKey(keys.picture.data(), static_cast<UINT>(keys.picture.size())));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.SetKey(keys.picture.data(), 1));  // previous key kept
  // Reading the position right after the refused one-byte key proves that the earlier key is still
  // in force. The value is compared later with the same container inside a larger file.
  const UINT plainPosition = Info(loader, 0, &r).directory.picture.position;
  EXPECT_EQ(IMAGE_OK, r);

  // The file is held open (without write sharing) until Close.
  HANDLE probe = CreateFileA(Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, probe);
  loader.Close();
  probe = CreateFileA(Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, probe);
  CloseHandle(probe);

  // The picture key survives Close and the next opening.
  std::vector<BYTE> bytes = Standard();
  std::vector<BYTE> prefixed(100 + bytes.size(), 0x5A);
  std::copy(bytes.begin(), bytes.end(), prefixed.begin() + 100);
  Write(prefixed, "outer.bin");
  HANDLE file = CreateFileA(Path("outer.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // The container starts at the handle's current file position, so the caller moves past the 100
  // prefix bytes before OpenHandle.
  ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file, 100, nullptr, FILE_BEGIN));
  ASSERT_EQ(IMAGE_OK,
            loader.OpenHandle(file, keys.open.data(), static_cast<UINT>(keys.open.size())));
  // No SetKey follows the Close above; success here depends on the loader having kept its picture
  // key.
  SGaf4PictureInfo info = Info(loader, 0, &r);
  ASSERT_EQ(IMAGE_OK, r);
  EXPECT_EQ(plainPosition + 100, info.directory.picture.position);  // absolute in the outer file
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 5, 4);
  ASSERT_EQ(IMAGE_OK, loader.Decode(0, &d, 1, nullptr, nullptr));
  BYTE e[4];
  Pattern(4, 3, e);
  EXPECT_EQ(0, memcmp(e, &pixels[(3 * 5 + 4) * 4], 4));
  loader.Close();
  // The caller's handle stays open.
  EXPECT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, nullptr, FILE_BEGIN));
  BYTE first = 0;
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, &first, 1, &got, nullptr));
  EXPECT_EQ(0x5A, first);
  CloseHandle(file);

  EXPECT_EQ(IMAGE_E_INVALID_DATA, loader.OpenHandle(INVALID_HANDLE_VALUE, keys.open.data(), 8));
  EXPECT_EQ(IMAGE_E_FILE_NOT_FOUND,
            loader.OpenFile(Path("missing.4ag").c_str(), keys.open.data(), 8));
  // A file component used as a folder: another reason.
  EXPECT_EQ(IMAGE_E_OPEN_FAILED,
            loader.OpenFile((Path() + "\\x.4ag").c_str(), keys.open.data(), 8));
  // Opened with share mode 0, so any other open of the file fails until this handle is closed. The
  // loader has to tell this apart from a missing file.
  HANDLE exclusive =
      CreateFileA(Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
  EXPECT_EQ(IMAGE_E_SHARING_VIOLATION, loader.OpenFile(Path().c_str(), keys.open.data(), 8));
  CloseHandle(exclusive);
  EXPECT_FALSE(loader.IsOpen());
}

// --- Broken files: one corruption per row, the operation that finds it and its code. ---

enum Step { OPEN, INFO, DECODE, COMMENT };

// One row of the damage table. step names the operation expected to fail first, and change edits a
// private copy of the good bytes. The picture records supply file positions and the keys allow a
// field to be scrambled again with a valid CRC, so that a check behind the CRC can be reached.
struct Corruption {
  const char* name;
  Step step;
  ImageResult code;
  std::function<void(std::vector<BYTE>&, const SGaf4PictureInfo& p0, const SGaf4PictureInfo& p1,
                     const SKeys&)>
      change;
};

TEST_F(Gaf4LoaderTest, CorruptionsGiveTheirCodes) {
  const std::vector<BYTE> good = Standard();
  Write(good);
  CGaf004Loader reference;
  ASSERT_EQ(IMAGE_OK, Open(reference));
  // Positions come from an intact file that starts at offset 0, so they can be used directly as
  // indexes into the byte vector.
  const SGaf4PictureInfo p0 = Info(reference, 0), p1 = Info(reference, 1);
  reference.Close();
  DWORD f1 = 0, f2 = 0;
  // The filler lengths depend on the open key, so offsets behind the first filler have to be
  // computed from it. The layout used is 74 bytes, f1 filler bytes, the offset table of 3 * 4 = 12
  // bytes and f2 filler bytes.
  Gaf4DeriveFillerLengths(keys.open.data(), static_cast<DWORD>(keys.open.size()), &f1, &f2);

  // Two 10-byte headers stand before this position: the data-set header at pict - 20 and the chunk
  // header at pict - 10. Behind it come the 4-byte coding word, its 2-byte CRC at pict + 4 and the
  // stream at pict + 6.
  const size_t pict = p0.directory.picture.position;  // first body byte of picture 0's "PICT"
  const size_t cmnt = p0.directory.comment.position;
  const Corruption corruptions[] = {
      {"magic", OPEN, IMAGE_E_BROKEN_FILE, [](auto& f, auto&, auto&, auto&) { f[0] = 'X'; }},
      {"version 0x0301", OPEN, IMAGE_E_FORMAT_VERSION,
       [](auto& f, auto&, auto&, auto&) { f[4] = 1; }},
      {"filler byte", OPEN, IMAGE_E_BROKEN_FILE, [](auto& f, auto&, auto&, auto&) { f[74] ^= 1; }},
      {"second filler byte", OPEN, IMAGE_E_BROKEN_FILE,
       [&](auto& f, auto&, auto&, auto&) { f[74 + f1 + 12 + f2 - 1] ^= 1; }},
      {"header block", OPEN, IMAGE_E_BROKEN_FILE, [](auto& f, auto&, auto&, auto&) { f[20] ^= 1; }},
      {"cut in the header", OPEN, IMAGE_E_BROKEN_FILE,
       [&](auto& f, auto&, auto&, auto&) { f.resize(74 + f1 + 4); }},
      {"cut before the count", OPEN, IMAGE_E_READ,
       [](auto& f, auto&, auto&, auto&) { f.resize(72); }},
      // Bounded by the file's size before the table is read (a read would give 10).
      {"huge picture count", OPEN, IMAGE_E_BROKEN_FILE,
       [](auto& f, auto&, auto&, auto&) { f[73] = 0x40; }},
      {"offset past the end", INFO, IMAGE_E_BROKEN_FILE,
       [](auto& f, auto&, auto&, auto& k) {
         // Four bytes before the end leave no room for a 10-byte header. PatchOffset renews the
         // header CRC, so the open succeeds and the fault is met when the picture is read.
         PatchOffset(f, 0, static_cast<DWORD>(f.size() - 4), k.open);
       }},
      {"offset to garbage", INFO, IMAGE_E_BROKEN_DATA,
       [](auto& f, auto&, auto&, auto& k) { PatchOffset(f, 0, 2, k.open); }},
      {"data-set CRC", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto&) { f[pict - 20] ^= 1; }},
      {"data-set tag", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto& k) {
         // The CRC is valid, so the failure comes from the wrong tag and not from the checksum,
         // unlike the row before.
         PatchChunkHeader(f, pict - 20, kGaf4TagPicture, 1, k.picture);
       }},
      {"chunk count above 0x80000000", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto& k) {
         // One above the limit, again with a valid CRC. An excessive chunk count gives
         // IMAGE_E_BROKEN_DATA, while an excessive chunk length further down gives
         // IMAGE_E_BROKEN_FILE.
         PatchChunkHeader(f, pict - 20, kGaf4TagDataSet, 0x80000001u, k.picture);
       }},
      {"chunk header CRC", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto&) { f[pict - 5] ^= 0x40; }},
      {"chunk length above 0x80000000", INFO, IMAGE_E_BROKEN_FILE,
       [&](auto& f, auto&, auto&, auto& k) {
         PatchChunkHeader(f, pict - 10, kGaf4TagPicture, 0x80000001u, k.picture);
       }},
      {"chunk past the end of the file", INFO, IMAGE_E_BROKEN_FILE,
       [&](auto& f, auto&, auto&, auto& k) {
         // The whole file size is a length below the 0x80000000 limit, but counted from a body
         // inside the file it runs past the end. This reaches the comparison with the file size
         // instead of the limit check.
         PatchChunkHeader(f, pict - 10, kGaf4TagPicture, static_cast<DWORD>(f.size()), k.picture);
       }},
      {"picture chunk shorter than its coding word", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto& k) {
         // A picture chunk needs at least 6 bytes, 4 for the coding word and 2 for its CRC, so 5
         // is the largest length that must fail. Text chunks need the 2 CRC bytes, hence the
         // lengths 1 and 0 in the next rows.
         PatchChunkHeader(f, pict - 10, kGaf4TagPicture, 5, k.picture);
       }},
      {"comment chunk shorter than its CRC", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto& k) {
         PatchChunkHeader(f, cmnt - 10, kGaf4TagComment, 1, k.picture);
       }},
      {"file tag chunk shorter than its CRC", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto& a, auto&, auto& k) {
         PatchChunkHeader(f, a.directory.fileTags[0].position - 10, kGaf4TagFileTag, 0, k.picture);
       }},
      {"coding word CRC", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto&) { f[pict + 4] ^= 1; }},
      {"coding word low bits", INFO, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto& k) { PatchCodingWord(f, pict, 0x00000100u, k.picture); }},
      {"unknown coding", INFO, IMAGE_E_UNSUPPORTED_CODING,
       [&](auto& f, auto&, auto&, auto& k) { PatchCodingWord(f, pict, 0x00020000u, k.picture); }},
      {"unknown coding (decode)", DECODE, IMAGE_E_UNSUPPORTED_CODING,
       [&](auto& f, auto&, auto&, auto& k) { PatchCodingWord(f, pict, 0x00030000u, k.picture); }},
      {"damaged PNG stream", DECODE, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto&) {
         // The CRC of the first IDAT chunk (after the signature and IHDR).
         const size_t idatLength = (png[33] << 24) | (png[34] << 16) | (png[35] << 8) | png[36];
         f[pict + 6 + 41 + idatLength] ^= 0x20;
       }},
      {"comment CRC", COMMENT, IMAGE_E_BROKEN_DATA,
       [&](auto& f, auto&, auto&, auto&) { f[cmnt] ^= 1; }},
  };
  for (const Corruption& c : corruptions) {
    SCOPED_TRACE(c.name);
    // Damage is applied to a fresh copy, so the rows do not add up and can be reordered or removed
    // freely.
    std::vector<BYTE> bytes = good;
    c.change(bytes, p0, p1, keys);
    Write(bytes, "broken.4ag");
    // The keys stay those of kName.
    CGaf004Loader loader;
    ImageResult r = loader.OpenFile(Path("broken.4ag").c_str(), keys.open.data(),
                                    static_cast<UINT>(keys.open.size()));
    if (c.step == OPEN) {
      EXPECT_EQ(c.code, r);
      // A failed open must leave the loader closed, and the later steps make no sense then, so the
      // row ends here.
      EXPECT_FALSE(loader.IsOpen());
      continue;
    }
    ASSERT_EQ(IMAGE_OK, r);
    ASSERT_EQ(IMAGE_OK, loader.SetKey(keys.picture.data(), static_cast<UINT>(keys.picture.size())));
    if (c.step == INFO) {
      Info(loader, 0, &r);
    } else if (c.step == DECODE) {
      std::vector<BYTE> pixels;
      SGaf4Destination d = RgbaDestination(pixels, 5, 4);
      r = loader.Decode(0, &d, 1, nullptr, nullptr);
    } else {
      char text[64];
      r = loader.ReadComment(0, text, sizeof text);
    }
    EXPECT_EQ(c.code, r);
    // A failed picture operation leaves the loader open and usable.
    EXPECT_TRUE(loader.IsOpen());
    // Picture 2 is not touched by the rows that get this far, so reading it shows that the failure
    // did not spoil the open file or the key.
    SGaf4PictureInfo other = Info(loader, 2, &r);
    EXPECT_EQ(IMAGE_OK, r);
    EXPECT_EQ(3u, other.picture.width);
  }
}

TEST_F(Gaf4LoaderTest, OpeningNeedsAnOpenKey) {
  Write(Standard());
  CGaf004Loader loader;
  EXPECT_EQ(IMAGE_E_NO_KEY, loader.OpenFile(Path().c_str(), nullptr, 0));
  EXPECT_EQ(IMAGE_E_NO_KEY, loader.OpenFile(Path().c_str(), keys.open.data(), 0));
  // A one-byte open key counts as no key, while SetKey answers the same length with
  // IMAGE_E_INVALIDARG.
  EXPECT_EQ(IMAGE_E_NO_KEY, loader.OpenFile(Path().c_str(), keys.open.data(), 1));
  EXPECT_FALSE(loader.IsOpen());
  // Another name gives another key: the header CRC no longer holds.
  SKeys other = KeysFor("bg0008.4ag");
  EXPECT_EQ(IMAGE_E_BROKEN_FILE, loader.OpenFile(Path().c_str(), other.open.data(),
                                                 static_cast<UINT>(other.open.size())));
  // Another content id gives another picture key: the records do not read.
  ASSERT_EQ(IMAGE_OK,
            loader.OpenFile(Path().c_str(), keys.open.data(), static_cast<UINT>(keys.open.size())));
  // The content id changes the picture key, and the file still opens with the open key of its
  // name. SetKey cannot tell that the key is wrong; the mismatch appears at the first picture
  // record read.
  SKeys wrong = KeysFor(kName, k4agProductContentId);
  loader.SetKey(wrong.picture.data(), static_cast<UINT>(wrong.picture.size()));
  ImageResult r;
  Info(loader, 0, &r);
  EXPECT_EQ(IMAGE_E_BROKEN_DATA, r);
}

TEST_F(Gaf4LoaderTest, DecodeArgumentsAndRecords) {
  Write(Standard());
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 5, 4);
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.Decode(0, nullptr, 1, nullptr, nullptr));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.Decode(0, &d, 0, nullptr, nullptr));
  // Decode refuses kind 0 although DecodePerPixel accepts it. After each refusal the field is put
  // back, so the next check meets a single fault.
  d.kind = 0;
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.Decode(0, &d, 1, nullptr, nullptr));
  d.kind = GAF4_DEST_PIXELS;
  d.size = sizeof d - 4;
  EXPECT_EQ(IMAGE_E_RECORD_SIZE, loader.Decode(0, &d, 1, nullptr, nullptr));
  d.size = sizeof d;
  d.bytesPerPixel = 5;  // refused by the stream's loader
  EXPECT_EQ(IMAGE_E_INVALID_DATA, loader.Decode(0, &d, 1, nullptr, nullptr));
  d.bytesPerPixel = 4;
  EXPECT_EQ(IMAGE_E_OUT_OF_RANGE, loader.Decode(3, &d, 1, nullptr, nullptr));
  SGaf4PictureInfo info;
  // A record one byte too large is refused just like one too small: the size must match exactly.
  // The other fields are left unset, so the answer has to rest on size alone.
  info.size = sizeof info + 1;
  EXPECT_EQ(IMAGE_E_RECORD_SIZE, loader.GetPictureInfo(0, &info));
  EXPECT_EQ(IMAGE_E_INVALIDARG, loader.GetPictureInfo(0, nullptr));
  ImageResult r;
  Info(loader, 3, &r);
  EXPECT_EQ(IMAGE_E_NO_CHUNK, r);
}

TEST_F(Gaf4LoaderTest, AlphaStreamLargerThanThePictureIsRefused) {
  CGaf004Writer writer;
  std::vector<BYTE> small = MakePng(2, 2, 2, Pattern);
  // The alpha stream is 64 pixels wide against a 2x2 picture. The colour pass must not start
  // before the sizes are compared, which the untouched 0xCD fill confirms below.
  std::vector<BYTE> big = MakePng(64, 2, 0, Pattern);
  SGaf4PictureSource& p = writer.AddPicture();
  p.chunks.push_back(MakeGaf4StreamChunk(kGaf4TagPicture, 0, small.data(), small.size()));
  p.chunks.push_back(MakeGaf4StreamChunk(kGaf4TagAlpha, 0, big.data(), big.size()));
  Write(Build(writer, kName));
  CGaf004Loader loader;
  ASSERT_EQ(IMAGE_OK, Open(loader));
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 2, 2);
  EXPECT_EQ(IMAGE_E_BROKEN_DATA, loader.Decode(0, &d, 1, nullptr, nullptr));
  EXPECT_EQ(0xCD, pixels[0]);  // nothing written
  // Without an alpha pass the picture decodes.
  d.flags = GAF4_DEST_ALPHA_FROM_PICTURE;
  EXPECT_EQ(IMAGE_OK, loader.Decode(0, &d, 1, nullptr, nullptr));
}

// calls counts up from its starting value, and cancelAt is the number of the call that cancels: 1
// stops at the first call, 20 at the twentieth. Later calls would cancel too.
struct SCancelAfter {
  int calls;
  int cancelAt;
};
// Counts before comparing, so {0, 1} cancels at once. A nonzero return asks the decode to stop.
UINT CancelAfter(void* data) {
  SCancelAfter* c = static_cast<SCancelAfter*>(data);
  return ++c->calls >= c->cancelAt ? 1 : 0;
}

TEST_F(Gaf4LoaderTest, ProgressFunctionCancels) {
  CGaf004Writer writer;
  std::vector<BYTE> tall = MakePng(4, 64, 6, Pattern);
  writer.AddPicture().chunks.push_back(
      MakeGaf4StreamChunk(kGaf4TagPicture, 0, tall.data(), tall.size()));
  Write(Build(writer, kName));
  CGaf004Loader loader;
  std::vector<BYTE> pixels;
  SGaf4Destination d = RgbaDestination(pixels, 4, 64);

  // At once: before the chunk directory is read, so even a closed loader says 20.
  {
    kptest::LogCapture log;
    SCancelAfter now = {0, 1};
    EXPECT_EQ(IMAGE_E_CANCELLED, loader.Decode(0, &d, 1, CancelAfter, &now));
    // A cancel is logged as one trace line. It is a normal outcome and must not appear as an
    // error.
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ(1, log.CountLevel(LOG_LEVEL_TRACE));
    EXPECT_TRUE(log.Contains("cancel"));
  }

  // Part-way: the rows already converted stay.
  ASSERT_EQ(IMAGE_OK, Open(loader));
  // The picture has 64 rows, so stopping at the twentieth call leaves the first row converted and
  // the last byte still at its 0xCD fill.
  SCancelAfter later = {0, 20};
  {
    kptest::LogCapture log;
    EXPECT_EQ(IMAGE_E_CANCELLED, loader.Decode(0, &d, 1, CancelAfter, &later));
    EXPECT_EQ(0, log.CountLevel(LOG_LEVEL_ERROR)) << ::testing::PrintToString(log.Lines());
  }
  BYTE e[4];
  Pattern(0, 0, e);
  EXPECT_EQ(0, memcmp(e, pixels.data(), 4));
  EXPECT_EQ(0xCD, pixels.back());
  // The loader is still usable.
  SCancelAfter never = {0, 1 << 30};
  EXPECT_EQ(IMAGE_OK, loader.Decode(0, &d, 1, CancelAfter, &never));
  Pattern(3, 63, e);
  EXPECT_EQ(0, memcmp(e, &pixels[(63 * 4 + 3) * 4], 4));
}

TEST(Gaf4Factories, VersionsAndObjects) {
  // The high word must be exactly 0x000B, and in the low word bits 8 to 15 must be clear: 0x00FF
  // passes and 0x0100 fails. 0x000AFFFF breaks both rules and reports IMAGE_E_VERSION, so the high
  // word is judged first.
  EXPECT_EQ(IMAGE_OK, Gaf4CheckVersion(0x000B0001));
  EXPECT_EQ(IMAGE_OK, Gaf4CheckVersion(0x000B00FF));
  EXPECT_EQ(IMAGE_E_VERSION_BITS, Gaf4CheckVersion(0x000B0100));
  EXPECT_EQ(IMAGE_E_VERSION, Gaf4CheckVersion(0x000AFFFF));
  EXPECT_EQ(IMAGE_E_VERSION, Gaf4CheckVersion(0x000C0000));
  IGaf004Loader* loader = nullptr;
  EXPECT_EQ(IMAGE_E_VERSION, CreateGaf004Loader(0x000A0001, &loader));
  EXPECT_EQ(nullptr, loader);
  EXPECT_EQ(IMAGE_E_INVALID_DATA, CreateGaf004Loader(kGaf4InterfaceVersion, nullptr));
  ASSERT_EQ(IMAGE_OK, CreateGaf004Loader(kGaf4InterfaceVersion, &loader));
  EXPECT_EQ(0u, loader->GetPictureCount());
  // The caller owns the object a factory returns and deletes it through the interface pointer.
  delete loader;
  IPngWriter* writer = nullptr;
  ASSERT_EQ(IMAGE_OK, CreatePngWriter(kGaf4InterfaceVersion, &writer));
  delete writer;
  EXPECT_EQ(IMAGE_E_VERSION_BITS, CreatePngWriter(0x000B0201, &writer));
  EXPECT_TRUE(InitImageUtility());
  ShutdownImageUtility();
}

TEST(Gaf4Keys, DerivationRules) {
  BYTE a[k4agKeyMaxLength], b[k4agKeyMaxLength];
  for (const char* text : {"", "generic", k4agProductContentId, "bg0000.4ag", "bu0012.4ag"}) {
    DWORD n = Derive4agKey(text, a);
    EXPECT_GE(n, k4agKeyMinLength);
    EXPECT_LE(n, k4agKeyMaxLength);
    // The returned length includes a final zero byte. The buffers are not initialised, so
    // comparisons cover the first n bytes and nothing behind them.
    EXPECT_EQ(0, a[n - 1]);
    EXPECT_EQ(n, Derive4agKey(text, b));
    EXPECT_EQ(0, memcmp(a, b, n));
  }
  // The file name, lower-cased, whatever the folder.
  DWORD n1 = Derive4agKeyFromPath("D:\\Game\\BG0003.4AG", a);
  DWORD n2 = Derive4agKeyFromPath("bg0003.4ag", b);
  ASSERT_EQ(n1, n2);
  EXPECT_EQ(0, memcmp(a, b, n1));
  EXPECT_EQ(n1, Derive4agKeyFromPath("/data/Bg0003.4ag", b));
  EXPECT_EQ(0, memcmp(a, b, n1));
  // With a backslash, a slash does not end the folder part.
  DWORD n3 = Derive4agKeyFromPath("x\\y/bg0003.4ag", b);
  // Two keys can differ in length as well as in content, so either difference is enough; the bytes
  // are compared only when the lengths agree.
  EXPECT_TRUE(n3 != n1 || memcmp(a, b, n1) != 0);
  DWORD n4 = Derive4agKeyFromPath("bg0004.4ag", b);
  EXPECT_TRUE(n4 != n1 || memcmp(a, b, n1) != 0);
  // A double-byte character whose second byte is a backslash stays in the name.
  const char dbcs[] = "\x95\x5C.4ag";  // CP932 "表" then ".4ag"
  DWORD n5 = Derive4agKeyFromPath(dbcs, a);
  DWORD n6 = Derive4agKey(dbcs, b);
  ASSERT_EQ(n5, n6);
  EXPECT_EQ(0, memcmp(a, b, n5));
}

}  // namespace
