// Data-file openers (archive member or loose file by the data-source mode),
// the data-folder rules for names, and the path utilities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Common/TextControl/UserDefinedChars.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "Lib/app/VpakWriter.h"
#include "support/LogReader.h"
#include "support/TempDir.h"
#include "win32/Win32.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace {

// HRESULT is signed, so failures are negative; the cast lets them be compared with the hex
// constants below without a sign mismatch.
uint32_t U(HRESULT hr) { return static_cast<uint32_t>(hr); }

// Failure HRESULTs carrying a Win32 code in the low 16 bits, such as 2 for a file not found and 5
// for access denied. Existence queries answer kNotFound, while openers report an absent file as
// kFileNotFound.
constexpr uint32_t kNotFound = 0x80070490u;
constexpr uint32_t kBroken = 0x8007049Cu;
constexpr uint32_t kFileNotFound = 0x80070002u;
constexpr uint32_t kAccessDenied = 0x80070005u;

// Reads the whole open member or file. Failures come back as marker texts, so a comparison fails
// with the cause in its message; an empty file gives "" without a call to Read.
std::string ReadAll(CArchiveReader* reader) {
  DWORD size = 0;
  if (FAILED(reader->GetSize(&size))) return "<no size>";
  std::string s(size, '\0');
  if (size && FAILED(reader->Read(s.data(), size))) return "<read failed>";
  return s;
}

// A data folder with "CDFiles.arc" (members a.txt, b.png, sub\c.png) and,
// outside it, a file that no data name may reach.
class DataFileTest : public ::testing::Test {
 protected:
  // Members are numbered in the order they are added: a.txt is 0, b.png is 1 and sub\c.png is 2.
  // The tests that open by number rely on this.
  void SetUp() override {
    std::filesystem::create_directories(root.path() / "data");
    folder = root.enginePath() + "data\\";
    ASSERT_TRUE(SetDataFolder(folder.c_str()));
    CVpakWriter w;
    ASSERT_EQ(S_OK, w.AddBytes("a.txt", "archive a", 9));
    ASSERT_EQ(S_OK, w.AddBytes("b.png", "archive b", 9));
    ASSERT_EQ(S_OK, w.AddBytes("sub\\c.png", "archive c", 9));
    ASSERT_EQ(S_OK, w.Write((folder + "CDFiles.arc").c_str()));
    // This file sits beside the data folder, so from the loose folder data\CDFiles the name
    // ..\..\secret.txt would reach it.
    root.write("secret.txt", "outside");
  }
  // The data folder is a global setting that outlives the fixture, so it is reset for the tests
  // that follow.
  void TearDown() override { SetDataFolder(""); }

  // Gives the host's form of a path, for std::filesystem calls; the openers take names in the
  // engine's form, built from `folder`.
  std::filesystem::path Loose(const std::string& relative) const {
    return root.path() / "data" / relative;
  }

  kptest::TempDir root;
  // The data folder in the engine's form. It keeps its trailing backslash, so names can be
  // appended directly.
  std::string folder;
};

