// Virtual game controllers for the pad tests: SDL's virtual joysticks stand in
// for real devices (no hardware needed). Values set on a pad take effect at
// the next joystick update (a device's Poll, or Update() here).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace kptest {

class VirtualPad {
 public:
  VirtualPad(int axes = 6, int buttons = 12, int hats = 1, const char* name = "Test Pad",
             Uint16 product = 0x1001)
      : m_name(name) {
    SDL_zero(m_desc);
    m_desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    m_desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    m_desc.naxes = static_cast<Uint16>(axes);
    m_desc.nbuttons = static_cast<Uint16>(buttons);
    m_desc.nhats = static_cast<Uint16>(hats);
    m_desc.vendor_id = 0x4B50;
    m_desc.product_id = product;
    m_desc.name = m_name.c_str();
    Attach();
  }
  ~VirtualPad() { Detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void Attach() {
    if (m_joystick != nullptr) return;
    const int index = SDL_JoystickAttachVirtualEx(&m_desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    m_joystick = SDL_JoystickOpen(index);
    ASSERT_NE(m_joystick, nullptr) << SDL_GetError();
  }

  // Unplugs the controller.
  void Detach() {
    if (m_joystick == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(m_joystick);
    SDL_JoystickClose(m_joystick);
    m_joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
  }

  void SetAxis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_joystick, axis, value); }
  void SetButton(int button, bool down) {
    SDL_JoystickSetVirtualButton(m_joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
  }
  void SetHat(int hat, Uint8 value) { SDL_JoystickSetVirtualHat(m_joystick, hat, value); }
  // Lets SDL take the values set so far (they become events and state).
  static void Update() { SDL_JoystickUpdate(); }

 private:
  std::string m_name;
  SDL_VirtualJoystickDesc m_desc;
  SDL_Joystick* m_joystick = nullptr;
};

// Starts SDL's joystick subsystem for a test and throws away the events the
// pads leave in SDL's queue.
class SdlJoystickScope {
 public:
  SdlJoystickScope() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    m_ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
  }
  ~SdlJoystickScope() {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (m_ok) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }
  bool ok() const { return m_ok; }

 private:
  bool m_ok = false;
};

// The raw SDL axis value that the pad layer maps to value in -4096..4096.
inline Sint16 RawAxisFor(long value) {
  for (long raw = -32768; raw <= 32767; ++raw) {
    const long long scaled = -4096 + ((raw + 32768LL) * 8192 + 32767) / 65535;
    if (scaled == value) return static_cast<Sint16>(raw);
  }
  return 0;
}

}  // namespace kptest
