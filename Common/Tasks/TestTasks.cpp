/*
 * Runs three small tasks, each a chain of step procedures that replace one another through
 * SetTaskProcedure, with a separate draw procedure that reads the state the steps leave in the
 * task's work. The load test goes from key press to wait, picture and timing, once for each
 * picture, then reads an off-screen picture back. The text-state task turns clock time into a
 * frame index. The white fade rests until RequestWhiteFade sets its flag, then turns elapsed time
 * into an opacity. Each create function links and starts its task last, once its work is filled
 * in.
 */
#include "Common/Tasks/TestTasks.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "d3dx9/D3DX9.h"

namespace {

constexpr DWORD kSpaceKey = 0x20;

// Makes a task with a new work of type W and the release procedure; null
// (logged, nothing left) when either cannot be made.
template <class W>
W* NewTaskWithWork(CTaskInfo** slot, const char* name, TaskProcedure release, CTaskInfo** out) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, name);
  CTaskWorkAlloc<W> allocator;
  W* work = nullptr;
  // A failed setup and a failed fetch both leave work null, so the one cleanup below serves both.
  if (task != nullptr && SetupTaskWork(task, release, &allocator, name) != nullptr)
    GetTaskWork(task, &work);
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return nullptr;
  }
  *out = task;
  return work;
}

// Gives null for a null task as well as for a failed fetch, so callers need only the one check.
template <class W>
W* WorkOf(CTaskInfo* task) {
  W* work = nullptr;
  return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
}

// Alpha blending over the target with colour and alpha taken from arg.
void SetBlendStates(IDirect3DDevice9* device, DWORD arg) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // SELECTARG1 passes arg through alone, so the vertex colour plays no part: D3DTA_TEXTURE gives
  // the texture as it is, D3DTA_TFACTOR the constant in the render state.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg);
}

// --- picture-load test ---------------------------------------------------------------------

TaskResult ForgetSharedWork(CTaskInfo* task) {
  // The work belongs to the parent task, so the child drops its pointer and deletes nothing; the
  // one delete is in LoadTestRelease.
  task->SetWork(nullptr);
  return TaskResult::Continue;
}

// Drawn at 0x2000000, ahead of LoadTestDraw at 0x2010000, so that while the children are shown the
// pictures land in the off-screen picture instead of on the screen.
TaskResult LoadTestBeginDraw(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  KP_FAIL_IF(FAILED(work->offScreen.BeginRender()), TaskResult::Error);
  return TaskResult::Continue;
}

// Drawn at 0x20186A0, after LoadTestDraw. The off-screen rendering must end before its result can
// be drawn as a picture, here unshifted at (0, 0).
TaskResult LoadTestEndDraw(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  KP_FAIL_IF(FAILED(work->offScreen.EndRender()), TaskResult::Error);
  KP_FAIL_IF(FAILED(work->offScreen.Draw(0, 0, 1024, 576, D3DTEXF_LINEAR, D3DTEXF_LINEAR)),
             TaskResult::Error);
  return TaskResult::Continue;
}

// A failed draw is only logged and the test goes on; a missing work is what ends in an error.
TaskResult LoadTestDraw(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  KP_LOG_IF_FAILED(DrawLoadTestPictures(work));
  return TaskResult::Continue;
}

