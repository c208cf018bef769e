// Headless play: when the environment variable KP_AUTOPLAY names a play
// script (PlayScript.h), the script drives the program frame by frame. The
// Direct3D layer hands every presented frame to it, the script's input goes
// to the window layer as SDL input events, message boxes and modal dialogs
// are answered with their default button and recorded, and screenshots are
// written as PNG.
//
// Environment:
//   KP_AUTOPLAY              the play script (nothing happens without it)
//   KP_AUTOPLAY_SCREENSHOTS  the screenshot folder (before the script's own
//                            "screenshots" line; default ./screenshots)
//   KP_AUTOPLAY_BOXES        the message-box record (default
//                            message-boxes.txt in the screenshot folder)
//   KP_AUTOPLAY_DIALOGS      the dialog record (default dialogs.txt in the
//                            screenshot folder)
//   KP_DATA_READ_RECORD      the read record (ReadRecord.h): the files and
//                            members read, each with the script's stage
//
// Both records start empty. A modal dialog's line is "template=ID", its
// caption and "answer=ID" (the button clicked), separated by tabs.
//
// A script that does not read ends the program with exit status 2; a step
// that does not finish within its time limit (and a screenshot that cannot
// be written) ends it with status 3, the reason on stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "autoplay/PlayScript.h"
#include "win32/Win32Types.h"

struct SDL_Window;

namespace kp::autoplay {

// A presented frame: its size and its pixels as 8-bit blue, green, red, x.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Reads a rectangle inside the frame, rows of width * 4 bytes; false on failure.
  virtual bool Read(int x, int y, int width, int height, uint8_t* bgrx) = 0;
};

struct RunnerOptions {
  std::string screenshotDir;
  std::string dialogRecord;  // empty: modal dialogs are answered unrecorded
  // Called when the run fails (the default prints and ends the process).
  std::function<void(const std::string&)> onFailure;
};

// Carries out a play script. Frames come on the device thread; deadlines are
// checked from any thread.
class Runner {
 public:
  Runner(const PlayScript& script, RunnerOptions options);

  // One presented frame: runs the steps that can run now. window receives
  // the input (null: input goes nowhere).
  void OnFrame(SDL_Window* window, FrameSource& frame);
  // Fails the run when the current step has run longer than its limit
  // (nowMs: GetTickCount).
  void CheckDeadline(DWORD nowMs);
  // Every step is done (a quit step never is: the program ends).
  bool Finished() const;
  // The line of the step now running (0 when finished).
  int CurrentLine() const;
  // A modal dialog of the template has shown: the dialog steps waiting for it
  // are carried out, then its default push button (the dialog's DM_GETDEFID
  // answer, else IDOK; a dialog-click step's button instead) is clicked as a
  // player clicks it, and the dialog recorded. A step that cannot be carried
  // out, or no button to click, fails the run.
  void AnswerDialog(HWND dialog, int templateId);

 private:
  struct Action {
    enum Kind {
      kWaitFrames,
      kWaitPixel,
      kMove,
      kButton,
      kWheel,
      kKey,
      kScreenshot,
      kQuit,
      kDialog,
      kStage,
      kWindowWait,  // refused: a headless play has no window manager
    } kind;
    size_t step;  // index in the script
    uint32_t frames = 0;
    bool down = false;
  };
  void Expand();
  void Advance(DWORD nowMs);
  bool Run(const Action& action, SDL_Window* window, FrameSource& frame, bool* stop);
  void Fail(const std::string& message);

  PlayScript m_script;
  RunnerOptions m_options;
  std::vector<Action> m_actions;
  mutable std::mutex m_mutex;
  std::mutex m_recordMutex;
  size_t m_at = 0;
  uint32_t m_waitLeft = 0;  // frames still to wait in a running wait
  bool m_waiting = false;
  bool m_quitSent = false;
  bool m_failed = false;
  std::vector<size_t> m_dialogSteps;  // dialog steps waiting for the next modal dialog
  int m_mouseX = 0, m_mouseY = 0;     // window coordinates of the last move
  DWORD m_stepStart = 0;              // GetTickCount when the current step began
  // What a timed-out step reports: the frames presented while it ran and,
  // for a pixel wait, the colour it read last (0xRRGGBB; -1 none yet).
  uint32_t m_stepFrames = 0;
  int32_t m_lastPixel = -1;
};

// Whether KP_AUTOPLAY names a play script (read, with the record and the
// watchdog set up, at the first call).
bool Active();
// The device's hook: one frame about to be presented into window.
void OnFramePresented(SDL_Window* window, FrameSource& frame);
// The dialogs' hook: a modal dialog of the template has shown, its loop not
// yet begun (the play script answers it).
void OnModalDialogShown(HWND dialog, int templateId);
// Records a message box and its answer (any thread).
void RecordMessageBox(const std::string& textCp932, const std::string& captionCp932, UINT type,
                      int answer);

// Writes 8-bit blue, green, red, x pixels as an RGB PNG; false on failure.
bool WriteFramePng(const std::string& path, int width, int height, const uint8_t* bgrx);

}  // namespace kp::autoplay
