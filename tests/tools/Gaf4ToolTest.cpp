// The gaf4 program: create containers from PNG and JPEG files, list them, and
// extract pictures through the engine's loader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/JpegWriter.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "support/ToolFixture.h"
#include "win32/Win32.h"

namespace {

// Output callback of both picture writers. The user pointer is the string that collects the file,
// and 0 reports success.
UINT Append(const void* data, UINT length, UINT, void* user) {
  auto* out = static_cast<std::string*>(user);
  out->append(static_cast<const char*>(data), length);
  return 0;
}
UINT NoFlush(void*) { return 0; }

// r, g, b, a of the test pictures.
void Colour(UINT x, UINT y, BYTE out[4]) {
  // For the 6 x 4 picture the largest values are 203, 200, 45 and 120, so the casts lose nothing.
  // The alpha changes from pixel to pixel and is never 255, so a lost or swapped channel would
  // show.
  out[0] = static_cast<BYTE>(x * 40 + y);
  out[1] = static_cast<BYTE>(200 - y * 9);
  out[2] = static_cast<BYTE>(x * y * 3);
  out[3] = static_cast<BYTE>(100 + x + y * 5);
}

// Fills four bytes, so it belongs with colour type 6 (RGBA).
void ColourPixel(SEncodePixel* p, void*) {
  BYTE c[4];
  Colour(p->x, p->y, c);
  memcpy(p->pixel, c, 4);
}

// One byte a pixel, for colour type 0 (grey). In the 16 x 8 picture the sum reaches 15 * 7 + 7 *
// 31 = 322 and wraps to 66; the check in CreateListExtract uses the same cast.
void AlphaPixel(SEncodePixel* p, void*) { p->pixel[0] = static_cast<BYTE>(p->x * 7 + p->y * 31); }

// One colour over the whole picture keeps the loss of JPEG small enough to compare with a narrow
// tolerance.
void FlatPixel(SEncodePixel* p, void*) {
  p->pixel[0] = 180;
  p->pixel[1] = 60;
  p->pixel[2] = 20;
}

// The pixel function must fill as many bytes as colorType has channels. A failure is reported with
// EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
std::string Png(UINT w, UINT h, UINT colorType, ImageEncodePixelFunc pixel) {
  std::string out;
  CPngWriter writer;
  writer.Setup(Append, NoFlush, 0, 0, &out);
  RECT rect = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  EXPECT_EQ(IMAGE_OK, writer.Write(&rect, pixel, nullptr, colorType));
  return out;
}

std::string Jpeg(UINT w, UINT h) {
  std::string out;
  CJpegWriter writer;
  writer.Setup(Append, NoFlush, &out, 0, 0, 0);
  RECT rect = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  EXPECT_EQ(IMAGE_OK, writer.Write(&rect, FlatPixel, nullptr, JPEG_WRITE_RGB, 95));
  return out;
}

// Reading position in a string that it does not own; the string must outlive the loader's calls.
struct SMem {
  const std::string* data;
  size_t pos;
};
// Gives the whole length or nothing: a read past the end returns an error and leaves buffer and
// position alone. As pos never passes the size, the subtraction cannot wrap.
UINT MemRead(void* buffer, UINT length, UINT, void* user) {
  SMem* m = static_cast<SMem*>(user);
  if (length > m->data->size() - m->pos) return 10;
  memcpy(buffer, m->data->data() + m->pos, length);
  m->pos += length;
  return 0;
}
UINT MemRewind(void* user) {
  static_cast<SMem*>(user)->pos = 0;
  return 0;
}

// Decodes an extracted PNG into RGBA bytes.
std::vector<BYTE> DecodeRgba(const std::string& png, UINT* width, UINT* height) {
  // ReadInfo has to come first, since the width and height that size the buffer are taken from the
  // loader after it.
  SMem mem = {&png, 0};
  CPngLoader loader;
  loader.Setup(MemRead, MemRewind, 0, 0, &mem);
  EXPECT_EQ(IMAGE_OK, loader.ReadInfo());
  EXPECT_EQ(6u, loader.GetColorType());
  *width = loader.GetWidth();
  *height = loader.GetHeight();
  std::vector<BYTE> pixels(*width * *height * 4);
  // The masks put red in the lowest byte of a little-endian pixel, so memory holds r, g, b, a in
  // the order Colour writes them. The pitch is exactly four bytes a pixel, which lets the tests
  // index with (y * w + x) * 4.
  SImageDestination d;
  memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.bits = pixels.data();
  d.pitch = static_cast<INT>(*width * 4);
  d.kind = IMAGE_DEST_PIXELS;
  d.bytesPerPixel = 4;
  d.redMask = 0xFF;
  d.greenMask = 0xFF00;
  d.blueMask = 0xFF0000;
  d.alphaMask = 0xFF000000;
  d.channel = -1;
  EXPECT_EQ(IMAGE_OK, loader.Decode(&d, 1, nullptr, nullptr));
  return pixels;
}

class Gaf4ToolTest : public kptest::ToolFixture {
 protected:
  Gaf4ToolTest() : ToolFixture("gaf4") {}
  // Runs before each test. photo.jpg and photo_a.png have the same size so that one can be the
  // alpha of the other; face.png is smaller and serves as the mismatch in BadInputsAreRefused.
  void SetUp() override {
    dir.write("in/face.png", Png(6, 4, 6, ColourPixel));
    dir.write("in/photo.jpg", Jpeg(16, 8));
    dir.write("in/photo_a.png", Png(16, 8, 0, AlphaPixel));
  }
};

// Each of these is wrong on the command line itself and gives 2: an option after the last picture,
// an origin of one number, a fourth tag, an index that is no number. The last line shows that none
// of the refused create commands left a container.
TEST_F(Gaf4ToolTest, HelpAndWrongArguments) {
  std::string out;
  EXPECT_EQ(0, Run("--help", &out));
  EXPECT_NE(std::string::npos, out.find("gaf4 create OUT.4ag [--content-id ID]"));
  EXPECT_EQ(2, Run(""));
  EXPECT_EQ(2, Run("frobnicate x"));
  EXPECT_EQ(2, Run("create " + P("a.4ag")));
  EXPECT_EQ(2, Run("create " + P("a.4ag") + " " + P("in/face.png") + " --comment late"));
  EXPECT_EQ(2, Run("create " + P("a.4ag") + " --origin 1 " + P("in/face.png")));
  EXPECT_EQ(2, Run("create " + P("a.4ag") + " --mosaic 2,0,0,1,1 " + P("in/face.png")));
  EXPECT_EQ(2, Run("create " + P("a.4ag") + " --mosaic 0,0,0,0,1 " + P("in/face.png")));
  EXPECT_EQ(2,
            Run("create " + P("a.4ag") + " --tag a --tag b --tag c --tag d " + P("in/face.png")));
  EXPECT_EQ(2, Run("create " + P("a.4ag") + " --content-id " + std::string(64, 'x') + " " +
                   P("in/face.png")));
  EXPECT_EQ(2, Run("extract " + P("a.4ag") + " x " + P("o.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.4ag"));
}

TEST_F(Gaf4ToolTest, CreateListExtract) {
  const std::string container = P("bu0001.4ag");
  const std::string comment = kp::text::Cp932ToUtf8("表情 \"笑\"");
  // Options belong to the picture that follows them: origin, comment and mosaics to the first
  // face.png, the alpha to photo.jpg, --no-tags to the last. The comment stands in single quotes
  // because it contains double ones.
  ASSERT_EQ(0,
            Run("create " + container + " --origin -3,700 --comment '" + comment +
                "' --mosaic 0,10,12,4,5 --mosaic 1,0,0,2,3 " + P("in/face.png") + " --alpha " +
                P("in/photo_a.png") + " " + P("in/photo.jpg") + " --no-tags " + P("in/face.png")));
  std::string out;
  // Without --tag a picture is tagged with its file name, and picture 1 also with that of its
  // alpha file. Quotes inside the comment are listed with a backslash.
  ASSERT_EQ(0, Run("list " + container, &out));
  EXPECT_EQ("0 6x4 png rgba origin=-3,700 mosaic=2 tag=\"face.png\" comment=\"" +
                kp::text::Cp932ToUtf8("表情 \\\"笑\\\"") +
                "\"\n"
                "1 16x8 jpeg rgb alpha=png:16x8 tag=\"photo.jpg\" tag=\"photo_a.png\"\n"
                "2 6x4 png rgba\n",
            out);

  // The engine's loader reads the container with the keys of its name.
  CGaf004Loader loader;
  // The key is derived from the name in upper case while the file on disk is in lower case, so
  // opening it also shows that case does not matter.
  BYTE key[k4agKeyMaxLength];
  DWORD length = Derive4agKeyFromPath("BU0001.4AG", key);
  ASSERT_EQ(IMAGE_OK, loader.OpenFile((dir.enginePath() + "bu0001.4ag").c_str(), key, length));
  SGaf4ContentsInfo contents;
  contents.size = sizeof contents;
  ASSERT_EQ(IMAGE_OK, loader.GetContentsInfo(&contents));
  EXPECT_STREQ("generic", reinterpret_cast<const char*>(contents.headerBlock));
  EXPECT_EQ(3u, loader.GetPictureCount());
  loader.Close();

  // Picture 0 comes back exactly (the origin record after the PNG does not disturb it).
  UINT w = 0, h = 0;
  ASSERT_EQ(0, Run("extract " + container + " 0 " + P("p0.png")));
  std::vector<BYTE> p0 = DecodeRgba(dir.read("p0.png"), &w, &h);
  ASSERT_EQ(6u, w);
  ASSERT_EQ(4u, h);
  // PNG is lossless, so the bytes must match exactly.
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) {
      BYTE c[4];
      Colour(x, y, c);
      ASSERT_EQ(0, memcmp(c, &p0[(y * w + x) * 4], 4)) << x << "," << y;
    }
  }
  // Picture 1: the JPEG's colour with the external alpha.
  ASSERT_EQ(0, Run("extract " + container + " 1 " + P("p1.png")));
  std::vector<BYTE> p1 = DecodeRgba(dir.read("p1.png"), &w, &h);
  ASSERT_EQ(16u, w);
  // The colour went through JPEG and may be off by up to 4. The alpha came from a PNG and must be
  // exact.
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) {
      const BYTE* p = &p1[(y * w + x) * 4];
      ASSERT_NEAR(180, p[0], 4);
      ASSERT_NEAR(60, p[1], 4);
      ASSERT_NEAR(20, p[2], 4);
      ASSERT_EQ(static_cast<BYTE>(x * 7 + y * 31), p[3]);
    }
  }
  // The container holds pictures 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(1, Run("extract " + container + " 3 " + P("p3.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "p3.png"));
}

