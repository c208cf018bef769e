/*
 * Runs a scenario selection as a task whose work object moves through the state table kStates.
 * OpenChoiceWindow creates the task and Init copies the records; after that DestMove passes the
 * clock's step to RunState, and the handlers load, animate and finish. Player input arrives by
 * another path: the buttons notify ItemProc, which stores the decision and sets the state that
 * ends the waiting. The handlers, ItemProc and Draw share m_entries, m_state and m_decided. The
 * caller's glyph buffer must last until the window has finished, and its result variable until the
 * decision has been written.
 */
#include "Common/WindowControl/ChoiceWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32Text.h"

namespace {

constexpr char kPicture[] = "SelectionWnd.4ag";
constexpr char kArchive[] = "wnd.arc";
constexpr DWORD kNoJob = 0xFFFFFFFFu;
constexpr WORD kChoiceItemId = 110;

TaskResult DestMove(CTaskInfo* task) {
  return MoveTaskWork<CTWork_Dest>(
      task, [](CTWork_Dest& work) { return work.RunState(g_GameClock.GetClampedStep()); });
}

// Activity and visibility are two of the conditions in UpdateItemEnabled, so a change of either
// one has to recompute whether the buttons take input.
INT_PTR DestNotify(CTaskInfo* task, DWORD code, INT_PTR) {
  if (code != TASK_NOTIFY_ACTIVE && code != TASK_NOTIFY_VISIBLE) return 0;
  CTWork_Dest* work = nullptr;
  if (SUCCEEDED(FindTaskWork(task, &work)) && work != nullptr) work->UpdateItemEnabled();
  return 0;
}

// Gives null both for a null task and for a task without this kind of work, so the Dest functions
// below need only one test.
CTWork_Dest* DestOf(CTaskInfo* task) {
  CTWork_Dest* work = nullptr;
  if (task == nullptr || FAILED(FindTaskWork(task, &work))) return nullptr;
  return work;
}

}  // namespace

DWORD CutChoiceText(const char* text, DWORD max) {
  DWORD n = 0;
  while (n < max && text[n] != '\0') {
    // A lead byte right before the terminator counts as one byte, so n cannot step over the
    // terminator.
    const DWORD width = IsDBCSLeadByte(static_cast<BYTE>(text[n])) && text[n + 1] != '\0' ? 2 : 1;
    // With max 44, 43 single bytes followed by a pair give 43, because 43 + 2 is over the limit.
    if (n + width > max) break;  // the pair would be split
    n += width;
  }
  return n;
}

CTWork_Dest::CTWork_Dest()
    : m_decided(-1),
      m_flags(0),
      m_shown(0),
      m_control(nullptr),
      m_item(nullptr),
      m_state(0),
      m_task(nullptr),
      m_glyphs(nullptr),
      m_statusOffsets{},
      m_texture(nullptr),
      m_result(nullptr),
      m_job(kNoJob),
      m_tray(nullptr),
      m_textsLaid(0) {}

// Release detaches the text fields from the glyph buffer first; only then are the fields
// themselves released.
CTWork_Dest::~CTWork_Dest() {
  Release();
  for (Entry& entry : m_entries) entry.field.Release();
}

// Returns the window to its empty state; Init also calls it, so it has to cope with members that
// were never set. The text fields are only detached here, not released.
void CTWork_Dest::Release() {
  // The load job works with the reader's handle and m_system, so it is closed before either of
  // them goes away.
  if (m_job != kNoJob) {
    g_ThreadWorker.CloseJob(m_job);
    g_ThreadWorker.Resume();
    m_job = kNoJob;
  }
  m_reader.Close();
  if (m_item != nullptr && m_control != nullptr) m_control->DeleteItem(m_item);
  m_item = nullptr;
  // The buttons were created under m_item, so their pointers are dropped together with it. All six
  // entries are visited, whatever m_shown says.
  for (Entry& entry : m_entries) {
    entry.button = nullptr;
    if (m_glyphs != nullptr) m_glyphs->DetachField(&entry.field);
  }
  m_shown = 0;
  m_decided = -1;
  m_flags = 0;
  if (m_texture != nullptr) g_Graphics.DeleteTexture(m_texture);
  m_texture = nullptr;
  m_system.Release();
  m_tray = nullptr;
}

