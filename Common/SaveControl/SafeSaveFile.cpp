/*
 * Writes a file's new content to a temporary file beside it, flushes that and renames it over the
 * old one. Without a CSaveFolderSync on the thread, WriteFileSafely goes through all these stages
 * itself. With one, it stops after writing and hands the open temporary file to that object, whose
 * Finish flushes all held files, renames them in order and then syncs their folders. The
 * thread-local pointer to the outermost object links the two, and the first held entry decides
 * whether the others go ahead.
 */
#include "Common/SaveControl/SafeSaveFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32FileFlush.h"

namespace {

SafeSaveFaultHook g_faultHook = nullptr;

// The thread's outermost save whose folder syncs wait for its end.
thread_local CSaveFolderSync* t_folderSync = nullptr;

// Indexed by the value of SafeSaveStage, so the order must match the enum.
constexpr const char* kStageNames[] = {"open", "write", "flush", "rename", "folder sync"};

HRESULT InjectedFault(SafeSaveStage stage, const char* path) {
  return g_faultHook != nullptr ? g_faultHook(stage, path) : S_OK;
}

HRESULT LastSystemError() {
  const HRESULT hr = HResultFromLastError();
  // A last error of 0 would convert to a success code, and the failed call would pass for a good
  // one. E_FAIL prevents that.
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT StageFailed(SafeSaveStage stage, const char* path, HRESULT hr) {
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : %s failed, file=\"%s\"",
                    kStageNames[static_cast<int>(stage)], DisplayPath(path).c_str());
}

// A folder of the host, named as the system writes paths.
std::string ShownHostFolder(const std::string& folder) {
  char engine[MAX_PATH * 3];
  // A folder that cannot be mapped back is shown by its host path, so the log line still names it.
  if (!kp::platform::EnginePathFromHostPath(folder.c_str(), engine, sizeof engine)) return folder;
  return DisplayPath(engine);
}

// Flushes and closes the temporary file written for path; the failure is
// logged.
HRESULT FlushTemporary(HANDLE* file, const char* path) {
  HRESULT hr = InjectedFault(SafeSaveStage::kFlush, path);
  if (SUCCEEDED(hr) && !FlushFileBuffers(*file)) hr = LastSystemError();
  // Closed even after a failed flush, since the file must be released before it can be renamed or
  // deleted. The flush error was fetched before this call could change the last error, and it
  // takes precedence over a close error.
  const bool closed = CloseHandle(*file) != FALSE;
  if (SUCCEEDED(hr) && !closed) hr = LastSystemError();
  *file = INVALID_HANDLE_VALUE;
  return FAILED(hr) ? StageFailed(SafeSaveStage::kFlush, path, hr) : S_OK;
}

// Renames the temporary file over path (through retry when given); the
// failure is logged.
HRESULT RenameTemporary(const char* temp, const char* path, DWORD flags,
                        const CSaveFolderSync::RenameRetry& retry) {
  // One attempt, packed so that retry can repeat it. The fault hook is asked again on each
  // attempt.
  const std::function<HRESULT()> rename = [&] {
    HRESULT once = InjectedFault(SafeSaveStage::kRename, path);
    if (SUCCEEDED(once) && !MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | flags))
      once = LastSystemError();
    return once;
  };
  const HRESULT hr = retry ? retry(rename) : rename();
  return FAILED(hr) ? StageFailed(SafeSaveStage::kRename, path, hr) : S_OK;
}

}  // namespace

void SetSafeSaveFaultHook(SafeSaveFaultHook hook) { g_faultHook = hook; }

CSaveFolderSync::CSaveFolderSync() : m_outer(t_folderSync) {
  // Only the outermost object registers itself. A nested one stays unregistered, so later writes
  // still go to the outer one.
  if (m_outer == nullptr) t_folderSync = this;
}

CSaveFolderSync::~CSaveFolderSync() {
  // Must run while t_folderSync still points here, because Finish does nothing for an object that
  // is not the registered one.
  KP_LOG_IF_FAILED(Finish());
  if (t_folderSync == this) t_folderSync = m_outer;
}

// Carries out one entry: flushes it if its file is still open, then runs its step or renames it.
// The entry stays in m_held with its result, but without file, temp or step, so a second call
// merely returns that result again.
HRESULT CSaveFolderSync::Complete(SHeld* held) {
  if (held->file != INVALID_HANDLE_VALUE)
    held->result = FlushTemporary(&held->file, held->path.c_str());
  if (SUCCEEDED(held->result) && held->step) {
    held->result = held->step();
    held->step = nullptr;
    if (SUCCEEDED(held->result)) Note(held->path.c_str());
  } else if (SUCCEEDED(held->result) && !held->temp.empty()) {
    // When the folder can be noted, Finish syncs it after the renames and the rename needs no
    // flag. Otherwise no such sync will come, and the rename itself is asked to write through.
    const DWORD folderSync = Note(held->path.c_str()) ? 0 : MOVEFILE_WRITE_THROUGH;
    held->result = RenameTemporary(held->temp.c_str(), held->path.c_str(), folderSync, held->retry);
    if (SUCCEEDED(held->result)) held->temp.clear();  // in place now
  }
  Drop(held);
  return held->result;
}

