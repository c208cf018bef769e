// The sound-manager task and its named channels on the null backend: where
// named and numbered sounds are found, the debug settings file, replacing,
// stopping and removing channels, and the release joining every thread.
// Frames run until a state the channels' threads set is seen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Common/SoundControl/SoundManagerTestSupport.h"
#include "Common/SoundControl/SoundMg.h"
#include "support/LogCapture.h"
#include "win32/Win32Time.h"

namespace {

using kptest::LogCapture;
using namespace soundtest;

// Tests the sound-manager task, which plays sounds on channels known by name. A play call only
// queues the work: the channel's thread finds and opens the file, and the task's frames remove
// channels that have ended or failed. For that reason the tests run frames until a condition holds
// instead of checking right after a call. CreateTask has to come before any channel call, and
// TearDown ends the task before the base fixture shuts the sound down. Two tests skip the task and
// call the file lookup directly.
class SoundMg : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    // "SoundMg" holds the sounds and "SoundMG" the settings file. Where the file system ignores
    // case they are one folder, and creating it twice does no harm.
    for (const char* folder :
         {"SoundMg/BGM", "SoundMg/SE/deeper", "SoundMg/VOICE", "Other", "SoundMG"})
      std::filesystem::create_directories(dir_.path() / folder);
    ASSERT_FALSE(kptest::MakeTone(dir_, "SoundMg/BGM/bgm_theme.ogg", 3.0, 22050, 1).empty());
    ASSERT_FALSE(kptest::MakeTone(dir_, "SoundMg/SE/s_click.ogg", 0.2, 22050, 1).empty());
    ASSERT_FALSE(kptest::MakeTone(dir_, "SoundMg/SE/deeper/s_deep.ogg", 0.2, 22050, 1).empty());
    ASSERT_FALSE(kptest::MakeTone(dir_, "SoundMg/VOICE/0001_hello.ogg", 0.2, 22050, 1).empty());
    ASSERT_FALSE(kptest::MakeTone(dir_, "Other/s_moved.ogg", 0.2, 22050, 1).empty());
  }
  void TearDown() override {
    // Ending the task sets task_ to null in the next frame, so a test that ended it itself skips
    // this. The frame has to run before the base TearDown, while the sound system still exists.
    if (task_) {
      EndTask(task_);
      Frames(1);
    }
    SoundFixture::TearDown();
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(dir_.path() / "SoundMG" / "configDebug.ini") << text;
  }
  std::string Engine(const std::string& name) { return kptest::EnginePath(dir_, name); }

  // The value passed as fixed adds that many threads which stay for the task's lifetime, and the
  // thread counts in the tests include them.
  void CreateTask(DWORD fixed) {
    ASSERT_EQ(CreateSoundMgTask(&task_, nullptr, "CTWork_SoundMgTest", fixed), S_OK);
    ASSERT_NE(task_, nullptr);
    ASSERT_EQ(GetTaskWork(task_, &work_), S_OK);
  }

  // Runs frames until the condition holds (the guard only stops a hang).
  template <class Condition>
  bool FramesUntil(Condition condition) {
    // The unsigned difference stays right even if the timer wraps around between the two readings.
    const DWORD start = timeGetTime();
    while (!condition()) {
      if (timeGetTime() - start > 30000) return false;
      Frames(1);
      std::this_thread::yield();
    }
    return true;
  }
  bool Playing(const char* name) { return SoundMgIsPlaying(task_, name) == S_OK; }
  // A name without a channel gives 1 here, whereas SoundMgIsPlaying returns an error code for it.
  bool Gone(const char* name) { return SoundMgFindChannel(task_, name) == 1; }

  CTaskInfo* task_ = nullptr;
  TWork_ISoundMg* work_ = nullptr;
};

