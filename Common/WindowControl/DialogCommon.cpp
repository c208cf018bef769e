/*
 * Drives the open, fade, wait and close cycle of a dialog box and supplies the helpers for its
 * layout, its drawing and its host task. A box is set to state 1 and the handlers move it on to 4
 * by themselves; once the box's own WaitForAnswer has set state 5, they carry it through 6 and 7
 * back to 0. Each fade step turns one timer into an alpha and a scale, which the box's drawing
 * reads. The background and text helpers serve the hosts, which have to end the box before
 * releasing what it uses.
 */
#include "Common/WindowControl/DialogCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/InterruptBg.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"

// Asked anew at each fade step, so holding the 0x1000 input in mid-fade finishes the fade in that
// same step.
bool DialogSkipsAnimation() {
  return !g_GameSystemInf.IsInterfaceAnimationEnabled() || g_InputPlus.IsHeld(0x1000) != 0;
}

namespace {

// Caps the timer at the fade time, so timer / fade cannot pass 1. A fade time below 1 counts as 1;
// StepDialogOpening repeats this rule for its divisor, and the two must agree for alpha to end at
// 255. With a fade of 200 and the timer at 190, a step of 16 gives 206, which is stored as 200 and
// answers true.
bool AdvanceTimer(DWORD* timer, DWORD elapsed, LONG fadeTime) {
  *timer += elapsed;
  const DWORD end = static_cast<DWORD>(fadeTime > 0 ? fadeTime : 1);
  if (*timer >= end || DialogSkipsAnimation()) {
    *timer = end;
    return true;
  }
  return false;
}

}  // namespace

// Indexed by the state number, so the order must match the numbers the handlers pass to SetState.
const CDialogStates::StateHandler CDialogStates::kStates[kDialogStateCount] = {
    &CDialogStates::StateIdle,    &CDialogStates::StateOpen,   &CDialogStates::StateOpening,
    &CDialogStates::StateOpened,  &CDialogStates::StateWait,   &CDialogStates::StateClose,
    &CDialogStates::StateClosing, &CDialogStates::StateClosed,
};

HRESULT CDialogStates::SetState(LONG state) { return SetTableState(&m_state, state, kStates); }

