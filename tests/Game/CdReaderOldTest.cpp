// The older table readers, on tables built byte by byte here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Game/CdReader/BattleWordReader.h"
#include "Game/CdReader/CdReader1CRC.h"
#include "Game/CdReader/CdReader3.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Scrambles.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

using Bytes = std::string;

// Returned when the contents fail a check; a file with too few bytes gives 0x80070026 instead.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);
constexpr DWORD kLenMask = 0x01010101u * kTableScramble;

void Put32(Bytes& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}
void PutRecord(Bytes& b, WORD code, WORD shortOperand, DWORD operand) {
  b.push_back(static_cast<char>(code));
  b.push_back(static_cast<char>(code >> 8));
  b.push_back(static_cast<char>(shortOperand));
  b.push_back(static_cast<char>(shortOperand >> 8));
  Put32(b, operand);
}
// The section followed by its CRC-16, high byte first.
Bytes Closed(const Bytes& section) {
  // An empty section gets its two CRC bytes as well, which Table3 relies on and Table1 avoids.
  const WORD crc = Crc16Update(section.data(), section.size(), nullptr);
  return section + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}
// An older-table string: length XOR the length mask, bytes XOR mask.
void PutString(Bytes& b, const std::string& s, BYTE mask = kTableScramble) {
  // The length is masked with kLenMask whatever mask is given; mask applies to the text bytes
  // alone.
  Put32(b, static_cast<DWORD>(s.size()) ^ kLenMask);
  for (char c : s) b.push_back(static_cast<char>(c ^ mask));
}

struct Name {
  DWORD value;
  std::string name;
};
// Name table: plain bytes (for the CRC) and stored bytes.
void NameTable(const std::vector<Name>& names, Bytes* plain, Bytes* stored) {
  // Each record is a value, a length and the name. The value stays plain in both forms, and both
  // have equal size, so a size taken from the plain form also holds for the stored one.
  for (const Name& n : names) {
    Put32(*plain, n.value);
    Put32(*plain, static_cast<DWORD>(n.name.size()));
    *plain += n.name;
    Put32(*stored, n.value);
    Put32(*stored, static_cast<DWORD>(n.name.size()) ^ kLenMask);
    for (char c : n.name) stored->push_back(static_cast<char>(c ^ kTableScramble));
  }
}

Bytes Table3(const std::vector<Name>& a, const std::vector<Name>& b, const Bytes& code,
             const Bytes& data) {
  Bytes plainA, storedA, plainB, storedB;
  NameTable(a, &plainA, &storedA);
  NameTable(b, &plainB, &storedB);
  // The header is the tag and seven dwords, 32 bytes, or 34 with its CRC. Count and byte size
  // stand for each name table, followed by the code and data sizes; the sections come in the same
  // order.
  Bytes header = "SMK ";
  Put32(header, 0x10000);
  Put32(header, static_cast<DWORD>(a.size()));
  Put32(header, static_cast<DWORD>(plainA.size()));
  Put32(header, static_cast<DWORD>(b.size()));
  Put32(header, static_cast<DWORD>(plainB.size()));
  Put32(header, static_cast<DWORD>(code.size()));
  Put32(header, static_cast<DWORD>(data.size()));
  auto closedStored = [](const Bytes& plain, const Bytes& stored) {
    // The CRC covers the unscrambled names, so Closed runs on the plain bytes and its last two
    // bytes are put behind the stored ones.
    const Bytes c = Closed(plain);
    return stored + c.substr(plain.size());
  };
  return Closed(header) + closedStored(plainA, storedA) + closedStored(plainB, storedB) +
         Closed(code) + Closed(data);
}

Bytes Table2(const std::vector<Name>& a, const Bytes& code, const Bytes& data) {
  Bytes plain, stored;
  NameTable(a, &plain, &stored);
  Bytes header;
  // Here the byte size comes before the count, the reverse of Table3. The 16-byte header has no
  // tag, no section has a CRC and the names are written plain.
  Put32(header, static_cast<DWORD>(plain.size()));
  Put32(header, static_cast<DWORD>(a.size()));
  Put32(header, static_cast<DWORD>(code.size()));
  Put32(header, static_cast<DWORD>(data.size()));
  return header + plain + code + data;
}

