/*
 * Reads GAF4 picture files: opens one from a path or handle, checks and unscrambles its records,
 * and decodes or copies out single pictures. Opening checks the header and keeps the picture
 * count, filler lengths and index key; later calls find their picture through the offset table and
 * walk its chunks into a directory. Decoding hands a stream to the PNG or JPEG loader, which
 * fetches bytes through callbacks on this object. These share one file position and one pair of
 * stream bounds, so operations on a loader must not overlap. The picture key is set separately and
 * must be present before a picture is read.
 */
#include "Lib/user/gaf004/Gaf004Loader.h"

#include <cstring>
#include <new>

#include "Lib/app/Crc16.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "win32/Win32.h"

// A failure where it arises: "error" at this line, then the code.
#define GAF4_ERROR(code) (LOG_ERROR_HERE(), static_cast<ImageResult>(code))
// A failure of a step passed on: "gr=%u" at this line (a cancellation is
// traced as "cancel" instead), then the code.
#define GAF4_PASS(code) PassOn(KP_HERE, (code))

namespace {

// A pixel record over a destination's buffer: its alpha mask, its colour
// masks too when colours, filled from the given channel (-1: every one).
SImageDestination PixelRecordFor(const SGaf4Destination& d, bool colours, INT channel) {
  // Clearing the record first leaves the colour masks at 0 for an alpha pass, which marks those
  // channels as not wanted.
  SImageDestination r;
  memset(&r, 0, sizeof r);
  r.size = sizeof r;
  r.bits = d.bits;
  r.pitch = d.pitch;
  r.kind = IMAGE_DEST_PIXELS;
  r.bytesPerPixel = d.bytesPerPixel;
  if (colours) {
    r.redMask = d.redMask;
    r.greenMask = d.greenMask;
    r.blueMask = d.blueMask;
  }
  r.alphaMask = d.alphaMask;
  r.channel = channel;
  return r;
}

// Hands the code back unchanged, so it serves both in a return statement and as a plain logging
// call where the caller already holds the result. A cancellation is not an error and is logged at
// trace level only.
ImageResult PassOn(const SourceLocation* location, ImageResult code) {
  if (code == IMAGE_E_CANCELLED) {
    LogPrintf(location, LOG_LEVEL_TRACE, "cancel");
  } else {
    LogPrintf(location, LOG_LEVEL_ERROR, "gr=%u", code);
  }
  return code;
}

// Takes the place of a null progress function, so that the decoding code can call it without a
// test; 0 means go on.
UINT NeverCancel(void*) { return 0; }

UINT NoRowFunction(UINT, UINT, void*) { return 0; }

// Asks the progress function; true (and "cancel" traced) when it cancels.
#define GAF4_CANCELLED(progress, data) \
  ((progress)(data) != 0 && (LogPrintf(KP_HERE, LOG_LEVEL_TRACE, "cancel"), true))

// Position 0 can mean "absent" because a chunk body lies behind the file header and so is never at
// 0; directories are cleared to zero before they are filled. An empty chunk counts as absent too.
bool IsPresent(const SGaf4ChunkPlace& place) { return place.position != 0 && place.length != 0; }

// Largest absolute position that chunk directories can report.
constexpr ULONGLONG kMaxPosition = 0xFFFFFFFFull;
// Largest number of destinations one decode takes.
constexpr UINT kMaxDestinations = 0x01000000u;

}  // namespace

CGaf004Loader::CGaf004Loader()
    : m_file(INVALID_HANDLE_VALUE),
      m_decodeIndex(0),
      m_destinations(nullptr),
      m_destinationCount(0),
      m_rowFunction(nullptr),
      m_rowData(nullptr),
      m_streamStart(0),
      m_streamEnd(0),
      m_base(0),
      m_ownsHandle(false),
      m_pictureKey(nullptr),
      m_pictureKeyLength(0),
      m_indexKey(nullptr),
      m_indexKeyLength(0),
      m_filler1(0),
      m_filler2(0),
      m_fileSize(0),
      m_position(0) {
  // The size field stays set from here on; Close keeps it while clearing the rest.
  memset(&m_contents, 0, sizeof m_contents);
  m_contents.size = sizeof m_contents;
}

CGaf004Loader::~CGaf004Loader() {
  // Close leaves the picture key alone, so the key needs a release of its own.
  Close();
  ClearKey();
}

// --- Keys ---------------------------------------------------------------------------

ImageResult CGaf004Loader::SetKey(const BYTE* key, UINT length) {
  // A key of one byte would reduce every position modulo 0.
  if (!key || length < 2) return GAF4_ERROR(IMAGE_E_INVALIDARG);
  // The old key goes first: if the allocation below fails, the loader is left with no key, not
  // with the former one.
  ClearKey();
  m_pictureKey = new (std::nothrow) BYTE[length];
  if (!m_pictureKey) return GAF4_ERROR(IMAGE_E_OUTOFMEMORY);
  memcpy(m_pictureKey, key, length);
  m_pictureKeyLength = length;
  return IMAGE_OK;
}

// Kept apart from Close so that a key can be set before a file is opened and stays in force over
// several files.
void CGaf004Loader::ClearKey() {
  delete[] m_pictureKey;
  m_pictureKey = nullptr;
  m_pictureKeyLength = 0;
}

// --- Opening and closing ---------------------------------------------------------------

ImageResult CGaf004Loader::OpenHandle(HANDLE file, const BYTE* openKey, UINT openKeyLength) {
  Close();
  if (file == INVALID_HANDLE_VALUE) return GAF4_ERROR(IMAGE_E_INVALID_DATA);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // The data may start in the middle of a larger file: the handle's current position becomes the
  // base from which the format's offsets and key positions count.
  LARGE_INTEGER position;
  if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return GAF4_ERROR(IMAGE_E_SEEK);
  // Positions of the format are 32-bit.
  if (position.QuadPart < 0 || static_cast<ULONGLONG>(position.QuadPart) > kMaxPosition)
    return GAF4_ERROR(IMAGE_E_SEEK);
  m_file = file;
  // The handle stays the caller's: Close will forget it without closing it, also when opening
  // fails.
  m_ownsHandle = false;
  m_base = static_cast<DWORD>(position.QuadPart);
  m_position = m_base;
  return OpenCommon(openKey, openKeyLength);
}

