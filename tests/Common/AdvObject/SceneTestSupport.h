// A running scene for the scene-object tests: the global graphics object on
// the recording or the OpenGL device, the worker, a task controller with the
// graphics object as its device, a parent task, a manager and a four-page
// image buffer; containers "bg0000.4ag" and "bu0000.4ag" made with the gaf4
// tool in a temporary HD data folder; and two test module types.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Module.h"
#include "Common/AdvObject/Object.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace scenetest {

using AdvObject::CManager;
using AdvObject::CModule;
using AdvObject::CObject;

// --- what the test modules and the log saw (the worker logs too) -----------------------

inline std::mutex& Lock() {
  // Being function-local in an inline function, the mutex is built on first use and is one object
  // for all the source files that include this header.
  static std::mutex lock;
  return lock;
}
// Entries stand in call order, so a test can compare the whole list to check a sequence. Modules
// append without taking Lock(), so their methods must run on the test's own thread.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}
inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
// The text is copied, so the caller's buffer need not outlive the call. Null is stored as an empty
// line because a std::string can't be built from a null pointer.
inline int CaptureLog(DWORD, const char* text, uintptr_t) {
  std::lock_guard<std::mutex> guard(Lock());
  LogLines().push_back(text ? text : "");
  return 0;
}
// Takes Lock() itself, and that mutex isn't recursive, so a caller must not already hold it.
inline bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> guard(Lock());
  for (const std::string& line : LogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// --- test modules -----------------------------------------------------------------------

constexpr BYTE kValueModuleType = 50;  // 4 bytes of state: its value
// Reports a state size of 0, and loading or saving it touches no bytes of the stream.
constexpr BYTE kStatelessModuleType = 51;

// Records "step:<value>", "filter:<value>" and "gone:<value>".
class CTestModule : public CModule {
 public:
  explicit CTestModule(BYTE type) : m_type(type) {}
  // Uses the value at the moment of destruction: a module whose value was never set or loaded
  // records "gone:0".
  ~CTestModule() override { Events().push_back("gone:" + std::to_string(value)); }

  // This size must match what SaveState writes and LoadState reads: one 32-bit value for the value
  // type, nothing for the other. Change all three together.
  DWORD GetStateSize() override { return m_type == kValueModuleType ? 4 : 0; }
  HRESULT LoadState(CSaveReadCursor& in) override {
    if (m_type != kValueModuleType) return S_OK;
    // If the value can't be read, the load reports failure to the caller instead of going on.
    return in.GetU32(&value) ? S_OK : E_FAIL;
  }
  HRESULT SaveState(CSaveWriteBuffer& out) override {
    if (m_type == kValueModuleType) out.PutU32(value);
    return S_OK;
  }
  HRESULT Start() override {
    Events().push_back("start:" + std::to_string(value));
    return S_OK;
  }
  bool Describe(char* text, size_t size) override {
    std::snprintf(text, size, "Value=%u", value);
    return true;
  }
  BYTE GetTypeId() override { return m_type; }
  const char* GetTypeName() override { return "Test"; }
  DWORD GetCategory() override { return category; }
  // Returns whatever the test put in dirtyRect and dirtyAnswer, so a test can pose as any kind of
  // changed area without a real effect.
  DWORD GetDirtyArea(RECT* out) override {
    *out = dirtyRect;
    return dirtyAnswer;
  }
  bool SetParameters(const void*, DWORD) override { return true; }
  bool GetParameters(void*, DWORD) override { return true; }
  bool ApplyFilter(CTexture*, CTexture* spare, const RECT* rect,
                   const AdvObject::SDirtyRects*) override {
    Events().push_back("filter:" + std::to_string(value));
    lastFilterRect = *rect;
    // A non-fatal check: a spare texture fails the test, but the filter still reports success.
    EXPECT_EQ(spare, nullptr);
    return true;
  }
  bool Step(DWORD elapsed) override {
    Events().push_back("step:" + std::to_string(value));
    lastElapsed = elapsed;
    // Counts down to the finishing step. With finishAfter 3, the steps leave 2, 1 and 0, and the
    // third marks the module finished. At 0 the first test stops the decrement, so the unsigned
    // count never wraps and later steps don't mark it again.
    if (finishAfter != 0 && --finishAfter == 0) MarkFinished();
    return true;
  }

  DWORD value = 0;
  DWORD category = 0;
  DWORD dirtyAnswer = AdvObject::MODULE_DIRTY_NONE;
  RECT dirtyRect{0, 0, 0, 0};
  // Holds the steps still to go, not the original number, since Step lowers it.
  DWORD finishAfter = 0;  // finishes in its n-th step; 0 never
  RECT lastFilterRect{0, 0, 0, 0};
  DWORD lastElapsed = 0;

 private:
  BYTE m_type;
};

// One callback both makes and destroys: null asks for a new module, anything else is deleted and
// null comes back. The type is a template argument, so each registered type gets its own plain
// function.
template <BYTE Type>
CModule* TestModuleFactory(CModule* module) {
  if (module != nullptr) {
    delete module;
    return nullptr;
  }
  return new CTestModule(Type);
}

// --- pictures ------------------------------------------------------------------------------

typedef std::function<DWORD(UINT x, UINT y)> PixelFunction;  // 0xAARRGGBB

// Appends by length, so zero bytes within the PNG data are kept. The user pointer must be the
// std::string that collects the file.
inline UINT AppendPng(const void* data, UINT length, UINT, void* user) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
  return 0;
}
inline UINT NoFlush(void*) { return 0; }
// Reorders the packed colour into R, G, B, A bytes: 0x80FF4020 becomes FF, 40, 20, 80. The user
// pointer must be a PixelFunction.
inline void PixelOf(SEncodePixel* p, void* user) {
  const DWORD argb = (*static_cast<const PixelFunction*>(user))(p->x, p->y);
  p->pixel[0] = static_cast<BYTE>(argb >> 16);
  p->pixel[1] = static_cast<BYTE>(argb >> 8);
  p->pixel[2] = static_cast<BYTE>(argb);
  p->pixel[3] = static_cast<BYTE>(argb >> 24);
}