Bytes Table1(const std::vector<DWORD>& index, const Bytes& code, const Bytes& data) {
  Bytes idx;
  for (DWORD v : index) Put32(idx, v);
  Bytes header;
  // The index has no count of its own, only its size: three entries are 12 bytes. The header is 12
  // bytes, or 14 with its CRC.
  Put32(header, static_cast<DWORD>(idx.size()));
  Put32(header, static_cast<DWORD>(code.size()));
  Put32(header, static_cast<DWORD>(data.size()));
  auto section = [](const Bytes& s) { return s.empty() ? s : Closed(s); };
  return Closed(header) + section(idx) + section(code) + section(data);
}

// Opens bytes written to a temporary file; the handle is closed by the object.
class TableFile {
 public:
  explicit TableFile(const Bytes& bytes) {
    std::string p = m_dir.write("t.tbl", bytes).string();
    for (char& c : p)
      if (c == '/') c = '\\';
    m_handle = CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~TableFile() {
    // The body runs before m_dir is destroyed, so the handle is closed before the directory object
    // goes. After Released the reader has closed the handle, and a second close could hit an
    // unrelated new handle with the same value.
    if (m_handle != INVALID_HANDLE_VALUE && !m_released) CloseHandle(m_handle);
  }
  HANDLE handle() const { return m_handle; }
  // The reader took the handle over (closed it).
  void Released() { m_released = true; }

 private:
  kptest::TempDir m_dir;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  bool m_released = false;
};

// Code: record 0 {1, 7, data 0}, record 1 {2, 0, no data}, record 2 {3, 9, 0x12345678}.
Bytes SampleCode() {
  Bytes c;
  PutRecord(c, 1, 7, 0);
  PutRecord(c, 2, 0, 0xFFFFFFFF);
  PutRecord(c, 3, 9, 0x12345678);
  return c;
}
Bytes SampleData() {
  Bytes d;
  // Four bytes of value, four of length and five of text: 13 in all, with the string at offset 4.
  Put32(d, 0xCAFEBABE);
  PutString(d, "hello");
  return d;
}

TEST(CdReader3Old, LoadsNamesCodeAndDataAndClosesTheHandle) {
  TableFile f(Table3({{16, "end"}, {8, "mid"}}, {{0, "top"}}, SampleCode(), SampleData()));
  CCdReader3 r;
  ASSERT_EQ(r.Load(f.handle()), S_OK);
  f.Released();
  EXPECT_EQ(r.GetCodeSize(), 24u);
  EXPECT_EQ(r.GetIndexCount(), 2u);
  ASSERT_EQ(r.GetNameCount(1), 1u);
  // Names keep file order, so "mid" stays second. A loaded record has value, length and text at 0,
  // 4 and 8, with the length and text already unscrambled.
  const BYTE* rec = r.GetNameRecord(0, 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(GetLe32(rec + 4), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 8), 3), "mid");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetNameRecord(1, 0) + 8), 3), "top");
  EXPECT_EQ(r.GetNameRecord(1, 1), nullptr);

  // Seek by index goes to the record the name's value gives.
  EXPECT_EQ(r.SeekIndex(0), 1);
  EXPECT_EQ(r.GetCode(), 3);
  EXPECT_EQ(r.SeekIndex(1), 1);
  EXPECT_EQ(r.GetCode(), 2);
  EXPECT_EQ(r.SeekIndex(2), 0);
  EXPECT_EQ(r.GetPosition(), 8);
}

