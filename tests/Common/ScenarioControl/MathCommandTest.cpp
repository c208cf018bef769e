// The math commands run in scenarios: every operation with its edge values,
// the rv-selected operand, bit arrays and bit tests within the variable
// stores, and the random number.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Common/ScenarioControl/ScenarioTestSupport.h"
#include "Lib/app/Random.h"

namespace {

using scenariotest::Marks;
using scenariotest::ScenarioFixture;

class MathCommandTest : public ScenarioFixture {
 protected:
  // Runs body (records after "label start") followed by a mark; true when it
  // got to the mark, false when the application was ended.
  bool RunBody(const std::string& body) {
    const std::string name = "m" + std::to_string(++scenarios);
    Write(name, "label start\n" + body + "\ncmd 200 (int 1)\ncmd 201 (int 1000)\n");
    Marks().clear();
    CTaskInfo* task = Start(name);
    RunFrame();
    const bool ok = controller.Frame();
    EXPECT_EQ(ok, !Marks().empty());
    EXPECT_EQ(ok, !HasExitError());
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    EndTask(task);
    RunFrame();
    return ok;
  }
  int scenarios = 0;
};

TEST_F(MathCommandTest, DirectOperationsWrapAndDivideTowardZero) {
  struct Case {
    int code;
    LONG start, operand;
    bool ok;
    LONG result;
  };
  const Case cases[] = {
      {33, 5, -7, true, -7},
      {34, INT_MAX, 1, true, INT_MIN},
      {34, -1, 1, true, 0},
      {35, INT_MIN, 1, true, INT_MAX},
      {35, 3, -4, true, 7},
      {36, 0x10000, 0x10000, true, 0},
      {36, -3, 7, true, -21},
      {36, INT_MIN, -1, true, INT_MIN},
      {37, -7, 2, true, -3},
      {37, 7, -2, true, -3},
      {37, INT_MIN, 2, true, -0x40000000},
      {37, INT_MIN, 1, true, INT_MIN},
      {37, 5, 0, false, 5},               // division by zero fails the command
      {37, INT_MIN, -1, false, INT_MIN},  // so does the quotient that does not fit
      {38, 0x0F0F, 0x00FF, true, 0x000F},
      {39, 0x0F00, 0x00F0, true, 0x0FF0},
      {40, -1, 0x0F, true, -16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + ": " + std::to_string(c.start) + ", " +
                 std::to_string(c.operand));
    Local(1) = c.start;
    EXPECT_EQ(RunBody("cmd " + std::to_string(c.code) + " (var 0x8001, int " +
                      std::to_string(c.operand) + ")"),
              c.ok);
    EXPECT_EQ(Local(1), c.result);
  }
}

TEST_F(MathCommandTest, DestinationsAreVariablesOrTheCommandsOwnValue) {
  // A global variable, a variable operand, the command's own writable value.
  GetGlobalScenarioVariables()->GetValues()[0] = 1;
  Local(2) = 6;
  EXPECT_TRUE(RunBody("cmd 34 (var 0, var 0x8002)"));
  EXPECT_EQ(*FindScenarioVariable("g"), 7);
  EXPECT_TRUE(RunBody("cmd 33 (cell 3, int 4)"));
  // An immediate without storage, a text or a variable outside the stores has
  // no address.
  for (const char* destination : {"int 3", "str \"x\"", "var 0x812C", "var 20"}) {
    SCOPED_TRACE(destination);
    EXPECT_FALSE(RunBody(std::string("cmd 33 (") + destination + ", int 4)"));
  }
}

TEST_F(MathCommandTest, SelectedOperandsComeFromRv) {
  struct Case {
    int code;
    LONG rv;
    bool ok;
    LONG result;
  };
  // x starts at 100; the candidates are 10 and 0.
  const Case cases[] = {
      {41, 1, true, 10},   {41, 2, true, 0},   {41, 0, true, 100}, {41, 3, true, 100},
      {41, -1, true, 100}, {42, 1, true, 110}, {43, 1, true, 90},  {44, 1, true, 1000},
      {45, 1, true, 10},   {45, 0, true, 100}, {45, 3, true, 100}, {45, 2, false, 100},
      {46, 1, true, 0},    {47, 1, true, 110}, {48, 1, true, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " rv " + std::to_string(c.rv));
    Local(1) = 100;
    Rv() = c.rv;
    EXPECT_EQ(RunBody("cmd " + std::to_string(c.code) + " (var 0x8001, int 10, int 0)"), c.ok);
    EXPECT_EQ(Local(1), c.result);
  }
}

// A bit command: word 1 counts the bit numbers only.
std::string BitCommand(int code, const std::vector<std::string>& head,
                       const std::vector<LONG>& bits) {
  std::string text = "rec " + std::to_string(code) + " " + std::to_string(bits.size()) + " 0\n";
  for (const std::string& p : head) text += p + "\n";
  for (LONG b : bits) text += "int " + std::to_string(b) + "\n";
  return text;
}

TEST_F(MathCommandTest, BitArraysSpanConsecutiveVariables) {
  Local(1) = 0;
  Local(2) = 0;
  EXPECT_TRUE(RunBody(BitCommand(49, {"int 2", "var 0x8001"}, {63, 0, 33})));
  EXPECT_EQ(Local(1), 1);
  EXPECT_EQ(Local(2), static_cast<LONG>(0x80000002u));
  EXPECT_TRUE(RunBody(BitCommand(50, {"int 2", "var 0x8001"}, {63, 32 + 64 * 0})));
  EXPECT_EQ(Local(2), 2);
  // A bit at or beyond size words fails; bits before it stay set.
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 2", "var 0x8001"}, {4, 64})));
  EXPECT_EQ(Local(1), 0x11);
  EXPECT_EQ(Local(3), 0);
  // Bit numbers are unsigned: -1 lies far beyond any array.
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 1000", "var 0x8001"}, {-1})));
  // 32 bit numbers are the most; sizes are 1 to 1000 words.
  EXPECT_TRUE(RunBody(BitCommand(49, {"int 1", "var 0x8003"}, std::vector<LONG>(32, 7))));
  EXPECT_EQ(Local(3), 0x80);
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 1", "var 0x8003"}, std::vector<LONG>(33, 7))));
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 0", "var 0x8003"}, {0})));
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 1001", "var 0x8003"}, {0})));
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 1", "int 5"}, {0})));
}

TEST_F(MathCommandTest, BitArraysStayInsideTheirVariableStore) {
  // The last local slot: its array cannot reach past the store.
  Local(299) = 0;
  EXPECT_TRUE(RunBody(BitCommand(49, {"int 1000", "var 0x812B"}, {31})));
  EXPECT_EQ(Local(299), INT_MIN);
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 1000", "var 0x812B"}, {32})));
  EXPECT_FALSE(RunBody(BitCommand(50, {"int 2", "var 0x812B"}, {63})));
  EXPECT_FALSE(RunBody(BitCommand(51, {"int 2", "int 9", "var 0x812B"}, {63})));
  // Nor from the global store into anything after it.
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 2", "var 19"}, {32})));
  // A writable immediate is an array of its own single word.
  EXPECT_TRUE(RunBody(BitCommand(49, {"int 4", "cell 0"}, {5})));
  EXPECT_FALSE(RunBody(BitCommand(49, {"int 4", "cell 0"}, {32})));
  EXPECT_FALSE(RunBody(BitCommand(52, {"int 4", "int 1", "cell -1"}, {40})));
}

TEST_F(MathCommandTest, BitTestsSetRvWhenTheyHold) {
  struct Case {
    int code;
    std::vector<LONG> bits;
    bool holds;
  };
  // Local 1 = bits 0 and 35 (bit 3 of the next word).
  const Case cases[] = {
      {51, {}, true},      {52, {}, false},     {51, {0, 35}, true},
      {51, {0, 1}, false}, {52, {1, 35}, true}, {52, {1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Local(1) = 1;
    Local(2) = 8;
    Rv() = -5;
    EXPECT_TRUE(RunBody(BitCommand(c.code, {"int 2", "int 42", "var 0x8001"}, c.bits)));
    EXPECT_EQ(Rv(), c.holds ? 42 : -5);
  }
  EXPECT_FALSE(RunBody(BitCommand(51, {"int 2", "int 42", "var 0x8001"}, {64})));
}

TEST_F(MathCommandTest, RandomNumbersLieBelowTheMagnitudeOfN) {
  for (LONG n : {0, 1, 6, -5, INT_MIN}) {
    for (DWORD seed : {1u, 7u, 12345u}) {
      SCOPED_TRACE(std::to_string(n) + " seed " + std::to_string(seed));
      SeedRandomInt(seed);
      const DWORD state = seed * 214013u + 2531011u;
      const LONG drawn = static_cast<LONG>((state >> 16) & 0x7FFF);
      SeedRandomInt(seed);
      EXPECT_TRUE(RunBody("cmd 53 (int " + std::to_string(n) + ")"));
      EXPECT_EQ(Rv(), n == 0 ? 0 : drawn % n);
      if (n != 0 && n != INT_MIN) {
        EXPECT_GE(Rv(), 0);
        EXPECT_LT(Rv(), n < 0 ? -n : n);
      }
    }
  }
}

}  // namespace
