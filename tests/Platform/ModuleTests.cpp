// Modules: loading shared objects beside the program, exports by name and by
// ordinal, resources, icons and bitmaps, and version records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gdi/Gdi.h"
#include "productlib/ElfFixture.h"
#include "productlib/TestProduct.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// Exercises the Win32 module calls against real shared objects: the product library found beside
// the program, and small files written to temporary folders. Most tests hold the product through a
// scoped loader, assert that its handle is not null, then query it by handle. The version tests go
// by file path instead: they size the record, read it into a byte block and query that block.
// Expected failures are checked as a pair, the failing result first and GetLastError straight
// after it, before another call can replace the error.
constexpr char kProduct[] = "kp7365_test_product.dll";

// The product library for the length of a test.
class LoadedProduct {
 public:
  // Takes one reference, and holds null if the load fails, so tests check get() before relying on
  // it.
  LoadedProduct() : m_module(LoadLibraryA(kProduct)) {}
  ~LoadedProduct() {
    if (m_module) FreeLibrary(m_module);
  }
  HMODULE get() const { return m_module; }

 private:
  HMODULE m_module;
};

TEST(Module, LibrariesLoadBesideTheProgramAndAreCounted) {
  LoadedProduct product;
  ASSERT_NE(product.get(), nullptr);
  // "X.dll" is the file "X.so" in the program's folder, with ASCII case ignored.
  char programPath[MAX_PATH], modulePath[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, programPath, sizeof programPath), 0u);
  ASSERT_GT(GetModuleFileNameA(product.get(), modulePath, sizeof modulePath), 0u);
  std::string folder(programPath);
  // Keeps the trailing backslash, so a file name can be appended directly: "a\b\prog" becomes
  // "a\b\".
  folder.resize(folder.rfind('\\') + 1);
  EXPECT_EQ(std::string(modulePath), folder + "kp7365_test_product.so");

  // A second load in other case must give the same handle and only add a reference. That reference
  // is dropped below, and the fixture's own goes in its destructor.
  HMODULE again = LoadLibraryA("KP7365_TEST_PRODUCT.DLL");
  EXPECT_EQ(again, product.get());
  EXPECT_EQ(GetModuleHandleA("kp7365_test_product.dll"), product.get());
  EXPECT_EQ(GetModuleHandleA((folder + "kp7365_test_product.so").c_str()), product.get());
  ASSERT_TRUE(FreeLibrary(again));
  // One reference is left: the module stays.
  EXPECT_EQ(GetModuleHandleA("kp7365_test_product.dll"), product.get());
  EXPECT_NE(GetProcAddress(product.get(), MAKEINTRESOURCEA(1)), nullptr);
}

TEST(Module, TheLastFreeUnloadsTheModule) {
  // Loaded by hand because the count has to reach zero while the test is still running. A
  // reference left behind by another test in the same process would keep the module loaded and
  // fail this one.
  HMODULE module = LoadLibraryA(kProduct);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA(kProduct), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The handle is now stale: it must be refused here and in the path query below, not followed.
  EXPECT_FALSE(FreeLibrary(module));
  char path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(module, path, sizeof path), 0u);
}

