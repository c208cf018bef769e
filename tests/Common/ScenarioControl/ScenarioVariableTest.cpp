// Scenario variables: the store, its "SVAR" chunk, the variable definition
// file and the start-up that builds both stores from it.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TextControl/TextChunkTestSupport.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/user/compiler/VariableDefinitionFile.h"
#include "support/TempDir.h"
#include "tests/Common/AllocationBudget.h"
#include "win32/Win32.h"

namespace {

using settingstest::Lines;
using settingstest::Logged;
using settingstest::ScopedLogCapture;

// Expected result for damaged contents, in the chunk tests as well as the definition file tests. A
// chunk that ends too early gives a different code.
constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
constexpr HRESULT kAlreadyExists = MAKE_HRESULT_VALUE(0x80071392);

// Chunk bytes written by a store, and a store read from bytes.
class ChunkFiles {
 public:
  // Returns whatever bytes stand in w.bin after the call, even when the store refused to write, so
  // a caller that cares must look at hr.
  std::string Write(CScenarioVariable& store, HRESULT* hr = nullptr, DWORD* size = nullptr) {
    const std::string path = m_files.Dir().enginePath() + "w.bin";
    // CREATE_ALWAYS empties w.bin, so a short chunk never keeps the tail of a longer one written
    // before. The share mode of 0 keeps others from opening the file, so the handle must be closed
    // before the bytes are read back.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const HRESULT result = store.WriteChunk(file, size);
    CloseHandle(file);
    if (hr != nullptr) *hr = result;
    return m_files.Dir().read("w.bin");
  }
  HRESULT Read(const std::string& bytes, CScenarioVariable& store, DWORD* size = nullptr) {
    return m_files.Read(bytes, [&](HANDLE file) { return store.ReadChunk(file, size); });
  }