void CSaveFolderSync::Drop(SHeld* held) {
  // The close comes before the delete because the temporary file was opened without sharing.
  if (held->file != INVALID_HANDLE_VALUE) CloseHandle(held->file);
  held->file = INVALID_HANDLE_VALUE;
  // A temporary file still there was not renamed: it goes.
  if (!held->temp.empty()) DeleteFileA(held->temp.c_str());
  held->temp.clear();
  held->step = nullptr;
}

HRESULT CSaveFolderSync::Finish(HRESULT* leadResult, SFailures* failures) {
  // Both outputs are set before the early return, so a joined object reports S_OK and no failures.
  if (leadResult != nullptr) *leadResult = S_OK;
  if (failures != nullptr) *failures = SFailures{};
  if (t_folderSync != this) return S_OK;  // a joined one holds nothing
  // Every held file is flushed before any is renamed: their data went out
  // together and reach the disk together.
  for (SHeld& held : m_held) {
    if (held.file != INVALID_HANDLE_VALUE)
      held.result = FlushTemporary(&held.file, held.path.c_str());
  }
  HRESULT first = S_OK;
  // Take A, B and C held in that order. If A fails, B and C are dropped and A's error is returned.
  // If only B fails, A and C are still replaced, B's error is returned and the lead result is
  // S_OK.
  for (size_t i = 0; i < m_held.size(); ++i) {
    SHeld& held = m_held[i];
    if (i != 0 && FAILED(m_held[0].result)) {
      // The lead was not replaced: nothing that goes with it is.
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : left as it was with \"%s\", file=\"%s\"",
                DisplayPath(m_held[0].path.c_str()).c_str(),
                DisplayPath(held.path.c_str()).c_str());
      Drop(&held);
      if (failures != nullptr) failures->files.push_back(held.path);
      continue;
    }
    const HRESULT hr = Complete(&held);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    if (FAILED(hr) && failures != nullptr) failures->files.push_back(held.path);
  }
  if (leadResult != nullptr && !m_held.empty()) *leadResult = m_held[0].result;
  m_held.clear();
  for (const std::string& folder : m_folders) {
    HRESULT hr = InjectedFault(SafeSaveStage::kFolderSync, folder.c_str());
    if (SUCCEEDED(hr)) {
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // EINVAL means that the file system cannot sync a directory, which is not counted as a
      // failure. errno is converted before close can overwrite it.
      if (fd < 0 || (fsync(fd) != 0 && errno != EINVAL))
        hr = HRESULT_FROM_WIN32(SetLastErrorFromErrno());
      if (fd >= 0) close(fd);
    }
    if (FAILED(hr)) {
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : folder sync failed, folder=\"%s\"",
                 ShownHostFolder(folder).c_str());
      if (SUCCEEDED(first)) first = hr;
      if (failures != nullptr && SUCCEEDED(failures->folderSync)) failures->folderSync = hr;
    }
  }
  // With m_held emptied as well, a later Finish, such as the destructor's, finds nothing left to
  // do.
  m_folders.clear();
  m_noted.clear();
  return first;
}

CSaveFolderSync* CSaveFolderSync::Current() { return t_folderSync; }

// Keeps two lists: m_noted holds folders as callers spell them and saves converting the path
// again, m_folders holds host folders. Two spellings of one host folder therefore lead to a single
// sync.
bool CSaveFolderSync::Note(const char* path) {
  // The files of one folder, as written, name it once.
  const char* name = path;
  // Steps by whole characters, because the second byte of a double-byte character can have the
  // value of a backslash.
  for (const char* p = path; *p != '\0'; p = CharNextA(p))
    if (*p == '\\' || *p == '/') name = p + 1;
  std::string written(path, name);
  if (std::find(m_noted.begin(), m_noted.end(), written) != m_noted.end()) return true;
  char host[MAX_PATH * 3];
  if (!kp::platform::HostPathFromEnginePath(path, host, sizeof host)) return false;
  m_noted.push_back(std::move(written));
  std::string folder(host);
  const size_t slash = folder.find_last_of('/');
  // "/a/b.dat" gives "/a", "/b.dat" gives "/" rather than an empty name, and "b.dat" gives ".".
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
  if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
    m_folders.push_back(std::move(folder));
  return true;
}

