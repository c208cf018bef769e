// The task controller's cost per task per frame: 10,000 tasks with empty move
// and draw procedures, moved and drawn every frame (input step, move pass,
// draw pass, release pass, attached-flag clearing), on a device that does
// nothing. "per_task" is the time of one frame divided by the task count.
// Also the time to link 10,000 tasks into the root's rings (link_ms), with
// move and draw priorities spread over the rings or in clusters.
#include <benchmark/benchmark.h>

#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "win32/Win32Sync.h"

#include <vector>

#include "bench/BenchSupport.h"

namespace {

constexpr int kTasks = 10000;

struct NullArea {};

class NullDevice : public ITaskControllerDevice {
 public:
  bool HasDevice() override { return true; }
  void PrepareDraw() override {}
  HRESULT CopyScreenToTexture(CTexture*) override { return S_OK; }
  HRESULT CopyScreenToSurface(CSurface*) override { return S_OK; }
  HRESULT TestCooperativeLevel() override { return S_OK; }
  HRESULT RestoreDevice() override { return S_OK; }
  bool IsDeviceLost() override { return false; }
  void ClearResetFlag() override {}
  bool IsReleaseRequested() override { return false; }
  HRESULT ProcessReleaseRequests() override { return S_OK; }
  CEsMosaicArea* CreateDirtyArea(UINT, INT, INT) override {
    return reinterpret_cast<CEsMosaicArea*>(new NullArea);
  }
  void ClearDirtyArea(CEsMosaicArea*) override {}
  int CopyDirtyArea(CEsMosaicArea*, const CEsMosaicArea*) override { return 0; }
  void DestroyDirtyArea(CEsMosaicArea* area) override { delete reinterpret_cast<NullArea*>(area); }
};

class NullUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// childrenPerParent 0: every task at the top level; otherwise parents with
// that many children each (kTasks in all).
void RunFrames(benchmark::State& state, int childrenPerParent) {
  SetMainThreadId(GetCurrentThreadId());
  NullDevice device;
  NullUi ui;
  CTaskController controller;
  if (!controller.Init(&ui, &device)) {
    state.SkipWithError("init failed");
    return;
  }
  SetTaskController(&controller);
  SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);

  CTaskInfo* parent = nullptr;
  int children = 0;
  for (int i = 0; i < kTasks; ++i) {
    CTaskInfo* task = CreateTask(KP_HERE, nullptr, "");
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
    task->SetPriority(static_cast<DWORD>(i % 64));
    SetTaskDrawPriority(task, static_cast<DWORD>((i % 4) << 24 | (i % 256)));
    if (childrenPerParent == 0 || parent == nullptr || children == childrenPerParent) {
      LinkTask(nullptr, task, 1);
      parent = task;
      children = 0;
    } else {
      LinkTask(parent, task, 1);
      ++children;
    }
    task->Show();
  }
  controller.Frame();  // clears the attached flags

  for (auto _ : state) {
    if (!controller.Frame()) {
      state.SkipWithError("frame failed");
      break;
    }
  }
  state.counters["per_task"] = benchmark::Counter(
      static_cast<double>(kTasks),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  controller.ReleaseAll();
  SetTaskController(nullptr);
}

void BM_FrameFlat10000(benchmark::State& state) { RunFrames(state, 0); }
void BM_FrameTree10000(benchmark::State& state) { RunFrames(state, 99); }

// Links kTasks top-level tasks, each with a draw procedure: priorities spread
// (as in the frame benchmarks: the ring order interleaves them) or clustered
// (runs of 100 tasks share a priority, in ascending order, as when a screen
// creates its items one after the other).
void BM_LinkTasks10000(benchmark::State& state) {
  const bool clustered = state.range(0) != 0;
  SetMainThreadId(GetCurrentThreadId());
  NullDevice device;
  NullUi ui;
  double linkSeconds = 0;
  for (auto _ : state) {
    CTaskController controller;
    if (!controller.Init(&ui, &device)) {
      state.SkipWithError("init failed");
      break;
    }
    SetTaskController(&controller);
    std::vector<CTaskInfo*> tasks(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      CTaskInfo* task = CreateTask(KP_HERE, nullptr, "");
      SetTaskProcedure(task, &TaskNullMove, nullptr);
      SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
      if (clustered) {
        task->SetPriority(static_cast<DWORD>(i / 100));
        SetTaskDrawPriority(task, static_cast<DWORD>((i / 2500) << 24 | (i / 100)));
      } else {
        task->SetPriority(static_cast<DWORD>(i % 64));
        SetTaskDrawPriority(task, static_cast<DWORD>((i % 4) << 24 | (i % 256)));
      }
      tasks[i] = task;
    }
    const double t0 = kpbench::NowSeconds();
    for (CTaskInfo* task : tasks) LinkTask(nullptr, task, 1);
    const double t1 = kpbench::NowSeconds();
    linkSeconds += t1 - t0;
    state.SetIterationTime(t1 - t0);
    controller.ReleaseAll();
    SetTaskController(nullptr);
  }
  state.counters["link_ms"] = linkSeconds / static_cast<double>(state.iterations()) * 1e3;
}

}  // namespace

BENCHMARK(BM_LinkTasks10000)
    ->ArgName("clustered")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameFlat10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTree10000)->Unit(benchmark::kMicrosecond);
