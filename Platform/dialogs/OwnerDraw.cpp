// Owner-drawn controls, the paint functions they use, and the colour chooser.
#include <algorithm>
#include <deque>
#include <mutex>
#include <set>

#include "dialogs/DialogsInternal.h"
#include "win32/Win32Error.h"

namespace kp::dialogs {

struct ColorAnswer {
  bool ok;
  COLORREF color;
};
std::deque<ColorAnswer>& ColorAnswers();
int& ColorChooserCount();

namespace {

struct SolidBrush {
  COLORREF color;
};

std::mutex g_brushMutex;
std::set<const SolidBrush*> g_brushes;

DWORD Rgb(COLORREF c) {  // 0x00BBGGRR -> 0x00RRGGBB
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool BrushColor(HBRUSH brush, COLORREF* color) {
  {
    std::lock_guard<std::mutex> lock(g_brushMutex);
    const auto* solid = reinterpret_cast<const SolidBrush*>(brush);
    if (g_brushes.count(solid)) {
      *color = solid->color;
      return true;
    }
  }
  if (kp::platform::GetBrushColor(brush, color)) return true;
  const ULONG_PTR index = reinterpret_cast<ULONG_PTR>(brush);
  if (index >= 1 && index <= 31) {  // (HBRUSH)(COLOR_* + 1)
    *color = GetSysColor(static_cast<int>(index - 1));
    return true;
  }
  return false;
}

struct Pixels {
  DWORD* data = nullptr;
  int width = 0, height = 0, pitch = 0;
  DWORD* Row(int y) const { return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(data) + y * pitch); }
  void Set(int x, int y, DWORD rgb) const {
    if (x >= 0 && y >= 0 && x < width && y < height) Row(y)[x] = rgb;
  }
  void Fill(const RECT& r, DWORD rgb) const {
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(height, r.bottom); ++y)
      for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(width, r.right); ++x) Row(y)[x] = rgb;
  }
};

bool PixelsOf(HDC dc, Pixels* p) {
  return kp::platform::GetPixelDCBuffer(dc, &p->data, &p->width, &p->height, &p->pitch);
}

void Line(const Pixels& p, int x0, int y0, int x1, int y1, DWORD rgb) {
  if (y0 == y1)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) p.Set(x, y0, rgb);
  else
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) p.Set(x0, y, rgb);
}

// One border of DrawEdge: top-left and bottom-right colours.
void Border(const Pixels& p, const RECT& r, UINT sides, DWORD topLeft, DWORD bottomRight) {
  if (sides & BF_TOP) Line(p, r.left, r.top, r.right - 1, r.top, topLeft);
  if (sides & BF_LEFT) Line(p, r.left, r.top, r.left, r.bottom - 1, topLeft);
  if (sides & BF_BOTTOM) Line(p, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bottomRight);
  if (sides & BF_RIGHT) Line(p, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
}

// The black-and-white system arrow (1 black, 2 white).
const char* const kArrow[] = {
    "1",           "11",          "121",         "1221",        "12221",       "122221",
    "1222221",     "12222221",    "122222221",   "1222222221",  "12222211111", "1221221",
    "121 1221",    "11  1221",    "1    1221",   "     1221",   "      1221",  "      11"};

void StopOnResponse(GtkDialog*, gint response, gpointer data) {
  *static_cast<gint*>(data) = response;
}

}  // namespace

cairo_surface_t* PaintOwnerDrawn(HWND control, UINT state) {
  Control* c = FindControl(control);
  if (!c || !c->parent) return nullptr;
  RECT client{};
  GetClientRect(control, &client);
  const int width = std::max<LONG>(1, client.right), height = std::max<LONG>(1, client.bottom);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  DWORD* data = reinterpret_cast<DWORD*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  Pixels p{data, width, height, stride};
  p.Fill(RECT{0, 0, width, height}, Rgb(GetSysColor(COLOR_BTNFACE)));
  HDC dc = kp::platform::CreatePixelDC(data, width, height, stride);
  DRAWITEMSTRUCT item{};
  const bool button = (c->style & BS_TYPEMASK) == BS_OWNERDRAW &&
                      GetClassLongPtrA(control, GCLP_WNDPROC) ==
                          reinterpret_cast<ULONG_PTR>(&ButtonProc);
  item.CtlType = button ? ODT_BUTTON : ODT_STATIC;
  item.CtlID = static_cast<UINT>(c->id);
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hwndItem = control;
  item.hDC = dc;
  item.rcItem = RECT{0, 0, width, height};
  SendMessageA(c->parent, WM_DRAWITEM, static_cast<WPARAM>(c->id), reinterpret_cast<LPARAM>(&item));
  if (dc) DeleteDC(dc);
  cairo_surface_mark_dirty(surface);
  return surface;
}

UINT OwnerDrawState(HWND control) {
  UINT state = 0;
  if (!IsWindowEnabled(control)) state |= ODS_DISABLED;
  if (GetFocus() == control) state |= ODS_FOCUS;
  Control* c = FindControl(control);
  if (c && c->widget && (gtk_widget_get_state_flags(c->widget) & GTK_STATE_FLAG_ACTIVE))
    state |= ODS_SELECTED;
  return state;
}

}  // namespace kp::dialogs

using namespace kp::dialogs;

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case 6: return RGB(100, 100, 100);  // COLOR_WINDOWFRAME
    default: return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* brush = new SolidBrush{color & 0xFFFFFF};
  std::lock_guard<std::mutex> lock(g_brushMutex);
  g_brushes.insert(brush);
  return reinterpret_cast<HBRUSH>(brush);
}

