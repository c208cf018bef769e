// CPng: a whole PNG picture held in memory as 4-byte pixels (red, green, blue,
// alpha in memory order), loaded from and saved to files through the PNG
// loader and writer, with a per-row progress function and a hook that sees
// (and may change) every block of file bytes read or written.
#pragma once

#include "Lib/user/gaf004/PngLoader.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "win32/Win32Types.h"

// Formats of a CPng: the PNG colour type used when saving.
enum : UINT {
  CPNG_FORMAT_GRAY8 = 0,        // colour type 0
  CPNG_FORMAT_GRAY_ALPHA8 = 1,  // colour type 4
  CPNG_FORMAT_RGB8 = 2,         // colour type 2
  CPNG_FORMAT_RGBA8 = 3,        // colour type 6
};

// Called once per row loaded or saved with (row, height, data); result unused.
typedef UINT (*PngRowProgressFunc)(UINT row, UINT height, void* data);
// Called on every block of file bytes with (bytes, length, offset of the bytes
// from the picture's start, data); may change the bytes.
typedef void (*PngDataHookFunc)(BYTE* bytes, UINT length, UINT offset, void* data);

class IPng {
 public:
  virtual ~IPng() = default;
  // Stores three values that nothing reads.
  virtual void SetReserved(UINT_PTR a, UINT_PTR b, UINT_PTR c) = 0;
  virtual ImageResult SetFormat(UINT format) = 0;
  virtual ImageResult LoadFromHandle(HANDLE handle, PngRowProgressFunc progress, void* progressData,
                                     PngDataHookFunc hook, void* hookData, UINT offsetBase) = 0;
  virtual ImageResult LoadFromFile(const char* path, PngRowProgressFunc progress,
                                   void* progressData, PngDataHookFunc hook, void* hookData) = 0;
  // Writes the rectangle (null: the whole picture; else clipped to it).
  virtual ImageResult SaveToHandle(HANDLE handle, const RECT* rect, PngRowProgressFunc progress,
                                   void* progressData, PngDataHookFunc hook, void* hookData,
                                   UINT offsetBase) = 0;
  virtual ImageResult SaveToFile(const char* path, const RECT* rect, PngRowProgressFunc progress,
                                 void* progressData, PngDataHookFunc hook, void* hookData) = 0;
  virtual ImageResult Create(UINT width, UINT height) = 0;
  virtual void Release() = 0;
  virtual BYTE* GetPixels() = 0;
  virtual const BYTE* GetPixels() const = 0;
  virtual UINT GetPitch() const = 0;
  virtual UINT GetWidth() const = 0;
  virtual UINT GetHeight() const = 0;
  virtual UINT GetFormat() const = 0;
};

class CPng : public IPng {
 public:
  CPng() = default;
  ~CPng() override;
  CPng(const CPng&) = delete;
  CPng& operator=(const CPng&) = delete;

  void SetReserved(UINT_PTR a, UINT_PTR b, UINT_PTR c) override;
  ImageResult SetFormat(UINT format) override;
  ImageResult LoadFromHandle(HANDLE handle, PngRowProgressFunc progress, void* progressData,
                             PngDataHookFunc hook, void* hookData, UINT offsetBase) override;
  ImageResult LoadFromFile(const char* path, PngRowProgressFunc progress, void* progressData,
                           PngDataHookFunc hook, void* hookData) override;
  ImageResult SaveToHandle(HANDLE handle, const RECT* rect, PngRowProgressFunc progress,
                           void* progressData, PngDataHookFunc hook, void* hookData,
                           UINT offsetBase) override;
  ImageResult SaveToFile(const char* path, const RECT* rect, PngRowProgressFunc progress,
                         void* progressData, PngDataHookFunc hook, void* hookData) override;
  ImageResult Create(UINT width, UINT height) override;
  void Release() override;
  BYTE* GetPixels() override { return m_pixels; }
  const BYTE* GetPixels() const override { return m_pixels; }
  UINT GetPitch() const override { return m_pitch; }
  UINT GetWidth() const override { return m_width; }
  UINT GetHeight() const override { return m_height; }
  UINT GetFormat() const override { return m_format; }

 private:
  void StoreCallbacks(PngRowProgressFunc progress, void* progressData, PngDataHookFunc hook,
                      void* hookData);
  static UINT ReadHook(void* buffer, UINT length, UINT phase, void* picture);
  static UINT RewindHook(void* picture);
  static void PixelSink(const SDecodedPixel* pixel, void* picture);
  static UINT WriteHook(const void* data, UINT length, UINT phase, void* picture);
  static UINT FlushHook(void* picture);
  static void PixelSource(SEncodePixel* pixel, void* picture);

  CPngLoader m_loader;
  CPngWriter m_writer;
  UINT m_width = 0;
  UINT m_height = 0;
  UINT m_pitch = 0;
  UINT m_format = CPNG_FORMAT_RGBA8;
  BYTE* m_pixels = nullptr;
  PngRowProgressFunc m_progress = nullptr;
  void* m_progressData = nullptr;
  PngDataHookFunc m_hook = nullptr;
  void* m_hookData = nullptr;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  BYTE* m_current = nullptr;
  DWORD m_start = 0;
  UINT m_offsetBase = 0;
  BYTE* m_hookBuffer = nullptr;
  UINT m_hookBufferSize = 0;
  UINT_PTR m_reserved[3] = {0, 0, 0};
};
