/*
 * Runs a battle in which the player fixes an aim, traces a five-pointed star on a circle and fires
 * five shots before a time gauge runs out. The task's procedures follow one another: load the
 * pictures, wait for them, build the background, enemy and light tasks, start, fade in, run. The
 * frame clock then drives Step, which samples input, runs the state machine, runs the current
 * effect, and steps the enemy and the light. Three variables work together: state decides what
 * input means, stepEffect what is animated, and drawSet what Draw shows. The caller follows the
 * outcome through the result pointer and the finished and closed flags.
 */
#include "Game/Battle/BattlePux.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/RunState.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Battle/BattleDraw.h"
#include "Game/Battle/BattleParts.h"
#include "Game/Battle/BattleTask.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/LetterboxView.h"
#include "Lib/app/Log.h"
#include "Lib/dx/GamePad.h"
#include "window/Window.h"

namespace {

constexpr char kSheetArchive[] = "kp7360.bin";
constexpr char kSpriteSheet[] = "SP_000.png";
constexpr char kPictureContainer[] = "bu0000.4ag";
constexpr DWORD kBattleFadeMovePriority = 40;
constexpr DWORD kBattleFadeDrawPriority = 0x600270F;

// Action bits the battle reads.
constexpr DWORD kDecide = kInputLeftClick | kInputDecide;
constexpr DWORD kCancel = kInputRightClick | kInputCancel;
// Holding one of these bits selects the mouse as the cursor's source; the bits of kKeyActions
// select the keys or pad.
constexpr DWORD kPointerActions = kInputLeftClick | kInputRightClick;
constexpr DWORD kKeyActions =
    kInputUp | kInputDown | kInputLeft | kInputRight | kInputDecide | kInputCancel;

// The star's vertex directions in drawing order (degrees, y downwards).
constexpr float kVertexDegrees[5] = {-90.0f, 126.0f, -18.0f, -162.0f, 54.0f};
constexpr float kDegree = 0.017453292f;
constexpr float kTwoPi = 6.28318531f;

// Null means that the system's GetKeyboardState is used.
BattleKeyboardSource g_keyboardSource = nullptr;

void LogParam(const SourceLocation* location, INT32 value) {
  LogPrintf(location, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", static_cast<unsigned>(value),
            value);
}

// Gives null for a null task as well as for one without this work, so the procedures and queries
// need a single test.
TWork_CBattlePux* BattleOf(CTaskInfo* task) {
  TWork_CBattlePux* work = nullptr;
  if (task == nullptr || FAILED(GetTaskWork(task, &work))) return nullptr;
  return work;
}

// The mouse position in the 1024 x 576 screen, clamped.
void MappedMouse(INT32* x, INT32* y) {
  INT mx = static_cast<INT>(g_InputPlus.GetMouseX());
  INT my = static_cast<INT>(g_InputPlus.GetMouseY());
  WindowToVirtualPointClamped(GetInputLetterboxView(), &mx, &my, 0, 0, 1024, 576);
  *x = mx;
  *y = my;
}

// A quad from screen corners and a source rectangle of a 1024 x 1024 sheet.
void SpanQuad(CTransformVertex* q, float left, float top, float right, float bottom, float u0,
              float v0, float u1, float v1) {
  // The corners run bottom left, top left, bottom right, top right, which is triangle strip order.
  // DrawGauge relies on it when it turns two such quads into a triangle list.
  CTransformVertex::Set(&q[0], left, bottom, 0, 1, 0xFFFFFFFFu, u0 / 1024, v1 / 1024);
  CTransformVertex::Set(&q[1], left, top, 0, 1, 0xFFFFFFFFu, u0 / 1024, v0 / 1024);
  CTransformVertex::Set(&q[2], right, bottom, 0, 1, 0xFFFFFFFFu, u1 / 1024, v1 / 1024);
  CTransformVertex::Set(&q[3], right, top, 0, 1, 0xFFFFFFFFu, u1 / 1024, v0 / 1024);
}

}  // namespace

void SetBattleKeyboardSource(BattleKeyboardSource source) { g_keyboardSource = source; }

// --- the work --------------------------------------------------------------------------------

TWork_CBattlePux::TWork_CBattlePux() {
  // The circle has no animation until the player starts aiming; RunState and CancelAiming give it
  // the opening or closing one.
  circleSprite.ConstructEmpty();
  const SBattleSpriteTable& aim = BattleAimSprite();
  aimSprite.Construct(aim.frames, aim.count, aim.pictures);
  const SBattleSpriteTable& cursor = BattleCursorSprite();
  cursorSprite.Construct(cursor.frames, cursor.count, cursor.pictures);
  ResetRound(1);
}

TWork_CBattlePux::~TWork_CBattlePux() {
  pictureLoader.Release();
  m_textures.Release();
}

// Null while there is no light task, so callers test the result before using it.
TWork_CBattlePuxLight* TWork_CBattlePux::Light() const {
  return lightTask != nullptr ? BattleLightOf(lightTask) : nullptr;
}

// The distance is truncated before the test, so the ring reaches from 143 up to just below 268
// pixels: 267.9 counts as 267 and passes, 142.9 counts as 142 and fails.
bool TWork_CBattlePux::IsOnCircle(float x, float y) {
  const float dx = x - kBattleCentreX, dy = y - kBattleCentreY;
  const INT32 d = static_cast<INT32>(std::sqrt(dx * dx + dy * dy));
  return d >= 143 && d <= 267;
}

