// The adventure part running on the adventure fixture: start, the set-up
// chain frame by frame, the save body's round trip and its refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/main/MainLoop.h"
#include "Common/main/Startup.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/Adventure.h"
#include "Lib/app/Crc16.h"
#include "support/AdventureFixture.h"
#include "support/TaskSlot.h"

namespace {

using AdvPart::AdventureProcedures;
using AdvPart::CTWork_Adventure;

// Takes the adventure through its life on a test controller: set-up frame by frame, saving into
// slot files, restarting through the part task and saving again, with the bodies compared byte for
// byte. The fixtures build on one another: this one supplies the scenario "main", the next puts
// the part task on the controller's root so that requests can restart the adventure, and the last
// adds the title entry and the game mode. Scene parameters, scenario variables, the resume slot
// and the registered entries are process-wide, so a test sets them before the first frame and the
// tear-downs undo the registrations. The wait icon tests need none of this and work on plain
// values.
class AdventureTest : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    // A skip or fatal failure in the base set-up merely returns from that function, so it has to
    // be asked for here before the scenario is written.
    if (IsSkipped() || HasFatalFailure()) return;
    // Variable 0x8001 is element 1 of the local variables, and cmd 34 adds to it, so the element
    // shows whether the script has run.
    WriteScenario("main",
                  "label start\ncmd 34 (var 0x8001, int 1)\ncmd 102 (int 1000000, int 0)\n");
  }
  // A function that returns a value cannot use the ASSERT macros, so a failure is recorded and
  // null comes back; callers check for null before going on.
  CTWork_Adventure* Work(CTaskInfo* task) {
    CTWork_Adventure* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }
  // Filled by CreateAdventureTask in the tests that make the adventure directly. The save tests
  // reach theirs through the part's work instead.
  CTaskInfo* adventure = nullptr;
};

TEST_F(AdventureTest, ANewGameSetsUpFrameByFrameAndRunsItsScenario) {
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
  ASSERT_EQ(CreateAdventureTask(&adventure, controller.GetRoot(), 100, nullptr, nullptr), S_OK);
  CTWork_Adventure* w = Work(adventure);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsBusy());
  // The order in which the set-up procedures hand over to one another. A step added to the chain,
  // or one that takes a second frame, has to be entered here too.
  const TaskProcedure steps[] = {
      &AdventureProcedures::SetupInterface,  &AdventureProcedures::SetupSound,
      &AdventureProcedures::SetupScene,      &AdventureProcedures::SetupWaitLoading,
      &AdventureProcedures::SetupEmptyFrame, &AdventureProcedures::SetupResumeSound,
      &AdventureProcedures::SetupFinish};
  ASSERT_TRUE(Frame());  // linked this frame
  for (TaskProcedure step : steps) {
    // The procedure is read before the frame that runs it, so a step that hands over early or late
    // fails at its own place in the list.
    EXPECT_EQ(adventure->GetProcedure(), step);
    ASSERT_TRUE(Frame());
  }
  EXPECT_EQ(adventure->GetProcedure(), &AdventureProcedures::Main);
  EXPECT_FALSE(w->IsBusy());
  EXPECT_NE(w->GetTrayTask(), nullptr);
  EXPECT_NE(w->MessageWindowSlot(), nullptr);
  // Main has been reached but not yet run; this frame lets the scenario execute, after which the
  // add of 1 can be seen.
  ASSERT_TRUE(Frame());
  EXPECT_EQ(GetLocalScenarioVariables()->GetValues()[1], 1);
}

// The adventure's end releases the back-log's picture, so the next back-log
// loads it anew.
TEST_F(AdventureTest, TheEndOfTheAdventureReleasesTheBackLogPicture) {
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
  ASSERT_EQ(CreateAdventureTask(&adventure, controller.GetRoot(), 100, nullptr, nullptr), S_OK);
  ASSERT_EQ(GetBackLogPicture()->Create(&g_Graphics, 16, D3DFMT_UNKNOWN), S_OK);
  // Shows that a Direct3D object is there to be released; without it the last check could pass on
  // a picture that was never made.
  ASSERT_NE(GsGetD3DObject(GetBackLogPicture()), nullptr);
  EndTaskAndReleaseWork(adventure);
  controller.ReleaseAll();
  EXPECT_EQ(GsGetD3DObject(GetBackLogPicture()), nullptr);
}

// The command-line word "cheat" reaches the scenario: a new game starts with
// "nCheat" at 1; without the word it stays 0.
TEST_F(AdventureTest, TheCheatWordSetsNCheatWhenTheAdventureStarts) {
  // Ties the name to element 2 of the local variables, which is the element read and cleared
  // below.
  ASSERT_EQ(GetLocalScenarioVariables()->AddName("nCheat", 2), S_OK);
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
  for (const char* line : {"", "cheat"}) {
    // The start-up state is process-wide, so each pass begins from a default one and sees nothing
    // but its own command line.
    GetStartupState() = SStartupState{};
    ApplyCommandLine(line);
    GetLocalScenarioVariables()->GetValues()[2] = 0;
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(CreateAdventureTask(&slot, controller.GetRoot(), 100, nullptr, nullptr), S_OK);
    // No frame has run since the task was created, so the value must have been set during creation
    // itself, before any script command could read it.
    EXPECT_EQ(GetLocalScenarioVariables()->GetValues()[2], *line ? 1 : 0) << line;
    // The adventure alone goes: the root stays for the next one to be
    // linked under.
    CTaskInfo* adventure = slot;
    EndTaskAndReleaseWork(adventure);
    ReleaseTask(adventure, __FILE__, __LINE__);
  }
  // Keeps the word from reaching adventures that later tests start in the same process.
  GetStartupState() = SStartupState{};
}

}  // namespace

// --- the save body -------------------------------------------------------------------------