TEST(CdReader3Old, AnyChangedByteIsBrokenDataAndEmptiesTheReader) {
  const Bytes good = Table3({{16, "end"}, {8, "mid"}}, {{0, "top"}}, SampleCode(), SampleData());
  // Every byte belongs to a section with a CRC or is part of a CRC, so no single change may get
  // through.
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    // f is not marked Released: a reader whose load fails leaves the handle open, and f closes it.
    TableFile f(bad);
    CCdReader3 r;
    const HRESULT hr = r.Load(f.handle());
    // A changed size may also make the file too short to read.
    EXPECT_TRUE(hr == kBroken || hr == static_cast<HRESULT>(0x80070026)) << "byte " << i;
    EXPECT_FALSE(r.IsLoaded()) << "byte " << i;
    EXPECT_EQ(r.GetCodeSize(), 0u);
  }
}

TEST(CdReader3Old, NameRecordsRunningPastTheirTableAreRefused) {
  // The name table says 1 record in 8 bytes, but the record's length asks for more.
  Bytes plain;
  Put32(plain, 0);
  Put32(plain, 100);
  Bytes stored;
  Put32(stored, 0);
  Put32(stored, 100 ^ kLenMask);
  Bytes header = "SMK ";
  for (DWORD v : {0x10000u, 1u, 8u, 0u, 0u, 0u, 0u}) Put32(header, v);
  // All CRCs are right, so only the bounds check on the length can refuse the table. The trailing
  // 200 bytes hold more than the 100 asked for, which keeps a short read from being the cause.
  const Bytes table = Closed(header) + stored + Closed(plain).substr(8) + Closed("") + Closed("") +
                      Closed("") + std::string(200, 'z');
  TableFile f(table);
  CCdReader3 r;
  EXPECT_EQ(r.Load(f.handle()), kBroken);
  EXPECT_FALSE(r.IsLoaded());
}

TEST(CdReader2Old, LoadsPlainNamesAndLeavesTheHandleOpen) {
  TableFile f(Table2({{16, "a"}, {0, "bc"}}, SampleCode(), SampleData()) + "T");
  CCdReader2 r;
  ASSERT_EQ(r.Load(f.handle()), S_OK);
  EXPECT_EQ(r.GetIndexCount(), 2u);
  EXPECT_EQ(r.SeekIndex(0), 1);
  EXPECT_EQ(r.GetCode(), 3);
  EXPECT_EQ(r.GetNameCount(1), 0u);
  // The handle is still ours, positioned right behind the table.
  char c = 0;
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(f.handle(), &c, 1, &done, nullptr));
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(c, 'T');

  // A header whose name records cannot fit is refused before any allocation.
  Bytes bad;
  // Two records need at least 16 bytes for their values and lengths, but the header gives 8. r
  // still holds the first table, so the check also shows that a failed load empties it.
  for (DWORD v : {8u, 2u, 0u, 0u}) Put32(bad, v);
  TableFile g(bad + std::string(8, '\0'));
  EXPECT_EQ(r.Load(g.handle()), kBroken);
  EXPECT_FALSE(r.IsLoaded());
}

TEST(CdReader1CRCOld, EmptySectionsHaveNoCrcAndTheIndexHoldsCodeOffsets) {
  {
    // 24 bytes of code make 16 and 0 valid offsets; 64 is not, though it loads without complaint
    // and fails only when sought.
    TableFile f(Table1({16, 0, 64}, SampleCode(), SampleData()));
    CCdReader1CRC r;
    ASSERT_EQ(r.Load(f.handle()), S_OK);
    EXPECT_EQ(r.GetIndexCount(), 3u);
    EXPECT_EQ(r.SeekIndex(0), 1);
    EXPECT_EQ(r.GetPosition(), 16);
    EXPECT_EQ(r.SeekIndex(1), 1);
    EXPECT_EQ(r.GetPosition(), 0);
    EXPECT_EQ(r.SeekIndex(2), 0);  // beyond the code block
    EXPECT_EQ(r.GetPosition(), 0);
    EXPECT_EQ(r.SeekIndex(3), 0);  // beyond the index
  }
  {
    // This file is the 14-byte header alone. It still counts as loaded, with a cursor that has no
    // record.
    TableFile f(Table1({}, "", ""));
    CCdReader1CRC r;
    ASSERT_EQ(r.Load(f.handle()), S_OK);
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_EQ(r.GetIndexCount(), 0u);
    EXPECT_EQ(r.Next(), 1);
    EXPECT_EQ(r.GetCode(), 0);
  }
  const Bytes good = Table1({8}, SampleCode(), SampleData());
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    TableFile f(bad);
    CCdReader1CRC r;
    const HRESULT hr = r.Load(f.handle());
    EXPECT_TRUE(hr == kBroken || hr == static_cast<HRESULT>(0x80070026)) << "byte " << i;
    EXPECT_FALSE(r.IsLoaded());
  }
}

