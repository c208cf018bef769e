// The in-game message and query dialogs a script opens and waits for, the
// plain click wait, the clear-data save prompt and the save screen.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"
#include "win32/Win32.h"

using namespace AdvText;
using AdvPart::CKymWork_Dialog;

namespace {

// In bytes, terminator included, so a text holds at most 1023 bytes.
constexpr size_t kDialogTextSize = 1024;
constexpr DWORD kDialogDrawPriority = 0xF700C738u;
constexpr LONG kAlwaysAsk = 20;
constexpr LONG kOptionalAsk = 17;
constexpr DWORD kAutoSelectFlag = 16;
constexpr LONG kMostButtonSet = 4;
// The type mask has 32 bits, one for each value; a larger limit would shift past its width.
constexpr DWORD kMostFormatValues = 32;

// The dialog's second result: the low byte of the work's word.
BYTE* SecondResult(CKymWork_Dialog* dialog) { return reinterpret_cast<BYTE*>(&dialog->second); }

// A missing result variable is an error here, so a query cannot end without delivering its answer.
HRESULT SetResult(LONG value) {
  INT32* rv = FindScenarioVariable(kResultVariableName);
  KP_FAIL_IF(rv == nullptr, E_FAIL);
  *rv = value;
  return S_OK;
}

// Has three outcomes: a failure when the command work is not a dialog, S_FALSE while the dialog
// task is active, and S_OK once it has gone. S_FALSE is a success code, so FAILED alone does not
// tell the last two apart.
HRESULT WaitDialog(CTWork_Scenario* work, CKymWork_Dialog** dialog) {
  const HRESULT hr = AdvPart::GetCommandWorkAs(work->GetCommandWork(), dialog);
  if (FAILED(hr)) return hr;
  return IsTaskActive((*dialog)->dialogTask) ? S_FALSE : S_OK;
}

HRESULT MessageWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CKymWork_Dialog* dialog = nullptr;
  const HRESULT hr = WaitDialog(work, &dialog);
  // Turns "still open" into a plain S_OK without changing the step, so this step runs again.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  return EndCommand(task, flag, kNoContinue);
}

HRESULT QueryWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CKymWork_Dialog* dialog = nullptr;
  HRESULT hr = WaitDialog(work, &dialog);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  // The answer is read only now: the dialog was given the field's address, and its value counts
  // once the dialog has gone.
  hr = SetResult(dialog->answer);
  if (FAILED(hr)) return hr;
  return EndCommand(task, flag, kNoContinue);
}

// The first steps of every dialog command: modes ended, the parameters read
// (missing texts are null), the dialog work installed.
struct SDialogCommand : SCommand {
  using SCommand::SCommand;
  // Borrowed: once installed, the object belongs to the scenario work and must not be deleted
  // through this pointer.
  CKymWork_Dialog* dialog = nullptr;
  char text[kDialogTextSize] = {};
};

HRESULT BeginDialog(CTaskInfo* task, CTWork_Scenario* work, SDialogCommand* command) {
  SetSkipWaitFlag(0);
  ClearSkipAndAutoModes();
  // Reads no integers but makes the parameters available, which the handlers then fetch by index.
  // The skip update is left out because the modes have just been ended.
  const HRESULT hr = ReadInts(task, work, 0, kNoSkipUpdate | kNoContext, command);
  if (FAILED(hr)) return hr;
  command->dialog = new (std::nothrow) CKymWork_Dialog;
  KP_FAIL_IF(command->dialog == nullptr, E_OUTOFMEMORY);
  // Installed before any dialog opens, since the dialog is given addresses inside this object.
  work->SetCommandWork(command->dialog);
  return S_OK;
}

void Unescape(const char* text, char* out) {
  // A failure is only logged: the output is terminated in any case, so an overlong text appears
  // cut instead of stopping the scenario.
  KP_LOG_IF_FAILED(UnescapeDialogText(text != nullptr ? text : "", out, kDialogTextSize));
}

