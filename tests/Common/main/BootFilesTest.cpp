// The settings and global save files at start-up (a damaged one kept as
// ".bak", or the next free ".N.bak", when the player agrees to re-initialise
// it, start-up ended quietly otherwise) and at shut-down (a pending exit error leaves the settings file
// unwritten, the global save is still written).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/main/Boot.h"
#include "Common/main/Shutdown.h"
#include "Common/main/Startup.h"
#include "window/MessageBox.h"

namespace {

using settingstest::ScopedConfig;
using settingstest::ScopedSaveFolder;

// The cast is needed because the literal is above 0x7FFFFFFF, beyond the range of the signed
// HRESULT. Both loaders return this code when the player answers No.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);
const std::string kDamaged = "QORN damaged bytes";

// The settings, key assignments, scenario variables, read flags and global save outlive a single
// test, so SetUp puts them back first. The save folder belongs to the fixture object, so the files
// one test writes are not found by the next.
class BootFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GameSystemInf.ResetToDefaults();
    g_KeyAssignInfo.SetDefaults();
    // A failed ASSERT here skips the test body, but TearDown still runs and releases the
    // variables.
    ASSERT_EQ(CreateGlobalScenarioVariables(4), S_OK);
    GetReadTextFlags()->Clear();
    GetSecondReadTextFlags()->Clear();
    ResetGlobalSave();
    kp::platform::ClearMessageBoxAnswers();
    // The returned boxes are dropped on purpose: taking them empties the record, so the box counts
    // in the tests start at zero.
    kp::platform::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    // An answer queued but never used would otherwise be given to a box in a later test.
    kp::platform::ClearMessageBoxAnswers();
    ReleaseGlobalScenarioVariables();
  }
  bool Exists(const char* name) const {
    return std::filesystem::exists(folder_.dir().path() / name);
  }
  ScopedConfig config_;
  ScopedSaveFolder folder_;
};

TEST_F(BootFilesTest, MissingFilesAreWrittenWithDefaultsWithoutAsking) {
  bool isNew = false;
  EXPECT_EQ(LoadSettingsFileOrReset(&isNew), S_OK);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(LoadGlobalFileOrReset(&isNew), S_OK);
  EXPECT_TRUE(isNew);
  EXPECT_TRUE(Exists(GetSystemFileName()));
  EXPECT_TRUE(Exists(GetGlobalSaveFileName()));
  // Covers both loads above: a missing file, unlike a damaged one, is replaced without a question.
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  // A second start reads them.
  EXPECT_EQ(LoadSettingsFileOrReset(&isNew), S_OK);
  // isNew is still true from the first start, so the loader must write false itself and not merely
  // leave the flag alone.
  EXPECT_FALSE(isNew);
  EXPECT_EQ(LoadGlobalFileOrReset(&isNew), S_OK);
  EXPECT_FALSE(isNew);
}

