// Owner-drawn controls and the colour chooser.
#include <algorithm>
#include <deque>
#include <mutex>

#include "dialogs/DialogsInternal.h"
#include "win32/Win32Error.h"

namespace kp::dialogs {

// Paints owner-drawn controls and runs the modal colour chooser. For a control, PaintOwnerDrawn
// lets the parent draw through WM_DRAWITEM into the memory of a cairo surface, with state bits
// such as those OwnerDrawState collects. ChooseColorA shows a GTK dialog and runs the message loop
// until a response arrives; an answer queued in ColorAnswers is used up by the next chooser in
// place of the user's.
struct ColorAnswer {
  bool ok;
  COLORREF color;
};
std::deque<ColorAnswer>& ColorAnswers();
int& ColorChooserCount();

namespace {

// The pointer leads to a local of ChooseColorA, which its loop polls, so the dialog must be gone
// before that function returns.
void StopOnResponse(GtkDialog*, gint response, gpointer data) {
  *static_cast<gint*>(data) = response;
}

}  // namespace

// The surface passes to the caller, who must release it. Null means that the control is unknown or
// has no parent to draw it.
cairo_surface_t* PaintOwnerDrawn(HWND control, UINT state) {
  Control* c = FindControl(control);
  if (!c || !c->parent) return nullptr;
  RECT client{};
  GetClientRect(control, &client);
  // An empty client area still gives a surface of 1 by 1 pixel.
  const int width = std::max<LONG>(1, client.right), height = std::max<LONG>(1, client.bottom);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  DWORD* data = reinterpret_cast<DWORD*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  // The DC draws straight into the surface's pixels, so nothing is copied back; the flush above
  // and the mark_dirty below bracket this access from outside cairo.
  HDC dc = kp::platform::CreatePixelDC(data, width, height, stride);
  if (dc && c->font) SelectObject(dc, c->font);  // drawn in the control's font
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  DRAWITEMSTRUCT item{};
  // The class is checked too, because the same low style bits have another meaning in a static
  // control.
  const bool button =
      (c->style & BS_TYPEMASK) == BS_OWNERDRAW && IsControlClass(control, kButtonClass);
  item.CtlType = button ? ODT_BUTTON : ODT_STATIC;
  item.CtlID = static_cast<UINT>(c->id);
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hwndItem = control;
  item.hDC = dc;
  item.rcItem = RECT{0, 0, width, height};
  // The send returns after the parent has drawn, so the DC and the local item may go away
  // afterwards.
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

BOOL ChooseColorA(CHOOSECOLORA* choose) {
  if (!choose || choose->lStructSize != sizeof(CHOOSECOLORA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Counted before GTK starts, so a chooser that cannot show is counted as well.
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
      // A COLORREF holds red in its low byte: 0x000080FF gives red 255/255 = 1.0, green 128/255 =
      // 0.502 and blue 0.
      const COLORREF c = choose->lpCustColors[i];
      custom[i] =
          GdkRGBA{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
    }
    gtk_color_chooser_add_palette(GTK_COLOR_CHOOSER(dialog), GTK_ORIENTATION_HORIZONTAL, 8, 16,
                                  custom);
  }
  auto setColor = [dialog](COLORREF c) {
    const GdkRGBA rgba{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
                       1.0};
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
    // The response signal runs at once, so the loop below finds its answer and does not wait.
    gtk_dialog_response(GTK_DIALOG(dialog), answer.ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  }
  // The loop can also end without a response; the function then returns FALSE and leaves rgbResult
  // as it was.
  while (response == GTK_RESPONSE_NONE && RunLoopOnce(true)) {
  }
  BOOL chosen = FALSE;
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    auto channel = [](double v) {
      // Adding 0.5 rounds to the nearest step, so 128 survives the round trip: 128/255 * 255 + 0.5
      // = 128.5, cut to 128.
      return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    choose->rgbResult = RGB(channel(rgba.red), channel(rgba.green), channel(rgba.blue));
    chosen = TRUE;
  }
  gtk_widget_destroy(dialog);
  if (disableOwner) EnableWindow(top, TRUE);
  return chosen;
}
