/*
 * Runs two one-off screen effects as tasks: a white streak that slides from right to left, and a
 * small animated sprite that flies along arcs, comes to rest and darkens with the screen. Task
 * procedures replace one another as loading or waiting ends, while Step advances the work object
 * and a separate draw callback reads it. The basin's Step calls through a member-function pointer
 * that goes from SetUp to TimelineStep, Rings and finally Fade. PathStep, called from inside these
 * states, arms the rings when the last segment begins.
 */
#include "Common/EffectControl/Effect/EffectMoveLight.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kArchive[] = "kp7360.bin";
constexpr char kSheet[] = "g_sp03.png";
constexpr float kPi = 3.14159274f;

// The streak's closed outline about its centre.
constexpr POINT kOutline[33] = {
    {-200, 0},  {-180, 1},  {-160, 2},  {-140, 5},  {-120, 8},  {-100, 10}, {-80, 11},
    {-60, 10},  {-40, 9},   {-20, 8},   {0, 7},     {20, 5},    {40, 4},    {60, 3},
    {80, 2},    {140, 2},   {400, 0},   {140, -2},  {80, -2},   {60, -3},   {40, -4},
    {20, -5},   {0, -7},    {-20, -8},  {-40, -9},  {-60, -10}, {-80, -11}, {-100, -10},
    {-120, -8}, {-140, -5}, {-160, -2}, {-180, -1}, {-200, 0}};

// The first four segments are half ellipses: 54 steps of -0.058178 turn the angle from 3.1416 to
// about 0. Their ends nearly meet, so the sprite does not jump: the first stops at x = 428.75 +
// 113.125 = 541.875, the second starts at 372.5 + 168.75 = 541.25. The last has no radius and no
// speed, which holds the sprite still.
const TWork_CEffectBasin::SSegment kSegments[5] = {
    {428.75f, 113.125f, 15.0f, 3.1416f, 54, -0.058178f, 0.810185f},
    {372.5f, 168.75f, 27.5f, 0.0f, 78, 0.040277f, 1.1538463f},
    {395.0f, 191.25f, 30.625f, 3.1416f, 84, -0.0374f, 1.324405f},
    {492.5f, 93.125f, 13.125f, 0.0f, 60, 0.05236f, 1.1458337f},
    {400.0f, 0.0f, 0.0f, 0.0f, 300, 0.0f, 0.0f}};

// Holds 54 frames and a closing entry whose negative duration tells TimelineStep to stop. The
// durations add up to 50 + 8 + 228 + 99 + 100 = 485 steps.
struct STimeline {
  TWork_CEffectBasin::STimelineEntry entries[TWork_CEffectBasin::kFrames + 1];
  STimeline() {
    static constexpr INT32 kTail[9] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (INT32 k = 0; k < TWork_CEffectBasin::kFrames; ++k) {
      INT32 d = 6;
      if (k <= 4)
        d = 10;
      else if (k == 5)
        d = 8;
      else if (k >= 44 && k <= 52)
        d = kTail[k - 44];
      else if (k == 53)
        d = 100;
      entries[k] = {k, d};
    }
    entries[TWork_CEffectBasin::kFrames] = {TWork_CEffectBasin::kFrames - 1, -1};
  }
};

// Built on the first call and kept until the program ends, so an m_entry that points into it stays
// valid.
const STimeline& TimelineTable() {
  static const STimeline table;
  return table;
}

TaskResult MoveLightRun(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectMoveLight>(task);
  if (work == nullptr) return TaskResult::Error;
  // Arrival is tested before the clock runs, so the task ends on a later call than the one that
  // set the flag.
  if (work->HasArrived()) {
    EndTask(task);
    return TaskResult::Continue;
  }
  work->RunClock(EffectNow());
  return TaskResult::Continue;
}

TaskResult MoveLightWait(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectMoveLight>(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->IsStarted()) {
    BeginEffectRun(task, work, false);
    SetTaskProcedure(task, &MoveLightRun, nullptr);
  }
  return TaskResult::Continue;
}

}  // namespace

// --- light sweep --------------------------------------------------------------------------

void TWork_CEffectMoveLight::Step() {
  // The 16th step gives 1600 and the 17th 1700, which is cut back to kEnd (1624) and marks the
  // arrival.
  m_position += 100;
  if (m_position >= kEnd) {
    m_position = kEnd;
    m_arrived = 1;
  }
}

