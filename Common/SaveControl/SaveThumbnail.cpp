#include "Common/SaveControl/SaveThumbnail.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/EffectControl/Geometric/AlphaDisc.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// A format taken apart: an 8-bit channel value v packs as (v >> lost) << shift.
struct SLayout {
  DWORD bytes;
  DWORD mask[4];  // red, green, blue, alpha
  BYTE lost[4];
  BYTE shift[4];
  DWORD max[4];  // the channel's largest value
};

bool GetLayout(D3DFORMAT format, SLayout* out) {
  SFormatPixelInfo info;
  if (!GetFormatPixelInfo(format, &info) || info.bytesPerPixel < 2 || info.bytesPerPixel > 4)
    return false;
  out->bytes = info.bytesPerPixel;
  const DWORD masks[4] = {info.redMask, info.greenMask, info.blueMask, info.alphaMask};
  for (int c = 0; c < 4; ++c) {
    out->mask[c] = masks[c];
    AnalyzeColorMask(masks[c], info.bytesPerPixel, &out->lost[c], &out->shift[c], nullptr);
    out->max[c] = masks[c] >> out->shift[c];
  }
  return true;
}

inline DWORD Load(const BYTE* p, DWORD bytes) {
  if (bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  DWORD v = 0;
  for (DWORD b = 0; b < bytes; ++b) v |= static_cast<DWORD>(p[b]) << (8 * b);
  return v;
}

inline void Store(BYTE* p, DWORD bytes, DWORD v) {
  if (bytes == 4) {
    const uint32_t w = v;
    std::memcpy(p, &w, 4);
    return;
  }
  for (DWORD b = 0; b < bytes; ++b) p[b] = static_cast<BYTE>(v >> (8 * b));
}

// The channel moved to the top of a byte.
inline DWORD Channel8(DWORD v, const SLayout& l, int c) {
  return (((v & l.mask[c]) >> l.shift[c]) << l.lost[c]) & 0xFFu;
}
// The channel scaled to 0..255.
inline DWORD Channel255(DWORD v, const SLayout& l, int c) {
  return l.max[c] == 0 ? 0 : ((v & l.mask[c]) >> l.shift[c]) * 255 / l.max[c];
}
inline DWORD Pack(DWORD value8, const SLayout& l, int c) {
  return ((value8 >> l.lost[c]) << l.shift[c]) & l.mask[c];
}

// A surface locked whole, unlocked when the object goes away.
class CLocked {
 public:
  explicit CLocked(CSSurface* surface, const RECT* rect = nullptr) : m_surface(surface) {
    m_hr = surface->LockRect(rect, 0, &m_bits, &m_pitch);
    if (FAILED(m_hr)) LOG_HR(m_hr);
  }
  ~CLocked() {
    if (SUCCEEDED(m_hr)) m_surface->UnlockRect();
  }
  CLocked(const CLocked&) = delete;
  CLocked& operator=(const CLocked&) = delete;
  HRESULT Result() const { return m_hr; }
  BYTE* Row(LONG y) const {
    return static_cast<BYTE*>(m_bits) + static_cast<ptrdiff_t>(y) * m_pitch;
  }
  INT Pitch() const { return m_pitch; }

 private:
  CSSurface* m_surface;
  void* m_bits = nullptr;
  INT m_pitch = 0;
  HRESULT m_hr;
};

// The layouts of a target and a source surface; false for a format without a
// known layout.
bool GetLayouts(CSSurface* target, SLayout* to, CSSurface* source, SLayout* from) {
  return GetLayout(source->GetFormat(), from) && GetLayout(target->GetFormat(), to);
}

UINT WidthOf(const CSSurface* s) { return s->GsGetWidth(); }
UINT HeightOf(const CSSurface* s) { return s->GsGetFifthField(); }

// Adds the channels of the f x f blocks of one row band to sums (3 per target
// pixel); the pixel size is a constant so that each load is one read.
template <DWORD kBytes>
void SumBlockRows(const CLocked& in, UINT firstRow, UINT f, UINT w, const SLayout& from,
                  std::vector<DWORD>* sums) {
  for (UINT j = 0; j < f; ++j) {
    const BYTE* p = in.Row(static_cast<LONG>(firstRow + j));
    DWORD* s = sums->data();
    for (UINT x = 0; x < w; ++x, s += 3) {
      DWORD r = 0, g = 0, b = 0;
      for (UINT i = 0; i < f; ++i, p += kBytes) {
        const DWORD v = Load(p, kBytes);
        r += Channel8(v, from, 0);
        g += Channel8(v, from, 1);
        b += Channel8(v, from, 2);
      }
      s[0] += r;
      s[1] += g;
      s[2] += b;
    }
  }
}

// The same for 32-bit pixels whose channels are whole bytes (the usual
// back-buffer formats): all four bytes of a pixel are summed (4 sums per
// target pixel), the block width being a constant where it is a usual factor
// so that the block loop unrolls.
template <UINT kFactor>
void SumBlockRowsBytes(const CLocked& in, UINT firstRow, UINT factor, UINT w, DWORD* sums) {
  const UINT f = kFactor != 0 ? kFactor : factor;
  for (UINT j = 0; j < f; ++j) {
    const BYTE* p = in.Row(static_cast<LONG>(firstRow + j));
    DWORD* s = sums;
    for (UINT x = 0; x < w; ++x, s += 4) {
      DWORD b0 = 0, b1 = 0, b2 = 0, b3 = 0;
      for (UINT i = 0; i < f; ++i, p += 4) {
        b0 += p[0];
        b1 += p[1];
        b2 += p[2];
        b3 += p[3];
      }
      s[0] += b0;
      s[1] += b1;
      s[2] += b2;
      s[3] += b3;
    }
  }
}

#if defined(__SSE2__)
// The 2 x 2 blocks of the usual save (a 1024 x 576 screen into the 512 x 288
// thumbnail): two source rows of four pixels give two targets' four byte sums
// at a time, in 16-bit lanes, exactly the sums of the loop above.
template <>
void SumBlockRowsBytes<2>(const CLocked& in, UINT firstRow, UINT, UINT w, DWORD* sums) {
  const BYTE* p0 = in.Row(static_cast<LONG>(firstRow));
  const BYTE* p1 = in.Row(static_cast<LONG>(firstRow + 1));
  const __m128i zero = _mm_setzero_si128();
  UINT x = 0;
  for (; x + 2 <= w; x += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 8 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 8 * x));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    const __m128i pairs = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                                             _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
    __m128i* s = reinterpret_cast<__m128i*>(sums + 4 * x);
    _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(pairs, zero)));
    _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(pairs, zero)));
  }
  for (; x < w; ++x) {
    for (int c = 0; c < 4; ++c) {
      sums[4 * x + c] +=
          static_cast<DWORD>(p0[8 * x + c]) + p0[8 * x + 4 + c] + p1[8 * x + c] + p1[8 * x + 4 + c];
    }
  }
}
#endif

