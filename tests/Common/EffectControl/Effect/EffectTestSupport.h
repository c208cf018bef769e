// The effect tests' scene: the scene fixture (graphics object on the
// recording or the OpenGL device, worker, controller, the live scene-object
// manager with its image buffer), an adventure task with a scenario task under
// it, the game clock under the test's hand, and the effects' data made by our
// tools in the data folder: "Pentagram.png", "g_sp03.png", the leaf, candle
// and snake sheets and the sequence tables "Anm001.cd3" and "Anm002.cd3"
// (picgen, cd3) in "kp7360.bin" (vpak), the animation's twelve pictures in
// "am.bin", "bg0000.4ag" (gaf4: pictures 1 and 3 a pattern, 2 a sky, 4 a
// split pair) and the sound bank "K0000.bin" with cues 14 and 18 (sndbank).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/SceneTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectBase.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Random.h"
#include "support/SoundTestSupport.h"
#include "support/TempDir.h"

namespace effecttest {

using AdvObject::g_AdvObjectManager;

// The sprite sheet's frame colours: frame k is this ARGB.
inline DWORD SheetColour(int frame) {
  return 0xFF000000u | static_cast<DWORD>(40 + frame * 4) << 16 |
         static_cast<DWORD>(200 - frame * 3) << 8 | 0x60u;
}

// The animation's picture i without its extension ("Anm591_000" ...).
inline const char* AnimePicture(int i) {
  static const char* const kNames[12] = {"Anm591_000", "Anm591_002", "Anm591_003", "Anm591_005",
                                         "Anm591_006", "Anm591_007", "Anm591_008", "Anm591_009",
                                         "Anm591_010", "Anm591_011", "Anm591_012", "Anm591_013"};
  return kNames[i];
}

// The data, made once per test program in a folder of its own.
class EffectData {
 public:
  static EffectData& Get() {
    static EffectData data;
    return data;
  }
  bool ok() const { return m_ok; }
  const kptest::TempDir& dir() const { return m_dir; }

 private:
  EffectData() {
    std::string source;
    source += "picture g_sp03 1024 1024 rgba\n";
    for (int k = 0; k < 54; ++k) {
      char line[96];
      const DWORD c = SheetColour(k);
      std::snprintf(line, sizeof line, "  rect %d %d 80 60 #%06X\n", 80 * (k % 8), 60 * (k / 8),
                    static_cast<unsigned>(c & 0xFFFFFF));
      source += line;
    }
    source += "end\n";
    source +=
        "picture Pentagram 1024 1024 rgba\n"
        "  ellipse 286.5 291 280 280 #F0D070C0\n"
        "  polygon #FFFFFF 286 30 358 240 428 240 328 360 368 560 286 430 204 560 244 360 "
        "144 240 214 240\n"
        "end\n"
        "picture flash 1024 576 rgb\n"
        "  fill vgrad #2040A0 #A0C0F0\n"
        "  ellipse 512 288 200 120 #F0E0A0\n"
        "end\n"
        "picture bg 1024 576 rgb\n"
        "  fill hgrad #203060 #C08040\n"
        "  repeat 16 64 0\n"
        "    rect 0 0 32 576 #FFFFFF40\n"
        "  end\n"
        "  repeat 9 0 64\n"
        "    rect 0 0 1024 8 #00000060\n"
        "  end\n"
        "end\n";
    // The leaf, candle and snake sheets and the animation's pictures, each
    // one flat colour; a split pair (image A red, image B blue) as picture
    // 3 of bg0000.4ag.
    const char* const flat[][4] = {
        {"Leaf", "512", "512", "#40A040"},      {"g_sp04a", "512", "512", "#F0A020"},
        {"g_sp04b", "512", "512", "#F06020"},   {"HEBI1", "1024", "1024", "#20202080"},
        {"HEBI1BG", "1024", "1024", "#8040C0"}, {"HEBI2", "1024", "1024", "#20202080"},
        {"HEBI2BG", "1024", "1024", "#C04080"}};
    for (const auto& f : flat)
      source += std::string("picture ") + f[0] + " " + f[1] + " " + f[2] + " rgba\n  fill " + f[3] +
                "\nend\n";
    for (int i = 0; i < 12; ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "picture %s 1024 1024 rgb\n  fill #%02X8080\nend\n",
                    AnimePicture(i), 20 * i + 10);
      source += line;
    }
    source +=
        "picture pair 1024 1024 rgb\n"
        "  rect 1 1 400 600 #C02020\n  rect 1 603 400 420 #C02020\n"
        "  rect 805 1 200 180 #C02020\n  rect 805 183 200 180 #C02020\n"
        "  rect 403 1 400 600 #2020C0\n  rect 403 603 400 420 #2020C0\n"
        "  rect 805 365 200 180 #2020C0\n  rect 805 547 200 180 #2020C0\n"
        "end\n";
    // Sequence 1: mode 0 over pictures 1 and 2 with a sound after 2 steps;
    // sequence 2: mode 1, cells 0 and 5 of picture 4 (two pictures, the
    // second the pair).
    m_dir.write("src/Anm001.txt",
                "rec 1 0 @head rec 2 0 @pics rec 3 0 @frames rec 0 0 @end\n"
                "data { @head: u32 0 2 14 @pics: u32 1 2 @frames: u32 0 2 64 1 1 128 @end: }\n");
    m_dir.write("src/Anm002.txt",
                "rec 1 0 @head rec 2 0 @pics rec 3 0 @frames rec 0 0 @end\n"
                "data { @head: u32 1 0 0 @pics: u32 1 4 @frames: u32 0 1 256 5 1 256 @end: }\n");
    m_dir.write("src/effects.pic", source);
    const std::string src = (m_dir.path() / "src").string();
    const std::string out = m_dir.path().string();
    std::string members;
    for (const char* name : {"g_sp03", "Pentagram", "Leaf", "g_sp04a", "g_sp04b", "HEBI1",
                             "HEBI1BG", "HEBI2", "HEBI2BG"})
      members += std::string(" ") + name + ".png=" + src + "/" + name + ".png";
    std::string anime;
    for (int i = 0; i < 12; ++i)
      anime += std::string(" ") + AnimePicture(i) + ".png=" + src + "/" + AnimePicture(i) + ".png";
    m_ok =
        kptest::RunTool("picgen " + src + "/effects.pic " + src + " >/dev/null 2>&1") == 0 &&
        kptest::RunTool("cd3 build " + src + "/Anm001.txt " + src + "/Anm001.cd3") == 0 &&
        kptest::RunTool("cd3 build " + src + "/Anm002.txt " + src + "/Anm002.cd3") == 0 &&
        kptest::RunTool("vpak create " + out + "/kp7360.bin" + members + " Anm001.cd3=" + src +
                        "/Anm001.cd3 Anm002.cd3=" + src + "/Anm002.cd3 >/dev/null 2>&1") == 0 &&
        kptest::RunTool("vpak create " + out + "/am.bin" + anime + " >/dev/null 2>&1") == 0 &&
        kptest::RunTool("gaf4 create " + out + "/bg0000.4ag " + src + "/bg.png " + src +
                        "/flash.png " + src + "/bg.png " + src + "/pair.png >/dev/null 2>&1") == 0;
    // Cues 14 and 18 are members 13 and 17 of the first effect bank.
    std::vector<std::string> entries;
    const std::string tone = kptest::MakeTone(m_dir, "src/tone.ogg", 0.3);
    const std::string low = kptest::MakeTone(m_dir, "src/low.ogg", 0.5, 44100, 2, 220);
    for (int i = 0; i < 18; ++i) entries.push_back(i == 13 ? low : tone);
    m_ok = m_ok && !tone.empty() && !low.empty() &&
           !kptest::MakeBank(m_dir, "K0000.bin", entries).empty();
  }

