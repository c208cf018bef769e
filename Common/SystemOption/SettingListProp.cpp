/*
 * Runs a modal frame dialog around a page tree and leaves each decision about settings to the
 * callbacks in its parameter block. SetParam must come before DoModal, because the init step walks
 * the page table held in the copied block. DoModal passes the object to FrameProc, which keeps it
 * in the dialog's user slot and routes later messages to OnMessage. That offers each message to
 * the page sheet first, then handles the sheet's notifications and the buttons. A callback's
 * answer decides whether a button closes the dialog, and OnDestroy keeps the last page id for the
 * caller.
 */
#include "Common/SystemOption/SettingListProp.h"

#include <cstring>

#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/Guard.h"
#include "dialogs/Dialog.h"
#include "window/Window.h"

namespace {

bool DefaultCallback(HWND, INT_PTR, void*) { return true; }

// Lower bound for the step between page records. FindRecord tests it again because the block is
// all zero until SetParam succeeds, and a step of 0 would never reach the end record.
constexpr DWORD kMinRecordSize = 28;
constexpr INT_PTR kDialogFailed = -1;
constexpr DWORD kModernFamily = 0x30;  // FF_MODERN
constexpr int kHeadingHeight = 16;
constexpr int kHeadingDepthLimit = 64;  // a parent chain longer than this is a loop

// Null for messages sent before WM_INITDIALOG and again once OnDestroy has cleared the slot, so
// callers must test it.
CSettingListProp* FrameOf(HWND dialog) {
  return reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

}  // namespace

// --- CDlgFont ---------------------------------------------------------------------------------

bool CDlgFont::Create(int height, int weight, DWORD charSet, DWORD pitchAndFamily,
                      const char* face) {
  // The held font goes first, so a failed creation leaves no handle and both heights at 0.
  Delete();
  m_font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily, face);
  KP_FAIL_IF(m_font == nullptr, false);
  // Fallback when the font cannot be measured: a height of -16 counts as 16. Otherwise tmHeight of
  // the font actually chosen replaces it.
  m_charHeight = height < 0 ? -height : height;
  if (HDC dc = GetDC(nullptr)) {
    HGDIOBJ previous = SelectObject(dc, m_font);
    TEXTMETRICA metrics{};
    if (previous && GetTextMetricsA(dc, &metrics)) m_charHeight = metrics.tmHeight;
    // The old font must go back before the DC is released, since a font still selected into a DC
    // cannot be deleted properly.
    if (previous) SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
  }
  m_lineHeight = m_charHeight + 1;
  return true;
}

void CDlgFont::Delete() {
  if (m_font) DeleteObject(m_font);
  m_font = nullptr;
  m_lineHeight = m_charHeight = 0;
}

// --- CSettingListProp ------------------------------------------------------------------------

CSettingListProp::CSettingListProp() : m_window(nullptr), m_param{}, m_active(0), m_lastPage(-1) {
  m_param.onInit = m_param.onDestroy = m_param.onOk = m_param.onCancel = m_param.onReset =
      m_param.onPageShown = m_param.onPageLeave = &DefaultCallback;
}

// Destroys the sheet here too, because OnDestroy keeps it when a callback answers false.
CSettingListProp::~CSettingListProp() {
  m_headingFont.Delete();
  m_sheet.Destroy();
}

bool CSettingListProp::SetParam(const SSettingListPropParam* param) {
  KP_FAIL_IF(param == nullptr || param->recordSize < kMinRecordSize || param->pages == nullptr,
             false);
  // A shallow copy: the page table, its strings and the user data stay the caller's and must
  // outlive the dialog.
  m_param = *param;
  SettingSheetCallback* callbacks[] = {
      &m_param.onInit,  &m_param.onDestroy,   &m_param.onOk,       &m_param.onCancel,
      &m_param.onReset, &m_param.onPageShown, &m_param.onPageLeave};
  for (SettingSheetCallback* callback : callbacks)
    if (*callback == nullptr) *callback = &DefaultCallback;
  return true;
}

