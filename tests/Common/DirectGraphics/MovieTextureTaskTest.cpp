// The movie texture task and the movie mosaic task in a running scene: play
// and stop answers, fades, looping, uploads, the still picture, and both
// save sections (bytes, damage, restore).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/AdvObject/SceneTestSupport.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieRender.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/GameRes/GameGlobal.h"
#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "support/MovieFixtures.h"
#include "support/TaskSlot.h"
#include "win32/Win32File.h"

namespace {

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
constexpr REFERENCE_TIME kFrame = 10000000 / 30;
// A moment just after the frame's presentation time.
constexpr REFERENCE_TIME Due(LONGLONG frame) { return frame * 10000000 / 30 + 1000; }

template <bool Recording>
class MovieSceneFixture : public scenetest::SceneFixture<Recording> {
 protected:
  using Base = scenetest::SceneFixture<Recording>;
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    std::vector<BYTE> blob;
    ASSERT_TRUE(KpMakePixelShaderBlob("textureConst", &blob));
    shaders.write("sh/texture_2_0.pso", std::string(blob.begin(), blob.end()));
    savedDataFolder = GetDataFolder();
    ASSERT_TRUE(SetDataFolder(shaders.enginePath().c_str()));
    clock = kp::platform::CreateManualClock();
    kp::platform::SetDefaultMovieSyncSource(clock);
    Copy(movietest::Silent("theora"), "kp0101.bin");
    Copy(movietest::Silent("mpeg4"), "kp0102.bin");
  }
  void TearDown() override {
    for (CTaskInfo*& slot : slots) slot = nullptr;
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE);
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC);
    Base::TearDown();
    kp::platform::SetDefaultMovieSyncSource(nullptr);
    if (clock) clock->Release();
    if (!savedDataFolder.empty()) SetDataFolder(savedDataFolder.c_str());
  }
  void Copy(const std::filesystem::path& from, const std::string& name) {
    std::filesystem::copy_file(from, this->folder.path() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  CMovieTextureTask* Create(int slot, const char* name = "kp0101.bin", INT still = 0) {
    EXPECT_EQ(CreateMovieTextureTask(&slots[slot], this->parent, name, 0x1000050, false, 0, still),
              S_OK);
    return AsMovieTextureTask(slots[slot]);
  }
  // Frames until the condition holds (at most 400).
  template <class Pred>
  // Frames until pred holds; gives up after 400 frames and at least 300 s, so
  // that a free-running movie gets its real time on a slow (sanitized) build.
  bool FramesUntil(Pred pred) {
    const DWORD start = GetTickCount();
    for (int i = 0; i < 400 || GetTickCount() - start < 300000; ++i) {
      if (pred()) return true;
      if (!this->Frame()) return false;
      Sleep(1);
    }
    return pred();
  }
  HANDLE Open(bool write, const std::string& name = "section.bin") {
    const std::string path = this->folder.enginePath() + name;
    return write ? CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr)
                 : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string SaveBoth(CTaskInfo* mosaic, const std::string& name) {
    HANDLE file = Open(true, name);
    EXPECT_EQ(SaveMovieTextureSection(slots, 2, file), S_OK);
    EXPECT_EQ(SaveMovieMosaicSection(mosaic, slots, 2, file), S_OK);
    CloseHandle(file);
    return this->folder.read(name);
  }

  kptest::TempDir shaders;
  std::string savedDataFolder;
  kp::platform::IManualClock* clock = nullptr;
  CTaskInfo* slots[2] = {nullptr, nullptr};
};

typedef MovieSceneFixture<true> MovieTextureTaskTest;

TEST_F(MovieTextureTaskTest, PlayAndStopAnswerByState) {
  CMovieTextureTask* task = Create(0);
  ASSERT_NE(task, nullptr);
  EXPECT_FALSE(task->IsVisible());                       // linked, not shown
  EXPECT_EQ(PlayMovieTexture(task, 0, false, 255), -1);  // not opened yet
  EXPECT_EQ(StopMovieTexture(task, 0), -1);
  EXPECT_TRUE(IsMovieTextureFinished(task));  // no play asked for
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  EXPECT_EQ(PlayMovieTexture(task, 0, false, 300), 1);
  EXPECT_EQ(PlayMovieTexture(task, 0, false, 255), 0);
  EXPECT_FALSE(IsMovieTextureFinished(task));
  EXPECT_EQ(StopMovieTexture(task, 0), -1);  // asked to play, not playing yet
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(task->IsVisible());
  EXPECT_EQ(task->Work().m_level, 255);
  EXPECT_EQ(task->Work().m_alpha, 255);  // 300 held at 255
  EXPECT_EQ(StopMovieTexture(task, 0), 1);
  EXPECT_EQ(StopMovieTexture(task, 0), 0);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureFinished(task); }));
  EXPECT_FALSE(task->IsVisible());
  EXPECT_TRUE(WaitMovieTextureFinished(task));
  EXPECT_FALSE(task->IsActive());
  EXPECT_TRUE(WaitMovieTextureFinished(nullptr));
}