// Tests an angle in radians against a range of 18 degrees to either side of a vertex. Vertices lie
// 72 degrees apart, so between two ranges there is a gap of 36 degrees that belongs to no vertex.
bool TWork_CBattlePux::IsAtVertex(float angle, INT32 vertex, bool inclusive) {
  // Brings any vertex number into 0 to 4, since C++ keeps the sign in a remainder: -2 gives -2,
  // then 3. IsValidStar counts below 0 and above 4 and depends on this.
  const INT32 k = ((vertex % 5) + 5) % 5;
  const float centre = kVertexDegrees[k] * kDegree;
  const float tolerance = 18.0f * kDegree;
  const float low = centre - tolerance, high = centre + tolerance;
  // atan2 gives angles from -180 to 180 degrees, and the range of the vertex at -162 begins at
  // -180. The copies one full turn away let an angle at the seam match from either side.
  for (const float a : {angle, angle - kTwoPi, angle + kTwoPi}) {
    if (inclusive ? (a >= low && a <= high) : (a > low && a < high)) return true;
  }
  return false;
}

// Expects six points, the last back at the first one's vertex. Neighbouring entries of
// kVertexDegrees are the ends of one stroke of the star, so a valid drawing walks the table by one
// entry per point, forwards or backwards. From vertex 0 that is 0, 1, 2, 3, 4, 0 or 0, 4, 3, 2, 1,
// 0.
bool TWork_CBattlePux::IsValidStar(const float (*points)[2]) {
  auto angle = [points](int i) {
    return std::atan2(points[i][1] - kBattleCentreY, points[i][0] - kBattleCentreX);
  };
  auto at = [&](int i, INT32 vertex) {
    return IsOnCircle(points[i][0], points[i][1]) && IsAtVertex(angle(i), vertex, true);
  };
  if (!IsOnCircle(points[0][0], points[0][1])) return false;
  INT32 k = -1;
  for (INT32 v = 0; v < 5 && k < 0; ++v)
    if (IsAtVertex(angle(0), v, false)) k = v;
  if (k < 0) return false;
  // The second point only chooses the direction. If it is at neither neighbour, -1 is taken here
  // and the loop's first test rejects the star.
  const INT32 direction = at(1, k + 1) ? 1 : -1;
  for (INT32 j = 1; j <= 5; ++j)
    if (!at(j, k + direction * j)) return false;
  return true;
}

// Makes the gauge run again and forgets the shots of the last cast. With fill 0 the remaining time
// is kept, which is how a missed cast costs the player time; flash returns to 255 for the next
// cast or ending.
void TWork_CBattlePux::ResetRound(INT32 fill) {
  stepEffect = kGauge;
  flash = 255;
  launched = 0;
  if (fill != 0) {
    gauge = kBattleGaugeFull;
    gaugeScroll = kBattleGaugeScroll;
  }
}

void TWork_CBattlePux::SampleInput() {
  // The old state must be saved before the new one is read, because a press is found by comparing
  // the two.
  std::memcpy(prevKeys, keys, sizeof keys);
  const BattleKeyboardSource source =
      g_keyboardSource != nullptr ? g_keyboardSource : &GetKeyboardState;
  // A failed read counts as no key down, so no stale key stays held.
  if (!source(keys)) std::memset(keys, 0, sizeof keys);
  std::memcpy(prevPad, pad, sizeof pad);
  IJoyStick* joy = nullptr;
  if (g_InputPlus.GetPad(0, &joy) && joy != nullptr) {
    if (!joy->Poll(pad, padExtra)) {
      std::memset(pad, 0, sizeof pad);
      std::memset(padExtra, 0, sizeof padExtra);
    }
  } else {
    std::memset(pad, 0, sizeof pad);
    std::memset(padExtra, 0, sizeof padExtra);
  }
  // The assignments may name any pad slot: only slot 0 is read.
  static BYTE pads[kInputPadSlots][kInputPadButtons];
  // Both arrays are static and only their slot 0 is written, so the other slots stay zero and
  // never report a button.
  static BYTE previousPads[kInputPadSlots][kInputPadButtons];
  std::memcpy(pads[0], pad, sizeof pad);
  std::memcpy(previousPads[0], prevPad, sizeof prevPad);
  held = g_InputPlus.HeldActionsFrom(keys, pads);
  pressed = g_InputPlus.PressedActionsFrom(keys, prevKeys, pads, previousPads);
  MappedMouse(&mouseX, &mouseY);
  // The last device used wins: a moved mouse or a held mouse button selects the pointer, otherwise
  // a held key or pad action selects the keys. With neither, the mode stays as it was.
  if (mouseX != lastMouseX || mouseY != lastMouseY || (held & kPointerActions) != 0)
    inputMode = 1;
  else if ((held & kKeyActions) != 0)
    inputMode = 0;
}

