// Walks a folder tree and reports every file that matches a name pattern,
// folder by folder, to a callback that can stop the walk. In each folder the
// matching files come first, in the order the file system returns them, then
// the sub-folders, depth first.
#pragma once

#include <cstdint>

#include "win32/Win32File.h"

class CFileEnumerator;

// (user value, found file name, the enumerator, prefix length) -> non-zero to
// continue. During the call the path buffer starts with the folder prefix
// (prefix length bytes) of the folder that holds the file.
typedef int (*FileEnumCallback)(void* user, const char* name, CFileEnumerator* enumerator,
                                int prefixLength);

class CFileEnumerator {
 public:
  static constexpr int kPathSize = 264;

  CFileEnumerator();

  // Walks the folder of the engine path pattern (folders separated by
  // backslashes; the last component is the name pattern) and every folder
  // below it. False, with nothing walked, for a missing argument or a pattern
  // of kPathSize bytes or more. Folders whose path would not fit the buffer
  // are passed over.
  bool EnumFilesRecursive(const char* pattern, void* user, FileEnumCallback callback);

  // The path buffer: the current folder prefix followed by the pattern.
  const char* GetPath() const { return m_path; }

 private:
  void EnumFilesInFolder();

  char m_path[kPathSize];
  char m_savedHead[4];
  int m_prefixLength;
  int m_patternStart;
  int m_patternLength;  // including the terminator
  _finddata64i32_t m_find;
  int m_continue;
  void* m_user;
  FileEnumCallback m_callback;
};
