// The cd3 writer and its text form: compiling, printing back and the
// guarantee that a printed table compiles to the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Game/CdReader/Cd3Writer.h"
#include "tests/Game/CdReaderTestSupport.h"

namespace {

using namespace cd3test;
using kp::cd3::DumpStyle;
using kp::cd3::Table;

// Sources with Japanese text go in as UTF-8 bytes, whatever charset the compiler gives plain
// literals.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::vector<BYTE> Bytes(const Table& table) {
  std::vector<BYTE> out;
  std::string error;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &out, &error)) << error;
  return out;
}

// Dumps, compiles the dump and compares the bytes; returns the dump.
std::string RoundTrip(const Table& table, DumpStyle style = DumpStyle::kAuto) {
  // Written bytes are compared instead of the tables because the writer sorts names, so tables
  // that differ only in name order count as equal.
  std::string text, error;
  EXPECT_TRUE(kp::cd3::DumpText(table, style, &text, &error)) << error;
  Table back;
  EXPECT_TRUE(kp::cd3::CompileText(text, &back, &error)) << error << "\n" << text;
  EXPECT_EQ(Bytes(back), Bytes(table)) << text;
  return text;
}

Table CompileOk(const std::string& source) {
  Table table;
  std::string error;
  EXPECT_TRUE(kp::cd3::CompileText(source, &table, &error)) << error;
  return table;
}

TEST(Cd3Writer, CompilesRecordsNamesAndData) {
  Table t =
      CompileOk(U8(u8R"(
# comment
label start            # bound to record 0
cmd 0x0102 op=3 (int -1, str "表", var 0x8001, arg 2, argstr 1, cell 7, code 9,
                 dref @tbl+4, str "")
call "名前 with space"
rec 0xFFFF 65535 none
data { @tbl: u32 1 2, u16 0x1234 u8 255 -1 text "ab" xtext "c" lstr "de" hex "00 ff" }
rec 1 0 {u8 9}
return r
)"));
  // One record for the cmd, nine for its parameters and two for the rec lines; label, call, return
  // and data add none.
  ASSERT_EQ(t.code.size(), 12u);
  EXPECT_EQ(t.code[0].code, 0x0102);
  // For a command the short operand holds the parameter count; op= goes to the 32-bit operand.
  EXPECT_EQ(t.code[0].shortOperand, 9);
  EXPECT_EQ(t.code[0].operand, 3u);
  const WORD codes[] = {4, 5, 6, 7, 8, 9, 2, 3, 5};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t.code[1 + i].code, codes[i]) << i;
  EXPECT_EQ(t.code[1].operand, 0xFFFFFFFFu);
  // "表" is 0x95 0x5C in CP932, stored scrambled at the start of the data.
  EXPECT_EQ(t.code[2].shortOperand, 2);
  EXPECT_EQ(t.code[2].operand, 0u);
  ASSERT_GE(t.data.size(), 2u);
  EXPECT_EQ(t.data[0], 0x95 ^ kTableScramble);
  EXPECT_EQ(t.data[1], 0x5C ^ kTableScramble);
  // var and code keep their value in the 16-bit short operand, int, arg and dref in the operand;
  // str uses both, for length and data offset.
  EXPECT_EQ(t.code[3].shortOperand, 0x8001);
  EXPECT_EQ(t.code[4].operand, 2u);
  EXPECT_EQ(t.code[7].shortOperand, 9);
  EXPECT_EQ(t.code[8].operand, 2u + 4) << "@tbl is defined after the two text bytes";
  EXPECT_EQ(t.code[9].shortOperand, 0);
  EXPECT_EQ(t.code[9].operand, 0xFFFFFFFFu);
  EXPECT_EQ(t.code[10].code, 0xFFFF);
  EXPECT_EQ(t.code[10].operand, 0xFFFFFFFFu);
  // In source order: 2 scrambled bytes of "表", 8 for u32, 2 for u16, 2 for u8 (-1 becomes 255),
  // plain "ab", scrambled "c", a length byte with "de", and the hex pair. That makes 22, the
  // offset where the last rec's 9 lands.
  const std::vector<BYTE> data = {0x95 ^ 0xA5, 0x5C ^ 0xA5, 1,    0,    0,   0,    2,   0,
                                  0,           0,           0x34, 0x12, 255, 255,  'a', 'b',
                                  'c' ^ 0xA5,  2,           'd',  'e',  0,   0xFF, 9};
  EXPECT_EQ(t.data, data);
  EXPECT_EQ(t.code[11].operand, 22u);

  ASSERT_EQ(t.names[kp::cd3::kLabelTable].size(), 1u);
  EXPECT_EQ(t.names[kp::cd3::kLabelTable][0].value, 0u);
  ASSERT_EQ(t.names[kp::cd3::kCallTable].size(), 1u);
  EXPECT_EQ(t.names[kp::cd3::kCallTable][0].name, "名前 with space");
  // A name's value is the byte offset of the next record: ten 8-byte records precede call, giving
  // 80. The return name follows all twelve, and 96, the end of the code, is a valid target.
  EXPECT_EQ(t.names[kp::cd3::kCallTable][0].value, 80u);
  EXPECT_EQ(t.names[kp::cd3::kReturnTable][0].value, 96u);
  RoundTrip(t);
}

