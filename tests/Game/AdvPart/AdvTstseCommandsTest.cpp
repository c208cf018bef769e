// Sound-effect streams held in variables, on the adventure fixture with the
// null sound device: opening by number, playing, the settings switch, waits,
// fading stops, replays after the end, forged handles and the save's list.
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvTstseCommands.h"
#include "Game/AdvPart/TstseStreams.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "tests/Game/AdvPart/AdvLoadTestSupport.h"

namespace {

class AdvTstseCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string shortTone = kptest::MakeTone(dir, "short.ogg", 0.2, 22050, 1, 440);
    const std::string longTone = kptest::MakeTone(dir, "long.ogg", 4.0, 22050, 1, 330);
    ASSERT_FALSE(kptest::MakeBank(dir, "K0000.bin", {shortTone, longTone}).empty());
    ASSERT_FALSE(kptest::MakeBank(dir, "K0001.bin", {longTone}).empty());
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_SE, true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_SE, 255);
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(SoundAvailable, 1u);
  }
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    controller.ReleaseAll();
    AdvCommandFixture::TearDown();
    SoundShutdown();
    SetHdDataFolder("");
  }
  LONG& Local(DWORD index) { return GetLocalScenarioVariables()->GetValues()[index]; }
  COV* Stream(DWORD index) {
    return adventure->TstseStreams().Find(static_cast<DWORD>(Local(index)));
  }
  bool Ends(const char* label, int frames = 3) {
    if (!Run(label)) return false;
    for (int i = 0; i < frames && X() == 0; ++i)
      if (!Frame()) return false;
    return X() == 1;
  }
  // Plays the null device until the stream's thread has ended.
  bool PlayToTheEnd(DWORD index) {
    for (int i = 0; i < 50; ++i) {
      kptest::AdvanceSound(4410);
      if (Stream(index)->WaitThread(20) == 0) return true;
    }
    return false;
  }
  // Runs frames until the stop command ends. After its fade the command
  // waits for the stopped stream's thread, which ends in its own time, not
  // the test clock's: each frame gives it a moment of real time.
  bool StopEnds(DWORD index) {
    return FramesUntil([&] {
      if (X() == 1) return true;
      if (COV* stream = Stream(index)) stream->WaitThread(20);
      return false;
    });
  }
  static DWORD State(COV* stream) {
    DWORD state = 0;
    EXPECT_EQ(stream->GetThreadState(&state), S_OK);
    return state;
  }
};

advtest::LabelledScenario Scenario() {
  advtest::LabelledScenario s;
  s.Add("load257", "cmd 374 (int 257, var 0x8005)\n");
  s.Add("load2", "cmd 374 (int 2, var 0x8005)\n");
  s.Add("load_short", "cmd 374 (int 1, var 0x8006)\n");
  s.Add("load_long", "cmd 374 (int 2, var 0x8007)\n");
  s.Add("load_only", "cmd 374 (int 1)\n");
  s.Add("play5", "cmd 376 (var 0x8005, int 255)\n");
  s.Add("play6", "cmd 376 (var 0x8006, int 255)\n");
  s.Add("play7", "cmd 376 (var 0x8007, int 128)\n");
  s.Add("stop6", "cmd 377 (var 0x8006)\n");
  s.Add("stop7", "cmd 377 (var 0x8007)\n");
  s.Add("wait0", "cmd 378 (var 0x8007, int 0, int 0)\n");
  s.Add("wait_skip", "cmd 378 (var 0x8007, int 5000, int 1)\n");
  s.Add("wait300", "cmd 378 (var 0x8007, int 300, int 0)\n");
  s.Add("stop_all", "cmd 379 ()\n");
  return s;
}

TEST_F(AdvTstseCommandsTest, SoundNumbersNameBankMembersAndAMappedVariableKeepsItsStream) {
  EXPECT_EQ(CTstseStreams::BankPath(257), std::string(GetHdDataFolder()) + "K0001.bin");
  EXPECT_EQ(CTstseStreams::BankMember(257), 0u);
  EXPECT_EQ(CTstseStreams::BankMember(256), 255u);
  StartAdventure(Scenario().str());
  ASSERT_TRUE(Ends("load257"));
  COV* stream = Stream(5);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(adventure->TstseStreams().SoundNumber(static_cast<DWORD>(Local(5))), 257);
  EXPECT_EQ(adventure->BackgroundStreams().at(5).soundNumber, 257u);
  ClearLog();
  ASSERT_TRUE(Ends("load2"));
  EXPECT_EQ(Stream(5), stream);
  EXPECT_TRUE(LogHas("param=0x8007000E, (0n2)"));
  // The sound number alone reads nothing further.
  ASSERT_TRUE(Ends("load_only"));
  EXPECT_EQ(adventure->TstseStreams().LiveCount(), 1u);
}

TEST_F(AdvTstseCommandsTest, AStreamPlaysAgainAfterItsEndAndNotWithEffectsOff) {
  StartAdventure(Scenario().str());
  ASSERT_TRUE(Ends("load_short"));
  g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_SE, false);
  ASSERT_TRUE(Ends("play6"));
  EXPECT_EQ(State(Stream(6)), 0u);
  g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_SE, true);
  ASSERT_TRUE(Ends("play6"));
  ASSERT_TRUE(PlayToTheEnd(6));
  // Played to its end, the stream is opened again and plays.
  ASSERT_TRUE(Ends("play6"));
  ASSERT_NE(Stream(6), nullptr);
  EXPECT_EQ(State(Stream(6)), 1u);
  // A value no stream was given is none.
  const LONG held = Local(6);
  Local(6) = held + 0x10000;
  EXPECT_EQ(Stream(6), nullptr);
  ASSERT_TRUE(Ends("play6"));
  Local(6) = 0x7FFF0001;
  ASSERT_TRUE(Ends("play6"));
  Local(6) = held;
}

