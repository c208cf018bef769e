// "ComboBox" as a drop-down list (CBS_DROPDOWNLIST): texts with item values
// and one selection, mirrored on a GtkComboBox.
#include <algorithm>
#include <cstring>

#include "dialogs/ComboListControls.h"
#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

// Answers the combo box messages from a list of items and a selection index, and keeps a GTK
// widget in step when the dialog has one. The item list is the authority: messages change it
// first, then the list store and the widget's active row. While the control's updating counter is
// raised, the widget's change signal is ignored, so only the user's picks are reported to the
// parent. Further functions act out a user's pick or browse and read back the texts the widget
// shows.
struct ComboItem {
  std::string text;  // CP932
  LRESULT data = 0;
};

// Rows of store match items by index, so each insertion or removal must be made in both. The
// selection is -1 when nothing is selected, and store is null when the control has no widget.
struct ComboData {
  std::vector<ComboItem> items;
  int selection = -1;
  GtkListStore* store = nullptr;
};

void FreeComboData(ComboData* data) {
  if (!data) return;
  // Drops only this structure's reference; a combo box widget still alive holds its own on the
  // model.
  if (data->store) g_object_unref(data->store);
  delete data;
}

namespace {

int Count(const ComboData& d) { return static_cast<int>(d.items.size()); }

// Shows the selection on the widget without reporting it.
void MirrorSelection(Control& c) {
  if (!c.widget) return;
  // GTK emits "changed" from inside set_active, and OnChanged returns at once while the counter is
  // not zero. A counter rather than a flag lets guarded sections nest.
  ++c.updating;
  gtk_combo_box_set_active(GTK_COMBO_BOX(c.widget), c.combo->selection);
  --c.updating;
}

void Notify(HWND window, WORD code) { SendCommand(window, code); }

void OnChanged(GtkComboBox* box, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->combo || c->updating) return;
  const int index = gtk_combo_box_get_active(box);
  // GTK gives -1 when no row is active.
  if (index < 0 || index >= Count(*c->combo)) return;
  c->combo->selection = index;
  Notify(window, CBN_SELCHANGE);
  // The parent's handler for the first notification may destroy the window, so the control is
  // looked up again before the second.
  if (FindControl(window)) Notify(window, CBN_SELENDOK);
}

LRESULT Insert(Control& c, int at, LPCSTR text) {
  ComboData& d = *c.combo;
  // CB_ADDSTRING passes -1 and so appends; a position past the end appends too.
  if (at < 0 || at > Count(d)) at = Count(d);
  d.items.insert(d.items.begin() + at, ComboItem{text ? text : "", 0});
  // Keeps the same item selected: with selection 2, an insertion at 1 makes it 3. No selection
  // (-1) is below every position and stays.
  if (d.selection >= at) ++d.selection;
  if (d.store) {
    ++c.updating;
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(d.store, &iter, at, 0, ToUtf8(text ? text : "").c_str(), -1);
    --c.updating;
    MirrorSelection(c);
  }
  return at;
}

}  // namespace

bool UserChooseComboItem(HWND combo, int index) {
  Control* c = FindControl(combo);
  if (!c || !c->combo || !IsWindowEnabled(combo) || !IsWindowVisible(combo) || index < 0 ||
      index >= Count(*c->combo))
    return false;
  if (c->widget) {
    // The player's pick as GTK reports it; picking the shown item again
    // reports it as well.
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget)) == index) {
      MirrorSelection(*c);
      c->combo->selection = index;
      Notify(combo, CBN_SELCHANGE);
      if (FindControl(combo)) Notify(combo, CBN_SELENDOK);
    } else {
      // The row differs from the active one, so GTK emits "changed" and OnChanged stores the
      // selection and sends both notifications.
      gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), index);
    }
    return true;
  }
  c->combo->selection = index;
  Notify(combo, CBN_SELCHANGE);
  if (FindControl(combo)) Notify(combo, CBN_SELENDOK);
  return true;
}

bool UserBrowseComboItem(HWND combo, int index) {
  Control* c = FindControl(combo);
  if (!c || !c->combo || !IsWindowEnabled(combo) || !IsWindowVisible(combo) || index < 0 ||
      index >= Count(*c->combo))
    return false;
  // While the list is open the row passed over is the selection; closing it
  // without a choice restores the one before.
  const int before = c->combo->selection;
  c->combo->selection = index;
  // During this call the parent reads the browsed row as the selection; by CBN_SELENDCANCEL it
  // reads the old one again. With 0 selected and 2 browsed, it sees 2, then 0.
  Notify(combo, CBN_SELCHANGE);
  // Looked up again because the handler may have destroyed the control.
  c = FindControl(combo);
  if (!c || !c->combo) return true;
  c->combo->selection = before;
  MirrorSelection(*c);
  Notify(combo, CBN_SELENDCANCEL);
  return true;
}