// A header that announces more bytes than the file holds is refused with the
// short read's code before anything is allocated or read past the header.
TEST(CdReaderOld, HeadersAnnouncingMoreThanTheFileHoldsAreRefusedAfterTheHeader) {
  const Bytes code = SampleCode();
  const Bytes data = SampleData();
  struct Case {
    const char* name;
    Bytes bytes;
    size_t header;  // bytes read before the refusal
    CCdReaderBlock* reader;
  };
  CCdReader2 r2;
  CCdReader3 r3;
  CCdReader1CRC r1;
  // Raises the 32-bit header field at offset to value, and recloses the
  // header when it has a CRC of headerBytes.
  auto raise = [](Bytes b, size_t offset, DWORD value, size_t headerBytes) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<char>(value >> (8 * i));
    // The old CRC is cut out and a fresh one put in; otherwise the header would be refused as
    // broken and not for its sizes.
    if (headerBytes != 0) b = Closed(b.substr(0, headerBytes)) + b.substr(headerBytes + 2);
    return b;
  };
  const Bytes t2 = Table2({{0, "a"}}, code, data);
  const Bytes t3 = Table3({{0, "a"}}, {}, code, data);
  const Bytes t1 = Table1({0}, code, data);
  // Offsets in the headers: 12 and 8 are the data size of t2 and t1, 24 the code size of t3. The
  // expected positions 16, 34 and 14 are the header sizes, CRC included where there is one.
  const Case cases[] = {
      {"older data size of 1 GiB", raise(t2, 12, 0x40000000, 0), 16, &r2},
      {"older table cut by a byte", t2.substr(0, t2.size() - 1), 16, &r2},
      {"SMK code size of 2 GiB", raise(t3, 24, 0x7FFFFF00, 32), 34, &r3},
      {"SMK table cut by a byte", t3.substr(0, t3.size() - 1), 34, &r3},
      {"indexed data size of 1 GiB", raise(t1, 8, 0x40000000, 12), 14, &r1},
      {"indexed table cut by a byte", t1.substr(0, t1.size() - 1), 14, &r1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFile f(c.bytes);
    EXPECT_EQ(c.reader->Load(f.handle()), static_cast<HRESULT>(0x80070026));
    EXPECT_FALSE(c.reader->IsLoaded());
    LARGE_INTEGER zero = {}, position = {};
    ASSERT_TRUE(SetFilePointerEx(f.handle(), zero, &position, FILE_CURRENT));
    EXPECT_EQ(static_cast<size_t>(position.QuadPart), c.header);
  }
}

