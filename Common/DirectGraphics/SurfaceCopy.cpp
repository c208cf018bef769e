/*
 * Fills and copies rectangles of pixels between surfaces, textures and the screen, converting
 * between formats on the CPU. The texture functions take level 0 and hand it to the surface
 * functions, which check or clamp the rectangles, lock the memory and run the pixel loops. Copies
 * meet in CopySurfaceRect and ConvertPixelRect, which never scale: the destination rectangle has
 * the size of the source one. A screen copy first brings the whole screen into a temporary
 * system-memory surface and then continues as an ordinary surface copy. Surface levels and locks
 * taken on the way are given back on the failure paths too.
 */
#include "Common/DirectGraphics/SurfaceCopy.h"

#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/VFS.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "cpu/CpuDispatch.h"
#include "d3dx9/D3DX9.h"

namespace {

// A known format with a pixel size this code reads and writes.
bool GetCopyFormatInfo(D3DFORMAT format, SFormatPixelInfo* info) {
  if (!GetFormatPixelInfo(format, info)) return false;  // logged
  const DWORD size = info->bytesPerPixel;
  // ReadPixel and WritePixel treat every size other than 1 and 2 as four bytes, so other sizes
  // have to be stopped here.
  KP_FAIL_IF(size != 1 && size != 2 && size != 4, false);
  return true;
}

// The value is zero-extended to 32 bits so that the format's masks apply directly. The memcpy
// calls avoid any demand on the alignment of p.
DWORD ReadPixel(const BYTE* p, DWORD size) {
  switch (size) {
    case 1: return *p;
    case 2: {
      WORD value;
      std::memcpy(&value, p, 2);
      return value;
    }
    default: {
      DWORD value;
      std::memcpy(&value, p, 4);
      return value;
    }
  }
}

// Sizes 1 and 2 keep only the low bits of the value.
void WritePixel(BYTE* p, DWORD size, DWORD value) {
  switch (size) {
    case 1: *p = static_cast<BYTE>(value); break;
    case 2: {
      const WORD v = static_cast<WORD>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    default: std::memcpy(p, &value, 4); break;
  }
}

// Eight set bits starting at a byte boundary.
bool ByteWideMask(DWORD mask) {
  return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// One row of 32-bit pixels: the bits of keep taken over, those of set set,
// with the widest vectors the processor has.
KP_WIDEST_VECTORS
void CopyRowMasked(BYTE* __restrict out, const BYTE* __restrict in, INT width, DWORD keep,
                   DWORD set) {
  // The __restrict pointers promise that the two rows do not overlap; overlapping rows would make
  // the result undefined.
  for (INT column = 0; column < width; ++column) {
    DWORD pixel;
    std::memcpy(&pixel, in + 4 * size_t(column), 4);
    pixel = (pixel & keep) | set;
    std::memcpy(out + 4 * size_t(column), &pixel, 4);
  }
}

// Inside the surface of the description and not empty.
bool RectInside(const RECT& r, const D3DSURFACE_DESC& desc) {
  // Right and bottom are exclusive, so right equal to the width is still inside. A rectangle of
  // zero width or height is refused.
  return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
         r.right <= static_cast<LONG>(desc.Width) && r.bottom <= static_cast<LONG>(desc.Height);
}

}  // namespace

// Tries three ways, fastest first: a plain row copy for equal formats, a masked copy for 32-bit
// formats that differ only in alpha, and a channel-by-channel conversion for the rest. The
// pointers address the first pixel of each rectangle and the caller guarantees that both cover
// width by height pixels; nothing is checked against a surface here. False means that a format is
// not supported, and nothing has been written then.
bool ConvertPixelRect(void* destination, INT destinationPitch, D3DFORMAT destinationFormat,
                      const void* source, INT sourcePitch, D3DFORMAT sourceFormat, INT width,
                      INT height) {
  SFormatPixelInfo dst, src;
  KP_FAIL_IF(!GetCopyFormatInfo(destinationFormat, &dst) || !GetCopyFormatInfo(sourceFormat, &src),
             false);
  BYTE* out = static_cast<BYTE*>(destination);
  const BYTE* in = static_cast<const BYTE*>(source);

  if (destinationFormat == sourceFormat) {
    // A negative width becomes 0 before the cast, which would otherwise turn it into a huge byte
    // count.
    const size_t rowBytes = size_t(width > 0 ? width : 0) * src.bytesPerPixel;
    for (INT row = 0; row < height; ++row) {
      std::memcpy(out, in, rowBytes);
      out += destinationPitch;
      in += sourcePitch;
    }
    return true;
  }

  // 32-bit pixels with the same byte-wide colour channels: the colours are kept
  // and only the alpha byte is taken over, set opaque or cleared.
  if (src.bytesPerPixel == 4 && dst.bytesPerPixel == 4 && src.redMask == dst.redMask &&
      src.greenMask == dst.greenMask && src.blueMask == dst.blueMask && ByteWideMask(src.redMask) &&
      ByteWideMask(src.greenMask) && ByteWideMask(src.blueMask) &&
      (src.alphaMask == 0 || dst.alphaMask == 0 || src.alphaMask == dst.alphaMask) &&
      (dst.alphaMask == 0 || ByteWideMask(dst.alphaMask))) {
    // From X8R8G8B8 to A8R8G8B8, keep is 0x00FFFFFF and set is 0xFF000000, so 0x12345678 becomes
    // 0xFF345678. In the other direction set is 0 and the top byte is cleared.
    const DWORD keep = src.redMask | src.greenMask | src.blueMask | (dst.alphaMask & src.alphaMask);
    const DWORD set = src.alphaMask == 0 ? dst.alphaMask : 0;
    for (INT row = 0; row < height; ++row) {
      CopyRowMasked(out, in, width, keep, set);
      in += sourcePitch;
      out += destinationPitch;
    }
    return true;
  }

  // Channels in the order alpha, red, green, blue.
  const DWORD srcMasks[4] = {src.alphaMask, src.redMask, src.greenMask, src.blueMask};
  const DWORD dstMasks[4] = {dst.alphaMask, dst.redMask, dst.greenMask, dst.blueMask};
  BYTE srcShift[4], dstShift[4], dstLost[4];
  DWORD srcMax[4];
  // The masks are analysed once, ahead of the pixel loops. srcMax is the largest value a source
  // channel can hold, 31 for five bits.
  for (int c = 0; c < 4; ++c) {
    AnalyzeColorMask(srcMasks[c], src.bytesPerPixel, nullptr, &srcShift[c], nullptr);
    srcMax[c] = srcMasks[c] >> srcShift[c];
    AnalyzeColorMask(dstMasks[c], dst.bytesPerPixel, &dstLost[c], &dstShift[c], nullptr);
  }

  for (INT row = 0; row < height; ++row) {
    const BYTE* s = in;
    BYTE* d = out;
    for (INT column = 0; column < width; ++column) {
      const DWORD pixel = ReadPixel(s, src.bytesPerPixel);
      DWORD result = 0;
      // Each channel is widened to 0..255 and then cut to the destination's width. A five-bit 31
      // becomes 31 * 255 / 31 = 255, and 16 becomes 131, rounded down. A channel the destination
      // lacks is dropped.
      for (int c = 0; c < 4; ++c) {
        DWORD value;
        if (srcMasks[c] == 0 || srcMax[c] == 0)
          value = c == 0 ? 255u : 0u;  // no alpha means opaque
        else
          value = ((pixel & srcMasks[c]) >> srcShift[c]) * 255u / srcMax[c];
        if (dstMasks[c] != 0) result |= (value >> dstLost[c]) << dstShift[c];
      }
      WritePixel(d, dst.bytesPerPixel, result);
      s += src.bytesPerPixel;
      d += dst.bytesPerPixel;
    }
    in += sourcePitch;
    out += destinationPitch;
  }
  return true;
}

// This and the two fills below share one signature so that FillSurfaceRect can pick one by pixel
// size. They take a finished pixel value, use its low bytes, and write nothing when width or
// height is zero or negative.
HRESULT FillPixels8(void* bits, INT pitch, DWORD pixel, INT width, INT height) {
  BYTE* row = static_cast<BYTE*>(bits);
  for (INT y = 0; y < height; ++y, row += pitch)
    if (width > 0) std::memset(row, static_cast<BYTE>(pixel), size_t(width));
  return S_OK;
}

// Rows are stepped in bytes by the pitch, so padding and pixels outside the rectangle stay as they
// were.
HRESULT FillPixels16(void* bits, INT pitch, DWORD pixel, INT width, INT height) {
  BYTE* row = static_cast<BYTE*>(bits);
  const WORD value = static_cast<WORD>(pixel);
  for (INT y = 0; y < height; ++y, row += pitch)
    for (INT x = 0; x < width; ++x) std::memcpy(row + 2 * size_t(x), &value, 2);
  return S_OK;
}

HRESULT FillPixels32(void* bits, INT pitch, DWORD pixel, INT width, INT height) {
  BYTE* row = static_cast<BYTE*>(bits);
  for (INT y = 0; y < height; ++y, row += pitch)
    for (INT x = 0; x < width; ++x) std::memcpy(row + 4 * size_t(x), &pixel, 4);
  return S_OK;
}

// Fills part of a surface, or all of it when rect is null. Unlike CopySurfaceRect, which refuses a
// rectangle that sticks out, this one cuts it to the surface: on a 256 x 256 surface (-10, 0, 300,
// 20) becomes (0, 0, 256, 20). The surface has to be lockable.
HRESULT FillSurfaceRect(IDirect3DSurface9* surface, DWORD colour, BYTE alpha, const RECT* rect) {
  KP_FAIL_IF(!surface, E_INVALIDARG);
  D3DSURFACE_DESC desc;
  HRESULT hr = surface->GetDesc(&desc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  RECT r{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (rect) {
    r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > static_cast<LONG>(desc.Width)) r.right = static_cast<LONG>(desc.Width);
    if (r.bottom > static_cast<LONG>(desc.Height)) r.bottom = static_cast<LONG>(desc.Height);
  }

  SFormatPixelInfo info;
  KP_FAIL_IF(!GetFormatPixelInfo(desc.Format, &info), E_FAIL);
  // The colour is converted once to the surface's format, so the loops only repeat a ready value.
  const DWORD pixel = MakePixelFromRGB(desc.Format, colour, alpha);
  HRESULT (*fill)(void*, INT, DWORD, INT, INT) = nullptr;
  switch (info.bytesPerPixel) {
    case 1: fill = &FillPixels8; break;
    case 2: fill = &FillPixels16; break;
    case 4: fill = &FillPixels32; break;
    default: LOG_ERROR_HERE(); return E_FAIL;
  }

  D3DLOCKED_RECT locked;
  hr = surface->LockRect(&locked, &r, 0);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The lock was taken on the rectangle, so pBits already points at its top-left pixel and no
  // offset is added.
  fill(locked.pBits, locked.Pitch, pixel, r.right - r.left, r.bottom - r.top);
  surface->UnlockRect();
  return S_OK;
}

// Only level 0 is filled; smaller mip levels keep their old contents.
HRESULT FillTextureRect(CTexture* texture, DWORD colour, BYTE alpha, const RECT* rect) {
  IDirect3DTexture9* d3dTexture = GsGetD3DObject(texture);
  KP_FAIL_IF(!d3dTexture, E_INVALIDARG);
  IDirect3DSurface9* level = nullptr;
  HRESULT hr = d3dTexture->GetSurfaceLevel(0, &level);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // GetSurfaceLevel added a reference, which is released before the result is examined so that a
  // failure cannot leak it.
  hr = FillSurfaceRect(level, colour, alpha, rect);
  level->Release();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// Copies without scaling to (x, y) and converts if the formats differ. A null sourceRect means the
// whole source. Nothing is clipped: a 64 x 64 source at x = 200 in a 256-wide destination would
// end at 264, so the call gives E_INVALIDARG and writes nothing.
HRESULT CopySurfaceRect(IDirect3DSurface9* destination, INT x, INT y, IDirect3DSurface9* source,
                        const RECT* sourceRect) {
  KP_FAIL_IF(!destination || !source, E_INVALIDARG);
  D3DSURFACE_DESC dstDesc, srcDesc;
  HRESULT hr = destination->GetDesc(&dstDesc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = source->GetDesc(&srcDesc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  RECT dstRect{x, y, 0, 0};
  RECT srcRect{0, 0, static_cast<LONG>(srcDesc.Width), static_cast<LONG>(srcDesc.Height)};
  if (sourceRect) {
    const LONG w = sourceRect->right - sourceRect->left;
    const LONG h = sourceRect->bottom - sourceRect->top;
    // Checked before the destination rectangle is derived, which takes its size from these two
    // values.
    KP_FAIL_IF(w <= 0 || h <= 0, E_INVALIDARG);
    srcRect = *sourceRect;
  }
  dstRect.right = x + (srcRect.right - srcRect.left);
  dstRect.bottom = y + (srcRect.bottom - srcRect.top);
  // Both rectangles must lie inside their surfaces.
  KP_FAIL_IF(!RectInside(srcRect, srcDesc) || !RectInside(dstRect, dstDesc), E_INVALIDARG);

  D3DLOCKED_RECT dst, src;
  hr = destination->LockRect(&dst, &dstRect, 0);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // A conversion to another format never reads the unused byte of an X
  // format: the device need not set it first.
  const DWORD readFlags =
      D3DLOCK_READONLY | (srcDesc.Format != dstDesc.Format ? KP_D3DLOCK_UNUSED_BYTE_IGNORED : 0u);
  // With equal formats the rows are copied byte for byte, unused byte included, so the flag is
  // left out in that case.
  hr = source->LockRect(&src, sourceRect ? &srcRect : nullptr, readFlags);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    // The destination is already locked at this point and must not stay so.
    destination->UnlockRect();
    return hr;
  }
  hr = S_OK;
  if (!ConvertPixelRect(dst.pBits, dst.Pitch, dstDesc.Format, src.pBits, src.Pitch, srcDesc.Format,
                        dstRect.right - dstRect.left, dstRect.bottom - dstRect.top)) {
    LOG_ERROR_HERE();
    hr = E_FAIL;
  }
  // Reached after a failed conversion as well, so both locks end on either outcome.
  source->UnlockRect();
  destination->UnlockRect();
  return hr;
}

// Takes level 0 of the texture as the destination; the rules of CopySurfaceRect for position and
// rectangle apply unchanged.
HRESULT CopySurfaceToTexture(IDirect3DTexture9* destination, INT x, INT y,
                             IDirect3DSurface9* source, const RECT* sourceRect) {
  KP_FAIL_IF(!destination || !source, E_INVALIDARG);
  IDirect3DSurface9* level = nullptr;
  HRESULT hr = destination->GetSurfaceLevel(0, &level);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = CopySurfaceRect(level, x, y, source, sourceRect);
  level->Release();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CopyTextureRect(IDirect3DTexture9* destination, INT x, INT y, IDirect3DTexture9* source,
                        const RECT* sourceRect) {
  KP_FAIL_IF(!destination || !source, E_INVALIDARG);
  IDirect3DSurface9* dstLevel = nullptr;
  HRESULT hr = destination->GetSurfaceLevel(0, &dstLevel);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  IDirect3DSurface9* srcLevel = nullptr;
  hr = source->GetSurfaceLevel(0, &srcLevel);
  if (FAILED(hr)) {
    // The first level is already held when fetching the second fails, so its reference is returned
    // here.
    dstLevel->Release();
    return LogHResultError(KP_HERE, hr);
  }
  hr = CopySurfaceRect(dstLevel, x, y, srcLevel, sourceRect);
  srcLevel->Release();
  dstLevel->Release();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// Reads the virtual screen when one is in use and the device's back buffer otherwise. The position
// and screenRect follow the rules of CopySurfaceRect, so a rectangle reaching beyond the screen is
// refused.
HRESULT CopyScreenToSurface(IDirect3DSurface9* destination, INT x, INT y, IDirect3DDevice9* device,
                            const RECT* screenRect) {
  KP_FAIL_IF(!destination || !device, E_INVALIDARG);
  IDirect3DSurface9* screen = nullptr;
  HRESULT hr = IsVirtualScreenInUse()
                   ? g_VFS.GetSurface(&screen)
                   : device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &screen);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  CSSurface copy;
  // D3DFMT_UNKNOWN selects the back-buffer format. The detour through system memory is needed
  // because CopySurfaceRect locks its source, which a back buffer allows only if it was created
  // lockable.
  hr = copy.Create(&g_Graphics, g_Graphics.GetScreenWidth(), g_Graphics.GetScreenHeight(),
                   D3DFMT_UNKNOWN);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    screen->Release();
    return hr;
  }
  // Null rectangles take both surfaces whole, and D3DX_FILTER_NONE copies pixels without scaling.
  // Any conversion to the destination's format is left to CopySurfaceRect.
  hr = D3DXLoadSurfaceFromSurface(copy.GetD3DSurface(), nullptr, nullptr, screen, nullptr, nullptr,
                                  D3DX_FILTER_NONE, 0);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
  } else {
    hr = CopySurfaceRect(destination, x, y, copy.GetD3DSurface(), screenRect);
    if (FAILED(hr)) LogHResultError(KP_HERE, hr);
  }
  copy.Release();
  // Whichever way the screen surface was obtained, the reference is given back here, after success
  // and failure alike.
  screen->Release();
  return hr;
}

// A texture object without a Direct3D texture behind it gives E_FAIL, while null arguments give
// E_INVALIDARG. The screen lands in level 0 only.
HRESULT CopyScreenToTexture(CTexture* destination, INT x, INT y, CGraphics* graphics,
                            const RECT* screenRect) {
  KP_FAIL_IF(!destination || !graphics, E_INVALIDARG);
  IDirect3DTexture9* texture = GsGetD3DObject(destination);
  KP_FAIL_IF(!texture, E_FAIL);
  IDirect3DSurface9* level = nullptr;
  HRESULT hr = texture->GetSurfaceLevel(0, &level);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = CopyScreenToSurface(level, x, y, graphics->GetDevice(), screenRect);
  level->Release();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}
