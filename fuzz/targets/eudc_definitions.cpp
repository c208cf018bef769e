// The user-defined-character definitions: the first byte picks the form of
// the rest (odd: compiled "DTFA", even: text). The definitions are loaded
// into the program's database as start-up loads them, and the user-defined
// codes are looked up through it.
#include <cstdint>

#include "Common/TextControl/UserDefinedChars.h"
#include "Lib/user/compiler/EudcDatabase.h"
#include "support/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kpfuzz::ScratchFile scratch("eudd.bin");
  if (size < 1 || !scratch.Write(data + 1, size - 1)) return 0;
  ReleaseUserDefinedChars();
  g_EudcDatabase.LoadFile(scratch.EnginePath(), (data[0] & 1) != 0);
  for (UINT code = 0xF03F; code <= 0xF042; ++code) {
    UINT glyph = code;
    DWORD face = 0;
    if (IsUserDefinedCode(code)) MapUserDefinedChar(&glyph, &face);
  }
  for (BYTE type = 0; type < 2; ++type)
    for (BYTE id = 0; id < 3; ++id) g_EudcDatabase.FindFont(type, id);
  g_EudcDatabase.FindChar("a");
  g_EudcDatabase.FindChar("");
  return 0;
}
