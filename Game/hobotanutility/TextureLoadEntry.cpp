#include "Game/hobotanutility/TextureLoadEntry.h"

#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32.h"

namespace {

void CloseEntryFile(STextureLoadEntry* entry) {
  if (entry->file != INVALID_HANDLE_VALUE) {
    CloseHandle(entry->file);
    entry->file = INVALID_HANDLE_VALUE;
  }
}

// Links the system texture as the video texture's source and uploads it.
void AttachSourceTexture(CVTexture* video, CSTexture* system) {
  KP_FAIL_IF_FAILED(video->SetSource(system));
  KP_LOG_IF_FAILED(video->Update(true));
}

HRESULT CreateVideoTextureFor(STexturePair* pair) {
  const UINT edge = NextPowerOfTwo(pair->system->GsGetWidth());
  CVTexture* video = nullptr;
  HRESULT hr =
      g_Graphics.CreateTexture(&video, edge, 1, static_cast<D3DFORMAT>(0), false, "UnKnown");
  if (SUCCEEDED(hr) && !video) hr = E_FAIL;
  if (FAILED(hr)) return LOG_HR(hr);
  pair->video = video;
  AttachSourceTexture(video, pair->system);
  return S_OK;
}

}  // namespace

void ReleaseTexturePair(STexturePair* pair) {
  if (!pair) return;
  if (pair->video) {
    pair->video->DetachSource();
    g_Graphics.DeleteTexture(pair->video);
    pair->video = nullptr;
  }
  delete pair->system;
  pair->system = nullptr;
  pair->size[0] = pair->size[1] = 0;
}

bool CopyTextureLoadName(char* out, const char* name) {
  if (!name) return false;
  const size_t length = std::strlen(name);
  if (length >= kTextureLoadNameSize) return false;
  std::memcpy(out, name, length + 1);
  return true;
}

CTextureListLoader::~CTextureListLoader() { Release(); }

STextureLoadEntry* CTextureListLoader::NewEntry() {
  STextureLoadEntry* entry = new (std::nothrow) STextureLoadEntry();
  if (!entry) return nullptr;
  entry->pair.system = new (std::nothrow) CSTexture();
  if (!entry->pair.system) {
    delete entry;
    return nullptr;
  }
  return entry;
}

void CTextureListLoader::DeleteEntry(STextureLoadEntry* entry) {
  ReleaseTexturePair(&entry->pair);
  CloseEntryFile(entry);
  if (entry->reader) {
    entry->reader->Close();
    delete entry->reader;
  }
  delete entry;
}

HRESULT CTextureListLoader::AddEntry(STextureLoadEntry* entry) {
  try {
    m_entries.push_back(entry);
  } catch (const std::bad_alloc&) {
    DeleteEntry(entry);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CTextureListLoader::LastErrorResult() {
  const DWORD code = GetLastError();
  if (code == 0) return E_FAIL;
  const HRESULT hr = static_cast<HRESULT>(code);
  return hr > 0 ? static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu)) : hr;
}

void CTextureListLoader::FinishEntry(STextureLoadEntry* entry) {
  entry->job = THREAD_JOB_NO_HANDLE;
  entry->loaded = 1;
  CloseEntryFile(entry);
  if (entry->reader) entry->reader->Close();
  if (!entry->create) return;
  if (entry->pair.video) {
    AttachSourceTexture(entry->pair.video, entry->pair.system);  // refresh, not re-create
    return;
  }
  // A texture the device cannot make is the device's failure, kept for the
  // owner that reports what did not arrive; the picture itself was read.
  const HRESULT hr = CreateVideoTextureFor(&entry->pair);
  if (FAILED(hr) && SUCCEEDED(entry->failure)) {
    entry->failure = hr;
    entry->fileFailed = false;
  }
}

namespace {

// A picture whose job failed is logged with the picture it was, whether or
// not its owner goes on or waits for it.
void LogEntryFailure(const STextureLoadEntry* entry) {
  LogHResult(entry->failure, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
             DisplayPath(entry->name).c_str(), entry->secondName);
}

}  // namespace

INT CTextureListLoader::IsLoadingFinished() {
  INT finished = 1;
  for (STextureLoadEntry* entry : m_entries) {
    if (entry->job == THREAD_JOB_NO_HANDLE) continue;
    DWORD status = TWR_PENDING;
    HRESULT result = S_OK;
    if (g_ThreadWorker.GetJobResult(entry->job, &status, &result) != TWR_OK) continue;
    if (status == TWR_PENDING) {
      finished = 0;
    } else if (status != TWR_OK) {
      // Kept for the owner that names what did not load: the picture's own
      // failure when its job gave it, else the job's.
      if (status == TWR_JOB_FAILED && SUCCEEDED(entry->failure))
        entry->failure = FAILED(result) ? result : E_FAIL;
      if (status == TWR_JOB_FAILED) LogEntryFailure(entry);
      entry->job = THREAD_JOB_NO_HANDLE;
      CloseEntryFile(entry);
    } else {
      FinishEntry(entry);
    }
  }
  if (finished) CancelLoading();
  return finished;
}

void CTextureListLoader::CancelLoading() {
  for (STextureLoadEntry* entry : m_entries) {
    if (entry->job != THREAD_JOB_NO_HANDLE) {
      // A job that ended before its result was collected (the owner ended
      // first, or a later picture could not be opened) is collected here; one
      // that failed still names its picture, and its failure is let pass with
      // the list. Its note comes back with its result: what this thread had
      // noted (the failure its owner is about to report) is kept.
      const SDataFileFailure noted = TakeAnyDataFileFailure();
      DWORD status = TWR_PENDING;
      HRESULT result = S_OK;
      if (g_ThreadWorker.GetJobResult(entry->job, &status, &result) == TWR_OK &&
          status != TWR_PENDING) {
        if (status == TWR_JOB_FAILED) {
          if (SUCCEEDED(entry->failure)) entry->failure = FAILED(result) ? result : E_FAIL;
          LogEntryFailure(entry);
        }
        entry->job = THREAD_JOB_NO_HANDLE;
      }
      LetDataFileFailurePass();
      RestoreDataFileFailure(noted);
    }
    if (entry->job != THREAD_JOB_NO_HANDLE) {
      // Closing a running job cancels and awaits it; whoever had paused the
      // worker (shut-down) keeps it paused, and it is not left paused by us.
      const bool wasPaused = g_ThreadWorker.IsPaused();
      g_ThreadWorker.CloseJob(entry->job);
      const bool paused = g_ThreadWorker.IsPaused();
      if (wasPaused && !paused)
        g_ThreadWorker.Pause();
      else if (!wasPaused && paused)
        g_ThreadWorker.Resume();
      entry->job = THREAD_JOB_NO_HANDLE;
    }
    if (entry->reader) entry->reader->Close();
    CloseEntryFile(entry);
  }
}

void CTextureListLoader::Release() {
  CancelLoading();
  for (STextureLoadEntry* entry : m_entries) DeleteEntry(entry);
  m_entries.clear();
  Init();
}
