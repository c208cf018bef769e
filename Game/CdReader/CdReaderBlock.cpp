/*
 * Keeps a table in one heap block and walks it with two byte offsets, one to the current code
 * record and one into the data block. The protected helpers serve a load in order: CheckBytesLeft,
 * AllocateBlock, then SetSections, with AbandonLoad emptying the reader on failure. SetPosition,
 * Next and SeekIndex choose a record. TryBeginParams then takes that record's second 32-bit word
 * as the data position, and ReadParam and ReadString consume values from there in sequence.
 */
#include "Game/CdReader/CdReaderBlock.h"

#include <cstdlib>
#include <cstring>

#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32Error.h"

const DWORD kOldTableStringLengthMask = 0x01010101u * kTableScramble;

namespace {
constexpr DWORD kRecordSize = 8;
constexpr DWORD kNoData = 0xFFFFFFFFu;
// Tables are held in one block addressed by 32-bit offsets.
constexpr ULONGLONG kMaxBlockSize = 0x7FFFFFFFu;
}  // namespace

CCdReaderBlock::CCdReaderBlock()
    : m_block(nullptr),
      m_blockSize(0),
      m_index(nullptr),
      m_indexCount(0),
      m_code(nullptr),
      m_data(nullptr),
      m_record(0),
      m_dataPos(0),
      m_codeSize(0),
      m_dataSize(0) {}

CCdReaderBlock::~CCdReaderBlock() { std::free(m_block); }

HRESULT CCdReaderBlock::Load(const char*) {
  Clear();
  return E_NOTIMPL;
}

void CCdReaderBlock::Clear() {
  std::free(m_block);
  m_block = nullptr;
  m_blockSize = 0;
  m_index = nullptr;
  m_indexCount = 0;
  m_code = nullptr;
  m_data = nullptr;
  m_record = 0;
  m_dataPos = 0;
  m_codeSize = 0;
  m_dataSize = 0;
}

HRESULT CCdReaderBlock::CheckBytesLeft(HANDLE file, ULONGLONG needed) {
  ULONGLONG size = 0;
  ULONGLONG position = 0;
  HRESULT hr = GetFileHandleSize(file, &size);
  if (SUCCEEDED(hr)) hr = GetFileHandlePosition(file, &position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // A position beyond the end counts as nothing left; the unsigned subtraction would otherwise
  // wrap to a huge number.
  const ULONGLONG left = position < size ? size - position : 0;
  if (needed > left) {
    // The read would come up short: its end-of-file code, without the block.
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : needed=%llu, left=%llu",
              static_cast<unsigned long long>(needed), static_cast<unsigned long long>(left));
    // Set after the logging, so that a caller asking for the last error finds this code.
    SetLastError(ERROR_HANDLE_EOF);
    return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  }
  return S_OK;
}

