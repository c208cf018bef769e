/*
 * Plays the part of a user at the GTK dialogs and reads back what they show. Input is either a
 * synthetic GDK event pushed through GTK's own dispatch (keys, close box) or a direct call into
 * the dialog layer's control functions (clicks, scrolling, lists, trees). Readers map a control's
 * HWND to its GtkWidget and return text as CP932 and pixels as 0x00RRGGBB; a control without a
 * widget yields false, empty text or no pixels. Actions and colour answers are queued before the
 * dialog appears, and ClearDialogActions resets them together with the chooser count.
 */
#include "dialogs/DialogDriver.h"

#include <gdk/gdkx.h>

#include <deque>
#include <map>

#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

struct ColorAnswer {
  bool ok;
  COLORREF color;
};

std::deque<ColorAnswer>& ColorAnswers() {
  static std::deque<ColorAnswer> answers;
  return answers;
}

int& ColorChooserCount() {
  static int count = 0;
  return count;
}

namespace {

// Keyed by template id; each id has its own first-in, first-out queue, so successive showings of
// one template can get different actions.
std::map<int, std::deque<std::function<void(HWND)>>>& Actions() {
  static std::map<int, std::deque<std::function<void(HWND)>>> actions;
  return actions;
}

GtkWidget* WidgetOf(HWND control) {
  Control* c = FindControl(control);
  return c ? c->widget : nullptr;
}

// Undoes GTK's mnemonic marking: a doubled underscore stands for a literal one and a single one is
// dropped, so "_Save__as" gives "Save_as". Null is treated as empty text.
std::string WithoutMnemonic(const char* utf8) {
  std::string out;
  for (const char* p = utf8; p && *p; ++p) {
    if (*p == '_' && p[1] == '_') {
      out += '_';
      ++p;
    } else if (*p != '_') {
      out += *p;
    }
  }
  return ToCp932(out.c_str());
}

// Keys go to the GTK window of the top-level dialog, so a child page may be passed as well.
void SendKey(HWND dialog, unsigned keyval, bool down) {
  SendKeyToWindow(DialogGtkWindow(TopLevelDialog(dialog)), keyval, down);
}

}  // namespace

