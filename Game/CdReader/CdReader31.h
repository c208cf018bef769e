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
#include "win32/Win32Types.h"

class CCdReader31 {
 public:
  CCdReader31();

  void Reset();
  // Binds the cursor: the first record is current, the data position is 0.
  void SetTable(const CCdReader3Factor* table);
  const CCdReader3Factor* GetTable() const { return m_table; }

  // Steps to the next record; 1 (and back at the first record) when the step
  // passes the end of the code block, else 0.
  LONG Next();
  // Byte offset of the current record in the code block.
  LONG GetPosition() const;
  // Makes the record at offset current; an offset outside 0..codeSize, or one
  // that is not a record boundary, gives the first record.
  void SetPosition(LONG offset);

  // Label seeks: 1 with the bound record current, or 0 with the cursor unchanged.
  LONG SeekLabel(const char* name);
  LONG SeekCallLabel(const char* name);
  LONG SeekReturnLabel(const char* name);
  LONG GetLabelCount() const;
  const SCd3NameRecord* GetLabelRecord(DWORD index) const;

  // The current record: 16-bit words 0..3 (0 code, 1 short operand, 2 and 3
  // the operand's halves) and 32-bit words 0..1 (1 the operand).
  WORD GetCode() const { return GetRecordWord(0); }
  WORD GetRecordWord(LONG index) const;
  DWORD GetRecordDword(LONG index) const;
  // Address of the current record inside the table, or null when there is none.
  const BYTE* GetRecordPointer() const;

  // Data position := operand of the current record; returns its address. An
  // operand beyond the data block puts the position at the block's end.
  const BYTE* BeginParams();
  // As BeginParams, unless the operand is kCd3NoData (or lies beyond the data
  // block): then 0 and the data position is unchanged.
  LONG TryBeginParams();
  // Byte offset of the data position in the data block.
  DWORD GetDataOffset() const { return m_data; }
  // Moves the data position (at most to the end of the data block).
  void SetDataOffset(DWORD offset);
  // Address of the data position.
  const BYTE* GetDataPointer() const;

  DWORD ReadParam();
  WORD ReadU16();
  BYTE ReadByte();
  // Copies length bytes, each XOR mask, into out and writes a NUL at
  // out[length] (out holds length + 1 bytes); the position moves by length.
  void ReadXorString(char* out, LONG length, BYTE mask);

 private:
  bool HasRecord() const;
  bool TakeData(DWORD count, const BYTE** bytes);

  const CCdReader3Factor* m_table;
  DWORD m_record;  // offset in the code block
  DWORD m_data;    // offset in the data block
};