void TWork_CBattlePux::UpdateCursor() {
  const INT32 oldX = cursorX, oldY = cursorY;
  if (inputMode == 1) {
    cursorX = mouseX;
    cursorY = mouseY;
  } else {
    // The keys move the cursor 3 pixels a step from wherever the mouse left it, inside 0 to 1023
    // and 0 to 575. Left wins over right and up over down when both are held.
    if (held & kInputLeft)
      cursorX = std::max(0, cursorX - 3);
    else if (held & kInputRight)
      cursorX = std::min(1023, cursorX + 3);
    if (held & kInputUp)
      cursorY = std::max(0, cursorY - 3);
    else if (held & kInputDown)
      cursorY = std::min(575, cursorY + 3);
  }
  // Only a cursor that really moved asks for a sparkle, so the trail stops at rest or against the
  // screen's edge.
  if (cursorX != oldX || cursorY != oldY) {
    if (TWork_CBattlePuxLight* light = Light())
      light->EmitSparkle(static_cast<float>(cursorX), static_cast<float>(cursorY));
  }
}

// On true the state has already changed to kTimeOut, so the caller must leave its case without
// handling input. The closing state does not call this; time that runs out there is noticed once
// the battle is idle again.
bool TWork_CBattlePux::TimeOutCheck() {
  if (gauge > 0) return false;
  stepEffect = kTimeOutStart;
  drawSet = kDrawTimeOut;
  state = kTimeOut;
  return true;
}

void TWork_CBattlePux::SetAiming(INT32 value) {
  if (enemyType != nullptr && enemyTask != nullptr) enemyType->SetAiming(enemyTask, value);
}

void TWork_CBattlePux::CancelAiming() {
  PlayBattleSound(19);
  SetAiming(0);
  const SBattleSpriteTable& closing = BattleCircleClosing();
  circleSprite.SetAnimation(closing.frames, closing.count, closing.pictures);
  circleSprite.PlayOnce();
  // Input stays ignored until the closing animation stops; kClosing then moves on to savedState.
  state = kClosing;
  savedState = kIdle;
}

void TWork_CBattlePux::ClearPoints() {
  if (TWork_CBattlePuxLight* light = Light()) light->ClearStarPoints();
}

// Returns the number of points after adding, or 0 without a light, in which case the star is never
// completed.
INT32 TWork_CBattlePux::AddPoint() {
  TWork_CBattlePuxLight* light = Light();
  if (light == nullptr) return 0;
  light->AddStarPoint(static_cast<float>(cursorX), static_cast<float>(cursorY));
  return light->StarPointCount();
}

