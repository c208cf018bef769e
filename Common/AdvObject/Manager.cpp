/*
 * Owns the scene objects and preset module sets, creates modules by type, and turns the whole
 * scene into bytes and back. Initialize fills the module registry and work areas, after which
 * objects can be added, each with a task linked under the parent task. A manager that is not
 * initialized holds no live scene and only carries one as bytes in m_stored, which the save,
 * restore and transfer methods use instead. The byte image holds the preset sets first and the
 * objects second, each group behind a header with its tag and count.
 */
#include "Common/AdvObject/Manager.h"

#include <cstdio>
#include <new>
#include <string>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/ModuleTypeTable.h"
#include "Common/AdvObject/PresetModuleSet.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

CManager g_AdvObjectManager;

namespace {

// The masked layer bits, shifted down by 4, are the row number, so bits of 0x10 pick row 1.
// Callers OR the base with the object's priority to get the draw priority of its task.
DWORD LayerBaseOf(DWORD mode) { return kLayerBases[(mode & OBJECT_LAYER_MASK) >> 4]; }

// The first snprintf only measures and the second writes, with one byte more for the terminator.
// Id 12 with the name bg gives AdvObject-12["bg"]; a formatting error gives an empty name.
std::string TaskNameOf(DWORD id, const std::string& name) {
  const int length = std::snprintf(nullptr, 0, "AdvObject-%u[\"%s\"]", id, name.c_str());
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, "AdvObject-%u[\"%s\"]", id, name.c_str());
  return text;
}

// The same layout serves the preset header, the object header and the file chunk's header, where
// the count field holds the body's length in bytes. The readers test it with CheckCrc, so fields
// must be added on both sides together.
void PutSceneHeader(CSaveWriteBuffer& out, DWORD tag, DWORD count) {
  out.BeginSection();
  out.PutU32(tag);
  out.PutU32(count);
  out.EndSection();
}

}  // namespace

CManager::CManager()
    : m_parent(nullptr),
      m_graphics(nullptr),
      m_objectSequence(0),
      m_imageBuffer(nullptr),
      m_dirtyRectCount(0) {}

CManager::~CManager() { Finalize(); }

// --- life cycle --------------------------------------------------------------------

HRESULT CManager::Initialize(DWORD width, DWORD height, CTaskInfo* parent, CGraphics* graphics,
                             DWORD dirtyRectCount) {
  // Without a graphics object the call succeeds before the other arguments are looked at, and no
  // registry or work area is set up.
  if (graphics == nullptr) {
    m_parent = nullptr;
    m_graphics = nullptr;
    return S_OK;
  }
  KP_FAIL_IF(width == 0 || height == 0 || parent == nullptr || dirtyRectCount == 0, E_INVALIDARG);
  KP_FAIL_IF_MSG(!m_workRects.InitPool(dirtyRectCount), E_FAIL, "CManager::Initialize()\n%s",
                 "作業用 dirty rects を作成できませんでした。");
  if (!m_workArea.Create(dirtyRectCount, dirtyRectCount)) {
    // The rectangle pool was already made, so it is given back when the area fails.
    m_workRects.Clear();
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "CManager::Initialize()\n%s",
              "作業用 dirty area を作成できませんでした。");
    return E_FAIL;
  }
  // Clearing first lets Initialize run again, since RegisterModule refuses a type that is already
  // present. The table ends at the row with a null factory.
  m_registry.Clear();
  for (const SModuleType* row = ModuleTypeTable; row->factory != nullptr; ++row) {
    const HRESULT hr = RegisterModule(row->type, row->factory);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  // The members are set only after the last step that can fail.
  m_dirtyRectCount = dirtyRectCount;
  m_parent = parent;
  m_graphics = graphics;
  m_imageBuffer = nullptr;
  return S_OK;
}

// Preset sets and objects are destroyed while the graphics, parent and image buffer pointers are
// still set. The image buffer itself is only forgotten here, not deleted; it belongs to whoever
// passed it to SetSharedTexture.
void CManager::Finalize() {
  m_registry.Clear();
  DeleteAllPresetModuleSets();
  DeleteAllObjects();
  m_workRects.Clear();
  m_workArea.Release();
  m_stored.clear();
  m_stored.shrink_to_fit();
  m_parent = nullptr;
  m_graphics = nullptr;
  m_imageBuffer = nullptr;
}

// --- objects --------------------------------------------------------------------------

