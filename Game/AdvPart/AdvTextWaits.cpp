// The waits of the message text (typing, then the player's advance), the new
// line and the text breaks of manual line-break mode, and the small steps the
// text commands share.
#include <new>

#include "Common/BackLogControl/TextRecord.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

using namespace AdvText;

namespace {

constexpr DWORD kVoiceStopFade = 400;
constexpr char kAutoBreakWarning[] =
    "自動改行が有効になっているので何もせず通過します。\n※"
    "自動改行が有効になっている時は使用しないようにしてください。";

// The text id the waiting command waits for.
HRESULT WaitingTextId(CTWork_Scenario* work, DWORD* textId, LONG* skipCount) {
  // The running command is tried as a text command first and as a text break second; for a work
  // object of another kind the error of GetCommandWorkAs comes back and neither output is written.
  // A text command also yields its parameter count, which ClickWait later hands to
  // ScenarioTaskNext, while a break yields 0.
  IScriptCommandWork* running = work->GetCommandWork();
  if (auto* text = dynamic_cast<AdvPart::CKymWork_Text*>(running)) {
    *textId = text->textId;
    *skipCount = static_cast<LONG>(text->paramCount);
    return S_OK;
  }
  AdvPart::CKymWork_TextBreak* textBreak = nullptr;
  const HRESULT hr = AdvPart::GetCommandWorkAs(running, &textBreak);
  if (FAILED(hr)) return hr;
  *textId = textBreak->textId;
  *skipCount = 0;
  return S_OK;
}

HRESULT FailNotImplemented(CTaskInfo*, CTWork_Scenario*, BYTE*) {
  return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error");
}

HRESULT ArmNotImplemented(CTaskInfo*, CTWork_Scenario* work, BYTE* flag) {
  work->SetStep(&FailNotImplemented, nullptr);
  *flag = 1;
  return S_OK;
}

// Shared body of the three break commands. It prepares window, tray and text pack, then installs
// TypingWait with after as the saved step, so after takes over once TypingWait calls
// RestoreSavedStep.
HRESULT TextBreak(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, ScenarioStepFunc after) {
  SCommand command(work);
  HRESULT hr = ReadInts(task, work, 2, 0, &command);
  if (FAILED(hr)) return hr;
  const DWORD window = static_cast<DWORD>(command.values[0]);
  const DWORD textId = static_cast<DWORD>(command.values[1]);
  // Cleared before the wait begins, because TypingWait reads this flag at its end to decide
  // whether to go on in the same frame.
  SetSkipWaitFlag(0);
  CAdvTextInfoPack* pack = GetActiveTextInfoPack();
  KP_FAIL_IF(pack == nullptr, E_FAIL);
  const bool read = IsTextRead(textId);
  if (IsAutoLineBreak(pack)) {
    LOG_ERROR(kAutoBreakWarning);
    return EndCommand(task, flag, 0);
  }
  const AdvPart::SAdvFaces* adventure = &command.context.faces;
  pack->SetSourcePosition(textId, g_LocalSceneParam.GetScenarioFileName());
  hr = EnableTrayButtons(adventure, 3);
  if (FAILED(hr)) return hr;
  ShowTaskIfAny(adventure->windows.WaitIcon());
  // Windows 0 and 1 are accepted. The value is unsigned here, so a script's -1 has become
  // 0xFFFFFFFF and fails too.
  KP_FAIL_IF(window > 1, E_FAIL);
  for (CAdvTextInfoPack& each : g_AdvTextInfoPacks) each.SetActive(true);
  // Skip mode ends here on a skip input or at a text not yet read. The test uses IsTextRead and
  // not CountsAsRead, so the option to skip unread text does not keep skip mode on at this point.
  if (IsSkipMode() && (IsSkipInput() || !read)) SetSkipMode(false);
  auto* textBreak = new (std::nothrow) AdvPart::CKymWork_TextBreak;
  KP_FAIL_IF(textBreak == nullptr, E_OUTOFMEMORY);
  textBreak->window = window;
  textBreak->textId = textId;
  // The work must be in place before the steps run, since ClickWait gets the text id from it
  // through WaitingTextId.
  work->SetCommandWork(textBreak);
  work->SetStep(&TypingWait, after);
  return S_OK;
}

}  // namespace

// --- shared steps ----------------------------------------------------------------------

bool AdvText::IsFastForwardHeld() { return g_InputPlus.IsHeld(kActionFastForwardHeld) != 0; }

bool AdvText::IsTextRead(DWORD textId) {
  return GetReadTextFlags()->IsSet(g_LocalSceneParam.GetScenarioFileName(), textId);
}

// Wider than IsTextRead: with the skip-unread option on, every id counts as read. ClickWait uses
// it to choose the tray buttons.
bool AdvText::CountsAsRead(DWORD textId) {
  return IsTextRead(textId) || g_GameSystemInf.IsSkipUnreadText();
}

