// DirectInput-8-shaped game pads over SDL2 joysticks.
#include "dinput/DInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "win32/Win32Text.h"
#include "window/Window.h"

// Lists no objects (count 0, null table). SetDataFormat compares those two fields and the data
// size, so the whole DIJOYSTATE is the one layout a device takes, and GetDeviceState can fill it
// without any mapping.
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 24, 0, sizeof(DIJOYSTATE), 0, nullptr};

// DirectInput8Create and DirectInput::QueryInterface accept this value alone, so callers must pass
// this constant.
const IID IID_IDirectInput8A = {
    0x6b0f5a41, 0x1c0d, 0x4e6f, {0x9a, 0x3d, 0x2f, 0x70, 0x4b, 0x50, 0x44, 0x49}};

namespace {

constexpr int kMaxAxes = 8;  // X, Y, Z, Rx, Ry, Rz, slider 0, slider 1
// These limits match the arrays of DIJOYSTATE. OpenAt clamps the counts to them, so later code can
// index the arrays by count without further checks.
constexpr int kMaxHats = 4;
constexpr int kMaxButtons = 32;
// A hat at rest cannot be reported as 0, since 0 is the angle for up.
constexpr DWORD kCentredPov = 0xFFFFFFFFu;

// Null selects the default rule in IsForegroundWindow; a query that is set replaces that rule
// completely.
kp::platform::DirectInputForegroundQuery g_foregroundQuery = nullptr;

// By default a window of the window layer must be the foreground window; a
// window it does not know (a dialog of another toolkit) always counts.
bool IsForegroundWindow(HWND window) {
  if (g_foregroundQuery != nullptr) return g_foregroundQuery(window);
  return !IsWindow(window) || GetForegroundWindow() == window;
}

// --- SDL subsystem use ------------------------------------------------------------

int g_sdlUsers = 0;

// Declared ahead because Device calls the pair, while the event watch they install needs Device to
// be complete.
bool AddSdlUser();
void RemoveSdlUser();

// --- Controller identity ------------------------------------------------------------

GUID GuidFromSdl(const SDL_JoystickGUID& sdl) {
  GUID g;
  static_assert(sizeof(GUID) == sizeof(sdl.data), "16-byte identifiers");
  // The bytes are copied as they lie. The GUID serves for comparison, so how they fall into Data1
  // to Data4 does not matter.
  std::memcpy(&g, sdl.data, sizeof(g));
  return g;
}

// The instance GUID of the attached controller at a device index: its
// product GUID with the number of attached controllers of the same product
// before it mixed in, so that identical controllers differ and one plugged
// back in at the same place is found again.
GUID InstanceGuidAt(int index) {
  const SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(index);
  WORD occurrence = 0;
  for (int i = 0; i < index; ++i) {
    const SDL_JoystickGUID other = SDL_JoystickGetDeviceGUID(i);
    if (std::memcmp(other.data, product.data, sizeof(product.data)) == 0) ++occurrence;
  }
  GUID g = GuidFromSdl(product);
  // The first controller of a product flips Data2 by 0x8000 and the second by 0x8001. The fixed
  // bit makes even the first one's instance GUID differ from its product GUID.
  g.Data2 = static_cast<WORD>(g.Data2 ^ (0x8000u | occurrence));
  g.Data3 = static_cast<WORD>(g.Data3 ^ 0x4B50u);
  return g;
}

// Device indexes shift as controllers come and go, so the index is looked up afresh from the GUID
// and used at once. Gives -1 when the controller is not attached. It makes SDL calls, so the
// registry lock must not be held.
int FindDeviceIndex(REFGUID instance) {
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i)
    if (IsEqualGUID(InstanceGuidAt(i), instance)) return i;
  return -1;
}

