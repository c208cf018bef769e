// Slot files by index: names and index maps, the working-file copies, safe
// and retried writing, the local state reset and the header record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveTemporaries.h"
#include "Common/SaveControl/SlotTestSupport.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"
#include "support/LogReader.h"
#include "support/TempDir.h"

namespace {

using slottest::Bytes;

constexpr HRESULT kAccessDenied = MAKE_HRESULT_VALUE(0x80070005);
constexpr HRESULT kSharing = MAKE_HRESULT_VALUE(0x80070020);

std::vector<DWORD>& Sleeps() {
  static std::vector<DWORD> sleeps;
  return sleeps;
}
void RecordSleep(DWORD ms) { Sleeps().push_back(ms); }

SafeSaveStage& FailingStage() {
  static SafeSaveStage stage;
  return stage;
}
HRESULT& FailingCode() {
  static HRESULT code;
  return code;
}
HRESULT FailAtStage(SafeSaveStage stage, const char*) {
  return stage == FailingStage() ? FailingCode() : S_OK;
}

class SlotFiles : public slottest::SlotFixture {
 protected:
  void SetUp() override {
    slottest::SlotFixture::SetUp();
    Sleeps().clear();
    SetSlotFileSleepHook(&RecordSleep);
  }
  void FailAt(SafeSaveStage stage, HRESULT code) {
    FailingStage() = stage;
    FailingCode() = code;
    SetSafeSaveFaultHook(&FailAtStage);
  }
  bool TempLeft(DWORD index) { return Exists(PathOf(index) + ".tmp"); }
};

TEST_F(SlotFiles, IndexMapsAndPaths) {
  struct {
    DWORD index;
    LONG backup;
    LONG companion;
  } const maps[] = {
      {1, 3001, 2001},  {103, 3103, 2103}, {104, -1, -1},    {0, -1, -1},
      {2000, 4000, -1}, {2001, 4001, -1},  {2103, 4103, -1}, {2104, -1, -1},
  };
  for (const auto& m : maps) {
    SCOPED_TRACE(m.index);
    EXPECT_EQ(SlotToBackupIndex(m.index), m.backup);
    EXPECT_EQ(SlotToCompanionIndex(m.index), m.companion);
  }
  char path[MAX_PATH];
  ASSERT_TRUE(MakeSaveFilePath(path, 7));
  EXPECT_EQ(std::string(path), folder.Path("kp7365-a-0007.bin"));
  SetGameMode(GAME_MODE_QUIZ);
  ASSERT_TRUE(MakeSaveFilePath(path, 7));
  EXPECT_EQ(std::string(path), folder.Path("kp7365-q-0007.bin"));
  ASSERT_TRUE(MakeSaveFilePath(path, 12345));
  EXPECT_EQ(std::string(path), folder.Path("kp7365-q-12345.bin"));
  SetGameMode(GAME_MODE_NONE);
  EXPECT_FALSE(MakeSaveFilePath(path, 7));
  EXPECT_FALSE(MakeSaveFilePath(nullptr, 7));
}

TEST_F(SlotFiles, DeletingTheSlotAfterTheLastSavedOneForgetsIt) {
  for (const auto& [deleted, after] : {std::pair<DWORD, LONG>{7, -1}, {5, 6}}) {
    Write(PathOf(deleted), "x");
    g_GameSystemInf.SetLastSavedSlot(6);
    EXPECT_TRUE(DeleteSlotFile(deleted));
    EXPECT_FALSE(Exists(PathOf(deleted)));
    EXPECT_EQ(g_GameSystemInf.GetLastSavedSlot(), after);
  }
  EXPECT_FALSE(DeleteSlotFile(0));
}

TEST_F(SlotFiles, CopiesReplaceDeleteAndRetrySharingViolations) {
  Write(PathOf(3000), "restore point");
  Write(PathOf(3005), "old copy");
  EXPECT_EQ(CopySaveFile(3000, 3005), S_OK);
  EXPECT_EQ(Read(PathOf(3005)), "restore point");
  EXPECT_FALSE(TempLeft(3005));
  // An absent source deletes the destination; both absent is success.
  EXPECT_EQ(CopySaveFile(3999, 3005), S_OK);
  EXPECT_FALSE(Exists(PathOf(3005)));
  EXPECT_EQ(CopySaveFile(3999, 3005), S_OK);
  EXPECT_TRUE(Sleeps().empty());

  // A source held open without sharing: three attempts, two sleeps.
  HANDLE held =
      CreateFileA(PathOf(3000).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CopySaveFile(3000, 3005), kSharing);
  EXPECT_EQ(Sleeps(), (std::vector<DWORD>{100, 100}));
  CloseHandle(held);
  EXPECT_FALSE(Exists(PathOf(3005)));

  // A read-only destination is refused, as an open for writing would be.
  Write(PathOf(3005), "protected");
  MakeReadOnly(PathOf(3005));
  EXPECT_EQ(CopySaveFile(3000, 3005), kAccessDenied);
  EXPECT_EQ(Read(PathOf(3005)), "protected");
  EXPECT_EQ(CopySaveFile(3999, 3005), kAccessDenied);
  EXPECT_TRUE(Exists(PathOf(3005)));
}

TEST_F(SlotFiles, RestoreAndCommitSetsMoveTheWorkingFiles) {
  // Slot 5 and its three copies into the current play, then back.
  Write(PathOf(3005), "backup 5");
  Write(PathOf(2005), "companion 5");
  Write(PathOf(4005), "second backup 5");
  EXPECT_EQ(RestoreBackupFromSlot(5), S_OK);
  EXPECT_EQ(RestoreCompanionFromSlot(5), S_OK);
  EXPECT_EQ(RestoreSecondBackupFromSlot(static_cast<DWORD>(SlotToCompanionIndex(5))), S_OK);
  EXPECT_EQ(Read(PathOf(3000)), "backup 5");
  EXPECT_EQ(Read(PathOf(2000)), "companion 5");
  EXPECT_EQ(Read(PathOf(4000)), "second backup 5");

  Write(PathOf(3000), "backup now");
  Write(PathOf(2000), "companion now");
  Write(PathOf(4000), "second now");
  EXPECT_EQ(CommitBackupToSlot(9), S_OK);
  EXPECT_EQ(CommitCompanionToSlot(9), S_OK);
  EXPECT_EQ(CommitSecondBackupToSlot(static_cast<DWORD>(SlotToCompanionIndex(9))), S_OK);
  EXPECT_EQ(Read(PathOf(3009)), "backup now");
  EXPECT_EQ(Read(PathOf(2009)), "companion now");
  EXPECT_EQ(Read(PathOf(4009)), "second now");

  // The player's save commits the three copies the same way: the second
  // backup to 4000 + slot, never over the first backup's 3000 + slot.
  Write(PathOf(3000), "backup 12");
  Write(PathOf(2000), "companion 12");
  Write(PathOf(4000), "second 12");
  CommitPlayerSave(12);
  EXPECT_EQ(Read(PathOf(3012)), "backup 12");
  EXPECT_EQ(Read(PathOf(2012)), "companion 12");
  EXPECT_EQ(Read(PathOf(4012)), "second 12");
  Write(PathOf(4000), "second now");

  // A play from file 2000 resumes from file 4000.
  EXPECT_EQ(RestoreBackupFromSlot(2000), S_OK);
  EXPECT_EQ(Read(PathOf(3000)), "second now");
  // Absent copies leave no working file of an earlier play.
  EXPECT_EQ(RestoreCompanionFromSlot(11), S_OK);
  EXPECT_FALSE(Exists(PathOf(2000)));

  EXPECT_EQ(RestoreBackupFromSlot(104), E_INVALIDARG);
  EXPECT_EQ(CommitCompanionToSlot(0), E_INVALIDARG);
}

TEST_F(SlotFiles, AFailedRestoreStillSucceedsButLeavesNoDestination) {
  Write(PathOf(3005), "backup 5");
  Write(PathOf(3000), "earlier play");
  FailAt(SafeSaveStage::kRename, MAKE_HRESULT_VALUE(0x80070070));
  EXPECT_EQ(RestoreBackupFromSlot(5), S_OK);
  EXPECT_FALSE(Exists(PathOf(3000)));
  EXPECT_FALSE(TempLeft(3000));
  EXPECT_TRUE(Logged("restore 3005 -> 3000 failed"));
  // A commit passes the failure up.
  Write(PathOf(3000), "now");
  EXPECT_EQ(CommitBackupToSlot(6), MAKE_HRESULT_VALUE(0x80070070));
}

TEST_F(SlotFiles, AFailedWriteLeavesThePreviousSlotByteForByte) {
  ASSERT_EQ(WriteSlotFileNow(4), S_OK);
  const Bytes previous = Read(PathOf(4));
  ASSERT_FALSE(previous.empty());
  slottest::Body() = slottest::MakeBody(5000);
  for (SafeSaveStage stage : {SafeSaveStage::kOpen, SafeSaveStage::kWrite, SafeSaveStage::kFlush,
                              SafeSaveStage::kRename}) {
    SCOPED_TRACE(static_cast<int>(stage));
    FailAt(stage, MAKE_HRESULT_VALUE(0x80070070));
    EXPECT_EQ(WriteSlotFileNow(4), MAKE_HRESULT_VALUE(0x80070070));
    EXPECT_EQ(Read(PathOf(4)), previous);
    EXPECT_FALSE(TempLeft(4));
  }
  SetSafeSaveFaultHook(nullptr);
  slottest::BodyResult() = E_FAIL;
  EXPECT_EQ(WriteSlotFileNow(4), E_FAIL);
  EXPECT_EQ(Read(PathOf(4)), previous);
  EXPECT_FALSE(TempLeft(4));

  slottest::BodyResult() = S_OK;
  MakeReadOnly(PathOf(4));
  EXPECT_EQ(WriteSlotFileNow(4), kAccessDenied);
  EXPECT_EQ(Read(PathOf(4)), previous);

  EXPECT_EQ(WriteSlotFileNow(0), E_INVALIDARG);
  EXPECT_TRUE(Logged("ローカルセーブはインデックスゼロに出力できません。"));
}

const char* g_failingName = "";
HRESULT FailNamedAtStage(SafeSaveStage stage, const char* path) {
  const std::string p = path;
  const bool named =
      p.size() >= std::strlen(g_failingName) &&
      p.compare(p.size() - std::strlen(g_failingName), std::string::npos, g_failingName) == 0;
  return named && stage == FailingStage() ? FailingCode() : S_OK;
}

// As FailNamedAtStage, for the first g_failuresLeft calls that match.
int g_failuresLeft = 0;
HRESULT FailNamedAtStageCounted(SafeSaveStage stage, const char* path) {
  const HRESULT hr = FailNamedAtStage(stage, path);
  if (FAILED(hr) && g_failuresLeft > 0) {
    --g_failuresLeft;
    return hr;
  }
  return S_OK;
}

// The player's save replaces its files only once its slot file is on the
// disk: a slot that cannot be flushed leaves the slot, its copies and the
// last saved slot as they were; a copy that cannot be flushed costs only that
// copy.
TEST_F(SlotFiles, APlayersSaveReplacesItsFilesOnlyWithItsSlot) {
  // A configuration and the global variables, so that the global save is
  // written with the slot.
  const settingstest::ScopedConfig config;
  ASSERT_EQ(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount), S_OK);
  struct SRelease {
    ~SRelease() { ReleaseGlobalScenarioVariables(); }
  } release;
  MakeThumbnails();
  SSlotThumbnailImages pictures;
  ASSERT_EQ(EncodeSlotThumbnails(&small, &large, &pictures), S_OK);
  ASSERT_EQ(WriteSlotFileNow(7), S_OK);
  const Bytes previous = Read(PathOf(7));
  struct SCase {
    const char* failing;  // the end of the file name whose flush fails
    bool saved;
    DWORD unsaved;  // what the slot's caller learns was not saved
  };
  // Each of the save's files fails in turn: the slot, a copy, the system
  // settings and the global save; the slot's caller learns which of the
  // others failed.
  for (const SCase& c : {SCase{"-0007.bin", false, 0}, SCase{"-3007.bin", true, PLAYER_SAVE_COPIES},
                         SCase{"-Sys.bin", true, PLAYER_SAVE_SETTINGS},
                         SCase{"-0000.bin", true, PLAYER_SAVE_PROGRESS}, SCase{"none", true, 0}}) {
    SCOPED_TRACE(c.failing);
    Write(PathOf(7), previous);
    Write(PathOf(3000), "backup now");
    Write(PathOf(2000), "companion now");
    Write(PathOf(3007), "backup before");
    Write(PathOf(2007), "companion before");
    Write(PathOf(4007), "second before");  // no file 4000: the copy goes
    g_GameSystemInf.SetLastSelectedSlot(2);
    g_GameSystemInf.SetLastSavedSlot(3);
    g_failingName = c.failing;
    FailingStage() = SafeSaveStage::kFlush;
    FailingCode() = MAKE_HRESULT_VALUE(0x80070070);
    SetSafeSaveFaultHook(&FailNamedAtStage);
    SPlayerSaveOthers others{E_UNEXPECTED, 0xFF};
    const HRESULT hr = SavePlayerSlot(7, pictures, &others);
    SetSafeSaveFaultHook(nullptr);
    EXPECT_EQ(hr, c.saved ? S_OK : MAKE_HRESULT_VALUE(0x80070070));
    const bool otherFailed = c.saved && std::strcmp(c.failing, "none") != 0;
    EXPECT_EQ(others.result, otherFailed ? MAKE_HRESULT_VALUE(0x80070070) : S_OK);
    EXPECT_EQ(others.unsaved, c.unsaved);
    EXPECT_EQ(Read(PathOf(7)) != previous, c.saved);
    EXPECT_EQ(g_GameSystemInf.GetLastSelectedSlot(), c.saved ? 6 : 2);
    EXPECT_EQ(g_GameSystemInf.GetLastSavedSlot(), c.saved ? 6 : 3);
    const bool backupFailed = std::strcmp(c.failing, "-3007.bin") == 0;
    EXPECT_EQ(Read(PathOf(3007)), c.saved && !backupFailed ? "backup now" : "backup before");
    EXPECT_EQ(Read(PathOf(2007)), c.saved ? "companion now" : "companion before");
    EXPECT_EQ(Exists(PathOf(4007)), !c.saved);
    for (DWORD index : {7u, 3007u, 2007u, 4007u}) EXPECT_FALSE(TempLeft(index)) << index;
    EXPECT_EQ(VerifySlotFile(7), S_OK);
  }
  EXPECT_EQ(SavePlayerSlot(101, pictures), E_INVALIDARG);

