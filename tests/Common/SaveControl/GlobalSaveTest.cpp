// The global save: the record's accessors and defaults, and the global save
// file written safely, read back and refused (changing nothing) when damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/GameRes/GameGlobal.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/Crc16.h"

namespace {

using settingstest::Config;
using settingstest::Logged;
using settingstest::ScopedConfig;
using settingstest::ScopedLogCapture;
using settingstest::ScopedSaveFolder;

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
constexpr char kFileName[] = "kp7365-trial-0000.bin";

Config WithCharacters(DWORD n) {
  Config c;
  c.characters = n;
  return c;
}

class GlobalSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount), S_OK);
    ASSERT_EQ(AddGlobalScenarioVariable("nEnding", 0), S_OK);
    ASSERT_EQ(AddGlobalScenarioVariable("nRoute", 7), S_OK);
    GetReadTextFlags()->Clear();
    GetSecondReadTextFlags()->Clear();
    ResetGlobalSave();
  }
  void TearDown() override {
    SetSafeSaveFaultHook(nullptr);
    SetGameMode(GAME_MODE_NONE);
    GetReadTextFlags()->Clear();
    GetSecondReadTextFlags()->Clear();
    ReleaseGlobalScenarioVariables();
  }

  // A record unlike the defaults in every part.
  static void Fill() {
    SetCgViewed(0);
    SetCgViewed(95);
    SetMemoryUnlocked(31);
    SetMemoryReplayed(4);
    SetCharacterVoiceHeard(39);
    SetModeFlags(2);
    SetPlayerName1("ab");
    SetPlayerName2("xyz");
    ASSERT_EQ(GetReadTextFlags()->Set("scene01", 2049), S_OK);
    ASSERT_EQ(GetSecondReadTextFlags()->Set("other", 3), S_OK);
    *FindGlobalScenarioVariable("nEnding") = 3;
    *FindGlobalScenarioVariable("nRoute") = -1;
  }
  static void ExpectFilled() {
    EXPECT_TRUE(IsCgViewed(0));
    EXPECT_TRUE(IsCgViewed(95));
    EXPECT_FALSE(IsCgViewed(1));
    EXPECT_TRUE(IsMemoryUnlocked(31));
    EXPECT_FALSE(IsMemoryUnlocked(4));
    EXPECT_TRUE(IsMemoryReplayed(4));
    EXPECT_TRUE(IsCharacterVoiceHeard(39));
    EXPECT_TRUE(IsCharacterVoiceHeard(2));
    EXPECT_FALSE(IsCharacterVoiceHeard(38));
    EXPECT_EQ(GetModeFlags(), 2u);
    char name[8];
    EXPECT_TRUE(GetPlayerName1(name, sizeof name));
    EXPECT_STREQ(name, "ab");
    EXPECT_TRUE(GetPlayerName2(name, sizeof name));
    EXPECT_STREQ(name, "xyz");
    EXPECT_TRUE(GetReadTextFlags()->IsSet("scene01", 2049));
    EXPECT_FALSE(GetReadTextFlags()->IsSet("other", 3));
    EXPECT_TRUE(GetSecondReadTextFlags()->IsSet("other", 3));
    EXPECT_EQ(*FindGlobalScenarioVariable("nEnding"), 3);
    EXPECT_EQ(*FindGlobalScenarioVariable("nRoute"), -1);
  }
  static void ExpectDefaults() {
    EXPECT_FALSE(IsCgViewed(0));
    EXPECT_FALSE(IsMemoryUnlocked(31));
    EXPECT_EQ(GetModeFlags(), 0u);
    char name[8];
    GetPlayerName1(name, sizeof name);
    EXPECT_STREQ(name, "--");
    EXPECT_FALSE(GetReadTextFlags()->IsSet("scene01", 2049));
    EXPECT_EQ(*FindGlobalScenarioVariable("nEnding"), 0);
  }

  ScopedLogCapture m_log;
  ScopedConfig m_config{WithCharacters(40)};
  ScopedSaveFolder m_folder;
};

