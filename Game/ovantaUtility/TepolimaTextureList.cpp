/*
 * Loads the pictures of a scene's 4ag container and hands them to the scene as textures. Setup
 * sizes the list and gives each entry a name and an image index; LoadTexture then decodes on the
 * calling thread, while LoadTextureAS queues a job on g_ThreadWorker for each entry still to be
 * loaded. UpdateAll uploads the decoded pictures into video textures and BindTextures passes those
 * to the scene by name; both first ask IsLoadingFinished, which also retires ended jobs, and go on
 * only when nothing is pending. Cleanup undoes it all and also runs at the start of Startup and
 * Setup.
 */
#include "Game/ovantaUtility/TepolimaTextureList.h"

#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/LastError.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

// Equals the value STexture::job starts with in the header; the two have to change together.
constexpr DWORD kNoJob = static_cast<DWORD>(-1);
constexpr DWORD kJobTimeLimitMs = 1000;

#define TL_LOG(...) ::LogPrintf(KP_HERE, LOG_LEVEL_ERROR, __VA_ARGS__)

void CloseEntryFile(CTepolimaTextureList::STexture& entry) {
  if (entry.file != INVALID_HANDLE_VALUE) CloseHandle(entry.file);
  entry.file = INVALID_HANDLE_VALUE;
}

}  // namespace

CTepolimaTextureList::CTepolimaTextureList() : m_names(nullptr) {}

CTepolimaTextureList::~CTepolimaTextureList() { Cleanup(); }

// SetTextureParam creates the system texture object before any picture is decoded, so the pointer
// alone proves nothing; the Direct3D texture inside it does.
bool CTepolimaTextureList::IsLoaded(const STexture& entry) {
  return entry.system && entry.system->GetD3DTexture();
}

