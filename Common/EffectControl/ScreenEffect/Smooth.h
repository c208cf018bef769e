// The smooth blur: the picture drawn so far in the frame is copied and
// translucent shifted copies of it are laid over the screen, first
// horizontally, then, from a fresh copy, vertically: a separable blur whose
// cost grows with the strength. Drawn only while the heavy-effect setting is
// on. CTaskWork_Smooth applies one every frame until its owner ends it.
#pragma once

#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"

class CTaskInfo;

class CSmooth {
 public:
  static constexpr DWORD kMaxStrength = kSmoothStrengthMost;

  CSmooth() = default;
  virtual ~CSmooth() = default;
  CSmooth(const CSmooth&) = delete;
  CSmooth& operator=(const CSmooth&) = delete;

  // Strength 0, the batch's quads freed.
  void Clear();
  // Strength outside 1..10: "error", E_INVALIDARG, nothing changed. Else
  // clears, then makes room for 2 × strength quads.
  HRESULT Create(DWORD strength);
  // Between BeginScene and EndScene. Not prepared: "error", 0x80040203. Step
  // 0, opacity (low 16 bits) 0 or the heavy-effect setting off: S_OK, nothing
  // drawn. An opacity above 255 counts as 255.
  HRESULT Draw(LONG step, DWORD opacity);

  DWORD GetStrength() const { return m_strength; }
  // The opacity of copy k (0-based, in drawing order) at opacity a.
  static DWORD CopyOpacity(DWORD strength, DWORD k, DWORD a);

 private:
  HRESULT Pass(LONG dx, LONG dy, DWORD opacity);

  DWORD m_strength = 0;
  CGsSprite m_sprites;
};

class CTaskWork_Smooth : public ITaskWork {
 public:
  const char* GetName() const override { return "CTaskWork_Smooth"; }

  // A null task: "error", E_INVALIDARG; the blur's failure is returned.
  HRESULT Init(CTaskInfo* task, const SSmoothParams& params);
  CSmooth& GetSmooth() { return m_smooth; }
  LONG GetStep() const { return m_step; }
  DWORD GetOpacity() const { return m_opacity; }

 private:
  CTaskInfo* m_task = nullptr;
  CSmooth m_smooth;
  LONG m_step = 0;
  DWORD m_opacity = 0;
};

// A null record: "error", E_INVALIDARG; a strength outside 1..10 or a batch
// that cannot be made: "error", no task, that failure. The task runs until its
// owner ends it (EndTask).
HRESULT CreateSmoothTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         DWORD drawPriority, const SSmoothParams* params);

// The record of the smooth commands: steps, radius, opacity.
inline SSmoothParams MakeSmoothParams(DWORD steps, LONG radius, DWORD opacity) {
  return SSmoothParams{steps, radius, opacity};
}

TaskResult SmoothMove(CTaskInfo* task);
TaskResult SmoothDraw(CTaskInfo* task);
