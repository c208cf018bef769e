// "SysListView32" in report mode: columns, rows with a parameter and
// sub-item texts, single selection, custom draw of cell backgrounds. The rows
// are kept here; the GtkListStore holds one key per row and the cells are
// drawn from the rows.
#include <algorithm>
#include <cstring>
#include <memory>

#include "dialogs/DialogsInternal.h"
#include "dialogs/ListViewColumns.h"

namespace kp::dialogs {

// Answers list-view messages in ListViewProc from the vectors of ListData and mirrors the result
// into a GTK tree view when the control has a dialog container; without one the same messages work
// on the vectors alone. Program changes go from message to vectors to widgets. User actions come
// back through GTK signal handlers, which update the vectors and then notify with the Win32 codes.
// Because GTK raises the same signals for both, code that changes the widgets for the program
// raises the control's updating count around the call, and the selection, width and order handlers
// return at once while it is nonzero.
struct ListRow {
  int key;
  std::vector<std::string> texts;  // CP932, by sub-item
  LPARAM param = 0;
  UINT state = 0;
};

// Positions in rows match positions in the store, while columnFormats, widths and columns are
// indexed by column number and grow together with order. Code that changes one of these has to
// keep the others in step, since indexes are taken across them without further checks.
struct ListData {
  GtkListStore* store = nullptr;
  GtkWidget* view = nullptr;
  std::vector<std::unique_ptr<ListRow>> rows;
  std::vector<int> columnFormats;
  std::vector<int> widths;                  // by column
  std::vector<int> order;                   // the column order array: columns left to right
  std::vector<GtkTreeViewColumn*> columns;  // by column (null without GTK)
  // Source of row keys, counted up on each insert and not wound back when rows are deleted. A key
  // therefore stays with its row while deletes and inserts shift the row's index.
  int nextKey = 1;
  DWORD extendedStyle = 0;
  // Custom draw of the paint in progress.
  LRESULT prepaintAnswer = CDRF_DODEFAULT;
  // Row that itemAnswer belongs to, or -1 when no row has been asked yet in this paint.
  int itemRow = -1;
  LRESULT itemAnswer = CDRF_DODEFAULT;
};

void FreeListData(ListData* data) {
  if (!data) return;
  // Drops the reference taken by gtk_list_store_new; the tree view holds its own reference to the
  // model, so the order in which the two go away does not matter.
  if (data->store) g_object_unref(data->store);
  delete data;
}

namespace {

int RowOfKey(const ListData& d, int key) {
  // Linear search, run for each rendered cell. A result of -1 means the key has no row, and
  // callers then leave the row alone.
  for (size_t i = 0; i < d.rows.size(); ++i)
    if (d.rows[i]->key == key) return static_cast<int>(i);
  return -1;
}

bool IterOfRow(ListData& d, int row, GtkTreeIter* iter) {
  // Also false when there is no store, which lets callers skip their GTK step without testing for
  // it themselves.
  return d.store && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(d.store), iter, nullptr, row);
}

COLORREF Colour(DWORD bgr) { return bgr; }

// The custom-draw answers for one cell, as a paint asks for them.
COLORREF CellCustomDraw(HWND window, ListData& d, int row, int column, bool newPaint) {
  // Opens a paint outside GTK's own drawing. In a real paint OnViewDraw has done the same two
  // steps beforehand, so RenderCell passes false.
  if (newPaint) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    d.prepaintAnswer = SendNotify(window, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    d.itemRow = -1;
  }
  // The owner has to opt in at each stage: without this bit in the prepaint answer no item or
  // sub-item notification is sent and the cell keeps its default background.
  if (!(d.prepaintAnswer & CDRF_NOTIFYITEMDRAW)) return CLR_DEFAULT;
  const ListRow& r = *d.rows[static_cast<size_t>(row)];
  // The item stage is asked once per row and its answer reused for the row's other cells. Column 0
  // asks again even for the same row, so drawing a row afresh does not run on an old answer. For
  // cells (4,0), (4,1), (5,1) the item stage is sent for the first and third.
  if (d.itemRow != row || column == 0) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    draw.nmcd.lItemlParam = r.param;
    draw.clrText = CLR_DEFAULT;
    draw.clrTextBk = CLR_DEFAULT;
    d.itemAnswer = SendNotify(window, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    d.itemRow = row;
  }
  if (!(d.itemAnswer & CDRF_NOTIFYSUBITEMDRAW)) return CLR_DEFAULT;
  NMLVCUSTOMDRAW draw{};
  draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
  draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
  draw.nmcd.lItemlParam = r.param;
  draw.iSubItem = column;
  // Preset so that an owner which leaves the colours alone yields CLR_DEFAULT, which RenderCell
  // takes as no background of its own.
  draw.clrText = CLR_DEFAULT;
  draw.clrTextBk = CLR_DEFAULT;
  SendNotify(window, NM_CUSTOMDRAW, &draw.nmcd.hdr);
  // The colour is read from the structure the owner may have written to; the return value of the
  // sub-item stage is not used.
  return Colour(draw.clrTextBk);
}

// Per-column data for RenderCell, owned by the GTK column and deleted by the destroy callback
// given with the cell data function. It holds the window rather than a ListData pointer, so each
// call looks the control up again.
struct CellContext {
  HWND window;
  int column;
};

void RenderCell(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model,
                GtkTreeIter* iter, gpointer data) {
  const auto* cell = static_cast<const CellContext*>(data);
  Control* c = FindControl(cell->window);
  if (!c || !c->list) return;
  ListData& d = *c->list;
  gint key = 0;
  gtk_tree_model_get(model, iter, 0, &key, -1);
  // The iterator yields a key, not an index, so the row is looked up before its texts and
  // parameter can be read.
  const int row = RowOfKey(d, key);
  if (row < 0) return;
  const ListRow& r = *d.rows[static_cast<size_t>(row)];
  const size_t column = static_cast<size_t>(cell->column);
  // A row's texts reach just as far as the highest sub-item set so far, so a column beyond them
  // shows as empty.
  const std::string text = column < r.texts.size() ? ToUtf8(r.texts[column].c_str()) : "";
  g_object_set(renderer, "text", text.c_str(), nullptr);
  const COLORREF back = CellCustomDraw(cell->window, d, row, cell->column, false);
  if (back == CLR_DEFAULT || back == CLR_NONE) {
    // One renderer serves all rows of a column, so a background set for the previous row has to be
    // switched off explicitly or it would carry over to this cell.
    g_object_set(renderer, "cell-background-set", FALSE, nullptr);
  } else {
    // COLORREF keeps red in the low byte and blue in the third: 0x00FF8000 gives red 0, green
    // 128/255 and blue 1.
    GdkRGBA rgba{(back & 0xFF) / 255.0, ((back >> 8) & 0xFF) / 255.0, ((back >> 16) & 0xFF) / 255.0,
                 1.0};
    g_object_set(renderer, "cell-background-rgba", &rgba, nullptr);
  }
}

// Runs ahead of the tree view's own drawing, so the prepaint answer is fresh and the row cache
// empty before the cells are rendered. Returning FALSE lets GTK go on to draw them.
gboolean OnViewDraw(GtkWidget*, cairo_t*, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (c && c->list) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    c->list->prepaintAnswer = SendNotify(window, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    c->list->itemRow = -1;
  }
  return FALSE;
}

// Changes a row's state and reports it (LVN_ITEMCHANGED) when it changed.
void SetRowState(HWND window, ListData& d, int row, UINT state, UINT mask) {
  ListRow& r = *d.rows[static_cast<size_t>(row)];
  const UINT old = r.state;
  // Bits outside mask keep their value. With selected (2) and focused (1) both set, state 0 and
  // mask 2 give 3 & ~2 = 1, so the focus stays.
  const UINT now = (old & ~mask) | (state & mask);
  // Unchanged state ends here without a notification, so selecting a row that is already selected,
  // as the click after a selection change does, reports nothing twice.
  if (now == old) return;
  r.state = now;
  // Only a flip of the selected bit concerns GTK; focus is kept in the row state alone.
  if ((now ^ old) & LVIS_SELECTED) {
    if (GtkTreeSelection* selection =
            d.view ? gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view)) : nullptr) {
      GtkTreeIter iter;
      if (IterOfRow(d, row, &iter)) {
        Control* c = FindControl(window);
        // Without this the select or unselect call would come back through OnSelectionChanged and
        // be handled as a user's choice.
        if (c) ++c->updating;
        if (now & LVIS_SELECTED)
          gtk_tree_selection_select_iter(selection, &iter);
        else
          gtk_tree_selection_unselect_iter(selection, &iter);
        if (c) --c->updating;
      }
    }
  }
  NMLISTVIEW change{};
  change.iItem = row;
  change.uNewState = now;
  change.uOldState = old;
  change.uChanged = LVIF_STATE;
  change.lParam = r.param;
  SendNotify(window, LVN_ITEMCHANGED, &change.hdr);
}

