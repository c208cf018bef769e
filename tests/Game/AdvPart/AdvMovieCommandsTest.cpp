// The movie commands run from a scenario: the full-screen movie to its end
// (or past a missing file), the movie textures opened, queried, started,
// stopped, waited for and shown, the movie mosaic's source taken by a start
// and by a screen switch, and a save with movie textures and a mosaic source
// that loads and saves the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Game/AdvPart/KymWorks.h"
#include "Lib/app/HdDataFolder.h"
#include "d3d9/D3D9.h"
#include "dshow/DShow.h"
#include "support/MovieFixtures.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "window/MessageBox.h"

namespace {

TaskResult BeginGameAgain(CTaskInfo* task) { return AdvPartEntry(task); }

using AdvPart::ADV_SLOT_MOVIE_MOSAIC;
using AdvPart::ADV_SLOT_MOVIE_TEXTURE_1;
using AdvPart::ADV_SLOT_MOVIE_TEXTURE_2;

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("movie", "cmd 172 (int 1, int 0, int 1000)\n");
  s.Add("movie_missing", "cmd 172 (int 9, int 1, int 256)\n");
  s.Add("open0", "cmd 392 (int 0, str \"mov.bin\", int 0x50, int 0)\n");
  s.Add("open1", "cmd 392 (int 1, str \"loop.bin\", int 0x60, int 0)\n");
  s.Add("open_long", "cmd 392 (int 0, str \"abcdefghijklmnopqrstuvwxy.bin\", int 0, int 0)\n");
  s.Add("open_outside", "cmd 392 (int 0, str \"../mov.bin\", int 0, int 0)\n");
  s.Add("open_missing", "cmd 392 (int 0, str \"none.bin\", int 0x50, int 0)\n");
  s.Add("ready0", "cmd 393 (int 0)\n");
  s.Add("ready1", "cmd 393 (int 1)\n");
  s.Add("start0", "cmd 394 (int 0, int 0, int 0, int 250)\n");
  s.Add("start0_loop", "cmd 394 (int 0, int 0, int 1, int 255)\n");
  s.Add("start1_loop", "cmd 394 (int 1, int 0, int 1, int 200)\n");
  s.Add("stop0_fade", "cmd 395 (int 0, int 500, int 0)\n");
  s.Add("stop0_wait", "cmd 395 (int 0, int 0, int 1)\n");
  s.Add("stop1", "cmd 395 (int 1, int 0, int 0)\n");
  s.Add("wait0", "cmd 396 (int 0)\n");
  s.Add("wait1", "cmd 396 (int 1)\n");
  s.Add("show0", "cmd 397 (int 0, int 1)\n");
  s.Add("hide0", "cmd 397 (int 0, int 0)\n");
  s.Add("swap", "cmd 398 ()\n");
  s.Add("switch", "cmd 400 op=100 ()\n");
  return s.str();
}

class AdvMovieCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    kp::platform::SetDefaultMovieFreeRunning(true);
    std::vector<BYTE> blob;
    ASSERT_TRUE(KpMakePixelShaderBlob("textureConst", &blob));
    dir.write("sh/texture_2_0.pso", std::string(blob.begin(), blob.end()));
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    Copy(movietest::Silent("mpeg1"), "mov.bin");
    Copy(movietest::Silent("mpeg1"), "kp0001.bin");
    Copy(movietest::Silent("vp8"), "loop.bin");
    StartAdventure(Scenario());
  }
  void TearDown() override {
    DestroyMoviePlayer();
    kp::platform::SetDefaultMovieFreeRunning(false);
    AdvCommandFixture::TearDown();
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE);
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC);
    SetHdDataFolder("");
  }
  void Copy(const std::filesystem::path& from, const std::string& name) {
    std::filesystem::copy_file(from, dir.path() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  CTaskInfo*& Movie(int slot) {
    return adventure->TaskSlot(slot != 0 ? ADV_SLOT_MOVIE_TEXTURE_2 : ADV_SLOT_MOVIE_TEXTURE_1);
  }
  CTaskInfo* Mosaic() { return adventure->TaskSlot(ADV_SLOT_MOVIE_MOSAIC); }
  DWORD ActiveBase() {
    return dynamic_cast<CMultiScreenTask*>(adventure->GetMultiScreenTask())->GetActiveBase();
  }
  // Runs the label to its end (x = 1) within limit frames.
  bool RunToEnd(const char* label, int limit = 400) {
    return Run(label) && FramesUntil([&] { return X() == 1; }, limit);
  }
  // Opens slot 0 and runs until it has opened.
  void Open0() {
    ASSERT_TRUE(RunToEnd("open0"));
    ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(Movie(0)); }));
  }
};

