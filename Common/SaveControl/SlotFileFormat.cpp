/*
 * Writes, reads and checks a saved play as one file: checksummed header, two PNG pictures, a body
 * supplied by the task system and a closing MD5. Writing prepares everything before the body in
 * memory, because the stored offset P depends on the encoded picture lengths, then lets the root
 * task write its state and reads that back for the digest. Reading walks the file in order into
 * local values and hands the record over last. The helpers share the handle's file position, so
 * many calls rely on where the previous one left it. Integers are stored low byte first, CRCs high
 * byte first.
 */
#include "Common/SaveControl/SlotFileFormat.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "win32/Win32.h"

namespace {

constexpr DWORD kTagHeader = MakeSaveTag('H', 'D', 'R', '_');
// 4 tag bytes, 8 reserved, 8 save time, 8 play time, 1 difficulty, 4 clear count, 36 title, 64
// comment and 4 label color make 137. A changed field size must be carried into this sum, the
// offsets in ParseSlotHeader and the layout constants in the header.
constexpr DWORD kHeaderChunkSize = 137;  // "HDR_" and the fields, before CRC 2
// P is the fourth DWORD of the section that starts at 16, so 16 + 12 = 28; that section's CRC
// follows at 32.
constexpr DWORD kPlaceholderOffset = 28;
constexpr DWORD kBodyPointerSize = 6;  // P + 6 and CRC 3
// Bounds the memory used for hashing, however long the body is.
constexpr DWORD kDigestBlock = 64 * 1024;
// Thumbnails are screen pictures: the fastest zlib level with the Sub filter
// encodes both in a fraction of the time of level 6 with adaptive filters,
// for files only about 5% larger.
constexpr int kThumbnailPngLevel = 1;
constexpr int kThumbnailPngFilter = PNG_FILTER_SUB;

// The one record of the current play, shared by everyone who calls GetSlotHeader. The file
// functions below work on the record passed to them and never touch this one by themselves.
SSlotHeader g_slotHeader = {};

// The format error, logged where it was found.
#define SLOT_BROKEN() LOG_HR(kSaveErrorBroken)

// Called only after a failed API call, so the result must be a failure code: if the last error
// converts to a success value, E_FAIL takes its place and callers testing FAILED still stop.
HRESULT LastError() {
  const HRESULT hr = HResultFromLastError();
  return FAILED(hr) ? hr : E_FAIL;
}

// Moving by zero from the current position changes nothing and reports where the file stands.
HRESULT Tell(HANDLE file, ULONGLONG* position) {
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT)) return LOG_HR(LastError());
  *position = static_cast<ULONGLONG>(at.QuadPart);
  return S_OK;
}

// With FILE_CURRENT the position is a distance from the present place, which is how
// TakeThumbnailBytes skips a picture.
HRESULT SeekTo(HANDLE file, ULONGLONG position, DWORD method = FILE_BEGIN) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(file, to, nullptr, method)) return LOG_HR(LastError());
  return S_OK;
}

HRESULT SizeOf(HANDLE file, ULONGLONG* size) {
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(file, &value)) return LOG_HR(LastError());
  *size = static_cast<ULONGLONG>(value.QuadPart);
  return S_OK;
}

// Sharing only for reading keeps others from opening the file for writing while it is checked. On
// failure *hr holds the logged error and the handle returned is INVALID_HANDLE_VALUE, so callers
// test *hr and have nothing to close.
HANDLE OpenForReading(const char* path, HRESULT* hr) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  *hr = file == INVALID_HANDLE_VALUE ? LogHResult(LastError(), KP_HERE, LOG_LEVEL_ERROR,
                                                  "error : file=\"%s\"", DisplayPath(path).c_str())
                                     : S_OK;
  return file;
}

// Bytes 00 01 01 00 give 0x00010100. Each byte is widened to DWORD before the shift, since a plain
// BYTE would be promoted to int and a high p[3] would be shifted into the sign bit.
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Reads the stored CRC bytes of bytes[0 .. size) through a CRC; true for 0.
bool CrcHolds(const BYTE* bytes, size_t size) {
  WORD crc = 0;
  Crc16Update(bytes, size, &crc);
  return crc == 0;
}

// The high byte goes first, unlike the other numbers in the file. CrcHolds depends on this order:
// running the CRC on over its own two stored bytes then ends at 0.
void StoreCrc(BYTE* at, const BYTE* bytes, size_t size) {
  WORD crc = 0;
  Crc16Update(bytes, size, &crc);
  at[0] = static_cast<BYTE>(crc >> 8);
  at[1] = static_cast<BYTE>(crc);
}

// The channel layout of a surface format.
struct SChannels {
  DWORD bytesPerPixel;
  DWORD mask[4];  // red, green, blue, alpha
  // How many low bits an 8-bit value gives up in this channel: 3 for a 5-bit channel.
  BYTE lost[4];
  // The position of the channel's lowest bit within the pixel value.
  BYTE shift[4];
};

