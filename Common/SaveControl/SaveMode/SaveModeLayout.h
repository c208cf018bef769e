// The save and load screen's layout: the table "SaveMode.rcinfo.cd3" of
// "wnd.arc", read each time the screen opens. Its values are one sequence of
// 32-bit words from the data of its first record: fifteen items in order,
// lists of a count word and that many entries, one frame record after an
// ignored word, and 67 scalars. A count above the room of its list is
// refused (E_FAIL), and so is a table that ends before the sequence does, or
// one whose slots or large thumbnail leave the screen (0x8007049C).
#pragma once

#include <string>
#include <vector>

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader3Factor;

// A sprite piece of this layout, in its own order: destination, size, source.
struct SSaveModePiece {
  LONG x;
  LONG y;
  LONG width;
  LONG height;
  LONG sourceX;
  LONG sourceY;
};

template <class T, DWORD Room>
struct SSaveModeList {
  static constexpr DWORD kRoom = Room;
  DWORD count = 0;
  T entries[Room] = {};
};

constexpr DWORD kSaveModeScalarCount = 67;

// Scalars by number (S0..S66).
enum ESaveModeScalar : DWORD {
  SM_BACK_X = 0,
  SM_BACK_Y,
  SM_BACK_W,
  SM_BACK_H,
  SM_DELETE_X,
  SM_DELETE_Y,
  SM_DELETE_W,
  SM_DELETE_H,
  SM_EXECUTE_X,
  SM_EXECUTE_Y,
  SM_EXECUTE_W,
  SM_EXECUTE_H,
  SM_SLOT_X,
  SM_SLOT_Y,
  SM_SLOT_W,
  SM_SLOT_H,
  SM_SLOT_STEP_X,
  SM_SLOT_STEP_Y,
  SM_SLOT_ALPHA,
  SM_SLOT_BLEND,
  SM_SMALL_THUMB_DX,
  SM_SMALL_THUMB_DY,
  SM_TEXT_DX,
  SM_TEXT_DY,
  SM_TEXT_W,
  SM_TEXT_H,
  SM_TEXT_SIZE,
  SM_NEWEST_DX,
  SM_NEWEST_DY,
  SM_NEWEST_W,
  SM_NEWEST_H,
  SM_NEWEST_SX,
  SM_NEWEST_SY,
  SM_READONLY_DX,
  SM_READONLY_DY,
  SM_READONLY_W,
  SM_READONLY_H,
  SM_READONLY_SX,
  SM_READONLY_SY,
  SM_PAGE_X,
  SM_PAGE_Y,
  SM_PAGE_W,
  SM_PAGE_H,
  SM_PAGE_STEP_X,
  SM_PAGE_STEP_Y,
  SM_PAGE_CELL_W,
  SM_PAGE_CELL_H,
  SM_CURRENT_DX,
  SM_CURRENT_DY,
  SM_CURRENT_W,
  SM_CURRENT_H,
  SM_CURRENT_SX,
  SM_CURRENT_SY,
  SM_LARGE_X,
  SM_LARGE_Y,
  SM_LARGE_W,
  SM_LARGE_H,
  SM_SMALL_W,
  SM_SMALL_H,
  SM_GLYPH_EDGE,
  SM_FADE_MS,
  SM_BLEND_BACK_A,
  SM_BLEND_OTHERS,
  SM_FRAME_X,
  SM_FRAME_Y,
  SM_FRAME_W,
  SM_FRAME_H,
};

struct SSaveModeLayout {
  SSaveModeList<SSaveModePiece, 8> back;       // 1
  SSaveModeList<SSaveModePiece, 8> erase;      // 2 (delete)
  SSaveModeList<SSaveModePiece, 8> execute;    // 3
  SSaveModeList<SSaveModePiece, 8> slot;       // 4
  SSaveModeList<DWORD, 8> saveColours;         // 5
  SSaveModeList<DWORD, 8> loadColours;         // 6
  SSaveModeList<SSaveModePiece, 2> selection;  // 7
  SSaveModeList<SSaveModePiece, 8> page;       // 8
  SRcInfoWindowFrame frame;                    // 9
  SSaveModeList<SSaveModePiece, 2> backB;      // 10
  SSaveModeList<SSaveModePiece, 7> front;      // 11
  SSaveModeList<SSaveModePiece, 7> backA;      // 12
  SSaveModeList<LONG, 3> values;               // 13
  LONG s[kSaveModeScalarCount];                // 14
  SSaveModeList<SSaveModePiece, 1> title;      // 15
};

// A rectangle the layout places on the 1024 x 576 screen: left, top, width,
// height. Its sums are taken in 64 bits, so that a place far out or a size
// below zero never wraps back onto the screen.
struct SSaveModePlace {
  long long x, y, width, height;
  bool Meets(const SSaveModePlace& other) const;
  std::string Text() const;  // "(x, y, width x height)"
};

// Slot position 0..4 of a page: (S12 + position x S16, S13 + position x S17,
// S14 x S15).
SSaveModePlace SaveModeSlotPlace(const SSaveModeLayout& layout, LONG position);
// The large thumbnail: (S53, S54, S55 x S56).
SSaveModePlace SaveModeLargeThumbnailPlace(const SSaveModeLayout& layout);
// What of the layout leaves the screen: the large thumbnail, the five slots
// of a page and each slot's text box (the slot's place + (S22, S23), S24 x
// S25), each refused for a size below zero or a part off the screen, however
// far out. One line a fault ("slot 5 (40, 4294967368, 432 x 86) leaves the
// screen"); none when every place lies on the screen.
std::vector<std::string> SaveModePlaceFaults(const SSaveModeLayout& layout);

// Reads the values from a loaded table into *layout, wherever they place
// things (unchanged on failure): for a check that names every fault.
HRESULT ReadSaveModeValues(const CCdReader3Factor& table, SSaveModeLayout* layout);
// Reads the layout from a loaded table into *layout (unchanged on failure):
// the values, refused when a place leaves the screen (each fault logged).
HRESULT ReadSaveModeLayout(const CCdReader3Factor& table, SSaveModeLayout* layout);
// Loads "SaveMode.rcinfo.cd3" of "wnd.arc" and reads it; a table refused is
// named with the failure (the loose file read in the member's place, or the
// archive and member).
HRESULT LoadSaveModeLayout(SSaveModeLayout* layout);