TEST(Module, LoadFailuresGiveTheirSystemErrors) {
  EXPECT_EQ(LoadLibraryA("kp7365_no_such_product.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  kptest::TempDir dir;
  dir.write("notalib.so", "this is text, not a shared object");
  // Asked for as .dll but written as .so, so the name mapping holds for full paths too. The file
  // is found and then rejected for its content, hence a different error from a missing one.
  EXPECT_EQ(LoadLibraryA((dir.enginePath() + "notalib.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  // A folder of that name is no module either.
  dir.write("folder.so/inside", "");
  EXPECT_EQ(LoadLibraryA((dir.enginePath() + "folder.so").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, ExportsByOrdinalAndByName) {
  LoadedProduct product;
  ASSERT_NE(product.get(), nullptr);
  // MAKEINTRESOURCEA carries the number in the pointer value itself, which is how GetProcAddress
  // tells an ordinal from a name.
  for (int ordinal = 1; ordinal <= 9; ++ordinal)
    EXPECT_NE(GetProcAddress(product.get(), MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
  EXPECT_EQ(GetProcAddress(product.get(), MAKEINTRESOURCEA(10)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(product.get(), "Ordinal_3"),
            GetProcAddress(product.get(), MAKEINTRESOURCEA(3)));
  EXPECT_NE(GetProcAddress(product.get(), TEST_PRODUCT_CONFIGURE), nullptr);
  // Symbols of the libraries the module uses are not its exports.
  EXPECT_EQ(GetProcAddress(product.get(), "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // A second product, with ordinal 8 but no 9, shows that ordinals are looked up per module: the
  // first product does have a 9.
  HMODULE eight = LoadLibraryA("kp7365_test_product8.dll");
  ASSERT_NE(eight, nullptr);
  EXPECT_NE(eight, product.get());
  EXPECT_NE(GetProcAddress(eight, MAKEINTRESOURCEA(8)), nullptr);
  EXPECT_EQ(GetProcAddress(eight, MAKEINTRESOURCEA(9)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  FreeLibrary(eight);

  // An unknown module gives a different error from a missing export in a known one.
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1234), "Ordinal_1"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, ResourcesAreFoundByTypeAndNumber) {
  LoadedProduct product;
  ASSERT_NE(product.get(), nullptr);
  HRSRC bitmap = FindResourceA(product.get(), MAKEINTRESOURCEA(101), RT_BITMAP);
  ASSERT_NE(bitmap, nullptr);
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(product.get(), bitmap)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // 54 bytes are the BMP headers, 14 for the file and 40 for the image. The 3 x 2 picture adds two
  // rows of 12 bytes, 78 in all.
  EXPECT_EQ(SizeofResource(product.get(), bitmap), 54u + 2 * 12);

  // The two misses differ: bitmaps exist but not number 102, while the table has no version type
  // at all.
  EXPECT_EQ(FindResourceA(product.get(), MAKEINTRESOURCEA(102), RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(product.get(), MAKEINTRESOURCEA(1), RT_VERSION), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // The program exports no resource table.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_GROUP_ICON), nullptr);
}

TEST(Module, IconsAreScaledAndBitmapsKeepTheirPixels) {
  LoadedProduct product;
  ASSERT_NE(product.get(), nullptr);
  HICON icon = static_cast<HICON>(
      LoadImageA(product.get(), MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  ASSERT_NE(icon, nullptr);
  kp::platform::ImagePixels pixels{};
  ASSERT_TRUE(kp::platform::GetImagePixels(icon, &pixels));
  EXPECT_EQ(pixels.width, 32);
  EXPECT_EQ(pixels.height, 32);
  EXPECT_EQ(pixels.pixels[0], 0xFFFF0000u);             // left half red
  // Pixels are indexed as row * width + column, so this is the last one, 1023. Values read as
  // alpha, red, green, blue from the high byte down.
  EXPECT_EQ(pixels.pixels[31 * 32 + 31], 0xFF0000FFu);  // right half blue
  // Has to come before DestroyIcon: the refused delete must leave the icon alive for the call that
  // really frees it.
  EXPECT_FALSE(DeleteObject(icon));                     // an icon is no GDI object
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(kp::platform::GetImagePixels(icon, &pixels));

  HBITMAP bitmap = LoadBitmapA(product.get(), MAKEINTRESOURCEA(101));
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(kp::platform::GetImagePixels(bitmap, &pixels));
  ASSERT_EQ(pixels.width, 3);
  ASSERT_EQ(pixels.height, 2);
  const DWORD expected[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                             0xFFFFFFFF, 0xFF000000, 0xFF808080};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pixels.pixels[i], expected[i]) << i;
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));

  // Number 1 exists as an icon, so this fails only because the lookup also goes by type.
  EXPECT_EQ(LoadBitmapA(product.get(), MAKEINTRESOURCEA(1)), nullptr);
}

// --- Version records ------------------------------------------------------------

std::string QueryString(const std::vector<BYTE>& block, const char* query) {
  void* value = nullptr;
  UINT length = 0;
  // The marker keeps a failed query distinct from a string that is present but empty.
  if (!VerQueryValueA(block.data(), query, &value, &length)) return "<none>";
  // The reported length includes the terminator: "3, 2, 1, 0" has 10 characters and reports 11.
  EXPECT_EQ(length, strlen(static_cast<const char*>(value)) + 1);
  return static_cast<const char*>(value);
}

std::vector<BYTE> ReadVersionBlock(const std::string& path) {
  // Starts at a nonzero value so that the zero expected below proves the call wrote it.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  // An empty block tells the caller there is no record. Returning here also keeps size - 1 from
  // wrapping round.
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  // One byte too few must be refused before the read with the exact size succeeds.
  EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  return block;
}

TEST(Module, VersionRecordsAnswerTranslationsAndStrings) {
  LoadedProduct product;
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(product.get(), path, sizeof path), 0u);
  std::vector<BYTE> block = ReadVersionBlock(path);
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  WORD pair[2];
  memcpy(pair, value, 4);
  // A translation is a language followed by a code page. Written as hex digits, the pair forms the
  // key 041104b0 used in the string queries.
  EXPECT_EQ(pair[0], 0x0411);
  EXPECT_EQ(pair[1], 0x04B0);
  EXPECT_EQ(QueryString(block, "\\StringFileInfo\\041104b0\\FileVersion"),
            TEST_PRODUCT_FILE_VERSION);
  // Keys match without regard to case, both in the hex digits and in the string's name.
  EXPECT_EQ(QueryString(block, "\\StringFileInfo\\041104B0\\fileversion"),
            TEST_PRODUCT_FILE_VERSION);
  EXPECT_EQ(QueryString(block, "\\StringFileInfo\\040904b0\\FileVersion"), "<none>");
  EXPECT_EQ(QueryString(block, "\\StringFileInfo\\041104b0\\ProductName"), "<none>");

  kptest::TempDir dir;
  dir.write("two.so",
            kptest::MakeVersionedElf("Translation=0409,04e4\nTranslation=0411,03a4\n"
                                     " Comments = spaced value \nFileVersion=3, 2, 1, 0"));
  block = ReadVersionBlock(dir.enginePath() + "two.so");
  ASSERT_FALSE(block.empty());
  // Fills value afresh, since the old pointer belonged to the block just replaced.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  // Two translations of 4 bytes each. The strings are listed once in the record but answer under
  // either translation.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(QueryString(block, "\\StringFileInfo\\041103a4\\FileVersion"), "3, 2, 1, 0");
  // Spaces around the name and the value are trimmed, while the one inside the value stays.
  EXPECT_EQ(QueryString(block, "\\StringFileInfo\\040904e4\\Comments"), "spaced value");
}

TEST(Module, FilesWithoutARecordAreRefused) {
  kptest::TempDir dir;
  dir.write("plain.so", kptest::MakeElfWithSection("", ""));
  // The right text in another section does not count as a record.
  dir.write("other.so", kptest::MakeElfWithSection(".rodata", "FileVersion=1, 2, 3, 4"));
  dir.write("text.txt", "FileVersion=1, 2, 3, 4");
  // "zz11" is not hexadecimal: the record is found but cannot be parsed, which has its own error.
  dir.write("badline.so", kptest::MakeVersionedElf("Translation=zz11,04b0\n"));
  struct Case {
    const char* file;
    DWORD error;
  } cases[] = {
      {"plain.so", ERROR_RESOURCE_TYPE_NOT_FOUND}, {"other.so", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"text.txt", ERROR_BAD_EXE_FORMAT},          {"badline.so", ERROR_BAD_FORMAT},
      {"missing.so", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    DWORD handle = 0;
    // A size of zero is the failure result; the reason is only in the last error.
    EXPECT_EQ(GetFileVersionInfoSizeA((dir.enginePath() + c.file).c_str(), &handle), 0u) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
  }
  // A record without translations answers no strings.
  dir.write("bare.so", kptest::MakeVersionedElf("FileVersion=1, 2, 3, 4"));
  // The record itself is valid and has a size; only the translation query below fails.
  std::vector<BYTE> block = ReadVersionBlock(dir.enginePath() + "bare.so");
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
}

}  // namespace
