/*
 * Simulates and draws the streaks in two separate passes. FocusLineStep leads through the work's
 * Step to Update, which ages the lines, drops the dead ones and then spawns; FocusLineDraw leads
 * to Draw, which turns the lines left in m_lines into triangles without changing them. The vertex
 * store holds six entries for each line the capacity allows, so SetCapacity has to come before
 * Draw. Setters that move the area or the centre only raise m_geometryChanged, and the next Update
 * recomputes the living lines.
 */
#include "Common/EffectControl/ScreenEffect/FocusLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Lib/app/Guard.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// A value that fits a signed 32-bit whole number once truncated.
bool FitsInt32(double value) {
  // Truncation pulls towards zero, so a value less than one past either limit still fits:
  // 2147483647.9 becomes 2147483647.
  return std::isfinite(value) &&
         value > static_cast<double>(std::numeric_limits<INT32>::min()) - 1.0 &&
         value < static_cast<double>(std::numeric_limits<INT32>::max()) + 1.0;
}

struct SPreset {
  DWORD linesPerSpawn;
  float reachMin, reachMax;
  LONG widthMin, widthMax;
  DWORD opacity, blurOpacity;
};

constexpr SPreset kPresets[kFocusLinePresetCount] = {
    {2, 0.3f, 0.6f, 4, 10, 128, 128},  {3, 0.5f, 0.7f, 4, 10, 148, 200},
    {4, 0.7f, 0.9f, 4, 10, 158, 255},  {2, 0.3f, 0.6f, 8, 20, 128, 128},
    {4, 0.7f, 0.9f, 8, 20, 158, 200},  {3, 0.5f, 0.7f, 8, 20, 148, 255},
    {2, 0.3f, 0.6f, 16, 40, 128, 128}, {3, 0.5f, 0.7f, 16, 40, 148, 200},
    {4, 0.7f, 0.9f, 16, 40, 158, 255}, {6, 0.2f, 0.5f, 4, 40, 128, 128},
    {6, 0.2f, 0.7f, 4, 40, 148, 200},  {6, 0.2f, 1.0f, 4, 40, 158, 255},
};
// Interval and life are in milliseconds. Six lines every 2 ms with a life of 200 ms keep about 600
// lines alive, below the task capacity of 1000.
constexpr DWORD kPresetSpawnInterval = 2;
constexpr DWORD kPresetLineLife = 200;
constexpr DWORD kTaskCapacity = 1000;

}  // namespace

CFocusLine::CFocusLine() { m_lines.reserve(64); }

HRESULT CFocusLine::SetCapacity(DWORD count) {
  KP_FAIL_IF(count == 0 || count > kMaxCapacity, E_INVALIDARG);
  if (m_blur.GetCapacity() == 0) KP_RETURN_IF_FAILED(m_blur.Create(kBlurQuads));
  if (count != m_capacity) {
    std::vector<CTransformVertexNT> vertices;
    // Both allocations come before the old vertices are replaced, so running out of memory leaves
    // the previous vertices and capacity in force.
    try {
      vertices.resize(static_cast<size_t>(count) * 6);
      m_lines.reserve(count);
    } catch (const std::bad_alloc&) {
      return LOG_HR(E_OUTOFMEMORY);
    }
    // Draw rewrites only x, y and colour, so the depth and the rhw of 1, for points already in
    // screen pixels, are set once here.
    for (CTransformVertexNT& v : vertices) {
      v.z = 0.5f;
      v.rhw = 1.0f;
    }
    m_vertices.swap(vertices);
    for (SFocusLine& line : m_lines) ComputeGeometry(line);
    // A smaller list keeps its oldest lines.
    if (m_lines.size() > count) m_lines.resize(count);
  }
  m_capacity = count;
  return S_OK;
}

HRESULT CFocusLine::SetSpawnInterval(DWORD ms) {
  KP_FAIL_IF(ms == 0 || ms > kMaxSpawnInterval, E_INVALIDARG);
  m_spawnInterval = ms;
  return S_OK;
}

