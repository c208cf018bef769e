// The adventure's sound commands run from a scenario on the adventure fixture
// (null sound with banks made by sndbank): what the live sound manager was
// asked for (objects, fades, loops, volumes), skipping, the sound stack's
// limits, the waits for effects and voices, background voices, and the
// sound-manager channel commands with their slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Common/SoundControl/SndModule.h"
#include "Common/SoundControl/SoundMg.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Game/AdvPart/AdvSoundCommands.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "win32/Win32Time.h"

namespace {

using namespace AdvSound;

// Builds one scenario text of labelled blocks; a test picks a block with Run(label). The tests
// read X() as the sign of progress: 0 while a command still holds the block, 1 once the scenario
// has gone past it.
std::string Scenario() {
  advtest::LabelledScenario s;
  auto label = [&s](const char* name, const std::string& body) { s.Add(name, body); };
  label("bgm_play", "cmd 85 (int 1, int -1, int 300)\n");
  label("bgm_once", "cmd 286 (int 2, int 2000, int 100)\n");
  label("bgm_change_0_5", "cmd 87 (int 0, int 5, int 1000)\n");
  label("bgm_change_3_3", "cmd 87 (int 3, int 3, int 1000)\n");
  label("bgm_change_minus1", "cmd 87 (int 1, int 2, int -1)\n");
  label("bgm_stop", "cmd 86 (int 0, int 700)\n");
  label("bgm_volume", "cmd 88 (int 1, int 0, int 999)\n");
  label("se_play", "cmd 89 (int 0, int 0, int 0, int 0)\ncmd 89 (int 1, int 500, int 0, int 0)\n");
  label("se_loop",
        "cmd 89 (int 2, int 500, int 100, int 1)\ncmd 89 (int 3, int 0, int 100, int 0)\n");
  label("voice", "cmd 92 op=3 ()\n");
  label("voice_stop", "cmd 93 ()\n");
  // Eleven pushes are one more than the stack holds, so the last one meets the full stack.
  std::string pushes;
  for (int i = 0; i < 11; ++i) pushes += "cmd 94 ()\n";
  label("push11", pushes);
  label("pop", "cmd 95 (int 0, int 0)\n");
  label("clear", "cmd 96 ()\n");
  label("se_wait", "cmd 105 ()\n");
  label("voice_wait", "cmd 106 ()\n");
  // Both commands name the same voice: 403 starts it and 406 then sets its volume to 100. The
  // number 1200007 comes down to 7 within its bank, which the test looks up as object index 6.
  label("bgv", "cmd 403 (int 1200007, int 0, int 0)\ncmd 406 (int 1200007, int 0, int 100)\n");
  label("bgv_stop", "cmd 404 (int 1200007, int 1500)\n");
  label("bgv_change", "cmd 405 (int 1200007, int 8, int 0)\n");
  // The first int picks the slot, the first string names the channel, the second the tone, and the
  // last string names the channel to fade out. The second command repeats "ch", so it replaces
  // what the first one started.
  label(
      "mg_play_twice",
      "cmd 382 op=0 (int 0, str \"ch\", str \"bgm_tone\", int 0, int 200, int 255, str \"ch\")\n"
      "cmd 382 op=0 (int 0, str \"ch\", str \"bgm_tone\", int 0, int 300, int 255, str \"ch\")\n");
  label("mg_play_default",
        "cmd 382 op=0 (int 0, str \"\", str \"\", int 0, int 0, int 255, str \"x\")\n");
  label("mg_play_stop_all",
        "cmd 382 op=0 (int 0, str \"other\", str \"bgm_tone\", int 0, int 0, int 255, str \"\")\n");
  label("mg_stop", "cmd 383 op=0 (str \"ch\", int 0)\n");
  label("mg_wait_0", "cmd 384 op=0 (str \"ch\", int 0, int 0)\n");
  label("mg_wait", "cmd 384 op=0 (str \"ch\", int 1000, int 1)\n");
  label("mg_volume", "cmd 385 op=0 (str \"ch\", int 0, int 255)\n");
  // The op picks the slot in the stop, wait and volume commands. The slots are 0 to 2, so 3 is the
  // first one out of range.
  label("mg_bad_slot", "cmd 383 op=3 (str \"ch\", int 0)\n");
  return s.str();
}

class AdvSoundCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    // A fatal assertion in the base SetUp() only returns from that function, so the outcome has to
    // be checked here before anything builds on it.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string longTone = kptest::MakeTone(dir, "long.ogg", 3.0, 22050, 1, 330);
    ASSERT_FALSE(longTone.empty());
    // The music bank holds 37 entries because a change from no music touches numbers 1 to 36;
    // number 37 is there to show that the next one is left alone.
    ASSERT_FALSE(
        kptest::MakeBank(dir, "BM0000.bin", std::vector<std::string>(37, longTone)).empty());
    ASSERT_FALSE(kptest::MakeBank(dir, "K0000.bin", std::vector<std::string>(3, longTone)).empty());
    ASSERT_FALSE(kptest::MakeBank(dir, "BV0000", std::vector<std::string>(13, longTone)).empty());
    std::filesystem::create_directories(dir.path() / "SoundMg" / "BGM");
    ASSERT_FALSE(kptest::MakeTone(dir, "SoundMg/BGM/bgm_tone.ogg", 3.0, 22050, 1).empty());
    // The tones and banks are written first, then both data folders are pointed at them, and only
    // then does the sound system start and the banks get registered.
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    ASSERT_TRUE(SetCdDataFolder(dir.enginePath().c_str()));
    // Channel settings are global and scale what is played, so each test starts with every channel
    // on and at the full 255. This also undoes the 128 that the volume test leaves on the music
    // channel.
    for (DWORD c : {SOUND_CHANNEL_BGM, SOUND_CHANNEL_SE, SOUND_CHANNEL_VOICE, SOUND_CHANNEL_BGV}) {
      g_GameSystemInf.SetChannelEnabled(c, true);
      g_GameSystemInf.SetChannelVolume(c, 255);
    }
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(SoundAvailable, 1u);
    ASSERT_TRUE(RegisterSoundTypes(&g_SndManager));
    ASSERT_TRUE(RegisterSoundBanks(&g_SndManager));

