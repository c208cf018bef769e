// The label database: label-information files built here, loaded, searched,
// and refused with their codes and messages when damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/user/compiler/LinkerLabelDatabase.h"
#include "support/TempDir.h"

namespace {

// Builds label files in memory, scrambles them, writes them to a temporary directory and loads
// them through CLinkerLabelDatabase. Build turns tables of Label into plain bytes, and LoadPlain
// scrambles, stores and loads them, so tests can damage the plain form first. Both database
// callbacks log into one Recorder, which keeps its entries from load to load until a test clears
// them. The tests check lookups, return codes, messages and the order of progress calls.
struct Label {
  std::string name;
  DWORD value0, value1, value2, value3;
};
// The outer index is the table number used in lookups; an empty inner vector is a table without
// labels.
typedef std::vector<std::vector<Label>> Tables;

// Low byte first: 10 becomes 0A 00 00 00.
void Put32(std::string& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Covers everything from the given position to the current end, so it must run before later parts
// are appended. The high byte goes first, unlike in Put32.
void PutCrc(std::string& out, size_t from) {
  const WORD crc = Crc16Update(out.data() + from, out.size() - from, nullptr);
  out.push_back(static_cast<char>(crc >> 8));
  out.push_back(static_cast<char>(crc));
}

// The plain (descrambled) bytes of a label file.
std::string Build(const Tables& tables) {
  // Works from the inside out, because each offset list needs the finished sizes of the parts it
  // points to.
  std::vector<std::string> blocks;
  for (const std::vector<Label>& labels : tables) {
    std::vector<std::string> entries;
    for (const Label& l : labels) {
      std::string e;
      Put32(e, static_cast<DWORD>(l.name.size()));
      e += l.name;
      // The values are stored in the order 3, 1, 0, 2, not in the order of the struct.
      Put32(e, l.value3);
      Put32(e, l.value1);
      Put32(e, l.value0);
      Put32(e, l.value2);
      PutCrc(e, 0);
      entries.push_back(e);
    }
    std::string block;
    Put32(block, static_cast<DWORD>(entries.size()));
    // Offsets count from the start of the block, past the count, the offset list and its CRC.
    // Three labels give 4 + 12 + 2 = 18; "start" takes 27 bytes (22 plus the name), so "loop"
    // begins at 45.
    DWORD offset = 4 + 4 * static_cast<DWORD>(entries.size()) + 2;
    for (const std::string& e : entries) {
      Put32(block, offset);
      offset += static_cast<DWORD>(e.size());
    }
    // Covers only the count and the offsets; each entry already ends with its own CRC.
    PutCrc(block, 0);
    for (const std::string& e : entries) block += e;
    blocks.push_back(block);
  }
  std::string file;
  Put32(file, static_cast<DWORD>(blocks.size()));
  // The same scheme one level up, counted from the start of the file. For Sample() the blocks
  // begin at 18, 114 and 120, the empty table taking just 6 bytes.
  DWORD offset = 4 + 4 * static_cast<DWORD>(blocks.size()) + 2;
  for (const std::string& b : blocks) {
    Put32(file, offset);
    offset += static_cast<DWORD>(b.size());
  }
  PutCrc(file, 0);
  for (const std::string& b : blocks) file += b;
  return file;
}

std::string Scrambled(std::string plain) {
  // Works on the by-value copy, so the caller's plain bytes stay usable for further damage.
  ScrambleLinkerLabelFile(reinterpret_cast<BYTE*>(plain.data()), plain.size());
  return plain;
}

struct Recorder {
  std::vector<std::string> messages;
  std::vector<std::pair<DWORD, ULONG_PTR>> progress;
  DWORD stopAt = 0xFFFFFFFF;  // answer 99 to this progress call
};

void OnMessage(const char* text, void* user) {
  static_cast<Recorder*>(user)->messages.push_back(text);
}
DWORD OnProgress(DWORD stage, ULONG_PTR value, void* user) {
  Recorder* r = static_cast<Recorder*>(user);
  r->progress.emplace_back(stage, value);
  // The index of the call just logged is compared, so stopAt counts from zero since progress was
  // last cleared.
  return r->progress.size() - 1 == r->stopAt ? 99 : 0;
}

class LabelDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.SetMessageCallback(OnMessage, &m_recorder);
    m_db.SetProgressCallback(OnProgress, &m_recorder);
  }
  // Loads within one test reuse the same file name and the same database object.
  DWORD LoadPlain(const std::string& plain) {
    m_dir.write("labels.bin", Scrambled(plain));
    return m_db.Load(Path().c_str());
  }
  std::string Path() const { return m_dir.enginePath() + "labels.bin"; }