// Handles one state per step. Effects set here start in the same step, because Step calls
// RunEffect right afterwards.
void TWork_CBattlePux::RunState() {
  const bool decide = (pressed & kDecide) != 0;
  const bool cancel = (pressed & kCancel) != 0;
  switch (state) {
    case kIdle:
      UpdateCursor();
      if (TimeOutCheck()) break;
      if (decide) {
        // The aim is fixed here and later cursor movement does not change it. It is the spot the
        // shots are prepared for and the one GetBattlePuxAim hands to the enemy.
        aimX = cursorX;
        aimY = cursorY;
        PlayBattleSound(18);
        SetAiming(1);
        const SBattleSpriteTable& opening = BattleCircleOpening();
        circleSprite.SetAnimation(opening.frames, opening.count, opening.pictures);
        circleSprite.PlayOnce();
        drawSet = kDrawAiming;
        state = kOpening;
      }
      break;
    case kOpening:
      UpdateCursor();
      if (TimeOutCheck()) break;
      // The circle is advanced by RunEffect under kGauge, so opening the circle also uses up the
      // player's time.
      if (circleSprite.IsStopped()) state = kAimed;
      break;
    case kAimed:
      UpdateCursor();
      if (TimeOutCheck()) break;
      if (cancel) {
        CancelAiming();
      } else if (decide) {
        PlayBattleSound(20);
        AddPoint();
        drawSet = kDrawDrawing;
        state = kDrawing;
      }
      break;
    case kDrawing:
      UpdateCursor();
      if (TimeOutCheck()) {
        ClearPoints();
        break;
      }
      if (cancel) {
        ClearPoints();
        CancelAiming();
        drawSet = kDrawClosing;
      } else if (decide) {
        const INT32 count = AddPoint();
        if (count < 6) {
          PlayBattleSound(20);
          break;
        }
        // The positions are copied out because the light's points are cleared below, whether the
        // star is valid or not.
        float points[6][2] = {};
        if (TWork_CBattlePuxLight* light = Light())
          for (int i = 0; i < 6; ++i) light->StarPoint(i, &points[i][0], &points[i][1]);
        if (IsValidStar(points)) {
          for (INT32 i = 0; i < 5; ++i) shots[i].Prepare(i, aimX, aimY);
          PlayBattleSound(14);
          // Leaving kGauge stops the clock: no time is lost from the cast until ResetRound after
          // the enemy's reaction.
          stepEffect = kLaunch;
          drawSet = kDrawCasting;
          state = kCasting;
        } else {
          // A wrong star drops the aim and returns to idle without refilling the gauge, so the
          // time spent on it is lost.
          SetAiming(0);
          drawSet = kDrawIdle;
          state = kIdle;
        }
        ClearPoints();
      }
      break;
    case kClosing:
      UpdateCursor();
      if (circleSprite.IsStopped()) {
        drawSet = kDrawIdle;
        state = savedState;
      }
      break;
    case kCasting: {
      bool all = true;
      for (const CBattleShot& shot : shots) all = all && shot.IsFinished();
      if (all) {
        // The enemy is told of the hit only once the last shot has finished; it then tests the aim
        // itself and reports through PollReaction.
        stepEffect = kNoEffect;
        if (enemyType != nullptr && enemyTask != nullptr) enemyType->Hit(enemyTask);
        state = kReaction;
      }
      break;
    }
    case kReaction: {
      INT32 hit = 0;
      if (enemyType == nullptr || enemyTask == nullptr || !enemyType->PollReaction(enemyTask, &hit))
        break;
      UpdateCursor();
      // -1 is the undecided value stored at creation. SetBattlePuxWon replaces it while the enemy
      // reacts, and that is what ends the battle here.
      if (result != nullptr && *result != -1) {
        flash = 255;
        drawSet = kDrawEnding;
        state = kFadeWhite;
      } else {
        // hit serves as the fill flag: hitting the enemy refills the gauge, missing leaves what
        // remained.
        ResetRound(hit);
        // The factor compounds from round to round and the product is truncated: a step of 5 with
        // a scale of 1.5 becomes 7, and the next reaction makes it 10.
        gaugeStep = static_cast<INT32>(static_cast<float>(gaugeStep) * enemyType->timeScale);
        drawSet = kDrawIdle;
        state = kIdle;
      }
      SetAiming(0);
      break;
    }
    case kTimeOut:
      UpdateCursor();
      // RunEffect first plays the enemy's attack and the tint change; the life is taken only when
      // it has set kNoEffect.
      if (stepEffect != kNoEffect) break;
      SetAiming(0);
      if (--lives <= 0) {
        if (result != nullptr) *result = 0;
        drawSet = kDrawEnding;
        state = kFadeWhite;
      } else {
        ResetRound(1);
        drawSet = kDrawIdle;
        state = kIdle;
      }
      break;
    case kFadeWhite:
      // From 255 this takes 32 steps, 7 being left after the 31st. The ending draws its overlay
      // with alpha 255 - flash, so the screen is covered as flash falls.
      flash = std::max(0, flash - 8);
      if (flash == 0) {
        // The children stop before Finished is reported: the caller deletes
        // the scene's backgrounds as soon as it sees Finished, and the
        // battle background must not draw their picture after that.
        StopTaskIfAny(enemyTask);
        StopTaskIfAny(lightTask);
        StopTaskIfAny(bgTask);
        // Finished is reported while the overlay hides the screen completely, so the caller can
        // change the scene behind it unseen.
        flags |= kBattleFinished;
        state = kStopParts;
      }
      break;
    case kStopParts: state = kFadeBlack; break;
    case kFadeBlack:
      grey = std::max(0, grey - 4);
      if (grey == 0) {
        // From here the gauge is no longer drawn; otherwise it would reappear when kReveal makes
        // the overlay transparent.
        drawSet = kDrawBlack;
        state = kReveal;
      }
      break;
    case kReveal:
      // flash comes in as 0 and reaches its limit after 64 steps (4 x 63 is 252), while the
      // overlay's alpha falls from 255 to 0.
      flash += 4;
      if (flash >= 255) {
        flash = 255;
        flags |= kBattleClosed;
        state = kDone;
        if (task != nullptr) SetTaskProcedure(task, &TaskNullMove, nullptr);
      }
      break;
    case kDone: break;
  }
}

void TWork_CBattlePux::RunEffect() {
  switch (stepEffect) {
    case kNoEffect: break;
    case kGauge:
      gauge -= gaugeStep;
      // The gauge never goes negative, and TimeOutCheck sees the 0 in the next step's state.
      if (gauge < 1) gauge = 0;
      gaugeScroll -= 2;
      if (gaugeScroll < 1) gaugeScroll = kBattleGaugeScroll;
      circleSprite.Step();
      aimSprite.Step();
      cursorSprite.Step();
      break;
    case kLaunch:
      // One shot starts per step, so the five leave in a staggered row. The fall-through also
      // steps those already launched, including the one just started.
      if (launched < 5) shots[launched].Launch();
      ++launched;
      if (launched >= 5) stepEffect = kShots;
      [[fallthrough]];
    case kShots:
      // The casting overlay uses flash directly as its alpha, so the burst of light fades within
      // 32 steps.
      flash = std::max(0, flash - 8);
      for (INT32 i = 0; i < launched && i < 5; ++i) shots[i].Step();
      break;
    case kTimeOutStart:
      if (enemyType != nullptr && enemyTask != nullptr) enemyType->Attack(enemyTask);
      stepEffect = kTimeOutWait;
      break;
    case kTimeOutWait: {
      INT32 hit = 0;
      if (enemyType == nullptr || enemyTask == nullptr) {
        stepEffect = kNoEffect;
        break;
      }
      // The reaction is polled before the attack is requested again, so the request is not renewed
      // once the reaction is over.
      if (!enemyType->PollReaction(enemyTask, &hit)) {
        enemyType->Attack(enemyTask);
        break;
      }
      // The life is still counted here, as kTimeOut takes it later. With 2 or more the battle goes
      // on and the background reddens; on the last life the ending follows directly.
      if (lives >= 2) {
        tintCount = 10;
        stepEffect = kTint;
      } else {
        stepEffect = kNoEffect;
      }
      break;
    }
    case kTint: {
      if (--tintCount < 1) stepEffect = kNoEffect;
      // Guards the divisions below against a starting count of zero or less.
      const INT32 i = livesInitial > 0 ? livesInitial : 1;
      const INT32 l = lives;
      // x is the tint shown now and y the one after this loss, blended over ten steps. With 3
      // lives at the start, the first loss goes from 255 to 85 (238 after one step) and the second
      // from 85 to 0, so each change begins where the last ended.
      const float x = static_cast<float>(l - (l != i ? 1 : 0)) * 255.0f / static_cast<float>(i);
      const float y = static_cast<float>(l - 2) * 255.0f / static_cast<float>(i);
      const INT32 v =
          static_cast<INT32>(x + (y - x) * static_cast<float>(10 - tintCount) / 10.0f + 0.5f);
      SetBattleBgTint(bgTask, v);
      break;
    }
  }
}

