// Scenario sound state from a save: the bytes are an "AdvM" chunk followed by
// an "ASSk" chunk, read into the live sound manager (the five sound types
// and banks registered, sound on the null backend) and into the sound stack;
// what loads is resumed and popped back, then everything is cleared.
#include <cstdint>
#include <cstdlib>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/HdDataFolder.h"
#include "fuzz/support/ScratchFile.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Sync.h"

namespace {

// Stands in for the graphics side the task controller is given, so frames can run without a
// screen: it reports no device, fails both screen copies, and answers the device test and restore
// with S_OK.
class NoDevice : public ITaskControllerDevice {
 public:
  bool HasDevice() override { return false; }
  void PrepareDraw() override {}
  HRESULT CopyScreenToTexture(CTexture*) override { return E_FAIL; }
  HRESULT CopyScreenToSurface(CSurface*) override { return E_FAIL; }
  HRESULT TestCooperativeLevel() override { return S_OK; }
  HRESULT RestoreDevice() override { return S_OK; }
  bool IsDeviceLost() override { return false; }
  void ClearResetFlag() override {}
  bool IsReleaseRequested() override { return false; }
  HRESULT ProcessReleaseRequests() override { return S_OK; }
  // The result is only a non-null token: the address of an int, not a real area object. Every
  // caller gets the same one, so it must not be dereferenced, and destroying it frees nothing.
  CEsMosaicArea* CreateDirtyArea(UINT, INT, INT) override {
    return reinterpret_cast<CEsMosaicArea*>(&m_area);
  }
  void ClearDirtyArea(CEsMosaicArea*) override {}
  int CopyDirtyArea(CEsMosaicArea*, const CEsMosaicArea*) override { return 0; }
  void DestroyDirtyArea(CEsMosaicArea*) override {}

 private:
  int m_area = 0;
};

class NoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// The controller is declared after the device and UI whose addresses it receives, so it is
// destroyed before them.
struct Setup {
  kpfuzz::ScratchFile file{"sound_image"};
  NoDevice device;
  NoUi ui;
  CTaskController controller;
  // The backend variable is set before sound starts, and the manager is initialized and given its
  // types and banks before the stack is tied to it.
  Setup() {
    setenv("KP_DSOUND_BACKEND", "null", 1);
    SetMainThreadId(GetCurrentThreadId());
    controller.Init(&ui, &device);
    SetTaskController(&controller);
    SetHdDataFolder("C:\\kp-fuzz-no-such-folder");
    SetCdDataFolder("C:\\kp-fuzz-no-such-folder");
    SoundStartup(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)));
    AdvSound::g_SndManager.Initialize(&controller, true);
    AdvSound::RegisterSoundTypes(&AdvSound::g_SndManager);
    AdvSound::RegisterSoundBanks(&AdvSound::g_SndManager);
    AdvSound::g_SoundStack.Initialize(&AdvSound::g_SndManager);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole process, so whatever one input leaves behind
  // would reach the next.
  static Setup setup;
  if (!setup.file.Write(data, size)) return 0;
  HANDLE file =
      CreateFileA(setup.file.EnginePath(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  using AdvSound::g_SndManager;
  using AdvSound::g_SoundStack;
  if (SUCCEEDED(g_SndManager.LoadFromFile(file, nullptr, nullptr))) g_SndManager.ResumeAll();
  // Tried even if the manager's load failed, on the same handle and with no seek in between.
  if (SUCCEEDED(g_SoundStack.LoadFromFile(file))) {
    // The input's last byte goes to each Pop: an input ending in 0x02 passes 2 every time. A
    // failing Pop ends the loop with entries possibly left, which ClearAll then handles.
    while (!g_SoundStack.IsEmpty() &&
           SUCCEEDED(g_SoundStack.Pop(size > 0 ? data[size - 1] : 0, 100))) {
    }
  }
  CloseHandle(file);
  // One frame runs with the loaded sounds still present, and another after they are deleted.
  setup.controller.Frame();
  g_SndManager.DeleteAllObjects();
  g_SndManager.DeleteAllPresetSets();
  g_SoundStack.ClearAll();
  setup.controller.Frame();
  return 0;
}
