// The background wave and raster: their growth and ending, the draw of the
// grid over background object 1's picture, the wave section in slot files and
// the rebuilding of a loaded wave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/File.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"

namespace {

using effecttest::RecordingEffectTest;

// The helpers all work on the one slot. MakeBackground has to run before an effect's first Move,
// because the init looks for the background and returns Error without it. Wave() and Raster() read
// the same slot as different work types, so call only the one that matches the effect created
// last.
class BackgroundEffectTest : public RecordingEffectTest {
 protected:
  // Creates, starts, and runs the first move (init) and the second (start).
  CTaskInfo* StartWave(INT32 ax, INT32 ay, INT32 periodX = 8, INT32 periodY = 8) {
    // The speeds are fixed at 3 and 5, which is where the phase checks in the tests get their
    // factors.
    EXPECT_EQ(CreateWaveEffect(&slot, scenario, ax, ay, 3, 5, periodX, periodY), S_OK);
    EXPECT_EQ(StartEffectTask(slot), S_OK);
    EXPECT_EQ(Move(slot), TaskResult::Continue);  // init: the background
    EXPECT_EQ(Move(slot), TaskResult::Continue);  // the start: one step, shown
    return slot;
  }
  // A failed ASSERT in here leaves only this helper; the calling test runs on unless it wraps the
  // call in ASSERT_NO_FATAL_FAILURE.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      Advance(17);
      ASSERT_EQ(Move(slot), TaskResult::Continue);
    }
  }
  TWork_CEffectWave* Wave() { return WorkOf<TWork_CEffectWave>(slot); }
  TWork_CEffectRaster* Raster() { return WorkOf<TWork_CEffectRaster>(slot); }

  CTaskInfo* slot = nullptr;
};

// An amplitude grows by 0.3 a step and stops exactly at its target. Y needs 2 / 0.3 = 6.7, so 7
// steps, and X needs 10 / 0.3 = 33.3, so 34. StartWave has already made the first of them, which
// is why the counts below are one lower.
TEST_F(BackgroundEffectTest, WaveGrowsToItsTargetsAndEndsFromThere) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground());
  StartWave(10, 2);
  EXPECT_TRUE(slot->IsVisible());
  EXPECT_EQ(slot->GetDrawPriority(), 0x2000064u);
  // The start's step was the first: Y arrives in its 7th, X in its 34th.
  Steps(5);
  EXPECT_EQ(IsWaveEffectFinished(slot), 0);
  Steps(1);
  // The wave counts as finished as soon as one axis arrives: Y is at 2 here, while X has only
  // reached about 2.1.
  EXPECT_EQ(IsWaveEffectFinished(slot), 1);
  EXPECT_FLOAT_EQ(Wave()->amplitudeY, 2.0f);
  // This makes 33 steps, with X at about 9.9; the next would give 10.2 and is cut to 10.
  Steps(26);
  EXPECT_LT(Wave()->amplitudeX, 10.0f);
  Steps(1);
  EXPECT_FLOAT_EQ(Wave()->amplitudeX, 10.0f);
  // The phases advance by the speed in every step, whether or not the amplitude is still growing.
  EXPECT_EQ(Wave()->phaseX, 3 * 34);
  EXPECT_EQ(Wave()->phaseY, 5 * 34);

  // Ended at (10, 2): finished after 7 steps, Y at 0 and X about 7.9.
  EndWaveEffect(slot);
  EXPECT_EQ(IsWaveEffectFinished(slot), 0);
  // Shrinking uses the same 0.3: after 6 steps Y still has 0.2 left, and the seventh takes it to
  // 0. X is then at 10 - 7 * 0.3 = 7.9 and has not come to rest.
  Steps(6);
  EXPECT_EQ(IsWaveEffectFinished(slot), 0);
  Steps(1);
  EXPECT_EQ(IsWaveEffectFinished(slot), 1);
  EXPECT_FLOAT_EQ(Wave()->amplitudeY, 0.0f);
  EXPECT_NEAR(Wave()->amplitudeX, 7.9f, 1e-3f);

  // Each point orbits its texel by the current amplitudes.
  const TWork_IEffectBG::SPoint& p = Wave()->GridPoint(4, 7);
  // The arguments are row, then column, and the grid spacing is 20 pixels, so point (4, 7) rests
  // at x = 7 * 20 = 140 and y = 4 * 20 = 80. The bounds are the full targets, which the current
  // amplitudes do not exceed.
  EXPECT_LE(std::fabs(p.x - 140.0f), 10.0f);
  EXPECT_LE(std::fabs(p.y - 80.0f), 2.0f);
}

