/*
 * Runs a displayed object from its record and picture to the screen and to save data. In each
 * frame Update fetches the picture, resets the accumulators, steps the modules and gathers the
 * dirty rectangles; Draw then renders the picture with its filters into a cell of the manager's
 * shared buffer, if something changed, and draws that cell. The three module lists hold the same
 * modules in different orders and have to change together. After ReadRecord and ReadModules,
 * Restore must load the picture and start the modules.
 */
#include "Common/AdvObject/Object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/ModuleTypeTable.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32Text.h"

namespace AdvObject {

namespace {

constexpr DWORD kMaxBlendMode = 20;
constexpr float kTwoPi = 6.283185307179586f;

// SetImage, RequestImage and UpdateImage test this before they split an id: cast to DWORD, a
// negative id would become a huge category.
bool IsNoPicture(INT32 imageId) { return imageId < 0; }
// An image id is category * kImageCategoryUnit + number; this and NumberOf take it apart.
DWORD CategoryOf(INT32 imageId) { return static_cast<DWORD>(imageId) / kImageCategoryUnit; }
DWORD NumberOf(INT32 imageId) { return static_cast<DWORD>(imageId) % kImageCategoryUnit; }
bool IsEmptyCategory(DWORD category) {
  return category == IMAGE_CATEGORY_EMPTY || category == IMAGE_CATEGORY_EMPTY_SAVED;
}

// How many bytes of text (of length bytes) fit into limit bytes without
// splitting a double-byte character.
size_t FitCharacters(const char* text, size_t length, size_t limit) {
  size_t kept = 0;
  while (kept < length) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[kept])) ? 2 : 1;
    // With a limit of 31, a double-byte character starting at byte 30 would need 32, so 30 bytes
    // are kept. A lead byte at the very end of the text is dropped in the same way.
    if (kept + step > length || kept + step > limit) break;
    kept += step;
  }
  return kept;
}

bool RefuseNull(const void* pointer) {
  if (pointer != nullptr) return false;
  LOG_ERROR_HERE();
  return true;
}

// Removes the node holding module from a list; false when none holds it.
bool EraseModule(CModuleList& list, CModule* module) {
  for (CModuleList::Node* node = list.GetFirst(); node != list.End(); node = node->GetNext()) {
    if (node->GetValue() == module) {
      list.Erase(node);
      return true;
    }
  }
  return false;
}

TaskResult ObjectMove(CTaskInfo* task) {
  CObject* object = nullptr;
  HRESULT hr = GetTaskWork<CObject>(task, &object);
  if (SUCCEEDED(hr)) hr = object->Update(g_GameClock.GetClampedStep());
  // A failed update gives the task an Error result, whereas a failed draw costs the object that
  // frame and the task continues.
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult ObjectDraw(CTaskInfo* task) {
  CObject* object = nullptr;
  if (FAILED(GetTaskWork<CObject>(task, &object))) return TaskResult::Continue;
  CGraphics* graphics = object->GetManager() ? object->GetManager()->GetGraphics() : nullptr;
  KP_FAIL_IF(graphics == nullptr, TaskResult::Continue);
  // Nothing after this returns early, so a scene that was begun is also ended, whatever Draw
  // answers.
  KP_FAIL_IF_FAILED(graphics->BeginScene(), TaskResult::Continue);
  graphics->ApplyStateBlock();
  graphics->ResetViewport();
  graphics->SetSamplerFilter(0);
  object->Draw(graphics);  // failures are logged; the object is skipped this frame
  graphics->EndScene();
  return TaskResult::Continue;
}

// The task is ended by the task system: its object goes with it.
TaskResult ObjectRelease(CTaskInfo* task) {
  CObject* object = dynamic_cast<CObject*>(task->GetWork());
  task->SetWork(nullptr);
  // The slot is the object's task field: forget it before the object goes.
  task->ClearReleaseSlot();
  if (object != nullptr && object->GetManager() != nullptr)
    object->GetManager()->DetachAndDelete(object);
  return TaskResult::Continue;
}

}  // namespace

CObject::CObject()
    : m_manager(nullptr),
      m_runtime(OBJECT_RT_APPLY_IMAGE),
      m_lastImageId(kNoImage),
      m_workingWidth(0),
      m_workingHeight(0),
      m_loadedSize{0, 0},
      m_cellsAcross(0),
      m_cellsDown(0),
      m_task(nullptr),
      m_dirtyRects{0, {0, 0, 0, 0}, nullptr},
      m_accOffsetX(0),
      m_accOffsetY(0),
      m_accScaleX(100),
      m_accScaleY(100),
      m_accRotation(0),
      m_job(kNoJob),
      m_renderCount(0),
      m_savedPlace(false) {
  SetValue(this);
}

CObject::~CObject() {
  // The task is cut off first, so that it cannot call into an object that is being taken apart.
  DetachTask();
  ReleaseResources();
  RemoveAllModules();
}

void CObject::DetachTask() {
  if (m_task == nullptr) return;
  CTaskInfo* task = m_task;
  // ObjectRelease would delete the object when the task ends. With the null release procedure and
  // no work pointer, the task can outlive the object without touching it.
  task->SetReleaseProcedure(&TaskNullRelease);
  task->SetWork(nullptr);
  if (task->IsLinked() || task->IsDrawNodeLinked()) {
    EndTask(task);  // the controller releases it after the frame
  } else {
    ReleaseTask(task, __FILE__, __LINE__);  // never linked: deleted at once
  }
  m_task = nullptr;
}

// --- placement and look --------------------------------------------------------------

void CObject::SetValuePair(INT32 x, INT32 y) {
  m_record.positionX = x;
  m_record.positionY = y;
}

bool CObject::SetPosition(const POINT* position) {
  if (RefuseNull(position)) return false;
  SetValuePair(position->x, position->y);
  return true;
}

