/*
 * Converts a Table between three forms: records in memory, the binary cd3 layout and a text form.
 * CompileText runs Compiler, which splits the source into tokens, appends records, data and names
 * in source order, and then fills in operands that refer to data labels. DumpText runs Printer and
 * accepts its text only if compiling it gives the same bytes from WriteTable as the input table.
 * TableFromLoaded fills a Table from a loaded one, which can then be dumped or written. Name
 * values are byte offsets into the code block, where a record takes eight bytes.
 */
#include "Game/CdReader/Cd3Writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "Lib/app/Crc16.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32Text.h"

namespace kp::cd3 {

namespace {

// --- Binary form --------------------------------------------------------------

void PutLE32(std::vector<BYTE>* out, DWORD v) {
  // Written by shifts, so the low byte comes first whatever the byte order of the host.
  out->push_back(static_cast<BYTE>(v));
  out->push_back(static_cast<BYTE>(v >> 8));
  out->push_back(static_cast<BYTE>(v >> 16));
  out->push_back(static_cast<BYTE>(v >> 24));
}

void PutLE16(std::vector<BYTE>* out, WORD v) {
  out->push_back(static_cast<BYTE>(v));
  out->push_back(static_cast<BYTE>(v >> 8));
}

void PutCrc(std::vector<BYTE>* out, WORD crc) {
  // Checksums go high byte first, the reverse of PutLE16: 0x1234 is stored as 12 34.
  out->push_back(static_cast<BYTE>(crc >> 8));
  out->push_back(static_cast<BYTE>(crc));
}

DWORD GetLE32(const BYTE* p) {
  // Each byte is widened before its shift; as a plain int, p[3] << 24 could run into the sign bit.
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// The order of names in a table: unsigned bytes, the shorter first on a tie.
bool NameLess(const Name* a, const Name* b) {
  const auto& x = a->name;
  const auto& y = b->name;
  size_t common = std::min(x.size(), y.size());
  // With no common bytes c is 0 and the length decides, so an empty name sorts first. Two names of
  // which neither is less are equal, which is how WriteTable finds duplicates.
  int c = common ? std::memcmp(x.data(), y.data(), common) : 0;
  if (c != 0) return c < 0;
  return x.size() < y.size();
}

// --- Text helpers ---------------------------------------------------------------

bool IsBareNameChar(unsigned char c) {
  // The zero test is needed because strchr also finds the ending zero of its string. The set must
  // stay clear of the characters that end a word in Lex (blanks, quotes, # and punctuation), or a
  // bare name would be read back as several tokens.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("_*.$!?-+/<>^~|%&;'", c) != nullptr);
}

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
  return b;
}

void AppendEscapedAscii(std::string* out, unsigned char c) {
  switch (c) {
    // These escapes must match the ones LexString knows. A raw line break, for one, would be
    // refused there when the dump is compiled.
    case '"': *out += "\\\""; break;
    case '\\': *out += "\\\\"; break;
    case '\n': *out += "\\n"; break;
    case '\r': *out += "\\r"; break;
    case '\t': *out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7F)
        *out += "\\x" + Hex2(c);
      else
        out->push_back(static_cast<char>(c));
  }
}

// The two ranges of first bytes of double-byte characters in CP932. The values between them, 0xA1
// to 0xDF, are single-byte katakana.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// CP932 bytes as UTF-8 that converts back to exactly those bytes; false when
// it would not.
bool ExactUtf8(const std::string& cp932, std::string* utf8) {
  if (!kp::text::ConvertCp932ToUtf8(cp932, *utf8, true)) return false;
  std::string back;
  // CP932 has some characters under more than one code, so a text can convert without error and
  // still come back as other bytes. The comparison catches that.
  return kp::text::ConvertUtf8ToCp932(*utf8, back, true) && back == cp932;
}

// A quoted string literal for CP932 bytes: UTF-8 where the bytes convert
// back exactly, \xHH escapes for the rest.
std::string QuoteText(const std::string& cp932) {
  std::string out = "\"";
  std::string utf8;
  // The whole text is tried first; the loop below runs only if some part of it does not convert
  // back, and then goes character by character so that the good parts stay readable.
  if (ExactUtf8(cp932, &utf8)) {
    for (unsigned char c : utf8) {
      if (c < 0x80)
        AppendEscapedAscii(&out, c);
      else
        out.push_back(static_cast<char>(c));
    }
    return out + "\"";
  }
  for (size_t i = 0; i < cp932.size();) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (c < 0x80) {
      AppendEscapedAscii(&out, c);
      ++i;
      continue;
    }
    // A lead byte at the very end has no partner and is taken alone. Pairs must be kept whole
    // because the second byte can be an ASCII value: in 81 5C the 5C is not a backslash and must
    // not be escaped as one.
    size_t n = IsLeadByte(c) && i + 1 < cp932.size() ? 2 : 1;
    if (ExactUtf8(cp932.substr(i, n), &utf8)) {
      out += utf8;
    } else {
      for (size_t k = 0; k < n; ++k) out += "\\x" + Hex2(static_cast<unsigned char>(cp932[i + k]));
    }
    i += n;
  }
  return out + "\"";
}

std::string QuoteName(const std::string& cp932) {
  // Bytes from 0x80 up are not bare characters, so a name that holds any is quoted, as is an empty
  // one.
  bool bare = !cp932.empty() && cp932[0] != '@';
  for (unsigned char c : cp932)
    if (!IsBareNameChar(c)) bare = false;
  return bare ? cp932 : QuoteText(cp932);
}

