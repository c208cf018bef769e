// The program's own start-up settings pieces: the start-up settings dialog
// ("起動設定", dialog 205) with its object, the device capability check and the
// task procedure that opens the settings sheet from the task tree. The
// program starts with the boot-configuration library's dialog instead; these
// are reached from tests only.
#pragma once

#include "Common/DirectGraphics/DeviceInfo.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "d3d9/D3D9.h"
#include "dialogs/DialogTemplate.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

// Whether a device with these capabilities can run the game. Every missing
// capability is logged; blend operations, 1024 x 1024 textures, one stream and
// one render target are required, two blend stages, a stream stride of 128 and
// stretching from textures only logged.
bool CheckDeviceCaps(const D3DCAPS9& caps);

// The two templates of the dialog: 205 (the one it shows) and 217 (the same
// controls and a list box 1187 that the dialog leaves alone).
extern const KP_DLGTEMPLATE kBootSettingDialog;      // 205
extern const KP_DLGTEMPLATE kBootSettingListDialog;  // 217
constexpr int kBootSettingDialogId = 205;
constexpr int kBootSettingListDialogId = 217;

// The dialog's controls.
enum : int {
  kIdBootDeviceLabel = 1073,
  kIdBootDevice = 1286,
  kIdBootDeviceType = 1294,
  kIdBootScreenMode = 1287,
  kIdBootColor = 1288,
  kIdBootFilter = 1295,
  kIdBootHardwareTnL = 1188,
  kIdBootMipmap = 1191,
  kIdBootPixelShader = 1189,
  kIdBootVSync = 1291,
  kIdBootVertexShader = 1190,
  kIdBootIgnoreCaps = 1290,
  kIdBootDontShow = 1292,
  kIdBootSettings = 1289,
  kIdBootPicture = 1307,
  kIdBootMultiMonitorNote = 1305,
  kIdBootUnusedList = 1187,
};

// The display choice the dialog edits.
struct SBootSettingBlock {
  UINT deviceIndex = 0;                                // the adapter
  char deviceName[MAX_DEVICE_IDENTIFIER_STRING] = "";  // its description
  DWORD desktopWidth = 0, desktopHeight = 0, desktopRefresh = 0;
  DWORD deviceType = D3DDEVTYPE_HAL;
  DWORD screenFormat = 0;  // 0: a window
  DWORD textureFormat = 0;
  DWORD textureFilter = 0;
  bool fullScreenOnly = false;  // the desktop cannot show the game in a window
  bool hardwareTnL = false, vsync = false, pixelShader = false, vertexShader = false,
       mipmap = false;
};

class CBootSetting {
 public:
  // The block is read for the first choices and written on OK; centre (when
  // given) receives the dialog's centre on OK; the bitmap (when given) is
  // shown in the picture.
  CBootSetting(IDirect3D9* d3d, SBootSettingBlock* block, POINT* centre = nullptr,
               HBITMAP bitmap = nullptr);
  CBootSetting(const CBootSetting&) = delete;
  CBootSetting& operator=(const CBootSetting&) = delete;

  // Shows dialog 205 modally; IDOK or IDCANCEL (-1 when it cannot be shown).
  INT_PTR Run(HINSTANCE instance, HWND parent);
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  bool OnInit(HWND dialog);
  void OnCommand(int id, int code);
  void OnOk();
  CDeviceInfo* Device();
  DWORD ChosenType() const { return m_deviceType; }
  // After a refill: the choice selected again where the list offers it (an
  // empty list is disabled with "選択不可" and gives 0); true when it was.
  bool Reselect(int id, DWORD* choice);
  bool FillDeviceTypes();
  void FillOptions();
  bool FillScreenModes();
  bool FillColors();
  bool FillFilters();
  void SelectPrevious();
  bool IsValid();
  void UpdateOk();
  DWORD Selected(int id) const;

  IDirect3D9* m_d3d;
  SBootSettingBlock* m_block;
  CDeviceInfoList m_devices;
  DWORD m_pixelShaderVersion = 0xFFFF0100u;
  DWORD m_vertexShaderVersion = 0xFFFE0100u;
  POINT* m_centre;
  HBITMAP m_bitmap;
  HWND m_dialog = nullptr;
  DWORD m_deviceIndex = 0;  // in the device list
  DWORD m_deviceType = D3DDEVTYPE_HAL;
  DWORD m_screenFormat = 0;
  DWORD m_colorFormat = 0;
  DWORD m_filter = 0;
  bool m_showBootDialog = true;
  HWND m_tooltip = nullptr;
  bool m_keptPrevious = true;  // every previous choice was found again
};

// A task procedure: opens the settings sheet over the main window (live
// settings, in-game, applied on OK), then returns to the saved procedure,
// which stops the task.
TaskResult OpenSettingsSheetTask(CTaskInfo* task);