// One target row from the block sums (4 per pixel) of a band.
inline void StoreSums(BYTE* q, const DWORD* s, UINT w, const UINT offset[3], DWORD area,
                      const SLayout& to) {
  for (UINT x = 0; x < w; ++x, q += to.bytes, s += 4) {
    Store(q, to.bytes,
          Pack(s[offset[0]] / area, to, 0) | Pack(s[offset[1]] / area, to, 1) |
              Pack(s[offset[2]] / area, to, 2));
  }
}

// A second, smaller target made in the same pass: its factor a multiple of
// the first's, its block sums the sums of the first's blocks.
struct SSecondTarget {
  const CLocked* out;
  const SLayout* to;
  UINT factor;
  UINT w, h;
};

// The target rows for a source whose colour channels are whole bytes (and
// those of the second target when given); with a constant factor the sums
// are divided by a constant.
template <UINT kFactor>
void DownscaleBytes(const CLocked& in, const CLocked& out, UINT factor, UINT w, UINT h,
                    const UINT offset[3], const SLayout& to, const SSecondTarget* second) {
  const UINT f = kFactor != 0 ? kFactor : factor;
  const DWORD area = f * f;
  std::vector<DWORD> sums(static_cast<size_t>(w) * 4);
  const UINT k = second != nullptr ? second->factor / f : 1;
  std::vector<DWORD> secondSums(second != nullptr ? static_cast<size_t>(second->w) * 4 : 0);
  for (UINT y = 0; y < h; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    SumBlockRowsBytes<kFactor>(in, y * f, f, w, sums.data());
    StoreSums(out.Row(static_cast<LONG>(y)), sums.data(), w, offset, area, to);
    if (second == nullptr || y / k >= second->h) continue;
    const DWORD* from = sums.data();
    for (DWORD* to = secondSums.data(); to != secondSums.data() + secondSums.size(); to += 4) {
      for (UINT i = 0; i < k; ++i, from += 4) {
        to[0] += from[0];
        to[1] += from[1];
        to[2] += from[2];
        to[3] += from[3];
      }
    }
    if ((y + 1) % k != 0) continue;
    StoreSums(second->out->Row(static_cast<LONG>(y / k)), secondSums.data(), second->w, offset,
              second->factor * second->factor, *second->to);
    std::fill(secondSums.begin(), secondSums.end(), 0);
  }
}

