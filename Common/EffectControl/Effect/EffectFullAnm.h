// The full-screen picture sequence: a numbered definition table
// "Anm%03d.cd3" of "kp7360.bin" lists background pictures and frames; each
// frame's picture fades in over the one before, stays some steps, and the
// next follows; a sound effect may start after a delay. At the end the
// sequence reports its last picture, which the caller makes the background.
// Pictures are whole 1024 x 576 backgrounds (mode 0) or 640 x 480 cells,
// three to a texture, stretched over the screen (mode 1).
//
// The definition: four records with codes 1, 2, 3, 0 whose operands are
// offsets into the data block (only their differences count: pictures =
// (op3 - op2) / 4, frames = (op0 - op3) / 12); the data block holds the mode,
// the sound delay, the sound number, the picture numbers, then the frames
// (picture or cell, hold, alpha step), all 32-bit words.
#pragma once

#include <vector>

#include "Common/EffectControl/Effect/EffectBase.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"

class CCdReader3Factor;
class CTexture;
struct CTransformVertex;

constexpr DWORD kFullAnmDrawPriority = 0x60026FB;

struct SFullAnmFrame {
  INT32 picture;    // mode 0: index into the pictures; mode 1: cell number
  INT32 hold;       // steps after the fade-in
  INT32 alphaStep;  // added each fade-in step
};

struct SFullAnmDefinition {
  INT32 mode = 0;
  INT32 soundDelay = 0;
  INT32 soundNumber = 0;
  std::vector<INT32> pictures;
  std::vector<SFullAnmFrame> frames;
};

// Checks and reads a loaded definition table. 0x8007049C (logged) for records
// of another code or count, a mode above 1, no pictures or frames, words past
// the end of the data block (checked before anything is allocated), or a
// frame whose picture index is not below the picture count.
HRESULT ParseFullAnmDefinition(const CCdReader3Factor& table, SFullAnmDefinition* out);
// Loads "Anm%03d.cd3" from "kp7360.bin" and parses it.
HRESULT ReadFullAnmDefinition(INT32 number, SFullAnmDefinition* out);

class TWork_CFullAnm : public TWork_IEffect {
 public:
  static constexpr DWORD kFinished = 0x80000000u;
  static constexpr DWORD kSkip = 0x40000000u;

  ~TWork_CFullAnm() override;
  const char* GetName() const override { return "TWork_CFullAnm"; }
  void Step() override;

  // Takes the definition: the mode's states and the sound step.
  void SetDefinition(SFullAnmDefinition definition);
  void SetSequenceNumber(INT32 n) { m_number = n; }
  INT32 GetSequenceNumber() const { return m_number; }
  DWORD GetFlags() const { return m_flags; }
  void RequestSkip() { m_flags |= kSkip; }
  INT32 GetAlpha() const { return m_alpha; }
  BYTE GetDrawAlpha() const {
    return static_cast<BYTE>(m_alpha > 255 ? 255 : m_alpha < 0 ? 0 : m_alpha);
  }
  INT32 GetFrameIndex() const { return m_frame; }
  INT32 GetHoldCountdown() const { return m_hold; }
  INT32 GetSoundDelay() const { return m_definition.soundDelay; }
  const SFullAnmDefinition& Definition() const { return m_definition; }
  CTexture* GetCurrentPicture() const { return m_current; }
  CTexture* GetPreviousPicture() const { return m_previous; }
  // The picture number of the last frame's picture.
  INT32 GetFinalPicture() const;
  // Plays nothing: only the final picture is kept, skip set.
  void Fallback();
  // Tests set the texture of entry i (the loaded list otherwise).
  void SetPictureTexture(size_t i, CTexture* texture);

  // The cell quads of the frame as a triangle list (12 vertices at most):
  // the triangle count.
  static int BuildCellQuads(CTransformVertex* vertices, INT32 cellNumber, INT32 textureEdge);

  CHob4agMTTextureLoader& TextureList() { return m_textures; }

 private:
  void StartFrame();
  void FadeIn();
  void Hold();
  void Idle() {}
  void SoundStep();
  const SFullAnmFrame& Frame() const { return m_definition.frames[m_frame]; }

  void (TWork_CFullAnm::*m_state)() = &TWork_CFullAnm::Idle;
  void (TWork_CFullAnm::*m_sound)() = &TWork_CFullAnm::Idle;
  INT32 m_alpha = 0;
  CTexture* m_previous = nullptr;
  CTexture* m_current = nullptr;
  DWORD m_flags = 0;
  INT32 m_divisor = 1;
  INT32 m_number = -1;
  SFullAnmDefinition m_definition;
  INT32 m_frame = 0;
  INT32 m_hold = 0;
  CHob4agMTTextureLoader m_textures;
  std::vector<CTexture*> m_entries;

  friend TaskResult FullAnmPicturesReady(CTaskInfo* task);
};

// The container "bg%04d.4ag" and image index of background picture n (from
// 1); false when the name does not fit.
bool BackgroundPictureSource(INT32 number, char* container, size_t size, INT* image);

// Move priority 22, draw priority 0x60026FB, linked under parent; the
// definition is read on its first move.
HRESULT CreateFullAnmTask(CTaskInfo** slot, CTaskInfo* parent, INT32 number);
void SkipFullAnm(CTaskInfo* task);
// True once finished: the final picture number is stored and the task stopped.
bool IsFullAnmFinished(CTaskInfo* task, INT32* picture);

TaskResult FullAnmLoadDefinition(CTaskInfo* task);
TaskResult FullAnmLoadPictures(CTaskInfo* task);
TaskResult FullAnmPicturesReady(CTaskInfo* task);
TaskResult FullAnmDraw(CTaskInfo* task);
TaskResult FullAnmDrawSplit(CTaskInfo* task);
