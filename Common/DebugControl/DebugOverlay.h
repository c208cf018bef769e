// The one-line debug overlay: a message drawn over the game for ten seconds
// of frame time, blinking between two colours, then never again until a new
// message is set.
#pragma once

#include "win32/Win32Types.h"

// Sets the message (cut to 1023 bytes) and restarts its ten seconds; an
// empty or null message turns the overlay off.
void SetDebugOverlayMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Once per frame (the frame step calls it): draws the message while it is due.
void ShowDebugOverlayMessage();

// What draws the line: (x, y, text colour, background colour, text). The
// default is the graphics subsystem's debug text; null restores it.
typedef void (*DebugOverlayDrawFunc)(INT x, INT y, DWORD colour, DWORD background,
                                     const char* text);
void SetDebugOverlayDrawHook(DebugOverlayDrawFunc draw);
// The step the next frames add (null: the game clock's raw frame step).
typedef DWORD (*DebugOverlayStepFunc)();
void SetDebugOverlayStepSource(DebugOverlayStepFunc step);