TEST_F(MovieTextureTaskTest, AStopDuringTheFadeInFadesFromTheLevelReached) {
  CMovieTextureTask* task = Create(0);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 1000, true, 200), 1);
  ASSERT_TRUE(Frame(0));  // start player and fade-in
  EXPECT_EQ(task->Work().m_level, 0);
  // The game clock moves at most 100 ms a frame.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Frame(100));
  const INT reached = task->Work().m_level;
  EXPECT_EQ(reached, 255 * 400 / 1000);
  ASSERT_EQ(StopMovieTexture(task, 500), 1);
  ASSERT_TRUE(Frame(100));
  ASSERT_TRUE(Frame(100));
  EXPECT_EQ(task->Work().m_level, reached - reached * 200 / 500);
  EXPECT_TRUE(task->Work().HasFlags(MOVIE_TEXTURE_FADING));
  // A step past the end lands on the target and hands over in that frame.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(task->Work().m_level, 0);
  EXPECT_FALSE(task->Work().HasFlags(MOVIE_TEXTURE_FADING));
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureFinished(task); }));
}

TEST_F(MovieTextureTaskTest, UploadsOnlyWhenThePositionAdvances) {
  CMovieTextureTask* task = Create(0);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, false, 255), 1);
  // Frame 0 handed over by the renderer and uploaded.
  ASSERT_TRUE(FramesUntil([&] { return task->Work().m_lastRendered >= 1; }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  const DWORD uploads = task->Work().m_uploads;
  EXPECT_LE(uploads, 2u);  // frame 0 (perhaps before and after it arrived)
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(task->Work().m_uploads, uploads);  // the clock stands still: nothing new
  clock->Set(Due(1));
  ASSERT_TRUE(FramesUntil([&] { return task->Work().m_lastFrame == 1; }));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Frame());
  const DWORD advanced = task->Work().m_uploads;
  EXPECT_GT(advanced, uploads);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(task->Work().m_uploads, advanced);  // nothing new again
  // Played once: the last frame stays, the movie finishes.
  clock->Set(40 * kFrame);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureFinished(task); }));
  EXPECT_EQ(task->Work().m_lastFrame, 29);
  EXPECT_NE(task->Work().m_videoTexture, nullptr);
  EXPECT_TRUE(task->IsVisible());
}

TEST_F(MovieTextureTaskTest, ALoopingMovieNeverFinishesByItself) {
  kp::platform::SetDefaultMovieFreeRunning(true);
  CMovieTextureTask* task = Create(0);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, true, 255), 1);
  // Two rewinds: seen as the position going back, or, where the movie runs
  // through whole between two frames of a slow (sanitized) build, as more
  // frames handed over than two runs of its 30 hold.
  DWORD rewinds = 0;
  LONGLONG last = 0;
  ASSERT_TRUE(FramesUntil([&] {
    LONGLONG at = 0;
    if (!task->Work().m_player) return false;
    task->Work().m_player->GetCurrentFrame(&at);
    if (at < last) ++rewinds;
    last = at;
    return rewinds >= 2 || task->Work().m_player->GetFramesRendered() > 2 * 30;
  }));
  EXPECT_FALSE(IsMovieTextureFinished(task));
  kp::platform::SetDefaultMovieFreeRunning(false);
}

