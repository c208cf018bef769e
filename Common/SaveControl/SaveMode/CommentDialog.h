// The save comment dialog, resource 163 ("コメント": a static text, edit
// control 1025, "決定" (1) and "取り消し" (2)), shown modally over the main
// window before a save when the settings ask for a comment.
#pragma once

#include <cstddef>
#include <string>

#include "win32/Win32Types.h"

constexpr int kCommentDialogId = 163;
constexpr int kCommentEditId = 1025;
constexpr DWORD kCommentBytes = 64;

// The comment of a save: at most 64 bytes of the text (and fewer than size),
// cut before a double-byte character that would not fit whole.
void CutSaveComment(const char* text, char* out, size_t size);

// The dialog as its procedure sees it: the dialog window behind the host
// shows it and hands the procedure its messages.
class ICommentDialogHost {
 public:
  virtual ~ICommentDialogHost() = default;
  virtual void SetCaption(const char* text) = 0;
  virtual void SetEditText(const char* text) = 0;
  virtual std::string GetEditText() = 0;
  virtual void LimitEditText(UINT bytes) = 0;
  virtual void SetImeOpen(bool open) = 0;
  virtual void CentreOnOwner() = 0;
  virtual void FocusEdit() = 0;
  virtual void End(INT_PTR result) = 0;
};
struct SCommentDialogRecord {
  DWORD slot;
  const char* title;  // the current save title
  char* text;         // in: the current comment; out: the entered one
  size_t size;
};
enum ECommentDialogMessage { COMMENT_INIT, COMMENT_OK, COMMENT_CANCEL };
// Init: the input method on, the edit cleared and limited to 64 bytes, the
// box centred, the caption "No.%02u - %s", the edit filled from the record
// and focused. OK: at most 64 bytes of the edit (whole characters) into the
// record, input method off, end 1. Cancel: input method off, end 2.
INT_PTR CommentDialogProc(ICommentDialogHost* host, ECommentDialogMessage message,
                          SCommentDialogRecord* record);
// Shows the dialog owned by the main window (none in tests): 1 OK, 2 cancel,
// -1 when it cannot be shown (no display, no template).
INT_PTR RunCommentDialog(DWORD slot, const char* title, char* text, size_t size);
// RunCommentDialog's answer as a result: 1 S_OK, 2 0x800704C7 (cancelled),
// anything else "error", E_FAIL.
HRESULT AskSaveComment(DWORD slot, const char* title, char* text, size_t size);