ImageResult CGaf004Loader::OpenFile(const char* path, const BYTE* openKey, UINT openKeyLength) {
  // The file open so far is given up even when the new path turns out to be unusable.
  Close();
  if (!path) return GAF4_ERROR(IMAGE_E_INVALIDARG);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // GetLastError has to be read before another system call can replace it. Errors without a case
    // of their own, a missing folder among them, become the general open failure.
    switch (GetLastError()) {
      case 2: return GAF4_ERROR(IMAGE_E_FILE_NOT_FOUND);
      case 5: return GAF4_ERROR(IMAGE_E_ACCESS_DENIED);
      case 32: return GAF4_ERROR(IMAGE_E_SHARING_VIOLATION);
      default: return GAF4_ERROR(IMAGE_E_OPEN_FAILED);
    }
  }
  m_file = file;
  m_ownsHandle = true;
  m_base = 0;
  m_position = 0;
  return OpenCommon(openKey, openKeyLength);
}

ImageResult CGaf004Loader::OpenCommon(const BYTE* openKey, UINT openKeyLength) {
  LARGE_INTEGER size;
  ImageResult result = IMAGE_OK;
  if (!GetFileSizeEx(m_file, &size) || size.QuadPart < 0) {
    result = GAF4_ERROR(IMAGE_E_SEEK);
  } else {
    // This is the size of the whole file, not of the part after the base, so it is compared with
    // absolute positions throughout.
    m_fileSize = static_cast<ULONGLONG>(size.QuadPart);
    // The header is read into a local record and copied to the member only on success, so a failed
    // open publishes no half-filled contents.
    SGaf4ContentsInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    result = ReadHeader(openKey, openKeyLength, &info);
    if (result == IMAGE_OK) {
      m_contents = info;
      return IMAGE_OK;
    }
  }
  // Closes the handle if OpenFile made it and undoes what ReadHeader may have stored.
  Close();
  return GAF4_PASS(result);
}

// Reads the header in file order while one CRC runs over the stored bytes. The offset table is
// only checked here, not kept; FindPicture reads its entries one at a time.
ImageResult CGaf004Loader::ReadHeader(const BYTE* openKey, UINT openKeyLength,
                                      SGaf4ContentsInfo* info) {
  ImageResult result = SeekTo(m_base);
  if (result != IMAGE_OK) return result;
  WORD crc = 0;
  BYTE fixed[kGaf4FixedHeaderSize];
  BYTE* const magic = fixed;
  BYTE* const version = fixed + 4;
  BYTE* const block = fixed + 6;
  BYTE* const count = fixed + 6 + kGaf4HeaderBlockSize;

  // Magic and version are read and judged on their own, so a foreign or differently versioned file
  // is reported as such before a missing key or a short header is.
  if ((result = ReadExact(magic, 4)) != IMAGE_OK) return result;
  Crc16Update(magic, 4, &crc);
  if (memcmp(magic, kGaf4Magic, 4) != 0) return GAF4_ERROR(IMAGE_E_BROKEN_FILE);
  if ((result = ReadExact(version, 2)) != IMAGE_OK) return result;
  Crc16Update(version, 2, &crc);
  info->version = static_cast<UINT>(version[0] | (version[1] << 8));
  if (info->version != kGaf4FormatVersion) return GAF4_ERROR(IMAGE_E_FORMAT_VERSION);
  // An open key of one byte cannot scramble: it counts as no key.
  if (!openKey || openKeyLength < 2) return GAF4_ERROR(IMAGE_E_NO_KEY);
  if ((result = ReadExact(block, kGaf4HeaderBlockSize + 4)) != IMAGE_OK) return result;
  Crc16Update(block, kGaf4HeaderBlockSize + 4, &crc);
  // Not to be relied on before the size test and the CRC below have passed.
  const DWORD pictureCount = GetLe32(count);

  DWORD filler1 = 0, filler2 = 0;
  Gaf4DeriveFillerLengths(openKey, openKeyLength, &filler1, &filler2);
  // The rest of the header must lie inside the file before anything is sized by it.
  const ULONGLONG rest = static_cast<ULONGLONG>(filler1) + 4ull * pictureCount + filler2 + 2;
  // With base 0, 2 pictures and fillers of 10 and 20 bytes, rest is 10 + 8 + 20 + 2 = 40 and end
  // is 74 + 40 = 114. The count is multiplied in 64 bits, because 0x40000000 pictures would wrap
  // to 0 in 32.
  const ULONGLONG end = m_base + kGaf4FixedHeaderSize + rest;
  if (end > m_fileSize || end > kMaxPosition) return GAF4_ERROR(IMAGE_E_BROKEN_FILE);

  BYTE buffer[4096];
  // Fillers, table and the closing CRC pass through a fixed buffer, so a large picture count costs
  // no memory here.
  for (ULONGLONG left = rest; left > 0;) {
    DWORD part = static_cast<DWORD>(left < sizeof buffer ? left : sizeof buffer);
    if ((result = ReadExact(buffer, part)) != IMAGE_OK) return result;
    Crc16Update(buffer, part, &crc);
    left -= part;
  }
  // The stored CRC was run through as well, which brings an undamaged header to 0; no separate
  // comparison is needed.
  if (crc != 0) return GAF4_ERROR(IMAGE_E_BROKEN_FILE);

  memcpy(info->headerBlock, block, kGaf4HeaderBlockSize);
  info->pictureCount = pictureCount;
  delete[] m_indexKey;
  m_indexKey = nullptr;
  m_indexKeyLength = 0;
  // Without pictures the index key stays null, and FindPicture refuses each index before it would
  // need the key.
  if (pictureCount) {
    const DWORD length = 4 * pictureCount;  // bounded by 32-bit positions above
    m_indexKey = new (std::nothrow) BYTE[length];
    if (!m_indexKey) return GAF4_ERROR(IMAGE_E_OUTOFMEMORY);
    Gaf4ExpandIndexKey(openKey, openKeyLength, m_indexKey, length);
    m_indexKeyLength = length;
  }
  // Saved for FindPicture, which needs the first length to locate the offset table.
  m_filler1 = filler1;
  m_filler2 = filler2;
  return IMAGE_OK;
}

