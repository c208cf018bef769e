/*
 * Plays one staff roll as a task, from loading its pictures to a fade to black. Init has to
 * succeed first: it queues the picture loads, fixes the scroll geometry and builds the background
 * keys. After that, Move steps a state machine and stores line places, background key and fade
 * time, and Draw turns these into a frame. The two passes also share a flag on each picture slot:
 * drawing sets it, and the next Move frees the video texture of a line picture whose flag is
 * clear.
 */
#include "Game/StaffRole/StaffRoleWork.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Common/AnimationControl/LinearMotion.h"
#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/FrameServices.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "d3dx9/D3DX9.h"

namespace {

constexpr const char* kArchive = "gd.arc";
constexpr const char* kContainer = "StaffRole.4ag";
constexpr DWORD kLoadTimeLimitMs = 1000;
constexpr DWORD kMovePriority = 10;
constexpr DWORD kDrawPriority = 100;
constexpr INT32 kMusicVolume = 256;
constexpr HRESULT kSlotBusy = static_cast<HRESULT>(0x80071392u);  // HRESULT_FROM_WIN32(5010)

// The drum of the reflection.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kLowestAngle = -25.0f;  // a line at the bottom edge
constexpr float kHighestAngle = 10.0f;  // a line at the top edge
constexpr float kAngleSpan = kHighestAngle - kLowestAngle;
constexpr float kDrumRadius = 1728.0f;
constexpr float kBrightnessPeak = 1.5f;
struct SRgb {
  float r, g, b;
};
// Channel values from 0 to 255 that Gradient blends between: kNear at a brightness of 1 or more,
// kMiddle at 0.5, kFar at 0 or less.
constexpr SRgb kNear{100, 60, 40}, kMiddle{50, 30, 20}, kFar{0, 0, 0};

HRESULT DefaultMusicRequest(INT32 operation, INT32 number, bool loop, INT32 fadeTime,
                            INT32 volume) {
  return AdvSound::BgmRequest(operation, number, loop, fadeTime, volume);
}
const SStaffRoleMusic kDefaultMusic{&DefaultMusicRequest, &AdvSound::IsBgmPlaying};
// Never null, since SetStaffRoleMusic puts the default back for a null argument; RunState calls
// through it without a check.
const SStaffRoleMusic* g_music = &kDefaultMusic;

void LogParam(HRESULT hr, INT32 value) {
  LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)",
             static_cast<DWORD>(value), value);
}

// Two straight pieces that meet at k = 0.5, with k outside 0..1 held at the end values. For red
// (100, 50, 0), k = 0.75 gives 50 + 50 * 0.25 * 2 = 75.
float Gradient(float k, float nearValue, float middle, float farValue) {
  if (k > 1.0f) return nearValue;
  if (k > 0.5f) return middle + (nearValue - middle) * (k - 0.5f) * 2.0f;
  if (k > 0.0f) return farValue + (middle - farValue) * k * 2.0f;
  return farValue;
}

CTWork_StaffRole* Work(CTaskInfo* task) {
  CTWork_StaffRole* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

}  // namespace

void SetStaffRoleMusic(const SStaffRoleMusic* music) { g_music = music ? music : &kDefaultMusic; }

// --- picture slots ----------------------------------------------------------------------------

bool CSRImage::HasPicture() const {
  return IsPending() || (system != nullptr && GsGetD3DObject(system) != nullptr);
}

// Leaves the system texture alone, so MakeReady can upload the picture again without another load.
// Does nothing when there is no video texture.
void CSRImage::ReleaseVideo() {
  if (!video) return;
  video->DetachSource();
  g_Graphics.DeleteTexture(video);
  video = nullptr;
}

// The order matters: the job goes first because it was given the system texture, the size array
// and the reader's handle, and the video texture goes before the system texture that is its
// source. The slot ends up empty and can be loaded again.
void CSRImage::Release() {
  if (IsPending()) {
    // Closing a job cancels and awaits it; the worker's pause state stays.
    const bool wasPaused = g_ThreadWorker.IsPaused();
    g_ThreadWorker.CloseJob(job);
    if (wasPaused != g_ThreadWorker.IsPaused()) g_ThreadWorker.SetPaused(wasPaused);
    job = 0xFFFFFFFFu;
  }
  ReleaseVideo();
  delete system;
  system = nullptr;
  if (reader) {
    reader->Close();
    delete reader;
    reader = nullptr;
  }
  size[0] = size[1] = 0;
  used = false;
}