// Accepts formats of 2 to 4 bytes per pixel whose masks are known. For anything else it returns
// false, which both thumbnail directions turn into E_INVALIDARG.
bool GetChannels(D3DFORMAT format, SChannels* out) {
  SFormatPixelInfo info;
  if (!GetFormatPixelInfo(format, &info) || info.bytesPerPixel < 2 || info.bytesPerPixel > 4)
    return false;
  out->bytesPerPixel = info.bytesPerPixel;
  out->mask[0] = info.redMask;
  out->mask[1] = info.greenMask;
  out->mask[2] = info.blueMask;
  out->mask[3] = info.alphaMask;
  for (int c = 0; c < 4; ++c)
    AnalyzeColorMask(out->mask[c], info.bytesPerPixel, &out->lost[c], &out->shift[c], nullptr);
  return true;
}

// Reading byte by byte, low byte first, keeps a 3-byte pixel at the end of a row from touching a
// fourth byte, and needs no alignment.
DWORD LoadPixel(const BYTE* p, DWORD bytes) {
  DWORD v = 0;
  for (DWORD b = 0; b < bytes; ++b) v |= static_cast<DWORD>(p[b]) << (8 * b);
  return v;
}

void StorePixel(BYTE* p, DWORD bytes, DWORD v) {
  for (DWORD b = 0; b < bytes; ++b) p[b] = static_cast<BYTE>(v >> (8 * b));
}

// --- PNG encoding ------------------------------------------------------------

// Converts one locked row of the surface to RGB.
void RowToRgb(const BYTE* source, const SChannels& ch, UINT width, BYTE* out) {
  // Byte copying applies only when a 4-byte pixel holds red, green and blue each as a full,
  // byte-aligned 8 bits. A mask of 0x00FF0000 has shift 16 and so lies at byte offset 2. One
  // channel that fails the test sends the whole row to the general loop.
  UINT offset[3];
  bool bytes = ch.bytesPerPixel == 4;
  for (int c = 0; c < 3 && bytes; ++c) {
    bytes = ch.lost[c] == 0 && ch.shift[c] % 8 == 0 && ch.mask[c] == 0xFFu << ch.shift[c];
    offset[c] = ch.shift[c] / 8;
  }
  if (bytes) {
    // Channels of whole bytes (the usual back-buffer formats): copied.
    for (UINT x = 0; x < width; ++x, source += 4, out += 3) {
      out[0] = source[offset[0]];
      out[1] = source[offset[1]];
      out[2] = source[offset[2]];
    }
    return;
  }
  for (UINT x = 0; x < width; ++x, source += ch.bytesPerPixel, out += 3) {
    const DWORD v = LoadPixel(source, ch.bytesPerPixel);
    // A 5-bit red with mask 0xF800 has shift 11 and 3 lost bits: a full 31 becomes 31 << 3 = 248.
    // The low bits stay zero, so white in such a format is encoded slightly darker than 255.
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<BYTE>(((v & ch.mask[c]) >> ch.shift[c]) << ch.lost[c]);
  }
}

// Carries the surface rows through the PNG writer into memory.
struct SThumbnailRows {
  const BYTE* bits;
  INT pitch;
  SChannels ch;
  UINT width;
  std::vector<BYTE>* out;

  static void Fill(UINT y, BYTE* row, void* self) {
    // The cast makes the product signed. Without it the unsigned y would turn a negative pitch
    // into a huge offset.
    const SThumbnailRows& r = *static_cast<const SThumbnailRows*>(self);
    RowToRgb(r.bits + static_cast<ptrdiff_t>(y) * r.pitch, r.ch, r.width, row);
  }
  // Appends each piece the encoder delivers to the same vector that already holds the length
  // field. The vector may reallocate here, so AppendThumbnail keeps an index into it and no
  // pointer.
  static UINT Write(const void* data, UINT length, UINT, void* self) {
    const BYTE* at = static_cast<const BYTE*>(data);
    static_cast<SThumbnailRows*>(self)->out->insert(static_cast<SThumbnailRows*>(self)->out->end(),
                                                    at, at + length);
    return 0;
  }
  static UINT Flush(void*) { return 0; }
};

// Appends the length and the PNG (8-bit RGB) of the surface's rectangle
// (0, 0)-(width, height) to bytes.
HRESULT AppendThumbnail(std::vector<BYTE>* bytes, CSSurface* surface, UINT width, UINT height) {
  // The PNG's size is unknown until it is encoded, so four bytes are reserved here and filled in
  // at the end. Counting from start lets the second picture follow the first in one vector. On
  // failure the partial bytes stay in the vector, and the callers clear or drop it.
  const size_t start = bytes->size();
  bytes->resize(start + 4);
  SThumbnailRows rows{nullptr, 0, {}, width, bytes};
  KP_FAIL_IF(!GetChannels(surface->GetFormat(), &rows.ch), E_INVALIDARG);
  void* bits = nullptr;
  KP_RETURN_IF_FAILED(surface->LockRect(nullptr, 0, &bits, &rows.pitch));
  rows.bits = static_cast<const BYTE*>(bits);
  CPngWriter writer;
  writer.Setup(&SThumbnailRows::Write, &SThumbnailRows::Flush, 0, 0, &rows);
  writer.SetCompression(kThumbnailPngLevel, kThumbnailPngFilter);
  const ImageResult r =
      writer.WriteRows(width, height, &SThumbnailRows::Fill, &rows, PNG_COLOR_TYPE_RGB);
  // Unlocked before the result is tested, so a failed encoding does not leave the surface locked.
  surface->UnlockRect();
  KP_FAIL_IF_MSG(r != IMAGE_OK, E_FAIL, "error : png : gr=%u", static_cast<UINT>(r));
  // Only the PNG itself counts: neither what was in the vector before nor the four length bytes.
  const size_t length = bytes->size() - start - 4;
  if (length > 0xFFFFFFFFull) return LOG_HR(E_FAIL);
  PutLe32(bytes->data() + start, static_cast<DWORD>(length));
  return S_OK;
}

