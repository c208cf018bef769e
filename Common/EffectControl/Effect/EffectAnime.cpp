/*
 * Plays a looping sequence of full-screen pictures that fades in and out, run as a task whose
 * procedure changes from stage to stage. AnimeInit queues the pictures, AnimeTexturesReady waits
 * for them, AnimeWaitStart holds until the effect is started, and AnimeBegin starts the clock and
 * the fade before AnimeRun takes over. The control functions only change the work record, which
 * the procedures read on their next call, while AnimeDraw draws the current frame from the same
 * record. Saving keeps just the effect number and the fade-in time, so a restored effect loads
 * again and waits for a new start.
 */
#include "Common/EffectControl/Effect/EffectAnime.h"

#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectBase.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/EffectControl/SplitImageQuads.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kArchive[] = "am.bin";
const char* const kPictures[12] = {"Anm591_000.png", "Anm591_002.png", "Anm591_003.png",
                                   "Anm591_005.png", "Anm591_006.png", "Anm591_007.png",
                                   "Anm591_008.png", "Anm591_009.png", "Anm591_010.png",
                                   "Anm591_011.png", "Anm591_012.png", "Anm591_013.png"};
// SetParameters picks a set by effect number minus one. The frame index is used on a table of
// nameCount pictures, so the frame count must not exceed the name count.
const SAnimeParam kParams[2] = {{kPictures, 12, 12, 64, 33}, {kPictures, 12, 12, 127, 150}};

void FaderIdle(SAnimeFader*, DWORD) {}
void FaderDone(SAnimeFader*, DWORD) {}

void FaderRamp(SAnimeFader* f, DWORD now, bool in) {
  // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
  DWORD t = now - f->start;
  if (t >= f->duration) {
    // Clamping makes the last step land exactly on the end value, which is still written below
    // although the fader is already marked done.
    t = f->duration;
    f->current = &FaderDone;
  }
  // The product is formed in 64 bits so that long durations cannot overflow it. With maximum 100,
  // duration 500 and t 250 the part is 50; at t 500 a fade-in ends at 100 and a fade-out at 0.
  const DWORD part = static_cast<DWORD>(static_cast<UINT64>(f->maximum) * t / f->duration);
  f->alpha = static_cast<BYTE>(in ? part : f->maximum - part);
}
void FaderFadeIn(SAnimeFader* f, DWORD now) { FaderRamp(f, now, true); }
void FaderFadeOut(SAnimeFader* f, DWORD now) { FaderRamp(f, now, false); }

// The first call after Setup only records the start time and leaves alpha alone, so a fade is
// timed from the first update and not from the request.
void FaderBegin(SAnimeFader* f, DWORD now) {
  f->current = f->fade;
  f->start = now;
}

}  // namespace

void SAnimeFader::SetMaximum(BYTE a) {
  maximum = a;
  alpha = 0;
}

// Replaces a fade that is still running. A fade-out counts down from the maximum, whatever alpha
// had been reached.
void SAnimeFader::Setup(DWORD milliseconds, bool fadeIn) {
  current = &FaderBegin;
  fade = fadeIn ? &FaderFadeIn : &FaderFadeOut;
  // FaderRamp divides by the duration, so zero becomes one millisecond.
  duration = milliseconds == 0 ? 1 : milliseconds;
}

bool SAnimeFader::IsDone() const { return current == &FaderDone; }

TWork_CEffectAnime::TWork_CEffectAnime() : m_fader{&FaderIdle, &FaderIdle, 0, 1, 0, 0} {}

TWork_CEffectAnime::~TWork_CEffectAnime() {
  // Frees only the table of pointers; the pictures belong to the entries of the texture loader,
  // released next.
  delete[] m_entries;
  m_textures.Release();
}

HRESULT TWork_CEffectAnime::SetParameters(INT32 n) {
  // The unsigned compare covers both ends: 1 and 2 pass, while 0 turns into 0xFFFFFFFF and is
  // refused.
  KP_FAIL_IF(static_cast<DWORD>(n - 1) >= 2, E_INVALIDARG);
  m_param = &kParams[n - 1];
  number = n;
  m_frame = 0;
  m_started = 0;
  m_fader.SetMaximum(static_cast<BYTE>(m_param->maximumAlpha));
  return S_OK;
}