TEST_F(MovieTextureTaskTest, RefusesNamesThatDoNotFitOrLeaveTheFolder) {
  for (const char* name : {"a-name-of-twenty-five-b.bin", "..\\kp0101.bin", "sub/../../x.bin",
                           "\\kp0101.bin", "C:kp0101.bin", ""}) {
    EXPECT_EQ(CreateMovieTextureTask(&slots[0], parent, name, 0, false, 0, 0), E_INVALIDARG)
        << name;
    EXPECT_EQ(slots[0], nullptr);
  }
  EXPECT_TRUE(IsMovieTextureNameAllowed("movie\\kp0101.bin"));
  EXPECT_TRUE(IsMovieTextureNameAllowed("\x83\x5C.bin"));  // a trail byte of 0x5C is no separator
  // A missing file finishes the movie, so a wait on it ends.
  CMovieTextureTask* task = Create(0, "kp9999.bin");
  ASSERT_TRUE(FramesUntil([&] { return task->Work().m_finished; }));
  EXPECT_FALSE(IsMovieTextureOpened(task));
  EXPECT_EQ(PlayMovieTexture(task, 0, false, 255), -1);
}

TEST_F(MovieTextureTaskTest, TheSectionWritesOneEntryPerSlot) {
  CMovieTextureTask* task = Create(1, "kp0102.bin", 3);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, true, 0x80), 1);
  HANDLE file = Open(true);
  ASSERT_EQ(SaveMovieTextureSection(slots, 2, file), S_OK);
  CloseHandle(file);
  const std::string bytes = folder.read("section.bin");
  std::string expected(
      "\x01\x00\x00\x00"
      "M"
      "m",
      6);
  expected += std::string(
      "\x50\x00\x00\x01"
      "\x00\x00\x00\x00",
      8);                                          // draw, separate priority
  expected += std::string("\x01\x01\x00\x80", 4);  // playing, looping, separate, alpha
  expected += std::string("\x0A\x00\x00\x00", 4) + "kp0102.bin";
  expected += std::string("\x03\x00\x00\x00", 4);
  ASSERT_EQ(bytes.size(), expected.size() + 2);  // and the CRC
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);

  // Damage: a CRC that does not match, a name longer than 24 bytes, a name
  // that leaves the data folder; none leaves a record behind.
  std::string badCrc = bytes;
  badCrc.back() ^= 1;
  std::string longName = bytes;
  longName.replace(longName.find('\x0A'), 1, "\x19");
  std::string outside = bytes;
  outside.replace(outside.find("kp0102"), 3, "..\\");
  for (const std::string& damaged : {badCrc, longName, outside}) {
    folder.write("damaged.bin", damaged);
    HANDLE in = Open(false, "damaged.bin");
    EXPECT_EQ(LoadMovieTextureSection(2, in), kBroken);
    CloseHandle(in);
    EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE), nullptr);
  }
}

