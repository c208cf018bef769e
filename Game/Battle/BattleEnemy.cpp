/*
 * Runs the four kinds of battle enemy and offers them to the battle through one table of calls. An
 * enemy's task has TaskNullMove as its move procedure, so StepEnemy is reached through
 * BattleEnemyStep, while BattleEnemyDraw is the task's own draw procedure. Hits and attacks are
 * asked for by flags that the idle procedure reads, so a request made during another action waits.
 * The outcome comes back through reactionHit and reactionDone. The procedures of an enemy share
 * one countdown, so each timed action must set it before it starts.
 */
#include "Game/Battle/BattleEnemy.h"

#include <array>
#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Battle/BattleDraw.h"
#include "Game/Battle/BattleEnemies.h"
#include "Game/Battle/BattleParts.h"
#include "Game/Battle/BattlePux.h"
#include "Game/Battle/BattleTask.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

// --- common ----------------------------------------------------------------------------------

void CBattleEnemyWork::Shake() {
  // For a non-negative random number each offset is -10 to 9. The offsets stay until they are
  // changed, so whoever ends a shake has to zero them.
  shakeX = RandomInt() % 20 - 10;
  shakeY = RandomInt() % 20 - 10;
}

void CBattleEnemyWork::ShakeBackground(INT32 x, INT32 y) { SetBattleBgShake(bgTask, x, y); }

// Records the outcome of a shot and tells the caller whether to go on to its hurt procedure. A
// miss is finished at once. A hit starts a countdown of 20 and leaves reactionDone alone, because
// Hurt sets it when that countdown has run out.
bool CBattleEnemyWork::TakeHit(bool hit) {
  reactionHit = hit ? 1 : 0;
  if (!hit) {
    reactionDone = 1;
    return false;
  }
  PlayBattleSound(21);
  countdown = 20;
  return true;
}

// Tests the aim against a box given relative to the enemy's position. The box is a copy, so
// shifting it does not touch the caller's. For an enemy at (512, 375) the box {-40, -80, 80, 80}
// gets left 472 and top 295, which is the 80 px above y 375.
bool CBattleEnemyWork::TakeHitAround(float x, float y, SBattleBox box) {
  INT32 ax = 0, ay = 0;
  Aim(&ax, &ay);
  box.left += static_cast<INT32>(x);
  box.top += static_cast<INT32>(y);
  return TakeHit(BattleBoxHolds(box, ax, ay));
}

// One step of the reaction to a hit, called on each step after TakeHit returned true. The hit
// point is taken only when the countdown ends, so a hit costs exactly one. An enemy that starts
// with 1 or less falls at the first hit, since more than 0 must be left to recover.
CBattleEnemyWork::HurtResult CBattleEnemyWork::Hurt(INT32 defeatSound) {
  if (!CountDown()) {
    Shake();
    return kHurting;
  }
  // Without this the picture would stay at its last random offset.
  shakeX = shakeY = 0;
  reactionDone = 1;
  if (--hitPoints > 0) return kRecovered;
  PlayBattleSound(defeatSound);
  Won();
  defeated = true;
  return kDefeated;
}

// Shakes the background alone while the countdown runs and puts it back at the end, when it
// returns true. The caller sets the countdown first. The enemy's own shake offsets are not
// touched.
bool CBattleEnemyWork::Quake() {
  if (!CountDown()) {
    ShakeBackground(RandomInt() % 20 - 10, RandomInt() % 20 - 10);
    return false;
  }
  ShakeBackground(0, 0);
  return true;
}

// The aim is kept by the parent of the enemy's task. Without a task the result is (0, 0), which
// the hit tests still treat as a point.
void CBattleEnemyWork::Aim(INT32* x, INT32* y) const {
  *x = *y = 0;
  if (task != nullptr) GetBattlePuxAim(task->GetParent(), x, y);
}

void CBattleEnemyWork::Won() {
  if (task != nullptr) SetBattlePuxWon(task->GetParent());
}

// Gives null for a null task and also when GetTaskWork fails. The functions below then do nothing,
// except that BattleEnemyStep reports an error.
CBattleEnemyWork* BattleEnemyOf(CTaskInfo* enemyTask) {
  CBattleEnemyWork* work = nullptr;
  if (enemyTask == nullptr || FAILED(GetTaskWork(enemyTask, &work))) return nullptr;
  return work;
}

TaskResult BattleEnemyStep(CTaskInfo* enemyTask) {
  CBattleEnemyWork* work = BattleEnemyOf(enemyTask);
  if (work == nullptr) return TaskResult::Error;
  return work->StepEnemy();
}