  // The folder cannot be synced after the files were renamed: the slot is
  // saved, and its caller learns that what was written may not be on the
  // disk.
  SetSafeSaveFaultHook([](SafeSaveStage stage, const char*) {
    return stage == SafeSaveStage::kFolderSync ? MAKE_HRESULT_VALUE(0x8007001D) : S_OK;
  });
  SPlayerSaveOthers others;
  EXPECT_EQ(SavePlayerSlot(7, pictures, &others), S_OK);
  SetSafeSaveFaultHook(nullptr);
  EXPECT_EQ(others.result, MAKE_HRESULT_VALUE(0x8007001D));
  EXPECT_EQ(others.unsaved, static_cast<DWORD>(PLAYER_SAVE_FOLDER));
  EXPECT_EQ(VerifySlotFile(7), S_OK);

  // A copy whose rename meets a sharing violation is tried again after
  // 100 ms, three times in all, as a copy on its own is; the third violation
  // leaves the copy as it was.
  for (const int violations : {2, 3}) {
    SCOPED_TRACE(violations);
    Sleeps().clear();
    Write(PathOf(3000), "backup now");
    Write(PathOf(3007), "backup before");
    g_failingName = "-3007.bin";
    FailingStage() = SafeSaveStage::kRename;
    FailingCode() = kSharing;
    g_failuresLeft = violations;
    SetSafeSaveFaultHook(&FailNamedAtStageCounted);
    const HRESULT hr = SavePlayerSlot(7, pictures);
    SetSafeSaveFaultHook(nullptr);
    EXPECT_EQ(hr, S_OK);  // a copy left as it was costs only the copy
    EXPECT_EQ(Read(PathOf(3007)), violations < 3 ? "backup now" : "backup before");
    EXPECT_EQ(Sleeps(), (std::vector<DWORD>(violations < 3 ? violations : 2, 100)));
    EXPECT_FALSE(TempLeft(3007));
  }
}

