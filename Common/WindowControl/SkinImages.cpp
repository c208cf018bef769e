/*
 * Loads the window skins in a worker job and serves them by name. The job reads the definition
 * into g_SkinDatabase, then decodes each picture set the database lists into the CSkinImageList at
 * the same index of g_skinImages, so an index from FindImageSet fits both. g_skinLoaded turns true
 * after the last set has loaded. CSkinVTextureList is the drawing side: it holds textures made by
 * the device and takes the pictures of an image list as their sources, in the order Create,
 * SetSources, Update. ReleaseWindowSkins drops the database and the pictures together.
 */
#include "Common/WindowControl/SkinImages.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

AdvWindow::CSkinDatabase g_SkinDatabase;

namespace {

constexpr char kSkinArchive[] = "wnd.arc";
constexpr char kSkinArchiveMember[] = "skin.def";
constexpr DWORD kSkinJobTimeLimitMs = 1000;
// The fewest bytes one picture takes in a container: its offset entry and its
// data-set header.
constexpr ULONGLONG kMinPictureBytes = 4 + 10;

// The picture lists, at the indexes of the database's picture-set names.
std::unique_ptr<AdvWindow::CSkinImageList[]> g_skinImages;
// Length of g_skinImages, set once the array is allocated; it does not tell how many of the lists
// are loaded already.
DWORD g_skinImageCount = 0;
bool g_skinLoaded = false;

// The count goes to zero with the array, because GetSkinImageList checks its index against it.
void FreeSkinImages() {
  g_skinImages.reset();
  g_skinImageCount = 0;
}

}  // namespace