 private:
  kptest::ChunkFile m_files;
};

// The names go in out of alphabetical order, so the name order of the chunk cannot come from the
// order of insertion. A failing assert leaves only this helper, not the calling test.
void MakeStore(CScenarioVariable& store) {
  ASSERT_EQ(store.Create(10), S_OK);
  ASSERT_EQ(store.AddName("nBeta", 3), S_OK);
  ASSERT_EQ(store.AddName("nAlpha", 1), S_OK);
  ASSERT_EQ(store.AddName("nGamma", 9), S_OK);
}

TEST(ScenarioVariableStore, CreateAddAndFind) {
  ScopedLogCapture log;
  CScenarioVariable store;
  // The slot count is bounded on both sides: 0 is refused, and so is 0x10000001.
  EXPECT_EQ(store.Create(0), E_INVALIDARG);
  EXPECT_EQ(store.Create(0x10000001), E_INVALIDARG);
  EXPECT_EQ(store.AddName("nA", 0), E_INVALIDARG);  // no map yet
  EXPECT_EQ(store.FindIndex("nA"), -1);

  ASSERT_EQ(store.Create(4), S_OK);
  EXPECT_EQ(store.GetCount(), 4u);
  EXPECT_EQ(store.AddName("nA", 2), S_OK);
  // Two names may share a slot, but a name cannot be given twice: "nA" is refused below although
  // slot 1 is still free.
  EXPECT_EQ(store.AddName("nShared", 2), S_OK);
  EXPECT_EQ(store.AddName("nA", 1), E_FAIL);
  // Four slots have the indexes 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(store.AddName("nB", 4), E_INVALIDARG);
  EXPECT_EQ(store.AddName(nullptr, 0), E_INVALIDARG);

  *store.Find("nA") = 77;
  // Find returns a pointer into the value array, so the 77 written through "nA" shows through the
  // other name, the raw array and the index alike.
  EXPECT_EQ(*store.Find("nShared"), 77);
  EXPECT_EQ(store.GetValues()[2], 77);
  EXPECT_EQ(store.GetByIndex(2), store.Find("nA"));

  Lines().clear();
  EXPECT_EQ(store.Find("nMissing"), nullptr);
  EXPECT_TRUE(Logged("シナリオ変数 ix=\"nMissing\" は存在していません。"));
  EXPECT_EQ(store.FindIndex(nullptr), -1);
  EXPECT_TRUE(Logged("シナリオ変数名が無効です。"));
  EXPECT_EQ(store.GetByIndex(4), nullptr);
  EXPECT_TRUE(Logged("シナリオ変数 ix=4 は存在していません。（インデックスが範囲外です）"));

  // ClearValues sets the slots to 0 and keeps both names; Destroy gives up slots and names
  // together.
  store.ClearValues();
  EXPECT_EQ(*store.Find("nA"), 0);
  EXPECT_EQ(store.GetNameCount(), 2u);
  store.Destroy();
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_FALSE(store.HasNames());
}

TEST(ScenarioVariableChunk, RoundTripRestoresEveryNamedValue) {
  ChunkFiles files;
  CScenarioVariable store;
  MakeStore(store);
  *store.Find("nAlpha") = -5;
  *store.Find("nBeta") = 0x7FFFFFFF;
  *store.Find("nGamma") = 12;
  DWORD written = 0;
  // Starts as a failure, so S_OK can only come from the write itself.
  HRESULT hr = E_FAIL;
  const std::string bytes = files.Write(store, &hr, &written);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(written, bytes.size());
  // Tag and count, then three entries in name order, then the CRC.
  EXPECT_EQ(bytes.substr(0, 4), "SVAR");
  // Each entry takes 8 fixed bytes plus its name without a terminator: 8 + 14 + 13 + 14 + 2 = 51
  // bytes.
  EXPECT_EQ(bytes.size(), 8u + (8 + 6) + (8 + 5) + (8 + 6) + 2);
  // Names are not stored as plain text.
  EXPECT_EQ(bytes.find("nAlpha"), std::string::npos);
  // The CRC covers the entries, not the tag and count.
  EXPECT_EQ(Crc16Update(bytes.data() + 8, bytes.size() - 8, nullptr), 0);

  // The reading store must define the same names itself, because an entry carries a name and a
  // value but no slot.
  CScenarioVariable other;
  MakeStore(other);
  *other.GetByIndex(5) = 99;  // a slot the chunk does not name keeps its value
  DWORD read = 0;
  ASSERT_EQ(files.Read(bytes, other, &read), S_OK);
  EXPECT_EQ(read, bytes.size());
  EXPECT_EQ(*other.Find("nAlpha"), -5);
  EXPECT_EQ(*other.Find("nBeta"), 0x7FFFFFFF);
  EXPECT_EQ(*other.Find("nGamma"), 12);
  EXPECT_EQ(*other.GetByIndex(5), 99);
}

TEST(ScenarioVariableChunk, WritingNeedsAStoreButNoNames) {
  ChunkFiles files;
  CScenarioVariable store;
  HRESULT hr = S_OK;
  files.Write(store, &hr);
  EXPECT_EQ(hr, MAKE_HRESULT_VALUE(0x80040203));
  ASSERT_EQ(store.Create(3), S_OK);
  // A store without names writes a chunk of no entries.
  DWORD written = 0;
  // The explicit length of 10 keeps the zero bytes that would otherwise end the string after the
  // tag: 4 for the tag, 4 for the count and 2 for the CRC, which is 0 when there are no entries.
  EXPECT_EQ(files.Write(store, &hr, &written), std::string("SVAR\0\0\0\0\0\0", 10));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(written, 10u);
  CScenarioVariable empty;
  // A store that was never created refuses even a chunk with nothing to put into it.
  EXPECT_EQ(files.Read(std::string("SVAR\0\0\0\0\0\0", 10), empty), MAKE_HRESULT_VALUE(0x80040203));
  // A chunk of no entries reads into a store with names.
  EXPECT_EQ(files.Read(std::string("SVAR\0\0\0\0\0\0", 10), store), S_OK);
}

// Every damaged chunk is refused and leaves the store's values as they were.
TEST(ScenarioVariableChunk, DamagedChunksChangeNothing) {
  ScopedLogCapture log;
  ChunkFiles files;
  CScenarioVariable store;
  MakeStore(store);
  *store.Find("nAlpha") = 1;
  *store.Find("nBeta") = 2;
  *store.Find("nGamma") = 3;
  const std::string good = files.Write(store);

  // The target holds zeros while the chunk holds 1, 2 and 3, so an entry applied before the damage
  // is noticed would show.
  CScenarioVariable target;
  MakeStore(target);
  // Flips one bit of each byte in turn, through tag, count, entries and CRC. In the low count byte
  // 3 becomes 7, four entries more than the file has.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x04);
    const HRESULT hr = files.Read(bad, target);
    EXPECT_TRUE(FAILED(hr)) << "byte " << i;
    EXPECT_EQ(*target.Find("nAlpha"), 0) << "byte " << i;
    EXPECT_EQ(*target.Find("nBeta"), 0) << "byte " << i;
    EXPECT_EQ(*target.Find("nGamma"), 0) << "byte " << i;
  }

