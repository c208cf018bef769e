/*
 * Blends rows of 8-bit channels eight pixels at a time, using SSE2 where the build has it and
 * forwarding to the plain byte loops where it does not. BlendRectLoop picks one row routine per
 * call from the alpha planes present and the opacity; BlendAffineLoop first gathers stepped source
 * samples into a small buffer and then feeds the same row routines. A row runs whole blocks while
 * they fit and hands the remaining pixels to the plain operator, so the vector arithmetic has to
 * agree with it bit for bit. Layout hides the difference between 3 and 4 bytes per pixel from the
 * arithmetic.
 */
#include "Common/DataContanier/PixelKernelsSimd.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixelsimd {

#if defined(__SSE2__)

bool Available() { return true; }

namespace {

// Pixels per SIMD step: 24 bytes at 3 bytes per pixel, 32 at 4.
constexpr int kBlock = 8;

// The per-register loops are short and fixed: unrolled, their registers stay
// out of memory.
#define KP_UNROLL _Pragma("GCC unroll 8")
#define KP_INLINE inline __attribute__((always_inline))

// A block of eight pixels: its bytes as "raw" registers, and its channel
// bytes widened to 16-bit lanes. Lane i of the widened form is byte i of the
// block, so per-pixel values are expanded to match the pixel layout.
template <int Bpp>
struct Layout;

// Eight pixels fill two raw registers, and four once widened, so each widened register holds
// exactly two whole pixels.
template <>
struct Layout<4> {
  static constexpr int kRaw = 2;
  static constexpr int kLanes = 4;
  static void Load(const BYTE* p, __m128i raw[kRaw]) {
    raw[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    raw[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  }
  // Writes all 32 bytes, fourth bytes included, so callers must merge the old output into raw
  // first.
  static void Store(BYTE* p, const __m128i raw[kRaw]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), raw[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), raw[1]);
  }
  // Interleaving with zero extends each byte to 0..255 in a 16-bit lane, which leaves room for
  // signed differences down to -255.
  static void Widen(const __m128i raw[kRaw], __m128i l[kLanes]) {
    const __m128i z = _mm_setzero_si128();
    l[0] = _mm_unpacklo_epi8(raw[0], z);
    l[1] = _mm_unpackhi_epi8(raw[0], z);
    l[2] = _mm_unpacklo_epi8(raw[1], z);
    l[3] = _mm_unpackhi_epi8(raw[1], z);
  }
  // The unsigned saturating pack clamps each signed lane to 0..255 while it joins two registers
  // into one.
  static void Narrow(const __m128i l[kLanes], __m128i raw[kRaw]) {
    raw[0] = _mm_packus_epi16(l[0], l[1]);
    raw[1] = _mm_packus_epi16(l[2], l[3]);
  }
  // Eight 16-bit per-pixel values to one value per channel lane.
  static void Expand(__m128i w, __m128i e[kLanes]) {
    const __m128i lo = _mm_unpacklo_epi16(w, w);  // w0 w0 w1 w1 w2 w2 w3 w3
    const __m128i hi = _mm_unpackhi_epi16(w, w);
    // Doubling the pairs once more gives w0 four times, then w1 four times, and so on: one copy
    // for each of a pixel's four bytes.
    e[0] = _mm_unpacklo_epi32(lo, lo);
    e[1] = _mm_unpackhi_epi32(lo, lo);
    e[2] = _mm_unpacklo_epi32(hi, hi);
    e[3] = _mm_unpackhi_epi32(hi, hi);
  }
  // Byte masks from 16-bit lane masks (all ones or zero).
  static void NarrowMask(const __m128i l[kLanes], __m128i raw[kRaw]) {
    // The signed pack is needed here: an all-ones lane is -1 and stays 0xFF, while the unsigned
    // pack used in Narrow would clamp it to 0 and lose the mask.
    raw[0] = _mm_packs_epi16(l[0], l[1]);
    raw[1] = _mm_packs_epi16(l[2], l[3]);
  }
  // The bytes the byte form never writes: the fourth byte of each pixel.
  static __m128i Untouched() { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }
};

template <>
struct Layout<3> {
  static constexpr int kRaw = 2;  // 16 bytes, then 8 bytes in the low half
  static constexpr int kLanes = 3;
  // Touches exactly 24 bytes. The second load takes eight and clears its upper half, so a block at
  // the end of a row reads nothing beyond it.
  static void Load(const BYTE* p, __m128i raw[kRaw]) {
    raw[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    raw[1] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  }
  static void Store(BYTE* p, const __m128i raw[kRaw]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), raw[0]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), raw[1]);
  }
  static void Widen(const __m128i raw[kRaw], __m128i l[kLanes]) {
    const __m128i z = _mm_setzero_si128();
    l[0] = _mm_unpacklo_epi8(raw[0], z);
    l[1] = _mm_unpackhi_epi8(raw[0], z);
    l[2] = _mm_unpacklo_epi8(raw[1], z);
  }
  static void Narrow(const __m128i l[kLanes], __m128i raw[kRaw]) {
    raw[0] = _mm_packus_epi16(l[0], l[1]);
    // l[2] is passed twice only to fill the register; Store writes just the low eight bytes.
    raw[1] = _mm_packus_epi16(l[2], l[2]);
  }
  // Bytes 0..23 belong to pixels 0 0 0 1 1 1 2 2 | 2 3 3 3 4 4 4 5 | 5 5 6 6 6 7 7 7.
  static void Expand(__m128i w, __m128i e[kLanes]) {
    const __m128i lo = _mm_unpacklo_epi64(w, w);  // w0..w3 twice
    const __m128i hi = _mm_unpackhi_epi64(w, w);  // w4..w7 twice
    // From w0 w1 w2 w3 repeated, the low half picks 0 0 0 1 and the high half 1 1 2 2. _MM_SHUFFLE
    // lists its indices from the highest lane down, so the arguments read backwards.
    e[0] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(1, 0, 0, 0)),
                               _MM_SHUFFLE(2, 2, 1, 1));
    // The middle register straddles both halves, so w is used as it is: 2 3 3 3 from its low half,
    // then 4 4 4 5 from its high half.
    e[1] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 3, 3, 2)),
                               _MM_SHUFFLE(1, 0, 0, 0));
    e[2] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(2, 2, 1, 1)),
                               _MM_SHUFFLE(3, 3, 3, 2));
  }
  static void NarrowMask(const __m128i l[kLanes], __m128i raw[kRaw]) {
    raw[0] = _mm_packs_epi16(l[0], l[1]);
    raw[1] = _mm_packs_epi16(l[2], l[2]);
  }
  // All 24 bytes are channels, so the keep mask is empty and Select returns the new value
  // everywhere.
  static __m128i Untouched() { return _mm_setzero_si128(); }
};