// Reads the widget's model instead of items, so it gives what is on screen, converted back to
// CP932. Without a store the list is empty and active is -1.
std::vector<std::string> ComboShownTexts(HWND combo, int* active) {
  std::vector<std::string> texts;
  if (active) *active = -1;
  Control* c = FindControl(combo);
  if (!c || !c->combo || !c->combo->store) return texts;
  GtkTreeModel* model = GTK_TREE_MODEL(c->combo->store);
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    texts.push_back(ToCp932(text ? text : ""));
    // gtk_tree_model_get hands out a copy of the string, which the caller frees.
    g_free(text);
  }
  if (active && c->widget) *active = gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
  return texts;
}

LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_CREATE) {
    c->combo = new ComboData;
    // Without a dialog container no widget is made, and the messages work on items alone.
    if (DialogContainer(c->parent)) {
      c->combo->store = gtk_list_store_new(1, G_TYPE_STRING);
      GtkWidget* box = gtk_combo_box_new_with_model(GTK_TREE_MODEL(c->combo->store));
      GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
      gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(box), renderer, TRUE);
      gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(box), renderer, "text", 0);
      // The signal carries the window handle, not the Control pointer, so OnChanged can look up
      // whether the control still exists.
      g_signal_connect(box, "changed", G_CALLBACK(&OnChanged), window);
      AttachWidget(*c, box);
      // A drop-down list's template height is that of its opened list; the
      // window itself is the closed field's height.
      if ((c->style & CBS_DROPDOWNLIST) != CBS_SIMPLE) {
        int width = 0, height = 0;
        NaturalWidgetSize(box, &width, &height);
        RECT r{};
        GetWindowRect(window, &r);
        if (height > 0)
          SetWindowPos(window, nullptr, 0, 0, r.right - r.left, height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    return 0;
  }
  // Messages that arrive before WM_CREATE find no item data yet and get the common handling.
  if (!c->combo) return CommonOrDefault(*c, message, wParam, lParam);
  ComboData& d = *c->combo;
  // The signed conversion turns a wParam of -1 into a negative index, which the range test then
  // rejects.
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  const bool inRange = index >= 0 && index < Count(d);
  switch (message) {
    case CB_ADDSTRING: return Insert(*c, -1, reinterpret_cast<LPCSTR>(lParam));
    case CB_INSERTSTRING: return Insert(*c, index, reinterpret_cast<LPCSTR>(lParam));
    case CB_DELETESTRING: {
      if (!inRange) return CB_ERR;
      d.items.erase(d.items.begin() + index);
      // Deleting the selected item clears the selection; deleting one before it shifts it down, so
      // selection 3 becomes 2 when item 1 goes.
      if (d.selection == index)
        d.selection = -1;
      else if (d.selection > index)
        --d.selection;
      if (d.store) {
        GtkTreeIter iter;
        // Removing the active row makes GTK emit "changed", which must not reach the parent as a
        // user's pick.
        ++c->updating;
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(d.store), &iter, nullptr, index))
          gtk_list_store_remove(d.store, &iter);
        --c->updating;
        MirrorSelection(*c);
      }
      return Count(d);
    }
    case CB_RESETCONTENT:
      d.items.clear();
      d.selection = -1;
      if (d.store) {
        ++c->updating;
        gtk_list_store_clear(d.store);
        --c->updating;
        MirrorSelection(*c);
      }
      return TRUE;
    case CB_GETCOUNT: return Count(d);
    case CB_GETCURSEL: return d.selection;
    case CB_SETCURSEL:
      // An index out of range, -1 included, clears the selection and returns CB_ERR. The parent
      // gets no notification either way.
      d.selection = inRange ? index : -1;
      MirrorSelection(*c);
      return inRange ? index : CB_ERR;
    case CB_GETITEMDATA: return inRange ? d.items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!inRange) return CB_ERR;
      d.items[static_cast<size_t>(index)].data = lParam;
      return TRUE;
    case CB_GETLBTEXTLEN:
      // Length in CP932 bytes without the terminator; a double-byte character counts as 2.
      return inRange ? static_cast<LRESULT>(d.items[static_cast<size_t>(index)].text.size())
                     : CB_ERR;
    case CB_GETLBTEXT: {
      if (!inRange || !lParam) return CB_ERR;
      const std::string& text = d.items[static_cast<size_t>(index)].text;
      // Copies the terminator as well, so the caller's buffer needs one byte more than
      // CB_GETLBTEXTLEN returns.
      memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
      return static_cast<LRESULT>(text.size());
    }
    // Keeps the arrow keys for the list instead of letting the dialog move the focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

}  // namespace kp::dialogs