// Can be called when nothing is open: the handle test then fails and the deletes act on null. The
// open functions and the destructor rely on that. The picture key is kept.
void CGaf004Loader::Close() {
  if (m_file != INVALID_HANDLE_VALUE && m_ownsHandle) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  m_ownsHandle = false;
  const UINT size = m_contents.size;
  memset(&m_contents, 0, sizeof m_contents);
  m_contents.size = size;
  delete[] m_indexKey;
  m_indexKey = nullptr;
  m_indexKeyLength = 0;
  m_filler1 = 0;
  m_filler2 = 0;
  m_fileSize = 0;
  m_position = 0;
  m_streamStart = 0;
  m_streamEnd = 0;
}

// The 0 for a closed loader also makes DecodePerPixel refuse each index without a check of its
// own.
UINT CGaf004Loader::GetPictureCount() { return IsOpen() ? m_contents.pictureCount : 0; }

ImageResult CGaf004Loader::GetContentsInfo(SGaf4ContentsInfo* info) {
  if (!info) return GAF4_ERROR(IMAGE_E_INVALIDARG);
  // The caller must fill in size beforehand; a record of another layout is refused before anything
  // is written to it. With no file open the call succeeds and gives zeros.
  if (info->size != sizeof(SGaf4ContentsInfo)) return GAF4_ERROR(IMAGE_E_RECORD_SIZE);
  *info = m_contents;
  info->size = sizeof(SGaf4ContentsInfo);
  return IMAGE_OK;
}

// --- File access ----------------------------------------------------------------------

ImageResult CGaf004Loader::SeekTo(ULONGLONG position) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(m_file, distance, nullptr, FILE_BEGIN)) return GAF4_ERROR(IMAGE_E_SEEK);
  // m_position mirrors the file pointer and changes only after the seek has worked. Unscrambling
  // takes its key index from it, so moving the file pointer by other means would garble what is
  // read next.
  m_position = position;
  return IMAGE_OK;
}

ImageResult CGaf004Loader::ReadExact(void* buffer, DWORD length) {
  DWORD read = 0;
  if (!ReadFile(m_file, buffer, length, &read, nullptr)) return GAF4_ERROR(IMAGE_E_READ);
  // Counted before the length test: a short read is a failure, but it has moved the file pointer
  // all the same.
  m_position += read;
  if (read != length) return GAF4_ERROR(IMAGE_E_READ);
  return IMAGE_OK;
}

// Reads stored bytes of a picture record, through a running CRC when given.
ImageResult CGaf004Loader::ReadPictureBytes(void* buffer, DWORD length, WORD* crc) {
  // The CRCs cover the bytes as stored, so the caller has to check first and unscramble
  // afterwards. The buffer is still scrambled on return.
  ImageResult result = ReadExact(buffer, length);
  if (result == IMAGE_OK && crc) Crc16Update(buffer, length, crc);
  return result;
}

void CGaf004Loader::Unscramble(BYTE* bytes, size_t count, ULONGLONG absolutePosition) const {
  // The key position counts from the start of the GAF4 data: with base 1000, the byte at file
  // position 1100 is number 100. Without a picture key the bytes stay as they are.
  Gaf4XorByPosition(bytes, count, absolutePosition - m_base, m_pictureKey, m_pictureKeyLength);
}

// --- Pictures and their chunk directories ------------------------------------------------

ImageResult CGaf004Loader::FindPicture(UINT index) {
  // On success the file stands at the picture's data-set header, with m_position to match;
  // ReadChunkDirectory goes on reading from there.
  if (!IsOpen()) return GAF4_ERROR(IMAGE_E_NOT_OPEN);
  if (index >= m_contents.pictureCount) return GAF4_ERROR(IMAGE_E_OUT_OF_RANGE);
  // The table follows the first filler, 4 bytes to an entry: with a filler of 10 bytes, entry 2
  // lies at 74 + 10 + 8 = 92.
  const ULONGLONG entry = kGaf4FixedHeaderSize + m_filler1 + 4ull * index;
  ImageResult result = SeekTo(m_base + entry);
  if (result != IMAGE_OK) return result;
  BYTE bytes[4];
  if ((result = ReadExact(bytes, 4)) != IMAGE_OK) return result;
  // entry is already relative to the base, so it goes in as the key position without a
  // subtraction.
  Gaf4XorByPosition(bytes, 4, entry, m_indexKey, m_indexKeyLength);
  // Table offsets count from the base as well. The sum is made in 64 bits so that it cannot wrap
  // past the tests below.
  const ULONGLONG record = static_cast<ULONGLONG>(m_base) + GetLe32(bytes);
  // The data-set header must lie inside the file.
  if (record + 10 > m_fileSize || record + 10 > kMaxPosition)
    return GAF4_ERROR(IMAGE_E_BROKEN_FILE);
  return SeekTo(record);
}

ImageResult CGaf004Loader::ReadCodingWord(UINT* word) {
  BYTE bytes[6];
  WORD crc = 0;
  // Reading moves m_position, so the position of the first byte has to be noted beforehand for the
  // unscrambling. The other readers do the same.
  const ULONGLONG at = m_position;
  ImageResult result = ReadPictureBytes(bytes, 6, &crc);
  if (result != IMAGE_OK) return result;
  if (crc != 0) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
  // Only the word itself is scrambled; the two CRC bytes after it are stored plain.
  Unscramble(bytes, 4, at);
  *word = GetLe32(bytes);
  // These bits being 0 in the file leaves room for kGaf4CodingAlphaBit, which ReadStreamInfo adds
  // to its report.
  if (*word & kGaf4CodingLowMask) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
  return IMAGE_OK;
}

