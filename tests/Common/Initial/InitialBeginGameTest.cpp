// Beginning a game from the root task: a new game (slot 0) deletes the
// temporary file and file 2000 and hands over to the adventure part two
// frames after it began; restoring a slot loads it and makes its three
// working copies; a slot that cannot be loaded ends with the save-data error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/Initial/Initial.h"
#include "Common/SaveControl/SlotTestSupport.h"

namespace {

int& AdventureMoves() {
  static int moves = 0;
  return moves;
}
TaskResult AdventureMove(CTaskInfo*) {
  ++AdventureMoves();
  return TaskResult::Continue;
}
std::vector<DWORD>& LoadedSlots() {
  static std::vector<DWORD> slots;
  return slots;
}
HRESULT LoadSlot(DWORD slot) {
  LoadedSlots().push_back(slot);
  return S_OK;
}

class InitialBeginGameTest : public slottest::SlotFixture {
 protected:
  void SetUp() override {
    slottest::SlotFixture::SetUp();
    AdventureMoves() = 0;
    LoadedSlots().clear();
    SetAdventurePartStart(AdventureMove);
    SetSlotFileLoader(LoadSlot);
  }
  void TearDown() override {
    SetAdventurePartStart(nullptr);
    SetSlotFileLoader(nullptr);
    SetResumeSlot(0);
    slottest::SlotFixture::TearDown();
  }
  void Write(DWORD index, const std::string& bytes) {
    std::ofstream(HostPath(PathOf(index)), std::ios::binary) << bytes;
  }
  bool Has(DWORD index) { return std::filesystem::exists(HostPath(PathOf(index))); }
  std::string Read(DWORD index) {
    std::ifstream in(HostPath(PathOf(index)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Begin(DWORD slot) {
    SetResumeSlot(slot);
    SetTaskProcedure(controller.GetRoot(), InitialBeginGame, nullptr);
  }
  bool AdventureInstalled() { return controller.GetRoot()->GetProcedure() == AdventureMove; }
};

TEST_F(InitialBeginGameTest, ANewGameDeletesTheTemporaryFileAndFile2000) {
  Write(kNewPlayDeletedFile, "temporary");
  Write(kWorkingFile, "working");
  Begin(0);
  ASSERT_TRUE(RunFrame());  // InitialBeginGame
  EXPECT_FALSE(Has(kNewPlayDeletedFile));
  EXPECT_TRUE(Has(kWorkingFile));
  ASSERT_TRUE(RunFrame());  // SaveDataNew
  EXPECT_FALSE(Has(kWorkingFile));
  EXPECT_FALSE(AdventureInstalled());
  ASSERT_TRUE(RunFrame());  // two frames after the beginning: the adventure part
  EXPECT_TRUE(AdventureInstalled());
  EXPECT_EQ(AdventureMoves(), 0);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(AdventureMoves(), 1);
  EXPECT_TRUE(LoadedSlots().empty());
}

TEST_F(InitialBeginGameTest, RestoringASlotLoadsItAndMakesItsThreeWorkingCopies) {
  Write(2005, "companion of 5");
  Write(3005, "backup of 5");
  Begin(5);
  for (int frame = 0; frame < 4 && !AdventureInstalled(); ++frame) ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(AdventureInstalled());
  EXPECT_EQ(LoadedSlots(), std::vector<DWORD>{5});
  EXPECT_EQ(Read(kWorkingFile), "companion of 5");
  EXPECT_EQ(Read(kBackupFile), "backup of 5");
  EXPECT_EQ(Read(kSecondBackupFile), "backup of 5");
}

TEST_F(InitialBeginGameTest, ASlotThatCannotBeLoadedEndsWithTheSaveDataError) {
  SetSlotFileLoader(nullptr);  // the built-in loader: slot 7 has no file
  Begin(7);
  ASSERT_TRUE(RunFrame());   // InitialBeginGame
  EXPECT_FALSE(RunFrame());  // SaveDataRestore fails: the application ends
  EXPECT_TRUE(HasExitError());
  EXPECT_FALSE(AdventureInstalled());
}

}  // namespace
