// The system settings file: written and read back equal, version 0 files,
// refused files that change nothing, the configuration-mode refusal and the
// old file kept through failed writes.
#include <gtest/gtest.h>

#include <string>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Lib/app/Crc16.h"

namespace {

using settingstest::Config;
using settingstest::Logged;
using settingstest::ScopedConfig;
using settingstest::ScopedLogCapture;
using settingstest::ScopedSaveFolder;

// SaveSystemFile and LoadSystemFile take no path, so the tests must know the name they use: the
// product name that also stands in the file's header, followed by -Sys.bin.
constexpr char kFileName[] = "kp7365-trial-Sys.bin";

// Closes bytes [from, from + length) with a fresh CRC stored right after them.
void Reclose(std::string& bytes, size_t from, size_t length) {
  WORD crc = 0;
  Crc16Update(bytes.data() + from, length, &crc);
  // The high byte goes first. In that order a CRC run over the section and its two stored bytes
  // comes to 0, which is how the offset test checks the body.
  bytes[from + length] = static_cast<char>(crc >> 8);
  bytes[from + length + 1] = static_cast<char>(crc);
}

// A set of settings unlike the defaults in every kind of field.
void ChangeSettings(CGameSystemInf& r, CKeyAssignInfo& keys) {
  // Works on a copy of the boot settings, so the fields not named here keep their present values
  // when the block is handed back.
  SBootSettings boot = *r.GetBootSettings();
  boot.width = 1280;
  boot.height = 720;
  boot.deviceIdentifier[3] = 0x5A;
  boot.textureFilter = 4;
  boot.mipmap = 1;
  r.SetBootSettings(&boot);
  r.SetWindowPosition(-100, 250);
  r.SetCursorShape(1);
  r.SetFullScreen(false);
  r.SetWindowOpacity(77);
  r.SetHeavyEffectFlags(0);
  r.SetAnimationFlag(2, false);
  r.SetConfirmEnabled(6, false);
  r.SetFaceDisplayFlags(5);
  r.SetBgvEnabled(false);
  r.SetChannelVolume(6, 99);
  r.DisableCharacterVoice(3);
  r.SetCharacterVolume(4, 12);
  r.SetVoiceFadeTime(3333);
  r.SetVoiceBleep(false);
  r.SetTextAntialiasFormat(0);
  r.SetTextSpeed(42);
  r.SetPageWaitBase(4000);
  r.SetPageWaitPerChar(150);
  r.SetSkipUnreadText(true);
  r.SetCharacterColorOn(1, true);
  r.SetCharacterTextColor(2, 0x123456);
  r.SetLastSelectedSlot(17);
  r.SetLastSavedSlot(16);
  r.SetShortcutMenuPosition(2);
  r.SetWheelSensitivity(7);
  r.SetWheelAdvancesText(false);
  r.SetCursorAutoHide(true);
  r.SetCursorHideDelay(2500);
  r.SetPauseWhenInactive(false);
  r.SetGamePadEnabled(false);
  r.SetBootDialogShown(true);
  r.SetVoiceContinueMode(1);
  r.SetFourWayChoice(3);
  r.SetTrayAutoHide(true);
  r.SetMapPageFlag(6, 4);
  r.SetBattleFlag(0, 0);
  r.SetBattleAnimationMode(2);
  // Starts from the default keys, then adds one binding and removes one action. A load must
  // therefore bring back an addition and also keep a removal.
  keys.SetDefaults();
  const SKeyAssignKey f5 = {116, 0, 1, 0};
  keys.Add(0x100000, &f5);
  keys.RemoveAction(0x4000);
}

// The settings record and the key table are process-wide, so each test starts by resetting them.
// The members are built before SetUp runs, which means the configuration is in place when the
// record is reset. TearDown lifts configuration mode and removes the fault hook, since either one
// left on would make saves in later tests fail.
class SystemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GameSystemInf.ResetToDefaults();
    g_KeyAssignInfo.SetDefaults();
  }
  void TearDown() override {
    ClearConfigModeActive();
    SetSafeSaveFaultHook(nullptr);
  }
  std::string FileBytes() const { return m_folder.dir().read(kFileName); }
  void WriteBytes(const std::string& bytes) const { m_folder.dir().write(kFileName, bytes); }
  // The bytes the record and keys give when written.
  std::string BytesOf(const CGameSystemInf& r, const CKeyAssignInfo& k) {
    // Writes to a file of its own, so taking a snapshot never touches the settings file under
    // test. Two snapshots are equal when all stored settings and keys are equal, which spares a
    // comparison field by field.
    const std::string path = m_folder.Path("probe.bin");
    // EXPECT and not ASSERT, because ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(WriteSystemFile(path.c_str(), &r, &k), S_OK);
    return m_folder.dir().read("probe.bin");
  }

  ScopedConfig m_config;  // five characters
  ScopedSaveFolder m_folder;
};

