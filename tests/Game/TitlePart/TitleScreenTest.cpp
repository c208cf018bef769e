// The title part and the title screen run frame by frame: the veil and the
// menu's appearance, skipping them, the items by pointer and keys, the load
// screen's answers, the pop-up menu's commands, the exit, and the requests
// the title part turns into its next procedure.
#include "Game/TitlePart/TitleTestSupport.h"

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/SoundControl/StaticSe.h"
#include "Game/LogoPart/LogoPart.h"
#include "Lib/app/DataFileFailure.h"
#include "support/DamagedMember.h"
#include "window/Window.h"

namespace {

using titletest::Record;
using titletest::TitleFixture;

class TitleScreenTest : public TitleFixture {
 protected:
  // A click or decide during the fade shows the background and the menu at once.
  void SkipFadeWith(DWORD input) {
    StartTitle();
    ASSERT_TRUE(RunFrame());
    g_InputPlus.SetActionWords(0, input, 0, 0);
    EXPECT_EQ(TitleFadeInMove(TitleTask()), TaskResult::Continue);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    EXPECT_EQ(Title()->veil, 0);
    EXPECT_EQ(TitleTask()->GetProcedure(), &TaskNullMove);
    EXPECT_TRUE(MenuTask()->IsVisible());
    EXPECT_EQ(Menu()->alpha, 255);
    EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
    EXPECT_EQ(Menu()->flags & TWork_ITitleSprite::FLAG_APPEARED, 0u);
  }
  // The load screen answers: -1 back to the menu, else the title leaves with
  // that slot.
  void LoadAnswer(LONG answer) {
    StartTitle();
    MenuNow();
    KeyMode();
    Menu()->hovered = 2;
    StepMenu(0, kInputDecide);
    ASSERT_EQ(Record().loadScreens, 1);
    EXPECT_TRUE(Record().loadPointerMode);
    ASSERT_EQ(Record().loadResult, &Menu()->loadResult);
    EXPECT_EQ(Menu()->loadResult, -1);
    EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuLoadResultMove);
    *Record().loadResult = answer;  // the screen has ended with this answer
    StepMenu(0);
    if (answer == -1) {
      EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
      EXPECT_EQ(Menu()->hovered, 0u);
      EXPECT_FALSE(Menu()->pressed);
      return;
    }
    SetTitleBeginGameSlot(77);
    ASSERT_TRUE(LeaveTitle());
    EXPECT_EQ(root->GetProcedure(), &titletest::RecordBeginGame);
    EXPECT_EQ(GetTitleBeginGameSlot(), static_cast<DWORD>(answer));
  }
};

TEST_F(TitleScreenTest, ClickShowsEverythingAtOnce) { SkipFadeWith(kInputLeftClick); }
TEST_F(TitleScreenTest, DecideShowsEverythingAtOnce) { SkipFadeWith(kInputDecide); }
TEST_F(TitleScreenTest, LoadCancelledResetsTheMenu) { LoadAnswer(-1); }
TEST_F(TitleScreenTest, LoadSlotFiveLeavesWithKindOne) { LoadAnswer(5); }
TEST_F(TitleScreenTest, LoadAnswerZeroStartsANewGame) { LoadAnswer(0); }

// A title picture that did not arrive ends the program on its own failure
// instead of showing a title of nothing: a container that cannot be read (its
// header junk, or its picture's bytes flipped) as damaged installed data with
// the archive and member named; a lack of video memory for the picture's
// texture, on the worker or when the picture arrives, names no file.
enum class TitleFault { kJunk, kFlipped, kNoMemoryOnTheWorker, kNoMemoryOnArrival };
struct TitleFaultCase {
  TitleFault fault;
  DWORD errorClass;
  const char* code;  // as the box shows it, when it is known
  bool named;
};

class TitlePictureFailureTest : public TitleFixture,
                                public ::testing::WithParamInterface<TitleFaultCase> {};