// Printable text: converts exactly and holds no control characters.
bool IsPrintableText(const BYTE* bytes, size_t length) {
  std::string cp932(reinterpret_cast<const char*>(bytes), length);
  std::string utf8;
  if (!ExactUtf8(cp932, &utf8)) return false;
  // Testing single bytes is enough here, since every byte of a multi-byte UTF-8 character is 0x80
  // or more.
  for (unsigned char c : utf8)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string Number(DWORD v) {
  char b[16];
  // 99999 is printed as it is and 100000 as 0x000186A0; ParseInteger reads both forms.
  if (v < 100000)
    std::snprintf(b, sizeof b, "%u", v);
  else
    std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// 0xFFFFFFFF prints as -1, which TakeU32 turns back into the same 32 bits.
std::string Signed(DWORD v) { return std::to_string(static_cast<INT32>(v)); }

std::string Code(WORD v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// --- Compiler ---------------------------------------------------------------------

enum class TokenKind { kEnd, kWord, kString, kPunct };

// One piece of the source. line is where the token starts and serves error messages. The list ends
// with a kEnd token, so the parser can look at the current token without a bounds check.
struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // word (UTF-8 as written), punctuation, or string bytes (CP932)
  int line = 0;
};

bool IsPunct(char c) { return std::strchr("(){},:=", c) != nullptr; }

// Turns source text into a Table by recursive descent. The parse methods return false once Fail
// has been called, and callers pass that straight up. An object is good for one Run, because
// tokens, labels and fixups are not cleared. The source is held as a view and must outlive the
// object.
class Compiler {
 public:
  Compiler(std::string_view source, Table* table) : m_src(source), m_table(table) {}

  bool Run(std::string* error) {
    *m_table = Table();
    // The order matters: a reference may name a label defined further down, so operands are
    // resolved only after everything is parsed. If a step fails, the table keeps what was added up
    // to then.
    bool ok = Lex() && ParseAll() && Resolve();
    if (!ok && error) *error = m_error;
    return ok;
  }

 private:
  // An operand that waits for the offset of its data label. The record is held by index and not by
  // pointer, since the code vector moves as it grows.
  struct Fixup {
    size_t record;  // index in the code
    std::string label;
    LONGLONG addend;
    int line;
  };

  bool Fail(int line, const std::string& message) {
    // Only the first message is kept, so a later failure on the way out cannot hide the cause.
    if (m_error.empty()) m_error = "line " + std::to_string(line) + ": " + message;
    return false;
  }

  // --- Lexer ---

  bool Lex() {
    size_t i = 0;
    int line = 1;
    while (true) {
      while (i < m_src.size()) {
        char c = m_src[i];
        if (c == '\n') {
          ++line;
          ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
          // The carriage return counts as a blank, so sources with CR LF line ends read the same.
          ++i;
        } else if (c == '#') {
          while (i < m_src.size() && m_src[i] != '\n') ++i;
        } else {
          break;
        }
      }
      Token t;
      t.line = line;
      if (i >= m_src.size()) {
        // This kEnd token is the one Take stops at.
        m_tokens.push_back(t);
        return true;
      }
      char c = m_src[i];
      if (IsPunct(c)) {
        t.kind = TokenKind::kPunct;
        t.text = std::string(1, c);
        ++i;
      } else if (c == '"') {
        t.kind = TokenKind::kString;
        if (!LexString(&i, &line, &t.text)) return false;
      } else {
        t.kind = TokenKind::kWord;
        size_t start = i;
        while (i < m_src.size()) {
          char d = m_src[i];
          // Signs do not end a word, so -5 and @name+4 are each one token. A # does, and starts a
          // comment even without a blank before it.
          if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '"' || d == '#' || IsPunct(d))
            break;
          ++i;
        }
        t.text = std::string(m_src.substr(start, i - start));
      }
      m_tokens.push_back(std::move(t));
    }
  }

  // Reads a quoted string at *i into CP932 bytes: UTF-8 text is converted,
  // \xHH escapes are raw bytes.
  bool LexString(size_t* i, int* line, std::string* out) {
    const int startLine = *line;
    std::string run;  // UTF-8 waiting for conversion
    // Text is gathered and converted in runs, because a UTF-8 character is several bytes and
    // cannot be converted one byte at a time.
    auto flush = [&]() {
      if (run.empty()) return true;
      std::string cp932;
      if (!kp::text::ConvertUtf8ToCp932(run, cp932, true))
        return Fail(*line, "text that cannot be stored as CP932: " + run);
      *out += cp932;
      run.clear();
      return true;
    };
    ++*i;
    while (true) {
      if (*i >= m_src.size()) return Fail(startLine, "unterminated string");
      char c = m_src[*i];
      if (c == '"') {
        ++*i;
        return flush();
      }
      if (c == '\n') return Fail(*line, "line break inside a string (write \\n)");
      if (c != '\\') {
        run.push_back(c);
        ++*i;
        continue;
      }
      if (*i + 1 >= m_src.size()) return Fail(*line, "unterminated string");
      char e = m_src[*i + 1];
      *i += 2;
      switch (e) {
        case 'n': run.push_back('\n'); break;
        case 'r': run.push_back('\r'); break;
        case 't': run.push_back('\t'); break;
        case '"': run.push_back('"'); break;
        case '\\': run.push_back('\\'); break;
        case 'x': {
          int value = 0;
          // Exactly two digits are taken, so what follows is text again: \x41B gives the bytes 41
          // 42.
          for (int k = 0; k < 2; ++k) {
            int d = *i < m_src.size() ? HexDigit(m_src[*i]) : -1;
            if (d < 0) return Fail(*line, "\\x needs two hexadecimal digits");
            value = value * 16 + d;
            ++*i;
          }
          // The text before the escape must be stored first, or the raw byte would land ahead of
          // it.
          if (!flush()) return false;
          out->push_back(static_cast<char>(value));
          break;
        }
        default: return Fail(*line, std::string("unknown escape \\") + e);
      }
    }
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // --- Token stream ---

  const Token& Peek() const { return m_tokens[m_pos]; }
  // Does not move past the last token, so reading on at the end of the source gives kEnd again and
  // again. Loops that call it have to test for kEnd to stop.
  Token Take() {
    Token t = m_tokens[m_pos];
    if (m_pos + 1 < m_tokens.size()) ++m_pos;
    return t;
  }
  bool IsPunctToken(const Token& t, char c) const {
    return t.kind == TokenKind::kPunct && t.text[0] == c;
  }
  bool Expect(char c) {
    Token t = Take();
    if (!IsPunctToken(t, c)) return Fail(t.line, std::string("expected '") + c + "'");
    return true;
  }

  static bool ParseInteger(const std::string& text, LONGLONG* value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      negative = text[i] == '-';
      ++i;
    }
    int base = 10;
    // Needs a character after the 0, so a lone 0 stays decimal. A bare 0x is refused just below,
    // where no digits are left.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    if (i >= text.size()) return false;
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      // HexDigit also accepts letters, so the comparison with base is what refuses 1A in a decimal
      // number.
      if (d < 0 || d >= base) return false;
      v = v * base + static_cast<unsigned>(d);
      // Tested at each digit: v stays within 32 bits before the next multiplication, so the 64-bit
      // value cannot overflow however long the text is. With the sign, results run from
      // -0xFFFFFFFF to 0xFFFFFFFF.
      if (v > 0xFFFFFFFFull) return false;
    }
    *value = negative ? -static_cast<LONGLONG>(v) : static_cast<LONGLONG>(v);
    return true;
  }

  bool IsNumberToken(const Token& t) const {
    LONGLONG v;
    return t.kind == TokenKind::kWord && ParseInteger(t.text, &v);
  }

  // A number in [low, high].
  bool TakeNumber(LONGLONG low, LONGLONG high, const char* what, LONGLONG* value) {
    Token t = Take();
    if (t.kind != TokenKind::kWord || !ParseInteger(t.text, value))
      return Fail(t.line, std::string("expected a number for ") + what);
    if (*value < low || *value > high)
      return Fail(t.line, std::string(what) + " out of range: " + t.text);
    return true;
  }

  bool TakeU16(const char* what, WORD* out) {
    LONGLONG v;
    if (!TakeNumber(0, 0xFFFF, what, &v)) return false;
    *out = static_cast<WORD>(v);
    return true;
  }

  bool TakeU32(const char* what, DWORD* out) {
    LONGLONG v;
    // Takes both signed and unsigned spellings: -1 and 0xFFFFFFFF store the same operand.
    if (!TakeNumber(-0x80000000LL, 0xFFFFFFFFLL, what, &v)) return false;
    *out = static_cast<DWORD>(v);
    return true;
  }

  bool TakeString(const char* what, std::string* out) {
    Token t = Take();
    if (t.kind != TokenKind::kString)
      return Fail(t.line, std::string("expected a string for ") + what);
    *out = t.text;
    return true;
  }

  // A name: a quoted string or a bare word (converted from UTF-8).
  bool TakeName(std::string* out) {
    Token t = Take();
    if (t.kind == TokenKind::kString) {
      *out = t.text;
    } else if (t.kind == TokenKind::kWord) {
      if (!kp::text::ConvertUtf8ToCp932(t.text, *out, true))
        return Fail(t.line, "name that cannot be stored as CP932: " + t.text);
    } else {
      return Fail(t.line, "expected a name");
    }
    if (out->empty()) return Fail(t.line, "empty name");
    return true;
  }

  // --- Statements ---

  bool ParseAll() {
    while (Peek().kind != TokenKind::kEnd) {
      if (!ParseStatement()) return false;
    }
    return true;
  }

  bool ParseStatement() {
    // The reference stays good after Take, which copies the token and moves only m_pos; the token
    // list no longer changes once Lex is done.
    const Token& t = Peek();
    if (t.kind != TokenKind::kWord) return Fail(t.line, "expected a statement");
    const std::string& w = t.text;
    if (w == "label" || w == "call" || w == "return") {
      int line = Take().line;
      int index = w == "label" ? kLabelTable : w == "call" ? kCallTable : kReturnTable;
      std::string name;
      if (!TakeName(&name)) return false;
      // The three tables are separate: one name may be a label and a call at once, but not two
      // labels.
      if (!m_names[index].insert(name).second)
        return Fail(line, "name bound twice in the " + w + " table: " + QuoteText(name));
      if (m_table->code.size() * 8 > 0xFFFFFFFFull) return Fail(line, "code too large");
      // Binds the name to the next record to be added. After three records the value is 24; a name
      // at the end of the source gets the size of the whole code block.
      m_table->names[index].push_back({name, static_cast<DWORD>(m_table->code.size() * 8)});
      return true;
    }
    if (w == "cmd") return ParseCommand();
    if (w == "data") {
      Take();
      DWORD offset;
      // The offset is not needed here: the bytes just join the end of the data block, where labels
      // inside the braces can make them reachable.
      return ParseDataBlock(&offset);
    }
    bool matched = false;
    if (!ParseRecord(&matched)) return false;
    if (!matched) return Fail(t.line, "unknown statement: " + w);
    return true;
  }

  bool ParseCommand() {
    int line = Take().line;
    Record r;
    if (!TakeU16("command code", &r.code)) return false;
    // The command's record goes in before its parameters, as they must follow it in the code. It
    // is reached by index afterwards because adding parameters may move the vector.
    size_t index = m_table->code.size();
    m_table->code.push_back(r);
    if (Peek().kind == TokenKind::kWord && Peek().text == "op") {
      Take();
      if (!Expect('=')) return false;
      if (!ParseOperand(index)) return false;
    }
    if (!Expect('(')) return false;
    size_t count = 0;
    while (!IsPunctToken(Peek(), ')')) {
      // Commas only separate: they may be left out, doubled or left trailing without changing the
      // count.
      if (IsPunctToken(Peek(), ',')) {
        Take();
        continue;
      }
      if (Peek().kind == TokenKind::kEnd) return Fail(line, "unterminated parameter list");
      bool matched = false;
      int paramLine = Peek().line;
      if (!ParseRecord(&matched)) return false;
      if (!matched) return Fail(paramLine, "expected a parameter: " + Peek().text);
      ++count;
    }
    Take();
    if (count > 0xFFFF) return Fail(line, "more than 65535 parameters");
    // The count is known only now. A command with three parameters takes four records and has 3 in
    // its short operand, which is how Printer finds where the next command starts.
    m_table->code[index].shortOperand = static_cast<WORD>(count);
    return true;
  }

  // One record statement (a parameter form or rec); matched is false when the
  // next token starts none.
  bool ParseRecord(bool* matched) {
    *matched = false;
    const Token& t = Peek();
    if (t.kind != TokenKind::kWord) return true;
    const std::string w = t.text;
    static const char* const kForms[] = {"rec", "code", "dref",   "int", "str",
                                         "var", "arg",  "argstr", "cell"};
    // Returning true with matched false means no error yet; the caller words the message to fit a
    // statement or a parameter.
    if (std::find_if(std::begin(kForms), std::end(kForms), [&](const char* f) { return w == f; }) ==
        std::end(kForms))
      return true;
    *matched = true;
    int line = Take().line;
    size_t index = m_table->code.size();
    // Takes the record's place first; its fields are filled in through index below.
    m_table->code.push_back(Record());
    Record r;
    if (w == "rec") {
      if (!TakeU16("record code", &r.code) || !TakeU16("short operand", &r.shortOperand))
        return false;
      // Stored before ParseOperand, which writes the operand straight into the record in the
      // table. Storing r afterwards would wipe that operand.
      m_table->code[index] = r;
      return ParseOperand(index);
    }
    if (w == "code") {
      r.code = 2;
      if (!TakeU16("short operand", &r.shortOperand)) return false;
    } else if (w == "dref") {
      m_table->code[index].code = 3;
      return ParseOperand(index);
    } else if (w == "int") {
      r.code = 4;
      if (!TakeU32("integer", &r.operand)) return false;
    } else if (w == "str") {
      r.code = 5;
      std::string text;
      if (!TakeString("str", &text)) return false;
      if (text.size() > 0xFFFF) return Fail(line, "string longer than 65535 bytes");
      r.shortOperand = static_cast<WORD>(text.size());
      // An empty string has no bytes to point at, so it gets the no-data mark in place of an
      // offset.
      if (text.empty()) {
        r.operand = kCd3NoData;
      } else {
        // The offset has to be taken before the bytes are added, so that it points at the first
        // one. No ending zero is stored; the length is in the short operand.
        if (!DataOffset(line, &r.operand)) return false;
        // Scrambled here because WriteTable copies the data block as it stands.
        for (char c : text) m_table->data.push_back(static_cast<BYTE>(c) ^ kTableScramble);
      }
    } else if (w == "var") {
      r.code = 6;
      if (!TakeU16("variable index", &r.shortOperand)) return false;
    } else if (w == "arg") {
      r.code = 7;
      if (!TakeU32("argument index", &r.operand)) return false;
    } else if (w == "argstr") {
      r.code = 8;
      if (!TakeU32("argument index", &r.operand)) return false;
    } else {  // cell
      r.code = 9;
      if (!TakeU32("integer", &r.operand)) return false;
    }
    m_table->code[index] = r;
    return true;
  }

  bool DataOffset(int line, DWORD* offset) {
    // Checked before the cast, which would otherwise cut a larger size down to a wrong offset.
    if (m_table->data.size() >= 0xFFFFFFFFull) return Fail(line, "data block too large");
    *offset = static_cast<DWORD>(m_table->data.size());
    return true;
  }

  // The operand of record index: a number, none, @label[+n] or { data }.
  bool ParseOperand(size_t index) {
    const Token& t = Peek();
    // The pointer stays good because parsing an operand adds data and fixups but no records.
    DWORD* operand = &m_table->code[index].operand;
    if (IsPunctToken(t, '{')) {
      DWORD offset;
      if (!ParseDataBlock(&offset)) return false;
      m_table->code[index].operand = offset;
      return true;
    }
    if (t.kind == TokenKind::kWord && t.text == "none") {
      Take();
      *operand = kCd3NoData;
      return true;
    }
    if (t.kind == TokenKind::kWord && !t.text.empty() && t.text[0] == '@') {
      Token ref = Take();
      std::string label = ref.text.substr(1);
      LONGLONG addend = 0;
      // Splits @name+8 into name and 8. The sign stays with the number, so -4 is read as a
      // negative offset; this is also why a data label cannot contain + or -.
      size_t sign = label.find_first_of("+-");
      if (sign != std::string::npos) {
        if (!ParseInteger(label.substr(sign), &addend))
          return Fail(ref.line, "bad offset in " + ref.text);
        label.resize(sign);
      }
      if (label.empty()) return Fail(ref.line, "missing label name in " + ref.text);
      // The operand is left for Resolve, even if the label is known by now.
      m_fixups.push_back({index, label, addend, ref.line});
      return true;
    }
    return TakeU32("operand", operand);
  }

  // { items }: appends to the data block; offset is where it starts.
  bool ParseDataBlock(DWORD* offset) {
    int line = Peek().line;
    if (!Expect('{')) return false;
    // Taken before any item is read. An empty pair of braces adds nothing and gives the offset of
    // whatever data comes next.
    if (!DataOffset(line, offset)) return false;
    std::vector<BYTE>& data = m_table->data;
    while (true) {
      Token t = Take();
      if (IsPunctToken(t, '}')) break;
      if (t.kind == TokenKind::kEnd) return Fail(line, "unterminated data block");
      if (IsPunctToken(t, ',')) continue;
      if (t.kind != TokenKind::kWord) return Fail(t.line, "expected a data item");
      const std::string& w = t.text;
      if (w[0] == '@') {
        if (!Expect(':')) return false;
        std::string label = w.substr(1);
        if (label.empty() || label.find_first_of("+-") != std::string::npos)
          return Fail(t.line, "bad data label " + w);
        // A label marks the current end of the data, which is the first byte of the item after it.
        // Labels are shared by the whole source, so any operand can refer to one inside another
        // record's braces.
        DWORD at;
        if (!DataOffset(t.line, &at)) return false;
        if (!m_dataLabels.emplace(label, at).second)
          return Fail(t.line, "data label defined twice: " + w);
      } else if (w == "u8" || w == "u16" || w == "u32") {
        int bytes = w == "u8" ? 1 : w == "u16" ? 2 : 4;
        // The range covers signed and unsigned values of the size: u8 takes -128 to 255 and u16
        // takes -32768 to 65535.
        LONGLONG low = -(1LL << (bytes * 8 - 1));
        LONGLONG high = (1LL << (bytes * 8)) - 1;
        if (!IsNumberToken(Peek())) return Fail(t.line, w + " needs at least one number");
        // One keyword takes all numbers that follow it. The list ends at the first other token, a
        // comma included, so a new keyword is needed after a comma.
        while (IsNumberToken(Peek())) {
          LONGLONG v;
          if (!TakeNumber(low, high, w.c_str(), &v)) return false;
          // Low byte first; a negative number keeps its two's complement bits, so u16 -2 gives FE
          // FF.
          for (int k = 0; k < bytes; ++k) data.push_back(static_cast<BYTE>(v >> (8 * k)));
        }
      } else if (w == "text" || w == "xtext" || w == "lstr") {
        std::string text;
        if (!TakeString(w.c_str(), &text)) return false;
        if (w == "lstr") {
          // The length has to fit the single byte stored in front of the text.
          if (text.size() > 255) return Fail(t.line, "lstr longer than 255 bytes");
          data.push_back(static_cast<BYTE>(text.size()));
        }
        // A mask of 0 leaves text and lstr bytes as they are; xtext gets the same scramble as a
        // str parameter.
        BYTE mask = w == "xtext" ? kTableScramble : 0;
        for (char c : text) data.push_back(static_cast<BYTE>(c) ^ mask);
      } else if (w == "lstrpad") {
        // A length byte and the text, padded with zeros to a fixed size.
        LONGLONG size;
        if (!TakeNumber(1, 256, "lstrpad size", &size)) return false;
        std::string text;
        if (!TakeString(w.c_str(), &text)) return false;
        // The size includes the length byte. With size 8 and the text abc, the item is 03, the
        // three letters and four zeros; a text of eight bytes is refused.
        if (static_cast<LONGLONG>(text.size()) + 1 > size)
          return Fail(t.line, "lstrpad text longer than its size");
        data.push_back(static_cast<BYTE>(text.size()));
        for (char c : text) data.push_back(static_cast<BYTE>(c));
        data.resize(data.size() + static_cast<size_t>(size) - 1 - text.size(), 0);
      } else if (w == "ruby") {
        // One ruby entry of a message text: line, column, base length and
        // kind (u16 each), then the scrambled length and text.
        for (const char* what : {"ruby line", "ruby column", "ruby base length", "ruby kind"}) {
          LONGLONG v;
          if (!TakeNumber(0, 0xFFFF, what, &v)) return false;
          data.push_back(static_cast<BYTE>(v));
          data.push_back(static_cast<BYTE>(v >> 8));
        }
        std::string text;
        if (!TakeString("ruby", &text)) return false;
        // The length is scrambled as a 32-bit value with its own constant, then stored low byte
        // first; the text uses a different, one-byte constant.
        const DWORD length = static_cast<DWORD>(text.size()) ^ kRubyLengthScramble;
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<BYTE>(length >> (8 * k)));
        for (char c : text) data.push_back(static_cast<BYTE>(c) ^ kRubyTextScramble);
      } else if (w == "hex") {
        Token h = Take();
        if (h.kind != TokenKind::kString && h.kind != TokenKind::kWord)
          return Fail(h.line, "hex needs a string of hexadecimal digits");
        // Holds the first digit of a pair, or -1 between pairs. Blanks are skipped even inside a
        // pair, so "1 2" is the byte 0x12.
        int high = -1;
        for (char c : h.text) {
          if (c == ' ' || c == '\t') continue;
          int d = HexDigit(c);
          if (d < 0) return Fail(h.line, "not a hexadecimal digit in hex");
          if (high < 0) {
            high = d;
          } else {
            data.push_back(static_cast<BYTE>(high * 16 + d));
            high = -1;
          }
        }
        if (high >= 0) return Fail(h.line, "odd number of hexadecimal digits in hex");
      } else {
        return Fail(t.line, "unknown data item: " + w);
      }
      if (data.size() > 0xFFFFFFFFull) return Fail(t.line, "data block too large");
    }
    return true;
  }

  bool Resolve() {
    for (const Fixup& f : m_fixups) {
      auto it = m_dataLabels.find(f.label);
      if (it == m_dataLabels.end()) return Fail(f.line, "unknown data label @" + f.label);
      // Summed in 64 bits, so a negative result or one above 32 bits is seen before the cast. The
      // target may lie past the end of the data; only the 32-bit range is checked.
      LONGLONG v = static_cast<LONGLONG>(it->second) + f.addend;
      if (v < 0 || v > 0xFFFFFFFFLL) return Fail(f.line, "data offset out of range");
      m_table->code[f.record].operand = static_cast<DWORD>(v);
    }
    if (m_table->code.size() * 8 > 0xFFFFFFFFull)
      return Fail(m_tokens.back().line, "code too large");
    return true;
  }

  std::string_view m_src;
  Table* m_table;
  std::vector<Token> m_tokens;
  size_t m_pos = 0;
  std::string m_error;
  // One set for each name table, used just to refuse duplicates; the names themselves go to
  // m_table in source order.
  std::set<std::string> m_names[3];
  std::map<std::string, DWORD> m_dataLabels;
  std::vector<Fixup> m_fixups;
};

