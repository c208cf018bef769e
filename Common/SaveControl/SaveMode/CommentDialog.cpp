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

// What the dialog window keeps between messages (its DWLP_USER word).
struct SCommentDialogState {
  SCommentDialogRecord* record;
  UINT limit;     // bytes the edit may hold; 0 none
  bool trimming;  // the edit's text is being cut back to the limit
};

std::string DialogItemText(HWND dialog, int id) {
  std::vector<char> text(0x10000);
  const UINT length = GetDlgItemTextA(dialog, id, text.data(), static_cast<int>(text.size()));
  return std::string(text.data(), std::min<size_t>(length, text.size() - 1));
}

// Cuts the edit's text back to the limit, whole characters, when it grew past it.
void TrimEdit(HWND dialog, SCommentDialogState* state) {
  if (state->limit == 0 || state->trimming) return;
  const std::string text = DialogItemText(dialog, kCommentEditId);
  if (text.size() <= state->limit) return;
  std::vector<char> cut(state->limit + 1);
  CutSaveComment(text.c_str(), cut.data(), cut.size());
  state->trimming = true;
  SetDlgItemTextA(dialog, kCommentEditId, cut.data());
  state->trimming = false;
}

// The host over the dialog window.
class CWindowCommentHost : public ICommentDialogHost {
 public:
  CWindowCommentHost(HWND dialog, SCommentDialogState* state) : m_dialog(dialog), m_state(state) {}
  // As a window message, so that the dialog's own window shows it.
  void SetCaption(const char* text) override {
    SendMessageA(m_dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  void SetEditText(const char* text) override {
    SetDlgItemTextA(m_dialog, kCommentEditId, text);
    TrimEdit(m_dialog, m_state);
  }
  std::string GetEditText() override { return DialogItemText(m_dialog, kCommentEditId); }
  void LimitEditText(UINT bytes) override {
    m_state->limit = bytes;
    TrimEdit(m_dialog, m_state);
  }
  // The edit's input method is the window system's own: it is there while
  // the edit has the focus and goes with the dialog.
  void SetImeOpen(bool) override {}
  void CentreOnOwner() override {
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
  SCommentDialogState* m_state;
};

INT_PTR CommentWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SCommentDialogState* state =
      reinterpret_cast<SCommentDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    state = reinterpret_cast<SCommentDialogState*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    CWindowCommentHost host(dialog, state);
    CommentDialogProc(&host, COMMENT_INIT, state->record);
    return FALSE;  // the edit has the focus
  }
  if (message != WM_COMMAND || state == nullptr) return FALSE;
  CWindowCommentHost host(dialog, state);
  switch (LOWORD(wParam)) {
    case IDOK:
      return CommentDialogProc(&host, COMMENT_OK, state->record);
    case IDCANCEL:
      return CommentDialogProc(&host, COMMENT_CANCEL, state->record);
    case kCommentEditId:
      if (HIWORD(wParam) == EN_CHANGE) TrimEdit(dialog, state);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CutSaveComment(const char* text, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  const size_t limit = std::min<size_t>(kCommentBytes, size - 1);
  size_t i = 0;
  while (text != nullptr && text[i] != 0) {
    const size_t width = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && text[i + 1] != 0 ? 2 : 1;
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
    case COMMENT_CANCEL:
      host->SetImeOpen(false);
      host->End(2);
      return 1;
  }
  return 0;
}

INT_PTR RunCommentDialog(DWORD slot, const char* title, char* text, size_t size) {
  SCommentDialogRecord record{slot, title, text, size};
  SCommentDialogState state{&record, 0, false};
  return DialogBoxParamA(GetModuleInstance(), MAKEINTRESOURCEA(kCommentDialogId), GetMainWindow(),
                         &CommentWindowProc, reinterpret_cast<LPARAM>(&state));
}

HRESULT AskSaveComment(DWORD slot, const char* title, char* text, size_t size) {
  const INT_PTR answer = RunCommentDialog(slot, title, text, size);
  if (answer == 1) return S_OK;
  if (answer == 2) return KP_E_CANCELLED;
  return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
}
