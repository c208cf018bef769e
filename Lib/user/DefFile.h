// Definition files: window skins, user-defined characters and sub-animation
// key frames are described by statements of keywords and typed arguments.
//
// Two forms carry the same content:
//  - text (".def", CP932): statements ended by ';', blocks in braces, '#'
//    comments to the end of the line;
//  - compiled (".bin", magic "DTFA"): the same statements as CRC-closed
//    records with scrambled token texts (writer: Lib/user/DefCompiler.h).
//
// ParseDefFile reads either form and hands every statement to the handler of
// its keyword, after checking the arguments against the keyword's signature.
#pragma once

#include <vector>

#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

// Longest token text in bytes; the text buffer holds it and a terminating NUL.
constexpr DWORD kDefTokenMaxLength = 259;

enum : INT {
  DEF_TOKEN_IDENTIFIER = 0,
  DEF_TOKEN_STRING = 1,
  DEF_TOKEN_NUMBER = 2,
};

// Statement kinds: what ended the statement.
enum : INT {
  DEF_STATEMENT = 0,    // ';'
  DEF_BLOCK_START = 1,  // '{'
  DEF_BLOCK_END = 2,    // '}'
  DEF_END_OF_FILE = 3,
};

struct SDefToken {
  char text[kDefTokenMaxLength + 1];
  INT type;
};

typedef std::vector<SDefToken> DefTokenList;

// tokens[0] is the keyword, tokens[1..] the arguments; kind is 0, 1 or 2.
typedef HRESULT (*DefKeywordHandler)(const DefTokenList& tokens, INT kind, void* user);

// Receives each error text with the parser location that reported it.
typedef void (*DefErrorCallback)(const SourceLocation* where, const char* message, void* user);

// One row of a keyword table; a row whose keyword is null ends the table.
// Signature: one character per argument: 'i' identifier, 's' string,
// 'n' number, '?' any token, '*' (last) any number of further arguments.
// A table that a block closes in holds a "$EndBlock" row with the empty
// signature; its handler receives the closing '}'.
struct SDefKeyword {
  const char* keyword;
  const char* signature;
  DefKeywordHandler handler;
  const SDefKeyword* subTable;  // keywords inside a block; null: cannot open one
};

// Compiled form.
constexpr BYTE kDefMagic[4] = {'D', 'T', 'F', 'A'};
constexpr DWORD kDefVersion = 0x20000;

// Reads at most byteCount bytes from the file's current position (compiled or
// text form) and dispatches every statement. S_OK when the input ended with
// every block closed. The file position ends right after the bytes consumed.
HRESULT ParseDefFile(HANDLE file, DWORD byteCount, bool compiled, const SDefKeyword* table,
                     DefErrorCallback callback, void* user);

// Reads and checks the compiled form's header; the byte count is reduced by
// what was read.
HRESULT ReadDefFileHeader(HANDLE file, DWORD* byteCount, DefErrorCallback callback, void* user);

// Formats an error text (2048 bytes at most) and hands it to the callback, or,
// without one, writes it to the log as "%s(%u) : " + text. Also logs an error
// line at the reporting place.
void DefReport(DefErrorCallback callback, void* user, const SourceLocation* where,
               const char* format, ...);

// Reads statements one at a time from a file, in either form, without
// dispatching them. The parser, the compiler and the dump tool share it.
// Reads ahead in blocks; on destruction the file position is moved back to
// just after the bytes consumed.
class CDefStatementReader {
 public:
  CDefStatementReader(HANDLE file, DWORD byteCount, bool compiled, DefErrorCallback callback,
                      void* user);
  ~CDefStatementReader();
  CDefStatementReader(const CDefStatementReader&) = delete;
  CDefStatementReader& operator=(const CDefStatementReader&) = delete;

  // Compiled form: magic, version and their CRC.
  HRESULT ReadHeader();
  // The next statement; kind 3 at the end of the input. Compiled records of
  // other kinds are passed on as read.
  HRESULT ReadStatement(DefTokenList* tokens, INT* kind);
  // Compiled form: the statement record's uninterpreted first word, as read
  // with the last statement (the compiler stores the source line there).
  DWORD GetRecordTag() const { return m_recordTag; }

  // Line counter of the text form (always 1 in the compiled form).
  UINT GetLine() const { return m_line; }
  DWORD GetRemaining() const { return m_remaining; }
  DefErrorCallback GetCallback() const { return m_callback; }
  void* GetUser() const { return m_user; }

 private:
  // Makes at least n bytes (n <= 2, or a compiled field) available in the
  // buffer when the byte count allows; *available tells how many are.
  HRESULT Fill(size_t n, size_t* available);
  void Consume(size_t n);

  // Text form.
  HRESULT PeekChar(BYTE* bytes, size_t* length);  // length 0: end of input
  HRESULT SkipBlanks();
  HRESULT ReadToken(SDefToken* token, bool* quoted, bool* end);
  HRESULT ReadTextStatement(DefTokenList* tokens, INT* kind);

  // Compiled form.
  HRESULT ReadBytes(void* out, DWORD n, WORD* crc);
  HRESULT ReadCompiledStatement(DefTokenList* tokens, INT* kind);

  HANDLE m_file;
  DWORD m_remaining;  // bytes of the byte count not yet consumed
  bool m_compiled;
  DefErrorCallback m_callback;
  void* m_user;
  UINT m_line;
  DWORD m_recordTag;
  std::vector<BYTE> m_buffer;
  size_t m_begin;  // first unconsumed byte in the buffer
  size_t m_end;    // end of the buffered bytes
};
