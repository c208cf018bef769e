// The extras: the hub that switches between the picture gallery (tab 1), the
// memory replay (tab 2) and the music room (tab 3) behind a captured picture
// of the last frame, the screens' common base with its enter and leave steps,
// the shared pictures, the tab bar and the group buttons, and the entry from
// the title (StartExtras). Tab 4 leaves the extras.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "Lib/app/Guard.h"
#include "win32/Win32Types.h"

constexpr const char* kExtrasArchive = "gd.arc";
constexpr const char* kExtraCommonContainer = "ExtraCommon.4ag";
constexpr DWORD kExtraScreenDrawPriority = 0x17000001u;
// The hub draws its captured picture over the screens.
constexpr DWORD kExtraHubDrawPriority = 0x17000002u;
constexpr DWORD kExtraTabCount = 4;
constexpr DWORD kExtraTabLeave = 4;
constexpr LONG kExtraTabWidth = 109;
constexpr LONG kExtraTabHeight = 27;
constexpr LONG kExtraButtonWidth = 181;
constexpr LONG kExtraButtonHeight = 64;
constexpr DWORD kExtraButtonCount = 5;
// Fades of entering and leaving, and the hub's picture fade-out.
constexpr DWORD kExtraFadeMs = 400;
constexpr DWORD kExtraHubFadeMs = 800;
constexpr DWORD kExtraQuickFadeMs = 50;
// Key masks of the screens' input.
constexpr DWORD kExtraDirectionKeys = 0x78;
constexpr DWORD kExtraGroupKeys = 0x60000;
constexpr DWORD kExtraFocusKeys = 0x60078;

// What the three screens share.
class TWork_CExtraCommon {
 public:
  virtual ~TWork_CExtraCommon();

  CTaskInfo* hubTask = nullptr;
  CTaskInfo* fadeTask = nullptr;
  CHob4agMTTextureLoader* loader = nullptr;  // owned, made on first use
  CVTexture* commonPicture = nullptr;        // "ExtraCommon.4ag" picture 0
  CVTexture* screenPicture = nullptr;        // the screen's own picture 0
  BYTE fadeIn = 1;
  DWORD pointedTab = 0;  // 0 none, 1..4; the requested tab once activated

  // Set by each screen: its own tab and its input procedure.
  DWORD screenTab = 0;
  TaskProcedure inputProcedure = nullptr;
  TaskProcedure enterNext = nullptr;
  // The step an event of the tracker asks for (null: stay in input).
  TaskProcedure nextStep = nullptr;
};

// The hub.
class TWork_CExtra : public ITaskWork {
 public:
  TWork_CExtra();
  ~TWork_CExtra() override;
  const char* GetName() const override { return "Extra"; }

  CTaskInfo* captureTask = nullptr;
  CSTexture capture;  // receives the captured frame
  BYTE alpha = 0;
  CVTexture* captureVideo = nullptr;
  DWORD currentScreen = 1;
  DWORD nextScreen = 0;
  CTaskInfo* screenTask = nullptr;
  DWORD music = 0;
  DWORD fadeStart = 0;
  DWORD fadeDuration = 0;
};

// The creators of the screens, by tab (1 gallery, 2 memory replay, 3 music
// room): (out task, hub task, fade-in flag) -> 0 or E_FAIL.
typedef HRESULT (*ExtraScreenCreator)(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn);
HRESULT CreateExtraCGTask(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn);
HRESULT CreateExtraMemoryTask(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn);
HRESULT CreateExtraBGMTask(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn);
// Tests replace a creator (null restores the screen's own).
void SetExtraScreenCreator(DWORD tab, ExtraScreenCreator creator);

// Makes the hub with its music and first screen the pending root task, its
// entry step installed: 0x80040200 while a root change pends, E_FAIL when it
// cannot be made.
HRESULT StartExtras(DWORD music, DWORD firstScreen);

// The loader in the slot, made when empty, with "ExtraCommon.4ag" picture 0.
HRESULT PrepareExtrasLoader(CHob4agMTTextureLoader** slot);
// The picture's video texture; missing (or not arrived) logs "error :
// param=0x%08X, (0n%d)" with the code and gives 0x8007000D.
HRESULT FindExtrasPicture(CVTexture** out, DWORD code, CHob4agMTTextureLoader* loader,
                          const char* container, INT index);