// --- layout -------------------------------------------------------------------------------------

HRESULT ComputeStaffRoleGeometry(const SStaffRoleDef& def, SStaffRoleGeometry* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  // Times that would make the layout divide by zero are not valid data.
  KP_FAIL_IF(def.scrollTime == 0 || def.enterTime == def.leaveTime, E_INVALIDARG);
  *out = SStaffRoleGeometry{};
  if (def.lineCount == 0) return S_OK;
  double sum = 0;
  for (DWORD i = 0; i < def.lineCount; ++i) sum += def.lines[i].advance;
  const double height = CTWork_StaffRole::kScreenHeight;
  // The speed carries the text from the bottom edge at enterTime to fully past the top at
  // leaveTime, and the lead is the distance scrolled before it enters. With advances summing to
  // 1424, enterTime 2000 and leaveTime 12000, speed is 2000 / 10000 = 0.2, lead 400, totalLength
  // 2400 and startY 976.
  const double speed = (sum + height) / (static_cast<double>(def.leaveTime) - def.enterTime);
  const double lead = def.enterTime * speed;
  out->totalLength = sum + height + lead;
  out->startY = static_cast<INT32>(height + lead);
  return S_OK;
}

void PlaceStaffRoleLines(const SStaffRoleDef& def, const SStaffRoleGeometry& geometry,
                         DWORD elapsed, SStaffRoleLinePlace* places) {
  if (def.scrollTime == 0) return;
  // The whole length passes in scrollTime. With totalLength 2400, startY 976 and scrollTime 12000,
  // an elapsed time of 2000 gives s = 400, which puts the first line at y = 576, the bottom edge.
  // Times past scrollTime simply scroll on.
  const double s = static_cast<double>(elapsed) / def.scrollTime * geometry.totalLength;
  double y = geometry.startY - s;
  for (DWORD i = 0; i < def.lineCount; ++i) {
    const SStaffRoleLine& line = def.lines[i];
    INT32 x = def.x;
    // Align 1 centres the line on def.x and 2 puts its last pixel there; other values start it
    // there. For x = 400 and width 100 the left edge is 350, 301 or 400.
    if (def.align == 1)
      x = def.x - (line.width >> 1);
    else if (def.align == 2)
      x = def.x - (line.width - 1);
    places[i].x = static_cast<float>(x);
    places[i].y = static_cast<float>(y);
    // The sum runs in double and is narrowed only when stored, so rounding does not build up down
    // a long list.
    y += line.advance;
  }
}

// The window holds the current key at index 1 and the next at index 2; with either value absent
// there is nothing to blend and out stays untouched. The length check guards the casts below.
bool InterpolateStaffRoleKey(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength) {
  if (out == nullptr || valueLength != sizeof(SStaffRoleKey) || window[1].value == nullptr ||
      window[2].value == nullptr)
    return false;
  const SStaffRoleKey& p = *static_cast<const SStaffRoleKey*>(window[1].value);
  const SStaffRoleKey& q = *static_cast<const SStaffRoleKey*>(window[2].value);
  SStaffRoleKey v = p;
  const auto step = [t](INT32 a, INT32 b) { return FixedMulAdd16(a, b - a, t); };
  v.x1 = step(p.x1, q.x1);
  v.y1 = step(p.y1, q.y1);
  v.alpha1 = step(p.alpha1, q.alpha1);
  v.x2 = step(p.x2, q.x2);
  v.y2 = step(p.y2, q.y2);
  v.alpha2 = step(p.alpha2, q.alpha2);
  *static_cast<SStaffRoleKey*>(out) = v;
  return true;
}

// --- the reflection -------------------------------------------------------------------------

bool StaffRoleReflectionAngle(float y, float* degrees) {
  const float h = static_cast<float>(CTWork_StaffRole::kScreenHeight);
  // Maps y linearly to an angle: 576 gives -25, 288 gives -7.5 and 0 gives 10. Only the line's top
  // edge is tested, so the reflection ends once that edge leaves the screen, even if the rest of
  // the line still shows.
  const float a = kLowestAngle - ((y - h) / h) * kAngleSpan;
  if (a < kLowestAngle || a > kHighestAngle) return false;
  if (degrees) *degrees = a;
  return true;
}