// --- Printer ------------------------------------------------------------------------

class Printer {
 public:
  // With script set, records are grouped into commands with their parameters; without it, each
  // becomes a rec line. needParameters makes Run give up on a script in which no command has a
  // parameter. The table is held by reference and must outlive the printer.
  Printer(const Table& table, bool script, bool needParameters)
      : m_t(table), m_script(script), m_needParameters(needParameters) {}

  // False when this rendering cannot express the table.
  bool Run(std::string* out) {
    const size_t n = m_t.code.size();
    const DWORD dataSize = static_cast<DWORD>(m_t.data.size());

    // Where names are bound: before the record at that offset.
    static const char* const kKeywords[] = {"label", "call", "return"};
    for (int k = 0; k < 3; ++k) {
      std::vector<const Name*> sorted;
      for (const Name& name : m_t.names[k]) sorted.push_back(&name);
      // Sorted so that names bound at one record come out in a fixed order, whatever their order
      // in the table.
      std::sort(sorted.begin(), sorted.end(), NameLess);
      for (const Name* name : sorted) {
        // A name can only be printed between records, so its value must be a multiple of 8 and at
        // most the end of the code. With three records 24 is accepted, while 28 and 32 are
        // refused.
        if (name->value % 8 != 0 || name->value / 8 > n) return false;
        m_names[name->value / 8].push_back(std::string(kKeywords[k]) + " " + QuoteName(name->name));
      }
    }

    // Statements: a command and its parameters, or one record.
    std::vector<std::pair<size_t, size_t>> statements;  // first record, record count
    if (m_script) {
      bool anyParameter = false;
      for (size_t i = 0; i < n;) {
        size_t count = m_t.code[i].shortOperand;
        // The short operand is read as a parameter count, so the parameters must fit in the code.
        // With three records, a command at index 1 may have one parameter but not two.
        if (i + count >= n && count > 0) return false;
        for (size_t k = 1; k <= count; ++k) {
          WORD code = m_t.code[i + k].code;
          // Codes 2 to 9 are the ones the named parameter forms of ParseRecord produce.
          if (code < 2 || code > 9) return false;
          // Names are printed in front of a whole statement, so one bound to a parameter has no
          // place in a script.
          if (!m_names[i + k].empty()) return false;
        }
        anyParameter = anyParameter || count > 0;
        statements.push_back({i, count + 1});
        i += count + 1;
      }
      // Records that all have a zero count would each pass as an empty command, so this asks for
      // some sign that the code really has the command layout.
      if (m_needParameters && !anyParameter) return false;
    } else {
      for (size_t i = 0; i < n; ++i) statements.push_back({i, 1});
    }

    // Offsets where inline data may end.
    for (const Record& r : m_t.code) {
      if (r.operand > dataSize) continue;
      // In a script only dref and non-empty str operands count as offsets. In the record form any
      // operand that fits may be one; a plain number taken for an offset merely splits the data at
      // one more place.
      if (!m_script || r.code == 3 || (r.code == 5 && r.shortOperand > 0))
        m_bounds.insert(r.operand);
    }
    // Makes sure BoundAfter finds an end for every offset inside the data.
    m_bounds.insert(dataSize);

    for (const auto& [first, count] : statements) {
      for (const std::string& line : m_names[first]) m_text += line + "\n";
      std::string statement;
      if (m_script)
        statement = Command(first, count);
      else
        statement = RecordForm(m_t.code[first], true);
      // The gap is known only once the statement has been built, yet its bytes come earlier in the
      // data, so it has to be printed first.
      if (!m_gap.empty()) {
        m_text += m_gap;
        m_gap.clear();
      }
      m_text += statement + "\n";
    }
    for (const std::string& line : m_names[n]) m_text += line + "\n";
    // Data that no statement claimed still has to be printed, or it would be lost on compiling.
    if (m_cur < dataSize) m_text += DataStatement(m_cur, dataSize);
    *out = std::move(m_text);
    return true;
  }

