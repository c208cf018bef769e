/*
 * Holds a picture as four bytes per pixel and moves it between memory and PNG files. Loading and
 * saving hand static hooks to m_loader and m_writer, with the CPng itself as user data; the hooks
 * do the file access and copy single pixels. They share m_handle, m_start and m_current, which
 * belong to the operation in progress, so one object can run only one load or save at a time. An
 * optional data hook sees each block on its way and may change it.
 */
#include "Lib/user/gaf004/Png.h"

#include <cstdlib>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

// Takes the place of a missing progress function, so the pixel hooks can call m_progress without a
// null check.
UINT NoProgress(UINT, UINT, void*) { return 0; }

// The handle's current position; false when it cannot be read.
bool CurrentPosition(HANDLE handle, DWORD* position) {
  LONG high = 0;
  const DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
  // 0xFFFFFFFF can also be a real low half of a position; only GetLastError tells the two apart.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = low;
  return true;
}

}  // namespace

CPng::~CPng() {
  Release();
  std::free(m_hookBuffer);
}

void CPng::SetReserved(UINT_PTR a, UINT_PTR b, UINT_PTR c) {
  m_reserved[0] = a;
  m_reserved[1] = b;
  m_reserved[2] = c;
}

ImageResult CPng::SetFormat(UINT format) {
  // SaveToHandle uses the format as an index into a four-entry table, so this limit keeps that
  // lookup in range. The stored pixels do not change.
  KP_FAIL_IF(format > CPNG_FORMAT_RGBA8, IMAGE_E_INVALIDARG);
  m_format = format;
  return IMAGE_OK;
}

ImageResult CPng::Create(UINT width, UINT height) {
  // In 32 bits, 40000 x 40000 x 4 would wrap to 2105032704 and pass the limit below; in 64 bits it
  // is 6400000000 and is refused.
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
  KP_FAIL_IF(bytes == 0, IMAGE_E_INVALIDARG);
  Release();
  // The old pixels are already gone at this point, so a failure leaves an empty picture. The size
  // is tested first, and malloc runs only when it is within the limit.
  KP_FAIL_IF(bytes > 0x7FFFFFFFu || !(m_pixels = static_cast<BYTE*>(std::malloc(bytes))),
             IMAGE_E_OUTOFMEMORY);
  m_width = width;
  m_height = height;
  m_pitch = width * 4;
  m_format = CPNG_FORMAT_RGBA8;
  return IMAGE_OK;
}

void CPng::Release() {
  std::free(m_pixels);
  m_pixels = nullptr;
  m_width = 0;
  m_height = 0;
  m_pitch = 0;
}

void CPng::StoreCallbacks(PngRowProgressFunc progress, void* progressData, PngDataHookFunc hook,
                          void* hookData) {
  m_progress = progress ? progress : NoProgress;
  m_progressData = progressData;
  m_hook = hook;
  m_hookData = hookData;
}

// --- Loading -----------------------------------------------------------------------

UINT CPng::ReadHook(void* buffer, UINT length, UINT, void* picture) {
  CPng* self = static_cast<CPng*>(picture);
  DWORD position = 0;
  // Taken before ReadFile moves it. The data hook gets the offset from the start of the PNG, so
  // the first block of a picture at 4096 in a larger file has offset 0.
  KP_FAIL_IF(!CurrentPosition(self->m_handle, &position), IMAGE_E_SEEK);
  DWORD read = 0;
  if (!ReadFile(self->m_handle, buffer, length, &read, nullptr)) read = 0;
  if (self->m_hook)
    self->m_hook(static_cast<BYTE*>(buffer), read, position - self->m_start, self->m_hookData);
  // A short read gives a nonzero result, and so does a failed one, whose count was set to 0.
  return read < length ? 1 : 0;
}

UINT CPng::RewindHook(void* picture) {
  CPng* self = static_cast<CPng*>(picture);
  LONG high = 0;
  // Goes back to where the PNG began, not to the start of the file. Passing &high makes the low
  // part count as unsigned, so a start beyond 2 GB is not taken as negative.
  SetFilePointer(self->m_handle, static_cast<LONG>(self->m_start), &high, FILE_BEGIN);
  return 0;
}

