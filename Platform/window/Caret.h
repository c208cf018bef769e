// The caret and the program's text input, beside the window functions of
// window/Window.h.
#pragma once

#include "window/WindowTypes.h"

struct SDL_Window;

// One caret per thread, owned by one of its windows: made hidden (ShowCaret
// and HideCaret count up and down from one hide), placed in the owner's client
// coordinates and drawn by the Direct3D layer over the frame it presents into
// the owner, blinking every GetCaretBlinkTime milliseconds (on first). The
// bitmap is ignored: every caret is a solid rectangle. A width or height of 0
// is one pixel. Making a caret replaces the thread's previous one; destroying
// the owner destroys it. FALSE with ERROR_INVALID_WINDOW_HANDLE for a window
// that is not the calling thread's, ERROR_ACCESS_DENIED when the thread has no
// caret.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
// A null window or the owner.
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);
UINT GetCaretBlinkTime();
// INFINITE: the caret does not blink.
BOOL SetCaretBlinkTime(UINT milliseconds);
// The program's text input (SDL's, with the system's input method) on or
// off; while on, the input method's candidates are placed at the caret.
// Returns the previous state (on at start, as text input is until the main
// window turns it off).
BOOL WINNLSEnableIME(HWND window, BOOL enable);

namespace kp::platform {

// The caret to draw over the window's next frame, in client coordinates:
// false when the window has no caret, it is hidden or the blink is in its off
// phase. The answer is remembered for CaretChangedSinceDrawn.
bool GetCaretToDraw(SDL_Window* window, RECT* rect);
// Whether GetCaretToDraw would now answer differently from its last answer
// for the window (the blink changed phase, the caret moved, showed or went),
// so that an unchanged frame is presented again.
bool CaretChangedSinceDrawn(SDL_Window* window);

}  // namespace kp::platform
