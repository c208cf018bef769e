/*
 * Runs a tree of tasks one frame at a time: a move pass, the draws with their captures, a release
 * pass, then root changes. Each root heads a ring of top-level tasks, each task heads a ring of
 * children, and the draw nodes form a separate flat ring headed by the root's draw node. A task
 * that stops stays allocated through the draws and is deleted in the release stage. Pushing a root
 * puts the current one on a stack, where the frame passes no longer reach it, while resident tasks
 * move over to the new root.
 */
#include "Common/TaskSystem/TaskControler.h"

#include <algorithm>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr UINT kDirtyAreaCapacity = 100;
constexpr INT kScreenWidth = 1024;
constexpr INT kScreenHeight = 576;
constexpr DWORD kRepeatLimit = 3000;
constexpr DWORD kRecoveryChecks = 100;  // restore attempts of one draw
constexpr DWORD kRecoveryPauseMs = 500;
constexpr HRESULT kDeviceLost = MAKE_HRESULT_VALUE(0x88760868);  // D3DERR_DEVICELOST

// True when a walk may go on to node: it is the ring's head, or a task's move
// node still linked in the ring of the given parent (null: a root's ring). A
// procedure that moves the next node elsewhere ends the walk of this ring
// instead of sending it round another one.
bool StillInRing(CTaskNode* node, const CTaskNode* head, const CTaskInfo* parent) {
  if (node == head) return true;
  // An unlinked node points to itself, so a walk that followed it would never reach the head. Kind
  // is tested before GetObject, because a node that just anchors a ring may have no owner.
  if (!node->IsLinked() || node->GetKind() == CTaskNode::KIND_HEAD) return false;
  CTaskInfo* task = node->GetObject();
  // A task also owns a draw node, so the node must be the task's move node. Another parent means
  // another ring, whose nodes would not lead back to this head.
  return node == static_cast<CTaskNode*>(task) && task->GetParent() == parent;
}

// Moves every node of the ring whose owner task is resident into holder.
void TakeResidents(CTaskNode* head, CTaskNode* holder) {
  for (CTaskNode* node = head->Next(); node != head;) {
    // Read before InsertSorted, which relinks the node: afterwards its Next would lead into the
    // holder's ring.
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD && node->GetObject()->IsResident()) {
      holder->InsertSorted(node);
    }
    node = next;
  }
}

// Moves every node of holder into the ring of head, by priority.
void AdoptNodes(CTaskNode* holder, CTaskNode* head) {
  // InsertSorted takes the node out of the holder, which ends the loop. The holder must be emptied
  // before it goes out of scope, since destroying a node does not unlink its neighbours.
  while (holder->IsLinked()) {
    CTaskNode* node = holder->Next();
    CTaskInfo* task = node->GetObject();
    if (node == static_cast<CTaskNode*>(task)) task->SetRingRoot(head->GetObject());  // a move node
    head->InsertSorted(node);
  }
}

}  // namespace

CTaskController::CTaskController()
    : m_root(nullptr),
      m_rootStackDepth(0),
      m_pendingRoot(nullptr),
      m_requestReceiver(nullptr),
      m_uiRoot(nullptr),
      m_device(nullptr),
      m_frameFlag(0),
      m_drawMode(0),
      m_dirtyArea(nullptr),
      m_dirtyAreaDevice(nullptr),
      m_clockReset(nullptr),
      m_passStamp(0),
      m_topLevelFinished(0) {}

CTaskController::~CTaskController() { ReleaseAll(); }

bool CTaskController::Init(IUiRootControl* uiRoot, ITaskControllerDevice* device) {
  KP_FAIL_IF(uiRoot == nullptr || device == nullptr, false);
  ReleaseAll();

  CTaskInfo* root = new (std::nothrow) CTaskInfo();
  KP_FAIL_IF(root == nullptr, false);
  root->SetName("DefaultRootTask");
  m_root = root;
  m_requestReceiver = root;

  // If this fails, m_device stays null and Frame refuses to run; the root made above is freed by
  // the next ReleaseAll.
  m_dirtyArea = device->CreateDirtyArea(kDirtyAreaCapacity, kScreenWidth, kScreenHeight);
  KP_FAIL_IF(m_dirtyArea == nullptr, false);
  // Kept apart from m_device so that ReleaseAll gives the area back to the device that made it,
  // even when Init stops early.
  m_dirtyAreaDevice = device;

  root->Start();
  root->SetPriority(0);
  root->SetReleaseProcedure(&ForgetTaskWork);

  m_uiRoot = uiRoot;
  m_device = device;
  return true;
}