namespace AdvWindow {

// --- CSkinImageList ---------------------------------------------------------------

CSkinImageList::CSkinImageList() : m_textures(nullptr), m_count(0), m_device(nullptr) {}

CSkinImageList::~CSkinImageList() { Release(); }

void CSkinImageList::Release() {
  m_textures.reset();
  m_count = 0;
  m_device = nullptr;
}

// The pointer handed out points into this list's own array, so it is valid until the next Release
// or Load. While Load is still decoding, the count is set but m_device is null, and the call
// answers KP_E_NOT_READY_THREAD.
HRESULT CSkinImageList::GetTexture(UINT index, CSTexture** out) {
  KP_FAIL_IF(out == nullptr || index >= m_count, E_INVALIDARG);
  KP_FAIL_IF(m_textures == nullptr || m_device == nullptr, KP_E_NOT_READY_THREAD);
  *out = &m_textures[index];
  return S_OK;
}

// Decodes one picture straight into the locked memory of its own square texture. Load must have
// opened the loader, allocated m_textures and checked the edge before this runs.
HRESULT CSkinImageList::LoadPicture(CGraphics* device, IGaf004Loader* loader, UINT index, UINT edge,
                                    ImageProgressFunc cancel, void* argument) {
  CSTexture& texture = m_textures[index];
  KP_RETURN_IF_FAILED(texture.Create(device, edge, D3DFMT_UNKNOWN));
  SFormatPixelInfo pixels;
  // The texture was created with D3DFMT_UNKNOWN, so the pixel layout for the decoder has to be
  // read back from the format the texture really got.
  KP_FAIL_IF(!GetFormatPixelInfo(texture.GetFormat(), &pixels) || pixels.bytesPerPixel == 0,
             E_FAIL);
  void* bits = nullptr;
  INT pitch = 0;
  // D3DLOCK_NOSYSLOCK keeps Direct3D from holding its system-wide lock during the decode, which
  // may take long.
  HRESULT hr = texture.Lock(0, nullptr, D3DLOCK_NOSYSLOCK, &bits, &pitch);
  if (FAILED(hr)) return LOG_HR(hr);
  SGaf4Destination destination;
  Fill4agPixelDestination(&destination, pixels, bits, pitch);
  const ImageResult code = loader->Decode(index, &destination, 1, cancel, argument);
  if (code != IMAGE_OK) {
    // A cancelled decode is an expected end and is only traced; other codes are logged as errors.
    // Both paths go on to the Unlock below, so the texture never stays locked.
    hr = ImageResultToHResult(code);
    if (code == IMAGE_E_CANCELLED) {
      LOG_TRACE("cancel");
    } else {
      LOG_ERROR_HERE();
    }
  }
  texture.Unlock(0);
  return hr;
}

// Works in two passes: the first checks the size of every picture, the second creates the textures
// and decodes. It is all or nothing: any failure or cancel after the container has opened ends in
// Release, leaving an empty list. A null loader means a local one is used for this call.
HRESULT CSkinImageList::Load(CGraphics* device, IGaf004Loader* loader, HANDLE file,
                             const char* contentName, ImageProgressFunc cancel, void* argument) {
  KP_FAIL_IF(device == nullptr || contentName == nullptr || file == INVALID_HANDLE_VALUE ||
                 file == nullptr,
             E_INVALIDARG);
  // Earlier pictures go only after the arguments have passed, so a call with bad arguments leaves
  // the list as it was.
  Release();
  CGaf004Loader localLoader;
  if (loader == nullptr) loader = &localLoader;
  HRESULT hr = Open4agContainer(loader, file, contentName, nullptr, 0, true, KP_E_BROKEN_DATA);
  if (FAILED(hr)) return LOG_HR(hr);

  const UINT count = loader->GetPictureCount();
  LARGE_INTEGER fileSize{};
  // Bounds the declared count by the file size before it is used for allocation. At 14 bytes a
  // picture, a count of 1000 needs a file of at least 14000 bytes; the 64-bit product cannot
  // overflow.
  if (count == 0 || !GetFileSizeEx(file, &fileSize) ||
      static_cast<ULONGLONG>(count) * kMinPictureBytes >
          static_cast<ULONGLONG>(fileSize.QuadPart)) {
    LOG_ERROR("error : \"%s\" : picture count %u", contentName, count);
    hr = KP_E_BROKEN_DATA;
  }
  // Every picture's texture edge is checked before anything is allocated: a
  // header can declare any size.
  std::unique_ptr<UINT[]> edges;
  if (SUCCEEDED(hr)) {
    edges.reset(new (std::nothrow) UINT[count]);
    m_textures.reset(new (std::nothrow) CSTexture[count]);
    if (!edges || !m_textures) {
      LOG_ERROR_HERE();
      hr = E_OUTOFMEMORY;
    }
  }
  const D3DCAPS9& caps = device->GetCaps();
  // Textures are square, so the smaller of the two device limits applies. A limit of 0 is taken as
  // no limit in the check below.
  const UINT largest =
      caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth : caps.MaxTextureHeight;
  for (UINT i = 0; i < count && SUCCEEDED(hr); ++i) {
    SGaf4PictureInfo info;
    hr = Get4agPictureInfo(loader, i, &info);
    if (FAILED(hr)) break;
    // The longer side decides the edge: a 300x200 picture gets a 512x512 texture. An edge smaller
    // than the side means the rounding up did not fit in a UINT, and a picture of 0x0 is refused
    // as broken data.
    const UINT side =
        info.picture.width > info.picture.height ? info.picture.width : info.picture.height;
    edges[i] = NextPowerOfTwo(side);
    if (side == 0 || edges[i] < side || (largest != 0 && edges[i] > largest)) {
      LOG_ERROR("error : \"%s\" picture %u is %ux%u, largest texture %u", contentName, i,
                info.picture.width, info.picture.height, largest);
      hr = KP_E_BROKEN_DATA;
    }
  }
  if (SUCCEEDED(hr)) m_count = count;
  for (UINT i = 0; i < count && SUCCEEDED(hr); ++i)
    hr = LoadPicture(device, loader, i, edges[i], cancel, argument);
  loader->Close();
  if (FAILED(hr)) {
    if (hr == KP_E_CANCELLED) {
      LOG_TRACE("cancel");
    } else {
      LOG_HR(hr);
    }
    Release();
    return hr;
  }
  // Set last, since a non-null device is what makes GetTexture hand out pictures.
  m_device = device;
  return S_OK;
}

// --- CSkinVTextureList -----------------------------------------------------------

CSkinVTextureList::CSkinVTextureList() : m_device(nullptr) {}

CSkinVTextureList::~CSkinVTextureList() { Release(); }

// The textures are deleted through the device that created them, so the device must still exist
// when the list is released or destroyed.
void CSkinVTextureList::Release() {
  for (CVTexture* texture : m_textures)
    if (texture != nullptr && m_device != nullptr) m_device->DeleteTexture(texture);
  m_textures.clear();
  m_device = nullptr;
}

// Makes one square texture per entry of edges, which must hold count values. A failure part way
// releases the textures already made.
HRESULT CSkinVTextureList::Create(CGraphics* device, UINT count, const UINT* edges) {
  KP_FAIL_IF(device == nullptr || count == 0 || edges == nullptr, E_INVALIDARG);
  Release();
  // All slots start as null, so a Release after a partial failure passes over those not yet
  // created.
  m_textures.assign(count, nullptr);
  m_device = device;
  for (UINT i = 0; i < count; ++i) {
    const HRESULT hr =
        device->CreateTexture(&m_textures[i], edges[i], 1, D3DFMT_UNKNOWN, false, nullptr);
    if (FAILED(hr)) {
      m_textures[i] = nullptr;
      Release();
      return LOG_HR(hr);
    }
    m_textures[i]->SetParent(this);
  }
  return S_OK;
}

// Skips empty slots and stops at the first failure, so the textures after the failing one are not
// visited.
template <class F>
HRESULT CSkinVTextureList::ForEach(F f) {
  for (CVTexture* texture : m_textures) {
    if (texture == nullptr) continue;
    KP_RETURN_IF_FAILED(f(texture));
  }
  return S_OK;
}

// Pairs picture i with texture i. There may be fewer pictures than textures; the rest stay without
// a source and Update passes over them. Old sources are detached first, and a failure detaches all
// again, so no mixed set remains.
HRESULT CSkinVTextureList::SetSources(CSkinImageList* pictures) {
  KP_FAIL_IF(pictures == nullptr || pictures->GetCount() > GetCount(), E_INVALIDARG);
  DetachSources();
  for (UINT i = 0; i < pictures->GetCount(); ++i) {
    CSTexture* source = nullptr;
    HRESULT hr = pictures->GetTexture(i, &source);
    if (SUCCEEDED(hr)) hr = m_textures[i] ? m_textures[i]->SetSource(source) : E_FAIL;
    if (FAILED(hr)) {
      DetachSources();
      return LOG_HR(hr);
    }
  }
  return S_OK;
}

HRESULT CSkinVTextureList::DetachSources() {
  return ForEach([](CVTexture* t) {
    t->DetachSource();
    return S_OK;
  });
}

HRESULT CSkinVTextureList::Update(bool all) {
  return ForEach([all](CVTexture* t) { return t->GetSource() ? t->Update(all) : S_OK; });
}

HRESULT CSkinVTextureList::RequestRelease() {
  return ForEach([](CVTexture* t) { return t->RequestRelease(); });
}

HRESULT CSkinVTextureList::RestoreReleased() {
  return ForEach([](CVTexture* t) { return t->RestoreReleased(); });
}

HRESULT CSkinVTextureList::GetTexture(UINT index, CVTexture** out) const {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  // An empty list and an index past the end give different codes, so a caller can tell a list that
  // was not created from the end of one.
  KP_FAIL_IF(m_textures.empty(), KP_E_NO_WORK);
  if (index >= GetCount()) {
    LOG_ERROR_HERE();
    return MAKE_HRESULT_VALUE(0x80070103);  // no more items
  }
  KP_FAIL_IF(m_textures[index] == nullptr, E_FAIL);
  *out = m_textures[index];
  return S_OK;
}

}  // namespace AdvWindow