void TWork_CBattlePux::Step() {
  const DWORD count = GetFrameCounter().count;
  // Several steps may fall into one frame, and input is sampled only in the first of them.
  if (count != frameCount) SampleInput();
  RunState();
  RunEffect();
  // The enemy comes after the state and the effect, so a Hit or Attack requested in this step is
  // already seen by its own step.
  if (enemyTask != nullptr && enemyType != nullptr) enemyType->Step(enemyTask);
  if (TWork_CBattlePuxLight* light = Light()) light->Run();
  if (count != frameCount) {
    frameCount = count;
    // Clearing the presses keeps one click from acting again in further steps of the same frame.
    // The held actions stay, so the keys move the cursor in every step.
    pressed = 0;
    lastMouseX = mouseX;
    lastMouseY = mouseY;
  }
}

// --- drawing ---------------------------------------------------------------------------------

void TWork_CBattlePux::DrawGauge(IDirect3DDevice9* device) {
  SetBattleStage(device, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, 0);
  CTransformVertex quad[4];
  PlaceBattleRect(quad, 1024, 1, 532, 750, 130, 20, 462);
  DrawBattleQuad(device, quad);
  // The 620 pixel strip is drawn in two pieces so that it scrolls endlessly. With s = 200, source
  // columns 421 to 620 go to x 85 to 284 and columns 1 to 420 follow from 285; a falling s moves
  // the pattern left.
  const INT32 s = std::clamp(gaugeScroll, 0, kBattleGaugeScroll);
  if (s > 0) {
    PlaceBattleRect(quad, 1024, 621 - s, 666, s, 18, 85, 521);
    DrawBattleQuad(device, quad);
  }
  if (s < kBattleGaugeScroll) {
    PlaceBattleRect(quad, 1024, 1, 666, 620 - s, 18, static_cast<float>(85 + s), 521);
    DrawBattleQuad(device, quad);
  }
  // The time bar: both pieces squeezed to the remaining time, one list.
  const float r = static_cast<float>(gauge) / static_cast<float>(kBattleGaugeFull);
  // Direct3D 9 places pixel centres on whole coordinates, so corners are moved by half a pixel to
  // line texels up with pixels.
  const float left = 85.0f - 0.5f, top = 521.0f - 0.5f, bottom = top + 18.0f;
  // Both pieces shrink by r, so the whole pattern is squeezed instead of cut off. With half the
  // time left and s = 200 they are 210 and 100 pixels wide, 310 of 620 together.
  const float middle = left + static_cast<float>(620 - s) * r;
  const float right = middle + static_cast<float>(s) * r;
  CTransformVertex a[4], b[4];
  SpanQuad(a, left, top, middle, bottom, static_cast<float>(s + 1), 688, 621, 706);
  SpanQuad(b, middle, top, right, bottom, 1, 688, static_cast<float>(1 + s), 706);
  // Corners 0, 1, 2 and 2, 1, 3 form each quad's two triangles, which lets both pieces go out in
  // one call.
  const CTransformVertex list[12] = {a[0], a[1], a[2], a[2], a[1], a[3],
                                     b[0], b[1], b[2], b[2], b[1], b[3]};
  KP_LOG_IF_FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, list, sizeof list[0]));
}

void TWork_CBattlePux::DrawSprite(IDirect3DDevice9* device, const CSpritePuxT<SPRANM_T>& sprite,
                                  float x, float y) {
  CTransformVertex quad[4];
  const DWORD colour = sprite.Setup(quad, x, y);
  // A sprite without a picture, such as the circle before its first animation, draws nothing.
  if (sprite.Picture() == nullptr) return;
  SetBattleStage(device, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, D3DTA_TFACTOR);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  DrawBattleQuad(device, quad);
}

