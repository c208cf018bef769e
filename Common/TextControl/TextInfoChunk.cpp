/*
 * Writes and reads the frame around the entries of a text attribute chunk. When reading, the head
 * comes first and yields the entry count, then ReadTextInfoEntry is called once per entry, each
 * call continuing at the file position the last one left.
 */
#include "Common/TextControl/TextInfoChunk.h"

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

void PutTextInfoHead(CSaveWriteBuffer& out, DWORD tag, DWORD count) {
  out.BeginSection();
  out.PutU32(tag);
  out.PutU32(count);
  out.EndSection();
}

HRESULT WriteTextInfoChunk(HANDLE file, const CSaveWriteBuffer& chunk, DWORD* bytes) {
  const HRESULT hr = WriteSaveBytes(file, chunk.Bytes().data(), chunk.Bytes().size());
  if (FAILED(hr)) return hr;
  if (bytes) *bytes = static_cast<DWORD>(chunk.Bytes().size());
  return S_OK;
}

HRESULT ReadTextInfoHead(HANDLE file, DWORD tag, DWORD minEntry, DWORD* count) {
  // Tag 4, count 4, CRC 2 bytes.
  BYTE head[10];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return hr;
  CSaveReadCursor cursor(head, sizeof head);
  DWORD read = 0;
  cursor.GetU32(&read);
  KP_FAIL_IF(read != tag, kSaveErrorBroken);
  cursor.GetU32(count);
  KP_FAIL_IF(!cursor.CheckCrc(), kSaveErrorBroken);
  ULONGLONG left = 0;
  hr = GetSaveBytesLeft(file, &left);
  if (FAILED(hr)) return hr;
  // Dividing avoids the overflow that count * minEntry could have: 20 bytes left at 6 per entry
  // allow 3. It also bounds the memory a caller reserves for count entries.
  KP_FAIL_IF_MSG(*count > left / minEntry, kSaveErrorEndOfFile, "error : count=%u, left=%llu",
                 *count, static_cast<unsigned long long>(left));
  return S_OK;
}

HRESULT ReadTextInfoEntry(HANDLE file, DWORD fixedSize, bool counted, std::vector<BYTE>* fields) {
  fields->resize(fixedSize);
  HRESULT hr = ReadSaveBytes(file, fields->data(), fixedSize);
  if (FAILED(hr)) return hr;
  WORD crc = 0;
  Crc16Update(fields->data(), fixedSize, &crc);
  if (counted) {
    const BYTE* n = fields->data() + fixedSize - 4;
    const DWORD length = static_cast<DWORD>(n[0]) | static_cast<DWORD>(n[1]) << 8 |
                         static_cast<DWORD>(n[2]) << 16 | static_cast<DWORD>(n[3]) << 24;
    // The length is not yet covered by a checked CRC, so it is limited before it sizes the buffer.
    KP_FAIL_IF_MSG(length > kTextInfoMaxPayload, kSaveErrorBroken, "error : length=%u", length);
    fields->resize(fixedSize + length);
    hr = ReadSaveBytes(file, fields->data() + fixedSize, length);
    if (FAILED(hr)) return hr;
    Crc16Update(fields->data() + fixedSize, length, &crc);
  }
  BYTE stored[2];
  hr = ReadSaveBytes(file, stored, sizeof stored);
  if (FAILED(hr)) return hr;
  // Running the stored CRC, high byte first, through the same calculation leaves 0 exactly when it
  // matches.
  Crc16Update(stored, sizeof stored, &crc);
  KP_FAIL_IF(crc != 0, kSaveErrorBroken);
  return S_OK;
}