// Half a sine wave over the angle range, scaled by 1.5, so the reflection is black at both screen
// edges and brightest between. At -7.5 degrees t = 0.5 and k = 1.5, which gives kNear, 0xFF643C28;
// at -25 degrees k = 0 gives 0xFF000000.
DWORD StaffRoleReflectionColour(float degrees) {
  const float t = (degrees - kLowestAngle) / kAngleSpan;
  const float k = std::sin(t * kPi) * kBrightnessPeak;
  const auto channel = [k](float n, float m, float f) {
    return static_cast<DWORD>(static_cast<INT32>(Gradient(k, n, m, f))) & 0xFFu;
  };
  return 0xFF000000u | (channel(kNear.r, kMiddle.r, kFar.r) << 16) |
         (channel(kNear.g, kMiddle.g, kFar.g) << 8) | channel(kNear.b, kMiddle.b, kFar.b);
}

void BuildStaffRoleReflection(const RECT& src, UINT edge, float degrees, DWORD colour,
                              SStaffRoleReflectVertex out[6]) {
  // One edge length divides both u and v, so the mapping relies on a square texture. An edge of 0
  // is taken as 1 to avoid dividing by zero.
  const float e = static_cast<float>(edge ? edge : 1);
  const float w = static_cast<float>(src.right - src.left);
  // Half the height, because the quad is centred on y = 0 before it is moved; its left side stays
  // at x = 0 whatever the line's own x.
  const float h = static_cast<float>(src.bottom - src.top) * 0.5f;
  const float u0 = src.left / e, u1 = src.right / e, v0 = src.top / e, v1 = src.bottom / e;
  const SStaffRoleReflectVertex quad[6] = {
      {0, h, 0, colour, u0, v0}, {w, h, 0, colour, u1, v0},  {0, -h, 0, colour, u0, v1},
      {w, h, 0, colour, u1, v0}, {w, -h, 0, colour, u1, v1}, {0, -h, 0, colour, u0, v1},
  };
  // Translation to the drum's surface, then the turn about the x axis (row
  // vectors, as the matrices of D3DX multiply).
  const float a = degrees * kPi / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  for (int i = 0; i < 6; ++i) {
    out[i] = quad[i];
    // At 0 degrees the quad's centre stays at y = 0, z = -1728. At 10 degrees it turns to about y
    // = 300, z = -1702, so lines higher on the screen sit higher on the drum.
    const float y = quad[i].y, z = quad[i].z - kDrumRadius;
    out[i].y = y * c - z * s;
    out[i].z = y * s + z * c;
  }
}

// --- the work ------------------------------------------------------------------------------------

CTWork_StaffRole::~CTWork_StaffRole() { ReleaseAll(); }

// Deleting the slots runs their destructors, which close pending load jobs. The sequencer holds
// the sequence it was given, so it is released first. Pointers and count are reset, so a second
// call is harmless.
void CTWork_StaffRole::ReleaseAll() {
  delete[] m_images;
  m_images = nullptr;
  m_slotCount = 0;
  delete[] m_lines;
  m_lines = nullptr;
  m_sequencer.Release();
  m_sequence.Release();
}