namespace {

using advtest::SlotBody;

// Puts the bytes into the test directory and opens them through the engine's form of the path, so
// that the readers under test get a real file handle standing at the start. The caller owns the
// handle and has to close it.
HANDLE OpenBytes(const kptest::TempDir& dir, const std::string& name, const std::string& bytes) {
  dir.write(name, bytes);
  return CreateFileA((dir.enginePath() + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sends a begin-game switch straight back to the part's entry, so that a request from the
// adventure restarts the part on the same root task.
TaskResult BeginGameAgain(CTaskInfo* task) { return AdvPartEntry(task); }

}  // namespace

// Runs the adventure beneath the part task, the way a restart needs it: the part receives the
// request, drops its work and enters again with the wanted resume slot.
class AdventureSaveTest : public AdventureTest {
 protected:
  void SetUp() override {
    AdventureTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The scenario leaves two marks for the save: 7 added to local variable 1, and one scene
    // object made by cmd 132.
    WriteScenario("whole", R"(label start
cmd 34 (var 0x8001, int 7)
cmd 132 (int 2, int 3, int 0, int 5, int 100, int 100, int 16, int 16, int 0, int 200, int 0xFFFFFF, int 1)
cmd 102 (int 1000000, int 0)
)");
    RegisterAdvPartBeginGame(&BeginGameAgain);
    // Slot 0 stands for a new game; a restart request replaces it with the number of the slot to
    // load.
    SetResumeSlot(0);
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("whole"), S_OK);
    // The entry runs with the first frame and not here, so a test can still choose another
    // scenario or game mode before it calls RunToMain.
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
  }
  // The begin-game entry and the resume slot outlive the fixture, so they are reset before the
  // base takes the rest down.
  void TearDown() override {
    RegisterAdvPartBeginGame(nullptr);
    SetResumeSlot(0);
    AdventureTest::TearDown();
  }
  // The part gets new work with each restart. Fetch it again after a switch instead of keeping the
  // pointer.
  CTWork_AdvPart* Part() {
    CTWork_AdvPart* part = nullptr;
    EXPECT_EQ(GetTaskWork(controller.GetRoot(), &part), S_OK);
    return part;
  }
  // Frames until the part's adventure runs its main procedure.
  CTWork_Adventure* RunToMain() {
    CTWork_Adventure* w = nullptr;
    const bool ran = FramesUntil([&] {
      CTWork_AdvPart* part = nullptr;
      // During a switch the root has no work, and FindTaskWork then succeeds with null. That
      // counts as not ready yet, as does a part that has not made its adventure.
      if (FAILED(FindTaskWork(controller.GetRoot(), &part)) || part == nullptr ||
          part->adventureTask == nullptr)
        return false;
      return part->adventureTask->GetProcedure() == &AdventureProcedures::Main &&
             SUCCEEDED(GetTaskWork(part->adventureTask, &w));
    });
    EXPECT_TRUE(ran);
    return ran ? w : nullptr;
  }
  // What a fresh adventure, beside the running one's multi-screen and
  // scenario tasks, makes of a saved body.
  HRESULT LoadIntoFresh(CTWork_Adventure* running, const std::string& body) {
    // The fresh work lives on the stack and has no task of its own, so it borrows the running
    // adventure's tasks for the load. The load also writes shared stores such as the local
    // scenario variables, so the running adventure sees those change.
    CTWork_Adventure fresh;
    AdventureProcedures::UseTasks(&fresh, running->GetMultiScreenTask(),
                                  running->GetScenarioTask());
    HANDLE file = OpenBytes(dir, "fresh.bin", body);
    const HRESULT hr = fresh.LoadState(file);
    CloseHandle(file);
    // The borrowed tasks still belong to the running adventure and are taken out again before the
    // fresh work is destroyed.
    AdventureProcedures::UseTasks(&fresh, nullptr, nullptr);
    return hr;
  }
};

TEST_F(AdventureSaveTest, AWholeStateSavedLoadedThroughThePartAndSavedAgainIsTheSame) {
  CTWork_Adventure* first = RunToMain();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Frame());
  ASSERT_EQ(GetLocalScenarioVariables()->GetValues()[1], 7);
  // More state: a call-stack entry and a line of history.
  SCallStackEntry entry{};
  std::snprintf(entry.fileName, sizeof entry.fileName, "%s", "whole");
  // Together with the history line below, this gives parts of the body that are empty in a new
  // game some content to carry through the round trip.
  ASSERT_EQ(g_LocalSceneParam.PushCallStack(&entry), S_OK);
  const BYTE line[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(GetTextHistory().AddText(line, 1, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  GetTextHistory().ResetCursor();
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string saved = SlotBody(dir, 1);
  ASSERT_GT(saved.size(), AdvPart::kAdvChunkSize);
  EXPECT_EQ(saved.substr(0, 4), "ADVs");

  // The adventure restarts from slot 1 through the part task.
  STaskRequest request{Part()->adventureTask, 0, 1};
  // The request names its sender, the kind (0 for a game start) and the slot (1). Notify records
  // the switch; the next frame carries it out.
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  // Cleared so that a 7 left in memory cannot pass for one that came from the slot file.
  GetLocalScenarioVariables()->GetValues()[1] = 0;
  ASSERT_TRUE(Frame());  // the switch step releases the part's work
  CTWork_AdvPart* none = nullptr;
  ASSERT_EQ(FindTaskWork(controller.GetRoot(), &none), S_OK);
  EXPECT_EQ(none, nullptr);
  CTWork_Adventure* second = RunToMain();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetResumeSlot(), 1u);
  EXPECT_EQ(GetLocalScenarioVariables()->GetValues()[1], 7);
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  // The second save is made as soon as the reloaded adventure reaches Main, so any field that is
  // lost or altered by the load shows up as a differing byte.
  EXPECT_EQ(SlotBody(dir, 2), saved);
  // The fuzz target's seed (renewed with KP_WRITE_SEEDS set).
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    // Written on request alone, because it replaces a file in the source tree.
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/whole.bin",
                      std::ios::binary);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

// Endless vibrate, shake, focus lines and blur: their records follow the
// movie mosaic, come back through a load and are made again.
TEST_F(AdventureSaveTest, EndlessScreenEffectsComeBackThroughALoadAndSaveTheSame) {
  // The four effect commands stand before the cmd 34, so once variable 1 reads 7 they have been
  // executed.
  WriteScenario("effects", R"(label start
cmd 109 (int 0, int 0, int 0, int 100, int 4, int 3, int 10, int 20, int 36)
cmd 116 (int 2, int 9, int 5, int 3, int 200, int 0, int 0, int 1)
cmd 118 (int 0, int 3, int 300, int 200, int 0x123456, int 1, int 0)
cmd 269 (int 0, int 0, int 0, int 3, int 2, int 200)
cmd 34 (var 0x8001, int 7)
cmd 102 (int 1000000, int 0)
)");
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("effects"), S_OK);
  ASSERT_EQ(CreateScreenCopyTexture(&g_Graphics), S_OK);  // the shake draws from it
  // A guard object, so that the texture is released even when a failed ASSERT leaves the test
  // early.
  struct SCopyTexture {
    ~SCopyTexture() { ReleaseScreenCopyTexture(&g_Graphics); }
  } copyTexture;
  CTWork_Adventure* first = RunToMain();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(FramesUntil([] { return GetLocalScenarioVariables()->GetValues()[1] == 7; }));
  // These are copies, not references: the restart below frees the first adventure's work, and the
  // records are compared with the second one's afterwards.
  const auto vibrate = first->VibrateRecord();
  const auto shake = first->ShakeRecord();
  const auto lines = first->ConcentratedLineRecord();
  const auto smooth = first->SmoothRecord();
  ASSERT_TRUE(vibrate.active && shake.active && lines.active && smooth.active);
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string saved = SlotBody(dir, 1);
  // ... movie mosaic, "VIBB" 58, "SHAK" 27, "FCSL" 52, "SMTH" 18, stream list 6.
  const size_t records = saved.size() - 6 - 18 - 52 - 27 - 58;
  EXPECT_EQ(saved.substr(records - 6, 4), std::string(4, '\0'));  // a mosaic without source
  // Counted from the first record, the tags lie at 0, 58, 58 + 27 = 85 and 85 + 52 = 137. The last
  // record ends at 137 + 18 = 155, and the 6 bytes of the empty stream list close the body.
  EXPECT_EQ(saved.substr(records, 4), "VIBB");
  EXPECT_EQ(saved.substr(records + 58, 4), "SHAK");
  EXPECT_EQ(saved.substr(records + 58 + 27, 4), "FCSL");
  EXPECT_EQ(saved.substr(records + 58 + 27 + 52, 4), "SMTH");

  // A changed byte in a record is the scene data damaged.
  {
    std::string broken = saved;
    // Offset 10 is inside the vibrate record, beyond its four-byte tag. The change is made in a
    // copy, since the saved body is still needed for the comparison at the end.
    broken[records + 10] = static_cast<char>(broken[records + 10] ^ 1);
    EXPECT_EQ(LoadIntoFresh(first, broken), MAKE_HRESULT_VALUE(0x80040205));
  }

  STaskRequest request{Part()->adventureTask, 0, 1};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  ASSERT_TRUE(Frame());
  CTWork_Adventure* second = RunToMain();
  ASSERT_NE(second, nullptr);
  const AdvPart::EAdvTaskSlot slots[] = {AdvPart::ADV_SLOT_VIBRATE, AdvPart::ADV_SLOT_SHAKE,
                                         AdvPart::ADV_SLOT_CONCENTRATED_LINE,
                                         AdvPart::ADV_SLOT_SMOOTH};
  for (AdvPart::EAdvTaskSlot slot : slots) {
    SCOPED_TRACE(slot);
    // A restored record alone is not enough; the load has to make a running task from it, in the
    // proper slot and with priority 10.
    ASSERT_TRUE(IsTaskActive(second->TaskSlot(slot)));
    EXPECT_EQ(second->TaskSlot(slot)->GetPriority(), 10u);
  }
  EXPECT_EQ(second->TaskSlot(AdvPart::ADV_SLOT_SHAKE)->GetDrawPriority(),
            static_cast<DWORD>(shake.drawPriority));
  // Compares the parameters as raw bytes, so a field that came back just slightly different is
  // caught as well.
  EXPECT_EQ(std::memcmp(&second->VibrateRecord().params, &vibrate.params, sizeof vibrate.params),
            0);
  EXPECT_EQ(
      std::memcmp(&second->ConcentratedLineRecord().params, &lines.params, sizeof lines.params), 0);
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  EXPECT_EQ(SlotBody(dir, 2), saved);
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/effects.bin",
                      std::ios::binary);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

// A running wave (extra effect kind 8) writes its section after the movie
// mosaic and is made again, started, after the load; the kinds the set-up
// cannot make are refused.
TEST_F(AdventureSaveTest, AWaveComesBackThroughALoadAndOtherKindsAreRefused) {
  // The script merely prepares the scene and marks its progress; the wave is started from the test
  // through its command function.
  WriteScenario("wave", R"(label start
cmd 130 (int 0, int 0x406080)
cmd 34 (var 0x8001, int 7)
cmd 102 (int 1000000, int 0)
)");
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("wave"), S_OK);
  CTWork_Adventure* first = RunToMain();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(FramesUntil([] { return GetLocalScenarioVariables()->GetValues()[1] == 7; }));
  const INT32 values[6] = {10, 2, 3, 3, 8, 8};
  LONG kind = 0;
  bool started = false;
  ASSERT_EQ(WaveStartCommand(&first->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT), &kind,
                             first->GetScenarioTask(), values, &started),
            S_OK);
  ASSERT_TRUE(started);
  // The command hands the kind back in a local. The adventure must be told of it too, because the
  // save decides by this kind whether to write the effect's section.
  first->SetExtraEffectKind(kind);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string saved = SlotBody(dir, 1);
  // Saves the same scene with the kind set to 0 to learn the body's size without the wave, then
  // puts the kind back. The difference between the two sizes is the wave's section.
  const std::string empty = [&] {
    const LONG was = first->GetExtraEffectKind();
    first->SetExtraEffectKind(0);
    EXPECT_EQ(WriteSlotFileNow(3), S_OK);
    first->SetExtraEffectKind(was);
    return SlotBody(dir, 3);
  }();
  EXPECT_EQ(saved.size(), empty.size() + kWaveSectionSize);

