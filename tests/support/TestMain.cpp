// Test entry: message boxes never block a test run. Every test starts with
// the scripted backend, an empty answer queue and no recorded boxes, whatever
// the test before it did.
#include <gtest/gtest.h>

#include "window/MessageBox.h"

namespace {

class ScriptedBoxesForEveryTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    kp::platform::UseScriptedMessageBoxes(IDOK);
    kp::platform::ClearMessageBoxAnswers();
    kp::platform::TakeRecordedMessageBoxes();
  }
};

}  // namespace

int main(int argc, char** argv) {
  kp::platform::UseScriptedMessageBoxes(IDOK);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScriptedBoxesForEveryTest);
  return RUN_ALL_TESTS();
}
