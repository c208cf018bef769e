#include "window/MessageBox.h"

#include <SDL.h>

#include <deque>
#include <mutex>

#include "autoplay/Autoplay.h"
#include "win32/Win32Text.h"

namespace {

struct ScriptState {
  std::mutex mutex;
  bool scripted = false;
  int defaultAnswer = IDOK;
  std::deque<int> answers;
  std::vector<kp::platform::RecordedMessageBox> recorded;
};

ScriptState& Script() {
  static ScriptState* state = new ScriptState;
  return *state;
}

// Answers a box from the queue when scripted; false when boxes are interactive.
bool AnswerScripted(HWND owner, LPCSTR text, LPCSTR caption, UINT type, int& answer) {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.scripted) return false;
  s.recorded.push_back({owner, text ? text : "", caption ? caption : "", type});
  if (s.answers.empty()) {
    answer = s.defaultAnswer;
  } else {
    answer = s.answers.front();
    s.answers.pop_front();
  }
  return true;
}

struct ButtonSet {
  int ids[3];
  int count;
  int escapeId;  // the answer when the box is closed without a button
};

ButtonSet ButtonsFor(UINT type) {
  switch (type & 0xFu) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, 2, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, 3, IDABORT};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, 3, IDCANCEL};
    case MB_YESNO: return {{IDYES, IDNO, 0}, 2, IDNO};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL, 0}, 2, IDCANCEL};
    default: return {{IDOK, 0, 0}, 1, IDOK};
  }
}

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "";
  }
}

Uint32 IconFlags(UINT type) {
  switch (type & 0xF0u) {
    case MB_ICONHAND: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
  }
}

int ShowInteractive(LPCSTR text, LPCSTR caption, UINT type) {
  std::string utf8Text = kp::text::Cp932ToUtf8(text ? text : "");
  std::string utf8Caption = kp::text::Cp932ToUtf8(caption ? caption : "Error");
  ButtonSet set = ButtonsFor(type);
  int defaultIndex = static_cast<int>((type >> 8) & 0xFu);
  if (defaultIndex >= set.count) defaultIndex = 0;
  SDL_MessageBoxButtonData buttons[3] = {};
  for (int i = 0; i < set.count; ++i) {
    buttons[i].buttonid = set.ids[i];
    buttons[i].text = ButtonText(set.ids[i]);
    if (i == defaultIndex) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (set.ids[i] == set.escapeId) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  }
  SDL_MessageBoxData data = {};
  data.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.title = utf8Caption.c_str();
  data.message = utf8Text.c_str();
  data.numbuttons = set.count;
  data.buttons = buttons;
  // Needs no initialised video subsystem; fails cleanly when there is no display.
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;
  return pressed < 0 ? set.escapeId : pressed;
}

// The button a box has as its default (MB_DEFBUTTONn), as Return presses it.
int DefaultAnswer(UINT type) {
  const ButtonSet set = ButtonsFor(type);
  const int index = static_cast<int>((type >> 8) & 0xFu);
  return set.ids[index < set.count ? index : 0];
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  int answer = 0;
  if (AnswerScripted(owner, text, caption, type, answer)) return answer;
  if (kp::autoplay::Active()) {
    // A headless run: nobody is there to answer.
    answer = DefaultAnswer(type);
    kp::autoplay::RecordMessageBox(text ? text : "", caption ? caption : "", type, answer);
    return answer;
  }
  return ShowInteractive(text, caption, type);
}

namespace kp::platform {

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

std::vector<RecordedMessageBox> TakeRecordedMessageBoxes() {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<RecordedMessageBox> out;
  out.swap(s.recorded);
  return out;
}

void UseInteractiveMessageBoxes() {
  ScriptState& s = Script();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.scripted = false;
  s.answers.clear();
}

}  // namespace kp::platform
