// A slot save with every optional section of the adventure's body at once,
// each made by its own script command: the sprites, the movie textures and
// the mosaic's source, the wave, the endless screen effects' records, the wed
// object ("AdWO") and a sound-effect stream. Loaded into a fresh adventure
// through the part task it saves the same body again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/AdvPart/AdvPartWedObject.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/TstseStreams.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Lib/app/HdDataFolder.h"
#include "d3d9/D3D9.h"
#include "support/MovieFixtures.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "tests/Game/AdvPart/AdvLoadTestSupport.h"
#include "tests/Game/AdvPart/AdvWedTestSupport.h"
#include "tests/Game/SpritePuy/SpriteDefinitionSupport.h"

namespace {

using AdvPart::CTWork_Adventure;

std::string Scenario() {
  advtest::LabelledScenario s;
  // The background the wave moves (a colour one); it comes first, as a new
  // background clears the scene's effects.
  s.Add("background", "cmd 130 (int 0, int 0x406080)\n");
  s.Add("sprites",
        "cmd 408 op=5 (str \"fig\", str \"walk\", int 40, int 100, int 180, int 200)\n"
        "cmd 390 (str \"idle\", str \"walk\")\n");
  s.Add("stream", "cmd 374 (int 2, var 0x8005)\n");
  s.Add("open_movies",
        "cmd 392 (int 0, str \"mov.bin\", int 0x50, int 0)\n"
        "cmd 392 (int 1, str \"loop.bin\", int 0x60, int 0)\n");
  s.Add("start_movie", "cmd 394 (int 1, int 0, int 1, int 200)\n");
  s.Add("wed", "cmd 154 (int 2, int 0x10, str \"gate\", int 0)\ncmd 155 ()\ncmd 156 (int 1)\n");
  s.Add("camera", "cmd 158 (int 1, int 2, int 3)\ncmd 160 (int 30)\n");
  s.Add("screen_effects",
        "cmd 109 (int 0, int 0, int 0, int 100, int 4, int 3, int 10, int 20, int 36)\n"
        "cmd 116 (int 2, int 9, int 5, int 3, int 200, int 0, int 0, int 1)\n"
        "cmd 118 (int 0, int 3, int 300, int 200, int 0x123456, int 1, int 0)\n"
        "cmd 269 (int 0, int 0, int 0, int 3, int 2, int 200)\n");
  s.Add("wave", "cmd 358 (int 10, int 2, int 3, int 3, int 8, int 8)\n");
  return s.str();
}

class AdventureWholeSaveTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The sprites' definition and picture.
    spritetest::Definition walk;
    walk.images = {"walk_a"};
    walk.cells = {{{1, 32, 32, 0, 0, 0, 0}}, {{1, 32, 32, 32, 0, 0, 0}}};
    walk.timeline = {{200, 1}, {200, 2}};
    walk.loop = 1;
    dir.write(spritetest::DefinitionPath("walk"), spritetest::Table(walk.Text()));
    dir.write("kp7364/walk_a.png", advtest::Png(64, 64));
    // The movies and the shader that draws them.
    kp::platform::SetDefaultMovieFreeRunning(true);
    std::vector<BYTE> blob;
    ASSERT_TRUE(KpMakePixelShaderBlob("textureConst", &blob));
    dir.write("sh/texture_2_0.pso", std::string(blob.begin(), blob.end()));
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    for (const auto& [codec, name] : {std::pair{"mpeg1", "mov.bin"}, std::pair{"vp8", "loop.bin"}})
      std::filesystem::copy_file(movietest::Silent(codec), dir.path() / name,
                                 std::filesystem::copy_options::overwrite_existing);
    // The wed object's scene.
    advtest::WriteGateScene(dir);
    // The sound-effect bank of the stream (sound 2 is its second tone).
    const std::string shortTone = kptest::MakeTone(dir, "short.ogg", 0.2, 22050, 1, 440);
    const std::string longTone = kptest::MakeTone(dir, "long.ogg", 4.0, 22050, 1, 330);
    ASSERT_FALSE(kptest::MakeBank(dir, "K0000.bin", {shortTone, longTone}).empty());
    g_GameSystemInf.SetChannelEnabled(SOUND_CHANNEL_SE, true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_SE, 255);
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(SoundAvailable, 1u);
    // The shake draws from the screen copy.
    ASSERT_EQ(CreateScreenCopyTexture(&g_Graphics), S_OK);
    StartAdventure(Scenario());
  }
  void TearDown() override {
    g_ThreadWorker.Resume();
    controller.ReleaseAll();
    DestroyMoviePlayer();
    kp::platform::SetDefaultMovieFreeRunning(false);
    ReleaseScreenCopyTexture(&g_Graphics);
    AdvCommandFixture::TearDown();
    delete EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG);
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE);
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC);
    SharedSceneStateCache().Release();
    SoundShutdown();
    SetHdDataFolder("");
    SetResumeSlot(0);
  }
  bool RunToEnd(const char* label, int limit = 400) {
    return Run(label) && FramesUntil([&] { return X() == 1; }, limit);
  }
  CTaskInfo* Slot(AdvPart::EAdvTaskSlot slot) { return adventure->TaskSlot(slot); }
  CTWork_AdvWedObject* Wed() {
    CTWork_AdvWedObject* work = nullptr;
    return SUCCEEDED(GetTaskWork(Slot(AdvPart::ADV_SLOT_WED_OBJECT), &work)) ? work : nullptr;
  }
  TWork_CEffectWave* Wave() {
    TWork_CEffectWave* work = nullptr;
    return SUCCEEDED(GetTaskWork(Slot(AdvPart::ADV_SLOT_EXTRA_EFFECT), &work)) ? work : nullptr;
  }
};