TEST(Cd3Writer, PadsALengthPrefixedTextToItsSize) {
  // The size counts the length byte: 6 is one length byte, two of text and three zeros, and 1
  // leaves room only for a length of 0.
  Table t = CompileOk("data { lstrpad 6 \"ab\" lstrpad 1 \"\" u8 9 }");
  const std::vector<BYTE> data = {2, 'a', 'b', 0, 0, 0, 0, 9};
  EXPECT_EQ(t.data, data);
}

TEST(Cd3Writer, ReportsErrorsWithTheirLine) {
  struct Case {
    std::string source;
    std::string expected;  // part of the message
  };
  // An empty expected text marks a source that must compile: label and call names live in separate
  // tables. lstrpad 3 cannot hold "abc" because the length byte makes it four.
  const Case cases[] = {
      {"rec 1 2", "line 1: expected a number"},
      {"\n\nfoo 1", "line 3: unknown statement: foo"},
      {"rec 0x10000 0 0", "record code out of range"},
      {"var 65536", "variable index out of range"},
      {"int 0x100000000", "expected a number"},
      {"cmd 1 (int 1", "unterminated parameter list"},
      {"cmd 1 (label x)", "expected a parameter"},
      {"str \"abc", "line 1: unterminated string"},
      {"str \"a\\qb\"", "unknown escape"},
      {"str \"\\x4\"", "two hexadecimal digits"},
      {"label a\nlabel a", "line 2: name bound twice"},
      {"label a\ncall a", ""},
      {"dref @nowhere", "unknown data label @nowhere"},
      {"data { @x: u8 1 @x: u8 2 }", "defined twice"},
      {"data { u8 256 }", "out of range"},
      {"data { u16 }", "needs at least one number"},
      {"data { hex \"abc\" }", "odd number"},
      {"data { lstr \"" + std::string(256, 'a') + "\" }", "longer than 255"},
      {"data { u8 1", "unterminated data block"},
      {"data { lstrpad 3 \"abc\" }", "longer than its size"},
      {"data { lstrpad 257 \"a\" }", "out of range"},
      {U8(u8"str \"絵文字😀\""), "cannot be stored as CP932"},
      {"label \"\"", "empty name"},
  };
  for (const Case& c : cases) {
    Table t;
    std::string error;
    bool ok = kp::cd3::CompileText(c.source, &t, &error);
    if (c.expected.empty()) {
      EXPECT_TRUE(ok) << c.source << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.source;
      EXPECT_NE(error.find(c.expected), std::string::npos) << c.source << " gave: " << error;
    }
  }
}