void CTaskController::ReleaseAll() {
  // Takes the tasks after the root. The root itself goes last, so m_root stays set while the other
  // release procedures run.
  if (m_root != nullptr) ReleaseRing(m_root);

  // Stacked roots, the most recent first, each with its ring.
  while (!m_rootStack.empty()) {
    CTaskInfo* stacked = m_rootStack.back();
    // Popped before its release, so IsStackedRoot no longer answers true for a task that is being
    // deleted.
    m_rootStack.pop_back();
    ReleaseRing(stacked);
    ReleaseSubtree(stacked, true);
    InrTaskRelease(stacked);
  }
  m_rootStackDepth = 0;

  // A pending root that was released above as part of a ring or subtree has already been cleared
  // by InrTaskRelease, so it is not released twice.
  if (m_pendingRoot != nullptr) {
    CTaskInfo* pending = m_pendingRoot;
    ReleaseSubtree(pending, true);
    InrTaskRelease(pending);
    m_pendingRoot = nullptr;
  }
  if (m_root != nullptr) {
    CTaskInfo* root = m_root;
    ReleaseSubtree(root, true);
    InrTaskRelease(root);
    m_root = nullptr;
  }

  // The lists hold bare pointers; dropping an entry releases neither the texture nor the surface.
  m_textureCaptures.clear();
  m_surfaceCaptures.clear();
  if (m_dirtyArea != nullptr) {
    m_dirtyAreaDevice->DestroyDirtyArea(m_dirtyArea);
    m_dirtyArea = nullptr;
    m_dirtyAreaDevice = nullptr;
  }
  m_uiRoot = nullptr;
  m_device = nullptr;
}

bool CTaskController::Frame() {
  // False from Frame means stop: after an error, after a move procedure answered Exit, or when the
  // last root has ended.
  if (m_root == nullptr || m_device == nullptr) {
    ReportError(KP_HERE, KP_E_NO_WORK);
    return false;
  }
  m_frameFlag = 0;
  if (m_uiRoot != nullptr) m_uiRoot->Update();

  if (!MovePass(m_root)) return false;

  // Surface captures get a draw of their own in mode 2, ahead of the normal one, so the picture
  // left on the screen is that of mode 0. Draw procedures therefore run at least twice in such a
  // frame and must bear it.
  if (!m_surfaceCaptures.empty()) {
    const HRESULT hr = DrawWithCapture(2, nullptr, &m_surfaceCaptures);
    m_surfaceCaptures.clear();
    if (FAILED(hr)) {
      ReportError(KP_HERE, hr);
      return false;
    }
  }
  // The list is read after the draw pass, so a capture requested by a draw procedure is still
  // served in this frame. It is emptied even on failure, and a failed capture is not tried again.
  HRESULT hr = DrawWithCapture(0, &m_textureCaptures, nullptr);
  m_textureCaptures.clear();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return false;
  }

  if (m_device->IsReleaseRequested()) {
    hr = m_device->ProcessReleaseRequests();
    if (FAILED(hr)) {
      ReportError(KP_HERE, hr);
      return false;
    }
  }

  // Comes after the draws, so no task is deleted here while a move or draw walk still holds its
  // node.
  if (!ReleasePass(m_root)) {
    ReportError(KP_HERE, E_FAIL);
    return false;
  }
  // The pop comes before the push: when the current root ends while another is pending, the new
  // one is pushed onto the root uncovered here. With an empty stack the application ends even if a
  // root is pending.
  if (!PopRoot()) return false;  // the last root stopped: the application ends
  PushPendingRoot();
  // Last, so that a task attached during this frame is first moved in the next one, though it may
  // already have been drawn in this one.
  ClearAttachedFlags();
  return true;
}

// --- move pass ---------------------------------------------------------------

