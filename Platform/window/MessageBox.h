// Message boxes. The interactive backend shows a GTK message dialog through
// the dialogs module (SDL2's own box only where that module cannot load);
// the scripted backend (tests) answers from a queue and records every box.
#pragma once

#include <string>
#include <vector>

#include "win32/Win32Types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Text and caption are CP932. Returns the pressed button's id, or 0 when no
// box could be shown.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace kp::platform {
struct RecordedMessageBox {
  HWND owner;
  std::string text;     // CP932, as passed
  std::string caption;  // CP932, as passed
  UINT type;
};

// Switches every later box to the scripted backend: each box takes the next
// queued answer (or the default answer when the queue is empty) and is recorded.
void UseScriptedMessageBoxes(int defaultAnswer = IDOK);
void QueueMessageBoxAnswer(int answer);
// Drops the answers still queued.
void ClearMessageBoxAnswers();
std::vector<RecordedMessageBox> TakeRecordedMessageBoxes();
// Back to the interactive backend.
void UseInteractiveMessageBoxes();

// The buttons of a box type, left to right, as both interactive forms show
// them.
struct MessageBoxButtons {
  int ids[3];
  int count;
  int defaultId;  // MB_DEFBUTTONn (the first button when out of range): Return presses it
  int escapeId;   // the answer when the box is closed without a button
};
MessageBoxButtons MessageBoxButtonsOf(UINT type);
// A button's label (CP932; "&" marks the access key), "" for no button.
const char* MessageBoxButtonText(int id);
// The freedesktop icon name of the box type's icon; null for none.
const char* MessageBoxIconName(UINT type);
}  // namespace kp::platform
