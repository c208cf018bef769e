/*
 * Brings the game from process start to a running device, in two stages. InitBoot loads the
 * settings and the global save, checks the monitor, runs the boot dialog, then creates the window,
 * the font table and Direct3D. InitDevice takes the SBootSetting record filled there, creates the
 * device and starts tasks, save data and sound. In that record a screenFormat of 0 means a window,
 * any other value full screen. A player's refusal travels up as ERROR_CANCELLED, apart from real
 * errors. The device callbacks here release and remake the virtual screen.
 */
#include "Common/main/Boot.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Common/DirectGraphics/DeviceInfo.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Common/UserInterface/UiRootControl.h"
#include "Common/Utilitys/TextUtility.h"
#include "Common/main/Datapath.h"
#include "Common/main/MainLoop.h"
#include "Common/main/Startup.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "TpxBootCfg/TpxBootCfg.h"
#include "gdi/Gdi.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

constexpr int kProgramCursorId = 221;
constexpr UINT kAcceleratorId = 106;

// Null means the system's own Direct3DCreate9.
Direct3DFactory g_direct3DFactory = nullptr;
// Set by InitBoot and used by InitDevice to create the device and read the adapter's identifier,
// so ReleaseStartupDirect3D belongs after both.
IDirect3D9* g_direct3D = nullptr;
// Index 0 is the system arrow, index 1 the program's own cursor, or the arrow again when that
// cannot be loaded.
HCURSOR g_cursors[2] = {};
CGraphicsTaskDevice* g_taskDevice = nullptr;
bool g_settingsAreNew = false;

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Keeps a damaged file before it is written anew: as "<name>.bak", or, when
// an earlier damaged start kept one there, as the first free "<name>.N.bak"
// (N from 2), so that no earlier copy is lost. A copy that cannot be made is
// logged and the file is still re-initialised.
void KeepDamagedFile(const char* path) {
  constexpr int kMostCopies = 9999;
  std::string backup = std::string(path) + ".bak";
  // Each round tests the name made by the round before. With "x.bak" and "x.2.bak" present, the
  // loop makes "x.2.bak", then "x.3.bak", finds that one free and stops.
  for (int n = 2; FileExists(backup.c_str()) && n <= kMostCopies; ++n)
    backup = std::string(path) + "." + std::to_string(n) + ".bak";
  // TRUE forbids overwriting: when even the last numbered name is taken, the copy fails and is
  // logged instead of replacing an older copy.
  if (!CopyFileA(path, backup.c_str(), TRUE)) {
    const HRESULT hr = HResultFromLastError();
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : \"%s\"", DisplayPath(backup.c_str()).c_str());
  }
}

