// Game pads in the shape of the DirectInput 8 interfaces the engine drives:
// one input object that enumerates the attached game controllers and creates
// a device per controller; each device reports the standard joystick state
// (six axes, two sliders, four hats, 32 buttons) and a buffer of the changes
// between two reads. Underneath are SDL2's joysticks (and its game-controller
// database for the device type); a device is lost when its controller is
// unplugged or, in foreground mode, when its window is not the foreground
// window, and is taken back by a new Acquire once the controller is there
// again (identified by its instance GUID, so the same controller plugged back
// in is found again).
//
// Main thread only, like the window messages that drive SDL's event pump.
#pragma once

#include "d3d9/D3D9Com.h"
#include "win32/Win32Types.h"

#define DIRECTINPUT_VERSION 0x0800

// --- Results -------------------------------------------------------------------

#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DI_BUFFEROVERFLOW S_FALSE
#define DIERR_GENERIC E_FAIL
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_OTHERAPPHASPRIO E_ACCESSDENIED
#define DIERR_OBJECTNOTFOUND MAKE_HRESULT_VALUE(0x80070002)
#define DIERR_NOTACQUIRED MAKE_HRESULT_VALUE(0x8007000C)
#define DIERR_NOTINITIALIZED MAKE_HRESULT_VALUE(0x80070015)
#define DIERR_INPUTLOST MAKE_HRESULT_VALUE(0x8007001E)
#define DIERR_ACQUIRED MAKE_HRESULT_VALUE(0x800700AA)
#define DIERR_OLDDIRECTINPUTVERSION MAKE_HRESULT_VALUE(0x8007047E)
#define DIERR_BETADIRECTINPUTVERSION MAKE_HRESULT_VALUE(0x80070481)
#define DIERR_NOAGGREGATION MAKE_HRESULT_VALUE(0x80040110)
#define DIERR_DEVICENOTREG MAKE_HRESULT_VALUE(0x80040154)
#define DIERR_NOTBUFFERED MAKE_HRESULT_VALUE(0x80040207)
#define DIERR_UNPLUGGED MAKE_HRESULT_VALUE(0x80040209)

// --- Constants -------------------------------------------------------------------

#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// Device classes and types for EnumDevices and DIDEVICEINSTANCEA::dwDevType.
#define DI8DEVCLASS_ALL 0u
#define DI8DEVCLASS_DEVICE 1u
#define DI8DEVCLASS_POINTER 2u
#define DI8DEVCLASS_KEYBOARD 3u
#define DI8DEVCLASS_GAMECTRL 4u
#define DI8DEVTYPE_JOYSTICK 0x14u
#define DI8DEVTYPE_GAMEPAD 0x15u
#define DI8DEVTYPEJOYSTICK_STANDARD 2u
#define DI8DEVTYPEGAMEPAD_STANDARD 2u
#define DIDEVTYPE_HID 0x00010000u
#define GET_DIDEVICE_TYPE(dwDevType) ((dwDevType)&0xFFu)
#define GET_DIDEVICE_SUBTYPE(dwDevType) (((dwDevType) >> 8) & 0xFFu)

#define DIEDFL_ALLDEVICES 0u
#define DIEDFL_ATTACHEDONLY 1u

// Object types for EnumObjects and the ids in DIDEVICEOBJECTINSTANCEA::dwType.
#define DIDFT_ALL 0u
#define DIDFT_RELAXIS 0x01u
#define DIDFT_ABSAXIS 0x02u
#define DIDFT_AXIS 0x03u
#define DIDFT_PSHBUTTON 0x04u
#define DIDFT_TGLBUTTON 0x08u
#define DIDFT_BUTTON 0x0Cu
#define DIDFT_POV 0x10u
#define DIDFT_MAKEINSTANCE(n) ((DWORD)(WORD)(n) << 8)
#define DIDFT_GETINSTANCE(n) ((DWORD)(WORD)((n) >> 8))
#define DIDFT_GETTYPE(n) ((DWORD)(BYTE)(n))

