/*
 * Runs a property sheet inside an owner window: a tree view lists the pages, and the page picked
 * there is shown beside it as a child dialog. Create must come first, then AddPage with parents
 * before children, then SelectPage. A selection comes back as a tree notification that the owner
 * has to pass to OnParentMessage, which calls ChangePage to ask for consent, destroy the old page
 * and create the new one. The tree and the page dialogs carry the sheet's address in their user
 * data, so their static procedures can find it.
 */
#include "Lib/app/ListPropSheet.h"

#include <cstdio>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/MbcsText.h"
#include "dialogs/CommonControls.h"
#include "window/Window.h"

namespace {

// Page ids run from 0 to 65535, which leaves -1 free to stand for no page or, as a parent, the
// tree's root.
constexpr LONG kIdLimit = 0x10000;
constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_SHOWSELALWAYS |
                             0x0010u /* TVS_DISABLEDRAGDROP */ | TVS_LINESATROOT | TVS_HASLINES |
                             TVS_HASBUTTONS;
constexpr DWORD kClientEdge = 0x00000200u;  // WS_EX_CLIENTEDGE

// Null before the user data is set and again after WM_DESTROY has cleared it, so callers must test
// the result.
CListPropSheet* SheetOf(HWND window) {
  return reinterpret_cast<CListPropSheet*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

}  // namespace

CListPropSheet::CListPropSheet()
    : m_owner(nullptr),
      m_tree(nullptr),
      m_pageWindow(nullptr),
      m_emptyPageId(0),
      m_notifyMessage(WM_APP),
      m_currentId(-1),
      m_current(nullptr),
      m_treePrevProc(nullptr),
      m_instance(nullptr),
      m_pageRect{} {}

// The windows hold a raw pointer to this object, so they have to go before it does.
CListPropSheet::~CListPropSheet() { Destroy(); }

// CallWindowProcA is required because a procedure obtained through GWLP_WNDPROC may be a special
// handle instead of a callable address.
LRESULT CListPropSheet::CallPrevWindowProc(WNDPROC previous, HWND window, UINT message,
                                           WPARAM wParam, LPARAM lParam) {
  KP_FAIL_IF(previous == nullptr, 0);
  return CallWindowProcA(previous, window, message, wParam, lParam);
}

bool CListPropSheet::PlaceholderRect(int id, RECT* rect) const {
  HWND placeholder = GetDlgItem(m_owner, id);
  KP_FAIL_IF(placeholder == nullptr, false);
  KP_FAIL_IF(!GetWindowRect(placeholder, rect), false);
  // The two corners are converted as a pair of points, from screen to owner client coordinates,
  // which is what child windows are placed in.
  MapWindowPoints(nullptr, m_owner, reinterpret_cast<POINT*>(rect), 2);
  DestroyWindow(placeholder);
  return true;
}

HWND CListPropSheet::CreatePage(DWORD templateId, DLGPROC proc, const RECT& rect) {
  // The sheet travels as the init parameter and reaches the dialog procedure as the lParam of
  // WM_INITDIALOG. That message is handled before this call returns, so a page initialises at its
  // template's size and is moved into place afterwards.
  HWND page = CreateDialogParamA(m_instance, MAKEINTRESOURCEA(templateId), m_owner, proc,
                                 reinterpret_cast<LPARAM>(this));
  if (!page) return nullptr;
  MoveWindow(page, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
  ShowWindow(page, SW_SHOW);
  return page;
}

bool CListPropSheet::Create(HWND owner, int treeId, int pageId, int emptyPageId,
                            UINT notifyMessage) {
  Destroy();
  KP_FAIL_IF(owner == nullptr, false);
  m_owner = owner;
  m_instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE));
  RECT treeRect{};
  KP_FAIL_IF(!PlaceholderRect(treeId, &treeRect), false);
  // The tree takes over the id of the placeholder it replaces, so the owner can still look it up
  // by treeId.
  m_tree =
      CreateWindowExA(kClientEdge, WC_TREEVIEWA, "", kTreeStyle, treeRect.left, treeRect.top,
                      treeRect.right - treeRect.left, treeRect.bottom - treeRect.top, owner,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(treeId)), m_instance, nullptr);
  KP_FAIL_IF(m_tree == nullptr, false);
  // The user data is set before the procedure is swapped, since TreeSubclassProc finds the sheet
  // and the previous procedure through it.
  SetWindowLongPtrA(m_tree, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_treePrevProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      m_tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListPropSheet::TreeSubclassProc)));

  KP_FAIL_IF(!PlaceholderRect(pageId, &m_pageRect), false);
  m_currentId = 0;
  m_current = nullptr;
  m_emptyPageId = static_cast<DWORD>(emptyPageId);
  m_pageWindow = CreatePage(m_emptyPageId, &CListPropSheet::EmptyPageProc, m_pageRect);
  KP_FAIL_IF(m_pageWindow == nullptr, false);
  m_notifyMessage = notifyMessage;
  return true;
}