// r where keep is clear, old where it is set.
inline __m128i Select(__m128i keep, __m128i r, __m128i old) {
  return _mm_or_si128(_mm_andnot_si128(keep, r), _mm_and_si128(keep, old));
}

// floor(d * w / 256) for signed 16-bit d and 0 <= w <= 256: bits 8..23 of the
// 32-bit product (the result always fits 16 bits).
inline __m128i MulShift8(__m128i d, __m128i w) {
  // Joins the low byte of the high half to the high byte of the low half. For d = -255 and w = 128
  // the product is 0xFFFF8080, giving 0xFF80 = -128: the result rounds down, not towards zero.
  const __m128i lo = _mm_mullo_epi16(d, w);
  const __m128i hi = _mm_mulhi_epi16(d, w);
  return _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
}

// The mode's channel value f per 16-bit lane (0..255 inputs).
template <DWORD Mode>
inline __m128i Channel(__m128i s, __m128i b);
template <>
inline __m128i Channel<kPixelBlendNormal>(__m128i s, __m128i) {
  return s;
}
template <>
inline __m128i Channel<kPixelBlendAdd>(__m128i s, __m128i b) {
  // The sum is at most 510, so the signed 16-bit minimum is enough to cap it: 200 + 100 gives 255.
  return _mm_min_epi16(_mm_add_epi16(s, b), _mm_set1_epi16(255));
}
// clamp(b + 2 s - 254, 0, 255): clamped before any weighting, as the byte form.
template <>
inline __m128i Channel<kPixelBlendSignedAdd>(__m128i s, __m128i b) {
  // Before clamping, v lies between -254 and 511, well inside a signed lane. A source of 127 is
  // neutral, since 2 * 127 - 254 = 0 leaves b as it was.
  const __m128i v = _mm_sub_epi16(_mm_add_epi16(b, _mm_add_epi16(s, s)), _mm_set1_epi16(254));
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
}

