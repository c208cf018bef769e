/*
 * Draws three lighting effects: four animated candle flames, a swarm of rising sparks and sets of
 * glowing lamps. The flames are textured sprites, so their task loads two sheets and then waits
 * for a flag; sparks and lamps are coloured triangle fans without pictures, so their tasks idle
 * until a start function swaps in the procedure that begins the run. Each step updates positions,
 * animation or jitter, and the draw procedures build vertices from that state. Spark drawing
 * relies on the hexagon tables and lamp drawing on the selected table, both prepared at creation.
 */
#include "Common/EffectControl/Effect/EffectLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

namespace {

constexpr char kSheetA[] = "g_sp04a.png";
constexpr char kSheetB[] = "g_sp04b.png";
constexpr float kDegree = 0.017453292f;

// Position of each flame, indexed by its number together with kFlameY.
constexpr float kFlameX[4] = {230, 430, 160, 490};
constexpr float kFlameY[4] = {123, 123, 312, 323};

// Frames 0 to 7 lie on sheet A and 8 to 13 on sheet B, where the rectangles start again at 0, 0.
// CandleDraw picks the sheet by flame, so a flame's list must stay within one sheet's frames.
const SSpriteFrame kFlameFrames[14] = {
    {0, 0, 150, 133, 0, 0, 1, 1},     {150, 0, 150, 133, 0, 0, 1, 1},
    {300, 0, 150, 133, 0, 0, 1, 1},   {0, 133, 150, 133, 0, 0, 1, 1},
    {150, 133, 150, 133, 0, 0, 1, 1}, {300, 133, 150, 133, 0, 0, 1, 1},
    {0, 266, 150, 133, 0, 0, 1, 1},   {150, 266, 150, 133, 0, 0, 1, 1},
    {0, 0, 190, 122, 0, 0, 1, 1},     {190, 0, 190, 122, 0, 0, 1, 1},
    {0, 122, 190, 122, 0, 0, 1, 1},   {0, 244, 200, 111, 0, 0, 1, 1},
    {200, 244, 200, 111, 0, 0, 1, 1}, {0, 355, 200, 111, 0, 0, 1, 1}};

// The entries of these four lists are indices into kFlameFrames: flame 0 uses 0 to 3, flame 1 uses
// 4 to 7, flame 2 uses 8 to 10 and flame 3 uses 11 to 13.
constexpr INT32 kFlame0[] = {0, 2, 0, 2, 0, 2, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0,
                             2, 0, 2, 0, 1, 0, 2, 0, 2, 0, 2, 3, 0, 1, 0, 1};
constexpr INT32 kFlame1[] = {4, 5, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 7, 5,
                             4, 5, 4, 6, 4, 6, 4, 5, 4, 6, 4, 7, 4, 6, 7};
constexpr INT32 kFlame2[] = {8, 9, 8, 9, 8, 9, 8, 9, 10, 9, 8, 9, 8, 9, 8, 9,
                             8, 9, 8, 9, 8, 9, 8, 9, 10, 9, 8, 9, 8, 9, 8, 9};
constexpr INT32 kFlame3[] = {11, 12, 11, 12, 11, 12, 11, 12, 11, 12, 11, 12, 13, 12, 11, 12, 11, 12,
                             11, 12, 13, 12, 11, 12, 11, 12, 11, 12, 11, 12, 11, 13, 12, 11, 12};
struct SFlameList {
  const INT32* frames;
  int count;
};
// The counts are written by hand and must match the array lengths, since the lists have no
// terminator and both wrapping and clamping rely on them.
constexpr SFlameList kFlameLists[4] = {{kFlame0, 32}, {kFlame1, 30}, {kFlame2, 32}, {kFlame3, 35}};
// Every frame stays for 4 steps, so the cycles last 128, 120, 128 and 140 steps and the flames
// drift out of phase.
constexpr INT32 kFlameHold = 4;

// Each row gives the centre of a glow, then its half width and half height. The row count is
// repeated in SelectLampSet and must change along with the table.
const TWork_CEffectLamp::SLampGlow kLampTable1[15] = {{296.81168f, 31, 32.5676f, 10.064f},
                                                      {461.35425f, 29, 12.51f, 25.04f},
                                                      {489.021f, 31, 12.51f, 25.04f},
                                                      {472.6713f, 78, 28.8029f, 7.536f},
                                                      {590.96838f, 72, 11.331f, 25.04f},
                                                      {612.38147f, 74, 11.331f, 25.04f},
                                                      {596.00623f, 110, 21.2789f, 6.275f},
                                                      {686.74207f, 102, 10.064f, 22.5324f},
                                                      {704.39722f, 103, 7.536f, 22.5324f},
                                                      {691.78601f, 137, 20.0256f, 7.536f},
                                                      {757, 125, 7.536f, 20.0256f},
                                                      {773, 127, 7.536f, 20.0256f},
                                                      {762, 153, 18.7725f, 6.275f},
                                                      {0, 0, 0, 0},
                                                      {0, 0, 0, 0}};
const TWork_CEffectLamp::SLampGlow kLampTable2[8] = {{191, 69, 20, 30},
                                                     {217, 76, 12.51f, 31.3125f},
                                                     {196, 116, 21.2789f, 6.275f},
                                                     {294, 139, 7.536f, 17.5196f},
                                                     {306, 141, 5.016f, 17.5196f},
                                                     {296, 161, 8.799f, 3.759f},
                                                     {354, 181, 6.275f, 11.331f},
                                                     {450, 181, 7.536f, 11.331f}};

// Unit hexagon corners shared by all sparks. They are zero until BuildHexagonTables has run, which
// would collapse every spark to a point.
float g_hexCos[7];
float g_hexSin[7];

// Draws count triangle fans of N vertices, fan i built by build(i, fan);
// the last failure is returned.
template <int N, class Build>
HRESULT DrawFans(IDirect3DDevice9* device, int count, Build&& build) {
  // One failed fan does not stop the rest from being drawn.
  HRESULT result = S_OK;
  for (int i = 0; i < count; ++i) {
    // A local array is enough, because DrawPrimitiveUP does not need the vertices after it
    // returns. N - 2 is the triangle count of a fan: 8 vertices give 6 triangles, 6 give 4.
    CTransformVertexNT fan[N];
    build(i, fan);
    const HRESULT hr =
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, N - 2, fan, sizeof(CTransformVertexNT));
    if (FAILED(hr)) result = hr;
  }
  return result;
}