// Success codes pass through unchanged; a failure is logged on the way out.
HRESULT CDialogStates::RunState(DWORD elapsed) {
  const HRESULT hr = RunTableState(this, m_state, kStates, elapsed);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CDialogStates::StateIdle(DWORD) { return S_OK; }

// Clearing the timer makes the opening fade start from its beginning, since StepDialogOpening only
// adds to it. The root stays disabled until state 3, so the box takes no input while it fades in.
HRESULT CDialogStates::StateOpen(DWORD) {
  if (m_task != nullptr) m_task->Show();
  m_alpha = 0;
  m_timer = 0;
  if (m_root != nullptr) m_root->Enable(false);
  return SetState(2);
}

HRESULT CDialogStates::StateOpening(DWORD elapsed) {
  if (StepDialogOpening(&m_timer, elapsed, m_metrics[9], &m_alpha, &m_scale)) return SetState(3);
  return S_OK;
}

// Sets the end values outright, so the open box does not depend on rounding in the fade, and
// enables the root before OnOpened runs.
HRESULT CDialogStates::StateOpened(DWORD) {
  m_alpha = 255;
  m_scale = 1.0f;
  if (m_root != nullptr) m_root->Enable(true);
  OnOpened();
  return SetState(4);
}

// Runs until the box's override sets state 5; an S_OK without a state change keeps the box
// waiting.
HRESULT CDialogStates::StateWait(DWORD) { return WaitForAnswer(); }

// The timer still holds the end value of the opening fade, so without this reset the closing fade
// would be over in its first step.
HRESULT CDialogStates::StateClose(DWORD) {
  m_timer = 0;
  return SetState(6);
}

HRESULT CDialogStates::StateClosing(DWORD elapsed) {
  if (StepDialogClosing(&m_timer, elapsed, m_metrics[9], m_metrics[10], &m_alpha, &m_scale))
    return SetState(7);
  return S_OK;
}

// OnClosed runs while the task is still in place. Clearing m_task drops the pointer to the ended
// task, and state 0 does nothing from then on.
HRESULT CDialogStates::StateClosed(DWORD) {
  OnClosed();
  EndTask(m_task);
  m_task = nullptr;
  return SetState(0);
}

bool StepDialogOpening(DWORD* timer, DWORD elapsed, LONG fadeTime, LONG* alpha, float* scale) {
  const bool done = AdvanceTimer(timer, elapsed, fadeTime);
  const DWORD fade = static_cast<DWORD>(fadeTime > 0 ? fadeTime : 1);
  *alpha = static_cast<LONG>(*timer * 255u / fade);
  *scale = 0.9f + 0.1f * std::sqrt(static_cast<float>(*timer) / static_cast<float>(fade));
  return done;
}

// The fade time decides when the fade ends, the divisor how fast the box vanishes. With a divisor
// of 200 and the timer at 150, the ratio is 0.75, alpha is 255 - 191 = 64 and the scale is 0.95.
bool StepDialogClosing(DWORD* timer, DWORD elapsed, LONG fadeTime, LONG divisor, LONG* alpha,
                       float* scale) {
  const bool done = AdvanceTimer(timer, elapsed, fadeTime);
  // A divisor shorter than the fade would run the ratio past 1: it is held.
  float ratio = static_cast<float>(*timer) / static_cast<float>(divisor > 0 ? divisor : 1);
  if (ratio > 1.0f) ratio = 1.0f;
  if (ratio < 0.0f) ratio = 0.0f;
  *alpha = 255 - static_cast<LONG>(ratio * 255.0f);
  *scale = 0.9f + 0.1f * std::sqrt(1.0f - ratio);
  return done;
}

// The description keeps the caller's text pointer, so the string must live as long as the
// description is used. Size, shadow offsets and shadow alpha are narrowed to 16 bits.
void FillDialogTextDesc(STextFieldDesc* desc, const char* text, const LONG* metrics, DWORD colour,
                        DWORD styleValue, DWORD styleValue2, DWORD align) {
  std::memset(desc, 0, sizeof *desc);
  desc->text = text;
  desc->faceId = static_cast<DWORD>(metrics[6]);
  desc->size = static_cast<WORD>(metrics[5]);
  desc->weight = 0;
  desc->style.colour = colour;
  desc->style.effects = g_GameSystemInf.IsTextDecoration() ? 0x10000u : 0u;
  desc->style.quality = g_GameSystemInf.GetTextAntialiasFormat();
  desc->style.shadowX = static_cast<SHORT>(metrics[7]);
  desc->style.shadowY = static_cast<SHORT>(metrics[8]);
  desc->style.shadowColour = styleValue;
  desc->style.shadowAlpha = static_cast<WORD>(styleValue2);
  desc->align = align;
}

// A null picture is not an error: it turns the check box off, and drawing and the check flag test
// for it. Otherwise both cell sides must lie between 1 and the picture's width, and cells, when
// given, must point to 16 values.
HRESULT SetDialogCheckBox(SDialogCheckBox* box, CVTexture* picture, LONG offsetX, LONG offsetY,
                          LONG cellWidth, LONG cellHeight, const LONG* cells) {
  if (picture == nullptr) {
    box->picture = nullptr;
    box->cellWidth = box->cellHeight = 0;
    return S_OK;
  }
  KP_FAIL_IF(cellWidth < 1 || cellHeight < 1, E_INVALIDARG);
  const LONG edge = static_cast<LONG>(GsGetWidth(picture));
  KP_FAIL_IF(edge < cellWidth || edge < cellHeight, E_INVALIDARG);
  box->picture = picture;
  box->offsetX = offsetX;
  box->offsetY = offsetY;
  box->cellWidth = cellWidth;
  box->cellHeight = cellHeight;
  if (cells != nullptr) {
    std::memcpy(box->cells, cells, sizeof box->cells);
  } else {
    std::memset(box->cells, 0, sizeof box->cells);
  }
  return S_OK;
}

HRESULT DrawDialogCheckBox(const SDialogCheckBox& box, bool checked, DWORD look, LONG x, LONG y,
                           LONG alpha) {
  if (box.picture == nullptr) return S_OK;
  // The mask keeps the index within the eight cells. A checked box with look 1 gives cell 5, whose
  // pair is cells[10] and cells[11].
  const DWORD cell = (checked ? 4u : 0u) + (look & 3u);
  const LONG left = box.offsetX + box.cells[2 * cell];
  const LONG top = box.offsetY + box.cells[2 * cell + 1];
  const RECT source{left, top, left + box.cellWidth, top + box.cellHeight};
  return DrawSprite(&g_Graphics, nullptr, x, y, box.picture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                    0xFFFFFFu, static_cast<WORD>(alpha), 0);
}

HRESULT SetDialogFrameLayouts(CPolyWindow* frames, const SPolyWindowLayout* layouts) {
  KP_FAIL_IF(layouts == nullptr, E_INVALIDARG);
  KP_RETURN_IF_FAILED(frames[0].SetLayout(&layouts[0]));
  return frames[1].SetLayout(&layouts[1]);
}

HRESULT DrawDialogFrames(CPolyWindow* frames, const LONG* alphas, LONG left, LONG top, LONG width,
                         LONG height, float scale) {
  for (int i = 0; i < 2; ++i) {
    CPolyWindow& frame = frames[i];
    frame.SetSize(width, height);
    frame.SetAlpha(alphas[i]);
    frame.SetScale(scale, scale);
    // The position is the box's centre and goes with the offset of half its size below; the two
    // have to change together.
    frame.SetPosition(left + width / 2, top + height / 2);
    frame.SetOffset(width * 0.5f, height * 0.5f);
    KP_RETURN_IF_FAILED(frame.Draw(&g_Graphics, nullptr));
  }
  return S_OK;
}

// Callers test the result, not their own pointer, to learn whether there is a check box. Without a
// picture the caller's flag is left as it was.
LONG* TakeDialogCheckFlag(const SDialogCheckBox& box, LONG* checkFlag) {
  if (box.picture == nullptr || checkFlag == nullptr) return nullptr;
  *checkFlag = 0;
  return checkFlag;
}

// With content 200, a shown check box 223 wide, a margin of 20 and a least width of 100, the
// result is 223 + 40 = 263; without the check box it is 240.
LONG DialogBoxWidth(LONG content, const SDialogCheckBox& box, bool check, LONG margin,
                    UINT minWidth) {
  if (check) content = std::max(content, box.cellWidth);
  return std::max(content + 2 * margin, static_cast<LONG>(minWidth));
}

// The old root is deleted and the pointer cleared first, so a failed creation leaves null and not
// a stale item. The new root takes the layer current at this moment, so a box that wants its own
// layer must push it before this call.
HRESULT CreateDialogRoot(GsUIF::CItem** root, GsUIF::SItemCreateInfo* info, LONG itemId, void* box,
                         GsUIF::ItemProc proc, LONG x, LONG y) {
  if (*root != nullptr) g_UIControl.DeleteItem(*root);
  *root = nullptr;
  info->id = static_cast<WORD>(itemId);
  info->width = 1024;
  info->height = 576;
  // The item procedure finds its box through this word, so the box must stay in place as long as
  // the root does.
  info->user0 = reinterpret_cast<DWORD_PTR>(box);
  *root = g_UIControl.CreateItem(nullptr, "Item", info, nullptr);
  KP_FAIL_IF(*root == nullptr, E_FAIL);
  (*root)->SetProc(proc);
  (*root)->SetLayer(g_UIControl.GetLayer());
  (*root)->SetPosition(x, y);
  return S_OK;
}

// The flag is set after registration has succeeded, so Release unregisters only what was
// registered.
HRESULT CDialogBackground::Capture() {
  KP_RETURN_IF_FAILED(m_screen.Create(&g_Graphics, 1024, D3DFMT_UNKNOWN));
  KP_RETURN_IF_FAILED(RegisterScreenCapture(&m_screen));
  m_registered = true;
  return S_OK;
}

// Needs a successful Capture before it, because the texture takes its size and its contents from
// m_screen. If a step fails, what was made so far stays in the members for Release.
HRESULT CDialogBackground::Start(CTaskInfo* parent) {
  KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&m_texture, GsGetWidth(&m_screen), 1, D3DFMT_UNKNOWN,
                                               false, "InterruptBg"));
  KP_RETURN_IF_FAILED(m_texture->SetSource(&m_screen));
  KP_RETURN_IF_FAILED(m_texture->Update(true));
  KP_RETURN_IF_FAILED(CreateInterruptBgTask(&m_task, parent, m_texture));
  return S_OK;
}