TEST_F(MovieTextureTaskTest, SaveLoadSaveKeepsLoopingStoppedAndMosaicSource) {
  CTaskInfo*& mosaic = kptest::TaskSlot();
  ASSERT_EQ(CreateMovieMosaicTask(&mosaic), S_OK);
  CMovieTextureTask* looping = Create(0, "kp0101.bin", 2);
  CMovieTextureTask* stopped = Create(1, "kp0102.bin");
  ASSERT_TRUE(
      FramesUntil([&] { return IsMovieTextureOpened(looping) && IsMovieTextureOpened(stopped); }));
  ASSERT_EQ(PlayMovieTexture(looping, 0, true, 200), 1);
  ASSERT_EQ(PlayMovieTexture(stopped, 0, false, 100), 1);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  ASSERT_EQ(StopMovieTexture(stopped, 0), 1);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureFinished(stopped); }));
  ASSERT_TRUE(AttachMovieMosaicSource(mosaic, looping));
  const std::string first = SaveBoth(mosaic, "first.bin");

  // The game ends them; the load brings them back.
  ClearMovieMosaicSource(mosaic);
  for (CTaskInfo*& slot : slots) {
    EndTask(slot);
    slot = nullptr;
  }
  ASSERT_TRUE(Frame());
  HANDLE in = Open(false, "first.bin");
  ASSERT_EQ(LoadMovieTextureSection(2, in), S_OK);
  ASSERT_EQ(LoadMovieMosaicSection(2, in), S_OK);
  CloseHandle(in);
  ASSERT_EQ(CreateMovieTexturesFromSave(slots, parent), S_OK);
  EXPECT_TRUE(AreRestoredMovieTexturesOpening(slots, 2));
  ASSERT_TRUE(FramesUntil([&] { return !AreRestoredMovieTexturesOpening(slots, 2); }));
  ResumeMovieTexturesFromSave(slots, 2);
  RestoreMovieMosaicSource(mosaic, slots, 2);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE), nullptr);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC), nullptr);
  EXPECT_EQ(GetMovieMosaicSource(mosaic), slots[0]);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(AsMovieTextureTask(slots[0])->Work().HasFlags(MOVIE_TEXTURE_PLAYING));
  // The stopped movie stays stopped.
  EXPECT_FALSE(AsMovieTextureTask(slots[1])->Work().HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED));
  EXPECT_FALSE(slots[1]->IsVisible());
  EXPECT_EQ(SaveBoth(mosaic, "second.bin"), first);
}

TEST_F(MovieTextureTaskTest, AOneShotRestoreShowsTheEndAndCompletes) {
  CMovieTextureTask* task = Create(0, "kp0102.bin");
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, false, 255), 1);
  ASSERT_TRUE(Frame());
  const std::string bytes = SaveBoth(nullptr, "oneshot.bin");
  EndTask(slots[0]);
  slots[0] = nullptr;
  ASSERT_TRUE(Frame());
  HANDLE in = Open(false, "oneshot.bin");
  ASSERT_EQ(LoadMovieTextureSection(2, in), S_OK);
  CloseHandle(in);
  ASSERT_EQ(CreateMovieTexturesFromSave(slots, parent), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return !AreRestoredMovieTexturesOpening(slots, 2); }));
  ResumeMovieTexturesFromSave(slots, 2);
  // The last two frames are due one frame apart, then the movie completes.
  ASSERT_TRUE(FramesUntil([&] {
    clock->Advance(kFrame);
    return IsMovieTextureFinished(slots[0]);
  }));
  EXPECT_GE(AsMovieTextureTask(slots[0])->Work().m_lastFrame, 28);
}

TEST_F(MovieTextureTaskTest, ThePauseBroadcastStopsAndLoadsTheStill) {
  ASSERT_NO_FATAL_FAILURE(MakeContainer("bg0000.4ag", {scenetest::Flat(64, 32, 0xFF336699)}));
  CMovieTextureTask* task = Create(0, "kp0101.bin", 1);
  ASSERT_TRUE(MovieTextureHasStill(task));
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, false, 255), 1);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(task->Notify(TASK_NOTIFY_QUERY, 0), 0);  // no still yet
  task->Notify(TASK_NOTIFY_BROADCAST_14, 0);
  EXPECT_NE(task->GetStillVideoTexture(), nullptr);
  EXPECT_EQ(task->Notify(TASK_NOTIFY_QUERY, 0), 0);  // a still without mosaic areas
  task->Notify(TASK_NOTIFY_BROADCAST_15, 1);
  CMovieTextureTask* plain = Create(1);
  EXPECT_FALSE(MovieTextureHasStill(plain));
  EXPECT_EQ(MovieTextureLoadStill(plain), S_FALSE);
}