HRESULT CFocusLine::SetLinesPerSpawn(DWORD count) {
  KP_FAIL_IF(count == 0 || count > kMaxLinesPerSpawn, E_INVALIDARG);
  m_linesPerSpawn = count;
  return S_OK;
}

HRESULT CFocusLine::SetLineLife(DWORD ms) {
  KP_FAIL_IF(ms == 0 || ms > kMaxLineLife, E_INVALIDARG);
  m_lineLife = ms;
  return S_OK;
}

HRESULT CFocusLine::SetArea(const RECT* area) {
  if (area == nullptr) {
    m_areaLeft = m_areaTop = 0.0f;
    m_areaRight = static_cast<float>(g_Graphics.GetScreenWidth());
    m_areaBottom = static_cast<float>(g_Graphics.GetScreenHeight());
  } else {
    KP_FAIL_IF(area->left >= area->right || area->top >= area->bottom, E_INVALIDARG);
    m_areaLeft = static_cast<float>(area->left);
    m_areaTop = static_cast<float>(area->top);
    m_areaRight = static_cast<float>(area->right);
    m_areaBottom = static_cast<float>(area->bottom);
  }
  m_geometryChanged = 1;
  return S_OK;
}

HRESULT CFocusLine::SetCentre(const POINT* centre) {
  KP_FAIL_IF(!centre, E_INVALIDARG);
  if (centre->x != static_cast<LONG>(m_centreX) || centre->y != static_cast<LONG>(m_centreY))
    m_geometryChanged = 1;
  m_centreX = static_cast<float>(centre->x);
  m_centreY = static_cast<float>(centre->y);
  return S_OK;
}

HRESULT CFocusLine::SetReachRange(float minimum, float maximum) {
  // Stored as whole thousandths, a minimum and a span: 0.3 to 0.6 becomes 300 and 300. The check
  // runs on doubles because casting a NaN or an oversized value to LONG is undefined.
  const double low = std::trunc(static_cast<double>(minimum * 1000.0f));
  const double range = std::trunc(static_cast<double>((maximum - minimum) * 1000.0f));
  KP_FAIL_IF_MSG(
      !std::isfinite(minimum) || !std::isfinite(maximum) || !FitsInt32(low) || !FitsInt32(range),
      E_INVALIDARG, "error : reach range %g..%g", minimum, maximum);
  m_reachMinimum = static_cast<LONG>(low);
  m_reachRange = static_cast<LONG>(range);
  return S_OK;
}

HRESULT CFocusLine::SetWidthRange(LONG minimum, LONG maximum) {
  const INT64 range = static_cast<INT64>(maximum) - minimum;
  KP_FAIL_IF_MSG(
      range < std::numeric_limits<INT32>::min() || range > std::numeric_limits<INT32>::max(),
      E_INVALIDARG, "error : width range %d..%d", minimum, maximum);
  m_widthMinimum = minimum;
  m_widthRange = static_cast<LONG>(range);
  return S_OK;
}

HRESULT CFocusLine::SetOpacity(BYTE opacity) {
  m_opacity = opacity;
  return S_OK;
}

HRESULT CFocusLine::SetColour(DWORD colour) {
  // Red is the low byte: 0x00112233 gives red 0x33, green 0x22 and blue 0x11, which Draw
  // reassembles as 0x332211.
  m_red = static_cast<BYTE>(colour);
  m_green = static_cast<BYTE>(colour >> 8);
  m_blue = static_cast<BYTE>(colour >> 16);
  return S_OK;
}

HRESULT CFocusLine::SetBlurOpacity(DWORD opacity) {
  m_blurOpacity = opacity & 0xFF;
  return S_OK;
}

HRESULT CFocusLine::SetFlags(DWORD flags) {
  m_flags = flags;
  return S_OK;
}

HRESULT CFocusLine::SetSpawning(BYTE flag) {
  if ((flag != 0) != (m_spawning != 0)) m_spawnTime = 0;
  m_spawning = flag != 0;
  return S_OK;
}

