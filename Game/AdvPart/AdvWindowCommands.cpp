// The commands that open, close and configure the message window and shape
// the text the message text command writes: ruby, fonts, the text mode, the
// skin, the position, clearing and the speaker.
#include <cstring>
#include <new>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/TextFontInfoBuffer.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/SkinImages.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

using namespace AdvText;

namespace {

constexpr LONG kMostPosition = 30000;
constexpr WORD kSizeBase = 100;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kBlack = 0;
// Indexed by the id of KymFontFace, which lets only 0 and 1 through.
constexpr LONG kFaceCodes[2] = {2, 0x2000000};

// Only one window exists: a nonzero window number for an operation on every
// window is logged and taken as 0.
LONG AllWindows(LONG window) {
  // Callers that drop the result call this just for the log entry, since they work on the one
  // message window anyway.
  if (window != 0)
    LOG_ERROR("現状では個別に操作することはできません。\n強制的に全てのウインドウを対象とします。");
  return 0;
}

// Text-wait flag off, wait mode 0, the icon updated.
void EndTextWait(const AdvPart::SAdvFaces* adventure) {
  AdvPart::ShowWait(adventure, false, AdvPart::WAIT_MODE_NONE);
}

// A missing pack is logged here, so callers only have to test for null and choose their return
// value.
CAdvTextInfoPack* ActivePack() {
  CAdvTextInfoPack* pack = GetActiveTextInfoPack();
  if (pack == nullptr) LOG_ERROR_HERE();
  return pack;
}

// A page position from a 1-based line and column given to a command: lines
// count from the page's current line, columns of line 1 from its column.
void PagePosition(const CAdvTextInfoPack* pack, LONG line, LONG column, WORD* outLine,
                  WORD* outColumn) {
  *outLine = static_cast<WORD>(pack->GetLastLineIndex() + line - 1);
  *outColumn = static_cast<WORD>(column - 1 + (line == 1 ? pack->GetLastLineChars() : 0));
}

// The open and close motions: finished at once when skipping, else waited
// for; then the command ends and the next runs in the same frame.
HRESULT WindowMotionStep(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  LatchSkipInput();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  CTaskInfo* window = context.faces.windows.Message();
  // Without a window there is no motion to wait for, and the command ends at once.
  if (window != nullptr && AdvWindowIsMoving(window)) {
    // Returning without EndCommand keeps the command on this step, so the motion is tested again
    // on the next run.
    if (!IsSkipping()) return S_OK;
    AdvWindowFinishMotion(window);
  }
  return EndCommand(task, flag, 0);
}

// Hides the windows with animation and leaves the waiting to WindowMotionStep. The step is handed
// out last, so a failure on the way returns with it unset.
HRESULT CloseWindows(CTaskInfo* task, CParamCtrl3*, DWORD, ScenarioStepFunc* step) {
  LatchSkipInput();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  KP_RETURN_IF_FAILED(context.faces.windows.Hide(true));
  EndTextWait(&context.faces);
  *step = &WindowMotionStep;
  return S_OK;
}

HRESULT CloseWindowsIfAllowed(CTaskInfo* task, CParamCtrl3* params, DWORD operand,
                              ScenarioStepFunc* step) {
  // With the setting off this succeeds without touching the windows or the step, so there is no
  // motion to wait for.
  if (!g_GameSystemInf.IsScriptWindowCloseEnabled()) return S_OK;
  return CloseWindows(task, params, operand, step);
}

// The step behind KymWindowMotionWait. It differs from WindowMotionStep in that skipping cuts the
// motion short only when the command allowed it, and in that it ends with kNoContinue.
HRESULT MotionWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  AdvPart::CKymWork_TextWndAnimWait* wait = nullptr;
  HRESULT hr = AdvPart::GetCommandWorkAs(work->GetCommandWork(), &wait);
  if (FAILED(hr)) return hr;
  CTaskInfo* window = context.faces.windows.Message();
  if (window != nullptr && AdvWindowIsMoving(window)) {
    // A wait that is not skippable lets the motion run to its end even while the player is
    // skipping.
    if (!wait->skippable || !IsSkipping()) return S_OK;
    AdvWindowFinishMotion(window);
  }
  return EndCommand(task, flag, kNoContinue);
}

