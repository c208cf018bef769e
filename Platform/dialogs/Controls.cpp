// Buttons, statics and edits.
#include <cstring>
#include <map>

#include "dialogs/DialogsInternal.h"
#include "win32/Win32Module.h"
#include "win32/Win32Text.h"

namespace kp::dialogs {

namespace {

// The button types are numbers in the low bits, not flags: BS_AUTOCHECKBOX (3) holds the bits of
// BS_CHECKBOX (2), so a type is compared as a whole after masking.
DWORD ButtonType(DWORD style) { return style & BS_TYPEMASK; }
bool IsRadio(DWORD style) {
  return ButtonType(style) == BS_RADIOBUTTON || ButtonType(style) == BS_AUTORADIOBUTTON;
}
bool IsCheckBox(DWORD style) {
  return ButtonType(style) == BS_CHECKBOX || ButtonType(style) == BS_AUTOCHECKBOX;
}

// The last radio button made in each dialog: the next one joins its group
// unless it starts a group (WS_GROUP) or another button came between.
std::map<HWND, GtkWidget*>& LastRadio() {
  static std::map<HWND, GtkWidget*> last;
  return last;
}

void EnsureOwnerDrawStyle() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      provider, ".kp-owner { padding: 0; border-width: 0; min-width: 0; min-height: 0; }", -1,
      nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The picture is made afresh for the window's present state at each draw and destroyed here.
// Without one, FALSE lets GTK's own drawing go on; TRUE ends the signal.
gboolean DrawOwnerPicture(GtkWidget*, cairo_t* cr, gpointer data) {
  HWND window = static_cast<HWND>(data);
  cairo_surface_t* picture = PaintOwnerDrawn(window, OwnerDrawState(window));
  if (!picture) return FALSE;
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(picture);
  return TRUE;
}

// A press or a focus change alters the state flags of the outer button, not of the picture, so the
// area inside is queued for drawing and DrawOwnerPicture asks for the state again.
void RedrawChild(GtkWidget* widget, GtkStateFlags, gpointer) {
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) gtk_widget_queue_draw(child);
}

// Turns a GTK click into BN_CLICKED. In GTK 3 a toggle button flips before this handler runs, and
// gtk_toggle_button_set_active emits clicked too, so a raised updating marks changes made by the
// code itself and keeps them from being reported as the player's.
void OnButtonClicked(GtkButton* button, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c) return;
  if (IsRadio(c->style)) {
    const bool active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
    if (c->updating) return;
    if (ButtonType(c->style) == BS_RADIOBUTTON) {
      // A plain radio button changes only when the program says so.
      ++c->updating;
      if (c->check)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
      else if (c->noneRadio)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->noneRadio), TRUE);
      --c->updating;
    } else {
      // Choosing one member makes GTK click the one it clears as well: with A checked and B
      // chosen, A arrives here inactive and B active, and B alone goes on to BN_CLICKED.
      c->check = active ? BST_CHECKED : BST_UNCHECKED;
      if (!active) return;  // a group member being cleared
    }
  } else if (IsCheckBox(c->style)) {
    if (c->updating) return;
    if (ButtonType(c->style) == BS_AUTOCHECKBOX) {
      c->check =
          gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? BST_CHECKED : BST_UNCHECKED;
    } else {
      // A plain check box belongs to the program: with check 0 the click has already shown a tick,
      // which is taken away again here. It comes back only if the program answers BN_CLICKED with
      // BM_SETCHECK.
      ++c->updating;
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), c->check == BST_CHECKED);
      --c->updating;
    }
  } else if (c->updating) {
    return;
  }
  // Sent last, so that a handler asking an automatic button for BM_GETCHECK gets the new value.
  // The handler may destroy the control: c must not be used after this.
  SendCommand(window, BN_CLICKED);
}

// Keeps check in step with GTK, also for the member a group clears and for changes MirrorCheck
// makes. Unlike OnButtonClicked it ignores updating and sends nothing.
void OnRadioToggled(GtkToggleButton* button, gpointer data) {
  if (Control* c = FindControl(static_cast<HWND>(data)))
    c->check = gtk_toggle_button_get_active(button) ? BST_CHECKED : BST_UNCHECKED;
}

