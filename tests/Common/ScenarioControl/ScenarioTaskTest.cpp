// The scenario interpreter: stepping commands within and across frames, the
// code block's wrap, the file cache, jumps, the invalid-command box and the
// "SnrO" chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/ScenarioControl/ScenarioTestSupport.h"
#include "Lib/app/MD5.h"
#include "support/TaskSlot.h"
#include "win32/Win32.h"

namespace {

using scenariotest::Marks;
using scenariotest::ScenarioFixture;

class ScenarioTaskTest : public ScenarioFixture {
 protected:
  // Frames until the interpreter's first frame (a task linked outside a frame
  // runs from the next one).
  void FirstFrame() {
    while (Marks().empty() && frames < 3) {
      RunFrame();
      ++frames;
    }
  }
  int frames = 0;
};

TEST_F(ScenarioTaskTest, CommandsThatRaiseTheFlagShareAFrameAndAWaitEndsIt) {
  Write("main", R"(
    label start
    cmd 200 (int 1)
    cmd 200 (int 2)
    cmd 201 (int 2)
    cmd 200 (int 3)
    cmd 201 (int 1000)
  )");
  Start("main");
  FirstFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2}));
  RunFrame();  // the wait's first frame of two
  EXPECT_EQ(Marks().size(), 2u);
  EXPECT_EQ(scenariotest::WaitWorksDeleted(), 0);
  RunFrame();  // the wait ends and the next command runs in the same frame
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(scenariotest::WaitWorksDeleted(), 1);
}

TEST_F(ScenarioTaskTest, SteppingOffTheLastRecordContinuesWithTheFirst) {
  Write("main", R"(
    label start
    cmd 200 (int 7)
    cmd 103 ()
  )");
  CTaskInfo* task = Start("main");
  FirstFrame();
  RunFrame();
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{7, 7, 7}));

  // The wrap is reported to a caller that asks.
  ASSERT_EQ(ScenarioTaskJumpToPosition(task, "main", 16), S_OK);
  LONG wrapped = -1;
  ASSERT_EQ(ScenarioTaskNext(task, &wrapped, 0), S_OK);
  EXPECT_EQ(wrapped, 1);
  EXPECT_EQ(Work(task)->GetPosition(), 0);
  EXPECT_EQ(g_LocalSceneParam.GetScenarioPosition(), 0u);
  ASSERT_EQ(ScenarioTaskNext(task, &wrapped, 0), S_OK);
  EXPECT_EQ(wrapped, 0);
}

TEST_F(ScenarioTaskTest, NextWithASkipCountLandsFromTheRecordedStart) {
  Write("main", R"(
    label start
    cmd 0 ()
    label second
    cmd 54 (int 1, str "a")
    cmd 0 ()
    cmd 0 ()
  )");
  CTaskInfo* task = Start("main", "second");
  CTWork_Scenario* work = Work(task);
  ASSERT_EQ(g_LocalSceneParam.GetScenarioPosition(), 8u);
  // Wherever the handler left the cursor, n = 2 lands three records on.
  SParamStackFactor* stack = nullptr;
  ASSERT_EQ(work->SetupParams(&stack, 2), S_OK);
  EXPECT_EQ(work->GetPosition(), 24);
  ASSERT_EQ(ScenarioTaskNext(task, nullptr, 2), S_OK);
  EXPECT_EQ(work->GetPosition(), 32);
  EXPECT_EQ(work->GetParamStack(), nullptr);
  EXPECT_EQ(work->GetStep(), &ScriptStd_Nop);
}

// A jump, the end of a command and a dispatch each record the position and
// the work's line (0: nothing tracks source lines) in the scene parameters.
TEST_F(ScenarioTaskTest, JumpNextAndDispatchRecordThePositionAndTheLine) {
  Write("main", "label start\ncmd 0 ()\nlabel second\ncmd 0 ()\ncmd 0 ()\n");
  CTaskInfo* task = Create();
  ASSERT_EQ(Work(task)->GetLine(), 0u);
  struct Step {
    const char* name;
    HRESULT (*run)(CTaskInfo*);
    DWORD position;
  };
  const Step steps[] = {
      {"jump", [](CTaskInfo* t) { return ScenarioTaskJumpToLabel(t, "main", "second", false); }, 8},
      {"next", [](CTaskInfo* t) { return ScenarioTaskNext(t, nullptr, 0); }, 16},
      {"dispatch", [](CTaskInfo* t) { return ScenarioTaskDispatch(t); }, 16},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    g_LocalSceneParam.SetScenarioPosition(0x777);
    g_LocalSceneParam.SetScenarioLine(77);
    ASSERT_EQ(step.run(task), S_OK);
    EXPECT_EQ(g_LocalSceneParam.GetScenarioPosition(), step.position);
    EXPECT_EQ(g_LocalSceneParam.GetScenarioLine(), 0u);
  }
}

