#include "Game/CdReader/CdReader3Factor.h"

#include <cstdlib>
#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32.h"

namespace {

constexpr HRESULT kBrokenData = KP_E_BROKEN_DATA;

// The HRESULT of a failed read: the thread's last error (a short read without
// a system error counts as reading past the end).
HRESULT ReadFailure() {
  DWORD error = GetLastError();
  if (error == ERROR_SUCCESS) error = ERROR_HANDLE_EOF;
  return HRESULT_FROM_WIN32(error);
}

// Name order: unsigned bytes over the common length, then the shorter first.
int CompareNames(const char* a, DWORD aLength, const char* b, DWORD bLength) {
  DWORD common = aLength < bLength ? aLength : bLength;
  int c = common ? std::memcmp(a, b, common) : 0;
  if (c != 0) return c;
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

// Unscrambles and indexes one name table of size bytes at bytes: count records
// back to back that fill the table exactly, each name's value a record
// boundary of the code block (at most codeSize), names strictly ascending.
// The running CRC receives the plain bytes. False when the records do not fit.
bool WalkNameTable(BYTE* bytes, DWORD size, LONG count, DWORD codeSize,
                   const SCd3NameRecord** index, WORD* crc) {
  const DWORD lengthMask = kTableScramble * 0x01010101u;
  DWORD offset = 0;
  const SCd3NameRecord* previous = nullptr;
  for (LONG i = 0; i < count; ++i) {
    if (size - offset < 8) return false;
    BYTE* record = bytes + offset;
    DWORD length = GetLe32(record + 4) ^ lengthMask;
    PutLe32(record + 4, length);
    if (length > size - offset - 8) return false;
    BYTE* name = record + 8;
    for (DWORD k = 0; k < length; ++k) name[k] ^= kTableScramble;
    Crc16Update(record, 8 + static_cast<size_t>(length), crc);

    DWORD value = GetLe32(record);
    if (value % kCd3RecordSize != 0 || value > codeSize) return false;
    const SCd3NameRecord* current = reinterpret_cast<const SCd3NameRecord*>(record);
    if (previous && CompareNames(previous->GetName(), previous->length, current->GetName(),
                                 current->length) >= 0)
      return false;
    index[i] = current;
    previous = current;
    offset += 8 + length;
  }
  return offset == size;
}

}  // namespace

CCdReader3Factor::CCdReader3Factor()
    : m_block(nullptr),
      m_blockSize(0),
      m_labels(nullptr),
      m_labelCount(0),
      m_calls(nullptr),
      m_callCount(0),
      m_returns(nullptr),
      m_returnCount(0),
      m_code(nullptr),
      m_data(nullptr),
      m_codeSize(0),
      m_dataSize(0) {}

CCdReader3Factor::~CCdReader3Factor() { Clear(); }

void CCdReader3Factor::Clear() {
  std::free(m_block);
  m_block = nullptr;
  m_blockSize = 0;
  m_labels = m_calls = m_returns = nullptr;
  m_labelCount = m_callCount = m_returnCount = 0;
  m_code = m_data = nullptr;
  m_codeSize = m_dataSize = 0;
}

HRESULT CCdReader3Factor::Load(HANDLE) {
  Clear();
  return E_NOTIMPL;
}

HRESULT CCdReader3Factor::Load(HANDLE file, DWORD size) {
  Clear();

  // Header, closed by its CRC. Nothing is read past the bytes the table may
  // occupy (a handle into an archive goes on with the next member).
  KP_FAIL_IF(size < kCd3HeaderSize + 2, kBrokenData);
  BYTE header[kCd3HeaderSize];
  bool intact = true;
  if (!ReadClosedSection(file, header, sizeof header, &intact) && intact) {
    HRESULT hr = ReadFailure();
    LOG_HR(hr);
    return hr;
  }
  KP_FAIL_IF(!intact || GetLe32(header) != kCd3Magic || GetLe32(header + 4) != kCd3Version,
             kBrokenData);
  BYTE stored[2];

  const DWORD counts[3] = {GetLe32(header + 8), GetLe32(header + 16), GetLe32(header + 24)};
  const DWORD sizes[3] = {GetLe32(header + 12), GetLe32(header + 20), GetLe32(header + 28)};
  const DWORD codeSize = GetLe32(header + 32);
  const DWORD dataSize = GetLe32(header + 36);

  // The sections must fit the bytes the table may occupy, summed in 64 bits;
  // every name record takes at least 8 bytes; code holds whole records.
  ULONGLONG needed = kCd3HeaderSize + 2;
  ULONGLONG tableBytes = 0;
  ULONGLONG recordCount = 0;
  for (int t = 0; t < 3; ++t) {
    KP_FAIL_IF(static_cast<ULONGLONG>(counts[t]) * 8 > sizes[t], kBrokenData);
    needed += static_cast<ULONGLONG>(sizes[t]) + 2;
    tableBytes += sizes[t];
    recordCount += counts[t];
  }
  needed += static_cast<ULONGLONG>(codeSize) + 2 + static_cast<ULONGLONG>(dataSize) + 2;
  KP_FAIL_IF(needed > size || codeSize % kCd3RecordSize != 0, kBrokenData);

  const ULONGLONG pointerBytes = recordCount * sizeof(SCd3NameRecord*);
  const ULONGLONG blockBytes =
      pointerBytes + tableBytes + static_cast<ULONGLONG>(codeSize) + dataSize;
  // At least one byte, so that an empty table still counts as loaded.
  void* block = std::malloc(static_cast<size_t>(blockBytes ? blockBytes : 1));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    LOG_HR(hr);
    return hr;
  }
  m_block = block;
  m_blockSize = static_cast<size_t>(blockBytes);

