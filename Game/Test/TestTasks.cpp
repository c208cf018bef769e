/*
 * Sets up and runs two small tasks, each a work object plus move and draw procedures that replace
 * one another as the task advances. The model task creates a skinned-mesh task, polls until it is
 * loaded, starts its animation and then idles. The fade task starts loading one picture, waits for
 * a flag bit in its work, then steps the sprite's alpha by the game clock while the draw procedure
 * reads that alpha. Both create functions attach the work before setting the procedures, because
 * those look it up.
 */
#include "Game/Test/TestTasks.h"

#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Gives null both for a null task and for a failed lookup, so callers need only one test.
template <class W>
W* WorkOf(CTaskInfo* task) {
  W* work = nullptr;
  return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
}

// --- model test -----------------------------------------------------------------------------

TaskResult EmptySceneDraw(CTaskInfo*) {
  if (SUCCEEDED(g_Graphics.BeginScene())) g_Graphics.EndScene();
  return TaskResult::Continue;
}

// Polls on each move until the mesh is loaded, then sends one start message and hands over to
// TaskNullMove, so the animation is started only once.
TaskResult ModelTestWait(CTaskInfo* task) {
  CHobotanTestWork* work = WorkOf<CHobotanTestWork>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  if (!IsSkinMeshLoaded(work->mesh)) return TaskResult::Continue;
  // Set 1's camera animation, wherever the model lists it in the set.
  SSkinMeshMessage message{1, kModelTestAnimationSet, 0, 0};
  // The first camera entry of the set wins; with no match, or no mesh work, the message goes out
  // with its initial index.
  if (CSkinMeshTaskWork* mesh = WorkOf<CSkinMeshTaskWork>(work->mesh)) {
    for (const SCameraAnimationRef& ref : mesh->cameraAnimations)
      if (ref.set == kModelTestAnimationSet) {
        message.animationIndex = ref.animation;
        break;
      }
  }
  StartSkinMeshAnimation(work->mesh, message);
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &EmptySceneDraw, nullptr);
  return TaskResult::Continue;
}

TaskResult ModelTestStart(CTaskInfo* task) {
  CHobotanTestWork* work = WorkOf<CHobotanTestWork>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  SSkinMeshCreateInfo info;
  std::strcpy(info.archive, kModelTestArchive);
  std::strcpy(info.xfile, kModelTestXFile);
  std::strcpy(info.textureArchive, kModelTestArchive);
  // The model's priorities are taken from this task's, so 0x40 and 0x4000000 give 0x41 and
  // 0x4000001; the create function must set them before this procedure runs.
  info.movePriority = task->GetPriority() + 1;
  info.drawPriority = task->GetDrawPriority() + 1;
  info.meshOptions = kModelTestMeshOptions;
  if (const HRESULT hr = CreateSkinMeshTask(&work->mesh, task, info); FAILED(hr)) {
    ReportError(KP_HERE, hr);  // the model's archive is named where it failed
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &ModelTestWait, nullptr);
  return TaskResult::Continue;
}

TaskResult ModelTestRelease(CTaskInfo* task) {
  delete task->GetWork();
  task->SetWork(nullptr);
  EndTask(task);
  return TaskResult::Continue;
}

// --- 3D fade test ---------------------------------------------------------------------------

TaskResult Test3DFade(CTaskInfo* task) {
  TWork_CTest3D* work = WorkOf<TWork_CTest3D>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  if (!work->sprite.StepFade(g_GameClock.GetClampedTotal()))
    SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

TaskResult Test3DMove(CTaskInfo* task) {
  TWork_CTest3D* work = WorkOf<TWork_CTest3D>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  // The result is not used: a fade can start before the picture is loaded, and Test3DDraw checks
  // for itself whether there is something to draw.
  work->textures.IsLoadingFinished();
  if (!(work->flags & kTest3DFadeFlag)) return TaskResult::Continue;
  work->flags &= ~kTest3DFadeFlag;
  work->sprite.StartFade(g_GameClock.GetClampedTotal(), kTest3DFadeDuration);
  SetTaskProcedure(task, &Test3DFade, &Test3DMove);
  return TaskResult::Continue;
}

TaskResult Test3DDraw(CTaskInfo* task) {
  TWork_CTest3D* work = WorkOf<TWork_CTest3D>(task);
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  STextureLoadEntry* entry = work->textures.GetTextureEntry(0);
  if (entry == nullptr || !entry->loaded || entry->pair.video == nullptr)
    return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  work->sprite.Draw(entry->pair.video, entry->pair.video->GsGetWidth());
  return TaskResult::Continue;
}

}  // namespace