// A still that cannot be read is logged with its container, and the pause
// goes on: no later failure names the container.
TEST_F(MovieTextureTaskTest, AStillThatCannotBeReadIsLetPass) {
  ASSERT_NO_FATAL_FAILURE(MakeContainer("bg0000.4ag", {scenetest::Flat(64, 32, 0xFF336699)}));
  std::filesystem::resize_file(this->folder.path() / "bg0000.4ag", 16);
  CMovieTextureTask* task = Create(0, "kp0101.bin", 1);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, false, 255), 1);
  ASSERT_TRUE(Frame());
  NoteDataFileFailure(nullptr, S_OK);
  task->Notify(TASK_NOTIFY_BROADCAST_14, 0);
  EXPECT_EQ(task->GetStillVideoTexture(), nullptr);
  EXPECT_TRUE(scenetest::Logged("bg0000.4ag"));
  EXPECT_EQ(TakeAnyDataFileFailure().path, "");
  task->Notify(TASK_NOTIFY_BROADCAST_15, 1);
}

TEST_F(MovieTextureTaskTest, CaptureDrawsTheStillOrNothing) {
  CMovieTextureTask* task = Create(0);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, false, 255), 1);
  ASSERT_TRUE(FramesUntil([&] { return task->Work().m_uploads > 0; }));
  ASSERT_EQ(controller.SetDrawMode(2), S_OK);
  const size_t before = recorder->Calls().size();
  EXPECT_EQ(MovieTextureDraw(task), TaskResult::Continue);
  EXPECT_EQ(recorder->Calls().size(), before);  // no still: nothing drawn
  ASSERT_EQ(controller.SetDrawMode(0), S_OK);
  EXPECT_EQ(MovieTextureDraw(task), TaskResult::Continue);
  EXPECT_GT(recorder->Calls().size(), before);
}

// --- the mosaic task --------------------------------------------------------------------------

INT_PTR AnswerAreas(CTaskInfo*, DWORD code, INT_PTR) {
  static CEsMosaicArea areas;
  if (code != TASK_NOTIFY_QUERY) return 0;
  if (!areas.IsCreated()) {
    areas.Create(4, 1024, 1024);
    SMosaicAreaShape centre{0, {100, 100, 10, 10}, 0.0f};
    SMosaicAreaShape corner{1, {0, 0, 20, 20}, 0.0f};
    areas.Add(&centre);
    areas.Add(&corner);
  }
  return reinterpret_cast<INT_PTR>(&areas);
}

