/*
 * Cross-fades between two screens that share one draw order, each with its own range of draw
 * priorities. Two draw nodes bracket the hidden screen's range, so that what is drawn between them
 * lands in an off-screen target; a third lays that target over the visible screen during a fade.
 * The selector says which range is off-screen, and a finished fade flips it, which moves the
 * bracket to the other range. Start must have run before the nodes can be placed. The selector is
 * also what the save section stores.
 */
#include "Common/Tasks/MultiScreenTask.h"

#include <cstdint>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 576;

CMultiScreenTask* AsMultiScreen(CTaskInfo* task) { return dynamic_cast<CMultiScreenTask*>(task); }

bool RefuseNull(const void* pointer) {
  if (pointer != nullptr) return false;
  LOG_ERROR_HERE();
  return true;
}

bool RefuseSection(const CMultiScreenTask* task, HANDLE file) {
  if (task != nullptr && IsValidSaveHandle(file)) return false;
  LOG_ERROR_HERE();
  return true;
}

// Logs a failure of the save section with its piece count.
HRESULT LogSectionFailure(HRESULT hr, DWORD pieces) {
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", pieces,
                    static_cast<int>(pieces));
}

}  // namespace

// The task's procedures, friends of the task class.
struct MultiScreenProcedures {
  static TaskResult Start(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Error;
    task->Show();
    // PlaceOffscreen moves no node until m_begin has a procedure, since IsStarted looks at that,
    // so this has to come before the call below.
    task->m_begin.SetProcedure(&BeginOffscreen, nullptr);
    task->m_end.SetProcedure(&EndOffscreen, nullptr);
    task->PlaceOffscreen(task->m_selector);
    task->m_composite.SetProcedure(&TaskNullDraw, nullptr);
    MoveDrawNodeToPriority(&task->m_composite, kMultiScreenCompositePriority);
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    return TaskResult::Continue;
  }

  static TaskResult BeginOffscreen(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Continue;
    const HRESULT hr = task->m_offscreen.BeginRender();
    if (FAILED(hr)) LogHResultError(KP_HERE, hr);
    task->m_rendering = 1;
    SceneScope scene(&g_Graphics);
    KP_FAIL_IF_FAILED(scene.Begin(), TaskResult::Continue);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(CTransformVertexNT::kFVF);
    device->SetTexture(0, nullptr);
    // An opaque black quad over the whole target wipes the picture of the frame before; its colour
    // comes from the vertices, with no texture bound.
    CVertexNT2D black(0xFF000000u, 0, 0, kWidth, kHeight);
    black.Draw(nullptr);
    return TaskResult::Continue;
  }

  static TaskResult EndOffscreen(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Continue;
    const HRESULT hr = task->m_offscreen.EndRender();
    if (FAILED(hr)) LogHResultError(KP_HERE, hr);
    task->m_rendering = 0;
    return TaskResult::Continue;
  }

  static TaskResult Composite(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Continue;
    const HRESULT hr = task->m_offscreen.Draw(0, 0, kWidth, kHeight, D3DTEXF_NONE, D3DTEXF_NONE);
    if (FAILED(hr)) LogHResultError(KP_HERE, hr);
    return TaskResult::Continue;
  }

  static TaskResult FadeStart(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Error;
    // A fade asked for before the first move pass starts the task first.
    if (!task->IsStarted()) Start(task);
    // Time counts from this move pass and not from the call that asked for the fade.
    task->m_fadeStart = g_GameClock.GetClampedTotal();
    // Alpha 0 keeps the hidden screen invisible if it is composited before FadeStep has set a
    // first value.
    task->m_offscreen.SetTextureFactor(0x00FFFFFFu);
    SetTaskProcedure(task, &FadeStep, &TaskNullMove);
    task->m_composite.SetProcedure(&Composite, &TaskNullDraw);
    return TaskResult::Continue;
  }