// The output must hold MAX_PATH characters. Longer names are cut to MAX_PATH - 1 bytes so that the
// terminator fits, and a null name becomes an empty string.
void CopyName(CHAR* out, const char* utf8) {
  const std::string text = kp::text::Utf8ToCp932(utf8 != nullptr ? utf8 : "");
  const size_t n = std::min(text.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void FillInstance(int index, DIDEVICEINSTANCEA* out) {
  // The caller's dwSize is kept across the clearing, so it must be set before the call.
  const DWORD size = out->dwSize;
  std::memset(out, 0, sizeof(*out));
  out->dwSize = size;
  out->guidInstance = InstanceGuidAt(index);
  out->guidProduct = GuidFromSdl(SDL_JoystickGetDeviceGUID(index));
  if (SDL_IsGameController(index))
    out->dwDevType = DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8) | DIDEVTYPE_HID;
  else
    out->dwDevType = DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8) | DIDEVTYPE_HID;
  const char* name = SDL_JoystickNameForIndex(index);
  CopyName(out->tszInstanceName, name);
  CopyName(out->tszProductName, name);
  out->wUsagePage = 1;  // generic desktop
  // In the HID generic desktop page, 5 is a game pad and 4 a joystick, in step with dwDevType
  // above.
  out->wUsage = SDL_IsGameController(index) ? 5 : 4;
}

// --- Value conversions ------------------------------------------------------------

LONG ScaleAxis(Sint16 raw, LONG minimum, LONG maximum) {
  // Maps -32768..32767 onto minimum..maximum with rounding. For the range -1000..1000, raw 0 gives
  // offset 32768, then (32768 * 2000 + 32767) / 65535 = 1000, hence 0; the raw extremes land
  // exactly on -1000 and 1000. The 64-bit arithmetic is needed because the span of two LONGs and
  // its product with the offset can exceed 32 bits.
  const int64_t span = static_cast<int64_t>(maximum) - minimum;
  const int64_t offset = static_cast<int64_t>(raw) + 32768;
  return static_cast<LONG>(minimum + (offset * span + 32767) / 65535);
}

// Angles are in hundredths of a degree, clockwise from up. Combinations that are not listed, such
// as up with down, read as centred.
DWORD PovFromHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kCentredPov;
  }
}

// The first six axes are consecutive LONGs at the start of DIJOYSTATE, so axis 5 is at offset 20;
// axes 6 and 7 are the two sliders.
DWORD AxisOffset(int axis) {
  return axis < 6 ? static_cast<DWORD>(axis) * 4u : DIJOFS_SLIDER(axis - 6);
}

// --- Devices ----------------------------------------------------------------------

class Device;
// Guards the device list, every device's buffer and acquisition state, and
// the joystick fields the event watch reads. SDL calls joystick events' watch
// while it holds its own joystick lock, so no SDL call is made while this one
// is held (the two would be taken in both orders).
std::recursive_mutex g_registryMutex;
// The pointers are not owned. A device enters itself at the end of its constructor and leaves
// first thing in its destructor, so the event watch never meets a half-made or dying one.
std::vector<Device*> g_devices;

// One controller, read in two ways: GetDeviceState asks SDL for the present values, while
// GetDeviceData hands out changes that the event watch has stored through OnEvent. Both need an
// acquired device, and Acquire needs a data format and a cooperative level first. When the
// controller or the foreground goes, the acquisition turns into a loss that lasts until Acquire or
// Unacquire. Events can arrive on another thread, hence the registry lock around the shared
// fields.
class Device final : public IDirectInputDevice8A {
 public:
  Device(REFGUID instance, int index) : m_instance(instance) {
    // The device counts as an SDL user of its own, so it can outlive the DirectInput object that
    // made it.
    AddSdlUser();
    // Runs before the device is listed, so no event can reach it yet and the fields need no lock.
    // A failed open shows in IsOpen.
    Open(index);
    for (auto& r : m_ranges) r = {0, 65535};
    std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
    g_devices.push_back(this);
  }

  ~Device() override {
    {
      // Waits for an event delivery in progress, since the watch holds this lock for its whole
      // loop. The lock is let go before the SDL calls below.
      std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
      g_devices.erase(std::find(g_devices.begin(), g_devices.end(), this));
    }
    // The joystick is closed before RemoveSdlUser, which may shut the joystick subsystem down.
    if (m_joystick != nullptr) SDL_JoystickClose(m_joystick);
    RemoveSdlUser();
  }