// The byte offsets of the layout with five characters (W = 1): the body
// starts at 26 after the header section, and swapping two fields in both the
// writer and the reader would move them.
TEST_F(SystemFileTest, FieldsLieAtTheirByteOffsets) {
  ChangeSettings(g_GameSystemInf, g_KeyAssignInfo);
  // Four different bytes in each number show the byte order as well as the place: 0x0A0B0C0D must
  // lie in the file as 0D 0C 0B 0A.
  g_GameSystemInf.SetTextSpeed(0x0A0B0C0D);
  g_GameSystemInf.SetPageWaitBase(0x01020304);
  ASSERT_EQ(SaveSystemFile(), S_OK);
  const std::string b = FileBytes();
  struct Field {
    const char* name;
    size_t offset;
    std::string bytes;
  };
  // Values with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. Numbers lie low byte first: width 1280 is 0x500, stored as 00 05 00 00, and
  // window left -100 is stored as 9C FF FF FF.
  const Field fields[] = {
      {"display width (item 1)", 26, std::string("\x00\x05\x00\x00", 4)},
      {"display height (item 2)", 30, std::string("\xD0\x02\x00\x00", 4)},
      {"16-byte value (item 4), byte 3", 41, "\x5A"},
      {"texture filter (item 8)", 66, std::string("\x04\x00\x00\x00", 4)},
      {"mipmap flag (item 13)", 74, "\x01"},
      {"window left and top (items 14, 15)", 75,
       std::string("\x9C\xFF\xFF\xFF\xFA\x00\x00\x00", 8)},
      {"cursor shape (item 16)", 83, "\x01"},
      {"window opacity (item 19)", 86, std::string("\x4D\x00", 2)},
      {"face display bits (item 24)", 104, "\x05"},
      {"volume of channel 6 (item 27)", 134, std::string("\x63\x00\x00\x00", 4)},
      {"volume of character 4 (item 29)", 150, std::string("\x0C\x00", 2)},
      {"voice fade time (item 30)", 152, std::string("\x05\x0D\x00\x00", 4)},
      {"text speed, page wait base and per character (items 37-39)", 162,
       std::string("\x0D\x0C\x0B\x0A\x04\x03\x02\x01\x96\x00\x00\x00", 12)},
      {"skip unread text (item 44)", 178, "\x01"},
      {"text colour of character 2, off (item 45)", 187, std::string("\x56\x34\x12\xFF", 4)},
      {"last selected and last saved slot (items 47, 48)", 203,
       std::string("\x11\x00\x00\x00\x10\x00\x00\x00", 8)},
      {"shortcut-menu position (item 51)", 213, "\x02"},
      {"wheel sensitivity (item 54)", 219, "\x07"},
      {"field 75 (item 87)", 258, "\x02"},
      {"key chunk tag after the body CRC", 261, "KyAI"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    // Stops the test if the file is too short, because substr throws when the offset lies past the
    // end.
    ASSERT_LE(f.offset + f.bytes.size(), b.size());
    EXPECT_EQ(b.substr(f.offset, f.bytes.size()), f.bytes);
  }
  // The body CRC closes bytes 26..258.
  WORD crc = 0;
  // 235 bytes are the 233 of the body plus its two CRC bytes at 259 and 260. Running over both
  // must leave 0.
  Crc16Update(b.data() + 26, 235, &crc);
  EXPECT_EQ(crc, 0u);
}

TEST_F(SystemFileTest, WrittenAndReadBackEqual) {
  ChangeSettings(g_GameSystemInf, g_KeyAssignInfo);
  ASSERT_EQ(SaveSystemFile(), S_OK);
  const std::string written = FileBytes();
  const size_t keys = g_KeyAssignInfo.GetCount();
  // 26 bytes of header section, 233 of body and 2 of CRC put the key chunk at 261. The chunk takes
  // 10 bytes plus 17 for each key.
  EXPECT_EQ(written.size(), 26 + GetSystemFileBodySize(1, 5) + 2 + 10 + 17 * keys);
  // Of the 233 bytes, 10 are five character volumes of two bytes and 20 are five text colours of
  // four bytes.
  EXPECT_EQ(GetSystemFileBodySize(1, 5), 199u + 4 + 10 + 20);
  EXPECT_EQ(written.substr(0, 24), std::string("QORNkp7365-trialSYSM\x01\x00\x00\x00", 24));

  // Puts the defaults back first, so the values found after the load can only have come from the
  // file.
  SetDefaultSystemSettings();
  ASSERT_EQ(LoadSystemFile(), S_OK);
  // Writing the loaded state again must give the same bytes. That alone would miss two fields
  // swapped in both writer and reader, so single values are also checked through their accessors.
  EXPECT_EQ(BytesOf(g_GameSystemInf, g_KeyAssignInfo), written);
  // A few values by their accessors.
  EXPECT_EQ(g_GameSystemInf.GetBootSettings()->width, 1280u);
  EXPECT_EQ(g_GameSystemInf.GetBootSettings()->deviceIdentifier[3], 0x5A);
  EXPECT_EQ(g_GameSystemInf.GetWindowLeft(), -100);
  EXPECT_FALSE(g_GameSystemInf.IsFullScreen());
  EXPECT_FALSE(g_GameSystemInf.IsCharacterVoiceEnabled(3));
  EXPECT_EQ(g_GameSystemInf.GetCharacterVolume(4), 12);
  EXPECT_EQ(g_GameSystemInf.GetCharacterTextColor(2, true), 0x123456u);
  EXPECT_EQ(g_GameSystemInf.GetCursorHideDelay(), 2500u);
  EXPECT_EQ(g_GameSystemInf.GetBattleAnimationMode(), 2);
  EXPECT_EQ(g_GameSystemInf.GetMapPageFlag(6), 4);
  const SKeyAssignKey f5 = {116, 0, 1, 0};
  EXPECT_EQ(g_KeyAssignInfo.FindActionByKey(&f5), 0x100000u);
  // The action was removed before saving and must still be missing after the load, even if the
  // defaults bind it.
  EXPECT_EQ(g_KeyAssignInfo.FindFirst(0x4000), nullptr);
}

TEST_F(SystemFileTest, VersionZeroFilesLoadAndAreSavedAsVersionOne) {
  ChangeSettings(g_GameSystemInf, g_KeyAssignInfo);
  ASSERT_EQ(SaveSystemFile(), S_OK);
  std::string bytes = FileBytes();
  // Version 0: the version word 0 and the body without its last byte.
  bytes[20] = 0;
  // The version word is part of the 24 header bytes, so their CRC has to be made again or the file
  // would be refused as damaged.
  Reclose(bytes, 0, 24);
  const size_t body = GetSystemFileBodySize(1, 5);
  // Removes byte 258, the battle animation mode. The old body CRC and the key chunk move down by
  // one.
  bytes.erase(26 + body - 1, 1);
  // The body is now 232 bytes long, so the fresh CRC lands on 258 and 259, exactly over the old
  // one, and the key chunk behind it stays whole.
  Reclose(bytes, 26, body - 1);
  WriteBytes(bytes);

  SetDefaultSystemSettings();
  ASSERT_EQ(LoadSystemFile(), S_OK);
  // The saved settings had 2 here. Getting 0 shows that a field the old version lacks takes its
  // default.
  EXPECT_EQ(g_GameSystemInf.GetBattleAnimationMode(), 0);  // its default
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 42u);
  EXPECT_EQ(g_GameSystemInf.GetBattleFlag(0), 0);
  const SKeyAssignKey f5 = {116, 0, 1, 0};
  EXPECT_EQ(g_KeyAssignInfo.FindActionByKey(&f5), 0x100000u);

  ASSERT_EQ(SaveSystemFile(), S_OK);
  const std::string resaved = FileBytes();
  EXPECT_EQ(resaved[20], 1);
  // Saving writes the current version, which is longer by the one byte that version 0 does not
  // have.
  EXPECT_EQ(resaved.size(), bytes.size() + 1);
}

