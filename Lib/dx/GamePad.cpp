/*
 * Finds the attached DirectInput game controllers and turns their input into button bytes and
 * analog levels. CDI creates the interface and the devices; CJoyStick works on a device it is
 * handed or one it creates, prepares it in Init and reads it in Poll. A poll takes a snapshot of
 * the current state, then drains the device's event buffer. Both go through ApplyAxis and
 * ApplyHat, which only add: once the arrays are cleared for a poll, nothing lowers a level or
 * clears a button until the next one.
 */
#include "Lib/dx/GamePad.h"

#include <cstring>
#include <utility>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// Defined before the pads, so destroyed after them: at exit a pad still unacquires its device
// before this releases devices and interface.
CDI g_DI;
CJoyStick g_JoySticks[kMaxPadDevices];

namespace {

constexpr DWORD kBufferEntries = 32;
// A device that keeps reporting a lost input right after being acquired
// again is given up for this read rather than retried for ever.
constexpr int kMaxReacquireTries = 64;

// Button indices of the axes in the order of DIJOYSTATE (X, Y, Z, Rx, Ry, Rz,
// slider 0, slider 1).
constexpr DWORD kAxisPositive[8] = {0, 2, 4, 6, 8, 10, 12, 13};
constexpr DWORD kAxisNegative[8] = {1, 3, 5, 7, 9, 11, 14, 15};

// Runs once per axis. The pair in context carries the device in and the SetProperty result out,
// because stopping the enumeration does not make EnumObjects itself fail.
BOOL SetAxisRange(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID context) {
  auto* setup = static_cast<std::pair<IDirectInputDevice8A*, HRESULT>*>(context);
  DIPROPRANGE range;
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(range.diph);
  range.diph.dwHow = DIPH_BYID;
  range.diph.dwObj = object->dwType;
  range.lMin = -CJoyStick::kAxisLimit;
  range.lMax = CJoyStick::kAxisLimit;
  setup->second = setup->first->SetProperty(DIPROP_RANGE, &range.diph);
  return FAILED(setup->second) ? DIENUM_STOP : DIENUM_CONTINUE;
}

}  // namespace

// --- CJoyStick ----------------------------------------------------------------------

CJoyStick::CJoyStick()
    : m_device(nullptr),
      m_deadZone(kDefaultDeadZone),
      m_threshold(kDefaultThreshold),
      m_ownsDevice(0) {}

CJoyStick::~CJoyStick() { ReleaseDevice(); }

// The data format must be set before Acquire, and the buffer size cannot be changed once the
// device is acquired. The members are stored only after each step has succeeded, so after a
// failure the caller still owns the device.
bool CJoyStick::Init(IDirectInputDevice8A* device, HWND window, bool owns) {
  KP_FAIL_IF(device == nullptr, false);
  KP_FAIL_IF_FAILED(device->SetDataFormat(&c_dfDIJoystick), false);
  KP_FAIL_IF_FAILED(device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
                    false);
  std::pair<IDirectInputDevice8A*, HRESULT> setup(device, S_OK);
  HRESULT hr = device->EnumObjects(&SetAxisRange, &setup, DIDFT_AXIS);
  if (SUCCEEDED(hr)) hr = setup.second;
  KP_FAIL_IF_FAILED(hr, false);
  DIPROPDWORD buffer;
  buffer.diph.dwSize = sizeof(buffer);
  buffer.diph.dwHeaderSize = sizeof(buffer.diph);
  buffer.diph.dwObj = 0;
  buffer.diph.dwHow = DIPH_DEVICE;
  buffer.dwData = kBufferEntries;
  KP_FAIL_IF_FAILED(device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph), false);
  KP_FAIL_IF_FAILED(device->Acquire(), false);
  m_device = device;
  m_ownsDevice = owns ? 1 : 0;
  return true;
}

bool CJoyStick::InitFromGuid(IDirectInput8A* input, REFGUID instance, HWND window) {
  KP_FAIL_IF(input == nullptr, false);
  IDirectInputDevice8A* device = nullptr;
  KP_FAIL_IF_FAILED(input->CreateDevice(instance, &device, nullptr), false);
  // Init failed before storing the pointer, so ReleaseDevice would not find it and the reference
  // is dropped here.
  if (!Init(device, window, true)) {
    device->Release();
    return false;
  }
  return true;
}

void CJoyStick::ReleaseDevice() {
  if (m_device == nullptr) return;
  m_device->Unacquire();
  if (m_ownsDevice != 0) m_device->Release();
  m_device = nullptr;
  m_ownsDevice = 0;
}

