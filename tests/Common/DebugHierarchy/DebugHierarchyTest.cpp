/*
 * Checks that a class reaching CDebugHierarchy on two virtual paths has a single such base, and
 * that deleting through that base runs the derived destructor.
 */
#include "Common/DebugHierarchy/DebugHierarchy.h"

#include <gtest/gtest.h>

namespace {

int g_destroyed = 0;

// Both paths must inherit virtually; otherwise Both would hold two bases at different addresses.
struct Left : virtual CDebugHierarchy {};
struct Right : virtual CDebugHierarchy {};
struct Both : Left, Right {
  ~Both() override { ++g_destroyed; }
};

TEST(DebugHierarchy, OneBaseOnSeveralPathsAndDeletionThroughIt) {
  Both* b = new Both;
  CDebugHierarchy* viaLeft = static_cast<Left*>(b);
  CDebugHierarchy* viaRight = static_cast<Right*>(b);
  EXPECT_EQ(viaLeft, viaRight);

  EXPECT_TRUE(SetDebugName(b, "name"));
  EXPECT_TRUE(SetDebugName(b, ""));
  EXPECT_FALSE(InvokeOnVirtualBase(b, &g_DebugHierarchyRoot));
  EXPECT_TRUE(b->SetParent(&g_DebugHierarchyRoot));

  g_destroyed = 0;
  delete viaLeft;
  EXPECT_EQ(1, g_destroyed);
}

TEST(DebugHierarchy, TheBaseHasNoData) {
  EXPECT_EQ(sizeof(void*), sizeof(CDebugHierarchy));  // the vtable pointer only
}

}  // namespace