TEST_F(DataFileTest, LooseFileWinsUntilItIsDeleted) {
  CArchiveReader reader;
  // 7 is neither of the values the openers store, so a later 0 or 1 proves that the flag was
  // written. Other tests use the same marker.
  DWORD fromArchive = 7;
  root.write("data/CDFiles/a.txt", "loose a");
  // The loose counterpart of a member lies in a folder named like the archive without its
  // extension, here CDFiles.
  ASSERT_EQ(S_OK, OpenArchiveContent(&reader, "CDFiles.arc", "a.txt", &fromArchive));
  EXPECT_EQ(0u, fromArchive);
  EXPECT_EQ("loose a", ReadAll(&reader));

  std::filesystem::remove(Loose("CDFiles/a.txt"));
  // The reader is still open on the loose file; opening again replaces that content without a
  // Close in between.
  ASSERT_EQ(S_OK, OpenArchiveContent(&reader, "CDFiles.arc", "a.txt", &fromArchive));
  EXPECT_EQ(1u, fromArchive);
  EXPECT_EQ("archive a", ReadAll(&reader));

  // By number: the name comes from the archive, the loose file still wins.
  root.write("data/CDFiles/sub/c.png", "loose c");
  ASSERT_EQ(S_OK, OpenArchiveContentByIndex(&reader, "CDFiles.arc", 2, &fromArchive));
  EXPECT_EQ(0u, fromArchive);
  EXPECT_EQ("loose c", ReadAll(&reader));
  std::filesystem::remove(Loose("CDFiles/sub/c.png"));
  ASSERT_EQ(S_OK, OpenArchiveContentByIndex(&reader, "CDFiles.arc", 2, &fromArchive));
  EXPECT_EQ(1u, fromArchive);
  EXPECT_EQ("archive c", ReadAll(&reader));

  // A folder of the member's name is not a loose file.
  std::filesystem::create_directories(Loose("CDFiles/b.png"));
  // Member names match without regard to case: B.PNG finds b.png in the archive.
  ASSERT_EQ(S_OK, OpenArchiveContent(&reader, "CDFiles.arc", "B.PNG", &fromArchive));
  EXPECT_EQ(1u, fromArchive);
  EXPECT_EQ("archive b", ReadAll(&reader));
}

TEST_F(DataFileTest, FailuresLeaveTheReaderClosedAndTheFlagUntouched) {
  CArchiveReader reader;
  DWORD fromArchive = 7;
  // Opened successfully first, so that the IsOpen check below shows the failed open closing the
  // reader rather than finding it closed.
  ASSERT_EQ(S_OK, OpenArchiveContent(&reader, "CDFiles.arc", "a.txt"));
  // An absent member of a readable archive is kBroken to the openers, not kNotFound.
  EXPECT_EQ(kBroken, U(OpenArchiveContent(&reader, "CDFiles.arc", "none", &fromArchive)));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(7u, fromArchive);
  EXPECT_EQ(kFileNotFound, U(OpenArchiveContent(&reader, "Missing.arc", "a.txt")));
  // The archive has members 0 to 2, so 3 is the first number past the end.
  EXPECT_EQ(U(E_FAIL), U(OpenArchiveContentByIndex(&reader, "CDFiles.arc", 3)));
  EXPECT_EQ(U(E_INVALIDARG), U(OpenArchiveContent(nullptr, "CDFiles.arc", "a.txt")));
  EXPECT_EQ(U(E_INVALIDARG), U(OpenArchiveContent(&reader, nullptr, "a.txt")));
  EXPECT_EQ(U(E_INVALIDARG), U(OpenArchiveContent(&reader, "CDFiles.arc", nullptr)));
  EXPECT_EQ(U(E_INVALIDARG), U(OpenArchiveContentByIndex(nullptr, "CDFiles.arc", 0)));
}

TEST_F(DataFileTest, ModesZeroAndOneAndUnknown) {
  // The calls without a mode argument run in this mode: loose file first, then the archive.
  EXPECT_EQ(2u, GetDataSourceMode());
  CArchiveReader reader;
  DWORD fromArchive = 7;
  root.write("data/CDFiles/a.txt", "loose a");
  // 0: archives only.
  ASSERT_EQ(S_OK, OpenArchiveContentInMode(0, &reader, "CDFiles.arc", "a.txt", &fromArchive));
  EXPECT_EQ(1u, fromArchive);
  EXPECT_EQ("archive a", ReadAll(&reader));
  // 1: loose files only; a missing one fails.
  ASSERT_EQ(S_OK, OpenArchiveContentInMode(1, &reader, "CDFiles.arc", "a.txt", &fromArchive));
  EXPECT_EQ(0u, fromArchive);
  EXPECT_EQ("loose a", ReadAll(&reader));
  EXPECT_EQ(kFileNotFound,
            U(OpenArchiveContentInMode(1, &reader, "CDFiles.arc", "b.png", nullptr)));
  // A number means something only within the archive, so even here 0 stands for the archive's
  // first member, a.txt, whose loose file is then opened.
  ASSERT_EQ(S_OK, OpenArchiveContentByIndexInMode(1, &reader, "CDFiles.arc", 0, &fromArchive));
  EXPECT_EQ("loose a", ReadAll(&reader));
  EXPECT_EQ(S_OK, ArchiveContentExistsInMode(1, "CDFiles.arc", "a.txt", nullptr));
  // The same absent loose file that the opener reports as kFileNotFound is a plain kNotFound here.
  EXPECT_EQ(kNotFound, U(ArchiveContentExistsInMode(1, "CDFiles.arc", "b.png", nullptr)));
  // A mode outside 0 to 2 is an error for each of the three calls, not a fallback to some default.
  EXPECT_EQ(U(E_FAIL), U(OpenArchiveContentInMode(3, &reader, "CDFiles.arc", "a.txt", nullptr)));
  EXPECT_EQ(U(E_FAIL), U(OpenArchiveContentByIndexInMode(3, &reader, "CDFiles.arc", 0, nullptr)));
  EXPECT_EQ(U(E_FAIL), U(ArchiveContentExistsInMode(3, "CDFiles.arc", "a.txt", nullptr)));
}