// Cooperative levels.
#define DISCL_EXCLUSIVE 0x01u
#define DISCL_NONEXCLUSIVE 0x02u
#define DISCL_FOREGROUND 0x04u
#define DISCL_BACKGROUND 0x08u

// Property headers: how dwObj names the object.
#define DIPH_DEVICE 0u
#define DIPH_BYOFFSET 1u
#define DIPH_BYID 2u

// Properties (the engine sets the buffer size and the axis ranges).
typedef uintptr_t DIPROPID;
#define DIPROP_BUFFERSIZE (static_cast<DIPROPID>(1))
#define DIPROP_RANGE (static_cast<DIPROPID>(4))

// GetDeviceData flags and the count that flushes the buffer.
#define DIGDD_PEEK 0x01u
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// --- Records ---------------------------------------------------------------------

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  CHAR tszInstanceName[MAX_PATH];  // CP932
  CHAR tszProductName[MAX_PATH];   // CP932
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
typedef const DIDEVICEINSTANCEA* LPCDIDEVICEINSTANCEA;

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
  CHAR tszName[MAX_PATH];
};
typedef const DIDEVICEOBJECTINSTANCEA* LPCDIDEVICEOBJECTINSTANCEA;

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};

struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

// The standard joystick state (80 bytes).
struct DIJOYSTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  LONG lRx;
  LONG lRy;
  LONG lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];  // hundredths of a degree clockwise from up; centred: low word 0xFFFF
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80, "the standard joystick state is 80 bytes");

// Offsets of the objects in DIJOYSTATE, as buffered events name them.
#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u
#define DIJOFS_SLIDER(n) (24u + 4u * (n))
#define DIJOFS_POV(n) (32u + 4u * (n))
#define DIJOFS_BUTTON(n) (48u + (n))

// One buffered change: the object's offset, its new value (an axis value in
// the axis range, a hat angle, a button byte 0x80 or 0), a millisecond time
// stamp and a sequence number.
struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
  UINT_PTR uAppData;
};

// A data format. Only the standard joystick format is understood.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIJoystick;

typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA instance, LPVOID context);
typedef BOOL (*LPDIENUMDEVICEOBJECTSCALLBACKA)(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID context);

// --- Interfaces --------------------------------------------------------------------

class IDirectInputDevice8A : public IUnknown {
 public:
  // Calls the callback for every object of the given types (DIDFT_ALL: all)
  // until it answers DIENUM_STOP.
  virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID context,
                              DWORD flags) = 0;
  virtual HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) = 0;
  virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
  // Takes up to *count buffered changes, oldest first (data null and *count
  // INFINITE: flushes); *count becomes the number taken.
  virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                                DWORD flags) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) = 0;
  // Reads the controller now (the state and the buffer follow).
  virtual HRESULT Poll() = 0;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;

class IDirectInput8A : public IUnknown {
 public:
  virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** device,
                               IUnknown* outer) = 0;
  virtual HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, LPVOID context,
                              DWORD flags) = 0;
  // DI_OK when the device is attached, DI_NOEFFECT when it is not.
  virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;
};
typedef IDirectInput8A* LPDIRECTINPUT8A;

extern const IID IID_IDirectInput8A;

// Creates the input object (version 0x0800, IID_IDirectInput8A, no outer
// object). Starts SDL's joystick and game-controller subsystems for its life.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out,
                           IUnknown* outer);

namespace kp::platform {
// Whether a window is the foreground window, for devices in foreground mode.
// Without a query a window of the window layer must be its foreground window
// (GetForegroundWindow); any other window counts as in the foreground.
typedef bool (*DirectInputForegroundQuery)(HWND window);
void SetDirectInputForegroundQuery(DirectInputForegroundQuery query);
}  // namespace kp::platform
