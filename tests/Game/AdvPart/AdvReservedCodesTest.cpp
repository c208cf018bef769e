// The reserved command codes, each in a scenario of its own: the ones bound
// to a failing handler end the run with E_NOTIMPL, and 389 stays on its
// command without ending it.
#include <gtest/gtest.h>

#include <string>

#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace {

class AdvReservedCode : public advtest::AdvCommandFixture,
                        public ::testing::WithParamInterface<int> {};

TEST_P(AdvReservedCode, FailsTheRunAsNotImplemented) {
  const int code = GetParam();
  advtest::LabelledScenario s;
  s.Add("reserved", "cmd " + std::to_string(code) + " ()\n");
  StartAdventure(s.str());
  ClearLog();
  bool ran = Run("reserved");
  for (int i = 0; i < 3 && ran; ++i) ran = Frame();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(LogHas("0x80004001"));
  EXPECT_EQ(X(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, AdvReservedCode,
                         ::testing::Values(114, 121, 122, 127, 129, 131, 375));

class AdvEmptyCode : public advtest::AdvCommandFixture {};

TEST_F(AdvEmptyCode, ThreeEightyNineNeverEndsItsCommand) {
  advtest::LabelledScenario s;
  s.Add("empty", "cmd 389 ()\n");
  StartAdventure(s.str());
  ASSERT_TRUE(Run("empty"));
  const LONG position = scenario->GetPosition();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  EXPECT_EQ(scenario->GetPosition(), position);
}

}  // namespace