  // A kind past the last is refused.
  for (LONG other : {11L}) {
    SCOPED_TRACE(other);
    first->SetExtraEffectKind(other);
    // The save itself takes the unknown kind; it is the load that refuses it.
    ASSERT_EQ(WriteSlotFileNow(4), S_OK);
    EXPECT_EQ(LoadIntoFresh(first, SlotBody(dir, 4)), MAKE_HRESULT_VALUE(0x80040205));
  }
  // Puts back the kind that matches the running effect before the adventure is ended and
  // restarted.
  first->SetExtraEffectKind(kind);

  STaskRequest request{Part()->adventureTask, 0, 1};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  ASSERT_TRUE(Frame());
  CTWork_Adventure* second = RunToMain();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetExtraEffectKind(), EFFECT_KIND_WAVE);
  CTaskInfo* wave = second->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
  ASSERT_TRUE(IsTaskActive(wave));
  TWork_CEffectWave* work = nullptr;
  ASSERT_EQ(GetTaskWork(wave, &work), S_OK);
  EXPECT_EQ(work->IsStarted(), 1);
  // The target comes from the first of the six start values, 10, by way of the saved section.
  EXPECT_FLOAT_EQ(work->targetX, 10.0f);
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  // The size alone is compared here, not the bytes as in the other round trips.
  EXPECT_EQ(SlotBody(dir, 2).size(), saved.size());
  // A wave ended with its kind kept is saved as no effect.
  EndTask(second->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT));
  // The ended task is still in its slot until a frame has passed.
  ASSERT_TRUE(Frame());
  ASSERT_EQ(second->GetExtraEffectKind(), EFFECT_KIND_WAVE);
  ASSERT_EQ(WriteSlotFileNow(5), S_OK);
  EXPECT_EQ(SlotBody(dir, 5).size(), saved.size() - kWaveSectionSize);
  // Saving is not a pure read here: finding the wave's task gone, it also set the running
  // adventure's kind back to 0.
  EXPECT_EQ(second->GetExtraEffectKind(), 0);
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/wave.bin",
                      std::ios::binary);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