TEST_F(ScenarioTaskTest, UnknownOrEmptyCommandSlotsEndTheApplicationThroughTheBox) {
  struct Case {
    int code;
    const char* logged;
  };
  for (const Case& c :
       {Case{300, "指定されたコマンドは利用できません。\nID=300"},
        Case{409, "スクリプトのコマンドＩＤが不正です。"}, Case{0xFFFF, "ID=65535"}}) {
    SCOPED_TRACE(c.code);
    tasktest::LogLines().clear();
    const std::string name = "bad" + std::to_string(c.code);
    Write(name, "label start\ncmd 200 (int 1)\ncmd " + std::to_string(c.code) + " ()\n");
    CTaskInfo* task = Start(name);
    RunFrame();
    RunFrame(false);
    EXPECT_TRUE(tasktest::LogHas(c.logged));
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("無効な、または利用禁止されているコマンドが使用されました。"),
              std::string::npos);
    EXPECT_NE(boxes[0].text.find("info : unknown, 0x00000010"), std::string::npos);
    EXPECT_EQ(boxes[0].caption, "クオルン・フレームワーク");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONHAND));
    EXPECT_TRUE(HasExitError());
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    EndTask(task);
    RunFrame();
  }
}

TEST_F(ScenarioTaskTest, NoCommandAtTheCursorIsAnInvalidCommand) {
  // An empty code block, and a label bound to the end of the code.
  Write("empty", "label start\n");
  Write("tail", "label start\ncmd 200 (int 1)\nlabel end\n");
  for (const char* file : {"empty", "tail"}) {
    SCOPED_TRACE(file);
    CTaskInfo* task = Create();
    ASSERT_EQ(
        ScenarioTaskJumpToLabel(task, file, std::strcmp(file, "tail") ? "start" : "end", false),
        S_OK);
    ASSERT_EQ(ScenarioTaskDispatch(task), S_OK);
    EXPECT_EQ(Work(task)->GetStep(), &InvalidCommandHandler);
    RunFrame();
    RunFrame(false);
    EXPECT_EQ(kp::platform::TakeRecordedMessageBoxes().size(), 1u);
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    EndTask(task);
    RunFrame();
  }
}

TEST_F(ScenarioTaskTest, SeeksBeyondTheCodeBlockLandAtItsStart) {
  Write("main", "label start\ncmd 0 ()\ncmd 0 ()\n");
  CTaskInfo* task = Start("main");
  CParamAccess3* reader = Work(task)->GetReader();
  reader->Seek(16);  // the end of the block: no record there
  EXPECT_EQ(reader->GetPosition(), 16);
  EXPECT_EQ(reader->GetCursor().GetRecordPointer(), nullptr);
  reader->Seek(24);
  EXPECT_EQ(reader->GetPosition(), 0);
  EXPECT_EQ(ScenarioTaskJumpToPosition(task, "main", 1000), S_OK);
  EXPECT_EQ(reader->GetPosition(), 0);
  EXPECT_EQ(g_LocalSceneParam.GetScenarioPosition(), 0u);
}

TEST_F(ScenarioTaskTest, PlaceholderCommandTellsAndGoesOnInTheNextFrame) {
  Write("main", R"(
    label start
    cmd 200 (int 1)
    cmd 21 ()
    cmd 200 (int 2)
    cmd 201 (int 1000)
  )");
  Start("main");
  FirstFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1}));
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_NE(boxes[0].text.find("このコマンドはまだ実装されていません。"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("info : 21, 0x00000010"), std::string::npos);
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2}));
  EXPECT_FALSE(HasExitError());
}