// One picture of a container: its size and its pixels.
struct SPicture {
  UINT width;
  UINT height;
  PixelFunction pixel;
};

// A flat picture whose colour tells pictures apart.
inline SPicture Flat(UINT width, UINT height, DWORD argb) {
  // The colour is captured by value, so the picture stays valid after this call returns.
  return SPicture{width, height, [argb](UINT, UINT) { return argb; }};
}

class CNoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// --- the fixture ------------------------------------------------------------------------------

template <bool Recording>
class SceneFixture : public sprite_test::GlobalGraphicsTest {
 protected:
  void SetUp() override {
    StartDevice(Recording);
    // StartDevice may skip or fail the test, and a return from it doesn't end SetUp, so this check
    // does. TearDown still runs afterwards.
    if (IsSkipped() || HasFatalFailure()) return;
    {
      std::lock_guard<std::mutex> guard(Lock());
      LogLines().clear();
      Events().clear();
    }
    // Installed after the lists are cleared and before the worker starts, so lines from the rest
    // of the setup are kept for this test.
    SetLogLineHook(&CaptureLog);
    ShowExitErrorBox(nullptr);
    SetMainThreadId(GetCurrentThreadId());
    ASSERT_TRUE(SetHdDataFolder(folder.enginePath().c_str()));
    ASSERT_EQ(g_ThreadWorker.StartWorkerThread(nullptr, 0), TWR_OK);
    ASSERT_TRUE(controller.Init(&ui, &taskDevice));
    SetTaskController(&controller);
    SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);
    // Must exist before StartManager, which hands it to the manager's Initialize.
    parent = CreateTask(KP_HERE, nullptr, "scene");
    SetTaskProcedure(parent, &TaskNullMove, nullptr);
    LinkTask(nullptr, parent, 0);
    ASSERT_EQ(StartManager(&manager, &buffer), S_OK);
    // Fixed start time: the first Frame() with its default step ticks at 1016, the next at 1032.
    now = 1000;
    g_GameClock.RequestRestart();
    g_GameClock.TickAt(now);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::lock_guard<std::mutex> guard(Lock());
      for (const std::string& line : LogLines()) std::fprintf(stderr, "log: %s\n", line.c_str());
    }
    // Managers go first, while the tasks, image buffers and worker they were set up with still
    // exist. The device goes last, in the base class.
    manager.Finalize();
    second.Finalize();
    controller.ReleaseAll();
    SetTaskController(nullptr);
    buffer.Release();
    secondBuffer.Release();
    g_ThreadWorker.Stop();
    ShowExitErrorBox(nullptr);
    SetMainThreadId(0);
    SetHdDataFolder("");
    GlobalGraphicsTest::TearDown();
  }

  // A manager with the test modules and a buffer of 512-pixel cells, 2 a side.
  HRESULT StartManager(CManager* target, AdvObject::CImageBuffer* pages, DWORD pageCount = 4) {
    // Needs the parent task from SetUp. Each later step runs only if those before it succeeded, so
    // the first failure code is what the caller gets.
    HRESULT hr = target->Initialize(1024, 576, parent, &g_Graphics, 10);
    if (SUCCEEDED(hr))
      hr = target->RegisterModule(kValueModuleType, &TestModuleFactory<kValueModuleType>);
    if (SUCCEEDED(hr))
      hr = target->RegisterModule(kStatelessModuleType, &TestModuleFactory<kStatelessModuleType>);
    // Two cells of 512 make a page 1024 pixels a side with 4 cells; the default 4 pages hold 16.
    if (SUCCEEDED(hr)) hr = pages->Create(&g_Graphics, 512, 2, pageCount);
    if (SUCCEEDED(hr) && !target->SetSharedTexture(pages)) hr = E_FAIL;
    return hr;
  }

  // Writes the pictures as PNG files and packs them with the gaf4 tool.
  void MakeContainer(const std::string& name, const std::vector<SPicture>& pictures) {
    // Paths are added without quotes, so the container name must hold no spaces. Pictures are
    // passed in the order of the vector.
    std::string arguments = "gaf4 create " + (folder.path() / name).string();
    for (size_t i = 0; i < pictures.size(); ++i) {
      std::string png;
      CPngWriter writer;
      writer.Setup(AppendPng, NoFlush, 0, 0, &png);
      const RECT rect{0, 0, static_cast<LONG>(pictures[i].width),
                      static_cast<LONG>(pictures[i].height)};
      // A local, non-const copy, because the writer passes it on as a plain void pointer and
      // PixelOf casts it back.
      PixelFunction pixel = pictures[i].pixel;
      // A failed ASSERT leaves only this function, so the calling test carries on unless it checks
      // HasFatalFailure().
      ASSERT_EQ(writer.Write(&rect, PixelOf, &pixel, 6), IMAGE_OK);
      std::string file = name;
      file.append("-").append(std::to_string(i)).append(".png");
      folder.write(file, png);
      arguments.append(" ").append((folder.path() / file).string());
    }
    ASSERT_EQ(kptest::RunTool(arguments + " >/dev/null 2>&1"), 0) << arguments;
  }

  // One frame: the clock moves on by ms, then moves and draws run.
  bool Frame(DWORD milliseconds = 16) {
    // Time comes only from this counter, not the real clock, so elapsed times are the same on
    // every run.
    now += milliseconds;
    g_GameClock.StampFrameEndAt(now);
    g_GameClock.TickAt(now);
    return controller.Frame();
  }

  // One frame drawn into the virtual screen (made by the test); its pixels.
  std::vector<DWORD> DrawFrameIntoVirtualScreen() {
    // EXPECT, not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(g_VFS.BeginRender(), S_OK);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(g_VFS.EndRender(), S_OK);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&surface), S_OK);
    std::vector<DWORD> pixels = surface ? Pixels(surface) : std::vector<DWORD>{};
    // Drops the reference GetSurface gave, after the pixels are copied out. Without a surface the
    // result is an empty vector.
    if (surface) surface->Release();
    return pixels;
  }

  // Waits until the object's picture job has run (not collected).
  void WaitForLoad(CObject* object) {
    // Comes before the wait, since a job held back by a paused worker would not finish.
    g_ThreadWorker.Resume();
    if (object->IsLoading()) {
      EXPECT_EQ(g_ThreadWorker.WaitJob(object->GetLoadJob()), TWR_OK);
    }
  }

  CTestModule* AddModule(CObject* object, DWORD slot, DWORD value, BYTE type = kValueModuleType) {
    // Made by the object's own manager, so this also works for objects of the second one. The
    // unchecked cast requires a type registered in StartManager.
    CTestModule* module = static_cast<CTestModule*>(object->GetManager()->CreateModule(type));
    if (module == nullptr) return nullptr;
    // Set before attaching, so that events recorded from then on carry the right value.
    module->value = value;
    if (object->AttachModule(slot, module) == nullptr) {
      // A refused module still belongs to this function and must be released here; after success
      // the caller only borrows the pointer.
      module->Release();
      return nullptr;
    }
    return module;
  }

  kptest::TempDir folder;
  CNoUi ui;
  // Declared before the controller, which is given its address, so it is destroyed after it.
  CGraphicsTaskDevice taskDevice{&g_Graphics};
  CTaskController controller;
  CTaskInfo* parent = nullptr;
  CManager manager;
  AdvObject::CImageBuffer buffer;
  CManager second;  // a fresh manager for restores
  AdvObject::CImageBuffer secondBuffer;
  DWORD now = 0;
};

// The flag goes straight to StartDevice; the rest of the setup is the same for both devices.
typedef SceneFixture<true> RecordingScene;
typedef SceneFixture<false> OpenGLScene;

}  // namespace scenetest
