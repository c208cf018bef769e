// Replacing a save file without ever leaving a broken one: the new content is
// written to a temporary file in the same folder, flushed to disk and then
// renamed over the old file in one step. A failure at any stage (open, write,
// flush, rename) removes the temporary file and leaves the old file as it was;
// a crash leaves either the old or the new file, never a mixture.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/Win32Types.h"

// The stages of a safe write, in order.
// The stages of a safe write; kFolderSync is the sync of a save's folder at
// the end of a CSaveFolderSync (its path the folder's).
enum class SafeSaveStage { kOpen, kWrite, kFlush, kRename, kFolderSync };

// Writes the file's new content at the start of the open temporary file.
using SafeSaveWriter = std::function<HRESULT(HANDLE file)>;

// How the temporary file is opened: for writing only, or for reading and
// writing (a writer that patches what it wrote and reads it back).
enum class SafeSaveAccess { kWrite, kReadWrite };

// Replaces path with what writer writes. The temporary file is path followed
// by ".tmp" (a leftover of an interrupted run is simply overwritten). A
// read-only file at path is never replaced: the open stage fails with
// 0x80070005, as opening that file for writing would. Returns the first
// failure, logged with its stage: the writer's HRESULT, or the HRESULT of the
// system error of the failing open, flush or rename (disk full 0x80070070,
// access denied 0x80070005, sharing violation 0x80070020 ...).
HRESULT WriteFileSafely(const char* path, const SafeSaveWriter& writer,
                        SafeSaveAccess access = SafeSaveAccess::kWrite);

// A save that replaces several files (the player's save: the slot, its
// companion files, the system and global files) makes them durable together.
// While one of these lives on the thread, WriteFileSafely writes each
// temporary file and starts its write-out, but leaves its flush and rename to
// Finish: the files' data reach the disk together, each file is still flushed
// before its rename, and every folder renamed into is synced once after the
// last rename. Until Finish the old files stay in place. The first file
// written (the lead) carries the rest: when it cannot be flushed or renamed,
// no file of the save is replaced and no deferred step runs. A failure of a
// later file leaves that file as it was. Either way a crash leaves each file
// old or new, never a mixture. Nested ones join the outermost. The destructor
// finishes one not finished (failures there are logged).
class CSaveFolderSync {
 public:
  CSaveFolderSync();
  ~CSaveFolderSync();
  CSaveFolderSync(const CSaveFolderSync&) = delete;
  CSaveFolderSync& operator=(const CSaveFolderSync&) = delete;

  // What did not reach the disk, by file: the paths of the held files that
  // could not be flushed, renamed or carried out (or were left as they were
  // with a lead that failed), and the first failed folder sync.
  struct SFailures {
    std::vector<std::string> files;
    HRESULT folderSync = S_OK;
  };
  // Flushes the held files, renames them and runs the deferred steps in the
  // order they came, then syncs the folders. Returns the lead's failure, else
  // the first other failure, each logged; *leadResult (when given) gets the
  // lead's own result (S_OK with no lead), *failures (when given) what failed.
  // A joined one finishes nothing.
  HRESULT Finish(HRESULT* leadResult = nullptr, SFailures* failures = nullptr);

  // The thread's outermost one, or null.
  static CSaveFolderSync* Current();
  // Notes the folder of the file at path for the sync at the end (false when
  // it cannot be named: the caller then syncs it itself).
  bool Note(const char* path);
  // Takes the open temporary file written for path; Finish flushes, closes
  // and renames it.
  void Hold(HANDLE temp, const char* tempPath, const char* path);
  // Finishes now a held file of path (before path is written again).
  void CompleteHeld(const char* path);
  // A step that changes the folder (a delete) run by Finish in its turn, and
  // only when the lead made it; path names the file it changes.
  void Defer(std::function<HRESULT()> step, const char* path);
  // The held file of path is renamed into place through retry, which calls
  // the one rename it is given as often as it sees fit (a copy's retries on
  // a sharing violation).
  using RenameRetry = std::function<HRESULT(const std::function<HRESULT()>& rename)>;
  void RetryRename(const char* path, RenameRetry retry);

 private:
  struct SHeld {
    HANDLE file;  // INVALID_HANDLE_VALUE for a deferred step
    std::string temp;
    std::string path;
    std::function<HRESULT()> step;
    HRESULT result;
    RenameRetry retry;  // null: one rename
  };
  HRESULT Complete(SHeld* held);
  void Drop(SHeld* held);

  std::vector<SHeld> m_held;
  std::vector<std::string> m_folders;  // host paths, to sync
  std::vector<std::string> m_noted;    // the same folders as the engine wrote them
  CSaveFolderSync* m_outer;
};

// True when a file exists at path and carries the read-only attribute.
bool IsReadOnlySaveFile(const char* path);

// The temporary file's path for path (size bytes); false when it does not fit.
bool MakeSafeSaveTempPath(char* out, size_t size, const char* path);

// Test seam: called before each stage is carried out (for kWrite, after the
// writer has written); a failing result makes the stage fail with it as if
// the system had refused. Null (the default) injects nothing.
using SafeSaveFaultHook = HRESULT (*)(SafeSaveStage stage, const char* path);
void SetSafeSaveFaultHook(SafeSaveFaultHook hook);
