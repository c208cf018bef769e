/*
 * Loads two name-table layouts into one block that starts with an array of pointers to the name
 * records, followed by the sections. Both Load methods size that block from the header, read into
 * it, and let WalkNameTable check the records and fill the pointers. The first table's pointers
 * double as the index, so an index entry is a record whose first four bytes give the code offset.
 * CCdReader3 adds a second name table, unscrambling and a CRC per section; it answers for table 1
 * itself and passes other table numbers down.
 */
#include "Game/CdReader/CdReader3.h"

#include <cstring>
#include <initializer_list>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"

namespace {

constexpr DWORD kMagicSmk = 0x204B4D53;  // "SMK "
constexpr DWORD kVersion3 = 0x10000;
constexpr DWORD kNameRecordHead = 8;  // value and length
constexpr ULONGLONG kMaxBlockSize = 0x7FFFFFFFu;

// Sets the thread's last error as well, so callers that look there instead of at the HRESULT see
// the same failure.
HRESULT OutOfMemoryResult() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace

// ---------------------------------------------------------------------------
// CCdReader2

CCdReader2::CCdReader2() : m_names(nullptr) {}

CCdReader2::~CCdReader2() {}

// m_names points into the block, so it must not outlive it.
void CCdReader2::Clear() {
  CCdReaderBlock::Clear();
  m_names = nullptr;
}

DWORD CCdReader2::GetNameCount(int table) const { return table == 0 ? m_indexCount : 0; }

const BYTE* CCdReader2::GetNameRecord(int table, DWORD index) const {
  if (table != 0 || index >= m_indexCount) return nullptr;
  return m_names[index];
}

// There is no range check here; index must be below m_indexCount.
DWORD CCdReader2::IndexOffset(DWORD index) const { return GetLe32(m_names[index]); }

// Walks records of varying length: with size 20 and lengths 4 and 0, the first takes bytes 0 to 11
// and the second 12 to 19. Bytes left after the last record are neither changed nor fed to the
// CRC.
bool CCdReader2::WalkNameTable(BYTE* bytes, DWORD size, DWORD count, const BYTE** pointers,
                               bool scrambled, WORD* crc) {
  // The multiplication repeats the scramble byte in all four bytes, so one XOR decodes the whole
  // length.
  const DWORD lengthMask = scrambled ? 0x01010101u * kTableScramble : 0;
  DWORD at = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (size - at < kNameRecordHead) return false;
    BYTE* record = bytes + at;
    const DWORD length = GetLe32(record + 4) ^ lengthMask;
    // Written as a subtraction because at + 8 + length could wrap for a huge length and pass.
    if (size - at - kNameRecordHead < length) return false;
    if (scrambled) {
      // The plain length goes back into the record, because the CRC below and later users of the
      // record read it from there; the value field is not scrambled.
      for (int b = 0; b < 4; ++b) record[4 + b] = static_cast<BYTE>(length >> (8 * b));
      for (DWORD b = 0; b < length; ++b) record[kNameRecordHead + b] ^= kTableScramble;
    }
    if (crc != nullptr) Crc16Update(record, kNameRecordHead + length, crc);
    pointers[i] = record;
    at += kNameRecordHead + length;
  }
  return true;
}

HRESULT CCdReader2::Load(HANDLE file) {
  Clear();
  BYTE header[16];
  if (!ReadWithCrc(file, header, sizeof header, nullptr))
    return LogHResultError(KP_HERE, LastErrorResult());
  const DWORD sizeA = GetLe32(header);
  const DWORD countA = GetLe32(header + 4);
  const DWORD codeSize = GetLe32(header + 8);
  const DWORD dataSize = GetLe32(header + 12);

  // The pointer array goes first, where names of odd length cannot shift it off its alignment.
  const ULONGLONG pointerBytes = static_cast<ULONGLONG>(countA) * sizeof(BYTE*);
  const ULONGLONG body = static_cast<ULONGLONG>(sizeA) + codeSize + dataSize;
  // Every name record takes at least 8 bytes; a header that says otherwise,
  // or asks for more than a table can hold, is not a table.
  KP_FAIL_IF(countA > sizeA / kNameRecordHead || pointerBytes + body > kMaxBlockSize,
             KP_E_BROKEN_DATA);
  // The file must hold the piece before a block is allocated for it.
  if (const HRESULT hr = CheckBytesLeft(file, body); FAILED(hr)) return hr;
  if (!AllocateBlock(pointerBytes + body)) return LogHResultError(KP_HERE, OutOfMemoryResult());
  m_names = reinterpret_cast<const BYTE**>(m_block);
  BYTE* bytes = m_block + pointerBytes;
  if (!ReadWithCrc(file, bytes, static_cast<DWORD>(body), nullptr)) {
    // Taken before Clear, which may replace the thread's last error.
    const HRESULT hr = LastErrorResult();
    Clear();
    return LogHResultError(KP_HERE, hr);
  }
  if (!WalkNameTable(bytes, sizeA, countA, m_names, false, nullptr))
    return AbandonLoad(KP_E_BROKEN_DATA);
  SetSections(bytes + sizeA, codeSize, dataSize);
  m_index = m_names;
  m_indexCount = countA;
  return S_OK;
}