// Byte offsets of the colour channels when each is one whole byte.
bool ByteChannels(const SLayout& l, UINT offset[3]) {
  if (l.bytes != 4) return false;
  for (int c = 0; c < 3; ++c) {
    if (l.lost[c] != 0 || l.shift[c] % 8 != 0 || l.mask[c] != 0xFFu << l.shift[c]) return false;
    offset[c] = l.shift[c] / 8;
  }
  return true;
}

// The blend of BlendByMask over the rectangle of the target and the plane,
// the mosaic surface's pixel (0, 0) lying at the rectangle's top-left corner
// (the rectangle lies inside all three).
HRESULT BlendRect(CSSurface* target, CSSurface* mosaic, const CAlphaSurface* plane, const RECT& r) {
  SLayout from, to;
  KP_FAIL_IF(!GetLayouts(target, &to, mosaic, &from), E_INVALIDARG);
  CLocked in(mosaic), out(target);
  if (FAILED(in.Result()) || FAILED(out.Result()))
    return FAILED(in.Result()) ? in.Result() : out.Result();
  for (LONG y = r.top; y < r.bottom; ++y) {
    const BYTE* m = in.Row(y - r.top);
    BYTE* t = out.Row(y) + static_cast<size_t>(r.left) * to.bytes;
    const BYTE* a = plane->GetBits() + static_cast<ptrdiff_t>(y) * plane->GetPitch();
    for (LONG x = r.left; x < r.right; ++x, m += from.bytes, t += to.bytes) {
      const DWORD mask = a[x];
      if (mask == 0) {
        // Nothing of the mosaic: the target's colour, its alpha bits cleared.
        const DWORD v = Load(t, to.bytes);
        Store(t, to.bytes, v & (to.mask[0] | to.mask[1] | to.mask[2]));
        continue;
      }
      const DWORD mv = Load(m, from.bytes);
      const DWORD tv = Load(t, to.bytes);
      const DWORD mosaicAlpha = from.mask[3] == 0 ? 255 : Channel255(mv, from, 3);
      const DWORD alpha = mask * mosaicAlpha / 255;
      DWORD pixel = 0;
      for (int c = 0; c < 3; ++c) {
        const DWORD value =
            Channel255(mv, from, c) * alpha / 255 + (255 - alpha) * Channel255(tv, to, c) / 255;
        pixel |= Pack(value, to, c);
      }
      Store(t, to.bytes, pixel);
    }
  }
  return S_OK;
}

// The whole blocks (of blockSize, counted from the plane's top-left pixel)
// that hold a set pixel of the plane, as one rectangle cut to the plane; false
// when no pixel is set.
bool MaskedBlocks(const CAlphaSurface& plane, UINT blockSize, RECT* out) {
  const LONG w = static_cast<LONG>(plane.GetWidth()), h = static_cast<LONG>(plane.GetHeight());
  LONG left = w, right = -1, top = -1, bottom = -1;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = plane.GetBits() + static_cast<ptrdiff_t>(y) * plane.GetPitch();
    LONG first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    LONG last = w - 1;
    while (row[last] == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last + 1);
    if (top < 0) top = y;
    bottom = y + 1;
  }
  if (top < 0) return false;
  const LONG b = static_cast<LONG>(blockSize);
  *out = {left / b * b, top / b * b, std::min(w, (right + b - 1) / b * b),
          std::min(h, (bottom + b - 1) / b * b)};
  return true;
}