bool CSettingListProp::DoModal(HINSTANCE instance, HWND owner, bool* ok) {
  if (ok) *ok = false;
  const INT_PTR result =
      DialogBoxParamA(instance, MAKEINTRESOURCEA(SETTING_FRAME_DIALOG), owner,
                      &CSettingListProp::FrameProc, reinterpret_cast<LPARAM>(this));
  KP_FAIL_IF(result == kDialogFailed, false);
  // OnCommand ends the dialog with IDOK or 0, and -1 was caught above, so nonzero means OK.
  if (ok) *ok = result != 0;
  return true;
}

// Steps by the caller's record size rather than sizeof, so records may carry extra fields at their
// end. The end test comes first, so looking up -1 gives null.
const SSettingPageDef* CSettingListProp::FindRecord(LONG id) const {
  if (!m_param.pages || m_param.recordSize < kMinRecordSize) return nullptr;
  const BYTE* at = reinterpret_cast<const BYTE*>(m_param.pages);
  for (;; at += m_param.recordSize) {
    const auto* record = reinterpret_cast<const SSettingPageDef*>(at);
    if (record->id == -1) return nullptr;
    if (record->id == id) return record;
  }
}

// Climbs to the top-level page before appending anything, so page B under A yields "A > B" and a
// failure leaves the heading untouched. The depth starts at 0, and 65 is refused.
bool CSettingListProp::BuildHeading(LONG id, std::string* heading, int depth) const {
  SListPropPage page{};
  KP_FAIL_IF(depth > kHeadingDepthLimit || !m_sheet.GetPage(id, &page), false);
  if (page.parentId != -1) {
    if (!BuildHeading(page.parentId, heading, depth + 1)) return false;
    *heading += " > ";
  }
  *heading += page.title ? page.title : "";
  return true;
}

