/*
 * Rasterises a disc as horizontal runs of bytes. The working rectangle is reduced first, then the
 * destination plane and its starting pixel are chosen, and finally a table of half-widths is
 * computed whose entries each fill two mirrored rows. Clipping the single runs is left to
 * FillSpan.
 */
#include "Common/EffectControl/Geometric/AlphaDisc.h"

#include <cstring>
#include <memory>
#include <new>

#include "Common/DirectGraphics/PixelFormat.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The half-widths hw[0..r] of the midpoint circle of radius r.
void MidpointHalfWidths(INT r, INT* hw) {
  // The loop walks one eighth of the circle and mirrors it, so an index can be met more than once
  // and the larger width is kept. For r = 2 the table becomes 2, 2, 1.
  std::memset(hw, 0, sizeof(INT) * (static_cast<size_t>(r) + 1));
  INT x = 0, y = r;
  LONGLONG d = 3 - 2 * static_cast<LONGLONG>(r);
  while (y >= x) {
    if (hw[x] < y) hw[x] = y;
    if (hw[y] < x) hw[y] = x;
    if (d >= 0) {
      y -= 1;
      d -= 4 * static_cast<LONGLONG>(y);
    }
    x += 1;
    d += 4 * static_cast<LONGLONG>(x) + 2;
  }
}

// x0 and x1 are inclusive and relative to the start pixel; 64 bits keep a far-off centre plus or
// minus a width from overflowing. A run clipped down to one pixel is skipped as well.
void FillSpan(BYTE* start, INT pitch, LONGLONG row, LONGLONG x0, LONGLONG x1, LONGLONG w,
              LONGLONG h, BYTE value) {
  if (row < 0 || row >= h) return;
  if (x0 < 0) x0 = 0;
  if (x1 > w - 1) x1 = w - 1;
  if (x0 >= x1) return;
  std::memset(start + row * pitch + x0, value, static_cast<size_t>(x1 - x0 + 1));
}

}  // namespace

bool FillAlphaDisc(CAlphaSurface* second, RECT* outRect, CAlphaSurface* target, const RECT* clip,
                   INT centreX, INT centreY, INT radius, BYTE value, INT* scratch) {
  if (target == nullptr) return false;
  if (second == target) second = nullptr;
  // The magnitude is taken only once it is known to fit.
  KP_FAIL_IF(radius > kAlphaDiscMaxRadius || radius < -kAlphaDiscMaxRadius, false);
  const INT r = radius < 0 ? -radius : radius;

  RECT work = {0, 0, static_cast<LONG>(target->GetWidth()), static_cast<LONG>(target->GetHeight())};
  bool inside = work.right > 0 && work.bottom > 0;
  if (inside && clip != nullptr) {
    RECT bounds = *clip;
    inside = ClipRectToBounds(nullptr, &bounds, &work);
  }
  if (inside && second != nullptr) {
    const RECT bounds = {0, 0, static_cast<LONG>(second->GetWidth()),
                         static_cast<LONG>(second->GetHeight())};
    inside = ClipRectToBounds(nullptr, &bounds, &work);
  }
  // Written before the plane checks, so the caller has it even when those return false.
  if (outRect != nullptr) *outRect = work;
  if (!inside) return true;

  const LONGLONG w = static_cast<LONGLONG>(work.right) - work.left;
  const LONGLONG h = static_cast<LONGLONG>(work.bottom) - work.top;
  BYTE* start = nullptr;
  INT pitch = 0;
  if (second != nullptr) {
    if (second->GetWidth() < w || second->GetHeight() < h || second->GetBits() == nullptr)
      return false;
    start = second->GetBits();
    pitch = second->GetPitch();
  } else {
    if (target->GetBits() == nullptr) return false;
    pitch = target->GetPitch();
    start = target->GetBits() + static_cast<ptrdiff_t>(work.top) * pitch + work.left;
  }
  if (r == 0) return true;

  std::unique_ptr<INT[]> owned;
  INT* hw = scratch;
  // Without scratch the table is allocated here and freed on return.
  if (hw == nullptr) {
    owned.reset(new (std::nothrow) INT[static_cast<size_t>(r) + 1]);
    KP_FAIL_IF(!owned, false);
    hw = owned.get();
  }
  MidpointHalfWidths(r, hw);
  // hw[0] is not drawn. With r = 2 and centre row 10, k = 1 fills rows 10 and 9 with half-width 2,
  // and k = 2 fills rows 11 and 8 with half-width 1.
  for (INT k = 1; k <= r; ++k) {
    const LONGLONG x0 = static_cast<LONGLONG>(centreX) - hw[k];
    const LONGLONG x1 = static_cast<LONGLONG>(centreX) + hw[k];
    FillSpan(start, pitch, static_cast<LONGLONG>(centreY) + k - 1, x0, x1, w, h, value);
    FillSpan(start, pitch, static_cast<LONGLONG>(centreY) - k, x0, x1, w, h, value);
  }
  return true;
}
