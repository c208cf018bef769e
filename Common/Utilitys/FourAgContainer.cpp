/*
 * Reads pictures and their side data (size, origin, file tags, mosaic areas) from GAF4 containers
 * and decodes them into textures. Work on a container starts in Open4agContainer, which opens it
 * with one key, checks its content id and then sets the key derived from that id. The functions
 * taking a handle or loader do the reading; those taking a name or path open the file around them
 * and report failures. Where a fileFailed flag is passed along, it separates faults of the
 * container's data from others, such as a texture that could not be made.
 */
#include "Common/Utilitys/FourAgContainer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Common/Utilitys/PictureFilePath.h"
#include "Common/Utilitys/PictureTexture.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32.h"

namespace {

// Mosaic data larger than this is not read (a full record of 1024 areas takes
// about 30 KB).
constexpr UINT kMaxMosaicDataLength = 1u << 20;
// The fewest bytes one picture takes in a container: its offset entry and its
// data-set header.
constexpr ULONGLONG kMinPictureBytes = 4 + 10;
// The time limit of the background and character picture jobs.
constexpr DWORD kPictureJobTimeLimitMs = 1000;

// A picture-library failure as an HRESULT, logged at the caller's place.
HRESULT FromImageResult(const SourceLocation* location, ImageResult code) {
  return LogHResultError(location, ImageResultToHResult(code));
}

HRESULT LastErrorResult() {
  const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
  // HRESULT_FROM_WIN32 turns error code 0 into S_OK. A call that failed without setting an error
  // code must still be reported as a failure, so E_FAIL takes its place.
  return SUCCEEDED(hr) ? E_FAIL : hr;
}

HRESULT GetHandlePosition(HANDLE file, ULONGLONG* position) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  // Moving by zero bytes from the current place reports the position without changing it.
  if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT) || at.QuadPart < 0)
    return LOG_HR(LastErrorResult());
  *position = static_cast<ULONGLONG>(at.QuadPart);
  return S_OK;
}

HRESULT SetHandlePosition(HANDLE file, ULONGLONG position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return LOG_HR(LastErrorResult());
  return S_OK;
}

HRESULT GetPictureInfo(IGaf004Loader* loader, UINT index, SGaf4PictureInfo* info) {
  // Clearing the record first keeps its fields defined when the query fails: Load4agIntoTexture
  // copies width and height out of it before it looks at the result.
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  const ImageResult code = loader->GetPictureInfo(index, info);
  if (code != IMAGE_OK) return FromImageResult(KP_HERE, code);
  return S_OK;
}

// "%s<prefix>%04d.4ag".
HRESULT MakeContainerName(char* out, size_t size, UINT* index, UINT number, const char* folder,
                          const char* prefix) {
  KP_FAIL_IF(!out || size == 0, E_INVALIDARG);
  // The quotient names the container and the remainder is the picture's index inside it. With N
  // pictures per container, where N is above 3, number N + 3 gives file 0001 and index 3.
  const int n =
      std::snprintf(out, size, "%s%s%04u.4ag", folder, prefix, number / k4agPicturesPerContainer);
  // snprintf returns the length the full name would have had, so a value of size or more means it
  // was cut. The name is emptied then, so that a shortened one cannot be used to open a different
  // file.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    LOG_ERROR_HERE();
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  if (index) *index = number % k4agPicturesPerContainer;
  return S_OK;
}

// Opens "%s%s" of the HD data folder and the name for reading.
HRESULT OpenInHdFolder(CRWFile* file, const char* name, char* path, size_t pathSize) {
  // The path is built in the caller's buffer because the caller needs it again for the failure
  // report after this function has returned.
  HRESULT hr = MakeFolderFilePath(path, pathSize, GetHdDataFolder(), name);
  if (FAILED(hr)) return hr;
  KP_RETURN_IF_FAILED(file->Open(path, true, false, false));
  return S_OK;
}

// The destination of a decode into locked pixels of a format.
void FillDestination(SGaf4Destination* d, const SFormatPixelInfo& info, void* bits, INT pitch) {
  std::memset(d, 0, sizeof *d);
  d->size = sizeof *d;
  d->kind = GAF4_DEST_PIXELS;
  d->flags = 0;
  // The pitch is the distance in bytes between rows of the locked surface, which can be more than
  // width times bytesPerPixel; the decoder needs it to find the next row.
  d->pitch = pitch;
  d->redMask = info.redMask;
  d->greenMask = info.greenMask;
  d->blueMask = info.blueMask;
  d->alphaMask = info.alphaMask;
  d->bytesPerPixel = info.bytesPerPixel;
  d->bits = static_cast<BYTE*>(bits);
}

