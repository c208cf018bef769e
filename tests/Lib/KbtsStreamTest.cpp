// The binary text script: appending texts and records, the mark, display
// widths, and the "KBTS" chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/TextControl/TextChunkTestSupport.h"
#include "Lib/app/Crc16.h"
#include "Lib/user/KbtsStream.h"
#include "win32/Win32.h"

namespace {

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);

// The lines of a stream as strings.
std::vector<std::string> Lines(const CKbtsStream& stream) {
  std::vector<std::string> out;
  const BYTE* record = stream.GetLines();
  for (DWORD i = 0; i < stream.GetLineCount(); ++i) {
    DWORD length = 0;
    std::memcpy(&length, record, 4);
    out.emplace_back(reinterpret_cast<const char*>(record + 4), length);
    record = SkipKbtsString(record);
  }
  return out;
}

std::vector<BYTE> Record(const std::string& text) {
  std::vector<BYTE> out(4 + text.size());
  EXPECT_EQ(KbtsWriteLineRecord(out.data(), static_cast<DWORD>(out.size()), text.c_str(), -1),
            S_OK);
  return out;
}

class KbtsChunkTest : public ::testing::Test {
 protected:
  std::string Write(const CKbtsStream& stream) {
    return m_files.Write([&](HANDLE file) { return stream.WriteChunk(file); });
  }
  HRESULT Read(const std::string& bytes, CKbtsStream& stream) {
    return m_files.Read(bytes, [&](HANDLE file) { return stream.ReadChunk(file); });
  }
  // Rewrites a value of the header or the body and closes both CRCs again.
  static void Patch32(std::string& bytes, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    Reclose(bytes, 0, 16);
    if (bytes.size() > 20) Reclose(bytes, 18, bytes.size() - 20);
  }
  static void Reclose(std::string& bytes, size_t from, size_t length) {
    const WORD crc = Crc16Update(bytes.data() + from, length, nullptr);
    bytes[from + length] = static_cast<char>(crc >> 8);
    bytes[from + length + 1] = static_cast<char>(crc);
  }

  kptest::ChunkFile m_files;
};

TEST(KbtsStream, TextsLinesAndTheMark) {
  CKbtsStream stream;
  EXPECT_EQ(stream.GetLineCount(), 0u);
  EXPECT_EQ(stream.GetLines(), nullptr);
  ASSERT_EQ(stream.AppendText("hello\nworld"), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"hello", "world"}));

  // Without a mark the next text replaces the last one.
  ASSERT_EQ(stream.AppendText("again"), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"again"}));

  // With a mark it continues the marked last line.
  ASSERT_EQ(stream.BeginRead(), S_OK);
  ASSERT_EQ(stream.AppendText(" more\nnext"), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"again more", "next"}));
  ASSERT_EQ(stream.AppendText("!"), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"again!"}));
  ASSERT_EQ(stream.RestoreMark(), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"again"}));
  EXPECT_EQ(stream.GetLength(), 4u + 4 + 5);

  // Records: the first continues the marked line, the others are new lines.
  std::vector<BYTE> records = Record("-a");
  const std::vector<BYTE> second = Record("b");
  records.insert(records.end(), second.begin(), second.end());
  ASSERT_EQ(stream.AppendRecords(2, records.data()), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"again-a", "b"}));

  stream.Rewind();
  EXPECT_EQ(stream.GetLineCount(), 0u);
  EXPECT_EQ(stream.GetLength(), 4u);
  stream.Release();
  EXPECT_EQ(stream.GetLength(), 0u);
  EXPECT_EQ(stream.GetLines(), nullptr);
  EXPECT_EQ(stream.BeginRead(), S_OK);  // a warning only
}

TEST(KbtsStream, TextLimitsAndDoubleByteCharacters) {
  CKbtsStream stream;
  EXPECT_EQ(stream.AppendText(std::string(1025, 'a').c_str()), E_INVALIDARG);
  EXPECT_EQ(stream.AppendText(std::string(1024, 'a').c_str()), S_OK);
  EXPECT_EQ(Lines(stream)[0].size(), 1024u);
  EXPECT_EQ(stream.AppendText(nullptr), E_INVALIDARG);

  // A lead byte takes the next byte with it, even a line feed ...
  ASSERT_EQ(stream.AppendText("\x82\n\n"), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"\x82\n", ""}));
  // ... and one that ends the text is dropped: nothing is read after the end.
  ASSERT_EQ(stream.AppendText("ab\x82"), S_OK);
  EXPECT_EQ(Lines(stream), (std::vector<std::string>{"ab"}));
  ASSERT_EQ(stream.AppendText("あ"), S_OK);
  EXPECT_EQ(CountKbtsLineChars(stream.GetLines()), 1);

  CKbtsStream limited(5);
  EXPECT_EQ(limited.AppendText("abcde"), S_OK);
  EXPECT_EQ(limited.AppendText("abcdef"), E_INVALIDARG);
}

TEST(KbtsStream, ReserveAndGrowth) {
  CKbtsStream stream;
  EXPECT_EQ(stream.Reserve(3), E_INVALIDARG);
  ASSERT_EQ(stream.Reserve(4), S_OK);
  EXPECT_EQ(stream.GetLength(), 4u);
  EXPECT_EQ(stream.BeginRead(), S_OK);  // no line: nothing past the count is read
  EXPECT_EQ(stream.GetMarkLastLength(), 0u);
  ASSERT_EQ(stream.AppendText("abc"), S_OK);
  EXPECT_EQ(stream.GetCapacity(), 256u);
  EXPECT_EQ(stream.Reserve(10), E_INVALIDARG);  // below the bytes in use
  for (int i = 0; i < 100; ++i) ASSERT_EQ(stream.AppendNewLine(), S_OK);
  EXPECT_EQ(stream.GetLineCount(), 101u);
  EXPECT_EQ(stream.GetCapacity() % 256, 0u);
  EXPECT_EQ(KbtsComputeSize(stream.GetLines() - 4), stream.GetLength());
}