TEST_F(SystemFileTest, DamagedFilesAreRefusedAndChangeNothing) {
  ChangeSettings(g_GameSystemInf, g_KeyAssignInfo);
  ASSERT_EQ(SaveSystemFile(), S_OK);
  const std::string good = FileBytes();
  SetDefaultSystemSettings();
  // The state that each refused load must leave as it was.
  const std::string defaults = BytesOf(g_GameSystemInf, g_KeyAssignInfo);

  std::string version2 = good;
  version2[20] = 2;
  // With the header CRC made right again, only the version number is left as a reason to refuse
  // the file.
  Reclose(version2, 0, 24);
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT expected;
  };
  // The file cut in the key chunk still has a sound header and body. Leaving the settings
  // unchanged there means that nothing may be applied before the keys have been read as well.
  const Case cases[] = {
      {"version 2", version2, kSaveErrorBroken},
      {"another product", good.substr(0, 4) + "kp9999-trial" + good.substr(16), kSaveErrorBroken},
      {"another kind", good.substr(0, 16) + "gLBL" + good.substr(20), kSaveErrorBroken},
      {"cut in the body", good.substr(0, 100), kSaveErrorEndOfFile},
      {"cut in the key chunk", good.substr(0, good.size() - 3), kSaveErrorEndOfFile},
      {"empty", std::string(), kSaveErrorEndOfFile},
  };
  for (const Case& c : cases) {
    WriteBytes(c.bytes);
    EXPECT_EQ(LoadSystemFile(), c.expected) << c.name;
    EXPECT_EQ(BytesOf(g_GameSystemInf, g_KeyAssignInfo), defaults) << c.name;
  }
  // Any flipped byte of the header and body sections, or of their CRCs.
  const size_t sections = 26 + GetSystemFileBodySize(1, 5) + 2;
  // Covers offsets 0 to 260. The length stays the same, so the expected error is the one for
  // damage and not the one for a short file.
  for (size_t i = 0; i < sections; ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x04);
    WriteBytes(bad);
    ASSERT_EQ(LoadSystemFile(), kSaveErrorBroken) << i;
  }
  EXPECT_EQ(BytesOf(g_GameSystemInf, g_KeyAssignInfo), defaults);
}