void BattleEnemySetAiming(CTaskInfo* enemyTask, INT32 aiming) {
  if (CBattleEnemyWork* work = BattleEnemyOf(enemyTask)) work->SetAimingFlag(aiming);
}
// Only raises a flag. The shot is judged later, in the hit test that follows idle, with the aim of
// that moment, and raising the flag twice before then counts as one shot.
void BattleEnemyHit(CTaskInfo* enemyTask) {
  if (CBattleEnemyWork* work = BattleEnemyOf(enemyTask)) work->hitRequested = 1;
}
void BattleEnemyAttack(CTaskInfo* enemyTask) {
  if (CBattleEnemyWork* work = BattleEnemyOf(enemyTask)) work->attackRequested = 1;
}
// Reports a finished reaction once: reading it clears reactionDone, so the next call returns false
// until another reaction ends. On false *hit is not written. hit may be null when only the end
// matters.
bool BattleEnemyPollReaction(CTaskInfo* enemyTask, INT32* hit) {
  CBattleEnemyWork* work = BattleEnemyOf(enemyTask);
  if (work == nullptr || !work->reactionDone) return false;
  work->reactionDone = 0;
  if (hit != nullptr) *hit = work->reactionHit;
  return true;
}

TaskResult BattleEnemyDraw(CTaskInfo* task) {
  CBattleEnemyWork* work = BattleEnemyOf(task);
  if (work == nullptr) return TaskResult::Continue;
  // The scene is begun here for all enemy types, so a Draw override sets states and draws but must
  // not begin a scene itself.
  SceneScope scene(&g_Graphics);
  if (BeginBattleScene(&scene)) work->Draw(g_Graphics.GetDevice());
  return TaskResult::Continue;
}

namespace {

// Creates the task with a work of the class that the type of made selects, then fills in what the
// procedures rely on: the task for the aim, the win and Show, and the background task for quakes.
// enemyParam becomes the hit points. On failure *made is not written.
template <class Work>
HRESULT CreateEnemy(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                    CTexture* const* textures, CTaskInfo* bgTask, Work** made) {
  Work* work = nullptr;
  const HRESULT hr = CreateBattleTask(out, battleTask, kBattleEnemyMovePriority, &TaskNullMove,
                                      kBattleEnemyDrawPriority, &BattleEnemyDraw, &work);
  if (FAILED(hr)) return hr;
  work->task = *out;
  work->bgTask = bgTask;
  work->sheet = textures != nullptr ? textures[0] : nullptr;
  work->hitPoints = enemyParam;
  if (made != nullptr) *made = work;
  return S_OK;
}

// Colour comes from the texture alone, and alpha is the texture's alpha times the texture factor.
// DrawPicture and DrawRect set that factor to fade a picture, so these states have to be in place
// before them.
void SetSheetAlphaStates(IDirect3DDevice9* device, CTexture* sheet, DWORD destBlend) {
  SetBattleBlendStates(device, sheet, destBlend);
  SetBattleStage(device, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, D3DTA_TFACTOR);
}

void DrawPicture(IDirect3DDevice9* device, const SSpriteFramePicture& picture, float x, float y,
                 DWORD alpha) {
  CTransformVertex quad[4];
  PlaceSheetPicture(quad, picture, x, y, 1024);
  // Only the top byte has an effect, as the stage takes no colour from the factor: alpha 128 gives
  // 0x80FFFFFF. A larger value is cut to its low byte, so 256 would draw nothing visible.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha & 0xFF) << 24 | 0xFFFFFFu);
  DrawBattleQuad(device, quad);
}

void DrawRect(IDirect3DDevice9* device, INT textureSize, INT left, INT top, INT width, INT height,
              float x, float y, DWORD alpha) {
  CTransformVertex quad[4];
  PlaceBattleRect(quad, textureSize, left, top, width, height, x, y);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha & 0xFF) << 24 | 0xFFFFFFu);
  DrawBattleQuad(device, quad);
}

constexpr DWORD kShadowAlpha = 128;

// The destination of a move: anywhere in x 25..774, y 300..487, as an
// offset from (x, y).
void RandomDestination(float x, float y, INT32* tx, INT32* ty) {
  *tx = RandomInt() % 750 + 25 - static_cast<INT32>(x);
  *ty = RandomInt() % 188 + 300 - static_cast<INT32>(y);
}

// --- type 0 tables ------------------------------------------------------------------------

constexpr SSpriteFramePicture Cell(int left, int top, int originY = 110) {
  // Body and shadow cells share one size and one origin x, so they line up when both are drawn at
  // the same point. Only the origin y differs, and only in the hop.
  return SSpriteFramePicture{static_cast<SHORT>(left),
                             static_cast<SHORT>(top),
                             120,
                             160,
                             60,
                             static_cast<SHORT>(originY),
                             0,
                             0,
                             1.0f,
                             1.0f};
}

