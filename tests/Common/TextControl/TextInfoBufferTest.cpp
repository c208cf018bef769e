// The text attribute buffers: their chunks byte for byte, round trips,
// refused chunks (tags, flipped bits, cuts, counts), commits, merging and
// applying entries to a text field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/TextControl/TextCharDefColorInfoBuffer.h"
#include "Common/TextControl/TextChunkTestSupport.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/TextControl/TextFontInfoBuffer.h"
#include "Common/TextControl/TextHyperlinkInfoBuffer.h"
#include "Common/TextControl/TextIndentInfoBuffer.h"
#include "Common/TextControl/TextRubyInfoBuffer.h"

namespace {

using kptest::ChunkBytes;
using kptest::ChunkFile;

// kBroken is for a chunk whose bytes are there but whose tag, CRC or length is not acceptable,
// kEndOfFile for one that ends before what it announces.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);
constexpr HRESULT kEndOfFile = static_cast<HRESULT>(0x80070026);

// Some buffers have Save and Load, others Write and Read. The requires test picks the one that
// exists at compile time. The other branch is dropped only because it depends on a template
// parameter, so this cannot become a plain function.
template <class Buffer>
std::string Written(ChunkFile& f, const Buffer& b) {
  return f.Write([&](HANDLE h) {
    if constexpr (requires { b.Save(h, nullptr); })
      return b.Save(h, nullptr);
    else
      return b.Write(h, nullptr);
  });
}

// count, when given, receives the number of bytes read, not of entries.
template <class Buffer>
HRESULT ReadInto(ChunkFile& f, const std::string& bytes, Buffer* b, DWORD* count = nullptr) {
  return f.Read(bytes, [&](HANDLE h) {
    if constexpr (requires { b->Load(h, count); })
      return b->Load(h, count);
    else
      return b->Read(h, count);
  });
}

// Every bit flip and every cut of a chunk is refused and changes nothing.
template <class Buffer>
void ExpectRefusals(ChunkFile& f, const std::string& chunk, size_t kept) {
  for (size_t byte = 0; byte < chunk.size(); ++byte) {
    std::string flipped = chunk;
    // One bit in each byte is flipped, so tag, counts, data and CRCs are all hit in turn.
    flipped[byte] = static_cast<char>(flipped[byte] ^ 0x10);
    Buffer b;
    const HRESULT hr = ReadInto(f, flipped, &b);
    // The error depends on the byte hit. In the ruby chunk the last entry's text length of 0
    // becomes 16 with only its 2 CRC bytes left, so the read runs out before a CRC can be
    // compared. A flip in plain data is caught by the CRC.
    EXPECT_TRUE(hr == kBroken || hr == kEndOfFile) << "flip at " << byte;
    std::string cut = chunk.substr(0, byte);
    EXPECT_EQ(ReadInto(f, cut, &b), kEndOfFile) << "cut at " << byte;
  }
  // A failed read leaves the buffer as it was.
  Buffer b;
  // b is loaded once here and then goes through three failed reads, so writing it out at the end
  // must still give this chunk. An empty buffer would not show a loss.
  ASSERT_EQ(ReadInto(f, chunk, &b), S_OK);
  EXPECT_NE(ReadInto(f, chunk.substr(0, chunk.size() - 1), &b), S_OK);
  // A count past the bytes left, under a sound CRC, and another tag.
  const std::string tag = chunk.substr(0, 4);
  // The CRC is right, so the cause can only be the count: 268435456 entries with no bytes behind
  // them.
  EXPECT_EQ(ReadInto(f, ChunkBytes().Text(tag, 4).U32(0x10000000).Crc().str(), &b), kEndOfFile);
  EXPECT_EQ(ReadInto(f, ChunkBytes().Text("XXXX", 4).U32(0).Crc().str(), &b), kBroken);
  EXPECT_EQ(Written(f, b), chunk);
  (void)kept;
}

TEST(TextInfoBuffer, RubyChunkBytesRoundTripAndRefusals) {
  ChunkFile f;
  CTextRubyInfoBuffer ruby;
  // The key, 7 here, comes first in the struct but after the four 16-bit values in the chunk. A
  // null text makes a removal entry, written with length 0.
  const STextRubyInfo one{7, 1, 2, 3, 0x11, "ab"}, removal{9, 0, 0, 0, 0, nullptr},
      pending{8, 0, 0, 1, 0, "zz"};
  ASSERT_EQ(ruby.Add(&one), S_OK);
  ASSERT_EQ(ruby.Add(&removal), S_OK);
  ASSERT_EQ(ruby.CommitAll(), S_OK);
  ASSERT_EQ(ruby.Add(&pending), S_OK);  // uncommitted: not written
  // The header and each entry carry a CRC of their own, 2 bytes long. The header takes 10 bytes,
  // the first entry 16 + 2 + 2 and the second 16 + 0 + 2, which makes 48.
  const std::string expected = ChunkBytes()
                                   .Text("RUBY", 4)
                                   .U32(2)
                                   .Crc()
                                   .U16(1)
                                   .U16(2)
                                   .U16(3)
                                   .U16(0x11)
                                   .U32(7)
                                   .U32(2)
                                   .Text("ab", 2)
                                   .Crc()
                                   .U16(0)
                                   .U16(0)
                                   .U16(0)
                                   .U16(0)
                                   .U32(9)
                                   .U32(0)
                                   .Crc()
                                   .str();
  const std::string chunk = Written(f, ruby);
  EXPECT_EQ(chunk, expected);
  CTextRubyInfoBuffer back;
  DWORD bytes = 0;
  ASSERT_EQ(ReadInto(f, chunk, &back, &bytes), S_OK);
  EXPECT_EQ(bytes, chunk.size());
  // Entries that were read count as committed at once, so they can be written back without
  // CommitAll.
  EXPECT_EQ(back.CountCommitted(), 2);
  EXPECT_EQ(Written(f, back), chunk);
  ExpectRefusals<CTextRubyInfoBuffer>(f, chunk, 2);

  // A wrong tag and an oversized count or text.
  std::string other = chunk;
  other[0] = 'X';
  EXPECT_EQ(ReadInto(f, other, &back), kBroken);
  const std::string huge = ChunkBytes().Text("RUBY", 4).U32(0x10000000).Crc().str();
  EXPECT_EQ(ReadInto(f, huge, &back), kEndOfFile);
  // Length, text and CRC agree here. The entry is refused for being longer than 1024 bytes, the
  // same limit that Add keeps.
  const std::string longText = ChunkBytes()
                                   .Text("RUBY", 4)
                                   .U32(1)
                                   .Crc()
                                   .U16(0)
                                   .U16(0)
                                   .U16(1)
                                   .U16(0)
                                   .U32(1)
                                   .U32(1025)
                                   .Text("", 1025)
                                   .Crc()
                                   .str();
  EXPECT_EQ(ReadInto(f, longText, &back), kBroken);
  EXPECT_EQ(back.CountCommitted(), 2);
}

TEST(TextInfoBuffer, RubyOf1024BytesSavesLoadsAndApplies) {
  const std::string text(1024, 'B');
  CTextRubyInfoBuffer ruby;
  const STextRubyInfo ok{1, 0, 0, 1, 0, text.c_str()};
  ASSERT_EQ(ruby.Add(&ok), S_OK);
  const std::string longer(1025, 'B');
  const STextRubyInfo tooLong{1, 0, 0, 1, 0, longer.c_str()};
  EXPECT_EQ(ruby.Add(&tooLong), E_INVALIDARG);
  ruby.CommitAll();
  ChunkFile f;
  CTextRubyInfoBuffer back;
  ASSERT_EQ(ReadInto(f, Written(f, ruby), &back), S_OK);
  EXPECT_EQ(back.CountCommitted(), 1);
  EXPECT_EQ(ruby.ApplyTo(nullptr, 0, 0, 0, 0, 0, nullptr), E_INVALIDARG);
}

TEST(TextInfoBuffer, RubyMergeShiftAndRemoval) {
  CTextRubyInfoBuffer page, text;
  const STextRubyInfo a{1, 0, 0, 1, 0, "a"}, b{2, 1, 0, 1, 0, "b"};
  page.Add(&a);
  page.Add(&b);
  const STextRubyInfo clearAll{0, 0, 0, 0, 0, nullptr}, c{3, 0, 2, 1, 0, "c"};
  text.Add(&clearAll);
  text.Add(&c);
  // Entries are taken in order, so c, which follows clearAll, survives it. Merged entries arrive
  // uncommitted and would not be written before a commit.
  ASSERT_EQ(page.Merge(&text, 2, 5), S_OK);  // key 0 empties the page first
  EXPECT_EQ(page.GetCount(), 2u);            // the removal entry and "c"
  EXPECT_EQ(page.CountCommitted(), 0);
  CTextRubyInfoBuffer keyed;
  keyed.Add(&a);
  keyed.Add(&b);
  const STextRubyInfo removeOne{2, 0, 0, 0, 0, nullptr};
  CTextRubyInfoBuffer removals;
  removals.Add(&removeOne);
  ASSERT_EQ(keyed.Merge(&removals, 0, 0), S_OK);
  EXPECT_EQ(keyed.GetCount(), 2u);  // "a" and the removal entry
  // Key 0 is no wildcard here, unlike in a removal entry, so nothing goes. RemoveKey(1) then drops
  // a and leaves the removal entry for key 2.
  keyed.RemoveKey(0);
  EXPECT_EQ(keyed.GetCount(), 2u);
  keyed.RemoveKey(1);
  EXPECT_EQ(keyed.GetCount(), 1u);
  EXPECT_EQ(keyed.Assign(&keyed), E_INVALIDARG);
  EXPECT_EQ(keyed.Shift(1, 1), S_OK);
}

TEST(TextInfoBuffer, IndentAndLinkChunks) {
  ChunkFile f;
  CTextIndentInfoBuffer indents;
  const STextPosition p{3, 4};
  indents.Add(&p);
  // An indent that is not committed leaves just the header with count 0; the chunk is never left
  // out altogether.
  EXPECT_EQ(Written(f, indents), ChunkBytes().Text("INDT", 4).U32(0).Crc().str());
  indents.CommitAll();
  const std::string indentChunk = Written(f, indents);
  EXPECT_EQ(indentChunk, ChunkBytes().Text("INDT", 4).U32(1).Crc().U16(3).U16(4).Crc().str());
  ExpectRefusals<CTextIndentInfoBuffer>(f, indentChunk, 1);

  CTextHyperlinkInfoBuffer links;
  const BYTE payload[] = {1, 2, 3};
  const STextHyperlinkInfo link{5, 1, 2, 3, 10, 11, 3, payload};
  ASSERT_EQ(links.Add(&link), S_OK);
  // A length of 3 without data is refused and adds nothing, so the chunk below holds one link. A
  // length of 0 may go with a null pointer, as the last test does.
  const STextHyperlinkInfo noPayload{5, 1, 2, 3, 10, 11, 3, nullptr};
  EXPECT_EQ(links.Add(&noPayload), E_INVALIDARG);
  links.CommitAll();
  const std::string linkChunk = Written(f, links);
  EXPECT_EQ(linkChunk, ChunkBytes()
                           .Text("HYLK", 4)
                           .U32(1)
                           .Crc()
                           .U32(5)
                           .U16(1)
                           .U16(2)
                           .U16(3)
                           .U32(10)
                           .U32(11)
                           .U32(3)
                           .U8(1)
                           .U8(2)
                           .U8(3)
                           .Crc()
                           .str());
  ExpectRefusals<CTextHyperlinkInfoBuffer>(f, linkChunk, 1);
}

TEST(TextInfoBuffer, FontAndColourChunks) {
  ChunkFile f;
  CTextFontInfoBuffer fonts;
  EXPECT_EQ(Written(f, fonts), ChunkBytes().Text("FONT", 4).U32(0).Crc().str());
  const STextFontInfo change{-1, 1, 2, 3, 4, 0x123456, TEXT_COLOUR_DEFAULT};
  fonts.Add(&change);
  // This buffer has no commit step: entries are written as soon as they are added. The same change
  // twice stays two entries, 10 + 2 * 22 = 54 bytes.
  fonts.Add(&change);
  const std::string fontChunk = Written(f, fonts);
  EXPECT_EQ(fontChunk.size(), 10u + 22u * 2);
  EXPECT_EQ(fontChunk.substr(0, 32), ChunkBytes()
                                         .Text("FONT", 4)
                                         .U32(2)
                                         .Crc()
                                         .U32(0xFFFFFFFF)
                                         .U16(1)
                                         .U16(2)
                                         .U16(3)
                                         .U16(4)
                                         .U32(0x123456)
                                         .U32(0xFF000001)
                                         .Crc()
                                         .str());
  ExpectRefusals<CTextFontInfoBuffer>(f, fontChunk, 2);

  CTextCharDefColorInfoBuffer colours;
  const STextCharColourInfo committed{1, 2, 7}, pending{3, 4, 9};
  colours.Add(&committed);
  colours.Commit();
  colours.Add(&pending);
  const std::string colourChunk = Written(f, colours);
  EXPECT_EQ(colourChunk,
            ChunkBytes().Text("CDCl", 4).U32(1).Crc().U16(1).U16(2).U32(7).Crc().str());
  ExpectRefusals<CTextCharDefColorInfoBuffer>(f, colourChunk, 1);
}

TEST(TextInfoBuffer, SizeAndColourCodes) {
  // The sizes passed in are 100 and 60. Codes 1, 4 and 7 give 25, 100 and 300, 0xFFFE gives the
  // first size as it is and 0xFFFD the second.
  const struct {
    WORD code;
    bool ok;
    WORD size;
  } kSizes[] = {{1, true, 25},       {4, true, 100},    {7, true, 300}, {0xFFFD, true, 60},
                {0xFFFE, true, 100}, {0xFFFF, true, 0}, {0, false, 0},  {8, false, 0}};
  for (const auto& c : kSizes) {
    // The 99 shows that the output is written even for a refused code. Since 0xFFFF succeeds with
    // 0 as well, a caller has to go by the return value, not the size.
    WORD size = 99;
    EXPECT_EQ(ResolveFontSize(&size, 100, 60, c.code), c.ok) << c.code;
    EXPECT_EQ(size, c.size) << c.code;
  }
  // 0x00ABCDEF stands for itself, while 0xFF000001 and 0xFF000002 pick the first or second colour
  // passed in. A result of -1 comes both from the accepted 0xFF000000 and from refused codes.
  const struct {
    DWORD code;
    bool ok;
    LONG colour;
  } kColours[] = {{0x00ABCDEF, true, 0xABCDEF}, {0xFF000000, true, -1},  {0xFF000001, true, 0x111},
                  {0xFF000002, true, 0x222},    {0x01000000, false, -1}, {0xFF000003, false, -1}};
  for (const auto& c : kColours) {
    LONG colour = 5;
    EXPECT_EQ(ResolveFontColour(&colour, 0x111, 0x222, c.code), c.ok) << c.code;
    EXPECT_EQ(colour, c.colour) << c.code;
  }
}

using kptest::TextFieldTest;

TEST_F(TextFieldTest, BuffersApplyFromTheStartPosition) {
  Lay("AAAA\nAAAA");
  CTextFontInfoBuffer fonts;
  const STextFontInfo early{-1, 0, 0, 1, 0xFFFF, 0x000001, TEXT_COLOUR_UNCHANGED},
      late{-1, 1, 1, 2, 0xFFFF, TEXT_COLOUR_ALTERNATIVE, TEXT_COLOUR_UNCHANGED},
      bad{-1, 1, 0, 1, 0, 0, 0};
  fonts.Add(&early);
  fonts.Add(&late);
  ASSERT_EQ(fonts.Apply(&field, 1, 0, 16, 16, 3, 0xFFFFFF, 0, 0x00FF00), S_OK);
  EXPECT_EQ(field.Chars()[0]->m_baseColour, 0xFFFFFFu);  // before the start: skipped
  EXPECT_EQ(field.Chars()[6]->m_baseColour, 0x00FF00u);
  EXPECT_EQ(field.Chars()[7]->m_baseColour, 0x00FF00u);
  // Size code 0 is one that ResolveFontSize refuses, and a single such entry makes Apply return
  // E_FAIL.
  fonts.Add(&bad);
  EXPECT_EQ(fonts.Apply(&field, 1, 0, 16, 16, 3, 0xFFFFFF, 0, 0), E_FAIL);

  CTextIndentInfoBuffer indents;
  const STextPosition indent{1, 1};
  indents.Add(&indent);
  EXPECT_EQ(indents.ApplyTo(&field, 1, 2), S_OK);
  EXPECT_EQ(indents.ApplyTo(nullptr, 0, 0), E_INVALIDARG);

  CTextRubyInfoBuffer ruby;
  const STextRubyInfo r{1, 1, 0, 2, 0, "BB"};
  ruby.Add(&r);
  const STextCharStyle style = kptest::PlainStyle();
  // The entry was never committed and is applied all the same. Its flags of 0 reach the field as
  // TEXT_RUBY_RESTYLE, so the ruby takes the style of its base.
  ASSERT_EQ(ruby.ApplyTo(&field, 0, 0, kptest::kFieldFace, 16, 400, &style), S_OK);
  ASSERT_EQ(field.RubyGroups().size(), 1u);
  EXPECT_EQ(field.RubyGroups()[0].flags, TEXT_RUBY_RESTYLE);

  // Links are accepted and leave the field as it was.
  ASSERT_EQ(field.Update(false), S_OK);
  // The state is taken after the Update, when the ruby is laid out and the buffer valid, so a
  // change could only come from the links.
  const DWORD state = field.GetStateFlags();
  CTextHyperlinkInfoBuffer links;
  const STextHyperlinkInfo link{1, 0, 1, 2, 0, 0, 0, nullptr};
  ASSERT_EQ(links.Add(&link), S_OK);
  EXPECT_EQ(links.ApplyTo(&field, 0, 0), S_OK);
  EXPECT_EQ(field.GetStateFlags(), state);
  EXPECT_FALSE(buffer.IsInvalid());
  EXPECT_EQ(field.Chars().size(), 9u);
}

}  // namespace
