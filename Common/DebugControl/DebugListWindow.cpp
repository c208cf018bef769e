/*
 * Builds two Win32 debug windows: one filled by a report list, and a log window that keeps one
 * such list per named page below a drop-down box. A window procedure finds its object in the
 * window's user data, deals with creation and final teardown itself, and passes the rest to
 * HandleMessage, which tries the shared frame handling first. The list control is subclassed so
 * that data attached to rows is released before the rows disappear. Column widths and order are
 * read back from the live list, carried from page to page and saved with the window rectangle.
 * Closing only hides a window; its contents last until it is destroyed.
 */
#include "Common/DebugControl/DebugListWindow.h"

#include <algorithm>
#include <cstring>

#include "Lib/app/Log.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/Dialog.h"
#include "dialogs/ListViewColumns.h"
#include "gdi/Gdi.h"

namespace {

constexpr char kListClass[] = "KpDebugListWindow";
constexpr char kLogClass[] = "KpDebugMultiPageLogWindow";
constexpr UINT_PTR kFocusTimer = 1;

// A negative height asks for a character height of 12 rather than a cell height. The caller owns
// the font and deletes it in its Destroy.
HFONT MakeListFont() {
  return CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, FIXED_PITCH,
                     "ＭＳ ゴシック");
}

// A class already registered under the name counts as success, so opening a second window is no
// error. The existing class's procedure is not compared.
bool RegisterClassOnce(const char* name, WNDPROC procedure) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(nullptr, name, &existing)) return true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = KP_CS_HOSTED | KP_CS_FRAME;
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = name;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  if (RegisterClassExA(&wc) == 0) {
    LOG_ERROR("the window class \"%s\" could not be registered", name);
    return false;
  }
  return true;
}

// The object of a window (its user data), taken from the creation record on
// WM_NCCREATE.
template <class T>
T* ObjectOf(HWND window, UINT message, LPARAM lParam) {
  // Messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, find no user data and yield
  // null. The window procedures answer null with the default handling.
  if (message == WM_NCCREATE) {
    auto* object = static_cast<T*>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    return nullptr;  // the frame is made by the default handling
  }
  return reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The normal rectangle of a window and its list's columns.
SDebugWindowPlacement PlacementOf(HWND window, const std::vector<INT>& widths,
                                  const std::vector<INT>& order) {
  SDebugWindowPlacement placement;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  // The normal position is the restored rectangle, so a minimized or maximized window saves its
  // ordinary size. If the call fails, the rectangle keeps the structure's initial values.
  if (GetWindowPlacement(window, &wp)) {
    placement.left = wp.rcNormalPosition.left;
    placement.top = wp.rcNormalPosition.top;
    placement.width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
    placement.height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
  }
  placement.widths = widths;
  placement.order = order;
  return placement;
}

// Both the ANSI and the Unicode code for the end of a resize are accepted; the drag code reports a
// changed column order.
bool IsHeaderChange(const NMHDR* header) {
  return header->code == HDN_ENDTRACKA || header->code == HDN_ENDTRACKW ||
         header->code == HDN_ENDDRAG;
}

}  // namespace

// --- what both share --------------------------------------------------------------------------

void CDebugWindowFrame::SetFrame(const char* placementFile, HWND activationTarget,
                                 UINT activationMessage) {
  // A null path becomes an empty one, which makes OpenTopLevel skip loading a placement.
  m_placementFile = placementFile ? placementFile : "";
  m_activationTarget = activationTarget;
  m_activationMessage = activationMessage;
}

void CDebugWindowFrame::Show() {
  if (!m_window) return;
  // Beside the game, which keeps the focus (and runs) until the player
  // turns to the window.
  ShowWindow(m_window, SW_SHOWNA);
  m_shown = true;
}