// Shows c.check on the widget without telling the program: updating is raised meanwhile, and as a
// counter it stays raised through nested changes. GTK cannot switch an active radio button off
// directly, so the hidden noneRadio is switched on instead. A check box set to 2 (indeterminate)
// shows no tick.
void MirrorCheck(Control& c) {
  if (!c.widget || !GTK_IS_TOGGLE_BUTTON(c.widget)) return;
  ++c.updating;
  if (c.check == BST_CHECKED)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.widget), TRUE);
  else if (IsRadio(c.style) && c.noneRadio) {
    // Only the group's checked member clears the group; clearing another
    // member leaves the checked one as it is.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.widget)))
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.noneRadio), TRUE);
  } else
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.widget), FALSE);
  --c.updating;
}

// Puts a drawing area into a parent that takes the input: a GtkButton whose clicks become
// BN_CLICKED, or an event box whose presses the caller connects. The kp-owner class removes the
// parent's padding and border so that the picture can fill it. The caller attaches the result.
GtkWidget* MakeOwnerDrawn(Control& c, bool button) {
  EnsureOwnerDrawStyle();
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(&DrawOwnerPicture), c.window);
  GtkWidget* outer = button ? gtk_button_new() : gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(outer), area);
  gtk_style_context_add_class(gtk_widget_get_style_context(outer), "kp-owner");
  if (button) {
    g_signal_connect(outer, "clicked", G_CALLBACK(&OnButtonClicked), c.window);
    g_signal_connect(outer, "state-flags-changed", G_CALLBACK(&RedrawChild), nullptr);
  }
  return outer;
}

// Picks the widget for the button type, connects its signals and attaches it. Radio buttons are
// chained through LastRadio: for A (WS_GROUP), B and C, A makes the hidden member N and joins it,
// B joins A and C joins B. All four are then one GTK group, and A, B and C carry N under kp-none.
void CreateButtonWidget(Control& c, const char* text) {
  GtkWidget* fixed = DialogContainer(c.parent);
  const DWORD type = ButtonType(c.style);
  const std::string label = MnemonicText(text);
  GtkWidget* widget = nullptr;
  if (IsRadio(c.style)) {
    GtkWidget* previous = nullptr;
    auto found = LastRadio().find(c.parent);
    if (found != LastRadio().end() && !(c.style & WS_GROUP)) previous = found->second;
    if (!previous && fixed) {
      // Every group has a hidden member that is checked when none of the
      // visible ones is.
      c.noneRadio = gtk_radio_button_new(nullptr);
      gtk_layout_put(GTK_LAYOUT(fixed), c.noneRadio, 0, 0);
      previous = c.noneRadio;
    }
    widget = previous ? gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(previous),
                                                                       label.c_str())
                      : gtk_radio_button_new_with_mnemonic(nullptr, label.c_str());
    if (!c.noneRadio && previous)
      c.noneRadio = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(previous), "kp-none"));
    g_object_set_data(G_OBJECT(widget), "kp-none", c.noneRadio);
    // The hidden member takes the check whenever a button joins, so a new group shows no choice
    // until BM_SETCHECK makes one. This button's signals are connected later and report nothing
    // yet.
    if (c.noneRadio) {
      ++c.updating;
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.noneRadio), TRUE);
      --c.updating;
    }
    if (fixed) LastRadio()[c.parent] = widget;
    g_signal_connect(widget, "toggled", G_CALLBACK(&OnRadioToggled), c.window);
    g_signal_connect(widget, "clicked", G_CALLBACK(&OnButtonClicked), c.window);
  } else {
    // A button of another kind ends the run: the next radio button finds no neighbour and opens a
    // new group even without WS_GROUP.
    LastRadio().erase(c.parent);
    if (IsCheckBox(c.style)) {
      widget = gtk_check_button_new_with_mnemonic(label.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(&OnButtonClicked), c.window);
    } else if (type == BS_GROUPBOX) {
      widget = gtk_frame_new(nullptr);
      gtk_frame_set_label_widget(GTK_FRAME(widget), gtk_label_new_with_mnemonic(label.c_str()));
    } else if (type == BS_OWNERDRAW) {
      widget = MakeOwnerDrawn(c, true);
    } else {
      widget = gtk_button_new_with_mnemonic(label.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(&OnButtonClicked), c.window);
      if (type == BS_DEFPUSHBUTTON) gtk_widget_set_can_default(widget, TRUE);
    }
  }
  AttachWidget(c, widget);
  if (c.noneRadio) gtk_widget_hide(c.noneRadio);
}

