// The effects on the OpenGL device. First the device states they rely on,
// pixel by pixel: line strips and fans of untextured pre-transformed
// vertices, alpha from diffuse x texture factor, colour from texture x texture
// factor, stage 0 switched off, additive destination blending, and the
// antialiased-line and multisample states. Then one picture per effect at a
// fixed step with rand seeded, drawn by the task controller over background
// picture 0 of bg0000.4ag into the virtual screen and compared with the
// stored pictures under tests/Common/data/effects/ (KP_UPDATE_GOLDEN=1
// rewrites them).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectFullAnm.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/EffectControl/Effect/EffectLight.h"
#include "Common/EffectControl/Effect/EffectMoment.h"
#include "Common/EffectControl/Effect/EffectMoveLight.h"
#include "Common/EffectControl/Effect/EffectPentagram.h"
#include "Common/EffectControl/Effect/EffectScroll.h"
#include "Common/EffectControl/Effect/EffectSnake.h"
#include "Common/EffectControl/Effect/EffectWeather.h"
#include "support/TaskSlot.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"

namespace {

// --- device states -------------------------------------------------------------------

class EffectDeviceStates : public sprite_test::OpenGLTest {
 protected:
  // Every device test starts inside an open scene on a 64 x 64 target cleared to grey 0x32, with
  // the untextured diffuse states set. A pixel that still reads 0x323232 was therefore not drawn
  // on, and blending results are worked out against 50 per channel.
  void SetUp() override {
    OpenGLTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    target = MakeTarget(64, 64);
    ASSERT_EQ(device->BeginScene(), S_OK);
    g_Graphics.ApplyStateBlock();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF323232u, 1.0f, 0), S_OK);
    SetDiffuseEffectStates(device);
  }
  void TearDown() override {
    // The target is still null when SetUp left early. It is deleted before the base class tears
    // down the device side.
    if (target) g_Graphics.DeleteSurface(target);
    OpenGLTest::TearDown();
  }
  // Returns one pixel as RRGGBB with the alpha masked off. The scene is closed for the readback
  // and opened again, so a test can go on drawing after a read. The index assumes rows of 64
  // pixels, which ties it to the target size in SetUp.
  DWORD At(int x, int y) {
    device->EndScene();
    const std::vector<DWORD> pixels = Pixels(target->GetD3DSurface());
    device->BeginScene();
    return pixels[size_t(y) * 64 + x] & 0xFFFFFFu;
  }
  static CTransformVertexNT V(float x, float y, DWORD colour) {
    return ColouredVertex(x, y, colour);
  }
  // The strip covers the whole target, so a test may read back any pixel. The assertion returns
  // only from this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void Quad(DWORD colour) {
    const CTransformVertexNT quad[4] = {V(0, 64, colour), V(0, 0, colour), V(64, 64, colour),
                                        V(64, 0, colour)};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
  }
  // Compares blue, green and red separately and allows a difference of 2 in each, which leaves
  // room for rounding in the blend arithmetic.
  static void ExpectNear(DWORD got, DWORD want) {
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 2)
          << std::hex << got << " want " << want;
  }
  CVSurface* target = nullptr;
};

TEST_F(EffectDeviceStates, LineStripsAndFansOfDiffuseVertices) {
  // Three vertices make two joined segments: along row 10, then down column 60. One pixel is read
  // on each.
  const CTransformVertexNT line[3] = {V(4.5f, 10.5f, 0xFFFF0000u), V(60.5f, 10.5f, 0xFFFF0000u),
                                      V(60.5f, 30.5f, 0xFFFF0000u)};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, line, sizeof line[0]), S_OK);
  // The first vertex is the centre shared by three triangles: above, right of and below it. The
  // left side stays open.
  const CTransformVertexNT fan[5] = {V(32, 48, 0xFF00FF00u), V(22, 40, 0xFF00FF00u),
                                     V(42, 40, 0xFF00FF00u), V(42, 56, 0xFF00FF00u),
                                     V(22, 56, 0xFF00FF00u)};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 3, fan, sizeof fan[0]), S_OK);
  EXPECT_EQ(At(30, 10), 0xFF0000u);
  EXPECT_EQ(At(60, 20), 0xFF0000u);
  // Two rows below the segment the clear colour must remain, so the line has not been widened.
  EXPECT_EQ(At(30, 12), 0x323232u);
  EXPECT_EQ(At(36, 44), 0x00FF00u);  // inside the fan's first triangles
  // This point is in the last triangle, which spans about columns 27 to 37 at row 52.
  EXPECT_EQ(At(36, 52), 0x00FF00u);
  EXPECT_EQ(At(20, 48), 0x323232u);  // outside it
}