struct SCellFrame {
  int left, top, originY, duration;
};

// One pass has durations adding up to 200. The shadow table below must keep the same order, since
// one frame index picks from both.
constexpr SCellFrame kWaitCells[16] = {
    {0, 0, 110, 90},    {480, 0, 110, 2}, {480, 160, 110, 2}, {120, 0, 110, 4},
    {480, 160, 110, 2}, {480, 0, 110, 2}, {0, 0, 110, 10},    {480, 0, 110, 3},
    {480, 160, 110, 3}, {120, 0, 110, 8}, {480, 160, 110, 3}, {480, 0, 110, 3},
    {0, 0, 110, 60},    {480, 0, 110, 2}, {480, 160, 110, 4}, {480, 0, 110, 2}};
constexpr int kWaitShadowCells[16][2] = {
    {0, 320},   {0, 480},   {120, 480}, {120, 320}, {120, 480}, {0, 480}, {0, 320},   {0, 480},
    {120, 480}, {120, 320}, {120, 480}, {0, 480},   {0, 320},   {0, 480}, {120, 480}, {0, 480}};
// The durations add up to 16 for the first seven frames, 32 for the eight with an origin y above
// 110 and 16 for the last seven. These are the countdowns of kHopStart, kJump and kLand, so the
// picture leaves the ground while the position moves. Change the two together.
constexpr SCellFrame kHopCells[22] = {
    {480, 0, 110, 2},   {480, 160, 110, 2}, {120, 0, 110, 2}, {480, 160, 110, 2}, {480, 0, 110, 2},
    {0, 0, 110, 2},     {240, 0, 110, 4},   {360, 0, 130, 4}, {360, 0, 150, 4},   {360, 0, 162, 4},
    {360, 0, 170, 4},   {240, 0, 170, 4},   {240, 0, 162, 4}, {240, 0, 150, 4},   {240, 0, 130, 4},
    {240, 0, 110, 4},   {0, 0, 110, 2},     {480, 0, 110, 2}, {480, 160, 110, 2}, {120, 0, 110, 2},
    {480, 160, 110, 2}, {480, 0, 110, 2}};
// -1: the small shadow.
constexpr int kHopShadowCells[22][2] = {
    {0, 480}, {120, 480}, {120, 320}, {120, 480}, {0, 480},   {0, 320}, {240, 320}, {-1, 0},
    {-1, 0},  {-1, 0},    {-1, 0},    {-1, 0},    {-1, 0},    {-1, 0},  {-1, 0},    {-1, 0},
    {0, 320}, {0, 480},   {120, 480}, {120, 320}, {120, 480}, {0, 480}};
constexpr SSpriteFramePicture kSmallShadow{480, 480, 70, 20, 35, 10, 0, 0, 1.0f, 1.0f};

// frames and shadows point into the picture arrays of the same object, so a filled one must not be
// copied or moved: the copy would still point into the first.
template <size_t N>
struct SEnemyAnimation {
  std::array<SSpriteFramePicture, N> pictures;
  std::array<SPRANM2_T, N> frames;
  std::array<SSpriteFramePicture, N> shadowPictures;
  std::array<const SSpriteFramePicture*, N> shadows;
};

// Fills the object in place because of those inner pointers. The shared N makes the compiler
// reject a cell table and a shadow table of different lengths.
template <size_t N>
const SEnemyAnimation<N>* BuildAnimation(SEnemyAnimation<N>* a, const SCellFrame (&cells)[N],
                                         const int (&shadows)[N][2]) {
  for (size_t i = 0; i < N; ++i) {
    a->pictures[i] = Cell(cells[i].left, cells[i].top, cells[i].originY);
    a->frames[i] = SPRANM2_T{&a->pictures[i], cells[i].duration, 255};
    a->shadowPictures[i] = shadows[i][0] < 0 ? kSmallShadow : Cell(shadows[i][0], shadows[i][1]);
    a->shadows[i] = &a->shadowPictures[i];
  }
  return a;
}

// Built on first use and then shared by all enemies of type 0, which keep pointers into it. The
// static lives to the end of the program, so those pointers stay good.
const SEnemyAnimation<16>& WaitAnimation() {
  static SEnemyAnimation<16> a;
  static const SEnemyAnimation<16>* built = BuildAnimation(&a, kWaitCells, kWaitShadowCells);
  return *built;
}
const SEnemyAnimation<22>& HopAnimation() {
  static SEnemyAnimation<22> a;
  static const SEnemyAnimation<22>* built = BuildAnimation(&a, kHopCells, kHopShadowCells);
  return *built;
}

// --- type 1 tables ------------------------------------------------------------------------

