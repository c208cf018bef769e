// The automatic-save ring: ages and ordinals, the wrap to file 101, a failed
// save, and a restart that forgets the ring but not the files.
#include <gtest/gtest.h>

#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/SlotTestSupport.h"

namespace {

// Runs automatic saves through a ring of three files, 101 to 103, on top of the slot fixture, and
// reads the ring back by age, where 0 is the newest. The ring lives outside the fixture, so it is
// emptied before and after each test. The tests cover ages and ordinals, the reuse of file 101, a
// save that fails while flushing, and a shutdown followed by a new start.
class AutoSaves : public slottest::SlotFixture {
 protected:
  void SetUp() override {
    slottest::SlotFixture::SetUp();
    ClearAutoSaveRing();
  }
  void TearDown() override {
    ClearAutoSaveRing();
    slottest::SlotFixture::TearDown();
  }
  // An age within the ring that has no save yet still gives S_OK, with file index 0; the restart
  // test relies on that.
  SAutoSaveEntry Entry(DWORD age) {
    SAutoSaveEntry e{};
    EXPECT_EQ(GetAutoSaveEntry(age, &e), S_OK);
    return e;
  }
};

TEST_F(AutoSaves, AgesAndOrdinalsCountFromTheNewestOfEachSituation) {
  EXPECT_EQ(CountAutoSaves(), 0u);
  for (DWORD situation : {AUTOSAVE_CHOICE, AUTOSAVE_START, AUTOSAVE_CHOICE})
    EXPECT_EQ(AutoSave(situation), S_OK);
  ASSERT_EQ(CountAutoSaves(), 3u);
  // Three saves fill 101, 102 and 103 in turn, so age 0 is file 103. Ordinals count within one
  // situation: the newer CHOICE is 1, the older 2.
  const struct {
    DWORD file, situation, ordinal;
  } expected[] = {{103, AUTOSAVE_CHOICE, 1}, {102, AUTOSAVE_START, 1}, {101, AUTOSAVE_CHOICE, 2}};
  for (DWORD age = 0; age < 3; ++age) {
    SCOPED_TRACE(age);
    const SAutoSaveEntry e = Entry(age);
    EXPECT_EQ(e.fileIndex, expected[age].file);
    EXPECT_EQ(e.situation, expected[age].situation);
    EXPECT_EQ(e.ordinal, expected[age].ordinal);
    EXPECT_EQ(VerifySlotFile(e.fileIndex), S_OK);
  }
  SAutoSaveEntry e;
  EXPECT_EQ(GetAutoSaveEntry(3, &e), E_INVALIDARG);
  EXPECT_EQ(GetAutoSaveEntry(0, nullptr), E_INVALIDARG);

  // The fourth save writes file 101 again and drops the oldest.
  const std::string before = Read(PathOf(101));
  // A changed body makes the rewritten file 101 differ from the copy just taken.
  slottest::Body() = "a later body";
  EXPECT_EQ(AutoSave(AUTOSAVE_START), S_OK);
  EXPECT_EQ(Entry(0).fileIndex, 101u);
  EXPECT_EQ(Entry(0).ordinal, 1u);
  // Newest first, the ring is now 101, 103, 102. File 102 holds the older of two START saves,
  // hence ordinal 2.
  EXPECT_EQ(Entry(2).fileIndex, 102u);
  EXPECT_EQ(Entry(2).ordinal, 2u);
  EXPECT_EQ(CountAutoSaves(), 3u);
  EXPECT_NE(Read(PathOf(101)), before);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());

  EXPECT_STREQ(AutoSaveSituationName(0), "開始位置");
  EXPECT_STREQ(AutoSaveSituationName(1), "選択");
  EXPECT_STREQ(AutoSaveSituationName(2), "ミッション");
  EXPECT_STREQ(AutoSaveSituationName(3), "<invalid>");
}

TEST_F(AutoSaves, AFailedSaveIsShownAndLeavesTheRing) {
  EXPECT_EQ(AutoSave(AUTOSAVE_START), S_OK);
  SetSafeSaveFaultHook([](SafeSaveStage stage, const char*) {
    return stage == SafeSaveStage::kFlush ? MAKE_HRESULT_VALUE(0x80070070) : S_OK;
  });
  // Drains earlier boxes so that the count below covers this failure alone.
  kp::platform::TakeRecordedMessageBoxes();
  // The caller still gets S_OK; the failure shows only in the box, the log and the unchanged ring.
  EXPECT_EQ(AutoSave(AUTOSAVE_CHOICE), S_OK);
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  // One failure, one box: the writer's retry prompt (No) says why and where.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("保存先ディスクの容量が足りませんでした。"), std::string::npos)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("保存先フォルダ: /"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(Logged("AutoSave : Save failed! : PhisIndex=1, Situation=1"));
  EXPECT_EQ(CountAutoSaves(), 1u);
  EXPECT_EQ(Entry(0).fileIndex, 101u);
  EXPECT_FALSE(Exists(PathOf(102)));
  EXPECT_EQ(AutoSaveCore(3), E_INVALIDARG);
  EXPECT_TRUE(Logged("dwSituation に範囲外の値を指定しています。"));
}

TEST_F(AutoSaves, ARestartForgetsTheRingButNotTheFiles) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AutoSave(AUTOSAVE_CHOICE), S_OK);
  ClearAutoSaveRingAtShutdown();
  EXPECT_EQ(InitAutoSaveRing(), S_OK);
  EXPECT_EQ(CountAutoSaves(), 0u);
  for (DWORD file : {101u, 102u, 103u}) EXPECT_TRUE(Exists(PathOf(file)));
  EXPECT_EQ(Entry(0).fileIndex, 0u);
  // The next save starts the ring again at file 101.
  EXPECT_EQ(AutoSave(AUTOSAVE_START), S_OK);
  EXPECT_EQ(Entry(0).fileIndex, 101u);
  EXPECT_EQ(CountAutoSaves(), 1u);
}

}  // namespace
