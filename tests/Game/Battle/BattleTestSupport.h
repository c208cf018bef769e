// The battle's test bed: the effect fixture's scene (graphics object on the
// recording or the OpenGL device, worker, controller, scene-object manager,
// an adventure task with a scenario task under it, the game clock under the
// test's hand) with the battle's data made by our tools from the sample's
// picture descriptions: "SP_000.png" and "M_SP0.png".."M_SP3.png" in
// "kp7360.bin", "m_enemy011b.png" and "m_enemy012b.png" in "bu0000.4ag", and
// the sample's first background in "bg0000.4ag" as background object 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/main/MainLoop.h"
#include "Game/Battle/BattleEnemies.h"
#include "Game/Battle/BattlePux.h"
#include "Lib/app/InputPlus.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"

namespace battletest {

class BattleData {
 public:
  static BattleData& Get() {
    static BattleData data;
    return data;
  }
  bool ok() const { return m_ok; }
  const kptest::TempDir& dir() const { return m_dir; }

 private:
  BattleData() {
    const std::string root = KP_TEST_SOURCE_DIR;
    const std::string src = (m_dir.path() / "src").string();
    const std::string out = m_dir.path().string();
    m_dir.write("src/.keep", "");
    auto run = [](const std::string& command) {
      return kptest::RunTool(command + " >/dev/null 2>&1") == 0;
    };
    m_ok = run("picgen " + root + "/sample/pictures/battle.pic " + src) &&
           run("picgen " + root + "/sample/pictures/stage.pic " + src + " bg_gate") &&
           run("vpak create " + out + "/kp7360.bin SP_000.png=" + src +
               "/SP_000.png M_SP0.png=" + src + "/M_SP0.png M_SP1.png=" + src +
               "/M_SP1.png M_SP2.png=" + src + "/M_SP2.png M_SP3.png=" + src + "/M_SP3.png") &&
           run("gaf4 create " + out + "/bu0000.4ag " + src + "/m_enemy011b.png " + src +
               "/m_enemy012b.png") &&
           run("gaf4 create " + out + "/bg0000.4ag " + src + "/bg_gate.png");
  }
  kptest::TempDir m_dir;
  bool m_ok = false;
};

// The keyboard the battle reads in the tests.
inline BYTE g_keys[256] = {};
inline BOOL TestKeyboard(BYTE* keys) {
  std::copy(std::begin(g_keys), std::end(g_keys), keys);
  return TRUE;
}

// The sounds the battle asked for.
inline std::vector<INT32>& Sounds() {
  static std::vector<INT32> sounds;
  return sounds;
}
inline void RecordSound(INT32 n) { Sounds().push_back(n); }

constexpr BYTE kVkLeftButton = 0x01;
constexpr BYTE kVkRightButton = 0x02;
constexpr BYTE kVkLeft = 0x25;
constexpr BYTE kVkUp = 0x26;
constexpr BYTE kVkRight = 0x27;
constexpr BYTE kVkDown = 0x28;

template <bool Recording>
class BattleFixture : public effecttest::EffectFixture<Recording> {
 protected:
  using Base = effecttest::EffectFixture<Recording>;

  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    ASSERT_TRUE(BattleData::Get().ok());
    ASSERT_TRUE(SetDataFolder(BattleData::Get().dir().enginePath().c_str()));
    ASSERT_TRUE(SetHdDataFolder(BattleData::Get().dir().enginePath().c_str()));
    ASSERT_NO_FATAL_FAILURE(this->MakeBackground());
    std::fill(std::begin(g_keys), std::end(g_keys), 0);
    SetBattleKeyboardSource(&TestKeyboard);
    Sounds().clear();
    SetBattleSoundHook(&RecordSound);
    // The sample's assignments of the mouse buttons and the arrow keys.
    g_InputPlus.ClearAssignments();
    g_InputPlus.AddAssignment(kInputLeftClick, 0, kVkLeftButton);
    g_InputPlus.AddAssignment(kInputRightClick, 0, kVkRightButton);
    g_InputPlus.AddAssignment(kInputLeft, 0, kVkLeft);
    g_InputPlus.AddAssignment(kInputUp, 0, kVkUp);
    g_InputPlus.AddAssignment(kInputRight, 0, kVkRight);
    g_InputPlus.AddAssignment(kInputDown, 0, kVkDown);
    MouseAt(100, 100);
  }
  void TearDown() override {
    SetBattleKeyboardSource(nullptr);
    SetBattleSoundHook(nullptr);
    g_InputPlus.ClearAssignments();
    Base::TearDown();
  }

  static void MouseAt(INT32 x, INT32 y) {
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
  }

  // A finished fade-out in the fade slot (as the command requires), then the
  // battle; frames until it runs its first state.
  void StartBattle(INT32 type, INT32 lives = 4, INT32 param = 1000000, INT32 step = 100) {
    ASSERT_EQ(CreateFadeTask(&fade, this->adventure, 16, 0, 0, 0, 40, 0x600270F), S_OK);
    ASSERT_EQ(
        CreateBattlePuxTask(&battle, this->scenario, &fade, &result, lives, type, param, step),
        S_OK);
    EXPECT_EQ(result, -1);
    for (int i = 0; i < 5000 && battle->GetProcedure() != &BattleFadeIn; ++i) {
      ASSERT_TRUE(Frame(1)) << i;
      Sleep(1);
    }
    ASSERT_EQ(battle->GetProcedure(), &BattleFadeIn)
        << (battle->GetProcedure() == &BattleLoad           ? "load"
            : battle->GetProcedure() == &BattleWaitPictures ? "wait pictures"
            : battle->GetProcedure() == &BattleBuild        ? "build"
                                                            : "other");
    work = this->template WorkOf<TWork_CBattlePux>(battle);
    ASSERT_NE(work, nullptr);
  }

  // One frame of ms: the frame counter moves, then the controller runs.
  bool Frame(DWORD milliseconds = 17) {
    FrameRateTickAt(this->now + milliseconds);
    return Base::Frame(milliseconds);
  }
  template <class F>
  bool FramesUntil(F condition, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
      if (condition()) return true;
      if (!Frame()) return false;
      if (battle == nullptr || battle->GetProcedure() == &BattleWaitPictures) Sleep(1);
    }
    return condition();
  }
  // A frame with the key held in it (pressed on its first step).
  bool Press(BYTE key) {
    g_keys[key] = 0x80;
    const bool ok = Frame();
    g_keys[key] = 0;
    return ok && Frame();
  }
  bool ClickAt(INT32 x, INT32 y) {
    MouseAt(x, y);
    return Press(kVkLeftButton);
  }

  CTaskInfo* fade = nullptr;
  CTaskInfo* battle = nullptr;
  INT32 result = 0;
  TWork_CBattlePux* work = nullptr;
};

using RecordingBattleTest = BattleFixture<true>;

// The six points of a star of radius r traced from vertex k (forward or
// backward), back to the first.
inline std::vector<std::pair<INT32, INT32>> StarPoints(int k, bool forward, double r = 200) {
  const double degrees[5] = {-90, 126, -18, -162, 54};
  std::vector<std::pair<INT32, INT32>> points;
  for (int j = 0; j <= 5; ++j) {
    const int v = ((k + (forward ? j : -j)) % 5 + 5) % 5;
    const double a = degrees[v] * 3.14159265358979 / 180;
    points.emplace_back(static_cast<INT32>(std::lround(512 + r * std::cos(a))),
                        static_cast<INT32>(std::lround(288 + r * std::sin(a))));
  }
  return points;
}

}  // namespace battletest
