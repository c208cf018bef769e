// The assort select screen: three character windows slide in over a
// background; the player picks one, sees that character's large picture and
// confirms or goes back. The creator's caller polls GetAssortSelectResult.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"

constexpr DWORD kAssortWindowCount = 3;

// A square showing one of three source rectangles: 0 normal, 1 pointed,
// 2 chosen.
class CAssortWindow : public CHobTLSquareRender {
 public:
  void SetRects(const RECT* rects) { m_rects = rects; }
  void SetState(LONG state);
  LONG GetState() const { return m_state; }

 private:
  const RECT* m_rects = nullptr;
  LONG m_state = 0;
};

// The given textures: background, the three windows, a spare texture that
// shows the large picture while it is zoomed in.
enum : DWORD { kAssortTexBackground = 0, kAssortTexSpare = 4, kAssortTexCount = 5 };

class CTWork_AssortSelect : public ITaskWork {
 public:
  const char* GetName() const override { return "CTWork_AssortSelect"; }
  ~CTWork_AssortSelect() override;

  CHobTLSquareRender background;
  CHobTLSquareRender large;
  CAssortWindow windows[kAssortWindowCount];
  CVpakMulTextureLoader textures;
  CVpakMulTextureLoader largeTextures;
  SMotionValue windowMotion[kAssortWindowCount];
  SMotionValue backgroundMotion;
  SMotionValue largeMotion;
  SFocusSoundTracker tracker;
  LONG pending = -1;
  LONG result = -1;
  CTaskInfo* fadeTask = nullptr;
  CVTexture* given[kAssortTexCount] = {};
  CSTexture* savedSource = nullptr;
  bool spareSaved = false;
  DWORD movePriority = 0;
  DWORD drawPriority = 0;
};

// textures: five texture pointers, or null to load the screen's own.
HRESULT CreateAssortSelectTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority,
                               DWORD drawPriority, CVTexture* const* textures);
// The screen's pictures of "QG.vpak" added to a texture list: the three
// windows, then the background.
HRESULT AddAssortPictures(CVpakMulTextureLoader* list);
// The loaded pictures in the creator's order: background, then the three
// windows (null for one that is missing).
void FindAssortPictures(const CVpakMulTextureLoader* list, CVTexture* out[1 + kAssortWindowCount]);

// -2 when the task has no work (the task is ended); otherwise the result
// (-1 while open); a result of 0 or more ends the task.
INT GetAssortSelectResult(CTaskInfo* task);

namespace AssortSteps {
TaskResult Load(CTaskInfo* task);
TaskResult Wait(CTaskInfo* task);
TaskResult Appear(CTaskInfo* task);
TaskResult Choice(CTaskInfo* task);
TaskResult ZoomInWait(CTaskInfo* task);
TaskResult Zoom(CTaskInfo* task);
TaskResult Confirm(CTaskInfo* task);
TaskResult ZoomOut(CTaskInfo* task);
TaskResult FadeWait(CTaskInfo* task);
}  // namespace AssortSteps