void CPng::PixelSink(const SDecodedPixel* p, void* picture) {
  CPng* self = static_cast<CPng*>(picture);
  // The row start is found only at x 0 and then stepped by four bytes, so the pixels of a row must
  // arrive from left to right. At width 200, row 3 starts at byte 2400.
  if (p->x == 0) self->m_current = self->m_pixels + static_cast<size_t>(self->m_pitch) * p->y;
  BYTE* out = self->m_current;
  out[0] = p->red;
  out[1] = p->green;
  out[2] = p->blue;
  out[3] = p->alpha;
  self->m_current += 4;
  if (p->x + 1 == p->width) self->m_progress(p->y, p->height, self->m_progressData);
}

ImageResult CPng::LoadFromHandle(HANDLE handle, PngRowProgressFunc progress, void* progressData,
                                 PngDataHookFunc hook, void* hookData, UINT offsetBase) {
  StoreCallbacks(progress, progressData, hook, hookData);
  ImageResult r = m_loader.Setup(ReadHook, RewindHook, 0, 0, this);
  if (r != IMAGE_OK) return r;
  m_offsetBase = offsetBase;
  KP_FAIL_IF(!CurrentPosition(handle, &m_start), IMAGE_E_SEEK);
  Release();
  // Must be set before ReadInfo, because the read and rewind hooks work on m_handle. The handle
  // stays the caller's to close.
  m_handle = handle;
  r = m_loader.ReadInfo();
  if (r == IMAGE_OK) r = Create(m_loader.GetWidth(), m_loader.GetHeight());
  if (r == IMAGE_OK) r = m_loader.DecodeToCallback(PixelSink, this);
  if (r != IMAGE_OK) {
    LOG_ERROR("gr=%u", r);
    // Drops a partly decoded picture; the previous one was already released above.
    Release();
    return r;
  }
  // Runs after Create, which sets the format to RGBA8. The pixels keep four bytes each; the format
  // records the file's kind so that a later save writes the same one.
  switch (m_loader.GetColorType()) {
    case PNG_KIND_GRAY: m_format = CPNG_FORMAT_GRAY8; break;
    case PNG_KIND_GRAY_ALPHA: m_format = CPNG_FORMAT_GRAY_ALPHA8; break;
    case PNG_KIND_RGB: m_format = CPNG_FORMAT_RGB8; break;
    default: m_format = CPNG_FORMAT_RGBA8; break;
  }
  return IMAGE_OK;
}

ImageResult CPng::LoadFromFile(const char* path, PngRowProgressFunc progress, void* progressData,
                               PngDataHookFunc hook, void* hookData) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  KP_FAIL_IF(h == INVALID_HANDLE_VALUE, IMAGE_E_OPEN_FAILED);
  const ImageResult r = LoadFromHandle(h, progress, progressData, hook, hookData, 0);
  CloseHandle(h);
  m_handle = INVALID_HANDLE_VALUE;
  return r;
}

// --- Saving ------------------------------------------------------------------------

UINT CPng::WriteHook(const void* data, UINT length, UINT, void* picture) {
  CPng* self = static_cast<CPng*>(picture);
  DWORD position = 0;
  KP_FAIL_IF(!CurrentPosition(self->m_handle, &position), IMAGE_E_SEEK);
  const void* bytes = data;
  if (self->m_hook) {
    // The data to write is const, so the hook works on a copy. The buffer only grows, and if
    // realloc fails the old block is still owned and freed later.
    if (self->m_hookBufferSize < length) {
      BYTE* grown = static_cast<BYTE*>(std::realloc(self->m_hookBuffer, length));
      KP_FAIL_IF(!grown, IMAGE_E_OUTOFMEMORY);
      self->m_hookBuffer = grown;
      self->m_hookBufferSize = length;
    }
    std::memcpy(self->m_hookBuffer, data, length);
    // With a start of 4096, a base of 100 and a position of 4196, the hook is given offset 200.
    self->m_hook(self->m_hookBuffer, length, position + self->m_offsetBase - self->m_start,
                 self->m_hookData);
    bytes = self->m_hookBuffer;
  }
  DWORD written = 0;
  KP_FAIL_IF(!WriteFile(self->m_handle, bytes, length, &written, nullptr) || written < length,
             IMAGE_E_WRITE);
  return IMAGE_OK;
}

