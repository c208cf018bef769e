/*
 * Animates and draws sprites from one sheet as three effects: many leaves over a swaying strip of
 * background, many petals, and one large leaf on a curved path. Leaves and petals share one set of
 * state functions that move them and step their animation, while virtual calls supply the sprite
 * choice that differs. Each effect's task queues the sheet, then fetches the texture, then waits
 * to be started; a separate draw procedure turns the current state into quads. Starting and fading
 * go through the common animation base, so the same operations serve several effects.
 */
#include "Common/EffectControl/Effect/EffectLeaf.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

namespace {

constexpr char kArchive[] = "kp7360.bin";
constexpr char kSheet[] = "Leaf.png";
constexpr float kDegree = 0.017453292f;
constexpr float kPi = 3.14159274f;
// Loops and lookups recognise the end of a list by its negative frame, so a real step must name a
// frame of 0 or more.
constexpr SSpriteStep kEnd{-1, -1};

// --- the leaf tables: one frame table and one step list per leaf kind -------------------

struct SLeafTables {
  // Kinds 1 and 2 fill just four of the eight frames. The ninth step slot below leaves room for
  // the terminator after kind 0's eight steps.
  SSpriteFrame frames[3][8];
  SSpriteStep steps[3][9];
  SLeafTables() : frames(), steps() {
    for (INT16 i = 0; i < 8; ++i) frames[0][i] = {INT16(40 * i), 0, 40, 40, 0, 0, 1.0f, 1.0f};
    for (INT16 i = 0; i < 4; ++i) {
      // Kind 1 walks its row from x = 360 up to 420, kind 2 the row below from 420 back to 360.
      frames[1][i] = {INT16(360 + 20 * i), 0, 20, 20, 0, 0, 1.0f, 1.0f};
      frames[2][i] = {INT16(420 - 20 * i), 20, 20, 20, 0, 0, 1.0f, 1.0f};
    }
    for (int k = 0; k < 3; ++k) {
      const int count = k == 0 ? 8 : 4;
      // Frame i is held for 4 steps, so a full cycle takes 32 steps for kind 0 and 16 for the
      // other two.
      for (int i = 0; i < count; ++i) steps[k][i] = {i, 4};
      steps[k][count] = kEnd;
    }
  }
};

const SLeafTables& LeafTables() {
  static const SLeafTables tables;
  return tables;
}

// --- the petal tables: one frame table, step lists by petal kind ------------------------

struct SPetalTables {
  // One table serves all petal kinds; each strip starts at a fixed index that the step lists below
  // name directly. Indices 8, 9, 18, 19, 24 and 32 to 34 stay zeroed and no list uses them. Moving
  // a strip means changing the lists too.
  SSpriteFrame frames[44];
  SPetalTables() : frames() {
    static constexpr INT16 kSwayY[8] = {-3, -5, -3, 0, 3, 5, 3, 0};
    static constexpr INT16 kTurnX[5] = {5, 3, 0, -3, -5};
    static constexpr INT16 kTurnY[5] = {0, -1, -2, -1, 0};
    for (INT16 i = 0; i < 8; ++i)
      frames[i] = {INT16(50 * i), 40, 50, 60, 0, kSwayY[i], 1.25f, 1.25f};
    for (INT16 i = 10; i < 18; ++i)
      frames[i] = {INT16(30 * (i - 10)), 100, 30, 40, 0, 0, 1.25f, 1.25f};
    for (INT16 i = 20; i < 24; ++i)
      frames[i] = {INT16(260 + 10 * (i - 20)), 100, 10, 20, 0, 0, 1.25f, 1.25f};
    for (INT16 i = 25; i < 32; ++i)
      frames[i] = {INT16(60 * (i - 25)), 140, 60, 80, 0, 0, 0.625f, 0.625f};
    for (INT16 i = 35; i < 40; ++i)
      frames[i] = {INT16(60 * (i - 35)), 220,    60,    40, kTurnX[i - 35],
                   kTurnY[i - 35],       0.625f, 0.625f};
    // Frames 40 to 42 reuse the source rectangles of frames 0 to 2 at half their scale, and 43
    // does the same for frame 7 (x = 50 * 7 = 350).
    for (INT16 i = 40; i < 43; ++i)
      frames[i] = {INT16(50 * (i - 40)), 40, 50, 60, 0, kSwayY[i - 40], 0.625f, 0.625f};
    frames[43] = {350, 40, 50, 60, 0, 0, 0.625f, 0.625f};
  }
};

const SPetalTables& PetalTables() {
  static const SPetalTables tables;
  return tables;
}

constexpr SSpriteStep kPetalKind1[] = {{0, 5}, {1, 4}, {2, 3}, {3, 4}, {4, 5},
                                       {5, 6}, {6, 5}, {7, 4}, kEnd};
constexpr SSpriteStep kPetalKind2[] = {{20, 4}, {21, 3}, {22, 4}, {23, 3}, kEnd};
constexpr SSpriteStep kPetalKind3[] = {{10, 4}, {11, 3}, {12, 3}, {13, 5}, {14, 5},
                                       {15, 4}, {16, 5}, {17, 5}, kEnd};
// Seven frames in a row, then out and back over 40, 41, 42, 41, 40, closing on 43: 90 steps in
// total.
constexpr SSpriteStep kPetalKind4[] = {{25, 6}, {26, 6}, {27, 6}, {28, 6}, {29, 6},
                                       {30, 6}, {31, 6}, {40, 6}, {41, 8}, {42, 12},
                                       {41, 8}, {40, 6}, {43, 8}, kEnd};
constexpr SSpriteStep kPetalKind5[] = {{35, 12}, {36, 10}, {37, 8},  {38, 10}, {39, 12},
                                       {38, 10}, {37, 8},  {36, 10}, kEnd};
// Slot 0 repeats kind 4, so a kind of 0, which is also what Clamp returns for an out-of-range
// value, still finds a terminated list.
constexpr const SSpriteStep* kPetalSteps[6] = {kPetalKind4, kPetalKind1, kPetalKind2,
                                               kPetalKind3, kPetalKind4, kPetalKind5};
constexpr SSpriteStep kSingleLeafSteps[] = {{0, 4}, {1, 5}, {2, 6}, {3, 5}, {4, 4},
                                            {5, 5}, {6, 4}, {7, 3}, kEnd};

// An index kept inside a table of n entries (a kind read from anywhere).
int Clamp(INT32 value, int n) { return value < 0 || value >= n ? 0 : value; }

}  // namespace

