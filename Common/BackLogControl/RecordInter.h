// The entry of the back-log screen as an interrupting screen: the entry task
// becomes the pending root task and has this frame captured; in its first
// frame it puts the captured picture behind itself (the interrupt background),
// loads the screen's resources and creates the back-log task as its child,
// and it stops when the back-log task has ended, so that the game's root
// returns. Main thread only.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CVTexture;

class CTWork_RecordInter : public ITaskWork {
 public:
  CTWork_RecordInter() = default;
  // Unregisters the capture, ends the interrupt background, deletes the
  // video texture and releases the captured picture.
  ~CTWork_RecordInter() override;
  const char* GetName() const override { return "CTWork_RecordInter"; }

  // Creates the captured picture with the smallest power-of-two edge not
  // below the larger screen side and registers it for this frame's capture.
  HRESULT PrepareCapture();
  // The entry task's first frame: the video copy of the picture, the
  // interrupt background, the screen's resources and the back-log task.
  HRESULT Start(CTaskInfo* task);

  CSTexture* GetScreenPicture() { return &m_screen; }
  CVTexture* GetTexture() const { return m_texture; }
  CTaskInfo* GetBackgroundTask() const { return m_background; }
  CTaskInfo* GetRecordTask() const { return m_record; }

  bool noFocus = false;

 private:
  CSTexture m_screen;
  CVTexture* m_texture = nullptr;
  CTaskInfo* m_background = nullptr;
  CTaskInfo* m_record = nullptr;
  bool m_registered = false;
};

// Opens the back-log screen over the game. With another interrupting screen
// pending, returns 0 and does nothing. E_FAIL when the task or its work
// cannot be made; a failed capture is logged and returned.
HRESULT OpenBackLog(bool noFocus);
