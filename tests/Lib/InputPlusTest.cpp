// The input object: key and pad edges, repeat timing against the frame step,
// the fold through the assignments, idle time on an injected clock, and the
// wheel accumulator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/DirectGraphics/VFS.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/dx/GamePad.h"

namespace {

constexpr DWORD kKeyA = 'A';
constexpr DWORD kKeyZ = 'Z';
constexpr DWORD kReturn = 0x0D;

BYTE g_keys[256];
BOOL ReadKeys(BYTE* keys) {
  std::memcpy(keys, g_keys, sizeof(g_keys));
  return TRUE;
}
BOOL FailKeys(BYTE*) { return FALSE; }

DWORD g_now = 0;
DWORD Clock() { return g_now; }

class FakePad : public IJoyStick {
 public:
  bool Poll(BYTE* buttons, BYTE* analog) override {
    ++polls;
    std::memcpy(buttons, held, 64);
    std::memset(analog, 0, 64);
    analog[0] = level;
    return ok;
  }
  BYTE held[64] = {};
  BYTE level = 0;
  bool ok = true;
  int polls = 0;
};

int g_errors = 0;
int CountErrors(DWORD level, const char*, uintptr_t) {
  if (level == LOG_LEVEL_ERROR) ++g_errors;
  return 0;
}

class InputPlusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_keys, 0, sizeof(g_keys));
    g_now = 1000;
    m_input = std::make_unique<CInputPlus>();
    m_input->SetKeyboardStateSource(&ReadKeys);
    m_input->SetClock(&Clock);
    m_input->SetRepeatTiming(400, 33);
    g_errors = 0;
    SetLogLineHook(&CountErrors);
  }
  void TearDown() override { SetLogLineHook(nullptr); }

  // One frame: update, read the words, end the frame.
  struct Words {
    DWORD held, pressed, repeat, released;
  };
  Words Frame(DWORD elapsed = 16, bool padsActive = true, bool focusGained = false) {
    m_input->Update(padsActive, focusGained, elapsed);
    Words w = {m_input->GetHeldActions(), m_input->GetPressedActions(), m_input->GetRepeatActions(),
               m_input->GetReleasedActions()};
    m_input->EndFrame();
    return w;
  }

  std::unique_ptr<CInputPlus> m_input;
};

TEST_F(InputPlusTest, KeyTappedBetweenFramesIsHeldAndPressedOnceThenReleased) {
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 0, kReturn));
  m_input->OnKeyDown(kReturn);  // down and up again before the frame
  Words w = Frame();
  EXPECT_EQ(w.held, kInputDecide);
  EXPECT_EQ(w.pressed, kInputDecide);
  EXPECT_EQ(w.repeat, kInputDecide);
  EXPECT_EQ(w.released, 0u);
  w = Frame();
  EXPECT_EQ(w.held, 0u);
  EXPECT_EQ(w.pressed, 0u);
  EXPECT_EQ(w.released, kInputDecide);
  w = Frame();
  EXPECT_EQ(w.released, 0u);
  m_input->OnKeyDown(300);  // beyond the key table: ignored
  EXPECT_EQ(Frame().held, 0u);
}

TEST_F(InputPlusTest, LockKeysCountByTheirToggleState) {
  ASSERT_TRUE(m_input->AddAssignment(kInputAuto, 0, VK_CAPITAL));
  g_keys[VK_CAPITAL] = 0x01;  // toggled on, not held
  EXPECT_EQ(Frame().held, kInputAuto);
  EXPECT_EQ(Frame().held, kInputAuto);
  g_keys[VK_CAPITAL] = 0x80;  // held down while toggled off
  Words w = Frame();
  EXPECT_EQ(w.held, 0u);
  EXPECT_EQ(w.released, kInputAuto);
  EXPECT_EQ(m_input->GetKeyHeldByte(VK_CAPITAL), 0);
}

