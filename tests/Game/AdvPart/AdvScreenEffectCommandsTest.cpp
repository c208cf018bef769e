// The adventure's screen-effect commands run from a scenario: the records
// the effects receive, the restore records of endless effects, the clamps
// and corrected presets, skipping and effects off, the waits and the stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/EffectControl/ScreenEffect/Flash.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/Shake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/EffectControl/ScreenEffect/Vibrate.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Lib/app/ScriptFlags.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"

namespace {

using AdvPart::EAdvTaskSlot;

// Starts, stops and checks screen effects from labelled scenarios and inspects what reached the
// effect tasks. Each effect has a task slot in the adventure, read through Slot() and WorkIn(),
// and endless effects also leave a record whose active field is 1 until their stop command. X()
// shows whether the script went on: at once for an endless effect, after the effect for a timed
// one. The skip flag, the effect setting and the input words are shared state, so tests set them
// just around the command they are meant for.
std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("vibrate_100",
        "cmd 109 (int 0, int 0, int 0, int 100, int 4, int 3, int 10, int 20, int 36)\n");
  s.Add("vibrate_400",
        "cmd 109 (int 2, int 5, int 0, int 400, int 4, int 3, int 0, int 0, int 0)\n");
  s.Add("vibrate_timed", "cmd 108 (int 300, int 100, int 4, int 3)\n");
  s.Add("vibrate_stop", "cmd 110 ()\n");
  s.Add("vibrate_negative", "cmd 108 (int 600, int 50, int -8, int 8)\n");
  s.Add("vibrate_still_timed", "cmd 108 (int 600, int 0, int 8, int -8)\n");
  s.Add("vibrate_still", "cmd 108 (int 0, int 0, int 8, int 8)\n");
  s.Add("flash_0",
        "cmd 112 (int 0, int 0, int 0, int 100, int 0, int 0, int 1, int 128, int 255)\n");
  s.Add("flash_300",
        "cmd 112 (int 1, int 7, int 0, int 1000, int 0, int 300, int 1, int 400, int 255)\n");
  s.Add("flash_255",
        "cmd 112 (int 1, int 7, int 0, int 1000, int 0, int 255, int 1, int 255, int 255)\n");
  s.Add("surprise_9", "cmd 113 (int 500, int 9)\n");
  s.Add("shake_endless", "cmd 116 (int 7, int 0, int 5, int 3, int 200, int -1, int 0, int 0)\n");
  s.Add("shake_timed", "cmd 115 (int 5, int 3, int 200, int 2, int 1, int 1)\n");
  s.Add("shake_stop_6", "cmd 117 (int 6)\n");
  s.Add("lines_preset_12", "cmd 118 (int 0, int 12, int 100, int 200, int 255, int 1, int 1)\n");
  s.Add("lines_timed",
        "cmd 119 (int 0, int 0, int 500, int 512, int 288, int 2, int 6, int 200, int 30, int 60, "
        "int 4, int 10, int 128, int 255, int 128, int 0)\n");
  s.Add("lines_stop", "cmd 120 ()\n");
  s.Add("smooth_steps_11", "cmd 269 (int 0, int 0, int 0, int 11, int 1, int 255)\n");
  s.Add("smooth_simple_40000", "cmd 268 (int 0, int 0, int 40000)\n");
  s.Add("smooth_stop", "cmd 271 (int 0)\n");
  // The lowest int is included because its absolute value does not fit in an int; the other values
  // lie on and just past the limit of 100 on both sides.
  for (const char* radius : {"-2147483648", "-101", "101", "-100", "100"})
    s.Add((std::string("smooth_radius_") + radius).c_str(),
          std::string("cmd 269 (int 0, int 0, int 0, int 2, int ") + radius + ", int 255)\n");
  s.Add("smooth_check_min", "cmd 270 (int 100, int -2147483648, int 0)\n");
  s.Add("smooth_check", "cmd 270 (int 100, int 101, int 0)\n");
  s.Add("effect_wait", "cmd 123 ()\n");
  for (int code : {114, 121, 122})
    s.Add(("reserved_" + std::to_string(code)).c_str(), "cmd " + std::to_string(code) + " ()\n");
  return s.str();
}

