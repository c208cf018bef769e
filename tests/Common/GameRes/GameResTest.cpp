// The game resource tables: input actions with names and help texts, and the
// character look-ups over the application configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameResource.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Log.h"
#include "support/TempDir.h"

namespace {

// Checks look-ups that take a bit, an index or a name and must answer with a fallback when nothing
// matches. The action table is tested as it stands, while the character look-ups need a
// configuration: ConfigTable builds one from a short character list, and the fixture's Load writes
// it, sets the data folder and loads it. Error lines are collected through the log hook, since
// some look-ups report a bad index and others stay silent. The fixture releases the configuration
// afterwards, as it is shared by the whole program.
TEST(ActionTable, NamesAndHelpTextsByExactBit) {
  struct Case {
    DWORD bit;
    const char* name;
    const char* help;
  } cases[] = {
      {0x1, "左クリック", ""},
      {0x8, "選択 ↑", "選択カーソルを上方向に移動/上の項目を選択します。"},
      {0x800, "右方向切り替え", "※右方向切り替え"},
      {0x1000, "早送（既読＆未読）", "押している間、次へ進めます。"},
      {0x10000, "ウインドウの表示/消去", "ウインドウ類の表示/消去を行います。"},
      {0x200000, "ロード", "ロード画面を表示します。"},
      {0xFFFFFFFF, "なし", ""},
      {0x400000, "unknown", "unknown"},
      {0x0, "unknown", "unknown"},
      {0x3, "unknown", "unknown"},  // two bits are no row
  };
  for (const Case& c : cases) {
    // The bit is compared as a whole value and not as a mask: 0xFFFFFFFF has a row of its own,
    // while 0x3 finds neither 0x1 nor 0x2.
    EXPECT_STREQ(GetActionName(c.bit), c.name) << std::hex << c.bit;
    EXPECT_STREQ(GetActionHelp(c.bit), c.help) << std::hex << c.bit;
  }
  // Every action bit from 0x1 to 0x200000 has a row of its own.
  for (DWORD bit = 1; bit <= 0x200000; bit <<= 1)
    EXPECT_STRNE(GetActionName(bit), "unknown") << std::hex << bit;
}

// --- Characters -------------------------------------------------------------------

struct Character {
  std::string name;
  // In order: colour listed, voice listed, has voice.
  BYTE flags[3];
  BYTE color[3];
};

void Put32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void PutText(std::vector<BYTE>& b, const std::string& s) {
  b.push_back(static_cast<BYTE>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// "Application.Config.cd3" with the characters (everything else zero).
std::string ConfigTable(const std::vector<Character>& characters) {
  kp::cd3::Table table;
  std::vector<BYTE>& d = table.data;
  PutText(d, "start");
  for (int i = 0; i < 8; ++i) Put32(d, 0);  // channel flags and seven volumes
  Put32(d, 0);                              // two 16-bit fade times
  Put32(d, 1);                              // title music
  Put32(d, static_cast<DWORD>(characters.size()));
  Put32(d, 6);  // voice page rows
  // The values take 54 bytes with the scenario "start", so the character entries begin at 54 + 38
  // = 92.
  const DWORD entries = static_cast<DWORD>(d.size()) + 38;
  // The bytes added by resize are zero, which gives an empty default entry.
  d.resize(d.size() + 38);  // the default entry
  for (const Character& c : characters) {
    d.resize(d.size() + 32);  // two name-plate source rectangles
    d.insert(d.end(), c.flags, c.flags + 3);
    d.insert(d.end(), c.color, c.color + 3);
  }
  // Must lie 38 bytes per character behind `entries`, here 32 + 3 + 3; two characters give 168.
  const DWORD names = static_cast<DWORD>(d.size());
  // Still writes a length byte of 0; without it the first character's name would be read as the
  // default's.
  PutText(d, "");  // the default entry's name
  for (const Character& c : characters) PutText(d, c.name);
  table.code = {{1, 0, entries}, {1, 0, names}};
  std::vector<BYTE> bytes;
  std::string error;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> g_errors;
int CollectErrors(DWORD level, const char* text, uintptr_t) {
  // Keeps errors only, so the counts in the tests are not disturbed by other log lines.
  if (level == LOG_LEVEL_ERROR) g_errors.push_back(text);
  return 0;
}

class CharacterTableTest : public ::testing::Test {
 protected:
  // Does all that has to precede a look-up, in this order: the file must exist and the data folder
  // be set before the configuration is loaded.
  void Load(const std::vector<Character>& characters) {
    m_dir.write("kp7340/Application.Config.cd3", ConfigTable(characters));
    ASSERT_TRUE(SetDataFolder(m_dir.enginePath().c_str()));
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
  }
  void SetUp() override {
    g_errors.clear();
    SetLogLineHook(&CollectErrors);
  }
  void TearDown() override {
    SetLogLineHook(nullptr);
    ReleaseGameGlobal();
  }
  kptest::TempDir m_dir;
};

TEST_F(CharacterTableTest, FlagsColoursAndNamesByIndex) {
  Load({{"ゆかり", {1, 0, 1}, {0x11, 0x22, 0x33}}, {"Mio", {0, 1, 0}, {0xFF, 0, 0}}});
  EXPECT_STREQ(GetCharacterName(0), "ゆかり");
  EXPECT_STREQ(GetCharacterName(1), "Mio");
  EXPECT_STREQ(GetCharacterName(2), "unknown");  // the character count
  EXPECT_STREQ(GetCharacterName(0xFFFFFFFF), "unknown");
  // The two bad indexes above gave "unknown" without logging an error.
  EXPECT_TRUE(g_errors.empty());

  EXPECT_TRUE(IsCharacterColorListed(0));
  EXPECT_FALSE(IsCharacterVoiceListed(0));
  EXPECT_TRUE(CharacterHasVoice(0));
  EXPECT_FALSE(IsCharacterColorListed(1));
  EXPECT_TRUE(IsCharacterVoiceListed(1));
  EXPECT_FALSE(CharacterHasVoice(1));
  EXPECT_EQ(GetCharacterDefaultColor(0), 0x332211u);
  // The first colour byte is the lowest, so FF 00 00 reads as 0x0000FF.
  EXPECT_EQ(GetCharacterDefaultColor(1), 0x0000FFu);

  // Out of range: "error" and the fallback of each look-up.
  EXPECT_FALSE(IsCharacterColorListed(2));
  EXPECT_FALSE(IsCharacterVoiceListed(2));
  EXPECT_FALSE(CharacterHasVoice(2));
  EXPECT_EQ(GetCharacterDefaultColor(2), 0xFFFFFFu);
  // One error for each of the four look-ups with index 2; the valid calls before them added none.
  EXPECT_EQ(g_errors.size(), 4u);
}

TEST_F(CharacterTableTest, CharactersAreFoundByTheirExactName) {
  Load({{"ゆかり", {}, {}}, {"Mio", {}, {}}, {"Mio", {}, {}}});
  EXPECT_EQ(FindCharacterByName("ゆかり"), 0);
  EXPECT_EQ(FindCharacterByName("Mio"), 1);  // the first of equal names
  EXPECT_EQ(FindCharacterByName("mio"), -1);
  EXPECT_EQ(FindCharacterByName("ゆか"), -1);
  // The default entry's name is empty too, but it is not among the characters searched.
  EXPECT_EQ(FindCharacterByName(""), -1);
  EXPECT_EQ(FindCharacterByName(nullptr), -1);
}

TEST_F(CharacterTableTest, AnEmptyNameFindsOnlyACharacterWithAnEmptyName) {
  Load({{"ゆかり", {}, {}}, {"", {}, {}}});
  EXPECT_EQ(FindCharacterByName(""), 1);
}

// Uses no fixture and loads nothing, so the character count is zero and even index 0 is out of
// range.
TEST(CharacterTable, NothingIsFoundBeforeTheConfigurationIsLoaded) {
  EXPECT_STREQ(GetCharacterName(0), "unknown");
  EXPECT_EQ(FindCharacterByName(""), -1);
}

TEST(NameList, HoldsOnlyItsOwnTexts) {
  // The null pointer ends the list, as no length is passed.
  const char* const list[] = {"ゆかり", "Mio", nullptr};
  EXPECT_TRUE(IsInNameList("Mio", list));
  EXPECT_TRUE(IsInNameList("ゆかり", list));
  // The beginning of a listed text is no match.
  EXPECT_FALSE(IsInNameList("ゆ", list));
  EXPECT_FALSE(IsInNameList(nullptr, list));
  EXPECT_FALSE(IsInNameList("Mio", nullptr));
  // The end mark comes first, so nothing is compared and even an empty text is not found.
  const char* const empty[] = {nullptr};
  EXPECT_FALSE(IsInNameList("", empty));
}

}  // namespace
