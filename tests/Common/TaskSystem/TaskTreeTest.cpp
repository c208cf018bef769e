// Task nodes: rings, the procedure hand-over, the tree, state flags and their
// messages, release procedures and names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskTestSupport.h"

namespace {

using tasktest::Events;
using tasktest::LogHas;
using tasktest::LogLines;
using tasktest::Record;

// Nodes of a ring as their priorities, from the node after head.
std::vector<DWORD> Priorities(CTaskNode* head) {
  std::vector<DWORD> out;
  for (CTaskNode* node = head->Next(); node != head; node = node->Next()) {
    out.push_back(node->GetPriority());
  }
  return out;
}

INT_PTR RecordNotify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  std::string arg = std::to_string(argument);
  if (code >= 3 && code <= 5) arg = reinterpret_cast<CTaskInfo*>(argument)->GetName();
  Record(std::string(task->GetName()) + ":" + std::to_string(code) + ":" + arg);
  return 0;
}

class TaskTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    LogLines().clear();
    SetLogLineHook(&tasktest::CaptureLogLine);
  }
  void TearDown() override { SetLogLineHook(nullptr); }
};

TEST_F(TaskTreeTest, SortedInsertKeepsEqualPrioritiesInInsertionOrder) {
  struct Case {
    std::vector<DWORD> inserted;
    std::vector<DWORD> expected;
  };
  const Case cases[] = {
      {{5, 3, 5, 1}, {1, 3, 5, 5}},
      {{0, 0, 0}, {0, 0, 0}},
      // The top byte works as a layer: it wins over every lower byte.
      {{0x01000000, 0x00FFFFFF, 0xFF000000, 0x01000001},
       {0x00FFFFFF, 0x01000000, 0x01000001, 0xFF000000}},
  };
  for (const Case& c : cases) {
    CTaskNode head(CTaskNode::KIND_HEAD);
    std::vector<CTaskNode*> nodes;
    for (DWORD p : c.inserted) {
      nodes.push_back(new CTaskNode(CTaskNode::KIND_TASK));
      nodes.back()->SetPriority(p);
      head.InsertSorted(nodes.back());
    }
    EXPECT_EQ(Priorities(&head), c.expected);
    if (c.inserted.size() == 4 && c.inserted[0] == 5) {
      // 5 (first) before 5 (second).
      EXPECT_EQ(nodes[0]->Next(), nodes[2]);
    }
    for (CTaskNode* n : nodes) {
      n->Unlink();
      delete n;
    }
    EXPECT_FALSE(head.IsLinked());
  }
}

// The ring order the sorted insert must give in every state of a ring, kept
// by the plain rule on a list: from the head, pass every node whose priority
// is lower or equal (the head's own first), insert before the one that stops.
TEST_F(TaskTreeTest, SortedInsertMatchesThePlainWalkWhateverTheRingWentThrough) {
  struct Model {
    DWORD headPriority = 0;
    std::vector<CTaskNode*> order;
    void Insert(CTaskNode* node) {
      Remove(node);
      size_t at = 0;
      if (headPriority <= node->GetPriority()) {
        while (at < order.size() && order[at]->GetPriority() <= node->GetPriority()) ++at;
      } else {
        at = order.size();
      }
      order.insert(order.begin() + static_cast<ptrdiff_t>(at), node);
    }
    void Remove(CTaskNode* node) {
      for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == node) order.erase(order.begin() + static_cast<ptrdiff_t>(i--));
    }
  };
  auto ringOf = [](CTaskNode* head) {
    std::vector<CTaskNode*> out;
    for (CTaskNode* n = head->Next(); n != head; n = n->Next()) out.push_back(n);
    return out;
  };
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    CTaskNode head(CTaskNode::KIND_HEAD);
    Model model;
    if (round % 10 == 9) {  // a head that is not the lowest priority
      head.SetPriority(20);
      model.headPriority = 20;
    }
    std::vector<CTaskNode*> nodes;
    for (int i = 0; i < 60; ++i) nodes.push_back(new CTaskNode(CTaskNode::KIND_TASK));
    for (int step = 0; step < 600; ++step) {
      CTaskNode* node = nodes[rng() % nodes.size()];
      const unsigned op = rng() % 100;
      if (op < 60) {
        // Priorities in runs, steps up and down, and scattered.
        const DWORD p = round % 3 == 0   ? static_cast<DWORD>(step / 50)
                        : round % 3 == 1 ? static_cast<DWORD>(rng() % 8)
                                         : static_cast<DWORD>(rng() % 40);
        node->SetPriority(p);
        head.InsertSorted(node);
        model.Insert(node);
      } else if (op < 85) {
        node->Unlink();
        model.Remove(node);
      } else if (op < 93) {
        // A linked node given another priority: the ring is not re-sorted.
        node->SetPriority(static_cast<DWORD>(rng() % 40));
      } else if (!model.order.empty()) {
        // Linked at a chosen place, after another node of the ring.
        CTaskNode* at = model.order[rng() % model.order.size()];
        if (at != node) {
          model.Remove(node);
          at->Link(node, false);
          for (size_t i = 0; i < model.order.size(); ++i) {
            if (model.order[i] == at) {
              model.order.insert(model.order.begin() + static_cast<ptrdiff_t>(i) + 1, node);
              break;
            }
          }
        }
      }
      ASSERT_EQ(ringOf(&head), model.order) << "round " << round << " step " << step;
    }
    for (CTaskNode* n : nodes) {
      n->Unlink();
      delete n;
    }
  }
}

