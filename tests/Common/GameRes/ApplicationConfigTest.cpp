// The application configuration table, the game mode with its game-global
// records, and the temporary save file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"
#include "support/TempDir.h"

namespace {

// Builds configuration tables in memory, stores them where the loader looks, and compares loaded
// values, result codes and log text with what the input should give. A ConfigSpec describes one
// table, BuildConfigTable turns it into bytes, and ConfigFolder holds them and points the data
// folder there, which must happen before LoadApplicationConfig. The later tests cover records kept
// by key, one of which comes and goes with the quiz mode, and the deletion of a mode's temporary
// save file. Configuration, mode, records and log hook are program-wide, so the fixtures undo them
// after each test.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002);

// ---------------------------------------------------------------------------
// Building "Application.Config.cd3"

struct Character {
  // Four source values. The third plus 4 becomes the x of the second plate: 120 here puts plate 2
  // at 124.
  DWORD plate1[4] = {0, 0, 0, 0};
  DWORD plate2[4] = {0, 0, 0, 0};
  // In order: colour listed, voice listed, has voice. A 7 in the third byte reads as true, just as
  // a 1 does.
  BYTE flags[3] = {0, 0, 0};
  // The first byte ends up lowest: 0x11, 0x22, 0x33 load as 0x332211.
  BYTE color[3] = {0, 0, 0};
  std::string name;
};

// The defaults give a table that loads, so a malformed case needs to change only the field it is
// about.
struct ConfigSpec {
  std::string scenario = "start";
  DWORD channelFlags = 0x5F;
  // Percentages; loading scales them to 0..255 and drops the fraction, so 50 becomes 127 and 99
  // becomes 252.
  DWORD volumes[7] = {100, 50, 0, 80, 40, 99, 1};
  WORD fade = 1500;
  WORD duck = 800;
  DWORD title = 12;
  DWORD rows = 6;
  Character defaults;
  std::vector<Character> characters;
  // Number of code records written. Two load; 0, 1 and 3 are expected to be refused.
  int records = 2;
  LONG entrySizeDelta = 0;  // added to the second record's operand
  size_t cut = 0;           // bytes cut from the end of the data block
};

// Low byte first whatever the host's byte order: 0x5F is stored as 5F 00 00 00.
void Put32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& b, WORD v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}
// One length byte, then the text without a terminator, so 255 bytes is the longest text the length
// can describe.
void PutText(std::vector<BYTE>& b, const std::string& s) {
  b.push_back(static_cast<BYTE>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// Writes 38 bytes: 16 + 16 for the plates, 3 flags, 3 colour bytes. The name is left out because
// the names form a block of their own behind the last entry.
void PutEntry(std::vector<BYTE>& b, const Character& c) {
  for (DWORD v : c.plate1) Put32(b, v);
  for (DWORD v : c.plate2) Put32(b, v);
  b.insert(b.end(), c.flags, c.flags + 3);
  b.insert(b.end(), c.color, c.color + 3);
}

// Lays out the values, the default entry, the character entries and then the names, and records
// two offsets into that data as the operands of the code records.
std::vector<BYTE> BuildConfigTable(const ConfigSpec& spec) {
  kp::cd3::Table table;
  std::vector<BYTE>& d = table.data;
  PutText(d, spec.scenario);
  Put32(d, spec.channelFlags);
  for (DWORD v : spec.volumes) Put32(d, v);
  Put16(d, spec.fade);
  Put16(d, spec.duck);
  Put32(d, spec.title);
  Put32(d, static_cast<DWORD>(spec.characters.size()));
  Put32(d, spec.rows);
  // With the scenario "start" the values take 6 + 48 = 54 bytes, so this offset is 54 + 38 = 92.
  const DWORD entries = static_cast<DWORD>(d.size()) + 38;  // behind the default entry
  PutEntry(d, spec.defaults);
  for (const Character& c : spec.characters) PutEntry(d, c);
  // The distance from `entries` is 38 per character: for two characters 168 - 92 = 76.
  const DWORD names = static_cast<DWORD>(d.size());
  PutText(d, spec.defaults.name);
  for (const Character& c : spec.characters) PutText(d, c.name);
  // The cut comes after both offsets are taken, so the operands still describe the full layout
  // while the data ends early. It must not exceed the block's size, or the unsigned subtraction
  // wraps.
  d.resize(d.size() - spec.cut);

  const DWORD operands[3] = {entries, names + spec.entrySizeDelta, names};
  // The modulo keeps the index inside the array; a third record just repeats the names offset
  // without the delta.
  for (int i = 0; i < spec.records; ++i) table.code.push_back({1, 0, operands[i % 3]});

  std::vector<BYTE> bytes;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return bytes;
}

// Bytes of the name part: the default name and one per character.
size_t NamesSize(const ConfigSpec& spec) {
  // Each name costs its length byte as well. The sum is the distance from the names offset to the
  // end of an uncut block, which lets a case place its cut relative to where the names begin.
  size_t size = 1 + spec.defaults.name.size();
  for (const Character& c : spec.characters) size += 1 + c.name.size();
  return size;
}

// The first character has different values in its fields, so a swapped field shows up; the second
// is nearly all zero and carries a 31-byte name, the longest that is accepted.
ConfigSpec TwoCharacters() {
  ConfigSpec spec;
  spec.defaults.plate1[0] = 1;
  spec.defaults.plate1[2] = 96;
  spec.defaults.plate2[2] = 97;
  spec.defaults.name = "???";
  Character a;
  a.plate1[0] = 10;
  a.plate1[1] = 20;
  a.plate1[2] = 120;
  a.plate1[3] = 24;
  a.plate2[0] = 130;
  a.plate2[3] = 25;
  a.flags[0] = 1;
  a.flags[2] = 7;
  a.color[0] = 0x11;
  a.color[1] = 0x22;
  a.color[2] = 0x33;
  a.name = "ゆかり";
  Character b;
  b.flags[1] = 1;
  b.name = std::string(31, 'n');
  spec.characters = {a, b};
  return spec;
}

// A data folder holding the table as the loose file of "kp7340.bin".
class ConfigFolder {
 public:
  void WriteLoose(const std::vector<BYTE>& table) {
    m_dir.write("kp7340/Application.Config.cd3",
                std::string(reinterpret_cast<const char*>(table.data()), table.size()));
    Use();
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on and fails at its own
  // checks.
  void Use() { ASSERT_TRUE(SetDataFolder(m_dir.enginePath().c_str())); }
  const kptest::TempDir& dir() const { return m_dir; }

 private:
  kptest::TempDir m_dir;
};

// Lines logged while a test runs.
std::vector<std::string> g_lines;
// Copies the text into a string, so a line stays readable after the logger has finished with its
// buffer.
int CollectLine(DWORD, const char* text, uintptr_t) {
  g_lines.push_back(text);
  return 0;
}
// Looks for the text anywhere in a line, so whatever the logger puts around the message does not
// matter.
bool Logged(const std::string& text) {
  for (const std::string& line : g_lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Collects log lines during a test and releases the loaded configuration afterwards, so that the
// next test does not start with this one's characters.
class ApplicationConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetLogLineHook(&CollectLine);
  }
  void TearDown() override {
    SetLogLineHook(nullptr);
    ReleaseGameGlobal();
  }
};

TEST_F(ApplicationConfigTest, ReadsEveryValueAndTheCharacterTable) {
  ConfigFolder folder;
  folder.WriteLoose(BuildConfigTable(TwoCharacters()));
  ASSERT_EQ(LoadApplicationConfig(), S_OK);

  const SApplicationConfig& c = GetApplicationConfig();
  EXPECT_STREQ(c.entryScenario, "start");
  EXPECT_EQ(c.channelFlags, 0x5Fu);
  const DWORD volumes[7] = {255, 127, 0, 204, 102, 252, 2};  // percent * 255 / 100
  for (int i = 0; i < 7; ++i) EXPECT_EQ(c.channelVolumes[i], volumes[i]) << i;
  EXPECT_EQ(c.voiceFadeTime, 1500u);
  EXPECT_EQ(c.duckRestoreTime, 800u);
  EXPECT_EQ(c.titleMusic, 12u);
  EXPECT_EQ(c.voicePageRows, 6u);
  ASSERT_EQ(c.characterCount, 2u);

  EXPECT_EQ(c.defaultPlates[0].source[0], 1u);
  // 96 + 4: the default's second plate is placed by the same rule as a character's.
  EXPECT_EQ(c.defaultPlates[1].x, 100);
  EXPECT_EQ(c.defaultPlates[1].source[2], 97u);

  const SAppSpriteRecord& p1 = c.plates1[0];
  const SAppSpriteRecord& p2 = c.plates2[0];
  EXPECT_EQ(p1.x, 0);
  EXPECT_EQ(p1.y, 0);
  EXPECT_EQ(p1.source[0], 10u);
  EXPECT_EQ(p1.source[3], 24u);
  EXPECT_EQ(p1.reserved, 0u);
  EXPECT_EQ(p2.x, 124);  // the first record's third source value + 4
  EXPECT_EQ(p2.y, 0);
  EXPECT_EQ(p2.source[0], 130u);
  EXPECT_EQ(p2.source[3], 25u);

  const SAppCharacter& a = c.characters[0];
  EXPECT_TRUE(a.colorListed);
  EXPECT_FALSE(a.voiceListed);
  EXPECT_TRUE(a.hasVoice);
  EXPECT_EQ(a.color, 0x332211u);
  EXPECT_STREQ(a.name, "ゆかり");
  // Compares addresses, not text: the character's name points into the configuration's own name
  // table.
  EXPECT_EQ(a.name, c.names[0]);
  EXPECT_TRUE(c.characters[1].voiceListed);
  EXPECT_EQ(std::string(c.characters[1].name), std::string(31, 'n'));

  // The settings and the global save got their per-character arrays.
  EXPECT_NE(g_GameSystemInf.GetCharacterVoiceBits(), nullptr);
  EXPECT_NE(g_GameSystemInf.GetCharacterTextColors(), nullptr);
  EXPECT_FALSE(IsCharacterVoiceHeard(1));
  SetCharacterVoiceHeard(1);
  EXPECT_TRUE(IsCharacterVoiceHeard(1));

  // Releasing also takes the per-character arrays away from the settings and the global save; a
  // heard query afterwards answers false instead of the true set above.
  ReleaseGameGlobal();
  EXPECT_EQ(GetApplicationConfig().characterCount, 0u);
  EXPECT_EQ(GetApplicationConfig().characters, nullptr);
  EXPECT_EQ(g_GameSystemInf.GetCharacterVoiceBits(), nullptr);
  EXPECT_FALSE(IsCharacterVoiceHeard(1));
}

// Covers the accepting side of two limits: a 63-byte scenario name, and no characters, where both
// operands are equal (64 + 48 + 38 = 150).
TEST_F(ApplicationConfigTest, AcceptsNoCharactersAndTheLongestNames) {
  ConfigSpec spec;
  spec.scenario = std::string(63, 's');
  ConfigFolder folder;
  folder.WriteLoose(BuildConfigTable(spec));
  ASSERT_EQ(LoadApplicationConfig(), S_OK);
  EXPECT_EQ(GetApplicationConfig().characterCount, 0u);
  EXPECT_EQ(std::string(GetApplicationConfig().entryScenario), spec.scenario);
}

// Each case damages one aspect of a table and expects the same result code, but a message naming
// the part that was refused.
TEST_F(ApplicationConfigTest, MalformedTablesAreRefusedWithTheirMessage) {
  const std::string format = "「Application.Config」の書式（%s）が不正です。";
  auto message = [&](const std::string& part) {
    std::string text = format;
    text.replace(text.find("%s"), 2, part);
    return text;
  };
  struct Case {
    const char* what;
    ConfigSpec spec;
    std::string part;
  };
  std::vector<Case> cases;
  // Starts each case from a fresh TwoCharacters, so changes do not add up, and stores the whole
  // expected message rather than just the part's name.
  auto add = [&](const char* what, const std::string& part, auto change) {
    ConfigSpec spec = TwoCharacters();
    change(spec);
    cases.push_back({what, spec, message(part)});
  };
  add("one record", "Ａ", [](ConfigSpec& s) { s.records = 1; });
  add("three records", "Ａ", [](ConfigSpec& s) { s.records = 3; });
  add("no records", "Ａ", [](ConfigSpec& s) { s.records = 0; });
  // Makes the operands 77 apart instead of 76, which is no longer 38 per character.
  add("entry size off by one", "Ｂ", [](ConfigSpec& s) { s.entrySizeDelta = 1; });
  add("entry size one short", "Ｂ", [](ConfigSpec& s) { s.entrySizeDelta = -1; });
  // One byte more than the longest accepted scenario name.
  add("scenario name of 64 bytes", "シナリオ・エントリ",
      [](ConfigSpec& s) { s.scenario = std::string(64, 's'); });
  add("character name of 32 bytes", "キャラクタ名",
      [](ConfigSpec& s) { s.characters[1].name = std::string(32, 'n'); });
  // The largest length its byte can hold. The name is complete in the data, so the refusal is
  // about its length and not about missing bytes.
  add("character name of 255 bytes", "キャラクタ名",
      [](ConfigSpec& s) { s.characters[0].name = std::string(255, 'n'); });
  // The last name announces 31 bytes and only 30 are left.
  add("last name cut short", "Ｃ", [](ConfigSpec& s) { s.cut = 1; });
  add("names missing", "Ｃ", [](ConfigSpec& s) { s.cut = NamesSize(s); });
  // Leaves two bytes of the name block: the length 3 and a single character.
  add("default name cut short", "Ｃ", [](ConfigSpec& s) { s.cut = NamesSize(s) - 2; });
  // Reaches 5 bytes into the last character's entry, taking its colour and two of its flags.
  add("entries cut short", "Ｃ", [](ConfigSpec& s) { s.cut = NamesSize(s) + 5; });
  {
    ConfigSpec spec;
    spec.cut = 4;  // the voice page rows are missing
    cases.push_back({"values cut short", spec, message("Ｃ")});
  }
  {
    // A character count that matches the operands, with no entries behind it.
    ConfigSpec spec;
    // Without characters the block has 54 + 38 + 1 = 93 bytes; 47 fewer leaves 46, which ends
    // right after the title music.
    spec.cut = 4 + 38 + 4 + 1;
    cases.push_back({"empty behind the values", spec, message("Ｃ")});
  }

  for (const Case& c : cases) {
    // Several cases expect the same message, so a line kept from an earlier case would satisfy a
    // later one.
    g_lines.clear();
    ConfigFolder folder;
    folder.WriteLoose(BuildConfigTable(c.spec));
    EXPECT_EQ(LoadApplicationConfig(), kBroken) << c.what;
    EXPECT_TRUE(Logged(c.part)) << c.what;
    ReleaseGameGlobal();
  }
}

TEST_F(ApplicationConfigTest, AHugeCharacterCountIsRefusedBeforeAllocating) {
  // The operands agree with a count of 100000 characters that are not there.
  ConfigSpec spec;
  kp::cd3::Table table;
  std::vector<BYTE>& d = table.data;
  PutText(d, "start");
  for (int i = 0; i < 8; ++i) Put32(d, 0);
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 100000);
  Put32(d, 0);
  // 100000 * 38 = 3800000 bytes between the operands fits the count, so only the data itself, 54
  // bytes long, can show that the entries are missing.
  table.code = {{1, 0, 0}, {1, 0, 100000u * 38}};
  std::vector<BYTE> bytes;
  std::string error;
  ASSERT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  ConfigFolder folder;
  folder.WriteLoose(bytes);
  EXPECT_EQ(LoadApplicationConfig(), kBroken);
  EXPECT_TRUE(Logged("「Application.Config」の書式（Ｃ）が不正です。"));
}

TEST_F(ApplicationConfigTest, AMissingTableIsNotFound) {
  ConfigFolder folder;
  folder.Use();
  EXPECT_EQ(LoadApplicationConfig(), kNotFound);
  EXPECT_TRUE(Logged("「Application.Config」が見つかりませんでした。"));
}

TEST_F(ApplicationConfigTest, ReadsTheTableFromTheArchive) {
  ConfigFolder folder;
  const std::vector<BYTE> table = BuildConfigTable(TwoCharacters());
  // Stored outside the "kp7340" folder, so there is no loose file and the table can only come from
  // the archive.
  folder.dir().write("build/config.cd3",
                     std::string(reinterpret_cast<const char*>(table.data()), table.size()));
  const std::string root = folder.dir().path().string();
  ASSERT_EQ(kptest::RunTool("vpak create '" + root + "/kp7340.bin' 'Application.Config.cd3=" +
                            root + "/build/config.cd3' >/dev/null"),
            0);
  folder.Use();
  ASSERT_EQ(LoadApplicationConfig(), S_OK);
  EXPECT_EQ(GetApplicationConfig().characterCount, 2u);
  EXPECT_STREQ(GetApplicationConfig().characters[0].name, "ゆかり");

  // A damaged member keeps the box's text but gives its own code, the member
  // named.
  std::vector<BYTE> damaged = table;
  ASSERT_FALSE(damaged.empty());
  // Flipping all bits of a byte is certain to change it, whatever its value was.
  damaged.back() ^= 0xFF;
  folder.dir().write("build/config.cd3",
                     std::string(reinterpret_cast<const char*>(damaged.data()), damaged.size()));
  ASSERT_EQ(kptest::RunTool("vpak create '" + root + "/kp7340.bin' 'Application.Config.cd3=" +
                            root + "/build/config.cd3' >/dev/null"),
            0);
  g_lines.clear();
  // Drops any failure noted so far, so the note taken below must stem from this load.
  LetDataFileFailurePass();
  const HRESULT hr = LoadApplicationConfig();
  EXPECT_EQ(hr, kBroken);
  EXPECT_TRUE(Logged("「Application.Config」が見つかりませんでした。"));
  const SDataFileFailure noted = TakeDataFileFailure(hr);
  EXPECT_EQ(noted.path, folder.dir().enginePath() + "kp7340.bin");
  EXPECT_EQ(noted.member, "Application.Config.cd3");
}

// ---------------------------------------------------------------------------
// Game mode and game-global records

class RecordOfKey : public IGlobalWork {
 public:
  // The counter belongs to the test and is raised by the destructor, so it must outlive the
  // record.
  RecordOfKey(DWORD key, int* deleted) : m_key(key), m_deleted(deleted) {}
  ~RecordOfKey() override { ++*m_deleted; }
  DWORD GetKey() const override { return m_key; }

 private:
  DWORD m_key;
  int* m_deleted;
};

// Leaves mode and records empty after each test; the quiz test relies on this when it expects
// GAME_MODE_NONE at its start.
class GameGlobalTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetGameMode(GAME_MODE_NONE);
    DeleteAllGlobalWorks();
  }
};

