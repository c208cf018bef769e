// Writer of compiled ("DTFA") definition files, and the compiler from the
// text form that the dtfa tool uses.
//
// Layout (integers little-endian; every CRC-16 starts at 0, covers only its
// own part and is stored big-endian behind it):
//   header:    "DTFA", version 0x20000, CRC
//   statement: tag (4, the source line), kind (4), token count (2), CRC,
//              then the token records; the last statement is of kind 3
//   token:     tag (2, 0), text length (2, 0..259), type (4), CRC,
//              text (each byte XOR kDefinitionScramble), CRC of the stored text
#pragma once

#include <vector>

#include "Lib/user/DefFile.h"

class CDefWriter {
 public:
  CDefWriter();  // starts with the file header

  // Appends one statement record with its tokens (keyword first) as given.
  // E_INVALIDARG for more than 65535 tokens or a text without a NUL in its
  // 260 bytes; nothing is appended then.
  HRESULT AddStatement(INT kind, const DefTokenList& tokens, DWORD tag = 0);
  // Appends the end-of-file record (kind 3, no tokens).
  void Finish(DWORD tag = 0);

  const std::vector<BYTE>& GetBytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// Compiles text-form definitions (at most byteCount bytes from the file's
// position) into the compiled form. Refuses, with the reader's messages and
// line numbers, whatever the reader refuses whatever the keyword tables: an
// empty input, malformed tokens, a missing ';' at the end, a ';' or '{'
// without a keyword, a '}' without an open block and blocks left open at the
// end. Errors go to the callback as in ParseDefFile. out receives the whole
// compiled file.
HRESULT CompileDefFile(HANDLE file, DWORD byteCount, std::vector<BYTE>* out,
                       DefErrorCallback callback, void* user);