TEST(CdReaderOldCursor, WalksRecordsAndReadsData) {
  TableFile f(Table1({}, SampleCode(), SampleData()));
  CCdReader1CRC r;
  ASSERT_EQ(r.Load(f.handle()), S_OK);

  EXPECT_EQ(r.GetCode(), 1);
  EXPECT_EQ(r.GetRecordWord(1), 7);
  EXPECT_EQ(r.Next(), 0);
  EXPECT_EQ(r.Next(), 0);
  EXPECT_EQ(r.GetRecordDword(1), 0x12345678u);
  EXPECT_EQ(r.Next(), 1);
  EXPECT_EQ(r.GetPosition(), 0);

  r.SetPosition(24 + 8);
  EXPECT_EQ(r.GetPosition(), 0);
  r.SetPosition(16);
  EXPECT_EQ(r.GetCode(), 3);
  // An operand beyond the data block begins nothing.
  EXPECT_EQ(r.TryBeginParams(), 0);

  r.SetPosition(0);
  ASSERT_EQ(r.TryBeginParams(), 1);
  EXPECT_EQ(r.ReadParam(), 0xCAFEBABEu);
  r.SetPosition(8);
  EXPECT_EQ(r.TryBeginParams(), 0);  // no data: the position stays
  EXPECT_EQ(r.GetDataPosition(), 4u);

  char text[6];
  // "hello" needs 6 bytes with its terminator. One byte too few is refused, but capacity then
  // tells the size needed.
  DWORD capacity = 5;
  EXPECT_EQ(r.ReadString(text, &capacity, kTableScramble), E_INVALIDARG);
  EXPECT_EQ(capacity, 6u);
  EXPECT_EQ(r.GetDataPosition(), r.GetDataSize());  // moved past the string anyway

  // The failed read has moved past the string, so getting it again means starting at the record's
  // data and skipping the 4-byte value.
  r.SetPosition(0);
  r.TryBeginParams();
  r.ReadParam();
  capacity = sizeof text;
  EXPECT_EQ(r.ReadString(text, &capacity, kTableScramble), S_OK);
  EXPECT_EQ(capacity, 6u);
  EXPECT_STREQ(text, "hello");

  // Past the end: a value reads 0, a string is broken data.
  EXPECT_EQ(r.ReadParam(), 0u);
  capacity = sizeof text;
  EXPECT_EQ(r.ReadString(text, &capacity, kTableScramble), kBroken);

  // Loading by name is not offered by this reader, and the attempt still drops the table it held.
  EXPECT_EQ(r.Load("anything"), E_NOTIMPL);
  EXPECT_FALSE(r.IsLoaded());
}

TEST(CdReaderOldCursor, StringLengthsOfZeroOrLessGiveCapacityZero) {
  Bytes data;
  PutString(data, "");
  Put32(data, 0xFFFFFFF0u ^ kLenMask);     // negative length
  PutString(data, "toolongforthebuffer");  // runs past a truncated block below
  Bytes code;
  PutRecord(code, 1, 0, 0);
  // Cuts 4 of the 19 text bytes: the lengths stand at 0, 4 and 8, then come 15 bytes where 19 are
  // announced.
  const Bytes truncated = data.substr(0, data.size() - 4);
  TableFile f(Table1({}, code, truncated));
  CCdReader1CRC r;
  ASSERT_EQ(r.Load(f.handle()), S_OK);
  ASSERT_EQ(r.TryBeginParams(), 1);
  char text[8] = "xxxxxxx";
  DWORD capacity = sizeof text;
  EXPECT_EQ(r.ReadString(text, &capacity, kTableScramble), S_OK);
  EXPECT_EQ(capacity, 0u);
  EXPECT_STREQ(text, "");
  capacity = sizeof text;
  // 0xFFFFFFF0 is -16 as a signed number; it is treated as an empty text and moves past its 4
  // length bytes alone, so the position is 8 after both.
  EXPECT_EQ(r.ReadString(text, &capacity, kTableScramble), S_OK);
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(r.GetDataPosition(), 8u);
  capacity = sizeof text;
  // The buffer is too small as well, but running past the data takes precedence, so the result is
  // broken data and not E_INVALIDARG.
  EXPECT_EQ(r.ReadString(text, &capacity, kTableScramble), kBroken);
  EXPECT_EQ(r.GetDataPosition(), r.GetDataSize());
}

// Word-record data: id, unused, count, texts.
void PutWord(Bytes& d, DWORD id, const std::vector<std::string>& texts) {
  Put32(d, id);
  Put32(d, 0xDEADBEEF);
  Put32(d, static_cast<DWORD>(texts.size()));
  for (const auto& t : texts) PutString(d, t);
}

