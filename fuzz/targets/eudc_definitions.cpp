// The user-defined-character definitions: the first byte picks the form of
// the rest (odd: compiled "DTFA", even: text). The definitions are loaded
// into the program's database as start-up loads them, and the user-defined
// codes are looked up through it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Common/TextControl/UserDefinedChars.h"
#include "Lib/app/Log.h"
#include "Lib/user/compiler/EudcDatabase.h"
#include "win32/Win32File.h"
#include "window/MessageBox.h"

namespace {

int DropLine(DWORD, const char*, uintptr_t) { return 0; }

struct Scratch {
  std::filesystem::path host;
  std::string engine;
  Scratch() {
    SetLogLineHook(&DropLine);
    SetLogMessageHook(&DropLine);
    kp::platform::UseScriptedMessageBoxes(IDOK);
    host = std::filesystem::temp_directory_path() /
           ("kp-fuzz-eudd-" + std::to_string(getpid()) + ".bin");
    char path[4096];
    if (kp::platform::EnginePathFromHostPath(host.c_str(), path, sizeof path)) engine = path;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove(host, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (scratch.engine.empty() || size < 1) return 0;
  FILE* f = std::fopen(scratch.host.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  ReleaseUserDefinedChars();
  g_EudcDatabase.LoadFile(scratch.engine.c_str(), (data[0] & 1) != 0);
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
