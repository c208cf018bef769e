// The save and load screen's starters: the screen interrupts the running
// game as the pending root task, over a still capture of the last frame.
#pragma once

#include "Common/DirectGraphics/Surface.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "win32/Win32Types.h"

// Opens the screen in save mode. pointerMode: opened with the pointer (no
// initial focus, no preselected answers); capture: CaptureScreenForSave too.
// Busy (a pending root): "error", 0x80040200.
HRESULT StartSaveLoadMode(CTaskInfo** slot, bool pointerMode, bool capture);
// Opens it in load mode; *result is -1 at once and becomes the loaded slot
// (1..100), or 0 for an empty slot started from the beginning.
HRESULT StartSaveLoadModeForResult(CTaskInfo** slot, LONG* result, bool pointerMode);
// Requests the capture of this frame into the thumbnail source.
HRESULT CaptureScreenForSave();

// The thumbnail source (null before a capture was requested), its mosaic
// areas, and the 512 x 288 (large) and 128 x 72 thumbnail surfaces a save
// writes. The save screen's end releases the source.
CSSurface* GetSaveThumbnailSource();
CEsMosaicArea* GetSaveMosaicAreas();
CSSurface* GetSaveThumbnail(bool large);
void ReleaseSaveThumbnailSource();
// Releases the two thumbnail surfaces (a shut-down step).
void ReleaseSaveThumbnails();

// A save without a thumbnail source.
constexpr HRESULT kSaveModeNoThumbnailSource = static_cast<HRESULT>(0x80040203);