// Puts a new text on the widget; the window's own copy is stored by the caller. Plain frame
// statics have no label widget and are left alone. So is an owner-drawn button, because
// gtk_button_set_label would replace its drawing area with a label.
void MirrorLabel(Control& c, const char* text) {
  if (!c.widget) return;
  const std::string label = MnemonicText(text);
  if (GTK_IS_FRAME(c.widget)) {
    if (GtkWidget* l = gtk_frame_get_label_widget(GTK_FRAME(c.widget)))
      gtk_label_set_text_with_mnemonic(GTK_LABEL(l), label.c_str());
  } else if (GTK_IS_LABEL(c.widget)) {
    gtk_label_set_text_with_mnemonic(GTK_LABEL(c.widget), label.c_str());
  } else if (GTK_IS_BUTTON(c.widget) && ButtonType(c.style) != BS_OWNERDRAW) {
    gtk_button_set_label(GTK_BUTTON(c.widget), label.c_str());
    gtk_button_set_use_underline(GTK_BUTTON(c.widget), TRUE);
  }
}

gboolean OnStaticPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  if (c->style & SS_NOTIFY) SendCommand(window, STN_CLICKED);
  return FALSE;
}

void CreateStaticWidget(Control& c, const char* text) {
  const DWORD type = c.style & SS_TYPEMASK;
  GtkWidget* widget = nullptr;
  if (type == SS_ETCHEDHORZ) {
    widget = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  } else if (type == SS_BLACKFRAME || type == SS_ETCHEDFRAME) {
    widget = gtk_frame_new(nullptr);
  } else if (type == SS_BITMAP) {
    widget = gtk_image_new();
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
  } else if (type == SS_OWNERDRAW) {
    widget = MakeOwnerDrawn(c, false);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(&OnStaticPress), c.window);
  } else {
    widget = gtk_label_new(nullptr);
    gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), MnemonicText(text).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
    // xalign places the block of text in the label, while the justification set below lines up the
    // rows of a wrapped text with each other. Centred and right-aligned texts need both.
    gtk_label_set_xalign(GTK_LABEL(widget), type == SS_CENTER  ? 0.5f
                                            : type == SS_RIGHT ? 1.0f
                                                               : 0.0f);
    gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
    if (type == SS_CENTER) gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
    if (type == SS_RIGHT) gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_RIGHT);
  }
  AttachWidget(c, widget);
}

// Shows a bitmap's pixels on a picture static's GtkImage (null: none).
void MirrorImage(Control& c) {
  if (!c.widget || !GTK_IS_IMAGE(c.widget)) return;
  kp::platform::ImagePixels image{};
  if (!c.image || !kp::platform::GetImagePixels(c.image, &image) || image.width <= 0 ||
      image.height <= 0) {
    gtk_image_clear(GTK_IMAGE(c.widget));
    return;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
  if (!pixbuf) return;
  guchar* out = gdk_pixbuf_get_pixels(pixbuf);
  // Pixbuf rows may be padded: 5 pixels fill 15 bytes of a 16-byte row. The output is therefore
  // stepped by the stride, the source by the width alone.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const DWORD argb = image.pixels[static_cast<size_t>(y) * image.width + x];
      guchar* px = out + y * stride + x * 3;
      px[0] = static_cast<guchar>(argb >> 16);
      px[1] = static_cast<guchar>(argb >> 8);
      px[2] = static_cast<guchar>(argb);
    }
  }
  gtk_image_set_from_pixbuf(GTK_IMAGE(c.widget), pixbuf);
  g_object_unref(pixbuf);
}

// Counts a UTF-8 text in code page 932 bytes, the unit textLimit is compared in. A negative length
// means NUL-terminated. A kana is 3 bytes in UTF-8 but 2 here.
size_t Cp932Length(const char* utf8, gssize bytes) {
  const std::string text =
      bytes < 0 ? std::string(utf8) : std::string(utf8, static_cast<size_t>(bytes));
  return ToCp932(text.c_str()).size();
}

