#include "Game/TitlePart/TitleScreen.h"

#include <new>
#include <utility>

#include "Common/DirectGraphics/DrawRehearsal.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/TitlePart/TitleMenu.h"
#include "Game/TitlePart/TitlePart.h"
#include "Game/TitlePart/TitleServices.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kTitleMovePriority = 100;
constexpr DWORD kTitleDrawPriority = 0x17000001u;
constexpr DWORD kLeaveFadeMs = 400;
constexpr DWORD kLeaveFadeQuickMs = 50;
constexpr DWORD kLeaveFadeMovePriority = 11;
constexpr DWORD kLeaveFadeDrawPriority = 0xF7000000u;
constexpr char kTitleArchive[] = "gd.arc";
constexpr char kTitleContainer[] = "Title.4ag";

TWork_CTitlePux* Work(CTaskInfo* task) {
  TWork_CTitlePux* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

DWORD Now() { return g_GameClock.GetClampedTotal(); }

// The title's two pictures queued on the worker.
HRESULT StartTitlePictures(CHob4agMTTextureLoader* loader) {
  loader->Init();
  KP_FAIL_IF(!loader->SetArchivePath(kTitleArchive), E_FAIL);
  KP_RETURN_IF_FAILED(loader->AddTexture(kTitleContainer, 0, 1));
  KP_RETURN_IF_FAILED(loader->AddTexture(kTitleContainer, 1, 1));
  KP_RETURN_IF_FAILED(loader->StartLoading());
  return S_OK;
}

// Pictures preloaded that no title took yet. Released explicitly (by the
// title taking them, or at shut-down), never by a destructor at exit, when the
// worker and the device may be gone.
CHob4agMTTextureLoader* g_preloaded = nullptr;

// The title pictures cannot be had: the program ends with the failure. The
// loader has named the archive and member when their bytes failed (whatever
// code the reader refused them with, that is damaged data); a lack of memory,
// or a texture that could not be made, names no file.
TaskResult TitlePicturesFailed(HRESULT hr) {
  LOG_ERROR("error : \"%s\" in \"%s\" did not load", kTitleContainer, kTitleArchive);
  if (!DataFileFailurePath(hr).empty() &&
      (hr == E_FAIL || hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA))) {
    hr = KP_E_BROKEN_DATA;
    CarryDataFileFailure(hr);
  }
  ReportError(KP_HERE, hr);
  return TaskResult::Error;
}

void DrawQuad(IDirect3DDevice9* device, float width, float height, float u, float v) {
  const float r = width - 0.5f, b = height - 0.5f;
  const STLVertex quad[4] = {{-0.5f, b, 0, 1, 0xFFFFFFFF, 0, v},
                             {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                             {r, b, 0, 1, 0xFFFFFFFF, u, v},
                             {r, -0.5f, 0, 1, 0xFFFFFFFF, u, 0}};
  device->SetFVF(kTLVertexFvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(STLVertex));
}

// The background, then the veil over it: black with the veil's opacity
// (inside a scene).
void DrawTitleLayers(CVTexture* background, BYTE veil) {
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const float width = static_cast<float>(CGraphics::kScreenWidth);
  const float height = static_cast<float>(CGraphics::kScreenHeight);
  if (background) {
    const float edge = static_cast<float>(background->GsGetWidth());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTexture(0, GsGetD3DObject(background));
    DrawQuad(device, width, height, width / edge, height / edge);
    device->SetTexture(0, nullptr);
  }
  // The veil: black with the veil's opacity, from the texture factor.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(veil) << 24);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  DrawQuad(device, width, height, 1.0f, 1.0f);
}

// The title's frames as they first show, off screen: its layers part way
// through the fade in, and the menu's items over them.
void DrawPreloadedTitle(void* loader) {
  CHob4agMTTextureLoader* pictures = static_cast<CHob4agMTTextureLoader*>(loader);
  CVTexture* background = pictures->FindTexture(kTitleContainer, 1)->pair.video;
  {
    SceneScope scene(&g_Graphics);
    KP_FAIL_IF(FAILED(scene.Begin()));
    DrawTitleLayers(background, 128);
  }
  SceneScope scene(&g_Graphics);
  KP_FAIL_IF(FAILED(scene.Begin()));
  DrawTitleItems(background, 128, 0, false);
}

bool g_rehearsed = false;  // the preloaded pictures' draws were made off screen

}  // namespace

HRESULT PreloadTitlePictures() {
  if (g_preloaded) return S_FALSE;
  std::unique_ptr<CHob4agMTTextureLoader> loader(new (std::nothrow) CHob4agMTTextureLoader);
  KP_FAIL_IF(!loader, E_OUTOFMEMORY);
  KP_RETURN_IF_FAILED(StartTitlePictures(loader.get()));
  g_preloaded = loader.release();
  return S_OK;
}

void AdvancePreloadedTitlePictures() {
  if (g_preloaded) g_preloaded->IsLoadingFinished();
}

void RehearsePreloadedTitleDraws() {
  if (!g_preloaded || g_rehearsed || !g_preloaded->IsLoadingFinished()) return;
  for (DWORD picture : {0u, 1u}) {
    const STextureLoadEntry* e = g_preloaded->FindTexture(kTitleContainer, picture);
    if (e == nullptr || !e->loaded || e->pair.video == nullptr) return;  // the title reports it
  }
  g_rehearsed = true;
  KP_LOG_IF_FAILED(RehearseDraws(&DrawPreloadedTitle, g_preloaded));
}

void ReleasePreloadedTitlePictures() {
  g_rehearsed = false;
  delete g_preloaded;
  g_preloaded = nullptr;
}