// Walks all chunks of one picture and notes where the useful ones lie. The first chunk of a kind
// counts, up to three file tags are taken, and other chunks are stepped over. The result is copied
// out only after the whole walk has succeeded.
ImageResult CGaf004Loader::ReadChunkDirectory(UINT index, SGaf4ChunkDirectory* directory) {
  ImageResult result = FindPicture(index);
  if (result != IMAGE_OK) return result;
  // Tested after FindPicture, so a closed file or a bad index is reported ahead of a missing key.
  if (!m_pictureKey) return GAF4_ERROR(IMAGE_E_NO_KEY);

  BYTE header[10];
  WORD crc = 0;
  ULONGLONG at = m_position;
  if ((result = ReadPictureBytes(header, 10, &crc)) != IMAGE_OK) return result;
  if (crc != 0) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
  Unscramble(header, 8, at);
  const DWORD chunkCount = GetLe32(header + 4);
  // A wrong picture key shows up here: the CRC covers stored bytes and passes with it, but the tag
  // does not come out as "DSET".
  if (GetLe32(header) != kGaf4TagDataSet || chunkCount > kGaf4MaxChunkValue)
    return GAF4_ERROR(IMAGE_E_BROKEN_DATA);

  SGaf4ChunkDirectory d;
  memset(&d, 0, sizeof d);
  // An ordinal of -1 means that the picture has no such chunk.
  d.pictureOrdinal = d.alphaOrdinal = d.mosaicOrdinal = -1;
  // Counts the picture, alpha and mosaic chunks that are taken, in file order. A mosaic, a comment
  // and then a picture give the mosaic 0 and the picture 1; the comment gets no number.
  INT ordinal = 0;
  for (DWORD i = 0; i < chunkCount; ++i) {
    crc = 0;
    at = m_position;
    if ((result = ReadPictureBytes(header, 10, &crc)) != IMAGE_OK) return result;
    if (crc != 0) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
    Unscramble(header, 8, at);
    const DWORD tag = GetLe32(header);
    const DWORD length = GetLe32(header + 4);
    if (length > kGaf4MaxChunkValue) return GAF4_ERROR(IMAGE_E_BROKEN_FILE);
    // The file now stands behind the 10-byte chunk header, at the first byte of the body.
    const ULONGLONG body = m_position;
    // The body must lie inside the file, at a position the directory can hold.
    if (body + length > m_fileSize || body + length > kMaxPosition)
      return GAF4_ERROR(IMAGE_E_BROKEN_FILE);
    SGaf4ChunkPlace place = {static_cast<UINT>(body), length};
    if ((tag == kGaf4TagPicture && !d.picture.position) ||
        (tag == kGaf4TagAlpha && !d.alpha.position)) {
      // Coding word and its CRC at least.
      if (length < kGaf4MinStreamChunk) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
      // The length is known to be at least 6 from here on. ReadStream and ReadStreamInfo subtract
      // those 6 bytes and would wrap below zero without this guarantee.
      UINT word = 0;
      if ((result = ReadCodingWord(&word)) != IMAGE_OK) return result;
      if (tag == kGaf4TagPicture) {
        d.picture = place;
        d.pictureCoding = word;
        d.pictureOrdinal = ordinal++;
      } else {
        d.alpha = place;
        d.alphaCoding = word;
        d.alphaOrdinal = ordinal++;
      }
    } else if (tag == kGaf4TagMosaic && !d.mosaic.position) {
      d.mosaic = place;
      d.mosaicOrdinal = ordinal++;
    } else if (tag == kGaf4TagComment && !d.comment.position) {
      // ReadComment subtracts the two CRC bytes from the length, so a shorter chunk must not reach
      // the directory. The same holds for file tags below.
      if (length < kGaf4MinTextChunk) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
      d.comment = place;
    } else if (tag == kGaf4TagFileTag && d.fileTagCount < 3) {
      if (length < kGaf4MinTextChunk) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
      d.fileTags[d.fileTagCount++] = place;
    }
    // Seeks from the start of the body, not from the current position, because a stream chunk has
    // already had its coding word read.
    if ((result = SeekTo(body + length)) != IMAGE_OK) return result;
  }
  *directory = d;
  return IMAGE_OK;
}

// Sets the range that the read and rewind callbacks work in; it has to be called before a stream
// loader fetches data. The coding word and its CRC are left out: a chunk at 200 with 106 bytes
// gives 206 up to, but not including, 306.
void CGaf004Loader::SetStream(const SGaf4ChunkPlace& place) {
  m_streamStart = static_cast<ULONGLONG>(place.position) + 6;
  m_streamEnd = static_cast<ULONGLONG>(place.position) + place.length;
}

// Picks the loader by bits 16 to 19 of the coding word and gives it this object as user pointer,
// through which the callbacks find the file and the bounds. The bounds themselves are the caller's
// task.
ImageResult CGaf004Loader::SetupStreamLoader(UINT codingWord) {
  ImageResult result;
  switch (codingWord & kGaf4CodingMask) {
    case kGaf4CodingPng: result = m_png.Setup(PngRead, Rewind, 0, 0, this); break;
    case kGaf4CodingJpeg: result = m_jpeg.Setup(JpegRead, Rewind, 0, 0, this); break;
    default: return GAF4_ERROR(IMAGE_E_UNSUPPORTED_CODING);
  }
  if (result != IMAGE_OK) return GAF4_PASS(result);
  return IMAGE_OK;
}

ImageResult CGaf004Loader::ReadStreamInfo(const SGaf4ChunkPlace& place, SGaf4StreamInfo* info) {
  // A missing chunk is no failure: the caller gets OK and a record of zeros, which is how
  // GetPictureInfo reports a picture without an alpha stream.
  memset(info, 0, sizeof *info);
  if (!IsPresent(place) || place.length <= 5) return IMAGE_OK;
  ImageResult result = SeekTo(place.position);
  if (result != IMAGE_OK) return result;
  UINT word = 0;
  if ((result = ReadCodingWord(&word)) != IMAGE_OK) return result;
  // Placed before the loader is set up, since its callbacks may read only within these bounds. The
  // call replaces the bounds of an earlier stream.
  SetStream(place);
  if ((result = SetupStreamLoader(word)) != IMAGE_OK) return result;
  UINT width, height, kind;
  if ((word & kGaf4CodingMask) == kGaf4CodingPng) {
    if ((result = m_png.ReadInfo()) != IMAGE_OK) return GAF4_PASS(result);
    width = m_png.GetWidth();
    height = m_png.GetHeight();
    kind = m_png.GetColorType();
    // In PNG colour types the bit of value 4 stands for an alpha channel: types 4 and 6 have it.
    // Only the local copy of the word changes, so the coding word in the directory stays as
    // stored.
    if (kind & 4) word |= kGaf4CodingAlphaBit;
  } else {
    if ((result = m_jpeg.ReadInfo()) != IMAGE_OK) return GAF4_PASS(result);
    width = m_jpeg.GetWidth();
    height = m_jpeg.GetHeight();
    kind = m_jpeg.GetColorSpace();
  }
  // The length of the coded data alone, which is also the buffer size that ReadPictureStream and
  // ReadAlphaStream ask for.
  info->dataLength = place.length - 6;
  info->width = width;
  info->height = height;
  info->codingWord = word;
  info->kind = kind;
  return IMAGE_OK;
}