void SelectOnly(HWND window, ListData& d, int row) {
  // The other rows are cleared before the new one is set, so the owner hears of the deselection
  // first. A row of -1 matches no index, so it clears the whole selection and sets nothing.
  for (size_t i = 0; i < d.rows.size(); ++i)
    if (static_cast<int>(i) != row && (d.rows[i]->state & LVIS_SELECTED))
      SetRowState(window, d, static_cast<int>(i), 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row >= 0 && row < static_cast<int>(d.rows.size()))
    SetRowState(window, d, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->list || c->updating) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  int row = -1;
  if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
    gint key = 0;
    gtk_tree_model_get(model, &iter, 0, &key, -1);
    row = RowOfKey(*c->list, key);
  }
  // An empty GTK selection changes no row state here; clearing by a click on blank space goes
  // through ClickListRow with -1.
  if (row >= 0) SelectOnly(window, *c->list, row);
}

gboolean OnButtonRelease(GtkWidget* view, GdkEventButton* event, gpointer data) {
  // Left button only. FALSE in every path leaves the event to GTK's own handling.
  if (event->button != 1) return FALSE;
  GtkTreePath* path = nullptr;
  // Stays -1 when the click hits no row, and that value is passed on to clear the selection and
  // report a click on no item.
  int row = -1;
  if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), static_cast<gint>(event->x),
                                    static_cast<gint>(event->y), &path, nullptr, nullptr,
                                    nullptr)) {
    row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
  ClickListRow(static_cast<HWND>(data), row);
  return FALSE;
}