bool CTaskController::MovePass(CTaskInfo* root) {
  // A new stamp makes every task count as not yet visited. DrawPass advances the same counter but
  // marks the draw nodes, so the two passes do not disturb each other.
  ++m_passStamp;
  m_topLevelFinished = 0;
  CTaskNode* head = root;
  CTaskNode* node = head;
  do {
    // Read before the visit, which may relink the node. A task that a procedure links between the
    // two is passed over until the next frame.
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD) {
      if (!MoveVisit(node->GetObject())) return false;
    }
    ++m_topLevelFinished;
    if (!StillInRing(next, head, nullptr)) break;
    node = next;
  } while (node != head);
  return true;
}

bool CTaskController::MoveVisit(CTaskInfo* task) {
  if (task->GetPassStamp() == m_passStamp) return true;  // met again after a move
  task->SetPassStamp(m_passStamp);

  // This skips just the task's own procedure; the children are visited below in either case.
  if (!task->IsAttachedThisFrame() && task->IsActive() && !task->IsSuspended()) {
    if (!RunMoveProcedure(task)) return false;
  }

  bool dead = false;
  // The root is left out because its draw node heads the draw ring: unlinking it would cut the
  // ring from its head. PopRoot deals with a stopped root.
  if (!task->IsActive() && task != m_root) {
    if (task->IsDrawNodeLinked()) task->UnlinkDrawNode();
    task->ClearReleaseSlot();
    dead = true;
  }

  CTaskNode* head = task->GetChildRing();
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD) {
      CTaskInfo* child = node->GetObject();
      // Stopping the child before its visit keeps its procedure from running and makes that visit
      // stop its own children, so the stop reaches the whole subtree within one pass.
      if (dead && child->IsActive()) child->Stop();
      if (!MoveVisit(child)) return false;
    }
    if (!StillInRing(next, head, task)) break;
    node = next;
  }
  return true;
}

bool CTaskController::RunMoveProcedure(CTaskInfo* task) {
  DWORD repeats = 0;
  for (;;) {
    // A failure that ends this run names only a data file noted during it:
    // a note left from before (a handler between frames, or any code
    // outside a run) is let pass.
    LetDataFileFailurePass();
    const TaskResult result = task->Run();
    // A procedure that goes on, or ends the application in order, has let
    // pass the data-file failures it did not report.
    if (result == TaskResult::Continue) {
      LetDataFileFailurePass();
      return true;
    }
    if (result == TaskResult::Repeat) {
      LetDataFileFailurePass();
      ++repeats;
      // Repeat runs the procedure again at once, within the same frame. The 3000th Repeat of one
      // visit is taken for an endless loop and ends the run.
      if (repeats >= kRepeatLimit) {
        LogPrintf(KP_HERE, LOG_LEVEL_ERROR,
                  "過剰な繰り返し実行が発生しました。\nCount=%u\nName=\"%s\"\nContinue=%u\n",
                  static_cast<unsigned>(m_topLevelFinished), task->GetName(),
                  static_cast<unsigned>(repeats));
        ReportUnreportedFailure(KP_HERE, EXIT_ERROR_GENERAL);
        return false;
      }
      // A task that stopped or suspended itself is not run again, although it asked for a repeat.
      if (!task->IsActive() || task->IsSuspended()) return true;
      continue;
    }
    // An orderly end: false goes up to Frame without a report.
    if (result == TaskResult::Exit) {
      LetDataFileFailurePass();
      return false;
    }
    // A failure the procedure did not report itself is never shown as a
    // success: the box gives a code that is not 0.
    ReportUnreportedFailure(KP_HERE, EXIT_ERROR_TASK_FAILED);
    return false;
  }
}

// --- draws -------------------------------------------------------------------

