/*
 * Turns text definitions into compiled records. CompileDefFile pulls statements from a text-mode
 * CDefStatementReader, checks keywords and block nesting, and hands each one to a CDefWriter,
 * which appends it to a byte vector with a CRC behind each part. The caller's vector is assigned
 * only after the end-of-file record is written, so a failed compile leaves it as it was.
 */
#include "Lib/user/DefCompiler.h"

#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Scrambles.h"

namespace {

void PutLE16(std::vector<BYTE>* out, DWORD v) {
  out->push_back(static_cast<BYTE>(v));
  out->push_back(static_cast<BYTE>(v >> 8));
}

void PutLE32(std::vector<BYTE>* out, DWORD v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}

// Closes the part that starts at offset: its CRC-16, high byte first.
void PutCrc(std::vector<BYTE>* out, size_t offset) {
  // With the high byte first, running the same CRC over a part and its stored CRC gives 0, which
  // is what the reader tests for.
  WORD crc = 0;
  Crc16Update(out->data() + offset, out->size() - offset, &crc);
  out->push_back(static_cast<BYTE>(crc >> 8));
  out->push_back(static_cast<BYTE>(crc));
}

}  // namespace

CDefWriter::CDefWriter() {
  m_bytes.reserve(256);
  for (BYTE b : kDefMagic) m_bytes.push_back(b);
  PutLE32(&m_bytes, kDefVersion);
  PutCrc(&m_bytes, 0);
}

HRESULT CDefWriter::AddStatement(INT kind, const DefTokenList& tokens, DWORD tag) {
  KP_FAIL_IF_MSG(tokens.size() > 0xFFFF, E_INVALIDARG, "error : %u tokens in one statement",
                 static_cast<UINT>(tokens.size()));
  for (const SDefToken& token : tokens) {
    // Without a NUL, strnlen returns 260, one above the limit. All tokens are checked before the
    // first byte is written, so a refusal leaves no partial record.
    KP_FAIL_IF_MSG(strnlen(token.text, sizeof token.text) > kDefTokenMaxLength, E_INVALIDARG,
                   "error : token text without a terminator");
  }

  // A statement of the tokens "a" and "1" takes 38 bytes: 12 for this header with its CRC, then 13
  // for each token (10 for its header, 1 of text, 2 for the text's CRC).
  size_t start = m_bytes.size();
  PutLE32(&m_bytes, tag);
  PutLE32(&m_bytes, static_cast<DWORD>(kind));
  PutLE16(&m_bytes, static_cast<DWORD>(tokens.size()));
  PutCrc(&m_bytes, start);

  for (const SDefToken& token : tokens) {
    DWORD length = static_cast<DWORD>(strlen(token.text));
    start = m_bytes.size();
    PutLE16(&m_bytes, 0);
    PutLE16(&m_bytes, length);
    PutLE32(&m_bytes, static_cast<DWORD>(token.type));
    PutCrc(&m_bytes, start);
    start = m_bytes.size();
    for (DWORD i = 0; i < length; ++i)
      m_bytes.push_back(static_cast<BYTE>(token.text[i]) ^ kDefinitionScramble);
    PutCrc(&m_bytes, start);
  }
  return S_OK;
}

void CDefWriter::Finish(DWORD tag) { AddStatement(DEF_END_OF_FILE, DefTokenList(), tag); }

HRESULT CompileDefFile(HANDLE file, DWORD byteCount, std::vector<BYTE>* out,
                       DefErrorCallback callback, void* user) {
  // An empty input is refused as the reader refuses it.
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE || !out || byteCount == 0, E_INVALIDARG);
  CDefStatementReader reader(file, byteCount, false, callback, user);
  CDefWriter writer;
  DefTokenList tokens;
  size_t depth = 0;
  for (;;) {
    INT kind = DEF_END_OF_FILE;
    HRESULT hr = reader.ReadStatement(&tokens, &kind);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // Taken after the read, so it is the line on which the statement ended.
    DWORD line = reader.GetLine();
    switch (kind) {
      case DEF_END_OF_FILE:
        if (depth != 0) {
          DefReport(callback, user, KP_HERE,
                    "%u 行目 : ブロック終端がありません。予期しないファイル終端です。", line);
          return KP_E_BROKEN_DATA;
        }
        writer.Finish(line);
        *out = writer.GetBytes();
        return S_OK;
      case DEF_STATEMENT:
      case DEF_BLOCK_START:
        KP_FAIL_IF_MSG(tokens.empty(), KP_E_BROKEN_DATA,
                       "error : line %u : statement without a keyword", line);
        if (kind == DEF_BLOCK_START) ++depth;
        break;
      case DEF_BLOCK_END:
        if (depth == 0) {
          DefReport(callback, user, KP_HERE, "対応するブロック開始がありません。");
          return KP_E_BROKEN_DATA;
        }
        --depth;
        break;
    }
    hr = writer.AddStatement(kind, tokens, line);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
}
