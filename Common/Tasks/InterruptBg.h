// The interrupt background: while a screen interrupts the running game and
// runs as the only root, this task draws the game's last picture (a copy the
// interrupting screen captured into a texture of its own) over the whole
// screen, below that screen's windows. The owner keeps the texture alive while
// the task lives and ends the task with its screen.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTexture;

constexpr DWORD kInterruptBgMovePriority = 0x200000Au;
constexpr DWORD kInterruptBgDrawPriority = 0x2000000u;

class CTWork_InterruptBg : public ITaskWork {
 public:
  const char* GetName() const override { return "CTWork_InterruptBg"; }

  INT32 x = 0;  // where the picture's top-left corner is drawn
  INT32 y = 0;
  INT32 width = 0;  // source rectangle size: the screen's when created
  INT32 height = 0;
  CTexture* texture = nullptr;  // the owner's
};

// Creates and shows, under parent, the task that draws texture's top-left
// screen-sized area at (0, 0). E_INVALIDARG for a null texture or one of edge
// 0 (no device texture yet); E_FAIL when the task cannot be made.
HRESULT CreateInterruptBgTask(CTaskInfo** slot, CTaskInfo* parent, CTexture* texture);