HRESULT CTaskController::DrawWithCapture(DWORD mode, const std::vector<TextureCapture>* textures,
                                         const std::vector<SurfaceCapture>* surfaces) {
  const DWORD savedMode = m_drawMode;
  // A refused mode returns before anything has changed; from here on all exits pass the line that
  // puts the saved mode back.
  HRESULT hr = SetDrawMode(mode);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  // The recovery checks are counted over the whole call, so that a device
  // whose restore keeps failing cannot keep the frame drawing for ever.
  DWORD checks = 0;
  for (;;) {
    // Each turn of this loop is a complete draw, so the areas collected by an abandoned turn must
    // not mix with those of the next.
    m_device->ClearDirtyArea(m_dirtyArea);
    if (!DrawPass(m_root)) {
      LOG_ERROR_HERE();
      hr = E_FAIL;
      break;
    }
    if (textures != nullptr) {
      for (const TextureCapture& capture : *textures) {
        const HRESULT copied = m_device->CopyScreenToTexture(capture.texture);
        if (FAILED(copied)) {
          LogHResultError(KP_HERE, copied);
          // Ends the copies of this list but not the draw: hr is untouched, and the caller
          // discards the remaining requests.
          break;
        }
        if (capture.dirtyArea != nullptr) m_device->CopyDirtyArea(capture.dirtyArea, m_dirtyArea);
      }
    }
    if (surfaces != nullptr) {
      for (const SurfaceCapture& capture : *surfaces) {
        const HRESULT copied = m_device->CopyScreenToSurface(capture.surface);
        if (FAILED(copied)) {
          LogHResultError(KP_HERE, copied);
          break;
        }
        if (capture.dirtyArea != nullptr) m_device->CopyDirtyArea(capture.dirtyArea, m_dirtyArea);
      }
    }

    // The usual way out. If the device was lost during the draw, the frame is drawn and captured
    // again once it is back.
    if (SUCCEEDED(m_device->TestCooperativeLevel())) {
      hr = S_OK;
      break;
    }
    hr = m_device->RestoreDevice();
    if (FAILED(hr)) {
      LogHResultError(KP_HERE, hr);
      break;
    }

    // Wait for the device to come back; a recovered device draws the frame again.
    bool redraw = false;
    for (;;) {
      if (!m_device->IsDeviceLost()) {
        m_device->ClearResetFlag();
        redraw = true;
        break;
      }
      // Checks 1 to 100 may each try a restore and pause 500 ms, so a device that stays lost is
      // given up at check 101, after some 50 seconds of pauses.
      if (++checks > kRecoveryChecks) {
        LogPrintf(KP_HERE, LOG_LEVEL_INFO, "復旧の試行回数が規定値を超えました。");
        hr = kDeviceLost;
        break;
      }
      const HRESULT restored = m_device->RestoreDevice();
      if (FAILED(restored)) {
        LogHResultError(KP_HERE, restored);
        // A failed restore is not final here: the frame is drawn again, and if the device still
        // fails its test, a further failing restore ends the call with that error. The count of
        // checks carries on.
        redraw = true;
        break;
      }
      m_device->SleepBeforeRetry(kRecoveryPauseMs);
    }
    // Without a redraw the limit was reached, and hr holds kDeviceLost.
    if (!redraw) break;
  }

  m_drawMode = savedMode;
  return hr;
}

bool CTaskController::DrawPass(CTaskInfo* root) {
  KP_FAIL_IF(!m_device->HasDevice(), false);
  m_device->PrepareDraw();

  ++m_passStamp;
  CTaskNode* head = root->GetDrawNode();
  // The walk starts after the head, so the root's own draw node is not run.
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD && node->GetPassStamp() != m_passStamp) {
      node->SetPassStamp(m_passStamp);
      CTaskInfo* owner = node->GetObject();
      // A linked draw node without a procedure fails its run ("null ptr"),
      // which is fatal like any other result but Continue.
      if (owner->IsVisible() && !owner->IsSuspended()) {
        LetDataFileFailurePass();
        if (node->Run() != TaskResult::Continue) {
          ReportUnreportedFailure(KP_HERE, EXIT_ERROR_TASK_FAILED);
          LOG_ERROR_HERE();
          return false;
        }
        LetDataFileFailurePass();
      }
    }
    // Draw nodes of parents and children share one ring, so the parent test of StillInRing does
    // not apply. The rest of the ring is left out of this pass.
    if (next != head && !next->IsLinked()) break;  // taken out of the ring by a draw
    node = next;
  }
  return true;
}

HRESULT CTaskController::SetDrawMode(DWORD mode) {
  KP_FAIL_IF(mode >= 4, E_INVALIDARG);
  m_drawMode = mode;
  return S_OK;
}

// --- release -----------------------------------------------------------------