TEST_F(SlotFiles, AWrittenSlotCarriesTheTitleAndTheTimeAndReadsBack) {
  g_LocalSceneParam.SetSaveTitle("chapter one", 11);
  GetSlotHeader()->labelColor = 0x123456;
  ASSERT_EQ(WriteSlotFileNow(3), S_OK);
  EXPECT_EQ(VerifySlotFile(3), S_OK);
  const SSlotHeader written = *GetSlotHeader();
  EXPECT_NE(written.saveTime.dwHighDateTime, 0u);
  std::memset(GetSlotHeader(), 0, sizeof(SSlotHeader));
  ASSERT_EQ(ReadSlotHeaderToRecord(3), S_OK);
  EXPECT_STREQ(GetSlotHeader()->saveTitle, "chapter one");
  EXPECT_EQ(GetSlotHeader()->labelColor, 0x123456u);
  EXPECT_EQ(GetSlotHeader()->saveTime.dwLowDateTime, written.saveTime.dwLowDateTime);
  EXPECT_EQ(ReadSlotHeaderToRecord(0), E_INVALIDARG);
  HANDLE body = INVALID_HANDLE_VALUE;
  ASSERT_EQ(OpenSlotBody(3, &body), S_OK);
  CloseHandle(body);
  g_LocalSceneParam.Reset();
}