// Typed text that would take the edit past its limit is cut at a whole
// character (none at all when nothing fits).
void OnEntryInsert(GtkEditable* editable, gchar* text, gint length, gint* position, gpointer data) {
  Control* c = FindControl(static_cast<HWND>(data));
  if (!c || c->updating) return;
  const size_t have = Cp932Length(gtk_entry_get_text(GTK_ENTRY(editable)), -1);
  // WM_SETTEXT can put in more than the limit, and the sizes are unsigned: with 12 bytes present
  // and a limit of 10, the room must be 0 and not a huge number.
  const size_t room = c->textLimit > have ? c->textLimit - have : 0;
  if (Cp932Length(text, length) <= room) return;
  const gchar* end = text + (length < 0 ? std::strlen(text) : static_cast<size_t>(length));
  const gchar* cut = text;
  // With room for 3 bytes and two kana typed (4 bytes), the first fits with 2 and the second does
  // not, so cut stays behind the first.
  while (cut < end) {
    const gchar* next = g_utf8_find_next_char(cut, end);
    if (!next) next = end;
    if (Cp932Length(text, next - text) > room) break;
    cut = next;
  }
  // The insertion is stopped and the shorter text put in instead, with this handler blocked so
  // that it is not measured again. Passing position on moves the cursor behind what was really
  // inserted.
  g_signal_stop_emission_by_name(editable, "insert-text");
  if (cut == text) return;
  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(&OnEntryInsert), data);
  gtk_editable_insert_text(editable, text, static_cast<gint>(cut - text), position);
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(&OnEntryInsert), data);
}

// An edit with its input method closed uses GTK's own simple input only.
void MirrorInputMethod(Control& c) {
  if (c.widget && GTK_IS_ENTRY(c.widget))
    g_object_set(c.widget, "im-module", c.imeOpen ? nullptr : "gtk-im-context-none", nullptr);
}

void OnEntryChanged(GtkEditable* editable, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || c->updating) return;
  const std::string text = ToCp932(gtk_entry_get_text(GTK_ENTRY(editable)));
  // Stores the typed text as the window's own. DefWindowProcA is called directly because a
  // WM_SETTEXT sent to the edit would reach EditProc, rewrite the entry and send the notifications
  // a second time.
  DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendCommand(window, EN_UPDATE);
  SendCommand(window, EN_CHANGE);
}

}  // namespace

