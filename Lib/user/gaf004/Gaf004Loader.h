// GAF4 pictures: CGaf004Loader reads one GAF4 file at a time (by path, or the
// GAF4 data at the current position of an open file handle), reports its
// contents and per-picture information, decodes a picture straight into the
// caller's pixel memory through its own PNG and JPEG loaders, and hands out
// the raw data of the other chunks.
//
// Every operation returns an image-result code (ImageResult.h). Failures are
// logged with their source location: "error" where they arise, "gr=%u" where
// an operation passes on the failure of a step, "cancel" (trace level) for a
// cancellation.
//
// Keys and scrambles: Gaf004Keys.h. Writing: Gaf004Writer.h.
#pragma once

#include "Lib/user/gaf004/ImageLoader.h"
#include "Lib/user/gaf004/JpegLoader.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "win32/Win32Types.h"

class IPngWriter;

// The interface version every caller passes to the factories.
constexpr UINT kGaf4InterfaceVersion = 0x000B0001u;

// What GetContentsInfo reports of an open file.
struct SGaf4ContentsInfo {
  UINT size;     // sizeof(SGaf4ContentsInfo), set by the caller
  UINT version;  // the file's format version
  UINT pictureCount;
  BYTE headerBlock[64];  // begins with the content id, a zero-ended text
  UINT reserved;         // 0
};

// One "PICT" or "EXAL" stream; all 0 when the chunk is absent.
struct SGaf4StreamInfo {
  UINT dataLength;  // body length less 6
  UINT width;
  UINT height;
  UINT codingWord;  // bit 1 set for a PNG stream with an alpha channel
  UINT kind;        // PNG colour type, or JPEG colour space
};

// Absolute position of a chunk's first body byte in the underlying file (0:
// absent) and its body length.
struct SGaf4ChunkPlace {
  UINT position;
  UINT length;
};

struct SGaf4ChunkDirectory {
  SGaf4ChunkPlace picture;      // "PICT"
  SGaf4ChunkPlace alpha;        // "EXAL"
  SGaf4ChunkPlace comment;      // "CMNT"
  SGaf4ChunkPlace mosaic;       // "MOZ_"
  SGaf4ChunkPlace fileTags[3];  // "FTAG" 0 to 2
  UINT fileTagCount;            // 0 to 3
  // Ordinals among the picture's counted "PICT", "EXAL" and "MOZ_" chunks
  // (from 0; -1 when absent). File tag k names the chunk of ordinal k.
  INT pictureOrdinal;
  INT alphaOrdinal;
  INT mosaicOrdinal;
  UINT pictureCoding;  // coding words as stored (no alpha bit)
  UINT alphaCoding;
};

struct SGaf4PictureInfo {
  UINT size;  // sizeof(SGaf4PictureInfo), set by the caller
  UINT index;
  SGaf4StreamInfo picture;
  SGaf4StreamInfo alpha;
  SGaf4ChunkDirectory directory;
};

// Per-pixel kinds of SGaf4Destination. Decode takes kind 7 only;
// DecodePerPixel takes 0 to 7.
enum : UINT {
  GAF4_DEST_BYTES4 = 0,        // red, green, blue, alpha bytes at four byte positions
  GAF4_DEST_BYTES4_RGB = 1,    // red, green, blue at byte positions; the fourth byte kept
  GAF4_DEST_BYTES3 = 2,        // red, green, blue at byte positions 0 to 2
  GAF4_DEST_PACKED16 = 3,      // 16-bit pixel by the four masks
  GAF4_DEST_PACKED16_RGB = 4,  // 16-bit pixel from red, green and blue
  GAF4_DEST_GRAY8 = 5,         // one gray byte
  GAF4_DEST_ALPHA8 = 6,        // one alpha byte
  GAF4_DEST_PIXELS = 7,        // 1 to 4 bytes by the four masks
};

// SGaf4Destination flags.
enum : UINT {
  // Take the alpha channel from the picture stream even when the picture has
  // an "EXAL" chunk.
  GAF4_DEST_ALPHA_FROM_PICTURE = 0x1,
};

