// Texture fills and surface-to-surface loads, through the device's pixel access so
// that every pool works (default-pool images are read and written on the device
// thread).
#include <algorithm>
#include <cmath>

#include "d3d9/D3D9Internal.h"
#include "d3dx9/D3DX9.h"

namespace {

// Fills textures from a caller's function and copies rectangles between surfaces, with 32-bit ARGB
// words as the common form between pixel formats. The fill computes a whole level in memory and
// writes it in one call. The copy first tries a direct transfer on one device, and otherwise reads
// the source, resamples it if the sizes differ, applies the colour key and writes the result.
DWORD ToArgb(const D3DXVECTOR4& c) {
  auto channel = [](float v) -> DWORD {
    // The negated test also sends NaN to 0, so the conversion below sees only values between 0 and
    // 1; 0.5 gives 127.5 + 0.5 = 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return DWORD(v * 255.0f + 0.5f);
  };
  return (channel(c.w) << 24) | (channel(c.x) << 16) | (channel(c.y) << 8) | channel(c.z);
}

}  // namespace

HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, void* data) {
  if (!texture || !function) return D3DERR_INVALIDCALL;
  DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(level, &surface);
    if (FAILED(hr)) return hr;
    kpd3d::Surface* s = kpd3d::AsSurface(surface);
    UINT w = s->width(), h = s->height();
    std::vector<DWORD> pixels(size_t(w) * h);
    D3DXVECTOR2 texel(1.0f / float(w), 1.0f / float(h));
    for (UINT y = 0; y < h; ++y) {
      for (UINT x = 0; x < w; ++x) {
        // Coordinates are those of texel centres: in a level 4 wide, x runs 0.125, 0.375, 0.625,
        // 0.875.
        D3DXVECTOR2 coord((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
        D3DXVECTOR4 color(0, 0, 0, 0);
        function(&color, &coord, &texel, data);
        pixels[size_t(y) * w + x] = ToArgb(color);
      }
    }
    hr = s->device()->WritePixels(s, RECT{0, 0, LONG(w), LONG(h)}, pixels.data());
    // Released before the result is checked, so a failed write does not leak the level's
    // reference.
    surface->Release();
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY*,
                                   const RECT* destRect, IDirect3DSurface9* srcSurface,
                                   const PALETTEENTRY*, const RECT* srcRect, DWORD filter,
                                   D3DCOLOR colorKey) {
  kpd3d::Surface* dst = kpd3d::AsSurface(destSurface);
  kpd3d::Surface* src = kpd3d::AsSurface(srcSurface);
  if (!dst || !src) return D3DERR_INVALIDCALL;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(src->width()), LONG(src->height())};
  RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dst->width()), LONG(dst->height())};
  if (sr.left < 0 || sr.top < 0 || sr.right > LONG(src->width()) ||
      sr.bottom > LONG(src->height()) || sr.right <= sr.left || sr.bottom <= sr.top ||
      dr.left < 0 || dr.top < 0 || dr.right > LONG(dst->width()) ||
      dr.bottom > LONG(dst->height()) || dr.right <= dr.left || dr.bottom <= dr.top)
    return D3DERR_INVALIDCALL;
  // The low byte picks the filter and the flags above it are dropped; past this point only NONE
  // and POINT are told apart, and other kinds sample linearly.
  DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
  if (kind == D3DX_FILTER_NONE) {
    // No scaling: the overlapping top-left part of the two rectangles.
    LONG w = std::min(sr.right - sr.left, dr.right - dr.left);
    // Both rectangles shrink to one size, so no resampling follows: 100x50 into 64x64 copies
    // 64x50.
    LONG h = std::min(sr.bottom - sr.top, dr.bottom - dr.top);
    sr.right = sr.left + w;
    sr.bottom = sr.top + h;
    dr.right = dr.left + w;
    dr.bottom = dr.top + h;
  }
  int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  if (sw == dw && sh == dh && colorKey == 0 && src->device() == dst->device()) {
    // One size, one format: the bytes are copied as they are.
    HRESULT hr = dst->device()->CopyPixels(src, sr, dst, dr);
    // E_NOTIMPL means the direct copy does not cover this pair, and the ARGB path below takes
    // over; other results are final.
    if (hr != E_NOTIMPL) return hr;
  }
  std::vector<DWORD> from;
  HRESULT hr = src->device()->ReadPixels(src, sr, &from);
  if (FAILED(hr)) return hr;
  std::vector<DWORD> to;
  if (sw == dw && sh == dh) {
    to = std::move(from);
  } else {
    bool linear = kind != D3DX_FILTER_POINT;
    // Destination pixel centres are mapped back into the source: from 4 wide to 2, x = 0 samples
    // at 1.0 and x = 1 at 3.0.
    to.resize(size_t(dw) * dh);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        to[size_t(y) * dw + x] =
            kpd3d::SampleArgb(from, sw, sh, (x + 0.5f) * sw / dw, (y + 0.5f) * sh / dh, linear);
  }
  // The key is compared with the whole word, alpha included, and a match becomes transparent
  // black; key 0 turns this off.
  if (colorKey != 0)
    for (DWORD& p : to)
      if (p == colorKey) p = 0;
  return dst->device()->WritePixels(dst, dr, to.data());
}