HRESULT CJoyStick::ReadState(DIJOYSTATE* state) {
  HRESULT hr = m_device->Acquire();
  KP_FAIL_IF(FAILED(hr) && hr != DIERR_INPUTLOST, hr);
  hr = m_device->Poll();
  for (int tries = 0; hr == DIERR_INPUTLOST; ++tries) {
    KP_FAIL_IF(tries == kMaxReacquireTries, hr);
    HRESULT acquired;
    // Both loops spend the same counter, one try per Acquire, so a read makes at most 64 attempts
    // to get the device back.
    do {
      acquired = m_device->Acquire();
    } while (acquired == DIERR_INPUTLOST && ++tries < kMaxReacquireTries);
    KP_FAIL_IF(FAILED(acquired), acquired);
    hr = m_device->Poll();
  }
  KP_FAIL_IF(FAILED(hr), hr);
  hr = m_device->GetDeviceState(sizeof(DIJOYSTATE), state);
  KP_FAIL_IF(FAILED(hr), hr);
  return S_OK;
}

HRESULT CJoyStick::ReadBufferedEvent(DIDEVICEOBJECTDATA* event, DWORD* count) {
  // GetDeviceData uses count both ways: 1 asks for one event and the number received comes back,
  // so it is set again on each try. With flags 0 the event leaves the buffer, which lets Poll
  // drain it.
  for (int tries = 0;; ++tries) {
    *count = 1;
    const HRESULT hr = m_device->GetDeviceData(sizeof(*event), event, count, 0);
    if (hr != DIERR_INPUTLOST) return hr;
    HRESULT acquired;
    do {
      acquired = m_device->Acquire();
    } while (acquired == DIERR_INPUTLOST && ++tries < kMaxReacquireTries);
    if (FAILED(acquired) || tries >= kMaxReacquireTries) {
      LOG_ERROR_HERE();
      *count = 0;
      return FAILED(acquired) ? acquired : DIERR_INPUTLOST;
    }
  }
}

// The + 1 makes the first step past the dead zone count. With dead zone 409 the span is 3687: 410
// gives 1, 2048 gives 1639 * 254 / 3687 + 1 = 113, and 4096 gives 255. A dead zone of 4096 leaves
// a span of 0, but the two early returns catch each magnitude before the division.
BYTE CJoyStick::AxisLevel(LONG magnitude, LONG deadZone) {
  if (magnitude <= deadZone) return 0;
  const LONG span = kAxisLimit - deadZone;
  const LONG beyond = magnitude - deadZone;
  if (beyond > span) return 255;
  return static_cast<BYTE>(beyond * 254 / span + 1);
}

void CJoyStick::ApplyAxis(LONG value, DWORD positive, DWORD negative, LONG deadZone,
                          DWORD threshold, BYTE* buttons, BYTE* analog) {
  DWORD index;
  LONG magnitude;
  if (value > deadZone) {
    index = positive;
    magnitude = value;
  } else if (value < -deadZone) {
    index = negative;
    magnitude = -value;
  } else {
    return;
  }
  const BYTE level = AxisLevel(magnitude, deadZone);
  if (level > analog[index]) analog[index] = level;
  // With the default dead zone 409 and threshold 85, 1629 is the first value that presses: 1220 *
  // 254 / 3687 + 1 = 85, while 1628 gives 84.
  if (analog[index] >= threshold) buttons[index] = 0x80;
}

// Splits the circle into eight sectors of 45 degrees centred on the directions, so up covers 33750
// to 35999 and 0 to 2249. A diagonal sets two bytes: hat 1 at 4500 sets 17 and 21. The hat check
// keeps the indices within 16..31.
void CJoyStick::ApplyHat(DWORD pov, DWORD hat, BYTE* buttons) {
  if ((pov & 0xFFFFu) == 0xFFFFu || hat >= 4) return;
  bool up = false, right = false, down = false, left = false;
  if (pov <= 2249)
    up = true;
  else if (pov <= 6749)
    up = right = true;
  else if (pov <= 11249)
    right = true;
  else if (pov <= 15749)
    down = right = true;
  else if (pov <= 20249)
    down = true;
  else if (pov <= 24749)
    down = left = true;
  else if (pov <= 29249)
    left = true;
  else if (pov <= 33749)
    left = up = true;
  else
    up = true;
  if (up) buttons[16 + hat] = 0x80;
  if (right) buttons[20 + hat] = 0x80;
  if (down) buttons[24 + hat] = 0x80;
  if (left) buttons[28 + hat] = 0x80;
}

