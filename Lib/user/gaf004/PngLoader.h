// PNG reading over libpng: CPngLoader decodes a PNG, read through the caller's
// read and rewind functions, row by row into SImageDestination records or
// hands every pixel to a pixel function.
//
// Pictures of 1, 2 or 4 bits per sample are unpacked to one byte a sample
// (gray levels scaled to 0..255, palette indices kept); 16-bit samples are
// cut to their high byte; transparency chunks are not applied; interlaced
// pictures are refused (8).
#pragma once

#include "Lib/user/gaf004/ImageLoader.h"
#include "win32/Win32Types.h"

struct png_struct_def;
struct png_info_def;

// PNG colour types, as in the IHDR chunk.
enum : UINT {
  PNG_KIND_GRAY = 0,
  PNG_KIND_RGB = 2,
  PNG_KIND_PALETTE = 3,
  PNG_KIND_GRAY_ALPHA = 4,
  PNG_KIND_RGBA = 6,
};

// ReadInfo reads the picture up to its first image data; Decode takes at
// least one destination.
class IPngLoader : public IImageLoaderOf<PngReadFunc> {
 public:
  virtual UINT GetBitDepth() = 0;
  virtual UINT GetColorType() = 0;
  virtual UINT GetInterlaceType() = 0;
  virtual UINT GetCompressionType() = 0;
  virtual UINT GetFilterType() = 0;
  // Colour type with an alpha channel (gray and alpha, RGBA).
  virtual bool HasAlpha() = 0;
};

class CPngLoader : public IPngLoader {
 public:
  CPngLoader() = default;
  ~CPngLoader() override;
  CPngLoader(const CPngLoader&) = delete;
  CPngLoader& operator=(const CPngLoader&) = delete;

  ImageResult Setup(PngReadFunc read, ImageRewindFunc rewind, UINT_PTR reservedA,
                    UINT_PTR reservedB, void* user) override;
  ImageResult ReadInfo() override;
  ImageResult DecodeToCallback(ImagePixelFunc pixel, void* user) override;
  ImageResult Decode(SImageDestination* destinations, UINT count, ImageProgressFunc progress,
                     void* progressData) override;
  UINT GetWidth() override { return m_width; }
  UINT GetHeight() override { return m_height; }
  UINT GetBitDepth() override { return m_bitDepth; }
  UINT GetColorType() override { return m_colorType; }
  UINT GetInterlaceType() override { return m_interlace; }
  UINT GetCompressionType() override { return m_compression; }
  UINT GetFilterType() override { return m_filter; }
  bool HasAlpha() override { return (m_colorType & 4) != 0; }

  // The code recorded by the last libpng error, or 18 when none was recorded.
  ImageResult GetLastPngError() const;

 private:
  ImageResult CreatePngReadStruct();
  void DestroyPngReadStruct();
  ImageResult ReadPngHeader();
  template <class Pass>
  ImageResult RunRowPass(Pass pass);
  // The row passes: each allocates its row buffer into *row (freed by RunRowPass).
  ImageResult DecodeRowsToCallback(unsigned char* volatile* row, ImagePixelFunc pixel, void* user);
  ImageResult DecodeRows(unsigned char* volatile* row, SImageDestination* destinations, UINT count,
                         ImageProgressFunc progress, void* progressData);

  static void PngReadData(png_struct_def* png, unsigned char* buffer, size_t length);
  static void PngLoaderError(png_struct_def* png, const char* message);
  static void PngLoaderWarning(png_struct_def* png, const char* message);

  png_struct_def* m_png = nullptr;
  png_info_def* m_info = nullptr;
  SImageSource<PngReadFunc> m_source;
  UINT m_phase = IMAGE_PHASE_IDLE;
  UINT m_width = 0;
  UINT m_height = 0;
  UINT m_bitDepth = 0;
  UINT m_colorType = 0;
  UINT m_interlace = 0;
  UINT m_compression = 0;
  UINT m_filter = 0;
  ImageResult m_lastError = IMAGE_OK;
};

// The image-result code of a libpng message: the first of "oversubscribed",
// "crc error", "not a png file", "invalid chunk length", "incorrect data check"
// (9), "read error" (10), "write error" (11) found in the lower-cased message;
// 18 when none is.
ImageResult MapPngErrorMessage(const char* message);

// User data of ReadPngFromHandle and RewindPngHandle: a PNG that starts at
// `start` in an open file.
struct SPngHandleSource {
  HANDLE handle;
  DWORD start;
};

// Reads `length` bytes from the source's handle; 10 on a failed or short read.
UINT ReadPngFromHandle(void* buffer, UINT length, UINT phase, void* source);
// Moves the handle back to the start position; 21 on failure.
UINT RewindPngHandle(void* source);
