/*
 * Moves falling particles through small state functions and turns them into coloured triangles or
 * lines on every draw. The move side changes positions and each particle's state pointer; the draw
 * side reads them, through DrawWeather, which both effects share for the scene, the device states
 * and the error log. Tasks begin with an idle procedure that the start functions replace. The sine
 * and cosine tables are common to all snow tasks and are filled at creation, before a flake is
 * drawn.
 */
#include "Common/EffectControl/Effect/EffectWeather.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

namespace {

constexpr float kDegree = 0.0174532924f;
// Entry 20 is one full turn on from entry 0, so the last fan triangle can read index 2 * 9 + 2
// without wrapping.
float g_snowSin[21];
float g_snowCos[21];

CTransformVertexNT V(float x, float y, DWORD colour) {
  CTransformVertexNT v;
  v.x = x;
  v.y = y;
  v.color = colour;
  return v;
}

// Begins a 2D scene with the fading untextured states and runs draw;
// Continue in every case.
template <class Work, class Draw>
TaskResult DrawWeather(CTaskInfo* task, Draw&& draw) {
  Work* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetFadingDiffuseEffectStates(device, work->GetDrawAlpha());
  const HRESULT hr = draw(device, work);
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

TaskResult StartSnowProcedure(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectSnow>(task);
  if (work == nullptr) return TaskResult::Error;
  BeginEffectRun(task, work, true);
  return TaskResult::Continue;
}

}  // namespace

void BuildSnowTables() {
  const float pi = 3.14159274f;
  for (int i = 0; i <= 20; ++i) {
    const float angle = static_cast<float>(i) / 10.0f * pi;
    g_snowSin[i] = std::sin(angle);
    g_snowCos[i] = std::cos(angle);
  }
}

// --- snow -------------------------------------------------------------------------------

TWork_CEffectSnow::TWork_CEffectSnow() {
  for (SFlake& flake : m_flakes) flake = SFlake{&Placing, 0, 0, 0, 0, 0};
}

void TWork_CEffectSnow::Placing(SFlake* f) {
  // x runs from -400 to 1023: flakes drift to the right, so those starting left of the screen come
  // into view later. y runs from 0 to -575, which spreads their arrival over time.
  f->x = static_cast<float>(RandomInt() % 1424 - 400);
  f->y = static_cast<float>(-(RandomInt() % 576));
  f->size = static_cast<float>(RandomInt() % 200) / 100.0f;
  // A smaller size value means a larger and faster flake: size 0 gives c = 3, size 1 gives 1.5.
  // The cosine of 100 to 115 degrees is negative, but c stays above 1, so dx remains positive.
  const float c = 3.0f / (f->size + 1.0f);
  const float a = static_cast<float>(RandomInt() % 16 + 100) * kDegree;
  f->dx = c + std::cos(a);
  f->dy = c + std::sin(a);
  f->state = &Falling;
}

void TWork_CEffectSnow::Falling(SFlake* f) {
  f->x += f->dx;
  f->y += f->dy;
  // The radius is subtracted so that the whole flake must be below 576; with size 0 that means y
  // above 588. Leaving at the side is not tested.
  if (f->y - 12.0f / (f->size + 1.0f) > 576.0f) f->state = &Replacing;
}

void TWork_CEffectSnow::Replacing(SFlake* f) {
  f->x = static_cast<float>(RandomInt() % 1424 - 400);
  // The remainder takes the sign of the negated number, giving 0, -1 or -2. Size and speed stay as
  // Placing chose them.
  f->y = static_cast<float>((-RandomInt()) % 3);
  f->state = &Falling;
}

void TWork_CEffectSnow::Step() {
  StepFadeOut();
  for (SFlake& flake : m_flakes) flake.state(&flake);
}

void TWork_CEffectSnow::BuildVertices(CTransformVertexNT* out) const {
  for (const SFlake& f : m_flakes) {
    // out must have room for kVertices entries. The opaque centre and transparent rim make the
    // flake fade towards its edge.
    const float r = 12.0f / (f.size + 1.0f);
    const CTransformVertexNT centre = V(f.x, f.y, 0xFFFFFFFFu);
    for (int k = 0; k < 10; ++k) {
      *out++ = centre;
      *out++ = V(f.x + g_snowCos[2 * k] * r, f.y + g_snowSin[2 * k] * r, 0x00FFFFFFu);
      *out++ = V(f.x + g_snowCos[2 * k + 2] * r, f.y + g_snowSin[2 * k + 2] * r, 0x00FFFFFFu);
    }
  }
}

TaskResult DrawSnow(CTaskInfo* task) {
  return DrawWeather<TWork_CEffectSnow>(
      task, [](IDirect3DDevice9* device, TWork_CEffectSnow* work) {
        // The ten-sided fan of every flake, sent as one list.
        static CTransformVertexNT vertices[TWork_CEffectSnow::kVertices];
        // The buffer is static and shared by all snow tasks, so its 2400 vertices are rewritten on
        // every draw.
        work->BuildVertices(vertices);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, TWork_CEffectSnow::kFlakes * 10,
                                       vertices, sizeof(CTransformVertexNT));
      });
}

