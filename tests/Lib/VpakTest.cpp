// Vpak archives: what the writer writes, the reader opens; every result code of
// the reader on archives broken in one place; layout 1 with its part files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Vpak.h"
#include "Lib/app/VpakWriter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// Tests build real archive files with CVpakWriter in a temporary folder, open them through the
// reader's functions, and compare result codes, member data and raw file bytes. The helpers at the
// top patch little-endian fields, recompute a section's CRC or flip one bit, so a test can load an
// intact file, damage one place and write it back. The fixture wraps opening by number and by
// name, reading through the returned handle and closing it again. Broken-archive tests run from
// tables of damage functions, each applied to a fresh copy of the intact bytes. Keeping archives
// open is a process-wide switch, so tests that turn it on must also turn it off.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned v = seed;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run.
    v = v * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat quickly; bit 0 simply
    // alternates. With seed 1 the first state is 0x41C67EA6, which gives the byte 0xC6.
    s[i] = static_cast<char>(v >> 16);
  }
  return s;
}

// Reads the rest of a member through the handle the reader handed out.
std::string ReadAll(HANDLE h, DWORD size) {
  // Reading starts wherever the handle stands, so a caller that has already consumed part of the
  // member must pass only the size that is left.
  std::string s(size, '\0');
  DWORD got = 0;
  // A size of 0 skips the read. A failed or incomplete read returns a marker text, which then
  // shows up in the caller's comparison instead of the expected data.
  if (size && (!ReadFile(h, s.data(), size, &got, nullptr) || got != size)) return "<short>";
  char extra;
  ReadFile(h, &extra, 1, &got, nullptr);
  return s;
}

// Stores the low byte first, as the archive's fields are laid out. The string must already reach
// past the field, since nothing here grows it.
void SetU16(std::string* b, size_t at, WORD v) {
  (*b)[at] = static_cast<char>(v);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}
