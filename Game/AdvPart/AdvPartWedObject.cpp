/*
 * Runs a 3D scene from the scene archive as a task: the scene is opened, its textures load over
 * several frames, and it is then drawn with camera, fog and fade values that an optional key-frame
 * animation can override. CreateWedObjectTask builds the task and calls Start; from then on the
 * move procedure drives Step and the draw procedure drives DrawScene. The parameter block m_params
 * is the shared state: setters and animation tracks write to it, drawing reads it, and the save
 * functions store a copy. Nothing is drawn until Step has seen the textures finish.
 */
#include "Game/AdvPart/AdvPartWedObject.h"

#include <cstdio>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveSync.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/slgpart/SLGDefaultFilter.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32System.h"

namespace {

constexpr char kSceneArchive[] = "o3d.arc";
// Start, SetParams and ApplyAnimationKeys pass this same 4:3 ratio, so changing the field of view
// or the range leaves the picture's proportions alone.
constexpr float kWedAspect = 1.3333334f;
constexpr DWORD kAdWOTag = MakeSaveTag('A', 'd', 'W', 'O');
// The Win32 "element not found" error as an HRESULT. LoadAnimation takes it as the cue to try the
// text definition; another failure ends the load.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

// The scene archive's member content (or the loose file read in its place)
// that its reader refused: noted with the reader's code, so that the report
// of the failure names it, and logged with it.
HRESULT ContentRefused(const char* content, HRESULT hr) {
  // Preset to 1 so the note below has a defined value; the lookup's own result is not checked,
  // since hr is the failure being reported.
  DWORD fromArchive = 1;
  ArchiveContentExists(kSceneArchive, content, &fromArchive);
  NoteDataMemberFailure(kSceneArchive, content, fromArchive, hr);
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                    kSceneArchive, content);
}

// Opens the scene and reads what the object needs of it.
HRESULT ReadSceneFile(CRenderScene* scene, const char* content, SSceneEnvironment* environment) {
  // The first failing step ends the sequence and the file is left open either way. Start relies on
  // that to tell a failed open from refused content, and WaitForTextures closes the file once the
  // textures are in.
  KP_RETURN_IF_FAILED(scene->OpenFile(kSceneArchive, content));
  KP_RETURN_IF_FAILED(scene->ReadScene());
  KP_RETURN_IF_FAILED(scene->ReadObjects());
  KP_RETURN_IF_FAILED(scene->ReadTextureList());
  KP_RETURN_IF_FAILED(scene->ReadInfo());
  KP_RETURN_IF_FAILED(scene->GetEnvironment(environment));
  return S_OK;
}

// The Word overloads serve both writing and reading: io takes the value by reference, so a writer
// reads it and a reader replaces it. One Sync can therefore describe both directions.
template <class Io>
void Word(Io& io, DWORD& v) {
  io.U32(v);
}
// Goes through an unsigned word with the same bits: -1 is stored as 0xFFFFFFFF and comes back as
// -1.
template <class Io>
void Word(Io& io, INT32& v) {
  DWORD bits = static_cast<DWORD>(v);
  io.U32(bits);
  v = static_cast<INT32>(bits);
}
// Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000. The first copy matters
// to a writer, the second to a reader.
template <class Io>
void Word(Io& io, float& v) {
  DWORD bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  io.U32(bits);
  std::memcpy(&v, &bits, sizeof bits);
}
// The order of these calls is the layout in the save file. Moving, adding or resizing a field
// changes what existing saves mean, and the total must still agree with kWedObjectChunkSize. Only
// fadeAlpha takes a single byte.
template <class Io>
void Sync(Io& io, SWedObjectParams& p) {
  Word(io, p.backgroundColour);
  for (float& f : p.eye) Word(io, f);
  for (float& f : p.lookAt) Word(io, f);
  Word(io, p.fov);
  Word(io, p.nearZ);
  Word(io, p.farZ);
  Word(io, p.fogColour);
  Word(io, p.fogStart);
  Word(io, p.fogEnd);
  Word(io, p.bloomBlur);
  Word(io, p.bloomPower);
  Word(io, p.bloomShade);
  Word(io, p.fadeColour);
  io.U8(p.fadeAlpha);
}

INT32 Byte(float value) {
  INT32 v = static_cast<INT32>(value);
  ClampInt(&v, 0, 255);
  return v;
}