// A label found from a record position is kept for that position: asked
// again from there it gives the same place, another name from the same
// position is looked up, and another file's labels replace those kept.
TEST_F(ScenarioTaskTest, LabelsKeptByRecordPositionFollowTheNameAndTheFile) {
  Write("a", "label start\ncmd 0 ()\nlabel top\ncmd 0 ()\nlabel other\ncmd 0 ()\n");
  Write("b", "label start\ncmd 0 ()\ncmd 0 ()\ncmd 0 ()\nlabel top\ncmd 0 ()\n");
  CTaskInfo* task = Start("a");
  CTWork_Scenario* work = Work(task);
  const struct {
    const char* file;  // opened first when given
    const char* label;
    LONG found;
    LONG position;
  } cases[] = {
      {nullptr, "top", 1, 8}, {nullptr, "top", 1, 8},  {nullptr, "other", 1, 16},
      {nullptr, "top", 1, 8}, {nullptr, "none", 0, 0}, {"b", "top", 1, 24},
      {"b", "top", 1, 24},    {"a", "top", 1, 8},      {"a", "nothing", 0, 0},
  };
  for (const auto& c : cases) {
    if (c.file) {
      ASSERT_EQ(ScenarioTaskJumpToPosition(task, c.file, 0), S_OK);
    }
    work->GetReader()->Seek(0);  // every look-up from the same record
    EXPECT_EQ(work->SeekLabel(c.label), c.found) << c.label;
    if (c.found) {
      EXPECT_EQ(work->GetPosition(), c.position) << c.label;
    }
  }
}

TEST_F(ScenarioTaskTest, ALoopWithoutWaitsLetsTheFrameEnd) {
  Write("main", "label start\ncmd 0 ()\ncmd 0 ()\n");
  Start("main");
  RunFrame();
  RunFrame();  // returns although the scenario never waits
  EXPECT_FALSE(HasExitError());
}

TEST_F(ScenarioTaskTest, TheCacheHoldsOneFileFoundWithoutRegardToCase) {
  const std::string mainBytes = Write("main", R"(
    label start
    cmd 200 (int 1)
    label again
    cmd 200 (int 2)
  )");
  Write("other", "label start\ncmd 200 (int 9)\ncmd 201 (int 1000)\n");
  CTaskInfo* task = Start("main");
  CTWork_Scenario* work = Work(task);

  BYTE digest[16];
  CMD5 md5;
  md5.Init();
  md5.Update(mainBytes.data(), static_cast<DWORD>(mainBytes.size()));
  md5.GetDigest(digest);
  EXPECT_EQ(std::memcmp(ScenarioTaskGetDigest(task), digest, 16), 0);
  EXPECT_FALSE(ScenarioTaskDigestDiffers(task, digest));
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "main");

  // The file is gone from disk: the same file (in any case) still opens.
  std::filesystem::remove(dir.path() / "data/CDFiles/main.cd3");
  EXPECT_EQ(ScenarioTaskJumpToLabel(task, "MAIN", "again", false), S_OK);
  EXPECT_EQ(work->GetPosition(), 16);
  EXPECT_EQ(work->GetFiles()->GetCount(), 1u);
  EXPECT_STREQ(work->GetFileName(), "MAIN");

  // Another file replaces the one held.
  EXPECT_EQ(ScenarioTaskJumpToLabel(task, "other", "start", false), S_OK);
  EXPECT_EQ(work->GetFiles()->GetCount(), 1u);
  EXPECT_TRUE(ScenarioTaskDigestDiffers(task, digest));
  EXPECT_FALSE(ScenarioTaskDigestDiffers(nullptr, digest));
  EXPECT_FALSE(ScenarioTaskDigestDiffers(task, reinterpret_cast<const BYTE*>(-1)));
  tasktest::LogLines().clear();
  EXPECT_NE(ScenarioTaskJumpToLabel(task, "main", "start", false), S_OK);
  EXPECT_TRUE(tasktest::LogHas("シナリオファイル \"main\" が存在していません。"));
  // A file that cannot be loaded leaves the current one in place.
  EXPECT_STREQ(work->GetFileName(), "other");
  EXPECT_EQ(work->GetFiles()->GetCount(), 1u);
  ASSERT_EQ(ScenarioTaskDispatch(task), S_OK);
  RunFrame();
  RunFrame();
  EXPECT_EQ(Marks().back(), 9);
}