  static TaskResult FadeStep(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Error;
    DWORD elapsed = g_GameClock.GetClampedTotal() - task->m_fadeStart;
    // Kept in a local because the member is cleared when the fade ends, while the alpha below
    // still divides by it: at the end duration * 255 / duration gives exactly 255.
    const DWORD duration = task->m_fadeDuration;
    if (elapsed >= duration) {
      elapsed = duration;
      task->m_fadeDuration = 0;
      SetTaskProcedure(task, nullptr, nullptr);
      task->m_composite.SetProcedure(nullptr, nullptr);
      // The hidden and the visible screen swap roles in this frame's draw.
      task->PlaceOffscreen(task->m_selector ? 0 : 1);
    }
    // The product is taken in 64 bits, as elapsed * 255 no longer fits 32 bits above 16843009 ms.
    // At 250 of 1000 ms the alpha is 63750 / 1000 = 63, which makes the factor 0x3FFFFFFF.
    const DWORD alpha =
        duration != 0 ? static_cast<DWORD>(static_cast<ULONGLONG>(elapsed) * 255 / duration) : 255;
    task->m_offscreen.SetTextureFactor((alpha & 0xFF) << 24 | 0xFFFFFFu);
    return TaskResult::Continue;
  }

  // The nodes are members of the task, so they must leave their rings before its memory is freed;
  // the destructor unlinks them again in case this procedure has not run.
  static TaskResult Release(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return TaskResult::Continue;
    task->m_composite.Unlink();
    task->m_end.Unlink();
    task->m_begin.Unlink();
    return TaskResult::Continue;
  }

  static bool OnDeviceLost(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return true;
    // A loss can fall between BeginOffscreen and EndOffscreen; rendering is then ended first, so
    // that the target is not released while in use.
    if (task->m_rendering) {
      task->m_rendering = 0;
      task->m_offscreen.EndRender();
    }
    task->m_offscreen.ReleaseTarget();
    return true;
  }

  static bool OnDeviceReset(CTaskInfo* info) {
    CMultiScreenTask* task = AsMultiScreen(info);
    if (task == nullptr) return true;
    const HRESULT hr = task->m_offscreen.Create(g_Graphics.GetDevice(), kWidth, kHeight);
    if (FAILED(hr)) {
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
      return false;
    }
    return true;
  }
};

CMultiScreenTask::CMultiScreenTask()
    : m_swapped(0),
      m_selector(1),
      m_begin(CTaskNode::KIND_TASK),
      m_end(CTaskNode::KIND_TASK),
      m_composite(CTaskNode::KIND_TASK),
      m_rendering(0),
      m_fadeStart(0),
      m_fadeDuration(0) {
  // The node procedures receive the object set here and cast it back to the task.
  m_begin.SetObject(this);
  m_end.SetObject(this);
  m_composite.SetObject(this);
}

CMultiScreenTask::~CMultiScreenTask() {
  m_composite.Unlink();
  m_end.Unlink();
  m_begin.Unlink();
}

DWORD CMultiScreenTask::GetActiveBase() const {
  // The swap flag inverts the selector's choice: selector 1 gives the lower base, or the upper one
  // when swapped; selector 0 gives the upper base, or the lower one when swapped.
  return ((m_selector != 0) != (m_swapped != 0)) ? kLowerScreenBase : kUpperScreenBase;
}

bool CMultiScreenTask::IsStarted() const { return !m_begin.IsProcedureEmpty(); }

void CMultiScreenTask::PlaceOffscreen(DWORD selector) {
  m_selector = selector;
  if (!IsStarted()) return;  // the start procedure places the range
  // With a non-zero selector the bracket runs from the upper base to the end of the upper range;
  // with zero it runs from the lower base to the upper base. The other range then draws straight
  // to the screen.
  MoveDrawNodeToPriority(&m_begin, selector ? kUpperScreenBase : kLowerScreenBase);
  MoveDrawNodeToPriority(&m_end,
                         selector ? kUpperScreenBase + kUpperScreenLength : kUpperScreenBase);
}