INT_PTR CSettingListProp::FrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CSettingListProp* frame = reinterpret_cast<CSettingListProp*>(lParam);
    if (!frame) return TRUE;
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    frame->m_window = dialog;
    // FALSE keeps the focus that OnInitDialog put on the tree; TRUE would let the dialog manager
    // move it to the first control.
    if (frame->OnInitDialog()) return FALSE;
    LOG_ERROR_HERE();
    return TRUE;
  }
  CSettingListProp* frame = FrameOf(dialog);
  return frame ? frame->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CSettingListProp::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Noted before the sheet sees the message, because the sheet may consume it and end the handling
  // there.
  if (message == WM_ACTIVATE) m_active = LOWORD(wParam) != WA_INACTIVE ? 1 : 0;
  LRESULT result = 0;
  if (m_sheet.OnParentMessage(m_window, message, wParam, lParam, &result)) {
    // A dialog procedure's return value only says whether the message was handled; the actual
    // result travels in DWLP_MSGRESULT.
    SetWindowLongPtrA(m_window, DWLP_MSGRESULT, result);
    return TRUE;
  }
  switch (message) {
    case WM_DESTROY: OnDestroy(); return FALSE;
    case WM_APP: {
      const auto* notify = reinterpret_cast<const SListPropNotify*>(lParam);
      // WM_APP is the message id given to the sheet at creation; a block naming another sheet is
      // left unhandled.
      if (!notify || notify->sheet != &m_sheet) return FALSE;
      OnSheetNotify(notify);
      SetWindowLongPtrA(m_window, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return TRUE;
    default: return FALSE;
  }
}

bool CSettingListProp::OnInitDialog() {
  if (GetParent(m_window))
    CenterWindowOnParent(m_window);
  else
    CenterWindowOnScreen(m_window, FALSE);
  if (m_headingFont.Create(kHeadingHeight, FW_BOLD, SHIFTJIS_CHARSET, kModernFamily | FIXED_PITCH,
                           "ＭＳ ゴシック"))
    SendDlgItemMessageA(m_window, SETTING_FRAME_HEADING, WM_SETFONT,
                        reinterpret_cast<WPARAM>(m_headingFont.Handle()), TRUE);
  KP_FAIL_IF(!m_sheet.Create(m_window, SETTING_FRAME_TREE, SETTING_FRAME_PAGE,
                             SETTING_EMPTY_PAGE_DIALOG, WM_APP),
             false);
  const BYTE* at = reinterpret_cast<const BYTE*>(m_param.pages);
  for (;; at += m_param.recordSize) {
    const auto* record = reinterpret_cast<const SSettingPageDef*>(at);
    if (record->id == -1) break;
    SListPropPage page{record->id,
                       record->parentId,
                       record->title,
                       record->title ? static_cast<DWORD>(std::strlen(record->title)) : 0,
                       record->dialogId,
                       record->proc,
                       reinterpret_cast<LONG_PTR>(m_param.user),
                       0};
    KP_FAIL_IF(!m_sheet.AddPage(&page), false);
  }
  if (m_param.flags & kSettingSheetCloseOnly) {
    ShowWindow(GetDlgItem(m_window, IDOK), SW_HIDE);
    SetDlgItemTextA(m_window, IDCANCEL, "閉じる");
  }
  // onInit must run before SelectPage, so that the working values are loaded when the first page
  // appears.
  KP_FAIL_IF(!m_param.onInit(m_window, 0, m_param.user), false);
  KP_FAIL_IF(!m_sheet.SelectPage(m_param.startPage), false);
  SetFocus(m_sheet.TreeWindow());
  return true;
}

void CSettingListProp::OnDestroy() {
  // Read before the sheet is destroyed; CurrentPage() returns it after DoModal. Both callbacks
  // below run even if the first answers false.
  m_lastPage = m_sheet.CurrentPageId();
  const bool left = m_param.onPageLeave(m_window, 0, m_param.user);
  const bool destroyed = m_param.onDestroy(m_window, 0, m_param.user);
  if (left && destroyed) {
    m_sheet.Destroy();
    SetWindowLongPtrA(m_window, DWLP_USER, 0);
  } else {
    LOG_ERROR_HERE();
  }
}

void CSettingListProp::OnSheetNotify(const SListPropNotify* notify) {
  if (notify->code == LISTPROP_CHANGING) {
    // A refusal is only logged; it does not hold the page.
    if (!m_param.onPageLeave(m_window, 0, m_param.user)) LOG_ERROR_HERE();
    return;
  }
  if (notify->code != LISTPROP_CHANGED) return;
  std::string heading;
  if (notify->newId != -1) BuildHeading(notify->newId, &heading);
  SetDlgItemTextA(m_window, SETTING_FRAME_HEADING, heading.c_str());
  const SSettingPageDef* record = FindRecord(notify->newId);
  if (!record) LOG_ERROR_HERE();
  EnableWindow(GetDlgItem(m_window, SETTING_FRAME_RESET_PAGE),
               record && (record->flags & kSettingPageCanReset) ? TRUE : FALSE);
  // Lives on the stack, so the callback must not keep the pointer.
  SSettingPageShown shown{m_sheet.CurrentPageWindow(), &m_sheet, notify->newId, record,
                          m_param.recordSize};
  if (!m_param.onPageShown(m_window, reinterpret_cast<INT_PTR>(&shown), m_param.user))
    LOG_ERROR_HERE();
}

void CSettingListProp::OnCommand(int id) {
  switch (id) {
    case IDOK:
      if (m_param.onOk(m_window, 0, m_param.user)) EndDialog(m_window, IDOK);
      return;
    case IDCANCEL: {
      // With close-only set, Cancel, Esc and the close box all store through onOk, yet the dialog
      // still ends with 0 and DoModal reports ok as false.
      SettingSheetCallback cancel =
          (m_param.flags & kSettingSheetCloseOnly) ? m_param.onOk : m_param.onCancel;
      if (cancel(m_window, 0, m_param.user)) EndDialog(m_window, 0);
      return;
    }
    case SETTING_FRAME_RESET_ALL:
    case SETTING_FRAME_RESET_PAGE: {
      const LONG page = id == SETTING_FRAME_RESET_ALL ? -1 : m_sheet.CurrentPageId();
      // A declined reset skips the refresh and logs nothing.
      if (m_param.onReset(m_window, page, m_param.user) && !m_sheet.Refresh()) LOG_ERROR_HERE();
      return;
    }
    default: return;
  }
}
