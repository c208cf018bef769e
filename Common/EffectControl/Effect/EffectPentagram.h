// A scripted set piece of about 5.5 seconds with two sound cues: a
// five-pointed star is traced as a glowing band in scrolling rainbow colours
// (cue 18), turns white, the screen flashes to a picture (cue 14), the
// picture fades away over the star emblem, which glows with expanding ghost
// images, and the emblem fades out; then the task ends itself, clearing the
// main slot so that the waiting command goes on. A click or any skip hurries
// it: the running phase up to the reveal ends at once, no further cue plays,
// and the emblem fades in 200 ms. Phases are timed in game-clock
// milliseconds, not in frame steps.
//
// Pictures: "Pentagram.png" of "kp7360.bin" (the emblem, 571 x 582 texels
// from texel (1, 1)) and picture 1 of "bg0000.4ag" (the flash picture).
// Cues: sound bank "K%04d.bin" ((n - 1) / 256) in the data folder, member
// (n - 1) mod 256, at the SE channel volume; a cue that cannot play is ignored.
#pragma once

#include <vector>

#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "Lib/dx/OV.h"

class CTexture;

class TWork_CEffectPentagram : public ITaskWork {
 public:
  static constexpr int kVertices = 130;
  static constexpr int kBandVertices = 122;
  enum : INT32 {
    kPhaseLoad,
    kPhaseWaitLoaded,
    kPhaseShow,
    kPhaseTrace,
    kPhaseWhiten,
    kPhaseFlash,
    kPhaseReveal,
    kPhaseFade,
    kPhaseEnd,
  };

  TWork_CEffectPentagram();
  // Stops the sound and waits for its thread before the lists go.
  ~TWork_CEffectPentagram() override;
  const char* GetName() const override { return "TWork_CEffectPentagram"; }

  // The star: corners, rungs from edge to edge, all colours 0.
  void BuildStar();
  TaskResult Move(CTaskInfo* task);
  void Draw();
  void PlaySound(DWORD n);

  INT32 GetPhase() const { return m_phase; }
  DWORD GetPhaseDuration() const { return m_duration; }
  DWORD GetPhaseStart() const { return m_phaseStart; }
  INT32 GetAlphaA() const { return m_alphaA; }
  INT32 GetAlphaB() const { return m_alphaB; }
  INT32 GetDrawnLength() const { return m_drawnLength; }
  INT32 GetFlashSize() const { return m_flashSize; }
  INT32 GetHue() const { return m_hue; }
  bool IsSkipping() const { return m_skip != 0; }
  const CTransformVertexNT& Vertex(int i) const { return m_vertices[i]; }
  COV& Sound() { return m_sound; }
  // Cues played, in order (those that a missing sound device let through too).
  const std::vector<DWORD>& PlayedCues() const { return m_cues; }
  // For tests: the phase to run next.
  void SetPhase(INT32 phase) { m_phase = phase; }

  // The colour of rung j at the hue (0..254): alpha 0xE0 and the rainbow;
  // whiten (0..255) raises every channel toward white.
  static DWORD RungColour(INT32 hue, INT32 rung, INT32 whiten);

 private:
  friend void PlayPentagramSound(TWork_CEffectPentagram* work, DWORD n);
  void EndPhase(DWORD now, DWORD duration, INT32 next);
  void ColourRungs();
  void DrawEmblem(IDirect3DDevice9* device);

  COV m_sound;
  char m_pictureName[MAX_PATH] = {};
  CVpakMulTextureLoader m_textures;
  CHob4agMTTextureLoader m_pictures;
  CTexture* m_emblem = nullptr;
  CTexture* m_picture = nullptr;
  UINT m_pictureSize[2] = {0, 0};
  CTransformVertexNT m_vertices[kVertices];
  DWORD m_duration = 0;
  DWORD m_phaseStart = 0;
  INT32 m_alphaA = 0;
  INT32 m_alphaB = 0;
  INT32 m_drawnLength = 0;
  INT32 m_flashSize = 0;
  INT32 m_hue = 0;
  INT32 m_hueBase = 1;
  BYTE m_skip = 0;
  INT32 m_phase = kPhaseLoad;
  std::vector<DWORD> m_cues;
};

// Move priority 12, draw priority 0x6002705; invisible until its pictures
// have loaded. 0x80040200 while the slot holds a task.
HRESULT CreatePentagramEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
void PlayPentagramSound(TWork_CEffectPentagram* work, DWORD n);

TaskResult PentagramMove(CTaskInfo* task);
TaskResult PentagramDraw(CTaskInfo* task);
