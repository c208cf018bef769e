// Two one-off effects of the main effect slot, started by commands of their
// own (no effect kind):
//  - the light sweep: a white comet-shaped streak in three soft glows crosses
//    the screen from right to left in 17 steps and then ends its own task;
//  - the basin: an animated sprite of 54 frames ("g_sp03.png" of
//    "kp7360.bin") flies along a chain of elliptic arcs, comes to rest, four
//    light rings spread on an ellipse below the screen's centre, and the
//    screen fades to black; it stays black until ended.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"

class CTexture;

class TWork_CEffectMoveLight : public TWork_IEffect {
 public:
  static constexpr DWORD kEnd = 1624;
  const char* GetName() const override { return "TWork_CEffectMoveLight"; }
  void Step() override;
  DWORD GetPosition() const { return m_position; }
  INT32 HasArrived() const { return m_arrived; }

 private:
  DWORD m_position = 0;
  INT32 m_arrived = 0;
};

class TWork_CEffectBasin : public TWork_IEffect {
 public:
  static constexpr int kRings = 4;
  static constexpr int kFrames = 54;
  struct SRing {
    void (*state)(SRing*);
    INT32 radius;
    INT32 active;
  };
  struct SSegment {
    float centreX, radiusX, radiusY, startAngle;
    INT32 steps;
    float angleSpeed, centreYSpeed;
  };
  struct STimelineEntry {
    INT32 frame;
    INT32 duration;  // steps; -1 ends the timeline
  };

  TWork_CEffectBasin();
  const char* GetName() const override { return "TWork_CEffectBasin"; }
  void Step() override { (this->*m_state)(); }

  CVpakMulTextureLoader& TextureList() { return m_textures; }
  bool IsFinished255() const { return m_darkness > 254; }
  INT32 GetSegment() const { return m_segment; }
  INT32 GetOverlayAlpha() const { return m_overlay; }
  INT32 GetDarkness() const { return m_darkness; }
  INT32 GetFrame() const { return m_entry->frame; }
  float GetSpriteX() const { return m_x; }
  float GetSpriteY() const { return m_y; }
  const SRing& Ring(int i) const { return m_rings[i]; }
  bool IsFading() const { return m_state == &TWork_CEffectBasin::Fade; }
  bool AreRingsRunning() const { return m_state == &TWork_CEffectBasin::Rings; }

  static const STimelineEntry* Timeline();
  static const SSegment* Segments();

 private:
  void SetUp();
  void TimelineStep();
  void Rings();
  void Fade();
  void PathStep();
  static void RingIdle(SRing*) {}
  static void RingDelay(SRing* ring);
  static void RingExpand(SRing* ring);

  void (TWork_CEffectBasin::*m_state)() = &TWork_CEffectBasin::SetUp;
  INT32 m_segment = -1;
  CTexture* m_background = nullptr;  // taken at init, not drawn
  CVpakMulTextureLoader m_textures;
  CTexture* m_sheet = nullptr;  // from the list
  INT32 m_countdown = 0;
  float m_centreY = 0;
  float m_angle = 0;
  float m_x = 0;
  float m_y = 0;
  INT32 m_counter = 0;
  const STimelineEntry* m_entry;
  INT32 m_overlay = 0;
  INT32 m_darkness = 0;
  SRing m_rings[kRings];

  friend TaskResult BasinInit(CTaskInfo* task);
  friend TaskResult BasinWaitLoaded(CTaskInfo* task);
  friend TaskResult BasinFindTextures(CTaskInfo* task);
  friend TaskResult DrawBasin(CTaskInfo* task);
};

// Waits for the start flag, shows itself, runs; ends its own task once the
// streak has left the screen.
HRESULT CreateMoveLightEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateBasinEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
// Darkness above 254: the screen is black.
bool IsBasinFinished(CTaskInfo* task);

TaskResult BasinInit(CTaskInfo* task);
TaskResult BasinWaitLoaded(CTaskInfo* task);
// After loading: background 1 and the sprite sheet, then the wait for the start.
TaskResult BasinFindTextures(CTaskInfo* task);
TaskResult DrawBasin(CTaskInfo* task);
TaskResult DrawMoveLight(CTaskInfo* task);