TEST(BattleWordReader, WalksRecordsByCodeAndFollowsIndexReferences) {
  Bytes data;
  PutWord(data, 11, {"one", "two"});
  const DWORD second = static_cast<DWORD>(data.size());
  PutWord(data, 22, {"a", "bb", "ccc"});
  Bytes code;
  // The reader passes over codes 0, 3 and 5, returns a word for 1 and 2, and follows 4 through the
  // index.
  PutRecord(code, 0, 0, 0);
  PutRecord(code, 1, 0, 0);  // word 11
  PutRecord(code, 3, 0, 0);
  PutRecord(code, 4, 0, 0);  // refers to index 0: the record at offset 48
  PutRecord(code, 5, 0, 0);
  PutRecord(code, 0, 0, 0);
  PutRecord(code, 2, 0, second);  // word 22, reached again directly
  // 48 is 6 records of 8 bytes, so index 0 names the last record.
  TableFile f(Table1({48}, code, data));
  CCdReader1CRC table;
  ASSERT_EQ(table.Load(f.handle()), S_OK);

  CBattleWordReader reader(&table);
  SBattleWordRecord w;
  ASSERT_EQ(reader.ReadNextWord(&w), S_OK);
  EXPECT_EQ(w.id, 11u);
  EXPECT_EQ(w.textCount, 2u);
  EXPECT_STREQ(w.text[0], "one");
  EXPECT_STREQ(w.text[1], "two");
  EXPECT_EQ(w.textLength[1], 3u);
  EXPECT_STREQ(w.text[2], "");
  EXPECT_EQ(w.textLength[2], 0u);

  ASSERT_EQ(reader.ReadNextWord(&w), S_OK);  // through the reference
  EXPECT_EQ(w.id, 22u);
  EXPECT_EQ(w.textCount, 3u);
  EXPECT_STREQ(w.text[2], "ccc");
  // The referring record is at 24. Its target is the last record, so staying there would end the
  // walk after this word.
  EXPECT_EQ(table.GetPosition(), 32);  // back behind the referring record

  ASSERT_EQ(reader.ReadNextWord(&w), S_OK);
  EXPECT_EQ(w.id, 22u);
  EXPECT_EQ(reader.ReadNextWord(&w), S_FALSE);
  // S_FALSE is a success code; the end can be asked for again without wrapping to the first
  // record.
  EXPECT_EQ(reader.ReadNextWord(&w), S_FALSE);
}

TEST(BattleWordReader, BrokenRecordsAreRefused) {
  struct Case {
    const char* what;
    Bytes code;
    Bytes data;
    std::vector<DWORD> index;
  };
  std::vector<Case> cases;
  {
    Bytes d;
    PutWord(d, 1, {"a", "b", "c", "d"});
    Bytes c;
    PutRecord(c, 1, 0, 0);
    cases.push_back({"four texts", c, d, {}});
  }
  {
    Bytes d;
    PutWord(d, 1, {std::string(45, 'x')});
    Bytes c;
    PutRecord(c, 1, 0, 0);
    cases.push_back({"text of 45 bytes", c, d, {}});
  }
  {
    Bytes c;
    PutRecord(c, 6, 0, 0);
    cases.push_back({"unknown code", c, "", {}});
  }
  {
    Bytes c;
    // Index 0 leads back to offset 0, this very record, so following references without a limit
    // would never end.
    PutRecord(c, 4, 0, 0);  // refers to itself
    cases.push_back({"reference loop", c, "", {0}});
  }
  {
    Bytes c;
    PutRecord(c, 4, 3, 0);
    cases.push_back({"reference beyond the index", c, "", {0}});
  }
  {
    Bytes c;
    PutRecord(c, 2, 0, 0xFFFFFFFF);
    cases.push_back({"word without data", c, "", {}});
  }
  for (const Case& k : cases) {
    TableFile f(Table1(k.index, k.code, k.data));
    CCdReader1CRC table;
    // The table itself must load, CRCs and all, so that the failure can come only from the word
    // reader.
    ASSERT_EQ(table.Load(f.handle()), S_OK) << k.what;
    CBattleWordReader reader(&table);
    SBattleWordRecord w;
    const HRESULT hr = reader.ReadNextWord(&w);
    // S_FALSE would not pass here, so a broken record cannot be mistaken for the end of the table.
    EXPECT_TRUE(FAILED(hr)) << k.what;
  }
}

}  // namespace

