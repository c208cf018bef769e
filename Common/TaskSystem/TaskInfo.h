// A node of the task tree: a move node (the task itself), a draw node, a ring
// of children, state flags, a work object and the handlers through which the
// tree talks to the task. Main thread only.
#pragma once

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/TaskSystem/BasicTask.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;

typedef CBasicTaskT<CTaskInfo> CTaskNode;

// Receives the notify messages: (task, code, argument) -> status or answer.
typedef INT_PTR (*NotifyHandler)(CTaskInfo* task, DWORD code, INT_PTR argument);
// Called before the graphics device is reset and after it was reset.
typedef bool (*TaskDeviceHandler)(CTaskInfo* task);

// State flags.
enum : DWORD {
  TASK_FLAG_ACTIVE = 0x1,
  TASK_FLAG_VISIBLE = 0x2,
  TASK_FLAG_SUSPENDED = 0x4,  // neither moved nor drawn; children still moved
  TASK_FLAG_RESIDENT = 0x10,  // carried along when the root changes
  TASK_FLAG_ATTACHED_THIS_FRAME = 0x80000000u,
};

// Notify message codes.
enum : DWORD {
  TASK_NOTIFY_ACTIVE = 1,            // to the task: 1 active, 0 stopped
  TASK_NOTIFY_VISIBLE = 2,           // to the task: 1 shown, 0 hidden
  TASK_NOTIFY_CHILD_RELEASE = 3,     // to the parent: the child being released
  TASK_NOTIFY_CHILD_ACTIVE = 4,      // to the parent: the child whose active state changed
  TASK_NOTIFY_CHILD_VISIBLE = 5,     // to the parent: the child whose visibility changed
  TASK_NOTIFY_SHUTDOWN = 6,          // to every task, children first
  TASK_NOTIFY_SETTINGS_CHANGED = 7,  // to every task, children first
  TASK_NOTIFY_REQUEST = 13,          // a child's result or a request: STaskRequest*
  TASK_NOTIFY_BROADCAST_14 = 14,     // to the top-level tasks of the current root
  TASK_NOTIFY_BROADCAST_15 = 15,     // to the top-level tasks of the current root
  TASK_NOTIFY_QUERY = 16,            // answered by the handler's result
  TASK_NOTIFY_TITLE = 0x1000,        // from the title screen to its children
};

// The record of message 13.
struct STaskRequest {
  void* source;  // may be null
  DWORD kind;
  INT_PTR value;  // 32-bit value or pointer
};

class CTaskInfo : public CTaskNode, public virtual CDebugHierarchy {
 public:
  CTaskInfo();
  // Clears the owner slot and deletes the name; the nodes are not unlinked and
  // the work is not touched. Only unlinked tasks may be deleted.
  ~CTaskInfo() override;

  // Hook for derived tasks; nothing calls it unless their move procedure does.
  virtual TaskResult OnMove();

  // --- state ---
  void Start();
  void Stop();  // clears every flag bit
  void Show();  // also makes the task active
  void Hide();
  void Suspend() { m_flags |= TASK_FLAG_SUSPENDED; }
  void Resume() { m_flags &= ~TASK_FLAG_SUSPENDED; }
  void MakeResident() { m_flags |= TASK_FLAG_RESIDENT; }
  // The tasks whose attached-this-frame flag is set are kept in a list, so
  // that the flags can be cleared without walking the tree.
  void SetAttachedThisFrame(bool flag);
  bool IsActive() const { return (m_flags & TASK_FLAG_ACTIVE) != 0; }
  bool IsVisible() const { return (m_flags & TASK_FLAG_VISIBLE) != 0; }
  bool IsSuspended() const { return (m_flags & TASK_FLAG_SUSPENDED) != 0; }
  bool IsResident() const { return (m_flags & TASK_FLAG_RESIDENT) != 0; }
  bool IsAttachedThisFrame() const { return (m_flags & TASK_FLAG_ATTACHED_THIS_FRAME) != 0; }
  DWORD GetFlags() const { return m_flags; }
  // The list of tasks whose attached-this-frame flag is set (in no order).
  static CTaskInfo* FirstAttached() { return s_firstAttached; }
  CTaskInfo* NextAttached() const { return m_attachedNext; }
  // The root into whose ring the controller linked this task as a top-level
  // task (its tree is that root's while the task stays linked there).
  CTaskInfo* GetRingRoot() const { return m_ringRoot; }
  void SetRingRoot(CTaskInfo* root) { m_ringRoot = root; }