// Rain, snow, petals, sparks, candles, both lamp sets, the raster and the
// overlay animation: each is saved with its kind (the animation with its
// section), made again after the load and saved the same; a damaged
// animation section is refused.
TEST_F(AdventureSaveTest, ExtraEffectsOfEveryKindComeBackThroughALoad) {
  // Their pictures: flat sheets in "kp7360.bin", the animation's in "am.bin".
  std::string pic, sheets, anime;
  // Each name goes into two lists: the description the picture tool draws from, and the "name in
  // the archive = file" arguments for the packer.
  for (const char* name : {"Leaf", "g_sp04a", "g_sp04b"}) {
    pic += std::string("picture ") + name + " 512 512 rgba\n  fill #F0A020\nend\n";
    sheets += std::string(" ") + name + ".png=" + (dir.path() / "src" / name).string() + ".png";
  }
  // The numbers are not a plain run, as 001 and 004 are absent, so the names are listed and not
  // counted up.
  static const char* const kAnime[12] = {"000", "002", "003", "005", "006", "007",
                                         "008", "009", "010", "011", "012", "013"};
  for (const char* n : kAnime) {
    pic += std::string("picture Anm591_") + n + " 64 64 rgb\n  fill #406080\nend\n";
    anime += std::string(" Anm591_") + n + ".png=" + (dir.path() / "src").string() + "/Anm591_" +
             n + ".png";
  }
  dir.write("src/effects.pic", pic);
  const std::string src = (dir.path() / "src").string();
  // The order matters: the tool must have drawn the PNG files before the packer can collect them,
  // and both archives must exist before an effect loads its pictures.
  ASSERT_EQ(kptest::RunTool("picgen " + src + "/effects.pic " + src + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(kptest::RunTool("vpak create " + (dir.path() / "kp7360.bin").string() + sheets +
                            " >/dev/null 2>&1"),
            0);
  ASSERT_EQ(kptest::RunTool("vpak create " + (dir.path() / "am.bin").string() + anime +
                            " >/dev/null 2>&1"),
            0);
  WriteScenario("kinds", R"(label start
cmd 130 (int 0, int 0x406080)
cmd 34 (var 0x8001, int 7)
cmd 102 (int 1000000, int 0)
)");
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("kinds"), S_OK);
  CTWork_Adventure* w = RunToMain();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(FramesUntil([] { return GetLocalScenarioVariables()->GetValues()[1] == 7; }));
  // The work's name shows which class the load really made. It cannot tell kinds 6 and 7 apart, as
  // both use the lamp's work, so the kind is checked as well.
  struct Case {
    LONG kind;
    const char* work;
  };
  for (const Case& c :
       {Case{1, "TWork_CEffectRain"}, Case{2, "TWork_CEffectSnow"}, Case{3, "TWork_CEffectCherry"},
        Case{4, "TWork_CEffectSpark"}, Case{5, "TWork_CEffectCandle"}, Case{6, "TWork_CEffectLamp"},
        Case{7, "TWork_CEffectLamp"}, Case{9, "TWork_CEffectRaster"},
        Case{10, "TWork_CEffectAnime"}}) {
    SCOPED_TRACE(c.kind);
    // Taken anew in each pass, because the reload below gives the adventure new work and so
    // another slot address.
    CTaskInfo** slot = &w->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
    LONG kind = 0;
    // The animation has a start command of its own, which takes the set number; the trigger then
    // gives it the fade-in time that its section must carry.
    if (c.kind == EFFECT_KIND_ANIME) {
      ASSERT_EQ(AnimeStartCommand(slot, &kind, w->GetScenarioTask(), 2), S_OK);
      ASSERT_EQ(AnimeTriggerCommand(slot, kind, 500), S_OK);
    } else {
      ASSERT_EQ(ExtraEffectStart(slot, &kind, w->GetScenarioTask(), static_cast<DWORD>(c.kind)),
                S_OK);
    }
    w->SetExtraEffectKind(kind);
    // Lets the effect run a little, so that the state saved is that of a live effect and not of
    // one just created.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
    ASSERT_EQ(WriteSlotFileNow(1), S_OK);
    const std::string saved = SlotBody(dir, 1);
    if (c.kind == EFFECT_KIND_ANIME) {
      // The section: set 2, fade-in 500, before the stream list.
      const size_t at = saved.size() - 6 - kAnimeSectionSize;
      // Both numbers are stored as 32 bits, low byte first: 2 is 02 00 00 00 and 500, or 0x01F4,
      // is F4 01 00 00. The length 8 is given because the literal contains zero bytes, which would
      // otherwise end the string.
      EXPECT_EQ(saved.substr(at, 8), std::string("\x02\0\0\0\xF4\x01\0\0", 8));
      std::string broken = saved;
      // Byte 5 is the second byte of the fade-in time. Flipping its lowest bit turns 0x01F4 into
      // 0x00F4, so 500 would read as 244: a believable number that must still be refused.
      broken[at + 5] = static_cast<char>(broken[at + 5] ^ 1);
      EXPECT_EQ(LoadIntoFresh(w, broken), MAKE_HRESULT_VALUE(0x80040205));
    }
    STaskRequest request{Part()->adventureTask, 0, 1};
    controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
    ASSERT_TRUE(Frame());
    // The old work went with the switch, so the pointer is replaced here and the next pass
    // continues with the new adventure.
    w = RunToMain();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetExtraEffectKind(), c.kind);
    CTaskInfo* effect = w->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
    ASSERT_TRUE(IsTaskActive(effect));
    EXPECT_STREQ(effect->GetWork()->GetName(), c.work);
    ASSERT_EQ(WriteSlotFileNow(2), S_OK);
    EXPECT_EQ(SlotBody(dir, 2), saved);
    if (c.kind == EFFECT_KIND_ANIME && std::getenv("KP_WRITE_SEEDS") != nullptr) {
      std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/anime.bin",
                        std::ios::binary);
      out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
    }
    // Empties the slot and the kind for the next pass; the frame afterwards lets the ended task
    // leave before another effect starts there.
    EndTask(effect);
    w->SetExtraEffectKind(0);
    ASSERT_TRUE(Frame());
  }
}

