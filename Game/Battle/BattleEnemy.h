// The battle's four enemy types: a fixed table of records naming each type's
// pictures, its time scale and the operations the battle calls (Create once,
// Step every battle step, SetAiming when aiming starts or ends, Hit when the
// shots arrive, Attack when time runs out, PollReaction until the reaction is
// over). Each enemy is a task under the battle task; it decides whether the
// aim hit it, shakes the battle background and declares the battle won.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/Battle/BattleSprite.h"
#include "win32/Win32Types.h"

class CTexture;
class IDirect3DDevice9;

constexpr DWORD kBattleEnemyMovePriority = 24;
constexpr DWORD kBattleEnemyDrawPriority = 0x6002707;
constexpr INT32 kBattleEnemyTypeCount = 4;

struct SBattleEnemyType {
  INT32 pictureNumber;  // n of "M_SP%d.png" in "kp7360.bin"
  INT32 sheetCount;     // 1 in every record
  INT32 pictureCount;   // pictures of "bu0000.4ag"
  const char* const* pictureNames;
  float timeScale;  // applied to the battle's gauge step after every reaction
  // textures: [0] the sheet, [1] and [2] the 4ag pictures (or null).
  HRESULT(*Create)
  (CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam, CTexture* const* textures,
   CTaskInfo* bgTask);
  TaskResult (*Step)(CTaskInfo* enemyTask);
  void (*Spare)(CTaskInfo* enemyTask);
  void (*SetAiming)(CTaskInfo* enemyTask, INT32 aiming);
  void (*Hit)(CTaskInfo* enemyTask);
  void (*Attack)(CTaskInfo* enemyTask);
  // True once the reaction to Hit or Attack is over; *hit is 1 when the aim
  // hit the enemy.
  bool (*PollReaction)(CTaskInfo* enemyTask, INT32* hit);
};

// The record of type 0..3; null for any other index.
const SBattleEnemyType* GetBattleEnemyType(INT32 index);

struct SBattleBox {
  INT32 left;
  INT32 top;
  INT32 width;
  INT32 height;
};

// What every enemy keeps.
class CBattleEnemyWork : public ITaskWork {
 public:
  CTaskInfo* task = nullptr;
  CTaskInfo* bgTask = nullptr;
  CTexture* sheet = nullptr;
  INT32 attackRequested = 0;
  INT32 hitRequested = 0;
  INT32 reactionDone = 0;
  INT32 reactionHit = 0;
  INT32 countdown = 0;
  INT32 shakeX = 0;
  INT32 shakeY = 0;
  INT32 hitPoints = 0;
  INT32 aiming = 0;
  bool defeated = false;  // the procedure is the null one

  virtual TaskResult StepEnemy() = 0;
  virtual void Draw(IDirect3DDevice9* device) = 0;
  virtual void SetAimingFlag(INT32 value) { (void)value; }

  // The shake: a random offset in -10..9 each axis (x drawn first).
  void Shake();
  void ShakeBackground(INT32 x, INT32 y);

  // Steps shared by the types' procedures:
  // countdown - 1; true when it reaches 0.
  bool CountDown() { return --countdown == 0; }
  // A hit test's outcome: a miss ends the reaction at once (false); a hit
  // plays sound 21 and hurts for 20 steps (true).
  bool TakeHit(bool hit);
  // TakeHit of the aim's test against the box placed relative to (x, y),
  // each truncated.
  bool TakeHitAround(float x, float y, SBattleBox box);
  // One step of being hurt: kHurting while the enemy shakes, then the
  // reaction ends and a hit point goes: kRecovered, or kDefeated (the sound
  // played, the battle won).
  enum HurtResult { kHurting, kRecovered, kDefeated };
  HurtResult Hurt(INT32 defeatSound);
  // One step of a quake: the background shakes until the countdown ends
  // (then true, the background still).
  bool Quake();
  // The attack is over: its reaction ends.
  void EndAttack() {
    attackRequested = 0;
    reactionDone = 1;
  }
  // The battle's aim, truncated.
  void Aim(INT32* x, INT32* y) const;
  void Won();
};

// Half-open box test: left <= x < left + width, top <= y < top + height.
inline bool BattleBoxHolds(const SBattleBox& b, INT32 x, INT32 y) {
  return b.left <= x && x < b.left + b.width && b.top <= y && y < b.top + b.height;
}

// The enemies' shared operations (the table's entries).
TaskResult BattleEnemyStep(CTaskInfo* enemyTask);
void BattleEnemySetAiming(CTaskInfo* enemyTask, INT32 aiming);
void BattleEnemyHit(CTaskInfo* enemyTask);
void BattleEnemyAttack(CTaskInfo* enemyTask);
bool BattleEnemyPollReaction(CTaskInfo* enemyTask, INT32* hit);
TaskResult BattleEnemyDraw(CTaskInfo* task);
CBattleEnemyWork* BattleEnemyOf(CTaskInfo* enemyTask);

// The four types' creators.
HRESULT CreateBattleEnemy01(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask);
HRESULT CreateBattleEnemy02(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask);
HRESULT CreateBattleEnemy03(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask);
HRESULT CreateBattleEnemy04(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask);