// The wave's section holds its current amplitudes and phases, and a loaded
// wave grows again from 0: that section is compared by the fields a load
// keeps, the rest of the body byte for byte.
TEST_F(AdventureWholeSaveTest, EveryOptionalSectionAtOnceLoadsAndSavesTheSame) {
  ASSERT_TRUE(RunToEnd("background"));
  ASSERT_TRUE(RunToEnd("sprites"));
  ASSERT_TRUE(RunToEnd("stream"));
  ASSERT_TRUE(RunToEnd("open_movies"));
  CTaskInfo* const movie1 = Slot(AdvPart::ADV_SLOT_MOVIE_TEXTURE_2);
  ASSERT_TRUE(FramesUntil([&] {
    return IsMovieTextureOpened(Slot(AdvPart::ADV_SLOT_MOVIE_TEXTURE_1)) &&
           IsMovieTextureOpened(movie1);
  }));
  ASSERT_TRUE(RunToEnd("start_movie"));
  ASSERT_TRUE(RunToEnd("wed"));
  ASSERT_TRUE(FramesUntil([&] { return Wed() != nullptr && Wed()->IsLoaded(); }));
  ASSERT_TRUE(RunToEnd("camera"));
  ASSERT_TRUE(RunToEnd("screen_effects"));
  ASSERT_TRUE(RunToEnd("wave"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());

  // Every section is there.
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  EXPECT_EQ(GetMovieMosaicSource(Slot(AdvPart::ADV_SLOT_MOVIE_MOSAIC)), movie1);
  EXPECT_EQ(adventure->GetExtraEffectKind(), EFFECT_KIND_WAVE);
  ASSERT_NE(Wave(), nullptr);
  EXPECT_TRUE(adventure->VibrateRecord().active && adventure->ShakeRecord().active &&
              adventure->ConcentratedLineRecord().active && adventure->SmoothRecord().active);
  EXPECT_EQ(adventure->WedObjectRecord().active, 1);
  EXPECT_EQ(adventure->BackgroundStreams().at(5).soundNumber, 2u);
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string saved = advtest::SlotBody(dir, 1);
  const size_t records = saved.find("VIBB");
  ASSERT_NE(records, std::string::npos);
  ASSERT_GT(records, kWaveSectionSize);
  const size_t wave = records - kWaveSectionSize;
  EXPECT_NE(saved.find("AdWO"), std::string::npos);
  EXPECT_NE(saved.find("loop.bin"), std::string::npos);
  // The stream list at the end: one entry, sound 2 in local 5.
  EXPECT_EQ(saved.substr(saved.size() - 14, 12), std::string("\x01\0\0\0\x02\0\0\0\x05\0\0\0", 12));

  adventure = advtest::LoadSlotOne(
      controller, [&] { return Frame(); }, &AdvPart::AdventureProcedures::Main);
  ASSERT_NE(adventure, nullptr);
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  EXPECT_EQ(GetMovieMosaicSource(Slot(AdvPart::ADV_SLOT_MOVIE_MOSAIC)),
            Slot(AdvPart::ADV_SLOT_MOVIE_TEXTURE_2));
  ASSERT_NE(Wave(), nullptr);
  ASSERT_NE(Wed(), nullptr);
  EXPECT_TRUE(IsTaskActive(Slot(AdvPart::ADV_SLOT_SMOOTH)));
  ASSERT_NE(adventure->TstseStreams().Find(
                static_cast<DWORD>(GetLocalScenarioVariables()->GetValues()[5])),
            nullptr);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());

  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  const std::string again = advtest::SlotBody(dir, 2);
  ASSERT_EQ(again.size(), saved.size());
  EXPECT_EQ(again.substr(0, wave), saved.substr(0, wave));
  EXPECT_EQ(again.substr(records), saved.substr(records));
  TValues_SEffectWave before, after;
  ASSERT_EQ(DecodeWaveSection(reinterpret_cast<const BYTE*>(saved.data()) + wave, kWaveSectionSize,
                              &before),
            S_OK);
  ASSERT_EQ(DecodeWaveSection(reinterpret_cast<const BYTE*>(again.data()) + wave, kWaveSectionSize,
                              &after),
            S_OK);
  EXPECT_EQ(after.targetX, before.targetX);
  EXPECT_EQ(after.targetY, before.targetY);
  EXPECT_EQ(after.speedX, before.speedX);
  EXPECT_EQ(after.speedY, before.speedY);
  EXPECT_EQ(after.periodX, before.periodX);
  EXPECT_EQ(after.periodY, before.periodY);
  // The fuzz target's seed (renewed with KP_WRITE_SEEDS set).
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/every_section.bin",
                      std::ios::binary);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

}  // namespace
