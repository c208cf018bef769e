// The overlay animation, the full-screen picture sequence, the scroll and the
// snake: the animation's pictures by time, its fader, its section and
// restore; the sequence's definition checks, fade-in and hold, sound, skip
// and fallback, cell quads; the scroll's offsets, skip, refusals and draw;
// the snake's fade.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/EffectControl/Effect/EffectFullAnm.h"
#include "Common/EffectControl/Effect/EffectScroll.h"
#include "Common/EffectControl/Effect/EffectSnake.h"
#include "Common/GameRes/GameGlobal.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Crc16.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"

namespace {

using effecttest::RecordingEffectTest;

// Each fixture test creates one effect task into slot, pumps it with MoveUntil until its pictures
// have loaded, then moves the game clock by hand and calls the task's own move and draw
// procedures, so alphas and offsets come out exact. Drawing is judged from the recording device's
// call list, cleared just before the draw under test. The plain tests need no scene: they build
// the work objects on the stack and step them directly. The definition tests also build their
// tables with the cd3 tool in the shared data folder.
class ShowTest : public RecordingEffectTest {
 protected:
  // Moves the task until pred holds (at most 20000 frames, 1 ms apart: the
  // pictures load on the worker thread, slowly on a busy machine).
  template <class Pred>
  bool MoveUntil(Pred&& pred) {
    // The condition is tested before each move, so the task stands exactly where it first became
    // true; later alpha checks rely on no extra move having run.
    for (int i = 0; i < 20000; ++i) {
      if (pred()) return true;
      // A task that ends or fails stops the wait at once, rather than being moved again for the
      // remaining frames.
      if (Move(slot) != TaskResult::Continue) return false;
      Sleep(1);
    }
    return pred();
  }
  // The create functions write the task here. A refused create leaves it null, and so does a task
  // that has ended.
  CTaskInfo* slot = nullptr;
};

// --- the overlay animation ----------------------------------------------------------------

TEST_F(ShowTest, TheAnimationStepsByTimeAndFadesInAndOut) {
  // Only sets 1 and 2 are used as good ones here; 3 must be refused before any task is made.
  EXPECT_EQ(CreateAnimeEffect(&slot, scenario, 3), E_INVALIDARG);
  EXPECT_EQ(slot, nullptr);
  ASSERT_EQ(CreateAnimeEffect(&slot, scenario, 1), S_OK);
  ASSERT_TRUE(MoveUntil([&] { return IsAnimeEffectReady(slot); }));
  // A fade-in time of 0 still needs a move to arm the fader and another to take its start time, so
  // full alpha shows only on the third move.
  ASSERT_EQ(StartAnimeEffectFadeIn(slot, 0), S_OK);
  Move(slot);  // begins: the fader armed, shown
  EXPECT_TRUE(slot->IsVisible());
  auto* anime = WorkOf<TWork_CEffectAnime>(slot);
  Move(slot);  // the fader takes its start time: alpha still 0
  EXPECT_EQ(anime->GetAlpha(), 0);
  Advance(100);
  Move(slot);  // 100 ms of 33: 3 pictures on, 1 ms carried; fully faded in
  EXPECT_EQ(anime->GetFrameIndex(), 3);
  // The frame start moves on by 3 x 33 = 99 ms, not to the present time, so the remainder is not
  // lost and the pictures do not drift behind the clock.
  EXPECT_EQ(EffectNow() - anime->GetFrameStart(), 1u);
  // 64 is the full alpha of set 1; set 2 below stops at 127.
  EXPECT_EQ(anime->GetAlpha(), 64);
  EXPECT_TRUE(IsAnimeFadeFinished(slot));
  recorder->ClearCalls();
  Draw(slot);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), 1u);
  EndTask(slot);

  // Set 2: a 1000 ms fade-out from 127 is at 64 half way and 0 at the end.
  ASSERT_EQ(CreateAnimeEffect(&slot, scenario, 2), S_OK);
  ASSERT_TRUE(MoveUntil([&] { return IsAnimeEffectReady(slot); }));
  StartAnimeEffectFadeIn(slot, 0);
  Move(slot);
  Move(slot);
  Advance(10);
  Move(slot);
  anime = WorkOf<TWork_CEffectAnime>(slot);
  ASSERT_EQ(anime->GetAlpha(), 127);
  ASSERT_EQ(FadeOutAnimeEffect(slot, 1000), S_OK);
  // The request alone must clear the finished state left by the fade-in, before any move has run.
  EXPECT_FALSE(IsAnimeFadeFinished(slot));
  Move(slot);  // the ramp takes its start
  // The clock takes at most 100 ms a step, so 500 ms goes in as five steps; a single Advance(500)
  // would be cut short. Half of 127 is 63.5, which is expected as 64.
  AdvanceLong(500);
  Move(slot);
  EXPECT_EQ(anime->GetAlpha(), 64);
  AdvanceLong(500);
  Move(slot);
  EXPECT_EQ(anime->GetAlpha(), 0);
  EXPECT_TRUE(IsAnimeFadeFinished(slot));
}