TEST_P(TitlePictureFailureTest, EndsOnThePicturesOwnFailure) {
  const TitleFaultCase& c = GetParam();
  if (c.fault == TitleFault::kJunk) {
    const std::string junk(4096, 'x');
    CVpakWriter writer;
    ASSERT_EQ(writer.AddBytes("Title.4ag", junk.data(), junk.size()), S_OK);
    ASSERT_EQ(writer.Write((layout.dir().enginePath() + "gd.arc").c_str()), S_OK);
  } else if (c.fault == TitleFault::kFlipped) {
    ASSERT_TRUE(kptest::FlipMemberBytes(layout.dir().path() / "gd.arc", "Title.4ag",
                                        std::string::npos, 64));
  } else if (c.fault == TitleFault::kNoMemoryOnTheWorker) {
    recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);  // the first picture's system texture
  } else {
    // The pictures arrive preloaded; the first one's texture cannot be made.
    ASSERT_EQ(PreloadTitlePictures(), S_OK);
    ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), static_cast<DWORD>(TWR_OK));
    recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
  }
  root = controller.GetRoot();
  SetTaskProcedure(root, &TitlePartStart, nullptr);
  RunFrame();  // the title task is made
  RunFrame();  // its pictures are queued, unless their container cannot be read
  ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), static_cast<DWORD>(TWR_OK));
  EXPECT_TRUE(FramesUntil([&] { return HasExitError(); }));
  recorder->FailCreations(S_OK, 0);
  ReleasePreloadedTitlePictures();
  EXPECT_EQ(Menu(), nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  ShowExitErrorBox(nullptr);
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& text = boxes[0].text;
  EXPECT_EQ(text.rfind(ExitErrorClassText(c.errorClass), 0), 0u) << text;
  if (c.code) {
    EXPECT_NE(text.find(c.code), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("gd.arc") != std::string::npos, c.named) << text;
  EXPECT_EQ(text.find("Title.4ag") != std::string::npos, c.named) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TitlePictureFailureTest,
    ::testing::Values(
        TitleFaultCase{TitleFault::kJunk, EXIT_ERROR_INSTALL_DAMAGED, "hr8007049c", true},
        TitleFaultCase{TitleFault::kFlipped, EXIT_ERROR_INSTALL_DAMAGED, nullptr, true},
        TitleFaultCase{TitleFault::kNoMemoryOnTheWorker, EXIT_ERROR_D3D_VIDEO_MEMORY, "hr8876017c",
                       false},
        TitleFaultCase{TitleFault::kNoMemoryOnArrival, EXIT_ERROR_D3D_VIDEO_MEMORY, "hr8876017c",
                       false}));

TEST_F(TitleScreenTest, VeilFadesAndTheMenuAppearsAfterItsDelayAndFade) {
  StartTitle();
  ASSERT_EQ(Record().music.size(), 1u);
  EXPECT_EQ(
      Record().music[0],
      (std::vector<INT32>{1, static_cast<INT32>(GetApplicationConfig().titleMusic), 1, 0, 255}));
  ASSERT_NE(Title()->background, nullptr);
  ASSERT_NE(Title()->popupSkin, nullptr);
  ASSERT_TRUE(RunFrame());  // the title is shown and starts its fade
  const DWORD start = Title()->fadeInStart;
  EXPECT_TRUE(TitleTask()->IsVisible());
  bool appeared = false;
  for (int frame = 0; frame < 200 && !appeared; ++frame) {
    ASSERT_TRUE(RunFrame());
    const DWORD elapsed = g_GameClock.GetClampedTotal() - start;
    const DWORD ramp = elapsed < 1000 ? elapsed : 1000;
    EXPECT_EQ(Title()->veil, static_cast<BYTE>(255 - ramp * 255 / 1000)) << elapsed;
    if (elapsed < 1020) {
      EXPECT_FALSE(MenuTask()->IsVisible()) << elapsed;
    }
    if (elapsed >= 1020 + 16) {
      EXPECT_TRUE(MenuTask()->IsVisible()) << elapsed;
    }
    appeared = (Menu()->flags & TWork_ITitleSprite::FLAG_APPEARED) != 0;
    if (appeared) {
      EXPECT_GE(elapsed, 1020u + 800u);
      EXPECT_EQ(Menu()->alpha, 255);
    }
  }
  EXPECT_TRUE(appeared);
  EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
  // The veil is drawn as an untextured quad coloured by the texture factor.
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  bool veilFactor = false;
  for (const auto& call : recorder->CallsOf(D3D9CallKind::SetRenderState))
    if (call.a0 == D3DRS_TEXTUREFACTOR && call.a1 == 0) veilFactor = true;
  EXPECT_TRUE(veilFactor);
}

// Pictures preloaded during start-up have the title's first draws made once
// off screen while start-up waits; the title then takes those same pictures.
TEST_F(TitleScreenTest, PreloadedPicturesAreDrawnAheadOnceAndTakenByTheTitle) {
  ASSERT_EQ(PreloadTitlePictures(), S_OK);
  ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), static_cast<DWORD>(TWR_OK));
  AdvancePreloadedTitlePictures();
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  IDirect3DSurface9* frameTarget = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &frameTarget), S_OK);
  recorder->ClearCalls();
  RehearsePreloadedTitleDraws();
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_GE(draws.size(), 3u);  // the background, the veil and the items
  RehearsePreloadedTitleDraws();
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), draws.size());
  IDirect3DSurface9* after = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &after), S_OK);
  EXPECT_EQ(after, frameTarget);
  after->Release();
  frameTarget->Release();

  StartTitle();
  ASSERT_NE(Title()->background, nullptr);
  EXPECT_EQ(draws[0].texture0, GsGetD3DObject(Title()->background));
}

