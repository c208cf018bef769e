// The movie commands: the full-screen movie, and the movie textures of the
// adventure's two slots (open, query, start, stop, wait, show) with the
// movie mosaic that takes one of them as its source.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Game/AdvPart/AdvFaces.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymMovie(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                // 172
HRESULT KymMovieTextureOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 392
HRESULT KymMovieTextureIsReady(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 393
HRESULT KymMovieTextureStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 394
HRESULT KymMovieTexturePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 395
HRESULT KymMovieTextureWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 396
HRESULT KymMovieTextureShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 397

// The screen switch's share: the movie mosaic drops its source and takes the
// first movie texture that plays on the layer being switched to.
void TakeSwitchedLayerMovieAsMosaicSource(const AdvPart::SAdvFaces& faces);
