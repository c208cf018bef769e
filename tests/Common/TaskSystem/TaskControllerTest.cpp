// The task controller: pass order, linking during a frame, repeats and fatal
// results, stops and releases, root changes, captures, messages and device
// loss, driven through the test doubles of the device and the UI root control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/TaskSystem/TaskTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "window/MessageBox.h"

namespace {

using tasktest::ClockResets;
using tasktest::Events;
using tasktest::LoggedExitErrorClass;
using tasktest::LogHas;
using tasktest::Record;
using tasktest::RecordDraw;
using tasktest::RecordMove;
using tasktest::RecordRelease;
using Strings = std::vector<std::string>;

class TaskControllerTest : public tasktest::TaskFixture {};

TEST_F(TaskControllerTest, MovesParentsFirstAndDrawsByPriorityWithLayers) {
  // Top level out of order; children out of order within their parents.
  CTaskInfo* b = Make("b", 20, 0x01000000);
  CTaskInfo* a = Make("a", 10, 0x00FFFFFF);
  Make("b2", 2, 0x00000005, b);
  Make("b1", 1, 0x02000000, b);
  CTaskInfo* a1 = Make("a1", 5, 0x00000005, a);  // same draw priority as b2, linked after it
  Make("a1x", 0, 0x00000001, a1);

  RunFrame();  // linked this frame: not moved yet
  const Strings events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:a", "m:a1", "m:a1x", "m:b", "m:b1", "m:b2"}));
  EXPECT_EQ(Only(events, "d:"), (Strings{"d:a1x", "d:b2", "d:a1", "d:a", "d:b", "d:b1"}));
  // Input first, then moves, then the draw.
  EXPECT_EQ(events.front(), "ui");
  EXPECT_EQ(ui.updates, 2);
}

TaskResult LinkNewTaskOnce(CTaskInfo* task) {
  Record(std::string("m:") + task->GetName());
  CTaskInfo* created = CreateTask(KP_HERE, nullptr, "late");
  SetTaskProcedure(created, &RecordMove, nullptr);
  SetTaskDrawProcedure(created, &RecordDraw, nullptr);
  created->SetPriority(0);  // before the linking task in the ring
  LinkTask(nullptr, created, 1);
  created->Show();
  SetTaskProcedure(task, &RecordMove, nullptr);
  return TaskResult::Continue;
}

TEST_F(TaskControllerTest, ATaskLinkedDuringAFrameMovesFromTheNextFrame) {
  CTaskInfo* linker = Make("linker", 5);
  RunFrame();
  SetTaskProcedure(linker, &LinkNewTaskOnce, nullptr);

  Strings events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:linker"}));
  // Visible with a draw procedure: drawn in the frame in which it was linked.
  // Equal draw priorities: after the tasks linked before it.
  EXPECT_EQ(Only(events, "d:"), (Strings{"d:linker", "d:late"}));

  events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:late", "m:linker"}));
}

TEST_F(TaskControllerTest, AttachedFlagsAreClearedOnlyInTheTreeOfTheRootAtTheEndOfTheFrame) {
  CTaskInfo* game = Make("game", 1, 1);
  RunFrame();
  // Linked in the frame in which its root is put on the stack: the flag
  // stays while that root is frozen, and the task moves only from the frame
  // after its root is back.
  CTaskInfo* late = Make("late", 2, 2, game);
  CTaskInfo* menu = CreateTask(KP_HERE, nullptr, "menu");
  SetTaskProcedure(menu, &RecordMove, nullptr);
  SetPendingRootTask(menu);
  RunFrame();
  EXPECT_EQ(controller.GetRoot(), menu);
  EXPECT_TRUE(late->IsAttachedThisFrame());
  // Linked into the menu's tree: cleared at the end of its frame.
  CTaskInfo* item = Make("item", 1, 1);
  EXPECT_TRUE(item->IsAttachedThisFrame());
  RunFrame();
  EXPECT_FALSE(item->IsAttachedThisFrame());
  EXPECT_TRUE(late->IsAttachedThisFrame());
  // Linked under a task of the frozen tree: flagged until that tree is current.
  CTaskInfo* frozen = Make("frozen", 3, 3, game);
  RunFrame();
  EXPECT_TRUE(frozen->IsAttachedThisFrame());

  menu->Stop();
  Strings events = RunFrame();
  EXPECT_EQ(controller.GetRoot(), root);
  EXPECT_FALSE(late->IsAttachedThisFrame());
  EXPECT_FALSE(frozen->IsAttachedThisFrame());
  events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:game", "m:late", "m:frozen"}));
}

struct RepeatPlan {
  int repeats;  // Repeat answers before Continue
  int runs;
};
RepeatPlan g_plan;

TaskResult RepeatProc(CTaskInfo*) {
  ++g_plan.runs;
  return g_plan.runs <= g_plan.repeats ? TaskResult::Repeat : TaskResult::Continue;
}

TEST_F(TaskControllerTest, RepeatRunsAtMost3000TimesInAFrame) {
  CTaskInfo* task = Make("looper");
  SetTaskProcedure(task, &RepeatProc, nullptr);
  RunFrame();

  g_plan = {2999, 0};
  RunFrame();
  EXPECT_EQ(g_plan.runs, 3000);
  EXPECT_FALSE(HasExitError());

  g_plan = {3000, 0};
  RunFrame(false);
  EXPECT_EQ(g_plan.runs, 3000);
  EXPECT_TRUE(
      LogHas("過剰な繰り返し実行が発生しました。\nCount=1\nName=\"looper\"\nContinue=3000\n"));
  EXPECT_EQ(LoggedExitErrorClass(), 1);
}

TaskResult StopAndRepeat(CTaskInfo* task) {
  Record("run");
  task->Stop();
  return TaskResult::Repeat;
}

TEST_F(TaskControllerTest, AProcedureThatStopsItsTaskIsNotRepeated) {
  CTaskInfo* task = Make("t");
  SetTaskProcedure(task, &StopAndRepeat, nullptr);
  RunFrame();
  const Strings events = RunFrame();
  EXPECT_EQ(Only(events, "run"), (Strings{"run"}));
  EXPECT_FALSE(HasExitError());
}

TaskResult AnswerExit(CTaskInfo*) { return TaskResult::Exit; }
TaskResult AnswerError(CTaskInfo*) { return TaskResult::Error; }
TaskResult AnswerOdd(CTaskInfo*) { return TaskResult(5); }
TaskResult DrawRepeat(CTaskInfo*) { return TaskResult::Repeat; }

TEST_F(TaskControllerTest, FatalResultsEndTheFrameWithTheirExitErrors) {
  struct Case {
    const char* name;
    TaskProcedure move;
    TaskProcedure draw;
    int exitClass;  // -1: none recorded
  };
  const Case cases[] = {
      {"exit", &AnswerExit, &RecordDraw, -1},
      {"error", &AnswerError, &RecordDraw, 15},
      {"odd value", &AnswerOdd, &RecordDraw, 15},
      {"draw not Continue", &RecordMove, &DrawRepeat, 15},
      {"no move procedure", nullptr, &RecordDraw, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    CTaskInfo* task = Make("t");
    SetTaskProcedure(task, c.move, nullptr);
    SetTaskDrawProcedure(task, c.draw, nullptr);
    RunFrame(c.draw != &DrawRepeat);  // linked: not moved, but drawn
    if (c.draw == &DrawRepeat) {
      EXPECT_EQ(LoggedExitErrorClass(), 15);
      continue;
    }
    RunFrame(false);
    EXPECT_EQ(LoggedExitErrorClass(), c.exitClass);
    EXPECT_EQ(HasExitError(), c.exitClass != -1);
    if (c.move == nullptr) {
      EXPECT_TRUE(LogHas("null ptr : prio=0x00000000"));
    }
  }
}

TEST_F(TaskControllerTest, ARootWithoutAMoveProcedureFailsTheFrame) {
  SetTaskProcedure(root, nullptr, nullptr);
  RunFrame(false);
  EXPECT_TRUE(LogHas("null ptr : prio=0x00000000"));
  EXPECT_EQ(LoggedExitErrorClass(), 15);
}

TEST_F(TaskControllerTest, ALinkedDrawNodeWithoutAProcedureFailsTheFrame) {
  CTaskInfo* task = Make("t", 0, 0x00ABCDEF);
  RunFrame();
  // Clearing the draw procedure (null, null) leaves the node in the draw ring.
  SetTaskDrawProcedure(task, nullptr, nullptr);
  RunFrame(false);
  EXPECT_TRUE(LogHas("null ptr : prio=0x00abcdef"));
  EXPECT_EQ(LoggedExitErrorClass(), 15);
}

// What the player reads when the run ends: the one exit-error box.
std::string ExitBoxText() {
  ShowExitErrorBox(nullptr);
  const std::vector<kp::platform::RecordedMessageBox> boxes =
      kp::platform::TakeRecordedMessageBoxes();
  return boxes.size() == 1 ? boxes[0].text : "boxes: " + std::to_string(boxes.size());
}

const char kBrokenArchive[] = "\\tmp\\kp-data\\gd.arc";
constexpr HRESULT kBroken = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

TaskResult NoteAndGoOn(CTaskInfo*) {
  NoteDataFileFailure(kBrokenArchive, kBroken, "SelectPlace.png");  // let pass
  return TaskResult::Continue;
}
TaskResult NoteAndFail(CTaskInfo*) {
  NoteDataFileFailure(kBrokenArchive, kBroken, "SelectPlace.png");
  return TaskResult::Error;
}
TaskResult ReportAndFail(CTaskInfo*) {
  ReportError(KP_HERE, E_ACCESSDENIED);
  return TaskResult::Error;
}
TaskResult RepeatForEver(CTaskInfo*) { return TaskResult::Repeat; }

// A failure the procedure did not report shows its class with a code that is
// not 0; a data file is named only when noted in the failing run itself, and
// a report made before wins.
TEST_F(TaskControllerTest, AnUnreportedFailureNeverShowsCodeZero) {
  const std::string general = "エラーが発生しました。 [ hr80004005 ]";
  const std::string closing = "\n\nアプリケーションを終了します。";
  struct Case {
    const char* name;
    TaskProcedure before;  // run in the frame before the failing one
    TaskProcedure move;
    TaskProcedure draw;
    std::string text;
  };
  const Case cases[] = {
      {"move error", &RecordMove, &AnswerError, &RecordDraw, general + closing},
      {"odd value", &RecordMove, &AnswerOdd, &RecordDraw, general + closing},
      {"draw not Continue", &RecordMove, &RecordMove, &DrawRepeat, general + closing},
      {"repeat limit", &RecordMove, &RepeatForEver, &RecordDraw, general + closing},
      {"a note let pass by an earlier run", &NoteAndGoOn, &AnswerError, &RecordDraw,
       general + closing},
      {"a note of the failing run", &RecordMove, &NoteAndFail, &RecordDraw,
       "エラーが発生しました。 [ hr8007000d ]\nfile=\"/tmp/kp-data/gd.arc\"\nmember=\"SelectPlace."
       "png\"" +
           closing},
      {"reported first", &RecordMove, &ReportAndFail, &RecordDraw,
       "ファイル読み取り権がありませんでした。 [ hr80070005 ]" + closing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    CTaskInfo* task = Make("t");
    SetTaskProcedure(task, c.before, nullptr);
    RunFrame();  // linked: not moved
    RunFrame();
    SetTaskProcedure(task, c.move, nullptr);
    SetTaskDrawProcedure(task, c.draw, nullptr);
    RunFrame(false);
    EXPECT_EQ(ExitBoxText(), c.text);
    LetDataFileFailurePass();
  }
}

// A note made outside any run (a handler between frames) is not the failure
// of the first run that fails after it.
TEST_F(TaskControllerTest, AFailingRunNamesNoFileNotedBeforeIt) {
  SetTaskProcedure(root, &AnswerError, nullptr);
  NoteDataFileFailure(kBrokenArchive, kBroken, "SelectPlace.png");
  RunFrame(false);
  EXPECT_EQ(ExitBoxText(),
            "エラーが発生しました。 [ hr80004005 ]\n\nアプリケーションを終了します。");
  LetDataFileFailurePass();
}

TaskResult StopSelf(CTaskInfo* task) {
  Record(std::string("m:") + task->GetName());
  task->Stop();
  return TaskResult::Continue;
}

INT_PTR RecordActive(CTaskInfo* task, DWORD code, INT_PTR argument) {
  if (code == TASK_NOTIFY_ACTIVE) {
    Record(std::string(task->GetName()) + (argument ? ":on" : ":off"));
  }
  return 0;
}

TEST_F(TaskControllerTest, AStopCascadesAndTheSubtreeIsReleasedAfterTheDraw) {
  CTaskInfo* parent = Make("parent", 1, 1);
  CTaskInfo* child = Make("child", 1, 2, parent);
  CTaskInfo* grandchild = Make("grandchild", 1, 3, child);
  Make("sibling", 2, 4);
  for (CTaskInfo* t : {parent, child, grandchild}) {
    t->SetReleaseProcedure(&RecordRelease);
    t->SetNotifyHandler(&RecordActive);
  }
  CTaskInfo* slot = parent;
  parent->SetOwnerSlot(&slot, 0);
  RunFrame();

  SetTaskProcedure(parent, &StopSelf, nullptr);
  const Strings events = RunFrame();
  // The stop reaches the child and grandchild in the same pass; nothing of
  // the subtree moves or draws after it; the releases come after the draw,
  // children first.
  EXPECT_EQ(events,
            (Strings{"ui", "m:parent", "parent:off", "child:off", "grandchild:off", "m:sibling",
                     "prepare", "d:sibling", "r:grandchild", "r:child", "r:parent"}));
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Only(RunFrame(), "m:"), (Strings{"m:sibling"}));
}

TEST_F(TaskControllerTest, ATaskStoppedBeforeThePassGetsItsActiveChildrenStopped) {
  CTaskInfo* parent = Make("parent");
  CTaskInfo* child = Make("child", 0, 0, parent);
  child->SetNotifyHandler(&RecordActive);
  child->SetReleaseProcedure(&RecordRelease);
  RunFrame();

  parent->Stop();  // as a message handler would, between frames
  const Strings events = RunFrame();
  EXPECT_EQ(events, (Strings{"ui", "child:off", "prepare", "r:child"}));
}

class LeakyWork : public ITaskWork {
 public:
  const char* GetName() const override { return "LeakyWork"; }
};

TEST_F(TaskControllerTest, AReleasedTaskThatKeepsItsWorkIsLogged) {
  LeakyWork work;
  CTaskInfo* task = Make("keeper");
  task->SetWork(&work);
  task->SetReleaseProcedure(&TaskNullRelease);
  RunFrame();
  task->Stop();
  RunFrame();
  EXPECT_TRUE(LogHas("タスクワークが開放されていないようです。"));
  EXPECT_TRUE(LogHas("Name=\"keeper\""));
}

TEST_F(TaskControllerTest, RootPushAndPopCarryResidentTasks) {
  CTaskInfo* game = Make("game", 1, 1);
  CTaskInfo* resident = Make("resident", 2, 2);
  resident->MakeResident();
  RunFrame();

  // First interrupting root; set twice: the first is handed back and only the
  // second becomes the root.
  CTaskInfo* ignored = CreateTask(KP_HERE, nullptr, "ignored");
  CTaskInfo* menu = CreateTask(KP_HERE, nullptr, "menu");
  SetTaskProcedure(menu, &RecordMove, nullptr);
  EXPECT_EQ(SetPendingRootTask(ignored), nullptr);
  EXPECT_EQ(SetPendingRootTask(menu), ignored);
  ReleaseTask(ignored, __FILE__, __LINE__);
  EXPECT_EQ(controller.GetPendingRoot(), menu);
  RunFrame();
  EXPECT_EQ(controller.GetRoot(), menu);
  EXPECT_EQ(GetRootStackDepth(), 1);
  EXPECT_EQ(ui.pushes, 1);
  EXPECT_EQ(ClockResets(), 1);

  Strings events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:menu", "m:resident"}));
  EXPECT_EQ(Only(events, "d:"), (Strings{"d:resident"}));

  // A second one on top of the first.
  CTaskInfo* dialog = CreateTask(KP_HERE, nullptr, "dialog");
  SetTaskProcedure(dialog, &RecordMove, nullptr);
  SetPendingRootTask(dialog);
  RunFrame();
  events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:dialog", "m:resident"}));
  EXPECT_EQ(GetRootStackDepth(), 2);

  // Each pop restores the root that was current when the popped one was pushed.
  dialog->Stop();
  events = RunFrame();
  EXPECT_EQ(controller.GetRoot(), menu);
  EXPECT_EQ(ui.pops, 1);
  events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:menu", "m:resident"}));
  EXPECT_EQ(Only(events, "d:"), (Strings{"d:resident"}));

  menu->Stop();
  RunFrame();
  EXPECT_EQ(controller.GetRoot(), root);
  EXPECT_EQ(GetRootStackDepth(), 0);
  EXPECT_EQ(ClockResets(), 4);
  events = RunFrame();
  EXPECT_EQ(Only(events, "m:"), (Strings{"m:game", "m:resident"}));
  EXPECT_EQ(Only(events, "d:"), (Strings{"d:game", "d:resident"}));
  EXPECT_EQ(game->GetParent(), nullptr);
}

TEST_F(TaskControllerTest, APendingRootThatGoesAwayOrIsARootIsDropped) {
  CTaskInfo* menu = CreateTask(KP_HERE, nullptr, "menu");
  SetPendingRootTask(menu);
  ReleaseTask(menu, __FILE__, __LINE__);  // deleted by its creator before the frame ends
  EXPECT_EQ(controller.GetPendingRoot(), nullptr);

  SetPendingRootTask(root);  // the current root cannot be pushed on itself
  RunFrame();
  EXPECT_EQ(controller.GetRoot(), root);
  EXPECT_EQ(controller.GetPendingRoot(), nullptr);
  EXPECT_EQ(GetRootStackDepth(), 0);
}

TEST_F(TaskControllerTest, TheTasksOfAnEndedRootAreReleasedAndTheLastRootEndsTheApplication) {
  CTaskInfo* menu = CreateTask(KP_HERE, nullptr, "menu");
  SetTaskProcedure(menu, &TaskNullMove, nullptr);
  SetPendingRootTask(menu);
  RunFrame();
  CTaskInfo* item = Make("item");
  item->SetReleaseProcedure(&RecordRelease);
  RunFrame();
  menu->Stop();
  EXPECT_EQ(Only(RunFrame(), "r:"), (Strings{"r:item"}));

  root->Stop();
  RunFrame(false);
  EXPECT_FALSE(HasExitError());
}

// Capture targets: the double names them by the int they point to.
int g_tex1 = 1, g_tex2 = 2, g_tex3 = 3, g_surf = 9;
CTexture* Tex(int& n) { return reinterpret_cast<CTexture*>(&n); }
CSurface* Surf(int& n) { return reinterpret_cast<CSurface*>(&n); }

TaskResult DrawWithMode(CTaskInfo*) {
  Record("d:mode" + std::to_string(GetControllerDrawMode()));
  tasktest::AsFake(GetDirtyAreaGrid())->rects.push_back(7);
  return TaskResult::Continue;
}

TEST_F(TaskControllerTest, CapturesAreOneShotAndServedAfterTheDraw) {
  CTaskInfo* task = Make("t");
  SetTaskDrawProcedure(task, &DrawWithMode, nullptr);
  RunFrame();

  EXPECT_EQ(RequestScreenCapture(Tex(g_tex1)), S_OK);
  EXPECT_EQ(RequestScreenCapture(Tex(g_tex2)), S_OK);
  EXPECT_EQ(RequestScreenCapture(Tex(g_tex1)), S_OK);  // listed once
  EXPECT_EQ(RequestScreenCapture(nullptr), E_INVALIDARG);
  EXPECT_EQ(CancelScreenCapture(Tex(g_tex2)), S_OK);
  EXPECT_EQ(CancelScreenCapture(Tex(g_tex2)), S_FALSE);
  EXPECT_EQ(CancelScreenCapture(nullptr), S_FALSE);
  EXPECT_EQ(RegisterScreenCapture(Tex(g_tex3)), S_OK);
  tasktest::FakeArea requesterArea;
  EXPECT_EQ(controller.AddSurfaceCapture(Surf(g_surf), tasktest::AsArea(&requesterArea)), S_OK);
  EXPECT_EQ(controller.AddSurfaceCapture(nullptr, nullptr), E_INVALIDARG);

  Strings events = RunFrame();
  // Surfaces: drawn in mode 2 and copied; then the normal draw in mode 0 and
  // the texture copies, in request order.
  EXPECT_EQ(events, (Strings{"ui", "m:t", "prepare", "d:mode2", "copy:surf:9", "prepare", "d:mode0",
                             "copy:tex:1", "copy:tex:3"}));
  EXPECT_EQ(requesterArea.rects, (std::vector<int>{7}));  // the dirty list of that draw
  EXPECT_EQ(GetControllerDrawMode(), 0u);

  events = RunFrame();  // not repeated
  EXPECT_EQ(events, (Strings{"ui", "m:t", "prepare", "d:mode0"}));

  // A failing copy ends its list; the frame goes on.
  device.failingCopies.push_back(&g_tex1);
  RequestScreenCapture(Tex(g_tex1));
  RequestScreenCapture(Tex(g_tex2));
  events = RunFrame();
  EXPECT_EQ(Only(events, "copy:"), (Strings{"copy:tex:1"}));
  EXPECT_FALSE(HasExitError());
}

TaskResult CaptureInMove(CTaskInfo* task) {
  RequestScreenCapture(Tex(g_tex1));
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

TEST_F(TaskControllerTest, ACaptureAskedForInAMoveProcedureGetsThatFrame) {
  CTaskInfo* task = Make("t");
  RunFrame();
  SetTaskProcedure(task, &CaptureInMove, nullptr);
  EXPECT_EQ(Only(RunFrame(), "copy:"), (Strings{"copy:tex:1"}));
  EXPECT_TRUE(Only(RunFrame(), "copy:").empty());
}

INT_PTR RecordMessage(CTaskInfo* task, DWORD code, INT_PTR argument) {
  if (code == TASK_NOTIFY_REQUEST) {
    const STaskRequest* record = reinterpret_cast<const STaskRequest*>(argument);
    Record(std::string(task->GetName()) + ":13:" + std::to_string(record->kind) + ":" +
           *static_cast<const std::string*>(reinterpret_cast<void*>(record->value)) +
           (record->source ? ":src" : ":nosrc"));
    return 0;
  }
  if (code == TASK_NOTIFY_ACTIVE || code == TASK_NOTIFY_VISIBLE) return 0;
  Record(std::string(task->GetName()) + ":" + std::to_string(code) + ":" +
         std::to_string(argument));
  return std::string(task->GetName()) == "failing" ? E_FAIL : 0;
}

TEST_F(TaskControllerTest, BroadcastsReachEveryTreeChildrenFirst) {
  root->SetNotifyHandler(&RecordMessage);
  CTaskInfo* a = Make("a", 1);
  CTaskInfo* a1 = Make("a1", 1, 0, a);
  Make("a11", 1, 0, a1);
  Make("b", 2);
  for (CTaskInfo* t : {a, a1}) t->SetNotifyHandler(&RecordMessage);
  a1->GetChildRing()->Next()->GetObject()->SetNotifyHandler(&RecordMessage);
  a->Next()->GetObject()->SetNotifyHandler(&RecordMessage);  // b
  RunFrame();

  CTaskInfo* menu = CreateTask(KP_HERE, nullptr, "menu");
  SetTaskProcedure(menu, &TaskNullMove, nullptr);
  menu->SetNotifyHandler(&RecordMessage);
  SetPendingRootTask(menu);
  RunFrame();
  CTaskInfo* pending = CreateTask(KP_HERE, nullptr, "pending");
  pending->SetNotifyHandler(&RecordMessage);
  SetPendingRootTask(pending);

  Events().clear();
  EXPECT_EQ(controller.BroadcastNotify(TASK_NOTIFY_SHUTDOWN, 0), S_OK);
  // The current root's ring, then the stacked roots; never the pending root.
  EXPECT_EQ(Events(),
            (Strings{"menu:6:0", "DefaultRootTask:6:0", "a11:6:0", "a1:6:0", "a:6:0", "b:6:0"}));

  // A failing handler ends the broadcast with its result.
  CTaskInfo* failing = Make("failing", 0);
  failing->SetNotifyHandler(&RecordMessage);
  Events().clear();
  EXPECT_EQ(controller.BroadcastNotify(TASK_NOTIFY_SETTINGS_CHANGED, 0), E_FAIL);
  EXPECT_EQ(Events(), (Strings{"menu:7:0", "failing:7:0"}));

  SetPendingRootTask(nullptr);
  ReleaseTask(pending, __FILE__, __LINE__);
}

TEST_F(TaskControllerTest, TopLevelBroadcastsAndRequests) {
  root->SetNotifyHandler(&RecordMessage);
  CTaskInfo* a = Make("a", 1);
  a->SetNotifyHandler(&RecordMessage);
  Make("a1", 1, 0, a)->SetNotifyHandler(&RecordMessage);

  struct Case {
    bool flag, flag2;
    const char* argument;
  };
  for (const Case& c : {Case{true, false, "2"}, Case{false, false, "3"}, Case{true, true, "0"},
                        Case{false, true, "1"}}) {
    Events().clear();
    BroadcastTaskMessage14(c.flag, c.flag2);
    EXPECT_EQ(Events(), (Strings{std::string("DefaultRootTask:14:") + c.argument,
                                 std::string("a:14:") + c.argument}));
  }
  Events().clear();
  BroadcastTaskMessage15(false);
  BroadcastTaskMessage15(true);
  EXPECT_EQ(Events(),
            (Strings{"DefaultRootTask:15:1", "a:15:1", "DefaultRootTask:15:0", "a:15:0"}));

  std::string request = "save";
  Events().clear();
  EXPECT_EQ(controller.SendRequest(&request), S_OK);
  EXPECT_EQ(Events(), (Strings{"DefaultRootTask:13:0:save:nosrc"}));
  EXPECT_EQ(controller.SendRequest(nullptr), E_INVALIDARG);

  root->SetNotifyHandler([](CTaskInfo*, DWORD, INT_PTR) -> INT_PTR { return E_ACCESSDENIED; });
  EXPECT_EQ(controller.SendRequest(&request), E_ACCESSDENIED);
}

bool RecordLost(CTaskInfo* task) {
  Record(std::string("lost:") + task->GetName());
  return true;
}
bool RecordReset(CTaskInfo* task) {
  Record(std::string("reset:") + task->GetName());
  return std::string(task->GetName()) != "refuses";
}

TEST_F(TaskControllerTest, DeviceLossWalksEveryTreeInOrder) {
  CTaskInfo* a = Make("a", 1);
  CTaskInfo* a1 = Make("a1", 1, 0, a);
  CTaskInfo* b = Make("b", 2);
  RunFrame();
  CTaskInfo* menu = CreateTask(KP_HERE, nullptr, "menu");
  SetTaskProcedure(menu, &TaskNullMove, nullptr);
  SetPendingRootTask(menu);
  RunFrame();
  CTaskInfo* m1 = Make("m1", 1);
  CTaskInfo* pending = CreateTask(KP_HERE, nullptr, "pending");
  SetPendingRootTask(pending);
  for (CTaskInfo* t : {root, a, a1, b, menu, m1, pending}) {
    t->SetLostDeviceHandler(&RecordLost);
    t->SetResetDeviceHandler(&RecordReset);
  }

  Events().clear();
  EXPECT_TRUE(controller.NotifyLostDevice());
  EXPECT_EQ(Events(),
            (Strings{"lost:menu", "lost:m1", "lost:menu", "lost:pending", "lost:DefaultRootTask",
                     "lost:a", "lost:a1", "lost:b", "lost:DefaultRootTask"}));

  // A handler that fails stops the walk.
  a->SetName("refuses");
  Events().clear();
  EXPECT_FALSE(controller.NotifyResetDevice());
  EXPECT_EQ(Events().back(), "reset:refuses");

  SetPendingRootTask(nullptr);
  ReleaseTask(pending, __FILE__, __LINE__);
}

TEST_F(TaskControllerTest, ALostDeviceIsRestoredAndTheFrameDrawnAgain) {
  CTaskInfo* task = Make("t");
  for (CTaskInfo* t : {root, task}) {
    t->SetLostDeviceHandler(&RecordLost);
    t->SetResetDeviceHandler(&RecordReset);
  }
  RunFrame();

  device.lost = true;
  device.restoresUntilBack = 3;  // the first restore in the draw, two in the wait
  const Strings events = RunFrame();
  EXPECT_EQ(events, (Strings{"ui", "m:t", "prepare", "d:t", "lost:DefaultRootTask", "lost:t",
                             "lost:DefaultRootTask", "reset:DefaultRootTask", "reset:t",
                             "reset:DefaultRootTask", "prepare", "d:t"}));
  EXPECT_EQ(device.restoreCalls, 3);
  EXPECT_EQ(device.sleeps, (std::vector<DWORD>{500, 500}));
  EXPECT_EQ(device.clearResetCalls, 1);
  EXPECT_FALSE(HasExitError());
}

TEST_F(TaskControllerTest, DeviceRecoveryGivesUpAfterAHundredWaits) {
  Make("t");
  RunFrame();

  device.lost = true;
  device.restoresUntilBack = -1;
  RunFrame(false);
  EXPECT_EQ(device.sleeps.size(), 100u);
  EXPECT_EQ(device.restoreCalls, 101);
  EXPECT_TRUE(LogHas("復旧の試行回数が規定値を超えました。"));
  EXPECT_TRUE(LogHas("hr=0x88760868"));
  EXPECT_TRUE(HasExitError());
}

TEST_F(TaskControllerTest, ARestoreThatKeepsFailingInTheWaitStaysBounded) {
  Make("t");
  RunFrame();

  // Every restore in the wait fails, which draws the frame again; the one
  // before the wait succeeds. The checks still count towards one limit.
  device.lost = true;
  device.restoresUntilBack = -1;
  device.failEveryOtherRestore = true;
  const std::vector<std::string> events = RunFrame(false);
  EXPECT_EQ(Only(events, "d:").size(), 101u);
  EXPECT_EQ(device.restoreCalls, 201);
  EXPECT_TRUE(LogHas("復旧の試行回数が規定値を超えました。"));
  EXPECT_TRUE(HasExitError());

  // A restore that fails before the wait ends the frame at once.
  device.lost = false;
  device.failEveryOtherRestore = false;
  TearDown();
  SetUp();
  Make("t");
  RunFrame();
  device.lost = true;
  device.restoreResult = E_FAIL;
  device.restoreCalls = 0;
  RunFrame(false);
  EXPECT_EQ(device.restoreCalls, 1);
  EXPECT_TRUE(HasExitError());
}

TEST_F(TaskControllerTest, ReleaseRequestsAndMissingDeviceOrRoot) {
  Make("t");
  device.releaseRequested = true;
  RunFrame();
  EXPECT_EQ(device.releaseCalls, 1);

  device.releaseRequested = true;
  device.releaseResult = E_OUTOFMEMORY;
  RunFrame(false);
  EXPECT_TRUE(HasExitError());
  ShowExitErrorBox(nullptr);

  device.hasDevice = false;
  RunFrame(false);
  EXPECT_TRUE(HasExitError());
  ShowExitErrorBox(nullptr);
  device.hasDevice = true;

  CTaskController empty;
  EXPECT_FALSE(empty.Frame());
  EXPECT_TRUE(LogHas("hr=0x80040203"));
  EXPECT_FALSE(empty.Init(nullptr, &device));
  EXPECT_FALSE(empty.Init(&ui, nullptr));
  device.failDirtyArea = true;
  EXPECT_FALSE(empty.Init(&ui, &device));
  device.failDirtyArea = false;
}

TEST_F(TaskControllerTest, DrawModeAndDrawPriorityMoves) {
  EXPECT_EQ(controller.SetDrawMode(3), S_OK);
  EXPECT_EQ(controller.SetDrawMode(4), E_INVALIDARG);
  EXPECT_EQ(GetControllerDrawMode(), 3u);
  controller.SetDrawMode(0);

  CTaskInfo* a = Make("a", 0, 1);
  CTaskInfo* b = Make("b", 0, 2);
  EXPECT_TRUE(MoveTaskToDrawPriority(a, 3));
  EXPECT_EQ(Only(RunFrame(), "d:"), (Strings{"d:b", "d:a"}));
  EXPECT_FALSE(MoveTaskToDrawPriority(nullptr, 0));
  b->Stop();
  EXPECT_FALSE(MoveTaskToDrawPriority(b, 0));
  EXPECT_FALSE(MoveDrawNodeToPriority(root->GetDrawNode(), 5));  // the ring's head

  // A task whose draw procedure came after linking is drawn once its node is moved in.
  CTaskInfo* late = CreateTask(KP_HERE, nullptr, "late");
  SetTaskProcedure(late, &RecordMove, nullptr);
  LinkTask(nullptr, late, 1);
  late->Show();
  SetTaskDrawProcedure(late, &RecordDraw, nullptr);
  EXPECT_EQ(Only(RunFrame(), "d:"), (Strings{"d:a"}));
  EXPECT_TRUE(MoveTaskToDrawPriority(late, 0));
  EXPECT_EQ(Only(RunFrame(), "d:"), (Strings{"d:late", "d:a"}));

  // Move priority within the ring.
  EXPECT_EQ(Only(RunFrame(), "m:"), (Strings{"m:a", "m:late"}));
  EXPECT_TRUE(MoveTaskToPriority(a, 10));
  EXPECT_EQ(Only(RunFrame(), "m:"), (Strings{"m:late", "m:a"}));

  SetControllerFrameFlag(9);
  EXPECT_EQ(controller.GetFrameFlag(), 9);
  RunFrame();
  EXPECT_EQ(controller.GetFrameFlag(), 0);
}

TEST_F(TaskControllerTest, AttachRefusalsLeaveTheTaskUnlinked) {
  CTaskInfo* a = Make("a");
  CTaskInfo* child = Make("child", 0, 0, a);
  // Linking a parent under its own child is refused by the tree.
  EXPECT_FALSE(controller.AttachChildTask(child, a, 1));
  EXPECT_FALSE(a->IsLinked());
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(controller.AttachChildTask(nullptr, nullptr, 1));
  EXPECT_FALSE(controller.AttachChildTask(nullptr, root, 1));
  // Put it back so the controller releases it.
  EXPECT_TRUE(controller.AttachChildTask(nullptr, a, 1));
}

}  // namespace
