/*
 * Holds the layout of the save comment dialog as constant data: a prompt, an edit box and two
 * buttons.
 */
#include "Common/SaveControl/SaveMode/CommentDialogTemplate.h"

#include <iterator>

#include "dialogs/CommonControls.h"
#include "dialogs/Dialog.h"

namespace {

// The ids tie these controls to the dialog code: 1025 has to equal kCommentEditId, and
// CommentWindowProc acts on IDOK and IDCANCEL. The prompt's 32 full-width characters are the 64
// bytes of kCommentBytes.
constexpr KP_DLGITEM kCommentItems[] = {
    {WC_STATICA, "セーブデータのコメントを入力して下さい（全角文字で３２文字まで）", -1,
     WS_VISIBLE | SS_LEFT, 0, 7, 7, 261, 8},
    {WC_EDITA, nullptr, 1025, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 19, 261,
     13},
    {WC_BUTTONA, "決定", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 161, 37, 50, 14},
    {WC_BUTTONA, "取り消し", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 218, 37, 50, 14},
};

}  // namespace

const KP_DLGTEMPLATE kCommentDialog = {
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    0,
    275,
    55,
    "コメント",
    "ＭＳ ゴシック",
    10,
    kCommentItems,
    static_cast<UINT>(std::size(kCommentItems))};
