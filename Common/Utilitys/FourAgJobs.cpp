/*
 * Loads one picture of a ".4ag" container on a worker thread into a texture or a surface. The
 * queue functions check their arguments, get a file handle the job will own, fill the job in and
 * hand it to g_ThreadWorker. Run then calls Load, which opens the container, reads the picture's
 * size, makes or checks the target, locks it and decodes straight into its pixels. The base job
 * holds the file, key, place and cancel flag, while the two derived jobs supply only the target's
 * create, describe, lock, unlock and release steps. The setters must have run before the job is
 * queued.
 */
#include "Common/Utilitys/FourAgJobs.h"

#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/PictureFilePath.h"
#include "Common/Utilitys/PictureTexture.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32.h"

namespace {

constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A last error of 0 would convert to S_OK and make a failed call look successful, so it becomes
// E_FAIL.
HRESULT LastErrorResult() {
  const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
  return SUCCEEDED(hr) ? E_FAIL : hr;
}

}  // namespace

C4agPictureJob::C4agPictureJob()
    : m_size(nullptr),
      m_file(INVALID_HANDLE_VALUE),
      m_index(0),
      m_create(false),
      m_x(0),
      m_y(0),
      m_format(D3DFMT_UNKNOWN),
      m_keyLength(0),
      m_ownsHandle(false),
      m_cancel(0) {
  m_name[0] = '\0';
  std::memset(m_key, 0, sizeof m_key);
}

C4agPictureJob::~C4agPictureJob() { CloseOwnedHandle(); }

// Can be called repeatedly: after an owned handle is closed the job holds INVALID_HANDLE_VALUE and
// owns nothing. A handle that is not owned is neither closed nor forgotten.
void C4agPictureJob::CloseOwnedHandle() {
  if (m_ownsHandle && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  if (m_ownsHandle) m_file = INVALID_HANDLE_VALUE;
  m_ownsHandle = false;
}

void C4agPictureJob::SetPlace(UINT* size, UINT index, bool create, INT x, INT y, D3DFORMAT format) {
  m_size = size;
  m_index = index;
  m_create = create;
  m_x = x;
  m_y = y;
  m_format = format;
}

void C4agPictureJob::SetContainerName(const char* name) {
  // A null name is stored as empty text; one longer than the buffer is cut and still terminated.
  lstrcpynA(m_name, name ? name : "", sizeof m_name);
}

void C4agPictureJob::AttachHandle(HANDLE file, bool owns) {
  CloseOwnedHandle();
  m_file = file;
  m_ownsHandle = owns;
}

// A null key is derived from m_name, so SetContainerName has to come first. A given key is copied,
// so the caller's buffer may go away once this returns; one longer than m_key is refused before
// anything is copied.
HRESULT C4agPictureJob::SetOpenKey(const BYTE* key, UINT length) {
  if (!key) {
    m_keyLength = Derive4agKeyFromPath(m_name, m_key);
    return S_OK;
  }
  KP_FAIL_IF(length > sizeof m_key, E_INVALIDARG);
  std::memcpy(m_key, key, length);
  m_keyLength = length;
  return S_OK;
}

HRESULT C4agPictureJob::Describe(char* buffer, size_t size) {
  KP_FAIL_IF(!buffer || size == 0, E_INVALIDARG);
  // Only the low 32 bits of the handle are printed. Text that does not fit comes back as a
  // failure.
  const HRESULT hr = StringCchPrintfA(buffer, size, "file=\"%s\", index=%u, handle=0x%08x",
                                      DisplayPath(m_name).c_str(), m_index,
                                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_file)));
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// The loader calls this while decoding; a nonzero flag asks it to stop. The cast is unchecked, so
// data must be the address of the job's atomic flag.
UINT C4agPictureJob::CancelProgress(void* data) {
  return static_cast<const std::atomic<BYTE>*>(data)->load();
}

