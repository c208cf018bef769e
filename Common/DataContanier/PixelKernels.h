// Per-pixel blend operators of the software pixel kernels.
//
// A source pixel (or a solid colour) is combined with a back pixel into an
// output pixel through a blend mode, weighted by 8-bit alpha and by an opacity
// of 0..256 (256 is full strength). Every operator set (one mode, one pixel
// form) has four entry points, chosen once per blit:
//   BlendComposite   source, back and output alpha planes all given
//   BlendSourceAlpha a source alpha plane, but not both other planes
//   BlendFull        no source alpha plane, opacity exactly 256
//   BlendOpacity     no source alpha plane, opacity below 256
// The weight of a pixel is w = floor(opacity * source alpha / 256) with a
// source alpha plane, else the opacity.
//
// Pixel forms:
//   PixelForm::kMasked16  one 16-bit pixel, three channels given by masks; the
//                         result is the OR of the three channel results (bits
//                         outside the masks are cleared unless the whole source
//                         pixel is copied); written once at the end.
//   PixelForm::kByte      3- or 4-byte pixels; bytes 0..2 are the channels and
//                         a fourth byte is neither read nor written.
// The output pixel may be the back pixel, and the output alpha the back alpha
// (blending in place). No operator allocates or keeps state.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Common/DataContanier/PixelBlend.h"
#include "win32/Win32Types.h"

// Channel masks of the 16-bit masked form with their tops (the bit position
// just above the mask's highest set bit; 16, 11 and 5 for R5G6B5).
struct PixelChannelMasks {
  uint32_t mask[3];  // red, green, blue
  uint32_t top[3];
};

// The top of a channel mask. An empty mask yields a zero channel in every
// operator; its top is 1 so that every shift stays defined.
constexpr uint32_t PixelMaskTop(uint32_t mask) {
  if (mask == 0) return 1;
  uint32_t top = 0;
  while (top < 32 && (mask >> top) != 0) ++top;
  return top;
}

constexpr PixelChannelMasks MakePixelChannelMasks(WORD red, WORD green, WORD blue) {
  return PixelChannelMasks{{red, green, blue},
                           {PixelMaskTop(red), PixelMaskTop(green), PixelMaskTop(blue)}};
}

enum class PixelForm { kMasked16, kByte };