TEST_F(ShowTest, TheAnimationSectionRestoresItsSetAndFadeIn) {
  ASSERT_EQ(CreateAnimeEffect(&slot, scenario, 2), S_OK);
  // Saving needs only the set number and the fade-in time, so the test does not wait for the
  // pictures.
  ASSERT_EQ(StartAnimeEffectFadeIn(slot, 500), S_OK);
  const std::string path = (effecttest::EffectData::Get().dir().path() / "anime.bin").string();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SaveAnimeEffect(file, slot), S_OK);
  CloseHandle(file);
  EndTask(slot);
  const std::string bytes = effecttest::EffectData::Get().dir().read("anime.bin");
  ASSERT_EQ(bytes.size(), kAnimeSectionSize);
  // Two little-endian 32-bit values: set 2, then the fade-in time 500 = 0x1F4, stored as F4 01 00
  // 00.
  EXPECT_EQ(std::memcmp(bytes.data(), "\x02\0\0\0\xF4\x01\0\0", 8), 0);
  // The CRC covers the eight value bytes and is stored high byte first, the opposite order to the
  // values before it.
  const WORD crc = Crc16Update(reinterpret_cast<const BYTE*>(bytes.data()), 8, nullptr);
  EXPECT_EQ(static_cast<BYTE>(bytes[8]), crc >> 8);
  EXPECT_EQ(static_cast<BYTE>(bytes[9]), crc & 0xFF);

  // A record left from before is replaced; the read one restores set 2.
  auto* leftover = new CGW_EffectAnime;
  // Set 1 differs from the saved set 2, so reading 2 after the restore proves that the old record
  // was replaced and not kept.
  leftover->values.number = 1;
  ASSERT_TRUE(InsertGlobalWork(leftover));
  file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(LoadAnimeEffect(file), S_OK);
  CloseHandle(file);
  ASSERT_EQ(RestoreAnimeEffect(&slot, scenario), S_OK);
  // The restore uses the record up, which is why a second restore further down fails with E_FAIL.
  EXPECT_EQ(FindGlobalWork(CGW_EffectAnime::kKey), nullptr);
  auto* anime = WorkOf<TWork_CEffectAnime>(slot);
  EXPECT_EQ(anime->number, 2);
  EXPECT_EQ(anime->fadeInTime, 500);
  EXPECT_EQ(anime->GetParam()->maximumAlpha, 127);
  EndTask(slot);
  EXPECT_EQ(RestoreAnimeEffect(&slot, scenario), E_FAIL);

  // A damaged section leaves no record behind, so a later load still works.
  std::string broken = bytes;
  // Flips the lowest bit of the fade-in time, F4 to F5 or 500 to 501, and leaves the stored CRC as
  // it was, so only the checksum can reveal the change.
  broken[4] ^= 1;
  effecttest::EffectData::Get().dir().write("anime_bad.bin", broken);
  const std::string bad = (effecttest::EffectData::Get().dir().path() / "anime_bad.bin").string();
  file = CreateFileA(bad.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(LoadAnimeEffect(file), KP_E_BROKEN_DATA);
  CloseHandle(file);
  EXPECT_EQ(FindGlobalWork(CGW_EffectAnime::kKey), nullptr);
  TValues_SEffectAnime values;
  EXPECT_EQ(
      DecodeAnimeSection(reinterpret_cast<const BYTE*>(broken.data()), broken.size(), &values),
      KP_E_BROKEN_DATA);
  // Nine bytes cut off the last CRC byte. A short section gives E_FAIL, distinct from the
  // broken-data code for a wrong checksum.
  EXPECT_EQ(DecodeAnimeSection(reinterpret_cast<const BYTE*>(bytes.data()), 9, &values), E_FAIL);
}

// --- the full-screen sequence --------------------------------------------------------------

