// The logo part: the logo's timed states stepped by hand, the whole part run
// frame by frame on the recording device, and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Game/LogoPart/Logo.h"
#include "Game/LogoPart/LogoPart.h"
#include "Game/TitlePart/TitlePart.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/app/VpakWriter.h"
#include "support/CutMember.h"
#include "support/TempDir.h"
#include "window/MessageBox.h"

namespace {

class LogoPartTest : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    g_InputPlus.SetActionWords(0, 0, 0, 0);
  }
  void TearDown() override {
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    FrameFixture::TearDown();
    SetDataFolder("");
  }
  void WriteGd(bool withLogo) {
    CVpakWriter writer;
    const std::string png = pictest::MakePng(16, 8);
    const std::string other = pictest::MakePng(2, 2);
    if (withLogo) {
      ASSERT_EQ(writer.AddBytes("logo.png", png.data(), png.size()), S_OK);
    }
    ASSERT_EQ(writer.AddBytes("other.png", other.data(), other.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + "gd.arc").c_str()), S_OK);
  }
  CTWrok_Logo* Logo() {
    CTWrok_Logo* work = nullptr;
    EXPECT_EQ(GetTaskWork(logo, &work), S_OK);
    return work;
  }
  bool LogHas(const std::string& text) {
    for (const std::string& line : frametest::LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  kptest::TempDir dir;
  CTaskInfo* logo = nullptr;
};

TEST_F(LogoPartTest, FadesInHoldsFadesOutAndStopsInTheFrameTheFadeEnds) {
  WriteGd(true);
  ASSERT_EQ(CreateLogoTask(&logo, nullptr, 100, 1000), S_OK);
  CTWrok_Logo* work = Logo();
  ASSERT_NE(work->GetVideoTexture(0), nullptr);
  EXPECT_EQ(work->GetState(), 1u);
  struct Step {
    DWORD ms;
    DWORD state;
    BYTE alpha;
    bool visible;
  };
  const Step steps[] = {
      {16, 2, 0, false},                       // one hidden frame
      {16, 3, 0, true},                        // shown
      {500, 3, 127, true}, {0, 3, 127, true},  // a step of 0 leaves the fade where it is
      {600, 4, 255, true},                     // clamped to the end
      {16, 5, 255, true},  {2999, 5, 255, true}, {1, 6, 255, true},
      {16, 7, 255, true},  {400, 7, 153, true},  {5000, 0, 0, true},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(work->Update(s.ms), S_OK);
    EXPECT_EQ(work->GetState(), s.state) << s.ms;
    EXPECT_EQ(work->GetAlpha(), s.alpha) << s.ms;
    if (s.state != 0) {
      EXPECT_EQ(logo->IsVisible(), s.visible) << s.ms;
    }
  }
  EXPECT_FALSE(logo->IsActive());  // stopped in the step the fade ended
  EXPECT_EQ(work->SetState(10), E_INVALIDARG);
}

TEST_F(LogoPartTest, SkipIsIgnoredWhileHiddenAndHonouredFromTheFirstShownFrame) {
  WriteGd(true);
  struct Case {
    DWORD held, pressed;
  };
  for (const Case& c : {Case{0, kInputLeftClick}, Case{0, kInputRightClick}, Case{0, kInputDecide},
                        Case{0, kInputCancel}, Case{kInputFastForwardAll, 0}}) {
    logo = nullptr;
    ASSERT_EQ(CreateLogoTask(&logo, nullptr, 100, 1000), S_OK);
    CTWrok_Logo* work = Logo();
    g_InputPlus.SetActionWords(c.held, c.pressed, 0, 0);
    ASSERT_EQ(work->Update(16), S_OK);  // hidden: ignored
    EXPECT_TRUE(logo->IsActive()) << c.pressed;
    EXPECT_FALSE(work->IsSkippable());
    ASSERT_EQ(work->Update(16), S_OK);  // shown: honoured at once, no fade
    EXPECT_FALSE(logo->IsActive()) << c.pressed;
    EXPECT_EQ(work->GetAlpha(), 0);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    // The logo alone goes: the root stays for the next one to be linked under.
    ReleaseTask(logo, __FILE__, __LINE__);
  }
  // A held click without a press does not skip.
  logo = nullptr;
  ASSERT_EQ(CreateLogoTask(&logo, nullptr, 100, 1000), S_OK);
  g_InputPlus.SetActionWords(kInputLeftClick, 0, 0, 0);
  Logo()->Update(16);
  Logo()->Update(16);
  EXPECT_TRUE(logo->IsActive());
}

TEST_F(LogoPartTest, RunsFrameByFrameAndHandsOverOnlyAfterTheLogoEnds) {
  WriteGd(true);
  SetTaskProcedure(controller.GetRoot(), &LogoPartStart, nullptr);
  CTaskInfo* root = controller.GetRoot();
  int shownFrames = 0;
  bool handedOver = false;
  for (int frame = 0; frame < 400 && !handedOver; ++frame) {
    ASSERT_TRUE(RunFrame());
    CTWork_LogoPart* part = nullptr;
    if (SUCCEEDED(GetTaskWork(root, &part)) && part->logoTask && part->logoTask->IsVisible())
      ++shownFrames;
    if (root->GetProcedure() == &LogoPartSwitch) {
      ASSERT_NE(part, nullptr);
      EXPECT_FALSE(IsTaskActive(part->logoTask));
      EXPECT_EQ(part->next, &TitlePartStart);
      SetTaskProcedure(root, &frametest::SpendingMove, nullptr);
      ASSERT_TRUE(ReleaseTaskWorkNow(root));
      handedOver = true;
    }
  }
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(GetGameMode(), static_cast<DWORD>(GAME_MODE_MAIN));
  // Fade in, hold and fade out at 16 ms: about five seconds of shown frames.
  EXPECT_GE(shownFrames, 5000 / 16 - 2);
  EXPECT_LE(shownFrames, 5000 / 16 + 4);
}

TEST_F(LogoPartTest, SwitchInstallsTheNextProcedureAndReleasesTheWork) {
  WriteGd(true);
  CTaskInfo* root = controller.GetRoot();
  ASSERT_EQ(LogoPartStart(root), TaskResult::Continue);
  CTWork_LogoPart* part = nullptr;
  ASSERT_EQ(GetTaskWork(root, &part), S_OK);
  EXPECT_EQ(root->GetProcedure(), &LogoPartWait);
  EXPECT_EQ(LogoPartWait(root), TaskResult::Continue);
  EXPECT_EQ(root->GetProcedure(), &LogoPartWait);      // the logo still runs
  EXPECT_EQ(LogoPartSwitch(root), TaskResult::Error);  // no next procedure yet
  part->logoTask->Stop();
  EXPECT_EQ(LogoPartWait(root), TaskResult::Continue);
  EXPECT_EQ(root->GetProcedure(), &LogoPartSwitch);
  EXPECT_EQ(LogoPartSwitch(root), TaskResult::Continue);
  EXPECT_EQ(root->GetProcedure(), &TitlePartStart);
  EXPECT_EQ(root->GetWork(), nullptr);
}

TEST_F(LogoPartTest, MissingPictureAndLeftoverWorkFail) {
  WriteGd(false);
  CTaskInfo* root = controller.GetRoot();
  EXPECT_EQ(LogoPartStart(root), TaskResult::Error);
  EXPECT_TRUE(LogHas("error : param=0x00000000, (0n0)"));
  EXPECT_TRUE(HasExitError());
  EXPECT_TRUE(LogHas("ExitErrorReprot entry"));
  // The part's work stays on the root: a second start finds it.
  frametest::LogLines().clear();
  EXPECT_EQ(LogoPartStart(root), TaskResult::Error);
  EXPECT_TRUE(LogHas(kTaskWorkStillSet));
}

// A logo picture whose member is cut to half (its header still sound, the
// rest of its bytes following it) is read no further than the member's end:
// the part ends as damaged data, the archive and member named.
TEST_F(LogoPartTest, ALogoMemberCutShortEndsNamingArchiveAndMember) {
  WriteGd(true);
  ASSERT_TRUE(kptest::HalveArchiveMember(dir.enginePath() + "gd.arc", "logo.png"));
  EXPECT_EQ(LogoPartStart(controller.GetRoot()), TaskResult::Error);
  ASSERT_TRUE(HasExitError());
  kp::platform::TakeRecordedMessageBoxes();
  ShowExitErrorBox(nullptr);
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("gd.arc"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("logo.png"), std::string::npos) << boxes[0].text;
}

// Pictures decoded ahead (and their textures made when asked) are what the
// task shows: it no longer reads the archive. A preload that failed or was
// dropped leaves the task to load, and report, as it always did.
TEST_F(LogoPartTest, TakesPreloadedPicturesAndFallsBackToItsOwnLoad) {
  const struct {
    bool withLogo;
    bool advance;  // textures made while the logo waits
    bool release;  // the preload dropped again
    bool loads;
  } cases[] = {
      {true, false, false, true},
      {true, true, false, true},
      {true, true, true, false},
      {false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.withLogo << c.advance << c.release);
    WriteGd(c.withLogo);
    ASSERT_EQ(PreloadLogoPictures(), S_OK);
    EXPECT_EQ(PreloadLogoPictures(), S_FALSE);
    ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), static_cast<DWORD>(TWR_OK));
    if (c.advance) AdvancePreloadedLogoPictures();
    // The picture's draw made ahead off screen, once, when its texture exists;
    // the task takes the pictures all the same.
    const size_t drawsBefore = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size();
    RehearsePreloadedLogoDraw();
    RehearsePreloadedLogoDraw();
    EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size() - drawsBefore,
              c.advance && c.withLogo ? 1u : 0u);
    if (c.release) ReleasePreloadedLogoPictures();
    ASSERT_EQ(std::remove((dir.path() / "gd.arc").c_str()), 0);
    frametest::LogLines().clear();
    const HRESULT hr = CreateLogoTask(&logo, nullptr, 100, 1000);
    EXPECT_EQ(SUCCEEDED(hr), c.loads);
    if (c.loads) {
      EXPECT_NE(Logo()->GetVideoTexture(0), nullptr);
    } else {
      EXPECT_TRUE(LogHas("error : param=0x00000000, (0n0)"));
    }
    EndTask(logo);
    logo = nullptr;
    ReleasePreloadedLogoPictures();
  }
}

}  // namespace