TEST_F(BackgroundEffectTest, WaveAtRestEndsAtOnceAndPeriodZeroIsTakenAsOne) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground());
  StartWave(0, 0, 0, 4);
  // Targets (0, 0) never arrive anywhere...
  Steps(20);
  EXPECT_EQ(IsWaveEffectFinished(slot), 0);
  // The period 0 passed for x has been replaced by 1 and the replacement logged; the 4 for y is
  // valid.
  EXPECT_EQ(Wave()->periodX, 1);
  EXPECT_TRUE(scenetest::Logged("wave period 0"));
  // ...but ending a wave at rest reports finished at once, so its end command returns.
  EndWaveEffect(slot);
  EXPECT_EQ(IsWaveEffectFinished(slot), 1);
  // The wait command gets the addresses of the slot and the kind, because on completion it clears
  // both as well as setting done.
  LONG kind = EFFECT_KIND_WAVE;
  bool done = false;
  WaveEndWait(&slot, &kind, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(BackgroundEffectTest, RasterGrowsIn100StepsAndReversesWhenEndedEarly) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground(false));
  ASSERT_EQ(CreateRasterEffect(&slot, scenario), S_OK);
  ASSERT_EQ(StartEffectTask(slot), S_OK);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // step 1
  // The amplitude gains 0.1 a step. With the step of the second Move this makes 99, one short of
  // the target of 10.
  Steps(98);
  EXPECT_EQ(IsRasterEffectFinished(slot), 0);
  Steps(1);  // step 100
  EXPECT_EQ(IsRasterEffectFinished(slot), 1);
  EXPECT_FLOAT_EQ(Raster()->GetAmplitude(), 10.0f);

  // A new raster ended after 30 steps shrinks from where it is.
  EndTask(slot);
  ASSERT_EQ(CreateRasterEffect(&slot, scenario), S_OK);
  ASSERT_EQ(StartEffectTask(slot), S_OK);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  // Together with the first step this makes 30, so the amplitude is 30 * 0.1 = 3.
  Steps(29);
  const float reached = Raster()->GetAmplitude();
  EXPECT_NEAR(reached, 3.0f, 1e-3f);
  EndRasterEffect(slot);
  Steps(1);
  EXPECT_LT(Raster()->GetAmplitude(), reached);
  // Shrinking goes at the speed of growing, so 30 steps up need 30 steps down: the one above and
  // these 29.
  Steps(29);
  EXPECT_EQ(IsRasterEffectFinished(slot), 1);
  EXPECT_FLOAT_EQ(Raster()->GetAmplitude(), 0.0f);
  // Every row is shifted as a whole.
  EXPECT_FLOAT_EQ(Raster()->GridPoint(5, 0).x + 20.0f, Raster()->GridPoint(5, 1).x);
}

TEST_F(BackgroundEffectTest, DrawsTwentyEightStripsOverTheBackground) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground());
  StartWave(10, 2);
  // Clearing here leaves only the calls of the single Draw below to be counted.
  recorder->ClearCalls();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 28u);
  const auto strip = sprite_test::DrawnVertices<CTransformVertex>(draws[3]);
  // A strip runs along one gap between two grid rows and takes two vertices per column: 52 columns
  // give 104 vertices, and a triangle strip of 104 vertices has 104 - 2 = 102 triangles.
  ASSERT_EQ(strip.size(), 104u);
  EXPECT_EQ(draws[3].a0, static_cast<UINT>(D3DPT_TRIANGLESTRIP));
  EXPECT_EQ(draws[3].a1, 102u);
  // Draw 3 spans rows 3 and 4. Column 5 supplies vertex 10 from the lower row and vertex 11 from
  // the upper one.
  const TWork_IEffectBG::SPoint& lower = Wave()->GridPoint(4, 5);
  const TWork_IEffectBG::SPoint& upper = Wave()->GridPoint(3, 5);
  EXPECT_FLOAT_EQ(strip[10].x, lower.x - 0.5f);
  EXPECT_FLOAT_EQ(strip[10].y, lower.y - 0.5f);
  EXPECT_FLOAT_EQ(strip[11].y, upper.y - 0.5f);
  // The texture coordinates come from the resting place of the point, 5 * 20 = 100 and 4 * 20 =
  // 80, while the positions come from the displaced point. That difference is what bends the
  // picture.
  EXPECT_FLOAT_EQ(strip[10].u, 100.0f / 1024.0f);
  EXPECT_FLOAT_EQ(strip[10].v, 80.0f / 1024.0f);
  EXPECT_FLOAT_EQ(strip[11].v, 60.0f / 1024.0f);
  EXPECT_EQ(strip[10].color, 0xFFFFFFFFu);  // the object's colour, opaque
  const auto states = sprite_test::DescribeAll(recorder->Calls());
  EXPECT_NE(std::find(states.begin(), states.end(), "RS 27=0"), states.end());  // no blending
  EXPECT_NE(std::find(states.begin(), states.end(), "FVF 0x144"), states.end());
}