HRESULT OpenMessage(CTaskInfo* task, CTWork_Scenario* work, CKymWork_Dialog* dialog,
                    const char* text, LONG buttonSet) {
  KP_RETURN_IF_FAILED(OpenMessageDialog(&dialog->dialogTask, task, 0, kDialogDrawPriority,
                                        SecondResult(dialog), text, kAlwaysAsk,
                                        static_cast<DWORD>(buttonSet), 0));
  // Set only after the dialog has opened; if opening fails, no wait step is installed.
  work->SetStep(&MessageWait, nullptr);
  return S_OK;
}

HRESULT Ask(CTaskInfo* task, CTWork_Scenario* work, LONG kind) {
  SDialogCommand command(work);
  HRESULT hr = BeginDialog(task, work, &command);
  if (FAILED(hr)) return hr;
  // Parameter 0 is the question, 1 and 2 are the button labels; a missing label falls back to the
  // standard one below.
  const char* yes = command.params.GetString(1);
  const char* no = command.params.GetString(2);
  Unescape(command.params.GetString(0), command.text);
  CKymWork_Dialog* dialog = command.dialog;
  // The result is kept because a success code other than S_OK matters here, which a test for
  // failure alone would lose.
  hr = OpenQueryDialog(&dialog->dialogTask, task, 0, kDialogDrawPriority, &dialog->answer,
                       SecondResult(dialog), command.text, yes != nullptr ? yes : "はい",
                       no != nullptr ? no : "いいえ",
                       g_GameSystemInf.IsAutoSelectDefault() ? kAutoSelectFlag : 0, kind);
  if (FAILED(hr)) return LOG_HR(hr);
  // The code 1 is S_FALSE, so it passes the failure test. The answer is then set to 0, and
  // QueryWait stores that in "rv" when no dialog task is active.
  if (hr == 1) dialog->answer = 0;
  work->SetStep(&QueryWait, nullptr);
  return S_OK;
}

// --- the click wait -----------------------------------------------------------------------

HRESULT ButtonWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  AdvPart::CKymWork_Button* button = nullptr;
  HRESULT hr = AdvPart::GetCommandWorkAs(work->GetCommandWork(), &button);
  if (FAILED(hr)) return hr;
  const AdvPart::SAdvFaces* adventure = &context.faces;
  AdvPart::SPageWait wait;
  wait.show = true;
  wait.textWait = true;
  wait.trayButtons = 3;
  wait.resume = &ButtonWait;
  // Poll comes first; when it has taken the frame, its result is returned and the advance tests
  // below do not run.
  const AdvPart::SWaitInput in = AdvPart::Poll(context, wait);
  if (in.taken) return in.result;
  // Either mode passes the wait without any input.
  bool advance = IsTextAdvanceInput() || IsAutoMode() || IsSkipMode();
  // Fast-forward that is only held does not pass a wait that cannot be skipped.
  if (!button->skippable && IsFastForwardHeld() && !g_InputPlus.IsPressed(kActionFastForwardHeld) &&
      !g_InputPlus.IsPressed(kActionAdvance))
    advance = IsSkipMode() || IsAutoMode();
  if (!advance) return S_OK;
  adventure->windows.SetTextWaitFlag(false);
  return EndCommand(task, flag, kNoContinue);
}

// --- save prompts -------------------------------------------------------------------------

