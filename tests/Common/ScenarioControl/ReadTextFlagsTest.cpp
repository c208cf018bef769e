// Read-text flags: bits per scenario, growth and its cap, and the "SWTC" chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/TextControl/TextChunkTestSupport.h"
#include "Lib/app/Crc16.h"
#include "win32/Win32.h"

namespace {

using settingstest::ScopedLogCapture;

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
constexpr HRESULT kEndOfFile = MAKE_HRESULT_VALUE(0x80070026);  // a short read

// Passes chunks through a file helper, so that the writer and the reader work on real handles
// while the tests compare and damage plain strings.
class ReadTextFlagsTest : public ::testing::Test {
 protected:
  std::string Write(const CBitSwitchDynamic& set) {
    return m_files.Write([&](HANDLE file) { return set.WriteChunk(file); });
  }
  HRESULT Read(const std::string& bytes, CBitSwitchDynamic& set) {
    return m_files.Read(bytes, [&](HANDLE file) { return set.ReadChunk(file); });
  }
  static void Reclose(std::string& bytes, size_t from, size_t length) {
    // No running value is passed in, so the CRC is taken from the return value. It is stored high
    // byte first, unlike the numbers of the chunk.
    const WORD crc = Crc16Update(bytes.data() + from, length, nullptr);
    bytes[from + length] = static_cast<char>(crc >> 8);
    bytes[from + length + 1] = static_cast<char>(crc);
  }
  static void Put32(std::string& bytes, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  }

