// Every transition kind drawn on the OpenGL device between an old and a new
// scene of flat-colour blocks, compared with stored pictures under
// tests/Common/data/transitions/. Rebuild them with KP_UPDATE_GOLDEN=1.
#include <functional>
#include <string>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/EffectControl/Transition/TransMosaic.h"
#include "Common/EffectControl/Transition/TransRollFlip.h"
#include "Common/EffectControl/Transition/TransWipe.h"
#include "Common/EffectControl/Transition/TransZoom.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "support/TaskSlot.h"

namespace {

// Init of the controller takes an IUiRootControl. The empty methods satisfy it, so no input layer
// changes state here.
class NoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// colour holds 0xRRGGBB only; DrawBlocks passes the opacity separately as 255.
struct Block {
  RECT rect;
  DWORD colour;
};

class TransitionGolden : public sprite_test::OpenGLTest {
 protected:
  // The device comes first, then the screen-copy texture and the transition manager, then the
  // controller. BeginRender is last and stays open for the whole test, so scenes and transitions
  // land in the same virtual screen.
  void SetUp() override {
    OpenGLTest::SetUp();
    // A failed ASSERT or a skip in the base SetUp only leaves that function, so it has to be asked
    // for here before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    SetMainThreadId(GetCurrentThreadId());
    ASSERT_EQ(CreateScreenCopyTexture(&g_Graphics), S_OK);
    ASSERT_EQ(InitTransitionManager(), 1);
    ASSERT_TRUE(controller.Init(&ui, &taskDevice));
    SetTaskController(&controller);
    // Drawn into the virtual screen, as the game's draw pass does.
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    InstallVirtualScreen(&g_Graphics);
    SetVirtualScreenInUse(true);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
  }
  // gtest calls this after a skipped or failed SetUp too. The tasks are released before the
  // transition manager and the screen-copy texture go, and the device is left to the base class at
  // the end.
  void TearDown() override {
    g_VFS.EndRender();
    g_VFS.ReleaseTarget();
    g_Graphics.SetVirtualScreen(nullptr);
    ResetVirtualScreenSettings();
    controller.ReleaseAll();
    SetTaskController(nullptr);
    ReleaseTransitionManager();
    ReleaseScreenCopyTexture(&g_Graphics);
    SetMainThreadId(0);
    OpenGLTest::TearDown();
  }

