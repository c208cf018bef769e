// The engine's ordered keyed container: a circular doubly linked list of
// keyed nodes kept in the order given by a comparison, with a pool of spare
// nodes so that frequent inserts and removals stay off the heap.
//
// CLinkListNode is usable on its own: a class that derives from a node type is
// linkable into a list of its kind without any container object. Any node can
// act as a list head; a head is a node whose head pointer is null, and the
// elements of a list are the other nodes of the head's ring.
#pragma once

#include <cstdint>
#include <new>

template <class Key, class Value, class Order>
class CLinkListNode {
 public:
  typedef CLinkListNode<Key, Value, Order> Node;

  CLinkListNode() : m_key(), m_value(), m_head(nullptr), m_next(this), m_prev(this) {}
  // Takes the node out of its ring; a head with elements hands its list over
  // to its first element.
  virtual ~CLinkListNode() { Unlink(); }

  CLinkListNode(const CLinkListNode&) = delete;
  CLinkListNode& operator=(const CLinkListNode&) = delete;

  // Inserts node under key into the list this node belongs to: before the
  // first element for which Order(key, element key) holds, else at the end.
  // With std::less an equal key goes behind the existing ones.
  bool InsertSorted(const Key& key, Node* node) {
    if (!node) return false;
    node->Unlink();
    Node* head = GetHead();
    Node* c = head->m_next;
    while (c != head && !Order()(key, c->m_key)) c = c->m_next;
    node->m_key = key;
    c->LinkBefore(node);
    return true;
  }

  // Unlinks node from wherever it is and links it in front of this node, in
  // this node's list.
  void LinkBefore(Node* node) {
    if (!node || node == this) return;
    node->Unlink();
    node->m_head = GetHead();
    node->m_prev = m_prev;
    node->m_next = this;
    m_prev->m_next = node;
    m_prev = node;
  }

  // Takes the node out of its ring. When it is a head with elements, its first
  // element becomes the head of the others.
  bool Unlink() {
    if (m_head == nullptr && m_next != this) {
      Node* first = m_next;
      first->m_head = nullptr;
      for (Node* c = first->m_next; c != this; c = c->m_next) c->m_head = first;
    }
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_next = this;
    m_prev = this;
    m_head = nullptr;
    return true;
  }

  // The head of the list this node is in; the node itself when it is a head.
  Node* GetHead() { return m_head ? m_head : this; }
  const Node* GetHead() const { return m_head ? m_head : this; }
  bool IsHead() const { return m_head == nullptr; }

  // The first element, from the head's next onwards, whose key equals key.
  Node* Find(const Key& key) {
    Node* head = GetHead();
    for (Node* c = head->m_next; c != head; c = c->m_next)
      if (c->m_key == key) return c;
    return nullptr;
  }

  const Key& GetKey() const { return m_key; }
  Value& GetValue() { return m_value; }
  const Value& GetValue() const { return m_value; }
  void SetValue(const Value& value) { m_value = value; }
  Node* GetNext() const { return m_next; }
  Node* GetPrev() const { return m_prev; }

 protected:
  Key m_key;
  Value m_value;
  Node* m_head;
  Node* m_next;
  Node* m_prev;
};

// A list that owns its element nodes and its spare nodes; values are copied
// into the nodes (pointer values are not owned).
template <class Key, class Value, class Order>
class CLinkList {
 public:
  typedef CLinkListNode<Key, Value, Order> Node;

  CLinkList() : m_pool(nullptr), m_poolCapacity(0), m_poolCount(0) {}
  virtual ~CLinkList() { Clear(); }

  CLinkList(const CLinkList&) = delete;
  CLinkList& operator=(const CLinkList&) = delete;

  // Clears the list, then fills a pool of n spare nodes. Out of memory: the
  // list is cleared again and the result is false. n = 0 leaves no pool.
  bool InitPool(uint32_t n) {
    Clear();
    if (n == 0) return true;
    m_pool = new (std::nothrow) Node*[n]();
    if (!m_pool) return false;
    m_poolCapacity = n;
    while (m_poolCount < n) {
      Node* node = new (std::nothrow) Node;
      if (!node) {
        Clear();
        return false;
      }
      m_pool[m_poolCount++] = node;
    }
    return true;
  }

  // A spare node from the pool (the most recently stored first), else a new
  // node; null when out of memory.
  Node* AllocNode() {
    if (m_poolCount > 0) {
      Node* node = m_pool[--m_poolCount];
      m_pool[m_poolCount] = nullptr;
      return node;
    }
    return new (std::nothrow) Node;
  }

  // Unlinks the node and keeps it as a spare when the pool has room, else
  // deletes it.
  void RecycleNode(Node* node) {
    if (!node) return;
    node->Unlink();
    if (m_poolCount < m_poolCapacity) {
      node->SetValue(Value());
      m_pool[m_poolCount++] = node;
    } else {
      delete node;
    }
  }

  // Inserts a copy of value under key; the new node, or null when no node
  // could be had (the list is then unchanged).
  Node* Insert(const Key& key, const Value& value) {
    Node* node = AllocNode();
    if (!node) return nullptr;
    node->SetValue(value);
    m_head.InsertSorted(key, node);
    return node;
  }

  // Removes one element of this list; returns the element that followed it
  // (End() when it was the last), or null when node is not in this list.
  Node* Erase(Node* node) {
    if (!node || node == &m_head || node->GetHead() != &m_head) return nullptr;
    Node* next = node->GetNext();
    RecycleNode(node);
    return next;
  }

  // Recycles every element, the first one each time, until the list is empty.
  void ReleaseAllNodes() {
    while (m_head.GetNext() != &m_head) RecycleNode(m_head.GetNext());
  }

  // Releases every element, then deletes the spare nodes and the pool.
  void Clear() {
    ReleaseAllNodes();
    if (m_pool) {
      for (uint32_t i = 0; i < m_poolCount; ++i) delete m_pool[i];
      delete[] m_pool;
    }
    m_pool = nullptr;
    m_poolCapacity = 0;
    m_poolCount = 0;
  }

  Node* FindNode(const Key& key) { return m_head.Find(key); }

  bool IsEmpty() const { return m_head.GetNext() == &m_head; }
  uint32_t GetCount() const {
    uint32_t n = 0;
    for (const Node* c = m_head.GetNext(); c != &m_head; c = c->GetNext()) ++n;
    return n;
  }

  // Walking: for (Node* n = list.GetFirst(); n != list.End(); n = n->GetNext())
  Node* GetFirst() { return m_head.GetNext(); }
  Node* End() { return &m_head; }
  Node* GetHeadNode() { return &m_head; }

  uint32_t GetPoolCapacity() const { return m_poolCapacity; }
  uint32_t GetPoolCount() const { return m_poolCount; }

 private:
  Node m_head;
  Node** m_pool;
  uint32_t m_poolCapacity;
  uint32_t m_poolCount;
};