// A container that could not be read: named with the failure, which is
// passed on.
HRESULT NamedFailure(const char* path, const char* name, HRESULT hr) {
  // The path is still empty when the folder and name could not be joined; the bare name identifies
  // the container then.
  const char* file = path[0] != '\0' ? path : name;
  NoteDataFileFailure(file, hr);
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"", DisplayPath(file).c_str());
}

}  // namespace

HRESULT Get4agPictureInfo(IGaf004Loader* loader, UINT index, SGaf4PictureInfo* info) {
  return GetPictureInfo(loader, index, info);
}

void Fill4agPixelDestination(SGaf4Destination* destination, const SFormatPixelInfo& info,
                             void* bits, INT pitch) {
  FillDestination(destination, info, bits, pitch);
}

// --- Opening -------------------------------------------------------------------------

HRESULT Open4agContainer(IGaf004Loader* loader, HANDLE file, const char* name, const BYTE* key,
                         UINT keyLength, bool deriveKey, HRESULT unknownIdResult, BYTE* pictureKey,
                         UINT* pictureKeyLength) {
  BYTE openKey[k4agKeyBufferSize];
  // A key given by the caller wins over derivation. With deriveKey false and no key, the null key
  // goes to the loader as it is.
  if (!key && deriveKey) {
    keyLength = Derive4agKeyFromPath(name, openKey);
    key = openKey;
  }
  ImageResult code = loader->OpenHandle(file, key, keyLength);
  if (code != IMAGE_OK) return FromImageResult(KP_HERE, code);
  SGaf4ContentsInfo contents;
  std::memset(&contents, 0, sizeof contents);
  contents.size = sizeof contents;
  code = loader->GetContentsInfo(&contents);
  // From here on the loader is open, so each failure closes it before returning. On success it
  // stays open, and the caller has to close it.
  if (code != IMAGE_OK) {
    loader->Close();
    return FromImageResult(KP_HERE, code);
  }
  // The content id is the zero-ended text at the start of the header block; a
  // block without a terminator holds no known id.
  char contentId[sizeof contents.headerBlock + 1];
  std::memcpy(contentId, contents.headerBlock, sizeof contents.headerBlock);
  contentId[sizeof contents.headerBlock] = '\0';
  // The id is checked before it is used to derive the second key. The caller chooses which result
  // an unknown id gives.
  if (!IsKnown4agContentId(contentId)) {
    loader->Close();
    LOG_ERROR_HERE();
    return unknownIdResult;
  }
  BYTE keyBytes[k4agKeyBufferSize];
  const UINT length = Derive4agKey(contentId, keyBytes);
  // This key replaces the opening key for the reads that follow, so it has to be set before a
  // picture, tag or mosaic is asked for.
  code = loader->SetKey(keyBytes, length);
  if (code != IMAGE_OK) {
    loader->Close();
    return FromImageResult(KP_HERE, code);
  }
  // The key is handed out for callers that read container bytes themselves, as
  // Read4agOriginFromHandle does. Their buffer needs room for k4agKeyBufferSize bytes, since the
  // length is known only here.
  if (pictureKey) std::memcpy(pictureKey, keyBytes, length);
  if (pictureKeyLength) *pictureKeyLength = length;
  return S_OK;
}

// --- Names --------------------------------------------------------------------------

HRESULT MakeBustupPath(char* out, size_t size, UINT* index, UINT number) {
  return MakeContainerName(out, size, index, number, GetHdDataFolder(), "bu");
}

HRESULT MakeBustupFileName(char* out, size_t size, UINT* index, UINT number) {
  // Without the folder the name suits functions such as Read4agImageSize, which put the HD data
  // folder in front themselves.
  return MakeContainerName(out, size, index, number, "", "bu");
}

HRESULT MakeBgPath(char* out, size_t size, UINT* index, UINT number) {
  return MakeContainerName(out, size, index, number, GetHdDataFolder(), "bg");
}

HRESULT MakeBgFileName(char* out, size_t size, UINT* index, UINT number) {
  return MakeContainerName(out, size, index, number, "", "bg");
}

// --- Queries ------------------------------------------------------------------------

