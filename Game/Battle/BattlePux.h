// The battle mini-game: a spell-casting duel that a scenario command starts.
//
// The player clicks an aim, then traces a five-pointed star on the magic
// circle at the screen centre by clicking its five points in drawing order and
// back to the first. A valid star sends five shots from the centre to the aim
// and the enemy decides whether the aim hit it. A time gauge drains all the
// while; when it runs out the enemy attacks and a life is lost. The battle
// ends won when the enemy reports its defeat, lost when the last life goes;
// the result word then holds 1 or 0 (-1 until then).
//
// The battle task loads its pictures, builds its children (background,
// enemy, light), turns the caller's fade slot into an 800 ms fade-in and runs
// its logic in fixed steps of 17 ms of the game clock's clamped time. Input
// is sampled on the first step of each frame. The ending flashes white,
// stops the children, sets Finished (the caller may then delete the scene's
// backgrounds), fades to black, reveals and sets Closed; the caller then
// ends the task. Main thread only.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"
#include "Game/Battle/BattleEnemy.h"
#include "Game/Battle/BattleParts.h"
#include "Game/Battle/BattleSprite.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "win32/Win32Types.h"

constexpr DWORD kBattleMovePriority = 23;
constexpr DWORD kBattleDrawPriority = 0x6002708;
constexpr INT32 kBattleGaugeFull = 72000;
constexpr INT32 kBattleGaugeScroll = 620;
constexpr DWORD kBattleFadeMs = 800;
constexpr DWORD kBattleFinished = 0x1;
constexpr DWORD kBattleClosed = 0x80000000u;

class TWork_CBattlePux : public TWork_IEffectAnimation {
 public:
  enum State : BYTE {
    kIdle,
    kOpening,
    kAimed,
    kDrawing,
    kClosing,
    kCasting,
    kReaction,
    kTimeOut,
    kFadeWhite,
    kStopParts,
    kFadeBlack,
    kReveal,
    kDone
  };
  enum Effect : BYTE { kNoEffect, kGauge, kLaunch, kShots, kTimeOutStart, kTimeOutWait, kTint };
  enum DrawSet : BYTE {
    kDrawIdle,
    kDrawAiming,
    kDrawDrawing,
    kDrawClosing,
    kDrawCasting,
    kDrawTimeOut,
    kDrawEnding,
    kDrawBlack
  };

  TWork_CBattlePux();
  ~TWork_CBattlePux() override;
  const char* GetName() const override { return "TWork_CBattlePux"; }
  // One battle step: input on a frame's first step, the game state, the
  // step effect, the enemy and the light.
  void Step() override;
  void Draw(IDirect3DDevice9* device);

  // The star test over six points (the first repeated at the end).
  static bool IsValidStar(const float (*points)[2]);
  // Distance from the centre in 143..267 (truncated).
  static bool IsOnCircle(float x, float y);
  // Whether a direction (radians of atan2, y downwards) lies within 18
  // degrees of vertex k (taken around the cycle), bounds kept when
  // inclusive.
  static bool IsAtVertex(float angle, INT32 vertex, bool inclusive);

  DWORD flags = 0;
  Effect stepEffect = kNoEffect;
  INT32* result = nullptr;
  CTaskInfo* task = nullptr;
  State state = kIdle;
  State savedState = kIdle;
  DrawSet drawSet = kDrawIdle;
  INT32 inputMode = 0;
  INT32 lastMouseX = -1;
  INT32 lastMouseY = -1;
  INT32 mouseX = 0;  // mapped in this frame's sample
  INT32 mouseY = 0;
  BYTE keys[256] = {};
  BYTE prevKeys[256] = {};
  BYTE pad[64] = {};
  BYTE prevPad[64] = {};
  BYTE padExtra[64] = {};
  DWORD frameCount = 0;
  DWORD held = 0;
  DWORD pressed = 0;
  CHob4agMTTextureLoader pictureLoader;
  CTexture* bgTexture = nullptr;
  RECT bgArea{0, 0, 1024, 576};
  CTexture* sheetTexture = nullptr;  // "SP_000.png"
  CTexture* pictures[3] = {nullptr, nullptr, nullptr};
  const SBattleEnemyType* enemyType = nullptr;
  CSpritePuxT<SPRANM_T> circleSprite;
  CTaskInfo* bgTask = nullptr;
  CTaskInfo* lightTask = nullptr;
  CTaskInfo* enemyTask = nullptr;
  CSpritePuxT<SPRANM_T> aimSprite;
  INT32 aimX = 0;
  INT32 aimY = 0;
  CSpritePuxT<SPRANM_T> cursorSprite;
  INT32 cursorX = 0;
  INT32 cursorY = 0;
  INT32 enemyParam = 0;
  INT32 gauge = kBattleGaugeFull;
  INT32 gaugeStep = 0;
  INT32 gaugeScroll = kBattleGaugeScroll;
  INT32 tintCount = 0;
  INT32 flash = 0;
  INT32 grey = 255;
  CBattleShot shots[5];
  INT32 launched = 0;
  INT32 livesInitial = 0;
  INT32 lives = 0;
  CTaskInfo** fadeSlot = nullptr;
  char sheetName[32] = {};

 private:
  void SampleInput();
  void UpdateCursor();
  bool TimeOutCheck();
  void RunState();
  void RunEffect();
  void ResetRound(INT32 fill);
  void SetAiming(INT32 value);
  // Cancel: sound 19, aiming over, the circle closing, Idle to resume.
  void CancelAiming();
  void ClearPoints();
  INT32 AddPoint();
  TWork_CBattlePuxLight* Light() const;
  void DrawGauge(IDirect3DDevice9* device);
  void DrawSprite(IDirect3DDevice9* device, const CSpritePuxT<SPRANM_T>& sprite, float x, float y);
  void DrawStarLines(IDirect3DDevice9* device);
  void DrawShots(IDirect3DDevice9* device);
  void DrawOverlay(IDirect3DDevice9* device, DWORD alpha);
};

// Creates the battle task in the slot, linked under the caller task's
// parent: the result word set to -1, lives current and initial, the enemy
// type of the index (0..3; any other index is refused with E_INVALIDARG
// before anything is made), the enemy parameter and the gauge step.
HRESULT CreateBattlePuxTask(CTaskInfo** slot, CTaskInfo* callerTask, CTaskInfo** fadeSlot,
                            INT32* result, INT32 lives, INT32 enemyType, INT32 enemyParam,
                            INT32 gaugeStep);
bool IsBattlePuxFinished(CTaskInfo* battleTask);
bool IsBattlePuxClosed(CTaskInfo* battleTask);
void SetBattlePuxWon(CTaskInfo* battleTask);
void GetBattlePuxAim(CTaskInfo* battleTask, INT32* x, INT32* y);

// Where the battle reads the keyboard (null: the window layer's
// GetKeyboardState); tests give their own.
typedef BOOL (*BattleKeyboardSource)(BYTE* keys);
void SetBattleKeyboardSource(BattleKeyboardSource source);

// The move procedures, in order (tests drive them).
TaskResult BattleLoad(CTaskInfo* task);
TaskResult BattleWaitPictures(CTaskInfo* task);
TaskResult BattleBuild(CTaskInfo* task);
TaskResult BattleStart(CTaskInfo* task);
TaskResult BattleFadeIn(CTaskInfo* task);
TaskResult BattleRun(CTaskInfo* task);
TaskResult BattleDraw(CTaskInfo* task);
