// The full-screen movie task: plays movie "kpNNNN.bin" of the HD data folder
// in the one global movie player, whose video window covers the letterbox
// view of the main window, until it is skipped, it has played to its end or
// the player is gone. The main window pauses, resumes, rebuilds and destroys
// the player through the functions below.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CDShowRender;

// The input actions that skip a skippable movie: left and right click,
// decide, cancel, fast-forward over read and unread text.
constexpr DWORD kMovieSkipActions = 0x1183;

class CTWork_Movie : public ITaskWork {
 public:
  const char* GetName() const override { return "CTWork_Movie"; }

  DWORD m_movieNumber = 0;
  DWORD m_volume = 0;  // 0..256
  bool m_skippable = false;
};

// Links a movie task under parent (into *out, which may be null).
HRESULT CreateMovieTask(CTaskInfo** out, CTaskInfo* parent, DWORD movieNumber, DWORD volume,
                        bool skippable);
// The movie file path "%skp%04u.bin" in the HD data folder; false when it
// does not fit 259 characters.
bool FormatMoviePath(DWORD movieNumber, char* path, size_t size);
// The player's volume (hundredths of a decibel) for a task volume 0..256.
LONG MovieVolumeToDecibel(DWORD volume);

void DestroyMoviePlayer();
HRESULT PauseMoviePlayer();
HRESULT ResumeMoviePlayer();
bool IsMoviePlayerRunning();
void SaveMoviePlayerState();
// rect: x, y, width, height of the new letterbox view, or null.
HRESULT RestoreMoviePlayer(const LONG* rect);
// The global player, or null (tests).
CDShowRender* GetMoviePlayer();
// Draws the player's due frame over the back buffer (black around it) and
// presents it; main thread, from the message pump, while the movie owns the
// screen. False when no frame was due.
bool PresentMoviePlayerFrame();
