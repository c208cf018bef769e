// "ListBox" owner-drawn with fixed item height and no texts: rows of item
// values drawn by the parent, one selection, on a GtkDrawingArea in a
// scrolled window.
#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "dialogs/ComboListControls.h"
#include "dialogs/DialogsInternal.h"
#include "win32/Win32Text.h"
#include "window/WindowInternal.h"

namespace kp::dialogs {

// The state of one list, made on WM_CREATE. The selection is -1 or a valid row; the caret is kept
// apart from it, so keys have a place to start from when nothing is selected. The area stays null
// when the parent is no GTK dialog, and the list then works through messages alone.
struct ListBoxData {
  std::vector<ULONG_PTR> items;
  int selection = -1;
  int caret = 0;
  int itemHeight = 16;
  GtkWidget* area = nullptr;
};

void FreeListBoxData(ListBoxData* data) { delete data; }

namespace {

int Count(const ListBoxData& d) { return static_cast<int>(d.items.size()); }

void Resize(ListBoxData& d) {
  // The area is as tall as all rows together, which gives the scrolled window its range: 10 rows
  // of 16 pixels ask for 160. The width is left to GTK.
  if (d.area) gtk_widget_set_size_request(d.area, -1, Count(d) * d.itemHeight);
}

void Redraw(ListBoxData& d) {
  if (d.area) gtk_widget_queue_draw(d.area);
}

bool HasFocus(HWND window) { return GetFocus() == window; }

// Sends the parent the item's WM_DRAWITEM on the context: the whole row, or the
// focus action on the row with the caret (row -1: an empty list).
void DrawRow(HWND window, Control& c, HDC dc, int row, int width, bool focus, UINT action) {
  ListBoxData& d = *c.listBox;
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_LISTBOX;
  item.CtlID = static_cast<UINT>(c.id);
  item.hwndItem = window;
  item.hDC = dc;
  if (row < 0) {  // an empty list with the focus: its focus rectangle
    item.itemID = static_cast<UINT>(-1);
    item.itemAction = ODA_FOCUS;
    item.itemState = ODS_FOCUS;
    item.rcItem = RECT{0, 0, width, d.itemHeight};
  } else {
    item.itemID = static_cast<UINT>(row);
    item.itemAction = action;
    if (row == d.selection) item.itemState |= ODS_SELECTED;
    if (focus && row == d.caret) item.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(window)) item.itemState |= ODS_DISABLED;
    // Content coordinates, without the scroll offset: row 3 at height 16 spans 48 to 64.
    item.rcItem = RECT{0, row * d.itemHeight, width, (row + 1) * d.itemHeight};
    item.itemData = d.items[static_cast<size_t>(row)];
  }
  SendMessageA(c.parent, WM_DRAWITEM, static_cast<WPARAM>(c.id), reinterpret_cast<LPARAM>(&item));
}

// The whole content, width × height pixels, every row drawn by the parent.
cairo_surface_t* PaintRows(HWND window, int width, int height) {
  Control* c = FindControl(window);
  if (!c || !c->listBox || !c->parent) return nullptr;
  width = std::max(1, width);
  height = std::max(1, height);
  // RGB24 keeps each pixel in 32 bits, so the rows can be drawn straight into the surface's memory
  // as DWORDs. Writing behind cairo's back needs the flush before and the mark_dirty after.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  DWORD* data = reinterpret_cast<DWORD*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  HDC dc = kp::platform::CreatePixelDC(data, width, height, stride);
  if (dc && c->font) SelectObject(dc, c->font);  // rows drawn in the list's font
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  const bool focus = HasFocus(window);
  const int count = Count(*c->listBox);
  for (int row = 0; row < count; ++row) {
    DrawRow(window, *c, dc, row, width, focus, ODA_DRAWENTIRE);
    // The parent's WM_DRAWITEM handler has just run and may have destroyed the list, so the record
    // is looked up again before the next row.
    c = FindControl(window);
    if (!c || !c->listBox) break;
  }
  // The focus action comes after the whole rows. An empty list passes row -1, so that its focus
  // still shows.
  if (c && c->listBox && focus)
    DrawRow(window, *c, dc, count == 0 ? -1 : std::min(c->listBox->caret, count - 1), width, focus,
            ODA_FOCUS);
  if (dc) DeleteDC(dc);
  cairo_surface_mark_dirty(surface);
  return surface;
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  cairo_surface_t* picture =
      PaintRows(static_cast<HWND>(data), gtk_widget_get_allocated_width(widget),
                gtk_widget_get_allocated_height(widget));
  if (!picture) return FALSE;
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(picture);
  return TRUE;
}

// Moves selection and caret to the row as the player does, and reports it.
void SelectByUser(HWND window, int row) {
  Control* c = FindControl(window);
  if (!c || !c->listBox) return;
  ListBoxData& d = *c->listBox;
  if (row < 0 || row >= Count(d)) return;
  d.caret = row;
  d.selection = row;
  Redraw(d);
  if (d.area) {
    // The area cannot scroll by itself, so GTK puts a viewport between it and the scrolled window;
    // that parent holds the adjustment.
    if (GtkAdjustment* adj =
            gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(gtk_widget_get_parent(d.area)))) {
      // Scrolls no further than needed: with 64 pixels in view from 0, row 5 at height 16 (80 to
      // 96) moves the view to 32.
      gtk_adjustment_clamp_page(adj, row * d.itemHeight, (row + 1) * d.itemHeight);
    }
  }
  // Comes last because the parent's handler may destroy the list; the record is not touched after
  // it.
  if (c->style & LBS_NOTIFY) SendCommand(window, LBN_SELCHANGE);
}

