#include "Common/Utilitys/PngTexture.h"

#include <cstring>
#include <exception>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/Utilitys/PictureFilePath.h"
#include "Common/Utilitys/PictureTexture.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32.h"

namespace {

constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// The handle's current position as the start of the PNG.
HRESULT ReadStartPosition(HANDLE file, SPngHandleSource* source) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr)) hr = E_FAIL;
    return LOG_HR(hr);
  }
  // The rewind position is 32-bit.
  KP_FAIL_IF(position.QuadPart < 0 || position.QuadPart > 0xFFFFFFFFll, kInvalidData);
  source->handle = file;
  source->start = static_cast<DWORD>(position.QuadPart);
  return S_OK;
}

// Setup and ReadInfo of the loader over the handle source.
HRESULT ReadPngHeader(IPngLoader* loader, SPngHandleSource* source) {
  ImageResult code = loader->Setup(ReadPngFromHandle, RewindPngHandle, 0, 0, source);
  if (code == IMAGE_OK) code = loader->ReadInfo();
  KP_FAIL_IF_MSG(code != IMAGE_OK, ImageResultToHResult(code), "error : gr=%u", code);
  return S_OK;
}

void FillDestination(SImageDestination* d, const SFormatPixelInfo& info, void* bits, INT pitch) {
  std::memset(d, 0, sizeof *d);
  d->size = sizeof *d;
  d->bits = static_cast<BYTE*>(bits);
  d->pitch = pitch;
  d->kind = IMAGE_DEST_PIXELS;
  d->bytesPerPixel = info.bytesPerPixel;
  d->redMask = info.redMask;
  d->greenMask = info.greenMask;
  d->blueMask = info.blueMask;
  d->alphaMask = info.alphaMask;
  d->channel = -1;
}

// Reads the PNG header from the handle's position; source must outlive the
// loader's use of it (the decode reads through it again).
HRESULT ReadPngSize(HANDLE file, IPngLoader* loader, SPngHandleSource* source, UINT* width,
                    UINT* height) {
  HRESULT hr = ReadStartPosition(file, source);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadPngHeader(loader, source))) return hr;
  *width = loader->GetWidth();
  *height = loader->GetHeight();
  return S_OK;
}

// Decodes the picture into locked pixels of the given format; a cancel is
// logged as a trace when traceCancel, every other failure as an error.
HRESULT DecodeIntoLocked(IPngLoader* loader, const SFormatPixelInfo& info, void* bits, INT pitch,
                         ImageProgressFunc progress, void* progressData, bool traceCancel) {
  SImageDestination destination;
  FillDestination(&destination, info, bits, pitch);
  const ImageResult code = loader->Decode(&destination, 1, progress, progressData);
  if (code == IMAGE_OK) return S_OK;
  if (traceCancel && code == IMAGE_E_CANCELLED) {
    LOG_TRACE("cancel");
  } else {
    LOG_ERROR("error : gr=%u", code);
  }
  return ImageResultToHResult(code);
}

// The pixel layout of the target's format, and the picture's size given out
// through sizeOut (when not null); E_FAIL for a format without a layout.
HRESULT TargetPixelInfo(D3DFORMAT format, UINT width, UINT height, UINT* sizeOut,
                        SFormatPixelInfo* info) {
  KP_FAIL_IF(!GetFormatPixelInfo(format, info), E_FAIL);
  if (sizeOut) {
    sizeOut[0] = width;
    sizeOut[1] = height;
  }
  return S_OK;
}

void LogCancelOrError(const SourceLocation* location, HRESULT hr) {
  if (hr == KP_E_CANCELLED) {
    LogPrintf(location, LOG_LEVEL_TRACE, "cancel");
  } else {
    LogPrintf(location, LOG_LEVEL_ERROR, "error");
  }
}

// Where a PNG is loaded: a texture, or (texture null) a surface.
struct SPngTarget {
  CSTexture* texture;
  CSSurface* surface;
};

