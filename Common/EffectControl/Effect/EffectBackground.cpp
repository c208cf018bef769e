/*
 * Redraws the first background picture through a deformed grid, either waving each point on its
 * own or sliding whole rows sideways. Creating an effect sets its values and builds the
 * trigonometric tables; its first procedure borrows the background's texture and then passes to
 * the shared wait for the start. After that each Step rewrites the grid from the current amplitude
 * and phase, and the draw procedures only read it. Ending an effect turns growth into shrinking
 * and clears the flag that the finished queries return. The wave's values can also be written to a
 * slot file and come back through a game-global record and the normal creator.
 */
#include "Common/EffectControl/Effect/EffectBackground.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"

namespace {

// Pixels per step: a target of 8 is reached on the 27th step, where 8.1 is cut back to 8.
constexpr float kAmplitudeStep = 0.3f;
constexpr float kRasterLimit = 10.0f;
// Each column gives a lower and an upper vertex, so 52 columns make 104 vertices and 102
// triangles.
constexpr int kStripVertices = kEffectGridColumns * 2;

// Moves value toward target by one step; true when it arrived.
bool MoveToward(float* value, float target) {
  // A value already equal to its target takes neither branch and returns false, so an axis at rest
  // does not report an arrival.
  if (target > *value) {
    *value += kAmplitudeStep;
    // The cut to the target stops the value from swinging around it: 0.9 moving to 1 becomes 1.2
    // and then exactly 1.
    if (*value >= target) {
      *value = target;
      return true;
    }
  } else if (target < *value) {
    *value -= kAmplitudeStep;
    if (*value <= target) {
      *value = target;
      return true;
    }
  }
  return false;
}

// Phases are added to on every step without a limit. Unsigned addition wraps, where signed
// overflow would be undefined behaviour.
INT32 WrapAdd(INT32 a, INT32 b) {
  return static_cast<INT32>(static_cast<UINT32>(a) + static_cast<UINT32>(b));
}

// Copying the bits avoids reading the buffer through a float pointer, which would break the
// aliasing rules and could be misaligned.
float FloatAt(const BYTE* bytes) {
  const DWORD bits = GetLe32(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PutFloat(BYTE* bytes, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutLe32(bytes, bits);
}

// Without its background the effect ends the game: the failure is reported.
void TakeBackgroundOf(TWork_IEffectBG* work, POINT* position, TaskResult* result) {
  // The result is written only on failure, so the caller must set it to Continue beforehand and
  // test it afterwards.
  const HRESULT hr = work->TakeBackground(position);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    *result = TaskResult::Error;
  }
}

TaskResult DrawWave(CTaskInfo* task) {
  TWork_CEffectWave* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  // The grid holds positions relative to the picture's top left, so the background's position is
  // added here.
  DrawBackgroundEffect(work, work->GetBackgroundPosition());
  return TaskResult::Continue;
}

// The raster is drawn at the screen origin, which is why RasterInit does not ask for the
// background's position.
TaskResult DrawRaster(CTaskInfo* task) {
  TWork_CEffectRaster* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  DrawBackgroundEffect(work, POINT{0, 0});
  return TaskResult::Continue;
}

// Truncation toward zero, saturated at the ends of the 32-bit range.
INT32 TruncateToInt32(float value) {
  // The negated comparison also catches NaN, which gives 0. Casting a float outside the integer
  // range would be undefined, so both ends are handled before the cast.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  // The bound is 2 to the power 31, which a float holds exactly; INT32_MAX itself has no exact
  // float.
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<INT32>(value);
}

// Step divides by the period, so 0 would put infinities and NaN into the grid. Negative periods
// pass unchanged and reverse the phase shift between neighbours.
INT32 CheckedPeriod(INT32 period) {
  if (period != 0) return period;
  LOG_WARNING("warning : wave period 0 taken as 1");
  return 1;
}

}  // namespace

// --- the background ----------------------------------------------------------------

HRESULT GetBackgroundTexture(CTexture** texture, RECT* rect, BYTE objectType, DWORD localId,
                             DWORD* colour, POINT* position) {
  KP_FAIL_IF(texture == nullptr || rect == nullptr, E_INVALIDARG);
  const DWORD id = MakeAdvObjectId(objectType, localId);
  AdvObject::CObject* object = AdvObject::g_AdvObjectManager.FindObject(id);
  KP_FAIL_IF(object == nullptr, E_FAIL);
  AdvObject::CImageBuffer* buffer = AdvObject::g_AdvObjectManager.GetSharedTexture();
  KP_FAIL_IF(buffer == nullptr || object->GetRecord().handle == AdvObject::kNoImageHandle, E_FAIL);
  CVTexture* video = nullptr;
  KP_RETURN_IF_FAILED(buffer->GetImage(object->GetRecord().handle, &video, rect));
  // The caller's texture pointer is written only after this check. The rectangle was already
  // handed to GetImage, so its content should not be used after a failure.
  KP_FAIL_IF(video == nullptr, E_FAIL);
  *texture = video;
  if (colour != nullptr) {
    // Swaps the red and blue bytes and forces the alpha to opaque: 0x00112233 becomes 0xFF332211.
    const DWORD c = object->GetColour();
    *colour = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
  if (position != nullptr) object->GetPosition(position);
  return S_OK;
}

namespace {
// Guards the path and the failure code as a pair. A code of S_OK means that nothing is recorded.
std::mutex g_missingBackgroundLock;
std::string g_missingBackgroundPath;
HRESULT g_missingBackground = S_OK;
}  // namespace

void SetMissingBackground(const char* path, HRESULT hr) {
  std::lock_guard<std::mutex> guard(g_missingBackgroundLock);
  g_missingBackgroundPath = path != nullptr ? path : "";
  // A success code would read as no record, so it is stored as E_FAIL.
  g_missingBackground = FAILED(hr) ? hr : E_FAIL;
}

void ClearMissingBackground() {
  std::lock_guard<std::mutex> guard(g_missingBackgroundLock);
  g_missingBackgroundPath.clear();
  g_missingBackground = S_OK;
}

HRESULT MissingBackgroundFailure(HRESULT otherwise) {
  // A background that exists now outranks any record kept from before.
  if (AdvObject::g_AdvObjectManager.FindObject(MakeAdvObjectId(1, 1)) != nullptr) return otherwise;
  std::string path;
  HRESULT hr = S_OK;
  {
    // Both values are copied under the lock, which is released before the reporting calls.
    std::lock_guard<std::mutex> guard(g_missingBackgroundLock);
    path = g_missingBackgroundPath;
    hr = g_missingBackground;
  }
  if (SUCCEEDED(hr)) return otherwise;
  NoteDataFileFailure(path.c_str(), hr);
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : no background : file=\"%s\"",
                    DisplayPath(path.c_str()).c_str());
}

HRESULT TWork_IEffectBG::TakeBackground(POINT* position) {
  const HRESULT hr = GetBackgroundTexture(&m_texture, &m_rect, 1, 1, &m_colour, position);
  // The lookup's own code is replaced. If the object exists but has no picture, for example, the
  // result is E_INVALIDARG, because MissingBackgroundFailure finds the object and hands back its
  // argument.
  if (FAILED(hr)) return LOG_HR(MissingBackgroundFailure(E_INVALIDARG));
  return S_OK;
}

HRESULT DrawBackgroundEffect(TWork_IEffectBG* work, POINT offset) {
  SceneScope scene(&g_Graphics);
  KP_RETURN_IF_FAILED(scene.Begin());
  KP_RETURN_IF_FAILED(
      DrawEffectGrid(work->m_texture, work->m_rect, work->m_grid, work->m_colour, offset));
  return S_OK;
}

HRESULT DrawEffectGrid(CTexture* texture, const RECT& rect,
                       const TWork_IEffectBG::SPoint (*grid)[kEffectGridColumns], DWORD colour,
                       POINT offset) {
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  // The width divides both u and v, so the texture page is taken as square. The fallback avoids a
  // null pointer and a division by zero.
  const float edge = texture != nullptr && texture->GsGetWidth() != 0
                         ? static_cast<float>(texture->GsGetWidth())
                         : 1024.0f;
  device->SetTexture(0, texture != nullptr ? texture->GetD3DTexture() : nullptr);
  // With blending off the grid overwrites what lies below, and the blend operation and factors set
  // next do not affect these strips.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The texture is multiplied by the vertex colour, which carries the background object's tint;
  // alpha comes from the texture alone.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetFVF(CTransformVertex::kFVF);

  // The picture's texels from the top left of its rectangle on the page.
  const float left = static_cast<float>(rect.left);
  const float top = static_cast<float>(rect.top);
  // Direct3D 9 puts pixel centres at whole coordinates, so a shift of half a pixel lines texels up
  // with pixels and keeps an undistorted picture sharp.
  const float ox = static_cast<float>(offset.x) - 0.5f;
  const float oy = static_cast<float>(offset.y) - 0.5f;
  CTransformVertex strip[kStripVertices];
  HRESULT result = S_OK;
  for (int r = 0; r + 1 < kEffectGridRows; ++r) {
    for (int j = 0; j < kEffectGridColumns; ++j) {
      // Texture coordinates follow the undistorted 20-pixel grid while the positions move, and
      // that difference is the distortion. Column 3 with left 0 and a width of 1024 always samples
      // u = 60 / 1024.
      const float u = (left + 20.0f * static_cast<float>(j)) / edge;
      const TWork_IEffectBG::SPoint& lower = grid[r + 1][j];
      const TWork_IEffectBG::SPoint& upper = grid[r][j];
      // Lower and upper points alternate, the zigzag order that a triangle strip needs.
      CTransformVertex::Set(&strip[2 * j], ox + lower.x, oy + lower.y, 0.0f, 1.0f, colour, u,
                            (top + 20.0f * static_cast<float>(r + 1)) / edge);
      CTransformVertex::Set(&strip[2 * j + 1], ox + upper.x, oy + upper.y, 0.0f, 1.0f, colour, u,
                            (top + 20.0f * static_cast<float>(r)) / edge);
    }
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kStripVertices - 2, strip,
                                               sizeof(CTransformVertex));
    // A failed strip does not stop the others; the last failure is returned once the texture has
    // been unbound.
    if (FAILED(hr)) result = hr;
  }
  // The texture is only borrowed, so the device should not keep it bound after the draw.
  device->SetTexture(0, nullptr);
  if (FAILED(result)) return LOG_HR(result);
  return S_OK;
}

