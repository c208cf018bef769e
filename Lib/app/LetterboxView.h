// The letterbox view: the 16:9 logical screen (1024x576) shown centred and
// scaled in a window of any shape, and the mapping of window points back into
// logical coordinates.
#pragma once

#include "win32/Win32Types.h"

// A rectangle as position and size.
struct SViewRect {
  INT x;
  INT y;
  INT width;
  INT height;
};

// The 16:9 view inside the window's client area and its scale factors
// against the logical screen (view width / 1024, view height / 576).
struct SLetterboxView {
  INT x;
  INT y;
  UINT width;
  UINT height;
  double scaleX;
  double scaleY;
};

// The largest 16:9 view centred in a client area of width x height and its
// scale factors (written to the view and, when given, to scaleX and scaleY).
void ComputeLetterboxView(SLetterboxView* view, double* scaleX, double* scaleY, INT width,
                          INT height);
// Fits a rectangle of the source's aspect ratio, as seen in a window of
// windowWidth x windowHeight, into a back buffer of targetWidth x
// targetHeight that is stretched over that window; centred.
void FitRectKeepAspect(SViewRect* rect, INT sourceWidth, INT sourceHeight, INT windowWidth,
                       INT windowHeight, INT targetWidth, INT targetHeight);

// Map a window point into the logical screen in place, clamped to
// 0..width-1 and 0..height-1 (rectX and rectY are not used).
void WindowToVirtualPoint(const SLetterboxView* view, INT* x, INT* y, INT rectX, INT rectY,
                          INT width, INT height);
void WindowToVirtualPointClamped(const SLetterboxView* view, INT* x, INT* y, INT rectX, INT rectY,
                                 INT width, INT height);
// The same for a point inside the view; a point outside it is left unchanged
// and the answer is false.
bool WindowToVirtualPointIfInside(const SLetterboxView* view, INT* x, INT* y, INT rectX, INT rectY,
                                  INT width, INT height);
// Whether a window point lies in the view and, mapped into the logical
// screen, in the rectangle (rectX, rectY, rectWidth, rectHeight).
bool IsPointInVirtualRect(const SLetterboxView* view, INT x, INT y, INT rectX, INT rectY,
                          UINT rectWidth, UINT rectHeight);