TEST_F(SoundMg, NamedSoundsAreFoundByPrefixFolderAndSettings) {
  // The first character of a name picks the folder: b for BGM, s for SE, a digit for VOICE. The
  // sampleLoop sections give the loop start under the requested name, so "0001" is listed and not
  // "0001_hello".
  WriteSettings("[pathSound]\nSE=" + Engine("Other") + "\n[BGM.sampleLoop]\nbgm_theme=4410\n" +
                "[VOICE.sampleLoop]\n0001=77\n[SE.sampleLoop]\ns_click=9\n");
  struct Row {
    const char* name;
    HRESULT result;
    const char* file;  // under the data folder
    DWORD loopStart;
  } rows[] = {
      {"bgm_theme", S_OK, "SoundMg\\BGM\\bgm_theme.ogg", 4410},
      {"0001", S_OK, "SoundMg\\VOICE\\0001_hello.ogg", 77},
      {"s_moved", S_OK, "Other\\s_moved.ogg", 0},  // the settings move the SE folder
      {"s_click", static_cast<HRESULT>(0x80070002), "", 0},
      {"x_other", static_cast<HRESULT>(0x80070002), "", 0},
      {"b..\\x", static_cast<HRESULT>(0x80070002), "", 0},
      {"b\\bgm", static_cast<HRESULT>(0x80070002), "", 0},
      {"b/bgm", static_cast<HRESULT>(0x80070002), "", 0},
  };
  LogCapture log;
  for (const Row& row : rows) {
    SSoundMgOpenRecord record;
    record.isFile = 1;
    std::strncpy(record.fileName, row.name, sizeof record.fileName - 1);
    char path[264];
    // Values the lookup would not produce here, so the checks prove that the outputs were written.
    DWORD entry = 9, loop = 9;
    bool bank = true;
    EXPECT_EQ(ResolveChannelSound(record, path, sizeof path, &entry, &loop, &bank), row.result)
        << row.name;
    EXPECT_FALSE(bank) << row.name;
    if (row.result != S_OK) continue;
    EXPECT_EQ(std::string(path), Engine(row.file)) << row.name;
    EXPECT_EQ(loop, row.loopStart) << row.name;
  }

  // Without the settings file: the default folders and their sub-folders, no loop starts.
  std::filesystem::remove(dir_.path() / "SoundMG" / "configDebug.ini");
  char path[264];
  DWORD loop = 5;
  ASSERT_EQ(
      FindSoundFile(path, sizeof path, &loop, "s_deep", "SE", GetHdDataFolder(), "SoundMg\\SE\\"),
      S_OK);
  EXPECT_EQ(std::string(path), Engine("SoundMg\\SE\\deeper\\s_deep.ogg"));
  EXPECT_EQ(loop, 0u);
  // The start of a file name is enough: "bgm" finds bgm_theme.ogg.
  ASSERT_EQ(
      FindSoundFile(path, sizeof path, &loop, "bgm", "BGM", GetHdDataFolder(), "SoundMg\\BGM\\"),
      S_OK);
  EXPECT_EQ(std::string(path), Engine("SoundMg\\BGM\\bgm_theme.ogg"));
}

TEST_F(SoundMg, VoiceNumbersPickBankAndEntry) {
  // The number minus 1 is divided by 256: the quotient is the file and the remainder the entry.
  // 513 gives 512 = 2 × 256 + 0. Only BV0000 exists in the folder, so the lookup does not check
  // for the file.
  const std::pair<DWORD, std::pair<const char*, DWORD>> rows[] = {
      {1, {"BV0000", 0}}, {256, {"BV0000", 255}}, {257, {"BV0001", 0}}, {513, {"BV0002", 0}}};
  for (const auto& [number, where] : rows) {
    SSoundMgOpenRecord record;
    record.kind = SOUND_MG_KIND_VOICE;
    record.number = number;
    char path[264];
    DWORD entry = 0, loop = 0;
    bool bank = false;
    ASSERT_EQ(ResolveChannelSound(record, path, sizeof path, &entry, &loop, &bank), S_OK) << number;
    EXPECT_TRUE(bank);
    EXPECT_EQ(std::string(path), std::string(GetCdDataFolder()) + where.first) << number;
    EXPECT_EQ(entry, where.second) << number;
  }
  SSoundMgOpenRecord other;
  // Of the kinds used here, a number works with the voice kind, while kind 1 has no file rule and
  // fails.
  other.kind = 1;
  other.number = 1;
  char path[264];
  DWORD entry = 0, loop = 0;
  bool bank = false;
  LogCapture log;
  EXPECT_EQ(ResolveChannelSound(other, path, sizeof path, &entry, &loop, &bank), E_FAIL);
}