// Can be called again on the same object, since it starts by releasing everything. An error
// returns at once and leaves what was already built to ReleaseAll. The start state is set last, so
// a new object whose setup fails stays idle.
HRESULT CTWork_StaffRole::Init(CTaskInfo* task, DWORD rollIndex, const SStaffRolePictureSet& set) {
  KP_FAIL_IF(task == nullptr || set.SlotCount() <= 0, E_INVALIDARG);
  ReleaseAll();
  m_images = new (std::nothrow) CSRImage[static_cast<size_t>(set.SlotCount())];
  KP_FAIL_IF(m_images == nullptr, E_OUTOFMEMORY);
  m_slotCount = set.SlotCount();
  m_set = set;
  m_task = task;
  m_roll = rollIndex;

  task->SetPriority(kMovePriority);
  SetTaskDrawPriority(task, kDrawPriority);
  SetTaskProcedure(task, &StaffRoleMove, nullptr);
  SetTaskDrawProcedure(task, &StaffRoleDraw, nullptr);
  // Stays hidden until the start state has placed the lines and read the first background.
  task->Hide();

  m_def = set.def;
  KP_FAIL_IF(m_def == nullptr, E_INVALIDARG);
  if (m_def->lineCount != 0) {
    m_lines = new (std::nothrow) SStaffRoleLinePlace[m_def->lineCount];
    KP_FAIL_IF(m_lines == nullptr, E_OUTOFMEMORY);
    for (DWORD i = 0; i < m_def->lineCount; ++i) {
      const SStaffRoleLine& line = m_def->lines[i];
      m_lines[i].src = {line.srcX, line.srcY, line.srcX + line.width, line.srcY + line.height};
      // A line whose picture is not in the set gets slot -1. It still takes its advance in the
      // layout, but both drawing passes skip it.
      m_lines[i].slot = m_set.HoldsPicture(line.picture) ? m_set.SlotOfPicture(line.picture) : -1;
    }
  }
  m_background = SStaffRoleKey{};
  m_drawMode = 0;
  KP_RETURN_IF_FAILED(ComputeStaffRoleGeometry(*m_def, &m_geometry));
  KP_RETURN_IF_FAILED(QueuePictures());
  KP_RETURN_IF_FAILED(BuildKeyFrames());
  m_state = kStart;
  m_skip = 0;
  return S_OK;
}

// Slots are filled in the order line pictures, shared pictures, extras, which must agree with the
// slot numbers the picture set hands out. The first failure ends the loops, yet the worker is
// still resumed if it was running before.
HRESULT CTWork_StaffRole::QueuePictures() {
  // Every job is queued before any of them runs.
  const bool wasPaused = g_ThreadWorker.IsPaused();
  g_ThreadWorker.Pause();
  HRESULT hr = S_OK;
  for (INT32 p = m_set.firstLine; SUCCEEDED(hr) && p <= m_set.lastLine; ++p)
    hr = LoadPicture(p - m_set.firstLine, p);
  // Without lines the shared pictures are not loaded; their slots stay empty and MakeReady returns
  // false for them.
  if (m_def->lineCount != 0)
    for (INT32 p = m_set.firstShared; SUCCEEDED(hr) && p <= m_set.lastShared; ++p)
      hr = LoadPicture(m_set.LineCount() + (p - m_set.firstShared), p);
  // An extra of -1 means no picture, and its slot stays empty.
  for (INT32 k = 0; SUCCEEDED(hr) && k < 4; ++k)
    if (m_set.extra[k] != -1) hr = LoadPicture(m_set.SlotOfExtra(k), m_set.extra[k]);
  if (!wasPaused) g_ThreadWorker.Resume();
  return hr;
}

HRESULT CTWork_StaffRole::LoadPicture(INT32 slot, INT32 picture) {
  CSRImage* image = GetSlot(slot);
  KP_FAIL_IF(image == nullptr, E_INVALIDARG);
  if (image->HasPicture()) {
    LogParam(E_FAIL, picture);
    return E_FAIL;
  }
  KP_FAIL_IF(image->IsPending(), kSlotBusy);
  // Clears what an earlier failed load may have left, such as its closed reader, before the
  // pointers are overwritten.
  image->Release();
  image->reader = new (std::nothrow) CArchiveReader();
  image->system = new (std::nothrow) CSTexture();
  KP_FAIL_IF(image->reader == nullptr || image->system == nullptr, E_OUTOFMEMORY);
  // The reader has to stay open while the job runs, because the job reads through its handle.
  // MakeReady closes it after the wait, or Release does.
  HRESULT hr = OpenArchiveContent(image->reader, kArchive, kContainer);
  if (SUCCEEDED(hr))
    hr = QueueLoad4agTexture(image->system, image->size, image->reader->GetHandle(),
                             static_cast<UINT>(picture), true, 0, 0, static_cast<D3DFORMAT>(0),
                             kContainer, nullptr, 0, &image->job, kLoadTimeLimitMs);
  if (FAILED(hr)) {
    // With no job recorded the slot does not count as pending, so nothing waits on a load that was
    // never queued. The objects made above stay with the slot until its Release.
    image->job = 0xFFFFFFFFu;
    LogParam(hr, picture);
    return hr;
  }
  return S_OK;
}

