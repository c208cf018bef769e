// The battle on the OpenGL device. First the device states its draws rely on,
// pixel by pixel; then pictures of the battle's draw sets, of each enemy type
// and of the shaken background, drawn by the task controller into the virtual
// screen with rand seeded and compared with the stored pictures under
// tests/Common/data/battle/ (KP_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Game/Battle/BattleDraw.h"
#include "Game/Battle/BattleEnemies.h"
#include "Game/Battle/BattleParts.h"
#include "Lib/app/Random.h"
#include "tests/Game/Battle/BattleTestSupport.h"

namespace {

// --- device states -------------------------------------------------------------------

class BattleDeviceStates : public sprite_test::OpenGLTest {
 protected:
  // Each test draws into a 64 x 64 target inside an open scene, over a grey of 0x32 per channel;
  // the expected colours are worked out from that grey. The early return covers a base SetUp that
  // skipped or failed, where there may be no device to draw with.
  void SetUp() override {
    OpenGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    target = MakeTarget(64, 64);
    ASSERT_EQ(device->BeginScene(), S_OK);
    g_Graphics.ApplyStateBlock();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF323232u, 1.0f, 0), S_OK);
  }
  // The target is still null when SetUp returned early. It is deleted before the base fixture
  // shuts down.
  void TearDown() override {
    if (target) g_Graphics.DeleteSurface(target);
    OpenGLTest::TearDown();
  }
  // The scene is closed for the read-back and opened again, so a test can go on drawing after a
  // check. Alpha is masked off, and 64 is the target's width.
  DWORD At(int x, int y) {
    device->EndScene();
    const std::vector<DWORD> pixels = Pixels(target->GetD3DSurface());
    device->BeginScene();
    return pixels[size_t(y) * 64 + x] & 0xFFFFFFu;
  }
  // Compares channel by channel and allows a difference of 2, since blending may round either way.
  static void ExpectNear(DWORD got, DWORD want) {
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 2)
          << std::hex << got << " want " << want;
  }
  // Corners run bottom left, top left, bottom right, top right, which is strip order, and the
  // texture is stretched once over the whole quad.
  void Quad(float left, float top, float right, float bottom) {
    CTransformVertex quad[4];
    CTransformVertex::Set(&quad[0], left, bottom, 0, 1, 0xFFFFFFFFu, 0, 1);
    CTransformVertex::Set(&quad[1], left, top, 0, 1, 0xFFFFFFFFu, 0, 0);
    CTransformVertex::Set(&quad[2], right, bottom, 0, 1, 0xFFFFFFFFu, 1, 1);
    CTransformVertex::Set(&quad[3], right, top, 0, 1, 0xFFFFFFFFu, 1, 0);
    DrawBattleQuad(device, quad);
  }
  CVSurface* target = nullptr;
};

TEST_F(BattleDeviceStates, TexturedStripsTakeColourAndAlphaFromTextureTimesFactor) {
  CVTexture* texture = MakeSolidTexture(8, 0xFFC86432u);
  SetBattleBlendStates(device, texture, D3DBLEND_INVSRCALPHA);
  SetBattleStage(device, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TFACTOR);
  // The factor's alpha 0x80 gives the half blend. Red: (200 + 50) / 2 = 125, or 0x7D; green: 100
  // is halved to 50 and meets 50, so it stays 0x32; blue: (25 + 50) / 2 is about 0x25.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF8080u);
  Quad(0, 0, 64, 64);
  // (0xC8, 0x64, 0x32) x (1, 0.5, 0.5) at half alpha over 0x32.
  ExpectNear(At(10, 10), 0x7D3225u);
  // Alpha from texture x factor, colour from the texture alone (the sprites).
  SetBattleStage(device, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, D3DTA_TFACTOR);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x00FFFFFFu);
  Quad(0, 0, 64, 64);
  ExpectNear(At(10, 10), 0x7D3225u);  // nothing drawn at alpha 0
}