bool CObject::GetPosition(POINT* position) const {
  if (RefuseNull(position)) return false;
  *position = POINT{m_record.positionX, m_record.positionY};
  return true;
}

bool CObject::SetPairFromRecord(const POINT* origin) {
  if (RefuseNull(origin)) return false;
  m_record.originX = origin->x;
  m_record.originY = origin->y;
  return true;
}

void CObject::SetOffset(INT32 x, INT32 y) {
  m_record.offsetX = x;
  m_record.offsetY = y;
}

bool CObject::SetOffsetPair(const POINT* offset) {
  if (RefuseNull(offset)) return false;
  SetOffset(offset->x, offset->y);
  return true;
}

bool CObject::GetOffset(POINT* offset) const {
  if (RefuseNull(offset)) return false;
  *offset = POINT{m_record.offsetX, m_record.offsetY};
  return true;
}

void CObject::SetScale(INT32 x, INT32 y) {
  m_record.scaleX = x;
  m_record.scaleY = y;
}

bool CObject::SetScalePair(const POINT* scale) {
  if (RefuseNull(scale)) return false;
  SetScale(scale->x, scale->y);
  return true;
}

bool CObject::GetScale(POINT* scale) const {
  if (RefuseNull(scale)) return false;
  *scale = POINT{m_record.scaleX, m_record.scaleY};
  return true;
}

void CObject::SetOpacity(SHORT opacity) {
  // Clamped while still signed: -5 becomes 0 and 300 becomes 255, where a plain cast to WORD would
  // turn -5 into 65531.
  m_record.opacity = static_cast<WORD>(std::clamp<SHORT>(opacity, 0, 255));
}

bool CObject::SetBlendMode(DWORD mode) {
  KP_FAIL_IF_MSG(mode > kMaxBlendMode, false, "error : blend=%u", mode);
  m_record.blend = static_cast<BYTE>(mode);
  return true;
}

bool CObject::SetSize(INT32 width, INT32 height) {
  KP_FAIL_IF_MSG(width < 0 || height < 0, false, "error : width=%d, height=%d", width, height);
  m_record.width = width;
  m_record.height = height;
  const SIZE size{width, height};
  // The dirty area is kept in picture coordinates, so its bounds have to follow the size.
  m_dirty.SetScreenSize(&size);
  return true;
}

bool CObject::SetSizePair(const SIZE* size) {
  if (RefuseNull(size)) return false;
  return SetSize(size->cx, size->cy);
}

void CObject::SetModeBits(DWORD bits) {
  // Bits outside the anchor mask are dropped, so a caller cannot change visibility, trimming or
  // repeat through here.
  m_record.mode = (m_record.mode & ~OBJECT_ANCHOR_MASK) | (bits & OBJECT_ANCHOR_MASK);
}

void CObject::SetTrim(bool horizontal, bool vertical) {
  SetTrimBits((horizontal ? DWORD{OBJECT_TRIM_X} : 0u) | (vertical ? DWORD{OBJECT_TRIM_Y} : 0u));
}

void CObject::SetTrimBits(DWORD mask) {
  const DWORD trim = OBJECT_TRIM_X | OBJECT_TRIM_Y;
  m_record.mode = (m_record.mode & ~trim) | (mask & trim);
}

HRESULT CObject::SetRepeatMode(DWORD mode) {
  const DWORD repeat = OBJECT_REPEAT_X | OBJECT_REPEAT_Y;
  // Zero switches repeating off; both directions at once are refused. S_FALSE below tells the
  // caller that the mode was already set.
  KP_FAIL_IF_MSG((mode & ~repeat) != 0 || mode == repeat, E_INVALIDARG, "error : mode=0x%x", mode);
  if ((m_record.mode & repeat) == mode) return S_FALSE;
  m_record.mode = (m_record.mode & ~repeat) | mode;
  return S_OK;
}

void CObject::SetVisible(bool visible) {
  // The state is kept twice: the record carries it into save data and the task obeys it. Restore
  // copies it from the record to the task again.
  if (visible)
    m_record.mode |= OBJECT_SHOWN;
  else
    m_record.mode &= ~OBJECT_SHOWN;
  SetTaskVisible(m_task, visible);
}

bool CObject::GetAccumulatedScale(POINT* scale) const {
  if (RefuseNull(scale)) return false;
  *scale = POINT{m_accScaleX, m_accScaleY};
  return true;
}

bool CObject::SetAccumulatedScale(const POINT* scale) {
  if (RefuseNull(scale)) return false;
  m_accScaleX = scale->x;
  m_accScaleY = scale->y;
  return true;
}

bool CObject::GetAccumulatedOffset(POINT* offset) const {
  if (RefuseNull(offset)) return false;
  *offset = POINT{m_accOffsetX, m_accOffsetY};
  return true;
}

bool CObject::SetAccumulatedOffset(const POINT* offset) {
  if (RefuseNull(offset)) return false;
  m_accOffsetX = offset->x;
  m_accOffsetY = offset->y;
  return true;
}

bool CObject::GetAnchor(POINT* anchor) const {
  if (RefuseNull(anchor)) return false;
  // Each axis chooses between near edge, middle, far edge and the record's own origin. At a width
  // of 200, choice 1 gives 100, choice 2 gives 200 and choice 3 gives originX.
  const INT32 xs[4] = {0, m_record.width / 2, m_record.width, m_record.originX};
  const INT32 ys[4] = {0, m_record.height / 2, m_record.height, m_record.originY};
  anchor->x = xs[m_record.mode & OBJECT_ANCHOR_X_MASK];
  anchor->y = ys[(m_record.mode & OBJECT_ANCHOR_Y_MASK) >> 2];
  return true;
}

bool CObject::GetDrawAnchor(POINT* anchor) const {
  if (!GetAnchor(anchor)) return false;
  // Draw subtracts the anchor from the position, so a positive offset moves the picture left and
  // up: position 100, anchor 20 and offset 5 put the left edge at 75.
  anchor->x += m_record.offsetX;
  anchor->y += m_record.offsetY;
  return true;
}