// WM_VKEYTOITEM and WM_CHARTOITEM: -1 asks for the list's own handling (a
// dialog parent answers so when its procedure does not handle the key).
LRESULT AskParent(HWND parent, UINT message, WPARAM wParam, HWND list) {
  return SendMessageA(parent, message, wParam, reinterpret_cast<LPARAM>(list));
}

// Returns 0 for a key the list leaves to the dialog. Letters become capitals because virtual key
// codes use those values: 'q' is 0x71, which as a virtual key would be F2, so it is sent as 0x51.
UINT VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_space: return VK_SPACE;
    default: break;
  }
  const gunichar ch = gdk_keyval_to_unicode(keyval);
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return ch;
  return 0;
}

// The list's own handling of a key: the arrows, Home, End and the page keys move.
void MoveByKey(HWND window, UINT vk) {
  Control* c = FindControl(window);
  if (!c || !c->listBox || c->listBox->items.empty()) return;
  ListBoxData& d = *c->listBox;
  const int last = Count(d) - 1;
  // A page is the number of whole rows in view, at least 1: 100 pixels at height 16 give 6.
  // Without a widget it stays 1.
  int page = 1;
  if (d.area)
    if (GtkWidget* parent = gtk_widget_get_parent(d.area))
      page = std::max(1, gtk_widget_get_allocated_height(parent) / d.itemHeight);
  int row = d.selection < 0 ? d.caret : d.selection;
  switch (vk) {
    case VK_UP:
    case VK_LEFT: row = std::max(0, row - 1); break;
    case VK_DOWN:
    // With nothing selected, the first press selects the caret's row itself and the next one moves
    // on: from caret 0, Down gives row 0, then row 1.
    case VK_RIGHT: row = d.selection < 0 ? row : std::min(last, row + 1); break;
    case VK_HOME: row = 0; break;
    case VK_END: row = last; break;
    case VK_PRIOR: row = std::max(0, row - page); break;
    case VK_NEXT: row = std::min(last, row + page); break;
    default: return;
  }
  SelectByUser(window, row);
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  // Combinations with Alt or Ctrl go on to the dialog, so mnemonics still work while the list has
  // the focus.
  if (!c || !c->listBox || (event->state & (GDK_MOD1_MASK | GDK_CONTROL_MASK))) return FALSE;
  const UINT vk = VirtualKey(event->keyval);
  if (!vk) return FALSE;  // Tab, Enter, Escape: the dialog's
  if (!(c->style & LBS_WANTKEYBOARDINPUT)) {
    MoveByKey(window, vk);
    return TRUE;
  }
  // The key is in the low word and the caret in the high word. An answer of 0 or more names the
  // row to select, -1 asks for the default move, and other negative values mean that the parent
  // has dealt with the key.
  const LRESULT answer =
      AskParent(c->parent, WM_VKEYTOITEM, MAKEWPARAM(vk, c->listBox->caret), window);
  if (answer >= 0) SelectByUser(window, static_cast<int>(answer));
  if (answer == -1) MoveByKey(window, vk);
  // The parent has run, perhaps more than once, so the old record pointer may be stale.
  c = FindControl(window);
  const gunichar ch = gdk_keyval_to_unicode(event->keyval);
  // A printable key is offered a second time as a character, whatever the first answer was, and
  // here it keeps its case: 'a' goes out as 65 in WM_VKEYTOITEM and as 97 in WM_CHARTOITEM. A
  // negative answer changes nothing.
  if (c && c->listBox && ch >= 0x20 && ch < 0x7F) {
    const LRESULT charAnswer =
        AskParent(c->parent, WM_CHARTOITEM, MAKEWPARAM(ch, c->listBox->caret), window);
    if (charAnswer >= 0) SelectByUser(window, static_cast<int>(charAnswer));
  }
  return TRUE;
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  // GDK sends a double click as two plain presses plus a GDK_2BUTTON_PRESS; skipping the latter
  // keeps it from counting as a third click.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->listBox) return FALSE;
  gtk_widget_grab_focus(widget);
  // The event's y counts from the top of the content, scrolled or not, since the area is the whole
  // content: y 50 at height 16 is row 3. A press below the last row is refused by
  // UserClickListBoxRow.
  const int row = static_cast<int>(event->y) / std::max(1, c->listBox->itemHeight);
  UserClickListBoxRow(window, row, static_cast<int>(event->x));
  return TRUE;
}