// Per-pixel weights floor(opacity * alpha / 256) of eight alpha bytes.
inline __m128i AlphaWeights(const BYTE* alpha, DWORD opacity) {
  const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)),
                                      _mm_setzero_si128());
  // At opacity 256 the product reaches 65280, which fits 16 bits only as an unsigned value, hence
  // the logical shift. The largest weight is therefore 255, not 256: alpha 255 over back 0 and
  // source 255 stores 254.
  return _mm_srli_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(opacity))), 8);
}

// Each block loads all its colour inputs before it stores, so out may be the same address as src
// or back.
template <DWORD Mode, int Bpp>
struct Block {
  using L = Layout<Bpp>;

  // Stores b + floor(w (f - b) / 256) per channel; w given per lane.
  KP_INLINE static void Weighted(BYTE* out, const BYTE* src, const BYTE* back,
                                 const __m128i w[L::kLanes]) {
    __m128i sr[L::kRaw], br[L::kRaw], orr[L::kRaw];
    L::Load(src, sr);
    L::Load(back, br);
    // The old output is read only to restore the bytes that Untouched marks; at three bytes per
    // pixel it does not affect the result.
    L::Load(out, orr);
    __m128i s[L::kLanes], b[L::kLanes], r[L::kLanes];
    L::Widen(sr, s);
    L::Widen(br, b);
    // With b = 100, f = 200 and w = 128 this gives 100 + 50 = 150. The mode's value is already
    // limited to 0..255, so the difference stays within the range MulShift8 needs.
    KP_UNROLL for (int i = 0; i < L::kLanes; ++i) r[i] =
        _mm_add_epi16(b[i], MulShift8(_mm_sub_epi16(Channel<Mode>(s[i], b[i]), b[i]), w[i]));
    __m128i rr[L::kRaw];
    L::Narrow(r, rr);
    const __m128i keep = L::Untouched();
    // The fourth byte went through the arithmetic like a channel; its result is thrown away here
    // and the old byte put back.
    KP_UNROLL for (int i = 0; i < L::kRaw; ++i) rr[i] = Select(keep, rr[i], orr[i]);
    L::Store(out, rr);
  }

  // A weight of 256 would give b + (f - b) = f, so the multiplication is dropped for unmasked,
  // full-opacity blends.
  KP_INLINE static void Full(BYTE* out, const BYTE* src, const BYTE* back) {
    __m128i sr[L::kRaw], br[L::kRaw], orr[L::kRaw];
    L::Load(src, sr);
    L::Load(back, br);
    L::Load(out, orr);
    __m128i s[L::kLanes], b[L::kLanes], r[L::kLanes];
    L::Widen(sr, s);
    L::Widen(br, b);
    KP_UNROLL for (int i = 0; i < L::kLanes; ++i) r[i] = Channel<Mode>(s[i], b[i]);
    __m128i rr[L::kRaw];
    L::Narrow(r, rr);
    const __m128i keep = L::Untouched();
    KP_UNROLL for (int i = 0; i < L::kRaw; ++i) rr[i] = Select(keep, rr[i], orr[i]);
    L::Store(out, rr);
  }
};

// trunc(d * a / r) per lane for |d| <= 255, 0 <= a <= r <= 255, r >= 1. The
// product is exact in single precision and the correctly rounded quotient
// never crosses an integer (its distance to one is at least 1 / r), so the
// truncation equals the integer division.
inline __m128i DivTrunc(__m128i d, __m128i a, __m128i r) {
  const __m128i z = _mm_setzero_si128();
  // Pairing d with itself and shifting right arithmetically by 16 sign-extends it to 32 bits. a
  // and r are never negative, so pairing them with zero is enough.
  const __m128 dlo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
  const __m128 dhi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
  const __m128 alo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, z));
  const __m128 ahi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(a, z));
  const __m128 rlo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(r, z));
  const __m128 rhi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(r, z));
  // The truncating conversion rounds towards zero as C integer division does: -100 * 1 / 3 becomes
  // -33, where the floor of MulShift8 would give -34.
  const __m128i qlo = _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(dlo, alo), rlo));
  const __m128i qhi = _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(dhi, ahi), rhi));
  return _mm_packs_epi32(qlo, qhi);
}

