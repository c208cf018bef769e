/*
 * Reads definition files in text or compiled form and runs them against keyword tables.
 * CDefStatementReader yields one statement at a time through a bounded read-ahead buffer: the text
 * path splits characters into tokens, the compiled path checks the CRC of each record and
 * unscrambles its text. ParseDefFile passes the statements to Dispatch, which finds the keyword in
 * the current table, has CallHandler check the arguments and call the row's handler, and changes
 * tables as blocks open and close. Both forms produce the same token lists, so the parser does not
 * care which one it reads.
 */
#include "Lib/user/DefFile.h"

#include <cstdarg>
#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace {

// A single Fill request must fit in this buffer. A larger one would leave no room to read into and
// end as a false end of file; the largest made here is a token text of 259 bytes.
constexpr size_t kReadAhead = 4096;
// Longer messages are cut to fit, still with their NUL.
constexpr size_t kReportSize = 2048;
// Statement header: tag, kind, token count; token header: tag, length, type.
constexpr DWORD kStatementHeaderSize = 10;
constexpr DWORD kTokenHeaderSize = 8;
constexpr DWORD kCrcSize = 2;
// The least a token record can occupy: its header, its CRC and the text's CRC.
constexpr DWORD kMinTokenRecordSize = kTokenHeaderSize + kCrcSize + kCrcSize;

const HRESULT kEndOfInput = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);  // 0x80070026