// list is given no content ID, yet opens the container: the file has to supply whatever else is
// needed besides the name. An explicit --tag takes the place of the file name.
TEST_F(Gaf4ToolTest, ContentIdAndNameMakeTheKeys) {
  const std::string product = P("bg0002.4ag");
  ASSERT_EQ(0, Run("create " + product + " --content-id '" + k4agProductContentId + "' --tag T " +
                   P("in/face.png")));
  std::string out;
  ASSERT_EQ(0, Run("list " + product, &out));
  EXPECT_EQ("0 6x4 png rgba tag=\"T\"\n", out);
  // A renamed container no longer opens: its key came from its name.
  std::filesystem::copy_file(dir.path() / "bg0002.4ag", dir.path() / "bg0003.4ag");
  EXPECT_EQ(1, Run("list " + P("bg0003.4ag"), &out));
  // Upper case names give the same key.
  std::filesystem::create_directory(dir.path() / "up");
  // The copy lies in a folder of its own, so it cannot meet the original where file names ignore
  // case. It also shows that the folder has no part in the key.
  std::filesystem::copy_file(dir.path() / "bg0002.4ag", dir.path() / "up" / "BG0002.4AG");
  EXPECT_EQ(0, Run("list " + P("up/BG0002.4AG"), &out));
}

// The first input has the right extension but is no picture, so the contents must decide. The
// alpha of 16 x 8 does not fit the 6 x 4 picture. All of these give 1, and no container may be
// left behind.
TEST_F(Gaf4ToolTest, BadInputsAreRefused) {
  dir.write("in/text.png", "not a picture");
  EXPECT_EQ(1, Run("create " + P("x.4ag") + " " + P("in/text.png")));
  EXPECT_EQ(1, Run("create " + P("x.4ag") + " " + P("in/missing.png")));
  // An alpha picture larger than its picture.
  EXPECT_EQ(
      1, Run("create " + P("x.4ag") + " --alpha " + P("in/photo_a.png") + " " + P("in/face.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.4ag"));
  dir.write("junk.4ag", std::string(200, 'G'));
  EXPECT_EQ(1, Run("list " + P("junk.4ag")));
  EXPECT_EQ(1, Run("list " + P("none.4ag")));
}

}  // namespace
