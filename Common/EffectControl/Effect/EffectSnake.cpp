/*
 * Shows a turning picture that fades in and out within a still frame. Each step advances the
 * rotation and runs the current state function, which changes the alpha and selects the next
 * state; the waiting procedure takes the idle state as the end. Drawing rebuilds both quads from
 * the rotation and layers them in three passes. The picture names are derived from the variant, so
 * it must be set before the task first runs.
 */
#include "Common/EffectControl/Effect/EffectSnake.h"

#include <cstdio>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The names of the variant's two pictures.
struct SSnakeNames {
  char frame[128];
  char turning[128];
  explicit SSnakeNames(INT32 variant) {
    std::snprintf(frame, sizeof frame, "HEBI%d.png", variant);
    std::snprintf(turning, sizeof turning, "HEBI%dBG.png", variant);
  }
};

constexpr SQuadRect kSource{0, 0, 640, 480};
// 480 * 2.0833399 is about 1000, so half the picture's height matches the 500 pixels from the
// area's centre to its corners, and the area stays covered at every angle.
constexpr float kTurningScale = 2.0833399f;

}  // namespace

TWork_CEffectSnake::TWork_CEffectSnake() { m_alpha = 0; }

void TWork_CEffectSnake::Step() {
  m_rotation += 0.01f;
  (this->*m_state)();
}

void TWork_CEffectSnake::StateFadeIn() {
  INT32 a = m_alpha + 2;
  // From 0 the alpha reaches 254 after 127 steps; step 128 would give 256, is held at 255 and
  // switches the state.
  if (a > 254) {
    a = 255;
    m_state = &TWork_CEffectSnake::StateFadeOut;
  }
  m_alpha = a;
}

void TWork_CEffectSnake::StateFadeOut() {
  INT32 a = m_alpha - 2;
  // From 255 the alpha reaches 1 after 127 steps, and step 128 ends at 0 instead of -1.
  if (a < 1) {
    a = 0;
    m_state = &TWork_CEffectSnake::StateIdle;
  }
  m_alpha = a;
}

void TWork_CEffectSnake::BuildQuads(CVertex2D* frame, CVertex2D* turning) const {
  frame->SetRect(1024, 1024, &kSource, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  CTransformVertex* v = frame->GetVertices();
  // Strip order: 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right.
  v[0].y = 599.5f;
  v[2].y = 599.5f;
  v[2].x = 799.5f;
  v[3].x = 799.5f;
  turning->SetRect(1024, 1024, &kSource, 400.0f, 300.0f, 0.0f, 320.0f, 240.0f, kTurningScale,
                   kTurningScale, m_rotation);
}

TaskResult SnakeInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectSnake>(task);
  if (work == nullptr) return TaskResult::Error;
  const SSnakeNames names(work->GetVariant());
  const char* const list[2] = {names.frame, names.turning};
  return LoadEffectPictures(task, work, list, 2, &SnakeTexturesReady);
}

TaskResult SnakeTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectSnake>(task);
  if (work == nullptr) return TaskResult::Error;
  // Must yield the same names SnakeInit loaded, so the variant may not change in between.
  const SSnakeNames names(work->GetVariant());
  work->m_frame = FindEffectPicture(work, names.frame);
  work->m_turning = FindEffectPicture(work, names.turning);
  if (work->m_frame == nullptr || work->m_turning == nullptr) return TaskResult::Error;
  SetTaskProcedure(
      task, &EffectWaitStartUntilGone<TWork_CEffectSnake, &TWork_CEffectSnake::IsSnakeFinished>,
      nullptr);
  return TaskResult::Continue;
}

TaskResult SnakeDraw(CTaskInfo* task) {
  TWork_CEffectSnake* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  CVertex2D frame, turning;
  work->BuildQuads(&frame, &turning);
  SetFadingTextureEffectStates(device, static_cast<BYTE>(work->GetAlpha()));
  // First pass: the frame without blending, replacing whatever lay below.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  HRESULT result = frame.Draw(work->m_frame);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  HRESULT hr = turning.Draw(work->m_turning);
  // A later failure overwrites an earlier one, and all three draws are tried regardless.
  if (FAILED(hr)) result = hr;
  // Third pass: the frame again, now blended over the turning picture by the first alpha argument
  // alone.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  hr = frame.Draw(work->m_frame);
  if (FAILED(hr)) result = hr;
  if (FAILED(result)) LOG_HR(result);
  return TaskResult::Continue;
}

HRESULT CreateSnakeEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 variant) {
  return CreateEffectTask<TWork_CEffectSnake>(
      slot, scenarioTask, &SnakeInit, kEffectMovePriority, &SnakeDraw, kEffectDrawPriority,
      [variant](TWork_CEffectSnake* w) { w->SetVariant(variant); });
}
