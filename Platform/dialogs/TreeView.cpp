// "SysTreeView32": items with a text and a parameter under a parent, one
// selected item (the caret). A selection change is asked for first
// (TVN_SELCHANGINGA; a non-zero answer refuses it) and then reported
// (TVN_SELCHANGEDA), whether the user or TVM_SELECTITEM makes it. With
// TVS_CHECKBOXES each item carries a check box (its state image).
#include <algorithm>
#include <cstring>
#include <map>

#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

// Keeps a tree of items in a map from handle to node, with ordered child lists, and mirrors it in
// a GtkTreeStore when the control has a widget. Window messages edit both sides together; each
// stored row carries its item's handle, so GTK callbacks can find the node. Selection by user or
// program goes through ChangeSelection, which asks the parent, updates node data and view, and
// then reports. Check box toggles go through UserToggleCheck in the same way, but are reported
// without asking. Since a notification may destroy the control, the code looks it up again before
// using the tree after asking.
struct TreeNode {
  // Null for a top-level item, whose handle is then listed in TreeData::roots.
  HTREEITEM parent;
  std::string text;  // CP932
  LPARAM param = 0;
  UINT state = 0;  // TVIS_STATEIMAGEMASK bits
  // The item's row in the store. Iterators of a GtkTreeStore stay valid while their row exists, so
  // it can be kept here.
  GtkTreeIter iter{};
  // In display order, the same as the order of the rows in the store.
  std::vector<HTREEITEM> children;
};

struct TreeData {
  // Holds a reference of its own, released in FreeTreeData; null, like view, when the tree has no
  // widget.
  GtkTreeStore* store = nullptr;
  GtkWidget* view = nullptr;
  // A std::map keeps references to its nodes valid while others are inserted, which
  // TVM_INSERTITEMA relies on for its sibling list.
  std::map<HTREEITEM, TreeNode> nodes;
  std::vector<HTREEITEM> roots;
  HTREEITEM selected = nullptr;
  // Handles are made-up keys, not pointers: 0x100, 0x110, 0x120 and so on. The counter is not
  // reset when the tree is emptied, so a deleted item's handle does not come to name a new one.
  ULONG_PTR next = 0x100;
  // While set, AllowSelect lets GTK select without asking the parent a second time.
  bool changing = false;  // a selection change is being asked for or made
  bool checkBoxes = false;
};

void FreeTreeData(TreeData* data) {
  if (!data) return;
  if (data->store) g_object_unref(data->store);
  delete data;
}

namespace {

HTREEITEM ItemOfIter(TreeData& d, GtkTreeIter* iter) {
  gint64 key = 0;
  // Column 1 holds the handle as a 64-bit integer.
  gtk_tree_model_get(GTK_TREE_MODEL(d.store), iter, 1, &key, -1);
  return reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(key));
}

void FillItem(const TreeData& d, HTREEITEM item, TVITEMA* out) {
  *out = TVITEMA{};
  out->mask = TVIF_HANDLE | TVIF_PARAM;
  out->hItem = item;
  auto found = d.nodes.find(item);
  // A null or unknown item leaves the parameter at 0.
  if (found != d.nodes.end()) out->lParam = found->second.param;
}

// Asks, makes and reports a selection change; false when refused.
bool ChangeSelection(HWND window, TreeData& d, HTREEITEM item, UINT action) {
  // Choosing the selected item again succeeds without any notification.
  if (item == d.selected) return true;
  // Null is allowed and clears the selection; an unknown handle is refused.
  if (item && !d.nodes.count(item)) return false;
  NMTREEVIEWA change{};
  change.action = action;
  FillItem(d, d.selected, &change.itemOld);
  FillItem(d, item, &change.itemNew);
  // Must be raised before the parent is asked and stay up during the GTK calls below, because
  // these come back through AllowSelect.
  d.changing = true;
  const LRESULT refused = SendNotify(window, TVN_SELCHANGINGA, &change.hdr);
  // The parent may destroy the control while answering, which would leave d dangling; so the
  // control is looked up before d is touched again.
  Control* c = FindControl(window);
  if (!c || !c->tree) return false;  // the tree went away meanwhile
  if (refused) {
    d.changing = false;
    return false;
  }
  d.selected = item;
  if (d.view) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view));
    if (item) {
      GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(d.store), &d.nodes[item].iter);
      // The ancestors must be open first, as GTK cannot put the cursor on a row inside a collapsed
      // branch.
      gtk_tree_view_expand_to_path(GTK_TREE_VIEW(d.view), path);
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(d.view), path, nullptr, FALSE);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    } else {
      gtk_tree_selection_unselect_all(selection);
    }
  }
  // Lowered before the report, so a selection change made while the parent handles it is asked for
  // in the usual way.
  d.changing = false;
  change = NMTREEVIEWA{};
  change.action = action;
  FillItem(d, item, &change.itemNew);
  SendNotify(window, TVN_SELCHANGEDA, &change.hdr);
  return true;
}