// One destination of a decode. The caller fills size (sizeof), kind, flags,
// pitch, the four channel words, bytesPerPixel and bits.
struct SGaf4Destination {
  UINT size;
  UINT kind;
  UINT flags;
  INT pitch;
  // Bit masks for kinds 3, 4 and 7; byte positions in the pixel for 0, 1, 2.
  UINT redMask;
  UINT greenMask;
  UINT blueMask;
  UINT alphaMask;
  UINT bytesPerPixel;  // 1 to 4, for kind 7
  BYTE* bits;          // first byte of the top row
  BYTE* writePointer;  // (loader's)
  BYTE leftShift[4];   // red, green, blue, alpha (loader's)
  BYTE rightShift[4];  // (loader's)
};

// Row function of DecodePerPixel: (row, picture height, data); result ignored.
typedef UINT (*Gaf4RowFunc)(UINT row, UINT height, void* data);

class IGaf004Loader {
 public:
  // Close, ClearKey, then the embedded loaders go.
  virtual ~IGaf004Loader() = default;
  // Stores a copy of the picture key: 4 for a null key or one shorter than 2
  // bytes (the previous key stays), 2 when memory runs out (no key then).
  virtual ImageResult SetKey(const BYTE* key, UINT length) = 0;
  virtual void ClearKey() = 0;
  // Opens the GAF4 data at the handle's current position; the handle stays the caller's.
  virtual ImageResult OpenHandle(HANDLE file, const BYTE* openKey, UINT openKeyLength) = 0;
  // Opens the file by path (read access, shared reading); the loader owns the handle.
  virtual ImageResult OpenFile(const char* path, const BYTE* openKey, UINT openKeyLength) = 0;
  // The picture count; 0 when closed.
  virtual UINT GetPictureCount() = 0;
  virtual ImageResult GetContentsInfo(SGaf4ContentsInfo* info) = 0;
  virtual ImageResult GetPictureInfo(UINT index, SGaf4PictureInfo* info) = 0;
  // The comment text (body length less 2 bytes, no terminator added).
  virtual ImageResult ReadComment(UINT index, void* buffer, UINT length) = 0;
  virtual ImageResult DecodePerPixel(UINT index, SGaf4Destination* destinations, UINT count,
                                     Gaf4RowFunc row, void* rowData) = 0;
  virtual ImageResult Decode(UINT index, SGaf4Destination* destinations, UINT count,
                             ImageProgressFunc progress, void* progressData) = 0;
  virtual void Close() = 0;
  virtual ImageResult ReadMosaicData(UINT index, void* buffer, UINT length) = 0;
  // The stream as stored (unscrambled), an origin record at its end included.
  virtual ImageResult ReadPictureStream(UINT index, void* buffer, UINT length) = 0;
  virtual ImageResult ReadAlphaStream(UINT index, void* buffer, UINT length) = 0;
  // File tag k; the buffer must hold the text and a terminator (the caller clears it).
  virtual ImageResult ReadFileTag(UINT index, UINT tag, void* buffer, UINT length) = 0;
};

class CGaf004Loader : public IGaf004Loader {
 public:
  CGaf004Loader();
  ~CGaf004Loader() override;
  CGaf004Loader(const CGaf004Loader&) = delete;
  CGaf004Loader& operator=(const CGaf004Loader&) = delete;

  ImageResult SetKey(const BYTE* key, UINT length) override;
  void ClearKey() override;
  ImageResult OpenHandle(HANDLE file, const BYTE* openKey, UINT openKeyLength) override;
  ImageResult OpenFile(const char* path, const BYTE* openKey, UINT openKeyLength) override;
  UINT GetPictureCount() override;
  ImageResult GetContentsInfo(SGaf4ContentsInfo* info) override;
  ImageResult GetPictureInfo(UINT index, SGaf4PictureInfo* info) override;
  ImageResult ReadComment(UINT index, void* buffer, UINT length) override;
  ImageResult DecodePerPixel(UINT index, SGaf4Destination* destinations, UINT count,
                             Gaf4RowFunc row, void* rowData) override;
  ImageResult Decode(UINT index, SGaf4Destination* destinations, UINT count,
                     ImageProgressFunc progress, void* progressData) override;
  void Close() override;
  ImageResult ReadMosaicData(UINT index, void* buffer, UINT length) override;
  ImageResult ReadPictureStream(UINT index, void* buffer, UINT length) override;
  ImageResult ReadAlphaStream(UINT index, void* buffer, UINT length) override;
  ImageResult ReadFileTag(UINT index, UINT tag, void* buffer, UINT length) override;

  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