HRESULT CreateMultiScreenTask(CTaskInfo** slot, CTaskInfo* parent) {
  CMultiScreenTask* task = nullptr;
  HRESULT hr = CreateDerivedTask<CMultiScreenTask>(&task, slot, 0, "");
  if (SUCCEEDED(hr) && task == nullptr) hr = E_FAIL;  // the slot holds another kind of task
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  task->SetReleaseProcedure(&MultiScreenProcedures::Release);
  task->SetLostDeviceHandler(&MultiScreenProcedures::OnDeviceLost);
  task->SetResetDeviceHandler(&MultiScreenProcedures::OnDeviceReset);
  hr = task->m_offscreen.Create(g_Graphics.GetDevice(), kWidth, kHeight);
  if (FAILED(hr)) {
    ReleaseTask(task, __FILE__, __LINE__);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  task->SetPriority(0);
  SetTaskProcedure(task, &MultiScreenProcedures::Start, nullptr);
  SetTaskDrawPriority(task, 0);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  LinkTask(parent, task, 0);
  return S_OK;
}

HRESULT StartMultiScreenFade(CMultiScreenTask* task, DWORD milliseconds) {
  if (RefuseNull(task)) return E_INVALIDARG;
  if (milliseconds == 0) {
    // No time to fade in: the screens swap at once.
    task->m_fadeDuration = 0;
    // This also breaks off a fade under way: its step and its composite are replaced before the
    // roles change.
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    task->m_composite.SetProcedure(&TaskNullDraw, nullptr);
    task->PlaceOffscreen(task->m_selector ? 0 : 1);
    return S_OK;
  }
  // A non-zero duration marks the fade as running from here on, before FadeStart has had its turn,
  // so IsMultiScreenFadeIdle answers false at once.
  task->m_fadeDuration = milliseconds;
  SetTaskProcedure(task, &MultiScreenProcedures::FadeStart, nullptr);
  return S_OK;
}

bool IsMultiScreenFadeIdle(const CMultiScreenTask* task) {
  if (RefuseNull(task)) return true;
  return task->GetFadeDuration() == 0;
}

// Changes only which base counts as active; the off-screen bracket stays where it is.
void SwapMultiScreens(CMultiScreenTask* task) {
  if (RefuseNull(task)) return;
  task->m_swapped = task->m_swapped ? 0 : 1;
}

bool IsPriorityOnActiveScreen(const CMultiScreenTask* task, DWORD priority) {
  if (RefuseNull(task)) return false;
  const DWORD base = task->GetActiveBase();
  const DWORD length = base == kLowerScreenBase ? kLowerScreenLength : kUpperScreenLength;
  // One unsigned comparison tests both ends: a priority below the base wraps to a huge number, so
  // base - 1 gives 0xFFFFFFFF and fails, while base + length is the first one past the range.
  return priority - base < length;
}

bool IsMultiScreenPriority(DWORD priority) {
  return priority - kLowerScreenBase < kLowerScreenLength ||
         priority - kUpperScreenBase < kUpperScreenLength;
}

void AddActiveScreenPriority(const CMultiScreenTask* task, DWORD* priority) {
  if (RefuseNull(task) || RefuseNull(priority)) return;
  *priority |= task->GetActiveBase();
}

void ToggleScreenPriority(DWORD* priority) {
  if (RefuseNull(priority)) return;
  // Only a top byte of 0x08 leads to the lower base; other values get the upper one. The low 24
  // bits survive, so 0x08000123 becomes 0x123 OR-ed with the lower base.
  const DWORD base = (*priority >> 24) == 0x08 ? kLowerScreenBase : kUpperScreenBase;
  *priority = (*priority & 0xFFFFFFu) | base;
}

HRESULT WriteMultiScreenSection(const CMultiScreenTask* task, HANDLE file) {
  if (RefuseSection(task, file)) return E_INVALIDARG;
  CAttachFileCRC section(file);
  try {
    const BYTE selector = task->GetSelector() ? 1 : 0;
    section.Write(&selector, 1);
    section.WriteCrc();
  } catch (int32_t hr) {
    return LogSectionFailure(static_cast<HRESULT>(hr), section.GetCount());
  }
  return S_OK;
}

// The task is changed only after the checksum has held, so a short or damaged section leaves its
// selector as it was.
HRESULT ReadMultiScreenSection(CMultiScreenTask* task, HANDLE file) {
  if (RefuseSection(task, file)) return E_INVALIDARG;
  CAttachFileCRC section(file);
  BYTE selector = 0;
  bool intact = false;
  try {
    section.Read(&selector, 1);
    intact = section.CheckCrc();
  } catch (int32_t hr) {
    return LogSectionFailure(static_cast<HRESULT>(hr), section.GetCount());
  }
  if (!intact) return LogSectionFailure(kSaveErrorBroken, section.GetCount());
  // No node is moved here; the start procedure places the range from this value when it runs
  // later.
  task->m_selector = selector != 0 ? 1 : 0;
  return S_OK;
}