bool CListPropSheet::AddPage(const SListPropPage* page) {
  KP_FAIL_IF(page == nullptr || page->id < 0 || page->id >= kIdLimit, false);
  // A duplicate id is refused, and so is a parent that has not been added yet, because the
  // parent's tree item is needed for the insertion.
  KP_FAIL_IF(m_pages.count(page->id) != 0, false);
  KP_FAIL_IF(page->parentId != -1 && m_pages.count(page->parentId) == 0, false);
  KP_FAIL_IF(m_tree == nullptr, false);
  SStoredPage& stored = m_pages[page->id];
  stored.page = *page;
  std::memset(stored.title, 0, sizeof stored.title);
  if (page->title) {
    // The length is bounded by titleLength, so the caller's title need not be null-terminated.
    const size_t length = strnlen(page->title, page->titleLength);
    if (length > kTitleLimit)
      LOG_ERROR("error : page %d title of %u bytes cut at %u", static_cast<int>(page->id),
                static_cast<unsigned>(length), static_cast<unsigned>(kTitleLimit));
    // Cut at the limit, a double-byte character that would be split left out.
    AppendMbcs(stored.title, sizeof stored.title, page->title,
               length > kTitleLimit ? kTitleLimit : length);
    // The stored page points at the sheet's own copy of the title, so the caller may free its
    // buffer after the call.
    stored.page.title = stored.title;
    stored.page.titleLength = static_cast<DWORD>(std::strlen(stored.title));
  }
  // Caption for a page without a title: id 7 shows as "item 7".
  char itemText[32];
  std::snprintf(itemText, sizeof itemText, "item %u", static_cast<unsigned>(page->id));
  TVINSERTSTRUCTA insert{};
  insert.hParent = page->parentId == -1 ? TVI_ROOT : m_pages[page->parentId].item;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = page->title ? stored.title : itemText;
  // The id rides along in the item; OnParentMessage reads it back to learn which page was picked.
  insert.item.lParam = page->id;
  stored.item = reinterpret_cast<HTREEITEM>(
      SendMessageA(m_tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  if (stored.item == nullptr) {
    // The entry is taken out again, so a failed page leaves no trace and its id can be retried.
    m_pages.erase(page->id);
    LOG_ERROR_HERE();
    return false;
  }
  return true;
}

HTREEITEM CListPropSheet::PageItem(LONG id) const {
  auto found = m_pages.find(id);
  return found == m_pages.end() ? nullptr : found->second.item;
}

// Only moves the tree's selection; the page itself changes when the resulting notification reaches
// OnParentMessage. An id of -1 picks the first entry of m_pages.
bool CListPropSheet::SelectPage(LONG id) {
  KP_FAIL_IF(m_pages.empty(), false);
  if (id == -1) id = m_pages.begin()->first;
  HTREEITEM item = PageItem(id);
  KP_FAIL_IF(item == nullptr, false);
  return SendMessageA(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}

// A missing window answers 0, which ChangePage takes as consent. The notification lives on the
// stack, so receivers must not keep its address beyond the call.
LRESULT CListPropSheet::Notify(HWND target, DWORD code, LONG newId, const SListPropPage* newPage) {
  if (!target) return 0;
  SListPropNotify notify{code,        this,    newId,
                         m_currentId, newPage, m_current ? &m_current->page : nullptr};
  return SendMessageA(target, m_notifyMessage, 0, reinterpret_cast<LPARAM>(&notify));
}

// An id of -1 shows the empty page, and force rebuilds the page even if it is already current. A
// refused change also returns true; false means an unknown id or a page dialog that could not be
// created.
bool CListPropSheet::ChangePage(LONG id, bool force) {
  if (!force && id == m_currentId) return true;
  SStoredPage* next = nullptr;
  if (id != -1) {
    auto found = m_pages.find(id);
    KP_FAIL_IF(found == m_pages.end(), false);
    next = &found->second;
  }
  // The live window's position is preferred, so a page moved or resized since its creation hands
  // its place to the next one. The stored rectangle serves when there is no page window.
  RECT rect = m_pageRect;
  if (m_pageWindow && GetWindowRect(m_pageWindow, &rect))
    MapWindowPoints(nullptr, m_owner, reinterpret_cast<POINT*>(&rect), 2);
  const SListPropPage* nextPage = next ? &next->page : nullptr;
  // The page is asked first, and the owner only if the page agrees. Nothing has been altered yet,
  // so a non-zero answer from either leaves the sheet as it was.
  if (Notify(m_pageWindow, LISTPROP_CHANGING, id, nextPage) != 0 ||
      Notify(m_owner, LISTPROP_CHANGING, id, nextPage) != 0)
    return true;

  // Saved now because destroying the window resets the current page, while LISTPROP_CHANGED still
  // has to report the old one.
  const LONG previousId = m_currentId;
  const SListPropPage* previousPage = m_current ? &m_current->page : nullptr;
  // Destroyed while m_current still names it, so the page's own procedure receives WM_DESTROY. The
  // resets below are still needed for the empty page, whose procedure clears nothing.
  if (m_pageWindow) DestroyWindow(m_pageWindow);
  m_pageWindow = nullptr;
  m_currentId = -1;
  m_current = nullptr;
  m_pageRect = rect;
  if (!next) {
    m_pageWindow = CreatePage(m_emptyPageId, &CListPropSheet::EmptyPageProc, rect);
  } else {
    // Current first, so that the page procedure finds the page during WM_INITDIALOG.
    m_currentId = id;
    m_current = next;
    m_pageWindow = CreatePage(next->page.dialogId, &CListPropSheet::PageDialogProc, rect);
    if (!m_pageWindow) {
      m_currentId = -1;
      m_current = nullptr;
      LOG_ERROR_HERE();
      return false;
    }
  }
  SListPropNotify changed{LISTPROP_CHANGED, this, m_currentId, previousId, nextPage, previousPage};
  // Only the owner is told, and its answer is ignored because the change is already done.
  SendMessageA(m_owner, m_notifyMessage, 0, reinterpret_cast<LPARAM>(&changed));
  return true;
}

// The copy's title still points into the sheet's storage, so it must not be used after Destroy.
bool CListPropSheet::GetPage(LONG id, SListPropPage* page) const {
  auto found = m_pages.find(id);
  KP_FAIL_IF(found == m_pages.end() || page == nullptr, false);
  *page = found->second.page;
  return true;
}

bool CListPropSheet::OnParentMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam,
                                     LRESULT* result) {
  // Activation goes to the owner, so it is passed on to the current page's procedure. The page
  // sees it with its own window handle.
  if (message == WM_ACTIVATE) {
    if (!m_current || !m_pageWindow || !m_current->page.proc) return false;
    const LRESULT answer = m_current->page.proc(m_pageWindow, message, wParam, lParam);
    if (result) *result = answer;
    return true;
  }
  if (message != WM_NOTIFY || !m_tree) return false;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header || header->hwndFrom != m_tree || header->code != TVN_SELCHANGINGA) return false;
  const auto* change = reinterpret_cast<const NMTREEVIEWA*>(lParam);
  const bool changed = ChangePage(static_cast<LONG>(change->itemNew.lParam), false);
  if (!changed) LOG_ERROR_HERE();
  // For this notification TRUE stops the tree from changing its selection, so a failed change
  // leaves the old item selected.
  if (result) *result = changed ? FALSE : TRUE;
  return true;
}

// The windows go first, while the page entries still exist: their WM_DESTROY handling uses
// m_current, which points into m_pages. Null handles are skipped, so repeated calls do no harm.
void CListPropSheet::Destroy() {
  if (m_tree) DestroyWindow(m_tree);
  if (m_pageWindow) DestroyWindow(m_pageWindow);
  m_tree = nullptr;
  m_pageWindow = nullptr;
  m_owner = nullptr;
  m_current = nullptr;
  m_currentId = -1;
  m_pages.clear();
}

LRESULT CListPropSheet::TreeSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CListPropSheet* sheet = SheetOf(window);
  WNDPROC previous = sheet ? sheet->m_treePrevProc : nullptr;
  // The subclass undoes itself on the tree's last useful message. The local copy of the previous
  // procedure still gets WM_DESTROY after the field is cleared.
  if (message == WM_DESTROY && sheet && previous) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    sheet->m_treePrevProc = nullptr;
  }
  return CallPrevWindowProc(previous, window, message, wParam, lParam);
}

