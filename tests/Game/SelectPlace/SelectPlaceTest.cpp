// The place selection booted by command 402 on a running adventure: the
// boot, choosing a character and a place with the pointer and the keys,
// going back, the animations of the links, the mask and its override, and
// the refusal of a mask that offers no place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Common/MainWindow/RunState.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/SelectPlace/SelectPlace.h"
#include "Lib/app/Random.h"
#include "Lib/app/VpakWriter.h"
#include "support/AdventureFixture.h"

namespace {

using AdvPart::AdventureProcedures;
using AdvPart::CTWork_Adventure;
namespace steps = SelectPlaceSteps;

class SelectPlaceTest : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CVpakWriter writer;
    const std::string screen = pictest::MakePng(1024, 1024);
    const std::string chars = pictest::MakePng(1024, 1024);
    ASSERT_EQ(writer.AddBytes("SelectPlace.png", screen.data(), screen.size()), S_OK);
    ASSERT_EQ(writer.AddBytes("SelectPlace.char.png", chars.data(), chars.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + "gd.arc").c_str()), S_OK);
    ASSERT_EQ(kptest::RunTool("shbin create " + (dir.path() / "sh.bin").string() + " >/dev/null"),
              0);
    WriteScenario("main", R"(label start
cmd 102 (int 1000000, int 0)
label place
cmd 402 (var 0x8002, var 0x8003, int 7, int 40, int 0)
cmd 34 (var 0x8001, int 5)
cmd 102 (int 1000000, int 0)
label override
cmd 402 (var 0x8002, var 0x8003, int 0, int 40, int 4)
cmd 102 (int 1000000, int 0)
label empty
cmd 402 (var 0x8002, var 0x8003, int 0, int 0x40, int 0)
cmd 102 (int 1000000, int 0)
)");
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
    SetResumeSlot(0);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
      CTWork_AdvPart* part = nullptr;
      return SUCCEEDED(FindTaskWork(controller.GetRoot(), &part)) && part != nullptr &&
             part->adventureTask != nullptr &&
             part->adventureTask->GetProcedure() == &AdventureProcedures::Main &&
             SUCCEEDED(GetTaskWork(part->adventureTask, &adventure));
    }));
    Input(0);
  }
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    SetMouseActiveInput(false);
    AdventureFixture::TearDown();
  }
  void JumpTo(const char* label) {
    ASSERT_EQ(ScenarioTaskJumpToLabel(adventure->GetScenarioTask(), "main", label, false), S_OK);
    ASSERT_EQ(ScenarioTaskDispatch(adventure->GetScenarioTask()), S_OK);
  }
  LONG Var(int n) { return GetLocalScenarioVariables()->GetValues()[n]; }
  // Boots the screen and runs it until its links run in mode 2.
  CSelectPlaceTask* Boot(const char* label) {
    JumpTo(label);
    if (!FramesUntil([&] { return controller.GetRootStackDepth() == 1; })) {
      ADD_FAILURE() << "no boot " << adventure->IsBusy();
      return nullptr;
    }
    CSelectPlaceTask* screen = dynamic_cast<CSelectPlaceTask*>(controller.GetRoot());
    if (screen == nullptr) {
      ADD_FAILURE() << "root";
      return nullptr;
    }
    // The pictures load on the worker.
    if (!FramesUntil([&] {
          g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
          return screen->mode == CSelectPlaceTask::kModeCharacter;
        })) {
      ADD_FAILURE() << "the screen did not start";
      return nullptr;
    }
    return screen;
  }
  // The pointer moved: the frame's input takes the player to the mouse.
  void Pointer(LONG x, LONG y) {
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
    SetMouseActiveInput(true);
  }
  // The action words of the next frame: pressed (and held), released; a
  // click is the mouse's, a key leaves the mouse as the frame's input does.
  void Input(DWORD pressed, DWORD released = 0) {
    g_InputPlus.SetActionWords(pressed, pressed, 0, released);
    if (pressed & (kInputLeftClick | kInputRightClick))
      SetMouseActiveInput(true);
    else if (pressed != 0)
      SetMouseActiveInput(false);
  }
  // One frame with a click at (x, y), then one frame without input.
  void ClickAt(LONG x, LONG y, DWORD button = kInputLeftClick) {
    Pointer(x, y);
    Input(button);
    ASSERT_TRUE(Frame());
    Input(0);
    ASSERT_TRUE(Frame());
  }
  // Frames of at most 100 ms (the clock's clamp) until ms have passed.
  void Advance(DWORD ms) {
    while (ms > 0) {
      const DWORD step = std::min<DWORD>(ms, 100);
      ASSERT_TRUE(Frame(step));
      ms -= step;
    }
  }
  CTWork_Adventure* adventure = nullptr;
};