TEST_F(GlobalSaveTest, WrittenAndReadBack) {
  Fill();
  const FILETIME resetTime = GetGlobalSaveResetTime();
  ASSERT_EQ(SaveGlobalFile(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(m_folder.dir().path() / (std::string(kFileName) + ".tmp")));

  // Layout: header, section, 4 chunks, the byte count, the voice chunk.
  const std::string bytes = m_folder.dir().read(kFileName);
  EXPECT_EQ(bytes.substr(0, 20), "QORNkp7365-trialgLBL");
  EXPECT_EQ(bytes.substr(30, 4), std::string("CG\0\0", 4));
  EXPECT_EQ(bytes.substr(30 + 2 * 22, 4), "RMSN");
  const size_t count = 30 + 2 * 22 + 2 * 14;
  EXPECT_EQ(bytes.substr(count, 4), std::string("\x08\0\0\0", 4));  // 40 characters: 8 bytes
  EXPECT_EQ(bytes.substr(count + 4, 8), std::string("RMSN\x08\0\0\0", 8));
  EXPECT_EQ(bytes.substr(count + 4 + 18, 4), "SWTC");
  EXPECT_EQ(bytes.substr(bytes.size() - 32, 4), "OTHR");

  ResetGlobalSave();
  GetReadTextFlags()->Clear();
  GetSecondReadTextFlags()->Clear();
  ExpectDefaults();
  ASSERT_EQ(LoadGlobalFile(), S_OK);
  ExpectFilled();
  const FILETIME loaded = GetGlobalSaveResetTime();
  EXPECT_EQ(loaded.dwLowDateTime, resetTime.dwLowDateTime);
  EXPECT_EQ(loaded.dwHighDateTime, resetTime.dwHighDateTime);
}

// Flipping any byte of the file makes it refused, and nothing is changed.
TEST_F(GlobalSaveTest, DamagedFilesAreRefusedAndChangeNothing) {
  Fill();
  ASSERT_EQ(SaveGlobalFile(), S_OK);
  const std::string good = m_folder.dir().read(kFileName);
  ResetGlobalSave();
  GetReadTextFlags()->Clear();
  GetSecondReadTextFlags()->Clear();
  // The reset leaves the voice bits as they are; set one more to see that a
  // refused file does not change them either.
  SetCharacterVoiceHeard(20);
  // Every byte of the record's parts and the variables; every 13th byte of
  // the flag sets' words.
  for (size_t i = 0; i < good.size(); i += (i < 160 || i + 80 > good.size()) ? 1 : 13) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    m_folder.dir().write(kFileName, bad);
    EXPECT_TRUE(FAILED(LoadGlobalFile())) << "byte " << i;
  }
  ExpectDefaults();
  EXPECT_TRUE(IsCharacterVoiceHeard(20));
  EXPECT_EQ(GetReadTextFlags()->GetScenarioCount(), 0u);
  EXPECT_EQ(GetSecondReadTextFlags()->GetScenarioCount(), 0u);

  m_folder.dir().write(kFileName, good.substr(0, good.size() - 1));
  EXPECT_TRUE(FAILED(LoadGlobalFile()));
  std::filesystem::remove(m_folder.dir().path() / kFileName);
  EXPECT_EQ(LoadGlobalFile(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(GlobalSaveTest, VersionWordsAndCharacterCount) {
  ASSERT_EQ(SaveGlobalFile(), S_OK);
  const std::string good = m_folder.dir().read(kFileName);
  const auto reclosed = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    const WORD crc = Crc16Update(bytes.data() + 16, 12, nullptr);
    bytes[28] = static_cast<char>(crc >> 8);
    bytes[29] = static_cast<char>(crc);
    return bytes;
  };
  // The second word is not interpreted; the version word is.
  m_folder.dir().write(kFileName, reclosed(26, 0x02));
  EXPECT_EQ(LoadGlobalFile(), S_OK);
  m_folder.dir().write(kFileName, reclosed(22, 0x02));
  EXPECT_EQ(LoadGlobalFile(), kBroken);

  // Written with 40 characters, read with 70: refused at the byte count.
  m_folder.dir().write(kFileName, good);
  m_config.Load(WithCharacters(70));
  Fill();
  EXPECT_EQ(LoadGlobalFile(), kBroken);
  EXPECT_TRUE(IsCharacterVoiceHeard(39));
  EXPECT_TRUE(Logged("voice bytes=8, expected=12"));
}

TEST_F(GlobalSaveTest, AFailedWriteKeepsTheOldFile) {
  Fill();
  ASSERT_EQ(SaveGlobalFile(), S_OK);
  const std::string old = m_folder.dir().read(kFileName);
  SetMemoryUnlocked(1);
  SetSafeSaveFaultHook([](SafeSaveStage stage, const char*) -> HRESULT {
    return stage == SafeSaveStage::kRename ? MAKE_HRESULT_VALUE(0x80070070) : S_OK;
  });
  EXPECT_EQ(SaveGlobalFile(), MAKE_HRESULT_VALUE(0x80070070));
  EXPECT_EQ(m_folder.dir().read(kFileName), old);
  EXPECT_FALSE(std::filesystem::exists(m_folder.dir().path() / (std::string(kFileName) + ".tmp")));

  // Without global variables to write, nothing is written.
  SetSafeSaveFaultHook(nullptr);
  ReleaseGlobalScenarioVariables();
  EXPECT_TRUE(FAILED(SaveGlobalFile()));
  EXPECT_EQ(m_folder.dir().read(kFileName), old);
}

// A game whose definitions name no global variable still saves and loads its
// global file: the variables chunk is written with no entries.
TEST_F(GlobalSaveTest, NoGlobalVariablesWriteAnEmptyChunk) {
  ReleaseGlobalScenarioVariables();
  ASSERT_EQ(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount), S_OK);
  ASSERT_EQ(GetGlobalScenarioVariables()->GetNameCount(), 0u);
  SetCgViewed(5);
  SetPlayerName1("ab");
  ASSERT_EQ(GetReadTextFlags()->Set("scene01", 7), S_OK);
  ASSERT_EQ(SaveGlobalFile(), S_OK);
  const std::string bytes = m_folder.dir().read(kFileName);
  // The empty variables chunk (tag, count 0, CRC 0) lies just before "OTHR".
  ASSERT_GT(bytes.size(), 42u);
  EXPECT_EQ(bytes.substr(bytes.size() - 42, 10), std::string("SVAR\0\0\0\0\0\0", 10));

  ResetGlobalSave();
  GetReadTextFlags()->Clear();
  ASSERT_EQ(LoadGlobalFile(), S_OK);
  EXPECT_TRUE(IsCgViewed(5));
  EXPECT_FALSE(IsCgViewed(4));
  char name[8];
  EXPECT_TRUE(GetPlayerName1(name, sizeof name));
  EXPECT_STREQ(name, "ab");
  EXPECT_TRUE(GetReadTextFlags()->IsSet("scene01", 7));

  // A file with variables does not read into a store without their names.
  ReleaseGlobalScenarioVariables();
  ASSERT_EQ(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount), S_OK);
  ASSERT_EQ(AddGlobalScenarioVariable("nEnding", 0), S_OK);
  ASSERT_EQ(SaveGlobalFile(), S_OK);
  ReleaseGlobalScenarioVariables();
  ASSERT_EQ(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount), S_OK);
  EXPECT_EQ(LoadGlobalFile(), kBroken);

  // Start-up never made the store: nothing can be written or read.
  const std::string kept = m_folder.dir().read(kFileName);
  ReleaseGlobalScenarioVariables();
  EXPECT_EQ(SaveGlobalFile(), MAKE_HRESULT_VALUE(0x80040203));
  EXPECT_EQ(LoadGlobalFile(), MAKE_HRESULT_VALUE(0x80040203));
  EXPECT_EQ(m_folder.dir().read(kFileName), kept);
}