TEST_F(AdventureSaveTest, TheAdvChunkIsRefusedForAnotherVersionOrAnyFlippedByte) {
  CTWork_Adventure* w = RunToMain();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string body = SlotBody(dir, 1);
  ASSERT_GE(body.size(), AdvPart::kAdvChunkSize);
  // The chunk is cut off at its fixed size, so ReadAdvChunk is tested without the sections that
  // follow it in a body.
  const std::string chunk = body.substr(0, AdvPart::kAdvChunkSize);
  // A whole chunk reads back.
  HANDLE file = OpenBytes(dir, "advs.bin", chunk);
  DWORD version = 0;
  EXPECT_EQ(w->ReadAdvChunk(file, &version), S_OK);
  EXPECT_EQ(version, 1u);
  CloseHandle(file);

  std::string v2 = chunk;
  // Byte 4 is the low byte of the version, right after the four-byte tag, so this turns version 1
  // into 2.
  v2[4] = 2;
  // Empties the captured log so that the message searched for below can come from this read alone.
  graphics_test::Lines().clear();
  file = OpenBytes(dir, "v2.bin", v2);
  EXPECT_EQ(w->ReadAdvChunk(file, nullptr), MAKE_HRESULT_VALUE(0x80040205));
  CloseHandle(file);
  bool logged = false;
  for (const std::string& l : graphics_test::Lines())
    logged |= l.find("invalid format version : 0x00000002") != std::string::npos;
  EXPECT_TRUE(logged);

  // Begins behind the tag (bytes 0 to 3) and the version (4 to 7) and runs to the chunk's last
  // byte, so damage to the stored check value is covered too. XOR with 0x5A changes any byte,
  // whatever it held.
  for (size_t at = 8; at < chunk.size(); ++at) {
    std::string flipped = chunk;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    file = OpenBytes(dir, "flip.bin", flipped);
    EXPECT_EQ(w->ReadAdvChunk(file, nullptr), MAKE_HRESULT_VALUE(0x80040205)) << at;
    // Closed in each pass, because the next one writes flip.bin again and the handle shares the
    // file for reading alone.
    CloseHandle(file);
  }
  // The work kept its fields through the refusals.
  EXPECT_EQ(w->GetSpriteSequenceMark(), 0);
}

TEST_F(AdventureSaveTest, AnEmptyStateEndsWithAnEmptyStreamListAndItsCrc) {
  ASSERT_NE(RunToMain(), nullptr);
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string body = SlotBody(dir, 1);
  ASSERT_GE(body.size(), 6u + 6u + 6u);
  // ... movie textures (0, CRC), movie mosaic without a source (0, CRC),
  // stream list (0, CRC).
  const std::string tail = body.substr(body.size() - 18);
  // The 18 bytes are three empty sections of 6, a four-byte count and a two-byte CRC each, so the
  // counts lie at 0, 6 and 12 and the last CRC at 16.
  EXPECT_EQ(tail.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(tail.substr(6, 4), std::string(4, '\0'));
  EXPECT_EQ(tail.substr(12, 4), std::string(4, '\0'));
  // CRC-16 (0x1021, initial 0) of four zero bytes is 0.
  EXPECT_EQ(tail.substr(16, 2), std::string(2, '\0'));
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/empty.bin",
                      std::ios::binary);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
  }
}

