// The layout values of the back-log screen, read from the start of the data
// block of "BackLog.rcinfo.cd3" (the decoration lists follow them) each time
// the screen opens. Every picture is a rectangle of the back-log picture.
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader3Factor;
class CSTexture;

// A voice icon animation: offsets from its record, size, first source
// position, source step per frame, frames and the frame interval (ms).
struct SBackLogIcon {
  LONG x;
  LONG y;
  LONG width;
  LONG height;
  LONG sourceX;
  LONG sourceY;
  LONG stepX;
  LONG stepY;
  LONG frames;
  LONG interval;
};

enum : DWORD {
  BACKLOG_ICON_NORMAL = 0,
  BACKLOG_ICON_UNAVAILABLE,
  BACKLOG_ICON_PLAYING,
  BACKLOG_ICON_COUNT,
};

constexpr DWORD kBackLogButtonStates = 4;  // normal, hover, pressed, disabled
constexpr DWORD kBackLogThumbPoints = 4;
constexpr DWORD kBackLogSingleValues = 65;

// The single values by their number (1..65).
enum : DWORD {
  BACKLOG_PICTURE_EDGE = 1,
  BACKLOG_ATLAS_EDGE = 2,
  BACKLOG_BACK_X = 3,
  BACKLOG_BACK_Y = 4,
  BACKLOG_BACK_WIDTH = 5,
  BACKLOG_BACK_HEIGHT = 6,
  BACKLOG_FRONT_X = 7,
  BACKLOG_FRONT_Y = 8,
  BACKLOG_FRONT_WIDTH = 9,
  BACKLOG_FRONT_HEIGHT = 10,
  BACKLOG_SCROLL_X = 11,
  BACKLOG_SCROLL_Y = 12,
  BACKLOG_SCROLL_ARROW_HEIGHT = 13,
  BACKLOG_SCROLL_TRACK_LENGTH = 14,
  BACKLOG_SCROLL_PART_WIDTH = 15,
  BACKLOG_SCROLL_GAP = 16,
  BACKLOG_SCROLL_WIDTH = 17,
  BACKLOG_SCROLL_HEIGHT = 18,
  BACKLOG_HIGHLIGHT_MARGIN = 19,
  BACKLOG_FADE_TIME = 20,
  BACKLOG_THUMB_MARGIN_LEFT = 28,
  BACKLOG_THUMB_MARGIN_TOP = 29,
  BACKLOG_THUMB_MARGIN_RIGHT = 30,
  BACKLOG_THUMB_MARGIN_BOTTOM = 31,
  BACKLOG_CLOSE_X = 32,
  BACKLOG_CLOSE_Y = 33,
  BACKLOG_CLOSE_WIDTH = 34,
  BACKLOG_CLOSE_HEIGHT = 35,
  BACKLOG_TEXT_Y_OFFSET = 36,
  BACKLOG_TEXT_X_OFFSET = 37,
  BACKLOG_LINE_X = 38,
  BACKLOG_FIRST_LINE_Y = 39,
  BACKLOG_TEXT_SIZE = 42,
  BACKLOG_LINE_PITCH = 44,
  BACKLOG_LINE_WIDTH = 45,
  BACKLOG_LINE_HEIGHT = 46,
  BACKLOG_TEXT_WEIGHT = 48,
  BACKLOG_HIGHLIGHT_WIDTH = 50,
  BACKLOG_SHADOW_X = 52,
  BACKLOG_SHADOW_Y = 53,
  BACKLOG_COLOUR_NO_VOICE = 54,
  BACKLOG_COLOUR_HIGHLIGHTED = 55,
  BACKLOG_COLOUR_VOICE = 56,
  BACKLOG_SHADOW_COLOUR = 57,
  BACKLOG_RUBY_FACE = 58,
  BACKLOG_RUBY_SIZE = 59,
  BACKLOG_RUBY_WEIGHT = 60,
  BACKLOG_HIGHLIGHT_BLEND = 61,
  BACKLOG_VOICE_FADE_TIME = 62,
};

struct SBackLogLayout {
  SBackLogIcon icons[BACKLOG_ICON_COUNT];
  SRcInfoWindowFrame frontFrame;
  SRcInfoWindowFrame backFrame;
  SRcInfoSprite upArrow[kBackLogButtonStates];
  SRcInfoSprite downArrow[kBackLogButtonStates];
  SRcInfoWindowFrame thumbFrame;
  POINT thumbPoints[kBackLogThumbPoints];
  SRcInfoSprite closeButton[kBackLogButtonStates];
  DWORD highlightColours[kBackLogButtonStates];
  LONG values[kBackLogSingleValues];

  // Single value number (1..65).
  LONG Value(DWORD number) const { return values[number - 1]; }
};

// Reads the values from the start of the table's data block (reads past its
// end give 0).
void ReadBackLogLayout(const CCdReader3Factor& table, SBackLogLayout* layout);
// Loads "BackLog.rcinfo.cd3" of "wnd.arc" and reads it; a table that cannot
// be loaded gives its HRESULT and leaves the layout as it was.
HRESULT LoadBackLogLayout(SBackLogLayout* layout);

// The screen's resources: reads the layout values again (every opening);
// the first time, or after ReleaseBackLogResources, also creates the picture
// texture with the layout's picture edge and loads picture 0 of "Log.4ag" of
// "wnd.arc" into it. A failure is logged and returned; a picture that fails
// to load is released again.
HRESULT LoadBackLogResources();
// Releases the picture and clears its loaded mark; safe to call again.
void ReleaseBackLogResources();
// The layout values last read by LoadBackLogResources.
const SBackLogLayout& GetBackLogLayout();
// The back-log picture (system memory), the source of the screen's video
// texture.
CSTexture* GetBackLogPicture();
