/*
 * Makes small PNG, JPEG and gaf004 files in memory for tests, and alters finished gaf004 files so
 * that a reader meets chosen values behind matching checksums. The image makers run the real
 * writers: Fill supplies pixels from a PixelSource and AppendBytes collects the output. The patch
 * functions store a plain value, XOR it with a key by its file position and only then renew the
 * CRC, because the CRC covers the enciphered bytes. The picture key serves chunk headers and
 * coding words, the open key the file header and its offsets.
 */
#include "Gaf4Fixtures.h"

#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/user/gaf004/JpegWriter.h"
#include "Lib/user/gaf004/PngWriter.h"

namespace gaf4test {
namespace {

UINT AppendBytes(const void* data, UINT length, UINT, void* user) {
  auto* out = static_cast<std::vector<BYTE>*>(user);
  const BYTE* b = static_cast<const BYTE*>(data);
  out->insert(out->end(), b, b + length);
  return 0;
}

UINT NoFlush(void*) { return 0; }

struct SSource {
  // Borrowed from the caller, who keeps it alive until Write returns.
  const PixelSource* source;
  UINT colorType;  // PNG colour type, or 1 gray / 3 RGB for JPEG
};

// Type 0 takes red as the gray value, type 4 adds alpha as the second byte, and the others get all
// four bytes.
void Fill(SEncodePixel* pixel, void* user) {
  const SSource* s = static_cast<const SSource*>(user);
  BYTE rgba[4];
  (*s->source)(pixel->x, pixel->y, rgba);
  switch (s->colorType) {
    case 0: pixel->pixel[0] = rgba[0]; break;
    case 4:
      pixel->pixel[0] = rgba[0];
      pixel->pixel[1] = rgba[3];
      break;
    default: memcpy(pixel->pixel, rgba, 4); break;
  }
}

// Shifts give little-endian bytes on any host.
void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

std::vector<BYTE> MakePng(UINT width, UINT height, UINT colorType, const PixelSource& source) {
  std::vector<BYTE> out;
  CPngWriter writer;
  writer.Setup(AppendBytes, NoFlush, 0, 0, &out);
  SSource s = {&source, colorType};
  RECT rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  // A failed write leaves an empty vector, so half a file cannot pass for a result.
  if (writer.Write(&rect, Fill, &s, colorType) != IMAGE_OK) out.clear();
  return out;
}

std::vector<BYTE> MakeJpeg(UINT width, UINT height, bool gray, const PixelSource& source) {
  std::vector<BYTE> out;
  CJpegWriter writer;
  writer.Setup(AppendBytes, NoFlush, &out, 0, 0, 0);
  // 0 makes Fill store one gray byte, 2 makes it copy the colour bytes.
  SSource s = {&source, gray ? 0u : 2u};
  RECT rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (writer.Write(&rect, Fill, &s, gray ? JPEG_WRITE_GRAY : JPEG_WRITE_RGB, 95) != IMAGE_OK)
    out.clear();
  return out;
}

// Each channel mixes x and y differently, so swapped channels or axes show. Values wrap at 256; x
// = 2, y = 1 gives 85, 84, 87, 222.
void Pattern(UINT x, UINT y, BYTE out[4]) {
  out[0] = static_cast<BYTE>(x * 37 + y * 11);
  out[1] = static_cast<BYTE>(x * 5 + y * 71 + 3);
  out[2] = static_cast<BYTE>((x ^ y) * 29);
  out[3] = static_cast<BYTE>(255 - x * 13 - y * 7);
}

SKeys KeysFor(const char* name, const char* contentId) {
  SKeys keys;
  BYTE key[k4agKeyMaxLength];
  // Each key is copied out at its derived length before the buffer is used again.
  keys.open.assign(key, key + Derive4agKeyFromPath(name, key));
  keys.picture.assign(key, key + Derive4agKey(contentId, key));
  return keys;
}

std::vector<BYTE> Build(CGaf004Writer& writer, const char* name) {
  writer.SetKeysFor4ag(name);
  std::vector<BYTE> bytes;
  if (writer.Build(&bytes) != IMAGE_OK) bytes.clear();
  return bytes;
}

// A header is tag, length and a CRC with the high byte first, 10 bytes from at.
void PatchChunkHeader(std::vector<BYTE>& file, size_t at, DWORD tag, DWORD length,
                      const std::vector<BYTE>& pictureKey) {
  PutLe32(&file[at], tag);
  PutLe32(&file[at + 4], length);
  Gaf4XorByPosition(&file[at], 8, at, pictureKey.data(), static_cast<DWORD>(pictureKey.size()));
  WORD crc = 0;
  Crc16Update(&file[at], 8, &crc);
  file[at + 8] = static_cast<BYTE>(crc >> 8);
  file[at + 9] = static_cast<BYTE>(crc);
}

void PatchCodingWord(std::vector<BYTE>& file, size_t at, DWORD word,
                     const std::vector<BYTE>& pictureKey) {
  PutLe32(&file[at], word);
  Gaf4XorByPosition(&file[at], 4, at, pictureKey.data(), static_cast<DWORD>(pictureKey.size()));
  WORD crc = 0;
  Crc16Update(&file[at], 4, &crc);
  file[at + 4] = static_cast<BYTE>(crc >> 8);
  file[at + 5] = static_cast<BYTE>(crc);
}

// The CRC follows the fixed header, first filler, 4 * n index bytes and second filler, and covers
// all of them. The filler lengths come from the open key, so a wrong key puts it in the wrong
// place.
void FixHeaderCrc(std::vector<BYTE>& file, const std::vector<BYTE>& openKey) {
  DWORD f1 = 0, f2 = 0;
  Gaf4DeriveFillerLengths(openKey.data(), static_cast<DWORD>(openKey.size()), &f1, &f2);
  DWORD n;
  memcpy(&n, &file[70], 4);
  const size_t crcAt = kGaf4FixedHeaderSize + f1 + 4 * static_cast<size_t>(n) + f2;
  WORD crc = 0;
  Crc16Update(file.data(), crcAt, &crc);
  file[crcAt] = static_cast<BYTE>(crc >> 8);
  file[crcAt + 1] = static_cast<BYTE>(crc);
}

void PatchOffset(std::vector<BYTE>& file, DWORD index, DWORD offset,
                 const std::vector<BYTE>& openKey) {
  DWORD f1 = 0, f2 = 0;
  Gaf4DeriveFillerLengths(openKey.data(), static_cast<DWORD>(openKey.size()), &f1, &f2);
  DWORD n;
  memcpy(&n, &file[70], 4);
  // The index key is as long as the offset table, so it depends on n; index must be below n.
  std::vector<BYTE> indexKey(4 * n);
  Gaf4ExpandIndexKey(openKey.data(), static_cast<DWORD>(openKey.size()), indexKey.data(), 4 * n);
  const size_t at = kGaf4FixedHeaderSize + f1 + 4 * index;
  PutLe32(&file[at], offset);
  Gaf4XorByPosition(&file[at], 4, at, indexKey.data(), 4 * n);
  FixHeaderCrc(file, openKey);
}

SGaf4Destination RgbaDestination(std::vector<BYTE>& pixels, UINT width, UINT height) {
  // A fill value that makes pixels the decoder did not touch stand out.
  pixels.assign(static_cast<size_t>(width) * height * 4, 0xCD);
  SGaf4Destination d;
  memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.kind = GAF4_DEST_PIXELS;
  d.pitch = static_cast<INT>(width * 4);
  // Red in the lowest byte gives R, G, B, A in little-endian memory, the order Pattern uses.
  d.redMask = 0x000000FF;
  d.greenMask = 0x0000FF00;
  d.blueMask = 0x00FF0000;
  d.alphaMask = 0xFF000000;
  d.bytesPerPixel = 4;
  // Points into the caller's vector, which must not be resized or destroyed while the destination
  // is in use.
  d.bits = pixels.data();
  return d;
}

}  // namespace gaf4test
