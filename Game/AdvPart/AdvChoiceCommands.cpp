/*
 * Runs a choice command as a chain of three steps that share one CKymWork_Dest, held by the
 * scenario work. The handler checks the parameters and copies them into that work, the prepare
 * step builds the glyph buffer and opens the window on it, and the wait step polls input until the
 * window task has ended. The window is given the addresses of the work's glyph buffer and pick, so
 * the work has to outlive the window. Only after the window has gone is the pick turned into "rv"
 * and the command ended.
 */
#include "Game/AdvPart/AdvChoiceCommands.h"

#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvStageSteps.h"
#include "Game/CdReader/ParamAccess3.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ScriptFlags.h"

using AdvCommand::RecordParamCount;
using AdvPart::CKymWork_Dest;
using AdvPart::kChoiceCount;
using AdvPart::kChoiceTextSize;

namespace {

constexpr DWORD kChoiceMovePriority = 15;
constexpr DWORD kChoiceDrawPriority = 0xF7000005u;
// Usage values 0 to 2 are accepted; 2 is both the highest valid value and the one that leaves a
// choice out.
constexpr DWORD kLastUsage = 2;
constexpr DWORD kLeftOut = 2;
constexpr DWORD kTrayAutoAndSkip = 3;
constexpr DWORD kSystemInputFlags = 1;

HRESULT ChoiceWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);

// The choice window in the slot has taken the player's pick.
bool Decided(CTaskInfo* window) {
  // A window whose work cannot be found counts as undecided, so the wait step goes on polling
  // input.
  CTWork_Dest* dest = nullptr;
  return SUCCEEDED(FindTaskWork(window, &dest)) && dest != nullptr && dest->GetDecided() >= 0;
}

// The window's pick counts the shown choices only; the scenario numbers
// every choice of the command, left-out ones included.
LONG ChoiceNumber(const CKymWork_Dest& work) {
  // With usages 0, 2, 0 and pick 1, entry 0 raises shown to 0, entry 1 is passed over and entry 2
  // raises it to 1, so the result is 3.
  LONG shown = -1;
  for (DWORD i = 0; i < work.count; ++i) {
    if (work.entries[i].usage == kLeftOut) continue;
    if (++shown == work.chosen) return static_cast<LONG>(i) + 1;
  }
  // Reached when no shown entry matches; a pick still at -1 gives 0, which no real choice has.
  return work.chosen + 1;
}

HRESULT ChoicePrepareStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SAdvScriptContext context;
  CKymWork_Dest* dest = nullptr;
  HRESULT hr = AdvStage::ContextAndWork(task, &context, &dest);
  if (FAILED(hr)) return hr;
  const AdvPart::SAdvFaces* adventure = &context.faces;
  const UINT edge = AdvPart::kChoiceGlyphBufferSize;
  KP_RETURN_IF_FAILED(dest->glyphs.Create(&g_Graphics, 1, &edge));
  SChoiceRecord records[kChoiceCount] = {};
  for (DWORD i = 0; i < dest->count; ++i) {
    // The whole fixed-size field is copied; StartChoice has made sure that a terminator lies
    // within it.
    std::memcpy(records[i].text, dest->entries[i].text, kChoiceTextSize);
    records[i].kind = dest->entries[i].usage;
  }
  // Reset before opening, because the window receives this field's address.
  dest->chosen = -1;
  KP_RETURN_IF_FAILED(OpenChoiceWindow(&adventure->stage.Slot(AdvPart::ADV_SLOT_CHOICE),
                                       adventure->stage.Parent(), kChoiceMovePriority,
                                       kChoiceDrawPriority, dest->count, records, &dest->glyphs,
                                       &dest->chosen, adventure->windows.Tray()));
  dest->SetWindow(context.adventure, adventure->stage.Slot(AdvPart::ADV_SLOT_CHOICE));
  KP_RETURN_IF_FAILED(adventure->windows.Hide(true));
  KP_RETURN_IF_FAILED(AdvPart::ShowWait(adventure, false, AdvPart::WAIT_MODE_NONE));
  work->SetStep(&ChoiceWaitStep, nullptr);
  return S_OK;
}