 private:
  // Claims [offset, end) as inline data of the statement being printed. The
  // first claim of a statement may skip ahead: the skipped bytes become a data
  // statement printed before it.
  bool Claim(DWORD offset, DWORD end, bool* first) {
    // On compiling, inline data lands at the current end of the data block, so only bytes from
    // m_cur on can be written inline. Bytes printed earlier are refused, and the caller writes
    // their offset as a number.
    if (offset < m_cur || end <= offset) return false;
    if (offset > m_cur) {
      // The gap is printed ahead of the whole statement, so skipping after an earlier claim would
      // put the skipped bytes before data that must precede them.
      if (!*first) return false;
      m_gap = DataStatement(m_cur, offset);
    }
    *first = false;
    m_cur = end;
    return true;
  }

  DWORD BoundAfter(DWORD offset) const {
    // Looks for a bound strictly above offset: with bounds 0, 8 and 20, offset 8 gives 20. With
    // none above, it returns offset itself, an empty range that Claim refuses.
    auto it = m_bounds.upper_bound(offset);
    return it == m_bounds.end() ? offset : *it;
  }

  std::string Command(size_t first, size_t count) {
    const Record& c = m_t.code[first];
    std::string s = "cmd " + Code(c.code);
    // The operand is written only when it is not zero, which keeps common commands short.
    if (c.operand != 0) s += " op=" + Number(c.operand);
    s += " (";
    bool firstClaim = true;
    for (size_t k = 1; k < count; ++k) {
      if (k > 1) s += ", ";
      s += Parameter(m_t.code[first + k], &firstClaim);
    }
    return s + ")";
  }