// GTK moved the keyboard focus (Tab, a click): the window focus follows.
gboolean OnFocusChange(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
  HWND window = static_cast<HWND>(data);
  // WM_SETFOCUS grabs the GTK focus in turn, so the comparison stops the two from calling each
  // other. Losing the GTK focus only repaints.
  if (event->in && GetFocus() != window && IsWindow(window)) SetFocus(window);
  gtk_widget_queue_draw(widget);
  return FALSE;
}

// The proposed item height: the line height of the list's context font.
int ProposedItemHeight(HWND window) {
  HDC dc = GetDC(window);
  // Measured while the list is made: the font it will get is its dialog's.
  Control* c = FindControl(window);
  HFONT font = c ? c->font : nullptr;
  // The list has no font of its own yet, so the parent's is measured.
  if (!font && c && c->parent)
    font = reinterpret_cast<HFONT>(SendMessageA(c->parent, WM_GETFONT, 0, 0));
  HGDIOBJ previous = dc && font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics{};
  const bool ok = dc && GetTextMetricsA(dc, &metrics);
  if (previous) SelectObject(dc, previous);
  if (dc) ReleaseDC(window, dc);
  return ok && metrics.tmHeight > 0 ? metrics.tmHeight : 16;
}

LRESULT Insert(Control& c, int at, ULONG_PTR value) {
  ListBoxData& d = *c.listBox;
  // An index outside the list, such as the -1 of LB_ADDSTRING, appends.
  if (at < 0 || at > Count(d)) at = Count(d);
  d.items.insert(d.items.begin() + at, value);
  // Keeps the same item selected: with row 1 selected, inserting at 1 makes it row 2. A selection
  // of -1 is below any position and stays.
  if (d.selection >= at) ++d.selection;
  Resize(d);
  Redraw(d);
  return at;
}

}  // namespace