// Gives the tests typed access to the effect slots of a running adventure and a way to feed in one
// frame of skip input.
class AdvScreenEffectCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartWithTransitions(Scenario());
  }
  // The skip flag is global and some tests leave it set, so it is cleared before the base class
  // takes the adventure down.
  void TearDown() override {
    SetSkipWaitFlag(0);
    AdvTransitionFixture::TearDown();
  }
  CTaskInfo* Slot(EAdvTaskSlot slot) { return adventure->TaskSlot(slot); }
  // Returns null when the slot has no active task or its work cannot be fetched. The caller must
  // name the work type that belongs to the slot, and should fetch it again after frames have run,
  // since the task may have ended.
  template <class Work>
  Work* WorkIn(EAdvTaskSlot slot) {
    Work* work = nullptr;
    if (!IsTaskActive(Slot(slot)) || FAILED(GetTaskWork(Slot(slot), &work))) return nullptr;
    return work;
  }
  // A skip input this frame.
  bool SkipFrame() {
    // The held action lasts for exactly one Frame call and is cleared before returning, even when
    // the frame fails, so later frames see no skip.
    g_InputPlus.SetActionWords(kActionFastForwardHeld, 0, 0, 0);
    const bool ok = Frame();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return ok;
  }
};

// Decay is a quarter of the speed but at least 50, kept with 16 fraction bits: 100 gives 25,
// raised to 50, and 400 gives 100. A duration of 0 marks the vibrate as endless.
TEST_F(AdvScreenEffectCommandsTest, AnEndlessVibrateIsRememberedWithItsDieAwayRatesUntilItsStop) {
  struct Row {
    const char* label;
    DWORD decay;
    LONG drawPriority;
  };
  // Speed 100 ÷ 4 is raised to 50; layer 0 is layer 3, layer 2 another base.
  const Row rows[] = {
      {"vibrate_100", 50u << 16, 0x6000000},
      {"vibrate_400", 100u << 16, static_cast<LONG>(GetAdvObjectLayerPriority(2, 3) | 5)}};
  // The second vibrate is started while the first still runs; slot and record must then show the
  // values of the new one.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    ASSERT_TRUE(Run(r.label));
    EXPECT_EQ(X(), 1);  // endless: the command went on at once
    ASSERT_NE(WorkIn<CTaskWork_VibrateB>(AdvPart::ADV_SLOT_VIBRATE), nullptr);
    EXPECT_EQ(static_cast<LONG>(Slot(AdvPart::ADV_SLOT_VIBRATE)->GetDrawPriority()),
              r.drawPriority);
    const auto& record = adventure->VibrateRecord();
    EXPECT_EQ(record.active, 1);
    EXPECT_EQ(record.drawPriority, r.drawPriority);
    EXPECT_EQ(record.params.decayX, r.decay);
    EXPECT_EQ(record.params.decayRotation, r.decay);
    EXPECT_EQ(record.params.duration, 0u);
    EXPECT_EQ(record.params.stepBudget, 4);
  }
  EXPECT_EQ(adventure->VibrateRecord().params.amplitudeX, 4 << 16);
  // The stop clears the record and waits for the decay to end.
  ASSERT_TRUE(Run("vibrate_stop"));
  EXPECT_EQ(adventure->VibrateRecord().active, 0);
  EXPECT_EQ(X(), 0);
  // The script is held until the vibration has died away, so the slot must be inactive by the time
  // X() is 1.
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 600));
  EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_VIBRATE)));
}