TEST_F(BackgroundEffectTest, NoBackgroundIsAnErrorOfTheInit) {
  // Creating the effect succeeds without a background; the missing picture shows only in the first
  // Move.
  ASSERT_EQ(CreateWaveEffect(&slot, scenario, 1, 1, 1, 1, 1, 1), S_OK);
  EXPECT_EQ(Move(slot), TaskResult::Error);
  // The failed task still occupies the slot and has to be ended before the next effect is created
  // in it.
  EndTask(slot);
  ASSERT_EQ(CreateRasterEffect(&slot, scenario), S_OK);
  EXPECT_EQ(Move(slot), TaskResult::Error);
  CTexture* texture = nullptr;
  RECT rect;
  EXPECT_EQ(GetBackgroundTexture(&texture, &rect, 1, 1, nullptr, nullptr), E_FAIL);
}

TEST(WaveStep, PhasesWrapAroundTheirRange) {
  SeedRandomInt(3);
  // The work object is used here without a task, so the test prepares the wave tables itself.
  BuildWaveTables();
  TWork_CEffectWave wave;
  wave.speedX = 0x7FFFFFFF;
  // The smallest INT32 is written as a subtraction because the literal 0x80000000 would be
  // unsigned. Adding it twice amounts to 2^32, which is 0 after wrapping, so phaseY comes back to
  // -1.
  wave.speedY = -0x7FFFFFFF - 1;
  wave.phaseY = -1;
  wave.Step();
  wave.Step();
  EXPECT_EQ(wave.phaseX, -2);  // two times the largest speed, wrapped
  EXPECT_EQ(wave.phaseY, -1);
  // Points stay finite at any phase.
  EXPECT_TRUE(std::isfinite(wave.GridPoint(10, 10).x));
}

// --- the wave section ---------------------------------------------------------------------

TValues_SEffectWave SampleValues() {
  TValues_SEffectWave v;
  v.targetX = 10;
  v.targetY = 2;
  v.speedX = 3;
  v.speedY = -5;
  v.periodX = 8;
  v.periodY = 6;
  v.amplitudeX = 7.5f;
  v.amplitudeY = 2;
  // This phase lies 47 below the largest INT32, and speedY and phaseY are negative, so the round
  // trip covers big values and signs.
  v.phaseX = 2147483600;
  v.phaseY = -40;
  return v;
}

