/*
 * Judges a Direct3D 9 device's capabilities and runs the dialog in which the player chooses
 * device, screen mode, colour, filter and options before the game starts. Run hands the object to
 * DialogProc through the dialog's user data, and OnInit lists the devices and restores the choices
 * stored in the SBootSettingBlock. Each list depends on those before it, so a change refills the
 * later ones and then tests whether OK may be pressed. The members hold the choices meanwhile;
 * only OnOk writes them to the block. A separate task procedure opens the settings sheet from the
 * task tree.
 */
#include "Common/SystemOption/BootSetting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/CommonControls.h"
#include "dialogs/Dialog.h"
#include "win32/Win32Module.h"
#include "window/MessageBox.h"

// Runs through all the checks instead of stopping at the first, so the log names each shortfall.
// Blend stages, stream stride and StretchRect from textures are only logged; the others make the
// device unusable.
bool CheckDeviceCaps(const D3DCAPS9& caps) {
  bool usable = true;
  if (!(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP)) {
    LOG_WARNING("no support : D3DPMISCCAPS_BLENDOP");
    usable = false;
  }
  if (caps.MaxTextureWidth < 1024) {
    LOG_WARNING("no support : MaxTextureWidth 1024");
    usable = false;
  }
  if (caps.MaxTextureHeight < 1024) {
    LOG_WARNING("no support : MaxTextureHeight 1024");
    usable = false;
  }
  if (caps.MaxTextureBlendStages < 2) LOG_WARNING("no support : MaxTextureBlendStages 2");
  if (caps.MaxStreams == 0) {
    LOG_WARNING("no support : MaxStreams 1");
    LOG_ERROR("ディスプレイアダプタのドライバが DirectX9 に対応していない可能性があります。");
    usable = false;
  }
  if (caps.MaxStreamStride < 128) LOG_WARNING("no support : MaxStreamStride 128");
  if (caps.NumSimultaneousRTs == 0) {
    LOG_WARNING("no support : NumSimultaneousRTs 1");
    usable = false;
  }
  if (!(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
    LOG_ERROR("no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES");
  return usable;
}

// --- the start-up settings dialog ------------------------------------------------------------

namespace {

constexpr char kNotSelectable[] = "選択不可";

struct STip {
  int id;
  const char* text;
};
// OnInit looks up the control of each id and attaches the text to it as a tooltip.
constexpr STip kTips[] = {
    {kIdBootDevice, "使用するデバイスです。"},
    {kIdBootDeviceType,
     "デバイスの基本動作タイプです。\n\n【HAL】\nハードウェアを使用して描画（レンダリング）します。"
     "高速に描画できます。\n\n【REF】\nソフトウェアを使用して描画（レンダリング）します。"
     "非常に低速に動作します。"},
    {kIdBootScreenMode, "ゲーム画面の表示方法です。"},
    {kIdBootColor, "テクスチャの色数です。"},
    {kIdBootFilter,
     "テクスチャを滑らかに表示する方法です。\n\n【なし】\n何もせずにそのまま表示します。最も高速です。"
     "\n\n【バイリニア】\n綺麗に表示します。\n\n【異方性フィルタ】\n更に綺麗に表示します。"
     "倍率が大きいほど精度が増します。"},
    {kIdBootHardwareTnL,
     "ハードウェアを使用して頂点処理と光源処理を行います。\nこの機能を使用すると描画速度が向上します。"
     "\n※正常に描画できない場合はこのチェックをはずしてください。"},
    {kIdBootPixelShader,
     "ピクセルシェーダを使用します。\n※正常に描画できない場合はこのチェックをはずしてください。"},
    {kIdBootVertexShader,
     "バーテックスシェーダを使用します。\n※正常に描画できない場合はこのチェックをはずしてください。"},
    {kIdBootMipmap,
     "テクスチャミップマップを使用します。\nこの機能を使用すると、テクスチャの見た目が滑らかになります。"
     "\n※より多くのビデオメモリが必要になります。\n※正常に描画できない場合はこのチェックをはずしてください。"},
    {kIdBootVSync,
     "垂直同期を行って描画します。\nちらつきが抑えられますが、フレームレートがモニタの\n"
     "リフレッシュレートに依存することになります。"},
    {kIdBootIgnoreCaps, "デバッグ用です。\nデバイス能力を無視して、強制的にゲームを動作させます。"},
    {kIdBootDontShow,
     "次回の起動時から、起動設定を表示せずに同じ設定でゲームを起動するようにします。"},
};

LRESULT Combo(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

void AddItem(HWND dialog, int id, const char* text, DWORD data) {
  // Uses the index the list returns, so the data reaches the right item wherever the list placed
  // it. A negative index means that nothing was added.
  const LRESULT index = Combo(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (index >= 0) Combo(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

// Empties the list and enables it again.
void ResetList(HWND dialog, int id) {
  Combo(dialog, id, CB_RESETCONTENT);
  // Needed because MarkNotSelectable may have disabled the list on an earlier fill.
  EnableWindow(GetDlgItem(dialog, id), TRUE);
}

// A list with nothing to offer: disabled with one item of data 0.
void MarkNotSelectable(HWND dialog, int id) {
  AddItem(dialog, id, kNotSelectable, 0);
  Combo(dialog, id, CB_SETCURSEL, 0);
  EnableWindow(GetDlgItem(dialog, id), FALSE);
}

// Selects the item whose data is the wanted value; else item 0 (false).
bool SelectByData(HWND dialog, int id, DWORD wanted) {
  const LRESULT count = Combo(dialog, id, CB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<DWORD>(Combo(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(i))) == wanted) {
      Combo(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(i));
      return true;
    }
  }
  Combo(dialog, id, CB_SETCURSEL, 0);
  return false;
}

// Enables the option; a disabled one is also unchecked.
void EnableOption(HWND dialog, int id, bool enabled) {
  // Enabling does not bring a check mark back: an option switched off by a change of device type
  // stays off until the player checks it again.
  EnableWindow(GetDlgItem(dialog, id), enabled ? TRUE : FALSE);
  if (!enabled) SetDlgItemCheck(dialog, id, 0);
}

bool Checked(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) && IsDlgItemChecked(dialog, id);
}

}  // namespace

// The pointers are kept as given, so the Direct3D object, the block and the centre point must stay
// valid until Run returns.
CBootSetting::CBootSetting(IDirect3D9* d3d, SBootSettingBlock* block, POINT* centre, HBITMAP bitmap)
    : m_d3d(d3d), m_block(block), m_centre(centre), m_bitmap(bitmap) {}

// Blocks until the dialog closes and returns IDOK or IDCANCEL. It returns -1 without a Direct3D
// object or a block, the same value DialogBoxParamA gives when it cannot make the dialog.
INT_PTR CBootSetting::Run(HINSTANCE instance, HWND parent) {
  KP_FAIL_IF(!m_d3d || !m_block, -1);
  if (!instance) instance = GetModuleHandleA(nullptr);
  return DialogBoxParamA(instance, MAKEINTRESOURCEA(kBootSettingDialogId), parent, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CBootSetting::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CBootSetting*>(lParam);
    // Stored before OnInit, so that messages sent while the controls are being filled already find
    // the object.
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    if (self && !self->OnInit(dialog)) EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* self = reinterpret_cast<CBootSetting*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; no object is stored yet
  // and they go to the default handling.
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND: self->OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_DESTROY:
      // Both handles are cleared with the window, since the object may outlive the dialog.
      if (self->m_tooltip) DestroyWindow(self->m_tooltip);
      self->m_tooltip = nullptr;
      self->m_dialog = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

bool CBootSetting::OnInit(HWND dialog) {
  m_dialog = dialog;
  CenterWindowOnParent(dialog);
  if (m_bitmap) {
    SendDlgItemMessageA(dialog, kIdBootPicture, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(m_bitmap));
    ShowWindow(GetDlgItem(dialog, kIdBootPicture), SW_SHOW);
  }
  // The hidden box still takes part: SelectPrevious sets it from the block and OnOk reads it back,
  // which carries the stored vsync value through.
  ShowWindow(GetDlgItem(dialog, kIdBootVSync), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kIdBootMultiMonitorNote), SW_HIDE);
  // The player cannot change the device here; SelectPrevious picks it by name.
  EnableWindow(GetDlgItem(dialog, kIdBootDevice), FALSE);
  EnableWindow(GetDlgItem(dialog, kIdBootDeviceLabel), FALSE);
  m_tooltip = CreateTooltipWindow(GetModuleHandleA(nullptr), dialog);
  for (const STip& tip : kTips) AddTooltip(m_tooltip, GetDlgItem(dialog, tip.id), tip.text);

  KP_LOG_IF_FAILED(
      m_devices.Build(m_d3d, 0, 0, m_pixelShaderVersion, m_vertexShaderVersion, nullptr, 0));
  // A failed build is only logged, so the count decides whether there is anything to offer.
  // Returning false makes DialogProc close the dialog with IDCANCEL.
  if (m_devices.GetCount() == 0) {
    LOG_ERROR("error");
    MessageBoxA(dialog,
                "利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
                "アプリケーションを終了します。",
                GetFrameworkName(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return false;
  }
  // Starting values only: as the lists are filled, Reselect replaces each one that is no longer
  // offered.
  m_deviceType = m_block->deviceType;
  m_screenFormat = m_block->screenFormat;
  m_colorFormat = m_block->textureFormat;
  m_filter = m_block->textureFilter;
  m_showBootDialog = g_GameSystemInf.IsBootDialogShown();
  // The item data is the index into m_devices, the same number m_deviceIndex holds.
  for (DWORD i = 0; i < m_devices.GetCount(); ++i)
    AddItem(dialog, kIdBootDevice, m_devices.GetDevice(i)->GetIdentifier().Description, i);
  Combo(dialog, kIdBootDevice, CB_SETCURSEL, 0);
  m_deviceIndex = 0;
  SelectPrevious();

  char caption[256];
  snprintf(caption, sizeof caption, "%s - 起動設定", GetFrameworkName());
  SetWindowTextA(dialog, caption);
  UpdateOk();
  // The setting asks for no dialog: the choice is taken as if OK was pressed.
  if (!m_showBootDialog) OnOk();
  return true;
}

// Looked up on each call because m_deviceIndex may change; callers have to expect null.
CDeviceInfo* CBootSetting::Device() { return m_devices.GetDevice(m_deviceIndex); }

DWORD CBootSetting::Selected(int id) const {
  const LRESULT index = Combo(m_dialog, id, CB_GETCURSEL);
  // No selection reads as 0, the same as the item of a list marked not selectable.
  if (index < 0) return 0;
  return static_cast<DWORD>(Combo(m_dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

// Carries a choice over a refill. If the list still offers it, it stays selected and the result is
// true; otherwise the first item is taken. With a choice of 5 and items of data 0 and 1, item 0 is
// selected, the choice becomes 0 and the result is false. An empty list is disabled and also gives
// 0 and false.
bool CBootSetting::Reselect(int id, DWORD* choice) {
  if (Combo(m_dialog, id, CB_GETCOUNT) <= 0) {
    MarkNotSelectable(m_dialog, id);
    *choice = 0;
    return false;
  }
  const bool kept = SelectByData(m_dialog, id, *choice);
  *choice = Selected(id);
  return kept;
}

bool CBootSetting::FillDeviceTypes() {
  ResetList(m_dialog, kIdBootDeviceType);
  CDeviceInfo* device = Device();
  // HAL goes in before REF, so it is what Reselect falls back to when the stored type is not
  // offered.
  if (device && device->IsHalUsable()) AddItem(m_dialog, kIdBootDeviceType, "HAL", D3DDEVTYPE_HAL);
  if (device && device->IsRefUsable()) AddItem(m_dialog, kIdBootDeviceType, "REF", D3DDEVTYPE_REF);
  return Reselect(kIdBootDeviceType, &m_deviceType);
}

// Depends on the chosen device type, so it must run after FillDeviceTypes. Hardware vertex
// processing is offered for HAL alone.
void CBootSetting::FillOptions() {
  CDeviceInfo* device = Device();
  const DWORD type = ChosenType();
  EnableOption(m_dialog, kIdBootHardwareTnL,
               device && type == D3DDEVTYPE_HAL && device->IsHardwareTnL());
  EnableOption(m_dialog, kIdBootPixelShader, device && device->IsPixelShaderOK(type));
  EnableOption(m_dialog, kIdBootVertexShader, device && device->IsVertexShaderOK(type));
  EnableOption(m_dialog, kIdBootMipmap, device && device->IsMipmapOK(type));
}

bool CBootSetting::FillScreenModes() {
  ResetList(m_dialog, kIdBootScreenMode);
  CDeviceInfo* device = Device();
  // Data 0 stands for a window; full-screen items carry their display format. FillColors and
  // IsValid rely on that 0.
  if (!m_block->fullScreenOnly) AddItem(m_dialog, kIdBootScreenMode, "ウィンドウ", 0);
  const DWORD count = device ? device->GetModeCount(ChosenType()) : 0;
  for (DWORD i = 0; i < count; ++i) {
    const CDeviceModeInfo* mode = device->GetModeInfo(ChosenType(), i);
    if (!mode) continue;
    char text[128];
    snprintf(text, sizeof text, "フルスクリーン %s", GetFormatName(mode->GetDisplayFormat()));
    AddItem(m_dialog, kIdBootScreenMode, text, static_cast<DWORD>(mode->GetDisplayFormat()));
  }
  return Reselect(kIdBootScreenMode, &m_screenFormat);
}

bool CBootSetting::FillColors() {
  ResetList(m_dialog, kIdBootColor);
  CDeviceInfo* device = Device();
  // A window shares the desktop's format, so its colours are looked up under that one.
  const D3DFORMAT display = m_screenFormat ? static_cast<D3DFORMAT>(m_screenFormat)
                                           : (device ? device->GetDesktopFormat() : D3DFMT_UNKNOWN);
  // If the device has no mode with this format, no colours are added. Reselect then sets the
  // colour to 0, and IsValid refuses it, which disables OK.
  const int index = device ? device->FindDisplayFormat(ChosenType(), display) : -1;
  const CDeviceModeInfo* mode =
      index >= 0 ? device->GetModeInfo(ChosenType(), static_cast<DWORD>(index)) : nullptr;
  const DWORD count = mode ? mode->GetTextureFormatCount() : 0;
  for (DWORD i = 0; i < count; ++i) {
    const D3DFORMAT format = mode->GetTextureFormat(i);
    AddItem(m_dialog, kIdBootColor, GetFormatName(format), static_cast<DWORD>(format));
  }
  return Reselect(kIdBootColor, &m_colorFormat);
}

bool CBootSetting::FillFilters() {
  ResetList(m_dialog, kIdBootFilter);
  CDeviceInfo* device = Device();
  for (DWORD filter = 0; device && filter < 7; ++filter) {
    // HAL and REF have separate support tables, so the same filter number may be offered for one
    // type and not for the other.
    const bool supported = ChosenType() == D3DDEVTYPE_HAL ? device->IsHalFilterSupported(filter)
                                                          : device->IsRefFilterSupported(filter);
    if (supported) AddItem(m_dialog, kIdBootFilter, GetFilterName(filter), filter);
  }
  return Reselect(kIdBootFilter, &m_filter);
}

// Restores the block's choices in dependency order: each fill reads what the one before it
// selected. The result is kept in m_keptPrevious, which is true only if the device and all four
// lists could take their old value.
void CBootSetting::SelectPrevious() {
  bool kept = false;
  for (DWORD i = 0; i < m_devices.GetCount(); ++i) {
    // Matched by description and not by stored index. The first of several equal names wins, and
    // without a match device 0 stays selected.
    if (strcmp(m_devices.GetDevice(i)->GetIdentifier().Description, m_block->deviceName) == 0) {
      Combo(m_dialog, kIdBootDevice, CB_SETCURSEL, i);
      m_deviceIndex = i;
      kept = true;
      break;
    }
  }
  // The fill stands left of && so that it runs even when an earlier choice was already lost.
  kept = FillDeviceTypes() && kept;
  FillOptions();
  kept = FillScreenModes() && kept;
  kept = FillColors() && kept;
  kept = FillFilters() && kept;
  const struct {
    int id;
    bool on;
  } options[] = {{kIdBootHardwareTnL, m_block->hardwareTnL},
                 {kIdBootVSync, m_block->vsync},
                 {kIdBootPixelShader, m_block->pixelShader},
                 {kIdBootVertexShader, m_block->vertexShader},
                 {kIdBootMipmap, m_block->mipmap}};
  // Has to follow FillOptions, which decides what is enabled; a stored option that this device
  // cannot offer is left unchecked.
  for (const auto& option : options)
    SetDlgItemCheck(m_dialog, option.id,
                    option.on && IsWindowEnabled(GetDlgItem(m_dialog, option.id)) ? 1 : 0);
  m_keptPrevious = kept;
  LOG_INFO("%s", kept ? "前回と同じ設定を選択しました。\n" : "新しい設定を選択しました。\n");
}

bool CBootSetting::IsValid() {
  // Colour 0 means that the colour list had nothing to offer.
  if (m_colorFormat == 0) return false;
  CDeviceInfo* device = Device();
  if (!device) return false;
  const UINT adapter = static_cast<UINT>(device->GetAdapterOrdinal());
  D3DFORMAT display = static_cast<D3DFORMAT>(m_screenFormat);
  D3DFORMAT backBuffer = display;
  const bool windowed = m_screenFormat == 0;
  // For a window Direct3D is asked about the adapter's current display format, and an unknown back
  // buffer format means the same one. In full screen the chosen format serves for both.
  if (windowed) {
    D3DDISPLAYMODE current{};
    if (FAILED(m_d3d->GetAdapterDisplayMode(adapter, &current))) return false;
    display = current.Format;
    backBuffer = D3DFMT_UNKNOWN;
  }
  return m_d3d->CheckDeviceType(adapter, static_cast<D3DDEVTYPE>(m_deviceType), display, backBuffer,
                                windowed ? TRUE : FALSE) == S_OK;
}

void CBootSetting::UpdateOk() {
  // Called after each refill, so OK can be pressed only while Direct3D accepts the combination.
  EnableWindow(GetDlgItem(m_dialog, IDOK), IsValid() ? TRUE : FALSE);
}

void CBootSetting::OnCommand(int id, int code) {
  if (code == CBN_SELCHANGE) {
    // A list refills those after it: device, type (and the options), screen
    // mode, colour, filter.
    static constexpr int kOrder[] = {kIdBootDevice, kIdBootDeviceType, kIdBootScreenMode,
                                     kIdBootColor, kIdBootFilter};
    // Parallel to kOrder: the position found for the control id selects the member to update, so
    // both arrays must change together.
    DWORD* const choices[] = {&m_deviceIndex, &m_deviceType, &m_screenFormat, &m_colorFormat,
                              &m_filter};
    const int level =
        static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), id) - std::begin(kOrder));
    // A control outside kOrder gives level 5 and is ignored.
    if (level >= static_cast<int>(std::size(kOrder))) return;
    *choices[level] = Selected(id);
    // A new screen mode is level 2: colours and filters are refilled, while the device types,
    // options and modes stay. A new filter is level 4 and refills nothing.
    if (level < 1) FillDeviceTypes();
    if (level < 2) {
      FillOptions();
      FillScreenModes();
    }
    if (level < 3) FillColors();
    if (level < 4) FillFilters();
    UpdateOk();
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDOK: OnOk(); break;
    case IDCANCEL: EndDialog(m_dialog, IDCANCEL); break;
    case kIdBootSettings: OpenSettingsPropertySheet(m_dialog, nullptr, nullptr, true, true); break;
    default: break;
  }
}

// Copies the choices into the block and closes the dialog with IDOK. OnInit calls it too when the
// dialog is not to be shown, so it must work without any input from the player.
void CBootSetting::OnOk() {
  if (!IsValid()) {
    MessageBoxA(m_dialog, "指定されたモードで起動することはできません。", nullptr,
                MB_OK | MB_ICONWARNING);
    // The stored choices cannot be used, so the dialog stays open and is asked for again at the
    // next start, even if the player had switched it off.
    g_GameSystemInf.SetBootDialogShown(true);
    return;
  }
  CDeviceInfo* device = Device();
  const UINT adapter = static_cast<UINT>(device->GetAdapterOrdinal());
  D3DDISPLAYMODE desktop{};
  // A failure is only logged; the desktop size and refresh rate are then stored as 0.
  KP_LOG_IF_FAILED(m_d3d->GetAdapterDisplayMode(adapter, &desktop));
  m_block->deviceIndex = adapter;
  snprintf(m_block->deviceName, sizeof m_block->deviceName, "%s",
           device->GetIdentifier().Description);
  m_block->desktopWidth = desktop.Width;
  m_block->desktopHeight = desktop.Height;
  m_block->desktopRefresh = desktop.RefreshRate;
  m_block->deviceType = m_deviceType;
  m_block->screenFormat = m_screenFormat;
  m_block->textureFormat = m_colorFormat;
  // The filter list is a choice like the others: it is kept with them.
  m_block->textureFilter = m_filter;
  // Checked also asks whether the box is enabled, so an option the device cannot offer is never
  // stored as on.
  m_block->hardwareTnL = Checked(m_dialog, kIdBootHardwareTnL);
  m_block->vsync = IsDlgItemChecked(m_dialog, kIdBootVSync);
  m_block->pixelShader = Checked(m_dialog, kIdBootPixelShader);
  m_block->vertexShader = Checked(m_dialog, kIdBootVertexShader);
  m_block->mipmap = Checked(m_dialog, kIdBootMipmap);
  // Reports where the dialog stood when it was accepted; the caller may pass null if it does not
  // need the position.
  if (m_centre) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(m_dialog, &placement)) {
      const RECT& r = placement.rcNormalPosition;
      // Rounds an odd size up to an even one before halving: a left edge of 100 and a width of 401
      // give 402 and a centre of 301, while a width of 400 stays 400.
      const LONG width = (r.right - r.left + 1) & ~1L;
      const LONG height = (r.bottom - r.top + 1) & ~1L;
      m_centre->x = r.left + width / 2;
      m_centre->y = r.top + height / 2;
    }
  }
  // A dialog that was accepted unseen leaves the setting alone, because its box was never offered
  // to the player.
  if (m_showBootDialog)
    g_GameSystemInf.SetBootDialogShown(!IsDlgItemChecked(m_dialog, kIdBootDontShow));
  EndDialog(m_dialog, IDOK);
}

// --- the settings sheet from the task tree -----------------------------------------------------

TaskResult OpenSettingsSheetTask(CTaskInfo* task) {
  OpenSettingsPropertySheet(GetMainWindow(), nullptr, nullptr, false, true);
  // Replaces this procedure, so the next run of the task does not open the sheet a second time.
  SetTaskProcedure(task, TaskReturnToSaved, StopTaskAndDeleteWork);
  return TaskResult::Continue;
}