TEST_F(InputPlusTest, ActivatingClickIsHeldButNotPressed) {
  ASSERT_TRUE(m_input->AddAssignment(kInputLeftClick, 0, VK_LBUTTON));
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 0, kReturn));
  g_keys[VK_LBUTTON] = 0x80;
  g_keys[kReturn] = 0x80;
  Words w = Frame(16, true, true);
  EXPECT_EQ(w.held, kInputLeftClick | kInputDecide);
  EXPECT_EQ(w.pressed, kInputDecide);  // a key pressed with the focus still counts
  EXPECT_EQ(w.repeat, kInputDecide);
  EXPECT_EQ(m_input->GetKeyByte(VK_LBUTTON), 0);
  w = Frame();
  EXPECT_EQ(w.pressed, 0u);
}

TEST_F(InputPlusTest, HeldKeyRepeatsAfterTheDelayThenAtTheInterval) {
  ASSERT_TRUE(m_input->AddAssignment(kInputDown, 0, kKeyZ));
  g_keys[kKeyZ] = 0x80;
  std::vector<int> repeats;
  DWORD time = 0;
  std::vector<DWORD> times;
  for (int frame = 0; frame < 40; ++frame) {
    const Words w = Frame(16);
    EXPECT_EQ(w.pressed, frame == 0 ? kInputDown : 0u) << frame;
    if (w.repeat != 0) {
      repeats.push_back(frame);
      times.push_back(time);
    }
    time += 16;
  }
  // 400 ms of delay run out on frame 25; then 33 ms steps need three frames.
  EXPECT_EQ(repeats, (std::vector<int>{0, 25, 28, 31, 34, 37}));

  // A frame step above 1000 ms counts as 1000: a 1500 ms delay is not over
  // after one 5000 ms frame, but after two.
  m_input->SetRepeatTiming(1500, 33);
  g_keys[kKeyZ] = 0;
  Frame();
  g_keys[kKeyZ] = 0x80;
  EXPECT_EQ(Frame().repeat, kInputDown);  // the press
  EXPECT_EQ(Frame(5000).repeat, 0u);
  EXPECT_EQ(Frame(5000).repeat, kInputDown);
}

TEST_F(InputPlusTest, AssignmentsFoldKeysIntoActions) {
  // Two actions on one key; one action on two keys.
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 0, kReturn));
  ASSERT_TRUE(m_input->AddAssignment(kInputLeftClick, 0, kReturn));
  ASSERT_TRUE(m_input->AddAssignment(kInputCancel, 0, kKeyA));
  ASSERT_TRUE(m_input->AddAssignment(kInputCancel, 0, kKeyZ));
  g_keys[kReturn] = 0x80;
  EXPECT_EQ(Frame().held, kInputDecide | kInputLeftClick);
  g_keys[kReturn] = 0;
  g_keys[kKeyA] = 0x80;
  Words w = Frame();
  EXPECT_EQ(w.held, kInputCancel);
  EXPECT_EQ(w.released, kInputDecide | kInputLeftClick);
  g_keys[kKeyZ] = 0x80;
  w = Frame();
  EXPECT_EQ(w.held, kInputCancel);
  EXPECT_EQ(w.pressed, kInputCancel);  // a second key of the action went down
  g_keys[kKeyA] = 0;
  EXPECT_EQ(Frame().held, kInputCancel);
  EXPECT_EQ(m_input->IsHeld(kInputCancel | kInputDecide), kInputCancel);

  // Refused assignments.
  EXPECT_FALSE(m_input->AddAssignment(kInputMenu, 33, 1));
  EXPECT_FALSE(m_input->AddAssignment(kInputMenu, nullptr));
  EXPECT_FALSE(m_input->AddAssignment(kInputMenu, 0, 256));
  EXPECT_EQ(g_errors, 3);
  EXPECT_EQ(m_input->GetAssignmentCount(), 4u);
  m_input->ClearAssignments();
  EXPECT_EQ(Frame().held, 0u);
}