HRESULT CTWork_StaffRole::BuildKeyFrames() {
  std::vector<SKeyFrameInput> keys(m_def->keyCount);
  for (DWORD i = 0; i < m_def->keyCount; ++i) {
    // Frame 0 has no frame before it: its length is never run through, and
    // a length of 0 is given to the sequence as 1.
    const INT32 length = m_def->keys[i].length;
    keys[i] = {i == 0 ? std::max(length, 1) : length, 0, &m_def->keys[i]};
  }
  KP_FAIL_IF(!m_sequence.Create(m_def->keyCount, keys.data(), KEYFRAME_REPEAT_ONCE), E_FAIL);
  // One track whose values are whole SStaffRoleKey records, the only size InterpolateStaffRoleKey
  // accepts.
  KP_FAIL_IF(!m_sequencer.Create(1, sizeof(SStaffRoleKey)), E_FAIL);
  KP_FAIL_IF(!m_sequencer.SetSequence(0, &m_sequence), E_FAIL);
  m_sequencer.SetInterpolator(&InterpolateStaffRoleKey);
  KP_FAIL_IF(!m_sequencer.SetAndStart(0, 0), E_FAIL);
  return S_OK;
}

// Blocks until the slot's load is done, so the first frame that needs a picture may wait for the
// worker. Later calls return quickly, or upload again from the system texture if Move has freed
// the video texture.
bool CTWork_StaffRole::MakeReady(INT32 slot) {
  CSRImage* image = GetSlot(slot);
  if (image == nullptr) return false;
  if (image->IsPending()) {
    HRESULT hr = g_ThreadWorker.WaitForJob(image->job);
    if (SUCCEEDED(hr)) hr = g_ThreadWorker.PollJobResult(image->job);
    // Cleared before the result is looked at, so a failed load is waited for only once.
    image->job = 0xFFFFFFFFu;
    if (image->reader) image->reader->Close();
    // A success code other than S_OK also counts as a failed load and is logged as E_FAIL.
    if (hr != S_OK) {
      LOG_HR(FAILED(hr) ? hr : E_FAIL);
      delete image->system;  // a failed picture is left out from now on
      image->system = nullptr;
      return false;
    }
  }
  if (image->system == nullptr || GsGetD3DObject(image->system) == nullptr) return false;
  if (image->video == nullptr) {
    CVTexture* video = nullptr;
    HRESULT hr = g_Graphics.CreateTexture(&video, image->system->GsGetWidth(), 1,
                                          static_cast<D3DFORMAT>(0), false, "UnKnown");
    if (SUCCEEDED(hr) && video == nullptr) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      // Stored before the source is set, so that ReleaseVideo can free the texture if a later step
      // fails.
      image->video = video;
      hr = video->SetSource(image->system);
      if (SUCCEEDED(hr)) hr = video->Update(true);
    }
    if (FAILED(hr)) {
      LOG_HR(hr);
      image->ReleaseVideo();
      return false;
    }
  }
  image->used = true;
  return true;
}

// --- states ------------------------------------------------------------------------------------

void CTWork_StaffRole::AdvanceClock() {
  const DWORD now = GetFrameServices()->Now();
  m_step = now - m_lastTime;
  m_elapsed += m_step;
  m_lastTime = now;
}

// Later rules override earlier ones, so their order matters. A roll that is not skippable ignores
// ordinary skip input, but left click and decide held together come last and skip even that one.
void CTWork_StaffRole::DecideSkip() {
  m_skip = IsSkipInput() ? 1 : 0;
  // Holding fast-forward does not skip the roll; pressing it does.
  if (g_InputPlus.IsHeld(kInputFastForwardAll) && !g_InputPlus.IsPressed(kInputFastForwardAll))
    m_skip = 0;
  if (!m_def->skippable) m_skip = 0;
  if (g_InputPlus.IsHeld(kInputLeftClick) && g_InputPlus.IsHeld(kInputDecide)) m_skip = 1;
}

void CTWork_StaffRole::PlaceAndReadBackground() {
  if (m_lines) PlaceStaffRoleLines(*m_def, m_geometry, m_elapsed, m_lines);
  SStaffRoleKey value{};
  // When the sequencer has no value the previous background stays.
  if (m_sequencer.GetValue(&value)) m_background = value;
}