// Loads one save file: a damaged one is kept as .bak and written anew after
// the player agreed; no gives 0x800704C7.
HRESULT LoadOrCreate(const char* name, HRESULT (*load)(), void (*reset)(), HRESULT (*save)(),
                     const char* question, const char* created, bool* isNew) {
  char path[MAX_PATH];
  KP_FAIL_IF(!MakeSaveFolderFilePath(path, sizeof path, name), E_FAIL);
  *isNew = false;
  // A file that does not exist is no error: it skips the question and goes straight to the
  // defaults below.
  if (FileExists(path)) {
    const HRESULT hr = load();
    if (SUCCEEDED(hr)) return S_OK;
    LOG_HR(hr);
    // Anything but yes counts as no, also a message box that could not be shown, so the file is
    // not replaced without consent.
    if (MessageBoxA(nullptr, question, GetFrameworkName(), MB_YESNO | MB_ICONINFORMATION) !=
        IDYES) {
      LOG_TRACE("cancel");
      return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    KeepDamagedFile(path);
  }
  LOG_INFO("%s", created);
  reset();
  // A failed write is only logged: the game goes on with the values reset() put in memory, and the
  // caller still sees a new file.
  KP_LOG_IF_FAILED(save());
  *isNew = true;
  return S_OK;
}

void DefaultSettings() { SetDefaultSystemSettings(); }

RECT WorkArea() {
  // The whole primary screen stands in when the system does not give the work area.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

// A failure passed up: logged, except the player's cancel (start-up logs it).
HRESULT PassFailure(HRESULT hr) {
  // A cancel is the player's choice, so it is passed on without an error entry at this level.
  return hr == HRESULT_FROM_WIN32(ERROR_CANCELLED) ? hr : LOG_HR(hr);
}

// The boot dialog's settings button: the settings sheet owned by the dialog.
INT_PTR SettingsButton(HWND dialog, UINT command, LPARAM argument, LPARAM, LPARAM) {
  return BootSettingsButtonCallback(dialog, command, argument, 0, 0);
}

}  // namespace

// Ties LoadOrCreate to the settings file. InitBoot hands isNew on to PlaceWindow, which centres
// the window when there is no stored place to respect.
HRESULT LoadSettingsFileOrReset(bool* isNew) {
  return LoadOrCreate(
      GetSystemFileName(), LoadSystemFile, DefaultSettings, SaveSystemFile,
      "システム設定が壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。",
      "システム設定を新規作成", isNew);
}

// Same course as the settings file, for the global save. Here too a "no" to the question returns
// ERROR_CANCELLED and ends the start.
HRESULT LoadGlobalFileOrReset(bool* isNew) {
  return LoadOrCreate(
      GetGlobalSaveFileName(), LoadGlobalFile, ResetGlobalSave, SaveGlobalFile,
      "グローバルセーブが壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。",
      "グローバルセーブを新規作成", isNew);
}

namespace {
const SBootLibrary kBootLibrary = {DllVersion, BootCfgDlg, BootCfgDlg_GetAdapterDisplayMode};
// The table in force: RunBootDialog takes the version and dialog functions from it, InitDevice the
// display mode function.
SBootLibrary g_bootLibrary = kBootLibrary;
}  // namespace

void SetBootLibrary(const SBootLibrary* library) {
  // The table is copied, so the caller's struct need not live on. Null brings back the built-in
  // functions.
  g_bootLibrary = library ? *library : kBootLibrary;
}

// Has an effect only before InitBoot calls CreateDirect3D; null goes back to the system's
// function.
void SetDirect3DFactory(Direct3DFactory factory) { g_direct3DFactory = factory; }
IDirect3D9* CreateDirect3D() {
  return g_direct3DFactory ? g_direct3DFactory() : Direct3DCreate9(D3D_SDK_VERSION);
}
IDirect3D9* GetStartupDirect3D() { return g_direct3D; }
void ReleaseStartupDirect3D() { ReleaseComPointer(&g_direct3D); }
// Any index other than 0 gives the second cursor, so no value reads outside the array.
HCURSOR GetGameCursor(int index) { return g_cursors[index ? 1 : 0]; }

namespace {
// The frame the player sees around the window's 1024x576 inside, title bar
// included, for a window whose place (its frame by the window metrics) is
// (0, 0): the window manager's own frame where it tells one, which may differ
// from the metrics' (a sizing handle under a window it may maximise). The
// metrics' frame where neither tells one.
RECT WindowFrameOnScreen() {
  const LONG insideLeft = GetSystemMetrics(SM_CXDLGFRAME);
  const LONG insideTop = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYDLGFRAME);
  // Starts as the window's inside, offset from the outer corner by the frame and the title bar.
  // With a 3 pixel frame and a 22 pixel caption this is {3, 25, 1027, 601}.
  RECT frame{insideLeft, insideTop, insideLeft + 1024, insideTop + 576};
  SWindowStyle styles[2];
  GetWindowStyles(styles);
  // Entry 0 is the style used for a window, entry 1 the one for full screen, as InitDevice sets
  // them.
  kp::platform::WindowManagerFrameRect(&frame, styles[0].style, styles[0].exStyle);
  return frame;
}
}  // namespace

namespace {
// Stores the window's place with the whole frame (WindowFrameOnScreen), title
// bar included, on the work area of the monitor the place is on (or nearest
// to): a place off that area moves only as far as needed. A frame larger than
// the area keeps its top-left corner in it.
void StoreWindowPositionOnItsMonitor(LONG left, LONG top, const RECT& frame) {
  RECT area = WorkArea();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The monitor is picked by the middle of the visible frame, so a window straddling two screens
  // goes to the one holding its centre.
  const POINT centre{left + (frame.left + frame.right) / 2, top + (frame.top + frame.bottom) / 2};
  if (GetMonitorInfoA(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &monitor))
    area = monitor.rcWork;
  // The right limit is applied first and the left one last, so the left edge wins when the frame
  // is too wide. For an area 0 to 1920 and a frame -8 to 1040, left is held between 8 and 880:
  // 1500 becomes 880 and -50 becomes 8.
  left = std::max(area.left - frame.left, std::min(left, area.right - frame.right));
  top = std::max(area.top - frame.top, std::min(top, area.bottom - frame.bottom));
  g_GameSystemInf.SetWindowPosition(left, top);
}
}  // namespace

void StoreCentredWindowPosition() {
  // The primary monitor's work area, where a window without a place opens.
  const RECT area = WorkArea();
  const RECT frame = WindowFrameOnScreen();
  // Half the spare room goes on each side; subtracting frame.left turns the visible frame's edge
  // into the window's place. An area 1920 wide and a frame -8 to 1040 give 436 + 8 = 444, and the
  // frame then covers 436 to 1484.
  StoreWindowPositionOnItsMonitor(
      area.left + ((area.right - area.left - (frame.right - frame.left)) >> 1) - frame.left,
      area.top + ((area.bottom - area.top - (frame.bottom - frame.top)) >> 1) - frame.top, frame);
}

// Needs the settings loaded, and runs before the window is created and before InitDevice reads the
// place. A stored place is checked again at each start, since the monitor it was on may be gone or
// smaller.
void PlaceWindow(bool newSettings) {
  if (newSettings) {
    StoreCentredWindowPosition();
    return;
  }
  StoreWindowPositionOnItsMonitor(g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop(),
                                  WindowFrameOnScreen());
}

void OpenSettingsSheetWithoutOwner() {
  RunSettingsPropertySheet(GetStartupState().instance, nullptr, nullptr, nullptr, true, true);
}