constexpr int kFloatPositions[9][2] = {{605, 1},   {605, 223}, {605, 445}, {605, 667}, {747, 1},
                                       {747, 223}, {747, 445}, {747, 667}, {463, 667}};
// Type 1 is drawn with a destination factor of one, so these act as brightness: 228 adds the most
// light and 128 the least.
constexpr INT32 kFloatAlphas[9] = {200, 180, 160, 180, 228, 188, 168, 128, 158};

const std::array<SSpriteFramePicture, 9> kFloatPictures = [] {
  std::array<SSpriteFramePicture, 9> p{};
  for (int i = 0; i < 9; ++i)
    p[i] = SSpriteFramePicture{static_cast<SHORT>(kFloatPositions[i][0]),
                               static_cast<SHORT>(kFloatPositions[i][1]),
                               140,
                               220,
                               70,
                               200,
                               0,
                               0,
                               1.0f,
                               1.0f};
  return p;
}();
// These frames name their picture by its index in kFloatPictures, where the frames of type 0 hold
// pointers. That is why Construct is given both arrays here and a null for type 0.
const std::array<SPRANM_T, 9> kFloatFrames = [] {
  std::array<SPRANM_T, 9> f{};
  for (int i = 0; i < 9; ++i) f[i] = SPRANM_T{i, 4, kFloatAlphas[i]};
  return f;
}();

}  // namespace

// --- type 0 ----------------------------------------------------------------------------------

TWork_CBattlePuxEnemy01::TWork_CBattlePuxEnemy01() {
  body.Construct(WaitAnimation().frames.data(), 16, nullptr);
  body.PlayOnce();
  shadows = WaitAnimation().shadows.data();
}

// Body and shadows have to change together. Draw picks the shadow with the body's frame index, and
// a hop frame such as 20 would read past the 16 shadows of the wait animation.
void TWork_CBattlePuxEnemy01::PlayWait() {
  body.PlayOnce();
  body.SetAnimation(WaitAnimation().frames.data(), 16, nullptr);
  shadows = WaitAnimation().shadows.data();
}

TaskResult TWork_CBattlePuxEnemy01::StepEnemy() {
  body.Step();
  Run();
  return TaskResult::Continue;
}

// Idle lets the current animation end, then waits again or hops through kHopStart, kJump and
// kLand. Requests are read only in idle, so a hop under way is always finished first, and an
// attack goes before a hit.
void TWork_CBattlePuxEnemy01::Run() {
  using P = EEnemy01Proc;
  switch (procedure) {
    case P::kNone:
    case P::kDead: break;
    case P::kFirst:
      if (task != nullptr) task->Show();
      SetProcedure(P::kIdle, P::kNone);
      // Runs idle in this same step, so the first step is not lost to showing the task.
      Run();
      break;
    case P::kIdle:
      if (attackRequested) {
        SetProcedure(P::kAttackStart, P::kNone);
      } else if (hitRequested) {
        hitRequested = 0;
        // kIdle is saved so that SetProcedure(kNone, kNone) leads back to it after a miss.
        SetProcedure(P::kHitTest, P::kIdle);
      } else if (body.IsStopped()) {
        if (aiming) {
          PlayWait();
        } else {
          body.PlayOnce();
          body.SetAnimation(HopAnimation().frames.data(), 22, nullptr);
          shadows = HopAnimation().shadows.data();
          // Of the seven remainders, 2 to 6 start a real hop with its sound. On 0 or 1 the hop
          // animation plays on the spot and the enemy stays in idle, where it can still take
          // requests.
          if (RandomInt() % 7 >= 2) {
            PlayBattleSound(23);
            countdown = 16;
            SetProcedure(P::kHopStart, P::kNone);
          }
        }
      }
      break;
    case P::kHopStart:
      if (body.IsStopped()) body.PlayOnce();
      if (CountDown()) {
        INT32 tx = 0, ty = 0;
        RandomDestination(x, y, &tx, &ty);
        const float d = std::sqrt(static_cast<float>(tx * tx + ty * ty));
        const float a = std::atan2(static_cast<float>(ty), static_cast<float>(tx));
        // The offset is spread over this countdown: (64, -32) has a length of about 71.6 and gives
        // a velocity of (2, -1).
        countdown = 32;
        vx = std::cos(a) * d / 32.0f;
        vy = std::sin(a) * d / 32.0f;
        SetProcedure(P::kJump, P::kNone);
      }
      break;
    case P::kJump:
      if (body.IsStopped()) body.PlayOnce();
      x += vx;
      y += vy;
      if (CountDown()) {
        countdown = 16;
        SetProcedure(P::kLand, P::kNone);
      }
      break;
    case P::kLand:
      if (CountDown()) {
        PlayWait();
        SetProcedure(P::kIdle, P::kNone);
      }
      break;
    case P::kHitTest: {
      const bool hit = TakeHitAround(x, y, {-40, -80, 80, 80});
      SetProcedure(hit ? P::kHurt : P::kNone, P::kNone);
      break;
    }
    case P::kHurt:
      if (const HurtResult r = Hurt(25); r != kHurting)
        SetProcedure(r == kRecovered ? P::kIdle : P::kDead, P::kNone);
      break;
    case P::kAttackStart:
      StartLeave();
      // The shadow is drawn at the body's own x and y, so it would rise out of the screen along
      // with it.
      shadowHidden = 1;
      SetProcedure(P::kAttack, P::kNone);
      // Takes the first step of the attack at once, which also moves the animation on a second
      // time in this step.
      body.Step();
      Run();
      break;
    case P::kAttack:
      if (StepLeave(24, 16)) {
        shadowHidden = 0;
        SetProcedure(P::kIdle, P::kNone);
      }
      break;
  }
}

