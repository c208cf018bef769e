// "SysTreeView32": items with a text and a parameter under a parent, one
// selected item (the caret). A selection change is asked for first
// (TVN_SELCHANGINGA; a non-zero answer refuses it) and then reported
// (TVN_SELCHANGEDA), whether the user or TVM_SELECTITEM makes it.
#include <algorithm>
#include <cstring>
#include <map>

#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

struct TreeNode {
  HTREEITEM parent;
  std::string text;  // CP932
  LPARAM param = 0;
  GtkTreeIter iter{};
  std::vector<HTREEITEM> children;
};

struct TreeData {
  GtkTreeStore* store = nullptr;
  GtkWidget* view = nullptr;
  std::map<HTREEITEM, TreeNode> nodes;
  std::vector<HTREEITEM> roots;
  HTREEITEM selected = nullptr;
  ULONG_PTR next = 0x100;
  bool changing = false;  // a selection change is being asked for or made
};

void FreeTreeData(TreeData* data) {
  if (!data) return;
  if (data->store) g_object_unref(data->store);
  delete data;
}

namespace {

HTREEITEM ItemOfIter(TreeData& d, GtkTreeIter* iter) {
  gint64 key = 0;
  gtk_tree_model_get(GTK_TREE_MODEL(d.store), iter, 1, &key, -1);
  return reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(key));
}

void FillItem(const TreeData& d, HTREEITEM item, TVITEMA* out) {
  *out = TVITEMA{};
  out->mask = TVIF_HANDLE | TVIF_PARAM;
  out->hItem = item;
  auto found = d.nodes.find(item);
  if (found != d.nodes.end()) out->lParam = found->second.param;
}

// Asks, makes and reports a selection change; false when refused.
bool ChangeSelection(HWND window, TreeData& d, HTREEITEM item, UINT action) {
  if (item == d.selected) return true;
  if (item && !d.nodes.count(item)) return false;
  NMTREEVIEWA change{};
  change.action = action;
  FillItem(d, d.selected, &change.itemOld);
  FillItem(d, item, &change.itemNew);
  d.changing = true;
  const LRESULT refused = SendNotify(window, TVN_SELCHANGINGA, &change.hdr);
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
      gtk_tree_view_expand_to_path(GTK_TREE_VIEW(d.view), path);
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(d.view), path, nullptr, FALSE);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    } else {
      gtk_tree_selection_unselect_all(selection);
    }
  }
  d.changing = false;
  change = NMTREEVIEWA{};
  change.action = action;
  FillItem(d, item, &change.itemNew);
  SendNotify(window, TVN_SELCHANGEDA, &change.hdr);
  return true;
}

// GTK asks before it selects a row: the change is made (or refused) here.
gboolean AllowSelect(GtkTreeSelection*, GtkTreeModel* model, GtkTreePath* path,
                     gboolean currentlySelected, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->tree) return TRUE;
  TreeData& d = *c->tree;
  if (d.changing || currentlySelected) return TRUE;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(model, &iter, path)) return FALSE;
  return ChangeSelection(window, d, ItemOfIter(d, &iter), TVC_BYMOUSE) ? TRUE : FALSE;
}

void RemoveNode(TreeData& d, HTREEITEM item) {
  auto found = d.nodes.find(item);
  if (found == d.nodes.end()) return;
  for (HTREEITEM child : std::vector<HTREEITEM>(found->second.children)) RemoveNode(d, child);
  if (d.selected == item) d.selected = nullptr;
  d.nodes.erase(item);
}

}  // namespace

bool UserSelectTreeItem(HWND tree, HTREEITEM item) {
  Control* c = FindControl(tree);
  if (!c || !c->tree || !IsWindowEnabled(tree)) return false;
  TreeData& d = *c->tree;
  if (d.view && item && d.nodes.count(item)) {
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(d.store), &d.nodes[item].iter);
    gtk_tree_view_expand_to_path(GTK_TREE_VIEW(d.view), path);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view)), path);
    gtk_tree_path_free(path);
    c = FindControl(tree);
    return c && c->tree && c->tree->selected == item;
  }
  return ChangeSelection(tree, d, item, TVC_BYMOUSE);
}

LRESULT TreeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_CREATE) {
    c->tree = new TreeData;
    if (DialogContainer(c->parent)) {
      TreeData& d = *c->tree;
      d.store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_INT64);
      d.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(d.store));
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(d.view), FALSE);
      gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.view), -1, "",
                                                  gtk_cell_renderer_text_new(), "text", 0,
                                                  nullptr);
      GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view));
      gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
      gtk_tree_selection_set_select_function(selection, &AllowSelect, window, nullptr);
      GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
      gtk_container_add(GTK_CONTAINER(scroller), d.view);
      AttachWidget(*c, scroller, d.view);
    }
    return 0;
  }
  if (!c->tree) return CommonOrDefault(*c, message, wParam, lParam);
  TreeData& d = *c->tree;
  switch (message) {
    case TVM_INSERTITEMA: {
      const auto* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
      if (!insert) return 0;
      HTREEITEM parent = insert->hParent == TVI_ROOT ? nullptr : insert->hParent;
      if (parent && !d.nodes.count(parent)) return 0;
      HTREEITEM item = reinterpret_cast<HTREEITEM>(d.next);
      d.next += 0x10;
      TreeNode node;
      node.parent = parent;
      if (insert->item.mask & TVIF_TEXT) node.text = insert->item.pszText ? insert->item.pszText : "";
      if (insert->item.mask & TVIF_PARAM) node.param = insert->item.lParam;
      std::vector<HTREEITEM>& siblings = parent ? d.nodes[parent].children : d.roots;
      const bool first = insert->hInsertAfter == TVI_FIRST;
      if (d.store) {
        GtkTreeIter* parentIter = parent ? &d.nodes[parent].iter : nullptr;
        gtk_tree_store_insert_with_values(d.store, &node.iter, parentIter, first ? 0 : -1, 0,
                                          ToUtf8(node.text.c_str()).c_str(), 1,
                                          static_cast<gint64>(reinterpret_cast<ULONG_PTR>(item)),
                                          -1);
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
      if (item == TVI_ROOT || !item) {
        d.nodes.clear();
        d.roots.clear();
        d.selected = nullptr;
        if (d.store) gtk_tree_store_clear(d.store);
      } else if (d.nodes.count(item)) {
        TreeNode& node = d.nodes[item];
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
          return d.nodes.count(item) && !d.nodes[item].children.empty()
                     ? reinterpret_cast<LRESULT>(d.nodes[item].children.front())
                     : 0;
        case TVGN_PARENT:
          return d.nodes.count(item) ? reinterpret_cast<LRESULT>(d.nodes[item].parent) : 0;
        case TVGN_NEXT: {
          if (!d.nodes.count(item)) return 0;
          const std::vector<HTREEITEM>& siblings =
              d.nodes[item].parent ? d.nodes[d.nodes[item].parent].children : d.roots;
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
      if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const size_t n = std::min(node.text.size(), static_cast<size_t>(item->cchTextMax - 1));
        memcpy(item->pszText, node.text.data(), n);
        item->pszText[n] = '\0';
      }
      return TRUE;
    }
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(d.nodes.size());
    case TVM_EXPAND:
      return d.nodes.count(reinterpret_cast<HTREEITEM>(lParam)) ? TRUE : FALSE;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    default:
      return CommonOrDefault(*c, message, wParam, lParam);
  }
}

}  // namespace kp::dialogs
