// JPEG reading over libjpeg (library version 62): CJpegLoader reads through the
// caller's read function in 4096-byte blocks and decodes row by row into
// SImageDestination records or hands every pixel to a pixel function. libjpeg
// errors end the operation with 33 instead of ending the program.
#pragma once

#include "Lib/user/gaf004/ImageLoader.h"
#include "win32/Win32Types.h"

// Output colour spaces libjpeg chooses (J_COLOR_SPACE values).
enum : UINT {
  JPEG_SPACE_UNKNOWN = 0,
  JPEG_SPACE_GRAY = 1,
  JPEG_SPACE_RGB = 2,
};

// Size of the blocks the loader asks of the read function.
enum : UINT { JPEG_READ_BLOCK = 4096 };

// ReadInfo records width, height, colour space and progressive flag;
// DecodeToCallback decodes by the colour space recorded by the last ReadInfo
// (35 without one, or when it is neither gray nor RGB); Decode takes
// destinations of kinds 7 and 11, and a count of 0 decodes into nothing.
class IJpegLoader : public IImageLoaderOf<JpegReadFunc> {
 public:
  virtual bool IsProgressive() = 0;
  virtual UINT GetColorSpace() = 0;
};

class CJpegLoader : public IJpegLoader {
 public:
  CJpegLoader() = default;
  ~CJpegLoader() override = default;
  CJpegLoader(const CJpegLoader&) = delete;
  CJpegLoader& operator=(const CJpegLoader&) = delete;

  ImageResult Setup(JpegReadFunc read, ImageRewindFunc rewind, UINT_PTR reservedA,
                    UINT_PTR reservedB, void* user) override;
  ImageResult ReadInfo() override;
  ImageResult DecodeToCallback(ImagePixelFunc pixel, void* user) override;
  ImageResult Decode(SImageDestination* destinations, UINT count, ImageProgressFunc progress,
                     void* progressData) override;
  UINT GetWidth() override { return m_width; }
  UINT GetHeight() override { return m_height; }
  bool IsProgressive() override { return m_progressive != 0; }
  UINT GetColorSpace() override { return m_colorSpace; }

  // Used by the source manager.
  JpegReadFunc ReadFunction() const { return m_source.read; }
  ImageRewindFunc RewindFunction() const { return m_source.rewind; }
  void* UserData() const { return m_source.user; }
  UINT Phase() const { return m_phase; }

 private:
  template <class Body>
  ImageResult RunDecompressor(Body body);

  SImageSource<JpegReadFunc> m_source;
  UINT m_phase = IMAGE_PHASE_IDLE;
  UINT m_width = 0;
  UINT m_height = 0;
  UINT m_colorSpace = JPEG_SPACE_UNKNOWN;
  BYTE m_progressive = 0;
};