// ---------------------------------------------------------------------------
// CCdReader3

CCdReader3::CCdReader3() : m_namesB(nullptr), m_countB(0) {}

CCdReader3::~CCdReader3() {}

void CCdReader3::Clear() {
  CCdReader2::Clear();
  m_namesB = nullptr;
  m_countB = 0;
}

DWORD CCdReader3::GetNameCount(int table) const {
  return table == 1 ? m_countB : CCdReader2::GetNameCount(table);
}

const BYTE* CCdReader3::GetNameRecord(int table, DWORD index) const {
  if (table == 1) return index < m_countB ? m_namesB[index] : nullptr;
  return CCdReader2::GetNameRecord(table, index);
}

HRESULT CCdReader3::Load(HANDLE file) {
  Clear();
  BYTE header[32];
  bool intact = true;
  if (!ReadClosedSection(file, header, sizeof header, &intact) && intact)
    return LogHResultError(KP_HERE, LastErrorResult());
  KP_FAIL_IF(!intact || GetLe32(header) != kMagicSmk || GetLe32(header + 4) != kVersion3,
             KP_E_BROKEN_DATA);
  BYTE stored[2];
  const DWORD countA = GetLe32(header + 8);
  const DWORD sizeA = GetLe32(header + 12);
  const DWORD countB = GetLe32(header + 16);
  const DWORD sizeB = GetLe32(header + 20);
  const DWORD codeSize = GetLe32(header + 24);
  const DWORD dataSize = GetLe32(header + 28);

  const ULONGLONG pointerBytes = (static_cast<ULONGLONG>(countA) + countB) * sizeof(BYTE*);
  const ULONGLONG body = static_cast<ULONGLONG>(sizeA) + sizeB + codeSize + dataSize;
  // Dividing the size keeps the count test free of overflow: a 20-byte table can hold at most 2
  // records.
  KP_FAIL_IF(countA > sizeA / kNameRecordHead || countB > sizeB / kNameRecordHead ||
                 pointerBytes + body > kMaxBlockSize,
             KP_E_BROKEN_DATA);
  // The file must hold the four sections and their CRCs before a block is
  // allocated for them.
  if (const HRESULT hr = CheckBytesLeft(file, body + 4 * 2); FAILED(hr)) return hr;
  if (!AllocateBlock(pointerBytes + body)) return LogHResultError(KP_HERE, OutOfMemoryResult());
  m_names = reinterpret_cast<const BYTE**>(m_block);
  m_namesB = m_names + countA;
  BYTE* at = m_block + pointerBytes;

  struct Table {
    DWORD size;
    DWORD count;
    const BYTE** pointers;
  } tables[2] = {{sizeA, countA, m_names}, {sizeB, countB, m_namesB}};
  for (const Table& t : tables) {
    WORD sectionCrc = 0;
    if (!ReadWithCrc(file, at, t.size, nullptr)) return AbandonLoad(LastErrorResult());
    // The records are checked against the stated size before they are
    // walked; the CRC covers their plain form.
    if (!WalkNameTable(at, t.size, t.count, t.pointers, true, &sectionCrc))
      return AbandonLoad(KP_E_BROKEN_DATA);
    // Running the stored CRC through the same sum leaves 0 exactly when it matches.
    if (!ReadWithCrc(file, stored, 2, &sectionCrc)) return AbandonLoad(LastErrorResult());
    if (sectionCrc != 0) return AbandonLoad(KP_E_BROKEN_DATA);
    at += t.size;
  }

  BYTE* code = at;
  // An empty section is read too: here its CRC is present even at size 0, unlike in CCdReader1CRC.
  for (DWORD size : {codeSize, dataSize}) {
    bool sectionIntact = true;
    if (!ReadClosedSection(file, at, size, &sectionIntact))
      return AbandonLoad(sectionIntact ? LastErrorResult() : KP_E_BROKEN_DATA);
    at += size;
  }

  // Reached only once all sections have passed; after S_OK the caller must not use or close the
  // handle.
  CloseHandle(file);
  SetSections(code, codeSize, dataSize);
  m_index = m_names;
  m_indexCount = countA;
  m_countB = countB;
  return S_OK;
}