// Hides the window instead of destroying it, so Show can bring it back with its contents. Clearing
// m_shown also tells Destroy that the placement has already been saved.
void CDebugWindowFrame::Close() {
  SavePlacement();
  if (m_window) ShowWindow(m_window, SW_HIDE);
  m_shown = false;
  if (m_activationTarget && IsWindow(m_activationTarget)) SetFocus(m_activationTarget);
}

void CDebugWindowFrame::Toggle() {
  if (m_shown)
    Close();
  else
    Show();
}

// Returns true when the message is finished, with *result as the window procedure's answer; false
// leaves it to the caller's own cases or the default handling.
bool CDebugWindowFrame::HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                           LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_ACTIVATE:
      // Only the low word is the activation state; the high word tells whether the window is
      // minimized. A message number of -1 means that no notice is wanted.
      if (LOWORD(wParam) != WA_INACTIVE && m_activationMessage != static_cast<UINT>(-1) &&
          m_activationTarget)
        SendMessageA(m_activationTarget, m_activationMessage, 0,
                     reinterpret_cast<LPARAM>(m_window));
      return true;
    // Must not reach the default handling, which would destroy the window.
    case WM_CLOSE: Close(); return true;
    case WM_DEBUG_SAVE_PLACEMENT: *result = SavePlacement() ? 1 : 0; return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The return value of OnNotify is ignored: every notification counts as handled, with
      // whatever answer it left in *result.
      if (header) OnNotify(header, result);
      return true;
    }
    case WM_COMMAND:
      return OnCommand(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam), result);
    case WM_MOUSEWHEEL:
      // Passes the wheel to the list, so it scrolls even when the focus is elsewhere in the
      // window.
      if (const HWND list = WheelList()) *result = SendMessageA(list, message, wParam, lParam);
      return true;
    case WM_DESTROY: Destroy(); return true;
    default: return false;
  }
}

// --- the list window -------------------------------------------------------------------------

CDebugListWindow::~CDebugListWindow() {
  // Destroy clears m_window on WM_DESTROY, so a list whose parent has already destroyed it is not
  // destroyed again.
  if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
}

bool CDebugListWindow::RegisterWindowClass() { return RegisterClassOnce(kListClass, &WindowProc); }

LRESULT CDebugListWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CDebugListWindow* self = ObjectOf<CDebugListWindow>(window, message, lParam);
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  // Runs inside CreateWindowExA, while m_creating still points to the caller's column description.
  // Answering -1 makes that call return null.
  if (message == WM_CREATE) return self->Create(window, self->m_creating) ? 0 : -1;
  if (message == WM_NCDESTROY) {
    // The last message of a window: with the link cut, nothing can reach the object through this
    // handle any more.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

// Sees messages before the list control does. Row data has to be released first, because once the
// control has dropped a row its lParam can no longer be read.
LRESULT CDebugListWindow::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CDebugListWindow*>(GetWindowLongPtrA(list, GWLP_USERDATA));
  if (!self) return DefWindowProcA(list, message, wParam, lParam);
  const WNDPROC original = self->m_listProc;
  switch (message) {
    case LVM_DELETEITEM:
      self->FreeRows(static_cast<int>(wParam), static_cast<int>(wParam) + 1);
      break;
    case LVM_DELETEALLITEMS:
    // WM_DESTROY matters when the list goes by itself. When its parent goes, the parent's
    // WM_DESTROY comes first and Destroy has already removed this procedure.
    case WM_DESTROY: self->FreeRows(0, self->GetRowCount()); break;
    default: break;
  }
  return CallWindowProcA(original, list, message, wParam, lParam);
}

bool CDebugListWindow::MakeWindow(const char* caption, DWORD style, HWND parent,
                                  const SDebugListCreateInfo& info) {
  if (!RegisterWindowClass()) return false;
  // Hands the columns to Create, which runs during the call below. It is cleared straight
  // afterwards because info belongs to the caller and may not outlive this method.
  m_creating = &info;
  const HWND window = CreateWindowExA(0, kListClass, caption, style, CW_USEDEFAULT, 0, 480, 320,
                                      parent, nullptr, nullptr, this);
  m_creating = nullptr;
  if (!window) {
    LOG_ERROR("the debug list window could not be made");
    // Create sets these members before it can fail, so they are reset here.
    m_window = m_list = nullptr;
    return false;
  }
  return true;
}

