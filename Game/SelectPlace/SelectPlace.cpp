/*
 * Runs a screen on which the player picks one of two characters and then one of the offered
 * places, and writes both choices through the caller's result pointers. A scenario command fills a
 * booter from its parameters, and the booter creates the task, which loads its shader and
 * pictures, sets itself up and then runs four small step chains per frame: input, hopping text,
 * pulse and blink. The input chain feeds a tracker that asks Answer about items, areas and keys; a
 * choice empties the chain's current step, which lets the follow-up step take over. A child task
 * draws from the same fields that the chains update.
 */
#include "Game/SelectPlace/SelectPlace.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/RunState.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvFaces.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/LetterboxView.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

namespace {

constexpr char kArchive[] = "gd.arc";
constexpr char kScreenPicture[] = "SelectPlace.png";
constexpr char kCharacterPicture[] = "SelectPlace.char.png";
constexpr char kShaderMember[] = "chromaNA_2_0.pso";

// Distance between rows. BuildPlaceList, the hit test in Answer and Draw all rely on it, so they
// stay in step when it changes.
constexpr LONG kRowPitch = 68;
constexpr DWORD kHopMs = 768;
constexpr float kHopHeight = -16.0f;
constexpr float kHopHalfMs = 384.0f;
constexpr DWORD kPulseMs = 2000;
constexpr float kPulsePeak = 0.2f;
constexpr DWORD kBlinkMs = 1000;
constexpr float kBlinkTop = 128.0f;

// The six numbers are the current hop step, the first run's starting step and glyph count, the
// second run's starting step and glyph count, and the first run's first glyph in the picture. The
// second run starts at glyph 0. Here 8 glyphs from glyph 11 are followed by 9 from glyph 0, 17
// steps in all; the place line has 2 + 9 = 11.
constexpr LONG kTextLineCharacter[6] = {0, 0, 8, 8, 9, 11};
constexpr LONG kTextLinePlace[6] = {0, 0, 2, 2, 9, 9};

struct SRect {
  LONG x, y, w, h;
};
// Both rectangles repeat the positions and sizes at which Draw puts the toggle button and the
// character panel; move them together or the pointer will miss.
constexpr SRect kToggleRect{-17, 406, 149, 169};
constexpr SRect kPanelRect{63, 71, 389, 510};

// An item packs its group into the upper 16 bits and its index into the lower 16, so group 2 with
// index 3 is 0x20003. Item 0 is the root of the tree, or no item.
LONG Group(LONG item) { return item >> 16; }
LONG Index(LONG item) { return item & 0xFFFF; }
LONG Item(LONG group, LONG index) { return (group << 16) | index; }

DWORD Now() { return g_GameClock.GetClampedTotal(); }

// Null when the task is of another type. The chain steps use the result unchecked because RunLinks
// has tested it before it runs them.
CSelectPlaceTask* Screen(CTaskInfo* task) { return dynamic_cast<CSelectPlaceTask*>(task); }

bool PointerIn(const SRect& r) {
  return IsPointInVirtualRect(GetInputLetterboxView(), g_InputPlus.GetMouseX(),
                              g_InputPlus.GetMouseY(), r.x, r.y, r.w, r.h);
}

// The owner is the screen task that CreateTask stored in the handler, which is what makes the
// static cast valid.
LONG TrackerCallback(DWORD code, LONG item, SSelectHandler* handler) {
  return static_cast<CSelectPlaceTask*>(handler->owner)->Answer(code, item);
}

// --- drawing ---------------------------------------------------------------------

enum class Tint { kTexture, kFactorColour };

// Draws a rectangle of the picture, given in texels, at a screen position and size. A missing
// device or texture makes it do nothing.
void DrawPiece(IDirect3DDevice9* device, CVTexture* texture, const SRect& src, float x, float y,
               float w, float h, DWORD colour, Tint tint = Tint::kTexture) {
  if (device == nullptr || texture == nullptr || texture->GetD3DTexture() == nullptr) return;
  D3DSURFACE_DESC desc{};
  // The texel coordinates are divided by the real texture size below, so a size of zero has to be
  // turned away first.
  if (FAILED(texture->GetD3DTexture()->GetLevelDesc(0, &desc)) || desc.Width == 0 ||
      desc.Height == 0)
    return;
  const float tw = static_cast<float>(desc.Width);
  const float th = static_cast<float>(desc.Height);
  const float u0 = static_cast<float>(src.x) / tw, v0 = static_cast<float>(src.y) / th;
  const float u1 = static_cast<float>(src.x + src.w) / tw;
  const float v1 = static_cast<float>(src.y + src.h) / th;
  // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
  // with pixels; without it unscaled pieces would look blurred.
  const float l = x - 0.5f, t = y - 0.5f, r = x + w - 0.5f, b = y + h - 0.5f;
  // With a factor colour the RGB comes from the texture factor, and the vertex colour passes on
  // just the alpha.
  const DWORD diffuse = tint == Tint::kTexture ? colour : (colour | 0x00FFFFFFu);
  const STLVertex v[4] = {{l, b, 0.0f, 1.0f, diffuse, u0, v1},
                          {l, t, 0.0f, 1.0f, diffuse, u0, v0},
                          {r, b, 0.0f, 1.0f, diffuse, u1, v1},
                          {r, t, 0.0f, 1.0f, diffuse, u1, v0}};
  // The factor colour replaces the picture's own colours while its alpha still gives the shape, so
  // black yields a silhouette. Both branches set the colour operation, because the previous piece
  // may have left the other one active.
  if (tint == Tint::kFactorColour) {
    device->SetRenderState(D3DRS_TEXTUREFACTOR, colour | 0xFF000000u);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  } else {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
  device->SetTexture(0, texture->GetD3DTexture());
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(STLVertex));
}

void DrawPiece(IDirect3DDevice9* device, CVTexture* texture, const SRect& src, float x, float y,
               DWORD colour = 0xFFFFFFFFu, Tint tint = Tint::kTexture) {
  DrawPiece(device, texture, src, x, y, static_cast<float>(src.w), static_cast<float>(src.h),
            colour, tint);
}

// Sets what all pieces have in common, with alpha as texture times vertex alpha. DrawPiece changes
// the colour stage but leaves the alpha stage alone, so this has to run before the first piece.
void SetDrawStates(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetFVF(kTLVertexFvf);
}

// White with the given alpha. The cap at 255 keeps a larger value from losing its upper bits in
// the shift: 256 would otherwise come out as fully transparent.
DWORD WithAlpha(DWORD alpha) { return (std::min<DWORD>(alpha, 255) << 24) | 0x00FFFFFFu; }

}  // namespace