void TWork_CEffectAnime::Advance(DWORD now) {
  m_fader.Call(now);
  DWORD t = now - m_frameStart;
  // Skips as many frames as the time calls for and carries the rest over: with a frame time of 40
  // and 100 elapsed it moves two frames and sets the frame start 20 back from now. A frame time of
  // zero would never leave the loop.
  while (t >= m_param->frameTime) {
    t -= m_param->frameTime;
    if (++m_frame >= m_param->frameCount) m_frame = 0;
  }
  m_frameStart = now - t;
}

// --- procedures ---------------------------------------------------------------------------

TaskResult AnimeInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectAnime>(task);
  if (work == nullptr) return TaskResult::Error;
  CVpakMulTextureLoader& list = work->m_textures;
  list.Release();
  list.Init();
  const SAnimeParam& p = *work->m_param;
  for (INT32 i = 0; i < p.nameCount; ++i) {
    const HRESULT hr = list.AddTexture(kArchive, p.names[i], 1);
    if (FAILED(hr)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), i);
      return TaskResult::Error;
    }
  }
  const HRESULT hr = list.StartLoading();
  if (FAILED(hr)) {
    // A picture of the archive that cannot be opened (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  delete[] work->m_entries;
  // The trailing parentheses set every pointer to null, so an entry not filled in yet can be told
  // apart; AnimeDraw tests for it.
  work->m_entries = new (std::nothrow) CTexture*[p.nameCount]();
  if (work->m_entries == nullptr) {
    LOG_HR(E_OUTOFMEMORY);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &AnimeTexturesReady, nullptr);
  return TaskResult::Continue;
}

TaskResult AnimeTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectAnime>(task);
  if (work == nullptr) return TaskResult::Error;
  // Until loading has finished the procedure stays the same, so the test is repeated on the next
  // call.
  if (work->m_textures.IsLoadingFinished() != 1) return TaskResult::Continue;
  const SAnimeParam& p = *work->m_param;
  for (INT32 i = 0; i < p.nameCount; ++i) {
    STextureLoadEntry* entry = work->m_textures.FindTexture(kArchive, p.names[i]);
    if (entry == nullptr || entry->pair.video == nullptr) {
      ReportError(KP_HERE, work->m_textures.EntryFailure(entry, E_INVALIDARG));
      return TaskResult::Error;
    }
    work->m_entries[i] = entry->pair.video;
  }
  SetTaskProcedure(task, &AnimeWaitStart, nullptr);
  return TaskResult::Continue;
}

TaskResult AnimeWaitStart(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectAnime>(task);
  if (work == nullptr) return TaskResult::Error;
  // Called directly, so the fade is set up in the same call that sees the start mark.
  if (work->IsStarted()) return AnimeBegin(task);
  return TaskResult::Continue;
}

TaskResult AnimeBegin(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectAnime>(task);
  if (work == nullptr) return TaskResult::Error;
  // Taken now so that the time spent loading and waiting does not count as elapsed frames.
  work->m_frameStart = EffectNow();
  work->m_fader.Setup(static_cast<DWORD>(work->fadeInTime), true);
  task->Show();
  SetTaskProcedure(task, &AnimeRun, nullptr);
  return TaskResult::Continue;
}

TaskResult AnimeRun(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectAnime>(task);
  if (work == nullptr) return TaskResult::Error;
  work->Advance(EffectNow());
  return TaskResult::Continue;
}

TaskResult AnimeDraw(CTaskInfo* task) {
  TWork_CEffectAnime* work = nullptr;
  // A missing work record or picture table just skips the drawing; the task goes on.
  if (FAILED(GetTaskWork(task, &work)) || work->m_entries == nullptr) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetFadingTextureEffectStates(device, work->GetAlpha());
  CTransformVertex quad[4];
  InitQuadRhw(quad);
  SetQuadPosition(quad, 1024, 576, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  const SQuadRectF source{0.0f, 0.0f, 1024.0f, 576.0f};
  // The picture fills the top 576 rows of a 1024x1024 texture, so u runs from 0 to 1 and v from 0
  // to 0.5625.
  SetQuadUV(quad, 1024, 1024, &source);
  CTexture* picture = work->m_entries[work->GetFrameIndex()];
  device->SetTexture(0, picture != nullptr ? picture->GetD3DTexture() : nullptr);
  const HRESULT hr =
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertex));
  device->SetTexture(0, nullptr);
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