TEST_F(SoundMg, AChannelLeavesWhenItsSoundEndsAndReleaseJoinsEveryThread) {
  const LONG before = CAtAnytimeOV2::GetRunningThreadCount();
  CreateTask(2);
  char key[SOUND_MG_NAME_BYTES] = "x";
  ASSERT_EQ(SoundMgPlayFile(task_, "se", 0, "s_click", key, SOUND_MG_PLAY_WHEN_OPENED, 0, 255),
            S_OK);
  // An empty key means the channel got the name that was asked for. The earlier "x" shows that the
  // call clears it.
  EXPECT_STREQ(key, "");
  ASSERT_EQ(SoundMgPlayNumber(task_, "voice", SOUND_MG_KIND_VOICE, 1, key,
                              SOUND_MG_PLAY_WHEN_OPENED, 0, 255),
            S_OK);
  ASSERT_EQ(SoundMgPlayFile(task_, "music", 0, "bgm_theme", key,
                            SOUND_MG_PLAY_WHEN_OPENED | SOUND_MG_LOOP, 0, 255),
            S_OK);
  ASSERT_TRUE(FramesUntil([&] { return Playing("se") && Playing("voice") && Playing("music"); }));
  // Three channels with one thread each plus the two fixed ones make five.
  EXPECT_EQ(CAtAnytimeOV2::GetRunningThreadCount(), before + 5);

  // The short sounds end by themselves: their channels leave and their threads are joined.
  kptest::AdvanceSound(44100);
  ASSERT_TRUE(FramesUntil([&] { return Gone("se") && Gone("voice"); }));
  // Two channels have left, which leaves the looping music and the two fixed threads.
  EXPECT_EQ(CAtAnytimeOV2::GetRunningThreadCount(), before + 3);
  EXPECT_TRUE(Playing("music"));
  EXPECT_EQ(work_->GetChannelCount(), 1u);

  ASSERT_EQ(SoundMgChangeVolume(task_, "music", 0, 128), S_OK);
  CSoundMgChannel* music = work_->Find("music");
  ASSERT_NE(music, nullptr);
  const DWORD start = timeGetTime();
  // The channel's thread applies the new volume, so the test waits for it, for 30 seconds at most.
  while (music->m_player.GetVolume() != ChannelVolumeToDecibel(128) &&
         timeGetTime() - start < 30000)
    std::this_thread::yield();
  EXPECT_EQ(music->m_player.GetVolume(), ChannelVolumeToDecibel(128));

  EndTask(task_);
  // The frame after EndTask releases the task, and the release joins its threads. The counts are
  // therefore exact right away, with no waiting.
  Frames(1);
  EXPECT_EQ(task_, nullptr);
  EXPECT_EQ(CAtAnytimeOV2::GetRunningThreadCount(), before);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
}