bool CDebugListWindow::OpenTopLevel(const char* caption, const SDebugListCreateInfo& info,
                                    const char* placementFile, HWND activationTarget,
                                    UINT activationMessage) {
  SetFrame(placementFile, activationTarget, activationMessage);
  if (!MakeWindow(caption, WS_OVERLAPPEDWINDOW, nullptr, info)) return false;
  SDebugWindowPlacement placement;
  // The placement is optional: if it cannot be loaded, the window keeps its default size and
  // columns and opening still succeeds.
  if (!m_placementFile.empty() && LoadDebugPlacementFile(m_placementFile.c_str(), &placement))
    ApplyPlacement(placement);
  return true;
}

// The child is made without WS_VISIBLE, so whoever opens it must place and show it.
bool CDebugListWindow::OpenChild(HWND parent, const SDebugListCreateInfo& info) {
  return MakeWindow(nullptr, WS_CHILD, parent, info);
}

void CDebugListWindow::ApplyPlacement(const SDebugWindowPlacement& placement) {
  // An empty size leaves the window where it is; the columns are still tried.
  if (placement.width > 0 && placement.height > 0)
    SetWindowPos(m_window, nullptr, placement.left, placement.top, placement.width,
                 placement.height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!SetColumns(placement.widths, placement.order))
    LOG_WARNING("the placement's columns do not fit the list");
}

bool CDebugListWindow::Create(HWND window, const SDebugListCreateInfo* info) {
  // Set first, because messages handled while the children are being made already rely on it.
  m_window = window;
  if (!info || info->count < 0) return false;
  RECT client{};
  GetClientRect(window, &client);
  m_list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "List",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT |
                               LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                           0, 0, client.right, client.bottom, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDebugListId)), nullptr,
                           nullptr);
  if (!m_list) {
    LOG_ERROR("the debug list could not be made");
    return false;
  }
  // The object goes in before the procedure is swapped. Without it ListProc would send messages to
  // DefWindowProcA instead of the list control's own procedure.
  SetWindowLongPtrA(m_list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_listProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(m_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc)));
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES;
  SendMessageA(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  for (int i = 0; i < info->count; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = info->columns[i].width;
    column.pszText = const_cast<LPSTR>(info->columns[i].text);
    column.iSubItem = i;
    // The control answers with the index of the new column, so any other value means failure or a
    // wrong position.
    if (SendMessageA(m_list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column)) != i) {
      LOG_ERROR("the column %d could not be added", i);
      return false;
    }
  }
  // Set only after all columns are in, since GetColumns and SetColumns trust it to match the
  // control.
  m_columnCount = info->count;
  m_font = MakeListFont();
  if (m_font) SendMessageA(m_list, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  m_tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                              window, nullptr, nullptr, nullptr);
  // The list works without header tooltips, so a failure here is only logged.
  if (m_tooltip) {
    for (int i = 0; i < info->count; ++i) {
      TOOLINFOA tool{};
      tool.cbSize = sizeof tool;
      tool.hwnd = m_list;
      // The column index is the tool's id, by which MoveTooltips finds it again after columns are
      // moved.
      tool.uId = static_cast<UINT_PTR>(i);
      const char* text =
          info->columns[i].tooltip ? info->columns[i].tooltip : info->columns[i].text;
      tool.lpszText = const_cast<LPSTR>(text);
      SendMessageA(m_tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // The tools were added with empty rectangles and can show nothing until this places them.
    MoveTooltips();
  } else {
    LOG_WARNING("the header tooltips could not be made");
  }
  DeleteAllRows();
  // A new list therefore starts with one blank row at index 0 that carries no data.
  AddRow({}, 0);
  return true;
}

// The order matters: saving needs the live window and list, and freeing rows calls through
// m_listProc, so both come before those members are cleared.
void CDebugListWindow::Destroy() {
  if (m_shown) SavePlacement();
  if (m_list) FreeRows(0, GetRowCount());
  if (m_tooltip && IsWindow(m_tooltip)) DestroyWindow(m_tooltip);
  m_tooltip = nullptr;
  if (m_font) DeleteObject(m_font);
  m_font = nullptr;
  // The list outlives this call briefly. Restoring its own procedure keeps its last messages out
  // of ListProc, which would otherwise call a null procedure.
  if (m_list && m_listProc)
    SetWindowLongPtrA(m_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_listProc));
  m_listProc = nullptr;
  m_list = nullptr;
  m_window = nullptr;
  m_shown = false;
}

