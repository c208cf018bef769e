// Definition files: the text reader, the compiled ("DTFA") reader, the
// compiler, and that both forms of one source make the same handler calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "Lib/user/DefCompiler.h"
#include "Lib/user/DefFile.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// The code expected wherever the input itself is refused: bad tokens, wrong argument types,
// unbalanced blocks and records that fail their checks.
constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
// Win32 error 38, end of file, as an HRESULT. It is expected when the byte count runs out inside a
// compiled header, record or text.
constexpr HRESULT kEof = MAKE_HRESULT_VALUE(0x80070026);
// Differs from every code the parser is expected to give on its own here, so getting it back
// proves that a handler's result passes through ParseDefFile unchanged.
constexpr HRESULT kHandlerFailure = MAKE_HRESULT_VALUE(0x80070005);

// What one parse did: every handler call, every error text, the result.
struct SRecord {
  std::vector<std::string> calls;
  std::vector<std::string> errors;
  HRESULT hr = S_OK;
};

// Turns one handler call into a line that tests can compare. The tokens of "set a 1;" with kind 0
// give "kw/0: set(i) a(i) 1(n)"; an empty token list leaves just "endframe/2:".
std::string Describe(const char* tag, const DefTokenList& tokens, INT kind) {
  std::string s = std::string(tag) + "/" + std::to_string(kind) + ":";
  for (const SDefToken& t : tokens) {
    s += " ";
    s += t.text;
    s += '(';
    // The type is the index into the literal: 0 gives i (identifier), 1 gives s (string), 2 gives
    // n (number). A type outside that range must not get here.
    s += "isn"[t.type];
    s += ')';
  }
  return s;
}

// Shared by the ordinary keywords, since the first token already names the keyword in the record.
// The user pointer must be the SRecord given to ParseDefFile; S_OK lets the parse go on.
HRESULT Rec(const DefTokenList& tokens, INT kind, void* user) {
  static_cast<SRecord*>(user)->calls.push_back(Describe("kw", tokens, kind));
  return S_OK;
}
// The end of a block arrives without tokens, so this handler and EndFrame need tags of their own;
// otherwise the record could not tell which block was closed.
HRESULT EndWindow(const DefTokenList& tokens, INT kind, void* user) {
  static_cast<SRecord*>(user)->calls.push_back(Describe("endwindow", tokens, kind));
  return S_OK;
}
HRESULT EndFrame(const DefTokenList& tokens, INT kind, void* user) {
  static_cast<SRecord*>(user)->calls.push_back(Describe("endframe", tokens, kind));
  return S_OK;
}
// Records itself before it fails, so the list shows both that the call took place and that no
// later statement was handled.
HRESULT Fail(const DefTokenList& tokens, INT kind, void* user) {
  static_cast<SRecord*>(user)->calls.push_back(Describe("fail", tokens, kind));
  return kHandlerFailure;
}

// The location must be there for every error, even for messages that carry no line number in their
// text.
void OnError(const SourceLocation* where, const char* message, void* user) {
  EXPECT_NE(where, nullptr);
  static_cast<SRecord*>(user)->errors.push_back(message);
}