TEST_F(AdvTstseCommandsTest, StopEndsEndedStreamsAtOnceAndFadesAPlayingOne) {
  StartAdventure(Scenario().str());
  ASSERT_TRUE(Ends("load_short"));
  ASSERT_TRUE(Ends("play6"));
  ASSERT_TRUE(PlayToTheEnd(6));
  ASSERT_TRUE(Run("stop6"));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Local(6), 0);
  EXPECT_EQ(adventure->BackgroundStreams().count(6), 0u);

  ASSERT_TRUE(Ends("load_long"));
  ASSERT_TRUE(Ends("play7"));
  const DWORD start = now;
  ASSERT_TRUE(Run("stop7"));
  ASSERT_TRUE(StopEnds(7));
  EXPECT_GE(now - start, 200u + 16u);
  EXPECT_EQ(Local(7), 0);
  EXPECT_TRUE(adventure->BackgroundStreams().empty());
  EXPECT_EQ(adventure->TstseStreams().LiveCount(), 0u);
}

// Both stops fade a playing stream from the level it plays at to nothing
// over 200 ms: each frame's volume is that level scaled by what is left of
// the fade, then the buffer stops.
TEST_F(AdvTstseCommandsTest, StopsFadeThePlayingLevelDownOverTheirTime) {
  StartAdventure(Scenario().str());
  for (const char* stop : {"stop7", "stop_all"}) {
    SCOPED_TRACE(stop);
    ASSERT_TRUE(Ends("load_long"));
    ASSERT_TRUE(Ends("play7"));  // 128 of the channel's 255: level 127
    COV* stream = Stream(7);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetVolume(), VolumeToDecibel(127));
    ASSERT_TRUE(Run(stop));
    ASSERT_EQ(X(), 0);
    const DWORD start = g_GameClock.GetClampedTotal();
    const LONG level = adventure->BackgroundStreams().at(7).fadeLevel;
    EXPECT_EQ(level, DecibelToVolume(VolumeToDecibel(127)));
    int faded = 0;
    for (;;) {
      ASSERT_TRUE(Frame());
      const LONG elapsed = std::min<LONG>(static_cast<LONG>(g_GameClock.GetClampedTotal() - start),
                                          CKymTSTSEStopAllHandler::kDuration);
      EXPECT_EQ(stream->GetVolume(), VolumeToDecibel(level * (200 - elapsed) / 200)) << elapsed;
      ++faded;
      if (elapsed == CKymTSTSEStopAllHandler::kDuration) break;
    }
    EXPECT_EQ(faded, 13);  // 16 ms frames: 16 .. 192, then 208 held at 200
    EXPECT_EQ(stream->GetVolume(), VolumeToDecibel(0));
    ASSERT_TRUE(StopEnds(7));
    EXPECT_EQ(Local(7), 0);
  }
}

TEST_F(AdvTstseCommandsTest, WaitEndsAtOnceWithoutALimitOrWhenSkippedElseAtItsLimit) {
  StartAdventure(Scenario().str());
  ASSERT_TRUE(Ends("load_long"));
  ASSERT_TRUE(Ends("play7"));
  ASSERT_TRUE(Ends("wait0", 1));
  g_InputPlus.SetActionWords(0x1000, 0, 0, 0);
  ASSERT_TRUE(Ends("wait_skip", 1));
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  const DWORD start = now;
  ASSERT_TRUE(Run("wait300"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_GE(now - start, 300u);
  EXPECT_LT(now - start, 400u);
  ASSERT_TRUE(Run("stop_all"));
  ASSERT_TRUE(StopEnds(7));
  EXPECT_EQ(Local(7), 0);
  EXPECT_TRUE(adventure->BackgroundStreams().empty());
}

// The save keeps the number of the stream that never played only; loading
// opens that one into its variable.
TEST_F(AdvTstseCommandsTest, TheSaveReopensOnlyTheUnplayedStream) {
  StartAdventure(Scenario().str());
  ASSERT_TRUE(Ends("load257"));
  ASSERT_TRUE(Ends("load_short"));
  ASSERT_TRUE(Ends("play6"));
  ASSERT_TRUE(PlayToTheEnd(6));
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);

  adventure = advtest::LoadSlotOne(
      controller, [&] { return Frame(); }, &AdvPart::AdventureProcedures::Main);
  ASSERT_NE(adventure, nullptr);
  ASSERT_NE(Stream(5), nullptr);
  EXPECT_EQ(State(Stream(5)), 0u);
  EXPECT_EQ(Local(6), 0);
  EXPECT_EQ(adventure->BackgroundStreams().size(), 2u);
  EXPECT_EQ(adventure->BackgroundStreams().at(5).soundNumber, 257u);
  EXPECT_EQ(adventure->BackgroundStreams().at(6).soundNumber, 0u);
  EXPECT_EQ(adventure->TstseStreams().LiveCount(), 1u);
}

}  // namespace