void InsertGtkRow(ListData& d, int row, int key) {
  if (!d.store) return;
  GtkTreeIter iter;
  // Inserting and setting the key in one call means the new store row is not seen with an unset
  // key.
  gtk_list_store_insert_with_values(d.store, &iter, row, 0, key, -1);
}

void RefreshRow(ListData& d, int row) {
  GtkTreeIter iter;
  if (!IterOfRow(d, row, &iter)) return;
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(d.store), &iter);
  // The store's key does not change when a text or state does, so GTK has to be told by hand that
  // the row needs drawing again.
  gtk_tree_model_row_changed(GTK_TREE_MODEL(d.store), path, &iter);
  gtk_tree_path_free(path);
}

void CopyText(const std::string& text, LPSTR out, int size) {
  if (!out || size <= 0) return;
  // Leaves one byte for the terminator: with size 5, "abcdef" is stored as "abcd" plus the zero.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

LRESULT SetItem(HWND window, ListData& d, const LVITEMA* item) {
  if (!item || item->iItem < 0 || item->iItem >= static_cast<int>(d.rows.size()) ||
      item->iSubItem < 0)
    return FALSE;
  ListRow& r = *d.rows[static_cast<size_t>(item->iItem)];
  if (item->mask & LVIF_TEXT) {
    // Writing sub-item 3 of a row with one text grows it to four, with the skipped ones empty.
    if (r.texts.size() <= static_cast<size_t>(item->iSubItem))
      r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
    r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : "";
  }
  // The parameter belongs to the row as a whole, so it is accepted with sub-item 0 and ignored
  // with others.
  if ((item->mask & LVIF_PARAM) && item->iSubItem == 0) r.param = item->lParam;
  if (item->mask & LVIF_STATE) SetRowState(window, d, item->iItem, item->state, item->stateMask);
  RefreshRow(d, item->iItem);
  return TRUE;
}

void NotifyHeader(HWND window, UINT code, int column) {
  NMHEADERA header{};
  header.iItem = column;
  SendNotify(window, code, &header.hdr);
}

int ColumnOf(const ListData& d, GtkTreeViewColumn* column) {
  for (size_t i = 0; i < d.columns.size(); ++i)
    if (d.columns[i] == column) return static_cast<int>(i);
  return -1;
}

// The user resized a column (GTK sets its fixed width while the header's
// edge is dragged).
void OnColumnWidth(GObject* object, GParamSpec*, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->list || c->updating) return;
  ListData& d = *c->list;
  const int column = ColumnOf(d, GTK_TREE_VIEW_COLUMN(object));
  if (column < 0) return;
  const int width = gtk_tree_view_column_get_fixed_width(GTK_TREE_VIEW_COLUMN(object));
  // Drops values that are no real width and repeats of the stored one, so the owner is told once
  // per actual change.
  if (width <= 0 || width == d.widths[static_cast<size_t>(column)]) return;
  // Stored before notifying, so an owner that asks for the width in its handler gets the new one.
  d.widths[static_cast<size_t>(column)] = width;
  NotifyHeader(window, HDN_ENDTRACKA, column);
}