TEST_F(GlobalSaveTest, DefaultsAndAccessors) {
  EXPECT_TRUE(IsCharacterVoiceHeard(0));
  EXPECT_TRUE(IsCharacterVoiceHeard(1));
  EXPECT_TRUE(IsCharacterVoiceHeard(2));
  EXPECT_FALSE(IsCharacterVoiceHeard(3));
  EXPECT_FALSE(IsCharacterVoiceHeard(40));  // beyond N: logged, false

  EXPECT_FALSE(IsCgViewed(96));
  SetCgViewed(96);
  EXPECT_FALSE(IsMemoryUnlocked(32));
  SetMemoryReplayed(32);
  EXPECT_TRUE(Logged("error"));

  SetGameMode(GAME_MODE_NONE);
  EXPECT_EQ(IsModeFlagSet(), -1);
  SetGameMode(GAME_MODE_MAIN);
  EXPECT_EQ(IsModeFlagSet(), 0);
  SetModeFlags(1);
  EXPECT_EQ(IsModeFlagSet(), 1);
  SetGameMode(GAME_MODE_QUIZ);
  EXPECT_EQ(IsModeFlagSet(), 0);
  SetModeFlags(2);
  EXPECT_EQ(IsModeFlagSet(), 1);

  char name[8];
  EXPECT_TRUE(SetPlayerName1("abcdefgh"));
  GetPlayerName1(name, sizeof name);
  EXPECT_STREQ(name, "abcdef");
  EXPECT_TRUE(SetPlayerName2("aあいう"));  // 7 bytes: the last character does not fit
  GetPlayerName2(name, sizeof name);
  EXPECT_STREQ(name, "aあい");
  EXPECT_FALSE(SetPlayerName1(nullptr));
  EXPECT_FALSE(GetPlayerName1(nullptr, 8));
  char small[3];
  EXPECT_TRUE(GetPlayerName1(small, sizeof small));
  EXPECT_STREQ(small, "ab");

  const FILETIME t = GetGlobalSaveResetTime();
  const ULONGLONG ticks = static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  // Some time after 2020-01-01 (13,222,656,000 s after 1601-01-01).
  EXPECT_GT(ticks, 13222656000ull * 10000000ull);
}

}  // namespace

// A configuration of fewer than three characters marks the ones it has, and
// the reset logs nothing.
TEST_F(GlobalSaveTest, ResetMarksOnlyConfiguredCharactersHeard) {
  m_config.Load(WithCharacters(2));
  settingstest::Lines().clear();
  ResetGlobalSave();
  EXPECT_TRUE(IsCharacterVoiceHeard(0));
  EXPECT_TRUE(IsCharacterVoiceHeard(1));
  EXPECT_FALSE(Logged("error"));
}