// --- The skin job ------------------------------------------------------------------

namespace {

// A definition file that is there but is no file that can be read (a
// folder, a link that loops) is the damage itself: it is named, and the
// archive's copy is not read in its place.
HRESULT CheckUnreadableDefinition(const char* base) {
  for (const char* extension : {".def", ".bin"}) {
    const std::string path = std::string(base) + extension;
    // Cleared first so that the error read after the call belongs to this path. A missing file and
    // an ordinary file both pass; a folder named "skin.def" has the directory attribute and is
    // reported.
    SetLastError(ERROR_SUCCESS);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const DWORD error = GetLastError();
    const bool absent = attributes == INVALID_FILE_ATTRIBUTES &&
                        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    if (absent ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0))
      continue;
    NoteDataFileFailure(path.c_str(), KP_E_BROKEN_DATA);
    return LogHResult(KP_E_BROKEN_DATA, KP_HERE, LOG_LEVEL_ERROR,
                      "error : not a readable file : file=\"%s\", attributes=0x%08x, error=%u",
                      DisplayPath(path.c_str()).c_str(), static_cast<unsigned>(attributes),
                      static_cast<unsigned>(error));
  }
  return S_OK;
}

// Reads the definition: "skin.def" or "skin.bin" in the data folder, else
// "skin.def" of "wnd.arc" (text form).
HRESULT ReadSkinDefinition() {
  char base[MAX_PATH + 1];
  const int n = std::snprintf(base, sizeof base, "%sskin", GetDataFolder());
  KP_FAIL_IF(n < 0 || static_cast<size_t>(n) >= sizeof base,
             HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  // Stays empty when the archive's copy is used; the failure branch at the end tells the two
  // sources apart by it.
  char path[MAX_PATH + 1] = "";
  DWORD isBinary = 0;
  HRESULT hr = ResolveDefinitionFile(path, sizeof path, base, &isBinary);
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD size = 0;
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    // Not found may also mean that something unreadable bears the name, so this is ruled out
    // before falling back to the archive.
    KP_RETURN_IF_FAILED(CheckUnreadableDefinition(base));
    CArchiveReader reader;
    hr = OpenArchiveContent(&reader, kSkinArchive, kSkinArchiveMember);
    if (SUCCEEDED(hr)) hr = reader.GetSize(&size);
    // This handle has to outlive reader.Close(), and this function closes it itself after the
    // database has read from it.
    if (SUCCEEDED(hr)) hr = reader.GetDuplicateHandle(&file);
    reader.Close();
    if (FAILED(hr)) return LOG_HR(hr);
    isBinary = 0;
  } else if (FAILED(hr)) {
    return LOG_HR(hr);
  } else {
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      hr = HRESULT_FROM_WIN32(GetLastError());
      // If the last error is 0, the conversion gives a success code, so E_FAIL takes its place.
      return LOG_HR(SUCCEEDED(hr) ? E_FAIL : hr);
    }
    LARGE_INTEGER fileSize{};
    // Load takes the size as a DWORD: a file of exactly 4 GiB would turn into 0 in the cast, so
    // sizes above 0xFFFFFFFF are refused along with empty files.
    if (!GetFileSizeEx(file, &fileSize) || fileSize.QuadPart == 0 ||
        fileSize.QuadPart > 0xFFFFFFFFll) {
      CloseHandle(file);
      NoteDataFileFailure(path, KP_E_BROKEN_DATA);
      return LogHResult(KP_E_BROKEN_DATA, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                        DisplayPath(path).c_str());
    }
    size = static_cast<DWORD>(fileSize.QuadPart);
  }
  hr = g_SkinDatabase.Load(file, size, isBinary != 0);
  CloseHandle(file);
  if (FAILED(hr)) {
    if (path[0] != '\0')
      NoteDataFileFailure(path, hr);
    else
      NoteDataContentFailure(kSkinArchive, kSkinArchiveMember, hr);
    const std::string shown = path[0] != '\0' ? DisplayPath(path) : kSkinArchiveMember;
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : skin definition \"%s\"",
                      shown.c_str());
  }
  return S_OK;
}

}  // namespace