HRESULT Read4agImageSizeFromHandle(HANDLE file, const char* name, UINT index, UINT* size) {
  KP_FAIL_IF(!size || !name || file == INVALID_HANDLE_VALUE || !file, E_INVALIDARG);
  ULONGLONG start = 0;
  // The loader moves the file position, so the starting place is remembered. After a successful
  // query the handle stands there again and the same container can be opened once more; a failed
  // query returns before that step.
  HRESULT hr = GetHandlePosition(file, &start);
  if (FAILED(hr)) return hr;
  CGaf004Loader loader;
  hr = Open4agContainer(&loader, file, name, nullptr, 0, true, E_FAIL);
  if (FAILED(hr)) return hr;
  SGaf4PictureInfo info;
  hr = GetPictureInfo(&loader, index, &info);
  loader.Close();
  if (FAILED(hr)) return hr;
  // Failing to restore the position fails the whole query, and size is not written.
  if (FAILED(hr = SetHandlePosition(file, start))) return hr;
  size[0] = info.picture.width;
  size[1] = info.picture.height;
  return S_OK;
}

HRESULT Read4agImageSize(const char* name, UINT index, UINT* size) {
  KP_FAIL_IF(!name || !size, E_INVALIDARG);
  char path[MAX_PATH] = "";
  CRWFile file;
  HRESULT hr = OpenInHdFolder(&file, name, path, sizeof path);
  if (SUCCEEDED(hr)) hr = Read4agImageSizeFromHandle(file.GetHandle(), name, index, size);
  file.Close();
  if (FAILED(hr)) return NamedFailure(path, name, hr);
  return hr;
}

HRESULT Read4agOriginFromHandle(LONG* origin, HANDLE file, const char* name, UINT index,
                                const BYTE* key, UINT keyLength) {
  KP_FAIL_IF(!origin || !name || file == INVALID_HANDLE_VALUE || !file, E_INVALIDARG);
  // Scrambling positions count from the first byte of the GAF4 data.
  ULONGLONG base = 0;
  // The base must be taken before the container is opened, because opening moves the position.
  // Both the range check and the unscrambling below depend on it.
  HRESULT hr = GetHandlePosition(file, &base);
  if (FAILED(hr)) return hr;
  CGaf004Loader loader;
  BYTE pictureKey[k4agKeyBufferSize];
  UINT pictureKeyLength = 0;
  hr = Open4agContainer(&loader, file, name, key, keyLength, true, E_FAIL, pictureKey,
                        &pictureKeyLength);
  if (FAILED(hr)) return hr;
  SGaf4PictureInfo info;
  hr = GetPictureInfo(&loader, index, &info);
  // The loader is needed only for the directory. The record is read straight from the handle
  // afterwards, which relies on Close leaving the caller's handle open.
  loader.Close();
  if (FAILED(hr)) return hr;

  // A position of 0 means the picture has no stream chunk. The length check makes sure that the
  // record fits behind the chunk's leading part, and the comparison with base keeps at - base
  // below from wrapping around.
  const SGaf4ChunkPlace& place = info.directory.picture;
  // The record lies after the coding word and its CRC, inside the chunk.
  KP_FAIL_IF(place.position == 0 || place.length < kGaf4MinStreamChunk + kGaf4OriginRecordSize ||
                 place.position < base,
             KP_E_BROKEN_DATA);
  // The record is the last part of the chunk: a chunk at 5000 with length 400 ends before byte
  // 5400, so the record starts at 5400 minus its size. The sum is made in 64 bits so that large
  // positions do not wrap.
  const ULONGLONG at =
      static_cast<ULONGLONG>(place.position) + place.length - kGaf4OriginRecordSize;
  BYTE record[kGaf4OriginRecordSize];
  DWORD read = 0;
  KP_FAIL_IF(FAILED(SetHandlePosition(file, at)) ||
                 !ReadFile(file, record, sizeof record, &read, nullptr) || read != sizeof record,
             KP_E_BROKEN_DATA);
  // The mask depends on the distance from the start of the container, not on the offset in the
  // record or file. With base 1000 and a record at 5384, unscrambling starts at position 4384. It
  // has to come before the tag and CRC tests, which look at plain bytes.
  Gaf4XorByPosition(record, sizeof record, at - base, pictureKey, pictureKeyLength);
  WORD crc = 0;
  // The sum runs over the whole record including its stored CRC, so an intact record leaves 0 and
  // there is no separate value to compare.
  Crc16Update(record, sizeof record, &crc);
  KP_FAIL_IF(std::memcmp(record, kGaf4OriginTag, 4) != 0 || crc != 0, KP_E_BROKEN_DATA);
  LONG x, y;
  // The coordinates are signed and follow the four-byte tag. They are copied because the byte
  // array need not be aligned for a LONG.
  std::memcpy(&x, record + 4, 4);
  std::memcpy(&y, record + 8, 4);
  origin[0] = x;
  origin[1] = y;
  return S_OK;
}