ImageResult CGaf004Loader::GetPictureInfo(UINT index, SGaf4PictureInfo* info) {
  if (!info) return GAF4_ERROR(IMAGE_E_INVALIDARG);
  if (!IsOpen()) return GAF4_ERROR(IMAGE_E_NOT_OPEN);
  if (index >= m_contents.pictureCount) return GAF4_ERROR(IMAGE_E_NO_CHUNK);
  if (info->size != sizeof(SGaf4PictureInfo)) return GAF4_ERROR(IMAGE_E_RECORD_SIZE);
  // Cleared only after the size test. If a later step fails, the record may hold part of the
  // answer; the directory is filled in last.
  memset(info, 0, sizeof *info);
  info->size = sizeof(SGaf4PictureInfo);
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadChunkDirectory(index, &directory);
  if (result != IMAGE_OK) return GAF4_PASS(result);
  info->index = index;
  if ((result = ReadStreamInfo(directory.picture, &info->picture)) != IMAGE_OK)
    return GAF4_PASS(result);
  if ((result = ReadStreamInfo(directory.alpha, &info->alpha)) != IMAGE_OK)
    return GAF4_PASS(result);
  info->directory = directory;
  return IMAGE_OK;
}

// --- Read and rewind functions of the embedded loaders --------------------------------------

UINT CGaf004Loader::PngRead(void* buffer, UINT length, UINT, void* user) {
  CGaf004Loader* self = static_cast<CGaf004Loader*>(user);
  if (!self->m_pictureKey) return GAF4_ERROR(IMAGE_E_NO_KEY);
  // Reads stay inside the stream's chunk.
  if (self->m_position > self->m_streamEnd || length > self->m_streamEnd - self->m_position)
    return GAF4_ERROR(IMAGE_E_READ);
  // Taken before ReadExact moves m_position; unscrambling with the later position would use the
  // wrong key bytes.
  const ULONGLONG at = self->m_position;
  ImageResult result = self->ReadExact(buffer, length);
  if (result != IMAGE_OK) return result;
  self->Unscramble(static_cast<BYTE*>(buffer), length, at);
  return IMAGE_OK;
}

// Unlike PngRead, this cuts a request down to what the chunk still holds and reports the count
// through length. At the end of the chunk it gives 0 bytes and OK.
UINT CGaf004Loader::JpegRead(void* buffer, UINT* length, UINT, void* user) {
  CGaf004Loader* self = static_cast<CGaf004Loader*>(user);
  if (!self->m_pictureKey) return GAF4_ERROR(IMAGE_E_NO_KEY);
  // The comparison comes before the subtraction because the positions are unsigned and a position
  // beyond the end would give a huge remainder.
  const ULONGLONG left =
      self->m_position < self->m_streamEnd ? self->m_streamEnd - self->m_position : 0;
  const DWORD want = static_cast<DWORD>(left < *length ? left : *length);
  DWORD read = 0;
  const ULONGLONG at = self->m_position;
  if (want && !ReadFile(self->m_file, buffer, want, &read, nullptr)) {
    *length = 0;
    return GAF4_ERROR(IMAGE_E_READ);
  }
  // ReadFile may deliver fewer bytes than asked for, so position, unscrambling and the reported
  // length go by the actual count.
  self->m_position += read;
  self->Unscramble(static_cast<BYTE*>(buffer), read, at);
  *length = read;
  return IMAGE_OK;
}

UINT CGaf004Loader::Rewind(void* user) {
  CGaf004Loader* self = static_cast<CGaf004Loader*>(user);
  // Goes back to the first byte of coded data, not to the coding word in front of it.
  return self->SeekTo(self->m_streamStart);
}

// --- Decoding --------------------------------------------------------------------------------

ImageResult CGaf004Loader::DecodeStream(UINT codingWord, SImageDestination* destinations,
                                        UINT count, ImageProgressFunc progress,
                                        void* progressData) {
  ImageResult result = SetupStreamLoader(codingWord);
  if (result != IMAGE_OK) return result;
  // Returned without GAF4_PASS, as the macro has already traced the cancellation.
  if (GAF4_CANCELLED(progress, progressData)) return IMAGE_E_CANCELLED;
  if ((codingWord & kGaf4CodingMask) == kGaf4CodingPng) {
    result = m_png.Decode(destinations, count, progress, progressData);
  } else {
    result = m_jpeg.Decode(destinations, count, progress, progressData);
  }
  if (result != IMAGE_OK) return GAF4_PASS(result);
  return IMAGE_OK;
}