// The record is the truth and the widget its mirror: BM_SETCHECK and WM_SETTEXT change the stored
// value first and the widget after it. A button without a widget therefore still answers
// BM_GETCHECK.
LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      // Outside a GTK dialog the button keeps its state only.
      if (DialogContainer(c->parent))
        CreateButtonWidget(*c, reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName);
      return 0;
    case BM_GETCHECK: return c->check;
    case BM_SETCHECK:
      c->check = static_cast<int>(wParam);
      MirrorCheck(*c);
      return 0;
    case BM_CLICK: ClickControl(window); return 0;
    case WM_SETTEXT:
      DefWindowProcA(window, message, wParam, lParam);
      MirrorLabel(*c, reinterpret_cast<LPCSTR>(lParam));
      return TRUE;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      if (DialogContainer(c->parent))
        CreateStaticWidget(*c, reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName);
      return 0;
    case WM_SETTEXT:
      DefWindowProcA(window, message, wParam, lParam);
      MirrorLabel(*c, reinterpret_cast<LPCSTR>(lParam));
      return TRUE;
    case STM_SETIMAGE: {
      if (wParam != IMAGE_BITMAP || (c->style & SS_TYPEMASK) != SS_BITMAP) return 0;
      // The old handle goes back to the caller and is not deleted here, so whoever set a bitmap
      // stays in charge of it.
      HANDLE previous = c->image;
      c->image = reinterpret_cast<HANDLE>(lParam);
      kp::platform::ImagePixels image{};
      if (c->image && kp::platform::GetImagePixels(c->image, &image))
        SetWindowPos(window, nullptr, 0, 0, image.width, image.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      MirrorImage(*c);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE: return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(c->image) : 0;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: {
      if (!DialogContainer(c->parent)) return 0;
      GtkWidget* entry = gtk_entry_new();
      // Set before the signals are connected, so the first text is neither cut to the limit nor
      // announced as a change.
      gtk_entry_set_text(GTK_ENTRY(entry),
                         ToUtf8(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName).c_str());
      gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
      g_signal_connect(entry, "changed", G_CALLBACK(&OnEntryChanged), window);
      g_signal_connect(entry, "insert-text", G_CALLBACK(&OnEntryInsert), window);
      AttachWidget(*c, entry);
      MirrorInputMethod(*c);
      return 0;
    }
    case EM_LIMITTEXT: c->textLimit = wParam == 0 ? 0x7FFE : static_cast<UINT>(wParam); return 0;
    case EM_GETLIMITTEXT: return c->textLimit;
    case WM_SETTEXT: {
      DefWindowProcA(window, message, wParam, lParam);
      if (c->widget) {
        // With updating raised both entry handlers stand aside: the text goes in uncut, and the
        // two notifications are sent once, below.
        ++c->updating;
        gtk_entry_set_text(GTK_ENTRY(c->widget), ToUtf8(reinterpret_cast<LPCSTR>(lParam)).c_str());
        --c->updating;
      }
      SendCommand(window, EN_UPDATE);
      SendCommand(window, EN_CHANGE);
      return TRUE;
    }
    // DLGC_WANTALLKEYS is left out, so DialogKeyEvent leaves typing to the GtkEntry, which edits
    // by itself. Key messages sent to the window are dropped below for the same reason.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case EM_UNDO: return 0;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

// Clicks a control as the player would; false when it is unknown, disabled or hidden. A GTK button
// is clicked through its own signal, so that OnButtonClicked changes the state and sends the
// command, and neither happens twice.
bool ClickControl(HWND control) {
  Control* c = FindControl(control);
  if (!c || !IsWindowEnabled(control) || !IsWindowVisible(control)) return false;
  if (c->widget && GTK_IS_BUTTON(c->widget)) {
    gtk_button_clicked(GTK_BUTTON(c->widget));
    return true;
  }
  if (c->widget && GTK_IS_EVENT_BOX(c->widget)) {
    if (c->style & SS_NOTIFY) SendCommand(control, STN_CLICKED);
    return true;
  }
  // Without GTK: the click as the button itself handles it.
  if (ButtonType(c->style) == BS_AUTOCHECKBOX) c->check = c->check == BST_CHECKED ? 0 : 1;
  if (ButtonType(c->style) == BS_AUTORADIOBUTTON) c->check = BST_CHECKED;
  SendCommand(control, BN_CLICKED);
  return true;
}

}  // namespace kp::dialogs

using namespace kp::dialogs;

namespace {

// The window's edits: the window itself when it is one, else its edit children.
template <typename Each>
bool ForEachEdit(HWND window, Each each) {
  bool any = false;
  auto visit = [&](HWND w) {
    Control* c = FindControl(w);
    if (c && IsControlClass(w, kEditClass)) {
      each(*c);
      any = true;
    }
  };
  visit(window);
  if (!any)
    for (HWND child : ControlsOf(window)) visit(child);
  return any;
}

}  // namespace

// The context is used as a window handle. The state is kept in the Control even when it has no
// entry to show it. FALSE means that no edit was found.
BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
  return ForEachEdit(reinterpret_cast<HWND>(context),
                     [&](Control& c) {
                       c.imeOpen = open != FALSE;
                       MirrorInputMethod(c);
                     })
             ? TRUE
             : FALSE;
}

// Open when at least one edit is. An entry is asked itself: no module name, or one other than
// gtk-im-context-none, counts as open. g_object_get hands out a copy, which is freed here.
BOOL ImmGetOpenStatus(HIMC context) {
  bool open = false;
  ForEachEdit(reinterpret_cast<HWND>(context), [&](Control& c) {
    if (!c.widget || !GTK_IS_ENTRY(c.widget)) {
      open = open || c.imeOpen;
      return;
    }
    gchar* module = nullptr;
    g_object_get(c.widget, "im-module", &module, nullptr);
    open = open || module == nullptr || std::strcmp(module, "gtk-im-context-none") != 0;
    g_free(module);
  });
  return open ? TRUE : FALSE;
}