CObject* CManager::CreateObject(DWORD id, DWORD priority, DWORD flags, const char* name) {
  KP_FAIL_IF(!IsInitialized(), nullptr);
  CObject* existing = FindObject(id);
  if (existing != nullptr) {
    // An id in use is an error unless the caller asks for reuse and the object still has its task.
    KP_FAIL_IF_MSG((flags & OBJECT_REUSE) == 0 || existing->GetTask() == nullptr, nullptr,
                   "error : id=%u", id);
    existing->GetTask()->SetName(TaskNameOf(id, existing->GetObjectName()).c_str());
    SObjectRecord& record = existing->m_record;
    // Taking over an object replaces its layer bits and priority but keeps its other mode bits and
    // its old name; the name argument counts only for a new object.
    record.mode = (record.mode & ~OBJECT_LAYER_MASK) | (flags & OBJECT_LAYER_MASK);
    record.priority = priority;
    // The task has to be moved as well, because its draw order comes from its own priority and not
    // from the record.
    MoveTaskToDrawPriority(existing->GetTask(), LayerBaseOf(record.mode) | priority);
    existing->SetVisible(true);
    return existing;
  }
  CObject* object = new (std::nothrow) CObject;
  KP_FAIL_IF(object == nullptr, nullptr);
  object->m_record.id = id;
  object->SetObjectName(name ? name : "unknown");
  object->m_record.mode = flags & OBJECT_CREATION_BITS;
  object->m_record.priority = priority;
  // The object stays hidden until AddObject has succeeded, and is then shown.
  object->SetVisible(false);
  if (FAILED(AddObject(object))) {
    // AddObject puts the object in the list only after its last failing step, so on failure it
    // still belongs to this method.
    delete object;
    return nullptr;
  }
  object->SetVisible(true);
  return object;
}

