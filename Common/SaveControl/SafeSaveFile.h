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
enum class SafeSaveStage { kOpen, kWrite, kFlush, kRename };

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
// companion files, the system and global files) makes their renames durable
// together. While one of these lives on the thread, WriteFileSafely still
// flushes each file before its rename, but leaves the folder's sync to
// Finish, which syncs every folder renamed into once. A crash before Finish
// leaves each file either old or new, as a single safe write does. Nested
// ones join the outermost. The destructor finishes one not finished (a
// failure there is logged).
class CSaveFolderSync {
 public:
  CSaveFolderSync();
  ~CSaveFolderSync();
  CSaveFolderSync(const CSaveFolderSync&) = delete;
  CSaveFolderSync& operator=(const CSaveFolderSync&) = delete;

  // Syncs the folders noted so far; the first failure, logged.
  HRESULT Finish();

  // The thread's outermost one, or null; notes the folder of the file at path
  // (false when it cannot be named: the rename then syncs it itself).
  static CSaveFolderSync* Current();
  bool Note(const char* path);

 private:
  std::vector<std::string> m_folders;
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
