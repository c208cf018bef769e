/*
 * Blends, fills and copies pixel areas, with one loop template per kind of walk and the blend
 * operator as its template argument. Rectangles and fills are both turned into an Area and run
 * through AreaLoop; scaled or rotated sources go through AffineWalk. Callers reach the loops
 * either by the Get...Loop lookups, which give null for a mode without operators, or through
 * tables indexed by mode and bytes per pixel. The tables are built once, on first use, in a plain
 * and a SIMD set, and are only read afterwards.
 */
#include "Common/DataContanier/BlendRect.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "Common/DataContanier/PixelKernelsSimd.h"

namespace pixelblit {

// Checks the contract of a rectangle blit in debug builds; with NDEBUG the asserts vanish and the
// casts to void keep the parameters from counting as unused. Bytes per pixel matter only to the
// byte form, because the masked form steps by a fixed 2.
void AssertClipped(const BlendRectArgs& a, bool byteForm) {
  assert(a.width >= 1 && a.height >= 1 && "blit area must be clipped and non-empty");
  assert(a.source && a.back && a.output);
  assert(!byteForm || a.bytesPerPixel == 3 || a.bytesPerPixel == 4);
  (void)a;
  (void)byteForm;
}

// A fill has no source pointer to check, since its colour travels by value in the arguments.
void AssertClipped(const BlendFillArgs& a, bool byteForm) {
  assert(a.width >= 1 && a.height >= 1 && "fill area must be clipped and non-empty");
  assert(a.back && a.output);
  assert(!byteForm || a.bytesPerPixel == 3 || a.bytesPerPixel == 4);
  (void)a;
  (void)byteForm;
}

// The affine walk steps by bytesPerPixel in the masked form too, so 16-bit callers must pass 2
// there, unlike the rectangle and fill loops, which ignore the value for that form.
void AssertClipped(const BlendAffineArgs& a, const RECT& dest) {
  assert(dest.left < dest.right && dest.top < dest.bottom &&
         "destination rectangle must be clipped and non-empty");
  assert(a.source && a.back && a.output && a.bytesPerPixel >= 1);
  (void)a;
  (void)dest;
}

}  // namespace pixelblit