// Columns: keyword, argument format, handler, and the table that rules inside the keyword's block.
// The format describes the tokens after the keyword: i an identifier, n a number, s a string.
// "$EndBlock" is what a closing brace is looked up as, and the null row ends the table.
const SDefKeyword kFrameTable[] = {
    {"part", "in", Rec, nullptr},
    {"$EndBlock", "", EndFrame, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// In a window block only these keywords exist; "set" from the root table is an invalid identifier
// there. "frame" opens a further table, which gives the tests two levels of nesting.
const SDefKeyword kWindowTable[] = {
    {"frame", "nnnn", Rec, kFrameTable},
    {"text", "s", Rec, nullptr},
    {"$EndBlock", "", EndWindow, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The formats are picked to reach each argument check: '*' takes further arguments of any type, or
// none, and 'x' is no format letter, so using "bad" reports the table itself. Rows with a null
// last column refuse a '{'.
const SDefKeyword kRootTable[] = {
    {"set", "in", Rec, nullptr},
    {"name", "s", Rec, nullptr},
    {"any", "?*", Rec, nullptr},
    {"none", "", Rec, nullptr},
    {"star", "*", Rec, nullptr},
    {"ns", "ns", Rec, nullptr},
    {"bad", "x", Rec, nullptr},
    {"fail", "", Fail, nullptr},
    {"window", "i", Rec, kWindowTable},
    {"empty", "", Rec, kRootTable},  // a block without "$EndBlock" in it
    {nullptr, nullptr, nullptr, nullptr},
};

// Open writes the bytes to a real file, because the parser and the compiler both take a file
// handle. Parse and Compile each close the handle they opened, so a test closes only those it gets
// from Open directly.
class DefFileTest : public ::testing::Test {
 protected:
  // Each call gets a new file name (f0, f1, ...), so one input never replaces another within a
  // test. The caller owns the handle.
  HANDLE Open(const std::string& bytes) {
    std::string name = "f" + std::to_string(m_files++);
    m_dir.write(name, bytes);
    HANDLE h = CreateFileA((m_dir.enginePath() + name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    return h;
  }

  // A count of 0 stands for the whole file. A true count of 0 therefore arises here only from
  // empty bytes; other tests of it must call ParseDefFile themselves.
  SRecord Parse(const std::string& bytes, bool compiled, DWORD count = 0) {
    SRecord r;
    HANDLE h = Open(bytes);
    r.hr = ParseDefFile(h, count ? count : static_cast<DWORD>(bytes.size()), compiled, kRootTable,
                        OnError, &r);
    CloseHandle(h);
    return r;
  }
  SRecord ParseText(const std::string& text) { return Parse(text, false); }
  SRecord ParseBin(const std::string& bin) { return Parse(bin, true); }

  // Compiles text; the errors go to *errors when given.
  HRESULT Compile(const std::string& text, std::string* bin, SRecord* errors = nullptr) {
    // OnError writes through its user pointer without a null check, so a caller who wants no
    // errors still needs a record behind it.
    SRecord local;
    SRecord* r = errors ? errors : &local;
    HANDLE h = Open(text);
    std::vector<BYTE> out;
    HRESULT hr = CompileDefFile(h, static_cast<DWORD>(text.size()), &out, OnError, r);
    CloseHandle(h);
    bin->assign(out.begin(), out.end());
    return hr;
  }
  // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
  // After a failed compile the test goes on with whatever bytes came out.
  std::string CompileOk(const std::string& text) {
    std::string bin;
    EXPECT_EQ(Compile(text, &bin), S_OK) << text;
    return bin;
  }

  kptest::TempDir m_dir;
  int m_files = 0;
};

// The text must fit in the token's fixed array together with its terminator, as strcpy does not
// check the length.
SDefToken Tok(const char* text, INT type) {
  SDefToken t{};
  strcpy(t.text, text);
  t.type = type;
  return t;
}

// Replaces "N 行目" by "1 行目": the compiled form keeps its line counter at 1.
std::string AtLineOne(const std::string& message) {
  // "3 行目 : x" becomes "1 行目 : x". The number is taken to be the very start of the message; texts
  // without the mark come back as they are.
  size_t mark = message.find(" 行目");
  if (mark == std::string::npos) return message;
  return "1" + message.substr(mark);
}

// --- Both forms --------------------------------------------------------------

TEST_F(DefFileTest, BlanksAndCommentsOnlyParseWithoutCalls) {
  for (const char* text : {"", "  \t\r\n\n", "# only a comment", "# one\r\n  # two\n# three"}) {
    // The added blank makes the first case one byte long. With no bytes the count would be 0,
    // which is refused with E_INVALIDARG instead of being parsed.
    SRecord r = ParseText(std::string(text) + " ");  // never an empty file
    EXPECT_EQ(r.hr, S_OK) << text;
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(r.errors.empty());
  }
}

// The text form is held against a hand-written list, then the compiled form against the text form,
// so a fault common to both readers would still show in the first comparison.
TEST_F(DefFileTest, EveryTokenKindAndNestedBlocksGiveTheSameCallsInBothForms) {
  // Covers the less obvious spellings: a lone sign is a number, base prefixes take either case, a
  // '#' or ';' inside a string is plain text, a string may run over a line break, and a string may
  // follow its keyword without a blank.
  const std::string text =
      "# a window skin\n"
      "set _alpha_1 0x1F;  set b 0b101; set c 0o17; set d -5; set e +; set f 12;\n"
      "name \"two words; # not a comment\";\n"
      "name \"日本語の名前\";\n"
      "name \"\";\n"
      "any 1 two \"three\" 0X1f;\n"
      "star;\n"
      "window main {\n"
      "  text \"line one\n"
      "line two\";\n"
      "  frame 1 2 3 4 {\n"
      "    part corner 0;\n"
      "    part edge 1;\n"
      "  }\n"
      "}\n"
      "window second{ text\"x\";}# closing comment without a line break";
  SRecord fromText = ParseText(text);
  ASSERT_EQ(fromText.hr, S_OK);
  EXPECT_TRUE(fromText.errors.empty());
  // The number after the slash is the statement kind: 0 ended by ';', 1 opened a block, 2 closed
  // one. An opening statement is handled before the contents of its block, and inner blocks end
  // before outer ones, hence endframe before endwindow.
  const std::vector<std::string> expected = {
      "kw/0: set(i) _alpha_1(i) 0x1F(n)",
      "kw/0: set(i) b(i) 0b101(n)",
      "kw/0: set(i) c(i) 0o17(n)",
      "kw/0: set(i) d(i) -5(n)",
      "kw/0: set(i) e(i) +(n)",
      "kw/0: set(i) f(i) 12(n)",
      "kw/0: name(i) two words; # not a comment(s)",
      "kw/0: name(i) 日本語の名前(s)",
      "kw/0: name(i) (s)",
      "kw/0: any(i) 1(n) two(i) three(s) 0X1f(n)",
      "kw/0: star(i)",
      "kw/1: window(i) main(i)",
      "kw/0: text(i) line one\nline two(s)",
      "kw/1: frame(i) 1(n) 2(n) 3(n) 4(n)",
      "kw/0: part(i) corner(i) 0(n)",
      "kw/0: part(i) edge(i) 1(n)",
      "endframe/2:",
      "endwindow/2:",
      "kw/1: window(i) second(i)",
      "kw/0: text(i) x(s)",
      "endwindow/2:",
  };
  EXPECT_EQ(fromText.calls, expected);

  SRecord fromBin = ParseBin(CompileOk(text));
  EXPECT_EQ(fromBin.hr, S_OK);
  EXPECT_TRUE(fromBin.errors.empty());
  EXPECT_EQ(fromBin.calls, fromText.calls);
}

// Statements that tokenize but fail (or warn) in dispatch: the same calls, the
// same result and the same texts in both forms, the compiled form at line 1.
TEST_F(DefFileTest, DispatchErrorsMatchInBothForms) {
  struct Case {
    const char* text;
    HRESULT hr;
    std::vector<std::string> errors;  // text form
    std::vector<std::string> calls;
  };
  // Surplus arguments only warn, once for each, and the handler still runs with all tokens: "none
  // a \"b\"" gives two texts and one call. Too few arguments or an unknown keyword give E_FAIL, a
  // wrong type or a stray block start kBroken, and in those cases the handler is not run. Calls
  // made before the failing statement stay in the list.
  const Case cases[] = {
      {"none a \"b\";",
       S_OK,
       {"1 行目 : none の引数が多すぎます。", "1 行目 : none の引数が多すぎます。"},
       {"kw/0: none(i) a(i) b(s)"}},
      {"star a \"b\" 3;", S_OK, {}, {"kw/0: star(i) a(i) b(s) 3(n)"}},
      {"\nns 1 2;", kBroken, {"2 行目 : ns : 第 2 引数は文字列でなければなりません。"}, {}},
      {"ns 1;", E_FAIL, {"1 行目 : ns の引数が足りません。"}, {}},
      {"set a 1;\n\nset 1 1;",
       kBroken,
       {"3 行目 : set : 第 1 引数は識別子でなければなりません。"},
       {"kw/0: set(i) a(i) 1(n)"}},
      {"set a b;", kBroken, {"1 行目 : set : 第 2 引数は数値でなければなりません。"}, {}},
      {"bad 1;", kBroken, {"bad : フォーマット定義に無効な文字 x が含まれています。"}, {}},
      {"# c\n\nzzz 1;", E_FAIL, {"3 行目 : zzz は無効な識別子です。"}, {}},
      {"window w {\n  set a 1;\n}",
       E_FAIL,
       {"2 行目 : set は無効な識別子です。"},
       {"kw/1: window(i) w(i)"}},
      {"none;\n\n\nnone {\n}",
       kBroken,
       {"4 行目 : 無効なブロック開始 '{' です。"},
       {"kw/0: none(i)"}},
      {"empty {\n}", E_FAIL, {"2 行目 : $EndBlock は無効な識別子です。"}, {"kw/1: empty(i)"}},
      {"none; fail; none;", kHandlerFailure, {}, {"kw/0: none(i)", "fail/0: fail(i)"}},
      // A string's line breaks are not counted: later lines lag behind.
      {"name \"a\n\nb\";\nzzz;",
       E_FAIL,
       {"2 行目 : zzz は無効な識別子です。"},
       {"kw/0: name(i) a\n\nb(s)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SRecord t = ParseText(c.text);
    EXPECT_EQ(t.hr, c.hr);
    EXPECT_EQ(t.errors, c.errors);
    EXPECT_EQ(t.calls, c.calls);

    // CompileOk expects success even for "zzz 1;": the compiler knows no keyword table, so these
    // errors come up only when the compiled bytes are parsed.
    SRecord b = ParseBin(CompileOk(c.text));
    std::vector<std::string> atOne;
    // Only the line number may differ between the forms; messages without one, such as that for
    // "bad", must match exactly.
    for (const std::string& e : c.errors) atOne.push_back(AtLineOne(e));
    EXPECT_EQ(b.hr, c.hr);
    EXPECT_EQ(b.errors, atOne);
    EXPECT_EQ(b.calls, c.calls);
  }
}

// Block errors that the compiler refuses: the compiled form is written directly.
TEST_F(DefFileTest, BlockBalanceErrorsInBothForms) {
  {
    // The statement before the stray brace has been handled by then, which shows that statements
    // are dispatched as they are read and not after a check of the whole file.
    SRecord t = ParseText("none;\n}");
    EXPECT_EQ(t.hr, kBroken);
    EXPECT_EQ(t.errors, std::vector<std::string>{"対応するブロック開始がありません。"});
    EXPECT_EQ(t.calls, std::vector<std::string>{"kw/0: none(i)"});

    // The writer takes statements one by one and does not check that blocks balance. Finish must
    // come before GetBytes, because a file without its end record fails with kEof instead of the
    // block error wanted here.
    CDefWriter w;
    ASSERT_EQ(w.AddStatement(DEF_STATEMENT, {Tok("none", DEF_TOKEN_IDENTIFIER)}), S_OK);
    ASSERT_EQ(w.AddStatement(DEF_BLOCK_END, {}), S_OK);
    w.Finish();
    SRecord b = ParseBin(std::string(w.GetBytes().begin(), w.GetBytes().end()));
    EXPECT_EQ(b.hr, t.hr);
    EXPECT_EQ(b.errors, t.errors);
    EXPECT_EQ(b.calls, t.calls);
  }
  {
    SRecord t = ParseText("window w {\n  text \"a\";\n\n");
    EXPECT_EQ(t.hr, kBroken);
    EXPECT_EQ(t.errors, std::vector<std::string>{
                            "4 行目 : ブロック終端がありません。予期しないファイル終端です。"});
    EXPECT_EQ(t.calls, (std::vector<std::string>{"kw/1: window(i) w(i)", "kw/0: text(i) a(s)"}));

    // The window block is left open on purpose: the end record then arrives while a block is still
    // waiting for its end.
    CDefWriter w;
    ASSERT_EQ(w.AddStatement(DEF_BLOCK_START,
                             {Tok("window", DEF_TOKEN_IDENTIFIER), Tok("w", DEF_TOKEN_IDENTIFIER)}),
              S_OK);
    ASSERT_EQ(w.AddStatement(DEF_STATEMENT,
                             {Tok("text", DEF_TOKEN_IDENTIFIER), Tok("a", DEF_TOKEN_STRING)}),
              S_OK);
    w.Finish();
    SRecord b = ParseBin(std::string(w.GetBytes().begin(), w.GetBytes().end()));
    EXPECT_EQ(b.hr, t.hr);
    EXPECT_EQ(b.errors, std::vector<std::string>{AtLineOne(t.errors[0])});
    EXPECT_EQ(b.calls, t.calls);
  }
}

// --- Text form -----------------------------------------------------------------

TEST_F(DefFileTest, TextTokenErrors) {
  struct Case {
    const char* text;
    HRESULT hr;
    std::vector<std::string> errors;
    size_t calls;
  };
  // An error text quotes from the place where reading stopped: in "1.5" the 1 is accepted and ".5"
  // is reported. A ';' directly followed by a word character is refused as one piece, before its
  // statement is dispatched, so "none x;y;" leaves only the call of the first "none".
  const Case cases[] = {
      {"set a 0x1G;", kBroken, {"1 行目 : \"0x1G\" は使用できない文字を含んでいます。"}, 0},
      {"set a 0b12;", kBroken, {"1 行目 : \"0b12\" は使用できない文字を含んでいます。"}, 0},
      {"set a 0o8;", kBroken, {"1 行目 : \"0o8\" は使用できない文字を含んでいます。"}, 0},
      {"set a 0r1;", kBroken, {"1 行目 : \"0r1\" は使用できない文字を含んでいます。"}, 0},
      {"set a 0x;", kBroken, {"1 行目 : \"0x\" は使用できない文字を含んでいます。"}, 0},
      {"\nset a 1.5;", kBroken, {"2 行目 : \".5\" は使用できない文字を含んでいます。"}, 0},
      {"none; none x;y;", kBroken, {"1 行目 : \";y\" は使用できない文字を含んでいます。"}, 1},
      {"none;\nnone\n",
       kBroken,
       {"3 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。"},
       1},
      // Silent refusals (log only): double-byte text outside a string, a lead
      // byte at the end, in or out of a string, and a ';' without a keyword.
      {"none; 名前;", kBroken, {}, 1},
      {"none; set a\x82", kBroken, {}, 1},
      {"name \"ab\x82", kBroken, {}, 0},
      {"none; ;", kBroken, {}, 1},
      {"{ }", kBroken, {}, 0},
      // An empty file is not read, nor compiled.
      {"", E_INVALIDARG, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SRecord r = ParseText(c.text);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.errors, c.errors);
    // Only the number of calls is compared: 1 where a complete "none;" precedes the error,
    // otherwise 0.
    EXPECT_EQ(r.calls.size(), c.calls);

    // The compiler refuses the same way, whatever the keywords.
    SRecord compileErrors;
    std::string bin;
    // Compiling makes no handler calls, so the result and the texts are all there is to compare
    // with the parser.
    EXPECT_EQ(Compile(c.text, &bin, &compileErrors), c.hr);
    EXPECT_EQ(compileErrors.errors, c.errors);
  }
}

TEST_F(DefFileTest, TokensUpTo259BytesAreAccepted) {
  // Quotes do not count towards the limit, so the same 259-byte word must pass bare and quoted.
  for (bool quoted : {false, true}) {
    SCOPED_TRACE(quoted);
    std::string word = "a" + std::string(258, 'b');  // 259 bytes
    std::string arg = quoted ? "\"" + word + "\"" : word;
    SRecord ok = ParseText("any " + arg + ";");
    ASSERT_EQ(ok.hr, S_OK);
    ASSERT_EQ(ok.calls.size(), 1u);
    EXPECT_NE(ok.calls[0].find(word), std::string::npos);
    SRecord fromBin = ParseBin(CompileOk("any " + arg + ";"));
    EXPECT_EQ(fromBin.calls, ok.calls);

    // One byte more, 260 in all, still inside the quotes in the quoted case.
    std::string longer = quoted ? "\"" + word + "c\"" : word + "c";
    SRecord refused = ParseText("none; any " + longer + ";");
    EXPECT_EQ(refused.hr, kBroken);
    // The single call is the "none" before the long token; the statement holding the token is
    // never dispatched.
    EXPECT_EQ(refused.calls.size(), 1u);
    std::string bin;
    EXPECT_EQ(Compile("any " + longer + ";", &bin), kBroken);
  }
  // A double-byte character that would end past 259 bytes is refused whole.
  std::string name = "\"" + std::string(258, 'x') + "名\";";
  // After 258 bytes there is room for one more, but the character needs two.
  EXPECT_EQ(ParseText("name " + name).hr, kBroken);
}

TEST_F(DefFileTest, ReadsOnlyTheByteCountAndLeavesThePositionAfterIt) {
  const std::string text = "none;zzz garbage that is never read";
  HANDLE h = Open(text);
  SRecord r;
  // Five bytes cover exactly "none;". Had the reader looked at the next byte, it would have met
  // ";z" and refused it as in TextTokenErrors, so S_OK shows that it stopped at the count.
  r.hr = ParseDefFile(h, 5, false, kRootTable, OnError, &r);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.calls, std::vector<std::string>{"kw/0: none(i)"});
  LARGE_INTEGER zero{}, pos{};
  // A move by zero from the current position changes nothing and only reports where the file
  // stands.
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, 5);
  CloseHandle(h);

  // A token ends at the end of the count; the character after it stays unread.
  h = Open(text);
  // A fresh record, or the call from the first parse would still be in it.
  r = SRecord();
  // Four bytes hold "none" without its ';'. The ';' that follows in the file must not be used to
  // complete the statement.
  r.hr = ParseDefFile(h, 4, false, kRootTable, OnError, &r);
  EXPECT_EQ(r.hr, kBroken);
  EXPECT_EQ(r.errors,
            std::vector<std::string>{
                "1 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。"});
  CloseHandle(h);
}

// Each call leaves out one thing: the file, the count, the keyword table. ParseDefFile is called
// directly because the Parse helper would turn a count of 0 into the file size.
TEST_F(DefFileTest, RefusesMissingArguments) {
  SRecord r;
  HANDLE h = Open("none;");
  EXPECT_EQ(ParseDefFile(INVALID_HANDLE_VALUE, 5, false, kRootTable, OnError, &r), E_INVALIDARG);
  EXPECT_EQ(ParseDefFile(h, 0, false, kRootTable, OnError, &r), E_INVALIDARG);
  EXPECT_EQ(ParseDefFile(h, 5, false, nullptr, OnError, &r), E_INVALIDARG);
  EXPECT_TRUE(r.calls.empty());
  CloseHandle(h);
}

// The log hook is a plain function, so the test's local vector is reached through this pointer. It
// is null whenever no test is capturing.
std::vector<std::string>* g_messages = nullptr;
int CaptureMessage(DWORD, const char* text, uintptr_t) {
  if (g_messages) g_messages->push_back(text);
  return 0;
}

TEST_F(DefFileTest, WithoutCallbackTheTextGoesToTheLog) {
  std::vector<std::string> messages;
  // Set before the hook goes in and cleared after the hook is taken out, so the hook cannot write
  // to the vector once the test has ended.
  g_messages = &messages;
  SetLogMessageHook(CaptureMessage);
  HANDLE h = Open("\nzzz;");
  HRESULT hr = ParseDefFile(h, 5, false, kRootTable, nullptr, nullptr);
  CloseHandle(h);
  SetLogMessageHook(nullptr);
  g_messages = nullptr;
  EXPECT_EQ(hr, E_FAIL);
  bool found = false;
  // Searched for as a part of each message, so that anything the log puts around the text does not
  // matter.
  for (const std::string& m : messages)
    found = found || m.find("2 行目 : zzz は無効な識別子です。") != std::string::npos;
  EXPECT_TRUE(found);
}

// --- Compiled form -------------------------------------------------------------

void PutCrcAt(std::string* bin, size_t begin, size_t end) {
  // Computes the CRC over [begin, end) and stores it at end, high byte first, unlike the other
  // fields. That order is what makes a CRC run over part and CRC together come out as 0. Both
  // bytes must already exist in the string.
  WORD crc = 0;
  Crc16Update(bin->data() + begin, end - begin, &crc);
  (*bin)[end] = static_cast<char>(crc >> 8);
  (*bin)[end + 1] = static_cast<char>(crc);
}

// Overwrites a field with the low byte first: 260 in two bytes becomes 04 01. The string is not
// extended, so the field must lie within it.
void PutLE(std::string* bin, size_t at, DWORD value, int bytes) {
  for (int i = 0; i < bytes; ++i) (*bin)[at + i] = static_cast<char>(value >> (8 * i));
}

// 4 + 4 + 2 bytes. The CRC covers the first 8.
constexpr size_t kHeader = 10;     // magic, version, CRC
// 4 + 4 + 2 + 2 bytes. The end record has this size too.
constexpr size_t kStatement = 12;  // tag, kind, count, CRC
// 2 + 2 + 4 + 2 bytes. The token's text follows, then a CRC of its own.
constexpr size_t kTokenHead = 10;  // tag, length, type, CRC

TEST_F(DefFileTest, CompiledLayout) {
  std::string bin = CompileOk("\nname \"ab\";");
  // header + statement (2 tokens: "name", "ab") + end record
  ASSERT_EQ(bin.size(),
            kHeader + kStatement + (kTokenHead + 4 + 2) + (kTokenHead + 2 + 2) + kStatement);
  // The length is given because the literal contains zero bytes, at which the string would
  // otherwise end. The last four bytes are the version, 0x20000 with the low byte first.
  EXPECT_EQ(bin.substr(0, 8), std::string("DTFA\0\0\2\0", 8));
  size_t s = kHeader;
  EXPECT_EQ(bin[s], 2);      // tag: the source line
  EXPECT_EQ(bin[s + 4], 0);  // kind
  EXPECT_EQ(bin[s + 8], 2);  // token count
  size_t t = s + kStatement;
  EXPECT_EQ(bin[t + 2], 4);  // length of "name"
  EXPECT_EQ(bin[t + 4], DEF_TOKEN_IDENTIFIER);
  // Text is stored with each byte XORed with the scramble value, and its CRC is taken over the
  // stored bytes, not over the readable ones.
  EXPECT_EQ(static_cast<BYTE>(bin[t + kTokenHead]), 'n' ^ kDefinitionScramble);
  // Every part's CRC closes it: running the CRC over part and CRC gives 0.
  auto crcOver = [&](size_t begin, size_t n) {
    WORD crc = 0;
    return Crc16Update(bin.data() + begin, n, &crc);
  };
  EXPECT_EQ(crcOver(0, kHeader), 0);
  EXPECT_EQ(crcOver(s, kStatement), 0);
  EXPECT_EQ(crcOver(t, kTokenHead), 0);
  EXPECT_EQ(crcOver(t + kTokenHead, 4 + 2), 0);
}

TEST_F(DefFileTest, CompiledHeaderErrors) {
  const std::string good = CompileOk("none;");
  struct Case {
    const char* what;
    std::string bin;
    HRESULT hr;
    const char* error;
  };
  std::string badMagic = good;
  // The CRC is left stale, yet the message expected is the one for a foreign format: the magic is
  // judged before the CRC.
  badMagic[3] = 'B';
  std::string badCrc = good;
  badCrc[9] ^= 1;
  std::string badVersion = good;
  PutLE(&badVersion, 4, 0x10000, 4);
  // Without a new CRC the file would be reported as damaged, and the version check would not be
  // reached.
  PutCrcAt(&badVersion, 0, 8);
  const Case cases[] = {
      {"magic", badMagic, kBroken, "異なるファイル形式か、ファイルが壊れています。"},
      {"crc", badCrc, kBroken, "ファイルが壊れています。"},
      {"version", badVersion, kBroken, "未対応のファイルバージョンです。"},
      {"short", good.substr(0, 6), kEof, "ファイル読み込みに失敗しました。"},
      // A correct header and nothing after it: the count runs out.
      {"no end record", good.substr(0, kHeader), kEof, "ファイル読み込みに失敗しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SRecord r = ParseBin(c.bin);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(r.calls.empty());
  }
  // ReadDefFileHeader counts off what it read.
  HANDLE h = Open(good);
  // Goes in as the bytes available and comes out as the bytes left after the header, ready to be
  // used for the records that follow.
  DWORD count = static_cast<DWORD>(good.size());
  SRecord r;
  EXPECT_EQ(ReadDefFileHeader(h, &count, OnError, &r), S_OK);
  EXPECT_EQ(count, good.size() - kHeader);
  CloseHandle(h);
}

TEST_F(DefFileTest, CompiledRecordErrors) {
  // "none; any x;": the second statement starts at kSecond.
  const std::string good = CompileOk("none; any x;");
  // 10 + 12 + 10 + 4 + 2 = 38: the header, the first statement record, and the token "none" with
  // its text and CRC. The token "any" then starts at 50.
  const size_t kSecond = kHeader + kStatement + kTokenHead + 4 + 2;
  const size_t kToken = kSecond + kStatement;  // "any"
  struct Case {
    const char* what;
    std::string bin;
    HRESULT hr;
    const char* error;  // null: no text
  };
  // Applies one change to a copy, so every case differs from the good file in a single respect.
  auto patched = [&](auto change) {
    std::string b = good;
    change(&b);
    return b;
  };
  // The first three cases leave the CRC wrong. The others change a field and then renew the CRC,
  // so that the check of the field itself has to catch it.
  const Case cases[] = {
      {"statement crc", patched([&](std::string* b) { (*b)[kSecond + 5] ^= 0x40; }), kBroken,
       "ファイルが壊れています。"},
      {"token header crc", patched([&](std::string* b) { (*b)[kToken + 9] ^= 1; }), kBroken,
       "ファイルが壊れています。"},
      {"token text crc", patched([&](std::string* b) { (*b)[kToken + kTokenHead] ^= 1; }), kBroken,
       "ファイルが壊れています。"},
      {"length 260", patched([&](std::string* b) {
         // 260 is the first length that no longer leaves room for a terminator after 259 bytes of
         // text.
         PutLE(b, kToken + 2, 260, 2);
         PutCrcAt(b, kToken, kToken + 8);
       }),
       kBroken, "ファイルが壊れています。"},
      {"length 65535", patched([&](std::string* b) {
         PutLE(b, kToken + 2, 0xFFFF, 2);
         PutCrcAt(b, kToken, kToken + 8);
       }),
       kBroken, "ファイルが壊れています。"},
      {"unknown token type", patched([&](std::string* b) {
         PutLE(b, kToken + 4, 7, 4);
         PutCrcAt(b, kToken, kToken + 8);
       }),
       kBroken, "ファイルが壊れています。"},
      {"token count beyond the data", patched([&](std::string* b) {
         PutLE(b, kSecond + 8, 0xFFFF, 2);
         PutCrcAt(b, kSecond, kSecond + 10);
       }),
       kEof, "ファイル読み込みに失敗しました。"},
      {"text longer than the data", patched([&](std::string* b) {
         // 200 is an allowed length, so here the missing data is the fault, not the length field.
         PutLE(b, kToken + 2, 200, 2);
         PutCrcAt(b, kToken, kToken + 8);
       }),
       kEof, "ファイル読み込みに失敗しました。"},
      {"unknown statement kind", patched([&](std::string* b) {
         PutLE(b, kSecond + 4, 9, 4);
         PutCrcAt(b, kSecond, kSecond + 10);
       }),
       E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SRecord r = ParseBin(c.bin);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    // The first statement was handled before the damage was found.
    EXPECT_EQ(r.calls, std::vector<std::string>{"kw/0: none(i)"});
  }
}

// Malformed input of any shape fails cleanly: every truncation, and every
// single-byte change, of a compiled file.
TEST_F(DefFileTest, DamagedCompiledFilesFailCleanly) {
  const std::string good =
      CompileOk("window w { frame 1 2 3 4 { part p 1; } text \"日本\"; }\nany 1 \"s\" t;");
  SRecord whole = ParseBin(good);
  ASSERT_EQ(whole.hr, S_OK);
  // Starts at 1 because Parse takes 0 for the whole file. The last round lacks only the final byte
  // of the end record and must fail as well.
  for (size_t n = 1; n < good.size(); ++n) {
    // The file on disk stays whole; only the count is cut, so the reader must stop at the count
    // and not rely on the end of the file.
    SRecord r = Parse(good, true, static_cast<DWORD>(n));
    EXPECT_TRUE(FAILED(r.hr)) << n;
    ASSERT_LE(r.calls.size(), whole.calls.size());
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    // XOR with a nonzero value changes the byte whatever it was, so no round tests an undamaged
    // file by chance.
    bad[i] ^= 0x5A;
    SRecord r = ParseBin(bad);
    EXPECT_TRUE(FAILED(r.hr)) << i;  // every byte is covered by a CRC
  }
}

TEST_F(DefFileTest, WriterRefusesWhatTheFormatCannotHold) {
  CDefWriter w;
  size_t size = w.GetBytes().size();
  // 65536 tokens, one more than the record's two-byte count can hold.
  DefTokenList tooMany(0x10000, Tok("a", DEF_TOKEN_IDENTIFIER));
  EXPECT_EQ(w.AddStatement(DEF_STATEMENT, tooMany), E_INVALIDARG);
  SDefToken unterminated = Tok("a", DEF_TOKEN_IDENTIFIER);
  // Fills the array to its last byte, which leaves no terminator to end the text.
  memset(unterminated.text, 'a', sizeof unterminated.text);
  EXPECT_EQ(w.AddStatement(DEF_STATEMENT, {unterminated}), E_INVALIDARG);
  // A refused statement must leave no partial record behind, or the statements added after it
  // could not be read.
  EXPECT_EQ(w.GetBytes().size(), size);
}

}  // namespace
