// The snake (a one-shot effect of about four seconds): inside a frame picture
// over the top left 800 x 600 pixels, a large picture turns slowly about the
// area's centre while it fades in over 128 steps and out over 128; the task
// then ends itself. Variant n uses "HEBI<n>.png" (the frame) and
// "HEBI<n>BG.png" (the turning picture) of "kp7360.bin", each drawn from the
// 640 x 480 texels at the top left of a 1024 x 1024 texel space.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"

class CTexture;
class CVertex2D;

class TWork_CEffectSnake : public TWork_IEffectAnimation {
 public:
  TWork_CEffectSnake();
  const char* GetName() const override { return "TWork_CEffectSnake"; }
  void Step() override;
  bool IsSnakeFinished() const { return m_state == &TWork_CEffectSnake::StateIdle; }
  INT32 GetAlpha() const { return m_alpha; }
  float GetRotation() const { return m_rotation; }
  INT32 GetVariant() const { return m_variant; }
  void SetVariant(INT32 variant) { m_variant = variant; }
  // The frame quad stretched over (-0.5, -0.5)..(799.5, 599.5) and the turning
  // quad about (400, 300).
  void BuildQuads(CVertex2D* frame, CVertex2D* turning) const;

 private:
  void StateFadeIn();
  void StateFadeOut();
  void StateIdle() {}

  INT32 m_variant = 1;
  CTexture* m_turning = nullptr;
  float m_rotation = 0;
  void (TWork_CEffectSnake::*m_state)() = &TWork_CEffectSnake::StateFadeIn;
  CTexture* m_frame = nullptr;
  INT32 m_alpha = 0;

  friend TaskResult SnakeTexturesReady(CTaskInfo* task);
  friend TaskResult SnakeDraw(CTaskInfo* task);
};

// Move priority 22, draw priority 0x6002705; any variant is taken.
HRESULT CreateSnakeEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 variant);

TaskResult SnakeInit(CTaskInfo* task);
TaskResult SnakeTexturesReady(CTaskInfo* task);
TaskResult SnakeDraw(CTaskInfo* task);