TEST_F(SlotFiles, TheRetryPromptNamesTheReasonAndNoGivesUp) {
  const struct {
    DWORD code;
    const char* reason;
  } reasons[] = {
      {0x80070070u, "\n保存先ディスクの容量が足りませんでした。\n"},
      // A folder without the right to write, a read-only medium or file: the
      // prompt says that writing again fails the same way until it is mended.
      {0x80070005u,
       "\n保存先ファイルのアクセス権がありませんでした。\n保存先に書き込めるようにするまで、再度"
       "書き込んでも同じく失敗します。\n"},
      {0x80070020u,
       "\nファイルが他のアプリケーションによって使用されている為に書き込めませんでした。\n"},
      {0x80071779u,
       "\n保存先ファイルは読み取り専用になっていました。\n保存先に書き込めるようにするまで、再度"
       "書き込んでも同じく失敗します。\n"},
      {0x80004005u, ""},
  };
  for (const auto& r : reasons) {
    SCOPED_TRACE(r.code);
    const HRESULT code = static_cast<HRESULT>(r.code);
    FailAt(SafeSaveStage::kOpen, code);
    kp::platform::TakeRecordedMessageBoxes();
    kp::platform::QueueMessageBoxAnswer(IDYES);
    kp::platform::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(WriteSlotFileWithRetry(8), code);
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);  // Yes wrote again, No gave up
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", r.code);
    const std::string expected = std::string("セーブデータの保存に失敗しました。\nhr=") + hex +
                                 ", ix=8\n" + r.reason +
                                 "保存先フォルダ: " + DisplayPath(GetSaveFolderPath()) +
                                 "\n\n［はい］で再度、書き込み。［いいえ］で保存しません。";
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].type & 0xFFu, MB_YESNO | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].caption, GetFrameworkName());
  }
  // Yes after a failure that has gone writes the file.
  FailAt(SafeSaveStage::kOpen, kSharing);
  kp::platform::QueueMessageBoxAnswer(IDYES);
  static int calls;
  calls = 0;
  SetSafeSaveFaultHook([](SafeSaveStage stage, const char*) {
    return stage == SafeSaveStage::kOpen && calls++ == 0 ? kSharing : S_OK;
  });
  EXPECT_EQ(WriteSlotFileWithRetry(8), S_OK);
  EXPECT_EQ(VerifySlotFile(8), S_OK);
}