TEST_F(InputPlusTest, PadButtonsFoldThroughTheirSlot) {
  FakePad pad;
  ASSERT_TRUE(m_input->SetPad(3, &pad));
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 4, 32));   // slot 3, button 0
  ASSERT_TRUE(m_input->AddAssignment(kInputMenu, 1, 32));     // slot 0: no pad
  ASSERT_TRUE(m_input->AddAssignment(kInputCancel, 4, 200));  // no such pad code: skipped
  pad.held[32] = 0x80;
  pad.held[200 % 64] = 0x80;
  pad.level = 99;
  Words w = Frame();
  EXPECT_EQ(w.held, kInputDecide);
  EXPECT_EQ(w.pressed, kInputDecide);
  EXPECT_EQ(m_input->GetPadAnalogLevel(3, 0), 99);
  // Held pad buttons repeat like keys.
  int repeats = 0;
  for (int i = 0; i < 30; ++i) repeats += Frame().repeat != 0;
  EXPECT_EQ(repeats, 2);  // after 400 ms, then 33 ms later
  pad.held[32] = 0;
  EXPECT_EQ(Frame().released, kInputDecide);

  IJoyStick* got = nullptr;
  EXPECT_TRUE(m_input->GetPad(3, &got));
  EXPECT_EQ(got, &pad);
  EXPECT_FALSE(m_input->SetPad(32, &pad));
  EXPECT_FALSE(m_input->SetPad(0, nullptr));
  EXPECT_FALSE(m_input->GetPad(40, &got));
  EXPECT_FALSE(m_input->GetPad(0, nullptr));
  EXPECT_EQ(g_errors, 4);
}

// Input something acted on (a skipped movie) is gone: its press for the
// rest of the frame, its hold and its release; other input stays, and a
// button pressed anew counts again.
TEST_F(InputPlusTest, ConsumedPressIsGoneUntilLetGoOrPressedAnew) {
  FakePad pad;
  ASSERT_TRUE(m_input->SetPad(0, &pad));
  ASSERT_TRUE(m_input->AddAssignment(kInputLeftClick, 0, VK_LBUTTON));
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 0, kReturn));
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 1, 32));
  ASSERT_TRUE(m_input->AddAssignment(kInputFastForwardAll, 0, VK_CONTROL));
  ASSERT_TRUE(m_input->AddAssignment(kInputUp, 0, kKeyZ));
  g_keys[kKeyZ] = 0x80;  // held from before: not consumed
  Frame();
  struct Case {
    const char* name;
    DWORD action;
    BYTE* button;
  } cases[] = {{"click", kInputLeftClick, &g_keys[VK_LBUTTON]},
               {"key", kInputDecide, &g_keys[kReturn]},
               {"pad", kInputDecide, &pad.held[32]},
               {"fast-forward key", kInputFastForwardAll, &g_keys[VK_CONTROL]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *c.button = 0x80;
    m_input->Update(true, false, 16);
    ASSERT_EQ(m_input->GetPressedActions(), c.action);
    m_input->ConsumePressed(kInputLeftClick | kInputDecide | kInputFastForwardAll);
    EXPECT_EQ(m_input->GetPressedActions(), 0u);
    EXPECT_EQ(m_input->GetHeldActions(), kInputUp);
    m_input->EndFrame();
    for (int i = 0; i < 40; ++i) {  // held past the repeat delay
      const Words w = Frame();
      EXPECT_EQ(w.held | w.pressed | w.repeat | w.released, kInputUp);
    }
    *c.button = 0;
    Words w = Frame();
    EXPECT_EQ(w.held | w.pressed | w.released, kInputUp) << "its release is no action";
    *c.button = 0x80;
    w = Frame();
    EXPECT_EQ(w.pressed, c.action) << "pressed again after it was let go";
    *c.button = 0;
    Frame();
  }
  // A click consumed while held, clicked again before the state shows it up.
  g_keys[VK_LBUTTON] = 0x80;
  m_input->Update(true, false, 16);
  m_input->ConsumePressed(kInputLeftClick);
  m_input->EndFrame();
  EXPECT_EQ(Frame().held, kInputUp);
  m_input->OnMouseButtonDown(WM_LBUTTONDOWN);
  EXPECT_EQ(Frame().pressed, kInputLeftClick);
}