TEST_F(SystemFileTest, TheBodyDependsOnTheCharacterCount) {
  Config twenty;
  twenty.characters = 20;
  m_config.Load(twenty);
  // The record is reset after each change of configuration so that its character arrays match the
  // new count.
  g_GameSystemInf.ResetToDefaults();
  ASSERT_EQ(SaveSystemFile(), S_OK);
  Config twentyOne;
  twentyOne.characters = 21;
  m_config.Load(twentyOne);
  g_GameSystemInf.ResetToDefaults();
  // Each character adds two bytes of volume and four of colour to the body. With 21 characters the
  // reader looks for the CRC further on than the writer put it with 20, and the check fails.
  EXPECT_EQ(LoadSystemFile(), kSaveErrorBroken);
  // Read back under the count it was written with, it loads.
  m_config.Load(twenty);
  EXPECT_EQ(LoadSystemFile(), S_OK);
}

TEST_F(SystemFileTest, NothingIsWrittenInConfigurationMode) {
  ScopedLogCapture log;
  ASSERT_EQ(SaveSystemFile(), S_OK);
  const std::string before = FileBytes();
  // Changes a value so that a save which did go through would show in the file.
  g_GameSystemInf.SetTextSpeed(99);
  SetConfigModeActive();
  EXPECT_EQ(SaveSystemFile(), kSaveErrorRefused);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_TRUE(Logged("現在、構成モードのためセーブできません。"));
  ClearConfigModeActive();
  EXPECT_EQ(SaveSystemFile(), S_OK);
  // Once the mode is left, the same change reaches the file, so the refusal came from the mode
  // alone.
  EXPECT_NE(FileBytes(), before);
}

