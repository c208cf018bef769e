// What the adventure's text, window and dialog commands share: the message
// text's parameter reader, the typing and click waits, the settings the text
// commands ask, and one way of reading a command's integer parameters.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/KymWorks.h"
#include "Game/CdReader/ParamAccess3.h"
#include "win32/Win32Types.h"

class CAdvTextInfoPack;

namespace AdvText {

// --- the message text's record ------------------------------------------------------

// Reads the message text command at the reader's cursor into work: the
// command's value gives the line count (low half) and the ruby count (high
// half); parameter 0 refers to the text id and the voice id (a nonzero short
// operand: the first line is the speaker's name); the lines follow as texts,
// then one data reference per ruby entry. Records or data outside the table,
// fewer parameters than lines and ruby entries, or a ruby entry with line,
// column or base length 0 or a text length outside 1..1024: 0x8007049C. A
// ruby record that is not a data reference: "error", E_FAIL. The cursor is
// left on parameter records of the command.
HRESULT ReadMessageText(CParamAccess3* reader, AdvPart::CKymWork_Text* work);

// Work flags.
constexpr DWORD kTextNameLine = 0x1;
constexpr DWORD kTextParsed = 0x20;
constexpr DWORD kVoiceIdBase = 100000;

// --- small shared steps ---------------------------------------------------------------

bool IsFastForwardHeld();
// The read-text flag of the current scenario file.
bool IsTextRead(DWORD textId);
// Read, or the setting to skip unread text too.
bool CountsAsRead(DWORD textId);
// Tells the current window whether its text is fast-forwarded; with the
// fast-forward look off only "off" is passed on.
void SetWindowFastForward(const AdvPart::SAdvFaces* adventure, bool on);
HRESULT EnableTrayButtons(const AdvPart::SAdvFaces* adventure, DWORD mask);
// The auto line-break mode of the pack: text mode 0, or mode 2 with bit 5.
bool IsAutoLineBreak(const CAdvTextInfoPack* pack);

// The typing wait: finishes window motions and the text on skip or advance,
// waits while the text types, then resumes the return step.
HRESULT TypingWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
// Installs the click wait (it starts in the next run).
HRESULT ArmClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
// The click wait of a message text or a text break.
HRESULT ClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);

// --- reading integer parameters -------------------------------------------------------

// Options of RunWithInts.
enum : DWORD {
  kNoSkipUpdate = 0x1,  // the command does not call UpdateSkipState
  kNoContext = 0x2,     // the command takes no adventure context
  kNoContinue = 0x4,    // the command ends without setting the continue flag
  kLatchSkip = 0x8,     // LatchSkipInput after the skip state
};

// A command's context and parameters: the first integers read, the
// parameter reader kept for its texts.
struct SCommand {
  explicit SCommand(CTWork_Scenario* work) : params(work->GetReader()) {}
  SAdvScriptContext context;
  CParamCtrl3 params;
  LONG values[8] = {};
  LONG count = 0;
};

// The common body of the commands that read their parameters alike: skip
// state, context, the command's parameters with the first n integers
// (missing ones are 0), the act; the command ends when act succeeds and did
// not install a step of its own (it returns S_FALSE for that).
template <class Act>
HRESULT RunWithInts(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG n, DWORD options,
                    Act act);

HRESULT ReadInts(CTaskInfo* task, CTWork_Scenario* work, LONG n, DWORD options, SCommand* out);
HRESULT EndCommand(CTaskInfo* task, BYTE* flag, DWORD options);

template <class Act>
HRESULT RunWithInts(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG n, DWORD options,
                    Act act) {
  SCommand command(work);
  HRESULT hr = ReadInts(task, work, n, options, &command);
  if (FAILED(hr)) return hr;
  hr = act(command);
  if (FAILED(hr) || hr == S_FALSE) return FAILED(hr) ? hr : S_OK;
  return EndCommand(task, flag, options);
}

}  // namespace AdvText

// --- handlers ---------------------------------------------------------------------------

// 1, 60
HRESULT KymMessageText(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
// 79..82
HRESULT KymNewLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymTextBreakPage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymTextBreakPage2(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymTextBreakClick(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
// 61..78, 83, 84, 340
HRESULT KymWindowOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowClose(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowShowHide(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowMotionWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowMotionFinish(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymTrayDisplay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymRubyAdd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymRubyDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymFontStyle(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymFontFace(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymFontRun(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymOutputWindow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymTextMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymIgnoredTwoValues(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymIgnoredOneValue(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymIgnoredCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowSkin(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymClearText(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymSpeaker(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymWindowCloseIfAllowed(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
// 104, 294, 295, 306, 331, 167, 293
HRESULT KymClickWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymMessage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymFormattedMessage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymOptionalQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymClearDataSave(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT KymSaveScreen(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);

// Unescapes a dialog text into out (size bytes, at least 1): \\ \n \q, other
// escapes dropped, double-byte characters copied whole. A text that does not
// fit is cut, "error" logged and E_FAIL returned.
HRESULT UnescapeDialogText(const char* text, char* out, size_t size);
// Formats with values: conversions d i u x X c take integers (bit i of
// integerMask set), s a string; "%%" a percent sign. A conversion that does
// not match its value's type, "*", an unknown conversion or more conversions
// than values: "error", E_INVALIDARG and out holds the format unchanged. A
// result that does not fit is cut (E_FAIL).
struct SFormatValue {
  LONG number;
  const char* text;
};
HRESULT FormatDialogText(const char* format, const SFormatValue* values, DWORD count,
                         DWORD integerMask, char* out, size_t size);
