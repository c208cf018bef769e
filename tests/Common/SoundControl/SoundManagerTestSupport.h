// Scenario sound tests: a task controller, the null sound backend with sound
// started, the five types and banks in the live manager, banks written by
// sndbank into a temporary HD/CD data folder, and a character configuration.
#pragma once

#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskTestSupport.h"
#include "Lib/app/HdDataFolder.h"
#include "support/SoundTestSupport.h"
#include "window/MessageBox.h"

namespace soundtest {

using namespace AdvSound;

// Gives each sound test a live g_SndManager that plays to a null device. SetUp builds on the task
// fixture's controller, writes tone files and banks into a temporary folder, points both data
// folders there, resets the global sound options, and then starts the sound system and registers
// types and banks. TearDown undoes this in reverse. Tests drive time with Frames and address
// sounds with Id.
class SoundFixture : public tasktest::TaskFixture {
 protected:
  void SetUp() override {
    TaskFixture::SetUp();
    kp::platform::UseScriptedMessageBoxes();
    // Long looping music (streamed), short effects (whole buffer).
    const std::string longTone = kptest::MakeTone(dir_, "long.ogg", 3.0, 22050, 1, 330);
    const std::string shortTone = kptest::MakeTone(dir_, "short.ogg", 0.2, 22050, 1, 550);
    ASSERT_FALSE(longTone.empty());
    ASSERT_FALSE(shortTone.empty());
    // The entry counts limit what tests can play: BGM 1 to 3 and 257, effects 1 and 2, and voice
    // entries 1 to 6.
    ASSERT_FALSE(kptest::MakeBank(dir_, "BM0000.bin", {longTone, longTone, longTone}).empty());
    ASSERT_FALSE(kptest::MakeBank(dir_, "BM0001.bin", {shortTone}).empty());
    ASSERT_FALSE(kptest::MakeBank(dir_, "K0000.bin", {shortTone, shortTone}).empty());
    ASSERT_FALSE(
        kptest::MakeBank(dir_, "BV0000",
                         {shortTone, shortTone, shortTone, shortTone, shortTone, shortTone})
            .empty());
    ASSERT_TRUE(SetHdDataFolder(dir_.enginePath().c_str()));
    ASSERT_TRUE(SetCdDataFolder(dir_.enginePath().c_str()));
    // These options are global and some tests switch them off, so they are set again each time.
    for (DWORD c : {SOUND_CHANNEL_BGM, SOUND_CHANNEL_SE, SOUND_CHANNEL_VOICE, SOUND_CHANNEL_BGV}) {
      g_GameSystemInf.SetChannelEnabled(c, true);
      g_GameSystemInf.SetChannelVolume(c, 255);
    }
    for (DWORD i = 0; i < 20; ++i) {
      g_GameSystemInf.SetCharacterVoiceEnabled(i, true);
      g_GameSystemInf.SetCharacterVolume(i, 255);
    }
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(SoundAvailable, 1u);
    ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
    ASSERT_TRUE(RegisterSoundTypes(&g_SndManager));
    ASSERT_TRUE(RegisterSoundBanks(&g_SndManager));
  }
  void TearDown() override {
    g_SndManager.ReleaseAll();
    // Back to a stored manager, so that the global no longer refers to the controller when the
    // task fixture ends.
    g_SndManager.Initialize(nullptr, false);
    SoundShutdown();
    kp::platform::TakeRecordedMessageBoxes();
    TaskFixture::TearDown();
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) controller_()->Frame();
  }
  static CTaskController* controller_() { return GetTaskController(); }
  // Numbers start at 1 while ids start at 0: Id(1, 1) is 0x01000000. An n of 0 would wrap and
  // overwrite the type byte.
  static DWORD Id(DWORD type, DWORD n) { return (type << 24) | (n - 1); }

  // The members are built before SetUp and destroyed after TearDown, so the folder, the backend
  // choice and the configuration outlast the sound system.
  kptest::TempDir dir_;
  kptest::ScopedEnv backend_{"KP_DSOUND_BACKEND", "null"};
  settingstest::ScopedConfig config_{[] {
    settingstest::Config c;
    c.characters = 20;
    return c;
  }()};
};

}  // namespace soundtest
