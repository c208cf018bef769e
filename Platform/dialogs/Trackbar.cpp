// "msctls_trackbar32": a range, a position, a page size and tick marks,
// mirrored on a horizontal GtkScale.
#include <algorithm>
#include <cmath>

#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

namespace {

// Keeps a trackbar's range, position and step sizes in its Control and copies them to a GtkScale
// when there is one. Messages from the program change the Control and then the scale, with the
// updating count raised so that OnChangeValue ignores changes meanwhile. User input goes the other
// way: OnChangeValue turns a GTK scroll into a TB_ code, and TrackbarScrolled moves the position
// and sends WM_HSCROLL to the parent. OnRelease closes the gesture with TB_ENDTRACK.
int Clamp(const Control& c, int value) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow: with a range of 50 to 10, every value becomes 50.
  return std::clamp(value, c.rangeMin, std::max(c.rangeMin, c.rangeMax));
}

// The repaint a change causes: NM_CUSTOMDRAW to the parent.
void NotifyRepaint(HWND window) {
  NMCUSTOMDRAW draw{};
  draw.dwDrawStage = CDDS_PREPAINT;
  GetClientRect(window, &draw.rc);
  SendNotify(window, NM_CUSTOMDRAW, &draw.hdr);
}

// Call this after a change of range, step sizes or tick frequency; it rewrites the whole scale
// from the Control.
void MirrorRange(Control& c) {
  if (!c.widget) return;
  ++c.updating;
  GtkRange* range = GTK_RANGE(c.widget);
  // The scale gets a span of at least 1, so a range of 0 to 0 is shown as 0 to 1 while the Control
  // keeps its own limits.
  gtk_range_set_range(range, c.rangeMin, std::max(c.rangeMin + 1, c.rangeMax));
  gtk_range_set_increments(range, std::max(1, c.lineSize), std::max(1, c.pageSize));
  gtk_range_set_value(range, c.position);
  gtk_scale_clear_marks(GTK_SCALE(c.widget));
  // The frequency must be positive for the division and for the loop to advance. The limit bounds
  // the number of marks: 0 to 1000 gets none at frequency 1, but 501 at frequency 2, where the
  // quotient is 500.
  if ((c.style & TBS_AUTOTICKS) && !(c.style & TBS_NOTICKS) && c.ticFrequency > 0 &&
      (c.rangeMax - c.rangeMin) / c.ticFrequency <= 512) {
    for (int v = c.rangeMin; v <= c.rangeMax; v += c.ticFrequency)
      gtk_scale_add_mark(GTK_SCALE(c.widget), v, GTK_POS_TOP, nullptr);
  }
  --c.updating;
}

// Sends no WM_HSCROLL, so a position set by the program is not reported as a scroll; redraw
// decides only about the NM_CUSTOMDRAW notification.
void SetPosition(Control& c, int value, bool redraw) {
  c.position = Clamp(c, value);
  if (c.widget) {
    ++c.updating;
    gtk_range_set_value(GTK_RANGE(c.widget), c.position);
    --c.updating;
  }
  if (redraw) NotifyRepaint(c.window);
}

int CodeOfScroll(GtkScrollType scroll) {
  switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_LEFT:
    case GTK_SCROLL_STEP_UP: return TB_LINEUP;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_RIGHT:
    case GTK_SCROLL_STEP_DOWN: return TB_LINEDOWN;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_LEFT:
    case GTK_SCROLL_PAGE_UP: return TB_PAGEUP;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_RIGHT:
    case GTK_SCROLL_PAGE_DOWN: return TB_PAGEDOWN;
    case GTK_SCROLL_START: return TB_TOP;
    case GTK_SCROLL_END: return TB_BOTTOM;
    // Other scroll types, such as the jump of a dragged slider, count as thumb tracking.
    default: return TB_THUMBTRACK;
  }
}

gboolean OnChangeValue(GtkRange*, GtkScrollType scroll, gdouble value, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || c->updating) return FALSE;
  const int code = CodeOfScroll(scroll);
  // The flag is set before the parent hears of the scroll and tells OnRelease how to end the
  // gesture: a drag also gets TB_THUMBPOSITION, steps and pages only TB_ENDTRACK.
  if (code == TB_THUMBTRACK)
    c->dragging = true;
  else
    c->keyTracking = true;
  TrackbarScrolled(window, code, static_cast<int>(std::lround(value)));
  // TRUE stops GTK's own move, so the slider goes where SetPosition puts it, clamped and in whole
  // numbers.
  return TRUE;
}

