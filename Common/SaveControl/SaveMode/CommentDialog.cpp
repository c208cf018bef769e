/*
 * Asks the player for a save comment in a modal dialog and turns the answer into an HRESULT.
 * CommentWindowProc translates window messages into the three ECommentDialogMessage values, and
 * CommentDialogProc acts on them through ICommentDialogHost, so its logic touches no window
 * directly. The SCommentDialogRecord travels with the dialog and carries the text both ways.
 */
#include "Common/SaveControl/SaveMode/CommentDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Common/MainWindow/MainWindow.h"
#include "Lib/app/Log.h"
#include "dialogs/Dialog.h"
#include "win32/Win32Text.h"

namespace {

std::string DialogItemText(HWND dialog, int id) {
  std::vector<char> text(0x10000);
  const UINT length = GetDlgItemTextA(dialog, id, text.data(), static_cast<int>(text.size()));
  // The returned length leaves out the terminator and is 0 on failure, which gives an empty
  // string.
  return std::string(text.data(), std::min<size_t>(length, text.size() - 1));
}

// The host over the dialog window.
class CWindowCommentHost : public ICommentDialogHost {
 public:
  explicit CWindowCommentHost(HWND dialog) : m_dialog(dialog) {}
  void SetCaption(const char* text) override { SetWindowTextA(m_dialog, text); }
  void SetEditText(const char* text) override { SetDlgItemTextA(m_dialog, kCommentEditId, text); }
  std::string GetEditText() override { return DialogItemText(m_dialog, kCommentEditId); }
  void LimitEditText(UINT bytes) override {
    // The limit applies to what the user enters, not to text set by the program, so COMMENT_OK
    // still cuts the text it reads.
    SendDlgItemMessageA(m_dialog, kCommentEditId, EM_LIMITTEXT, bytes, 0);
  }
  void SetImeOpen(bool open) override {
    if (HIMC context = ImmGetContext(m_dialog)) {
      ImmSetOpenStatus(context, open ? TRUE : FALSE);
      ImmReleaseContext(m_dialog, context);
    }
  }
  void CentreOnOwner() override {
    // The screen is the area to centre in unless an owner exists. An owner from 0 to 1024 and a
    // box 400 wide put the left edge at (0 + 1024 - 400) / 2 = 312.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (HWND owner = GetParent(m_dialog)) GetWindowRect(owner, &area);
    RECT box{};
    GetWindowRect(m_dialog, &box);
    const LONG width = box.right - box.left, height = box.bottom - box.top;
    SetWindowPos(m_dialog, nullptr, (area.left + area.right - width) / 2,
                 (area.top + area.bottom - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  void FocusEdit() override { SetFocus(GetDlgItem(m_dialog, kCommentEditId)); }
  void End(INT_PTR result) override { EndDialog(m_dialog, result); }

 private:
  HWND m_dialog;
};

INT_PTR CommentWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the record; a dialog gets some messages, such as
  // WM_SETFONT, before that.
  auto* record = reinterpret_cast<SCommentDialogRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    record = reinterpret_cast<SCommentDialogRecord*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    CWindowCommentHost host(dialog);
    CommentDialogProc(&host, COMMENT_INIT, record);
    return FALSE;  // the edit has the focus
  }
  if (message != WM_COMMAND || record == nullptr) return FALSE;
  CWindowCommentHost host(dialog);
  switch (LOWORD(wParam)) {
    case IDOK: return CommentDialogProc(&host, COMMENT_OK, record);
    case IDCANCEL: return CommentDialogProc(&host, COMMENT_CANCEL, record);
    default: return FALSE;
  }
}

}  // namespace

void CutSaveComment(const char* text, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  // One byte is kept for the terminator.
  const size_t limit = std::min<size_t>(kCommentBytes, size - 1);
  size_t i = 0;
  while (text != nullptr && text[i] != 0) {
    // A lead byte right before the terminator counts as one byte, so the walk cannot step over the
    // end of the text.
    const size_t width = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && text[i + 1] != 0 ? 2 : 1;
    // With a limit of 64 and 63 bytes taken, a double-byte character would reach 65, so the text
    // ends at 63 bytes.
    if (i + width > limit) break;
    i += width;
  }
  if (text != nullptr) std::memcpy(out, text, i);
  out[i] = 0;
}

INT_PTR CommentDialogProc(ICommentDialogHost* host, ECommentDialogMessage message,
                          SCommentDialogRecord* record) {
  if (host == nullptr || record == nullptr) return 0;
  switch (message) {
    case COMMENT_INIT: {
      host->SetImeOpen(true);
      host->SetEditText("");
      host->LimitEditText(kCommentBytes);
      host->CentreOnOwner();
      char caption[128];
      std::snprintf(caption, sizeof caption, "No.%02u - %s", record->slot,
                    record->title ? record->title : "");
      host->SetCaption(caption);
      // The current comment is always offered for editing.
      if (record->text != nullptr) host->SetEditText(record->text);
      host->FocusEdit();
      return 1;
    }
    case COMMENT_OK: {
      const std::string entered = host->GetEditText();
      CutSaveComment(entered.c_str(), record->text,
                     std::min<size_t>(record->size, kCommentBytes + 1));
      host->SetImeOpen(false);
      host->End(1);
      return 1;
    }
    // The record's text is left as it was.
    case COMMENT_CANCEL:
      host->SetImeOpen(false);
      host->End(2);
      return 1;
  }
  return 0;
}

INT_PTR RunCommentDialog(DWORD slot, const char* title, char* text, size_t size) {
  // The record can live on the stack because DialogBoxParamA returns only once the dialog has
  // ended.
  SCommentDialogRecord record{slot, title, text, size};
  return DialogBoxParamA(GetModuleInstance(), MAKEINTRESOURCEA(kCommentDialogId), GetMainWindow(),
                         &CommentWindowProc, reinterpret_cast<LPARAM>(&record));
}

HRESULT AskSaveComment(DWORD slot, const char* title, char* text, size_t size) {
  const INT_PTR answer = RunCommentDialog(slot, title, text, size);
  // The values 1 and 2 are those CommentDialogProc passes to End.
  if (answer == 1) return S_OK;
  if (answer == 2) return KP_E_CANCELLED;
  return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
}
