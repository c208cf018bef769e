// The text page's preview of text speed and page wait, stepped by hand.
#include <gtest/gtest.h>

#include <vector>

#include "Common/SystemOption/SettingPageText.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

SSettingTextPreview Preview(DWORD interval, DWORD base, DWORD perChar) {
  SSettingTextPreview p{};
  p.charactersPerPage = 30;
  p.characterInterval = interval;
  p.pageWaitBase = base;
  p.pageWaitPerChar = perChar;
  return p;
}

// Steps of 16 ms until the state is reached; the milliseconds it took.
DWORD StepUntil(SSettingTextPreview& p, DWORD state, DWORD limit = 100000) {
  DWORD ms = 0;
  while (p.state != state && ms < limit) {
    EXPECT_TRUE(StepTextPreview(&p, 16));
    ms += 16;
  }
  return ms;
}

TEST(SettingTextPreview, SpeedZeroTypesTheWholeRowAtOnce) {
  SSettingTextPreview p = Preview(0, 0, 0);
  EXPECT_EQ(StepUntil(p, 1), 32u);  // the 30 ms pause in 16 ms steps
  StepTextPreview(&p, 16);
  EXPECT_EQ(p.charactersShown, 30u);
  EXPECT_EQ(p.state, 2u);
  EXPECT_EQ(p.elapsed, 0u);
}

TEST(SettingTextPreview, SpeedHundredTypesOneSquareEvery100Ms) {
  SSettingTextPreview p = Preview(100, 0, 0);
  StepUntil(p, 1);
  DWORD ms = 0;
  std::vector<DWORD> firstSquares;
  while (p.charactersShown < 3) {
    const DWORD before = p.charactersShown;
    StepTextPreview(&p, 16);
    ms += 16;
    if (p.charactersShown != before) firstSquares.push_back(ms);
  }
  // The 16 ms steps accumulate: 112, 208, 304 ms (100, 200, 300 reached).
  EXPECT_EQ(firstSquares, (std::vector<DWORD>{112, 208, 304}));
}

TEST(SettingTextPreview, APageWaitOf5000Plus200PerCharacterKeepsTheRow11Seconds) {
  SSettingTextPreview p = Preview(10, 5000, 200);
  StepUntil(p, 2);
  EXPECT_EQ(p.charactersShown, 30u);
  const DWORD shown = StepUntil(p, 3);
  EXPECT_GE(shown, 11000u);
  EXPECT_LT(shown, 11016u);
  EXPECT_EQ(p.charactersShown, 30u);  // still shown during the pause after
  StepUntil(p, 0);
  EXPECT_EQ(p.charactersShown, 0u);
}

}  // namespace