// Decodes in up to two passes: the picture stream for colours, then the separate alpha stream, if
// there is one, for destinations that do not take alpha from the picture. The progress function is
// asked between the steps, and a non-zero answer ends the decode.
ImageResult CGaf004Loader::Decode(UINT index, SGaf4Destination* destinations, UINT count,
                                  ImageProgressFunc progress, void* progressData) {
  if (!destinations || count == 0) return GAF4_ERROR(IMAGE_E_INVALIDARG);
  if (!progress) progress = NeverCancel;
  // Bounds the size of the record array before it is allocated; the excess is reported like a lack
  // of memory.
  if (count > kMaxDestinations) return GAF4_ERROR(IMAGE_E_OUTOFMEMORY);
  SImageDestination* records = new (std::nothrow) SImageDestination[count];
  if (!records) return GAF4_ERROR(IMAGE_E_OUTOFMEMORY);

  // From here on failures travel in result and nothing returns early, so that the records are
  // freed at the single exit.
  ImageResult result = IMAGE_OK;
  SGaf4ChunkDirectory directory;
  // All destinations are checked before anything is decoded, so a bad one at the end does not
  // leave the others half written.
  for (UINT i = 0; i < count && result == IMAGE_OK; ++i) {
    if (destinations[i].size != sizeof(SGaf4Destination)) {
      result = GAF4_ERROR(IMAGE_E_RECORD_SIZE);
    } else if (destinations[i].kind != GAF4_DEST_PIXELS) {
      result = GAF4_ERROR(IMAGE_E_INVALIDARG);
    }
  }
  if (result == IMAGE_OK && GAF4_CANCELLED(progress, progressData)) result = IMAGE_E_CANCELLED;
  if (result == IMAGE_OK) {
    result = ReadChunkDirectory(index, &directory);
    if (result != IMAGE_OK) GAF4_PASS(result);
  }
  if (result == IMAGE_OK && GAF4_CANCELLED(progress, progressData)) result = IMAGE_E_CANCELLED;
  // Without a picture stream there is nothing to decode.
  if (result == IMAGE_OK && !IsPresent(directory.picture)) result = GAF4_ERROR(IMAGE_E_NO_CHUNK);

  // The directory is filled only when the result is OK, so that test has to come first.
  const bool hasAlphaStream = result == IMAGE_OK && IsPresent(directory.alpha);
  if (hasAlphaStream) {
    // The destinations are sized for the picture stream: an alpha stream
    // larger than it would write past them.
    bool alphaPass = false;
    // The sizes need comparing only if some destination will really be written from the alpha
    // stream.
    for (UINT i = 0; i < count; ++i) {
      if (!(destinations[i].flags & GAF4_DEST_ALPHA_FROM_PICTURE) && destinations[i].alphaMask)
        alphaPass = true;
    }
    if (alphaPass) {
      SGaf4StreamInfo pictureInfo, alphaInfo;
      // Reading the stream headers moves the file and the stream bounds, which is why both passes
      // below call SetStream again.
      result = ReadStreamInfo(directory.picture, &pictureInfo);
      if (result == IMAGE_OK) result = ReadStreamInfo(directory.alpha, &alphaInfo);
      if (result != IMAGE_OK) {
        GAF4_PASS(result);
      } else if (alphaInfo.width > pictureInfo.width || alphaInfo.height > pictureInfo.height) {
        result = GAF4_ERROR(IMAGE_E_BROKEN_DATA);
      }
    }
  }
  if (result == IMAGE_OK) {
    // Colour pass over the picture stream.
    UINT n = 0;
    for (UINT i = 0; i < count; ++i) {
      // A destination that wants nothing but external alpha is left to the alpha pass. If the
      // picture has no alpha stream, it takes part here and gets its alpha from the picture
      // stream.
      const SGaf4Destination& d = destinations[i];
      if (!(d.flags & GAF4_DEST_ALPHA_FROM_PICTURE) && !d.redMask && !d.greenMask && !d.blueMask &&
          hasAlphaStream)
        continue;
      records[n++] = PixelRecordFor(d, true, -1);
    }
    // With alpha-only destinations there may be no records, and the picture stream is then not
    // decoded at all.
    if (n) {
      SetStream(directory.picture);
      if (GAF4_CANCELLED(progress, progressData)) {
        result = IMAGE_E_CANCELLED;
      } else {
        result = DecodeStream(directory.pictureCoding, records, n, progress, progressData);
      }
    }
  }
  // This pass has to be the second: the colour pass also carries the alpha mask, and the external
  // values must be the last ones stored under it.
  if (result == IMAGE_OK && hasAlphaStream) {
    // Alpha pass: the first channel of the external alpha stream.
    if (GAF4_CANCELLED(progress, progressData)) {
      result = IMAGE_E_CANCELLED;
    } else {
      UINT n = 0;
      for (UINT i = 0; i < count; ++i) {
        const SGaf4Destination& d = destinations[i];
        // The same two conditions decide alphaPass above; if one changes, the size check has to
        // change with it.
        if ((d.flags & GAF4_DEST_ALPHA_FROM_PICTURE) || !d.alphaMask) continue;
        records[n++] = PixelRecordFor(d, false, 0);
      }
      if (n) {
        SetStream(directory.alpha);
        result = DecodeStream(directory.alphaCoding, records, n, progress, progressData);
      }
    }
  }
  delete[] records;
  return result;
}

// Decodes the picture stream alone, one callback per pixel, into more kinds of destination than
// Decode accepts. A separate alpha stream is not consulted. Shifts and write pointers are kept in
// the caller's records, which are therefore modified.
ImageResult CGaf004Loader::DecodePerPixel(UINT index, SGaf4Destination* destinations, UINT count,
                                          Gaf4RowFunc row, void* rowData) {
  if (!destinations || index >= GetPictureCount() || count == 0)
    return GAF4_ERROR(IMAGE_E_INVALIDARG);
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadChunkDirectory(index, &directory);
  if (result != IMAGE_OK) return GAF4_PASS(result);

  for (UINT i = 0; i < count; ++i) {
    SGaf4Destination& d = destinations[i];
    if (d.size != sizeof(SGaf4Destination)) return GAF4_ERROR(IMAGE_E_RECORD_SIZE);
    // Without a row function only GAF4_DEST_PIXELS is accepted.
    if (!row && d.kind != GAF4_DEST_PIXELS) return GAF4_ERROR(IMAGE_E_INVALID_DATA);
    // Every kind writes through bits.
    if (!d.bits) return GAF4_ERROR(IMAGE_E_INVALID_DATA);
    UINT bytesPerPixel = 2;
    switch (d.kind) {
      case GAF4_DEST_BYTES4:
      case GAF4_DEST_BYTES4_RGB:
        // For the byte kinds the masks are byte positions within the pixel. The limit keeps
        // PerPixel from writing outside its 4 bytes, or 3 in the case below.
        if (d.redMask > 3 || d.greenMask > 3 || d.blueMask > 3 || d.alphaMask > 3)
          return GAF4_ERROR(IMAGE_E_INVALID_DATA);
        // Skips the shift analysis after the switch, which makes sense for bit masks only.
        continue;
      case GAF4_DEST_BYTES3:
        if (d.redMask > 2 || d.greenMask > 2 || d.blueMask > 2)
          return GAF4_ERROR(IMAGE_E_INVALID_DATA);
        continue;
      case GAF4_DEST_PACKED16:
      case GAF4_DEST_PACKED16_RGB: break;
      case GAF4_DEST_GRAY8:
      case GAF4_DEST_ALPHA8: continue;
      case GAF4_DEST_PIXELS:
        if (d.bytesPerPixel < 1 || d.bytesPerPixel > 4) return GAF4_ERROR(IMAGE_E_INVALID_DATA);
        bytesPerPixel = d.bytesPerPixel;
        break;
      case 8:
      case 9:
      case 10: return GAF4_ERROR(IMAGE_E_NOT_IMPLEMENTED);
      default: return GAF4_ERROR(IMAGE_E_INVALID_DATA);
    }
    // The order red, green, blue, alpha must match the value and mask arrays in PerPixel, which
    // use the same index for the shifts.
    const UINT masks[4] = {d.redMask, d.greenMask, d.blueMask, d.alphaMask};
    for (int c = 0; c < 4; ++c)
      AnalyzeImageChannel(masks[c], bytesPerPixel, &d.leftShift[c], &d.rightShift[c]);
  }
  if (!IsPresent(directory.picture)) return GAF4_ERROR(IMAGE_E_NO_CHUNK);

  // Hands the job to PerPixel, which receives nothing but this object. The destination array is
  // borrowed, not copied.
  m_decodeIndex = index;
  m_destinations = destinations;
  m_destinationCount = count;
  m_rowFunction = row ? row : NoRowFunction;
  m_rowData = rowData;
  SetStream(directory.picture);
  result = SetupStreamLoader(directory.pictureCoding);
  if (result == IMAGE_OK) {
    if ((directory.pictureCoding & kGaf4CodingMask) == kGaf4CodingPng) {
      result = m_png.DecodeToCallback(PerPixel, this);
    } else {
      // The JPEG loader decodes by the colour space of its last header read.
      result = m_jpeg.ReadInfo();
      if (result == IMAGE_OK) result = m_jpeg.DecodeToCallback(PerPixel, this);
    }
    if (result != IMAGE_OK) GAF4_PASS(result);
  }
  // Done after success and failure alike, so no pointer to the caller's array or data outlives the
  // call.
  m_destinations = nullptr;
  m_destinationCount = 0;
  m_rowFunction = nullptr;
  m_rowData = nullptr;
  return result;
}