TEST_F(ScenarioTaskTest, ScenarioNamesAreLimitedAndStayInTheDataFolder) {
  CTaskInfo* task = Create();
  const std::string longest(128, 'a');
  const std::string tooLong(129, 'a');
  Write(longest, "label start\ncmd 0 ()\n");
  EXPECT_EQ(ScenarioTaskJumpToLabel(task, longest.c_str(), "start", false), S_OK);
  EXPECT_EQ(ScenarioTaskJumpToLabel(task, tooLong.c_str(), "start", false), E_INVALIDARG);
  CScenarioFile files;
  SScenarioCacheEntry* entry = nullptr;
  EXPECT_EQ(files.FindOrLoad(tooLong.c_str(), &entry, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(files.FindOrLoad(nullptr, &entry, nullptr, nullptr), E_INVALIDARG);

  // A valid scenario outside the data folder is never opened.
  dir.write("outside.cd3", scenariotest::CompileScenario("label start\ncmd 0 ()\n"));
  EXPECT_EQ(ScenarioTaskJumpToLabel(task, "..\\..\\outside", "start", false), E_ACCESSDENIED);
  EXPECT_STREQ(Work(task)->GetFileName(), longest.c_str());
}

TEST_F(ScenarioTaskTest, AMissingLabelLeavesTheNewFileAtItsStart) {
  Write("main", "label start\ncmd 200 (int 1)\n");
  Write("other", "cmd 0 ()\nlabel start\ncmd 200 (int 2)\n");
  CTaskInfo* task = Start("main");
  EXPECT_EQ(ScenarioTaskJumpToLabel(task, "other", "nowhere", false), E_FAIL);
  EXPECT_STREQ(Work(task)->GetFileName(), "other");
  EXPECT_EQ(Work(task)->GetPosition(), 0);
  EXPECT_EQ(Work(task)->GetStep(), &ScriptStd_Nop);
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "main");
}

TEST_F(ScenarioTaskTest, StepsAndSavedSteps) {
  Write("main", "label start\ncmd 200 (int 1)\ncmd 201 (int 1000)\n");
  CTaskInfo* task = Start("main");
  CTWork_Scenario* work = Work(task);
  EXPECT_EQ(work->RestoreSavedStep(), MAKE_HRESULT_VALUE(0x80070103));

  // The adventure part puts the step aside and resumes it later: the restored
  // step runs in the frame after the resume step.
  const ScenarioStepFunc aside = work->GetStep();
  ASSERT_EQ(ScenarioTaskSetWait(task, &ScenarioTaskResumeStep, aside), S_OK);
  RunFrame();
  RunFrame();
  EXPECT_TRUE(Marks().empty());
  EXPECT_EQ(work->GetStep(), aside);
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1}));

  ASSERT_EQ(ScenarioTaskJumpToLabel(task, "main", "start", false), S_OK);
  SParamStackFactor* stack = nullptr;
  ASSERT_EQ(work->SetupParams(&stack, 1), S_OK);
  EXPECT_EQ(work->SetupParams(&stack, 1), MAKE_HRESULT_VALUE(0x80070015));
  EXPECT_EQ(work->SwapCommandObject(5), 1000);  // the waiting command's value
  EXPECT_EQ(work->SwapCommandObject(6), 5);
  ASSERT_EQ(ScenarioTaskDispatch(task), S_OK);
  EXPECT_EQ(work->GetParamStack(), nullptr);
  EXPECT_EQ(work->GetCommandObject(), 0);
}

TEST_F(ScenarioTaskTest, CreationChecksItsArguments) {
  CTaskInfo*& task = kptest::TaskSlot();
  CScenarioVariable* g = GetGlobalScenarioVariables();
  CScenarioVariable* l = GetLocalScenarioVariables();
  const ScenarioStepFunc* table = scenariotest::CommandTable();
  EXPECT_EQ(CreateScenarioTask(nullptr, nullptr, 100, g, l, 0x8000, table, 409, nullptr, nullptr,
                               nullptr),
            E_INVALIDARG);
  EXPECT_EQ(CreateScenarioTask(&task, nullptr, 100, g, l, 0x8000, nullptr, 409, nullptr, nullptr,
                               nullptr),
            E_INVALIDARG);
  EXPECT_EQ(
      CreateScenarioTask(&task, nullptr, 100, g, l, 0x8000, table, 0, nullptr, nullptr, nullptr),
      E_INVALIDARG);
  // A local base below the global count: the task is made and stopped.
  EXPECT_EQ(
      CreateScenarioTask(&task, nullptr, 100, g, l, 19, table, 409, nullptr, nullptr, nullptr),
      E_INVALIDARG);
  ASSERT_NE(task, nullptr);
  EXPECT_FALSE(task->IsActive());
  EXPECT_EQ(Work(task)->AttachVariables(g, l, 0xFFFFFFFFu - 299), E_INVALIDARG);
  EXPECT_EQ(Work(task)->AttachVariables(g, nullptr, 0x8000), E_INVALIDARG);
  EXPECT_EQ(Work(task)->AttachVariables(g, l, 20), S_OK);
  RunFrame();

  // A new interpreter without a scenario stops at its first step.
  task = Create();
  EXPECT_EQ(Work(task)->GetStep(), &InvalidCommandHandler);
  EXPECT_STREQ(Work(task)->GetFileName(), "");
  EXPECT_EQ(task->GetPriority(), 100u);
}

