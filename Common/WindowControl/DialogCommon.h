// What the in-game message and query dialogs share: the zoom-and-fade of
// opening and closing, the text description, the check box, and the picture
// of the last frame behind an interrupting dialog.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/PolyWindow.h"
#include "win32/Win32Types.h"

class CVTexture;

// The dialogs' states: idle, open, opening, opened, waiting, close, closing, closed.
constexpr DWORD kDialogStateCount = 8;

// True while animations are skipped: interface animation off, or
// fast-forward over read and unread text held.
bool DialogSkipsAnimation();

// The eight-state machine of both dialog boxes: 0 idle, 1 open (shown,
// input off), 2 opening fade, 3 opened (input on), 4 waiting for the answer,
// 5 close, 6 closing fade, 7 closed (the input layer given back, the task
// ended). A box supplies its waiting input and what it adds at 3 and 7.
class CDialogStates {
 public:
  HRESULT SetState(LONG state);
  // Runs the current state's handler; a failure is logged and returned.
  HRESULT RunState(DWORD elapsed);
  LONG GetState() const { return m_state; }
  LONG GetAlpha() const { return m_alpha; }
  float GetScale() const { return m_scale; }
  GsUIF::CItem* GetRootItem() const { return m_root; }

 protected:
  explicit CDialogStates(const LONG* metrics) : m_metrics(metrics) {}
  virtual ~CDialogStates() = default;
  virtual void OnOpened() {}
  virtual HRESULT WaitForAnswer() = 0;
  virtual void OnClosed() = 0;

  CTaskInfo* m_task = nullptr;
  GsUIF::CItem* m_root = nullptr;
  DWORD m_timer = 0;
  float m_scale = 0.0f;
  LONG m_alpha = 0;
  LONG m_state = 0;

 private:
  typedef HRESULT (CDialogStates::*StateHandler)(DWORD elapsed);
  static const StateHandler kStates[kDialogStateCount];
  HRESULT StateIdle(DWORD elapsed);
  HRESULT StateOpen(DWORD elapsed);
  HRESULT StateOpening(DWORD elapsed);
  HRESULT StateOpened(DWORD elapsed);
  HRESULT StateWait(DWORD elapsed);
  HRESULT StateClose(DWORD elapsed);
  HRESULT StateClosing(DWORD elapsed);
  HRESULT StateClosed(DWORD elapsed);

  const LONG* m_metrics;  // the box's dialog metrics
};

// The opening fade: timer += elapsed; done (timer = fade time) at its end or
// when skipping. Alpha timer x 255 / fade, scale 0.9 + 0.1 x sqrt(ratio).
bool StepDialogOpening(DWORD* timer, DWORD elapsed, LONG fadeTime, LONG* alpha, float* scale);
// The closing fade: the same end test; alpha and scale against the closing
// divisor, the ratio timer / divisor held within 0..1.
bool StepDialogClosing(DWORD* timer, DWORD elapsed, LONG fadeTime, LONG divisor, LONG* alpha,
                       float* scale);

// The description of a dialog text: face metric 6, size metric 5, weight 0,
// shadow offsets metrics 7 and 8, shadow colour and alpha the two style
// values, decoration from the settings.
void FillDialogTextDesc(STextFieldDesc* desc, const char* text, const LONG* metrics, DWORD colour,
                        DWORD styleValue, DWORD styleValue2, DWORD align);

// The check box's cell (checked ? 4 : 0) + look, drawn at (x, y).
struct SDialogCheckBox {
  CVTexture* picture = nullptr;
  LONG offsetX = 0, offsetY = 0;
  LONG cellWidth = 0, cellHeight = 0;
  LONG cells[16] = {};
};
HRESULT SetDialogCheckBox(SDialogCheckBox* box, CVTexture* picture, LONG offsetX, LONG offsetY,
                          LONG cellWidth, LONG cellHeight, const LONG* cells);
HRESULT DrawDialogCheckBox(const SDialogCheckBox& box, bool checked, DWORD look, LONG x, LONG y,
                           LONG alpha);

// A box's two frames (back and border) take their layouts from layouts[0] and [1].
HRESULT SetDialogFrameLayouts(CPolyWindow* frames, const SPolyWindowLayout* layouts);
// A box's two frames drawn width x height at (left, top), zoomed by scale about
// the box's centre, frame i at alphas[i].
HRESULT DrawDialogFrames(CPolyWindow* frames, const LONG* alphas, LONG left, LONG top, LONG width,
                         LONG height, float scale);
// The caller's check flag (cleared) where the box has a check-box picture, else null.
LONG* TakeDialogCheckFlag(const SDialogCheckBox& box, LONG* checkFlag);
// A box's width: its content, widened to the check box when shown, a margin on
// each side, at least the frame's least width.
LONG DialogBoxWidth(LONG content, const SDialogCheckBox& box, bool check, LONG margin,
                    UINT minWidth);