void CJoyStick::ApplyEvent(const DIDEVICEOBJECTDATA& event, BYTE* buttons, BYTE* analog) const {
  const DWORD ofs = event.dwOfs;
  if (ofs < DIJOFS_POV(0)) {  // the six axes and the two sliders
    const DWORD axis = ofs / 4;
    ApplyAxis(static_cast<LONG>(event.dwData), kAxisPositive[axis], kAxisNegative[axis], m_deadZone,
              m_threshold, buttons, analog);
  } else if (ofs < DIJOFS_BUTTON(0)) {
    ApplyHat(event.dwData, (ofs - DIJOFS_POV(0)) / 4, buttons);
  } else if (ofs < DIJOFS_BUTTON(32)) {
    // A release event has this bit clear and the OR leaves the byte as it is, so a press between
    // two polls is not lost.
    buttons[32 + ofs - DIJOFS_BUTTON(0)] |= static_cast<BYTE>(event.dwData & 0x80u);
  }
}

bool CJoyStick::Poll(BYTE* buttons, BYTE* analog) {
  KP_FAIL_IF(m_device == nullptr || buttons == nullptr || analog == nullptr, false);
  DIJOYSTATE state;
  KP_FAIL_IF(FAILED(ReadState(&state)), false);
  // The upper 32 button bytes are overwritten by the copy below; the rest must start at 0 because
  // ApplyAxis and ApplyHat only raise.
  std::memset(buttons, 0, 32);
  std::memset(analog, 0, kPadButtonCount);
  std::memcpy(buttons + 32, state.rgbButtons, 32);
  const LONG axes[8] = {state.lX,  state.lY,  state.lZ,           state.lRx,
                        state.lRy, state.lRz, state.rglSlider[0], state.rglSlider[1]};
  for (int a = 0; a < 8; ++a)
    ApplyAxis(axes[a], kAxisPositive[a], kAxisNegative[a], m_deadZone, m_threshold, buttons,
              analog);
  for (DWORD h = 0; h < 4; ++h) ApplyHat(state.rgdwPOV[h], h, buttons);

  // What happened between two polls: a button pressed and released, a stick
  // pulled and let go.
  for (;;) {
    DIDEVICEOBJECTDATA event;
    DWORD count = 0;
    const HRESULT hr = ReadBufferedEvent(&event, &count);
    if (FAILED(hr)) return false;
    if (count == 0) return true;
    // A stick pulled to 3000 and back to 0 leaves a level of 179, since the event for 0 lies in
    // the dead zone and changes nothing.
    ApplyEvent(event, buttons, analog);
  }
}

// --- CDI ---------------------------------------------------------------------------

CDI::CDI() : m_input(nullptr), m_devices{}, m_count(0) {}

CDI::~CDI() { Release(); }

BOOL CDI::EnumDeviceCallback(LPCDIDEVICEINSTANCEA instance, LPVOID context) {
  auto* self = static_cast<CDI*>(context);
  if (self->m_count >= kMaxPadDevices) return DIENUM_STOP;
  LogPrintf(KP_HERE, LOG_LEVEL_INFO, "InstName=\"%s\"\nProductName=\"%s\"\nDeviceType=0x%08x",
            instance->tszInstanceName, instance->tszProductName, instance->dwDevType);
  IDirectInputDevice8A* device = nullptr;
  const HRESULT hr = self->m_input->CreateDevice(instance->guidInstance, &device, nullptr);
  KP_FAIL_IF(FAILED(hr) || device == nullptr, DIENUM_STOP);
  self->m_devices[self->m_count++] = device;
  return DIENUM_CONTINUE;
}

HRESULT CDI::Init(HINSTANCE instance) {
  Release();
  void* created = nullptr;
  KP_RETURN_IF_FAILED(
      DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr));
  m_input = static_cast<IDirectInput8A*>(created);
  KP_RETURN_IF_FAILED(
      m_input->EnumDevices(DI8DEVCLASS_GAMECTRL, &EnumDeviceCallback, this, DIEDFL_ATTACHEDONLY));
  return S_OK;
}

IDirectInputDevice8A* CDI::GetDevice(DWORD index) const {
  KP_FAIL_IF(index >= m_count, nullptr);
  return m_devices[index];
}

// A pad that borrowed one of these devices must let go of it first, since its ReleaseDevice still
// calls Unacquire on the pointer.
void CDI::ReleaseDevices() {
  for (DWORD i = 0; i < m_count; ++i) {
    if (m_devices[i] == nullptr) continue;
    m_devices[i]->Unacquire();
    m_devices[i]->Release();
    m_devices[i] = nullptr;
  }
  m_count = 0;
}

void CDI::Release() {
  ReleaseDevices();
  if (m_input != nullptr) {
    m_input->Release();
    m_input = nullptr;
  }
}
