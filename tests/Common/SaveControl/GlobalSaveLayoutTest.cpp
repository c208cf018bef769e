// The global save file's own parts byte by byte: the header section, the
// picture and memory chunks, the voice byte count and chunk, and "OTHR". The
// read-text flag and variable chunks between them are pinned by their own
// tests; here they are taken as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "tests/Common/SaveControl/SaveBytes.h"

namespace {

using savebytes::Bytes;

settingstest::Config FortyCharacters() {
  settingstest::Config c;
  c.characters = 40;  // voice bits: 8 bytes
  return c;
}

const std::string kPictureTag("CG\0\0", 4);

// "QORN" and the product id, then a section of the kind and the version
// twice; the chunks of tag, size, little-endian words and CRC; the voice byte
// count outside any chunk before the voice chunk.
std::string Head() {
  Bytes b;
  b.Tag("QORN").Raw("kp7365-trial");
  b.Begin().Tag("gLBL").U32(0x00010000).U32(0x00010000).End();
  b.Begin().Raw(kPictureTag).U32(12).U32(0x1).U32(0).U32(0x80000000).End();
  b.Begin().Raw(kPictureTag).U32(12).U32(0).U32(0).U32(0).End();
  b.Begin().Tag("RMSN").U32(4).U32(0x80000000).End();
  b.Begin().Tag("RMSN").U32(4).U32(0x10).End();
  b.U32(8);
  b.Begin().Tag("RMSN").U32(8).U32(0x7).U32(0x80).End();
  EXPECT_EQ(b.size(), 30u + 2 * 22 + 2 * 14 + 4 + 18);
  return b.str();
}

// Tag, the two player names (7 bytes each), the mode flags, the reset time.
std::string Others(DWORD timeLow, DWORD timeHigh) {
  Bytes b;
  b.Begin().Tag("OTHR").Text("ab", 7).Text("xyz", 7).U32(2).U32(timeLow).U32(timeHigh).End();
  EXPECT_EQ(b.size(), 32u);
  return b.str();
}

class GlobalSaveLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount), S_OK);
    GetReadTextFlags()->Clear();
    GetSecondReadTextFlags()->Clear();
    ResetGlobalSave();
  }
  void TearDown() override { ReleaseGlobalScenarioVariables(); }

  settingstest::ScopedConfig m_config{FortyCharacters()};
};

TEST_F(GlobalSaveLayoutTest, TheFileMatchesTheHandMadeBytes) {
  SetCgViewed(0);
  SetCgViewed(95);
  SetMemoryUnlocked(31);
  SetMemoryReplayed(4);
  SetCharacterVoiceHeard(39);  // 0, 1 and 2 are heard after a reset
  SetModeFlags(2);
  SetPlayerName1("ab");
  SetPlayerName2("xyz");
  const FILETIME time = GetGlobalSaveResetTime();
  HRESULT hr = E_FAIL;
  const std::string written = savebytes::Written(&WriteGlobalSaveData, &hr);
  ASSERT_EQ(hr, S_OK);
  const std::string head = Head();
  ASSERT_GT(written.size(), head.size() + 32);
  EXPECT_EQ(written.substr(0, head.size()), head);
  EXPECT_EQ(written.substr(written.size() - 32), Others(time.dwLowDateTime, time.dwHighDateTime));

  // The hand-made parts around the written flag and variable chunks.
  ResetGlobalSave();
  const std::string middle = written.substr(head.size(), written.size() - head.size() - 32);
  ASSERT_EQ(
      savebytes::ReadFrom(head + middle + Others(0x89ABCDEF, 0x01D2A3B4), &ReadGlobalSaveData),
      S_OK);
  const std::vector<bool> marks = {IsCgViewed(0),
                                   IsCgViewed(95),
                                   IsCgViewed(1),
                                   IsMemoryUnlocked(31),
                                   IsMemoryReplayed(4),
                                   IsMemoryReplayed(31),
                                   IsCharacterVoiceHeard(39),
                                   IsCharacterVoiceHeard(38)};
  EXPECT_EQ(marks, (std::vector<bool>{true, true, false, true, true, false, true, false}));
  EXPECT_EQ(GetModeFlags(), 2u);
  char first[8];
  char second[8];
  ASSERT_TRUE(GetPlayerName1(first, sizeof first) && GetPlayerName2(second, sizeof second));
  EXPECT_EQ(std::string(first) + "/" + second, "ab/xyz");
  EXPECT_EQ(GetGlobalSaveResetTime().dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(GetGlobalSaveResetTime().dwHighDateTime, 0x01D2A3B4u);
}

}  // namespace
