// PNG writing: every colour type round-trips through the loader; argument
// failures; write and flush failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageLoaderFixtures.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "Lib/user/gaf004/PngWriter.h"

namespace {

using namespace imgtest;

// The picture the writer pulls its pixels from. rect is the part to write, and positionsOk stays
// false after the first call whose rectangle differs from it.
struct Source {
  std::vector<uint8_t> rgba;  // 4 bytes a pixel of a larger picture
  UINT stride = 0;            // pixels a row
  bool positionsOk = true;
  RECT rect{};
};

// Called by the writer for a pixel; user must be the Source. x and y count from the rectangle's
// corner, left and top from the source's.
void PullPixel(SEncodePixel* p, void* user) {
  Source* s = static_cast<Source*>(user);
  if (p->left != s->rect.left || p->top != s->rect.top ||
      p->width != static_cast<UINT>(s->rect.right - s->rect.left) ||
      p->height != static_cast<UINT>(s->rect.bottom - s->rect.top))
    s->positionsOk = false;
  // With stride 20, left 3, top 2, x 1 and y 0 this is (2 * 20 + 3 + 1) * 4 = 176.
  const size_t at = ((p->top + p->y) * s->stride + p->left + p->x) * 4;
  for (int i = 0; i < 4; ++i) p->pixel[i] = s->rgba[at + i];
}

// i * 37 alone would repeat every 256 bytes; the added i / 7 shifts each repeat, so a pixel taken
// from the wrong place shows up.
Source MakeSource(UINT width, UINT height) {
  Source s;
  s.stride = width;
  for (UINT i = 0; i < width * height * 4; ++i)
    s.rgba.push_back(static_cast<uint8_t>(i * 37 + i / 7));
  return s;
}

TEST(PngWriterTest, EveryColorTypeRoundTrips) {
  Source src = MakeSource(20, 15);
  // Left, top and width all differ from one another and from the stride, so mixing them up changes
  // the result.
  src.rect = {3, 2, 20, 14};  // 17 x 12 inside the source
  for (UINT colorType : {0u, 2u, 4u, 6u}) {
    MemSink sink;
    CPngWriter writer;
    ASSERT_EQ(writer.Setup(MemWrite, MemFlush, 0, 0, &sink), IMAGE_OK);
    ASSERT_EQ(writer.Write(&src.rect, PullPixel, &src, colorType), IMAGE_OK) << colorType;
    EXPECT_TRUE(src.positionsOk);
    EXPECT_GE(sink.flushes, 1);

    MemSource in;
    // The loader reads back exactly the bytes the writer produced.
    in.data = sink.data;
    CPngLoader loader;
    loader.Setup(MemPngRead, MemRewind, 0, 0, &in);
    ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
    EXPECT_EQ(loader.GetWidth(), 17u);
    EXPECT_EQ(loader.GetHeight(), 12u);
    EXPECT_EQ(loader.GetBitDepth(), 8u);
    EXPECT_EQ(loader.GetColorType(), colorType);
    EXPECT_EQ(loader.GetInterlaceType(), 0u);
    std::vector<uint32_t> argb(17 * 12);
    SImageDestination d = ArgbDestination(argb, 17);
    ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
    for (UINT y = 0; y < 12; ++y) {
      for (UINT x = 0; x < 17; ++x) {
        // The same source pixel that PullPixel delivered, worked out here without its help.
        const uint8_t* p = &src.rgba[((2 + y) * 20 + 3 + x) * 4];
        uint32_t expected = 0;
        switch (colorType) {
          // Gray takes the first pulled byte, and the product copies it into red, green and blue:
          // 0x25 becomes 0x252525.
          case 0: expected = 0xFF000000u | p[0] * 0x010101u; break;
          // Gray with alpha takes its alpha from the second pulled byte, not the fourth.
          case 4: expected = (static_cast<uint32_t>(p[1]) << 24) | p[0] * 0x010101u; break;
          // The fourth pulled byte is dropped, and the loader fills in full alpha.
          case 2: expected = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2]; break;
          case 6:
            expected = (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
            break;
        }
        ASSERT_EQ(argb[y * 17 + x], expected) << colorType << " " << x << "," << y;
      }
    }
  }
}

TEST(PngWriterTest, ArgumentFailures) {
  Source src = MakeSource(4, 4);
  CPngWriter writer;
  RECT r{0, 0, 4, 4};
  // Even good arguments are refused until Setup has succeeded.
  EXPECT_EQ(writer.Write(&r, PullPixel, &src, 6), IMAGE_E_NOT_SETUP);
  MemSink sink;
  EXPECT_EQ(writer.Setup(nullptr, MemFlush, 0, 0, &sink), IMAGE_E_INVALIDARG);
  EXPECT_EQ(writer.Setup(MemWrite, nullptr, 0, 0, &sink), IMAGE_E_INVALIDARG);
  ASSERT_EQ(writer.Setup(MemWrite, MemFlush, 0, 0, &sink), IMAGE_OK);
  EXPECT_EQ(writer.Write(nullptr, PullPixel, &src, 6), IMAGE_E_INVALIDARG);
  EXPECT_EQ(writer.Write(&r, nullptr, &src, 6), IMAGE_E_INVALIDARG);
  // Type 3 is PNG's palette form, which this writer does not offer; 1 is no PNG colour type at
  // all.
  EXPECT_EQ(writer.Write(&r, PullPixel, &src, 3), IMAGE_E_UNSUPPORTED);
  EXPECT_EQ(writer.Write(&r, PullPixel, &src, 1), IMAGE_E_UNSUPPORTED);
  // Ten rows high but 10 - 10 = 0 pixels wide.
  RECT empty{10, 10, 10, 20};
  EXPECT_EQ(writer.Write(&empty, PullPixel, &src, 6), IMAGE_E_EMPTY_RECT);
  // The height is 2 - 5 = -3. As a UINT that would be 4294967293 rows, so it has to be refused as
  // signed values.
  RECT inverted{0, 5, 4, 2};
  EXPECT_EQ(writer.Write(&inverted, PullPixel, &src, 6), IMAGE_E_EMPTY_RECT);
  // All the refusals above come before the first byte is written.
  EXPECT_TRUE(sink.data.empty());
}

TEST(PngWriterTest, FailedWritesAreReported) {
  Source src = MakeSource(64, 64);
  src.rect = {0, 0, 64, 64};
  for (size_t failAfter : {size_t{0}, size_t{40}, size_t{200}}) {
    // A new sink and writer for each limit, so no run inherits state from the one before.
    MemSink sink;
    sink.failAfter = failAfter;
    CPngWriter writer;
    writer.Setup(MemWrite, MemFlush, 0, 0, &sink);
    EXPECT_EQ(writer.Write(&src.rect, PullPixel, &src, 6), IMAGE_E_WRITE) << failAfter;
  }
  MemSink sink;
  // A failing flush is reported with the same code as a failing write.
  sink.failFlush = true;
  CPngWriter writer;
  writer.Setup(MemWrite, MemFlush, 0, 0, &sink);
  EXPECT_EQ(writer.Write(&src.rect, PullPixel, &src, 6), IMAGE_E_WRITE);
  // The writer serves the next picture after a failure.
  sink.failFlush = false;
  // Drops the bytes of the failed picture, so that the signature checked below belongs to the new
  // one. The writer goes on without a second Setup.
  sink.data.clear();
  EXPECT_EQ(writer.Write(&src.rect, PullPixel, &src, 2), IMAGE_OK);
  EXPECT_EQ(sink.data.compare(1, 3, "PNG"), 0);
}

}  // namespace
