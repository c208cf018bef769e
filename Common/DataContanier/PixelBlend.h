// Software blend modes: the mode numbers and, for every mode with operators of
// its own, the channel function f: the mode's result for one channel before
// it is weighted by the pixel's weight.
//
// Two pixel forms are computed:
//  - the 16-bit masked form works on masked, unshifted channel values: Sm and
//    Bm are the source and back pixel ANDed with the channel mask m, t is the
//    mask's top (the bit just above its highest set bit) and the result F is
//    again a masked value;
//  - the byte form works on 8-bit channels s and b.
// Some results are approximations by design (for example Multiply of white on
// white is 254 in the byte form, and 30 of 31 on a 5-bit channel).
#pragma once

#include <cstdint>

#include "win32/Win32Types.h"

enum PixelBlendMode : DWORD {
  kPixelBlendNormal = 0,
  kPixelBlendAdd = 1,
  kPixelBlendMultiply = 2,
  kPixelBlendScreen = 3,
  kPixelBlendSignedAdd = 4,
  kPixelBlendCopy = 5,
  kPixelBlendDissolve = 6,
  kPixelBlendSubtract = 7,
  kPixelBlendOverlay = 8,
  kPixelBlendHardLight = 9,
  kPixelBlendSoftLight = 10,
  kPixelBlendVividLight = 11,
  kPixelBlendLinearLight = 12,
  kPixelBlendPinLight = 13,
  kPixelBlendColorDodge = 14,
  kPixelBlendColorBurn = 15,
  kPixelBlendDarken = 16,
  kPixelBlendLighten = 17,
  kPixelBlendDifference = 18,
  kPixelBlendExclusion = 19,
  kPixelBlendReserved20 = 20,
  kPixelBlendModeCount = 21,
};

// How a mode's operators use the pixel weight.
enum class PixelWeightRule {
  // BlendFull stores f; the other variants weight f: b + floor(w (f - b) / 256).
  kCommon,
  // As kCommon, but the 16-bit masked form stores F unweighted when the weight
  // (or the opacity of BlendOpacity) is 255 or more.
  kMaskedSkipAt255,
};

namespace pixelblend {

// Floor of a signed value divided by 2^n (an arithmetic shift).
constexpr int32_t FloorShift(int32_t v, int n) { return v >> n; }

// ---- Channel functions. Masked(Sm, Bm, m, t) -> F; Byte(s, b) -> f. ----

struct AddChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t) {
    const uint32_t sum = sm + bm;
    return sum > m ? m : sum;
  }
  static uint32_t Byte(uint32_t s, uint32_t b) {
    const uint32_t sum = s + b;
    return sum > 255 ? 255 : sum;
  }
};

struct MultiplyChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kMaskedSkipAt255;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
    return m & ((sm * bm) >> t);
  }
  static uint32_t Byte(uint32_t s, uint32_t b) { return (s * b) >> 8; }
};

struct ScreenChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kMaskedSkipAt255;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
    return m ^ (m & (((m ^ sm) * (m ^ bm)) >> t));
  }
  static uint32_t Byte(uint32_t s, uint32_t b) { return 255 - (((255 - s) * (255 - b)) >> 8); }
};

// The 16-bit form is neutral at S = M / 2 (rounded down), the byte form at 127.
struct SignedAddChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t) {
    const int32_t v =
        2 * static_cast<int32_t>(sm) + static_cast<int32_t>(bm) - static_cast<int32_t>(m);
    if (v > static_cast<int32_t>(m)) return m;
    if (v < 0) return 0;
    return static_cast<uint32_t>(v);
  }
  static uint32_t Byte(uint32_t s, uint32_t b) {
    const int32_t v = static_cast<int32_t>(b) + 2 * static_cast<int32_t>(s) - 254;
    return v < 0 ? 0u : (v > 255 ? 255u : static_cast<uint32_t>(v));
  }
};

// The source is subtracted from the back.
struct SubtractChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t, uint32_t) {
    return bm > sm ? bm - sm : 0;
  }
  static uint32_t Byte(uint32_t s, uint32_t b) { return b > s ? b - s : 0; }
};

