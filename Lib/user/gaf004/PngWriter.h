// PNG writing over libpng: CPngWriter pulls every pixel of a rectangle from a
// pixel function and writes an 8-bit-per-sample, non-interlaced PNG through
// the caller's write function.
#pragma once

#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32Types.h"

struct png_struct_def;
struct png_info_def;

// One pixel to encode, shared by the PNG and JPEG writers. The writer fills
// the positions; the pixel function fills `pixel` with as many samples as the
// picture has: gray; gray, alpha; red, green, blue; or red, green, blue, alpha.
struct SEncodePixel {
  UINT width;  // of the rectangle
  UINT height;
  UINT x;  // inside the rectangle; the source pixel is at left + x, top + y
  UINT y;
  INT left;  // the rectangle's origin
  INT top;
  BYTE pixel[4];
};

typedef void (*ImageEncodePixelFunc)(SEncodePixel* pixel, void* user);
// Fills `row` with row y of the picture, as many samples per pixel as its
// colour type has.
typedef void (*ImageEncodeRowFunc)(UINT y, BYTE* row, void* user);
// (data, length, phase, user data) -> 0 or a failure value.
typedef UINT (*ImageWriteFunc)(const void* data, UINT length, UINT phase, void* user);
// (user data) -> 0 or a failure value.
typedef UINT (*ImageFlushFunc)(void* user);

class IPngWriter {
 public:
  virtual ~IPngWriter() = default;
  // Stores the functions and the user data; 4 when either function is null.
  virtual ImageResult Setup(ImageWriteFunc write, ImageFlushFunc flush, UINT_PTR reservedA,
                            UINT_PTR reservedB, void* user) = 0;
  // Writes the rectangle (right and bottom exclusive) as a PNG of the colour
  // type 0 (gray), 2 (RGB), 4 (gray and alpha) or 6 (RGBA).
  virtual ImageResult Write(const RECT* rect, ImageEncodePixelFunc pixel, void* user,
                            UINT colorType) = 0;
};

class CPngWriter : public IPngWriter {
 public:
  CPngWriter() = default;
  ~CPngWriter() override;
  CPngWriter(const CPngWriter&) = delete;
  CPngWriter& operator=(const CPngWriter&) = delete;

  ImageResult Setup(ImageWriteFunc write, ImageFlushFunc flush, UINT_PTR reservedA,
                    UINT_PTR reservedB, void* user) override;
  ImageResult Write(const RECT* rect, ImageEncodePixelFunc pixel, void* user,
                    UINT colorType) override;

  // The zlib level (0..9; -1 the library's default) and the PNG filter mask
  // (0: the library's choice) of the writes that follow.
  void SetCompression(int level, int filters);
  // Writes a width x height picture of the colour type row by row, each row
  // filled by the row function: the fast path for callers that hold rows.
  ImageResult WriteRows(UINT width, UINT height, ImageEncodeRowFunc row, void* user,
                        UINT colorType);

 private:
  void DestroyPngWriteStruct();
  ImageResult Encode(UINT width, UINT height, UINT colorType, ImageEncodeRowFunc row, void* user);

  static void PngWriteData(png_struct_def* png, unsigned char* data, size_t length);
  static void PngFlushData(png_struct_def* png);
  static void PngWriterError(png_struct_def* png, const char* message);
  static void PngWriterWarning(png_struct_def* png, const char* message);

  png_struct_def* m_png = nullptr;
  png_info_def* m_info = nullptr;
  ImageWriteFunc m_write = nullptr;
  ImageFlushFunc m_flush = nullptr;
  void* m_user = nullptr;
  UINT_PTR m_reserved[2] = {0, 0};
  UINT m_phase = 0;
  int m_level = -1;
  int m_filters = 0;
};
