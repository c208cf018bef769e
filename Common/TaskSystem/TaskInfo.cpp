/*
 * Builds a task, keeps its state flags, passes messages between it, its parent and its children,
 * and links it into a child ring. State changes write the flags first, then tell the task's own
 * handler, then the parent's. Attaching, detaching and releasing are separate steps: releasing
 * runs the task's procedure but leaves its links alone. All tasks share one static list of those
 * attached this frame, which must stay in step with the flag bit.
 */
#include "Common/TaskSystem/TaskInfo.h"

#include <cstring>
#include <new>

namespace {

// Used wherever no handler is set, so the handler pointers are never null and are called without a
// test.
INT_PTR DefaultNotifyHandler(CTaskInfo*, DWORD, INT_PTR) { return 0; }
bool DefaultDeviceHandler(CTaskInfo*) { return true; }

}  // namespace

CTaskInfo::CTaskInfo()
    : CTaskNode(KIND_TASK),
      m_name(nullptr),
      m_nameCapacity(0),
      m_drawNode(KIND_TASK),
      m_release(nullptr),
      m_parent(nullptr),
      m_children(KIND_HEAD),
      m_flags(0),
      m_work(nullptr),
      m_lostDevice(&DefaultDeviceHandler),
      m_resetDevice(&DefaultDeviceHandler),
      m_notify(&DefaultNotifyHandler),
      m_ownerSlot(nullptr),
      m_slotIndex(-1) {
  // All three nodes point back to this task, so a walk over a move or draw ring can get from a
  // node to its task.
  SetObject(this);
  m_drawNode.SetObject(this);
  m_children.SetObject(this);
}

CTaskInfo* CTaskInfo::s_firstAttached = nullptr;

CTaskInfo::~CTaskInfo() {
  // The static list holds plain pointers; without this it would still lead to the deleted task.
  Delist();
  ClearReleaseSlot();
  delete[] m_name;
  m_name = nullptr;
}

TaskResult CTaskInfo::OnMove() { return TaskResult::Continue; }

void CTaskInfo::SetAttachedThisFrame(bool flag) {
  if (flag) {
    m_flags |= TASK_FLAG_ATTACHED_THIS_FRAME;
    // Setting the flag twice must not link the task twice, which would break the list.
    if (!m_attachedListed) {
      m_attachedListed = true;
      m_attachedPrev = nullptr;
      m_attachedNext = s_firstAttached;
      if (s_firstAttached) s_firstAttached->m_attachedPrev = this;
      s_firstAttached = this;
    }
  } else {
    m_flags &= ~TASK_FLAG_ATTACHED_THIS_FRAME;
    Delist();
  }
}

void CTaskInfo::Delist() {
  if (!m_attachedListed) return;
  // No previous entry means this task is the head, so the static pointer has to move on.
  if (m_attachedPrev)
    m_attachedPrev->m_attachedNext = m_attachedNext;
  else
    s_firstAttached = m_attachedNext;
  if (m_attachedNext) m_attachedNext->m_attachedPrev = m_attachedPrev;
  m_attachedPrev = m_attachedNext = nullptr;
  m_attachedListed = false;
}

void CTaskInfo::Start() {
  m_flags |= TASK_FLAG_ACTIVE;
  Notify(TASK_NOTIFY_ACTIVE, 1);
  NotifyParent(TASK_NOTIFY_CHILD_ACTIVE, reinterpret_cast<INT_PTR>(this));
}

void CTaskInfo::Stop() {
  // Drops the visible, suspended and resident bits too, e.g. 0x13 becomes 0, yet only the active
  // message is sent. The attached bit goes as well, hence the Delist that follows.
  m_flags = 0;
  Delist();
  Notify(TASK_NOTIFY_ACTIVE, 0);
  NotifyParent(TASK_NOTIFY_CHILD_ACTIVE, reinterpret_cast<INT_PTR>(this));
}

void CTaskInfo::Show() {
  m_flags |= TASK_FLAG_ACTIVE | TASK_FLAG_VISIBLE;
  Notify(TASK_NOTIFY_VISIBLE, 1);
  // The parent gets the task, not the new state, and has to ask the task for it.
  NotifyParent(TASK_NOTIFY_CHILD_VISIBLE, reinterpret_cast<INT_PTR>(this));
}

void CTaskInfo::Hide() {
  m_flags &= ~TASK_FLAG_VISIBLE;
  Notify(TASK_NOTIFY_VISIBLE, 0);
  NotifyParent(TASK_NOTIFY_CHILD_VISIBLE, reinterpret_cast<INT_PTR>(this));
}

INT_PTR CTaskInfo::Notify(DWORD code, INT_PTR argument) { return m_notify(this, code, argument); }