// Normal source-over compositing of eight pixels (see NormalByteOps).
template <int Bpp>
KP_INLINE void NormalCompositeBlock(BYTE* out, BYTE* outAlpha, const BYTE* src,
                                    const BYTE* srcAlpha, const BYTE* back, const BYTE* backAlpha,
                                    DWORD opacity) {
  using L = Layout<Bpp>;
  const __m128i z = _mm_setzero_si128();
  const __m128i a = AlphaWeights(srcAlpha, opacity);
  const __m128i ba =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(backAlpha)), z);
  // The combined alpha is a + floor((256 - a) * ba / 256). For a = 128 and ba = 255 that is 128 +
  // 127 = 255. It never exceeds 255 and never falls below a, which are the ranges DivTrunc relies
  // on.
  const __m128i r = _mm_add_epi16(
      _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(256), a), ba), 8), a);
  // Both alpha inputs are in registers by now, so outAlpha may be the same plane as either. The
  // alpha is stored for every pixel, also where it is 0 and the colour is left alone.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outAlpha), _mm_packus_epi16(r, r));

  __m128i ea[L::kLanes], er[L::kLanes];
  L::Expand(a, ea);
  L::Expand(r, er);
  __m128i sr[L::kRaw], br[L::kRaw], orr[L::kRaw];
  L::Load(src, sr);
  L::Load(back, br);
  L::Load(out, orr);
  __m128i s[L::kLanes], b[L::kLanes], res[L::kLanes], zero[L::kLanes];
  L::Widen(sr, s);
  L::Widen(br, b);
  const __m128i one = _mm_set1_epi16(1);
  KP_UNROLL for (int i = 0; i < L::kLanes; ++i) {
    // Lanes with r = 0 are remembered, and their divisor is raised to 1 below so that no 0 / 0 is
    // computed.
    zero[i] = _mm_cmpeq_epi16(er[i], z);
    // The source weight is a / r: with s = 200, b = 100, a = 128 and r = 255, the step is
    // trunc(12800 / 255) = 50 and the channel becomes 150.
    res[i] =
        _mm_add_epi16(b[i], DivTrunc(_mm_sub_epi16(s[i], b[i]), ea[i], _mm_max_epi16(er[i], one)));
  }
  __m128i rr[L::kRaw], keep[L::kRaw];
  L::Narrow(res, rr);
  L::NarrowMask(zero, keep);  // r == 0 leaves the pixel untouched
  const __m128i untouched = L::Untouched();
  KP_UNROLL for (int i = 0; i < L::kRaw; ++i) rr[i] =
      Select(_mm_or_si128(keep[i], untouched), rr[i], orr[i]);
  L::Store(out, rr);
}

// Each routine handles one row of n pixels. The plain operator finishes what does not fill a
// block, and does the whole row when n is below 8.
template <DWORD Mode, int Bpp>
struct Row {
  using L = Layout<Bpp>;
  using B = Block<Mode, Bpp>;
  using Plain = PixelBlendOp<Mode, PixelForm::kByte>;

  static void Full(BYTE* o, const BYTE* s, const BYTE* b, int n) {
    int x = 0;
    if constexpr (Mode == kPixelBlendNormal && Bpp == 3) {
      // Normal at full opacity is a copy of the source, and memmove allows the rows to overlap.
      // Four-byte pixels cannot take this path because it would overwrite their fourth byte.
      std::memmove(o, s, static_cast<size_t>(n) * 3);  // bytes 0..2 of every pixel
      return;
    }
    // The bound keeps loads and stores inside the row: for n = 19, two blocks cover pixels 0..15
    // and the plain loop does 16..18.
    for (; x + kBlock <= n; x += kBlock) B::Full(o + x * Bpp, s + x * Bpp, b + x * Bpp);
    for (; x < n; ++x) Plain::BlendFull(o + x * Bpp, s + x * Bpp, b + x * Bpp);
  }

  static void Opacity(BYTE* o, const BYTE* s, const BYTE* b, int n, DWORD opacity) {
    __m128i w[L::kLanes];
    // One opacity serves every channel, so the weights are set up once per row and need no Expand.
    KP_UNROLL for (int i = 0; i < L::kLanes; ++i) w[i] =
        _mm_set1_epi16(static_cast<short>(opacity));
    int x = 0;
    for (; x + kBlock <= n; x += kBlock) B::Weighted(o + x * Bpp, s + x * Bpp, b + x * Bpp, w);
    for (; x < n; ++x) Plain::BlendOpacity(o + x * Bpp, s + x * Bpp, b + x * Bpp, opacity);
  }