// Linear between from and to, and held at the end value after the duration. Halfway through the
// blink's rise, at 500 of 1000 ms, it gives 64. A zero duration returns the end value, which
// avoids dividing by zero.
float SSelectPlaceRamp::Value(DWORD now) const {
  if (duration == 0) return to;
  // The unsigned difference stays correct when the millisecond clock wraps round.
  const DWORD elapsed = std::min(now - start, duration);
  return from + (to - from) * static_cast<float>(elapsed) / static_cast<float>(duration);
}

// The drawing child uses the shader and the pictures, so it is ended before they are released.
CSelectPlaceTask::~CSelectPlaceTask() {
  EndTask(drawTask);
  if (shader != nullptr) shader->Release();
  shader = nullptr;
  textures.Release();
}

// Packs the set bits of the mask into a gapless list and centres the rows. Mask 0x29 gives places
// 0, 3 and 5, so there are three rows and listTop is (552 - 204) / 2 = 174. Rows are numbered from
// 1 elsewhere, so row n stands for placeList[n - 1].
void CSelectPlaceTask::BuildPlaceList() {
  placeCount = 0;
  for (LONG i = 0; i < static_cast<LONG>(kSelectPlaceCount); ++i)
    if (placeMask & (1 << i)) placeList[placeCount++] = i;
  listTop = (552 - placeCount * kRowPitch) >> 1;
}

// Also sets the hop step back to 0, so the new line's hopping counts from its first glyph.
void CSelectPlaceTask::SetTextLine(bool placeMode) {
  std::copy_n(placeMode ? kTextLinePlace : kTextLineCharacter, 6, textLine);
}