// DownscaleBox into the target and, when given, into the second target by
// factor secondFactor, a multiple of f that the caller checked: the source
// is read once.
HRESULT DownscaleInto(CSSurface* target, CSSurface* source, UINT f, CSSurface* secondTarget,
                      UINT secondFactor) {
  KP_FAIL_IF(target == nullptr || source == nullptr || f == 0 ||
                 WidthOf(target) < WidthOf(source) / f || HeightOf(target) < HeightOf(source) / f,
             E_INVALIDARG);
  SLayout from, to, secondTo;
  KP_FAIL_IF(!GetLayouts(target, &to, source, &from), E_FAIL);
  KP_FAIL_IF(secondTarget != nullptr && !GetLayout(secondTarget->GetFormat(), &secondTo), E_FAIL);
  CLocked in(source), out(target);
  if (FAILED(in.Result()) || FAILED(out.Result()))
    return FAILED(in.Result()) ? in.Result() : out.Result();
  const UINT w = WidthOf(source) / f, h = HeightOf(source) / f;
  UINT offset[3];
  if (ByteChannels(from, offset)) {
    std::unique_ptr<CLocked> secondOut;
    SSecondTarget second{};
    if (secondTarget != nullptr) {
      secondOut = std::make_unique<CLocked>(secondTarget);
      if (FAILED(secondOut->Result())) return secondOut->Result();
      second = {secondOut.get(), &secondTo, secondFactor, WidthOf(source) / secondFactor,
                HeightOf(source) / secondFactor};
    }
    const SSecondTarget* also = secondTarget != nullptr ? &second : nullptr;
    switch (f) {
      case 2: DownscaleBytes<2>(in, out, f, w, h, offset, to, also); break;
      case 4: DownscaleBytes<4>(in, out, f, w, h, offset, to, also); break;
      case 8: DownscaleBytes<8>(in, out, f, w, h, offset, to, also); break;
      default: DownscaleBytes<0>(in, out, f, w, h, offset, to, also); break;
    }
    return S_OK;
  }
  KP_FAIL_IF(secondTarget != nullptr, E_INVALIDARG);  // the caller asks only for byte channels
  const DWORD area = f * f;
  std::vector<DWORD> sums(static_cast<size_t>(w) * 3);
  for (UINT y = 0; y < h; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    switch (from.bytes) {
      case 4: SumBlockRows<4>(in, y * f, f, w, from, &sums); break;
      case 3: SumBlockRows<3>(in, y * f, f, w, from, &sums); break;
      default: SumBlockRows<2>(in, y * f, f, w, from, &sums); break;
    }
    BYTE* q = out.Row(static_cast<LONG>(y));
    for (UINT x = 0; x < w; ++x, q += to.bytes) {
      const DWORD* s = &sums[static_cast<size_t>(x) * 3];
      Store(q, to.bytes,
            Pack(s[0] / area, to, 0) | Pack(s[1] / area, to, 1) | Pack(s[2] / area, to, 2));
    }
  }
  return S_OK;
}

}  // namespace

HRESULT DownscaleBox(CSSurface* target, CSSurface* source, UINT f) {
  return DownscaleInto(target, source, f, nullptr, 0);
}

HRESULT FillMosaicMask(CAlphaSurface* plane, const CEsMosaicArea* areas, UINT f) {
  KP_FAIL_IF(plane == nullptr || areas == nullptr || f == 0, E_INVALIDARG);
  plane->Clear();
  const LONG div = static_cast<LONG>(f);
  for (const CEsMosaicArea::Node* n = areas->GetFirst(); n != nullptr; n = areas->GetNext(n)) {
    const SMosaicAreaShape& a = n->area;
    if (a.kind != MOSAIC_KIND_CENTRE) continue;
    KP_FAIL_IF(!FillAlphaDisc(nullptr, nullptr, plane, nullptr, a.values[0] / div,
                              a.values[1] / div, a.values[2] / div, 255, nullptr),
               E_FAIL);
  }
  return S_OK;
}

