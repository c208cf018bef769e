// The text history: cutting texts into display lines, the capacity, the
// record numbers, committing, and the "TREC"/"TLIN" chunks byte for byte,
// round trips and refused chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/BackLogControl/TextRecord.h"
#include "Common/TextControl/TextChunkTestSupport.h"
#include "Common/TextControl/TextRubyInfoBuffer.h"

namespace {

using kptest::ChunkBytes;
using kptest::ChunkFile;

// The load tests tell two refusals apart: this code for bytes that are all there but do not fit
// the format, and the one below for data that ends too early. Both literals have the top bit set,
// so after the cast they are negative and FAILED() holds for them.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);
constexpr HRESULT kEndOfFile = static_cast<HRESULT>(0x80070026);

// Line records (u32 length, bytes) of a text.
std::vector<BYTE> Lines(const std::vector<std::string>& texts) {
  // Each text becomes its byte count, low byte first, then the bytes without a terminator: "ab"
  // gives 02 00 00 00 61 62. An empty text is just four zero bytes. The number of texts is not
  // stored, so callers pass it to AddText separately.
  std::vector<BYTE> out;
  for (const std::string& t : texts) {
    const DWORD n = static_cast<DWORD>(t.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(n >> (8 * i)));
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

// Records one text the way most tests need it: first the separator, then the lines.
// AddBlankLines(0) puts one blank line after an earlier text, which is why a one-line text adds
// two display lines to a history that already holds one. The fixed 5 and 9 are the faces of
// message and name lines, which the face test checks.
HRESULT Record(CTextRecord& r, const std::vector<std::string>& texts, DWORD voice = 0,
               bool hasName = false, const CTextRubyInfoBuffer* ruby = nullptr, LONG startLine = 0,
               LONG startColumn = 0) {
  const std::vector<BYTE> lines = Lines(texts);
  const HRESULT hr = r.AddBlankLines(0);
  if (FAILED(hr)) return hr;
  return r.AddText(lines.data(), static_cast<DWORD>(texts.size()), voice, 0, 5, 9, hasName, ruby,
                   startLine, startColumn);
}

// The index must be below GetLineCount(): GetLine returns null past the end, and the result is
// dereferenced here unchecked.
std::string Text(const CTextRecord& r, DWORD i) { return r.GetLine(i)->GetTextOrEmpty(); }

// Save writes committed lines only, so a test has to call ResetCursor() before this if its latest
// text is to appear in the bytes.
std::string Saved(ChunkFile& f, CTextRecord& r) {
  return f.Write([&](HANDLE h) { return r.Save(h); });
}
HRESULT LoadFrom(ChunkFile& f, const std::string& bytes, CTextRecord& r) {
  return f.Read(bytes, [&](HANDLE h) { return r.Load(h); });
}

// Without this call a record has no practical line limit (0xFFFFFFFF bytes), so texts are not cut
// into pieces. Tests that expect cutting or the dropping of old texts need it; the 1024-byte test
// leaves it out on purpose.
CTextRecord& Sized(CTextRecord& r) {
  r.SetCapacity(kTextHistoryCapacity);
  r.SetMaxLineBytes(kTextHistoryLineBytes);
  return r;
}

TEST(TextRecord, SourceLinesAreCutIntoDisplayLines) {
  const std::string lead = "\x82\xA0";  // a double-byte character
  struct Case {
    const char* name;
    std::string line;
    // Expected byte length of each display line, in order. With a limit of 72, a double-byte
    // character starting at offset 71 would be split, so the cut moves back to 71 and leaves 2 + 7
    // = 9 bytes. Starting at offset 70 it ends exactly at 72 and stays on the first line.
    std::vector<size_t> pieces;
  } cases[] = {
      {"fits", std::string(72, 'a'), {72}},
      {"80 single bytes", std::string(80, 'a'), {72, 8}},
      {"lead byte at byte 72", std::string(71, 'a') + lead + std::string(7, 'a'), {71, 9}},
      {"lead byte at byte 71", std::string(70, 'a') + lead + std::string(8, 'a'), {72, 8}},
      {"empty line", "", {0}},
  };
  for (const Case& c : cases) {
    CTextRecord r;
    Sized(r);
    ASSERT_EQ(Record(r, {c.line}), S_OK) << c.name;
    // The separator in front of the first text is dropped: the oldest line
    // always starts a text.
    ASSERT_EQ(r.GetLineCount(), c.pieces.size()) << c.name;
    // Offset in the source line where the next piece starts; comparing against consecutive slices
    // proves that cutting neither loses nor repeats a byte.
    size_t at = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const CTextLine* line = r.GetLine(static_cast<DWORD>(i));
      EXPECT_EQ(std::string(line->GetTextOrEmpty()), c.line.substr(at, c.pieces[i])) << c.name;
      EXPECT_EQ(line->GetKind(), i == 0 ? TEXT_LINE_FIRST : TEXT_LINE_FURTHER) << c.name;
      at += c.pieces[i];
    }
  }
}

TEST(TextRecord, NameLineFacesRecordNumbersAndRuby) {
  CTextRecord r;
  Sized(r);
  CTextRubyInfoBuffer ruby;
  // The name goes to the name window; the message starts at column 6 of page
  // line 3 and goes on on line 4. Line 5 is beyond the text.
  const STextRubyInfo onFirst{1, 3, 8, 1, 0, "x"}, onSecond{2, 4, 1, 1, 0, "yy"},
      beyond{3, 5, 2, 2, 0, "z"};
  ruby.Add(&onFirst);
  ruby.Add(&onSecond);
  ruby.Add(&beyond);
  ASSERT_EQ(Record(r, {"Name", "first", "second"}, 77, true, &ruby, 3, 6), S_OK);
  ASSERT_EQ(r.GetLineCount(), 3u);
  const CTextLine* name = r.GetLine(0);
  EXPECT_EQ(Text(r, 0), "Name");
  EXPECT_EQ(name->GetKind(), TEXT_LINE_FIRST);
  EXPECT_EQ(name->GetFaceId(), 9u);
  EXPECT_EQ(name->GetVoiceId(), 77u);
  // The counter starts at 1 and goes up before a text is stored, so the first text gets number 2.
  EXPECT_EQ(name->GetRecordNumber(), 2);
  EXPECT_EQ(name->GetReserved(), -1);
  EXPECT_EQ(r.GetLine(1)->GetKind(), TEXT_LINE_FURTHER);
  EXPECT_EQ(r.GetLine(1)->GetFaceId(), 5u);
  // Message line index 0 is page line 3 (its columns less the start column),
  // index 1 page line 4; the name line (index -1) gets none.
  std::vector<std::pair<int, STextRubyEntry>> seen;
  for (DWORD i = 0; i < 3; ++i)
    r.GetLine(i)->GetRuby().ForEachEntry([&](const STextRubyEntry& e) {
      seen.push_back({static_cast<int>(i), e});
    });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 1);
  EXPECT_EQ(seen[0].second.key, 1u);
  EXPECT_EQ(seen[0].second.line, 0);
  EXPECT_EQ(seen[0].second.column, 2);
  EXPECT_EQ(seen[1].first, 2);
  EXPECT_EQ(seen[1].second.key, 2u);
  EXPECT_EQ(seen[1].second.line, 0);
  EXPECT_EQ(seen[1].second.column, 1);

  // Face -1 draws with face 2.
  const std::vector<BYTE> lines = Lines({"m"});
  ASSERT_EQ(r.AddText(lines.data(), 1, 0, 0, 0xFFFFFFFFu, 0, false, nullptr, 0, 0), S_OK);
  EXPECT_EQ(r.GetLine(r.GetLineCount() - 1)->GetFaceId(), 2u);
}

TEST(TextRecord, CapacityKeepsWholeTextsAndLimitsAreChecked) {
  CTextRecord r;
  Sized(r);
  // Each round adds a separator, pieces of 72 and 8 bytes, and "b", so 400 rounds far exceed the
  // capacity and force old texts out.
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(Record(r, {std::string(80, 'a'), "b"}), S_OK);
    // Commits the text before the next one is added, so the checks below see the history after old
    // texts have made room.
    r.ResetCursor();
    EXPECT_LE(r.GetLineCount(), 499u);
    // Old texts have to go as a whole, together with the separator that would then come first;
    // otherwise the history would open in the middle of a text or with a blank line.
    EXPECT_EQ(r.GetLine(0)->GetKind(), TEXT_LINE_FIRST) << i;
  }
  // Texts of 4 lines: once full the history holds 499 lines at most.
  EXPECT_GE(r.GetLineCount(), 496u);

