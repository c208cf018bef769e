// The chunk frame shared by the text attribute buffers: a 4-byte tag, the
// u32 number of entries and a CRC-16 over those 8 bytes; then each entry's
// fields followed by a CRC-16 over them. Integers little-endian, CRCs
// big-endian, each CRC started at 0.
#pragma once

#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "win32/Win32Types.h"

// The longest text or payload an entry may carry.
constexpr DWORD kTextInfoMaxPayload = 1024;

// Starts a chunk in out: tag and count, closed by their CRC.
void PutTextInfoHead(CSaveWriteBuffer& out, DWORD tag, DWORD count);
// Writes the built chunk at the file's position; bytes (optional) receives
// its size.
HRESULT WriteTextInfoChunk(HANDLE file, const CSaveWriteBuffer& chunk, DWORD* bytes);

// Reads a chunk head: 0x8007049C for another tag or a bad CRC; 0x80070026
// when count entries of at least minEntry bytes cannot follow in the file.
HRESULT ReadTextInfoHead(HANDLE file, DWORD tag, DWORD minEntry, DWORD* count);
// Reads one entry of fixedSize bytes; when counted, its last four bytes are
// the length of a payload (at most kTextInfoMaxPayload) that follows. fields
// receives the fixed bytes and the payload; the CRC must match (0x8007049C).
HRESULT ReadTextInfoEntry(HANDLE file, DWORD fixedSize, bool counted, std::vector<BYTE>* fields);
