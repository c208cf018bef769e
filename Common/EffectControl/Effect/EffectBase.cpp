/*
 * Drives effect tasks in fixed steps of game time and gives them shared fades, wave tables, checks
 * for saved sections and Direct3D states. A waiting procedure watches the start flag;
 * BeginEffectRun then sets the clock and hands the task to EffectRunProcedure, which turns elapsed
 * time into Step calls. Commands reach an effect through its task: they look up the work by class
 * and set a flag or a fade that later moves act on. The wave tables and phase grid are file-wide
 * state and hold zeros until BuildWaveTables has run.
 */
#include "Common/EffectControl/Effect/EffectBase.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"
#include "d3d9/D3D9.h"

DWORD EffectNow() { return g_GameClock.GetClampedTotal(); }

DWORD TWork_IEffectCore::RunElapsedFrames(DWORD now) {
  // Unsigned subtraction keeps the difference right when the clock wraps past 0xFFFFFFFF. With a
  // start of 1000 and now at 1040, elapsed goes 40, 23, 6: two steps, with 6 returned to carry
  // over.
  DWORD elapsed = now - m_clockStart;
  while (elapsed >= m_interval) {
    elapsed -= m_interval;
    Step();
  }
  return elapsed;
}

// --- fade-out ------------------------------------------------------------------------

void CEffectFadeOut::SetFadeOut(DWORD milliseconds) {
  // Counts 60 steps to a second: 500 ms gives 30 steps, which at 17 ms each last 510 ms. The
  // product is taken in 64 bits because it would overflow 32 bits above 71,582,788 ms.
  SetFadeOutFrames(static_cast<DWORD>(static_cast<UINT64>(milliseconds) * 60 / 1000));
}

void CEffectFadeOut::SetFadeOutFrames(DWORD frames) {
  m_length = frames;
  m_countdown = frames;
}

void CEffectFadeOut::StepFadeOut() {
  // Length 0 means no fade is set: the effect stays opaque, and the division below never sees a
  // zero divisor.
  if (m_length == 0) {
    m_alpha = 255;
    return;
  }
  // Stops at 0 instead of wrapping, so further steps keep alpha at 0. With length 30 the first
  // step gives 29 x 255 / 30 = 246.
  if (m_countdown > 0) --m_countdown;
  m_alpha = static_cast<BYTE>(static_cast<UINT64>(m_countdown) * 255 / m_length);
}

void EffectIdleState(void*) {}

// --- wave tables ---------------------------------------------------------------------

namespace {

float g_cosTable[kWaveTableSize];
float g_sinTable[kWaveTableSize];
float g_phaseGrid[kEffectGridRows][kEffectGridColumns];

}  // namespace

void BuildWaveTables() {
  const float pi = 3.14159274f;
  for (int i = 0; i < kWaveTableSize; ++i) {
    // 512 entries of pi / 256 make one full turn, so entry 128 is a quarter turn and entry 511
    // leads back into entry 0.
    const float angle = static_cast<float>(i) * pi / 256.0f;
    g_cosTable[i] = std::cos(angle);
    g_sinTable[i] = std::sin(angle);
  }
  for (auto& row : g_phaseGrid)
    for (float& entry : row) entry = static_cast<float>(RandomInt() % 360) * 0.0174532924f;
}

int WaveTableIndex(float x) {
  const float scaled = x * 57.8f;
  if (!std::isfinite(scaled)) return 0;
  // Truncation toward zero, then the low nine bits of the two's-complement
  // integer: the remainder modulo 512 taken upwards, for any magnitude.
  double remainder = std::fmod(std::trunc(static_cast<double>(scaled)), 512.0);
  // fmod keeps the sign of its first argument. For x = -1, scaled is -57.8, the remainder is -57
  // and the index becomes 455.
  if (remainder < 0) remainder += 512.0;
  return static_cast<int>(remainder) & (kWaveTableSize - 1);
}

float WaveCos(float x) { return g_cosTable[WaveTableIndex(x)]; }
float WaveSin(float x) { return g_sinTable[WaveTableIndex(x)]; }

// There is no range check: row must be 0 to 28 and column 0 to 51.
float WavePhase(int row, int column) { return g_phaseGrid[row][column]; }

// --- task-level operations ------------------------------------------------------------

void LogEffectCreateFailure(const SourceLocation* location) {
  LogPrintf(location, LOG_LEVEL_ERROR, "error");
}

INT32 IsEffectTaskFinished(CTaskInfo* task) {
  TWork_IEffectCore* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), 0);
  return work->IsFinished();
}

HRESULT StartEffectTask(CTaskInfo* task) {
  TWork_IEffect* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->SetStarted(1);
  return S_OK;
}

void StopEffectTask(CTaskInfo* task) {
  if (task != nullptr) task->Stop();
}

void EndEffectTask(CTaskInfo* task) { EndTask(task); }

HRESULT SetPolygonEffectFadeOut(CTaskInfo* task, DWORD milliseconds) {
  TWork_IEffectPolygon* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->SetFadeOut(milliseconds);
  return S_OK;
}

bool IsPolygonEffectFadeOutFinished(CTaskInfo* task) {
  TWork_IEffectPolygon* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  return work->IsFadeOutFinished();
}

