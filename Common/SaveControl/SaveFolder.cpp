/*
 * Keeps the save folder and two file names in fixed buffers and joins them into full paths.
 * InitSaveFolderPath or SetSaveFolderPath has to run before MakeSaveFolderFilePath gives a path
 * inside the folder; until then the folder is empty and the result is the bare name.
 */
#include "Common/SaveControl/SaveFolder.h"

#include <cstdio>
#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "window/MessageBox.h"

namespace {

constexpr size_t kPathSize = MAX_PATH;
constexpr char kDefaultSubFolder[] = "Savedata\\";
constexpr char kMultiUserSubPath[] = "\\Qorn\\kp7365-zidir\\Savedata\\";
constexpr char kDefaultSystemFileName[] = "kp7365-trial-Sys.bin";
constexpr char kDefaultGlobalFileName[] = "kp7365-trial-0000.bin";

char g_saveFolder[kPathSize] = "";
char g_systemFileName[kPathSize] = "kp7365-trial-Sys.bin";
char g_globalFileName[kPathSize] = "kp7365-trial-0000.bin";

// The target must hold kPathSize bytes. Null is copied as an empty text, and a longer text keeps
// its first 259 bytes and a terminator.
void CopyCut(char* out, const char* text) {
  std::snprintf(out, kPathSize, "%s", text != nullptr ? text : "");
}

}  // namespace

bool InitSaveFolderPath(const char* installFolder, const char* saveSubFolder,
                        const char* documentsFolder) {
  // Twice the path size, so that an overlong path is still seen as too long: even when snprintf
  // cuts it to 519 characters, it stays above the limit tested below.
  char path[kPathSize * 2];
  if (IsMultiUserEnvironment() && documentsFolder != nullptr) {
    std::snprintf(path, sizeof path, "%s%s", documentsFolder, kMultiUserSubPath);
  } else {
    std::snprintf(path, sizeof path, "%s%s", installFolder != nullptr ? installFolder : "",
                  saveSubFolder != nullptr ? saveSubFolder : kDefaultSubFolder);
  }
  if (std::strlen(path) >= kSaveFolderPathLimit) {
    ShowMessageBox(nullptr, MB_OK | MB_ICONERROR, nullptr, "%s",
                   "セーブフォルダのパスが長すぎます。");
    return false;
  }
  CopyCut(g_saveFolder, path);
  return true;
}

void SetSaveFolderPath(const char* folder) { CopyCut(g_saveFolder, folder); }
const char* GetSaveFolderPath() { return g_saveFolder; }

void SetSystemFileName(const char* name) {
  CopyCut(g_systemFileName, name != nullptr ? name : kDefaultSystemFileName);
}
const char* GetSystemFileName() { return g_systemFileName; }

void SetGlobalSaveFileName(const char* name) {
  CopyCut(g_globalFileName, name != nullptr ? name : kDefaultGlobalFileName);
}
const char* GetGlobalSaveFileName() { return g_globalFileName; }

bool MakeSaveFolderFilePath(char* out, size_t size, const char* name) {
  KP_FAIL_IF(out == nullptr || size == 0 || name == nullptr, false);
  const int length = std::snprintf(out, size, "%s%s", g_saveFolder, name);
  // snprintf returns the length the whole text needs. A length equal to size already fails, since
  // the terminator has no room: 10 characters do not fit into 10 bytes. The output is then emptied
  // so that no cut path is left to be used.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    LOG_ERROR_HERE();
    out[0] = '\0';
    return false;
  }
  return true;
}