void CSaveFolderSync::CompleteHeld(const char* path) {
  for (SHeld& held : m_held) {
    // Deferred steps have neither file nor temp, so they are passed over and keep their turn in
    // Finish. A failure here stays in the entry's result, and Finish reports it again.
    if (held.path == path && (held.file != INVALID_HANDLE_VALUE || !held.temp.empty()))
      KP_LOG_IF_FAILED(Complete(&held));
  }
}

// From here on the handle and the temporary file belong to this object; the caller must not close
// or delete them.
void CSaveFolderSync::Hold(HANDLE temp, const char* tempPath, const char* path) {
  m_held.push_back({temp, tempPath, path, nullptr, S_OK, nullptr});
}

void CSaveFolderSync::Defer(std::function<HRESULT()> step, const char* path) {
  m_held.push_back({INVALID_HANDLE_VALUE, std::string(), path, std::move(step), S_OK, nullptr});
}

void CSaveFolderSync::RetryRename(const char* path, RenameRetry retry) {
  // Searched from the back to find the latest write of path. The call has to come after
  // WriteFileSafely and before Finish; with no pending entry it has no effect.
  for (auto held = m_held.rbegin(); held != m_held.rend(); ++held) {
    if (held->path == path && !held->temp.empty()) {
      held->retry = std::move(retry);
      return;
    }
  }
}

bool MakeSafeSaveTempPath(char* out, size_t size, const char* path) {
  if (out == nullptr || size == 0 || path == nullptr) return false;
  // snprintf returns the length it needed, without the terminator. "a.dat" becomes 9 characters,
  // so a size of 10 fits and 9 is refused.
  const int length = std::snprintf(out, size, "%s.tmp", path);
  return length >= 0 && static_cast<size_t>(length) < size;
}

bool IsReadOnlySaveFile(const char* path) {
  if (path == nullptr) return false;
  // A missing file or a directory gives false, so neither is reported as read-only.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT WriteFileSafely(const char* path, const SafeSaveWriter& writer, SafeSaveAccess access) {
  KP_FAIL_IF(path == nullptr || !writer, E_INVALIDARG);
  char temp[MAX_PATH];
  KP_FAIL_IF_MSG(!MakeSafeSaveTempPath(temp, sizeof temp, path),
                 HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE),
                 "error : path too long, file=\"%s\"", DisplayPath(path).c_str());

  // The same file written again within a save: the earlier write is
  // finished first, its temporary file being the one opened below.
  CSaveFolderSync* batch = CSaveFolderSync::Current();
  if (batch != nullptr) batch->CompleteHeld(path);
  HRESULT hr = InjectedFault(SafeSaveStage::kOpen, path);
  // The rename would replace a protected file that an open would refuse.
  if (SUCCEEDED(hr) && IsReadOnlySaveFile(path)) hr = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (SUCCEEDED(hr)) {
    const DWORD rights =
        access == SafeSaveAccess::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    file = CreateFileA(temp, rights, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) hr = LastSystemError();
  }
  if (FAILED(hr)) return StageFailed(SafeSaveStage::kOpen, path, hr);

  const SafeSaveStage stage = SafeSaveStage::kWrite;
  try {
    // An allocation failure becomes an HRESULT, so it takes the same path below that closes and
    // deletes the temporary file.
    hr = writer(file);
  } catch (const std::bad_alloc& e) {
    LOG_ERROR("%s", e.what());
    hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = InjectedFault(stage, path);
  // A failed start of the write-out is only logged, since the full flush still follows in Finish.
  // S_OK here means written, not yet in place; the final outcome comes from Finish.
  if (SUCCEEDED(hr) && batch != nullptr) {
    // In a save of several files the flush and the rename wait for its end;
    // the data start out now, beside the other files'.
    if (!BeginFlushFileBuffers(file)) LOG_HR(LastSystemError());
    batch->Hold(file, temp, path);
    return S_OK;
  }
  // A file whose write failed never enters the batch, so Finish does not know of it. The caller
  // must check this result itself.
  if (FAILED(hr)) {
    CloseHandle(file);
    DeleteFileA(temp);
    return StageFailed(stage, path, hr);
  }
  hr = FlushTemporary(&file, path);
  // No folder sync follows outside a batch, so the rename is asked to write through.
  if (SUCCEEDED(hr)) hr = RenameTemporary(temp, path, MOVEFILE_WRITE_THROUGH, nullptr);
  // FlushTemporary has closed the handle whether it succeeded or not, so only the temporary file
  // is left to remove.
  if (FAILED(hr)) DeleteFileA(temp);
  return hr;
}