TEST_F(InputPlusTest, InactivePadsReadAsReleasedAndFailedPadsAsUp) {
  FakePad pad;
  ASSERT_TRUE(m_input->SetPad(0, &pad));
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 1, 33));
  pad.held[33] = 0x80;
  EXPECT_EQ(Frame().held, kInputDecide);
  Words w = Frame(16, false);
  EXPECT_EQ(pad.polls, 1);  // not polled while inactive
  EXPECT_EQ(w.held, 0u);
  EXPECT_EQ(w.released, kInputDecide);
  w = Frame(16, false);
  EXPECT_EQ(w.released, 0u);
  EXPECT_EQ(Frame().pressed, kInputDecide);
  pad.ok = false;  // whatever it wrote, a failed read is all up
  w = Frame();
  EXPECT_EQ(w.held, 0u);
  EXPECT_EQ(w.released, kInputDecide);
  EXPECT_EQ(m_input->GetPadAnalogLevel(0, 0), 0);
}

TEST_F(InputPlusTest, CallerArraysFoldThroughTheAssignments) {
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 0, kReturn));
  ASSERT_TRUE(m_input->AddAssignment(kInputCancel, 2, 5));
  BYTE keys[256] = {};
  BYTE previous[256] = {};
  BYTE pads[32][64] = {};
  BYTE previousPads[32][64] = {};
  keys[kReturn] = 0x80;
  pads[1][5] = 0x80;
  EXPECT_EQ(m_input->HeldActionsFrom(keys, pads), kInputDecide | kInputCancel);
  EXPECT_EQ(m_input->HeldActionsFrom(keys, nullptr), kInputDecide);
  previousPads[1][5] = 0x80;
  EXPECT_EQ(m_input->PressedActionsFrom(keys, previous, pads, previousPads), kInputDecide);
  previous[kReturn] = 0x80;
  EXPECT_EQ(m_input->PressedActionsFrom(keys, previous, pads, previousPads), 0u);
}

TEST_F(InputPlusTest, MouseIdleTimeRunsOnTheClockAndStopsOnMovesAndClicks) {
  m_input->SetMousePos(0x00200010);  // (16, 32)
  EXPECT_EQ(m_input->GetMouseX(), 16);
  EXPECT_EQ(m_input->GetMouseY(), 32);
  m_input->SetMousePos(0xFFFEFFFF);  // sign-extended halves
  EXPECT_EQ(m_input->GetMouseX(), -1);
  EXPECT_EQ(m_input->GetMouseY(), -2);
  EXPECT_EQ(m_input->GetMouseIdleTime(), 0u);
  g_now += 100;
  m_input->UpdateIdleTime();
  g_now += 250;
  m_input->UpdateIdleTime();
  EXPECT_EQ(m_input->GetMouseIdleTime(), 350u);
  m_input->SetMousePos(0xFFFEFFFF);  // same place: keeps running
  EXPECT_EQ(m_input->GetMouseIdleTime(), 350u);
  m_input->OnMouseButtonDown(WM_RBUTTONDOWN);
  EXPECT_EQ(m_input->GetMouseIdleTime(), 0u);
  g_now += 0x30000000;  // one long step is capped, and so is the sum
  m_input->UpdateIdleTime();
  EXPECT_EQ(m_input->GetMouseIdleTime(), kMouseIdleLimit);
  g_now += 5;
  m_input->UpdateIdleTime();
  EXPECT_EQ(m_input->GetMouseIdleTime(), kMouseIdleLimit);

  // The buttons' down messages count as presses of their keys.
  ASSERT_TRUE(m_input->AddAssignment(kInputRightClick, 0, VK_RBUTTON));
  ASSERT_TRUE(m_input->AddAssignment(kInputMiddleClick, 0, VK_MBUTTON));
  m_input->OnMouseButtonDown(WM_MBUTTONDOWN);
  EXPECT_EQ(Frame().pressed, kInputRightClick | kInputMiddleClick);
}

TEST_F(InputPlusTest, UnreadableKeyboardReadsAsAllUp) {
  ASSERT_TRUE(m_input->AddAssignment(kInputDecide, 0, kReturn));
  g_keys[kReturn] = 0x80;
  EXPECT_EQ(Frame().held, kInputDecide);
  m_input->SetKeyboardStateSource(&FailKeys);
  EXPECT_EQ(Frame().released, kInputDecide);
}

