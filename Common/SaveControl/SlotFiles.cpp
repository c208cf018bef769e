#include "Common/SaveControl/SlotFiles.h"

#include <cstdio>
#include <cstring>

#include "Common/GameRes/GameGlobal.h"
#include "Lib/app/Log.h"

namespace {

constexpr size_t kPathSize = 260;

char g_slotBaseName[kPathSize] = "";

void CopyCut(char* out, const char* text) {
  std::snprintf(out, kPathSize, "%s", text != nullptr ? text : "");
}

}  // namespace

void SetSlotFileBaseName(const char* baseName) { CopyCut(g_slotBaseName, baseName); }

bool MakeSaveFilePath(char* out, DWORD index) {
  if (out == nullptr) {
    LOG_ERROR_HERE();
    return false;
  }
  const char* kind = nullptr;
  switch (GetGameMode()) {
    case GAME_MODE_MAIN:
      kind = "a";
      break;
    case GAME_MODE_QUIZ:
      kind = "q";
      break;
    default:
      LOG_TRACE("no slot files outside game modes 1 and 2");
      return false;
  }
  // The base name is text, never a format.
  const int length = std::snprintf(out, kPathSize, "%s%s-%s-%04u.bin", GetSaveFolderPath(),
                                   g_slotBaseName, kind, static_cast<unsigned>(index));
  if (length < 0 || static_cast<size_t>(length) >= kPathSize) {
    LOG_ERROR_HERE();
    out[0] = '\0';
    return false;
  }
  return true;
}