// The decoder calls this during its work; a nonzero value asks it to stop. The data must point to
// a std::atomic<BYTE>, as LoadImageSet passes m_cancel.
UINT CThreadJob_WindowSkinInit::CancelProgress(void* data) {
  return static_cast<const std::atomic<BYTE>*>(data)->load();
}

HRESULT CThreadJob_WindowSkinInit::LoadImageSet(DWORD index) {
  const char* name = g_SkinDatabase.GetImageSetName(index);
  if (name == nullptr) return E_FAIL;
  CArchiveReader reader;
  // Taken before the open, so that a changed count afterwards shows the failure has already been
  // noted.
  const unsigned notes = DataFileFailureCount();
  HRESULT hr = OpenArchiveContent(&reader, kSkinArchive, name);
  if (SUCCEEDED(hr))
    hr = g_skinImages[index].Load(&g_Graphics, nullptr, reader.GetHandle(), name, &CancelProgress,
                                  &m_cancel);
  reader.Close();
  if (FAILED(hr)) {
    if (hr == KP_E_CANCELLED) {
      LOG_TRACE("cancel");
    } else {
      // A picture set whose pictures cannot be read (a member's own check
      // fails) is named, unless the open named the file already.
      if (DataFileFailureCount() == notes) NoteDataContentFailure(kSkinArchive, name, hr);
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"", kSkinArchive,
                 name);
    }
  }
  return hr;
}