// Both a real press and the test driver come through here, so both meet the same refusals:
// disabled, hidden or no such row.
bool UserClickListBoxRow(HWND list, int row, int x) {
  Control* c = FindControl(list);
  if (!c || !c->listBox || !IsWindowEnabled(list) || !IsWindowVisible(list)) return false;
  if (row < 0 || row >= Count(*c->listBox)) return false;
  if (GetFocus() != list) SetFocus(list);
  // The cursor is where the click was (client pixels of the list, the row's middle).
  POINT at{x, row * c->listBox->itemHeight + c->listBox->itemHeight / 2};
  // Turns the content position into one in the visible client area: row 4 at height 16 has its
  // middle at 72, and with the view scrolled by 40 that is 32.
  if (c->listBox->area)
    if (GtkAdjustment* adj =
            gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(gtk_widget_get_parent(c->listBox->area))))
      at.y -= static_cast<LONG>(gtk_adjustment_get_value(adj));
  ClientToScreen(list, &at);
  // Set before the row is reported, so the parent handles LBN_SELCHANGE with the click's place
  // already recorded.
  kp::window::SetLastCursorPos(at);
  SelectByUser(list, row);
  return true;
}

bool PaintListBoxPicture(HWND list, std::vector<DWORD>* pixels, int* width, int* height) {
  Control* c = FindControl(list);
  if (!c || !c->listBox || !pixels || !width || !height) return false;
  RECT client{};
  GetClientRect(list, &client);
  const int w = std::max<LONG>(1, client.right);
  // The taller of client area and rows: with a client height of 100, 10 rows of 16 give 160 and 3
  // rows give 100.
  const int h =
      std::max<int>(std::max<LONG>(1, client.bottom), Count(*c->listBox) * c->listBox->itemHeight);
  cairo_surface_t* surface = PaintRows(list, w, h);
  if (!surface) return false;
  const auto* data = reinterpret_cast<const BYTE*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  pixels->resize(static_cast<size_t>(w) * h);
  // Rows are stepped by the stride, which may exceed the width in bytes. The mask clears the top
  // byte, which RGB24 leaves undefined.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      (*pixels)[static_cast<size_t>(y) * w + x] =
          reinterpret_cast<const DWORD*>(data + y * stride)[x] & 0xFFFFFF;
  cairo_surface_destroy(surface);
  *width = w;
  *height = h;
  return true;
}

int ListBoxShownSelection(HWND list) {
  Control* c = FindControl(list);
  return c && c->listBox ? c->listBox->selection : -1;
}

LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_CREATE) {
    c->listBox = new ListBoxData;
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_LISTBOX;
    measure.CtlID = static_cast<UINT>(c->id);
    // A proposal only: the parent may overwrite it in WM_MEASUREITEM, and it stands when the
    // parent does not or is not asked.
    measure.itemHeight = static_cast<UINT>(ProposedItemHeight(window));
    RECT client{};
    GetClientRect(window, &client);
    measure.itemWidth = static_cast<UINT>(client.right);
    if (c->parent && (c->style & LBS_OWNERDRAWFIXED))
      SendMessageA(c->parent, WM_MEASUREITEM, static_cast<WPARAM>(c->id),
                   reinterpret_cast<LPARAM>(&measure));
    c = FindControl(window);
    // Answering -1 to WM_CREATE makes the window's creation fail.
    if (!c || !c->listBox) return -1;
    // At least 1, because the height is a divisor when a page is counted: an answer of 0 becomes
    // 1, and 300 becomes 255.
    c->listBox->itemHeight = std::clamp<int>(static_cast<int>(measure.itemHeight), 1, 255);
    if (DialogContainer(c->parent)) {
      GtkWidget* area = gtk_drawing_area_new();
      // A drawing area by default takes neither the focus nor button and key events, so both are
      // asked for.
      gtk_widget_set_can_focus(area, TRUE);
      gtk_widget_add_events(area,
                            GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
      g_signal_connect(area, "draw", G_CALLBACK(&OnDraw), window);
      g_signal_connect(area, "button-press-event", G_CALLBACK(&OnButtonPress), window);
      g_signal_connect(area, "key-press-event", G_CALLBACK(&OnKeyPress), window);
      g_signal_connect(area, "focus-in-event", G_CALLBACK(&OnFocusChange), window);
      g_signal_connect(area, "focus-out-event", G_CALLBACK(&OnFocusChange), window);
      GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(
          GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
          (c->style & LBS_DISABLENOSCROLL) ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC);
      const DWORD ex = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
      gtk_scrolled_window_set_shadow_type(
          GTK_SCROLLED_WINDOW(scroller),
          (ex & (WS_EX_CLIENTEDGE | 0x00020000u)) ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
      gtk_container_add(GTK_CONTAINER(scroller), area);
      gtk_widget_show(area);
      c->listBox->area = area;
      // The scroller is what gets placed and sized, while the area inside it takes the keyboard
      // focus.
      AttachWidget(*c, scroller, area);
    }
    return 0;
  }
  // Messages that come before WM_CREATE, such as WM_NCCREATE, find no list data yet.
  if (!c->listBox) return CommonOrDefault(*c, message, wParam, lParam);
  ListBoxData& d = *c->listBox;
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  const bool inRange = index >= 0 && index < Count(d);
  switch (message) {
    // The lParam is stored as the item's value and never read as a text; LB_GETITEMDATA gives it
    // back.
    case LB_ADDSTRING: return Insert(*c, -1, static_cast<ULONG_PTR>(lParam));
    case LB_INSERTSTRING: return Insert(*c, index, static_cast<ULONG_PTR>(lParam));
    case LB_DELETESTRING:
      if (!inRange) return LB_ERR;
      d.items.erase(d.items.begin() + index);
      // The selection follows its item: with row 3 selected, deleting row 1 makes it 2, and
      // deleting row 3 itself leaves none.
      if (d.selection == index)
        d.selection = -1;
      else if (d.selection > index)
        --d.selection;
      // The inner max keeps the upper bound at 0 when the last item goes, as std::clamp needs
      // bounds in order.
      d.caret = std::clamp(d.caret, 0, std::max(0, Count(d) - 1));
      Resize(d);
      Redraw(d);
      return Count(d);
    case LB_RESETCONTENT:
      d.items.clear();
      d.selection = -1;
      d.caret = 0;
      Resize(d);
      Redraw(d);
      return 0;
    case LB_GETCOUNT: return Count(d);
    case LB_GETCURSEL: return d.selection;
    case LB_SETCURSEL:
      // Any index out of range, -1 included, clears the selection and answers LB_ERR, while the
      // caret keeps its row. The parent is not notified, unlike after a player's choice.
      d.selection = inRange ? index : -1;
      if (inRange) d.caret = index;
      Redraw(d);
      return inRange ? index : LB_ERR;
    case LB_GETITEMDATA:
      return inRange ? static_cast<LRESULT>(d.items[static_cast<size_t>(index)]) : LB_ERR;
    case LB_SETITEMDATA:
      if (!inRange) return LB_ERR;
      d.items[static_cast<size_t>(index)] = static_cast<ULONG_PTR>(lParam);
      Redraw(d);
      return TRUE;
    case LB_GETITEMHEIGHT: return d.itemHeight;
    case LB_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (!rect || !inRange) return LB_ERR;
      RECT client{};
      GetClientRect(window, &client);
      *rect = RECT{0, index * d.itemHeight, client.right, (index + 1) * d.itemHeight};
      return TRUE;
    }
    // Claims the arrows and characters, which a dialog would otherwise use to move between
    // controls and for mnemonics.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

}  // namespace kp::dialogs