// --- particles ----------------------------------------------------------------------------

void SpawnLeafParticle(ILeafFactor* p) {
  p->state = &FlyLeafParticle;
  // A random starting hold keeps the particles from changing frames in unison.
  p->hold = RandomInt() & 3;
  p->x = static_cast<float>(RandomInt() % 1280);
  // Starting heights are spread over 576 pixels above the top edge, so the particles enter
  // gradually.
  p->y = -static_cast<float>(RandomInt() % 576);
  const float depth = static_cast<float>(RandomInt() % 200) / 100.0f;
  // At depth 0 a leaf keeps its full 8 pixels a step; at depth 1 it gets 8 / 2 = 4. Depth stays
  // below 2, so the slowest still has a little over a third.
  const float v = static_cast<float>(p->speed) / (depth + 1.0f);
  // Leaves head 120 to 135 degrees, petals 110 to 125. With y growing downwards, the negative
  // cosine means left and the positive sine means down.
  const float angle = static_cast<float>(p->baseAngle + (RandomInt() & 15)) * kDegree;
  p->dx = std::cos(angle) * v;
  p->dy = std::sin(angle) * v;
  p->SelectSprite(depth);
  p->x += p->dx;
  p->y += p->dy;
}

// Advances the animation, then the position. The height is tested before this step's move, so a
// particle past the bottom still moves once here and is put back on top by the next call.
void FlyLeafParticle(ILeafFactor* p) {
  if (++p->hold >= p->GetCurrentStep().hold) {
    p->hold = 0;
    ++p->step;
    // The end of the list switches to nextKind. Leaves have nextKind equal to kind and simply
    // loop; a petal of kind 3 may go over to 4 or 5 and then repeats that one.
    if (p->GetCurrentStep().frame < 0) {
      p->kind = p->nextKind;
      p->step = 0;
    }
  }
  if (p->y > static_cast<float>(p->speed + 576)) p->state = &RespawnLeafParticle;
  p->x += p->dx;
  p->y += p->dy;
}