TEST_F(TaskTreeTest, LinkAndUnlinkMoveNodesBetweenRings) {
  CTaskNode a(1), b(1), c(1);
  a.Link(&b, false);  // a b
  a.Link(&c, true);   // a b c (before a = at the end)
  EXPECT_EQ(a.Next(), &b);
  EXPECT_EQ(b.Next(), &c);
  EXPECT_EQ(c.Next(), &a);
  b.Link(&c, false);  // already linked: moved, same order
  EXPECT_EQ(a.Prev(), &c);
  b.Unlink();
  EXPECT_FALSE(b.IsLinked());
  EXPECT_EQ(a.Next(), &c);
  b.Unlink();  // lone: nothing changes
  EXPECT_EQ(b.Next(), &b);
  c.Unlink();
  EXPECT_FALSE(a.IsLinked());
}

TaskResult ProcA(CTaskInfo*) {
  Record("A");
  return TaskResult::Continue;
}
TaskResult ProcB(CTaskInfo*) {
  Record("B");
  return TaskResult::Continue;
}

TEST_F(TaskTreeTest, ProcedureHandOverResumesTheSavedProcedure) {
  CTaskInfo task;
  SetTaskProcedure(&task, &ProcA, &ProcB);  // wait with A, resume with B
  EXPECT_EQ(task.GetProcedure(), &ProcA);
  EXPECT_EQ(task.GetSavedProcedure(), &ProcB);
  SetTaskProcedure(&task, nullptr, nullptr);
  EXPECT_EQ(task.GetProcedure(), &ProcB);
  EXPECT_EQ(task.GetSavedProcedure(), nullptr);
  EXPECT_EQ(task.Run(), TaskResult::Continue);

  // No saved procedure: nothing current; a run logs and answers Error.
  SetTaskProcedure(&task, nullptr, nullptr);
  EXPECT_TRUE(task.IsProcedureEmpty());
  task.SetPriority(0x1234);
  EXPECT_EQ(task.Run(), TaskResult::Error);
  EXPECT_TRUE(LogHas("null ptr : prio=0x00001234"));
  EXPECT_EQ(Events(), (std::vector<std::string>{"B"}));
}

TEST_F(TaskTreeTest, TaskResultComparesByValue) {
  EXPECT_EQ(TaskResult(0), TaskResult::Continue);
  EXPECT_EQ(TaskResult::Exit.GetValue(), 1);
  EXPECT_EQ(TaskResult::Repeat.GetValue(), 2);
  EXPECT_EQ(TaskResult::Error.GetValue(), -1);
  EXPECT_NE(TaskResult(7), TaskResult::Error);
}

