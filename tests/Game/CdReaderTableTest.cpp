// Data tables (CCdReader3Factor): loading, name look-ups and the refusal of
// broken tables, on tables written by the cd3 writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/VpakWriter.h"
#include "tests/Game/CdReaderTestSupport.h"

namespace {

using namespace cd3test;

// Table bytes come from two places: Compile turns the text form into well-formed tables, and
// RawTable builds ones whose fields can lie while the CRCs still hold. They are written to a
// temporary folder and loaded through LoadBytes, or through OpenForRead and Load directly where
// the fate of the handle is itself checked. A successful load takes over the handle, a failed one
// leaves it to the caller, and a refused table must end up empty rather than half filled. The
// archive case goes by name instead, through the data folder set for the process.
const char8_t kNamesSource[] =
    u8R"(
label abc
cmd 1 (int 1)
label abcd
label Start
cmd 2 (str "x")
call 呼び出し
label zz
cmd 3 ()
return back
)";

// Takes the length from the record, since the name table stores names by length with no terminator
// after them.
std::string NameOf(const SCd3NameRecord* r) { return std::string(r->GetName(), r->length); }

TEST(CdReaderTable, LoadsNamesCodeAndData) {
  kptest::TempDir dir;
  CCdReader3Factor table;
  const std::string bytes = Compile(kNamesSource);
  dir.write("table.cd3", bytes);
  HANDLE file = OpenForRead(dir, "table.cd3");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(table.Load(file, static_cast<DWORD>(bytes.size())), S_OK);
  // CloseHandle must fail here because Load has already closed the handle; a caller that closed it
  // again after S_OK would act on a dead handle.
  EXPECT_FALSE(CloseHandle(file)) << "a successful load closes the handle";

  // Commands and their parameters take one 8-byte record each: two for cmd 1 and its int, two for
  // cmd 2 and its string, one for cmd 3, so 5 * 8 = 40 bytes.
  EXPECT_EQ(table.GetCodeSize(), 5u * 8);
  // The text "x" takes one byte, so no terminator is stored with it.
  EXPECT_EQ(table.GetDataSize(), 1u);
  EXPECT_EQ(table.GetData(), table.GetCode() + table.GetCodeSize());
  EXPECT_EQ(table.GetLabelCount(), 4);
  // Sorted by unsigned bytes: upper case before lower case, prefix first.
  ASSERT_NE(table.GetLabelRecord(3), nullptr);
  EXPECT_EQ(NameOf(table.GetLabelRecord(0)), "Start");
  EXPECT_EQ(NameOf(table.GetLabelRecord(1)), "abc");
  EXPECT_EQ(NameOf(table.GetLabelRecord(2)), "abcd");
  EXPECT_EQ(NameOf(table.GetLabelRecord(3)), "zz");
  // With four labels the valid indexes are 0 to 3; the first one past them gives null instead of a
  // stray record.
  EXPECT_EQ(table.GetLabelRecord(4), nullptr);

  // Look-ups return byte offsets into the code, not record numbers. abc stands before the first
  // command at 0, abcd and Start share 16 after its two records, and zz follows two more at 32.
  EXPECT_EQ(table.LookupLabel("abc"), 0);
  EXPECT_EQ(table.LookupLabel("abcd"), 16);
  // A prefix of a stored name and a longer name that begins with one must both miss, so the
  // comparison has to cover the length as well as the bytes.
  EXPECT_EQ(table.LookupLabel("ab"), -1);
  EXPECT_EQ(table.LookupLabel("abcde"), -1);
  EXPECT_EQ(table.LookupLabel("Start"), 16);
  EXPECT_EQ(table.LookupLabel("start"), -1);
  EXPECT_EQ(table.LookupLabel("zz"), 32);
  EXPECT_EQ(table.LookupCallLabel("呼び出し"), 32);
  // Labels, call labels and return labels are separate name spaces: abc exists as a label only, so
  // the call look-up misses it.
  EXPECT_EQ(table.LookupCallLabel("abc"), -1);
  // back is bound after the last record, at 40, which equals the code size.
  EXPECT_EQ(table.LookupReturnLabel("back"), 40);
  EXPECT_EQ(table.LookupReturnLabel("zz"), -1);

  // The string parameter's text stays scrambled in the data block.
  EXPECT_EQ(table.GetData()[0], static_cast<BYTE>('x' ^ kTableScramble));
}

