// The DirectInput-shaped pad layer over SDL's virtual joysticks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/DInputVirtualPad.h"
#include "dinput/DInput.h"

namespace {

using kptest::VirtualPad;

// Checks a DirectInput 8 style interface against virtual SDL pads: listing, state, buffered
// events, loss and recovery, refused calls and exclusive use. The fixture starts SDL and creates
// the interface; a test then attaches its pads before OpenFirst picks the first one listed and
// leaves it acquired. Values set on a pad reach the device at a joystick update, usually its Poll,
// and come back through GetDeviceState or GetDeviceData. Foreground checks go to a flag shared by
// the tests, so no real window is needed.
HWND const kWindow = reinterpret_cast<HWND>(0x1234);
bool g_foreground = true;
// Ignores the handle, so kWindow only has to be non-null; the flag alone gives the answer.
bool IsForeground(HWND) { return g_foreground; }

class DInputTest : public ::testing::Test {
 protected:
  // If an ASSERT fails here, gtest skips the test body but still runs TearDown, which is why the
  // pointers start as null.
  void SetUp() override {
    ASSERT_TRUE(m_sdl.ok()) << SDL_GetError();
    g_foreground = true;
    kp::platform::SetDirectInputForegroundQuery(&IsForeground);
    void* created = nullptr;
    ASSERT_EQ(
        DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr),
        DI_OK);
    m_input = static_cast<IDirectInput8A*>(created);
  }
  // A test's pads are locals, so they are already detached when this runs. The device goes before
  // the interface that made it, and the query is cleared last.
  void TearDown() override {
    if (m_device != nullptr) m_device->Release();
    if (m_input != nullptr) m_input->Release();
    kp::platform::SetDirectInputForegroundQuery(nullptr);
  }

  // The lambda captures nothing so that it can convert to a plain callback; the vector travels
  // through the context pointer. Entries are copied, so the list outlives the walk.
  std::vector<DIDEVICEINSTANCEA> Enumerate(DWORD type = DI8DEVCLASS_GAMECTRL) {
    std::vector<DIDEVICEINSTANCEA> found;
    // EXPECT, not ASSERT, because gtest's fatal checks only compile in functions returning void.
    EXPECT_EQ(m_input->EnumDevices(
                  type,
                  [](LPCDIDEVICEINSTANCEA d, LPVOID c) -> BOOL {
                    static_cast<std::vector<DIDEVICEINSTANCEA>*>(c)->push_back(*d);
                    return DIENUM_CONTINUE;
                  },
                  &found, DIEDFL_ATTACHEDONLY),
              DI_OK);
    return found;
  }

  // The first pad as the engine sets it up: joystick format, non-exclusive
  // foreground use, every axis -4096..4096, a buffer of `buffer` entries.
  void OpenFirst(DWORD buffer = 32) {
    // Takes whatever pad is listed first, so the test must have attached one already.
    const auto pads = Enumerate();
    ASSERT_FALSE(pads.empty());
    ASSERT_EQ(m_input->CreateDevice(pads[0].guidInstance, &m_device, nullptr), DI_OK);
    // The format has to come before Acquire, which otherwise answers DIERR_INVALIDPARAM.
    ASSERT_EQ(m_device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(m_device->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    DIPROPRANGE range{};
    // dwSize covers the whole property and dwHeaderSize only its header. With DIPH_DEVICE, dwObj
    // stays 0 and the range applies to every axis.
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    range.diph.dwHow = DIPH_DEVICE;
    range.lMin = -4096;
    range.lMax = 4096;
    ASSERT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    DIPROPDWORD size{};
    size.diph.dwSize = sizeof(size);
    size.diph.dwHeaderSize = sizeof(size.diph);
    size.diph.dwHow = DIPH_DEVICE;
    // Must be set before Acquire: an acquired device refuses a new buffer size with
    // DIERR_ACQUIRED.
    size.dwData = buffer;
    ASSERT_EQ(m_device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    ASSERT_EQ(m_device->Acquire(), DI_OK);
  }

  // Polls first so that values just set on the pad are in the state. The same poll also queues
  // events, which a later ReadBuffer returns.
  DIJOYSTATE ReadState() {
    DIJOYSTATE state{};
    EXPECT_EQ(m_device->Poll(), DI_OK);
    EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DI_OK);
    return state;
  }

  // Takes events out of the device's buffer, so a second call without new input finds nothing. On
  // entry count is the room for 64 entries, on return the number delivered.
  std::vector<DIDEVICEOBJECTDATA> ReadBuffer(HRESULT* result = nullptr) {
    std::vector<DIDEVICEOBJECTDATA> events(64);
    DWORD count = static_cast<DWORD>(events.size());
    const HRESULT hr =
        m_device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), &count, 0);
    if (result != nullptr) *result = hr;
    // DI_BUFFEROVERFLOW is a success code, so the entries that did fit are kept; a failed call
    // gives an empty list.
    events.resize(SUCCEEDED(hr) ? count : 0);
    return events;
  }