TEST_F(SelectPlaceTest, ToggleChooseAndPickTheSecondOfferedPlace) {
  CSelectPlaceTask* screen = Boot("place");
  ASSERT_NE(screen, nullptr);
  // Mask 0b101000 offers places 4 and 6.
  EXPECT_EQ(screen->placeCount, 2);
  EXPECT_EQ(screen->placeList[0], 3);
  EXPECT_EQ(screen->placeList[1], 5);
  EXPECT_EQ(screen->listTop, 208);
  EXPECT_EQ(screen->spare, 7);
  EXPECT_TRUE(screen->IsVisible());
  // The player is on the keys (the engine's flag): the toggle has the focus.
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->trackerState, 0x20001);
  // The pointer over the toggle lights it; a click shows the other character.
  Pointer(50, 480);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->toggleHover, 1);
  ClickAt(50, 480);
  EXPECT_EQ(screen->shownCharacter, 2);
  EXPECT_EQ(screen->mode, CSelectPlaceTask::kModeCharacter);
  // Cancel does nothing while the character is chosen.
  ClickAt(50, 480, kInputRightClick);
  EXPECT_EQ(screen->mode, CSelectPlaceTask::kModeCharacter);
  // The panel takes the shown character; the place rows follow.
  ClickAt(200, 300);
  EXPECT_EQ(screen->chosenCharacter, 2);
  EXPECT_EQ(screen->mode, CSelectPlaceTask::kModePlace);
  EXPECT_EQ(screen->textLine[2], 2);
  // Row 2 lies at y = 208 + 68 * 2 - 77 = 267.
  Pointer(500, 280);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->focusedPlace, 2);
  ClickAt(500, 280);
  // The screen stops; the adventure comes back and the command ends a frame
  // after the adventure is no longer busy.
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
  EXPECT_EQ(Var(2), 2);
  EXPECT_EQ(Var(3), 6);
  ASSERT_TRUE(FramesUntil([&] { return !adventure->IsBusy(); }));
  EXPECT_EQ(Var(1), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Var(1), 5);
}

TEST_F(SelectPlaceTest, BackFromThePlacesShowsTheChosenCharacterAndKeysWrapAround) {
  CSelectPlaceTask* screen = Boot("place");
  ASSERT_NE(screen, nullptr);
  ClickAt(200, 300);
  ASSERT_EQ(screen->mode, CSelectPlaceTask::kModePlace);
  Pointer(600, 300);
  Input(kInputRightClick);
  ASSERT_TRUE(Frame());
  Input(0);
  EXPECT_EQ(screen->mode, CSelectPlaceTask::kModeCharacter);
  EXPECT_EQ(screen->shownCharacter, 1);
  EXPECT_EQ(screen->chosenCharacter, 0);
  EXPECT_EQ(screen->textLine[2], 8);
  EXPECT_EQ(screen->trackerState, 0x20001);
  // Choose again with the keys: right moves from the toggle to the panel.
  ASSERT_TRUE(Frame());
  Input(kInputRight);  // a key: key navigation from now on
  ASSERT_TRUE(Frame());
  Input(0, kInputRight);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->trackerState, 0x30001);
  EXPECT_EQ(screen->panelHover, 1);
  Input(kInputDecide);
  ASSERT_TRUE(Frame());
  Input(0);
  ASSERT_TRUE(Frame());
  ASSERT_EQ(screen->mode, CSelectPlaceTask::kModePlace);
  // Nothing is focused until up or down; up from none is the last row, up
  // from the first row wraps to the last.
  Input(0, kInputDown);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->focusedPlace, 1);
  Input(0, kInputUp);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->focusedPlace, 2);
  Input(0, kInputDown);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->focusedPlace, 1);
  Input(kInputDecide);
  ASSERT_TRUE(Frame());
  Input(0);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
  EXPECT_EQ(Var(2), 1);
  EXPECT_EQ(Var(3), 4);
}

