// Continuous light effects that the effect-kind commands start, fade out and
// end:
//  - candles (kind 5): four animated flames at fixed places of the screen from
//    "g_sp04a.png" and "g_sp04b.png" of "kp7360.bin", just above the
//    background;
//  - sparks (kind 4): 125 glowing hexagons rise from below the screen, drift
//    right, flicker and grow transparent with height;
//  - lamps (kinds 6 and 7): yellow diamond glows of one of two sets whose sizes
//    flicker each step, just above the background.
// They keep drawing after their fade-out until a command ends them.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"

struct CTransformVertexNT;

class TWork_CEffectCandle : public TWork_IEffectAnimation {
 public:
  struct SCandleFlame {
    void (*state)(SCandleFlame*);
    INT32 hold;
    float x, y;
    INT32 number;
    INT32 step;
  };
  static constexpr int kFlames = 4;

  TWork_CEffectCandle();
  const char* GetName() const override { return "TWork_CEffectCandle"; }
  void Step() override;
  const SCandleFlame& Flame(int i) const { return m_flames[i]; }
  // The flame's current frame and the step list's length.
  static const SSpriteFrame& FrameOf(const SCandleFlame& flame);
  static int StepCount(int flame);
  void NumberFlames();

  static void Reset(SCandleFlame* flame);
  static void Animate(SCandleFlame* flame);

 private:
  SCandleFlame m_flames[kFlames];
  CTexture* m_sheetA = nullptr;
  CTexture* m_sheetB = nullptr;

  friend TaskResult CandleTexturesReady(CTaskInfo* task);
  friend TaskResult CandleDraw(CTaskInfo* task);
};

class TWork_CEffectSpark : public TWork_IEffectPolygon {
 public:
  struct SSparkParticle {
    void (*state)(SSparkParticle*);
    float x, y;
    float dx, dy;
    float depth;
  };
  static constexpr int kSparks = 125;

  TWork_CEffectSpark();
  const char* GetName() const override { return "TWork_CEffectSpark"; }
  void Step() override;
  SSparkParticle& Spark(int i) { return m_sparks[i]; }
  // The fan of one spark: 8 vertices (centre, six corners, the first again).
  static void BuildHexagon(const SSparkParticle& spark, CTransformVertexNT* fan);

  static void Spawn(SSparkParticle* spark);
  static void Rise(SSparkParticle* spark);
  static void Respawn(SSparkParticle* spark);

 private:
  SSparkParticle m_sparks[kSparks];
};

class TWork_CEffectLamp : public TWork_IEffectPolygon {
 public:
  struct SLampGlow {
    float x, y, halfWidth, halfHeight;
  };
  static constexpr int kMostGlows = 15;

  const char* GetName() const override { return "TWork_CEffectLamp"; }
  void Step() override;
  // Set 1: table 1 with 15 glows; any other: table 2 with 8.
  void SelectLampSet(INT32 set);
  INT32 GetLampCount() const { return m_count; }
  const SLampGlow& Glow(int i) const { return m_table[i]; }
  BYTE Jitter(int i) const { return m_jitter[i]; }
  // The fan of glow i: 6 vertices.
  void BuildGlow(int i, CTransformVertexNT* fan) const;

 private:
  const SLampGlow* m_table = nullptr;
  INT32 m_count = 0;
  BYTE m_jitter[kMostGlows] = {};
};

void BuildHexagonTables();

HRESULT CreateCandleEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateSparkEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateLampEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, const char* name);
HRESULT CreateLampSet1Effect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateLampSet2Effect(CTaskInfo** slot, CTaskInfo* scenarioTask);

HRESULT StartCandleEffect(CTaskInfo* task);
HRESULT StartSparkEffect(CTaskInfo* task);
HRESULT StartLampEffect(CTaskInfo* task);
HRESULT SetCandleFadeOut(CTaskInfo* task, DWORD milliseconds);
bool IsCandleFadeOutFinished(CTaskInfo* task);

TaskResult CandleInit(CTaskInfo* task);
TaskResult CandleTexturesReady(CTaskInfo* task);
TaskResult CandleDraw(CTaskInfo* task);
TaskResult SparkDraw(CTaskInfo* task);
TaskResult LampDraw(CTaskInfo* task);