  // As a fixture member it is built before SetUp and destroyed after TearDown, so SDL stays up for
  // the pads and the device.
  kptest::SdlJoystickScope m_sdl;
  IDirectInput8A* m_input = nullptr;
  IDirectInputDevice8A* m_device = nullptr;
};

TEST_F(DInputTest, EnumeratesAttachedControllersAndTheirHotPlug) {
  // Both pads have the same name, layout and product id, leaving only the instance to tell them
  // apart.
  VirtualPad first(6, 12, 1, "Pad One", 0x1001);
  VirtualPad twin(6, 12, 1, "Pad One", 0x1001);
  auto pads = Enumerate();
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_STREQ(pads[0].tszProductName, "Pad One");
  EXPECT_STREQ(pads[0].tszInstanceName, "Pad One");
  const DWORD type = GET_DIDEVICE_TYPE(pads[0].dwDevType);
  EXPECT_TRUE(type == DI8DEVTYPE_GAMEPAD || type == DI8DEVTYPE_JOYSTICK) << type;
  // Identical controllers share the product but not the instance.
  EXPECT_TRUE(IsEqualGUID(pads[0].guidProduct, pads[1].guidProduct));
  EXPECT_FALSE(IsEqualGUID(pads[0].guidInstance, pads[1].guidInstance));
  EXPECT_EQ(m_input->GetDeviceStatus(pads[1].guidInstance), DI_OK);

  // Keyboards and pointers are not offered; a callback may stop the walk.
  EXPECT_TRUE(Enumerate(DI8DEVCLASS_KEYBOARD).empty());
  // Two pads are attached, so a count of 1 shows that DIENUM_STOP ended the walk early.
  int calls = 0;
  m_input->EnumDevices(
      DI8DEVCLASS_ALL,
      [](LPCDIDEVICEINSTANCEA, LPVOID c) -> BOOL {
        ++*static_cast<int*>(c);
        return DIENUM_STOP;
      },
      &calls, DIEDFL_ATTACHEDONLY);
  EXPECT_EQ(calls, 1);

  // A controller plugged in later is found; one pulled out is gone.
  {
    // The inner scope unplugs this pad through its destructor: three pads inside, two after it,
    // and one once twin is detached.
    VirtualPad later(2, 4, 0, "Later Stick", 0x2002);
    pads = Enumerate();
    ASSERT_EQ(pads.size(), 3u);
    EXPECT_STREQ(pads[2].tszProductName, "Later Stick");
  }
  twin.Detach();
  pads = Enumerate();
  EXPECT_EQ(pads.size(), 1u);
}