bool CTaskController::ReleasePass(CTaskInfo* root) {
  KP_FAIL_IF(root == nullptr, false);
  // Even a stopped root keeps its place here and loses just its children; PopRoot deletes it once
  // the residents have been set aside.
  ReleaseSubtree(root, !root->IsActive());
  CTaskNode* head = root;
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD) {
      CTaskInfo* task = node->GetObject();
      // Read once, so both steps below agree even if a release procedure in the subtree changes
      // the task's state.
      const bool inactive = !task->IsActive();
      ReleaseSubtree(task, inactive);
      if (inactive) InrTaskRelease(task);
    }
    if (!StillInRing(next, head, nullptr)) break;
    node = next;
  }
  return true;
}

void CTaskController::ReleaseSubtree(CTaskInfo* task, bool all) {
  CTaskNode* head = task->GetChildRing();
  if (all) {
    // Everything goes: take the first child until the ring is empty.
    while (head->IsLinked()) {
      // Starting from the first node each time also catches children that a release procedure
      // links meanwhile. Each turn has to take one node out of the ring, or the loop would not
      // end.
      CTaskNode* node = head->Next();
      if (node->GetKind() == CTaskNode::KIND_HEAD) {
        node->Unlink();
        continue;
      }
      CTaskInfo* child = node->GetObject();
      ReleaseSubtree(child, true);
      InrTaskRelease(child);
    }
    return;
  }
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD) {
      CTaskInfo* child = node->GetObject();
      const bool childAll = !child->IsActive();
      // Depth first: an active child stays but its stopped descendants go; a stopped child loses
      // its whole subtree before it is deleted itself.
      ReleaseSubtree(child, childAll);
      if (childAll) InrTaskRelease(child);
    }
    if (!StillInRing(next, head, task)) break;
    node = next;
  }
}

// Releases every task of a root's ring after the root, each with its subtree.
void CTaskController::ReleaseRing(CTaskInfo* head) {
  while (head->IsLinked()) {
    // The head stays; its own subtree and deletion are left to the caller.
    CTaskNode* node = head->Next();
    if (node->GetKind() == CTaskNode::KIND_HEAD) {
      node->Unlink();
      continue;
    }
    CTaskInfo* task = node->GetObject();
    ReleaseSubtree(task, true);
    InrTaskRelease(task);
  }
}