HRESULT Read4agOrigin(LONG* origin, const char* name, UINT index, const BYTE* key, UINT keyLength) {
  KP_FAIL_IF(!name || !origin, E_INVALIDARG);
  char path[MAX_PATH] = "";
  CRWFile file;
  HRESULT hr = OpenInHdFolder(&file, name, path, sizeof path);
  if (SUCCEEDED(hr))
    hr = Read4agOriginFromHandle(origin, file.GetHandle(), name, index, key, keyLength);
  file.Close();
  // This failure is logged without being noted against the container, unlike in Read4agImageSize.
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT Find4agPictureFromHandle(UINT* index, HANDLE file, const char* name, const char* text,
                                 bool wholeTag, const BYTE* key, UINT keyLength) {
  KP_FAIL_IF(!index || !name || !text || file == INVALID_HANDLE_VALUE || !file, E_INVALIDARG);
  CGaf004Loader loader;
  HRESULT hr = Open4agContainer(&loader, file, name, key, keyLength, true, E_FAIL);
  if (FAILED(hr)) return hr;
  const UINT count = loader.GetPictureCount();
  // Pictures are tried in index order and the first match wins, so a later picture with the same
  // name is not reached.
  for (UINT i = 0; i < count; ++i) {
    SGaf4PictureInfo info;
    if (FAILED(hr = GetPictureInfo(&loader, i, &info))) break;
    const INT ordinal = info.directory.pictureOrdinal;
    // File tag k names the chunk of ordinal k; a picture stream without its
    // tag cannot be named.
    if (ordinal < 0 || static_cast<UINT>(ordinal) >= info.directory.fileTagCount) continue;
    char tag[MAX_PATH + 1];
    // One byte more than ReadFileTag may fill is cleared, so the tag ends with a terminator even
    // at full length.
    std::memset(tag, 0, sizeof tag);
    const ImageResult code = loader.ReadFileTag(i, static_cast<UINT>(ordinal), tag, MAX_PATH);
    // An unreadable tag ends the search with an error, while a picture that merely has no tag is
    // skipped.
    if (code != IMAGE_OK) {
      hr = FromImageResult(KP_HERE, code);
      break;
    }
    // Without wholeTag the folder part of the tag is ignored: for a tag "art\face.bmp" the text
    // "face.bmp" matches.
    const char* compared = wholeTag ? tag : FindFileNamePart(tag);
    // The length -1 makes both texts run to their terminators, and case is ignored by the user's
    // locale. CompareString returns 0 when it fails, which counts as no match.
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text, -1, compared, -1) ==
        CSTR_EQUAL) {
      loader.Close();
      *index = i;
      return S_OK;
    }
  }
  loader.Close();
  // A read error that broke off the loop comes before "not found", so a damaged container is not
  // mistaken for one that lacks the name.
  if (FAILED(hr)) return hr;
  return KP_E_NOT_FOUND;
}

HRESULT Find4agPicture(UINT* index, const char* name, const char* text, bool wholeTag,
                       const BYTE* key, UINT keyLength) {
  KP_FAIL_IF(!name || !index || !text, E_INVALIDARG);
  char path[MAX_PATH] = "";
  CRWFile file;
  HRESULT hr = OpenInHdFolder(&file, name, path, sizeof path);
  if (SUCCEEDED(hr))
    hr = Find4agPictureFromHandle(index, file.GetHandle(), name, text, wholeTag, key, keyLength);
  file.Close();
  if (FAILED(hr)) return NamedFailure(path, name, hr);
  return hr;
}

bool GetBgImageSize(UINT id, UINT* size) {
  // Ids count from 1 and container numbers from 0, so id 1 is picture 0 of file 0000. Id 0 is
  // refused, because subtracting 1 would wrap to the largest UINT.
  KP_FAIL_IF(id == 0, false);
  char name[MAX_PATH];
  UINT index = 0;
  if (FAILED(MakeBgFileName(name, sizeof name, &index, id - 1))) return false;
  // The size goes to a local pair first, so the caller's array stays as it was on failure. A null
  // size turns the call into a test that the picture can be read.
  UINT picture[2] = {0, 0};
  KP_FAIL_IF_FAILED(Read4agImageSize(name, index, picture), false);
  if (size) {
    size[0] = picture[0];
    size[1] = picture[1];
  }
  return true;
}