TEST_F(DInputTest, StateReportsAxesInTheirRangeHatsAndButtons) {
  VirtualPad pad(7, 12, 1);
  OpenFirst();

  // The axes: six axes and one slider; ids name them for range changes.
  std::vector<DIDEVICEOBJECTINSTANCEA> axes;
  ASSERT_EQ(m_device->EnumObjects(
                [](LPCDIDEVICEOBJECTINSTANCEA o, LPVOID c) -> BOOL {
                  static_cast<std::vector<DIDEVICEOBJECTINSTANCEA>*>(c)->push_back(*o);
                  return DIENUM_CONTINUE;
                },
                &axes, DIDFT_AXIS),
            DI_OK);
  ASSERT_EQ(axes.size(), 7u);
  EXPECT_EQ(axes[0].dwOfs, DIJOFS_X);
  EXPECT_EQ(axes[5].dwOfs, DIJOFS_RZ);
  EXPECT_EQ(axes[6].dwOfs, DIJOFS_SLIDER(0));
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(range.diph);
  range.diph.dwHow = DIPH_BYID;
  // The dwType from the enumeration is the id DIPH_BYID expects; entry 1 is the Y axis. Unlike the
  // buffer size, a range may change while the device is acquired.
  range.diph.dwObj = axes[1].dwType;
  range.lMin = 0;
  range.lMax = 1000;
  ASSERT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  // Cleared so that the 1000 checked below must come from GetProperty and not from the earlier
  // call.
  range.lMin = range.lMax = 0;
  ASSERT_EQ(m_device->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  EXPECT_EQ(range.lMax, 1000);

  pad.SetAxis(0, 32767);
  // Axes 1 and 2 get the same raw minimum, so their different results, 0 and -4096, come only from
  // their ranges.
  pad.SetAxis(1, -32768);
  pad.SetAxis(2, -32768);
  pad.SetAxis(3, 0);
  pad.SetAxis(6, 32767);
  pad.SetHat(0, SDL_HAT_RIGHTDOWN);
  pad.SetButton(0, true);
  pad.SetButton(11, true);
  DIJOYSTATE state = ReadState();
  EXPECT_EQ(state.lX, 4096);
  EXPECT_EQ(state.lY, 0);  // its own range 0..1000
  EXPECT_EQ(state.lZ, -4096);
  EXPECT_EQ(state.lRx, 0);
  EXPECT_EQ(state.rglSlider[0], 4096);
  EXPECT_EQ(state.rglSlider[1], 0);  // no second slider
  // Hats are in hundredths of a degree clockwise from up: right-down is 135 degrees, so 13500.
  EXPECT_EQ(state.rgdwPOV[0], 13500u);
  EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);  // absent hats are centred
  EXPECT_EQ(state.rgbButtons[0], 0x80);
  EXPECT_EQ(state.rgbButtons[1], 0);
  EXPECT_EQ(state.rgbButtons[11], 0x80);
  EXPECT_EQ(state.rgbButtons[12], 0);

  pad.SetHat(0, SDL_HAT_CENTERED);
  // RawAxisFor searches for the first raw value that scales to 410, which is 3276.
  pad.SetAxis(0, kptest::RawAxisFor(410));
  state = ReadState();
  EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);
  EXPECT_EQ(state.lX, 410);
}

// A controller's triggers rest at the low end of their raw range: left alone
// they read as centred, pulled all the way as the top of the range.
TEST_F(DInputTest, TriggersRestCentredAndPullToTheTop) {
  VirtualPad pad;  // a known controller: triggers on axes 4 and 5
  OpenFirst();
  DIJOYSTATE state = ReadState();
  EXPECT_EQ(state.lRy, 0);
  EXPECT_EQ(state.lRz, 0);
  EXPECT_EQ(state.lX, 0);

  pad.SetAxis(4, 32767);
  state = ReadState();
  EXPECT_EQ(state.lRy, 4096);
  EXPECT_EQ(state.lRz, 0);
  // Only the last event is checked, as ReadState's polls may have queued others before it. dwData
  // is unsigned, hence the cast to LONG.
  const std::vector<DIDEVICEOBJECTDATA> events = ReadBuffer();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().dwOfs, static_cast<DWORD>(DIJOFS_RY));
  EXPECT_EQ(static_cast<LONG>(events.back().dwData), 4096);
}