TEST_F(EffectDeviceStates, AlphaFromDiffuseTimesTheTextureFactor) {
  // The factor 0x80 gives an opaque vertex an alpha of 128 of 255. The sum below is 37070 / 255,
  // about 145 or 0x91.
  SetFadingDiffuseEffectStates(device, 0x80);
  ASSERT_NO_FATAL_FAILURE(Quad(0xFFF0F0F0u));
  // (0xF0 x 128 + 0x32 x 127) / 255
  ExpectNear(At(10, 10), 0x919191u);
  // The diffuse alpha counts too: half of half.
  SetFadingDiffuseEffectStates(device, 0x80);
  // Over black only the source part is left: 255 x 128/255 x 128/255 is about 64, or 0x40. If
  // either alpha were ignored the result would be about 0x80.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  ASSERT_NO_FATAL_FAILURE(Quad(0x80FFFFFFu));
  ExpectNear(At(10, 10), 0x404040u);
}

TEST_F(EffectDeviceStates, ColourFromTextureTimesTheTextureFactor) {
  CVTexture* texture = MakeSolidTexture(8, 0xFFC86432u);
  device->SetTexture(0, texture->GetD3DTexture());
  // With blending off, the pixel is the bare product and the grey background cannot mix in.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // Green is left whole while red and blue are halved: 200 becomes 100 (0x64), 100 stays 100
  // (0x64), and 50 becomes 25 (0x19).
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF80FF80u);
  // These vertices carry texture coordinates, unlike those of Quad, so the vertex format must be
  // changed to match the array passed to the draw call.
  device->SetFVF(CTransformVertex::kFVF);
  CTransformVertex quad[4];
  CTransformVertex::Set(&quad[0], 0, 64, 0, 1, 0xFFFFFFFFu, 0, 1);
  CTransformVertex::Set(&quad[1], 0, 0, 0, 1, 0xFFFFFFFFu, 0, 0);
  CTransformVertex::Set(&quad[2], 64, 64, 0, 1, 0xFFFFFFFFu, 1, 1);
  CTransformVertex::Set(&quad[3], 64, 0, 0, 1, 0xFFFFFFFFu, 1, 0);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
  ExpectNear(At(20, 20), 0x646419u);  // (0xC8, 0x64, 0x32) x (0x80, 0xFF, 0x80)
  device->SetTexture(0, nullptr);
}

TEST_F(EffectDeviceStates, StageZeroSwitchedOffPassesTheDiffuseColour) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Blending is off too, so no arithmetic touches the colour and the check can be exact.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  ASSERT_NO_FATAL_FAILURE(Quad(0xFF2080C0u));
  EXPECT_EQ(At(5, 5), 0x2080C0u);
}

TEST_F(EffectDeviceStates, DestinationBlendOneAdds) {
  // The background is kept in full and the source is added: red is 200 x 128/255 + 50, about 150
  // or 0x96, while green and blue add nothing to 0x32.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  ASSERT_NO_FATAL_FAILURE(Quad(0x80C80000u));  // half of 0xC8 red added
  ExpectNear(At(5, 5), 0x963232u);
}

TEST_F(EffectDeviceStates, AntialiasedLineAndMultisampleStatesAreAccepted) {
  EXPECT_EQ(device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE), S_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE), S_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_MULTISAMPLEMASK, 0x7FFFFFFFu), S_OK);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // The strip still covers its pixels on a target without samples.
  ASSERT_NO_FATAL_FAILURE(Quad(0xFFFFFFFFu));
  EXPECT_EQ(At(40, 40), 0xFFFFFFu);
  DWORD mask = 0;
  // Reading the mask back shows that the state is stored, not merely accepted.
  EXPECT_EQ(device->GetRenderState(D3DRS_MULTISAMPLEMASK, &mask), S_OK);
  EXPECT_EQ(mask, 0x7FFFFFFFu);
}

