/*
 * Moves CRC-checked save data between memory and Win32 file handles. For writing, CSaveWriteBuffer
 * gathers a section in memory while its CRC runs, and WriteTo hands the bytes to WriteSaveBytes.
 * For reading, ReadSaveBytes fills a buffer of known size and CSaveReadCursor decodes it. A
 * section needs BeginSection before its data and EndSection after it, because the CRC state stays
 * in the buffer from one section to the next. The sized-chunk functions make the same trip for a
 * single tagged block.
 */
#include "Common/SaveControl/SaveFileFrame.h"

#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

bool IsValidSaveHandle(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

HRESULT ReadSaveBytes(HANDLE file, void* buffer, DWORD size) {
  DWORD done = 0;
  if (!ReadFile(file, buffer, size, &done, nullptr)) {
    const HRESULT hr = HResultFromLastError();
    // A failed call must not come back as success, so a converted code that is not a failure is
    // replaced by E_FAIL.
    return LogHResultError(KP_HERE, FAILED(hr) ? hr : E_FAIL);
  }
  // ReadFile succeeds at the end of the file with a smaller count, so the count has to be compared
  // as well.
  if (done != size) return LogHResultError(KP_HERE, kSaveErrorEndOfFile);
  return S_OK;
}

HRESULT WriteSaveBytes(HANDLE file, const void* bytes, size_t size) {
  const BYTE* at = static_cast<const BYTE*>(bytes);
  while (size != 0) {
    // WriteFile takes a 32-bit count while size_t may be wider, so the data goes out in pieces of
    // at most 1 GiB: 0x50000000 bytes become one piece of 0x40000000 and one of 0x10000000.
    const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(file, at, piece, &done, nullptr)) {
      const HRESULT hr = HResultFromLastError();
      return LogHResultError(KP_HERE, FAILED(hr) ? hr : E_FAIL);
    }
    if (done != piece) return LogHResultError(KP_HERE, kSaveErrorWriteFault);
    at += piece;
    size -= piece;
  }
  return S_OK;
}