HRESULT CreateTitleTask(CTaskInfo** out, CTaskInfo* parent) {
  CTaskInfo* task = nullptr;
  TWork_CTitlePux* work =
      CreateWorkTask<TWork_CTitlePux>(out, "TWork_CTitlePux", &task, &StopTaskAndDeleteWork);
  if (!work) return E_FAIL;
  task->SetPriority(kTitleMovePriority);
  SetTaskDrawPriority(task, kTitleDrawPriority);
  SetTaskDrawProcedure(task, &TitleDraw, nullptr);
  SetTaskProcedure(task, &TitleLoadMove, nullptr);
  task->Start();
  LinkTask(parent, task, 1);
  return S_OK;
}

void TitleStartGame(CTaskInfo* titleTask, DWORD slot) {
  TWork_CTitlePux* work = Work(titleTask);
  if (!work) return;
  work->chosenSlot = slot;
  work->exiting = false;
  SetTaskProcedure(titleTask, &TitleLeaveMove, nullptr);
}

void TitleExit(CTaskInfo* titleTask) {
  TWork_CTitlePux* work = Work(titleTask);
  if (!work) return;
  work->exiting = true;
  SetTaskProcedure(titleTask, &TitleLeaveMove, nullptr);
}

TaskResult TitleLoadMove(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Error;
  KP_LOG_IF_FAILED(TitleRequestBgm(AdvSound::SOUND_REQUEST_PLAY,
                                   static_cast<INT32>(GetApplicationConfig().titleMusic), true, 0,
                                   255));
  // No transition runs at the title: what the play's last one left goes,
  // and so do the driver's programs for what the play drew.
  g_TransManager.ReleaseIdle();
  KP_LOG_IF_FAILED(g_Graphics.EvictManagedResources());
  // The pictures preloaded during start-up, else loaded now.
  work->loader.reset(std::exchange(g_preloaded, nullptr));
  if (!work->loader) {
    work->loader.reset(new (std::nothrow) CHob4agMTTextureLoader);
    if (!work->loader) return TitlePicturesFailed(E_OUTOFMEMORY);
    const HRESULT hr = StartTitlePictures(work->loader.get());
    if (FAILED(hr)) return TitlePicturesFailed(hr);
  }
  SetTaskProcedure(task, &TitleWaitMove, nullptr);
  return TaskResult::Repeat;
}

TaskResult TitleWaitMove(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Error;
  if (!work->loader || !work->loader->IsLoadingFinished()) return TaskResult::Continue;
  STextureLoadEntry* skin = work->loader->FindTexture(kTitleContainer, 0);
  STextureLoadEntry* atlas = work->loader->FindTexture(kTitleContainer, 1);
  // A picture that did not arrive ends the program on its job's failure
  // instead of a title of nothing: a damaged container is named, a lack of
  // memory is not.
  for (const STextureLoadEntry* e : {skin, atlas})
    if (e == nullptr || !e->loaded || e->pair.video == nullptr)
      return TitlePicturesFailed(work->loader->EntryFailure(e, E_FAIL));
  work->popupSkin = skin->pair.video;
  work->background = atlas->pair.video;
  SetTaskProcedure(task, &TitleStartMove, nullptr);
  return TaskResult::Repeat;
}

TaskResult TitleStartMove(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Error;
  const HRESULT hr =
      CreateTitleItemsTask(&work->menuTask, task, work->background, work->popupSkin,
                           TWork_CTitlePux::kMenuAppearDelayMs, TWork_CTitlePux::kMenuAppearFadeMs);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  work->fadeInDuration = TWork_CTitlePux::kFadeInMs;
  work->fadeInStart = Now();
  task->Show();
  SetTaskProcedure(task, &TitleFadeInMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleFadeInMove(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Error;
  DWORD elapsed = Now() - work->fadeInStart;
  if (elapsed >= work->fadeInDuration) {
    elapsed = work->fadeInDuration;
    SetTaskProcedure(task, &TaskNullMove, nullptr);
  }
  work->veil = static_cast<BYTE>(255 - elapsed * 255 / work->fadeInDuration);
  if (!g_GameSystemInf.IsInterfaceAnimationEnabled() ||
      g_InputPlus.IsPressed(kInputLeftClick | kInputDecide)) {
    task->NotifyChildren(TASK_NOTIFY_TITLE, 0);
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    work->veil = 0;
  }
  return TaskResult::Continue;
}

TaskResult TitleLeaveMove(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Error;
  const DWORD duration =
      g_GameSystemInf.IsInterfaceAnimationEnabled() ? kLeaveFadeMs : kLeaveFadeQuickMs;
  const HRESULT hr = CreateFadeTask(&work->fadeTask, task, duration, 0, 0, 0,
                                    kLeaveFadeMovePriority, kLeaveFadeDrawPriority);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &TitleLeaveWaitMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleLeaveWaitMove(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Error;
  if (IsFadeRunning(work->fadeTask)) return TaskResult::Continue;
  if (work->exiting) return TaskResult::Exit;
  task->Hide();
  task->Stop();
  STaskRequest request{task, TITLE_REQUEST_NEW_GAME, 0};
  if (work->chosenSlot != 0) {
    request.kind = TITLE_REQUEST_LOAD;
    request.value = static_cast<INT_PTR>(work->chosenSlot);
  }
  task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

TaskResult TitleDraw(CTaskInfo* task) {
  TWork_CTitlePux* work = Work(task);
  if (!work) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  KP_FAIL_IF(FAILED(scene.Begin()), TaskResult::Continue);
  DrawTitleLayers(work->background, work->veil);
  return TaskResult::Continue;
}
