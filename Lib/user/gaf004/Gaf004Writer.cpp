/*
 * Build turns the list of pictures into one byte vector: a header ending in an offset table and a
 * CRC, then the chunks of each picture. Scrambling depends on a byte's position in the file, so
 * bytes are appended where they will finally stand. The offset table and the header CRC are
 * reserved first and filled in last, because the offsets are known only once the pictures are laid
 * out. The Make functions prepare chunks and records, and WriteFile saves what Build returns. The
 * header block must be set before SetKeysFor4ag, which derives the picture key from it.
 */
#include "Lib/user/gaf004/Gaf004Writer.h"

#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "win32/Win32.h"

namespace {

constexpr size_t kMaxFileSize = 0xFFFFFFFFu;
// With this limit the offsets in MakeMosaicRecord stay far below 32 bits: 1024 areas end at 8 +
// 7168 + 2 + 16384 = 23562.
constexpr size_t kMaxMosaicAreas = 1024;

void PutWord(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}

void PutDword(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutDwordAt(std::vector<BYTE>& out, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// The CRC-16 of bytes [from, end of out), appended high byte first.
void PutCrcOf(std::vector<BYTE>& out, size_t from) {
  // The size is taken before the two bytes are pushed, so the CRC does not cover itself. It covers
  // bytes as stored, so scrambling has to be done before the call.
  WORD crc = 0;
  Crc16Update(out.data() + from, out.size() - from, &crc);
  out.push_back(static_cast<BYTE>(crc >> 8));
  out.push_back(static_cast<BYTE>(crc));
}

// Appends bytes scrambled with the key at their positions.
void PutScrambled(std::vector<BYTE>& out, const void* data, size_t length,
                  const std::vector<BYTE>& key) {
  size_t at = out.size();
  const BYTE* bytes = static_cast<const BYTE*>(data);
  out.insert(out.end(), bytes, bytes + length);
  Gaf4XorByPosition(out.data() + at, length, at, key.data(), static_cast<DWORD>(key.size()));
}

void PutScrambledDword(std::vector<BYTE>& out, DWORD v, const std::vector<BYTE>& key) {
  BYTE b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
  PutScrambled(out, b, 4, key);
}

// These lengths go into the chunk header before the body is written, so they must match the switch
// in Build: 100 data bytes give 106 for a stream (4 for the coding word, 2 for its CRC), 102 for
// text and 100 otherwise.
size_t BodyLength(const SGaf4ChunkSource& chunk) {
  switch (chunk.form) {
    case GAF4_CHUNK_STREAM: return 6 + chunk.data.size();
    case GAF4_CHUNK_TEXT: return chunk.data.size() + 2;
    default: return chunk.data.size();
  }
}

}  // namespace

CGaf004Writer::CGaf004Writer() {
  memset(m_headerBlock, 0, sizeof m_headerBlock);
  SetContentId(k4agGenericContentId);
}

bool CGaf004Writer::SetContentId(const char* contentId) {
  if (!contentId) contentId = "";
  size_t n = strlen(contentId);
  // 63 bytes pass and 64 do not, so a zero always follows the id. A refused id leaves the old
  // block as it was.
  if (n >= sizeof m_headerBlock) return false;
  memset(m_headerBlock, 0, sizeof m_headerBlock);
  memcpy(m_headerBlock, contentId, n);
  return true;
}

void CGaf004Writer::SetHeaderBlock(const BYTE block[64]) {
  memcpy(m_headerBlock, block, sizeof m_headerBlock);
}

void CGaf004Writer::SetOpenKey(const BYTE* key, DWORD length) {
  m_openKey.assign(key, key + (key ? length : 0));
}

void CGaf004Writer::SetPictureKey(const BYTE* key, DWORD length) {
  m_pictureKey.assign(key, key + (key ? length : 0));
}

void CGaf004Writer::SetKeysFor4ag(const char* containerName) {
  BYTE key[k4agKeyMaxLength];
  SetOpenKey(key, Derive4agKeyFromPath(containerName, key));
  // A block set through SetHeaderBlock may have no zero in its 64 bytes, so the copy adds one.
  char contentId[sizeof m_headerBlock + 1];
  memcpy(contentId, m_headerBlock, sizeof m_headerBlock);
  contentId[sizeof m_headerBlock] = '\0';
  SetPictureKey(key, Derive4agKey(contentId, key));
}

// The reference lasts only until the next AddPicture, which may move the vector's elements.
SGaf4PictureSource& CGaf004Writer::AddPicture() {
  m_pictures.emplace_back();
  return m_pictures.back();
}

ImageResult CGaf004Writer::Build(std::vector<BYTE>* out) const {
  if (!out) return IMAGE_E_INVALIDARG;
  out->clear();
  KP_FAIL_IF_MSG(m_openKey.size() < 2 || m_pictureKey.size() < 2, IMAGE_E_INVALIDARG,
                 "GAF4 writer: both keys must hold at least 2 bytes");
  const DWORD count = static_cast<DWORD>(m_pictures.size());
  if (m_pictures.size() > (kMaxFileSize - kGaf4FixedHeaderSize) / 4) return IMAGE_E_INVALID_DATA;
  const DWORD openLength = static_cast<DWORD>(m_openKey.size());
  DWORD filler1 = 0, filler2 = 0;
  // Both lengths follow from the open key and are not written to the file, so a reader needs the
  // same key to find the table.
  Gaf4DeriveFillerLengths(m_openKey.data(), openLength, &filler1, &filler2);

  std::vector<BYTE>& o = *out;
  o.insert(o.end(), kGaf4Magic, kGaf4Magic + 4);
  PutWord(o, kGaf4FormatVersion);
  o.insert(o.end(), m_headerBlock, m_headerBlock + sizeof m_headerBlock);
  PutDword(o, count);
  std::vector<BYTE> filler(filler1 > filler2 ? filler1 : filler2);
  Gaf4FillerBytes(m_openKey.data(), openLength, 1, filler.data(), filler1);
  o.insert(o.end(), filler.begin(), filler.begin() + filler1);
  const size_t tablePosition = o.size();
  o.resize(o.size() + 4 * static_cast<size_t>(count));
  Gaf4FillerBytes(m_openKey.data(), openLength, 2, filler.data(), filler2);
  o.insert(o.end(), filler.begin(), filler.begin() + filler2);
  const size_t crcPosition = o.size();
  o.resize(o.size() + 2);

  std::vector<DWORD> offsets;
  for (const SGaf4PictureSource& picture : m_pictures) {
    for (const SGaf4ChunkSource& chunk : picture.chunks) {
      // Checked before the picture's first byte goes out, so the lengths cast to DWORD below lose
      // nothing.
      KP_FAIL_IF_MSG(BodyLength(chunk) > kGaf4MaxChunkValue, IMAGE_E_INVALID_DATA,
                     "GAF4 writer: a chunk body exceeds 0x80000000 bytes");
    }
    if (o.size() > kMaxFileSize) return IMAGE_E_INVALID_DATA;
    offsets.push_back(static_cast<DWORD>(o.size()));
    size_t at = o.size();
    PutScrambledDword(o, kGaf4TagDataSet, m_pictureKey);
    PutScrambledDword(o, static_cast<DWORD>(picture.chunks.size()), m_pictureKey);
    PutCrcOf(o, at);
    for (const SGaf4ChunkSource& chunk : picture.chunks) {
      at = o.size();
      PutScrambledDword(o, chunk.tag, m_pictureKey);
      PutScrambledDword(o, static_cast<DWORD>(BodyLength(chunk)), m_pictureKey);
      PutCrcOf(o, at);
      switch (chunk.form) {
        case GAF4_CHUNK_STREAM:
          // The start moves here so that the CRC covers just the 4 scrambled bytes of the coding
          // word; the stream data after it gets no CRC.
          at = o.size();
          PutScrambledDword(o, chunk.codingWord, m_pictureKey);
          PutCrcOf(o, at);
          PutScrambled(o, chunk.data.data(), chunk.data.size(), m_pictureKey);
          break;
        case GAF4_CHUNK_TEXT:
          at = o.size();
          PutScrambled(o, chunk.data.data(), chunk.data.size(), m_pictureKey);
          PutCrcOf(o, at);
          break;
        default: PutScrambled(o, chunk.data.data(), chunk.data.size(), m_pictureKey); break;
      }
      KP_FAIL_IF_MSG(o.size() > kMaxFileSize, IMAGE_E_INVALID_DATA,
                     "GAF4 writer: the file would reach 4 GiB");
    }
  }

  // The offset table, scrambled with the index key stream at its positions.
  if (count) {
    std::vector<BYTE> indexKey(4 * static_cast<size_t>(count));
    Gaf4ExpandIndexKey(m_openKey.data(), openLength, indexKey.data(),
                       static_cast<DWORD>(indexKey.size()));
    for (DWORD i = 0; i < count; ++i) PutDwordAt(o, tablePosition + 4 * i, offsets[i]);
    Gaf4XorByPosition(o.data() + tablePosition, indexKey.size(), tablePosition, indexKey.data(),
                      static_cast<DWORD>(indexKey.size()));
  }
  WORD crc = 0;
  // Covers everything from the magic to the end of the second filler, the scrambled table
  // included, so it has to come after the scrambling. Picture bytes are outside it.
  Crc16Update(o.data(), crcPosition, &crc);
  o[crcPosition] = static_cast<BYTE>(crc >> 8);
  o[crcPosition + 1] = static_cast<BYTE>(crc);
  return IMAGE_OK;
}

ImageResult CGaf004Writer::WriteFile(const char* path) const {
  if (!path) return IMAGE_E_INVALIDARG;
  std::vector<BYTE> bytes;
  // Built in memory first, so a failed build leaves an existing file at path untouched;
  // CREATE_ALWAYS below would empty it.
  ImageResult result = Build(&bytes);
  if (result != IMAGE_OK) return result;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  KP_FAIL_IF_MSG(file == INVALID_HANDLE_VALUE, IMAGE_E_OPEN_FAILED,
                 "GAF4 writer: cannot create the file (%u)", GetLastError());
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // The Win32 call takes a DWORD length, so the data goes out in parts of at most 1 GiB: 2.5 GiB
    // makes parts of 1, 1 and 0.5.
    DWORD part =
        static_cast<DWORD>(bytes.size() - done > 0x40000000u ? 0x40000000u : bytes.size() - done);
    DWORD written = 0;
    // The :: picks the Win32 function over this method of the same name. A short write counts as a
    // failure.
    ok = ::WriteFile(file, bytes.data() + done, part, &written, nullptr) && written == part;
    done += part;
  }
  // Closed before the deletion, since the file was opened without sharing and could not be removed
  // while open.
  CloseHandle(file);
  if (!ok) {
    LOG_ERROR("GAF4 writer: writing the file failed");
    DeleteFileA(path);
    return IMAGE_E_WRITE;
  }
  return IMAGE_OK;
}

SGaf4ChunkSource MakeGaf4StreamChunk(DWORD tag, DWORD codingWord, const void* data, size_t length) {
  SGaf4ChunkSource chunk;
  chunk.tag = tag;
  chunk.form = GAF4_CHUNK_STREAM;
  chunk.codingWord = codingWord;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (bytes) chunk.data.assign(bytes, bytes + length);
  return chunk;
}

SGaf4ChunkSource MakeGaf4TextChunk(DWORD tag, const std::string& text) {
  SGaf4ChunkSource chunk;
  chunk.tag = tag;
  chunk.form = GAF4_CHUNK_TEXT;
  chunk.data.assign(text.begin(), text.end());
  return chunk;
}

SGaf4ChunkSource MakeGaf4RawChunk(DWORD tag, const void* data, size_t length) {
  SGaf4ChunkSource chunk;
  chunk.tag = tag;
  chunk.form = GAF4_CHUNK_RAW;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (bytes) chunk.data.assign(bytes, bytes + length);
  return chunk;
}

std::vector<BYTE> MakeGaf4OriginRecord(LONG x, LONG y) {
  std::vector<BYTE> record(kGaf4OriginTag, kGaf4OriginTag + 4);
  PutDword(record, static_cast<DWORD>(x));
  PutDword(record, static_cast<DWORD>(y));
  PutCrcOf(record, 0);
  return record;
}

ImageResult MakeMosaicRecord(const std::vector<SMosaicAreaSource>& areas, std::vector<BYTE>* out) {
  if (!out) return IMAGE_E_INVALIDARG;
  out->clear();
  if (areas.size() > kMaxMosaicAreas) return IMAGE_E_INVALIDARG;
  // All areas are checked before the first byte is written, so a refusal leaves the output empty.
  for (const SMosaicAreaSource& area : areas) {
    if (area.kind > 1 || area.values[2] <= 0 || area.values[3] <= 0) return IMAGE_E_INVALIDARG;
    // What the engine's reader refuses is not written.
    if (!MosaicAreaFitsCoordinates(area.kind, area.values)) return IMAGE_E_INVALIDARG;
  }
  const DWORD n = static_cast<DWORD>(areas.size());
  std::vector<BYTE>& o = *out;
  o.insert(o.end(), {'M', 'O', 'Z', '0'});
  PutDword(o, n);
  // Records start after the tag and count (8 bytes), 7 bytes per area for kind, offset and CRC,
  // and the table's CRC (2). With 2 areas the records lie at 24 and 40.
  const DWORD firstRecord = 8 + 7 * n + 2;
  for (DWORD i = 0; i < n; ++i) {
    std::vector<BYTE> record;
    for (LONG v : areas[i].values) PutDword(record, static_cast<DWORD>(v));
    WORD crc = 0;
    Crc16Update(record.data(), record.size(), &crc);
    o.push_back(areas[i].kind);
    PutDword(o, firstRecord + 16 * i);
    o.push_back(static_cast<BYTE>(crc >> 8));
    o.push_back(static_cast<BYTE>(crc));
  }
  // Covers the table with the record CRCs in it, but not the records, which follow in the order of
  // their entries.
  PutCrcOf(o, 0);
  for (const SMosaicAreaSource& area : areas) {
    for (LONG v : area.values) PutDword(o, static_cast<DWORD>(v));
  }
  return IMAGE_OK;
}

DWORD DetectGaf4Coding(const void* data, size_t length) {
  static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const BYTE* b = static_cast<const BYTE*>(data);
  if (!b) return 0xFFFFFFFFu;
  // The length is tested first so that short data is not read past its end.
  if (length >= 8 && memcmp(b, kPng, 8) == 0) return kGaf4CodingPng;
  if (length >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return kGaf4CodingJpeg;
  return 0xFFFFFFFFu;
}
