// The adventure's transition and scene-reset commands run from a scenario:
// the transition each effect number makes, corrected numbers, skipping and
// screen effects off, the wait, the resets with and without their fade, and
// the reserved codes.
#include <gtest/gtest.h>

#include <string>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/EffectControl/Transition/TransitionBase.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"

namespace {

using AdvObject::g_AdvObjectManager;

// Only the layer and the effect number vary between the tests' transitions. The fixed 100 comes
// back in their checks as the low part of the draw priority, as in 0x6000000 | 100.
std::string TransitionCommand(int layer, int effect) {
  return "cmd 124 (int " + std::to_string(layer) + ", int 100, int " + std::to_string(effect) +
         ", int 8, int 500)\n";
}

// Paired by index with the kind names in the first test, which loops over the size of this array:
// a number added here needs its name added there at the same position, or that loop reads past the
// names. The last, 39, is the one expected to be logged as invalid.
const int kEffects[] = {0, 1, 3, 7, 9, 12, 20, 30, 35, 38, 39};

std::string Scenario() {
  advtest::LabelledScenario s;
  // The labels are built from the numbers, "effect_0" to "effect_39", and the test builds the same
  // strings again to run them.
  for (int effect : kEffects)
    s.Add(("effect_" + std::to_string(effect)).c_str(), TransitionCommand(0, effect));
  s.Add("layer_5", TransitionCommand(5, 0));
  // Both commands stand under one label, so X() reaches 1 only when the wait has ended too.
  s.Add("and_wait", TransitionCommand(2, 0) + "cmd 125 ()\n");
  s.Add("reset_colour_0", "cmd 130 (int 0, int 0x336699)\n");
  s.Add("reset_fade", "cmd 126 (int 2000, int 1)\n");
  s.Add("reset_white", "cmd 128 (int 300, int 1)\n");
  s.Add("reserved_127", "cmd 127 ()\n");
  return s.str();
}

class AdvTransitionCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  // A failed assertion in the base SetUp only returns from that function, hence the check before
  // the scenario is started on the fixture.
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartWithTransitions(Scenario());
  }
  CTaskInfo* Fade() { return adventure->TaskSlot(AdvPart::ADV_SLOT_FADE); }
  // The kind name of the running transition, or an empty string when none is active or its work is
  // of another class, so a missing transition shows up as a failed comparison and not as a null
  // access.
  std::string Kind() {
    CTWork_TransitionBase* work = nullptr;
    if (!IsTaskActive(Transition()) || FAILED(GetTaskWork(Transition(), &work))) return "";
    return work->GetKindName();
  }
};

TEST_F(AdvTransitionCommandsTest, EachEffectNumberMakesItsTransitionAndAnUnknownOneACrossFade) {
  const char* const kinds[] = {"CrossFade", "Dissolve", "RollFlip", "Zoom",   "Zoom",     "Wipe",
                               "SlideIn",   "SlideOut", "Scroll",   "Mosaic", "CrossFade"};
  for (size_t i = 0; i < std::size(kEffects); ++i) {
    // Cleared on each round, so that the check for the invalid-number message sees this effect's
    // run alone.
    ClearLog();
    ASSERT_TRUE(Run(("effect_" + std::to_string(kEffects[i])).c_str())) << kEffects[i];
    EXPECT_EQ(Kind(), kinds[i]) << kEffects[i];
    ASSERT_NE(Transition(), nullptr);
    EXPECT_EQ(Transition()->GetDrawPriority(), 0x6000000u | 100u) << kEffects[i];
    EXPECT_EQ(X(), 0);  // the scene is built from the next frame on
    ASSERT_TRUE(Frame());
    EXPECT_EQ(X(), 1);
    EXPECT_EQ(LogHas("効果番号が不正です。"), kEffects[i] == 39) << kEffects[i];
  }
  ClearLog();
  ASSERT_TRUE(Run("layer_5"));
  EXPECT_TRUE(LogHas("レイヤー番号が不正です。"));
  ASSERT_NE(Transition(), nullptr);
  // The invalid layer 5 ends up with the same priority as layer 0 in the loop above.
  EXPECT_EQ(Transition()->GetDrawPriority(), 0x6000000u | 100u);
}

TEST_F(AdvTransitionCommandsTest, TheWaitLastsAsLongAsTheTransition) {
  ASSERT_TRUE(Run("and_wait"));
  ASSERT_EQ(Kind(), "CrossFade");
  // Layer 2 gives 0x4000000 where layer 0 gives 0x6000000; the low part is again the command's
  // 100.
  EXPECT_EQ(Transition()->GetDrawPriority(), 0x4000000u | 100u);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_FALSE(IsTaskActive(Transition()));
}