TEST_F(InputPlusTest, KeyAssignmentTableBindsTheMouseAndItsEntries) {
  CKeyAssignInfo keys;
  const SKeyAssignKey enter = {kReturn, 0, 0, 0};
  const SKeyAssignKey padButton = {2 * 256 + 33, 0, 0, 0};  // pad slot 1, button 1
  ASSERT_NE(keys.Add(kInputDecide, &enter), nullptr);
  ASSERT_NE(keys.Add(kInputCancel, &padButton), nullptr);
  FakePad pad;
  ASSERT_TRUE(m_input->SetPad(1, &pad));
  ASSERT_TRUE(ApplyKeyAssignment(m_input.get(), &keys));
  EXPECT_EQ(m_input->GetAssignmentCount(), 5u);
  g_keys[VK_LBUTTON] = 0x80;
  g_keys[VK_MBUTTON] = 0x80;
  g_keys[kReturn] = 0x80;
  pad.held[33] = 0x80;
  EXPECT_EQ(Frame().held, kInputLeftClick | kInputMiddleClick | kInputDecide | kInputCancel);
}

TEST(MouseWheel, NotchesCountWholeTurnsAndForgetPartialOnesAfterAPause) {
  InitMouseWheel();
  SetWheelResetTime(1000);
  SetWheelSensitivity(3);  // one notch is 360
  std::vector<LONG> notches;
  for (int frame = 0; frame < 3; ++frame) {
    OnMouseWheel(WPARAM(120) << 16);
    notches.push_back(GetMouseWheelNotches());
    EndFrameWheel(16);
  }
  EXPECT_EQ(notches, (std::vector<LONG>{0, 0, 1}));
  EXPECT_EQ(GetMouseWheelNotches(), 0);

  // A pause of the reset time forgets a partial turn.
  OnMouseWheel(WPARAM(240) << 16);
  EndFrameWheel(1000);
  OnMouseWheel(WPARAM(240) << 16);
  EXPECT_EQ(GetMouseWheelNotches(), 0);
  // A reverse turn counts from the kept remainder (240 - 720 = -480: -1).
  OnMouseWheel(WPARAM(static_cast<WORD>(-720)) << 16);
  EXPECT_EQ(GetMouseWheelNotches(), -1);
  EXPECT_EQ(g_MouseWheel.remainder, -120);

  SetWheelSensitivity(0);
  EXPECT_EQ(g_MouseWheel.notchSize, 120);
  SetWheelSensitivity(99);
  EXPECT_EQ(g_MouseWheel.notchSize, 1200);
  EXPECT_TRUE(SetWheelResetTime(10000));
  EXPECT_FALSE(SetWheelResetTime(10001));
  EXPECT_EQ(g_MouseWheel.resetTime, 10000u);
  InitMouseWheel();
}

TEST(VirtualCursor, MenusOpenByTheMenuPositionSetting) {
  const BYTE saved = g_GameSystemInf.GetShortcutMenuPosition();
  const SLetterboxView letterbox = {0, 96, 1024, 576, 1.0, 1.0};  // 1024x768 client area
  SetInputLetterboxView(&letterbox);
  LONG x = -1, y = -1;
  g_GameSystemInf.SetShortcutMenuPosition(0);
  GetVirtualCursorPos(&x, &y);
  EXPECT_EQ(x, 1024);
  EXPECT_EQ(y, 576);
  g_GameSystemInf.SetShortcutMenuPosition(1);
  GetVirtualCursorPos(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  g_GameSystemInf.SetShortcutMenuPosition(2);
  g_InputPlus.SetMousePos((200u << 16) | 300u);
  GetVirtualCursorPos(&x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 104);
  g_InputPlus.SetMousePos((50u << 16) | 300u);  // in the border above the view
  GetVirtualCursorPos(&x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 50);
  const SLetterboxView whole = {0, 0, 1024, 576, 1.0, 1.0};
  SetInputLetterboxView(&whole);
  g_GameSystemInf.SetShortcutMenuPosition(saved);
}

}  // namespace