// A definition table from the cd3 text form.
bool Table(const std::string& text, CCdReader3Factor* table) {
  // Each call overwrites the same table.txt and table.cd3, so a table must be loaded before the
  // next one is built.
  const kptest::TempDir& dir = effecttest::EffectData::Get().dir();
  dir.write("src/table.txt", text);
  const std::string src = (dir.path() / "src").string();
  if (kptest::RunTool("cd3 build " + src + "/table.txt " + src + "/table.cd3") != 0) return false;
  HANDLE file = CreateFileA((src + "/table.cd3").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  const DWORD size = GetFileSize(file, nullptr);
  const HRESULT hr = table->Load(file, size);
  // The handle is closed here only when Load fails; after a success it stays open with the table.
  if (FAILED(hr)) CloseHandle(file);
  return SUCCEEDED(hr);
}

TEST(FullAnmDefinition, RefusesEveryMalformedTable) {
  // The parser wants the records in exactly this order: header 1, pictures 2, frames 3, and the
  // closing 0, whose offset marks where the frames end.
  const std::string records = "rec 1 0 @h rec 2 0 @p rec 3 0 @f rec 0 0 @e\n";
  struct Case {
    const char* what;
    std::string text;
    HRESULT hr;
  };
  // Each bad case breaks one rule of an otherwise good table. In mode 1 a picture has three cells,
  // so index 5 fits two pictures while index 3 is already too high for one; in mode 0 the index is
  // the picture itself. In the case past the data, the block has 7 words or 28 bytes, but the end
  // offset claims 1000016.
  const Case cases[] = {
      {"good", records + "data { @h: u32 1 0 0 @p: u32 1 2 @f: u32 5 1 16 @e: }", S_OK},
      {"mode 2", records + "data { @h: u32 2 0 0 @p: u32 1 @f: u32 0 1 16 @e: }", KP_E_BROKEN_DATA},
      {"no pictures", records + "data { @h: u32 0 0 0 @p: @f: u32 0 1 16 @e: }", KP_E_BROKEN_DATA},
      {"no frames", records + "data { @h: u32 0 0 0 @p: u32 1 @f: @e: }", KP_E_BROKEN_DATA},
      {"order",
       "rec 2 0 @p rec 1 0 @h rec 3 0 @f rec 0 0 @e\n"
       "data { @h: u32 0 0 0 @p: u32 1 @f: u32 0 1 16 @e: }",
       KP_E_BROKEN_DATA},
      {"fifth record", records + "rec 0 0 0\ndata { @h: u32 0 0 0 @p: u32 1 @f: u32 0 1 16 @e: }",
       KP_E_BROKEN_DATA},
      // Offsets that claim more words than the data block holds.
      {"past the data",
       "rec 1 0 0 rec 2 0 12 rec 3 0 16 rec 0 0 1000016\n"
       "data { u32 0 0 0 1 0 1 16 }",
       KP_E_BROKEN_DATA},
      {"picture index", records + "data { @h: u32 0 0 0 @p: u32 1 @f: u32 1 1 16 @e: }",
       KP_E_BROKEN_DATA},
      {"cell index", records + "data { @h: u32 1 0 0 @p: u32 1 @f: u32 3 1 16 @e: }",
       KP_E_BROKEN_DATA},
      {"negative", records + "data { @h: u32 0 0 0 @p: u32 1 @f: u32 -1 1 16 @e: }",
       KP_E_BROKEN_DATA},
  };
  for (const Case& c : cases) {
    CCdReader3Factor table;
    // The tool has to build the malformed tables too, since the refusal under test belongs to the
    // parser.
    ASSERT_TRUE(Table(c.text, &table)) << c.what;
    SFullAnmDefinition d;
    EXPECT_EQ(ParseFullAnmDefinition(table, &d), c.hr) << c.what;
    if (c.hr == S_OK) {
      EXPECT_EQ(d.mode, 1);
      EXPECT_EQ(d.pictures, (std::vector<INT32>{1, 2}));
      ASSERT_EQ(d.frames.size(), 1u);
      EXPECT_EQ(d.frames[0].picture, 5);
    }
  }
}

TEST(FullAnmSteps, FadeInHoldAndTheSoundDelay) {
  SFullAnmDefinition d;
  d.mode = 0;
  d.soundDelay = 1;
  d.soundNumber = 0;
  d.pictures = {7, 8};
  // A frame is picture index, hold and alpha step. The index points into the picture list, so
  // index 1 means picture 8.
  d.frames = {{0, 0, 16}, {1, 1, 256}};
  TWork_CFullAnm anm;
  anm.SetDefinition(d);
  anm.Step();  // frame 0 starts
  EXPECT_EQ(anm.GetFrameIndex(), 0);
  int fadeSteps = 0;
  // The first step only started the frame at alpha 0. Fifteen steps of 16 give 240, and the
  // sixteenth gives 256, the first value past 255.
  while (anm.GetAlpha() <= 255) {
    anm.Step();
    ++fadeSteps;
  }
  EXPECT_EQ(fadeSteps, 16);
  // The step that ends the hold also starts the next frame, so the index is already 1 after it.
  // Holds of 0 and 1 both last one step.
  anm.Step();  // hold 0: one hold step
  EXPECT_EQ(anm.GetFrameIndex(), 1);
  anm.Step();  // 256 at once
  // The running alpha is 256 here; the value for drawing is limited to 255.
  EXPECT_EQ(anm.GetDrawAlpha(), 255);
  EXPECT_EQ(anm.GetFlags() & TWork_CFullAnm::kFinished, 0u);
  anm.Step();  // hold 1: one step
  EXPECT_NE(anm.GetFlags() & TWork_CFullAnm::kFinished, 0u);
  EXPECT_EQ(anm.GetFinalPicture(), 8);

  // Delays 0 and 1 request on the first step.
  for (INT32 delay : {0, 1, 3}) {
    d.soundDelay = delay;
    d.soundNumber = 99;  // no such sound: logged and ignored
    TWork_CFullAnm sound;
    sound.SetDefinition(d);
    sound.Step();
    // The delay counts down once a step and passes below zero: 0, 1 and 3 become -1, 0 and 2.
    EXPECT_EQ(sound.GetSoundDelay(), delay - 1) << delay;
  }
  // A skip finishes on the next step.
  TWork_CFullAnm skipped;
  skipped.SetDefinition(d);
  skipped.Step();
  // Only the starting step has run, and the first frame alone would need 16 more to fade in, so
  // finishing on the next step can come only from the skip.
  skipped.RequestSkip();
  skipped.Step();
  EXPECT_NE(skipped.GetFlags() & TWork_CFullAnm::kFinished, 0u);

  // Steps and counts at the ends of INT32 stop there: a fade that never
  // rises holds at the lowest alpha, the lowest delay and hold stay.
  d.soundDelay = INT32_MIN;
  d.frames = {{0, INT32_MIN, INT32_MIN}};
  TWork_CFullAnm falling;
  falling.SetDefinition(d);
  // The first step starts the frame and the second brings alpha to INT32_MIN; the others would
  // overflow if the sum did not stop there.
  for (int i = 0; i < 4; ++i) falling.Step();
  EXPECT_EQ(falling.GetAlpha(), INT32_MIN);
  EXPECT_EQ(falling.GetDrawAlpha(), 0);
  EXPECT_EQ(falling.GetSoundDelay(), INT32_MIN);
  d.frames = {{0, INT32_MIN, INT32_MAX}};
  TWork_CFullAnm rising;
  rising.SetDefinition(d);
  // Alpha passes 255 on the second step and the third is the hold, which must not count below
  // INT32_MIN. The fourth runs after the finish and must leave the flag set.
  for (int i = 0; i < 4; ++i) rising.Step();
  EXPECT_EQ(rising.GetHoldCountdown(), INT32_MIN);
  EXPECT_NE(rising.GetFlags() & TWork_CFullAnm::kFinished, 0u);
}

TEST(FullAnmCells, CellFiveIsTwoHalfQuadsOfThirdCell) {
  // Twelve vertices are four triangles, the most a cell needs; the return value counts triangles,
  // 4 for a split cell and 2 for a whole one.
  CTransformVertex v[12];
  EXPECT_EQ(TWork_CFullAnm::BuildCellQuads(v, 5, 1024), 4);
  // Left half from (640, 0, 320, 480), right half from (640, 480, 320, 480).
  EXPECT_FLOAT_EQ(v[1].u, 640.0f / 1024.0f);
  EXPECT_FLOAT_EQ(v[1].v, 0.0f);
  EXPECT_FLOAT_EQ(v[7].v, 480.0f / 1024.0f);
  // Each half covers 512 pixels, half of the 1024-pixel width.
  EXPECT_FLOAT_EQ(v[2].x - v[1].x, 512.0f);
  EXPECT_FLOAT_EQ(v[6].x, v[2].x);  // the second half starts where the first ends
  EXPECT_EQ(TWork_CFullAnm::BuildCellQuads(v, 1, 1024), 2);
  EXPECT_FLOAT_EQ(v[1].v, 480.0f / 1024.0f);
}

TEST_F(ShowTest, ASequencePlaysOverTheScreenAndReportsItsLastPicture) {
  ASSERT_EQ(CreateFullAnmTask(&slot, adventure, 1), S_OK);
  auto* anm = WorkOf<TWork_CFullAnm>(slot);
  ASSERT_TRUE(MoveUntil([&] { return slot->IsVisible(); }));
  EXPECT_EQ(anm->Definition().pictures.size(), 2u);
  EXPECT_NE(anm->GetCurrentPicture(), nullptr);
  INT32 picture = 0;
  EXPECT_FALSE(IsFullAnmFinished(slot, &picture));
  recorder->ClearCalls();
  Draw(slot);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), 1u);
  // Stepping the work directly needs no clock. The fades take 4 steps of 64 and 2 of 128, plus
  // short holds, so 40 steps run well past the end and the result must stay put.
  for (int i = 0; i < 40; ++i) anm->Step();
  EXPECT_TRUE(IsFullAnmFinished(slot, &picture));
  EXPECT_EQ(picture, 2);
  EXPECT_FALSE(slot->IsActive());
}

