// Pixel formats of CPU storage: sizes, conversion to and from A8R8G8B8, fills and
// samples.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpu/CpuDispatch.h"
#include "d3d9/D3D9Internal.h"

namespace kpd3d {

// Describes how each supported pixel format is stored and moves pixels between those formats in
// CPU memory. A 32-bit ARGB value is the common middle step: DecodePixel widens a stored pixel to
// it and EncodePixel narrows it again, so ConvertPixels needs no code per pair of formats. A size
// of zero from GetFormatInfo marks an unsupported format, which ConvertPixels and FillRect leave
// untouched. Depth formats have a size but no pixel coding: they decode to 0 and encoding writes
// nothing.
const FormatInfo& GetFormatInfo(D3DFORMAT format) {
  static const FormatInfo kNone{0, false, false, false};
  static const FormatInfo k32rt{4, true, true, false};
  static const FormatInfo k32{4, true, false, false};
  static const FormatInfo k24{3, true, false, false};
  static const FormatInfo k16rt{2, true, true, false};
  static const FormatInfo k16{2, true, false, false};
  static const FormatInfo k8{1, true, false, false};
  static const FormatInfo kDepth32{4, false, false, true};
  static const FormatInfo kDepth16{2, false, false, true};
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return k32rt;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: return k32;
    case D3DFMT_R8G8B8: return k24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return k16rt;
    case D3DFMT_A8L8: return k16;
    case D3DFMT_A8:
    case D3DFMT_L8: return k8;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32: return kDepth32;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1: return kDepth16;
    default: return kNone;
  }
}

// Rounds each row up to a multiple of four bytes: five R8G8B8 pixels take 15 bytes, so the pitch
// is 16. An unsupported format gives 0.
UINT RowPitch(D3DFORMAT format, UINT width) {
  UINT bytes = GetFormatInfo(format).bytes * width;
  return (bytes + 3u) & ~3u;
}

namespace {

// The top bits are repeated in the low ones so that the full range is reached: 31 becomes 255 and
// 16 becomes 132, where a plain shift would stop at 248.
inline DWORD Expand5(DWORD v) { return (v << 3) | (v >> 2); }
inline DWORD Expand6(DWORD v) { return (v << 2) | (v >> 4); }
inline DWORD Expand4(DWORD v) { return (v << 4) | v; }
inline WORD Load16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline void Store16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
// Copying through memcpy lets p have any alignment, which 32-bit pixels inside a byte buffer need
// not have.
inline DWORD Load32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

}  // namespace