  // --- messages ---
  INT_PTR Notify(DWORD code, INT_PTR argument);
  INT_PTR NotifyParent(DWORD code, INT_PTR argument);  // 0 without a parent
  void NotifyChildren(DWORD code, INT_PTR argument);
  void SetNotifyHandler(NotifyHandler handler);  // null restores the default
  void SetLostDeviceHandler(TaskDeviceHandler handler);
  void SetResetDeviceHandler(TaskDeviceHandler handler);
  // True without a call for a null task.
  static bool CallLostDeviceHandler(CTaskInfo* task);
  static bool CallResetDeviceHandler(CTaskInfo* task);

  // --- tree ---
  bool AttachChild(CTaskInfo* child);
  void DetachFromParent();
  bool HasChild(const CTaskInfo* task, bool recursive) const;
  bool IsDescendantOf(const CTaskInfo* task) const;
  CTaskInfo* GetParent() const { return m_parent; }
  CTaskNode* GetChildRing() { return &m_children; }
  bool HasChildren() const { return m_children.IsLinked(); }

  // --- work and release ---
  void RunReleaseProcedure();
  void SetReleaseProcedure(TaskProcedure procedure) { m_release = procedure; }
  TaskProcedure GetReleaseProcedure() const { return m_release; }
  ITaskWork* GetWork() const { return m_work; }
  void SetWork(ITaskWork* work) { m_work = work; }

  // --- name ---
  void SetName(const char* name);
  const char* GetName() const { return m_name ? m_name : ""; }

  // --- owner slot ---
  // Writes null into the owner slot, when there is one, and forgets it.
  void ClearReleaseSlot();
  // Records the caller's slot (may be null) and its index.
  void SetOwnerSlot(CTaskInfo** slot, INT32 index) {
    m_ownerSlot = slot;
    m_slotIndex = index;
  }
  CTaskInfo** GetOwnerSlot() const { return m_ownerSlot; }
  INT32 GetSlotIndex() const { return m_slotIndex; }

  // --- draw node ---
  CTaskNode* GetDrawNode() { return &m_drawNode; }
  DWORD GetDrawPriority() const { return m_drawNode.GetPriority(); }
  void UnlinkDrawNode() { m_drawNode.Unlink(); }
  bool IsDrawNodeLinked() const { return m_drawNode.IsLinked(); }
  bool HasDrawProcedure() const { return !m_drawNode.IsProcedureEmpty(); }
  // Called on the root: sorted insert into the root's draw ring.
  void InsertDrawNode(CTaskInfo* task) { m_drawNode.InsertSorted(task->GetDrawNode()); }
  void InsertIntoDrawRing(CTaskNode* node) { m_drawNode.InsertSorted(node); }
  CTaskInfo* GetNextDrawOwner() const { return m_drawNode.Next()->GetObject(); }

 private:
  char* m_name;
  size_t m_nameCapacity;
  CTaskNode m_drawNode;
  TaskProcedure m_release;
  CTaskInfo* m_parent;
  CTaskNode m_children;
  DWORD m_flags;
  ITaskWork* m_work;
  TaskDeviceHandler m_lostDevice;
  TaskDeviceHandler m_resetDevice;
  NotifyHandler m_notify;
  CTaskInfo** m_ownerSlot;
  INT32 m_slotIndex;
  CTaskInfo* m_ringRoot = nullptr;
  // Links of the list of tasks attached this frame.
  bool m_attachedListed = false;
  CTaskInfo* m_attachedPrev = nullptr;
  CTaskInfo* m_attachedNext = nullptr;
  static CTaskInfo* s_firstAttached;
  void Delist();
};

// False for a null task, else the bit.
inline bool IsTaskActive(const CTaskInfo* task) { return task != nullptr && task->IsActive(); }
inline bool IsTaskVisible(const CTaskInfo* task) { return task != nullptr && task->IsVisible(); }

// The hand-over rule on a node (a task's move node, or any other node).
inline void SetTaskProcedure(CTaskNode* node, TaskProcedure procedure, TaskProcedure saved) {
  node->SetProcedure(procedure, saved);
}
inline void SetTaskDrawProcedure(CTaskInfo* task, TaskProcedure procedure, TaskProcedure saved) {
  task->GetDrawNode()->SetProcedure(procedure, saved);
}
inline void SetTaskDrawPriority(CTaskInfo* task, DWORD priority) {
  task->GetDrawNode()->SetPriority(priority);
}