TEST_F(DataFileTest, ContentExistsAnswersAbsenceWithNotFound) {
  DWORD fromArchive = 7;
  root.write("data/CDFiles/loose-only.txt", "x");
  EXPECT_EQ(S_OK, ArchiveContentExists("CDFiles.arc", "loose-only.txt", &fromArchive));
  EXPECT_EQ(0u, fromArchive);
  EXPECT_EQ(S_OK, ArchiveContentExists("CDFiles.arc", "SUB\\C.png", &fromArchive));
  EXPECT_EQ(1u, fromArchive);
  fromArchive = 7;
  EXPECT_EQ(kNotFound, U(ArchiveContentExists("CDFiles.arc", "nowhere.txt", &fromArchive)));
  // Unlike the openers, which leave the flag alone on failure, this query has set it to 1 even
  // though nothing was found.
  EXPECT_EQ(1u, fromArchive);
  // An absent archive counts as an absent member, not as a failure to open a file.
  EXPECT_EQ(kNotFound, U(ArchiveContentExists("NoArchive.arc", "a.txt", nullptr)));
  EXPECT_EQ(S_OK, ArchiveHasMember(folder.c_str(), "CDFiles.arc", "a.txt"));
  // ArchiveHasMember looks in the archive alone, so the loose file that satisfied the query above
  // doesn't count.
  EXPECT_EQ(kNotFound, U(ArchiveHasMember(folder.c_str(), "CDFiles.arc", "loose-only.txt")));

  root.write("data/Broken.arc", "VPAX and more bytes");
  // An archive that exists but cannot be read is reported as broken, so callers can tell damage
  // from absence.
  EXPECT_EQ(kBroken, U(ArchiveHasMember(folder.c_str(), "Broken.arc", "a.txt")));
  EXPECT_EQ(kBroken, U(ArchiveContentExists("Broken.arc", "a.txt", nullptr)));
}