TaskResult DrawMoveLight(CTaskInfo* task) {
  TWork_CEffectMoveLight* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.SetupTransforms();
  g_Graphics.ApplyStateBlock();
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetDiffuseEffectStates(device);
  // The centre starts at x = 1224, where the unscaled left tip (-200) touches the right edge at
  // 1024, and stops at 1224 - 1624 = -400, where the right tip (+400) reaches 0.
  const float cx = 1224.0f - static_cast<float>(work->GetPosition());
  const float cy = 270.0f;
  const struct {
    float scale;
    DWORD colour;
  } kLayers[4] = {
      {1.0f, 0xFFFFFFFFu}, {1.1f, 0x40FFFFFFu}, {1.2f, 0x40FFFFFFu}, {1.3f, 0x20FFFFFFu}};
  for (const auto& layer : kLayers) {
    CTransformVertexNT fan[34];
    fan[0] = ColouredVertex(cx, cy, 0xFFFFFFFFu);
    for (int i = 0; i < 33; ++i) {
      // Walking the outline backwards makes the fan clockwise on screen, the winding Direct3D
      // keeps under its default culling. The first and last points are equal, so 33 points close
      // the shape with 32 triangles.
      const POINT& p = kOutline[32 - i];
      fan[i + 1] = ColouredVertex(cx + static_cast<float>(p.x) * layer.scale,
                                  cy + static_cast<float>(p.y) * layer.scale, layer.colour);
    }
    const HRESULT hr =
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 32, fan, sizeof(CTransformVertexNT));
    if (FAILED(hr)) LOG_HR(hr);
  }
  return TaskResult::Continue;
}

HRESULT CreateMoveLightEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectMoveLight>(
      slot, scenarioTask, &MoveLightWait, kEffectMovePriority, &DrawMoveLight, kEffectDrawPriority);
}

// --- basin -------------------------------------------------------------------------------

const TWork_CEffectBasin::STimelineEntry* TWork_CEffectBasin::Timeline() {
  return TimelineTable().entries;
}

const TWork_CEffectBasin::SSegment* TWork_CEffectBasin::Segments() { return kSegments; }

// The frame and the rings' active flags can be read before the first Step has run SetUp, so they
// need valid values from the start.
TWork_CEffectBasin::TWork_CEffectBasin() : m_entry(Timeline()) {
  for (SRing& ring : m_rings) ring = SRing{&RingIdle, 0, 0};
}

void TWork_CEffectBasin::SetUp() {
  m_state = &TWork_CEffectBasin::TimelineStep;
  m_centreY = 68.75f;
  m_countdown = 0;
  m_segment = -1;
  m_counter = 0;
  m_entry = Timeline();
  // This first path step also counts as a step of frame 0, which is therefore shown for 1 + 9 = 10
  // steps.
  PathStep();
}

void TWork_CEffectBasin::TimelineStep() {
  if (++m_counter >= m_entry->duration) {
    m_counter = 0;
    ++m_entry;
    if (m_entry->duration < 0) {
      --m_entry;  // the sprite stays on its last frame
      m_state = &TWork_CEffectBasin::Fade;
      return;
    }
  }
  PathStep();
}

void TWork_CEffectBasin::Rings() {
  Fade();
  TimelineStep();
  // The table may just have ended. The rings are through by then: the slowest needs 30 + 96 = 126
  // steps, and this state lasts over 200.
  if (m_state == &TWork_CEffectBasin::Fade) return;
  for (SRing& ring : m_rings) ring.state(&ring);
}

void TWork_CEffectBasin::Fade() {
  // The overlay reaches 255 on the 128th call and the darkness on the 255th, so the sprite is the
  // last to go black. The caps keep both usable as 8-bit colour values.
  m_overlay = m_overlay + 2 > 255 ? 255 : m_overlay + 2;
  m_darkness = m_darkness + 1 > 255 ? 255 : m_darkness + 1;
}

void TWork_CEffectBasin::PathStep() {
  // Segments 0 to 3 use 54 + 78 + 84 + 60 = 276 calls, so the rings are armed on call 277. Segment
  // 4 stays current even after its own count has run out.
  if (m_countdown == 0 && m_segment < 4) {
    ++m_segment;
    if (m_segment == 4) {
      static constexpr INT32 kDelays[kRings] = {30, 20, 10, 0};
      for (int i = 0; i < kRings; ++i) m_rings[i] = SRing{&RingDelay, kDelays[i], 0};
      m_state = &TWork_CEffectBasin::Rings;
    }
    m_countdown = kSegments[m_segment].steps;
    m_angle = kSegments[m_segment].startAngle;
  }
  const SSegment& s = kSegments[m_segment];
  // The centre height is not reloaded per segment but carried on: 68.75 + 43.75 + 90 + 111.25 +
  // 68.75 = 382.5, the height DrawBasin uses for the middle of the rings.
  m_centreY += s.centreYSpeed;
  m_angle += s.angleSpeed;
  m_x = std::cos(m_angle) * s.radiusX + s.centreX;
  m_y = std::sin(m_angle) * s.radiusY + m_centreY;
  if (m_countdown > 0) --m_countdown;
}

void TWork_CEffectBasin::RingDelay(SRing* ring) {
  // Until the ring starts, its radius field holds the remaining delay. A delay of 30 ends on the
  // 30th call, a delay of 0 on the first.
  if (--ring->radius < 1) {
    ring->state = &RingExpand;
    ring->active = 1;
  }
}

void TWork_CEffectBasin::RingExpand(SRing* ring) {
  ring->radius += 2;
  // An active ring thus has a radius of at most 190, which keeps the alpha 190 - radius in
  // DrawBasin from going negative.
  if (ring->radius > 190) {
    ring->state = &RingIdle;
    ring->active = 0;
  }
}

