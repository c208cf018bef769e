/*
 * Draws full-screen transitions and a glowing ball over the scene with untextured, pre-transformed
 * triangles and lines. A creator picks a speed or colour and registers a task with a work object.
 * Step then advances m_progress (or the row widths or overlay), and the draw procedure rebuilds
 * its vertices from those values on each call, keeping no geometry of its own. The shared link
 * between stepping and drawing is therefore the work object, whose m_finished flag marks the end.
 * The fog, cut, lattice and door share one clamped counter, while the blind and ball 1 run through
 * member-function states.
 */
#include "Common/EffectControl/Effect/EffectMoment.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

namespace {

constexpr DWORD kBlack = 0xFF000000u;
// Black with zero alpha, so a blend towards kBlack changes only the opacity and never the hue.
constexpr DWORD kClear = 0x00000000u;
constexpr float kPi = 3.14159274f;

// Progress added per step. Divided into the limits of the work classes this sets the duration: the
// fog takes 288 or 144 steps, the cut 13 or 7, the lattice 256 or 128, the door 128 or 64.
constexpr INT32 kFogSpeeds[2] = {4, 8};
constexpr INT32 kCutSpeeds[2] = {4, 8};
constexpr INT32 kKoushiSpeeds[2] = {8, 16};
constexpr INT32 kDoorSpeeds[2] = {8, 16};
// Here the value is a base to which each row adds its own random extra.
constexpr INT32 kSudareSpeeds[2] = {8, 16};

// The count is in primitives, not vertices. DrawPrimitiveUP reads the vertices during the call, so
// callers may pass local arrays. The stride must match the vertex struct.
HRESULT DrawUp(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT count,
               const CTransformVertexNT* vertices) {
  return device->DrawPrimitiveUP(type, count, vertices, sizeof(CTransformVertexNT));
}

// A strip of 2 triangles covering [left, right] x [0, 576] in the colour.
HRESULT DrawBar(IDirect3DDevice9* device, float left, float right, DWORD colour) {
  const CTransformVertexNT quad[4] = {
      ColouredVertex(left, 576, colour), ColouredVertex(left, 0, colour),
      ColouredVertex(right, 576, colour), ColouredVertex(right, 0, colour)};
  return DrawUp(device, D3DPT_TRIANGLESTRIP, 2, quad);
}

// Runs draw inside a 2D scene with the untextured states; Continue always.
template <class Work, class Draw>
TaskResult DrawMoment(CTaskInfo* task, Draw&& draw) {
  Work* work = nullptr;
  // The work is fetched before the scene is opened, so a failure here leaves no scene to close.
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  // Must precede draw: the callbacks set no render states themselves and rely on these for
  // blending their vertex alpha.
  SetDiffuseEffectStates(device);
  const HRESULT hr = draw(device, work);
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

// A strip moving up with the progress: 576 pixels of fade followed by 576 of solid black. At
// progress 0 its top is at y = 576, just below the screen. At 576 the fade fills the screen, and
// at 1152 f is -576, so the solid half covers y 0 to 576.
TaskResult DrawFog(CTaskInfo* task) {
  return DrawMoment<TWork_CEffectFog>(task, [](IDirect3DDevice9* device, TWork_CEffectFog* w) {
    const float f = 576.0f - static_cast<float>(w->GetProgress());
    const CTransformVertexNT strip[6] = {
        ColouredVertex(0, f, kClear),        ColouredVertex(1024, f, kClear),
        ColouredVertex(0, f + 576, kBlack),  ColouredVertex(1024, f + 576, kBlack),
        ColouredVertex(0, f + 1152, kBlack), ColouredVertex(1024, f + 1152, kBlack)};
    return DrawUp(device, D3DPT_TRIANGLESTRIP, 4, strip);
  });
}

// A triangle with its apex off screen at (-1024, 1152), opening around a 36.87 degree diagonal.
// The progress is the opening angle in degrees, half to each side: 0 gives a triangle without
// area, 50 gives edges at 11.87 and 61.87 degrees. The sine is negated because screen y runs
// downwards.
TaskResult DrawCut(CTaskInfo* task) {
  return DrawMoment<TWork_CEffectCut>(task, [](IDirect3DDevice9* device, TWork_CEffectCut* w) {
    const float half = static_cast<float>(w->GetProgress()) / 2.0f;
    const float a1 = (36.87f + half) * 0.0174532924f;
    const float a2 = (36.87f - half) * 0.0174532924f;
    const CTransformVertexNT triangle[3] = {
        ColouredVertex(std::cos(a1) * 2500.0f - 1024.0f, -std::sin(a1) * 2500.0f + 1152.0f, kBlack),
        ColouredVertex(std::cos(a2) * 2500.0f - 1024.0f, -std::sin(a2) * 2500.0f + 1152.0f, kBlack),
        ColouredVertex(-1024.0f, 1152.0f, kBlack)};
    return DrawUp(device, D3DPT_TRIANGLESTRIP, 1, triangle);
  });
}

// 32 columns of 32 pixels, each closing from its right edge to the left while the progress runs
// 1024 past the column's own g. Columns start one after another from the left. The last has g =
// 992, so the limit of 2048 closes it too.
TaskResult DrawKoushi(CTaskInfo* task) {
  return DrawMoment<TWork_CEffectKoushi>(
      task, [](IDirect3DDevice9* device, TWork_CEffectKoushi* w) {
        const INT32 p = w->GetProgress();
        HRESULT result = S_OK;
        for (INT32 k = 0; k < 32; ++k) {
          const INT32 g = 32 * k;
          float left = 0;
          // Holds a closed column at full width; the formula below would go on past 32 pixels.
          if (g < p - 1024) {
            left = static_cast<float>(g);
          } else if (g < p) {
            // Scales 0..1024 of progress to 0..32 pixels. With p = 512 and g = 0 the width is 16,
            // so the bar spans x 16 to 32. The cast to unsigned is sound because this branch has g
            // < p.
            const DWORD width = (static_cast<DWORD>(p - g) * 32) >> 10;
            left = static_cast<float>(g + 32) - static_cast<float>(width);
          } else {
            continue;
          }
          const HRESULT hr = DrawBar(device, left, static_cast<float>(g + 32), kBlack);
          if (FAILED(hr)) result = hr;
        }
        return result;
      });
}

// Solid black from the left edge to p, then a 31.25 pixel fade as a soft leading edge. The two
// middle vertices are shared by both parts; at p = 1024 the fade lies beyond the right edge.
TaskResult DrawDoor(CTaskInfo* task) {
  return DrawMoment<TWork_CEffectDoor>(task, [](IDirect3DDevice9* device, TWork_CEffectDoor* w) {
    const float p = static_cast<float>(w->GetProgress());
    const CTransformVertexNT strip[6] = {
        ColouredVertex(0, 576, kBlack),          ColouredVertex(0, 0, kBlack),
        ColouredVertex(p, 576, kBlack),          ColouredVertex(p, 0, kBlack),
        ColouredVertex(p + 31.25f, 576, kClear), ColouredVertex(p + 31.25f, 0, kClear)};
    return DrawUp(device, D3DPT_TRIANGLESTRIP, 4, strip);
  });
}

TaskResult DrawSudare(CTaskInfo* task) {
  return DrawMoment<TWork_CEffectSudare>(
      task, [](IDirect3DDevice9* device, TWork_CEffectSudare* w) {
        // Nothing before the first step has set the widths.
        if (!w->IsSetUp()) return S_OK;
        // Every row's segment from (0, y) to (width, y), sent as one list.
        std::vector<CTransformVertexNT> lines;
        lines.reserve(2 * TWork_CEffectSudare::kRows);
        for (int y = 0; y < TWork_CEffectSudare::kRows; ++y) {
          lines.push_back(ColouredVertex(0, static_cast<float>(y), kBlack));
          lines.push_back(
              ColouredVertex(static_cast<float>(w->GetWidth(y)), static_cast<float>(y), kBlack));
        }
        return DrawUp(device, D3DPT_LINELIST, TWork_CEffectSudare::kRows, lines.data());
      });
}

// Works through the base class, so one procedure serves both balls; the virtual Draw chooses the
// glow scale, 3 for ball 0 and 2 for ball 1.
TaskResult DrawLightBall(CTaskInfo* task) {
  TWork_IEffectLightBall* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  const HRESULT hr = work->Draw();
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

// Passes the speed to the work in the setup callback. A linear effect's speed starts at 0 and
// would never reach its limit without this.
template <class Work>
HRESULT CreateMoment(CTaskInfo** slot, CTaskInfo* scenarioTask, TaskProcedure draw, INT32 speed,
                     DWORD movePriority, DWORD drawPriority) {
  return CreateEffectTask<Work>(slot, scenarioTask, &EffectStartAtOnce, movePriority, draw,
                                drawPriority, [speed](Work* work) {
                                  // Must be a compile-time choice: the blind does not derive from
                                  // the linear class and has no SetSpeed, and the others have no
                                  // SetBaseSpeed.
                                  if constexpr (std::is_same_v<Work, TWork_CEffectSudare>)
                                    work->SetBaseSpeed(speed);
                                  else
                                    work->SetSpeed(speed);
                                });
}

}  // namespace

INT32 MomentSpeed(const INT32 (&table)[2], INT32 index) {
  // Guards the array access, since the index arrives from the command's value unchecked.
  if (index != 0 && index != 1) {
    LOG_WARNING("warning : speed index %d taken as 0", index);
    index = 0;
  }
  return table[index];
}

// --- steps ----------------------------------------------------------------------------

void TWork_CEffectMomentLinear::Step() {
  m_progress += m_speed;
  if (m_progress >= GetLimit()) {
    m_progress = GetLimit();
    m_finished = 1;
  }
}

void TWork_CEffectSudare::Step() { (this->*m_state)(); }

// Runs as the first step. The random range shrinks down the screen: row 0 adds up to 31 to the
// base speed, row 575 up to 3, so the upper lines tend to run ahead. Leaving this state is also
// what makes IsSetUp true and lets the drawing start.
void TWork_CEffectSudare::SetUp() {
  for (int i = 0; i < kRows; ++i) {
    m_speeds[i] = RandomInt() % ((kRows - i) / 20 + 4) + m_baseSpeed;
    m_widths[i] = m_speeds[i];
  }
  m_state = &TWork_CEffectSudare::Grow;
}

void TWork_CEffectSudare::Grow() {
  for (int i = 0; i < kRows; ++i) m_widths[i] += m_speeds[i];
  // Counts the base speed only, the pace of the slowest possible row. At 1024 even a row with no
  // random extra has crossed the screen; faster rows simply run past the right edge.
  m_progress += m_baseSpeed;
  if (m_progress >= 1024) m_state = &TWork_CEffectSudare::Finish;
}

// Reached one step after the progress hits 1024. With base 8 that is 1 setup step, 128 growing
// steps, then this one.
void TWork_CEffectSudare::Finish() { m_finished = 1; }

// Grows the radius to 515 in 103 steps and sets the flag in the last of them.
void TWork_CEffectLightBall0::Step() {
  m_progress += 5;
  if (m_progress >= 515) {
    m_progress = 515;
    m_finished = 1;
  }
}

void TWork_CEffectLightBall1::Grow() {
  m_progress += 2;
  if (m_progress >= 118) {
    m_progress = 118;
    // The flag is set by the next step, not here: 59 steps of growth, then one to finish.
    m_state = &TWork_CEffectLightBall1::Finish;
  }
}

void TWork_CEffectLightBall1::Flood() {
  // The sum is computed as int, so it cannot wrap as a BYTE would. From 0 the overlay is opaque
  // after 51 steps.
  if (m_overlay + 5 >= 255) {
    m_overlay = 255;
    m_state = &TWork_CEffectLightBall1::Finish;
  } else {
    m_overlay = static_cast<BYTE>(m_overlay + 5);
  }
}

// Clears the flag so that a wait does not see the end of an earlier phase. The radius is kept, so
// growing again from 118 ends at once.
void TWork_CEffectLightBall1::BeginGrowing() {
  m_state = &TWork_CEffectLightBall1::Grow;
  m_finished = 0;
}

// Leaves the radius alone: the ball stays at its current size while the overlay rises over it.
void TWork_CEffectLightBall1::BeginFlooding() {
  m_state = &TWork_CEffectLightBall1::Flood;
  m_finished = 0;
}

// --- the light balls' drawing ------------------------------------------------------------

HRESULT TWork_IEffectLightBall::DrawBall(float scale) {
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return E_FAIL;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetDiffuseEffectStates(device);
  const float r = static_cast<float>(m_progress);
  // Same colour with zero alpha, so the glow's rim fades out without shifting in hue.
  const DWORD clear = m_colour & 0x00FFFFFFu;
  HRESULT result = S_OK;

  // Centre plus 11 rim points for 10 triangles; point 10 lies a full turn on and closes the fan.
  CTransformVertexNT glow[12];
  glow[0] = ColouredVertex(512, 288, m_colour);
  for (int k = 0; k <= 10; ++k) {
    const float angle = static_cast<float>(k) * kPi / 5.0f;
    glow[k + 1] =
        ColouredVertex(512 + std::cos(angle) * r * scale, 288 + std::sin(angle) * r * scale, clear);
  }
  HRESULT hr = DrawUp(device, D3DPT_TRIANGLEFAN, 10, glow);
  if (FAILED(hr)) result = hr;

  CTransformVertexNT disc[34];
  disc[0] = ColouredVertex(512, 288, m_colour);
  for (int k = 0; k <= 32; ++k) {
    // The modulo makes the last rim point use angle 0 again, closing the disc exactly on its first
    // point.
    const float angle = static_cast<float>(k % 32) * kPi / 16.0f;
    disc[k + 1] = ColouredVertex(512 + std::cos(angle) * r, 288 + std::sin(angle) * r, m_colour);
  }
  // Drawn after the glow, so the solid disc covers the glow's inner part. A failed draw does not
  // stop the later ones; the last failure is returned.
  hr = DrawUp(device, D3DPT_TRIANGLEFAN, 32, disc);
  if (FAILED(hr)) result = hr;

  if (m_overlay > 0) {
    // Keeps the ball's colour but replaces its alpha with the overlay's, across the full screen.
    hr = DrawBar(device, 0, 1024, (m_colour & 0x00FFFFFFu) | static_cast<DWORD>(m_overlay) << 24);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

// --- creators ----------------------------------------------------------------------------

HRESULT CreateFogEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex) {
  return CreateMoment<TWork_CEffectFog>(slot, scenarioTask, &DrawFog,
                                        MomentSpeed(kFogSpeeds, speedIndex),
                                        kMomentEffectMovePriority, kMomentEffectDrawPriority);
}

HRESULT CreateCutEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex) {
  return CreateMoment<TWork_CEffectCut>(slot, scenarioTask, &DrawCut,
                                        MomentSpeed(kCutSpeeds, speedIndex),
                                        kMomentEffectMovePriority, kMomentEffectDrawPriority);
}

HRESULT CreateSudareEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex) {
  return CreateMoment<TWork_CEffectSudare>(slot, scenarioTask, &DrawSudare,
                                           MomentSpeed(kSudareSpeeds, speedIndex),
                                           kMomentEffectMovePriority, kMomentEffectDrawPriority);
}

HRESULT CreateKoushiEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex) {
  return CreateMoment<TWork_CEffectKoushi>(slot, scenarioTask, &DrawKoushi,
                                           MomentSpeed(kKoushiSpeeds, speedIndex),
                                           kMomentEffectMovePriority, kMomentEffectDrawPriority);
}