// Runs one state per tick; a new state takes effect on the next tick. Lines and backgrounds are
// placed only in the start and scroll states, so the picture stands still under the fade.
HRESULT CTWork_StaffRole::RunState() {
  switch (m_state) {
    case kStart: {
      m_lastTime = GetFrameServices()->Now();
      m_elapsed = 0;
      m_fadeElapsed = 0;
      PlaceAndReadBackground();
      m_task->Show();
      // A failed music request is only logged, and the roll goes on without it.
      KP_LOG_IF_FAILED(
          g_music->request(AdvSound::SOUND_REQUEST_PLAY, m_def->music, false, 0, kMusicVolume));
      m_state = kScroll;
      return S_OK;
    }
    case kScroll:
      AdvanceClock();
      DecideSkip();
      if (m_elapsed >= m_def->endTime || m_skip) m_state = kFinish;
      // Capped because a step above 0x7FFFFFFF would turn negative as INT32.
      m_sequencer.Advance(static_cast<INT32>(std::min<DWORD>(m_step, 0x7FFFFFFF)));
      PlaceAndReadBackground();
      return S_OK;
    case kFinish:
      AdvanceClock();
      m_fadeElapsed = 0;
      if (g_music->playing(m_def->music)) {
        KP_LOG_IF_FAILED(g_music->request(AdvSound::SOUND_REQUEST_STOP, m_def->music, false,
                                          static_cast<INT32>(m_def->fadeTime), kMusicVolume));
      }
      m_state = kFadeOut;
      return S_OK;
    case kFadeOut:
      AdvanceClock();
      // Adds the game clock's clamped step and not m_step, so the fade runs apart from m_elapsed.
      // A fadeTime of 0 ends on the first tick here.
      m_fadeElapsed += g_GameClock.GetClampedStep();
      if (m_fadeElapsed >= m_def->fadeTime) {
        m_fadeElapsed = m_def->fadeTime;
        m_task->Stop();
        // Idle does nothing, so a further tick cannot stop the task twice.
        m_state = kIdle;
      }
      return S_OK;
    default: return S_OK;
  }
}

TaskResult CTWork_StaffRole::Move() {
  const HRESULT hr = RunState();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // Only the line pictures drawn since the last pass keep their video textures.
  for (INT32 slot = 0; slot < m_set.LineCount() && slot < m_slotCount; ++slot) {
    // The flag is cleared here and set again by MakeReady while drawing. Two moves without a draw
    // between them free the texture, and the next draw uploads it again. Shared pictures and
    // extras lie beyond LineCount and keep theirs until released.
    if (!m_images[slot].used) m_images[slot].ReleaseVideo();
    m_images[slot].used = false;
  }
  return TaskResult::Continue;
}

// --- drawing --------------------------------------------------------------------------------

void CTWork_StaffRole::DrawBackground(INT32 picture, INT32 x, INT32 y, INT32 alpha) {
  const INT32 slot = m_set.SlotOfBackground(picture);
  // The drawn test comes first, so no time is spent waiting for a picture that will not be shown.
  if (!m_set.IsBackgroundDrawn(slot) || !MakeReady(slot)) return;
  CSRImage& image = m_images[slot];
  if (!image.video) return;
  // The size is filled in by the load, so it may be read only after MakeReady has succeeded.
  const RECT source{0, 0, static_cast<LONG>(image.size[0]), static_cast<LONG>(image.size[1])};
  KP_LOG_IF_FAILED(DrawSprite(&g_Graphics, nullptr, x, y, image.video, &source, 0, 0, 1, 1, 0,
                              0xFFFFFF, static_cast<WORD>(alpha & 0xFFFF), 0));
}