namespace pixelblend {

inline uint32_t Load16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(BYTE* p, uint32_t v) {
  const WORD w = static_cast<WORD>(v);
  std::memcpy(p, &w, 2);
}

// floor(opacity * alpha / 256), computed in 32 bits.
inline uint32_t PixelWeight(DWORD opacity, BYTE alpha) {
  return static_cast<uint32_t>(opacity * alpha) >> 8;
}

// m AND (P + floor(w (F - Bm) / 256)): the delta goes onto the whole back
// pixel, so lower channels' bits take part in the carry into this channel.
inline uint32_t WeightMasked(uint32_t p, uint32_t f, uint32_t bm, uint32_t m, uint32_t w) {
  const int64_t delta =
      (static_cast<int64_t>(w) * (static_cast<int64_t>(f) - static_cast<int64_t>(bm))) >> 8;
  return m & static_cast<uint32_t>(static_cast<int64_t>(p) + delta);
}

// b + floor(w (f - b) / 256); the low 8 bits are kept.
inline BYTE WeightByte(uint32_t b, uint32_t f, uint32_t w) {
  const int64_t delta =
      (static_cast<int64_t>(w) * (static_cast<int64_t>(f) - static_cast<int64_t>(b))) >> 8;
  return static_cast<BYTE>(static_cast<int64_t>(b) + delta);
}

// ---- Operators of the modes that follow the common rule ----

template <class Channel>
struct MaskedOps {
  static uint32_t Unweighted(uint32_t s, uint32_t p, const PixelChannelMasks& c) {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t m = c.mask[i];
      out |= m & Channel::Masked(s & m, p & m, m, c.top[i]);
    }
    return out;
  }
  static uint32_t Weighted(uint32_t s, uint32_t p, const PixelChannelMasks& c, uint32_t w) {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t m = c.mask[i];
      const uint32_t bm = p & m;
      out |= WeightMasked(p, Channel::Masked(s & m, bm, m, c.top[i]), bm, m, w);
    }
    return out;
  }
  static uint32_t Blend(uint32_t s, uint32_t p, const PixelChannelMasks& c, uint32_t w) {
    if (Channel::kRule == PixelWeightRule::kMaskedSkipAt255 && w >= 255) return Unweighted(s, p, c);
    return Weighted(s, p, c, w);
  }

  static void BlendSourceAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                               const PixelChannelMasks& c, DWORD opacity) {
    Store16(out, Blend(Load16(src), Load16(back), c, PixelWeight(opacity, *srcAlpha)));
  }
  // Computes as BlendSourceAlpha: the back alpha is not read, no alpha is written.
  static void BlendComposite(BYTE* out, BYTE*, const BYTE* src, const BYTE* srcAlpha,
                             const BYTE* back, const BYTE*, const PixelChannelMasks& c,
                             DWORD opacity) {
    BlendSourceAlpha(out, src, srcAlpha, back, c, opacity);
  }
  static void BlendFull(BYTE* out, const BYTE* src, const BYTE* back, const PixelChannelMasks& c) {
    Store16(out, Unweighted(Load16(src), Load16(back), c));
  }
  static void BlendOpacity(BYTE* out, const BYTE* src, const BYTE* back, const PixelChannelMasks& c,
                           DWORD opacity) {
    Store16(out, Blend(Load16(src), Load16(back), c, opacity));
  }
};

template <class Channel>
struct ByteOps {
  static void Weighted(BYTE* out, const BYTE* src, const BYTE* back, uint32_t w) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t b = back[i];
      out[i] = WeightByte(b, Channel::Byte(src[i], b), w);
    }
  }
  static void BlendSourceAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                               DWORD opacity) {
    Weighted(out, src, back, PixelWeight(opacity, *srcAlpha));
  }
  static void BlendComposite(BYTE* out, BYTE*, const BYTE* src, const BYTE* srcAlpha,
                             const BYTE* back, const BYTE*, DWORD opacity) {
    BlendSourceAlpha(out, src, srcAlpha, back, opacity);
  }
  static void BlendFull(BYTE* out, const BYTE* src, const BYTE* back) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<BYTE>(Channel::Byte(src[i], back[i]));
  }
  static void BlendOpacity(BYTE* out, const BYTE* src, const BYTE* back, DWORD opacity) {
    Weighted(out, src, back, opacity);
  }
};

// ---- Normal: f is the source; BlendComposite is source-over compositing ----

// a = floor(opacity * source alpha / 256); r = floor((256 - a) * back alpha /
// 256) + a is the output alpha. r == 0 leaves the output pixel untouched.
inline uint32_t CompositeAlpha(uint32_t a, BYTE backAlpha) {
  return ((static_cast<uint32_t>(256 - a) * backAlpha) >> 8) + a;
}

