// Common part of the older data-table readers (CCdReader2, CCdReader3,
// CCdReader1CRC): the whole table in one memory block, an index into the code
// block, and a cursor kept in the reader itself.
//
// Unlike the version-3 tables these readers keep the cursor inside the
// block: a record read past the code block gives 0, a value read past the
// data block gives 0 and leaves the data position at the block's end.
#pragma once

#include "Lib/app/LittleEndian.h"
#include "win32/Win32Types.h"

// Length words of strings in the older tables' data are stored XOR this mask
// (the table scramble byte in all four positions).
extern const DWORD kOldTableStringLengthMask;

class CCdReaderBlock {
 public:
  CCdReaderBlock();
  virtual ~CCdReaderBlock();
  CCdReaderBlock(const CCdReaderBlock&) = delete;
  CCdReaderBlock& operator=(const CCdReaderBlock&) = delete;

  // Reads a table from the handle's current position; the reader is emptied
  // first and stays empty on failure.
  virtual HRESULT Load(HANDLE file) = 0;
  // Loading by path is not supported: empties the reader, E_NOTIMPL.
  virtual HRESULT Load(const char* path);
  // Frees the block and empties every field.
  virtual void Clear();

  bool IsLoaded() const { return m_block != nullptr; }
  DWORD GetCodeSize() const { return m_codeSize; }
  DWORD GetDataSize() const { return m_dataSize; }
  const BYTE* GetCodeBlock() const { return m_code; }
  const BYTE* GetDataBlock() const { return m_data; }
  // Entries of the index (the name table's records or the offset table).
  DWORD GetIndexCount() const { return m_indexCount; }

  // Cursor: byte offsets into the code block, records of 8 bytes.
  LONG GetPosition() const { return static_cast<LONG>(m_record); }
  // An offset above codeSize (or negative) makes the first record current.
  void SetPosition(LONG offset);
  // Steps one record; 1 (and back at the first record) when the step passes
  // the end of the code block, else 0.
  LONG Next();
  WORD GetCode() const { return GetRecordWord(0); }
  // 16-bit word i (0..3) of the current record; 0 past the code block.
  WORD GetRecordWord(LONG index) const;
  // 32-bit word i (0..1) of the current record; 0 past the code block.
  DWORD GetRecordDword(LONG index) const;
  // Makes the record at code start + index entry i current: 1, or 0 (cursor
  // unchanged) when i is not below the index count or the entry lies outside
  // the code block.
  LONG SeekIndex(DWORD index);

  // Data position: offset into the data block.
  DWORD GetDataPosition() const { return m_dataPos; }
  // Begins the data of the current record: 1, or 0 (data position unchanged)
  // when the operand is 0xFFFFFFFF or lies outside the data block.
  LONG TryBeginParams();
  DWORD ReadParam();
  // A string at the data position: a 32-bit length XOR
  // kOldTableStringLengthMask, then the bytes each XOR mask. The position
  // always moves past the string. capacity in: the buffer's size; out: the
  // length + 1 written (0 for a length of 0 or less, the buffer then holding
  // an empty text when it has room), or the capacity needed when the buffer
  // is too small (E_INVALIDARG). A string running past the data block gives
  // 0x8007049C and leaves the position at the block's end.
  HRESULT ReadString(char* buffer, DWORD* capacity, BYTE mask);

 protected:
  // Code offset of index entry i (i below the index count).
  virtual DWORD IndexOffset(DWORD index) const = 0;

  // S_OK when the file holds at least `needed` bytes from its position (the
  // sections a header announces, checked before anything is allocated for
  // them); when it does not, the end-of-file code 0x80070026 (logged) that
  // reading them would give; the system error when the file's size or
  // position cannot be had.
  static HRESULT CheckBytesLeft(HANDLE file, ULONGLONG needed);
  // The thread's last error as an HRESULT (E_FAIL when none is set): why a
  // read of the table failed.
  static HRESULT LastErrorResult();
  // Empties the reader and passes the load's failure on, logged.
  HRESULT AbandonLoad(HRESULT hr);
  // Allocates the block (freed by Clear); false when it cannot be had.
  bool AllocateBlock(ULONGLONG size);
  // Sets code, data and their sizes and puts the cursor on the first record.
  void SetSections(BYTE* code, DWORD codeSize, DWORD dataSize);

  BYTE* m_block;
  DWORD m_blockSize;
  const void* m_index;
  DWORD m_indexCount;
  BYTE* m_code;
  BYTE* m_data;
  DWORD m_record;
  DWORD m_dataPos;
  DWORD m_codeSize;
  DWORD m_dataSize;
};
