// 10,000 task creations and releases across frames: tasks made between frames
// and from procedures, under random parents and priorities, ending themselves
// after random lifetimes; the tree's rings stay ordered and every work is freed.
#include <gtest/gtest.h>

#include <vector>

#include "Common/TaskSystem/TaskTestSupport.h"

namespace {

int g_liveWorks = 0;
int g_created = 0;
int g_moves = 0;
DWORD g_seed = 12345;

DWORD NextRandom() {
  g_seed = g_seed * 214013u + 2531011u;
  return (g_seed >> 16) & 0x7FFF;
}

class StressWork : public ITaskWork {
 public:
  StressWork() { ++g_liveWorks; }
  ~StressWork() override { --g_liveWorks; }
  const char* GetName() const override { return "StressWork"; }
  int framesLeft = 0;
  bool spawns = false;
};

TaskResult StressMove(CTaskInfo* task);
TaskResult StressDraw(CTaskInfo* task) {
  StressWork* work = nullptr;
  return SUCCEEDED(GetTaskWork(task, &work)) ? TaskResult::Continue : TaskResult::Error;
}

CTaskInfo* Spawn(CTaskInfo* parent) {
  CTaskInfo* task = CreateTask(KP_HERE, nullptr, "");
  CTaskWorkAlloc<StressWork> allocator;
  StressWork* work =
      static_cast<StressWork*>(SetupTaskWork(task, &ReleaseTaskWork, &allocator, "StressWork"));
  if (task == nullptr || work == nullptr) {
    ReleaseTask(task, __FILE__, __LINE__);
    return nullptr;
  }
  work->framesLeft = 1 + static_cast<int>(NextRandom() % 20);
  work->spawns = NextRandom() % 8 == 0;
  SetTaskProcedure(task, &StressMove, nullptr);
  SetTaskDrawProcedure(task, &StressDraw, nullptr);
  task->SetPriority(NextRandom() % 16);
  SetTaskDrawPriority(task, (NextRandom() % 4) << 24 | (NextRandom() % 64));
  LinkTask(parent, task, 1);
  task->Show();
  ++g_created;
  return task;
}

TaskResult StressMove(CTaskInfo* task) {
  ++g_moves;
  StressWork* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Error;
  if (work->spawns && g_created < 10000) {
    work->spawns = false;
    Spawn(task);  // linked during the frame: moves from the next one
  }
  if (--work->framesLeft <= 0) {
    // Half end themselves plainly, half delete their work first.
    if (NextRandom() % 2) {
      EndTask(task);
    } else {
      return StopTaskAndDeleteWork(task);
    }
  }
  return TaskResult::Continue;
}

// Checks one subtree: children sorted by move priority, parent links right.
int CheckSubtree(CTaskInfo* task) {
  int count = 1;
  CTaskNode* head = task->GetChildRing();
  DWORD last = 0;
  for (CTaskNode* node = head->Next(); node != head; node = node->Next()) {
    CTaskInfo* child = node->GetObject();
    EXPECT_EQ(child->GetParent(), task);
    EXPECT_LE(last, child->GetPriority());
    last = child->GetPriority();
    count += CheckSubtree(child);
  }
  return count;
}

class TaskStressTest : public tasktest::TaskFixture {};

TEST_F(TaskStressTest, TenThousandTasksComeAndGo) {
  g_liveWorks = 0;
  g_created = 0;
  g_moves = 0;
  std::vector<CTaskInfo*> recent;
  int frames = 0;
  while (g_created < 10000) {
    // Between frames: new tasks under recent ones or at the top level.
    for (int i = 0; i < 80 && g_created < 10000; ++i) {
      CTaskInfo* parent = nullptr;
      if (!recent.empty() && NextRandom() % 3 == 0) {
        parent = recent[NextRandom() % recent.size()];
      }
      CTaskInfo* task = Spawn(parent);
      if (task != nullptr) recent.push_back(task);
    }
    ASSERT_TRUE(controller.Frame());
    ++frames;
    recent.clear();  // tasks may be gone after a frame; only use this frame's

    if (frames % 10 == 0) {
      // Top level sorted, every subtree sorted, draw ring sorted.
      int tasks = 0;
      DWORD last = 0;
      for (CTaskNode* node = root->Next(); node != root; node = node->Next()) {
        EXPECT_LE(last, node->GetPriority());
        last = node->GetPriority();
        tasks += CheckSubtree(node->GetObject());
      }
      last = 0;
      CTaskNode* drawHead = root->GetDrawNode();
      for (CTaskNode* node = drawHead->Next(); node != drawHead; node = node->Next()) {
        EXPECT_LE(last, node->GetPriority());
        last = node->GetPriority();
      }
      EXPECT_LE(g_liveWorks, tasks);
    }
  }
  // Every remaining task ends within its lifetime.
  for (int i = 0; i < 25 && root->IsLinked(); ++i) ASSERT_TRUE(controller.Frame());
  EXPECT_FALSE(root->IsLinked());
  EXPECT_FALSE(root->GetDrawNode()->IsLinked());
  EXPECT_EQ(g_liveWorks, 0);
  EXPECT_EQ(g_created, 10000);
  EXPECT_GT(g_moves, 10000);
  EXPECT_FALSE(HasExitError());
}

}  // namespace
