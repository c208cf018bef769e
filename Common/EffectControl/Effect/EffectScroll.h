// The scroll effect: two 800 x 600 images packed in one background picture
// (a split pair, SplitImageQuads.h) slide across the screen by one screen
// height or width over a given time, like a camera pan from image A to image
// B; the end offset stays drawn until the caller stops the task. It starts as
// soon as its picture is loaded.
//
//   direction 1: down (A enters from above)   start -576, end 0
//   direction 2: up (B enters from below)     start 0, end -576
//   direction 3: right (A from the left)      start -1024, end 0
//   direction 4: left (B from the right)      start 0, end -1024
#pragma once

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "win32/Win32Types.h"

class IDirect3DDevice9;
class CTexture;
struct CTransformVertex;

class TWork_CEffectScroll : public ITaskWork {
 public:
  static constexpr DWORD kSkip = 4;

  ~TWork_CEffectScroll() override;
  const char* GetName() const override { return "TWork_CEffectScroll"; }

  // Direction outside 1..4 or duration 0: E_INVALIDARG (logged).
  HRESULT Setup(INT32 direction, DWORD duration, INT32 picture);
  // One frame's run at now: true once the end is reached (or skipped).
  bool Run(DWORD now);

  bool IsVertical() const { return (m_flags & 3) < 2; }
  DWORD GetFlags() const { return m_flags; }
  void RequestSkip() { m_flags |= kSkip; }
  float GetOffset() const { return m_offset; }
  INT32 GetStartOffset() const { return m_start; }
  INT32 GetEndOffset() const { return m_end; }
  INT32 GetPicture() const { return m_picture; }
  void SetStartTime(DWORD t) { m_startTime = t; }
  CHob4agMTTextureLoader& TextureList() { return m_textures; }

 private:
  DWORD m_flags = 0;
  CHob4agMTTextureLoader m_textures;
  STextureLoadEntry* m_entry = nullptr;
  INT32 m_picture = 0;
  float m_offset = 0;
  INT32 m_start = 0;
  INT32 m_end = 0;
  DWORD m_duration = 0;
  DWORD m_startTime = 0;

  friend TaskResult ScrollEffectInit(CTaskInfo* task);
  friend TaskResult ScrollEffectTexturesReady(CTaskInfo* task);
  friend TaskResult ScrollEffectDraw(CTaskInfo* task);
};

// The eight quads of a pair: image A's at (x, y), image B's one screen
// further (below when vertical, else to the right), texture coordinates on a
// texture of edge E; 32 vertices.
void BuildScrollPair(CTransformVertex* vertices, float x, float y, bool vertical, INT edge);
// Draws the pair with the texture at the alpha: one indexed list of 16
// triangles.
HRESULT DrawScrollPair(IDirect3DDevice9* device, float x, float y, bool vertical, CTexture* texture,
                       BYTE alpha);

// Move priority 22, draw priority 0x6002705, under parent; E_INVALIDARG
// (nothing linked) for a bad direction or a zero duration.
HRESULT CreateScrollEffectTask(CTaskInfo** slot, CTaskInfo* parent, INT32 direction, DWORD duration,
                               INT32 picture);
void SkipScrollEffect(CTaskInfo* task);
// True once the scroll has reached its end: the task is stopped.
bool IsScrollEffectFinished(CTaskInfo* task);

TaskResult ScrollEffectInit(CTaskInfo* task);
TaskResult ScrollEffectTexturesReady(CTaskInfo* task);
TaskResult ScrollEffectRun(CTaskInfo* task);
TaskResult ScrollEffectDraw(CTaskInfo* task);
