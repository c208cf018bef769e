/*
 * Keeps a list of container images to load, and turns each entry into an open file, a known image
 * size and a queued worker job. Whether the archive path is empty decides the mode, and adding,
 * starting, finding and failure reporting each test it again, so it has to be set before the first
 * add and left alone afterwards. Adding stores a completed name in the entry; StartLoading then
 * hands the entries not yet started to StartEntry. The find methods complete the caller's name in
 * the same way before comparing.
 */
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Game/hobotanutility/TextureEntryFailure.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32.h"

namespace {

constexpr DWORD kLoadTimeLimitMs = 1000;
// The result when there is no better one: the queue reported success but gave no job, or the
// archive reader could not be allocated.
constexpr HRESULT kJobNotQueued = static_cast<HRESULT>(0x8007000Du);

// The file name and extension of a path (after the last backslash or slash).
const char* BaseName(const char* path) {
  // Gives "a.png" for "data\a.png", the whole string when there is no separator, and an empty
  // string when the path ends in one.
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // The second byte of a double-byte character can have the value of a backslash, so both bytes
    // are skipped together. The test of p[1] keeps a lone lead byte at the end from carrying the
    // loop past the terminator.
    if (IsDBCSLeadByte(c) && p[1]) {
      ++p;
      continue;
    }
    if (c == '\\' || c == '/') base = p + 1;
  }
  return base;
}

}  // namespace

void CHob4agMTTextureLoader::Init() {
  CTextureListLoader::Init();
  m_archivePath[0] = '\0';
}

bool CHob4agMTTextureLoader::SetArchivePath(const char* archiveName) {
  KP_FAIL_IF(!CopyTextureLoadName(m_archivePath, archiveName), false);
  return true;
}

bool CHob4agMTTextureLoader::MakeEntryName(char* out, const char* containerName) const {
  if (!containerName) return false;
  if (m_archivePath[0]) return CopyTextureLoadName(out, containerName);
  // snprintf returns the length the full name needs, even when it cuts it, so a result equal to
  // the buffer size already means the name did not fit with its terminator.
  const int n = std::snprintf(out, kTextureLoadNameSize, "%s%s", GetHdDataFolder(), containerName);
  return n >= 0 && static_cast<size_t>(n) < kTextureLoadNameSize;
}

HRESULT CHob4agMTTextureLoader::Append(const char* containerName, const char* imageName,
                                       INT imageIndex, DWORD create) {
  // The name is completed in a local buffer first, so a name that is refused leaves no entry
  // behind.
  char name[kTextureLoadNameSize];
  KP_FAIL_IF(!MakeEntryName(name, containerName), E_INVALIDARG);
  STextureLoadEntry* entry = NewEntry();
  if (!entry) return E_OUTOFMEMORY;
  entry->imageIndex = imageIndex;
  entry->create = create;
  std::memcpy(entry->name, name, sizeof name);
  // The result needs no test: AddTextureByName has already refused an image name that is too long,
  // and AddTexture passes null.
  if (imageName) CopyTextureLoadName(entry->secondName, imageName);
  return AddEntry(entry);
}

HRESULT CHob4agMTTextureLoader::AddTexture(const char* containerName, INT imageIndex,
                                           DWORD create) {
  return Append(containerName, nullptr, imageIndex, create);
}

HRESULT CHob4agMTTextureLoader::AddTextureByName(const char* containerName, const char* imageName,
                                                 DWORD create) {
  KP_FAIL_IF(!containerName || !imageName || std::strlen(imageName) >= kTextureLoadNameSize,
             E_INVALIDARG);
  // A negative index marks an image still to be looked up. It stays so in archive mode, where the
  // member is opened only in StartEntry; until then FindTexture cannot match the entry by its real
  // index, while FindTextureByName can.
  INT index = -1;
  if (!m_archivePath[0]) {
    UINT found = 0;
    const HRESULT hr =
        Find4agPicture(&found, containerName, BaseName(imageName), false, nullptr, 0);
    KP_FAIL_IF(FAILED(hr), hr);
    index = static_cast<INT>(found);
  }
  return Append(containerName, imageName, index, create);
}

HRESULT CHob4agMTTextureLoader::NamedFailure(const STextureLoadEntry* entry, HRESULT hr) const {
  if (m_archivePath[0]) {
    NoteDataContentFailure(m_archivePath, entry->name, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      DisplayPath(m_archivePath).c_str(), entry->name);
  }
  NoteDataFileFailure(entry->name, hr);
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                    DisplayPath(entry->name).c_str());
}