TEST_F(ShowTest, ASkipBeforeLoadingLoadsOnlyTheFinalPictureAndShowsNothing) {
  ASSERT_EQ(CreateFullAnmTask(&slot, adventure, 2), S_OK);
  auto* anm = WorkOf<TWork_CFullAnm>(slot);
  // The skip comes before the first move, so no picture has been asked for yet. The last frame's
  // index 5 lies in the second listed picture, 5 / 3 = 1, which is number 4.
  SkipFullAnm(slot);
  INT32 picture = 0;
  ASSERT_TRUE(MoveUntil([&] { return IsFullAnmFinished(slot, &picture); }));
  EXPECT_EQ(picture, 4);
  EXPECT_EQ(anm->Definition().pictures, std::vector<INT32>{4});
  EXPECT_FALSE(slot->IsVisible());
}

TEST_F(ShowTest, AMissingSequenceTableFails) {
  // The data folder has tables for sequences 1 and 2 only. Creating the task does not look for the
  // table, so the error appears on the first move.
  ASSERT_EQ(CreateFullAnmTask(&slot, adventure, 3), S_OK);
  EXPECT_EQ(Move(slot), TaskResult::Error);
}

// --- the scroll ----------------------------------------------------------------------------

TEST(ScrollOffsets, HalfWayOverrunSkipAndRefusals) {
  TWork_CEffectScroll bad;
  // Directions run from 1 to 4, so the test tries the values just outside both ends; a duration of
  // 0 is refused as well.
  for (INT32 direction : {0, 5}) EXPECT_EQ(bad.Setup(direction, 2000, 4), E_INVALIDARG);
  EXPECT_EQ(bad.Setup(4, 0, 4), E_INVALIDARG);

  TWork_CEffectScroll scroll;
  ASSERT_EQ(scroll.Setup(4, 2000, 4), S_OK);
  EXPECT_FALSE(scroll.IsVertical());
  scroll.SetStartTime(100);
  // 1000 of 2000 ms have passed, so the offset is half of -1024.
  EXPECT_FALSE(scroll.Run(1100));
  EXPECT_EQ(scroll.GetOffset(), -512.0f);
  // 4900 ms is far past the duration; the offset stops at its end value instead of running on.
  EXPECT_TRUE(scroll.Run(5000));
  EXPECT_EQ(scroll.GetOffset(), -1024.0f);

  TWork_CEffectScroll skipped;
  ASSERT_EQ(skipped.Setup(1, 2000, 4), S_OK);
  EXPECT_TRUE(skipped.IsVertical());
  skipped.SetStartTime(0);
  skipped.RequestSkip();
  // A skip jumps to the end position after only 10 ms. For direction 1 that is offset 0, where
  // direction 4 ends at -1024.
  EXPECT_TRUE(skipped.Run(10));
  EXPECT_EQ(skipped.GetOffset(), 0.0f);

  // An hour's scroll half way: the product passes 32 bits.
  TWork_CEffectScroll slow;
  ASSERT_EQ(slow.Setup(4, 3600000, 4), S_OK);
  slow.SetStartTime(0);
  EXPECT_FALSE(slow.Run(1800000));
  EXPECT_EQ(slow.GetOffset(), -512.0f);
}

