/*
 * Checks how files are mapped into memory through the Win32 calls: a file handle gives a mapping,
 * a mapping gives views, and views are read, written and unmapped. Two tests walk tables of
 * refused calls and compare the error code each leaves. The other two follow views through their
 * life, past the closing of the handles they came from and down to the bytes in the file. Each
 * test writes its files into the fixture's temporary folder before opening them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

class Mappings : public ::testing::Test {
 protected:
  // Opens existing files only, so dir.write has to come first. The default sharing lets several
  // readers hold one file at once, as the refusal tests need; a share of 0 asks for the file
  // exclusively.
  HANDLE open(const std::string& relative, DWORD access, DWORD share = FILE_SHARE_READ) const {
    return CreateFileA((dir.enginePath() + relative).c_str(), access, share, nullptr, OPEN_EXISTING,
                       0, nullptr);
  }
  kptest::TempDir dir;
};

// 65536 + 10 bytes: every byte differs from its neighbours.
std::string TwoBlocks() {
  std::string bytes(65536 + 10, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes. With i * 7 alone the byte
  // at 65536 would be 0, the same as the first; 65536 / 251 is 261, which makes it 5, so a view
  // mapped at the wrong offset is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST_F(Mappings, CreationRefusals) {
  dir.write("small", "abc");
  dir.write("empty", "");
  HANDLE reader = open("small", GENERIC_READ);
  HANDLE empty = open("empty", GENERIC_READ);
  HANDLE closed = open("small", GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(empty, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(closed));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A sizeLow of 0 takes the file's own size, which is why the empty file is refused. The last row
  // asks for 4 bytes of a 3-byte file, and a read-only mapping cannot make it grow.
  struct Case {
    const char* what;
    HANDLE file;
    DWORD protect;
    DWORD sizeLow;
    const char* name;
    DWORD error;
  } cases[] = {
      {"no protection", reader, 0, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"copy on write", reader, 0x08, 0, nullptr, ERROR_NOT_SUPPORTED},
      {"named", reader, PAGE_READONLY, 0, "map", ERROR_NOT_SUPPORTED},
      {"page file", INVALID_HANDLE_VALUE, PAGE_READWRITE, 4096, nullptr, ERROR_NOT_SUPPORTED},
      {"closed file", closed, PAGE_READONLY, 0, nullptr, ERROR_INVALID_HANDLE},
      {"no file", event, PAGE_READONLY, 0, nullptr, ERROR_INVALID_HANDLE},
      {"empty file", empty, PAGE_READONLY, 0, nullptr, ERROR_FILE_INVALID},
      {"writing a read handle", reader, PAGE_READWRITE, 0, nullptr, ERROR_ACCESS_DENIED},
      {"read-only beyond the file", reader, PAGE_READONLY, 4, nullptr, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    // Neighbouring rows expect the same code, so it is cleared first; otherwise a call that sets
    // no error could pass on the one before it.
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.sizeLow, c.name), nullptr)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The refused read-write and oversized requests must not have changed or lengthened the file.
  EXPECT_EQ(dir.read("small"), "abc");
  CloseHandle(event);
  CloseHandle(empty);
  CloseHandle(reader);
}

TEST_F(Mappings, ViewRefusals) {
  dir.write("f", TwoBlocks());
  HANDLE file = open("f", GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  HANDLE closed = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
  // The file has 65546 bytes and offsets must be multiples of 65536. So 4096 fails on alignment,
  // 131072 is aligned but past the end, and 65536 + 11 is one byte more than there is.
  struct Case {
    const char* what;
    HANDLE mapping;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {"closed mapping", closed, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
      {"file for mapping", file, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
      {"no access", mapping, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {"writing a read-only mapping", mapping, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {"offset off the granularity", mapping, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {"offset past the end", mapping, FILE_MAP_READ, 131072, 0, ERROR_ACCESS_DENIED},
      {"bytes beyond the end", mapping, FILE_MAP_READ, 65536, 11, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(CloseHandle(mapping));
  CloseHandle(file);
}

TEST_F(Mappings, ViewReadsTheFileAndOutlivesItsHandles) {
  const std::string bytes = TwoBlocks();
  dir.write("f", bytes);
  HANDLE file = open("f", GENERIC_READ, 0);  // no sharing while open
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // A length of 0 maps from the offset to the end of the file: 65546 bytes here and 10 for the
  // tail.
  const auto* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  const auto* tail = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0));
  const auto* part = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 100));
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(tail, nullptr);
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));

  // The views read the file after both handles are gone, and the file's
  // sharing ended with its handle.
  EXPECT_EQ(std::string(whole, bytes.size()), bytes);
  EXPECT_EQ(std::string(tail, 10), bytes.substr(65536));
  EXPECT_EQ(std::memcmp(part, bytes.data(), 100), 0);
  // All three views are still mapped, so this exclusive open for writing also shows that a view
  // keeps no share lock on the file.
  HANDLE again = open("f", GENERIC_READ | GENERIC_WRITE, 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);

  // Only a view's base unmaps it, and only once.
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(whole + 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  for (const char* view : {whole, tail, part}) {
    EXPECT_TRUE(UnmapViewOfFile(view));
    SetLastError(0);
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  }
  EXPECT_FALSE(UnmapViewOfFile(nullptr));
}

TEST_F(Mappings, ReadWriteViewGrowsTheFileAndWritesThrough) {
  dir.write("f", "abc");
  HANDLE file = open("f", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 8, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The file grows from 3 to 8 bytes when the mapping is created, before any view exists.
  EXPECT_EQ(GetFileSize(file, nullptr), 8u);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The five added bytes read as zeros. The length is given because the literal contains NULs,
  // where the string would otherwise stop.
  EXPECT_EQ(std::string(view, 8), std::string("abc\0\0\0\0\0", 8));
  std::memcpy(view, "XY", 2);
  view[7] = 'Q';
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));

  char got[16] = {};
  DWORD read = 0;
  // Writing through a view does not move the file pointer, so this read starts at byte 0 and gets
  // 8 of the 16 bytes asked for.
  ASSERT_TRUE(ReadFile(file, got, sizeof got, &read, nullptr));
  EXPECT_EQ(std::string(got, read), std::string("XYc\0\0\0\0Q", 8));
  CloseHandle(file);
  EXPECT_EQ(dir.read("f"), std::string("XYc\0\0\0\0Q", 8));
}

}  // namespace