INT_PTR CListPropSheet::EmptyPageProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR CListPropSheet::PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CListPropSheet* sheet = reinterpret_cast<CListPropSheet*>(lParam);
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    if (!sheet || !sheet->m_current) return TRUE;
    // Recorded here because CreateDialogParamA has not returned yet; without it, messages sent
    // during initialisation would fail the window test below and miss the page's procedure.
    sheet->m_pageWindow = dialog;
    SetWindowLongPtrA(dialog, DWLP_USER, sheet->m_current->page.user);
    // The user value is already in DWLP_USER for the page to read. Its procedure gets 0 as lParam,
    // and its answer is dropped, so the system sets the default focus.
    if (DLGPROC proc = sheet->m_current->page.proc) proc(dialog, WM_INITDIALOG, wParam, 0);
    return TRUE;
  }
  CListPropSheet* sheet = SheetOf(dialog);
  if (!sheet) return TRUE;  // before WM_INITDIALOG
  // Only the current page's window is forwarded; for others the answer 0 asks for default
  // handling.
  DLGPROC proc =
      sheet->m_current && sheet->m_pageWindow == dialog ? sheet->m_current->page.proc : nullptr;
  const INT_PTR answer = proc ? proc(dialog, message, wParam, lParam) : 0;
  // Cleanup follows the page's procedure, which can still read DWLP_USER during WM_DESTROY. It
  // also covers a page destroyed from outside, such as along with its owner.
  if (message == WM_DESTROY) {
    SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    if (sheet->m_pageWindow == dialog) {
      sheet->m_pageWindow = nullptr;
      sheet->m_current = nullptr;
      sheet->m_currentId = -1;
    }
  }
  return answer;
}
