// Test entry: message boxes never block a test run.
#include <gtest/gtest.h>

#include "window/MessageBox.h"

int main(int argc, char** argv) {
  kp::platform::UseScriptedMessageBoxes(IDOK);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
