// JPEG writing: gray and RGB round trips, 4096-byte blocks, failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImageLoaderFixtures.h"
#include "Lib/user/gaf004/JpegLoader.h"
#include "Lib/user/gaf004/JpegWriter.h"

namespace {

using namespace imgtest;

// Drives CJpegWriter with a computed gradient, reads the result back through CJpegLoader and
// compares every pixel within a tolerance. A Source travels as the callback's user pointer,
// counting calls and noting whether each one carried the rectangle's own corner. SmoothPixel
// serves both directions: it feeds the writer and later recomputes the expected colors. The second
// test goes through refused arguments first, then sinks that fail while output is being written.
struct Source {
  UINT calls = 0;
  bool positionsOk = true;
  RECT rect{};
};

// A smooth picture: the pixel at (left + x, top + y) of an endless gradient.
void SmoothPixel(SEncodePixel* p, void* user) {
  Source* s = static_cast<Source*>(user);
  ++s->calls;
  if (p->left != s->rect.left || p->top != s->rect.top) s->positionsOk = false;
  const int x = p->left + static_cast<int>(p->x), y = p->top + static_cast<int>(p->y);
  // For the round-trip rectangle nothing wraps: x stays in 5..104 and y in 7..86, so the three
  // channels peak at 208, 172 and 225. A wrap would put a hard edge into the picture and raise the
  // JPEG error.
  p->pixel[0] = static_cast<BYTE>(x * 2);
  p->pixel[1] = static_cast<BYTE>(y * 2);
  p->pixel[2] = static_cast<BYTE>(128 + x - y);
  // JPEG carries no alpha; the round trip expects 0xFF there, so this value must not come through.
  p->pixel[3] = 0x99;
}

TEST(JpegWriterTest, GrayAndRgbRoundTrip) {
  for (UINT kind : {JPEG_WRITE_GRAY, JPEG_WRITE_RGB}) {
    Source src;
    src.rect = {5, 7, 105, 87};  // 100 x 80
    MemSink sink;
    CJpegWriter writer;
    ASSERT_EQ(writer.Setup(MemWrite, MemFlush, &sink, 0, 0, 0), IMAGE_OK);
    ASSERT_EQ(writer.Write(&src.rect, SmoothPixel, &src, kind, 95), IMAGE_OK);
    EXPECT_EQ(src.calls, 8000u);
    EXPECT_TRUE(src.positionsOk);
    EXPECT_EQ(sink.flushes, 1);
    // The last block may be partial and is left out; writing i + 1 also avoids underflow when no
    // block was written.
    for (size_t i = 0; i + 1 < sink.blockSizes.size(); ++i) EXPECT_EQ(sink.blockSizes[i], 4096u);

    MemSource in;
    in.data = sink.data;
    CJpegLoader loader;
    loader.Setup(MemJpegRead, MemRewind, 0, 0, &in);
    ASSERT_EQ(loader.ReadInfo(), IMAGE_OK);
    EXPECT_EQ(loader.GetWidth(), 100u);
    EXPECT_EQ(loader.GetHeight(), 80u);
    EXPECT_EQ(loader.GetColorSpace(), kind == JPEG_WRITE_GRAY ? JPEG_SPACE_GRAY : JPEG_SPACE_RGB);
    std::vector<uint32_t> argb(100 * 80);
    SImageDestination d = ArgbDestination(argb, 100);
    ASSERT_EQ(loader.Decode(&d, 1, nullptr, nullptr), IMAGE_OK);
    int worst = 0;
    for (UINT y = 0; y < 80; ++y) {
      for (UINT x = 0; x < 100; ++x) {
        SEncodePixel p{};
        p.left = 5, p.top = 7, p.x = x, p.y = y;
        Source ignored;
        ignored.rect = src.rect;
        SmoothPixel(&p, &ignored);
        const uint32_t v = argb[y * 100 + x];
        const int got[3] = {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                            static_cast<int>(v & 0xFF)};
        for (int c = 0; c < 3; ++c) {
          // A gray picture takes its sample from pixel[0], and the loader must repeat it in all
          // three channels.
          const int want = kind == JPEG_WRITE_GRAY ? p.pixel[0] : p.pixel[c];
          worst = std::max(worst, std::abs(got[c] - want));
        }
        EXPECT_EQ(v >> 24, 0xFFu);
      }
    }
    // JPEG is lossy, so the largest channel difference is bounded instead of requiring equality.
    EXPECT_LE(worst, 12) << kind;
  }
}

TEST(JpegWriterTest, Failures) {
  Source src;
  src.rect = {0, 0, 200, 200};
  CJpegWriter writer;
  EXPECT_EQ(writer.Write(&src.rect, SmoothPixel, &src, 2, 80), IMAGE_E_NOT_SETUP);
  MemSink sink;
  EXPECT_EQ(writer.Setup(MemWrite, nullptr, &sink, 0, 0, 0), IMAGE_E_INVALIDARG);
  ASSERT_EQ(writer.Setup(MemWrite, MemFlush, &sink, 0, 0, 0), IMAGE_OK);
  EXPECT_EQ(writer.Write(nullptr, SmoothPixel, &src, 2, 80), IMAGE_E_INVALIDARG);
  EXPECT_EQ(writer.Write(&src.rect, nullptr, &src, 2, 80), IMAGE_E_INVALIDARG);
  EXPECT_EQ(writer.Write(&src.rect, SmoothPixel, &src, 3, 80), IMAGE_E_UNSUPPORTED);
  EXPECT_EQ(writer.Write(&src.rect, SmoothPixel, &src, 0, 80), IMAGE_E_UNSUPPORTED);
  RECT empty{10, 10, 10, 20};
  EXPECT_EQ(writer.Write(&empty, SmoothPixel, &src, 2, 80), IMAGE_E_EMPTY_RECT);
  // None of the refused calls above may have written a byte.
  EXPECT_TRUE(sink.data.empty());

  sink.failAfter = 4096;  // the second block fails
  EXPECT_EQ(writer.Write(&src.rect, SmoothPixel, &src, 2, 100), IMAGE_E_JPEG);
  // Assigning in place keeps the address given to Setup valid, so the writer goes on without
  // another Setup.
  sink = MemSink{};
  sink.failAfter = 0;  // the last, partial block fails
  RECT tiny{0, 0, 2, 2};
  EXPECT_EQ(writer.Write(&tiny, SmoothPixel, &src, 1, 80), IMAGE_E_JPEG);
  sink = MemSink{};
  sink.failFlush = true;
  EXPECT_EQ(writer.Write(&tiny, SmoothPixel, &src, 1, 80), IMAGE_E_JPEG);
  sink = MemSink{};
  EXPECT_EQ(writer.Write(&tiny, SmoothPixel, &src, 1, 80), IMAGE_OK);
  // FF D8 is the start-of-image marker that opens a JPEG stream.
  EXPECT_EQ(static_cast<uint8_t>(sink.data[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(sink.data[1]), 0xD8);
}

}  // namespace