  bool IsOpen() const { return m_joystick != nullptr; }

  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID context,
                      DWORD flags) override {
    if (callback == nullptr) return DIERR_INVALIDPARAM;
    const DWORD types = DIDFT_GETTYPE(flags);
    // DIDFT_ALL has no type bits set, so the bit test alone would match nothing for it.
    auto wanted = [types](DWORD kind) { return types == DIDFT_ALL || (types & kind) != 0; };
    // One record is reused for all reports, so a callback that wants to keep the data must copy
    // it.
    DIDEVICEOBJECTINSTANCEA object;
    auto report = [&](DWORD offset, DWORD type, const char* name) {
      std::memset(&object, 0, sizeof(object));
      object.dwSize = sizeof(object);
      object.dwOfs = offset;
      object.dwType = type;
      CopyName(object.tszName, name);
      // Once the callback asks to stop, the enumeration ends early and still returns DI_OK.
      return callback(&object, context) != DIENUM_STOP;
    };
    static const char* const kAxisNames[kMaxAxes] = {
        "X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation", "Slider", "Slider"};
    if (wanted(DIDFT_ABSAXIS)) {
      for (int a = 0; a < m_axes; ++a)
        if (!report(AxisOffset(a), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(a), kAxisNames[a]))
          return DI_OK;
    }
    if (wanted(DIDFT_PSHBUTTON)) {
      for (int b = 0; b < m_buttons; ++b) {
        const std::string name = "Button " + std::to_string(b);
        if (!report(DIJOFS_BUTTON(b), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b), name.c_str()))
          return DI_OK;
      }
    }
    if (wanted(DIDFT_POV)) {
      for (int h = 0; h < m_hats; ++h) {
        const std::string name = "Hat Switch " + std::to_string(h);
        if (!report(DIJOFS_POV(h), DIDFT_POV | DIDFT_MAKEINSTANCE(h), name.c_str())) return DI_OK;
      }
    }
    return DI_OK;
  }

  HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
      return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      // The size check proves that the header begins a full DIPROPDWORD, which the cast below
      // relies on.
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
      reinterpret_cast<DIPROPDWORD*>(header)->dwData = m_bufferSize;
      return DI_OK;
    }
    if (property == DIPROP_RANGE) {
      // Reading for the whole device is refused because the axes may have different ranges;
      // setting them all at once is allowed in SetProperty.
      if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHow == DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
      const int axis = FindAxis(header->dwHow, header->dwObj);
      if (axis < 0) return DIERR_OBJECTNOTFOUND;
      auto* range = reinterpret_cast<DIPROPRANGE*>(header);
      range->lMin = m_ranges[axis].minimum;
      range->lMax = m_ranges[axis].maximum;
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }

  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
      return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
      // The size is fixed during acquisition; after Unacquire or a loss it can be changed again.
      if (m_acquired) return DIERR_ACQUIRED;
      std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
      m_bufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      // Changing the size drops records that are still waiting. A size of 0 turns buffering off.
      m_buffer.clear();
      return DI_OK;
    }
    if (property == DIPROP_RANGE) {
      if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
      const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
      // An empty or reversed range is refused, so ScaleAxis always works with a positive span.
      if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
      // The event watch scales with these ranges, so they change under the lock. This is allowed
      // while acquired; records already buffered keep the values of the old range.
      std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
      if (header->dwHow == DIPH_DEVICE) {
        if (header->dwObj != 0) return DIERR_INVALIDPARAM;
        for (int a = 0; a < m_axes; ++a) m_ranges[a] = {range->lMin, range->lMax};
        return DI_OK;
      }
      const int axis = FindAxis(header->dwHow, header->dwObj);
      if (axis < 0) return DIERR_OBJECTNOTFOUND;
      m_ranges[axis] = {range->lMin, range->lMax};
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }

  HRESULT Acquire() override {
    // A cooperative level that has been set is never 0, as it holds one sharing and one focus
    // flag, so 0 means not set yet.
    if (!m_formatSet || m_cooperative == 0) return DIERR_INVALIDPARAM;
    // Reopens a controller that was unplugged and has come back. It stands before the lock because
    // it makes SDL calls.
    if (!Rebind()) {
      m_acquired = false;
      return DIERR_UNPLUGGED;
    }
    if ((m_cooperative & DISCL_FOREGROUND) != 0 && !IsForegroundWindow(m_window))
      return DIERR_OTHERAPPHASPRIO;
    if ((m_cooperative & DISCL_EXCLUSIVE) != 0 && ExclusiveHeldByOther())
      return DIERR_OTHERAPPHASPRIO;
    std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
    // A second Acquire keeps the buffered records. After a loss the call goes on and starts
    // afresh.
    if (m_acquired && !m_lost) return DI_NOEFFECT;
    m_acquired = true;
    m_lost = false;
    // Records and the overflow mark of an earlier acquisition must not show up in the new one.
    m_buffer.clear();
    m_overflow = false;
    return DI_OK;
  }

  HRESULT Unacquire() override {
    std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
    // A lost acquisition still counts as one to give up, so the first Unacquire after a loss
    // returns DI_OK and a second one DI_NOEFFECT.
    const bool was = m_acquired || m_lost;
    m_acquired = false;
    m_lost = false;
    m_buffer.clear();
    return was ? DI_OK : DI_NOEFFECT;
  }

  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    if (data == nullptr || size != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
    // Nothing is updated here: the values are those of SDL's last update, which Poll brings about.
    const HRESULT hr = CheckAcquired();
    if (FAILED(hr)) return hr;
    DIJOYSTATE state;
    std::memset(&state, 0, sizeof(state));
    // Ties axis numbers to fields in the same order as AxisOffset. Axes the controller lacks stay
    // 0.
    LONG* axes[kMaxAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                            &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
    for (int a = 0; a < m_axes; ++a) *axes[a] = AxisValue(a, SDL_JoystickGetAxis(m_joystick, a));
    // Goes over all four hats, not just those present, because the 0 left by memset would read as
    // pressed up.
    for (int h = 0; h < kMaxHats; ++h)
      state.rgdwPOV[h] = h < m_hats ? PovFromHat(SDL_JoystickGetHat(m_joystick, h)) : kCentredPov;
    for (int b = 0; b < m_buttons; ++b)
      state.rgbButtons[b] = SDL_JoystickGetButton(m_joystick, b) ? 0x80 : 0;
    std::memcpy(data, &state, sizeof(state));
    return DI_OK;
  }

  HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                        DWORD flags) override {
    if (count == nullptr || objectSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
    if (m_bufferSize == 0) return DIERR_NOTBUFFERED;
    const HRESULT hr = CheckAcquired();
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
    const bool peek = (flags & DIGDD_PEEK) != 0;
    DWORD taken = 0;
    if (data == nullptr) {
      // Without an array, records can only be counted with a peek or flushed with INFINITE. Any
      // other count is refused, since records would be lost without the caller having asked for
      // it.
      if (*count != INFINITE && !peek) return DIERR_INVALIDPARAM;
      taken = static_cast<DWORD>(m_buffer.size());
      if (!peek) m_buffer.clear();
    } else {
      // Takes the oldest records first, at most as many as the caller has room for. With 5 stored
      // and room for 3, three are copied and, unless peeking, two remain.
      taken = static_cast<DWORD>(std::min<size_t>(*count, m_buffer.size()));
      std::copy_n(m_buffer.begin(), taken, data);
      if (!peek) m_buffer.erase(m_buffer.begin(), m_buffer.begin() + taken);
    }
    *count = taken;
    // Reported once: the read that returns it also clears it, except for a peek, so the next read
    // sees it again.
    const bool overflowed = m_overflow;
    if (!peek) m_overflow = false;
    return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (format == nullptr || format->dwDataSize != sizeof(DIJOYSTATE) ||
        format->rgodf != c_dfDIJoystick.rgodf || format->dwNumObjs != c_dfDIJoystick.dwNumObjs)
      return DIERR_INVALIDPARAM;
    if (m_acquired) return DIERR_ACQUIRED;
    m_formatSet = true;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    // Exactly one flag of each pair must be given: both or neither fails the comparisons below.
    // Other flags are not kept.
    const DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if ((sharing != DISCL_EXCLUSIVE && sharing != DISCL_NONEXCLUSIVE) ||
        (focus != DISCL_FOREGROUND && focus != DISCL_BACKGROUND))
      return DIERR_INVALIDPARAM;
    // Foreground use needs a window to watch; background use works with none.
    if (window == nullptr && focus == DISCL_FOREGROUND) return E_HANDLE;
    if (m_acquired) return DIERR_ACQUIRED;
    m_window = window;
    m_cooperative = sharing | focus;
    return DI_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override {
    if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEA))
      return DIERR_INVALIDPARAM;
    const int index = FindDeviceIndex(m_instance);
    // An unplugged controller can still be described, but just by its instance GUID and the name
    // remembered from opening; the remaining fields are zero.
    if (index >= 0) {
      FillInstance(index, instance);
    } else {
      std::memset(instance, 0, sizeof(*instance));
      instance->dwSize = sizeof(*instance);
      instance->guidInstance = m_instance;
      CopyName(instance->tszInstanceName, m_name.c_str());
      CopyName(instance->tszProductName, m_name.c_str());
    }
    return DI_OK;
  }

  HRESULT Poll() override {
    HRESULT hr = CheckAcquired();
    if (FAILED(hr)) return hr;
    // The update sends new changes through the event watch into the buffer. It can also discover
    // that the controller has gone, which is why the acquisition is checked again afterwards.
    SDL_JoystickUpdate();
    hr = CheckAcquired();
    return FAILED(hr) ? hr : DI_OK;
  }

  // Event watch: a change of this device's controller while it is acquired.
  void OnEvent(const SDL_Event& event) {
    // Called by the watch with the registry lock held, so it must make no SDL calls and works from
    // the event alone.
    DIDEVICEOBJECTDATA record{};
    switch (event.type) {
      case SDL_JOYAXISMOTION:
        // Each watched event goes to every device, so others' events are dropped here. Inputs
        // beyond the clamped counts have no place in DIJOYSTATE and are dropped too.
        if (event.jaxis.which != m_joystickId || event.jaxis.axis >= m_axes) return;
        record.dwOfs = AxisOffset(event.jaxis.axis);
        record.dwData = static_cast<DWORD>(AxisValue(event.jaxis.axis, event.jaxis.value));
        break;
      case SDL_JOYHATMOTION:
        if (event.jhat.which != m_joystickId || event.jhat.hat >= m_hats) return;
        record.dwOfs = DIJOFS_POV(event.jhat.hat);
        record.dwData = PovFromHat(event.jhat.value);
        break;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        if (event.jbutton.which != m_joystickId || event.jbutton.button >= m_buttons) return;
        record.dwOfs = DIJOFS_BUTTON(event.jbutton.button);
        record.dwData = event.jbutton.state == SDL_PRESSED ? 0x80u : 0u;
        break;
      case SDL_JOYDEVICEREMOVED:
        // Noted even when the device is not acquired. Just a flag is set, because closing the
        // joystick would be an SDL call under the lock; CheckAcquired and Rebind act on it later.
        if (event.jdevice.which == m_joystickId) m_detached = true;
        return;
      default: return;
    }
    if (!m_acquired || m_bufferSize == 0) return;
    // When the buffer is full the new record is dropped and the older ones stay; GetDeviceData
    // then reports the overflow.
    if (m_buffer.size() >= m_bufferSize) {
      m_overflow = true;
      return;
    }
    record.dwTimeStamp = event.common.timestamp;
    // Counted for stored records alone and not reset by Acquire, so later records have higher
    // numbers until the DWORD wraps.
    record.dwSequence = ++m_sequence;
    m_buffer.push_back(record);
  }

  bool IsExclusiveHolderOf(SDL_JoystickID id) const {
    return m_acquired && (m_cooperative & DISCL_EXCLUSIVE) != 0 && m_joystickId == id;
  }

 private:
  struct Range {
    LONG minimum;
    LONG maximum;
  };

  // The axis that a property header names, or -1.
  int FindAxis(DWORD how, DWORD object) const {
    // Accepts either form of naming an axis: by offset, 8 finds axis 2, and by id, an axis type
    // with instance 2 finds the same one. Axes the controller lacks are not found.
    for (int a = 0; a < m_axes; ++a) {
      if (how == DIPH_BYOFFSET && object == AxisOffset(a)) return a;
      if (how == DIPH_BYID && (DIDFT_GETTYPE(object) & DIDFT_AXIS) != 0 &&
          DIDFT_GETINSTANCE(object) == static_cast<DWORD>(a))
        return a;
    }
    return -1;
  }

  // What an opened controller tells of itself.
  struct Opened {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
    int axes = 0;
    int hats = 0;
    int buttons = 0;
    uint32_t halfAxes = 0;  // bit per axis: a trigger resting at one end
    std::string name;
  };

  // Opens the controller at a device index (SDL calls: not under the registry lock).
  static Opened OpenAt(int index) {
    Opened o;
    o.joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (o.joystick == nullptr) return o;
    o.id = SDL_JoystickInstanceID(o.joystick);
    // Besides capping large counts, the clamp turns the negative value that SDL gives on an error
    // into 0.
    o.axes = std::clamp(SDL_JoystickNumAxes(o.joystick), 0, kMaxAxes);
    o.hats = std::clamp(SDL_JoystickNumHats(o.joystick), 0, kMaxHats);
    o.buttons = std::clamp(SDL_JoystickNumButtons(o.joystick), 0, kMaxButtons);
    const char* name = SDL_JoystickName(o.joystick);
    o.name = name != nullptr ? name : "";
    o.halfAxes = TriggerAxes(index);
    return o;
  }

  // The joystick axes a known controller's mapping names as its triggers.
  static uint32_t TriggerAxes(int index) {
    if (!SDL_IsGameController(index)) return 0;
    // Opens the controller just to read its mapping and closes it again; the joystick that OpenAt
    // has opened holds its own reference.
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (controller == nullptr) return 0;
    uint32_t mask = 0;
    for (SDL_GameControllerAxis axis :
         {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}) {
      const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(controller, axis);
      // Triggers mapped to buttons or hats are left out, and the bound on the axis keeps the shift
      // within the mask. Triggers on axes 2 and 5 give 0x24.
      if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis >= 0 &&
          bind.value.axis < kMaxAxes)
        mask |= 1u << bind.value.axis;
    }
    SDL_GameControllerClose(controller);
    return mask;
  }

  // A trigger rests at the low end of its raw range; reported with its rest
  // in the middle of the axis range, pulled all the way at the top, so a
  // trigger left alone reads as centred and not as held.
  LONG AxisValue(int axis, Sint16 raw) const {
    // Squeezes the full range into its upper half: at rest, -32768 becomes 0 (the centre), and
    // fully pulled, 32767 becomes 65535 / 2 = 32767 (the top).
    if ((m_halfAxes >> axis) & 1u) raw = static_cast<Sint16>((static_cast<int>(raw) + 32768) / 2);
    return ScaleAxis(raw, m_ranges[axis].minimum, m_ranges[axis].maximum);
  }

  // Takes an opened controller's fields (under the registry lock once the
  // device is listed); returns the controller it replaces.
  SDL_Joystick* Take(Opened&& o) {
    SDL_Joystick* old = m_joystick;
    m_joystick = o.joystick;
    // After a failed open the previous id, counts and name stay, so GetDeviceInfo can still name
    // the controller.
    if (m_joystick == nullptr) return old;
    m_joystickId = o.id;
    m_axes = o.axes;
    m_hats = o.hats;
    m_buttons = o.buttons;
    m_halfAxes = o.halfAxes;
    m_name = std::move(o.name);
    // The removal flag belonged to the replaced controller; left set, it would make the new one
    // look unplugged.
    m_detached = false;
    return old;
  }

  void Open(int index) { Take(OpenAt(index)); }

  bool IsAttached() const {
    // Two signs of removal are combined: the flag from the event watch and SDL's own answer.
    return m_joystick != nullptr && !m_detached && SDL_JoystickGetAttached(m_joystick);
  }

  // Takes the controller again when it was unplugged and is back. The new
  // controller is opened and the old one closed outside the registry lock.
  bool Rebind() {
    if (IsAttached()) return true;
    // Lets SDL notice controllers plugged in since the last update before the search by GUID.
    SDL_JoystickUpdate();
    const int index = FindDeviceIndex(m_instance);
    if (index < 0) return false;
    Opened opened = OpenAt(index);
    SDL_Joystick* old = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
      old = Take(std::move(opened));
    }
    // One reference each, even when SDL gave the same controller back.
    if (old != nullptr) SDL_JoystickClose(old);
    // Asked again because the open may have failed or the controller may have gone in the
    // meantime.
    return IsAttached();
  }

  bool ExclusiveHeldByOther() const {
    std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
    // Looks only at devices in this process's list. Two devices on one controller share its SDL
    // instance id, which is how the clash is found.
    for (const Device* d : g_devices)
      if (d != this && d->IsExclusiveHolderOf(m_joystickId)) return true;
    return false;
  }

  // Turns an acquisition that has gone (controller unplugged, window not in
  // the foreground) into a loss that the next calls report until the device
  // is acquired again or unacquired.
  HRESULT CheckAcquired() {
    // Asked before the registry lock is taken (SDL and window calls).
    const bool attached = m_joystick != nullptr && SDL_JoystickGetAttached(m_joystick);
    const bool background =
        (m_cooperative & DISCL_FOREGROUND) != 0 && !IsForegroundWindow(m_window);
    std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
    // The loss is recorded once, at the change from acquired. Regaining the foreground does not
    // undo it; the caller has to acquire again.
    if (m_acquired) {
      const bool gone = !attached || m_detached;
      if (gone || background) {
        m_acquired = false;
        m_lost = true;
        m_buffer.clear();
      }
    }
    // Tested before m_acquired, because a loss clears that flag too and would otherwise be
    // reported as never acquired.
    if (m_lost) return DIERR_INPUTLOST;
    if (!m_acquired) return DIERR_NOTACQUIRED;
    return DI_OK;
  }

  // Starts at 1 for the reference handed to the creator.
  ULONG m_refs = 1;
  GUID m_instance;
  std::string m_name;
  SDL_Joystick* m_joystick = nullptr;
  // Matches events to this device; unlike a device index, it stays the same while the controller
  // is connected.
  SDL_JoystickID m_joystickId = -1;
  int m_axes = 0;
  int m_hats = 0;
  int m_buttons = 0;
  uint32_t m_halfAxes = 0;
  bool m_detached = false;
  Range m_ranges[kMaxAxes];
  bool m_formatSet = false;
  DWORD m_cooperative = 0;
  HWND m_window = nullptr;
  bool m_acquired = false;
  // Set together with clearing m_acquired, so the two are never both true after CheckAcquired.
  bool m_lost = false;
  // Counted in records, not bytes. It starts at 0, so GetDeviceData fails with DIERR_NOTBUFFERED
  // until DIPROP_BUFFERSIZE is set.
  DWORD m_bufferSize = 0;
  std::deque<DIDEVICEOBJECTDATA> m_buffer;
  bool m_overflow = false;
  DWORD m_sequence = 0;
};