// --- PNG decoding ----------------------------------------------------------------

struct SMemorySource {
  const std::vector<BYTE>* bytes;
  size_t position;
};
// A request beyond the remaining bytes fails as a whole and copies nothing. The position never
// passes the size, so the subtraction cannot wrap.
UINT MemoryRead(void* buffer, UINT length, UINT, void* user) {
  SMemorySource* m = static_cast<SMemorySource*>(user);
  if (length > m->bytes->size() - m->position) return IMAGE_E_READ;
  std::memcpy(buffer, m->bytes->data() + m->position, length);
  m->position += length;
  return 0;
}
UINT MemoryRewind(void* user) {
  static_cast<SMemorySource*>(user)->position = 0;
  return 0;
}

struct SDecodeTarget {
  std::vector<DWORD>* argb;
  UINT width;
};
// Pixels outside the target are dropped. The height follows from the buffer, for example 9216 /
// 128 = 72 for the small picture; with a width of 0 the first test already returns, so there is no
// division by zero. Alpha is stored as 0xFF whatever the decoder reports.
void CollectPixel(const SDecodedPixel* p, void* user) {
  SDecodeTarget* t = static_cast<SDecodeTarget*>(user);
  if (p->x >= t->width || p->y >= t->argb->size() / t->width) return;
  (*t->argb)[static_cast<size_t>(p->y) * t->width + p->x] =
      0xFF000000u | static_cast<DWORD>(p->red) << 16 | static_cast<DWORD>(p->green) << 8 | p->blue;
}

// Decodes exactly the PNG bytes given; the picture must be width x height.
HRESULT DecodeThumbnail(const std::vector<BYTE>& png, UINT width, UINT height,
                        std::vector<DWORD>* argb) {
  SMemorySource source{&png, 0};
  CPngLoader loader;
  if (loader.Setup(MemoryRead, MemoryRewind, 0, 0, &source) != IMAGE_OK ||
      loader.ReadInfo() != IMAGE_OK) {
    return SLOT_BROKEN();
  }
  // The size is compared before the buffer is allocated, so the caller's fixed dimensions, not
  // those stated in the PNG, decide how much memory is taken.
  if (loader.GetWidth() != width || loader.GetHeight() != height) return SLOT_BROKEN();
  // Starts as opaque black, which remains wherever the decoder delivers no pixel.
  argb->assign(static_cast<size_t>(width) * height, 0xFF000000u);
  SDecodeTarget target{argb, width};
  if (loader.DecodeToCallback(CollectPixel, &target) != IMAGE_OK) return SLOT_BROKEN();
  return S_OK;
}

// Stores decoded pixels into the surface, creating it at the picture's size
// when it does not exist yet.
HRESULT StoreThumbnail(CSSurface* surface, const std::vector<DWORD>& argb, UINT width,
                       UINT height) {
  // A width of 0 marks a surface that has not been created yet.
  if (surface->GsGetWidth() == 0) {
    KP_RETURN_IF_FAILED(surface->Create(&g_Graphics, width, height, D3DFMT_UNKNOWN));
  }
  // A larger surface is accepted: the picture goes to its top left corner and the rest keeps its
  // content.
  KP_FAIL_IF(surface->GsGetWidth() < width || surface->GsGetFifthField() < height, E_INVALIDARG);
  SChannels ch;
  KP_FAIL_IF(!GetChannels(surface->GetFormat(), &ch), E_INVALIDARG);
  void* bits = nullptr;
  INT pitch = 0;
  KP_RETURN_IF_FAILED(surface->LockRect(nullptr, 0, &bits, &pitch));
  for (UINT y = 0; y < height; ++y) {
    BYTE* out = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(y) * pitch;
    for (UINT x = 0; x < width; ++x, out += ch.bytesPerPixel) {
      const DWORD c = argb[static_cast<size_t>(y) * width + x];
      DWORD v = 0;
      for (int k = 0; k < 4; ++k) {
        // Red, green and blue are taken from bits 16, 8 and 0 of the decoded pixel; alpha is
        // always full.
        const DWORD value = k == 3 ? 0xFFu : (c >> (16 - 8 * k)) & 0xFFu;
        // The reverse of RowToRgb: for a 5-bit red, 255 >> 3 = 31 and 31 << 11 = 0xF800. The final
        // mask drops a channel the format does not have, since its mask is 0.
        v |= ((value >> ch.lost[k]) << ch.shift[k]) & ch.mask[k];
      }
      StorePixel(out, ch.bytesPerPixel, v);
    }
  }
  surface->UnlockRect();
  return S_OK;
}

