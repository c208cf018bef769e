/*
 * Runs dialog templates and the program's own frame windows on GTK. Each window has a DialogRecord
 * in g_dialogs that ties its handle to a GTK layout and, for top-level ones, a GTK window.
 * CreateFromTemplate builds both sides and the controls, then sends WM_INITDIALOG; DialogBoxParamA
 * goes on to run a loop until EndDialog marks the record. Window messages reach GTK through
 * DefDlgProcA, and GTK's key, close, configure and focus signals come back as messages or window
 * moves. The record must be in the map before controls are made, and WM_NCDESTROY takes it out.
 */
#include "dialogs/Dialog.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "autoplay/Autoplay.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogsInternal.h"
#include "win32/Win32Error.h"

namespace kp::dialogs {

namespace {

// The name Windows gives its own dialog class, so code that looks for dialogs by class name finds
// these.
#define KP_DIALOG_CLASS "#32770"

// The program's own top-level windows kept over an SDL window now.
int g_overSdlWindows = 0;

// What GTK knows of one dialog or frame. A null gtkWindow means a child page, whose layout sits in
// its parent's. Records are shared: a caller holding one can still read ended and result after
// WM_NCDESTROY has dropped it from the map and nulled its widgets.
struct DialogRecord {
  HWND window = nullptr;
  int templateId = 0;
  GtkWidget* gtkWindow = nullptr;  // top-level dialogs
  GtkWidget* fixed = nullptr;      // holds the controls
  // The SDL owner as GDK sees it, or null. The reference is held until WM_NCDESTROY hands it to
  // ReleaseSdlOwner, which also counts the window out.
  GdkWindow* foreignOwner = nullptr;
  std::string fontClass;
  HFONT font = nullptr;         // the template's, given to every control (WM_SETFONT)
  HWND firstFocus = nullptr;    // the first visible, enabled tab stop
  HWND initialFocus = nullptr;  // WM_INITDIALOG asked for the first control's focus
  bool modal = false;
  bool frame = false;     // a KP_CS_FRAME window: resizable, its size the window's
  int placing = 0;        // the GTK window is being placed from the window's rectangle
  RECT asked{};           // a frame's client rectangle last asked of GTK (screen)
  gint64 askedUntil = 0;  // until then GTK's older reports are not the player's
  bool ended = false;
  INT_PTR result = 0;
  std::set<guint> heldKeys;  // hardware key codes held (for the repeat bit)
};

// Guards the map, not the records in it. It is recursive, so a call made while it is held may look
// up a dialog on the same thread.
std::recursive_mutex g_mutex;
std::map<HWND, std::shared_ptr<DialogRecord>> g_dialogs;

// Returns a share of the record, so it stays valid for the caller even if a message sent meanwhile
// destroys the dialog. Null for a window that is not in the map.
std::shared_ptr<DialogRecord> Find(HWND dialog) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto found = g_dialogs.find(dialog);
  return found == g_dialogs.end() ? nullptr : found->second;
}

// Multiplies in 64 bits and rounds halves away from zero: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7
// gives -11. The denominator must be positive; the callers pass 4, 8 and 72.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) /
                          denominator);
}

bool IsChildStyle(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0; }

// The top-level window of a window (itself when it is one).
HWND TopLevelOf(HWND window) {
  while (window && IsChildStyle(window) && GetParent(window)) window = GetParent(window);
  return window;
}

// The template's font, as the gdi layer makes it; null when it cannot.
HFONT TemplateFont(const KP_DLGTEMPLATE& t) {
  // Points become pixels at 96 dots per inch: 9 points are 9 * 96 / 72 = 12. The height is passed
  // negative because CreateFontA then takes it as the character height, not the cell height.
  const int pixels = MulDiv(t.pointSize ? t.pointSize : 9, 96, 72);
  return CreateFontA(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                     t.font ? t.font : "MS UI Gothic");
}

// Dialog base units of the template font: the average width of the Latin
// letters and the character height.
void BaseUnits(HFONT font, int* x, int* y) {
  *x = 6;
  *y = 13;
  // Without a font, or when it cannot be measured, the units stay at 6 by 13, so the dialog still
  // gets a usable size.
  if (!font) return;
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = dc ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA tm{};
  ABC widths[26];
  if (previous && GetTextMetricsA(dc, &tm)) {
    int total = 0;
    bool ok = GetCharABCWidthsA(dc, 'a', 'z', widths);
    for (const ABC& w : widths) total += w.abcA + static_cast<int>(w.abcB) + w.abcC;
    ok = ok && GetCharABCWidthsA(dc, 'A', 'Z', widths);
    for (const ABC& w : widths) total += w.abcA + static_cast<int>(w.abcB) + w.abcC;
    // total covers 52 letters, so total / 26 is twice the average width, and adding 1 before
    // halving rounds it: a total of 300 gives 11, then 12 / 2 = 6.
    if (ok) *x = (total / 26 + 1) / 2;
    *y = tm.tmHeight;
  }
  // The font is taken out of the device context before that is released, since it lives on in the
  // record and is deleted later.
  if (previous) SelectObject(dc, previous);
  if (dc) ReleaseDC(nullptr, dc);
}

// A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
// height. The size is rounded apart from the position: with a base of 6, x 7 and cx 50 give left
// 11 and width 75, so right is 86.
RECT UnitsToPixels(int x, int y, int cx, int cy, int baseX, int baseY) {
  const int left = MulDiv(x, baseX, 4);
  const int top = MulDiv(y, baseY, 8);
  return RECT{left, top, left + MulDiv(cx, baseX, 4), top + MulDiv(cy, baseY, 8)};
}

