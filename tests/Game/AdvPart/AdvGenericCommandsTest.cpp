// The adventure's generic commands run from a scenario: the save title and
// its stack, the scene value, the setting and replay queries into "rv", the
// memory-scene and mode flags, and the end of replay outside replay mode.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace {

// Runs the labels of one shared script against an adventure and checks their effects in the scene
// parameters, the system settings, the global save, the log and the save folder. Scenario() builds
// the script text and the fixture starts it before each test. A label that ran through leaves x at
// 1, and one whose command failed leaves it at 0. State carries over between the labels of a test,
// so their order matters: the title stack filled by one label is what the next one finds.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string Scenario() {
  advtest::LabelledScenario s;
  std::string pushes = "cmd 55 (str \"first\")\n";
  // Eleven pushes against a stack of ten: the last one is refused with a logged error and the
  // script runs on.
  for (int i = 0; i < 11; ++i) pushes += "cmd 56 ()\n";
  s.Add("push11", pushes);
  // cmd 58 empties the stack, so the cmd 57 after it finds nothing to pop and must leave the title
  // "kept" in place.
  s.Add("pop_empty", "cmd 58 ()\ncmd 55 (str \"kept\")\ncmd 57 ()\n");
  s.Add("push_pop", "cmd 55 (str \"one\")\ncmd 56 ()\ncmd 55 (str \"two\")\ncmd 57 ()\n");
  // 1 + 18 double-byte characters: the cut at 36 bytes keeps 17 of them.
  std::string title = "a";
  for (int i = 0; i < 18; ++i) title += U8(u8"あ");
  s.Add("long_title", "cmd 55 (str \"" + title + "\")\n");
  // Unlike the title above, which is only cut, 136 bytes make the command fail.
  s.Add("too_long_title", "cmd 55 (str \"" + std::string(136, 'x') + "\")\n");
  s.Add("scene_value", "cmd 59 (int -7)\n");
  for (int n : {0, 1, 2}) {
    const std::string label = "setting" + std::to_string(n);
    s.Add(label.c_str(), "cmd 107 (int " + std::to_string(n) + ")\n");
  }
  // Scene numbers count from one, so 1 and 26 unlock entries 0 and 25. The refused 27 comes first
  // to show that the commands after it still run.
  s.Add("memory", "cmd 168 (int 27)\ncmd 168 (int 1)\ncmd 168 (int 26)\n");
  s.Add("mode", "cmd 317 (int 33)\n");
  // rv, which is variable 0x8000, is changed by 5 first, so that the zero read later must have
  // been written by the query.
  s.Add("replay", "cmd 34 (var 0x8000, int 5)\ncmd 170 ()\ncmd 169 ()\n");
  s.Add("restore_long", "cmd 313 (str \"" + std::string(130, 'r') + "\")\n");
  s.Add("restore", "cmd 313 (str \"here\")\n");
  return s.str();
}

class AdvGenericCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before an adventure is started.
    if (IsSkipped() || HasFatalFailure()) return;
    StartAdventure(Scenario());
  }
  // Files of the save folder whose name holds 3000.
  int RestorePointFiles() {
    int n = 0;
    // The iterator throws if the folder is missing, so "Savedata" must exist whenever this is
    // called.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "Savedata"))
      n += entry.path().filename().string().find("3000") != std::string::npos ? 1 : 0;
    return n;
  }
  static std::string Title() {
    char title[kSaveTitleSize];
    g_LocalSceneParam.GetSaveTitle(title);
    return title;
  }
};