int SDLCALL WatchJoystickEvents(void*, SDL_Event* event) {
  switch (event->type) {
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYDEVICEREMOVED: {
      // Held over the whole loop, so no device can be destroyed while it is handling the event.
      std::lock_guard<std::recursive_mutex> lock(g_registryMutex);
      for (Device* d : g_devices) d->OnEvent(*event);
      break;
    }
    default: break;
  }
  // SDL ignores what an event watch returns; the event stays in the queue either way.
  return 1;
}

bool AddSdlUser() {
  if (g_sdlUsers == 0) {
    // Focus is decided here (foreground mode), so SDL must not drop the
    // controllers' input while another window has the keyboard.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure the count stays 0, so the next caller tries the start again.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
    // Without joystick events enabled the watch would get nothing and the buffers would stay
    // empty.
    SDL_JoystickEventState(SDL_ENABLE);
    SDL_AddEventWatch(&WatchJoystickEvents, nullptr);
  }
  ++g_sdlUsers;
  return true;
}

void RemoveSdlUser() {
  if (g_sdlUsers == 0) return;
  if (--g_sdlUsers == 0) {
    // The watch goes before the subsystem is shut down, so it is not called during the shutdown.
    SDL_DelEventWatch(&WatchJoystickEvents, nullptr);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }
}