TEST_F(ShowTest, TheScrollDrawsItsPairInOneIndexedListAndStopsWhenAsked) {
  EXPECT_EQ(CreateScrollEffectTask(&slot, adventure, 5, 1000, 4), E_INVALIDARG);
  EXPECT_EQ(slot, nullptr);
  ASSERT_EQ(CreateScrollEffectTask(&slot, adventure, 3, 1000, 4), S_OK);
  ASSERT_TRUE(MoveUntil([&] { return slot->IsVisible(); }));
  recorder->ClearCalls();
  Draw(slot);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FALSE(IsScrollEffectFinished(slot));
  Advance(17);
  Move(slot);
  // The skip is only a request; the next move carries it out.
  SkipScrollEffect(slot);
  Move(slot);
  EXPECT_TRUE(IsScrollEffectFinished(slot));
  // A finished scroll is switched off but not ended, so its work can still be read on the next
  // line.
  EXPECT_FALSE(slot->IsActive());
  EXPECT_EQ(WorkOf<TWork_CEffectScroll>(slot)->GetOffset(), 0.0f);

  // Sixteen vertices for each image: four pieces of four corners. Image B starts at index 16.
  CTransformVertex v[32];
  BuildScrollPair(v, -512.0f, 0.0f, false, 1024);
  EXPECT_FLOAT_EQ(v[1].x, -512.5f);      // image A's first piece
  EXPECT_FLOAT_EQ(v[16 + 1].x, 511.5f);  // image B's, one screen on
  // In the pair picture, image B's first piece starts at column 403, beside image A's.
  EXPECT_FLOAT_EQ(v[16 + 1].u, 403.0f / 1024.0f);
}