// The 1-based line, column and count of a ruby or font command, 1..30000.
bool PositionInRange(LONG line, LONG column, LONG count) {
  // All three values are checked before returning, so a command with several bad values logs each
  // of them.
  bool ok = true;
  if (line < 1 || line > kMostPosition) {
    LOG_ERROR("開始行の範囲は 1 ～ 30000 の間にしてください。");
    ok = false;
  }
  if (column < 1 || column > kMostPosition) {
    LOG_ERROR("開始列の範囲は 1 ～ 30000 の間にしてください。");
    ok = false;
  }
  if (count < 1 || count > kMostPosition) {
    LOG_ERROR("ベース文字数は 1 ～ 30000 の間にしてください。");
    ok = false;
  }
  return ok;
}

}  // namespace

HRESULT KymWindowOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SCommand command(work);
  HRESULT hr = ReadInts(task, work, 0, kLatchSkip, &command);
  if (FAILED(hr)) return hr;
  const AdvPart::SAdvFaces* adventure = &command.context.faces;
  // The stored text and the window's own text are both cleared before Show, so the window does not
  // open on the previous page's text.
  ResetTextInfoPacks(-1);
  if (CTaskInfo* window = adventure->windows.Message()) AdvWindowResetText(window);
  KP_RETURN_IF_FAILED(adventure->windows.Show(true));
  hr = EnableTrayButtons(adventure, 3);
  if (FAILED(hr)) return hr;
  ShowTaskIfAny(adventure->windows.WaitIcon());
  // Show(true) only starts the motion; WindowMotionStep ends the command once the window has
  // stopped moving.
  work->SetStep(&WindowMotionStep, nullptr);
  *flag = 1;
  return S_OK;
}

HRESULT KymWindowClose(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &CloseWindows, nullptr);
}

HRESULT KymWindowCloseIfAllowed(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &CloseWindowsIfAllowed, nullptr);
}

// The values are the window, show or hide, and whether to animate. No motion step is set here, so
// a script that needs the motion finished uses KymWindowMotionWait or KymWindowMotionFinish
// afterwards.
HRESULT KymWindowShowHide(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 3, 0, [](SCommand& c) {
    AllWindows(c.values[0]);
    const AdvPart::SAdvFaces* adventure = &c.context.faces;
    const bool animate = c.values[2] != 0;
    if (c.values[1] != 0) {
      KP_RETURN_IF_FAILED(adventure->windows.Show(animate));
      return S_OK;
    }
    KP_RETURN_IF_FAILED(adventure->windows.Hide(animate));
    // Only hiding ends the text wait; showing leaves the wait mode and icon state alone.
    EndTextWait(adventure);
    return S_OK;
  });
}

HRESULT KymWindowMotionWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  auto* wait = new (std::nothrow) AdvPart::CKymWork_TextWndAnimWait;
  KP_FAIL_IF(wait == nullptr, E_OUTOFMEMORY);
  // MotionWaitStep fetches this object back from the work on each run, so it has to be attached
  // before that step is set.
  work->SetCommandWork(wait);
  SCommand command(work);
  HRESULT hr = ReadInts(task, work, 2, 0, &command);
  if (FAILED(hr)) return hr;
  wait->window = static_cast<DWORD>(AllWindows(command.values[0]));
  wait->skippable = command.values[1] != 0 ? 1 : 0;
  work->SetStep(&MotionWaitStep, nullptr);
  *flag = 1;
  return S_OK;
}

HRESULT KymWindowMotionFinish(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, kNoContinue, [](SCommand& c) {
    AllWindows(c.values[0]);
    AdvWindowFinishMotion(c.context.faces.windows.Message());
    return S_OK;
  });
}

