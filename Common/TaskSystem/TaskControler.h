// The task controller: owns the task tree and runs it once per frame (input,
// move pass, draws with screen captures, device recovery, release pass, root
// changes). One instance; main thread only.
#pragma once

#include <vector>

#include "Common/TaskSystem/TaskControllerServices.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

class CTaskController {
 public:
  CTaskController();
  virtual ~CTaskController();
  CTaskController(const CTaskController&) = delete;
  CTaskController& operator=(const CTaskController&) = delete;

  // Creates the root task "DefaultRootTask" (active, move priority 0) and the
  // dirty-area list. Neither argument is owned.
  bool Init(IUiRootControl* uiRoot, ITaskControllerDevice* device);
  // Releases every task; also run by the destructor and by Init.
  void ReleaseAll();
  // One frame; false ends the application.
  bool Frame();

  // Links a task under parent (null: top level); it runs from the next frame.
  bool AttachChildTask(CTaskInfo* parent, CTaskInfo* task, int flag);
  // Stores the pending root (null clears it); returns the previous one.
  CTaskInfo* SetPendingRoot(CTaskInfo* task);
  CTaskInfo* GetPendingRoot() const { return m_pendingRoot; }
  CTaskInfo* GetRoot() const { return m_root; }
  CTaskInfo* GetRequestReceiver() const { return m_requestReceiver; }
  INT32 GetRootStackDepth() const { return m_rootStackDepth; }

  HRESULT SetDrawMode(DWORD mode);
  DWORD GetDrawMode() const { return m_drawMode; }
  CEsMosaicArea* GetDirtyArea() const { return m_dirtyArea; }
  void SetFrameFlag(BYTE value) { m_frameFlag = value; }
  BYTE GetFrameFlag() const { return m_frameFlag; }

  // One-shot screen copies, served by the next draw.
  HRESULT AddTextureCapture(CTexture* texture, CEsMosaicArea* dirtyArea);
  HRESULT RemoveTextureCapture(CTexture* texture);
  HRESULT AddSurfaceCapture(CSurface* surface, CEsMosaicArea* dirtyArea);
  // Whether the texture waits for the next draw's copy.
  bool IsTextureCapturePending(const CTexture* texture) const;

  bool MoveDrawNodeToPriority(CTaskNode* node, DWORD priority);
  bool MoveTaskToDrawPriority(CTaskInfo* task, DWORD priority);
  // Gives a linked task a new move priority within its ring.
  bool MoveTaskToPriority(CTaskInfo* task, DWORD priority);

  // Message 13 to the request receiver with (null, 0, object).
  HRESULT SendRequest(void* object);
  // The message to every task of the current and the stacked roots, children first.
  HRESULT BroadcastNotify(DWORD code, INT_PTR argument);
  // The message to every task of the root's ring, the root included.
  void NotifyRootRing(DWORD code, INT_PTR argument);
  bool NotifyLostDevice();
  bool NotifyResetDevice();

  void SetClockResetCallback(TaskClockResetFunc callback) { m_clockReset = callback; }

 private:
  struct TextureCapture {
    CTexture* texture;
    CEsMosaicArea* dirtyArea;
  };
  struct SurfaceCapture {
    CSurface* surface;
    CEsMosaicArea* dirtyArea;
  };

  bool MovePass(CTaskInfo* root);
  bool MoveVisit(CTaskInfo* task);
  bool RunMoveProcedure(CTaskInfo* task);
  HRESULT DrawWithCapture(DWORD mode, const std::vector<TextureCapture>* textures,
                          const std::vector<SurfaceCapture>* surfaces);
  bool DrawPass(CTaskInfo* root);
  bool ReleasePass(CTaskInfo* root);
  void ReleaseSubtree(CTaskInfo* task, bool all);
  void ReleaseRing(CTaskInfo* head);
  bool InrTaskRelease(CTaskInfo* task);
  bool PopRoot();
  void PushPendingRoot();
  void ClearAttachedFlags();
  bool IsStackedRoot(const CTaskInfo* task) const;
  void RequestClockReset();
  HRESULT NotifySubtree(CTaskInfo* task, DWORD code, INT_PTR argument);
  HRESULT NotifyRing(CTaskInfo* head, DWORD code, INT_PTR argument);
  bool DeviceWalk(CTaskInfo* root, bool lost);
  bool DeviceVisit(CTaskInfo* task, bool lost);
  bool NotifyDevice(bool lost);

  CTaskInfo* m_root;
  std::vector<CTaskInfo*> m_rootStack;
  INT32 m_rootStackDepth;
  CTaskInfo* m_pendingRoot;
  CTaskInfo* m_requestReceiver;
  IUiRootControl* m_uiRoot;
  ITaskControllerDevice* m_device;
  BYTE m_frameFlag;
  DWORD m_drawMode;
  CEsMosaicArea* m_dirtyArea;
  ITaskControllerDevice* m_dirtyAreaDevice;  // the device that made m_dirtyArea
  std::vector<TextureCapture> m_textureCaptures;
  std::vector<SurfaceCapture> m_surfaceCaptures;
  TaskClockResetFunc m_clockReset;
  DWORD m_passStamp;         // mark of the current move or draw pass
  DWORD m_topLevelFinished;  // top-level nodes the move pass has finished
};