namespace {

using pixelblit::AssertClipped;

// The pitch is widened before the multiplication, and it may be negative: pitch -1280 and row 2
// give base - 2560.
template <class T>
inline T* RowAt(T* base, int32_t pitch, int32_t row) {
  return base + static_cast<ptrdiff_t>(pitch) * row;
}

// Calls an operator of either form: the 16-bit masked form takes the masks.
template <class Op, bool Masked>
struct Invoke {
  static void Composite(BYTE* o, BYTE* oa, const BYTE* s, const BYTE* sa, const BYTE* b,
                        const BYTE* ba, const PixelChannelMasks& c, DWORD opacity) {
    // The branch not taken is discarded at compile time, so an operator needs only the signature
    // of its own form.
    if constexpr (Masked)
      Op::BlendComposite(o, oa, s, sa, b, ba, c, opacity);
    else
      Op::BlendComposite(o, oa, s, sa, b, ba, opacity);
  }
  static void SourceAlpha(BYTE* o, const BYTE* s, const BYTE* sa, const BYTE* b,
                          const PixelChannelMasks& c, DWORD opacity) {
    if constexpr (Masked)
      Op::BlendSourceAlpha(o, s, sa, b, c, opacity);
    else
      Op::BlendSourceAlpha(o, s, sa, b, opacity);
  }
  static void Full(BYTE* o, const BYTE* s, const BYTE* b, const PixelChannelMasks& c) {
    if constexpr (Masked)
      Op::BlendFull(o, s, b, c);
    else
      Op::BlendFull(o, s, b);
  }
  static void Opacity(BYTE* o, const BYTE* s, const BYTE* b, const PixelChannelMasks& c,
                      DWORD opacity) {
    if constexpr (Masked)
      Op::BlendOpacity(o, s, b, c, opacity);
    else
      Op::BlendOpacity(o, s, b, opacity);
  }
};

// A width x height area as BlendRect and BlendFill walk it. A fill's source is
// one colour: its step and pitch are 0.
struct Area {
  int32_t width, height;
  // Output and back share one step, while the source has its own so that a fill can stay on its
  // single colour.
  ptrdiff_t step, sourceStep;
  const BYTE* source;
  int32_t sourcePitch;
  // The alpha planes are optional and hold one byte per pixel, whatever the colour format; null
  // means absent.
  const BYTE* sourceAlpha;
  int32_t sourceAlphaPitch;
  const BYTE* back;
  int32_t backPitch;
  const BYTE* backAlpha;
  int32_t backAlphaPitch;
  BYTE* output;
  int32_t outputPitch;
  BYTE* outputAlpha;
  int32_t outputAlphaPitch;
  // 256, not 255, stands for full opacity and selects the variant without an opacity argument.
  DWORD opacity;
  PixelChannelMasks masks;
};

// Runs one of four operator variants over the area. All three alpha planes present gives
// Composite; a source alpha without both others gives SourceAlpha; with no source alpha, opacity
// 256 gives Full and other values give Opacity. Back and output alpha planes are thus ignored when
// there is no source alpha.
template <class Op, bool Masked>
void AreaLoop(const Area& a) {
  using I = Invoke<Op, Masked>;
  const ptrdiff_t step = a.step, sstep = a.sourceStep;
  const DWORD opacity = a.opacity;
  const PixelChannelMasks& c = a.masks;
  // The variant is chosen once, before any pixel is touched.
  if (a.sourceAlpha && a.backAlpha && a.outputAlpha) {
    for (int32_t y = 0; y < a.height; ++y) {
      BYTE* o = RowAt(a.output, a.outputPitch, y);
      BYTE* oa = RowAt(a.outputAlpha, a.outputAlphaPitch, y);
      const BYTE* s = RowAt(a.source, a.sourcePitch, y);
      const BYTE* sa = RowAt(a.sourceAlpha, a.sourceAlphaPitch, y);
      const BYTE* b = RowAt(a.back, a.backPitch, y);
      const BYTE* ba = RowAt(a.backAlpha, a.backAlphaPitch, y);
      for (int32_t x = 0; x < a.width; ++x)
        I::Composite(o + x * step, oa + x, s + x * sstep, sa + x, b + x * step, ba + x, c, opacity);
    }
  } else if (a.sourceAlpha) {
    // The output alpha plane is not written on this path, even when one was passed.
    for (int32_t y = 0; y < a.height; ++y) {
      BYTE* o = RowAt(a.output, a.outputPitch, y);
      const BYTE* s = RowAt(a.source, a.sourcePitch, y);
      const BYTE* sa = RowAt(a.sourceAlpha, a.sourceAlphaPitch, y);
      const BYTE* b = RowAt(a.back, a.backPitch, y);
      for (int32_t x = 0; x < a.width; ++x)
        I::SourceAlpha(o + x * step, s + x * sstep, sa + x, b + x * step, c, opacity);
    }
  } else if (opacity == 256) {
    for (int32_t y = 0; y < a.height; ++y) {
      BYTE* o = RowAt(a.output, a.outputPitch, y);
      const BYTE* s = RowAt(a.source, a.sourcePitch, y);
      const BYTE* b = RowAt(a.back, a.backPitch, y);
      for (int32_t x = 0; x < a.width; ++x) I::Full(o + x * step, s + x * sstep, b + x * step, c);
    }
  } else {
    for (int32_t y = 0; y < a.height; ++y) {
      BYTE* o = RowAt(a.output, a.outputPitch, y);
      const BYTE* s = RowAt(a.source, a.sourcePitch, y);
      const BYTE* b = RowAt(a.back, a.backPitch, y);
      for (int32_t x = 0; x < a.width; ++x)
        I::Opacity(o + x * step, s + x * sstep, b + x * step, c, opacity);
    }
  }
}

template <class Op, bool Masked>
void RectLoop(const BlendRectArgs& a) {
  // The byte form is the one that reads bytesPerPixel, hence the negated flag.
  AssertClipped(a, !Masked);
  // Where asserts are compiled out, an empty or negative area ends here with the output untouched.
  if (a.width < 1 || a.height < 1) return;
  const ptrdiff_t step = Masked ? 2 : a.bytesPerPixel;
  Area area{a.width,       a.height,
            step,          step,
            a.source,      a.sourcePitch,
            a.sourceAlpha, a.sourceAlphaPitch,
            a.back,        a.backPitch,
            a.backAlpha,   a.backAlphaPitch,
            a.output,      a.outputPitch,
            a.outputAlpha, a.outputAlphaPitch,
            a.opacity,     {}};
  // The channel masks are worked out once per call; the byte form leaves them zero and its
  // operators never receive them.
  if (Masked) area.masks = MakePixelChannelMasks(a.redMask, a.greenMask, a.blueMask);
  AreaLoop<Op, Masked>(area);
}

template <class Op, bool Masked>
void FillLoop(const BlendFillArgs& a) {
  AssertClipped(a, !Masked);
  if (a.width < 1 || a.height < 1) return;
  // Lays the colour out lowest byte first, as a pixel lies in memory: 0x00FF8040 becomes 40 80 FF
  // 00. The 16-bit form uses the first two bytes. The array has to outlive AreaLoop, which keeps
  // only a pointer to it.
  const BYTE colour[4] = {static_cast<BYTE>(a.colour), static_cast<BYTE>(a.colour >> 8),
                          static_cast<BYTE>(a.colour >> 16), static_cast<BYTE>(a.colour >> 24)};
  const ptrdiff_t step = Masked ? 2 : a.bytesPerPixel;
  // The coverage plane takes the place of the source alpha, so a fill with coverage runs the same
  // variants as a blit with source alpha. Source step and source pitch are 0, which makes each
  // pixel read the same four bytes.
  Area area{a.width,
            a.height,
            step,
            0,
            colour,
            0,
            a.coverageAlpha,
            a.coverageAlphaPitch,
            a.back,
            a.backPitch,
            a.backAlpha,
            a.backAlphaPitch,
            a.output,
            a.outputPitch,
            a.outputAlpha,
            a.outputAlphaPitch,
            a.opacity,
            {}};
  if (Masked) area.masks = MakePixelChannelMasks(a.redMask, a.greenMask, a.blueMask);
  AreaLoop<Op, Masked>(area);
}

// Walks the destination rectangle, sampling the source through (u, v); calls
// pixel(output, source sample, source alpha sample or null, back) for every
// sample inside the source. The sample is the source pixel whose cell holds
// the position (coordinates rounded toward minus infinity).
template <class PixelFn>
inline void AffineWalk(const BlendAffineArgs& a, const RECT& d, int64_t u, int64_t v,
                       const BlendAffineSteps& st, PixelFn pixel) {
  const ptrdiff_t bpp = a.bytesPerPixel;
  // u and v belong to the pixel at d.left, d.top, not to the output's origin, so a caller that
  // clips the rectangle must move them along with it.
  int64_t rowU = u, rowV = v;
  for (int32_t y = d.top; y < d.bottom; ++y) {
    int64_t cu = rowU, cv = rowV;
    BYTE* o = RowAt(a.output, a.outputPitch, y) + d.left * bpp;
    const BYTE* b = RowAt(a.back, a.backPitch, y) + d.left * bpp;
    for (int32_t x = d.left; x < d.right; ++x) {
      // The positions are fixed point with 16 fraction bits: 0x18000 is 1.5 and samples pixel 1.
      // The shift rounds down, so -1 gives pixel -1 and is rejected, where a division would give 0
      // and smear the edge pixel outward.
      const int32_t sx = static_cast<int32_t>(cu >> 16);
      const int32_t sy = static_cast<int32_t>(cv >> 16);
      // Samples outside the source are skipped, leaving the output pixel as it was; the back is
      // not copied there.
      if (sx >= 0 && sx < a.sourceWidth && sy >= 0 && sy < a.sourceHeight) {
        const BYTE* s = RowAt(a.source, a.sourcePitch, sy) + sx * bpp;
        const BYTE* sa =
            a.sourceAlpha ? RowAt(a.sourceAlpha, a.sourceAlphaPitch, sy) + sx : nullptr;
        pixel(o, s, sa, b);
      }
      // The steps are taken for skipped pixels as well, or the later samples of the row would
      // shift.
      o += bpp;
      b += bpp;
      cu += st.uPerPixel;
      cv += st.vPerPixel;
    }
    // Each row starts from the previous row's start, not from its end, so the per-row step does
    // not depend on the width.
    rowU += st.uPerRow;
    rowV += st.vPerRow;
  }
}

template <class Op, bool Masked>
void AffineLoop(const BlendAffineArgs& a, const RECT& d, int64_t u, int64_t v,
                const BlendAffineSteps& st) {
  AssertClipped(a, d);
  if (d.left >= d.right || d.top >= d.bottom) return;
  using I = Invoke<Op, Masked>;
  // Built ahead of the walk, since the lambdas below capture the masks by reference and use them
  // for each sample.
  PixelChannelMasks c{};
  if (Masked) c = MakePixelChannelMasks(a.redMask, a.greenMask, a.blueMask);
  const DWORD opacity = a.opacity;
  // BlendAffine never uses back or output alpha planes.
  if (a.sourceAlpha) {
    // Each variant has its own lambda, which keeps the choice out of the pixel loop.
    AffineWalk(a, d, u, v, st, [&](BYTE* o, const BYTE* s, const BYTE* sa, const BYTE* b) {
      I::SourceAlpha(o, s, sa, b, c, opacity);
    });
  } else if (opacity == 256) {
    AffineWalk(a, d, u, v, st,
               [&](BYTE* o, const BYTE* s, const BYTE*, const BYTE* b) { I::Full(o, s, b, c); });
  } else {
    AffineWalk(a, d, u, v, st, [&](BYTE* o, const BYTE* s, const BYTE*, const BYTE* b) {
      I::Opacity(o, s, b, c, opacity);
    });
  }
}

// ---- Loop lookup ----

template <DWORD Mode>
struct Loops {
  using Masked = PixelBlendOp<Mode, PixelForm::kMasked16>;
  using Bytes = PixelBlendOp<Mode, PixelForm::kByte>;
  // One byte loop serves both 3 and 4 bytes per pixel, because it takes its step from the
  // arguments at run time.
  static BlendRectFunc Rect(PixelForm f) {
    return f == PixelForm::kMasked16 ? &RectLoop<Masked, true> : &RectLoop<Bytes, false>;
  }
  static BlendAffineFunc Affine(PixelForm f) {
    return f == PixelForm::kMasked16 ? &AffineLoop<Masked, true> : &AffineLoop<Bytes, false>;
  }
  static BlendFillFunc Fill(PixelForm f) {
    return f == PixelForm::kMasked16 ? &FillLoop<Masked, true> : &FillLoop<Bytes, false>;
  }
};

// Turns a run-time mode into a template argument: each case hands pick an empty Loops object whose
// type carries the mode, and pick reads that type with decltype. Copy and the modes listed in
// kNormalRowModes have no case and give null.
template <class Result, class Pick>
Result ForMode(DWORD mode, Pick pick) {
  switch (mode) {
    case kPixelBlendNormal: return pick(Loops<kPixelBlendNormal>{});
    case kPixelBlendAdd: return pick(Loops<kPixelBlendAdd>{});
    case kPixelBlendMultiply: return pick(Loops<kPixelBlendMultiply>{});
    case kPixelBlendScreen: return pick(Loops<kPixelBlendScreen>{});
    case kPixelBlendSignedAdd: return pick(Loops<kPixelBlendSignedAdd>{});
    case kPixelBlendDissolve: return pick(Loops<kPixelBlendDissolve>{});
    case kPixelBlendSubtract: return pick(Loops<kPixelBlendSubtract>{});
    case kPixelBlendOverlay: return pick(Loops<kPixelBlendOverlay>{});
    case kPixelBlendHardLight: return pick(Loops<kPixelBlendHardLight>{});
    case kPixelBlendVividLight: return pick(Loops<kPixelBlendVividLight>{});
    case kPixelBlendDarken: return pick(Loops<kPixelBlendDarken>{});
    case kPixelBlendLighten: return pick(Loops<kPixelBlendLighten>{});
    case kPixelBlendDifference: return pick(Loops<kPixelBlendDifference>{});
    case kPixelBlendExclusion: return pick(Loops<kPixelBlendExclusion>{});
    default: return nullptr;
  }
}

}  // namespace

