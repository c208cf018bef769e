// One play script for a play on the data as built and for one on a damaged
// copy: the steps each keeps, and the time limits a slow play is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autoplay/PlayScript.h"

namespace {

using kp::autoplay::PlayScript;
using kp::autoplay::PlayScriptOptions;
using kp::autoplay::PlayStep;
using kp::autoplay::ReadPlayScript;

const char* const kScript =
    "timeout 1000\n"
    "intact wait-pixel 1 2 #FFFFFF 8   # a picture's white\n"
    "damaged wait 30                   # in its place\n"
    "wait-pixel 3 4 #283060 2 500      # both\n"
    "damaged wait-pixel-not 5 6 #FF80A0 12\n"
    "intact screenshot logo\n";

// The lines of the steps read.
std::vector<int> Lines(const PlayScript& script) {
  std::vector<int> lines;
  for (const PlayStep& s : script.steps) lines.push_back(s.line);
  return lines;
}

TEST(PlayScriptKinds, EachPlayKeepsItsOwnStepsAndTheCommonOnes) {
  PlayScript intact, damaged;
  std::string error;
  ASSERT_TRUE(ReadPlayScript(kScript, &intact, &error)) << error;
  EXPECT_EQ(Lines(intact), (std::vector<int>{2, 4, 6}));
  PlayScriptOptions options;
  options.damagedData = true;
  ASSERT_TRUE(ReadPlayScript(kScript, &damaged, &error, options)) << error;
  EXPECT_EQ(Lines(damaged), (std::vector<int>{3, 4, 5}));
  // The colour after a kind is the wait's colour, not a comment.
  EXPECT_EQ(intact.steps[0].colour[0], 0xFF);
  EXPECT_EQ(intact.steps[0].tolerance, 8);
  EXPECT_EQ(damaged.steps[2].colour[1], 0x80);
  EXPECT_TRUE(damaged.steps[2].unlike);
  EXPECT_EQ(damaged.steps[2].tolerance, 12);
}

TEST(PlayScriptKinds, TheTimeScaleMultipliesEveryWrittenLimit) {
  PlayScript script;
  std::string error;
  PlayScriptOptions options;
  options.timeScale = 4;
  ASSERT_TRUE(ReadPlayScript(kScript, &script, &error, options)) << error;
  ASSERT_EQ(script.steps.size(), 3u);
  EXPECT_EQ(script.steps[0].timeoutMs, 4000u);  // the script's limit
  EXPECT_EQ(script.steps[1].timeoutMs, 2000u);  // the step's own
  ASSERT_TRUE(ReadPlayScript("wait 1\n", &script, &error, options)) << error;
  EXPECT_EQ(script.steps[0].timeoutMs, 4 * kp::autoplay::kDefaultStepTimeoutMs);
}

// A step kept only in the other play is still checked, and a kind takes one
// step.
TEST(PlayScriptKinds, RefusesAKindWithoutAStepOrWithABadOne) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"wait 1\nintact\n", "2: intact and damaged take a step"},
      {"damaged   # nothing\n", "1: intact and damaged take a step"},
      {"intact damaged wait 1\n", "1: damaged cannot follow intact or damaged"},
      {"damaged timeout 100\n", "1: timeout cannot follow intact or damaged"},
      {"intact screen 10 10\n", "1: screen cannot follow intact or damaged"},
      {"wait 1\nintact wait-pixel 1 2 #GGGGGG 8\n", "2: bad colour \"#GGGGGG\" (#RRGGBB)"},
      {"damaged jump 1\n", "1: unknown step \"jump\""},
  };
  for (const auto& c : kCases) {
    for (bool damagedData : {false, true}) {
      PlayScript script;
      std::string error;
      PlayScriptOptions options;
      options.damagedData = damagedData;
      EXPECT_FALSE(ReadPlayScript(c.text, &script, &error, options)) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

}  // namespace