// Switching on depends on the player's option, but switching off ignores it, so a window already
// in plain text returns to normal even if the option was changed meanwhile.
void AdvText::SetWindowFastForward(const AdvPart::SAdvFaces* adventure, bool on) {
  CTaskInfo* window = adventure->windows.Message();
  if (window == nullptr) return;
  if (on && !g_GameSystemInf.IsFastForwardLook()) return;
  AdvWindowSetPlainText(window, on);
}

// A missing tray counts as success, so callers need not test for one.
HRESULT AdvText::EnableTrayButtons(const AdvPart::SAdvFaces* adventure, DWORD mask) {
  CTaskInfo* tray = adventure->windows.Tray();
  if (tray == nullptr) return S_OK;
  KP_RETURN_IF_FAILED(SystemTrayEnableButtons(tray, mask));
  return S_OK;
}

bool AdvText::IsAutoLineBreak(const CAdvTextInfoPack* pack) { return pack->IsSkipDisplay(); }

// Start of a text command: refreshes the skip state, fetches the context and copies up to n
// integer parameters to out. The option bits switch single parts off or, for kLatchSkip, on.
HRESULT AdvText::ReadInts(CTaskInfo* task, CTWork_Scenario* work, LONG n, DWORD options,
                          SCommand* out) {
  if (!(options & kNoSkipUpdate)) UpdateSkipState();
  if (options & kLatchSkip) LatchSkipInput();
  if (!(options & kNoContext)) {
    KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &out->context));
  }
  const LONG count = work->GetReader()->GetCommandWord(1);
  // Without parameters out->count and out->values stay as the caller's SCommand set them up.
  if (count <= 0) return S_OK;
  KP_RETURN_IF_FAILED(out->params.Setup(count));
  // The smaller of given and wanted wins: with 3 parameters and n = 2, two are copied. The loop
  // stops at 8 whatever n is, and n = 0 copies none but still sets the parameters up.
  out->count = count < n ? count : n;
  for (LONG i = 0; i < out->count && i < 8; ++i) out->values[i] = out->params.GetInt(i);
  return S_OK;
}

HRESULT AdvText::EndCommand(CTaskInfo* task, BYTE* flag, DWORD options) {
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  // Set only after the task has moved on, so a failed ScenarioTaskNext leaves the flag as it was.
  if (!(options & kNoContinue)) *flag = 1;
  return S_OK;
}

// --- the waits ------------------------------------------------------------------------

HRESULT AdvText::TypingWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::SAdvFaces* adventure = &context.faces;
  CheckTextSkipInput(false);
  CTaskInfo* window = adventure->windows.Message();
  // While the window moves, typing is not looked at. Skipping, or a skip input, finishes the
  // motion and falls through, so the text can be completed in this same call.
  if (window != nullptr && AdvWindowIsMoving(window)) {
    if (!IsSkipping() && !IsSkipInput()) return S_OK;
    AdvWindowFinishMotion(window);
  }
  KP_FAIL_IF(GetActiveTextInfoPack() == nullptr, E_FAIL);
  // The tray alone: the system screens wait until the page is typed.
  const AdvPart::SWaitInput in = AdvPart::Poll(context, {});
  if (in.taken) return in.result;
  // Four things complete the page at once: the advance input, text speed 0, a skip input and skip
  // mode. This stands before the IsTypingDone test so that a completed page need not wait for
  // another frame.
  if (window != nullptr &&
      (in.advance || g_GameSystemInf.GetTextSpeed() == 0 || in.skip || IsSkipMode())) {
    AdvWindowFinishText(window);
  }
  if (window != nullptr && !AdvWindowIsTypingDone(window)) {
    AdvPart::ShowWait(adventure, false, AdvPart::WAIT_MODE_TYPING);
    return S_OK;
  }
  if (IsAutoMode()) adventure->windows.UpdateTrayAutoWait();
  KP_RETURN_IF_FAILED(work->RestoreSavedStep());
  // Only when skipping or fast-forwarding does the restored step follow in the same frame.
  // Otherwise it starts later, which keeps the press that completed the typing apart from the one
  // that turns the page.
  if (GetSkipWaitFlag() || IsSkipMode() || IsFastForwardHeld()) *flag = 1;
  return S_OK;
}

// Serves both as the step after TypingWait and as the resume step given to Poll; the flag lets
// ClickWait run without losing a frame.
HRESULT AdvText::ArmClickWait(CTaskInfo*, CTWork_Scenario* work, BYTE* flag) {
  work->SetStep(&ClickWait, nullptr);
  *flag = 1;
  return S_OK;
}