// Stores one decoded pixel in each destination and moves its write pointer on by one pixel. This
// relies on the pixels of a row arriving from left to right, beginning with x = 0.
void CGaf004Loader::PerPixel(const SDecodedPixel* pixel, void* user) {
  CGaf004Loader* self = static_cast<CGaf004Loader*>(user);
  const BYTE value[4] = {pixel->red, pixel->green, pixel->blue, pixel->alpha};
  if (pixel->x == 0) {
    for (UINT i = 0; i < self->m_destinationCount; ++i) {
      SGaf4Destination& d = self->m_destinations[i];
      // Each row starts afresh from its number, so padding at the end of a row is skipped: row 3
      // with a pitch of 640 begins at bits + 1920.
      d.writePointer = d.bits + static_cast<ptrdiff_t>(pixel->y) * d.pitch;
    }
  }
  if (pixel->x + 1 == pixel->width) self->m_rowFunction(pixel->y, pixel->height, self->m_rowData);
  for (UINT i = 0; i < self->m_destinationCount; ++i) {
    SGaf4Destination& d = self->m_destinations[i];
    BYTE* p = d.writePointer;
    switch (d.kind) {
      case GAF4_DEST_BYTES4:
      case GAF4_DEST_BYTES4_RGB:
      case GAF4_DEST_BYTES3:
        // The masks hold byte positions; alpha is written last.
        p[d.redMask] = value[0];
        p[d.greenMask] = value[1];
        p[d.blueMask] = value[2];
        // Written after the colours, so alpha wins if two positions coincide. GAF4_DEST_BYTES4_RGB
        // leaves its fourth byte untouched when the three colours use the other positions.
        if (d.kind == GAF4_DEST_BYTES4) p[d.alphaMask] = value[3];
        d.writePointer += d.kind == GAF4_DEST_BYTES3 ? 3 : 4;
        break;
      // The weights add up to 65536, so white stays 255 after the shift; pure red gives 255 *
      // 19595 >> 16 = 76.
      case GAF4_DEST_GRAY8:
        *p = static_cast<BYTE>((value[0] * 19595u + value[1] * 38469u + value[2] * 7472u) >> 16);
        d.writePointer += 1;
        break;
      case GAF4_DEST_ALPHA8:
        *p = value[3];
        d.writePointer += 1;
        break;
      default: {
        const UINT masks[4] = {d.redMask, d.greenMask, d.blueMask, d.alphaMask};
        // GAF4_DEST_PACKED16_RGB leaves the alpha channel out, so bits that belong to alpha alone
        // are stored as 0.
        const int channels = d.kind == GAF4_DEST_PACKED16_RGB ? 3 : 4;
        UINT packed = 0;
        // With mask 0xF800, a right shift of 3 and a left shift of 11, red 200 becomes 25 << 11 =
        // 0xC800. The mask cuts off whatever would spill into a neighbouring channel.
        for (int c = 0; c < channels; ++c)
          packed |= ((static_cast<UINT>(value[c]) >> d.rightShift[c]) << d.leftShift[c]) & masks[c];
        const UINT bytes = d.kind == GAF4_DEST_PIXELS ? d.bytesPerPixel : 2;
        // Lowest byte first and one byte at a time, which also covers 3-byte pixels and unaligned
        // rows: 0xC800 is stored as 00 C8.
        for (UINT b = 0; b < bytes; ++b) p[b] = static_cast<BYTE>(packed >> (8 * b));
        d.writePointer += bytes;
        break;
      }
    }
  }
}

// --- Chunk data ------------------------------------------------------------------------------

// The chunk directory of picture index, for a read of one of its chunks into
// buffer, which must not be null; a failure is logged here.
ImageResult CGaf004Loader::ReadDirectoryFor(UINT index, const void* buffer,
                                            SGaf4ChunkDirectory* directory) {
  // The directory comes before the buffer test, so a bad index or a missing key is reported ahead
  // of a null buffer.
  const ImageResult result = ReadChunkDirectory(index, directory);
  if (result != IMAGE_OK) return GAF4_PASS(result);
  if (!buffer) return GAF4_ERROR(IMAGE_E_INVALIDARG);
  return IMAGE_OK;
}

// Reads a text closed by a CRC of its stored bytes into the buffer, unscrambled.
ImageResult CGaf004Loader::ReadClosedText(const SGaf4ChunkPlace& place, UINT textLength,
                                          void* buffer) {
  ImageResult result = SeekTo(place.position);
  if (result != IMAGE_OK) return result;
  WORD crc = 0;
  BYTE stored[2];
  if ((result = ReadPictureBytes(buffer, textLength, &crc)) != IMAGE_OK) return result;
  // Running the stored CRC through the same sum must bring it to 0. On a mismatch the caller's
  // buffer has already been filled, with bytes that are still scrambled.
  if ((result = ReadPictureBytes(stored, 2, &crc)) != IMAGE_OK) return result;
  if (crc != 0) return GAF4_ERROR(IMAGE_E_BROKEN_DATA);
  // The chunk's position is the text's first byte; m_position has moved past the CRC by now and
  // would be wrong here.
  Unscramble(static_cast<BYTE*>(buffer), textLength, place.position);
  return IMAGE_OK;
}

