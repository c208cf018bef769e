// What every screen transition shares: the work interface and base, the
// creation steps of every creator, the capture of the old picture in the frame
// the transition starts, its copy into the work's picture texture in the next
// frame, and the device-loss hook that ends a running transition.
#pragma once

#include <memory>
#include <string>

#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"

class CTransManager;
class CVTexture;

// Move priority of every transition.
constexpr DWORD kTransitionMovePriority = 10010;

class TWork_ITransition : public ITaskWork, public virtual CDebugHierarchy {
 public:
  // The system-memory texture that holds the captured picture.
  virtual CSTexture* GetPictureTexture() = 0;

 protected:
  // Own capture surface, made only when the shared one is held by another.
  CSSurface m_ownCapture;
};

class CTWork_TransitionBase : public TWork_ITransition {
 public:
  CTWork_TransitionBase() = default;
  ~CTWork_TransitionBase() override;

  const char* GetName() const override { return "CTWork_TransitionBase"; }
  CSTexture* GetPictureTexture() override { return m_picture.get(); }

  // The video texture showing this work's old picture (null: logged).
  CVTexture* GetPicture();

  const std::string& GetKindName() const { return m_kindName; }
  CTransManager* GetManager() const { return m_manager; }
  IDirect3DSurface9* GetCapturedSurface() const { return m_captured; }

 private:
  friend HRESULT SetupTransitionTask(CTaskInfo*, const char*, TaskProcedure, TaskProcedure);
  friend TaskResult TransitionCaptureDraw(CTaskInfo*);
  friend TaskResult TransitionFirstMove(CTaskInfo*);

  IDirect3DSurface9* m_captured = nullptr;
  std::string m_kindName;
  CTransManager* m_manager = nullptr;
  // Never null; replaced by the manager's spare picture at the first move
  // when one of the right size and format is kept.
  std::unique_ptr<CSTexture> m_picture = std::make_unique<CSTexture>();
  // Where the first move copied the capture into the picture (empty: nowhere).
  RECT m_copied{0, 0, 0, 0};
};

// The creation steps: a running transition in the slot refuses (0x80040200), a
// stopped one is released at once so that its task record is reused.
HRESULT EndPreviousTransition(CTaskInfo** slot);
HRESULT SetupTransitionTask(CTaskInfo* task, const char* name, TaskProcedure move,
                            TaskProcedure draw);
void StopTransitionTask(CTaskInfo* task);
bool TransitionDeviceLostHook(CTaskInfo* task);
bool TransitionDeviceResetHook(CTaskInfo* task);

// The framework's first procedures, in front of the kind's own.
TaskResult TransitionCaptureDraw(CTaskInfo* task);
TaskResult TransitionFirstMove(CTaskInfo* task);

// The game clock's clamped frame step, the time a transition advances by.
DWORD TransitionFrameStep();

// The creation steps 1 to 6 for a work class: a task in *slot, its work of
// class Work, set up with the kind's name and procedures, shown at the draw
// priority. The kind then fills its fields and links the task.
HRESULT BeginTransitionTask(CTaskInfo** slot, ITaskWorkAlloc* allocator, const char* className,
                            const char* name, TaskProcedure move, TaskProcedure draw,
                            DWORD drawPriority, CTaskInfo** outTask);

template <class Work>
HRESULT BeginTransition(CTaskInfo** slot, const char* name, TaskProcedure move, TaskProcedure draw,
                        DWORD drawPriority, CTaskInfo** outTask, Work** outWork) {
  CTaskWorkAlloc<Work> allocator;
  HRESULT hr = BeginTransitionTask(slot, &allocator, "CTWork_TransitionBase", name, move, draw,
                                   drawPriority, outTask);
  if (FAILED(hr)) return hr;
  hr = GetTaskWork(*outTask, outWork);
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(*outTask, __FILE__, __LINE__);
    return hr;
  }
  return S_OK;
}