// Cancellation is looked for before the definition, after it and before each picture set, while
// CancelProgress covers the time inside a decode. A failure stores its HRESULT in the handler; a
// cancel returns TWR_CANCELLED without one. Either way g_skinLoaded is not set, and lists already
// loaded stay until the next run or ReleaseWindowSkins frees them.
DWORD CThreadJob_WindowSkinInit::Run(IThreadJobHandlerInterface* handler) {
  auto cancelled = [handler]() {
    if (!handler->IsCancelled()) return false;
    LOG_TRACE("%s : cancel\n", "");
    return true;
  };
  auto fail = [handler](HRESULT hr) {
    LOG_HR(hr);
    handler->SetResult(hr);
    return TWR_JOB_FAILED;
  };
  if (cancelled()) return TWR_CANCELLED;
  HRESULT hr = ReadSkinDefinition();
  if (FAILED(hr)) return fail(hr);
  if (cancelled()) return TWR_CANCELLED;
  const DWORD count = g_SkinDatabase.GetImageSetCount();
  // A definition that names no picture set counts as broken, as there would be nothing to draw
  // with.
  KP_FAIL_IF(count == 0, fail(KP_E_BROKEN_DATA));
  FreeSkinImages();
  g_skinImages.reset(new (std::nothrow) AdvWindow::CSkinImageList[count]);
  KP_FAIL_IF(!g_skinImages, fail(E_OUTOFMEMORY));
  g_skinImageCount = count;
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    if (cancelled()) return TWR_CANCELLED;
    hr = LoadImageSet(i);
  }
  // A cancel inside a decode arrives here as an HRESULT and must be sorted out before the failure
  // check, or it would be reported as an error.
  if (hr == KP_E_CANCELLED) {
    LOG_TRACE("%s : cancel\n", "");
    return TWR_CANCELLED;
  }
  if (FAILED(hr)) return fail(hr);
  handler->Lock();
  g_skinLoaded = true;
  handler->Unlock();
  return TWR_OK;
}

// With the skins already loaded this returns S_OK without queuing a job and leaves *jobHandle
// untouched, so callers should give it a starting value.
HRESULT StartWindowSkinJob(DWORD* jobHandle) {
  KP_FAIL_IF(jobHandle == nullptr, E_INVALIDARG);
  if (g_skinLoaded) return S_OK;
  CThreadJob_WindowSkinInit* job = new (std::nothrow) CThreadJob_WindowSkinInit;
  KP_FAIL_IF(job == nullptr, E_OUTOFMEMORY);
  const DWORD status = g_ThreadWorker.AddJob(jobHandle, job, kSkinJobTimeLimitMs);
  if (status != TWR_OK) {
    LOG_ERROR("error : worker status %u", status);
    // The job is still owned here when the worker refuses it; after TWR_OK it must not be deleted
    // here.
    delete job;
    return E_FAIL;
  }
  return S_OK;
}

bool IsWindowSkinLoaded() { return g_skinLoaded; }

// Pointers got earlier from GetSkinImageList or FindSkinData are invalid after this. With the flag
// cleared, StartWindowSkinJob loads everything anew.
void ReleaseWindowSkins() {
  g_SkinDatabase.Clear();
  FreeSkinImages();
  g_skinLoaded = false;
}

// Ignores letter case, as picture-set names do. Gives null for an unknown name and also while the
// definition is read but the lists are not yet allocated.
AdvWindow::CSkinImageList* GetSkinImageList(const char* name) {
  const INT index = g_SkinDatabase.FindImageSet(name);
  KP_FAIL_IF(index < 0 || !g_skinImages || static_cast<DWORD>(index) >= g_skinImageCount, nullptr);
  return &g_skinImages[index];
}

INT FindSkinIndex(const char* name) {
  const INT index = g_SkinDatabase.FindSkin(name);
  if (index < 0) LOG_ERROR_HERE();
  return index;
}

// The skin belongs to the database. Each is allocated on its own, so adding skins does not move
// it, but clearing or reloading the database frees it.
AdvWindow::CSkinDatabase::CSkinData* FindSkinData(const char* name) {
  AdvWindow::CSkinDatabase::CSkinData* skin = nullptr;
  if (g_SkinDatabase.FindSkin(name, &skin) < 0) LOG_ERROR_HERE();
  return skin;
}