// The enter step: with the fade-in flag a fade from black under the screen,
// awaited; then the hub's picture fades out and next runs. The task shows.
HRESULT EnterExtraScreen(CTaskInfo* screen, TaskProcedure next);
TaskResult ExtraEnterWaitMove(CTaskInfo* task);
// The leave step, installed when a tab is activated (the requested tab is the
// work's pointed tab).
TaskResult LeaveExtraScreen(CTaskInfo* task);
// 0 when the tab is the current screen; else 1: tab 4 ends the capture task
// and the hub, another becomes the next screen and the hub switches.
INT RequestExtraScreen(CTaskInfo* hub, DWORD tab);
void SetExtrasMusic(CTaskInfo* hub, DWORD music);
DWORD GetExtrasMusic(CTaskInfo* hub);
// The hub's picture fade-out (800 ms, or 50 without interface animation).
void StartExtrasPictureFade(CTaskInfo* hub);

// Drawing of the shared parts, inside a scene.
void DrawExtraImage(CTexture* texture, LONG x, LONG y, LONG srcX, LONG srcY, LONG width,
                    LONG height, WORD alpha = 255);
void DrawExtraTabs(CTexture* tabs, DWORD current, DWORD pointed);
// The first count (at most five) of the group buttons.
void DrawExtraButtons(CTexture* buttons, DWORD pointed, DWORD current,
                      DWORD count = kExtraButtonCount);
POINT ExtraTabPosition(DWORD tab);          // 1..4
bool IsPointerOnExtraButton(DWORD button);  // 0..4
bool IsPointerOnExtraTab(DWORD tab);        // 0..3
bool IsPointerIn(LONG x, LONG y, LONG width, LONG height);
// The step of tabs 1..4 left or right, stepping over the screen's own tab.
DWORD StepExtraTab(DWORD tab, bool right, DWORD own);
// 400 ms (800 for the hub), 50 without interface animation.
DWORD ExtraFadeTime(DWORD normal);

// The hub's procedures.
TaskResult ExtraHubEntryMove(CTaskInfo* task);
TaskResult ExtraHubRequestMove(CTaskInfo* task);
TaskResult ExtraHubTakeMove(CTaskInfo* task);
TaskResult ExtraHubCreateMove(CTaskInfo* task);
TaskResult ExtraHubFadeMove(CTaskInfo* task);
TaskResult ExtraHubDraw(CTaskInfo* task);

// The screens answer the selection tracker's questions through this; the
// owner is the screen work's TWork_CExtraCommon.
typedef INT32 (*ExtraTrackerAnswer)(void* owner, DWORD code, INT32 argument);
// One step of the selection tracker over a screen's items.
void RunExtraTracker(void* owner, ExtraTrackerAnswer answer, INT32* current);

// The load step of a screen with pictures 0 and 1 of its container: its tab
// and input step noted, the pictures queued with the shared one.
HRESULT StartExtraScreenLoad(TWork_CExtraCommon* work, DWORD tab, TaskProcedure input,
                             const char* container);
// The wait step after it: S_FALSE while loading; then the shared picture
// (code 1), picture 0 (code 2) and picture 1 (code 3, into *second) are
// checked and the screen enters with its input step.
HRESULT FinishExtraScreenLoad(CTaskInfo* task, TWork_CExtraCommon* work, const char* container,
                              CVTexture** second);
// One input step: the tracker over the screen's items, then the step an event
// asked for.
void StepExtraScreenInput(CTaskInfo* task, TWork_CExtraCommon* work, ExtraTrackerAnswer answer,
                          INT32* current);
// Cancel on a screen's list (right click or cancel pressed this frame) goes
// back as tab 4 does: the answer to the tracker's cancel-input question, and
// its cancel step (the cancel sound, then the leave step with tab 4).
bool IsExtraCancelPressed();
void CancelExtraScreen(TWork_CExtraCommon* work);

// The focus keys of this frame (the auto-repeat word).
struct SExtraKeys {
  bool up, down, left, right, next, previous;
};
SExtraKeys ReadExtraKeys();

// The common base of a task's work (null, logged, for another work).
TWork_CExtraCommon* GetExtraCommon(CTaskInfo* task);

// Priorities and procedures of a new screen task, started and linked under
// the root of the task tree.
void LinkExtraScreen(CTaskInfo* task, TaskProcedure load, TaskProcedure draw);

// A screen task with a new work of class Work in *out: 0, or E_FAIL (logged).
template <class Work>
HRESULT CreateExtraScreen(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn, const char* name,
                          TaskProcedure load, TaskProcedure draw) {
  CTaskInfo* task = nullptr;
  Work* work = CreateWorkTask<Work>(out, name, &task);
  KP_FAIL_IF(work == nullptr, E_FAIL);
  work->hubTask = hub;
  work->fadeIn = fadeIn;
  LinkExtraScreen(task, load, draw);
  return S_OK;
}