  // Blocks are drawn in list order, so a later one covers an earlier one. An ASSERT leaves only
  // this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void DrawBlocks(const std::vector<Block>& blocks) {
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    for (const Block& b : blocks)
      ASSERT_EQ(DrawFillRect(&g_Graphics, &b.rect, 0, 0, 1, 1, 0, b.colour, 255, 0), S_OK);
    ASSERT_EQ(g_Graphics.EndScene(), S_OK);
  }
  // The last block is 128 by 96 and centred on (512, 288), across the corner where the other areas
  // meet. No colour here occurs in DrawNew, so an unblended pixel tells which scene it came from.
  void DrawOld() {
    DrawBlocks({{{0, 0, 1024, 576}, 0x804020},
                {{0, 0, 512, 288}, 0x2060C0},
                {{512, 288, 1024, 576}, 0x30A030},
                {{448, 240, 576, 336}, 0xF0F0F0}});
  }
  void DrawNew() {
    DrawBlocks({{{0, 0, 1024, 576}, 0x202080},
                {{0, 288, 512, 576}, 0xC0C020},
                {{700, 60, 1000, 200}, 0xD02070}});
  }
  // RunMove and RunDraw call the task's procedures directly instead of running a controller frame,
  // so a test decides itself how many moves lie between two draws.
  static TaskResult RunMove(CTaskInfo* task) { return task->GetProcedure()(task); }
  static TaskResult RunDraw(CTaskInfo* task) { return task->GetDrawNode()->GetProcedure()(task); }
  // Frame steps of 100 ms from now on.
  static void StepsOf100() {
    // A fresh clock drops the ticks of earlier cases. The ticks at 1000 and 1100 leave a step of
    // 100, and as nothing here ticks the clock again, each later move sees that same step.
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    g_GameClock.StampFrameEndAt(1100);
    g_GameClock.TickAt(1100);
  }
  std::vector<DWORD> Screen() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&back), S_OK);
    // The pixels are cut to 1024 by 576 with the surface's own width as row length, so a wider
    // target does not shear the picture. The reference from GetSurface is given back once the
    // description is read.
    std::vector<DWORD> all = Pixels(back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    return golden::TopLeft(all, desc.Width, 1024, 576);
  }

  // Creates the transition over the old scene, lets it run the given number
  // of 100 ms moves over the new scene, draws and compares with name.
  void Check(const std::string& name, const std::function<HRESULT(CTaskInfo**)>& create,
             int moves) {
    // Adds the case name to failure messages; all cases share the assertions below.
    SCOPED_TRACE(name);
    CTaskInfo* slot = nullptr;
    ASSERT_NO_FATAL_FAILURE(DrawOld());
    ASSERT_EQ(create(&slot), S_OK);
    // The capture needs the old scene still on the screen, so this draw must come before DrawNew.
    ASSERT_EQ(RunDraw(slot), TaskResult::Continue);  // the capture
    ASSERT_EQ(RunMove(slot), TaskResult::Continue);  // the first move
    StepsOf100();
    // With a duration of 1000, 5 moves reach 500 ms and 9 reach 900 ms, the last step before the
    // end. Each move must still answer Continue.
    for (int i = 0; i < moves; ++i) ASSERT_EQ(RunMove(slot), TaskResult::Continue);
    ASSERT_NO_FATAL_FAILURE(DrawNew());
    ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
    golden::ExpectStoredPicture(Screen(), 1024, 576,
                                ("tests/Common/data/transitions/" + name + ".png").c_str());
    // A transition task sets its slot to null when it ends, and slot is a local, so the task has
    // to be gone before this function returns. ReleaseAll and Init then give the next case an
    // empty controller.
    EndTask(slot);
    controller.ReleaseAll();
    ASSERT_TRUE(controller.Init(&ui, &taskDevice));
  }

  NoUi ui;
  CGraphicsTaskDevice taskDevice{&g_Graphics};
  CTaskController controller;
};

TEST_F(TransitionGolden, EveryKindAtHalfTimeAndTheEndsOfSome) {
  // In the zoom cases the last hex digit of the fourth argument picks the mode, 0 to 3, and 0x1000
  // picks the curve.
  const struct {
    const char* name;
    std::function<HRESULT(CTaskInfo**)> create;
    // Moves of 100 ms out of 1000. Mosaic and dissolve take 4, which is 400 ms and still short of
    // the midpoint, where the dissolve's level is at its full 255.
    int moves;
  } cases[] = {
      {"zoom0_half",
       [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 1000, 0x1000, 50, 100); }, 5},
      {"zoom1_half",
       [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 1000, 0x1001, 50, 100); }, 5},
      {"zoom2_half",
       [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 1000, 0x1002, 50, 100); }, 5},
      {"zoom3_half",
       [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 1000, 0x1003, 2.2f, 100); }, 5},
      {"wipe45_half",
       [](CTaskInfo** s) { return CreateWipeTask(s, nullptr, 1000, 0.78539816f, 100, 100); }, 5},
      {"wipe45_first",
       [](CTaskInfo** s) { return CreateWipeTask(s, nullptr, 1000, 0.78539816f, 100, 100); }, 0},
      {"wipe45_last",
       [](CTaskInfo** s) { return CreateWipeTask(s, nullptr, 1000, 0.78539816f, 100, 100); }, 9},
      {"slideout_half", [](CTaskInfo** s) { return CreateSlideOutTask(s, nullptr, 1000, 3, 100); },
       5},
      {"slidein_half", [](CTaskInfo** s) { return CreateSlideInTask(s, nullptr, 1000, 2, 100); },
       5},
      {"scroll_half", [](CTaskInfo** s) { return CreateScrollTask(s, nullptr, 1000, 0, ~0u, 100); },
       5},
      {"rollflip0_half", [](CTaskInfo** s) { return CreateRollFlipTask(s, nullptr, 1000, 0, 100); },
       5},
      {"rollflip3_half", [](CTaskInfo** s) { return CreateRollFlipTask(s, nullptr, 1000, 3, 100); },
       5},
      {"rollflip2_first",
       [](CTaskInfo** s) { return CreateRollFlipTask(s, nullptr, 1000, 2, 100); }, 0},
      {"rollflip2_last", [](CTaskInfo** s) { return CreateRollFlipTask(s, nullptr, 1000, 2, 100); },
       9},
      {"mosaic_half", [](CTaskInfo** s) { return CreateMosaicTask(s, nullptr, 1000, 100); }, 4},
      {"dissolve_half", [](CTaskInfo** s) { return CreateDissolveTask(s, nullptr, 1000, 100); }, 4},
      {"crossfade_half", [](CTaskInfo** s) { return CreateCrossFadeTask(s, nullptr, 1000, 100); },
       5},
      {"crossfade_first", [](CTaskInfo** s) { return CreateCrossFadeTask(s, nullptr, 1000, 100); },
       0},
      {"crossfade_last", [](CTaskInfo** s) { return CreateCrossFadeTask(s, nullptr, 1000, 100); },
       9},
  };
  for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(Check(c.name, c.create, c.moves));
}