  // A name the store does not define, with a sound CRC.
  CScenarioVariable stranger;
  ASSERT_EQ(stranger.Create(2), S_OK);
  ASSERT_EQ(stranger.AddName("nOther", 0), S_OK);
  Lines().clear();
  // The chunk comes from a real store and is whole, so only the lookup of its name can fail.
  EXPECT_EQ(files.Read(files.Write(stranger), target), kBroken);
  EXPECT_TRUE(Logged("シナリオ変数 \"nOther\" は無効な変数名です。"));

  // A huge count is refused before anything is read for it.
  std::string counted = good;
  counted[4] = counted[5] = counted[6] = static_cast<char>(0xFF);
  // The count is little-endian, so this makes 0x0FFFFFFF, which still fails at the end of the
  // file. With 0x10 in the top byte it is 0x10FFFFFF and refused as broken.
  counted[7] = 0x0F;
  EXPECT_EQ(files.Read(counted, target), MAKE_HRESULT_VALUE(0x80070026));  // past the file
  counted[7] = 0x10;
  EXPECT_EQ(files.Read(counted, target), kBroken);

  // A name length above 1024 with the CRC made to fit.
  std::string longName = good.substr(0, 8);
  const BYTE entry[4] = {0x01, 0x04, 0, 0};  // 1025
  longName.append(reinterpret_cast<const char*>(entry), 4);
  longName.append(1025, 'x');
  // Room for the 4-byte value and the 2-byte CRC, so the file does not end before the entry does.
  longName.append(6, '\0');
  longName[4] = 1;
  longName[5] = longName[6] = longName[7] = 0;
  EXPECT_EQ(files.Read(longName, target), kBroken);

  EXPECT_EQ(files.Read("SVAX" + good.substr(4), target), kBroken);
  // One byte short, the chunk fails with the code for reading past the file and not with kBroken.
  EXPECT_EQ(files.Read(good.substr(0, good.size() - 1), target), MAKE_HRESULT_VALUE(0x80070026));
}

// ---------------------------------------------------------------------------
// The definition file and start-up

std::vector<SVariableDefinition> Definitions(DWORD globals, DWORD locals) {
  // Globals come first and locals after them; tests that rename an entry by index count on this
  // order.
  std::vector<SVariableDefinition> out;
  // The slot wraps, so a set that is too large still has only valid slots and fails for its count
  // alone: global 20 gets slot 0 again. The names stay distinct because they use the unwrapped
  // index.
  for (DWORD i = 0; i < globals; ++i)
    out.push_back({i % 20, false, std::string("g").append(std::to_string(i))});
  for (DWORD i = 0; i < locals; ++i)
    out.push_back({i % 300, true, std::string("l").append(std::to_string(i))});
  return out;
}