// Works from user to used: the task that draws the texture, the texture, the capture registration,
// then the picture. The members are reset on the way, so the destructor can call this again after
// an explicit release.
void CDialogBackground::Release() {
  EndTask(m_task);
  m_task = nullptr;
  if (m_texture != nullptr) g_Graphics.DeleteTexture(m_texture);
  m_texture = nullptr;
  if (m_registered) UnregisterScreenCapture(&m_screen);
  m_registered = false;
  m_screen.Release();
}

bool IsRootChangePending() {
  CTaskController* controller = GetTaskController();
  return controller != nullptr && controller->GetPendingRoot() != nullptr;
}

namespace {

// The glyph buffer comes first because the fields attach to it. A failure returns at once and
// leaves the earlier fields in place; the owner frees them with the matching release function.
HRESULT CreateTexts(CTextFieldCharTextureBuffer* glyphs, CTextField* fields, size_t count,
                    GsUIF::CControl* control, WORD itemId, UINT atlas) {
  KP_RETURN_IF_FAILED(glyphs->Create(&g_Graphics, 1, &atlas));
  for (size_t i = 0; i < count; ++i) {
    KP_RETURN_IF_FAILED(fields[i].Create(&g_Graphics, control, nullptr, itemId));
    KP_RETURN_IF_FAILED(glyphs->AttachField(&fields[i]));
  }
  return S_OK;
}

}  // namespace

HRESULT CreateHostText(CTextFieldCharTextureBuffer* glyphs, CTextField* field,
                       GsUIF::CControl* control, WORD itemId, UINT atlas) {
  return CreateTexts(glyphs, field, 1, control, itemId, atlas);
}

void ReleaseHostText(CTextFieldCharTextureBuffer* glyphs, CTextField* field) {
  ReleaseHostTexts(glyphs, field, 1);
}

HRESULT CreateHostTexts(CTextFieldCharTextureBuffer* glyphs, CTextField* fields, size_t count,
                        UINT atlas) {
  return CreateTexts(glyphs, fields, count, nullptr, 0, atlas);
}

// The fields are detached while the glyph buffer still exists, and released themselves after it is
// gone.
void ReleaseHostTexts(CTextFieldCharTextureBuffer* glyphs, CTextField* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) glyphs->DetachField(&fields[i]);
  glyphs->Release();
  for (size_t i = 0; i < count; ++i) fields[i].Release();
}

TaskResult ContinueDialogHost(CTaskInfo* task, HRESULT hr, TaskProcedure next) {
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, next, nullptr);
  return TaskResult::Continue;
}

TaskResult StopDialogHost(CTaskInfo* task) {
  task->Stop();
  return TaskResult::Continue;
}