LRESULT CDebugListWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = m_window;
  // Has to come before the frame handling, which consumes every WM_NOTIFY. The move is posted so
  // that it runs after the header has applied the new width or order.
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->hwndFrom == m_list && IsHeaderChange(header))
      PostMessageA(window, WM_DEBUG_MOVE_TOOLTIPS, 0, 0);
  }
  LRESULT handled = 0;
  if (HandleFrameMessage(message, wParam, lParam, &handled)) return handled;
  switch (message) {
    case WM_SIZE: FitList(); return 0;
    case WM_DEBUG_MOVE_TOOLTIPS: MoveTooltips(); return 0;
    case WM_TIMER:
      // While the list itself holds the focus, each tick of this timer tells the activation target
      // again.
      if (wParam == kFocusTimer && GetFocus() == m_list && m_activationTarget &&
          m_activationMessage != static_cast<UINT>(-1))
        PostMessageA(m_activationTarget, m_activationMessage, 0, reinterpret_cast<LPARAM>(window));
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool CDebugListWindow::OnNotify(const NMHDR*, LRESULT*) { return false; }
bool CDebugListWindow::OnCommand(HWND, WORD, WORD, LRESULT*) { return false; }
bool CDebugListWindow::IsRowValid(int row, DWORD) { return row >= 0 && row < GetRowCount(); }
// Row data is just a number to this class, so there is nothing to release here.
void CDebugListWindow::FreeRowData(LPARAM) {}

void CDebugListWindow::FitList() {
  if (!m_list) return;
  RECT client{};
  GetClientRect(m_window, &client);
  MoveWindow(m_list, 0, 0, client.right, client.bottom, TRUE);
}

// Lays the tool rectangles out from left to right in display order. Widths {100, 50} with order
// {1, 0} give column 1 the span 0..50 and column 0 the span 50..150.
void CDebugListWindow::MoveTooltips() {
  if (!m_tooltip || !m_list) return;
  std::vector<INT> widths, order;
  GetColumns(&widths, &order);
  int x = 0;
  for (INT column : order) {
    if (column < 0 || column >= static_cast<int>(widths.size())) continue;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = m_list;
    tool.uId = static_cast<UINT_PTR>(column);
    tool.rect = RECT{x, 0, x + widths[column], kDebugListHeaderHeight};
    SendMessageA(m_tooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    x += widths[column];
  }
}

int CDebugListWindow::AddRow(const std::vector<std::string>& cells, LPARAM data) {
  if (!m_list) return -1;
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // The current count is the index after the last row, so the new row goes to the end.
  item.iItem = GetRowCount();
  item.pszText = const_cast<LPSTR>(cells.empty() ? "" : cells[0].c_str());
  item.lParam = data;
  const int row =
      static_cast<int>(SendMessageA(m_list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) {
    // The row was to own the data, so a failed insertion releases it here and the caller must not
    // use it again.
    if (data) FreeRowData(data);
    return -1;
  }
  // The insertion itself set column 0; the other cells are subitems and need a message each.
  for (size_t i = 1; i < cells.size(); ++i) SetCell(row, static_cast<int>(i), cells[i].c_str());
  return row;
}

int CDebugListWindow::GetRowCount() const {
  return m_list ? static_cast<int>(SendMessageA(m_list, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

void CDebugListWindow::SetCell(int row, int column, const char* text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<LPSTR>(text);
  SendMessageA(m_list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

// Goes through SendMessageA, and so through ListProc, which releases the row's data before the
// control removes the row.
void CDebugListWindow::DeleteRow(int row) {
  if (m_list) SendMessageA(m_list, LVM_DELETEITEM, row, 0);
}

void CDebugListWindow::DeleteAllRows() {
  if (m_list) SendMessageA(m_list, LVM_DELETEALLITEMS, 0, 0);
}

// Releases the data of rows first up to, but not including, end. The rows themselves stay in the
// list.
void CDebugListWindow::FreeRows(int first, int end) {
  for (int row = std::max(first, 0); row < end; ++row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // Calls the control's own procedure directly, bypassing ListProc. Rows past the end fail the
    // query and are skipped, as are rows without data.
    if (!CallWindowProcA(m_listProc, m_list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) ||
        item.lParam == 0)
      continue;
    FreeRowData(item.lParam);
    // Zeroing the stored value lets the same row pass through here again without its data being
    // released twice.
    item.lParam = 0;
    CallWindowProcA(m_listProc, m_list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Both vectors always come back with m_columnCount entries, all zero when there is no list. Widths
// are by column index; order holds column indices from left to right.
void CDebugListWindow::GetColumns(std::vector<INT>* widths, std::vector<INT>* order) const {
  widths->assign(static_cast<size_t>(m_columnCount), 0);
  order->assign(static_cast<size_t>(m_columnCount), 0);
  if (!m_list) return;
  for (int i = 0; i < m_columnCount; ++i)
    (*widths)[static_cast<size_t>(i)] =
        static_cast<INT>(SendMessageA(m_list, LVM_GETCOLUMNWIDTH, i, 0));
  if (m_columnCount > 0)
    SendMessageA(m_list, LVM_GETCOLUMNORDERARRAY, m_columnCount,
                 reinterpret_cast<LPARAM>(order->data()));
}

// Both sizes must match before anything is changed. If the control refuses the order, the new
// widths have already been applied.
bool CDebugListWindow::SetColumns(const std::vector<INT>& widths, const std::vector<INT>& order) {
  if (!m_list || static_cast<int>(widths.size()) != m_columnCount ||
      static_cast<int>(order.size()) != m_columnCount)
    return false;
  for (int i = 0; i < m_columnCount; ++i)
    SendMessageA(m_list, LVM_SETCOLUMNWIDTH, i, widths[static_cast<size_t>(i)]);
  if (m_columnCount > 0 && !SendMessageA(m_list, LVM_SETCOLUMNORDERARRAY, m_columnCount,
                                         reinterpret_cast<LPARAM>(const_cast<INT*>(order.data()))))
    return false;
  MoveTooltips();
  return true;
}

bool CDebugListWindow::SavePlacement() {
  std::vector<INT> widths, order;
  GetColumns(&widths, &order);
  if (!m_window) return false;
  return SaveDebugPlacementFile(m_placementFile.c_str(), PlacementOf(m_window, widths, order));
}

// --- the multi-page log window ------------------------------------------------------------------

CDebugMultiPageLogWindow::~CDebugMultiPageLogWindow() {
  if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
}

bool CDebugMultiPageLogWindow::RegisterWindowClass() {
  return RegisterClassOnce(kLogClass, &WindowProc);
}

LRESULT CDebugMultiPageLogWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  CDebugMultiPageLogWindow* self = ObjectOf<CDebugMultiPageLogWindow>(window, message, lParam);
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_CREATE) return self->Create(window) ? 0 : -1;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

bool CDebugMultiPageLogWindow::OpenTopLevel(const char* caption,
                                            const SDebugListCreateInfo& columns,
                                            const char* placementFile, HWND activationTarget,
                                            UINT activationMessage) {
  SetFrame(placementFile, activationTarget, activationMessage);
  // Copied because Page creates its lists later, when the caller's array may be gone.
  m_columns.assign(columns.columns, columns.columns + columns.count);
  if (!RegisterWindowClass()) return false;
  if (!CreateWindowExA(0, kLogClass, caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 640, 360,
                       nullptr, nullptr, nullptr, this)) {
    LOG_ERROR("the debug log window could not be made");
    m_window = nullptr;
    return false;
  }
  SDebugWindowPlacement placement;
  if (!m_placementFile.empty() && LoadDebugPlacementFile(m_placementFile.c_str(), &placement)) {
    if (placement.width > 0 && placement.height > 0)
      SetWindowPos(m_window, nullptr, placement.left, placement.top, placement.width,
                   placement.height, SWP_NOZORDER | SWP_NOACTIVATE);
    // There is no list yet to apply these to, so they wait for the first page. Only the width
    // count is tested here; SetColumns checks the order as well.
    if (static_cast<int>(placement.widths.size()) == columns.count) {
      m_widths = placement.widths;
      m_order = placement.order;
    }
  }
  return true;
}

bool CDebugMultiPageLogWindow::Create(HWND window) {
  m_window = window;
  m_font = MakeListFont();
  // The height of 300 includes the dropped-down part. The box sorts its entries, so an index says
  // nothing about the order of creation, and pages are looked up by their text.
  m_combo = CreateWindowExA(
      0, WC_COMBOBOXA, "DropDownList",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 10, 300,
      window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDebugPageComboId)), nullptr, nullptr);
  if (!m_combo) {
    LOG_ERROR("the page list could not be made");
    return false;
  }
  if (m_font) SendMessageA(m_combo, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  return true;
}

void CDebugMultiPageLogWindow::Destroy() {
  if (m_shown) SavePlacement();
  // Destroying a page's window runs that list's own Destroy, which clears its handle, so the
  // destructors run by the clear below have no window left to destroy.
  for (auto& [name, page] : m_pages)
    if (page.list && page.list->GetWindow()) DestroyWindow(page.list->GetWindow());
  m_pages.clear();
  // It pointed into the pages just released.
  m_current = nullptr;
  if (m_font) DeleteObject(m_font);
  m_font = nullptr;
  m_combo = nullptr;
  m_window = nullptr;
  m_shown = false;
}

void CDebugMultiPageLogWindow::Layout() {
  if (!m_window) return;
  RECT client{};
  GetClientRect(m_window, &client);
  RECT combo{};
  GetWindowRect(m_combo, &combo);
  // The box decides its own height from its font, so it is measured and kept; the page gets
  // whatever remains below.
  const LONG comboHeight = combo.bottom - combo.top;
  MoveWindow(m_combo, 0, 0, client.right, comboHeight, TRUE);
  // Only the current page is sized. Hidden ones catch up when ShowPage makes them current. The
  // height stops at 0 when the window is shorter than the box.
  if (m_current && m_current->GetWindow())
    MoveWindow(m_current->GetWindow(), 0, comboHeight, client.right,
               std::max<LONG>(0, client.bottom - comboHeight), TRUE);
}

// Finds a page by name or creates it on first use. Null means that the window is not open or the
// list could not be made; in that case nothing is recorded.
CDebugListWindow* CDebugMultiPageLogWindow::Page(const char* name) {
  auto found = m_pages.find(name);
  if (found != m_pages.end()) return found->second.list.get();
  if (!m_window) return nullptr;
  CDebugMultiPageLogWindowPage page;
  page.name = name;
  page.list = std::make_unique<CDebugListWindow>();
  const SDebugListCreateInfo info{m_columns.data(), static_cast<int>(m_columns.size())};
  if (!page.list->OpenChild(m_window, info)) return nullptr;
  // The pointer stays valid after the move below, because only the unique_ptr changes place, not
  // the list it owns.
  CDebugListWindow* list = page.list.get();
  m_pages.emplace(name, std::move(page));
  SendMessageA(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  // Later pages stay hidden until ShowPage selects them.
  if (!m_current) {
    // The first page shows (with the columns the placement file kept).
    m_current = list;
    if (!m_widths.empty()) list->SetColumns(m_widths, m_order);
    ShowWindow(list->GetWindow(), SW_SHOW);
    SelectComboText(name);
    Layout();
  }
  return list;
}

HRESULT CDebugMultiPageLogWindow::ShowPage(const char* name) {
  // A null name is looked up as the empty name.
  auto found = m_pages.find(name ? name : "");
  if (found == m_pages.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // 0x80070490
  CDebugListWindow* next = found->second.list.get();
  if (next == m_current) return S_OK;
  if (m_current) {
    // Reads the outgoing page's columns so that the next page opens with the same widths and
    // order.
    m_current->GetColumns(&m_widths, &m_order);
    ShowWindow(m_current->GetWindow(), SW_HIDE);
  }
  if (!next->SetColumns(m_widths, m_order)) LOG_WARNING("the page \"%s\" keeps its columns", name);
  m_current = next;
  // Layout sizes whatever m_current points to, so it comes after the switch, and before showing so
  // that the page does not appear at its old size.
  Layout();
  ShowWindow(next->GetWindow(), SW_SHOW);
  // Brings the box into line when the page was changed by code. CB_SETCURSEL sends no
  // CBN_SELCHANGE, so this does not call back into OnCommand.
  SelectComboText(name);
  return S_OK;
}

// Compares the whole text with case, and leaves the selection alone when no entry matches.
void CDebugMultiPageLogWindow::SelectComboText(const char* name) {
  const LRESULT count = SendMessageA(m_combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[256] = "";
    const LRESULT length = SendMessageA(m_combo, CB_GETLBTEXTLEN, i, 0);
    // Leaves room for the terminator: up to 255 characters fit, and longer entries are passed
    // over.
    if (length < 0 || length >= static_cast<LRESULT>(sizeof text)) continue;
    SendMessageA(m_combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    if (strcmp(text, name) == 0) {
      SendMessageA(m_combo, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

LRESULT CDebugMultiPageLogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = m_window;
  LRESULT handled = 0;
  if (HandleFrameMessage(message, wParam, lParam, &handled)) return handled;
  if (message == WM_SIZE) {
    Layout();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool CDebugMultiPageLogWindow::OnNotify(const NMHDR*, LRESULT*) { return false; }

bool CDebugMultiPageLogWindow::OnCommand(HWND, WORD id, WORD code, LRESULT* result) {
  if (id != kDebugPageComboId || code != CBN_SELCHANGE) return false;
  const LRESULT index = SendMessageA(m_combo, CB_GETCURSEL, 0, 0);
  const LRESULT length =
      index == CB_ERR ? CB_ERR : SendMessageA(m_combo, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return false;
  // One extra byte for the terminator that the box writes; the resize below cuts it off again.
  std::string name(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(m_combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(name.data()));
  name.resize(strlen(name.c_str()));
  const HRESULT hr = ShowPage(name.c_str());
  // A failed switch is only logged; the command still counts as handled.
  if (FAILED(hr)) LOG_HR(hr);
  *result = 0;
  return true;
}

bool CDebugMultiPageLogWindow::SavePlacement() {
  if (!m_window) return false;
  // The visible page has the latest columns. With no page yet, the values loaded from the
  // placement file are written back unchanged.
  if (m_current) m_current->GetColumns(&m_widths, &m_order);
  return SaveDebugPlacementFile(m_placementFile.c_str(), PlacementOf(m_window, m_widths, m_order));
}