// Follows ownership through the delete counter: a refused insert leaves the object with the
// caller, erasing hands it back undeleted, and only DeleteAllGlobalWorks destroys what is still
// held.
TEST_F(GameGlobalTest, RecordsAreKeptByKey) {
  int deleted = 0;
  auto* wave = new RecordOfKey(GLOBAL_WORK_EFFECT_WAVE, &deleted);
  ASSERT_TRUE(InsertGlobalWork(wave));
  auto* twin = new RecordOfKey(GLOBAL_WORK_EFFECT_WAVE, &deleted);
  EXPECT_FALSE(InsertGlobalWork(twin));  // the caller keeps it
  delete twin;
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_EFFECT_WAVE), wave);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE), nullptr);
  EXPECT_FALSE(InsertGlobalWork(nullptr));

  EXPECT_EQ(EraseGlobalWork(GLOBAL_WORK_EFFECT_WAVE), wave);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_EFFECT_WAVE), nullptr);
  EXPECT_EQ(EraseGlobalWork(GLOBAL_WORK_EFFECT_WAVE), nullptr);
  EXPECT_EQ(deleted, 1);
  delete wave;

  ASSERT_TRUE(InsertGlobalWork(new RecordOfKey(GLOBAL_WORK_MOVIE_MOSAIC, &deleted)));
  ASSERT_TRUE(InsertGlobalWork(new RecordOfKey(GLOBAL_WORK_SPRITE_PUY_MG, &deleted)));
  // Two records are held here, and the twin and the wave were deleted by hand: 2 + 2 = 4.
  DeleteAllGlobalWorks();
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC), nullptr);
}