DWORD DecodePixel(D3DFORMAT format, const BYTE* p) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return Load32(p);
    case D3DFMT_X8R8G8B8: return Load32(p) | 0xFF000000u;
    case D3DFMT_A8B8G8R8: {
      DWORD v = Load32(p);
      // Alpha and green stay in place while red and blue change places: 0x80112233 becomes
      // 0x80332211.
      return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
    case D3DFMT_X8B8G8R8: {
      DWORD v = Load32(p);
      return 0xFF000000u | (v & 0x0000FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
    case D3DFMT_R8G8B8: return 0xFF000000u | (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
    case D3DFMT_R5G6B5: {
      DWORD v = Load16(p);
      return 0xFF000000u | (Expand5(v >> 11) << 16) | (Expand6((v >> 5) & 0x3F) << 8) |
             Expand5(v & 0x1F);
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      DWORD v = Load16(p);
      // The single alpha bit becomes 0 or 255; for X1R5G5B5 the bit is ignored and the pixel is
      // opaque.
      DWORD a = (format == D3DFMT_X1R5G5B5 || (v & 0x8000u)) ? 0xFFu : 0u;
      return (a << 24) | (Expand5((v >> 10) & 0x1F) << 16) | (Expand5((v >> 5) & 0x1F) << 8) |
             Expand5(v & 0x1F);
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      DWORD v = Load16(p);
      DWORD a = format == D3DFMT_X4R4G4B4 ? 0xFFu : Expand4(v >> 12);
      return (a << 24) | (Expand4((v >> 8) & 0xF) << 16) | (Expand4((v >> 4) & 0xF) << 8) |
             Expand4(v & 0xF);
    }
    case D3DFMT_A8: return DWORD(p[0]) << 24;
    // The multiplication copies the byte into all three colour channels, 0x40 giving 0x404040, and
    // cannot carry between them.
    case D3DFMT_L8: return 0xFF000000u | (DWORD(p[0]) * 0x010101u);
    case D3DFMT_A8L8: return (DWORD(p[1]) << 24) | (DWORD(p[0]) * 0x010101u);
    default: return 0;
  }
}

// Narrow channels keep their top bits, which undoes the bit repetition of DecodePixel exactly. The
// X formats store the given alpha in their unused bits instead of forcing them to one.
void EncodePixel(D3DFORMAT format, DWORD argb, BYTE* p) {
  DWORD a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: Store32(p, argb); break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: Store32(p, (a << 24) | (b << 16) | (g << 8) | r); break;
    case D3DFMT_R8G8B8:
      p[0] = static_cast<BYTE>(b);
      p[1] = static_cast<BYTE>(g);
      p[2] = static_cast<BYTE>(r);
      break;
    case D3DFMT_R5G6B5: Store16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      // One bit of alpha is left, so 128 and above is stored as 1 and anything lower as 0.
      Store16(p, ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      Store16(p, ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
      break;
    case D3DFMT_A8: p[0] = static_cast<BYTE>(a); break;
    // The weights add up to 256, so the shift maps white to 255 and a grey to itself; pure green
    // gives 149.
    case D3DFMT_L8: p[0] = static_cast<BYTE>((r * 77 + g * 150 + b * 29) >> 8); break;
    case D3DFMT_A8L8:
      p[0] = static_cast<BYTE>((r * 77 + g * 150 + b * 29) >> 8);
      p[1] = static_cast<BYTE>(a);
      break;
    default: break;
  }
}

void ConvertPixels(D3DFORMAT destFormat, BYTE* dest, D3DFORMAT sourceFormat, const BYTE* source,
                   UINT count) {
  UINT db = GetFormatInfo(destFormat).bytes, sb = GetFormatInfo(sourceFormat).bytes;
  if (db == 0 || sb == 0) return;
  // Equal formats are copied byte for byte, unused bits included, and the two ranges must not
  // overlap. This is also the only path that carries depth values over.
  if (destFormat == sourceFormat) {
    std::memcpy(dest, source, size_t(count) * db);
    return;
  }
  for (UINT i = 0; i < count; ++i)
    EncodePixel(destFormat, DecodePixel(sourceFormat, source + size_t(i) * sb),
                dest + size_t(i) * db);
}

// With the widest vectors the processor has.
KP_WIDEST_VECTORS
void SetUnusedBytes(BYTE* pixels, UINT count) {
  // The count is in pixels, not bytes; colour bits are kept and only the top eight bits are set.
  for (UINT x = 0; x < count; ++x) {
    DWORD pixel;
    std::memcpy(&pixel, pixels + size_t(x) * 4, 4);
    pixel |= 0xFF000000u;
    std::memcpy(pixels + size_t(x) * 4, &pixel, 4);
  }
}

// Does the copy and the fill of the top byte in one pass. The ranges must not overlap, as
// __restrict promises; for work in place there is SetUnusedBytes.
KP_WIDEST_VECTORS
void CopySettingUnusedBytes(BYTE* __restrict dest, const BYTE* __restrict source, UINT count) {
  for (UINT x = 0; x < count; ++x) {
    DWORD pixel;
    std::memcpy(&pixel, source + size_t(x) * 4, 4);
    pixel |= 0xFF000000u;
    std::memcpy(dest + size_t(x) * 4, &pixel, 4);
  }
}

// The right and bottom edges are exclusive, and the rectangle is not clipped here: the caller must
// keep it within the storage, with no negative edge.
void FillRect(BYTE* bits, UINT pitch, D3DFORMAT format, const RECT& rect, DWORD argb) {
  UINT bytes = GetFormatInfo(format).bytes;
  if (bytes == 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
  BYTE pixel[4] = {0, 0, 0, 0};
  // The colour is encoded once and its bytes are then repeated for every pixel.
  EncodePixel(format, argb, pixel);
  UINT width = UINT(rect.right - rect.left);
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    BYTE* row = bits + size_t(y) * pitch + size_t(rect.left) * bytes;
    if (bytes == 4) {
      DWORD v;
      std::memcpy(&v, pixel, 4);
      for (UINT x = 0; x < width; ++x) std::memcpy(row + x * 4, &v, 4);
    } else {
      for (UINT x = 0; x < width; ++x) std::memcpy(row + x * bytes, pixel, bytes);
    }
  }
}

UINT ByteSizeOfLevels(const std::vector<Level>& levels) {
  UINT total = 0;
  for (const Level& level : levels) total += level.pitch * level.height;
  return total;
}

// Bilinear or nearest sample of a CPU image (A8R8G8B8 values).
DWORD SampleArgb(const std::vector<DWORD>& pixels, int width, int height, float x, float y,
                 bool linear) {
  // Width and height must be at least 1, since std::clamp needs ordered bounds. Positions outside
  // take the nearest edge pixel: with a width of 4, x = 4.0 reads column 3.
  if (!linear) {
    int ix = std::clamp(int(std::floor(x)), 0, width - 1);
    int iy = std::clamp(int(std::floor(y)), 0, height - 1);
    return pixels[size_t(iy) * width + ix];
  }
  // Pixel centres lie at halves, so x = 2.5 gives exactly column 2, while x = 3.0 mixes columns 2
  // and 3 equally.
  float fx = x - 0.5f, fy = y - 0.5f;
  int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  float ax = fx - x0, ay = fy - y0;
  // Clamping each neighbour repeats the edge: at x = 0 the columns -1 and 0 both read column 0.
  auto at = [&](int px, int py) {
    px = std::clamp(px, 0, width - 1);
    py = std::clamp(py, 0, height - 1);
    return pixels[size_t(py) * width + px];
  };
  DWORD c00 = at(x0, y0), c10 = at(x0 + 1, y0), c01 = at(x0, y0 + 1), c11 = at(x0 + 1, y0 + 1);
  DWORD out = 0;
  // Alpha is blended like the colours, each channel on its own. Adding 0.5 rounds to nearest:
  // halfway between 0 and 255 gives 128.
  for (int shift = 0; shift < 32; shift += 8) {
    float v00 = float((c00 >> shift) & 0xFF), v10 = float((c10 >> shift) & 0xFF);
    float v01 = float((c01 >> shift) & 0xFF), v11 = float((c11 >> shift) & 0xFF);
    float top = v00 + (v10 - v00) * ax, bottom = v01 + (v11 - v01) * ax;
    float v = top + (bottom - top) * ay;
    out |= DWORD(std::clamp(int(v + 0.5f), 0, 255)) << shift;
  }
  return out;
}

}  // namespace kpd3d

// Depth formats report 0 here, although GetFormatInfo holds a size for them.
UINT KpD3DFormatBytes(D3DFORMAT format) {
  const kpd3d::FormatInfo& info = kpd3d::GetFormatInfo(format);
  return info.color ? info.bytes : 0;
}