// The save code's log records name files as the boxes do: the host's path,
// in the engine's text encoding, never the engine's form with backslashes. A
// save folder whose name is not ASCII shows the encoding as well.
TEST_F(SlotFiles, LogRecordsNameFilesAsTheBoxesDo) {
  const std::filesystem::path hostFolder = folder.dir().path() / std::u8string(u8"保存");
  ASSERT_TRUE(std::filesystem::create_directory(hostFolder));
  char engineFolder[MAX_PATH];
  ASSERT_TRUE(kp::platform::EnginePathFromHostPath(hostFolder.string().c_str(), engineFolder,
                                                   sizeof engineFolder));
  SetSaveFolderPath((std::string(engineFolder) + "\\").c_str());
  const auto shown = [](const std::string& enginePath) { return DisplayPath(enginePath.c_str()); };

  kptest::TempDir logDir;
  ASSERT_TRUE(LogFileCreate((logDir.enginePath() + "kp.log").c_str()));
  struct LogEnd {
    ~LogEnd() { LogShutdown(); }
  } logEnd;
  std::vector<std::string> expected;

  FailAt(SafeSaveStage::kOpen, MAKE_HRESULT_VALUE(0x80070070));
  EXPECT_TRUE(FAILED(WriteSlotFileNow(4)));
  expected.push_back("open failed, file=\"" + shown(PathOf(4)) + "\"");
  expected.push_back("slot 4 not written, file=\"" + shown(PathOf(4)) + "\"");

  Write(PathOf(3005), "backup 5");
  FailAt(SafeSaveStage::kRename, MAKE_HRESULT_VALUE(0x80070070));
  EXPECT_EQ(RestoreBackupFromSlot(5), S_OK);
  expected.push_back("copy \"" + shown(PathOf(3005)) + "\" -> \"" + shown(PathOf(3000)) + "\"");
  expected.push_back("restore 3005 -> 3000 failed, \"" + shown(PathOf(3000)) + "\" removed");

  SetSafeSaveFaultHook(nullptr);
  EXPECT_TRUE(FAILED(VerifySlotFile(77)));
  expected.push_back("error : file=\"" + shown(PathOf(77)) + "\"");

  Write(PathOf(9) + ".tmp", "");
  EXPECT_EQ(RemoveStaleSaveTemporaries(), 1u);
  expected.push_back("stale save temporary removed : \"" + shown(PathOf(9) + ".tmp") + "\"");

  const SafeSaveWriter writes = [](HANDLE file) { return WriteSaveBytes(file, "x", 1); };
  FailAt(SafeSaveStage::kFlush, MAKE_HRESULT_VALUE(0x80070070));
  {
    CSaveFolderSync save;
    EXPECT_EQ(WriteFileSafely(PathOf(10).c_str(), writes), S_OK);
    EXPECT_EQ(WriteFileSafely(PathOf(2010).c_str(), writes), S_OK);
    EXPECT_TRUE(FAILED(save.Finish()));
  }
  expected.push_back("left as it was with \"" + shown(PathOf(10)) + "\", file=\"" +
                     shown(PathOf(2010)) + "\"");
  FailAt(SafeSaveStage::kFolderSync, MAKE_HRESULT_VALUE(0x80070070));
  {
    CSaveFolderSync save;
    EXPECT_EQ(WriteFileSafely(PathOf(11).c_str(), writes), S_OK);
    EXPECT_TRUE(FAILED(save.Finish()));
  }
  expected.push_back("folder sync failed, folder=\"" + shown(engineFolder) + "\"");
  SetSafeSaveFaultHook(nullptr);

  // A delete that waits for the end of a save.
  Write(PathOf(3008), "protected");
  MakeReadOnly(PathOf(3008));
  {
    CSaveFolderSync save;
    EXPECT_EQ(CopySaveFile(3999, 3008), S_OK);
    EXPECT_EQ(save.Finish(), kAccessDenied);
  }
  expected.push_back("delete \"" + shown(PathOf(3008)) + "\"");

  const std::string tooLong = std::string(engineFolder) + "\\" + std::string(250, 'n');
  EXPECT_TRUE(FAILED(WriteFileSafely(tooLong.c_str(), writes)));
  expected.push_back("path too long, file=\"" + shown(tooLong) + "\"");

  const kptest::LogContents log = kptest::ReadLogFile(logDir.path() / "kp.log");
  ASSERT_TRUE(log.ok) << log.error;
  for (const std::string& part : expected) {
    bool found = false;
    for (const kptest::LogRecord& record : log.records)
      found = found || record.message.find(part) != std::string::npos;
    EXPECT_TRUE(found) << part;
  }
  for (const kptest::LogRecord& record : log.records)
    EXPECT_EQ(record.message.find(engineFolder), std::string::npos) << record.message;
}

