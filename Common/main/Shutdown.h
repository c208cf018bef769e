// How the program ends: the main window's destroy sequence (tasks told,
// worker and managers stopped, settings and global save written with retry
// prompts, resources released in order) and the four shut-down hooks after
// the message loop.
#pragma once

#include "window/Window.h"

// The WM_DESTROY sequence (installed as the main window's destroy handler).
void OnDestroy(HWND window);
// The writes of the destroy sequence: unless an exit error is pending, the
// window's position and mode go into the settings and the system settings
// file is written; the global save file is written in either case. Each
// write is retried while the player answers yes.
void WriteFilesAtDestroy(HWND window);
// Shows a pending exit-error box, then runs the four shut-down hooks.
bool RunShutdownHooks();
// Start-up stopped after the main window was made: the window is destroyed
// (its destroy sequence runs) and the quit message that sequence posts for a
// message loop that never runs is taken back, so nothing of this run is left
// for the next one in the process.
void DestroyMainWindowAfterFailedStart();
// What the end of the process would release, once the window is gone: the
// main window's class and the sound manager's registries (sound types, banks
// and module kinds). A later start in the same process registers them anew.
void ReleaseProcessState();
// Writes a file with save, asking after each failure (yes/no, question icon,
// owner the window) whether to try again: the question opens with failed (the
// file that could not be written), then gives the code, the reason, whether
// writing again is bound to fail, and the save folder. Yes tries again, no
// gives up.
HRESULT WriteFileWithRetry(HWND window, HRESULT (*save)(), const char* failed);

// Frees the read-text flags of both scenario stores.
void ClearAllReadTextFlags();

// The shut-down hook table in use (Startup.cpp).
typedef void (*ShutdownHook)();
const ShutdownHook* GetShutdownHooks();
