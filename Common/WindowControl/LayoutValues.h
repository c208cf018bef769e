// Reading a layout record value by value while counting what it should have
// taken: the table cursor answers 0 past the data block, so a short table is
// found by comparing the cursor's data position with the count at the end.
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "Game/CdReader/CdReader31.h"
#include "win32/Win32Types.h"

class CLayoutValues {
 public:
  explicit CLayoutValues(CCdReader31* cursor)
      : m_cursor(cursor), m_expected(cursor->GetDataOffset()) {}

  LONG Int() {
    m_expected += 4;
    return static_cast<LONG>(m_cursor->ReadParam());
  }
  WORD U16() {
    m_expected += 2;
    return m_cursor->ReadU16();
  }
  void Frame(SRcInfoWindowFrame* frame) {
    m_expected += 4 * kRcInfoWindowFrameValues;
    ReadRcInfoWindowFrame(m_cursor, frame);
  }
  void Points(POINT* points, DWORD count) {
    m_expected += 8 * count;
    ReadRcInfoPoints(m_cursor, points, count);
  }
  void Ints(LONG* values, DWORD count) {
    for (DWORD i = 0; i < count; ++i) values[i] = Int();
  }
  // True when every value read lay inside the data block.
  bool Whole() const { return m_cursor->GetDataOffset() == m_expected; }

 private:
  CCdReader31* m_cursor;
  DWORD m_expected;
};
