// Game pads: the axis and hat rules, and CDI / CJoyStick over virtual
// controllers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "Lib/dx/GamePad.h"
#include "Platform/DInputVirtualPad.h"

namespace {

using kptest::RawAxisFor;
using kptest::VirtualPad;

// A made-up handle value. SetUp installs a foreground query that ignores its window argument and
// answers true, so that check needs no real window.
HWND const kWindow = reinterpret_cast<HWND>(0x1234);

// Target of the log hook. The hook is a plain function without a pointer to a capture object, so
// lines go through this global and only one LogCapture can be live at a time.
std::vector<std::string>* g_lines = nullptr;
int CaptureLine(DWORD, const char* text, uintptr_t) {
  if (g_lines != nullptr) g_lines->push_back(text);
  return 0;
}

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    g_lines = &lines;
    SetLogLineHook(&CaptureLine);
  }
  ~LogCapture() {
    SetLogLineHook(nullptr);
    g_lines = nullptr;
  }
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST(GamePadRules, AxisLevelsAndTheirButtonThreshold) {
  // Past the dead zone of 409 the level is (|value| - 409) * 254 / 3687 + 1 in integers, with 3687
  // = 4096 - 409. 1628 gives 1219 * 254 / 3687 + 1 = 84, one short of the button threshold 85;
  // 1629 gives 85 and presses the button. 5000 is beyond full deflection and stays at 255.
  const struct {
    LONG value;
    DWORD index;  // 0 X+, 1 X-
    BYTE level;
    BYTE button;
  } kCases[] = {
      {0, 0, 0, 0},         {409, 0, 0, 0},        {-409, 1, 0, 0},      {410, 0, 1, 0},
      {-410, 1, 1, 0},      {1628, 0, 84, 0},      {1629, 0, 85, 0x80},  {-1629, 1, 85, 0x80},
      {4096, 0, 255, 0x80}, {-4096, 1, 255, 0x80}, {5000, 0, 255, 0x80},
  };
  for (const auto& c : kCases) {
    BYTE buttons[64] = {};
    BYTE analog[64] = {};
    CJoyStick::ApplyAxis(c.value, 0, 1, 409, 85, buttons, analog);
    EXPECT_EQ(analog[c.index], c.level) << c.value;
    EXPECT_EQ(buttons[c.index], c.button) << c.value;
    EXPECT_EQ(analog[1 - c.index], 0) << c.value;
    EXPECT_EQ(buttons[1 - c.index], 0) << c.value;
  }
  // A later, smaller deflection keeps the larger level.
  BYTE buttons[64] = {};
  BYTE analog[64] = {};
  CJoyStick::ApplyAxis(4096, 0, 1, 409, 85, buttons, analog);
  // Alone, 500 would give 91 * 254 / 3687 + 1 = 7 and no button; the arrays are not cleared
  // between the calls.
  CJoyStick::ApplyAxis(500, 0, 1, 409, 85, buttons, analog);
  EXPECT_EQ(analog[0], 255);
  EXPECT_EQ(buttons[0], 0x80);
}

TEST(GamePadRules, HatAnglesGiveDirections) {
  enum { U = 1, R = 2, D = 4, L = 8 };
  // Angles are hundredths of a degree clockwise from up, in eight sectors of 4500 with edges at
  // 2250 + n * 4500: 2249 is still up, 2250 is already up and right. A low word of 0xFFFF means
  // centred, so 0x1FFFF gives no direction either.
  const struct {
    DWORD pov;
    int directions;
  } kCases[] = {
      {0, U},     {2249, U},      {2250, U | R},   {6749, U | R},  {6750, R},
      {11249, R}, {11250, D | R}, {15750, D},      {20250, D | L}, {24750, L},
      {29249, L}, {29250, L | U}, {32768, L | U},  {33749, L | U}, {33750, U},
      {35999, U}, {0xFFFF, 0},    {0xFFFFFFFF, 0}, {0x1FFFF, 0},
  };
  for (const auto& c : kCases) {
    BYTE buttons[64] = {};
    // Up is entry 16 + hat; right, down and left follow 4, 8 and 12 higher, so this hat uses 18,
    // 22, 26 and 30.
    CJoyStick::ApplyHat(c.pov, 2, buttons);  // hat 2
    EXPECT_EQ(buttons[18] != 0, (c.directions & U) != 0) << c.pov;
    EXPECT_EQ(buttons[22] != 0, (c.directions & R) != 0) << c.pov;
    EXPECT_EQ(buttons[26] != 0, (c.directions & D) != 0) << c.pov;
    EXPECT_EQ(buttons[30] != 0, (c.directions & L) != 0) << c.pov;
    int others = 0;
    for (int i = 0; i < 64; ++i)
      if (i != 18 && i != 22 && i != 26 && i != 30) others += buttons[i];
    EXPECT_EQ(others, 0) << c.pov;
  }
}

class GamePadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sdl.ok()) << SDL_GetError();
    kp::platform::SetDirectInputForegroundQuery([](HWND) { return true; });
  }
  // The pad gives up its device before the CDI it came from is released. The query is reset so
  // that one set by a test does not reach the next.
  void TearDown() override {
    m_pad.ReleaseDevice();
    m_di.Release();
    kp::platform::SetDirectInputForegroundQuery(nullptr);
  }

  // A VirtualPad must exist before this call, as the device count is checked right after Init.
  void InitFirstPad() {
    ASSERT_EQ(m_di.Init(nullptr), S_OK);
    ASSERT_GE(m_di.GetDeviceCount(), 1u);
    ASSERT_TRUE(m_pad.Init(m_di.GetDevice(0), kWindow, false));
  }

  bool Poll() { return m_pad.Poll(m_buttons, m_analog); }

  kptest::SdlJoystickScope m_sdl;
  CDI m_di;
  CJoyStick m_pad;
  BYTE m_buttons[64] = {};
  BYTE m_analog[64] = {};
};

// Axis a fills entry 2a when positive and 2a + 1 when negative, so Y up (axis 1) is entry 3 and
// slider 1 negative (axis 7) is entry 15. Button b is entry 32 + b, which puts button 31 at 63,
// the last one.
TEST_F(GamePadTest, PollMapsAxesSlidersHatsAndButtons) {
  VirtualPad pad(8, 32, 2);
  InitFirstPad();
  pad.SetAxis(0, 32767);              // X right, full
  pad.SetAxis(1, -32768);             // Y up, full
  pad.SetAxis(3, RawAxisFor(410));    // X rotation, just past the dead zone
  pad.SetAxis(7, RawAxisFor(-2000));  // slider 1 negative
  pad.SetHat(1, SDL_HAT_LEFTUP);
  pad.SetButton(0, true);
  pad.SetButton(31, true);
  ASSERT_TRUE(Poll());
  EXPECT_EQ(m_buttons[0], 0x80);
  EXPECT_EQ(m_analog[0], 255);
  EXPECT_EQ(m_buttons[3], 0x80);
  EXPECT_EQ(m_analog[3], 255);
  EXPECT_EQ(m_analog[6], 1);
  EXPECT_EQ(m_buttons[6], 0);
  // 1591 * 254 / 3687 + 1 = 110, above the threshold of 85, so the button is down too.
  EXPECT_EQ(m_analog[15], (2000 - 409) * 254 / 3687 + 1);
  EXPECT_EQ(m_buttons[15], 0x80);
  EXPECT_EQ(m_buttons[17], 0x80);  // hat 1 up
  EXPECT_EQ(m_buttons[29], 0x80);  // hat 1 left
  EXPECT_EQ(m_buttons[16], 0);     // hat 0 centred
  EXPECT_EQ(m_buttons[32], 0x80);
  EXPECT_EQ(m_buttons[63], 0x80);
  EXPECT_EQ(m_buttons[33], 0);
  for (int i = 16; i < 64; ++i) EXPECT_EQ(m_analog[i], 0) << i;
}

TEST_F(GamePadTest, WhatHappenedBetweenTwoPollsIsNotLost) {
  VirtualPad pad;
  InitFirstPad();
  ASSERT_TRUE(Poll());
  // A button tapped and a stick pulled and let go between two polls.
  pad.SetButton(4, true);
  pad.SetAxis(0, RawAxisFor(-4096));
  VirtualPad::Update();
  pad.SetAxis(0, RawAxisFor(-1000));
  VirtualPad::Update();
  pad.SetButton(4, false);
  pad.SetAxis(0, 0);
  ASSERT_TRUE(Poll());
  // The tap shows although the button is up again, and the level is that of the strongest pull,
  // -4096, not of the later -1000 or 0.
  EXPECT_EQ(m_buttons[36], 0x80);
  EXPECT_EQ(m_analog[1], 255);
  EXPECT_EQ(m_buttons[1], 0x80);
  // The next poll sees the calm state.
  ASSERT_TRUE(Poll());
  EXPECT_EQ(m_buttons[36], 0);
  EXPECT_EQ(m_analog[1], 0);
}