TEST_F(GameGlobalTest, TheQuizModeOwnsOneZeroedResultRecord) {
  EXPECT_EQ(GetGameMode(), GAME_MODE_NONE);
  EXPECT_EQ(SetGameMode(GAME_MODE_QUIZ), S_OK);
  auto* first = dynamic_cast<CQuizResultParam*>(FindGlobalWork(GLOBAL_WORK_QUIZ_RESULT));
  ASSERT_NE(first, nullptr);
  for (BYTE b : first->results) EXPECT_EQ(b, 0);
  // Marks the old record. A new one may be allocated at the same address, so the content and not
  // the pointer tells them apart.
  first->results[3] = 9;

  // Again: the old record goes, a new zeroed one comes.
  EXPECT_EQ(SetGameMode(GAME_MODE_QUIZ), S_OK);
  auto* second = dynamic_cast<CQuizResultParam*>(FindGlobalWork(GLOBAL_WORK_QUIZ_RESULT));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->results[3], 0);

  EXPECT_EQ(SetGameMode(GAME_MODE_NONE), S_OK);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_QUIZ_RESULT), nullptr);
  EXPECT_EQ(GetGameMode(), GAME_MODE_NONE);

  EXPECT_EQ(SetGameMode(GAME_MODE_MAIN), S_OK);
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_QUIZ_RESULT), nullptr);
}

