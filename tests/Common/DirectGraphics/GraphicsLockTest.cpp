#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Common/DirectGraphics/ObjectLock.h"
#include "Lib/app/Log.h"

using kp::graphics::CObjectLock;
using kp::graphics::CScopedObjectLock;
using kp::graphics::CSharedLockSection;
using kp::graphics::kLockOwnerFree;

namespace {

std::vector<std::string> g_lines;
int CaptureLine(DWORD, const char* text, uintptr_t) {
  g_lines.push_back(text);
  return 0;
}

constexpr SourceLocation kWhere{"tests\\GraphicsLockTest.cpp", 1};

class ObjectLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    section.AddInstance();
    g_lines.clear();
    SetLogLineHook(&CaptureLine);
  }
  void TearDown() override {
    SetLogLineHook(nullptr);
    lock.Close();
    section.RemoveInstance();
  }
  // Waits until pred holds; false only after two minutes, a guard against a
  // hang.
  template <class Pred>
  static bool WaitFor(Pred pred) {
    for (int i = 0; i < 120000 && !pred(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
  }
  static bool WaitFor(const std::atomic<bool>& flag) {
    return WaitFor([&flag] { return flag.load(); });
  }
  // Waits until a thread is blocked in the lock.
  bool WaitForWaiter() {
    return WaitFor([this] { return lock.GetWaiterCount() > 0; });
  }
  CSharedLockSection section;
  CObjectLock lock{&section};
};

TEST_F(ObjectLockTest, WithoutEventEverythingIsANoOp) {
  EXPECT_FALSE(lock.HasEvent());
  EXPECT_TRUE(lock.Acquire(&kWhere));
  EXPECT_EQ(lock.GetOwner(), kLockOwnerFree);
  lock.Release();
  EXPECT_EQ(lock.GetCount(), 0u);
}

TEST_F(ObjectLockTest, CreatorHoldsItUntilTheScopeTakenBeforeEnds) {
  {
    CScopedObjectLock scope(&lock, &kWhere);  // no event yet: a no-op
    ASSERT_EQ(lock.CreateEvent(), S_OK);
    EXPECT_EQ(lock.GetCount(), 1u);
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
  }
  EXPECT_EQ(lock.GetCount(), 0u);
  EXPECT_EQ(lock.GetOwner(), kLockOwnerFree);
}

TEST_F(ObjectLockTest, ReentrantForOwnerBlockingForOthers) {
  ASSERT_EQ(lock.CreateEvent(), S_OK);
  lock.Release();
  ASSERT_TRUE(lock.Acquire(&kWhere));
  ASSERT_TRUE(lock.Acquire(&kWhere));  // nested, no wait
  EXPECT_EQ(lock.GetCount(), 2u);

  std::atomic<bool> started{false}, acquired{false}, release{false};
  DWORD otherId = 0;
  std::thread other([&] {
    otherId = GetCurrentThreadId();
    started = true;
    if (lock.Acquire(&kWhere)) {
      acquired = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.Release();
    }
  });
  ASSERT_TRUE(WaitFor(started));
  ASSERT_TRUE(WaitForWaiter());
  EXPECT_FALSE(acquired);
  lock.Release();  // count 1: still held
  // The other still waits. The event was left signalled by the release
  // before the two acquires, so its first wait may end at once; it then
  // finds the lock held and waits again, the one waiter as before.
  EXPECT_TRUE(WaitForWaiter());
  EXPECT_FALSE(acquired);
  lock.Release();  // free: the waiter takes it
  ASSERT_TRUE(WaitFor(acquired));
  EXPECT_EQ(lock.GetOwner(), otherId);
  EXPECT_EQ(lock.GetCount(), 1u);
  // A release by a thread that does not own it changes nothing.
  lock.Release();
  EXPECT_EQ(lock.GetCount(), 1u);
  release = true;
  other.join();
  EXPECT_EQ(lock.GetOwner(), kLockOwnerFree);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ObjectLockTest, FailedWaitDoesNotTakeTheLock) {
  lock.SetBrokenForTest(GetCurrentThreadId() + 1000);
  {
    CScopedObjectLock scope(&lock, &kWhere);
    EXPECT_FALSE(scope.IsHeld());
  }
  EXPECT_NE(lock.GetOwner(), GetCurrentThreadId());
  EXPECT_EQ(lock.GetCount(), 1u);  // the other owner's count is untouched
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find("WaitForSingleObject:4294967295"), std::string::npos);
}

TEST_F(ObjectLockTest, ClosingWakesWaitersWhoThenFindNoLock) {
  ASSERT_EQ(lock.CreateEvent(), S_OK);  // held by this thread
  std::atomic<bool> started{false}, done{false};
  std::atomic<bool> result{false};
  std::thread other([&] {
    started = true;
    result = lock.Acquire(&kWhere);
    lock.Release();
    done = true;
  });
  ASSERT_TRUE(WaitFor(started));
  ASSERT_TRUE(WaitForWaiter());
  EXPECT_FALSE(done);
  lock.Close();  // the object is released under its lock
  ASSERT_TRUE(WaitFor(done));
  other.join();
  EXPECT_TRUE(result);  // no lock any more: a no-op acquisition
  EXPECT_FALSE(lock.HasEvent());
}

}  // namespace