// Checks the arguments, empties the window, copies the visible records and creates the parent item
// for the buttons. m_shown is set only after a selectable choice has been found, so a failure
// before that leaves no entries to draw or step. The records are copied and need not outlive the
// call.
HRESULT CTWork_Dest::Init(CTaskInfo* task, DWORD count, const SChoiceRecord* records,
                          GsUIF::CControl* control, WORD itemId,
                          CTextFieldCharTextureBuffer* glyphs, LONG* result, CTaskInfo* tray) {
  KP_FAIL_IF(count > kChoiceMost || records == nullptr || glyphs == nullptr || result == nullptr ||
                 control == nullptr || task == nullptr,
             E_INVALIDARG);
  Release();
  m_glyphs = glyphs;
  m_control = control;
  m_task = task;
  m_result = result;
  m_tray = tray;
  m_decided = -1;
  bool selectable = false;
  DWORD shown = 0;
  for (DWORD i = 0; i < count; ++i) {
    const SChoiceRecord& record = records[i];
    KP_FAIL_IF(record.kind >= 3, E_INVALIDARG);
    if (record.kind == 2) continue;
    // Hidden records leave no hole. Kinds 0, 2, 0 fill entries 0 and 1 with the numbers 1 and 3.
    // As count is at most 6, shown cannot run past m_entries.
    Entry& entry = m_entries[shown++];
    entry.number = static_cast<WORD>(i + 1);
    entry.kind = record.kind;
    // The record's 228 bytes may lack a terminator, so the copy has one byte more and ends itself
    // before CutChoiceText scans it.
    char text[sizeof record.text + 1];
    std::memcpy(text, record.text, sizeof record.text);
    text[sizeof record.text] = '\0';
    const DWORD bytes = CutChoiceText(text, kChoiceTextBytes);
    std::memcpy(entry.text, text, bytes);
    entry.text[bytes] = '\0';
    entry.look = 0;
    selectable = selectable || record.kind == 0;
  }
  // A count of 0 ends here too. Without this test the window would wait for a decision that no
  // button could give.
  if (!selectable) {
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "選択可能な選択肢が１つもありません。\n");
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  m_shown = shown;
  GsUIF::SItemCreateInfo info{};
  info.id = itemId;
  info.style = GsUIF::kStyleDisabled;
  info.width = static_cast<LONG>(g_Graphics.GetScreenWidth());
  info.height = static_cast<LONG>(g_Graphics.GetScreenHeight());
  info.linkUp = 0x20001;
  info.linkDown = 0x20000;
  info.linkLeft = 0x20001;
  info.linkRight = 0x20000;
  // ItemProc is static and gets back to the window through this user word.
  info.user0 = reinterpret_cast<DWORD_PTR>(this);
  m_item = control->CreateItem(nullptr, "Item", &info, nullptr);
  KP_FAIL_IF(m_item == nullptr, E_FAIL);
  m_item->SetProc(&ItemProc);
  m_state = 1;
  m_textsLaid = 0;
  SetTaskProcedure(task, &DestMove, nullptr);
  SetTaskDrawProcedure(task, &DrawTaskWork<CTWork_Dest>, nullptr);
  task->SetNotifyHandler(&DestNotify);
  task->Hide();
  // Two separate switches: kFlagEnabled is the caller's, set by Enable, and kFlagInput is the
  // window's own, set after the fade-in. With the second one cleared, the call below leaves the
  // item disabled.
  m_flags |= kFlagEnabled;
  m_flags &= ~kFlagInput;
  UpdateItemEnabled();
  return S_OK;
}

// The one place that decides whether the item takes input: both flags must be set and the task
// must be active and visible. Whatever changes one of these conditions has to call it afterwards.
void CTWork_Dest::UpdateItemEnabled() {
  if (m_item == nullptr) return;
  const bool on = (m_flags & (kFlagInput | kFlagEnabled)) == (kFlagInput | kFlagEnabled) &&
                  m_task != nullptr && m_task->IsActive() && m_task->IsVisible();
  m_item->Enable(on);
}

// During loading or fade-in this only records the caller's wish; it takes effect when StateFadeIn
// sets kFlagInput.
void CTWork_Dest::Enable(bool on) {
  if (on) {
    m_flags |= kFlagEnabled;
  } else {
    m_flags &= ~kFlagEnabled;
  }
  UpdateItemEnabled();
}

