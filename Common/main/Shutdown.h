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
// Writes a file with save, asking the prompt (yes/no, question icon, owner
// the window) after each failure: yes tries again, no gives up.
HRESULT WriteFileWithRetry(HWND window, HRESULT (*save)(), const char* prompt);

// Frees the read-text flags of both scenario stores.
void ClearAllReadTextFlags();

// The shut-down hook table in use (Startup.cpp).
typedef void (*ShutdownHook)();
const ShutdownHook* GetShutdownHooks();