HRESULT AdvText::ClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::SAdvFaces* adventure = &context.faces;
  DWORD textId = 0;
  LONG skipCount = 0;
  HRESULT hr = WaitingTextId(work, &textId, &skipCount);
  if (FAILED(hr)) return hr;
  SetSkipWaitFlag(0);
  const bool fast = IsSkipMode() || IsFastForwardHeld();
  const bool read = CountsAsRead(textId);
  AdvPart::SPageWait wait;
  wait.show = true;
  wait.textWait = true;
  wait.mode = AdvPart::WAIT_MODE_PAGE_END;
  // An unread text drops the bit of value 2 from the mask: 511 becomes 509, and 3 becomes 1.
  // Fast-forwarding keeps just the low bits of either mask.
  wait.trayButtons = read ? (fast ? 3 : 511) : (fast ? 1 : 509);
  wait.resume = &ArmClickWait;
  const AdvPart::SWaitInput in = AdvPart::Poll(context, wait);
  // Poll has handled this frame itself, so its result is returned and the page stays as it is.
  if (in.taken) {
    SetWindowFastForward(adventure, false);
    return in.result;
  }
  // An advance input, auto mode or fast-forwarding each lead past this point; without them the
  // step stays installed and is asked again.
  if (!IsTextAdvanceInput() && !IsAutoMode() && !fast) {
    SetWindowFastForward(adventure, false);
    return S_OK;
  }

  AdvPart::ShowWait(adventure, false, AdvPart::WAIT_MODE_NONE);
  hr = EnableTrayButtons(adventure, read ? 3 : 1);
  if (FAILED(hr)) return hr;
  CAdvTextInfoPack* pack = GetActiveTextInfoPack();
  KP_FAIL_IF(pack == nullptr, E_FAIL);
  pack->SetCharColourId(-1);
  pack->SetFontFace(-1);
  if (AdvSound::IsVoicePlaying() && !g_GameSystemInf.IsVoiceContinueOnAdvance())
    AdvSound::VoiceRequest(AdvSound::SOUND_REQUEST_STOP, 0, 0, false, kVoiceStopFade);
  // The id is taken from the pack, so this has to come before pack->Clear below. From here on
  // IsTextRead is true for this page.
  KP_RETURN_IF_FAILED(
      GetReadTextFlags()->Set(g_LocalSceneParam.GetScenarioFileName(), pack->GetTextId()));
  GetTextHistory().ResetCursor();
  for (CAdvTextInfoPack& each : g_AdvTextInfoPacks) each.SetActive(false);
  pack->Clear();
  if (CTaskInfo* window = adventure->windows.Current()) AdvWindowRequestClear(window);
  // The skip count is the parameter count for a text command and 0 for a text break, as
  // WaitingTextId set it.
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, skipCount));
  if (fast) *flag = 1;
  return S_OK;
}

// --- new line and text breaks ------------------------------------------------------------

HRESULT KymNewLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SCommand command(work);
  HRESULT hr = ReadInts(task, work, 0, 0, &command);
  if (FAILED(hr)) return hr;
  CAdvTextInfoPack* pack = GetActiveTextInfoPack();
  KP_FAIL_IF(pack == nullptr, E_FAIL);
  if (IsAutoLineBreak(pack)) {
    LOG_ERROR(kAutoBreakWarning);
    return EndCommand(task, flag, 0);
  }
  CAdvTextInfoPack::SPage& page = pack->Page();
  // Line and byte are taken before the new line is appended, because they tell the window where
  // the text it already shows ends.
  const WORD line = pack->GetLastLineIndex();
  const DWORD byte = pack->GetLastLineBytes();
  hr = page.stream.AppendNewLine();
  if (SUCCEEDED(hr)) hr = pack->Commit();
  if (FAILED(hr)) return LOG_HR(hr);
  GetTextHistory().ResetCursor();
  // The pack is changed even if no window is there; only the display is left out.
  if (CTaskInfo* window = command.context.faces.windows.Current()) {
    const SAdvWindowText shown{pack->GetTextId(),
                               line,
                               byte,
                               false,
                               page.stream.GetLineCount(),
                               page.stream.GetLines(),
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               pack->GetWaitMode()};
    hr = AdvWindowSetText(window, &shown);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  // Comes after the window call, once the old end position is no longer needed.
  pack->SyncLineInfo();
  return EndCommand(task, flag, 0);
}

HRESULT KymTextBreakPage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TextBreak(task, work, flag, &ArmNotImplemented);
}

HRESULT KymTextBreakPage2(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TextBreak(task, work, flag, &ArmNotImplemented);
}

// The saved step is ArmClickWait, so after typing the player's advance ends the page just as for a
// text command.
HRESULT KymTextBreakClick(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TextBreak(task, work, flag, &ArmClickWait);
}