// --- the snake -----------------------------------------------------------------------------

TEST(SnakeFade, RisesOver128StepsAndFallsOver128) {
  TWork_CEffectSnake snake;
  snake.Step();
  // Alpha gains 2 a step, so step 127 gives 254 and step 128 would give 256, which is held at 255.
  EXPECT_EQ(snake.GetAlpha(), 2);
  for (int step = 2; step < 128; ++step) snake.Step();
  EXPECT_EQ(snake.GetAlpha(), 254);
  snake.Step();
  EXPECT_EQ(snake.GetAlpha(), 255);
  // The fall starts from the limited 255, not 256: 127 steps of 2 leave 1, and the last step stops
  // at 0 instead of -1.
  for (int step = 129; step < 256; ++step) snake.Step();
  EXPECT_EQ(snake.GetAlpha(), 1);
  EXPECT_FALSE(snake.IsSnakeFinished());
  snake.Step();
  EXPECT_EQ(snake.GetAlpha(), 0);
  EXPECT_TRUE(snake.IsSnakeFinished());
  // 256 steps of 0.01 each; the tolerance allows for the rounding of repeated float additions.
  EXPECT_NEAR(snake.GetRotation(), 2.56f, 1e-3f);
}

TEST_F(ShowTest, TheSnakeDrawsFrameTurningFrameAndEndsItself) {
  ASSERT_EQ(CreateSnakeEffect(&slot, scenario, 2), S_OK);
  ASSERT_EQ(StartEffectTask(slot), S_OK);
  ASSERT_TRUE(MoveUntil([&] { return slot->IsVisible(); }));
  auto* snake = WorkOf<TWork_CEffectSnake>(slot);
  // The task becomes visible with its first step already done, hence 2 and not 0.
  EXPECT_EQ(snake->GetAlpha(), 2);
  recorder->ClearCalls();
  Draw(slot);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 3u);
  const auto frame = sprite_test::DrawnVertices<CTransformVertex>(draws[0]);
  // The frame covers 800 x 600, shifted by the half pixel that Direct3D 9 needs to line texels up
  // with pixels.
  EXPECT_EQ(frame[2].x, 799.5f);
  EXPECT_EQ(frame[0].y, 599.5f);
  while (!snake->IsSnakeFinished()) snake->Step();
  // The work was stepped to its end outside the task, so this move is the one that notices it,
  // ends the task and empties slot. The snake pointer must not be used after it.
  Advance(17);
  Move(slot);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
