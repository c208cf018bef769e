/*
 * Maps each control window to a Control record and holds what the control procedures share:
 * geometry, visibility, focus and font mirrored on a GTK widget, reports to the parent, and lookup
 * by id. A procedure starts with ControlForMessage, which adds the record at WM_NCCREATE and drops
 * it at WM_NCDESTROY. AttachWidget then ties a widget to the record, and CommonOrDefault keeps the
 * two in step. The tooltip procedure works on the same records, setting its tips on the widgets of
 * other controls.
 */
#include "dialogs/CommonControls.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "dialogs/DialogsInternal.h"
#include "win32/Win32Error.h"

namespace kp::dialogs {

namespace {

// The mutex is recursive because work done under it, such as destroying a widget, can run
// callbacks that call FindControl on the same thread.
struct Registry {
  std::recursive_mutex mutex;
  std::map<HWND, Control> byWindow;
};

Registry& All() {
  // Never deleted, so windows torn down during program exit still find a live registry.
  static Registry* registry = new Registry;
  return *registry;
}

// A tool over part of its window (a tool over the whole client area shows its
// tip over the whole control).
bool IsRectTool(const TOOLINFOA& info) {
  if (info.uFlags & TTF_IDISHWND) return false;
  RECT client{};
  GetClientRect(info.hwnd, &client);
  // One edge inside the client area is enough: in a 100x20 client, (0,0,50,20) is a rectangle
  // tool, while (0,0,100,20) covers the whole control.
  return info.rect.left > client.left || info.rect.top > client.top ||
         info.rect.right < client.right || info.rect.bottom < client.bottom;
}

// GTK asks what to show at a place of a control with rectangle tools.
gboolean QueryRectTip(GtkWidget* widget, gint x, gint y, gboolean, GtkTooltip* tip, gpointer) {
  const HWND control = ControlOfWidget(widget);
  const std::string text = control ? TooltipTextAt(control, x, y) : std::string();
  if (text.empty()) return FALSE;
  gtk_tooltip_set_text(tip, ToUtf8(text.c_str()).c_str());
  return TRUE;
}

void ShowTip(const Tool& tool, bool on) {
  Control* target = FindControl(tool.info.hwnd);
  if (!target || !target->widget) return;
  if (IsRectTool(tool.info)) {
    // The tip depends on the place: GTK asks the control's tools.
    if (on && !g_object_get_data(G_OBJECT(target->widget), "kp-rect-tips")) {
      // The mark on the widget keeps the handler connected once, however many rectangle tools are
      // added.
      g_object_set_data(G_OBJECT(target->widget), "kp-rect-tips", target->widget);
      g_signal_connect(target->widget, "query-tooltip", G_CALLBACK(&QueryRectTip), nullptr);
    }
    if (on) gtk_widget_set_has_tooltip(target->widget, TRUE);
    // Switching off leaves the handler in place, since other rectangle tools may still need it;
    // where no tool matches, QueryRectTip answers FALSE.
    return;
  }
  // The temporary UTF-8 string lives until the call ends, and GTK takes a copy. Null removes the
  // tip.
  gtk_widget_set_tooltip_text(target->widget, on ? ToUtf8(tool.text.c_str()).c_str() : nullptr);
}

}  // namespace

// Searches the tools of every tooltip window, and the first match wins. Right and bottom are
// exclusive: a rectangle from 10 to 20 covers 10 to 19.
std::string TooltipTextAt(HWND control, int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(All().mutex);
  for (auto& [window, tooltip] : All().byWindow)
    for (const Tool& tool : tooltip.tools)
      if (tool.info.hwnd == control && IsRectTool(tool.info) && x >= tool.info.rect.left &&
          x < tool.info.rect.right && y >= tool.info.rect.top && y < tool.info.rect.bottom)
        return tool.text;
  return std::string();
}

LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  // No record is found before WM_NCCREATE, nor during WM_NCDESTROY, which has just removed it.
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case TTM_ADDTOOLA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
      if (!info) return FALSE;
      // The copied info still holds the caller's text pointer, so later code reads the tool's own
      // text instead.
      Tool tool{*info, info->lpszText ? info->lpszText : ""};
      c->tools.push_back(tool);
      ShowTip(tool, true);
      return TRUE;
    }
    case TTM_DELTOOLA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
      for (auto it = c->tools.begin(); info && it != c->tools.end(); ++it)
        if (it->info.hwnd == info->hwnd && it->info.uId == info->uId) {
          // Must come before the erase, which invalidates the iterator.
          ShowTip(*it, false);
          c->tools.erase(it);
          break;
        }
      return 0;
    }
    case TTM_NEWTOOLRECTA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
      for (Tool& tool : c->tools)
        if (info && tool.info.hwnd == info->hwnd && tool.info.uId == info->uId) {
          // Withdrawn under the old rectangle first: if the tool shrinks from the whole control to
          // a part, its whole-control text would otherwise stay.
          ShowTip(tool, false);
          tool.info.rect = info->rect;
          ShowTip(tool, true);
        }
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(c->tools.size());
    case TTM_ENUMTOOLSA: {
      auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
      if (!info || wParam >= c->tools.size()) return FALSE;
      const Tool& tool = c->tools[wParam];
      // The structure copy below overwrites lpszText, so the caller's buffer pointer is saved and
      // put back.
      LPSTR buffer = info->lpszText;
      *info = tool.info;
      info->lpszText = buffer;
      if (buffer) {
        // Leaves room for the terminator: a 100-byte text is cut to 79 bytes.
        size_t n = std::min<size_t>(tool.text.size(), KP_TOOLTIP_TEXT_LIMIT - 1);
        memcpy(buffer, tool.text.data(), n);
        buffer[n] = '\0';
      }
      return TRUE;
    }
    case TTM_SETDELAYTIME: {
      // The low word is read as signed, so 0xFFFF is -1 and, with TTDT_AUTOMATIC, selects the 500
      // ms base: 500 initial, 5000 autopop, 100 reshow.
      const int ms = static_cast<short>(LOWORD(lParam));
      if (wParam == TTDT_AUTOMATIC) {
        // One time sets all three, as the control derives them.
        const int base = ms < 0 ? 500 : ms;
        c->delays[TTDT_INITIAL] = base;
        c->delays[TTDT_AUTOPOP] = base * 10;
        c->delays[TTDT_RESHOW] = base / 5;
      } else if (wParam <= TTDT_INITIAL) {
        c->delays[wParam] = ms;
      }
      return 0;
    }
    case TTM_GETDELAYTIME: return wParam <= TTDT_INITIAL ? c->delays[wParam] : 0;
    case TTM_SETMAXTIPWIDTH: {
      const int previous = c->maxTipWidth;
      c->maxTipWidth = static_cast<int>(lParam);
      return previous;
    }
    case TTM_GETMAXTIPWIDTH: return c->maxTipWidth;
    case WM_DESTROY:
      // The target widgets outlive this window, so its tips are taken off them before the list
      // goes.
      for (const Tool& tool : c->tools) ShowTip(tool, false);
      c->tools.clear();
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