// --- wave ------------------------------------------------------------------------------

void TWork_CEffectWave::Step() {
  const float px = static_cast<float>(phaseX) * 0.0174f;
  const float py = static_cast<float>(phaseY) * 0.0174f;
  // The angle between neighbouring columns or rows shrinks as the period grows: a period of 100
  // gives 2.0096, one of 200 gives 1.0048. Neither period may be 0 here.
  const float kx = 200.96f / static_cast<float>(periodX);
  const float ky = 200.96f / static_cast<float>(periodY);
  for (int i = 0; i < kEffectGridRows; ++i)
    for (int j = 0; j < kEffectGridColumns; ++j) {
      const float g = WavePhase(i, j);
      // The displacement is added to the point's resting place, so an amplitude of 0 gives the
      // plain grid.
      m_grid[i][j].x =
          WaveCos(g + px + static_cast<float>(j) * kx) * amplitudeX + 20.0f * static_cast<float>(j);
      m_grid[i][j].y =
          WaveSin(g + py + static_cast<float>(i) * ky) * amplitudeY + 20.0f * static_cast<float>(i);
    }
  // Amplitudes move after the grid is built, so the first step of a new wave still shows the
  // picture undistorted.
  if (MoveToward(&amplitudeX, targetX)) m_targetReached = 1;
  if (MoveToward(&amplitudeY, targetY)) m_targetReached = 1;
  phaseX = WrapAdd(phaseX, speedX);
  phaseY = WrapAdd(phaseY, speedY);
}

