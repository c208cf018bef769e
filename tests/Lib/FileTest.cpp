// File windows (CPartialFile, CArchiveReader), whole files (CRWFile), the
// file-handle functions and the whole-file digest.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "Lib/app/VpakWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// Win32 error 38 (0x26) as an HRESULT: a read or seek would pass the end.
constexpr uint32_t kHandleEof = 0x80070026u;
// Win32 error 131 (0x83) as an HRESULT: the position lies before the start.
constexpr uint32_t kNegativeSeek = 0x80070083u;

// HRESULT is signed, so failure codes are compared as unsigned values with the hex constants
// above.
uint32_t U(HRESULT hr) { return static_cast<uint32_t>(hr); }

// Byte i is i * 13 + 1 modulo 256, so byte 50 is 651 - 512 = 139. No value repeats within 256
// bytes, which makes a read from a slightly wrong offset show up in the comparison.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 1);
  return s;
}

using kptest::LogCapture;

HANDLE OpenRead(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns void because ASSERT_TRUE needs it; a failure leaves only this function, not the calling
// test.
void MoveTo(HANDLE file, LONGLONG position) {
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  ASSERT_TRUE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
}

// Position counted from the start of the file, whatever window lies on the handle.
ULONGLONG RawPosition(HANDLE file) {
  ULONGLONG position = 0;
  EXPECT_EQ(GetFileHandlePosition(file, &position), S_OK);
  return position;
}

// A 200-byte file and a 100-byte window on it starting at byte 50.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data = Bytes(200);
    m_path = m_dir.write("data.bin", m_data).string();
    m_file = OpenRead(m_path);
    ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
    // Open takes the handle's current position as the window start, so the move has to come first.
    // The window then covers file bytes 50 to 149.
    MoveTo(m_file, 50);
    ASSERT_EQ(m_window.Open(m_file, 100), S_OK);
  }
  void TearDown() override { CloseHandle(m_file); }

  DWORD Position() {
    // Starts at a value no test expects, so a failed call cannot pass for position 0.
    DWORD position = 0xFFFFFFFF;
    EXPECT_EQ(m_window.GetPosition(&position), S_OK);
    return position;
  }

  kptest::TempDir m_dir;
  std::string m_data;
  std::string m_path;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  CPartialFile m_window;
};

}  // namespace

TEST_F(WindowTest, ReadsAndSeeksStayInsideTheWindow) {
  DWORD size = 0;
  ASSERT_EQ(m_window.GetSize(&size), S_OK);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(Position(), 0u);
  EXPECT_EQ(m_window.GetWindowStart(), 50u);

  std::string buffer(101, 'x');
  ASSERT_EQ(m_window.Read(buffer.data(), 100), S_OK);
  EXPECT_EQ(buffer.substr(0, 100), m_data.substr(50, 100));
  EXPECT_EQ(Position(), 100u);
  buffer[100] = 'x';
  // The file has 50 more bytes here, but the window does not. The read is refused as a whole: no
  // byte is stored and the position stays.
  EXPECT_EQ(U(m_window.Read(buffer.data() + 100, 1)), kHandleEof);
  EXPECT_EQ(buffer[100], 'x');
  EXPECT_EQ(Position(), 100u);

  struct SeekCase {
    LONGLONG distance;
    DWORD origin;
    uint32_t result;
    DWORD positionAfter;
  };
  // The cases build on each other: each starts where the one before left the position, and a
  // refused seek leaves it unchanged. The fourth case goes to 0, so -1 from there is negative and
  // 101 is one past the end. Position 100, the end itself, is allowed. Reordering the rows changes
  // the expected results.
  const SeekCase cases[] = {
      {0, FILE_END, 0, 100},
      {1, FILE_END, kHandleEof, 100},
      {-1, FILE_BEGIN, kNegativeSeek, 100},
      {-100, FILE_END, 0, 0},
      {-1, FILE_CURRENT, kNegativeSeek, 0},
      {101, FILE_CURRENT, kHandleEof, 0},
      {40, FILE_CURRENT, 0, 40},
      {-40, FILE_CURRENT, 0, 0},
      {100, FILE_BEGIN, 0, 100},
      {0, 3, U(E_INVALIDARG), 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U(m_window.Seek(c.distance, c.origin)), c.result)
        << c.distance << " from " << c.origin;
    EXPECT_EQ(Position(), c.positionAfter) << c.distance << " from " << c.origin;
  }
  EXPECT_EQ(m_window.SeekEx(nullptr, FILE_BEGIN), E_INVALIDARG);
}