TEST_F(DataFileTest, LoosePathsOfMemberNames) {
  // One name pair with the result it must give. `path` is null where a failure is expected, and
  // empty where the result is the data folder itself.
  struct Case {
    const char* archive;
    const char* member;
    uint32_t expected;
    const char* path;  // below the data folder
  };
  // The walk starts in the archive's loose folder. For sub\wnd.arc that is sub\wnd, so ..\..\x
  // climbs two levels and ends at x in the data folder. From CDFiles the same two steps go one
  // level too far and are refused. Forward slashes separate parts too, and rooted names, drives
  // and shares are refused outright. Empty parts and parts of three dots are malformed and give
  // E_FAIL instead.
  const std::vector<Case> cases = {
      {"CDFiles.arc", "sub\\a.png", 0, "CDFiles\\sub\\a.png"},
      {"CDFiles.arc", "a\\..\\b.png", 0, "CDFiles\\b.png"},
      {"CDFiles.arc", "..\\x", 0, "x"},  // leaves the archive's folder for the data folder
      {"CDFiles.arc", ".\\x\\.", 0, "CDFiles\\x"},
      {"sub\\wnd.arc", "..\\..\\x", 0, "x"},
      {"CDFiles", "a", 0, "CDFiles\\a"},
      {"CDFiles.arc", "a\\\\b", U(E_FAIL), nullptr},
      {"CDFiles.arc", "a\\...\\b", U(E_FAIL), nullptr},
      // Names that would leave the data folder.
      {"CDFiles.arc", "..\\..\\secret.txt", kAccessDenied, nullptr},
      {"CDFiles.arc", "a/../../../secret.txt", kAccessDenied, nullptr},
      {"CDFiles.arc", "..", 0, ""},
      {"CDFiles.arc", "\\x", kAccessDenied, nullptr},
      {"CDFiles.arc", "/etc/passwd", kAccessDenied, nullptr},
      {"CDFiles.arc", "C:\\x", kAccessDenied, nullptr},
      {"CDFiles.arc", "C:x", kAccessDenied, nullptr},
      {"CDFiles.arc", "\\\\server\\share\\x", kAccessDenied, nullptr},
      {"..\\CDFiles.arc", "x", kAccessDenied, nullptr},
      {"\\abs\\CDFiles.arc", "x", kAccessDenied, nullptr},
      {"D:\\CDFiles.arc", "x", kAccessDenied, nullptr},
  };
  for (const Case& c : cases) {
    char out[MAX_PATH + 1] = "";
    // Only the path text is worked out; none of the files named in the table needs to exist.
    HRESULT hr = ResolveLoosePath(out, sizeof out, folder.c_str(), c.archive, c.member);
    EXPECT_EQ(c.expected, U(hr)) << c.archive << " " << c.member;
    if (c.path && SUCCEEDED(hr)) {
      std::string expected = folder + c.path;
      // A result that is a folder has no trailing backslash, while `folder` has one.
      if (!*c.path) expected.pop_back();  // the data folder itself
      EXPECT_EQ(expected, out) << c.member;
    }
  }
  // Eight bytes cannot hold even CDFiles\a, let alone the folder before it; a result that doesn't
  // fit is E_FAIL, not a cut path.
  char small[8];
  EXPECT_EQ(U(E_FAIL),
            U(ResolveLoosePath(small, sizeof small, folder.c_str(), "CDFiles.arc", "a")));
  EXPECT_EQ(U(E_INVALIDARG), U(ResolveLoosePath(nullptr, 10, folder.c_str(), "CDFiles.arc", "a")));

  char out[MAX_PATH + 1];
  // Member 2 is sub\c.png, so the stored name's own subfolder appears below CDFiles.
  ASSERT_EQ(S_OK, ResolveLoosePathByIndex(out, sizeof out, folder.c_str(), "CDFiles.arc", 2));
  EXPECT_EQ(folder + "CDFiles\\sub\\c.png", out);
  EXPECT_EQ(U(E_FAIL),
            U(ResolveLoosePathByIndex(out, sizeof out, folder.c_str(), "CDFiles.arc", 9)));
}

