// Ring nodes of the task tree: an intrusive doubly linked ring node, the node
// that knows the object it stands for, and the node with a priority and a
// procedure pair that every list of tasks is made of.
#pragma once

#include <cassert>
#include <cstdint>
#include <new>

#include "Common/TaskSystem/TaskResult.h"
#include "Lib/app/Guard.h"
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
    ++s_orderChanges;  // the ring may no longer be in priority order
    LinkKeepingOrder(node, before);
  }

  // Joins the neighbours; the node then points to itself both ways.
  void Unlink() {
    if (m_next != this) ++s_unlinks;
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_next = this;
    m_prev = this;
  }

  bool IsLinked() const { return m_next != this; }

 protected:
  // Rings kept in priority order (see CBasicTaskT::InsertSorted) remember
  // when they were last found in order; every change that may break an order
  // (a link at a chosen place, a new priority of a linked node) counts here.
  static inline DWORD s_orderChanges = 0;
  // Every node taken out of a ring counts here: a node remembered in a ring
  // is still in it while no node has been taken out of any.
  static inline DWORD s_unlinks = 0;

  // Link for callers that keep the ring's order themselves.
  void LinkKeepingOrder(CChainT* node, bool before) {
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
      : m_kind(kind),
        m_priority(0),
        m_procedure(nullptr),
        m_saved(nullptr),
        m_passStamp(0),
        m_order(nullptr) {}
  ~CBasicTaskT() override { delete m_order; }

  // Runs the current procedure with the owner. Without one the node logs and
  // answers Error.
  virtual TaskResult Run() {
    KP_FAIL_IF_MSG(m_procedure == nullptr, TaskResult::Error, "null ptr : prio=0x%08x",
                   static_cast<unsigned>(m_priority));
    return m_procedure(this->GetObject());
  }

  DWORD GetKind() const { return m_kind; }
  DWORD GetPriority() const { return m_priority; }
  // Stores the priority; the ring is not re-sorted.
  void SetPriority(DWORD priority) {
    if (priority != m_priority && this->IsLinked()) ++this->s_orderChanges;
    m_priority = priority;
  }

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
  //
  // A ring that is in ascending order (as these inserts keep it, unless a
  // linked node is given another priority or a node is linked at a chosen
  // place) has that point where the last node of lower or equal priority
  // ends. It is searched from two sides at once, starting from the nearest
  // nodes known on either side: the ends of the ring, or nodes inserted
  // lately (while they are surely still in the ring). So a node whose
  // priority is near one inserted lately (tasks created one after the
  // other) or near either end finds its place at once. Other rings are
  // walked from the head.
  void InsertSorted(CBasicTaskT* node) {
    if (node == nullptr || node == this) return;
    node->Unlink();
    const DWORD x = node->m_priority;
    if (m_priority > x) {  // the head's own priority is looked at first
      if (m_order && this->IsLinked() && Prev()->m_priority > x) m_order->inOrder = false;
      this->LinkKeepingOrder(node, true);
      return;
    }
    RingOrder* order = Order();
    if (!order || !order->IsKnownInOrder()) {
      CBasicTaskT* p = Next();
      while (p != this && p->m_priority <= x) p = p->Next();
      p->LinkKeepingOrder(node, true);
      if (order) CheckOrder(order);
      return;
    }
    // forward: looks for the first node of greater priority (or the head),
    // from after the highest known node of lower or equal priority; backward:
    // for the last node of lower or equal priority (or the head), from before
    // the lowest known node of greater priority.
    CBasicTaskT* below = nullptr;
    CBasicTaskT* above = nullptr;
    if (order->recentOrderStamp == this->s_orderChanges &&
        order->recentUnlinkStamp == this->s_unlinks) {
      for (DWORD i = 0; i < order->recentCount; ++i) {
        CBasicTaskT* r = order->recent[i];
        if (r->m_priority <= x) {
          if (!below || r->m_priority > below->m_priority) below = r;
        } else if (!above || r->m_priority < above->m_priority) {
          above = r;
        }
      }
    } else {
      order->recentCount = 0;
    }
    CBasicTaskT* forward = below ? below->Next() : Next();
    CBasicTaskT* backward = above ? above->Prev() : Prev();
    for (;;) {
      if (forward == this || forward->m_priority > x) {
        forward->LinkKeepingOrder(node, true);
        break;
      }
      if (backward == this || backward->m_priority <= x) {
        backward->LinkKeepingOrder(node, false);
        break;
      }
      forward = forward->Next();
      backward = backward->Prev();
    }
    order->Remember(node);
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

  // What a ring head knows of its ring: whether it was found in order (at
  // which count of order changes), and the nodes it inserted lately with the
  // counts when the last of them was inserted. Made when the node first heads
  // an insert.
  struct RingOrder {
    static constexpr DWORD kRecent = 4;
    DWORD orderStamp = 0;
    bool inOrder = false;
    CBasicTaskT* recent[kRecent] = {};
    DWORD recentCount = 0;
    DWORD recentOrderStamp = 0;
    DWORD recentUnlinkStamp = 0;

    bool IsKnownInOrder() const { return inOrder && orderStamp == CChainT<T>::s_orderChanges; }
    // Remembers the node in place of the oldest one remembered.
    void Remember(CBasicTaskT* node) {
      if (recentCount < kRecent) {
        recent[recentCount++] = node;
      } else {
        for (DWORD i = 1; i < kRecent; ++i) recent[i - 1] = recent[i];
        recent[kRecent - 1] = node;
      }
      recentOrderStamp = CChainT<T>::s_orderChanges;
      recentUnlinkStamp = CChainT<T>::s_unlinks;
    }
  };

  RingOrder* Order() {
    if (!m_order) {
      m_order = new (std::nothrow) RingOrder;
      if (m_order) m_order->orderStamp = this->s_orderChanges - 1;  // not known yet
    }
    return m_order;
  }
  // Looks at the order of the ring, once per count of order changes.
  void CheckOrder(RingOrder* order) {
    if (order->orderStamp == this->s_orderChanges) return;  // found out of order already
    order->orderStamp = this->s_orderChanges;
    order->inOrder = true;
    for (CBasicTaskT* p = Next(); p != this && p->Next() != this; p = p->Next()) {
      if (p->m_priority > p->Next()->m_priority) {
        order->inOrder = false;
        return;
      }
    }
  }
  RingOrder* m_order;
};