// --- creator and operations -------------------------------------------------------------------

HRESULT CreateAnimeEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 number) {
  // The scenario task's parent is passed on, not the scenario task itself, and null when there is
  // none. SetParameters supplies the error for a bad number.
  return CreateCheckedEffectTask<TWork_CEffectAnime>(
      slot, scenarioTask != nullptr ? scenarioTask->GetParent() : nullptr, &AnimeInit,
      kEffectMovePriority, &AnimeDraw, kEffectDrawPriority,
      [number](TWork_CEffectAnime* work) { return work->SetParameters(number); });
}

// Has an effect only before AnimeBegin has run, since AnimeRun reads neither the start mark nor
// the fade-in time.
HRESULT StartAnimeEffectFadeIn(CTaskInfo* task, INT32 milliseconds) {
  TWork_CEffectAnime* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->SetStarted();
  work->fadeInTime = milliseconds;
  return S_OK;
}

// Leaves fadeInTime alone, so a restored effect fades in with its saved time.
HRESULT StartAnimeEffect(CTaskInfo* task) {
  TWork_CEffectAnime* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->SetStarted();
  return S_OK;
}

// Changes only the fader: the task keeps running and its frames keep advancing after the fade
// ends.
HRESULT FadeOutAnimeEffect(CTaskInfo* task, DWORD milliseconds) {
  TWork_CEffectAnime* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->Fader().Setup(milliseconds, false);
  return S_OK;
}

// True after a finished fade in either direction, so the caller must know which one it asked for;
// false while a fade is pending or when there is no work record.
bool IsAnimeFadeFinished(CTaskInfo* task) {
  TWork_CEffectAnime* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  return work->Fader().IsDone();
}

bool IsAnimeEffectReady(CTaskInfo* task) {
  TWork_CEffectAnime* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  // Holds only between the end of loading and the start; once the effect runs, the answer is false
  // again.
  return task->GetProcedure() == &AnimeWaitStart;
}

// --- the slot-file section ------------------------------------------------------------------

void EncodeAnimeSection(const TValues_SEffectAnime& v, BYTE out[kAnimeSectionSize]) {
  // Little-endian layout: the number at offset 0 and the fade-in time at offset 4, as
  // ParseAnimeValues reads them.
  PutLe32(out, static_cast<DWORD>(v.number));
  PutLe32(out + 4, static_cast<DWORD>(v.fadeInTime));
  SealEffectSection(out, kAnimeValuesSize);
}

namespace {

// The 8 value bytes into a record (any values are taken).
HRESULT ParseAnimeValues(const BYTE* bytes, TValues_SEffectAnime* out) {
  out->number = static_cast<INT32>(GetLe32(bytes));
  out->fadeInTime = static_cast<INT32>(GetLe32(bytes + 4));
  return S_OK;
}

}  // namespace

HRESULT DecodeAnimeSection(const BYTE* bytes, size_t size, TValues_SEffectAnime* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  // The section is checked before parsing, so a failed check leaves the output record untouched.
  KP_RETURN_IF_FAILED(CheckEffectSection(bytes, size, kAnimeValuesSize));
  return ParseAnimeValues(bytes, out);
}

HRESULT SaveAnimeEffect(HANDLE file, CTaskInfo* task) {
  TWork_CEffectAnime* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  BYTE section[kAnimeSectionSize];
  // Only the value part of the work record is passed; frame, fader and start mark are not saved.
  EncodeAnimeSection(*work, section);
  KP_RETURN_IF_FAILED(WriteEffectSection(file, section, kAnimeValuesSize));
  return S_OK;
}

HRESULT LoadAnimeEffect(HANDLE file) {
  return LoadEffectRecord<CGW_EffectAnime, kAnimeValuesSize>(file, &ParseAnimeValues);
}

HRESULT RestoreAnimeEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  TValues_SEffectAnime v;
  KP_RETURN_IF_FAILED(TakeEffectRecord<CGW_EffectAnime>(&v));
  // Creation runs SetParameters, which refuses a saved number other than 1 or 2 and clears the
  // start mark. The fade-in time is not part of that and is copied afterwards.
  KP_RETURN_IF_FAILED(CreateAnimeEffect(slot, scenarioTask, v.number));
  TWork_CEffectAnime* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(*slot, &work));
  work->number = v.number;
  work->fadeInTime = v.fadeInTime;
  return S_OK;
}
