// Readers of the two older name-table layouts. The reader is its own cursor
// (CCdReaderBlock); its index is the first name table, whose record values
// are code offsets.
//
// CCdReader2: header {sizeA, countA, codeSize, dataSize} (16 bytes, no magic,
// no CRC), then name table A of plain records {value, length, name bytes},
// the code block and the data block in one piece. The handle stays open.
//
// CCdReader3: header {"SMK ", 0x10000, countA, sizeA, countB, sizeB,
// codeSize, dataSize} (32 bytes) and its CRC-16, then name table A, name
// table B, the code block and the data block, each followed by its CRC-16.
// Name records are stored as in the version-3 tables (length and bytes XOR
// the table scramble; the CRC covers the plain bytes). The handle is closed
// on success.
#pragma once

#include "Game/CdReader/CdReaderBlock.h"

class CCdReader2 : public CCdReaderBlock {
 public:
  CCdReader2();
  ~CCdReader2() override;

  using CCdReaderBlock::Load;
  HRESULT Load(HANDLE file) override;
  void Clear() override;

  // Name records {value, length, name} (plain), of table 0 (A) or 1 (B, only
  // CCdReader3); null for an index out of range.
  virtual DWORD GetNameCount(int table) const;
  virtual const BYTE* GetNameRecord(int table, DWORD index) const;

 protected:
  DWORD IndexOffset(DWORD index) const override;

  // Builds the pointer array of a name table of `count` records laid out in
  // `size` bytes; with a scramble the lengths and names are unscrambled in
  // place and fed, plain, through crc. False when the records do not fit.
  static bool WalkNameTable(BYTE* bytes, DWORD size, DWORD count, const BYTE** pointers,
                            bool scrambled, WORD* crc);

  const BYTE** m_names;
};

class CCdReader3 : public CCdReader2 {
 public:
  CCdReader3();
  ~CCdReader3() override;

  using CCdReader2::Load;
  HRESULT Load(HANDLE file) override;
  void Clear() override;

  DWORD GetNameCount(int table) const override;
  const BYTE* GetNameRecord(int table, DWORD index) const override;

 protected:
  const BYTE** m_namesB;
  DWORD m_countB;
};