// The left offset of a box of width anchored at its left (0), centre (1) or right.
inline LONG DialogAnchorX(LONG anchor, LONG width) {
  return anchor == 0 ? 0 : (anchor == 1 ? -(width >> 1) : -width);
}
// Replaces *root with a new screen-sized "Item" at (x, y) on the current input
// layer: id itemId, box in its first user word, proc its procedure. info (the
// links set by the caller) is left filled in for the buttons made under it.
HRESULT CreateDialogRoot(GsUIF::CItem** root, GsUIF::SItemCreateInfo* info, LONG itemId, void* box,
                         GsUIF::ItemProc proc, LONG x, LONG y);

// The last frame behind an interrupting dialog: a screen picture registered
// for this frame's capture, then a video texture made from it and the
// interrupt-background task that draws it.
class CDialogBackground {
 public:
  ~CDialogBackground() { Release(); }
  HRESULT Capture();
  HRESULT Start(CTaskInfo* parent);
  void Release();
  CTaskInfo* GetTask() const { return m_task; }
  // The picture the frame is captured into.
  const CTexture* GetCaptureTexture() const { return &m_screen; }

 private:
  CSTexture m_screen;
  CVTexture* m_texture = nullptr;
  CTaskInfo* m_task = nullptr;
  bool m_registered = false;
};

// True while another interrupting screen waits to become the root.
bool IsRootChangePending();

// A host's glyph buffer of one atlas and its field attached to it.
HRESULT CreateHostText(CTextFieldCharTextureBuffer* glyphs, CTextField* field,
                       GsUIF::CControl* control, WORD itemId, UINT atlas);
void ReleaseHostText(CTextFieldCharTextureBuffer* glyphs, CTextField* field);
// The same for count fields of no control, all on one glyph buffer.
HRESULT CreateHostTexts(CTextFieldCharTextureBuffer* glyphs, CTextField* fields, size_t count,
                        UINT atlas);
void ReleaseHostTexts(CTextFieldCharTextureBuffer* glyphs, CTextField* fields, size_t count);

// The task's work as Work; a failure is reported (fatal for the run).
template <class Work>
Work* HostWork(CTaskInfo* task) {
  return GetTaskWorkOrReport<Work>(task);
}

// Ends a host's frame: a failed step is reported (fatal for the run);
// otherwise the host goes on with next from its next frame.
TaskResult ContinueDialogHost(CTaskInfo* task, HRESULT hr, TaskProcedure next);
// The interrupting host's last procedure: it stops, and the controller then
// pops the interrupted root.
TaskResult StopDialogHost(CTaskInfo* task);

// The host tasks of both dialogs, the message and the query hosts alike.
// Host names the host's work and how it opens its box:
//   struct Host {
//     using Work = ...;  // boxTask, kind, checkFlag; interrupting: background
//     static HRESULT OpenBox(Work& work, CTaskInfo* host);  // the box's task
//     static void Finish(Work& work);  // interrupting hosts: the hand-over
//   };
// In game (Start): the box opens on the host's first frame; once it has
// ended, the player's opt-out is applied and the host stops.
// Interrupting (InterStart): the last frame's picture first, the box on the
// next frame; once it has ended, the opt-out and the hand-over on one frame,
// the stop on the next.
template <class Host>
struct DialogHostProcs {
  using Work = typename Host::Work;

  static TaskResult Start(CTaskInfo* task) {
    Work* work = HostWork<Work>(task);
    if (work == nullptr) return TaskResult::Error;
    work->checkFlag = 0;
    return ContinueDialogHost(task, Host::OpenBox(*work, task), &Wait);
  }

  static TaskResult Wait(CTaskInfo* task) {
    Work* work = HostWork<Work>(task);
    if (work == nullptr) return TaskResult::Error;
    if (!IsTaskActive(work->boxTask)) {
      ApplyConfirmOptOut(static_cast<DWORD>(work->kind), work->checkFlag != 0);
      task->Stop();
    }
    return TaskResult::Continue;
  }

  static TaskResult InterStart(CTaskInfo* task) {
    Work* work = HostWork<Work>(task);
    if (work == nullptr) return TaskResult::Error;
    return ContinueDialogHost(task, work->background.Start(task), &InterOpen);
  }

  static TaskResult InterOpen(CTaskInfo* task) {
    Work* work = HostWork<Work>(task);
    if (work == nullptr) return TaskResult::Error;
    return ContinueDialogHost(task, Host::OpenBox(*work, task), &InterWait);
  }

  static TaskResult InterWait(CTaskInfo* task) {
    Work* work = HostWork<Work>(task);
    if (work == nullptr) return TaskResult::Error;
    if (!IsTaskActive(work->boxTask)) SetTaskProcedure(task, &InterFinish, nullptr);
    return TaskResult::Continue;
  }

  static TaskResult InterFinish(CTaskInfo* task) {
    Work* work = HostWork<Work>(task);
    if (work == nullptr) return TaskResult::Error;
    ApplyConfirmOptOut(static_cast<DWORD>(work->kind), work->checkFlag != 0);
    Host::Finish(*work);
    SetTaskProcedure(task, &StopDialogHost, nullptr);
    return TaskResult::Continue;
  }
};
