/*
 * Loads the database of user-defined characters and translates their codes into a private font
 * face and a glyph code. InitUserDefinedChars fills the shared database that MapUserDefinedChar
 * searches, and ReleaseUserDefinedChars empties it again but keeps the recorded path.
 */
#include "Common/TextControl/UserDefinedChars.h"

#include <string>
#include "Common/TextControl/FontTable.h"

#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/compiler/EudcDatabase.h"
#include "win32/Win32Text.h"

namespace {
std::string g_definitionPath;  // the file the database was read from
}  // namespace

HRESULT InitUserDefinedChars(const char* folder) {
  if (!folder) return LOG_HR(E_INVALIDARG);
  char base[MAX_PATH];
  // No separator is inserted, so folder must end with its own.
  KP_RETURN_IF_FAILED(StringCchPrintfA(base, sizeof base, "%seudd", folder));
  char path[MAX_PATH];
  DWORD isBinary = 0;
  const HRESULT hr = ResolveDefinitionFile(path, sizeof path, base, &isBinary);
  if (FAILED(hr)) {
    NoteDataFileFailure((std::string(base) + ".def").c_str(), hr);
    const std::string shown = DisplayPath(base);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : \"%s.def\", \"%s.bin\"", shown.c_str(),
                      shown.c_str());
  }
  // Recorded before loading, so the path is also available when LoadFile fails.
  g_definitionPath = path;
  KP_RETURN_IF_FAILED(g_EudcDatabase.LoadFile(path, isBinary != 0));
  return S_OK;
}

const char* GetUserDefinedCharsPath() { return g_definitionPath.c_str(); }

void ReleaseUserDefinedChars() { g_EudcDatabase.Clear(); }

bool IsUserDefinedCode(UINT code) {
  // A coarse range first, then the exact bytes: 0xF040 passes, 0xF07F fails on its trail byte and
  // 0xF940 on its lead byte.
  if (code <= 0xEFFF || code >= 0xFA01) return false;
  const UINT lead = code >> 8, trail = code & 0xFF;
  return lead >= 0xF0 && lead <= 0xF8 &&
         ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC));
}

bool MapUserDefinedChar(UINT* code, DWORD* faceId) {
  // The lookup key is the code as text, lead byte first: 0xF040 becomes the bytes F0 40.
  const char text[3] = {static_cast<char>(*code >> 8 & 0xFF), static_cast<char>(*code & 0xFF),
                        '\0'};
  const SEudcCharEntry* entry = g_EudcDatabase.FindChar(text);
  if (!entry) return false;
  // The font type selects the face range and the font id is the offset in it; on failure *code and
  // *faceId stay untouched.
  if (entry->fontType == 0) {
    *faceId = FACE_PRIVATE_SINGLE_BYTE + entry->fontId;
  } else if (entry->fontType == 1) {
    *faceId = FACE_PRIVATE_DOUBLE_BYTE + entry->fontId;
  } else {
    LOG_ERROR_HERE();
    return false;
  }
  *code = entry->charCode;
  return true;
}
