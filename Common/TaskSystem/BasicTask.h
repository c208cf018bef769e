// Ring nodes of the task tree: an intrusive doubly linked ring node, the node
// that knows the object it stands for, and the node with a priority and a
// procedure pair that every list of tasks is made of.
#pragma once

#include <cassert>
#include <cstdint>

#include "Common/TaskSystem/TaskResult.h"
#include "Lib/app/Log.h"

// An intrusive doubly linked ring node. A node in no ring points to itself both
// ways. Destroying a node does not unlink it; whoever deletes a linked node
// unlinks it first.
template <class T>
class CChainT {
 public:
  CChainT() : m_next(this), m_prev(this) {}
  virtual ~CChainT() {}
  CChainT(const CChainT&) = delete;
  CChainT& operator=(const CChainT&) = delete;

  // Links node into this node's ring, directly after this node, or directly
  // before it when before is set. A linked node is unlinked first.
  void Link(CChainT* node, bool before) {
    if (node == nullptr || node == this) return;
    node->Unlink();
    if (before) {
      node->m_next = this;
      node->m_prev = m_prev;
      m_prev->m_next = node;
      m_prev = node;
    } else {
      node->m_prev = this;
      node->m_next = m_next;
      m_next->m_prev = node;
      m_next = node;
    }
  }

  // Joins the neighbours; the node then points to itself both ways.
  void Unlink() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_next = this;
    m_prev = this;
  }

  bool IsLinked() const { return m_next != this; }

 protected:
  CChainT* m_next;
  CChainT* m_prev;
};

// A ring node that refers to the object it stands for.
template <class T>
class CChainObjectT : public CChainT<T> {
 public:
  CChainObjectT() : m_owner(nullptr) {}

  // The owner. A missing owner, or one that holds a heap fill pattern, is a
  // programming error and stops debug builds here.
  T* GetObject() const {
    assert(m_owner != nullptr);
    assert(reinterpret_cast<uintptr_t>(m_owner) != 0xCDCDCDCDu);
    assert(reinterpret_cast<uintptr_t>(m_owner) != 0xFEEEFEEEu);
    return m_owner;
  }
  void SetObject(T* owner) { m_owner = owner; }

 protected:
  T* m_owner;
};

// A node with a kind (1 stands for a task, 0 only anchors a ring), a priority
// (the sort key of its ring) and a current and saved procedure.
template <class T>
class CBasicTaskT : public CChainObjectT<T> {
 public:
  typedef TaskResult (*Procedure)(T* owner);

  enum : DWORD { KIND_HEAD = 0, KIND_TASK = 1 };

  explicit CBasicTaskT(DWORD kind)
      : m_kind(kind), m_priority(0), m_procedure(nullptr), m_saved(nullptr), m_passStamp(0) {}
  ~CBasicTaskT() override {}

  // Runs the current procedure with the owner. Without one the node logs and
  // answers Error.
  virtual TaskResult Run() {
    if (m_procedure == nullptr) {
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "null ptr : prio=0x%08x",
                static_cast<unsigned>(m_priority));
      return TaskResult::Error;
    }
    return m_procedure(this->GetObject());
  }

  DWORD GetKind() const { return m_kind; }
  DWORD GetPriority() const { return m_priority; }
  // Stores the priority; the ring is not re-sorted.
  void SetPriority(DWORD priority) { m_priority = priority; }

  // The hand-over rule: current := procedure, or the old saved procedure when
  // procedure is null; saved := the second argument.
  void SetProcedure(Procedure procedure, Procedure saved) {
    m_procedure = procedure ? procedure : m_saved;
    m_saved = saved;
  }
  Procedure GetProcedure() const { return m_procedure; }
  Procedure GetSavedProcedure() const { return m_saved; }
  bool IsProcedureEmpty() const { return m_procedure == nullptr; }

  CBasicTaskT* Next() const { return static_cast<CBasicTaskT*>(this->m_next); }
  CBasicTaskT* Prev() const { return static_cast<CBasicTaskT*>(this->m_prev); }

  // Called on a ring head: links node before the first node (from the head on)
  // whose priority is greater than node's, or at the end. Equal priorities keep
  // their insertion order.
  void InsertSorted(CBasicTaskT* node) {
    if (node == nullptr || node == this) return;
    node->Unlink();
    CBasicTaskT* p = this;
    while (p->m_priority <= node->m_priority) {
      p = p->Next();
      if (p == this) break;
    }
    p->Link(node, true);
  }

  // Marks of the controller's passes, so that a node met twice in one pass
  // (moved around by a procedure) is run once.
  DWORD GetPassStamp() const { return m_passStamp; }
  void SetPassStamp(DWORD stamp) { m_passStamp = stamp; }

 private:
  DWORD m_kind;
  DWORD m_priority;
  Procedure m_procedure;
  Procedure m_saved;
  DWORD m_passStamp;
};