// Only the position is chosen anew; dx, dy, kind, step and hold carry over, so the animation
// resumes where it stopped.
void RespawnLeafParticle(ILeafFactor* p) {
  p->state = &FlyLeafParticle;
  p->x = static_cast<float>(RandomInt() % 1024);
  // Keeps the modulo below from dividing by zero when speed is 0. With speed 8 the leaf is placed
  // between y = -8 and y = -15 before its first move.
  const INT32 speed = p->speed > 0 ? p->speed : 1;
  p->y = static_cast<float>(-p->speed - RandomInt() % speed);
  p->x += p->dx;
  p->y += p->dy;
}

// Depth comes in hundredths, so just five of its 200 values (0.00 to 0.04) pick the large 40-pixel
// kind 0. The step masks match the list lengths, 8 and 4, so a random start never lands on the
// terminator.
void CLeafFactor::SelectSprite(float depth) {
  if (depth < 0.05f) {
    kind = 0;
    step = RandomInt() & 7;
  } else if (depth > 0.8f) {
    kind = 1;
    step = RandomInt() & 3;
  } else {
    kind = 2;
    step = RandomInt() & 3;
  }
  nextKind = kind;
}

// A step equal to count, or one out of range, yields the terminator. FlyLeafParticle depends on
// this: after ++step it asks again and looks for the negative frame.
const SSpriteStep& CLeafFactor::GetCurrentStep() const {
  const SSpriteStep* list = LeafTables().steps[Clamp(kind, 3)];
  const int count = kind == 0 ? 8 : 4;
  return list[step < 0 || step > count ? count : step];
}

const SSpriteFrame& CLeafFactor::GetCurrentFrame() const {
  const SSpriteStep& s = GetCurrentStep();
  // The terminator has no picture, so frame 0 stands in for it.
  return LeafTables().frames[Clamp(kind, 3)][s.frame < 0 ? 0 : s.frame];
}

void CCherryFactor::SelectSprite(float depth) {
  if (depth < 0.05f) {
    kind = 1;
    step = RandomInt() & 7;
    nextKind = 1;
  } else if (depth > 0.6f) {
    kind = 2;
    step = RandomInt() & 3;
    nextKind = 2;
  } else {
    kind = 3;
    step = RandomInt() & 7;
    // The middle range starts on kind 3 at a random step, plays that list to its end and then
    // settles on kind 3, 4 or 5 from step 0.
    nextKind = 3 + RandomInt() % 3;
  }
}

const SSpriteStep& CCherryFactor::GetCurrentStep() const {
  const SSpriteStep* list = kPetalSteps[Clamp(kind, 6)];
  // Petal lists run from 4 to 13 steps, so the end has to be searched for; a list without a
  // terminator would be read past its end.
  int count = 0;
  while (list[count].frame >= 0) ++count;
  return list[step < 0 || step > count ? count : step];
}

const SSpriteFrame& CCherryFactor::GetCurrentFrame() const {
  const SSpriteStep& s = GetCurrentStep();
  return PetalTables().frames[s.frame < 0 ? 0 : s.frame];
}

namespace {

void SetSpriteQuad(const SSpriteFrame& f, float x, float y, CVertex2D* quad) {
  const SQuadRect source{f.x, f.y, f.width, f.height};
  quad->SetRect(512, 512, &source, x, y, 0.0f, static_cast<float>(f.pivotX) * 1.25f,
                static_cast<float>(f.pivotY) * 1.25f, f.scaleX, f.scaleY, 0.0f);
}

}  // namespace

void BuildLeafQuad(const ILeafFactor& particle, CVertex2D* quad) {
  SetSpriteQuad(particle.GetCurrentFrame(), particle.x, particle.y, quad);
}

// --- the leaf effect ------------------------------------------------------------------------