bool GetBustupImageSize(UINT id, bool checkOrigin, UINT* size) {
  KP_FAIL_IF(id == 0, false);
  char name[MAX_PATH];
  UINT index = 0;
  if (FAILED(MakeBustupFileName(name, sizeof name, &index, id - 1))) return false;
  UINT picture[2] = {0, 0};
  if (FAILED(Read4agImageSize(name, index, picture))) return false;
  // The origin values are dropped; this only demands that the picture carries a valid origin
  // record. Since the size was read first, a container that cannot be opened has already been
  // noted by then.
  if (checkOrigin) {
    LONG origin[2];
    if (FAILED(Read4agOrigin(origin, name, index, nullptr, 0))) return false;
  }
  if (size) {
    size[0] = picture[0];
    size[1] = picture[1];
  }
  return true;
}

// --- Loading into textures ------------------------------------------------------------

HRESULT Load4agIntoTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create,
                           INT x, INT y, D3DFORMAT format, const char* name, const BYTE* key,
                           UINT keyLength, IGaf004Loader* loader, bool* fileFailed) {
  bool local = false;
  // Pointing at a local flag lets the rest of the function set the result without testing for
  // null.
  if (!fileFailed) fileFailed = &local;
  *fileFailed = false;
  // Here the key is required and is not derived from the name; Load4agTexture and
  // Load4agTextureFromFile do that beforehand.
  KP_FAIL_IF(!texture || !name || !key || keyLength == 0 || x < 0 || y < 0, E_INVALIDARG);
  CGaf004Loader localLoader;
  // A caller may lend its own loader. It is opened here and closed again before a normal return,
  // so it cannot be used for further reads of this container afterwards.
  if (!loader) loader = &localLoader;
  HRESULT hr = Open4agContainer(loader, file, name, key, keyLength, false, E_FAIL);
  if (FAILED(hr)) {
    *fileFailed = IsDataFileFault(hr);
    return hr;
  }
  SGaf4PictureInfo info;
  hr = GetPictureInfo(loader, index, &info);
  *fileFailed = IsDataFileFault(hr);
  const UINT width = info.picture.width;
  const UINT height = info.picture.height;
  bool created = false;

  if (SUCCEEDED(hr)) {
    // A new texture takes the picture's size, so the offset is reset to 0. An existing texture
    // keeps its size, and the picture has to fit at x, y.
    if (create) {
      hr = CreatePictureTexture(texture, &g_Graphics, width, height, format);
      if (SUCCEEDED(hr)) {
        created = true;
        x = 0;
        y = 0;
      }
    } else {
      D3DSURFACE_DESC desc;
      if (FAILED(texture->QueryLevelDesc(&desc))) {
        LOG_ERROR_HERE();
        // The 64-bit sums keep a huge size from the file from slipping through: 100 + 4294967290
        // would wrap to 94 in 32 bits and seem to fit, but is compared as 4294967390.
        hr = E_FAIL;
      } else if (static_cast<ULONGLONG>(x) + width > desc.Width ||
                 static_cast<ULONGLONG>(y) + height > desc.Height) {
        LOG_ERROR_HERE();
        hr = E_FAIL;
      }
    }
  }
  SFormatPixelInfo pixelInfo;
  // The pixel layout comes from the texture itself, not from the format argument, which can be
  // D3DFMT_UNKNOWN and says nothing about an existing texture.
  if (SUCCEEDED(hr) &&
      (!GetFormatPixelInfo(texture->GetFormat(), &pixelInfo) || pixelInfo.bytesPerPixel == 0)) {
    LOG_ERROR_HERE();
    hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    // The size is written before locking and decoding, so it can be set even though the call fails
    // later.
    if (size) {
      size[0] = width;
      size[1] = height;
    }
    const RECT rect = {x, y, static_cast<LONG>(x + width), static_cast<LONG>(y + height)};
    void* bits = nullptr;
    INT pitch = 0;
    // The lock covers just the target rectangle and returns the address of its top left pixel.
    // That is why the decoder is not told x and y.
    hr = texture->Lock(0, &rect, D3DLOCK_NOSYSLOCK, &bits, &pitch);
    if (FAILED(hr)) {
      LOG_ERROR_HERE();
    } else {
      SGaf4Destination destination;
      FillDestination(&destination, pixelInfo, bits, pitch);
      const ImageResult code = loader->Decode(index, &destination, 1, nullptr, nullptr);
      if (code != IMAGE_OK) {
        hr = FromImageResult(KP_HERE, code);
        *fileFailed = IsDataFileFault(hr);
      }
      // The unlock also follows a failed decode, so the texture is not left locked and can be
      // released below.
      texture->Unlock(0);
    }
  }
  loader->Close();
  // A failed load leaves no texture that it made behind.
  if (created && FAILED(hr)) texture->Release();
  return hr;
}