void TWork_CBattlePuxEnemy01::Draw(IDirect3DDevice9* device) {
  if (attackPicture) {
    SetBattleBlendStates(device, attackTexture, D3DBLEND_INVSRCALPHA);
    // With 0 as the second alpha argument the texture factor is not used, so the 255 given to
    // DrawRect has no effect here.
    SetBattleStage(device, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, 0);
    if (attackTexture != nullptr)
      DrawRect(device, static_cast<INT>(GsGetWidth(attackTexture)), 0, 0, 1024, 576, 0, 0, 255);
    // The device keeps a reference to a bound texture, so stage 0 is left empty.
    device->SetTexture(0, nullptr);
    return;
  }
  SetSheetAlphaStates(device, sheet, D3DBLEND_INVSRCALPHA);
  const float px = x + static_cast<float>(shakeX);
  const float py = y + static_cast<float>(shakeY);
  const INT32 frame = body.FrameIndex();
  // Drawn before the body so that the body covers it.
  if (!shadowHidden && shadows != nullptr && frame < body.FrameCount())
    DrawPicture(device, *shadows[frame], px, py, kShadowAlpha);
  if (const SSpriteFramePicture* picture = body.Picture())
    DrawPicture(device, *picture, px, py, 255);
  device->SetTexture(0, nullptr);
}

// --- type 1 ----------------------------------------------------------------------------------

TWork_CBattlePuxEnemy02::TWork_CBattlePuxEnemy02() {
  body.Construct(kFloatFrames.data(), 9, kFloatPictures.data());
}

TaskResult TWork_CBattlePuxEnemy02::StepEnemy() {
  body.Step();
  Run();
  return TaskResult::Continue;
}

// Lets idle hand over to the next procedure within the same step, at the cost of a second
// animation step.
void TWork_CBattlePuxEnemy02::RunAtOnce() {
  body.Step();
  Run();
}

// Alternates between a pause in idle and a straight move. The pause does not count down while the
// enemy is aimed at, but a move already begun goes on to its end, and requests wait until then.
void TWork_CBattlePuxEnemy02::Run() {
  using P = EEnemy02Proc;
  switch (procedure) {
    case P::kNone:
    case P::kDead: break;
    case P::kFirst:
      if (task != nullptr) task->Show();
      SetProcedure(P::kRest, P::kNone);
      Run();
      break;
    case P::kRest:
      // A pause of 60 to 119, counted down in idle.
      countdown = RandomInt() % 60 + 60;
      SetProcedure(P::kIdle, P::kNone);
      break;
    case P::kIdle:
      if (attackRequested) {
        SetProcedure(P::kRise, P::kNone);
        RunAtOnce();
      } else if (hitRequested) {
        hitRequested = 0;
        SetProcedure(P::kHitTest, P::kIdle);
        RunAtOnce();
      } else if (!aiming && CountDown()) {
        INT32 tx = 0, ty = 0, d = 0;
        // Draws again until the destination is at most 188 px away. The start position lies inside
        // the area of destinations and moves end close to one, so a near destination can always
        // come up.
        do {
          RandomDestination(x, y, &tx, &ty);
          d = static_cast<INT32>(std::sqrt(static_cast<float>(tx * tx + ty * ty)));
        } while (d > 188);
        const float a = std::atan2(static_cast<float>(ty), static_cast<float>(tx));
        // At 2 px a step, half the distance is the number of steps: 100 px take 50. A distance of
        // 0 or 1 gives 0, and kMove still ends after one step because it decrements before it
        // tests.
        countdown = d / 2;
        vx = 2.0f * std::cos(a);
        vy = 2.0f * std::sin(a);
        SetProcedure(P::kMove, P::kIdle);
      }
      break;
    case P::kMove:
      x += vx;
      y += vy;
      if (--countdown <= 0) {
        countdown = RandomInt() % 60 + 240;
        // Returns to the idle saved when the move began. Going through kRest would replace the
        // pause of 240 to 299 just set with its shorter one.
        SetProcedure(P::kNone, P::kNone);
      }
      break;
    case P::kHitTest: {
      const bool hit = TakeHitAround(x, y, {-48, -160, 120, 160});
      SetProcedure(hit ? P::kHurt : P::kNone, P::kNone);
      break;
    }
    case P::kHurt:
      if (const HurtResult r = Hurt(26); r != kHurting)
        SetProcedure(r == kRecovered ? P::kRest : P::kDead, P::kNone);
      break;
    case P::kRise:
      StartLeave();
      SetProcedure(P::kAttack, P::kNone);
      break;
    case P::kAttack:
      if (StepLeave(16, 22)) SetProcedure(P::kRest, P::kNone);
      break;
  }
}