// Overlay tests the back, HardLight the source; the product branch is taken up
// to and including floor(M / 2).
inline uint32_t OverlayMasked(uint32_t test, uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
  if (test < (m >> 1) + 1) return m & ((bm * sm) >> (t - 1));
  return m ^ (m & (((m ^ sm) * (m ^ bm)) >> (t - 1)));
}
inline uint32_t OverlayByte(uint32_t test, uint32_t s, uint32_t b) {
  if (test < 128) return (s * b) >> 7;
  return 255 - (((255 - s) * (255 - b)) >> 7);
}

struct OverlayChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
    return OverlayMasked(bm, sm, bm, m, t);
  }
  static uint32_t Byte(uint32_t s, uint32_t b) { return OverlayByte(b, s, b); }
};

struct HardLightChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
    return OverlayMasked(sm, sm, bm, m, t);
  }
  static uint32_t Byte(uint32_t s, uint32_t b) { return OverlayByte(s, s, b); }
};

struct DarkenChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t, uint32_t) { return sm < bm ? sm : bm; }
  static uint32_t Byte(uint32_t s, uint32_t b) { return s < b ? s : b; }
};

struct LightenChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t, uint32_t) { return bm < sm ? sm : bm; }
  static uint32_t Byte(uint32_t s, uint32_t b) { return s > b ? s : b; }
};

struct DifferenceChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t) {
    const int32_t x = static_cast<int32_t>(bm) - static_cast<int32_t>(sm);
    return x < 0 ? (m & static_cast<uint32_t>(-x)) : static_cast<uint32_t>(x);
  }
  static uint32_t Byte(uint32_t s, uint32_t b) { return b > s ? b - s : s - b; }
};

// The 16-bit form centres on h = (m >> 1) AND m; the byte form uses 128 in the
// products and 127 as the offset.
struct ExclusionChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
    const int64_t h = static_cast<int64_t>((m >> 1) & m);
    int64_t g = (((h - static_cast<int64_t>(sm)) * (h - static_cast<int64_t>(bm))) >> (t - 1)) - h;
    if (g < 0) g = -g;
    return g > static_cast<int64_t>(m) ? m : static_cast<uint32_t>(g) & m;
  }
  static uint32_t Byte(uint32_t s, uint32_t b) {
    int32_t e =
        FloorShift((128 - static_cast<int32_t>(s)) * (128 - static_cast<int32_t>(b)), 7) - 127;
    if (e < 0) e = -e;
    return e > 255 ? 255u : static_cast<uint32_t>(e);
  }
};

// Byte form only: the 16-bit masked form of VividLight uses Lighten's operators.
struct VividLightChannel {
  static constexpr PixelWeightRule kRule = PixelWeightRule::kCommon;
  static uint32_t Masked(uint32_t sm, uint32_t bm, uint32_t m, uint32_t t) {
    return LightenChannel::Masked(sm, bm, m, t);
  }
  static uint32_t Byte(uint32_t s, uint32_t b) {
    if (s < 128) {
      const uint32_t t = 255 - 2 * s;
      if (b < t) return 0;
      if (s == 0) return b - t;
      const uint32_t v = ((b - t) * 128) / s;
      return v > 255 ? 255u : v;
    }
    const uint32_t t = 2 * (255 - s);
    if (b < t) return (b * 256) / t;
    return 255;
  }
};

}  // namespace pixelblend

// True for the modes that have operators of their own (Copy, SoftLight,
// LinearLight, PinLight, ColorDodge, ColorBurn and slot 20 have none).
constexpr bool PixelBlendHasOperators(DWORD mode) {
  switch (mode) {
    case kPixelBlendNormal:
    case kPixelBlendAdd:
    case kPixelBlendMultiply:
    case kPixelBlendScreen:
    case kPixelBlendSignedAdd:
    case kPixelBlendDissolve:
    case kPixelBlendSubtract:
    case kPixelBlendOverlay:
    case kPixelBlendHardLight:
    case kPixelBlendVividLight:
    case kPixelBlendDarken:
    case kPixelBlendLighten:
    case kPixelBlendDifference:
    case kPixelBlendExclusion: return true;
    default: return false;
  }
}
