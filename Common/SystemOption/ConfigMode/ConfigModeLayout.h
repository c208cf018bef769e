// The configuration screen's layout: the table "Config1.rcinfo.cd3" of
// "wnd.arc", read once at start-up and kept until shut-down.
//
// The table has six records. The data of record 0 starts the one sequence of
// values that holds the whole layout; records 1 to 4 mark the four piece
// lists inside it (upper, lower, fixed and basic-page background pieces),
// each sized by the distance to the next record's data (24 bytes a piece).
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader3Factor;

constexpr DWORD kConfigVisualStates = 4;    // normal, focused, pressed, disabled
constexpr DWORD kConfigCommandButtons = 4;  // ids 1013, 1012, 1011, 1010
constexpr DWORD kConfigTabs = 2;            // basic page, voice page
constexpr DWORD kConfigBasicItems = 15;     // ids 10..24
constexpr DWORD kConfigBarAppearances = 4;
constexpr DWORD kConfigRadioOptions = 3;  // the most options a radio list holds
constexpr DWORD kConfigTextSize = 256;    // a length byte's text and its NUL

enum EConfigPieceList : DWORD {
  CONFIG_PIECES_UPPER = 0,
  CONFIG_PIECES_LOWER,
  CONFIG_PIECES_FIXED,
  CONFIG_PIECES_BASIC_BACKGROUND,
  CONFIG_PIECE_LISTS,
};

struct SConfigRect {
  LONG x;
  LONG y;
  LONG width;
  LONG height;
};

// One visual state of a command button: where it is drawn from the button's
// position and where it comes from in the picture (the button's own size).
struct SConfigButtonPiece {
  LONG x;
  LONG y;
  LONG sourceX;
  LONG sourceY;
};

struct SConfigButtonLayout {
  SConfigRect hot;
  SConfigButtonPiece states[kConfigVisualStates];
  char text[kConfigTextSize];
};

// A tab's width is the width of its first piece.
struct SConfigTabLayout {
  SRcInfoSprite states[kConfigVisualStates];
  char text[kConfigTextSize];
};

struct SConfigTabGeometry {
  LONG left;  // left edge of the first tab
  LONG top;
  LONG height;
  LONG gap;  // between the two tabs
};

// A page item's place and the text of the description box.
struct SConfigItemLayout {
  SConfigRect rect;
  char text[kConfigTextSize];
};

struct SConfigCheckAppearance {
  bool overlay;  // the on piece is drawn over the off piece
  SRcInfoSprite off[kConfigVisualStates];
  SRcInfoSprite on[kConfigVisualStates];
};

struct SConfigBarAppearance {
  SConfigRect rect1;
  SRcInfoSprite pieces1[kConfigVisualStates];
  SConfigRect rect2;
  SRcInfoSprite pieces2[kConfigVisualStates];
  SConfigRect track;  // rectangle 3
};

struct SConfigRadioOption {
  SConfigRect rect;  // relative to the group
  // States 0..3 while not selected, then states 0..3 while selected.
  SRcInfoSprite pieces[2 * kConfigVisualStates];
};

struct SConfigRadioList {
  WORD count;
  SConfigRadioOption options[kConfigRadioOptions];
};

// Read in this order: the radio list, the four bar appearances, the check
// appearance, then the fifteen items.
struct SConfigBasicLayout {
  SConfigRadioList radio;
  SConfigBarAppearance bars[kConfigBarAppearances];
  SConfigCheckAppearance check;
  SConfigItemLayout items[kConfigBasicItems];
};

// One row of the voice page: a check button and a volume bar, placed relative
// to the row (rows are pitch apart from the origin).
struct SConfigVoiceLayout {
  LONG x;
  LONG y;
  LONG pitch;
  SConfigItemLayout check;
  SConfigItemLayout bar;
};

struct SConfigModeLayout {
  SRcInfoWindowFrame background;
  SRcInfoWindowFrame cursor;
  SRcInfoWindowFrame tabHighlight;
  SConfigButtonLayout buttons[kConfigCommandButtons];
  SConfigTabGeometry tabGeometry;
  SConfigTabLayout tabs[kConfigTabs];
  SRcInfoSprite track[kConfigVisualStates];
  SRcInfoSprite thumb[kConfigVisualStates];
  SConfigBasicLayout basic;
  SConfigVoiceLayout voice;
  SConfigRect description;
};

// Reads a table already in memory. A table without exactly six records, with
// record data that fall back or lie outside the data block, with a radio list
// of more than three options or that ends before its last value shows the
// malformed-layout message and returns 0x8007049C; nothing is kept then, and
// an earlier layout is gone.
HRESULT ReadConfigModeLayout(const CCdReader3Factor& table);
// The start-up hook: reads the table from "wnd.arc".
HRESULT LoadConfigModeLayout();
// The shut-down hook: frees the piece lists and sets their counts to 0.
void ReleaseConfigModeLayout();

// The names of the two hooks in the application's hook tables.
HRESULT ConfigModeStartup();
void ConfigModeShutdown();

const SConfigModeLayout& GetConfigModeLayout();
const SRcInfoSprite* GetConfigModePieces(EConfigPieceList list);
DWORD GetConfigModePieceCount(EConfigPieceList list);