void TWork_CBattlePuxEnemy02::Draw(IDirect3DDevice9* device) {
  if (attackPicture) {
    SetSheetAlphaStates(device, sheet, D3DBLEND_INVSRCALPHA);
    DrawRect(device, 1024, 1, 1, 602, 630, 100, 0, 128);
  } else {
    // A destination factor of one adds the picture to what is behind it, so the frame's alpha sets
    // how strongly it glows.
    SetSheetAlphaStates(device, sheet, D3DBLEND_ONE);
    if (const SSpriteFramePicture* picture = body.Picture())
      DrawPicture(device, *picture, x + static_cast<float>(shakeX), y + static_cast<float>(shakeY),
                  static_cast<DWORD>(body.Alpha()));
  }
  // Puts the usual factor back so that the additive blending does not carry over into later
  // drawing.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTexture(0, nullptr);
}

// --- type 2 ----------------------------------------------------------------------------------

TaskResult TWork_CBattlePuxEnemy03::StepEnemy() {
  using P = EEnemy03Proc;
  switch (procedure) {
    case P::kNone:
    case P::kDead: break;
    case P::kFirst:
      if (task != nullptr) task->Show();
      SetProcedure(P::kIdle, P::kNone);
      return StepEnemy();
    case P::kIdle:
      if (attackRequested) {
        PlayBattleSound(16);
        PlayBattleSound(17);
        countdown = 60;
        SetProcedure(P::kAttackShake, P::kIdle);
      } else if (hitRequested) {
        hitRequested = 0;
        SetProcedure(P::kHitTest, P::kIdle);
      }
      break;
    case P::kAttackShake:
      if (!CountDown()) {
        Shake();
        // The background gets the enemy's own offsets, so both jolt together, where Quake moves
        // the background alone.
        ShakeBackground(shakeX, shakeY);
        break;
      }
      shakeX = shakeY = 0;
      EndAttack();
      SetProcedure(P::kNone, P::kNone);
      ShakeBackground(0, 0);
      break;
    case P::kHitTest: {
      INT32 ax = 0, ay = 0;
      Aim(&ax, &ay);
      // Only forms 0 and 1 have a box, so in form 2 every shot misses. Two hits are thus the most
      // this enemy can take, and hit points above 2 could never be used up.
      const bool hit = (form == 0 && BattleBoxHolds({270, 160, 80, 140}, ax, ay)) ||
                       (form == 1 && BattleBoxHolds({90, 320, 160, 195}, ax, ay));
      if (TakeHit(hit)) {
        // Form 3 is shown only while the hit lasts, so the form to go on from has to be
        // remembered.
        savedForm = form;
        form = 3;
        SetProcedure(P::kHurt, P::kNone);
      } else {
        SetProcedure(P::kNone, P::kNone);
      }
      break;
    }
    case P::kHurt: {
      const HurtResult hurt = Hurt(27);
      if (hurt == kHurting) break;
      SetProcedure(hurt == kDefeated ? P::kDead : P::kIdle, P::kNone);
      // The forms go 0, 1, 2 and then stay at 2. This also happens on defeat, so a second, final
      // hit leaves form 2 on the screen.
      form = savedForm + 1 < 2 ? savedForm + 1 : 2;
      break;
    }
  }
  return TaskResult::Continue;
}