  static void SourceAlpha(BYTE* o, const BYTE* s, const BYTE* sa, const BYTE* b, int n,
                          DWORD opacity) {
    int x = 0;
    for (; x + kBlock <= n; x += kBlock) {
      __m128i w[L::kLanes];
      // The mask differs from pixel to pixel, so the weights are rebuilt for each block and spread
      // to the channel lanes.
      L::Expand(AlphaWeights(sa + x, opacity), w);
      B::Weighted(o + x * Bpp, s + x * Bpp, b + x * Bpp, w);
    }
    for (; x < n; ++x)
      Plain::BlendSourceAlpha(o + x * Bpp, s + x * Bpp, sa + x, b + x * Bpp, opacity);
  }

  static void Composite(BYTE* o, BYTE* oa, const BYTE* s, const BYTE* sa, const BYTE* b,
                        const BYTE* ba, int n, DWORD opacity) {
    if constexpr (Mode != kPixelBlendNormal) {
      // Computes as BlendSourceAlpha: the back alpha is not read, no alpha is written.
      (void)oa;
      (void)ba;
      SourceAlpha(o, s, sa, b, n, opacity);
    } else {
      int x = 0;
      for (; x + kBlock <= n; x += kBlock)
        NormalCompositeBlock<Bpp>(o + x * Bpp, oa + x, s + x * Bpp, sa + x, b + x * Bpp, ba + x,
                                  opacity);
      for (; x < n; ++x)
        Plain::BlendComposite(o + x * Bpp, oa + x, s + x * Bpp, sa + x, b + x * Bpp, ba + x,
                              opacity);
    }
  }
};

template <class T>
inline T* RowAt(T* base, int32_t pitch, int32_t row) {
  // The pitch is widened before the multiplication, so a large picture does not overflow 32 bits,
  // and a negative pitch steps upwards.
  return base + static_cast<ptrdiff_t>(pitch) * row;
}

}  // namespace

template <DWORD Mode, int Bpp>
void BlendRectLoop(const BlendRectArgs& a) {
  pixelblit::AssertClipped(a, true);
  assert(a.bytesPerPixel == Bpp);
  // The asserts vanish in release builds; this test still turns an empty area into a no-op there.
  if (a.width < 1 || a.height < 1) return;
  using R = Row<Mode, Bpp>;
  const int n = a.width;
  const DWORD opacity = a.opacity;
  // Compositing needs all three alpha planes. If the back or output alpha is missing, a source
  // alpha still acts as a mask in the next branch.
  if (a.sourceAlpha && a.backAlpha && a.outputAlpha) {
    for (int32_t y = 0; y < a.height; ++y)
      R::Composite(RowAt(a.output, a.outputPitch, y), RowAt(a.outputAlpha, a.outputAlphaPitch, y),
                   RowAt(a.source, a.sourcePitch, y), RowAt(a.sourceAlpha, a.sourceAlphaPitch, y),
                   RowAt(a.back, a.backPitch, y), RowAt(a.backAlpha, a.backAlphaPitch, y), n,
                   opacity);
  } else if (a.sourceAlpha) {
    for (int32_t y = 0; y < a.height; ++y)
      R::SourceAlpha(RowAt(a.output, a.outputPitch, y), RowAt(a.source, a.sourcePitch, y),
                     RowAt(a.sourceAlpha, a.sourceAlphaPitch, y), RowAt(a.back, a.backPitch, y), n,
                     opacity);
  } else if (opacity == 256) {
    // 256 is full weight, so no scaling is needed.
    for (int32_t y = 0; y < a.height; ++y)
      R::Full(RowAt(a.output, a.outputPitch, y), RowAt(a.source, a.sourcePitch, y),
              RowAt(a.back, a.backPitch, y), n);
  } else {
    for (int32_t y = 0; y < a.height; ++y)
      R::Opacity(RowAt(a.output, a.outputPitch, y), RowAt(a.source, a.sourcePitch, y),
                 RowAt(a.back, a.backPitch, y), n, opacity);
  }
}

