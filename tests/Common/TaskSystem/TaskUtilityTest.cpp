// Task utilities, work allocators, typed casts, typed task creation and
// sub-part booting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/TaskSystem/BootInter.h"
#include "Common/TaskSystem/TaskTestSupport.h"
#include "support/TaskSlot.h"

namespace {

using tasktest::Events;
using tasktest::LogHas;
using tasktest::Record;
using tasktest::RecordMove;
using Strings = std::vector<std::string>;

// Live WorkA and WorkB objects: constructors add one, destructors take one away. The fixture
// zeroes it before each test and demands zero afterwards, so a work that is never released, or
// released twice, fails the test even when its own checks pass.
int g_liveWorks = 0;

class WorkA : public ITaskWork {
 public:
  WorkA() { ++g_liveWorks; }
  ~WorkA() override { --g_liveWorks; }
  const char* GetName() const override { return "WorkA"; }
  int value = 0;
};

class WorkB : public ITaskWork {
 public:
  WorkB() { ++g_liveWorks; }
  ~WorkB() override { --g_liveWorks; }
  const char* GetName() const override { return "WorkB"; }
};

class TaskUtilityTest : public tasktest::TaskFixture {
 protected:
  void SetUp() override {
    // Zeroed here so that a count left over by a failed test does not spill into the next one.
    g_liveWorks = 0;
    TaskFixture::SetUp();
  }
  void TearDown() override {
    TaskFixture::TearDown();
    // Checked after the base teardown, because several tests end with a task from MakeWithWork
    // still alive and leave its work to that teardown.
    EXPECT_EQ(g_liveWorks, 0);
  }