TEST_F(BattleDeviceStates, UntexturedStripsAddTheirVertexColourThenBlendingIsBack) {
  SetBattleBlendStates(device, nullptr, D3DBLEND_ONE);
  device->SetFVF(CTransformVertexNT::kFVF);
  SetBattleStage(device, D3DTA_DIFFUSE, 0, D3DTA_DIFFUSE, 0);
  auto v = [](float x, float y) {
    CTransformVertexNT vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.color = 0x804040FFu;
    return vertex;
  };
  // Six corners in three columns make four triangles, covering 64 x 20 pixels. The point checked
  // at (40, 10) lies in the second half of the strip.
  const CTransformVertexNT strip[6] = {v(0, 20), v(0, 0), v(32, 20), v(32, 0), v(64, 20), v(64, 0)};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, strip, sizeof strip[0]), S_OK);
  ExpectNear(At(40, 10), 0x5252B2u);  // 0x32 + half of (0x40, 0x40, 0xFF)
  // Only the destination blend changes, and the strip is drawn over the earlier result: red goes
  // from 0x52 halfway to 0x40, which is 0x49, and blue from 0xB2 halfway to 0xFF, which is 0xD8.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, strip, sizeof strip[0]), S_OK);
  ExpectNear(At(40, 10), 0x4949D8u);  // half way to (0x40, 0x40, 0xFF)
}

TEST_F(BattleDeviceStates, TheBackgroundIsCopiedUnblendedAndTintKeepsRed) {
  TWork_CBattlePuxBG bg;
  bg.picture = MakeSolidTexture(1024, 0x20A0C060u);  // its alpha does not count
  // Tint scales green and blue only. At 0 both vanish, while at 128 they are halved, 0xC0 to 0x60
  // and 0x60 to 0x30; red stays 0xA0 in both cases.
  bg.tint = 0;
  DrawBattleBackground(device, bg);
  ExpectNear(At(30, 30), 0xA00000u);
  bg.tint = 128;
  DrawBattleBackground(device, bg);
  ExpectNear(At(30, 30), 0xA06030u);
}

TEST_F(BattleDeviceStates, TheOverlayTakesColourAndAlphaFromTheFactorAlone) {
  // The texture is pure green so that any use of it would show in the grey result.
  CVTexture* texture = MakeSolidTexture(8, 0xFF00FF00u);
  SetBattleBlendStates(device, texture, D3DBLEND_INVSRCALPHA);
  SetBattleStage(device, D3DTA_TFACTOR, 0, D3DTA_TFACTOR, 0);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFFu);
  Quad(0, 0, 64, 64);
  ExpectNear(At(5, 5), 0x989898u);  // half way from 0x32 to white
}

TEST_F(BattleDeviceStates, AListOfFourTrianglesDrawsTwoQuads) {
  CVTexture* texture = MakeSolidTexture(8, 0xFFFFFFFFu);
  SetBattleBlendStates(device, texture, D3DBLEND_INVSRCALPHA);
  SetBattleStage(device, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, 0);
  CTransformVertex a[4], b[4];
  PlaceBattleRect(a, 8, 0, 0, 8, 8, 0, 0);
  PlaceBattleRect(b, 8, 0, 0, 8, 8, 40, 40);
  // Each quad's strip order is spelled out as triangles 0 1 2 and 2 1 3. As a list, nothing joins
  // the two quads, so the pixel at (20, 20) between them keeps the background.
  const CTransformVertex list[12] = {a[0], a[1], a[2], a[2], a[1], a[3],
                                     b[0], b[1], b[2], b[2], b[1], b[3]};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, list, sizeof list[0]), S_OK);
  EXPECT_EQ(At(4, 4), 0xFFFFFFu);
  EXPECT_EQ(At(44, 44), 0xFFFFFFu);
  EXPECT_EQ(At(20, 20), 0x323232u);
}

// --- pictures ------------------------------------------------------------------------------

class BattleGolden : public battletest::BattleFixture<false> {
 protected:
  using B = TWork_CBattlePux;
  // The seed is set last, just before the test body, so that the enemies' random choices and with
  // them the pictures repeat from run to run.
  void SetUp() override {
    BattleFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    SeedRandomInt(1);
  }
  // The virtual screen's target was created on the fixture's device, so it goes first.
  void TearDown() override {
    g_VFS.ReleaseTarget();
    BattleFixture::TearDown();
  }
  // The battle, running, its fade-in over.
  void Begin(INT32 type, INT32 step = 1, INT32 lives = 4, INT32 param = 1000000) {
    // A failed ASSERT inside a helper only leaves that helper, so the wrapper is needed to stop
    // here as well. The same holds where tests call Begin and Aim.
    ASSERT_NO_FATAL_FAILURE(StartBattle(type, lives, param, step));
    ASSERT_TRUE(FramesUntil([&] { return battle->GetProcedure() == &BattleRun; }, 100));
  }
  void Check(const std::string& name) {
    SCOPED_TRACE(name);
    // The picture's frame moves no step.
    now -= 16;
    // The surface may be larger than the picture, so its real width is used as the row length when
    // the top left 1024 x 576 is cut out.
    std::vector<DWORD> all = DrawFrameIntoVirtualScreen();
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(g_VFS.GetSurface(&surface), S_OK);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    // Gives back the reference taken by GetSurface; the description is a copy and stays valid.
    surface->Release();
    golden::ExpectStoredPicture(golden::TopLeft(all, desc.Width, 1024, 576), 1024, 576,
                                ("tests/Common/data/battle/" + name + ".png").c_str());
  }
  void Aim(INT32 x, INT32 y) {
    ASSERT_TRUE(ClickAt(x, y));
    ASSERT_TRUE(FramesUntil([&] { return work->state == B::kAimed; }, 40));
  }
  template <class Work>
  Work* Enemy() {
    // The type asked for must match the enemy passed to Begin: TWork_CBattlePuxEnemy03 goes with
    // type 2 and TWork_CBattlePuxEnemy04 with type 3.
    return WorkOf<Work>(work->enemyTask);
  }
};