// Callers must test the result for null; the tables, by contrast, put a do-nothing entry in slots
// without a loop.
BlendRectFunc GetBlendRectLoop(DWORD mode, PixelForm form) {
  return ForMode<BlendRectFunc>(mode, [form](auto l) { return decltype(l)::Rect(form); });
}
BlendAffineFunc GetBlendAffineLoop(DWORD mode, PixelForm form) {
  return ForMode<BlendAffineFunc>(mode, [form](auto l) { return decltype(l)::Affine(form); });
}
BlendFillFunc GetBlendFillLoop(DWORD mode, PixelForm form) {
  return ForMode<BlendFillFunc>(mode, [form](auto l) { return decltype(l)::Fill(form); });
}

// Only Normal, Add and SignedAdd have SIMD loops, and only for 3 and 4 bytes per pixel. The
// processor is not checked here, so ask PixelKernelSimdAvailable before running the result.
BlendRectFunc GetBlendRectSimdLoop(DWORD mode, int bpp) {
  if (bpp != 3 && bpp != 4) return nullptr;
  switch (mode) {
    case kPixelBlendNormal:
      return bpp == 3 ? &pixelsimd::BlendRectLoop<kPixelBlendNormal, 3>
                      : &pixelsimd::BlendRectLoop<kPixelBlendNormal, 4>;
    case kPixelBlendAdd:
      return bpp == 3 ? &pixelsimd::BlendRectLoop<kPixelBlendAdd, 3>
                      : &pixelsimd::BlendRectLoop<kPixelBlendAdd, 4>;
    case kPixelBlendSignedAdd:
      return bpp == 3 ? &pixelsimd::BlendRectLoop<kPixelBlendSignedAdd, 3>
                      : &pixelsimd::BlendRectLoop<kPixelBlendSignedAdd, 4>;
    default: return nullptr;
  }
}