HRESULT KymTrayDisplay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Skip and auto mode are cleared before the value is read, so they end whether the tray is then
  // shown or hidden, and even if that fails.
  ClearSkipAndAutoModes();
  return RunWithInts(task, work, flag, 1, kNoContinue, [](SCommand& c) {
    return c.values[0] != 0 ? c.context.faces.windows.ShowTray()
                            : c.context.faces.windows.HideTray();
  });
}

// The values are line, column, base character count, kind, text and id. The entry goes into the
// page's command ruby buffer and is committed straight away. The pack is looked up first, so
// without one the command fails before its values are read.
HRESULT KymRubyAdd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CAdvTextInfoPack* pack = ActivePack();
  if (pack == nullptr) return E_FAIL;
  return RunWithInts(task, work, flag, 6, kNoContext, [pack](SCommand& c) {
    const LONG line = c.values[0];
    const LONG column = c.values[1];
    const LONG base = c.values[2];
    const LONG kind = c.values[3];
    const char* text = c.params.GetString(4);
    // The range check comes before PagePosition, which narrows its sums to 16 bits.
    KP_FAIL_IF(!PositionInRange(line, column, base), E_FAIL);
    KP_FAIL_IF(text == nullptr || std::strlen(text) > kKbtsTextMax, E_INVALIDARG);
    // A kind outside 0 to 2 is stored as 3, so 7 and -1 both become 3. The two zeros are replaced
    // by the PagePosition call below.
    STextRubyInfo entry{static_cast<DWORD>(c.values[5]),
                        0,
                        0,
                        static_cast<WORD>(base),
                        static_cast<WORD>(kind >= 0 && kind <= 2 ? kind : 3),
                        text};
    PagePosition(pack, line, column, &entry.line, &entry.column);
    CTextRubyInfoBuffer& pending = pack->Page().commandRuby;
    HRESULT hr = pending.Add(&entry);
    if (FAILED(hr)) {
      LOG_ERROR("ルビ追加に失敗しました。");
      return hr;
    }
    KP_RETURN_IF_FAILED(pending.CommitAll());
    return S_OK;
  });
}

HRESULT KymRubyDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CAdvTextInfoPack* pack = ActivePack();
  if (pack == nullptr) return E_FAIL;
  return RunWithInts(task, work, flag, 1, kNoSkipUpdate | kNoContext, [pack](SCommand& c) {
    const DWORD id = static_cast<DWORD>(c.values[0]);
    CTextRubyInfoBuffer& pending = pack->Page().commandRuby;
    // Id 0 stands for every ruby in the buffer, any other id for that one key. This has to come
    // before the Add below, as clearing afterwards would drop the removal entry too.
    if (id == 0)
      pending.Clear();
    else
      pending.RemoveKey(id);
    // The deletion is itself sent as an entry: the id with no position and a null text, committed
    // the same way KymRubyAdd commits a ruby.
    const STextRubyInfo removal{id, 0, 0, 0, 0, nullptr};
    HRESULT hr = pending.Add(&removal);
    if (FAILED(hr)) {
      LOG_ERROR("削除情報の追加に失敗しました。");
      return hr;
    }
    KP_RETURN_IF_FAILED(pending.CommitAll());
    return S_OK;
  });
}