// --- The input object ----------------------------------------------------------------

class DirectInput final : public IDirectInput8A {
 public:
  DirectInput() = default;
  // Pairs with the AddSdlUser call in DirectInput8Create, not with the constructor, so an object
  // made any other way would upset the count.
  ~DirectInput() override { RemoveSdlUser(); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IDirectInput8A)) {
      AddRef();
      *object = static_cast<IDirectInput8A*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** device, IUnknown* outer) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (outer != nullptr) return DIERR_NOAGGREGATION;
    SDL_JoystickUpdate();
    const int index = FindDeviceIndex(instance);
    if (index < 0) return DIERR_DEVICENOTREG;
    auto* created = new Device(instance, index);
    if (!created->IsOpen()) {
      // The single reference goes, which deletes the device and takes it off the list again.
      created->Release();
      return DIERR_GENERIC;
    }
    *device = created;
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, LPVOID context,
                      DWORD flags) override {
    if (callback == nullptr || (flags & ~DIEDFL_ATTACHEDONLY) != 0) return DIERR_INVALIDPARAM;
    const DWORD wanted = GET_DIDEVICE_TYPE(deviceType);
    // These classes take every controller. Otherwise the type must match what FillInstance
    // derives, so asking for joysticks leaves out those SDL knows as game controllers.
    const bool all = deviceType == DI8DEVCLASS_ALL || deviceType == DI8DEVCLASS_GAMECTRL;
    // Keyboards, pointers and other kinds of device are not offered here.
    if (!all && wanted != DI8DEVTYPE_JOYSTICK && wanted != DI8DEVTYPE_GAMEPAD) return DI_OK;
    SDL_JoystickUpdate();  // picks up controllers plugged in since the last look
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      DIDEVICEINSTANCEA instance;
      // Must come before FillInstance, which keeps the dwSize it finds.
      instance.dwSize = sizeof(instance);
      FillInstance(i, &instance);
      if (!all && GET_DIDEVICE_TYPE(instance.dwDevType) != wanted) continue;
      if (callback(&instance, context) == DIENUM_STOP) break;
    }
    return DI_OK;
  }

  HRESULT GetDeviceStatus(REFGUID instance) override {
    SDL_JoystickUpdate();
    // Any attached controller counts, whether or not a device was created for it.
    return FindDeviceIndex(instance) >= 0 ? DI_OK : DI_NOEFFECT;
  }

 private:
  ULONG m_refs = 1;
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Just the version this layer was built with is accepted; older and newer requests get different
  // errors.
  if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
  if (!IsEqualGUID(iid, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
  if (outer != nullptr) return DIERR_NOAGGREGATION;
  // The last step that can refuse, so no earlier error return has a user count to give back.
  if (!AddSdlUser()) return DIERR_GENERIC;
  *out = static_cast<IDirectInput8A*>(new DirectInput());
  return DI_OK;
}

namespace kp::platform {
// Null brings the default rule back. The query applies to all devices from their next foreground
// check.
void SetDirectInputForegroundQuery(DirectInputForegroundQuery query) { g_foregroundQuery = query; }
}  // namespace kp::platform