TEST_F(WindowTest, SharesThePositionWithTheCallersHandle) {
  // Window position 10 is file byte 50 + 10 = 60, and the caller's handle moves along with it.
  ASSERT_EQ(m_window.Seek(10, FILE_BEGIN), S_OK);
  EXPECT_EQ(RawPosition(m_file), 60u);

  ULONGLONG position = 0;
  // One byte before the window start. The window keeps no position of its own, so moving the
  // caller's handle can put it outside, and both the query and the read report that.
  MoveTo(m_file, 49);
  EXPECT_EQ(U(m_window.GetPosition64(&position)), kNegativeSeek);
  EXPECT_EQ(U(m_window.Read(&position, 1)), kNegativeSeek);
  MoveTo(m_file, 151);
  EXPECT_EQ(U(m_window.GetPosition64(&position)), kHandleEof);
  // From beyond the window, a relative seek back inside works.
  EXPECT_EQ(m_window.Seek(-11, FILE_CURRENT), S_OK);
  // 151 - 11 = 140 in the file, which is 90 in the window.
  EXPECT_EQ(Position(), 90u);
  MoveTo(m_file, 151);
  // A relative seek is judged by where it lands: a distance of 0 stays at 101, still past the end.
  EXPECT_EQ(U(m_window.Seek(0, FILE_CURRENT)), kHandleEof);
  MoveTo(m_file, 150);  // the window end is a valid position
  EXPECT_EQ(Position(), 100u);
}

TEST_F(WindowTest, TwoWindowsOnOneHandleShareOnePosition) {
  CPartialFile second;
  ASSERT_EQ(second.Open(m_file, 100), S_OK);  // the caller's handle is still at byte 50
  char buffer[30];
  ASSERT_EQ(m_window.Read(buffer, 30), S_OK);
  DWORD position = 0;
  // The 30 bytes read through the first window moved the second one too, so its next read starts
  // at file byte 80.
  ASSERT_EQ(second.GetPosition(&position), S_OK);
  EXPECT_EQ(position, 30u);
  ASSERT_EQ(second.Read(buffer, 5), S_OK);
  EXPECT_EQ(std::string(buffer, 5), m_data.substr(80, 5));
  EXPECT_EQ(Position(), 35u);
  EXPECT_EQ(RawPosition(m_file), 85u);
  // Goes to file byte 149, leaving one byte, so the two-byte read through the other window is
  // refused.
  ASSERT_EQ(second.Seek(-1, FILE_END), S_OK);
  EXPECT_EQ(Position(), 99u);
  EXPECT_EQ(U(m_window.Read(buffer, 2)), kHandleEof);
}

