// The four save chunks of the screen effects: layouts pinned by hand-made
// bytes, a changed byte refused with the record untouched, the low-byte
// fields, short files and null arguments. The fuzz corpus seeds are these
// fixtures.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "tests/Common/SaveControl/SaveBytes.h"

namespace {

using savebytes::Bytes;
using savebytes::ReadFrom;
using savebytes::Written;

// Neighbouring values differ, so two neighbouring fields written in the wrong order change the
// bytes. The last value is negative, to show that the sign survives the trip through a DWORD.
SVibrateParams Vibrate() {
  return SVibrateParams{10 << 16, 50 << 16, 0xFFFFFFF6u, 50 << 16,  0x8000, 3, 4,
                        5,        6,        7,           100 << 16, 0,      -1};
}
// The decay must fit in one byte: the chunk stores only its low byte, and CheckChunk compares the
// whole record after reading it back into zeroes.
SShakeParams Shake() { return SShakeParams{-4, 7, 300, 0, 1, 1}; }
// The opacities 158 and 255 are stored as single bytes, so they must stay below 256 for the round
// trip to hold.
SFocusLineParams FocusLine() {
  return SFocusLineParams{3, 512, -288, 2, 6, 200, 0.2f, 1.0f, 4, 40, 158, 0x102030, 255};
}
SSmoothParams Smooth() { return SSmoothParams{5, -1, 255}; }

std::string VibrateBytes(const SVibrateParams& p) {
  Bytes b;
  b.Begin().Tag("VIBB");
  // The order of this list is the order in the file. Thirteen words take 52 bytes, and the tag and
  // frame add 6, giving the 58 bytes checked below.
  for (DWORD w :
       {p.amplitudeX, p.decayX, p.amplitudeY, p.decayY, p.zoomX, p.decayZoomX, p.zoomY,
        p.decayZoomY, p.rotation, p.decayRotation, p.speed, p.duration, DWORD(p.stepBudget)})
    b.U32(w);
  return b.End().str();
}
std::string ShakeBytes(const SShakeParams& p) {
  return Bytes()
      .Begin()
      .Tag("SHAK")
      .U32(DWORD(p.amplitudeX))
      .U32(DWORD(p.amplitudeY))
      .U32(p.period)
      .U32(p.halfCycles)
      .U32(p.wave)
      .U8(BYTE(p.decay))
      .End()
      .str();
}
// The reaches are stored as the bit patterns of their floats, so no rounding takes place. The
// opacity's single byte leaves the colour after it unaligned in the file.
std::string FocusLineBytes(const SFocusLineParams& p) {
  return Bytes()
      .Begin()
      .Tag("FCSL")
      .U32(p.flags)
      .U32(DWORD(p.centreX))
      .U32(DWORD(p.centreY))
      .U32(p.spawnInterval)
      .U32(p.linesPerSpawn)
      .U32(p.lineLife)
      .U32(std::bit_cast<DWORD>(p.reachMin))
      .U32(std::bit_cast<DWORD>(p.reachMax))
      .U32(DWORD(p.widthMin))
      .U32(DWORD(p.widthMax))
      .U8(BYTE(p.opacity))
      .U32(p.colour)
      .U8(BYTE(p.blurOpacity))
      .End()
      .str();
}
std::string SmoothBytes(const SSmoothParams& p) {
  return Bytes().Begin().Tag("SMTH").U32(p.strength).U32(DWORD(p.step)).U32(p.opacity).End().str();
}

// Compares bytes, not values: floats must match bit for bit, and padding, if a record had any,
// would count too.
template <class T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Writes the record, compares with the fixture; reads the fixture back; then
// refuses every one-byte change and every shortened file, the record untouched.
template <class T>
void CheckChunk(const char* name, const T& record, const std::string& fixture, DWORD size,
                HRESULT (*write)(HANDLE, const T*), HRESULT (*read)(HANDLE, T*)) {
  SCOPED_TRACE(name);
  // Fatal, since the size also sets where the file is cut further down.
  ASSERT_EQ(fixture.size(), size);
  // Starts as a failure, so the S_OK checked below can only come from the writer.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Written([&](HANDLE f) { return write(f, &record); }, &hr), fixture);
  EXPECT_EQ(hr, S_OK);
  T back{};
  EXPECT_EQ(ReadFrom(fixture, [&](HANDLE f) { return read(f, &back); }), S_OK);
  EXPECT_TRUE(Same(back, record));
  T untouched{};
  // A pattern that is not zero, so that even a zero written into the record by a refused read
  // shows up.
  std::memset(&untouched, 0x5A, sizeof untouched);
  for (size_t i = 0; i < fixture.size(); ++i) {
    // Flips the lowest and the highest bit of each byte in turn, tag and closing bytes included.
    // For the 58 bytes of VIBB that makes 116 damaged files, and a wrong tag gives the same error
    // as a wrong value.
    for (BYTE flip : {BYTE(0x01), BYTE(0x80)}) {
      std::string bad = fixture;
      bad[i] = char(bad[i] ^ flip);
      // A fresh copy for each read, so that one failure does not carry over into the next.
      T into = untouched;
      EXPECT_EQ(ReadFrom(bad, [&](HANDLE f) { return read(f, &into); }), kSaveErrorBroken)
          << "byte " << i;
      EXPECT_TRUE(Same(into, untouched)) << "byte " << i;
    }
  }
  T into = untouched;
  // A file one byte short is told apart from a damaged one: the reader reports the end of the
  // file, not broken data.
  EXPECT_EQ(ReadFrom(fixture.substr(0, size - 1), [&](HANDLE f) { return read(f, &into); }),
            kSaveErrorEndOfFile);
  EXPECT_TRUE(Same(into, untouched));
  EXPECT_EQ(write(nullptr, &record), E_INVALIDARG);
  EXPECT_EQ(ReadFrom(fixture, [&](HANDLE f) { return read(f, nullptr); }), E_INVALIDARG);
  // The arguments are checked before anything is written, so a null record leaves the file empty.
  EXPECT_EQ(Written([&](HANDLE f) { return write(f, nullptr); }, &hr), "");
  EXPECT_EQ(hr, E_INVALIDARG);
}

TEST(ScreenEffectChunks, LayoutsAreFixedAndDamageIsRefused) {
  // Each size is the payload plus 6 bytes of tag and frame: 52 + 6 = 58, 21 + 6 = 27, 46 + 6 = 52
  // and 12 + 6 = 18.
  CheckChunk("VIBB", Vibrate(), VibrateBytes(Vibrate()), 58, &WriteVibrateChunk, &ReadVibrateChunk);
  CheckChunk("SHAK", Shake(), ShakeBytes(Shake()), 27, &WriteShakeChunk, &ReadShakeChunk);
  CheckChunk("FCSL", FocusLine(), FocusLineBytes(FocusLine()), 52, &WriteFocusLineChunk,
             &ReadFocusLineChunk);
  CheckChunk("SMTH", Smooth(), SmoothBytes(Smooth()), 18, &WriteSmoothChunk, &ReadSmoothChunk);
}

// A smooth record the writer never stores (a strength outside 1..10, a step
// past 100 either way) is refused as damaged although its CRC holds.
TEST(ScreenEffectChunks, ASmoothRecordOutsideTheBlursRangeIsDamaged) {
  struct Row {
    DWORD strength;
    LONG step;
    bool reads;
  };
  // The refused rows break one limit each: strength 2 is valid, so the step decides, and step 1 is
  // valid, so the strength does. The smallest LONG has no positive counterpart, so a check through
  // its absolute value would overflow. The last two rows sit exactly on the limits.
  const Row rows[] = {{2, LONG(0x80000000u), false},
                      {2, -101, false},
                      {2, 101, false},
                      {0, 1, false},
                      {11, 1, false},
                      {1, -100, true},
                      {10, 100, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.strength << " " << r.step);
    const SSmoothParams record{r.strength, r.step, 255};
    SSmoothParams into{};
    EXPECT_EQ(ReadFrom(SmoothBytes(record), [&](HANDLE f) { return ReadSmoothChunk(f, &into); }),
              r.reads ? S_OK : kSaveErrorBroken);
    // A refused read leaves the record as it was, here all zero.
    EXPECT_TRUE(Same(into, r.reads ? record : SSmoothParams{}));
  }
}

// Byte fields keep the other bytes of their record fields, in both directions.
TEST(ScreenEffectChunks, ByteFieldsTouchOnlyTheLowByte) {
  SShakeParams shake = Shake();
  // Only the low byte 0x01 reaches the file, which therefore equals the one for a decay of 1.
  shake.decay = 0x12345601;
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Written([&](HANDLE f) { return WriteShakeChunk(f, &shake); }, &hr),
            ShakeBytes(Shake()));
  SShakeParams into{};
  into.decay = 0xAABBCC00;
  ASSERT_EQ(ReadFrom(ShakeBytes(Shake()), [&](HANDLE f) { return ReadShakeChunk(f, &into); }),
            S_OK);
  // The byte 0x01 replaces the low 0x00 and the upper three bytes stay.
  EXPECT_EQ(into.decay, 0xAABBCC01u);