// 0 for a null window, for one not yet realized (it has no GdkWindow) and on a display other than
// X11.
unsigned long DialogXWindowOf(GtkWindow* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

void SendKeyToWindow(GtkWindow* window, unsigned keyval, bool down) {
  if (!window) return;
  GdkEvent* event = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = gtk_widget_get_window(GTK_WIDGET(window));
  // gdk_event_free drops a reference to the event's window, so the event must own one.
  if (event->key.window) g_object_ref(event->key.window);
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Takes the first key that the current keymap lists for the keyval. Without one, the low byte of
  // the keyval stands in: 0xFF0D would give 0x0D.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  else
    event->key.hardware_keycode = static_cast<guint16>(keyval & 0xFF);
  g_free(keys);
  if (keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R) event->key.state = GDK_MOD1_MASK;
  // GTK finds grabs through the event's device, so a hand-made key event needs the seat's
  // keyboard.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Dispatches at once, without the event queue: the handlers have run by the time this returns,
  // and may have closed the window.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

namespace {}  // namespace

}  // namespace kp::dialogs

namespace kp::platform {

using namespace kp::dialogs;

void OnDialogShown(int templateId, std::function<void(HWND)> action) {
  Actions()[templateId].push_back(std::move(action));
}

void ClearDialogActions() {
  Actions().clear();
  ColorAnswers().clear();
  ColorChooserCount() = 0;
  ClearMessageBoxActions();
}

// Uses up one action per call. It is moved out and popped before it runs, so it may itself
// register or clear actions, or show the same template again, without being run twice.
void RunDialogShownActions(HWND dialog, int templateId) {
  auto found = Actions().find(templateId);
  if (found == Actions().end() || found->second.empty()) return;
  std::function<void(HWND)> action = std::move(found->second.front());
  found->second.pop_front();
  action(dialog);
}

bool ClickDlgItem(HWND dialog, int id) { return ClickWindow(GetDlgItem(dialog, id)); }

bool ClickWindow(HWND control) { return control && ClickControl(control); }

// Sends the delete event a window manager's close request would cause, so the window's own delete
// handler decides what happens.
void ClickCloseBox(HWND dialog) {
  if (GtkWindow* window = DialogGtkWindow(dialog)) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = gtk_widget_get_window(GTK_WIDGET(window));
    if (event->any.window) g_object_ref(event->any.window);
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A disabled trackbar is refused here, because TrackbarScrolled is called directly and GTK's
// sensitivity check is bypassed.
bool ScrollTrackbar(HWND trackbar, int code, int position) {
  Control* c = FindControl(trackbar);
  if (!c || !IsWindowEnabled(trackbar)) return false;
  TrackbarScrolled(trackbar, code, position);
  return true;
}

// The qualification matters: the bare name would find this function first and recurse.
bool ClickListRow(HWND list, int row) { return kp::dialogs::ClickListRow(list, row); }

bool SelectTreeItem(HWND tree, HTREEITEM item) { return UserSelectTreeItem(tree, item); }

bool ToggleTreeCheck(HWND tree, HTREEITEM item) { return UserToggleTreeCheck(tree, item); }

bool ResizeListColumn(HWND list, int column, int width) {
  return UserResizeListColumn(list, column, width);
}

bool MoveListColumn(HWND list, int from, int to) { return UserMoveListColumn(list, from, to); }

std::string TooltipAt(HWND control, int x, int y) { return TooltipTextAt(control, x, y); }

// With hold the key stays down until ReleaseKey. The release looks up the window anew, since the
// press may have closed the dialog.
void PressKey(HWND dialog, unsigned keyval, bool hold) {
  SendKey(dialog, keyval, true);
  if (!hold) SendKey(dialog, keyval, false);
}

void ReleaseKey(HWND dialog, unsigned keyval) { SendKey(dialog, keyval, false); }

void QueueColorAnswer(bool ok, COLORREF color) { ColorAnswers().push_back({ok, color}); }

// Reading resets the count, so each call reports the choosers counted since the previous one.
int TakeColorChooserCount() {
  const int count = ColorChooserCount();
  ColorChooserCount() = 0;
  return count;
}

// Succeeds just for a GtkImage that holds a pixbuf; otherwise the outputs stay untouched.
bool WidgetImage(HWND control, std::vector<DWORD>* pixels, int* width, int* height) {
  GtkWidget* w = WidgetOf(control);
  if (!w || !GTK_IS_IMAGE(w) || gtk_image_get_storage_type(GTK_IMAGE(w)) != GTK_IMAGE_PIXBUF)
    return false;
  GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(w));
  const int n = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  *width = gdk_pixbuf_get_width(pixbuf);
  *height = gdk_pixbuf_get_height(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  pixels->clear();
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) {
      // Rows are stride bytes apart, which can exceed width × n through padding. A fourth channel
      // (alpha) is skipped, not blended.
      const guchar* p = data + y * stride + x * n;
      pixels->push_back(DWORD(p[0]) << 16 | DWORD(p[1]) << 8 | p[2]);
    }
  return true;
}

std::string WidgetText(HWND control) {
  GtkWidget* w = WidgetOf(control);
  if (!w) return std::string();
  // Entry text is literal, so its underscores are kept; label, frame and button captions carry
  // mnemonic marks.
  if (GTK_IS_ENTRY(w)) return ToCp932(gtk_entry_get_text(GTK_ENTRY(w)));
  if (GTK_IS_LABEL(w)) return WithoutMnemonic(gtk_label_get_label(GTK_LABEL(w)));
  if (GTK_IS_FRAME(w)) {
    GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(w));
    return label ? WithoutMnemonic(gtk_label_get_label(GTK_LABEL(label))) : std::string();
  }
  if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)))
    return WithoutMnemonic(gtk_button_get_label(GTK_BUTTON(w)));
  return std::string();
}