TEST(Cd3Writer, SortsNamesAndRefusesDuplicates) {
  Table t;
  t.code.resize(3);
  t.names[0] = {{"b", 8}, {"B", 16}, {"ab", 0}, {"a", 0}};
  std::vector<BYTE> bytes = Bytes(t);
  kptest::TempDir dir;
  CCdReader3Factor loaded;
  ASSERT_EQ(LoadBytes(dir, std::string(bytes.begin(), bytes.end()), &loaded), S_OK);
  const char* order[] = {"B", "a", "ab", "b"};
  // Names are ordered by byte value, so "B" (0x42) comes before "a" (0x61), and a prefix comes
  // before the longer name.
  for (DWORD i = 0; i < 4; ++i)
    EXPECT_EQ(std::string(loaded.GetLabelRecord(i)->GetName(), loaded.GetLabelRecord(i)->length),
              order[i]);

  t.names[0].push_back({"a", 8});
  std::vector<BYTE> out;
  std::string error;
  EXPECT_FALSE(kp::cd3::WriteTable(t, &out, &error));
  EXPECT_NE(error.find("twice"), std::string::npos);
  // The same name in two different tables is fine.
  t.names[0].pop_back();
  t.names[1].push_back({"a", 8});
  EXPECT_TRUE(kp::cd3::WriteTable(t, &out, &error)) << error;
}

