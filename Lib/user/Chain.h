// Intrusive ring lists: a node links to itself until it is put into a ring;
// a node used as a ring's head holds the others.
#pragma once

class CChainT {
 public:
  CChainT() : m_next(this), m_prev(this) {}
  // Leaves whatever ring the node is in.
  virtual ~CChainT() { Unlink(); }
  CChainT(const CChainT&) = delete;
  CChainT& operator=(const CChainT&) = delete;

  // Puts the node into a ring just before another node (at the end of the
  // ring when that node is the ring's head); it leaves its own ring first.
  void InsertBefore(CChainT* node);
  void Unlink();
  CChainT* Next() const { return m_next; }
  CChainT* Prev() const { return m_prev; }
  bool IsAlone() const { return m_next == this; }

 private:
  CChainT* m_next;
  CChainT* m_prev;
};

class CChainObjectT : public CChainT {
 public:
  ~CChainObjectT() override = default;
};

// A ring node that can serve as the head of a list of nodes it owns.
class CChain : public CChainObjectT {
 public:
  ~CChain() override = default;

  void Append(CChain* node) { node->InsertBefore(this); }
  // The first node after the head, or null when the list is empty.
  CChain* First() const { return Following(this); }
  // The node after this one, or null when that is the head.
  CChain* Following(const CChain* node) const {
    return node->Next() == this ? nullptr : static_cast<CChain*>(node->Next());
  }
  // Deletes every node of the list (not the head).
  void DeleteAll();
  int Count() const;
};