TEST_F(BootFilesTest, ADamagedFileEndsQuietlyOnNoAndIsKeptAsBakOnYes) {
  // Both loaders share one signature, so the two files go through the same steps and differ in
  // name, loader and the opening of the question.
  struct Case {
    const char* name;
    HRESULT (*load)(bool*);
    const char* question;
  } cases[] = {
      {GetSystemFileName(), LoadSettingsFileOrReset, "システム設定が壊れています。"},
      {GetGlobalSaveFileName(), LoadGlobalFileOrReset, "グローバルセーブが壊れています。"},
  };
  for (const Case& c : cases) {
    const std::string bak = std::string(c.name) + ".bak";
    folder_.dir().write(c.name, kDamaged);
    bool isNew = false;
    kp::platform::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(c.load(&isNew), kCancelled) << c.name;
    auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests for a prefix, so the text after the first sentence may change
    // freely.
    EXPECT_EQ(boxes[0].text.rfind(c.question, 0), 0u);
    EXPECT_EQ(boxes[0].type & MB_YESNO, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(folder_.dir().read(c.name), kDamaged);  // untouched
    EXPECT_FALSE(Exists(bak.c_str()));

    // The No left the damaged file in place, so the same load asks again without the file being
    // written anew.
    kp::platform::QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(c.load(&isNew), S_OK);
    EXPECT_TRUE(isNew);
    // The boxes of the first load were taken above, so this counts the second question alone.
    EXPECT_EQ(kp::platform::TakeRecordedMessageBoxes().size(), 1u);
    // The copy must hold the damaged bytes exactly, while the file under the normal name now holds
    // something else.
    EXPECT_EQ(folder_.dir().read(bak), kDamaged);
    EXPECT_NE(folder_.dir().read(c.name), kDamaged);
    EXPECT_EQ(c.load(&isNew), S_OK);  // the defaults written read back
    EXPECT_FALSE(isNew);
  }
}

// Each damaged start keeps its own copy: the first as "<name>.bak", the
// later ones as the next free "<name>.N.bak".
TEST_F(BootFilesTest, EveryDamagedStartKeepsItsOwnCopy) {
  const std::string name = GetSystemFileName();
  const std::string copies[] = {name + ".bak", name + ".2.bak", name + ".3.bak"};
  for (const std::string& copy : copies) {
    // The target name is part of the content, so the three damaged files differ and a copy
    // overwritten by a later start shows.
    const std::string damaged = kDamaged + " before " + copy;
    folder_.dir().write(name, damaged);
    bool isNew = false;
    kp::platform::QueueMessageBoxAnswer(IDYES);
    // ASSERT, because the number expected for the next copy depends on this start having made its
    // own.
    ASSERT_EQ(LoadSettingsFileOrReset(&isNew), S_OK) << copy;
    EXPECT_EQ(folder_.dir().read(copy), damaged);
  }
  // Read again after all three starts: the check inside the loop above could not notice a later
  // start overwriting an earlier copy.
  for (const std::string& copy : copies)
    EXPECT_EQ(folder_.dir().read(copy), kDamaged + " before " + copy);
  // A gap is filled first.
  std::filesystem::remove(folder_.dir().path() / copies[1]);
  // Now ".bak" and ".3.bak" exist and ".2.bak" does not. The search therefore stops at 2, and
  // ".4.bak" must not appear.
  folder_.dir().write(name, kDamaged);
  bool isNew = false;
  kp::platform::QueueMessageBoxAnswer(IDYES);
  ASSERT_EQ(LoadSettingsFileOrReset(&isNew), S_OK);
  EXPECT_EQ(folder_.dir().read(copies[1]), kDamaged);
  EXPECT_FALSE(Exists((name + ".4.bak").c_str()));
}

TEST_F(BootFilesTest, APendingExitErrorLeavesTheSettingsUnwrittenButWritesTheGlobalSave) {
  // Leaves a record that HasExitError reports until ShowExitErrorBox clears it; the shut-down code
  // consults that record before writing the settings.
  ExitErrorReprot(nullptr, EXIT_ERROR_D3D_DEVICE, EXIT_ERROR_TYPE_HR, 0x8876086C);
  ASSERT_TRUE(HasExitError());
  WriteFilesAtDestroy(nullptr);
  EXPECT_FALSE(Exists(GetSystemFileName()));
  EXPECT_TRUE(Exists(GetGlobalSaveFileName()));
  // Gives the exit-error box its answer in advance, so the call below returns without a user.
  kp::platform::UseScriptedMessageBoxes(IDOK);
  ShowExitErrorBox(nullptr);  // shows and clears the record
  kp::platform::TakeRecordedMessageBoxes();
  ASSERT_FALSE(HasExitError());

  // The same call with the record gone. The settings file appears this time, so the pending error
  // alone held it back.
  WriteFilesAtDestroy(nullptr);
  EXPECT_TRUE(Exists(GetSystemFileName()));
}

TEST_F(BootFilesTest, TheSettingModeCreatesMissingSettingsAndSavesThem) {
  kp::platform::TakeRecordedMessageBoxes();
  EXPECT_TRUE(RunSettingsMode());
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("システム設定が見つかりませんでした。", 0), 0u);
  // The box has no owner: the settings mode runs here without a main window.
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_TRUE(Exists(GetSystemFileName()));
  // With the file there, nothing is asked.
  EXPECT_TRUE(RunSettingsMode());
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

}  // namespace