HRESULT C4agPictureJob::Load(IThreadJobHandlerInterface* handler, bool* created, bool* fileFailed) {
  KP_FAIL_IF(!HasTarget(), E_INVALIDARG);
  CGaf004Loader loader;
  // No key is derived here because SetOpenKey has already settled it. An unknown content id comes
  // back as kInvalidData.
  HRESULT hr = Open4agContainer(&loader, m_file, m_name, m_key, m_keyLength, false, kInvalidData);
  *fileFailed = IsDataFileFault(hr);
  if (FAILED(hr)) return hr;

  SGaf4PictureInfo info;
  hr = Get4agPictureInfo(&loader, m_index, &info);
  *fileFailed = IsDataFileFault(hr);
  if (FAILED(hr)) return hr;
  const UINT width = info.picture.width;
  const UINT height = info.picture.height;
  INT x = m_x;
  INT y = m_y;
  D3DFORMAT format = m_format;
  if (m_create) {
    // The handler's lock covers only the creation of the target, not the much longer decode.
    // Without a handler the target is created unlocked.
    if (handler) handler->Lock();
    hr = CreateTarget(width, height, m_format, &format);
    if (handler) handler->Unlock();
    if (FAILED(hr)) return hr;
    *created = true;
    // A new target holds just this picture, so the requested position is ignored.
    x = 0;
    y = 0;
  } else {
    // A misfit gives E_INVALIDARG here, before the size or any pixel is written. The sums are made
    // in 64 bits so that a large width or height cannot wrap round and pass.
    D3DSURFACE_DESC desc;
    hr = GetTargetDesc(&desc);
    if (FAILED(hr)) return LOG_HR(hr);
    // The same fit rule as the direct load: at least x + width wide and
    // y + height high.
    KP_FAIL_IF(x < 0 || y < 0 || static_cast<ULONGLONG>(x) + width > desc.Width ||
                   static_cast<ULONGLONG>(y) + height > desc.Height,
               E_INVALIDARG);
    // An existing target keeps its own format; m_format counts only when the target is created.
    format = desc.Format;
  }
  SFormatPixelInfo pixelInfo;
  KP_FAIL_IF(!GetFormatPixelInfo(format, &pixelInfo) || pixelInfo.bytesPerPixel == 0, kInvalidData);
  // Written from the job and before the decode, so the caller's two values must stay valid until
  // the job has ended, and they may be set even though the load fails.
  if (m_size) {
    m_size[0] = width;
    m_size[1] = height;
  }
  // Right and bottom are exclusive: a 100 x 50 picture at (16, 32) locks {16, 32, 116, 82}, which
  // needs a target at least 116 wide and 82 high.
  const RECT rect = {x, y, static_cast<LONG>(x + width), static_cast<LONG>(y + height)};
  void* bits = nullptr;
  INT pitch = 0;
  hr = LockTarget(rect, &bits, &pitch);
  if (FAILED(hr)) return LOG_HR(hr);
  SGaf4Destination destination;
  Fill4agPixelDestination(&destination, pixelInfo, bits, pitch);
  // A failed or cancelled decode does not return at once but falls through to UnlockTarget and
  // Close, so the target is never left locked.
  const ImageResult code = loader.Decode(m_index, &destination, 1, CancelProgress, &m_cancel);
  if (code != IMAGE_OK) {
    if (code == IMAGE_E_CANCELLED) {
      LOG_TRACE("cancel");
    } else {
      LOG_ERROR("error : gr=%u", code);
    }
    hr = ImageResultToHResult(code);
    *fileFailed = IsDataFileFault(hr);
  }
  UnlockTarget();
  loader.Close();
  return hr;
}

// A cancel is only traced, while other failures are logged with the container and index. On
// failure a target made by this run is released again; one that existed before stays, perhaps with
// part of the picture in it.
DWORD C4agPictureJob::Run(IThreadJobHandlerInterface* handler) {
  bool created = false;
  bool fileFailed = false;
  const HRESULT hr = Load(handler, &created, &fileFailed);
  if (hr == KP_E_CANCELLED) {
    LOG_TRACE("cancel");
  } else if (FAILED(hr)) {
    // A container that could not be read is named where the failure is
    // reported (a caller that knows its archive names that instead); a
    // texture that could not be made or locked names no file.
    if (fileFailed) NoteDataFileFailure(m_name, hr);
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", index=%u",
               DisplayPath(m_name).c_str(), m_index);
  }
  // Also set to false on success or cancel-free texture failures, and written before the result is
  // handed to the handler.
  if (m_fileFailed) *m_fileFailed = FAILED(hr) && fileFailed;
  CloseOwnedHandle();
  if (handler) handler->SetResult(hr);
  if (FAILED(hr)) {
    if (created) ReleaseTarget();
    return hr == KP_E_CANCELLED ? TWR_CANCELLED : TWR_JOB_FAILED;
  }
  return TWR_OK;
}

// --- The texture ------------------------------------------------------------------------

void CThreadJob_Load4agForSTexture::SetPicture(CSTexture* texture, UINT* size, UINT index,
                                               bool create, INT x, INT y, D3DFORMAT format) {
  m_texture = texture;
  SetPlace(size, index, create, x, y, format);
}

HRESULT CThreadJob_Load4agForSTexture::CreateTarget(UINT width, UINT height, D3DFORMAT format,
                                                    D3DFORMAT* made) {
  // The format is read back from the texture because the requested one may be 0, which stands for
  // the device's format.
  const HRESULT hr = CreatePictureTexture(m_texture, &g_Graphics, width, height, format);
  if (FAILED(hr)) return hr;
  *made = m_texture->GetFormat();
  return S_OK;
}

HRESULT CThreadJob_Load4agForSTexture::GetTargetDesc(D3DSURFACE_DESC* desc) {
  return m_texture->QueryLevelDesc(desc);
}

HRESULT CThreadJob_Load4agForSTexture::LockTarget(const RECT& rect, void** bits, INT* pitch) {
  // The lock lasts for the whole decode; D3DLOCK_NOSYSLOCK keeps it from holding the system-wide
  // critical section that long.
  return m_texture->Lock(0, &rect, D3DLOCK_NOSYSLOCK, bits, pitch);
}

void CThreadJob_Load4agForSTexture::UnlockTarget() { m_texture->Unlock(0); }

void CThreadJob_Load4agForSTexture::ReleaseTarget() { m_texture->Release(); }

