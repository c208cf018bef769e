// The extra-effect commands run from a scenario over a plain background: the
// raster's two-frame start and its end, a start refused or left out, the
// end and halt that keep the kind, the fade-out of an effect without one,
// the play left out in skip mode, the wave's start and end, the light ball,
// the basin and the pentagram on a busy slot, the petals, the overlay
// animation, the leaves, the full-screen sequence and the scroll.
#include <gtest/gtest.h>

#include <string>

#include "Common/AdvObject/Manager.h"
#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ScriptFlags.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"

namespace {

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("background", "cmd 130 (int 0, int 0x406080)\n");
  s.Add("raster_start", "cmd 360 ()\n");
  s.Add("raster_end", "cmd 361 ()\n");
  s.Add("start_rain", "cmd 345 op=1 ()\n");
  s.Add("start_wave", "cmd 345 op=8 ()\n");
  s.Add("effect_end", "cmd 364 ()\n");
  s.Add("effect_halt", "cmd 357 ()\n");
  s.Add("fade_out", "cmd 344 (int 100)\n");
  s.Add("fade_out_wait", "cmd 343 ()\n");
  s.Add("play_sweep", "cmd 346 op=3 ()\n");
  s.Add("wave_start", "cmd 358 (int 10, int 2, int 3, int 3, int 8, int 8)\n");
  s.Add("wave_end", "cmd 359 ()\n");
  s.Add("start_petals", "cmd 345 op=3 ()\n");
  s.Add("anime_start", "cmd 349 (int 2)\n");
  s.Add("anime_ready", "cmd 350 ()\n");
  s.Add("anime_trigger", "cmd 351 (int 0)\n");
  s.Add("anime_fade_out", "cmd 353 (int 300)\n");
  s.Add("anime_fade_wait", "cmd 352 ()\n");
  s.Add("leaf_play", "cmd 362 ()\n");
  s.Add("full_anm", "cmd 354 (int 1, int 0, int 0)\n");
  s.Add("full_anm_keep", "cmd 354 (int 1, int 1, int 1)\n");
  s.Add("scroll", "cmd 370 (int 4, int 400, int 3, int 2)\n");
  s.Add("scroll_bad", "cmd 370 (int 5, int 400, int 3, int 2)\n");
  s.Add("light_ball", "cmd 355 ()\n");
  s.Add("light_ball_end", "cmd 356 ()\n");
  s.Add("basin", "cmd 363 ()\n");
  s.Add("pentagram", "cmd 342 ()\n");
  return s.str();
}

// The pictures of the effects the commands make: the leaf sheet and the
// sequence table 1 (mode 0 over backgrounds 1 and 2) in "kp7360.bin", the
// animation's twelve pictures in "am.bin", and backgrounds 1 and 2 (flat
// colours) and 3 (a split pair) in "bg0000.4ag".
void MakeEffectData(const kptest::TempDir& dir) {
  std::string pic =
      "picture Leaf 512 512 rgba\n  fill #40A040\nend\n"
      "picture bg1 1024 576 rgb\n  fill #204080\nend\n"
      "picture bg2 1024 576 rgb\n  fill #C08020\nend\n"
      "picture pair 1024 1024 rgb\n  fill #2020C0\nend\n";
  std::string anime;
  static const char* const kAnime[12] = {"000", "002", "003", "005", "006", "007",
                                         "008", "009", "010", "011", "012", "013"};
  const std::string src = (dir.path() / "src").string();
  for (const char* n : kAnime) {
    pic += std::string("picture Anm591_") + n + " 64 64 rgb\n  fill #406080\nend\n";
    anime += std::string(" Anm591_") + n + ".png=" + src + "/Anm591_" + n + ".png";
  }
  dir.write("src/effects.pic", pic);
  dir.write("src/Anm001.txt",
            "rec 1 0 @head rec 2 0 @pics rec 3 0 @frames rec 0 0 @end\n"
            "data { @head: u32 0 0 0 @pics: u32 1 2 @frames: u32 0 1 128 1 1 128 @end: }\n");
  const std::string out = dir.path().string();
  ASSERT_EQ(kptest::RunTool("picgen " + src + "/effects.pic " + src + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(kptest::RunTool("cd3 build " + src + "/Anm001.txt " + src + "/Anm001.cd3"), 0);
  ASSERT_EQ(kptest::RunTool("vpak create " + out + "/kp7360.bin Leaf.png=" + src +
                            "/Leaf.png Anm001.cd3=" + src + "/Anm001.cd3 >/dev/null 2>&1"),
            0);
  ASSERT_EQ(kptest::RunTool("vpak create " + out + "/am.bin" + anime + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(kptest::RunTool("gaf4 create " + out + "/bg0000.4ag " + src + "/bg1.png " + src +
                            "/bg2.png " + src + "/pair.png >/dev/null 2>&1"),
            0);
}

class AdvExtraEffectCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(MakeEffectData(dir));
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    StartWithTransitions(Scenario());
    ASSERT_TRUE(Run("background"));
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 5));
  }
  void TearDown() override {
    SetSkipMode(false);
    SetHdDataFolder("");
    AdvTransitionFixture::TearDown();
  }
  CTaskInfo*& Slot() { return adventure->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT); }
  LONG Kind() { return adventure->GetExtraEffectKind(); }
};