bool CTaskController::InrTaskRelease(CTaskInfo* task) {
  if (task == nullptr) return false;
  // Forgotten before the task goes, so SendRequest fails instead of calling a deleted task, and
  // PushPendingRoot does not pick one up.
  if (task == m_requestReceiver) m_requestReceiver = nullptr;
  if (task == m_pendingRoot) m_pendingRoot = nullptr;

  // The task must be out of both rings before the delete, as a node's destructor leaves its
  // neighbours pointing at it. The release procedure thus runs on a task without ring or parent.
  task->UnlinkDrawNode();
  task->Unlink();
  task->DetachFromParent();
  task->RunReleaseProcedure();

  ITaskWork* work = task->GetWork();
  // Work that is still set after the release procedure is logged but not freed.
  if (work != nullptr) {
    LogErrorMessage(KP_HERE, nullptr, 0, "CTaskController::InrTaskRelease()",
                    "タスクワークが開放されていないようです。 : Addr=%08x Name=\"%s\" Work=%08x\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(task)), task->GetName(),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(work)));
  }
  // A release procedure that linked new children under the dying task does not
  // leave them with a deleted parent.
  if (task->HasChildren()) ReleaseSubtree(task, true);
  delete task;
  return true;
}

// --- root changes --------------------------------------------------------------

CTaskInfo* CTaskController::SetPendingRoot(CTaskInfo* task) {
  // The former pending task is handed back, not released, and null withdraws a waiting root. The
  // change itself happens in PushPendingRoot at the end of the frame.
  CTaskInfo* previous = m_pendingRoot;
  m_pendingRoot = task;
  return previous;
}

bool CTaskController::PopRoot() {
  if (m_root->IsActive()) return true;
  if (m_rootStack.empty()) return false;

  if (m_uiRoot != nullptr) m_uiRoot->PopInputLayer();
  // Residents outlive the root they ran under: they wait in these two temporary rings, since
  // ReleaseRing below would delete them with the rest of the ring.
  CTaskNode moveHolder(CTaskNode::KIND_HEAD);
  CTaskNode drawHolder(CTaskNode::KIND_HEAD);
  TakeResidents(m_root, &moveHolder);
  TakeResidents(m_root->GetDrawNode(), &drawHolder);

  CTaskInfo* ended = m_root;
  // Ring first, then the root's children, then the root, while m_root still names it.
  ReleaseRing(ended);
  ReleaseSubtree(ended, true);
  InrTaskRelease(ended);

  m_root = m_rootStack.back();
  m_rootStack.pop_back();
  // Sorted in by priority among the tasks the uncovered root kept while it was stacked.
  AdoptNodes(&moveHolder, m_root);
  AdoptNodes(&drawHolder, m_root->GetDrawNode());
  --m_rootStackDepth;
  RequestClockReset();
  return true;
}

void CTaskController::PushPendingRoot() {
  if (m_pendingRoot == nullptr) return;
  CTaskInfo* newRoot = m_pendingRoot;
  if (newRoot == m_root || IsStackedRoot(newRoot)) {
    // A root already heads its own ring; it cannot be pushed on itself.
    LOG_ERROR_HERE();
    // Dropped, or the same refusal would come back every frame.
    m_pendingRoot = nullptr;
    return;
  }
  // InsertSorted looks at the head's own priority first: under a head of 10, a node of 5 would go
  // straight to the end of the ring. With 0, the lowest DWORD, no node is placed that way.
  newRoot->SetPriority(0);
  SetTaskDrawPriority(newRoot, 0);

  CTaskNode moveHolder(CTaskNode::KIND_HEAD);
  CTaskNode drawHolder(CTaskNode::KIND_HEAD);
  // Taken out before the old root is stacked, so residents go on running under the new root while
  // the rest of the old ring stands still.
  TakeResidents(m_root, &moveHolder);
  TakeResidents(m_root->GetDrawNode(), &drawHolder);

  m_rootStack.push_back(m_root);
  m_root = newRoot;
  m_pendingRoot = nullptr;

  // The new root leaves any ring and parent it had.
  newRoot->UnlinkDrawNode();
  newRoot->Unlink();
  newRoot->DetachFromParent();
  newRoot->Start();

  // Has to follow the unlinking above, which would otherwise cut the root off from the nodes it
  // has just adopted.
  AdoptNodes(&moveHolder, m_root);
  AdoptNodes(&drawHolder, m_root->GetDrawNode());
  ++m_rootStackDepth;
  if (m_uiRoot != nullptr) m_uiRoot->PushInputLayer();
  RequestClockReset();
}

void CTaskController::ClearAttachedFlags() {
  // Only the tasks whose flag is set are looked at: those in the tree of the
  // root (the root, its ring and their descendants) are cleared.
  for (CTaskInfo* task = CTaskInfo::FirstAttached(); task != nullptr;) {
    // Read before the flag is cleared, because the list holds just the flagged tasks.
    CTaskInfo* next = task->NextAttached();
    // Climbs to the top-level task, which tells whose ring this one belongs to. Tasks attached
    // under a root that was stacked in this same frame keep their flag until that root is current
    // again.
    CTaskInfo* top = task;
    while (top->GetParent() != nullptr) top = top->GetParent();
    if (top == m_root || (top->IsLinked() && top->GetRingRoot() == m_root))
      task->SetAttachedThisFrame(false);
    task = next;
  }
}

bool CTaskController::IsStackedRoot(const CTaskInfo* task) const {
  return std::find(m_rootStack.begin(), m_rootStack.end(), task) != m_rootStack.end();
}

void CTaskController::RequestClockReset() {
  if (m_clockReset != nullptr) m_clockReset();
}

// --- linking and ordering -------------------------------------------------------

bool CTaskController::AttachChildTask(CTaskInfo* parent, CTaskInfo* task, int /*flag*/) {
  KP_FAIL_IF(task == nullptr || m_root == nullptr, false);
  // A root heads a ring of its own and is never linked into another.
  KP_FAIL_IF(task == m_root || IsStackedRoot(task), false);
  // A task that is already linked may be attached again: it leaves its old rings and parent first.
  // If AttachChild then refuses it, it stays outside the ring it had.
  task->UnlinkDrawNode();
  task->Unlink();
  task->DetachFromParent();
  task->Start();
  // Makes MoveVisit pass over the task's procedure for the rest of this frame.
  task->SetAttachedThisFrame(true);

  if (parent != nullptr) {
    KP_FAIL_IF(!parent->AttachChild(task), false);
  } else {
    task->SetRingRoot(m_root);
    m_root->InsertSorted(task);
  }
  // Children go into the root's draw ring too, so the drawing order depends on draw priority and
  // not on the parent.
  if (task->HasDrawProcedure()) m_root->InsertDrawNode(task);
  return true;
}

bool CTaskController::MoveDrawNodeToPriority(CTaskNode* node, DWORD priority) {
  if (node == nullptr || m_root == nullptr || !node->GetObject()->IsActive()) return false;
  if (node == m_root->GetDrawNode()) return false;  // the head of the draw ring
  // Unlinked before the priority changes, because SetPriority on a linked node counts as an order
  // change and makes ring heads check their order again. The node ends up in the draw ring even if
  // it was in none, so it needs a procedure by the time its owner is drawn.
  node->Unlink();
  node->SetPriority(priority);
  m_root->InsertIntoDrawRing(node);
  return true;
}

bool CTaskController::MoveTaskToDrawPriority(CTaskInfo* task, DWORD priority) {
  if (task == nullptr || !task->IsActive()) return false;
  return MoveDrawNodeToPriority(task->GetDrawNode(), priority);
}

bool CTaskController::MoveTaskToPriority(CTaskInfo* task, DWORD priority) {
  // Roots are refused because a ring's head has to keep priority 0.
  if (task == nullptr || m_root == nullptr || task == m_root || IsStackedRoot(task)) return false;
  task->SetPriority(priority);
  if (!task->IsLinked()) return true;  // sorted in when it is linked
  CTaskInfo* parent = task->GetParent();
  if (parent != nullptr) {
    parent->GetChildRing()->InsertSorted(task);
  } else {
    // A task without a parent joins the current root's ring, even if it was linked under a stacked
    // root until now.
    task->SetRingRoot(m_root);
    m_root->InsertSorted(task);
  }
  return true;
}

// --- captures --------------------------------------------------------------------

HRESULT CTaskController::AddTextureCapture(CTexture* texture, CEsMosaicArea* dirtyArea) {
  KP_FAIL_IF(texture == nullptr, E_INVALIDARG);
  // One entry per texture: a repeated request succeeds but keeps the first dirty area and ignores
  // the new one.
  for (const TextureCapture& capture : m_textureCaptures) {
    if (capture.texture == texture) return S_OK;
  }
  m_textureCaptures.push_back({texture, dirtyArea});
  return S_OK;
}

bool CTaskController::IsTextureCapturePending(const CTexture* texture) const {
  for (const TextureCapture& capture : m_textureCaptures)
    if (capture.texture == texture) return true;
  return false;
}

HRESULT CTaskController::RemoveTextureCapture(CTexture* texture) {
  // The list keeps a bare pointer until the next normal draw, so a texture freed earlier has to be
  // removed first. S_FALSE means there was nothing to remove.
  if (texture == nullptr) return S_FALSE;
  for (auto it = m_textureCaptures.begin(); it != m_textureCaptures.end(); ++it) {
    if (it->texture == texture) {
      m_textureCaptures.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CTaskController::AddSurfaceCapture(CSurface* surface, CEsMosaicArea* dirtyArea) {
  KP_FAIL_IF(surface == nullptr, E_INVALIDARG);
  // As with textures, the first request for a surface wins. An entry here costs the frame an extra
  // draw in mode 2.
  for (const SurfaceCapture& capture : m_surfaceCaptures) {
    if (capture.surface == surface) return S_OK;
  }
  m_surfaceCaptures.push_back({surface, dirtyArea});
  return S_OK;
}

// --- messages --------------------------------------------------------------------

HRESULT CTaskController::SendRequest(void* object) {
  KP_FAIL_IF(object == nullptr, E_INVALIDARG);
  KP_FAIL_IF(m_requestReceiver == nullptr, KP_E_NOT_READY_THREAD);
  // The record lives on this stack frame, so the receiver may use it during Notify but must not
  // keep its address.
  STaskRequest record{nullptr, 0, reinterpret_cast<INT_PTR>(object)};
  const INT_PTR result =
      m_requestReceiver->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&record));
  // A negative answer is passed on as a failure code; zero and positive answers all become S_OK.
  if (result < 0) return LogHResultError(KP_HERE, static_cast<HRESULT>(result));
  return S_OK;
}

HRESULT CTaskController::NotifySubtree(CTaskInfo* task, DWORD code, INT_PTR argument) {
  CTaskNode* head = task->GetChildRing();
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD) {
      const HRESULT hr = NotifySubtree(node->GetObject(), code, argument);
      // The first failure ends the walk: later siblings and the tasks above are not told.
      if (FAILED(hr)) return hr;
    }
    if (!StillInRing(next, head, task)) break;
    node = next;
  }
  // Children hear the notice before their parent.
  const INT_PTR result = task->Notify(code, argument);
  KP_FAIL_IF(result < 0, static_cast<HRESULT>(result));
  return S_OK;
}

