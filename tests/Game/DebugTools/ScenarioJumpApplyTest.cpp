// The jump dialog's result applied to a running adventure on the adventure
// fixture: the running command ends, the ticked parts of the scene go, the
// label runs and the overlay names it; a label the scenario lacks changes
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/AdvObject/Manager.h"
#include "Common/DebugControl/DebugOverlay.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Game/DebugTools/ScenarioJumpApply.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace {

using namespace AdvSound;

// A colour background and music, then a wait the jump has to end.
constexpr char kScenario[] =
    "label start\n"
    "cmd 99 (int 1, int 0, int 3, int 0x123456)\n"
    "cmd 85 (int 1, int 0, int 256)\n"
    "cmd 102 (int 1000000, int 0)\n"
    "label target\n"
    "cmd 34 (var 0x8001, int 1)\n"
    "cmd 102 (int 1000000, int 0)\n";

std::string g_overlay;
// Keeps only the text drawn last; position and colours are ignored.
void RecordOverlay(INT, INT, DWORD, DWORD, const char* text) { g_overlay = text; }

// Runs the scenario on the adventure fixture with real sound, so that a jump has both a background
// object and playing music to remove or to spare. SetUp ends with one frame, which brings the
// scenario to its long wait; each test then files a jump request and steps frames. The request,
// the overlay message and its draw hook are global, so TearDown clears them for the next test.
class ScenarioJumpApplyTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    // A skip or a fatal failure in the base SetUp does not stop this function by itself; without
    // the return it would go on with a fixture that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string tone = kptest::MakeTone(dir, "long.ogg", 3.0, 22050, 1, 330);
    ASSERT_FALSE(tone.empty());
    ASSERT_FALSE(kptest::MakeBank(dir, "BM0000.bin", std::vector<std::string>(2, tone)).empty());
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    ASSERT_TRUE(SetCdDataFolder(dir.enginePath().c_str()));
    g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_BGM, true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM, 255);
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_TRUE(RegisterSoundTypes(&g_SndManager));
    ASSERT_TRUE(RegisterSoundBanks(&g_SndManager));
    SetDebugOverlayDrawHook(&RecordOverlay);
    SetDebugOverlayMessage(nullptr);
    g_overlay.clear();
    StartAdventure(kScenario);
    // The first frame runs the commands up to the wait, so background and music exist before any
    // test starts.
    ASSERT_TRUE(Frame());
  }
  void TearDown() override {
    CancelScenarioJump();
    SetDebugOverlayMessage(nullptr);
    SetDebugOverlayDrawHook(nullptr);
    AdvCommandFixture::TearDown();
    // Sound goes down after the adventure that uses it, and in the reverse order of SetUp: the
    // manager's sounds first, then the sound system.
    VoiceFadeRelease();
    g_SndManager.ReleaseAll();
    SoundShutdown();
  }
  static bool Background() { return AdvObject::g_AdvObjectManager.FindObject(1) != nullptr; }
  static bool Music() { return GetSoundState(1, SOUND_TYPE_BGM) >= 2; }
  static SScenarioJumpRecord Record(const char* label, DWORD bits) {
    // Zeroed first, so fields a test does not set hold no chance values.
    SScenarioJumpRecord record{};
    std::strcpy(record.scenario, "main");
    std::strcpy(record.label, label);
    record.clearBits = bits;
    return record;
  }
};

TEST_F(ScenarioJumpApplyTest, TickedBackgroundsAndMusicGoAndTheLabelRunsInTheNextFrame) {
  ASSERT_TRUE(Background());
  ASSERT_TRUE(Music());
  // This only files the request; the scene changes within the next frame.
  RequestScenarioJump(Record("target", JUMP_CLEAR_BACKGROUND | JUMP_STOP_BGM));
  EXPECT_EQ(X(), 0);  // nothing happens outside the frame
  ASSERT_TRUE(Frame());
  // One frame uses up the request and clears the ticked parts, but the commands after the label
  // wait for the following frame.
  EXPECT_FALSE(IsScenarioJumpRequested());
  EXPECT_FALSE(Background());
  EXPECT_FALSE(Music());
  ASSERT_TRUE(Frame());
  // X() turns 1 once cmd 34 behind the target label has run, which also proves that the wait of
  // 1000000 was ended.
  EXPECT_EQ(X(), 1);
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "main");
  ShowDebugOverlayMessage();
  EXPECT_EQ(g_overlay, "jump : main / target");
}

TEST_F(ScenarioJumpApplyTest, UntickedPartsStayAndAMissingLabelChangesNothing) {
  // Both clear bits are set on purpose: background and music must stay all the same, so the label
  // has to be found before anything is cleared.
  RequestScenarioJump(Record("nowhere", JUMP_CLEAR_BACKGROUND | JUMP_STOP_BGM));
  ASSERT_TRUE(Frame());
  // A valid jump shows its effect in the second frame, so two frames are run before concluding
  // that nothing happened.
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(Background());
  EXPECT_TRUE(Music());
  EXPECT_EQ(X(), 0);
  ShowDebugOverlayMessage();
  EXPECT_EQ(g_overlay, "jump failed : main / nowhere");

  // The failed request does not block a later one. This one jumps, but its bits name neither the
  // background nor the music, so both survive.
  RequestScenarioJump(Record("target", JUMP_STOP_SE | JUMP_CLEAR_CALL_STACK));
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(Background());
  EXPECT_TRUE(Music());
}

}  // namespace