// Ends the command once the question is answered; with the answer yes the
// save screen opens (the save screen command also releases the adventure's
// resources for it).
HRESULT OpenSaveScreen(CTaskInfo* task, CTWork_Scenario* work, bool release) {
  CKymWork_Dialog* dialog = nullptr;
  HRESULT hr = AdvPart::GetCommandWorkAs(work->GetCommandWork(), &dialog);
  if (FAILED(hr)) return hr;
  if (IsTaskActive(dialog->dialogTask)) return S_OK;
  // Copied out before the command ends, because the dialog work belongs to that command.
  const bool open = dialog->answer != 0;
  // The command ends for either answer, and before the save screen starts, so the scenario goes on
  // with the next command afterwards instead of repeating this one.
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  if (!open) return S_OK;
  KP_RETURN_IF_FAILED(StartSaveLoadMode(nullptr, false, true));
  if (!release) return S_OK;
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  KP_RETURN_IF_FAILED(context.faces.windows.ReleaseResources(false));
  return S_OK;
}

// SetStep takes a plain step function, so these two wrappers carry the choice of releasing
// resources or not.
HRESULT ClearDataSaveStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return OpenSaveScreen(task, work, false);
}

HRESULT SaveScreenStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return OpenSaveScreen(task, work, true);
}

HRESULT InstallSavePrompt(CTWork_Scenario* work, CKymWork_Dialog** out) {
  auto* dialog = new (std::nothrow) CKymWork_Dialog;
  KP_FAIL_IF(dialog == nullptr, E_OUTOFMEMORY);
  work->SetCommandWork(dialog);
  // Yes is the preset answer. The save screen command asks nothing and relies on it; the
  // clear-data prompt passes the field's address to its question.
  dialog->answer = 1;
  *out = dialog;
  return S_OK;
}

}  // namespace

// --- escapes and formats --------------------------------------------------------------------

HRESULT UnescapeDialogText(const char* text, char* out, size_t size) {
  // The size counts the terminator, and zero is refused because even an empty result needs one
  // byte.
  KP_FAIL_IF(text == nullptr || out == nullptr || size == 0, E_INVALIDARG);
  size_t n = 0;
  for (const char* p = text; *p != '\0';) {
    const BYTE c = static_cast<BYTE>(*p);
    // A double-byte character is handled as a pair, since its second byte can equal a backslash,
    // as in Shift-JIS. A lead byte right before the terminator counts as a single byte, so the
    // loop cannot run past the end.
    const bool lead = IsDBCSLeadByte(c) && p[1] != '\0';
    const size_t need = lead ? 2 : 1;
    if (c == '\\' && !lead) {
      const char next = p[1];
      // Knows \\, \n and \q (a double quote). Any other escape is dropped with its letter: "a\tb"
      // in the script gives "ab".
      const char plain = next == '\\' ? '\\' : next == 'n' ? '\n' : next == 'q' ? '"' : '\0';
      // A backslash at the very end advances by one only, so the terminator is still found.
      p += next != '\0' ? 2 : 1;
      if (plain == '\0') continue;
      // Keeps one byte for the terminator: with size 4, three characters fit and the fourth fails
      // with the first three kept.
      if (n + 1 >= size) {
        out[n] = '\0';
        return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
      }
      out[n++] = plain;
      continue;
    }
    // Tests the whole character, so a pair is never split: with size 4 and two bytes written, a
    // pair no longer fits and the text ends before it.
    if (n + need >= size) {
      out[n] = '\0';
      return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    }
    for (size_t i = 0; i < need; ++i) out[n++] = *p++;
  }
  out[n] = '\0';
  return S_OK;
}