struct NormalMaskedOps {
  static void BlendFull(BYTE* out, const BYTE* src, const BYTE*, const PixelChannelMasks&) {
    Store16(out, Load16(src));
  }
  static void BlendSourceAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                               const PixelChannelMasks& c, DWORD opacity) {
    const uint32_t w = PixelWeight(opacity, *srcAlpha);
    if (w >= 255) {
      Store16(out, Load16(src));
      return;
    }
    BlendOpacity(out, src, back, c, w);
  }
  static void BlendOpacity(BYTE* out, const BYTE* src, const BYTE* back, const PixelChannelMasks& c,
                           DWORD opacity) {
    const uint32_t s = Load16(src);
    const uint32_t p = Load16(back);
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t m = c.mask[i];
      v |= WeightMasked(p, s & m, p & m, m, opacity);
    }
    Store16(out, v);
  }
  static void BlendComposite(BYTE* out, BYTE* outAlpha, const BYTE* src, const BYTE* srcAlpha,
                             const BYTE* back, const BYTE* backAlpha, const PixelChannelMasks& c,
                             DWORD opacity) {
    const uint32_t a = PixelWeight(opacity, *srcAlpha);
    const uint32_t r = CompositeAlpha(a, *backAlpha);
    if (r == 0) {
      *outAlpha = 0;
      return;
    }
    *outAlpha = static_cast<BYTE>(r);
    const uint32_t s = Load16(src);
    if (r == a) {  // the back is fully transparent
      Store16(out, s);
      return;
    }
    const uint32_t p = Load16(back);
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t m = c.mask[i];
      const int32_t d = static_cast<int32_t>(s & m) - static_cast<int32_t>(p & m);
      const int32_t delta = d * static_cast<int32_t>(a) / static_cast<int32_t>(r);
      v |= m & (p + static_cast<uint32_t>(delta));
    }
    Store16(out, v);
  }
};

struct NormalByteOps {
  static void BlendFull(BYTE* out, const BYTE* src, const BYTE*) {
    out[0] = src[0];
    out[1] = src[1];
    out[2] = src[2];
  }
  static void BlendOpacity(BYTE* out, const BYTE* src, const BYTE* back, DWORD opacity) {
    for (int i = 0; i < 3; ++i) out[i] = WeightByte(back[i], src[i], opacity);
  }
  // Always weights: w = 255 gives b + floor(255 (s - b) / 256).
  static void BlendSourceAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                               DWORD opacity) {
    BlendOpacity(out, src, back, PixelWeight(opacity, *srcAlpha));
  }
  static void BlendComposite(BYTE* out, BYTE* outAlpha, const BYTE* src, const BYTE* srcAlpha,
                             const BYTE* back, const BYTE* backAlpha, DWORD opacity) {
    const uint32_t a = PixelWeight(opacity, *srcAlpha);
    const uint32_t r = CompositeAlpha(a, *backAlpha);
    if (r == 0) {
      *outAlpha = 0;
      return;
    }
    *outAlpha = static_cast<BYTE>(r);
    for (int i = 0; i < 3; ++i) {
      const int32_t b = back[i];
      const int32_t d = static_cast<int32_t>(src[i]) - b;
      out[i] = static_cast<BYTE>(b + d * static_cast<int32_t>(a) / static_cast<int32_t>(r));
    }
  }
};

// ---- dissolve: weights the source and adds it to the back, unweighted ----

struct DissolveMaskedOps {
  static uint32_t Dissolve(uint32_t s, uint32_t p, const PixelChannelMasks& c, uint32_t w) {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t m = c.mask[i];
      const uint32_t x = (m & ((w * (s & m)) >> 8)) + (p & m);
      out |= x > m ? m : x;
    }
    return out;
  }
  static void BlendSourceAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                               const PixelChannelMasks& c, DWORD opacity) {
    Store16(out, Dissolve(Load16(src), Load16(back), c, PixelWeight(opacity, *srcAlpha)));
  }
  static void BlendComposite(BYTE* out, BYTE*, const BYTE* src, const BYTE* srcAlpha,
                             const BYTE* back, const BYTE*, const PixelChannelMasks& c,
                             DWORD opacity) {
    BlendSourceAlpha(out, src, srcAlpha, back, c, opacity);
  }
  static void BlendOpacity(BYTE* out, const BYTE* src, const BYTE* back, const PixelChannelMasks& c,
                           DWORD opacity) {
    Store16(out, Dissolve(Load16(src), Load16(back), c, opacity));
  }
  static void BlendFull(BYTE* out, const BYTE* src, const BYTE* back, const PixelChannelMasks& c) {
    MaskedOps<AddChannel>::BlendFull(out, src, back, c);
  }
};

