#include "Game/CdReader/CdReader31.h"

#include <cstring>

#include "Lib/app/Log.h"

CCdReader31::CCdReader31() : m_table(nullptr), m_record(0), m_data(0) {}

void CCdReader31::Reset() {
  m_table = nullptr;
  m_record = 0;
  m_data = 0;
}

void CCdReader31::SetTable(const CCdReader3Factor* table) {
  m_table = table;
  m_record = 0;
  m_data = 0;
}

bool CCdReader31::HasRecord() const {
  return m_table && m_table->GetCode() &&
         static_cast<ULONGLONG>(m_record) + kCd3RecordSize <= m_table->GetCodeSize();
}

LONG CCdReader31::Next() {
  if (!m_table) return 1;
  ULONGLONG next = static_cast<ULONGLONG>(m_record) + kCd3RecordSize;
  if (next < m_table->GetCodeSize()) {
    m_record = static_cast<DWORD>(next);
    return 0;
  }
  m_record = 0;
  return 1;
}

LONG CCdReader31::GetPosition() const { return static_cast<LONG>(m_record); }

void CCdReader31::SetPosition(LONG offset) {
  if (!m_table) return;
  if (offset < 0 || static_cast<DWORD>(offset) > m_table->GetCodeSize()) {
    if (offset < 0) LOG_ERROR_HERE();
    m_record = 0;
    return;
  }
  if (offset % kCd3RecordSize != 0) {
    LOG_ERROR_HERE();
    m_record = 0;
    return;
  }
  m_record = static_cast<DWORD>(offset);
}

LONG CCdReader31::SeekLabel(const char* name) {
  if (!m_table) return 0;
  LONG value = m_table->LookupLabel(name);
  if (value == -1) return 0;
  SetPosition(value);
  return 1;
}

LONG CCdReader31::SeekCallLabel(const char* name) {
  if (!m_table) return 0;
  LONG value = m_table->LookupCallLabel(name);
  if (value == -1) return 0;
  SetPosition(value);
  return 1;
}

LONG CCdReader31::SeekReturnLabel(const char* name) {
  if (!m_table) return 0;
  LONG value = m_table->LookupReturnLabel(name);
  if (value == -1) return 0;
  SetPosition(value);
  return 1;
}

LONG CCdReader31::GetLabelCount() const { return m_table ? m_table->GetLabelCount() : 0; }

const SCd3NameRecord* CCdReader31::GetLabelRecord(DWORD index) const {
  return m_table ? m_table->GetLabelRecord(index) : nullptr;
}

const BYTE* CCdReader31::GetRecordPointer() const {
  return HasRecord() ? m_table->GetCode() + m_record : nullptr;
}

WORD CCdReader31::GetRecordWord(LONG index) const {
  if (index < 0 || index > 3 || !HasRecord()) return 0;
  const BYTE* p = m_table->GetCode() + m_record + 2 * index;
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD CCdReader31::GetRecordDword(LONG index) const {
  if (index < 0 || index > 1 || !HasRecord()) return 0;
  const BYTE* p = m_table->GetCode() + m_record + 4 * index;
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

const BYTE* CCdReader31::GetDataPointer() const {
  return m_table ? m_table->GetData() + m_data : nullptr;
}

void CCdReader31::SetDataOffset(DWORD offset) {
  if (!m_table) return;
  m_data = offset <= m_table->GetDataSize() ? offset : m_table->GetDataSize();
}

const BYTE* CCdReader31::BeginParams() {
  if (!m_table) return nullptr;
  if (!HasRecord()) {
    LOG_ERROR_HERE();
    return GetDataPointer();
  }
  DWORD operand = GetRecordDword(1);
  if (operand > m_table->GetDataSize()) {
    LOG_ERROR_HERE();
    operand = m_table->GetDataSize();
  }
  m_data = operand;
  return m_table->GetData() + m_data;
}

LONG CCdReader31::TryBeginParams() {
  if (!HasRecord()) return 0;
  DWORD operand = GetRecordDword(1);
  if (operand == kCd3NoData) return 0;
  if (operand > m_table->GetDataSize()) {
    LOG_ERROR_HERE();
    return 0;
  }
  m_data = operand;
  return 1;
}

bool CCdReader31::TakeData(DWORD count, const BYTE** bytes) {
  if (!m_table) return false;
  const DWORD size = m_table->GetDataSize();
  if (m_data > size || count > size - m_data) {
    LOG_ERROR_HERE();
    m_data = size;
    return false;
  }
  *bytes = m_table->GetData() + m_data;
  m_data += count;
  return true;
}

DWORD CCdReader31::ReadParam() {
  const BYTE* p;
  if (!TakeData(4, &p)) return 0;
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

WORD CCdReader31::ReadU16() {
  const BYTE* p;
  if (!TakeData(2, &p)) return 0;
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

BYTE CCdReader31::ReadByte() {
  const BYTE* p;
  if (!TakeData(1, &p)) return 0;
  return p[0];
}

void CCdReader31::ReadXorString(char* out, LONG length, BYTE mask) {
  if (!out) return;
  if (length <= 0) {
    out[0] = '\0';
    return;
  }
  const BYTE* p;
  if (!TakeData(static_cast<DWORD>(length), &p)) {
    std::memset(out, 0, static_cast<size_t>(length) + 1);
    return;
  }
  for (LONG i = 0; i < length; ++i) out[i] = static_cast<char>(p[i] ^ mask);
  out[length] = '\0';
}