namespace {

// The widget's place in its dialog from the window rectangle.
void PlaceWidget(Control& c) {
  GtkWidget* fixed = DialogContainer(c.parent);
  // Without a GTK container or widget the control keeps its state only.
  if (!c.widget || !fixed) return;
  RECT r{};
  GetWindowRect(c.window, &r);
  POINT origin{0, 0};
  ClientToScreen(c.parent, &origin);
  // Both points are in screen coordinates: a window at (150,90) in a parent whose client origin is
  // (100,50) lands at (50,40).
  gtk_layout_move(GTK_LAYOUT(fixed), c.widget, r.left - origin.x, r.top - origin.y);
  gtk_widget_set_size_request(c.widget, std::max<LONG>(1, r.right - r.left),
                              std::max<LONG>(1, r.bottom - r.top));
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  HWND window = static_cast<HWND>(data);
  // The test stops a loop with WM_SETFOCUS, which in turn grabs the GTK focus only when the widget
  // lacks it.
  if (GetFocus() != window && IsWindow(window)) SetFocus(window);
  return FALSE;
}

}  // namespace

void TrackControl(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    Control control;
    control.window = window;
    control.style = static_cast<DWORD>(cs->style);
    if (cs->style & WS_CHILD) {  // a dialog item; a pop-up's menu argument is no id
      control.parent = cs->hwndParent;
      control.id = static_cast<int>(reinterpret_cast<INT_PTR>(cs->hMenu));
    }
    Registry& r = All();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.byWindow[window] = control;
  } else if (message == WM_NCDESTROY) {
    Registry& r = All();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto found = r.byWindow.find(window);
    if (found == r.byWindow.end()) return;
    Control& c = found->second;
    if (c.widget) {
      GtkWidget* widget = c.widget;
      // Cleared first, so that callbacks run by the destruction no longer find the widget in the
      // record.
      c.widget = nullptr;
      gtk_widget_destroy(widget);
    }
    FreeListData(c.list);
    FreeTreeData(c.tree);
    FreeComboData(c.combo);
    FreeListBoxData(c.listBox);
    r.byWindow.erase(found);
  }
}

// The lock covers the lookup only. Map entries do not move when others come or go, so the pointer
// holds until this window's WM_NCDESTROY.
Control* FindControl(HWND window) {
  Registry& r = All();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto found = r.byWindow.find(window);
  return found == r.byWindow.end() ? nullptr : &found->second;
}

// Returns a copy, so the caller can destroy controls while going through it. The order is that of
// the handles, not of creation.
std::vector<HWND> ControlsOf(HWND parent) {
  Registry& r = All();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  std::vector<HWND> controls;
  for (const auto& [window, control] : r.byWindow)
    if (control.parent == parent) controls.push_back(window);
  return controls;
}

