#include "Lib/app/LinkList.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

// Nothrow allocations of this test program can be made to fail: while the
// budget is not negative, each nothrow allocation uses one unit and fails once
// none is left. Only the list's node and pool allocations use nothrow new.
namespace {
int g_nothrowBudget = -1;

bool TakeNothrowUnit() {
  if (g_nothrowBudget == 0) return false;
  if (g_nothrowBudget > 0) --g_nothrowBudget;
  return true;
}

struct NothrowBudget {
  explicit NothrowBudget(int n) { g_nothrowBudget = n; }
  ~NothrowBudget() { g_nothrowBudget = -1; }
};
}  // namespace

// Both forward to the ordinary allocation functions, so that the ordinary
// delete releases what they return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (!TakeNothrowUnit()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (!TakeNothrowUnit()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

template <class K>
struct Always {
  bool operator()(const K&, const K&) const { return true; }
};

typedef CLinkList<unsigned, int, std::less<unsigned>> List;
typedef List::Node Node;

std::vector<unsigned> Keys(List& list) {
  std::vector<unsigned> keys;
  for (Node* n = list.GetFirst(); n != list.End(); n = n->GetNext()) keys.push_back(n->GetKey());
  return keys;
}

TEST(LinkList, AscendingOrderWithEqualKeysInInsertionOrder) {
  List list;
  EXPECT_TRUE(list.IsEmpty());
  Node* first7 = list.Insert(7, 70);
  list.Insert(3, 30);
  Node* second7 = list.Insert(7, 71);
  list.Insert(1, 10);
  EXPECT_EQ((std::vector<unsigned>{1, 3, 7, 7}), Keys(list));
  EXPECT_EQ(first7, list.GetFirst()->GetNext()->GetNext());
  EXPECT_EQ(second7, first7->GetNext());
  EXPECT_EQ(4u, list.GetCount());
  EXPECT_FALSE(list.IsEmpty());

  // Find compares by ==, the first in list order.
  EXPECT_EQ(first7, list.FindNode(7));
  EXPECT_EQ(70, list.FindNode(7)->GetValue());
  EXPECT_EQ(nullptr, list.FindNode(5));
  // Every element knows the list head.
  for (Node* n = list.GetFirst(); n != list.End(); n = n->GetNext())
    EXPECT_EQ(list.GetHeadNode(), n->GetHead());
}

TEST(LinkList, AnAlwaysTrueOrderPutsEachNewNodeFirst) {
  CLinkList<long, int, Always<long>> list;
  for (long k : {7L, 3L, 1L}) list.Insert(k, 0);
  std::vector<long> keys;
  for (auto* n = list.GetFirst(); n != list.End(); n = n->GetNext()) keys.push_back(n->GetKey());
  EXPECT_EQ((std::vector<long>{1, 3, 7}), keys);
}

TEST(LinkList, SignedKeysOrderAsSignedNumbers) {
  CLinkList<long, int, std::less<long>> list;
  for (long k : {5L, -2L, 0L}) list.Insert(k, 0);
  EXPECT_EQ(-2, list.GetFirst()->GetKey());
}

TEST(LinkList, PoolKeepsRecycledNodesForReuse) {
  List list;
  ASSERT_TRUE(list.InitPool(2));
  EXPECT_EQ(2u, list.GetPoolCount());
  Node* a = list.Insert(1, 1);
  Node* b = list.Insert(2, 2);
  EXPECT_EQ(0u, list.GetPoolCount());

  // With room in the pool the node is kept and the next insert reuses it.
  list.RecycleNode(b);
  EXPECT_EQ(1u, list.GetPoolCount());
  Node* c = list.Insert(3, 3);
  EXPECT_EQ(b, c);
  EXPECT_EQ(3, c->GetValue());
  EXPECT_EQ((std::vector<unsigned>{1, 3}), Keys(list));

  // An insert beyond the pool allocates; recycling into a full pool deletes.
  Node* d = list.Insert(4, 4);
  list.RecycleNode(a);
  list.RecycleNode(c);
  EXPECT_EQ(2u, list.GetPoolCount());
  list.RecycleNode(d);
  EXPECT_EQ(2u, list.GetPoolCount());
  EXPECT_TRUE(list.IsEmpty());
}

TEST(LinkList, InitPoolZeroClearsAndLeavesNoPool) {
  List list;
  ASSERT_TRUE(list.InitPool(3));
  list.Insert(1, 1);
  EXPECT_TRUE(list.InitPool(0));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(0u, list.GetPoolCapacity());
  Node* n = list.Insert(2, 2);
  ASSERT_NE(nullptr, n);
  list.RecycleNode(n);
  EXPECT_EQ(0u, list.GetPoolCount());
  EXPECT_TRUE(list.IsEmpty());
}