// A name from data never opens a file outside the data folder, loose or archive.
TEST_F(DataFileTest, OpenersRefuseNamesOutsideTheDataFolder) {
  CArchiveReader reader;
  // The refusal itself is reported. Had the search gone on to the archive, the absent member would
  // have given kBroken.
  EXPECT_EQ(kAccessDenied, U(OpenArchiveContent(&reader, "CDFiles.arc", "..\\..\\secret.txt")));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(kAccessDenied, U(ArchiveContentExists("CDFiles.arc", "..\\..\\secret.txt")));
  // The archive's own name is held to the same rule as the member's, also in the calls that never
  // look for a loose file.
  EXPECT_EQ(kAccessDenied, U(OpenArchiveMemberByName(&reader, folder.c_str(), "..\\x.arc", "a")));
  EXPECT_EQ(kAccessDenied, U(OpenArchiveMemberByIndex(&reader, folder.c_str(), "..\\x.arc", 0)));
  EXPECT_EQ(kAccessDenied, U(ArchiveHasMember(folder.c_str(), "..\\x.arc", "a")));

  // An archive whose stored member name climbs out: its loose file is refused
  // when the name is read from the archive.
  CVpakWriter w;
  // The placeholder has 16 characters, as many as ..\..\secret.txt. The name can thus be
  // overwritten in place while lengths and offsets in the archive stay valid.
  ASSERT_EQ(S_OK, w.AddBytes("aa\\bb\\secret.txt", "1", 1));
  ASSERT_EQ(S_OK, w.Write((folder + "evil.arc").c_str()));
  std::string bytes = root.read("data/evil.arc");
  const size_t name = 86;  // the name section of a one-member archive
  const std::string climbing = "..\\..\\secret.txt";
  // Names are stored XORed with 0x39, so the new one is encoded the same way: a dot, 0x2E, is
  // written as 0x17.
  for (size_t i = 0; i < climbing.size(); ++i)
    bytes[name + i] = static_cast<char>(climbing[i] ^ 0x39);
  // The name section ends with a CRC over its encoded bytes, high byte first. It is renewed so
  // that the archive still reads and the refusal below comes from the name, not from a damaged
  // section.
  WORD crc = Crc16Update(bytes.data() + name, climbing.size(), nullptr);
  bytes[name + climbing.size()] = static_cast<char>(crc >> 8);
  bytes[name + climbing.size() + 1] = static_cast<char>(crc);
  root.write("data/evil.arc", bytes);
  DWORD fromArchive = 7;
  // The plain call tries the loose file first, which means building a path from the climbing name;
  // that is where it stops.
  EXPECT_EQ(kAccessDenied, U(OpenArchiveContentByIndex(&reader, "evil.arc", 0, &fromArchive)));
  EXPECT_FALSE(reader.IsOpen());
  // The archive member itself is only a name and opens.
  ASSERT_EQ(S_OK, OpenArchiveContentByIndexInMode(0, &reader, "evil.arc", 0, &fromArchive));
  EXPECT_EQ("1", ReadAll(&reader));
}

TEST_F(DataFileTest, LooseFileSizeLimit) {
  const std::filesystem::path big = Loose("big.bin");
  root.write("data/big.bin", "");
  // The limit is exclusive: 0x10000000 bytes (256 MiB) is refused and one byte less, tested below,
  // is accepted.
  std::filesystem::resize_file(big, 0x10000000);  // sparse
  CArchiveReader reader;
  EXPECT_EQ(kBroken, U(OpenLooseFile(&reader, (folder + "big.bin").c_str())));
  EXPECT_FALSE(reader.IsOpen());
  std::filesystem::resize_file(big, 0x0FFFFFFF);
  ASSERT_EQ(S_OK, OpenLooseFile(&reader, (folder + "big.bin").c_str()));
  DWORD size = 0;
  ASSERT_EQ(S_OK, reader.GetSize(&size));
  EXPECT_EQ(0x0FFFFFFFu, size);
  // Releases the large file before the remaining calls and the clean-up of the folder.
  reader.Close();
  EXPECT_EQ(kFileNotFound, U(OpenLooseFile(&reader, (folder + "none.bin").c_str())));
  EXPECT_EQ(U(E_INVALIDARG), U(OpenLooseFile(nullptr, (folder + "big.bin").c_str())));
}

TEST_F(DataFileTest, DefinitionFilePrefersTheTextForm) {
  // The base has no extension; the function tries .def and .bin itself.
  const std::string base = folder + "skin";
  char out[MAX_PATH + 1];
  DWORD binary = 7;
  EXPECT_EQ(kFileNotFound, U(ResolveDefinitionFile(out, sizeof out, base.c_str(), &binary)));
  // When neither form exists, the flag keeps its old value.
  EXPECT_EQ(7u, binary);
  root.write("data/skin.bin", "DTFA");
  ASSERT_EQ(S_OK, ResolveDefinitionFile(out, sizeof out, base.c_str(), &binary));
  EXPECT_EQ(base + ".bin", out);
  EXPECT_EQ(1u, binary);
  // Both forms exist from here on, and the .def file wins; the flag drops back to 0 to say that
  // the text form was chosen.
  root.write("data/skin.def", "text;");
  ASSERT_EQ(S_OK, ResolveDefinitionFile(out, sizeof out, base.c_str(), &binary));
  EXPECT_EQ(base + ".def", out);
  EXPECT_EQ(0u, binary);
  char small[4];
  EXPECT_TRUE(FAILED(ResolveDefinitionFile(small, sizeof small, base.c_str(), &binary)));
  EXPECT_EQ(U(E_INVALIDARG),
            U(ResolveDefinitionFile(out, sizeof out, std::string(261, 'a').c_str(), &binary)));
  EXPECT_EQ(U(E_INVALIDARG), U(ResolveDefinitionFile(out, sizeof out, base.c_str(), nullptr)));
}

