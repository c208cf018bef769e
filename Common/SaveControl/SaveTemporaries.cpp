/*
 * Finds leftover temporaries by listing the save folder and passing each file name through a
 * strict match before deleting it. The matcher strips the suffix, then compares the remainder with
 * the two fixed save names and the slot pattern. The name getters are read during the scan, so
 * those names must be set before it runs.
 */
#include "Common/SaveControl/SaveTemporaries.h"

#include <cstring>
#include <string>

#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

constexpr char kTemporarySuffix[] = ".tmp";

// For base "save", "save-a-12.bin" leaves "12.bin" after the prefix and marker, so digits is 2 and
// the tail matches. "save-a-.bin" fails with digits 0, "save-a-12" with npos.
bool IsSlotFileName(const std::string& name, const char* base) {
  const size_t baseLength = std::strlen(base);
  if (baseLength == 0 || name.compare(0, baseLength, base) != 0) return false;
  std::string rest = name.substr(baseLength);
  if (rest.size() < 3 || (rest.compare(0, 3, "-a-") != 0 && rest.compare(0, 3, "-q-") != 0))
    return false;
  rest.erase(0, 3);
  const size_t digits = rest.find_first_not_of("0123456789");
  return digits != 0 && digits != std::string::npos && rest.substr(digits) == ".bin";
}

}  // namespace

bool IsOwnSaveTemporaryName(const char* name, const char* systemFileName,
                            const char* globalSaveFileName, const char* slotBaseName) {
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  const size_t suffix = sizeof kTemporarySuffix - 1;
  // A bare ".tmp" is refused too, so the remainder compared below has at least one character.
  if (length <= suffix || std::strcmp(name + length - suffix, kTemporarySuffix) != 0) return false;
  const std::string file(name, length - suffix);
  if (systemFileName != nullptr && file == systemFileName) return true;
  if (globalSaveFileName != nullptr && file == globalSaveFileName) return true;
  return slotBaseName != nullptr && IsSlotFileName(file, slotBaseName);
}

DWORD RemoveStaleSaveTemporaries() {
  const std::string folder = GetSaveFolderPath();
  // With an empty folder the pattern would be relative, and the deletions would hit the current
  // directory.
  if (folder.empty()) return 0;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  DWORD removed = 0;
  do {
    // In a do-while, continue still evaluates the condition, so the search moves on to the next
    // entry.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // The search ignores case; the program's own names are matched exactly.
    if (!IsOwnSaveTemporaryName(found.cFileName, GetSystemFileName(), GetGlobalSaveFileName(),
                                GetSlotFileBaseName()))
      continue;
    const std::string path = folder + found.cFileName;
    if (DeleteFileA(path.c_str())) {
      LOG_INFO("stale save temporary removed : \"%s\"", DisplayPath(path.c_str()).c_str());
      ++removed;
    } else {
      const unsigned error = static_cast<unsigned>(GetLastError());  // before the path's conversion
      LOG_WARNING("stale save temporary not removed : \"%s\" (%u)",
                  DisplayPath(path.c_str()).c_str(), error);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return removed;
}