// --- the header --------------------------------------------------------------------

// Reads one thumbnail's length and checks that the picture, what follows it
// (`after` bytes) and the digest fit in the file.
HRESULT ReadThumbnailLength(HANDLE file, ULONGLONG fileSize, ULONGLONG after, DWORD* length) {
  BYTE bytes[4];
  HRESULT hr = ReadSaveBytes(file, bytes, 4);
  if (FAILED(hr)) return hr;
  *length = Le32(bytes);
  ULONGLONG at = 0;
  hr = Tell(file, &at);
  if (FAILED(hr)) return hr;
  // The tests run in this order so that no subtraction wraps: each difference is formed only after
  // the earlier test has shown that it is not negative. This bounds the length by the file's real
  // size before any buffer is sized from it.
  if (at > fileSize || *length > fileSize - at || after > fileSize - at - *length)
    return SLOT_BROKEN();
  return S_OK;
}

// The picture's bytes, or skipped when no buffer is given.
HRESULT TakeThumbnailBytes(HANDLE file, DWORD length, std::vector<BYTE>* png) {
  // Skipping cannot run past the end, because ReadThumbnailLength has already checked the length
  // against the file.
  if (png == nullptr) return SeekTo(file, length, FILE_CURRENT);
  png->resize(length);
  return length == 0 ? S_OK : ReadSaveBytes(file, png->data(), length);
}

struct SPictures {
  std::vector<DWORD> small;
  std::vector<DWORD> large;
};

// Everything of ReadSlotHeader except storing the result.
HRESULT ParseSlotHeader(HANDLE file, SSlotHeader* out, bool decodeSmall, bool decodeLarge,
                        SPictures* pictures, DWORD* bodyOffset) {
  ULONGLONG fileSize = 0, start = 0;
  HRESULT hr = SizeOf(file, &fileSize);
  if (SUCCEEDED(hr)) hr = Tell(file, &start);
  if (FAILED(hr)) return hr;

  BYTE head[kSlotThumbnailsOffset];
  hr = ReadSaveBytes(file, head, 16);
  if (FAILED(hr)) return hr;
  if (Le32(head) != kSaveMakerMagic || std::memcmp(head + 4, kSaveProductId, 12) != 0)
    return SLOT_BROKEN();
  // Four DWORDs and CRC 1. The version is interpreted only after the CRC has held.
  hr = ReadSaveBytes(file, head + 16, 18);
  if (FAILED(hr)) return hr;
  if (Le32(head + 16) != kSaveKindSlot || !CrcHolds(head + 16, 18)) return SLOT_BROKEN();
  const DWORD version = Le32(head + 20);
  const DWORD second = Le32(head + 24);
  const DWORD p = Le32(head + kPlaceholderOffset);
  if ((version != kSlotFormatVersion && version != kSlotFormatVersionFirst) ||
      second != kSlotSecondWord) {
    return SLOT_BROKEN();
  }
  hr = ReadSaveBytes(file, head + kSlotHeaderChunkOffset, kHeaderChunkSize + 2);
  if (FAILED(hr)) return hr;
  const BYTE* h = head + kSlotHeaderChunkOffset;
  if (Le32(h) != kTagHeader || !CrcHolds(h, kHeaderChunkSize + 2)) return SLOT_BROKEN();

  // Clearing first also provides the terminators: 36 of the 37 title bytes and 64 of the 65
  // comment bytes are copied, so the last one stays 0 even for a text of full length.
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->reserved, h + 4, 8);
  out->saveTime.dwLowDateTime = Le32(h + 12);
  out->saveTime.dwHighDateTime = Le32(h + 16);
  out->playTime = static_cast<ULONGLONG>(Le32(h + 24)) << 32 | Le32(h + 20);
  out->difficulty = h[28];
  out->clearCount = Le32(h + 29);
  std::memcpy(out->saveTitle, h + 33, kSlotTitleSize - 1);
  std::memcpy(out->comment, h + 69, kSlotCommentSize - 1);
  out->labelColor = Le32(h + 133);
  out->fileVersion = version;
  out->secondWord = second;

  // The thumbnails: each must lie inside the file, and together they must
  // end exactly at P, with the body pointer and the digest still to come.
  std::vector<BYTE> smallPng, largePng;
  DWORD l1 = 0, l2 = 0;
  // After the small picture there must still be room for L2 (4), the body pointer with its CRC (6)
  // and the digest (16), 26 bytes in all. For the large picture it is 22.
  hr = ReadThumbnailLength(file, fileSize, 4 + kBodyPointerSize + kSlotDigestSize, &l1);
  if (SUCCEEDED(hr)) hr = TakeThumbnailBytes(file, l1, decodeSmall ? &smallPng : nullptr);
  if (SUCCEEDED(hr))
    hr = ReadThumbnailLength(file, fileSize, kBodyPointerSize + kSlotDigestSize, &l2);
  if (FAILED(hr)) return hr;
  // 181 is the 173 bytes up to the first length plus the two 4-byte lengths. With start 0, L1 =
  // 1000 and L2 = 20000, P must be 21181. The 64-bit sum cannot wrap to match a small P.
  if (static_cast<ULONGLONG>(p) != start + 181 + static_cast<ULONGLONG>(l1) + l2)
    return SLOT_BROKEN();
  hr = TakeThumbnailBytes(file, l2, decodeLarge ? &largePng : nullptr);
  if (FAILED(hr)) return hr;
  // Decoding waits until both lengths and P have been confirmed.
  if (decodeSmall) {
    hr = DecodeThumbnail(smallPng, kSmallThumbnailWidth, kSmallThumbnailHeight, &pictures->small);
    if (FAILED(hr)) return hr;
  }
  if (decodeLarge) {
    hr = DecodeThumbnail(largePng, kLargeThumbnailWidth, kLargeThumbnailHeight, &pictures->large);
    if (FAILED(hr)) return hr;
  }
  if (bodyOffset != nullptr) *bodyOffset = p;
  return S_OK;
}

