/*
 * Keeps a process-wide registry of contexts, pens and brushes, and draws one-pixel lines into
 * caller-owned pixel buffers. Each entry point takes the one mutex, then looks its handle up in
 * the registry before using it as a pointer. Contexts count themselves in the selections of the
 * pen they hold, and that count decides whether the pen may be deleted. A null pixel pointer marks
 * a text context, which is how the two kinds are told apart when they are freed.
 */
#include "gdi/Gdi.h"

#include <cstdlib>

#include "gdi/GdiInternal.h"
#include "win32/Win32Error.h"
#include "window/Window.h"

namespace kp::gdi {

// Allocated once and not destroyed, so calls made during static destruction still find the mutex
// and the sets intact.
Objects& All() {
  static Objects* objects = new Objects;
  return *objects;
}

// The handle is only compared with the set until it is found there, so a stale or foreign value is
// not dereferenced. The caller must hold the lock.
Context* FindContext(Objects& o, HDC dc) {
  Context* c = reinterpret_cast<Context*>(dc);
  if (o.contexts.count(c)) return c;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace kp::gdi

namespace {

using kp::gdi::All;
using kp::gdi::Context;
using kp::gdi::FindContext;
using kp::gdi::Objects;
using kp::gdi::Pen;

void Plot(const Context& c, int x, int y) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  // The pitch counts bytes, so the row is found through a byte pointer before indexing by pixel.
  auto* row = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(c.pixels) +
                                       static_cast<ptrdiff_t>(y) * c.pitch);
  row[x] = c.pen->rgb;
}

Context* NewContext(Objects& o, DWORD* pixels, int width, int height, int pitch) {
  auto* c = new Context{pixels, width, height, pitch, &o.blackPen, nullptr};
  ++o.blackPen.selections;
  o.contexts.insert(c);
  return c;
}

// Gives back the pen's selection before the context goes; otherwise DeleteObject would keep
// refusing that pen.
void FreeContext(Objects& o, Context* c) {
  --c->pen->selections;
  kp::gdi::UnselectFont(c);
  o.contexts.erase(c);
  delete c;
}

}  // namespace

HPEN CreatePen(int style, int, COLORREF color) {
  // Swaps red and blue to match the buffer's pixel order: 0x00112233 is stored as 0x00332211.
  auto* pen = new Pen{style, (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu)};
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.pens.insert(pen);
  return reinterpret_cast<HPEN>(pen);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c) return nullptr;
  if (kp::gdi::Font* font = kp::gdi::FindFont(object)) return kp::gdi::SelectFont(c, font);
  Pen* pen = static_cast<Pen*>(object);
  // The black pen is a member of the registry and not in the pen set, so it needs its own test
  // here and DeleteObject cannot free it as a pen.
  if (pen != &o.blackPen && !o.pens.count(pen)) return nullptr;
  Pen* previous = c->pen;
  --previous->selections;
  ++pen->selections;
  c->pen = pen;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  {
    Objects& o = All();
    std::lock_guard<std::mutex> lock(o.mutex);
    Pen* pen = static_cast<Pen*>(object);
    if (o.pens.count(pen)) {
      if (pen->selections > 0) return FALSE;  // still selected into a context
      o.pens.erase(pen);
      delete pen;
      return TRUE;
    }
    auto* brush = static_cast<kp::gdi::Brush*>(object);
    if (o.brushes.count(brush)) {
      if (!brush->system) {
        o.brushes.erase(brush);
        delete brush;
      }
      return TRUE;
    }
    if (kp::gdi::Font* font = kp::gdi::FindFont(object))
      return kp::gdi::DeleteFont(font) ? TRUE : FALSE;
  }
  // Reached with the lock already released, as the inner block has ended.
  return kp::platform::DeleteBitmapImage(object) ? TRUE : FALSE;
}

BOOL DeleteDC(HDC dc) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c || !c->pixels) return FALSE;  // text contexts go with ReleaseDC
  FreeContext(o, c);
  return TRUE;
}

HDC GetDC(HWND window) {
  if (window && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  return reinterpret_cast<HDC>(NewContext(o, nullptr, 0, 0, 0));
}

int ReleaseDC(HWND, HDC dc) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c || c->pixels) return 0;
  FreeContext(o, c);
  return 1;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c) return FALSE;
  if (previous) *previous = c->position;
  c->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c) return FALSE;
  if (c->pen->style != PS_NULL) {
    // Bresenham from the current position, the end point left out.
    int x0 = c->position.x, y0 = c->position.y;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // dy is kept negative, so error weighs both axes at once. From (0, 0) to (3, 1) it starts at 3
    // - 1 = 2 and the loop plots (0, 0), (1, 0) and (2, 1).
    int error = dx + dy;
    while (x0 != x || y0 != y) {
      Plot(*c, x0, y0);
      // Taken once so that both tests see the same error; when both pass, the step is diagonal.
      const int twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x0 += sx;
      }
      if (twice <= dx) {
        error += dx;
        y0 += sy;
      }
    }
  }
  // Moves even when a PS_NULL pen drew nothing.
  c->position = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* position) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c || !position) return FALSE;
  *position = c->position;
  return TRUE;
}

HDC kp::platform::CreatePixelDC(DWORD* pixels, int width, int height, int pitch) {
  if (!pixels || width < 0 || height < 0 || pitch < width * 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  return reinterpret_cast<HDC>(NewContext(o, pixels, width, height, pitch));
}

bool kp::platform::GetPixelDCBuffer(HDC dc, DWORD** pixels, int* width, int* height, int* pitch) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c || !c->pixels) return false;
  if (pixels) *pixels = c->pixels;
  if (width) *width = c->width;
  if (height) *height = c->height;
  if (pitch) *pitch = c->pitch;
  return true;
}