// --- the part task and the start ------------------------------------------------------------

namespace {
// Task procedures are plain functions and cannot capture anything, so what they observe goes into
// globals, which each test resets before use.
int g_titleEntered = 0;
// 0xFFFFFFFF means that the entry has not been called. Zero would not do, since slot 0 is a result
// one of the tests expects.
DWORD g_beginSlot = 0xFFFFFFFF;
// Counts calls and keeps the task going, so further frames would raise the count; the tests look
// at it as soon as the first call can have happened.
TaskResult TestTitleEntry(CTaskInfo*) {
  ++g_titleEntered;
  return TaskResult::Continue;
}
// Stands in for the begin-game entry and notes the slot asked for, without starting a part.
TaskResult TestBeginGame(CTaskInfo*) {
  g_beginSlot = GetResumeSlot();
  return TaskResult::Continue;
}
}  // namespace

class AdventurePartTest : public AdventureSaveTest {
 protected:
  // The title entry and the game mode are process-wide as well and are put back before the base
  // fixture clears its own registrations.
  void TearDown() override {
    RegisterAdvPartTitleEntry(nullptr);
    SetGameMode(GAME_MODE_MAIN);
    AdventureSaveTest::TearDown();
  }
};

TEST_F(AdventurePartTest, ATitleIdOtherThanOneOrTwoGivesTheBoxAndError) {
  // The modes just below and just above the accepted 1 and 2. SetGameMode takes both, so the
  // refusal has to come from the part's entry.
  for (DWORD mode : {0u, 3u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(SetGameMode(mode), S_OK);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    // Drops boxes recorded earlier, so that the first box found after the frame belongs to this
    // pass.
    kp::platform::TakeRecordedMessageBoxes();
    EXPECT_FALSE(Frame());
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find("アプリケーション・タイトル ID の指定が不正です。"),
              std::string::npos);
    // Shows the error of the ended run and then discards its box, so that neither is carried into
    // the next pass.
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
  }
}

TEST_F(AdventurePartTest, OnlyTheAdventuresRequestsSwitchThePartAndPlayTimeRunsMeanwhile) {
  ASSERT_NE(RunToMain(), nullptr);
  EXPECT_TRUE(IsPlayTimeFlag());
  EXPECT_EQ(IsAdventureRunning(), 1);
  RegisterAdvPartTitleEntry(&TestTitleEntry);
  g_titleEntered = 0;
  // Another sender is ignored.
  STaskRequest other{controller.GetRoot(), 1, 0};
  // The kind is the same 1 that leads to the title further down; the sender alone differs, so it
  // must be the sender that gets the request ignored.
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&other));
  // Two frames are needed to prove this: an accepted request would use one to release the part and
  // a second to enter the title.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(g_titleEntered, 0);
  EXPECT_NE(Part(), nullptr);
  // Kind 1 from the adventure: to the title.
  STaskRequest toTitle{Part()->adventureTask, 1, 0};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&toTitle));
  ASSERT_TRUE(Frame());  // the switch step
  // The switch takes effect in two steps. After the first the part's work is gone and play time
  // has stopped, but the title has not been entered yet.
  EXPECT_EQ(controller.GetRoot()->GetWork(), nullptr);
  EXPECT_FALSE(IsPlayTimeFlag());
  EXPECT_EQ(IsAdventureRunning(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(g_titleEntered, 1);
}

TEST_F(AdventurePartTest, ASwitchWithoutARegisteredPartEndsWithError) {
  ASSERT_NE(RunToMain(), nullptr);
  // With no title entry registered the request itself is still valid; the missing target shows
  // when the next frame tries to switch.
  RegisterAdvPartTitleEntry(nullptr);
  STaskRequest toTitle{Part()->adventureTask, 1, 0};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&toTitle));
  EXPECT_FALSE(Frame());
  ShowExitErrorBox(nullptr);
}

TEST_F(AdventurePartTest, ASaveWithTheSceneResetRequestStartsTheStartScenarioWithAnEmptyScene) {
  // In quiz mode the start scenario is "main-q", not the "whole" that the fixture chose for the
  // first run, so the two can be told apart after the reload.
  ASSERT_EQ(SetGameMode(GAME_MODE_QUIZ), S_OK);
  WriteScenario("main-q",
                "label start\ncmd 34 (var 0x8001, int 1)\ncmd 102 (int 1000000, int 0)\n");
  CTWork_Adventure* first = RunToMain();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Frame());
  // The object made by "whole" is present when the slot is written, so its absence later is the
  // work of the reset and not of an empty save.
  ASSERT_EQ(AdvObject::g_AdvObjectManager.GetObjectCount(), 1u);
  // Set before the save, because the request travels in the slot file and is acted on by the load.
  first->SetSceneResetRequest(true);
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  STaskRequest request{Part()->adventureTask, 0, 1};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  ASSERT_TRUE(Frame());
  CTWork_Adventure* second = RunToMain();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Frame());
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "main-q");
  EXPECT_EQ(AdvObject::g_AdvObjectManager.GetObjectCount(), 0u);
  EXPECT_EQ(GetLocalScenarioVariables()->GetValues()[1], 8);  // 7 saved, then main-q's + 1
  // The load has used the request up; if it stayed set, the next save would carry it on and reset
  // the scene again.
  EXPECT_FALSE(second->GetSceneResetRequest());
}

