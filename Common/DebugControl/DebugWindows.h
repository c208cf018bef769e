// The developers' two windows of a "cheat" run: the log window (a page per
// log level; time, thread, source, line and text of each line, fed from the
// log listener) and the list of scenario variables (store, index, name,
// value; refreshed when it is activated). Each keeps its placement in a
// file beside the program ("DebugLog.dblw", "DebugVars.dblw"), read back
// when it opens. Main thread only.
#pragma once

#include <string>

#include "Common/DebugControl/DebugListWindow.h"
#include "win32/Win32Types.h"

// The placement files' folder (with its trailing separator); empty: the
// program's folder.
void SetDebugWindowFolder(const char* folder);
std::string DebugWindowPlacementPath(const char* fileName);

// Opens the window (the first time) or shows it, or hides a shown one;
// false when it cannot be made. owner: the game's window, given the focus
// back when the window closes.
bool ToggleDebugLogWindow(HWND owner);
bool ToggleDebugVariablesWindow(HWND owner);
// Moves the lines the listener queued onto the log window's pages.
void FeedDebugLogWindow();
// Fills the variables' list anew.
void RefreshDebugVariablesWindow();
// The windows, null while closed (tests).
CDebugMultiPageLogWindow* GetDebugLogWindow();
CDebugListWindow* GetDebugVariablesWindow();
// Destroys both (their placement saved when shown).
void CloseDebugWindows();

// The rows a page keeps; the oldest go beyond it.
constexpr int kDebugLogPageRows = 2000;