HRESULT CreateHobotanTestTask(CTaskInfo** slot, CTaskInfo* parent) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, "CHobotanTestWork");
  CTaskWorkAlloc<CHobotanTestWork> allocator;
  CHobotanTestWork* work = nullptr;
  if (task != nullptr &&
      SetupTaskWork(task, &ModelTestRelease, &allocator, "CHobotanTestWork") != nullptr)
    GetTaskWork(task, &work);
  // This one test covers all three failures: no task, no work attached, or a failed lookup; the
  // task is released only if it exists.
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  task->SetPriority(0x40);
  SetTaskProcedure(task, &ModelTestStart, nullptr);
  SetTaskDrawPriority(task, 0x4000000);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  LinkTask(parent, task, 1);
  task->Show();
  return S_OK;
}

void CSpriteFactor::StartFade(DWORD now, DWORD duration) {
  m_fadeStart = now;
  // A zero duration counts as 1 ms: alpha is 0 at the start, 255 one ms later, and the fade is
  // over at two.
  m_fadeDuration = duration == 0 ? 1 : duration;
  m_alpha = 0;
}

// With a duration of 2000, 500 ms gives 500 * 255 / 2000 = 63, 2000 ms gives 255, 3000 ms gives
// 255 - 127 = 128, and 4000 ms ends the fade with false.
bool CSpriteFactor::StepFade(DWORD now) {
  // Unsigned subtraction keeps the elapsed time right even when the DWORD clock wraps past zero.
  const DWORD elapsed = now - m_fadeStart;
  if (elapsed < m_fadeDuration) {
    m_alpha = static_cast<BYTE>(elapsed * 255u / m_fadeDuration);
    return true;
  }
  if (elapsed < 2 * m_fadeDuration) {
    m_alpha = static_cast<BYTE>(255u - (elapsed - m_fadeDuration) * 255u / m_fadeDuration);
    return true;
  }
  m_alpha = 0;
  return false;
}

HRESULT CSpriteFactor::Draw(CTexture* texture, UINT edge) const {
  KP_FAIL_IF(texture == nullptr || edge == 0, E_INVALIDARG);
  CVertex2D quad;
  const SQuadRect source{0, 0, static_cast<INT>(edge), static_cast<INT>(edge)};
  // Left() serves for both coordinates, so the work's 256 + 128 puts the quad at 384, 384; a
  // stored scale of 0 means natural size.
  quad.SetRect(static_cast<INT>(edge), static_cast<INT>(edge), &source, static_cast<float>(Left()),
               static_cast<float>(Left()), 0.0f, 0.0f, 0.0f, 1.0f + m_scale, 1.0f + m_scale,
               m_rotation);
  quad.SetRed(255);
  quad.SetGreen(255);
  quad.SetBlue(255);
  quad.SetAlpha(m_alpha);
  KP_RETURN_IF_FAILED(quad.SetupStates(texture));
  return quad.Draw(texture);
}

TWork_CTest3D::~TWork_CTest3D() {
  for (IDirect3DTexture9*& p : interfaces) {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  textures.Release();
}

HRESULT CreateTest3DTask(CTaskInfo** slot, CTaskInfo* parent, const char* archive,
                         const char* container, INT index) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, "Test3D.Yj");
  CTaskWorkAlloc<TWork_CTest3D> allocator;
  TWork_CTest3D* work = nullptr;
  if (task != nullptr &&
      SetupTaskWork(task, &ReleaseTaskWork, &allocator, "TWork_CTest3D") != nullptr)
    GetTaskWork(task, &work);
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  work->textures.Init();
  // The bool is turned into an HRESULT so the three steps chain: the first failure skips the rest
  // and releases the task.
  HRESULT hr = work->textures.SetArchivePath(archive) ? S_OK : E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = work->textures.AddTexture(container, index, 1);
  if (SUCCEEDED(hr)) hr = work->textures.StartLoading();
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  task->SetPriority(0x40);
  SetTaskProcedure(task, &Test3DMove, nullptr);
  SetTaskDrawPriority(task, 0x6000000);
  SetTaskDrawProcedure(task, &Test3DDraw, nullptr);
  LinkTask(parent, task, 1);
  task->Show();
  return S_OK;
}