// A skip is sticky: one call that finds the input held sets kFlagSkipped, and the later steps skip
// as well after the input is let go. StateOpenInput clears the flag, so a skipped fade-in does not
// shorten the blink, whereas a skipped blink also skips the fade-out.
bool CTWork_Dest::Skipping() {
  const bool skip = !g_GameSystemInf.IsInterfaceAnimationEnabled() ||
                    g_InputPlus.IsHeld(0x1000) != 0 || (m_flags & kFlagSkipped) != 0;
  if (skip) m_flags |= kFlagSkipped;
  return skip;
}

// Advances one button's fade and returns true once its full duration is reached. Example for
// fading in: at 50 of 200, e is 0.25, alpha is 64 and the scale is 0.8 + 0.2 * 0.5 = 0.9.
bool CTWork_Dest::StepEntry(Entry* entry, DWORD step, bool skip) {
  LONG t = 0;
  bool done = false;
  if (skip) {
    entry->delay = 0;
    t = entry->duration;
    done = true;
  } else if (entry->delay < 1) {
    t = entry->elapsed + static_cast<LONG>(step);
    if (t >= entry->duration) {
      t = entry->duration;
      done = true;
    }
  } else {
    // The call that uses up the delay does not start the fade: a delay of 10 and a step of 16
    // leave -6, and the 6 too many are not credited to elapsed.
    entry->delay -= static_cast<LONG>(step);
    t = 0;
  }
  // A duration of 0 counts as complete, which also avoids dividing by zero.
  const float e = entry->duration > 0 ? static_cast<float>(t) / entry->duration : 1.0f;
  float scale = 1.0f;
  if (entry->direction == 0) {
    entry->alpha = static_cast<LONG>(e * 256.0f);
    scale = e >= 1.0f ? 1.0f : 0.8f + 0.2f * std::sqrt(e);
  } else {
    // Fading out runs the same curve backwards: at e = 1 alpha is 0, and the scale is 0.8 for
    // direction 1 but still 1.0 for direction 2.
    entry->alpha = static_cast<LONG>((1.0f - e) * 256.0f);
    scale = entry->direction == 1 ? 0.8f + 0.2f * std::sqrt(1.0f - e) : 1.0f;
  }
  entry->scale[0] = entry->scale[1] = scale;
  entry->elapsed = t;
  return done;
}

bool CTWork_Dest::StepAll(DWORD step) {
  const bool skip = Skipping();
  bool all = true;
  // StepEntry stands left of the && so that every shown entry is stepped, even after one has
  // reported that it is not done.
  for (DWORD i = 0; i < m_shown; ++i) all = StepEntry(&m_entries[i], step, skip) && all;
  return all;
}

HRESULT CTWork_Dest::LayOutText(Entry* entry) {
  KP_RETURN_IF_FAILED(entry->field.Create(&g_Graphics, nullptr, nullptr, 0));
  entry->field.SetSize(800, 600);
  // A provisional position; CreateButtons moves the field once the button's place is known.
  entry->field.SetPosition(0, 0);
  KP_RETURN_IF_FAILED(m_glyphs->AttachField(&entry->field));
  STextFieldDesc desc{};
  desc.text = entry->text;
  desc.faceId = 2;
  desc.size = 24;
  desc.weight = 400;
  // Only the starting colour: Draw lays the colour of the current look over the whole text.
  desc.style.colour = 0xFFFFFF;
  desc.style.effects = TEXT_EFFECT_SHADOW;
  desc.style.shadowX = 2;
  desc.style.shadowY = 2;
  desc.style.shadowColour = 0;
  desc.style.shadowAlpha = 200;
  desc.style.quality = g_GameSystemInf.GetTextAntialiasFormat();
  desc.align = 56;
  KP_RETURN_IF_FAILED(entry->field.SetText(&desc));
  return S_OK;
}

