// The staff roll's data: the roll definitions built into the program (lines
// cut from pictures of "StaffRole.4ag", background key frames, timing and
// music) and the resource table through which rolls are found by number, with
// the picture numbering every roll shares.
#pragma once

#include "win32/Win32Types.h"

// One line of text: a rectangle of a picture.
struct SStaffRoleLine {
  INT32 advance;  // pixels from this line's top to the next line's top
  INT32 picture;
  INT32 srcX, srcY, width, height;
};

// A key frame of the two backgrounds (36 bytes, the sequencer's value).
struct SStaffRoleKey {
  INT32 length;  // ms the frame lasts; frame 0 may be 0
  INT32 picture2, x2, y2, alpha2;
  INT32 picture1, x1, y1, alpha1;
};
static_assert(sizeof(SStaffRoleKey) == 36, "the key frame value is 36 bytes");

struct SStaffRoleDef {
  const SStaffRoleLine* lines;
  DWORD lineCount;
  const SStaffRoleKey* keys;
  DWORD keyCount;
  INT32 x;      // horizontal anchor of the lines
  INT32 align;  // 0 start at x, 1 centred on x, 2 end at x
  DWORD scrollTime;
  DWORD enterTime;
  DWORD leaveTime;
  DWORD endTime;
  DWORD fadeTime;
  INT32 music;
  BYTE skippable;
};

struct SStaffRoleResource {
  INT32 firstLine, lastLine;  // picture numbers of the roll's text lines
  INT32 extra[4];             // pictures the backgrounds can show, -1 none
  const SStaffRoleDef* def;
};

struct SStaffRoleResourceTable {
  DWORD count;
  const SStaffRoleResource* entries;
  INT32 sharedLimit;
  INT32 firstShared;
  INT32 lastShared;
};

// The game's rolls (or the table a test installed).
const SStaffRoleResourceTable& GetStaffRoleResources();
// Replaces the table (tests); null restores the game's.
void SetStaffRoleResources(const SStaffRoleResourceTable* table);

// The roll's picture numbering: the resource entry and the shared range.
struct SStaffRolePictureSet {
  INT32 firstLine = 0, lastLine = -1;
  INT32 extra[4] = {-1, -1, -1, -1};
  const SStaffRoleDef* def = nullptr;
  INT32 firstShared = 0, lastShared = -1;
  INT32 sharedLimit = 0;

  void Fill(const SStaffRoleResource& entry, const SStaffRoleResourceTable& table);
  INT32 LineCount() const { return lastLine - firstLine + 1; }
  INT32 SharedCount() const { return lastShared - firstShared + 1; }
  // Lines, shared pictures and the four extra slots.
  INT32 SlotCount() const { return LineCount() + SharedCount() + 4; }
  // Whether picture p is one of the roll's lines or shared pictures.
  bool HoldsPicture(INT64 p) const {
    return (p >= firstLine && p <= lastLine) || (p >= firstShared && p <= lastShared);
  }
  // The slot of picture p; sharedLimit + 1 for a picture the roll does not hold.
  INT32 SlotOfPicture(INT64 p) const;
  INT32 SlotOfExtra(INT32 k) const { return LineCount() + SharedCount() + k; }
  // The slot a key frame's background number selects: b < 0 a line picture,
  // b above sharedLimit + 1 an extra picture, otherwise sharedLimit + 1.
  INT32 SlotOfBackground(INT32 b) const;
  // Whether a background of that slot is drawn: below sharedLimit and a real slot.
  bool IsBackgroundDrawn(INT32 slot) const {
    return slot >= 0 && slot < sharedLimit && slot < SlotCount();
  }
};