// --- The surface ------------------------------------------------------------------------

void CThreadJob_Load4agForSSurface::SetPicture(CSSurface* surface, UINT* size, UINT index,
                                               bool create, INT x, INT y, D3DFORMAT format) {
  m_surface = surface;
  SetPlace(size, index, create, x, y, format);
}

HRESULT CThreadJob_Load4agForSSurface::CreateTarget(UINT width, UINT height, D3DFORMAT format,
                                                    D3DFORMAT* made) {
  // The surface gets exactly the picture's width and height.
  HRESULT hr = m_surface->Create(&g_Graphics, width, height, format);
  if (FAILED(hr)) return hr;
  D3DSURFACE_DESC desc;
  hr = m_surface->GetDesc(&desc);
  if (FAILED(hr)) return LOG_HR(hr);
  *made = desc.Format;
  return S_OK;
}

HRESULT CThreadJob_Load4agForSSurface::GetTargetDesc(D3DSURFACE_DESC* desc) {
  return m_surface->GetDesc(desc);
}

HRESULT CThreadJob_Load4agForSSurface::LockTarget(const RECT& rect, void** bits, INT* pitch) {
  return m_surface->LockRect(&rect, D3DLOCK_NOSYSLOCK, bits, pitch);
}

void CThreadJob_Load4agForSSurface::UnlockTarget() { m_surface->UnlockRect(); }

void CThreadJob_Load4agForSSurface::ReleaseTarget() { m_surface->Release(); }

// --- Queueing ---------------------------------------------------------------------------

namespace {

// Creates the job around a handle it will own and queues it; the handle is
// closed on every failure.
HRESULT QueueJobOnHandle(HANDLE owned, CSTexture* texture, UINT* size, UINT index, bool create,
                         INT x, INT y, D3DFORMAT format, const char* name, const BYTE* key,
                         UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs, bool* fileFailed) {
  CThreadJob_Load4agForSTexture* job = new (std::nothrow) CThreadJob_Load4agForSTexture();
  if (!job) {
    CloseHandle(owned);
    return LOG_HR(E_OUTOFMEMORY);
  }
  // The handle is attached before anything else can fail; from here on deleting the job closes it.
  job->AttachHandle(owned, true);
  job->SetPicture(texture, size, index, create, x, y, format);
  job->SetContainerName(name);
  job->SetFileFailedOut(fileFailed);
  HRESULT hr = job->SetOpenKey(key, keyLength);
  if (FAILED(hr)) {
    delete job;
    return hr;
  }
  // Once queued, the job is no longer touched here. If the worker refuses it, it still belongs to
  // this function and is deleted.
  const DWORD status = g_ThreadWorker.AddJob(jobHandle, job, timeLimitMs);
  if (status != TWR_OK) {
    LOG_ERROR("error : twr=%u", static_cast<unsigned>(status));
    delete job;
    return ErrorCodeToHResult(status);
  }
  return S_OK;
}

}  // namespace

// Main thread only. The caller keeps its handle and may close it as soon as this returns, since
// the job works on a duplicate.
HRESULT QueueLoad4agTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create,
                            INT x, INT y, D3DFORMAT format, const char* name, const BYTE* key,
                            UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs, bool* fileFailed) {
  KP_FAIL_IF(!texture || !name || !jobHandle || file == INVALID_HANDLE_VALUE || !file,
             E_INVALIDARG);
  KP_FAIL_IF(!IsMainThread(), KP_E_NOT_READY_THREAD);
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  // Both handles refer to one open file and share its position, so moving the original also moves
  // the job's.
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &duplicate, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return LOG_HR(LastErrorResult());
  }
  return QueueJobOnHandle(duplicate, texture, size, index, create, x, y, format, name, key,
                          keyLength, jobHandle, timeLimitMs, fileFailed);
}

HRESULT QueueLoad4agTextureFromFile(CSTexture* texture, UINT* size, const char* name, UINT index,
                                    bool create, INT x, INT y, D3DFORMAT format, const BYTE* key,
                                    UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs) {
  KP_FAIL_IF(!texture || !name || !jobHandle, E_INVALIDARG);
  KP_FAIL_IF(!IsMainThread(), KP_E_NOT_READY_THREAD);
  char path[MAX_PATH + 1];
  HRESULT hr = MakeFolderFilePath(path, sizeof path, GetHdDataFolder(), name);
  if (FAILED(hr)) return hr;
  // Opening the file here reports a missing container to the caller at once instead of through a
  // failed job. Sharing is for reading only, so it cannot be opened for writing while the job
  // holds it.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LOG_HR(LastErrorResult());
  // The key, when none is given, comes from the name (the path's last part).
  BYTE derived[k4agKeyBufferSize];
  if (!key) {
    keyLength = Derive4agKeyFromPath(name, derived);
    key = derived;
  }
  // The job takes over the file and copies the key out of the local buffer. It is given the full
  // path as its name, so its messages show where the container lies.
  return QueueJobOnHandle(file, texture, size, index, create, x, y, format, path, key, keyLength,
                          jobHandle, timeLimitMs, nullptr);
}
