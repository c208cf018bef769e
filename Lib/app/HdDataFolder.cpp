/*
 * Keeps two folder prefixes in fixed buffers, both filled by one helper that refuses paths too
 * long for them and makes sure a non-empty path ends in a backslash.
 */
#include "Lib/app/HdDataFolder.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

namespace {

constexpr size_t kPathBuffer = 260;

std::mutex g_hdFolderLock;
char g_hdFolder[kPathBuffer] = "";
char g_cdFolder[kPathBuffer] = "";

}  // namespace

// Stores folder, with a final backslash, into target.
static bool SetDataFolder(char* target, const char* folder) {
  KP_FAIL_IF(!folder, false);
  const size_t n = std::strlen(folder);
  // An empty folder stays empty, so a name appended to it remains relative.
  bool needsSeparator = n > 0;
  if (n > 0) {
    // The last byte may be the trail byte of a double-byte character.
    const char* last = folder;
    for (const char* p = folder; *p; p = CharNextA(p)) last = p;
    needsSeparator = *last != '\\';
  }
  // The sum leaves room for the terminator: 259 bytes ending in a backslash fit, 259 without one
  // would need 261 and are refused before the target is touched.
  KP_FAIL_IF_MSG(n + (needsSeparator ? 1 : 0) >= kPathBuffer, false,
                 "error : data folder too long : \"%s\"", DisplayPath(folder).c_str());
  std::lock_guard<std::mutex> lock(g_hdFolderLock);
  std::snprintf(target, kPathBuffer, "%s%s", folder, needsSeparator ? "\\" : "");
  return true;
}

bool SetHdDataFolder(const char* folder) { return SetDataFolder(g_hdFolder, folder); }

const char* GetHdDataFolder() { return g_hdFolder; }

bool SetCdDataFolder(const char* folder) { return SetDataFolder(g_cdFolder, folder); }

const char* GetCdDataFolder() { return g_cdFolder; }
