/*
 * Turns a rectangle of a surface into PNG bytes by lending a PNG writer two working callbacks, one
 * that fetches the next pixel and one that puts finished bytes into the file handle. Both work
 * from one state record on the stack, which carries the handle, the locked bits and the channel
 * masks to them. The writer is set up before the surface is locked, and the lock is held just
 * while the picture is written.
 */
#include "Common/Utilitys/SurfaceToPng.h"

#include <cstring>

#include "Common/DirectGraphics/PixelFormat.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32.h"

namespace {

constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Handed to the writer's functions as their user data. The handle comes first
// so that the write function can take the state as the address of a handle.
struct SSurfacePngState {
  HANDLE file;
  const BYTE* bits;
  INT pitch;
  DWORD bytesPerPixel;
  DWORD masks[4];      // red, green, blue, alpha
  BYTE rightShift[4];  // the channel's lowest bit
  BYTE leftShift[4];   // widens the channel to 8 bits
  const BYTE* source;  // the next pixel to read
};

UINT FlushNothing(void*) { return 0; }

// Relies on a row's pixels being asked for from left to right: the source pointer is set afresh at
// x 0 and then moves on by one pixel a call.
void SurfacePixel(SEncodePixel* p, void* user) {
  SSurfacePngState* s = static_cast<SSurfacePngState*>(user);
  if (p->x == 0) {
    s->source = s->bits + (static_cast<ptrdiff_t>(p->top) + p->y) * s->pitch +
                static_cast<ptrdiff_t>(p->left) * s->bytesPerPixel;
  }
  DWORD v = 0;
  // Gathers the bytes low byte first, so formats of 1 to 4 bytes share one path. With a red mask
  // of 0xF800, the pixel 0xF800 gives 31 after the right shift by 11 and 248 after the left shift
  // by 3.
  for (DWORD b = 0; b < s->bytesPerPixel; ++b) v |= static_cast<DWORD>(s->source[b]) << (8 * b);
  s->source += s->bytesPerPixel;
  for (int c = 0; c < 3; ++c)
    p->pixel[c] = static_cast<BYTE>(((v & s->masks[c]) >> s->rightShift[c]) << s->leftShift[c]);
  // The surface's own alpha is not written.
  p->pixel[3] = 255;
}

}  // namespace

UINT WritePngBytesToHandle(const void* data, UINT length, UINT, void* user) {
  const HANDLE file = *static_cast<const HANDLE*>(user);
  DWORD written = 0;
  KP_FAIL_IF(!WriteFile(file, data, length, &written, nullptr) || written < length, IMAGE_E_WRITE);
  return 0;
}

HRESULT WriteSurfaceRectAsPng(HANDLE file, CSSurface* surface, const RECT* rect) {
  KP_FAIL_IF(!file || file == INVALID_HANDLE_VALUE || !surface, E_INVALIDARG);
  const LONG width = static_cast<LONG>(surface->GsGetWidth());
  const LONG height = static_cast<LONG>(surface->GsGetFifthField());
  RECT r = {0, 0, width, height};
  if (rect) {
    r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > width) r.right = width;
    if (r.bottom > height) r.bottom = height;
  }
  // Also catches a rectangle wholly outside the surface: with left at 700 and a width of 640,
  // right is clipped to 640 and lies before left.
  KP_FAIL_IF(r.left >= r.right || r.top >= r.bottom, kInvalidData);

  SFormatPixelInfo info;
  // SurfacePixel packs a pixel into 32 bits, so a wider format has to be refused here.
  KP_FAIL_IF(!GetFormatPixelInfo(surface->GetFormat(), &info) || info.bytesPerPixel == 0 ||
                 info.bytesPerPixel > 4,
             kInvalidData);
  SSurfacePngState state;
  std::memset(&state, 0, sizeof state);
  state.file = file;
  state.bytesPerPixel = info.bytesPerPixel;
  state.masks[0] = info.redMask;
  state.masks[1] = info.greenMask;
  state.masks[2] = info.blueMask;
  state.masks[3] = info.alphaMask;
  for (int c = 0; c < 4; ++c)
    AnalyzeColorMask(state.masks[c], state.bytesPerPixel, &state.leftShift[c], &state.rightShift[c],
                     nullptr);

  IPngWriter* writer = nullptr;
  ImageResult code = CreatePngWriter(kGaf4InterfaceVersion, &writer);
  if (code != IMAGE_OK) return LOG_HR(ImageResultToHResult(code));

  HRESULT hr = S_OK;
  code = writer->Setup(WritePngBytesToHandle, FlushNothing, 0, 0, &state);
  if (code != IMAGE_OK) {
    hr = LOG_HR(ImageResultToHResult(code));
  } else {
    void* bits = nullptr;
    INT pitch = 0;
    hr = surface->LockRect(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) {
      LOG_HR(hr);
    } else {
      state.bits = static_cast<const BYTE*>(bits);
      state.pitch = pitch;
      code = writer->Write(&r, SurfacePixel, &state, 6);
      if (code != IMAGE_OK) hr = LOG_HR(ImageResultToHResult(code));
      // Reached after a failed write too, so that the surface does not stay locked.
      surface->UnlockRect();
    }
  }
  delete writer;
  return hr;
}