// Every vibrate a script starts comes to an end: a negative amplitude is
// taken as its size, and at speed 0 (no path step ever under way) the time
// alone, or the stop, begins the decay.
TEST_F(AdvScreenEffectCommandsTest, EveryVibrateEndsAndANegativeAmplitudeIsItsSize) {
  // A start label and, for a vibrate without a time limit, the stop that has to follow it.
  struct Row {
    const char* start;
    const char* stop;  // null: it ends by itself
  };
  const Row rows[] = {{"vibrate_negative", nullptr},
                      {"vibrate_still", "vibrate_stop"},
                      {"vibrate_still_timed", nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.start);
    ASSERT_TRUE(Run(r.start));
    const CTaskWork_VibrateB* vibrate = WorkIn<CTaskWork_VibrateB>(AdvPart::ADV_SLOT_VIBRATE);
    ASSERT_NE(vibrate, nullptr);
    // An amplitude of -8 arrives as 8 with 16 fraction bits, just as a positive 8 does.
    EXPECT_EQ(vibrate->GetParams().amplitudeX, 8u << 16);
    EXPECT_EQ(vibrate->GetParams().amplitudeY, 8u << 16);
    if (r.stop != nullptr) {
      EXPECT_EQ(X(), 1);  // endless
      ASSERT_TRUE(Run(r.stop));
    }
    // 600 ms, a few path steps and 8 px falling at 50 px a second.
    ASSERT_TRUE(FramesUntil(
        [&] {
          // The work is fetched anew on each frame because the task ends during this loop, after
          // which the pointer taken above must not be used.
          if (const auto* v = WorkIn<CTaskWork_VibrateB>(AdvPart::ADV_SLOT_VIBRATE)) {
            EXPECT_LE(std::abs(v->GetOffsetX()), 8);
          }
          return X() == 1;
        },
        100));
    EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_VIBRATE)));
  }
}

// Both reasons for not starting are tried on each timed effect: mode 0 turns effects off, mode 1
// turns them on and sets the skip flag.
TEST_F(AdvScreenEffectCommandsTest, TimedEffectsStartNeitherWhileSkippingNorWithEffectsOff) {
  const char* const timed[] = {"vibrate_timed", "flash_255", "surprise_9", "shake_timed",
                               "lines_timed"};
  // Matched by index with the labels above, so the two arrays must keep the same order and length.
  const EAdvTaskSlot slots[] = {AdvPart::ADV_SLOT_VIBRATE, AdvPart::ADV_SLOT_FLASH,
                                AdvPart::ADV_SLOT_SURPRISE, AdvPart::ADV_SLOT_SHAKE,
                                AdvPart::ADV_SLOT_CONCENTRATED_LINE};
  for (int mode = 0; mode < 2; ++mode) {
    g_GameSystemInf.SetScreenEffectFlags(mode == 0 ? 0 : 1);
    for (size_t i = 0; i < std::size(timed); ++i) {
      SCOPED_TRACE(std::string(timed[i]) + (mode == 0 ? " effects off" : " skipping"));
      SetSkipWaitFlag(mode == 0 ? 0 : 1);
      ASSERT_TRUE(Run(timed[i]));
      // The flag is dropped right after the command has started, so that the script going on
      // within two frames comes from the effect never having begun.
      SetSkipWaitFlag(0);
      ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
      EXPECT_FALSE(IsTaskActive(Slot(slots[i])));
    }
  }
  // Endless ones start all the same.
  SetSkipWaitFlag(0);
  // Effects are off for the vibrate, and the skip flag is added for the shake; neither keeps an
  // endless effect from starting or from being recorded.
  g_GameSystemInf.SetScreenEffectFlags(0);
  ASSERT_TRUE(Run("vibrate_100"));
  EXPECT_TRUE(IsTaskActive(Slot(AdvPart::ADV_SLOT_VIBRATE)));
  SetSkipWaitFlag(1);
  ASSERT_TRUE(Run("shake_endless"));
  EXPECT_TRUE(IsTaskActive(Slot(AdvPart::ADV_SLOT_SHAKE)));
  EXPECT_EQ(adventure->ShakeRecord().active, 1);
}