void TWork_CEffectLeaf::StateInit() {
  // Rows from 7 down never move, so they are laid out once, 20 pixels apart; SwayBand rewrites
  // rows 0 to 6 in every step.
  for (int r = 7; r < kEffectGridRows; ++r)
    for (int c = 0; c < kEffectGridColumns; ++c)
      m_grid[r][c] = {20.0f * static_cast<float>(c), 20.0f * static_cast<float>(r)};
  m_state = &TWork_CEffectLeaf::StateSway;
  // Running the first sway step at once fills the upper rows too, so the grid is complete after a
  // single Step call.
  StateSway();
}

void TWork_CEffectLeaf::StepParticles() {
  StepFadeOut();
  for (CLeafFactor& leaf : m_leaves) leaf.Step();
}

// The shift shrinks towards row 7, where the factor 7 - r would reach 0, so the band joins the
// fixed rows smoothly. At m_sway = 90, row 0 has a = 14 and moves about 12.3 pixels left, while
// row 6 has a = 2 and moves about 0.6.
void TWork_CEffectLeaf::SwayBand() {
  const float a0 = std::fabs(std::sin(static_cast<float>(m_sway) * kPi / 180.0f));
  for (int r = 0; r < 7; ++r) {
    const float a = static_cast<float>(7 - r) * 2.0f * a0;
    const float s = std::cos(static_cast<float>(7 - r) * 20.0f / 68.0f + 4.725f) * a;
    for (int c = 0; c < kEffectGridColumns; ++c)
      m_grid[r][c] = {20.0f * static_cast<float>(c) - s, 20.0f * static_cast<float>(r)};
  }
}

void TWork_CEffectLeaf::StateSway() {
  StepParticles();
  SwayBand();
  m_sway += 4;
  // The absolute sine repeats every 180 degrees, or 45 steps, so 540 ends the third swing with the
  // band at rest.
  if (m_sway >= kSwayEnd) {
    m_state = &TWork_CEffectLeaf::StateFade;
    // Set once, on the change of state. StepFadeOut has already run in this step, so it first
    // meets the new fade in the next one.
    SetFadeOutFrames(kFadeSteps);
  }
}

// The swaying goes on behind the fading leaves. No further state follows; the end of the effect is
// read from the fade, not from m_state.
void TWork_CEffectLeaf::StateFade() {
  StepParticles();
  SwayBand();
  m_sway += 4;
}

// --- the petal effect -----------------------------------------------------------------------

void TWork_CEffectCherry::Step() {
  // The petals keep recycling for as long as this is called; unlike the leaf effect, nothing here
  // begins a fade by itself.
  StepFadeOut();
  for (CCherryFactor& petal : m_petals) petal.Step();
}

// --- the single leaf ------------------------------------------------------------------------

void TWork_CEffectLeafWith::StateInit() {
  m_x = 687.5f;
  m_y = -10.0f;
  m_phase = 0;
  m_step = 0;
  m_hold = 0;
  // Assigned before Move, because Move may replace it with StateIdle.
  m_state = &TWork_CEffectLeafWith::StateFly;
  Move();
}

void TWork_CEffectLeafWith::StateFly() {
  if (++m_hold >= kSingleLeafSteps[m_step].hold) {
    m_hold = 0;
    // Wraps as soon as the terminator is reached, so m_step always indexes a real picture, which
    // BuildQuad relies on.
    if (kSingleLeafSteps[++m_step].frame < 0) m_step = 0;
  }
  Move();
}

// The heading swings by a quarter radian around 2.4, roughly 123 to 152 degrees, so the leaf moves
// left and down by 3.5 pixels a step on a wavy line. One wave takes about 79 steps, the whole fall
// about 260.
void TWork_CEffectLeafWith::Move() {
  m_phase += 0.08f;
  const float a = std::sin(m_phase) / 4.0f + 2.4f;
  m_x += std::cos(a) * 3.5f;
  m_y += std::sin(a) * 3.5f;
  // IsGone tests for this state; from here on the leaf stands still.
  if (m_y >= 596.0f) m_state = &TWork_CEffectLeafWith::StateIdle;
}

void TWork_CEffectLeafWith::BuildQuad(CVertex2D* quad) const {
  SetSpriteQuad(PetalTables().frames[kSingleLeafSteps[m_step].frame], m_x, m_y, quad);
}