TEST_F(GamePadTest, LostPadReadsAsFailureAndComesBackWhenReplugged) {
  VirtualPad pad(6, 12, 1, "Replug Pad", 0x3003);
  InitFirstPad();
  pad.SetButton(1, true);
  ASSERT_TRUE(Poll());
  EXPECT_EQ(m_buttons[33], 0x80);

  pad.Detach();
  {
    LogCapture log;
    EXPECT_FALSE(Poll());
    EXPECT_GE(log.Count("error"), 1);
  }
  pad.Attach();
  pad.SetButton(2, true);
  ASSERT_TRUE(Poll());
  EXPECT_EQ(m_buttons[34], 0x80);
  // Button 1 was down when the pad was lost; that press must not survive the replug.
  EXPECT_EQ(m_buttons[33], 0);
}

TEST_F(GamePadTest, PadIsReacquiredAfterTheWindowComesBack) {
  VirtualPad pad;
  InitFirstPad();
  // Static so that the lambda can use it without a capture, as a conversion to a plain function
  // pointer requires.
  static bool foreground = true;
  kp::platform::SetDirectInputForegroundQuery([](HWND) { return foreground; });
  foreground = false;
  {
    LogCapture log;
    EXPECT_FALSE(Poll());
  }
  foreground = true;
  pad.SetButton(0, true);
  ASSERT_TRUE(Poll());
  EXPECT_EQ(m_buttons[32], 0x80);
}

TEST_F(GamePadTest, SeventeenthControllerIsIgnored) {
  std::vector<std::unique_ptr<VirtualPad>> pads;
  // The pads must exist before Init, so that it meets one more than the 16 it keeps.
  for (int i = 0; i < 17; ++i) pads.push_back(std::make_unique<VirtualPad>(2, 4, 0));
  LogCapture log;
  ASSERT_EQ(m_di.Init(nullptr), S_OK);
  EXPECT_EQ(m_di.GetDeviceCount(), 16u);
  EXPECT_EQ(log.Count("InstName=\"Test Pad\""), 16);
  EXPECT_EQ(log.Count("DeviceType=0x"), 16);
  EXPECT_NE(m_di.GetDevice(15), nullptr);
  EXPECT_EQ(m_di.GetDevice(16), nullptr);
  EXPECT_EQ(log.Count("error"), 1);
  m_di.ReleaseDevices();
  EXPECT_EQ(m_di.GetDeviceCount(), 0u);
}

TEST_F(GamePadTest, OwnedPadFromGuidAndRefusals) {
  VirtualPad pad;
  ASSERT_EQ(m_di.Init(nullptr), S_OK);
  DIDEVICEINSTANCEA info{};
  info.dwSize = sizeof(info);
  ASSERT_EQ(m_di.GetDevice(0)->GetDeviceInfo(&info), DI_OK);
  CJoyStick owned;
  ASSERT_TRUE(owned.InitFromGuid(m_di.GetInterface(), info.guidInstance, kWindow));
  pad.SetButton(7, true);
  BYTE buttons[64];
  BYTE analog[64];
  ASSERT_TRUE(owned.Poll(buttons, analog));
  EXPECT_EQ(buttons[39], 0x80);
  owned.ReleaseDevice();
  EXPECT_EQ(owned.GetDevice(), nullptr);

  LogCapture log;
  EXPECT_FALSE(owned.Poll(buttons, analog));  // no device
  EXPECT_FALSE(owned.Init(nullptr, kWindow, false));
  EXPECT_FALSE(owned.InitFromGuid(m_di.GetInterface(), GUID{9, 9, 9, {9}}, kWindow));
  // A lower bound over the three refusals above: no device, a null device and a GUID that matches
  // no pad.
  EXPECT_GE(log.Count("error"), 3);
}

}  // namespace