TEST_F(AdventurePartTest, AChangedScenarioRestartsFromTheRestorePointOrAnew) {
  RegisterAdvPartBeginGame(&TestBeginGame);
  for (bool restorePoint : {true, false}) {
    SCOPED_TRACE(restorePoint);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    SetResumeSlot(0);
    ASSERT_NE(RunToMain(), nullptr);
    // Saved with the scene in slot 1. The name alone is not enough for a restart from the restore
    // point: its slot file must be there as well.
    ASSERT_EQ(g_LocalSceneParam.SetRestorePointName("rp"), S_OK);
    ASSERT_EQ(WriteSlotFileNow(1), S_OK);
    if (restorePoint) {
      // The file's presence is what decides here; its content does not matter, since TestBeginGame
      // just notes the slot and loads nothing.
      dir.write("Savedata/adv-a-3000.bin", "x");
    } else {
      // The first pass has written this file, so it must go before the case without a restore
      // point.
      std::remove((dir.path() / "Savedata/adv-a-3000.bin").string().c_str());
    }
    // The scenario changes after the save.
    WriteScenario("whole",
                  "label start\ncmd 34 (var 0x8001, int 9)\ncmd 102 (int 1000000, int 0)\n");
    // Resume slot 1 through a fresh part.
    STaskRequest request{Part()->adventureTask, 0, 1};
    // Two switches follow, each needing its own entry. This one is in place while the request is
    // notified, so the part is entered again with slot 1. TestBeginGame is registered right after
    // and catches the second switch, which the part makes on finding the scenario changed.
    RegisterAdvPartBeginGame(&BeginGameAgain);
    controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
    RegisterAdvPartBeginGame(&TestBeginGame);
    kp::platform::TakeRecordedMessageBoxes();
    g_beginSlot = 0xFFFFFFFF;
    ASSERT_TRUE(FramesUntil([&] { return g_beginSlot != 0xFFFFFFFF; }));
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find("シナリオファイルが更新されています。"), std::string::npos);
    // With the restore point's file present the game is to begin from slot 3000, without it from
    // slot 0, which is a new game.
    EXPECT_EQ(g_beginSlot, restorePoint ? 3000u : 0u);
    // The next pass has to save against the original text again, so the scenario, its name and the
    // restore point's name are put back.
    WriteScenario("whole", R"(label start
cmd 34 (var 0x8001, int 7)
cmd 132 (int 2, int 3, int 0, int 5, int 100, int 100, int 16, int 16, int 0, int 200, int 0xFFFFFF, int 1)
cmd 102 (int 1000000, int 0)
)");
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("whole"), S_OK);
    ASSERT_EQ(g_LocalSceneParam.SetRestorePointName(""), S_OK);
  }
}

TEST(WaitIconTest, TheKindFollowsTheModesTheWaitModeAndTheTextWaitFlag) {
  CTWork_Adventure w;
  struct Row {
    bool autoMode, skip, fast;
    DWORD waitMode;
    bool textWait;
    LONG kind;
  };
  // The rows run in order of precedence: auto mode wins over skip, skip over fast, and the wait
  // mode counts when none of them is on. In the first row all three are on and auto mode's kind 3
  // results; in the fourth none is, and wait mode 1 gives kind 6.
  const Row rows[] = {{true, true, true, 1, false, 3},    {false, true, true, 1, false, 4},
                      {false, false, true, 1, false, 5},  {false, false, false, 1, false, 6},
                      {false, false, false, 3, false, 1}, {false, false, false, 4, false, 2},
                      {false, false, false, 0, false, 8}, {false, false, false, 2, true, 0}};
  for (const Row& r : rows) {
    ASSERT_EQ(w.SetWaitMode(r.waitMode), S_OK);
    w.SetTextWaitFlag(r.textWait);
    EXPECT_EQ(w.PickWaitIconKind(r.autoMode, r.skip, r.fast), r.kind) << r.waitMode;
  }
  // The rows above use wait modes 0 to 4, so 5 is the first number past them.
  EXPECT_EQ(w.SetWaitMode(5), E_INVALIDARG);
  EXPECT_EQ(w.SetCurrentWindowIndex(1), E_INVALIDARG);
}

TEST(WaitIconTest, TheOptionBitsPickThePointOfTheAreaTheAnchorsPlaceTheIconThere) {
  using namespace AdvWindow;
  const RECT area{100, 200, 500, 300};  // 400 x 100
  // The options pick a point of the area, and the anchors say which part of the icon lies on it,
  // plus an offset. For the 20 x 10 icon the bottom right case gives 500 - 20 = 480 and 300 - 10 =
  // 290. The centre case gives 100 + 200 - 10 = 290 and 200 + 50 - 5 = 245. The last one starts at
  // the right edge: 500 + 2 = 502.
  struct Row {
    INT options;
    SSkinAnchor x, y;
    LONG expectedX, expectedY;
  } rows[] = {
      // Top left, the icon's start there, offsets added.
      {kWaitIconWindow, {kSkinAnchorBegin, 5}, {kSkinAnchorBegin, -3}, 105, 197},
      // Right and bottom of the area, the icon's end there (20 x 10 icon).
      {kWaitIconWindow | kWaitIconHRight | kWaitIconVBottom,
       {kSkinAnchorEnd, 0},
       {kSkinAnchorEnd, 0},
       480,
       290},
      // The centre, the icon centred on it.
      {kWaitIconScreen | kWaitIconHCenter | kWaitIconVCenter,
       {kSkinAnchorCenter, 0},
       {kSkinAnchorCenter, 0},
       290,
       245},
      // The right edge with the icon's start there: just past the area.
      {kWaitIconTextEnd | kWaitIconHRight, {kSkinAnchorBegin, 2}, {kSkinAnchorBegin, 0}, 502, 200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    SSkinWaitIcon icon{};
    icon.options = r.options;
    icon.x = r.x;
    icon.y = r.y;
    icon.width = 20;
    icon.height = 10;
    POINT at{};
    ASSERT_EQ(AdvPart::PlaceWaitIcon(area, icon, &at), S_OK);
    EXPECT_EQ(at.x, r.expectedX);
    EXPECT_EQ(at.y, r.expectedY);
  }
  // Anchor bits outside the three choices of each axis are refused.
  for (INT bad : {48, 768, 0x10 | 0x300}) {
    SSkinWaitIcon icon{};
    icon.options = bad;
    POINT at{};
    EXPECT_EQ(AdvPart::PlaceWaitIcon(area, icon, &at), E_INVALIDARG) << bad;
  }
}

TEST_F(AdventureTest, TheContextIsRefusedForAHostThatIsNoAdventure) {
  CTaskInfo*& task = kptest::TaskSlot();
  // The address of this int is handed to the scenario task as its host, where the adventure's
  // scenarios have an adventure.
  int notAnAdventure = 0;
  ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalScenarioVariables(),
                               GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                               GetAdvScriptCommandTable(), GetAdvScriptCommandCount(),
                               &ScriptStd_Skip, nullptr, &notAnAdventure),
            S_OK);
  SAdvScriptContext context;
  EXPECT_EQ(GetAdvScriptContext(task, &context), E_FAIL);
  // The task was given the address of a local, so it is stopped before that local goes out of
  // scope.
  task->Stop();
}