// Size, main colour and sub colour are resolved and applied independently, so one bad value does
// not hold back the other two. The errors are logged at the end and the command still succeeds.
HRESULT KymFontStyle(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 3, kNoContext, [](SCommand& c) {
    const DWORD sizeCode = static_cast<DWORD>(c.values[0]);
    WORD size = 0;
    // The code is checked against 0xFFFF before the cast, because 0x10064 would otherwise be cut
    // down to 0x64 and pass as a different size.
    const bool sizeOk = sizeCode <= 0xFFFF &&
                        ResolveFontSize(&size, kSizeBase, kSizeBase, static_cast<WORD>(sizeCode));
    if (sizeOk && size > 0) KP_LOG_IF_FAILED(g_LocalSceneParam.SetTextScale(size));
    // -1 marks "nothing resolved": if ResolveFontColour leaves it there, the scene's current
    // colour is kept.
    LONG colour = -1;
    const bool colourOk =
        ResolveFontColour(&colour, kWhite, kWhite, static_cast<DWORD>(c.values[1]));
    if (colour != -1) g_LocalSceneParam.SetTextColor(static_cast<DWORD>(colour));
    LONG sub = -1;
    const bool subOk = ResolveFontColour(&sub, kBlack, kBlack, static_cast<DWORD>(c.values[2]));
    // The one sub colour sets both decoration colours, so they stay equal after this command.
    if (sub != -1) {
      g_LocalSceneParam.SetTextDecorationColor(static_cast<DWORD>(sub));
      g_LocalSceneParam.SetTextSecondDecorationColor(static_cast<DWORD>(sub));
    }
    if (!sizeOk) LOG_ERROR("サイズの指定が不正です。");
    if (!colourOk) LOG_ERROR("フォントカラーの指定が不正です。");
    if (!subOk) LOG_ERROR("フォントサブカラーの指定が不正です。");
    return S_OK;
  });
}

HRESULT KymFontFace(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, kNoSkipUpdate | kNoContext, [](SCommand& c) {
    const DWORD id = static_cast<DWORD>(c.values[0]);
    // The id is unsigned here, so a negative script value becomes a huge one and is refused along
    // with 2 and above.
    KP_FAIL_IF_MSG(id > 1, E_FAIL, "フォントフェイスＩＤが不正です。");
    CAdvTextInfoPack* pack = ActivePack();
    if (pack == nullptr) return E_FAIL;
    pack->SetFontFace(kFaceCodes[id]);
    return S_OK;
  });
}

// The first two values give the place, counted as for KymRubyAdd, and the other four go into the
// run unchanged apart from the casts. The run is added to the page's font list rather than to the
// scene's defaults that KymFontStyle sets.
HRESULT KymFontRun(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CAdvTextInfoPack* pack = ActivePack();
  if (pack == nullptr) return E_FAIL;
  return RunWithInts(task, work, flag, 6, kNoContext, [pack](SCommand& c) {
    STextFontInfo run{-1,
                      0,
                      0,
                      static_cast<WORD>(c.values[2]),
                      static_cast<WORD>(c.values[3]),
                      static_cast<DWORD>(c.values[4]),
                      static_cast<DWORD>(c.values[5])};
    PagePosition(pack, c.values[0], c.values[1], &run.line, &run.column);
    const HRESULT hr = pack->Page().fonts.Add(&run);
    if (FAILED(hr)) {
      LOG_ERROR("フォント設定追加に失敗しました。");
      LOG_HR(hr);
      // The failure is already logged; S_FALSE passes FAILED() checks, so it is not reported as an
      // error.
      return S_FALSE;
    }
    return S_OK;
  });
}

HRESULT KymOutputWindow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, 0, [](SCommand& c) {
    // Scripts number the window from 1 and the code from 0, so the only accepted value, 1, selects
    // index 0.
    KP_FAIL_IF_MSG(c.values[0] != 1, E_FAIL, "出力先指定が不正です。");
    // The current index is held in two places, the scene parameters and the window set, and both
    // have to name the same window.
    KP_RETURN_IF_FAILED(g_LocalSceneParam.SetCurrentWindowIndex(0));
    KP_RETURN_IF_FAILED(c.context.faces.windows.SetCurrentIndex(0));
    return S_OK;
  });
}

HRESULT KymTextMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, 0, [](SCommand& c) {
    const DWORD mode = static_cast<DWORD>(c.values[0]);
    // Only the low four bits are checked, but the whole value is passed on: 0x12 is accepted, as
    // its low part is 2, and reaches AdvWindowSetMode as 0x12.
    KP_FAIL_IF_MSG((mode & 0xF) > 2, E_FAIL, "モード指定が不正です。");
    const AdvPart::SAdvFaces* adventure = &c.context.faces;
    CTaskInfo* window =
        adventure->windows.CurrentIndex() == 0 ? adventure->windows.Message() : nullptr;
    if (window == nullptr) {
      LOG_ERROR("現在のウインドウがありません。");
      return S_OK;
    }
    KP_RETURN_IF_FAILED(AdvWindowSetMode(window, mode));
    // The text is dropped only after the mode was accepted, so a failed change leaves the page as
    // it was.
    ResetTextInfoPacks(adventure->windows.CurrentIndex());
    AdvWindowRequestClear(window);
    return S_OK;
  });
}

