// Moment effects: the screen covered with black within a second or a few, as
// a rising fog, a widening diagonal cut, a blind of lines from the left, a
// lattice of closing bars or a door sliding shut; and the light balls, a
// glowing disc in the middle of the screen (ball 0 grows until the screen is
// its colour; ball 1 grows to a small ball on one command and floods the
// screen on another). All draw untextured pre-transformed vertices over the
// scene, start at once (no waiting state, no step before the first frame),
// and stay in their final state with the finished flag set until stopped.
//
// Speed index: 0 or 1 selects one entry of each effect's two-entry table;
// any other index takes 0 with a warning.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"

// fog, cut, lattice and door: progress += speed up to the limit.
class TWork_CEffectMomentLinear : public TWork_IEffectMoment {
 public:
  void Step() override;
  INT32 GetSpeed() const { return m_speed; }
  void SetSpeed(INT32 speed) { m_speed = speed; }
  virtual INT32 GetLimit() const = 0;

 protected:
  INT32 m_speed = 0;
};

class TWork_CEffectFog : public TWork_CEffectMomentLinear {
 public:
  const char* GetName() const override { return "TWork_CEffectFog"; }
  INT32 GetLimit() const override { return 1152; }
};

class TWork_CEffectCut : public TWork_CEffectMomentLinear {
 public:
  const char* GetName() const override { return "TWork_CEffectCut"; }
  INT32 GetLimit() const override { return 50; }
};

class TWork_CEffectKoushi : public TWork_CEffectMomentLinear {
 public:
  const char* GetName() const override { return "TWork_CEffectKoushi"; }
  INT32 GetLimit() const override { return 2048; }
};

class TWork_CEffectDoor : public TWork_CEffectMomentLinear {
 public:
  const char* GetName() const override { return "TWork_CEffectDoor"; }
  INT32 GetLimit() const override { return 1024; }
};

// The blind: one line per screen row, each growing at its own speed.
class TWork_CEffectSudare : public TWork_IEffectMoment {
 public:
  static constexpr int kRows = 576;
  const char* GetName() const override { return "TWork_CEffectSudare"; }
  void Step() override;

  INT32 GetBaseSpeed() const { return m_baseSpeed; }
  void SetBaseSpeed(INT32 speed) { m_baseSpeed = speed; }
  INT32 GetWidth(int row) const { return m_widths[row]; }
  INT32 GetLineSpeed(int row) const { return m_speeds[row]; }
  bool IsSetUp() const { return m_state != &TWork_CEffectSudare::SetUp; }

 private:
  void SetUp();
  void Grow();
  void Finish();

  void (TWork_CEffectSudare::*m_state)() = &TWork_CEffectSudare::SetUp;
  INT32 m_widths[kRows] = {};
  INT32 m_speeds[kRows] = {};
  INT32 m_baseSpeed = 0;
};

// A glowing disc at the screen's centre: the progress is its radius.
class TWork_IEffectLightBall : public TWork_IEffectMoment {
 public:
  // Glow fan to radius x scale, solid disc of the radius, and the overlay.
  HRESULT DrawBall(float scale);
  virtual HRESULT Draw() = 0;

  BYTE GetOverlayAlpha() const { return m_overlay; }
  DWORD GetBallColour() const { return m_colour; }
  void SetBallColour(DWORD colour) { m_colour = colour; }

 protected:
  BYTE m_overlay = 0;
  DWORD m_colour = 0xFFFFFFFFu;
};

class TWork_CEffectLightBall0 : public TWork_IEffectLightBall {
 public:
  const char* GetName() const override { return "TWork_CEffectLightBall0"; }
  void Step() override;
  HRESULT Draw() override { return DrawBall(3.0f); }
};

class TWork_CEffectLightBall1 : public TWork_IEffectLightBall {
 public:
  const char* GetName() const override { return "TWork_CEffectLightBall1"; }
  void Step() override { (this->*m_state)(); }
  HRESULT Draw() override { return DrawBall(2.0f); }
  void Grow();
  void Flood();
  void BeginGrowing();
  void BeginFlooding();

 private:
  void Idle() {}
  void Finish() { m_finished = 1; }
  void (TWork_CEffectLightBall1::*m_state)() = &TWork_CEffectLightBall1::Idle;
};

// Effect numbers of the moment command.
enum : INT32 {
  MOMENT_EFFECT_FOG = 2,
  MOMENT_EFFECT_DOOR = 3,
  MOMENT_EFFECT_KOUSHI = 4,
  MOMENT_EFFECT_SUDARE = 5,
  MOMENT_EFFECT_CUT = 6,
  MOMENT_EFFECT_WHITE_BALL = 7,
  MOMENT_EFFECT_BLACK_BALL = 8,
};

// The speed of the index from the effect's table; an index other than 0 or 1
// takes 0 and logs a warning.
INT32 MomentSpeed(const INT32 (&table)[2], INT32 index);

HRESULT CreateFogEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex);
HRESULT CreateCutEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex);
HRESULT CreateSudareEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex);
HRESULT CreateKoushiEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex);
HRESULT CreateDoorEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex);
// Ball colour := colour OR 0xFF000000; moment slot priorities.
HRESULT CreateLightBall0Effect(CTaskInfo** slot, CTaskInfo* scenarioTask, DWORD colour);
// White, main slot priorities (move 22, draw 0x6002705); idle until grown.
HRESULT CreateLightBall1Effect(CTaskInfo** slot, CTaskInfo* scenarioTask);
// State := grow (or flood), finished := 0.
HRESULT GrowLightBall1(CTaskInfo* task);
HRESULT FloodLightBall1(CTaskInfo* task);

// The moment command's choice: effect 2..8 made in the (free) slot with the
// value as speed index (7 and 8: light ball 0 in white or black, the value
// unused). E_INVALIDARG (logged) for another effect number; 0x80040200 while
// the slot holds a task.
HRESULT CreateMomentEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 effect, INT32 value);