TEST_F(GameGlobalTest, AQuizRecordLeftOutsideTheGameModesMakesEnteringFail) {
  // Mode 0 removes nothing when it is left, so a key-1 record already there
  // refuses the new one.
  int deleted = 0;
  ASSERT_TRUE(InsertGlobalWork(new RecordOfKey(GLOBAL_WORK_QUIZ_RESULT, &deleted)));
  EXPECT_EQ(SetGameMode(GAME_MODE_QUIZ), E_OUTOFMEMORY);
  // The mode has changed although entering it failed; the result code alone does not mean that the
  // old mode is still set.
  EXPECT_EQ(GetGameMode(), GAME_MODE_QUIZ);
  EXPECT_EQ(deleted, 0);
  delete EraseGlobalWork(GLOBAL_WORK_QUIZ_RESULT);  // before `deleted` goes
  EXPECT_EQ(deleted, 1);
}

// The file name is made of base name, mode letter and number: "a" for the main mode, "q" for the
// quiz mode, and 700 written as 0700. Decoys with another letter or number show that just the
// exact name is removed.
TEST_F(GameGlobalTest, TheTemporarySaveFileOfTheCurrentModeIsDeleted) {
  kptest::TempDir dir;
  SetSaveFolderPath(dir.enginePath().c_str());
  SetSlotFileBaseName("game%s");  // a name, never a format
  dir.write("game%s-a-0700.bin", "a");
  dir.write("game%s-q-0700.bin", "q");
  dir.write("game%s-a-0070.bin", "other");

  EXPECT_EQ(DeleteTemporarySaveFile(), S_OK);  // mode 0: no path, nothing deleted
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "game%s-a-0700.bin"));

  SetGameMode(GAME_MODE_MAIN);
  EXPECT_EQ(DeleteTemporarySaveFile(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "game%s-a-0700.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "game%s-q-0700.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "game%s-a-0070.bin"));
  EXPECT_EQ(DeleteTemporarySaveFile(), S_OK);  // already gone

  SetGameMode(GAME_MODE_QUIZ);
  EXPECT_EQ(DeleteTemporarySaveFile(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "game%s-q-0700.bin"));

  char path[260];
  ASSERT_TRUE(MakeSaveFilePath(path, 12345));
  // Four digits are a minimum width, so 12345 is written in full.
  EXPECT_EQ(std::string(path), dir.enginePath() + "game%s-q-12345.bin");
  EXPECT_FALSE(MakeSaveFilePath(nullptr, 1));
  SetSaveFolderPath("");
  SetSlotFileBaseName("");
}

}  // namespace