HRESULT Load4agTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create, INT x,
                       INT y, D3DFORMAT format, const char* name, const BYTE* key, UINT keyLength,
                       bool* fileFailed) {
  BYTE derived[k4agKeyBufferSize];
  // A null name skips the derivation and is refused with the other arguments in
  // Load4agIntoTexture.
  if (!key && name) {
    keyLength = Derive4agKeyFromPath(name, derived);
    key = derived;
  }
  const HRESULT hr = Load4agIntoTexture(texture, size, file, index, create, x, y, format, name, key,
                                        keyLength, nullptr, fileFailed);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT Load4agTextureFromFile(CSTexture* texture, UINT* size, const char* name, UINT index,
                               bool create, INT x, INT y, D3DFORMAT format, const BYTE* key,
                               UINT keyLength) {
  KP_FAIL_IF(!name, E_INVALIDARG);
  BYTE derived[k4agKeyBufferSize];
  if (!key) {
    keyLength = Derive4agKeyFromPath(name, derived);
    key = derived;
  }
  char path[MAX_PATH] = "";
  CRWFile file;
  HRESULT hr = OpenInHdFolder(&file, name, path, sizeof path);
  // A file that could not be opened counts as a file failure from the start. Otherwise
  // Load4agTexture sets the flag anew.
  bool fileFailed = FAILED(hr);
  if (SUCCEEDED(hr))
    hr = Load4agTexture(texture, size, file.GetHandle(), index, create, x, y, format, name, key,
                        keyLength, &fileFailed);
  file.Close();
  // Only a container that could not be read is named; a texture that could
  // not be made (memory) names no file.
  if (FAILED(hr) && fileFailed) return NamedFailure(path, name, hr);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

namespace {

HRESULT LoadNumberedPicture(CSTexture* texture, UINT number, bool create, UINT* size,
                            CEsMosaicArea* mosaic, DWORD* jobHandle, const char* prefix) {
  KP_FAIL_IF(!texture, E_INVALIDARG);
  UINT index = 0;
  char name[MAX_PATH];
  HRESULT hr = MakeContainerName(name, sizeof name, &index, number, "", prefix);
  if (FAILED(hr)) return hr;
  // Mosaic data is read at once, even when the picture itself is queued, and a failure here stops
  // the call before the texture is touched. Clearing first keeps areas of an earlier picture from
  // surviving such a failure.
  if (mosaic) {
    mosaic->Clear();
    char path[MAX_PATH] = "";
    // The mosaic reader opens the path as given, so it needs the folder, whereas the texture
    // loaders take the bare name and add the folder themselves.
    hr = MakeContainerName(path, sizeof path, nullptr, number, GetHdDataFolder(), prefix);
    if (SUCCEEDED(hr)) hr = Read4agMosaicInfoFromFile(path, index, nullptr, 0, mosaic);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  // With a job handle the texture and size pointers go to the job queue together with the time
  // limit; without one the picture is decoded before this call returns.
  if (jobHandle) {
    hr = QueueLoad4agTextureFromFile(texture, size, name, index, create, 0, 0, D3DFMT_UNKNOWN,
                                     nullptr, 0, jobHandle, kPictureJobTimeLimitMs);
  } else {
    hr = Load4agTextureFromFile(texture, size, name, index, create, 0, 0, D3DFMT_UNKNOWN, nullptr,
                                0);
  }
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

}  // namespace

HRESULT LoadBgTexture(CSTexture* texture, UINT number, bool create, UINT* size,
                      CEsMosaicArea* mosaic, DWORD* jobHandle) {
  return LoadNumberedPicture(texture, number, create, size, mosaic, jobHandle, "bg");
}

HRESULT LoadBustupTexture(CSTexture* texture, UINT number, bool create, UINT* size,
                          CEsMosaicArea* mosaic, DWORD* jobHandle) {
  return LoadNumberedPicture(texture, number, create, size, mosaic, jobHandle, "bu");
}

// --- Mosaic information ---------------------------------------------------------------

HRESULT Read4agMosaicInfo(IGaf004Loader* loader, UINT index, CEsMosaicArea* area) {
  KP_FAIL_IF(!loader || !area, E_INVALIDARG);
  SGaf4PictureInfo info;
  HRESULT hr = GetPictureInfo(loader, index, &info);
  if (FAILED(hr)) return hr;
  const SGaf4ChunkPlace& place = info.directory.mosaic;
  // A picture without mosaic data is normal. S_FALSE is a success code, so FAILED tests let it
  // pass and the caller gets an empty area.
  if (place.position == 0 || place.length == 0) {
    area->Clear();
    return S_FALSE;
  }
  // The length comes from the file, so it is limited before it decides the size of an allocation.
  KP_FAIL_IF_MSG(place.length > kMaxMosaicDataLength, KP_E_BROKEN_DATA,
                 "error : mosaic data too long : index=%u  size=%u", index, place.length);
  BYTE* data = new (std::nothrow) BYTE[place.length];
  if (!data) return LOG_HR(E_OUTOFMEMORY);
  const ImageResult code = loader->ReadMosaicData(index, data, place.length);
  if (code != IMAGE_OK) {
    delete[] data;
    return FromImageResult(KP_HERE, code);
  }
  CMosaicArea record;
  const int read = record.LoadFromMemory(data, place.length);
  // The raw bytes are freed before the result is tested, so the returns below need no clean-up.
  delete[] data;
  if (read != MOSAIC_OK) return FromImageResult(KP_HERE, static_cast<ImageResult>(read));
  // The shapes are checked before area is changed. One unsupported shape rejects the whole record
  // and leaves the caller's areas as they were.
  for (UINT i = 0; i < record.GetCount(); ++i) {
    SMosaicAreaShape shape;
    record.GetEntry(i, &shape);
    if (shape.kind != MOSAIC_KIND_CENTRE) {
      LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                      "モザイク情報にサポートしない形状が含まれています。: index=%u  size=%u\n",
                      index, place.length);
      LOG_ERROR_HERE();
      return KP_E_BROKEN_DATA;
    }
  }
  KP_FAIL_IF(area->SetFromMosaicArea(&record, nullptr) != MOSAIC_OK, E_FAIL);
  return S_OK;
}

HRESULT Read4agMosaicInfoFromHandle(HANDLE file, UINT index, const BYTE* key, UINT keyLength,
                                    CEsMosaicArea* area) {
  KP_FAIL_IF(!area, E_INVALIDARG);
  CGaf004Loader loader;
  // The empty name cannot yield a key, so derivation is switched off and the caller supplies the
  // key, as Read4agMosaicInfoFromFile does.
  HRESULT hr = Open4agContainer(&loader, file, "", key, keyLength, false, E_FAIL);
  if (SUCCEEDED(hr)) hr = Read4agMosaicInfo(&loader, index, area);
  if (FAILED(hr)) LOG_HR(hr);
  loader.Close();
  return hr;
}

HRESULT Read4agMosaicInfoFromFile(const char* path, UINT index, const BYTE* key, UINT keyLength,
                                  CEsMosaicArea* area) {
  KP_FAIL_IF(!area || !path, E_INVALIDARG);
  CRWFile file;
  HRESULT hr = file.Open(path, true, false, false);
  if (FAILED(hr)) return NamedFailure(path, path, hr);
  BYTE derived[k4agKeyBufferSize];
  if (!key) {
    keyLength = Derive4agKeyFromPath(path, derived);
    key = derived;
  }
  hr = Read4agMosaicInfoFromHandle(file.GetHandle(), index, key, keyLength, area);
  file.Close();
  if (FAILED(hr)) return NamedFailure(path, path, hr);
  // S_FALSE from a picture without mosaic data becomes S_OK here, so callers recognise that case
  // by the empty area.
  return S_OK;
}

// --- CSTextureArray ------------------------------------------------------------------------

CSTextureArray::~CSTextureArray() { Clear(); }

// The array owns its textures, so pointers handed out by At become invalid here. Resetting the
// pointer and count makes a second call harmless.
void CSTextureArray::Clear() {
  delete[] m_textures;
  m_textures = nullptr;
  m_count = 0;
}

HRESULT CSTextureArray::Allocate(UINT count) {
  // The old textures go first, even when the new count is then refused, so a failed call leaves
  // the array empty.
  Clear();
  KP_FAIL_IF(count == 0, E_INVALIDARG);
  m_textures = new (std::nothrow) CSTexture[count];
  if (!m_textures) return LOG_HR(E_OUTOFMEMORY);
  // The count is set after the allocation succeeded, so that At cannot index a null array.
  m_count = count;
  return S_OK;
}

CSTexture* CSTextureArray::At(UINT index) {
  KP_FAIL_IF(index >= m_count, nullptr);
  return &m_textures[index];
}

HRESULT CSTextureArray::LoadPicture(IGaf004Loader* loader, UINT index, ImageProgressFunc progress,
                                    void* progressData, bool* fileFailed) {
  SGaf4PictureInfo info;
  HRESULT hr = GetPictureInfo(loader, index, &info);
  *fileFailed = IsDataFileFault(hr);
  KP_FAIL_IF(FAILED(hr), hr);
  // The index is not checked here: Load allocates one texture for each picture beforehand and
  // passes indexes below that count.
  CSTexture* texture = &m_textures[index];
  const UINT width = info.picture.width;
  const UINT height = info.picture.height;
  hr = CreatePictureTexture(texture, &g_Graphics, width, height, D3DFMT_UNKNOWN);
  if (FAILED(hr)) return hr;
  SFormatPixelInfo pixelInfo;
  if (!GetFormatPixelInfo(texture->GetFormat(), &pixelInfo) || pixelInfo.bytesPerPixel == 0) {
    texture->Release();
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  void* bits = nullptr;
  INT pitch = 0;
  hr = texture->Lock(0, nullptr, D3DLOCK_NOSYSLOCK, &bits, &pitch);
  if (FAILED(hr)) {
    texture->Release();
    LOG_ERROR_HERE();
    return hr;
  }
  SGaf4Destination destination;
  FillDestination(&destination, pixelInfo, bits, pitch);
  const ImageResult code = loader->Decode(index, &destination, 1, progress, progressData);
  if (code != IMAGE_OK) {
    // The code is converted without FromImageResult, which would log an error even when the
    // progress function cancelled the load. Cancelling is only traced.
    hr = ImageResultToHResult(code);
    *fileFailed = IsDataFileFault(hr);
    if (code == IMAGE_E_CANCELLED) {
      LOG_TRACE("cancel");
    } else {
      LOG_HR(hr);
    }
  }
  texture->Unlock(0);
  // A partly decoded picture is not kept. The release has to wait until the texture is unlocked.
  if (FAILED(hr)) texture->Release();
  return hr;
}

HRESULT CSTextureArray::Load(HANDLE file, const char* name, ImageProgressFunc progress,
                             void* progressData, bool* fileFailed) {
  bool failed = false;
  if (fileFailed == nullptr) fileFailed = &failed;
  *fileFailed = false;
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE || !file || !name, E_INVALIDARG);
  // The earlier pictures are dropped before the container is opened, so they are gone even if
  // opening fails.
  Clear();
  CGaf004Loader loader;
  HRESULT hr = Open4agContainer(&loader, file, name, nullptr, 0, true, E_FAIL);
  *fileFailed = IsDataFileFault(hr);
  if (FAILED(hr)) return hr;
  const UINT count = loader.GetPictureCount();
  // Each picture takes at least its offset entry and a data-set header in the
  // file, so a count the file cannot hold is refused before it sizes anything.
  LARGE_INTEGER fileSize;
  // With 14 bytes as the least per picture, a count of 1000 needs 14000 bytes, and a file of 10000
  // bytes is refused. The product is made in 64 bits, so a huge count cannot wrap to a small one.
  if (count > 0 &&
      (!GetFileSizeEx(file, &fileSize) || static_cast<ULONGLONG>(count) * kMinPictureBytes >
                                              static_cast<ULONGLONG>(fileSize.QuadPart))) {
    LOG_ERROR("error : picture count %u", count);
    hr = KP_E_BROKEN_DATA;
    *fileFailed = true;
  }
  // A container without pictures skips Allocate, which refuses 0, and loads successfully as an
  // empty array.
  if (count > 0 && SUCCEEDED(hr)) hr = Allocate(count);
  for (UINT i = 0; i < count && SUCCEEDED(hr); ++i)
    hr = LoadPicture(&loader, i, progress, progressData, fileFailed);
  loader.Close();
  if (FAILED(hr)) {
    if (hr == KP_E_CANCELLED) {
      LOG_TRACE("cancel");
    } else {
      LOG_HR(hr);
    }
    // Loading is all or nothing: pictures decoded before the failure or cancellation are released
    // too.
    Clear();
    return hr;
  }
  return S_OK;
}

HRESULT CSTextureArray::LoadFromFile(CRWFile* file, const char* name, ImageProgressFunc progress,
                                     void* progressData) {
  KP_FAIL_IF(!file || !name, E_INVALIDARG);
  // The file stays open for the caller, and without a fileFailed pointer the cause is known only
  // from the result.
  return Load(file->GetHandle(), name, progress, progressData);
}