// 172: the volume is held at 256, the script waits for the movie's end; a
// missing file shows its box and the script goes on.
TEST_F(AdvMovieCommandsTest, TheFullScreenMovieIsWaitedForAndAMissingOneIsPassed) {
  ASSERT_TRUE(Run("movie"));
  AdvPart::CKymWork_Movie* work = nullptr;
  ASSERT_EQ(AdvPart::GetCommandWorkAs(scenario->GetCommandWork(), &work), S_OK);
  CTWork_Movie* movie = nullptr;
  ASSERT_EQ(GetTaskWork(work->movieTask, &movie), S_OK);
  EXPECT_EQ(movie->m_volume, 256u);
  EXPECT_FALSE(movie->m_skippable);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2000));
  EXPECT_EQ(GetMoviePlayer(), nullptr);

  kp::platform::TakeRecordedMessageBoxes();
  ASSERT_TRUE(RunToEnd("movie_missing", 10));
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind(
                "ムービーファイルを開くことができませんでした。スキップします。\nfile=\"", 0),
            0u)
      << boxes[0].text;
}

// 392 and 393: the active layer's base joins the priority; the task opens
// on its own; names that are too long or leave the data folder fail.
TEST_F(AdvMovieCommandsTest, OpenTakesTheActiveLayerAndReadyTellsWhenItHasOpened) {
  ASSERT_TRUE(RunToEnd("ready0"));
  EXPECT_EQ(Rv(), 0);  // empty slot
  ASSERT_TRUE(Run("open0"));
  ASSERT_NE(Movie(0), nullptr);
  EXPECT_EQ(Movie(0)->GetDrawPriority(), 0x50u | ActiveBase());
  EXPECT_FALSE(Movie(0)->IsVisible());
  EXPECT_EQ(Movie(0)->GetParent(), adventure->GetOwnTask()->GetParent());
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(Movie(0)); }));
  ASSERT_TRUE(RunToEnd("ready0"));
  EXPECT_EQ(Rv(), 1);
  for (const char* label : {"open_long", "open_outside"}) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(Run(label));
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
  }
}

// 394 waits until the movie has opened, then starts it and hands it to the
// mosaic, and the next command runs in that frame; 396 on it waits for its
// end, on an empty slot not at all.
TEST_F(AdvMovieCommandsTest, StartWaitsForTheOpenAndWaitEndsWithTheMovie) {
  ASSERT_TRUE(Run("open0"));
  ASSERT_TRUE(Run("start0"));
  for (int frame = 0; frame < 50 && X() == 0; ++frame) {
    EXPECT_EQ(GetMovieMosaicSource(Mosaic()), nullptr) << frame;  // still waiting
    ASSERT_TRUE(Frame());
  }
  ASSERT_EQ(X(), 1);
  EXPECT_TRUE(IsMovieTextureTaskActive(Movie(0)));
  EXPECT_EQ(AsMovieTextureTask(Movie(0))->Work().m_alpha, 250);  // read after the wait
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), Movie(0));
  CTaskInfo* task = Movie(0);
  ASSERT_TRUE(RunToEnd("wait0", 2000));
  EXPECT_TRUE(Movie(0) != task || !task->IsActive());  // a released task is not read
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), nullptr);  // let go before it stopped
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Movie(0), nullptr);

  ASSERT_TRUE(Run("wait1"));
  EXPECT_TRUE(FramesUntil([&] { return X() == 1; }, 1));
}