TEST_F(DInputTest, BufferKeepsWhatHappenedBetweenTwoReads) {
  VirtualPad pad;
  OpenFirst(32);
  // Empties the buffer so that the five events counted below are the test's own.
  ReadBuffer();
  pad.SetButton(3, true);
  // Each value needs its own update: a press and release set between two updates would leave only
  // the release to be seen.
  VirtualPad::Update();
  pad.SetButton(3, false);
  VirtualPad::Update();
  pad.SetAxis(0, 32767);
  VirtualPad::Update();
  // The axis and the hat are different controls, so the single Poll below can report both.
  pad.SetAxis(0, 0);
  pad.SetHat(0, SDL_HAT_LEFT);
  ASSERT_EQ(m_device->Poll(), DI_OK);

  DIJOYSTATE state{};
  ASSERT_EQ(m_device->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.rgbButtons[3], 0);  // released again by now
  EXPECT_EQ(state.lX, 0);
  const auto events = ReadBuffer();
  ASSERT_EQ(events.size(), 5u);
  const struct {
    DWORD offset;
    DWORD data;
  } kExpected[] = {{DIJOFS_BUTTON(3), 0x80},
                   {DIJOFS_BUTTON(3), 0},
                   {DIJOFS_X, 4096},
                   {DIJOFS_X, 0},
                   {DIJOFS_POV(0), 27000}};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].dwOfs, kExpected[i].offset) << i;
    EXPECT_EQ(events[i].dwData, kExpected[i].data) << i;
  }
  // Sequence numbers must rise strictly, even for events queued by the same poll.
  for (size_t i = 1; i < events.size(); ++i)
    EXPECT_GT(events[i].dwSequence, events[i - 1].dwSequence);
  EXPECT_TRUE(ReadBuffer().empty());
}

TEST_F(DInputTest, FullBufferKeepsTheOldestAndReportsTheOverflow) {
  VirtualPad pad;
  OpenFirst(2);
  // Three presses meet a buffer of two: buttons 0 and 1 are kept and button 2 is dropped.
  for (int b = 0; b < 3; ++b) pad.SetButton(b, true);
  ASSERT_EQ(m_device->Poll(), DI_OK);
  HRESULT hr = S_OK;
  const auto events = ReadBuffer(&hr);
  EXPECT_EQ(hr, DI_BUFFEROVERFLOW);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].dwOfs, DIJOFS_BUTTON(0));
  EXPECT_EQ(events[1].dwOfs, DIJOFS_BUTTON(1));
  // The first read made room and reported the overflow, so the next one is a plain DI_OK.
  ReadBuffer(&hr);
  EXPECT_EQ(hr, DI_OK);
}

TEST_F(DInputTest, UnpluggedPadIsLostUntilPluggedBackIn) {
  VirtualPad pad(6, 12, 1, "Replug Pad", 0x3003);
  OpenFirst();
  pad.SetButton(2, true);
  EXPECT_EQ(ReadState().rgbButtons[2], 0x80);

  pad.Detach();
  EXPECT_EQ(m_device->Poll(), DIERR_INPUTLOST);
  DIJOYSTATE state{};
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST);
  EXPECT_EQ(m_device->Acquire(), DIERR_UNPLUGGED);

  // Attach reuses the pad's stored description, so the name and product id match the unplugged
  // one.
  pad.Attach();  // the same controller again
  pad.SetButton(5, true);
  ASSERT_EQ(m_device->Acquire(), DI_OK);
  state = ReadState();
  EXPECT_EQ(state.rgbButtons[5], 0x80);
  // Button 2 was down when the pad was pulled; that press must not survive into the new
  // connection.
  EXPECT_EQ(state.rgbButtons[2], 0);
}

TEST_F(DInputTest, ForegroundPadIsLostWhileItsWindowIsInTheBackground) {
  VirtualPad pad;
  OpenFirst();
  g_foreground = false;
  EXPECT_EQ(m_device->Poll(), DIERR_INPUTLOST);
  EXPECT_EQ(m_device->Acquire(), DIERR_OTHERAPPHASPRIO);
  g_foreground = true;
  // DI_OK rather than DI_NOEFFECT shows that the failed Poll really dropped the acquisition.
  // Returning to the foreground does not restore it by itself.
  EXPECT_EQ(m_device->Acquire(), DI_OK);
  EXPECT_EQ(m_device->Acquire(), DI_NOEFFECT);
  EXPECT_EQ(m_device->Poll(), DI_OK);
  EXPECT_EQ(m_device->Unacquire(), DI_OK);
  // Giving the device up on purpose reads as not acquired, unlike input that was lost.
  EXPECT_EQ(m_device->Poll(), DIERR_NOTACQUIRED);
}