  // The creator pattern: task, work, procedures, link, show.
  CTaskInfo* MakeWithWork(const char* name, CTaskInfo** slot = nullptr) {
    CTaskInfo* task = CreateTask(KP_HERE, slot, name);
    // The allocator lives only for this call while the work it makes stays with the task, so
    // nothing may depend on the allocator after the set-up.
    CTaskWorkAlloc<WorkA> allocator;
    EXPECT_NE(SetupTaskWork(task, &ReleaseTaskWork, &allocator, "WorkA"), nullptr);
    SetTaskProcedure(task, &RecordMove, nullptr);
    // Linking changes how the task may end: an unlinked task is deleted at once by ReleaseTask, a
    // linked one is only ended and goes in a later RunFrame.
    LinkTask(nullptr, task, 1);
    SetTaskVisible(task, true);
    return task;
  }
};

TEST_F(TaskUtilityTest, CreateTaskFillsAndReusesSlots) {
  // Taken by reference, so that &slot is the address of the shared slot itself and the clearing at
  // the end can be seen through it.
  CTaskInfo*& slot = kptest::TaskSlot();
  CTaskInfo* task = CreateTask(KP_HERE, &slot, "first");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(slot, task);
  EXPECT_EQ(task->GetOwnerSlot(), &slot);
  EXPECT_EQ(task->GetSlotIndex(), 0);
  EXPECT_FALSE(task->IsActive());
  EXPECT_FALSE(task->IsLinked());

  // A slot that holds a task gives that task back under the new name.
  EXPECT_EQ(CreateTask(KP_HERE, &slot, "second"), task);
  EXPECT_STREQ(task->GetName(), "second");

  CTaskInfo* loose = CreateTask(KP_HERE, nullptr, "loose");
  EXPECT_EQ(loose->GetOwnerSlot(), nullptr);
  // Index 0 even without a slot, unlike the -1 of a directly constructed CTaskInfo.
  EXPECT_EQ(loose->GetSlotIndex(), 0);

  CTaskInfo* slots[4] = {};
  CTaskInfo* third = CreateTaskIndexed(KP_HERE, slots, 2, "third");
  EXPECT_EQ(slots[2], third);
  EXPECT_EQ(third->GetSlotIndex(), 2);

  // Releasing unlinked tasks deletes them and clears their slots.
  for (CTaskInfo* t : {task, loose, third}) ReleaseTask(t, __FILE__, __LINE__);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(slots[2], nullptr);
}

// Every task call made off the main thread must give its refusal value and leave the task as it
// was. The results are gathered in r and compared only after the join, on the test's own thread.
TEST_F(TaskUtilityTest, OtherThreadsAreRefused) {
  CTaskInfo* task = MakeWithWork("t");
  int texture = 1;
  struct Results {
    // The fields start at values that a refusal does not give (address 1, S_OK, true), so a
    // passing check proves that the call really answered. The made-up pointers are compared, never
    // dereferenced.
    CTaskInfo* created = reinterpret_cast<CTaskInfo*>(1);
    CTaskInfo* pending = reinterpret_cast<CTaskInfo*>(1);
    HRESULT capture = S_OK, cancel = S_OK, derived = S_OK;
    bool moved = true, movedNode = true;
    CEsMosaicArea* grid = reinterpret_cast<CEsMosaicArea*>(1);
    bool main = true;
  } r;
  std::thread other([&] {
    r.main = IsMainThread();
    r.created = CreateTask(KP_HERE, nullptr, "x");
    r.pending = SetPendingRootTask(task);
    r.capture = RequestScreenCapture(reinterpret_cast<CTexture*>(&texture));
    r.cancel = CancelScreenCapture(reinterpret_cast<CTexture*>(&texture));
    r.moved = MoveTaskToDrawPriority(task, 5);
    r.movedNode = MoveDrawNodeToPriority(task->GetDrawNode(), 5);
    r.grid = GetDirtyAreaGrid();
    CTaskInfo* derived = nullptr;
    r.derived = CreateDerivedTask<CTaskInfo>(&derived, nullptr, 0, "d");
    // The inner CreateTask is refused as well, so LinkTask gets a null task here and must put up
    // with it.
    LinkTask(nullptr, CreateTask(KP_HERE, nullptr, "never"), 1);
    ReleaseTask(task, __FILE__, __LINE__);
  });
  other.join();
  EXPECT_FALSE(r.main);
  EXPECT_EQ(r.created, nullptr);
  EXPECT_EQ(r.pending, nullptr);
  EXPECT_EQ(controller.GetPendingRoot(), nullptr);
  EXPECT_EQ(r.capture, KP_E_NOT_READY_THREAD);
  EXPECT_EQ(r.cancel, KP_E_NOT_READY_THREAD);
  EXPECT_FALSE(r.moved);
  EXPECT_FALSE(r.movedNode);
  EXPECT_EQ(r.grid, nullptr);
  EXPECT_EQ(r.derived, E_FAIL);
  // On the main thread the same ReleaseTask call would have ended this linked task and made it
  // inactive.
  EXPECT_TRUE(task->IsActive());  // the release was refused too
  EXPECT_TRUE(IsMainThread());
  EXPECT_NE(GetDirtyAreaGrid(), nullptr);

  SetMainThreadId(0);  // before start-up records it, no thread is the main one
  EXPECT_EQ(CreateTask(KP_HERE, nullptr, "x"), nullptr);
  // Puts this thread's id back, or the calls that run after this point would go on being refused.
  SetMainThreadId(GetCurrentThreadId());
}

// A task keeps its first work and first release procedure. The second set-up hands back the WorkA
// although a WorkB allocator was passed, so a caller that needs a certain class must check it with
// a typed cast.
TEST_F(TaskUtilityTest, SetupTaskWorkKeepsAnExistingWork) {
  CTaskInfo* task = CreateTask(KP_HERE, nullptr, "t");
  CTaskWorkAlloc<WorkA> allocA;
  CTaskWorkAlloc<WorkB> allocB;
  ITaskWork* work = SetupTaskWork(task, &ReleaseTaskWork, &allocA, "WorkA");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(task->GetReleaseProcedure(), &ReleaseTaskWork);
  // Another class's allocator accepts the work the task has; the release
  // procedure stays.
  EXPECT_EQ(SetupTaskWork(task, &TaskNullRelease, &allocB, "WorkB"), work);
  EXPECT_EQ(task->GetReleaseProcedure(), &ReleaseTaskWork);
  // Still one: the second set-up made no WorkB.
  EXPECT_EQ(g_liveWorks, 1);
  EXPECT_EQ(SetupTaskWork(nullptr, &ReleaseTaskWork, &allocA, "WorkA"), nullptr);
  EXPECT_FALSE(allocA.CheckWork(nullptr));
  EXPECT_TRUE(LogHas("error : hr=0x80040203"));

  ReleaseTask(task, __FILE__, __LINE__);  // unlinked: release procedure, then delete
  EXPECT_EQ(g_liveWorks, 0);
}

// Releasing a linked task is a caller's mistake that is logged with the caller's file and line.
// The task is then ended instead of deleted, so the pointer stays valid until RunFrame.
TEST_F(TaskUtilityTest, ReleaseTaskOnALinkedTaskOnlyEndsIt) {
  CTaskInfo*& slot = kptest::TaskSlot();
  CTaskInfo* task = MakeWithWork("linked", &slot);
  ReleaseTask(task, "Game/Caller.cpp", 77);
  EXPECT_TRUE(LogHas("Game/Caller.cpp(77)"));
  // The message says that an attempt is being made to wrongly release the task "linked", which is
  // registered for running.
  EXPECT_TRUE(LogHas("動作登録済みのタスク \"linked\" を不正に開放しようとしています。"));
  EXPECT_FALSE(task->IsActive());
  // The slot is empty at once, although the task and its work live on until the frame is run.
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(g_liveWorks, 1);  // still there until the end of the frame
  RunFrame();
  EXPECT_EQ(g_liveWorks, 0);

  // An unlinked task whose release procedure leaves the work is complained about.
  CTaskInfo* keeper = CreateTask(KP_HERE, nullptr, "keeper");
  // A local object, so it needs a release procedure that does not delete it; ReleaseTaskWork
  // would. Its destructor lowers the count again when the test body ends.
  WorkB work;
  keeper->SetWork(&work);
  keeper->SetReleaseProcedure(&TaskNullRelease);
  ReleaseTask(keeper, "Game/Caller.cpp", 80);
  // The message says that the work memory does not seem to have been released.
  EXPECT_TRUE(LogHas("ワークメモリが開放されていないようです。"));
}

// Leaves a trace and then does the normal release, so a test can count the runs while the work is
// still freed.
TaskResult CountingRelease(CTaskInfo* task) {
  Record("release");
  return ReleaseTaskWork(task);
}

// The argument is a child task only for some codes; for others it is a plain number, so the cast
// must stay behind the code check. Ignoring the other codes also keeps them out of exact event
// comparisons.
INT_PTR RecordChildRelease(CTaskInfo*, DWORD code, INT_PTR argument) {
  if (code == TASK_NOTIFY_CHILD_RELEASE) {
    Record(std::string("child-release:") + reinterpret_cast<CTaskInfo*>(argument)->GetName());
  }
  return 0;
}

TEST_F(TaskUtilityTest, EarlyReleasesRunTheReleaseProcedureOnce) {
  CTaskInfo* task = MakeWithWork("now");
  task->SetReleaseProcedure(&CountingRelease);
  // Drops whatever creating and linking recorded, so the next comparison sees the early release
  // alone.
  Events().clear();
  EXPECT_TRUE(ReleaseTaskWorkNow(task));
  EXPECT_EQ(Events(), (Strings{"release"}));
  EXPECT_EQ(g_liveWorks, 0);
  // The early release took only the work; the task is still linked and has to be ended separately.
  EndTask(task);
  EXPECT_TRUE(Only(RunFrame(), "release").empty());  // not again when the controller releases it
  EXPECT_TRUE(ReleaseTaskWorkNow(nullptr));

  // EndTaskAndReleaseWork: the work goes now, the parent hears 3, and an inert
  // task stays in the tree until the end of the frame.
  CTaskInfo* parent = MakeWithWork("parent");
  parent->SetNotifyHandler(&RecordChildRelease);
  CTaskInfo* child = CreateTask(KP_HERE, nullptr, "child");
  CTaskWorkAlloc<WorkA> allocator;
  SetupTaskWork(child, &ReleaseTaskWork, &allocator, "WorkA");
  SetTaskDrawProcedure(child, &tasktest::RecordDraw, nullptr);
  LinkTask(parent, child, 1);
  child->Show();
  RunFrame();
  // One work each for parent and child; the first task's work is already gone.
  EXPECT_EQ(g_liveWorks, 2);
  Events().clear();
  EndTaskAndReleaseWork(child);
  EXPECT_EQ(Events(), (Strings{"child-release:child"}));
  EXPECT_EQ(g_liveWorks, 1);
  // Both procedures are swapped for ones that do not need the freed work, because the task is
  // still linked and the controller has yet to release it.
  EXPECT_EQ(child->GetReleaseProcedure(), &ForgetTaskWork);
  EXPECT_EQ(child->GetProcedure(), &TaskNullMove);
  EXPECT_TRUE(parent->HasChild(child, false));
  RunFrame();
  EXPECT_FALSE(parent->HasChildren());
}

// A waiting procedure that lasts one frame: it puts the saved procedure back as the current one,
// which then runs from the next frame.
TaskResult WaitOnce(CTaskInfo* task) {
  Record("wait");
  return TaskReturnToSaved(task);
}

TEST_F(TaskUtilityTest, ReadyMadeProcedures) {
  CTaskInfo* task = MakeWithWork("t");
  RunFrame();
  SetTaskProcedure(task, &WaitOnce, &RecordMove);  // wait, then resume
  // The first frame runs WaitOnce, which records "wait" and no "m:" entry; the second runs
  // RecordMove and gives "m:t".
  EXPECT_EQ(Only(RunFrame(), "m:").size(), 0u);
  EXPECT_EQ(Only(RunFrame(), "m:"), (Strings{"m:t"}));

  SetTaskProcedure(task, &StopTaskAndDeleteWork, nullptr);
  RunFrame();
  EXPECT_EQ(g_liveWorks, 0);
  EXPECT_TRUE(Only(RunFrame(), "m:").empty());

  EXPECT_EQ(TaskNullMove(nullptr), TaskResult::Continue);
  EXPECT_EQ(TaskNullDraw(nullptr), TaskResult::Continue);
  EXPECT_EQ(TaskNullRelease(nullptr), TaskResult::Continue);

  // ReleaseTaskWork on a task it cannot read records the exit error.
  EXPECT_EQ(ReleaseTaskWork(nullptr), TaskResult::Error);
  EXPECT_TRUE(HasExitError());
}

TEST_F(TaskUtilityTest, VisibilityActivityAndCursorHelpers) {
  CTaskInfo* task = MakeWithWork("t");
  SetTaskVisible(task, false);
  EXPECT_FALSE(task->IsVisible());
  ShowTaskIfAny(task);
  EXPECT_TRUE(task->IsVisible());
  HideTaskIfAny(task);
  EXPECT_FALSE(task->IsVisible());
  // Inactive is only a flag until a frame is run, so the task can be made active again here.
  SetTaskActive(task, false);
  EXPECT_FALSE(task->IsActive());
  SetTaskActive(task, true);
  EXPECT_TRUE(task->IsActive());
  StopTaskIfAny(task);
  EXPECT_FALSE(task->IsActive());
  // A loop over one typed null; each helper must return without touching it.
  for (CTaskInfo* none : {static_cast<CTaskInfo*>(nullptr)}) {
    SetTaskVisible(none, true);
    SetTaskActive(none, true);
    ShowTaskIfAny(none);
    HideTaskIfAny(none);
    StopTaskIfAny(none);
    EndTask(none);
    EndTaskAndReleaseWork(none);
  }

  EXPECT_TRUE(SetCursorState(7));
  EXPECT_EQ(GetCursorState(), 7u);
  // A refused state, here 8, leaves the earlier 7 in place.
  EXPECT_FALSE(SetCursorState(8));
  EXPECT_EQ(GetCursorState(), 7u);
}

TEST_F(TaskUtilityTest, OwnershipHelpersLeaveNull) {
  int* single = new int(5);
  DeleteAndClear(&single);
  EXPECT_EQ(single, nullptr);
  int* array = new int[3];
  DeleteArrayAndClear(&array);
  EXPECT_EQ(array, nullptr);
  // Held as the base type, so the count reaches zero only if the delete goes through the virtual
  // destructor.
  ITaskWork* work = new WorkA;
  DeleteObjectAndClear(&work);
  EXPECT_EQ(work, nullptr);
  EXPECT_EQ(g_liveWorks, 0);
  DeleteObjectAndClear(&work);

  // Release is all the helper needs from a type. Starting at 2 shows that exactly one reference is
  // dropped, and the second call, on the cleared pointer, leaves it at 1.
  struct Com {
    int refs = 2;
    ULONG Release() { return --refs; }
  } com;
  Com* pointer = &com;
  ReleaseComPointer(&pointer);
  EXPECT_EQ(pointer, nullptr);
  EXPECT_EQ(com.refs, 1);
  ReleaseComPointer(&pointer);  // null: nothing
}

// --- typed casts -------------------------------------------------------------

TEST_F(TaskUtilityTest, TypedCastsGiveTheirCodes) {
  CTaskInfo task;
  // Address 1 tells an output that was left alone from one that was set to null.
  WorkA* a = reinterpret_cast<WorkA*>(1);
  WorkB* b = reinterpret_cast<WorkB*>(1);

  // A missing work is an error for GetTaskWork, which leaves the output as it was, but a normal
  // answer for FindTaskWork, which gives S_OK and null. A work of another class is KP_E_BAD_CAST
  // for both.
  EXPECT_EQ(GetTaskWork(&task, &a), KP_E_NO_WORK);
  EXPECT_EQ(a, reinterpret_cast<WorkA*>(1));  // not written
  EXPECT_EQ(FindTaskWork(&task, &a), S_OK);
  EXPECT_EQ(a, nullptr);

  WorkB work;
  task.SetWork(&work);
  tasktest::LogLines().clear();
  EXPECT_EQ(GetTaskWork(&task, &a), KP_E_BAD_CAST);
  EXPECT_EQ(a, nullptr);
  // The text holds the qualified name of the work's real class, so renaming WorkB or moving it to
  // another namespace changes it.
  EXPECT_TRUE(LogHas("bad cast : from \"(anonymous namespace)::WorkB\""));
  EXPECT_EQ(FindTaskWork(&task, &a), KP_E_BAD_CAST);
  EXPECT_EQ(GetTaskWork(&task, &b), S_OK);
  EXPECT_EQ(b, &work);
  // Asking for the base class accepts any work.
  ITaskWork* any = nullptr;
  EXPECT_EQ(FindTaskWork(&task, &any), S_OK);
  EXPECT_EQ(any, &work);

  EXPECT_EQ(GetTaskWork<WorkA>(nullptr, &a), E_INVALIDARG);
  // The class is spelled out because it cannot be deduced from a null output.
  EXPECT_EQ(GetTaskWork<WorkA>(&task, nullptr), E_INVALIDARG);
  EXPECT_EQ(FindTaskWork<WorkA>(nullptr, &a), E_INVALIDARG);
  // The work is destroyed before the task, being declared later, so the task must let go of it
  // first.
  task.SetWork(nullptr);
}

// Two empty classes that differ only in type, so the class check alone decides the outcome.
class MovieTask : public CTaskInfo {};
class MosaicTask : public CTaskInfo {};

TEST_F(TaskUtilityTest, CreateDerivedTaskGetsOrMakesTheTask) {
  CTaskInfo* slots[3] = {};
  MosaicTask* mosaic = nullptr;
  ASSERT_EQ(CreateDerivedTask(&mosaic, slots, 1, "mosaic"), S_OK);
  ASSERT_NE(mosaic, nullptr);
  EXPECT_EQ(slots[1], mosaic);
  EXPECT_EQ(mosaic->GetOwnerSlot(), &slots[1]);
  EXPECT_STREQ(mosaic->GetName(), "mosaic");
  EXPECT_FALSE(mosaic->IsActive());

  // Another class in the slot: S_OK with null; the slot keeps its task.
  MovieTask* movie = reinterpret_cast<MovieTask*>(1);
  EXPECT_EQ(CreateDerivedTask(&movie, slots, 1, "movie"), S_OK);
  // S_OK does not promise a task; callers must test the pointer too.
  EXPECT_EQ(movie, nullptr);
  EXPECT_EQ(slots[1], mosaic);
  MosaicTask* again = nullptr;
  EXPECT_EQ(CreateDerivedTask(&again, slots, 1, "renamed"), S_OK);
  EXPECT_EQ(again, mosaic);
  // CreateTask would have renamed the task found in the slot; this call does not.
  EXPECT_STREQ(mosaic->GetName(), "mosaic");  // unchanged

  // No slot array: no owner slot, the given index.
  ASSERT_EQ(CreateDerivedTask(&movie, nullptr, 2, "free"), S_OK);
  EXPECT_EQ(movie->GetOwnerSlot(), nullptr);
  EXPECT_EQ(movie->GetSlotIndex(), 2);

  // Released before the local slot array goes away, since the task holds the address of slots[1].
  ReleaseTask(mosaic, __FILE__, __LINE__);
  ReleaseTask(movie, __FILE__, __LINE__);
  EXPECT_EQ(slots[1], nullptr);
}

// --- booting -------------------------------------------------------------------

class TestBooter : public IBootInter {
 public:
  HRESULT answer = S_OK;
  bool makeTask = true;
  int creates = 0;
  // Hides the global function of the same name, hence the :: in the body. With makeTask false the
  // output is left untouched, and the answer is set separately, so a missing task can be paired
  // with success or failure.
  HRESULT CreateTask(CTaskInfo** out) override {
    ++creates;
    if (makeTask) {
      *out = ::CreateTask(KP_HERE, nullptr, "subpart");
      SetTaskProcedure(*out, &RecordMove, nullptr);
    }
    return answer;
  }
};

TEST_F(TaskUtilityTest, BootingHandsTheTaskOverAsThePendingRoot) {
  TestBooter first, second;
  EXPECT_EQ(first.Boot(), S_OK);
  EXPECT_EQ(second.Boot(), KP_E_BUSY);  // a root change is already pending
  // The pending root is checked before the task is created, so a refused boot leaves no task
  // behind.
  EXPECT_EQ(second.creates, 0);
  CTaskInfo* subpart = controller.GetPendingRoot();
  ASSERT_NE(subpart, nullptr);

  RunFrame();
  EXPECT_EQ(controller.GetRoot(), subpart);
  EXPECT_EQ(Only(RunFrame(), "m:"), (Strings{"m:subpart"}));
  EXPECT_EQ(second.Boot(), S_OK);  // free again once the root changed
  // Takes the second booter's task back out of the pending place before a frame can make it the
  // root, and deletes it.
  ReleaseTask(SetPendingRootTask(nullptr), __FILE__, __LINE__);

  // Once the sub-part has stopped, the next frame gives the root place back to the fixture's own
  // root.
  subpart->Stop();
  RunFrame();
  EXPECT_EQ(controller.GetRoot(), root);

  TestBooter empty;
  empty.makeTask = false;
  // Success without a task becomes KP_E_NO_TASK, while a failure code from CreateTask, as in the
  // case below, comes through unchanged.
  EXPECT_EQ(empty.Boot(), KP_E_NO_TASK);
  TestBooter failing;
  failing.makeTask = false;
  failing.answer = E_OUTOFMEMORY;
  EXPECT_EQ(failing.Boot(), E_OUTOFMEMORY);
  EXPECT_EQ(controller.GetPendingRoot(), nullptr);
}

}  // namespace