HRESULT WriteEffectSection(HANDLE file, const BYTE* bytes, DWORD size) {
  CAttachFileCRC writer(file);
  // Failures arrive as a thrown int32_t and are turned back into an HRESULT, so callers need to
  // test just the return value.
  try {
    writer.Write(bytes, size);
    writer.WriteCrc();
  } catch (int32_t hr) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", writer.GetCount(), writer.GetCount());
    return static_cast<HRESULT>(hr);
  }
  return S_OK;
}

HRESULT ReadEffectSection(HANDLE file, BYTE* bytes, DWORD size) {
  CAttachFileCRC reader(file);
  try {
    reader.Read(bytes, size);
    // The buffer has already been read into when the CRC is checked, so after a failure the caller
    // must not use its contents.
    if (!reader.CheckCrc()) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", reader.GetCount(), reader.GetCount());
      return KP_E_BROKEN_DATA;
    }
  } catch (int32_t hr) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", reader.GetCount(), reader.GetCount());
    return static_cast<HRESULT>(hr);
  }
  return S_OK;
}

// The buffer needs room for valuesSize + 2 bytes. The CRC is stored high byte first, 0x1234 as
// 0x12 then 0x34, which lets CheckEffectSection run the CRC over values and stored CRC together
// and expect 0.
void SealEffectSection(BYTE* bytes, DWORD valuesSize) {
  const WORD crc = Crc16Update(bytes, valuesSize, nullptr);
  bytes[valuesSize] = static_cast<BYTE>(crc >> 8);
  bytes[valuesSize + 1] = static_cast<BYTE>(crc & 0xFF);
}

HRESULT CheckEffectSection(const BYTE* bytes, size_t size, DWORD valuesSize) {
  KP_FAIL_IF(bytes == nullptr, E_INVALIDARG);
  KP_FAIL_IF(size < static_cast<size_t>(valuesSize) + 2, E_FAIL);
  KP_FAIL_IF(Crc16Update(bytes, valuesSize + 2, nullptr) != 0, KP_E_BROKEN_DATA);
  return S_OK;
}

TaskResult WaitEffectTexturesLoaded(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_IEffectAnimation>(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->TextureList().IsLoadingFinished() == 1) SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

// --- shared procedures ---------------------------------------------------------------

void BeginEffectRun(CTaskInfo* task, TWork_IEffectCore* work, bool stepFirst) {
  // The clock starts after the optional step and with no leftover, so time spent loading or
  // waiting is not caught up in a burst of steps.
  if (stepFirst) work->Step();
  work->StartFrameClock(EffectNow(), 0);
  task->Show();
  SetTaskProcedure(task, &EffectRunProcedure, nullptr);
}

TaskResult EffectRunProcedure(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_IEffectCore>(task);
  if (work == nullptr) return TaskResult::Error;
  // The finished flag is not consulted here: a finished effect keeps being stepped until its task
  // is ended or its procedure is switched.
  work->RunClock(EffectNow());
  return TaskResult::Continue;
}

namespace {

TaskResult WaitStart(CTaskInfo* task, bool stepFirst) {
  auto* work = EffectProcedureWork<TWork_IEffect>(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->IsStarted()) BeginEffectRun(task, work, stepFirst);
  return TaskResult::Continue;
}

}  // namespace

TaskResult EffectWaitStartStepFirst(CTaskInfo* task) { return WaitStart(task, true); }
TaskResult EffectWaitStartNoStep(CTaskInfo* task) { return WaitStart(task, false); }

TaskResult EffectStartAtOnce(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_IEffectCore>(task);
  if (work == nullptr) return TaskResult::Error;
  BeginEffectRun(task, work, false);
  return TaskResult::Continue;
}

TaskResult EffectIdleProcedure(CTaskInfo*) { return TaskResult::Continue; }

// --- drawing helpers -----------------------------------------------------------------

bool BeginEffectScene(SceneScope* scene) {
  const HRESULT hr = scene->Begin();
  if (FAILED(hr)) LOG_HR(hr);
  return SUCCEEDED(hr);
}

void SetDiffuseEffectStates(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
}

void SetFadingDiffuseEffectStates(IDirect3DDevice9* device, BYTE alpha) {
  SetDiffuseEffectStates(device);
  // Must follow SetDiffuseEffectStates, whose SELECTARG1 would otherwise undo the modulation;
  // ALPHAARG1 stays diffuse from that call. An alpha of 128 gives the factor 0x80FFFFFF and
  // roughly halves the vertex alpha.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(alpha) << 24 | 0xFFFFFFu);
}

// Colour comes from the texture alone, and the fade scales the texture's alpha. No texture is
// bound here, so the drawing code has to see to that.
void SetFadingTextureEffectStates(IDirect3DDevice9* device, BYTE alpha) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(alpha) << 24 | 0xFFFFFFu);
  device->SetFVF(CTransformVertex::kFVF);
}

TaskResult DrawEffectScene(BYTE alpha, void (*setStates)(IDirect3DDevice9*, BYTE),
                           const std::function<HRESULT(IDirect3DDevice9*)>& draw) {
  SceneScope scene(&g_Graphics);
  // A scene that cannot begin costs this frame's picture but not the task; a failing draw is
  // likewise logged and answered with Continue.
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  setStates(device, alpha);
  const HRESULT hr = draw(device);
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}
