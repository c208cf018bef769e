// The frame shared by the save files: header checks, CRC-closed sections,
// sized chunks, bounded counts, and the save folder's path rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Crc16.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

using settingstest::ScopedSaveFolder;

// Built from pointer and length, so zero bytes inside the data don't cut the string short.
std::string AsString(const std::vector<BYTE>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An open file holding bytes, positioned at its start.
class FileWith {
 public:
  // EXPECT rather than ASSERT, because ASSERT returns from the function and can't be used in a
  // constructor. A failed open is therefore reported, but the test carries on with the bad handle.
  explicit FileWith(const std::string& bytes) {
    m_dir.write("f.bin", bytes);
    m_handle = CreateFileA((m_dir.enginePath() + "f.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(m_handle, INVALID_HANDLE_VALUE);
  }
  // Runs before the members are destroyed, so the handle is closed while m_dir still exists.
  ~FileWith() { CloseHandle(m_handle); }
  HANDLE get() const { return m_handle; }

 private:
  kptest::TempDir m_dir;
  HANDLE m_handle;
};

// A minimal section, 26 bytes long: 20 of header, a 4-byte value of 1 and the 2-byte CRC. The
// cursor test reads that value back as its version.
std::vector<BYTE> HeaderSection(DWORD kind) {
  CSaveWriteBuffer b;
  b.BeginSection();
  b.PutHeader(kind);
  b.PutU32(1);
  b.EndSection();
  return b.Bytes();
}

TEST(SaveFileFrameTest, HeaderAndSectionLayout) {
  const std::vector<BYTE> bytes = HeaderSection(kSaveKindSystem);
  ASSERT_EQ(bytes.size(), 26u);
  EXPECT_EQ(AsString(bytes).substr(0, 20), "QORNkp7365-trialSYSM");
  // The CRC is stored high byte first and closes the section to 0.
  WORD crc = 0;
  // 24 is everything before the CRC: 20 header bytes and the 4-byte value.
  Crc16Update(bytes.data(), 24, &crc);
  EXPECT_EQ(bytes[24], crc >> 8);
  EXPECT_EQ(bytes[25], crc & 0xFF);
  // Back to 0, since the second run starts over from the section's first byte and this time takes
  // in the stored CRC.
  crc = 0;
  Crc16Update(bytes.data(), bytes.size(), &crc);
  EXPECT_EQ(crc, 0);
  // The first character is the lowest byte: K is 0x4B, y 0x79, A 0x41 and I 0x49, so a
  // little-endian write puts them in reading order.
  EXPECT_EQ(MakeSaveTag('K', 'y', 'A', 'I'), 0x4941794Bu);  // bytes K, y, A, I
}

TEST(SaveFileFrameTest, HeaderCheckRefusesEveryDifferenceInOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    DWORD kind;
    HRESULT expected;
  };
  const std::string good = "QORNkp7365-trialSYSM";
  // Each row differs from the good header in one way. The product row stops after 16 bytes, so a
  // check that read the kind first would report end of file instead of broken. The short row has a
  // whole magic but only 4 of the 12 product bytes.
  const Case cases[] = {
      {"sound", good, kSaveKindSystem, S_OK},
      {"magic", "QORX" + good.substr(4), kSaveKindSystem, kSaveErrorBroken},
      // Another product is refused before the (missing) kind is read.
      {"product", "QORNkp7365-triaX", kSaveKindSystem, kSaveErrorBroken},
      {"kind", good, kSaveKindGlobal, kSaveErrorBroken},
      {"short", "QORNkp73", kSaveKindSystem, kSaveErrorEndOfFile},
  };
  for (const Case& c : cases) {
    FileWith file(c.bytes);
    EXPECT_EQ(ReadSaveFileHeader(file.get(), c.kind, nullptr), c.expected) << c.name;
  }
}

TEST(SaveFileFrameTest, SizedChunksRoundTripAndRefuseEveryFlippedByte) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "c.bin";
  const BYTE data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const DWORD tag = MakeSaveTag('C', 'G', 0, 0);
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_EQ(WriteSizedChunk(out, tag, data, sizeof data), S_OK);
  CloseHandle(out);
  const std::string chunk = dir.read("c.bin");
  // Tag, size, data and CRC, 22 bytes in all.
  ASSERT_EQ(chunk.size(), 4u + 4 + 12 + 2);

  BYTE back[12] = {};
  {
    FileWith file(chunk);
    ASSERT_EQ(ReadSizedChunk(file.get(), tag, back, sizeof back), S_OK);
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
  }
  {  // another tag or another size is refused before the data is read
    FileWith file(chunk);
    EXPECT_EQ(ReadSizedChunk(file.get(), MakeSaveTag('R', 'M', 'S', 'N'), back, 12),
              kSaveErrorBroken);
    // A new file, so this read starts at the tag however far the refused one got.
    FileWith file2(chunk);
    EXPECT_EQ(ReadSizedChunk(file2.get(), tag, back, 8), kSaveErrorBroken);
  }
  // Flips the lowest bit of each byte in turn: 0 to 3 hit the tag, 4 to 7 the size, 8 to 19 the
  // data, 20 and 21 the CRC. Each must give the same error.
  for (size_t i = 0; i < chunk.size(); ++i) {
    std::string bad = chunk;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    BYTE target[12] = {};
    FileWith file(bad);
    EXPECT_EQ(ReadSizedChunk(file.get(), tag, target, sizeof target), kSaveErrorBroken) << i;
    EXPECT_EQ(target[0], 0) << "nothing copied out of a damaged chunk, byte " << i;
  }
}

TEST(SaveFileFrameTest, ReadCursorChecksCrcAndStopsAtItsEnd) {
  const std::vector<BYTE> bytes = HeaderSection(kSaveKindSlot);
  CSaveReadCursor cursor(bytes.data(), bytes.size());
  BYTE head[20];
  DWORD version = 0;
  // Marks where the CRC starts, so it has to come before the first Get.
  cursor.BeginSection();
  ASSERT_TRUE(cursor.Get(head, sizeof head));
  ASSERT_TRUE(cursor.GetU32(&version));
  EXPECT_EQ(version, 1u);
  EXPECT_TRUE(cursor.CheckCrc());
  // CheckCrc also consumes the two CRC bytes: 26 - 20 - 4 - 2 = 0.
  EXPECT_EQ(cursor.Left(), 0u);
  // Starts as 7 so that the 0 below can only come from the failed read, which clears its output.
  DWORD past = 7;
  EXPECT_FALSE(cursor.GetU32(&past));
  EXPECT_EQ(past, 0u);
  // An empty list reads nothing, with or without storage on either side.
  EXPECT_TRUE(cursor.Get(nullptr, 0));
  CSaveReadCursor empty;
  EXPECT_TRUE(empty.Get(nullptr, 0));
  EXPECT_FALSE(empty.CheckCrc());
}

TEST(SaveFileFrameTest, CountsReadFromFilesAreBoundedByWhatTheFileHolds) {
  FileWith file(std::string(100, 'x'));
  // 5 records of 20 bytes fill the 100 bytes exactly; a sixth would need 120.
  EXPECT_EQ(CheckSaveRecordsLeft(file.get(), 5, 20), S_OK);
  // What the file cannot hold would be a short read: the end-of-file code.
  EXPECT_EQ(CheckSaveRecordsLeft(file.get(), 6, 20), kSaveErrorEndOfFile);
  // The largest 32-bit count; the product with 263 no longer fits in 32 bits.
  EXPECT_EQ(CheckSaveRecordsLeft(file.get(), 0xFFFFFFFFull, 263), kSaveErrorEndOfFile);
  BYTE skip[90];
  // Leaves 10 bytes, so one 11-byte record must be refused: the bound counts from the current
  // position, not from the file's full size. The real read below gives the same code.
  ASSERT_EQ(ReadSaveBytes(file.get(), skip, sizeof skip), S_OK);
  EXPECT_EQ(CheckSaveRecordsLeft(file.get(), 1, 11), kSaveErrorEndOfFile);
  EXPECT_EQ(ReadSaveBytes(file.get(), skip, 11), kSaveErrorEndOfFile);
}

TEST(SaveFileFrameTest, SaveFolderPathMustBeShorterThan211Characters) {
  // Scripted boxes are answered with IDOK and recorded, so the error box can be examined below.
  kp::platform::UseScriptedMessageBoxes(IDOK);
  // A copy of the process-wide path, put back at the end for the tests that follow.
  const std::string previous = GetSaveFolderPath();
  const std::string install =
      "\\games\\" + std::string(210 - 9 - 8, 'p') + "\\";  // 210 with "Savedata\"
  ASSERT_EQ(install.size() + 9, 210u);
  EXPECT_TRUE(InitSaveFolderPath(install.c_str(), nullptr));
  EXPECT_EQ(std::string(GetSaveFolderPath()), install + "Savedata\\");
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());

  // One character more makes 202 + 9 = 211, the first length refused.
  const std::string longer = install + "q";
  EXPECT_FALSE(InitSaveFolderPath(longer.c_str(), nullptr));
  EXPECT_EQ(std::string(GetSaveFolderPath()), install + "Savedata\\");  // unchanged
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "セーブフォルダのパスが長すぎます。");
  EXPECT_EQ(boxes[0].type & MB_ICONERROR, MB_ICONERROR);

  // The multi-user form lives under the documents folder.
  SetMultiUserEnvironment(true);
  // In this mode the install path plays no part in the result, and the documents path gets its
  // missing backslash.
  EXPECT_TRUE(InitSaveFolderPath("\\install\\", nullptr, "\\home\\docs"));
  EXPECT_STREQ(GetSaveFolderPath(), "\\home\\docs\\Qorn\\kp7365-zidir\\Savedata\\");
  // Must be off before the next call, or that path would again go under the documents folder.
  // There the given folder name takes the place of Savedata.
  SetMultiUserEnvironment(false);
  EXPECT_TRUE(InitSaveFolderPath("\\install\\", "Saves\\"));
  EXPECT_STREQ(GetSaveFolderPath(), "\\install\\Saves\\");
  kp::platform::UseInteractiveMessageBoxes();
  SetSaveFolderPath(previous.c_str());

  // File names may be replaced; null restores the default.
  SetSystemFileName("other-Sys.bin");
  EXPECT_STREQ(GetSystemFileName(), "other-Sys.bin");
  SetSystemFileName(nullptr);
  EXPECT_STREQ(GetSystemFileName(), "kp7365-trial-Sys.bin");
  EXPECT_STREQ(GetGlobalSaveFileName(), "kp7365-trial-0000.bin");
}

}  // namespace