TEST_F(TitleScreenTest, AnimationOffRemovesTheVeilAtOnceAndShortensTheLeaveFade) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  StartTitle();
  ASSERT_TRUE(RunFrame());  // shown
  ASSERT_TRUE(RunFrame());  // the first fade-in frame
  EXPECT_EQ(Title()->veil, 0);
  EXPECT_TRUE(MenuTask()->IsVisible());
  EXPECT_EQ(Menu()->alpha, 255);
  TitleStartGame(TitleTask(), 0);
  ASSERT_TRUE(RunFrame());
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(Title()->fadeTask, &fade), S_OK);
  EXPECT_EQ(fade->GetDuration(), 50u);
}

TEST_F(TitleScreenTest, KeysWrapAndStepOverItemThree) {
  SetModeFlags(1);  // item 3 shown: keys still never select it
  StartTitle();
  MenuNow();
  KeyMode();
  struct Case {
    DWORD from;
    DWORD key;
    DWORD to;
  };
  const Case cases[] = {{0, kInputDown, 1}, {0, kInputUp, 4},   {1, kInputDown, 2},
                        {2, kInputDown, 4}, {4, kInputDown, 1}, {1, kInputUp, 4},
                        {4, kInputUp, 2}};
  for (const Case& c : cases) {
    Menu()->hovered = c.from;
    PlayRequestedSystemSe();
    EXPECT_EQ(StepMenu(0, 0, c.key), TaskResult::Continue);
    EXPECT_EQ(Menu()->hovered, c.to) << c.from << " " << c.key;
    EXPECT_EQ(GetRequestedSystemSe(), 0);  // the focus sound
  }
}

TEST_F(TitleScreenTest, PointerHitsItemThreeOnlyWhileTheModeFlagIsSet) {
  StartTitle();
  MenuNow();
  struct Case {
    bool flag;
    LONG y;
    DWORD hovered;
  };
  // Shown, the third item stands between the second and the exit item, the
  // four 54 apart from y 333; hidden, the exit item keeps its place at 486.
  for (const Case& c : {Case{false, 480, 0}, Case{false, 500, 4}, Case{true, 450, 3},
                        Case{true, 494, 3}, Case{true, 495, 4}, Case{true, 540, 4},
                        Case{true, 340, 1}, Case{false, 340, 0}, Case{false, 370, 1}}) {
    ResetGlobalSave();
    if (c.flag) SetModeFlags(1);
    Pointer(400, c.y);
    StepMenu(0);
    EXPECT_EQ(Menu()->hovered, c.hovered) << c.flag << " " << c.y;
    Pointer(0, 0);
    StepMenu(0);
  }
  // Item 3 opens the extras as the next root; the menu waits for their end.
  SetModeFlags(1);
  Pointer(400, 460);
  StepMenu(0, kInputLeftClick);
  EXPECT_EQ(Menu()->hovered, 3u);
  EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuExtrasMove);
  CTaskInfo* extras = controller.GetPendingRoot();
  ASSERT_NE(extras, nullptr);
  controller.SetPendingRoot(nullptr);
  ReleaseTask(extras, __FILE__, __LINE__);
  SetTaskProcedure(MenuTask(), &TitleMenuInputMove, nullptr);
  // Nothing is drawn for item 3 while the flag is 0.
  ResetGlobalSave();
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  size_t quads = 0;
  for (const auto& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP))
    if (call.data.size() == 4 * 28 && call.texture0 == GsGetD3DObject(Title()->background)) ++quads;
  EXPECT_EQ(quads, 1u + 3u);  // the background and three items
}

