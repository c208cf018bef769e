/*
 * Keeps a text script in one growing byte buffer, extends it, cuts it back and stores it in a file
 * as a checksummed chunk. AppendText and AppendRecords first call RestoreMark and then feed
 * AppendRecord, which gets its room from EnsureSpace and Reserve. Content added since the last
 * BeginRead is therefore replaced by the next of these calls, so a caller commits it with
 * BeginRead first. The count word, m_length and m_lastOffset describe the same buffer and must
 * change together. ReadChunk checks a temporary copy with the free helper functions before it
 * loads the stream.
 */
#include "Lib/user/KbtsStream.h"

#include <cstring>
#include <new>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

constexpr BYTE kKbtsTag[4] = {'K', 'B', 'T', 'S'};
constexpr DWORD kKbtsHeadSize = 16;
constexpr DWORD kKbtsGrowStep = 256;
constexpr HRESULT kBrokenData = KP_E_BROKEN_DATA;

// A last error of 0 would convert to S_OK and make a failed read or write look like a success, so
// it becomes E_FAIL.
HRESULT LastErrorOrFail() {
  const DWORD code = GetLastError();
  return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

HRESULT WriteThroughCrc(HANDLE file, const void* bytes, DWORD size, WORD* crc) {
  if (!WriteWithCrc(file, bytes, size, crc)) return LogHResultError(KP_HERE, LastErrorOrFail());
  return S_OK;
}

// The high byte goes first because ReadChunk runs its CRC over the data and these two bytes
// together and expects 0. The null crc keeps the stored bytes out of the writer's own sum.
HRESULT WriteCrc(HANDLE file, WORD crc) {
  const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  return WriteThroughCrc(file, stored, 2, nullptr);
}

HRESULT ReadThroughCrc(HANDLE file, void* buffer, DWORD size, WORD* crc) {
  if (!ReadWithCrc(file, buffer, size, crc)) return LogHResultError(KP_HERE, LastErrorOrFail());
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer helpers

DWORD KbtsRecordGetLineCount(const BYTE* buffer) { return buffer == nullptr ? 0 : GetLe32(buffer); }

const BYTE* SkipKbtsString(const BYTE* record) { return record + 4 + GetLe32(record); }

DWORD KbtsComputeSize(const BYTE* buffer) {
  const DWORD count = GetLe32(buffer);
  const BYTE* record = buffer + 4;
  for (DWORD i = 0; i < count; ++i) record = SkipKbtsString(record);
  return static_cast<DWORD>(record - buffer);
}

bool KbtsCheckBuffer(const BYTE* buffer, DWORD size, DWORD* outSize) {
  if (buffer == nullptr || size < 4) return false;
  const DWORD count = GetLe32(buffer);
  // Every record takes at least its length word.
  if (count > (size - 4) / 4) return false;
  // offset never exceeds size, so the unsigned subtractions below cannot wrap. With size 12 and
  // one record, 12 - 4 - 4 leaves 4 bytes: length 4 passes and ends at offset 12, length 5 is
  // refused.
  DWORD offset = 4;
  for (DWORD i = 0; i < count; ++i) {
    if (size - offset < 4) return false;
    const DWORD length = GetLe32(buffer + offset);
    if (length > size - offset - 4) return false;
    offset += 4 + length;
  }
  if (outSize != nullptr) *outSize = offset;
  return true;
}

DWORD KbtsParamLength(BYTE code, const BYTE* /*parameters*/) {
  switch (code) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return 0;
  }
}

INT32 KbtsCharWidth(BYTE code, const BYTE* parameters) {
  if (code >= 32) return 1;
  switch (code) {
    case 1:
    case 2: return 1;
    case 3:
      // A first parameter of 3 or more is only logged; the width stays 0 and measuring goes on.
      if (parameters != nullptr && parameters[0] >= 3) LOG_ERROR_HERE();
      return 0;
    default: return 0;
  }
}

DWORD KbtsElementSize(const BYTE* bytes) {
  if (bytes[0] < 32) return 1 + KbtsParamLength(bytes[0], bytes + 1);
  // IsDBCSLeadByte asks the system's ANSI code page, so the same bytes can split into other
  // elements under another code page.
  if (IsDBCSLeadByte(bytes[0])) return 2;
  return 1;
}

INT32 KbtsCountChars(const BYTE* bytes, DWORD length) {
  INT32 width = 0;
  DWORD at = 0;
  while (at < length) {
    // A lead byte or control code is sized by its first byte alone, so the
    // size is known before any byte past the end would be looked at.
    const DWORD size = KbtsElementSize(bytes + at);
    // This test comes before KbtsCharWidth, which may read the first parameter byte. For the bytes
    // 'A', 1, x, y the sizes are 1 and 3 and the width is 2; with the last byte cut off, 3 > 2
    // gives -1.
    if (size > length - at) return -1;
    width += KbtsCharWidth(bytes[at], bytes + at + 1);
    at += size;
  }
  return width;
}

INT32 CountKbtsLineChars(const BYTE* record) {
  if (record == nullptr) return 0;
  return KbtsCountChars(record + 4, GetLe32(record));
}

HRESULT KbtsWriteLineRecord(BYTE* buffer, DWORD capacity, const char* text, INT32 length) {
  KP_FAIL_IF(buffer == nullptr || text == nullptr, E_INVALIDARG);
  const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Testing capacity < 4 first keeps capacity - 4 from wrapping to a huge value. A text of 3 bytes
  // needs a capacity of 7.
  KP_FAIL_IF(capacity < 4 || size > capacity - 4, E_INVALIDARG);
  PutLe32(buffer, static_cast<DWORD>(size));
  std::memcpy(buffer + 4, text, size);
  return S_OK;
}

// ---------------------------------------------------------------------------
// CKbtsStream

CKbtsStream::CKbtsStream() : CKbtsStream(kKbtsDefaultLineLimit) {}

// Nothing is allocated here; the first Reserve, directly or through an append, creates the buffer.
CKbtsStream::CKbtsStream(DWORD lineLimit)
    : m_capacity(0),
      m_length(0),
      m_buffer(nullptr),
      m_markLines(0),
      m_markLastLength(0),
      m_markLastOffset(0),
      m_lastOffset(0),
      m_lineLimit(lineLimit) {}

CKbtsStream::~CKbtsStream() { Release(); }

DWORD CKbtsStream::GetCount() const { return m_buffer == nullptr ? 0 : GetLe32(m_buffer); }
void CKbtsStream::SetCount(DWORD count) { PutLe32(m_buffer, count); }
DWORD CKbtsStream::RecordLength(DWORD offset) const { return GetLe32(m_buffer + offset); }
void CKbtsStream::SetRecordLength(DWORD offset, DWORD length) {
  PutLe32(m_buffer + offset, length);
}

// An empty list still uses 4 bytes for its count word, so the offsets return to 4, where the first
// record will go. Without a buffer there is no count word and they are 0.
void CKbtsStream::Rewind() {
  if (m_buffer != nullptr) {
    m_length = 4;
    SetCount(0);
  } else {
    m_length = 0;
  }
  m_markLastOffset = m_lastOffset = m_length;
  m_markLines = 0;
  m_markLastLength = 0;
}

void CKbtsStream::Release() {
  // Rewind writes the count into the buffer, so it has to run before the delete.
  Rewind();
  delete[] m_buffer;
  m_buffer = nullptr;
  m_capacity = 0;
  // Without a buffer the stream holds nothing.
  m_length = m_markLastOffset = m_lastOffset = 0;
}

// Can shrink the buffer as well as enlarge it, as long as the bytes in use still fit. A changed
// capacity moves the content to a new block, so pointers from GetLines become invalid; after a
// failed allocation the old buffer is still in place.
HRESULT CKbtsStream::Reserve(DWORD bytes) {
  KP_FAIL_IF(bytes <= 3 || bytes < m_length, E_INVALIDARG);
  if (bytes == m_capacity && m_buffer != nullptr) return S_OK;
  BYTE* buffer = new (std::nothrow) BYTE[bytes];
  if (buffer == nullptr) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  if (m_buffer != nullptr) {
    std::memcpy(buffer, m_buffer, m_length);
    delete[] m_buffer;
    m_buffer = buffer;
  } else {
    m_buffer = buffer;
    SetCount(0);
    m_length = 4;
    m_markLastOffset = m_lastOffset = 4;
  }
  m_capacity = bytes;
  return S_OK;
}

HRESULT CKbtsStream::EnsureSpace(DWORD extra) {
  if (m_buffer != nullptr && m_capacity >= static_cast<ULONGLONG>(m_length) + extra) return S_OK;
  // Without a buffer the count word needs 4 bytes on top of extra. The sums are 64-bit so they
  // cannot wrap: 300 bytes in use plus 10 gives 310, rounded up to 512.
  const ULONGLONG wanted = (m_buffer != nullptr ? static_cast<ULONGLONG>(m_length) : 4ull) + extra;
  const ULONGLONG rounded = (wanted + kKbtsGrowStep - 1) / kKbtsGrowStep * kKbtsGrowStep;
  // 0xFFFFFF00 is the largest multiple of 256 that fits in a DWORD.
  if (rounded > 0xFFFFFF00ull) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  const HRESULT hr = Reserve(static_cast<DWORD>(rounded));
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// The record must not lie in this stream's own buffer, because EnsureSpace may free that buffer
// before the bytes are copied.
HRESULT CKbtsStream::AppendRecord(const BYTE* record, bool newLine) {
  KP_FAIL_IF(record == nullptr, E_INVALIDARG);
  const DWORD length = GetLe32(record);
  HRESULT hr;
  if (newLine || m_buffer == nullptr || GetCount() == 0) {
    if (length > 0xFFFFFFFFu - 4) return LogHResultError(KP_HERE, E_INVALIDARG);
    hr = EnsureSpace(length + 4);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // The length word is copied along with the bytes. m_length is read only after EnsureSpace,
    // which sets it to 4 when it creates the buffer.
    std::memcpy(m_buffer + m_length, record, static_cast<size_t>(length) + 4);
    m_lastOffset = m_length;
    m_length += length + 4;
    SetCount(GetCount() + 1);
  } else {
    hr = EnsureSpace(length);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // Only the last line is ever extended, so its record ends the buffer.
    SetRecordLength(m_lastOffset, RecordLength(m_lastOffset) + length);
    std::memcpy(m_buffer + m_length, record + 4, length);
    m_length += length;
  }
  KP_FAIL_IF(RecordLength(m_lastOffset) > m_lineLimit, E_INVALIDARG);
  return S_OK;
}

HRESULT CKbtsStream::AppendNewLine() {
  const BYTE empty[4] = {0, 0, 0, 0};
  return AppendRecord(empty, true);
}

// Collects bytes in a local record and flushes it at each line break and at the end. An empty text
// just removes the tail.
HRESULT CKbtsStream::AppendText(const char* text) {
  KP_FAIL_IF(text == nullptr, E_INVALIDARG);
  const size_t size = std::strlen(text);
  KP_FAIL_IF(size > kKbtsTextMax, E_INVALIDARG);
  HRESULT hr = RestoreMark();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  // The size check above guarantees the fit, since each text byte adds at most one byte here.
  BYTE pending[4 + kKbtsTextMax];
  DWORD pendingLength = 0;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
  for (size_t at = 0; at < size; ++at) {
    const BYTE c = bytes[at];
    if (IsDBCSLeadByte(c)) {
      if (at + 1 >= size) {
        // No trail byte: half a character is no character.
        LOG_WARNING("warning : lead byte 0x%02x without a trail byte", c);
        break;
      }
      pending[4 + pendingLength++] = c;
      pending[4 + pendingLength++] = bytes[++at];
    } else if (c == '\n') {
      PutLe32(pending, pendingLength);
      // Flushed even when empty, so that a break at the start of an empty list still creates the
      // line it ends: "\n" alone gives two empty lines. With "ab\ncd", "ab" extends the last line,
      // an empty line is added and "cd" then extends that one.
      hr = AppendRecord(pending, false);
      if (SUCCEEDED(hr)) hr = AppendNewLine();
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      pendingLength = 0;
    } else {
      pending[4 + pendingLength++] = c;
    }
  }
  if (pendingLength != 0) {
    PutLe32(pending, pendingLength);
    hr = AppendRecord(pending, false);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

// The lengths inside records are followed without a bound, so the caller must pass count complete
// records. A null pointer with count 0 just removes the tail.
HRESULT CKbtsStream::AppendRecords(DWORD count, const BYTE* records) {
  KP_FAIL_IF(records == nullptr && count != 0, E_INVALIDARG);
  HRESULT hr = RestoreMark();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  const BYTE* record = records;
  for (DWORD i = 0; i < count; ++i) {
    hr = AppendRecord(record, i != 0);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    record = SkipKbtsString(record);
  }
  return S_OK;
}

HRESULT CKbtsStream::BeginRead() {
  if (m_buffer == nullptr) {
    LOG_WARNING("warning");
    return S_OK;
  }
  // Line count, last record offset and last record length are enough to return here, because later
  // appends change no earlier record and can only lengthen the last one.
  m_markLines = GetCount();
  m_markLastOffset = m_lastOffset;
  m_markLastLength = m_markLines != 0 ? RecordLength(m_lastOffset) : 0;
  return S_OK;
}

HRESULT CKbtsStream::RestoreMark() {
  if (m_buffer == nullptr) {
    KP_FAIL_IF(m_length != 0 && m_markLines != 0 && m_markLastLength != 0, E_FAIL);
    return S_OK;
  }
  m_lastOffset = m_markLastOffset;
  SetCount(m_markLines);
  // The old length must be back before KbtsComputeSize walks the records. If the mark was set
  // after "ab" and "c\nd" followed, the buffer holds "abc" and "d" in 16 bytes; count 1 and length
  // 2 bring m_length back to 10.
  if (m_markLines != 0) SetRecordLength(m_markLastOffset, m_markLastLength);
  m_length = KbtsComputeSize(m_buffer);
  return S_OK;
}

DWORD CKbtsStream::GetLineCount() const { return GetCount(); }

const BYTE* CKbtsStream::GetLines() const { return m_buffer == nullptr ? nullptr : m_buffer + 4; }

HRESULT CKbtsStream::WriteChunk(HANDLE file) const {
  // A stream without a buffer gives size 0 and no body, while an empty list with a buffer gives a
  // body of 4 bytes. The body includes the tail after the mark, which ReadChunk cuts off.
  const DWORD size = m_buffer != nullptr ? KbtsComputeSize(m_buffer) : 0;
  BYTE head[kKbtsHeadSize];
  std::memcpy(head, kKbtsTag, 4);
  PutLe32(head + 4, size);
  PutLe32(head + 8, m_markLines);
  PutLe32(head + 12, m_markLastLength);
  WORD crc = 0;
  HRESULT hr = WriteThroughCrc(file, head, sizeof head, &crc);
  if (SUCCEEDED(hr)) hr = WriteCrc(file, crc);
  if (FAILED(hr) || size == 0) return hr;
  crc = 0;
  hr = WriteThroughCrc(file, m_buffer, size, &crc);
  if (SUCCEEDED(hr)) hr = WriteCrc(file, crc);
  return hr;
}

HRESULT CKbtsStream::ReadChunk(HANDLE file) {
  // The two extra bytes take the stored CRC, so one read covers both and an intact head leaves crc
  // at 0.
  BYTE head[kKbtsHeadSize + 2];
  WORD crc = 0;
  HRESULT hr = ReadThroughCrc(file, head, sizeof head, &crc);
  if (FAILED(hr)) return hr;
  KP_FAIL_IF(std::memcmp(head, kKbtsTag, 4) != 0 || crc != 0, kBrokenData);
  const DWORD size = GetLe32(head + 4);
  const DWORD markLines = GetLe32(head + 8);
  const DWORD markLastLength = GetLe32(head + 12);

  std::vector<BYTE> body;
  // Offset 4 is the first record, which is right for a mark of zero or one line.
  DWORD markOffset = 4;
  if (size != 0) {
    // The body and its CRC must be in the file before anything is allocated.
    ULONGLONG fileSize = 0;
    ULONGLONG position = 0;
    hr = GetFileHandleSize(file, &fileSize);
    if (SUCCEEDED(hr)) hr = GetFileHandlePosition(file, &position);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    KP_FAIL_IF_MSG(position > fileSize || static_cast<ULONGLONG>(size) + 2 > fileSize - position,
                   kBrokenData, "error : size=%u", size);
    body.resize(static_cast<size_t>(size) + 2);
    crc = 0;
    hr = ReadThroughCrc(file, body.data(), static_cast<DWORD>(body.size()), &crc);
    if (FAILED(hr)) return hr;
    KP_FAIL_IF(crc != 0, kBrokenData);
    DWORD used = 0;
    KP_FAIL_IF_MSG(!KbtsCheckBuffer(body.data(), size, &used) || used != size, kBrokenData,
                   "error : size=%u, records=%u", size, used);
    const DWORD lines = GetLe32(body.data());
    KP_FAIL_IF((markLines == 0 && markLastLength != 0) || markLines > lines, kBrokenData);
    if (markLines != 0) {
      // Steps over markLines - 1 records to reach the last marked one; a mark of 3 lines skips 2.
      // KbtsCheckBuffer has already proved that these records lie inside the body.
      for (DWORD i = 1; i < markLines; ++i) markOffset += 4 + GetLe32(body.data() + markOffset);
      // RestoreMark can shorten the marked line to its marked length but has no bytes to lengthen
      // it, so a larger mark is refused.
      KP_FAIL_IF(GetLe32(body.data() + markOffset) < markLastLength, kBrokenData);
    }
  } else if (markLines != 0 || markLastLength != 0) {
    LOG_ERROR_HERE();
    return kBrokenData;
  }

  // The chunk is sound: it replaces the content.
  Rewind();
  if (size == 0) return S_OK;
  // The list is already empty here, so Reserve copies just the count word, and if it fails the
  // stream stays empty. A size other than 0 is at least 4 after KbtsCheckBuffer, which Reserve
  // requires.
  if (m_buffer == nullptr || m_capacity < size) {
    hr = Reserve(size);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  std::memcpy(m_buffer, body.data(), size);
  m_length = size;
  m_markLines = markLines;
  m_markLastLength = markLastLength;
  m_markLastOffset = m_lastOffset = markOffset;
  // Needs the mark fields set above; it cuts the loaded body to the mark and recomputes m_length
  // to match.
  return RestoreMark();
}