// Checks the body pointer at P: CRC 3 and the value P + 6.
HRESULT CheckBodyPointer(HANDLE file, DWORD p) {
  HRESULT hr = SeekTo(file, p);
  if (FAILED(hr)) return hr;
  BYTE bytes[kBodyPointerSize];
  hr = ReadSaveBytes(file, bytes, kBodyPointerSize);
  if (FAILED(hr)) return hr;
  if (!CrcHolds(bytes, kBodyPointerSize) ||
      static_cast<ULONGLONG>(Le32(bytes)) != static_cast<ULONGLONG>(p) + kBodyPointerSize) {
    return SLOT_BROKEN();
  }
  return S_OK;
}

// Feeds `length` bytes of the file from `from` on to the digest.
HRESULT DigestUpdate(HANDLE file, ULONGLONG from, ULONGLONG length, CMD5* md5) {
  // Refuses ranges that end beyond 0xFFFFFFFF; subtracting instead of adding keeps the test itself
  // from overflowing.
  if (from > 0xFFFFFFFFull || length > 0xFFFFFFFFull - from) return LOG_HR(E_FAIL);
  HRESULT hr = SeekTo(file, from);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> block(static_cast<size_t>(std::min<ULONGLONG>(length, kDigestBlock)));
  // 150000 bytes are read as 65536, 65536 and 18928. A length of 0 reads nothing and succeeds.
  // Afterwards the file stands right behind the range, which VerifySlotFileAt uses.
  while (length > 0) {
    const DWORD n = length < kDigestBlock ? static_cast<DWORD>(length) : kDigestBlock;
    hr = ReadSaveBytes(file, block.data(), n);
    if (FAILED(hr)) return hr;
    if (!md5->Update(block.data(), n)) return LOG_HR(E_FAIL);
    length -= n;
  }
  return S_OK;
}

// The MD5 of the first `length` bytes of the file, read from its start.
HRESULT DigestOf(HANDLE file, ULONGLONG length, BYTE* digest) {
  CMD5 md5;
  if (!md5.Init()) return LOG_HR(E_FAIL);
  const HRESULT hr = DigestUpdate(file, 0, length, &md5);
  if (FAILED(hr)) return hr;
  if (!md5.GetDigest(digest)) return LOG_HR(E_FAIL);
  return S_OK;
}

}  // namespace

SSlotHeader* GetSlotHeader() { return &g_slotHeader; }

void AddPlayTime(ULONGLONG milliseconds) {
  // A play time already above the limit is first brought down to it, so the subtraction on the
  // next line cannot wrap. With 3599999000 ms stored, 1000 ms remain, and adding 5000 stores
  // exactly 3600000000.
  const ULONGLONG now = g_slotHeader.playTime < kMaxPlayTime ? g_slotHeader.playTime : kMaxPlayTime;
  g_slotHeader.playTime = milliseconds >= kMaxPlayTime - now ? kMaxPlayTime : now + milliseconds;
}

BYTE GetDifficulty() { return g_slotHeader.difficulty; }

void SetDifficulty(DWORD difficulty) {
  g_slotHeader.difficulty = static_cast<BYTE>(difficulty >= 3 ? 2 : difficulty);
}