// The procedure a start function puts in: one step, the clock, shown, run.
template <class Work>
TaskResult BeginStepFirst(CTaskInfo* task) {
  auto* work = EffectProcedureWork<Work>(task);
  if (work == nullptr) return TaskResult::Error;
  BeginEffectRun(task, work, true);
  return TaskResult::Continue;
}

// Starts by replacing the task's procedure rather than raising a flag, so the run begins when the
// task is next executed. This suits effects that have no pictures to wait for.
template <class Work>
HRESULT SwitchToBegin(CTaskInfo* task) {
  Work* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  SetTaskProcedure(task, &BeginStepFirst<Work>, nullptr);
  return S_OK;
}

}  // namespace

// --- candles ------------------------------------------------------------------------------

TWork_CEffectCandle::TWork_CEffectCandle() {
  // All flames start with number 0 and a placeholder position; Reset moves them to their real
  // places on the first step.
  for (SCandleFlame& f : m_flames) f = SCandleFlame{&Reset, 0, 512.0f, 288.0f, 0, 0};
}

// Has to run before the first Step: Reset looks up the position by number, and without this all
// four flames would burn at flame 0's place.
void TWork_CEffectCandle::NumberFlames() {
  for (int i = 0; i < kFlames; ++i) m_flames[i].number = i;
}

void TWork_CEffectCandle::Step() {
  StepFadeOut();
  for (SCandleFlame& f : m_flames) f.state(&f);
}

// First state of a flame: it only places the flame and clears its counters, so the animation
// starts counting on the following step. The clamp keeps a bad number inside the four-entry
// tables.
void TWork_CEffectCandle::Reset(SCandleFlame* f) {
  f->state = &Animate;
  const int n = std::clamp(f->number, 0, kFlames - 1);
  f->x = kFlameX[n];
  f->y = kFlameY[n];
  f->hold = 0;
  f->step = 0;
}

// Counts hold up to 4, then moves to the next list entry and wraps to 0 after the last. Flame 1
// has 30 entries, so step runs from 0 to 29.
void TWork_CEffectCandle::Animate(SCandleFlame* f) {
  if (++f->hold >= kFlameHold) {
    f->hold = 0;
    if (++f->step >= StepCount(f->number)) f->step = 0;
  }
}

