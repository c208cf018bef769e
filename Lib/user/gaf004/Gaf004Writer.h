// Writer of GAF4 picture files (and so of ".4ag" containers): a list of
// pictures, each a list of chunks, laid out, scrambled and closed by their
// CRCs as CGaf004Loader reads them. The writing tool and the tests use it.
#pragma once

#include <string>
#include <vector>

#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32Types.h"

// How a chunk body is laid out. Every byte of a body is scrambled with the
// picture key except the plain CRCs named here.
enum Gaf4ChunkForm : DWORD {
  // Coding word, plain CRC of the stored word, then the data ("PICT", "EXAL").
  GAF4_CHUNK_STREAM = 0,
  // The data, then a plain CRC of the stored data ("CMNT", "FTAG").
  GAF4_CHUNK_TEXT = 1,
  // The data alone ("MOZ_", and chunks of other tags).
  GAF4_CHUNK_RAW = 2,
};

struct SGaf4ChunkSource {
  DWORD tag = 0;  // MakeGaf4Tag(...)
  Gaf4ChunkForm form = GAF4_CHUNK_RAW;
  DWORD codingWord = 0;  // stream chunks only
  std::vector<BYTE>
      data;  // plain bytes: the stream (with an origin record at its end), text or data
};

struct SGaf4PictureSource {
  std::vector<SGaf4ChunkSource> chunks;
};

// A mosaic area of a "MOZ0" record: kind 0 (centre x, centre y, half width,
// half height) or 1 (left, top, width, height); values 3 and 4 above 0.
struct SMosaicAreaSource {
  BYTE kind = 0;
  LONG values[4] = {0, 0, 0, 0};
};

class CGaf004Writer {
 public:
  CGaf004Writer();

  // The header block: the content id (at most 63 bytes) then zeros.
  // False when the id does not fit.
  bool SetContentId(const char* contentId);
  void SetHeaderBlock(const BYTE block[64]);
  const BYTE* GetHeaderBlock() const { return m_headerBlock; }

  // Both keys must hold at least 2 bytes for Build to succeed.
  void SetOpenKey(const BYTE* key, DWORD length);
  void SetPictureKey(const BYTE* key, DWORD length);
  // The keys of a ".4ag" container with this file name (or path), for the
  // content id currently in the header block.
  void SetKeysFor4ag(const char* containerName);

  std::vector<SGaf4PictureSource>& Pictures() { return m_pictures; }
  SGaf4PictureSource& AddPicture();

  // The GAF4 data, positions counted from its first byte. 0, or 4 without
  // usable keys, 5 when a chunk body exceeds 0x80000000 bytes or the file
  // would reach 4 GiB.
  ImageResult Build(std::vector<BYTE>* out) const;
  // Build, then write the bytes to a new file (engine path). 6 when the file
  // cannot be created, 11 when writing fails (the partial file is removed).
  ImageResult WriteFile(const char* path) const;

 private:
  BYTE m_headerBlock[64];
  std::vector<BYTE> m_openKey;
  std::vector<BYTE> m_pictureKey;
  std::vector<SGaf4PictureSource> m_pictures;
};

SGaf4ChunkSource MakeGaf4StreamChunk(DWORD tag, DWORD codingWord, const void* data, size_t length);
SGaf4ChunkSource MakeGaf4TextChunk(DWORD tag, const std::string& text);
SGaf4ChunkSource MakeGaf4RawChunk(DWORD tag, const void* data, size_t length);

// The 14 plain bytes of an origin record: "ORGN", x, y, CRC-16 of those 12 bytes.
std::vector<BYTE> MakeGaf4OriginRecord(LONG x, LONG y);

// A "MOZ0" mosaic record of the areas: 0, or 4 for more than 1024 areas, a kind
// above 1, a size value not above 0 or bounds outside the 32-bit coordinate
// range (the reader refuses those).
ImageResult MakeMosaicRecord(const std::vector<SMosaicAreaSource>& areas, std::vector<BYTE>* out);

// The coding of a stream by its signature: kGaf4CodingPng, kGaf4CodingJpeg,
// or 0xFFFFFFFF when it is neither.
DWORD DetectGaf4Coding(const void* data, size_t length);
