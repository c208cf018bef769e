// Weather over the scene, drawn with untextured primitives: snow (80 soft
// white flakes drifting down and to the right, effect kind 2) and rain (up to
// 40 long grey streaks falling steeply, effect kind 1). Each particle holds its
// own state function; every step first counts the fade-out down, then runs
// each particle's state; the draw multiplies every vertex's alpha with the
// fade-out's draw alpha through the texture factor.
//
// Both are created idle and invisible; the kind's start function switches them
// on (snow steps once before its first frame, so all 80 flakes are placed;
// rain does not, so its first frame is empty and the shower builds up over 40
// steps). They never end themselves.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"

struct CTransformVertexNT;

class TWork_CEffectSnow : public TWork_IEffectPolygon {
 public:
  static constexpr int kFlakes = 80;
  struct SFlake {
    void (*state)(SFlake*);
    float x;
    float y;
    float size;  // 0.00 .. 1.99: radius 12 / (size + 1)
    float dx;
    float dy;
  };

  TWork_CEffectSnow();
  const char* GetName() const override { return "TWork_CEffectSnow"; }
  void Step() override;
  const SFlake& Flake(int i) const { return m_flakes[i]; }
  // The fans of every flake as one triangle list (10 triangles a flake).
  void BuildVertices(CTransformVertexNT* out) const;
  static constexpr int kVertices = kFlakes * 10 * 3;

  static void Placing(SFlake* flake);
  static void Falling(SFlake* flake);
  static void Replacing(SFlake* flake);

 private:
  SFlake m_flakes[kFlakes];
};

class TWork_CEffectRain : public TWork_IEffectPolygon {
 public:
  static constexpr int kDrops = 40;
  struct SDrop {
    void (*state)(SDrop*);
    INT32 x;
    INT32 y;
    INT32 angle;  // degrees
  };

  TWork_CEffectRain();
  const char* GetName() const override { return "TWork_CEffectRain"; }
  void Step() override;
  DWORD GetActiveCount() const { return m_active; }
  const SDrop& Drop(int i) const { return m_drops[i]; }
  // One segment per active drop, as a line list; the vertex count.
  UINT BuildVertices(CTransformVertexNT* out) const;

  static void Spawning(SDrop* drop);
  static void Falling(SDrop* drop);

 private:
  SDrop m_drops[kDrops];
  DWORD m_active = 0;
};

// sin and cos of i pi / 10, i = 0..20.
void BuildSnowTables();

HRESULT CreateSnowEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateRainEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT StartSnowEffect(CTaskInfo* task);
HRESULT StartRainEffect(CTaskInfo* task);
HRESULT SetSnowFadeOut(CTaskInfo* task, DWORD milliseconds);
bool IsSnowFadeOutFinished(CTaskInfo* task);

TaskResult DrawSnow(CTaskInfo* task);
TaskResult DrawRain(CTaskInfo* task);