// Creates the buttons as a block centred on (512, 288). With a height of 40, a gap of 10 and three
// choices, the step is 50 and the total 40 + 2 * 50 = 140, so the tops lie at 218, 268 and 318.
HRESULT CTWork_Dest::CreateButtons() {
  const SChoiceWindowLayout& layout = g_ChoiceWindowLayout;
  const LONG n = static_cast<LONG>(m_shown);
  const LONG totalW = n <= 1 ? layout.buttonWidth : layout.buttonWidth + (n - 1) * layout.StepX();
  const LONG totalH = n <= 1 ? layout.buttonHeight : layout.buttonHeight + (n - 1) * layout.StepY();
  const LONG x0 = 512 - totalW / 2;
  const LONG y0 = 288 - totalH / 2;
  for (DWORD i = 0; i < m_shown; ++i) {
    Entry& entry = m_entries[i];
    const LONG x = x0 + static_cast<LONG>(i) * layout.StepX();
    const LONG y = y0 + static_cast<LONG>(i) * layout.StepY();
    GsUIF::SItemCreateInfo info{};
    // The id is the entry's index, which ItemProc later stores as the decision.
    info.id = static_cast<WORD>(i);
    info.style = 5 | (entry.kind == 1 ? GsUIF::kStyleDisabled : 0u);
    info.x = x;
    info.y = y;
    info.width = layout.buttonWidth;
    info.height = layout.buttonHeight;
    info.linkUp = 0x20001;
    info.linkDown = 0x20000;
    info.linkLeft = 0xFFFFFFFFu;
    info.linkRight = 0xFFFFFFFFu;
    // User word 0 holds the Entry here, but the window on the parent item; ItemProc relies on that
    // difference. The address stays valid because m_entries is an array inside the work object.
    info.user0 = reinterpret_cast<DWORD_PTR>(&entry);
    info.user1 = reinterpret_cast<DWORD_PTR>(this);
    entry.window = this;
    entry.button = m_control->CreateItem(m_item, "Button", &info, nullptr);
    KP_FAIL_IF(entry.button == nullptr, E_FAIL);
    entry.look = entry.kind == 1 ? 3 : 0;
    entry.delay = 0;
    entry.blink = 0;
    entry.field.SetPosition(x + layout.textX, y + layout.textY);
  }
  return S_OK;
}

HRESULT CTWork_Dest::SetState(LONG state) { return SetTableState(&m_state, state, kStates); }

HRESULT CTWork_Dest::RunState(DWORD step) { return RunTableState(this, m_state, kStates, step); }

HRESULT CTWork_Dest::StateNothing(DWORD) { return S_OK; }

// The reader is a member because its handle must stay open across frames until StatePollLoad has
// collected the job.
HRESULT CTWork_Dest::StateQueueLoad(DWORD) {
  KP_RETURN_IF_FAILED(OpenArchiveContent(&m_reader, kArchive, kPicture));
  KP_RETURN_IF_FAILED(QueueLoad4agTexture(&m_system, nullptr, m_reader.GetHandle(), 0, true, 0, 0,
                                          D3DFMT_UNKNOWN, kPicture, nullptr, 0, &m_job, 1000));
  return SetState(2);
}

HRESULT CTWork_Dest::StatePollLoad(DWORD) {
  const HRESULT hr = g_ThreadWorker.PollJobResult(m_job);
  // S_FALSE means the job is still running, so the state stays and the next call polls again.
  if (hr == S_FALSE) return S_OK;
  // Forgotten before the result is checked: the job has ended, and Release must not close it a
  // second time after a failed load.
  m_job = kNoJob;
  m_reader.Close();
  KP_RETURN_IF_FAILED(hr);
  KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&m_texture, GsGetWidth(&m_system), 1, D3DFMT_UNKNOWN,
                                               false, kPicture));
  return SetState(3);
}

HRESULT CTWork_Dest::StateUpload(DWORD) {
  KP_RETURN_IF_FAILED(m_texture->SetSource(&m_system));
  KP_RETURN_IF_FAILED(m_texture->Update(true));
  return SetState(4);
}

// Lays out one text per call to spread the work over several frames. Three choices take three
// calls, and the third also moves on to state 5.
HRESULT CTWork_Dest::StateLayOutText(DWORD) {
  if (m_textsLaid < m_shown) KP_RETURN_IF_FAILED(LayOutText(&m_entries[m_textsLaid++]));
  return m_textsLaid >= m_shown ? SetState(5) : S_OK;
}

