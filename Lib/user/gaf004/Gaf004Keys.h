// Keys and scrambles of GAF4 picture files and ".4ag" containers, in one place
// for the loader and the writing tools.
//
// Every scrambled byte of a GAF4 file is the plain byte XOR the key byte at
// index p mod (k - 1), p being the byte's position from the first byte of the
// GAF4 data and k the key's length (the key's last byte is never used). Two
// keys are in play: the open key, from which the filler lengths and the index
// key stream that scrambles the picture offset table are derived, and the
// picture key, which scrambles the picture records.
//
// A ".4ag" container's open key is derived from its lower-cased file name, its
// picture key from the content id at the start of its header block.
#pragma once

#include "win32/Win32Types.h"

constexpr char kGaf4Magic[4] = {'G', 'A', 'F', '4'};
constexpr WORD kGaf4FormatVersion = 0x0300;
constexpr DWORD kGaf4HeaderBlockSize = 64;
// Magic, version, header block and picture count: the fixed start of the header.
constexpr DWORD kGaf4FixedHeaderSize = 4 + 2 + kGaf4HeaderBlockSize + 4;
// Largest chunk count and chunk body length a picture record may give.
constexpr DWORD kGaf4MaxChunkValue = 0x80000000u;

// Four-character tags as the 32-bit value of their bytes read little-endian.
constexpr DWORD MakeGaf4Tag(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) |
         (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
         (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
constexpr DWORD kGaf4TagDataSet = MakeGaf4Tag('D', 'S', 'E', 'T');
constexpr DWORD kGaf4TagPicture = MakeGaf4Tag('P', 'I', 'C', 'T');
constexpr DWORD kGaf4TagAlpha = MakeGaf4Tag('E', 'X', 'A', 'L');
constexpr DWORD kGaf4TagComment = MakeGaf4Tag('C', 'M', 'N', 'T');
constexpr DWORD kGaf4TagMosaic = MakeGaf4Tag('M', 'O', 'Z', '_');
constexpr DWORD kGaf4TagFileTag = MakeGaf4Tag('F', 'T', 'A', 'G');

// Coding word of a "PICT" or "EXAL" stream: bits 16 to 19 name the coding.
constexpr DWORD kGaf4CodingMask = 0x000F0000u;
constexpr DWORD kGaf4CodingPng = 0x00000000u;
constexpr DWORD kGaf4CodingJpeg = 0x00010000u;
// Bits 0 to 15 must be 0 in the file.
constexpr DWORD kGaf4CodingLowMask = 0x0000FFFFu;
// Set by the loader in reported stream information: a PNG stream with alpha.
constexpr DWORD kGaf4CodingAlphaBit = 0x00000002u;

// Minimum body lengths of the chunks the loader uses: a stream chunk holds at
// least its coding word and that word's CRC; a text chunk at least its CRC.
constexpr DWORD kGaf4MinStreamChunk = 6;
constexpr DWORD kGaf4MinTextChunk = 2;

// Origin record at the end of a character picture's "PICT" body.
constexpr DWORD kGaf4OriginRecordSize = 14;
constexpr char kGaf4OriginTag[4] = {'O', 'R', 'G', 'N'};

// Content ids that a ".4ag" container may carry.
constexpr char k4agGenericContentId[] = "generic";
constexpr char k4agProductContentId[] = "{6B1E3A52-9C47-4F0D-A8E3-51D27C90B4F6}";

// True for the two content ids above only; a null text or any other text is
// logged "error" and gives false.
bool IsKnown4agContentId(const char* text);

// Keys of ".4ag" containers are 64 to 319 bytes long, their last byte 0.
constexpr DWORD k4agKeyMinLength = 64;
constexpr DWORD k4agKeyMaxLength = 319;

// Filler lengths F1 (before the offset table) and F2 (after it) of a file
// opened with this open key. The key must hold at least 2 bytes.
void Gaf4DeriveFillerLengths(const BYTE* openKey, DWORD openKeyLength, DWORD* filler1,
                             DWORD* filler2);
// Expands the open key into the index key stream of `length` bytes (4 per picture).
void Gaf4ExpandIndexKey(const BYTE* openKey, DWORD openKeyLength, BYTE* out, DWORD length);
// XORs count bytes that lie at `position` (from the start of the GAF4 data)
// with the key by the position rule; scrambling and unscrambling are the same.
// A key shorter than 2 bytes cannot scramble anything; the bytes stay as they are.
void Gaf4XorByPosition(BYTE* bytes, size_t count, ULONGLONG position, const BYTE* key,
                       DWORD keyLength);
// Filler bytes of the writers (any value is valid; these are reproducible).
void Gaf4FillerBytes(const BYTE* openKey, DWORD openKeyLength, DWORD which, BYTE* out,
                     DWORD length);

// The key of a text: 64 to 319 bytes, the last one 0. `out` must hold
// k4agKeyMaxLength bytes. A null text counts as empty. Returns the length.
DWORD Derive4agKey(const char* text, BYTE* out);
// The open key of a container: the part of the path after its last backslash
// (after its last slash when it has none), lower-cased (ASCII letters; CP932
// double-byte characters are kept as they are), then Derive4agKey.
DWORD Derive4agKeyFromPath(const char* path, BYTE* out);
