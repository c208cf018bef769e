// MessageBoxA as a GTK dialog: the CP932 caption and text in UTF-8, the
// type's icon, its buttons in Japanese with the default one focused (Return
// presses it, the key a button names, as "はい(&Y)" names Y, answers with
// that button, Escape and the close box give the type's escape answer). The
// box is modal over its owner (disabled meanwhile) and stays over it, a full
// screen owner too; its loop serves the window queue and timers as a modal
// dialog's does; the thread's quit message ends it as its close box does.
#include <SDL.h>

#include <deque>
#include <functional>
#include <memory>

#include "dialogs/DialogDriver.h"
#include "dialogs/DialogsInternal.h"
#include "window/MessageBox.h"

namespace kp::dialogs {

namespace {

struct OpenBox {
  GtkWidget* window = nullptr;
  kp::platform::ShownMessageBox shown;
  int answer = 0;
  bool done = false;
};

OpenBox* g_open = nullptr;  // the innermost box showing

std::deque<std::function<void(const kp::platform::ShownMessageBox&)>>& ShownActions() {
  static std::deque<std::function<void(const kp::platform::ShownMessageBox&)>> actions;
  return actions;
}

// The label as GTK shows it: "&X" becomes the mnemonic "_X".
std::string ButtonLabel(int id) { return MnemonicText(kp::platform::MessageBoxButtonText(id)); }

std::string WithoutMarks(const char* cp932) {
  std::string out;
  for (const char* c = cp932; *c; ++c)
    if (*c != '&') out += *c;
  return out;
}

// The close box (and Escape) answers through the response alone: the box
// stays until the loop has ended.
gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto* box = static_cast<OpenBox*>(data);
  if (box->done) return;
  box->done = true;
  box->answer = response;
  WakeLoop();
}

// The key a button's text names after its '&' (lower case); 0 for none.
guint MnemonicKey(int id) {
  for (const char* c = kp::platform::MessageBoxButtonText(id); *c; ++c)
    if (c[0] == '&' && c[1] != '\0' && c[1] != '&')
      return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(c[1])));
  return 0;
}

// A key a button names answers with that button, pressed alone or with
// Shift (GTK's own mnemonics want Alt as well, which still works).
gboolean AnswerOnMnemonicKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == 0) return FALSE;
  for (int id : static_cast<const OpenBox*>(data)->shown.buttonIds) {
    if (MnemonicKey(id) != key) continue;
    gtk_dialog_response(GTK_DIALOG(window), id);
    return TRUE;
  }
  return FALSE;
}

HWND TopLevelOwner(HWND owner) {
  while (owner && (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD) && GetParent(owner))
    owner = GetParent(owner);
  return owner;
}

}  // namespace

void ClearMessageBoxActions() { ShownActions().clear(); }

int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!EnsureGtk()) {
    SDL_Log("dialogs: GTK cannot start (no display): the message box cannot show");
    return 0;
  }
  const kp::platform::MessageBoxButtons set = kp::platform::MessageBoxButtonsOf(type);
  OpenBox box;
  box.shown.caption = caption;
  box.shown.text = text;
  box.shown.defaultId = set.defaultId;
  box.shown.modal = true;
  box.window = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(box.window);
  gtk_window_set_title(window, ToUtf8(caption).c_str());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (const char* icon = kp::platform::MessageBoxIconName(type)) {
    box.shown.icon = icon;
    gtk_window_set_icon_name(window, icon);
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_label_new(ToUtf8(text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box.window))), row, TRUE, TRUE,
                     0);
  GtkWidget* defaultButton = nullptr;
  for (int i = 0; i < set.count; ++i) {
    GtkWidget* button =
        gtk_dialog_add_button(GTK_DIALOG(box.window), ButtonLabel(set.ids[i]).c_str(), set.ids[i]);
    box.shown.buttonIds.push_back(set.ids[i]);
    box.shown.buttonTexts.push_back(WithoutMarks(kp::platform::MessageBoxButtonText(set.ids[i])));
    if (set.ids[i] == set.defaultId) defaultButton = button;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box.window), set.defaultId);
  g_signal_connect(box.window, "response", G_CALLBACK(&OnResponse), &box);
  g_signal_connect(box.window, "delete-event", G_CALLBACK(&KeepOnDelete), nullptr);
  g_signal_connect(box.window, "key-press-event", G_CALLBACK(&AnswerOnMnemonicKey), &box);

  // Modal over the owner's top-level window: disabled while the box shows.
  HWND top = TopLevelOwner(owner);
  GdkWindow* foreignOwner = nullptr;
  if (GtkWindow* ownerDialog = DialogGtkWindow(top)) {
    gtk_window_set_transient_for(window, ownerDialog);
    box.shown.transient = true;
  } else if (top) {
    foreignOwner = StayOverSdlWindow(box.window, top);
    box.shown.transient = foreignOwner != nullptr;
  }
  const bool disableOwner = top && IsWindowEnabled(top);
  if (disableOwner) EnableWindow(top, FALSE);

  gtk_widget_show_all(box.window);
  if (defaultButton) gtk_widget_grab_focus(defaultButton);
  gtk_window_present(window);
  box.shown.xWindow = DialogXWindowOf(window);
  OpenBox* outer = g_open;
  g_open = &box;
  if (!ShownActions().empty()) {
    auto action = std::move(ShownActions().front());
    ShownActions().pop_front();
    action(box.shown);
  }
  // A quit message (the program ends) ends the box unanswered: the escape answer.
  while (!box.done && RunLoopOnce(true)) {
  }
  g_open = outer;

  gtk_widget_destroy(box.window);
  ReleaseSdlOwner(foreignOwner);
  SyncDisplay();
  if (disableOwner && IsWindow(top)) {
    EnableWindow(top, TRUE);
    SetActiveWindow(top);
  }
  const bool buttonAnswer = box.answer > 0;
  return buttonAnswer ? box.answer : set.escapeId;
}

}  // namespace kp::dialogs

namespace kp::platform {

void OnMessageBoxShown(std::function<void(const ShownMessageBox& box)> action) {
  dialogs::ShownActions().push_back(std::move(action));
}

bool ClickMessageBoxButton(int id) {
  if (!dialogs::g_open) return false;
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialogs::g_open->window), id);
  if (!button) return false;
  gtk_button_clicked(GTK_BUTTON(button));
  return true;
}

void PressMessageBoxKey(unsigned keyval) {
  if (!dialogs::g_open) return;
  GtkWindow* window = GTK_WINDOW(dialogs::g_open->window);
  dialogs::SendKeyToWindow(window, keyval, true);
  dialogs::SendKeyToWindow(window, keyval, false);
}

}  // namespace kp::platform