void TWork_CBattlePux::DrawStarLines(IDirect3DDevice9* device) {
  TWork_CBattlePuxLight* light = Light();
  if (light == nullptr) return;
  // Seven places: up to six star points and the cursor as a provisional end.
  float points[7][2] = {};
  INT32 n = light->StarPointCount();
  for (INT32 i = 0; i < n; ++i) light->StarPoint(i, &points[i][0], &points[i][1]);
  // While the star is unfinished a last line runs from the newest point to the cursor. With no
  // points there is no line at all.
  if (n > 0 && n < 6) {
    points[n][0] = static_cast<float>(cursorX);
    points[n][1] = static_cast<float>(cursorY);
    ++n;
  }
  device->SetTexture(0, nullptr);
  device->SetFVF(CTransformVertexNT::kFVF);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  SetBattleStage(device, D3DTA_DIFFUSE, 0, D3DTA_DIFFUSE, 0);
  for (INT32 i = 0; i + 1 < n; ++i) {
    const float ax = points[i][0], ay = points[i][1];
    const float bx = points[i + 1][0], by = points[i + 1][1];
    const float c = std::atan2(by - ay, bx - ax);
    // Two passes add up to a glow: a bright core reaching 3.5 pixels to each side, then a fainter,
    // bluer band reaching 5.5.
    for (const auto& line : {std::pair{3.5f, 0xC0C0C0FFu}, std::pair{5.5f, 0x804040FFu}}) {
      const float w = line.first;
      const auto colour = line.second;
      auto vertex = [&](float x, float y, float angle) {
        CTransformVertexNT v;
        v.x = x + w * std::cos(angle);
        v.y = y + w * std::sin(angle);
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.color = colour;
        return v;
      };
      // The strip is a long hexagon: a tip behind the start, two corners at right angles to the
      // line at each end, and a tip beyond the end. The tips close the joints between neighbouring
      // lines.
      const CTransformVertexNT strip[6] = {vertex(ax, ay, c + 3.1416f), vertex(ax, ay, c + 1.5708f),
                                           vertex(ax, ay, c + 4.7124f), vertex(bx, by, c + 1.5708f),
                                           vertex(bx, by, c + 4.7124f), vertex(bx, by, c)};
      KP_LOG_IF_FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, strip, sizeof strip[0]));
    }
  }
  // The cursor is drawn after the lines and needs the normal blend, the textured vertex format and
  // the sheet back.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(CTransformVertex::kFVF);
  device->SetTexture(0, GsGetD3DObject(sheetTexture));
}

void TWork_CBattlePux::DrawShots(IDirect3DDevice9* device) {
  SetBattleStage(device, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TFACTOR);
  SSpriteFramePicture picture = BattleShotPicture();
  // launched limits the loop to shots already started in this cast.
  for (INT32 i = 0; i < launched && i < 5; ++i) {
    const CBattleShot& shot = shots[i];
    if (!shot.IsVisible()) continue;
    CTransformVertex quad[4];
    const SQuadRect source{picture.left, picture.top, picture.width, picture.height};
    SetQuadVertices(1024, 1024, quad, shot.X(), shot.Y(), 0.0f, picture.originX, picture.originY,
                    shot.Scale(), shot.Scale(), shot.Rotation(), &source);
    device->SetRenderState(D3DRS_TEXTUREFACTOR,
                           static_cast<DWORD>(shot.Alpha() & 0xFF) << 24 | 0xFFFFFFu);
    DrawBattleQuad(device, quad);
  }
}

void TWork_CBattlePux::DrawOverlay(IDirect3DDevice9* device, DWORD alpha) {
  SetBattleStage(device, D3DTA_TFACTOR, 0, D3DTA_TFACTOR, 0);
  // Multiplying by 0x010101 copies the grey level into red, green and blue: 0x80 becomes 0x808080.
  const DWORD g = static_cast<DWORD>(std::clamp(grey, 0, 255));
  device->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha & 0xFF) << 24 | g * 0x010101u);
  CTransformVertex quad[4];
  SpanQuad(quad, -0.5f, -0.5f, 1023.5f, 575.5f, 0, 0, 0, 0);
  DrawBattleQuad(device, quad);
}

void TWork_CBattlePux::Draw(IDirect3DDevice9* device) {
  // Sets the blending and the sheet that the helpers below take for granted; each helper then sets
  // its own texture stage.
  SetBattleBlendStates(device, sheetTexture, D3DBLEND_INVSRCALPHA);
  const float cx = static_cast<float>(cursorX), cy = static_cast<float>(cursorY);
  const float ax = static_cast<float>(aimX), ay = static_cast<float>(aimY);
  const DWORD fromFlash = static_cast<DWORD>(std::clamp(flash, 0, 255));
  switch (drawSet) {
    case kDrawIdle:
      DrawGauge(device);
      DrawSprite(device, cursorSprite, cx, cy);
      break;
    case kDrawAiming:
    case kDrawDrawing:
      DrawGauge(device);
      DrawSprite(device, circleSprite, kBattleCentreX, kBattleCentreY);
      DrawSprite(device, aimSprite, ax, ay);
      if (drawSet == kDrawDrawing) DrawStarLines(device);
      DrawSprite(device, cursorSprite, cx, cy);
      break;
    case kDrawClosing:
      DrawGauge(device);
      DrawSprite(device, circleSprite, kBattleCentreX, kBattleCentreY);
      DrawSprite(device, cursorSprite, cx, cy);
      break;
    case kDrawCasting:
      DrawShots(device);
      DrawGauge(device);
      DrawOverlay(device, fromFlash);
      break;
    case kDrawTimeOut:
      DrawGauge(device);
      DrawSprite(device, cursorSprite, cx, cy);
      // flash stays at 255 throughout a time-out, so this overlay is fully transparent until the
      // ending lowers flash.
      DrawOverlay(device, 255 - fromFlash);
      break;
    case kDrawEnding:
      DrawGauge(device);
      DrawOverlay(device, 255 - fromFlash);
      break;
    case kDrawBlack: DrawOverlay(device, 255 - fromFlash); break;
  }
  device->SetTexture(0, nullptr);
}