// Same modes, pixel sizes and precondition as the rectangle lookup above.
BlendAffineFunc GetBlendAffineSimdLoop(DWORD mode, int bpp) {
  if (bpp != 3 && bpp != 4) return nullptr;
  switch (mode) {
    case kPixelBlendNormal:
      return bpp == 3 ? &pixelsimd::BlendAffineLoop<kPixelBlendNormal, 3>
                      : &pixelsimd::BlendAffineLoop<kPixelBlendNormal, 4>;
    case kPixelBlendAdd:
      return bpp == 3 ? &pixelsimd::BlendAffineLoop<kPixelBlendAdd, 3>
                      : &pixelsimd::BlendAffineLoop<kPixelBlendAdd, 4>;
    case kPixelBlendSignedAdd:
      return bpp == 3 ? &pixelsimd::BlendAffineLoop<kPixelBlendSignedAdd, 3>
                      : &pixelsimd::BlendAffineLoop<kPixelBlendSignedAdd, 4>;
    default: return nullptr;
  }
}

bool PixelKernelSimdAvailable() { return pixelsimd::Available(); }

PixelKernelSet PreferredPixelKernelSet() {
  return PixelKernelSimdAvailable() ? PixelKernelSet::kSimd : PixelKernelSet::kPlain;
}