TaskResult WaveInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectWave>(task);
  if (work == nullptr) return TaskResult::Error;
  POINT position{0, 0};
  TaskResult result = TaskResult::Continue;
  TakeBackgroundOf(work, &position, &result);
  if (result != TaskResult::Continue) return result;
  // The position is read once, here; later moves of the background object are not followed.
  work->m_bgX = position.x;
  work->m_bgY = position.y;
  SetTaskProcedure(task, &EffectWaitStartStepFirst, nullptr);
  return TaskResult::Continue;
}

HRESULT CreateWaveEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 amplitudeX,
                         INT32 amplitudeY, INT32 speedX, INT32 speedY, INT32 periodX,
                         INT32 periodY) {
  // Corrected before the closure below captures the periods by reference, so the work never
  // receives a 0 from here.
  periodX = CheckedPeriod(periodX);
  periodY = CheckedPeriod(periodY);
  return CreateEffectTask<TWork_CEffectWave>(slot, scenarioTask, &WaveInit, kEffectMovePriority,
                                             &DrawWave, kBackgroundEffectDrawPriority,
                                             [&](TWork_CEffectWave* work) {
                                               // Only the targets are set. The current amplitudes
                                               // stay 0, and Step makes the wave grow from rest.
                                               work->targetX = static_cast<float>(amplitudeX);
                                               work->targetY = static_cast<float>(amplitudeY);
                                               work->speedX = speedX;
                                               work->speedY = speedY;
                                               work->periodX = periodX;
                                               work->periodY = periodY;
                                               BuildWaveTables();
                                             });
}