TaskResult LoadTestShiftedDraw(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  work->offScreen.Draw(100, 100, 1024, 576, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  return TaskResult::Continue;
}

// The picture's entry once its picture has arrived; null when the list has no
// such entry or its load failed (nothing to draw).
STextureLoadEntry* LoadedEntry(TWork_CBGPux* work, INT index) {
  STextureLoadEntry* entry = work->textures.FindTexture(kLoadTestContainer, index);
  return entry != nullptr && entry->loaded != 0 && entry->pair.video != nullptr ? entry : nullptr;
}

TaskResult LoadTestWaitForLoad(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  // With the procedure set to null, the next one given in LoadOnSpace takes over, which is
  // LoadTestPicture for the picture being loaded.
  if (work->textures.IsLoadingFinished()) SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

// Starts loading picture `index` on a space press; the wait hands over to next.
void LoadOnSpace(CTaskInfo* task, TWork_CBGPux* work, INT index, DWORD* start, TaskProcedure next) {
  if (g_InputPlus.GetKeyByte(kSpaceKey) == 0) return;
  *start = g_GameClock.GetRawTotal();
  work->textures.Init();
  work->textures.AddTexture(kLoadTestContainer, index, 1);
  work->textures.StartLoading();
  SetTaskProcedure(task, &LoadTestWaitForLoad, next);
}

// Runs a step after LoadTestThirdKey has shown the children, which leaves them a draw pass to fill
// the off-screen picture before it is copied.
TaskResult LoadTestReadBack(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  IDirect3DSurface9* surface = nullptr;
  KP_FAIL_IF(FAILED(work->offScreen.GetSurface(&surface)), TaskResult::Error);
  const HRESULT hr = D3DXLoadSurfaceFromSurface(GsGetD3DObject(&work->readBack), nullptr, nullptr,
                                                surface, nullptr, nullptr, D3DX_FILTER_NONE, 0);
  // Released before the result is looked at, so that the failing path gives the reference back
  // too.
  surface->Release();
  if (FAILED(hr)) {
    LOG_HR(hr);
    return TaskResult::Error;
  }
  // With the children hidden nothing renders into the off-screen picture any more; it keeps its
  // last content, which LoadTestShiftedDraw goes on showing.
  HideTaskIfAny(work->beginChild);
  HideTaskIfAny(work->endChild);
  SetTaskDrawProcedure(task, &LoadTestShiftedDraw, nullptr);
  SetTaskProcedure(task, &TaskNullMove, nullptr);  // idle from now on
  return TaskResult::Continue;
}

// Loads nothing: it waits for the third press and turns on the two children that bracket the
// drawing.
TaskResult LoadTestThirdKey(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  if (g_InputPlus.GetKeyByte(kSpaceKey) == 0) return TaskResult::Continue;
  ShowTaskIfAny(work->beginChild);
  ShowTaskIfAny(work->endChild);
  SetTaskProcedure(task, &LoadTestReadBack, nullptr);
  return TaskResult::Continue;
}

// The steps of each of the two pictures: its press, its entry, its load time.
struct SLoadTestPicture {
  INT index;
  STextureLoadEntry* TWork_CBGPux::*entry;
  DWORD TWork_CBGPux::*start;
  DWORD TWork_CBGPux::*time;
};
// The templates below use N as the index here: 0 is picture 80 with the first... fields, 1 is
// picture 81 with the second... fields. The member pointers let one set of steps serve both.
constexpr SLoadTestPicture kLoadTestPictures[2] = {
    {kLoadTestFirstPicture, &TWork_CBGPux::first, &TWork_CBGPux::firstStart,
     &TWork_CBGPux::firstTime},
    {kLoadTestSecondPicture, &TWork_CBGPux::second, &TWork_CBGPux::secondStart,
     &TWork_CBGPux::secondTime},
};

// Declared ahead because the steps form a ring: LoadTestTime<0> goes on to LoadTestKey<1>, while
// LoadTestKey leads back through LoadTestPicture to LoadTestTime.
template <int N>
TaskResult LoadTestKey(CTaskInfo* task);

template <int N>
TaskResult LoadTestTime(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  const SLoadTestPicture& p = kLoadTestPictures[N];
  // Both readings come from the raw clock, and the unsigned difference holds across a wrap of the
  // counter. It also covers the polling steps between the press and here, so it is no pure load
  // time.
  work->*p.time = g_GameClock.GetRawTotal() - work->*p.start;
  LogPrintf(KP_HERE, LOG_LEVEL_INFO, "load test: picture %d took %u ms", p.index,
            static_cast<unsigned>(work->*p.time));
  if constexpr (N == 0)
    SetTaskProcedure(task, &LoadTestKey<1>, nullptr);
  else
    SetTaskProcedure(task, &LoadTestThirdKey, nullptr);
  return TaskResult::Continue;
}

template <int N>
TaskResult LoadTestPicture(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  const SLoadTestPicture& p = kLoadTestPictures[N];
  // Storing the entry is what makes DrawLoadTestPictures draw this picture; until then the null
  // pointer makes it skip the quad.
  work->*p.entry = LoadedEntry(work, p.index);
  if (work->*p.entry == nullptr) {
    LOG_HR(E_INVALIDARG);
    return TaskResult::Error;
  }
  task->Show();  // drawn from the first picture on
  SetTaskProcedure(task, &LoadTestTime<N>, nullptr);
  return TaskResult::Continue;
}

template <int N>
TaskResult LoadTestKey(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  const SLoadTestPicture& p = kLoadTestPictures[N];
  LoadOnSpace(task, work, p.index, &(work->*p.start), &LoadTestPicture<N>);
  return TaskResult::Continue;
}

// The children's slots are fields of the shared work, which LoadTestRelease has to allow for.
// Their move priorities 13 and 14 follow this task's 12, and they stay hidden until
// LoadTestThirdKey.
TaskResult LoadTestStart(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  KP_FAIL_IF(FAILED(CreateSharedWorkChildTask(&work->beginChild, task, work, &LoadTestBeginDraw, 13,
                                              kLoadTestBeginDrawPriority, "")),
             TaskResult::Error);
  KP_FAIL_IF(FAILED(CreateSharedWorkChildTask(&work->endChild, task, work, &LoadTestEndDraw, 14,
                                              kLoadTestEndDrawPriority, "")),
             TaskResult::Error);
  SetTaskProcedure(task, &LoadTestKey<0>, nullptr);
  return TaskResult::Continue;
}

TaskResult LoadTestRelease(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  if (work != nullptr) {
    // The children forget their slots, which lie in the work deleted here.
    if (work->endChild != nullptr) work->endChild->ClearReleaseSlot();
    if (work->beginChild != nullptr) work->beginChild->ClearReleaseSlot();
    delete work;
  }
  // The work is gone, so the pointer is cleared before EndTask. The children may still hold the
  // old address, but ForgetSharedWork clears it without reading through it.
  task->SetWork(nullptr);
  EndTask(task);
  return TaskResult::Continue;
}

// A Direct3D 9 device cannot be reset while render targets on it are alive, so the target goes
// here and LoadTestResetDevice makes one of the same size again.
bool LoadTestLostDevice(CTaskInfo* task) {
  if (TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task)) work->offScreen.ReleaseTarget();
  return true;
}

bool LoadTestResetDevice(CTaskInfo* task) {
  TWork_CBGPux* work = WorkOf<TWork_CBGPux>(task);
  // Without a work there is nothing to make again, and that counts as success.
  return work == nullptr || SUCCEEDED(work->offScreen.Create(g_Graphics.GetDevice(), 1024, 576));
}

// --- text-state animation ------------------------------------------------------------------

TaskResult TextStateStep(CTaskInfo* task) {
  TWork_CTextPuxState* work = WorkOf<TWork_CTextPuxState>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  // The step is read out first: called in one expression with the object it
  // is read from, it is miscompiled under GCC's sanitizers (a virtual base).
  const auto state = work->state;
  // The clamped clock must be the one used here, because CreateTextStateTask took the first
  // frameStart from it; a raw reading would not match.
  if (state != nullptr) (work->*state)(g_GameClock.GetClampedTotal());
  return TaskResult::Continue;
}

TaskResult TextStateStart(CTaskInfo* task) {
  task->Show();
  SetTaskProcedure(task, &TextStateStep, nullptr);
  // Runs TextStateStep at once, so the frame index is up to date in the same step that shows the
  // task.
  return task->Run();
}

TaskResult TextStateDraw(CTaskInfo* task) {
  TWork_CTextPuxState* work = WorkOf<TWork_CTextPuxState>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  CVertex2D quad;
  // The texture is square, so edge serves as both its width and its height; the current frame
  // supplies the source rectangle.
  quad.SetRect(work->edge, work->edge, &work->frames[work->current], static_cast<float>(work->x),
               static_cast<float>(work->y), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  SceneScope scene(&g_Graphics);
  // A scene that cannot begin costs only this frame's drawing; the task goes on.
  if (FAILED(scene.Begin())) {
    LOG_ERROR_HERE();
    return TaskResult::Continue;
  }
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetBlendStates(device, D3DTA_TEXTURE);
  device->SetFVF(GetTransformVertexFVF());
  quad.SetTexture(work->texture);
  quad.DrawStrip();
  return TaskResult::Continue;
}

// --- white fade -----------------------------------------------------------------------------

TaskResult WhiteFadeStep(CTaskInfo* task) {
  TWork_CNativeFade* work = WorkOf<TWork_CNativeFade>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  work->elapsed = g_GameClock.GetRawTotal() - work->startTime;
  if (work->elapsed >= work->duration) {
    // Held at duration so that the fade rests exactly on its end value: with duration 500 and a
    // step at 510 ms, elapsed becomes 500. Unless hide is set, WhiteFadeDraw keeps drawing that
    // opacity.
    work->elapsed = work->duration;
    work->request = 0;
    if (work->hide != 0) task->Hide();
    // Null lets WhiteFadeWait, queued when the fade began, take over again.
    SetTaskProcedure(task, nullptr, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult WhiteFadeWait(CTaskInfo* task) {
  TWork_CNativeFade* work = WorkOf<TWork_CNativeFade>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  if (work->request == 0) return TaskResult::Continue;
  // Taken anew here, so a resting task begins its fade when this step picks it up. The time set in
  // RequestWhiteFade counts only for a fade already running.
  work->startTime = g_GameClock.GetRawTotal();
  task->Show();
  SetTaskProcedure(task, &WhiteFadeStep, &WhiteFadeWait);
  return task->Run();
}

TaskResult WhiteFadeDraw(CTaskInfo* task) {
  TWork_CNativeFade* work = WorkOf<TWork_CNativeFade>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  CVertex2D quad;
  quad.SetPosition(1024, 576, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  const DWORD a = work->Opacity();
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) {
    LOG_ERROR_HERE();
    return TaskResult::Continue;
  }
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetBlendStates(device, D3DTA_TFACTOR);
  // Opacity goes into the top byte over white: 128 gives 0x80FFFFFF.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, ((a & 0xFFu) << 24) | 0xFFFFFFu);
  device->SetFVF(GetTransformVertexFVF());
  quad.DrawStrip();
  return TaskResult::Continue;
}

}  // namespace

// --- picture-load test ---------------------------------------------------------------------

TWork_CBGPux::~TWork_CBGPux() {
  offScreen.ReleaseTarget();
  readBack.Release();
  textures.Release();
}

HRESULT CreateSharedWorkChildTask(CTaskInfo** slot, CTaskInfo* parent, ITaskWork* work,
                                  TaskProcedure draw, DWORD movePriority, DWORD drawPriority,
                                  const char* name) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, name);
  if (task == nullptr) {
    LOG_HR(E_FAIL);
    return E_FAIL;
  }
  // Set directly, with a release procedure that only forgets it, because the child does not own
  // this work.
  task->SetWork(work);
  task->SetReleaseProcedure(&ForgetSharedWork);
  task->SetPriority(movePriority);
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskDrawProcedure(task, draw, nullptr);
  LinkTask(parent, task, 1);
  return S_OK;
}

HRESULT CreateLoadTestTask(CTaskInfo** slot, CTaskInfo* parent) {
  CTaskInfo* task = nullptr;
  TWork_CBGPux* work = NewTaskWithWork<TWork_CBGPux>(slot, "TWork_CBGPux", &LoadTestRelease, &task);
  if (work == nullptr) return E_FAIL;
  HRESULT hr = work->offScreen.Create(g_Graphics.GetDevice(), 1024, 576);
  if (SUCCEEDED(hr)) hr = work->readBack.Create(&g_Graphics, 1024, 576, static_cast<D3DFORMAT>(0));
  if (FAILED(hr)) {
    LOG_HR(hr);
    // The task's release procedure deletes the work, and the work's destructor lets go of
    // whichever surfaces were made.
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  task->SetPriority(kLoadTestMovePriority);
  SetTaskProcedure(task, &LoadTestStart, nullptr);
  SetTaskDrawPriority(task, kLoadTestDrawPriority);
  SetTaskDrawProcedure(task, &LoadTestDraw, nullptr);
  task->SetLostDeviceHandler(&LoadTestLostDevice);
  task->SetResetDeviceHandler(&LoadTestResetDevice);
  // Linked only after everything that can fail, so a failed creation leaves parent without a new
  // child.
  LinkTask(parent, task, 1);
  task->Start();
  return S_OK;
}

HRESULT DrawLoadTestPictures(TWork_CBGPux* work) {
  SceneScope scene(&g_Graphics);
  KP_RETURN_IF_FAILED(scene.Begin());
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetBlendStates(device, D3DTA_TEXTURE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // The field order must follow the FVF above: position and rhw 16 bytes, colour 4, texture
  // coordinates 8, together 28.
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 28, "drawn with stride 28");
  // The quad shows the top left 800x600 of a 1024x1024 texture, so u ends at 0.78125 and v at
  // 0.5859375.
  constexpr float kU = 800.0f / 1024.0f, kV = 600.0f / 1024.0f;
  Vertex quad[4] = {{0, 600, 0, 1, 0xFFFFFFFFu, 0, kV},
                    {0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                    {800, 600, 0, 1, 0xFFFFFFFFu, kU, kV},
                    {800, 0, 0, 1, 0xFFFFFFFFu, kU, 0}};
  if (work->first != nullptr) {
    device->SetTexture(0, GsGetD3DObject(work->first->pair.video));
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  }
  if (work->second != nullptr) {
    // Moves the shared vertices in place, so this must follow the first draw. The quad then spans
    // y 100 to 700, and what lies below a 576-line target is cut off.
    for (Vertex& v : quad) v.y += 100.0f;
    device->SetTexture(0, GsGetD3DObject(work->second->pair.video));
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  }
  // Unbinds the texture, so the device keeps no reference to a picture the loader may release.
  device->SetTexture(0, nullptr);
  return S_OK;
}

// --- text-state animation ------------------------------------------------------------------

void TWork_CTextPuxState::InitTextStateFrames(DWORD startTime) {
  state = &TWork_CTextPuxState::AdvanceTextStateFrame;
  frameStart = startTime;
  current = 0;
}

// Catches up by whole frames and wraps at frameCount. With 3 frames of 100 ms, current 2 and
// frameStart 1000, a call at 1250 steps to 0 and then 1 and leaves frameStart at 1200; the 50 ms
// left over count towards the next frame.
void TWork_CTextPuxState::AdvanceTextStateFrame(DWORD now) {
  DWORD e = now - frameStart;
  // A frameLength of 0 would never leave this loop; CreateTextStateTask refuses it.
  while (e >= frameLength) {
    e -= frameLength;
    if (++current >= frameCount) current = 0;
    frameStart += frameLength;
  }
}

HRESULT CreateTextStateTask(CTaskInfo** slot, CTaskInfo* parent, const STextStateCreateInfo& info) {
  KP_FAIL_IF(
      info.texture == nullptr || info.edge < 1 || info.frames.empty() || info.frameLength == 0,
      E_INVALIDARG);
  CTaskInfo* task = nullptr;
  TWork_CTextPuxState* work =
      NewTaskWithWork<TWork_CTextPuxState>(slot, "TWork_CTextPuxState", &ReleaseTaskWork, &task);
  if (work == nullptr) return E_FAIL;
  work->texture = info.texture;
  work->edge = info.edge;
  // The rectangles are copied before frames is pointed at them, so the caller's info need not
  // outlive this call. The texture is only borrowed.
  work->ownFrames = info.frames;
  work->frames = work->ownFrames.data();
  work->frameCount = static_cast<INT32>(work->ownFrames.size());
  work->frameLength = info.frameLength;
  work->x = info.x;
  work->y = info.y;
  work->InitTextStateFrames(g_GameClock.GetClampedTotal());
  task->SetPriority(info.movePriority);
  SetTaskProcedure(task, &TextStateStart, nullptr);
  SetTaskDrawPriority(task, info.drawPriority);
  SetTaskDrawProcedure(task, &TextStateDraw, nullptr);
  LinkTask(parent, task, 1);
  task->Start();
  return S_OK;
}

// --- white fade -----------------------------------------------------------------------------

DWORD TWork_CNativeFade::Opacity() const {
  // Signed and wide, so that a negative change fades down and no product
  // wraps; held in 0..255.
  const long long a = static_cast<long long>(start) +
                      static_cast<long long>(change) * static_cast<long long>(elapsed) /
                          static_cast<long long>(std::max<DWORD>(duration, 1));
  // Fading down from 255 by -255, 250 of 1000 ms gives 255 - 63 = 192, as the division drops the
  // fraction. A start of 200 with a change of 100 would end at 300 and is held at 255.
  return static_cast<DWORD>(std::clamp<long long>(a, 0, 255));
}

HRESULT CreateWhiteFadeTask(CTaskInfo** slot, CTaskInfo* parent) {
  CTaskInfo* task = nullptr;
  TWork_CNativeFade* work =
      NewTaskWithWork<TWork_CNativeFade>(slot, "TWork_CNativeFade", &ReleaseTaskWork, &task);
  if (work == nullptr) return E_FAIL;
  task->SetPriority(kWhiteFadeMovePriority);
  // The new work has request 0, so the task stays in this step, hidden, until RequestWhiteFade.
  SetTaskProcedure(task, &WhiteFadeWait, nullptr);
  SetTaskDrawPriority(task, kWhiteFadeDrawPriority);
  SetTaskDrawProcedure(task, &WhiteFadeDraw, nullptr);
  LinkTask(parent, task, 1);
  task->Start();
  return S_OK;
}

HRESULT RequestWhiteFade(CTaskInfo* task, INT32 start, INT32 change, DWORD duration, bool hide) {
  TWork_CNativeFade* work = WorkOf<TWork_CNativeFade>(task);
  // Only start is checked; a change that leads outside 0..255 is accepted and held in range by
  // Opacity.
  KP_FAIL_IF(work == nullptr || start < 0 || start > 255, E_INVALIDARG);
  work->start = start;
  work->change = change;
  work->duration = std::max<DWORD>(duration, 1);
  // A task already on show then draws the new start opacity even before its next step.
  work->elapsed = 0;
  // A request during a fade restarts it from its start opacity.
  work->startTime = g_GameClock.GetRawTotal();
  work->hide = hide ? 1 : 0;
  // Wakes WhiteFadeWait. A running WhiteFadeStep does not look at the flag and simply goes on with
  // the new values.
  work->request = 1;
  return S_OK;
}
