// The title select: a screen on which the player picks one of two game
// modes or goes back. The logos appear sliding from the centre; the chosen
// one zooms and fades; going back fades to black. Nothing in the game starts
// it yet: CreateTitleSelectTask is its only entry.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"

// A square showing one of up to three source rectangles of an atlas.
class CTitleSelectLogo : public CHobTLSquareRender {
 public:
  void SetRects(const RECT* rects, DWORD count);
  // Applies rectangle index (0 normal, 1 highlighted, 2 chosen) to the square.
  void SetIndex(DWORD index);
  DWORD GetIndex() const { return m_index; }
  LONG GetWidth() const { return m_rects[0].right - m_rects[0].left; }
  LONG GetHeight() const { return m_rects[0].bottom - m_rects[0].top; }

 private:
  RECT m_rects[3] = {};
  DWORD m_count = 0;
  DWORD m_index = 0;
};

class CTWork_TitleSelect : public ITaskWork {
 public:
  enum : LONG { RESULT_NONE = -1, RESULT_FIRST = 0, RESULT_SECOND = 1, RESULT_BACK = 4 };

  CTWork_TitleSelect() = default;
  ~CTWork_TitleSelect() override = default;
  const char* GetName() const override { return "CTWork_TitleSelect"; }

  CHobTLSquareRender background;
  CTitleSelectLogo logos[4];  // first mode, second mode, heading, back
  CVpakMulTextureLoader loader;
  SMotionValue appear[4];
  SMotionValue zoom;
  SMotionValue fade;
  LONG result = RESULT_NONE;
  SFocusSoundTracker tracker;
  CTaskInfo* fadeTask = nullptr;
  INT logoX[2] = {0, 0};  // centred positions of logos 1 and 2
};

HRESULT CreateTitleSelectTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority,
                              DWORD drawPriority);

TaskResult TitleSelectLoadMove(CTaskInfo* task);
TaskResult TitleSelectWaitMove(CTaskInfo* task);
TaskResult TitleSelectAppearMove(CTaskInfo* task);
TaskResult TitleSelectInputMove(CTaskInfo* task);
TaskResult TitleSelectLeaveMove(CTaskInfo* task);
TaskResult TitleSelectFadeBackMove(CTaskInfo* task);
TaskResult TitleSelectDraw(CTaskInfo* task);