int TWork_CEffectCandle::StepCount(int flame) {
  return kFlameLists[std::clamp(flame, 0, kFlames - 1)].count;
}

// Two lookups: the flame number selects a list, and the step selects an entry that names the
// frame. Both indices are clamped, so even a flame that was never stepped gives a valid frame.
const SSpriteFrame& TWork_CEffectCandle::FrameOf(const SCandleFlame& f) {
  const SFlameList& list = kFlameLists[std::clamp(f.number, 0, kFlames - 1)];
  return kFlameFrames[list.frames[std::clamp(f.step, 0, list.count - 1)]];
}

TaskResult CandleInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectCandle>(task);
  if (work == nullptr) return TaskResult::Error;
  static const char* const kNames[2] = {kSheetA, kSheetB};
  return LoadEffectPictures(task, work, kNames, 2, &CandleTexturesReady);
}

namespace {

// Checks the start flag on each run. The flames are numbered just before BeginEffectRun, because
// that call takes the first step and Reset needs the numbers.
TaskResult CandleWaitStart(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectCandle>(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->IsStarted()) {
    work->NumberFlames();
    BeginEffectRun(task, work, true);
  }
  return TaskResult::Continue;
}

}  // namespace

TaskResult CandleTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectCandle>(task);
  if (work == nullptr) return TaskResult::Error;
  // Both sheets are looked up before either is tested, so if both are missing, both are reported.
  work->m_sheetA = FindEffectPicture(work, kSheetA);
  work->m_sheetB = FindEffectPicture(work, kSheetB);
  if (work->m_sheetA == nullptr || work->m_sheetB == nullptr) return TaskResult::Error;
  SetTaskProcedure(task, &CandleWaitStart, nullptr);
  return TaskResult::Continue;
}

TaskResult CandleDraw(CTaskInfo* task) {
  return DrawFadingEffect<TWork_CEffectCandle>(
      task, &SetFadingTextureEffectStates, [](IDirect3DDevice9*, TWork_CEffectCandle* work) {
        HRESULT result = S_OK;
        CVertex2D quad;
        for (int i = 0; i < TWork_CEffectCandle::kFlames; ++i) {
          const TWork_CEffectCandle::SCandleFlame& f = work->m_flames[i];
          const SSpriteFrame& frame = TWork_CEffectCandle::FrameOf(f);
          const SQuadRect source{frame.x, frame.y, frame.width, frame.height};
          quad.SetRect(512, 512, &source, f.x, f.y, 0.0f, frame.pivotX, frame.pivotY, frame.scaleX,
                       frame.scaleY, 0.0f);
          // Flames 0 and 1 use sheet A, flames 2 and 3 sheet B, matching the frame ranges of their
          // lists. The texture is set for each quad because one CVertex2D serves all four.
          HRESULT hr = quad.SetTexture(i < 2 ? work->m_sheetA : work->m_sheetB);
          if (SUCCEEDED(hr)) hr = quad.DrawStrip();
          if (FAILED(hr)) result = hr;
        }
        GetGraphicsDevice()->SetTexture(0, nullptr);
        return result;
      });
}

HRESULT CreateCandleEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  // Uses the background draw priority, as the lamps do, while the sparks use the ordinary effect
  // priority.
  return CreateEffectTask<TWork_CEffectCandle>(slot, scenarioTask, &CandleInit, kEffectMovePriority,
                                               &CandleDraw, kBackgroundEffectDrawPriority);
}

HRESULT StartCandleEffect(CTaskInfo* task) { return StartEffectTask(task); }

// Borrows the petal effect's function, which works on the shared animation base and not on petals
// as such.
HRESULT SetCandleFadeOut(CTaskInfo* task, DWORD milliseconds) {
  return SetCherryFadeOut(task, milliseconds);
}

bool IsCandleFadeOutFinished(CTaskInfo* task) { return IsCherryFadeOutFinished(task); }

// --- sparks -------------------------------------------------------------------------------