bool IsChecked(const TreeNode& node) {
  // The state image index sits in bits 12 to 15: index 1 (0x1000) is an unchecked box, index 2
  // (0x2000) a checked one.
  return (node.state & TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

// Copies the check mark to column 2, which the toggle renderer shows; call it after changing a
// node's state.
void ShowState(TreeData& d, TreeNode& node) {
  if (d.store) gtk_tree_store_set(d.store, &node.iter, 2, IsChecked(node) ? TRUE : FALSE, -1);
}

// The user toggles the item's check box: changed and reported.
bool UserToggleCheck(HWND window, TreeData& d, HTREEITEM item) {
  auto found = d.nodes.find(item);
  if (!d.checkBoxes || found == d.nodes.end()) return false;
  TreeNode& node = found->second;
  NMTVITEMCHANGE change{};
  change.uChanged = TVIF_STATE;
  change.hItem = item;
  change.uStateOld = node.state;
  // Only the state image bits change, for example 0x1000 to 0x2000, and the rest of the state is
  // kept. The node is updated before the notification, so the parent reads the new state.
  node.state = (node.state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(IsChecked(node) ? 1 : 2);
  change.uStateNew = node.state;
  change.lParam = node.param;
  ShowState(d, node);
  SendNotify(window, TVN_ITEMCHANGEDA, &change.hdr);
  return true;
}

// GTK's renderer does not flip the box by itself; it changes when UserToggleCheck writes the
// store. The renderer argument is unused, so UserToggleTreeCheck can pass null.
void CheckToggled(GtkCellRendererToggle*, gchar* pathText, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->tree || !IsWindowEnabled(window)) return;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(c->tree->store), &iter, pathText)) return;
  UserToggleCheck(window, *c->tree, ItemOfIter(*c->tree, &iter));
}

gboolean TreeKeyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->tree || event->keyval != GDK_KEY_space) return FALSE;
  // With no item selected the lookup fails and FALSE leaves the space key to GTK.
  return UserToggleCheck(window, *c->tree, c->tree->selected) ? TRUE : FALSE;
}

// GTK asks before it selects a row: the change is made (or refused) here.
gboolean AllowSelect(GtkTreeSelection*, GtkTreeModel* model, GtkTreePath* path,
                     gboolean currentlySelected, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->tree) return TRUE;
  TreeData& d = *c->tree;
  // A row that is currently selected is being deselected here, which needs no question: the newly
  // chosen row brings its own call.
  if (d.changing || currentlySelected) return TRUE;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(model, &iter, path)) return FALSE;
  return ChangeSelection(window, d, ItemOfIter(d, &iter), TVC_BYMOUSE) ? TRUE : FALSE;
}

// Erases the item and everything below it from the map, children first, and clears the selection
// without a notification if it was among them. The handle in the parent's list and the row in the
// store are left to the caller.
void RemoveNode(TreeData& d, HTREEITEM item) {
  auto found = d.nodes.find(item);
  if (found == d.nodes.end()) return;
  for (HTREEITEM child : std::vector<HTREEITEM>(found->second.children)) RemoveNode(d, child);
  if (d.selected == item) d.selected = nullptr;
  d.nodes.erase(item);
}

}  // namespace

// Acts as the user would, so a disabled tree refuses. Without a view the node is toggled directly.
bool UserToggleTreeCheck(HWND tree, HTREEITEM item) {
  Control* c = FindControl(tree);
  if (!c || !c->tree || !IsWindowEnabled(tree)) return false;
  TreeData& d = *c->tree;
  if (d.view && d.nodes.count(item)) {
    // As a click on the box: GTK's toggle renderer reports the row.
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(d.store), &d.nodes[item].iter);
    gchar* text = gtk_tree_path_to_string(path);
    CheckToggled(nullptr, text, tree);
    g_free(text);
    gtk_tree_path_free(path);
    return true;
  }
  return UserToggleCheck(tree, d, item);
}

bool UserSelectTreeItem(HWND tree, HTREEITEM item) {
  Control* c = FindControl(tree);
  if (!c || !c->tree || !IsWindowEnabled(tree)) return false;
  TreeData& d = *c->tree;
  if (d.view && item && d.nodes.count(item)) {
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(d.store), &d.nodes[item].iter);
    gtk_tree_view_expand_to_path(GTK_TREE_VIEW(d.view), path);
    // GTK calls AllowSelect from here, so the parent is asked just as for a click.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view)), path);
    gtk_tree_path_free(path);
    // The handlers may have destroyed the tree, so it is looked up again; the result tells whether
    // the item really became selected.
    c = FindControl(tree);
    return c && c->tree && c->tree->selected == item;
  }
  return ChangeSelection(tree, d, item, TVC_BYMOUSE);
}