TEST_F(AdvTransitionCommandsTest, SkippingOrEffectsOffMakeNoTransitionAndTheWaitEndsAtOnce) {
  // Each round leaves one cause only: first skip mode with the effects flag at 1, then no skip
  // mode with the flag at 0.
  for (bool skip : {true, false}) {
    SetSkipMode(skip);
    g_GameSystemInf.SetScreenEffectFlags(skip ? 1 : 0);
    ASSERT_TRUE(Run("and_wait"));
    EXPECT_EQ(Transition(), nullptr) << skip;
    EXPECT_EQ(X(), 0) << skip;
    ASSERT_TRUE(Frame());  // the wait ends, and the next command runs in the same frame
    EXPECT_EQ(X(), 1) << skip;
  }
  SetSkipMode(false);
}

TEST_F(AdvTransitionCommandsTest, AHeldFastForwardCutsTheTransitionAndGoesOnInTheSameFrame) {
  // The held key is taken by the transition's own skip-state update, whose
  // latch the command then clears: the transition is made, and its wait cuts it.
  g_InputPlus.SetActionWords(kActionFastForwardHeld, 0, 0, 0);
  ASSERT_TRUE(Run("and_wait"));
  EXPECT_EQ(Kind(), "CrossFade");
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_FALSE(IsTaskActive(Transition()));
  EXPECT_EQ(X(), 1);
}

TEST_F(AdvTransitionCommandsTest, ResetWithoutDurationClearsTheSceneToAColourOnTheNextFrame) {
  ASSERT_EQ(CreateBgObject(&g_AdvObjectManager, 3, 1, 0, 1, 0), S_OK);
  ASSERT_NE(g_AdvObjectManager.CreateObject(20, 5, 0x210, "bustup-10"), nullptr);
  ASSERT_TRUE(Run("reset_colour_0"));
  EXPECT_EQ(Fade(), nullptr);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  // Objects 3 and 20 are gone; the one left is the background that the reset made under number 1.
  EXPECT_EQ(g_AdvObjectManager.GetObjectCount(), 1u);
  AdvObject::CObject* background = g_AdvObjectManager.FindObject(1);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetWidth(), 1024);
  EXPECT_EQ(background->GetHeight(), 576);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
}

TEST_F(AdvTransitionCommandsTest, ResetWaitsForItsFadeUntilASkipInput) {
  ASSERT_EQ(CreateBgObject(&g_AdvObjectManager, 3, 1, 0, 1, 0), S_OK);
  ASSERT_TRUE(Run("reset_fade"));
  ASSERT_TRUE(IsFadeRunning(Fade()));  // false for an empty slot
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(Fade(), &fade), S_OK);
  EXPECT_EQ(fade->GetColour(), 0xFFFFFFu);
  EXPECT_EQ(fade->GetBlendKind(), 2u);
  EXPECT_EQ(Fade()->GetDrawPriority(), 0x6000000u);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  // The old scene outlives these frames: it is replaced when the fade ends, not when the command
  // starts.
  EXPECT_NE(g_AdvObjectManager.FindObject(3), nullptr);
  g_InputPlus.SetActionWords(kActionFastForwardHeld, 0, 0, 0);
  // One frame with the key held both drops the fade and swaps object 3 for the new background; the
  // command itself ends a frame later.
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_EQ(Fade(), nullptr);
  EXPECT_EQ(g_AdvObjectManager.FindObject(3), nullptr);
  EXPECT_NE(g_AdvObjectManager.FindObject(1), nullptr);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(GetSkipWaitFlag(), 0);
}

TEST_F(AdvTransitionCommandsTest, ResetWhiteFadesAddingWhiteAndEndsWhenTheFadeHasRun) {
  ASSERT_TRUE(Run("reset_white"));
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(Fade(), &fade), S_OK);
  EXPECT_EQ(fade->GetBlendKind(), 1u);
  // No input is given here, so the fade has to run out by itself.
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_NE(g_AdvObjectManager.FindObject(1), nullptr);
}

TEST_F(AdvTransitionCommandsTest, AReservedCodeFails) {
  ClearLog();
  // Run itself reports the failure, and X() stays at 0 because the scenario never gets past the
  // command.
  EXPECT_FALSE(Run("reserved_127"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(X(), 0);
}

}  // namespace
