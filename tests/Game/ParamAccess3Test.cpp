// The script parameter reader (CParamAccess3, CParamCtrl3) over scenarios
// compiled by the cd3 writer, and the saved form of its argument stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Game/CdReader/ParamAccess3.h"
#include "tests/Game/CdReaderTestSupport.h"

namespace {

using namespace cd3test;

// Runs the parameter reader over small compiled scenarios and checks values, storage addresses,
// cursor moves, refusals and the saved form of the argument stacks. Typically a test loads a
// source, pushes a command's arguments as a caller would, steps on, and reads the next command's
// parameters through CParamCtrl3 or ParamSetup. The pushed stacks stay in m_access with the
// innermost at index 0, and that is where an argument parameter is looked up first. SavedArgs
// builds on the same fixture to write those stacks to a file and read them back.
class ParamAccess : public ::testing::Test {
 protected:
  void Load(const std::string& source) {
    ASSERT_EQ(LoadBytes(m_dir, Compile(source), &m_table), S_OK);
    // Three globals count from index 0 and two locals from base 0x8000: var 2 is m_globals[2], var
    // 0x8001 is m_locals[1], while var 3 and var 0x8002 have no storage. The distinct values 100
    // to 102 and 200 to 201 tell which slot a read came from.
    m_access.SetVariables(m_globals, 3, 0x8000, m_locals, 2);
    m_access.AttachTable(&m_table, nullptr);
  }
  void Load(const char8_t* source) { Load(std::string(reinterpret_cast<const char*>(source))); }
  // Pushes the current command's arguments and steps to the next command.
  void PushAndStep() {
    // Pushing leaves the cursor on the command's last parameter record, not on the command, which
    // is why a single Next reaches the following command.
    ASSERT_EQ(m_access.PushArgStack(), S_OK);
    m_access.Next();
  }