    // The adventure starts last, when the sound types and banks its commands ask for are
    // registered.
    StartAdventure(Scenario());
  }
  // The adventure goes first, while the sound manager its commands use still stands. The ducking
  // and the remaining sound objects follow, and the sound system is shut down last. The input
  // words are global, so a test that stopped early with a key held must not pass it on.
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    AdvCommandFixture::TearDown();
    VoiceFadeRelease();
    g_SndManager.ReleaseAll();
    SoundShutdown();
  }
  // An object's id has the sound type in the top byte and the number less one below it: type 4,
  // number 7 gives 0x04000006. Numbers start at 1; with 0 the subtraction would wrap and overwrite
  // the type.
  static DWORD Id(DWORD type, DWORD n) { return (type << 24) | (n - 1); }
  // Null means that no object was made for the number, which the tests use to show that a command
  // played nothing.
  static CSndObject* Object(DWORD type, DWORD n) { return g_SndManager.FindObject(Id(type, n)); }
  // Null stands for a missing object as well as for an object without a fade. A test that expects
  // no fade therefore also checks the object or its state.
  static CSndModule_FX_Fade* Fade(CSndObject* object) {
    return object ? dynamic_cast<CSndModule_FX_Fade*>(object->FindModule(SND_MODULE_KEY_FADE))
                  : nullptr;
  }
  // The bit stays set until it is cleared, so a test releases it right after the run or frame that
  // should see it.
  void HoldFastForward(bool on) { g_InputPlus.SetActionWords(on ? 0x1000 : 0, 0, 0, 0); }
};