// Samples are gathered into a small buffer, run by run of consecutive output
// pixels whose samples fall inside the source, and blended by the row kernels.
template <DWORD Mode, int Bpp>
void BlendAffineLoop(const BlendAffineArgs& a, const RECT& d, int64_t u, int64_t v,
                     const BlendAffineSteps& st) {
  pixelblit::AssertClipped(a, d);
  assert(a.bytesPerPixel == Bpp);
  if (d.left >= d.right || d.top >= d.bottom) return;
  using R = Row<Mode, Bpp>;
  // A multiple of kBlock, so a full buffer is blended entirely by the vector code.
  constexpr int kChunk = 64;
  BYTE samples[kChunk * Bpp];
  BYTE alphas[kChunk];
  const DWORD opacity = a.opacity;
  // Chosen once per call: 0 weights by source alpha, 1 is full opacity, 2 is constant opacity.
  const int kind = a.sourceAlpha ? 0 : (opacity == 256 ? 1 : 2);

  // u and v are the source position of pixel (d.left, d.top), with 16 fraction bits.
  int64_t rowU = u, rowV = v;
  for (int32_t y = d.top; y < d.bottom; ++y) {
    BYTE* o = RowAt(a.output, a.outputPitch, y) + static_cast<ptrdiff_t>(d.left) * Bpp;
    const BYTE* b = RowAt(a.back, a.backPitch, y) + static_cast<ptrdiff_t>(d.left) * Bpp;
    int run = 0, runStart = 0;
    // Blends the gathered run. Samples start at index 0 of the buffer, while their output starts
    // runStart pixels into the row.
    auto flush = [&] {
      if (run == 0) return;
      BYTE* ro = o + static_cast<ptrdiff_t>(runStart) * Bpp;
      const BYTE* rb = b + static_cast<ptrdiff_t>(runStart) * Bpp;
      if (kind == 0)
        R::SourceAlpha(ro, samples, alphas, rb, run, opacity);
      else if (kind == 1)
        R::Full(ro, samples, rb, run);
      else
        R::Opacity(ro, samples, rb, run, opacity);
      run = 0;
    };
    int64_t cu = rowU, cv = rowV;
    const int count = d.right - d.left;
    for (int i = 0; i < count; ++i) {
      // The shift rounds down, so a position just left of the source, such as -1, gives column -1
      // and is rejected. Division would have given column 0.
      const int32_t sx = static_cast<int32_t>(cu >> 16);
      const int32_t sy = static_cast<int32_t>(cv >> 16);
      if (sx >= 0 && sx < a.sourceWidth && sy >= 0 && sy < a.sourceHeight) {
        if (run == 0) runStart = i;
        std::memcpy(samples + run * Bpp,
                    RowAt(a.source, a.sourcePitch, sy) + static_cast<ptrdiff_t>(sx) * Bpp, Bpp);
        if (a.sourceAlpha) alphas[run] = RowAt(a.sourceAlpha, a.sourceAlphaPitch, sy)[sx];
        if (++run == kChunk) flush();
      } else {
        // A run must cover adjacent output pixels, so a sample outside the source ends it; that
        // output pixel keeps its value.
        flush();
      }
      cu += st.uPerPixel;
      cv += st.vPerPixel;
    }
    // The last run must go out before the next row replaces o and b, which flush uses by
    // reference.
    flush();
    // Rows step from the saved row start, not from cu and cv, which have moved along the row.
    rowU += st.uPerRow;
    rowV += st.vPerRow;
  }
}

#else  // no SSE2: the plain byte-form loops

bool Available() { return false; }

template <DWORD Mode, int Bpp>
void BlendRectLoop(const BlendRectArgs& a) {
  // Bpp plays no part in the lookup; the plain loop gets the pixel size from the arguments.
  GetBlendRectLoop(Mode, PixelForm::kByte)(a);
}

template <DWORD Mode, int Bpp>
void BlendAffineLoop(const BlendAffineArgs& a, const RECT& d, int64_t u, int64_t v,
                     const BlendAffineSteps& st) {
  GetBlendAffineLoop(Mode, PixelForm::kByte)(a, d, u, v, st);
}

#endif

// The header only declares the templates, so callers can link just the mode and pixel size pairs
// instantiated here. A new Mode also needs its own Channel specialization.
#define KP_SIMD_LOOPS(mode, bpp)                                                                  \
  template void BlendRectLoop<mode, bpp>(const BlendRectArgs&);                                   \
  template void BlendAffineLoop<mode, bpp>(const BlendAffineArgs&, const RECT&, int64_t, int64_t, \
                                           const BlendAffineSteps&);
KP_SIMD_LOOPS(kPixelBlendNormal, 3)
KP_SIMD_LOOPS(kPixelBlendNormal, 4)
KP_SIMD_LOOPS(kPixelBlendAdd, 3)
KP_SIMD_LOOPS(kPixelBlendAdd, 4)
KP_SIMD_LOOPS(kPixelBlendSignedAdd, 3)
KP_SIMD_LOOPS(kPixelBlendSignedAdd, 4)
#undef KP_SIMD_LOOPS

}  // namespace pixelsimd