HRESULT GetSaveBytesLeft(HANDLE file, ULONGLONG* left) {
  ULONGLONG size = 0;
  ULONGLONG position = 0;
  HRESULT hr = GetFileHandleSize(file, &size);
  if (SUCCEEDED(hr)) hr = GetFileHandlePosition(file, &position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  *left = position < size ? size - position : 0;
  return S_OK;
}

HRESULT CheckSaveRecordsLeft(HANDLE file, ULONGLONG count, ULONGLONG recordSize) {
  ULONGLONG left = 0;
  const HRESULT hr = GetSaveBytesLeft(file, &left);
  if (FAILED(hr)) return hr;
  // Dividing avoids the overflow that count * recordSize could have. With 100 bytes left and
  // records of 24 bytes, 100 / 24 is 4, so a count of 4 passes and 5 fails. A record size of 0
  // skips the check and the division.
  if (recordSize != 0 && count > left / recordSize) {
    // Reading them would come up short: reported as the end of the file.
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : count=%llu, left=%llu",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(left));
    return kSaveErrorEndOfFile;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Writing

void CSaveWriteBuffer::Put(const void* bytes, size_t size) {
  const BYTE* at = static_cast<const BYTE*>(bytes);
  m_bytes.insert(m_bytes.end(), at, at + size);
  Crc16Update(at, size, &m_crc);
}

void CSaveWriteBuffer::PutU16(WORD value) {
  // Low byte first: 0x1234 is stored as 34 12.
  const BYTE bytes[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
  Put(bytes, 2);
}

void CSaveWriteBuffer::PutU32(DWORD value) {
  BYTE bytes[4];
  PutLe32(bytes, value);
  Put(bytes, 4);
}

void CSaveWriteBuffer::EndSection() {
  // These bytes bypass Put, so m_crc still holds the finished section's value until BeginSection
  // clears it. A CRC of 0x1234 is stored as 12 34, the order that brings a reader's running CRC to
  // 0.
  m_bytes.push_back(static_cast<BYTE>(m_crc >> 8));
  m_bytes.push_back(static_cast<BYTE>(m_crc));
}

void CSaveWriteBuffer::PutHeader(DWORD kind) {
  PutU32(kSaveMakerMagic);
  Put(kSaveProductId, sizeof kSaveProductId);
  PutU32(kind);
}

HRESULT CSaveWriteBuffer::WriteTo(HANDLE file) const {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  if (m_bytes.empty()) return S_OK;
  return WriteSaveBytes(file, m_bytes.data(), m_bytes.size());
}

// ---------------------------------------------------------------------------
// Reading

bool CSaveReadCursor::Get(void* out, size_t size) {
  if (size == 0) return true;  // an empty list's storage may be null
  // Comparing with Left() cannot overflow as m_pos + size could. A failed read also moves the
  // cursor to the end, so later non-empty reads fail too and a caller may check just the last of a
  // run of reads.
  if (size > Left()) {
    std::memset(out, 0, size);
    m_pos = m_size;
    return false;
  }
  std::memcpy(out, m_data + m_pos, size);
  Crc16Update(m_data + m_pos, size, &m_crc);
  m_pos += size;
  return true;
}

bool CSaveReadCursor::GetU16(WORD* out) {
  BYTE bytes[2];
  // Get zeroes the bytes when it fails, so the value stored below is then 0.
  const bool ok = Get(bytes, 2);
  *out = GetLe16(bytes);
  return ok;
}

bool CSaveReadCursor::GetU32(DWORD* out) {
  BYTE bytes[4];
  const bool ok = Get(bytes, 4);
  *out = GetLe32(bytes);
  return ok;
}

bool CSaveReadCursor::CheckCrc() {
  BYTE stored[2];
  if (!Get(stored, 2)) return false;
  return m_crc == 0;
}

// Reads the three parts separately, so a wrong maker stops the read after 4 bytes. The CRC given
// is continued, not reset, and takes in each part before that part is compared; after a failure it
// covers just the parts read so far.
HRESULT ReadSaveFileHeader(HANDLE file, DWORD kind, WORD* crc) {
  BYTE magic[4];
  char product[sizeof kSaveProductId];
  BYTE found[4];
  HRESULT hr = ReadSaveBytes(file, magic, sizeof magic);
  if (FAILED(hr)) return hr;
  if (crc != nullptr) Crc16Update(magic, sizeof magic, crc);
  // The cursor serves to decode the little-endian value; its own CRC is not used.
  CSaveReadCursor magicCursor(magic, sizeof magic);
  DWORD value = 0;
  magicCursor.GetU32(&value);
  if (value != kSaveMakerMagic) return LogHResultError(KP_HERE, kSaveErrorBroken);

  hr = ReadSaveBytes(file, product, sizeof product);
  if (FAILED(hr)) return hr;
  if (crc != nullptr) Crc16Update(product, sizeof product, crc);
  if (std::memcmp(product, kSaveProductId, sizeof product) != 0)
    return LogHResultError(KP_HERE, kSaveErrorBroken);

  hr = ReadSaveBytes(file, found, sizeof found);
  if (FAILED(hr)) return hr;
  if (crc != nullptr) Crc16Update(found, sizeof found, crc);
  CSaveReadCursor kindCursor(found, sizeof found);
  kindCursor.GetU32(&value);
  if (value != kind) return LogHResultError(KP_HERE, kSaveErrorBroken);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Sized chunks

HRESULT WriteSizedChunk(HANDLE file, DWORD tag, const void* data, DWORD size) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || (data == nullptr && size != 0), E_INVALIDARG);
  CSaveWriteBuffer buffer;
  buffer.BeginSection();
  buffer.PutU32(tag);
  buffer.PutU32(size);
  // Null data is allowed with size 0, and Put would do pointer arithmetic on it. A chunk of 10
  // data bytes takes 4 + 4 + 10 + 2 = 20 bytes in the file.
  if (size != 0) buffer.Put(data, size);
  buffer.EndSection();
  return buffer.WriteTo(file);
}

HRESULT ReadSizedChunk(HANDLE file, DWORD tag, void* out, DWORD size) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || (out == nullptr && size != 0), E_INVALIDARG);
  BYTE head[8];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return hr;
  CSaveReadCursor cursor(head, sizeof head);
  DWORD foundTag = 0;
  DWORD foundSize = 0;
  cursor.GetU32(&foundTag);
  cursor.GetU32(&foundSize);
  // The size is checked before the data is read: nothing is sized by the file.
  KP_FAIL_IF_MSG(foundTag != tag || foundSize != size, kSaveErrorBroken,
                 "error : tag=0x%08x, size=%u", foundTag, foundSize);
  // The two extra bytes hold the stored CRC, read together with the data.
  std::vector<BYTE> body(static_cast<size_t>(size) + 2);
  hr = ReadSaveBytes(file, body.data(), static_cast<DWORD>(body.size()));
  if (FAILED(hr)) return hr;
  WORD crc = 0;
  Crc16Update(head, sizeof head, &crc);
  Crc16Update(body.data(), body.size(), &crc);
  // The CRC has run over tag, size, data and the two stored bytes, so an intact chunk leaves 0.
  if (crc != 0) return LogHResultError(KP_HERE, kSaveErrorBroken);
  if (size != 0) std::memcpy(out, body.data(), size);
  return S_OK;
}
