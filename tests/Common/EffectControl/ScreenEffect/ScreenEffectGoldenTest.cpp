// The screen effects on the OpenGL device over a scene of flat-colour blocks:
// what the copy and the untextured lines rely on of the device, and each
// effect at a fixed frame compared with stored pictures under
// tests/Common/data/screen_effects/. Rebuild them with KP_UPDATE_GOLDEN=1.
#include <cstdlib>
#include <functional>
#include <string>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/ScreenEffect/Flash.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/Shake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/EffectControl/ScreenEffect/Vibrate.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"

namespace {

// Gives the task controller a UI root to call where the test has no UI.
class NoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// The colour is 0x00BBGGRR, as DrawFillRect takes it.
struct Block {
  RECT rect;
  DWORD colour;
};

// SetUp builds the surroundings an effect needs: the screen copy, a task controller and a virtual
// screen of 1024 × 576 with rendering begun. Tests draw into that screen and read it back with
// Screen(); TearDown takes it all apart.
class ScreenEffectGolden : public sprite_test::OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    // A skip or fatal failure in the base's SetUp returns only from that function, so it has to be
    // checked here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    SetMainThreadId(GetCurrentThreadId());
    ASSERT_EQ(CreateScreenCopyTexture(&g_Graphics), S_OK);
    ASSERT_TRUE(controller.Init(&ui, &taskDevice));
    SetTaskController(&controller);
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    InstallVirtualScreen(&g_Graphics);
    SetVirtualScreenInUse(true);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    savedScreen = g_GameSystemInf.GetScreenEffectFlags(true);
    savedHeavy = g_GameSystemInf.GetHeavyEffectFlags(true);
    // Both settings are switched on, since an effect whose setting is off draws nothing and its
    // picture would show the bare scene.
    g_GameSystemInf.SetScreenEffectFlags(1);
    g_GameSystemInf.SetHeavyEffectFlags(1);
  }
  void TearDown() override {
    // Without the screen copy SetUp stopped early, and there is nothing here to undo.
    if (ScreenCopyTexture) {
      g_GameSystemInf.SetScreenEffectFlags(savedScreen);
      g_GameSystemInf.SetHeavyEffectFlags(savedHeavy);
      g_VFS.EndRender();
      g_VFS.ReleaseTarget();
      g_Graphics.SetVirtualScreen(nullptr);
      ResetVirtualScreenSettings();
      // Tasks are released while the controller is still installed and the screen copy still
      // exists.
      controller.ReleaseAll();
      SetTaskController(nullptr);
      ReleaseScreenCopyTexture(&g_Graphics);
      SetMainThreadId(0);
    }
    // Last, after everything created on the base's device has been given back.
    OpenGLTest::TearDown();
  }

  // Opens and closes its own scene, so it must be called outside one. The first block covers the
  // whole screen and the others are painted over it; their hard edges make a shift or a zoom
  // visible.
  void DrawScene() {
    const Block blocks[] = {{{0, 0, 1024, 576}, 0x804020},
                            {{0, 0, 512, 288}, 0x2060C0},
                            {{512, 288, 1024, 576}, 0x30A030},
                            {{448, 240, 576, 336}, 0xF0F0F0},
                            {{100, 400, 300, 500}, 0x1010D0}};
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    for (const Block& b : blocks)
      ASSERT_EQ(DrawFillRect(&g_Graphics, &b.rect, 0, 0, 1, 1, 0, b.colour, 255, 0), S_OK);
    ASSERT_EQ(g_Graphics.EndScene(), S_OK);
  }
  // Within a scene: the picture over the whole screen, texel for texel, then
  // the screen copied into the screen copy.
  void ShowAndCopy(CVTexture* picture) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // Point sampling, so that each pixel takes exactly one texel. The setting stays after the
    // call, and a caller that wants filtering must set it afterwards.
    g_Graphics.SetPointSampler(0);
    const RECT source{0, 0, 1024, 576};
    ASSERT_EQ(
        DrawSprite(&g_Graphics, nullptr, 0, 0, picture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0),
        S_OK);
    ASSERT_EQ(g_Graphics.CaptureScreenToTexture(ScreenCopyTexture), S_OK);
  }
  // This and RunDraw call the task's procedures directly, without the controller's frame, so a
  // test decides how many moves come before a draw.
  static TaskResult RunMove(CTaskInfo* task) { return task->GetProcedure()(task); }
  static TaskResult RunDraw(CTaskInfo* task) { return task->GetDrawNode()->GetProcedure()(task); }
  // Starts the clock afresh and ticks it twice: with 16 the ticks are at 1000 and 1016, which
  // leaves a step of 16 ms. The clock then stands still, so each following RunMove sees the same
  // step.
  static void Steps(DWORD ms) {
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    g_GameClock.StampFrameEndAt(1000 + ms);
    g_GameClock.TickAt(1000 + ms);
  }
  std::vector<DWORD> Screen() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&back), S_OK);
    std::vector<DWORD> all = Pixels(back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    // The surface may be larger than the virtual screen, so its own width serves as the row length
    // and only the top left 1024 × 576 pixels are kept.
    return golden::TopLeft(all, desc.Width, 1024, 576);
  }

  // Creates the effect, runs the given number of 16 ms moves, draws it over
  // the scene and compares with name.
  void Check(const std::string& name, const std::function<HRESULT(CTaskInfo**)>& create,
             int moves) {
    SCOPED_TRACE(name);
    CTaskInfo* slot = nullptr;
    // Seeded for each effect and before its creation, so that random effects give the stored
    // picture whatever ran earlier.
    std::srand(11);
    ASSERT_EQ(create(&slot), S_OK);
    Steps(16);
    // The effect must still be running after its last move, or there would be nothing to compare.
    for (int i = 0; i < moves; ++i) ASSERT_EQ(RunMove(slot), TaskResult::Continue);
    ASSERT_NO_FATAL_FAILURE(DrawScene());
    ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
    golden::ExpectStoredPicture(Screen(), 1024, 576,
                                ("tests/Common/data/screen_effects/" + name + ".png").c_str());
    EndTask(slot);
    // Clears the controller and starts it again, so the next effect does not meet this one's
    // tasks.
    controller.ReleaseAll();
    ASSERT_TRUE(controller.Init(&ui, &taskDevice));
  }

  // Members are destroyed in reverse order, so the controller goes before the UI and the device it
  // was given.
  NoUi ui;
  CGraphicsTaskDevice taskDevice{&g_Graphics};
  CTaskController controller;
  DWORD savedScreen = 0;
  DWORD savedHeavy = 0;
};