// --- picture ---------------------------------------------------------------------------

bool CObject::SetImage(INT32 imageId, bool hold) {
  // This just records the wish and drops a load under way for the previous id; the next Update
  // starts the new load through RequestImage. Until the new picture has been taken over, the
  // working texture keeps the old one.
  if (imageId != m_record.imageId) {
    m_record.imageId = imageId;
    if (hold)
      m_runtime |= OBJECT_RT_HOLD;
    else
      m_runtime &= ~OBJECT_RT_HOLD;
    m_runtime &= ~OBJECT_RT_LOADED;
    MarkDirty(nullptr);
    CancelImageLoad();
  }
  // An empty picture takes its size from the record, so it is built again even when the id is the
  // same: width or height may have changed.
  if (!IsNoPicture(imageId) && IsEmptyCategory(CategoryOf(imageId)))
    m_runtime |= OBJECT_RT_APPLY_IMAGE;
  return true;
}

bool CObject::SetCell(DWORD value) {
  if (value == m_record.cell) return false;
  m_record.cell = value;
  MarkDirty(nullptr);
  return true;
}

HRESULT CObject::RequestImage() {
  // A load under way is left to finish; SetImage cancels it when the id changes, so it belongs to
  // the current id.
  if (IsLoading()) return S_OK;
  if (m_record.imageId == m_lastImageId && (m_runtime & OBJECT_RT_APPLY_IMAGE) == 0) return S_OK;
  // Noted before the load starts. A load that fails is therefore not started again by the next
  // call, unless the id changes or the apply bit is set.
  m_lastImageId = m_record.imageId;
  // Without the place bit, the new picture asks for a new cell instead of insisting on the old
  // position.
  m_runtime &= ~(OBJECT_RT_APPLY_IMAGE | OBJECT_RT_OWNS_PLACE);
  if (IsNoPicture(m_record.imageId)) {
    ReleaseWorkingTexture();
    return S_OK;
  }
  HRESULT hr = StartImageLoad();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // Empty pictures start no job, so nothing would come back later to finish them: they are taken
  // over at once.
  if (!IsLoading()) {
    hr = UpdateImage();
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CObject::StartImageLoad() {
  m_loaded.Release();
  m_loadedDrawn.Clear();
  const DWORD category = CategoryOf(m_record.imageId);
  const DWORD number = NumberOf(m_record.imageId);
  HRESULT hr = S_OK;
  switch (category) {
    case IMAGE_CATEGORY_EMPTY:
    case IMAGE_CATEGORY_EMPTY_SAVED: return S_OK;
    case IMAGE_CATEGORY_BACKGROUND:
      hr = LoadBgTexture(&m_loaded, number, true, m_loadedSize, &m_loadedDrawn, &m_job);
      break;
    case IMAGE_CATEGORY_BUSTUP:
      hr = LoadBustupTexture(&m_loaded, number, true, m_loadedSize, &m_loadedDrawn, &m_job);
      break;
    case 3:
    case 4:
    case 5: hr = E_NOTIMPL; break;
    default: hr = E_INVALIDARG; break;
  }
  if (FAILED(hr)) {
    // Forgetting the job keeps a failed start from counting as a load in progress.
    m_job = kNoJob;
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : image=%d", m_record.imageId);
    return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CObject::CheckImageLoad(bool wait) {
  if (IsLoading()) {
    // Restore waits here for the job; the frame update passes false and comes back in later frames
    // while the job is pending.
    if (wait) g_ThreadWorker.WaitJob(m_job);
    DWORD state = TWR_PENDING;
    HRESULT result = S_OK;
    const DWORD status = g_ThreadWorker.GetJobResult(m_job, &state, &result);
    // status tells whether the query worked, state how the job itself stands. In both kinds of
    // failure the job is forgotten first, so its result is not asked for twice.
    if (status != TWR_OK) {
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : twr=%u", status);
      m_job = kNoJob;
      return E_FAIL;
    }
    if (state == TWR_PENDING) return S_OK;
    m_job = kNoJob;
    // A failed job may carry a result that is no failure code; E_FAIL then stands in, so that the
    // caller sees an error.
    if (state == TWR_JOB_FAILED) return LogHResultError(KP_HERE, FAILED(result) ? result : E_FAIL);
    KP_FAIL_IF_MSG(state != TWR_OK, E_FAIL, "error : state=%u", state);
    m_runtime |= OBJECT_RT_LOADED;
  }
  // A held picture stays in m_loaded with its loaded bit set, and the one on display is kept. Once
  // the hold bit goes, the next check takes it over.
  if (m_runtime & OBJECT_RT_HOLD) return S_OK;
  const HRESULT hr = UpdateImageIfLoaded();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CObject::UpdateImageIfLoaded() {
  if ((m_runtime & OBJECT_RT_LOADED) == 0) return S_FALSE;
  return UpdateImage();
}

HRESULT CObject::UpdateImage() {
  // Without a picture the steps below are skipped, but the flags at the end still report a
  // replacement.
  if (!IsNoPicture(m_record.imageId)) {
    CGraphics* graphics = m_manager ? m_manager->GetGraphics() : nullptr;
    KP_FAIL_IF(graphics == nullptr, KP_E_NO_WORK);
    HRESULT hr = S_OK;
    if (IsEmptyCategory(CategoryOf(m_record.imageId))) {
      m_loaded.Release();
      // The working texture is a square that holds the larger side: 640 by 480 needs 1024. For an
      // empty picture the record's size is the input; for a loaded one, below, it is the outcome.
      const DWORD larger = static_cast<DWORD>(std::max(m_record.width, m_record.height));
      hr = m_working.Create(graphics, NextPowerOfTwo(larger), D3DFMT_UNKNOWN);
      if (FAILED(hr)) {
        LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "CObject::UpdateImage()\n%s",
                  "空のサーフェイスが作成できませんでした。");
        return LogHResultError(KP_HERE, hr);
      }
      m_workingWidth = m_record.width;
      m_workingHeight = m_record.height;
    } else {
      const UINT width = m_loadedSize[0];
      const UINT height = m_loadedSize[1];
      hr = m_working.Create(graphics, NextPowerOfTwo(std::max(width, height)), D3DFMT_UNKNOWN);
      if (FAILED(hr)) {
        LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "CObject::UpdateImage()\n%s",
                  "空のサーフェイスが作成できませんでした。");
        return LogHResultError(KP_HERE, hr);
      }
      // A picture without area has nothing to copy, and its size of zero is still passed on.
      if (width != 0 && height != 0) {
        const RECT picture{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        hr = CopyTextureRect(m_working.GetD3DTexture(), 0, 0, m_loaded.GetD3DTexture(), &picture);
        if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      }
      m_drawn.CopyFrom(&m_loadedDrawn, nullptr);
      m_workingWidth = static_cast<INT32>(width);
      m_workingHeight = static_cast<INT32>(height);
      m_loaded.Release();
      // From here on the anchor, the source rectangle and the dirty area follow the loaded
      // picture, not the size the record had before.
      SetSize(m_workingWidth, m_workingHeight);
    }
    hr = AcquireImageCell();
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  // The replaced bit makes Update mark the whole picture dirty. Clearing the hold bit makes a hold
  // count for one picture.
  m_runtime |= OBJECT_RT_REPLACED;
  m_runtime &= ~(OBJECT_RT_HOLD | OBJECT_RT_LOADED);
  return S_OK;
}

HRESULT CObject::AcquireImageCell() {
  // The old cell goes back first, so that its room is available to the new request.
  ReleaseCell();
  KP_FAIL_IF(m_manager == nullptr, KP_E_NO_WORK);
  const DWORD width = static_cast<DWORD>(m_workingWidth);
  const DWORD height = static_cast<DWORD>(m_workingHeight);
  HRESULT hr = S_OK;
  // A restored object takes back its place, if it held one when saved: an
  // object saved while its picture was loading held none.
  const bool savedPlace = (m_runtime & OBJECT_RT_RESTORING) != 0 && m_savedPlace;
  // A saved or already owned place is requested at the position in the record; otherwise a new one
  // is requested. Either way the handle in the record names the cell from then on.
  if (savedPlace || (m_runtime & OBJECT_RT_OWNS_PLACE) != 0) {
    hr = m_manager->AcquireImageCellAt(width, height, &m_record.position, &m_record.handle);
    if (SUCCEEDED(hr)) m_runtime &= ~OBJECT_RT_OWNS_PLACE;
  } else {
    hr = m_manager->AcquireImageCell(width, height, &m_record.position, &m_record.handle);
    if (SUCCEEDED(hr)) m_runtime |= OBJECT_RT_OWNS_PLACE;
  }
  if (FAILED(hr)) {
    // RenderIntoCell and ReleaseCell test for this value, so a failed request leaves nothing to
    // render into or give back.
    m_record.handle = kNoImageHandle;
    if (hr == kImageNoRoom) LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "画像バッファに空きがありません。");
    return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

void CObject::ReleaseCell() {
  if (m_record.handle != kNoImageHandle && m_manager != nullptr)
    m_manager->ReleaseImageCell(m_record.handle);
  m_record.handle = kNoImageHandle;
}

void CObject::CancelImageLoad() {
  if (IsLoading()) {
    // The job was given the addresses of m_loaded and m_loadedDrawn, so it is closed before they
    // are cleared below.
    g_ThreadWorker.CloseJob(m_job);
    g_ThreadWorker.Resume();
    m_job = kNoJob;
    LOG_TRACE("cancel");
  }
  m_loaded.Release();
  m_loadedDrawn.Clear();
}

void CObject::ReleaseWorkingTexture() {
  m_working.Release();
  m_workingWidth = 0;
  m_workingHeight = 0;
}

// --- modules ----------------------------------------------------------------------------

CModuleList::Node* CObject::AttachModule(DWORD id, CModule* module) {
  // Null, an id already taken and a module that has an owner are refused, so a module belongs to
  // one object and an id to one module.
  KP_FAIL_IF_MSG(
      module == nullptr || m_byId.FindNode(id) != nullptr || module->GetOwner() != nullptr, nullptr,
      "error : id=%u", id);
  module->SetSlotKey(id);
  // The module goes into all three lists or into none: when a later insertion fails, the earlier
  // ones are undone. The owner is set last, so after a failure the module still belongs to the
  // caller, who has to release it.
  CModuleList::Node* node = m_byId.Insert(id, module);
  if (node == nullptr) return nullptr;
  if (m_byFilter.Insert(module->GetFilterKey(), module) == nullptr) {
    m_byId.Erase(node);
    return nullptr;
  }
  if (m_byStep.Insert(module->GetStepKey(), module) == nullptr) {
    m_byId.Erase(node);
    EraseModule(m_byFilter, module);
    return nullptr;
  }
  module->SetOwner(this);
  return node;
}

bool CObject::DetachModule(CModule* module) {
  if (module == nullptr || module->GetOwner() != this) return false;
  RECT rect{0, 0, 0, 0};
  // Asked while the module is still attached, because the answer may need the owner: a preset
  // module finds its set through the owner's manager and would report nothing without it.
  switch (module->GetDirtyArea(&rect)) {
    case MODULE_DIRTY_RECT: MarkDirty(&rect); break;
    case MODULE_DIRTY_WHOLE: MarkDirty(nullptr); break;
    default: break;
  }
  RebuildDirtyRects();
  EraseModule(m_byId, module);
  EraseModule(m_byFilter, module);
  EraseModule(m_byStep, module);
  // The module is not deleted here. The caller owns it from now on; DetachAndDeleteModule releases
  // it.
  module->SetOwner(nullptr);
  return true;
}

bool CObject::DetachAndDeleteModule(CModule* module) {
  if (!DetachModule(module)) return false;
  module->Release();
  return true;
}

bool CObject::DeleteModuleById(DWORD id) { return DetachAndDeleteModule(FindModule(id)); }

CModule* CObject::FindModule(DWORD id) {
  CModuleList::Node* node = m_byId.FindNode(id);
  return node ? node->GetValue() : nullptr;
}

void CObject::RemoveAllModules() {
  // The modules are released one by one while the other two lists still point at them, so nothing
  // that runs during a release may walk those lists. Unlike DetachModule, this marks nothing
  // dirty.
  while (!m_byId.IsEmpty()) {
    CModule* module = m_byId.GetFirst()->GetValue();
    m_byId.Erase(m_byId.GetFirst());
    module->SetOwner(nullptr);
    module->Release();
  }
  m_byFilter.ReleaseAllNodes();
  m_byStep.ReleaseAllNodes();
}

void CObject::ForEachModuleInFilterOrder(const std::function<void(CModule*)>& visit) {
  // The next node is read after the visit, so the visitor must not detach the module it is given.
  for (CModuleList::Node* node = m_byFilter.GetFirst(); node != m_byFilter.End();
       node = node->GetNext())
    visit(node->GetValue());
}

// --- dirty state ------------------------------------------------------------------------

void CObject::MarkDirty(const RECT* rect) {
  m_runtime |= OBJECT_RT_DIRTY;
  // Null means the whole picture and goes straight into m_dirty. A rectangle goes into the work
  // list of the manager, from which RebuildDirtyRects takes it over; without a manager it is added
  // directly.
  if (rect == nullptr || m_manager == nullptr) {
    m_dirty.AddRect(rect);
    return;
  }
  const WORD key = static_cast<WORD>(static_cast<DWORD>(rect->top) << 8);
  m_manager->GetWorkRects().Insert(key, *rect);
}

void CObject::ClearDirty() {
  m_runtime &= ~(OBJECT_RT_DIRTY | OBJECT_RT_REPLACED);
  m_dirty.Clear();
}

void CObject::RebuildDirtyRects() {
  if (m_manager != nullptr) {
    CManager::WorkRectList& work = m_manager->GetWorkRects();
    for (CManager::WorkRectList::Node* node = work.GetFirst(); node != work.End();
         node = node->GetNext())
      m_dirty.AddRect(&node->GetValue());
  }
  for (CModuleList::Node* node = m_byStep.GetFirst(); node != m_byStep.End();
       node = node->GetNext()) {
    CModule* module = node->GetValue();
    // Filters are not asked for an area here. One whose effect changes has to mark its owner dirty
    // itself, as the preset module does in its step.
    if (module->GetCategory() & MODULE_CATEGORY_FILTER) continue;
    RECT rect{0, 0, 0, 0};
    const DWORD answer = module->GetDirtyArea(&rect);
    if (answer == MODULE_DIRTY_RECT)
      m_dirty.AddRect(&rect);
    else if (answer == MODULE_DIRTY_WHOLE)
      m_dirty.AddRect(nullptr);
  }
  m_dirtyRects.bounds = m_dirty.GetBounds();
  // The published record points into m_dirtyRectArray, so that array must not be resized while the
  // record is in use. Without an array the count is 0 and the bounds alone remain.
  m_dirtyRects.rects = m_dirtyRectArray.empty() ? nullptr : m_dirtyRectArray.data();
  m_dirtyRects.count = m_dirtyRectArray.empty()
                           ? 0
                           : ::GetDirtyRects(m_dirtyRectArray.data(), &m_dirty, GetDirtyCapacity());
  m_runtime |= OBJECT_RT_RECTS_BUILT;
}

void CObject::UpdateDirtyRects() {
  if (IsDirty()) RebuildDirtyRects();
}

void CObject::ClearDrawnAreas() {
  m_drawn.Clear();
  m_loadedDrawn.Clear();
}

// --- life cycle and frame -----------------------------------------------------------------

HRESULT CObject::PrepareDirtyRects(DWORD count) {
  // Starts from nothing, which also cancels a load and gives back the image cell. A count of 0 is
  // allowed and leaves the rectangle pointer null.
  ReleaseResources();
  KP_FAIL_IF(!m_dirty.Create(count, count), E_FAIL);
  try {
    m_dirtyRectArray.assign(count, RECT{0, 0, 0, 0});
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  m_dirtyRects = SDirtyRects{0, {0, 0, 0, 0}, count ? m_dirtyRectArray.data() : nullptr};
  KP_FAIL_IF(m_drawn.Create(1, 1024, 1024) != MOSAIC_OK ||
                 m_loadedDrawn.Create(1, 1024, 1024) != MOSAIC_OK,
             E_OUTOFMEMORY);
  return S_OK;
}

HRESULT CObject::CreateTask(DWORD drawPriority, DWORD movePriority, const char* name) {
  // An object has one task. A second call renames it and ignores the priorities passed in.
  if (m_task != nullptr) {
    m_task->SetName(name);
    return S_OK;
  }
  CTaskInfo* task = ::CreateTask(KP_HERE, &m_task, name);
  KP_FAIL_IF(task == nullptr, E_OUTOFMEMORY);
  task->SetWork(this);
  // This ties the lifetimes together: when the task system ends the task, the object is deleted.
  // DetachTask undoes the tie when the object goes first.
  task->SetReleaseProcedure(&ObjectRelease);
  SetTaskProcedure(task, &ObjectMove, nullptr);
  SetTaskDrawProcedure(task, &ObjectDraw, nullptr);
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  return S_OK;
}

void CObject::ReleaseResources() {
  // Comes before the grids are destroyed, because a running load holds a pointer to m_loadedDrawn.
  CancelImageLoad();
  ReleaseCell();
  m_dirty.Release();
  m_dirtyRectArray.clear();
  m_dirtyRects = SDirtyRects{0, {0, 0, 0, 0}, nullptr};
  m_drawn.Destroy();
  m_loadedDrawn.Destroy();
}

HRESULT CObject::Update(DWORD elapsed) {
  HRESULT hr = RequestImage();
  if (SUCCEEDED(hr)) hr = CheckImageLoad(false);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  // The modules contribute anew in each frame, starting from neutral values. The effect of a
  // module that has been removed thus disappears by itself, and the old values are kept just for
  // the comparison below.
  const INT32 before[5] = {m_accOffsetX, m_accOffsetY, m_accScaleX, m_accScaleY, m_accRotation};
  m_accOffsetX = 0;
  m_accOffsetY = 0;
  m_accScaleX = 100;
  m_accScaleY = 100;
  m_accRotation = 0;

  if (m_manager != nullptr) {
    // The work list is shared through the manager, so the rectangles of whichever object was
    // updated before must go before this object's modules add theirs.
    m_manager->GetWorkRects().ReleaseAllNodes();
    const SIZE size{m_record.width, m_record.height};
    m_manager->GetWorkArea().SetScreenSize(&size);
  }
  if (m_runtime & OBJECT_RT_REPLACED) m_dirty.AddRect(nullptr);

  for (CModuleList::Node* node = m_byStep.GetFirst(); node != m_byStep.End();) {
    CModule* module = node->GetValue();
    module->Step(elapsed);
    // The next node is fetched before a finished module is deleted, because the deletion erases
    // the current node from this list.
    node = node->GetNext();
    if (module->IsFinished()) DeleteModuleById(module->GetSlotKey());
  }

  const INT32 after[5] = {m_accOffsetX, m_accOffsetY, m_accScaleX, m_accScaleY, m_accRotation};
  // Moving, scaling or turning changes how the cell is drawn but not its pixels, so it gets a bit
  // of its own and causes no new rendering.
  if (!std::equal(std::begin(before), std::end(before), std::begin(after)))
    m_runtime |= OBJECT_RT_GEOMETRY;
  // Comes last, so that areas the modules marked during their steps are included.
  UpdateDirtyRects();
  return S_OK;
}

HRESULT CObject::RenderIntoCell() {
  CImageBuffer* buffer = m_manager ? m_manager->GetSharedTexture() : nullptr;
  // S_FALSE means there is nothing to render yet: the picture is still loading, or there is no
  // buffer or no cell.
  if (IsLoading() || buffer == nullptr || m_record.handle == kNoImageHandle) return S_FALSE;
  m_cellsAcross = static_cast<WORD>(buffer->CellsFor(static_cast<DWORD>(m_workingWidth)));
  m_cellsDown = static_cast<WORD>(buffer->CellsFor(static_cast<DWORD>(m_workingHeight)));

  CVTexture* video = nullptr;
  RECT cell{0, 0, 0, 0};
  HRESULT hr = buffer->GetImage(m_record.handle, &video, &cell);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSTexture* page = video ? video->GetSource() : nullptr;
  KP_FAIL_IF(page == nullptr, E_FAIL);
  // The cell is first refilled from the working texture, which the filters do not touch. They
  // therefore start from the plain picture, and their effects do not pile up from one rendering to
  // the next.
  if (m_workingWidth > 0 && m_workingHeight > 0) {
    const RECT picture{0, 0, m_workingWidth, m_workingHeight};
    hr = CopyTextureRect(page->GetD3DTexture(), cell.left, cell.top, m_working.GetD3DTexture(),
                         &picture);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  // A null list stands for the whole cell.
  const SDirtyRects* dirty = m_dirty.IsAllDirty() ? nullptr : &m_dirtyRects;
  for (CModuleList::Node* node = m_byFilter.GetFirst(); node != m_byFilter.End();
       node = node->GetNext())
    node->GetValue()->ApplyFilter(page, nullptr, &cell, dirty);
  // The copy and the filters worked on the source texture; this carries the result over to the one
  // Draw uses.
  hr = video->Update(false);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  ClearDirty();
  ++m_renderCount;
  return S_OK;
}

HRESULT CObject::Draw(CGraphics* graphics) {
  CImageBuffer* buffer = m_manager ? m_manager->GetSharedTexture() : nullptr;
  KP_FAIL_IF(buffer == nullptr || graphics == nullptr, E_FAIL);
  const INT32 x = m_record.positionX + m_accOffsetX;
  const INT32 y = m_record.positionY + m_accOffsetY;
  // Both scales are percentages: 200 in the record and 150 from the modules give 300.
  const INT32 scaleX = m_record.scaleX * m_accScaleX / 100;
  const INT32 scaleY = m_record.scaleY * m_accScaleY / 100;
  const SHORT rotation = static_cast<SHORT>(m_record.rotation + m_accRotation);
  const WORD opacity = std::min<WORD>(m_record.opacity, 255);
  POINT anchor{0, 0};
  GetDrawAnchor(&anchor);
  INT32 ax = anchor.x;
  INT32 ay = anchor.y;

  graphics->SetMipFilter(0, true);
  const RECT* clip = IsClipped() ? &m_record.clip : nullptr;

  KP_FAIL_IF(IsNoPicture(m_record.imageId), E_FAIL);
  if (m_working.GetD3DTexture() == nullptr) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "画像がロードされていません。: %s", m_name.c_str());
    LOG_ERROR_HERE();
    return KP_E_NO_WORK;
  }
  if (IsDirty()) {
    // Something marked the object dirty after the last rebuild, so the rectangles do not cover it.
    // The whole picture is taken instead.
    if ((m_runtime & OBJECT_RT_RECTS_BUILT) == 0) {
      const SIZE size{m_record.width, m_record.height};
      m_dirty.SetScreenSize(&size);
      m_dirty.AddRect(nullptr);
      RebuildDirtyRects();
    }
    // The answer is ignored: if rendering was put off or failed, the drawing goes on with what the
    // cell holds.
    RenderIntoCell();
  }

  CVTexture* video = nullptr;
  RECT cell{0, 0, 0, 0};
  HRESULT hr = buffer->GetImage(m_record.handle, &video, &cell);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  RECT source{cell.left, cell.top, cell.left + m_record.width, cell.top + m_record.height};
  // Takes one column off each side: a source from 0 to 100 becomes 1 to 99. The anchor drops from
  // 50 to 49, so column 1 still lands at x - 49.
  if (m_record.mode & OBJECT_TRIM_X) {
    ++source.left;
    --source.right;
    --ax;
  }
  if (m_record.mode & OBJECT_TRIM_Y) {
    ++source.top;
    --source.bottom;
    --ay;
  }

  CEsMosaicArea* grid = GetDirtyAreaGrid();
  const DWORD blend = m_record.blend;
  if (scaleX != 100 || scaleY != 100 || rotation != 0) {
    // Rotation counts 3600 to the turn: 900 becomes 16384 of 65536, which is a quarter of two pi.
    const INT32 turn = static_cast<INT32>(rotation) * 65536 / 3600;
    const float angle = static_cast<float>(turn) * (kTwoPi / 65536.0f);
    const float sx = static_cast<float>(scaleX) / 100.0f;
    const float sy = static_cast<float>(scaleY) / 100.0f;
    hr = DrawSprite(graphics, clip, x, y, video, &source, static_cast<float>(ax),
                    static_cast<float>(ay), sx, sy, angle, m_record.colour, opacity, blend);
    // When there is a grid, the drawn area is recorded with the same placement as the sprite, so
    // both branches have to keep the two calls in step.
    if (grid != nullptr)
      CEsMosaicArea::AddTransformed(grid, &m_drawn, clip, x, y, static_cast<float>(ax),
                                    static_cast<float>(ay), sx, sy, angle);
  } else {
    // Trimming moved the anchor with the source: the picture stays in place.
    const INT32 left = x - ax;
    const INT32 top = y - ay;
    auto draw = &DrawSprite;
    // Repeating exists just for pictures that are neither scaled nor turned. SetRepeatMode refuses
    // both directions together, so the order of the tests matters only for a mode that came from
    // elsewhere.
    if (m_record.mode & OBJECT_REPEAT_X)
      draw = &DrawSpriteRepeatX;
    else if (m_record.mode & OBJECT_REPEAT_Y)
      draw = &DrawSpriteRepeatY;
    hr = draw(graphics, clip, left, top, video, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
              m_record.colour, opacity, blend);
    if (grid != nullptr) CEsMosaicArea::AddTranslated(grid, &m_drawn, clip, left, top);
  }
  // Cleared before the result is looked at, so a failed draw does not leave the object dirty.
  m_runtime &= ~(OBJECT_RT_DIRTY | OBJECT_RT_RECTS_BUILT | OBJECT_RT_GEOMETRY);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CObject::Restore() {
  SetTaskVisible(m_task, IsShown());
  // Forces the load even if the id equals the last one requested.
  m_runtime |= OBJECT_RT_APPLY_IMAGE;
  HRESULT hr = RequestImage();
  // Waits for the load job, so the modules are started after the load and not during it. The first
  // failure ends the restoring and leaves the remaining modules unstarted.
  if (SUCCEEDED(hr)) hr = CheckImageLoad(true);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  for (CModuleList::Node* node = m_byId.GetFirst(); node != m_byId.End(); node = node->GetNext()) {
    hr = node->GetValue()->Start();
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  m_runtime |= OBJECT_RT_GEOMETRY;
  UpdateDirtyRects();
  return S_OK;
}

void CObject::StopTask() {
  if (m_task != nullptr) m_task->Stop();
}

bool CObject::IsSaved() {
  if (m_record.mode & OBJECT_NOT_SAVED) return false;
  // Of the two empty categories, this one keeps an object out of the save data. The test for
  // kNoImage comes first because that id has no category.
  if (m_record.imageId != kNoImage && CategoryOf(m_record.imageId) == IMAGE_CATEGORY_EMPTY)
    return false;
  for (CModuleList::Node* node = m_byId.GetFirst(); node != m_byId.End(); node = node->GetNext())
    if (node->GetValue()->GetCategory() & MODULE_CATEGORY_NOT_SAVED) return false;
  return true;
}

// --- saving ------------------------------------------------------------------------------

DWORD CObject::GetSaveSize() {
  // Has to agree with what WriteRecord and WriteModules put out: the fixed record, then a header
  // and a chunk for each module.
  DWORD size = kObjectChunkSize;
  for (CModuleList::Node* node = m_byId.GetFirst(); node != m_byId.End(); node = node->GetNext())
    size += kModuleHeaderSize + node->GetValue()->GetChunkSize();
  return size;
}

void CObject::WriteRecord(CSaveWriteBuffer& out) {
  const SObjectRecord& r = m_record;
  out.BeginSection();
  out.PutU32(kObjectChunkTag);
  // ReadRecord takes these 17 values back by index, id being 0 and cell 16, so a change of order
  // or number has to be made in both places.
  for (DWORD value :
       {r.id, r.mode, static_cast<DWORD>(r.positionX), static_cast<DWORD>(r.positionY),
        static_cast<DWORD>(r.originX), static_cast<DWORD>(r.originY), static_cast<DWORD>(r.offsetX),
        static_cast<DWORD>(r.offsetY), r.priority, static_cast<DWORD>(r.width),
        static_cast<DWORD>(r.height), static_cast<DWORD>(r.clip.left),
        static_cast<DWORD>(r.clip.top), static_cast<DWORD>(r.clip.right),
        static_cast<DWORD>(r.clip.bottom), static_cast<DWORD>(r.imageId), r.cell})
    out.PutU32(value);
  // When read back, the handle just tells whether the object held a cell; the page and cell
  // position below say where.
  out.PutU16(r.handle);
  out.PutU32(r.position.page);
  out.PutU16(r.position.cellX);
  out.PutU16(r.position.cellY);
  out.PutU32(static_cast<DWORD>(r.scaleX));
  out.PutU32(static_cast<DWORD>(r.scaleY));
  out.PutU16(static_cast<WORD>(r.rotation));
  out.PutU16(r.opacity);
  out.PutU8(r.blend);
  out.PutU32(r.colour);
  // At most 31 bytes of the name, never half a double-byte character, then zeros.
  char name[kObjectNameBytes] = {};
  std::memcpy(name, m_name.data(),
              FitCharacters(m_name.data(), m_name.size(), kObjectNameBytes - 1));
  out.Put(name, sizeof name);
  out.PutU32(GetModuleCount());
  out.EndSection();
}

HRESULT CObject::WriteModules(CSaveWriteBuffer& out) {
  KP_FAIL_IF(m_manager == nullptr, KP_E_NO_WORK);
  for (CModuleList::Node* node = m_byId.GetFirst(); node != m_byId.End(); node = node->GetNext()) {
    CModule* module = node->GetValue();
    // The type has a section of its own ahead of the chunk, because the reader must create the
    // right module before that module can read its data.
    out.BeginSection();
    out.PutU32(kModuleHeaderTag);
    out.PutU8(module->GetTypeId());
    out.EndSection();
    const HRESULT hr = module->WriteChunk(out);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CObject::ReadRecord(CSaveReadCursor& in, DWORD* moduleCount) {
  // One length check covers the fixed-size record, which is why the reads below are not tested one
  // by one.
  KP_FAIL_IF(in.Left() < kObjectChunkSize, kSaveErrorBroken);
  in.BeginSection();
  DWORD tag = 0;
  SObjectRecord r;
  DWORD values[17] = {};
  in.GetU32(&tag);
  for (DWORD& value : values) in.GetU32(&value);
  WORD rotation = 0;
  DWORD count = 0;
  char name[kObjectNameBytes] = {};
  in.GetU16(&r.handle);
  in.GetU32(&r.position.page);
  in.GetU16(&r.position.cellX);
  in.GetU16(&r.position.cellY);
  in.GetU32(reinterpret_cast<DWORD*>(&r.scaleX));
  in.GetU32(reinterpret_cast<DWORD*>(&r.scaleY));
  in.GetU16(&rotation);
  in.GetU16(&r.opacity);
  in.GetU8(&r.blend);
  in.GetU32(&r.colour);
  in.Get(name, sizeof name);
  in.GetU32(&count);
  // Everything so far went into locals, so a record with a bad checksum or tag leaves the object
  // as it was.
  KP_FAIL_IF(!in.CheckCrc(), kSaveErrorBroken);
  KP_FAIL_IF(tag != kObjectChunkTag, kSaveErrorBroken);
  r.id = values[0];
  r.mode = values[1];
  r.positionX = static_cast<INT32>(values[2]);
  r.positionY = static_cast<INT32>(values[3]);
  r.originX = static_cast<INT32>(values[4]);
  r.originY = static_cast<INT32>(values[5]);
  r.offsetX = static_cast<INT32>(values[6]);
  r.offsetY = static_cast<INT32>(values[7]);
  r.priority = values[8];
  r.width = static_cast<INT32>(values[9]);
  r.height = static_cast<INT32>(values[10]);
  r.clip = RECT{static_cast<LONG>(values[11]), static_cast<LONG>(values[12]),
                static_cast<LONG>(values[13]), static_cast<LONG>(values[14])};
  r.imageId = static_cast<INT32>(values[15]);
  r.cell = values[16];
  r.rotation = static_cast<SHORT>(rotation);
  // The handle named a cell of the run that saved; the place is taken back
  // from the page and cell position.
  m_savedPlace = r.handle != kNoImageHandle;
  r.handle = kNoImageHandle;
  // The saved name need not end in a zero, so the search is bounded. Cutting it again by
  // characters also drops a lone lead byte at the end.
  const size_t length = strnlen(name, sizeof name);
  m_name.assign(name, FitCharacters(name, length, kObjectNameBytes - 1));
  m_record = r;
  if (moduleCount != nullptr) *moduleCount = count;
  return S_OK;
}

HRESULT CObject::ReadModules(CSaveReadCursor& in, DWORD count) {
  KP_FAIL_IF(m_manager == nullptr, KP_E_NO_WORK);
  RemoveAllModules();
  // The count sizes nothing: each module is read against the bytes left.
  for (DWORD i = 0; i < count; ++i) {
    KP_FAIL_IF(in.Left() < kModuleHeaderSize, E_FAIL);
    in.BeginSection();
    DWORD tag = 0;
    BYTE type = 0;
    in.GetU32(&tag);
    in.GetU8(&type);
    // The type is checked before it is used to create a module; the count is not trusted either,
    // and a wrong one ends at a failed length or section check.
    KP_FAIL_IF_MSG(tag != kModuleHeaderTag || type >= kModuleTypeLimit, kSaveErrorBroken,
                   "error : tag=0x%08x, type=%u", tag, type);
    KP_FAIL_IF(!in.CheckCrc(), kSaveErrorBroken);
    CModule* module = m_manager->CreateModule(type);
    KP_FAIL_IF(module == nullptr, E_FAIL);
    HRESULT hr = module->ReadChunk(in);
    if (FAILED(hr)) {
      module->Release();
      return LogHResultError(KP_HERE, hr);
    }
    // The module is attached under the slot key it holds after ReadChunk. A duplicate key makes
    // this fail, and the module, still without an owner, is released here; those attached before
    // it stay. Starting them is left to Restore.
    if (AttachModule(module->GetSlotKey(), module) == nullptr) {
      module->Release();
      LOG_ERROR_HERE();
      return E_FAIL;
    }
  }
  return S_OK;
}

}  // namespace AdvObject