// The stored fuzz seeds are what the writer makes; KP_UPDATE_GOLDEN=1 rewrites them.
void ExpectSeed(const char* name, const std::vector<BYTE>& bytes) {
  const auto path = golden::SourceRoot() / "fuzz/corpus/wave_section" / name;
  // In update mode the file is written first and then read back below, so the comparison also
  // checks the write.
  if (std::getenv("KP_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A seed file that does not exist reads as empty and so fails the comparison.
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> stored((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes) << path;
}

TEST(WaveSection, RoundTripsAndRefusesDamage) {
  BYTE section[kWaveSectionSize];
  EncodeWaveSection(SampleValues(), section);
  // Little-endian fields, then the CRC high byte first.
  EXPECT_EQ(section[8], 3);
  // speedY is -5, or 0xFFFFFFFB: its low byte lies at 12 and its high byte at 15.
  EXPECT_EQ(section[12], 0xFB);
  EXPECT_EQ(section[15], 0xFF);
  // The CRC covers the ten 4-byte fields and is stored right behind them.
  const WORD crc = Crc16Update(section, 40, nullptr);
  EXPECT_EQ(section[40], crc >> 8);
  EXPECT_EQ(section[41], crc & 0xFF);
  TValues_SEffectWave read;
  ASSERT_EQ(DecodeWaveSection(section, sizeof section, &read), S_OK);
  EXPECT_EQ(read.phaseX, 2147483600);
  EXPECT_EQ(read.periodY, 6);
  EXPECT_EQ(read.speedY, -5);
  EXPECT_FLOAT_EQ(read.amplitudeX, 7.5f);
  ExpectSeed("wave-10-2", std::vector<BYTE>(section, section + sizeof section));

  // Refusals: short, a flipped byte, a non-finite float or a period 0 (with
  // a correct CRC).
  auto with = [](auto change) {
    // The change is made before encoding, so the CRC fits the bad value and only the check of the
    // value itself can refuse it.
    TValues_SEffectWave v = SampleValues();
    change(v);
    std::vector<BYTE> bytes(kWaveSectionSize);
    EncodeWaveSection(v, bytes.data());
    return bytes;
  };
  std::vector<BYTE> flipped(section, section + sizeof section);
  // This changes one bit among the 40 covered bytes and leaves the stored CRC as it was.
  flipped[17] ^= 0x10;
  const std::vector<BYTE> nanTarget =
      with([](TValues_SEffectWave& v) { v.targetX = std::numeric_limits<float>::quiet_NaN(); });
  const std::vector<BYTE> infAmplitude =
      with([](TValues_SEffectWave& v) { v.amplitudeY = -std::numeric_limits<float>::infinity(); });
  const std::vector<BYTE> zeroPeriod = with([](TValues_SEffectWave& v) { v.periodY = 0; });
  ExpectSeed("nan-target", nanTarget);
  ExpectSeed("zero-period", zeroPeriod);
  const struct {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT expected;
  } cases[] = {
      {"short", std::vector<BYTE>(section, section + 41), E_FAIL},
      {"flipped", flipped, KP_E_BROKEN_DATA},
      {"nan target", nanTarget, KP_E_BROKEN_DATA},
      {"infinite amplitude", infAmplitude, KP_E_BROKEN_DATA},
      {"zero period", zeroPeriod, KP_E_BROKEN_DATA},
  };
  for (const auto& c : cases) {
    TValues_SEffectWave out = SampleValues();
    // The sections carry a speedX of 3, so a 99 that is still there afterwards shows that a
    // refused section writes nothing to the output.
    out.speedX = 99;
    EXPECT_EQ(DecodeWaveSection(c.bytes.data(), c.bytes.size(), &out), c.expected) << c.name;
    EXPECT_EQ(out.speedX, 99) << c.name;  // untouched
  }
}

class WaveSaveTest : public BackgroundEffectTest {
 protected:
  // The file functions under test take the engine's form of a path, while folder.write and
  // folder.read take the bare name.
  std::string Path(const char* name) { return folder.enginePath() + name; }
  void WriteFile(const char* name, const std::vector<BYTE>& bytes) {
    folder.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // A successful load does not touch any slot; it leaves the values as a record in the global
  // works, where the restore picks them up. The open is checked with EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  HRESULT Load(const char* name) {
    HANDLE file = INVALID_HANDLE_VALUE;
    EXPECT_EQ(OpenFileHandle(&file, Path(name).c_str(), true, false, false), S_OK);
    const HRESULT hr = LoadExtraEffectState(file, EFFECT_KIND_WAVE);
    CloseHandle(file);
    return hr;
  }
  void TearDown() override {
    // A record that was loaded but never restored would outlive the test. Erasing hands the object
    // back to the caller, who has to delete it.
    delete EraseGlobalWork(CGW_EffectWave::kKey);
    BackgroundEffectTest::TearDown();
  }
};

TEST_F(WaveSaveTest, SavedWaveIsRebuiltFromZeroAndItsRecordUsedOnce) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground());
  StartWave(10, 2, 8, 6);
  Steps(20);
  HANDLE file = INVALID_HANDLE_VALUE;
  ASSERT_EQ(OpenFileHandle(&file, Path("slot.bin").c_str(), false, true, true), S_OK);
  ASSERT_EQ(SaveExtraEffectState(file, EFFECT_KIND_WAVE, slot), S_OK);
  ASSERT_EQ(SaveExtraEffectState(file, EFFECT_KIND_SNOW, slot), S_OK);  // nothing for others
  CloseHandle(file);
  const std::string saved = folder.read("slot.bin");
  // One section's worth of bytes means that the snow call above reported success without writing
  // anything.
  ASSERT_EQ(saved.size(), kWaveSectionSize);
  BYTE expected[kWaveSectionSize];
  // The wave has not moved since it was saved, so encoding its live values must give the same
  // bytes.
  EncodeWaveSection(Wave()->Values(), expected);
  EXPECT_EQ(std::memcmp(saved.data(), expected, kWaveSectionSize), 0);

  ASSERT_EQ(Load("slot.bin"), S_OK);
  auto* record = dynamic_cast<CGW_EffectWave*>(FindGlobalWork(CGW_EffectWave::kKey));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->values.phaseX, Wave()->phaseX);
  // A second load replaces the record left by the first.
  ASSERT_EQ(Load("slot.bin"), S_OK);

  // The rebuilt wave takes targets, speeds and periods; it grows from 0.
  EndTask(slot);
  ASSERT_EQ(RestoreExtraEffect(&slot, EFFECT_KIND_WAVE, scenario), S_OK);
  // Restoring takes the record out of the global works, so each load serves one restore.
  EXPECT_EQ(FindGlobalWork(CGW_EffectWave::kKey), nullptr);
  EXPECT_FLOAT_EQ(Wave()->targetX, 10.0f);
  EXPECT_EQ(Wave()->periodY, 6);
  EXPECT_EQ(Wave()->amplitudeX, 0.0f);
  EXPECT_EQ(Wave()->phaseX, 0);
  // The restored wave is already started, so no StartEffectTask is needed before the moves below.
  EXPECT_EQ(Wave()->IsStarted(), 1);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  // The first Move is the init and the second the first step, hence an amplitude of 0.3.
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_NEAR(Wave()->amplitudeX, 0.3f, 1e-6f);

  // Without a record the restore fails; a busy slot fails it and uses the record up.
  EndTask(slot);
  EXPECT_EQ(RestoreWaveEffect(&slot, scenario), E_FAIL);
  ASSERT_EQ(Load("slot.bin"), S_OK);
  // A copy of a running task's pointer makes the slot busy without putting the fixture's own
  // pointer at risk.
  CTaskInfo* busy = adventure;
  EXPECT_EQ(RestoreWaveEffect(&busy, scenario), KP_E_BUSY);
  EXPECT_EQ(FindGlobalWork(CGW_EffectWave::kKey), nullptr);
}

