// The wait screen: a full-screen waiting picture. Over a black screen it draws,
// from one 1024x1024 texture, a slowly scrolling band, a centre piece, a
// pulsing caption, a second scrolling band and three pieces drifting across at
// random heights. Started, it fades in over half a second, stays at least one
// second, fades out over half a second once asked to end, then hides its task
// and waits to be started again. Main thread only.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

// Where the wait screen's picture lives: picture 0 of the container.
constexpr char kWaitScreenArchive[] = "gd.arc";
constexpr char kWaitScreenContainer[] = "WaitScreen.4ag";
constexpr DWORD kWaitScreenMovePriority = 0x30;
constexpr DWORD kWaitScreenDrawPriority = 0x7000000;

class CTaskWork_WaitScreen : public ITaskWork {
 public:
  enum State : DWORD { kIdle, kBegin, kFadeIn, kShown, kEnd, kFadeOut, kStateCount };

  CTaskWork_WaitScreen() = default;
  // Deletes the drawn texture through the graphics object.
  ~CTaskWork_WaitScreen() override;
  const char* GetName() const override { return "CTaskWork_WaitScreen"; }

  // Loads the picture (picture `index` of the container in the archive) into
  // the picture texture, makes the drawn texture from it and sets the ready
  // flag. On failure the flag stays 0 and the failure is returned.
  HRESULT LoadPicture(const char* archive, const char* container, UINT index);
  // Moves the bands, the pulse and the pieces by the frame's elapsed
  // milliseconds and runs the state's handler; false when a handler fails.
  // Nothing moves while the ready flag is 0.
  bool Step(DWORD ms);
  // Draws the screen at the current fade (whatever the state).
  bool Draw();
  // Starts (state 1) with the shown time and the end request cleared.
  void Start();
  void RequestEnd() { endRequest = 1; }

  HRESULT OnIdle(DWORD ms);
  HRESULT OnBegin(DWORD ms);
  HRESULT OnFadeIn(DWORD ms);
  HRESULT OnShown(DWORD ms);
  HRESULT OnEnd(DWORD ms);
  HRESULT OnFadeOut(DWORD ms);

  CTaskInfo* task = nullptr;
  CSTexture picture;
  CVTexture* drawn = nullptr;
  BYTE ready = 0;
  BYTE endRequest = 0;
  DWORD shownTime = 0;
  float bandA = 0.0f;
  float pulse = 0.0f;
  float bandB = 0.0f;
  float pieces[3][2] = {};
  float fade = 0.0f;
  DWORD state = kIdle;
};

// A height for a piece that restarts: 84 to 183.
float RandomPieceHeight();

// Creates the wait screen's task under parent, linked and hidden, with its
// picture loaded from picture 0 of "WaitScreen.4ag" in "gd.arc". E_FAIL when
// the task cannot be made; a picture that cannot be loaded gives its failure
// and no task.
HRESULT CreateWaitScreenTask(CTaskInfo** slot, CTaskInfo* parent);
// Shows the task and starts the fade-in. E_INVALIDARG for a task of another kind.
HRESULT StartWaitScreen(CTaskInfo* task);
// Asks a shown wait screen to fade out (after its first second).
HRESULT RequestWaitScreenEnd(CTaskInfo* task);

TaskResult WaitScreenMove(CTaskInfo* task);
TaskResult WaitScreenDraw(CTaskInfo* task);