// The outer point lies on a circle about the middle of the area that passes outside its corners.
// The tip and side fields are offsets from that point, not positions, so Draw can scale them as
// the line grows.
void CFocusLine::ComputeGeometry(SFocusLine& line) const {
  const float hx = (m_areaRight - m_areaLeft) * 0.5f + line.width;
  const float hy = (m_areaBottom - m_areaTop) * 0.5f + line.width;
  // For an area of 1024 by 576 from the origin and a width of 10, hx is 522, hy 298 and r about
  // 601. Angle 0 then gives the outer point (512, 889), below the bottom edge.
  const float r = std::sqrt(hx * hx + hy * hy);
  line.outerX = (m_areaLeft + m_areaRight) * 0.5f + std::sin(line.angle) * r;
  line.outerY = (m_areaTop + m_areaBottom) * 0.5f + std::cos(line.angle) * r;
  line.tipX = (m_centreX - line.outerX) * line.reach;
  line.tipY = (m_centreY - line.outerY) * line.reach;
  const float length = std::sqrt(line.tipX * line.tipX + line.tipY * line.tipY);
  const float half = line.width * 0.5f;
  // A line of no length has no sides.
  const float nx = length > 0.0f ? line.tipX / length : 0.0f;
  const float ny = length > 0.0f ? line.tipY / length : 0.0f;
  line.sideX = -ny * half;
  line.sideY = nx * half;
  line.oppositeX = -line.sideX;
  line.oppositeY = -line.sideY;
}

HRESULT CFocusLine::SpawnLine() {
  // S_FALSE counts as success, so a full list does not make Update fail; the line is just not
  // spawned.
  if (m_lines.size() >= m_capacity) return S_FALSE;
  SFocusLine line{};
  // The remainder stays below the span, so 300 and 300 give 300..599, a reach of 0.300 to 0.599. A
  // span of 0 must skip the remainder, which would divide by zero.
  const INT64 reach =
      static_cast<INT64>(m_reachMinimum) + (m_reachRange != 0 ? std::rand() % m_reachRange : 0);
  line.reach = static_cast<float>(reach) * 0.001f;
  const INT64 width =
      static_cast<INT64>(m_widthMinimum) + (m_widthRange != 0 ? std::rand() % m_widthRange : 0);
  line.width = static_cast<float>(width);
  line.angle = static_cast<float>(std::rand() % 3600) * (2.0f * kPi / 3600.0f);
  // The colour is copied at birth, so SetColour affects only later lines, while Draw reads the
  // opacity afresh for living ones too.
  line.red = m_red;
  line.green = m_green;
  line.blue = m_blue;
  ComputeGeometry(line);
  m_lines.push_back(line);
  return S_OK;
}

HRESULT CFocusLine::Update(DWORD milliseconds) {
  const bool recompute = m_geometryChanged != 0;
  // Ageing comes before spawning, so new lines are not aged by the step that created them. The
  // current line life applies to living lines, so shortening it can end some at once.
  std::erase_if(m_lines, [&](SFocusLine& line) {
    if (recompute) ComputeGeometry(line);
    line.age += milliseconds;
    if (line.age >= m_lineLife) {
      line.age = m_lineLife;
      line.finished = 1;
      return true;
    }
    line.progress = static_cast<float>(line.age) / static_cast<float>(m_lineLife);
    return false;
  });
  if (m_spawning) {
    m_spawnTime += milliseconds;
    // Leftover time carries over: from 0, a step of 17 ms at an interval of 2 ms spawns eight
    // groups and keeps 1 ms. An interval of 0 would never leave this loop, which is why
    // SetSpawnInterval refuses it.
    while (m_spawnTime >= m_spawnInterval) {
      for (DWORD i = 0; i < m_linesPerSpawn; ++i) KP_RETURN_IF_FAILED(SpawnLine());
      m_spawnTime -= m_spawnInterval;
    }
  }
  if ((m_flags & 2) != 0 && m_blurOpacity != 0) {
    m_pulseTimer += milliseconds;
    if (m_pulseTimer >= kPulseMilliseconds) {
      // The excess is dropped, so steps of 17 ms flip the state every 34 ms, not 30. The first
      // flip selects 1.0, the starting value, so the zoom first changes at the second.
      m_pulseTimer = 0;
      m_pulseState = !m_pulseState;
      m_zoomStep = m_pulseState ? 1.0f : 0.8f;
    }
  } else {
    m_zoomStep = 1.0f;
  }
  m_geometryChanged = 0;
  return S_OK;
}