// Copies the stored settings into the record the dialog and the device step work on, turning the
// stored flags into plain true or false. The record's fullScreenOnly is left alone; InitBoot sets
// it.
bool BootRecordFromSettings(SBootSetting* boot) {
  KP_FAIL_IF(!boot, false);
  const SBootSettings* s = g_GameSystemInf.GetBootSettings();
  boot->width = s->width;
  boot->height = s->height;
  boot->refreshRate = s->refreshRate;
  // Both limits are constants here, not player settings, and BootRecordToSettings does not write
  // them back.
  boot->pixelShaderLimit = 0xFFFF0100u;
  boot->vertexShaderLimit = 0xFFFE0100u;
  memcpy(boot->deviceIdentifier, s->deviceIdentifier, 16);
  boot->deviceType = s->deviceType;
  boot->screenFormat = s->screenFormat;
  boot->textureFormat = s->textureFormat;
  boot->textureFilter = static_cast<INT32>(s->textureFilter);
  boot->hardwareTnL = s->hardwareTnL != 0;
  boot->vsync = s->vsync != 0;
  boot->pixelShader = s->pixelShader != 0;
  boot->vertexShader = s->vertexShader != 0;
  boot->mipmap = s->mipmap != 0;
  return true;
}

bool BootRecordToSettings(const SBootSetting* boot) {
  KP_FAIL_IF(!boot, false);
  // Begins with a copy of the current settings, so that members the record does not carry keep
  // their values.
  SBootSettings s = *g_GameSystemInf.GetBootSettings();
  s.width = boot->width;
  s.height = boot->height;
  s.refreshRate = boot->refreshRate;
  memcpy(s.deviceIdentifier, boot->deviceIdentifier, 16);
  s.deviceType = boot->deviceType;
  s.screenFormat = boot->screenFormat;
  s.textureFormat = boot->textureFormat;
  s.textureFilter = static_cast<DWORD>(boot->textureFilter);
  s.hardwareTnL = boot->hardwareTnL;
  s.vsync = boot->vsync;
  s.pixelShader = boot->pixelShader;
  s.vertexShader = boot->vertexShader;
  s.mipmap = boot->mipmap;
  return g_GameSystemInf.SetBootSettings(&s);
}

// Given to the boot library as its error callback. It returns hr unchanged, so a caller can log
// and return a failure in one expression.
HRESULT BootLogCallback(LPCSTR source, UINT line, HRESULT hr, LPCSTR format, ...) {
  const SourceLocation location{source ? source : "", line};
  char text[2048] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    FormatTextNullSafeV(text, sizeof text, format, args);
    va_end(args);
  }
  // -1 marks a message without a result code of its own, so only the text is logged.
  if (hr == static_cast<HRESULT>(-1))
    LogPrintf(&location, LOG_LEVEL_ERROR, "%s", text);
  else
    LogHResult(hr, &location, LOG_LEVEL_ERROR, "%s", text);
  return hr;
}

void LogBootRecord(const SBootSetting& b) {
  const BYTE* g = b.deviceIdentifier;
  // The first GUID field is stored low byte first: bytes 78 56 34 12 print as 12345678. The top
  // byte is widened before the shift so that it does not run into an int's sign bit.
  const DWORD d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<DWORD>(g[3]) << 24);
  LOG_INFO(
      "BootSetting :\n  Width=%u\n  Height=%u\n  PixelShaderLimit=%x\n  VertexShaderLimit=%x\n"
      "  AdapterID=%x\n  DeviceIdentifier={%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n"
      "  DeviceType=%u - %s\n  ScreenFormat=%u - %s\n  TextureFormat=%u - %s\n"
      "  TextureFilter=%d\n  HardwareTnL=%s\n  VSync=%s\n  PixelShader=%s\n"
      "  VertexShader=%s\n  MipMap=%s\n",
      b.width, b.height, b.pixelShaderLimit, b.vertexShaderLimit, b.adapter, d1, g[4] | (g[5] << 8),
      g[6] | (g[7] << 8), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15], b.deviceType,
      GetDeviceTypeName(static_cast<D3DDEVTYPE>(b.deviceType)), b.screenFormat,
      GetFormatName(static_cast<D3DFORMAT>(b.screenFormat)), b.textureFormat,
      GetFormatName(static_cast<D3DFORMAT>(b.textureFormat)), b.textureFilter,
      EnableDisableText(b.hardwareTnL), EnableDisableText(b.vsync),
      EnableDisableText(b.pixelShader), EnableDisableText(b.vertexShader),
      EnableDisableText(b.mipmap));
}