TEST_F(WindowTest, ItsHandleAndItsCopiesReadNothingPastTheWindow) {
  // A reader handed the window's handle meets the window's end as the end of
  // the file: its reads come up short there, and the size it sees ends there.
  HANDLE process = GetCurrentProcess();
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(DuplicateHandle(process, m_window.GetHandle(), process, &duplicate, 0, TRUE,
                              DUPLICATE_SAME_ACCESS));
  // Reopening must not lose the window's end either, though it makes a new handle from the old
  // one.
  HANDLE reopened = ReOpenFile(m_window.GetHandle(), GENERIC_READ, FILE_SHARE_READ, 0);
  ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
  CRWFile attached(m_window.GetHandle());
  ASSERT_TRUE(attached.IsOpen());
  // Each handle is moved explicitly before its read, so the checks do not depend on which of them
  // share a position.
  for (HANDLE handle : {m_window.GetHandle(), duplicate, reopened, attached.GetHandle()}) {
    MoveTo(handle, 120);
    std::string buffer(80, 'x');
    DWORD done = 0;
    // From 120 the window has 30 bytes left, up to 150. ReadFile succeeds with a short count,
    // unlike the window's own Read, which refuses a request that does not fit.
    ASSERT_TRUE(ReadFile(handle, buffer.data(), 80, &done, nullptr));
    EXPECT_EQ(done, 30u);
    EXPECT_EQ(buffer.substr(0, 30), m_data.substr(120, 30));
    EXPECT_EQ(buffer[30], 'x');
    // At the end ReadFile still succeeds, with zero bytes, as at the end of any plain file.
    ASSERT_TRUE(ReadFile(handle, buffer.data(), 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    ULONGLONG size = 0;
    ASSERT_EQ(GetFileHandleSize(handle, &size), S_OK);
    // 150, not 100: these handles count from the start of the file and only the end is moved in.
    // Ten bytes back from that end is therefore 140.
    EXPECT_EQ(size, 150u);
    const LONGLONG back = -10;
    ASSERT_EQ(SeekFileHandle(handle, &back, FILE_END), S_OK);
    EXPECT_EQ(RawPosition(handle), 140u);
  }
  CloseHandle(duplicate);
  CloseHandle(reopened);
  // The caller's own handle still reads the whole file.
  MoveTo(m_file, 120);
  std::string rest(80, 'x');
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(m_file, rest.data(), 80, &done, nullptr));
  // All 80 bytes up to 200 are expected. A shorter read would make the two strings differ in
  // length.
  EXPECT_EQ(rest.substr(0, done), m_data.substr(120));
}

TEST_F(WindowTest, ShortSystemReadGivesFail) {
  // The file shrinks under the window: the system delivers fewer bytes.
  std::filesystem::resize_file(m_path, 80);
  char buffer[50];
  // The request fits the window, so the bounds test passes, but only 30 bytes remain between 50
  // and the new file end at 80. That shortfall is E_FAIL, not the end-of-file code kept for
  // requests past the window.
  EXPECT_EQ(m_window.Read(buffer, 50), E_FAIL);
}

TEST_F(WindowTest, ReadCrcOverSectionAndStoredCrcGivesZero) {
  // The first 98 window bytes as a section followed by their stored CRC.
  std::string file = m_data.substr(0, 50);
  std::string section = m_data.substr(50, 98);
  // With no running value the CRC starts from 0, the same start that running has below.
  const WORD crc = Crc16Update(section.data(), section.size(), nullptr);
  file += section;
  // Stored high byte first. Only in this order does running the CRC on over its own two bytes end
  // at 0, which is how a reader checks a section without taking the stored value apart.
  file += static_cast<char>(crc >> 8);
  file += static_cast<char>(crc & 0xFF);
  const std::string path = m_dir.write("crc.bin", file).string();
  HANDLE handle = OpenRead(path);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  MoveTo(handle, 50);
  CPartialFile window;
  ASSERT_EQ(window.Open(handle, 100), S_OK);
  CloseHandle(handle);  // the window keeps its own duplicate

  std::vector<char> buffer(98);
  WORD running = 0;
  // The running value carries over from call to call, so 60 + 38 bytes give the same CRC as 98
  // bytes at once.
  ASSERT_EQ(window.ReadCrc(buffer.data(), 60, &running), S_OK);
  ASSERT_EQ(window.ReadCrc(buffer.data() + 60, 38, &running), S_OK);
  EXPECT_EQ(running, crc);
  BYTE stored[2];
  ASSERT_EQ(window.ReadCrc(stored, 2, &running), S_OK);
  EXPECT_EQ(running, 0);
  // A failed read adds nothing.
  EXPECT_EQ(U(window.ReadCrc(stored, 1, &running)), kHandleEof);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(window.ReadCrc(stored, 1, nullptr), E_INVALIDARG);
}

TEST(PartialFile, OpenLengthAgainstTheRestOfTheFile) {
  kptest::TempDir dir;
  const std::string path = dir.write("f.bin", Bytes(200)).string();
  HANDLE file = OpenRead(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  MoveTo(file, 50);
  CPartialFile window;
  EXPECT_EQ(window.Open(INVALID_HANDLE_VALUE, 1), E_INVALIDARG);
  // 50 + 150 = 200 reaches the file end exactly; one byte more is refused.
  ASSERT_EQ(window.Open(file, 150), S_OK);
  EXPECT_TRUE(window.IsOpen());
  EXPECT_EQ(window.Open(file, 151), KP_E_BROKEN_DATA);  // the file ends before the window
  // A failed Open also gives up the window that was open before, so the object is closed
  // afterwards.
  EXPECT_FALSE(window.IsOpen());
  // Testing the length must not leave the caller's handle moved.
  EXPECT_EQ(RawPosition(file), 50u);
  MoveTo(file, 200);
  EXPECT_EQ(window.Open(file, 0), S_OK);  // an empty window at the end
  CloseHandle(file);
}

// An archive one byte short: its last member runs past the archive's end and
// is refused as damaged data, archive and member named; the others open.
TEST(PartialFile, AnArchiveCutShortRefusesItsLastMemberAsDamaged) {
  kptest::TempDir dir;
  const std::string folder = dir.enginePath();
  CVpakWriter writer;
  ASSERT_EQ(writer.AddBytes("first.txt", "first", 5), S_OK);
  ASSERT_EQ(writer.AddBytes("last.txt", "the last", 8), S_OK);
  ASSERT_EQ(writer.Write((folder + "pack.arc").c_str()), S_OK);
  const std::filesystem::path host = dir.path() / "pack.arc";
  // The last byte of the file belongs to the member added last, so only that member is cut.
  std::filesystem::resize_file(host, std::filesystem::file_size(host) - 1);
  ASSERT_TRUE(SetDataFolder(folder.c_str()));
  LetDataFileFailurePass();
  CArchiveReader reader;
  EXPECT_EQ(OpenArchiveContent(&reader, "pack.arc", "first.txt"), S_OK);
  const HRESULT hr = OpenArchiveContent(&reader, "pack.arc", "last.txt");
  EXPECT_EQ(U(hr), U(KP_E_BROKEN_DATA));
  const SDataFileFailure noted = TakeDataFileFailure(hr);
  // The note holds the full path with the data folder in front, although the call named only the
  // archive.
  EXPECT_EQ(noted.path, folder + "pack.arc");
  EXPECT_EQ(noted.member, "last.txt");
  SetDataFolder("");
}

TEST(Files, ClosedObjectsGiveHandleErrorAfterArgumentTests) {
  CPartialFile window;
  CArchiveReader reader;
  CRWFile file;
  ULONGLONG u64;
  LONGLONG s64;
  DWORD u32;
  WORD crc = 0;
  CMD5 md5;
  char buffer[4];
  const LONGLONG zero = 0;
  // All three classes are driven through the shared IRFile interface, so they have to agree on
  // every result below.
  IRFile* objects[] = {&window, &reader, &file};
  for (IRFile* f : objects) {
    // Closing an object that is not open succeeds, however often it is done.
    EXPECT_EQ(f->Close(), S_OK);
    EXPECT_EQ(f->Close(), S_OK);
    EXPECT_EQ(f->GetSize64(&u64), E_HANDLE);
    EXPECT_EQ(f->GetSizeEx(&s64), E_HANDLE);
    EXPECT_EQ(f->GetSize(&u32), E_HANDLE);
    EXPECT_EQ(f->GetPosition64(&u64), E_HANDLE);
    EXPECT_EQ(f->GetPositionEx(&s64), E_HANDLE);
    EXPECT_EQ(f->GetPosition(&u32), E_HANDLE);
    EXPECT_EQ(f->SeekEx(&zero, FILE_BEGIN), E_HANDLE);
    EXPECT_EQ(f->Seek(0, FILE_BEGIN), E_HANDLE);
    EXPECT_EQ(f->Read(buffer, 1), E_HANDLE);
    EXPECT_EQ(f->ReadCrc(buffer, 1, &crc), E_HANDLE);
    EXPECT_EQ(f->ReadMd5(buffer, 1, &md5), E_HANDLE);
    BYTE digest[16];
    EXPECT_EQ(f->ComputeMd5(digest), E_HANDLE);

    // Arguments are tested before the handle: the same closed objects give E_INVALIDARG here, not
    // E_HANDLE.
    EXPECT_EQ(f->GetSize64(nullptr), E_INVALIDARG);
    EXPECT_EQ(f->GetSizeEx(nullptr), E_INVALIDARG);
    EXPECT_EQ(f->GetSize(nullptr), E_INVALIDARG);
    EXPECT_EQ(f->GetPosition64(nullptr), E_INVALIDARG);
    EXPECT_EQ(f->GetPositionEx(nullptr), E_INVALIDARG);
    EXPECT_EQ(f->GetPosition(nullptr), E_INVALIDARG);
    EXPECT_EQ(f->SeekEx(nullptr, FILE_BEGIN), E_INVALIDARG);
    EXPECT_EQ(f->Read(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(f->ReadCrc(buffer, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(f->ReadMd5(buffer, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(f->ComputeMd5(nullptr), E_INVALIDARG);
  }
  // Writing is not part of the loop, as it is called on CRWFile alone.
  EXPECT_EQ(file.Write(buffer, 1), E_HANDLE);
  EXPECT_EQ(file.WriteCrc(buffer, 1, &crc), E_HANDLE);
  EXPECT_EQ(file.WriteMd5(buffer, 1, &md5), E_HANDLE);
  EXPECT_EQ(file.Write(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(file.WriteCrc(buffer, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(file.WriteMd5(buffer, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(file.Attach(INVALID_HANDLE_VALUE), E_INVALIDARG);
  EXPECT_EQ(reader.GetDuplicateHandle(nullptr), E_INVALIDARG);
  HANDLE duplicate = nullptr;
  EXPECT_EQ(reader.GetDuplicateHandle(&duplicate), E_HANDLE);
  // The output is set even on failure: it no longer holds the nullptr put there, so a caller sees
  // the usual mark for no handle.
  EXPECT_EQ(duplicate, INVALID_HANDLE_VALUE);
}

TEST(RWFile, OpenModesAndFailures) {
  kptest::TempDir dir;
  const std::string missing = dir.enginePath() + "missing.bin";
  CRWFile file;
  {
    LogCapture log;
    // Win32 error 2, file not found. Opening for reading alone must not create the file, and the
    // failure is logged with its name.
    EXPECT_EQ(U(file.Open(missing.c_str(), true, false, false)), 0x80070002u);
    EXPECT_TRUE(log.Contains("missing.bin"));
  }
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.bin"));
  // Neither reading nor writing asked for is a failure.
  EXPECT_TRUE(FAILED(file.Open(missing.c_str(), false, false, false)));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Open(nullptr, true, false, false), E_INVALIDARG);

  // Write-only, open always: created; create always: truncated.
  ASSERT_EQ(file.Open(missing.c_str(), false, true, false), S_OK);
  ASSERT_EQ(file.Write("hello", 5), S_OK);
  // Opening again on an open object replaces its handle. Without the last flag the content is kept
  // and writing starts at byte 0, so "J" turns "hello" into "Jello".
  ASSERT_EQ(file.Open(missing.c_str(), false, true, false), S_OK);
  ASSERT_EQ(file.Write("J", 1), S_OK);
  file.Close();
  EXPECT_EQ(dir.read("missing.bin"), "Jello");
  ASSERT_EQ(file.Open(missing.c_str(), true, true, true), S_OK);
  // Starts at 1, so the 0 expected below must come from the call.
  ULONGLONG size = 1;
  ASSERT_EQ(file.GetSize64(&size), S_OK);
  EXPECT_EQ(size, 0u);
}

TEST(RWFile, ReadPastEndConsumesTheRest) {
  kptest::TempDir dir;
  const std::string path = dir.write("f.bin", Bytes(20)).string();
  CRWFile file;
  ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
  ASSERT_EQ(file.Seek(-4, FILE_END), S_OK);
  char buffer[10];
  // Unlike a window, a whole file hands over what is left before it reports the end: 4 of the 10
  // bytes arrive and the position moves from 16 to 20.
  EXPECT_EQ(U(file.Read(buffer, 10)), kHandleEof);
  DWORD position = 0;
  ASSERT_EQ(file.GetPosition(&position), S_OK);
  EXPECT_EQ(position, 20u);
  EXPECT_EQ(std::string(buffer, 4), Bytes(20).substr(16));
}

TEST(RWFile, WriteThroughCrcAndDigestThenReadBack) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "s.bin";
  const std::string payload = Bytes(300);
  CMD5 written;
  written.Init();
  {
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
    WORD crc = 0;
    ASSERT_EQ(file.WriteCrc(payload.data(), 200, &crc), S_OK);
    ASSERT_EQ(file.WriteCrc(payload.data() + 200, 100, &crc), S_OK);
    const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
    // The digest takes in only the two CRC bytes, not the payload, so the reading side has to
    // digest the same two.
    ASSERT_EQ(file.WriteMd5(stored, 2, &written), S_OK);
  }
  CRWFile file;
  ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
  std::vector<char> buffer(302);
  WORD crc = 0;
  // 300 payload bytes and their stored CRC in one read, which brings the running value back to 0.
  ASSERT_EQ(file.ReadCrc(buffer.data(), 302, &crc), S_OK);
  EXPECT_EQ(crc, 0);
  EXPECT_EQ(std::string(buffer.data(), 300), payload);

  // Attach keeps a duplicate that shares the position.
  CRWFile attached(file.GetHandle());
  ASSERT_TRUE(attached.IsOpen());
  // Moves file as well. Its own last read left it at 302, where the two-byte read below would meet
  // the end.
  ASSERT_EQ(attached.Seek(300, FILE_BEGIN), S_OK);
  CMD5 read;
  read.Init();
  ASSERT_EQ(file.ReadMd5(buffer.data(), 2, &read), S_OK);
  EXPECT_STREQ(read.GetDigestString(), written.GetDigestString());
}

TEST(RWFile, SizeOfAFileOver2GB) {
  kptest::TempDir dir;
  const std::filesystem::path host = dir.write("big.bin", "");
  std::error_code error;
  std::filesystem::resize_file(host, 3ull << 30, error);  // sparse where supported
  // Skipped, not failed: a file of this size depends on the file system.
  if (error) GTEST_SKIP() << "the file system refuses a 3 GB file: " << error.message();
  CRWFile file;
  ASSERT_EQ(file.Open(host.string().c_str(), true, false, false), S_OK);
  ULONGLONG size = 0;
  ASSERT_EQ(file.GetSize64(&size), S_OK);
  EXPECT_EQ(size, 3ull << 30);
  LONGLONG sizeEx = 0;
  ASSERT_EQ(file.GetSizeEx(&sizeEx), S_OK);
  EXPECT_EQ(sizeEx, static_cast<LONGLONG>(3ull << 30));
  DWORD size32 = 7;
  // 3 GB would fit an unsigned 32-bit value, yet the 32-bit call refuses it and the 64-bit ones
  // must be used.
  EXPECT_EQ(file.GetSize(&size32), E_OUTOFMEMORY);

  // The first position the 32-bit call refuses; one byte back, 0x7FFFFFFF, is the last one it
  // gives.
  ASSERT_EQ(file.Seek(0x80000000ll, FILE_BEGIN), S_OK);
  DWORD position32 = 0;
  EXPECT_EQ(file.GetPosition(&position32), E_OUTOFMEMORY);
  ASSERT_EQ(file.Seek(-1, FILE_CURRENT), S_OK);
  ASSERT_EQ(file.GetPosition(&position32), S_OK);
  EXPECT_EQ(position32, 0x7FFFFFFFu);

  // A window far into the file keeps window-relative positions.
  ASSERT_EQ(file.Seek((3ll << 30) - 100, FILE_BEGIN), S_OK);
  CPartialFile window;
  ASSERT_EQ(window.Open(file.GetHandle(), 100), S_OK);
  EXPECT_EQ(window.GetWindowStart(), (3ull << 30) - 100);
  ASSERT_EQ(window.Seek(0, FILE_END), S_OK);
  ASSERT_EQ(window.GetPosition(&position32), S_OK);
  // The file position is 3 GB here, but the 32-bit call works because it counts from the window
  // start.
  EXPECT_EQ(position32, 100u);
}

namespace {

// Records the piece sizes ComputeMd5 reads.
class RecordingWindow : public CPartialFile {
 public:
  // ComputeMd5 reads through this virtual method, so the override sees each piece. It has to pass
  // the call on, or neither the digest nor the position would advance.
  HRESULT ReadMd5(void* buffer, DWORD count, CMD5* md5) override {
    pieces.push_back(count);
    return CPartialFile::ReadMd5(buffer, count, md5);
  }
  std::vector<DWORD> pieces;
};

}  // namespace

TEST(ComputeMd5, EmptyAnd1025ByteWindows) {
  kptest::TempDir dir;
  const std::string data = Bytes(1200);
  const std::string path = dir.write("f.bin", data).string();
  HANDLE file = OpenRead(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BYTE digest[16];
  // 32 hex digits and the closing zero.
  char text[33];

  MoveTo(file, 7);
  RecordingWindow empty;
  ASSERT_EQ(empty.Open(file, 0), S_OK);
  ASSERT_EQ(empty.ComputeMd5(digest), S_OK);
  Md5ToHexString(text, digest);
  // The MD5 of no bytes at all; an empty window gets there without a single read.
  EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(empty.pieces.empty());

  MoveTo(file, 100);
  RecordingWindow window;
  ASSERT_EQ(window.Open(file, 1025), S_OK);
  ASSERT_EQ(window.Seek(500, FILE_BEGIN), S_OK);  // starts over from the window start
  ASSERT_EQ(window.ComputeMd5(digest), S_OK);
  // 1025 is the smallest length that needs a second piece. Two pieces adding up to the whole
  // window also show that the seek to 500 had no effect.
  EXPECT_EQ(window.pieces, (std::vector<DWORD>{1024, 1}));
  CMD5 expected;
  expected.Init();
  expected.Update(data.data() + 100, 1025);
  Md5ToHexString(text, digest);
  EXPECT_STREQ(text, expected.GetDigestString());
  DWORD position = 0;
  ASSERT_EQ(window.GetPosition(&position), S_OK);
  // The position is left at the window end, not put back to 500, so a caller who wants to read on
  // must seek first.
  EXPECT_EQ(position, 1025u);
  CloseHandle(file);

  CRWFile whole;
  ASSERT_EQ(whole.Open(path.c_str(), true, false, false), S_OK);
  // The same digest over a whole file, with no window limiting it.
  ASSERT_EQ(whole.ComputeMd5(digest), S_OK);
  CMD5 all;
  all.Init();
  all.Update(data.data(), static_cast<DWORD>(data.size()));
  Md5ToHexString(text, digest);
  EXPECT_STREQ(text, all.GetDigestString());
}

TEST(ArchiveReader, DuplicateHandleSharesThePosition) {
  kptest::TempDir dir;
  const std::string data = Bytes(64);
  const std::string path = dir.write("a.bin", data).string();
  HANDLE file = OpenRead(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The window covers file bytes 16 to 47.
  MoveTo(file, 16);
  CArchiveReader reader;
  ASSERT_EQ(reader.Open(file, 32), S_OK);
  CloseHandle(file);

  HANDLE duplicate = INVALID_HANDLE_VALUE;
  ASSERT_EQ(reader.GetDuplicateHandle(&duplicate), S_OK);
  char buffer[10];
  DWORD done = 0;
  // A plain ReadFile on the duplicate moves the reader too, since duplicated handles share one
  // file position.
  ASSERT_TRUE(ReadFile(duplicate, buffer, 10, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), data.substr(16, 10));
  DWORD position = 0;
  ASSERT_EQ(reader.GetPosition(&position), S_OK);
  EXPECT_EQ(position, 10u);
  CloseHandle(duplicate);
  ASSERT_EQ(reader.Read(buffer, 4), S_OK);  // the reader's own handle stays open
  // The reader goes on where the duplicate stopped, at file byte 16 + 10 = 26.
  EXPECT_EQ(std::string(buffer, 4), data.substr(26, 4));
  EXPECT_EQ(reader.Close(), S_OK);
  EXPECT_FALSE(reader.IsOpen());
  // Closing also clears the window start, which was 16.
  EXPECT_EQ(reader.GetWindowStart(), 0u);
}
