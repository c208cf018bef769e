/*
 * Checks when and how the overlay message is drawn, without a screen. A draw hook collects the
 * lines in a shared list, and a step source supplies the frame time from g_step, so each call to
 * ShowDebugOverlayMessage stands for one frame of a chosen length. A test sets the step, then the
 * message, then shows frames and reads the list.
 */
#include "Common/DebugControl/DebugOverlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DrawnLine {
  INT x, y;
  DWORD colour, background;
  std::string text;
};
std::vector<DrawnLine>& Drawn() {
  static std::vector<DrawnLine> drawn;
  return drawn;
}
void Record(INT x, INT y, DWORD colour, DWORD background, const char* text) {
  Drawn().push_back({x, y, colour, background, text});
}
DWORD g_step = 0;
DWORD Step() { return g_step; }

class DebugOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    Drawn().clear();
    SetDebugOverlayDrawHook(&Record);
    SetDebugOverlayStepSource(&Step);
    // Overlay state outlives a test, so a message left by an earlier one is cleared here.
    SetDebugOverlayMessage(nullptr);
  }
  void TearDown() override {
    SetDebugOverlayMessage(nullptr);
    SetDebugOverlayDrawHook(nullptr);
    SetDebugOverlayStepSource(nullptr);
  }
};

TEST_F(DebugOverlay, AnEmptyMessageDrawsNothing) {
  g_step = 16;
  // No message has been set yet; the lines after this try one that formats to an empty string.
  for (int i = 0; i < 5; ++i) ShowDebugOverlayMessage();
  SetDebugOverlayMessage("%s", "");
  ShowDebugOverlayMessage();
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(DebugOverlay, AMessageBlinksForTenSecondsOfFrameTimeThenNeverUntilReset) {
  g_step = 1000;
  SetDebugOverlayMessage("jump : %s / %s", "main", "hill");
  // Drawn at the counts 0, 1000, …, 9000: the tenth frame takes it past 9999.
  for (int i = 0; i < 20; ++i) ShowDebugOverlayMessage();
  ASSERT_EQ(Drawn().size(), 10u);
  for (size_t i = 0; i < Drawn().size(); ++i) {
    const DrawnLine& line = Drawn()[i];
    EXPECT_EQ(line.x, 10);
    EXPECT_EQ(line.y, 552);
    EXPECT_EQ(line.text, "jump : main / hill");
    EXPECT_EQ(line.background, 0xFF000000u);
    // The colour changes with each 1000 of frame time: counts 0, 2000, 4000 use the first, 1000,
    // 3000, 5000 the second.
    EXPECT_EQ(line.colour, i % 2 == 0 ? 0xFFFF6464u : 0xFFFFC8C8u) << i;
  }
  // A new message starts its ten seconds over, first colour first.
  Drawn().clear();
  SetDebugOverlayMessage("again");
  ShowDebugOverlayMessage();
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_EQ(Drawn()[0].colour, 0xFFFF6464u);
}

TEST_F(DebugOverlay, ALongMessageIsCutTo1023Bytes) {
  SetDebugOverlayMessage("%s", std::string(3000, 'x').c_str());
  ShowDebugOverlayMessage();
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_EQ(Drawn()[0].text.size(), 1023u);
}

}  // namespace