TEST(KbtsStream, DisplayWidths) {
  struct Case {
    std::string bytes;
    INT32 width;
  };
  const Case cases[] = {
      {"", 0},
      {std::string("\x01\x10\x20", 3) + "abc", 4},  // code 1 and three characters
      {std::string("\x02\x01\x02\x03") + "x", 2},
      {std::string("\x03\x01", 2), 0},
      {std::string("\x02\x01\x02", 3), -1},  // parameters run past the end
      {std::string("\x01\x01", 2), -1},
      {"a\x82", -1},  // a lead byte without its trail byte
      {"あい", 2},
      {std::string("\x00\x1f", 2), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KbtsCountChars(reinterpret_cast<const BYTE*>(c.bytes.data()),
                             static_cast<DWORD>(c.bytes.size())),
              c.width)
        << c.bytes.size();
  EXPECT_EQ(CountKbtsLineChars(nullptr), 0);
  EXPECT_EQ(KbtsElementSize(reinterpret_cast<const BYTE*>("\x02")), 4u);

  BYTE small[6];
  EXPECT_EQ(KbtsWriteLineRecord(small, sizeof small, "abc", -1), E_INVALIDARG);
  EXPECT_EQ(KbtsWriteLineRecord(small, sizeof small, "abc", 2), S_OK);
  EXPECT_EQ(CountKbtsLineChars(small), 2);
  EXPECT_EQ(KbtsWriteLineRecord(nullptr, 10, "a", -1), E_INVALIDARG);
}

TEST_F(KbtsChunkTest, EmptyStreamsHaveNoBody) {
  CKbtsStream empty;
  const std::string bytes = Write(empty);
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes.substr(0, 4), "KBTS");
  CKbtsStream read;
  ASSERT_EQ(read.AppendText("old"), S_OK);
  ASSERT_EQ(Read(bytes, read), S_OK);
  EXPECT_EQ(read.GetLineCount(), 0u);
}

TEST_F(KbtsChunkTest, ThreeHundredLinesRoundTrip) {
  CKbtsStream stream;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(stream.AppendText(("line " + std::to_string(i) + "\n").c_str()), S_OK);
    ASSERT_EQ(stream.BeginRead(), S_OK);
  }
  ASSERT_EQ(stream.AppendText("tail after the mark"), S_OK);
  const std::string bytes = Write(stream);
  EXPECT_EQ(bytes.size(), 18u + stream.GetLength() + 2);

  // A stream that holds more than the chunk takes it all the same.
  CKbtsStream read;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(read.AppendText(std::string(1000, 'q').c_str()), S_OK);
    ASSERT_EQ(read.BeginRead(), S_OK);
  }
  ASSERT_GT(read.GetLength(), bytes.size());
  ASSERT_EQ(Read(bytes, read), S_OK);
  // The chunk comes back truncated to its mark: 300 lines and the empty one.
  const std::vector<std::string> lines = Lines(read);
  ASSERT_EQ(lines.size(), 301u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
  EXPECT_EQ(lines[300], "");
  EXPECT_EQ(read.GetMarkLines(), 301u);
  ASSERT_EQ(read.AppendText("next"), S_OK);
  EXPECT_EQ(Lines(read).back(), "next");
}

TEST_F(KbtsChunkTest, DamagedChunksLeaveTheStreamAsItWas) {
  CKbtsStream stream;
  ASSERT_EQ(stream.AppendText("ab\ncd"), S_OK);
  ASSERT_EQ(stream.BeginRead(), S_OK);
  const std::string good = Write(stream);

  CKbtsStream read;
  ASSERT_EQ(read.AppendText("keep"), S_OK);
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x08);
    EXPECT_TRUE(FAILED(Read(bad, read))) << "byte " << i;
    EXPECT_EQ(Lines(read), (std::vector<std::string>{"keep"})) << "byte " << i;
  }

  // Sound CRCs around unsound contents. Body: count at 18, line 1 at 22
  // (length 2), line 2 at 28 (length 2).
  struct Case {
    const char* what;
    size_t at;
    DWORD value;
  };
  const Case cases[] = {
      {"a record running past the body", 28, 3},         {"a count beyond the records", 18, 3},
      {"records not filling the body", 28, 1},           {"mark beyond the lines", 8, 3},
      {"marked line shorter than the mark says", 12, 3}, {"mark length without mark lines", 8, 0},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    Patch32(bad, c.at, c.value);
    EXPECT_EQ(Read(bad, read), kBroken) << c.what;
    EXPECT_EQ(Lines(read), (std::vector<std::string>{"keep"})) << c.what;
  }
  // A body length larger than the file is refused before it is allocated.
  std::string big = good;
  for (int i = 0; i < 4; ++i) big[4 + i] = static_cast<char>(0x7FFFFFF0u >> (8 * i));
  Reclose(big, 0, 16);
  EXPECT_EQ(Read(big, read), kBroken);
  // No body but a mark.
  std::string noBody = good.substr(0, 18);
  for (int i = 0; i < 4; ++i) noBody[4 + i] = 0;
  Reclose(noBody, 0, 16);
  EXPECT_EQ(Read(noBody, read), kBroken);
}

}  // namespace
