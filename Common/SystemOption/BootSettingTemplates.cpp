// The start-up settings dialog's templates: 205 and its variant 217 (the same
// controls and a list box).
#include <iterator>

#include "Common/SystemOption/BootSetting.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/CommonControls.h"

namespace {

// Lays out the start-up settings dialog as constant data; nothing here runs by itself. One macro
// lists the shared controls, two arrays expand it, and the two exported templates point at those
// arrays, so both dialogs keep the same ids, texts and positions. The style constants decide how a
// kind of control behaves and whether it starts visible. A change to a shared control belongs in
// the macro, while a control for variant 217 alone goes into the second array.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Labels carry no WS_TABSTOP because a static control takes no input. The letter after "&" in a
// label moves the focus to the next control that can take it, so a label has to stay directly
// before its combo box in the list.
constexpr DWORD kLabel = kChild | SS_LEFT;
// CBS_DROPDOWNLIST lets the user pick an entry but not type one. For such a box the last number of
// an entry covers the opened list as well, so 80 is not the height of the closed box.
constexpr DWORD kDropDown = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// BS_AUTOCHECKBOX flips the check mark on a click without help from the dialog procedure. Entries
// that do not add WS_VISIBLE (pixel shader, vertex shader, ignore caps) exist and can be addressed
// by id, but stay hidden until something shows them.
constexpr DWORD kCheck = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;  // hidden without WS_VISIBLE
// The picture entry combines this with WS_CHILD alone, so the picture also starts hidden.
constexpr DWORD kBitmap = 0x0000000Eu;                             // SS_BITMAP
// DS_SETFONT makes the font name and size part of the template. Positions and sizes are in dialog
// units, which scale with that font, so changing the font resizes the whole dialog.
constexpr DWORD kDialogStyle =
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The entries end at a common right edge, for example 117 + 198 = 315 for the device box and 180 +
// 135 = 315 for the screen mode box, 7 units inside the width of 322. The pixel shader and
// vertical sync boxes share the position 117, 119; only the second starts visible. The last entry
// has no comma after it, so that each user of the macro can close the list or add to it.
#define KP_BOOT_SETTING_ITEMS                                                                       \
  {WC_STATICA, "デバイス(&D) :", kIdBootDeviceLabel, kLabel, 0, 117, 7, 60, 8},                     \
      {WC_COMBOBOXA, nullptr, kIdBootDevice, kDropDown, 0, 117, 17, 198, 80},                       \
      {WC_STATICA, "タイプ(&T) :", -1, kLabel, 0, 117, 35, 50, 8},                                  \
      {WC_COMBOBOXA, nullptr, kIdBootDeviceType, kDropDown, 0, 117, 45, 56, 60},                    \
      {WC_STATICA, "スクリーンモード(&S)", -1, kLabel, 0, 180, 35, 80, 8},                          \
      {WC_COMBOBOXA, nullptr, kIdBootScreenMode, kDropDown, 0, 180, 45, 135, 80},                   \
      {WC_STATICA, "画像の色数(&C)", -1, kLabel, 0, 117, 63, 60, 8},                                \
      {WC_COMBOBOXA, nullptr, kIdBootColor, kDropDown, 0, 117, 73, 95, 80},                         \
      {WC_STATICA, "テクスチャフィルタ(&X)", -1, kLabel, 0, 218, 63, 90, 8},                        \
      {WC_COMBOBOXA, nullptr, kIdBootFilter, kDropDown, 0, 218, 73, 97, 80},                        \
      {WC_BUTTONA,                                                                                  \
       "HardwareT&&Lを使用する(&H)",                                                                \
       kIdBootHardwareTnL,                                                                          \
       kCheck | WS_VISIBLE,                                                                         \
       0,                                                                                           \
       117,                                                                                         \
       93,                                                                                          \
       120,                                                                                         \
       10},                                                                                         \
      {WC_BUTTONA,                                                                                  \
       "ミップマップを使用する(&M)",                                                                \
       kIdBootMipmap,                                                                               \
       kCheck | WS_VISIBLE,                                                                         \
       0,                                                                                           \
       117,                                                                                         \
       106,                                                                                         \
       120,                                                                                         \
       10},                                                                                         \
      {WC_BUTTONA, "ピクセルシェーダを使用する(&P)", kIdBootPixelShader, kCheck, 0, 117, 119, 120,  \
       10},                                                                                         \
      {WC_BUTTONA, "垂直同期する(&Y)", kIdBootVSync, kCheck | WS_VISIBLE, 0, 117, 119, 120, 10},    \
      {WC_BUTTONA,                                                                                  \
       "バーテックスシェーダを使用する(&V)",                                                        \
       kIdBootVertexShader,                                                                         \
       kCheck,                                                                                      \
       0,                                                                                           \
       117,                                                                                         \
       132,                                                                                         \
       120,                                                                                         \
       10},                                                                                         \
      {WC_BUTTONA, "デバイス能力を無視(&N)", kIdBootIgnoreCaps, kCheck, 0, 117, 145, 120, 10},      \
      {WC_BUTTONA,                                                                                  \
       "次回からこのダイアログを表示しない(&W)",                                                    \
       kIdBootDontShow,                                                                             \
       kCheck | WS_VISIBLE,                                                                         \
       0,                                                                                           \
       117,                                                                                         \
       162,                                                                                         \
       160,                                                                                         \
       10},                                                                                         \
      {WC_BUTTONA,                                                                                  \
       "環境設定(&E)",                                                                              \
       kIdBootSettings,                                                                             \
       kChild | WS_TABSTOP | BS_PUSHBUTTON,                                                         \
       0,                                                                                           \
       255,                                                                                         \
       141,                                                                                         \
       60,                                                                                          \
       14},                                                                                         \
      {WC_BUTTONA, "ゲームを起動", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 160, 190, 70,   \
       14},                                                                                         \
      {WC_BUTTONA, "終了する", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 245, 190, 70, 14}, \
      {WC_STATICA, nullptr, kIdBootPicture, WS_CHILD | kBitmap, WS_EX_CLIENTEDGE, 7, 7, 100, 160},  \
  {                                                                                                 \
    WC_STATICA, "※現状ではマルチモニタ環境に正しく対応していません", kIdBootMultiMonitorNote,       \
        kLabel, 0, 7, 176, 300, 8                                                                   \
  }

// Expands to 22 entries, the number std::size later hands to the template.
constexpr KP_DLGITEM kItems[] = {KP_BOOT_SETTING_ITEMS};
// The shared 22 entries and the list box, 23 in all. The list box starts at x 245, right of the
// check boxes that end at 117 + 120 = 237, and ends at y 93 + 40 = 133, above the settings button
// at 141.
constexpr KP_DLGITEM kListItems[] = {
    KP_BOOT_SETTING_ITEMS,
    {WC_LISTBOXA, nullptr, kIdBootUnusedList, kChild | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY, 0, 245,
     93, 70, 40},
};
#undef KP_BOOT_SETTING_ITEMS

}  // namespace

// A const object at namespace scope is private to its source unless declared extern first; the
// header's declaration is what lets other code link to it. The count comes from the array, so
// adding an entry needs no change here.
const KP_DLGTEMPLATE kBootSettingDialog = {
    kDialogStyle,
    0,
    0,
    0,
    322,
    211,
    "起動設定",
    "MS UI Gothic",
    9,
    kItems,
    static_cast<UINT>(std::size(kItems)),
};

// Has to keep the same size, title and font as 205, since both share positions measured in that
// font.
const KP_DLGTEMPLATE kBootSettingListDialog = {
    kDialogStyle,
    0,
    0,
    0,
    322,
    211,
    "起動設定",
    "MS UI Gothic",
    9,
    kListItems,
    static_cast<UINT>(std::size(kListItems)),
};
