#include "Lib/app/Crc16.h"

#include <array>
#include <cstring>

#include "Lib/app/Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

#ifdef KP_FUZZ_ANY_CRC

// Only in the fuzz build's second engine (fuzz/CMakeLists.txt): every CRC
// comes out 0, so every stored CRC matches and mutated data reaches the
// checks behind the checksums.
WORD Crc16Update(const void*, size_t, WORD* crc) {
  if (crc) *crc = 0;
  return 0;
}

#else

namespace {

// kTables[k][b]: the CRC contribution of byte b followed by k zero bytes,
// starting from 0. Eight tables let the loop take eight bytes per step.
using CrcTables = std::array<std::array<WORD, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned crc = b << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
      crc &= 0xFFFFu;
    }
    tables[0][b] = static_cast<WORD>(crc);
  }
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned prev = tables[k - 1][b];
      tables[k][b] = static_cast<WORD>(((prev << 8) & 0xFFFFu) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

static_assert(kTables[0][1] == 0x1021, "CRC-16 table");

inline unsigned StepByte(unsigned crc, BYTE b) {
  return ((crc << 8) & 0xFFFFu) ^ kTables[0][(crc >> 8) ^ b];
}

}  // namespace

WORD Crc16Update(const void* bytes, size_t length, WORD* crc) {
  unsigned value = crc ? *crc : 0u;
  const BYTE* p = static_cast<const BYTE*>(bytes);
  if (p != nullptr && length != 0) {
    while (length >= 8) {
      const unsigned b0 = p[0] ^ (value >> 8);
      const unsigned b1 = p[1] ^ (value & 0xFFu);
      value = kTables[7][b0] ^ kTables[6][b1] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^
              kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
      p += 8;
      length -= 8;
    }
    while (length-- != 0) value = StepByte(value, *p++);
  }
  if (crc) *crc = static_cast<WORD>(value);
  return static_cast<WORD>(value);
}
#endif

bool ReadWithCrc(HANDLE file, void* buffer, DWORD length, WORD* crc) {
  DWORD done = 0;
  if (!ReadFile(file, buffer, length, &done, nullptr)) {
    const DWORD error = GetLastError();
    LogHResultError(KP_HERE, HRESULT_FROM_WIN32(error));
    SetLastError(error);
    return false;
  }
  if (done != length) {
    LOG_ERROR_HERE();
    SetLastError(ERROR_HANDLE_EOF);
    return false;
  }
  if (crc) Crc16Update(buffer, length, crc);
  return true;
}

bool WriteWithCrc(HANDLE file, const void* bytes, DWORD length, WORD* crc) {
  DWORD done = 0;
  if (!WriteFile(file, bytes, length, &done, nullptr)) {
    const DWORD error = GetLastError();
    LogHResultError(KP_HERE, HRESULT_FROM_WIN32(error));
    SetLastError(error);
    return false;
  }
  if (done != length) {
    LOG_ERROR_HERE();
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (crc) Crc16Update(bytes, length, crc);
  return true;
}