// Dialog controls as compact as the template's units allow: the theme's
// paddings and minimum heights would make a field or a button taller than
// its template row.
void EnsureCompactStyle() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      provider,
      ".kp-dialog button { min-height: 0; min-width: 0; padding: 0 6px; }"
      ".kp-dialog combobox button { padding: 0 2px 0 4px; }"
      ".kp-dialog combobox arrow { min-height: 12px; min-width: 12px; }"
      ".kp-dialog entry { min-height: 0; padding: 0 3px; }"
      ".kp-dialog checkbutton, .kp-dialog radiobutton { min-height: 0; padding: 0; }"
      ".kp-dialog check, .kp-dialog radio { min-height: 12px; min-width: 12px; "
      "margin: 0 4px 0 0; }",
      -1, nullptr);
  // The provider serves the whole screen, but its selectors all start with .kp-dialog, so only
  // widgets under a layout with that class are made compact.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The comparisons are strict, so rectangles that merely touch do not intersect: a control ending
// at 100 and one starting at 100 are neighbours.
bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A one-line text (a label, a check box, a radio button) wider than its
// template rectangle grows into the free room beside it, up to the next
// control of its row or the dialog's edge, so that it shows whole.
void FitTexts(HWND dialog) {
  // Works on the windows, not the widgets: SetWindowPos changes a control's rectangle, and later
  // controls in the list see the new one. It runs after WM_INITDIALOG, so texts set there are
  // measured too.
  RECT client{};
  GetClientRect(dialog, &client);
  const std::vector<HWND> controls = ControlsOf(dialog);
  // Window rectangles are in screen coordinates; taking off the dialog's client origin makes them
  // comparable with client and fit for SetWindowPos on a child.
  auto rectOf = [dialog](HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    r.left -= origin.x;
    r.right -= origin.x;
    r.top -= origin.y;
    r.bottom -= origin.y;
    return r;
  };
  for (HWND control : controls) {
    Control* c = FindControl(control);
    if (!c || !c->widget || !(GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE)) continue;
    const bool label = GTK_IS_LABEL(c->widget);
    // A GTK radio button is also a check button, so this one test lets both through.
    if (!label && !GTK_IS_CHECK_BUTTON(c->widget)) continue;
    int width = 0, height = 0;
    NaturalWidgetSize(c->widget, &width, &height);
    RECT r = rectOf(control);
    const DWORD align = label ? (c->style & SS_TYPEMASK) : SS_LEFT;
    // A left-aligned text reaching under the control to its right ends
    // where that control begins when its text still shows whole.
    LONG neighbour = client.right + 1;
    // Looks for the nearest control that overlaps this one and starts further right. neighbour
    // begins one past the client edge, which stands for none. Frames and separators are passed
    // over, as they surround or divide controls and do not compete with their text.
    for (HWND other : controls) {
      if (other == control || !(GetWindowLongA(other, GWL_STYLE) & WS_VISIBLE)) continue;
      const RECT o = rectOf(other);
      Control* oc = FindControl(other);
      const bool holder =
          oc && oc->widget && (GTK_IS_FRAME(oc->widget) || GTK_IS_SEPARATOR(oc->widget));
      if (!holder && Intersects(o, r) && o.left > r.left) neighbour = std::min(neighbour, o.left);
    }
    // A label from 10 to 120 whose text is 80 wide, with a control starting at 100, ends up from
    // 10 to 100: 10 + 80 still fits before the neighbour.
    if (align == SS_LEFT && neighbour <= client.right && r.left + width <= neighbour) {
      SetWindowPos(control, nullptr, r.left, r.top, neighbour - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      continue;
    }
    if (width <= r.right - r.left) continue;
    if (label && height > 0 && r.bottom - r.top >= 2 * height) continue;  // wraps by design
    LONG leftRoom = 0, rightRoom = client.right;
    for (HWND other : controls) {
      if (other == control || !(GetWindowLongA(other, GWL_STYLE) & WS_VISIBLE)) continue;
      const RECT o = rectOf(other);
      // Controls in other rows do not limit the room, and those already overlapping this one
      // cannot mark a free edge beside it.
      if (o.top >= r.bottom || r.top >= o.bottom || Intersects(o, r)) continue;
      if (o.left >= r.right) rightRoom = std::min(rightRoom, o.left);
      if (o.right <= r.left) leftRoom = std::max(leftRoom, o.right);
    }
    const LONG extra = width - (r.right - r.left);
    // The text grows away from its fixed side, and a centred one both ways: from 50 to 100 with a
    // text of 70, extra is 20, so left becomes 40 and right 110. The neighbours found above cap
    // either side.
    if (align == SS_RIGHT) {
      r.left = std::max(leftRoom, r.left - extra);
    } else if (align == SS_CENTER) {
      r.left = std::max(leftRoom, r.left - extra / 2);
      r.right = std::min(rightRoom, r.left + width);
    } else {
      r.right = std::min(rightRoom, r.left + width);
    }
    SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The virtual key of a GDK key value; 0 for none.
UINT VirtualKeyOf(guint keyval) {
  // A virtual key names the key and not the character, so a and A both give 'A'. The ranges work
  // because GDK numbers letters, digits, function keys and keypad digits consecutively.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return VK_F1 + (keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    // GTK reports Tab with Shift held as ISO_Left_Tab, so both have to map to VK_TAB.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_Insert: return VK_INSERT;
    case GDK_KEY_Delete: return VK_DELETE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return VK_MENU;
    case GDK_KEY_Pause: return VK_PAUSE;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Num_Lock: return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock: return VK_SCROLL;
    case GDK_KEY_Print: return VK_SNAPSHOT;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_KP_Multiply: return VK_MULTIPLY;
    case GDK_KEY_KP_Add: return VK_ADD;
    case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal: return VK_DECIMAL;
    case GDK_KEY_KP_Divide: return VK_DIVIDE;
    // The plain and shifted signs of a key share its code, paired as on a US keyboard. Signs not
    // listed, such as the exclamation mark, give 0, and DialogKeyEvent leaves them to GTK.
    case GDK_KEY_semicolon:
    case GDK_KEY_colon: return VK_OEM_1;
    case GDK_KEY_equal:
    case GDK_KEY_plus: return VK_OEM_PLUS;
    case GDK_KEY_comma:
    case GDK_KEY_less: return VK_OEM_COMMA;
    case GDK_KEY_minus:
    case GDK_KEY_underscore: return VK_OEM_MINUS;
    case GDK_KEY_period:
    case GDK_KEY_greater: return VK_OEM_PERIOD;
    case GDK_KEY_slash:
    case GDK_KEY_question: return VK_OEM_2;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde: return VK_OEM_3;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft: return VK_OEM_4;
    case GDK_KEY_backslash:
    case GDK_KEY_bar: return VK_OEM_5;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright: return VK_OEM_6;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl: return VK_OEM_7;
    default: return 0;
  }
}

// The button Enter presses: the dialog's default push button.
HWND DefaultButton(HWND dialog) {
  // The high word tells whether the answer holds an id at all; the low word is the id. Without one
  // IDOK is tried, and the result is null if the dialog has no such control.
  const LRESULT answer = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  const int id = HIWORD(answer) == 0x534B ? LOWORD(answer) : IDOK;
  return GetDlgItem(dialog, id);
}

// Enter and Escape end here. A disabled or hidden button swallows the key. One that can be clicked
// goes through ClickControl, so its own handler sends the command. Otherwise the command is sent
// directly, so Escape yields IDCANCEL even in a dialog without a Cancel button.
void CommandFromKey(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button && (!IsWindowEnabled(button) || !IsWindowVisible(button))) return;
  if (button && ClickControl(button)) return;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  return DialogKeyEvent(widget, event, static_cast<HWND>(data));
}

// TRUE keeps GTK from destroying the window itself: closing is the dialog's decision, taken on
// SC_CLOSE. A disabled dialog, such as one under a modal dialog, ignores the request.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  HWND dialog = static_cast<HWND>(data);
  if (IsWindowEnabled(dialog)) SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

// Copies the window's client rectangle to GTK. A top-level window is moved and resized on the
// screen; a page is moved inside its parent's layout. Sizes are kept at 1 or more because GTK
// refuses to resize a window to zero.
void MirrorPlace(DialogRecord& r) {
  RECT client{};
  GetClientRect(r.window, &client);
  POINT origin{0, 0};
  ClientToScreen(r.window, &origin);
  // A frame's player may make it smaller again: its size is asked of the
  // window, not of its content.
  const bool free = r.frame && r.gtkWindow;
  gtk_widget_set_size_request(r.fixed, free ? 1 : std::max<LONG>(1, client.right),
                              free ? 1 : std::max<LONG>(1, client.bottom));
  // The layout clips its controls to the client area, as a window does.
  gtk_layout_set_size(GTK_LAYOUT(r.fixed), std::max<LONG>(1, client.right),
                      std::max<LONG>(1, client.bottom));
  if (r.gtkWindow) {
    // Remembered for OnFrameConfigure, which must tell an echo of this request, or an older place
    // still being reported, from a move by the player. The time is in microseconds, so the grace
    // period is half a second.
    r.asked = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    r.askedUntil = g_get_monotonic_time() + 500000;
    ++r.placing;
    gtk_window_move(GTK_WINDOW(r.gtkWindow), origin.x, origin.y);
    gtk_window_resize(GTK_WINDOW(r.gtkWindow), std::max<LONG>(1, client.right),
                      std::max<LONG>(1, client.bottom));
    --r.placing;
    return;
  }
  HWND parent = GetParent(r.window);
  GtkWidget* container = DialogContainer(parent);
  if (!container) return;
  POINT parentOrigin{0, 0};
  ClientToScreen(parent, &parentOrigin);
  // The layout wants a position relative to itself: a page at 300,200 on the screen in a parent
  // whose client area starts at 280,150 goes to 20,50.
  gtk_layout_move(GTK_LAYOUT(container), r.fixed, origin.x - parentOrigin.x,
                  origin.y - parentOrigin.y);
}

// Messages whose answer is the dialog procedure's return value itself, not
// DWLP_MSGRESULT (a brush, an item index or order, an icon, the focus choice).
bool AnswersDirectly(UINT message) {
  // The WM_CTLCOLOR messages have consecutive numbers from the message box's to the static's, so a
  // range covers them.
  return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
         message == WM_COMPAREITEM || message == WM_VKEYTOITEM || message == WM_CHARTOITEM ||
         message == WM_QUERYDRAGICON || message == WM_INITDIALOG;
}

// Asks the program's procedure first and falls back to DefDlgProcA when it answers 0. For most
// messages a nonzero answer only means handled, and the result lies in DWLP_MSGRESULT.
// WM_INITDIALOG is returned even when 0, since FALSE there says that the procedure chose the focus
// itself.
LRESULT DialogClassProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
  if (procedure) {
    const INT_PTR answer = procedure(dialog, message, wParam, lParam);
    if (AnswersDirectly(message)) {
      if (answer || message == WM_INITDIALOG) return answer;
    } else if (answer) {
      return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
    }
  }
  return DefDlgProcA(dialog, message, wParam, lParam);
}