void TWork_CBattlePuxEnemy03::Draw(IDirect3DDevice9* device) {
  SetSheetAlphaStates(device, sheet, D3DBLEND_INVSRCALPHA);
  const float sx = static_cast<float>(shakeX), sy = static_cast<float>(shakeY);
  // Shared by forms 0 and 2: form 2 is the same picture with one more piece on top. The shadow
  // goes first so that the body covers it.
  auto formZero = [&] {
    DrawRect(device, 1024, 1, 503, 610, 110, 86 + sx, 493 + sy, kShadowAlpha);
    DrawRect(device, 1024, 1, 1, 620, 500, 80 + sx, 80 + sy, 255);
  };
  switch (form) {
    case 0: formZero(); break;
    case 1: {
      // Both pieces as one list of four triangles.
      CTransformVertex a[4], b[4];
      PlaceBattleRect(a, 1024, 643, 1, 348, 440, 30, 160);
      PlaceBattleRect(b, 1024, 643, 518, 232, 365, 378, 235);
      // A strip of vertices 0 to 3 is the triangles 0 1 2 and 2 1 3. Written out as a list, two
      // separate quads can go in one call.
      const CTransformVertex list[12] = {a[0], a[1], a[2], a[2], a[1], a[3],
                                         b[0], b[1], b[2], b[2], b[1], b[3]};
      // This form does not go through DrawRect, so it has to set full opacity itself or an earlier
      // factor would still apply.
      device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
      KP_LOG_IF_FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, list, sizeof list[0]));
      break;
    }
    case 2:
      formZero();
      DrawRect(device, 1024, 877, 443, 86, 236, 273 + sx, 170 + sy, 255);
      break;
    default:
      DrawRect(device, 1024, 1, 919, 600, 99, 113 + sx, 499 + sy, kShadowAlpha);
      DrawRect(device, 1024, 1, 615, 640, 302, 80 + sx, 300 + sy, 255);
      break;
  }
  device->SetTexture(0, nullptr);
}

// --- type 3 ----------------------------------------------------------------------------------

const SBattleBox kBattleEnemy04Targets[3] = {
    {284, 201, 87, 218}, {408, 130, 142, 431}, {630, 170, 80, 280}};

namespace {
// Left, top, width and height on the 512 sheet. The sizes equal those of the hit boxes, so a
// target can be hit exactly where its picture is drawn.
constexpr int kTargetSources[3][4] = {{145, 1, 87, 218}, {1, 1, 142, 431}, {234, 1, 80, 280}};
}  // namespace

// Does its own hit handling instead of using TakeHit and Hurt, because a hit destroys one target
// and the battle is won with the third. The hit points are not read here, so enemyParam does not
// change the number of hits needed.
TaskResult TWork_CBattlePuxEnemy04::StepEnemy() {
  body.Step();
  using P = EEnemy04Proc;
  switch (procedure) {
    case P::kNone:
    case P::kDead: break;
    case P::kFirst:
      if (task != nullptr) task->Show();
      SetProcedure(P::kIdle, P::kNone);
      // Falls into idle instead of calling StepEnemy again, which would step the animation twice.
      [[fallthrough]];
    case P::kIdle:
      if (attackRequested) {
        PlayBattleSound(16);
        countdown = 60;
        SetProcedure(P::kAttackShake, P::kIdle);
      }
      if (hitRequested) {
        hitRequested = 0;
        SetProcedure(P::kHitTest, P::kIdle);
      }
      break;
    case P::kAttackShake:
      if (Quake()) {
        EndAttack();
        SetProcedure(P::kNone, P::kNone);
      }
      break;
    case P::kHitTest: {
      INT32 ax = 0, ay = 0;
      Aim(&ax, &ay);
      // Takes the first standing target whose box holds the aim. A destroyed one is passed over,
      // so a shot at its old place is a miss.
      INT32 found = -1;
      for (INT32 i = 0; i < 3 && found < 0; ++i)
        if (!destroyed[i] && BattleBoxHolds(kBattleEnemy04Targets[i], ax, ay)) found = i;
      reactionHit = found >= 0 ? 1 : 0;
      if (found < 0) {
        reactionDone = 1;
        SetProcedure(P::kNone, P::kNone);
      } else {
        PlayBattleSound(21);
        targetBeingHit = found;
        countdown = 32;
        SetProcedure(P::kCrumble, P::kNone);
      }
      break;
    }
    case P::kCrumble:
      if (!CountDown()) {
        Shake();
        break;
      }
      // Marked only now, as Draw leaves out destroyed targets and has to show this one fading
      // until the countdown ends.
      if (targetBeingHit >= 0) destroyed[targetBeingHit] = 1;
      targetBeingHit = -1;
      shakeX = shakeY = 0;
      reactionDone = 1;
      if (++destroyedCount < 3) {
        SetProcedure(P::kIdle, P::kNone);
      } else {
        Won();
        defeated = true;
        SetProcedure(P::kDead, P::kNone);
      }
      break;
  }
  return TaskResult::Continue;
}