// The screen copies into the 1024 × 1024 render-target texture texel for texel.
TEST_F(ScreenEffectGolden, TheCopyIsTexelExact) {
  // Red rises by 7 for each column and by 13 for each row, modulo 256, so a copy that is off by
  // one texel either way differs at once.
  CVTexture* pattern = MakeTexture(1024, [](UINT x, UINT y) {
    return 0xFF000000u | ((x * 7 + y * 13) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | (x * y & 0xFF);
  });
  ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
  ASSERT_NO_FATAL_FAILURE(ShowAndCopy(pattern));
  ASSERT_EQ(g_Graphics.EndScene(), S_OK);
  const std::vector<DWORD> screen = Screen();
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(ScreenCopyTexture->GetD3DTexture()->GetSurfaceLevel(0, &level), S_OK);
  const std::vector<DWORD> copy = Pixels(level);
  level->Release();
  ASSERT_EQ(copy.size(), 1024u * 1024u);
  size_t wrong = 0;
  // Both pictures have rows of 1024 pixels, so one index serves both; the copy's rows below 576
  // are not part of the screen. Alpha is masked out.
  for (size_t y = 0; y < 576; ++y)
    for (size_t x = 0; x < 1024; ++x)
      wrong += (copy[y * 1024 + x] & 0xFFFFFF) != (screen[y * 1024 + x] & 0xFFFFFF);
  EXPECT_EQ(wrong, 0u);
}

// The blur's copies lie whole pixels off the screen's copy: drawn with the
// filter on, each pixel takes its texel unmixed, as with point sampling.
TEST_F(ScreenEffectGolden, ShiftedCopiesOfTheScreenTakeWholeTexels) {
  // A hash of the position makes neighbouring texels unrelated, so blending even a little of a
  // neighbour would change the pixel.
  CVTexture* noise = MakeTexture(1024, [](UINT x, UINT y) {
    uint32_t h = x * 2654435761u ^ (y + 17) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return 0xFF000000u | (h & 0xFFFFFF);
  });
  // Draws the screen's copy shifted by the offset and by its opposite, both half transparent, and
  // returns the picture. Only the sampler differs between the two ways of calling it.
  const auto drawShifted = [&](LONG dx, LONG dy, bool filtered) {
    EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
    ShowAndCopy(noise);
    const RECT source{0, 0, 1024, 576};
    CGsSprite copies;
    EXPECT_EQ(copies.Create(2), S_OK);
    copies.SetBlendMode(0);
    copies.SetTexture(ScreenCopyTexture);
    EXPECT_EQ(copies.AddSprite(dx, dy, &source, 150), S_OK);
    EXPECT_EQ(copies.AddSprite(-dx, -dy, &source, 90), S_OK);
    // Chosen after ShowAndCopy, which sets point sampling itself.
    if (filtered)
      g_Graphics.SetSamplerFilter(0);
    else
      g_Graphics.SetPointSampler(0);
    EXPECT_EQ(copies.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(g_Graphics.EndScene(), S_OK);
    return Screen();
  };
  const POINT shifts[] = {{1, 0}, {2, 0}, {7, 0}, {0, 1}, {0, 3}, {0, 10}};
  for (const POINT& s : shifts) {
    SCOPED_TRACE(testing::Message() << "shift " << s.x << ", " << s.y);
    const std::vector<DWORD> filtered = drawShifted(s.x, s.y, true);
    const std::vector<DWORD> nearest = drawShifted(s.x, s.y, false);
    ASSERT_EQ(filtered.size(), nearest.size());
    size_t differing = 0;
    for (size_t i = 0; i < filtered.size(); ++i)
      differing += (filtered[i] & 0xFFFFFF) != (nearest[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0u);
  }
}

// One triangle of untextured pre-transformed vertices, alpha 255 at one
// corner and 0 at the others, white over black: each pixel shows the alpha
// interpolated at its centre.
TEST_F(ScreenEffectGolden, VertexAlphaIsInterpolatedAcrossATriangle) {
  ASSERT_NO_FATAL_FAILURE(DrawScene());
  ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
  const RECT all{0, 0, 1024, 576};
  ASSERT_EQ(DrawFillRect(&g_Graphics, &all, 0, 0, 1, 1, 0, 0x000000, 255, 0), S_OK);
  CTransformVertexNT v[3];
  const float corners[3][2] = {{0, 0}, {256, 0}, {0, 256}};
  for (int i = 0; i < 3; ++i) {
    v[i].x = corners[i][0];
    v[i].y = corners[i][1];
    v[i].z = 0.5f;
    // With rhw at 1 the alpha is interpolated linearly across the screen, without perspective.
    v[i].rhw = 1.0f;
    // The colour is white at all three corners, so only the alpha varies.
    v[i].color = i == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  }
  device->SetVertexShader(nullptr);
  device->SetTexture(0, nullptr);
  device->SetFVF(CTransformVertexNT::kFVF);
  GsBlendFunc::SetRenderStateNormalNT(device, 255);
  GsBlendFunc::SetTextureStageNormalNT(device, 0);
  // Culling and the depth test are off, so neither the order of the corners nor their z of 0.5 can
  // hide the triangle.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), S_OK);
  ASSERT_EQ(g_Graphics.EndScene(), S_OK);
  const std::vector<DWORD> screen = Screen();
  const struct {
    int x, y;
  } points[] = {{1, 1}, {64, 0}, {0, 128}, {100, 50}, {30, 200}, {127, 127}, {10, 240}};
  for (const auto& p : points) {
    // Direct3D 9 puts pixel centres at whole coordinates, so no half is added: at (64, 0) the
    // alpha is 255 * (1 - 0.25) = 191.25. White over black makes each channel equal to it.
    const double alpha = 255.0 * (1.0 - p.x / 256.0 - p.y / 256.0);
    const DWORD pixel = screen[size_t(p.y) * 1024 + p.x];
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(double((pixel >> shift) & 0xFF), alpha, 1.5) << p.x << "," << p.y;
  }
  // Outside the triangle the black stays.
  EXPECT_EQ(screen[size_t(200) * 1024 + 200] & 0xFFFFFF, 0u);
}

TEST_F(ScreenEffectGolden, EachEffectAtAFixedFrame) {
  SVibrateParams vibrate = MakeVibrateParams(0, 7, 12, 8, 6, 6, 30);
  SShakeParams shake{24, -10, 200, 0, 1, 0};
  const SSmoothParams smooth{5, 2, 255};
  SFocusLineParams lines{};
  // With the blur, around the screen's centre; the plain record below has no blur and an
  // off-centre point, so the two pictures cover both paths.
  ASSERT_EQ(BuildFocusLineParams(&lines, 8, nullptr, 0xFFFFFF, 1, 0), S_OK);
  SFocusLineParams plain{};
  const POINT centre{300, 200};
  ASSERT_EQ(BuildFocusLineParams(&plain, 11, &centre, 0x2080FF, 0, 0), S_OK);
  const struct {
    const char* name;
    std::function<HRESULT(CTaskInfo**)> create;
    // Chosen to catch an effect in mid-course. A surprise's first move only hands over, so of its
    // 320 ms 6 moves use 80, on the way up, and 11 use 160, the peak.
    int moves;
  } cases[] = {
      {"vibrate",
       [&](CTaskInfo** s) { return CreateVibrateTask(s, nullptr, &vibrate, 10, 100, 1); }, 5},
      {"shake", [&](CTaskInfo** s) { return CreateShakeTask(s, nullptr, &shake, 10, 100, 1); }, 3},
      {"flash",
       [](CTaskInfo** s) {
         // Fades in for 100 ms; four moves are at most 64 ms, so the picture shows it before the
         // peak.
         return CreateFlashTask(s, nullptr, 0xFFE0C0, 200, 0, 100, 0, 100, 1, 10, 100);
       },
       4},
      {"flash_add",
       [](CTaskInfo** s) {
         return CreateFlashTask(s, nullptr, 0x4080FF, 128, 1, 0, 100, 0, 1, 10, 100);
       },
       1},
      {"surprise",
       [](CTaskInfo** s) { return CreateSurprisePresetTask(s, nullptr, 0, 100, 320, 4); }, 6},
      {"surprise_add",
       [](CTaskInfo** s) { return CreateSurprisePresetTask(s, nullptr, 0, 100, 320, 8); }, 11},
      {"smooth", [&](CTaskInfo** s) { return CreateSmoothTask(s, nullptr, 0, 100, &smooth); }, 1},
      {"focus_lines_blur",
       [&](CTaskInfo** s) { return CreateFocusLineTask(s, nullptr, 0, &lines, 0, 100, 1); }, 8},
      {"focus_lines",
       [&](CTaskInfo** s) { return CreateFocusLineTask(s, nullptr, 0, &plain, 0, 100, 1); }, 8},
  };
  // Stops at the first fatal failure, because Check then returns before it has cleared its task
  // away.
  for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(Check(c.name, c.create, c.moves));
}

}  // namespace
