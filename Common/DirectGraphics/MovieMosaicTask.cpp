#include "Common/DirectGraphics/MovieMosaicTask.h"

#include <new>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/MosaicArea.h"

namespace {

constexpr DWORD kMovieMosaicDrawPriority = 100;
constexpr DWORD kCaptureDrawMode = 2;

HRESULT LogSectionFailure(HRESULT hr, DWORD pieces) {
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", pieces,
                    static_cast<int>(pieces));
}

CMovieMosaicTask* AsMosaic(CTaskInfo* task) { return dynamic_cast<CMovieMosaicTask*>(task); }

// A saved index that names one of the slots (0 and -1 name none).
bool IsSlotIndex(DWORD index, DWORD slotCount) { return index - 1 < slotCount; }

}  // namespace

HRESULT CreateMovieMosaicTask(CTaskInfo** slot) {
  CMovieMosaicTask* task = nullptr;
  const HRESULT hr = CreateDerivedTask(&task, slot, 0, "");
  if (FAILED(hr) || task == nullptr) return LogHResultError(KP_HERE, FAILED(hr) ? hr : E_FAIL);
  if (slot != nullptr) *slot = task;
  task->SetPriority(0);
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  task->Show();
  SetTaskDrawPriority(task, kMovieMosaicDrawPriority);
  SetTaskDrawProcedure(task, &MovieMosaicDraw, nullptr);
  LinkTask(nullptr, task, 1);
  return S_OK;
}

bool AttachMovieMosaicSource(CTaskInfo* mosaic, CTaskInfo* movieTexture) {
  CMovieMosaicTask* self = AsMosaic(mosaic);
  if (self == nullptr || self->GetSource() != nullptr) return false;
  self->SetSource(movieTexture);
  return true;
}

bool DetachMovieMosaicSource(CTaskInfo* mosaic, CTaskInfo* movieTexture) {
  CMovieMosaicTask* self = AsMosaic(mosaic);
  if (self == nullptr || self->GetSource() != movieTexture) return false;
  self->SetSource(nullptr);
  return true;
}

void ClearMovieMosaicSource(CTaskInfo* mosaic) {
  if (CMovieMosaicTask* self = AsMosaic(mosaic)) self->SetSource(nullptr);
}

CTaskInfo* GetMovieMosaicSource(CTaskInfo* mosaic) {
  CMovieMosaicTask* self = AsMosaic(mosaic);
  return self != nullptr ? self->GetSource() : nullptr;
}

TaskResult MovieMosaicDraw(CTaskInfo* task) {
  CMovieMosaicTask* self = AsMosaic(task);
  if (self == nullptr || self->GetSource() == nullptr ||
      GetControllerDrawMode() != kCaptureDrawMode)
    return TaskResult::Continue;
  auto* areas = reinterpret_cast<CEsMosaicArea*>(self->GetSource()->Notify(TASK_NOTIFY_QUERY, 0));
  CEsMosaicArea* grid = GetDirtyAreaGrid();
  if (areas != nullptr && grid != nullptr) CEsMosaicArea::AddTranslated(grid, areas, nullptr, 0, 0);
  return TaskResult::Continue;
}

HRESULT SaveMovieMosaicSection(CTaskInfo* mosaic, CTaskInfo* slots[], DWORD slotCount,
                               HANDLE file) {
  CAttachFileCRC section(file);
  try {
    DWORD index = 0xFFFFFFFFu;
    CMovieMosaicTask* self = AsMosaic(mosaic);
    if (self != nullptr) {
      index = 0;
      if (self->GetSource() != nullptr && slots != nullptr) {
        for (DWORD i = slotCount; i > 0; --i) {
          if (slots[i - 1] == self->GetSource()) {
            index = i;
            break;
          }
        }
      }
    }
    section.Write(&index, 4);
    section.WriteCrc();
  } catch (int32_t hr) {
    return LogSectionFailure(static_cast<HRESULT>(hr), section.GetCount());
  }
  return S_OK;
}

HRESULT LoadMovieMosaicSection(DWORD slotCount, HANDLE file) {
  CAttachFileCRC section(file);
  bool inserted = false;
  HRESULT result = S_OK;
  try {
    DWORD index = 0;
    section.Read(&index, 4);
    if (IsSlotIndex(index, slotCount)) {
      auto* record = new (std::nothrow) CGW_MovieMosaic();
      if (record == nullptr) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
      record->index = static_cast<INT>(index);
      inserted = InsertGlobalWork(record);
      if (!inserted) {
        delete record;
        result = E_OUTOFMEMORY;
      }
    }
    if (SUCCEEDED(result) && !section.CheckCrc()) result = kSaveErrorBroken;
  } catch (int32_t hr) {
    result = static_cast<HRESULT>(hr);
  }
  if (FAILED(result)) {
    if (inserted) delete EraseGlobalWork(CGW_MovieMosaic::kKey);
    return LogSectionFailure(result, section.GetCount());
  }
  return S_OK;
}

void RestoreMovieMosaicSource(CTaskInfo* mosaic, CTaskInfo* slots[], DWORD slotCount) {
  auto* record = dynamic_cast<CGW_MovieMosaic*>(FindGlobalWork(CGW_MovieMosaic::kKey));
  if (record == nullptr) return;
  const DWORD index = static_cast<DWORD>(record->index);
  if (slots != nullptr && IsSlotIndex(index, slotCount))
    AttachMovieMosaicSource(mosaic, slots[index - 1]);
  delete EraseGlobalWork(CGW_MovieMosaic::kKey);
}
