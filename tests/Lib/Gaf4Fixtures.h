// Fixtures of the GAF4 tests: small PNG and JPEG streams made with the
// engine's writers, GAF4 files made with CGaf004Writer, and byte surgery on
// built files (chunk headers and coding words re-scrambled with fresh CRCs).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "win32/Win32Types.h"

namespace gaf4test {

// (x, y) -> r, g, b, a
typedef std::function<void(UINT x, UINT y, BYTE out[4])> PixelSource;

// An 8-bit PNG of colour type 0, 2, 4 or 6 (pixel bytes taken from the source).
std::vector<BYTE> MakePng(UINT width, UINT height, UINT colorType, const PixelSource& source);
// A JPEG, gray (1 component) or RGB (3), quality 95.
std::vector<BYTE> MakeJpeg(UINT width, UINT height, bool gray, const PixelSource& source);

// A deterministic pattern with every channel varying.
void Pattern(UINT x, UINT y, BYTE out[4]);

// Keys of a container named `name` with the content id of the writer.
struct SKeys {
  std::vector<BYTE> open;
  std::vector<BYTE> picture;
};
SKeys KeysFor(const char* name, const char* contentId = k4agGenericContentId);

// Builds the file bytes; the writer gets the keys of `name`.
std::vector<BYTE> Build(CGaf004Writer& writer, const char* name);

// Rewrites the chunk (or data-set) header whose first byte is at `at` with a
// new tag and length, scrambled with the key, and a correct CRC.
void PatchChunkHeader(std::vector<BYTE>& file, size_t at, DWORD tag, DWORD length,
                      const std::vector<BYTE>& pictureKey);
// Rewrites a coding word at `at` (scrambled) with a correct CRC after it.
void PatchCodingWord(std::vector<BYTE>& file, size_t at, DWORD word,
                     const std::vector<BYTE>& pictureKey);
// Recomputes the header CRC after header bytes were changed.
void FixHeaderCrc(std::vector<BYTE>& file, const std::vector<BYTE>& openKey);
// Rewrites entry i of the offset table (scrambled with the index key stream);
// the header CRC is fixed too.
void PatchOffset(std::vector<BYTE>& file, DWORD index, DWORD offset,
                 const std::vector<BYTE>& openKey);

// An RGBA destination over `pixels` (bytes in memory red, green, blue, alpha).
SGaf4Destination RgbaDestination(std::vector<BYTE>& pixels, UINT width, UINT height);

}  // namespace gaf4test