namespace {

// Runs before any encoding, because the row callback reads width x height pixels from the locked
// surface without checking bounds.
bool FitsThumbnail(CSSurface* surface, UINT width, UINT height) {
  return surface != nullptr && surface->GsGetWidth() >= width &&
         surface->GsGetFifthField() >= height && width != 0 && height != 0;
}

// Offsets 0 .. P - 1 of a slot file whose first byte lies at `start`: the
// header section with P in it, "HDR_", and the thumbnails when asked. The
// bytes are made in memory and written with one call.
HRESULT BuildSlotHeader(const SSlotHeader* header, const std::vector<BYTE>* thumbnails,
                        ULONGLONG start, std::vector<BYTE>* out) {
  if (start + kPlaceholderOffset >= 0x100000000ull) return LOG_HR(E_FAIL);
  CSaveWriteBuffer b;
  b.PutU32(kSaveMakerMagic);
  b.Put(kSaveProductId, sizeof kSaveProductId);
  b.BeginSection();
  b.PutU32(kSaveKindSlot);
  b.PutU32(kSlotFormatVersion);
  b.PutU32(kSlotSecondWord);
  b.PutU32(0);  // P, patched below
  b.EndSection();
  b.BeginSection();
  b.PutU32(kTagHeader);
  b.Put(header->reserved, 8);
  b.PutU32(header->saveTime.dwLowDateTime);
  b.PutU32(header->saveTime.dwHighDateTime);
  b.PutU32(static_cast<DWORD>(header->playTime));
  b.PutU32(static_cast<DWORD>(header->playTime >> 32));
  b.PutU8(header->difficulty);
  b.PutU32(header->clearCount);
  // Copied through a zeroed buffer so that bytes left behind the terminator in the record do not
  // reach the file. The field holds 36 bytes without a terminator; the reader adds it.
  char title[kSlotTitleSize - 1] = {};
  std::memcpy(title, header->saveTitle, strnlen(header->saveTitle, sizeof title));
  b.Put(title, sizeof title);
  char comment[kSlotCommentSize - 1] = {};
  std::memcpy(comment, header->comment, strnlen(header->comment, sizeof comment));
  b.Put(comment, sizeof comment);
  b.PutU32(header->labelColor);
  b.EndSection();
  *out = b.Bytes();
  if (thumbnails != nullptr) out->insert(out->end(), thumbnails->begin(), thumbnails->end());

  const ULONGLONG p = start + out->size();
  if (p >= 0x100000000ull) return LOG_HR(E_FAIL);
  PutLe32(out->data() + kPlaceholderOffset, static_cast<DWORD>(p));
  // EndSection computed CRC 1 while P was still 0, so it must be computed again after the patch:
  // over the 16 bytes from offset 16, stored at 32.
  StoreCrc(out->data() + kPlaceholderOffset + 4, out->data() + 16, 16);
  return S_OK;
}

// Both pictures of the surfaces, length-prefixed, into bytes (replaced).
HRESULT EncodeThumbnails(CSSurface* small, CSSurface* large, std::vector<BYTE>* bytes) {
  KP_FAIL_IF(!FitsThumbnail(small, kSmallThumbnailWidth, kSmallThumbnailHeight) ||
                 !FitsThumbnail(large, kLargeThumbnailWidth, kLargeThumbnailHeight),
             E_INVALIDARG);
  bytes->clear();
  HRESULT hr = AppendThumbnail(bytes, small, kSmallThumbnailWidth, kSmallThumbnailHeight);
  if (SUCCEEDED(hr))
    hr = AppendThumbnail(bytes, large, kLargeThumbnailWidth, kLargeThumbnailHeight);
  // If the large picture fails, the small one already encoded is discarded too, so no half pair
  // remains.
  if (FAILED(hr)) bytes->clear();
  return hr;
}

// True for two length-prefixed pictures that fill the bytes exactly.
bool HoldsTwoPictures(const std::vector<BYTE>& bytes) {
  // Below 8 bytes there is no room for two lengths, and the subtractions that follow would wrap.
  if (bytes.size() < 8) return false;
  const ULONGLONG first = Le32(bytes.data());
  if (first > bytes.size() - 8) return false;
  // With lengths 100 and 50 the size must be 158: the second length is read at 104 and compared
  // with 158 - 8 - 100 = 50. Only the lengths are checked, not whether the bytes are valid PNGs.
  return Le32(bytes.data() + 4 + first) == bytes.size() - 8 - first;
}

}  // namespace

HRESULT EncodeSlotThumbnails(CSSurface* small, CSSurface* large, SSlotThumbnailImages* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  KP_RETURN_IF_FAILED(EncodeThumbnails(small, large, &out->bytes));
  return S_OK;
}

HRESULT WriteThumbnail(HANDLE file, CSSurface* surface, UINT width, UINT height) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || !FitsThumbnail(surface, width, height), E_INVALIDARG);
  std::vector<BYTE> bytes;
  const HRESULT hr = AppendThumbnail(&bytes, surface, width, height);
  if (FAILED(hr)) return hr;
  return WriteSaveBytes(file, bytes.data(), bytes.size());
}

HRESULT WriteSlotHeader(HANDLE file, const SSlotHeader* header, bool withThumbnails,
                        CSSurface* small, CSSurface* large) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || header == nullptr, E_INVALIDARG);
  std::vector<BYTE> thumbnails;
  // Both pictures are encoded before the first byte is written, so an unusable surface leaves the
  // file untouched.
  if (withThumbnails) {
    const HRESULT hr = EncodeThumbnails(small, large, &thumbnails);
    if (FAILED(hr)) return hr;
  }
  ULONGLONG start = 0;
  std::vector<BYTE> bytes;
  HRESULT hr = Tell(file, &start);
  if (SUCCEEDED(hr))
    hr = BuildSlotHeader(header, withThumbnails ? &thumbnails : nullptr, start, &bytes);
  if (FAILED(hr)) return hr;
  return WriteSaveBytes(file, bytes.data(), bytes.size());
}

