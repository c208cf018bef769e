// Leaves and petals falling over the scene, all drawn from the sprite sheet
// "Leaf.png" of "kp7360.bin" (a 512 x 512 texel space):
//  - the leaf effect (one-shot): 80 leaves drift down and to the left while
//    the top 140 pixels of background 1 sway like foliage; after 135 steps
//    the leaves fade out over 90 steps and the effect reports faded out;
//  - the petal effect (effect kind 3): 40 petals fall and tumble until a
//    command fades them out;
//  - the single leaf (one-shot): one large leaf enters at the top right,
//    sways down to the left and ends its own task once it has left the
//    bottom.
// Particles keep a state function (spawn, fly, respawn); a particle that has
// left the bottom comes back just above the top with its velocity and sprite.
#pragma once

#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectBase.h"

class CVertex2D;
class CTexture;

// One frame of a sprite sheet: the source rectangle, the point of it placed
// at the particle's position, and the scale.
struct SSpriteFrame {
  INT16 x, y, width, height;
  INT16 pivotX, pivotY;
  float scaleX, scaleY;
};
// One step of an animation: a frame index and how many steps it stays; a list
// ends with {-1, -1}.
struct SSpriteStep {
  INT32 frame;
  INT32 hold;
};

// One leaf or petal.
class ILeafFactor {
 public:
  ILeafFactor(INT32 speed, INT32 baseAngle) : speed(speed), baseAngle(baseAngle) {}
  virtual ~ILeafFactor() = default;
  virtual void SelectSprite(float depth) = 0;
  virtual const SSpriteStep& GetCurrentStep() const = 0;
  virtual const SSpriteFrame& GetCurrentFrame() const = 0;
  // Runs the state function once.
  void Step() { state(this); }

  INT32 speed;      // pixels a step at depth 0
  INT32 baseAngle;  // degrees
  void (*state)(ILeafFactor*);
  INT32 hold = 0;
  float x = 0, y = 0;
  float dx = 0, dy = 0;
  INT32 kind = 0, step = 0, nextKind = 0;
};

void SpawnLeafParticle(ILeafFactor* particle);
void FlyLeafParticle(ILeafFactor* particle);
void RespawnLeafParticle(ILeafFactor* particle);

class CLeafFactor : public ILeafFactor {
 public:
  CLeafFactor() : ILeafFactor(8, 120) { state = &SpawnLeafParticle; }
  void SelectSprite(float depth) override;
  const SSpriteStep& GetCurrentStep() const override;
  const SSpriteFrame& GetCurrentFrame() const override;
};

class CCherryFactor : public ILeafFactor {
 public:
  CCherryFactor() : ILeafFactor(4, 110) { state = &SpawnLeafParticle; }
  void SelectSprite(float depth) override;
  const SSpriteStep& GetCurrentStep() const override;
  const SSpriteFrame& GetCurrentFrame() const override;
};

// The quad of a particle (or of the single leaf) on the 512 x 512 sheet.
void BuildLeafQuad(const ILeafFactor& particle, CVertex2D* quad);

class TWork_CEffectLeaf : public TWork_IEffectAnimation {
 public:
  static constexpr int kLeaves = 80;
  static constexpr DWORD kSwayEnd = 540;
  static constexpr DWORD kFadeSteps = 90;

  const char* GetName() const override { return "TWork_CEffectLeaf"; }
  void Step() override { (this->*m_state)(); }

  CLeafFactor& Leaf(int i) { return m_leaves[i]; }
  const TWork_IEffectBG::SPoint& GridPoint(int row, int column) const {
    return m_grid[row][column];
  }
  DWORD GetSwayCounter() const { return m_sway; }
  bool IsFading() const { return m_state == &TWork_CEffectLeaf::StateFade; }

 private:
  void StateInit();
  void StateSway();
  void StateFade();
  void StepParticles();
  void SwayBand();

  void (TWork_CEffectLeaf::*m_state)() = &TWork_CEffectLeaf::StateInit;
  CTexture* m_background = nullptr;  // background 1's, borrowed
  RECT m_rect{0, 0, 0, 0};
  TWork_IEffectBG::SPoint m_grid[kEffectGridRows][kEffectGridColumns] = {};
  CLeafFactor m_leaves[kLeaves];
  DWORD m_sway = 0;
  CTexture* m_sheet = nullptr;

  friend TaskResult LeafTexturesReady(CTaskInfo* task);
  friend TaskResult LeafDraw(CTaskInfo* task);
};

class TWork_CEffectCherry : public TWork_IEffectAnimation {
 public:
  static constexpr int kPetals = 40;
  const char* GetName() const override { return "TWork_CEffectCherry"; }
  void Step() override;
  CCherryFactor& Petal(int i) { return m_petals[i]; }

 private:
  CCherryFactor m_petals[kPetals];
  CTexture* m_sheet = nullptr;

  friend TaskResult CherryTexturesReady(CTaskInfo* task);
  friend TaskResult CherryDraw(CTaskInfo* task);
};

class TWork_CEffectLeafWith : public TWork_IEffectAnimation {
 public:
  const char* GetName() const override { return "TWork_CEffectLeafWith"; }
  void Step() override { (this->*m_state)(); }
  bool IsGone() const { return m_state == &TWork_CEffectLeafWith::StateIdle; }
  float GetX() const { return m_x; }
  float GetY() const { return m_y; }
  INT32 GetStepIndex() const { return m_step; }
  void BuildQuad(CVertex2D* quad) const;

 private:
  void StateInit();
  void StateFly();
  void StateIdle() {}
  void Move();

  void (TWork_CEffectLeafWith::*m_state)() = &TWork_CEffectLeafWith::StateInit;
  INT32 m_step = 0;
  float m_x = 0, m_y = 0;
  float m_phase = 0;
  INT32 m_hold = 0;
  CTexture* m_sheet = nullptr;

  friend TaskResult LeafWithTexturesReady(CTaskInfo* task);
  friend TaskResult LeafWithDraw(CTaskInfo* task);
};

// Creators: move priority 22, draw priority 0x6002705, under the scenario
// task's parent; they load the sheet, then wait for the start flag.
HRESULT CreateLeafEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateCherryEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);
HRESULT CreateLeafWithEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);

HRESULT StartLeafEffect(CTaskInfo* task);
HRESULT StartCherryEffect(CTaskInfo* task);
bool IsLeafEffectFinished(CTaskInfo* task);
bool IsCherryFadeOutFinished(CTaskInfo* task);
HRESULT SetCherryFadeOut(CTaskInfo* task, DWORD milliseconds);

TaskResult LeafInit(CTaskInfo* task);
TaskResult LeafTexturesReady(CTaskInfo* task);
TaskResult LeafDraw(CTaskInfo* task);
TaskResult CherryInit(CTaskInfo* task);
TaskResult CherryTexturesReady(CTaskInfo* task);
TaskResult CherryDraw(CTaskInfo* task);
TaskResult LeafWithInit(CTaskInfo* task);
TaskResult LeafWithTexturesReady(CTaskInfo* task);
TaskResult LeafWithDraw(CTaskInfo* task);

// Shared by the picture effects: registers the pictures of "kp7360.bin" in the
// work's texture list, starts loading and enters WaitEffectTexturesLoaded with
// next to resume; Error (logged) when a picture cannot be registered.
TaskResult LoadEffectPictures(CTaskInfo* task, TWork_IEffectAnimation* work,
                              const char* const* names, int count, TaskProcedure next);
// The video texture of a loaded picture of "kp7360.bin", or null (logged
// E_INVALIDARG).
CTexture* FindEffectPicture(TWork_IEffectAnimation* work, const char* name);