struct DissolveByteOps {
  static void Dissolve(BYTE* out, const BYTE* src, const BYTE* back, uint32_t w) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = back[i] + ((w * src[i]) >> 8);
      out[i] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
  }
  static void BlendSourceAlpha(BYTE* out, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                               DWORD opacity) {
    Dissolve(out, src, back, PixelWeight(opacity, *srcAlpha));
  }
  static void BlendComposite(BYTE* out, BYTE*, const BYTE* src, const BYTE* srcAlpha,
                             const BYTE* back, const BYTE*, DWORD opacity) {
    BlendSourceAlpha(out, src, srcAlpha, back, opacity);
  }
  static void BlendOpacity(BYTE* out, const BYTE* src, const BYTE* back, DWORD opacity) {
    Dissolve(out, src, back, opacity);
  }
  static void BlendFull(BYTE* out, const BYTE* src, const BYTE* back) {
    ByteOps<AddChannel>::BlendFull(out, src, back);
  }
};

template <DWORD Mode>
struct ChannelOf;
template <>
struct ChannelOf<kPixelBlendAdd> {
  using type = AddChannel;
};
template <>
struct ChannelOf<kPixelBlendMultiply> {
  using type = MultiplyChannel;
};
template <>
struct ChannelOf<kPixelBlendScreen> {
  using type = ScreenChannel;
};
template <>
struct ChannelOf<kPixelBlendSignedAdd> {
  using type = SignedAddChannel;
};
template <>
struct ChannelOf<kPixelBlendSubtract> {
  using type = SubtractChannel;
};
template <>
struct ChannelOf<kPixelBlendOverlay> {
  using type = OverlayChannel;
};
template <>
struct ChannelOf<kPixelBlendHardLight> {
  using type = HardLightChannel;
};
template <>
struct ChannelOf<kPixelBlendVividLight> {
  using type = VividLightChannel;
};
template <>
struct ChannelOf<kPixelBlendDarken> {
  using type = DarkenChannel;
};
template <>
struct ChannelOf<kPixelBlendLighten> {
  using type = LightenChannel;
};
template <>
struct ChannelOf<kPixelBlendDifference> {
  using type = DifferenceChannel;
};
template <>
struct ChannelOf<kPixelBlendExclusion> {
  using type = ExclusionChannel;
};

}  // namespace pixelblend

// PixelBlendOp<mode, form>: the operator set of one mode in one pixel form.
// Defined for the modes with operators of their own (PixelBlendHasOperators);
// the 16-bit masked form of VividLight is Lighten's.
template <DWORD Mode, PixelForm Form>
struct PixelBlendOpOf {
  using type = std::conditional_t<
      Form == PixelForm::kMasked16,
      pixelblend::MaskedOps<typename pixelblend::ChannelOf<
          Mode == kPixelBlendVividLight ? DWORD{kPixelBlendLighten} : Mode>::type>,
      pixelblend::ByteOps<typename pixelblend::ChannelOf<Mode>::type>>;
};
template <>
struct PixelBlendOpOf<kPixelBlendNormal, PixelForm::kMasked16> {
  using type = pixelblend::NormalMaskedOps;
};
template <>
struct PixelBlendOpOf<kPixelBlendNormal, PixelForm::kByte> {
  using type = pixelblend::NormalByteOps;
};
template <>
struct PixelBlendOpOf<kPixelBlendDissolve, PixelForm::kMasked16> {
  using type = pixelblend::DissolveMaskedOps;
};
template <>
struct PixelBlendOpOf<kPixelBlendDissolve, PixelForm::kByte> {
  using type = pixelblend::DissolveByteOps;
};

template <DWORD Mode, PixelForm Form>
using PixelBlendOp = typename PixelBlendOpOf<Mode, Form>::type;