HRESULT WriteSlotFileTo(HANDLE file, const SSlotHeader* header,
                        const SSlotThumbnailImages& thumbnails) {
  KP_FAIL_IF(header == nullptr || !IsValidSaveHandle(file) || !HoldsTwoPictures(thumbnails.bytes),
             E_INVALIDARG);
  CTaskController* controller = GetTaskController();
  // Tested before anything is written, since without a root task nobody could supply the body.
  KP_FAIL_IF(controller == nullptr || controller->GetRoot() == nullptr, kSaveErrorMissing);
  // The header, the thumbnails and the body pointer (P + 6) go out with one
  // write, and are fed to the digest as they are.
  ULONGLONG start = 0;
  std::vector<BYTE> bytes;
  HRESULT hr = Tell(file, &start);
  if (SUCCEEDED(hr)) hr = BuildSlotHeader(header, &thumbnails.bytes, start, &bytes);
  if (FAILED(hr)) return hr;
  const ULONGLONG p = start + bytes.size();
  if (p + kBodyPointerSize >= 0x100000000ull) return LOG_HR(E_FAIL);
  BYTE pointer[kBodyPointerSize];
  PutLe32(pointer, static_cast<DWORD>(p + kBodyPointerSize));
  // CRC 3 covers only the four bytes of the pointer value.
  StoreCrc(pointer + 4, pointer, 4);
  bytes.insert(bytes.end(), pointer, pointer + kBodyPointerSize);
  hr = WriteSaveBytes(file, bytes.data(), bytes.size());
  if (FAILED(hr)) return hr;
  CMD5 md5;
  KP_FAIL_IF(!md5.Init(), E_FAIL);
  if (start != 0) {
    // Bytes before the slot are the file's own: read back like the body.
    hr = DigestUpdate(file, 0, start, &md5);
    if (FAILED(hr)) return hr;
  }
  KP_FAIL_IF(!md5.Update(bytes.data(), static_cast<DWORD>(bytes.size())), E_FAIL);
  const ULONGLONG bodyStart = start + bytes.size();

  // The running part writes its state at the file's position.
  KP_RETURN_IF_FAILED(controller->SendRequest(file));

  // The digest of the body as the file holds it, read back.
  ULONGLONG size = 0;
  // The root task does not report how much it wrote, so the body's extent is taken from the end of
  // the file. This is also why the handle must be readable as well as writable.
  hr = SeekTo(file, 0, FILE_END);
  if (SUCCEEDED(hr)) hr = Tell(file, &size);
  // A file shorter than the part already written would make the body length below wrap to a huge
  // number.
  if (SUCCEEDED(hr) && size < bodyStart) hr = LOG_HR(E_FAIL);
  if (SUCCEEDED(hr)) hr = DigestUpdate(file, bodyStart, size - bodyStart, &md5);
  BYTE digest[kSlotDigestSize];
  if (SUCCEEDED(hr) && !md5.GetDigest(digest)) hr = LOG_HR(E_FAIL);
  if (SUCCEEDED(hr)) hr = SeekTo(file, size);
  if (SUCCEEDED(hr)) hr = WriteSaveBytes(file, digest, kSlotDigestSize);
  return hr;
}

HRESULT WriteSlotFileTo(HANDLE file, const SSlotHeader* header, CSSurface* small,
                        CSSurface* large) {
  KP_FAIL_IF(header == nullptr || !IsValidSaveHandle(file), E_INVALIDARG);
  CTaskController* controller = GetTaskController();
  // Repeats the check of the overload called below, so that the pictures are not encoded in vain
  // when there is no root task.
  KP_FAIL_IF(controller == nullptr || controller->GetRoot() == nullptr, kSaveErrorMissing);
  SSlotThumbnailImages thumbnails;
  KP_RETURN_IF_FAILED(EncodeSlotThumbnails(small, large, &thumbnails));
  return WriteSlotFileTo(file, header, thumbnails);
}

HRESULT WriteSlotFileAt(const char* path, const SSlotHeader* header,
                        const SSlotThumbnailImages& thumbnails) {
  KP_FAIL_IF(path == nullptr || header == nullptr || !HoldsTwoPictures(thumbnails.bytes),
             E_INVALIDARG);
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF(controller == nullptr || controller->GetRoot() == nullptr, kSaveErrorMissing);
  // The arguments are checked first, so a bad call never starts on a file. Read access is
  // requested along with write access because WriteSlotFileTo reads the body back for the digest.
  return WriteFileSafely(
      path, [&](HANDLE file) { return WriteSlotFileTo(file, header, thumbnails); },
      SafeSaveAccess::kReadWrite);
}

HRESULT WriteSlotFileAt(const char* path, const SSlotHeader* header, CSSurface* small,
                        CSSurface* large) {
  KP_FAIL_IF(path == nullptr || header == nullptr, E_INVALIDARG);
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF(controller == nullptr || controller->GetRoot() == nullptr, kSaveErrorMissing);
  SSlotThumbnailImages thumbnails;
  KP_RETURN_IF_FAILED(EncodeSlotThumbnails(small, large, &thumbnails));
  return WriteSlotFileAt(path, header, thumbnails);
}