TEST_F(TitleScreenTest, NewGameLeavesWithKindZeroAndTheBeginGameProcedure) {
  StartTitle();
  MenuNow();
  Pointer(400, 370);
  PlayRequestedSystemSe();
  StepMenu(0, kInputLeftClick);
  EXPECT_EQ(GetRequestedSystemSe(), 1);
  EXPECT_EQ(MenuTask()->GetProcedure(), &TaskNullMove);
  EXPECT_EQ(TitleTask()->GetProcedure(), &TitleLeaveMove);
  SetTitleBeginGameSlot(9);
  ASSERT_TRUE(LeaveTitle());
  EXPECT_EQ(root->GetProcedure(), &titletest::RecordBeginGame);
  EXPECT_EQ(GetTitleBeginGameSlot(), 0u);
  EXPECT_EQ(root->GetWork(), nullptr);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(Record().beginGame, 1);
}

TEST_F(TitleScreenTest, ALoadScreenThatCannotOpenFailsTheMenu) {
  SetTitleLoadScreenStarter([](CTaskInfo**, LONG*, bool) -> HRESULT { return E_FAIL; });
  StartTitle();
  MenuNow();
  KeyMode();
  Menu()->hovered = 2;
  EXPECT_EQ(StepMenu(0, kInputDecide), TaskResult::Error);
}

TEST_F(TitleScreenTest, PopupCommandsAndClosingWithoutAChoice) {
  StartTitle();
  MenuNow();
  auto open = [&] {
    Pointer(500, 300);
    StepMenu(0, kInputRightClick);
    ASSERT_EQ(MenuTask()->GetProcedure(), &TitleMenuPopupMove);
    ASSERT_TRUE(IsPopupMenuTask(Menu()->popupTask));
    EXPECT_EQ(Menu()->popupMenu.GetItemCount(), 7);
  };
  auto choose = [&](LONG command) -> TaskResult {
    STaskRequest request{Menu()->popupTask, GsMenu::kPopupNotifyClosed, command};
    MenuTask()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
    EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuCommandMove);
    return StepMenu(0);
  };
  struct Flag {
    LONG command;
    bool (CGameSystemInf::*get)() const;
  };
  for (const Flag& f :
       {Flag{1, &CGameSystemInf::IsBgmEnabled}, Flag{2, &CGameSystemInf::IsSeEnabled},
        Flag{3, &CGameSystemInf::IsVoiceEnabled}, Flag{4, &CGameSystemInf::IsSystemSoundEnabled}}) {
    const bool before = (g_GameSystemInf.*f.get)();
    open();
    EXPECT_EQ(choose(f.command), TaskResult::Continue);
    EXPECT_NE((g_GameSystemInf.*f.get)(), before) << f.command;
    EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
    ASSERT_TRUE(RunFrame());
  }
  // Closing without a choice changes nothing.
  const DWORD flags = g_GameSystemInf.GetAnimationFlags();
  const bool bgm = g_GameSystemInf.IsBgmEnabled();
  open();
  EXPECT_EQ(choose(0), TaskResult::Continue);
  EXPECT_EQ(g_GameSystemInf.IsBgmEnabled(), bgm);
  EXPECT_EQ(g_GameSystemInf.GetAnimationFlags(), flags);
  EXPECT_EQ(Record().configScreens, 0);
  // The configuration screen, and its failure.
  open();
  EXPECT_EQ(choose(5), TaskResult::Continue);
  EXPECT_EQ(Record().configScreens, 1);
  // The window-mode toggle posts WM_APP to the main window's queue.
  MSG drain{};
  while (PeekMessageA(&drain, nullptr, WM_APP, WM_APP, PM_REMOVE)) {
  }
  open();
  EXPECT_EQ(choose(6), TaskResult::Continue);
  MSG msg{};
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
  // A configuration screen that cannot open fails the menu's frame.
  Record().configResult = E_FAIL;
  open();
  EXPECT_EQ(choose(5), TaskResult::Error);
}