void TWork_CBattlePuxEnemy04::Draw(IDirect3DDevice9* device) {
  SetSheetAlphaStates(device, sheet, D3DBLEND_INVSRCALPHA);
  for (int i = 0; i < 3; ++i) {
    if (destroyed[i]) continue;
    const SBattleBox& box = kBattleEnemy04Targets[i];
    DWORD alpha = 255;
    float x = static_cast<float>(box.left), y = static_cast<float>(box.top);
    if (i == targetBeingHit) {
      // The opacity is countdown / 32 of full: 32 gives 255, 16 gives 127 and 1 gives 7.
      alpha = static_cast<DWORD>(countdown * 255) >> 5;
      x += static_cast<float>(shakeX);
      y += static_cast<float>(shakeY);
    }
    DrawRect(device, 512, kTargetSources[i][0], kTargetSources[i][1], kTargetSources[i][2],
             kTargetSources[i][3], x, y, alpha);
  }
  device->SetTexture(0, nullptr);
}

// --- the table -------------------------------------------------------------------------------

namespace {

constexpr const char* kEnemy01Pictures[] = {"m_enemy011b.png", "m_enemy012b.png"};

// dynamic_cast gives null for a null work as well as for another class, so an enemy without this
// flag is simply left alone.
void SpareFlag(CTaskInfo* enemyTask) {
  CBattleEnemyWork* work = BattleEnemyOf(enemyTask);
  if (auto* e = dynamic_cast<TWork_CBattlePuxEnemy01*>(work)) e->spare = 1;
  if (auto* e = dynamic_cast<TWork_CBattlePuxEnemy02*>(work)) e->spare = 1;
  if (auto* e = dynamic_cast<TWork_CBattlePuxEnemy03*>(work)) e->spare = 1;
}

// The index of a row is the enemy type, so the order matters. Type 3 has null where the others
// have SpareFlag, so a caller has to test that entry first.
const SBattleEnemyType kTypes[kBattleEnemyTypeCount] = {
    {0, 1, 2, kEnemy01Pictures, 1.0f, &CreateBattleEnemy01, &BattleEnemyStep, &SpareFlag,
     &BattleEnemySetAiming, &BattleEnemyHit, &BattleEnemyAttack, &BattleEnemyPollReaction},
    {1, 1, 0, nullptr, 1.0f, &CreateBattleEnemy02, &BattleEnemyStep, &SpareFlag,
     &BattleEnemySetAiming, &BattleEnemyHit, &BattleEnemyAttack, &BattleEnemyPollReaction},
    {2, 1, 0, nullptr, 1.25f, &CreateBattleEnemy03, &BattleEnemyStep, &SpareFlag,
     &BattleEnemySetAiming, &BattleEnemyHit, &BattleEnemyAttack, &BattleEnemyPollReaction},
    {3, 1, 0, nullptr, 1.0f, &CreateBattleEnemy04, &BattleEnemyStep, nullptr, &BattleEnemySetAiming,
     &BattleEnemyHit, &BattleEnemyAttack, &BattleEnemyPollReaction},
};

}  // namespace

// An index outside the table gives null, which the caller has to check before using the row.
const SBattleEnemyType* GetBattleEnemyType(INT32 index) {
  return index >= 0 && index < kBattleEnemyTypeCount ? &kTypes[index] : nullptr;
}

HRESULT CreateBattleEnemy01(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask) {
  TWork_CBattlePuxEnemy01* work = nullptr;
  const HRESULT hr = CreateEnemy(out, battleTask, enemyParam, textures, bgTask, &work);
  if (FAILED(hr)) return hr;
  // A non-null array must hold three textures here: the sheet, then the two pictures in the order
  // of kEnemy01Pictures.
  if (textures != nullptr) {
    work->attackTexture = textures[1];
    work->unusedTexture = textures[2];
  }
  return S_OK;
}
HRESULT CreateBattleEnemy02(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask) {
  // The pointer's type is what makes CreateEnemy build this class; its value is not needed
  // afterwards.
  TWork_CBattlePuxEnemy02* work = nullptr;
  return CreateEnemy(out, battleTask, enemyParam, textures, bgTask, &work);
}
HRESULT CreateBattleEnemy03(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask) {
  TWork_CBattlePuxEnemy03* work = nullptr;
  return CreateEnemy(out, battleTask, enemyParam, textures, bgTask, &work);
}
HRESULT CreateBattleEnemy04(CTaskInfo** out, CTaskInfo* battleTask, INT32 enemyParam,
                            CTexture* const* textures, CTaskInfo* bgTask) {
  TWork_CBattlePuxEnemy04* work = nullptr;
  return CreateEnemy(out, battleTask, enemyParam, textures, bgTask, &work);
}