// Input goes first, so a change of mode is already in place when the animations run. The first
// result other than Continue ends the round and is passed up.
TaskResult CSelectPlaceTask::RunLinks() {
  for (SSelectPlaceLink* link : {&input, &textHop, &pulse, &blink}) {
    const TaskResult result = link->Run(this);
    if (result != TaskResult::Continue) return result;
  }
  return TaskResult::Continue;
}

// Answers the tracker's events and questions. The toggle and panel items carry index 0 when they
// come from the tree and 1 when they come from the keys, so their handling looks at the group
// alone; for rows the index is the row number.
LONG CSelectPlaceTask::Answer(DWORD code, LONG item) {
  const LONG group = Group(item);
  const LONG index = Index(item);
  switch (code) {
    case kSelectActivate:
      RequestSystemSe(1);
      // The toggle swaps the character on show and returns early, so the input chain goes on
      // tracking.
      if (group == kGroupToggle) {
        shownCharacter = shownCharacter == 1 ? 2 : 1;
        return 0;
      }
      if (group == kGroupPanel) {
        chosenCharacter = shownCharacter;
      } else if (group == kGroupRows) {
        focusedPlace = 0;
        chosenPlace = index;
      } else {
        return 0;
      }
      // Ends Track, so that its follow-up runs: PlaceStart after the panel, Finish after a row.
      input.Set(nullptr, nullptr);
      return 0;
    case kSelectCancel:
      RequestSystemSe(2);
      if (mode == kModePlace) {
        focusedPlace = chosenPlace = 0;
        // Back is run at once, so the mode and the tracker state have changed before this call
        // returns.
        input.Set(&SelectPlaceSteps::Back, nullptr);
        input.Run(this);
      }
      return 0;
    case kSelectLeave:
      if (group == kGroupToggle) toggleHover = 0;
      if (group == kGroupPanel) panelHover = 0;
      if (group == kGroupRows) focusedPlace = 0;
      return 0;
    case kSelectEnter:
      RequestSystemSe(0);
      if (group == kGroupToggle) toggleHover = 1;
      if (group == kGroupPanel) panelHover = 1;
      if (group == kGroupRows) focusedPlace = index;
      return 0;
    case kSelectKeyFirst:
      if (mode == kModePlace) {
        // With no row focused yet, up enters the list at the bottom and down at the top.
        if (g_InputPlus.IsReleased(kInputUp)) return Item(kGroupRows, placeCount);
        if (g_InputPlus.IsReleased(kInputDown)) return Item(kGroupRows, 1);
        return 0;
      }
      return Item(kGroupToggle, 1);
    case kSelectKeyNext:
      if (group == kGroupToggle || group == kGroupPanel) {
        if (!g_InputPlus.IsReleased(kInputLeft | kInputRight)) return 0;
        return group == kGroupToggle ? Item(kGroupPanel, 1) : Item(kGroupToggle, 1);
      }
      // Moves through the rows and wraps at both ends: with three rows, up from row 1 gives 3 and
      // down from row 3 gives 1. The test for an empty list keeps row 0 from being returned.
      if (group == kGroupRows && placeCount > 0) {
        if (g_InputPlus.IsReleased(kInputUp))
          return Item(kGroupRows, index <= 1 ? placeCount : index - 1);
        if (g_InputPlus.IsReleased(kInputDown))
          return Item(kGroupRows, index >= placeCount ? 1 : index + 1);
      }
      return 0;
    case kSelectPointerStep: return IsMouseActiveInput() ? 1 : 0;
    case kSelectDecideInput: return g_InputPlus.IsPressed(kInputDecide | kInputLeftClick) ? 1 : 0;
    case kSelectCancelInput:
      return mode == kModePlace && g_InputPlus.IsPressed(kInputCancel | kInputRightClick) ? 1 : 0;
    case kSelectHasArea:
      // Groups above 4 and the root have no area of their own. Nor has row index 0, which stands
      // for the list as a whole.
      if (item > 0x4FFFF || group == 0) return 0;
      if (group == kGroupRows) return index != 0 ? 1 : 0;
      return 1;
    case kSelectInArea:
      if (group == kGroupToggle) return PointerIn(kToggleRect);
      if (group == kGroupPanel) return PointerIn(kPanelRect);
      // Row 1 begins at listTop + 68 - 77 = listTop - 9, the same place where Draw puts the first
      // row's plate.
      if (group == kGroupRows) return PointerIn({471, listTop + kRowPitch * index - 77, 236, 61});
      return 0;
    case kSelectFirstChild:
      // The mode number is used as the number of the first group below the root, so the mode and
      // group constants have to agree. This is also what keeps the rows out of reach in character
      // mode.
      if (item == 0) return mode << 16;
      if (item == Item(kGroupRows, 0)) return placeCount > 0 ? Item(kGroupRows, 1) : 0;
      return 0;
    case kSelectNextSibling:
      if (group == kGroupToggle) return Item(kGroupPanel, 0);
      if (group == kGroupRows && index >= 1 && index < placeCount) return item + 1;
      return 0;
    default: return 0;
  }
}