  // Picks the short form of a parameter only when the field that form leaves out is zero.
  // Otherwise the case breaks out to rec, which shows both fields, so no value is dropped. All
  // parameters of a command share firstClaim.
  std::string Parameter(const Record& r, bool* firstClaim) {
    const DWORD dataSize = static_cast<DWORD>(m_t.data.size());
    switch (r.code) {
      case 2:
        if (r.operand == 0) return "code " + std::to_string(r.shortOperand);
        break;
      case 3:
        if (r.shortOperand == 0) {
          DWORD end = BoundAfter(r.operand);
          if (r.operand < dataSize && Claim(r.operand, end, firstClaim))
            return "dref " + InlineData(r.operand, end);
          return "dref " + Operand(r.operand);
        }
        break;
      case 4:
        if (r.shortOperand == 0) return "int " + Signed(r.operand);
        break;
      case 5:
        if (r.shortOperand == 0 && r.operand == kCd3NoData) return "str \"\"";
        // The sum is made in 64 bits so that it cannot wrap past the size test. Claim has to come
        // last because it moves m_cur: it may run only when the str form is certain to be used.
        if (r.shortOperand > 0 && r.operand != kCd3NoData &&
            static_cast<ULONGLONG>(r.operand) + r.shortOperand <= dataSize &&
            Claim(r.operand, r.operand + r.shortOperand, firstClaim)) {
          std::string text(reinterpret_cast<const char*>(&m_t.data[r.operand]), r.shortOperand);
          // XOR with the same byte undoes the scramble; the compiler puts it back.
          for (char& ch : text) ch = static_cast<char>(static_cast<BYTE>(ch) ^ kTableScramble);
          return "str " + QuoteText(text);
        }
        break;
      case 6:
        if (r.operand == 0) return "var " + std::to_string(r.shortOperand);
        break;
      case 7:
        if (r.shortOperand == 0) return "arg " + Signed(r.operand);
        break;
      case 8:
        if (r.shortOperand == 0) return "argstr " + Signed(r.operand);
        break;
      case 9:
        if (r.shortOperand == 0) return "cell " + Signed(r.operand);
        break;
      default: break;
    }
    // Claims nothing, so data that could not be printed inline is referred to by its numeric
    // offset.
    return RecordForm(r, false);
  }