HRESULT CTWork_Dest::StateBuildButtons(DWORD) {
  for (int f = 0; f < 2; ++f) {
    const SChoiceFrameLayout& source = g_ChoiceWindowLayout.frames[f];
    // The table supplies offsets for four looks, while the frame is told of eight, so the other
    // four are zeroed.
    std::memset(m_statusOffsets[f], 0, sizeof m_statusOffsets[f]);
    std::memcpy(m_statusOffsets[f], source.looks, sizeof source.looks);
    // A copy, so that the texture and offset pointers of this window do not end up in the shared
    // global layout.
    SPolyWindowLayout layout = source.frame;
    layout.texture = m_texture;
    layout.statusOffsets = m_statusOffsets[f];
    layout.statusOffsetCount = 8;
    KP_RETURN_IF_FAILED(m_frames[f].SetLayout(&layout));
  }
  KP_RETURN_IF_FAILED(CreateButtons());
  return SetState(6);
}

HRESULT CTWork_Dest::StateStartFadeIn(DWORD) {
  for (DWORD i = 0; i < m_shown; ++i) {
    Entry& entry = m_entries[i];
    entry.duration = 200;
    entry.elapsed = 0;
    // Each button starts 50 after the one above: of three, the last waits 100 and then fades for
    // 200.
    entry.delay = 50 * static_cast<LONG>(i);
    entry.origin[0] = g_ChoiceWindowLayout.buttonWidth / 2.0f;
    entry.origin[1] = g_ChoiceWindowLayout.buttonHeight / 2.0f;
    entry.direction = 0;
    // A step of 0 moves nothing but computes alpha 0 and scale 0.8, so the first frame after Show
    // does not use stale values.
    StepEntry(&entry, 0, false);
  }
  m_task->Show();
  return SetState(7);
}

HRESULT CTWork_Dest::StateFadeIn(DWORD step) {
  if (!StepAll(step)) return S_OK;
  // Input opens only after the state change has succeeded and every button has arrived.
  KP_RETURN_IF_FAILED(SetState(8));
  m_flags |= kFlagInput;
  UpdateItemEnabled();
  return S_OK;
}

HRESULT CTWork_Dest::StateOpenInput(DWORD) {
  m_task->Show();
  if (g_GameSystemInf.IsAutoSelectDefault() && m_shown > 0 && m_entries[0].button != nullptr)
    m_entries[0].button->SetFocus(false);
  if (IsTaskActive(m_tray)) SystemTrayEnableButtons(m_tray, kTrayAllButtons);
  m_flags &= ~kFlagSkipped;
  return SetState(kChoiceWaiting);
}

// Nothing here ends the waiting; ItemProc does, by setting m_state to 10.
HRESULT CTWork_Dest::StateWaiting(DWORD) { return S_OK; }

// Closes input at once, so no second decision can come in during the blink. The result is written
// here, before the blink and the fade-out, so the caller can see it while the window is still on
// screen.
HRESULT CTWork_Dest::StateDecided(DWORD) {
  m_blink.Start(50, 50, 6);
  m_flags &= ~kFlagInput;
  UpdateItemEnabled();
  *m_result = m_decided;
  if (IsTaskActive(m_tray)) SystemTrayEnableButtons(m_tray, 3);
  return SetState(11);
}

HRESULT CTWork_Dest::StateBlink(DWORD step) {
  DWORD bits = m_blink.Step(static_cast<INT32>(step));
  if (Skipping()) {
    m_blink.Stop();
    // A skip poses as the timer's last phase, so the code below ends the blink by its normal path.
    bits = CBlinkTimer::BLINK_DONE | CBlinkTimer::BLINK_PHASE_ENDED | CBlinkTimer::BLINK_ON;
  }
  Entry* decided =
      m_decided >= 0 && m_decided < static_cast<LONG>(m_shown) ? &m_entries[m_decided] : nullptr;
  if (decided != nullptr && (bits & CBlinkTimer::BLINK_PHASE_ENDED))
    decided->blink = (bits & CBlinkTimer::BLINK_ON) ? 1 : 0;
  if (bits & CBlinkTimer::BLINK_DONE) {
    // Cleared at the end so that the fade-out shows the entry in its own look, not in the blink's.
    if (decided != nullptr) decided->blink = 0;
    return SetState(12);
  }
  return S_OK;
}

// Sends the other buttons out first and the chosen one last. With three shown and entry 1 chosen,
// entries 0 and 2 wait 0 and 50 and are gone by 250, while entry 1 starts at 350. The rank skips
// the chosen entry, so it leaves no pause in the sequence.
HRESULT CTWork_Dest::StateStartFadeOut(DWORD) {
  LONG rank = 0;
  for (DWORD i = 0; i < m_shown; ++i) {
    Entry& entry = m_entries[i];
    entry.duration = 200;
    entry.elapsed = 0;
    if (static_cast<LONG>(i) == m_decided) {
      entry.delay = 50 * static_cast<LONG>(m_shown) + 200;
      entry.direction = 2;
    } else {
      entry.delay = 50 * rank++;
      entry.direction = 1;
    }
    StepEntry(&entry, 0, false);
  }
  return SetState(13);
}