TEST_F(TaskTreeTest, AttachChildRefusesCyclesAndSecondParents) {
  CTaskInfo a, b, c, other;
  EXPECT_TRUE(a.AttachChild(&b));
  EXPECT_TRUE(b.AttachChild(&c));
  EXPECT_EQ(c.GetParent(), &b);
  EXPECT_TRUE(a.HasChild(&c, true));
  EXPECT_FALSE(a.HasChild(&c, false));
  EXPECT_TRUE(c.IsDescendantOf(&a));
  EXPECT_FALSE(a.IsDescendantOf(&a));

  EXPECT_FALSE(c.AttachChild(&a));      // its own grandchild
  EXPECT_FALSE(a.AttachChild(&a));      // itself
  EXPECT_FALSE(other.AttachChild(&c));  // already has a parent
  EXPECT_FALSE(a.AttachChild(nullptr));
  EXPECT_EQ(a.GetParent(), nullptr);

  c.DetachFromParent();
  b.DetachFromParent();
  EXPECT_FALSE(a.HasChild(&b, true));
  EXPECT_EQ(b.GetParent(), nullptr);
}

TEST_F(TaskTreeTest, ChildrenAreOrderedByMovePriority) {
  CTaskInfo parent, c1, c2, c3;
  c1.SetPriority(30);
  c2.SetPriority(10);
  c3.SetPriority(20);
  ASSERT_TRUE(parent.AttachChild(&c1));
  ASSERT_TRUE(parent.AttachChild(&c2));
  ASSERT_TRUE(parent.AttachChild(&c3));
  EXPECT_EQ(Priorities(parent.GetChildRing()), (std::vector<DWORD>{10, 20, 30}));
  for (CTaskInfo* c : {&c1, &c2, &c3}) c->DetachFromParent();
}

TEST_F(TaskTreeTest, StateOperationsSendTheirMessages) {
  CTaskInfo parent, task;
  parent.SetName("P");
  task.SetName("T");
  parent.SetNotifyHandler(&RecordNotify);
  task.SetNotifyHandler(&RecordNotify);
  ASSERT_TRUE(parent.AttachChild(&task));

  // Show on an inactive task makes it active too, but sends only 2 and 5.
  task.Show();
  EXPECT_TRUE(task.IsActive());
  EXPECT_TRUE(task.IsVisible());
  EXPECT_EQ(Events(), (std::vector<std::string>{"T:2:1", "P:5:T"}));

  Events().clear();
  task.Suspend();
  task.MakeResident();
  task.SetAttachedThisFrame(true);
  EXPECT_TRUE(Events().empty());  // no messages
  EXPECT_EQ(task.GetFlags(), TASK_FLAG_ACTIVE | TASK_FLAG_VISIBLE | TASK_FLAG_SUSPENDED |
                                 TASK_FLAG_RESIDENT | TASK_FLAG_ATTACHED_THIS_FRAME);

  task.Stop();  // every bit at once
  EXPECT_EQ(task.GetFlags(), 0u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"T:1:0", "P:4:T"}));

  Events().clear();
  task.Start();
  task.Hide();
  EXPECT_EQ(Events(), (std::vector<std::string>{"T:1:1", "P:4:T", "T:2:0", "P:5:T"}));
  EXPECT_TRUE(IsTaskActive(&task));
  EXPECT_FALSE(IsTaskVisible(&task));
  EXPECT_FALSE(IsTaskActive(nullptr));

  task.SetNotifyHandler(nullptr);  // the default answers 0 and records nothing
  Events().clear();
  EXPECT_EQ(task.Notify(16, 0), 0);
  EXPECT_EQ(task.NotifyParent(16, 0), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"P:16:0"}));
  task.DetachFromParent();
  EXPECT_EQ(task.NotifyParent(16, 0), 0);
}

INT_PTR UnlinkSelfOnNotify(CTaskInfo* task, DWORD code, INT_PTR) {
  Record(std::string(task->GetName()) + ":" + std::to_string(code));
  task->DetachFromParent();
  return 0;
}

