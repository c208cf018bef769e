// The four enemy classes of the battle (see BattleEnemy.h for the table that
// names them). Each runs one procedure per battle step; SetProcedure(p, s)
// makes p current (the saved one when p is kNone) and saves s.
#pragma once

#include "Game/Battle/BattleEnemy.h"

// Procedures shared by name: kNone (no procedure; also "back to the saved
// one"), kFirst (shows the task, then the idle procedure at once), kDead
// (the null procedure after a defeat).
template <class Proc>
class TBattleEnemy : public CBattleEnemyWork {
 public:
  Proc procedure = Proc::kFirst;
  Proc saved = Proc::kNone;
  void SetProcedure(Proc p, Proc s) {
    procedure = p != Proc::kNone ? p : saved;
    saved = s;
  }
};

enum class EEnemy01Proc {
  kNone, kFirst, kIdle, kHopStart, kJump, kLand, kHitTest, kHurt, kAttackStart, kRise,
  kWait2, kQuake, kFall, kDead
};
enum class EEnemy02Proc {
  kNone, kFirst, kRest, kIdle, kMove, kHitTest, kHurt, kRise, kClimb, kHide, kQuake, kFall,
  kDead
};
enum class EEnemy03Proc { kNone, kFirst, kIdle, kAttackShake, kHitTest, kHurt, kDead };
enum class EEnemy04Proc { kNone, kFirst, kIdle, kAttackShake, kHitTest, kCrumble, kDead };

// Type 0: hops about the lower screen, leaves through the top to attack.
class TWork_CBattlePuxEnemy01 : public TBattleEnemy<EEnemy01Proc> {
 public:
  TWork_CBattlePuxEnemy01();
  const char* GetName() const override { return "TWork_CBattlePuxEnemy01"; }
  TaskResult StepEnemy() override;
  void Draw(IDirect3DDevice9* device) override;
  void SetAimingFlag(INT32 value) override { aiming = value; }
  bool IsAttackPictureShown() const { return attackPicture; }

  CTexture* attackTexture = nullptr;  // "m_enemy011b.png"
  CTexture* unusedTexture = nullptr;  // "m_enemy012b.png"
  CSpritePuxT<SPRANM2_T> body;
  const SSpriteFramePicture* const* shadows = nullptr;
  INT32 shadowHidden = 0;
  float x = 512.0f, y = 375.0f;
  float vx = 0.0f, vy = 0.0f;
  bool attackPicture = false;
  INT32 spare = 0;

 private:
  void Run();
  void PlayWait();
};

// Type 1: floats, drawn additively; moves within 188 px unless aimed at.
class TWork_CBattlePuxEnemy02 : public TBattleEnemy<EEnemy02Proc> {
 public:
  TWork_CBattlePuxEnemy02();
  const char* GetName() const override { return "TWork_CBattlePuxEnemy02"; }
  TaskResult StepEnemy() override;
  void Draw(IDirect3DDevice9* device) override;
  void SetAimingFlag(INT32 value) override { aiming = value; }

  CSpritePuxT<SPRANM_T> body;
  float x = 512.0f, y = 375.0f;
  float vx = 0.0f, vy = 0.0f;
  bool attackPicture = false;
  INT32 spare = 0;

 private:
  void Run();
  void RunAtOnce();
};

// Type 2: a large enemy in forms 0..3 (3 while being hit).
class TWork_CBattlePuxEnemy03 : public TBattleEnemy<EEnemy03Proc> {
 public:
  const char* GetName() const override { return "TWork_CBattlePuxEnemy03"; }
  TaskResult StepEnemy() override;
  void Draw(IDirect3DDevice9* device) override;

  INT32 form = 0;
  INT32 savedForm = 0;
  INT32 spare = 0;
};

// Type 3: three targets, each destroyed by one hit.
class TWork_CBattlePuxEnemy04 : public TBattleEnemy<EEnemy04Proc> {
 public:
  TWork_CBattlePuxEnemy04() { body.ConstructEmpty(); }
  const char* GetName() const override { return "TWork_CBattlePuxEnemy04"; }
  TaskResult StepEnemy() override;
  void Draw(IDirect3DDevice9* device) override;

  CSpritePuxT<SPRANM2_T> body;
  INT32 targetBeingHit = -1;
  INT32 destroyedCount = 0;
  INT32 destroyed[3] = {0, 0, 0};
};

// Type 3's targets: hit boxes, their corners being where each is drawn.
extern const SBattleBox kBattleEnemy04Targets[3];