  CTextRecord small;
  EXPECT_EQ(small.SetMaxLineBytes(0), E_INVALIDARG);
  // A refused limit leaves the old one in place. The 1025-byte check below depends on this, since
  // a smaller limit would cut the text into pieces that fit.
  EXPECT_EQ(small.GetMaxLineBytes(), 0xFFFFFFFFu);
  EXPECT_EQ(small.SetCapacity(2), S_OK);
  // A capacity that is too small is raised to 4 and still reported as success.
  EXPECT_EQ(small.GetCapacity(), 4u);
  // 1025 bytes in one piece cannot be stored.
  const std::vector<BYTE> huge = Lines({std::string(1025, 'z')});
  EXPECT_EQ(small.AddText(huge.data(), 1, 0, 0, 0, 0, false, nullptr, 0, 0), E_INVALIDARG);
}

TEST(TextRecord, RecordNumber65536IsStoredAsZero) {
  CTextRecord r;
  Sized(r);
  const std::vector<BYTE> lines = Lines({"t"});
  // Here n is the number the text receives: the first gets 2 and the loop ends with 65535, so the
  // next call reaches 65536.
  for (DWORD n = 2; n < 65536; ++n)
    ASSERT_EQ(r.AddText(lines.data(), 1, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  ASSERT_EQ(r.AddText(lines.data(), 1, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  // The record's own counter is wider than 16 bits and goes on counting, while the line keeps only
  // the low 16 bits: 65536 becomes 0.
  EXPECT_EQ(r.GetRecordNumber(), 65536u);
  const CTextLine* last = r.GetLine(r.GetLineCount() - 1);
  EXPECT_EQ(last->GetRecordNumber(), 0);
  r.ResetCursor();
  ChunkFile f;
  const std::string bytes = Saved(f, r);
  // The last "TLIN" chunk: tag, voice, reserved, kind, then the record number.
  const size_t tag = bytes.rfind("TLIN");
  ASSERT_NE(tag, std::string::npos);
  // Tag, voice and reserved value take 4 bytes each, hence offset 12. The explicit length is
  // needed because the expected bytes contain zeros, at which the string would otherwise end.
  EXPECT_EQ(bytes.substr(tag + 12, 4), std::string("\x01\x00\x00\x00", 4));
}

TEST(TextRecord, ChunkBytesRoundTripAndWaitingTextLeftOut) {
  CTextRecord r;
  Sized(r);
  CTextRubyInfoBuffer ruby;
  const STextRubyInfo reading{4, 0, 1, 1, 0, "r"};
  ruby.Add(&reading);
  ASSERT_EQ(Record(r, {"ab"}, 0x1234, false, &ruby), S_OK);
  r.ResetCursor();
  ASSERT_EQ(Record(r, {"waiting"}), S_OK);  // not committed yet
  // The separator and the text itself; neither may show up in the saved bytes below.
  EXPECT_EQ(r.GetPendingLines(), 2u);

  const std::string expected = ChunkBytes()
                                   .Text("TREC", 4)
                                   .U16(2)
                                   .U32(1)
                                   .U32(1)
                                   .Crc()
                                   .Text("TLIN", 4)
                                   .U32(0x1234)
                                   .U32(0xFFFFFFFF)
                                   .U16(1)
                                   .U16(2)
                                   .U32(5)
                                   .U32(2)
                                   .Crc()
                                   .Text("ab", 2)
                                   .Crc()
                                   .Text("RUBY", 4)
                                   .U32(1)
                                   .Crc()
                                   .U16(0)
                                   .U16(1)
                                   .U16(1)
                                   .U16(0)
                                   .U32(4)
                                   .U32(1)
                                   .Text("r", 1)
                                   .Crc()
                                   .str();
  ChunkFile f;
  const std::string bytes = Saved(f, r);
  EXPECT_EQ(bytes, expected);

  CTextRecord back;
  Sized(back);
  ASSERT_EQ(LoadFrom(f, bytes, back), S_OK);
  EXPECT_EQ(back.GetLineCount(), 1u);
  EXPECT_EQ(Text(back, 0), "ab");
  EXPECT_EQ(back.GetPendingLines(), 0u);
  EXPECT_EQ(back.GetCommittedRecordNumber(), 2u);
  // Both counters take the loaded number, so the next text added after a load would continue from
  // there.
  EXPECT_EQ(back.GetRecordNumber(), 2u);
  EXPECT_EQ(back.GetCommittedTextLines(), 1u);
  // Loaded lines save again as they were read.
  CTextRecord again;
  Sized(again);
  ASSERT_EQ(LoadFrom(f, Saved(f, back), again), S_OK);
  EXPECT_EQ(Text(again, 0), "ab");
  EXPECT_EQ(again.GetLine(0)->GetRuby().CountCommitted(), 1);
}

TEST(TextRecord, LongestLineSavesAndLoads) {
  CTextRecord r;
  // 1024 bytes is the longest piece that can be stored; one byte more is refused in the capacity
  // test. No line limit is set, so the text stays in one piece.
  const std::vector<BYTE> lines = Lines({std::string(1024, 'q')});
  ASSERT_EQ(r.AddText(lines.data(), 1, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  r.ResetCursor();
  ChunkFile f;
  CTextRecord back;
  ASSERT_EQ(LoadFrom(f, Saved(f, r), back), S_OK);
  EXPECT_EQ(back.GetLine(0)->GetText().GetLength(), 1024u);
}

TEST(TextRecord, BrokenChunksAreRefusedAndTheHistoryKept) {
  CTextRecord r;
  Sized(r);
  ASSERT_EQ(Record(r, {"one", "two"}, 3), S_OK);
  ASSERT_EQ(Record(r, {"three"}), S_OK);
  r.ResetCursor();
  ChunkFile f;
  const std::string chunk = Saved(f, r);

  CTextRecord kept;
  Sized(kept);
  // Left uncommitted on purpose: a refused load has to keep pending lines as well as committed
  // ones.
  ASSERT_EQ(Record(kept, {"kept"}), S_OK);
  const DWORD keptLines = kept.GetLineCount();
  // An ASSERT in here leaves only the lambda, not the test, so the loop goes on after a failure.
  // That is why each call passes the position in its message.
  auto expectKept = [&](const std::string& what) {
    ASSERT_EQ(kept.GetLineCount(), keptLines) << what;
    EXPECT_EQ(Text(kept, 0), "kept") << what;
    EXPECT_EQ(kept.GetPendingLines(), 1u) << what;
  };
  // Every byte is tried twice: once with a single bit flipped, and once as the length of a cut
  // file, from empty up to one byte short. A flip may give either error, but a cut must report the
  // end of the file.
  for (size_t byte = 0; byte < chunk.size(); ++byte) {
    std::string flipped = chunk;
    flipped[byte] = static_cast<char>(flipped[byte] ^ 0x10);
    const HRESULT hr = LoadFrom(f, flipped, kept);
    EXPECT_TRUE(hr == kBroken || hr == kEndOfFile) << "flip at " << byte;
    expectKept("flip at " + std::to_string(byte));
    EXPECT_EQ(LoadFrom(f, chunk.substr(0, byte), kept), kEndOfFile) << "cut at " << byte;
    expectKept("cut at " + std::to_string(byte));
  }
  std::string tag = chunk;
  tag[3] = 'D';
  EXPECT_EQ(LoadFrom(f, tag, kept), kBroken);
  // A line count past what the file can hold, under a sound CRC.
  const std::string many = ChunkBytes().Text("TREC", 4).U16(1).U32(0).U32(0x01000000).Crc().str();
  EXPECT_EQ(LoadFrom(f, many, kept), kEndOfFile);
  // A text length of 1025.
  const std::string longText = ChunkBytes()
                                   .Text("TREC", 4)
                                   .U16(1)
                                   .U32(0)
                                   .U32(1)
                                   .Crc()
                                   .Text("TLIN", 4)
                                   .U32(0)
                                   .U32(0)
                                   .U16(1)
                                   .U16(1)
                                   .U32(0)
                                   .U32(1025)
                                   .Crc()
                                   .Text("", 1025)
                                   .Crc()
                                   .Text("RUBY", 4)
                                   .U32(0)
                                   .Crc()
                                   .str();
  // The length is one above the 1024-byte maximum, and every section has its CRC, so the refusal
  // comes from the length and not from a checksum.
  EXPECT_EQ(LoadFrom(f, longText, kept), kBroken);
  expectKept("long text");
  // After all the refusals the same object still accepts the intact chunk, whose lines replace
  // "kept", the pending text included.
  ASSERT_EQ(LoadFrom(f, chunk, kept), S_OK);
  EXPECT_EQ(Text(kept, 0), "one");
}

TEST(TextRecord, BlankLinesFollowTheLastText) {
  CTextRecord r;
  const std::vector<BYTE> lines = Lines({"a", "b"});
  ASSERT_EQ(r.AddText(lines.data(), 2, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  const DWORD count = r.GetLineCount();
  // A count above zero is the total the text should reach, not the number of lines to add: asking
  // for 3 after 2 source lines adds 3 - 2 = 1 blank line.
  ASSERT_EQ(r.AddBlankLines(2), S_OK);  // the text had 2 source lines already
  EXPECT_EQ(r.GetLineCount(), count);
  ASSERT_EQ(r.AddBlankLines(3), S_OK);
  EXPECT_EQ(r.GetLineCount(), count + 1);
  EXPECT_EQ(r.GetLine(count)->GetKind(), TEXT_LINE_BLANK);
  r.Clear();
  EXPECT_EQ(r.GetLineCount(), 0u);
  EXPECT_EQ(r.GetRecordNumber(), 1u);
  EXPECT_EQ(r.GetLine(0), nullptr);
}

TEST(TextRecord, GlobalHistoryRecordsAndClears) {
  // The global history outlives a test, so it is emptied here and again at the end to keep tests
  // independent of their order.
  ClearTextHistory();
  ASSERT_EQ(SetTextHistoryLimits(), S_OK);
  EXPECT_EQ(GetTextHistory().GetCapacity(), 500u);
  EXPECT_EQ(GetTextHistory().GetMaxLineBytes(), 72u);
  const std::vector<BYTE> lines = Lines({"g"});
  ASSERT_EQ(BackLogRecordText(lines.data(), 1, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  EXPECT_EQ(GetTextHistory().GetLineCount(), 1u);
  // No AddBlankLines call is needed here: BackLogRecordText puts the separator in front of the
  // second text itself, which makes three lines in all.
  ASSERT_EQ(BackLogRecordText(lines.data(), 1, 0, 0, 0, 0, false, nullptr, 0, 0), S_OK);
  // The lines in order, each with its kind and record number as the two
  // 16-bit values.
  std::vector<std::pair<WORD, WORD>> values;
  for (auto it = TextHistoryBegin(); it != TextHistoryEnd(); ++it)
    values.emplace_back((*it)->GetFirstValue(), (*it)->GetSecondValue());
  // Index 2 is the second text, after the first text and the separator. Reading its number instead
  // of fixing it means the test only requires that the two texts have consecutive numbers; the
  // blank line has number 0.
  const WORD second = GetTextHistory().GetLine(2)->GetRecordNumber();
  const std::vector<std::pair<WORD, WORD>> expected = {
      {1, static_cast<WORD>(second - 1)}, {2, 0}, {1, second}};
  EXPECT_EQ(values, expected);
  EXPECT_TRUE(GetTextHistory().GetLine(0)->GetFlag0());
  EXPECT_FALSE(GetTextHistory().GetLine(0)->GetFlag1());
  EXPECT_TRUE(GetTextHistory().GetLine(1)->GetFlag1());
  ClearTextHistory();
  EXPECT_EQ(GetTextHistory().GetLineCount(), 0u);
  EXPECT_EQ(TextHistoryBegin(), TextHistoryEnd());
}

}  // namespace