// --- procedures ------------------------------------------------------------------------------

TaskResult BattleLoad(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  // BattleBuild and BattleWaitPictures use the enemy type without testing it; this check comes
  // before both.
  KP_FAIL_IF(work == nullptr || work->enemyType == nullptr, TaskResult::Error);
  const SBattleEnemyType& type = *work->enemyType;
  CVpakMulTextureLoader& list = work->TextureList();
  list.Release();
  list.Init();
  HRESULT hr = list.AddTexture(kSheetArchive, kSpriteSheet, 1);
  if (FAILED(hr)) {
    LOG_HR(hr);
    return TaskResult::Error;
  }
  // The name is kept in the work because BattleBuild looks the texture up by it again; picture
  // number 3 gives "M_SP3.png".
  std::snprintf(work->sheetName, sizeof work->sheetName, "M_SP%d.png", type.pictureNumber);
  for (INT32 i = 0; i < type.sheetCount; ++i) {
    hr = list.AddTexture(kSheetArchive, work->sheetName, 1);
    if (FAILED(hr)) {
      LogParam(KP_HERE, type.pictureNumber * 100 + i);
      return TaskResult::Error;
    }
  }
  hr = list.StartLoading();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  if (type.pictureCount > 0) {
    work->pictureLoader.Release();
    work->pictureLoader.Init();
    for (INT32 i = 0; i < type.pictureCount; ++i) {
      hr = work->pictureLoader.AddTextureByName(kPictureContainer, type.pictureNames[i], 1);
      if (FAILED(hr)) {
        // The container is named where it could not be read.
        LogParam(KP_HERE, i);
        ReportError(KP_HERE, hr);
        return TaskResult::Error;
      }
    }
    hr = work->pictureLoader.StartLoading();
    if (FAILED(hr)) {
      ReportError(KP_HERE, hr);
      return TaskResult::Error;
    }
  }
  // The sheets are waited for first; BattleWaitPictures then waits for the second loader.
  SetTaskProcedure(task, &WaitEffectTexturesLoaded, &BattleWaitPictures);
  return TaskResult::Continue;
}

TaskResult BattleWaitPictures(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  // A type without container pictures never started the second loader, so it must not be asked and
  // the battle goes straight on.
  if (work->enemyType->pictureCount == 0 || work->pictureLoader.IsLoadingFinished() == 1)
    SetTaskProcedure(task, &BattleBuild, nullptr);
  return TaskResult::Continue;
}

namespace {

// An entry that is missing or did not load becomes null, so BattleBuild has one failure test for
// both cases.
CTexture* LoadedTexture(const STextureLoadEntry* entry) {
  return entry != nullptr && entry->loaded != 0 ? entry->pair.video : nullptr;
}

}  // namespace

TaskResult BattleBuild(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  const SBattleEnemyType& type = *work->enemyType;
  // A picture that did not load ends the battle on its own failure, named.
  const STextureLoadEntry* sheet = work->TextureList().FindTexture(kSheetArchive, kSpriteSheet);
  work->sheetTexture = LoadedTexture(sheet);
  if (work->sheetTexture == nullptr) {
    ReportError(KP_HERE, work->TextureList().EntryFailure(sheet, E_INVALIDARG));
    return TaskResult::Error;
  }
  const STextureLoadEntry* first = work->TextureList().FindTexture(kSheetArchive, work->sheetName);
  work->pictures[0] = LoadedTexture(first);
  if (work->pictures[0] == nullptr) {
    LogParam(KP_HERE, type.pictureNumber);
    ReportError(KP_HERE, work->TextureList().EntryFailure(first, E_INVALIDARG));
    return TaskResult::Error;
  }
  // Slot 0 holds the enemy's sheet, so the container's pictures fill slots 1 and 2 and a third
  // would not be read.
  for (INT32 i = 0; i < type.pictureCount && i < 2; ++i) {
    const STextureLoadEntry* picture =
        work->pictureLoader.FindTextureByName(kPictureContainer, type.pictureNames[i]);
    work->pictures[1 + i] = LoadedTexture(picture);
    if (work->pictures[1 + i] == nullptr) {
      LogParam(KP_HERE, type.pictureNumber * 100 + i);
      ReportError(KP_HERE, work->pictureLoader.EntryFailure(picture, E_INVALIDARG));
      return TaskResult::Error;
    }
  }
  // The order matters: the enemy receives the background task it will shake. After the first
  // failure the remaining steps are skipped and that error is the one reported.
  HRESULT hr = GetSceneObjectTexture(&work->bgTexture, &work->bgArea, 1, 1, nullptr, nullptr);
  if (SUCCEEDED(hr))
    hr = CreateBattlePuxBgTask(&work->bgTask, task, work->bgTexture, &work->bgArea);
  if (SUCCEEDED(hr))
    hr = type.Create(&work->enemyTask, task, work->enemyParam, work->pictures, work->bgTask);
  if (SUCCEEDED(hr)) hr = CreateBattlePuxLightTask(&work->lightTask, task, work->sheetTexture);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &BattleStart, nullptr);
  return TaskResult::Continue;
}