HBRUSH GetSysColorBrush(int index) {
  static std::mutex mutex;
  static HBRUSH brushes[32] = {};
  if (index < 0 || index >= 32) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!brushes[index]) brushes[index] = CreateSolidBrush(GetSysColor(index));
  return brushes[index];
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Pixels p;
  COLORREF color = 0;
  if (!rect || !PixelsOf(dc, &p) || !BrushColor(brush, &color)) return 0;
  p.Fill(*rect, Rgb(color));
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Pixels p;
  COLORREF color = 0;
  if (!rect || !PixelsOf(dc, &p) || !BrushColor(brush, &color)) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  Border(p, *rect, BF_RECT, Rgb(color), Rgb(color));
  return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  Pixels p;
  if (!rect || !PixelsOf(dc, &p)) return FALSE;
  // A dotted outline that inverts the pixels it covers.
  auto invert = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.Row(y)[x] ^= 0xFFFFFF;
  };
  for (LONG x = rect->left; x < rect->right; x += 2) {
    invert(x, rect->top);
    invert(x, rect->bottom - 1);
  }
  for (LONG y = rect->top + 2; y < rect->bottom - 1; y += 2) {
    invert(rect->left, y);
    invert(rect->right - 1, y);
  }
  return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  Pixels p;
  if (!rect || !PixelsOf(dc, &p)) return FALSE;
  const UINT sides = flags & BF_RECT;
  RECT r = *rect;
  const bool mono = (flags & BF_MONO) != 0;
  const DWORD light = Rgb(GetSysColor(COLOR_3DLIGHT)), dark = Rgb(GetSysColor(COLOR_3DDKSHADOW));
  const DWORD hilight = Rgb(GetSysColor(COLOR_BTNHIGHLIGHT)), shadow = Rgb(GetSysColor(COLOR_BTNSHADOW));
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    if (mono)
      Border(p, r, sides, 0, 0);
    else if (edge & BDR_RAISEDOUTER)
      Border(p, r, sides, light, dark);
    else
      Border(p, r, sides, shadow, hilight);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    const DWORD window = Rgb(GetSysColor(COLOR_WINDOW));
    if (mono)
      Border(p, r, sides, window, window);
    else if (edge & BDR_RAISEDINNER)
      Border(p, r, sides, hilight, shadow);
    else
      Border(p, r, sides, dark, light);
  }
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  Pixels p;
  if (!icon || !PixelsOf(dc, &p)) return FALSE;
  kp::platform::ImagePixels image{};
  if (kp::platform::GetImagePixels(icon, &image)) {
    for (int iy = 0; iy < image.height; ++iy)
      for (int ix = 0; ix < image.width; ++ix) {
        const DWORD s = image.pixels[iy * image.width + ix];
        const DWORD a = s >> 24;
        const int px = x + ix, py = y + iy;
        if (!a || px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
        const DWORD d = p.Row(py)[px];
        DWORD out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const DWORD sc = (s >> shift) & 0xFF, dc2 = (d >> shift) & 0xFF;
          out |= ((sc * a + dc2 * (255 - a)) / 255) << shift;
        }
        p.Row(py)[px] = out;
      }
    return TRUE;
  }
  // A cursor: the system arrow's picture.
  for (int row = 0; row < static_cast<int>(std::size(kArrow)); ++row)
    for (int col = 0; kArrow[row][col]; ++col) {
      if (kArrow[row][col] == '1') p.Set(x + col, y + row, 0x000000);
      if (kArrow[row][col] == '2') p.Set(x + col, y + row, 0xFFFFFF);
    }
  return TRUE;
}

BOOL ChooseColorA(CHOOSECOLORA* choose) {
  if (!choose || choose->lStructSize != sizeof(CHOOSECOLORA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ++ColorChooserCount();
  if (!EnsureGtk()) return FALSE;
  HWND top = TopLevelDialog(choose->hwndOwner);
  if (!top) top = choose->hwndOwner;
  while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) && GetParent(top)) top = GetParent(top);
  GtkWidget* dialog = gtk_color_chooser_dialog_new("色の設定", DialogGtkWindow(top));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  if (choose->lpCustColors) {
    GdkRGBA custom[16];
    for (int i = 0; i < 16; ++i) {
      const COLORREF c = choose->lpCustColors[i];
      custom[i] = GdkRGBA{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
    }
    gtk_color_chooser_add_palette(GTK_COLOR_CHOOSER(dialog), GTK_ORIENTATION_HORIZONTAL, 8, 16,
                                  custom);
  }
  auto setColor = [dialog](COLORREF c) {
    const GdkRGBA rgba{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
  };
  if (choose->Flags & CC_RGBINIT) setColor(choose->rgbResult);
  if (choose->Flags & CC_FULLOPEN) g_object_set(dialog, "show-editor", TRUE, nullptr);
  gint response = GTK_RESPONSE_NONE;
  g_signal_connect(dialog, "response", G_CALLBACK(&StopOnResponse), &response);
  const bool disableOwner = top && IsWindowEnabled(top);
  if (disableOwner) EnableWindow(top, FALSE);
  gtk_widget_show(dialog);
  if (!ColorAnswers().empty()) {
    const ColorAnswer answer = ColorAnswers().front();
    ColorAnswers().pop_front();
    if (answer.ok) setColor(answer.color);
    gtk_dialog_response(GTK_DIALOG(dialog), answer.ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  }
  while (response == GTK_RESPONSE_NONE) RunLoopOnce(true);
  BOOL chosen = FALSE;
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    auto channel = [](double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    choose->rgbResult = RGB(channel(rgba.red), channel(rgba.green), channel(rgba.blue));
    chosen = TRUE;
  }
  gtk_widget_destroy(dialog);
  if (disableOwner) EnableWindow(top, TRUE);
  return chosen;
}