void RegisterDialogClass() {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  // Makes the registration repeatable: CreateFromTemplate calls this for each dialog, and a class
  // already there is kept.
  if (GetClassInfoExA(nullptr, KP_DIALOG_CLASS, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = KP_CS_HOSTED;
  wc.lpfnWndProc = &DialogClassProc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = KP_DIALOG_CLASS;
  RegisterClassExA(&wc);
}

const KP_DLGTEMPLATE* FindTemplate(HINSTANCE instance, LPCSTR name, int* id) {
  HRSRC resource = FindResourceA(instance, name, RT_DIALOG);
  // A resource smaller than the template structure counts as missing, so its fields are not read
  // past the end. id is set only on success.
  if (!resource || SizeofResource(instance, resource) < sizeof(KP_DLGTEMPLATE)) return nullptr;
  *id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name) & 0xFFFF);
  return static_cast<const KP_DLGTEMPLATE*>(LockResource(LoadResource(instance, resource)));
}

// Makes the dialog and its controls, sends WM_INITDIALOG; null on failure.
HWND CreateFromTemplate(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure,
                        LPARAM param, bool modal) {
  int templateId = 0;
  const KP_DLGTEMPLATE* t = FindTemplate(instance, name, &templateId);
  if (!t) {
    SDL_Log("dialogs: no dialog template %d", static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!EnsureGtk()) {
    SDL_Log("dialogs: GTK cannot start (no display)");
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  RegisterDialogClass();
  RegisterControlClasses();
  int baseX = 0, baseY = 0;
  HFONT font = TemplateFont(*t);
  BaseUnits(font, &baseX, &baseY);
  const bool child = (t->style & WS_CHILD) != 0;
  const RECT client = UnitsToPixels(t->x, t->y, t->cx, t->cy, baseX, baseY);
  // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run, so the dialog is
  // not seen half built. It is honoured near the end.
  const DWORD style = t->style & ~WS_VISIBLE;
  RECT frame{0, 0, client.right - client.left, client.bottom - client.top};
  int x = client.left, y = client.top;
  // The template gives the client size, so a top-level dialog is enlarged by its borders and then
  // centred: over an area 1024 wide, a frame of 400 starts at 312. A child page keeps the
  // template's position.
  if (!child) {
    AdjustWindowRectEx(&frame, style, FALSE, t->exStyle);
    // Centred over the owner, or on the screen.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (HWND top = TopLevelOf(parent)) GetWindowRect(top, &area);
    x = (area.left + area.right - (frame.right - frame.left)) / 2;
    y = (area.top + area.bottom - (frame.bottom - frame.top)) / 2;
  }

  auto record = std::make_shared<DialogRecord>();
  record->templateId = templateId;
  record->modal = modal;
  HWND dialog = CreateWindowExA(t->exStyle, KP_DIALOG_CLASS, t->caption, style, x, y,
                                frame.right - frame.left, frame.bottom - frame.top, parent, nullptr,
                                instance, nullptr);
  if (!dialog) {
    // No record holds the font yet, so nothing else would delete it.
    if (font) DeleteObject(font);
    return nullptr;
  }
  record->window = dialog;
  record->font = font;
  // Set only once the window exists, so messages sent during its creation find no procedure and go
  // to DefDlgProcA.
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  record->fontClass = FontClass(t->font ? t->font : "MS UI Gothic",
                                MulDiv(t->pointSize ? t->pointSize : 9, 96, 72), FW_NORMAL);
  record->fixed = gtk_layout_new(nullptr, nullptr);
  EnsureCompactStyle();
  gtk_style_context_add_class(gtk_widget_get_style_context(record->fixed), "kp-dialog");
  g_object_set_data(G_OBJECT(record->fixed), "kp-window", dialog);
  SetFontClass(record->fixed, record->fontClass);
  if (child) {
    GtkWidget* container = DialogContainer(parent);
    if (!container) {
      DestroyWindow(dialog);
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    gtk_layout_put(GTK_LAYOUT(container), record->fixed, 0, 0);
  } else {
    record->gtkWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(record->gtkWindow), ToUtf8(t->caption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(record->gtkWindow), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(record->gtkWindow), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_container_add(GTK_CONTAINER(record->gtkWindow), record->fixed);
    g_signal_connect(record->gtkWindow, "key-press-event", G_CALLBACK(&OnKeyPress), dialog);
    g_signal_connect(record->gtkWindow, "key-release-event", G_CALLBACK(&OnKeyPress), dialog);
    g_signal_connect(record->gtkWindow, "delete-event", G_CALLBACK(&OnDelete), dialog);
    if (modal) gtk_window_set_modal(GTK_WINDOW(record->gtkWindow), TRUE);
    // A GTK owner is linked through GTK itself. An owner that is not one of these windows is tried
    // as an SDL window instead, and the reference gained is kept for WM_NCDESTROY.
    HWND owner = TopLevelOf(parent);
    if (GtkWindow* ownerWindow = DialogGtkWindow(owner))
      gtk_window_set_transient_for(GTK_WINDOW(record->gtkWindow), ownerWindow);
    else if (owner)
      record->foreignOwner = StayOverSdlWindow(record->gtkWindow, owner);
  }
  {
    // The record has to be in the map before the controls are made: their WM_CREATE asks
    // DialogContainer for the parent's layout and makes no widget without it.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_dialogs[dialog] = record;
  }
  // The move and size messages of the creation came before the record was in the map and were not
  // mirrored, so the place is copied once here.
  MirrorPlace(*record);
  gtk_widget_show(record->fixed);

  HWND firstFocus = nullptr;
  for (UINT i = 0; i < t->itemCount; ++i) {
    const KP_DLGITEM& item = t->items[i];
    const RECT r = UnitsToPixels(item.x, item.y, item.cx, item.cy, baseX, baseY);
    HWND control =
        CreateWindowExA(item.exStyle, item.className, item.text, item.style | WS_CHILD, r.left,
                        r.top, r.right - r.left, r.bottom - r.top, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
    // One item that cannot be made is logged and left out; the rest of the dialog is still built.
    if (!control) {
      SDL_Log("dialogs: template %d: item %d of class %s cannot be made", templateId, item.id,
              item.className);
      continue;
    }
    if (font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!firstFocus && (item.style & WS_TABSTOP) && (item.style & WS_VISIBLE) &&
        !(item.style & WS_DISABLED))
      firstFocus = control;
  }
  // A static's mnemonic moves the focus to the control after it.
  for (UINT i = 0; i + 1 < t->itemCount; ++i) {
    const KP_DLGITEM& item = t->items[i];
    // Statics often share the id -1, so GetDlgItem could not tell which one is meant; those are
    // skipped.
    if (strcmp(item.className, WC_STATICA) != 0 || !item.text || !strchr(item.text, '&') ||
        item.id == -1)
      continue;
    Control* label = FindControl(GetDlgItem(dialog, item.id));
    Control* next = FindControl(GetDlgItem(dialog, t->items[i + 1].id));
    if (label && next && label->widget && next->widget && GTK_IS_LABEL(label->widget))
      gtk_label_set_mnemonic_widget(GTK_LABEL(label->widget),
                                    next->focusable ? next->focusable : next->widget);
  }
  const LRESULT focus =
      SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstFocus), param);
  // The procedure may destroy the dialog while handling WM_INITDIALOG; the caller then gets null.
  if (!IsWindow(dialog)) return nullptr;
  FitTexts(dialog);
  record->firstFocus = firstFocus;
  // TRUE from the procedure asks for the focus on the first tab stop; FALSE means that it has set
  // its own and must not be overruled.
  if (focus) record->initialFocus = firstFocus;
  if (t->style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  if (record->initialFocus && IsWindowVisible(dialog)) SetFocus(record->initialFocus);
  return dialog;
}

}  // namespace

// The widget's natural size with nothing asked of it.
void NaturalWidgetSize(GtkWidget* widget, int* width, int* height) {
  // The size request and the visibility are saved and put back at the end, so measuring leaves no
  // trace on the widget.
  int askedW = -1, askedH = -1;
  gtk_widget_get_size_request(widget, &askedW, &askedH);
  const bool shown = gtk_widget_get_visible(widget);
  // GTK gives a hidden widget no size, so it is shown while it is measured.
  if (!shown) gtk_widget_show_all(widget);
  gtk_widget_set_size_request(widget, -1, -1);
  if (GTK_IS_LABEL(widget)) {
    // A wrapping label's natural width is its text on one line.
    PangoLayout* layout =
        gtk_widget_create_pango_layout(widget, gtk_label_get_text(GTK_LABEL(widget)));
    pango_layout_get_pixel_size(layout, width, height);
    g_object_unref(layout);
  } else {
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(widget, nullptr, &natural);
    *width = natural.width;
    *height = natural.height;
  }
  if (!shown) gtk_widget_hide(widget);
  gtk_widget_set_size_request(widget, askedW, askedH);
}

// Makes the window manager treat the window as belonging to an SDL window. It works only on X11;
// elsewhere, or without an SDL window, it returns null and changes nothing. The caller owns the
// result and must pass it to ReleaseSdlOwner once, or the hint below stays set.
GdkWindow* StayOverSdlWindow(GtkWidget* window, HWND owner) {
  SDL_Window* sdl = kp::platform::GetSdlWindow(owner);
  GdkDisplay* display = gdk_display_get_default();
  if (!sdl || !display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  SDL_SysWMinfo info;
  // SDL fills the structure according to the version found in it, so this has to come before the
  // query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  if (!foreign) return nullptr;
  // The GdkWindow needed on the next line exists only once the widget is realized.
  gtk_widget_realize(window);
  gdk_window_set_transient_for(gtk_widget_get_window(window), foreign);
  g_object_set_data(G_OBJECT(window), "kp-transient", foreign);
  // A full-screen owner sits in the window manager's top layer: the dialog
  // is kept above it there, so that the question it asks is seen.
  if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN)
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  // SDL minimises a full-screen window that loses the focus, and the window
  // manager hides the owner's transient windows with it: the focus this
  // window takes must not minimise its owner, or the question never shows
  // and the game looks hung. Held while any such window stays over its owner.
  if (g_overSdlWindows++ == 0)
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0", SDL_HINT_OVERRIDE);
  return foreign;
}

// The counterpart of StayOverSdlWindow; null is accepted, as most windows have no such owner. With
// two windows open the first release takes the count from 2 to 1 and leaves the hint, and the
// second gives it back.
void ReleaseSdlOwner(GdkWindow* foreign) {
  if (!foreign) return;
  g_object_unref(foreign);
  if (g_overSdlWindows > 0 && --g_overSdlWindows == 0)
    SDL_ResetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS);
}

// Also the test for a GTK dialog: the control procedures make a widget only when their parent has
// a layout here.
GtkWidget* DialogContainer(HWND dialog) {
  std::shared_ptr<DialogRecord> r = dialog ? Find(dialog) : nullptr;
  return r ? r->fixed : nullptr;
}

std::string DialogFontClass(HWND dialog) {
  std::shared_ptr<DialogRecord> r = Find(dialog);
  return r ? r->fontClass : std::string();
}

// Climbs from a control or a page to its top-level window, and answers null when that one is not a
// dialog or frame of this map.
HWND TopLevelDialog(HWND window) {
  HWND top = TopLevelOf(window);
  return Find(top) ? top : nullptr;
}

GtkWindow* DialogGtkWindow(HWND dialog) {
  std::shared_ptr<DialogRecord> r = dialog ? Find(dialog) : nullptr;
  return r && r->gtkWindow ? GTK_WINDOW(r->gtkWindow) : nullptr;
}

// Serves the presses and releases of a dialog; TRUE keeps GTK from handling the key as well. A
// focused control that wants all keys gets them as window messages. For the others, Escape and
// Enter become commands and the rest is left to GTK, with its typing, Tab and mnemonics.
gboolean DialogKeyEvent(GtkWidget* toplevel, GdkEventKey* event, HWND dialog) {
  std::shared_ptr<DialogRecord> r = Find(dialog);
  if (!r || !IsWindowEnabled(dialog)) return FALSE;
  const bool down = event->type == GDK_KEY_PRESS;
  const UINT vk = VirtualKeyOf(event->keyval);
  // A press of a key already in the set is a repeat. The set is kept up before the key is
  // translated, so keys without a virtual key are tracked too.
  const bool repeat = down && r->heldKeys.count(event->hardware_keycode) != 0;
  if (down)
    r->heldKeys.insert(event->hardware_keycode);
  else
    r->heldKeys.erase(event->hardware_keycode);
  if (!vk) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  HWND control = focus ? ControlOfWidget(focus) : nullptr;
  if (control && Find(control)) control = nullptr;  // a page, not a control
  if (control && (SendMessageA(control, WM_GETDLGCODE, vk, 0) & DLGC_WANTALLKEYS)) {
    // Keys pressed with Alt, and F10, go out as the WM_SYS messages, as on Windows.
    const bool alt = (event->state & GDK_MOD1_MASK) || vk == VK_MENU;
    const bool system = alt || vk == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Bits 0 to 15 are the repeat count, 16 to 23 the key code, 29 Alt, 30 held before and 31
    // released. Hardware code 0x26 gives 0x00260001 on its first press and 0xC0260001 on release.
    LPARAM lParam = 1 | (static_cast<LPARAM>(event->hardware_keycode & 0xFF) << 16);
    if (alt) lParam |= 1 << 29;
    if (repeat) lParam |= 1 << 30;
    if (!down) lParam |= (1u << 30) | (1u << 31);
    SendMessageA(control, message, vk, lParam);
    const gunichar character = gdk_keyval_to_unicode(event->keyval);
    // Characters are sent for printable ASCII only. The key message before may have destroyed the
    // control, hence IsWindow.
    if (down && !system && character >= 0x20 && character < 0x7F && IsWindow(control))
      SendMessageA(control, WM_CHAR, character, lParam);
    return TRUE;
  }
  if (!down) return FALSE;
  if (vk == VK_ESCAPE) {
    CommandFromKey(dialog, IDCANCEL);
    return TRUE;
  }
  if (vk == VK_RETURN) {
    // A focused push button takes Enter itself, else the default button.
    const DWORD type = control ? (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) : 0xFF;
    // Check boxes and radio buttons are toggle buttons to GTK and are left out, so Enter on them
    // presses the default button.
    if (control && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus) &&
        (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
      // The command goes to the button's own parent, which may be a page inside this dialog and
      // not the dialog itself.
      CommandFromKey(GetParent(control), GetDlgCtrlID(control));
      return TRUE;
    }
    HWND button = DefaultButton(dialog);
    CommandFromKey(dialog, button ? GetDlgCtrlID(button) : IDOK);
    return TRUE;
  }
  return FALSE;
}

// --- frame windows (KP_CS_FRAME) ------------------------------------------------------

namespace {

constexpr UINT_PTR kFramePumpTimer = 0x4B50;  // serves GTK while the game runs

// While the program's loop runs (no modal dialog), GTK's events of the
// frames are served from a window timer of theirs.
void PumpGtk(HWND, UINT, UINT_PTR, DWORD) {
  // Nothing here waits: the loop ends when GTK has no more to do, and after 64 rounds at the
  // latest, so that a flood of events cannot hold up the program.
  for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// The player moved or resized the frame: the window follows.
gboolean OnFrameConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  HWND window = static_cast<HWND>(data);
  std::shared_ptr<DialogRecord> r = Find(window);
  if (!r || r->placing) return FALSE;
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // Window and GTK already agree, so there is nothing to follow.
  if (origin.x == event->x && origin.y == event->y && client.right == event->width &&
      client.bottom == event->height)
    return FALSE;
  // GTK reports the place it had until it has taken the one last asked.
  const bool asked = r->asked.left == event->x && r->asked.top == event->y &&
                     r->asked.right - r->asked.left == event->width &&
                     r->asked.bottom - r->asked.top == event->height;
  if (asked) r->askedUntil = 0;
  // A differing report counts as the player's only when it is not the rectangle last asked for and
  // the half second since the request has passed.
  if (asked || g_get_monotonic_time() < r->askedUntil) return FALSE;
  // GTK reports the client area while SetWindowPos takes the outer rectangle, so the borders are
  // added for the window's styles.
  RECT rect{event->x, event->y, event->x + event->width, event->y + event->height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
  // SetWindowPos leads back to MirrorPlace through the move and size messages. With placing
  // raised, configure events that arrive meanwhile are not taken for new moves by the player.
  ++r->placing;
  SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  --r->placing;
  return FALSE;
}

gboolean OnFrameFocus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  HWND window = static_cast<HWND>(data);
  SendMessageA(window, WM_ACTIVATE, event->in ? WA_ACTIVE : WA_INACTIVE, 0);
  // FALSE lets GTK do its own focus handling as well.
  return FALSE;
}

// Gives a window the program made itself the GTK side that CreateFromTemplate gives a dialog. It
// runs within WM_NCCREATE, so false makes the creation fail.
bool MakeFrame(HWND window) {
  if (!EnsureGtk()) {
    SDL_Log("dialogs: GTK cannot start (no display)");
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  RegisterControlClasses();
  auto record = std::make_shared<DialogRecord>();
  record->window = window;
  record->frame = true;
  record->fixed = gtk_layout_new(nullptr, nullptr);
  EnsureCompactStyle();
  gtk_style_context_add_class(gtk_widget_get_style_context(record->fixed), "kp-dialog");
  g_object_set_data(G_OBJECT(record->fixed), "kp-window", window);
  const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  // A child frame has no GTK window, pump timer or signals of its own: it lies in its parent's
  // layout, takes over the parent's font class, and is shown later by WM_SHOWWINDOW.
  if (style & WS_CHILD) {
    GtkWidget* container = DialogContainer(GetParent(window));
    if (!container) {
      gtk_widget_destroy(record->fixed);
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    record->fontClass = DialogFontClass(GetParent(window));
    gtk_layout_put(GTK_LAYOUT(container), record->fixed, 0, 0);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_dialogs[window] = record;
    return true;
  }
  record->gtkWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  char title[256] = "";
  GetWindowTextA(window, title, sizeof title);
  gtk_window_set_title(GTK_WINDOW(record->gtkWindow), ToUtf8(title).c_str());
  gtk_window_set_resizable(GTK_WINDOW(record->gtkWindow), (style & WS_THICKFRAME) != 0);
  gtk_container_add(GTK_CONTAINER(record->gtkWindow), record->fixed);
  g_signal_connect(record->gtkWindow, "delete-event", G_CALLBACK(&OnDelete), window);
  g_signal_connect(record->gtkWindow, "configure-event", G_CALLBACK(&OnFrameConfigure), window);
  g_signal_connect(record->gtkWindow, "focus-in-event", G_CALLBACK(&OnFrameFocus), window);
  g_signal_connect(record->gtkWindow, "focus-out-event", G_CALLBACK(&OnFrameFocus), window);
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_dialogs[window] = record;
  }
  // Only the layout is shown now; the GTK window around it waits for WM_SHOWWINDOW.
  gtk_widget_show(record->fixed);
  SetTimer(window, kFramePumpTimer, 15, &PumpGtk);
  return true;
}

}  // namespace

// For the window procedure of a frame: true means that the message was handled and result is set,
// false that the caller has to handle it. Creation makes the record; the other cases share
// DefDlgProcA with the dialogs.
bool FrameWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_NCCREATE: *result = MakeFrame(window) ? TRUE : FALSE; return true;
    case WM_NCDESTROY:
      // Only top-level frames have started the timer. It is stopped before the record and the
      // widgets go.
      if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) KillTimer(window, kFramePumpTimer);
      *result = DefDlgProcA(window, message, wParam, lParam);
      SyncDisplay();
      return true;
    case WM_SHOWWINDOW:
    case WM_MOVE:
    case WM_SIZE:
    case WM_ENABLE:
    case WM_SETTEXT:
      *result = DefDlgProcA(window, message, wParam, lParam);
      if (message == WM_SHOWWINDOW && !wParam) SyncDisplay();
      return true;
    default: return false;
  }
}

}  // namespace kp::dialogs