// The weight rises with k, so later copies are fainter: at 255, copy 0 gets 255 - 115 = 140 and
// copy 5 gets 255 - 228 = 27.
DWORD CFocusLine::BlurCopyOpacity(DWORD k, DWORD blurOpacity) {
  const float w = std::pow(static_cast<float>(k + 1) / 8.0f, 0.38f);
  return blurOpacity - static_cast<DWORD>(static_cast<float>(blurOpacity) * w);
}

// Full for the first half of the life, then falling linearly to 0. At progress 0.75 and opacity
// 128, a is 127 and the result 127 * 128 / 255 = 63.
DWORD CFocusLine::OuterAlpha(float progress, BYTE opacity) {
  DWORD a = 0;
  if (progress < 0.5f)
    a = 255;
  else if (progress < 1.0f)
    a = static_cast<DWORD>((1.0f - progress) * 2.0f * 255.0f);
  return a * opacity / 255;
}

HRESULT CFocusLine::DrawZoomBlur() {
  KP_RETURN_IF_FAILED(screeneffect::CaptureForDraw(ScreenCopyTexture));
  m_blur.Clear();
  m_blur.SetBlendMode(0);
  m_blur.SetTexture(ScreenCopyTexture);
  const RECT source{0, 0, static_cast<LONG>(g_Graphics.GetScreenWidth()),
                    static_cast<LONG>(g_Graphics.GetScreenHeight())};
  const INT x = static_cast<INT>(m_centreX);
  const INT y = static_cast<INT>(m_centreY);
  float z = m_zoomStep;
  DWORD k = 0;
  // Each pair is one shrunken and one enlarged copy. A zoom step of 1.0 gives scales 0.99, 1.01,
  // 0.98, 1.02, 0.97 and 1.03; a step of 0.8 narrows the widest pair to 0.976 and 1.024.
  for (int pair = 0; pair < 3; ++pair) {
    for (float scale : {(100.0f - z) / 100.0f, (100.0f + z) / 100.0f}) {
      const DWORD alpha = BlurCopyOpacity(k++, m_blurOpacity);
      const HRESULT hr = m_blur.AddSpriteEx(x, y, &source, m_centreX, m_centreY, scale, scale, 0.0f,
                                            0xFFFFFF, static_cast<WORD>(alpha));
      if (FAILED(hr)) return LOG_HR(hr);
    }
    z += m_zoomStep;
  }
  const HRESULT hr = m_blur.Draw(&g_Graphics, nullptr);
  m_blur.SetTexture(nullptr);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CFocusLine::Draw() {
  KP_FAIL_IF(m_capacity == 0, KP_E_NO_WORK);
  g_Graphics.ResetViewport();
  g_Graphics.SetupTransforms();
  // The blur goes first so that the lines lie over it, and it is drawn even when no line is alive.
  if (m_flags & 1) KP_RETURN_IF_FAILED(DrawZoomBlur());
  if (m_lines.empty()) return S_OK;
  // The writes below have no bounds check; they rely on SpawnLine and SetCapacity keeping the list
  // within the capacity.
  CTransformVertexNT* v = m_vertices.data();
  for (const SFocusLine& line : m_lines) {
    // The streak reaches full length and width halfway through its life, then keeps its size while
    // OuterAlpha fades it. At progress 0.25, d is 0.5.
    const float d = line.progress < 0.5f ? line.progress * 2.0f : 1.0f;
    const DWORD rgb = DWORD{line.red} << 16 | DWORD{line.green} << 8 | line.blue;
    const D3DCOLOR outer = OuterAlpha(line.progress, m_opacity) << 24 | rgb;
    const float tipX = line.outerX + line.tipX * d, tipY = line.outerY + line.tipY * d;
    const float s1x = line.outerX + line.sideX * d, s1y = line.outerY + line.sideY * d;
    const float s2x = line.outerX + line.oppositeX * d, s2y = line.outerY + line.oppositeY * d;
    // Two triangles share the edge from the outer point to the tip, one for each side. Only the
    // outer point carries alpha; the tip and sides have alpha 0, so the streak thins out towards
    // them.
    const struct {
      float x, y;
      D3DCOLOR colour;
    } corners[6] = {{tipX, tipY, rgb}, {line.outerX, line.outerY, outer},
                    {s1x, s1y, rgb},   {tipX, tipY, rgb},
                    {s2x, s2y, rgb},   {line.outerX, line.outerY, outer}};
    for (const auto& c : corners) {
      v->x = c.x;
      v->y = c.y;
      v->color = c.colour;
      ++v;
    }
  }
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  KP_FAIL_IF(!device, E_FAIL);
  // The vertices are untextured and already in screen space, so a shader or texture left bound by
  // earlier drawing has to go.
  device->SetVertexShader(nullptr);
  device->SetTexture(0, nullptr);
  device->SetFVF(CTransformVertexNT::kFVF);
  GsBlendFunc::SetRenderStateNormalNT(device, m_opacity);
  GsBlendFunc::SetTextureStageNormalNT(device, 0);
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_WRAP0, 0);
  const HRESULT hr =
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(m_lines.size() * 2),
                              m_vertices.data(), sizeof(CTransformVertexNT));
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CTWork_FocusLine::Init(CTaskInfo* task, DWORD duration, const SFocusLineParams& params,
                               BYTE checkSettings) {
  KP_FAIL_IF(!task, E_INVALIDARG);
  m_task = task;
  m_lines = std::make_unique<CFocusLine>();
  CFocusLine& lines = *m_lines;
  const POINT centre{params.centreX, params.centreY};
  // A value refused from here on returns before the procedures are attached, and CreateEffectTask
  // then releases the task.
  KP_RETURN_IF_FAILED(lines.SetCapacity(kTaskCapacity));
  KP_RETURN_IF_FAILED(lines.SetLinesPerSpawn(params.linesPerSpawn));
  KP_RETURN_IF_FAILED(lines.SetSpawnInterval(params.spawnInterval));
  KP_RETURN_IF_FAILED(lines.SetArea(nullptr));
  KP_RETURN_IF_FAILED(lines.SetCentre(&centre));
  KP_RETURN_IF_FAILED(lines.SetLineLife(params.lineLife));
  KP_RETURN_IF_FAILED(lines.SetReachRange(params.reachMin, params.reachMax));
  KP_RETURN_IF_FAILED(lines.SetWidthRange(params.widthMin, params.widthMax));
  KP_RETURN_IF_FAILED(lines.SetOpacity(static_cast<BYTE>(params.opacity)));
  KP_RETURN_IF_FAILED(lines.SetColour(params.colour));
  KP_RETURN_IF_FAILED(lines.SetBlurOpacity(params.blurOpacity & 0xFF));
  KP_RETURN_IF_FAILED(lines.SetFlags(params.flags));
  SetTaskProcedure(task, &FocusLineStep, nullptr);
  SetTaskDrawProcedure(task, &FocusLineDraw, nullptr);
  m_countdown = duration;
  // The flag makes Step honour the countdown; with a duration of 0 the effect runs until End
  // raises it.
  m_ending = duration != 0;
  m_checkSettings = checkSettings;
  return S_OK;
}