HRESULT FailEveryStage(SafeSaveStage, const char*) { return kSaveErrorAccessDenied; }
// The hook is a plain function without user data, so the stage that is to fail is passed through
// this variable, set before each save.
SafeSaveStage g_stage = SafeSaveStage::kOpen;
HRESULT FailOneStage(SafeSaveStage stage, const char*) {
  return stage == g_stage ? kSaveErrorDiskFull : S_OK;
}

TEST_F(SystemFileTest, AFailedSaveLeavesTheOldFileReadable) {
  ChangeSettings(g_GameSystemInf, g_KeyAssignInfo);
  ASSERT_EQ(SaveSystemFile(), S_OK);
  const std::string old = FileBytes();
  g_GameSystemInf.SetTextSpeed(7);
  SetSafeSaveFaultHook(&FailOneStage);
  // The old file must survive even a failure at the rename, so the new bytes have to be kept apart
  // from it until that last step.
  for (SafeSaveStage stage : {SafeSaveStage::kOpen, SafeSaveStage::kWrite, SafeSaveStage::kFlush,
                              SafeSaveStage::kRename}) {
    g_stage = stage;
    EXPECT_EQ(SaveSystemFile(), kSaveErrorDiskFull) << static_cast<int>(stage);
    EXPECT_EQ(FileBytes(), old) << static_cast<int>(stage);
  }
  SetSafeSaveFaultHook(&FailEveryStage);
  // The hook's own error code comes back to the caller unchanged.
  EXPECT_EQ(SaveSystemFile(), kSaveErrorAccessDenied);
  SetSafeSaveFaultHook(nullptr);
  ASSERT_EQ(LoadSystemFile(), S_OK);
  EXPECT_EQ(g_GameSystemInf.GetTextSpeed(), 42u);  // the old file's value
}

TEST_F(SystemFileTest, MissingFilesAndArguments) {
  EXPECT_EQ(LoadSystemFile(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The file does not exist either, so getting E_INVALIDARG shows that the arguments are checked
  // before the file is opened.
  EXPECT_EQ(ReadSystemFile(m_folder.Path(kFileName).c_str(), nullptr, &g_KeyAssignInfo),
            E_INVALIDARG);
  EXPECT_EQ(WriteSystemFile(m_folder.Path(kFileName).c_str(), &g_GameSystemInf, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(WriteSystemData(INVALID_HANDLE_VALUE, &g_GameSystemInf, &g_KeyAssignInfo),
            E_INVALIDARG);
  // A record without character arrays cannot be written or read.
  CGameSystemInf bare;
  EXPECT_EQ(WriteSystemFile(m_folder.Path(kFileName).c_str(), &bare, &g_KeyAssignInfo),
            kSaveErrorMissing);
}

}  // namespace