// --- one picture per effect -------------------------------------------------------------

class EffectGolden : public effecttest::EffectFixture<false> {
 protected:
  // The virtual screen and the background are made before any effect, because each stored picture
  // shows the effect over that background.
  void SetUp() override {
    EffectFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    ASSERT_NO_FATAL_FAILURE(MakeBackground());
  }
  void TearDown() override {
    g_VFS.ReleaseTarget();
    EffectFixture::TearDown();
  }
  // The surface behind the virtual screen may be larger than 1024 x 576. Its real width serves as
  // the row length, and the top left part is cut out for the comparison.
  std::vector<DWORD> Screen() {
    std::vector<DWORD> all = DrawFrameIntoVirtualScreen();
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&surface), S_OK);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    surface->Release();
    return golden::TopLeft(all, desc.Width, 1024, 576);
  }
  // Runs the first moves until the effect is shown, then steps steps.
  void RunTo(CTaskInfo* task, int steps) {
    // Effects that load pictures need several moves before they show themselves. The short sleep
    // gives loading real time, while no effect time is added here, so the step count starts once
    // the effect is visible.
    for (int i = 0; i < 5000 && !task->IsVisible(); ++i) {
      ASSERT_EQ(Move(task), TaskResult::Continue);
      if (!task->IsVisible()) Sleep(1);
    }
    ASSERT_TRUE(task->IsVisible());
    for (int i = 0; i < steps; ++i) {
      // The effect clock takes one step per 17 ms, so each pass is one step with nothing carried
      // over: 40 passes are 680 ms.
      Advance(17);
      ASSERT_EQ(Move(task), TaskResult::Continue);
    }
  }
  // The name is also the file name of the stored picture. An empty start means that the effect
  // runs without a separate start call.
  struct GoldenCase {
    const char* name;
    std::function<HRESULT(CTaskInfo**, CTaskInfo*)> create;
    std::function<HRESULT(CTaskInfo*)> start;
    int steps;
  };
  // The effect made (and started), run to its step with rand seeded, drawn.
  void CheckCase(const GoldenCase& c) {
    SCOPED_TRACE(c.name);
    // Seeding before creation covers random values drawn while the effect is built. Doing it for
    // each case keeps a picture independent of the cases run before it.
    SeedRandomInt(1);
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(c.create(&slot, scenario), S_OK);
    if (c.start) {
      ASSERT_EQ(c.start(slot), S_OK);
    }
    ASSERT_NO_FATAL_FAILURE(RunTo(slot, c.steps));
    Check(c.name, slot);
  }
  // A null task leaves the effect running, so that a test can take another picture of it later.
  void Check(const std::string& name, CTaskInfo* task) {
    SCOPED_TRACE(name);
    // The frame itself moves with no time passing.
    now -= 16;
    golden::ExpectStoredPicture(Screen(), 1024, 576,
                                ("tests/Common/data/effects/" + name + ".png").c_str());
    if (task != nullptr) EndTask(task);
  }
};

