// A cursor over a loaded data table: one current 8-byte record of the code
// block and, independently, a read position in the data block. It owns
// nothing; the table must stay loaded while the cursor is used.
//
// Every read stays inside the table: a record read with no current record
// (empty code block, position at the end of the code) gives 0, and a data
// read that would pass the end of the data block gives 0 (an empty text for
// ReadXorString), leaves the read position at the end of the block and is
// logged.
#pragma once

#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/LittleEndian.h"
#include "win32/Win32Types.h"

class CCdReader31 {
 public:
  CCdReader31() : m_table(nullptr), m_record(0), m_data(0) {}

  void Reset() {
    m_table = nullptr;
    m_record = 0;
    m_data = 0;
  }
  // Binds the cursor: the first record is current, the data position is 0.
  void SetTable(const CCdReader3Factor* table) {
    m_table = table;
    m_record = 0;
    m_data = 0;
  }
  const CCdReader3Factor* GetTable() const { return m_table; }

  // Steps to the next record; 1 (and back at the first record) when the step
  // passes the end of the code block, else 0.
  LONG Next() {
    if (!m_table) return 1;
    const ULONGLONG next = static_cast<ULONGLONG>(m_record) + kCd3RecordSize;
    if (next < m_table->GetCodeSize()) {
      m_record = static_cast<DWORD>(next);
      return 0;
    }
    m_record = 0;
    return 1;
  }
  // Byte offset of the current record in the code block.
  LONG GetPosition() const { return static_cast<LONG>(m_record); }
  // Makes the record at offset current; an offset outside 0..codeSize, or one
  // that is not a record boundary, gives the first record.
  void SetPosition(LONG offset);
  // The scenario engine's names for GetPosition and SetPosition.
  LONG GetDataPosition() const { return GetPosition(); }
  void SetDataPosition(LONG offset) { SetPosition(offset); }

  // Label seeks: 1 with the bound record current, or 0 with the cursor unchanged.
  LONG SeekLabel(const char* name);
  LONG SeekCallLabel(const char* name);
  LONG SeekReturnLabel(const char* name);
  // The scenario engine's name for SeekCallLabel.
  LONG SeekArgLabel(const char* name) { return SeekCallLabel(name); }
  LONG GetLabelCount() const;
  const SCd3NameRecord* GetLabelRecord(DWORD index) const;

  // The current record: 16-bit words 0..3 (0 code, 1 short operand, 2 and 3
  // the operand's halves) and 32-bit words 0..1 (1 the operand).
  WORD GetCode() const { return GetRecordWord(0); }
  WORD GetRecordWord(LONG index) const {
    if (index < 0 || index > 3 || !HasRecord()) return 0;
    return GetLe16(m_table->GetCode() + m_record + 2 * index);
  }
  DWORD GetRecordDword(LONG index) const {
    if (index < 0 || index > 1 || !HasRecord()) return 0;
    return GetLe32(m_table->GetCode() + m_record + 4 * index);
  }
  // Address of the current record inside the table, or null when there is none.
  const BYTE* GetRecordPointer() const {
    return HasRecord() ? m_table->GetCode() + m_record : nullptr;
  }

  // Data position := operand of the current record; returns its address. An
  // operand beyond the data block puts the position at the block's end.
  const BYTE* BeginParams() {
    if (HasRecord()) {
      const DWORD operand = GetLe32(m_table->GetCode() + m_record + 4);
      if (operand <= m_table->GetDataSize()) {
        m_data = operand;
        return m_table->GetData() + m_data;
      }
    }
    return BeginParamsOutside();
  }
  // As BeginParams, unless the operand is kCd3NoData (or lies beyond the data
  // block): then 0 and the data position is unchanged.
  LONG TryBeginParams() {
    if (!HasRecord()) return 0;
    const DWORD operand = GetLe32(m_table->GetCode() + m_record + 4);
    if (operand == kCd3NoData) return 0;
    if (operand > m_table->GetDataSize()) return LogDataOutside();
    m_data = operand;
    return 1;
  }
  // Byte offset of the data position in the data block.
  DWORD GetDataOffset() const { return m_data; }
  // Moves the data position (at most to the end of the data block).
  void SetDataOffset(DWORD offset) {
    if (!m_table) return;
    m_data = offset <= m_table->GetDataSize() ? offset : m_table->GetDataSize();
  }
  // Address of the data position.
  const BYTE* GetDataPointer() const { return m_table ? m_table->GetData() + m_data : nullptr; }

  DWORD ReadParam() {
    const BYTE* p = TakeData(4);
    return p ? GetLe32(p) : 0;
  }
  WORD ReadU16() {
    const BYTE* p = TakeData(2);
    return p ? GetLe16(p) : 0;
  }
  BYTE ReadByte() {
    const BYTE* p = TakeData(1);
    return p ? p[0] : 0;
  }
  // Copies length bytes, each XOR mask, into out and writes a NUL at
  // out[length] (out holds length + 1 bytes); the position moves by length.
  void ReadXorString(char* out, LONG length, BYTE mask) {
    if (!out) return;
    if (length <= 0) {
      out[0] = '\0';
      return;
    }
    const BYTE* p = TakeData(static_cast<DWORD>(length));
    if (!p) {
      for (LONG i = 0; i <= length; ++i) out[i] = '\0';
      return;
    }
    for (LONG i = 0; i < length; ++i) out[i] = static_cast<char>(p[i] ^ mask);
    out[length] = '\0';
  }

 private:
  bool HasRecord() const {
    return m_table && m_table->GetCode() &&
           static_cast<ULONGLONG>(m_record) + kCd3RecordSize <= m_table->GetCodeSize();
  }
  // The address of count bytes at the data position, which moves past them;
  // null when they do not lie inside the data block.
  const BYTE* TakeData(DWORD count) {
    if (!m_table) return nullptr;
    const DWORD size = m_table->GetDataSize();
    if (m_data > size || count > size - m_data) return TakeDataOutside();
    const BYTE* bytes = m_table->GetData() + m_data;
    m_data += count;
    return bytes;
  }
  // The rare paths, kept out of line: they log.
  const BYTE* BeginParamsOutside();
  LONG LogDataOutside() const;
  const BYTE* TakeDataOutside();

  const CCdReader3Factor* m_table;
  DWORD m_record;  // offset in the code block
  DWORD m_data;    // offset in the data block
};