gboolean OnRelease(GtkWidget*, GdkEvent*, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c) return FALSE;
  if (c->dragging) {
    c->dragging = false;
    TrackbarScrolled(window, TB_THUMBPOSITION, c->position);
    TrackbarScrolled(window, TB_ENDTRACK, c->position);
  } else if (c->keyTracking) {
    c->keyTracking = false;
    TrackbarScrolled(window, TB_ENDTRACK, c->position);
  }
  return FALSE;
}

gboolean OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  NotifyRepaint(static_cast<HWND>(data));
  // FALSE lets GTK go on and draw the scale itself.
  return FALSE;
}

}  // namespace

// The position argument counts only for the two thumb codes. At 95 in 0 to 100 with a page of 10,
// TB_PAGEDOWN aims at 105, stops at 100 and reaches the parent with a high word of 0.
void TrackbarScrolled(HWND trackbar, int code, int position) {
  Control* c = FindControl(trackbar);
  if (!c) return;
  int target = c->position;
  switch (code) {
    case TB_LINEUP: target -= c->lineSize; break;
    case TB_LINEDOWN: target += c->lineSize; break;
    case TB_PAGEUP: target -= c->pageSize; break;
    case TB_PAGEDOWN: target += c->pageSize; break;
    case TB_TOP: target = c->rangeMin; break;
    case TB_BOTTOM: target = c->rangeMax; break;
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION: target = position; break;
    default: break;
  }
  // At the end of the range nothing is set or repainted, but the parent still gets its WM_HSCROLL.
  if (code != TB_ENDTRACK && Clamp(*c, target) != c->position) SetPosition(*c, target, true);
  const WORD high =
      (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(c->position) : 0;
  if (c->parent)
    SendMessageA(c->parent, WM_HSCROLL, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(trackbar));
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: {
      // Without a dialog container no widget is made; the messages below then work on the Control
      // alone.
      if (!DialogContainer(c->parent)) return 0;
      GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
      gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
      gtk_scale_set_digits(GTK_SCALE(scale), 0);
      g_signal_connect(scale, "change-value", G_CALLBACK(&OnChangeValue), window);
      g_signal_connect(scale, "button-release-event", G_CALLBACK(&OnRelease), window);
      g_signal_connect(scale, "key-release-event", G_CALLBACK(&OnRelease), window);
      g_signal_connect(scale, "draw", G_CALLBACK(&OnDraw), window);
      AttachWidget(*c, scale);
      // Must follow AttachWidget, since MirrorRange does nothing without a widget; it replaces the
      // 0 to 100 given above.
      MirrorRange(*c);
      return 0;
    }
    case TBM_GETPOS: return c->position;
    case TBM_GETRANGEMIN: return c->rangeMin;
    case TBM_GETRANGEMAX: return c->rangeMax;
    case TBM_GETPAGESIZE: return c->pageSize;
    case TBM_GETLINESIZE: return c->lineSize;
    case TBM_SETLINESIZE: {
      const int previous = c->lineSize;
      c->lineSize = static_cast<int>(lParam);
      MirrorRange(*c);
      return previous;
    }
    case TBM_SETPOS: SetPosition(*c, static_cast<int>(lParam), wParam != 0); return 0;
    case TBM_SETRANGE:
      // The cast to short keeps the sign of a packed limit: 0xFF9C becomes -100.
      c->rangeMin = static_cast<short>(LOWORD(lParam));
      c->rangeMax = static_cast<short>(HIWORD(lParam));
      // A narrower range pulls the position in before it is mirrored: 80 becomes 50 in a range of
      // 0 to 50.
      c->position = Clamp(*c, c->position);
      MirrorRange(*c);
      return 0;
    case TBM_SETRANGEMIN:
      c->rangeMin = static_cast<int>(lParam);
      c->position = Clamp(*c, c->position);
      MirrorRange(*c);
      return 0;
    case TBM_SETRANGEMAX:
      c->rangeMax = static_cast<int>(lParam);
      c->position = Clamp(*c, c->position);
      MirrorRange(*c);
      return 0;
    case TBM_SETTICFREQ:
      c->ticFrequency = static_cast<int>(wParam);
      MirrorRange(*c);
      return 0;
    case TBM_SETPAGESIZE: {
      const int previous = c->pageSize;
      c->pageSize = static_cast<int>(lParam);
      MirrorRange(*c);
      return previous;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

}  // namespace kp::dialogs