HRESULT PixelateBlocks(CSSurface* surface, const RECT* rect, UINT bw, UINT bh) {
  KP_FAIL_IF(surface == nullptr || bw == 0 || bh == 0 || bw > 255 || bh > 255, E_INVALIDARG);
  RECT r = {0, 0, static_cast<LONG>(WidthOf(surface)), static_cast<LONG>(HeightOf(surface))};
  if (rect != nullptr) {
    const RECT bounds = r;
    r = *rect;
    ClipRectToBounds(nullptr, &bounds, &r);
  }
  KP_FAIL_IF(r.right <= r.left || r.bottom <= r.top, E_FAIL);
  SLayout l;
  KP_FAIL_IF(!GetLayout(surface->GetFormat(), &l), E_FAIL);
  CLocked locked(surface, &r);
  if (FAILED(locked.Result())) return locked.Result();
  const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
  // Blocks do not overlap and each is averaged before it is written, so the
  // blocks are filled in place; the strips outside whole blocks keep their
  // pixels.
  const DWORD area = bw * bh;
  const DWORD alphaBits = l.mask[3];
  for (UINT by = 0; by + bh <= h; by += bh) {
    for (UINT bx = 0; bx + bw <= w; bx += bw) {
      DWORD sum[3] = {0, 0, 0};
      for (UINT j = 0; j < bh; ++j) {
        const BYTE* p = locked.Row(static_cast<LONG>(by + j)) + static_cast<size_t>(bx) * l.bytes;
        for (UINT i = 0; i < bw; ++i, p += l.bytes) {
          const DWORD v = Load(p, l.bytes);
          for (int c = 0; c < 3; ++c) sum[c] += Channel8(v, l, c);
        }
      }
      const DWORD pixel = Pack(sum[0] / area, l, 0) | Pack(sum[1] / area, l, 1) |
                          Pack(sum[2] / area, l, 2) | alphaBits;
      for (UINT j = 0; j < bh; ++j) {
        BYTE* q = locked.Row(static_cast<LONG>(by + j)) + static_cast<size_t>(bx) * l.bytes;
        for (UINT i = 0; i < bw; ++i, q += l.bytes) Store(q, l.bytes, pixel);
      }
    }
  }
  return S_OK;
}

HRESULT BlendByMask(CSSurface* target, CSSurface* mosaic, const CAlphaSurface* plane) {
  KP_FAIL_IF(target == nullptr || mosaic == nullptr || plane == nullptr || target == mosaic ||
                 plane->GetBits() == nullptr,
             E_INVALIDARG);
  // Only pixels that all three hold.
  const RECT all = {
      0, 0, static_cast<LONG>(std::min({WidthOf(mosaic), WidthOf(target), plane->GetWidth()})),
      static_cast<LONG>(std::min({HeightOf(mosaic), HeightOf(target), plane->GetHeight()}))};
  return BlendRect(target, mosaic, plane, all);
}