  // rec CODE SHORT OPERAND; with claim set the operand may carry inline data.
  std::string RecordForm(const Record& r, bool claim) {
    std::string s = "rec " + Code(r.code) + " " + std::to_string(r.shortOperand) + " ";
    const DWORD dataSize = static_cast<DWORD>(m_t.data.size());
    // Only data that follows on directly: a record's operand may be a plain value.
    bool firstClaim = false;
    if (claim && r.operand < dataSize) {
      DWORD end = BoundAfter(r.operand);
      // If a plain number happens to equal m_cur, the result is still right: the block lands at
      // that very offset on compiling, so the operand gets the same value.
      if (Claim(r.operand, end, &firstClaim)) return s + InlineData(r.operand, end);
    }
    return s + Operand(r.operand);
  }

  static std::string Operand(DWORD v) { return v == kCd3NoData ? "none" : Number(v); }

  std::string DataStatement(DWORD begin, DWORD end) const {
    return "data " + InlineData(begin, end) + "\n";
  }

  // { items } for the bytes [begin, end).
  std::string InlineData(DWORD begin, DWORD end) const {
    const BYTE* p = m_t.data.data() + begin;
    const size_t length = end - begin;
    // The most readable form is tried first. The bytes 03 61 62 63 have a first byte equal to the
    // length of the rest, so they print as {lstr "abc"}; 61 62 63 prints as {text "abc"}.
    if (length >= 2 && p[0] == length - 1 && IsPrintableText(p + 1, length - 1))
      return "{lstr " + QuoteText(std::string(reinterpret_cast<const char*>(p + 1), length - 1)) +
             "}";
    if (length >= 2 && IsPrintableText(p, length))
      return "{text " + QuoteText(std::string(reinterpret_cast<const char*>(p), length)) + "}";
    // Reached with at least one byte, since callers pass no empty range; an empty one would give a
    // u32 without numbers, which the compiler refuses. Above eight words the numbers go eight to a
    // line.
    if (length % 4 == 0) {
      std::string s = "{u32";
      const size_t words = length / 4;
      for (size_t i = 0; i < words; ++i) {
        if (words > 8 && i % 8 == 0) s += "\n ";
        s += " " + Number(GetLE32(p + 4 * i));
      }
      return s + (words > 8 ? "\n}" : "}");
    }
    if (length <= 32) {
      std::string s = "{hex \"";
      for (size_t i = 0; i < length; ++i) s += Hex2(p[i]);
      return s + "\"}";
    }
    std::string s = "{";
    for (size_t i = 0; i < length; ++i) {
      // A string cannot run over a line break, so each line of 32 bytes is closed and becomes a
      // hex item of its own.
      if (i % 32 == 0) s += i ? "\"\n hex \"" : "\n hex \"";
      s += Hex2(p[i]);
    }
    return s + "\"\n}";
  }