HRESULT CreateSnowEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectSnow>(slot, scenarioTask, &EffectIdleProcedure,
                                             kEffectMovePriority, &DrawSnow, kEffectDrawPriority,
                                             [](TWork_CEffectSnow*) { BuildSnowTables(); });
}

HRESULT StartSnowEffect(CTaskInfo* task) {
  TWork_CEffectSnow* work = nullptr;
  // The work itself is not used; fetching it turns away a task that has none before its procedure
  // is replaced.
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  SetTaskProcedure(task, &StartSnowProcedure, nullptr);
  return S_OK;
}

HRESULT SetSnowFadeOut(CTaskInfo* task, DWORD milliseconds) {
  TWork_CEffectSnow* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->SetFadeOut(milliseconds);
  return S_OK;
}

bool IsSnowFadeOutFinished(CTaskInfo* task) {
  TWork_CEffectSnow* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  return work->IsFadeOutFinished();
}

// --- rain -------------------------------------------------------------------------------

TWork_CEffectRain::TWork_CEffectRain() {
  for (SDrop& drop : m_drops) drop = SDrop{&Spawning, 0, 0, 0};
}

void TWork_CEffectRain::Spawning(SDrop* d) {
  d->x = RandomInt() % 1024;
  d->y = -(RandomInt() % 70);
  // 95 to 98 degrees points down with a slight lean to the left.
  d->angle = RandomInt() % 4 + 95;
  d->state = &Falling;
}

void TWork_CEffectRain::Falling(SDrop* d) {
  const float a = static_cast<float>(d->angle) * kDegree;
  // Moves are cut to whole pixels: at 95 degrees a drop goes by -6 and 69 per step.
  d->x += static_cast<INT32>(std::cos(a) * 70.0f);
  d->y += static_cast<INT32>(std::sin(a) * 70.0f);
  // The tail decides, not the head: at 95 degrees it trails by about 199 pixels, so the drop
  // respawns once y reaches 777.
  if (static_cast<INT32>(static_cast<float>(d->y) - std::sin(a) * 200.0f) > 576)
    d->state = &Spawning;
}

void TWork_CEffectRain::Step() {
  StepFadeOut();
  // One more drop joins per step and gets its place in that same step, until all 40 are in use.
  if (m_active < kDrops) ++m_active;
  for (DWORD i = 0; i < m_active; ++i) m_drops[i].state(&m_drops[i]);
}

UINT TWork_CEffectRain::BuildVertices(CTransformVertexNT* out) const {
  for (DWORD i = 0; i < m_active; ++i) {
    const SDrop& d = m_drops[i];
    const float a = static_cast<float>(d.angle) * kDegree;
    const float x = static_cast<float>(d.x);
    const float y = static_cast<float>(d.y);
    // The head is translucent grey; the tail, 200 pixels back along the fall, has alpha 0.
    out[2 * i] = V(x, y, 0x60CFCFCFu);
    out[2 * i + 1] = V(x - std::cos(a) * 200.0f, y - std::sin(a) * 200.0f, 0x00FFFFFFu);
  }
  return 2 * m_active;
}

TaskResult DrawRain(CTaskInfo* task) {
  return DrawWeather<TWork_CEffectRain>(task, [](IDirect3DDevice9* device,
                                                 TWork_CEffectRain* work) {
    CTransformVertexNT vertices[2 * TWork_CEffectRain::kDrops];
    const UINT count = work->BuildVertices(vertices);
    if (count == 0) return S_OK;
    // One 200-pixel streak per drop, sent as one list.
    return device->DrawPrimitiveUP(D3DPT_LINELIST, count / 2, vertices, sizeof(CTransformVertexNT));
  });
}

HRESULT CreateRainEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectRain>(slot, scenarioTask, &EffectIdleProcedure,
                                             kEffectMovePriority, &DrawRain, kEffectDrawPriority,
                                             [](TWork_CEffectRain*) {});
}

HRESULT StartRainEffect(CTaskInfo* task) {
  TWork_CEffectRain* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  SetTaskProcedure(task, &EffectStartAtOnce, nullptr);
  return S_OK;
}