void SetU32(std::string* b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
void SetU64(std::string* b, size_t at, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
// Starts at the highest byte and shifts down to the lowest. The BYTE cast matters: a char of 0x80
// or more could be negative, and its sign bits would overwrite the bytes already collected.
DWORD GetU32(const std::string& b, size_t at) {
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<BYTE>(b[at + i]);
  return v;
}
// Rewrites the CRC of the section [start, start + length) that follows it.
void Reseal(std::string* b, size_t start, size_t length) {
  // The CRC goes in high byte first, the opposite of the other fields. Resealing after a patch
  // gets the reader past its CRC check, so the test reaches the check on the value itself.
  WORD crc = Crc16Update(b->data() + start, length, nullptr);
  (*b)[start + length] = static_cast<char>(crc >> 8);
  (*b)[start + length + 1] = static_cast<char>(crc);
}
// XOR with 1 changes the byte whatever it held, so a damaged spot can never equal the original by
// chance.
void Flip(std::string* b, size_t at) { (*b)[at] = static_cast<char>((*b)[at] ^ 0x01); }

// A fixed moment with each field set to a different value, so swapped fields would show. The
// weekday agrees with the date: 15 May 2024 was a Wednesday, which is 3 when Sunday is 0.
SYSTEMTIME Stamp() {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 5;
  t.wDayOfWeek = 3;
  t.wDay = 15;
  t.wHour = 12;
  t.wMinute = 34;
  t.wSecond = 56;
  t.wMilliseconds = 789;
  return t;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own TempDir and file
// names can be reused between tests.
class VpakTest : public ::testing::Test {
 protected:
  // Joins without adding a separator, so it relies on enginePath() ending in one.
  std::string Path(const std::string& name) const { return dir.enginePath() + name; }

  // Writes a layout-0 archive of (name, bytes) members.
  std::string Write0(const std::string& file,
                     const std::vector<std::pair<std::string, std::string>>& members) {
    // Members are numbered in the order they are added, from 0. All of them get the same time
    // stamp and the same value, 0x12345678. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value; a failure is recorded and the path is still returned.
    CVpakWriter w;
    SYSTEMTIME t = Stamp();
    for (const auto& [name, bytes] : members)
      EXPECT_EQ(S_OK, w.AddBytes(name.c_str(), bytes.data(), bytes.size(), &t, 0x12345678));
    EXPECT_EQ(S_OK, w.Write(Path(file).c_str()));
    return Path(file);
  }

  DWORD OpenByIndex(const std::string& path, DWORD n, std::string* data = nullptr,
                    SVpakMemberInfo* info = nullptr, DWORD* count = nullptr) {
    // Preset to the invalid value, so the failure branch can check that a failed open hands out no
    // handle.
    HANDLE h = INVALID_HANDLE_VALUE;
    SVpakMemberInfo local;
    // The reader's info is needed here even if the caller does not want it, because its size says
    // how much ReadAll has to fetch.
    SVpakMemberInfo* i = info ? info : &local;
    DWORD r = VpakOpenMemberByIndex(&h, path.c_str(), n, count, i);
    if (r == VPAK_OK) {
      // Data is read only on request. This lets a test open a member whose header claims far more
      // bytes than the file has.
      if (data) *data = ReadAll(h, i->size);
      CloseHandle(h);
    } else {
      EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    }
    return r;
  }

  // Counterpart of OpenByIndex that goes through the name index. With findNumber false the info's
  // memberNumber comes back as -1.
  DWORD OpenByName(const std::string& path, const char* name, std::string* data = nullptr,
                   SVpakMemberInfo* info = nullptr, bool findNumber = false) {
    HANDLE h = INVALID_HANDLE_VALUE;
    SVpakMemberInfo local;
    SVpakMemberInfo* i = info ? info : &local;
    DWORD r = VpakOpenMemberByName(&h, path.c_str(), name, nullptr, i, findNumber);
    if (r == VPAK_OK) {
      if (data) *data = ReadAll(h, i->size);
      CloseHandle(h);
    }
    return r;
  }

  kptest::TempDir dir;
};

TEST_F(VpakTest, Layout0RoundTripIncludingEmptyAndLargeMembers) {
  // 5 MiB plus 3 bytes is an odd length, so reading or writing in blocks of an even size ends with
  // a partial block.
  const std::string big = Pattern(5 * 1024 * 1024 + 3, 1);
  const std::string path =
      Write0("t.arc", {{"first.txt", "hello"}, {"empty", ""}, {"sub\\big.bin", big}});

  DWORD count = 0;
  std::string data;
  SVpakMemberInfo info;
  ASSERT_EQ(VPAK_OK, OpenByIndex(path, 0, &data, &info, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ("hello", data);
  EXPECT_EQ(0, info.memberNumber);
  EXPECT_STREQ("first.txt", info.name);
  EXPECT_STREQ(path.c_str(), info.path);
  EXPECT_EQ(5u, info.size);
  EXPECT_EQ(0x12345678u, info.value);
  const SYSTEMTIME stamp = Stamp();
  // SYSTEMTIME is eight WORDs with no padding, so comparing its raw bytes is exact.
  EXPECT_EQ(0, std::memcmp(&info.time, &stamp, sizeof(SYSTEMTIME)));
  std::string raw = dir.read("t.arc");
  // dataPosition points at the first data byte; the 30-byte DATA header lies directly before it.
  EXPECT_EQ(0, raw.compare(info.dataPosition - 30, 4, "DATA"));
  EXPECT_EQ(0, raw.compare(info.dataPosition, 5, "hello"));

  // A member of size 0 yields a handle at the first byte after its header.
  HANDLE h = INVALID_HANDLE_VALUE;
  // Calls the reader directly, because OpenByIndex closes the handle before its position could be
  // looked at.
  ASSERT_EQ(VPAK_OK, VpakOpenMemberByIndex(&h, path.c_str(), 1, nullptr, &info));
  EXPECT_EQ(0u, info.size);
  LARGE_INTEGER zero{}, pos{};
  // Moving by 0 from the current position changes nothing and only reports where the handle
  // stands.
  ASSERT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
  EXPECT_EQ(static_cast<LONGLONG>(info.dataPosition), pos.QuadPart);
  CloseHandle(h);

  ASSERT_EQ(VPAK_OK, OpenByIndex(path, 2, &data, &info));
  EXPECT_EQ(big.size(), data.size());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 5 MiB strings on a mismatch.
  EXPECT_TRUE(data == big);
  EXPECT_STREQ("sub\\big.bin", info.name);
}

TEST_F(VpakTest, ByNameIgnoresAsciiCaseAndReportsTheNumberOnRequest) {
  const std::string path =
      Write0("t.arc", {{"b.png", "B"}, {"data.cd3", "D"}, {"a.png", "A"}, {"x\\y", "XY"}});
  std::string data;
  SVpakMemberInfo info;
  ASSERT_EQ(VPAK_OK, OpenByName(path, "Data.CD3", &data, &info));
  EXPECT_EQ("D", data);
  EXPECT_STREQ("data.cd3", info.name);
  // Without the findNumber flag the number is left at -1 rather than looked up.
  EXPECT_EQ(-1, info.memberNumber);

  // Name order differs from number order here: a.png is number 2 but sorts first, b.png is number
  // 0 but sorts second. Returning the place in the name index instead of the member number would
  // therefore fail.
  for (DWORD n = 0; n < 4; ++n) {
    SVpakMemberInfo byIndex, byName;
    ASSERT_EQ(VPAK_OK, OpenByIndex(path, n, nullptr, &byIndex));
    ASSERT_EQ(VPAK_OK, OpenByName(path, byIndex.name, nullptr, &byName, true));
    EXPECT_EQ(static_cast<INT>(n), byName.memberNumber) << byIndex.name;
    EXPECT_EQ(byIndex.dataPosition, byName.dataPosition);
  }
  EXPECT_EQ(VPAK_E_NO_MEMBER, OpenByName(path, "c.png"));  // sorts between two names
  EXPECT_EQ(VPAK_E_NO_MEMBER, OpenByName(path, "zzz"));
  // A name longer than the 260 characters a member can have is reported as not found, not as a bad
  // argument.
  EXPECT_EQ(VPAK_E_NO_MEMBER, OpenByName(path, std::string(300, 'a').c_str()));
  EXPECT_EQ(VPAK_OK, VpakFindMember(path.c_str(), "X\\Y"));
  EXPECT_EQ(VPAK_E_NO_MEMBER, VpakFindMember(path.c_str(), "x\\z"));

  // With a single entry the search starts and ends on the same record, so both a hit and a miss
  // are tried.
  const std::string one = Write0("one.arc", {{"only", "1"}});
  EXPECT_EQ(VPAK_OK, OpenByName(one, "ONLY"));
  EXPECT_EQ(VPAK_E_NO_MEMBER, OpenByName(one, "other"));
}

// The name index is sorted with the one compare of the engine (single-byte
// ASCII letters folded to upper case, other single bytes unsigned, double-byte
// characters as they stand), whatever the locale: '_' sorts after letters,
// CP932 bytes after ASCII, and trail bytes that look like letters keep their
// case (ア 83 41 before ソ 83 5C before ヂ 83 61).
TEST_F(VpakTest, NameIndexUsesTheAsciiFoldingOrder) {
  // Added out of order on purpose of the check below: only sorting by the writer can produce the
  // expected list. The data "v" plus the name ties each lookup to its member.
  const std::vector<std::string> names = {
      "_x",       "ax",       "B", "a",        "[", "Z", "\x93\xfa\x96\x7b",
      "\x83\x61", "\x83\x5c", "~", "\x83\x41", "0"};
  std::vector<std::pair<std::string, std::string>> members;
  for (const std::string& n : names) members.push_back({n, "v" + n});
  const std::string path = Write0("t.arc", members);
  for (const std::string& n : names) {
    std::string data;
    EXPECT_EQ(VPAK_OK, OpenByName(path, n.c_str(), &data)) << n;
    EXPECT_EQ("v" + n, data);
  }
  // Read the name index back: entry records in name order.
  std::string raw = dir.read("t.arc");
  const size_t n = names.size();
  // The name index starts at 36: 10 bytes of file header, 12 of archive record and 14 of DFNM
  // section come before it.
  ASSERT_EQ(0, raw.compare(36, 4, "NDIX"));
  std::vector<std::string> stored;
  for (size_t i = 0; i < n; ++i) {
    // Each name-index entry takes 8 bytes: a 2-byte tag, the 4-byte file position of the entry
    // record and a 2-byte CRC. Entry 1 thus starts at 48 and its position field at 50.
    DWORD entry = GetU32(raw, 40 + 8 * i + 2);
    // In the entry record the name length is a little-endian WORD at offset 6, and the name itself
    // starts at offset 10, after the record's CRC.
    WORD length = static_cast<WORD>(static_cast<BYTE>(raw[entry + 6]) |
                                    (static_cast<BYTE>(raw[entry + 7]) << 8));
    std::string name = raw.substr(entry + 10, length);
    // Names are stored with each byte XORed with 0x39; doing it again restores them. An 'a', 0x61,
    // is stored as 0x58.
    for (char& c : name) c = static_cast<char>(c ^ 0x39);
    stored.push_back(name);
  }
  // Folding to upper case is what puts '[' (0x5B) and '_' (0x5F) after 'Z' (0x5A); folding to
  // lower case would put them before the letters. A name that is a prefix of another comes first,
  // so "a" precedes "ax".
  const std::vector<std::string> expected = {
      "0",  "a", "ax",       "B",        "Z",        "[",
      "_x", "~", "\x83\x41", "\x83\x5c", "\x83\x61", "\x93\xfa\x96\x7b"};
  EXPECT_EQ(expected, stored);
}

// One member "m" of 4 bytes; the positions of its pieces in the file.
constexpr size_t kRecord = 10, kDfnm = 22, kNdix = 36, kNdixEntry = 40, kEdix = 48, kEdixEntry = 52,
                 kCadr = 60, kAddress = 64, kEntry = 76, kName = 86, kData = 89, kBytes = 119;

// One row of the table: the damage done to a copy of the intact archive and the code it must give.
// byName picks the way in, because damage to one index is noticed only by an open that reads that
// index.
struct CodeCase {
  const char* what;
  std::function<void(std::string*)> damage;
  bool byName;
  DWORD expected;
};

TEST_F(VpakTest, EveryResultCodeOfABrokenArchive) {
  Write0("base.arc", {{"m", "abcd"}});
  const std::string base = dir.read("base.arc");
  // The constants add up from the section sizes: 10 + 12 + 14 gives NDIX at 36; each index is 4 +
  // 8 bytes, giving 48 and 60; CADR is 4 + 12, so the entry record is at 76; its 10 bytes put the
  // name at 86; one character and a CRC put DATA at 89; 30 more lead to the data at 119. Checking
  // the tags first stops the test if the writer's layout moves, since the patches below would then
  // hit other fields.
  ASSERT_EQ(0, base.compare(kNdix, 4, "NDIX"));
  ASSERT_EQ(0, base.compare(kEdix, 4, "EDIX"));
  ASSERT_EQ(0, base.compare(kCadr, 4, "CADR"));
  ASSERT_EQ(0, base.compare(kData, 4, "DATA"));
  ASSERT_EQ(0, base.compare(kBytes, 4, "abcd"));
  ASSERT_EQ(kBytes + 4, base.size());

  const std::vector<CodeCase> cases = {
      {"intact, by number", [](std::string*) {}, false, VPAK_OK},
      {"intact, by name", [](std::string*) {}, true, VPAK_OK},
      {"magic", [](std::string* b) { Flip(b, 0); }, false, VPAK_E_FORMAT},
      {"version 1",
       [](std::string* b) {
         // Resealed, so the CRC is right and the version itself is refused. The next row changes
         // the version without resealing and gets the CRC code, which shows that the CRC is
         // checked before the version.
         SetU32(b, 4, 1);
         Reseal(b, 0, 8);
       },
       false, VPAK_E_VERSION},
      {"bit in version", [](std::string* b) { Flip(b, 4); }, false, VPAK_E_CRC},
      {"bit in header CRC", [](std::string* b) { Flip(b, 9); }, false, VPAK_E_CRC},
      {"ends inside the header", [](std::string* b) { b->resize(6); }, false, VPAK_E_READ},
      {"empty file", [](std::string* b) { b->clear(); }, false, VPAK_E_READ},
      {"record tag", [](std::string* b) { Flip(b, kRecord); }, false, VPAK_E_MALFORMED},
      {"member count 0",
       [](std::string* b) {
         // The member count sits 6 bytes into the record, after a 2-byte tag and the 4-byte
         // layout. An archive must have at least one member.
         SetU32(b, 16, 0);
         Reseal(b, kRecord, 10);
       },
       false, VPAK_E_MALFORMED},
      {"layout 3",
       [](std::string* b) {
         SetU32(b, 12, 3);
         Reseal(b, kRecord, 10);
       },
       false, VPAK_E_MALFORMED},
      {"layout 2 opened as an archive",
       [](std::string* b) {
         // Layout 2 is a known layout, unlike 3, but members cannot be opened from such a file
         // directly, so the code is FORMAT instead of MALFORMED.
         SetU32(b, 12, 2);
         Reseal(b, kRecord, 10);
       },
       false, VPAK_E_FORMAT},
      {"record CRC", [](std::string* b) { Flip(b, 21); }, false, VPAK_E_CRC},
      {"DFNM tag", [](std::string* b) { Flip(b, kDfnm); }, false, VPAK_E_MALFORMED},
      {"negative address-table position",
       [](std::string* b) {
         // Bit 63 is the sign bit of a 64-bit file position, so the value is rejected before
         // anything seeks to it.
         SetU64(b, 26, 1ull << 63);
         Reseal(b, kDfnm, 12);
       },
       false, VPAK_E_MALFORMED},
      {"DFNM CRC", [](std::string* b) { Flip(b, 35); }, false, VPAK_E_CRC},
      {"NDIX tag", [](std::string* b) { Flip(b, kNdix); }, true, VPAK_E_MALFORMED},
      {"EDIX tag", [](std::string* b) { Flip(b, kEdix); }, false, VPAK_E_MALFORMED},
      {"name-index entry tag", [](std::string* b) { Flip(b, kNdixEntry); }, true, VPAK_E_MALFORMED},
      {"name-index entry CRC", [](std::string* b) { Flip(b, kNdixEntry + 7); }, true, VPAK_E_CRC},
      {"number-index entry CRC", [](std::string* b) { Flip(b, kEdixEntry + 7); }, false,
       VPAK_E_CRC},
      {"entry record tag", [](std::string* b) { Flip(b, kEntry); }, false, VPAK_E_MALFORMED},
      {"name length 261",
       [](std::string* b) {
         // 260 is the longest name allowed, so 261 is refused from the length field alone.
         SetU16(b, kEntry + 6, 261);
         Reseal(b, kEntry, 8);
       },
       false, VPAK_E_MALFORMED},
      {"name length past the end",
       [](std::string* b) {
         // 260 passes the length check, but the name would run from 86 to 346 in a file of 123
         // bytes, so the read comes up short.
         SetU16(b, kEntry + 6, 260);
         Reseal(b, kEntry, 8);
       },
       false, VPAK_E_READ},
      {"entry record CRC", [](std::string* b) { Flip(b, kEntry + 9); }, false, VPAK_E_CRC},
      {"name CRC", [](std::string* b) { Flip(b, kName + 2); }, true, VPAK_E_CRC},
      {"CADR tag", [](std::string* b) { Flip(b, kCadr); }, false, VPAK_E_MALFORMED},
      {"address entry tag", [](std::string* b) { Flip(b, kAddress); }, false, VPAK_E_MALFORMED},
      {"address entry CRC", [](std::string* b) { Flip(b, kAddress + 11); }, false, VPAK_E_CRC},
      {"address slot far away",
       [](std::string* b) {
         // Offset 4 of the entry record selects the address entry. At 12 bytes per address entry,
         // slot 65535 lies 786420 bytes past the first one, far beyond the file.
         SetU16(b, kEntry + 4, 0xFFFF);
         Reseal(b, kEntry, 8);
       },
       false, VPAK_E_READ},
      {"member position past the end",
       [](std::string* b) {
         // Seeking past the end of a file is allowed, so position 1048576 fails only when the DATA
         // header is read. The next row's position does not fit a signed seek and fails earlier,
         // with the SEEK code.
         SetU64(b, kAddress + 2, 1u << 20);
         Reseal(b, kAddress, 10);
       },
       false, VPAK_E_READ},
      {"member position beyond any seek",
       [](std::string* b) {
         SetU64(b, kAddress + 2, ~0ull);
         Reseal(b, kAddress, 10);
       },
       false, VPAK_E_SEEK},
      {"DATA tag", [](std::string* b) { Flip(b, kData); }, false, VPAK_E_MALFORMED},
      {"DATA CRC", [](std::string* b) { Flip(b, kData + 29); }, false, VPAK_E_CRC},
      {"size 0x80000001",
       [](std::string* b) {
         // One more than the largest member size accepted, 0x80000000.
         SetU32(b, kData + 24, 0x80000001u);
         Reseal(b, kData, 28);
       },
       false, VPAK_E_MALFORMED},
      {"size 0x80000000",
       [](std::string* b) {
         // Opens successfully although the file holds 4 data bytes: the size is checked against
         // the limit, not against the file's length. The loop below requests no data, so nothing
         // tries to read 2 GiB.
         SetU32(b, kData + 24, 0x80000000u);
         Reseal(b, kData, 28);
       },
       false, VPAK_OK},
      {"huge member count, by number",
       [](std::string* b) {
         // The number index follows the name index, so its place depends on the count: 36 + 4 + 8
         // * 4294967295 is past 34 billion. The sum needs 64 bits; wrapped to 32 bits it would
         // land at 32, inside the file.
         SetU32(b, 16, 0xFFFFFFFFu);
         Reseal(b, kRecord, 10);
       },
       false, VPAK_E_READ},
      {"huge member count, by name",
       [](std::string* b) {
         // The name index itself stays at 36, but the search goes by the member count and soon
         // asks for an entry beyond the end of the file.
         SetU32(b, 16, 0xFFFFFFFFu);
         Reseal(b, kRecord, 10);
       },
       true, VPAK_E_READ},
      {"cut in the index", [](std::string* b) { b->resize(kEdix + 2); }, false, VPAK_E_READ},
      {"cut in the entry record", [](std::string* b) { b->resize(kEntry + 4); }, true, VPAK_E_READ},
      {"cut in the DATA header", [](std::string* b) { b->resize(kData + 10); }, false, VPAK_E_READ},
  };
  for (const CodeCase& c : cases) {
    // Works on a copy, so the damage of one case never reaches the next.
    std::string bytes = base;
    c.damage(&bytes);
    dir.write("case.arc", bytes);
    const std::string path = Path("case.arc");
    DWORD r = c.byName ? OpenByName(path, "m") : OpenByIndex(path, 0);
    EXPECT_EQ(c.expected, r) << c.what;
    if (c.byName && c.expected != VPAK_OK) {
      // VpakFindMember has to report the same code as opening by name for the same damage.
      EXPECT_EQ(c.expected, VpakFindMember(path.c_str(), "m")) << c.what;
    }
  }
}

// A failure leaves a trail: "error" where it happened, then "xr=%u" from
// every level that passes the code up.
// Kept archives give the same members as archives opened for each call;
// every member handle has a position of its own (a worker and the main thread
// may read two members of one archive at once); the kept file stays open
// until keeping ends.
TEST_F(VpakTest, KeptArchivesHandOutMembersWithPositionsOfTheirOwn) {
  const std::string path = Write0("kept.arc", {{"a", "first member"}, {"b", "second"}, {"c", ""}});
  struct Opened {
    DWORD result;
    SVpakMemberInfo info;
    HANDLE handle;
  };
  // Returns the handle still open; the caller has to close it.
  auto open = [&](DWORD n) {
    Opened o{};
    o.handle = INVALID_HANDLE_VALUE;
    o.result = VpakOpenMemberByIndex(&o.handle, path.c_str(), n, nullptr, &o.info);
    return o;
  };
  // The baseline: each member's info from an ordinary open, taken before keeping starts, for
  // comparison with the kept opens further down.
  Opened plain[3];
  for (DWORD n = 0; n < 3; ++n) {
    plain[n] = open(n);
    CloseHandle(plain[n].handle);
  }
  // Turns keeping off in its destructor. A failing ASSERT returns from the test at once, and
  // without this the switch would stay on for the tests that follow.
  struct Keeping {
    Keeping() { VpakKeepArchives(true); }
    ~Keeping() { VpakKeepArchives(false); }
  };
  // The optional lets the test end keeping at a chosen point with reset(). Building the object in
  // place matters: assigning a temporary would run that temporary's destructor and switch keeping
  // off right away.
  std::optional<Keeping> keeping(std::in_place);
  // Both members are open at the same time and are read in turns below. With a shared position,
  // the read through b would move a, and a's second read would not continue at "member".
  Opened a = open(0);
  Opened b = open(1);
  ASSERT_EQ(a.result, VPAK_OK);
  ASSERT_EQ(b.result, VPAK_OK);
  char bytes[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(a.handle, bytes, 6, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "first ");
  ASSERT_TRUE(ReadFile(b.handle, bytes, 3, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "sec");
  EXPECT_EQ(ReadAll(a.handle, 6), "member");
  EXPECT_EQ(ReadAll(b.handle, 3), "ond");
  CloseHandle(a.handle);
  CloseHandle(b.handle);
  // Reopens members already read through the kept file; positions, sizes and names must match the
  // baseline, so nothing left over from earlier reads may influence them.
  for (DWORD n = 0; n < 3; ++n) {
    Opened kept = open(n);
    ASSERT_EQ(kept.result, VPAK_OK);
    EXPECT_EQ(kept.info.dataPosition, plain[n].info.dataPosition);
    EXPECT_EQ(kept.info.size, plain[n].info.size);
    EXPECT_STREQ(kept.info.name, plain[n].info.name);
    CloseHandle(kept.handle);
  }
  EXPECT_EQ(VpakFindMember(path.c_str(), "B"), VPAK_OK);
  EXPECT_EQ(VpakFindMember(path.c_str(), "d"), VPAK_E_NO_MEMBER);
  EXPECT_EQ(OpenByIndex(Path("later.arc"), 0), VPAK_E_FILE_NOT_FOUND);  // a failed open is not kept
  Write0("later.arc", {{"x", "y"}});
  std::string data;
  EXPECT_EQ(OpenByIndex(Path("later.arc"), 0, &data), VPAK_OK);
  EXPECT_EQ(data, "y");
  // Kept open: no writer until keeping ends.
  EXPECT_EQ(
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);
  // The member handles were all closed above, so the kept file is what blocked the writer. The
  // same CreateFileA call now has to succeed.
  keeping.reset();
  HANDLE writer =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

TEST_F(VpakTest, EveryLevelThatPassesAFailureUpLogsItsCode) {
  Write0("base.arc", {{"m", "abcd"}});
  std::string bytes = dir.read("base.arc");
  // Offset 11 is the last byte of the 12-byte address entry: 2 of tag, 8 of position, 2 of CRC.
  Flip(&bytes, kAddress + 11);  // the address entry's CRC
  dir.write("case.arc", bytes);
  kptest::LogCapture log;
  ASSERT_EQ(VPAK_E_CRC, OpenByName(Path("case.arc"), "m"));
  // VpakReadEntry fails; VpakFindByName, the open's body and VpakOpenMember
  // pass the code up.
  ASSERT_FALSE(log.lines().empty());
  // The first line comes from the place that found the damage. It says "error" and carries no
  // "xr=", which is why three levels, not four, are counted below.
  EXPECT_NE(log.lines().front().find("error"), std::string::npos) << log.lines().front();
  EXPECT_EQ(log.Count("xr=11"), 3);
  // The same total for "xr=" with no number shows that no level replaced the code with another
  // one.
  EXPECT_EQ(log.Count("xr="), 3);

  kptest::LogCapture missing;
  EXPECT_EQ(VPAK_E_FILE_NOT_FOUND, OpenByIndex(Path("none.arc"), 0));
  EXPECT_TRUE(missing.Contains("file=\""));
  // 22 is the code for a missing file. Only two levels pass it up, because the failure happens
  // while opening, before any member lookup.
  EXPECT_EQ(missing.Count("xr=22"), 2u);
}

TEST_F(VpakTest, ResultCodesOfArgumentsNumbersAndFiles) {
  const std::string path = Write0("t.arc", {{"a", "1"}, {"b", "2"}});
  EXPECT_EQ(VPAK_OK, OpenByIndex(path, 1));
  // Two members have the numbers 0 and 1, so 2 is the first one out of range. The largest DWORD
  // gives the same code, so the check must not add to the number and wrap to 0.
  EXPECT_EQ(VPAK_E_INDEX, OpenByIndex(path, 2));
  EXPECT_EQ(VPAK_E_INDEX, OpenByIndex(path, 0xFFFFFFFFu));
  EXPECT_EQ(VPAK_E_ARGUMENT, VpakOpenMemberByIndex(nullptr, path.c_str(), 0, nullptr, nullptr));
  HANDLE h = INVALID_HANDLE_VALUE;
  EXPECT_EQ(VPAK_E_ARGUMENT,
            VpakOpenMemberByName(&h, path.c_str(), nullptr, nullptr, nullptr, false));
  EXPECT_EQ(VPAK_E_ARGUMENT, VpakOpenMemberByIndex(&h, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(VPAK_E_ARGUMENT, VpakFindMember(nullptr, "a"));

  EXPECT_EQ(VPAK_E_FILE_NOT_FOUND, OpenByIndex(Path("missing.arc"), 0));
  EXPECT_EQ(VPAK_E_PATH_NOT_FOUND, OpenByIndex(Path("nofolder\\x.arc"), 0));
  EXPECT_EQ(VPAK_E_FILE_NOT_FOUND, VpakFindMember(Path("missing.arc").c_str(), "a"));
  // A failure to open that is neither a missing file or folder, denied access nor a sharing
  // conflict gets the general code OPEN.
  EXPECT_EQ(VPAK_E_OPEN, OpenByIndex(dir.enginePath() + std::string(300, 'x'), 0));

  // Another handle holds the archive without read sharing.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // Share mode 0 forbids other opens. Without this handle the next check would find an ordinary
  // readable archive.
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(VPAK_E_SHARING, OpenByIndex(path, 0));
  CloseHandle(writer);
  EXPECT_EQ(VPAK_OK, OpenByIndex(path, 0));
}

TEST_F(VpakTest, AccessDeniedArchive) {
  // Root ignores permission bits, so chmod 0 would not stop the open and the expectation would
  // fail.
  if (geteuid() == 0) GTEST_SKIP() << "access denied cannot be tested as root";
  const std::string path = Write0("t.arc", {{"a", "1"}});
  ASSERT_EQ(0, chmod((dir.path() / "t.arc").c_str(), 0));
  EXPECT_EQ(VPAK_E_ACCESS_DENIED, OpenByIndex(path, 0));
  chmod((dir.path() / "t.arc").c_str(), 0644);
}

TEST_F(VpakTest, GetInfoReportsVersionAndRecord) {
  const std::string path = Write0("t.arc", {{"a", "1"}, {"b", "2"}, {"c", ""}});
  DWORD version = 0;
  SVpakArchiveRecord record;
  ASSERT_EQ(VPAK_OK, VpakGetInfo(path.c_str(), &version, &record));
  EXPECT_EQ(2u, version);
  EXPECT_EQ(0u, record.Layout());
  EXPECT_EQ(3u, record.memberCount);
  std::string raw = dir.read("t.arc");
  EXPECT_EQ(0, raw.compare(record.addressTablePosition, 4, "CADR"));
  // Both outputs are optional; with neither, the call still reports whether the archive can be
  // read.
  EXPECT_EQ(VPAK_OK, VpakGetInfo(path.c_str(), nullptr, nullptr));

  SetU32(&raw, 4, 1);
  Reseal(&raw, 0, 8);
  dir.write("v1.arc", raw);
  version = 0;
  EXPECT_EQ(VPAK_E_VERSION, VpakGetInfo(Path("v1.arc").c_str(), &version, &record));
  // The version is handed out even though it is refused, so a caller can tell which version the
  // file has.
  EXPECT_EQ(1u, version);
}

TEST_F(VpakTest, Layout1ReadsMembersFromNumberedPartFiles) {
  CVpakWriter w;
  ASSERT_EQ(S_OK, w.SetLayout(1));
  // The limit covers the part's headers too. Members 0 and 1 together would need 22 + 4 + 2 * 12 +
  // 2 * 30 + 40 + 70 = 220 bytes, so they are split. Member 8 alone has 280 bytes, over the limit,
  // and still gets a part to itself.
  ASSERT_EQ(S_OK, w.SetPartSize(200));
  std::vector<std::string> contents;
  for (int i = 0; i < 9; ++i) {
    contents.push_back(Pattern(40 + i * 30, static_cast<unsigned>(i)));
    std::string name = "m";
    name += std::to_string(i);
    name += ".bin";
    ASSERT_EQ(S_OK, w.AddBytes(name.c_str(), contents[i].data(), contents[i].size()));
  }
  const std::string path = Path("data.pak");
  ASSERT_EQ(S_OK, w.Write(path.c_str()));
  ASSERT_EQ(9u, w.GetPartPaths().size());  // 200 bytes hold one member each here
  EXPECT_EQ(Path("data000.pak"), w.GetPartPaths()[0]);

  SVpakArchiveRecord record;
  ASSERT_EQ(VPAK_OK, VpakGetInfo(path.c_str(), nullptr, &record));
  EXPECT_EQ(1u, record.Layout());
  EXPECT_STREQ("data", record.partBaseName);
  EXPECT_STREQ("pak", record.partExtension);
  // Three digits match the "000" in the first part's name.
  EXPECT_EQ(3, record.partDigitCount);

  // Opened for each call, then with the index and part files kept.
  for (const bool keep : {false, true, false}) {
    // The last pass runs with keeping off again, which also leaves no part file held open when one
    // is removed below.
    VpakKeepArchives(keep);
    for (DWORD n = 0; n < 9; ++n) {
      std::string data;
      SVpakMemberInfo info;
      ASSERT_EQ(VPAK_OK, OpenByIndex(path, n, &data, &info)) << n;
      EXPECT_TRUE(data == contents[n]) << n;
      // The path in the info names the part file that holds the data, not the index file that was
      // opened.
      EXPECT_STREQ(w.GetPartPaths()[n].c_str(), info.path);
      SVpakMemberInfo byName;
      ASSERT_EQ(VPAK_OK, OpenByName(path, info.name, &data, &byName, true));
      EXPECT_EQ(static_cast<INT>(n), byName.memberNumber);
      EXPECT_TRUE(data == contents[n]);
    }
  }
  // Member 7 lies in data007.pak.
  SVpakMemberInfo info;
  ASSERT_EQ(VPAK_OK, OpenByName(path, "M7.BIN", nullptr, &info));
  EXPECT_EQ(Path("data007.pak"), info.path);

  // A part file is not an archive of its own.
  EXPECT_EQ(VPAK_E_FORMAT, OpenByIndex(Path("data003.pak"), 0));
  // A missing part file.
  std::filesystem::remove(dir.path() / "data004.pak");
  // Only members stored in the removed part fail; member 5 still opens, because a part is opened
  // when one of its members is asked for.
  EXPECT_EQ(VPAK_E_FILE_NOT_FOUND, OpenByIndex(path, 4));
  EXPECT_EQ(VPAK_OK, OpenByIndex(path, 5));
}

// The index file's address table lies directly after its number index, and
// the member position read there is counted from the part's data area.
TEST_F(VpakTest, Layout1AddressTableFollowsTheNumberIndex) {
  CVpakWriter w;
  ASSERT_EQ(S_OK, w.SetLayout(1));
  ASSERT_EQ(S_OK, w.AddBytes("one", "first", 5));
  ASSERT_EQ(S_OK, w.AddBytes("two", "second", 6));
  ASSERT_EQ(S_OK, w.AddBytes("three", "third!", 6));
  const std::string path = Path("idx.vpak");
  ASSERT_EQ(S_OK, w.Write(path.c_str()));
  ASSERT_EQ(1u, w.GetPartPaths().size());

  std::string raw = dir.read("idx.vpak");
  // 22 bytes of header and archive record, 12 of fixed fields for the part names, 7 scrambled
  // characters and their 2-byte CRC: 43.
  const size_t ndix = 22 + 12 + (3 + 4) + 2;  // "idx" + "vpak"
  ASSERT_EQ(0, raw.compare(ndix, 4, "NDIX"));
  // Name index and number index each take a 4-byte tag and three 8-byte entries, 28 bytes, so the
  // address table starts at 43 + 56 = 99.
  const size_t cadr = ndix + 2 * (4 + 8 * 3);
  SVpakArchiveRecord record;
  ASSERT_EQ(VPAK_OK, VpakGetInfo(path.c_str(), nullptr, &record));
  EXPECT_EQ(cadr, record.addressTablePosition);
  ASSERT_EQ(0, raw.compare(cadr, 4, "CADR"));

  // The data-area positions: member 0 at 0, member 1 after 30 + 5 bytes.
  ULONGLONG second = 0;
  // Skips the CADR tag, the 12 bytes of member 0's entry and the 2-byte tag of member 1's, then
  // assembles the 8-byte position from its highest byte down.
  for (int i = 7; i >= 0; --i)
    second = (second << 8) | static_cast<BYTE>(raw[cadr + 4 + 12 + 2 + i]);
  EXPECT_EQ(35u, second);

  // Point member 0's address entry at member 1's data: the reader follows it.
  SetU64(&raw, cadr + 4 + 2, 35);
  // The CRC covers the 2-byte tag and the 8-byte position; without resealing, the reader would
  // stop with a CRC error.
  Reseal(&raw, cadr + 4, 10);
  dir.write("idx.vpak", raw);
  std::string data;
  ASSERT_EQ(VPAK_OK, OpenByIndex(path, 0, &data));
  // Member 0 is "one" with 5 bytes, yet 6 bytes come back: the size is taken from the DATA header
  // found at the new position.
  EXPECT_EQ("second", data);
}

TEST_F(VpakTest, Layout1BrokenIndexOrPartFiles) {
  CVpakWriter w;
  ASSERT_EQ(S_OK, w.SetLayout(1));
  ASSERT_EQ(S_OK, w.AddBytes("a", "A", 1));
  const std::string path = Path("d.pk");
  ASSERT_EQ(S_OK, w.Write(path.c_str()));
  const std::string index = dir.read("d.pk");
  const std::string part = dir.read("d000.pk");
  // In a part file the address table follows the archive record directly, at 22. With one member
  // the DATA header then starts at 22 + 4 + 12 = 38.
  ASSERT_EQ(0, part.compare(22, 4, "CADR"));

  // The damage function gets the index file first and the part file second; a case leaves alone
  // the one it does not name.
  struct Case {
    const char* what;
    std::function<void(std::string*, std::string*)> damage;
    DWORD expected;
  };
  const size_t names = 22 + 12;  // the scrambled base name and extension
  const std::vector<Case> cases = {
      {"intact", [](std::string*, std::string*) {}, VPAK_OK},
      {"digit count 11",
       [](std::string* i, std::string*) {
         // The fixed fields start at 22 with a 4-byte tag, then the lengths of base name and
         // extension at 26 and 28 and the digit count at 30; their CRC covers 10 bytes.
         SetU16(i, 30, 11);
         Reseal(i, 22, 10);
       },
       VPAK_E_MALFORMED},
      {"base name length 261",
       [](std::string* i, std::string*) {
         SetU16(i, 26, 261);
         Reseal(i, 22, 10);
       },
       VPAK_E_MALFORMED},
      {"base name CRC", [&](std::string* i, std::string*) { Flip(i, names + 3); }, VPAK_E_CRC},
      {"base name with a separator",
       [&](std::string* i, std::string*) {
         (*i)[names] = static_cast<char>('/' ^ 0x39);
         // "d" and "pk" are stored back to back and share one CRC over 3 bytes. The new character
         // was XORed with 0x39 so that it unscrambles to '/'. Part names are joined to the index
         // file's folder, so they must not bring a path of their own.
         Reseal(i, names, 3);
       },
       VPAK_E_MALFORMED},
      {"extension with a drive colon",
       [&](std::string* i, std::string*) {
         (*i)[names + 1] = static_cast<char>(':' ^ 0x39);
         Reseal(i, names, 3);
       },
       VPAK_E_MALFORMED},
      {"part version 1",
       [](std::string*, std::string* p) {
         SetU32(p, 4, 1);
         Reseal(p, 0, 8);
       },
       VPAK_E_VERSION},
      {"part layout 0",
       [](std::string*, std::string* p) {
         // The part's own record is checked as well: a file with layout 0 is an archive, not a
         // part, and is refused as one.
         SetU32(p, 12, 0);
         Reseal(p, 10, 10);
       },
       VPAK_E_FORMAT},
      {"part magic", [](std::string*, std::string* p) { Flip(p, 1); }, VPAK_E_FORMAT},
      {"part DATA CRC", [](std::string*, std::string* p) { Flip(p, 22 + 4 + 12 + 29); },
       VPAK_E_CRC},
      {"part cut before the data",
       [](std::string*, std::string* p) { p->resize(22 + 4 + 12 + 20); }, VPAK_E_READ},
  };
  for (const Case& c : cases) {
    // Both files are rewritten for each case, so damage to the part in one case cannot show up in
    // the next.
    std::string i = index, p = part;
    c.damage(&i, &p);
    dir.write("d.pk", i);
    dir.write("d000.pk", p);
    EXPECT_EQ(c.expected, OpenByIndex(path, 0)) << c.what;
  }
}

TEST(VpakNames, PartFileNames) {
  char out[kVpakMaxName + 1];
  // The folder comes from the index file's path, and the number is padded with zeros to the digit
  // count: 7 with three digits becomes 007.
  ASSERT_TRUE(VpakMakePartFileName(out, "data", "pak", 3, 7, "dir\\sub\\x.idx"));
  EXPECT_STREQ("dir\\sub\\data007.pak", out);
  // An empty extension also drops the dot.
  ASSERT_TRUE(VpakMakePartFileName(out, "data", "", 3, 7, "dir/x.idx"));
  EXPECT_STREQ("dir/data007", out);
  ASSERT_TRUE(VpakMakePartFileName(out, "data", "pak", 0, 7, "x.idx"));
  EXPECT_STREQ("data7.pak", out);
  // The digit count is a minimum; a longer number is written in full, not cut, so two parts cannot
  // end up with the same name.
  ASSERT_TRUE(VpakMakePartFileName(out, "data", "pak", 3, 12345, "x.idx"));
  EXPECT_STREQ("data12345.pak", out);
  // The trail byte 0x5C of a double-byte character is no separator.
  ASSERT_TRUE(VpakMakePartFileName(out, "d", "p", 2, 1, "a\\\x83\x5c.idx"));
  EXPECT_STREQ("a\\d01.p", out);
  // The whole path is one double-byte character, so there is no folder to put in front.
  ASSERT_TRUE(VpakMakePartFileName(out, "d", "p", 2, 1, "\x83\x5c"));
  EXPECT_STREQ("d01.p", out);
  EXPECT_FALSE(VpakMakePartFileName(out, nullptr, "p", 2, 1, "x"));
  EXPECT_FALSE(VpakMakePartFileName(out, "d", "p", 2, 1, nullptr));
  // The result would need 2 + 255 + 3 + 4 = 264 characters, and the call fails instead of cutting
  // the name short.
  EXPECT_FALSE(VpakMakePartFileName(out, std::string(255, 'b').c_str(), "pak", 3, 1, "x\\y"));
}

TEST(VpakNames, Win32ErrorsAndScramble) {
  // The inputs are Win32 error numbers: 2 file not found, 3 path not found, 5 access denied, 32
  // sharing violation, 87 invalid parameter.
  EXPECT_EQ(22u, VpakWin32ErrorToResult(2));
  EXPECT_EQ(23u, VpakWin32ErrorToResult(3));
  EXPECT_EQ(20u, VpakWin32ErrorToResult(5));
  EXPECT_EQ(21u, VpakWin32ErrorToResult(32));
  EXPECT_EQ(6u, VpakWin32ErrorToResult(87));
  char name[] = "abc";
  // XOR with a constant is its own inverse, so the same function scrambles and unscrambles, in
  // place and over exactly the given number of bytes.
  VpakUnscrambleName(name, 3);
  EXPECT_STRNE("abc", name);
  VpakUnscrambleName(name, 3);
  EXPECT_STREQ("abc", name);
}

TEST(VpakWriter, RefusesWhatAnArchiveCannotHold) {
  kptest::TempDir dir;
  CVpakWriter w;
  // The reader knows layout 2 in a file's record, but it cannot be chosen for an archive to write.
  EXPECT_EQ(E_INVALIDARG, w.SetLayout(2));
  EXPECT_EQ(E_INVALIDARG, w.SetPartSize(0));
  EXPECT_EQ(E_INVALIDARG, w.Write((dir.enginePath() + "empty.arc").c_str()));  // no members
  for (const char* bad : {"", "\\x", "C:\\x", "C:x", "a\\\\b", "a\\", ".", "..\\x", "a\\..\\b",
                          "a\\...", "a/b", "tab\there", "\x83"}) {
    // The check and the writer must agree on each name. Refused are empty names, absolute or drive
    // paths, empty folder parts, parts made only of dots, '/', control characters, and a
    // double-byte lead byte with no trail byte.
    EXPECT_FALSE(VpakIsSafeMemberName(bad)) << bad;
    EXPECT_EQ(E_INVALIDARG, w.AddBytes(bad, "x", 1)) << bad;
  }
  // The limit is 260 characters, the same one the reader applies to stored names.
  EXPECT_FALSE(VpakIsSafeMemberName(std::string(261, 'a').c_str()));
  EXPECT_TRUE(VpakIsSafeMemberName(std::string(260, 'a').c_str()));
  for (const char* good : {"a", "sub\\a.png", ".hidden", "a..b", "\x83\x5c\\x"})
    EXPECT_TRUE(VpakIsSafeMemberName(good)) << good;

  ASSERT_EQ(S_OK, w.AddBytes("Name.txt", "x", 1));
  // Lookups ignore ASCII case, so two names that differ only in case could not be told apart and
  // the second is refused.
  EXPECT_EQ(E_INVALIDARG, w.AddBytes("NAME.TXT", "y", 1));
  static const char kByte = 0;
  // Only one byte stands behind the pointer, so the size, one above the limit, must be refused
  // before any data is read.
  EXPECT_NE(S_OK, w.AddBytes("huge", &kByte, 0x80000001ull));
  EXPECT_NE(S_OK, w.AddFile("missing", (dir.enginePath() + "nothing").c_str()));
  // None of the refused calls left a member behind; only "Name.txt" counts.
  EXPECT_EQ(1u, w.GetMemberCount());
}

}  // namespace