HRESULT FormatDialogText(const char* format, const SFormatValue* values, DWORD count,
                         DWORD integerMask, char* out, size_t size) {
  KP_FAIL_IF(format == nullptr || out == nullptr || size == 0, E_INVALIDARG);
  std::string result;
  // Index of the value the next conversion takes; "%%" takes none, and values left over at the end
  // are ignored.
  DWORD next = 0;
  for (const char* p = format; *p != '\0';) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') {
      result.append(p, 2);
      p += 2;
      continue;
    }
    if (*p != '%') {
      result += *p++;
      continue;
    }
    if (p[1] == '%') {
      result += '%';
      p += 2;
      continue;
    }
    // %[flags][width][.precision][h|l]conversion, without '*'.
    std::string spec = "%";
    // The specification is rebuilt from accepted parts only. A '*' is not among them, because it
    // would make snprintf read an argument that is not passed.
    const char* q = p + 1;
    while (*q != '\0' && std::strchr("-+ #0", *q) != nullptr) spec += *q++;
    // Widths and precisions of at most three digits.
    int digits = 0;
    while (*q >= '0' && *q <= '9' && digits++ < 3) spec += *q++;
    // A fourth digit is left unread and then taken as the conversion, so "%1000d" is refused. Up
    // to 999, a padded number fits in the piece buffer.
    if (*q == '.') {
      spec += *q++;
      digits = 0;
      while (*q >= '0' && *q <= '9' && digits++ < 3) spec += *q++;
    }
    while (*q == 'h' || *q == 'l') ++q;
    // Length letters have been stepped over without being copied, as the numbers are passed as int
    // or unsigned: "%ld" becomes "%d".
    const char conversion = *q;
    // The null test is needed because strchr also finds the terminator; a format ending in "%"
    // would otherwise pass as an integer.
    const bool integer = conversion != '\0' && std::strchr("diuxXc", conversion) != nullptr;
    const bool string = conversion == 's';
    const bool wantsInteger = next < count && (integerMask >> next & 1u) != 0;
    // The conversion must match the value's kind, or snprintf would read an argument of the wrong
    // type. With mask 1, value 0 is an integer, so "%s" for it is refused. The output is then the
    // unformatted format text.
    if ((!integer && !string) || next >= count || integer != wantsInteger ||
        (string && values[next].text == nullptr)) {
      std::snprintf(out, size, "%s", format);
      return LogHResult(E_INVALIDARG, KP_HERE, LOG_LEVEL_ERROR, "error");
    }
    spec += conversion;
    // A longer string value is cut to 1023 bytes here, without an error.
    char piece[kDialogTextSize];
    if (string)
      std::snprintf(piece, sizeof piece, spec.c_str(), values[next].text);
    else if (conversion == 'd' || conversion == 'i' || conversion == 'c')
      std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(values[next].number));
    else
      std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<unsigned>(values[next].number));
    result += piece;
    ++next;
    p = q + 1;
  }
  // With size 1024, a result of 1023 bytes fits; one of 1024 keeps 1023 and reports failure,
  // though the output is still terminated.
  const bool cut = result.size() >= size;
  const size_t kept = cut ? size - 1 : result.size();
  std::memcpy(out, result.data(), kept);
  out[kept] = '\0';
  if (cut) return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
  return S_OK;
}

// --- handlers --------------------------------------------------------------------------------

HRESULT KymQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return Ask(task, work, kAlwaysAsk);
}

HRESULT KymOptionalQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return Ask(task, work, kOptionalAsk);
}

HRESULT KymMessage(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SDialogCommand command(work);
  const HRESULT hr = BeginDialog(task, work, &command);
  if (FAILED(hr)) return hr;
  Unescape(command.params.GetString(0), command.text);
  return OpenMessage(task, work, command.dialog, command.text, 0);
}