bool IsBlank(BYTE c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiLetter(BYTE c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsAsciiDigit(BYTE c) { return c >= '0' && c <= '9'; }

bool IsWordChar(BYTE c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

// An empty string passes, which is why a lone sign counts as a number.
bool AllOf(const char* p, bool (*accept)(char)) {
  for (; *p; ++p)
    if (!accept(*p)) return false;
  return true;
}

// A number literal: 0b / 0o / 0x with at least one digit of its base, or a
// decimal with an optional sign ('+' and '-' alone count as numbers).
bool IsNumberLiteral(const char* t) {
  size_t n = strlen(t);
  // From three characters on, a leading 0 must introduce a base: "0x1F" is accepted and "007"
  // refused. The two-character "07" falls through to the decimal test and passes, while "0x" fails
  // there on its 'x'.
  if (n >= 3 && t[0] == '0') {
    switch (t[1]) {
      case 'b':
      case 'B': return AllOf(t + 2, [](char c) { return c == '0' || c == '1'; });
      case 'o':
      case 'O': return AllOf(t + 2, [](char c) { return c >= '0' && c <= '7'; });
      case 'x':
      case 'X':
        return AllOf(t + 2, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
      default: return false;
    }
  }
  if (n == 0) return false;
  BYTE first = static_cast<BYTE>(t[0]);
  if (first != '+' && first != '-' && !IsAsciiDigit(first)) return false;
  return AllOf(t + 1, [](char c) { return c >= '0' && c <= '9'; });
}

// Appends bytes to a token's text; false when it would exceed 259 bytes.
bool AppendToToken(SDefToken* token, size_t* length, const BYTE* bytes, size_t n) {
  // The limit leaves the last of the 260 bytes for the NUL. A double-byte character that would
  // reach 260 is refused whole, so the text never ends in half a character.
  if (*length + n > kDefTokenMaxLength) return false;
  memcpy(token->text + *length, bytes, n);
  *length += n;
  token->text[*length] = '\0';
  return true;
}

}  // namespace

void DefReport(DefErrorCallback callback, void* user, const SourceLocation* where,
               const char* format, ...) {
  char message[kReportSize];
  va_list args;
  va_start(args, format);
  StringCchVPrintfA(message, sizeof message, format, args);
  va_end(args);
  // The log line says only "error"; the message itself goes to the callback or, without one, to
  // the debug log.
  LogPrintf(where, LOG_LEVEL_ERROR, "error");
  if (callback)
    callback(where, message, user);
  else
    LogPrintfDebug(where, "%s", message);
}

#define DEF_REPORT(...) DefReport(m_callback, m_user, KP_HERE, __VA_ARGS__)

// --- Statement reader ---------------------------------------------------------

CDefStatementReader::CDefStatementReader(HANDLE file, DWORD byteCount, bool compiled,
                                         DefErrorCallback callback, void* user)
    : m_file(file),
      m_remaining(byteCount),
      m_compiled(compiled),
      m_callback(callback),
      m_user(user),
      m_line(1),
      m_recordTag(0),
      m_buffer(kReadAhead),
      m_begin(0),
      m_end(0) {}

// This lets readers follow one another on one file. After the 10-byte header of a 100-byte file
// the buffer may already hold all 100 bytes; moving back by 90 puts the next reader on the first
// statement.
CDefStatementReader::~CDefStatementReader() {
  // Give back what was read ahead but not consumed.
  size_t unconsumed = m_end - m_begin;
  if (unconsumed == 0) return;
  LARGE_INTEGER distance;
  distance.QuadPart = -static_cast<LONGLONG>(unconsumed);
  if (!SetFilePointerEx(m_file, distance, nullptr, FILE_CURRENT))
    LogHResultError(KP_HERE, HRESULT_FROM_WIN32(GetLastError()));
}

// Makes n bytes available at m_begin, or fewer when the byte count runs out, which is not an
// error. Buffered bytes may move, so pointers into the buffer do not survive a call.
HRESULT CDefStatementReader::Fill(size_t n, size_t* available) {
  size_t buffered = m_end - m_begin;
  // m_remaining counts all unconsumed bytes, the buffered ones included.
  size_t want = n < m_remaining ? n : m_remaining;
  if (buffered < want) {
    // Moving the rest to the front makes m_end equal to the number of buffered bytes, which the
    // arithmetic below relies on. With 1 byte buffered and 5905 remaining, room is 4095 and
    // allowed 5904, so 4095 bytes are asked for.
    if (m_begin > 0) {
      memmove(m_buffer.data(), m_buffer.data() + m_begin, buffered);
      m_begin = 0;
      m_end = buffered;
    }
    while (m_end < want) {
      size_t room = m_buffer.size() - m_end;
      size_t allowed = m_remaining - m_end;  // the byte count bounds the read-ahead
      DWORD ask = static_cast<DWORD>(room < allowed ? room : allowed);
      DWORD got = 0;
      if (!ReadFile(m_file, m_buffer.data() + m_end, ask, &got, nullptr)) {
        DWORD err = GetLastError();
        // An error code of 0 would turn into S_OK, so E_FAIL takes its place.
        return LogHResultError(KP_HERE, err ? HRESULT_FROM_WIN32(err) : E_FAIL);
      }
      if (got == 0) {
        // The file ended before the byte count did.
        SetLastError(ERROR_HANDLE_EOF);
        return LogHResultError(KP_HERE, kEndOfInput);
      }
      m_end += got;
    }
  }
  *available = m_end - m_begin;
  return S_OK;
}

// n must not exceed what the last Fill made available, or both counters would go wrong.
void CDefStatementReader::Consume(size_t n) {
  m_begin += n;
  m_remaining -= static_cast<DWORD>(n);
}

// --- Text form ----------------------------------------------------------------

HRESULT CDefStatementReader::PeekChar(BYTE* bytes, size_t* length) {
  // Looks at the next character without consuming it: length becomes 0 at the end of the input,
  // else 1 or 2 bytes.
  size_t available = 0;
  HRESULT hr = Fill(1, &available);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (available == 0) {
    *length = 0;
    return S_OK;
  }
  bytes[0] = m_buffer[m_begin];
  // The system's ANSI code page decides what a lead byte is, so the same file can split
  // differently under another one.
  if (!IsDBCSLeadByte(bytes[0])) {
    *length = 1;
    return S_OK;
  }
  hr = Fill(2, &available);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (available < 2) {
    // A lead byte as the last byte of the input.
    LOG_ERROR("error : line %u : incomplete double-byte character at the end", m_line);
    return KP_E_BROKEN_DATA;
  }
  // Indexed afresh, since the second Fill may have moved the data.
  bytes[1] = m_buffer[m_begin + 1];
  *length = 2;
  return S_OK;
}

HRESULT CDefStatementReader::SkipBlanks() {
  for (;;) {
    BYTE c[2];
    size_t length = 0;
    HRESULT hr = PeekChar(c, &length);
    if (FAILED(hr)) return hr;
    if (length != 1) return S_OK;  // end of input or a double-byte character
    if (IsBlank(c[0])) {
      Consume(1);
      // Only LF counts, so a CR LF pair is one line.
      if (c[0] == '\n') ++m_line;
      continue;
    }
    if (c[0] != '#') return S_OK;
    // A comment runs to the next CR or LF, which is left to the blank skip.
    Consume(1);
    for (;;) {
      hr = PeekChar(c, &length);
      if (FAILED(hr)) return hr;
      if (length == 0) return S_OK;
      if (length == 1 && (c[0] == '\r' || c[0] == '\n')) break;
      Consume(length);
    }
  }
}

// Reads one raw token and leaves its classification to ReadTextStatement, apart from the quoted
// flag. An empty string and the end of the input both give empty text; only the flags tell them
// apart.
HRESULT CDefStatementReader::ReadToken(SDefToken* token, bool* quoted, bool* end) {
  token->text[0] = '\0';
  token->type = DEF_TOKEN_IDENTIFIER;
  *quoted = false;
  *end = false;
  size_t textLength = 0;

  HRESULT hr = SkipBlanks();
  if (FAILED(hr)) return hr;
  BYTE c[2];
  size_t length = 0;
  hr = PeekChar(c, &length);
  if (FAILED(hr)) return hr;
  if (length == 0) {
    *end = true;
    return S_OK;
  }

  if (length == 1 && c[0] == '"') {
    // A string: everything up to the next single-byte '"', line breaks
    // included (they do not advance the line counter), no escapes. The end of
    // the input ends it too.
    *quoted = true;
    Consume(1);
    for (;;) {
      hr = PeekChar(c, &length);
      if (FAILED(hr)) return hr;
      if (length == 0) return S_OK;
      // Consumed before the test, so the closing quote is taken from the input but not added to
      // the text.
      Consume(length);
      if (length == 1 && c[0] == '"') return S_OK;
      KP_FAIL_IF_MSG(!AppendToToken(token, &textLength, c, length), KP_E_BROKEN_DATA,
                     "error : line %u : token longer than %u bytes", m_line, kDefTokenMaxLength);
    }
  }

  KP_FAIL_IF_MSG(length == 2, KP_E_BROKEN_DATA,
                 "error : line %u : double-byte character outside a string", m_line);

  // One character of any kind, then a run of letters, digits and '_'. The
  // character that ends the run stays unread.
  AppendToToken(token, &textLength, c, 1);
  // The append before this cannot fail, as the text is still empty.
  Consume(1);
  for (;;) {
    hr = PeekChar(c, &length);
    if (FAILED(hr)) return hr;
    // In "a;" the run stops at ';', which becomes the next token. In "1.5" it stops at '.', and
    // the ".5" that follows is refused later as neither a name nor a number.
    if (length != 1 || !IsWordChar(c[0])) return S_OK;
    KP_FAIL_IF_MSG(!AppendToToken(token, &textLength, c, 1), KP_E_BROKEN_DATA,
                   "error : line %u : token longer than %u bytes", m_line, kDefTokenMaxLength);
    Consume(1);
  }
}

HRESULT CDefStatementReader::ReadTextStatement(DefTokenList* tokens, INT* kind) {
  tokens->clear();
  for (;;) {
    SDefToken token;
    bool quoted = false;
    bool end = false;
    HRESULT hr = ReadToken(&token, &quoted, &end);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

    if (end) {
      // The input may end between statements, but not inside one.
      if (tokens->empty()) {
        *kind = DEF_END_OF_FILE;
        return S_OK;
      }
      DEF_REPORT("%u 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。",
                 m_line);
      return KP_E_BROKEN_DATA;
    }

    // Tested before the punctuation, so a quoted ";" or "{" stays an argument and does not end the
    // statement.
    if (quoted) {
      token.type = DEF_TOKEN_STRING;
      tokens->push_back(token);
      continue;
    }
    if (strcmp(token.text, ";") == 0) {
      *kind = DEF_STATEMENT;
      return S_OK;
    }
    if (strcmp(token.text, "{") == 0) {
      *kind = DEF_BLOCK_START;
      return S_OK;
    }
    if (strcmp(token.text, "}") == 0) {
      *kind = DEF_BLOCK_END;
      return S_OK;
    }

    BYTE first = static_cast<BYTE>(token.text[0]);
    // The first character is enough, because ReadToken lets only letters, digits and '_' follow
    // it.
    if (IsAsciiLetter(first) || first == '_') {
      token.type = DEF_TOKEN_IDENTIFIER;
    } else if (IsNumberLiteral(token.text)) {
      token.type = DEF_TOKEN_NUMBER;
    } else {
      DEF_REPORT("%u 行目 : \"%s\" は使用できない文字を含んでいます。", m_line, token.text);
      return KP_E_BROKEN_DATA;
    }
    tokens->push_back(token);
  }
}

// --- Compiled form ------------------------------------------------------------

HRESULT CDefStatementReader::ReadBytes(void* out, DWORD n, WORD* crc) {
  // Fill would quietly return fewer bytes at the end of the input, so the size is checked first;
  // the copy below then has all n bytes.
  if (n > m_remaining) {
    DEF_REPORT("ファイル読み込みに失敗しました。");
    return kEndOfInput;
  }
  size_t available = 0;
  HRESULT hr = Fill(n, &available);
  if (FAILED(hr)) {
    DEF_REPORT("ファイル読み込みに失敗しました。");
    return hr;
  }
  memcpy(out, m_buffer.data() + m_begin, n);
  Consume(n);
  // Callers use one running CRC over several reads, ending with the stored CRC.
  if (crc) Crc16Update(out, n, crc);
  return S_OK;
}

HRESULT CDefStatementReader::ReadHeader() {
  WORD crc = Crc16Update(nullptr, 0, nullptr);
  BYTE magic[4];
  HRESULT hr = ReadBytes(magic, sizeof magic, &crc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // Checked before the CRC, so a file of another kind is reported as such and not merely as
  // damaged.
  if (memcmp(magic, kDefMagic, sizeof magic) != 0) {
    DEF_REPORT("異なるファイル形式か、ファイルが壊れています。");
    return KP_E_BROKEN_DATA;
  }
  BYTE version[4];
  BYTE stored[kCrcSize];
  hr = ReadBytes(version, sizeof version, &crc);
  if (SUCCEEDED(hr)) hr = ReadBytes(stored, sizeof stored, &crc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The stored CRC has gone through the checksum too, which leaves 0 for an intact header.
  if (crc != 0) {
    DEF_REPORT("ファイルが壊れています。");
    return KP_E_BROKEN_DATA;
  }
  // Only an intact version number is judged; a damaged one has already failed the CRC.
  if (GetLe32(version) != kDefVersion) {
    DEF_REPORT("未対応のファイルバージョンです。");
    return KP_E_BROKEN_DATA;
  }
  return S_OK;
}

// On failure kind is left alone, but tokens may hold those read before the bad record.
HRESULT CDefStatementReader::ReadCompiledStatement(DefTokenList* tokens, INT* kind) {
  tokens->clear();

  BYTE header[kStatementHeaderSize + kCrcSize];
  WORD crc = 0;
  HRESULT hr = ReadBytes(header, sizeof header, &crc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (crc != 0) {
    DEF_REPORT("ファイルが壊れています。");
    return KP_E_BROKEN_DATA;
  }
  m_recordTag = GetLe32(header);
  // The kind is not checked here; Dispatch refuses values it does not know.
  INT statementKind = static_cast<INT>(GetLe32(header + 4));
  // The largest count, 65535, needs at least 786420 bytes at 12 a token, so a short input cannot
  // cause a large reservation.
  DWORD count = GetLe16(header + 8);
  // Every token record needs bytes of its own: a count that the rest of the
  // input cannot hold fails as the reads would, before anything is kept.
  if (static_cast<ULONGLONG>(count) * kMinTokenRecordSize > m_remaining) {
    DEF_REPORT("ファイル読み込みに失敗しました。");
    return kEndOfInput;
  }
  tokens->reserve(count);

  for (DWORD i = 0; i < count; ++i) {
    BYTE tokenHeader[kTokenHeaderSize + kCrcSize];
    crc = 0;
    hr = ReadBytes(tokenHeader, sizeof tokenHeader, &crc);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // The two tag bytes in front of the length are covered by the CRC but otherwise ignored.
    DWORD length = GetLe16(tokenHeader + 2);
    INT type = static_cast<INT>(GetLe32(tokenHeader + 4));
    // The length has to be checked before the text is read, because it goes straight into the
    // fixed array of the token.
    if (crc != 0 || length > kDefTokenMaxLength || type < DEF_TOKEN_IDENTIFIER ||
        type > DEF_TOKEN_NUMBER) {
      DEF_REPORT("ファイルが壊れています。");
      return KP_E_BROKEN_DATA;
    }

    SDefToken token;
    token.type = type;
    BYTE stored[kCrcSize];
    crc = 0;
    hr = ReadBytes(token.text, length, &crc);
    if (SUCCEEDED(hr)) hr = ReadBytes(stored, sizeof stored, &crc);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    if (crc != 0) {
      DEF_REPORT("ファイルが壊れています。");
      return KP_E_BROKEN_DATA;
    }
    // Done after the CRC check, as the CRC covers the scrambled bytes.
    for (DWORD k = 0; k < length; ++k) token.text[k] ^= static_cast<char>(kDefinitionScramble);
    token.text[length] = '\0';
    tokens->push_back(token);
  }

  *kind = statementKind;
  return S_OK;
}

HRESULT CDefStatementReader::ReadStatement(DefTokenList* tokens, INT* kind) {
  KP_FAIL_IF(!tokens || !kind, E_INVALIDARG);
  return m_compiled ? ReadCompiledStatement(tokens, kind) : ReadTextStatement(tokens, kind);
}

#undef DEF_REPORT

// --- Parser -------------------------------------------------------------------

namespace {

// Where the parser stands: the table that keywords are looked up in, and the tables of the
// enclosing blocks, innermost last. An empty stack means the top level.
struct SParseState {
  CDefStatementReader* reader;
  const SDefKeyword* current;
  std::vector<const SDefKeyword*> blocks;
};

#define DEF_REPORT_R(reader, ...) \
  DefReport((reader).GetCallback(), (reader).GetUser(), KP_HERE, __VA_ARGS__)

const SDefKeyword* FindKeyword(CDefStatementReader& reader, const SDefKeyword* table,
                               const char* keyword) {
  // A row with a null keyword ends the table. The comparison is case-sensitive, and the first of
  // two equal keywords wins.
  for (const SDefKeyword* row = table; row->keyword; ++row)
    if (strcmp(row->keyword, keyword) == 0) return row;
  DEF_REPORT_R(reader, "%u 行目 : %s は無効な識別子です。", reader.GetLine(), keyword);
  return nullptr;
}

// Checks the arguments against the row's signature, then calls its handler.
HRESULT CallHandler(CDefStatementReader& reader, const SDefKeyword* row, const DefTokenList& tokens,
                    INT kind) {
  // A block end normally carries no tokens, so messages then name the row's own keyword.
  const char* keyword = tokens.empty() ? row->keyword : tokens[0].text;
  const char* signature = row->signature ? row->signature : "";
  UINT line = reader.GetLine();
  size_t position = 0;

  // Token 0 is the keyword, so i is also the argument number shown in messages. With the signature
  // "in*" and the arguments a 1 b c, 'i' takes a, 'n' takes 1, and '*' takes b and c.
  for (size_t i = 1; i < tokens.size(); ++i) {
    char want = signature[position];
    switch (want) {
      // The position stays on the terminator, so each surplus argument is reported.
      case '\0':
        // Reported, yet the statement is still handled with every token.
        DEF_REPORT_R(reader, "%u 行目 : %s の引数が多すぎます。", line, keyword);
        break;
      // The position does not advance, so '*' takes all remaining arguments and a letter behind it
      // is never reached.
      case '*': break;
      // Accepts one argument of any type, but the argument must be there.
      case '?': ++position; break;
      case 'i':
      case 's':
      case 'n': {
        INT type = tokens[i].type;
        UINT index = static_cast<UINT>(i);
        if (want == 'i' && type != DEF_TOKEN_IDENTIFIER) {
          DEF_REPORT_R(reader, "%u 行目 : %s : 第 %u 引数は識別子でなければなりません。", line,
                       keyword, index);
          return KP_E_BROKEN_DATA;
        }
        if (want == 's' && type != DEF_TOKEN_STRING) {
          DEF_REPORT_R(reader, "%u 行目 : %s : 第 %u 引数は文字列でなければなりません。", line,
                       keyword, index);
          return KP_E_BROKEN_DATA;
        }
        if (want == 'n' && type != DEF_TOKEN_NUMBER) {
          DEF_REPORT_R(reader, "%u 行目 : %s : 第 %u 引数は数値でなければなりません。", line,
                       keyword, index);
          return KP_E_BROKEN_DATA;
        }
        ++position;
        break;
      }
      default:
        DEF_REPORT_R(reader, "%s : フォーマット定義に無効な文字 %c が含まれています。", keyword,
                     want);
        return KP_E_BROKEN_DATA;
    }
  }
  // A '*' may match nothing. With "in" and one argument the position is left on 'n', and the
  // statement fails before its handler is called.
  if (signature[position] != '\0' && signature[position] != '*') {
    DEF_REPORT_R(reader, "%u 行目 : %s の引数が足りません。", line, keyword);
    return E_FAIL;
  }

  if (!row->handler) return S_OK;  // a row that only allows the statement
  HRESULT hr = row->handler(tokens, kind, reader.GetUser());
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // Other success codes of a handler are passed on unchanged.
  return hr;
}

HRESULT Dispatch(SParseState* state, const DefTokenList& tokens, INT kind) {
  CDefStatementReader& reader = *state->reader;
  switch (kind) {
    case DEF_STATEMENT:
    case DEF_BLOCK_START: {
      if (tokens.empty()) {
        // A ';' or '{' with no keyword in front of it.
        LOG_ERROR("error : line %u : statement without a keyword", reader.GetLine());
        return KP_E_BROKEN_DATA;
      }
      const SDefKeyword* row = FindKeyword(reader, state->current, tokens[0].text);
      if (!row) return E_FAIL;
      // Only a row with a sub-table can open a block; the same row may also be used in a plain
      // statement.
      if (kind == DEF_BLOCK_START && !row->subTable) {
        DEF_REPORT_R(reader, "%u 行目 : 無効なブロック開始 '{' です。", reader.GetLine());
        return KP_E_BROKEN_DATA;
      }
      // The handler runs while the outer table is still current, and a failure leaves the block
      // unopened.
      HRESULT hr = CallHandler(reader, row, tokens, kind);
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      if (kind == DEF_BLOCK_START) {
        // From here on keywords come from the sub-table, until the matching block end restores the
        // saved one.
        state->blocks.push_back(state->current);
        state->current = row->subTable;
      }
      return hr;
    }
    case DEF_BLOCK_END: {
      if (state->blocks.empty()) {
        DEF_REPORT_R(reader, "対応するブロック開始がありません。");
        return KP_E_BROKEN_DATA;
      }
      // Looked up in the block's own table, so each sub-table needs this row even when nothing is
      // to be done at the end; its handler may then be null.
      const SDefKeyword* row = FindKeyword(reader, state->current, "$EndBlock");
      if (!row) return E_FAIL;
      HRESULT hr = CallHandler(reader, row, tokens, kind);
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      state->current = state->blocks.back();
      state->blocks.pop_back();
      return hr;
    }
    // Compiled input can get here, since its kind comes straight from the file.
    default: LOG_ERROR("error : statement kind %d", kind); return E_INVALIDARG;
  }
}

}  // namespace

HRESULT ReadDefFileHeader(HANDLE file, DWORD* byteCount, DefErrorCallback callback, void* user) {
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE || !byteCount, E_INVALIDARG);
  CDefStatementReader reader(file, *byteCount, true, callback, user);
  // The count is updated even when the header is refused. On success it has dropped by the 10
  // header bytes, and the reader's destructor leaves the file position just behind them.
  HRESULT hr = reader.ReadHeader();
  *byteCount = reader.GetRemaining();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ParseDefFile(HANDLE file, DWORD byteCount, bool compiled, const SDefKeyword* table,
                     DefErrorCallback callback, void* user) {
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE || byteCount == 0 || !table, E_INVALIDARG);
  if (compiled) {
    // The header's reader is gone when this returns, so the one below starts at the first
    // statement with the reduced count.
    HRESULT hr = ReadDefFileHeader(file, &byteCount, callback, user);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }

  CDefStatementReader reader(file, byteCount, compiled, callback, user);
  SParseState state{&reader, table, {}};
  DefTokenList tokens;
  for (;;) {
    INT kind = DEF_END_OF_FILE;
    HRESULT hr = reader.ReadStatement(&tokens, &kind);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // Parsing stops at this record; bytes behind it in a compiled file are not examined.
    if (kind == DEF_END_OF_FILE) {
      if (state.blocks.empty()) return S_OK;
      DefReport(callback, user, KP_HERE,
                "%u 行目 : ブロック終端がありません。予期しないファイル終端です。",
                reader.GetLine());
      return KP_E_BROKEN_DATA;
    }
    // Handlers run as the statements are read. When a later statement fails, the effects of
    // earlier ones remain, and the caller has to deal with them.
    hr = Dispatch(&state, tokens, kind);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
}