TEST(LinkList, ReleaseAllNodesFillsThePoolAndClearFreesIt) {
  List list;
  ASSERT_TRUE(list.InitPool(4));
  for (unsigned k = 0; k < 6; ++k) list.Insert(k, 0);
  list.ReleaseAllNodes();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(4u, list.GetPoolCount());
  list.Clear();
  EXPECT_EQ(0u, list.GetPoolCount());
  EXPECT_EQ(0u, list.GetPoolCapacity());
}

TEST(LinkList, InsertWithoutMemoryReturnsNullAndLeavesTheList) {
  List list;
  list.Insert(1, 1);
  list.Insert(2, 2);
  {
    NothrowBudget budget(0);
    EXPECT_EQ(nullptr, list.Insert(3, 3));
  }
  EXPECT_EQ((std::vector<unsigned>{1, 2}), Keys(list));

  // A failure part way through InitPool leaves an empty list and no pool.
  {
    NothrowBudget budget(3);  // the array and two of four nodes
    EXPECT_FALSE(list.InitPool(4));
  }
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(0u, list.GetPoolCapacity());
  EXPECT_EQ(0u, list.GetPoolCount());
}

TEST(LinkList, EraseReturnsTheFollowingNode) {
  List list;
  Node* a = list.Insert(1, 0);
  Node* b = list.Insert(2, 0);
  EXPECT_EQ(b, list.Erase(a));
  EXPECT_EQ(list.End(), list.Erase(b));
  List other;
  Node* o = other.Insert(1, 0);
  EXPECT_EQ(nullptr, list.Erase(o));
  EXPECT_EQ(nullptr, list.Erase(list.End()));
  EXPECT_EQ(1u, other.GetCount());
}

// A class that is its own list node.
struct Item : CLinkListNode<unsigned, Item*, std::less<unsigned>> {
  explicit Item(unsigned id) {
    m_key = id;
    m_value = this;
  }
};

TEST(LinkListNode, DestroyingAHeadLeavesItsElementsLinked) {
  Item* head = new Item(0);
  Item a(1), b(2), c(3);
  head->InsertSorted(3, &c);
  a.InsertSorted(0, &a);  // a node alone: inserting into its own ring changes nothing
  EXPECT_EQ(&a, a.GetNext());
  head->InsertSorted(1, &a);
  c.InsertSorted(2, &b);  // on any node of the list
  EXPECT_EQ(&a, head->GetNext());
  EXPECT_EQ(&b, a.GetNext());
  EXPECT_EQ(&c, b.GetNext());

  delete head;
  // One ring a, b, c; a is the head and the others report it.
  EXPECT_TRUE(a.IsHead());
  EXPECT_EQ(&a, a.GetHead());
  EXPECT_EQ(&a, b.GetHead());
  EXPECT_EQ(&a, c.GetHead());
  EXPECT_EQ(&b, a.GetNext());
  EXPECT_EQ(&c, b.GetNext());
  EXPECT_EQ(&a, c.GetNext());
  EXPECT_EQ(&c, a.GetPrev());
  EXPECT_EQ(&c, a.Find(3));
  EXPECT_EQ(nullptr, a.Find(1));  // the head is not an element
}

TEST(LinkListNode, DestroyingAnElementOnlyTakesItOut) {
  Item head(0);
  Item a(1);
  {
    Item b(2);
    head.InsertSorted(1, &a);
    head.InsertSorted(2, &b);
  }
  EXPECT_EQ(&a, head.GetNext());
  EXPECT_EQ(&head, a.GetNext());
  EXPECT_EQ(&a, head.GetPrev());
  EXPECT_TRUE(a.Unlink());
  EXPECT_EQ(&a, a.GetNext());
  EXPECT_EQ(&a, a.GetPrev());
  EXPECT_TRUE(a.IsHead());
}

TEST(LinkListNode, LinkBeforeMovesANodeBetweenLists) {
  Item h1(0), h2(0), x(1), y(2);
  h1.InsertSorted(1, &x);
  h2.InsertSorted(2, &y);
  y.LinkBefore(&x);
  EXPECT_EQ(&h2, x.GetHead());
  EXPECT_EQ(&h1, h1.GetNext());
  EXPECT_EQ(&x, h2.GetNext());
  EXPECT_EQ(&y, x.GetNext());
}

}  // namespace