TaskResult BattleStart(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  if (work->fadeSlot != nullptr) {
    // A fade that already exists is replaced under its own parent; otherwise the new one becomes a
    // sibling of the battle.
    CTaskInfo* parent =
        *work->fadeSlot != nullptr ? (*work->fadeSlot)->GetParent() : task->GetParent();
    if (const HRESULT failed = CreateFadeTask(work->fadeSlot, parent, kBattleFadeMs, 0, 1, 0,
                                              kBattleFadeMovePriority, kBattleFadeDrawPriority);
        FAILED(failed)) {
      ReportError(KP_HERE, failed);
      return TaskResult::Error;
    }
  }
  work->inputMode = 0;
  // The mapped mouse position is never -1, so the first sample counts as a movement and selects
  // the mouse.
  work->lastMouseX = work->lastMouseY = -1;
  std::memset(work->keys, 0, sizeof work->keys);
  std::memset(work->prevKeys, 0, sizeof work->prevKeys);
  std::memset(work->pad, 0, sizeof work->pad);
  std::memset(work->prevPad, 0, sizeof work->prevPad);
  std::memset(work->padExtra, 0, sizeof work->padExtra);
  MappedMouse(&work->cursorX, &work->cursorY);
  // A count that differs from the current frame's makes the Step below sample input.
  work->frameCount = GetFrameCounter().count - 1;
  // One step runs before the task is shown, so the first picture drawn already has valid input,
  // enemy and light.
  work->Step();
  work->StartFrameClock(EffectNow(), 0);
  task->Show();
  SetTaskProcedure(task, &BattleFadeIn, nullptr);
  return TaskResult::Continue;
}

TaskResult BattleFadeIn(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  // The battle runs during the fade, so the gauge is already falling while the screen appears.
  work->RunClock(EffectNow());
  if (work->fadeSlot == nullptr || !IsFadeRunning(*work->fadeSlot)) {
    if (work->fadeSlot != nullptr) EndTask(*work->fadeSlot);
    // The ending may already have set the null procedure.
    if (task->GetProcedure() == &BattleFadeIn) SetTaskProcedure(task, &BattleRun, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult BattleRun(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  work->RunClock(EffectNow());
  return TaskResult::Continue;
}

TaskResult BattleDraw(CTaskInfo* task) {
  TWork_CBattlePux* work = BattleOf(task);
  // A draw that cannot find its work skips the frame, whereas the move procedures return an error.
  if (work == nullptr) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (BeginBattleScene(&scene)) work->Draw(g_Graphics.GetDevice());
  return TaskResult::Continue;
}

// --- creation and queries ----------------------------------------------------------------------

HRESULT CreateBattlePuxTask(CTaskInfo** slot, CTaskInfo* callerTask, CTaskInfo** fadeSlot,
                            INT32* result, INT32 lives, INT32 enemyType, INT32 enemyParam,
                            INT32 gaugeStep) {
  const SBattleEnemyType* type = GetBattleEnemyType(enemyType);
  if (type == nullptr) {
    LogParam(KP_HERE, enemyType);
    return E_INVALIDARG;
  }
  TWork_CBattlePux* work = nullptr;
  const HRESULT hr =
      CreateBattleTask(slot, callerTask != nullptr ? callerTask->GetParent() : nullptr,
                       kBattleMovePriority, &BattleLoad, kBattleDrawPriority, &BattleDraw, &work);
  if (FAILED(hr)) return hr;
  work->task = *slot;
  work->state = TWork_CBattlePux::kIdle;
  work->fadeSlot = fadeSlot;
  work->result = result;
  // -1 marks the battle as undecided; 0 is written when the last life is lost and 1 when the enemy
  // is beaten.
  if (result != nullptr) *result = -1;
  work->livesInitial = work->lives = lives;
  work->enemyType = type;
  work->enemyParam = enemyParam;
  work->gaugeStep = gaugeStep;
  return S_OK;
}

// True from the moment the screen is covered, well before the battle has faded away; a null task
// gives false.
bool IsBattlePuxFinished(CTaskInfo* battleTask) {
  const TWork_CBattlePux* work = BattleOf(battleTask);
  return work != nullptr && (work->flags & kBattleFinished) != 0;
}

// True once the overlay has become transparent again, after which the battle's move procedure is
// the null one.
bool IsBattlePuxClosed(CTaskInfo* battleTask) {
  const TWork_CBattlePux* work = BattleOf(battleTask);
  return work != nullptr && (work->flags & kBattleClosed) != 0;
}

// Only records the victory; RunState acts on it when the enemy's reaction is reported as over.
void SetBattlePuxWon(CTaskInfo* battleTask) {
  TWork_CBattlePux* work = BattleOf(battleTask);
  if (work != nullptr && work->result != nullptr) *work->result = 1;
}

// Without a battle work both outputs are left untouched, so callers should set them beforehand.
void GetBattlePuxAim(CTaskInfo* battleTask, INT32* x, INT32* y) {
  const TWork_CBattlePux* work = BattleOf(battleTask);
  if (work == nullptr) return;
  *x = work->aimX;
  *y = work->aimY;
}