TEST(CdReaderTable, EmptyTableLoads) {
  kptest::TempDir dir;
  CCdReader3Factor table;
  // An empty source still gives a table with a header and closed sections, so it counts as loaded;
  // only the sizes and name counts are zero.
  ASSERT_EQ(LoadBytes(dir, Compile(""), &table), S_OK);
  EXPECT_TRUE(table.IsLoaded());
  EXPECT_EQ(table.GetCodeSize(), 0u);
  EXPECT_EQ(table.GetDataSize(), 0u);
  EXPECT_EQ(table.GetLabelRecord(0), nullptr);
  EXPECT_EQ(table.LookupLabel("a"), -1);
  EXPECT_EQ(table.LookupCallLabel("a"), -1);
  EXPECT_EQ(table.LookupReturnLabel("a"), -1);
  EXPECT_EQ(table.LookupLabel(""), -1);
}

TEST(CdReaderTable, ReloadReplacesAndSecondOverloadEmpties) {
  kptest::TempDir dir;
  CCdReader3Factor table;
  ASSERT_EQ(LoadBytes(dir, Compile(kNamesSource), &table), S_OK);
  // Loading into a table already in use must drop all of the earlier names, not merge them: abc
  // and the call label are gone afterwards.
  ASSERT_EQ(LoadBytes(dir, Compile("label other\nrec 7 0 {u32 1}"), &table), S_OK);
  EXPECT_EQ(table.GetLabelCount(), 1);
  EXPECT_EQ(table.LookupLabel("abc"), -1);
  EXPECT_EQ(table.LookupLabel("other"), 0);
  EXPECT_EQ(table.LookupCallLabel("呼び出し"), -1);
  EXPECT_EQ(table.GetCodeSize(), 8u);
  EXPECT_EQ(table.GetDataSize(), 4u);

  // This overload loads nothing, yet it still empties the table, so the contents of the previous
  // load do not survive the E_NOTIMPL.
  EXPECT_EQ(table.Load(INVALID_HANDLE_VALUE), E_NOTIMPL);
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(table.GetCodeSize(), 0u);
  EXPECT_EQ(table.LookupLabel("other"), -1);
}

// Every byte of the table lies in a CRC-closed section (the header, a name
// table, the code or the data block, or a stored CRC): changing any of them
// must refuse the table. Only bytes after the data block's CRC are not read.
TEST(CdReaderTable, EveryChangedByteIsRefused) {
  kptest::TempDir dir;
  const std::string good = Compile(
      u8R"(
label a
label bb
cmd 0x10 (int 7, str "テキスト", var 3)
call c
rec 2 0 {u32 5 6}
return r
)");
  ASSERT_FALSE(good.empty());
  const std::string file = good + "xyz";  // trailing bytes, not part of the table
  // Three patterns per byte: all bits, the lowest bit alone and the highest bit alone, so both
  // wide and single-bit changes are tried.
  for (BYTE flip : {BYTE{0xFF}, BYTE{0x01}, BYTE{0x80}}) {
    for (size_t i = 0; i < file.size(); ++i) {
      std::string bad = file;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      // A fresh table for each byte, so that the emptiness checked below cannot be left over from
      // an earlier refusal.
      CCdReader3Factor table;
      HRESULT hr = LoadBytes(dir, bad, &table);
      if (i < good.size()) {
        EXPECT_EQ(hr, kBroken) << "byte " << i << " flip " << int(flip);
        EXPECT_FALSE(table.IsLoaded());
        EXPECT_EQ(table.GetCode(), nullptr);
        EXPECT_EQ(table.GetLabelCount(), 0);
      } else {
        EXPECT_EQ(hr, S_OK) << "byte " << i;
        // Both labels stand before the first command, so bb is bound to offset 0 like a.
        EXPECT_EQ(table.LookupLabel("bb"), 0);
      }
    }
  }
}