  const Table& m_t;
  bool m_script;
  bool m_needParameters;
  std::map<size_t, std::vector<std::string>> m_names;  // by record index
  std::set<DWORD> m_bounds;
  // Data below this offset is already in the text. It only grows, matching the way the compiler
  // appends.
  DWORD m_cur = 0;
  std::string m_gap;
  std::string m_text;
};

}  // namespace

// Writes the header and its checksum, the three name sections, the code and the data, each of
// these five followed by its own checksum. All size checks come before the first byte is written,
// so a refused table leaves out empty.
bool WriteTable(const Table& table, std::vector<BYTE>* out, std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  out->clear();

  std::vector<BYTE> sections[3];
  DWORD counts[3] = {};
  for (int k = 0; k < 3; ++k) {
    std::vector<const Name*> sorted;
    for (const Name& name : table.names[k]) sorted.push_back(&name);
    std::sort(sorted.begin(), sorted.end(), NameLess);
    // After sorting, equal names are neighbours, so one pass finds them.
    for (size_t i = 1; i < sorted.size(); ++i)
      if (!NameLess(sorted[i - 1], sorted[i]))
        return fail("name bound twice in one table: " + QuoteText(sorted[i]->name));
    std::vector<BYTE>& s = sections[k];
    for (const Name* name : sorted) {
      if (name->name.size() > 0xFFFFFFF0u) return fail("name too long");
      // Built unscrambled at first, because the checksum further down is taken over the plain
      // form.
      PutLE32(&s, name->value);
      PutLE32(&s, static_cast<DWORD>(name->name.size()));
      s.insert(s.end(), name->name.begin(), name->name.end());
      if (s.size() > 0xFFFFFFFFull) return fail("name table too large");
    }
    counts[k] = static_cast<DWORD>(sorted.size());
  }
  if (table.code.size() > 0xFFFFFFFFull / 8) return fail("code block too large");
  if (table.data.size() > 0xFFFFFFFFull) return fail("data block too large");
  const DWORD codeSize = static_cast<DWORD>(table.code.size() * 8);
  const DWORD dataSize = static_cast<DWORD>(table.data.size());

  // The 2 is the header checksum and the 10 the five others of two bytes each. It is used only to
  // reserve memory.
  size_t total = kCd3HeaderSize + 2 + sections[0].size() + sections[1].size() + sections[2].size() +
                 codeSize + dataSize + 10;
  out->reserve(total);

  PutLE32(out, kCd3Magic);
  PutLE32(out, kCd3Version);
  for (int k = 0; k < 3; ++k) {
    PutLE32(out, counts[k]);
    PutLE32(out, static_cast<DWORD>(sections[k].size()));
  }
  PutLE32(out, codeSize);
  PutLE32(out, dataSize);
  // Covers all that has been written so far, the counts and sizes included, so it must be made
  // before any section is added.
  PutCrc(out, Crc16Update(out->data(), out->size(), nullptr));

  // Repeats the scramble byte in all four bytes of the mask: 0x12 would give 0x12121212.
  const DWORD lengthMask = kTableScramble * 0x01010101u;
  for (int k = 0; k < 3; ++k) {
    std::vector<BYTE>& s = sections[k];
    // Must come before the loop below, which changes the bytes in place.
    WORD crc = Crc16Update(s.data(), s.size(), nullptr);
    // Scramble each record's length and name in place, then store.
    for (size_t at = 0; at < s.size();) {
      // Read while still plain; the loop needs it to find the end of the name and the next record.
      DWORD length = GetLE32(&s[at + 4]);
      DWORD stored = length ^ lengthMask;
      for (int b = 0; b < 4; ++b) s[at + 4 + b] = static_cast<BYTE>(stored >> (8 * b));
      for (DWORD i = 0; i < length; ++i) s[at + 8 + i] ^= kTableScramble;
      // A record is a 4-byte value, a 4-byte length and the name, so a three-byte name takes 11
      // bytes. The value is left unscrambled.
      at += 8 + static_cast<size_t>(length);
    }
    out->insert(out->end(), s.begin(), s.end());
    PutCrc(out, crc);
  }

  // Kept as an index, not a pointer, as out may move when it grows.
  const size_t codeStart = out->size();
  for (const Record& r : table.code) {
    PutLE16(out, r.code);
    PutLE16(out, r.shortOperand);
    PutLE32(out, r.operand);
  }
  PutCrc(out, Crc16Update(out->data() + codeStart, codeSize, nullptr));
  out->insert(out->end(), table.data.begin(), table.data.end());
  PutCrc(out, Crc16Update(table.data.data(), table.data.size(), nullptr));
  return true;
}

