// SIMD loops of the software pixel kernels (SSE2 on x86-64): Normal, Add and
// SignedAdd at 3 and 4 bytes per pixel, for BlendRect and BlendAffine. They
// store exactly the bytes of the plain byte-form loops: bytes 0..2 of each
// pixel, the fourth byte of a 4-byte output pixel left as it was. Builds
// without SSE2 forward to the plain loops.
#pragma once

#include "Common/DataContanier/BlendRect.h"

namespace pixelsimd {

// Explicitly instantiated for Mode in {Normal, Add, SignedAdd}, Bpp in {3, 4}.
template <DWORD Mode, int Bpp>
void BlendRectLoop(const BlendRectArgs& args);
template <DWORD Mode, int Bpp>
void BlendAffineLoop(const BlendAffineArgs& args, const RECT& dest, int64_t u, int64_t v,
                     const BlendAffineSteps& steps);

bool Available();

}  // namespace pixelsimd

namespace pixelblit {

// Debug checks shared by the loops: the callers clipped to a non-empty area
// and gave the pictures the chosen operators read.
void AssertClipped(const BlendRectArgs& args, bool byteForm);
void AssertClipped(const BlendFillArgs& args, bool byteForm);
void AssertClipped(const BlendAffineArgs& args, const RECT& dest);

inline int64_t CombineHalves(DWORD low, LONG high) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                              static_cast<uint64_t>(low));
}

}  // namespace pixelblit