// The capture reads the screen back once and uploads nothing; the first draw
// uploads the picture once.
TEST_F(TransitionGolden, ACaptureReadsTheScreenBackOnce) {
  ASSERT_NO_FATAL_FAILURE(DrawOld());
  // The counters run on from the start of the device, so only differences count. The first reading
  // comes after DrawOld, which keeps that scene's own traffic out.
  D3D9DeviceStats before{}, captured{}, drawn{};
  ASSERT_EQ(KpD3D9GetStats(device, &before), D3D_OK);
  // A reference to a slot outside the test body: the task is still alive when the body returns and
  // is released only in TearDown, when locals are gone.
  CTaskInfo*& slot = kptest::TaskSlot();
  ASSERT_EQ(CreateCrossFadeTask(&slot, nullptr, 1000, 100), S_OK);
  ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
  // This move falls inside the first measured span, so it may not upload anything either.
  ASSERT_EQ(RunMove(slot), TaskResult::Continue);
  ASSERT_EQ(KpD3D9GetStats(device, &captured), D3D_OK);
  EXPECT_EQ(captured.readBacks - before.readBacks, 1u);
  EXPECT_EQ(captured.uploads - before.uploads, 0u);
  ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
  ASSERT_EQ(KpD3D9GetStats(device, &drawn), D3D_OK);
  EXPECT_EQ(drawn.readBacks - captured.readBacks, 0u);
  EXPECT_EQ(drawn.uploads - captured.uploads, 1u);
}

// At angle 0 the turned quad lies exactly on the screen: every pixel shows its
// own texel of the old picture.
TEST_F(TransitionGolden, TheRollFlipsFirstFrameIsTheOldPicture) {
  ASSERT_NO_FATAL_FAILURE(DrawOld());
  // Kept before the transition starts, because DrawNew paints over the screen.
  const std::vector<DWORD> old = Screen();
  CTaskInfo*& slot = kptest::TaskSlot();
  ASSERT_EQ(CreateRollFlipTask(&slot, nullptr, 1000, 2, 100), S_OK);
  ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
  ASSERT_EQ(RunMove(slot), TaskResult::Continue);
  ASSERT_NO_FATAL_FAILURE(DrawNew());
  ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
  const std::vector<DWORD> frame = Screen();
  size_t wrong = 0;
  // The top byte is masked off, so only colour is compared. A single count stands for 589824
  // pixels and keeps a failure to one message.
  for (size_t i = 0; i < frame.size(); ++i) wrong += (frame[i] & 0xFFFFFFu) != (old[i] & 0xFFFFFFu);
  EXPECT_EQ(wrong, 0u);
}

// Unlike Check, this runs no capture draw and no extra move first: the five steps of 100 ms alone
// bring the fade to 500 of 1000, and it is drawn over the new scene.
TEST_F(TransitionGolden, TheFadeAtHalfTime) {
  CTaskInfo*& slot = kptest::TaskSlot();
  ASSERT_EQ(CreateFadeTask(&slot, nullptr, 1000, 0x000000, 0, 0, 100, 100), S_OK);
  StepsOf100();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(RunMove(slot), TaskResult::Continue);
  ASSERT_NO_FATAL_FAILURE(DrawNew());
  ASSERT_EQ(RunDraw(slot), TaskResult::Continue);
  golden::ExpectStoredPicture(Screen(), 1024, 576, "tests/Common/data/transitions/fade_half.png");
}

}  // namespace