INT_PTR CTaskInfo::NotifyParent(DWORD code, INT_PTR argument) {
  if (m_parent == nullptr) return 0;
  return m_parent->Notify(code, argument);
}

void CTaskInfo::NotifyChildren(DWORD code, INT_PTR argument) {
  CTaskNode* head = &m_children;
  for (CTaskNode* node = head->Next(); node != head;) {
    CTaskNode* next = node->Next();  // a handler may unlink the current child
    if (node->GetKind() != KIND_HEAD) node->GetObject()->Notify(code, argument);
    node = next;
  }
}

void CTaskInfo::SetNotifyHandler(NotifyHandler handler) {
  m_notify = handler ? handler : &DefaultNotifyHandler;
}

void CTaskInfo::SetLostDeviceHandler(TaskDeviceHandler handler) {
  m_lostDevice = handler ? handler : &DefaultDeviceHandler;
}

void CTaskInfo::SetResetDeviceHandler(TaskDeviceHandler handler) {
  m_resetDevice = handler ? handler : &DefaultDeviceHandler;
}

bool CTaskInfo::CallLostDeviceHandler(CTaskInfo* task) {
  if (task == nullptr) return true;
  return task->m_lostDevice(task);
}

bool CTaskInfo::CallResetDeviceHandler(CTaskInfo* task) {
  if (task == nullptr) return true;
  return task->m_resetDevice(task);
}

// The child must have no parent yet. With A over B over C, C.AttachChild(A) passes the first test,
// but C's parent walk meets B, then A, and the call is refused.
bool CTaskInfo::AttachChild(CTaskInfo* child) {
  if (child == nullptr || child->m_parent != nullptr || child == this) return false;
  // Refused when it would make a cycle or link the child twice.
  if (HasChild(child, true) || IsDescendantOf(child)) return false;
  m_children.InsertSorted(child);
  child->m_parent = this;
  return true;
}

void CTaskInfo::DetachFromParent() {
  Unlink();
  m_parent = nullptr;
}

bool CTaskInfo::HasChild(const CTaskInfo* task, bool recursive) const {
  if (task == nullptr) return false;
  const CTaskNode* head = &m_children;
  for (const CTaskNode* node = head->Next(); node != head; node = node->Next()) {
    if (node->GetKind() == KIND_HEAD) continue;
    const CTaskInfo* child = node->GetObject();
    if (child == task) return true;
    if (recursive && child->HasChild(task, true)) return true;
  }
  return false;
}

bool CTaskInfo::IsDescendantOf(const CTaskInfo* task) const {
  // Walked as a loop: the answer is the same as asking each parent in turn.
  if (task == this) return false;
  for (const CTaskInfo* p = m_parent; p != nullptr; p = p->m_parent) {
    if (p == task) return true;
  }
  return false;
}

// The parent hears of the release first, while the child still has its work and its links.
void CTaskInfo::RunReleaseProcedure() {
  if (m_parent != nullptr)
    m_parent->Notify(TASK_NOTIFY_CHILD_RELEASE, reinterpret_cast<INT_PTR>(this));
  if (m_release != nullptr) {
    // Forgotten before the call, so that it runs at most once even when the
    // procedure releases the task's work through this task again.
    TaskProcedure release = m_release;
    m_release = nullptr;
    // Nothing of this task is read after the call.
    release(this);
  } else if (m_work != nullptr) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "null ptr : Name=\"%s\", MvPrio=%u, DrPrio=%u", GetName(),
              static_cast<unsigned>(GetPriority()), static_cast<unsigned>(GetDrawPriority()));
  }
}

void CTaskInfo::SetName(const char* name) {
  if (name == nullptr) {
    delete[] m_name;
    m_name = nullptr;
    m_nameCapacity = 0;
    CDebugHierarchy::SetName("");
    return;
  }
  const size_t size = strlen(name) + 1;
  // The size counts the terminator: "Menu" takes 5 bytes, "Title" then needs a new 6-byte string,
  // and a later "Pad" reuses it.
  if (m_name == nullptr || m_nameCapacity < size) {
    // A longer name gets a new string; when memory runs out the task stays
    // nameless.
    char* fresh = new (std::nothrow) char[size];
    delete[] m_name;
    m_name = fresh;
    m_nameCapacity = fresh ? size : 0;
  }
  if (m_name != nullptr) memcpy(m_name, name, size);
  CDebugHierarchy::SetName(GetName());
}

void CTaskInfo::ClearReleaseSlot() {
  if (m_ownerSlot == nullptr) return;
  // A slot that its owner has since given to another task is left alone.
  if (*m_ownerSlot == this) *m_ownerSlot = nullptr;
  m_ownerSlot = nullptr;
}
