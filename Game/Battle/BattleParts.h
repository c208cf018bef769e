// The battle's background and light tasks.
//
// The background shows the scene's background picture (borrowed from the
// scene-object manager) without blending, tinted towards red as lives are
// lost and shaken by the enemies' attacks; the gap a shake opens is filled
// with the unshifted edge. The light draws, additively, the sparkle trail
// behind the cursor and the pulsing points of the star being traced; its
// logic runs inside the battle's step (RunLight), its own move procedure is
// the null one. Both are stopped by the battle's ending and released with
// the battle task.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/Battle/BattleSprite.h"
#include "win32/Win32Types.h"

class CTexture;
class IDirect3DDevice9;

constexpr DWORD kBattleBgMovePriority = 25;
constexpr DWORD kBattleBgDrawPriority = 0x6002706;
constexpr DWORD kBattleLightMovePriority = 26;
constexpr DWORD kBattleLightDrawPriority = 0x6002709;

class TWork_CBattlePuxBG : public ITaskWork {
 public:
  const char* GetName() const override { return "TWork_CBattlePuxBG"; }
  // The picture and the area of it that covers the screen (its texture
  // belongs to the scene-object manager).
  CTexture* picture = nullptr;
  RECT area{0, 0, 1024, 576};
  INT32 tint = 255;
  INT32 shakeX = 0;
  INT32 shakeY = 0;
};

// picture: the texture and its screen area (left, top of the 1024 x 576
// picture in it).
HRESULT CreateBattlePuxBgTask(CTaskInfo** out, CTaskInfo* battleTask, CTexture* picture,
                              const RECT* area);
void SetBattleBgShake(CTaskInfo* bgTask, INT32 x, INT32 y);
void SetBattleBgTint(CTaskInfo* bgTask, INT32 level);
TaskResult BattleBgDraw(CTaskInfo* task);
// The picture shaken by (sx, sy): the uncovered strips first, then the whole
// picture at its offset; every draw with the background's states.
void DrawBattleBackground(IDirect3DDevice9* device, const TWork_CBattlePuxBG& bg);

// A sparkle or a star point: alive or dead, its frame and position.
struct SBattleLightParticle {
  bool alive = false;
  INT32 frame = 0;
  INT32 counter = 0;
  float x = 0.0f;
  float y = 0.0f;
};

class TWork_CBattlePuxLight : public ITaskWork {
 public:
  static constexpr int kSparkles = 40;
  static constexpr int kStarPoints = 6;

  const char* GetName() const override { return "TWork_CBattlePuxLight"; }

  // The first run shows the task; every run steps the sparkles, counts the
  // step and steps the star points.
  void Run();
  // Starts a sparkle at the ring index when the step count is a multiple of
  // 8 and that slot is dead.
  void EmitSparkle(float x, float y);
  // The next star point (at most six; the battle clears them at six).
  void AddStarPoint(float x, float y);
  void ClearStarPoints();
  void StarPoint(INT32 i, float* x, float* y) const;
  INT32 StarPointCount() const { return pointCount; }
  bool IsStarComplete() const { return pointCount == kStarPoints; }
  void Draw(IDirect3DDevice9* device);

  CTaskInfo* task = nullptr;
  bool shown = false;
  CTexture* texture = nullptr;
  DWORD stepCount = 0;
  SBattleLightParticle sparkles[kSparkles];
  INT32 ringIndex = 0;
  SBattleLightParticle points[kStarPoints];
  INT32 pointCount = 0;
};

HRESULT CreateBattlePuxLightTask(CTaskInfo** out, CTaskInfo* battleTask, CTexture* texture);
TaskResult BattleLightDraw(CTaskInfo* task);
// The light's work, or null (logged) for a task without one.
TWork_CBattlePuxLight* BattleLightOf(CTaskInfo* lightTask);
