// The music room: two lists of titles (20 and 16 tracks), the chosen piece
// played in a loop and marked while it plays, a button switching the lists.
#pragma once

#include "Game/Extra/ExtraCommon.h"

// One track of a list.
struct SExtraTrack {
  LONG x, y;            // the frame's position
  LONG titleX, titleY;  // on the title sheet, 22 high
  LONG titleWidth;
  LONG markX, markY;           // 22 x 18 on the title sheet
  BYTE left, right, up, down;  // neighbour tracks
};
constexpr DWORD kExtraTrackCounts[2] = {20, 16};
// Track i (1-based) of list 0 or 1.
const SExtraTrack& GetExtraTrack(DWORD list, DWORD track);
// 1..20 for list 0, 21..36 for list 1.
INT32 ExtraTrackMusic(DWORD list, DWORD track);

class TWork_CExtraBGM : public ITaskWork, public TWork_CExtraCommon {
 public:
  enum : INT32 { kGroupTracks = 1, kGroupButton = 2, kGroupTabs = 3 };
  const char* GetName() const override { return "ExtraBGM"; }

  CVTexture* titleSheet = nullptr;
  DWORD list = 0;
  DWORD pointedTrack = 0;
  INT32 current = 0;      // the tracker's current item
  DWORD buttonState = 0;  // 0 normal, 1 pointed, 2 pressed
  INT32 requestedMusic = 0;
};

// The tracker's questions and events for the music room.
INT32 ExtraBGMAnswer(TWork_CExtraBGM* work, DWORD code, INT32 argument);

TaskResult ExtraBGMLoadMove(CTaskInfo* task);
TaskResult ExtraBGMWaitMove(CTaskInfo* task);
TaskResult ExtraBGMInputMove(CTaskInfo* task);
TaskResult ExtraBGMPlayMove(CTaskInfo* task);
TaskResult ExtraBGMDraw(CTaskInfo* task);
