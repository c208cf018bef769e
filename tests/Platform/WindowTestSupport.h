// Window tests run on SDL's offscreen video driver: no display is needed.
// The fixture starts from a clean window system and stops SDL video at the
// end, so that the tests of other families in the same program see no SDL
// video they did not start themselves.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialogs/CommonControls.h"
#include "window/Window.h"

namespace windowtest {

class OffscreenVideo {
 public:
  OffscreenVideo() {
    const char* previous = std::getenv("SDL_VIDEODRIVER");
    hadDriver_ = previous != nullptr;
    if (previous) previousDriver_ = previous;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  ~OffscreenVideo() {
    kp::platform::ShutdownWindowSystem();
    if (hadDriver_)
      setenv("SDL_VIDEODRIVER", previousDriver_.c_str(), 1);
    else
      unsetenv("SDL_VIDEODRIVER");
  }

 private:
  bool hadDriver_ = false;
  std::string previousDriver_;
};

// The screen and monitor queries report these displays (the first the
// primary) while the object lives.
class GivenDisplays {
 public:
  GivenDisplays(std::initializer_list<kp::platform::DisplayArea> areas)
      : GivenDisplays(std::vector<kp::platform::DisplayArea>(areas)) {}
  explicit GivenDisplays(const std::vector<kp::platform::DisplayArea>& areas) {
    kp::platform::SetDisplaysForTesting(areas.data(), static_cast<int>(areas.size()));
  }
  ~GivenDisplays() { kp::platform::SetDisplaysForTesting(nullptr, 0); }
  GivenDisplays(const GivenDisplays&) = delete;
  GivenDisplays& operator=(const GivenDisplays&) = delete;
};

// Registers a plain window class with the procedure.
inline ::testing::AssertionResult RegisterWindowClass(WNDPROC procedure, const char* className) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = className;
  if (RegisterClassExA(&wc) == 0)
    return ::testing::AssertionFailure() << "cannot register " << className;
  return ::testing::AssertionSuccess();
}

// Makes the common controls of the given classes available and registers a
// host window class with the procedure, for tests that place controls on it.
inline ::testing::AssertionResult RegisterControlHost(DWORD controlClasses, WNDPROC procedure,
                                                      const char* className) {
  INITCOMMONCONTROLSEX controls{sizeof controls, controlClasses};
  if (!InitCommonControlsEx(&controls))
    return ::testing::AssertionFailure() << "InitCommonControlsEx failed";
  return RegisterWindowClass(procedure, className);
}

inline DWORD SdlId(HWND window) {
  SDL_Window* sdl = kp::platform::GetSdlWindow(window);
  return sdl ? SDL_GetWindowID(sdl) : 0;
}

inline void PushKey(HWND window, SDL_Scancode code, bool down, Uint16 mods = 0,
                    bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SdlId(window);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  e.key.keysym.mod = mods;
  SDL_PushEvent(&e);
}

inline void PushMotion(HWND window, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SdlId(window);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

inline void PushButton(HWND window, Uint8 button, bool down, int x, int y, Uint8 clicks = 1) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SdlId(window);
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

inline void PushWheel(HWND window, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = SdlId(window);
  e.wheel.y = y;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&e);
}

inline void PushWindowEvent(HWND window, Uint8 event, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SdlId(window);
  e.window.event = event;
  e.window.data1 = data1;
  e.window.data2 = data2;
  SDL_PushEvent(&e);
}

// Dispatches every waiting message (key messages translated when asked);
// true when WM_QUIT was among them.
inline bool DrainMessages(bool translate = false, HACCEL accelerators = nullptr,
                          HWND acceleratorWindow = nullptr) {
  bool quit = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      continue;
    }
    if (accelerators && TranslateAcceleratorA(acceleratorWindow, accelerators, &msg)) continue;
    if (translate) TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return quit;
}

}  // namespace windowtest