// Checks that the picture fits the target or, with create, makes the target
// at the picture's size.
HRESULT FitTarget(const SPngTarget& t, bool create, UINT width, UINT height, D3DFORMAT format) {
  if (t.texture) {
    if (create) return CreatePictureTexture(t.texture, &g_Graphics, width, height, format);
    const UINT edge = t.texture->GsGetWidth();
    KP_FAIL_IF(edge < width || edge < height, kInvalidData);
    return S_OK;
  }
  if (!create) {
    KP_FAIL_IF(t.surface->GsGetWidth() < width || t.surface->GsGetFifthField() < height,
               kInvalidData);
    return S_OK;
  }
  HRESULT hr = CheckPictureFitsDevice(&g_Graphics, width, height);
  if (FAILED(hr)) return hr;
  KP_RETURN_IF_FAILED(t.surface->Create(&g_Graphics, width, height, format));
  return S_OK;
}

// Locks the whole of the target's level 0.
HRESULT LockTarget(const SPngTarget& t, void** bits, INT* pitch) {
  KP_RETURN_IF_FAILED(t.texture ? t.texture->Lock(0, nullptr, 0, bits, pitch)
                                : t.surface->LockRect(nullptr, 0, bits, pitch));
  return S_OK;
}

void UnlockTarget(const SPngTarget& t) {
  if (t.texture) {
    t.texture->Unlock(0);
  } else {
    t.surface->UnlockRect();
  }
}

// Loads the PNG at the handle's position into the target. Only a target made
// by this call (create) is given up on a failure; the caller's stays.
// fileFailed (optional) is set to whether a failure is the PNG's bytes'.
HRESULT LoadPngIntoTarget(const SPngTarget& t, UINT* sizeOut, HANDLE file, D3DFORMAT format,
                          bool create, IPngLoader* loader, ImageProgressFunc progress,
                          void* progressData, bool* fileFailed = nullptr) {
  bool local = false;
  if (!fileFailed) fileFailed = &local;
  *fileFailed = false;
  KP_FAIL_IF(!t.texture && !t.surface, E_INVALIDARG);
  CPngLoader localLoader;
  if (!loader) loader = &localLoader;
  SPngHandleSource source;
  UINT width = 0;
  UINT height = 0;
  HRESULT hr = ReadPngSize(file, loader, &source, &width, &height);
  if (FAILED(hr)) {
    *fileFailed = IsDataFileFault(hr);
    return hr;
  }
  hr = FitTarget(t, create, width, height, format);
  if (FAILED(hr)) return hr;

  const auto release = [&t] {
    if (t.texture) {
      t.texture->Release();
    } else {
      t.surface->Release();
    }
  };
  SFormatPixelInfo info;
  hr = TargetPixelInfo(t.texture ? t.texture->GetFormat() : t.surface->GetFormat(), width, height,
                       sizeOut, &info);
  if (FAILED(hr)) {
    if (create) release();
    return hr;
  }
  void* bits = nullptr;
  INT pitch = 0;
  hr = LockTarget(t, &bits, &pitch);
  if (SUCCEEDED(hr)) {
    hr = DecodeIntoLocked(loader, info, bits, pitch, progress, progressData, t.texture != nullptr);
    *fileFailed = IsDataFileFault(hr);
    UnlockTarget(t);
  }
  if (create && FAILED(hr)) {
    release();
    if (t.texture) {
      LogCancelOrError(KP_HERE, hr);
    } else {
      LOG_ERROR_HERE();
    }
  }
  return hr;
}

}  // namespace

HRESULT LoadPngIntoTexture(CSTexture* texture, UINT* sizeOut, HANDLE file, D3DFORMAT format,
                           bool create, IPngLoader* loader, ImageProgressFunc progress,
                           void* progressData) {
  return LoadPngIntoTarget(SPngTarget{texture, nullptr}, sizeOut, file, format, create, loader,
                           progress, progressData);
}

HRESULT LoadPngIntoSurface(CSSurface* surface, UINT* sizeOut, HANDLE file, D3DFORMAT format,
                           bool create, IPngLoader* loader, ImageProgressFunc progress,
                           void* progressData) {
  return LoadPngIntoTarget(SPngTarget{nullptr, surface}, sizeOut, file, format, create, loader,
                           progress, progressData);
}

HRESULT LoadPngTexture(CSTexture* texture, UINT* sizeOut, HANDLE file, const char* /*name*/,
                       D3DFORMAT format, bool create, ImageProgressFunc progress,
                       void* progressData, bool* fileFailed) {
  const HRESULT hr = LoadPngIntoTarget(SPngTarget{texture, nullptr}, sizeOut, file, format, create,
                                       nullptr, progress, progressData, fileFailed);
  if (hr == KP_E_CANCELLED) {
    LOG_TRACE("cancel");
  } else if (FAILED(hr)) {
    LOG_HR(hr);
  }
  return hr;
}

