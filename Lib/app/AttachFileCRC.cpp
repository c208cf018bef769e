/*
 * Runs the pieces of one section through a single running CRC, m_crc, in call order. WriteCrc or
 * CheckCrc closes the section after its last piece; no call resets the count.
 */
#include "Lib/app/AttachFileCRC.h"

#include <cstdint>

#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"
#include "win32/Win32Error.h"

namespace {

// The failure of the last read or write as the thrown HRESULT.
[[noreturn]] void ThrowLastError(const SourceLocation* location) {
  DWORD error = GetLastError();
  LogPrintf(location, LOG_LEVEL_ERROR, "error");
  // HRESULT_FROM_WIN32(0) is S_OK, so without this a failure could be thrown as a success code.
  if (error == 0) error = ERROR_GEN_FAILURE;
  throw static_cast<int32_t>(HRESULT_FROM_WIN32(error));
}

}  // namespace

CAttachFileCRC::CAttachFileCRC(HANDLE file) : m_file(file), m_count(0), m_crc(0) {}

DWORD CAttachFileCRC::Read(void* buffer, DWORD length) {
  if (!ReadWithCrc(m_file, buffer, length, &m_crc)) ThrowLastError(KP_HERE);
  return ++m_count;
}

bool CAttachFileCRC::CheckCrc() {
  BYTE stored[2];
  if (!ReadWithCrc(m_file, stored, sizeof stored, nullptr)) ThrowLastError(KP_HERE);
  // Summing the stored bytes too brings an intact section's CRC to 0, so GetCrc no longer gives
  // the section's CRC afterwards.
  Crc16Update(stored, sizeof stored, &m_crc);
  return m_crc == 0;
}

DWORD CAttachFileCRC::Write(const void* bytes, DWORD length) {
  if (!WriteWithCrc(m_file, bytes, length, &m_crc)) ThrowLastError(KP_HERE);
  return ++m_count;
}

bool CAttachFileCRC::WriteCrc() {
  const BYTE stored[2] = {static_cast<BYTE>(m_crc >> 8), static_cast<BYTE>(m_crc & 0xFF)};
  if (!WriteWithCrc(m_file, stored, sizeof stored, nullptr)) ThrowLastError(KP_HERE);
  return true;
}