// A count of 0 is an error that ends the run, while a count that is too high is merely lowered.
TEST_F(AdvScreenEffectCommandsTest, AFlashCountOfZeroFailsAndCountAndOpacityAreHeldTo255) {
  ClearLog();
  EXPECT_FALSE(Run("flash_0"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(X(), 0);
  EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_FLASH)));

  ASSERT_TRUE(Run("flash_255"));
  const CTaskWork_Flash* most = WorkIn<CTaskWork_Flash>(AdvPart::ADV_SLOT_FLASH);
  ASSERT_NE(most, nullptr);
  // The phase count of a flash asked for 255 times serves as the yardstick: the one asked for 300
  // times must come out equal.
  const DWORD phases = most->GetPhaseCount();
  // Ending the task by hand releases the waiting command early, so the full run of 255 flashes
  // need not be played.
  EndTask(Slot(AdvPart::ADV_SLOT_FLASH));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));

  ASSERT_TRUE(Run("flash_300"));
  const CTaskWork_Flash* flash = WorkIn<CTaskWork_Flash>(AdvPart::ADV_SLOT_FLASH);
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->GetPhaseCount(), phases);
  EXPECT_EQ(Slot(AdvPart::ADV_SLOT_FLASH)->GetDrawPriority(), GetAdvObjectLayerPriority(1, 3) | 7);
  // The wait lasts while the flash does; a skip input stops it and marks the
  // skip wait.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(SkipFrame());
  EXPECT_EQ(GetSkipWaitFlag(), 1);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_FLASH)));
}

// Presets 9 and 12 do not exist; the command logs that and goes on with preset 0 instead of
// failing.
TEST_F(AdvScreenEffectCommandsTest, OutOfRangePresetsAreLoggedAndTakeTheFirstPreset) {
  ClearLog();
  ASSERT_TRUE(Run("surprise_9"));
  EXPECT_TRUE(LogHas("warning"));
  const CTaskWork_Surprise* surprise = WorkIn<CTaskWork_Surprise>(AdvPart::ADV_SLOT_SURPRISE);
  ASSERT_NE(surprise, nullptr);
  EXPECT_EQ(surprise->GetParams().copies, kSurprisePresets[0].copies);
  EXPECT_EQ(surprise->GetParams().fillOpacity, 0u);
  EXPECT_EQ(X(), 0);  // it waits

  ClearLog();
  ASSERT_TRUE(Run("lines_preset_12"));
  EXPECT_TRUE(LogHas("プリセット番号が不正です。"));
  EXPECT_EQ(X(), 1);  // endless
  SFocusLineParams preset0{};
  const POINT centre{100, 200};
  // The expected parameters are built with the same centre, opacity and last two values as in the
  // script, but with preset 0, and then compared byte for byte with the record.
  ASSERT_EQ(BuildFocusLinePreset(&preset0, 0, &centre, 255, 1, 1), S_OK);
  const auto& record = adventure->ConcentratedLineRecord();
  EXPECT_EQ(record.active, 1);
  EXPECT_EQ(record.drawPriority, 0x6000000);
  EXPECT_EQ(std::memcmp(&record.params, &preset0, sizeof preset0), 0);
  ASSERT_TRUE(Run("lines_stop"));
  // The reference follows the live record, so this reads its state after the stop. The record is
  // cleared at once, although the lines may take up to 60 frames to go.
  EXPECT_EQ(record.active, 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 60));
}

// An endless shake has a half-swing count of 0. The stop does not cut it off but sets the count to
// 6, and the task ends when that is reached, with the script waiting until then.
TEST_F(AdvScreenEffectCommandsTest, ShakeStopSetsTheHalfSwingCountAndTheShakeEndsThere) {
  ASSERT_TRUE(Run("shake_endless"));
  EXPECT_EQ(X(), 1);
  // Layer 7 is out of range: a warning, layer 3.
  EXPECT_EQ(adventure->ShakeRecord().drawPriority, 0x6000000);
  EXPECT_EQ(adventure->ShakeRecord().params.halfCycles, 0u);
  ASSERT_TRUE(Run("shake_stop_6"));
  EXPECT_EQ(adventure->ShakeRecord().active, 0);
  const CTaskWork_Shake* shake = WorkIn<CTaskWork_Shake>(AdvPart::ADV_SLOT_SHAKE);
  ASSERT_NE(shake, nullptr);
  EXPECT_EQ(shake->GetHalfCycles(), 6u);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 100));
  EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_SHAKE)));
}

