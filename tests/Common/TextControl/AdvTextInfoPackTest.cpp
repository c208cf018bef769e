// The message-state pack: its "ATxI" chunk byte for byte and the chunks that
// follow it, refused chunks (the pack stays as it was), committed content,
// Clear, the skin name, the text modes and the helpers of the scenario code.
#include <gtest/gtest.h>

#include <string>

#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/TextChunkTestSupport.h"
#include "Common/TextControl/TextTestSupport.h"

namespace {

using kptest::ChunkBytes;
using kptest::ChunkFile;

// Load answers this both for a wrong tag and for a wait mode out of range. A chunk that ends too
// early gives 0x80070026 instead, so callers can tell a short file from a damaged one.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);

std::string Saved(ChunkFile& f, const CAdvTextInfoPack& pack) {
  return f.Write([&](HANDLE h) { return pack.Save(h); });
}

HRESULT Loaded(ChunkFile& f, const std::string& bytes, CAdvTextInfoPack* pack) {
  return f.Read(bytes, [&](HANDLE h) { return pack->Load(h); });
}

// A pack with every saved field set and a committed line.
void Fill(CAdvTextInfoPack* pack) {
  pack->SetNameLine(true);
  pack->SetVoiceId(5);
  // A failed ASSERT returns from Fill only. The calling test goes on with a partly filled pack, so
  // the first failure reported is the one to look at.
  ASSERT_EQ(pack->SetSourcePosition(9, "scene01"), S_OK);
  // Stored as 0x42. Mode 2 alone allows neither the name nor skip display; the 0x40 bit gives the
  // name back, which the round trip checks after loading.
  pack->SetTextMode(2 | 0x40);
  pack->SetWaitMode(2);
  pack->SetCharColourId(3);
  pack->SetFontFace(-1);
  pack->MessageWindowPosition() = POINT{1, 2};
  pack->NameWindowPosition() = POINT{-1, 4};
  ASSERT_EQ(pack->SetSkinName("Normal"), S_OK);
  ASSERT_EQ(pack->Page().stream.AppendText("AB"), S_OK);
  const STextCharColourInfo colour{0, 0, 3};
  pack->Page().colours.Add(&colour);
  // Without this step the line would still be saved from, but a pack loaded from those bytes would
  // come up empty; see UncommittedTextLoadsEmpty.
  ASSERT_EQ(pack->Commit(), S_OK);
}

TEST(AdvTextInfoPack, ChunkBytesAndRoundTrip) {
  ChunkFile f;
  CAdvTextInfoPack pack;
  Fill(&pack);
  const std::string bytes = Saved(f, pack);
  // The offsets patched by the tests below come from this layout: the scenario name takes bytes 16
  // to 144, the text mode 145 to 148, the wait mode byte 149, the skin name 174 to 238 and the CRC
  // 239 and 240, 241 bytes in total.
  const std::string head = ChunkBytes()
                               .Text("ATxI", 4)
                               .U32(1)
                               .U32(5)
                               .U32(9)
                               .Text("scene01", 129)
                               .U32(0x42)
                               .U8(2)
                               .U32(3)
                               .U32(0xFFFFFFFF)
                               .U32(1)
                               .U32(2)
                               .U32(0xFFFFFFFF)
                               .U32(4)
                               .Text("Normal", 65)
                               .Crc()
                               .str();
  ASSERT_EQ(head.size(), 241u);
  EXPECT_EQ(bytes.substr(0, 241), head);
  EXPECT_EQ(bytes.substr(241, 4), "KBTS");
  // The eight buffers after the stream; the empty ones are 10 bytes each.
  const std::string tail = ChunkBytes()
                               .Text("RUBY", 4)
                               .U32(0)
                               .Crc()
                               .Text("RUBY", 4)
                               .U32(0)
                               .Crc()
                               .Text("HYLK", 4)
                               .U32(0)
                               .Crc()
                               .Text("HYLK", 4)
                               .U32(0)
                               .Crc()
                               .Text("FONT", 4)
                               .U32(0)
                               .Crc()
                               .Text("FONT", 4)
                               .U32(0)
                               .Crc()
                               .Text("INDT", 4)
                               .U32(0)
                               .Crc()
                               .Text("CDCl", 4)
                               .U32(1)
                               .Crc()
                               .U16(0)
                               .U16(0)
                               .U32(3)
                               .Crc()
                               .str();
  // Compared from the end, because the length of the stream's chunk is not fixed here. Seven empty
  // buffers of 10 bytes and the colour buffer of 10 + 8 + 2 make 90 bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

  CAdvTextInfoPack back;
  ASSERT_EQ(Loaded(f, bytes, &back), S_OK);
  // Saving the loaded pack again covers the saved fields, including those without a getter in this
  // test.
  EXPECT_EQ(Saved(f, back), bytes);
  EXPECT_TRUE(back.HasText());
  EXPECT_EQ(back.GetLastLineBytes(), 0u);  // zeroed by loading
  // The line sizes are not taken from the chunk; this call works them out from the loaded stream,
  // here 2 bytes and 2 characters for "AB".
  back.SyncLineInfo();
  EXPECT_EQ(back.GetLastLineBytes(), 2u);
  EXPECT_EQ(back.GetLastLineChars(), 2u);
  EXPECT_TRUE(back.IsNameAllowed());
  EXPECT_FALSE(back.IsSkipDisplay());
}

TEST(AdvTextInfoPack, RefusedChunksLeaveThePackAsItWas) {
  ChunkFile f;
  CAdvTextInfoPack pack;
  Fill(&pack);
  const std::string bytes = Saved(f, pack);
  CAdvTextInfoPack target;
  ASSERT_EQ(target.SetSkinName("Kept"), S_OK);
  // One target takes each attempt in turn, so anything a refused load left behind would still be
  // there for the checks after the loop. Byte 0 also gives the empty file, and the cuts stop one
  // byte short of the whole.
  for (size_t byte = 0; byte < bytes.size(); ++byte) {
    std::string flipped = bytes;
    flipped[byte] = static_cast<char>(flipped[byte] ^ 0x01);
    EXPECT_TRUE(FAILED(Loaded(f, flipped, &target))) << "flip at " << byte;
    EXPECT_TRUE(FAILED(Loaded(f, bytes.substr(0, byte), &target))) << "cut at " << byte;
  }
  EXPECT_STREQ(target.GetSkinName(), "Kept");
  EXPECT_FALSE(target.HasText());
  // A cut inside the head reports the end of the file.
  EXPECT_EQ(Loaded(f, bytes.substr(0, 100), &target), static_cast<HRESULT>(0x80070026));
  std::string tag = bytes;
  // The CRC covers the tag as well and is not renewed here, so this fixes the answer for a wrong
  // tag, not which of the two checks gives it.
  tag[3] = 'X';
  EXPECT_EQ(Loaded(f, tag, &target), kBroken);

  // A wait mode above 2 is damaged data, even with a sound CRC.
  std::string mode = bytes;
  mode[149] = 3;
  WORD crc = 0;
  // The CRC starts from 0, runs over the 239 bytes before it and is stored high byte first. It has
  // to be renewed after the patch, or the load would fail on the CRC and say nothing about the
  // wait mode.
  Crc16Update(mode.data(), 239, &crc);
  mode[239] = static_cast<char>(crc >> 8);
  mode[240] = static_cast<char>(crc);
  EXPECT_EQ(Loaded(f, mode, &target), kBroken);

  // Names without their terminator are cut at 128 and 64 characters.
  std::string names = bytes;
  // The whole 129-byte field is filled, its last byte included, so no terminator is left; the skin
  // name's 65 bytes are treated the same way.
  for (size_t i = 16; i < 145; ++i) names[i] = 'n';
  for (size_t i = 174; i < 239; ++i) names[i] = 's';
  crc = 0;
  Crc16Update(names.data(), 239, &crc);
  names[239] = static_cast<char>(crc >> 8);
  names[240] = static_cast<char>(crc);
  // Overlong names are shortened rather than refused, so this load succeeds and replaces "Kept".
  ASSERT_EQ(Loaded(f, names, &target), S_OK);
  EXPECT_EQ(std::string(target.GetScenarioName()), std::string(128, 'n'));
  EXPECT_EQ(std::string(target.GetSkinName()), std::string(64, 's'));
}

TEST(AdvTextInfoPack, UncommittedTextLoadsEmpty) {
  ChunkFile f;
  CAdvTextInfoPack pack;
  ASSERT_EQ(pack.Page().stream.AppendText("waiting"), S_OK);
  const STextRubyInfo ruby{1, 0, 0, 1, 0, "r"};
  pack.Page().textRuby.Add(&ruby);
  // HasText looks at the page as it stands, committed or not. Only after saving and loading does
  // the missing Commit show, and then the ruby is gone together with the text.
  EXPECT_TRUE(pack.HasText());
  CAdvTextInfoPack back;
  ASSERT_EQ(Loaded(f, Saved(f, pack), &back), S_OK);
  EXPECT_FALSE(back.HasText());
  EXPECT_EQ(back.Page().textRuby.GetCount(), 0u);
}

TEST(AdvTextInfoPack, ClearSkinNamesAndModes) {
  CAdvTextInfoPack pack;
  Fill(&pack);
  pack.Clear();
  // Clear takes the colour from 3 back to -1 and drops the text and the name line, while the skin
  // name and wait mode still read as Fill set them.
  EXPECT_EQ(pack.GetCharColourId(), -1);
  EXPECT_EQ(pack.GetFontFace(), -1);
  EXPECT_STREQ(pack.GetSkinName(), "Normal");
  EXPECT_EQ(pack.GetWaitMode(), 2);
  EXPECT_FALSE(pack.HasText());
  EXPECT_FALSE(pack.HasNameLine());

  EXPECT_EQ(pack.SetSkinName(std::string(64, 'k').c_str()), S_OK);
  // The saved field is 65 bytes with its terminator, so 64 characters are the limit. A longer name
  // is refused whole, and the name set before it stays.
  EXPECT_EQ(pack.SetSkinName(std::string(65, 'k').c_str()), E_INVALIDARG);
  EXPECT_EQ(std::string(pack.GetSkinName()), std::string(64, 'k'));
  EXPECT_EQ(pack.SetSkinName(nullptr), E_INVALIDARG);
  EXPECT_EQ(pack.SetSourcePosition(1, nullptr), E_INVALIDARG);

  // Mode 0 allows both, modes 1 and 2 neither. On top of mode 2, 0x20 gives back skip display and
  // 0x40 the name; 0x10 alone behaves like 0.
  const struct {
    DWORD mode;
    bool name, skip;
  } kModes[] = {{0, true, true},         {2, false, false}, {2 | 0x20, false, true},
                {2 | 0x40, true, false}, {1, false, false}, {0x10, true, true}};
  for (const auto& c : kModes) {
    pack.SetTextMode(c.mode);
    EXPECT_EQ(pack.IsNameAllowed(), c.name) << c.mode;
    EXPECT_EQ(pack.IsSkipDisplay(), c.skip) << c.mode;
  }
}

TEST(AdvTextInfoPack, ScenarioHelpers) {
  // This pack is a global that outlives the test, so what is set here is also seen by tests that
  // run later.
  CAdvTextInfoPack* pack = GetActiveTextInfoPack();
  ASSERT_EQ(pack, &g_AdvTextInfoPacks[0]);
  pack->SetCharColourId(4);
  kptest::LogLines log;
  // An index out of range logs one error and leaves the pack alone. Index 0 resets this pack, and
  // -1 reaches it too.
  ResetTextInfoPacks(3);
  EXPECT_EQ(log.Count("error"), 1);
  EXPECT_EQ(pack->GetCharColourId(), 4);
  ResetTextInfoPacks(0);
  EXPECT_EQ(pack->GetCharColourId(), -1);
  pack->SetCharColourId(4);
  ResetTextInfoPacks(-1);
  EXPECT_EQ(pack->GetCharColourId(), -1);
}

}  // namespace
