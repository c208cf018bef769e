/*
 * Wraps the Windows ini-file functions: SetFileName stores the path, the caller sets m_section,
 * and the reads give the default until both are set.
 */
#include "Lib/app/Profile.h"

#include <cstring>
#include <new>

#include "win32/Win32Profile.h"

CProfile::CProfile() : m_section(nullptr), m_path(nullptr) {}

CProfile::~CProfile() { delete[] m_path; }

int CProfile::SetFileName(const char* path) {
  char* copy = nullptr;
  if (path) {
    size_t size = strlen(path) + 1;
    copy = new (std::nothrow) char[size];
    if (!copy) return -1;
    memcpy(copy, path, size);
  }
  // The old path is freed only after the copy exists, so a failed allocation keeps it and path may
  // point into it.
  delete[] m_path;
  m_path = copy;
  return 0;
}

DWORD CProfile::GetString(const char* key, char* out, DWORD size, const char* defaultText) {
  if (!out || size == 0) return 0;
  if (!m_path || !m_section || !key) {
    // Nothing to read: the default, as a missing file gives it.
    return GetPrivateProfileStringA("", "", defaultText, out, size, nullptr);
  }
  return GetPrivateProfileStringA(m_section, key, defaultText, out, size, m_path);
}

INT CProfile::GetInt(const char* key, INT defaultValue) {
  if (!m_path || !m_section || !key) return defaultValue;
  return static_cast<INT>(GetPrivateProfileIntA(m_section, key, defaultValue, m_path));
}