// Update runs before the test, so the step that removes the last line also reports the stop. With
// a duration of 100, a life of 200 and steps of 17 ms, spawning ends in step 6 and the lines born
// there die in step 18, twelve steps later.
HRESULT CTWork_FocusLine::Step(DWORD milliseconds, bool* stop) {
  *stop = false;
  KP_RETURN_IF_FAILED(m_lines->Update(milliseconds));
  if (!m_ending) return S_OK;
  if (m_countdown <= milliseconds) {
    m_countdown = 0;
    if (m_lines->IsSpawning()) m_lines->SetSpawning(0);
    *stop = !m_lines->IsSpawning() && m_lines->GetLines().empty();
  } else {
    m_countdown -= milliseconds;
  }
  return S_OK;
}

void CTWork_FocusLine::End() {
  m_ending = 1;
  m_countdown = 0;
  m_lines->SetSpawning(0);
}

HRESULT CreateFocusLineTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration,
                            const SFocusLineParams* params, DWORD movePriority, DWORD drawPriority,
                            BYTE checkSettings) {
  KP_FAIL_IF(!params, E_INVALIDARG);
  return screeneffect::CreateEffectTask<CTWork_FocusLine>(
      slot, parent, "CTWork_FocusLine", movePriority, drawPriority,
      [&](CTaskInfo* task, CTWork_FocusLine* work) {
        return work->Init(task, duration, *params, checkSettings);
      });
}