HRESULT KymFormattedMessage(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  const LONG count = work->GetReader()->GetCommandWord(1);
  // Bit i tells the kind of value i: set for an integer, clear for a text.
  const DWORD mask = AdvCommand::RecordValue(work);
  SDialogCommand command(work);
  HRESULT hr = BeginDialog(task, work, &command);
  if (FAILED(hr)) return hr;
  LONG buttonSet = command.params.GetInt(0);
  // A bad button set is logged and replaced by 0; the message still opens.
  if (buttonSet < 0 || buttonSet > kMostButtonSet) {
    LOG_ERROR("第１引数の値が不正です。");
    buttonSet = 0;
  }
  // The first two parameters are the button set and the format. The test keeps a count below 2
  // from wrapping to a huge unsigned number.
  DWORD values = count > 2 ? static_cast<DWORD>(count - 2) : 0;
  if (values > kMostFormatValues) {
    LOG_ERROR_HERE();
    values = kMostFormatValues;
  }
  SFormatValue taken[kMostFormatValues] = {};
  for (DWORD i = 0; i < values; ++i) {
    // With mask 2 and four parameters, value 0 is read as a text from parameter 2 and value 1 as a
    // number from parameter 3.
    const LONG index = static_cast<LONG>(i + 2);
    if (mask >> i & 1u)
      taken[i].number = command.params.GetInt(index);
    else
      taken[i].text = command.params.GetString(index);
  }
  char format[kDialogTextSize];
  // Escapes are resolved before the values go in, so a backslash inside an inserted text stays as
  // it is.
  Unescape(command.params.GetString(1), format);
  // Only logged on failure: the text then holds the bare format or a cut result, and the message
  // opens with it.
  KP_LOG_IF_FAILED(FormatDialogText(format, taken, values, mask, command.text, kDialogTextSize));
  return OpenMessage(task, work, command.dialog, command.text, buttonSet);
}

HRESULT KymClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  auto* button = new (std::nothrow) AdvPart::CKymWork_Button;
  KP_FAIL_IF(button == nullptr, E_OUTOFMEMORY);
  work->SetCommandWork(button);
  SCommand command(work);
  HRESULT hr = ReadInts(task, work, 1, kNoContext, &command);
  if (FAILED(hr)) return hr;
  button->skippable = command.values[0] != 0 ? 1 : 0;
  const AdvPart::SAdvFaces* adventure = &context.faces;
  // Ended only for a wait that cannot be skipped; otherwise a running mode stays on and lets
  // ButtonWait pass.
  if (!button->skippable) ClearSkipAndAutoModes();
  SetSkipWaitFlag(0);
  if (IsAutoMode()) adventure->windows.UpdateTrayAutoWait();
  ShowTaskIfAny(adventure->windows.WaitIcon());
  AdvPart::ShowWait(adventure, true, AdvPart::WAIT_MODE_NONE);
  work->SetStep(&ButtonWait, nullptr);
  return S_OK;
}

HRESULT KymClearDataSave(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  KP_RETURN_IF_FAILED(MarkGameCleared(task));
  // Captured before the question opens, so the question is not in the save's picture.
  KP_RETURN_IF_FAILED(CaptureScreenForSave());
  static const char kTitle[] = "クリアデータ";
  // Set before the answer is known, so it is in place even when the player declines.
  g_LocalSceneParam.SetSaveTitle(kTitle, std::strlen(kTitle));
  CKymWork_Dialog* dialog = nullptr;
  HRESULT hr = InstallSavePrompt(work, &dialog);
  if (FAILED(hr)) return hr;
  // Asked as an interrupting screen: the adventure waits under it, and the
  // step below runs once the question has gone.
  KP_RETURN_IF_FAILED(OpenQueryDialogInter(
      nullptr, &dialog->answer, SecondResult(dialog), "いままでのプレイ内容をセーブしますか？",
      "はい", "いいえ", g_GameSystemInf.IsAutoSelectDefault() ? kAutoSelectFlag : 0, kAlwaysAsk));
  // The question is not tied to dialogTask; the interrupting screen itself holds this step back.
  work->SetStep(&ClearDataSaveStep, nullptr);
  return S_OK;
}

HRESULT KymSaveScreen(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  SetSkipWaitFlag(0);
  ClearSkipAndAutoModes();
  CKymWork_Dialog* dialog = nullptr;
  // No question is opened here: the preset answer makes the step go straight to the save screen.
  HRESULT hr = InstallSavePrompt(work, &dialog);
  if (FAILED(hr)) return hr;
  KP_RETURN_IF_FAILED(CaptureScreenForSave());
  work->SetStep(&SaveScreenStep, nullptr);
  return S_OK;
}
