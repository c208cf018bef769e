/*
 * Loads a table whose index holds bare code offsets, with no names. Load reads the sections back
 * to back into one block and publishes the index only after the last one has passed; IndexOffset
 * then decodes entries on demand.
 */
#include "Game/CdReader/CdReader1CRC.h"

#include <initializer_list>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Error.h"

namespace {

constexpr ULONGLONG kMaxBlockSize = 0x7FFFFFFFu;

}  // namespace

CCdReader1CRC::CCdReader1CRC() {}

CCdReader1CRC::~CCdReader1CRC() {}

DWORD CCdReader1CRC::IndexOffset(DWORD index) const {
  return GetLe32(static_cast<const BYTE*>(m_index) + 4 * static_cast<size_t>(index));
}

HRESULT CCdReader1CRC::Load(HANDLE file) {
  Clear();
  BYTE header[12];
  bool intact = true;
  // A read error leaves intact true and returns the system error here; a CRC mismatch clears it
  // and is reported by the next check.
  if (!ReadClosedSection(file, header, sizeof header, &intact) && intact)
    return LogHResultError(KP_HERE, LastErrorResult());
  KP_FAIL_IF(!intact, KP_E_BROKEN_DATA);
  const DWORD indexSize = GetLe32(header);
  const DWORD codeSize = GetLe32(header + 4);
  const DWORD dataSize = GetLe32(header + 8);
  // Added in 64 bits because three DWORDs can wrap: 0xFFFFFFFF + 1 would become 0 and pass the
  // cap.
  const ULONGLONG total = static_cast<ULONGLONG>(indexSize) + codeSize + dataSize;
  KP_FAIL_IF(total > kMaxBlockSize, KP_E_BROKEN_DATA);
  // The file must hold the sections and the CRCs of those that are not empty
  // before a block is allocated for them.
  ULONGLONG needed = total;
  for (DWORD size : {indexSize, codeSize, dataSize})
    if (size != 0) needed += 2;
  if (const HRESULT hr = CheckBytesLeft(file, needed); FAILED(hr)) return hr;
  if (!AllocateBlock(total)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return LogHResultError(KP_HERE, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  }

  BYTE* at = m_block;
  for (DWORD size : {indexSize, codeSize, dataSize}) {
    if (size == 0) continue;  // an empty section carries no CRC
    bool sectionIntact = true;
    if (!ReadClosedSection(file, at, size, &sectionIntact))
      return AbandonLoad(sectionIntact ? LastErrorResult() : KP_E_BROKEN_DATA);
    at += size;
  }

  m_index = m_block;
  // A trailing partial entry is not counted: 10 bytes give 2 entries, while the code still starts
  // at byte 10.
  m_indexCount = indexSize / 4;
  SetSections(m_block + indexSize, codeSize, dataSize);
  return S_OK;
}
