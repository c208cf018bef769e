// The boot-configuration library TpxBootCfgA: the interface the game program calls
// before it creates its window. The library chooses display adapter, device type,
// window or full screen, colour format, texture filter, full-screen size and a few
// device options, either in its start-up dialog or silently, and hands the choice
// back in the caller's parameter record. It keeps nothing between calls.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Module.h"
#include "win32/Win32Types.h"

#if defined(TPXBOOTCFG_BUILDING)
#define TPXBOOTCFG_API __attribute__((visibility("default")))
#else
#define TPXBOOTCFG_API
#endif

// Reports a failure of the library: the library's source name ("TpxBootCfg" or
// "TpxBootCfgProcess"), the source line, the failing HRESULT and a null format (the
// callback must accept it and then logs no message text). Returns the HRESULT the
// library gives up with (the game's callback returns hr).
typedef HRESULT (*BootCfgErrorCallback)(LPCSTR source, UINT line, HRESULT hr, LPCSTR format, ...);
// Called with the dialog window, command 2 and the record's settingArgument when the
// player presses the dialog's settings button; runs to completion before the dialog
// goes on. Its result is ignored.
typedef INT_PTR (*BootCfgSettingCallback)(HWND window, UINT command, LPARAM argument,
                                          LPARAM unused1, LPARAM unused2);

// Option and mode bits of SBootCfgDlgParam::flags; bits 0 to 5 are also the bits of
// offeredOptions. Other bits pass through unchanged.
#define BOOTCFG_OPTION_IGNORE_CAPS 0x00000001u    // ignore device capabilities
#define BOOTCFG_OPTION_VSYNC 0x00000002u          // vertical sync
#define BOOTCFG_OPTION_HW_TNL 0x00000004u         // hardware transform and lighting
#define BOOTCFG_OPTION_MIPMAP 0x00000008u         // mipmaps
#define BOOTCFG_OPTION_VERTEX_SHADER 0x00000010u  // vertex shader
#define BOOTCFG_OPTION_PIXEL_SHADER 0x00000020u   // pixel shader
#define BOOTCFG_OPTION_MASK 0x0000003Fu
// In offeredOptions: show the "do not show this dialog again" check box. In flags:
// its state (in: initial, out: final).
#define BOOTCFG_FLAG_DONT_SHOW_AGAIN 0x10000000u
// List every available colour format instead of one per colour depth (in only).
#define BOOTCFG_FLAG_ALL_COLOR_FORMATS 0x20000000u
// Choose silently, without a dialog (in only).
#define BOOTCFG_FLAG_SILENT 0x80000000u

// Results BootCfgDlg stores through its first argument; negative: the dialog could
// not be shown, one of its fills failed, or the silent choice failed.
#define BOOTCFG_RESULT_START 1   // "start the game" pressed, or the silent choice succeeded
#define BOOTCFG_RESULT_CLOSED 2  // ended by command 1001 (choices written back as for 1)
#define BOOTCFG_RESULT_QUIT 3    // "quit", Escape or the close box: nothing written back

#define BOOTCFG_VERSION 0x10000u  // 1.0.0: major bits 16-31, minor 8-15, revision 0-7

// The record the caller owns and passes to BootCfgDlg. "in" fields are read, "out"
// fields are written back when the result is 1 or 2, never otherwise.
struct SBootCfgDlgParam {
  BootCfgErrorCallback errorCallback;      // in, never null
  BootCfgSettingCallback settingCallback;  // in; null only if the settings button is never pressed
  LPARAM settingArgument;                  // in: third argument of settingCallback
  LPCSTR title;                            // in: product title for the caption, or null
  DWORD offeredOptions;                    // in: option items listed (bits 0-5), bit 28 check box
  DWORD flags;                             // in/out: BOOTCFG_OPTION_* and BOOTCFG_FLAG_*
  HBITMAP bitmap;                          // in: picture at the top left, or null (caller owns it)
  HWND parentWindow;                       // in: owner of the dialog, or null
  IDirect3D9* direct3D;   // in: object to enumerate with, or null (kept by the caller)
  UINT adapter;           // in/out: adapter ordinal
  D3DDEVTYPE deviceType;  // in/out: D3DDEVTYPE_HAL or D3DDEVTYPE_REF
  BOOL windowed;          // in/out: 1 window, 0 full screen
  // in/out: Width, Height, RefreshRate of the full-screen mode; Format: display colour
  // format of the chosen colour entry (D3DFMT_UNKNOWN on input: none chosen yet).
  D3DDISPLAYMODE* displayMode;
  D3DFORMAT textureFormat;         // out: texture format of the chosen colour entry
  UINT textureFilter;              // in/out: row 0-5 of the texture-filter table
  UINT minWidth, minHeight;        // in: smallest full-screen mode listed
  UINT firstWidth, firstHeight;    // in: size chosen when the previous mode is not available
  UINT secondWidth, secondHeight;  // in: size chosen when neither is available
};

extern "C" {

// The library's version, BOOTCFG_VERSION.
TPXBOOTCFG_API DWORD DllVersion();

// Runs the start-up dialog (or, with BOOTCFG_FLAG_SILENT, the silent choice) on param
// and stores the result in *result. Returns S_OK whenever the dialog or the silent
// choice ran, whatever its result; a failure (what errorCallback returned) only when
// the working record could not be allocated or no Direct3D object could be created,
// and then *result is not written.
TPXBOOTCFG_API HRESULT BootCfgDlg(INT* result, SBootCfgDlgParam* param);

// Fills *mode with the current display mode of adapter 0, using direct3D or (null) an
// object of the library's own. Returns the HRESULT of the query; failures go through
// errorCallback.
TPXBOOTCFG_API HRESULT BootCfgDlg_GetAdapterDisplayMode(D3DDISPLAYMODE* mode,
                                                        BootCfgErrorCallback errorCallback,
                                                        IDirect3D9* direct3D);

}  // extern "C"