using namespace kp::dialogs;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param) {
  HWND top = TopLevelOf(owner);
  // Remembers whether the owner was enabled, so that only the call that disabled it enables it
  // again. A second dialog over the same owner leaves it disabled for the first.
  const bool disableOwner = top && IsWindowEnabled(top);
  if (disableOwner) EnableWindow(top, FALSE);
  HWND dialog = CreateFromTemplate(instance, templateName, owner, procedure, param, true);
  std::shared_ptr<DialogRecord> r = dialog ? Find(dialog) : nullptr;
  // Covers a failed creation as well as a dialog destroyed in WM_INITDIALOG; the owner must not
  // stay disabled.
  if (!r) {
    if (disableOwner) EnableWindow(top, TRUE);
    return -1;
  }
  // EndDialog may already have been called in WM_INITDIALOG. The loop then never turns, and the
  // result is returned at once.
  if (!r->ended) {
    ShowWindow(dialog, SW_SHOW);
    // Without a focus of the procedure's choice the first tab stop takes it.
    HWND focus = GetFocus();
    if (!r->ended && (!focus || TopLevelOf(focus) != dialog || focus == dialog) && r->firstFocus &&
        IsWindow(r->firstFocus))
      SetFocus(r->firstFocus);
    kp::platform::RunDialogShownActions(dialog, r->templateId);
    // A headless run's play script answers it.
    if (!r->ended && kp::autoplay::Active())
      kp::autoplay::OnModalDialogShown(dialog, r->templateId);
  }
  // A quit message (the program ends) ends the loop unanswered (-1).
  while (!r->ended && IsWindow(dialog) && RunLoopOnce(true)) {
  }
  // The owner is enabled while the dialog still exists, so that it can take the activation when
  // the dialog is destroyed.
  if (disableOwner) EnableWindow(top, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  SyncDisplay();
  if (top && IsWindow(top) && disableOwner) SetActiveWindow(top);
  // r keeps the record alive after the window is gone, so the result can still be read.
  return r->ended ? r->result : -1;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param) {
  HWND dialog = CreateFromTemplate(instance, templateName, parent, procedure, param, false);
  if (std::shared_ptr<DialogRecord> r = dialog ? Find(dialog) : nullptr)
    kp::platform::RunDialogShownActions(dialog, r->templateId);
  return dialog;
}

// Marks and hides the dialog without destroying it: DialogBoxParamA does that after its loop, so
// the procedure that called this can finish with its window intact. The wake-up lets that loop
// notice the flag.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  std::shared_ptr<DialogRecord> r = Find(dialog);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  r->ended = true;
  r->result = result;
  ShowWindow(dialog, SW_HIDE);
  WakeLoop();
  return TRUE;
}