// Opens the container, settles the image index, reads the image size and queues the job, in that
// order, because the queue call takes both the index and the size.
HRESULT CHob4agMTTextureLoader::StartEntry(STextureLoadEntry* entry) {
  const char* baseName = BaseName(entry->name);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (m_archivePath[0]) {
    // A reader the entry already has is used again.
    if (!entry->reader) {
      entry->reader = new (std::nothrow) CArchiveReader();
      if (!entry->reader) return kJobNotQueued;
    }
    // The openers name the archive and member that failed; a member the
    // archive lacks is named here.
    const HRESULT opened = OpenArchiveContent(entry->reader, m_archivePath, entry->name);
    if (opened == KP_E_NOT_FOUND) return NamedFailure(entry, opened);
    if (FAILED(opened)) return LOG_HR(opened);
    file = entry->reader->GetHandle();
    if (entry->imageIndex < 0) {
      // The lookup reads through the same handle as the size read and the job, so the position
      // left by the open is kept and restored afterwards.
      ULONGLONG position = 0;
      GetFileHandlePosition(file, &position);
      UINT found = 0;
      if (FAILED(Find4agPictureFromHandle(&found, file, baseName, BaseName(entry->secondName),
                                          false, nullptr, 0)))
        found = 0;  // no image of that name: the first one
      // Stored in the entry, so from here on FindTexture finds it by the number too.
      entry->imageIndex = static_cast<INT>(found);
      const LONGLONG back = static_cast<LONGLONG>(position);
      SeekFileHandle(file, &back, FILE_BEGIN);
    }
  } else {
    // Clears an older error code, so that LastErrorResult reports on this open. Shared reading
    // lets several entries hold the same container open at once, each through its own handle.
    SetLastError(0);
    entry->file = CreateFileA(entry->name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (entry->file == INVALID_HANDLE_VALUE) return NamedFailure(entry, LastErrorResult());
    file = entry->file;
  }
  // A container that cannot be read fails with its own result, named; a job
  // the worker did not take fails with the queue's failure (0x8007000D when
  // it gave none).
  const UINT index = static_cast<UINT>(entry->imageIndex);
  HRESULT hr = Read4agImageSizeFromHandle(file, baseName, index, entry->pair.size);
  if (FAILED(hr)) return NamedFailure(entry, hr);
  hr = QueueLoad4agTexture(entry->pair.system, entry->pair.size, file, index, true, 0, 0,
                           static_cast<D3DFORMAT>(0), baseName, nullptr, 0, &entry->job,
                           kLoadTimeLimitMs, &entry->fileFailed);
  // Brings both kinds of failure to the one test below: a failed call, and a call that succeeded
  // without giving a job.
  if (FAILED(hr)) entry->job = THREAD_JOB_NO_HANDLE;
  if (entry->job == THREAD_JOB_NO_HANDLE) return LOG_HR(FAILED(hr) ? hr : kJobNotQueued);
  return S_OK;
}

// Can be called again after more adds: entries already started are passed over, so no image is
// queued twice.
HRESULT CHob4agMTTextureLoader::StartLoading() {
  for (STextureLoadEntry* entry : m_entries) {
    if (entry->started) continue;
    entry->started = 1;
    entry->failure = S_OK;
    // Cleared before StartEntry, which passes the address of this flag to the queue.
    entry->fileFailed = false;
    const HRESULT hr = StartEntry(entry);
    if (FAILED(hr)) {
      // The loop must end here, since the list it walks has just been emptied.
      Release();  // an open or queue failure empties the whole list
      return hr;
    }
  }
  return S_OK;
}

STextureLoadEntry* CHob4agMTTextureLoader::FindTexture(const char* containerName,
                                                       INT imageIndex) const {
  char name[kTextureLoadNameSize];
  // Callers pass the same container name as when adding; in loose-file mode the data folder is put
  // in front again here. The comparison is byte for byte, so a different letter case does not
  // match.
  if (!MakeEntryName(name, containerName)) return nullptr;
  for (STextureLoadEntry* entry : m_entries) {
    if (entry->imageIndex == imageIndex && std::strcmp(entry->name, name) == 0) return entry;
  }
  return nullptr;
}

STextureLoadEntry* CHob4agMTTextureLoader::FindTextureByName(const char* containerName,
                                                             const char* imageName) const {
  char name[kTextureLoadNameSize];
  if (!imageName || !MakeEntryName(name, containerName)) return nullptr;
  for (STextureLoadEntry* entry : m_entries) {
    if (std::strcmp(entry->secondName, imageName) == 0 && std::strcmp(entry->name, name) == 0)
      return entry;
  }
  return nullptr;
}

HRESULT CHob4agMTTextureLoader::EntryFailure(const STextureLoadEntry* entry,
                                             HRESULT otherwise) const {
  // A null archive tells the two modes apart: with it, the entry name is itself the path of a
  // loose file.
  return TextureEntryFailure(entry, otherwise, m_archivePath[0] ? m_archivePath : nullptr,
                             entry ? entry->name : nullptr);
}