TEST_F(AdvSoundCommandsTest, MusicFadesClampAndDropWhenSkipping) {
  // Fade -1 taken as unsigned: 30000 ms; the volume clamps to 256.
  ASSERT_TRUE(Run("bgm_play"));
  EXPECT_EQ(X(), 1);
  CSndObject* bgm1 = Object(SOUND_TYPE_BGM, 1);
  ASSERT_NE(bgm1, nullptr);
  EXPECT_TRUE(bgm1->IsLoop());
  ASSERT_NE(Fade(bgm1), nullptr);
  EXPECT_EQ(Fade(bgm1)->GetTime(), 30000u);
  EXPECT_EQ(Fade(bgm1)->GetEnd(), 256);

  // Played once; while skip mode is on the fade is dropped: at once, at its volume.
  SetSkipMode(true);
  ASSERT_TRUE(Run("bgm_once"));
  SetSkipMode(false);
  CSndObject* bgm2 = Object(SOUND_TYPE_BGM, 2);
  ASSERT_NE(bgm2, nullptr);
  EXPECT_FALSE(bgm2->IsLoop());
  EXPECT_EQ(Fade(bgm2), nullptr);
  EXPECT_EQ(bgm2->GetVolume(), 100);

  // A change with fade -1 changes at once: 2 starts, 1 stops.
  ASSERT_TRUE(Run("bgm_change_minus1"));
  EXPECT_EQ(X(), 1);
  // A state below 2 is read as not playing and 2 or more as started. GetSoundState() takes the
  // plain number from 1, not the id built by Id().
  EXPECT_LT(GetSoundState(1, SOUND_TYPE_BGM), 2);
  EXPECT_GE(GetSoundState(2, SOUND_TYPE_BGM), 2);
  EXPECT_EQ(Fade(Object(SOUND_TYPE_BGM, 2)), nullptr);

  // Volume of an unknown number changes nothing and the scenario goes on.
  ASSERT_TRUE(Run("bgm_volume"));
  EXPECT_EQ(X(), 1);
}

TEST_F(AdvSoundCommandsTest, ChangeFromNoneFadesOutEveryOtherOfTheFirst36) {
  // Both start at full volume without a fade, so a fade found on either of them later can only
  // come from the change command.
  ASSERT_EQ(BgmRequest(SOUND_REQUEST_PLAY, 3, true, 0, 256), S_OK);
  ASSERT_EQ(BgmRequest(SOUND_REQUEST_PLAY, 37, true, 0, 256), S_OK);
  ASSERT_TRUE(Run("bgm_change_0_5"));
  EXPECT_EQ(X(), 1);
  CSndObject* bgm5 = Object(SOUND_TYPE_BGM, 5);
  ASSERT_NE(bgm5, nullptr);
  ASSERT_NE(Fade(bgm5), nullptr);
  EXPECT_EQ(Fade(bgm5)->GetTime(), 1000u);
  // The flag tells the two sides of a cross-fade apart: the incoming music plays on when its fade
  // ends, the outgoing one stops.
  EXPECT_FALSE(Fade(bgm5)->StopsSoundAtEnd());
  ASSERT_NE(Fade(Object(SOUND_TYPE_BGM, 3)), nullptr);
  EXPECT_TRUE(Fade(Object(SOUND_TYPE_BGM, 3))->StopsSoundAtEnd());
  EXPECT_EQ(Fade(Object(SOUND_TYPE_BGM, 37)), nullptr);
  EXPECT_GE(GetSoundState(37, SOUND_TYPE_BGM), 2);

  // Old and new the same: it starts and then fades out to a stop.
  ASSERT_TRUE(Run("bgm_change_3_3"));
  ASSERT_NE(Fade(Object(SOUND_TYPE_BGM, 3)), nullptr);
  EXPECT_TRUE(Fade(Object(SOUND_TYPE_BGM, 3))->StopsSoundAtEnd());
  EXPECT_EQ(Fade(Object(SOUND_TYPE_BGM, 3))->GetEnd(), 0);

  // Stop of every music fades each out over the time.
  ASSERT_TRUE(Run("bgm_stop"));
  // The block passes number 0, which stands for all music here. The fade of 5 now reads 700
  // instead of the 1000 set by the change, so the stop has replaced it.
  ASSERT_NE(Fade(Object(SOUND_TYPE_BGM, 5)), nullptr);
  EXPECT_EQ(Fade(Object(SOUND_TYPE_BGM, 5))->GetTime(), 700u);
}

