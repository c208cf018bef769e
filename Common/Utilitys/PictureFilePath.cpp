/*
 * Joins a folder and a name into one path, but only after walking the name part by part to prove
 * it stays below the folder.
 */
#include "Common/Utilitys/PictureFilePath.h"

#include <cstdio>

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

bool IsNameInsideFolder(const char* name) {
  if (!name) return false;
  if (name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':')) return false;
  long depth = 0;
  const char* p = name;
  // CharNextA steps over whole characters, so a double-byte character whose second byte equals a
  // backslash does not split a part.
  while (*p) {
    const char* start = p;
    while (*p && *p != '\\' && *p != '/') p = CharNextA(p);
    const size_t n = static_cast<size_t>(p - start);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      // "a/../b" counts 1, 0, 1 and passes; "a/../../b" reaches -1 and is refused.
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && start[0] == '.')) {
      ++depth;
    }
    if (*p) ++p;
  }
  return true;
}

HRESULT MakeFolderFilePath(char* out, size_t size, const char* folder, const char* name) {
  KP_FAIL_IF(!out || size == 0 || !folder || !name, E_INVALIDARG);
  out[0] = '\0';
  KP_FAIL_IF_MSG(!IsNameInsideFolder(name), E_ACCESSDENIED,
                 "error : refused a name outside the folder : \"%s\"", DisplayPath(name).c_str());
  // No separator is added, so the folder must end with its own.
  const int n = std::snprintf(out, size, "%s%s", folder, name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    LOG_ERROR("error : path too long : \"%s\"",
              DisplayPath((std::string(folder) + name).c_str()).c_str());
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  return S_OK;
}