bool WidgetChecked(HWND control) {
  GtkWidget* w = WidgetOf(control);
  return w && GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

bool WidgetSensitive(HWND control) {
  GtkWidget* w = WidgetOf(control);
  // Takes the ancestors into account: a control in an insensitive parent counts as insensitive.
  return w && gtk_widget_is_sensitive(w);
}

bool WidgetVisible(HWND control) {
  GtkWidget* w = WidgetOf(control);
  for (; w; w = gtk_widget_get_parent(w))
    if (!gtk_widget_get_visible(w)) return false;
  // The loop leaves w null both when every ancestor is visible and when there was no widget, so a
  // second lookup tells the two apart.
  return WidgetOf(control) != nullptr;
}

std::string WidgetTooltip(HWND control) {
  GtkWidget* w = WidgetOf(control);
  if (!w) return std::string();
  gchar* text = gtk_widget_get_tooltip_text(w);
  std::string out = ToCp932(text);
  g_free(text);
  return out;
}

std::string DialogTitle(HWND dialog) {
  GtkWindow* window = DialogGtkWindow(dialog);
  return window ? ToCp932(gtk_window_get_title(window)) : std::string();
}

bool DialogIsTransient(HWND dialog) {
  GtkWindow* window = DialogGtkWindow(dialog);
  if (!window) return false;
  // GTK reports just an owner that is itself a GtkWindow; for other owners the "kp-transient" mark
  // on the window object counts.
  return gtk_window_get_transient_for(window) ||
         g_object_get_data(G_OBJECT(window), "kp-transient") != nullptr;
}

unsigned long DialogXWindow(HWND dialog) { return DialogXWindowOf(DialogGtkWindow(dialog)); }

bool WidgetSize(HWND control, int* width, int* height) {
  GtkWidget* w = WidgetOf(control);
  if (!w) return false;
  // This is the size asked for, not the allocated one; a dimension never set reads -1.
  gtk_widget_get_size_request(w, width, height);
  return true;
}

bool WidgetNaturalSize(HWND control, int* width, int* height) {
  GtkWidget* w = WidgetOf(control);
  if (!w) return false;
  NaturalWidgetSize(w, width, height);
  return true;
}

std::vector<HWND> DialogControls(HWND dialog) { return ControlsOf(dialog); }

std::string WidgetKind(HWND control) {
  GtkWidget* w = WidgetOf(control);
  return w ? G_OBJECT_TYPE_NAME(w) : "";
}

bool PaintOwnerDrawnControl(HWND control, UINT state, std::vector<DWORD>* pixels, int* width,
                            int* height) {
  cairo_surface_t* picture = PaintOwnerDrawn(control, state);
  if (!picture) return false;
  // Cairo requires a flush before the pixels are read directly. The mask below drops the top byte,
  // and rows are packed without padding: at width 10, x 3 of row 2 lands at index 23.
  cairo_surface_flush(picture);
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  pixels->assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      (*pixels)[static_cast<size_t>(y) * w + x] =
          reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
  *width = w;
  *height = h;
  cairo_surface_destroy(picture);
  return true;
}

COLORREF ListCellColor(HWND list, int row, int column) {
  return ListCellBackground(list, row, column);
}

std::string ListCellText(HWND list, int row, int column) {
  // Starts empty, so an unanswered message gives empty text; the buffer limits a cell to 255 bytes
  // and the terminator.
  char text[256] = "";
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

// Runs the loop until neither side has work. The peek leaves the message for RunLoopOnce to
// handle, a WM_QUIT at the head doesn't count as work, and the 1000 rounds keep a source that
// never runs dry from hanging the caller.
void DrainDialogEvents() {
  for (int i = 0; i < 1000; ++i) {
    MSG msg;
    const bool message = PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT;
    if (!message && !gtk_events_pending()) return;
    RunLoopOnce(false);
  }
}

}  // namespace kp::platform