TEST_F(AdvSoundCommandsTest, EffectsNumberZeroVolumeZeroAndSkipping) {
  // Number 0 does nothing; volume 0 plays at 256.
  ASSERT_TRUE(Run("se_play"));
  EXPECT_EQ(X(), 1);
  // The block runs two commands, for number 0 and number 1, so a total of one object shows that
  // the first made none.
  EXPECT_EQ(g_SndManager.GetObjectCount(), 1u);
  CSndObject* se1 = Object(SOUND_TYPE_SE, 1);
  ASSERT_NE(se1, nullptr);
  ASSERT_NE(Fade(se1), nullptr);
  EXPECT_EQ(Fade(se1)->GetEnd(), 256);

  // Fast-forward held: the one-shot effect is not played, the looping one
  // starts without a fade.
  HoldFastForward(true);
  ASSERT_TRUE(Run("se_loop"));
  HoldFastForward(false);
  EXPECT_EQ(X(), 1);
  CSndObject* se2 = Object(SOUND_TYPE_SE, 2);
  ASSERT_NE(se2, nullptr);
  EXPECT_TRUE(se2->IsLoop());
  EXPECT_EQ(Fade(se2), nullptr);
  EXPECT_EQ(se2->GetVolume(), 100);
  EXPECT_EQ(Object(SOUND_TYPE_SE, 3), nullptr);
}

TEST_F(AdvSoundCommandsTest, VoicePlaysOutsideSkipModeOnlyAndStops) {
  SetSkipMode(true);
  ASSERT_TRUE(Run("voice"));
  SetSkipMode(false);
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(GetVoiceFadeCount(), 0u);
  EXPECT_EQ(g_SndManager.GetObjectCount(), 0u);

  // The voice is registered with the music ducking (the character's voice
  // is off in this configuration, so nothing sounds).
  ASSERT_TRUE(Run("voice"));
  // The count went from 0 to 1 between the two runs, so it tells a command that was skipped from
  // one that ran without a sound.
  EXPECT_EQ(GetVoiceFadeCount(), 1u);
  // The command's own voice is silent here, so one is started directly to give the stop command
  // something to stop.
  ASSERT_EQ(VoiceRequest(SOUND_REQUEST_PLAY, 3, 0, false, 0), S_OK);
  ASSERT_TRUE(IsVoicePlaying());
  ASSERT_TRUE(Run("voice_stop"));
  EXPECT_EQ(X(), 1);
  EXPECT_FALSE(IsVoicePlaying());
}