namespace {

// Creates the target (back-buffer format) unless it already is what would
// be made: the save screen makes its two thumbnails again for every save.
HRESULT PrepareTarget(CSSurface* target, UINT width, UINT height) {
  if (target->GetD3DSurface() != nullptr && target->GsGetWidth() == width &&
      target->GsGetFifthField() == height &&
      target->GetFormat() == g_Graphics.GetBackBufferFormat()) {
    return S_OK;
  }
  const HRESULT hr = target->Create(&g_Graphics, width, height, D3DFMT_UNKNOWN);
  return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

bool HasPixels(const CSSurface* source) { return WidthOf(source) != 0 && HeightOf(source) != 0; }

// The downscale factor of a thumbnail; 1 for a source without pixels.
UINT FactorOf(const CSSurface* source, UINT width, UINT height) {
  return HasPixels(source) ? std::max(WidthOf(source) / width, HeightOf(source) / height) : 1;
}

// True when the downscale by f writes every pixel of a width x height target.
bool FillsWhole(const CSSurface* source, UINT f, UINT width, UINT height) {
  return HasPixels(source) && f != 0 && WidthOf(source) / f == width &&
         HeightOf(source) / f == height;
}

// The thumbnail's mosaic over the discs of the list, on a target downscaled
// by f.
HRESULT ApplyMosaic(CSSurface* target, UINT width, UINT height, UINT f, const CEsMosaicArea* areas,
                    UINT blockSize) {
  if (areas == nullptr || areas->IsEmpty()) return S_OK;
  CAlphaSurface plane;
  KP_FAIL_IF(!plane.Create(width, height, 0, false), E_FAIL);
  KP_RETURN_IF_FAILED(FillMosaicMask(&plane, areas, f));
  // Only the whole blocks under the mask can change: the work surface holds
  // just those, its blocks lying on the thumbnail's. Elsewhere the target
  // keeps its pixels, whose alpha bits the downscale left 0.
  RECT blocks = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  const bool validBlock = blockSize != 0 && blockSize <= 255;
  if (validBlock && !MaskedBlocks(plane, blockSize, &blocks)) return S_OK;
  CSSurface work;
  KP_RETURN_IF_FAILED(work.Create(&g_Graphics, static_cast<UINT>(blocks.right - blocks.left),
                                  static_cast<UINT>(blocks.bottom - blocks.top),
                                  target->GetFormat()));
  KP_RETURN_IF_FAILED(
      CopySurfaceRect(work.GetD3DSurface(), 0, 0, target->GetD3DSurface(), &blocks));
  HRESULT hr = PixelateBlocks(&work, nullptr, blockSize, blockSize);
  if (SUCCEEDED(hr)) hr = BlendRect(target, &work, &plane, blocks);
  if (FAILED(hr)) {
    // Never keep what the mosaic hid: the thumbnail stays black.
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : mosaic not applied, thumbnail left black");
    KP_RETURN_IF_FAILED(target->Fill(0));
  }
  return S_OK;
}

}  // namespace

HRESULT MakeThumbnail(CSSurface* target, UINT width, UINT height, CSSurface* source,
                      const CEsMosaicArea* areas, UINT blockSize) {
  KP_FAIL_IF(target == nullptr || source == nullptr, E_INVALIDARG);
  HRESULT hr = PrepareTarget(target, width, height);
  if (FAILED(hr)) return hr;
  const UINT f = FactorOf(source, width, height);
  // The target starts black; a downscale that fills it whole writes every
  // pixel itself.
  const bool whole = FillsWhole(source, f, width, height);
  if (!whole) {
    hr = target->Fill(0);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  if (HasPixels(source)) {
    hr = DownscaleBox(target, source, f);
    if (FAILED(hr)) {
      if (whole) target->Fill(0);
      return LOG_HR(hr);
    }
  }
  return ApplyMosaic(target, width, height, f, areas, blockSize);
}

HRESULT MakeSaveThumbnails(CSSurface* large, CSSurface* small, CSSurface* source,
                           const CEsMosaicArea* areas) {
  KP_FAIL_IF(large == nullptr || small == nullptr || source == nullptr, E_INVALIDARG);
  const UINT fl = FactorOf(source, kLargeThumbnailWidth, kLargeThumbnailHeight);
  const UINT fs = FactorOf(source, kSmallThumbnailWidth, kSmallThumbnailHeight);
  SLayout from;
  UINT offset[3];
  const bool shared = FillsWhole(source, fl, kLargeThumbnailWidth, kLargeThumbnailHeight) &&
                      FillsWhole(source, fs, kSmallThumbnailWidth, kSmallThumbnailHeight) &&
                      fs % fl == 0 && GetLayout(source->GetFormat(), &from) &&
                      ByteChannels(from, offset);
  if (!shared) {
    HRESULT hr = MakeThumbnail(large, kLargeThumbnailWidth, kLargeThumbnailHeight, source, areas,
                               kSaveLargeMosaicBlock);
    if (SUCCEEDED(hr)) {
      hr = MakeThumbnail(small, kSmallThumbnailWidth, kSmallThumbnailHeight, source, areas,
                         kSaveSmallMosaicBlock);
    }
    return hr;
  }
  HRESULT hr = PrepareTarget(large, kLargeThumbnailWidth, kLargeThumbnailHeight);
  if (SUCCEEDED(hr)) hr = PrepareTarget(small, kSmallThumbnailWidth, kSmallThumbnailHeight);
  if (FAILED(hr)) return hr;
  hr = DownscaleInto(large, source, fl, small, fs);
  if (FAILED(hr)) {
    large->Fill(0);
    small->Fill(0);
    return LOG_HR(hr);
  }
  hr = ApplyMosaic(large, kLargeThumbnailWidth, kLargeThumbnailHeight, fl, areas,
                   kSaveLargeMosaicBlock);
  if (FAILED(hr)) return hr;
  return ApplyMosaic(small, kSmallThumbnailWidth, kSmallThumbnailHeight, fs, areas,
                     kSaveSmallMosaicBlock);
}