  kptest::TempDir m_dir;
  bool m_ok = false;
};

template <bool Recording>
class EffectFixture : public scenetest::SceneFixture<Recording> {
 protected:
  using Base = scenetest::SceneFixture<Recording>;

  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    ASSERT_TRUE(EffectData::Get().ok());
    savedDataFolder = GetDataFolder();
    ASSERT_TRUE(SetDataFolder(EffectData::Get().dir().enginePath().c_str()));
    ASSERT_TRUE(SetHdDataFolder(EffectData::Get().dir().enginePath().c_str()));
    ASSERT_EQ(this->StartManager(&g_AdvObjectManager, &this->secondBuffer), S_OK);
    adventure = CreateTask(KP_HERE, nullptr, "adventure");
    SetTaskProcedure(adventure, &TaskNullMove, nullptr);
    LinkTask(nullptr, adventure, 0);
    scenario = CreateTask(KP_HERE, nullptr, "scenario");
    SetTaskProcedure(scenario, &TaskNullMove, nullptr);
    LinkTask(adventure, scenario, 0);
    SeedRandomInt(1);
  }
  void TearDown() override {
    this->controller.ReleaseAll();
    g_AdvObjectManager.Finalize();
    SetDataFolder(savedDataFolder.c_str());
    Base::TearDown();
  }

  // Background object 1: picture 0 of bg0000.4ag (or a colour plane), loaded
  // and rendered into its cells by one frame.
  void MakeBackground(bool picture = true) {
    ASSERT_EQ(
        CreateBgObject(&g_AdvObjectManager, 1, 0, 0, picture ? 0 : 1, picture ? 0u : 0x00406080u),
        S_OK);
    AdvObject::CObject* bg = g_AdvObjectManager.FindObject(1);
    ASSERT_NE(bg, nullptr);
    this->WaitForLoad(bg);
    ASSERT_EQ(bg->CheckImageLoad(true), S_OK);
  }

  // The clock moves by ms (a frame's clamped step); skip makes it a frame of
  // the clock's skip flag (no time).
  void Advance(DWORD milliseconds, bool skip = false) {
    this->now += milliseconds;
    if (skip) g_GameClock.RequestDiscard();
    g_GameClock.StampFrameEndAt(this->now);
    g_GameClock.TickAt(this->now);
  }
  // Frames of at most 100 ms (the clock's largest step) until ms have passed.
  void AdvanceLong(DWORD milliseconds) {
    while (milliseconds > 0) {
      const DWORD step = milliseconds < 100 ? milliseconds : 100;
      Advance(step);
      milliseconds -= step;
    }
  }
  static TaskResult Move(CTaskInfo* task) { return task->GetProcedure()(task); }
  static TaskResult Draw(CTaskInfo* task) { return task->GetDrawNode()->GetProcedure()(task); }
  // Moves the task frame by frame at 17 ms until steps steps have run (the
  // work counts them through its clock).
  template <class Work>
  static Work* WorkOf(CTaskInfo* task) {
    Work* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }

  CTaskInfo* adventure = nullptr;
  CTaskInfo* scenario = nullptr;
  std::string savedDataFolder;
};

using RecordingEffectTest = EffectFixture<true>;

}  // namespace effecttest