HRESULT TBoot_CSelectPlace::CreateTask(CTaskInfo** out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  *out = nullptr;
  CSelectPlaceTask* task = nullptr;
  const HRESULT hr = CreateDerivedTask(&task, nullptr, 0, "");
  if (hr != S_OK) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  // Copies just the value part that booter and task have in common. It must come before
  // BuildPlaceList, which reads the place mask.
  static_cast<TValue_SSelectPlace&>(*task) = *this;
  task->BuildPlaceList();
  task->handler = {task, &TrackerCallback};
  task->SetReleaseProcedure(&TaskNullRelease);
  task->SetPriority(0);
  SetTaskProcedure(task, &SelectPlaceSteps::Load, nullptr);
  SetTaskDrawPriority(task, 0);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  *out = task;
  return S_OK;
}

namespace SelectPlaceSteps {

namespace {

// The steps name one another in circles, such as HopEnd calling HopStart, so they are declared up
// front.
TaskResult HopStart(CTaskInfo* task);
TaskResult Hop(CTaskInfo* task);
TaskResult HopEnd(CTaskInfo* task);
TaskResult HopPause(CTaskInfo* task);
TaskResult PulseStart(CTaskInfo* task);
TaskResult PulseRun(CTaskInfo* task);
TaskResult BlinkRise(CTaskInfo* task);
TaskResult BlinkFall(CTaskInfo* task);
TaskResult BlinkRun(CTaskInfo* task);

TaskResult HopStart(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  s->hopStart = Now();
  s->hopDuration = kHopMs;
  // Velocity and acceleration are solved so that v*t + a*t*t/2 reaches -16 at 384 ms and is back
  // at 0 at 768 ms. That gives v = -32 / 384, about -0.083, and a = 32 / 147456, about 0.00022.
  s->hop.velocity = 2.0f * kHopHeight / kHopHalfMs;
  s->hop.acceleration =
      (kHopHeight - kHopHalfMs * s->hop.velocity) * 2.0f / (kHopHalfMs * kHopHalfMs);
  s->hop.value = 0.0f;
  s->textHop.Set(&Hop, &HopEnd);
  return Hop(task);
}

TaskResult Hop(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  DWORD elapsed = Now() - s->hopStart;
  if (elapsed >= s->hopDuration) {
    // Clamping the time makes the last frame land on the ground, however late it comes.
    elapsed = s->hopDuration;
    s->textHop.Set(nullptr, nullptr);
  }
  s->hop.value = s->hop.At(static_cast<float>(elapsed));
  return TaskResult::Continue;
}

TaskResult HopEnd(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  s->hop.value = 0.0f;
  // Moves on to the next glyph until both runs are done. Then the step returns to 0 and the line
  // rests for 10 to 19 seconds; a remainder of 7 gives 17000 ms.
  if (++s->textLine[0] < s->textLine[2] + s->textLine[4]) return HopStart(task);
  s->textLine[0] = 0;
  s->hopDuration = static_cast<DWORD>(RandomInt() % 10) * 1000 + 10000;
  s->hopStart = Now();
  s->textHop.Set(&HopPause, nullptr);
  return TaskResult::Continue;
}

TaskResult HopPause(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  if (Now() - s->hopStart >= s->hopDuration) return HopStart(task);
  return TaskResult::Continue;
}

TaskResult PulseStart(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  // This ramp runs from 0 to 2000 in 2000 ms, so its value is simply the elapsed time, capped at
  // the end.
  s->pulseRamp.Start(Now(), kPulseMs, 0.0f, static_cast<float>(kPulseMs));
  const float half = static_cast<float>(kPulseMs) / 2.0f;
  // Same parabola as the hop: 0 at the start, 0.2 after 1000 ms and 0 again after 2000 ms. Draw
  // adds it to 1, so the marker grows by up to a fifth.
  s->pulseMotion.velocity = 2.0f * kPulsePeak / half;
  s->pulseMotion.acceleration = -s->pulseMotion.velocity / half;
  s->pulseMotion.value = 0.0f;
  s->pulse.Set(&PulseRun, nullptr);
  return PulseRun(task);
}

TaskResult PulseRun(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  const DWORD now = Now();
  s->pulseMotion.value = s->pulseMotion.At(s->pulseRamp.Value(now));
  // The chain is pointed back at PulseStart, so the pulse repeats for as long as the screen runs.
  if (s->pulseRamp.Ended(now)) s->pulse.Set(&PulseStart, nullptr);
  return TaskResult::Continue;
}

// Rise and fall name each other as follow-up, and BlinkRun empties the step when its ramp ends.
// Together they swing blinkValue between 0 and 128 in a two-second cycle.
TaskResult BlinkRise(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  s->blinkRamp.Start(Now(), kBlinkMs, 0.0f, kBlinkTop);
  s->blink.Set(&BlinkRun, &BlinkFall);
  return BlinkRun(task);
}

TaskResult BlinkFall(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  s->blinkRamp.Start(Now(), kBlinkMs, kBlinkTop, 0.0f);
  s->blink.Set(&BlinkRun, &BlinkRise);
  return BlinkRun(task);
}

// The screen's drawing, done by a child of the screen's task.
TaskResult DrawChild(CTaskInfo* task) { return Draw(task->GetParent()); }

TaskResult BlinkRun(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  const DWORD now = Now();
  s->blinkValue = static_cast<LONG>(s->blinkRamp.Value(now));
  if (s->blinkRamp.Ended(now)) s->blink.Set(nullptr, nullptr);
  return TaskResult::Continue;
}

}  // namespace

TaskResult Load(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  KP_FAIL_IF(s == nullptr, TaskResult::Error);
  HRESULT hr = LoadPixelShader(g_Graphics.GetDevice(), &s->shader, kShaderMember);
  // Each stage runs only if the one before it succeeded, so hr still holds the first failure when
  // it is reported.
  if (SUCCEEDED(hr)) {
    s->textures.Release();
    s->textures.Init();
    hr = s->textures.AddTexture(kArchive, kScreenPicture, 1);
  }
  if (SUCCEEDED(hr)) hr = s->textures.AddTexture(kArchive, kCharacterPicture, 1);
  if (SUCCEEDED(hr)) hr = s->textures.StartLoading();
  if (FAILED(hr)) {
    // The shader or a picture cannot be read (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &LoadWait, &Setup);
  return TaskResult::Continue;
}

TaskResult LoadWait(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  KP_FAIL_IF(s == nullptr, TaskResult::Error);
  // Emptying the procedure lets Setup, named by Load as the follow-up, take over.
  if (s->textures.IsLoadingFinished()) SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

TaskResult Setup(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  KP_FAIL_IF(s == nullptr, TaskResult::Error);
  STextureLoadEntry* screen = s->textures.FindTexture(kArchive, kScreenPicture);
  STextureLoadEntry* chars = s->textures.FindTexture(kArchive, kCharacterPicture);
  s->screenTexture = screen ? screen->pair.video : nullptr;
  s->characterTexture = chars ? chars->pair.video : nullptr;
  if (s->screenTexture == nullptr || s->characterTexture == nullptr) {
    // Reports the failure of the picture that is missing, the screen picture first when both are.
    ReportError(KP_HERE, s->textures.EntryFailure(s->screenTexture == nullptr ? screen : chars,
                                                  E_INVALIDARG));
    return TaskResult::Error;
  }
  task->Show();
  // The check keeps a second run of Setup from adding another drawing child.
  if (s->drawTask == nullptr) {
    CTaskInfo* child = CreateTask(KP_HERE, &s->drawTask, "SelectPlaceDraw");
    if (child == nullptr) {
      ReportError(KP_HERE, E_OUTOFMEMORY);
      return TaskResult::Error;
    }
    SetTaskProcedure(child, &TaskNullMove, nullptr);
    SetTaskDrawProcedure(child, &DrawChild, nullptr);
    LinkTask(task, child, 1);
    child->Show();
  }
  s->input.Set(&CharacterStart, nullptr);
  s->textHop.Set(&HopStart, nullptr);
  s->pulse.Set(&PulseStart, nullptr);
  s->blink.Set(&BlinkRise, nullptr);
  // The chains are run once straight away, so mode and animation values are set before the first
  // drawing.
  SetTaskProcedure(task, &RunLinks, nullptr);
  return RunLinks(task);
}

TaskResult RunLinks(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  KP_FAIL_IF(s == nullptr, TaskResult::Error);
  return s->RunLinks();
}

TaskResult CharacterStart(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  // Zero means that no item is focused, so the tracker starts afresh.
  s->trackerState = 0;
  s->mode = CSelectPlaceTask::kModeCharacter;
  s->input.Set(&Track, &PlaceStart);
  return TaskResult::Continue;
}

TaskResult Track(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  CSelectTracker::Update(&s->handler, &s->trackerState);
  return TaskResult::Continue;
}

// Reached after the panel has stored a character. The tracker state is cleared because the old
// item belongs to a group this mode does not offer.
TaskResult PlaceStart(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  s->SetTextLine(true);
  s->trackerState = 0;
  s->mode = CSelectPlaceTask::kModePlace;
  s->input.Set(&Track, &Finish);
  return TaskResult::Continue;
}

TaskResult Back(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  s->SetTextLine(false);
  // The focus goes back to the toggle, and the character chosen before is put on show again.
  // chosenCharacter must be read here and for shownCharacter before it is cleared.
  s->trackerState = Item(CSelectPlaceTask::kGroupToggle, s->chosenCharacter);
  s->mode = CSelectPlaceTask::kModeCharacter;
  s->shownCharacter = s->chosenCharacter;
  s->chosenCharacter = 0;
  s->input.Set(&Track, &PlaceStart);
  return TaskResult::Continue;
}

// Checks the chosen row, delivers both results and stops the task. A row outside the list sends
// the player back to tracking instead.
TaskResult Finish(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  // Only a row that stands for an offered place gives a result.
  if (s->chosenPlace < 1 || s->chosenPlace > s->placeCount) {
    LOG_ERROR("error : place row %d of %d", static_cast<int>(s->chosenPlace),
              static_cast<int>(s->placeCount));
    s->chosenPlace = 0;
    s->input.Set(&Track, &Finish);
    return TaskResult::Continue;
  }
  if (s->characterResult != nullptr) *s->characterResult = s->chosenCharacter;
  // The script gets the place number counted from 1. With mask 0x29 and row 2 chosen, placeList[1]
  // is 3 and the result is 4. The results are written before Stop, and a null pointer means the
  // caller does not want that value.
  if (s->placeResult != nullptr) *s->placeResult = s->placeList[s->chosenPlace - 1] + 1;
  task->Stop();
  return TaskResult::Continue;
}

// Paints from back to front with no depth test of its own, so the order of the pieces decides what
// covers what.
TaskResult Draw(CTaskInfo* task) {
  CSelectPlaceTask* s = Screen(task);
  if (s == nullptr || s->screenTexture == nullptr) return TaskResult::Continue;
  if (FAILED(g_Graphics.BeginScene())) {
    LOG_ERROR_HERE();
    return TaskResult::Continue;
  }
  IDirect3DDevice9* d = g_Graphics.GetDevice();
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  SetDrawStates(d);
  CVTexture* screen = s->screenTexture;
  CVTexture* chars = s->characterTexture;
  // The screen picture through the shader, then its preview and frame.
  d->SetPixelShader(s->shader);
  DrawPiece(d, screen, {0, 0, 1024, 576}, 0.0f, 0.0f);
  // The shader is meant for the full-screen picture alone; the pieces that follow rely on the
  // texture stages, which a pixel shader would bypass.
  d->SetPixelShader(nullptr);
  // The same picture again at about 60 percent, 614 x 345, centred on (685, 204).
  DrawPiece(d, screen, {0, 0, 1024, 576}, 685.0f - 307.0f, 204.0f - 172.5f, 614.0f, 345.0f,
            0xFFFFFFFFu);
  DrawPiece(d, screen, {469, 773, 32, 32}, 377, 32);
  DrawPiece(d, screen, {469, 829, 40, 40}, 377, 346);
  DrawPiece(d, screen, {525, 773, 32, 32}, 960, 32);
  DrawPiece(d, screen, {517, 821, 48, 48}, 952, 338);
  // The edges are thin strips stretched between the corners: the top one starts at 377 + 32 = 409
  // and its 551 pixels end at 960, where the right corner begins.
  DrawPiece(d, screen, {501, 773, 8, 32}, 409, 32, 551, 32, 0xFFFFFFFFu);
  DrawPiece(d, screen, {509, 829, 8, 40}, 417, 346, 535, 40, 0xFFFFFFFFu);
  DrawPiece(d, screen, {469, 805, 32, 8}, 377, 64, 32, 282, 0xFFFFFFFFu);
  DrawPiece(d, screen, {541, 813, 24, 8}, 976, 72, 24, 266, 0xFFFFFFFFu);
  // The character panel, the toggle button and the other character's face.
  const LONG c = s->shownCharacter == 2 ? 2 : 1;
  // The two characters sit side by side in the picture, 391 texels apart, so this is 1 for the
  // first and 392 for the second.
  const LONG cx = 1 + 391 * (c - 1);
  DWORD haloAlpha = 255;
  if (s->mode == CSelectPlaceTask::kModeCharacter)
    haloAlpha = haloAlpha * static_cast<DWORD>(std::clamp<LONG>(s->blinkValue, 0, 255)) / 255;
  // The halo lies behind the panel, so it is drawn first. It blinks during character selection,
  // stays at full alpha in place mode, and turns plain white under the pointer.
  DrawPiece(d, chars, {cx, 513, 389, 510}, 63, 71, WithAlpha(haloAlpha),
            s->panelHover ? Tint::kFactorColour : Tint::kTexture);
  DrawPiece(d, chars, {cx, 1, 389, 510}, 63, 71);
  DrawPiece(d, chars, {783, 1, 149, 169}, -17, 406);
  DrawPiece(d, chars, {783, 172, 149, 169}, -17, 406, s->toggleHover ? 0xFFFFFF00u : 0xFFFFFFFFu,
            s->toggleHover ? Tint::kFactorColour : Tint::kTexture);
  const LONG other = c == 1 ? 2 : 1;
  // Shows the face of the character the toggle would switch to; with the first on show, the second
  // face is taken from 343 + 134 = 477.
  DrawPiece(d, chars, {783, 343 + 134 * (other - 1), 116, 132}, 0, 420);
  // The text line; one glyph at a time hops.
  const LONG* t = s->textLine;
  float x = s->mode == CSelectPlaceTask::kModePlace ? 570.0f : 400.0f;
  // Both runs share one line, so x carries on from the first into the second.
  for (int row = 0; row < 2; ++row) {
    const LONG count = row == 0 ? t[2] : t[4];
    const LONG startStep = row == 0 ? t[1] : t[3];
    const LONG firstGlyph = row == 0 ? t[5] : 0;
    for (LONG k = 0; k < count; ++k) {
      // The cast turns a negative difference into a huge number, so a run whose turn has not come
      // hops nowhere. In the character line step 9 is 9 - 8 = 1, the second glyph of the second
      // run.
      const bool hopping =
          static_cast<DWORD>(t[0] - startStep) < static_cast<DWORD>(count) && t[0] - startStep == k;
      DrawPiece(d, screen, {1 + 38 * (firstGlyph + k), 577, 36, 33}, x,
                512.0f + (hopping ? s->hop.value : 0.0f));
      x += 36.0f;
    }
  }
  // The place rows.
  if (s->mode == CSelectPlaceTask::kModePlace && s->chosenCharacter != 0) {
    // The blink moves the highlight's alpha between 127 and 255, so it never fades out completely.
    const DWORD highlight = WithAlpha(static_cast<DWORD>(0x7F + s->blinkValue) * 255 / 255);
    for (LONG i = 0; i < s->placeCount; ++i) {
      const float y = static_cast<float>(s->listTop + kRowPitch * i);
      // A black silhouette, 10 pixels right of and below the plate, drawn first as its shadow.
      DrawPiece(d, screen, {469, 710, 236, 61}, 481, y + 1, 0xFF000000u, Tint::kFactorColour);
      DrawPiece(d, screen, {469, 710, 236, 61}, 471, y - 9);
      DrawPiece(d, screen, {469, 647, 236, 61}, 471, y - 9, highlight);
      const LONG p = s->placeList[i];
      const bool focused = i + 1 == s->focusedPlace;
      const bool chosen = i + 1 == s->chosenPlace;
      // The label has three versions side by side: plain at 1, focused at 157 and chosen at 313,
      // with focus taking precedence. The place picks the line, so place 3 is read from 710 + 138
      // = 848.
      const LONG labelX = focused ? 157 : chosen ? 313 : 1;
      DrawPiece(d, screen, {labelX, 710 + 46 * p, 154, 44}, 512, y);
      if (focused || chosen) {
        // The marker grows around the fixed point (463, y + 21). At scale 1 its left edge is at
        // 439, at 1.2 it is at 434.2 and the width is 58.8.
        const float scale = 1.0f + s->pulseMotion.value;
        DrawPiece(d, screen, {707, 710, 49, 37}, 463.0f - 24.0f * scale, y + 21.0f - 18.0f * scale,
                  49.0f * scale, 37.0f * scale, 0xFFFFFFFFu);
      }
    }
  }
  // The last piece may have left the factor colour active, so the usual colour stage is restored.
  // Unbinding the texture makes the device give up its reference to it.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTexture(0, nullptr);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

}  // namespace SelectPlaceSteps

// Builds the booter from the command's parameters: 0 and 1 are the result pointers, 3 is the place
// mask and 4 replaces the mask when it is not zero. The mask is checked before the booter is
// allocated, so a refused command leaves nothing behind.
HRESULT CreateSelectPlaceBooter(CTaskInfo*, CParamCtrl3* params, DWORD,
                                const AdvPart::SAdvFaces* adventure) {
  KP_FAIL_IF(adventure == nullptr || params == nullptr, E_INVALIDARG);
  INT32 mask = params->GetInt(3);
  const INT32 override = params->GetInt(4);
  if (override != 0) mask = override;
  // A mask that offers no place would leave the screen without a row.
  KP_FAIL_IF_MSG((mask & 0x3F) == 0, E_INVALIDARG, "error : place mask 0x%X offers no place",
                 static_cast<unsigned>(mask));
  TBoot_CSelectPlace* booter = new (std::nothrow) TBoot_CSelectPlace;
  KP_FAIL_IF(booter == nullptr, E_OUTOFMEMORY);
  booter->characterResult = params->GetIntPtr(0);
  booter->placeResult = params->GetIntPtr(1);
  booter->spare = params->GetInt(2);
  booter->placeMask = mask;
  // The booter must be handed over before BootSubPart is called. From here on this function does
  // not delete it, not even when booting fails.
  adventure->part.SetBootedSubPart(booter);
  const HRESULT hr = adventure->part.BootSubPart();
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  return S_OK;
}

HRESULT SelectPlace(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag) {
  return RunBootCommand(task, work, continueFlag, &CreateSelectPlaceBooter);
}

namespace {
// Ties command number 402 to its handler; scripts refer to the number, so it must stay as it is.
constexpr SAdvCommandBinding kRows[] = {
    {402, &SelectPlace, "SelectPlace"},
};
}  // namespace

AdvCommandRows AdvSelectPlaceCommandRows() { return kRows; }
