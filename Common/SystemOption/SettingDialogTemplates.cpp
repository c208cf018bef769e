/*
 * Describes the settings dialogs as constant data. Small constexpr helpers fill in the window
 * class and styles of one control, an array per dialog lists its controls, and the templates at
 * the end tie each array to a size, a font and an item count. Array order matters: dialogs create
 * their controls in that order, which sets the tab order and the extent of a radio group. Control
 * ids are reused between pages (1032 is the BGV slider on the sound page and the opacity slider on
 * the text page), so look them up through the page's own window.
 */
#include "Common/SystemOption/SettingDialogTemplates.h"

#include <iterator>

#include "dialogs/CommonControls.h"
#include "dialogs/Dialog.h"

namespace {

// Kept apart from the other styles so that a helper can take it as the default of its extra
// argument.
constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kTab = WS_TABSTOP;

// Items by kind; extra adds styles (WS_DISABLED, WS_GROUP, ...), hidden items
// leave out kShown through the *_H forms.
constexpr KP_DLGITEM Item(const char* cls, const char* text, int id, DWORD style, short x, short y,
                          short cx, short cy) {
  // Positions and sizes are dialog units, which scale with the font of the dialog, so the same
  // numbers give other pixel sizes under another font.
  return KP_DLGITEM{cls, text, id, style, 0, x, y, cx, cy};
}
// Push buttons, check boxes, radio buttons and group boxes share the BUTTON class and differ only
// in the type held in the low style bits, so an item must carry exactly one such BS_ type.
constexpr KP_DLGITEM Push(int id, const char* text, short x, short y, short cx, short cy) {
  return Item(WC_BUTTONA, text, id, kShown | kTab | BS_PUSHBUTTON, x, y, cx, cy);
}
// The default button is the one Enter presses, so a dialog should hold one at most; here only the
// frame's OK uses it.
constexpr KP_DLGITEM DefPush(int id, const char* text, short x, short y, short cx, short cy) {
  return Item(WC_BUTTONA, text, id, kShown | kTab | BS_DEFPUSHBUTTON, x, y, cx, cy);
}
// The extra argument replaces the default instead of adding to it. Passing WS_DISABLED gives
// WS_TABSTOP | BS_AUTOCHECKBOX | WS_DISABLED without WS_VISIBLE, so the control is created but
// stays hidden; a caller that wants it visible must repeat kShown.
constexpr KP_DLGITEM Check(int id, const char* text, short x, short y, short cx, short cy,
                           DWORD extra = kShown) {
  return Item(WC_BUTTONA, text, id, kTab | BS_AUTOCHECKBOX | extra, x, y, cx, cy);
}
// Has no tab stop of its own: the first button of a set passes kShown | WS_GROUP | kTab and the
// arrow keys move on from there. Checking one button clears the other radio buttons up to the next
// WS_GROUP item, so a set must stay together in its array.
constexpr KP_DLGITEM Radio(int id, const char* text, short x, short y, short cx, short cy,
                           DWORD extra = kShown) {
  return Item(WC_BUTTONA, text, id, BS_AUTORADIOBUTTON | extra, x, y, cx, cy);
}
// Only draws a captioned border. It does not group radio buttons; WS_GROUP does that.
constexpr KP_DLGITEM Group(int id, const char* text, short x, short y, short cx, short cy,
                           DWORD extra = kShown) {
  return Item(WC_BUTTONA, text, id, BS_GROUPBOX | extra, x, y, cx, cy);
}
// A static control cannot take the focus, so an "&" letter in its text sends the focus on to a
// control that follows. A label therefore has to stand before its control in the array, as 1158
// with Alt+K stands before the edit 1153.
constexpr KP_DLGITEM Text(int id, const char* text, DWORD align, short x, short y, short cx,
                          short cy, DWORD extra = kShown) {
  return Item(WC_STATICA, text, id, align | extra, x, y, cx, cy);
}
// The id -1 is shared by several items, so they cannot be told apart by id; give an item its own
// id before code needs to reach it.
constexpr KP_DLGITEM Etched(short x, short y, short cx, short cy) {
  return Item(WC_STATICA, nullptr, -1, kShown | SS_ETCHEDHORZ, x, y, cx, cy);
}
constexpr KP_DLGITEM Frame(int id, short x, short y, short cx, short cy) {
  return Item(WC_STATICA, nullptr, id, kShown | SS_BLACKFRAME, x, y, cx, cy);
}
// The range is not part of a template and has to be set at run time. TBS_AUTOTICKS draws a tick
// for each step; an extra argument of kShown alone, as for the opacity slider 1032 of the text
// page, leaves those ticks out.
constexpr KP_DLGITEM Trackbar(int id, short x, short y, short cx, short cy,
                              DWORD extra = kShown | TBS_AUTOTICKS) {
  return Item(TRACKBAR_CLASSA, nullptr, id, kTab | TBS_TOP | extra, x, y, cx, cy);
}
// LVS_SHOWSELALWAYS keeps the chosen row marked while the focus is in another control of the page,
// and LVS_SINGLESEL keeps it to one row. Columns have to be added at run time, since report view
// shows no rows without them.
constexpr KP_DLGITEM ReportList(int id, short x, short y, short cx, short cy) {
  return Item(
      WC_LISTVIEWA, nullptr, id,
      kShown | kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
      x, y, cx, cy);
}

// DS_CONTROL lets the Tab key pass from the parent dialog into the controls of the page. There is
// no WS_VISIBLE, so whoever creates a page also has to show it.
constexpr DWORD kPageStyle = WS_CHILD | DS_CONTROL | DS_SETFONT;
// "ＭＳ Ｐゴシック" as the CP932 bytes the font calls take, written out so that
// it does not depend on the compiler's execution character set.
constexpr const char* kPageFont = "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

// Taking the array by reference lets the compiler deduce N, so the item count follows the list
// when entries are added or removed. The template keeps a pointer to the items, not a copy, so the
// array must outlive it. Every page built here is 300 units wide, measured in the 9-point page
// font, not in the 10-point font of the frame.
template <size_t N>
constexpr KP_DLGTEMPLATE Page(const KP_DLGITEM (&items)[N], short cy = 201) {
  return KP_DLGTEMPLATE{kPageStyle, 0, 0, 0, 300, cy, nullptr, kPageFont, 9, items, N};
}

// --- 170: the frame ------------------------------------------------------------------

const KP_DLGITEM kFrameItems[] = {
    DefPush(IDOK, "OK", 273, 209, 60, 14),
    Push(IDCANCEL, "キャンセル", 338, 209, 46, 14),
    Push(1118, "全て初期化(&X)", 4, 209, 58, 14),
    Frame(1142, 4, 4, 76, 197),
    Text(1144, "見出し > 見出し > 見出し", SS_LEFT, 84, 4, 300, 9),
    Etched(84, 15, 300, 1),
    Frame(1143, 84, 17, 300, 184),
    Etched(4, 204, 380, 1),
    Push(1119, "現在のページを初期化(&U)", 97, 209, 91, 14),
};

// C++ has no arrays of length zero, so the empty page carries one 1 x 1 text whose extra argument
// of 0 leaves it hidden.
const KP_DLGITEM kEmptyItems[] = {
    Text(-1, "", SS_LEFT, 0, 0, 1, 1, 0),
};

// --- 138: sound ---------------------------------------------------------------------------

const KP_DLGITEM kSoundItems[] = {
    Text(1049, "BGM(&B)", SS_LEFT, 4, 2, 24, 8),
    Check(1059, "再生", 16, 19, 25, 10),
    Trackbar(1026, 50, 13, 60, 22),
    Text(1164, "255", SS_RIGHT, 116, 19, 24, 12),
    Check(1160, "音声再生時に BGM の音量を抑える(&F)", 16, 43, 129, 10),
    Text(1068, "（音声再生時）", SS_RIGHT, 4, 71, 42, 8),
    Trackbar(1030, 50, 64, 60, 22),
    Text(1163, "255", SS_RIGHT, 116, 69, 24, 12),
    Text(1054, "BGV(&I)", SS_LEFT, 151, 2, 21, 8),
    Check(1188, "再生", 163, 19, 25, 10),
    Trackbar(1032, 197, 13, 60, 22),
    Text(1169, "255", SS_RIGHT, 263, 18, 24, 12),
    Check(1189, "音声再生時に BGV を消音にする", 163, 43, 113, 10),
    Text(1052, "効果音(&S)", SS_LEFT, 4, 97, 30, 8),
    Check(1060, "再生", 16, 110, 25, 10),
    Trackbar(1027, 50, 104, 60, 22),
    Text(1165, "255", SS_RIGHT, 116, 109, 24, 12),
    Text(1055, "音声(&V)", SS_LEFT, 4, 131, 24, 8),
    Check(1061, "再生", 16, 144, 25, 10),
    Trackbar(1028, 50, 138, 60, 22),
    Text(1166, "255", SS_RIGHT, 116, 143, 24, 12),
    Text(1062, "システム音(&E)", SS_LEFT, 4, 166, 42, 8),
    Check(1063, "再生", 16, 179, 36, 10),
    Trackbar(1029, 50, 173, 60, 22),
    Text(1167, "255", SS_RIGHT, 116, 178, 24, 12),
    Check(1273, "次のテキストへ進めるとき音声を停止(&A)", 163, 100, 129, 10),
    Etched(4, 91, 292, 1),
    Trackbar(1031, 361, 266, 48, 12, WS_DISABLED | TBS_AUTOTICKS),
    Text(1170, "5.0 秒", SS_RIGHT, 410, 266, 24, 12, WS_DISABLED),
    Check(1161, "フェードが終わるまで音声を再生しない(&G)", 163, 230, 137, 10),
    Check(1051, "ＣＧ鑑賞で音声を自動再生(&C)", 330, 199, 102, 10, WS_DISABLED),
    Check(1053, "一部の音声にピー音を入れる(&P)", 328, 227, 110, 10, WS_DISABLED),
};

// --- 197: characters -------------------------------------------------------------------------

const KP_DLGITEM kCharacterItems[] = {
    Text(-1, "キャラクター(&C)", SS_LEFT, 0, 3, 46, 8),
    ReportList(1266, 0, 14, 139, 183),
    Etched(151, 14, 124, 1),
    Check(1268, "キャラクター別の文字色を使用(&B)", 152, 21, 115, 10),
    Text(1270, "文字色(&F)", SS_LEFT, 152, 38, 30, 8),
    Item(WC_BUTTONA, "color(&F)", 1267, kShown | kTab | BS_OWNERDRAW, 189, 35, 57, 14),
    Etched(151, 56, 124, 1),
    Check(1269, "音声を再生する(&P)", 152, 62, 70, 10),
    Text(1271, "ボリューム(&V)", SS_LEFT, 152, 78, 41, 8),
    Text(1272, "最小", SS_LEFT, 156, 97, 15, 8),
    Trackbar(1028, 171, 87, 88, 21),
    Text(1273, "最大", SS_LEFT, 261, 97, 15, 8),
    Etched(152, 114, 124, 1),
};

// --- 141: text ----------------------------------------------------------------------------------

const KP_DLGITEM kTextItems[] = {
    Text(1149, "ウインドウの不透明度(&W)", SS_LEFT, 6, 10, 74, 8),
    Trackbar(1032, 105, 1, 88, 24, kShown),
    Text(1150, "文字送り速度(&C)", SS_LEFT, 7, 36, 50, 8),
    Trackbar(1034, 105, 27, 88, 24),
    Text(1152, "改頁待ち時間 基本(&P)", SS_LEFT, 6, 61, 66, 8),
    Trackbar(1061, 105, 51, 88, 24),
    Text(1151, "改頁待ち時間 文字単位(&O)", SS_LEFT, 7, 86, 80, 8),
    Trackbar(1060, 105, 76, 88, 24),
    Check(1043, "アンチエイリアス(&A)", 132, 258, 73, 10, WS_DISABLED),
    Check(1045, "文字装飾(&S)", 132, 225, 52, 10, WS_DISABLED),
    Check(1050, "キャラクター文字色(&R)", 132, 241, 89, 10, WS_DISABLED),
    Check(1051, "「FAST」「SKIP」時は文字を簡易表示する(&U)", 5, 229, 142, 10, WS_DISABLED),
    Check(1046, "選択で解除(&K)", 6, 129, 58, 10),
    Check(1048, "「SKIP」ボタン以外をクリック（または [Enter] キー等の押下）で解除(&L)", 6, 143,
          215, 10),
    Check(1047, "選択で解除(&G)", 6, 169, 59, 10),
    Check(1049, "「AUTO」ボタン以外をクリック（または [Enter] キー等の押下）で解除(&H)", 6, 182,
          216, 10),
    Text(1121, "■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■", SS_LEFT, 9, 101, 207, 9),
    Group(-1, "フォント", 127, 211, 96, 64, WS_DISABLED),
    Text(-1, "透明", SS_LEFT, 90, 11, 14, 8),
    Text(-1, "不透明", SS_LEFT, 195, 11, 22, 8),
    Text(-1, "速い", SS_LEFT, 90, 37, 14, 8),
    Text(-1, "遅い", SS_LEFT, 195, 37, 14, 8),
    Text(-1, "短い", SS_LEFT, 90, 61, 14, 8),
    Text(-1, "長い", SS_LEFT, 194, 61, 14, 8),
    Text(-1, "短い", SS_LEFT, 90, 86, 14, 8),
    Text(-1, "長い", SS_LEFT, 195, 86, 14, 8),
    Check(1095, "未読テキストを「SKIP」の対象にする(&S)", 5, 215, 128, 10),
    Etched(3, 25, 223, 1),
    Etched(2, 121, 222, 1),
    Etched(2, 163, 221, 1),
    Text(-1, "SKIP", SS_CENTER, 9, 118, 27, 8),
    Text(-1, "AUTO", SS_CENTER, 9, 159, 27, 8),
};

// --- 165: keys ------------------------------------------------------------------------------------

const KP_DLGITEM kKeyItems[] = {
    ReportList(1117, 4, 0, 220, 122),
    Text(1119, "説明", SS_LEFT, 4, 124, 220, 27),
    Text(1158, "キー(&K) :", SS_RIGHT, 27, 159, 62, 8),
    Item(WC_EDITA, nullptr, 1153, kShown | kTab | WS_BORDER | ES_AUTOHSCROLL | ES_WANTRETURN, 92,
         155, 81, 14),
    Push(1120, "割り当て(&A)", 175, 155, 49, 14),
    Text(-1, "割り当てられているコマンド :", SS_RIGHT, 4, 173, 85, 8),
    Text(1157, "xxx", SS_LEFT, 92, 171, 132, 13),
    Push(1154, "削除(&D)", 174, 185, 50, 14),
};

// --- 174: mouse ---------------------------------------------------------------------------------

constexpr KP_DLGITEM OwnerStatic(int id, short x, short y, DWORD extra = kShown) {
  // SS_OWNERDRAW makes the parent paint the picture on WM_DRAWITEM, and SS_NOTIFY reports clicks
  // on it, which a plain static does not do. As in the other helpers, an extra argument without
  // kShown hides the item.
  return Item(WC_STATICA, nullptr, id, SS_OWNERDRAW | SS_NOTIFY | extra, x, y, 24, 23);
}

// Pictures and radio buttons are listed in the same order, so 1279 belongs to 1276 and 1284 to
// 1285. Their ids interleave: the buttons are 1276, 1277, 1278, 1283 and 1285, so counting up from
// 1276 reaches only the first three.
const KP_DLGITEM kMouseItems[] = {
    Group(-1, "マウスカーソル形状", 1, 4, 68, 50),
    OwnerStatic(1279, 7, 17),
    OwnerStatic(1280, 36, 17),
    OwnerStatic(1281, 78, 17, WS_DISABLED),
    OwnerStatic(1282, 107, 17, WS_DISABLED),
    OwnerStatic(1284, 137, 17, WS_DISABLED),
    Radio(1276, "(&1)", 6, 41, 23, 8, kShown | WS_GROUP | kTab),
    Radio(1277, "(&2)", 35, 41, 23, 8),
    Radio(1278, "(&3)", 77, 41, 23, 8, WS_DISABLED),
    Radio(1283, "(&4)", 106, 41, 23, 8, WS_DISABLED),
    Radio(1285, "(&5)", 135, 41, 23, 8, WS_DISABLED),
    Check(1099, "マウスホイールでテキストを進める(&B)", 6, 60, 125, 10),
    Check(1056, "マウスホイールで履歴を開く(&O)", 6, 72, 106, 10),
    Check(1053, "マウスホイールで履歴を閉じる(&D)", 6, 84, 113, 10),
    Check(1058, "マウスカーソルを自動的に隠す(&A)", 6, 96, 115, 10),
    Text(1092, "隠すまでの待ち時間(&T)", SS_LEFT, 6, 118, 69, 8),
    Trackbar(1093, 106, 108, 87, 21),
    Text(1159, "5.0 秒", SS_RIGHT, 194, 115, 30, 12),
    Text(1090, "マウスホイール感度(&W)", SS_LEFT, 6, 148, 69, 8),
    Text(1054, "最小", SS_LEFT, 90, 148, 15, 8),
    Trackbar(1091, 106, 138, 86, 21),
    Text(1055, "最大", SS_LEFT, 194, 148, 15, 8),
};

// --- 206: screen ---------------------------------------------------------------------------------

const KP_DLGITEM kScreenItems[] = {
    Check(1044, "画面エフェクトを使用する(&E)", 11, 6, 98, 10),
    Check(1045, "負荷の高い画面エフェクトを使用する(&I)", 11, 19, 129, 10),
    Check(1053, "ゲームインターフェースのアニメーションを行う(&G)", 11, 37, 158, 10),
    Radio(1117, "15 fps(&4)", 16, 140, 42, 10, kShown | WS_GROUP | kTab),
    Radio(1118, "30 fps(&5)", 16, 152, 42, 10),
    Radio(1119, "60 fps(&6)", 16, 164, 42, 10),
    Radio(1120, "制限無し(&7)", 16, 176, 50, 10),
    Check(1094, "効果アニメーションを使用(&A)", 124, 179, 99, 10, WS_DISABLED),
    Group(1304, "フレームレート制限", 8, 128, 110, 64),
};

// --- 172: confirmations ------------------------------------------------------------------------------

const KP_DLGITEM kConfirmItems[] = {
    Check(1146, "セーブ確認(&1)", 6, 6, 57, 10),
    Check(1050, "ロード確認(&2)", 6, 18, 55, 10),
    Check(1060, "セーブデータの削除確認(&3)", 6, 36, 97, 10),
    Check(1055, "オートセーブのロード確認(&4)", 6, 54, 99, 10),
    Check(1056, "設定の確定確認(&5)", 6, 73, 72, 10),
    Check(1057, "設定のキャンセル確認(&6)", 6, 85, 90, 10),
    Check(1145, "未読テキストを「早送」する際の確認(&7)", 6, 103, 128, 10),
    Check(1058, "タイトルに戻る確認(&8)", 6, 121, 79, 10),
    Check(1059, "ゲーム終了確認(&9)", 6, 133, 72, 10),
    Check(1052, "アーティファクト召喚の確認(&Q)", 121, 6, 105, 10, WS_DISABLED),
    Check(1063, "神性強化の確認(&W)", 121, 18, 74, 10, WS_DISABLED),
    Check(1061, "チャプタ履歴の上書き確認(&5)", 122, 118, 101, 10, 0),
    Radio(1152, "自動的に上書き(&6)", 134, 130, 70, 10, WS_GROUP | kTab),
    Radio(1153, "自動的にチャプタ移動(&6)", 134, 142, 88, 10, 0),
    Check(1062, "通知を表示(&7)", 134, 154, 57, 10, 0),
    Check(1051, "クイックセーブ確認(&4)", 135, 173, 79, 10, 0),
    Check(1054, "クイックロード確認(&5)", 135, 185, 77, 10, 0),
    Check(1064, "途中経過のセーブを行う(&E)", 121, 35, 95, 10, WS_DISABLED),
};

// --- 151: other ------------------------------------------------------------------------------------------

const KP_DLGITEM kOtherItems[] = {
    Group(-1, "ショートカットメニューの表示位置", 8, 3, 108, 56),
    Radio(1029, "画面右下(&1)", 12, 17, 51, 10, kShown | WS_GROUP | kTab),
    Radio(1030, "画面左上(&2)", 12, 29, 51, 10),
    Radio(1031, "マウスカーソルの位置(&3)", 12, 41, 89, 10),
    Check(1117, "起動設定ダイアログを表示(&B)", 9, 71, 102, 10),
    Check(1116, "セーブファイルのプレビューを表示(&M)", 9, 92, 125, 10),
    Check(1123, "セーブファイルのコメントを入力する(&N)", 9, 104, 128, 10),
    Check(1122, "非アクティブ時は動作を停止する(&I)", 9, 124, 118, 10),
    Check(1289, "ゲームパッドを使用する（※再起動後に有効）(&J)", 9, 144, 155, 10),
    Check(1052, "自動的にデフォルトの選択肢・ボタンを選択する(&R)", 9, 161, 162, 10, WS_DISABLED),
    Check(1051, nullptr, 9, 175, 157, 10, WS_DISABLED),
};

}  // namespace

