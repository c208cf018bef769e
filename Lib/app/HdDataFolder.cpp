#include "Lib/app/HdDataFolder.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

namespace {

constexpr size_t kPathBuffer = 260;

std::mutex g_hdFolderLock;
char g_hdFolder[kPathBuffer] = "";

}  // namespace

bool SetHdDataFolder(const char* folder) {
  if (!folder) {
    LOG_ERROR_HERE();
    return false;
  }
  const size_t n = std::strlen(folder);
  bool needsSeparator = n > 0;
  if (n > 0) {
    // The last byte may be the trail byte of a double-byte character.
    const char* last = folder;
    for (const char* p = folder; *p; p = CharNextA(p)) last = p;
    needsSeparator = *last != '\\';
  }
  if (n + (needsSeparator ? 1 : 0) >= kPathBuffer) {
    LOG_ERROR("error : HD data folder too long : \"%s\"", folder);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_hdFolderLock);
  std::snprintf(g_hdFolder, kPathBuffer, "%s%s", folder, needsSeparator ? "\\" : "");
  return true;
}

const char* GetHdDataFolder() { return g_hdFolder; }
