// An ini-file reader kept on the stack: a file, a section and typed reads.
#pragma once

#include "win32/Win32Types.h"

class CProfile {
 public:
  CProfile();
  virtual ~CProfile();
  CProfile(const CProfile&) = delete;
  CProfile& operator=(const CProfile&) = delete;

  // Keeps a copy of the path; 0, or -1 when out of memory.
  int SetFileName(const char* path);
  const char* GetFileName() const { return m_path; }

  // The value of key in the section into out (size bytes), or the default
  // (empty when null) when the file, section or key is missing. Returns the
  // characters copied.
  DWORD GetString(const char* key, char* out, DWORD size, const char* defaultText = nullptr);
  // The value of key as an integer, or defaultValue when the file, section or
  // key is missing.
  INT GetInt(const char* key, INT defaultValue = 0);

  // The caller's section name (not copied); set directly.
  const char* m_section;

 private:
  char* m_path;
};