UINT CPng::FlushHook(void*) { return 0; }

void CPng::PixelSource(SEncodePixel* p, void* picture) {
  CPng* self = static_cast<CPng*>(picture);
  if (p->x == 0)
    self->m_current = self->m_pixels + static_cast<size_t>(self->m_pitch) * (p->top + p->y) +
                      4 * static_cast<size_t>(p->left);
  std::memcpy(p->pixel, self->m_current, 4);
  self->m_current += 4;
  if (p->x + 1 == p->width) self->m_progress(p->y, p->height, self->m_progressData);
}

ImageResult CPng::SaveToHandle(HANDLE handle, const RECT* rect, PngRowProgressFunc progress,
                               void* progressData, PngDataHookFunc hook, void* hookData,
                               UINT offsetBase) {
  StoreCallbacks(progress, progressData, hook, hookData);
  KP_FAIL_IF(!m_pixels || m_width == 0 || m_height == 0, IMAGE_E_NO_PIXELS);
  ImageResult r = m_writer.Setup(WriteHook, FlushHook, 0, 0, this);
  if (r != IMAGE_OK) return r;
  RECT area{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
  if (rect) {
    area = *rect;
    // Clips the rectangle to the picture: at 100 x 80, (-5, 10, 200, 40) becomes (0, 10, 100, 40).
    if (area.left < 0) area.left = 0;
    if (area.top < 0) area.top = 0;
    if (area.right > static_cast<LONG>(m_width)) area.right = static_cast<LONG>(m_width);
    if (area.bottom > static_cast<LONG>(m_height)) area.bottom = static_cast<LONG>(m_height);
    KP_FAIL_IF(area.left >= area.right || area.top >= area.bottom, IMAGE_E_EMPTY_RECT);
  }
  m_offsetBase = offsetBase;
  KP_FAIL_IF(!CurrentPosition(handle, &m_start), IMAGE_E_SEEK);
  m_handle = handle;
  // Indexed by m_format, so the order must match the CPNG_FORMAT values.
  static constexpr UINT kColorTypes[] = {PNG_KIND_GRAY, PNG_KIND_GRAY_ALPHA, PNG_KIND_RGB,
                                         PNG_KIND_RGBA};
  r = m_writer.Write(&area, PixelSource, this, kColorTypes[m_format]);
  if (r != IMAGE_OK) {
    // The picture stays as it was: a failed save loses nothing in memory.
    LOG_ERROR("gr=%u", r);
    return r;
  }
  std::free(m_hookBuffer);
  // Pointer and size are reset together; a stale size would make WriteHook skip the allocation and
  // copy into null.
  m_hookBuffer = nullptr;
  m_hookBufferSize = 0;
  return IMAGE_OK;
}

ImageResult CPng::SaveToFile(const char* path, const RECT* rect, PngRowProgressFunc progress,
                             void* progressData, PngDataHookFunc hook, void* hookData) {
  // Checked before the file is opened, because CREATE_ALWAYS would empty an existing file.
  KP_FAIL_IF(!m_pixels, IMAGE_E_NO_PIXELS);
  HANDLE h =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  KP_FAIL_IF(h == INVALID_HANDLE_VALUE, IMAGE_E_OPEN_FAILED);
  const ImageResult r = SaveToHandle(h, rect, progress, progressData, hook, hookData, 0);
  CloseHandle(h);
  m_handle = INVALID_HANDLE_VALUE;
  return r;
}
