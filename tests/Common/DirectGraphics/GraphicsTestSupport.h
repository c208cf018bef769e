// A graphics object on the recording device, with the log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Lib/app/Log.h"

namespace graphics_test {

// One list shared by the whole test program; it outlives each test, so SetUp has to empty it.
inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
// Copies the text into a std::string. There is no lock, so log lines must arrive from one thread
// at a time.
inline int CaptureLine(DWORD, const char* text, uintptr_t) {
  Lines().push_back(text);
  return 0;
}
// Counts matching lines, not matches: a line holding the part twice adds 1, and an empty part
// matches each line.
inline size_t CountLines(const std::string& part) {
  size_t n = 0;
  for (const std::string& line : Lines())
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

inline D3DPRESENT_PARAMETERS StartupParams(bool windowed) {
  D3DPRESENT_PARAMETERS pp;
  // Zeroing leaves the back buffer size at 0x0 and its format at D3DFMT_UNKNOWN.
  std::memset(&pp, 0, sizeof pp);
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  pp.hDeviceWindow = FakeWindow();
  pp.Windowed = windowed ? TRUE : FALSE;
  return pp;
}

class RecordingGraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines().clear();
    SetLogLineHook(&CaptureLine);
    d3d = KpDirect3DCreate9Recording(&config);
    // A fatal failure here skips the test body but still runs TearDown, hence the null check
    // there.
    ASSERT_NE(d3d, nullptr);
  }
  void TearDown() override {
    // The device goes before the d3d object, and the hook goes last so that lines logged during
    // release are still captured.
    graphics.ReleaseDevice();
    if (d3d) d3d->Release();
    SetLogLineHook(nullptr);
  }

  // Creates the device as start-up does (windowed back buffer 1024x768).
  HRESULT CreateDevice(bool windowed = true, bool mipmaps = true,
                       D3DFORMAT fullScreenFormat = D3DFMT_X8R8G8B8, UINT fullWidth = 1280,
                       UINT fullHeight = 720) {
    params = StartupParams(windowed);
    HRESULT hr = graphics.CreateDevice(
        d3d, 0, D3DDEVTYPE_HAL, FakeWindow(),
        D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, fullScreenFormat,
        D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, fullWidth, fullHeight, 1024, 768, mipmaps);
    // Null when there is no device, so check the result before using it.
    recorder = graphics.GetDevice() ? KpD3D9GetRecorder(graphics.GetDevice()) : nullptr;
    return hr;
  }

  D3D9RecordingConfig config;
  IDirect3D9* d3d = nullptr;
  CGraphics graphics;
  D3DPRESENT_PARAMETERS params{};
  D3D9Recorder* recorder = nullptr;
};

// Runs fn on another thread and waits for it.
template <class F>
void OnOtherThread(F fn) {
  // An exception leaving fn would end the program, since nothing catches it on this thread.
  std::thread t(fn);
  t.join();
}

}  // namespace graphics_test