  static const Tables& Sample() {
    // Value1 11 is shared by "loop" and "end" to test which match wins, and "other" repeats the
    // values of "start" in another table.
    static const Tables tables = {
        {{"start", 0, 10, 20, 30}, {"loop", 1, 11, 21, 31}, {"end", 2, 11, 22, 32}},
        {},
        {{"other", 0, 10, 20, 30}},
    };
    return tables;
  }

  kptest::TempDir m_dir;
  // Declared before m_db, so it is destroyed after the database that holds pointers to it.
  Recorder m_recorder;
  CLinkerLabelDatabase m_db;
};

TEST_F(LabelDbTest, LoadsAndFindsLabels) {
  ASSERT_EQ(LoadPlain(Build(Sample())), LABEL_DB_OK);
  EXPECT_EQ(m_db.GetTableCount(), 3u);
  EXPECT_EQ(m_db.GetLabelCount(0), 3u);
  EXPECT_EQ(m_db.GetLabelCount(1), 0u);

  const SLinkerLabelRecord* loop = m_db.FindByName(0, "loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_STREQ(loop->name, "loop");
  EXPECT_EQ(loop->value0, 1u);
  EXPECT_EQ(loop->value1, 11u);
  EXPECT_EQ(loop->value2, 21u);
  EXPECT_EQ(loop->value3, 31u);
  EXPECT_EQ(loop->table, 0u);
  EXPECT_EQ(loop->reserved, 0u);
  EXPECT_EQ(m_db.FindByName(2, "other")->table, 2u);
  EXPECT_EQ(m_db.FindByName(2, "loop"), nullptr);
  // Table 3 is one past the last; a lookup there gives null just like an unknown name.
  EXPECT_EQ(m_db.FindByName(3, "loop"), nullptr);

  // The first in name order: "end" before "loop" for value1 11.
  EXPECT_STREQ(m_db.FindByValue1(0, 11)->name, "end");
  EXPECT_STREQ(m_db.FindByValue0(0, 0)->name, "start");
  EXPECT_STREQ(m_db.FindByValue3(0, 32)->name, "end");
  EXPECT_EQ(m_db.FindByValue3(0, 99), nullptr);
  EXPECT_EQ(m_db.FindByValue0(7, 0), nullptr);

  // Progress: the table count first, then each label.
  ASSERT_EQ(m_recorder.progress.size(), 1u + 4);
  EXPECT_EQ(m_recorder.progress[0], std::make_pair(DWORD{LABEL_DB_PROGRESS_BEGIN}, ULONG_PTR{3}));
  EXPECT_EQ(m_recorder.progress[1].first, DWORD{LABEL_DB_PROGRESS_LABEL});

  m_db.Clear();
  EXPECT_EQ(m_db.GetTableCount(), 0u);
  EXPECT_EQ(m_db.FindByName(0, "loop"), nullptr);
}

TEST_F(LabelDbTest, MissingAndEmptyFiles) {
  EXPECT_EQ(m_db.Load((m_dir.enginePath() + "absent.bin").c_str()), LABEL_DB_OPEN_FAILED);
  ASSERT_EQ(m_recorder.messages.size(), 1u);
  EXPECT_EQ(m_recorder.messages[0].find("ファイル \""), 0u);
  EXPECT_NE(m_recorder.messages[0].find("\" が開けませんでした。 : "), std::string::npos);
  EXPECT_TRUE(m_recorder.progress.empty());

  m_recorder.messages.clear();
  // Five bytes are one less than the smallest file, a 4-byte count and a 2-byte CRC.
  EXPECT_EQ(LoadPlain("12345"), LABEL_DB_SHORT);
  ASSERT_EQ(m_recorder.messages.size(), 1u);
  EXPECT_EQ(m_recorder.messages[0],
            "ラベル情報 \"" + Path() + "\" は壊れています。: code=0x00000002");
  EXPECT_EQ(m_recorder.progress.back(),
            std::make_pair(DWORD{LABEL_DB_PROGRESS_FAILED}, ULONG_PTR{0}));

  // No tables at all is a sound file.
  EXPECT_EQ(LoadPlain(Build({})), LABEL_DB_OK);
  EXPECT_EQ(m_db.GetTableCount(), 0u);
}

TEST_F(LabelDbTest, DamagedFilesGiveTheirCodes) {
  const std::string good = Build(Sample());
  // Any byte changed is found: by a CRC, or by an offset that no longer fits.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x40);
    // Which check fires first depends on the byte. Flipping this bit in byte 0 turns 3 tables into
    // 67, whose header would need 274 bytes in a file of 157.
    const DWORD code = LoadPlain(bad);
    EXPECT_TRUE(code == LABEL_DB_CRC || code == LABEL_DB_BROKEN || code == LABEL_DB_SHORT)
        << "byte " << i << " code " << code;
    EXPECT_EQ(m_db.GetTableCount(), 0u);
  }
  std::string crc = good;
  // The last byte belongs to the last entry's CRC, so every length and offset still fits and only
  // the CRC can fail.
  crc[good.size() - 1] ^= 1;
  EXPECT_EQ(LoadPlain(crc), LABEL_DB_CRC);

  EXPECT_EQ(LoadPlain(Build({{{"twice", 0, 0, 0, 0}, {"twice", 1, 1, 1, 1}}})), LABEL_DB_DUPLICATE);
  // The same name in two tables is fine.
  EXPECT_EQ(LoadPlain(Build({{{"same", 0, 0, 0, 0}}, {{"same", 1, 1, 1, 1}}})), LABEL_DB_OK);

  // A table count that the header cannot hold, with a sound CRC.
  std::string counted;
  // A thousand tables would need a header of 4006 bytes, while the file has 6.
  Put32(counted, 1000);
  PutCrc(counted, 0);
  EXPECT_EQ(LoadPlain(counted), LABEL_DB_BROKEN);
  // An entry length running past its block, all CRCs sound.
  const std::string longName = Build({{{"abc", 0, 0, 0, 0}}});
  // The entry takes 25 bytes from file position 20 to 45, but the cut file ends at 41. Both offset
  // lists and their CRCs lie before the cut and stay intact.
  std::string cut = longName.substr(0, longName.size() - 4);
  EXPECT_EQ(LoadPlain(cut), LABEL_DB_BROKEN);
  // A block shorter than 6 bytes.
  std::string header;
  Put32(header, 1);
  // Offset 10 is the size of this header, so it points exactly at the three bytes appended below.
  Put32(header, 10);
  PutCrc(header, 0);
  EXPECT_EQ(LoadPlain(header + "abc"), LABEL_DB_SHORT);
}

TEST_F(LabelDbTest, ProgressCanStopTheLoad) {
  m_recorder.stopAt = 0;  // the table count
  // The callback's nonzero answer comes back as the result of Load.
  EXPECT_EQ(LoadPlain(Build(Sample())), 99u);
  EXPECT_EQ(m_db.GetTableCount(), 0u);
  // Without this the old entries would shift the index that stopAt is compared with.
  m_recorder.progress.clear();
  // Index 0 is the table count and index 1 the first label.
  m_recorder.stopAt = 2;  // the second label
  EXPECT_EQ(LoadPlain(Build(Sample())), 99u);
  EXPECT_EQ(m_recorder.progress.back(),
            std::make_pair(DWORD{LABEL_DB_PROGRESS_FAILED}, ULONG_PTR{0}));
  // A load stopped by the callback still reports the failed stage, but gives no message.
  EXPECT_TRUE(m_recorder.messages.empty());
}

}  // namespace