// The items are laid out against this size: box 1143 and the Cancel button both end at x = 384 (84
// + 300 and 338 + 46), and the button row ends at y = 223 (209 + 14). Change the size and those
// positions together. A const object is local to its source file by default; the extern
// declarations in the header are what give these templates external linkage.
const KP_DLGTEMPLATE kSettingFrameDialog{
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_DLGMODALFRAME,
    0,
    0,
    391,
    227,
    "環境設定",
    "MS UI Gothic",
    10,
    kFrameItems,
    static_cast<UINT>(std::size(kFrameItems))};
// Written out in full because Page would fix the width at 300 and use the 9-point page font.
const KP_DLGTEMPLATE kSettingEmptyPageDialog{kPageStyle,
                                             0,
                                             0,
                                             0,
                                             219,
                                             168,
                                             nullptr,
                                             "MS UI Gothic",
                                             10,
                                             kEmptyItems,
                                             static_cast<UINT>(std::size(kEmptyItems))};
// Items 1031, 1170, 1161, 1051 and 1053 are placed outside the 300 x 201 area of this page; 1161,
// for instance, starts at y = 230. They are still part of the dialog and can be reached by id.
const KP_DLGTEMPLATE kSoundPageDialog = Page(kSoundItems);
// The colour button 1267 is owner-drawn, so the page has to paint it on WM_DRAWITEM.
const KP_DLGTEMPLATE kCharacterPageDialog = Page(kCharacterItems);
// Taller than the default because the visible check box 1095 spans y = 215 to 225, below the usual
// 201.
const KP_DLGTEMPLATE kTextPageDialog = Page(kTextItems, 283);
// Item 1153 is the only edit control here, the kind of window CKeyEditBox subclasses.
const KP_DLGTEMPLATE kKeyPageDialog = Page(kKeyItems);
const KP_DLGTEMPLATE kMousePageDialog = Page(kMouseItems);
const KP_DLGTEMPLATE kScreenPageDialog = Page(kScreenItems);
// Each check box of this page has a row in kConfirmCheckRows of SettingInter.cpp, which maps its
// id to a confirmation type, so a new box needs a row there too.
const KP_DLGTEMPLATE kConfirmPageDialog = Page(kConfirmItems);
// The menu position buttons 1029 to 1031 have consecutive ids and form one set, started by the
// WS_GROUP style of the first.
const KP_DLGTEMPLATE kOtherPageDialog = Page(kOtherItems);
