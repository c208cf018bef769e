// The slot file ("LoCL"): one saved play. A header section and the header
// chunk "HDR_" that the save screen lists, two length-prefixed PNG thumbnails,
// the body written by the running game's root task, and an MD5 digest of
// every byte before it.
//
//   0        "QORN", "kp7365-trial"
//   16       "LoCL", version, 0x00010000, P          CRC 1 at 32
//   34       "HDR_" and the header record's fields   CRC 2 at 171
//   173      L1, small thumbnail (PNG 128 x 72)
//   177+L1   L2, large thumbnail (PNG 512 x 288)
//   P        P + 6 (P = 181 + L1 + L2)               CRC 3 at P + 4
//   P + 6    body chunks
//   end-16   MD5 of bytes 0 .. end - 17
//
// Readers refuse with 0x8007049C (logged) whatever does not match: magics,
// CRCs, versions, thumbnail lengths that leave the file or do not add up to P,
// pictures of another size, a body pointer other than P + 6, a wrong digest.
// A refused file changes nothing: neither the record nor the surfaces.
#pragma once

#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "win32/Win32Types.h"

constexpr DWORD kSlotFormatVersion = 0x00010100;
constexpr DWORD kSlotFormatVersionFirst = 0x00010000;
constexpr DWORD kSlotSecondWord = 0x00010000;
constexpr UINT kSmallThumbnailWidth = 128;
constexpr UINT kSmallThumbnailHeight = 72;
constexpr UINT kLargeThumbnailWidth = 512;
constexpr UINT kLargeThumbnailHeight = 288;
constexpr ULONGLONG kMaxPlayTime = 3600000000ull;  // 1000 hours in ms
constexpr DWORD kMaxClearCount = 1000;
constexpr DWORD kSlotTitleSize = 37;    // 36 bytes of text and a terminator
constexpr DWORD kSlotCommentSize = 65;  // 64 bytes of text and a terminator
constexpr DWORD kSlotLabelColorDefault = 0xFFFFFF;
// Offsets of the layout.
constexpr DWORD kSlotHeaderChunkOffset = 34;
constexpr DWORD kSlotThumbnailsOffset = 173;
constexpr DWORD kSlotDigestSize = 16;

// The header record of a slot ("HDR_").
struct SSlotHeader {
  BYTE reserved[8];
  FILETIME saveTime;   // local time of the last write
  ULONGLONG playTime;  // ms, at most kMaxPlayTime
  BYTE difficulty;     // 0..2
  DWORD clearCount;    // at most kMaxClearCount
  char saveTitle[kSlotTitleSize];
  char comment[kSlotCommentSize];
  DWORD fileVersion;  // of the file last read
  DWORD secondWord;   // of the file last read
  DWORD labelColor;   // 0xRRGGBB of the slot's text on the save screen
};

// The record of the current play.
SSlotHeader* GetSlotHeader();
// Adds ms to the play time, which never exceeds kMaxPlayTime.
void AddPlayTime(ULONGLONG milliseconds);
BYTE GetDifficulty();
// Values of 3 or more store 2.
void SetDifficulty(DWORD difficulty);

// The two thumbnails as a slot file stores them: the small picture, then the
// large one, each a 4-byte length followed by its PNG. Made once from the
// thumbnail surfaces, they can be written into any number of slot files (the
// save screen makes them before the player confirms a save).
struct SSlotThumbnailImages {
  std::vector<BYTE> bytes;
};
// Encodes the small (128 x 72) and the large (512 x 288) picture of the
// surfaces; a missing surface or one smaller than its picture is refused
// (E_INVALIDARG). On failure out holds nothing.
HRESULT EncodeSlotThumbnails(CSSurface* small, CSSurface* large, SSlotThumbnailImages* out);

// Writes the whole slot file into the open file (which must be readable and
// writable, positioned at 0, empty): header, thumbnails, the body that the
// task controller's root task writes when asked (request message 13 carrying
// the file), CRC 3 and the digest. E_INVALIDARG for a null record, 0x80040203
// (logged "error") without a root task.
HRESULT WriteSlotFileTo(HANDLE file, const SSlotHeader* header, CSSurface* small, CSSurface* large);
// The same with the thumbnails already encoded (images that are not two
// length-prefixed pictures: E_INVALIDARG).
HRESULT WriteSlotFileTo(HANDLE file, const SSlotHeader* header,
                        const SSlotThumbnailImages& thumbnails);
// Writes path safely (a temporary file renamed over it): a failure at any
// stage, the body writer's included, leaves a previous file as it was; a
// read-only file is refused with 0x80070005.
HRESULT WriteSlotFileAt(const char* path, const SSlotHeader* header, CSSurface* small,
                        CSSurface* large);
HRESULT WriteSlotFileAt(const char* path, const SSlotHeader* header,
                        const SSlotThumbnailImages& thumbnails);
// Offsets 0 .. P - 1 with the thumbnails when asked; P patched into the
// header section.
HRESULT WriteSlotHeader(HANDLE file, const SSlotHeader* header, bool withThumbnails,
                        CSSurface* small, CSSurface* large);
// One length-prefixed PNG of the surface's rectangle (0, 0)-(width, height);
// a surface smaller than that is refused (E_INVALIDARG).
HRESULT WriteThumbnail(HANDLE file, CSSurface* surface, UINT width, UINT height);

// Reads offsets 0 .. 172 into the record and checks the thumbnail lengths and
// P (the file's size bounds them); with thumbnails also decodes both pictures
// into the surfaces (a surface not created yet is created at the picture's
// size in the back-buffer format; a null one is skipped). P goes to bodyOffset.
HRESULT ReadSlotHeader(HANDLE file, SSlotHeader* header, bool withThumbnails, CSSurface* small,
                       CSSurface* large, DWORD* bodyOffset);
// One length-prefixed picture of width x height at the file's position, into
// the surface or skipped for null; the file is left after it.
HRESULT ReadThumbnail(HANDLE file, CSSurface* surface, UINT width, UINT height);
// The digest, then the header.
HRESULT VerifySlotFileAt(const char* path);
// Opens for reading and positions the file at the first body chunk; the
// caller owns the handle written to *file (INVALID_HANDLE_VALUE on failure).
HRESULT OpenSlotBodyAt(const char* path, HANDLE* file);
// Reads the header and the thumbnails (surfaces may be null) and checks the
// body section. The record changes only when the whole check passed.
HRESULT ReadSlotHeaderAt(const char* path, SSlotHeader* header, CSSurface* small, CSSurface* large);