#include "Game/CdReader/ParamAccess.h"

namespace {

// One block, as the parameter reader lays a stack out: count, item pointer, item.
SParamStackFactor* MakeStack(INT32 value) {
  // The item lies in the same block behind its pointer, so one free releases the whole. MakeStack
  // does not keep the block: it goes over to PushArgStack or Attach, and the test frees none
  // itself.
  constexpr size_t kHead = sizeof(INT_PTR) + sizeof(SParamItem*);
  auto* block = static_cast<BYTE*>(std::malloc(kHead + sizeof(SParamItem)));
  auto* stack = reinterpret_cast<SParamStackFactor*>(block);
  stack->count = 1;
  auto* item = reinterpret_cast<SParamItem*>(block + kHead);
  item->kind = kParamInt;
  item->value = value;
  stack->Items()[0] = item;
  return stack;
}

TEST(ParamAccessOld, LoadsBothTablesAndMovesTheCursorsTogether) {
  // Three records in each table, so that a position valid in one is valid in the other; codes 7 to
  // 9 tell the second from the first.
  Bytes secondCode;
  PutRecord(secondCode, 7, 0, 0);
  PutRecord(secondCode, 8, 0, 0);
  PutRecord(secondCode, 9, 0, 0);
  TableFile code(Table3({}, {}, SampleCode(), SampleData()));
  TableFile second(Table3({}, {}, secondCode, ""));
  CParamAccess access;
  ASSERT_EQ(access.Load(code.handle(), second.handle(), 0), S_OK);
  code.Released();
  second.Released();
  EXPECT_TRUE(access.HasSecond());
  EXPECT_EQ(access.Next(), 0);
  EXPECT_EQ(access.GetCode(), 2);
  EXPECT_EQ(access.GetSecond().GetCode(), 8);
  access.SetPosition(16);
  EXPECT_EQ(access.GetSecond().GetCode(), 9);

  access.PushArgStack(MakeStack(1));
  access.PushArgStack(MakeStack(2));
  ASSERT_EQ(access.GetArgStackCount(), 2u);
  EXPECT_EQ(access.GetArgStack(0)->GetItem(0)->value, 2);  // innermost first
  access.PopArgStack();
  EXPECT_EQ(access.GetArgStack(0)->GetItem(0)->value, 1);

  CParamCtrl ctrl(&access);
  ctrl.Attach(MakeStack(5));
  EXPECT_EQ(ctrl.GetStack()->GetItem(0)->value, 5);
  ctrl.Release();
  EXPECT_EQ(ctrl.GetStack(), nullptr);

  // A broken second table empties both and the argument stacks.
  Bytes broken = Table3({}, {}, secondCode, "");
  // Byte 10 is in the header, so its CRC no longer matches.
  broken[10] ^= 1;
  TableFile code2(Table3({}, {}, SampleCode(), SampleData()));
  TableFile bad(broken);
  // One argument stack is still pushed from above, and access still holds the first pair of
  // tables, so the checks below show that a failure in the second table clears all of it.
  EXPECT_EQ(access.Load(code2.handle(), bad.handle(), 0), kBroken);
  code2.Released();  // the code table was read (and its handle closed) first
  EXPECT_FALSE(access.IsLoaded());
  EXPECT_FALSE(access.HasSecond());
  EXPECT_EQ(access.GetArgStackCount(), 0u);

  TableFile code3(Table3({}, {}, SampleCode(), SampleData()));
  // An invalid second handle means there is no second table and is not an error.
  ASSERT_EQ(access.Load(code3.handle(), INVALID_HANDLE_VALUE, 0), S_OK);
  code3.Released();
  EXPECT_FALSE(access.HasSecond());
}

}  // namespace