HRESULT CTWork_Dest::StateFadeOut(DWORD step) { return StepAll(step) ? SetState(14) : S_OK; }

HRESULT CTWork_Dest::StateFadedOut(DWORD) { return SetState(15); }

HRESULT CTWork_Dest::StateFinish(DWORD) {
  m_flags |= kFlagFinished;
  // State 0 does nothing and is below the limit in Draw, so a finished window neither moves nor
  // draws.
  m_state = 0;
  // The glyph buffer is the caller's: once the window has finished, the caller
  // may let it go before the controller releases this task.
  for (Entry& entry : m_entries)
    if (m_glyphs != nullptr) m_glyphs->DetachField(&entry.field);
  // Release tests this pointer, so the destructor will not touch the caller's buffer, which may be
  // gone by then.
  m_glyphs = nullptr;
  m_task->Stop();
  return S_OK;
}

// The position in this table is the state number. The literals given to SetState, kChoiceWaiting,
// the 10 in ItemProc and the limit of 6 in Draw all depend on the order, so a state put in the
// middle means changing them too.
const CTWork_Dest::StateHandler CTWork_Dest::kStates[kChoiceStateCount] = {
    &CTWork_Dest::StateNothing,      &CTWork_Dest::StateQueueLoad,  &CTWork_Dest::StatePollLoad,
    &CTWork_Dest::StateUpload,       &CTWork_Dest::StateLayOutText, &CTWork_Dest::StateBuildButtons,
    &CTWork_Dest::StateStartFadeIn,  &CTWork_Dest::StateFadeIn,     &CTWork_Dest::StateOpenInput,
    &CTWork_Dest::StateWaiting,      &CTWork_Dest::StateDecided,    &CTWork_Dest::StateBlink,
    &CTWork_Dest::StateStartFadeOut, &CTWork_Dest::StateFadeOut,    &CTWork_Dest::StateFadedOut,
    &CTWork_Dest::StateFinish,
};

// Below state 6 the frames and buttons are not all built yet. The scale goes to the frames only;
// the text keeps its size and just fades.
HRESULT CTWork_Dest::Draw() {
  if (m_texture == nullptr || m_state < 6) return S_OK;
  static const DWORD kColours[4] = {0xFFFFFF, 0x80FFFF, 0x32FFFF, 0x7F7F7F};
  const LONG opacity = g_GameSystemInf.GetWindowOpacity();
  for (DWORD i = 0; i < m_shown; ++i) {
    Entry& entry = m_entries[i];
    if (entry.button == nullptr) continue;
    // While the blink is on, the chosen entry borrows look 1; otherwise it shows the look that
    // ItemProc gave it.
    const DWORD look = (static_cast<LONG>(i) == m_decided && entry.blink) ? 1 : entry.look;
    // The point is the middle of the button, as origin holds half its size; the frame gets the
    // same half size as its offset.
    const LONG x = entry.button->GetAbsoluteX() + static_cast<LONG>(entry.origin[0]);
    const LONG y = entry.button->GetAbsoluteY() + static_cast<LONG>(entry.origin[1]);
    for (int f = 0; f < 2; ++f) {
      CPolyWindow& frame = m_frames[f];
      frame.SetPosition(x, y);
      frame.SetOffset(entry.origin);
      frame.SetScale(entry.scale);
      frame.SetSize(entry.button->GetWidth(), entry.button->GetHeight());
      // The opacity setting affects only the first frame; the second starts from 255. An opacity
      // of 128 at alpha 128 gives 64, and alpha 256 leaves the value unchanged.
      frame.SetAlpha((f == 0 ? opacity : 255) * entry.alpha / 256);
      frame.SetStatusIndex(look);
      KP_RETURN_IF_FAILED(frame.Draw(&g_Graphics, nullptr));
    }
    STextStyleRun run{};
    run.count = kChoiceTextBytes;
    run.style.colour = kColours[look & 3];
    run.mask = TEXT_RUN_COLOUR;
    entry.field.ApplyStyleRun(&run);
    // A finished fade has alpha 256, one above the largest value passed to the text, hence the
    // cap.
    KP_RETURN_IF_FAILED(entry.field.Draw(static_cast<WORD>(std::min<LONG>(entry.alpha, 255))));
  }
  return S_OK;
}