TEST_F(TaskTreeTest, NotifyChildrenSurvivesAHandlerThatUnlinksItsChild) {
  CTaskInfo parent, a, b, c;
  a.SetName("a");
  b.SetName("b");
  c.SetName("c");
  for (CTaskInfo* t : {&a, &b, &c}) {
    t->SetNotifyHandler(&UnlinkSelfOnNotify);
    ASSERT_TRUE(parent.AttachChild(t));
  }
  parent.NotifyChildren(0x1000, 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"a:4096", "b:4096", "c:4096"}));
  EXPECT_FALSE(parent.HasChildren());
}

TaskResult CountRelease(CTaskInfo*) {
  Record("release");
  return TaskResult::Continue;
}

class NamedWork : public ITaskWork {
 public:
  const char* GetName() const override { return "NamedWork"; }
};

TEST_F(TaskTreeTest, ReleaseProcedureRunsOnceAndAWorkLeftBehindIsLogged) {
  CTaskInfo parent, task;
  parent.SetName("P");
  task.SetName("T");
  parent.SetNotifyHandler(&RecordNotify);
  ASSERT_TRUE(parent.AttachChild(&task));
  NamedWork work;
  task.SetWork(&work);
  task.SetPriority(3);
  SetTaskDrawPriority(&task, 9);
  task.SetReleaseProcedure(&CountRelease);

  task.RunReleaseProcedure();
  EXPECT_EQ(Events(), (std::vector<std::string>{"P:3:T", "release"}));
  EXPECT_FALSE(LogHas("null ptr"));

  Events().clear();
  task.RunReleaseProcedure();  // only the parent hears again
  EXPECT_EQ(Events(), (std::vector<std::string>{"P:3:T"}));
  EXPECT_TRUE(LogHas("null ptr : Name=\"T\", MvPrio=3, DrPrio=9"));
  EXPECT_EQ(task.GetWork(), &work);  // left in place
  task.SetWork(nullptr);
  task.DetachFromParent();
}

TEST_F(TaskTreeTest, DeletingATaskClearsItsSlotButNotItsWorkOrChildren) {
  NamedWork* work = new NamedWork;
  CTaskInfo child;
  CTaskInfo* slot = new CTaskInfo;
  slot->SetOwnerSlot(&slot, 0);
  slot->SetWork(work);
  ASSERT_TRUE(slot->AttachChild(&child));
  child.DetachFromParent();  // children must be unlinked before their parent goes
  delete slot;
  EXPECT_EQ(slot, nullptr);
  EXPECT_STREQ(work->GetName(), "NamedWork");  // still alive
  delete work;

  // A slot that its owner gave to another task meanwhile is left alone.
  CTaskInfo a, b;
  CTaskInfo* holder = &a;
  a.SetOwnerSlot(&holder, 0);
  holder = &b;
  a.ClearReleaseSlot();
  EXPECT_EQ(holder, &b);
  EXPECT_EQ(a.GetOwnerSlot(), nullptr);
}

TEST_F(TaskTreeTest, NamesAndDefaults) {
  CTaskInfo task;
  EXPECT_STREQ(task.GetName(), "");
  EXPECT_EQ(task.GetSlotIndex(), -1);
  EXPECT_EQ(task.GetFlags(), 0u);
  EXPECT_FALSE(task.IsDrawNodeLinked());
  EXPECT_FALSE(task.HasDrawProcedure());
  EXPECT_EQ(task.GetNextDrawOwner(), &task);
  EXPECT_EQ(task.OnMove(), TaskResult::Continue);
  task.SetName("short");
  task.SetName("a much longer name than before");
  EXPECT_STREQ(task.GetName(), "a much longer name than before");
  task.SetName("x");
  EXPECT_STREQ(task.GetName(), "x");
  task.SetName(nullptr);
  EXPECT_STREQ(task.GetName(), "");

  // Device handlers default to true; a null task answers true without a call.
  EXPECT_TRUE(CTaskInfo::CallLostDeviceHandler(&task));
  EXPECT_TRUE(CTaskInfo::CallResetDeviceHandler(nullptr));
  task.SetLostDeviceHandler([](CTaskInfo*) { return false; });
  EXPECT_FALSE(CTaskInfo::CallLostDeviceHandler(&task));
  task.SetLostDeviceHandler(nullptr);
  EXPECT_TRUE(CTaskInfo::CallLostDeviceHandler(&task));
}

}  // namespace
