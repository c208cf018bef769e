/*
 * Describes a small dialog with two edit boxes, an Update button and a default OK button; the
 * template points at the control table and takes its item count from that table's size.
 */
#include "Game/Test/InputFloatTemplate.h"

#include <iterator>

#include "dialogs/CommonControls.h"
#include "dialogs/Dialog.h"

namespace {

// Edit 1177 has no WS_TABSTOP, so the Tab key skips it.
constexpr KP_DLGITEM kInputFloatItems[] = {
    {WC_EDITA, nullptr, 1177, WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 7, 120, 13},
    {WC_EDITA, nullptr, 1178, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 26, 120,
     13},
    {WC_BUTTONA, "Update", 1289, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 134, 26, 50, 14},
    {WC_BUTTONA, "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 134, 7, 50, 14},
};

}  // namespace

const KP_DLGTEMPLATE kInputFloatDialog = {
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    0,
    191,
    47,
    "Input Float",
    "ＭＳ ゴシック",
    10,
    kInputFloatItems,
    static_cast<UINT>(std::size(kInputFloatItems))};
