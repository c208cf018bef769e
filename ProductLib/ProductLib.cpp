// The sample game's product library kp7365.zidir.so: the nine entry points
// the program calls by ordinal, and its icon 1 and start-up bitmap 101.
//
// Folders (engine paths, backslashes, each ending with one): the install
// folder is the program's folder, or the folder the environment variable
// KP7365_INSTALL_DIR names; the HD and CD data folders are the install folder
// + "data\". The framework name, which the main window and every message box
// carry, is the game's title; the other names stay the program's defaults.
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ProductLib/BmpResource.h"
#include "win32/Win32Module.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_installFolder;
std::string g_dataFolder;

// A host path as an engine path ending with a backslash.
std::string EngineFolder(std::string host) {
  for (char& c : host)
    if (c == '/') c = '\\';
  if (host.empty() || host.back() != '\\') host += '\\';
  return host;
}

void ResolveFolders() {
  if (!g_installFolder.empty()) return;
  const char* named = std::getenv("KP7365_INSTALL_DIR");
  std::string host;
  if (named && *named) {
    host = named;
  } else {
    char program[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n > 0) {
      host.assign(program, static_cast<size_t>(n));
      host.resize(host.rfind('/') + 1);
    }
  }
  g_installFolder = EngineFolder(host);
  g_dataFolder = g_installFolder + "data\\";
}

// Icon: 32 x 32, a white disc on the product's dark blue.
constexpr auto kIcon = kpres::MakeBmp<32, 32>([](int x, int y) -> uint32_t {
  const int dx = x - 16, dy = y - 16;
  return dx * dx + dy * dy < 100 ? 0xFFFFFFFFu : 0xFF1A2A5Au;
});
// Start-up bitmap: 160 x 90, a vertical blend from dark blue to light blue.
constexpr auto kBootBitmap = kpres::MakeBmp<160, 90>([](int, int y) -> uint32_t {
  const uint32_t t = static_cast<uint32_t>(y) * 255u / 89u;
  return 0xFF000000u | ((0x1A + t / 3) << 16) | ((0x2A + t / 2) << 8) | (0x5A + t * 2 / 3);
});

}  // namespace

EXPORT const KP_RESOURCE_ENTRY KpResourceTable[] = {
    {14, 1, kIcon.data(), static_cast<DWORD>(kIcon.size())},               // RT_GROUP_ICON
    {2, 101, kBootBitmap.data(), static_cast<DWORD>(kBootBitmap.size())},  // RT_BITMAP
    {0, 0, nullptr, 0},
};

EXPORT int Ordinal_1() { return 0; }

// The product's names: the game's title as the framework name; the others
// keep the program's defaults.
EXPORT int Ordinal_2(const char** frameworkName, const char**, const char**, const char**,
                     const char**, const char**, uint32_t*) {
  *frameworkName = "夕暮れの約束";
  return 0;
}

EXPORT int Ordinal_3() { return 0; }

EXPORT int Ordinal_4(void*, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t, uint32_t) {
  *a = *b = *c = 0;
  return 0;
}

EXPORT int Ordinal_5(const char** installFolder, const char** hdDataFolder, uint32_t* value,
                     const char** cdDataFolder) {
  ResolveFolders();
  *installFolder = g_installFolder.c_str();
  *hdDataFolder = g_dataFolder.c_str();
  *cdDataFolder = g_dataFolder.c_str();
  *value = 0;
  return 0;
}

EXPORT int Ordinal_6() { return 0; }

EXPORT int Ordinal_7(const char** slotBaseName) {
  *slotBaseName = "kp7365-trial";
  return 0;
}

EXPORT int Ordinal_8(const char** subFolder, uint32_t) {
  *subFolder = "Qorn\\kp7365-zidir\\";
  return 0;
}

EXPORT const char* Ordinal_9(uint32_t, uint32_t) { return "variable.bin"; }