// Later steps walk the amplitudes down to 0 by 0.3 each. The flag has to be cleared because
// arriving at the full amplitude sets it too; the finished query therefore tells of the end only
// after this call.
void EndWaveEffect(CTaskInfo* task) {
  TWork_CEffectWave* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work));
  work->targetX = 0;
  work->targetY = 0;
  // Already at rest: no step would arrive anywhere, so it has ended now.
  work->m_targetReached = work->amplitudeX == 0 && work->amplitudeY == 0 ? 1 : 0;
}

INT32 IsWaveEffectFinished(CTaskInfo* task) {
  TWork_CEffectWave* work = nullptr;
  // A task without this work answers 0, the same as a wave still moving.
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), 0);
  return work->IsTargetReached();
}

// --- raster ---------------------------------------------------------------------------

void TWork_CEffectRaster::Step() {
  for (int i = 0; i < kEffectGridRows; ++i) {
    // One shift per row keeps each row rigid; only x changes, and neighbouring rows differ by 1 in
    // the cosine's argument.
    const float d = WaveCos(static_cast<float>(i) + m_phase) * m_amplitude;
    for (int j = 0; j < kEffectGridColumns; ++j) {
      m_grid[i][j].x = d + 20.0f * static_cast<float>(j);
      m_grid[i][j].y = 20.0f * static_cast<float>(i);
    }
  }
  // Growing by 0.1 a step takes about 100 steps to the limit, after which each step overshoots and
  // is cut back again. When shrinking, the flag is set by the step that falls below 0, so ending a
  // raster still at amplitude 0 finishes on its next step.
  m_amplitude += m_speed;
  if (m_amplitude > kRasterLimit) {
    m_amplitude = kRasterLimit;
    m_targetReached = 1;
  } else if (m_amplitude < 0) {
    m_amplitude = 0;
    m_targetReached = 1;
  }
  // Twenty steps add 1 to the phase, which moves the pattern up by one row.
  m_phase += 0.05f;
}

TaskResult RasterInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectRaster>(task);
  if (work == nullptr) return TaskResult::Error;
  TaskResult result = TaskResult::Continue;
  TakeBackgroundOf(work, nullptr, &result);
  if (result != TaskResult::Continue) return result;
  SetTaskProcedure(task, &EffectWaitStartStepFirst, nullptr);
  return TaskResult::Continue;
}

HRESULT CreateRasterEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectRaster>(slot, scenarioTask, &RasterInit, kEffectMovePriority,
                                               &DrawRaster, kBackgroundEffectDrawPriority,
                                               [](TWork_CEffectRaster*) { BuildWaveTables(); });
}

void EndRasterEffect(CTaskInfo* task) {
  TWork_CEffectRaster* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work));
  // At full amplitude each step sets this flag again, so it is cleared together with the change of
  // direction; the next step goes from 10 to 9.9 and leaves it at 0.
  work->m_targetReached = 0;
  work->m_speed = -0.1f;
}