// Runs start-up against a temporary data folder. The two stores, the member name and the data
// folder are shared by the whole process, so TearDown has to put them back before the next test.
class ScenarioVariableStartup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetDataFolder(m_data.enginePath().c_str())); }
  void TearDown() override {
    ReleaseScenarioVariables();
    SetVariableDefinitionMemberName(nullptr);
    SetDataFolder("");
  }
  // Puts the bytes where start-up looks for the member, below CDFiles in the data folder.
  void Install(const std::vector<BYTE>& bytes,
               const char* member = kDefaultVariableDefinitionMember) {
    m_data.write(std::string("CDFiles/") + member,
                 std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Goes around start-up and reads a loose file straight into the given database, so a test sees
  // the reader's own result.
  HRESULT ReadDefinitions(const std::vector<BYTE>& bytes, CKymVariableDataBase* database) {
    m_data.write("defs.bin",
                 std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CArchiveReader reader;
    // An expectation and not an assert, because a fatal assert cannot stand in a function that
    // returns a value.
    EXPECT_EQ(OpenLooseFile(&reader, (m_data.enginePath() + "defs.bin").c_str()), S_OK);
    return ReadVariableDefinitions(&reader, database);
  }

  ScopedLogCapture m_log;
  kptest::TempDir m_data;
};

TEST_F(ScenarioVariableStartup, FullStoresStartAndNamesFindTheirSlots) {
  // Fills both stores exactly: 20 global and 300 local slots, each with one name.
  std::vector<SVariableDefinition> defs = Definitions(20, 300);
  defs[3].name = "nCheat";  // global slot 3
  defs[20 + 7].name = "nLocalSeven";
  std::string message;
  ASSERT_EQ(CheckVariableDefinitions(defs, &message), S_OK) << message;
  Install(EncodeVariableDefinitions(defs));
  ASSERT_EQ(InitScenarioVariables(), S_OK);

  EXPECT_EQ(GetGlobalScenarioVariables()->GetCount(), 20u);
  EXPECT_EQ(GetLocalScenarioVariables()->GetCount(), 300u);
  EXPECT_EQ(GetGlobalScenarioVariables()->GetNameCount(), 20u);
  EXPECT_EQ(GetLocalScenarioVariables()->GetNameCount(), 300u);
  // One lookup by name covers both stores and yields the address of the slot itself.
  EXPECT_EQ(FindScenarioVariable("nCheat"), GetGlobalScenarioVariables()->GetByIndex(3));
  EXPECT_EQ(FindScenarioVariable("nLocalSeven"), GetLocalScenarioVariables()->GetByIndex(7));
  EXPECT_EQ(FindScenarioVariable("nNowhere"), nullptr);

  DWORD count = 0;
  const SKymVariableEntry* table = GetScenarioVariableDefinitions(&count);
  ASSERT_EQ(count, 320u);
  // The table is sorted by id. Local ids start at 0x8000, so locals follow all globals, and the
  // last one is 0x8000 + 299 = 0x812B.
  for (DWORD i = 1; i < count; ++i) EXPECT_LE(table[i - 1].id, table[i].id);
  EXPECT_EQ(table[count - 1].id, 0x8000u + 299);

  // After the release the accessors still return store objects, now empty, so callers may go on
  // asking for the count.
  ReleaseScenarioVariables();
  EXPECT_EQ(GetScenarioVariableDefinitions(&count), nullptr);
  EXPECT_EQ(GetGlobalScenarioVariables()->GetCount(), 0u);
  EXPECT_EQ(GetLocalScenarioVariables()->GetCount(), 0u);
}

TEST_F(ScenarioVariableStartup, CountLimitsAndTheirMessages) {
  struct Case {
    DWORD globals, locals;
    HRESULT result;
    const char* message;
  };
  const Case cases[] = {
      {21, 0, E_FAIL,
       "グローバルシナリオ変数の個数が規定値を超えています。\n規定値を増やすか、使用する変数を減らしてください。"},
      {0, 301, E_FAIL,
       "ローカルシナリオ変数の個数が規定値を超えています。\n規定値を増やすか、使用する変数を減らしてください。"},
      {21, 300, kBroken, "シナリオ変数の個数が多すぎます。"},
  };
  // 21 globals alone or 301 locals alone stay below the total of 320 and reach the check of their
  // own store. 21 + 300 = 321 exceeds the total, which gives another message and another result.
  for (const Case& c : cases) {
    Lines().clear();
    Install(EncodeVariableDefinitions(Definitions(c.globals, c.locals)));
    EXPECT_EQ(InitScenarioVariables(), c.result) << c.globals << "/" << c.locals;
    EXPECT_TRUE(Logged(c.message)) << c.message;
    // A failed start leaves no half-built local store behind.
    EXPECT_EQ(GetLocalScenarioVariables()->GetCount(), 0u);
  }
  // The writer's own check refuses the same sets.
  std::string message;
  EXPECT_EQ(CheckVariableDefinitions(Definitions(21, 0), &message), E_INVALIDARG);
  EXPECT_EQ(CheckVariableDefinitions(Definitions(0, 301), &message), E_INVALIDARG);
  EXPECT_EQ(CheckVariableDefinitions(Definitions(21, 300), &message), E_INVALIDARG);
}

TEST_F(ScenarioVariableStartup, SlotsOutsideTheStoresFailStartup) {
  // Slots run from 0 to 19 and from 0 to 299, so 20 and 300 are the first ones outside. A single
  // definition keeps the count limits out of play.
  Install(EncodeVariableDefinitions({{20, false, "nTooFar"}}));
  EXPECT_EQ(InitScenarioVariables(), E_INVALIDARG);
  EXPECT_EQ(GetGlobalScenarioVariables()->GetCount(), 0u);
  Install(EncodeVariableDefinitions({{300, true, "nTooFar"}}));
  EXPECT_EQ(InitScenarioVariables(), E_INVALIDARG);
  EXPECT_EQ(GetLocalScenarioVariables()->GetCount(), 0u);
}

TEST_F(ScenarioVariableStartup, NameLengthsAndDuplicates) {
  CKymVariableDataBase database;
  const std::string name64(64, 'n');
  ASSERT_EQ(ReadDefinitions(EncodeVariableDefinitions({{4, true, name64}}), &database), S_OK);
  SKymVariableEntry entry;
  ASSERT_TRUE(database.First(&entry));
  // A local slot becomes 0x8000 plus its number, here 0x8004.
  EXPECT_EQ(entry.id, 0x8004);
  EXPECT_STREQ(entry.name, name64.c_str());
  EXPECT_FALSE(database.Next(&entry));
  EXPECT_NE(database.FindByName(name64.c_str()), nullptr);

  Lines().clear();
  EXPECT_EQ(ReadDefinitions(EncodeVariableDefinitions({{0x1234, false, name64 + "n"}}), &database),
            kBroken);
  EXPECT_TRUE(Logged("シナリオ変数 0x00001234 の名前が長すぎます。64 バイト以内にしてください。"));

  // The ids differ, 1 and 0x8002, yet the name clashes: a name has to be unique across both
  // stores, since scenarios look it up without saying which store they mean.
  EXPECT_EQ(ReadDefinitions(EncodeVariableDefinitions({{1, false, "nTwice"}, {2, true, "nTwice"}}),
                            &database),
            kAlreadyExists);
  Install(EncodeVariableDefinitions({{1, false, "nTwice"}, {2, true, "nTwice"}}));
  EXPECT_EQ(InitScenarioVariables(), kAlreadyExists);
}

TEST_F(ScenarioVariableStartup, DamagedFilesAreRefused) {
  const std::vector<BYTE> good = EncodeVariableDefinitions(Definitions(2, 3));
  CKymVariableDataBase database;
  ASSERT_EQ(ReadDefinitions(good, &database), S_OK);
  EXPECT_EQ(database.GetCount(), 5u);
  for (size_t i = 0; i < good.size(); ++i) {
    // Bytes 8..15 and 20..31 are not interpreted, but the CRC covers them.
    std::vector<BYTE> bad = good;
    bad[i] ^= 0x10;
    EXPECT_TRUE(FAILED(ReadDefinitions(bad, &database))) << "byte " << i;
  }
  // A count the file cannot hold, an id above 0xFFFF, a short file.
  std::vector<BYTE> counted = good;
  // Byte 16 is the low byte of the entry count; the file holds 5 entries, not 200.
  counted[16] = 200;
  EXPECT_EQ(ReadDefinitions(counted, &database), kBroken);
  std::vector<BYTE> bigId = EncodeVariableDefinitions({{0, false, "nA"}});
  // Entries start at byte 32 with a scrambled little-endian id, so a 1 in its third byte makes
  // 0x10000.
  bigId[32 + 2] = ScrambleVariableDefinitionByte(1);  // id 0x10000
  // The CRC is made anew so that only the id is at fault. It covers the 32 header bytes as they
  // stand and the entries in descrambled form, and is stored high byte first.
  WORD crc = Crc16Update(bigId.data(), 32, nullptr);
  for (size_t i = 32; i < bigId.size() - 2; ++i) {
    const BYTE plain = DescrambleVariableDefinitionByte(bigId[i]);
    Crc16Update(&plain, 1, &crc);
  }
  bigId[bigId.size() - 2] = static_cast<BYTE>(crc >> 8);
  bigId[bigId.size() - 1] = static_cast<BYTE>(crc);
  EXPECT_EQ(ReadDefinitions(bigId, &database), kBroken);
  EXPECT_TRUE(FAILED(ReadDefinitions(std::vector<BYTE>(good.begin(), good.end() - 1), &database)));
}

TEST_F(ScenarioVariableStartup, MemberNameComesFromTheSetter) {
  EXPECT_STREQ(GetVariableDefinitionMemberName(), kDefaultVariableDefinitionMember);
  // No file exists under the default name, so the start can only succeed through the name set
  // below.
  Install(EncodeVariableDefinitions(Definitions(1, 1)), "product.var");
  SetVariableDefinitionMemberName("product.var");
  EXPECT_EQ(InitScenarioVariables(), S_OK);
  ReleaseScenarioVariables();
  SetVariableDefinitionMemberName("absent.var");
  EXPECT_TRUE(FAILED(InitScenarioVariables()));
}

// Start-up short of memory while it takes the definitions in: with each
// allocation failing in turn, a start that fails names no file (the
// definitions are whole), and a lone insertion short of memory is
// E_OUTOFMEMORY, no fault of the definitions'. (The archive reader's own
// allocations throw through; what is named is not theirs to decide.)
TEST_F(ScenarioVariableStartup, ALackOfMemoryNamesNoFile) {
  {
    CKymVariableDataBase database;
    const SKymVariableEntry entry{1, "nA"};
    HRESULT hr = S_OK;
    {
      // The inner block ends the budget before the check, which may itself allocate.
      const kptest::AllocationBudget budget(0);
      hr = database.Add(&entry);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
  }
  Install(EncodeVariableDefinitions(Definitions(2, 3)));
  int failed = 0;
  // n is the number of allocations granted. It grows until a start gets by without spending the
  // budget; the upper limit only stops a loop that would never get there.
  for (int n = 0; n < 100000; ++n) {
    SCOPED_TRACE(n);
    // The failure counter runs on from round to round, so each round compares with its own
    // starting value.
    const unsigned notes = DataFileFailureCount();
    HRESULT hr = S_OK;
    bool spent = false;
    try {
      const kptest::AllocationBudget budget(n);
      hr = InitScenarioVariables();
      // Read while the budget is still in force.
      spent = kptest::AllocationBudget::Spent();
    } catch (const std::bad_alloc&) {
      ReleaseScenarioVariables();
      continue;
    }
    ReleaseScenarioVariables();
    if (!spent) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    // A start may also succeed although an allocation failed; only failed starts are judged here.
    if (FAILED(hr)) {
      ++failed;
      EXPECT_FALSE(IsDataFileFault(hr)) << std::hex << hr;
      EXPECT_EQ(DataFileFailureCount(), notes) << "a file was named";
    }
  }
  // Without at least one start that failed by its result, the loop would have checked nothing.
  EXPECT_GT(failed, 0);
}

}  // namespace
