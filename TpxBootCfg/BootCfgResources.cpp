// The library's resources: the start-up dialog (101) and its icon (1).
#include <array>
#include <cstdint>

#include "ProductLib/BmpResource.h"
#include "TpxBootCfg/BootCfgDlgIds.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/DialogTemplate.h"
#include "win32/Win32Module.h"

namespace {

// The control rows below build on these two bits; without WS_VISIBLE a control would be created
// hidden.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFT;
constexpr DWORD kDropDown = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// LBS_HASSTRINGS is left out, so these boxes hold one data value per item and the owner has to
// paint the text. LBS_NOINTEGRALHEIGHT keeps the template's height instead of trimming it to whole
// rows.
constexpr DWORD kSizeList = kChild | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                            LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL;
constexpr DWORD kStaticEdge = 0x00020000u;  // WS_EX_STATICEDGE
constexpr DWORD kBitmap = 0x0000000Eu;      // SS_BITMAP

using namespace tpxbootcfg;

// Row order is also tab order, and a label's mnemonic moves the focus to the next control that can
// take it, so a label must stay directly ahead of its list. CBS_SORT orders the window modes by
// text, so an entry's position there need not be its order of insertion.
constexpr KP_DLGITEM kItems[] = {
    {WC_STATICA, "デバイス(&D) :", kIdAdapterLabel, kLabel, 0, 120, 5, 36, 8},
    {WC_COMBOBOXA, nullptr, kIdAdapters, kDropDown, 0, 120, 16, 235, 71},
    {WC_STATICA, "表示モード(&I)", -1, kLabel, 0, 120, 34, 44, 8},
    {WC_COMBOBOXA, nullptr, kIdWindowModes, kDropDown | CBS_SORT, 0, 120, 44, 84, 55},
    {WC_STATICA, "タイプ(&T)", -1, kLabel, 0, 209, 33, 28, 8},
    {WC_COMBOBOXA, nullptr, kIdDeviceTypes, kDropDown, 0, 209, 44, 56, 55},
    {WC_STATICA, "テクスチャフィルタ(&X)", -1, kLabel, 0, 271, 34, 62, 8},
    {WC_COMBOBOXA, nullptr, kIdFilters, kDropDown, 0, 271, 44, 84, 77},
    {WC_STATICA, "色数(&C)", -1, kLabel, 0, 121, 65, 27, 8},
    {WC_COMBOBOXA, nullptr, kIdColorFormats, kDropDown, 0, 121, 76, 153, 71},
    {WC_STATICA, "フルスクリーン時のサイズ(&S)", -1, kLabel, 0, 121, 98, 85, 8},
    {WC_LISTBOXA, nullptr, kIdSizes, kSizeList, kStaticEdge, 121, 109, 115, 53},
    {WC_STATICA, "その他(&O)", -1, kLabel, 0, 242, 98, 32, 8},
    {WC_LISTBOXA, nullptr, kIdOptions, kSizeList | LBS_WANTKEYBOARDINPUT, kStaticEdge, 241, 109,
     114, 53},
    {WC_STATICA, nullptr, -1, kChild | SS_ETCHEDHORZ, 0, 120, 168, 235, 1},
    {WC_BUTTONA, "次回以降このダイアログを表示しない(&W)", kIdDontShowAgain,
     kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 120, 179, 143, 10},
    {WC_BUTTONA, "環境設定(&E)", kIdSettings, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 296, 174, 59,
     16},
    {WC_STATICA, nullptr, -1, kChild | SS_ETCHEDHORZ, 0, 5, 192, 350, 1},
    {WC_BUTTONA, "ゲームを起動する", kIdStart, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 144, 199,
     74, 16},
    {WC_BUTTONA, "終了する", kIdQuit, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 296, 199, 59, 16},
    {WC_STATICA, nullptr, kIdPicture, kChild | kBitmap, WS_EX_CLIENTEDGE, 5, 5, 17, 15},
};

// Sizes are in dialog units, which scale with the font named here. The right-hand column ends at
// 120 + 235 = 355, leaving a margin of 7 of the 362 units. The item count is taken from the array,
// so it follows added rows.
constexpr KP_DLGTEMPLATE kStartupDialog = {
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    0,
    0,
    0,
    362,
    220,
    "TpxBootCfg",
    "MS Shell Dlg",
    8,
    kItems,
    static_cast<UINT>(std::size(kItems)),
};

// Icon: 64 x 64: a dark screen in a grey frame on a stand, loaded at the size
// asked for.
constexpr auto kIcon = kpres::MakeBmp<64, 64>([](int x, int y) -> uint32_t {
  // The screen spans x 4 to 59 and y 8 to 45 with a frame 4 pixels thick: (5, 20) is grey, (30,
  // 20) is dark.
  if (x >= 4 && x < 60 && y >= 8 && y < 46) {
    const bool frame = x < 8 || x >= 56 || y < 12 || y >= 42;
    return frame ? 0xFF9AA0A6u : 0xFF1A2A5Au;
  }
  // The neck starts at y 46, right below the screen, and the foot at y 54, so the parts join
  // without a gap.
  if ((x >= 28 && x < 36 && y >= 46 && y < 54) || (x >= 18 && x < 46 && y >= 54 && y < 58))
    return 0xFF6B7075u;
  return 0;  // transparent
});

}  // namespace

// The array carries no count; the all-zero row marks its end and has to stay last.
extern "C" __attribute__((visibility("default"))) const KP_RESOURCE_ENTRY KpResourceTable[] = {
    {14, 1, kIcon.data(), static_cast<DWORD>(kIcon.size())},  // RT_GROUP_ICON
    KP_DIALOG_RESOURCE(tpxbootcfg::kStartupDialogId, kStartupDialog),
    {0, 0, nullptr, 0},
};