// Decides whether a window is possible at all. False ends the start; true may come with the
// full-screen-only flag set, which InitBoot reads right after. It changes the windowed setting, so
// the settings file has to be loaded before.
bool CheckMonitor() {
  // The desktop's colour depth is that of the first adapter's display mode.
  const SDisplayModeInfo& desktop = GetFirstAdapterDisplayMode();
  // A desktop format of 0, meaning unknown, is taken as 4 bytes, or 32 bits, and passes. Only a
  // format whose size cannot be told ends in the error below.
  const UINT bytes = desktop.format ? KpD3DFormatBytes(static_cast<D3DFORMAT>(desktop.format)) : 4;
  if (bytes == 0) {
    MessageBoxA(nullptr, "モニタの情報を取得できませんでした。\n終了します", GetFrameworkName(),
                MB_OK | MB_ICONERROR);
    LOG_ERROR("CreateCompatibleDC failed.");
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  const int depth = static_cast<int>(bytes * 8);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  LOG_INFO("desktop resolution : %ux%u pixel %u bit colors", width, height, depth);
  if (depth < 16) {
    // Set before the question is asked; a "no" ends the start anyway.
    SetFullScreenOnly(true);
    g_GameSystemInf.SetWindowed(false);
    if (MessageBoxA(
            nullptr,
            "現在のカラーモードがハイカラー（16 bit）以上ではない為、ウィンドウモードが使用できません。\n"
            "フルスクリーンのみでゲームを実行しますか？",
            GetFrameworkName(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      LOG_INFO("ユーザーはフルスクリーン起動をキャンセルしました。");
      return false;
    }
    return true;
  }
  // The window must lie wholly on the work area (the desktop less its
  // panels), where it is placed.
  const RECT outer = WindowFrameOnScreen();
  const RECT work = WorkArea();
  // Sizes are compared, not positions: PlaceWindow later moves a frame that fits onto the area. An
  // exact fit is enough.
  if (work.right - work.left >= outer.right - outer.left &&
      work.bottom - work.top >= outer.bottom - outer.top)
    return true;
  static const char kQuestion[] =
      "現在の画面解像度がウインドウモードで起動できるサイズを満たしていないため、\n"
      "ウィンドウモードが使用できません。\nフルスクリーンのみでゲームを実行しますか？";
  LOG_INFO("%s", kQuestion);
  // Only a player whose settings ask for a window is questioned. With full screen already chosen
  // nothing changes for them, so the start goes on.
  if (g_GameSystemInf.IsWindowed() &&
      MessageBoxA(nullptr, kQuestion, GetFrameworkName(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    LOG_INFO("ユーザーはフルスクリーン起動をキャンセルしました。");
    return false;
  }
  SetFullScreenOnly(true);
  g_GameSystemInf.SetWindowed(false);
  return true;
}

// Returns 1, a success code, when the arrow replaces the program's cursor. InitBoot therefore
// tests for 1 separately after its check for failures and shows a warning.
HRESULT LoadCursors() {
  g_cursors[0] = LoadCursorA(nullptr, IDC_ARROW);
  g_cursors[1] = LoadCursorA(GetStartupState().instance, MAKEINTRESOURCEA(kProgramCursorId));
  SetMainWindowCursors(g_cursors[0], g_cursors[1]);
  if (!g_cursors[1]) {
    g_cursors[1] = g_cursors[0];
    LOG_HR(HResultFromLastError());
    return 1;
  }
  return S_OK;
}

void ReleaseInput() { g_InputPlus.ClearPads(); }

HRESULT InitInput() {
  // Pads from an earlier call are dropped first, so that the assignment below starts from an empty
  // list.
  ReleaseInput();
  g_InputPlus.SetRepeatTiming(400, 33);
  KP_FAIL_IF(!ApplyKeyAssignment(&g_InputPlus, &g_KeyAssignInfo), E_FAIL);
  return S_OK;
}

// Runs when the device is lost. Direct3D 9 cannot reset a device while render targets are still
// held, so the tasks are told first and then the virtual screen's target goes. Before InitDevice
// has registered a controller there are no tasks to tell.
bool OnDeviceLost() {
  CTaskController* controller = GetTaskController();
  if (controller && !controller->NotifyLostDevice())
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  g_VFS.ReleaseTarget();
  return true;
}

bool OnDeviceReset() {
  CTaskController* controller = GetTaskController();
  if (controller && !controller->NotifyResetDevice())
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  // Remade at the same 1024x576 InitDevice uses, and only if the virtual screen is in use and a
  // device exists.
  if (IsVirtualScreenInUse() && g_Graphics.GetDevice())
    g_VFS.Create(g_Graphics.GetDevice(), 1024, 576);
  return true;
}

namespace {
bool LostCallback(CGraphics*, DWORD_PTR) { return OnDeviceLost(); }
bool ResetCallback(CGraphics*, DWORD_PTR) { return OnDeviceReset(); }
}  // namespace

HRESULT RunBootDialog(HINSTANCE instance, SBootSetting* boot, D3DFORMAT* fullScreenFormat) {
  // Only an exact match is accepted. The message splits the number into parts: 0x00010203 reads as
  // 1.2.3.
  const DWORD version = g_bootLibrary.version();
  KP_FAIL_IF_MSG(version != BOOTCFG_VERSION, E_FAIL,
                 "TpxBootCfg.dll（バージョン %u.%u.%u）は未対応です。", version >> 16,
                 (version >> 8) & 0xFF, version & 0xFF);

  // The dialog gets a pointer to this local mode and writes the chosen one into it; it is copied
  // to the record only after a positive result.
  D3DDISPLAYMODE mode{boot->width, boot->height, boot->refreshRate,
                      static_cast<D3DFORMAT>(boot->screenFormat)};
  // The options travel both ways in param.flags: packed here, and unpacked with the same bits once
  // the dialog has returned.
  DWORD flags = (boot->vsync ? BOOTCFG_OPTION_VSYNC : 0) |
                (boot->hardwareTnL ? BOOTCFG_OPTION_HW_TNL : 0) |
                (boot->mipmap ? BOOTCFG_OPTION_MIPMAP : 0) |
                (boot->vertexShader ? BOOTCFG_OPTION_VERTEX_SHADER : 0) |
                (boot->pixelShader ? BOOTCFG_OPTION_PIXEL_SHADER : 0);
  // When the player has turned the dialog off, the library is still called, with the silent flag,
  // and its result is handled on the same path.
  if (!g_GameSystemInf.IsBootDialogShown()) flags |= BOOTCFG_FLAG_SILENT;
  HBITMAP bitmap = g_Datapath.LoadBootBitmap();
  SBootCfgDlgParam param{};
  param.errorCallback = BootLogCallback;
  param.settingCallback = SettingsButton;
  param.settingArgument = reinterpret_cast<LPARAM>(instance);
  param.title = GetFrameworkName();
  param.offeredOptions = 0x10000004u;
  param.flags = flags;
  param.bitmap = bitmap;
  param.adapter = 0;
  param.deviceType = static_cast<D3DDEVTYPE>(boot->deviceType);
  // Full screen only: the dialog offers full screen first.
  param.windowed = boot->screenFormat == 0 && !boot->fullScreenOnly ? TRUE : FALSE;
  param.displayMode = &mode;
  param.textureFormat = static_cast<D3DFORMAT>(boot->textureFormat);
  param.textureFilter = static_cast<UINT>(boot->textureFilter);
  param.minWidth = 1024;
  param.minHeight = 576;
  param.firstWidth = 1024;
  param.firstHeight = 768;
  param.secondWidth = 1280;
  param.secondHeight = 720;
  INT result = 0;
  const HRESULT dialog = g_bootLibrary.dialog(&result, &param);
  // The bitmap belongs to this function and has to exist until the dialog returns, so it is
  // deleted here, ahead of the early returns.
  if (bitmap) DeleteObject(bitmap);
  KP_FAIL_IF_MSG(FAILED(dialog), E_FAIL,
                 "エラーが発生したため終了します。\n詳しくはサポートへお問い合わせ下さい。");
  // Quitting is reported as a cancel, which PassFailure does not log as an error.
  if (result == BOOTCFG_RESULT_QUIT) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  if (result > 0) {
    // A negative result leaves the previous settings in force.
    boot->deviceType = static_cast<DWORD>(param.deviceType);
    boot->adapter = param.adapter;
    boot->width = mode.Width;
    boot->height = mode.Height;
    boot->refreshRate = mode.RefreshRate;
    *fullScreenFormat = mode.Format;
    // A window is recorded as format 0, while fullScreenFormat keeps the mode's format even then.
    // KeepFullScreenOnly relies on it when a window turns out to be impossible.
    boot->screenFormat = param.windowed ? 0 : static_cast<DWORD>(mode.Format);
    boot->textureFormat = static_cast<DWORD>(param.textureFormat);
    boot->textureFilter = static_cast<INT32>(param.textureFilter);
    boot->vsync = (param.flags & BOOTCFG_OPTION_VSYNC) != 0;
    boot->hardwareTnL = (param.flags & BOOTCFG_OPTION_HW_TNL) != 0;
    boot->mipmap = (param.flags & BOOTCFG_OPTION_MIPMAP) != 0;
    boot->vertexShader = (param.flags & BOOTCFG_OPTION_VERTEX_SHADER) != 0;
    boot->pixelShader = (param.flags & BOOTCFG_OPTION_PIXEL_SHADER) != 0;
    // Affects later starts only; InitBoot's forceDialog switches the dialog on again.
    if (param.flags & BOOTCFG_FLAG_DONT_SHOW_AGAIN) g_GameSystemInf.SetBootDialogShown(false);
  } else {
    LOG_ERROR("error : boot dialog result %d; the settings stay", result);
  }

  return S_OK;
}

// Runs after the dialog, since its answer can still be a window. It then puts a real format in
// screenFormat, because 0 would make InitDevice open a window.
void KeepFullScreenOnly(SBootSetting* boot, D3DFORMAT* fullScreenFormat) {
  if (!boot->fullScreenOnly) return;
  g_GameSystemInf.SetWindowed(false);
  if (boot->screenFormat != 0) return;
  // A window was chosen (or kept) where none can be shown: the full-screen
  // mode the dialog chose, else the desktop's own.
  const SDisplayModeInfo& desktop = GetFirstAdapterDisplayMode();
  D3DFORMAT format = *fullScreenFormat;
  // Tried in order: the dialog's format, the desktop's, then X8R8G8B8, so the result is never
  // unknown.
  if (format == D3DFMT_UNKNOWN) format = static_cast<D3DFORMAT>(desktop.format);
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_X8R8G8B8;
  // A missing width or height replaces the whole mode, refresh rate included, so that no half of
  // one mode is joined to another.
  if (boot->width == 0 || boot->height == 0) {
    boot->width = desktop.width;
    boot->height = desktop.height;
    boot->refreshRate = desktop.refreshRate;
  }
  boot->screenFormat = static_cast<DWORD>(format);
  *fullScreenFormat = format;
  LOG_INFO("full screen only : %ux%u, %s", boot->width, boot->height, GetFormatName(format));
}

// Needs Direct3D, so InitBoot calls it last, once the object exists. A windowed start has no mode
// to check.
void KeepOfferedFullScreenMode(IDirect3D9* d3d, SBootSetting* boot, D3DFORMAT* fullScreenFormat) {
  if (!d3d || boot->screenFormat == 0) return;
  const D3DFORMAT format = *fullScreenFormat;
  // A format the adapter does not offer gives a count of 0; the loop is skipped and the desktop's
  // mode is taken.
  const UINT count = d3d->GetAdapterModeCount(boot->adapter, format);
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode{};
    // Only width and height are compared; a listed mode with another refresh rate counts as a
    // match.
    if (SUCCEEDED(d3d->EnumAdapterModes(boot->adapter, format, i, &mode)) &&
        mode.Width == boot->width && mode.Height == boot->height)
      return;
  }
  // Settings made on another screen: the desktop's mode, which the display
  // shows now. The device step stores it with the settings.
  D3DDISPLAYMODE desktop{};
  const HRESULT hr = d3d->GetAdapterDisplayMode(boot->adapter, &desktop);
  if (FAILED(hr)) {
    LOG_HR(hr);  // the device then refuses the mode and says so
    return;
  }
  const D3DFORMAT desktopFormat = desktop.Format != D3DFMT_UNKNOWN ? desktop.Format : format;
  LOG_INFO("full screen : %ux%u, %s is not offered by the display; the desktop's %ux%u, %s",
           boot->width, boot->height, GetFormatName(format), desktop.Width, desktop.Height,
           GetFormatName(desktopFormat));
  // The full mode is taken over, with the format written both to the record and to
  // fullScreenFormat: InitDevice uses the first for the back buffer and the second as the device's
  // format.
  boot->width = desktop.Width;
  boot->height = desktop.Height;
  boot->refreshRate = desktop.RefreshRate;
  boot->screenFormat = static_cast<DWORD>(desktopFormat);
  *fullScreenFormat = desktopFormat;
}

HRESULT BuildFontTable(const char* folder) {
  const HRESULT hr = RegisterFontTable(folder);
  if (SUCCEEDED(hr)) return hr;
  LOG_HR(hr);
  // This one code lets the start go on: the player is warned that some characters may not show
  // properly, and S_OK is returned. Any other failure is reported and stops InitBoot.
  if (hr != static_cast<HRESULT>(0x80040202)) {
    ReportError(KP_HERE, hr);
    return hr;
  }
  // The file behind it, when one is known, as this system names it.
  std::string text = "フォントテーブルの構築に失敗しました。\n一部の文字は正常に表示できません。";
  const std::string file = DataFileFailurePath(hr);
  if (!file.empty()) text += "\nfile=\"" + DisplayPath(file.c_str()) + "\"";
  // Start-up goes on: the failure is told here and named by no later report.
  LetDataFileFailurePass();
  MessageBoxA(nullptr, text.c_str(), GetFrameworkName(), MB_OK | MB_ICONWARNING);
  return S_OK;
}

// First stage of the start. The order matters: settings before the monitor check that alters them,
// the check before the dialog, the dialog's answer before the window. On success the record and
// fullScreenFormat are ready for InitDevice.
HRESULT InitBoot(HINSTANCE instance, int showCommand, SBootSetting* boot, bool forceDialog,
                 D3DFORMAT* fullScreenFormat) {
  LOG_INFO("app initialization start.");
  // Without a seed, rand() would give the same sequence at every start.
  srand(static_cast<unsigned>(time(nullptr)));
  KP_FAIL_IF(!InitImageUtility(), E_FAIL);
  SetVariableDefinitionMemberName(g_Datapath.QueryVariableDefinitionMember());
  KP_RETURN_IF_FAILED(InitScenarioVariables());

  bool newSettings = false, newGlobal = false;
  HRESULT step = LoadSettingsFileOrReset(&newSettings);
  if (FAILED(step)) return PassFailure(step);
  step = LoadGlobalFileOrReset(&newGlobal);
  if (FAILED(step)) return PassFailure(step);
  g_settingsAreNew = newSettings;

  if (!CheckMonitor()) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  SetRunFlags(RUN_FLAG_COLOR_DEPTH);
  // Read after CheckMonitor, which may just have set the flag.
  const bool fullScreenOnly = IsFullScreenOnly();
  boot->width = boot->height = 0;
  boot->fullScreenOnly = fullScreenOnly;
  BootRecordFromSettings(boot);
  // Stored in the settings, because RunBootDialog reads it there to decide between a shown and a
  // silent dialog.
  if (forceDialog) g_GameSystemInf.SetBootDialogShown(true);
  *fullScreenFormat = static_cast<D3DFORMAT>(boot->screenFormat);

  step = RunBootDialog(instance, boot, fullScreenFormat);
  if (FAILED(step)) return PassFailure(step);

  KeepFullScreenOnly(boot, fullScreenFormat);
  // Pads are used or not for the whole run: a change in the settings takes
  // effect at the next start.
  SetUsePadThisRun(g_GameSystemInf.IsGamePadEnabled());
  PlaceWindow(newSettings);
  SetWheelSensitivity(1);
  SetWheelResetTime(1000);

  const HRESULT cursors = LoadCursors();
  KP_RETURN_IF_FAILED(cursors);
  // Not fatal: the arrow is already in place, so the player is told and the start continues.
  if (cursors == 1) {
    LOG_ERROR_HERE();
    MessageBoxA(nullptr,
                "カーソルを読み込めませんでした。\n一部のカーソルは代替カーソルが使用されます。",
                GetFrameworkName(), MB_OK | MB_ICONWARNING);
  }
  HICON icon = g_Datapath.LoadIcon();
  KP_FAIL_IF(!RegisterMainWindowClass(instance, icon), E_FAIL);
  KP_FAIL_IF(!CreateMainWindow(instance, showCommand), E_FAIL);
  // ES_CONTINUOUS keeps the state in force until the next such call; used alone it lets the
  // display sleep as usual.
  SetThreadExecutionState(g_GameSystemInf.IsKeepDisplayOn() ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED
                                                            : ES_CONTINUOUS);
  SetForegroundWindow(GetMainWindow());
  LOG_INFO("window was created.\n");

  const char* hd = GetStartupState().hdDataFolder;
  HRESULT hr = InitUserDefinedChars(hd);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return hr;
  }
  hr = BuildFontTable(hd);
  if (FAILED(hr)) return hr;
  g_direct3D = CreateDirect3D();
  // The caller gets only E_FAIL, so the reason is recorded here as the exit error.
  if (!g_direct3D) {
    ExitErrorReprot(KP_HERE, EXIT_ERROR_D3D_INIT, EXIT_ERROR_TYPE_PLAIN, 0);
    return E_FAIL;
  }
  KeepOfferedFullScreenMode(g_direct3D, boot, fullScreenFormat);
  (void)kAcceleratorId;  // the main window loads its accelerator table itself
  return S_OK;
}

// The identifier of the adapter the device runs on.
static void LogAdapterIdentifier(UINT adapter) {
  D3DADAPTER_IDENTIFIER9 id{};
  if (SUCCEEDED(g_direct3D->GetAdapterIdentifier(adapter, 0, &id))) {
    const BYTE* g = reinterpret_cast<const BYTE*>(&id.DeviceIdentifier);
    // The driver version is one 64-bit number printed as four 16-bit parts: a high half of
    // 0x00060001 starts the text with 6.1.
    LOG_INFO(
        "AdapterIdentifier :\n  Driver=\"%s\"\n  Description=\"%s\"\n  DeviceName=\"%s\"\n"
        "  DriverVersion=%u.%u.%u.%u\n  VendorId=0x%08x\n  DeviceId=0x%08x\n"
        "  SubSysId=0x%08x\n  Revision=0x%08x\n"
        "  DeviceIdentifier={%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n"
        "  WHQLLevel=0x%08x\n",
        id.Driver, id.Description, id.DeviceName,
        static_cast<unsigned>(id.DriverVersion.u.HighPart >> 16),
        static_cast<unsigned>(id.DriverVersion.u.HighPart & 0xFFFF),
        static_cast<unsigned>(id.DriverVersion.u.LowPart >> 16),
        static_cast<unsigned>(id.DriverVersion.u.LowPart & 0xFFFF), id.VendorId, id.DeviceId,
        id.SubSysId, id.Revision,
        g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<DWORD>(g[3]) << 24), g[4] | (g[5] << 8),
        g[6] | (g[7] << 8), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15], id.WHQLLevel);
  }
}

// Second stage: relies on the window, the Direct3D object and the record left by InitBoot. A
// failure returns at once and leaves what was already set up in place.
HRESULT InitDevice(SBootSetting* boot, D3DFORMAT fullScreenFormat) {
  SWindowStyle styles[2];
  KP_FAIL_IF(!GetWindowStyles(styles), E_FAIL);
  g_Graphics.SetWindowStyles(0, &styles[0]);
  g_Graphics.SetWindowStyles(1, &styles[1]);
  const bool windowed = boot->screenFormat == 0;
  HWND window = GetMainWindow();
  g_Graphics.ApplyWindowStyle(window, windowed ? 0 : 1, windowed ? 1024 : boot->width,
                              windowed ? 576 : boot->height, true);
  // In full screen SWP_NOMOVE leaves the window where it is, and the stored place stays in the
  // settings for a windowed start.
  SetWindowPos(window, nullptr, g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop(), 0,
               0, SWP_NOSIZE | SWP_NOZORDER | (windowed ? 0 : SWP_NOMOVE));
  UpdateWindow(window);
  SetFocus(window);
  KP_RETURN_IF_FAILED(InitInput());

  D3DFORMAT deviceFormat = fullScreenFormat;
  // A window shares the desktop's format, so that format is asked for here; full screen uses the
  // one settled by InitBoot.
  if (windowed) {
    g_GameSystemInf.SetWindowed(true);
    D3DDISPLAYMODE desktop{};
    KP_RETURN_IF_FAILED(g_bootLibrary.displayMode(&desktop, BootLogCallback, nullptr));
    deviceFormat = desktop.Format;
  } else {
    g_GameSystemInf.SetWindowed(false);
  }
  LOG_INFO("BootMode : adapter=%u, type=%u, screen=%u, texture=%u", boot->adapter, boot->deviceType,
           boot->screenFormat, boot->textureFormat);
  ApplyVirtualScreenMarkerFiles(GetStartupState().installFolder);

  D3DPRESENT_PARAMETERS params{};
  params.Windowed = windowed ? TRUE : FALSE;
  // Format 0 is D3DFMT_UNKNOWN, which for a windowed device means the current display format.
  params.BackBufferFormat = static_cast<D3DFORMAT>(boot->screenFormat);
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  // SetDialogBoxMode further down needs a lockable back buffer.
  params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  const DWORD behaviour =
      D3DCREATE_MULTITHREADED |
      (boot->hardwareTnL ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  // The mode the device is made for (without a device the reset only takes
  // the mode): a full-screen start gets its full-screen back buffer.
  const HRESULT modeChosen = g_Graphics.Reset(windowed ? 0 : 1, false);
  // KP_E_NO_WORK is expected here, as no device exists yet; any other failure ends the start.
  if (FAILED(modeChosen) && modeChosen != KP_E_NO_WORK) return LOG_HR(modeChosen);
  g_Graphics.SetWindowPosition(g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop());
  // Set before the device is created, so that they are in place from the first loss on.
  g_Graphics.SetDeviceCallbacks(LostCallback, ResetCallback, 0);
  InstallVirtualScreen(&g_Graphics);
  HRESULT hr = g_Graphics.CreateDevice(
      g_direct3D, boot->adapter, static_cast<D3DDEVTYPE>(boot->deviceType), window, behaviour,
      &params, deviceFormat, static_cast<D3DFORMAT>(boot->textureFormat),
      static_cast<D3DTEXTUREFILTERTYPE>(boot->textureFilter), boot->width, boot->height, 1024, 768,
      boot->mipmap);
  if (FAILED(hr)) {
    // One result code is told to the player as a problem of the screen mode, the others as a
    // problem of the device; both carry the code itself.
    ExitErrorReprot(
        KP_HERE,
        hr == static_cast<HRESULT>(0x8876086A) ? EXIT_ERROR_D3D_MODE : EXIT_ERROR_D3D_DEVICE,
        EXIT_ERROR_TYPE_HR, static_cast<DWORD>(hr));
    return LOG_HR(hr);
  }
  // The adapter's names come from the device's own context: logged now that
  // it exists.
  LogVideoSpec();
  LogAdapterIdentifier(boot->adapter);
  SetupLetterbox(windowed, boot->width, boot->height, 1024, 576, windowed ? 1024 : boot->width,
                 windowed ? 768 : boot->height);
  if (g_Graphics.IsDeviceThread() && IsVirtualScreenInUse() && g_Graphics.GetDevice())
    KP_RETURN_IF_FAILED(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576));
  char size[64] = "";
  const UINT memory = g_Graphics.GetAvailableTextureMem();
  FormatByteSize(size, sizeof size, memory);
  LOG_INFO("AvailableTextureMem : %sB ( %u byte )", size, memory);
  // Lets ordinary GDI dialogs appear over a full-screen device. A refusal is only logged.
  hr = g_Graphics.GetDevice() ? g_Graphics.GetDevice()->SetDialogBoxMode(TRUE) : E_POINTER;
  LOG_INFO("SetDialogBoxMode : hr=0x%08x\n", static_cast<unsigned>(hr));
  // Done only now that the device exists, so a mode that could not be started does not replace the
  // earlier settings.
  BootRecordToSettings(boot);

  KP_FAIL_IF(!InitRootControl(), E_FAIL);
  const DWORD started = g_ThreadWorker.StartWorkerThread(window, 0x8002);
  // The worker reports an error code, with 0 for success, so it is converted before it is returned
  // as an HRESULT.
  if (started != 0) return LOG_HR(ErrorCodeToHResult(started));
  auto* controller = new (std::nothrow) CTaskController;
  KP_FAIL_IF(!controller, E_OUTOFMEMORY);
  // Registered before Init; from here on the device callbacks find it and pass losses and resets
  // to the tasks.
  SetTaskController(controller);
  // Drops the device object of an earlier call; on the first call the pointer is null and delete
  // does nothing.
  delete g_taskDevice;
  g_taskDevice = new CGraphicsTaskDevice(&g_Graphics);
  KP_FAIL_IF(!controller->Init(GetUiRootControl(), g_taskDevice), E_FAIL);
  KP_RETURN_IF_FAILED(InitLocalSaveData());
  KP_RETURN_IF_FAILED(InitAutoSaveRing());
  KP_FAIL_IF(!SoundStartup(window), E_FAIL);
  KP_FAIL_IF(!LoadStaticSe(), E_FAIL);
  KP_RETURN_IF_FAILED(AdvSound::StartVoicePlaybackFade());
  // The main window's timer starts last, after each step above has succeeded.
  SetTimer(window, MAIN_WINDOW_TIMER, MAIN_WINDOW_TIMER_PERIOD, nullptr);
  return S_OK;
}

// The controller was given this object in InitDevice, so it has to be done with it before this
// call. Clearing the pointer makes a second call do nothing.
void ReleaseTaskDevice() {
  delete g_taskDevice;
  g_taskDevice = nullptr;
}
