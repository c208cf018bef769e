// Blit loops of the software pixel kernels and the surface-data blit entry
// points that choose them.
//
// Three loop kinds exist for every blend mode with operators and every form:
//   BlendRect    source over back into output, pixel for pixel, width x height
//   BlendAffine  point-samples the source through an affine mapping (16
//                fractional bits) into a destination rectangle of the output
//   BlendFill    one colour, shaped by a coverage alpha plane, over the back
// The operator variant is chosen once per call (see PixelKernels.h). Rows are
// addressed as base + row x pitch with signed pitches, so bottom-up pictures
// with negative pitches work.
//
// The loops do not clip: every area must lie inside the pictures and alpha
// planes it addresses (callers clip beforehand; debug builds assert what the
// arguments let them check, and an empty area does nothing). Only the source
// coordinates of BlendAffine are tested per pixel. Source pictures must not
// overlap the output; the output may be the back picture itself and the output
// alpha plane the back alpha plane.
#pragma once

#include <cstdint>

#include "Common/DataContanier/PixelKernels.h"
#include "win32/Win32Types.h"

struct BlendRectArgs {
  int32_t width;          // pixels per row, at least 1
  int32_t height;         // rows, at least 1
  int32_t bytesPerPixel;  // 3 or 4 for the byte form; the 16-bit form steps 2
  const BYTE* source;
  int32_t sourcePitch;
  const BYTE* sourceAlpha;  // or null
  int32_t sourceAlphaPitch;
  const BYTE* back;
  int32_t backPitch;
  const BYTE* backAlpha;  // or null
  int32_t backAlphaPitch;
  BYTE* output;  // may equal back
  int32_t outputPitch;
  BYTE* outputAlpha;  // or null; may equal backAlpha
  int32_t outputAlphaPitch;
  DWORD opacity;  // 0..256
  WORD redMask;   // channel masks, read by the 16-bit masked form only
  WORD greenMask;
  WORD blueMask;
};

struct BlendFillArgs {
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;  // 3 or 4 for the byte form; ignored by the 16-bit form
  BYTE* output;
  int32_t outputPitch;
  BYTE* outputAlpha;  // or null
  int32_t outputAlphaPitch;
  const BYTE* back;
  int32_t backPitch;
  const BYTE* backAlpha;  // or null
  int32_t backAlphaPitch;
  // The source pixel at every position: its low 16 bits in the 16-bit masked
  // form, its bytes 0..2 (least significant first) in the byte form.
  DWORD colour;
  const BYTE* coverageAlpha;  // the colour's alpha plane, or null
  int32_t coverageAlphaPitch;
  DWORD opacity;
  WORD redMask;
  WORD greenMask;
  WORD blueMask;
};

struct BlendAffineArgs {
  // Pixel distance in output and back and multiplier of the source x
  // coordinate, in every form (2 for the 16-bit masked form).
  int32_t bytesPerPixel;
  int32_t sourceWidth;  // samples outside 0..width-1, 0..height-1 are skipped
  int32_t sourceHeight;
  const BYTE* source;  // pixel (0, 0) of the source picture
  int32_t sourcePitch;
  const BYTE* sourceAlpha;  // alpha of source pixel (0, 0), or null
  int32_t sourceAlphaPitch;
  const BYTE* back;  // pixel (0, 0) of the back picture (output coordinates)
  int32_t backPitch;
  BYTE* output;  // pixel (0, 0) of the output picture
  int32_t outputPitch;
  DWORD opacity;
  WORD redMask;
  WORD greenMask;
  WORD blueMask;
};

// Source-coordinate steps, fixed point with 16 fractional bits.
struct BlendAffineSteps {
  int32_t uPerPixel;
  int32_t uPerRow;
  int32_t vPerPixel;
  int32_t vPerRow;
};

typedef void (*BlendRectFunc)(const BlendRectArgs& args);
typedef void (*BlendFillFunc)(const BlendFillArgs& args);
// u and v: the source position of output pixel (left, top), 16 fractional bits.
typedef void (*BlendAffineFunc)(const BlendAffineArgs& args, const RECT& dest, int64_t u, int64_t v,
                                const BlendAffineSteps& steps);

// The plain loops of a mode in a form; null for a mode without operators.
BlendRectFunc GetBlendRectLoop(DWORD mode, PixelForm form);
BlendAffineFunc GetBlendAffineLoop(DWORD mode, PixelForm form);
BlendFillFunc GetBlendFillLoop(DWORD mode, PixelForm form);

// The SIMD loops (Normal, Add and SignedAdd at 3 and 4 bytes per pixel; null
// otherwise). They store exactly the bytes of the plain byte-form loops.
BlendRectFunc GetBlendRectSimdLoop(DWORD mode, int bytesPerPixel);
BlendAffineFunc GetBlendAffineSimdLoop(DWORD mode, int bytesPerPixel);

// ---- Surface-data blit entry points ----

enum class PixelKernelSet { kPlain, kSimd };

// True when this build has SIMD loops of its own (SSE2). Without them the SIMD
// tables hold the plain loops.
bool PixelKernelSimdAvailable();
// The set the engine uses: SIMD when available.
PixelKernelSet PreferredPixelKernelSet();

typedef void (*SurfaceBlendRectEntry)(const BlendRectArgs& args);
typedef void (*SurfaceBlendAffineEntry)(const BlendAffineArgs& args, const RECT& dest, DWORD uLow,
                                        LONG uHigh, DWORD vLow, LONG vHigh,
                                        const BlendAffineSteps& steps);
typedef void (*SurfaceBlendFillEntry)(const BlendFillArgs& args);

// 21 rows (PixelBlendMode) of five entries indexed by bytes per pixel 0..4.
// Entries 0 and 1 do nothing (Copy's entry 1 copies). Entry 2 is the 16-bit
// masked loop, 3 and 4 the byte-form loops (in the SIMD table the SIMD loops
// of Normal, Add and SignedAdd). Normal copies rows (width x bytes per pixel
// bytes) when no source alpha plane is given and the opacity is 256; Copy
// always copies, with the alpha plane when source and output alpha are given.
// SoftLight, LinearLight, PinLight, ColorDodge, ColorBurn and slot 20 use the
// plain table's Normal row in both tables.
struct SurfaceBlendRectTable {
  SurfaceBlendRectEntry entry[kPixelBlendModeCount][5];
};
// As SurfaceBlendRect; Normal's plain case and Copy store the sampled source
// pixel's first 1, 2 or 3 bytes (1, 2 and 3 or 4 bytes per pixel).
struct SurfaceBlendAffineTable {
  SurfaceBlendAffineEntry entry[kPixelBlendModeCount][5];
};
// One table; Copy, SoftLight, LinearLight, PinLight, ColorDodge, ColorBurn and
// slot 20 use Normal's row.
struct SurfaceBlendFillTable {
  SurfaceBlendFillEntry entry[kPixelBlendModeCount][5];
};

const SurfaceBlendRectTable& SurfaceBlendRect(PixelKernelSet set);
const SurfaceBlendAffineTable& SurfaceBlendAffine(PixelKernelSet set);
const SurfaceBlendFillTable& SurfaceBlendFill();
