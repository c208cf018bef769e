// The movie mosaic task: during a screen capture it adds the mosaic areas of
// the still picture of one movie texture task, its source, to the
// controller's mosaic area. The adventure part keeps one, attaches and
// detaches the source from its movie commands and keeps the source's slot in
// its slot saves.
#pragma once

#include "Common/GameRes/GameGlobal.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

class CMovieMosaicTask : public CTaskInfo {
 public:
  CTaskInfo* GetSource() const { return m_source; }
  void SetSource(CTaskInfo* source) { m_source = source; }

 private:
  CTaskInfo* m_source = nullptr;  // not owned
};

// The 1-based slot of the source read from a save (key 8); -1: none.
class CGW_MovieMosaic : public IGlobalWork {
 public:
  static constexpr DWORD kKey = GLOBAL_WORK_MOVIE_MOSAIC;
  DWORD GetKey() const override { return kKey; }
  INT index = -1;
};

HRESULT CreateMovieMosaicTask(CTaskInfo** slot);
bool AttachMovieMosaicSource(CTaskInfo* mosaic, CTaskInfo* movieTexture);
bool DetachMovieMosaicSource(CTaskInfo* mosaic, CTaskInfo* movieTexture);
void ClearMovieMosaicSource(CTaskInfo* mosaic);
CTaskInfo* GetMovieMosaicSource(CTaskInfo* mosaic);
TaskResult MovieMosaicDraw(CTaskInfo* task);

// A source in none of the slots is saved as none (0).
HRESULT SaveMovieMosaicSection(CTaskInfo* mosaic, CTaskInfo* slots[], DWORD slotCount, HANDLE file);
// A damaged section gives 0x8007049C and leaves no record behind.
HRESULT LoadMovieMosaicSection(DWORD slotCount, HANDLE file);
void RestoreMovieMosaicSource(CTaskInfo* mosaic, CTaskInfo* slots[], DWORD slotCount);