TEST_F(DataFileTest, FileExistsAndDataFolder) {
  EXPECT_TRUE(FileExists((folder + "CDFiles.arc").c_str()));
  // A folder exists on disk but is not a file, so the answer is false.
  EXPECT_FALSE(FileExists(folder.c_str()));
  EXPECT_FALSE(FileExists((folder + "none").c_str()));
  EXPECT_FALSE(FileExists(nullptr));

  std::string noSeparator = folder.substr(0, folder.size() - 1);
  ASSERT_TRUE(SetDataFolder(noSeparator.c_str()));
  // SetDataFolder adds the separator when it is absent, so code that appends names to the folder
  // can rely on it.
  EXPECT_EQ(folder, GetDataFolder());
  EXPECT_FALSE(SetDataFolder(std::string(300, 'a').c_str()));
  // A folder name that is too long is refused and the previous setting stays in force.
  EXPECT_EQ(folder, GetDataFolder());
}

TEST(ArchiveResults, MapToHResults) {
  // Pairs of archive result code and HRESULT. Only 0 is a success. Several codes share E_FAIL
  // (0x80004005), among them 24 and 0xFFFFFFFF at the end, so an unusual code still becomes a
  // failure. Others wrap a Win32 code: 22 gives 0x80070002, file not found.
  const std::vector<std::pair<DWORD, uint32_t>> table = {
      {0, 0},           {1, 0x80004005},         {2, 0x800704C7},  {3, 0x80004005},
      {4, 0x8007001E},  {5, 0x8007001D},         {6, 0x8007006E},  {7, 0x8007000E},
      {8, 0x80070057},  {9, 0x80004005},         {10, 0x8007049C}, {11, 0x8007049C},
      {12, 0x8007049C}, {13, 0x80004005},        {14, 0x80004005}, {15, 0x80004005},
      {16, 0x80070019}, {17, 0x80004005},        {18, 0x8007049C}, {19, 0x8007000D},
      {20, 0x80070005}, {21, 0x80070020},        {22, 0x80070002}, {23, 0x80070003},
      {24, 0x80004005}, {0xFFFFFFFF, 0x80004005}};
  for (const auto& [code, hr] : table) EXPECT_EQ(hr, U(ArchiveResultToHResult(code))) << code;
}