HRESULT CTaskController::NotifyRing(CTaskInfo* head, DWORD code, INT_PTR argument) {
  CTaskNode* node = head;
  do {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD) {
      const HRESULT hr = NotifySubtree(node->GetObject(), code, argument);
      if (FAILED(hr)) return hr;
    }
    if (!StillInRing(next, head, nullptr)) break;
    node = next;
  } while (node != head);
  return S_OK;
}

HRESULT CTaskController::BroadcastNotify(DWORD code, INT_PTR argument) {
  if (m_root == nullptr) return S_FALSE;
  // The current root comes first, then the stacked ones from the oldest up. A pending root is not
  // told.
  HRESULT hr = NotifyRing(m_root, code, argument);
  if (FAILED(hr)) return hr;
  // A handler that ends the application's tasks does not change the stack here.
  for (size_t i = 0; i < m_rootStack.size(); ++i) {
    hr = NotifyRing(m_rootStack[i], code, argument);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CTaskController::NotifyRootRing(DWORD code, INT_PTR argument) {
  if (m_root == nullptr) return;
  CTaskNode* head = m_root;
  CTaskNode* node = head;
  do {
    CTaskNode* next = node->Next();
    // Reaches the top-level tasks without their children, and the answers are ignored.
    if (node->GetKind() != CTaskNode::KIND_HEAD) node->GetObject()->Notify(code, argument);
    if (!StillInRing(next, head, nullptr)) break;
    node = next;
  } while (node != head);
}

bool CTaskController::DeviceVisit(CTaskInfo* task, bool lost) {
  // Here the parent comes before its children, the reverse of NotifySubtree.
  const bool ok =
      lost ? CTaskInfo::CallLostDeviceHandler(task) : CTaskInfo::CallResetDeviceHandler(task);
  if (!ok) return false;
  CTaskNode* head = task->GetChildRing();
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD && !DeviceVisit(node->GetObject(), lost)) {
      return false;
    }
    if (!StillInRing(next, head, task)) break;
    node = next;
  }
  return true;
}