TEST_F(BattleGolden, AimingDrawingAndCasting) {
  ASSERT_NO_FATAL_FAILURE(Begin(3, 20));
  ASSERT_NO_FATAL_FAILURE(Aim(480, 300));
  MouseAt(600, 200);
  ASSERT_TRUE(Frame());
  Check("aiming");
  const auto star = battletest::StarPoints(0, true);
  // Half of the star's six points leave the figure unfinished for the picture; the other three
  // complete it, and the last click starts the cast at once.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickAt(star[i].first, star[i].second));
  MouseAt(620, 400);
  ASSERT_TRUE(Frame());
  Check("drawing");
  for (int i = 3; i < 6; ++i) ASSERT_TRUE(ClickAt(star[i].first, star[i].second));
  ASSERT_EQ(work->state, B::kCasting);
  for (int i = 0; i < 45; ++i) ASSERT_TRUE(Frame());
  Check("casting");
}

TEST_F(BattleGolden, TimeOutAtTint128AndTheEnding) {
  // The large step makes the time run out within a few frames. The first time-out returns to idle,
  // and the second is the one that leads on to the white fade.
  ASSERT_NO_FATAL_FAILURE(Begin(3, 72000, 4));
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kTimeOut; }, 20));
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kIdle; }, 100));
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kTimeOut; }, 20));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Frame());
  Check("timeout");
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kFadeWhite; }, 400));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(Frame());
  Check("ending");
}

TEST_F(BattleGolden, EnemyTypesZeroAndOne) {
  ASSERT_NO_FATAL_FAILURE(Begin(0));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Frame());
  Check("type0");
  // The old battle needs a frame to be removed before another starts. Seeding again makes the
  // second picture independent of how many random numbers the first battle used.
  EndTask(battle);
  ASSERT_TRUE(Frame());
  SeedRandomInt(1);
  ASSERT_NO_FATAL_FAILURE(Begin(1));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Frame());
  Check("type1");
}

TEST_F(BattleGolden, EnemyTypeTwoInEachForm) {
  ASSERT_NO_FATAL_FAILURE(Begin(2));
  auto* enemy = Enemy<TWork_CBattlePuxEnemy03>();
  for (INT32 form = 0; form < 4; ++form) {
    // The form is written straight into the work, and Check moves no step, so the four pictures
    // differ by the form alone.
    enemy->form = form;
    Check("type2_form" + std::to_string(form));
  }
}

TEST_F(BattleGolden, EnemyTypeThreeCrumbling) {
  ASSERT_NO_FATAL_FAILURE(Begin(3));
  ASSERT_NO_FATAL_FAILURE(Aim(480, 300));
  for (const auto& [x, y] : battletest::StarPoints(0, true)) ASSERT_TRUE(ClickAt(x, y));
  auto* enemy = Enemy<TWork_CBattlePuxEnemy04>();
  // The cast aimed at (480, 300) strikes target 1. The picture is taken 14 frames after the hit
  // begins, while the target is partly faded.
  ASSERT_TRUE(FramesUntil([&] { return enemy->targetBeingHit == 1; }, 200));
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(Frame());
  Check("type3_crumbling");
}

TEST_F(BattleGolden, TheBackgroundShaken) {
  ASSERT_NO_FATAL_FAILURE(Begin(3));
  // Shake and tint are set directly and drawn without a step in between, so the running battle has
  // no chance to change them first.
  SetBattleBgShake(work->bgTask, -5, 0);
  SetBattleBgTint(work->bgTask, 128);
  Check("bg_shaken");
}

}  // namespace