HRESULT LoadPngSurface(CSSurface* surface, UINT* sizeOut, HANDLE file, const char* /*name*/,
                       D3DFORMAT format, bool create, ImageProgressFunc progress,
                       void* progressData) {
  const HRESULT hr =
      LoadPngIntoSurface(surface, sizeOut, file, format, create, nullptr, progress, progressData);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// --- The PNG-set job ----------------------------------------------------------------

UINT IsPngSetCancelled(void* data) {
  if (!data) return 0;
  return static_cast<const std::atomic<DWORD>*>(data)->load() & 0xFFu;
}

HRESULT CThreadJob_LoadPngSetForSTexture::AppendEntry(const SPngSetEntry& entry) {
  try {
    m_entries.push_back(entry);
  } catch (const std::exception& e) {
    LOG_ERROR("%s", e.what());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CThreadJob_LoadPngSetForSTexture::AddEntry(HANDLE file, CSTexture* texture, UINT* sizeOut,
                                                   bool create, D3DFORMAT format, HRESULT* failure,
                                                   bool* fileFailed, const char* archiveName,
                                                   const char* contentName) {
  if (!archiveName) archiveName = "";
  if (!contentName) contentName = "";
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE || !texture || strlen(archiveName) > MAX_PATH ||
                 strlen(contentName) > MAX_PATH,
             E_INVALIDARG);
  SPngSetEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::strcpy(entry.archiveName, archiveName);
  std::strcpy(entry.contentName, contentName);
  entry.file = file;
  entry.texture = texture;
  entry.sizeOut = sizeOut;
  entry.create = create;
  entry.format = format;
  entry.failure = failure;
  entry.fileFailed = fileFailed;
  return AppendEntry(entry);
}

HRESULT CThreadJob_LoadPngSetForSTexture::AddContentEntry(const char* archiveName,
                                                          const char* contentName,
                                                          DWORD contentIndex, CSTexture* texture,
                                                          UINT* sizeOut, bool create,
                                                          D3DFORMAT format) {
  if (!archiveName) archiveName = "";
  if (!contentName) contentName = "";
  KP_FAIL_IF(!texture || (!archiveName[0] && !contentName[0]) || strlen(archiveName) > MAX_PATH ||
                 strlen(contentName) > MAX_PATH,
             E_INVALIDARG);
  SPngSetEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::strcpy(entry.archiveName, archiveName);
  std::strcpy(entry.contentName, contentName);
  entry.file = INVALID_HANDLE_VALUE;
  entry.contentIndex = contentIndex;
  entry.texture = texture;
  entry.sizeOut = sizeOut;
  entry.create = create;
  entry.format = format;
  return AppendEntry(entry);
}

namespace {

// The file of a set entry as the records name it: the archive and member, or
// the file under the data folder; empty for an unnamed handle.
std::string EntryFileText(const SPngSetEntry& entry) {
  if (entry.archiveName[0])
    return "file=\"" + DisplayPath(entry.archiveName) + "\", content=\"" + entry.contentName + "\"";
  if (entry.contentName[0]) return "file=\"" + DisplayPath(entry.contentName) + "\"";
  return std::string();
}

}  // namespace

HRESULT CThreadJob_LoadPngSetForSTexture::Describe(char* buffer, size_t size) {
  KP_FAIL_IF(!buffer || size == 0, E_INVALIDARG);
  const HRESULT hr =
      StringCchPrintfA(buffer, size, "count=%u", static_cast<unsigned>(m_entries.size()));
  if (FAILED(hr)) return LOG_HR(hr);
  size_t used = std::strlen(buffer);
  for (const SPngSetEntry& entry : m_entries) {
    const std::string named = EntryFileText(entry);
    if (named.empty()) continue;
    if (used + 2 + named.size() >= size) break;  // the rest does not fit
    std::memcpy(buffer + used, ", ", 2);
    std::memcpy(buffer + used + 2, named.c_str(), named.size() + 1);
    used += 2 + named.size();
  }
  return hr;
}

namespace {

// A failed entry: the set is marked failed and the entry's own code, and
// whether it was its file's, are kept for its owner.
void MarkEntryFailed(const SPngSetEntry& entry, HRESULT hr, bool fileFailed, bool* failed) {
  if (entry.failure) *entry.failure = hr;
  if (entry.fileFailed) *entry.fileFailed = fileFailed;
  *failed = true;
}

// Loads a set entry's picture from the handle: a cancel is passed on; any
// other failure marks the set failed (logged against shownName when given,
// and against the entry's archive and member when it has them) and gives
// S_OK, so that the next entry is loaded.
HRESULT LoadSetEntryFrom(const SPngSetEntry& entry, HANDLE handle, void* cancel,
                         const char* shownName, bool* failed) {
  bool fileFailed = false;
  const HRESULT hr =
      LoadPngTexture(entry.texture, entry.sizeOut, handle, entry.contentName, entry.format,
                     entry.create, IsPngSetCancelled, cancel, &fileFailed);
  if (hr == KP_E_CANCELLED) {
    LOG_TRACE("cancel");
    return hr;
  }
  if (FAILED(hr)) {
    if (shownName) {
      LOG_ERROR("hr=0x%08x : ファイル \"%s\" のロードに失敗。", static_cast<unsigned>(hr),
                shownName);
    }
    if (entry.archiveName[0])
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : %s", EntryFileText(entry).c_str());
    MarkEntryFailed(entry, hr, fileFailed, failed);
  }
  return S_OK;
}

// A set entry whose file could not be opened: logged, the set marked failed.
HRESULT NoteMissingEntry(const SPngSetEntry& entry, HRESULT hr, const char* shownName,
                         bool* failed) {
  LOG_ERROR("hr=0x%08x : ファイル \"%s\" が存在していません。", static_cast<unsigned>(hr),
            shownName);
  MarkEntryFailed(entry, hr, IsDataFileFault(hr), failed);
  return S_OK;
}

}  // namespace

// Loads one entry. A cancel is returned; any other failure is logged, marks
// the set as failed and gives S_OK so that the next entry is loaded.
HRESULT CThreadJob_LoadPngSetForSTexture::LoadEntry(const SPngSetEntry& entry, bool* failed) {
  void* const cancel = &m_cancel;
  // Read from the handle; its names, when given, only name it.
  if (entry.file != INVALID_HANDLE_VALUE)
    return LoadSetEntryFrom(entry, entry.file, cancel,
                            entry.contentName[0] ? entry.contentName : nullptr, failed);
  if (entry.archiveName[0]) {
    CArchiveReader reader;
    const HRESULT hr =
        entry.contentName[0]
            ? OpenArchiveContent(&reader, entry.archiveName, entry.contentName)
            : OpenArchiveContentByIndex(&reader, entry.archiveName, entry.contentIndex);
    if (FAILED(hr)) return NoteMissingEntry(entry, hr, entry.contentName, failed);
    return LoadSetEntryFrom(entry, reader.GetHandle(), cancel, entry.contentName, failed);
  }
  char path[MAX_PATH + 1] = "";
  CRWFile file;
  HRESULT hr = MakeFolderFilePath(path, sizeof path, GetDataFolder(), entry.contentName);
  if (SUCCEEDED(hr)) hr = file.Open(path, true, false, false);
  const std::string shown = DisplayPath(path);
  if (FAILED(hr))
    return NoteMissingEntry(entry, hr, path[0] ? shown.c_str() : entry.contentName, failed);
  return LoadSetEntryFrom(entry, file.GetHandle(), cancel, shown.c_str(), failed);
}

HRESULT CThreadJob_LoadPngSetForSTexture::LoadAll() {
  bool failed = false;
  for (const SPngSetEntry& entry : m_entries) {
    if (IsPngSetCancelled(&m_cancel)) {
      LOG_TRACE("cancel");
      return KP_E_CANCELLED;
    }
    const HRESULT hr = LoadEntry(entry, &failed);
    if (hr == KP_E_CANCELLED) return hr;
  }
  KP_FAIL_IF(failed, KP_E_BROKEN_DATA);
  return S_OK;
}

DWORD CThreadJob_LoadPngSetForSTexture::Run(IThreadJobHandlerInterface* handler) {
  const HRESULT hr = LoadAll();
  if (hr == KP_E_CANCELLED) {
    LOG_TRACE("cancel");
    return TWR_CANCELLED;
  }
  if (FAILED(hr)) {
    if (handler) handler->SetResult(hr);
    LOG_HR(hr);
    return TWR_JOB_FAILED;
  }
  return TWR_OK;
}
