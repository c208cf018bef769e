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
  kNone,
  kFirst,
  kIdle,
  kHopStart,
  kJump,
  kLand,
  kHitTest,
  kHurt,
  kAttackStart,
  kAttack,
  kDead
};
enum class EEnemy02Proc {
  kNone,
  kFirst,
  kRest,
  kIdle,
  kMove,
  kHitTest,
  kHurt,
  kRise,
  kAttack,
  kDead
};
enum class EEnemy03Proc { kNone, kFirst, kIdle, kAttackShake, kHitTest, kHurt, kDead };
enum class EEnemy04Proc { kNone, kFirst, kIdle, kAttackShake, kHitTest, kCrumble, kDead };

// The two types that move about and leave the screen to attack: where they
// stand, how they move, whether the attack picture is up; aiming at them
// holds them still.
template <class Proc>
class TBattleMover : public TBattleEnemy<Proc> {
 public:
  void SetAimingFlag(INT32 value) override { this->aiming = value; }
  bool IsAttackPictureShown() const { return attackPicture; }

  // Their attack: 10 steps rising at 50 a step (out through the top), 30
  // away, then the two sounds and 60 steps with the attack picture up and the
  // background quaking, and 10 steps falling back.
  enum LeavePhase { kRising, kAway, kQuaking, kFalling };
  void StartLeave() {
    vx = 0.0f;
    vy = -50.0f;
    this->countdown = 10;
    leave = kRising;
  }
  // One step of it; true when it is over (its reaction ended).
  bool StepLeave(INT32 firstSound, INT32 secondSound) {
    switch (leave) {
      case kRising:
        if (this->CountDown()) {
          this->countdown = 30;
          leave = kAway;
        }
        y += vy;
        return false;
      case kAway:
        if (this->CountDown()) {
          PlayBattleSound(firstSound);
          PlayBattleSound(secondSound);
          this->countdown = 60;
          attackPicture = true;
          leave = kQuaking;
        }
        return false;
      case kQuaking:
        if (this->Quake()) {
          vy = 50.0f;
          this->countdown = 10;
          attackPicture = false;
          leave = kFalling;
        }
        return false;
      case kFalling: break;
    }
    y += vy;
    if (!this->CountDown()) return false;
    this->EndAttack();
    return true;
  }

  float x = 512.0f, y = 375.0f;
  float vx = 0.0f, vy = 0.0f;
  bool attackPicture = false;
  INT32 spare = 0;
  LeavePhase leave = kRising;
};

// Type 0: hops about the lower screen, leaves through the top to attack.
class TWork_CBattlePuxEnemy01 : public TBattleMover<EEnemy01Proc> {
 public:
  TWork_CBattlePuxEnemy01();
  const char* GetName() const override { return "TWork_CBattlePuxEnemy01"; }
  TaskResult StepEnemy() override;
  void Draw(IDirect3DDevice9* device) override;

  CTexture* attackTexture = nullptr;  // "m_enemy011b.png"
  CTexture* unusedTexture = nullptr;  // "m_enemy012b.png"
  CSpritePuxT<SPRANM2_T> body;
  const SSpriteFramePicture* const* shadows = nullptr;
  INT32 shadowHidden = 0;

 private:
  void Run();
  void PlayWait();
};

// Type 1: floats, drawn additively; moves within 188 px unless aimed at.
class TWork_CBattlePuxEnemy02 : public TBattleMover<EEnemy02Proc> {
 public:
  TWork_CBattlePuxEnemy02();
  const char* GetName() const override { return "TWork_CBattlePuxEnemy02"; }
  TaskResult StepEnemy() override;
  void Draw(IDirect3DDevice9* device) override;

  CSpritePuxT<SPRANM_T> body;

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