HRESULT CCdReaderBlock::LastErrorResult() {
  const DWORD error = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK, which would report a failed read as success.
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT CCdReaderBlock::AbandonLoad(HRESULT hr) {
  Clear();
  LOG_ERROR_HERE();
  return hr;
}

// Overwrites m_block without freeing it, so the reader must have been cleared before.
bool CCdReaderBlock::AllocateBlock(ULONGLONG size) {
  if (size > kMaxBlockSize) return false;
  // At least one byte, so that an empty table is still a loaded one.
  m_block = static_cast<BYTE*>(std::calloc(size != 0 ? static_cast<size_t>(size) : 1, 1));
  if (m_block == nullptr) return false;
  m_blockSize = static_cast<DWORD>(size);
  return true;
}

// code must point into m_block, with the data bytes directly behind the code bytes; neither
// pointer is freed on its own.
void CCdReaderBlock::SetSections(BYTE* code, DWORD codeSize, DWORD dataSize) {
  m_code = code;
  m_data = code + codeSize;
  m_codeSize = codeSize;
  m_dataSize = dataSize;
  m_record = 0;
  m_dataPos = 0;
}

// An offset equal to the code size is kept: with 24 code bytes, 24 stays and reads as zeros, while
// 25 goes to 0.
void CCdReaderBlock::SetPosition(LONG offset) {
  m_record =
      (offset < 0 || static_cast<DWORD>(offset) > m_codeSize) ? 0 : static_cast<DWORD>(offset);
}

// With 24 code bytes the cursor goes 0, 8, 16 and then back to 0, and only that last step returns
// 1.
LONG CCdReaderBlock::Next() {
  m_record += kRecordSize;
  if (m_record < m_codeSize) return 0;
  m_record = 0;
  return 1;
}

WORD CCdReaderBlock::GetRecordWord(LONG index) const {
  // The size is tested before the subtraction, which would wrap for a code block shorter than one
  // record.
  if (index < 0 || index > 3 || m_codeSize < kRecordSize || m_record > m_codeSize - kRecordSize)
    return 0;
  return GetLe16(m_code + m_record + 2 * index);
}

DWORD CCdReaderBlock::GetRecordDword(LONG index) const {
  if (index < 0 || index > 1 || m_codeSize < kRecordSize || m_record > m_codeSize - kRecordSize)
    return 0;
  return GetLe32(m_code + m_record + 4 * index);
}

LONG CCdReaderBlock::SeekIndex(DWORD index) {
  if (index >= m_indexCount) return 0;
  const DWORD offset = IndexOffset(index);
  if (m_codeSize < kRecordSize || offset > m_codeSize - kRecordSize) return 0;
  m_record = offset;
  return 1;
}

LONG CCdReaderBlock::TryBeginParams() {
  const DWORD operand = GetRecordDword(1);
  // An operand equal to the data size is accepted; ReadParam then returns 0 at once.
  if (operand == kNoData || operand > m_dataSize) return 0;
  m_dataPos = operand;
  return 1;
}

DWORD CCdReaderBlock::ReadParam() {
  if (m_dataSize < 4 || m_dataPos > m_dataSize - 4) {
    m_dataPos = m_dataSize;
    return 0;
  }
  const DWORD value = GetLe32(m_data + m_dataPos);
  m_dataPos += 4;
  return value;
}

HRESULT CCdReaderBlock::ReadString(char* buffer, DWORD* capacity, BYTE mask) {
  KP_FAIL_IF(capacity == nullptr || (buffer == nullptr && *capacity != 0), E_INVALIDARG);
  if (m_dataSize < 4 || m_dataPos > m_dataSize - 4) {
    m_dataPos = m_dataSize;
    LOG_ERROR_HERE();
    return KP_E_BROKEN_DATA;
  }
  // Taken as signed, so a decoded length with the top bit set ends up as an empty string below.
  const LONG length = static_cast<LONG>(GetLe32(m_data + m_dataPos) ^ kOldTableStringLengthMask);
  m_dataPos += 4;
  if (length <= 0) {
    if (*capacity != 0) buffer[0] = '\0';
    *capacity = 0;
    return S_OK;
  }
  const DWORD bytes = static_cast<DWORD>(length);
  if (bytes > m_dataSize - m_dataPos) {
    m_dataPos = m_dataSize;
    LOG_ERROR_HERE();
    return KP_E_BROKEN_DATA;
  }
  const BYTE* source = m_data + m_dataPos;
  // Moved before the capacity test, so a retry with a larger buffer needs the data position set
  // back first.
  m_dataPos += bytes;
  // Five name bytes need a capacity of 6, for the terminating zero.
  if (*capacity < bytes + 1) {
    *capacity = bytes + 1;
    return E_INVALIDARG;
  }
  for (DWORD i = 0; i < bytes; ++i) buffer[i] = static_cast<char>(source[i] ^ mask);
  buffer[bytes] = '\0';
  *capacity = bytes + 1;
  return S_OK;
}
