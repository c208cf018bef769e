/*
 * Shows a message box, or answers it without showing one. MessageBoxA tries three ways in order:
 * the scripted queue, the automatic answer of an autoplay run, then a real box from the dialogs
 * module or from SDL. The script state is shared by all threads behind one mutex, which is
 * released before a real box opens. The button set computed from the type also supplies the
 * autoplay answer and the buttons of the SDL box.
 */
#include "window/MessageBox.h"

#include <SDL.h>

#include <deque>
#include <mutex>

#include "autoplay/Autoplay.h"
#include "dialogs/loader/DialogModule.h"
#include "win32/Win32Text.h"
#include "window/Window.h"

namespace {

// The mutex guards all the other fields; each function that touches them takes it first.
struct ScriptState {
  std::mutex mutex;
  bool scripted = false;
  int defaultAnswer = IDOK;
  std::deque<int> answers;
  std::vector<kp::platform::RecordedMessageBox> recorded;
};

ScriptState& Script() {
  // Allocated once and not deleted, so a box raised during static destruction still finds its
  // state.
  static ScriptState* state = new ScriptState;
  return *state;
}

// Answers a box from the queue when scripted; false when boxes are interactive.
bool AnswerScripted(HWND owner, LPCSTR text, LPCSTR caption, UINT type, int& answer) {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.scripted) return false;
  // Recorded before the answer is chosen; a null text or caption is stored as an empty string.
  s.recorded.push_back({owner, text ? text : "", caption ? caption : "", type});
  if (s.answers.empty()) {
    answer = s.defaultAnswer;
  } else {
    answer = s.answers.front();
    s.answers.pop_front();
  }
  return true;
}

// SDL has no question icon, so MB_ICONQUESTION and a type without an icon both show as
// information.
Uint32 IconFlags(UINT type) {
  switch (type & 0xF0u) {
    case MB_ICONHAND: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
  }
}

// SDL's own box: only where the dialogs module cannot load.
int ShowSdlBox(LPCSTR text, LPCSTR caption, UINT type) {
  std::string utf8Text = kp::text::Cp932ToUtf8(text ? text : "");
  std::string utf8Caption = kp::text::Cp932ToUtf8(caption ? caption : "Error");
  const kp::platform::MessageBoxButtons set = kp::platform::MessageBoxButtonsOf(type);
  SDL_MessageBoxButtonData buttons[3] = {};
  std::string labels[3];
  for (int i = 0; i < set.count; ++i) {
    // Drops the access key mark: "はい(&Y)" becomes "はい(Y)". Stripping single bytes before the
    // conversion is sound because "&" cannot be the second byte of a CP932 character.
    for (const char* c = kp::platform::MessageBoxButtonText(set.ids[i]); *c; ++c)
      if (*c != '&') labels[i] += *c;
    labels[i] = kp::text::Cp932ToUtf8(labels[i].c_str());
    buttons[i].buttonid = set.ids[i];
    // SDL gets a pointer into labels, so a label must not change after this and the array must
    // outlive the box.
    buttons[i].text = labels[i].c_str();
    if (set.ids[i] == set.defaultId) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (set.ids[i] == set.escapeId) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  }
  SDL_MessageBoxData data = {};
  data.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.title = utf8Caption.c_str();
  data.message = utf8Text.c_str();
  data.numbuttons = set.count;
  data.buttons = buttons;
  // Needs no initialised video subsystem; fails cleanly when there is no display.
  kp::platform::AwaitEarlyVideoStart();
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;
  // A box closed without a button leaves pressed negative and counts as the escape button; for
  // MB_YESNO that is IDNO.
  return pressed < 0 ? set.escapeId : pressed;
}

int ShowInteractive(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (const KpDialogsTable* module = kp::dialogs::DialogModule())
    return module->messageBox(owner, text ? text : "", caption ? caption : "Error", type);
  return ShowSdlBox(text, caption, type);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  int answer = 0;
  // The script is asked first, so a scripted box is answered from the queue even during an
  // autoplay run.
  if (AnswerScripted(owner, text, caption, type, answer)) return answer;
  if (kp::autoplay::Active()) {
    // A headless run: nobody is there to answer.
    answer = kp::platform::MessageBoxButtonsOf(type).defaultId;
    kp::autoplay::RecordMessageBox(text ? text : "", caption ? caption : "", type, answer);
    return answer;
  }
  return ShowInteractive(owner, text, caption, type);
}

namespace kp::platform {

// Answers queued before this call are kept and will be used.
void UseScriptedMessageBoxes(int defaultAnswer) {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.scripted = true;
  s.defaultAnswer = defaultAnswer;
}

void ClearMessageBoxAnswers() {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers.clear();
}

void QueueMessageBoxAnswer(int answer) {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers.push_back(answer);
}

// Swapping empties the record under the lock, so the next call returns just the boxes raised since
// this one.
std::vector<RecordedMessageBox> TakeRecordedMessageBoxes() {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<RecordedMessageBox> out;
  out.swap(s.recorded);
  return out;
}

MessageBoxButtons MessageBoxButtonsOf(UINT type) {
  MessageBoxButtons set{};
  switch (type & 0xFu) {
    case MB_OKCANCEL: set = {{IDOK, IDCANCEL, 0}, 2, 0, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: set = {{IDABORT, IDRETRY, IDIGNORE}, 3, 0, IDABORT}; break;
    case MB_YESNOCANCEL: set = {{IDYES, IDNO, IDCANCEL}, 3, 0, IDCANCEL}; break;
    case MB_YESNO: set = {{IDYES, IDNO, 0}, 2, 0, IDNO}; break;
    case MB_RETRYCANCEL: set = {{IDRETRY, IDCANCEL, 0}, 2, 0, IDCANCEL}; break;
    default: set = {{IDOK, 0, 0}, 1, 0, IDOK}; break;
  }
  // Bits 8 to 11 hold the default button's index. MB_OKCANCEL with MB_DEFBUTTON2 gives index 1,
  // IDCANCEL; with MB_DEFBUTTON3 it gives index 2, past the two buttons, and falls back to IDOK.
  const int index = static_cast<int>((type >> 8) & 0xFu);
  set.defaultId = set.ids[index < set.count ? index : 0];
  return set;
}

const char* MessageBoxButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "キャンセル";
    case IDABORT: return "中止(&A)";
    case IDRETRY: return "再試行(&R)";
    case IDIGNORE: return "無視(&I)";
    case IDYES: return "はい(&Y)";
    case IDNO: return "いいえ(&N)";
    default: return "";
  }
}

const char* MessageBoxIconName(UINT type) {
  switch (type & 0xF0u) {
    case MB_ICONHAND: return "dialog-error";
    case MB_ICONQUESTION: return "dialog-question";
    case MB_ICONEXCLAMATION: return "dialog-warning";
    case MB_ICONASTERISK: return "dialog-information";
    default: return nullptr;
  }
}

// Drops queued answers but keeps the recorded boxes, which can still be taken afterwards.
void UseInteractiveMessageBoxes() {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.scripted = false;
  s.answers.clear();
}

}  // namespace kp::platform
