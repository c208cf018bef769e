/*
 * Checks how ILsBinaryLoader::Load picks one record out of a file that has a 16-byte header
 * followed by records of equal size. RecordLoader supplies the magic, version and record size and
 * notes what Load passes to it. A refused header or record number must be caught before ReadRecord
 * is called, and leaves the file open for the caller; once a record has been read, the file is
 * closed. The same rules are tested on a whole file and on a window inside a larger one.
 */
#include <gtest/gtest.h>

#include <string>

#include "Lib/app/File.h"
#include "Lib/app/LsBinaryLoader.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// A loader of 8-byte records under the magic "TREC", version 2 by default.
class RecordLoader : public ILsBinaryLoader {
 public:
  DWORD wantVersion = 2;
  // Starts at a value that none of these files gives, so a missing SetDataSize call shows up.
  DWORD dataSize = 0xFFFFFFFF;
  std::string record;
  int readCalls = 0;

  // The four bytes are read as a little-endian DWORD, so 'T' (0x54) is the lowest byte and 'C'
  // (0x43) the highest.
  bool CheckMagic(DWORD magic) override { return magic == 0x43455254; }  // "TREC"
  bool CheckVersion(DWORD version) override { return version == wantVersion; }
  DWORD GetRecordSize() override { return 8; }
  void SetDataSize(DWORD bytes) override { dataSize = bytes; }
  // Reads from the current position, so Load must already have moved the handle to the record. The
  // byte count is checked too, because ReadFile succeeds with fewer bytes at the end of a file.
  HRESULT ReadRecord(HANDLE file) override {
    ++readCalls;
    char bytes[8];
    DWORD done = 0;
    if (!ReadFile(file, bytes, 8, &done, nullptr) || done != 8) return E_FAIL;
    record.assign(bytes, 8);
    return S_OK;
  }
};

// Header "TREC", version 2, 8 spare bytes, then records "rec0...." to "rec2....".
std::string ThreeRecordFile() {
  std::string s = "TREC";
  // The explicit length is needed because the zero bytes would otherwise end the string after one
  // byte.
  s += std::string("\x02\x00\x00\x00", 4);
  s += std::string(8, '\x7F');
  s += "rec0aaaarec1bbbbrec2cccc";
  return s;
}

std::string EnginePath(const std::filesystem::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(LsBinaryLoader, LoadsOneRecordOfAWholeFileAndClosesIt) {
  kptest::TempDir dir;
  const auto path = dir.write("t.bin", ThreeRecordFile());

  CRWFile file;
  ASSERT_EQ(file.Open(EnginePath(path).c_str(), true, false, false), S_OK);
  RecordLoader loader;
  EXPECT_EQ(loader.Load(&file, 2), S_OK);
  EXPECT_EQ(loader.record, "rec2cccc");  // offset 32
  // The 40 bytes of the file less the 16-byte header.
  EXPECT_EQ(loader.dataSize, 24u);
  EXPECT_FALSE(file.IsOpen());
}

TEST(LsBinaryLoader, RefusesRecordsOutsideTheFileAndLeavesItOpen) {
  kptest::TempDir dir;
  const auto path = dir.write("t.bin", ThreeRecordFile());
  // Record 3 would start at offset 40, exactly the end of the file. For 0x7FFFFFFF an offset
  // computed in 32 bits would wrap: times 8 is 0xFFFFFFF8, plus 16 is 8, which lies inside the
  // file.
  for (LONG record : {3, 4, -1, 0x7FFFFFFF}) {
    CRWFile file;
    ASSERT_EQ(file.Open(EnginePath(path).c_str(), true, false, false), S_OK);
    RecordLoader loader;
    EXPECT_EQ(loader.Load(&file, record), E_INVALIDARG) << record;
    EXPECT_EQ(loader.readCalls, 0) << record;
    EXPECT_TRUE(file.IsOpen()) << record;
  }
}

TEST(LsBinaryLoader, ReadsThroughAWindowAtItsStart) {
  // The window lies at offset 50 of a larger file with bytes behind it that
  // look like a fourth record; they must not be reachable.
  kptest::TempDir dir;
  const std::string window = ThreeRecordFile();
  const auto path = dir.write("w.bin", std::string(50, 'x') + window + "rec3dddd");

  for (LONG record : {0, 2, 3, 4}) {
    HANDLE h = CreateFileA(EnginePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = 50;
    // The window begins at the handle's current position, so this must come before Open.
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    CPartialFile file;
    ASSERT_EQ(file.Open(h, static_cast<DWORD>(window.size())), S_OK);
    // Loading still works afterwards, so CPartialFile does not depend on the caller's handle
    // staying open.
    CloseHandle(h);

    RecordLoader loader;
    const HRESULT hr = loader.Load(&file, record);
    if (record <= 2) {
      EXPECT_EQ(hr, S_OK) << record;
      EXPECT_EQ(loader.record, "rec" + std::to_string(record) + std::string(4, "abc"[record]));
      EXPECT_EQ(loader.dataSize, 24u);
      EXPECT_FALSE(file.IsOpen());
    } else {
      EXPECT_EQ(hr, E_INVALIDARG) << record;
      EXPECT_EQ(loader.readCalls, 0);
      EXPECT_TRUE(file.IsOpen());
    }
  }
}

TEST(LsBinaryLoader, RefusedHeaderIsBrokenDataAndLeavesTheFileOpen) {
  kptest::TempDir dir;
  const auto good = dir.write("t.bin", ThreeRecordFile());
  std::string badMagic = ThreeRecordFile();
  badMagic[0] = 'X';
  const auto magic = dir.write("m.bin", badMagic);
  const auto shortFile = dir.write("s.bin", std::string("TREC\x02\x00", 6));

  // One case each for a wrong version, a wrong magic and a header cut off after 6 bytes; all three
  // must give the same error.
  struct Case {
    std::filesystem::path path;
    DWORD wantVersion;
  } cases[] = {{good, 3}, {magic, 2}, {shortFile, 2}};
  for (const Case& c : cases) {
    CRWFile file;
    ASSERT_EQ(file.Open(EnginePath(c.path).c_str(), true, false, false), S_OK);
    RecordLoader loader;
    loader.wantVersion = c.wantVersion;
    EXPECT_EQ(loader.Load(&file, 0), static_cast<HRESULT>(0x8007049C)) << c.path;
    EXPECT_EQ(loader.readCalls, 0);
    EXPECT_TRUE(file.IsOpen());
  }
}

TEST(LsBinaryLoader, TheBaseAcceptsAnyHeader) {
  // Overrides only the two methods it must supply, so the header checks are those of the base
  // class, and 16 bytes of 0xEE pass them.
  struct PlainLoader : ILsBinaryLoader {
    DWORD GetRecordSize() override { return 4; }
    HRESULT ReadRecord(HANDLE) override { return S_FALSE; }
  };
  kptest::TempDir dir;
  const auto path = dir.write("p.bin", std::string(16, '\xEE') + "abcd");
  CRWFile file;
  ASSERT_EQ(file.Open(EnginePath(path).c_str(), true, false, false), S_OK);
  PlainLoader loader;
  // The record's own result is passed on, and the file is closed regardless.
  EXPECT_EQ(loader.Load(&file, 0), S_FALSE);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(loader.Load(nullptr, 0), E_INVALIDARG);
}

}  // namespace