// The user dropped a column at a new place.
void OnColumnsChanged(GtkTreeView* view, gpointer data) {
  HWND window = static_cast<HWND>(data);
  Control* c = FindControl(window);
  if (!c || !c->list || c->updating) return;
  ListData& d = *c->list;
  GList* shown = gtk_tree_view_get_columns(view);
  std::vector<int> order;
  for (GList* it = shown; it; it = it->next)
    order.push_back(ColumnOf(d, GTK_TREE_VIEW_COLUMN(it->data)));
  g_list_free(shown);
  // A differing count means the view's columns and the order array do not match up, as while
  // columns are being added or removed; such a state is not taken as a drop.
  if (order.size() != d.order.size() || order == d.order) return;
  d.order = order;
  // The order is compared as a whole, without working out which column moved, so the item is given
  // as -1.
  NotifyHeader(window, HDN_ENDDRAG, -1);
}

// Puts the GTK columns in the order array's order.
void ShowOrder(ListData& d) {
  if (!d.view) return;
  // A null predecessor puts the first column at the far left; each later one then goes directly
  // after the one before it. Every move can raise "columns-changed", so the caller must hold the
  // updating count or half-finished orders would be stored.
  GtkTreeViewColumn* previous = nullptr;
  for (int column : d.order) {
    GtkTreeViewColumn* gtkColumn = d.columns[static_cast<size_t>(column)];
    gtk_tree_view_move_column_after(GTK_TREE_VIEW(d.view), gtkColumn, previous);
    previous = gtkColumn;
  }
}

void ApplyExtendedStyle(ListData& d) {
  if (!d.view) return;
  gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(d.view), (d.extendedStyle & LVS_EX_GRIDLINES)
                                                          ? GTK_TREE_VIEW_GRID_LINES_BOTH
                                                          : GTK_TREE_VIEW_GRID_LINES_NONE);
  for (GtkTreeViewColumn* column : d.columns)
    gtk_tree_view_column_set_reorderable(column, (d.extendedStyle & LVS_EX_HEADERDRAGDROP) != 0);
}

}  // namespace

bool UserResizeListColumn(HWND list, int column, int width) {
  Control* c = FindControl(list);
  if (!c || !c->list || !IsWindowEnabled(list) || width <= 0) return false;
  ListData& d = *c->list;
  if (column < 0 || column >= static_cast<int>(d.columns.size()) || !d.view) return false;
  gtk_tree_view_column_set_sizing(d.columns[static_cast<size_t>(column)],
                                  GTK_TREE_VIEW_COLUMN_FIXED);
  // The updating count is left alone on purpose of the signal: the width notification runs
  // OnColumnWidth, which stores the width and notifies the owner just as a drag does.
  gtk_tree_view_column_set_fixed_width(d.columns[static_cast<size_t>(column)], width);
  return true;
}