TaskResult BasinInit(CTaskInfo* task) {
  TWork_CEffectBasin* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    LOG_HR(hr);
    return TaskResult::Error;
  }
  work->m_textures.Release();
  work->m_textures.Init();
  hr = work->m_textures.AddTexture(kArchive, kSheet, 1);
  if (FAILED(hr)) {
    LOG_HR(hr);
    return TaskResult::Error;
  }
  hr = work->m_textures.StartLoading();
  if (FAILED(hr)) {
    // The sheet's archive cannot be opened (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &BasinWaitLoaded, nullptr);
  return TaskResult::Continue;
}

TaskResult BasinWaitLoaded(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectBasin>(task);
  if (work == nullptr) return TaskResult::Error;
  // Results other than 1 keep the task waiting; once loading is done, the lookup follows in the
  // same call.
  if (work->m_textures.IsLoadingFinished() != 1) return TaskResult::Continue;
  return BasinFindTextures(task);
}

TaskResult BasinFindTextures(CTaskInfo* task) {
  TWork_CEffectBasin* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    LOG_HR(hr);
    return TaskResult::Error;
  }
  RECT rect{0, 0, 0, 0};
  hr = GetBackgroundTexture(&work->m_background, &rect, 1, 1, nullptr, nullptr);
  if (FAILED(hr)) {
    ReportError(KP_HERE, MissingBackgroundFailure(hr));
    return TaskResult::Error;
  }
  STextureLoadEntry* entry = work->m_textures.FindTexture(kArchive, kSheet);
  if (entry == nullptr || entry->pair.video == nullptr) {
    ReportError(KP_HERE, work->m_textures.EntryFailure(entry, E_INVALIDARG));
    return TaskResult::Error;
  }
  // The pointer is borrowed from the loader's entry, so it may be used only while m_textures keeps
  // that entry.
  work->m_sheet = entry->pair.video;
  SetTaskProcedure(task, &EffectWaitStartStepFirst, nullptr);
  return TaskResult::Continue;
}

TaskResult DrawBasin(CTaskInfo* task) {
  TWork_CEffectBasin* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  const INT32 frame = work->GetFrame();
  // The sheet has eight cells per row: frame 53 is column 5 of row 6, at (400, 360).
  const SQuadRect source{80 * (frame % 8), 60 * (frame / 8), 80, 60};
  CVertex2D sprite;
  sprite.SetRect(1024, 1024, &source, work->m_x, work->m_y, 0.0f, 32.0f, 24.0f, 1.0f, 1.0f, 0.0f);

  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetDiffuseEffectStates(device);
  HRESULT result = S_OK;
  for (const TWork_CEffectBasin::SRing& ring : work->m_rings) {
    if (!ring.active) continue;
    const float r = static_cast<float>(ring.radius);
    const DWORD colour = static_cast<DWORD>(190 - ring.radius) << 24 | 0xD0FFFFu;
    CTransformVertexNT line[41];
    for (int i = 0; i <= 40; ++i) {
      // The remainder gives the last point the same angle as the first, so the line closes without
      // a rounding gap.
      const float angle = static_cast<float>(i % 40) * kPi / 20.0f;
      line[i] = ColouredVertex(512.0f + std::cos(angle) * 237.5f * r / 190.0f,
                               382.5f + std::sin(angle) * 187.5f * r / 190.0f, colour);
    }
    const HRESULT hr =
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, 40, line, sizeof(CTransformVertexNT));
    if (FAILED(hr)) result = hr;
  }
  if (work->m_overlay > 0) {
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    // The shift leaves red, green and blue at 0, so this is black with the overlay as its alpha.
    // The quad comes after the rings and before the sprite, so it does not cover the sprite.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(work->m_overlay) << 24);
    const CTransformVertexNT quad[4] = {
        ColouredVertex(0, 576, 0xFFFFFFFFu), ColouredVertex(0, 0, 0xFFFFFFFFu),
        ColouredVertex(1024, 576, 0xFFFFFFFFu), ColouredVertex(1024, 0, 0xFFFFFFFFu)};
    const HRESULT hr =
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertexNT));
    if (FAILED(hr)) result = hr;
  }
  if (work->m_sheet != nullptr) {
    // The sprite is darkened by multiplication instead: a darkness of 55 leaves 200/255 of each
    // colour. Its alpha comes from the texture alone, so its shape does not turn transparent.
    const DWORD grey = static_cast<DWORD>(255 - work->m_darkness);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | grey << 16 | grey << 8 | grey);
    device->SetFVF(CTransformVertex::kFVF);
    const HRESULT set = sprite.SetTexture(work->m_sheet);
    const HRESULT hr = FAILED(set) ? set : sprite.DrawStrip();
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    if (FAILED(hr)) result = hr;
  }
  if (FAILED(result)) LOG_HR(result);
  return TaskResult::Continue;
}

HRESULT CreateBasinEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectBasin>(slot, scenarioTask, &BasinInit, kEffectMovePriority,
                                              &DrawBasin, kEffectDrawPriority);
}

bool IsBasinFinished(CTaskInfo* task) {
  TWork_CEffectBasin* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  // Turns true once Fade has run 255 times and stays true, because the darkness never drops.
  return work->IsFinished255();
}