HRESULT CreateDoorEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 speedIndex) {
  return CreateMoment<TWork_CEffectDoor>(slot, scenarioTask, &DrawDoor,
                                         MomentSpeed(kDoorSpeeds, speedIndex),
                                         kMomentEffectMovePriority, kMomentEffectDrawPriority);
}

HRESULT CreateLightBall0Effect(CTaskInfo** slot, CTaskInfo* scenarioTask, DWORD colour) {
  return CreateEffectTask<TWork_CEffectLightBall0>(
      slot, scenarioTask, &EffectStartAtOnce, kMomentEffectMovePriority, &DrawLightBall,
      kMomentEffectDrawPriority,
      [colour](TWork_CEffectLightBall0* work) { work->SetBallColour(colour | 0xFF000000u); });
}

// Needs no setup callback: the work's defaults are white, radius 0 and the idle state, so nothing
// shows until GrowLightBall1 or FloodLightBall1 changes the state.
HRESULT CreateLightBall1Effect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectLightBall1>(slot, scenarioTask, &EffectStartAtOnce,
                                                   kEffectMovePriority, &DrawLightBall,
                                                   kEffectDrawPriority);
}

HRESULT GrowLightBall1(CTaskInfo* task) {
  TWork_CEffectLightBall1* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->BeginGrowing();
  return S_OK;
}

HRESULT FloodLightBall1(CTaskInfo* task) {
  TWork_CEffectLightBall1* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->BeginFlooding();
  return S_OK;
}

HRESULT CreateMomentEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 effect, INT32 value) {
  switch (effect) {
    case MOMENT_EFFECT_FOG: return CreateFogEffect(slot, scenarioTask, value);
    case MOMENT_EFFECT_DOOR: return CreateDoorEffect(slot, scenarioTask, value);
    case MOMENT_EFFECT_KOUSHI: return CreateKoushiEffect(slot, scenarioTask, value);
    case MOMENT_EFFECT_SUDARE: return CreateSudareEffect(slot, scenarioTask, value);
    case MOMENT_EFFECT_CUT: return CreateCutEffect(slot, scenarioTask, value);
    case MOMENT_EFFECT_WHITE_BALL: return CreateLightBall0Effect(slot, scenarioTask, 0xFFFFFFFFu);
    case MOMENT_EFFECT_BLACK_BALL: return CreateLightBall0Effect(slot, scenarioTask, 0xFF000000u);
    // Rejected before a creator is called, so the slot is left as it was.
    default:
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<unsigned>(effect), effect);
      return E_INVALIDARG;
  }
}