// An open into a slot that holds a movie lets that movie go, its graph with
// it: the task is the same, hidden and opened anew, and a wait ends with the
// second movie, started or not.
TEST_F(AdvMovieCommandsTest, AnOpenIntoAFilledSlotReplacesItsMovie) {
  const DWORD graphs = kp::platform::MovieGraphCount();
  for (bool startAgain : {false, true}) {
    SCOPED_TRACE(startAgain);
    Open0();
    ASSERT_TRUE(RunToEnd("start0"));
    CTaskInfo* first = Movie(0);
    ASSERT_TRUE(FramesUntil(
        [&] { return AsMovieTextureTask(first)->Work().HasFlags(MOVIE_TEXTURE_PLAYING); }));
    EXPECT_TRUE(first->IsVisible());
    ASSERT_TRUE(RunToEnd("open0"));
    ASSERT_EQ(Movie(0), first);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_FALSE(AsMovieTextureTask(first)->Work().HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED));
    ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(first); }));
    EXPECT_EQ(kp::platform::MovieGraphCount(), graphs + 1);
    if (startAgain) {
      ASSERT_TRUE(RunToEnd("start0"));
    }
    ASSERT_TRUE(RunToEnd("wait0", 2000));
    ASSERT_TRUE(Frame());  // the stopped task is released, and its graph
    EXPECT_EQ(Movie(0), nullptr);
    EXPECT_EQ(kp::platform::MovieGraphCount(), graphs);
  }
}

// A movie that cannot be opened is never ready: the start ends without it.
TEST_F(AdvMovieCommandsTest, StartOfAMovieThatCannotOpenEnds) {
  ASSERT_TRUE(Run("open_missing"));
  ASSERT_TRUE(RunToEnd("start0", 20));
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), nullptr);
}

// 395: a stop already asked for is not waited for; the mosaic lets go.
TEST_F(AdvMovieCommandsTest, PlayDropsItsWaitWhenAStopWasAlreadyAskedFor) {
  Open0();
  ASSERT_TRUE(RunToEnd("start0_loop"));
  ASSERT_TRUE(FramesUntil(
      [&] { return AsMovieTextureTask(Movie(0))->Work().HasFlags(MOVIE_TEXTURE_PLAYING); }));
  ASSERT_TRUE(RunToEnd("stop0_fade", 2));
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), nullptr);
  ASSERT_TRUE(RunToEnd("stop0_wait", 2));  // the fade still runs
  EXPECT_FALSE(IsMovieTextureFinished(Movie(0)));
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureFinished(Movie(0)); }, 100));
}

// 397: shown moves the movie to the second layer and shows it; hidden hides.
TEST_F(AdvMovieCommandsTest, ShowMovesTheMovieToTheSecondLayer) {
  ASSERT_TRUE(RunToEnd("show0"));  // empty slot: nothing
  Open0();
  SetTaskDrawPriority(Movie(0), 0x1000050);
  ASSERT_TRUE(RunToEnd("show0"));
  EXPECT_EQ(Movie(0)->GetDrawPriority(), 0x8000050u);
  EXPECT_TRUE(Movie(0)->IsVisible());
  ASSERT_TRUE(RunToEnd("hide0"));
  EXPECT_FALSE(Movie(0)->IsVisible());
}