TEST_F(SelectPlaceTest, TheLinksHopPulseAndBlinkOnTheGameClock) {
  SeedRandomInt(1);
  CSelectPlaceTask* screen = Boot("place");
  ASSERT_NE(screen, nullptr);
  // The links started in the same frame: blink and pulse are at their start.
  const DWORD start = screen->pulseRamp.start;
  EXPECT_EQ(screen->blinkRamp.start, start);
  // Half of the blink's rise, half of the pulse, the top of the hop.
  Advance(384);
  EXPECT_NEAR(screen->hop.value, -16.0f, 0.01f);
  EXPECT_EQ(screen->textLine[0], 0);
  Advance(116);
  EXPECT_EQ(screen->blinkValue, 64);
  Advance(500);
  EXPECT_NEAR(screen->pulseMotion.value, 0.2f, 0.001f);
  EXPECT_EQ(screen->blinkValue, 128);
  EXPECT_EQ(screen->textLine[0], 1);  // the first glyph has hopped
  Advance(1000);
  EXPECT_NEAR(screen->pulseMotion.value, 0.0f, 0.001f);
  // Seventeen glyphs hop in turn, then the line pauses 10 to 19 seconds.
  for (int i = 0; i < 40 && screen->textLine[0] != 0; ++i) Advance(768);
  ASSERT_EQ(screen->textLine[0], 0);
  SeedRandomInt(1);
  const DWORD pause = static_cast<DWORD>(RandomInt() % 10) * 1000 + 10000;
  EXPECT_EQ(screen->hopDuration, pause);
  const DWORD pausedAt = screen->hopStart;
  Advance(pause - 1 - (g_GameClock.GetClampedTotal() - pausedAt));
  EXPECT_EQ(screen->hopStart, pausedAt);
  Advance(1);
  EXPECT_EQ(screen->hopDuration, 768u);
}

TEST_F(SelectPlaceTest, AnOverrideReplacesTheMaskAndAnEmptyMaskIsRefused) {
  CSelectPlaceTask* screen = Boot("override");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->placeCount, 1);
  EXPECT_EQ(screen->placeList[0], 2);
  EXPECT_EQ(screen->listTop, 242);
  screen->Stop();
  ASSERT_TRUE(FramesUntil([&] { return !adventure->IsBusy(); }));
  ASSERT_TRUE(Frame());
  // 0x40 has no bit 0..5: the command fails before any booter is made.
  JumpTo("empty");
  EXPECT_FALSE(Frame());
  EXPECT_EQ(adventure->GetBootedSubPart(), nullptr);
  EXPECT_FALSE(adventure->IsBusy());
}

TEST_F(SelectPlaceTest, AFinishWithoutAnOfferedRowTakesNoResult) {
  CSelectPlaceTask* screen = Boot("place");
  ASSERT_NE(screen, nullptr);
  Var(2);
  GetLocalScenarioVariables()->GetValues()[3] = -1;
  screen->chosenPlace = 3;
  screen->input.Set(&steps::Finish, nullptr);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(screen->IsActive());
  EXPECT_EQ(Var(3), -1);
  EXPECT_EQ(screen->input.current, &steps::Track);
}

}  // namespace