TEST_F(AdvExtraEffectCommandsTest, TheRasterTakesTwoFramesToStartAndItsEndClearsTheKind) {
  ASSERT_TRUE(Run("raster_start"));
  EXPECT_TRUE(IsTaskActive(Slot()));
  EXPECT_EQ(Kind(), EFFECT_KIND_RASTER);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
  // A second start changes nothing and still ends.
  CTaskInfo* raster = Slot();
  ASSERT_TRUE(Run("start_rain"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
  EXPECT_EQ(Slot(), raster);
  EXPECT_EQ(Kind(), EFFECT_KIND_RASTER);

  ASSERT_TRUE(Run("raster_end"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 60));
  EXPECT_EQ(Kind(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
}

TEST_F(AdvExtraEffectCommandsTest, EndAndHaltEmptyTheSlotAndKeepTheKind) {
  for (const char* label : {"effect_end", "effect_halt"}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(Run("raster_start"));
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
    ASSERT_TRUE(Run(label));
    EXPECT_EQ(X(), 1);  // went on in the same frame
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Slot(), nullptr);
    EXPECT_EQ(Kind(), EFFECT_KIND_RASTER);
    adventure->SetExtraEffectKind(0);
  }
}

TEST_F(AdvExtraEffectCommandsTest, AFadeOutOfAnEffectWithoutOneEndsItAndTheWaitThenEndsAtOnce) {
  ASSERT_TRUE(Run("raster_start"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  ASSERT_TRUE(Run("fade_out"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Kind(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
  ASSERT_TRUE(Run("fade_out_wait"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
}

TEST_F(AdvExtraEffectCommandsTest, AKindWithoutACreatorFailsAndSkipModePlaysNothing) {
  ClearLog();
  EXPECT_FALSE(Run("start_wave"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(Slot(), nullptr);

  SetSkipMode(true);
  ASSERT_TRUE(Run("play_sweep"));
  SetSkipMode(false);
  EXPECT_EQ(Slot(), nullptr);
}

TEST_F(AdvExtraEffectCommandsTest, TheAnimationIsMadeTriggeredFadedOutAndEnded) {
  ASSERT_TRUE(Run("anime_start"));
  EXPECT_EQ(Kind(), EFFECT_KIND_ANIME);
  ASSERT_TRUE(IsTaskActive(Slot()));
  ASSERT_TRUE(Run("anime_ready"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 400));
  EXPECT_TRUE(IsAnimeEffectReady(Slot()));
  ASSERT_TRUE(Run("anime_trigger"));
  ASSERT_TRUE(FramesUntil([&] { return Slot()->IsVisible(); }, 5));
  ASSERT_TRUE(Run("anime_fade_out"));
  ASSERT_TRUE(Run("anime_fade_wait"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 200));
  EXPECT_EQ(Kind(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);

  // EffectEnd after AnimeStart: kind 10 stays, the slot empties; a trigger
  // then does nothing.
  ASSERT_TRUE(Run("anime_start"));
  ASSERT_TRUE(Run("effect_end"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
  EXPECT_EQ(Kind(), EFFECT_KIND_ANIME);
  ASSERT_TRUE(Run("anime_trigger"));
  EXPECT_EQ(X(), 1);
  adventure->SetExtraEffectKind(0);
}

TEST_F(AdvExtraEffectCommandsTest, AnimationCommandsOnAnotherKindFail) {
  ASSERT_TRUE(Run("raster_start"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  for (const char* label : {"anime_trigger", "anime_fade_out"}) {
    SCOPED_TRACE(label);
    ClearLog();
    EXPECT_FALSE(Run(label));
    EXPECT_TRUE(LogHas("error"));
  }
}

TEST_F(AdvExtraEffectCommandsTest, PetalsStartByKindAndFadeOut) {
  ASSERT_TRUE(Run("start_petals"));
  EXPECT_EQ(Kind(), EFFECT_KIND_CHERRY);
  ASSERT_TRUE(FramesUntil([&] { return Slot()->IsVisible(); }, 400));
  ASSERT_TRUE(Run("fade_out"));
  ASSERT_TRUE(Run("fade_out_wait"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 200));
  EXPECT_EQ(Kind(), 0);
}

TEST_F(AdvExtraEffectCommandsTest, LeafPlayWaitsForTheFadeWithoutSkip) {
  ASSERT_TRUE(Run("leaf_play"));
  ASSERT_TRUE(IsTaskActive(Slot()));
  // A skip input does not end it.
  g_InputPlus.SetActionWords(0, 0x81, 0x81, 0);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2000));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
}

TEST_F(AdvExtraEffectCommandsTest, FullAnmReplacesTheSceneWithItsLastPictureUnlessKept) {
  const auto imageOf = [](DWORD id) {
    AdvObject::CObject* object = AdvObject::g_AdvObjectManager.FindObject(id);
    return object != nullptr ? object->GetRecord().imageId : -2;
  };
  const INT32 plane = imageOf(1);  // the colour background
  ASSERT_NE(plane, -2);
  ASSERT_TRUE(Run("full_anm_keep"));
  EXPECT_EQ(Kind(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 600));
  EXPECT_EQ(imageOf(1), plane);  // kept

  // Skipping: asked to skip at once, the background still replaced by the
  // last picture (2: background image 1) at the end; one frame later the
  // command ends and the next one runs in that frame.
  SetSkipMode(true);
  ASSERT_TRUE(Run("full_anm"));
  int replacedBefore = 0;
  for (int frame = 0; frame < 600 && X() == 0; ++frame) {
    if (imageOf(1) % 10000000 == 1) ++replacedBefore;
    ASSERT_TRUE(Frame());
  }
  SetSkipMode(false);
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(replacedBefore, 1);
  EXPECT_EQ(imageOf(1) % 10000000, 1);
}

TEST_F(AdvExtraEffectCommandsTest, FeScrollShowsTheNextBackgroundAndLeavesABusySlotAlone) {
  ASSERT_TRUE(Run("scroll"));
  ASSERT_TRUE(IsTaskActive(Slot()));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 600));
  AdvObject::CObject* bg = AdvObject::g_AdvObjectManager.FindObject(1);
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->GetRecord().imageId % 10000000, 1);  // picture 2 shown afterwards
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
  EXPECT_EQ(Kind(), 0);

  ASSERT_TRUE(Run("raster_start"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  CTaskInfo* raster = Slot();
  ASSERT_TRUE(Run("scroll"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Slot(), raster);

  // A bad direction fails the command.
  EndTask(Slot());
  ClearLog();
  EXPECT_FALSE(Run("scroll_bad"));
  EXPECT_TRUE(LogHas("error"));
}

TEST_F(AdvExtraEffectCommandsTest, TheWaveStartsForAFrameAndItsEndClearsTheKind) {
  ASSERT_TRUE(Run("wave_start"));
  EXPECT_EQ(Kind(), EFFECT_KIND_WAVE);
  EXPECT_TRUE(IsTaskActive(Slot()));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  ASSERT_TRUE(Run("wave_end"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 200));
  EXPECT_EQ(Kind(), 0);
}

TEST_F(AdvExtraEffectCommandsTest, TheLightBallGrowsFloodsAndEndsAndABusySlotStartsNoSetPiece) {
  ASSERT_TRUE(Run("light_ball"));
  ASSERT_TRUE(IsTaskActive(Slot()));
  EXPECT_EQ(X(), 0);  // waited for while it grows
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 200));
  CTaskInfo* ball = Slot();
  ASSERT_TRUE(Run("light_ball_end"));
  EXPECT_EQ(X(), 0);  // waited for while it floods the screen
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 200));
  EXPECT_EQ(Slot(), ball);  // the flooded screen stays until the effect is ended
  ASSERT_TRUE(Run("effect_end"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);

  // Over the raster: the basin ends its command and leaves it alone; the
  // pentagram fails the command.
  ASSERT_TRUE(Run("raster_start"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  CTaskInfo* raster = Slot();
  ASSERT_TRUE(Run("basin"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
  EXPECT_EQ(Slot(), raster);
  ClearLog();
  EXPECT_FALSE(Run("pentagram"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(Slot(), raster);
}

}  // namespace
