// ".4ag" picture containers: GAF4 files in the HD data folder whose open key
// comes from the container's own (lower-cased) file name and whose picture key
// comes from the content id at the start of the header block; only the known
// content ids are accepted (Lib/user/gaf004/Gaf004Keys.h).
//
// Background and character pictures are numbered from 0 and lie 512 to a
// container: container number = number >> 9, index = number & 511, in
// "bg%04d.4ag" and "bu%04d.4ag". Scripts name them by ids from 1, so id n is
// picture number n - 1.
//
// Every function opens the container, reads what it needs and closes it again.
// The forms that take a handle read the GAF4 data at the handle's current
// position (the caller keeps the handle); the others open the HD data folder
// joined with the name. A null key means the open key derived from the
// container's name. Results are HRESULTs; failures are logged where they arise.
#pragma once

#include <cstddef>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/File.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "win32/Win32Types.h"

// Buffers of derived keys hold this many bytes.
constexpr UINT k4agKeyBufferSize = 1024;
// Pictures per background or character container.
constexpr UINT k4agPicturesPerContainer = 512;

// --- Names --------------------------------------------------------------------------

// "%sbu%04d.4ag" with the HD data folder and number >> 9; *index (optional)
// gets number & 511. 0x800700CE when the path does not fit.
HRESULT MakeBustupPath(char* out, size_t size, UINT* index, UINT number);
// The same with an empty prefix: the container's name inside the HD data folder.
HRESULT MakeBustupFileName(char* out, size_t size, UINT* index, UINT number);
// The background forms: "%sbg%04d.4ag".
HRESULT MakeBgPath(char* out, size_t size, UINT* index, UINT number);
HRESULT MakeBgFileName(char* out, size_t size, UINT* index, UINT number);

// --- Queries ------------------------------------------------------------------------

// Width and height (size[0], size[1]) of the picture stream of picture `index`.
// The handle is put back where it was.
HRESULT Read4agImageSizeFromHandle(HANDLE file, const char* name, UINT index, UINT* size);
HRESULT Read4agImageSize(const char* name, UINT index, UINT* size);

// The origin record (origin[0] x, origin[1] y) at the end of the picture
// stream: 0x8007049C when it is missing or damaged.
HRESULT Read4agOriginFromHandle(LONG* origin, HANDLE file, const char* name, UINT index,
                                const BYTE* key, UINT keyLength);
HRESULT Read4agOrigin(LONG* origin, const char* name, UINT index, const BYTE* key, UINT keyLength);

// The first picture whose picture-stream file tag equals the text (ASCII case
// ignored); without wholeTag only the tag's file-name part is compared.
// 0x80070490 when none matches (not logged by the handle form).
HRESULT Find4agPictureFromHandle(UINT* index, HANDLE file, const char* name, const char* text,
                                 bool wholeTag, const BYTE* key, UINT keyLength);
HRESULT Find4agPicture(UINT* index, const char* name, const char* text, bool wholeTag,
                       const BYTE* key, UINT keyLength);

// Sizes of the background and character pictures by script id (from 1); id 0
// and every failure give false. With checkOrigin a character picture must
// also have an origin record.
bool GetBgImageSize(UINT id, UINT* size);
bool GetBustupImageSize(UINT id, bool checkOrigin, UINT* size);

// --- Loading into textures ------------------------------------------------------------

// Decodes picture `index` into level 0 of the texture. With `create` the
// texture is (re)created square with the power-of-two edge that holds the
// picture, in `format` (0: the device's texture format), and the picture goes
// to (0, 0); a failed load releases it again. Without it the picture goes to
// (x, y) of the existing texture, which must be at least x + width wide and
// y + height high (E_FAIL otherwise, nothing written). A given loader is used
// and closed at the end; a null one means a local loader. The key is required.
// fileFailed (optional) is set on failure to whether the container's bytes
// failed (they could not be read, or the reader refused them: the file is the
// one to name), as opposed to the texture (made, fitted, locked) or memory.
HRESULT Load4agIntoTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create,
                           INT x, INT y, D3DFORMAT format, const char* name, const BYTE* key,
                           UINT keyLength, IGaf004Loader* loader, bool* fileFailed = nullptr);