HRESULT ReadSlotHeader(HANDLE file, SSlotHeader* header, bool withThumbnails, CSSurface* small,
                       CSSurface* large, DWORD* bodyOffset) {
  KP_FAIL_IF(!IsValidSaveHandle(file) || header == nullptr, E_INVALIDARG);
  SSlotHeader read;
  SPictures pictures;
  // A null surface means its PNG is skipped by length and not decoded, so damage inside that
  // picture goes unnoticed here.
  const bool decodeSmall = withThumbnails && small != nullptr;
  const bool decodeLarge = withThumbnails && large != nullptr;
  // Parsing fills only locals, apart from bodyOffset, and decodes both pictures before either
  // surface is touched. The record is assigned last, after the surfaces have taken their pixels.
  HRESULT hr = ParseSlotHeader(file, &read, decodeSmall, decodeLarge, &pictures, bodyOffset);
  if (FAILED(hr)) return hr;
  if (decodeSmall) {
    hr = StoreThumbnail(small, pictures.small, kSmallThumbnailWidth, kSmallThumbnailHeight);
    if (FAILED(hr)) return hr;
  }
  if (decodeLarge) {
    hr = StoreThumbnail(large, pictures.large, kLargeThumbnailWidth, kLargeThumbnailHeight);
    if (FAILED(hr)) return hr;
  }
  *header = read;
  return S_OK;
}

HRESULT ReadThumbnail(HANDLE file, CSSurface* surface, UINT width, UINT height) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  ULONGLONG fileSize = 0;
  DWORD length = 0;
  HRESULT hr = SizeOf(file, &fileSize);
  // Passes 0 for the bytes that must follow: a single picture may end the file.
  if (SUCCEEDED(hr)) hr = ReadThumbnailLength(file, fileSize, 0, &length);
  std::vector<BYTE> png;
  if (SUCCEEDED(hr)) hr = TakeThumbnailBytes(file, length, surface != nullptr ? &png : nullptr);
  if (FAILED(hr) || surface == nullptr) return hr;
  std::vector<DWORD> argb;
  hr = DecodeThumbnail(png, width, height, &argb);
  if (FAILED(hr)) return hr;
  return StoreThumbnail(surface, argb, width, height);
}

HRESULT VerifySlotFileAt(const char* path) {
  KP_FAIL_IF(path == nullptr, E_INVALIDARG);
  HRESULT hr = S_OK;
  HANDLE file = OpenForReading(path, &hr);
  if (FAILED(hr)) return hr;
  ULONGLONG size = 0;
  hr = SizeOf(file, &size);
  if (SUCCEEDED(hr) && size < kSlotDigestSize) hr = SLOT_BROKEN();
  BYTE digest[kSlotDigestSize], stored[kSlotDigestSize];
  // The digest covers everything except the last 16 bytes. Hashing leaves the file exactly at
  // those bytes, so the stored digest is read next without a seek.
  if (SUCCEEDED(hr)) hr = DigestOf(file, size - kSlotDigestSize, digest);
  if (SUCCEEDED(hr)) hr = ReadSaveBytes(file, stored, kSlotDigestSize);
  if (SUCCEEDED(hr) && std::memcmp(digest, stored, kSlotDigestSize) != 0) hr = SLOT_BROKEN();
  // The header is parsed from the current position, so the file goes back to its start first.
  // Every step is skipped after a failure, and all paths meet at CloseHandle.
  if (SUCCEEDED(hr)) hr = SeekTo(file, 0);
  SSlotHeader scratch;
  if (SUCCEEDED(hr)) hr = ReadSlotHeader(file, &scratch, false, nullptr, nullptr, nullptr);
  CloseHandle(file);
  return hr;
}

namespace {

// Opens the file and checks its header and body pointer, leaving it at the
// first body chunk; the handle is closed on failure.
HRESULT OpenCheckedSlot(const char* path, HANDLE* out) {
  HRESULT hr = S_OK;
  HANDLE file = OpenForReading(path, &hr);
  if (FAILED(hr)) return hr;
  SSlotHeader scratch;
  DWORD p = 0;
  hr = ReadSlotHeader(file, &scratch, false, nullptr, nullptr, &p);
  if (SUCCEEDED(hr)) hr = CheckBodyPointer(file, p);
  if (FAILED(hr)) {
    CloseHandle(file);
    return hr;
  }
  *out = file;
  return S_OK;
}

}  // namespace

HRESULT OpenSlotBodyAt(const char* path, HANDLE* out) {
  KP_FAIL_IF(path == nullptr || out == nullptr, E_INVALIDARG);
  *out = INVALID_HANDLE_VALUE;
  return OpenCheckedSlot(path, out);
}

HRESULT ReadSlotHeaderAt(const char* path, SSlotHeader* header, CSSurface* small,
                         CSSurface* large) {
  KP_FAIL_IF(path == nullptr || header == nullptr, E_INVALIDARG);
  // The body section is checked before anything is stored.
  HANDLE file = INVALID_HANDLE_VALUE;
  HRESULT hr = OpenCheckedSlot(path, &file);
  if (FAILED(hr)) return hr;
  // The first pass used a scratch record and left the file at the body, so the header is parsed a
  // second time from 0, now with the caller's record and surfaces.
  hr = SeekTo(file, 0);
  if (SUCCEEDED(hr)) hr = ReadSlotHeader(file, header, true, small, large, nullptr);
  CloseHandle(file);
  return hr;
}