TEST(CombinePath, JoinsAndNormalises) {
  // `result` is 0 for success, 1 for a path that cannot be formed and 2 for a buffer that is too
  // small. `out` is null where there is no text to compare.
  struct Case {
    const char* base;
    const char* relative;
    int result;
    const char* out;
  };
  // Parts are resolved one at a time: b\..\c.png under C:\a enters b, leaves it and ends as
  // C:\a\c.png. Climbing from C:\a stops at C:\, which keeps its backslash, and a further step up
  // is an error; a relative base can shrink to nothing. A second path with a drive and backslash,
  // or a share, replaces the base. A part made of three or more dots is refused, but dots beside
  // other characters, as in ..b, are an ordinary name.
  const std::vector<Case> cases = {
      {"C:\\a\\b", "c.png", 0, "C:\\a\\b\\c.png"},
      {"C:\\a\\b\\", "..\\c", 0, "C:\\a\\c"},
      {"C:\\a", "b\\..\\c.png", 0, "C:\\a\\c.png"},
      {"C:\\a", ".\\b\\.", 0, "C:\\a\\b"},
      {"C:\\a", "b\\", 0, "C:\\a\\b\\"},
      {"C:\\a", "", 0, "C:\\a"},
      {"C:\\a", "..", 0, "C:\\"},
      {"C:\\a", "..\\..", 1, nullptr},
      {"C:\\", "..", 1, nullptr},
      {"", "..", 1, nullptr},
      {"a", "..", 0, ""},
      {"a", "b\\\\c", 1, nullptr},
      {"a\\\\b", "c", 1, nullptr},
      {"a", "...", 1, nullptr},
      {"a", "b\\....\\c", 1, nullptr},
      {"a", "..b\\c..", 0, "a\\..b\\c.."},
      {"C:\\a", "D:\\x\\y", 0, "D:\\x\\y"},
      {"C:\\a", "\\x", 0, "C:\\a\\x"},  // a single leading backslash appends
      {"\\\\srv\\share\\a", "..\\b", 0, "\\\\srv\\share\\b"},
      {"C:\\a", "\\\\srv\\share", 0, "\\\\srv\\share"},
      {"\\\\srv", "x", 0, "\\\\srv\\x"},
      {"\\tmp\\data\\", "CDFiles\\x", 0, "\\tmp\\data\\CDFiles\\x"},  // host-absolute base
      {"\\tmp", "..\\..", 1, nullptr},
      {"ab", "c:\\x", 0, "c:\\x"},
      {"a", "c:x", 0, "a\\c:x"},                  // no backslash after the colon: no drive
      {"a", "\x83\x5c\\x", 0, "a\\\x83\x5c\\x"},  // trail byte 0x5C is no separator
      {"a", "\x83\x5c", 0, "a\\\x83\x5c"},
  };
  for (const Case& c : cases) {
    char out[64] = "?";
    EXPECT_EQ(c.result, CombinePath(out, sizeof out, c.base, c.relative))
        << c.base << " + " << c.relative;
    // After a failure the contents of the buffer are not examined.
    if (c.out && c.result == 0) {
      EXPECT_STREQ(c.out, out) << c.base << " + " << c.relative;
    }
  }
  char out[8];
  EXPECT_EQ(0, CombinePath(out, 8, "ab", "cdef"));  // "ab\cdef" and its terminator
  EXPECT_STREQ("ab\\cdef", out);
  // One byte less leaves no room for the terminator: seven characters need eight bytes.
  EXPECT_EQ(2, CombinePath(out, 7, "ab", "cdef"));
  EXPECT_EQ(1, CombinePath(nullptr, 7, "ab", "cdef"));
}