  kptest::TempDir m_dir;
  CCdReader3Factor m_table;
  CParamAccess3 m_access;
  LONG m_globals[3] = {100, 101, 102};
  LONG m_locals[2] = {200, 201};
};

TEST_F(ParamAccess, DecodesEveryParameterKind) {
  Load(
      u8R"(
cmd 0x20 (int 11, cell 22, var 1, var 0x8000, str "外側")
cmd 0x30 (code 7, dref {u32 0x55 0x66}, int -5, str "テキスト", var 2, arg 0, argstr 4,
          cell 9, str "", arg 1, var 0x8001)
cmd 0x40 ()
)");
  PushAndStep();
  ASSERT_EQ(m_access.ReadCommandId(), 0x30);
  const LONG commandPosition = m_access.GetPosition();

  CParamCtrl3 ctrl(&m_access);
  ASSERT_EQ(ctrl.Setup(m_access.GetCommandWord(1)), S_OK);
  ASSERT_EQ(ctrl.GetParamCount(), 11);
  // Each record takes 8 bytes, so eleven parameters move the cursor 88 bytes past the command; one
  // more step reaches cmd 0x40.
  EXPECT_EQ(m_access.GetPosition(), commandPosition + 11 * 8) << "on the last parameter";
  const SParamStackFactor* stack = ctrl.GetStack();

  // In source order: code 1, data reference 2, int 3, text 4, variable 5, argument 6, cell 7. The
  // argstr at index 6 reports 4, not 6, because the setup has already resolved it to the caller's
  // text.
  const LONG kinds[] = {1, 2, 3, 4, 5, 6, 4, 7, 4, 6, 5};
  for (LONG i = 0; i < 11; ++i) EXPECT_EQ(ctrl.GetParamType(i), kinds[i]) << i;

  // Code 2: the address of the record's short operand in the code block.
  const BYTE* codeRef = stack->GetItem(0)->address;
  ASSERT_GE(codeRef, m_table.GetCode());
  ASSERT_LT(codeRef, m_table.GetCode() + m_table.GetCodeSize());
  EXPECT_EQ(codeRef[0] | (codeRef[1] << 8), 7);
  // Code 3: an address in the data block.
  const BYTE* dataRef = stack->GetItem(1)->address;
  ASSERT_GE(dataRef, m_table.GetData());
  EXPECT_EQ(dataRef[0], 0x55);
  // The two u32 values lie four bytes apart and are stored low byte first, so bytes 0 and 4 are
  // 0x55 and 0x66.
  EXPECT_EQ(dataRef[4], 0x66);

  EXPECT_EQ(ctrl.GetInt(2), -5);
  EXPECT_STREQ(ctrl.GetString(3), "テキスト");
  EXPECT_EQ(ctrl.GetInt(4), 102);
  EXPECT_EQ(ctrl.GetIntAddress(4), &m_globals[2]);
  EXPECT_EQ(ctrl.GetInt(5), 11) << "an immediate argument gives its value";
  EXPECT_EQ(ctrl.GetIntAddress(5), nullptr) << "but has no storage";
  EXPECT_STREQ(ctrl.GetString(6), "外側");
  EXPECT_EQ(ctrl.GetInt(7), 9);
  EXPECT_STREQ(ctrl.GetString(8), "");
  EXPECT_EQ(ctrl.GetInt(10), 201);
  EXPECT_EQ(ctrl.GetIntAddress(10), &m_locals[1]);

  // Storage: the command's own cell, and the caller's cell through an argument.
  LONG* cell = ctrl.GetIntAddress(7);
  ASSERT_NE(cell, nullptr);
  *cell = 10;
  EXPECT_EQ(ctrl.GetInt(7), 10);
  // Index 9 is arg 1, which leads to the cell 22 in the pushed stack of cmd 0x20. Writing 23 there
  // changes the caller's item itself, as the check on GetArgStack(0) shows.
  LONG* callerCell = ctrl.GetIntAddress(9);
  ASSERT_NE(callerCell, nullptr);
  EXPECT_EQ(*callerCell, 22);
  *callerCell = 23;
  EXPECT_EQ(ctrl.GetInt(9), 23);
  EXPECT_EQ(m_access.GetArgStack(0)->GetItem(1)->value, 23);

  // Parameters without storage.
  for (LONG i : {0, 1, 2, 3, 6, 8}) EXPECT_EQ(ctrl.GetIntAddress(i), nullptr) << i;
  // Index 11 is one past the last parameter: the getters answer null or type 0 instead of reading
  // beyond the items.
  EXPECT_EQ(ctrl.GetIntAddress(11), nullptr);
  EXPECT_EQ(ctrl.GetString(11), nullptr);
  EXPECT_EQ(ctrl.GetParamType(11), 0);

  // The innermost argument stack, as the called routine sees it.
  EXPECT_EQ(m_access.GetArgType(4), 4);
  EXPECT_STREQ(m_access.GetArgString(4), "外側");
  EXPECT_EQ(m_access.GetArgType(5), 0);
  // The same through the scenario engine's names.
  EXPECT_EQ(m_access.GetPushedParamType(4), 4);
  EXPECT_STREQ(m_access.GetPushedParamString(4), "外側");
  EXPECT_EQ(m_access.GetPushedParamType(0), 3);
  EXPECT_EQ(CParamAccess3::GetParamKind(3, stack), 4);
  EXPECT_EQ(CParamAccess3::GetParamKind(11, stack), 0);
  EXPECT_EQ(m_access.GetParamAddress(9, stack), callerCell);
  EXPECT_EQ(m_access.GetParamAddress(4, stack), &m_globals[2]);
  EXPECT_EQ(m_access.GetParamAddress(2, stack), nullptr);
  EXPECT_EQ(ctrl.GetIntPtr(10), &m_locals[1]);
  EXPECT_EQ(ctrl.GetIntPtr(5), nullptr);

  // Zero parameters: an empty stack, the cursor stays.
  m_access.Next();
  ASSERT_EQ(m_access.ReadCommandId(), 0x40);
  const LONG last = m_access.GetPosition();
  // With no parameter records to step over, the cursor remains on the command record itself.
  ASSERT_EQ(ctrl.Setup(0), S_OK);
  EXPECT_EQ(ctrl.GetParamCount(), 0);
  EXPECT_EQ(m_access.GetPosition(), last);
}

// Stacks made one after another and given back in any order keep their own
// items, and blocks kept for reuse serve later, larger stacks correctly.
TEST_F(ParamAccess, StacksGivenBackInAnyOrderKeepTheirItems) {
  std::string text = "cmd 0x20 (int 1, int 2)\ncmd 0x21 (str \"";
  text += std::string(600, 'x');
  text += "\", int 3)\ncmd 0x22 (int 4)\n";
  Load(text);
  // The second and third rounds can draw on blocks given back in the round before, so anything
  // stale in a reused block would show as a wrong value.
  for (int round = 0; round < 3; ++round) {
    m_access.Seek(0);
    SParamStackFactor* first = nullptr;
    // ParamSetup hands out a stack that the caller must give back with ReleaseStack. Unlike
    // PushArgStack, it does not add to the argument stacks.
    ASSERT_EQ(m_access.ParamSetup(&first, 2), S_OK);
    m_access.Next();
    SParamStackFactor* second = nullptr;
    ASSERT_EQ(m_access.ParamSetup(&second, 2), S_OK);
    m_access.Next();
    SParamStackFactor* third = nullptr;
    ASSERT_EQ(m_access.ParamSetup(&third, 1), S_OK);
    // All three stacks are alive at this point; if two of them shared memory, the later setup
    // would have overwritten the earlier values.
    EXPECT_EQ(m_access.GetParamValue(1, first), 2);
    EXPECT_EQ(std::strlen(m_access.GetParamString(0, second)), 600u);
    EXPECT_EQ(m_access.GetParamValue(1, second), 3);
    EXPECT_EQ(m_access.GetParamValue(0, third), 4);
    // The oldest first: none of these is the stack made last.
    m_access.ReleaseStack(first);
    m_access.ReleaseStack(second);
    m_access.ReleaseStack(third);
  }
}

// After a setup the cursor's data position is where stepping onto the records
// leaves it: at a data reference's operand, past a text with data; an empty
// text without data and the other records do not move it. Stacks small enough
// for a kept block and stacks with a text too long for one must agree.
TEST_F(ParamAccess, SetupLeavesTheDataPositionWhereTheRecordsPutIt) {
  const std::string longText(600, 'y');
  const std::string sources[] = {
      "cmd 1 (int 1, dref {u32 7}, int 2)",
      "cmd 1 (dref {u32 7}, str \"abc\", var 1)",
      "cmd 1 (str \"abc\", str \"\", cell 3)",
      "cmd 1 (str \"abc\", dref {u8 1 2 3})",
      "cmd 1 (int 1, str \"" + longText + "\", int 2)",
      "cmd 1 (str \"" + longText + "\", dref {u32 9})",
      "cmd 1 (str \"\", int 4)",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    m_access.Reset();
    Load("data {u32 0x11223344}\n" + source + "\ncmd 2 ()");
    // Starts from a known offset inside the four leading data bytes, so that a position left alone
    // can be told from one reset to 0.
    m_access.GetCursor().SetDataOffset(2);
    // What stepping onto each parameter record leaves.
    DWORD expected = 2;
    const LONG count = m_access.GetCommandWord(1);
    // The parameter records start right after the 8-byte command record. Each holds a 16-bit code,
    // a 16-bit length and a 32-bit operand, low byte first.
    const BYTE* records = m_table.GetCode() + m_access.GetPosition() + 8;
    for (LONG i = 0; i < count; ++i) {
      const BYTE* r = records + 8 * i;
      const WORD code = static_cast<WORD>(r[0] | r[1] << 8);
      const WORD length = static_cast<WORD>(r[2] | r[3] << 8);
      // The top byte is widened to DWORD before its shift by 24, since a byte of 0x80 or more
      // shifted as a signed int would run into the sign bit.
      const DWORD operand =
          static_cast<DWORD>(r[4] | r[5] << 8 | r[6] << 16) | static_cast<DWORD>(r[7]) << 24;
      // The last record that moves the position decides: a data reference sets it to its operand,
      // a text to its end, so a text of length 3 at offset 4 would leave 7.
      if (code == kParamRecDataRef) expected = operand;
      if (code == kParamRecString && operand != kCd3NoData) expected = operand + length;
    }
    CParamCtrl3 ctrl(&m_access);
    ASSERT_EQ(ctrl.Setup(count), S_OK);
    EXPECT_EQ(m_access.GetCursor().GetDataOffset(), expected);
    // The command sits at 0, so the last of count parameters starts at 8 * count.
    EXPECT_EQ(m_access.GetPosition(), 8 * count);
    for (LONG i = 0; i < count; ++i) {
      const BYTE* r = records + 8 * i;
      if (r[0] != kParamRecString) continue;
      // The text handed out must end exactly at the record's length, for the 600 characters as for
      // the empty one.
      EXPECT_EQ(std::strlen(ctrl.GetString(i)), static_cast<size_t>(r[2] | r[3] << 8)) << i;
    }
  }
}

// A variable and a value read straight from their records give what the
// stack and its getters give, and leave the cursor where the setup does; any
// other pair is left to the stack.
TEST_F(ParamAccess, VariableAndValueReadStraightMatchTheStack) {
  struct Case {
    const char* source;
    bool straight;
  };
  const Case cases[] = {
      {"cmd 1 (var 1, int -7)", true},
      {"cmd 1 (var 0x8001, cell 9)", true},
      {"cmd 1 (var 2, var 0x8000)", true},
      {"cmd 1 (var 0x8000, var 0x8005)", false},  // the value outside the stores
      {"cmd 1 (var 7, int 1)", false},            // the variable outside the stores
      {"cmd 1 (int 1, int 2)", false},
      {"cmd 1 (var 1, str \"a\")", false},
      {"cmd 1 (var 1, arg 0)", false},
      {"cmd 1 (var 1, rec 10 0 0)", false},
      {"cmd 1 (var 1)", false},  // the second record past the end of the code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    m_access.Reset();
    Load(c.source);
    LONG* address = nullptr;
    LONG value = 0;
    ASSERT_EQ(m_access.TakeVariableAndValue(&address, &value), c.straight);
    if (!c.straight) {
      // A pair that is not taken leaves the cursor on the command, so the ordinary setup can still
      // read it from the start.
      EXPECT_EQ(m_access.GetPosition(), 0);
      continue;
    }
    const LONG after = m_access.GetPosition();
    // The straight read has moved the cursor to the second parameter, at 16; the setup has to
    // begin at the command again and end at the same place.
    m_access.Seek(0);
    CParamCtrl3 ctrl(&m_access);
    ASSERT_EQ(ctrl.Setup(2), S_OK);
    EXPECT_EQ(address, ctrl.GetIntPtr(0));
    EXPECT_EQ(value, ctrl.GetInt(1));
    EXPECT_EQ(after, m_access.GetPosition());
  }
}

TEST_F(ParamAccess, LocalBaseSplitsTheVariables) {
  Load("cmd 1 (var 0x7FFF, var 0x8000, var 0x8002, var 3, var 0xFFFF)");
  // A global store that fills the whole range below the base: 0x7FFF is then the last global and
  // 0x8000 the first local, the two sides of the split.
  std::vector<LONG> globals(0x8000, 0);
  globals[0x7FFF] = 77;
  m_access.SetVariables(globals.data(), 0x8000, 0x8000, m_locals, 2);
  CParamCtrl3 ctrl(&m_access);
  ASSERT_EQ(ctrl.Setup(5), S_OK);
  EXPECT_EQ(ctrl.GetInt(0), 77);
  EXPECT_EQ(ctrl.GetIntAddress(0), &globals[0x7FFF]);
  EXPECT_EQ(ctrl.GetInt(1), 200);
  // Beyond the local store.
  EXPECT_EQ(ctrl.GetIntAddress(2), nullptr);
  EXPECT_EQ(ctrl.GetInt(2), 0);
  EXPECT_EQ(ctrl.GetIntAddress(4), nullptr);

  // A small global store.
  m_access.SetVariables(m_globals, 3, 0x8000, m_locals, 2);
  EXPECT_EQ(ctrl.GetIntAddress(3), nullptr);
  EXPECT_EQ(ctrl.GetInt(3), 0);
  // No stores at all.
  m_access.SetVariables(nullptr, 0, -1, nullptr, 0);
  EXPECT_EQ(ctrl.GetIntAddress(0), nullptr);
  EXPECT_EQ(ctrl.GetInt(1), 0);
}

TEST_F(ParamAccess, ArgumentsAreFollowedStackByStack) {
  Load(R"(
cmd 1 (var 1, cell 5, int 6)
cmd 2 (arg 0, arg 1, arg 2, arg 3)
cmd 3 (arg 0, arg 1, arg 2, arg 3)
)");
  // After both pushes, stack 0 holds the arguments of cmd 2 and stack 1 those of cmd 1, with the
  // cursor on cmd 3.
  PushAndStep();
  PushAndStep();
  ASSERT_EQ(m_access.GetArgStackCount(), 2u);
  CParamCtrl3 ctrl(&m_access);
  ASSERT_EQ(ctrl.Setup(4), S_OK);
  // The chain goes from arg 0 of cmd 3 to arg 0 of cmd 2 to var 1 of cmd 1, and so ends at
  // m_globals[1] with its value 101.
  EXPECT_EQ(ctrl.GetIntAddress(0), &m_globals[1]);
  EXPECT_EQ(ctrl.GetInt(0), 101);
  EXPECT_EQ(ctrl.GetIntAddress(1), &m_access.GetArgStack(1)->GetItem(1)->value);
  EXPECT_EQ(ctrl.GetInt(1), 5);
  // This chain ends at the immediate int 6, which gives a value but no address to write to.
  EXPECT_EQ(ctrl.GetIntAddress(2), nullptr);
  EXPECT_EQ(ctrl.GetInt(2), 6);
  // The outer call has no fourth argument.
  EXPECT_EQ(ctrl.GetIntAddress(3), nullptr);
  EXPECT_EQ(ctrl.GetInt(3), 0);

  // After the inner return, argument 0 is the outer call's variable.
  m_access.PopArgStack();
  // With cmd 2 gone, arg 0 meets var 1 directly. Arguments are followed at each call, so the same
  // ctrl works on without a new setup.
  EXPECT_EQ(ctrl.GetIntAddress(0), &m_globals[1]);
  EXPECT_EQ(ctrl.GetInt(1), 5);
  EXPECT_EQ(ctrl.GetInt(3), 0);
  m_access.PopArgStack();
  // With no stack left, an argument has nothing to refer to and reads as null and 0.
  EXPECT_EQ(ctrl.GetIntAddress(0), nullptr);
  EXPECT_EQ(ctrl.GetInt(0), 0);
  m_access.PopArgStack();  // nothing left: logged, no effect
  EXPECT_EQ(m_access.GetArgStackCount(), 0u);
}

TEST_F(ParamAccess, SeeksLabelsAndPositions) {
  // Labels and calls take no record of their own: cmd 1 is at 0, cmd 2 at 8, its int at 16 and cmd
  // 3 at 24.
  Load("cmd 1 ()\nlabel here\ncall there\ncmd 2 (int 1)\ncmd 3 ()");
  EXPECT_EQ(m_access.SeekLabel("here"), 1);
  EXPECT_EQ(m_access.GetPosition(), 8);
  EXPECT_EQ(m_access.ReadCommandId(), 2);
  m_access.Seek(0);
  EXPECT_EQ(m_access.SeekCallLabel("there"), 1);
  EXPECT_EQ(m_access.ReadCommandId(), 2);
  // Call labels and plain labels are searched separately, so "there" is not found here; the answer
  // is 0 and the cursor keeps its place.
  EXPECT_EQ(m_access.SeekLabel("there"), 0);
  EXPECT_EQ(m_access.GetPosition(), 8);
  m_access.Seek(24);
  EXPECT_EQ(m_access.ReadCommandId(), 3);
  // A seek past the end goes to the start, and does not stay at 24 where the cursor was.
  m_access.Seek(1000);
  EXPECT_EQ(m_access.GetPosition(), 0);
  // Four records allow three steps, each answering 0; the fourth finds no further record and
  // answers 1.
  EXPECT_EQ(m_access.Next(), 0);
  EXPECT_EQ(m_access.Next(), 0);
  EXPECT_EQ(m_access.Next(), 0);
  EXPECT_EQ(m_access.Next(), 1);
}

TEST_F(ParamAccess, SecondTableMovesAlong) {
  Load("cmd 1 (int 1, int 2)\ncmd 2 ()");
  CCdReader3Factor second;
  kptest::TempDir dir;
  // Four records, as many as the first table has (cmd 1, its two ints, cmd 2), so each position in
  // the first also exists in the second.
  ASSERT_EQ(LoadBytes(dir, Compile("rec 10 0 0\nrec 11 0 0\nrec 12 0 0\nrec 13 0 0"), &second),
            S_OK);
  m_access.SetTables(&m_table, &second);
  CParamCtrl3 ctrl(&m_access);
  ASSERT_EQ(ctrl.Setup(2), S_OK);
  m_access.Next();
  EXPECT_EQ(m_access.ReadCommandId(), 2);
  m_access.Seek(8);
  EXPECT_EQ(m_access.GetPosition(), 8);
}

// A broken argstr fails the setup itself, because its text is fetched there. A plain arg without a
// target passes the setup and only reads as null and 0 later.
TEST_F(ParamAccess, RefusesBrokenParameters) {
  struct Case {
    const char* what;
    const char* source;
    bool pushFirst;  // push the first command's arguments and step on
    LONG count;      // -1: the command's own count
  };
  // A rec entry spells out a raw record as code, length and operand: "rec 5 10 0" claims a text of
  // ten characters at offset 0, where the data block holds only "abc".
  const Case cases[] = {
      {"parameters past the end of the code", "cmd 1 (int 1)", false, 2},
      {"a command counting more records than follow", "rec 1 3 0\nint 1", false, -1},
      {"an unknown record code", "cmd 1 (int 1, rec 10 0 0)", false, -1},
      {"record code 1", "cmd 1 (rec 1 0 0)", false, -1},
      {"a string past the data block", "data {text \"abc\"}\ncmd 1 (rec 5 10 0)", false, -1},
      {"a string without data", "cmd 1 (rec 5 3 none)", false, -1},
      {"a string starting past the data", "data {u8 1}\ncmd 1 (rec 5 0 7)", false, -1},
      {"a data reference past the data block", "cmd 1 (dref 100)", false, -1},
      {"a string argument without a call", "cmd 1 (argstr 0)", false, -1},
      {"a string argument that is a number", "cmd 0 (int 1)\ncmd 1 (argstr 0)", true, -1},
      {"a string argument out of range", "cmd 0 (str \"a\")\ncmd 1 (argstr 1)", true, -1},
      {"a huge argument index", "cmd 0 (str \"a\")\ncmd 1 (argstr -1)", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_access.Reset();
    Load(c.source);
    if (c.pushFirst) PushAndStep();
    const size_t stacks = m_access.GetArgStackCount();
    const LONG position = m_access.GetPosition();
    const LONG count = c.count >= 0 ? c.count : m_access.GetCommandWord(1);

    // A non-null start value, never dereferenced, proves that a failed setup itself writes null to
    // the caller's pointer.
    SParamStackFactor* stack = reinterpret_cast<SParamStackFactor*>(1);
    EXPECT_EQ(m_access.ParamSetup(&stack, count), kBroken);
    EXPECT_EQ(stack, nullptr);
    // A refused command leaves the cursor where it was, not somewhere among the parameters.
    EXPECT_EQ(m_access.GetPosition(), position);

    // PushArgStack takes the count from the command, so the case with a forced count of 2 cannot
    // be repeated through it: its command is sound with its own count of 1.
    if (c.count < 0) {
      EXPECT_EQ(m_access.PushArgStack(), kBroken);
      EXPECT_EQ(m_access.GetArgStackCount(), stacks);
      EXPECT_EQ(m_access.GetPosition(), position);
    }
  }
  SParamStackFactor* stack = nullptr;
  // A negative count or a missing result pointer is the caller's mistake and gets E_INVALIDARG,
  // apart from the kBroken of damaged scenario data.
  EXPECT_EQ(m_access.ParamSetup(&stack, -1), E_INVALIDARG);
  EXPECT_EQ(m_access.ParamSetup(nullptr, 1), E_INVALIDARG);
}

// --- Saved argument stacks ----------------------------------------------------

class SavedArgs : public ParamAccess {
 protected:
  std::string Save(const CParamAccess3& access) {
    std::string path = m_dir.enginePath() + "args.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(access.WriteSavedata(file), S_OK);
    // The file was opened without sharing, so it must be closed before its bytes can be read back.
    CloseHandle(file);
    return m_dir.read("args.bin");
  }
  // Passes the reader's result on, so that tests can expect a refusal as well as success. The
  // handle is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  HRESULT Restore(CParamAccess3* access, const std::string& bytes) {
    m_dir.write("args.bin", bytes);
    HANDLE file = OpenForRead(m_dir, "args.bin");
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    HRESULT hr = access->ReadSavedata(file);
    CloseHandle(file);
    return hr;
  }
  // A body in the saved form: the values scrambled, then the CRC.
  static std::string Body(const std::vector<DWORD>& words, const std::string& tail = "") {
    std::string plain;
    for (DWORD w : words) Put32(&plain, w);
    plain += tail;
    // The xor covers counts, kinds and text bytes alike and is applied before Closed adds the CRC.
    for (char& c : plain) c = static_cast<char>(c ^ kTableScramble);
    return Closed(plain);
  }
};

TEST_F(SavedArgs, EmptyStacksAreCountAndCrc) {
  CParamAccess3 access;
  const std::string bytes = Save(access);
  EXPECT_EQ(bytes, Body({0}));
  // Four bytes hold the stack count of 0 and two the CRC.
  EXPECT_EQ(bytes.size(), 6u);
  CParamAccess3 back;
  EXPECT_EQ(Restore(&back, bytes), S_OK);
  EXPECT_EQ(back.GetArgStackCount(), 0u);
}

TEST_F(SavedArgs, OneStringArgumentHasTheDocumentedForm) {
  Load("cmd 1 (str \"abc\")");
  ASSERT_EQ(m_access.PushArgStack(), S_OK);
  // One stack, one item, kind 4 for a text, length 3, then the three characters without a
  // terminator.
  EXPECT_EQ(Save(m_access), Body({1, 1, 4, 3}, "abc"));
}

TEST_F(SavedArgs, RoundTripKeepsEveryStack) {
  Load(
      u8R"(
cmd 1 (str "abc", cell 1)
cmd 2 (code 3, dref {u8 1}, int -7, str "三文字", var 0x8001, arg 1, argstr 0, cell 9, str "")
)");
  PushAndStep();
  ASSERT_EQ(m_access.PushArgStack(), S_OK);
  const std::string bytes = Save(m_access);

  CParamAccess3 back;
  ASSERT_EQ(Restore(&back, bytes), S_OK);
  ASSERT_EQ(back.GetArgStackCount(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    const SParamStackFactor* a = m_access.GetArgStack(s);
    const SParamStackFactor* b = back.GetArgStack(s);
    ASSERT_EQ(a->count, b->count) << s;
    for (LONG i = 0; i < a->count; ++i) {
      const SParamItem* x = a->GetItem(i);
      const SParamItem* y = b->GetItem(i);
      // Kinds are compared before values, since the kind decides which member of the item may be
      // looked at below.
      ASSERT_EQ(x->kind, y->kind) << s << "/" << i;
      if (x->kind == kParamString)
        EXPECT_STREQ(x->text, y->text);
      else if (x->kind == kParamCodeRef || x->kind == kParamDataRef)
        EXPECT_EQ(y->address, nullptr) << "table addresses are not saved";
      else
        EXPECT_EQ(x->value, y->value);
    }
  }
  EXPECT_STREQ(back.GetArgString(3), "三文字");
  // Item 6 was argstr 0. It was resolved when pushed, so it is saved as a text of its own and does
  // not depend on the outer stack.
  EXPECT_STREQ(back.GetArgString(6), "abc");
  // Writing the restored stacks gives the same bytes.
  EXPECT_EQ(Save(back), bytes);
  // The restored stacks resolve like the originals.
  back.SetVariables(m_globals, 3, 0x8000, m_locals, 2);
  // A restore adds to the stacks present, so back now holds the same pair twice, and indexes 0 and
  // 1 name one such pair.
  ASSERT_EQ(Restore(&back, bytes), S_OK);
  // Item 4 is var 0x8001, which is looked up in the stores given to back and so yields
  // m_locals[1], 201.
  EXPECT_EQ(back.GetParamValue(4, back.GetArgStack(0)), 201);
  const LONG* outerCell = back.GetParamPointer(1, back.GetArgStack(0)->GetItem(5));
  ASSERT_NE(outerCell, nullptr);
  // Item 5 is arg 1. It must lead to the cell in back's own outer stack, not to the one in
  // m_access it was saved from.
  EXPECT_EQ(outerCell, &back.GetArgStack(1)->GetItem(1)->value);
  EXPECT_EQ(*outerCell, 1);
}

TEST_F(SavedArgs, EveryChangedByteIsRefusedAndNothingIsAdded) {
  Load(u8"cmd 1 (str \"abc\", int 4, var 2)\ncmd 2 (arg 1, str \"テ\")");
  PushAndStep();
  ASSERT_EQ(m_access.PushArgStack(), S_OK);
  const std::string good = Save(m_access);

  CParamAccess3 target;
  Load("cmd 5 (int 5)");
  target.SetTables(&m_table, nullptr);
  // This single stack with its int 5 is the witness: after each refusal below it must still be
  // there, alone and unchanged.
  ASSERT_EQ(target.PushArgStack(), S_OK);
  for (size_t i = 0; i < good.size(); ++i) {
    // One pass inverts the whole byte, the other only its lowest bit, over counts, kinds, texts
    // and the CRC itself.
    for (BYTE flip : {BYTE{0xFF}, BYTE{0x01}}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      EXPECT_EQ(Restore(&target, bad), kBroken) << "byte " << i;
      ASSERT_EQ(target.GetArgStackCount(), 1u);
      EXPECT_EQ(target.GetArgStack(0)->GetItem(0)->value, 5);
    }
  }
  // One byte short, the file ends in the middle of its CRC; the empty file lacks even the stack
  // count.
  EXPECT_EQ(Restore(&target, good.substr(0, good.size() - 1)), kBroken) << "a cut file";
  EXPECT_EQ(Restore(&target, ""), kBroken);
  EXPECT_EQ(target.GetArgStackCount(), 1u);
  // The stacks are appended after the ones present.
  EXPECT_EQ(Restore(&target, good), S_OK);
  // One stack was present and two were saved, which makes three.
  EXPECT_EQ(target.GetArgStackCount(), 3u);
}

TEST_F(SavedArgs, RefusesImplausibleCountsAndKinds) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Body gives each of these a matching CRC, so the refusal has to come from the checks on counts,
  // kinds and lengths. The last case counts two items but supplies only one, kind 3 with value 7.
  const Case cases[] = {
      {"too many stacks", Body({kMaxSavedArgStacks + 1})},
      {"a huge stack count", Body({0xFFFFFFFFu})},
      {"too many items", Body({1, kMaxSavedArgItems + 1})},
      {"kind 0", Body({1, 1, 0})},
      {"kind 8", Body({1, 1, 8, 0})},
      {"a text too long", Body({1, 1, 4, kMaxSavedArgTextLength + 1})},
      {"a text longer than the file", Body({1, 1, 4, 100}, "abc")},
      {"fewer items than counted", Body({1, 2, 3, 7})},
  };
  CParamAccess3 target;
  for (const Case& c : cases) {
    EXPECT_EQ(Restore(&target, c.bytes), kBroken) << c.what;
    // The same target serves all cases, so a stack left over from a half-read body would show
    // here.
    EXPECT_EQ(target.GetArgStackCount(), 0u) << c.what;
  }
  // Within the limits the same shapes are read.
  EXPECT_EQ(Restore(&target, Body({2, 1, 3, 7, 0})), S_OK);
  EXPECT_EQ(target.GetArgStackCount(), 2u);
  EXPECT_EQ(target.GetArgStack(1)->count, 0);
}

TEST_F(SavedArgs, WriteFailureIsReported) {
  Load("cmd 1 (int 1)");
  ASSERT_EQ(m_access.PushArgStack(), S_OK);
  m_dir.write("ro.bin", "");
  // The handle is open for reading only, so writing to it fails, and WriteSavedata must pass that
  // on as a failed HRESULT.
  HANDLE file = OpenForRead(m_dir, "ro.bin");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FAILED(m_access.WriteSavedata(file)));
  CloseHandle(file);
}

}  // namespace