void CTWork_StaffRole::DrawReflection() {
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  g_Graphics.SetSamplerFilter(0);
  // The eye stands 576 units in front of the drum's surface at 0 degrees (2304 - 1728) and looks
  // slightly left and down, which tilts the drum in the view.
  const D3DXVECTOR3 eye(250.0f, 100.0f, -2304.0f), at(245.0f, 95.0f, -2294.0f),
      up(0.0f, 1.0f, 0.0f);
  D3DXMATRIX view, projection, world;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 4.0f, 0.75f, 50.0f, 5000.0f);
  D3DXMatrixIdentity(&world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  bool prepared = false;
  for (DWORD i = 0; i < m_def->lineCount; ++i) {
    const SStaffRoleLinePlace& line = m_lines[i];
    // This pass draws only what the last frame's flat pass made ready.
    CSRImage* image = GetSlot(line.slot);
    if (image == nullptr || image->video == nullptr) continue;
    float degrees = 0;
    if (!StaffRoleReflectionAngle(line.y, &degrees)) continue;
    // The device state is set once, before the first line that really has a reflection; a frame
    // without one skips it.
    if (!prepared) {
      GsBlendFunc::g_Add.SetRenderState(device, 255);
      GsBlendFunc::g_Add.SetTextureStageState(device, 0);
      device->SetRenderState(D3DRS_CLIPPING, TRUE);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
      device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      device->SetRenderState(D3DRS_WRAP0, 0);
      device->SetFVF(kStaffRoleReflectFvf);
      prepared = true;
    }
    SStaffRoleReflectVertex vertices[6];
    BuildStaffRoleReflection(line.src, image->video->GsGetWidth(), degrees,
                             StaffRoleReflectionColour(degrees), vertices);
    device->SetTexture(0, image->video->GetD3DTexture());
    KP_LOG_IF_FAILED(
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(SStaffRoleReflectVertex)));
  }
  // Unbinds the last picture, so the device holds no reference to a texture that Move may free.
  if (prepared) device->SetTexture(0, nullptr);
}

// Does not test y: lines off the screen also pass through MakeReady, so the first call waits for
// the loads of all lines that have a slot.
void CTWork_StaffRole::DrawLines() {
  for (DWORD i = 0; i < m_def->lineCount; ++i) {
    const SStaffRoleLinePlace& line = m_lines[i];
    if (line.slot < 0 || !MakeReady(line.slot)) continue;
    CSRImage& image = m_images[line.slot];
    if (!image.video) continue;
    KP_LOG_IF_FAILED(DrawSpriteF(&g_Graphics, nullptr, line.x, line.y, image.video, &line.src, 0, 0,
                                 1, 1, 0, 0xFFFFFF, 255, 0));
  }
}

TaskResult CTWork_StaffRole::Draw() {
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetupTransforms();
  g_Graphics.ResetViewport();
  const HRESULT begun = g_Graphics.BeginScene();
  if (FAILED(begun)) {
    ReportError(KP_HERE, begun);
    return TaskResult::Error;
  }
  DrawBackground(m_background.picture1, m_background.x1, m_background.y1, m_background.alpha1);
  DrawBackground(m_background.picture2, m_background.x2, m_background.y2, m_background.alpha2);
  if (m_drawMode == 0 && m_lines) {
    DrawReflection();
    // The reflection has changed transforms, blending and other render states, so they are set up
    // afresh before the flat lines.
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetupTransforms();
    g_Graphics.SetSamplerFilter(0);
    DrawLines();
  }
  g_Graphics.SetPointSampler(0);
  if (m_fadeElapsed != 0 && m_def->fadeTime != 0) {
    // The product is 64 bits wide because a fade time of 0x1000000 or more times 256 would
    // overflow 32. Half way gives 128; the end gives 256, which is capped at 255.
    const UINT64 alpha = static_cast<UINT64>(m_fadeElapsed) * 256 / m_def->fadeTime;
    const RECT screen{0, 0, CGraphics::kScreenWidth, CGraphics::kScreenHeight};
    KP_LOG_IF_FAILED(DrawFillRect(&g_Graphics, &screen, 0, 0, 1, 1, 0, 0x000000,
                                  static_cast<WORD>(std::min<UINT64>(alpha, 255)), 0));
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

// Task entry point: a task without its work object reports E_FAIL and ends with an error.
TaskResult StaffRoleMove(CTaskInfo* task) {
  CTWork_StaffRole* work = Work(task);
  if (!work) {
    ReportError(KP_HERE, E_FAIL);
    return TaskResult::Error;
  }
  return work->Move();
}

TaskResult StaffRoleDraw(CTaskInfo* task) {
  CTWork_StaffRole* work = Work(task);
  if (!work) {
    ReportError(KP_HERE, E_FAIL);
    return TaskResult::Error;
  }
  return work->Draw();
}