TEST_F(MovieTextureTaskTest, MosaicSourceAndSection) {
  CTaskInfo*& mosaic = kptest::TaskSlot();
  ASSERT_EQ(CreateMovieMosaicTask(&mosaic), S_OK);
  CTaskInfo* a = CreateTask(KP_HERE, nullptr, "a");
  CTaskInfo* b = CreateTask(KP_HERE, nullptr, "b");
  EXPECT_FALSE(AttachMovieMosaicSource(nullptr, a));
  EXPECT_TRUE(AttachMovieMosaicSource(mosaic, a));
  EXPECT_FALSE(AttachMovieMosaicSource(mosaic, b));  // one source at a time
  EXPECT_FALSE(DetachMovieMosaicSource(mosaic, b));
  EXPECT_TRUE(DetachMovieMosaicSource(mosaic, a));
  EXPECT_EQ(GetMovieMosaicSource(mosaic), nullptr);

  // Saved index: -1 without a task, 0 without a source or with one in no slot.
  auto saved = [&](CTaskInfo* m, CTaskInfo* s0, CTaskInfo* s1) {
    CTaskInfo* s[2] = {s0, s1};
    HANDLE file = Open(true);
    EXPECT_EQ(SaveMovieMosaicSection(m, s, 2, file), S_OK);
    CloseHandle(file);
    const std::string bytes = folder.read("section.bin");
    return static_cast<int>(static_cast<BYTE>(bytes[0]) | static_cast<BYTE>(bytes[1]) << 8 |
                            static_cast<BYTE>(bytes[2]) << 16 | static_cast<BYTE>(bytes[3]) << 24);
  };
  EXPECT_EQ(saved(nullptr, a, b), -1);
  EXPECT_EQ(saved(mosaic, a, b), 0);
  AttachMovieMosaicSource(mosaic, b);
  EXPECT_EQ(saved(mosaic, a, b), 2);
  EXPECT_EQ(saved(mosaic, b, b), 2);  // searched from the last slot
  EXPECT_EQ(saved(mosaic, a, nullptr), 0);

  // Loads: 0 and indexes above the slot count make no record; damage none either.
  for (DWORD index : {0u, 3u, 0xFFFFFFFFu}) {
    HANDLE file = Open(true);
    CAttachFileCRC section(file);
    section.Write(&index, 4);
    section.WriteCrc();
    CloseHandle(file);
    HANDLE in = Open(false);
    EXPECT_EQ(LoadMovieMosaicSection(2, in), S_OK);
    CloseHandle(in);
    EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC), nullptr) << index;
  }
  EXPECT_EQ(saved(mosaic, a, b), 2);
  std::string damaged = folder.read("section.bin");
  damaged[4] ^= 0x40;
  folder.write("section.bin", damaged);
  HANDLE in = Open(false);
  EXPECT_EQ(LoadMovieMosaicSection(2, in), kBroken);
  CloseHandle(in);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC), nullptr);

  // In a capture the source's centre-form areas join the controller's.
  ClearMovieMosaicSource(mosaic);
  b->SetNotifyHandler(&AnswerAreas);
  AttachMovieMosaicSource(mosaic, b);
  CEsMosaicArea* grid = GetDirtyAreaGrid();
  ASSERT_NE(grid, nullptr);
  grid->Clear();
  EXPECT_EQ(MovieMosaicDraw(mosaic), TaskResult::Continue);
  EXPECT_EQ(grid->GetCount(), 0u);  // not a capture
  ASSERT_EQ(controller.SetDrawMode(2), S_OK);
  EXPECT_EQ(MovieMosaicDraw(mosaic), TaskResult::Continue);
  EXPECT_EQ(grid->GetCount(), 1u);
  ASSERT_EQ(controller.SetDrawMode(0), S_OK);
  ClearMovieMosaicSource(mosaic);
  ReleaseTask(a, __FILE__, __LINE__);
  ReleaseTask(b, __FILE__, __LINE__);
}

// --- drawn on the OpenGL device ------------------------------------------------------------------

class MovieTextureGoldenTest : public MovieSceneFixture<false> {
 protected:
  void SetUp() override {
    MovieSceneFixture<false>::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  }
  void TearDown() override {
    g_VFS.ReleaseTarget();
    MovieSceneFixture<false>::TearDown();
  }
};

// Frame 0 of a movie at colour level 128 and alpha 200 over a blue clear.
TEST_F(MovieTextureGoldenTest, AMovieFrameAtHalfLevelAndAlpha200) {
  g_Graphics.SetClearColor(0x2040A0);  // red 0xA0, green 0x40, blue 0x20
  CMovieTextureTask* task = Create(0);
  ASSERT_TRUE(FramesUntil([&] { return IsMovieTextureOpened(task); }));
  ASSERT_EQ(PlayMovieTexture(task, 0, false, 200), 1);
  // Uploaded after frame 0 arrived.
  ASSERT_TRUE(FramesUntil([&] { return task->Work().m_lastRendered > 0 && task->IsVisible(); }));
  task->Work().m_level = 128;
  const std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();
  ASSERT_FALSE(HasFailure());
  // The red bar (bottom left of the 320 x 180 frame): red 255 x 128/255 at alpha 200.
  const DWORD red = pixels[150 * 1024 + 20];
  EXPECT_NEAR(int((red >> 16) & 0xFF), 128 * 200 / 255 + 0xA0 * 55 / 255, 3);
  EXPECT_NEAR(int(red & 0xFF), 0x20 * 55 / 255, 3);
  // Outside the frame the texture is transparent: the clear colour.
  EXPECT_EQ(pixels[400 * 1024 + 800] & 0xFFFFFF, 0xA04020u);
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_movie_texture.png");
}

}  // namespace