// Cleanup runs first because queued jobs hold addresses inside the entries, which the resize could
// move. New entries have image index -1 and are passed over by the loaders until SetTextureParam
// fills them.
HRESULT CTepolimaTextureList::Startup(DWORD count) {
  Cleanup();
  if (!count) return S_OK;
  try {
    m_entries.resize(count);
  } catch (const std::bad_alloc&) {
    TL_LOG("%s - FAILED. new STexture[%2d]. (CODE:0x%08X)", "CTepolimaTextureList::Startup",
           static_cast<INT>(count), static_cast<unsigned>(E_OUTOFMEMORY));
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CTepolimaTextureList::Setup(const std::map<std::string, STextureName>* names) {
  Cleanup();
  if (!names) return E_INVALIDARG;
  if (names->empty()) return S_OK;
  HRESULT hr = Startup(static_cast<DWORD>(names->size()));
  if (FAILED(hr)) return hr;
  // Set after Startup, whose Cleanup would null it. The map is read only during Setup; afterwards
  // the pointer merely tells BindTextures that the entries have names to bind.
  m_names = names;
  DWORD index = 0;
  for (const auto& [name, entry] : *names) {
    hr = SetTextureParam(index++, entry.imageIndex, name.c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CTepolimaTextureList::SetTextureParam(DWORD index, INT imageIndex, const char* name) {
  const char* kName = "CTepolimaTextureList::SetTextureParam";
  if (m_entries.empty()) {
    TL_LOG("%s - [%2d] FAILED. Don't Call \"Startup()\" Function. (CODE:0x%08X)", kName,
           static_cast<INT>(index), 0x80040203u);
    return static_cast<HRESULT>(0x80040203);
  }
  if (index >= m_entries.size()) {
    TL_LOG(
        "%s - [%2d] FAILED. Invalid Argument. Index of The Element Is Exceeded. (make : %d, "
        "arg : %d) (CODE:0x%08X)",
        kName, static_cast<INT>(index), static_cast<INT>(m_entries.size()), static_cast<INT>(index),
        static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  STexture& entry = m_entries[index];
  // A queued job still writes into this entry's system texture, so the entry may not change under
  // it.
  if (entry.job != kNoJob) {
    TL_LOG("%s - [%2d] FAILED. This Texture Does The Loading Waiting. (CODE:0x%08X)", kName,
           static_cast<INT>(index), static_cast<unsigned>(E_FAIL));
    return E_FAIL;
  }
  entry.imageIndex = imageIndex;
  // At most 127 characters are copied; the last byte is never written and stays zero, so a longer
  // name is cut but still terminated.
  std::strncpy(entry.name, name ? name : "", sizeof entry.name - 1);
  if (!entry.system) entry.system = new (std::nothrow) CSTexture;
  if (!entry.system) {
    TL_LOG("%s - [%2d] FAILED. new CSTexture = 0x%08X. (CODE:0x%08X)", kName,
           static_cast<INT>(index), 0u, static_cast<unsigned>(E_OUTOFMEMORY));
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// An empty entry ends the scan, so entries have to be filled from 0 up without gaps, as Setup does
// it. The list size as result means that nothing is left to load.
DWORD CTepolimaTextureList::FindFirstPending() const {
  for (DWORD i = 0; i < m_entries.size() && m_entries[i].imageIndex >= 0; ++i)
    if (!IsLoaded(m_entries[i])) return i;
  return static_cast<DWORD>(m_entries.size());
}

HRESULT CTepolimaTextureList::LoadTexture(const char* archivePath, const char* containerPath, DWORD,
                                          DWORD count) {
  const char* kName = "CTepolimaTextureList::LoadTexture";
  if (!containerPath) {
    TL_LOG("%s - FAILED (CODE:0x%08X) lpsz4agFileName = 0x00000000", kName,
           static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  if (m_entries.empty()) return S_OK;
  const char* containerName = FindFileNamePart(containerPath);
  // The range begins at the first pending entry. With 5 entries of which 0 to 2 are loaded and a
  // count of 4, first is 3, 3 + 4 exceeds 5, and count becomes 2: entries 3 and 4.
  const DWORD first = FindFirstPending();
  if (first >= m_entries.size()) return S_OK;
  if (count && first + count > m_entries.size())
    count = static_cast<DWORD>(m_entries.size()) - first;
  CArchiveReader reader;
  const char* archiveName = archivePath ? FindFileNamePart(archivePath) : nullptr;
  DWORD fromArchive = 1;
  HRESULT hr = archiveName ? OpenArchiveContent(&reader, archiveName, containerName, &fromArchive)
                           : OpenLooseFile(&reader, containerPath);
  if (FAILED(hr)) {
    TL_LOG("%s - File Open Error. (CODE:0x%08X) (%s:%s)", kName, static_cast<unsigned>(hr),
           DisplayPath(archivePath ? archivePath : "").c_str(), DisplayPath(containerPath).c_str());
    ReportError(KP_HERE, hr);
    return hr;
  }
  hr = LoadTextureCommon(reader.GetHandle(), containerName, first, count, archiveName, fromArchive,
                         archiveName ? nullptr : containerPath);
  reader.Close();
  return hr;
}

HRESULT CTepolimaTextureList::LoadTextureCommon(HANDLE file, const char* containerName, DWORD first,
                                                DWORD count, const char* archiveName,
                                                DWORD fromArchive, const char* loosePath) {
  const char* kName = "CTepolimaTextureList::LoadTextureCommon";
  if (file == INVALID_HANDLE_VALUE) {
    TL_LOG("%s - FAILED (CODE:0x%08X) hFile = 0x00000000", kName,
           static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  if (m_entries.empty()) return S_OK;
  // The position the handle has on entry counts as the container's start, so the caller must leave
  // it there; each entry seeks back to it before loading. The handle stays the caller's to close.
  ULONGLONG start = 0;
  if (FAILED(GetFileHandlePosition(file, &start))) {
    TL_LOG("%s - SetFilePointer( hFile, 0, NULL, FILE_CURRENT ) == FAILED (CODE:0x%08X)", kName,
           static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  const DWORD end = count ? first + count : static_cast<DWORD>(m_entries.size());
  for (DWORD i = count ? first : 0; i < end && i < m_entries.size(); ++i) {
    const LONGLONG position = static_cast<LONGLONG>(start);
    if (FAILED(SeekFileHandle(file, &position, FILE_BEGIN))) {
      TL_LOG("%s - SetFilePointer( hFile, %d, NULL, FILE_BEGIN ) == FAILED (CODE:0x%08X)", kName,
             static_cast<INT>(start), static_cast<unsigned>(E_INVALIDARG));
      return E_INVALIDARG;
    }
    STexture& entry = m_entries[i];
    if (entry.imageIndex < 0 || IsLoaded(entry)) continue;
    bool fileFailed = false;
    const HRESULT hr =
        Load4agTexture(entry.system, entry.size, file, static_cast<UINT>(entry.imageIndex), true, 0,
                       0, D3DFMT_UNKNOWN, containerName, nullptr, 0, &fileFailed);
    // The first failure ends the call. Entries loaded before it stay loaded, so another
    // LoadTexture resumes at the failed one.
    if (FAILED(hr)) {
      // A container that could not be read is named before the report; a
      // texture that could not be made names none.
      if (fileFailed) {
        NoteContainerFailure({archiveName ? archiveName : "", containerName, fromArchive,
                              loosePath ? loosePath : ""},
                             hr);
      }
      TL_LOG("%s - [%2d] FAILED. (CODE:0x%08X) %s (IDX:%2d) (%s)", kName, static_cast<INT>(i),
             static_cast<unsigned>(hr), containerName, entry.imageIndex, entry.name);
      ReportError(KP_HERE, hr);
      return hr;
    }
  }
  return S_OK;
}

void CTepolimaTextureList::NoteContainerFailure(const SContainerSource& source, HRESULT hr) {
  if (!source.archive.empty()) {
    NoteDataMemberFailure(source.archive.c_str(), source.container.c_str(), source.fromArchive, hr);
  } else if (!source.loosePath.empty()) {
    NoteDataFileFailure(source.loosePath.c_str(), hr);
  }
}

HRESULT CTepolimaTextureList::LoadTextureAS(const char* archivePath, const char* containerPath) {
  const char* kName = "CTepolimaTextureList::LoadTextureAS";
  if (!containerPath) {
    TL_LOG("%s - FAILED (CODE:0x%08X) lpsz4agFileName = 0x00000000", kName,
           static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  if (m_entries.empty()) return S_OK;
  const char* containerName = FindFileNamePart(containerPath);
  // The jobs read the container from a window of this file.
  CArchiveReader reader;
  const char* archiveName = archivePath ? FindFileNamePart(archivePath) : nullptr;
  DWORD fromArchive = 1;
  HRESULT hr = archiveName ? OpenArchiveContent(&reader, archiveName, containerName, &fromArchive)
                           : OpenLooseFile(&reader, containerPath);
  if (FAILED(hr)) {
    TL_LOG("%s - File Open Error. (CODE:0x%08X) (%s:%s)", kName, static_cast<unsigned>(hr),
           DisplayPath(archivePath ? archivePath : "").c_str(), containerName);
    ReportError(KP_HERE, hr);
    return hr;
  }
  // A job whose container fails names it as the load at once does.
  m_workerSource = {archiveName ? archiveName : "", containerName, fromArchive,
                    archiveName ? "" : containerPath};
  // The worker is paused while entries are being queued, and wasPaused keeps a pause that was
  // already in force from being lifted at the end.
  const bool wasPaused = g_ThreadWorker.IsPaused();
  g_ThreadWorker.Pause();
  // A failure leaves the loop by break or by the loop condition instead of returning, so the
  // worker is resumed and the reader closed on that path too. Jobs queued before the failure stay
  // queued.
  for (DWORD i = 0; i < m_entries.size() && SUCCEEDED(hr); ++i) {
    // Each job reads through an open of its own (duplicates share a position).
    HANDLE file = ReOpenFile(reader.GetHandle(), GENERIC_READ, FILE_SHARE_READ, 0);
    if (file == INVALID_HANDLE_VALUE) {
      hr = HResultFromLastError();
      TL_LOG("%s - File Open Error. (CODE:0x%08X) (%s)", kName, static_cast<unsigned>(hr),
             containerName);
      ReportError(KP_HERE, hr);
      break;
    }
    // A reopened handle starts at the beginning of the file, while the container may lie further
    // in, so the job's handle is moved to the window's start first.
    const LONGLONG start = static_cast<LONGLONG>(reader.GetWindowStart());
    hr = SeekFileHandle(file, &start, FILE_BEGIN);
    if (FAILED(hr)) {
      TL_LOG("%s - SetFilePointer( hFile, %d, 0, FILE_BEGIN ). (CODE:0x%08X) (%s)", kName,
             static_cast<INT>(start), static_cast<unsigned>(hr), containerName);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      ReportError(KP_HERE, hr);
      break;
    }
    hr = LoadTextureASCommon(i, file, containerName);
  }
  if (!wasPaused) g_ThreadWorker.Resume();
  reader.Close();
  return hr;
}

// Owns the file from the call on: each return closes it, apart from the one for an invalid handle
// and the one that stores it in the entry for the job.
HRESULT CTepolimaTextureList::LoadTextureASCommon(DWORD index, HANDLE file,
                                                  const char* containerName) {
  const char* kName = "CTepolimaTextureList::LoadTextureASCommon";
  if (file == INVALID_HANDLE_VALUE) {
    TL_LOG("%s - FAILED. (CODE:0x%08X) hFile = 0x00000000", kName,
           static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  if (m_entries.empty() || index >= m_entries.size()) {
    CloseHandle(file);
    return S_OK;
  }
  STexture& entry = m_entries[index];
  // Empty, loaded and already queued entries count as success, so LoadTextureAS may be called
  // again and queues only what is left.
  if (entry.imageIndex < 0 || IsLoaded(entry) || entry.job != kNoJob) {
    CloseHandle(file);
    return S_OK;
  }
  DWORD job = kNoJob;
  entry.fileFailed = false;
  // The job writes entry.fileFailed through the address passed here, so the entry must not move in
  // memory until the job is over: m_entries may not be resized or cleared before the job is
  // closed.
  const HRESULT hr = QueueLoad4agTexture(
      entry.system, entry.size, file, static_cast<UINT>(entry.imageIndex), true, 0, 0,
      D3DFMT_UNKNOWN, containerName, nullptr, 0, &job, kJobTimeLimitMs, &entry.fileFailed);
  if (FAILED(hr)) {
    TL_LOG("%s - [%2d] FAILED. (CODE:0x%08X) %s (Idx:%d) (%s)", kName, static_cast<INT>(index),
           static_cast<unsigned>(hr), containerName, entry.imageIndex, entry.name);
    CloseHandle(file);
    ReportError(KP_HERE, hr);
    return hr;
  }
  // The entry keeps the file until its job has ended; it is closed once, then.
  entry.job = job;
  entry.file = file;
  return S_OK;
}

// False with *error at S_OK means not finished, which includes a cancelled job; false with a
// failure code means a job failed. A list without entries, or with only empty ones, counts as
// finished.
bool CTepolimaTextureList::IsLoadingFinished(HRESULT* error) {
  const char* kName = "CTepolimaTextureList::IsLoadingFinished";
  if (error) *error = S_OK;
  bool all = true;
  for (STexture& entry : m_entries) {
    if (entry.job == kNoJob) {
      if (entry.imageIndex >= 0 && !IsLoaded(entry)) all = false;
      continue;
    }
    DWORD status = TWR_PENDING;
    HRESULT result = S_OK;
    const DWORD call = g_ThreadWorker.GetJobResult(entry.job, &status, &result);
    if (call == TWR_OK && status == TWR_PENDING) {
      all = false;
    } else if (call == TWR_OK && status == TWR_CANCELLED) {
      // Cancelled and failed entries keep their job handle and file; SetTextureParam refuses them
      // and LoadTextureASCommon skips them until Cleanup lets both go.
      LogPrintf(KP_HERE, LOG_LEVEL_INFO, "%s - Load Cancel. (Result2:0x%08X) (%s)", kName,
                static_cast<unsigned>(result), entry.name);
      return false;
    } else if (call == TWR_OK && status == TWR_JOB_FAILED) {
      // The job's note names only the container; the list knows where it
      // was opened from. A texture that could not be made names none.
      if (entry.fileFailed) NoteContainerFailure(m_workerSource, result);
      TL_LOG("%s - Handler Error. (Result1:0x%08X) (Result2:0x%08X) (%s)", kName, status,
             static_cast<unsigned>(result), entry.name);
      ReportError(KP_HERE, result);
      if (error) *error = result;
      return false;
    } else if (call == TWR_OK || call == TWR_UNKNOWN_HANDLE) {
      // A handle the worker no longer knows is treated like a job that has ended. With two
      // finished jobs the first call clears both and returns false; the second finds no jobs and
      // returns true if both pictures are there.
      entry.job = kNoJob;
      CloseEntryFile(entry);
      all = false;  // counted as loaded from the next call on
    } else {
      TL_LOG("%s - GetResult() Error. (CODE:0x%08X) (%s)", kName, call, entry.name);
      all = false;
    }
  }
  return all;
}

HRESULT CTepolimaTextureList::UpdateTexture(DWORD index) {
  const char* kName = "CTepolimaTextureList::UpdateTexture";
  if (index >= m_entries.size()) return S_OK;
  STexture& entry = m_entries[index];
  if (!IsLoaded(entry)) return S_OK;
  const UINT edge = entry.system->GsGetWidth();
  if (entry.video && entry.video->GsGetWidth() != edge) {
    g_Graphics.DeleteTexture(entry.video);
    entry.video = nullptr;
  }
  if (!entry.video) {
    const UINT levels = g_Graphics.IsMipmapDisabled() ? 1 : 0;
    HRESULT hr =
        g_Graphics.CreateTexture(&entry.video, edge, levels, D3DFMT_UNKNOWN, false, entry.name);
    if (FAILED(hr)) {
      TL_LOG("%s - [%2d] Create Texture FAILED. (CODE:0x%08X) (size : %d px) (%s)", kName,
             static_cast<INT>(index), static_cast<unsigned>(hr), static_cast<INT>(edge),
             entry.name);
      ReportError(KP_HERE, hr);
      return hr;
    }
    hr = entry.video->SetSource(entry.system);
    if (FAILED(hr)) {
      TL_LOG("%s - [%2d] Attach Texture FAILED. (CODE:0x%08X) (size : %d px) (%s)", kName,
             static_cast<INT>(index), static_cast<unsigned>(hr), static_cast<INT>(edge),
             entry.name);
      ReportError(KP_HERE, hr);
      return hr;
    }
  }
  // A texture given up through RequestRelease is brought back by RestoreReleased, which takes the
  // place of Update in this call.
  if (entry.video->IsReleased()) {
    const HRESULT hr = entry.video->RestoreReleased();
    if (FAILED(hr)) {
      TL_LOG("%s - [%2d] SurrenderRestore FAILED. (CODE:0x%08X) (%s)", kName,
             static_cast<INT>(index), static_cast<unsigned>(hr), entry.name);
      ReportError(KP_HERE, hr);
      return hr;
    }
    return S_OK;
  }
  const HRESULT hr = entry.video->Update(true);
  if (FAILED(hr)) {
    TL_LOG("%s - [%2d] Update FAILED. (CODE:0x%08X) (%s)", kName, static_cast<INT>(index),
           static_cast<unsigned>(hr), entry.name);
    ReportError(KP_HERE, hr);
    return hr;
  }
  return S_OK;
}

HRESULT CTepolimaTextureList::UpdateAll() {
  if (m_entries.empty()) return S_OK;
  HRESULT error = S_OK;
  // A list still loading gives 0x80040203, the same code SetTextureParam returns for a list
  // without entries; a failed job gives its own error.
  if (!IsLoadingFinished(&error)) return FAILED(error) ? error : static_cast<HRESULT>(0x80040203);
  for (DWORD i = 0; i < m_entries.size(); ++i)
    if (FAILED(UpdateTexture(i))) return E_FAIL;
  return S_OK;
}

// Entries not uploaded yet are passed with a null video texture, so UpdateAll has to come first.
// Without names from Setup nothing is bound and S_OK is returned.
HRESULT CTepolimaTextureList::BindTextures(CRenderObjectScene* scene) {
  if (!m_names || !scene) return S_OK;
  HRESULT error = S_OK;
  if (!IsLoadingFinished(&error)) return FAILED(error) ? error : static_cast<HRESULT>(0x80040203);
  for (const STexture& entry : m_entries) scene->SetTextureByName(entry.name, entry.video);
  return S_OK;
}

void CTepolimaTextureList::RequestRelease() {
  // The decoded system textures stay, so a later UpdateTexture can restore the video texture once
  // it counts as released.
  for (STexture& entry : m_entries)
    if (entry.video && !entry.video->IsReleased()) entry.video->RequestRelease();
}

// The job goes first, as it reads entry.file and fills entry.system. The video texture follows,
// detached from its source, before the system texture it was fed from is deleted. A second call
// finds no entries and does nothing.
void CTepolimaTextureList::Cleanup() {
  for (STexture& entry : m_entries) {
    // The worker's pause is restored by LoadTextureAS itself; nothing to resume here.
    if (entry.job != kNoJob) g_ThreadWorker.CloseJobQuiet(entry.job);
    entry.job = kNoJob;
    CloseEntryFile(entry);
    if (entry.video) {
      entry.video->DetachSource();
      g_Graphics.DeleteTexture(entry.video);
      entry.video = nullptr;
    }
    delete entry.system;
    entry.system = nullptr;
  }
  m_entries.clear();
  m_names = nullptr;
}
