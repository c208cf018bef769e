// Doubles and a fixture for the task-system tests: a graphics device that
// records draws, copies and restores and can play device loss, a UI root
// control that counts its calls, and an event log that procedures write to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Log.h"
#include "win32/Win32Sync.h"
#include "window/MessageBox.h"

namespace tasktest {

// What procedures, handlers and doubles did, in order.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}
inline void Record(const std::string& what) { Events().push_back(what); }

// Log lines written during a test.
inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline int CaptureLogLine(DWORD, const char* text, uintptr_t) {
  LogLines().push_back(text);
  return 0;
}
inline bool LogHas(const std::string& text) {
  for (const std::string& line : LogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}
// The class of the first "ExitErrorReprot entry" line, or -1.
inline int LoggedExitErrorClass() {
  const std::string key = "ExitErrorReprot entry : error=";
  for (const std::string& line : LogLines()) {
    const size_t at = line.find(key);
    if (at != std::string::npos) return std::stoi(line.substr(at + key.size()));
  }
  return -1;
}

// Procedures that write "m:<name>", "d:<name>" and "r:<name>".
inline TaskResult RecordMove(CTaskInfo* task) {
  Record(std::string("m:") + task->GetName());
  return TaskResult::Continue;
}
inline TaskResult RecordDraw(CTaskInfo* task) {
  Record(std::string("d:") + task->GetName());
  return TaskResult::Continue;
}
inline TaskResult RecordRelease(CTaskInfo* task) {
  Record(std::string("r:") + task->GetName());
  return TaskResult::Continue;
}

// A dirty-area list as the double keeps it; the controller only passes its
// address around.
struct FakeArea {
  std::vector<int> rects;
};
inline FakeArea* AsFake(CEsMosaicArea* area) { return reinterpret_cast<FakeArea*>(area); }
inline CEsMosaicArea* AsArea(FakeArea* area) { return reinterpret_cast<CEsMosaicArea*>(area); }

class FakeDevice : public ITaskControllerDevice {
 public:
  CTaskController* controller = nullptr;  // told of loss and reset, as start-up wires it
  bool hasDevice = true;
  bool lost = false;
  int restoresUntilBack = 1;           // restores the lost device needs; -1: never back
  HRESULT restoreResult = S_OK;        // what RestoreDevice answers
  bool failEveryOtherRestore = false;  // the 2nd, 4th, ... restore answers E_FAIL
  int restoreCalls = 0;
  int clearResetCalls = 0;
  int prepareCalls = 0;
  std::vector<DWORD> sleeps;
  std::vector<void*> failingCopies;  // copies into these fail
  bool releaseRequested = false;
  HRESULT releaseResult = S_OK;
  int releaseCalls = 0;
  bool failDirtyArea = false;
  int liveAreas = 0;

  bool HasDevice() override { return hasDevice; }
  void PrepareDraw() override {
    ++prepareCalls;
    Record("prepare");
  }
  HRESULT CopyScreenToTexture(CTexture* texture) override {
    Record("copy:tex:" + Name(texture));
    return Fails(texture) ? E_FAIL : S_OK;
  }
  HRESULT CopyScreenToSurface(CSurface* surface) override {
    Record("copy:surf:" + Name(surface));
    return Fails(surface) ? E_FAIL : S_OK;
  }
  HRESULT TestCooperativeLevel() override { return lost ? MAKE_HRESULT_VALUE(0x88760868) : S_OK; }
  HRESULT RestoreDevice() override {
    ++restoreCalls;
    if (failEveryOtherRestore && restoreCalls % 2 == 0) return E_FAIL;
    if (FAILED(restoreResult)) return restoreResult;
    if (lost && restoresUntilBack > 0 && --restoresUntilBack == 0) {
      if (controller) controller->NotifyLostDevice();
      lost = false;
      if (controller) controller->NotifyResetDevice();
    }
    return S_OK;
  }
  bool IsDeviceLost() override { return lost; }
  void ClearResetFlag() override { ++clearResetCalls; }
  bool IsReleaseRequested() override { return releaseRequested; }
  HRESULT ProcessReleaseRequests() override {
    ++releaseCalls;
    releaseRequested = false;
    return releaseResult;
  }
  CEsMosaicArea* CreateDirtyArea(UINT, INT, INT) override {
    if (failDirtyArea) return nullptr;
    ++liveAreas;
    return AsArea(new FakeArea);
  }
  void ClearDirtyArea(CEsMosaicArea* area) override { AsFake(area)->rects.clear(); }
  int CopyDirtyArea(CEsMosaicArea* destination, const CEsMosaicArea* source) override {
    AsFake(destination)->rects = reinterpret_cast<const FakeArea*>(source)->rects;
    return 0;
  }
  void DestroyDirtyArea(CEsMosaicArea* area) override {
    --liveAreas;
    delete AsFake(area);
  }
  void SleepBeforeRetry(DWORD milliseconds) override { sleeps.push_back(milliseconds); }

  // Names for capture targets: tests use addresses of small ints named by value.
  static std::string Name(const void* target) {
    return std::to_string(*static_cast<const int*>(target));
  }

 private:
  bool Fails(void* target) const {
    for (void* f : failingCopies) {
      if (f == target) return true;
    }
    return false;
  }
};

class FakeUi : public IUiRootControl {
 public:
  int updates = 0;
  int pushes = 0;
  int pops = 0;
  void Update() override {
    ++updates;
    Record("ui");
  }
  void PushInputLayer() override { ++pushes; }
  void PopInputLayer() override { ++pops; }
};

inline int& ClockResets() {
  static int count = 0;
  return count;
}
inline void CountClockReset() { ++ClockResets(); }

// A controller initialised with the doubles, installed as the global one, the
// calling thread recorded as the main thread, and the log captured.
class TaskFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThreadId(GetCurrentThreadId());
    Events().clear();
    LogLines().clear();
    ClockResets() = 0;
    SetLogLineHook(&CaptureLogLine);
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    ASSERT_TRUE(controller.Init(&ui, &device));
    device.controller = &controller;
    controller.SetClockResetCallback(&CountClockReset);
    SetTaskController(&controller);
    root = controller.GetRoot();
    SetTaskProcedure(root, &TaskNullMove, nullptr);
  }
  void TearDown() override {
    controller.ReleaseAll();
    EXPECT_EQ(device.liveAreas, 0);
    SetTaskController(nullptr);
    SetLogLineHook(nullptr);
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    SetMainThreadId(0);
  }

  // A task named name with the recording procedures, linked under parent (null:
  // top level) and shown.
  CTaskInfo* Make(const char* name, DWORD movePriority = 0, DWORD drawPriority = 0,
                  CTaskInfo* parent = nullptr) {
    CTaskInfo* task = CreateTask(KP_HERE, nullptr, name);
    SetTaskProcedure(task, &RecordMove, nullptr);
    SetTaskDrawProcedure(task, &RecordDraw, nullptr);
    task->SetPriority(movePriority);
    SetTaskDrawPriority(task, drawPriority);
    LinkTask(parent, task, 1);
    task->Show();
    return task;
  }

  // Runs one frame and gives the events it wrote.
  std::vector<std::string> RunFrame(bool expected = true) {
    Events().clear();
    EXPECT_EQ(controller.Frame(), expected);
    return Events();
  }

  // Events with the given prefix ("m:", "d:", ...), in order.
  static std::vector<std::string> Only(const std::vector<std::string>& events,
                                       const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    }
    return out;
  }

  FakeDevice device;
  FakeUi ui;
  CTaskController controller;
  CTaskInfo* root = nullptr;
};

}  // namespace tasktest