// The background stream list at the end of a body: read whole and checked
// before any variable changes; counts and indexes inside the local store;
// without sound a stream to open leaves its variable empty and its entry kept.
TEST_F(AdventureSaveTest, TheStreamListIsCheckedWholeBeforeAnyVariableChanges) {
  CTWork_Adventure* running = RunToMain();
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string body = SlotBody(dir, 1);
  const std::string head = body.substr(0, body.size() - 6);  // without the empty list
  // Builds a stream list as it stands in a body: the number of entries, then a sound and a
  // variable index for each, then the CRC over everything before it. The numbers go low byte
  // first, the CRC high byte first.
  auto list = [](const std::vector<std::pair<DWORD, DWORD>>& entries, bool breakCrc) {
    std::string bytes;
    auto u32 = [&](DWORD v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    u32(static_cast<DWORD>(entries.size()));
    for (const auto& [sound, index] : entries) {
      u32(sound);
      u32(index);
    }
    WORD crc = 0;
    Crc16Update(bytes.data(), bytes.size(), &crc);
    // Changing one bit makes the stored CRC differ from the computed one whatever the entries are.
    if (breakCrc) crc ^= 1;
    bytes.push_back(static_cast<char>(crc >> 8));
    bytes.push_back(static_cast<char>(crc));
    return bytes;
  };
  // Indexes run from 0 to the count minus 1, so the count itself is the smallest index outside the
  // store.
  const DWORD locals = GetLocalScenarioVariables()->GetCount();
  struct Row {
    const char* name;
    std::string tail;
    HRESULT expected;
  };
  // The two refusals have different codes: an index outside the store is reported as damaged scene
  // data, a wrong CRC with a code of its own.
  const Row rows[] = {
      {"no stream", list({{0, 1}}, false), S_OK},
      {"a stream to open", list({{3, 1}}, false), S_OK},
      {"index outside", list({{0, locals}}, false), MAKE_HRESULT_VALUE(0x80040205)},
      {"bad CRC", list({{0, 1}}, true), MAKE_HRESULT_VALUE(0x8007049C)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 42 is neither of the values expected later, so each outcome can be told apart: 7 means the
    // body's variables were read, 0 that the list was applied as well, and 42 that the load
    // stopped before either.
    GetLocalScenarioVariables()->GetValues()[1] = 42;
    CTWork_Adventure fresh;
    AdventureProcedures::UseTasks(&fresh, running->GetMultiScreenTask(),
                                  running->GetScenarioTask());
    HANDLE file = OpenBytes(dir, "body.bin", head + row.tail);
    const HRESULT hr = fresh.LoadState(file);
    CloseHandle(file);
    AdventureProcedures::UseTasks(&fresh, nullptr, nullptr);
    EXPECT_EQ(hr, row.expected);
    if (SUCCEEDED(hr)) {
      // The list was accepted, so index 1 has its entry even where the sound is 0 or could not be
      // opened.
      EXPECT_EQ(fresh.BackgroundStreams().count(1), 1u);
    } else {
      EXPECT_TRUE(fresh.BackgroundStreams().empty());
    }
    // The saved value of x (7) was read; the list cleared slot 1 only when
    // it was whole and accepted.
    EXPECT_EQ(GetLocalScenarioVariables()->GetValues()[1], SUCCEEDED(hr) ? 0 : 7);
  }
}

TEST_F(AdventurePartTest, TheTitleQuestionAnsweredYesEndsThePartToTheTitle) {
  CTWork_Adventure* w = RunToMain();
  ASSERT_NE(w, nullptr);
  RegisterAdvPartTitleEntry(&TestTitleEntry);
  g_titleEntered = 0;
  g_GameSystemInf.SetConfirmEnabled(7, false);  // the question answers yes at once
  w->SetDialogResult(11);
  // Puts the adventure where it would be after a menu closed with result 11, without having to run
  // the menu.
  SetTaskProcedure(w->GetOwnTask(), &AdventureProcedures::MenuDispatch, nullptr);
  ASSERT_TRUE(Frame());
  // From here each frame moves the task on by one procedure: the dispatch leads to the question,
  // the question to its wait, and the wait, already answered, to the end.
  EXPECT_EQ(w->GetOwnTask()->GetProcedure(), &AdventureProcedures::TitleAsk);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(w->GetOwnTask()->GetProcedure(), &AdventureProcedures::TitleWait);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(w->GetOwnTask()->GetProcedure(), &AdventureProcedures::EndStart);
  // Emptied here so that the check below looks at lines logged during the end alone.
  graphics_test::Lines().clear();
  ASSERT_TRUE(FramesUntil([&] { return g_titleEntered == 1; }));
  // The end clears the adventure's stored scene, never the running manager's.
  for (const std::string& l : graphics_test::Lines())
    EXPECT_EQ(l.find("AdvObject/Manager.cpp"), std::string::npos) << l;
  // The confirmation setting is process-wide, so it is switched on again for the tests that
  // follow.
  g_GameSystemInf.SetConfirmEnabled(7, true);
}
