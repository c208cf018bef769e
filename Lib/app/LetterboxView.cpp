/*
 * Places the 1024x576 logical screen in a window and turns window points back into logical ones.
 * ComputeLetterboxView fills in the view, and the point functions only read its origin, size and
 * scales, so it has to run before them and again when the client size changes. FitRectKeepAspect
 * stands apart: it needs no view and works from plain sizes.
 */
#include "Lib/app/LetterboxView.h"

#include <cmath>
#include <cstdint>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// A real number truncated toward zero, saturated to the INT range (NaN gives 0).
INT TruncateToInt(double value) {
  // NaN goes first because it would pass both range tests, and converting NaN or an out-of-range
  // double to INT is undefined.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<INT>(value);
}

// The lower bound is applied last and wins, so an empty range such as 0..-1, from a width of 0,
// gives 0.
INT Clamp(INT value, INT low, INT high) {
  if (value > high) value = high;
  if (value < low) value = low;
  return value;
}

}  // namespace

void ComputeLetterboxView(SLetterboxView* view, double* scaleX, double* scaleY, INT width,
                          INT height) {
  KP_FAIL_IF(!view);
  INT viewWidth, viewHeight;
  // Windows wider than 16:9 get bars left and right, others above and below. 1920x600 gives a view
  // 1066 wide at x 427; 1024x768 gives one 576 high at y 96 with both scales 1.0.
  if (static_cast<double>(height) / static_cast<double>(width) < 0.5625) {
    viewWidth = TruncateToInt(static_cast<double>(height) / 0.5625);
    viewHeight = height;
    view->x = (width - viewWidth) >> 1;
    view->y = 0;
  } else {
    viewWidth = width;
    viewHeight = TruncateToInt(static_cast<double>(width) * 0.5625);
    view->x = 0;
    view->y = (height - viewHeight) >> 1;
  }
  view->width = static_cast<UINT>(viewWidth);
  view->height = static_cast<UINT>(viewHeight);
  view->scaleX = static_cast<double>(viewWidth) / 1024.0;
  view->scaleY = static_cast<double>(viewHeight) / 576.0;
  if (scaleX) *scaleX = view->scaleX;
  if (scaleY) *scaleY = view->scaleY;
}

void FitRectKeepAspect(SViewRect* rect, INT sourceWidth, INT sourceHeight, INT windowWidth,
                       INT windowHeight, INT targetWidth, INT targetHeight) {
  KP_FAIL_IF(!rect);
  const double sw = sourceWidth, sh = sourceHeight;
  const double ww = windowWidth, wh = windowHeight;
  // The size is found in window pixels, then carried over as a share of the target. A 640x480
  // source in a 1920x1080 window is 1440 wide, a share of 0.75, so a 1024 wide target gives width
  // 768 at x 128.
  if (sh / sw > wh / ww) {
    rect->width = TruncateToInt(sw * wh / sh / ww * targetWidth);
    rect->height = targetHeight;
    rect->x = (targetWidth - rect->width) >> 1;
    rect->y = 0;
  } else {
    rect->width = targetWidth;
    rect->height = TruncateToInt(sh * ww / sw / wh * targetHeight);
    rect->x = 0;
    rect->y = (targetHeight - rect->height) >> 1;
  }
}

void WindowToVirtualPointClamped(const SLetterboxView* view, INT* x, INT* y, INT, INT, INT width,
                                 INT height) {
  KP_FAIL_IF(!view || !x || !y);
  const INT mappedY =
      TruncateToInt((static_cast<double>(*y) - static_cast<double>(view->y)) / view->scaleY);
  const INT mappedX =
      TruncateToInt((static_cast<double>(*x) - static_cast<double>(view->x)) / view->scaleX);
  *y = Clamp(mappedY, 0, height - 1);
  *x = Clamp(mappedX, 0, width - 1);
}

void WindowToVirtualPoint(const SLetterboxView* view, INT* x, INT* y, INT rectX, INT rectY,
                          INT width, INT height) {
  WindowToVirtualPointClamped(view, x, y, rectX, rectY, width, height);
}

bool WindowToVirtualPointIfInside(const SLetterboxView* view, INT* x, INT* y, INT rectX, INT rectY,
                                  INT width, INT height) {
  KP_FAIL_IF(!view || !x || !y, false);
  // Unsigned, so that points left of or above the view are outside too.
  if (static_cast<UINT>(*y) - static_cast<UINT>(view->y) >= view->height ||
      static_cast<UINT>(*x) - static_cast<UINT>(view->x) >= view->width)
    return false;
  // The clamp still matters here when width or height is smaller than the logical screen.
  WindowToVirtualPointClamped(view, x, y, rectX, rectY, width, height);
  return true;
}

bool IsPointInVirtualRect(const SLetterboxView* view, INT x, INT y, INT rectX, INT rectY,
                          UINT rectWidth, UINT rectHeight) {
  KP_FAIL_IF(!view, false);
  const UINT dy = static_cast<UINT>(y) - static_cast<UINT>(view->y);
  const UINT dx = static_cast<UINT>(x) - static_cast<UINT>(view->x);
  if (dy >= view->height || dx >= view->width) return false;
  const INT mappedY = TruncateToInt(static_cast<double>(dy) / view->scaleY);
  const INT mappedX = TruncateToInt(static_cast<double>(dx) / view->scaleX);
  // One unsigned comparison covers both edges: a mapped x of 10 against rectX 20 wraps to
  // 4294967286 and fails. The right and bottom edges are outside.
  return static_cast<UINT>(mappedY) - static_cast<UINT>(rectY) < rectHeight &&
         static_cast<UINT>(mappedX) - static_cast<UINT>(rectX) < rectWidth;
}