// Logs a failed lookup and returns null, with the reason in *hr for callers that pass it on.
CTWork_AdvWedObject* Work(CTaskInfo* task, HRESULT* hr) {
  CTWork_AdvWedObject* work = nullptr;
  *hr = GetTaskWork(task, &work);
  if (FAILED(*hr)) LOG_HR(*hr);
  return SUCCEEDED(*hr) ? work : nullptr;
}

TaskResult WedObjectMove(CTaskInfo* task) {
  CTWork_AdvWedObject* work = GetTaskWorkOrReport<CTWork_AdvWedObject>(task);
  if (!work) return TaskResult::Error;
  const HRESULT hr = work->Step(g_GameClock.GetClampedStep());
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult WedObjectDraw(CTaskInfo* task) {
  CTWork_AdvWedObject* work = GetTaskWorkOrReport<CTWork_AdvWedObject>(task);
  if (!work) return TaskResult::Error;
  // A scene that cannot begin only skips this frame; the task lives on and tries again at the next
  // draw.
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  const HRESULT hr = work->DrawScene();
  // The scene is ended before the result is looked at, so a failed draw does not leave it open.
  g_Graphics.EndScene();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

// Gives up only the state block here; WedObjectRestoreDevice sets the filter up again and
// refreshes the textures.
bool WedObjectReleaseDevice(CTaskInfo* task) {
  HRESULT hr = S_OK;
  CTWork_AdvWedObject* work = Work(task, &hr);
  if (!work) return false;
  work->Scene().ReleaseStateBlock();
  return true;
}

bool WedObjectRestoreDevice(CTaskInfo* task) {
  HRESULT hr = S_OK;
  CTWork_AdvWedObject* work = Work(task, &hr);
  if (!work) return false;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  hr = SLGSetDefaultFilter(&work->Scene());
  // While textures are still loading this is skipped, because WaitForTextures makes the same call
  // when they finish.
  if (SUCCEEDED(hr) && work->IsLoaded()) hr = work->Scene().UpdateTexture();
  if (FAILED(hr)) {
    LOG_HR(hr);
    return false;
  }
  return true;
}

}  // namespace

float LerpFloat(float a, float b, float t) { return a + (b - a) * t; }
// Here b is an amount to add, not an end value as in LerpFloat: a = 10, b = 20, t = 0.5 gives 20,
// where LerpFloat gives 15. The fraction is dropped.
INT32 LerpIntScaled(INT32 a, INT32 b, float t) { return static_cast<INT32>(a + b * t); }
void LogDebugLine(const char* text) { LogPrintfDebug(KP_HERE, "%s\n", text ? text : ""); }
void ClampInt(INT32* value, INT32 low, INT32 high) {
  if (*value < low) *value = low;
  if (*value > high) *value = high;
}
void ClampFloat(float* value, float low, float high) {
  if (!(*value >= low)) *value = low;  // also a value that is not a number
  if (*value > high) *value = high;
}

// Used when the creator supplies no parameters: the eye sits at (0, 0, 1000) looking at the
// origin, fog and bloom come from the scene file, and the background and fade start at zero. Bloom
// values lose their fraction.
SWedObjectParams DefaultWedObjectParams(const SSceneEnvironment& environment) {
  SWedObjectParams p{};
  p.eye[2] = 1000.0f;
  p.fov = 45.0f;
  p.nearZ = 50.0f;
  p.farZ = 40000.0f;
  p.fogColour = environment.fogColour;
  p.fogStart = environment.fogStart;
  p.fogEnd = environment.fogEnd;
  p.bloomBlur = static_cast<INT32>(environment.bloomBlur);
  p.bloomPower = static_cast<INT32>(environment.bloomPower);
  p.bloomShade = static_cast<INT32>(environment.bloomShade);
  return p;
}

CTWork_AdvWedObject::CTWork_AdvWedObject()
    : m_loaded(0),
      m_capture{0, 0},
      m_state(STATE_CREATED),
      m_playing(0),
      m_animationTime(0),
      m_params{},
      m_bloom(0),
      m_fog(0),
      m_animationKind(0) {}

CTWork_AdvWedObject::~CTWork_AdvWedObject() {
  Clear();
  m_animation.Clear();
}

// Drops the scene but keeps the animation, the parameters and m_state, which is why the destructor
// clears the animation separately. With m_loaded at 0, DrawScene returns without touching the
// scene.
void CTWork_AdvWedObject::Clear() {
  m_loaded = 0;
  m_scene.CloseFile();
  m_scene.ReleaseSceneData();
  m_scene.ReleaseStateBlock();
  m_playing = 0;
}

HRESULT CTWork_AdvWedObject::SetState(DWORD state) {
  KP_FAIL_IF(state >= STATE_COUNT, E_INVALIDARG);
  m_state = state;
  return S_OK;
}

// Returns once loading has been started, not when it is done; Step completes it. On failure the
// task already has its new procedures, so the caller has to stop it, as CreateWedObjectTask does.
HRESULT CTWork_AdvWedObject::Start(CTaskInfo* task, const SWedObjectCreateInfo* info) {
  KP_FAIL_IF(!task || !info || !info->sceneName, E_INVALIDARG);
  Clear();
  SetTaskProcedure(task, &WedObjectMove, nullptr);
  SetTaskDrawProcedure(task, &WedObjectDraw, nullptr);
  task->SetLostDeviceHandler(&WedObjectReleaseDevice);
  task->SetResetDeviceHandler(&WedObjectRestoreDevice);
  m_capture[0] = info->capture[0];
  m_capture[1] = info->capture[1];
  char content[261];
  // snprintf returns the length it needed without the terminator, so a cut-off name is refused:
  // 256 bytes plus ".wed" is 260 and fits, 257 gives 261 and fails.
  KP_FAIL_IF(std::snprintf(content, sizeof content, "%s%s", info->sceneName, ".wed") >=
                 static_cast<int>(sizeof content),
             E_INVALIDARG);
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  KP_RETURN_IF_FAILED(SLGSetDefaultFilter(&m_scene));
  SSceneEnvironment environment{};
  // Taken before reading, so that an unchanged count afterwards shows that no lower layer has
  // named the failing file yet.
  const unsigned notes = DataFileFailureCount();
  const HRESULT read = ReadSceneFile(&m_scene, content, &environment);
  if (FAILED(read)) {
    // Opened, then refused: the scene file is named (an open that failed
    // has named what it could); a lack of memory names none.
    if (m_scene.IsOpen() && DataFileFailureCount() == notes && IsDataFileFault(read))
      return ContentRefused(content, read);
    return LOG_HR(read);
  }
  KP_RETURN_IF_FAILED(m_scene.ApplyFogSettings());
  KP_RETURN_IF_FAILED(m_scene.LoadTexture(false));
  // The caller's parameters replace the scene file's values as a whole, but the fog and bloom
  // switches below still come from the file.
  m_params = info->params ? *info->params : DefaultWedObjectParams(environment);
  m_fog = environment.fogSwitch != 0 ? 1 : 0;
  m_bloom = environment.bloomSwitch != 0 ? 1 : 0;
  m_scene.SetCameraProjection(m_params.fov, kWedAspect, m_params.nearZ, m_params.farZ);
  m_scene.SetCameraPosition(m_params.eye[0], m_params.eye[1], m_params.eye[2]);
  m_scene.SetCameraLookAt(m_params.lookAt[0], m_params.lookAt[1], m_params.lookAt[2]);
  m_playing = 0;
  // Set only after every step has succeeded; this state is what makes Step poll the textures.
  m_state = STATE_LOADING;
  return S_OK;
}

// Advances a playing animation, then polls the loading. The two are independent, so the
// animation's time also runs while textures are still coming in.
HRESULT CTWork_AdvWedObject::Step(DWORD elapsedMs) {
  if (m_playing) {
    KP_RETURN_IF_FAILED(m_animation.Advance(static_cast<INT32>(elapsedMs)));
    if (!m_animation.IsLooping() && m_animation.IsFinished()) {
      m_playing = 0;
      // Puts the time exactly on the end, so the keys applied next are the final ones even when
      // the last step overshot: with a length of 1000, going from 990 by 16 still shows 1000.
      KP_RETURN_IF_FAILED(m_animation.Restart(m_animation.GetTotalLength()));
    }
    KP_RETURN_IF_FAILED(ApplyAnimationKeys());
  }
  if (m_state == STATE_LOADING) KP_RETURN_IF_FAILED(WaitForTextures());
  return S_OK;
}

// Unfinished loading is not an error: it returns S_OK with the state unchanged, and the next Step
// asks again.
HRESULT CTWork_AdvWedObject::WaitForTextures() {
  HRESULT error = S_OK;
  const bool finished = m_scene.IsLoadingFinished(&error);
  if (FAILED(error)) return LOG_HR(error);
  if (!finished) return S_OK;
  // The textures are updated before m_loaded is set, so a failure here leaves the object undrawn.
  // The file can be closed because loading no longer needs it.
  KP_RETURN_IF_FAILED(m_scene.UpdateTexture());
  m_scene.CloseFile();
  m_loaded = 1;
  m_state = STATE_READY;
  return S_OK;
}

// Copies the values at the animation's current time into m_params and the camera without moving
// the time, so repeated calls are harmless. Tracks without keys leave their parameters alone.
// DrawScene calls this even when nothing plays, so a value set through SetParams is overwritten
// again if its quantity has a track.
HRESULT CTWork_AdvWedObject::ApplyAnimationKeys() {
  using namespace AdvPart;
  if (m_animation.GetTotalLength() == 0) return S_OK;
  SSubAnimValues v{};
  KP_RETURN_IF_FAILED(m_animation.GetValues(&v, &m_animationTime));
  auto has = [&](DWORD track) { return m_animation.HasTrack(track); };
  bool projection = false;
  if (has(SUBANIM_BG_COLOR)) {
    const float* c = v.tracks[SUBANIM_BG_COLOR].values;
    // Values 0, 1 and 2 go to bits 16, 8 and 0, and value 3 to the top byte: 255, 128, 0, 255
    // gives 0xFFFF8000.
    m_params.backgroundColour =
        (static_cast<DWORD>(Byte(c[3])) << 24) | (static_cast<DWORD>(Byte(c[0])) << 16) |
        (static_cast<DWORD>(Byte(c[1])) << 8) | static_cast<DWORD>(Byte(c[2]));
  }
  if (has(SUBANIM_CAM_POSITION)) {
    std::memcpy(m_params.eye, v.tracks[SUBANIM_CAM_POSITION].values, sizeof m_params.eye);
    m_scene.SetCameraPosition(m_params.eye[0], m_params.eye[1], m_params.eye[2]);
  }
  if (has(SUBANIM_CAM_LOOKAT)) {
    std::memcpy(m_params.lookAt, v.tracks[SUBANIM_CAM_LOOKAT].values, sizeof m_params.lookAt);
    m_scene.SetCameraLookAt(m_params.lookAt[0], m_params.lookAt[1], m_params.lookAt[2]);
  }
  if (has(SUBANIM_CAM_FOV)) {
    m_params.fov = v.tracks[SUBANIM_CAM_FOV].values[0];
    ClampFloat(&m_params.fov, 0.0f, 180.0f);
    projection = true;
  }
  if (has(SUBANIM_CAM_RANGE)) {
    m_params.nearZ = v.tracks[SUBANIM_CAM_RANGE].values[0];
    m_params.farZ = v.tracks[SUBANIM_CAM_RANGE].values[1];
    ClampFloat(&m_params.nearZ, 0.0f, 60000.0f);
    ClampFloat(&m_params.farZ, 0.0f, 60000.0f);
    projection = true;
  }
  if (has(SUBANIM_FOG_COLOR)) {
    const float* c = v.tracks[SUBANIM_FOG_COLOR].values;
    // The top byte is fixed at 0xFF; the key's fourth value is not used.
    m_params.fogColour = 0xFF000000u | (static_cast<DWORD>(Byte(c[0])) << 16) |
                         (static_cast<DWORD>(Byte(c[1])) << 8) | static_cast<DWORD>(Byte(c[2]));
  }
  if (has(SUBANIM_FOG_RANGE)) {
    m_params.fogStart = v.tracks[SUBANIM_FOG_RANGE].values[0];
    m_params.fogEnd = v.tracks[SUBANIM_FOG_RANGE].values[1];
    ClampFloat(&m_params.fogStart, 0.0f, 60000.0f);
    ClampFloat(&m_params.fogEnd, 0.0f, 60000.0f);
  }
  // Each bloom track drives one integer with its own upper limit. The fraction is dropped first,
  // so a blur of 8.7 gives 8, and 12 is clamped to 8.
  const struct {
    DWORD track;
    INT32* field;
    INT32 high;
  } bloom[] = {{SUBANIM_BLOOM_BLUR, &m_params.bloomBlur, 8},
               {SUBANIM_BLOOM_POWER, &m_params.bloomPower, 255},
               {SUBANIM_BLOOM_SHADE, &m_params.bloomShade, 255}};
  for (const auto& b : bloom) {
    if (!has(b.track)) continue;
    *b.field = static_cast<INT32>(v.tracks[b.track].values[0]);
    ClampInt(b.field, 0, b.high);
  }
  if (has(SUBANIM_FADE_COLOR)) {
    const float* c = v.tracks[SUBANIM_FADE_COLOR].values;
    // The byte order is the reverse of the background's: value 0 is in the lowest byte, so 255,
    // 128, 0 gives 0x000080FF. Value 3 is kept apart as the alpha that DrawFillRect takes
    // separately.
    m_params.fadeColour = static_cast<DWORD>(Byte(c[0])) | (static_cast<DWORD>(Byte(c[1])) << 8) |
                          (static_cast<DWORD>(Byte(c[2])) << 16);
    m_params.fadeAlpha = static_cast<BYTE>(Byte(c[3]));
  }
  // Done once at the end, since the projection needs the field of view and both range values
  // together, whichever of them were keyed.
  if (projection)
    m_scene.SetCameraProjection(m_params.fov, kWedAspect, m_params.nearZ, m_params.farZ);
  return S_OK;
}

// Replaces the whole block and passes the camera part on at once; fog and fade values wait in
// m_params until DrawScene reads them. Values are not clamped here, unlike those from keys.
HRESULT CTWork_AdvWedObject::SetParams(const SWedObjectParams* params) {
  KP_FAIL_IF(!params, E_INVALIDARG);
  m_params = *params;
  m_scene.SetCameraPosition(m_params.eye[0], m_params.eye[1], m_params.eye[2]);
  m_scene.SetCameraLookAt(m_params.lookAt[0], m_params.lookAt[1], m_params.lookAt[2]);
  m_scene.SetCameraProjection(m_params.fov, kWedAspect, m_params.nearZ, m_params.farZ);
  return S_OK;
}

// Fails with E_ABORT when no animation of any length is loaded. The time is not reset: playing
// goes on from where the sequencers stand.
HRESULT CTWork_AdvWedObject::Play() {
  KP_FAIL_IF(m_animation.GetTotalLength() == 0, E_ABORT);
  m_playing = 1;
  return ApplyAnimationKeys();
}

// Freezes at the current time; WedObject_StopAnimation is the one that also jumps to the end.
HRESULT CTWork_AdvWedObject::Stop() {
  m_playing = 0;
  if (m_animation.GetTotalLength() != 0) return ApplyAnimationKeys();
  return S_OK;
}

// Prefers the compiled ".dta" and falls back to the text ".def" only if the first does not exist.
// The kind found tells LoadFile which format to read. Playing is not started here.
HRESULT CTWork_AdvWedObject::LoadAnimation(const char* name, bool loop) {
  KP_FAIL_IF(!name, E_INVALIDARG);
  char content[MAX_PATH];
  BYTE kind = 1;
  std::snprintf(content, sizeof content, "%s%s.dta", "anim\\", name);
  HRESULT hr = ArchiveContentExists(kSceneArchive, content);
  if (hr == kNotFound) {
    kind = 0;
    std::snprintf(content, sizeof content, "%s%s.def", "anim\\", name);
  } else if (FAILED(hr)) {
    return LOG_HR(hr);
  }
  CArchiveReader reader;
  KP_RETURN_IF_FAILED(OpenArchiveContent(&reader, kSceneArchive, content));
  ULONGLONG size = 0;
  KP_RETURN_IF_FAILED(reader.GetSize64(&size));
  m_animationKind = kind;
  KP_RETURN_IF_FAILED(m_animation.SetLoop(loop));
  const unsigned notes = DataFileFailureCount();
  hr = m_animation.LoadFile(reader.GetHandle(), static_cast<DWORD>(size), kind == 1);
  if (FAILED(hr)) {
    if (DataFileFailureCount() == notes && IsDataFileFault(hr)) return ContentRefused(content, hr);
    return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CTWork_AdvWedObject::DrawScene() {
  if (!m_loaded) return S_OK;
  g_Graphics.ResetViewport();
  g_Graphics.SetupTransforms();
  g_Graphics.ApplyStateBlock();
  // Brings m_params in line with the animation before fog and fade are read below, including
  // changes made since the last Step.
  KP_RETURN_IF_FAILED(ApplyAnimationKeys());
  // The parameters reach the scene only when its file switched fog on; otherwise fog keys still
  // change m_params but not the scene's fog.
  if (m_fog) {
    m_scene.Fog().colour = m_params.fogColour;
    m_scene.Fog().start = m_params.fogStart;
    m_scene.Fog().end = m_params.fogEnd;
  }
  KP_RETURN_IF_FAILED(m_scene.Draw(g_GameClock.GetClampedStep(), nullptr));
  g_Graphics.ResetViewport();
  g_Graphics.SetupTransforms();
  g_Graphics.ApplyStateBlock();
  if (m_bloom && g_GameSystemInf.GetHeavyEffectFlags() && m_capture[0] && m_capture[1]) {
    g_Graphics.EndScene();
    if (FAILED(g_Graphics.BeginScene())) return S_OK;
  }
  // Drawn last so that it covers the finished scene. The test is for the track, not the alpha: a
  // fade colour set through SetParams alone is not drawn.
  if (m_animation.HasTrack(AdvPart::SUBANIM_FADE_COLOR)) {
    g_Graphics.ResetViewport();
    g_Graphics.SetupTransforms();
    g_Graphics.ApplyStateBlock();
    const RECT screen{0, 0, 1024, 576};
    KP_RETURN_IF_FAILED(DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f,
                                     m_params.fadeColour, m_params.fadeAlpha, 0));
  }
  return S_OK;
}

// Task-level operations.

HRESULT CreateWedObjectTask(CTaskInfo** out, CTaskInfo* parent, const SWedObjectCreateInfo* info) {
  KP_FAIL_IF(!info, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_AdvWedObject* work = CreateWorkTask<CTWork_AdvWedObject>(out, "CTWork_AdvWedObject", &task,
                                                                  &StopTaskAndDeleteWork);
  KP_FAIL_IF(!work, E_FAIL);
  task->SetPriority(info->movePriority);
  SetTaskDrawPriority(task, info->drawPriority);
  // Null procedures hold the place until work->Start installs the real ones, so the task is
  // complete before it is started and linked.
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->Start();
  LinkTask(parent, task, 1);
  const HRESULT hr = work->Start(task, info);
  if (FAILED(hr)) {
    LOG_HR(hr);
    // Start may already have installed its procedures and handlers, so the task is stopped before
    // the error is returned.
    task->Stop();
    return hr;
  }
  return S_OK;
}

// Declares lookup and work in the calling function, so it can be used once per function. The
// failure argument is evaluated after the lookup, which lets callers pass lookup itself to return
// its error.
#define KP_WED_WORK(task, failure)                 \
  HRESULT lookup = S_OK;                           \
  CTWork_AdvWedObject* work = Work(task, &lookup); \
  if (!work) return failure

HRESULT WedObject_LoadAnimation(CTaskInfo* task, const char* name, bool loop) {
  KP_WED_WORK(task, lookup);
  return work->LoadAnimation(name, loop);
}
HRESULT WedObject_PlayAnimation(CTaskInfo* task) {
  KP_WED_WORK(task, lookup);
  return work->Play();
}
// Leaves the object as if the animation had played out: stopped at 400 of 1000, it shows the
// values of 1000. The keys are applied again because Stop applied those of the old time.
HRESULT WedObject_StopAnimation(CTaskInfo* task) {
  KP_WED_WORK(task, lookup);
  KP_RETURN_IF_FAILED(work->Stop());
  KP_RETURN_IF_FAILED(work->Animation().Restart(work->Animation().GetTotalLength()));
  return work->ApplyAnimationKeys();
}
// The parameters keep the values last applied; only their tracks go away.
HRESULT WedObject_ClearAnimation(CTaskInfo* task) {
  KP_WED_WORK(task, lookup);
  work->Animation().Clear();
  return S_OK;
}
bool WedObject_IsAnimationPlaying(CTaskInfo* task) {
  KP_WED_WORK(task, false);
  return work->IsPlaying();
}
bool WedObject_IsAnimationLooping(CTaskInfo* task) {
  KP_WED_WORK(task, false);
  return work->Animation().IsLooping();
}
HRESULT WedObject_SetVisible(CTaskInfo* task, bool visible) {
  KP_WED_WORK(task, lookup);
  if (visible)
    task->Show();
  else
    task->Hide();
  return S_OK;
}
// This and the two camera setters below change a copy of the current parameters, so the other
// values survive the full replacement in SetParams.
HRESULT WedObject_SetCameraFov(CTaskInfo* task, float fov) {
  KP_WED_WORK(task, lookup);
  SWedObjectParams params = work->Params();
  params.fov = fov;
  return work->SetParams(&params);
}
HRESULT WedObject_SetCameraLookAt(CTaskInfo* task, float x, float y, float z) {
  KP_WED_WORK(task, lookup);
  SWedObjectParams params = work->Params();
  params.lookAt[0] = x;
  params.lookAt[1] = y;
  params.lookAt[2] = z;
  return work->SetParams(&params);
}
HRESULT WedObject_SetCameraPosition(CTaskInfo* task, float x, float y, float z) {
  KP_WED_WORK(task, lookup);
  SWedObjectParams params = work->Params();
  params.eye[0] = x;
  params.eye[1] = y;
  params.eye[2] = z;
  return work->SetParams(&params);
}
HRESULT WedObject_GetParams(CTaskInfo* task, SWedObjectParams* out) {
  KP_WED_WORK(task, lookup);
  KP_FAIL_IF(!out, E_INVALIDARG);
  *out = work->Params();
  return S_OK;
}
// S_OK means finished and S_FALSE still loading. Both count as success, so callers must compare
// with S_FALSE rather than use SUCCEEDED.
HRESULT WedObject_IsLoading(CTaskInfo* task) {
  KP_WED_WORK(task, lookup);
  HRESULT error = S_OK;
  if (work->Scene().IsLoadingFinished(&error) || work->IsLoaded()) return S_OK;
  return FAILED(error) ? error : S_FALSE;
}
// Sleeps at most once, for 10 ms, and returns S_OK whatever the state; a caller that needs the
// scene complete has to ask WedObject_IsLoading again.
HRESULT WedObject_WaitLoading(CTaskInfo* task) {
  if (WedObject_IsLoading(task) == S_FALSE) Sleep(10);
  return S_OK;
}
// A failed update is logged but not passed on; the returned error can only come from the lookup.
HRESULT WedObject_UpdateTextures(CTaskInfo* task) {
  KP_WED_WORK(task, lookup);
  KP_LOG_IF_FAILED(work->Scene().UpdateTexture());
  return S_OK;
}
HRESULT WedObject_ReleaseTextures(CTaskInfo* task) {
  KP_WED_WORK(task, lookup);
  work->Scene().RequestTextureRelease();
  return S_OK;
}

HRESULT WriteWedObjectParams(HANDLE file, const SWedObjectParams* params) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || !params, E_INVALIDARG);
  CSaveWriteBuffer out;
  CSaveSyncWriter io(out);
  // Sync takes a changeable reference because it also reads, so the caller's constant block is
  // copied first. The section is gathered in memory and then handed to the file in one call.
  SWedObjectParams copy = *params;
  DWORD tag = kAdWOTag;
  io.BeginSection();
  io.U32(tag);
  Sync(io, copy);
  io.EndSection();
  KP_RETURN_IF_FAILED(out.WriteTo(file));
  return S_OK;
}

// Reads one fixed-size chunk and works on a copy, so *params is untouched by any failure.
HRESULT ReadWedObjectParams(HANDLE file, SWedObjectParams* params) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || !params, E_INVALIDARG);
  BYTE bytes[kWedObjectChunkSize];
  KP_RETURN_IF_FAILED(ReadSaveBytes(file, bytes, kWedObjectChunkSize));
  CSaveReadCursor in(bytes, kWedObjectChunkSize);
  CSaveSyncReader io(in);
  DWORD tag = 0;
  SWedObjectParams copy = *params;
  io.BeginSection();
  io.U32(tag);
  Sync(io, copy);
  io.EndSection();
  // The tag must match, no read may have failed and no byte may be left over; the last test
  // catches a chunk size that no longer agrees with Sync.
  KP_FAIL_IF(tag != kAdWOTag || !io.Ok() || in.Left() != 0, kSaveErrorBroken);
  *params = copy;
  return S_OK;
}