bool UserMoveListColumn(HWND list, int from, int to) {
  Control* c = FindControl(list);
  if (!c || !c->list || !IsWindowEnabled(list)) return false;
  ListData& d = *c->list;
  const int count = static_cast<int>(d.order.size());
  if (!d.view || !(d.extendedStyle & LVS_EX_HEADERDRAGDROP) || from < 0 || from >= count ||
      to < 0 || to >= count)
    return false;
  // As GTK moves a dropped column: after the one that comes before the drop place.
  std::vector<int> order = d.order;
  // Both from and to are places from the left, not column numbers. With order 0,1,2, moving place
  // 0 to place 2 gives 1,2 and then 1,2,0, so column 0 goes after column 2.
  const int column = order[static_cast<size_t>(from)];
  order.erase(order.begin() + from);
  order.insert(order.begin() + to, column);
  GtkTreeViewColumn* previous =
      to == 0 ? nullptr : d.columns[static_cast<size_t>(order[static_cast<size_t>(to - 1)])];
  // The local order serves to find the predecessor; the stored one is updated by OnColumnsChanged
  // when GTK reports the move.
  gtk_tree_view_move_column_after(GTK_TREE_VIEW(d.view), d.columns[static_cast<size_t>(column)],
                                  previous);
  return true;
}

bool ClickListRow(HWND list, int row) {
  Control* c = FindControl(list);
  if (!c || !c->list || !IsWindowEnabled(list)) return false;
  ListData& d = *c->list;
  // Only the upper end is refused, since a negative row stands for a click beside the rows.
  if (row >= static_cast<int>(d.rows.size())) return false;
  // Selection is settled before NM_CLICK, so the click handler can already query the newly
  // selected row.
  SelectOnly(list, d, row);
  NMITEMACTIVATE click{};
  click.iItem = row;
  click.lParam = row >= 0 ? d.rows[static_cast<size_t>(row)]->param : 0;
  SendNotify(list, NM_CLICK, &click.hdr);
  return true;
}

COLORREF ListCellBackground(HWND list, int row, int column) {
  Control* c = FindControl(list);
  if (!c || !c->list || row < 0 || row >= static_cast<int>(c->list->rows.size()))
    return CLR_DEFAULT;
  return CellCustomDraw(list, *c->list, row, column, true);
}

