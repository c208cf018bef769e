// The boot step (settings files, desktop check, the boot-configuration
// dialog, window class and main window, fonts, the Direct3D object) and the
// device step (window mode, input, device, virtual screen, worker, task
// controller, sound). Main thread only.
#pragma once

#include "TpxBootCfg/TpxBootCfg.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"
#include "window/Window.h"

// The display choice passed from the boot step to the device step.
struct SBootSetting {
  bool fullScreenOnly;
  UINT width;
  UINT height;
  UINT refreshRate;
  DWORD pixelShaderLimit;   // 0xFFFF0100
  DWORD vertexShaderLimit;  // 0xFFFE0100
  UINT adapter;
  BYTE deviceIdentifier[16];
  DWORD deviceType;
  DWORD screenFormat;  // 0: windowed
  DWORD textureFormat;
  INT32 textureFilter;
  bool hardwareTnL;
  bool vsync;
  bool pixelShader;
  bool vertexShader;
  bool mipmap;
};

HRESULT InitBoot(HINSTANCE instance, int showCommand, SBootSetting* boot, bool forceDialog,
                 D3DFORMAT* fullScreenFormat);
HRESULT InitDevice(SBootSetting* boot, D3DFORMAT fullScreenFormat);

// The system settings file and the global save file of the save folder:
// loaded; a missing one is written with defaults (*isNew). A damaged one asks
// whether to re-initialise it: yes keeps it as "<name>.bak" (the first free
// "<name>.N.bak", N from 2, when earlier copies are there) and writes the
// defaults, any other answer gives 0x800704C7.
HRESULT LoadSettingsFileOrReset(bool* isNew);
HRESULT LoadGlobalFileOrReset(bool* isNew);

// The boot-configuration library's exports as start-up calls them (tests
// put their own; null: the library's).
struct SBootLibrary {
  DWORD (*version)();
  HRESULT (*dialog)(INT* result, SBootCfgDlgParam* param);
  HRESULT (*displayMode)(D3DDISPLAYMODE* mode, BootCfgErrorCallback callback, IDirect3D9* d3d);
};
void SetBootLibrary(const SBootLibrary* library);
// The version check, the boot-configuration dialog (silent unless the
// show-boot-dialog setting is on) and its answers taken into the record: the
// library's version other than 0x10000 and a failing call give E_FAIL,
// result 3 gives 0x800704C7, a negative result keeps the record as it was.
HRESULT RunBootDialog(HINSTANCE instance, SBootSetting* boot, D3DFORMAT* fullScreenFormat);

// The desktop check: below 16 bits, or a work area that cannot hold the
// window whole, the program runs full screen only (asking first when the
// settings say windowed; no ends start-up with false).
bool CheckMonitor();
// With full screen only, the record's choice is full screen whatever the
// dialog answered: a window chosen or kept becomes the dialog's full-screen
// mode and format (*fullScreenFormat; the desktop's when it gave none), and
// the windowed setting is cleared.
void KeepFullScreenOnly(SBootSetting* boot, D3DFORMAT* fullScreenFormat);
// A full-screen choice (screen format not 0) whose size the adapter does not
// offer in the full-screen format, as settings made on a larger screen hold,
// becomes the adapter's desktop mode (logged); a window, or a mode the adapter
// offers, stays.
void KeepOfferedFullScreenMode(IDirect3D9* d3d, SBootSetting* boot, D3DFORMAT* fullScreenFormat);
// The font table of the HD data folder: a font left out (0x80040202) warns
// and start-up goes on (S_OK); any other failure is reported and returned.
HRESULT BuildFontTable(const char* folder);
bool BootRecordFromSettings(SBootSetting* boot);
bool BootRecordToSettings(const SBootSetting* boot);
// 0 both cursors loaded, 1 the program's cursor replaced by the arrow.
HRESULT LoadCursors();
HCURSOR GetGameCursor(int index);
HRESULT InitInput();
void ReleaseInput();
// The boot-configuration library's error callback: an error line at the
// library's source name and line, with "hr=0x%08X" unless hr is -1.
HRESULT BootLogCallback(LPCSTR source, UINT line, HRESULT hr, LPCSTR format, ...);
bool OnDeviceLost();
bool OnDeviceReset();
// "BootSetting :\n  Width=%u ..." of the record.
void LogBootRecord(const SBootSetting& boot);

// Stores in the settings the window position centred on the primary
// monitor's work area, the whole frame on it (new settings).
void StoreCentredWindowPosition();
// The window's place: centred on the primary monitor's work area with new
// settings, else the stored position moved as far as needed to put the whole
// frame on the work area of its monitor.
void PlaceWindow(bool newSettings);
// The settings property sheet alone, without an owner (command line "setting").
void OpenSettingsSheetWithoutOwner();

// The Direct3D object of start-up (the platform's unless a test put one).
typedef IDirect3D9* (*Direct3DFactory)();
void SetDirect3DFactory(Direct3DFactory factory);
IDirect3D9* CreateDirect3D();
// The Direct3D object the boot step created (released at shut-down).
IDirect3D9* GetStartupDirect3D();
void ReleaseStartupDirect3D();
