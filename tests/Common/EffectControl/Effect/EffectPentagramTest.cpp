// The pentagram: its phases in game-clock milliseconds, its two cues on the
// null sound device, a click that hurries it, its rung colours and the slot
// rule of its command.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Effect/EffectPentagram.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/InputPlus.h"
#include "support/ScopedEnv.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"

namespace {

using effecttest::RecordingEffectTest;
using Pentagram = TWork_CEffectPentagram;

class PentagramTest : public RecordingEffectTest {
 protected:
  void SetUp() override {
    RecordingEffectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_SE, true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_SE, 200);
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(SoundAvailable, 1u);
    ASSERT_EQ(PentagramPlayStart(&slot, scenario), S_OK);
    work = WorkOf<Pentagram>(slot);
    EXPECT_EQ(slot->GetPriority(), 12u);
    EXPECT_EQ(slot->GetDrawPriority(), 0x6002705u);
  }
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    controller.ReleaseAll();  // the work stops its sound before sound goes
    SoundShutdown();
    RecordingEffectTest::TearDown();
  }
  // Moves until the pictures have loaded and the trace has begun.
  void RunToTrace() {
    for (int i = 0; i < 5000 && work->GetPhase() < Pentagram::kPhaseTrace; ++i) {
      ASSERT_EQ(Move(slot), TaskResult::Continue);
      if (work->GetPhase() < Pentagram::kPhaseTrace) Sleep(1);
    }
    ASSERT_EQ(work->GetPhase(), Pentagram::kPhaseTrace);
    EXPECT_TRUE(slot->IsVisible());
  }
  // The phase after ms more of game time and one move.
  INT32 After(DWORD milliseconds) {
    AdvanceLong(milliseconds);
    EXPECT_EQ(Move(slot), TaskResult::Continue);
    return work->GetPhase();
  }
  static uintmax_t CueSize(const char* file) {
    return std::filesystem::file_size(effecttest::EffectData::Get().dir().path() / "src" / file);
  }

  kptest::ScopedEnv backend{"KP_DSOUND_BACKEND", "null"};
  CTaskInfo* slot = nullptr;
  Pentagram* work = nullptr;
};

TEST_F(PentagramTest, PhasesRunTheirTimesWithTwoCues) {
  EXPECT_FALSE(slot->IsVisible());
  ASSERT_NO_FATAL_FAILURE(RunToTrace());
  // Cue 18 plays at the trace: member 17 of K0000.bin, a 0.3 s tone.
  ASSERT_EQ(work->PlayedCues(), std::vector<DWORD>{18});
  EXPECT_EQ(work->Sound().GetFileWindow().length, static_cast<long>(CueSize("tone.ogg")));

  EXPECT_EQ(After(2303), Pentagram::kPhaseTrace);
  EXPECT_EQ(work->GetDrawnLength(), 64);
  EXPECT_EQ(work->GetHue(), 254);
  EXPECT_EQ(After(1), Pentagram::kPhaseWhiten);
  EXPECT_EQ(After(576), Pentagram::kPhaseWhiten);
  EXPECT_EQ(work->GetAlphaA(), 127);
  EXPECT_EQ(After(576), Pentagram::kPhaseFlash);
  // Cue 14 at the flash: member 13, the 0.5 s tone.
  ASSERT_EQ(work->PlayedCues(), (std::vector<DWORD>{18, 14}));
  EXPECT_EQ(work->Sound().GetFileWindow().length, static_cast<long>(CueSize("low.ogg")));
  EXPECT_EQ(After(179), Pentagram::kPhaseFlash);
  EXPECT_EQ(After(1), Pentagram::kPhaseReveal);
  EXPECT_EQ(After(576), Pentagram::kPhaseReveal);
  EXPECT_EQ(work->GetFlashSize(), 32);
  EXPECT_EQ(work->GetAlphaB(), 128);
  EXPECT_EQ(After(576), Pentagram::kPhaseFade);
  EXPECT_EQ(After(432), Pentagram::kPhaseFade);
  EXPECT_EQ(work->GetAlphaA(), 128);
  EXPECT_EQ(After(432), Pentagram::kPhaseEnd);
  EXPECT_EQ(work->GetAlphaA(), 0);
  bool done = true;
  PentagramPlayWait(&slot, &done);
  EXPECT_FALSE(done);
  EXPECT_EQ(Move(slot), TaskResult::Continue);  // ends itself, clearing the slot
  EXPECT_EQ(slot, nullptr);
  PentagramPlayWait(&slot, &done);
  EXPECT_TRUE(done);
}