void BuildHexagonTables() {
  // Corners lie 60 degrees apart. Entry 6 is the full turn back to entry 0; BuildHexagon reads
  // only 0 to 5 and closes its fan by copying a vertex.
  for (int i = 0; i < 7; ++i) {
    const float angle = static_cast<float>(i) * 3.1415927f / 3.0f;
    g_hexCos[i] = std::cos(angle);
    g_hexSin[i] = std::sin(angle);
  }
}

TWork_CEffectSpark::TWork_CEffectSpark() {
  for (SSparkParticle& s : m_sparks) s = SSparkParticle{&Spawn, 0, 0, 0, 0, 0};
}

void TWork_CEffectSpark::Step() {
  StepFadeOut();
  for (SSparkParticle& s : m_sparks) s.state(&s);
}

namespace {

// Adds a sideways jitter of at most 2 pixels to the steady velocity. The jitter is not stored in
// dx, so it shakes the path without changing the course.
void SparkMove(TWork_CEffectSpark::SSparkParticle* s) {
  s->x += static_cast<float>(RandomInt() % 5 - 2) + s->dx;
  s->y += s->dy;
}

}  // namespace

// First state of a spark. It starts at y = 576 or lower, spread over another 576 pixels, so the
// sparks rise into view one after another.
void TWork_CEffectSpark::Spawn(SSparkParticle* s) {
  s->state = &Rise;
  s->x = static_cast<float>((RandomInt() & 1023) - 40);
  s->y = static_cast<float>(RandomInt() % 576 + 576);
  s->depth = static_cast<float>(RandomInt() % 200) / 100.0f;
  const float v = 10.0f / (s->depth + 1.0f);
  // Gives -75 to -60 degrees, which is up and slightly to the right. At depth 0 and -60 degrees
  // the velocity is dx = 5, dy = -8.66.
  const float angle = static_cast<float>((RandomInt() & 15) - 75) * kDegree;
  s->dx = std::cos(angle) * v;
  s->dy = std::sin(angle) * v;
  SparkMove(s);
}

void TWork_CEffectSpark::Rise(SSparkParticle* s) {
  SparkMove(s);
  // The largest hexagon has a radius of 10, so below -10 even that one is completely above the top
  // edge.
  if (s->y < -10.0f) s->state = &Respawn;
}

// Depth and velocity are kept, so a spark retains its size and course. It returns close under the
// bottom edge, between y = 576 and 585, without the long initial spread.
void TWork_CEffectSpark::Respawn(SSparkParticle* s) {
  s->state = &Rise;
  s->x = static_cast<float>(RandomInt() % 1104 - 80);
  s->y = static_cast<float>(RandomInt() % 10 + 576);
  SparkMove(s);
}

void TWork_CEffectSpark::BuildHexagon(const SSparkParticle& s, CTransformVertexNT* fan) {
  // Brightness falls with height: above y = 415 the level is at its full 255, and at y = 0 it is
  // 0. The random part is drawn anew for each fan built, so sparks flicker with every draw and not
  // just with every step.
  const float level = s.y - 160.0f + static_cast<float>(RandomInt() % 160);
  // Clamped before the conversion, since a negative float has no defined DWORD value.
  const DWORD c = static_cast<DWORD>(std::clamp(level, 0.0f, 255.0f));
  // The level sets alpha and green in full and blue by half over constant red: c = 100 gives
  // 0x64FF6432. Sparks thus turn from pale yellow to transparent red as they rise.
  fan[0] = ColouredVertex(s.x, s.y, c << 24 | 0xFF0000u | c << 8 | c >> 1);
  // Size follows depth just as speed does: radius 10 at depth 0 and 5 at depth 1.
  const float r = 10.0f / (s.depth + 1.0f);
  for (int i = 0; i < 6; ++i)
    fan[i + 1] = ColouredVertex(s.x + r * g_hexCos[i], s.y + r * g_hexSin[i], 0x00FF0000u);
  // Repeats the first rim vertex to close the sixth triangle. The rim's alpha is 0, so the glow
  // fades out towards the edge.
  fan[7] = fan[1];
}

TaskResult SparkDraw(CTaskInfo* task) {
  return DrawFadingEffect<TWork_CEffectSpark>(
      task, &SetFadingDiffuseEffectStates, [](IDirect3DDevice9* device, TWork_CEffectSpark* work) {
        return DrawFans<8>(device, TWork_CEffectSpark::kSparks,
                           [work](int i, CTransformVertexNT* fan) {
                             TWork_CEffectSpark::BuildHexagon(work->Spark(i), fan);
                           });
      });
}

