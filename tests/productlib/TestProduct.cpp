// A product library for the tests: the nine entry points by ordinal (without
// the ninth when built as the incomplete variant), an icon, a bitmap and a
// cursor in its resource table, and a version record.
#include "tests/productlib/TestProduct.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>

#include "win32/Win32Module.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestProductConfig g_config{};
TestProductCalls g_calls{};
std::string g_ownFolder;

// The folder of this library as an engine path ending with a backslash.
const char* OwnFolder() {
  if (g_ownFolder.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname) {
      std::string path = info.dli_fname;
      path.resize(path.rfind('/') + 1);
      for (char& c : path)
        if (c == '/') c = '\\';
      g_ownFolder = path;
    }
  }
  return g_ownFolder.c_str();
}

// --- BMP files made at compile time ------------------------------------------

constexpr void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <int W, int H, int Bpp>
constexpr size_t kRowSize = (W * Bpp / 8 + 3) / 4 * 4;

// pixel(x, y) gives 0xAARRGGBB for row y counted from the top.
template <int W, int H, int Bpp, class F>
constexpr std::array<unsigned char, 54 + kRowSize<W, H, Bpp> * H> MakeBmp(F pixel) {
  std::array<unsigned char, 54 + kRowSize<W, H, Bpp> * H> b{};
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b[2], static_cast<uint32_t>(b.size()));
  Put32(&b[10], 54);
  Put32(&b[14], 40);
  Put32(&b[18], W);
  Put32(&b[22], H);  // rows bottom up
  b[26] = 1;
  b[28] = Bpp;
  Put32(&b[34], static_cast<uint32_t>(kRowSize<W, H, Bpp> * H));
  for (int y = 0; y < H; ++y) {
    size_t row = 54 + kRowSize<W, H, Bpp> * static_cast<size_t>(H - 1 - y);
    for (int x = 0; x < W; ++x) {
      uint32_t v = pixel(x, y);
      for (int c = 0; c < Bpp / 8; ++c)
        b[row + static_cast<size_t>(x * Bpp / 8 + c)] = static_cast<unsigned char>(v >> (8 * c));
    }
  }
  return b;
}

// Icon: 16 x 16, red left half, blue right half, opaque.
constexpr auto kIcon =
    MakeBmp<16, 16, 32>([](int x, int) -> uint32_t { return x < 8 ? 0xFFFF0000u : 0xFF0000FFu; });
// Bitmap: 3 x 2, top row red green blue, bottom row white black grey.
constexpr auto kBitmap = MakeBmp<3, 2, 24>([](int x, int y) -> uint32_t {
  constexpr uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF},
                                      {0xFFFFFF, 0x000000, 0x808080}};
  return colours[y][x];
});

// Cursor: hot spot (3, 5), then a 8 x 8 picture, white with a black first row.
constexpr auto kCursorPicture =
    MakeBmp<8, 8, 32>([](int, int y) -> uint32_t { return y == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
constexpr auto kCursor = [] {
  std::array<unsigned char, 4 + kCursorPicture.size()> c{};
  c[0] = 3;
  c[2] = 5;
  for (size_t i = 0; i < kCursorPicture.size(); ++i) c[4 + i] = kCursorPicture[i];
  return c;
}();

}  // namespace

EXPORT const KP_RESOURCE_ENTRY KpResourceTable[] = {
    {14, 1, kIcon.data(), static_cast<DWORD>(kIcon.size())},        // RT_GROUP_ICON
    {2, 101, kBitmap.data(), static_cast<DWORD>(kBitmap.size())},   // RT_BITMAP
    {12, 221, kCursor.data(), static_cast<DWORD>(kCursor.size())},  // RT_GROUP_CURSOR
    {0, 0, nullptr, 0},
};

KP_DEFINE_VERSION_RECORD(kTestProductVersion,
                         "Translation=0411,04b0\nFileVersion=" TEST_PRODUCT_FILE_VERSION "\n");

// --- Controls -------------------------------------------------------------------

EXPORT void TestProduct_Configure(const TestProductConfig* config) {
  g_config = config ? *config : TestProductConfig{};
  g_calls = TestProductCalls{};
}

EXPORT void TestProduct_Calls(TestProductCalls* calls) { *calls = g_calls; }

// --- Entry points -----------------------------------------------------------------

EXPORT int Ordinal_1() { return 0; }

EXPORT int Ordinal_2(const char** frameworkName, const char** instanceName,
                     const char** documentsSavePath, const char** saveSubFolder,
                     const char** systemFileName, const char** globalSaveFileName, uint32_t*) {
  ++g_calls.namesCalls;
  const char** targets[6] = {frameworkName, instanceName,   documentsSavePath,
                             saveSubFolder, systemFileName, globalSaveFileName};
  for (int i = 0; i < 6; ++i)
    if (g_config.names[i]) *targets[i] = g_config.names[i];
  return 0;
}

EXPORT int Ordinal_3() { return 0; }

EXPORT int Ordinal_4(void* reserved, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t width,
                     uint32_t height) {
  ++g_calls.screenCalls;
  g_calls.screenReserved = reserved;
  g_calls.screenWidth = width;
  g_calls.screenHeight = height;
  *a = *b = *c = 0;
  return 0;
}

EXPORT int Ordinal_5(const char** installFolder, const char** hdDataFolder, uint32_t* value,
                     const char** cdDataFolder) {
  ++g_calls.foldersCalls;
  *installFolder = g_config.installFolder ? g_config.installFolder : OwnFolder();
  *hdDataFolder = g_config.hdDataFolder ? g_config.hdDataFolder : OwnFolder();
  *cdDataFolder = g_config.cdDataFolder ? g_config.cdDataFolder : OwnFolder();
  *value = 0;
  return 0;
}

EXPORT int Ordinal_6() { return 0; }

EXPORT int Ordinal_7(const char** slotBaseName) {
  *slotBaseName = TEST_PRODUCT_SLOT_BASE_NAME;
  return 0;
}

EXPORT int Ordinal_8(const char** subFolder, uint32_t argument) {
  g_calls.documentsArgument = argument;
  *subFolder = TEST_PRODUCT_DOCUMENTS_FOLDER;
  return 0;
}

#ifndef KP_TEST_PRODUCT_WITHOUT_ORDINAL_9
EXPORT const char* Ordinal_9(uint32_t a, uint32_t b) {
  g_calls.variableArguments[0] = a;
  g_calls.variableArguments[1] = b;
  return TEST_PRODUCT_VARIABLE_MEMBER;
}
#endif