HWND FindDefaultButton(HWND dialog) {
  Registry& r = All();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  // The type is a number, not a flag: BS_AUTOCHECKBOX (3) also has bit 1 set. The class test is
  // needed because SS_CENTER has the same value as BS_DEFPUSHBUTTON.
  for (const auto& [window, control] : r.byWindow)
    if (control.parent == dialog && (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
        IsControlClass(window, kButtonClass))
      return window;
  return nullptr;
}

HWND ControlOfWidget(GtkWidget* widget) {
  // Signals may come from a nested widget, so this climbs to the one AttachWidget marked.
  for (; widget; widget = gtk_widget_get_parent(widget)) {
    if (gpointer window = g_object_get_data(G_OBJECT(widget), "kp-window"))
      return static_cast<HWND>(window);
  }
  return nullptr;
}

void AttachWidget(Control& c, GtkWidget* widget, GtkWidget* focusable) {
  GtkWidget* fixed = DialogContainer(c.parent);
  c.widget = widget;
  c.focusable = focusable;
  g_object_set_data(G_OBJECT(widget), "kp-window", c.window);
  // The widget has to be in the layout, and set in the record, before PlaceWidget can move it.
  gtk_layout_put(GTK_LAYOUT(fixed), widget, 0, 0);
  PlaceWidget(c);
  c.fontClass = DialogFontClass(c.parent);
  SetFontClass(widget, c.fontClass);
  // Catches up with enabling and showing that happened before the widget existed.
  gtk_widget_set_sensitive(widget, IsWindowEnabled(c.window));
  if (IsWindowVisible(c.window)) gtk_widget_show_all(widget);
  g_signal_connect(focusable ? focusable : widget, "focus-in-event", G_CALLBACK(&OnFocusIn),
                   c.window);
}

// True means the message is finished with the answer in result; false leaves it to the default
// procedure.
bool HandleCommonMessage(Control& c, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_MOVE:
    case WM_SIZE: PlaceWidget(c); return true;
    case WM_SHOWWINDOW:
      if (c.widget) {
        if (wParam)
          gtk_widget_show_all(c.widget);
        else
          gtk_widget_hide(c.widget);
        // gtk_widget_show_all also reveals nested widgets, so noneRadio is hidden again
        // afterwards.
        if (c.noneRadio) gtk_widget_hide(c.noneRadio);
      }
      return true;
    case WM_ENABLE:
      if (c.widget) gtk_widget_set_sensitive(c.widget, wParam != 0);
      return true;
    case WM_SETFONT:
      c.font = reinterpret_cast<HFONT>(wParam);
      c.fontClass = FontClassOfHandle(c.font);
      SetFontClass(c.widget, c.fontClass);
      return true;
    case WM_GETFONT: *result = reinterpret_cast<LRESULT>(c.font); return true;
    case WM_SETFOCUS: {
      GtkWidget* target = c.focusable ? c.focusable : c.widget;
      if (target && !gtk_widget_has_focus(target)) gtk_widget_grab_focus(target);
      return true;
    }
    default: (void)lParam; return false;
  }
}

Control* ControlForMessage(HWND window, UINT message, LPARAM lParam) {
  // Tracking goes first, so WM_NCCREATE already finds its new record.
  TrackControl(window, message, lParam);
  return FindControl(window);
}

LRESULT CommonOrDefault(Control& c, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleCommonMessage(c, message, wParam, lParam, &result)) return result;
  return DefWindowProcA(c.window, message, wParam, lParam);
}

// The header may be the first member of a larger structure such as NMLISTVIEW; the caller fills
// the rest. With no parent the answer is 0, the same as CDRF_DODEFAULT.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header) {
  Control* c = FindControl(control);
  if (!c || !c->parent) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(c->id);
  header->code = code;
  return SendMessageA(c->parent, WM_NOTIFY, static_cast<WPARAM>(c->id),
                      reinterpret_cast<LPARAM>(header));
}

void SendCommand(HWND control, WORD code) {
  Control* c = FindControl(control);
  if (!c || !c->parent) return;
  // The id goes in the low word and the code in the high word: id 5 with code 1 gives 0x00010005.
  SendMessageA(c->parent, WM_COMMAND, MAKEWPARAM(c->id, code), reinterpret_cast<LPARAM>(control));
}

}  // namespace kp::dialogs

using namespace kp::dialogs;

HWND GetDlgItem(HWND dialog, int id) {
  Registry& r = All();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  // Only direct children match, and of duplicate ids the lowest handle wins.
  for (const auto& [window, control] : r.byWindow)
    if (control.parent == dialog && control.id == id && IsWindow(window)) return window;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  // A missing item gives 0, which looks the same as a message answered with 0; GetDlgItem's last
  // error is set only for the former.
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