// Walks the entries in order and passes over buttons that take no input. For the last one it keeps
// overwriting found, so the result is null when no button qualifies.
GsUIF::CItem* CTWork_Dest::GetEdgeButton(bool first) const {
  GsUIF::CItem* found = nullptr;
  for (DWORD i = 0; i < m_shown; ++i) {
    GsUIF::CItem* button = m_entries[i].button;
    if (button == nullptr || !button->IsInputTarget()) continue;
    if (first) return button;
    found = button;
  }
  return found;
}

// Handles what the buttons report to their parent item: notices change the entry's look and play a
// sound, and focus requests may go on to the parent task. Everything else goes to the default
// procedure.
DWORD CTWork_Dest::ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  CTWork_Dest* window = reinterpret_cast<CTWork_Dest*>(item->GetUserWord0());
  if (message == GsUIF::kMsgNotify && param != nullptr && window != nullptr) {
    const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
    Entry* entry =
        notice->item != nullptr ? reinterpret_cast<Entry*>(notice->item->GetUserWord0()) : nullptr;
    if (entry == nullptr) return 0;
    switch (notice->code) {
      case 2:
      case 3:
        entry->look = 1;
        RequestSystemSe(0);
        break;
      case 4: entry->look = 2; break;
      case 5:
      case 6: entry->look = 0; break;
      case 9:
      case 10:
        // This index counts shown choices only: if the first record is hidden, choosing the second
        // gives 0.
        window->m_decided = notice->item->GetId();
        entry->look = 2;
        // Set directly, so the next RunState enters StateDecided, which does the rest outside the
        // message handler.
        window->m_state = 10;
        RequestSystemSe(1);
        break;
      case 14: RequestSystemSe(2); return 1;
      default: break;
    }
    return 0;
  }
  if (message == GsUIF::kMsgFocusMoveRequest && param != nullptr && window != nullptr) {
    GsUIF::SFocusMoveRequest* request = static_cast<GsUIF::SFocusMoveRequest*>(param);
    // A candidate already found is kept; the parent task is asked only when focus would otherwise
    // have nowhere to go.
    if (request->candidate != nullptr || window->m_task == nullptr) return 0;
    request->candidate = AskParentForFocus(window->m_task, 0, request->direction);
    return 0;
  }
  return GsUIF::DefItemProc(item, message, param, formData);
}

// Sets the priorities and links the task under parent only after Init has succeeded; if Init
// fails, the new task is released again. The window stays hidden until its fade-in starts.
HRESULT OpenChoiceWindow(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority,
                         DWORD count, const SChoiceRecord* records,
                         CTextFieldCharTextureBuffer* glyphs, LONG* result, CTaskInfo* tray) {
  KP_FAIL_IF(count > kChoiceMost || records == nullptr || glyphs == nullptr || result == nullptr,
             E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_Dest* work = CreateWorkTask<CTWork_Dest>(out, "CTWork_Dest", &task);
  if (work == nullptr) return E_FAIL;
  const HRESULT hr =
      work->Init(task, count, records, &g_UIControl, kChoiceItemId, glyphs, result, tray);
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  LinkTask(parent, task, 1);
  return S_OK;
}

// Everything but the waiting state counts as busy, including loading and the state after
// finishing. A task without this work is not busy.
bool DestIsBusy(CTaskInfo* task) {
  CTWork_Dest* work = DestOf(task);
  return work != nullptr && work->GetState() != kChoiceWaiting;
}

GsUIF::CItem* DestGetEdgeButton(CTaskInfo* task, bool first) {
  CTWork_Dest* work = DestOf(task);
  return work != nullptr ? work->GetEdgeButton(first) : nullptr;
}

HRESULT DestEnable(CTaskInfo* task, bool enable) {
  KP_FAIL_IF(task == nullptr, E_INVALIDARG);
  CTWork_Dest* work = DestOf(task);
  // Tells the caller that the task exists but does not carry a choice window.
  if (work == nullptr) return static_cast<HRESULT>(0x80040203u);
  work->Enable(enable);
  return S_OK;
}
