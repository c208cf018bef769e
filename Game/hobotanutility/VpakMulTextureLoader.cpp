/*
 * Keeps a list of pictures stored in archives and has the worker decode them. AddTexture only
 * records the names and allocates the entry; StartLoading opens the archive members and queues one
 * job for each entry not yet started. The owner then polls the base class's IsLoadingFinished,
 * which collects the results, and can look pictures up by their two names. A failure while
 * starting empties the whole list, so entry pointers held from before must not be used afterwards.
 */
#include "Game/hobotanutility/VpakMulTextureLoader.h"

#include <cstring>
#include <new>

#include "Common/Utilitys/PngTexture.h"
#include "Game/hobotanutility/TextureEntryFailure.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32.h"

namespace {
constexpr DWORD kLoadTimeLimitMs = 1000;
constexpr HRESULT kJobNotQueued = static_cast<HRESULT>(0x8007000Du);
}  // namespace

HRESULT CVpakMulTextureLoader::AddTexture(const char* archiveName, const char* fileName,
                                          DWORD create) {
  // A name of 259 characters passes and one of 260 is refused, as the terminator needs the last
  // place; the two copies below therefore cannot fail.
  KP_FAIL_IF(!archiveName || !fileName || std::strlen(archiveName) >= kTextureLoadNameSize ||
                 std::strlen(fileName) >= kTextureLoadNameSize,
             E_INVALIDARG);
  STextureLoadEntry* entry = NewEntry();
  if (!entry) return E_OUTOFMEMORY;
  entry->create = create;
  CopyTextureLoadName(entry->secondName, fileName);
  CopyTextureLoadName(entry->name, archiveName);
  entry->reader = new (std::nothrow) CArchiveReader();
  if (!entry->reader) {
    DeleteEntry(entry);
    return E_OUTOFMEMORY;
  }
  return AddEntry(entry);
}

HRESULT CVpakMulTextureLoader::StartLoading() {
  for (STextureLoadEntry* entry : m_entries) {
    // Entries from an earlier call are skipped, so more pictures can be added and this called
    // again without queuing any twice.
    if (entry->started) continue;
    entry->started = 1;
    entry->failure = S_OK;
    entry->fileFailed = false;
    const HRESULT hr = OpenArchiveContent(entry->reader, entry->name, entry->secondName);
    if (FAILED(hr)) {
      // The openers name the archive and member that failed; a member the
      // archive lacks is named here. The list is gone before the failure is
      // reported.
      if (hr == KP_E_NOT_FOUND) NoteDataContentFailure(entry->name, entry->secondName, hr);
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                 DisplayPath(entry->name).c_str(), entry->secondName);
      // This deletes the entry and clears the vector being walked, so the names are logged first
      // and the loop must be left at once.
      Release();
      return hr;
    }
    // The job gets pointers into the entry, which stay valid when the vector grows because entries
    // are allocated singly.
    CThreadJob_LoadPngSetForSTexture* job = new (std::nothrow) CThreadJob_LoadPngSetForSTexture();
    // The job's records name the member it reads, whenever it fails.
    if (job &&
        SUCCEEDED(job->AddEntry(entry->reader->GetHandle(), entry->pair.system, entry->pair.size,
                                true, static_cast<D3DFORMAT>(0), &entry->failure,
                                &entry->fileFailed, entry->name, entry->secondName))) {
      if (g_ThreadWorker.AddJob(&entry->job, job, kLoadTimeLimitMs) != TWR_OK) {
        entry->job = THREAD_JOB_NO_HANDLE;
        // A job the worker did not accept still belongs to this function; an accepted one must not
        // be deleted here.
        delete job;
      }
    } else {
      delete job;
    }
    // Catches all three ways to have no job: no memory, a refused entry or a refused job.
    if (entry->job == THREAD_JOB_NO_HANDLE) {
      Release();
      return LOG_HR(kJobNotQueued);
    }
  }
  return S_OK;
}

STextureLoadEntry* CVpakMulTextureLoader::FindTexture(const char* archiveName,
                                                      const char* fileName) const {
  if (!archiveName || !fileName) return nullptr;
  for (STextureLoadEntry* entry : m_entries) {
    // Both names must match exactly, case included; of duplicates the one added first is found.
    if (std::strcmp(entry->secondName, fileName) == 0 && std::strcmp(entry->name, archiveName) == 0)
      return entry;
  }
  return nullptr;
}

HRESULT CVpakMulTextureLoader::EntryFailure(const STextureLoadEntry* entry,
                                            HRESULT otherwise) const {
  return TextureEntryFailure(entry, otherwise, entry ? entry->name : nullptr,
                             entry ? entry->secondName : nullptr);
}