ImageResult CGaf004Loader::ReadComment(UINT index, void* buffer, UINT length) {
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadDirectoryFor(index, buffer, &directory);
  if (result != IMAGE_OK) return result;
  if (!IsPresent(directory.comment)) return GAF4_ERROR(IMAGE_E_NO_CHUNK);
  // Cannot wrap, since ReadChunkDirectory refuses comments shorter than 2 bytes. The buffer
  // receives exactly this many bytes and no terminator.
  const UINT textLength = directory.comment.length - 2;
  if (length < textLength) return GAF4_ERROR(IMAGE_E_BUFFER_TOO_SHORT);
  result = ReadClosedText(directory.comment, textLength, buffer);
  if (result != IMAGE_OK) return GAF4_PASS(result);
  return IMAGE_OK;
}

ImageResult CGaf004Loader::ReadFileTag(UINT index, UINT tag, void* buffer, UINT length) {
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadDirectoryFor(index, buffer, &directory);
  if (result != IMAGE_OK) return result;
  // Tags are numbered from 0 in file order, and at most three are kept, so 2 is the highest index
  // that can succeed.
  if (tag >= directory.fileTagCount) return GAF4_ERROR(IMAGE_E_OUT_OF_RANGE);
  const SGaf4ChunkPlace& place = directory.fileTags[tag];
  // The text must fit with a terminator.
  if (length < place.length - 1) return GAF4_ERROR(IMAGE_E_BUFFER_TOO_SHORT);
  // For a chunk of 12 bytes the buffer must hold 11, and this reads the 10 bytes of text.
  result = ReadClosedText(place, place.length - 2, buffer);
  if (result != IMAGE_OK) return GAF4_PASS(result);
  return IMAGE_OK;
}

ImageResult CGaf004Loader::ReadMosaicData(UINT index, void* buffer, UINT length) {
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadDirectoryFor(index, buffer, &directory);
  if (result != IMAGE_OK) return result;
  if (!IsPresent(directory.mosaic)) return GAF4_ERROR(IMAGE_E_NO_CHUNK);
  // The whole body is handed out: this chunk is read without a closing CRC, so nothing is
  // subtracted from its length and damage goes unnoticed here.
  if (length < directory.mosaic.length) return GAF4_ERROR(IMAGE_E_BUFFER_TOO_SHORT);
  if ((result = SeekTo(directory.mosaic.position)) != IMAGE_OK) return GAF4_PASS(result);
  if ((result = ReadExact(buffer, directory.mosaic.length)) != IMAGE_OK) return GAF4_PASS(result);
  Unscramble(static_cast<BYTE*>(buffer), directory.mosaic.length, directory.mosaic.position);
  return IMAGE_OK;
}

// Copies the coded bytes of a stream, unscrambled but not decoded. The coding word is dropped, so
// a caller that needs the coding takes it from GetPictureInfo.
ImageResult CGaf004Loader::ReadStream(const SGaf4ChunkPlace& place, void* buffer, UINT length) {
  if (!IsPresent(place)) return GAF4_ERROR(IMAGE_E_NO_CHUNK);
  const UINT streamLength = place.length - 6;
  if (length < streamLength) return GAF4_ERROR(IMAGE_E_BUFFER_TOO_SHORT);
  SetStream(place);
  ImageResult result = SeekTo(m_streamStart);
  if (result != IMAGE_OK) return GAF4_PASS(result);
  // PngRead does nothing specific to PNG: it checks the bounds, reads and unscrambles, so it
  // serves JPEG streams too.
  if ((result = PngRead(buffer, streamLength, IMAGE_PHASE_IDLE, this)) != IMAGE_OK)
    return GAF4_PASS(result);
  return IMAGE_OK;
}

ImageResult CGaf004Loader::ReadPictureStream(UINT index, void* buffer, UINT length) {
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadDirectoryFor(index, buffer, &directory);
  if (result != IMAGE_OK) return result;
  return ReadStream(directory.picture, buffer, length);
}

ImageResult CGaf004Loader::ReadAlphaStream(UINT index, void* buffer, UINT length) {
  SGaf4ChunkDirectory directory;
  ImageResult result = ReadDirectoryFor(index, buffer, &directory);
  if (result != IMAGE_OK) return result;
  // A picture without an alpha chunk ends in IMAGE_E_NO_CHUNK inside this call.
  return ReadStream(directory.alpha, buffer, length);
}

// --- Library factories --------------------------------------------------------------------

ImageResult Gaf4CheckVersion(UINT version) {
  if (version < 0x000B0000u || version > 0x000BFFFFu) return GAF4_ERROR(IMAGE_E_VERSION);
  // Bits 8 to 15 must be 0, while the lowest byte is free: 0x000B0012 passes and 0x000B0100 is
  // refused.
  if (version & 0x0000FF00u) return GAF4_ERROR(IMAGE_E_VERSION_BITS);
  return IMAGE_OK;
}

namespace {

// Checks the library version asked for and makes a new Made for *out.
template <class Made, class Interface>
ImageResult CreateForVersion(UINT version, Interface** out) {
  // The version is judged before out is touched, so a refused version leaves the caller's pointer
  // as it was; a failed allocation sets it to null.
  ImageResult result = Gaf4CheckVersion(version);
  if (result != IMAGE_OK) return GAF4_PASS(result);
  if (!out) return GAF4_ERROR(IMAGE_E_INVALID_DATA);
  *out = new (std::nothrow) Made();
  if (!*out) return GAF4_ERROR(IMAGE_E_OUTOFMEMORY);
  return IMAGE_OK;
}

}  // namespace

// The new object belongs to the caller. It starts with neither a file nor a picture key.
ImageResult CreateGaf004Loader(UINT version, IGaf004Loader** out) {
  return CreateForVersion<CGaf004Loader>(version, out);
}

ImageResult CreatePngWriter(UINT version, IPngWriter** out) {
  return CreateForVersion<CPngWriter>(version, out);
}

// There is nothing to prepare, so this cannot fail, and the matching shutdown has nothing to
// release.
bool InitImageUtility() { return true; }

void ShutdownImageUtility() {}