void TableFromLoaded(const CCdReader3Factor& loaded, Table* out) {
  *out = Table();
  for (int k = 0; k < 3; ++k) {
    LONG count = k == kLabelTable  ? loaded.GetLabelCount()
                 : k == kCallTable ? loaded.GetCallCount()
                                   : loaded.GetReturnCount();
    for (LONG i = 0; i < count; ++i) {
      const SCd3NameRecord* r = k == kLabelTable  ? loaded.GetLabelRecord(i)
                                : k == kCallTable ? loaded.GetCallRecord(i)
                                                  : loaded.GetReturnRecord(i);
      // Copied by length and not up to a zero, so a name may contain zero bytes.
      out->names[k].push_back({std::string(r->GetName(), r->length), r->value});
    }
  }
  const BYTE* code = loaded.GetCode();
  // Stops before a tail shorter than one record, so the reads stay inside the block.
  for (DWORD at = 0; at + 8 <= loaded.GetCodeSize(); at += 8) {
    Record r;
    r.code = static_cast<WORD>(code[at] | (code[at + 1] << 8));
    r.shortOperand = static_cast<WORD>(code[at + 2] | (code[at + 3] << 8));
    r.operand = GetLE32(code + at + 4);
    out->code.push_back(r);
  }
  if (loaded.GetDataSize())
    out->data.assign(loaded.GetData(), loaded.GetData() + loaded.GetDataSize());
}

bool CompileText(std::string_view source, Table* out, std::string* error) {
  // The old contents of out are dropped before parsing, and after a failure it holds an unfinished
  // table.
  Compiler compiler(source, out);
  return compiler.Run(error);
}

bool DumpText(const Table& table, DumpStyle style, std::string* out, std::string* error) {
  std::vector<BYTE> expected;
  // These bytes are the yardstick for each attempt. A table that cannot be written, such as one
  // with a duplicate name, is refused here with the message from WriteTable.
  if (!WriteTable(table, &expected, error)) return false;

  std::string problem = "a name is bound inside a record";
  auto attempt = [&](bool script, std::string* text) {
    // In the kAuto style a script without any parameters is turned down, which leads to the record
    // form.
    Printer printer(table, script, style == DumpStyle::kAuto);
    std::string body;
    if (!printer.Run(&body)) return false;
    Table back;
    std::vector<BYTE> bytes;
    std::string compileError;
    // Comparing the written bytes and not the tables makes the order of names irrelevant, since
    // WriteTable sorts them.
    if (!CompileText(body, &back, &compileError) || !WriteTable(back, &bytes, &compileError) ||
        bytes != expected) {
      problem = "the printed text does not compile back to the table";
      if (!compileError.empty()) problem += " (" + compileError + ")";
      return false;
    }
    *text = std::move(body);
    return true;
  };

  std::string text;
  // The script form is tried first unless records were asked for. The record form below is the
  // fallback for every style, so a caller that asks for a script may still get rec lines.
  if (style != DumpStyle::kRecords && attempt(true, &text)) {
    *out = std::move(text);
    return true;
  }
  if (attempt(false, &text)) {
    *out = std::move(text);
    return true;
  }
  if (error) *error = "the table cannot be written in the text form: " + problem;
  return false;
}

}  // namespace kp::cd3