HRESULT EndFocusLineTask(CTaskInfo* task) {
  CTWork_FocusLine* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->End();
  return S_OK;
}

HRESULT BuildFocusLineParams(SFocusLineParams* out, DWORD preset, const POINT* centre, DWORD colour,
                             BYTE blur, BYTE pulse) {
  KP_FAIL_IF(!out || preset >= kFocusLinePresetCount, E_INVALIDARG);
  const SPreset& p = kPresets[preset];
  SFocusLineParams r{};
  r.spawnInterval = kPresetSpawnInterval;
  r.linesPerSpawn = p.linesPerSpawn;
  r.lineLife = kPresetLineLife;
  r.reachMin = p.reachMin;
  r.reachMax = p.reachMax;
  r.widthMin = p.widthMin;
  r.widthMax = p.widthMax;
  r.opacity = p.opacity;
  r.blurOpacity = p.blurOpacity;
  if (centre) {
    r.centreX = centre->x;
    r.centreY = centre->y;
  } else {
    r.centreX = static_cast<LONG>(g_Graphics.GetScreenWidth()) / 2;
    r.centreY = static_cast<LONG>(g_Graphics.GetScreenHeight()) / 2;
  }
  r.colour = colour;
  if (blur) {
    r.flags |= 1;
    // A pulse without blur is ignored, as it only varies the blur's zoom.
    if (pulse) r.flags |= 2;
  }
  *out = r;
  return S_OK;
}

// Nothing is checked here; the setters refuse bad values when Init applies the record. Lengths are
// hundredths of the way to the focus point, so 30 becomes a reach of 0.3.
SFocusLineParams MakeFocusLineParams(LONG centreX, LONG centreY, DWORD interval,
                                     DWORD linesPerSpawn, DWORD lineLife, LONG lengthMin,
                                     LONG lengthMax, LONG widthMin, LONG widthMax, DWORD opacity,
                                     DWORD colour, DWORD blurOpacity, DWORD flicker) {
  SFocusLineParams r{};
  r.flags = flicker != 0 ? 3 : 1;
  r.centreX = centreX;
  r.centreY = centreY;
  r.spawnInterval = interval;
  r.linesPerSpawn = linesPerSpawn;
  r.lineLife = lineLife;
  r.reachMin = static_cast<float>(lengthMin) / 100.0f;
  r.reachMax = static_cast<float>(lengthMax) / 100.0f;
  r.widthMin = widthMin;
  r.widthMax = widthMax;
  r.opacity = opacity;
  r.colour = colour;
  r.blurOpacity = blurOpacity;
  return r;
}

TaskResult FocusLineStep(CTaskInfo* task) {
  CTWork_FocusLine* work = GetTaskWorkOrReport<CTWork_FocusLine>(task);
  if (work == nullptr) return TaskResult::Error;
  bool stop = false;
  const HRESULT hr = work->Step(screeneffect::FrameStep(), &stop);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  if (stop) task->Stop();
  return TaskResult::Continue;
}

TaskResult FocusLineDraw(CTaskInfo* task) {
  CTWork_FocusLine* work = GetTaskWorkOrReport<CTWork_FocusLine>(task);
  if (work == nullptr) return TaskResult::Error;
  // Only the drawing is skipped; FocusLineStep still runs, so the effect lasts as long as it would
  // when visible.
  if (screeneffect::DrawingSuppressed(work->GetCheckSettings())) return TaskResult::Continue;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  const HRESULT hr = work->GetLines().Draw();
  // A failed draw is logged without returning, so the scene begun above is still ended and the
  // task lives on.
  if (FAILED(hr)) LOG_HR(hr);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}