TEST_F(SoundMg, ANameInUseMovesToAnAnonymousKeyAndStopOthersKeepsOne) {
  CreateTask(0);
  char key[SOUND_MG_NAME_BYTES] = "x";
  const DWORD loop = SOUND_MG_PLAY_WHEN_OPENED | SOUND_MG_LOOP;
  ASSERT_EQ(SoundMgPlayFile(task_, "music", 0, "bgm_theme", key, loop, 0, 255), S_OK);
  ASSERT_EQ(SoundMgPlayFile(task_, "music", 0, "bgm_theme", key, loop, 0, 255), S_OK);
  // The name is taken by the first sound, so the second one plays under a generated key. The
  // caller has to keep that key to reach the channel later.
  EXPECT_STREQ(key, "|00000000");
  ASSERT_EQ(SoundMgPlayFile(task_, "ambient", 0, "bgm_theme", key, loop, 0, 255), S_OK);
  EXPECT_STREQ(key, "");
  ASSERT_TRUE(
      FramesUntil([&] { return Playing("music") && Playing("|00000000") && Playing("ambient"); }));
  EXPECT_EQ(work_->GetChannelCount(), 3u);

  // Equal stop and keep names change nothing; another name stops only that one.
  EXPECT_EQ(SoundMgStopOthers(task_, "music", "music", 0), S_OK);
  // The check comes straight after the call, because a stop request would show in the flags before
  // any frame runs.
  EXPECT_EQ(work_->Find("music")->m_requests & SMC_WANT_STOP, 0u);
  EXPECT_EQ(SoundMgStopOthers(task_, "ambient", "music", 0), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return Gone("ambient"); }));
  // An empty stop name stops every channel but the kept one.
  ASSERT_EQ(SoundMgPlayFile(task_, "ambient", 0, "bgm_theme", key, loop, 0, 255), S_OK);
  EXPECT_EQ(SoundMgStopOthers(task_, "", "music", 0), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return Gone("ambient") && Gone("|00000000"); }));
  EXPECT_TRUE(Playing("music"));

  LogCapture log;
  EXPECT_EQ(SoundMgSetChannelValue(task_, "none", 0), 1);
  EXPECT_EQ(SoundMgChangeVolume(task_, "none", 0, 9), 1);
  EXPECT_EQ(SoundMgFindChannel(task_, "none"), 1);
  // The calls above return 1 for an unknown name, but this one gives an error, so callers cannot
  // treat the results alike.
  EXPECT_EQ(SoundMgIsPlaying(task_, "none"), static_cast<HRESULT>(0x80070490));

  // The value 0 ends even a looping channel, and frames then remove it.
  ASSERT_EQ(SoundMgSetChannelValue(task_, "music", 0), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return Gone("music"); }));
  EXPECT_EQ(work_->GetChannelCount(), 0u);
}

TEST_F(SoundMg, AnOpenThatFindsNoFileRemovesTheChannelAndTheFrameGoesOn) {
  CreateTask(0);
  const LONG before = CAtAnytimeOV2::GetRunningThreadCount();
  LogCapture log;
  char key[SOUND_MG_NAME_BYTES];
  const DWORD loop = SOUND_MG_PLAY_WHEN_OPENED | SOUND_MG_LOOP;
  // A file name of another prefix, a missing named file, a number of a kind with no file.
  ASSERT_EQ(SoundMgPlayFile(task_, "odd", 0, "x_other", key, loop, 0, 255), S_OK);
  ASSERT_EQ(SoundMgPlayFile(task_, "missing", 0, "s_nothere", key, loop, 0, 255), S_OK);
  ASSERT_EQ(SoundMgPlayNumber(task_, "number", 1, 5, key, loop, 0, 255), S_OK);
  ASSERT_EQ(SoundMgPlayFile(task_, "music", 0, "bgm_theme", key, loop, 0, 255), S_OK);
  ASSERT_TRUE(FramesUntil(
      [&] { return Gone("odd") && Gone("missing") && Gone("number") && Playing("music"); }));
  // The task still runs its frames, and the failed channels' threads were joined.
  ASSERT_NE(task_, nullptr);
  EXPECT_EQ(work_->GetChannelCount(), 1u);
  // Only the music's thread is left, as this task was created with no fixed threads.
  EXPECT_EQ(CAtAnytimeOV2::GetRunningThreadCount(), before + 1);
  EXPECT_TRUE(log.Contains("x_other"));
  EXPECT_TRUE(log.Contains("s_nothere"));
  EXPECT_TRUE(log.Contains("number 5"));
  // The name can be played again once its file is there.
  ASSERT_FALSE(kptest::MakeTone(dir_, "SoundMg/SE/s_nothere.ogg", 3.0, 22050, 1).empty());
  // A failed open frees its name, so the same channel name and file name can be used again.
  ASSERT_EQ(SoundMgPlayFile(task_, "missing", 0, "s_nothere", key, loop, 0, 255), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return Playing("missing"); }));
  EXPECT_NE(task_, nullptr);
}

}  // namespace