LRESULT TreeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_CREATE) {
    // Made even without a dialog container, so the tree messages work when there is no widget.
    c->tree = new TreeData;
    c->tree->checkBoxes = (c->style & TVS_CHECKBOXES) != 0;
    if (DialogContainer(c->parent)) {
      TreeData& d = *c->tree;
      // Columns: 0 the text in UTF-8, 1 the handle, 2 the check mark. The numbers are used
      // throughout this code, so they must change together.
      d.store = gtk_tree_store_new(3, G_TYPE_STRING, G_TYPE_INT64, G_TYPE_BOOLEAN);
      d.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(d.store));
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(d.view), FALSE);
      if (d.checkBoxes) {
        GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
        g_signal_connect(toggle, "toggled", G_CALLBACK(&CheckToggled), window);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.view), -1, "", toggle, "active",
                                                    2, nullptr);
        g_signal_connect(d.view, "key-press-event", G_CALLBACK(&TreeKeyPressed), window);
      }
      gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.view), -1, "",
                                                  gtk_cell_renderer_text_new(), "text", 0, nullptr);
      GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view));
      gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
      // From here on each selection by GTK passes through AllowSelect.
      gtk_tree_selection_set_select_function(selection, &AllowSelect, window, nullptr);
      GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
      gtk_container_add(GTK_CONTAINER(scroller), d.view);
      // The scroller is the outer widget and the tree view inside it the second one handed over.
      AttachWidget(*c, scroller, d.view);
    }
    return 0;
  }
  // Messages that arrive while there is no tree data get the common handling.
  if (!c->tree) return CommonOrDefault(*c, message, wParam, lParam);
  TreeData& d = *c->tree;
  switch (message) {
    case TVM_INSERTITEMA: {
      const auto* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
      if (!insert) return 0;
      // TVI_ROOT and null both mean the top level.
      HTREEITEM parent = insert->hParent == TVI_ROOT ? nullptr : insert->hParent;
      if (parent && !d.nodes.count(parent)) return 0;
      HTREEITEM item = reinterpret_cast<HTREEITEM>(d.next);
      d.next += 0x10;
      TreeNode node;
      node.parent = parent;
      if (insert->item.mask & TVIF_TEXT)
        node.text = insert->item.pszText ? insert->item.pszText : "";
      if (insert->item.mask & TVIF_PARAM) node.param = insert->item.lParam;
      // Items start unchecked, and state bits given by the caller replace this under their mask:
      // mask 0xF000 with state 0x2000 turns 0x1000 into 0x2000, a checked item.
      if (d.checkBoxes) node.state = INDEXTOSTATEIMAGEMASK(1);
      if (insert->item.mask & TVIF_STATE)
        node.state =
            (node.state & ~insert->item.stateMask) | (insert->item.state & insert->item.stateMask);
      std::vector<HTREEITEM>& siblings = parent ? d.nodes[parent].children : d.roots;
      const bool first = insert->hInsertAfter == TVI_FIRST;
      if (d.store) {
        GtkTreeIter* parentIter = parent ? &d.nodes[parent].iter : nullptr;
        // This fills node.iter, so it must come before the node is copied into the map. The
        // position, 0 for the front or -1 for the end, matches the insertion into siblings below.
        gtk_tree_store_insert_with_values(d.store, &node.iter, parentIter, first ? 0 : -1, 0,
                                          ToUtf8(node.text.c_str()).c_str(), 1,
                                          static_cast<gint64>(reinterpret_cast<ULONG_PTR>(item)), 2,
                                          IsChecked(node) ? TRUE : FALSE, -1);
      }
      if (first)
        siblings.insert(siblings.begin(), item);
      else
        siblings.push_back(item);
      d.nodes.emplace(item, node);
      return reinterpret_cast<LRESULT>(item);
    }
    case TVM_DELETEITEM: {
      HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
      ++c->updating;
      // TVI_ROOT or null empties the whole tree.
      if (item == TVI_ROOT || !item) {
        d.nodes.clear();
        d.roots.clear();
        d.selected = nullptr;
        if (d.store) gtk_tree_store_clear(d.store);
      } else if (d.nodes.count(item)) {
        TreeNode& node = d.nodes[item];
        // Removing the row takes its child rows along. It comes first because it needs the node's
        // iterator, and the sibling list needs the node's parent; RemoveNode then erases the node.
        if (d.store) gtk_tree_store_remove(d.store, &node.iter);
        std::vector<HTREEITEM>& siblings = node.parent ? d.nodes[node.parent].children : d.roots;
        std::erase(siblings, item);
        RemoveNode(d, item);
      }
      --c->updating;
      return TRUE;
    }
    case TVM_SELECTITEM:
      if (wParam != TVGN_CARET) return FALSE;
      return ChangeSelection(window, d, reinterpret_cast<HTREEITEM>(lParam), TVC_UNKNOWN);
    case TVM_GETNEXTITEM: {
      HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
      switch (wParam) {
        case TVGN_CARET: return reinterpret_cast<LRESULT>(d.selected);
        case TVGN_ROOT: return d.roots.empty() ? 0 : reinterpret_cast<LRESULT>(d.roots.front());
        case TVGN_CHILD:
          // The count test comes first because operator[] would add an empty node for an unknown
          // handle.
          return d.nodes.count(item) && !d.nodes[item].children.empty()
                     ? reinterpret_cast<LRESULT>(d.nodes[item].children.front())
                     : 0;
        case TVGN_PARENT:
          return d.nodes.count(item) ? reinterpret_cast<LRESULT>(d.nodes[item].parent) : 0;
        case TVGN_NEXT: {
          if (!d.nodes.count(item)) return 0;
          const std::vector<HTREEITEM>& siblings =
              d.nodes[item].parent ? d.nodes[d.nodes[item].parent].children : d.roots;
          // Searches the siblings in order; the last one has no successor and gives 0. Writing i +
          // 1 < size also keeps an empty list from wrapping below zero.
          for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i] == item) return reinterpret_cast<LRESULT>(siblings[i + 1]);
          return 0;
        }
        default: return 0;
      }
    }
    case TVM_GETITEMA: {
      auto* item = reinterpret_cast<TVITEMA*>(lParam);
      if (!item || !d.nodes.count(item->hItem)) return FALSE;
      const TreeNode& node = d.nodes[item->hItem];
      if (item->mask & TVIF_PARAM) item->lParam = node.param;
      if (item->mask & TVIF_STATE) item->state = node.state & item->stateMask;
      if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // Leaves room for the terminator: with cchTextMax 5, a text of 7 bytes is cut to 4 plus
        // the null.
        const size_t n = std::min(node.text.size(), static_cast<size_t>(item->cchTextMax - 1));
        memcpy(item->pszText, node.text.data(), n);
        item->pszText[n] = '\0';
      }
      return TRUE;
    }
    case TVM_SETITEMA: {
      const auto* item = reinterpret_cast<const TVITEMA*>(lParam);
      if (!item || !d.nodes.count(item->hItem)) return FALSE;
      TreeNode& node = d.nodes[item->hItem];
      if (item->mask & TVIF_PARAM) node.param = item->lParam;
      // Bits outside stateMask keep their value. No notification is sent for a change made by this
      // message.
      if (item->mask & TVIF_STATE)
        node.state = (node.state & ~item->stateMask) | (item->state & item->stateMask);
      if (item->mask & TVIF_TEXT) {
        node.text = item->pszText ? item->pszText : "";
        if (d.store)
          gtk_tree_store_set(d.store, &node.iter, 0, ToUtf8(node.text.c_str()).c_str(), -1);
      }
      // Redone after any edit, so the box shown follows the stored state.
      ShowState(d, node);
      return TRUE;
    }
    case TVM_GETITEMSTATE: {
      auto found = d.nodes.find(reinterpret_cast<HTREEITEM>(wParam));
      // lParam is the mask of the state bits wanted; an unknown item gives 0.
      return found == d.nodes.end() ? 0 : static_cast<LRESULT>(found->second.state & lParam);
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(d.nodes.size());
    case TVM_EXPAND:
    case TVM_ENSUREVISIBLE: {
      HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
      if (!d.nodes.count(item)) return FALSE;
      if (d.view) {
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(d.store), &d.nodes[item].iter);
        if (message == TVM_EXPAND) {
          // FALSE opens this row alone, not the branches below it.
          gtk_tree_view_expand_row(GTK_TREE_VIEW(d.view), path, FALSE);
        } else {
          // Its parents open and the item scrolled into view; the item itself stays as it is.
          GtkTreePath* parent = gtk_tree_path_copy(path);
          // Path 3:1 goes up to 3, which is opened; a top-level path goes up to depth 0 and there
          // is nothing to open.
          if (gtk_tree_path_up(parent) && gtk_tree_path_get_depth(parent) > 0)
            gtk_tree_view_expand_to_path(GTK_TREE_VIEW(d.view), parent);
          gtk_tree_path_free(parent);
          // The scroll is skipped while the view has no window of its own yet.
          if (gtk_widget_get_realized(d.view))
            gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(d.view), path, nullptr, FALSE, 0, 0);
        }
        gtk_tree_path_free(path);
      }
      return TRUE;
    }
    // Asks for the arrow keys, so that dialog navigation leaves them to the tree.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

}  // namespace kp::dialogs