// --- shared procedures ----------------------------------------------------------------------

TaskResult LoadEffectPictures(CTaskInfo* task, TWork_IEffectAnimation* work,
                              const char* const* names, int count, TaskProcedure next) {
  CVpakMulTextureLoader& list = work->TextureList();
  list.Release();
  list.Init();
  HRESULT hr = S_OK;
  // Stops at the first picture that fails and keeps its result; loading starts only if every name
  // was added.
  for (int i = 0; i < count && SUCCEEDED(hr); ++i) hr = list.AddTexture(kArchive, names[i], 1);
  if (SUCCEEDED(hr)) hr = list.StartLoading();
  if (FAILED(hr)) {
    // A picture of the archive that cannot be opened (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &WaitEffectTexturesLoaded, next);
  return TaskResult::Continue;
}

CTexture* FindEffectPicture(TWork_IEffectAnimation* work, const char* name) {
  STextureLoadEntry* entry = work->TextureList().FindTexture(kArchive, name);
  // A name missing from the list and an entry without a video texture both count as failure, so
  // entry may be null when it reaches EntryFailure.
  if (entry == nullptr || entry->pair.video == nullptr) {
    // The effect ends the game without it: why it did not load is reported.
    ReportError(KP_HERE, work->TextureList().EntryFailure(entry, E_INVALIDARG));
    return nullptr;
  }
  return entry->pair.video;
}

namespace {

// Draws every particle of the list with the sheet.
template <class Particle, int N>
HRESULT DrawParticles(CTexture* sheet, Particle (&particles)[N]) {
  CVertex2D quad;
  // A failure here does not stop the loop; the last failure, from this call or a quad, is what
  // gets returned.
  HRESULT result = quad.SetTexture(sheet);
  for (Particle& p : particles) {
    BuildLeafQuad(p, &quad);
    const HRESULT hr = quad.DrawStrip();
    if (FAILED(hr)) result = hr;
  }
  // Unbinds the sheet so that later drawing does not pick it up.
  GetGraphicsDevice()->SetTexture(0, nullptr);
  return result;
}

const char* const kSheetNames[1] = {kSheet};

}  // namespace

TaskResult LeafInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectLeaf>(task);
  if (work == nullptr) return TaskResult::Error;
  return LoadEffectPictures(task, work, kSheetNames, 1, &LeafTexturesReady);
}

TaskResult LeafTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectLeaf>(task);
  if (work == nullptr) return TaskResult::Error;
  // LeafDraw redraws this background through the swaying grid, so the effect cannot run without it
  // any more than without the sheet.
  if (FAILED(GetBackgroundTexture(&work->m_background, &work->m_rect, 1, 1, nullptr, nullptr))) {
    ReportError(KP_HERE, MissingBackgroundFailure(E_INVALIDARG));
    return TaskResult::Error;
  }
  work->m_sheet = FindEffectPicture(work, kSheet);
  if (work->m_sheet == nullptr) return TaskResult::Error;
  SetTaskProcedure(task, &EffectWaitStartStepFirst, nullptr);
  return TaskResult::Continue;
}

TaskResult LeafDraw(CTaskInfo* task) {
  TWork_CEffectLeaf* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  // Drawn in opaque white before the fading states are set, so the swaying background stays solid
  // while the leaves fade.
  HRESULT hr = DrawEffectGrid(work->m_background, work->m_rect, work->m_grid, 0xFFFFFFFFu, {0, 0});
  SetFadingTextureEffectStates(g_Graphics.GetDevice(), work->GetDrawAlpha());
  const HRESULT drawn = DrawParticles(work->m_sheet, work->m_leaves);
  // Both parts are attempted; if both fail, the leaves' result is the one logged, and the task
  // carries on either way.
  if (FAILED(drawn)) hr = drawn;
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

TaskResult CherryInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectCherry>(task);
  if (work == nullptr) return TaskResult::Error;
  return LoadEffectPictures(task, work, kSheetNames, 1, &CherryTexturesReady);
}