TEST(PathParts, ExtensionAndFileName) {
  // Offsets are counted in bytes from the start of the text, since both functions return pointers
  // into it.
  struct Case {
    const char* text;
    size_t extension;  // offset, or npos for the end
    size_t name;
  };
  const size_t kEnd = std::string::npos;
  // The search for an extension covers the last part of the path. With a separator but no dot
  // after it, the result is that separator: dir.x\name gives 5, not the dot at 3. A lone leading
  // dot is no extension in .name, yet dir\.name gives 4. Where there are several dots the last one
  // counts, so a.b.c gives 3.
  const std::vector<Case> cases = {
      {"name", kEnd, 0},      {".name", kEnd, 0},    {"name.png", 4, 0},
      {"a.b.c", 3, 0},        {"dir.x\\name", 5, 6}, {"dir\\.name", 4, 4},
      {"a/b\\c.png", 5, 4},   {"\x83\x5c", kEnd, 0},  // one double-byte character
      {"a\\\x83\x5cx", 1, 2},                         // its trail byte is no separator
      {"", kEnd, 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    size_t end = text.size();
    // The end marker is replaced by the length of the text, because the function answers "no
    // extension" with a pointer to the terminator rather than null.
    EXPECT_EQ(c.extension == kEnd ? end : c.extension,
              static_cast<size_t>(FindExtension(c.text) - c.text))
        << text;
    EXPECT_EQ(c.name, static_cast<size_t>(FindFileNamePart(c.text) - c.text)) << text;
  }
  // Null in gives null out; the cast gives the literal a definite pointer type.
  EXPECT_EQ(nullptr, FindExtension(static_cast<const char*>(nullptr)));
  EXPECT_EQ(nullptr, FindFileNamePart(static_cast<const char*>(nullptr)));
}

// The log records of the readers name files as the error boxes do: the
// host's path, in the engine's text encoding, never the engine's form with
// backslashes. A data folder whose name is not ASCII shows the encoding as
// well. Readers of the layers: the data openers, the file handles the
// settings are read through, and the engine's user-defined characters.
TEST(DataFileLogRecords, NameFilesAsTheBoxesDo) {
  kptest::TempDir root;
  const std::filesystem::path hostFolder = root.path() / std::u8string(u8"データ");
  ASSERT_TRUE(std::filesystem::create_directory(hostFolder));
  char engineFolder[MAX_PATH];
  // Gives the same folder in the engine's form, used both to build the names passed in and, at the
  // end, as the text that no record may contain.
  ASSERT_TRUE(kp::platform::EnginePathFromHostPath(hostFolder.string().c_str(), engineFolder,
                                                   sizeof engineFolder));
  const std::string folder = std::string(engineFolder) + "\\";
  // The folder as the boxes show it: the host's path, its name in the
  // engine's text encoding.
  std::string shown;
  ASSERT_TRUE(kp::text::ConvertUtf8ToCp932(hostFolder.string() + "/", shown, true));
  // Checks the expected text against DisplayPath first, so a wrong expectation shows up here and
  // not as a record that can't be found.
  ASSERT_EQ(DisplayPath(folder.c_str()), shown);

  // Declared before `logEnd`, so it is destroyed after it: the log is shut down before its
  // directory goes away.
  kptest::TempDir logDir;
  ASSERT_TRUE(LogFileCreate((logDir.enginePath() + "kp.log").c_str()));
  // The destructor undoes the global state on every way out, including the early return of a
  // failed ASSERT, so later tests start without this log, data folder or failure note.
  struct LogEnd {
    ~LogEnd() {
      LogShutdown();
      SetDataFolder("");
      LetDataFileFailurePass();
    }
  } logEnd;
  ASSERT_TRUE(SetDataFolder(folder.c_str()));

  // Each case pairs a call that must fail, since the data folder is empty, with the fragment its
  // log record must contain.
  const struct {
    const char* reader;
    std::function<HRESULT()> read;
    std::string record;
  } kCases[] = {
      {"an archive member",
       [] {
         CArchiveReader reader;
         return OpenArchiveContent(&reader, "CDFiles.arc", "a.txt");
       },
       "error : \"" + shown + "CDFiles.arc\" (a.txt)"},
      {"a loose member",
       [] {
         CArchiveReader reader;
         return OpenArchiveContentInMode(1, &reader, "CDFiles.arc", "a.txt", nullptr);
       },
       "file=\"" + shown + "CDFiles/a.txt\""},
      {"the settings file",
       [&] {
         HANDLE file = INVALID_HANDLE_VALUE;
         return OpenFileHandle(&file, (folder + "system.bin").c_str(), true, false, false);
       },
       "file=\"" + shown + "system.bin\""},
      {"the user-defined characters", [&] { return InitUserDefinedChars(folder.c_str()); },
       "\"" + shown + "eudd.def\", \"" + shown + "eudd.bin\""},
  };
  // The calls run here, once each and before the log is read, so that their records are in the
  // file.
  for (const auto& c : kCases) EXPECT_TRUE(FAILED(c.read())) << c.reader;

  // The log is still open at this point; LogShutdown runs only when the test ends.
  const kptest::LogContents log = kptest::ReadLogFile(logDir.path() / "kp.log");
  ASSERT_TRUE(log.ok) << log.error;
  for (const auto& c : kCases) {
    // The fragment may stand in any record, since one failing call can log more than once and
    // other text may surround the name.
    bool found = false;
    for (const kptest::LogRecord& record : log.records)
      found = found || record.message.find(c.record) != std::string::npos;
    EXPECT_TRUE(found) << c.reader << ": " << c.record;
  }
  // `engineFolder` has no trailing backslash, so this finds the engine's form whatever follows the
  // folder's name.
  for (const kptest::LogRecord& record : log.records)
    EXPECT_EQ(record.message.find(engineFolder), std::string::npos) << record.message;
}

}  // namespace