LRESULT ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_CREATE) {
    c->list = new ListData;
    if (DialogContainer(c->parent)) {
      ListData& d = *c->list;
      d.store = gtk_list_store_new(1, G_TYPE_INT);
      d.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(d.store));
      gtk_tree_view_set_headers_clickable(GTK_TREE_VIEW(d.view), FALSE);
      gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view)),
                                  GTK_SELECTION_SINGLE);
      g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.view)), "changed",
                       G_CALLBACK(&OnSelectionChanged), window);
      g_signal_connect(d.view, "button-release-event", G_CALLBACK(&OnButtonRelease), window);
      g_signal_connect(d.view, "draw", G_CALLBACK(&OnViewDraw), window);
      g_signal_connect(d.view, "columns-changed", G_CALLBACK(&OnColumnsChanged), window);
      GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
      gtk_container_add(GTK_CONTAINER(scroller), d.view);
      AttachWidget(*c, scroller, d.view);
    }
    return 0;
  }
  // Messages that arrive before WM_CREATE has made the list data get the common handling, so the
  // code below can rely on d.
  if (!c->list) return CommonOrDefault(*c, message, wParam, lParam);
  ListData& d = *c->list;
  const int count = static_cast<int>(d.rows.size());
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      const auto* column = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (!column) return -1;
      // An index past the end is pulled back to it and appends; one inside the existing columns is
      // refused. With two columns, 7 becomes 2 and is accepted, while 1 returns -1.
      const int at =
          std::clamp(static_cast<int>(wParam), 0, static_cast<int>(d.columnFormats.size()));
      if (at != static_cast<int>(d.columnFormats.size())) return -1;  // appended only
      d.columnFormats.push_back((column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT);
      d.widths.push_back((column->mask & LVCF_WIDTH) ? std::max(1, column->cx) : 50);
      d.order.push_back(at);
      d.columns.push_back(nullptr);
      if (d.view) {
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        const int fmt = d.columnFormats.back();
        g_object_set(renderer, "xalign",
                     fmt == LVCFMT_CENTER  ? 0.5
                     : fmt == LVCFMT_RIGHT ? 1.0
                                           : 0.0,
                     nullptr);
        GtkTreeViewColumn* gtkColumn = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(
            gtkColumn, (column->mask & LVCF_TEXT) ? ToUtf8(column->pszText).c_str() : "");
        gtk_tree_view_column_pack_start(gtkColumn, renderer, TRUE);
        if (column->mask & LVCF_WIDTH) {
          gtk_tree_view_column_set_sizing(gtkColumn, GTK_TREE_VIEW_COLUMN_FIXED);
          gtk_tree_view_column_set_fixed_width(gtkColumn, d.widths.back());
        }
        gtk_tree_view_column_set_resizable(gtkColumn, TRUE);
        auto* context = new CellContext{window, at};
        gtk_tree_view_column_set_cell_data_func(
            gtkColumn, renderer, &RenderCell, context,
            [](gpointer p) { delete static_cast<CellContext*>(p); });
        // Appending raises "columns-changed", which must not pass for a user's drop.
        ++c->updating;
        gtk_tree_view_append_column(GTK_TREE_VIEW(d.view), gtkColumn);
        --c->updating;
        d.columns.back() = gtkColumn;
        // Connected after the initial width is set and the column is recorded, so creation causes
        // no resize notification and ColumnOf can find the column later.
        g_signal_connect(gtkColumn, "notify::fixed-width", G_CALLBACK(&OnColumnWidth), window);
        // Repeated per insert because the reorderable flag sits on each column, and a new one has
        // to pick up a style set earlier.
        ApplyExtendedStyle(d);
      }
      return at;
    }
    case LVM_INSERTITEMA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (!item || item->iSubItem != 0) return -1;
      // Out-of-range positions are clamped, so a very large index appends and a negative one
      // inserts at the top.
      const int at = std::clamp(item->iItem, 0, count);
      auto row = std::make_unique<ListRow>();
      row->key = d.nextKey++;
      row->texts.resize(1);
      if (item->mask & LVIF_TEXT) row->texts[0] = item->pszText ? item->pszText : "";
      if (item->mask & LVIF_PARAM) row->param = item->lParam;
      // Read before the move below, which leaves row empty.
      const int key = row->key;
      // The row goes in before its store entry, so GTK finds a matching row for any key it meets
      // while handling the insert.
      d.rows.insert(d.rows.begin() + at, std::move(row));
      InsertGtkRow(d, at, key);
      if ((item->mask & LVIF_STATE) && (item->stateMask & item->state))
        SetRowState(window, d, at, item->state, item->stateMask);
      return at;
    }
    case LVM_SETITEMA: return SetItem(window, d, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (!item) return FALSE;
      // Works on a copy so that the caller's structure keeps its own index and mask; the row comes
      // from wParam and just the text is applied.
      LVITEMA copy = *item;
      copy.iItem = static_cast<int>(wParam);
      copy.mask = LVIF_TEXT;
      return SetItem(window, d, &copy);
    }
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (!item) return FALSE;
      const int row = static_cast<int>(static_cast<INT_PTR>(wParam));
      // Index -1 applies the change to every row, each reporting for itself if it changed.
      if (row == -1) {
        for (int i = 0; i < count; ++i) SetRowState(window, d, i, item->state, item->stateMask);
        return TRUE;
      }
      if (row < 0 || row >= count) return FALSE;
      // Under single selection the others lose their selected bit before this row gains it. Their
      // focus bit is left, as the mask covers selection alone.
      if ((item->stateMask & item->state & LVIS_SELECTED) && (c->style & LVS_SINGLESEL))
        for (int i = 0; i < count; ++i)
          if (i != row) SetRowState(window, d, i, 0, LVIS_SELECTED);
      SetRowState(window, d, row, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      const int row = static_cast<int>(wParam);
      return row >= 0 && row < count ? d.rows[static_cast<size_t>(row)]->state & lParam : 0;
    }
    case LVM_GETITEMA:
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      const int row =
          message == LVM_GETITEMA ? (item ? item->iItem : -1) : static_cast<int>(wParam);
      if (!item || row < 0 || row >= count || item->iSubItem < 0) return FALSE;
      const ListRow& r = *d.rows[static_cast<size_t>(row)];
      const std::string text = static_cast<size_t>(item->iSubItem) < r.texts.size()
                                   ? r.texts[static_cast<size_t>(item->iSubItem)]
                                   : std::string();
      if (message == LVM_GETITEMTEXTA) {
        CopyText(text, item->pszText, item->cchTextMax);
        // Length copied without the terminator: 3 for a six-byte text and a buffer of 4. The inner
        // max keeps a zero buffer size from turning into a huge unsigned value.
        return static_cast<LRESULT>(
            std::min<size_t>(text.size(), std::max(0, item->cchTextMax - 1)));
      }
      if (item->mask & LVIF_TEXT) CopyText(text, item->pszText, item->cchTextMax);
      if (item->mask & LVIF_PARAM) item->lParam = r.param;
      if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
      return TRUE;
    }
    case LVM_GETITEMCOUNT: return count;
    case LVM_GETNEXTITEM: {
      const int start = static_cast<int>(static_cast<INT_PTR>(wParam));
      // The search starts after the given row, so -1 begins at row 0 and passing back each result
      // walks the list. Without LVNI_SELECTED the next row of any state matches.
      for (int i = std::max(0, start + 1); i < count; ++i)
        if (!(LOWORD(lParam) & LVNI_SELECTED) ||
            (d.rows[static_cast<size_t>(i)]->state & LVIS_SELECTED))
          return i;
      return -1;
    }
    case LVM_DELETEITEM: {
      const int row = static_cast<int>(wParam);
      if (row < 0 || row >= count) return FALSE;
      GtkTreeIter iter;
      // Removing the selected store row makes GTK raise "changed" while the store is already one
      // row shorter than rows; the count keeps OnSelectionChanged from acting on mismatched
      // positions.
      ++c->updating;
      if (IterOfRow(d, row, &iter)) gtk_list_store_remove(d.store, &iter);
      --c->updating;
      d.rows.erase(d.rows.begin() + row);
      return TRUE;
    }
    case LVM_DELETEALLITEMS:
      ++c->updating;
      if (d.store) gtk_list_store_clear(d.store);
      --c->updating;
      d.rows.clear();
      return TRUE;
    case LVM_ENSUREVISIBLE: return wParam < static_cast<WPARAM>(count);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD previous = d.extendedStyle;
      // A zero wParam means all bits are replaced. Otherwise, with style 0x21, mask 0x20 and value
      // 0, the result is 0x01.
      const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      d.extendedStyle = (d.extendedStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      ApplyExtendedStyle(d);
      return previous;
    }
    case LVM_GETCOLUMNWIDTH: return wParam < d.widths.size() ? d.widths[wParam] : 0;
    case LVM_SETCOLUMNWIDTH: {
      // The low word is read as signed, so negative special values come out below zero and are
      // refused by the next check.
      const int width = static_cast<int>(static_cast<short>(LOWORD(lParam)));
      if (wParam >= d.widths.size() || width <= 0) return FALSE;
      d.widths[wParam] = width;
      // The new width is already stored and the handler held off, so a width set by message does
      // not send the header notification of a user's drag.
      ++c->updating;
      if (d.columns[wParam]) {
        gtk_tree_view_column_set_sizing(d.columns[wParam], GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(d.columns[wParam], width);
      }
      --c->updating;
      return TRUE;
    }
    case LVM_GETCOLUMNORDERARRAY: {
      auto* out = reinterpret_cast<INT*>(lParam);
      if (!out || wParam != d.order.size()) return FALSE;
      std::copy(d.order.begin(), d.order.end(), out);
      return TRUE;
    }
    case LVM_SETCOLUMNORDERARRAY: {
      const auto* in = reinterpret_cast<const INT*>(lParam);
      if (!in || wParam != d.order.size()) return FALSE;
      std::vector<int> order(in, in + wParam);
      std::vector<int> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      // Accepts only a rearrangement of 0 to n-1: 2,0,1 sorts to 0,1,2 and passes, 0,0,2 fails at
      // index 1. ShowOrder uses the entries as indexes into columns, so duplicates or out-of-range
      // numbers must stop here, before the stored order is touched.
      for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] != static_cast<int>(i)) return FALSE;
      d.order = std::move(order);
      ++c->updating;
      ShowOrder(d);
      --c->updating;
      return TRUE;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return d.extendedStyle;
    // Asks the dialog to leave the arrow keys to the list instead of moving the focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return CommonOrDefault(*c, message, wParam, lParam);
  }
}

}  // namespace kp::dialogs
