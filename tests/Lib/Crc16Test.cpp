// CRC-16 values, the raw-handle section functions and CAttachFileCRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/Crc16.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// Bit-at-a-time reference of the same CRC.
WORD ReferenceCrc(const BYTE* p, size_t n, WORD start) {
  // The register starts at the caller's value and the result gets no final XOR, so a CRC can be
  // continued by passing the last result back in as the start.
  unsigned crc = start;
  for (size_t i = 0; i < n; ++i) {
    // Each byte enters at the top, because the polynomial 0x1021 is applied from the high bit
    // down.
    crc ^= static_cast<unsigned>(p[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
    // The shifts push bits above the 16-bit register. They don't disturb the 0x8000 test, but they
    // must be gone before the value is returned or fed the next byte.
    crc &= 0xFFFFu;
  }
  return static_cast<WORD>(crc);
}

// Opens with share mode 0, so under Win32 rules a second open fails while the handle lives; the
// tests therefore close the writer before opening the reader. Failure is INVALID_HANDLE_VALUE, not
// null, and the caller closes the handle.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD creation) {
  return CreateFileA(path.c_str(), access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(Crc16, KnownValues) {
  // A null third argument means the CRC starts from 0 and only the return value carries it.
  EXPECT_EQ(Crc16Update("123456789", 9, nullptr), 0x31C3);
  EXPECT_EQ(Crc16Update("abc", 3, nullptr), 0x9DD6);
  EXPECT_EQ(Crc16Update(nullptr, 0, nullptr), 0);
  // Data followed by its own CRC, high byte first, leaves 0. From 0x9DD6 the byte 0x9D cancels the
  // top half, eight shifts turn 0x00D6 into 0xD600, and the byte 0xD6 cancels that.
  WORD running = 0x9DD6;
  const BYTE stored[2] = {0x9D, 0xD6};
  EXPECT_EQ(Crc16Update(stored, 2, &running), 0);
  EXPECT_EQ(running, 0);
  // Length 0 keeps the start value and stores it back.
  running = 0x1234;
  EXPECT_EQ(Crc16Update("x", 0, &running), 0x1234);
}

TEST(Crc16, MatchesBitwiseReferenceForEveryLengthAndAlignment) {
  // The fixed seed gives the same bytes and start values on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::vector<BYTE> data(300);
  for (auto& b : data) b = static_cast<BYTE>(rng());
  for (size_t offset = 0; offset < 8; ++offset) {
    // Lengths rise by one up to 40 and then by 37 (77, 114 and so on), which covers the short
    // cases closely and still reaches 299 at offset 0.
    for (size_t length = 0; length + offset <= data.size(); length += (length < 40 ? 1 : 37)) {
      WORD start = static_cast<WORD>(rng());
      WORD running = start;
      Crc16Update(data.data() + offset, length, &running);
      ASSERT_EQ(running, ReferenceCrc(data.data() + offset, length, start))
          << "offset " << offset << " length " << length;
    }
  }
  // Split anywhere: the running value carries over.
  WORD whole = Crc16Update(data.data(), data.size(), nullptr);
  // The sizes 7, 8 and 9 put the cut just before, on and just after an eight-byte boundary.
  for (size_t split : {1u, 7u, 8u, 9u, 150u}) {
    WORD running = 0;
    Crc16Update(data.data(), split, &running);
    Crc16Update(data.data() + split, data.size() - split, &running);
    EXPECT_EQ(running, whole);
  }
}

class Crc16Forms : public testing::TestWithParam<crc16::Form> {};

// Compares one form at a time with the table form, which the bitwise reference does not check here
// directly, and skips forms the processor cannot run.
TEST_P(Crc16Forms, EqualTheTableFormOnRandomLengthsAndAlignments) {
  const crc16::Form form = GetParam();
  if (!crc16::HasForm(form)) GTEST_SKIP() << "this processor lacks the form";
  std::mt19937 rng(11);
  // The 64 spare bytes keep the largest offset, 63, plus the longest length, 1 MiB, inside the
  // buffer.
  std::vector<BYTE> data((1u << 20) + 64);
  for (auto& b : data) b = static_cast<BYTE>(rng());
  std::uniform_int_distribution<size_t> offsets(0, 63);
  // Lengths around the form's own limits (its start, one and several
  // 128-byte steps, 16-byte tails) and spread up to a megabyte.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 1200; ++n) lengths.push_back(n);
  std::uniform_int_distribution<size_t> spread(0, 1u << 20);
  for (int i = 0; i < 200; ++i) lengths.push_back(spread(rng));
  lengths.push_back(1u << 20);
  for (size_t length : lengths) {
    const size_t offset = offsets(rng);
    const WORD start = static_cast<WORD>(rng());
    const BYTE* p = data.data() + offset;
    const WORD expected = crc16::UpdateByTable(start, p, length);
    ASSERT_EQ(crc16::UpdateWith(form, start, p, length), expected)
        << "offset " << offset << " length " << length << " start " << start;
    WORD running = start;
    // The general entry must agree with the table too, whichever way it computes the value.
    ASSERT_EQ(Crc16Update(p, length, &running), expected);
  }
  // An intact section followed by its stored CRC still leaves 0.
  const WORD crc = Crc16Update(data.data(), 5000, nullptr);
  // These two bytes overwrite random data, which is harmless only because the comparisons above
  // are finished.
  data[5000] = static_cast<BYTE>(crc >> 8);
  data[5001] = static_cast<BYTE>(crc);
  EXPECT_EQ(crc16::UpdateWith(form, 0, data.data(), 5002), 0);
}

// The last argument names the test instances. Whatever is not Carryless is labelled WideCarryless,
// so another form in the list needs a name of its own here: googletest requires unique names.
INSTANTIATE_TEST_SUITE_P(Forms, Crc16Forms,
                         testing::Values(crc16::Form::Carryless, crc16::Form::WideCarryless),
                         [](const testing::TestParamInfo<crc16::Form>& info) {
                           return info.param == crc16::Form::Carryless ? "Carryless"
                                                                       : "WideCarryless";
                         });

TEST(Crc16, ReadAndWriteWithCrcOverHandles) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "s.bin";
  HANDLE out = OpenPath(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  WORD crc = 0;
  ASSERT_TRUE(WriteWithCrc(out, "abc", 3, &crc));
  EXPECT_EQ(crc, 0x9DD6);
  // Leaves "abc12" in the file; the two bytes written without a CRC serve the later reads.
  ASSERT_TRUE(WriteWithCrc(out, "12", 2, nullptr));
  // A system failure (reading a write-only handle) stays the last error.
  char scratch[2];
  // Clearing the last error first ensures that the code checked below comes from this read.
  SetLastError(0);
  EXPECT_FALSE(ReadWithCrc(out, scratch, 2, &crc));
  const DWORD error = GetLastError();
  EXPECT_NE(error, 0u);
  EXPECT_NE(error, ERROR_HANDLE_EOF);
  // A failed read must leave the running CRC as it was.
  EXPECT_EQ(crc, 0x9DD6);
  CloseHandle(out);

  HANDLE in = OpenPath(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  crc = 0;
  ASSERT_TRUE(ReadWithCrc(in, buffer, 3, &crc));
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(crc, 0x9DD6);
  // No pointer: the bytes are read, no CRC is touched.
  ASSERT_TRUE(ReadWithCrc(in, buffer, 1, nullptr));
  EXPECT_EQ(buffer[0], '1');
  // Short read: false, nothing added, last error ERROR_HANDLE_EOF.
  SetLastError(0);
  // Four of the file's five bytes are consumed by now, so a request for four finds only one.
  EXPECT_FALSE(ReadWithCrc(in, buffer, 4, &crc));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_EQ(crc, 0x9DD6);
  CloseHandle(in);
}

TEST(AttachFileCRC, OneByteSectionRoundTrip) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "one.bin";
  HANDLE out = OpenPath(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  {
    // The section borrows the open handle: its scope ends first, and the test closes the handle
    // itself.
    CAttachFileCRC section(out);
    EXPECT_EQ(section.Write("Z", 1), 1u);
    EXPECT_TRUE(section.WriteCrc());
    // The stored CRC is not counted.
    EXPECT_EQ(section.GetCount(), 1u);
  }
  CloseHandle(out);
  const std::string bytes = dir.read("one.bin");
  ASSERT_EQ(bytes.size(), 3u);
  const WORD crc = Crc16Update("Z", 1, nullptr);
  EXPECT_EQ(static_cast<BYTE>(bytes[1]), crc >> 8);  // high byte first
  EXPECT_EQ(static_cast<BYTE>(bytes[2]), crc & 0xFF);

  HANDLE in = OpenPath(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  CAttachFileCRC section(in);
  char c = 0;
  EXPECT_EQ(section.Read(&c, 1), 1u);
  EXPECT_EQ(c, 'Z');
  EXPECT_TRUE(section.CheckCrc());
  EXPECT_EQ(section.GetCount(), 1u);
  CloseHandle(in);
}

TEST(AttachFileCRC, EverySingleBitFlipIsDetected) {
  const std::string payload = "section payload\x01\x02";
  std::string section = payload;
  const WORD crc = Crc16Update(payload.data(), payload.size(), nullptr);
  section += static_cast<char>(crc >> 8);
  section += static_cast<char>(crc & 0xFF);

  kptest::TempDir dir;
  // The section is 17 payload bytes plus 2 CRC bytes, so bits 0 to 151 are flipped in turn, 136
  // and up lying in the CRC. The extra round, 152, flips nothing and must pass.
  for (size_t bit = 0; bit <= section.size() * 8; ++bit) {
    std::string bytes = section;
    const bool flipped = bit < section.size() * 8;
    if (flipped) bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    const std::string path = dir.write("flip.bin", bytes).string();
    HANDLE in = OpenPath(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    CAttachFileCRC reader(in);
    std::vector<char> buffer(payload.size());
    // Reading in pieces of 5 and 12 bytes also shows that the CRC carries over between reads.
    reader.Read(buffer.data(), 5);
    reader.Read(buffer.data() + 5, static_cast<DWORD>(payload.size() - 5));
    EXPECT_EQ(reader.CheckCrc(), !flipped) << "bit " << bit;
    // The count goes by successful calls, not bytes: two reads of 17 bytes in total give 2.
    EXPECT_EQ(reader.GetCount(), 2u);
    CloseHandle(in);
  }
}

TEST(AttachFileCRC, ShortSectionThrowsHandleEof) {
  kptest::TempDir dir;
  const std::string path = dir.write("short.bin", "abcd").string();
  HANDLE in = OpenPath(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  CAttachFileCRC reader(in);
  char buffer[16];
  // Three bytes are read, yet the result is 1, so it is no byte count. One byte is left for the
  // next read.
  EXPECT_EQ(reader.Read(buffer, 3), 1u);
  try {
    reader.Read(buffer, 8);
    ADD_FAILURE() << "no throw";
  } catch (int32_t hr) {
    // This is the HRESULT form of Win32 error 38 (0x26), ERROR_HANDLE_EOF. It is thrown as a plain
    // int32_t, so a handler must catch that type.
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80070026u);
  }
  // The read that threw is not counted.
  EXPECT_EQ(reader.GetCount(), 1u);
  // The stored CRC cut short throws the same way.
  try {
    reader.CheckCrc();
    ADD_FAILURE() << "no throw";
  } catch (int32_t hr) {
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80070026u);
  }
  CloseHandle(in);
}