TEST_F(PentagramTest, AClickInTheTraceEndsTheRestQuicklyWithoutTheSecondCue) {
  ASSERT_NO_FATAL_FAILURE(RunToTrace());
  EXPECT_EQ(After(500), Pentagram::kPhaseTrace);
  g_InputPlus.SetActionWords(0, kInputLeftClick, 0, 0);
  EXPECT_EQ(After(0), Pentagram::kPhaseWhiten);
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_TRUE(work->IsSkipping());
  EXPECT_EQ(After(0), Pentagram::kPhaseFlash);
  EXPECT_EQ(After(0), Pentagram::kPhaseReveal);
  EXPECT_EQ(After(0), Pentagram::kPhaseFade);
  EXPECT_EQ(work->GetPhaseDuration(), 200u);
  EXPECT_EQ(After(199), Pentagram::kPhaseFade);
  EXPECT_EQ(After(1), Pentagram::kPhaseEnd);
  EXPECT_EQ(work->PlayedCues(), std::vector<DWORD>{18});
}

TEST_F(PentagramTest, SkippingBeforeTheTracePlaysNoCueAndABusySlotIsRefused) {
  g_InputPlus.SetActionWords(0, kInputLeftClick, 0, 0);
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // the load takes the click
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  ASSERT_NO_FATAL_FAILURE(RunToTrace());
  EXPECT_TRUE(work->PlayedCues().empty());

  CTaskInfo* before = slot;
  EXPECT_EQ(PentagramPlayStart(&slot, scenario), E_FAIL);
  EXPECT_EQ(slot, before);
}

TEST(PentagramStar, CornersRungsAndColours) {
  Pentagram star;
  // Edges share their corner pairs; the band narrows to nothing there.
  EXPECT_EQ(star.Vertex(0).x, 616.0f);
  EXPECT_EQ(star.Vertex(1).x, 616.0f);
  EXPECT_EQ(star.Vertex(24).x, 182.0f);
  EXPECT_EQ(star.Vertex(25).y, 226.0f);
  // Rung 1 of edge 0: 1/12 of the way, the outer vertex 12 pixels at 90 degrees.
  EXPECT_NEAR(star.Vertex(2).x, 616.0f - 434.0f / 12.0f, 1e-3f);
  EXPECT_NEAR(star.Vertex(3).y, 226.0f + 12.0f, 1e-3f);
  EXPECT_EQ(star.Vertex(71).x, 399.0f);   // the point before corner 3 takes its x
  EXPECT_EQ(star.Vertex(121).x, 616.0f);  // the stroke closes
  EXPECT_EQ(star.Vertex(5).color, 0u);

  const struct {
    INT32 hue, rung, whiten;
    DWORD colour;
  } cases[] = {
      {0, 0, 0, 0xE0FF0033u},     {0, 1, 0, 0xE0FF0000u},    {254, 0, 0, 0xE0FF0000u},
      {254, 7, 0, 0xE099FF00u},   {254, 12, 0, 0xE000FF66u}, {254, 0, 128, 0xE0FF8080u},
      {100, 3, 255, 0xE0FFFFFFu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Pentagram::RungColour(c.hue, c.rung, c.whiten), c.colour)
        << c.hue << " " << c.rung << " " << c.whiten;
}

}  // namespace