TEST_F(EffectGolden, EveryEffectAtAFixedStep) {
  const GoldenCase cases[] = {
      {"wave",
       [](CTaskInfo** s, CTaskInfo* p) { return CreateWaveEffect(s, p, 12, 6, 9, 7, 6, 5); },
       &StartEffectTask, 40},
      {"raster", &CreateRasterEffect, &StartEffectTask, 60},
      {"fog", [](CTaskInfo** s, CTaskInfo* p) { return CreateFogEffect(s, p, 1); }, nullptr, 60},
      {"cut", [](CTaskInfo** s, CTaskInfo* p) { return CreateCutEffect(s, p, 0); }, nullptr, 6},
      {"lattice", [](CTaskInfo** s, CTaskInfo* p) { return CreateKoushiEffect(s, p, 1); }, nullptr,
       70},
      {"door", [](CTaskInfo** s, CTaskInfo* p) { return CreateDoorEffect(s, p, 1); }, nullptr, 30},
      {"blind", [](CTaskInfo** s, CTaskInfo* p) { return CreateSudareEffect(s, p, 0); }, nullptr,
       40},
      {"light_ball0",
       [](CTaskInfo** s, CTaskInfo* p) { return CreateLightBall0Effect(s, p, 0xFFD0A0); }, nullptr,
       40},
      {"light_ball1", &CreateLightBall1Effect, &GrowLightBall1, 80},
      {"light_sweep", &CreateMoveLightEffect, &StartEffectTask, 8},
      {"basin", &CreateBasinEffect, &StartEffectTask, 300},
      {"snow", &CreateSnowEffect, &StartSnowEffect, 50},
      {"rain", &CreateRainEffect, &StartRainEffect, 50},
  };
  // A case ends its task after its picture, so effects do not pile up on the shared background. A
  // fatal failure stops the remaining cases.
  for (const GoldenCase& c : cases) ASSERT_NO_FATAL_FAILURE(CheckCase(c));
}

// Leaves, petals, candles, sparks, both lamp sets, the overlay animation, a
// picture sequence (its first cell, fading in), the scroll pair half way (the
// 800 x 600 images a screen width apart) and the snake.
TEST_F(EffectGolden, EverySceneEffectOfTheSecondSetAtAFixedStep) {
  const GoldenCase cases[] = {
      {"leaf", &CreateLeafEffect, &StartLeafEffect, 60},
      {"petals", &CreateCherryEffect, &StartCherryEffect, 60},
      {"candle", &CreateCandleEffect, &StartCandleEffect, 30},
      {"spark", &CreateSparkEffect, &StartSparkEffect, 60},
      {"lamp1", &CreateLampSet1Effect, &StartLampEffect, 10},
      {"lamp2", &CreateLampSet2Effect, &StartLampEffect, 10},
      {"anime", [](CTaskInfo** s, CTaskInfo* p) { return CreateAnimeEffect(s, p, 1); },
       [](CTaskInfo* t) { return StartAnimeEffectFadeIn(t, 0); }, 5},
      {"fullanm", [this](CTaskInfo** s, CTaskInfo*) { return CreateFullAnmTask(s, adventure, 2); },
       nullptr, 2},
      {"scroll",
       [this](CTaskInfo** s, CTaskInfo*) {
         // The 60 steps below come to 1020 ms, just past half of the 2000 given here.
         return CreateScrollEffectTask(s, adventure, 4, 2000, 4);
       },
       nullptr, 60},
      {"snake", [](CTaskInfo** s, CTaskInfo* p) { return CreateSnakeEffect(s, p, 1); },
       &StartEffectTask, 100},
  };
  for (const GoldenCase& c : cases) ASSERT_NO_FATAL_FAILURE(CheckCase(c));
}

// This effect is driven by its phases instead of a step count, so it does not go through
// CheckCase.
TEST_F(EffectGolden, PentagramTraceAndReveal) {
  CTaskInfo*& slot = kptest::TaskSlot();
  ASSERT_EQ(CreatePentagramEffect(&slot, scenario), S_OK);
  auto* work = WorkOf<TWork_CEffectPentagram>(slot);
  // The time for the trace is counted from the moment its phase is reached, however many moves the
  // loading before it takes.
  for (int i = 0; i < 5000 && work->GetPhase() < TWork_CEffectPentagram::kPhaseTrace; ++i) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    Sleep(1);
  }
  AdvanceLong(1500);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  Check("pentagram_trace", nullptr);
  // With the 1500 already spent, 804 brings the trace to 2304, where the whitening begins. Each
  // part has its own move, so the phases change one after another, and the last 300 run inside the
  // reveal.
  for (DWORD phase : {804u, 1152u, 180u, 300u}) {  // to the whiten, flash, reveal, and in it
    AdvanceLong(phase);
    ASSERT_EQ(Move(slot), TaskResult::Continue);
  }
  // If a phase length changes, this fails before a picture of the wrong phase is compared.
  ASSERT_EQ(work->GetPhase(), TWork_CEffectPentagram::kPhaseReveal);
  Check("pentagram_reveal", slot);
}

}  // namespace
