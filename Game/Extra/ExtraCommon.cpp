/*
 * A hub task outlives the screens and carries what must survive a change of screen: the music
 * number, the current tab and the captured picture. StartExtras installs the hub, whose entry step
 * creates the first screen; the screen then loads, enters, takes input and leaves through the
 * shared steps here. Leaving by a tab calls RequestExtraScreen, which sends the hub through its
 * capture, take and create steps, and the new screen's enter step starts the fade of the captured
 * picture. The drawing helpers, hit tests and tracker adapter keep no state of their own.
 */
#include "Game/Extra/ExtraCommon.h"

#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/CaptureTask.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/UserInterface/SelectTracker.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/LetterboxView.h"
#include "Lib/app/Log.h"

namespace {

constexpr HRESULT kBusy = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT kMissingPicture = static_cast<HRESULT>(0x8007000Du);
constexpr DWORD kFadeDrawPriority = 0xFFFFFFFFu;

// One tab: its place on the screen, then the top left corner of each of its three images in the
// shared picture. The size is common to all and comes from kExtraTabWidth and kExtraTabHeight.
struct STabImages {
  LONG x, y;
  POINT state[3];  // normal, pointed, current
};
const STabImages kTabs[kExtraTabCount] = {
    {167, 558, {{1, 59}, {1, 30}, {1, 1}}},
    {286, 558, {{112, 59}, {112, 30}, {112, 1}}},
    {405, 558, {{1, 175}, {1, 146}, {1, 117}}},
    {524, 558, {{112, 175}, {112, 146}, {112, 117}}},
};

ExtraScreenCreator g_creators[4] = {nullptr, &CreateExtraCGTask, &CreateExtraMemoryTask,
                                    &CreateExtraBGMTask};
const ExtraScreenCreator kOwnCreators[4] = {nullptr, &CreateExtraCGTask, &CreateExtraMemoryTask,
                                            &CreateExtraBGMTask};

DWORD Now() { return g_GameClock.GetClampedTotal(); }

// Null when GetTaskWork fails, so every caller tests the result before using it.
TWork_CExtra* Hub(CTaskInfo* task) {
  TWork_CExtra* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

}  // namespace

// The work owns its fade task and loader. The two picture pointers are borrowed from the loader's
// entries and are not freed here.
TWork_CExtraCommon::~TWork_CExtraCommon() {
  EndTask(fadeTask);
  delete loader;
}

TWork_CExtra::TWork_CExtra() = default;

// captureVideo stays null until a screen change has delivered a picture, hence the test; it is
// detached from its source before the texture is deleted.
TWork_CExtra::~TWork_CExtra() {
  EndTask(captureTask);
  EndTask(screenTask);
  if (captureVideo) {
    captureVideo->DetachSource();
    g_Graphics.DeleteTexture(captureVideo);
  }
}

// Tabs outside 1..3 are ignored, which keeps slot 0 null and the index inside the array.
void SetExtraScreenCreator(DWORD tab, ExtraScreenCreator creator) {
  if (tab >= 1 && tab <= 3) g_creators[tab] = creator ? creator : kOwnCreators[tab];
}

DWORD ExtraFadeTime(DWORD normal) {
  return g_GameSystemInf.IsInterfaceAnimationEnabled() ? normal : kExtraQuickFadeMs;
}

// TWork_CExtraCommon does not derive from ITaskWork, so a screen's work has to inherit from both,
// and the dynamic_cast crosses from one base to the other. A static_cast could not do this.
TWork_CExtraCommon* GetExtraCommon(CTaskInfo* task) {
  ITaskWork* work = task ? task->GetWork() : nullptr;
  TWork_CExtraCommon* common = dynamic_cast<TWork_CExtraCommon*>(work);
  KP_FAIL_IF(common == nullptr, nullptr);
  return common;
}

// --- entry -----------------------------------------------------------------------------------

HRESULT StartExtras(DWORD music, DWORD firstScreen) {
  // The checks come before a task is made, so a refused call leaves nothing behind. firstScreen
  // must be 1..3 because the entry step indexes g_creators with it without a further test.
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF(controller == nullptr, E_FAIL);
  KP_FAIL_IF(controller->GetPendingRoot() != nullptr, kBusy);
  KP_FAIL_IF(firstScreen < 1 || firstScreen > 3, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  TWork_CExtra* hub = CreateWorkTask<TWork_CExtra>(nullptr, "Extra", &task);
  KP_FAIL_IF(hub == nullptr, E_FAIL);
  hub->music = music;
  hub->currentScreen = firstScreen;
  SetTaskDrawPriority(task, kExtraHubDrawPriority);
  SetTaskProcedure(task, &ExtraHubEntryMove, nullptr);
  SetTaskDrawProcedure(task, &ExtraHubDraw, nullptr);
  SetPendingRootTask(task);
  return S_OK;
}

// --- the hub ----------------------------------------------------------------------------------

TaskResult ExtraHubEntryMove(CTaskInfo* task) {
  TWork_CExtra* hub = Hub(task);
  if (!hub) return TaskResult::Error;
  // There is no captured picture yet, so the hub stays hidden until ExtraHubTakeMove shows it.
  task->Hide();
  if (const HRESULT failed = CreateCaptureTask(&hub->captureTask, task); FAILED(failed)) {
    ReportError(KP_HERE, failed);
    return TaskResult::Error;
  }
  // Flag 1 makes the first screen fade in from black. Screens made by a later tab change get 0,
  // because the captured picture covers their arrival instead.
  if (const HRESULT failed = g_creators[hub->currentScreen](&hub->screenTask, task, 1);
      FAILED(failed)) {
    ReportError(KP_HERE, failed);
    return TaskResult::Error;
  }
  // The hub now idles until RequestExtraScreen or StartExtrasPictureFade installs another step.
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

// On 0 nothing has changed and the screen should stay; on 1 the caller has to go. currentScreen is
// 1..3, so tab 4 passes the first test and ends the hub here. Tabs 1..3 are only noted, and the
// switch itself runs over the hub's following steps. Other numbers give 0.
INT RequestExtraScreen(CTaskInfo* hubTask, DWORD tab) {
  TWork_CExtra* hub = Hub(hubTask);
  if (!hub || tab == hub->currentScreen) return 0;
  if (tab == kExtraTabLeave) {
    EndTask(hub->captureTask);
    EndTask(hubTask);
    return 1;
  }
  if (tab < 1 || tab > 3) return 0;
  hub->nextScreen = tab;
  SetTaskProcedure(hubTask, &ExtraHubRequestMove, nullptr);
  return 1;
}

// Runs again until the capture task accepts the request, and only then moves on to the take step.
TaskResult ExtraHubRequestMove(CTaskInfo* task) {
  TWork_CExtra* hub = Hub(task);
  if (!hub) return TaskResult::Error;
  if (RequestScreenCapture(hub->captureTask, task, &hub->capture))
    SetTaskProcedure(task, &ExtraHubTakeMove, nullptr);
  return TaskResult::Continue;
}

// At alpha 255 the captured picture hides the change while the next screen is created and loads
// its pictures; the hub's draw priority is one above the screens'.
TaskResult ExtraHubTakeMove(CTaskInfo* task) {
  TWork_CExtra* hub = Hub(task);
  if (!hub) return TaskResult::Error;
  ReceiveScreenCapture(hub->captureTask, task, &hub->captureVideo);
  hub->alpha = 255;
  task->Show();
  SetTaskProcedure(task, &ExtraHubCreateMove, nullptr);
  return TaskResult::Continue;
}

// nextScreen is checked again before it indexes the table, 0 meaning no request. currentScreen
// changes only once the creator has succeeded. The captured picture stays at full alpha after this
// step, until the new screen calls StartExtrasPictureFade.
TaskResult ExtraHubCreateMove(CTaskInfo* task) {
  TWork_CExtra* hub = Hub(task);
  if (!hub) return TaskResult::Error;
  const DWORD next = hub->nextScreen;
  if (next < 1 || next > 3) return TaskResult::Error;
  if (const HRESULT failed = g_creators[next](&hub->screenTask, task, 0); FAILED(failed)) {
    ReportError(KP_HERE, failed);
    return TaskResult::Error;
  }
  hub->currentScreen = next;
  hub->nextScreen = 0;
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

// Called by a screen when it is ready to be seen. On the first entry the hub is hidden and holds
// no picture, so the fade runs its time with nothing to draw.
void StartExtrasPictureFade(CTaskInfo* hubTask) {
  TWork_CExtra* hub = Hub(hubTask);
  if (!hub) return;
  hub->fadeStart = Now();
  hub->fadeDuration = ExtraFadeTime(kExtraHubFadeMs);
  SetTaskProcedure(hubTask, &ExtraHubFadeMove, nullptr);
}

TaskResult ExtraHubFadeMove(CTaskInfo* task) {
  TWork_CExtra* hub = Hub(task);
  if (!hub) return TaskResult::Error;
  const DWORD elapsed = Now() - hub->fadeStart;
  if (elapsed >= hub->fadeDuration) {
    hub->alpha = 0;
    task->Hide();
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    return TaskResult::Continue;
  }
  // Reached only while elapsed is below fadeDuration, so the divisor is not 0 and the picture
  // keeps some alpha until the branch above hides it. At 200 of 800 ms: 200 * 255 / 800 = 63,
  // alpha 192.
  hub->alpha = static_cast<BYTE>(255 - elapsed * 255 / hub->fadeDuration);
  return TaskResult::Continue;
}

TaskResult ExtraHubDraw(CTaskInfo* task) {
  TWork_CExtra* hub = Hub(task);
  if (!hub) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  if (hub->captureVideo)
    DrawExtraImage(hub->captureVideo, 0, 0, 0, 0, CGraphics::kScreenWidth, CGraphics::kScreenHeight,
                   hub->alpha);
  return TaskResult::Continue;
}

void SetExtrasMusic(CTaskInfo* hubTask, DWORD music) {
  if (TWork_CExtra* hub = Hub(hubTask)) hub->music = music;
}

DWORD GetExtrasMusic(CTaskInfo* hubTask) {
  TWork_CExtra* hub = Hub(hubTask);
  return hub ? hub->music : 0;
}

// --- pictures --------------------------------------------------------------------------------

HRESULT PrepareExtrasLoader(CHob4agMTTextureLoader** slot) {
  // The slot is filled only after AddTexture has succeeded, so a failure leaves it null and a
  // later call starts afresh. A filled slot returns at once, which keeps the shared picture from
  // being queued twice.
  KP_FAIL_IF(slot == nullptr, E_INVALIDARG);
  if (*slot) return S_OK;
  CHob4agMTTextureLoader* loader = new (std::nothrow) CHob4agMTTextureLoader();
  KP_FAIL_IF(loader == nullptr, E_OUTOFMEMORY);
  loader->Init();
  loader->SetArchivePath(kExtrasArchive);
  const HRESULT hr = loader->AddTexture(kExtraCommonContainer, 0, 1);
  if (FAILED(hr)) {
    delete loader;
    return LOG_HR(hr);
  }
  *slot = loader;
  return S_OK;
}

HRESULT FindExtrasPicture(CVTexture** out, DWORD code, CHob4agMTTextureLoader* loader,
                          const char* container, INT index) {
  // The video pointer is tested along with the loaded flag, so S_OK never comes with a null
  // picture. out may be null when only the check is wanted.
  STextureLoadEntry* entry = loader ? loader->FindTexture(container, index) : nullptr;
  if (entry == nullptr || entry->name[0] == '\0' || !entry->loaded || !entry->pair.video) {
    // A picture whose load failed gives that failure, its container named.
    const HRESULT hr = loader ? loader->EntryFailure(entry, kMissingPicture) : kMissingPicture;
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", code,
               static_cast<INT32>(code));
    return hr;
  }
  if (out) *out = entry->pair.video;
  return S_OK;
}

// --- entering and leaving a screen ----------------------------------------------------------

void LinkExtraScreen(CTaskInfo* task, TaskProcedure load, TaskProcedure draw) {
  // Both procedures are in place before Start and LinkTask, so the task is complete when it joins
  // the tree.
  task->SetPriority(0);
  SetTaskDrawPriority(task, kExtraScreenDrawPriority);
  SetTaskProcedure(task, load, nullptr);
  SetTaskDrawProcedure(task, draw, nullptr);
  task->Start();
  LinkTask(nullptr, task, 1);
}

// With fadeIn set, next is parked in enterNext, because ExtraEnterWaitMove runs later and has only
// the task to work from. Without it there is nothing to await: the hub's picture starts fading at
// once and next is installed directly.
HRESULT EnterExtraScreen(CTaskInfo* screen, TaskProcedure next) {
  TWork_CExtraCommon* work = GetExtraCommon(screen);
  KP_FAIL_IF(work == nullptr, E_FAIL);
  work->enterNext = next;
  screen->Show();
  if (work->fadeIn) {
    KP_RETURN_IF_FAILED(CreateFadeTask(&work->fadeTask, screen, ExtraFadeTime(kExtraFadeMs), 0, 1,
                                       0, 0, kFadeDrawPriority));
    SetTaskProcedure(screen, &ExtraEnterWaitMove, nullptr);
    return S_OK;
  }
  StartExtrasPictureFade(work->hubTask);
  SetTaskProcedure(screen, next, nullptr);
  return S_OK;
}

TaskResult ExtraEnterWaitMove(CTaskInfo* task) {
  TWork_CExtraCommon* work = GetExtraCommon(task);
  if (!work) return TaskResult::Error;
  if (IsFadeRunning(work->fadeTask)) return TaskResult::Continue;
  EndTask(work->fadeTask);
  // Cleared so that the destructor and a later fade do not meet the ended task.
  work->fadeTask = nullptr;
  StartExtrasPictureFade(work->hubTask);
  SetTaskProcedure(task, work->enterNext, nullptr);
  return TaskResult::Continue;
}

namespace {

TaskResult LeaveFadeWaitMove(CTaskInfo* task) {
  TWork_CExtraCommon* work = GetExtraCommon(task);
  if (!work) return TaskResult::Error;
  if (IsFadeRunning(work->fadeTask)) return TaskResult::Continue;
  EndTask(work->fadeTask);
  work->fadeTask = nullptr;
  // The hub is copied out first, so nothing is read from the screen's work after EndTask.
  CTaskInfo* hub = work->hubTask;
  EndTask(task);
  RequestExtraScreen(hub, kExtraTabLeave);
  return TaskResult::Continue;
}

}  // namespace

// pointedTab decides the outcome. Tab 4 starts a fade to black, and the hub is told only when that
// has ended. The screen's own tab, or one the hub refuses, goes back to the input step. A tab the
// hub accepts ends this screen, and the hub creates the next.
TaskResult LeaveExtraScreen(CTaskInfo* task) {
  TWork_CExtraCommon* work = GetExtraCommon(task);
  if (!work) return TaskResult::Error;
  const DWORD tab = work->pointedTab;
  if (tab == kExtraTabLeave) {
    if (const HRESULT failed = CreateFadeTask(&work->fadeTask, task, ExtraFadeTime(kExtraFadeMs), 0,
                                              0, 0, 0, kFadeDrawPriority);
        FAILED(failed)) {
      ReportError(KP_HERE, failed);
      return TaskResult::Error;
    }
    // A failure here is only logged, so it cannot hold the player in the extras.
    KP_LOG_IF_FAILED(StopAllBgm());
    SetTaskProcedure(task, &LeaveFadeWaitMove, nullptr);
    return TaskResult::Continue;
  }
  if (tab == work->screenTab || RequestExtraScreen(work->hubTask, tab) == 0) {
    SetTaskProcedure(task, work->inputProcedure, nullptr);
    return TaskResult::Continue;
  }
  EndTask(task);
  return TaskResult::Continue;
}

// --- shared drawing and hit tests -------------------------------------------------------------

void DrawExtraImage(CTexture* texture, LONG x, LONG y, LONG srcX, LONG srcY, LONG width,
                    LONG height, WORD alpha) {
  if (!texture) return;
  // Callers give a corner and a size, while RECT holds right and bottom edges: 1, 59 with 109 x 27
  // becomes 1, 59, 110, 86.
  const RECT source{srcX, srcY, srcX + width, srcY + height};
  KP_LOG_IF_FAILED(
      DrawSprite(&g_Graphics, nullptr, x, y, texture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, alpha, 0));
}

POINT ExtraTabPosition(DWORD tab) {
  // A number outside 1..4 falls back to tab 1, which keeps the index inside the table.
  const STabImages& t = kTabs[(tab >= 1 && tab <= kExtraTabCount ? tab : 1) - 1];
  return {t.x, t.y};
}

void DrawExtraTabs(CTexture* tabs, DWORD current, DWORD pointed) {
  for (DWORD tab = 1; tab <= kExtraTabCount; ++tab) {
    const STabImages& t = kTabs[tab - 1];
    // Being current outranks being pointed at, so the screen's own tab keeps its third image under
    // the pointer.
    const POINT& image = t.state[tab == current ? 2 : tab == pointed ? 1 : 0];
    DrawExtraImage(tabs, t.x, t.y, image.x, image.y, kExtraTabWidth, kExtraTabHeight);
  }
}

// Here the pointed image outranks the current one, unlike the tabs. Images lie 183 apart across by
// state and 66 apart down by button: button 2 when pointed at goes to (50, 137) from (184, 669).
// pointed and current count from 1, so 0 marks no button.
void DrawExtraButtons(CTexture* buttons, DWORD pointed, DWORD current, DWORD count) {
  for (DWORD b = 0; b < kExtraButtonCount && b < count; ++b) {
    const DWORD button = b + 1;
    const LONG state = button == pointed ? 2 : button == current ? 3 : 1;
    DrawExtraImage(buttons, 50, 65 + 72 * static_cast<LONG>(b), 1 + 183 * (state - 1),
                   603 + 66 * static_cast<LONG>(b), kExtraButtonWidth, kExtraButtonHeight);
  }
}

// The letterbox view relates the mouse position to the virtual screen, so callers pass the same
// coordinates they draw with.
bool IsPointerIn(LONG x, LONG y, LONG width, LONG height) {
  return IsPointInVirtualRect(GetInputLetterboxView(), g_InputPlus.GetMouseX(),
                              g_InputPlus.GetMouseY(), x, y, static_cast<UINT>(width),
                              static_cast<UINT>(height));
}

// Takes an index from 0, while DrawExtraButtons marks buttons from 1. The position formula is the
// same in both and has to change in both, or the hit area leaves the image.
bool IsPointerOnExtraButton(DWORD button) {
  if (button >= kExtraButtonCount) return false;
  return IsPointerIn(50, 65 + 72 * static_cast<LONG>(button), kExtraButtonWidth,
                     kExtraButtonHeight);
}

// Also counts from 0: a caller holding a tab number 1..4 subtracts 1 first.
bool IsPointerOnExtraTab(DWORD tab) {
  if (tab >= kExtraTabCount) return false;
  return IsPointerIn(kTabs[tab].x, kTabs[tab].y, kExtraTabWidth, kExtraTabHeight);
}

// Moves round the ring 1..4 and takes a second step when the first lands on own. With own 2, right
// from 1 passes 2 and gives 3, and left from 1 wraps to 4. A tab outside 1..4, such as 0 for none,
// starts from own and so gives its neighbour.
DWORD StepExtraTab(DWORD tab, bool right, DWORD own) {
  DWORD t = tab >= 1 && tab <= kExtraTabCount ? tab : own;
  do {
    t = right ? t % kExtraTabCount + 1 : (t == 1 ? kExtraTabCount : t - 1);
  } while (t == own);
  return t;
}

// --- the screens' shared steps -----------------------------------------------------------

HRESULT StartExtraScreenLoad(TWork_CExtraCommon* work, DWORD tab, TaskProcedure input,
                             const char* container) {
  // Has to run before FinishExtraScreenLoad, which uses the loader without a null test and enters
  // with the input procedure noted here.
  work->screenTab = tab;
  work->inputProcedure = input;
  KP_RETURN_IF_FAILED(PrepareExtrasLoader(&work->loader));
  KP_RETURN_IF_FAILED(work->loader->AddTexture(container, 0, 1));
  KP_RETURN_IF_FAILED(work->loader->AddTexture(container, 1, 1));
  return work->loader->StartLoading();
}

HRESULT FinishExtraScreenLoad(CTaskInfo* task, TWork_CExtraCommon* work, const char* container,
                              CVTexture** second) {
  // S_FALSE is a success code, so a caller that tests FAILED just waits and runs again. Once the
  // pictures are in, EnterExtraScreen installs the task's next procedure, and the caller must not
  // set another over it.
  if (!work->loader->IsLoadingFinished()) return S_FALSE;
  KP_RETURN_IF_FAILED(
      FindExtrasPicture(&work->commonPicture, 1, work->loader, kExtraCommonContainer, 0));
  KP_RETURN_IF_FAILED(FindExtrasPicture(&work->screenPicture, 2, work->loader, container, 0));
  KP_RETURN_IF_FAILED(FindExtrasPicture(second, 3, work->loader, container, 1));
  return EnterExtraScreen(task, work->inputProcedure);
}

void StepExtraScreenInput(CTaskInfo* task, TWork_CExtraCommon* work, ExtraTrackerAnswer answer,
                          INT32* current) {
  // The answer function sets nextStep while the tracker runs. Clearing it first keeps an earlier
  // request from firing again, and the procedure is changed only after the tracker has returned.
  work->nextStep = nullptr;
  RunExtraTracker(work, answer, current);
  if (work->nextStep) SetTaskProcedure(task, work->nextStep, nullptr);
}

bool IsExtraCancelPressed() { return g_InputPlus.IsPressed(kInputRightClick | kInputCancel) != 0; }

// Takes the same road as activating tab 4, since LeaveExtraScreen reads pointedTab to choose where
// to go.
void CancelExtraScreen(TWork_CExtraCommon* work) {
  RequestSystemSe(2);
  work->pointedTab = kExtraTabLeave;
  work->nextStep = &LeaveExtraScreen;
}

SExtraKeys ReadExtraKeys() {
  // The values fill SExtraKeys by position and all are bool, so a swapped pair would still
  // compile.
  return {g_InputPlus.IsRepeated(kInputUp) != 0,
          g_InputPlus.IsRepeated(kInputDown) != 0,
          g_InputPlus.IsRepeated(kInputLeft) != 0,
          g_InputPlus.IsRepeated(kInputRight) != 0,
          g_InputPlus.IsRepeated(kInputNextGroup) != 0,
          g_InputPlus.IsRepeated(kInputPreviousGroup) != 0};
}

// --- the selection tracker ---------------------------------------------------------------

namespace {

// Adds the screen's answer function to the handler type the tracker knows. The cast back in
// AnswerTracker holds because RunExtraTracker passes a STrackerClient.
struct STrackerClient : SSelectHandler {
  ExtraTrackerAnswer answer = nullptr;
};

LONG AnswerTracker(DWORD code, LONG argument, SSelectHandler* handler) {
  STrackerClient* client = static_cast<STrackerClient*>(handler);
  return client->answer(client->owner, code, argument);
}

}  // namespace

// The client lives on the stack for a single Update; the selection that lasts between calls is the
// caller's current. owner reaches the answer function as a bare void pointer, so it must be cast
// back to the very type it was passed as.
void RunExtraTracker(void* owner, ExtraTrackerAnswer answer, INT32* current) {
  STrackerClient client;
  client.owner = owner;
  client.callback = &AnswerTracker;
  client.answer = answer;
  CSelectTracker::Update(&client, current);
}
