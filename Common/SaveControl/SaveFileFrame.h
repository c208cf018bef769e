// The frame shared by the save files: a 20-byte header naming the maker, the
// product and the kind of file; sections and chunks closed by a CRC-16 (stored
// high byte first, not itself fed to the CRC when written; a reader feeds the
// two stored bytes through and accepts a result of 0); and the error codes.
//
// Integers are little-endian; a tag is four ASCII characters in reading order.
// Sections are built in memory and written with one call, and read in pieces
// whose sizes are known before anything is allocated for them.
#pragma once

#include <cstddef>
#include <vector>

#include "win32/Win32Types.h"

// A tag as the u32 whose bytes are a, b, c, d in file order.
constexpr DWORD MakeSaveTag(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

constexpr DWORD kSaveMakerMagic = MakeSaveTag('Q', 'O', 'R', 'N');
constexpr char kSaveProductId[12] = {'k', 'p', '7', '3', '6', '5', '-', 't', 'r', 'i', 'a', 'l'};
constexpr DWORD kSaveKindSystem = MakeSaveTag('S', 'Y', 'S', 'M');
constexpr DWORD kSaveKindGlobal = MakeSaveTag('g', 'L', 'B', 'L');
constexpr DWORD kSaveKindSlot = MakeSaveTag('L', 'o', 'C', 'L');
constexpr DWORD kSaveHeaderSize = 20;

// Error codes of the save files.
constexpr HRESULT kSaveErrorBroken = MAKE_HRESULT_VALUE(0x8007049C);   // not what was expected
constexpr HRESULT kSaveErrorDamaged = MAKE_HRESULT_VALUE(0x80040205);  // scene data damaged
constexpr HRESULT kSaveErrorRefused = MAKE_HRESULT_VALUE(0x80040202);  // configuration mode
constexpr HRESULT kSaveErrorMissing = MAKE_HRESULT_VALUE(0x80040203);  // a prerequisite is missing
constexpr HRESULT kSaveErrorEndOfFile = MAKE_HRESULT_VALUE(0x80070026);
constexpr HRESULT kSaveErrorWriteFault = MAKE_HRESULT_VALUE(0x8007001D);
constexpr HRESULT kSaveErrorDiskFull = MAKE_HRESULT_VALUE(0x80070070);
constexpr HRESULT kSaveErrorAccessDenied = MAKE_HRESULT_VALUE(0x80070005);
constexpr HRESULT kSaveErrorSharing = MAKE_HRESULT_VALUE(0x80070020);
constexpr HRESULT kSaveErrorReadOnly = MAKE_HRESULT_VALUE(0x80071779);

// A handle that can be read or written (not null, not INVALID_HANDLE_VALUE).
bool IsValidSaveHandle(HANDLE file);

// Exactly size bytes; a failed call gives the HRESULT of the system error, a
// short read 0x80070026 and a short write 0x8007001D. Failures are logged.
HRESULT ReadSaveBytes(HANDLE file, void* buffer, DWORD size);
HRESULT WriteSaveBytes(HANDLE file, const void* bytes, size_t size);
// Bytes between the file's position and its end.
HRESULT GetSaveBytesLeft(HANDLE file, ULONGLONG* left);
// 0x80070026 (end of file, logged), the code of the short read that reading
// them would meet, unless count records of recordSize bytes can still be
// read from the file: the bound checked before anything is allocated for a
// count read from a file.
HRESULT CheckSaveRecordsLeft(HANDLE file, ULONGLONG count, ULONGLONG recordSize);

// Bytes of a save file being built, with a running CRC-16.
class CSaveWriteBuffer {
 public:
  CSaveWriteBuffer() : m_crc(0) {}

  // Starts a new CRC (a new section).
  void BeginSection() { m_crc = 0; }
  // Appends bytes and feeds them to the CRC.
  void Put(const void* bytes, size_t size);
  void PutU8(BYTE value) { Put(&value, 1); }
  void PutU16(WORD value);
  void PutU32(DWORD value);
  // Appends the CRC, high byte first (not fed to the CRC).
  void EndSection();
  // "QORN", the product id and the kind, fed to the CRC.
  void PutHeader(DWORD kind);

  const std::vector<BYTE>& Bytes() const { return m_bytes; }
  void Clear() {
    m_bytes.clear();
    m_crc = 0;
  }
  // Writes every byte at the file's position with one call.
  HRESULT WriteTo(HANDLE file) const;

 private:
  std::vector<BYTE> m_bytes;
  WORD m_crc;
};

// A cursor over bytes read from a save file, with a running CRC-16. Reads past
// the end fail (false) and leave the output zeroed.
class CSaveReadCursor {
 public:
  CSaveReadCursor() : m_data(nullptr), m_size(0), m_pos(0), m_crc(0) {}
  CSaveReadCursor(const BYTE* data, size_t size) : m_data(data), m_size(size), m_pos(0), m_crc(0) {}

  void BeginSection() { m_crc = 0; }
  bool Get(void* out, size_t size);
  bool GetU8(BYTE* out) { return Get(out, 1); }
  bool GetU16(WORD* out);
  bool GetU32(DWORD* out);
  // Reads the two stored CRC bytes through the CRC; true when it comes out 0.
  bool CheckCrc();
  size_t Left() const { return m_size - m_pos; }

 private:
  const BYTE* m_data;
  size_t m_size;
  size_t m_pos;
  WORD m_crc;
};

// Reads and checks the header at the file's position, in order: "QORN", the
// product id, the kind; the bytes are fed to crc when one is given. Any
// difference gives 0x8007049C and nothing further is read.
HRESULT ReadSaveFileHeader(HANDLE file, DWORD kind, WORD* crc);

// Sized chunk: u32 tag, u32 size, size bytes, CRC-16 over all three.
HRESULT WriteSizedChunk(HANDLE file, DWORD tag, const void* data, DWORD size);
// Requires the tag, exactly the size expected and a zero CRC (0x8007049C).
// The data is copied into out only when the whole chunk is sound.
HRESULT ReadSizedChunk(HANDLE file, DWORD tag, void* out, DWORD size);
