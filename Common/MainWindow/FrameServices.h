// What the frame loop and the main window need of other subsystems; the
// composition root installs the implementation (Common/main/MainLoop.cpp
// keeps it).
#pragma once

#include "Lib/app/LetterboxView.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

// What the frame and the main window need of the sound, save-data, movie
// and debug subsystems, and of time. Start-up installs an implementation
// that forwards to them; the defaults use the system's clock and sleep and
// do nothing for the subsystems.
class IFrameServices {
 public:
  virtual ~IFrameServices() = default;
  virtual DWORD Now() { return timeGetTime(); }
  virtual void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }
  // Sleeps until Now() reaches the deadline (an absolute instant on the
  // monotonic clock, so that frames end where the pacing rule says rather
  // than wherever relative sleeps add up to), and at least `minimum` ms.
  virtual void SleepUntil(DWORD deadline, DWORD minimum) {
    kp::platform::SleepUntil(deadline, minimum);
  }
  // Save data: the 64-bit play time grows by the step (capped at 999 hours).
  virtual void AddPlayTime(DWORD /*milliseconds*/) {}
  // Debug tools: the debug text overlay.
  virtual void DrawDebugOverlay() {}
  // Sound: the voice-playback fade and a requested system sound effect.
  virtual void StepVoicePlaybackFade(DWORD /*step*/) {}
  virtual void PlayRequestedSystemSe() {}
  // Movies: a playing movie owns the screen (the frame does not present).
  virtual bool IsMoviePlaying() { return false; }
  virtual void MovieStop() {}
  virtual void MoviePause() {}
  virtual void MovieResume() {}
  virtual void MovieBeginModeSwitch() {}
  virtual void MovieSetView(const SLetterboxView& /*view*/) {}
  // The message pump shows the playing movie's due frame: drawn over the
  // back buffer and presented. False when none was due.
  virtual bool PresentMovieFrame() { return false; }
};

// Null restores the defaults.
void SetFrameServices(IFrameServices* services);
IFrameServices* GetFrameServices();