TEST_F(AdvGenericCommandsTest, TheTitleStackKeepsTenAndPopsOnlyWhatItHas) {
  ClearLog();
  ASSERT_TRUE(Run("push11"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(g_LocalSceneParam.GetSaveTitleStackCount(), 10u);
  EXPECT_TRUE(LogHas("error"));

  // The ten titles from the label before are still stacked here, so the count of 0 below shows
  // that they were dropped.
  ASSERT_TRUE(Run("pop_empty"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Title(), "kept");
  EXPECT_EQ(g_LocalSceneParam.GetSaveTitleStackCount(), 0u);

  ASSERT_TRUE(Run("push_pop"));
  EXPECT_EQ(Title(), "one");
  EXPECT_EQ(g_LocalSceneParam.GetSaveTitleStackCount(), 0u);
}

TEST_F(AdvGenericCommandsTest, TheTitleCutKeepsDoubleByteCharactersWholeAndTooLongFails) {
  ASSERT_TRUE(Run("long_title"));
  EXPECT_EQ(X(), 1);
  // One byte for "a" and 17 characters of two bytes make 35; a 36th byte would be half a
  // character.
  EXPECT_EQ(Title().size(), 35u);
  EXPECT_EQ(Title().substr(0, 1), "a");

  EXPECT_FALSE(Run("too_long_title"));
  EXPECT_EQ(X(), 0);
  // The failed command leaves an exit error behind; it is shown and the recorded boxes are
  // discarded, so that none is left for a later check.
  ShowExitErrorBox(nullptr);
  kp::platform::TakeRecordedMessageBoxes();
}

TEST_F(AdvGenericCommandsTest, SceneValueAndSettingQueries) {
  ASSERT_TRUE(Run("scene_value"));
  // The value is kept unsigned, so -7 reads back as 0xFFFFFFF9.
  EXPECT_EQ(g_LocalSceneParam.GetSceneValue(), static_cast<DWORD>(-7));

  // Setting 0 follows bit 0 of these flags: 0x3 answers 1, and 0x2 further down answers 0.
  g_GameSystemInf.SetScreenEffectFlags(0x3);
  g_GameSystemInf.SetConfirmEnabled(17, false);
  struct Case {
    const char* label;
    LONG rv;
  } cases[] = {{"setting0", 1}, {"setting1", 0}, {"setting2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    // No query answers 9, so a zero in rv was written by the command, also for the unknown setting
    // 2.
    Rv() = 9;
    ASSERT_TRUE(Run(c.label));
    EXPECT_EQ(X(), 1);
    EXPECT_EQ(Rv(), c.rv);
    // The message must appear for setting 2 and be absent for the other two, hence the comparison
    // of two truth values.
    EXPECT_EQ(LogHas("設定番号が不正です。: val=2"), std::strcmp(c.label, "setting2") == 0);
  }
  g_GameSystemInf.SetScreenEffectFlags(0x2);  // enable bit clear
  g_GameSystemInf.SetConfirmEnabled(17, true);
  ASSERT_TRUE(Run("setting0"));
  EXPECT_EQ(Rv(), 0);
  ASSERT_TRUE(Run("setting1"));
  EXPECT_EQ(Rv(), 1);
}

TEST_F(AdvGenericCommandsTest, MemoryAndModeFlags) {
  ClearLog();
  ASSERT_TRUE(Run("memory"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("シーン番号が不正です。"));
  EXPECT_TRUE(IsMemoryUnlocked(0));
  EXPECT_TRUE(IsMemoryUnlocked(25));
  EXPECT_FALSE(IsMemoryUnlocked(26));

  ASSERT_TRUE(Run("mode"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(GetModeFlags() & 0x2u, 0x2u);
}

TEST_F(AdvGenericCommandsTest, OutsideReplayTheQueryAnswersZeroAndTheEndGoesOn) {
  ASSERT_EQ(adventure->GetReplayMode(), 0);
  ASSERT_TRUE(Run("replay"));
  EXPECT_EQ(Rv(), 0);
  EXPECT_EQ(X(), 1);
}

TEST_F(AdvGenericCommandsTest, ARestorePointWithATooLongNameIsStillWritten) {
  ClearLog();
  ASSERT_EQ(RestorePointFiles(), 0);
  ASSERT_TRUE(Run("restore_long"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("名前が長すぎます。128 文字（半角換算）以内にしてください。"));
  EXPECT_EQ(RestorePointFiles(), 1);

  // Outside the adventure and its sub-adventure nothing is set.
  std::filesystem::remove_all(dir.path() / "Savedata");
  std::filesystem::create_directories(dir.path() / "Savedata");
  adventure->SetNonAdventureMode(true);
  ASSERT_TRUE(Run("restore"));
  adventure->SetNonAdventureMode(false);
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("adv / sub adv 以外では復旧ポイントを設定できません。"));
  EXPECT_EQ(RestorePointFiles(), 0);
  // The refused command must leave the name in memory alone too, not just write no file.
  EXPECT_STRNE(g_LocalSceneParam.GetRestorePointName(), "here");
}

}  // namespace
