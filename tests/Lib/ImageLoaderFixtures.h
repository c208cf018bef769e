// Test fixtures of the picture codecs: PNG and JPEG pictures made here with
// libpng and libjpeg directly, in-memory sources and sinks for the loaders'
// and writers' callbacks, and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lib/user/gaf004/ImageLoader.h"
#include "win32/Win32Types.h"

namespace imgtest {

// --- PNG pictures -----------------------------------------------------------------

struct PngSpec {
  UINT width = 4;
  UINT height = 3;
  int colorType = 2;  // PNG colour type
  int bitDepth = 8;
  bool interlace = false;
  // One value per sample, rows from the top, samples of a pixel in PNG order;
  // values fit the bit depth. Palette pictures hold one index per pixel.
  std::vector<uint16_t> samples;
  std::vector<uint8_t> palette;  // r, g, b triples
  std::vector<uint8_t> trns;     // palette alpha values (palette pictures)
  bool grayTrns = false;         // a tRNS chunk on a gray or RGB picture
};

// A picture description of that size, colour type and bit depth (no samples).
inline PngSpec PngSpecOf(UINT width, UINT height, int colorType, int bitDepth = 8) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = colorType;
  spec.bitDepth = bitDepth;
  return spec;
}

int SamplesPerPixel(int colorType);
// Fills spec.samples with a pattern that uses the whole range of the depth.
void FillPattern(PngSpec& spec, unsigned seed = 1);
std::string EncodePng(const PngSpec& spec);

// The 8-bit value our loader gives for a sample of that depth (gray levels
// scaled to 0..255, 16-bit samples cut to their high byte).
uint8_t ScaledSample(uint16_t sample, int bitDepth);
// The (r, g, b, a) the loader gives for pixel (x, y) of the picture described.
void ExpectedRgba(const PngSpec& spec, UINT x, UINT y, uint8_t out[4]);

// Rewrites the CRC of the chunk at `offset` (its length field) after the
// chunk's data was changed.
void FixChunkCrc(std::string& png, size_t offset);
// Offset of the first chunk of the given type, or npos.
size_t FindChunk(const std::string& png, const char* type);

// --- JPEG pictures ----------------------------------------------------------------

struct JpegSpec {
  UINT width = 33;
  UINT height = 21;
  int components = 3;  // 1 gray, 3 RGB, 4 CMYK
  bool progressive = false;
  int quality = 90;
};
// A smooth pattern so that decoding stays close to it.
std::vector<uint8_t> JpegPattern(const JpegSpec& spec);
std::string EncodeJpeg(const JpegSpec& spec);

// Decodes with libjpeg alone (memory source): samples in the output colour
// space, rows from the top; components gets the output's component count.
std::vector<uint8_t> ReferenceJpegDecode(const std::string& jpeg, int* components,
                                         UINT* width = nullptr, UINT* height = nullptr);

// --- Memory sources and sinks -----------------------------------------------------

struct MemSource {
  std::string data;
  size_t pos = 0;
  int rewinds = 0;
  int reads = 0;
  std::vector<UINT> phases;  // the phase of every read
  bool failReads = false;    // every read fails
  UINT block = 0;            // JPEG form: largest block delivered (0: the capacity)
};

UINT MemPngRead(void* buffer, UINT length, UINT phase, void* user);
UINT MemJpegRead(void* buffer, UINT* length, UINT phase, void* user);
UINT MemRewind(void* user);

struct MemSink {
  std::string data;
  std::vector<UINT> blockSizes;
  int flushes = 0;
  size_t failAfter = SIZE_MAX;  // writes fail once this many bytes were taken
  bool failFlush = false;
};

UINT MemWrite(const void* data, UINT length, UINT phase, void* user);
UINT MemFlush(void* user);

// Progress function over an int counter: cancels when it reaches 0.
UINT CountdownProgress(void* data);

// A 32-bit ARGB destination over a caller's buffer.
SImageDestination ArgbDestination(std::vector<uint32_t>& pixels, UINT width);

// --- Decode results -----------------------------------------------------------------

// The pixels a DecodeToCallback delivered (as ARGB), and whether they came in
// row order.
struct CallbackPixels {
  std::vector<uint32_t> pixels;
  bool orderOk = true;
  UINT next = 0;
};
// The pixel function that fills a CallbackPixels.
void CollectPixel(const SDecodedPixel* p, void* user);

// Channel masks (red, green, blue, alpha) of 32-bit destinations in the plain
// byte orders of the four channels, then of the three colours with the fourth
// byte kept (no alpha mask).
extern const UINT kByteOrderMasks[8][4];

// Decodes the loader's picture (width x height) with one set of masks twice,
// into buffers one pixel wider than the picture filled with 0x77777777: into
// that destination alone (a loader may have its library write the byte order
// itself), and beside a second destination that receives nothing (which
// keeps the loader on the row converters).
template <class Loader>
void DecodeDirectAndConverted(Loader& loader, const UINT masks[4], UINT width, UINT height,
                              std::vector<uint32_t>* direct, std::vector<uint32_t>* converted) {
  direct->assign(static_cast<size_t>(width + 1) * height, 0x77777777);
  converted->assign(direct->size(), 0x77777777);
  SImageDestination d[2] = {ArgbDestination(*direct, width + 1), {}};
  d[0].redMask = masks[0], d[0].greenMask = masks[1], d[0].blueMask = masks[2],
  d[0].alphaMask = masks[3];
  ASSERT_EQ(loader.Decode(d, 1, nullptr, nullptr), IMAGE_OK);
  d[0].bits = reinterpret_cast<BYTE*>(converted->data());
  d[1] = d[0];
  d[1].kind = IMAGE_DEST_NONE;
  ASSERT_EQ(loader.Decode(d, 2, nullptr, nullptr), IMAGE_OK);
}

// --- Log capture ------------------------------------------------------------------

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // A line at `level` containing `part`.
  bool Contains(const std::string& part, DWORD level) const;

  struct Line {
    DWORD level;
    std::string text;
  };
  std::vector<Line> lines;
};

}  // namespace imgtest
