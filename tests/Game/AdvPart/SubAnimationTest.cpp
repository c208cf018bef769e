// 3D sub-animations: key blocks of the definition file in both forms, the
// value rules, tracks filled to both ends, interpolation and repetition.
#include <gtest/gtest.h>

#include <string>

#include "Game/AdvPart/AdvObject3DSubAnimation.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

using AdvPart::CObject3DSubAnimation;
using AdvPart::SSubAnimValues;

// Loads small key-block definitions and compares the values an animation gives at chosen times.
// Load writes the text into the temporary folder, compiles it if asked, and hands an open file to
// the animation; At then plays from the start to a time and reads all tracks. Both work on the one
// animation member, so a second Load in a test must replace the keys of the first.
class SubAnimationTest : public ::testing::Test {
 protected:
  HRESULT Load(const std::string& text, bool compiled = false) {
    dir.write("a.def", text);
    std::string name = "a.def";
    if (compiled) {
      // ASSERT macros return without a value and cannot stand in a method with a result, so a
      // failed compile is only reported here and the open is still tried.
      EXPECT_EQ(kptest::RunTool("dtfa compile " + kptest::QuotePath(dir.path() / "a.def") + " " +
                                kptest::QuotePath(dir.path() / "a.dta")),
                0);
      name = "a.dta";
    }
    HANDLE file = CreateFileA((dir.enginePath() + name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    // The result is kept until the handle is closed, so a refused definition does not leave the
    // file open for the next Load.
    const HRESULT hr = animation.LoadFile(file, GetFileSize(file, nullptr), compiled);
    CloseHandle(file);
    return hr;
  }
  // The values after playing to the time from the start.
  SSubAnimValues At(INT32 time) {
    // Advance adds to the current time. Without the restart, At(1010) after At(990) would read the
    // values at 2000.
    animation.Restart(0);
    EXPECT_EQ(animation.Advance(time), S_OK);
    SSubAnimValues values{};
    EXPECT_EQ(animation.GetValues(&values, nullptr), S_OK);
    return values;
  }

  kptest::TempDir dir;
  CObject3DSubAnimation animation;
};

TEST_F(SubAnimationTest, BothFormsLoadTheSameKeys) {
  const std::string text =
      "KeyFrame 0 { CamFov 4500 linear; CamPosition -10 20 30 none; }\n"
      "KeyFrame 1000 { CamFov 9000 linear; }\n";
  for (bool compiled : {false, true}) {
    ASSERT_EQ(Load(text, compiled), S_OK) << compiled;
    // The length is the time of the last block, even though the camera position has its only key
    // at 0.
    EXPECT_EQ(animation.GetTotalLength(), 1000);
    EXPECT_TRUE(animation.HasTrack(AdvPart::SUBANIM_CAM_FOV));
    EXPECT_FALSE(animation.HasTrack(AdvPart::SUBANIM_FOG_RANGE));
    EXPECT_FALSE(animation.HasTrack(11));
    const SSubAnimValues start = At(0);
    // The file gives this angle in hundredths: 4500 becomes 45.0, while the position below keeps
    // its number, -10.
    EXPECT_NEAR(start.tracks[AdvPart::SUBANIM_CAM_FOV].values[0], 45.0f, 0.1f);
    EXPECT_FLOAT_EQ(start.tracks[AdvPart::SUBANIM_CAM_POSITION].values[0], -10.0f);
    // Halfway between 45 and 90 degrees a linear track gives (45 + 90) / 2 = 67.5.
    EXPECT_NEAR(At(500).tracks[AdvPart::SUBANIM_CAM_FOV].values[0], 67.5f, 0.2f);
  }
}

TEST_F(SubAnimationTest, BadValuesAndTimesFailTheLoad) {
  // In order: a range that runs backwards, colour parts of 256 and -1, an unknown interpolation
  // word, two blocks at one time, falling times, an empty block, a negative time and a time of
  // 40000.
  const char* bad[] = {
      "KeyFrame 0 { FogRange 100 50 linear; }\n",
      "KeyFrame 0 { BgColor 256 0 0 0 linear; }\n",
      "KeyFrame 0 { FadeColor 0 0 -1 0 none; }\n",
      "KeyFrame 0 { CamFov 1 bouncy; }\n",
      "KeyFrame 500 { CamFov 1 none; }\nKeyFrame 500 { CamFov 2 none; }\n",
      "KeyFrame 500 { CamFov 1 none; }\nKeyFrame 100 { CamFov 2 none; }\n",
      "KeyFrame 0 { }\n",
      "KeyFrame -5 { CamFov 1 none; }\n",
      "KeyFrame 0 { CamFov 1 none; }\nKeyFrame 40000 { CamFov 2 none; }\n",
  };
  for (const char* text : bad) {
    EXPECT_TRUE(FAILED(Load(text))) << text;
    // A row such as 500 followed by 100 starts with a good block, yet nothing of it may remain: a
    // failed load leaves an animation of length 0.
    EXPECT_EQ(animation.GetTotalLength(), 0) << text;
    EXPECT_TRUE(animation.IsFinished()) << text;
  }
}

TEST_F(SubAnimationTest, ATrackOfAMiddleBlockHoldsFromStartToEnd) {
  ASSERT_EQ(Load("KeyFrame 0 { CamFov 1000 linear; }\nKeyFrame 500 { FogRange 10 20 linear; }\n"
                 "KeyFrame 1000 { CamFov 2000 linear; FogColor 1 2 3 none; }\n"),
            S_OK);
  for (INT32 time : {0, 300, 700, 1000}) {
    const SSubAnimValues v = At(time);
    EXPECT_FLOAT_EQ(v.tracks[AdvPart::SUBANIM_FOG_RANGE].values[0], 10.0f) << time;
    EXPECT_FLOAT_EQ(v.tracks[AdvPart::SUBANIM_FOG_RANGE].values[1], 20.0f) << time;
    // The colour was written with three parts, so the fourth is filled with 255; its only key is
    // at 1000 and is held back to 0.
    EXPECT_FLOAT_EQ(v.tracks[AdvPart::SUBANIM_FOG_COLOR].values[3], 255.0f) << time;
  }
}

TEST_F(SubAnimationTest, InterpolationsNoneLinearSpline) {
  ASSERT_EQ(
      Load("KeyFrame 0 { BloomBlur 0 none; BloomPower 0 linear; BloomShade 0 spline; }\n"
           "KeyFrame 1000 { BloomBlur 8 none; BloomPower 100 linear; BloomShade 100 spline; }\n"
           "KeyFrame 2000 { BloomBlur 4 none; BloomPower 200 linear; BloomShade 200 spline; }\n"),
      S_OK);
  // Without interpolation a key holds until the next one: still 0 at 990, then 8 at 1010 with no
  // step towards the 4 at 2000.
  EXPECT_FLOAT_EQ(At(990).tracks[AdvPart::SUBANIM_BLOOM_BLUR].values[0], 0.0f);
  EXPECT_FLOAT_EQ(At(1010).tracks[AdvPart::SUBANIM_BLOOM_BLUR].values[0], 8.0f);
  EXPECT_NEAR(At(1500).tracks[AdvPart::SUBANIM_BLOOM_POWER].values[0], 150.0f, 0.5f);
  EXPECT_NEAR(At(2000).tracks[AdvPart::SUBANIM_BLOOM_SHADE].values[0], 200.0f, 0.01f);
  // Unevenly spaced keys: halfway from 1000 to 3000 the tangents weigh the
  // segments by time, m1 = 300 × 2000 / 3000 = 200 and m2 = 100 × 2000 / 2500
  // = 80, so the curve gives 200 + 200 / 8 − 80 / 8 = 215 (equal weights
  // would give 212.5).
  ASSERT_EQ(
      Load("KeyFrame 0 { BloomShade 0 spline; }\nKeyFrame 1000 { BloomShade 100 spline; }\n"
           "KeyFrame 3000 { BloomShade 300 spline; }\nKeyFrame 3500 { BloomShade 200 spline; }\n"),
      S_OK);
  EXPECT_FLOAT_EQ(At(2000).tracks[AdvPart::SUBANIM_BLOOM_SHADE].values[0], 215.0f);
}

TEST_F(SubAnimationTest, RepetitionAndTheEnd) {
  const std::string text =
      "KeyFrame 0 { CamFov 1000 linear; }\nKeyFrame 1000 { CamFov 2000 linear; }\n";
  ASSERT_EQ(Load(text), S_OK);
  EXPECT_FALSE(animation.IsFinished());
  animation.Advance(1500);
  EXPECT_TRUE(animation.IsFinished());
  // A loop flag set before loading is honoured.
  CObject3DSubAnimation looping;
  ASSERT_EQ(looping.SetLoop(true), S_OK);
  dir.write("l.def", text);
  // Load fills only the fixture's own animation, so this second object needs its file opened by
  // hand.
  HANDLE file = CreateFileA((dir.enginePath() + "l.def").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_EQ(looping.LoadFile(file, GetFileSize(file, nullptr), false), S_OK);
  CloseHandle(file);
  // 2500 is two and a half rounds of 1000; without the loop flag, 1500 was already enough to
  // finish.
  looping.Advance(2500);
  EXPECT_FALSE(looping.IsFinished());
  EXPECT_TRUE(looping.IsLooping());
  // A lone block at 0 counts as finished at once.
  ASSERT_EQ(Load("KeyFrame 0 { CamFov 1000 none; }\n"), S_OK);
  EXPECT_TRUE(animation.IsFinished());
}

}  // namespace
