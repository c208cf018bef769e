// GAF4 picture files through the loader, as ".4ag" containers are keyed: the
// open key from the file name "x.4ag", the picture key from the content id.
// Every picture's information, streams, comment, mosaic data and file tags
// are read, and small pictures decoded into memory in several layouts.
#include <cstring>
#include <string>
#include <vector>

#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "support/FuzzSupport.h"
#include "support/ImageInput.h"
#include "win32/Win32.h"

namespace {

constexpr UINT kMostPictures = 8;
// Caps the buffer for one chunk, because the lengths come from the file and could otherwise ask
// for a huge allocation.
constexpr UINT kMostChunkBytes = 1 << 20;

// The meaning of the masks depends on the kind: the two byte kinds take byte positions within a
// pixel, the others bit masks, set here to 5-6-5. A 32-bit packed destination must therefore have
// its masks replaced by the caller.
SGaf4Destination Destination(UINT kind, UINT bytesPerPixel, UINT width, UINT height,
                             std::vector<BYTE>* bits) {
  SGaf4Destination d =
      kpfuzz::BufferDestination<SGaf4Destination>(kind, bytesPerPixel, width, height, bits);
  if (kind == GAF4_DEST_BYTES4 || kind == GAF4_DEST_BYTES3) {
    d.redMask = 2;  // byte positions
    d.greenMask = 1;
    d.blueMask = 0;
    d.alphaMask = 3;
  } else {
    d.redMask = 0xF800u;
    d.greenMask = 0x7E0u;
    d.blueMask = 0x1Fu;
  }
  return d;
}

// The user pointer must point to a UINT, which goes up by one on each call.
UINT CountRows(UINT, UINT, void* rows) {
  ++*static_cast<UINT*>(rows);
  return 0;
}

void ReadChunks(CGaf004Loader* loader, UINT index, const SGaf4PictureInfo& info) {
  const SGaf4ChunkDirectory& dir = info.directory;
  std::vector<BYTE> buffer;
  // A buffer of the chunk's length and one more byte (at most kMostChunkBytes).
  auto sized = [&buffer](UINT length) {
    // Length 10 gives 11 bytes, while 1 << 20 or more gives exactly 1 << 20, so a long chunk meets
    // a buffer shorter than itself. Testing before adding also keeps length + 1 from wrapping to
    // zero.
    buffer.assign(length < kMostChunkBytes ? length + 1 : kMostChunkBytes, 0);
    return static_cast<UINT>(buffer.size());
  };
  UINT length = 0;
  if (dir.comment.length) {
    length = sized(dir.comment.length);
    loader->ReadComment(index, buffer.data(), length);
  }
  if (dir.mosaic.length) {
    length = sized(dir.mosaic.length);
    loader->ReadMosaicData(index, buffer.data(), length);
  }
  if (dir.picture.length) {
    length = sized(info.picture.dataLength);
    loader->ReadPictureStream(index, buffer.data(), length);
  }
  if (dir.alpha.length) {
    length = sized(info.alpha.dataLength);
    loader->ReadAlphaStream(index, buffer.data(), length);
  }
  // The bound is inclusive so that one tag past the last is asked for too: a count of 2 reads tags
  // 0, 1 and 2, and a count of 0 still reads tag 0.
  for (UINT tag = 0; tag <= dir.fileTagCount && tag < 4; ++tag) {
    std::vector<BYTE> text(261, 0);
    loader->ReadFileTag(index, tag, text.data(), 260);
  }
  // sized(0) leaves a single byte, and the comment is asked for even when the directory lists
  // none.
  length = sized(0);
  loader->ReadComment(index, buffer.data(), length);
}

void DecodePicture(CGaf004Loader* loader, UINT index, UINT width, UINT height) {
  // Decode: packed pixels by their masks.
  std::vector<BYTE> argb, rgb565;
  SGaf4Destination packed[2] = {
      Destination(GAF4_DEST_PIXELS, 4, width, height, &argb),
      Destination(GAF4_DEST_PIXELS, 2, width, height, &rgb565),
  };
  // Replaces the 5-6-5 masks that Destination gave this four-byte layout; packed[1] keeps them.
  packed[0].redMask = 0xFF0000u;
  packed[0].greenMask = 0xFF00u;
  packed[0].blueMask = 0xFFu;
  packed[0].alphaMask = 0xFF000000u;
  loader->Decode(index, packed, 2, nullptr, nullptr);
  // Pixel by pixel, every other kind.
  std::vector<BYTE> bytes4, bytes3, packed16, gray, alpha;
  SGaf4Destination d[5] = {
      Destination(GAF4_DEST_BYTES4, 4, width, height, &bytes4),
      Destination(GAF4_DEST_BYTES3, 3, width, height, &bytes3),
      Destination(GAF4_DEST_PACKED16, 2, width, height, &packed16),
      Destination(GAF4_DEST_GRAY8, 1, width, height, &gray),
      Destination(GAF4_DEST_ALPHA8, 1, width, height, &alpha),
  };
  d[4].flags = GAF4_DEST_ALPHA_FROM_PICTURE;
  UINT rows = 0;
  loader->DecodePerPixel(index, d, 5, &CountRows, &rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string path = kpfuzz::WriteFile("x.4ag", data, size);
  BYTE key[1024];
  const DWORD keyLength = Derive4agKeyFromPath(path.c_str(), key);
  CGaf004Loader loader;
  if (loader.OpenFile(path.c_str(), key, keyLength) != IMAGE_OK) return 0;
  SGaf4ContentsInfo contents;
  std::memset(&contents, 0, sizeof contents);
  contents.size = sizeof contents;
  if (loader.GetContentsInfo(&contents) != IMAGE_OK) return 0;
  // The extra zeroed byte ends the id, since the copy fills all kGaf4HeaderBlockSize bytes before
  // it.
  char id[kGaf4HeaderBlockSize + 1] = {};
  std::memcpy(id, contents.headerBlock, kGaf4HeaderBlockSize);
  BYTE pictureKey[1024];
  // Arguments are evaluated before the call, so pictureKey is already filled when SetKey receives
  // it with its length.
  loader.SetKey(pictureKey, Derive4agKey(id, pictureKey));

  // Also asks for the index just past the last picture: with three pictures, 0 to 3. A picture
  // whose information fails is skipped without ending the loop.
  for (UINT index = 0; index <= contents.pictureCount && index < kMostPictures; ++index) {
    SGaf4PictureInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    if (loader.GetPictureInfo(index, &info) != IMAGE_OK) continue;
    ReadChunks(&loader, index, info);
    if (kpfuzz::IsSmallPicture(info.picture.width, info.picture.height))
      DecodePicture(&loader, index, info.picture.width, info.picture.height);
  }
  loader.Close();
  return 0;
}