TEST_F(DInputTest, RefusesWhatTheCallsDoNotAllow) {
  void* other = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &other, nullptr),
            DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &other, nullptr),
            DIERR_BETADIRECTINPUTVERSION);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID{}, &other, nullptr), DIERR_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  IDirectInputDevice8A* device = nullptr;
  EXPECT_EQ(m_input->CreateDevice(GUID{1, 2, 3, {4}}, &device, nullptr), DIERR_DEVICENOTREG);

  VirtualPad pad;
  const auto pads = Enumerate();
  ASSERT_EQ(m_input->CreateDevice(pads[0].guidInstance, &m_device, nullptr), DI_OK);
  DIJOYSTATE state{};
  EXPECT_EQ(m_device->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
  // Only the size differs from the accepted format, so the size alone causes the refusal.
  DIDATAFORMAT wrong = c_dfDIJoystick;
  wrong.dwDataSize = 272;
  EXPECT_EQ(m_device->SetDataFormat(&wrong), DIERR_INVALIDPARAM);
  // The flags must also choose between exclusive and non-exclusive use. The next call has valid
  // flags, so its error is about the null window.
  EXPECT_EQ(m_device->SetCooperativeLevel(kWindow, DISCL_FOREGROUND), DIERR_INVALIDPARAM);
  EXPECT_EQ(m_device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            E_HANDLE);
  ASSERT_EQ(m_device->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(m_device->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
  ASSERT_EQ(m_device->Acquire(), DI_OK);
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state) - 4, &state), DIERR_INVALIDPARAM);
  DWORD count = 1;
  DIDEVICEOBJECTDATA event{};
  // This device skips OpenFirst and never gets a buffer size, so there is no event buffer to read.
  EXPECT_EQ(m_device->GetDeviceData(sizeof(event), &event, &count, 0), DIERR_NOTBUFFERED);
  DIPROPDWORD size{};
  size.diph.dwSize = sizeof(size);
  size.diph.dwHeaderSize = sizeof(size.diph);
  size.diph.dwHow = DIPH_DEVICE;
  size.dwData = 8;
  EXPECT_EQ(m_device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(range.diph);
  range.diph.dwHow = DIPH_BYOFFSET;
  range.diph.dwObj = DIJOFS_SLIDER(1);  // the pad has no second slider
  range.lMin = -1;
  range.lMax = 1;
  EXPECT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
  // X exists on this pad, so this refusal is about the empty range 5..5, where the minimum is not
  // below the maximum.
  range.diph.dwObj = DIJOFS_X;
  range.lMin = 5;
  range.lMax = 5;
  EXPECT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
}

TEST_F(DInputTest, ExclusiveUseKeepsOtherDevicesOfTheSameControllerOut) {
  VirtualPad pad;
  const auto pads = Enumerate();
  // Two devices are needed at once, so they are held here and released by hand; m_device stays
  // null for TearDown.
  IDirectInputDevice8A* a = nullptr;
  IDirectInputDevice8A* b = nullptr;
  ASSERT_EQ(m_input->CreateDevice(pads[0].guidInstance, &a, nullptr), DI_OK);
  ASSERT_EQ(m_input->CreateDevice(pads[0].guidInstance, &b, nullptr), DI_OK);
  for (IDirectInputDevice8A* d : {a, b}) {
    ASSERT_EQ(d->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(d->SetCooperativeLevel(kWindow, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  }
  EXPECT_EQ(a->Acquire(), DI_OK);
  // Both devices share one window and one process, so the exclusive claim belongs to the device
  // object. Unacquire on the first frees it for the second.
  EXPECT_EQ(b->Acquire(), DIERR_OTHERAPPHASPRIO);
  a->Unacquire();
  EXPECT_EQ(b->Acquire(), DI_OK);
  a->Release();
  b->Release();
}

}  // namespace