TEST(Cd3Writer, PrintsScenariosAsCommands) {
  const std::string source =
      U8(u8R"(
label start
cmd 0x0102 (int 5, str "こんにちは", var 32769)
call sub
cmd 0x0010 op=2 (str "start", str "", dref {u32 1 2 3})
return back
cmd 0x0011 ()
label end
)");
  Table t = CompileOk(source);
  std::string text = RoundTrip(t);
  EXPECT_NE(text.find(U8(u8"cmd 0x0102 (int 5, str \"こんにちは\", var 32769)")), std::string::npos)
      << text;
  EXPECT_NE(text.find("cmd 0x0010 op=2 (str \"start\", str \"\", dref {u32 1 2 3})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("label end"), std::string::npos);
  std::string records = RoundTrip(t, DumpStyle::kRecords);
  EXPECT_EQ(records.find("cmd"), std::string::npos);
  // "こんにちは" takes 10 bytes in CP932 at offset 0, so "start" has length 5 and offset 10; the code
  // 0x0005 is that of str.
  EXPECT_NE(records.find("rec 0x0005 5 10"), std::string::npos) << records;
}

TEST(Cd3Writer, PrintsLayoutTablesAsRecordsWithTheirData) {
  Table t =
      CompileOk(U8(u8R"(
rec 1 0 {u32 0 0 1024 576}
rec 2 0 {lstr "タイトル"}
rec 3 0 none
rec 4 7 {hex "0102030405"}
)"));
  // The auto style must settle on records and find each data form from the bytes alone: 16 bytes
  // as four u32, a length byte of 8 before 8 bytes as lstr, and five bytes that fit neither as
  // hex.
  std::string text = RoundTrip(t);
  EXPECT_NE(text.find("rec 0x0001 0 {u32 0 0 1024 576}"), std::string::npos) << text;
  EXPECT_NE(text.find(U8(u8"rec 0x0002 0 {lstr \"タイトル\"}")), std::string::npos) << text;
  EXPECT_NE(text.find("rec 0x0003 0 none"), std::string::npos) << text;
  EXPECT_NE(text.find("rec 0x0004 7 {hex \"0102030405\"}"), std::string::npos) << text;
}

TEST(Cd3Writer, PrintsUnusualTablesExactly) {
  // In the first source rec 5 2 0 reads two bytes of the str again, and dref 1000 points far past
  // the four bytes stored. A printer that assumed neat, consecutive data would change such tables.
  const char* sources[] = {
      // Texts that are not CP932 text, shared and out-of-order data, gaps.
      "cmd 1 (str \"\\x81\\x20\\xFF\\x00\", rec 5 2 0, rec 5 0 3, dref 1000)",
      "data {u8 1 2 3}\ncmd 1 (str \"abc\", rec 3 0 1)\ndata {hex \"ee\"}",
      "cmd 1 (dref {u8 1}, dref {u8 2})\ncmd 2 (rec 5 1 0)",
      "rec 1 0 5\nrec 2 0 2\ndata {u32 1 2 3}",
      "label a\nlabel b\nrec 9 9 9\nlabel \"x y\"\ncall a\nreturn \"\\x81\"",
      "cmd 1 (int 1)\nlabel inside\nint 2",  // a name bound to a parameter record
      "rec 4 0 0\nrec 1 1 0",                // a command counting past the end
      "cmd 4 ()\ncmd 5 (int 1)\ncmd 9 (int 4)",
      "data {text \"just data\"}",
      "",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    Table t = CompileOk(source);
    RoundTrip(t);
    RoundTrip(t, DumpStyle::kScript);
    RoundTrip(t, DumpStyle::kRecords);
  }
}

// Random tables of every shape print and compile back to the same bytes.
TEST(Cd3Writer, RandomTablesRoundTrip) {
  // The standard fixes what mt19937 gives for a seed, so a failing round number means the same
  // table on each run.
  std::mt19937 random(1234);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  int printedAsScript = 0;
  for (int round = 0; round < 500; ++round) {
    Table t;
    const unsigned records = pick(12);
    t.data.resize(pick(40));
    for (BYTE& b : t.data) b = static_cast<BYTE>(pick(4) ? pick(256) : 'a' + pick(26));
    const bool script = pick(2);  // commands, each followed by its parameter records
    unsigned parameters = 0;
    std::vector<DWORD> bounds;  // where names may be bound
    // The loop runs past records until the last command has its parameters: with records = 1 and
    // three parameters it makes four.
    for (unsigned i = 0; i < records || parameters > 0; ++i) {
      // Tested before parameters is updated below, so in a script names fall on commands and not
      // among their parameters.
      if (!script || parameters == 0) bounds.push_back(8 * i);
      kp::cd3::Record r;
      r.code = static_cast<WORD>(pick(3) ? 2 + pick(8) : pick(0x10000));
      r.shortOperand = static_cast<WORD>(pick(2) ? pick(4) : pick(0x10000));
      switch (pick(4)) {
        case 0: r.operand = kCd3NoData; break;
        case 1: r.operand = static_cast<DWORD>(random()); break;
        default: r.operand = pick(static_cast<unsigned>(t.data.size()) + 2); break;
      }
      if (script && parameters == 0) {
        parameters = pick(4);
        r.shortOperand = static_cast<WORD>(parameters);
      } else if (script) {
        --parameters;
        r.code = static_cast<WORD>(2 + pick(8));
        if (r.code == 5 && pick(2)) r.shortOperand = static_cast<WORD>(pick(6));
      }
      t.code.push_back(r);
    }
    // The end of the code is a target too, which also keeps bounds from being empty, where pick(0)
    // would divide by zero.
    bounds.push_back(static_cast<DWORD>(8 * t.code.size()));
    for (int k = 0; k < 3; ++k) {
      const unsigned names = pick(4);
      for (unsigned i = 0; i < names; ++i) {
        std::string name(1 + pick(4), 'a');
        // Letters a to c make clashes and shared prefixes common; the other third can be any byte,
        // quotes and zero included.
        for (char& c : name) c = static_cast<char>(pick(3) ? 'a' + pick(3) : pick(256));
        bool duplicate = false;
        for (const auto& n : t.names[k]) duplicate = duplicate || n.name == name;
        if (!duplicate)
          t.names[k].push_back({name, bounds[pick(static_cast<unsigned>(bounds.size()))]});
      }
    }
    SCOPED_TRACE(round);
    if (RoundTrip(t).find("cmd ") != std::string::npos) ++printedAsScript;
    RoundTrip(t, DumpStyle::kRecords);
  }
  // Guards the test itself: if kAuto always fell back to records, the round trips could still pass
  // while the command form went unchecked.
  EXPECT_GT(printedAsScript, 50);
}

TEST(Cd3Writer, RefusesNamesThatCannotBePrinted) {
  Table t;
  t.code.resize(2);
  // Offset 4 is inside an 8-byte record, while a printed name can stand only between records.
  t.names[0] = {{"odd", 4}};
  std::string text, error;
  EXPECT_FALSE(kp::cd3::DumpText(t, DumpStyle::kAuto, &text, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