TEST_F(WaveSaveTest, ADamagedOrShortSectionLeavesNoRecord) {
  BYTE section[kWaveSectionSize];
  EncodeWaveSection(SampleValues(), section);
  std::vector<BYTE> bytes(section, section + sizeof section);
  WriteFile("good.bin", bytes);
  // The good file is already written, so this damages only the copy; the CRC is not recomputed.
  bytes[3] ^= 1;
  WriteFile("flipped.bin", bytes);
  WriteFile("short.bin", std::vector<BYTE>(section, section + 30));
  TValues_SEffectWave zero = SampleValues();
  zero.periodX = 0;
  // Encoding again gives the zero period a matching CRC, so this file gets past the checksum and
  // fails on its value.
  EncodeWaveSection(zero, section);
  WriteFile("zero.bin", std::vector<BYTE>(section, section + sizeof section));

  for (const char* name : {"flipped.bin", "short.bin", "zero.bin"}) {
    // Starting each round with a valid record shows that a refused load also removes the older
    // one, so a later restore cannot pick up stale values.
    ASSERT_EQ(Load("good.bin"), S_OK) << name;  // a record left over from before
    const HRESULT hr = Load(name);
    EXPECT_TRUE(FAILED(hr)) << name;
    // For the short file only failure is required, not a particular code.
    if (std::string(name) != "short.bin") {
      EXPECT_EQ(hr, KP_E_BROKEN_DATA) << name;
    }
    EXPECT_EQ(FindGlobalWork(CGW_EffectWave::kKey), nullptr) << name;
  }
  // After every refusal a good section loads again.
  EXPECT_EQ(Load("good.bin"), S_OK);
  // This last record is left in place for TearDown to erase.
  EXPECT_NE(FindGlobalWork(CGW_EffectWave::kKey), nullptr);
}

}  // namespace
