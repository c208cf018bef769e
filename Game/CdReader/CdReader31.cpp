/*
 * Holds the parts of the cursor that need name lookups, position checks or logging, while the
 * short reads stay inline in the header. A seek asks the table for a name's code offset and hands
 * it to SetPosition; the outside handlers take over when an operand or a read leaves the data
 * block.
 */
#include "Game/CdReader/CdReader31.h"

#include "Lib/app/Log.h"

void CCdReader31::SetPosition(LONG offset) {
  if (!m_table) return;
  // The end itself is accepted and means no current record: with 24 bytes of code, 0, 8 and 16
  // select records, 24 is the end, and 12 or 32 go back to 0.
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

// BeginParams without a current record, or with an operand past the data
// block: the position goes to the block's end (or stays without a record).
const BYTE* CCdReader31::BeginParamsOutside() {
  if (!m_table) return nullptr;
  LOG_ERROR_HERE();
  // At the end of the block, later reads of one byte or more fail and give 0 instead of using data
  // from the previous position.
  if (HasRecord()) m_data = m_table->GetDataSize();
  return GetDataPointer();
}

LONG CCdReader31::LogDataOutside() const {
  LOG_ERROR_HERE();
  return 0;
}

const BYTE* CCdReader31::TakeDataOutside() {
  LOG_ERROR_HERE();
  // m_table is not null here, because TakeData checks it first.
  m_data = m_table->GetDataSize();
  return nullptr;
}