TEST_F(SlotFiles, ResetLocalGameStateAndTheHeaderRecord) {
  CScenarioVariable* locals = GetLocalScenarioVariables();
  const bool made = locals->GetCount() == 0;
  if (made) {
    ASSERT_EQ(locals->Create(4), S_OK);
  }
  locals->GetValues()[1] = 9;
  g_LocalSceneParam.SetSaveTitle("title", 5);
  g_AdvTextInfoPacks[0].SetSkinName("Other");
  GetSlotHeader()->playTime = 5;
  GetSlotHeader()->clearCount = 3;
  ResetLocalGameState();
  EXPECT_EQ(locals->GetValues()[1], 0);
  char title[kSaveTitleSize];
  g_LocalSceneParam.GetSaveTitle(title);
  EXPECT_STREQ(title, "");
  EXPECT_STREQ(g_AdvTextInfoPacks[0].GetSkinName(), "Normal");
  EXPECT_EQ(GetSlotHeader()->playTime, 0u);
  EXPECT_EQ(GetSlotHeader()->clearCount, 0u);
  EXPECT_EQ(GetSlotHeader()->labelColor, 0xFFFFFFu);
  if (made) locals->Destroy();

  AddPlayTime(kMaxPlayTime - 10);
  AddPlayTime(5);
  EXPECT_EQ(GetSlotHeader()->playTime, kMaxPlayTime - 5);
  AddPlayTime(100);
  EXPECT_EQ(GetSlotHeader()->playTime, kMaxPlayTime);
  AddPlayTime(0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(GetSlotHeader()->playTime, kMaxPlayTime);
  SetDifficulty(7);
  EXPECT_EQ(GetDifficulty(), 2);
  SetDifficulty(1);
  EXPECT_EQ(GetDifficulty(), 1);
  ResetLocalGameState();
}

}  // namespace