TEST_F(TitleScreenTest, MenuKeyOffScreenOpensNothingAndRightClickClosesThePopup) {
  StartTitle();
  MenuNow();
  Pointer(-20, -20);
  StepMenu(kInputMenu);
  EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
  EXPECT_EQ(Menu()->popupTask, nullptr);
  Pointer(500, 300);
  StepMenu(kInputMenu);
  ASSERT_EQ(MenuTask()->GetProcedure(), &TitleMenuPopupMove);
  StepMenu(kInputMenu);  // the menu key closes it again
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuInputMove);
}

TEST_F(TitleScreenTest, ExitFadesAndEndsTheApplication) {
  StartTitle();
  MenuNow();
  KeyMode();
  Menu()->hovered = 4;
  StepMenu(0, kInputDecide);
  EXPECT_EQ(TitleTask()->GetProcedure(), &TitleLeaveMove);
  EXPECT_EQ(TitleLeaveMove(TitleTask()), TaskResult::Continue);
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(Title()->fadeTask, &fade), S_OK);
  EXPECT_EQ(fade->GetDuration(), 400u);
  EXPECT_EQ(TitleLeaveWaitMove(TitleTask()), TaskResult::Continue);
  fade->Step(400);
  EXPECT_EQ(TitleLeaveWaitMove(TitleTask()), TaskResult::Exit);
}

// --- The title part's requests ----------------------------------------------------------

class TitlePartTest : public TitleFixture {
 protected:
  void Request(void* source, DWORD kind, INT_PTR value) {
    STaskRequest request{source, kind, value};
    TitlePartNotify(root, TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  }
};

TEST_F(TitlePartTest, RequestsChooseTheNextProcedure) {
  StartTitle();
  Request(TitleTask(), TITLE_REQUEST_LOAD, 3);
  EXPECT_EQ(GetTitleBeginGameSlot(), 3u);
  EXPECT_EQ(Part()->next, &titletest::RecordBeginGame);
  EXPECT_EQ(root->GetProcedure(), &TitlePartSwitch);
  Request(TitleTask(), TITLE_REQUEST_NEW_GAME, 8);
  EXPECT_EQ(GetTitleBeginGameSlot(), 0u);  // kind 0 always resets the slot
  Request(TitleTask(), TITLE_REQUEST_LOGO, 0);
  EXPECT_EQ(Part()->next, &LogoPartStart);

  // Other senders and other kinds are ignored.
  SetTaskProcedure(root, &TitlePartWait, nullptr);
  Part()->next = nullptr;
  CTaskInfo other;
  Request(&other, TITLE_REQUEST_NEW_GAME, 0);
  Request(nullptr, TITLE_REQUEST_NEW_GAME, 0);
  Request(TitleTask(), 7, 0);
  EXPECT_EQ(Part()->next, nullptr);
  EXPECT_EQ(root->GetProcedure(), &TitlePartWait);
  EXPECT_EQ(TitlePartWait(root), TaskResult::Continue);
  EXPECT_EQ(root->GetProcedure(), &TitlePartWait);
}

TEST_F(TitlePartTest, TitleStoppingWithoutARequestFails) {
  StartTitle();
  TitleTask()->Stop();
  EXPECT_EQ(TitlePartWait(root), TaskResult::Continue);
  EXPECT_EQ(root->GetProcedure(), &TitlePartSwitch);
  EXPECT_EQ(TitlePartSwitch(root), TaskResult::Error);
}

TEST_F(TitlePartTest, WithoutABeginGameProcedureTheSwitchFails) {
  SetTitleBeginGameProcedure(nullptr);
  StartTitle();
  Request(TitleTask(), TITLE_REQUEST_LOAD, 2);
  EXPECT_EQ(Part()->next, nullptr);
  frametest::LogLines().clear();
  EXPECT_EQ(TitlePartSwitch(root), TaskResult::Error);
  bool logged = false;
  for (const std::string& line : frametest::LogLines())
    if (line.find(": error") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(TitlePartTest, LeftoverWorkFails) {
  root = controller.GetRoot();
  CTaskWorkAlloc<CTWork_TitlePart> allocator;
  ASSERT_NE(SetupTaskWork(root, &ReleaseTaskWork, &allocator, "CTWork_TitlePart"), nullptr);
  EXPECT_EQ(TitlePartStart(root), TaskResult::Error);
  bool logged = false;
  for (const std::string& line : frametest::LogLines())
    if (line.find(kTaskWorkStillSet) != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

}  // namespace