  ScopedLogCapture m_log;
  kptest::ChunkFile m_files;
};

TEST_F(ReadTextFlagsTest, BitsGrowInStepsOf64Words) {
  CBitSwitchDynamic set;
  // Asking about an unknown or null name just answers false, while setting a bit under a null name
  // is an error.
  EXPECT_FALSE(set.IsSet("scene01", 0));
  EXPECT_FALSE(set.IsSet(nullptr, 0));
  EXPECT_EQ(set.Set(nullptr, 0), E_INVALIDARG);

  ASSERT_EQ(set.Set("scene01", 0), S_OK);
  ASSERT_NE(set.FindScenario("scene01"), nullptr);
  // One step of 64 words holds bits 0 to 2047.
  EXPECT_EQ(set.FindScenario("scene01")->wordCount, 64u);
  EXPECT_TRUE(set.IsSet("scene01", 0));
  EXPECT_FALSE(set.IsSet("scene01", 1));
  EXPECT_FALSE(set.IsSet("scene01", 1u << 30));  // beyond the array
  EXPECT_FALSE(set.IsSet("scene02", 0));

  // The first bit past the first step: 2048 / 32 is word 64, bit 0. The array grows to 128 words,
  // the old bits stay, and words[64] becomes 1.
  ASSERT_EQ(set.Set("scene01", 2048), S_OK);
  EXPECT_EQ(set.FindScenario("scene01")->wordCount, 128u);
  EXPECT_TRUE(set.IsSet("scene01", 0));
  EXPECT_TRUE(set.IsSet("scene01", 2048));
  EXPECT_EQ(set.FindScenario("scene01")->words[64], 1u);
}

TEST_F(ReadTextFlagsTest, NamesAndTheCap) {
  CBitSwitchDynamic set;
  const std::string name128(128, 'n');
  // 128 characters is the longest name and fills the name field of a stored block completely.
  // Adding a name that is already there fails, and so does one character more.
  EXPECT_EQ(set.AddScenario(name128.c_str(), nullptr), S_OK);
  EXPECT_EQ(set.AddScenario(name128.c_str(), nullptr), E_FAIL);
  EXPECT_EQ(set.AddScenario((name128 + "n").c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(set.Set((name128 + "n").c_str(), 3), E_INVALIDARG);
  EXPECT_EQ(set.AddScenario(nullptr, nullptr), E_INVALIDARG);

  // The last bit of the largest array is the last one that can be set; the
  // next has no place and is refused without changing anything.
  const DWORD lastBit = kBitSwitchMaxWords * 32 - 1;
  ASSERT_EQ(set.Set("big", lastBit), S_OK);
  EXPECT_EQ(set.FindScenario("big")->wordCount, kBitSwitchMaxWords);
  EXPECT_TRUE(set.IsSet("big", lastBit));
  EXPECT_EQ(set.Set("big", lastBit + 1), E_INVALIDARG);
  EXPECT_EQ(set.Set("other", lastBit + 1), E_INVALIDARG);
  // The bit number is checked before the scenario is added, so a refused call leaves no empty
  // entry behind.
  EXPECT_EQ(set.FindScenario("other"), nullptr);
  CBitSwitchDynamic::SBits* bits = nullptr;
  ASSERT_EQ(set.AddScenario("grown", &bits), S_OK);
  // A request far beyond the cap is cut down to it and succeeds. Only an array that is already
  // full refuses to grow.
  EXPECT_EQ(set.Grow(bits, 0xFFFFFFFFu), S_OK);
  EXPECT_EQ(bits->wordCount, kBitSwitchMaxWords);
  EXPECT_EQ(set.Grow(bits, 1), E_FAIL);  // already at the cap
}

TEST_F(ReadTextFlagsTest, ChunkRoundTripsEveryScenario) {
  CBitSwitchDynamic set;
  ASSERT_EQ(set.Set("b-scene", 5), S_OK);
  ASSERT_EQ(set.Set("b-scene", 4000), S_OK);
  ASSERT_EQ(set.Set("a-scene", 31), S_OK);
  ASSERT_EQ(set.AddScenario("c-empty", nullptr), S_OK);
  const std::string name128(128, 'z');
  ASSERT_EQ(set.Set(name128.c_str(), 77), S_OK);
  const std::string bytes = Write(set);

  // Header 10; blocks of 134 bytes, each with B bytes of words and a CRC
  // unless B is 0.
  EXPECT_EQ(bytes.substr(0, 4), "SWTC");
  // A block is 128 bytes of name, 4 of size and 2 of CRC. Bit 4000 lies in word 125, so b-scene
  // has 128 words or 512 bytes, and the other two filled scenarios have 64 words or 256 bytes. The
  // total is 1576 bytes.
  EXPECT_EQ(bytes.size(), 10u + 4 * 134 + (256 + 2) + (512 + 2) + (256 + 2));
  // Name order: the empty scenario's block is the third, with B = 0.
  const size_t third = 10 + 134 + 258 + 134 + 514;
  EXPECT_EQ(bytes.substr(third, 7), "c-empty");
  EXPECT_EQ(bytes.substr(third + 128, 4), std::string(4, '\0'));

  CBitSwitchDynamic read;
  ASSERT_EQ(read.Set("stale", 1), S_OK);  // reading replaces the whole set
  ASSERT_EQ(Read(bytes, read), S_OK);
  EXPECT_EQ(read.GetScenarioCount(), 4u);
  EXPECT_EQ(read.FindScenario("stale"), nullptr);
  // 4096 bits are all 128 words of b-scene. For a-scene the bits from 2048 on lie beyond its array
  // and must read as unset.
  for (DWORD bit = 0; bit < 4096; ++bit) {
    EXPECT_EQ(read.IsSet("b-scene", bit), bit == 5 || bit == 4000) << bit;
    EXPECT_EQ(read.IsSet("a-scene", bit), bit == 31) << bit;
  }
  EXPECT_TRUE(read.IsSet(name128.c_str(), 77));
  ASSERT_NE(read.FindScenario("c-empty"), nullptr);
  EXPECT_EQ(read.FindScenario("c-empty")->wordCount, 0u);
  EXPECT_EQ(Write(read), bytes);
}

// What the writer stores, the reader takes back: the largest array too.
TEST_F(ReadTextFlagsTest, LargestArrayReadsBack) {
  CBitSwitchDynamic set;
  const DWORD lastBit = kBitSwitchMaxWords * 32 - 1;
  ASSERT_EQ(set.Set("big", lastBit), S_OK);
  ASSERT_EQ(set.Set("big", 12345), S_OK);
  CBitSwitchDynamic read;
  // The cap itself must be accepted when read. The test of damaged chunks shows that 64 words more
  // are refused.
  ASSERT_EQ(Read(Write(set), read), S_OK);
  EXPECT_TRUE(read.IsSet("big", lastBit));
  EXPECT_TRUE(read.IsSet("big", 12345));
  EXPECT_EQ(read.FindScenario("big")->wordCount, kBitSwitchMaxWords);
}

TEST_F(ReadTextFlagsTest, DamagedChunksAreRefused) {
  CBitSwitchDynamic set;
  ASSERT_EQ(set.Set("one", 3), S_OK);
  ASSERT_EQ(set.Set("two", 9), S_OK);
  const std::string good = Write(set);
  CBitSwitchDynamic read;
  // Steps of 7 bytes touch names, sizes, words and CRCs without trying each byte. Only failure is
  // asked for here, not a certain code.
  for (size_t i = 0; i < good.size(); i += 7) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x20);
    EXPECT_TRUE(FAILED(Read(bad, read))) << "byte " << i;
  }

  struct Case {
    const char* what;
    DWORD size;  // B written into the first block, CRCs made to fit
    HRESULT expected;
  };
  // The size beyond the cap is still a whole number of steps, so only the cap can refuse it. The
  // last size is valid in itself, but the file is just 794 bytes long.
  const Case sizes[] = {{"not a multiple of 64", 100, kBroken},
                        {"beyond the cap", (kBitSwitchMaxWords + 64) * 4, kBroken},
                        {"more than the file holds", 64 * 1024, kEndOfFile}};
  for (const Case& c : sizes) {
    std::string bad = good;
    Put32(bad, 10 + 128, c.size);
    // The block's CRC covers its name and size, 132 bytes. Making it fit lets the size reach its
    // own check.
    Reclose(bad, 10, 132);
    EXPECT_EQ(Read(bad, read), c.expected) << c.what;
  }

  // A scenario count the file cannot hold is refused before the blocks.
  std::string counted = good;
  // A million blocks would need at least 134,000,000 bytes.
  Put32(counted, 4, 1000000);
  Reclose(counted, 0, 8);
  EXPECT_EQ(Read(counted, read), kEndOfFile);

  // The same name twice.
  std::string twice = good;
  // Renames the second block, which starts at 10 + 134 + 258 = 402. Both names have three letters,
  // so the rest of the name field still fits.
  std::memcpy(&twice[10 + 134 + 258], "one", 3);
  Reclose(twice, 10 + 134 + 258, 132);
  EXPECT_TRUE(FAILED(Read(twice, read)));

  // Blocks read before the failure stay.
  std::string lastBroken = good;
  // Damages the CRC behind the words of the second block. The first scenario is already in the set
  // by then, so a caller that needs all or nothing has to read into a set of its own.
  lastBroken[lastBroken.size() - 1] ^= 1;
  EXPECT_EQ(Read(lastBroken, read), kBroken);
  EXPECT_TRUE(read.IsSet("one", 3));
}

TEST_F(ReadTextFlagsTest, TwoProgramWideSets) {
  EXPECT_NE(GetReadTextFlags(), GetSecondReadTextFlags());
  CBitSwitchDynamic other;
  ASSERT_EQ(other.Set("x", 1), S_OK);
  // Swap exchanges the contents, so the local set ends up with what the program-wide one held,
  // which has to be nothing at this point. The Clear below leaves it empty again for later tests.
  GetSecondReadTextFlags()->Swap(other);
  EXPECT_TRUE(GetSecondReadTextFlags()->IsSet("x", 1));
  EXPECT_EQ(other.GetScenarioCount(), 0u);
  GetSecondReadTextFlags()->Clear();
  EXPECT_EQ(GetSecondReadTextFlags()->GetScenarioCount(), 0u);
}

}  // namespace