// ---- Entry points ----

namespace {

// These three fill the table slots that have no loop, so a call through such a slot does nothing
// instead of jumping through null.
void RectNothing(const BlendRectArgs&) {}
void AffineNothing(const BlendAffineArgs&, const RECT&, DWORD, LONG, DWORD, LONG,
                   const BlendAffineSteps&) {}
void FillNothing(const BlendFillArgs&) {}

// Copies height rows of width x Bpp bytes from source to output.
template <int Bpp>
void CopyRectRows(const BlendRectArgs& a) {
  // Only pixel bytes are moved: 10 pixels of 3 bytes copy 30 bytes and leave the padding up to the
  // pitch alone. memmove allows a source row to overlap its output row.
  const size_t bytes = static_cast<size_t>(a.width) * Bpp;
  for (int32_t y = 0; y < a.height; ++y)
    std::memmove(RowAt(a.output, a.outputPitch, y), RowAt(a.source, a.sourcePitch, y), bytes);
}

// Replaces the output without blending, so opacity and the back pixels play no part, though the
// debug check still wants a back pointer. The alpha plane is copied as well when both sides have
// one.
template <int Bpp>
void CopyRectEntry(const BlendRectArgs& a) {
  AssertClipped(a, false);
  if (a.width < 1 || a.height < 1) return;
  CopyRectRows<Bpp>(a);
  if (a.sourceAlpha && a.outputAlpha) {
    for (int32_t y = 0; y < a.height; ++y)
      std::memmove(RowAt(a.outputAlpha, a.outputAlphaPitch, y),
                   RowAt(a.sourceAlpha, a.sourceAlphaPitch, y), static_cast<size_t>(a.width));
  }
}

template <int Bpp, BlendRectFunc Loop>
void NormalRectEntry(const BlendRectArgs& a) {
  // A Normal blend at full opacity without source alpha is just the source, so the rows are copied
  // directly. Anything else goes to Loop, which makes its own checks.
  if (!a.sourceAlpha && a.opacity == 256) {
    AssertClipped(a, false);
    if (a.width < 1 || a.height < 1) return;
    CopyRectRows<Bpp>(a);
    return;
  }
  Loop(a);
}

template <BlendRectFunc Loop>
void RectLoopEntry(const BlendRectArgs& a) {
  Loop(a);
}

// Stores the sampled source pixel's first Bytes bytes, with BlendAffine's
// iteration, bounds test and stepping.
template <int Bytes>
void AffineSampleCopy(const BlendAffineArgs& a, const RECT& d, int64_t u, int64_t v,
                      const BlendAffineSteps& st) {
  AssertClipped(a, d);
  if (d.left >= d.right || d.top >= d.bottom) return;
  AffineWalk(a, d, u, v, st,
             [](BYTE* o, const BYTE* s, const BYTE*, const BYTE*) { std::memcpy(o, s, Bytes); });
}

// The tables' affine entries receive u and v as a low DWORD and a high LONG; the halves are joined
// before the walk, which works on 64-bit positions.
template <int Bytes>
void CopyAffineEntry(const BlendAffineArgs& a, const RECT& d, DWORD uLow, LONG uHigh, DWORD vLow,
                     LONG vHigh, const BlendAffineSteps& st) {
  AffineSampleCopy<Bytes>(a, d, pixelblit::CombineHalves(uLow, uHigh),
                          pixelblit::CombineHalves(vLow, vHigh), st);
}

// Takes the same shortcut as NormalRectEntry, but per sample. Bytes is the number of bytes stored,
// which may be less than the pixel's size; stepping still follows bytesPerPixel.
template <int Bytes, BlendAffineFunc Loop>
void NormalAffineEntry(const BlendAffineArgs& a, const RECT& d, DWORD uLow, LONG uHigh, DWORD vLow,
                       LONG vHigh, const BlendAffineSteps& st) {
  const int64_t u = pixelblit::CombineHalves(uLow, uHigh);
  const int64_t v = pixelblit::CombineHalves(vLow, vHigh);
  if (!a.sourceAlpha && a.opacity == 256)
    AffineSampleCopy<Bytes>(a, d, u, v, st);
  else
    Loop(a, d, u, v, st);
}

template <BlendAffineFunc Loop>
void AffineLoopEntry(const BlendAffineArgs& a, const RECT& d, DWORD uLow, LONG uHigh, DWORD vLow,
                     LONG vHigh, const BlendAffineSteps& st) {
  Loop(a, d, pixelblit::CombineHalves(uLow, uHigh), pixelblit::CombineHalves(vLow, vHigh), st);
}

// Fills one mode's row in each of the three tables. The slot index is the bytes per pixel: 2 takes
// the masked form, 3 and 4 the byte form. Slots 0 and 1 are not touched and keep the do-nothing
// entries.
template <DWORD Mode>
void FillRectRow(SurfaceBlendRectEntry* row, SurfaceBlendAffineEntry* arow,
                 SurfaceBlendFillEntry* frow) {
  using M = PixelBlendOp<Mode, PixelForm::kMasked16>;
  using B = PixelBlendOp<Mode, PixelForm::kByte>;
  row[2] = &RectLoopEntry<&RectLoop<M, true>>;
  row[3] = row[4] = &RectLoopEntry<&RectLoop<B, false>>;
  arow[2] = &AffineLoopEntry<&AffineLoop<M, true>>;
  arow[3] = arow[4] = &AffineLoopEntry<&AffineLoop<B, false>>;
  frow[2] = &FillLoop<M, true>;
  frow[3] = frow[4] = &FillLoop<B, false>;
}

template <DWORD Mode, bool Simd>
void SetSimdEntries(SurfaceBlendRectEntry* row, SurfaceBlendAffineEntry* arow) {
  // For the plain set this does nothing and the row from FillRectRow stands. In the SIMD set slot
  // 2 keeps its plain masked loop.
  if constexpr (Simd) {
    row[3] = &RectLoopEntry<&pixelsimd::BlendRectLoop<Mode, 3>>;
    row[4] = &RectLoopEntry<&pixelsimd::BlendRectLoop<Mode, 4>>;
    arow[3] = &AffineLoopEntry<&pixelsimd::BlendAffineLoop<Mode, 3>>;
    arow[4] = &AffineLoopEntry<&pixelsimd::BlendAffineLoop<Mode, 4>>;
  }
}

// Replaces the rectangle and affine entries of the Normal row with ones that copy when no blending
// is needed. The fill row is not passed in and stays as FillRectRow left it.
template <bool Simd>
void SetNormalRow(SurfaceBlendRectEntry* row, SurfaceBlendAffineEntry* arow) {
  using M = PixelBlendOp<kPixelBlendNormal, PixelForm::kMasked16>;
  using B = PixelBlendOp<kPixelBlendNormal, PixelForm::kByte>;
  row[2] = &NormalRectEntry<2, &RectLoop<M, true>>;
  arow[2] = &NormalAffineEntry<2, &AffineLoop<M, true>>;
  if constexpr (Simd) {
    row[3] = &NormalRectEntry<3, &pixelsimd::BlendRectLoop<kPixelBlendNormal, 3>>;
    row[4] = &NormalRectEntry<4, &pixelsimd::BlendRectLoop<kPixelBlendNormal, 4>>;
    arow[3] = &NormalAffineEntry<3, &pixelsimd::BlendAffineLoop<kPixelBlendNormal, 3>>;
    // Here the copying path stores 3 bytes of a 4-byte pixel, so the fourth output byte keeps its
    // value; the rectangle entry for 4 bytes copies all of them.
    arow[4] = &NormalAffineEntry<3, &pixelsimd::BlendAffineLoop<kPixelBlendNormal, 4>>;
  } else {
    row[3] = &NormalRectEntry<3, &RectLoop<B, false>>;
    row[4] = &NormalRectEntry<4, &RectLoop<B, false>>;
    arow[3] = arow[4] = &NormalAffineEntry<3, &AffineLoop<B, false>>;
  }
}

struct Tables {
  SurfaceBlendRectTable rect;
  SurfaceBlendAffineTable affine;
  SurfaceBlendFillTable fill;
};

// Builds one set in layers, where later steps overwrite earlier ones: do-nothing entries
// everywhere, then the generic rows, then the special Normal, Add and SignedAdd entries, and last
// Copy. Moving the generic rows after the special ones would undo the shortcuts and the SIMD
// loops.
template <bool Simd>
Tables BuildTables() {
  Tables t;
  for (DWORD m = 0; m < kPixelBlendModeCount; ++m) {
    for (int e = 0; e < 5; ++e) {
      t.rect.entry[m][e] = &RectNothing;
      t.affine.entry[m][e] = &AffineNothing;
      t.fill.entry[m][e] = &FillNothing;
    }
  }
#define KP_MODE_ROW(mode) \
  FillRectRow<mode>(t.rect.entry[mode], t.affine.entry[mode], t.fill.entry[mode])
  KP_MODE_ROW(kPixelBlendNormal);
  KP_MODE_ROW(kPixelBlendAdd);
  KP_MODE_ROW(kPixelBlendMultiply);
  KP_MODE_ROW(kPixelBlendScreen);
  KP_MODE_ROW(kPixelBlendSignedAdd);
  KP_MODE_ROW(kPixelBlendDissolve);
  KP_MODE_ROW(kPixelBlendSubtract);
  KP_MODE_ROW(kPixelBlendOverlay);
  KP_MODE_ROW(kPixelBlendHardLight);
  KP_MODE_ROW(kPixelBlendVividLight);
  KP_MODE_ROW(kPixelBlendDarken);
  KP_MODE_ROW(kPixelBlendLighten);
  KP_MODE_ROW(kPixelBlendDifference);
  KP_MODE_ROW(kPixelBlendExclusion);
#undef KP_MODE_ROW
  // Has to follow the Normal row above, which would otherwise overwrite these entries.
  SetNormalRow<Simd>(t.rect.entry[kPixelBlendNormal], t.affine.entry[kPixelBlendNormal]);
  SetSimdEntries<kPixelBlendAdd, Simd>(t.rect.entry[kPixelBlendAdd],
                                       t.affine.entry[kPixelBlendAdd]);
  SetSimdEntries<kPixelBlendSignedAdd, Simd>(t.rect.entry[kPixelBlendSignedAdd],
                                             t.affine.entry[kPixelBlendSignedAdd]);

  // Copy needs no channel layout, so it is the one mode with an entry for 1 byte per pixel.
  t.rect.entry[kPixelBlendCopy][1] = &CopyRectEntry<1>;
  t.rect.entry[kPixelBlendCopy][2] = &CopyRectEntry<2>;
  t.rect.entry[kPixelBlendCopy][3] = &CopyRectEntry<3>;
  t.rect.entry[kPixelBlendCopy][4] = &CopyRectEntry<4>;
  t.affine.entry[kPixelBlendCopy][1] = &CopyAffineEntry<1>;
  t.affine.entry[kPixelBlendCopy][2] = &CopyAffineEntry<2>;
  t.affine.entry[kPixelBlendCopy][3] = &CopyAffineEntry<3>;
  // As in the Normal row, a 4-byte affine copy stores 3 bytes and leaves the fourth alone.
  t.affine.entry[kPixelBlendCopy][4] = &CopyAffineEntry<3>;
  // A fill with Copy runs Normal's fill loops, so opacity and coverage still count there. The
  // Normal row must already be in place.
  for (int e = 0; e < 5; ++e) t.fill.entry[kPixelBlendCopy][e] = t.fill.entry[kPixelBlendNormal][e];
  return t;
}

// Modes without operators of their own other than Copy: they take the plain
// table's Normal row (and Normal's fill row).
constexpr DWORD kNormalRowModes[] = {kPixelBlendSoftLight, kPixelBlendLinearLight,
                                     kPixelBlendPinLight,  kPixelBlendColorDodge,
                                     kPixelBlendColorBurn, kPixelBlendReserved20};

struct AllTables {
  Tables plain;
  Tables simd;
  // Building the SIMD set only takes the addresses of its kernels and runs none of them, so it can
  // be done before asking what the processor supports.
  AllTables() : plain(BuildTables<false>()), simd(BuildTables<true>()) {
    // Without SIMD support both sets are equal, so asking for the SIMD tables still gives loops
    // that can run.
    if (!pixelsimd::Available()) simd = plain;
    for (DWORD m : kNormalRowModes) {
      for (int e = 0; e < 5; ++e) {
        // Both sets take the plain Normal entries, so these modes run plain loops even in the SIMD
        // set.
        plain.rect.entry[m][e] = simd.rect.entry[m][e] = plain.rect.entry[kPixelBlendNormal][e];
        plain.affine.entry[m][e] = simd.affine.entry[m][e] =
            plain.affine.entry[kPixelBlendNormal][e];
        // Only the plain fill table is completed, as SurfaceBlendFill hands out no other.
        plain.fill.entry[m][e] = plain.fill.entry[kPixelBlendNormal][e];
      }
    }
  }
};

const AllTables& Get() {
  // Built on the first call; C++ makes the initialisation of a local static happen once even when
  // threads race to it.
  static const AllTables tables;
  return tables;
}

}  // namespace

// The reference stays valid until the program ends, so callers may keep it. Index it by mode
// first, then by bytes per pixel from 0 to 4.
const SurfaceBlendRectTable& SurfaceBlendRect(PixelKernelSet set) {
  return set == PixelKernelSet::kSimd ? Get().simd.rect : Get().plain.rect;
}

const SurfaceBlendAffineTable& SurfaceBlendAffine(PixelKernelSet set) {
  return set == PixelKernelSet::kSimd ? Get().simd.affine : Get().plain.affine;
}

// Takes no kernel set, because fills have only plain loops.
const SurfaceBlendFillTable& SurfaceBlendFill() { return Get().plain.fill; }
