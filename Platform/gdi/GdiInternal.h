// What the context, pen and font parts of gdi/ share: the object registry and
// its one lock. Every function here is called with the lock held.
#pragma once

#include <mutex>
#include <set>

#include "gdi/Gdi.h"

namespace kp::gdi {

struct Pen {
  int style;
  DWORD rgb;  // 0x00RRGGBB
  int selections = 0;
};

struct Font;  // GdiFont.cpp

struct Brush {
  COLORREF color;  // 0x00BBGGRR
  bool system;     // a system colour brush: kept for the run
};

struct Context {
  DWORD* pixels;  // null for a text context (GetDC)
  int width;
  int height;
  int pitch;
  Pen* pen;
  Font* font;  // null until text is first asked of the context
  POINT position{0, 0};
  COLORREF textColor = 0;  // 0x00BBGGRR
  int bkMode = 2;          // OPAQUE
};

struct Objects {
  std::mutex mutex;
  std::set<Pen*> pens;
  std::set<Context*> contexts;
  std::set<Brush*> brushes;
  Brush* systemBrushes[32] = {};
  Pen blackPen{PS_SOLID, 0};  // every context's first pen; never freed
};

Objects& All();
// The context of a handle, or null with ERROR_INVALID_HANDLE.
Context* FindContext(Objects& o, HDC dc);

// Fonts (GdiFont.cpp).
Font* FindFont(HGDIOBJ object);
// The context's font; the stock font is selected on first use (null when no
// face can be found).
Font* ContextFont(Context* c);
// Moves the context's selection to the font; returns the previous one.
Font* SelectFont(Context* c, Font* font);
// Drops the context's selection.
void UnselectFont(Context* c);
// False while a context holds the font.
bool DeleteFont(Font* font);

}  // namespace kp::gdi