HRESULT CreateSparkEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  // With no pictures to load, the task simply idles until StartSparkEffect; the callback fills the
  // hexagon tables before anything can be drawn.
  return CreateEffectTask<TWork_CEffectSpark>(slot, scenarioTask, &EffectIdleProcedure,
                                              kEffectMovePriority, &SparkDraw, kEffectDrawPriority,
                                              [](TWork_CEffectSpark*) { BuildHexagonTables(); });
}

HRESULT StartSparkEffect(CTaskInfo* task) { return SwitchToBegin<TWork_CEffectSpark>(task); }

// --- lamps --------------------------------------------------------------------------------

void TWork_CEffectLamp::SelectLampSet(INT32 set) {
  // Table and count must change together, since Step and drawing index by the count. A set other
  // than 1 selects table 2, and m_jitter needs room for the larger set of 15.
  m_table = set == 1 ? kLampTable1 : kLampTable2;
  m_count = set == 1 ? 15 : 8;
  std::memset(m_jitter, 0, sizeof m_jitter);
}

void TWork_CEffectLamp::Step() {
  StepFadeOut();
  // The jitter of 0 to 3 pixels changes per step, so repeated draws between two steps show the
  // same glow.
  for (int i = m_count - 1; i >= 0; --i) m_jitter[i] = static_cast<BYTE>(RandomInt() & 3);
}

// Builds a diamond of four triangles: centre, top, right, bottom, left and top again. The centre
// is half-opaque yellow and the corners have alpha 0. The same jitter widens both axes, so a half
// width of 12.51 with jitter 3 becomes 15.51.
void TWork_CEffectLamp::BuildGlow(int i, CTransformVertexNT* fan) const {
  const SLampGlow& g = m_table[i];
  const float w = static_cast<float>(m_jitter[i]) + g.halfWidth;
  const float h = static_cast<float>(m_jitter[i]) + g.halfHeight;
  fan[0] = ColouredVertex(g.x, g.y, 0x80FFFF00u);
  fan[1] = ColouredVertex(g.x, g.y - h, 0x00FFFF00u);
  fan[2] = ColouredVertex(g.x + w, g.y, 0x00FFFF00u);
  fan[3] = ColouredVertex(g.x, g.y + h, 0x00FFFF00u);
  fan[4] = ColouredVertex(g.x - w, g.y, 0x00FFFF00u);
  fan[5] = fan[1];
}

TaskResult LampDraw(CTaskInfo* task) {
  return DrawFadingEffect<TWork_CEffectLamp>(
      task, &SetFadingDiffuseEffectStates, [](IDirect3DDevice9* device, TWork_CEffectLamp* work) {
        // The last glow first.
        const int count = work->GetLampCount();
        // The fan index runs upwards while the lamp index runs down: with 8 lamps, fan 0 shows
        // lamp 7 and fan 7 shows lamp 0.
        return DrawFans<6>(device, count, [work, count](int i, CTransformVertexNT* fan) {
          work->BuildGlow(count - 1 - i, fan);
        });
      });
}

namespace {

// The table is selected in the creation callback, so the work has its lamps before a step or draw
// reads them.
HRESULT CreateLampSet(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 set) {
  return CreateEffectTask<TWork_CEffectLamp>(
      slot, scenarioTask, &EffectIdleProcedure, kEffectMovePriority, &LampDraw,
      kBackgroundEffectDrawPriority, [set](TWork_CEffectLamp* w) { w->SelectLampSet(set); });
}

}  // namespace

// The name is ignored; this always creates set 2, the same as CreateLampSet2Effect.
HRESULT CreateLampEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, const char* /*name*/) {
  return CreateLampSet(slot, scenarioTask, 2);
}

HRESULT CreateLampSet1Effect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  KP_RETURN_IF_FAILED(CreateLampSet(slot, scenarioTask, 1));
  return S_OK;
}

HRESULT CreateLampSet2Effect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  KP_RETURN_IF_FAILED(CreateLampSet(slot, scenarioTask, 2));
  return S_OK;
}

HRESULT StartLampEffect(CTaskInfo* task) { return SwitchToBegin<TWork_CEffectLamp>(task); }