TEST(CdReaderTable, ReadFailureKeepsHandleOpen) {
  kptest::TempDir dir;
  const std::string good = Compile("rec 1 2 {u32 1 2 3 4}");
  // The data block is 16 bytes followed by a 2-byte CRC; cutting 5 bytes removes the CRC and the
  // last 3 data bytes. The read itself then comes up short, which is reported as end of file and
  // not as a broken table.
  const std::string cut = good.substr(0, good.size() - 5);
  dir.write("table.cd3", cut);
  HANDLE file = OpenForRead(dir, "table.cd3");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CCdReader3Factor table;
  // The caller claims the full size; the file ends inside the data block.
  EXPECT_EQ(table.Load(file, static_cast<DWORD>(good.size())),
            HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_TRUE(CloseHandle(file)) << "a failed load leaves the handle open";
}

// Tables whose every CRC is right but whose layout is not.
TEST(CdReaderTable, RefusesLayoutsOutsideTheTable) {
  struct Case {
    const char* what;
    RawTable table;
    DWORD sizeLimit;  // 0: the file's length
  };
  // Gives each case its own valid table to spoil: a at 0, b at 8, two records (16 bytes) of code
  // and 4 bytes of data, 90 bytes in the file.
  auto base = [] {
    RawTable t;
    t.names[0] = {{0, "a", 1}, {8, "b", 1}};
    t.code = Record(1, 0, 0) + Record(2, 0, 0);
    t.data = "data";
    return t;
  };
  std::vector<Case> cases;
  {
    Case c{"data block larger than the member", base(), 0};
    // Added up in 32 bits, the other 86 bytes and this size wrap to 70, which would seem to fit
    // the 90-byte file.
    c.table.dataSize = 0xFFFFFFF0u;
    cases.push_back(c);
  }
  {
    Case c{"sizes that wrap around in 32 bits", base(), 0};
    // The real sizes of these two tables are 0 and the false ones add up to 2^32, so a 32-bit
    // total would come out unchanged.
    c.table.sizes[1] = 0x80000000u;
    c.table.sizes[2] = 0x80000000u;
    cases.push_back(c);
  }
  {
    // The file is whole, but the stated size of 20 bytes does not even cover the 40-byte header.
    Case c{"member size smaller than the table", base(), 20};
    cases.push_back(c);
  }
  {
    Case c{"more names than the table can hold", base(), 0};
    // At 8 bytes or more per name this count needs at least 2^33 bytes, a product that becomes 0
    // in 32 bits.
    c.table.counts[0] = 0x40000000u;
    cases.push_back(c);
  }
  {
    Case c{"name length past the table", base(), 0};
    c.table.names[0][1].length = 200;
    cases.push_back(c);
  }
  {
    Case c{"name length wrapping around", base(), 0};
    // The second record starts at 9 and its name at 17; adding this length in 32 bits gives 10,
    // which looks as if it were inside the 18-byte table.
    c.table.names[0][1].length = 0xFFFFFFF9u;
    cases.push_back(c);
  }
  {
    Case c{"count smaller than the records", base(), 0};
    c.table.counts[0] = 1;
    cases.push_back(c);
  }
  {
    Case c{"count larger than the records", base(), 0};
    c.table.counts[0] = 3;
    // The stored length stays 1, so the eight added bytes lie behind the second record, just
    // enough for the value and length fields of a third.
    c.table.names[0][1].name += std::string(8, 'x');
    cases.push_back(c);
  }
  {
    Case c{"code size not a whole number of records", base(), 0};
    c.table.code += "abc";
    cases.push_back(c);
  }
  {
    Case c{"name bound past the end of the code", base(), 0};
    // The code is 16 bytes long. 24 is a whole number of records, so only the range check can
    // refuse it; 16 itself would be allowed.
    c.table.names[0][1].value = 24;
    cases.push_back(c);
  }
  {
    Case c{"name bound inside a record", base(), 0};
    c.table.names[0][1].value = 4;
    cases.push_back(c);
  }
  {
    Case c{"names out of order", base(), 0};
    std::swap(c.table.names[0][0], c.table.names[0][1]);
    cases.push_back(c);
  }
  {
    Case c{"a name twice", base(), 0};
    // The names must rise strictly: equal neighbours would leave a look-up with two offsets, 0 and
    // 8, for one name.
    c.table.names[0][1].name = "a";
    cases.push_back(c);
  }

  kptest::TempDir dir;
  {
    CCdReader3Factor table;
    // Without this check a fault in the base table would make every case below pass for the wrong
    // reason.
    ASSERT_EQ(LoadBytes(dir, base().Bytes(), &table), S_OK) << "the base table is valid";
    EXPECT_EQ(table.LookupLabel("b"), 8);
  }
  for (const Case& c : cases) {
    CCdReader3Factor table;
    EXPECT_EQ(LoadBytes(dir, c.table.Bytes(), &table, c.sizeLimit ? c.sizeLimit : 0xFFFFFFFFu),
              kBroken)
        << c.what;
    EXPECT_FALSE(table.IsLoaded()) << c.what;
  }
}

// A label after the last command has offset 8 in 8 bytes of code: one past the last record is a
// valid position, anything beyond it is not.
TEST(CdReaderTable, BindingToTheEndOfTheCodeIsAllowed) {
  kptest::TempDir dir;
  CCdReader3Factor table;
  ASSERT_EQ(LoadBytes(dir, Compile("cmd 1 ()\nlabel end"), &table), S_OK);
  EXPECT_EQ(table.LookupLabel("end"), 8);
}

TEST(CdReaderTable, LoadFromArchiveAndLooseFile) {
  kptest::TempDir dir;
  // The data folder is process-wide state, so it is set back to empty at the end of the test.
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));

  const std::string inArchive = Compile("label fromArchive\nrec 1 0 none");
  CVpakWriter writer;
  ASSERT_EQ(writer.AddBytes("t.cd3", inArchive.data(), inArchive.size()), S_OK);
  ASSERT_EQ(writer.AddBytes("other.bin", "abc", 3), S_OK);
  ASSERT_EQ(writer.Write((dir.enginePath() + "pack.arc").c_str()), S_OK);

  CCdReader3Factor table;
  ASSERT_EQ(LoadCd3FromArchive(&table, "t.cd3", "pack.arc"), S_OK);
  EXPECT_EQ(table.LookupLabel("fromArchive"), 0);

  // A loose file of the same name wins.
  dir.write("pack/t.cd3", Compile("label loose\nrec 1 0 none"));
  ASSERT_EQ(LoadCd3FromArchive(&table, "t.cd3", "pack.arc"), S_OK);
  EXPECT_EQ(table.LookupLabel("loose"), 0);
  EXPECT_EQ(table.LookupLabel("fromArchive"), -1);

  // A member that is not a table, and one that exists nowhere. A table that
  // cannot be read names the file read: the member of the archive, or the
  // loose file read in its place.
  EXPECT_EQ(LoadCd3FromArchive(&table, "other.bin", "pack.arc"), kBroken);
  EXPECT_FALSE(table.IsLoaded());
  SDataFileFailure named = TakeDataFileFailure(kBroken);
  EXPECT_EQ(named.path, dir.enginePath() + "pack.arc");
  EXPECT_EQ(named.member, "other.bin");
  dir.write("pack/empty.cd3", "");
  EXPECT_TRUE(FAILED(LoadCd3FromArchive(&table, "empty.cd3", "pack.arc")));
  named = TakeAnyDataFileFailure();
  EXPECT_EQ(named.path, dir.enginePath() + "pack\\empty.cd3");
  EXPECT_EQ(named.member, "");
  // A good table is loaded first so that the IsLoaded check below shows the failed load emptied
  // it.
  ASSERT_EQ(LoadCd3FromArchive(&table, "t.cd3", "pack.arc"), S_OK);
  EXPECT_TRUE(FAILED(LoadCd3FromArchive(&table, "missing.cd3", "pack.arc")));
  EXPECT_FALSE(table.IsLoaded());

  SetDataFolder("");
}

}  // namespace