HRESULT ChoiceWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  CKymWork_Dest* dest = nullptr;
  HRESULT hr = AdvStage::ContextAndWork(task, &context, &dest);
  if (FAILED(hr)) return hr;
  const AdvPart::SAdvFaces* adventure = &context.faces;
  CTaskInfo*& window = adventure->stage.Slot(AdvPart::ADV_SLOT_CHOICE);
  // Input is polled only until the pick is made. A decided window may stay active for a while, and
  // the step then just waits for its task to end.
  if (IsTaskActive(window) && !Decided(window)) {
    AdvPart::SPageWait wait;
    wait.resume = &ChoiceWaitStep;
    wait.inputFlags = kSystemInputFlags;
    const AdvPart::SWaitInput in = AdvPart::Poll(context, wait);
    if (in.taken) return in.result;
  }
  if (IsTaskActive(window)) return S_OK;
  // The window borrows the work's glyph buffer: it goes before the work.
  EndTaskAndReleaseWork(window);
  dest->SetWindow(nullptr, nullptr);
  // Requested while this command is still the current one and before "rv" changes.
  AutoSave(AUTOSAVE_CHOICE);
  KP_RETURN_IF_FAILED(SystemTrayEnableButtons(adventure->windows.Tray(), kTrayAutoAndSkip));
  INT32* rv = FindScenarioVariable("rv");
  if (rv != nullptr) *rv = ChoiceNumber(*dest);
  adventure->windows.SetTextWaitFlag(false);
  // Takes the record's raw parameter count, not the number of choices: three pairs give 6.
  return AdvStage::EndCommand(task, static_cast<LONG>(dest->paramCount), nullptr);
}

// Codes 100 and 101: pairs read (text, usage) per choice.
HRESULT StartChoice(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, bool pairs) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  UpdateSkipState();
  SetSkipWaitFlag(0);
  CancelAutoSkipAtChoice();
  CKymWork_Dest* dest = new (std::nothrow) CKymWork_Dest;
  KP_FAIL_IF(dest == nullptr, E_OUTOFMEMORY);
  work->SetCommandWork(dest);
  const LONG n = RecordParamCount(work);
  // An odd count in pairs loses its last parameter: n = 5 gives k = 2. A negative n needs its own
  // test below, since -1 / 2 is 0 and would pass as no choices.
  const DWORD k = static_cast<DWORD>(pairs ? n / 2 : n);
  KP_FAIL_IF(n < 0 || k > kChoiceCount, E_FAIL);
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(n));
  // Collected instead of returned at once, so that each bad choice of the command is logged before
  // it fails.
  bool failed = false;
  for (DWORD i = 0; i < k; ++i) {
    const LONG at = static_cast<LONG>(pairs ? 2 * i : i);
    const char* text = params.GetString(at);
    if (text == nullptr || std::strlen(text) >= kChoiceTextSize) {
      LOG_HR(E_INVALIDARG);
      LOG_ERROR("選択肢のテキストが不正です。");
      failed = true;
    } else {
      std::strcpy(dest->entries[i].text, text);
    }
    DWORD usage = 0;
    if (pairs) {
      // The cast turns a negative usage into a large number, so the one upper test refuses it too.
      usage = static_cast<DWORD>(params.GetInt(at + 1));
      if (usage > kLastUsage) {
        LOG_ERROR("条件の値が不正です。 usage=%u", usage);
        failed = true;
      }
    }
    dest->entries[i].usage = usage;
  }
  KP_FAIL_IF(failed, E_FAIL);
  dest->paramCount = static_cast<DWORD>(n);
  dest->count = k;
  KP_RETURN_IF_FAILED(SystemTrayEnableButtons(context.faces.windows.Tray(), kTrayAutoAndSkip));
  // Setting the flag lets the prepare step run in the same frame.
  work->SetStep(&ChoicePrepareStep, nullptr);
  *flag = 1;
  return S_OK;
}

}  // namespace

HRESULT KymChoice(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return StartChoice(task, work, flag, false);
}

HRESULT KymChoiceWithUsage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return StartChoice(task, work, flag, true);
}