// Takes ownership of the object only on success. The manager, node value, dirty rectangles, task
// and size are set up before the object is linked into the list, and a failure leaves deletion to
// the caller.
HRESULT CManager::AddObject(CObject* object) {
  KP_FAIL_IF(object == nullptr, E_INVALIDARG);
  KP_FAIL_IF(!IsInitialized(), KP_E_NO_WORK);
  object->m_manager = this;
  object->SetValue(object);
  HRESULT hr = object->PrepareDirtyRects(m_dirtyRectCount);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  const SObjectRecord& record = object->m_record;
  hr = object->CreateTask(LayerBaseOf(record.mode) | record.priority, kObjectMovePriority,
                          TaskNameOf(record.id, object->GetObjectName()).c_str());
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (!object->SetSize(record.width, record.height)) {
    // The task exists by now, so it is detached before the caller deletes the object.
    object->DetachTask();
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  // The key is a running number and not the object's id, so objects are ordered by when they were
  // added.
  m_objects.InsertSorted(++m_objectSequence, object);
  CTaskInfo* task = object->GetTask();
  task->Show();
  LinkTask(m_parent, task, 0);
  return S_OK;
}

// The list is keyed by sequence number, so finding an id means walking it from the front.
CObject* CManager::FindObject(DWORD id) {
  for (CObjectListNode* node = m_objects.GetNext(); node != &m_objects; node = node->GetNext())
    if (ObjectOf(node)->GetId() == id) return ObjectOf(node);
  return nullptr;
}

bool CManager::DeleteObject(CObject* object) {
  if (object == nullptr) return false;
  // The task is detached while the object is still whole, before its destructor runs.
  object->DetachTask();
  delete object;  // unlinks it from the list
  return true;
}

bool CManager::DeleteObjectById(DWORD id) { return DeleteObject(FindObject(id)); }

// The list head counts as its own list's member by this test, so it is excluded explicitly.
bool CManager::IsOwnObject(const CObject* object) const {
  return object != nullptr && object->GetHead() == &m_objects && object != &m_objects;
}

// Unlike DeleteObject, which accepts any non-null object, this refuses one that is not in this
// manager's list.
bool CManager::DetachAndDelete(CObject* object) {
  if (!IsOwnObject(object)) return false;
  return DeleteObject(object);
}

// Deleting unlinks the node, so the loop takes the first one again each time instead of stepping
// on from a deleted node.
void CManager::DeleteAllObjects() {
  while (m_objects.GetNext() != &m_objects) DeleteObject(ObjectOf(m_objects.GetNext()));
}

DWORD CManager::GetObjectCount() const {
  DWORD count = 0;
  for (const CObjectListNode* node = m_objects.GetNext(); node != &m_objects;
       node = node->GetNext())
    ++count;
  return count;
}

// The result is a snapshot of pointers the manager still owns; they are good only until the
// objects are deleted.
std::vector<CObject*> CManager::GetObjects() {
  std::vector<CObject*> objects;
  for (CObjectListNode* node = m_objects.GetNext(); node != &m_objects; node = node->GetNext())
    objects.push_back(ObjectOf(node));
  return objects;
}

// --- preset module sets -----------------------------------------------------------------

CPresetModuleSet* CManager::FindPresetModuleSet(DWORD id) {
  // Preset sets are keyed by their id, so the list can look them up directly, unlike objects.
  CObjectListNode* node = m_presets.Find(id);
  return node ? dynamic_cast<CPresetModuleSet*>(ObjectOf(node)) : nullptr;
}

// No duplicate check is made here; ReadRecords looks the id up before it calls this. On success
// the list owns the set, and no task is created for it.
HRESULT CManager::AddPresetModuleSet(CPresetModuleSet* set) {
  KP_FAIL_IF(set == nullptr, E_INVALIDARG);
  set->m_manager = this;
  set->SetValue(set);
  m_presets.InsertSorted(set->GetId(), set);
  return S_OK;
}

void CManager::DeleteAllPresetModuleSets() {
  while (m_presets.GetNext() != &m_presets) delete ObjectOf(m_presets.GetNext());
}

DWORD CManager::GetPresetModuleSetCount() const {
  DWORD count = 0;
  for (const CObjectListNode* node = m_presets.GetNext(); node != &m_presets;
       node = node->GetNext())
    ++count;
  return count;
}

// --- module registry ------------------------------------------------------------------

HRESULT CManager::RegisterModule(DWORD type, CModuleFactory factory) {
  KP_FAIL_IF(factory == nullptr, E_INVALIDARG);
  // A type can be registered once; a second attempt fails and the first factory stays.
  KP_FAIL_IF_MSG(m_registry.FindNode(type) != nullptr, E_FAIL, "error : type=%u", type);
  KP_FAIL_IF(m_registry.Insert(type, factory) == nullptr, E_OUTOFMEMORY);
  return S_OK;
}

// A type without a registry entry gives null and a log entry, so module types must be in the table
// before scenes use them.
CModule* CManager::CreateModule(DWORD type) {
  ModuleRegistry::Node* node = m_registry.FindNode(type);
  KP_FAIL_IF_MSG(node == nullptr, nullptr, "指定されたモジュールは登録されていません。: Type=%u",
                 type);
  const CModuleFactory factory = node->GetValue();
  CModule* module = factory(nullptr);
  KP_FAIL_IF_MSG(module == nullptr, nullptr, "error : type=%u", type);
  module->SetFactory(factory);
  return module;
}

// --- image buffer ----------------------------------------------------------------------

bool CManager::SetSharedTexture(CImageBuffer* buffer) {
  // A buffer must already have its pages, while null detaches the current one. Without
  // initialization only null is accepted.
  KP_FAIL_IF(buffer != nullptr && !buffer->IsCreated(), false);
  if (!IsInitialized()) return buffer == nullptr;
  m_imageBuffer = buffer;
  // Every object is marked dirty because the atlas behind its picture has changed.
  for (CObjectListNode* node = m_objects.GetNext(); node != &m_objects; node = node->GetNext())
    ObjectOf(node)->MarkDirty(nullptr);
  return true;
}

HRESULT CManager::AcquireImageCellAt(DWORD width, DWORD height, SImagePosition* position,
                                     WORD* handle) {
  KP_FAIL_IF(m_imageBuffer == nullptr, KP_E_NO_WORK);
  return m_imageBuffer->AllocateAt(width, height, position, handle);
}

HRESULT CManager::AcquireImageCell(DWORD width, DWORD height, SImagePosition* position,
                                   WORD* handle) {
  KP_FAIL_IF(m_imageBuffer == nullptr, KP_E_NO_WORK);
  return m_imageBuffer->Allocate(width, height, position, handle);
}

HRESULT CManager::ReleaseImageCell(WORD handle) {
  KP_FAIL_IF(m_imageBuffer == nullptr, KP_E_NO_WORK);
  return m_imageBuffer->Free(handle);
}

// --- saving and restoring -----------------------------------------------------------------

void CManager::MakeEmptyScene(std::vector<BYTE>* bytes) {
  // Two headers with a count of 0 form the smallest image that RestoreScene accepts; an empty
  // vector would fail its size check.
  CSaveWriteBuffer out;
  PutSceneHeader(out, kPresetHeaderTag, 0);
  PutSceneHeader(out, kObjectHeaderTag, 0);
  *bytes = out.Bytes();
}

HRESULT CManager::WriteScene(CSaveWriteBuffer& out) {
  // The size is added up from what each record reports and compared at the end, which catches a
  // GetSaveSize that no longer matches what the write methods put out.
  size_t expected = 2 * kSceneHeaderSize;
  PutSceneHeader(out, kPresetHeaderTag, GetPresetModuleSetCount());
  for (CObjectListNode* node = m_presets.GetNext(); node != &m_presets; node = node->GetNext()) {
    CObject* set = ObjectOf(node);
    set->WriteRecord(out);
    const HRESULT hr = set->WriteModules(out);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    expected += set->GetSaveSize();
  }
  // The count is written before the records, so the objects to save are gathered first. Of three
  // objects with one not marked for saving, the header says 2.
  std::vector<CObject*> saved;
  for (CObject* object : GetObjects())
    if (object->IsSaved()) saved.push_back(object);
  PutSceneHeader(out, kObjectHeaderTag, static_cast<DWORD>(saved.size()));
  for (CObject* object : saved) {
    object->WriteRecord(out);
    const HRESULT hr = object->WriteModules(out);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    expected += object->GetSaveSize();
  }
  KP_FAIL_IF_MSG(out.Bytes().size() != expected, E_FAIL, "error : size=%zu, expected=%zu",
                 out.Bytes().size(), expected);
  return S_OK;
}

HRESULT CManager::SaveState(std::vector<BYTE>* bytes) {
  KP_FAIL_IF(bytes == nullptr, E_INVALIDARG);
  // A manager that is not initialized hands out the bytes it holds, without parsing them.
  if (!IsInitialized()) {
    *bytes = m_stored;
    return S_OK;
  }
  CSaveWriteBuffer out;
  const HRESULT hr = WriteScene(out);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  *bytes = out.Bytes();
  return S_OK;
}

// Reads count records (preset sets or objects) one by one against the bytes
// left: the count sizes nothing. A record whose id is present already is
// broken data; records before a failure stay.
template <class T>
HRESULT CManager::ReadRecords(CSaveReadCursor& in, DWORD count, T* (CManager::*find)(DWORD),
                              HRESULT (CManager::*add)(T*)) {
  for (DWORD i = 0; i < count; ++i) {
    T* record = new (std::nothrow) T;
    KP_FAIL_IF(record == nullptr, E_OUTOFMEMORY);
    record->MarkRestoring();  // takes back its saved place in the image buffer
    DWORD modules = 0;
    HRESULT hr = record->ReadRecord(in, &modules);
    if (SUCCEEDED(hr) && (this->*find)(record->GetId()) != nullptr) {
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : id=%u", record->GetId());
      hr = kSaveErrorBroken;
    }
    // Adding comes before the modules are read, so the record already has its manager by then. It
    // also passes ownership on: a failure up to here deletes the record, a later one must not.
    if (SUCCEEDED(hr)) hr = (this->*add)(record);
    if (FAILED(hr)) {
      delete record;
      return LogHResultError(KP_HERE, hr);
    }
    hr = record->ReadModules(in, modules);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

// The preset group is read first, then the object group. Each old group is deleted only after the
// header of its replacement has passed the tag and checksum tests, so damage in the first header
// leaves the current scene as it was.
HRESULT CManager::RestoreScene(const BYTE* data, size_t size) {
  KP_FAIL_IF(size < kSceneHeaderSize, kSaveErrorBroken);
  CSaveReadCursor in(data, size);
  DWORD tag = 0;
  DWORD count = 0;
  in.BeginSection();
  in.GetU32(&tag);
  in.GetU32(&count);
  KP_FAIL_IF_MSG(tag != kPresetHeaderTag || !in.CheckCrc(), kSaveErrorBroken, "error : tag=0x%08x",
                 tag);
  DeleteAllPresetModuleSets();
  HRESULT hr =
      ReadRecords(in, count, &CManager::FindPresetModuleSet, &CManager::AddPresetModuleSet);
  if (FAILED(hr)) return hr;

  KP_FAIL_IF(in.Left() < kSceneHeaderSize, E_FAIL);
  in.BeginSection();
  in.GetU32(&tag);
  in.GetU32(&count);
  KP_FAIL_IF_MSG(tag != kObjectHeaderTag, E_FAIL, "error : tag=0x%08x", tag);
  KP_FAIL_IF(!in.CheckCrc(), kSaveErrorBroken);
  DeleteAllObjects();
  return ReadRecords(in, count, &CManager::FindObject, &CManager::AddObject);
}

HRESULT CManager::RestoreState(const std::vector<BYTE>* bytes) {
  KP_FAIL_IF(bytes == nullptr, E_INVALIDARG);
  // The bytes are kept as they are; their tags and checksums are tested when an initialized
  // manager restores them.
  if (!IsInitialized()) {
    m_stored = *bytes;
    return S_OK;
  }
  const HRESULT hr = RestoreScene(bytes->data(), bytes->size());
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CManager::WriteChunk(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  std::vector<BYTE> body;
  if (IsInitialized()) {
    const HRESULT hr = SaveState(&body);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  } else {
    body = m_stored;
  }
  // Header, body and checksum are collected in one buffer, so an error while saving the scene
  // leaves the file untouched.
  CSaveWriteBuffer out;
  PutSceneHeader(out, kSceneChunkTag, static_cast<DWORD>(body.size()));
  // The body's CRC also covers the tag, which is not written again.
  const BYTE tag[4] = {'A', 'd', 'v', 'M'};
  WORD crc = 0;
  // These four bytes must equal the first four of the header, because ReadChunk feeds those into
  // its own checksum.
  Crc16Update(tag, sizeof tag, &crc);
  Crc16Update(body.data(), body.size(), &crc);
  out.Put(body.data(), body.size());
  // The high byte goes first, so 0x1234 is written as 0x12, 0x34. In that order, running the CRC
  // over the data and these two bytes ends at 0, which is the test in ReadChunk.
  out.PutU8(static_cast<BYTE>(crc >> 8));
  out.PutU8(static_cast<BYTE>(crc));
  const HRESULT hr = out.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CManager::ReadChunk(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  // The live scene is cleared before anything is read, so after a failed read the old objects are
  // gone.
  DeleteAllObjects();
  DeleteAllPresetModuleSets();

  BYTE head[kSceneHeaderSize];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor cursor(head, sizeof head);
  DWORD tag = 0;
  DWORD length = 0;
  cursor.GetU32(&tag);
  cursor.GetU32(&length);
  KP_FAIL_IF_MSG(tag != kSceneChunkTag || !cursor.CheckCrc(), kSaveErrorBroken,
                 "error : tag=0x%08x", tag);
  // The length is checked against the file before anything is allocated; a
  // body longer than the file is a broken chunk, not a short read.
  hr = CheckSaveRecordsLeft(file, static_cast<ULONGLONG>(length) + 2, 1);
  if (hr == kSaveErrorEndOfFile) return kSaveErrorBroken;
  if (FAILED(hr)) return hr;
  std::vector<BYTE> body;
  try {
    // The two extra bytes hold the trailing checksum, which the stored length does not count.
    body.resize(static_cast<size_t>(length) + 2);
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  hr = ReadSaveBytes(file, body.data(), static_cast<DWORD>(body.size()));
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  WORD crc = 0;
  Crc16Update(head, 4, &crc);
  Crc16Update(body.data(), body.size(), &crc);
  KP_FAIL_IF(crc != 0, kSaveErrorBroken);
  // The checksum bytes are cut off so that only the scene image is restored or stored.
  body.resize(length);
  if (!IsInitialized()) {
    m_stored.swap(body);
    return S_OK;
  }
  hr = RestoreScene(body.data(), body.size());
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// Only for a manager that is not initialized; it makes m_stored a valid scene without objects.
HRESULT CManager::ClearStoredImage() {
  KP_FAIL_IF(IsInitialized(), KP_E_NO_WORK);
  MakeEmptyScene(&m_stored);
  return S_OK;
}

// An initialized manager takes the stored bytes of one that is not, and two initialized ones are
// refused. A manager that is not initialized takes a copy of the other's scene, live or stored.
// The other manager keeps its state in both directions.
HRESULT CManager::TransferState(CManager* other) {
  KP_FAIL_IF(other == nullptr || other == this, E_INVALIDARG);
  if (IsInitialized()) {
    KP_FAIL_IF(other->IsInitialized(), E_FAIL);
    const HRESULT hr = RestoreScene(other->m_stored.data(), other->m_stored.size());
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    return S_OK;
  }
  std::vector<BYTE> bytes;
  const HRESULT hr = other->SaveState(&bytes);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The swap comes after SaveState has succeeded, so a failure keeps the bytes held before.
  m_stored.swap(bytes);
  return S_OK;
}

HRESULT CManager::RestoreAllObjects() {
  for (CObject* object : GetObjects()) {
    object->MarkRestoring();
    const HRESULT hr = object->Restore();
    // The restoring state is ended before the result is tested, so an object that fails does not
    // stay in it. The first failure stops the loop and leaves later objects as they were.
    object->EndRestoring();
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

}  // namespace AdvObject