// --- "SnrO" ---------------------------------------------------------------------------

class ScenarioStateTest : public ScenarioTaskTest {
 protected:
  // Runs a call with arguments that waits inside the called code, so that the
  // reader holds an argument stack.
  CTaskInfo* StartInsideCall() {
    Write("main", R"(
      label start
      return back
      cmd 12 (str "sub", int 0, int 41, str "text", var 0x8001, cell -7, str "back")
      cmd 201 (int 1000)
      call sub
      cmd 201 (int 1000)
    )");
    CTaskInfo* task = Start("main");
    RunFrame();
    RunFrame();
    EXPECT_EQ(Work(task)->GetReader()->GetArgStackCount(), 1u);
    return task;
  }
  std::string SavePath() const { return dir.enginePath() + "state.bin"; }
  HANDLE Open(DWORD access, DWORD disposition) const {
    return CreateFileA(SavePath().c_str(), access, 0, nullptr, disposition, 0, nullptr);
  }
};

TEST_F(ScenarioStateTest, TheArgumentStacksRoundTrip) {
  CTaskInfo* task = StartInsideCall();
  HANDLE file = Open(GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(ScenarioTaskSaveState(task, file), S_OK);
  CloseHandle(file);
  const std::string bytes = dir.read("state.bin");
  EXPECT_EQ(bytes.substr(0, 4), "SnrO");

  // Into another interpreter that holds a stack of its own: the saved ones replace it.
  CTaskInfo* other = StartInsideCall();
  CParamAccess3* reader = Work(other)->GetReader();
  ASSERT_EQ(reader->PushArgStack(), S_OK);
  file = Open(GENERIC_READ, OPEN_EXISTING);
  ASSERT_EQ(ScenarioTaskLoadState(other, file), S_OK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), bytes.size());
  CloseHandle(file);
  ASSERT_EQ(reader->GetArgStackCount(), 1u);
  const SParamStackFactor* stack = reader->GetArgStack(0);
  ASSERT_EQ(stack->count, 7);
  EXPECT_STREQ(reader->GetArgString(0), "sub");
  EXPECT_EQ(reader->GetArgType(2), kParamInt);
  EXPECT_EQ(stack->GetItem(2)->value, 41);
  EXPECT_STREQ(reader->GetArgString(3), "text");
  EXPECT_EQ(stack->GetItem(4)->kind, kParamVariable);
  EXPECT_EQ(stack->GetItem(4)->value, 0x8001);
  EXPECT_EQ(stack->GetItem(5)->kind, kParamCell);
  EXPECT_EQ(stack->GetItem(5)->value, -7);
}

TEST_F(ScenarioStateTest, ADamagedChunkIsRefused) {
  CTaskInfo* task = StartInsideCall();
  HANDLE file = Open(GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_EQ(ScenarioTaskSaveState(task, file), S_OK);
  CloseHandle(file);
  const std::string good = dir.read("state.bin");

  struct Case {
    size_t offset;
    long position;  // where the reading stops
  };
  // A changed tag byte is refused after the tag; a changed body byte fails the CRC.
  for (const Case& c : {Case{1, 4}, Case{20, -1}, Case{good.size() - 1, -1}}) {
    SCOPED_TRACE(c.offset);
    std::string bad = good;
    bad[c.offset] ^= 0x40;
    dir.write("state.bin", bad);
    file = Open(GENERIC_READ, OPEN_EXISTING);
    EXPECT_EQ(ScenarioTaskLoadState(task, file), KP_E_SAVE_DAMAGED);
    if (c.position >= 0) {
      EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), static_cast<DWORD>(c.position));
    }
    CloseHandle(file);
    EXPECT_EQ(Work(task)->GetReader()->GetArgStackCount(), 1u);
  }
  EXPECT_EQ(ScenarioTaskSaveState(nullptr, file), E_INVALIDARG);
  EXPECT_EQ(ScenarioTaskLoadState(task, INVALID_HANDLE_VALUE), E_INVALIDARG);
}

}  // namespace
