// The click-wait icon: a task that draws one animation strip cut from a skin
// texture at a screen position while the game waits for the player. The
// adventure part chooses the wait-icon record and the position; hiding and
// showing the icon's task hides and shows the icon.
#pragma once

#include "Common/TaskSystem/TaskWork.h"
#include "Common/WindowControl/SkinInfo.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CVTexture;

namespace AdvWindow {
class CSkinVTextureList;
}

class CTWork_WaitIcon : public ITaskWork {
 public:
  CTWork_WaitIcon() { Init(nullptr); }
  const char* GetName() const override { return "CTWork_WaitIcon"; }

  // Stores the task; everything else back to zero.
  HRESULT Init(CTaskInfo* task);
  // Takes a copy of the record and its texture; a record that differs only in
  // its interval keeps the running animation.
  HRESULT SetDef(const AdvWindow::SSkinWaitIcon* icon, AdvWindow::CSkinVTextureList* textures);
  HRESULT SetPosition(INT x, INT y);
  // One frame: at most one animation step per update, the rest carried over.
  void Advance(DWORD elapsed);
  HRESULT Draw();

  DWORD GetFrame() const { return m_frame; }
  DWORD GetElapsed() const { return m_elapsed; }
  // The source rectangle of the current frame.
  RECT GetSourceRect() const;
  CTaskInfo* GetTask() const { return m_task; }

 private:
  AdvWindow::SSkinWaitIcon m_definition;
  DWORD m_elapsed;
  DWORD m_frame;
  INT m_x, m_y;
  CVTexture* m_texture;
  WORD m_alpha;
  CTaskInfo* m_task;
};

// priorities: [0] move priority, [1] draw priority.
HRESULT CreateWaitIcon(CTaskInfo** out, CTaskInfo* parent, const DWORD* priorities);
HRESULT WaitIconSetDef(CTaskInfo* task, const AdvWindow::SSkinWaitIcon* icon,
                       AdvWindow::CSkinVTextureList* textures, INT x, INT y);
HRESULT WaitIconSetPosition(CTaskInfo* task, INT x, INT y);
