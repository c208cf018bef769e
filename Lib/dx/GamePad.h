// Game pads: the owner of the DirectInput interface and its devices (CDI) and
// the pad object that the input object polls once a frame (CJoyStick). A poll
// turns the controller's axes, sliders, hats and buttons into the 64 on/off
// bytes that key assignments name (pad codes 0..63) and 64 analog levels:
//
//   0, 1   X axis + (right), - (left)      2, 3   Y axis + (down), - (up)
//   4, 5   Z axis + / -                    6, 7   X rotation + / -
//   8, 9   Y rotation + / -                10, 11 Z rotation + / -
//   12, 13 slider 0 +, slider 1 +          14, 15 slider 0 -, slider 1 -
//   16..19 hat 0..3 up    20..23 right     24..27 down    28..31 left
//   32..63 buttons 0..31
//
// Every byte is 0x80 or 0. The analog levels of 0..15 are 1..255 beyond the
// dead zone and 0 inside it; the other levels are 0.
#pragma once

#include "dinput/DInput.h"
#include "win32/Win32Types.h"

constexpr DWORD kPadButtonCount = 64;
constexpr DWORD kMaxPadDevices = 16;

// A pad as the input object sees it.
class IJoyStick {
 public:
  virtual ~IJoyStick() {}
  // Fills 64 button bytes and 64 analog levels; false when the pad could not
  // be read (the caller treats every button as up).
  virtual bool Poll(BYTE* buttons, BYTE* analog) = 0;
};

class CJoyStick : public IJoyStick {
 public:
  static constexpr LONG kAxisLimit = 4096;
  static constexpr LONG kDefaultDeadZone = 409;
  static constexpr DWORD kDefaultThreshold = 85;

  CJoyStick();
  ~CJoyStick() override;
  CJoyStick(const CJoyStick&) = delete;
  CJoyStick& operator=(const CJoyStick&) = delete;

  // Sets the device up (standard joystick format, non-exclusive foreground
  // use for the window, every axis -4096..4096, a 32-entry buffer) and
  // acquires it. With owns set, releasing the pad also releases the device.
  bool Init(IDirectInputDevice8A* device, HWND window, bool owns);
  // Creates the device of that instance and sets it up as owned; a device
  // whose set-up fails is released again.
  bool InitFromGuid(IDirectInput8A* input, REFGUID instance, HWND window);
  // Unacquires the device, releases it when owned and forgets it.
  void ReleaseDevice();
  bool Poll(BYTE* buttons, BYTE* analog) override;

  IDirectInputDevice8A* GetDevice() const { return m_device; }

  // The axis rule: the analog level of an axis value v in -4096..4096 beyond
  // the dead zone d: 0 when |v| <= d, else 255 when |v| - d exceeds the span
  // 4096 - d, else (|v| - d) * 254 / span + 1.
  static BYTE AxisLevel(LONG magnitude, LONG deadZone);
  // Applies the axis rule for the pair (positive, negative) of indices,
  // keeping the larger of the stored and the new level; the button byte
  // follows the kept level against the threshold.
  static void ApplyAxis(LONG value, DWORD positive, DWORD negative, LONG deadZone, DWORD threshold,
                        BYTE* buttons, BYTE* analog);
  // Adds the directions of a hat angle (hundredths of a degree; centred when
  // the low word is 0xFFFF) to the bytes of hat 0..3.
  static void ApplyHat(DWORD pov, DWORD hat, BYTE* buttons);

 private:
  HRESULT ReadState(DIJOYSTATE* state);
  // One buffered event; *count 0 when there is none.
  HRESULT ReadBufferedEvent(DIDEVICEOBJECTDATA* event, DWORD* count);
  void ApplyEvent(const DIDEVICEOBJECTDATA& event, BYTE* buttons, BYTE* analog) const;

  IDirectInputDevice8A* m_device;
  LONG m_deadZone;
  DWORD m_threshold;
  DWORD m_ownsDevice;
};

class CDI {
 public:
  CDI();
  ~CDI();
  CDI(const CDI&) = delete;
  CDI& operator=(const CDI&) = delete;

  // Releases what it held, creates the DirectInput interface and creates a
  // device for every attached game controller, at most 16.
  HRESULT Init(HINSTANCE instance);
  DWORD GetDeviceCount() const { return m_count; }
  // The device at index, or null ("error") at or above the count.
  IDirectInputDevice8A* GetDevice(DWORD index) const;
  IDirectInput8A* GetInterface() const { return m_input; }
  // Unacquires and releases every device; the count becomes 0.
  void ReleaseDevices();
  // The devices, then the interface.
  void Release();

 private:
  static BOOL EnumDeviceCallback(LPCDIDEVICEINSTANCEA instance, LPVOID context);

  IDirectInput8A* m_input;
  IDirectInputDevice8A* m_devices[kMaxPadDevices];
  DWORD m_count;
};

// The program's DirectInput owner and its pad objects.
extern CDI g_DI;
extern CJoyStick g_JoySticks[kMaxPadDevices];