TEST_F(AdvSoundCommandsTest, TheStackKeepsTenAndLogsFullAndEmpty) {
  ClearLog();
  ASSERT_TRUE(Run("push11"));
  EXPECT_EQ(X(), 1);
  // Ten of the eleven pushes are kept. The refused one is logged and the scenario still runs to
  // the end of the block.
  EXPECT_EQ(g_SoundStack.GetDepth(), 10u);
  EXPECT_TRUE(LogHas("サウンドスタックが満杯です。"));
  ASSERT_TRUE(Run("clear"));
  EXPECT_EQ(g_SoundStack.GetDepth(), 0u);
  ASSERT_TRUE(Run("pop"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("サウンドスタックが空です。"));
  // A full or an empty stack is only logged; neither brings up a message box.
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST_F(AdvSoundCommandsTest, EffectWaitEndsAFrameAfterASkipStopsTheEffects) {
  // No effect playing: it ends in its first frame; the next command runs
  // in the next frame.
  ASSERT_TRUE(Run("se_wait"));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);

  // The effect loops, so it cannot run out by itself and only the skip can end the wait.
  ASSERT_EQ(SeRequest(SOUND_REQUEST_PLAY, 1, true, 0, 256), S_OK);
  ASSERT_TRUE(Run("se_wait"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  EXPECT_TRUE(IsSePlaying(0));
  HoldFastForward(true);
  // This frame sees the key and stops the effects, but the wait itself still holds, so X() stays
  // 0.
  ASSERT_TRUE(Frame());
  HoldFastForward(false);
  EXPECT_FALSE(IsSePlaying(0));
  EXPECT_EQ(X(), 0);
  // The first of these frames finds nothing playing and ends the wait; the second runs the next
  // command.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
}

TEST_F(AdvSoundCommandsTest, VoiceWaitStopsOnSkipInputAndEndsNextFrame) {
  ASSERT_EQ(VoiceRequest(SOUND_REQUEST_PLAY, 3, 0, true, 0), S_OK);
  ASSERT_TRUE(IsVoicePlaying());
  ASSERT_TRUE(Run("voice_wait"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  HoldFastForward(true);
  ASSERT_TRUE(Frame());
  HoldFastForward(false);
  EXPECT_FALSE(IsVoicePlaying());
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
}

TEST_F(AdvSoundCommandsTest, BackgroundVoicesUseTheVoiceNumber) {
  ASSERT_TRUE(Run("bgv"));
  EXPECT_EQ(X(), 1);
  // The id is written out instead of using Id(), which pins the layout: type 4 in the top byte and
  // 7 - 1 = 6 below it.
  CSndObject* bgv = g_SndManager.FindObject((4u << 24) | 6);
  ASSERT_NE(bgv, nullptr);
  EXPECT_TRUE(bgv->IsLoop());
  EXPECT_EQ(bgv->GetVolume(), 100);
  ASSERT_TRUE(Run("bgv_stop"));
  ASSERT_NE(Fade(bgv), nullptr);
  EXPECT_TRUE(Fade(bgv)->StopsSoundAtEnd());
  EXPECT_EQ(Fade(bgv)->GetTime(), 1500u);
  ASSERT_TRUE(Run("bgv_change"));
  EXPECT_EQ(X(), 1);
  ASSERT_NE(g_SndManager.FindObject((4u << 24) | 7), nullptr);
  // The change has a time of 0, so number 7 stops at once although its fade of 1500 ms was still
  // running.
  EXPECT_LT(GetSoundState(7, SOUND_TYPE_BGV), 2);
}

class AdvSoundMgCommandsTest : public AdvSoundCommandsTest {
 protected:
  void SetUp() override {
    AdvSoundCommandsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The music slot's work belongs to its task, so this pointer is good only while the adventure
    // lives.
    ASSERT_EQ(GetTaskWork(adventure->SoundMgTask(0), &channels), S_OK);
  }
  // Frames until the channels' threads reach the condition (the guard only
  // stops a hang).
  template <class Condition>
  bool ThreadsUntil(Condition condition) {
    // The channels work on threads of their own, so the guard uses the real clock and not the
    // test's frame time. The condition is tried before each frame, and a failed frame ends the
    // wait with false. The unsigned difference stays right when the clock wraps.
    const DWORD start = timeGetTime();
    while (!condition()) {
      if (timeGetTime() - start > 30000) return false;
      if (!Frame()) return false;
      std::this_thread::yield();
    }
    return true;
  }
  bool Playing(const char* name) {
    return SoundMgIsPlaying(adventure->SoundMgTask(0), name) == S_OK;
  }
  // Only the result 1, not found, counts as gone; any other code, a failure included, does not.
  bool Gone(const char* name) { return SoundMgFindChannel(adventure->SoundMgTask(0), name) == 1; }
  TWork_ISoundMg* channels = nullptr;
};

TEST_F(AdvSoundMgCommandsTest, ASecondPlayOnOneChannelFadesTheFirstOut) {
  ASSERT_TRUE(Run("mg_play_twice"));
  EXPECT_EQ(X(), 0);  // the channel commands end their frame
  // Run() covers the first play, this frame the second, and the next one moves X().
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  ASSERT_TRUE(ThreadsUntil([&] { return Playing("ch"); }));
  // The replaced channel is looked for under the name "|00000000", since "ch" now belongs to the
  // second play. Once it is gone a single channel is left.
  ASSERT_TRUE(ThreadsUntil([&] { return Gone("|00000000"); }));
  EXPECT_TRUE(Playing("ch"));
  EXPECT_EQ(channels->GetChannelCount(), 1u);

  // An empty stop name fades out every other channel of the slot.
  ASSERT_TRUE(Run("mg_play_stop_all"));
  ASSERT_TRUE(ThreadsUntil([&] { return Gone("ch") && Playing("other"); }));
}

TEST_F(AdvSoundMgCommandsTest, AnEmptyNameIsTheSlotsAndWaitsEndByLimitOrClick) {
  ASSERT_TRUE(Run("mg_play_default"));
  // The block gives no channel name, so the channel appears under the music slot's own name,
  // "bgm".
  ASSERT_TRUE(ThreadsUntil([&] { return Playing("bgm"); }));
  ASSERT_TRUE(Run("mg_play_twice"));
  ASSERT_TRUE(ThreadsUntil([&] { return Playing("ch"); }));

  // Limit 0 does not wait.
  ASSERT_TRUE(Run("mg_wait_0"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  // Skippable: waits while the channel lives, a click ends it.
  ASSERT_TRUE(Run("mg_wait"));
  // Two frames are far less than the limit of 1000, so the command is still waiting for the live
  // channel.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  // The click is bit 0x1 of the second action word. It is held for one frame, which ends the wait;
  // the frame after it runs the next command.
  g_InputPlus.SetActionWords(0, 0x1, 0, 0);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);

  ASSERT_TRUE(Run("mg_stop"));
  ASSERT_TRUE(ThreadsUntil([&] { return Gone("ch"); }));
}

TEST_F(AdvSoundMgCommandsTest, VolumeScalesBySettingsAndABadSlotIsRefused) {
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM, 128);
  // The command's volume is scaled by the channel setting out of 255: 255 * 128 / 255 = 128.
  EXPECT_EQ(AdvSoundMgScaledVolume(0, 255), 128u);
  EXPECT_EQ(AdvSoundMgScaledVolume(0, 0), 0u);
  ASSERT_TRUE(Run("mg_volume"));  // no such channel: nothing changes
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);

  ClearLog();
  // The refused slot makes the run itself fail, unlike the unknown channel above, which the
  // scenario simply passes.
  EXPECT_FALSE(Run("mg_bad_slot"));
  EXPECT_TRUE(LogHas("error"));
}

TEST_F(AdvSoundCommandsTest, TheAdventureStartsOneSoundManagerTaskPerChannelSlot) {
  using AdvPart::kAdvSoundMgSlotCount;
  // The order is part of the check, since scenario commands pick a slot by its index: 0 music, 1
  // effects, 2 voice.
  const char* const names[kAdvSoundMgSlotCount] = {"CTWork_SoundMgBgm", "CTWork_SoundMgSe",
                                                   "CTWork_SoundMgVoice"};
  for (DWORD slot = 0; slot < kAdvSoundMgSlotCount; ++slot) {
    TWork_ISoundMg* work = nullptr;
    ASSERT_EQ(GetTaskWork(adventure->SoundMgTask(slot), &work), S_OK) << slot;
    EXPECT_STREQ(work->GetName(), names[slot]);
    // The slot tasks are children of the adventure's own task.
    EXPECT_EQ(adventure->SoundMgTask(slot)->GetParent(), adventure->GetOwnTask());
    EXPECT_EQ(AdvSoundMgSlot(scenario, slot), adventure->SoundMgTask(slot));
  }
  // The first index past the slots gives null, so callers can test the result instead of the
  // range.
  EXPECT_EQ(adventure->SoundMgTask(kAdvSoundMgSlotCount), nullptr);
  // A scenario that no adventure hosts has no channel tasks.
  EXPECT_EQ(AdvSoundMgSlot(nullptr, 0), nullptr);
}

}  // namespace