HRESULT KymIgnoredTwoValues(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // The values are still read as for any other command, but nothing is done with them.
  return RunWithInts(task, work, flag, 2, 0, [](SCommand&) { return S_OK; });
}

HRESULT KymIgnoredOneValue(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, 0, [](SCommand&) { return S_OK; });
}

HRESULT KymIgnoredCommand(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  return EndCommand(task, flag, 0);
}

// Reads no integers; the skin's name is the string at parameter 0. It must be a defined skin and a
// current window must be set before the active pack is changed.
HRESULT KymWindowSkin(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 0, 0, [](SCommand& c) {
    const char* name = c.params.GetString(0);
    KP_FAIL_IF(name == nullptr, E_INVALIDARG);
    KP_FAIL_IF_MSG(FindSkinIndex(name) < 0, E_FAIL,
                   "スキン \"%s\" は未定義のスキンです。\nスキン設定を確認してください。", name);
    KP_FAIL_IF_MSG(c.context.faces.windows.CurrentIndex() < 0, E_FAIL,
                   "現在のウインドウが設定されていません。");
    CAdvTextInfoPack* pack = ActivePack();
    if (pack == nullptr) return E_FAIL;
    // Naming the skin already in use does nothing, which spares the pack a needless SetSkinName.
    if (std::strcmp(name, pack->GetSkinName()) != 0) KP_RETURN_IF_FAILED(pack->SetSkinName(name));
    return S_OK;
  });
}

HRESULT KymWindowPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 2, 0, [](SCommand& c) {
    const AdvPart::SAdvFaces* adventure = &c.context.faces;
    KP_FAIL_IF_MSG(adventure->windows.CurrentIndex() < 0, E_FAIL,
                   "現在のウインドウが設定されていません。");
    CAdvTextInfoPack* pack = ActivePack();
    if (pack == nullptr) return E_FAIL;
    const POINT position{c.values[0], c.values[1]};
    // The pack keeps the position even when the window is not active; only an active window is
    // moved right away.
    pack->MessageWindowPosition() = position;
    CTaskInfo* window = adventure->windows.Message();
    if (IsTaskActive(window)) KP_RETURN_IF_FAILED(AdvWindowSetPosition(window, &position, nullptr));
    return S_OK;
  });
}

HRESULT KymClearText(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, 0, [](SCommand& c) {
    // 0 clears all text packs and 1 only that of window 0. A negative value turns into a large
    // unsigned one, so it is logged and ignored like 2 and above, without failing the command.
    const DWORD window = static_cast<DWORD>(c.values[0]);
    if (window > 1) {
      LOG_ERROR_HERE();
      return S_OK;
    }
    ResetTextInfoPacks(window == 1 ? 0 : -1);
    CTaskInfo* windowTask = c.context.faces.windows.Message();
    if (windowTask == nullptr) return S_OK;
    AdvWindowRequestClear(windowTask);
    // The clear is requested in either case, but AdvWindowRestoreText runs only on an active
    // window, and its failure fails the command.
    if (IsTaskActive(windowTask)) KP_RETURN_IF_FAILED(AdvWindowRestoreText(windowTask));
    return S_OK;
  });
}

HRESULT KymSpeaker(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunWithInts(task, work, flag, 1, kNoContext, [](SCommand& c) {
    CAdvTextInfoPack* pack = ActivePack();
    if (pack == nullptr) return E_FAIL;
    // Every negative value is folded into -1, so -5 and -1 store the same id.
    pack->SetCharColourId(c.values[0] < 0 ? -1 : c.values[0]);
    return S_OK;
  });
}
