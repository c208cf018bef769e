// The sprite section of a slot save: written in name order field by field,
// read back into the game-global record in reverse, and refused whole when
// any byte of it changes; the writer's limits on counts and names.
#include <gtest/gtest.h>

#include <memory>

#include "Game/SpritePuy/SpritePuy.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);

class SpriteSectionTest : public ::testing::Test {
 protected:
  void TearDown() override { delete EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG); }
  HRESULT Write(const std::vector<SSpriteSaveRecord>& records) {
    HANDLE file = CreateFileA((dir.enginePath() + "s.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HRESULT hr = WriteSpriteRecords(records, file);
    CloseHandle(file);
    return hr;
  }
  HRESULT Read(const std::string& bytes) {
    dir.write("r.bin", bytes);
    HANDLE file = CreateFileA((dir.enginePath() + "r.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HRESULT hr = ReadSpriteSection(file);
    CloseHandle(file);
    return hr;
  }
  static CGW_SpritePuyMg* Held() {
    return dynamic_cast<CGW_SpritePuyMg*>(FindGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG));
  }
  kptest::TempDir dir;
};

std::vector<SSpriteSaveRecord> TwoSprites() {
  SSpriteSaveRecord a;
  a.drawPriority = 0x4000064;
  a.name = "alpha";
  a.definitionName = "wave";
  a.x = 12.5f;
  a.y = -3.0f;
  a.scaleX = 1.5f;
  a.scaleY = 0.5f;
  a.opacity = -128;
  a.voiceNumber = 100007;
  SSpriteSaveRecord b;
  b.name = "beta";
  b.definitionName = "idle";
  return {a, b};
}

TEST_F(SpriteSectionTest, RecordsComeBackInReverseOrder) {
  ASSERT_EQ(Write(TwoSprites()), S_OK);
  const std::string bytes = dir.read("s.bin");
  // count, two records (4 + 1 + name + 1 + definition + 34), CRC
  EXPECT_EQ(bytes.size(), 2u + (40 + 5 + 4) + (40 + 4 + 4) + 2);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x02\x00", 2));
  ASSERT_EQ(Read(bytes), S_OK);
  CGW_SpritePuyMg* read = Held();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->records.size(), 2u);
  const SSpriteSaveRecord& a = read->records[1];
  EXPECT_EQ(read->records[0].name, "beta");
  EXPECT_EQ(a.name, "alpha");
  EXPECT_EQ(a.definitionName, "wave");
  EXPECT_EQ(a.drawPriority, 0x4000064);
  EXPECT_EQ(a.x, 12.5f);
  EXPECT_EQ(a.y, -3.0f);
  EXPECT_EQ(a.scaleX, 1.5f);
  EXPECT_EQ(a.scaleY, 0.5f);
  EXPECT_EQ(a.opacity, -128);
  EXPECT_EQ(a.voiceNumber, 100007);
  // A second section while the first is held is refused.
  EXPECT_EQ(Read(bytes), E_OUTOFMEMORY);
}

TEST_F(SpriteSectionTest, AnyChangedByteIsBrokenData) {
  ASSERT_EQ(Write(TwoSprites()), S_OK);
  const std::string bytes = dir.read("s.bin");
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x81);
    EXPECT_EQ(Read(flipped), kBroken) << at;
    EXPECT_EQ(Held(), nullptr) << at;
  }
  EXPECT_EQ(Read(bytes.substr(0, bytes.size() - 1)), kBroken);
}

TEST_F(SpriteSectionTest, TheWriterRefusesTooManySpritesAndLongNames) {
  EXPECT_EQ(Write(std::vector<SSpriteSaveRecord>(0x8000)), MAKE_HRESULT_VALUE(0x80070103));
  auto records = TwoSprites();
  records[1].definitionName = std::string(256, 'n');
  EXPECT_EQ(Write(records), MAKE_HRESULT_VALUE(0x80070070));
  // A name the sprites cannot hold is written but never read back.
  records[1].definitionName.resize(16);
  ASSERT_EQ(Write(records), S_OK);
  EXPECT_EQ(Read(dir.read("s.bin")), kBroken);
  // An empty section, and a count beyond the limit.
  ASSERT_EQ(Write({}), S_OK);
  EXPECT_EQ(dir.read("s.bin").size(), 4u);
  EXPECT_EQ(Read(std::string("\x00\x80\x00\x00", 4)), kBroken);
}

}  // namespace