INT32 IsRasterEffectFinished(CTaskInfo* task) {
  TWork_CEffectRaster* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), 0);
  return work->IsTargetReached();
}

// --- the wave section ----------------------------------------------------------------

void EncodeWaveSection(const TValues_SEffectWave& v, BYTE out[kWaveSectionSize]) {
  PutFloat(out + 0, v.targetX);
  PutFloat(out + 4, v.targetY);
  PutLe32(out + 8, static_cast<DWORD>(v.speedX));
  PutLe32(out + 12, static_cast<DWORD>(v.speedY));
  PutLe32(out + 16, static_cast<DWORD>(v.periodX));
  PutLe32(out + 20, static_cast<DWORD>(v.periodY));
  PutFloat(out + 24, v.amplitudeX);
  PutFloat(out + 28, v.amplitudeY);
  PutLe32(out + 32, static_cast<DWORD>(v.phaseX));
  PutLe32(out + 36, static_cast<DWORD>(v.phaseY));
  // Sealing comes last because the checksum covers all 40 value bytes.
  SealEffectSection(out, kWaveValuesSize);
}

namespace {

// The 40 value bytes into a record: 0x8007049C (logged) for a float that is
// not finite or a period of 0.
HRESULT ParseWaveValues(const BYTE* bytes, TValues_SEffectWave* out) {
  // Parsed into a local first, so a refused section leaves the caller's record unchanged.
  TValues_SEffectWave v;
  v.targetX = FloatAt(bytes + 0);
  v.targetY = FloatAt(bytes + 4);
  v.speedX = static_cast<INT32>(GetLe32(bytes + 8));
  v.speedY = static_cast<INT32>(GetLe32(bytes + 12));
  v.periodX = static_cast<INT32>(GetLe32(bytes + 16));
  v.periodY = static_cast<INT32>(GetLe32(bytes + 20));
  v.amplitudeX = FloatAt(bytes + 24);
  v.amplitudeY = FloatAt(bytes + 28);
  v.phaseX = static_cast<INT32>(GetLe32(bytes + 32));
  v.phaseY = static_cast<INT32>(GetLe32(bytes + 36));
  // A matching checksum does not make the values usable: a NaN amplitude would spread into the
  // grid and never reach its target, and a period of 0 would be a divisor.
  const bool finite = std::isfinite(v.targetX) && std::isfinite(v.targetY) &&
                      std::isfinite(v.amplitudeX) && std::isfinite(v.amplitudeY);
  KP_FAIL_IF(!finite || v.periodX == 0 || v.periodY == 0, KP_E_BROKEN_DATA);
  *out = v;
  return S_OK;
}

}  // namespace

HRESULT DecodeWaveSection(const BYTE* bytes, size_t size, TValues_SEffectWave* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  // The size and checksum are checked before any value byte is parsed.
  KP_RETURN_IF_FAILED(CheckEffectSection(bytes, size, kWaveValuesSize));
  return ParseWaveValues(bytes, out);
}

HRESULT SaveWaveEffect(HANDLE file, CTaskInfo* task) {
  TWork_CEffectWave* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  BYTE section[kWaveSectionSize];
  // The current amplitudes and phases are saved as well, although RestoreWaveEffect does not use
  // them.
  EncodeWaveSection(work->Values(), section);
  KP_RETURN_IF_FAILED(WriteEffectSection(file, section, kWaveValuesSize));
  return S_OK;
}

HRESULT LoadWaveEffect(HANDLE file) {
  return LoadEffectRecord<CGW_EffectWave, kWaveValuesSize>(file, &ParseWaveValues);
}

HRESULT RestoreWaveEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  TValues_SEffectWave v;
  KP_RETURN_IF_FAILED(TakeEffectRecord<CGW_EffectWave>(&v));
  // Targets began as integers in CreateWaveEffect, so truncating them normally loses nothing; the
  // saturation covers values from a file that lie outside the integer range.
  KP_RETURN_IF_FAILED(CreateWaveEffect(slot, scenarioTask, TruncateToInt32(v.targetX),
                                       TruncateToInt32(v.targetY), v.speedX, v.speedY, v.periodX,
                                       v.periodY));
  return S_OK;
}
