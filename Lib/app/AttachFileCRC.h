// One CRC-closed section of a file, read or written piece by piece.
// Failed reads and writes throw the HRESULT of the last error as an int32_t.
#pragma once

#include "win32/Win32Types.h"

class CAttachFileCRC {
 public:
  explicit CAttachFileCRC(HANDLE file);

  // Returns the new piece count.
  DWORD Read(void* buffer, DWORD length);
  // Reads the 2 stored bytes; true when the section is intact.
  bool CheckCrc();
  DWORD Write(const void* bytes, DWORD length);
  // Writes the section CRC, high byte first.
  bool WriteCrc();

  DWORD GetCount() const { return m_count; }
  WORD GetCrc() const { return m_crc; }

 private:
  HANDLE m_file;
  DWORD m_count;
  WORD m_crc;
};