TaskResult CherryTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectCherry>(task);
  if (work == nullptr) return TaskResult::Error;
  work->m_sheet = FindEffectPicture(work, kSheet);
  if (work->m_sheet == nullptr) return TaskResult::Error;
  SetTaskProcedure(task, &EffectWaitStartStepFirst, nullptr);
  return TaskResult::Continue;
}

TaskResult CherryDraw(CTaskInfo* task) {
  return DrawFadingEffect<TWork_CEffectCherry>(
      task, &SetFadingTextureEffectStates, [](IDirect3DDevice9*, TWork_CEffectCherry* work) {
        return DrawParticles(work->m_sheet, work->m_petals);
      });
}

TaskResult LeafWithInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectLeafWith>(task);
  if (work == nullptr) return TaskResult::Error;
  return LoadEffectPictures(task, work, kSheetNames, 1, &LeafWithTexturesReady);
}

TaskResult LeafWithTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectLeafWith>(task);
  if (work == nullptr) return TaskResult::Error;
  work->m_sheet = FindEffectPicture(work, kSheet);
  if (work->m_sheet == nullptr) return TaskResult::Error;
  // Also watches IsGone, as this effect ends by leaving the screen and not by fading.
  SetTaskProcedure(task,
                   &EffectWaitStartUntilGone<TWork_CEffectLeafWith, &TWork_CEffectLeafWith::IsGone>,
                   nullptr);
  return TaskResult::Continue;
}

TaskResult LeafWithDraw(CTaskInfo* task) {
  TWork_CEffectLeafWith* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  CVertex2D quad;
  work->BuildQuad(&quad);
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetFadingTextureEffectStates(device, 255);
  // Stage 0 takes its alpha from the first argument alone. This has to follow the shared states,
  // which could otherwise override it.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  HRESULT hr = quad.SetTexture(work->m_sheet);
  if (SUCCEEDED(hr)) hr = quad.DrawStrip();
  device->SetTexture(0, nullptr);
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

// --- creators and operations ------------------------------------------------------------------

HRESULT CreateLeafEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectLeaf>(slot, scenarioTask, &LeafInit, kEffectMovePriority,
                                             &LeafDraw, kEffectDrawPriority,
                                             [](TWork_CEffectLeaf*) { BuildWaveTables(); });
}

HRESULT CreateCherryEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectCherry>(slot, scenarioTask, &CherryInit, kEffectMovePriority,
                                               &CherryDraw, kEffectDrawPriority);
}

HRESULT CreateLeafWithEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectLeafWith>(
      slot, scenarioTask, &LeafWithInit, kEffectMovePriority, &LeafWithDraw, kEffectDrawPriority);
}

namespace {

// Asks for the base type, so the operations below work on leaf, petal and other animation tasks
// alike.
HRESULT AnimationWork(CTaskInfo* task, TWork_IEffectAnimation** out) {
  return GetTaskWork(task, out);
}

}  // namespace

// Only raises the flag; the procedure waiting in the task acts on it when it next runs.
HRESULT StartLeafEffect(CTaskInfo* task) {
  TWork_IEffectAnimation* work = nullptr;
  KP_RETURN_IF_FAILED(AnimationWork(task, &work));
  work->SetStarted(1);
  return S_OK;
}

HRESULT StartCherryEffect(CTaskInfo* task) { return StartLeafEffect(task); }

bool IsLeafEffectFinished(CTaskInfo* task) {
  TWork_IEffectAnimation* work = nullptr;
  // A failed lookup answers false, so a caller that polls sees the effect as unfinished.
  KP_FAIL_IF_FAILED(AnimationWork(task, &work), false);
  return work->IsFadeOutFinished();
}

bool IsCherryFadeOutFinished(CTaskInfo* task) { return IsLeafEffectFinished(task); }

HRESULT SetCherryFadeOut(CTaskInfo* task, DWORD milliseconds) {
  TWork_IEffectAnimation* work = nullptr;
  KP_RETURN_IF_FAILED(AnimationWork(task, &work));
  // Takes milliseconds, whereas the leaf effect sets its own fade in steps.
  work->SetFadeOut(milliseconds);
  return S_OK;
}