// 400: the mosaic drops its source and takes the first movie that plays on
// the layer being switched to.
TEST_F(AdvMovieCommandsTest, ASwitchGivesTheMosaicTheMovieOfTheLayerSwitchedTo) {
  Open0();
  ASSERT_TRUE(RunToEnd("start0_loop"));
  ASSERT_EQ(GetMovieMosaicSource(Mosaic()), Movie(0));
  ASSERT_TRUE(RunToEnd("switch"));  // the movie is on the layer shown now
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), nullptr);
  ASSERT_TRUE(FramesUntil(
      [&] {
        return IsMultiScreenFadeIdle(
            dynamic_cast<CMultiScreenTask*>(adventure->GetMultiScreenTask()));
      },
      50));
  ASSERT_TRUE(RunToEnd("switch"));  // now it is on the layer switched to
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), Movie(0));
}

// The save of a looping movie with a still picture number, a stopped one and
// the mosaic's source: loaded into a new adventure, the same bytes again; the
// stopped movie stays stopped, the looping one plays.
TEST_F(AdvMovieCommandsTest, MoviesAndTheMosaicSourceComeBackThroughALoadAndSaveTheSame) {
  Open0();
  ASSERT_TRUE(RunToEnd("start0"));
  ASSERT_TRUE(RunToEnd("open1"));
  ASSERT_TRUE(RunToEnd("start1_loop", 50));
  ASSERT_EQ(GetMovieMosaicSource(Mosaic()), Movie(0));
  ASSERT_TRUE(FramesUntil(
      [&] { return AsMovieTextureTask(Movie(0))->Work().HasFlags(MOVIE_TEXTURE_PLAYING); }));
  // Slot 0 stops; the mosaic takes slot 1 through a switch over.
  ASSERT_TRUE(RunToEnd("stop0_fade", 2));
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureFinished(Movie(0)); }, 100));
  ASSERT_TRUE(AttachMovieMosaicSource(Mosaic(), Movie(1)));
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string saved = advtest::SlotBody(dir, 1);
  ASSERT_FALSE(saved.empty());
  // A changed byte in the movie section is the scene data damaged.
  {
    const size_t name = saved.find("loop.bin");
    ASSERT_NE(name, std::string::npos);
    std::string broken = saved;
    broken[name] = 'L';
    dir.write("broken.bin", broken);
    HANDLE file =
        CreateFileA((dir.enginePath() + "broken.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    AdvPart::CTWork_Adventure fresh;
    AdvPart::AdventureProcedures::UseTasks(&fresh, adventure->GetMultiScreenTask(),
                                           adventure->GetScenarioTask());
    EXPECT_EQ(fresh.LoadState(file), MAKE_HRESULT_VALUE(0x80040205));
    CloseHandle(file);
    AdvPart::AdventureProcedures::UseTasks(&fresh, nullptr, nullptr);
    EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE), nullptr);
  }

  // The adventure starts again from slot 1 through the part task.
  RegisterAdvPartBeginGame(&BeginGameAgain);
  STaskRequest request{adventure->GetOwnTask(), 0, 1};
  controller.GetRoot()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  ASSERT_TRUE(Frame());
  adventure = nullptr;
  ASSERT_TRUE(FramesUntil([&] { return AdventureAtMain(); }));
  RegisterAdvPartBeginGame(nullptr);
  ASSERT_NE(Movie(0), nullptr);
  ASSERT_NE(Movie(1), nullptr);
  EXPECT_TRUE(IsMovieTextureOpened(Movie(0)));
  EXPECT_FALSE(AsMovieTextureTask(Movie(0))->Work().HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED));
  EXPECT_TRUE(IsMovieTextureTaskActive(Movie(1)));
  EXPECT_EQ(AsMovieTextureTask(Movie(1))->Work().m_alpha, 200);
  EXPECT_EQ(GetMovieMosaicSource(Mosaic()), Movie(1));
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE), nullptr);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC), nullptr);
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  EXPECT_EQ(advtest::SlotBody(dir, 2), saved);
  SetResumeSlot(0);
  // The body reader's fuzz seed (renewed with KP_WRITE_SEEDS set).
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/movies.bin",
                      std::ios::binary);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

}  // namespace