// A wrong step count starts nothing, whereas a wrong time is only logged and the blur runs all the
// same. In both cases the script goes on at once.
TEST_F(AdvScreenEffectCommandsTest, SmoothChecksItsParametersAndRunsUntilItsStop) {
  ClearLog();
  ASSERT_TRUE(Run("smooth_steps_11"));
  EXPECT_TRUE(LogHas("ステップ数が不正です。"));
  EXPECT_EQ(X(), 1);
  EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_SMOOTH)));

  ClearLog();
  ASSERT_TRUE(Run("smooth_simple_40000"));
  EXPECT_TRUE(LogHas("時間指定が不正です。"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(IsTaskActive(Slot(AdvPart::ADV_SLOT_SMOOTH)));
  const auto& record = adventure->SmoothRecord();
  EXPECT_EQ(record.active, 1);
  // The simple form takes no blur settings from the script, so these are the values it fills in
  // itself: strength 5, step 1 and full opacity.
  EXPECT_EQ(record.params.strength, 5u);
  EXPECT_EQ(record.params.step, 1);
  EXPECT_EQ(record.params.opacity, 255u);

  for (int i = 0; i < 2; ++i) {  // the second stop finds no blur
    ASSERT_TRUE(Run("smooth_stop"));
    EXPECT_EQ(X(), 1);
    EXPECT_FALSE(IsTaskActive(Slot(AdvPart::ADV_SLOT_SMOOTH)));
    EXPECT_EQ(record.active, 0);
  }

  ClearLog();
  // The checking form is given a radius of 101 and a time of 100; the bad radius is logged and the
  // script does not wait out that time.
  ASSERT_TRUE(Run("smooth_check"));
  EXPECT_TRUE(LogHas("半径が不正です。"));
  EXPECT_EQ(X(), 1);
  // No effect is active any more, so the general wait has to let the script pass within two
  // frames.
  ASSERT_TRUE(Run("effect_wait"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
}

// The radius is the blur's step, at most 100 either way: past that the
// command logs its message and starts nothing, the check logs it too.
TEST_F(AdvScreenEffectCommandsTest, SmoothRadiusIsHeldToAHundredEitherWay) {
  // A radius as written in the scenario label, and whether the blur may start with it.
  struct Row {
    const char* radius;
    bool starts;
  };
  const Row rows[] = {
      {"-2147483648", false}, {"-101", false}, {"101", false}, {"-100", true}, {"100", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.radius);
    ClearLog();
    ASSERT_TRUE(Run((std::string("smooth_radius_") + r.radius).c_str()));
    EXPECT_EQ(X(), 1);
    EXPECT_EQ(LogHas("半径が不正です。"), !r.starts);
    EXPECT_EQ(IsTaskActive(Slot(AdvPart::ADV_SLOT_SMOOTH)), r.starts);
    EXPECT_EQ(adventure->SmoothRecord().active, r.starts ? 1 : 0);
    if (r.starts) {
      // The sign must survive: -100 is stored as -100 and not as its size.
      EXPECT_EQ(adventure->SmoothRecord().params.step, std::stol(r.radius));
      ASSERT_TRUE(Frame());  // drawn with that step
      // The blur is endless, so it is stopped here; otherwise the next row would begin with one
      // already running.
      ASSERT_TRUE(Run("smooth_stop"));
    }
  }
  ClearLog();
  ASSERT_TRUE(Run("smooth_check_min"));
  EXPECT_TRUE(LogHas("半径が不正です。"));
  EXPECT_EQ(X(), 1);
}

// The run fails on the command itself, so X() stays 0, and the log must not name this group of
// commands as the source.
TEST_F(AdvScreenEffectCommandsTest, TheReservedCodesFailWithoutALineOfTheirOwn) {
  for (int code : {114, 121, 122}) {
    SCOPED_TRACE(code);
    ClearLog();
    EXPECT_FALSE(Run(("reserved_" + std::to_string(code)).c_str()));
    EXPECT_FALSE(LogHas("AdvScreenEffectCommands"));
    EXPECT_EQ(X(), 0);
  }
}

}  // namespace
