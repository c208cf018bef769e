// Reader of word records in an older table (CCdReader2, CCdReader3 or
// CCdReader1CRC). Records are handled by code: 0, 3 and 5 carry nothing;
// 1 and 2 are word records; 4 refers, by its short operand, to an index entry
// whose record is handled in its place. Any other code is broken data.
//
// A word record's data: 32-bit identifier, a 32-bit value not used, 32-bit
// count of texts (at most 3), then that many strings of the older tables
// (length XOR the length mask, bytes XOR the table scramble), each shorter
// than 45 bytes.
#pragma once

#include "win32/Win32Types.h"

class CCdReaderBlock;

struct SBattleWordRecord {
  static constexpr DWORD kTextCapacity = 45;
  static constexpr DWORD kMaxTexts = 3;

  DWORD id;
  DWORD textCount;
  char text[kMaxTexts][kTextCapacity];
  DWORD textLength[kMaxTexts];
};

class CBattleWordReader {
 public:
  explicit CBattleWordReader(CCdReaderBlock* table = nullptr);

  // Binds a loaded table and starts at its first record.
  void SetTable(CCdReaderBlock* table);

  // Handles the current record; *filled tells whether it was a word record
  // (read into word). The cursor stays on the record.
  HRESULT HandleRecord(SBattleWordRecord* word, bool* filled);

  // Handles records from the current one on until one is a word record,
  // steps past it and returns S_OK; S_FALSE when the end of the code block is
  // reached without one (and on every later call until SetTable).
  HRESULT ReadNextWord(SBattleWordRecord* word);

 private:
  typedef HRESULT (CBattleWordReader::*Handler)(SBattleWordRecord* word, bool* filled, int depth);

  HRESULT Dispatch(SBattleWordRecord* word, bool* filled, int depth);
  HRESULT OnNothing(SBattleWordRecord* word, bool* filled, int depth);
  HRESULT OnWord(SBattleWordRecord* word, bool* filled, int depth);
  HRESULT OnJump(SBattleWordRecord* word, bool* filled, int depth);

  static const Handler kHandlers[6];

  CCdReaderBlock* m_table;
  bool m_atEnd;
};
