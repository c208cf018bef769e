#include "Lib/app/FileEnumerator.h"

#include <cstring>
#include <string>

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

CFileEnumerator::CFileEnumerator()
    : m_path(),
      m_savedHead(),
      m_prefixLength(0),
      m_patternStart(0),
      m_patternLength(0),
      m_find(),
      m_continue(0),
      m_user(nullptr),
      m_callback(nullptr) {}

bool CFileEnumerator::EnumFilesRecursive(const char* pattern, void* user,
                                         FileEnumCallback callback) {
  KP_FAIL_IF(!pattern || !callback, false);
  size_t length = std::strlen(pattern);
  KP_FAIL_IF_MSG(length >= static_cast<size_t>(kPathSize), false, "path too long (%u bytes)",
                 static_cast<unsigned>(length));
  m_continue = 1;
  m_user = user;
  m_callback = callback;
  std::memcpy(m_path, pattern, length + 1);

  // The prefix runs up to and including the last backslash, found by
  // characters so that a double-byte character's trail byte never counts.
  int prefix = 0;
  for (const char* p = m_path; *p != '\0'; p = CharNextA(p))
    if (*p == '\\') prefix = static_cast<int>(p - m_path) + 1;
  m_prefixLength = prefix;
  m_patternStart = prefix;
  m_patternLength = static_cast<int>(length) + 1 - prefix;

  EnumFilesInFolder();
  return true;
}

void CFileEnumerator::EnumFilesInFolder() {
  // 1. The matching files of this folder.
  intptr_t search = _findfirst64i32(m_path, &m_find);
  if (search != -1) {
    int more = 0;
    do {
      if ((m_find.attrib & _A_SUBDIR) == 0) {
        m_continue = m_callback(m_user, m_find.name, this, m_prefixLength);
        if (m_continue == 0) break;
      }
      more = _findnext64i32(search, &m_find);
    } while (more == 0);
    _findclose(search);
  }
  if (m_continue == 0) return;

  // 2. Every item of the folder, with "*.*" written over the pattern's head.
  char* head = m_path + m_patternStart;
  if (m_patternStart + static_cast<int>(sizeof(m_savedHead)) > kPathSize) return;
  std::memcpy(m_savedHead, head, sizeof(m_savedHead));
  std::memcpy(head, "*.*", 4);
  search = _findfirst64i32(m_path, &m_find);
  std::memcpy(head, m_savedHead, sizeof(m_savedHead));
  if (search == -1) return;

  // 3. Into each sub-folder that fits the buffer, depth first.
  int more = 0;
  do {
    const char* name = m_find.name;
    // A folder reached through a link is not walked: the link may lead back
    // up the tree, and the walk would never end.
    bool folder =
        (m_find.attrib & _A_SUBDIR) != 0 && (m_find.attrib & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (folder && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
      int add = static_cast<int>(std::strlen(name)) + 1;
      if (m_patternStart + add + m_patternLength <= kPathSize) {
        char* start = m_path + m_patternStart;
        std::memmove(start + add, start, static_cast<size_t>(m_patternLength));
        std::memcpy(start, name, static_cast<size_t>(add - 1));
        start[add - 1] = '\\';
        m_patternStart += add;
        m_prefixLength += add;

        // The sub-folder's walk reuses the find record; this search goes on
        // from its handle afterwards.
        EnumFilesInFolder();

        m_patternStart -= add;
        m_prefixLength -= add;
        start = m_path + m_patternStart;
        std::memmove(start, start + add, static_cast<size_t>(m_patternLength));
      } else {
        const std::string skipped = std::string(m_path, static_cast<size_t>(m_prefixLength)) + name;
        LOG_WARNING("path too long, folder skipped : %s", DisplayPath(skipped.c_str()).c_str());
      }
    }
    if (m_continue == 0) break;
    more = _findnext64i32(search, &m_find);
  } while (more == 0);
  _findclose(search);
}
