// The frame gate, the pacing rules, and whole frames on the recording device
// with the clock and the sleeps under the test's control.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Common/main/MainLoopTestSupport.h"

namespace {

using namespace frametest;

// The rows that lack a run flag use an active window with pausing off, so the missing flag is the
// one thing that can close the gate. The second and third rows differ in the pause setting alone:
// an inactive window matters only when it is on.
TEST(FrameGate, OpensOnlyWithEveryRunFlagAndAnActiveWindowWhenPausing) {
  struct Case {
    DWORD flags;
    bool active;
    bool pauseWhenInactive;
    bool allowed;
  } cases[] = {
      {RUN_FLAGS_ALL, true, true, true},
      {RUN_FLAGS_ALL, false, true, false},
      {RUN_FLAGS_ALL, false, false, true},
      {RUN_FLAGS_ALL & ~RUN_FLAG_RUNNING, true, false, false},
      {RUN_FLAGS_ALL & ~RUN_FLAG_COLOR_DEPTH, true, false, false},
      {RUN_FLAGS_ALL & ~RUN_FLAG_SCREEN_READY, true, false, false},
      {RUN_FLAGS_ALL & ~RUN_FLAG_NOT_MINIMIZED, true, false, false},
      {0, true, false, false},
  };
  // The setting is shared with other tests, so it is kept here and put back at the end.
  const bool pause = g_GameSystemInf.IsPauseWhenInactive();
  for (const Case& c : cases) {
    ResetFrameState();
    SetRunFlags(c.flags);
    SetWindowActive(c.active);
    g_GameSystemInf.SetPauseWhenInactive(c.pauseWhenInactive);
    EXPECT_EQ(IsFrameAllowed(), c.allowed) << c.flags << c.active << c.pauseWhenInactive;
  }
  ResetFrameState();
  SetRunFlags(RUN_FLAGS_ALL);
  // Removes the named bit and must leave the other run flags set.
  ClearRunFlags(RUN_FLAG_NOT_MINIMIZED);
  EXPECT_EQ(GetRunFlags(), RUN_FLAGS_ALL & ~RUN_FLAG_NOT_MINIMIZED);
  g_GameSystemInf.SetPauseWhenInactive(pause);
  ResetFrameState();
}

// The sleep is the target less the elapsed time, but at least 4. With the base of 16, 5 ms elapsed
// leaves 11, and 14 ms leaves 2, which is raised to 4. An override of 30 replaces the base: 30 - 5
// = 25. A running job lifts the target to at least 33, so 33 - 5 = 28, while an override of 40
// stays and gives 35. The job also overrules skip, fast-forward and discard, but not vsync.
TEST(FramePacing, TargetMinimumSleepJobsAndTheNoWaitCases) {
  struct Case {
    const char* name;
    DWORD override;
    bool skip, fastForward, vsync, discard, job;
    DWORD elapsed;
    DWORD sleep;
  } cases[] = {
      {"rest of 16", 0, false, false, false, false, false, 5, 11},
      {"at least 4", 0, false, false, false, false, false, 14, 4},
      {"too long", 0, false, false, false, false, false, 40, 4},
      {"override", 30, false, false, false, false, false, 5, 25},
      {"skip", 0, true, false, false, false, false, 5, 4},
      {"fast-forward", 0, false, true, false, false, false, 5, 4},
      {"vsync", 0, false, false, true, false, false, 1, 4},
      {"discard", 0, false, false, false, true, false, 5, 4},
      {"job: 33", 0, false, false, false, false, true, 5, 28},
      {"job: skip still waits", 0, true, true, false, true, true, 5, 28},
      {"job: vsync", 0, false, false, true, false, true, 5, 4},
      {"job: long override", 40, false, false, false, false, true, 5, 35},
  };
  for (const Case& c : cases) {
    const SFramePacing pacing =
        DecideFramePacing(16, c.override, c.skip, c.fastForward, c.vsync, c.discard, c.job);
    EXPECT_EQ(FrameSleepTime(c.elapsed, pacing), c.sleep) << c.name;
  }
}

TEST(FrameCounter, FiguresFramesPerSecondOverWindowsOfASecond) {
  ResetFrameState();
  // The first tick closes the (empty) window that started with the counter.
  FrameRateTickAt(50000);
  EXPECT_EQ(GetFrameCounter().framesPerSecond, 0u);
  // A hundred ticks 10 ms apart, the last at exactly 1000 ms, which closes the window with 100
  // frames. The count is 101 because it includes the very first tick.
  for (DWORD t = 10; t <= 1000; t += 10) FrameRateTickAt(50000 + t);
  EXPECT_EQ(GetFrameCounter().count, 101u);
  EXPECT_EQ(GetFrameCounter().framesPerSecond, 100u);
  // The tick at 2000 ms closes the second window; the one at 2020 falls in the next and must not
  // change the figure.
  for (DWORD t = 1020; t <= 2020; t += 20) FrameRateTickAt(50000 + t);
  EXPECT_EQ(GetFrameCounter().framesPerSecond, 50u);  // 50 frames from 1000 to 2000 ms
  ResetFrameState();
}

TEST(MessageLoop, AFailingFrameWithoutAWindowEndsTheLoop) {
  // Static so that the lambda can use it without a capture, as a lambda with captures does not
  // convert to a plain function pointer. It is set again below because a static keeps its value
  // when the test is repeated.
  static int frames = 0;
  frames = 0;
  ResetFrameState();
  g_GameSystemInf.SetPauseWhenInactive(false);
  SetRunFlags(RUN_FLAGS_ALL);
  // The first call gives 1 > 2, which is false, so the frame fails at once and the loop must end
  // after one frame.
  SetFrameFunction([] { return ++frames > 2; });
  MSG msg;
  // Empties the queue first, so that a message left by an earlier test, a quit message included,
  // cannot end the loop in place of the failing frame.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(frames, 1);
  EXPECT_FALSE(GetRunFlags() & RUN_FLAG_RUNNING);
  SetFrameFunction(nullptr);
  ResetFrameState();
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class MainLoopFrame : public FrameFixture {};

TEST_F(MainLoopFrame, FramesRunTheTasksPresentAndSleepTheRestOfTheTarget) {
  // Each task move spends 5 ms of the test's clock, so 16 - 5 = 11 ms are left to sleep.
  MoveCost() = 5;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(Moves(), 3);
  EXPECT_EQ(ui.updates, 3);
  EXPECT_EQ(Presents(), 3u);
  EXPECT_EQ(services.sleeps, (std::vector<DWORD>{11, 11, 11}));
  // Each frame sleeps to an instant: its tick plus the 16 ms target.
  EXPECT_EQ(services.deadlines, (std::vector<DWORD>{100016, 100032, 100048}));
  // The first tick starts the clock; then every frame measures 16 ms.
  EXPECT_EQ(services.fadeSteps, (std::vector<DWORD>{0, 16, 16}));
  // The clamped steps add up to 0 + 16 + 16, as the first frame merely starts the clock.
  EXPECT_EQ(g_GameClock.GetClampedTotal(), 32u);
  EXPECT_EQ(GetFrameCounter().count, 3u);
  EXPECT_EQ(services.systemSe, 3);
  EXPECT_FALSE(IsFocusGained());
}

TEST_F(MainLoopFrame, ALongFrameIsClampedAndADiscardRequestZeroesTheNextStep) {
  ASSERT_TRUE(RunFrame());
  MoveCost() = 500;
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(services.sleeps.back(), 4u);  // the frame was too long to wait
  MoveCost() = 0;
  ASSERT_TRUE(RunFrame());
  // A frame measures the one before it: the 500 ms move plus the 4 ms sleep give 504, which the
  // clamped step cuts to 100. That is why a third, cheap frame is run before looking.
  EXPECT_EQ(g_GameClock.GetRawStep(), 504u);
  EXPECT_EQ(g_GameClock.GetClampedStep(), 100u);

  // A request during a frame: that frame does not wait, the next step is 0.
  SetTaskProcedure(
      controller.GetRoot(),
      [](CTaskInfo*) {
        RequestClockReset();
        return TaskResult::Continue;
      },
      nullptr);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(services.sleeps.back(), 4u);
  // Puts the usual move back, or the next frame would ask for another reset.
  SetTaskProcedure(controller.GetRoot(), &SpendingMove, nullptr);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(g_GameClock.GetClampedStep(), 0u);
  // The request zeroes the clamped step alone; the raw step still shows the 4 ms slept.
  EXPECT_EQ(g_GameClock.GetRawStep(), 4u);
}

TEST_F(MainLoopFrame, TimeOutsideFramesDoesNotCount) {
  MoveCost() = 2;
  ASSERT_TRUE(RunFrame());
  ASSERT_TRUE(RunFrame());
  // The clock jumps between two frames, yet the next step is the 2 ms move plus the 14 ms sleep of
  // the frame before.
  services.now += 5000;  // the gate was closed: the loop waited for messages
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(g_GameClock.GetRawStep(), 16u);
  EXPECT_EQ(g_GameClock.GetClampedStep(), 16u);
}

TEST_F(MainLoopFrame, PlayTimeGrowsByTheRawStepWhileFlagged) {
  MoveCost() = 300;
  ASSERT_TRUE(RunFrame());
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(services.playTime, 0u);
  SetPlayTimeFlag(true);
  ASSERT_TRUE(RunFrame());
  // The flagged frame adds the length of the frame before it, 300 + 4. A clamped step would have
  // added 100.
  EXPECT_EQ(services.playTime, 304u);  // raw, not clamped
}

TEST_F(MainLoopFrame, WhileAJobRunsFramesLastAtLeast33EvenInSkipMode) {
  // Holds the worker busy until the test lets go. It points at atomics on the test's stack, so the
  // job must have finished before the test returns.
  struct BlockingJob : IThreadJob {
    std::atomic<bool>* release;
    std::atomic<bool>* started;
    const char* GetName() override { return "BlockingJob"; }
    DWORD Run(IThreadJobHandlerInterface*) override {
      *started = true;
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return TWR_OK;
    }
  };
  std::atomic<bool> release{false}, started{false};
  auto* job = new BlockingJob;
  job->release = &release;
  job->started = &started;
  DWORD handle = 0;
  ASSERT_EQ(g_ThreadWorker.AddJob(&handle, job, 1000), static_cast<DWORD>(TWR_OK));
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Skip mode alone would sleep the minimum of 4; with the job running the frame is held to 33, so
  // 33 - 5 = 28.
  SetSkipMode(true);
  MoveCost() = 5;
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(services.sleeps.back(), 28u);
  // Set before the wait, since the job does not return until it sees this flag.
  release = true;
  g_ThreadWorker.WaitJob(handle);
  g_ThreadWorker.CloseJobQuiet(handle);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(services.sleeps.back(), 4u);  // skip mode again
}

TEST_F(MainLoopFrame, ALostDeviceIsTriedAgainAfterAPauseUntilItCanBeReset) {
  ASSERT_TRUE(RunFrame());
  const size_t presents = Presents();
  // Drops the sleep of the normal frame, so the comparison below covers the three lost frames
  // alone.
  services.sleeps.clear();
  recorder->SimulateDeviceLost();
  // A lost device is not a failure: RunFrame still returns true, but it neither presents nor moves
  // the tasks, so Moves stays at 1.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(RunFrame());
  EXPECT_EQ(services.sleeps, (std::vector<DWORD>(3, kLostDeviceRetryWait)));
  EXPECT_EQ(Presents(), presents);
  EXPECT_EQ(Moves(), 1);
  recorder->SimulateDeviceRestorable();
  MoveCost() = 1;
  EXPECT_TRUE(RunFrame());
  EXPECT_EQ(Moves(), 2);
  EXPECT_GT(Presents(), presents);
  EXPECT_FALSE(g_Graphics.IsDeviceLost());
  // The reset mark is already cleared when the frame ends, so the next frame does not take itself
  // for one after a reset.
  EXPECT_FALSE(g_Graphics.WasReset());
  EXPECT_EQ(g_GameClock.GetClampedStep(), 0u);  // the reset is not counted
  EXPECT_FALSE(HasExitError());
}

TEST_F(MainLoopFrame, AResetFailureEndsTheApplicationWithTheGeneralExitError) {
  ASSERT_TRUE(RunFrame());
  recorder->SimulateDeviceLost();
  // The device must be restorable, or the frame would just pause and try again and never reach the
  // failing reset.
  recorder->SimulateDeviceRestorable();
  recorder->FailResets(E_FAIL, 20);
  EXPECT_FALSE(RunFrame());
  EXPECT_TRUE(HasExitError());
  // HasExitError tells that some error is recorded, not which; the log line shows that it is error
  // 1. The searched text must keep the function's spelling, "Reprot".
  bool logged = false;
  for (const std::string& line : LogLines())
    logged |= line.find("ExitErrorReprot entry : error=1") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(MainLoopFrame, AMovieOwnsTheScreenAndTheRootsEndEndsTheApplication) {
  services.movie = true;
  // The frame succeeds without presenting while the movie plays, so the application goes on.
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(Presents(), 0u);
  services.movie = false;
  EndTask(controller.GetRoot());
  EXPECT_FALSE(RunFrame());
  // With no controller at all the frame must also report the end, not run on without tasks.
  SetTaskController(nullptr);
  EXPECT_FALSE(RunFrame());
}

}  // namespace