  const SCd3NameRecord** pointers = static_cast<const SCd3NameRecord**>(block);
  const SCd3NameRecord** index[3] = {pointers, pointers + counts[0],
                                     pointers + counts[0] + counts[1]};
  BYTE* cursor = static_cast<BYTE*>(block) + pointerBytes;

  // Empties the table and passes a failure on, logged.
  const auto abandon = [this](HRESULT hr) {
    Clear();
    LOG_HR(hr);
    return hr;
  };
  for (int t = 0; t < 3; ++t) {
    if (!ReadWithCrc(file, cursor, sizes[t], nullptr)) return abandon(ReadFailure());
    WORD sectionCrc = 0;
    if (!WalkNameTable(cursor, sizes[t], static_cast<LONG>(counts[t]), codeSize, index[t],
                       &sectionCrc))
      return abandon(kBrokenData);
    if (!ReadWithCrc(file, stored, 2, &sectionCrc)) return abandon(ReadFailure());
    if (sectionCrc != 0) return abandon(kBrokenData);
    cursor += sizes[t];
  }

  BYTE* code = cursor;
  const DWORD blockSizes[2] = {codeSize, dataSize};
  for (int b = 0; b < 2; ++b) {
    bool sectionIntact = true;
    if (!ReadClosedSection(file, cursor, blockSizes[b], &sectionIntact))
      return abandon(sectionIntact ? ReadFailure() : kBrokenData);
    cursor += blockSizes[b];
  }

  CloseHandle(file);
  m_labels = index[0];
  m_calls = index[1];
  m_returns = index[2];
  m_labelCount = static_cast<LONG>(counts[0]);
  m_callCount = static_cast<LONG>(counts[1]);
  m_returnCount = static_cast<LONG>(counts[2]);
  m_code = code;
  m_data = code + codeSize;
  m_codeSize = codeSize;
  m_dataSize = dataSize;
  return S_OK;
}

LONG SearchNameTable(const SCd3NameRecord* const* records, LONG count, const char* name) {
  if (!records || !name || count <= 0) return -1;
  const DWORD keyLength = static_cast<DWORD>(std::strlen(name));
  LONG lo = 0;
  LONG hi = count - 1;
  while (lo <= hi) {
    LONG mid = lo + (hi - lo) / 2;
    const SCd3NameRecord* record = records[mid];
    int c = CompareNames(record->GetName(), record->length, name, keyLength);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

LONG LookupNameTableValue(const SCd3NameRecord* const* records, LONG count, const char* name) {
  LONG i = SearchNameTable(records, count, name);
  return i < 0 ? -1 : static_cast<LONG>(records[i]->value);
}

LONG CCdReader3Factor::LookupLabel(const char* name) const {
  return LookupNameTableValue(m_labels, m_labelCount, name);
}

LONG CCdReader3Factor::LookupCallLabel(const char* name) const {
  return LookupNameTableValue(m_calls, m_callCount, name);
}

LONG CCdReader3Factor::LookupReturnLabel(const char* name) const {
  return LookupNameTableValue(m_returns, m_returnCount, name);
}

const SCd3NameRecord* CCdReader3Factor::GetLabelRecord(DWORD index) const {
  return index < static_cast<DWORD>(m_labelCount) ? m_labels[index] : nullptr;
}

const SCd3NameRecord* CCdReader3Factor::GetCallRecord(DWORD index) const {
  return index < static_cast<DWORD>(m_callCount) ? m_calls[index] : nullptr;
}

const SCd3NameRecord* CCdReader3Factor::GetReturnRecord(DWORD index) const {
  return index < static_cast<DWORD>(m_returnCount) ? m_returns[index] : nullptr;
}

HRESULT LoadCd3FromArchive(CCdReader3Factor* table, const char* content, const char* archive) {
  KP_FAIL_IF(!table || !content || !archive, E_INVALIDARG);
  table->Clear();
  CArchiveReader reader;
  DWORD fromArchive = 1;
  HRESULT hr = OpenArchiveContent(&reader, archive, content, &fromArchive);
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  DWORD size = 0;
  hr = reader.GetSize(&size);
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  hr = reader.GetDuplicateHandle(&duplicate);
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  hr = table->Load(duplicate, size);
  if (FAILED(hr)) {
    CloseHandle(duplicate);
    // The damage is the member's: the archive and the member are named, or
    // the loose file that was read in the member's place.
    NoteDataMemberFailure(archive, content, fromArchive, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      DisplayPath(archive).c_str(), content);
  }
  return S_OK;
}