  SFocusLineParams lines{};
  lines.opacity = 0x7700;
  lines.blurOpacity = 0x6600;
  ASSERT_EQ(ReadFrom(FocusLineBytes(FocusLine()),
                     [&](HANDLE f) { return ReadFocusLineChunk(f, &lines); }),
            S_OK);
  // 158 is 0x9E, so 0x7700 becomes 0x779E; 255 likewise turns 0x6600 into 0x66FF.
  EXPECT_EQ(lines.opacity, 0x779Eu);
  EXPECT_EQ(lines.blurOpacity, 0x66FFu);
}

// The seeds of the chunk readers' fuzz target: a selector byte, then a chunk.
TEST(ScreenEffectChunks, TheFuzzSeedsAreTheseFixtures) {
  // The selector is built with a count and a character because a literal "\0" would convert to an
  // empty string and lose the byte.
  const std::pair<const char*, std::string> seeds[] = {
      {"vibb", std::string(1, '\0') + VibrateBytes(Vibrate())},
      {"shak", std::string(1, '\1') + ShakeBytes(Shake())},
      {"fcsl", std::string(1, '\2') + FocusLineBytes(FocusLine())},
      {"smth", std::string(1, '\3') + SmoothBytes(Smooth())},
      {"smth_step_int_min", std::string(1, '\3') + SmoothBytes({2, LONG(0x80000000u), 255})},
  };
  for (const auto& [name, bytes] : seeds) {
    const auto path = golden::SourceRoot() / "fuzz/corpus/screen_effect_chunks" / name;
    // With the variable set to a value starting with 1, the seeds are written and not compared.
    if (const char* update = std::getenv("KP_UPDATE_GOLDEN"); update && *update == '1') {
      std::filesystem::create_directories(path.parent_path());
      // The temporary stream closes at the end of the statement, which flushes the file. Binary
      // mode, here and when reading, keeps line-end bytes unchanged.
      std::ofstream(path, std::ios::binary) << bytes;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), bytes) << name;
  }
}

}  // namespace