bool CTaskController::DeviceWalk(CTaskInfo* root, bool lost) {
  // The walk starts at the root itself, so a root's handler must bear two calls for one event.
  CTaskNode* head = root;
  CTaskNode* node = head;
  do {
    CTaskNode* next = node->Next();
    if (node->GetKind() != CTaskNode::KIND_HEAD && !DeviceVisit(node->GetObject(), lost)) {
      return false;
    }
    if (!StillInRing(next, head, nullptr)) break;
    node = next;
  } while (node != head);
  // The root's handler once more after its tree.
  return lost ? CTaskInfo::CallLostDeviceHandler(root) : CTaskInfo::CallResetDeviceHandler(root);
}

bool CTaskController::NotifyDevice(bool lost) {
  bool ok = true;
  if (m_root != nullptr) ok = DeviceWalk(m_root, lost);
  // A pending root is in no walked ring unless it is still linked, so its own handler is called
  // directly; its children are not visited here.
  if (ok && m_pendingRoot != nullptr) {
    ok = lost ? CTaskInfo::CallLostDeviceHandler(m_pendingRoot)
              : CTaskInfo::CallResetDeviceHandler(m_pendingRoot);
  }
  // Stacked roots do not run, but their tasks may hold device resources too. The first failure
  // ends the loop.
  for (size_t i = 0; ok && i < m_rootStack.size(); ++i) ok = DeviceWalk(m_rootStack[i], lost);
  if (!ok) LOG_ERROR_HERE();
  return ok;
}

bool CTaskController::NotifyLostDevice() { return NotifyDevice(true); }

bool CTaskController::NotifyResetDevice() { return NotifyDevice(false); }