// The default for dialogs, and the place where their window state is copied to GTK. The record may
// be missing during creation and after WM_NCDESTROY, so each use of it is checked.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<DialogRecord> r = Find(dialog);
  switch (message) {
    case WM_CLOSE:
      // Closing is only a request: it becomes the Cancel command, and the dialog procedure decides
      // whether to end.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_SHOWWINDOW:
      if (r) {
        GtkWidget* widget = r->gtkWindow ? r->gtkWindow : r->fixed;
        if (wParam)
          gtk_widget_show(widget);
        else
          gtk_widget_hide(widget);
      }
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      if (r) MirrorPlace(*r);
      return 0;
    case WM_ENABLE:
      // Only the contents are disabled; OnDelete and DialogKeyEvent check the window's own state
      // for the rest.
      if (r) gtk_widget_set_sensitive(r->fixed, wParam != 0);
      return 0;
    case WM_SETTEXT:
      DefWindowProcA(dialog, message, wParam, lParam);
      if (r && r->gtkWindow)
        gtk_window_set_title(GTK_WINDOW(r->gtkWindow),
                             ToUtf8(reinterpret_cast<LPCSTR>(lParam)).c_str());
      return TRUE;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM: return -1;  // the list box's own handling of the key
    case WM_GETFONT: return r ? reinterpret_cast<LRESULT>(r->font) : 0;
    case DM_GETDEFID:
      // For a default button with id 1 the answer is 0x534B0001, whose high word DefaultButton
      // checks.
      if (HWND button = FindDefaultButton(dialog))
        return MAKELONG(GetDlgCtrlID(button), 0x534B);  // DC_HASDEFID
      return 0;
    case WM_NCDESTROY:
      if (r) {
        {
          std::lock_guard<std::recursive_mutex> lock(g_mutex);
          // Taken out of the map first, so that signal handlers running while the widgets are
          // destroyed find no record and do nothing.
          g_dialogs.erase(dialog);
        }
        if (r->gtkWindow)
          gtk_widget_destroy(r->gtkWindow);
        else
          gtk_widget_destroy(r->fixed);
        ReleaseSdlOwner(r->foreignOwner);
        if (r->font) DeleteObject(r->font);
        r->font = nullptr;
        // Others may still share the record; the null pointers keep them from touching destroyed
        // widgets.
        r->gtkWindow = r->fixed = nullptr;
      }
      return 0;
    default: return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<BOOL>(SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
              : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // A missing item leaves an empty text, so the caller does not read what was in its buffer
    // before.
    if (text && size > 0) text[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, text, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

// The rectangle and the erase flag are ignored: the whole widget is queued. In an owner-drawn
// control the picture belongs to the area inside, so a widget's child is queued as well. For a
// dialog or frame it is the layout.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  if (!IsWindow(window)) return FALSE;
  if (Control* c = FindControl(window)) {
    if (c->widget) {
      gtk_widget_queue_draw(c->widget);
      if (GTK_IS_BIN(c->widget))
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(c->widget))) gtk_widget_queue_draw(child);
    }
  } else if (GtkWidget* fixed = DialogContainer(window)) {
    gtk_widget_queue_draw(fixed);
  }
  return TRUE;
}