 private:
  ImageResult OpenCommon(const BYTE* openKey, UINT openKeyLength);
  ImageResult ReadHeader(const BYTE* openKey, UINT openKeyLength, SGaf4ContentsInfo* info);
  ImageResult FindPicture(UINT index);
  ImageResult ReadChunkDirectory(UINT index, SGaf4ChunkDirectory* directory);
  ImageResult ReadDirectoryFor(UINT index, const void* buffer, SGaf4ChunkDirectory* directory);
  ImageResult ReadCodingWord(UINT* word);
  ImageResult ReadStreamInfo(const SGaf4ChunkPlace& place, SGaf4StreamInfo* info);
  ImageResult SetupStreamLoader(UINT codingWord);
  ImageResult DecodeStream(UINT codingWord, SImageDestination* destinations, UINT count,
                           ImageProgressFunc progress, void* progressData);
  ImageResult ReadClosedText(const SGaf4ChunkPlace& place, UINT textLength, void* buffer);
  ImageResult ReadStream(const SGaf4ChunkPlace& place, void* buffer, UINT length);
  void SetStream(const SGaf4ChunkPlace& place);

  // File access with the loader's own idea of the position.
  ImageResult SeekTo(ULONGLONG position);
  ImageResult ReadExact(void* buffer, DWORD length);
  ImageResult ReadPictureBytes(void* buffer, DWORD length, WORD* crc);
  void Unscramble(BYTE* bytes, size_t count, ULONGLONG absolutePosition) const;

  // Read and rewind functions handed to the PNG and JPEG loaders.
  static UINT PngRead(void* buffer, UINT length, UINT phase, void* user);
  static UINT JpegRead(void* buffer, UINT* length, UINT phase, void* user);
  static UINT Rewind(void* user);
  static void PerPixel(const SDecodedPixel* pixel, void* user);

  HANDLE m_file;
  SGaf4ContentsInfo m_contents;
  // The running DecodePerPixel.
  UINT m_decodeIndex;
  SGaf4Destination* m_destinations;
  UINT m_destinationCount;
  Gaf4RowFunc m_rowFunction;
  void* m_rowData;
  // The stream the decoders read: [m_streamStart, m_streamEnd) absolute.
  ULONGLONG m_streamStart;
  ULONGLONG m_streamEnd;
  DWORD m_base;
  bool m_ownsHandle;
  BYTE* m_pictureKey;
  UINT m_pictureKeyLength;
  BYTE* m_indexKey;
  UINT m_indexKeyLength;
  UINT m_filler1;
  UINT m_filler2;
  CPngLoader m_png;
  CJpegLoader m_jpeg;
  // Bounds and position of the open file.
  ULONGLONG m_fileSize;
  ULONGLONG m_position;
};

// --- Library factories and hooks ----------------------------------------------------

// 3 for a version below 0x000B0000 or above 0x000BFFFF; 25 when any of bits 8
// to 15 is set; else 0.
ImageResult Gaf4CheckVersion(UINT version);
// New loader or writer in *out (null on failure): the version check's code;
// 5 without an out pointer; 2 when memory runs out. Delete through the interface.
ImageResult CreateGaf004Loader(UINT version, IGaf004Loader** out);
ImageResult CreatePngWriter(UINT version, IPngWriter** out);
// Start-up and shut-down hooks of the picture library; nothing to do.
bool InitImageUtility();
void ShutdownImageUtility();