HRESULT Load4agTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create, INT x,
                       INT y, D3DFORMAT format, const char* name, const BYTE* key, UINT keyLength,
                       bool* fileFailed = nullptr);
HRESULT Load4agTextureFromFile(CSTexture* texture, UINT* size, const char* name, UINT index,
                               bool create, INT x, INT y, D3DFORMAT format, const BYTE* key,
                               UINT keyLength);

// Loads background or character picture `number` (from 0) at once, or, with
// an out job handle, through a worker job (1000 ms time limit). With a mosaic
// area its mosaic information is read first (the area is cleared; a failure
// stops the load).
HRESULT LoadBgTexture(CSTexture* texture, UINT number, bool create, UINT* size,
                      CEsMosaicArea* mosaic, DWORD* jobHandle);
HRESULT LoadBustupTexture(CSTexture* texture, UINT number, bool create, UINT* size,
                          CEsMosaicArea* mosaic, DWORD* jobHandle);

// --- Mosaic information ---------------------------------------------------------------

// From an open loader whose picture key is set: S_FALSE (area cleared) when the
// picture has no mosaic data; 0x8007049C for a shape other than a rectangle.
HRESULT Read4agMosaicInfo(IGaf004Loader* loader, UINT index, CEsMosaicArea* area);
// The key is used as given (no key is derived).
HRESULT Read4agMosaicInfoFromHandle(HANDLE file, UINT index, const BYTE* key, UINT keyLength,
                                    CEsMosaicArea* area);
// From a container by full path (no key: derived from the path); S_FALSE becomes 0.
HRESULT Read4agMosaicInfoFromFile(const char* path, UINT index, const BYTE* key, UINT keyLength,
                                  CEsMosaicArea* area);

// --- Texture arrays ---------------------------------------------------------------------

// One system-memory texture per picture of a container.
class CSTextureArray : public virtual CDebugHierarchy {
 public:
  CSTextureArray() = default;
  ~CSTextureArray() override;
  CSTextureArray(const CSTextureArray&) = delete;
  CSTextureArray& operator=(const CSTextureArray&) = delete;

  void Clear();
  // Clear, then count new empty textures: E_INVALIDARG for 0, E_OUTOFMEMORY.
  HRESULT Allocate(UINT count);
  UINT GetCount() const { return m_count; }
  // Null (logged "error") when the index is not below the count.
  CSTexture* At(UINT index);
  // Loads every picture of the container at the handle's position; each
  // texture is created square with a power-of-two edge in the device's
  // texture format. A failure leaves the array empty; fileFailed, when given,
  // tells whether the container's bytes failed (not the memory or a cancel).
  HRESULT Load(HANDLE file, const char* name, ImageProgressFunc progress, void* progressData,
               bool* fileFailed = nullptr);
  HRESULT LoadFromFile(CRWFile* file, const char* name, ImageProgressFunc progress,
                       void* progressData);

 private:
  HRESULT LoadPicture(IGaf004Loader* loader, UINT index, ImageProgressFunc progress,
                      void* progressData, bool* fileFailed);

  CSTexture* m_textures = nullptr;
  UINT m_count = 0;
};

// --- Shared by the picture loaders ------------------------------------------------------

// The information of picture `index` of an open container (failures logged).
HRESULT Get4agPictureInfo(IGaf004Loader* loader, UINT index, SGaf4PictureInfo* info);
// The destination of a decode into locked pixels of a texture format.
void Fill4agPixelDestination(SGaf4Destination* destination, const SFormatPixelInfo& info,
                             void* bits, INT pitch);

// Opens the container at the handle's position: OpenHandle with the open key
// (the given one; with deriveKey and no key, the key of the name), the content
// id check (unknown: `unknownIdResult`), then the picture key. pictureKey
// (optional, k4agKeyBufferSize bytes) receives the picture key and
// pictureKeyLength its length. The loader is closed on failure.
HRESULT Open4agContainer(IGaf004Loader* loader, HANDLE file, const char* name, const BYTE* key,
                         UINT keyLength, bool deriveKey, HRESULT unknownIdResult,
                         BYTE* pictureKey = nullptr, UINT* pictureKeyLength = nullptr);
