// Presents into a real window (the virtual X display of these tests): a frame
// that differs from the last one only in a small area shows that area alone,
// and the window then holds, pixel for pixel, what a whole present of the
// same frame shows, the picture at its size and scaled into a larger window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "Platform/WindowTestSupport.h"
#include "d3d9/D3D9.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "window/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 32;

using gl_test::ColorVertex;

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct PresentCase {
  const char* name;
  int clientWidth, clientHeight;
};

class WindowPresent : public ::testing::TestWithParam<PresentCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterWindowClass(HostProc, "KpPresentTest"));
    const PresentCase& c = GetParam();
    RECT r{0, 0, c.clientWidth, c.clientHeight};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window_ =
        CreateWindowExA(0, "KpPresentTest", "present", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    windowtest::DrainMessages();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(kp::platform::GetSdlWindow(window_), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    xwindow_ = info.info.x11.window;
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);

    // The device finds the window's SDL window as the game's main window has it found.
    KpD3D9SetWindowResolver(&kp::platform::GetSdlWindow);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS params = gl_test::WindowedParams(kWidth, kHeight, window_);
    ASSERT_EQ(
        d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MULTITHREADED, &params, &device_),
        D3D_OK);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  void TearDown() override {
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
    if (d3d_) d3d_->Release();
    KpD3D9SetWindowResolver(nullptr);
    if (display_) XCloseDisplay(display_);
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA("KpPresentTest", nullptr);
  }

  void Quad(float left, float top, float right, float bottom, DWORD color) {
    ColorVertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, color},
                        {right - 0.5f, top - 0.5f, 0, 1, color},
                        {left - 0.5f, bottom - 0.5f, 0, 1, color},
                        {right - 0.5f, bottom - 0.5f, 0, 1, color}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
  }

  // A still page: a backdrop of three bands and a small icon whose colour is
  // the frame's own.
  void DrawFrame(DWORD iconColor) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device_->BeginScene();
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Quad(0, 0, 20, 32, 0xFF20C040);
    Quad(20, 8, 44, 24, 0xFFF0E0D0);
    Quad(48, 20, 56, 28, iconColor);
    device_->EndScene();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    windowtest::DrainMessages();  // hands the window's drawing to the server
  }

  // What the X server shows in the window's client area, as 0x00RRGGBB.
  std::vector<DWORD> Shown() {
    XSync(display_, False);
    const PresentCase& c = GetParam();
    XImage* image = XGetImage(display_, xwindow_, 0, 0, unsigned(c.clientWidth),
                              unsigned(c.clientHeight), AllPlanes, ZPixmap);
    std::vector<DWORD> pixels;
    if (!image) return pixels;
    for (int y = 0; y < c.clientHeight; ++y)
      for (int x = 0; x < c.clientWidth; ++x)
        pixels.push_back(DWORD(XGetPixel(image, x, y)) & 0x00FFFFFFu);
    XDestroyImage(image);
    return pixels;
  }

  D3D9DeviceStats Stats() {
    D3D9DeviceStats stats;
    EXPECT_EQ(KpD3D9GetStats(device_, &stats), D3D_OK);
    return stats;
  }

  kptest::ScopedEnv driver_{"SDL_VIDEODRIVER", "x11"};
  HWND window_ = nullptr;
  Window xwindow_ = 0;
  Display* display_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_P(WindowPresent, AnIconsChangeShowsItsAreaAloneAndTheWindowAsAWholePresentWould) {
  const DWORD colors[] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF808080};
  for (DWORD color : colors) DrawFrame(color);
  const std::vector<DWORD> partial = Shown();
  const D3D9DeviceStats stats = Stats();
  EXPECT_GE(stats.presentsPartial, 3u) << "each change after the first frame is shown alone";

  // The same frame presented whole, every op drawn.
  ASSERT_EQ(KpD3D9SetFrameReuse(device_, FALSE), D3D_OK);
  DrawFrame(colors[0]);
  DrawFrame(colors[4]);
  EXPECT_EQ(Stats().presentsPartial, stats.presentsPartial);
  const std::vector<DWORD> whole = Shown();
  ASSERT_EQ(partial.size(), whole.size());
  ASSERT_FALSE(whole.empty());
  size_t differing = 0;
  for (size_t i = 0; i < whole.size(); ++i) differing += partial[i] != whole[i];
  EXPECT_EQ(differing, 0u);
  // The icon's own colour is in the window, where the picture puts it.
  const PresentCase& c = GetParam();
  const size_t iconAt = size_t(24 * c.clientHeight / int(kHeight)) * size_t(c.clientWidth) +
                        size_t(52 * c.clientWidth / int(kWidth));
  EXPECT_EQ(whole[iconAt], 0x808080u);
}

// A frame only cleared whole shows its colour everywhere (the window is
// cleared to it instead of drawn into); a frame drawn after such a clear, or
// a clear of part of it, shows as drawn.
TEST_P(WindowPresent, AClearedFrameShowsItsColourAndWhatIsWrittenAfterTheClearShowsToo) {
  const PresentCase& c = GetParam();
  const auto at = [&c](const std::vector<DWORD>& shown, int x, int y) {
    return shown[size_t(y * c.clientHeight / int(kHeight)) * size_t(c.clientWidth) +
                 size_t(x * c.clientWidth / int(kWidth))];
  };
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  windowtest::DrainMessages();
  std::vector<DWORD> shown = Shown();
  ASSERT_FALSE(shown.empty());
  for (DWORD p : shown) ASSERT_EQ(p, 0x336699u);

  const D3DRECT top{0, 0, LONG(kWidth), LONG(kHeight / 2)};
  ASSERT_EQ(device_->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  windowtest::DrainMessages();
  shown = Shown();
  EXPECT_EQ(at(shown, 32, 4), 0xFF0000u);
  EXPECT_EQ(at(shown, 32, 28), 0x336699u);

  DrawFrame(0xFF808080);
  shown = Shown();
  EXPECT_EQ(at(shown, 4, 16), 0x20C040u);
  EXPECT_EQ(at(shown, 52, 24), 0x808080u);
}

// With KP_PRESENT_LOG set, each present is a line of its kind and times: a
// whole frame swapped, a small change copied into the window, a repeat left
// out; the times run forward and a shown frame's end is not before its start.
TEST_P(WindowPresent, ThePresentLogNotesEachPresentsKindAndTime) {
  ASSERT_EQ(device_->Release(), 0u);
  device_ = nullptr;
  kptest::TempDir folder;
  const std::string path = (folder.path() / "presents.log").string();
  {
    kptest::ScopedEnv log("KP_PRESENT_LOG", path.c_str());
    D3DPRESENT_PARAMETERS params = gl_test::WindowedParams(kWidth, kHeight, window_);
    ASSERT_EQ(
        d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MULTITHREADED, &params, &device_),
        D3D_OK);
  }
  DrawFrame(0xFFFFFFFF);
  DrawFrame(0xFFFF0000);
  DrawFrame(0xFFFF0000);
  std::ifstream in(path);
  std::string kinds;
  char kind = 0;
  double before = 0, after = 0, last = 0;
  while (in >> kind >> before >> after) {
    kinds += kind;
    EXPECT_LE(before, after);
    EXPECT_LE(last, before);
    last = after;
  }
  EXPECT_EQ(kinds, "SAR");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowPresent,
    ::testing::Values(PresentCase{"AtItsSize", int(kWidth), int(kHeight)},
                      PresentCase{"Scaled", int(kWidth) * 3 / 2, int(kHeight) * 2}),
    [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

}  // namespace
