// JPEG writing over libjpeg (library version 62): CJpegWriter pulls every pixel
// of a rectangle from a pixel function and writes a gray or RGB JPEG through
// the caller's write function in 4096-byte blocks.
#pragma once

#include "Lib/user/gaf004/PngWriter.h"  // SEncodePixel and the writer callbacks
#include "win32/Win32Types.h"

// Kinds of JPEG the writer makes.
enum : UINT {
  JPEG_WRITE_GRAY = 1,  // one component: the first pixel byte
  JPEG_WRITE_RGB = 2,   // three components: red, green, blue
};

class IJpegWriter {
 public:
  virtual ~IJpegWriter() = default;
  // Stores the functions and the user data; 4 when either function is null.
  virtual ImageResult Setup(ImageWriteFunc write, ImageFlushFunc flush, void* user,
                            UINT_PTR reservedA, UINT_PTR reservedB, UINT_PTR reservedC) = 0;
  // Writes the rectangle (right and bottom exclusive) at libjpeg's quality 0..100.
  virtual ImageResult Write(const RECT* rect, ImageEncodePixelFunc pixel, void* user, UINT kind,
                            int quality) = 0;
};

class CJpegWriter : public IJpegWriter {
 public:
  CJpegWriter() = default;
  ~CJpegWriter() override = default;
  CJpegWriter(const CJpegWriter&) = delete;
  CJpegWriter& operator=(const CJpegWriter&) = delete;

  ImageResult Setup(ImageWriteFunc write, ImageFlushFunc flush, void* user, UINT_PTR reservedA,
                    UINT_PTR reservedB, UINT_PTR reservedC) override;
  ImageResult Write(const RECT* rect, ImageEncodePixelFunc pixel, void* user, UINT kind,
                    int quality) override;

  // Used by the destination manager.
  ImageWriteFunc WriteFunction() const { return m_write; }
  ImageFlushFunc FlushFunction() const { return m_flush; }
  void* UserData() const { return m_user; }
  UINT Phase() const { return m_phase; }

 private:
  ImageWriteFunc m_write = nullptr;
  ImageFlushFunc m_flush = nullptr;
  void* m_user = nullptr;
  UINT_PTR m_reserved[3] = {0, 0, 0};
  UINT m_phase = 0;
};
