/*
 * Owns the program's sound objects and preset sets, and the registries of sound types, wave banks
 * and module factories. Initialize with bind registers the built-in factories and stores the task
 * controller; CreateObject then makes an object, gives it a task and links it into the object
 * list. LoadWave splits a file code into a bank and a number and hands the rest to that bank's
 * loader. GetFirstObject and GetNextObject share one cursor, which is reset when objects are added
 * or deleted. Clear drops the objects and sets but keeps the registries, while ReleaseAll empties
 * those too.
 */
#include "Common/SoundControl/SndManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Common/SoundControl/SoundStartup.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/BufferCursor.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvSound {

CSndManager g_SndManager;

// Initialize stops at the row whose factory is null, so new kinds belong above it.
const SSoundModuleFactoryEntry SoundModuleFactoryTable[] = {
    {SND_MODULE_KIND_NULL, &CreateNullModule},
    {SND_MODULE_KIND_FADE, &CreateFadeModule},
    {0, nullptr},
};

namespace {

// Longer task names are cut to fit by snprintf.
constexpr DWORD kTaskNameSize = 128;

// Copies a registry name: null becomes the default "<prefix><number>"; false
// when the result does not fit 15 characters.
bool MakeEntryName(char (&out)[16], const char* name, const char* prefix, DWORD number) {
  char buffer[64];
  if (name == nullptr) {
    std::snprintf(buffer, sizeof(buffer), "%s%u", prefix, number);
    name = buffer;
  }
  // Sixteen characters or more are refused, since the terminator needs the last byte.
  if (std::strlen(name) >= sizeof(out)) return false;
  std::memset(out, 0, sizeof(out));
  std::strcpy(out, name);
  return true;
}

// Registers entry under number unless the number is out of range, the
// handler is missing, the name is too long or the number is taken.
template <class List, class Entry, class Handler>
bool RegisterEntry(List& list, DWORD number, const char* name, const char* prefix,
                   Handler handler) {
  Entry entry{};
  // All checks come before the insertion, so a refused registration leaves the list as it was, and
  // a taken number keeps its first entry.
  KP_FAIL_IF(number >= 256 || handler == nullptr ||
                 !MakeEntryName(entry.name, name, prefix, number) ||
                 list.FindNode(number) != nullptr,
             false);
  // The two entry types name their handler field differently; the branch that does not fit Entry
  // is discarded at compile time.
  if constexpr (std::is_same_v<Entry, SSysStateInterfaceInfo>) {
    entry.callback = handler;
  } else {
    entry.loader = handler;
  }
  KP_FAIL_IF(list.Insert(number, entry) == nullptr, false);
  return true;
}

}  // namespace

CSndManager::CSndManager() = default;

// For the global g_SndManager this runs during static destruction, so whatever ending the tasks
// and objects touches must still exist by then.
CSndManager::~CSndManager() { ReleaseAll(); }

HRESULT CSndManager::Initialize(CTaskController* controller, bool bind) {
  if (bind) {
    KP_FAIL_IF(controller == nullptr, E_INVALIDARG);
    // The results are ignored: on a repeated call the kinds are already registered and keep their
    // factories.
    for (const SSoundModuleFactoryEntry* e = SoundModuleFactoryTable; e->factory != nullptr; ++e)
      RegisterModuleFactory(e->kind, e->factory);
    m_controller = controller;
  } else {
    // Cleared first, because ClearStoredImage refuses to work while the manager counts as
    // initialized.
    m_controller = nullptr;
    KP_RETURN_IF_FAILED(ClearStoredImage());
  }
  ResetCursor();
  return S_OK;
}

HRESULT CSndManager::ClearStoredImage() {
  if (IsInitialized()) return 0x80040203;
  static constexpr BYTE kEmptyImage[20] = {'A', 'd', 'P', 'r', 0, 0, 0, 0, 0xEA, 0x4E,
                                           'A', 'd', 'v', 'O', 0, 0, 0, 0, 0x7F, 0x33};
  // Replaces the whole previous image with the empty one.
  m_image.assign(kEmptyImage, kEmptyImage + sizeof(kEmptyImage));
  return S_OK;
}

// --- registries ---

bool CSndManager::RegisterType(DWORD type, const char* name, SoundTypeCallback callback) {
  return RegisterEntry<TypeList, SSysStateInterfaceInfo>(m_types, type, name, "Type", callback);
}

bool CSndManager::RegisterBank(DWORD bank, const char* name, SoundBankLoader loader) {
  return RegisterEntry<BankList, SImageBankInfo>(m_banks, bank, name, "Bank", loader);
}

bool CSndManager::RegisterModuleFactory(DWORD kind, SoundModuleFactory factory) {
  // Unlike types and banks, a kind has no upper limit here and no name.
  KP_FAIL_IF(factory == nullptr || m_factories.FindNode(kind) != nullptr, false);
  KP_FAIL_IF(m_factories.Insert(kind, factory) == nullptr, false);
  return true;
}

CSndModule* CSndManager::CreateModule(DWORD kind) {
  FactoryList::Node* n = m_factories.FindNode(kind);
  KP_FAIL_IF(n == nullptr, nullptr);
  CSndModule* module = n->GetValue()(nullptr);
  KP_FAIL_IF(module == nullptr, nullptr);
  // The module keeps the factory that made it. The manager does not record the module, so the
  // caller has to look after it.
  module->SetFactory(n->GetValue());
  return module;
}

SSysStateInterfaceInfo* CSndManager::FindType(DWORD type) {
  // The returned pointer leads into the registry's node and must not be kept beyond ReleaseAll.
  TypeList::Node* n = m_types.FindNode(type);
  return n ? &n->GetValue() : nullptr;
}

const char* CSndManager::GetTypeName(DWORD type) {
  const SSysStateInterfaceInfo* info = FindType(type);
  // A text is returned even for an unknown type, so the result can be printed without a check.
  return info ? info->name : "not registered";
}

const char* CSndManager::GetBankName(DWORD bank) {
  BankList::Node* n = m_banks.FindNode(bank);
  return n ? n->GetValue().name : "not registered";
}

INT32 CSndManager::GetTypeVolume(BYTE type, INT32 argument) {
  const SSysStateInterfaceInfo* info = FindType(type);
  // The callback's first argument selects the request: 0 asks for the volume, 1 whether the type
  // is muted, 2 sets or clears the mute. An unregistered type has volume 0.
  return info ? info->callback(0, argument) : 0;
}

bool CSndManager::SetTypeMute(BYTE type, bool mute) {
  const SSysStateInterfaceInfo* info = FindType(type);
  return info ? info->callback(2, mute ? 1 : 0) != 0 : false;
}

bool CSndManager::IsTypeMuted(BYTE type) {
  const SSysStateInterfaceInfo* info = FindType(type);
  if (info == nullptr) return false;
  // Without sound a registered type counts as muted and its callback is not asked; an unregistered
  // one has already given false.
  if (SoundAvailable == 0) return true;
  return info->callback(1, 0) != 0;
}

// --- objects ---

CSndObject* CSndManager::CreateObject(DWORD id, DWORD flags, const char* name) {
  KP_FAIL_IF(!IsInitialized(), nullptr);
  ResetCursor();
  if (CSndObject* existing = FindObject(id)) {
    // Flag 0x200 allows an id to be used again: the existing object, if it has a task, gets the
    // new name and is returned. Without the flag a second object with the same id is an error.
    if ((flags & 0x200) != 0 && existing->GetTask() != nullptr) {
      existing->SetObjectName(name ? name : "unknown");
      RenameObjectTask(existing);
      return existing;
    }
    LOG_ERROR_HERE();
    return nullptr;
  }
  CSndObject* object = new (std::nothrow) CSndObject();
  KP_FAIL_IF(object == nullptr, nullptr);
  object->SetId(id);
  object->SetObjectName(name ? name : "unknown");
  const HRESULT hr = AddObject(object);
  if (FAILED(hr)) {
    // The manager takes the object over only when AddObject succeeds; until then it has to be
    // freed here.
    delete object;
    LOG_HR(hr);
    return nullptr;
  }
  return object;
}

HRESULT CSndManager::AddObject(CSndObject* object) {
  KP_FAIL_IF(object == nullptr, E_INVALIDARG);
  ResetCursor();
  object->SetManager(this);
  char name[kTaskNameSize];
  FormatTaskName(name, sizeof(name), object->GetId(), object->GetObjectName());
  // The task comes before the list entry, so an object whose task could not be set up is never
  // linked.
  KP_RETURN_IF_FAILED(object->SetupTask(name));
  // The sort key is the object's address, so walking the list follows neither ids nor order of
  // creation.
  m_objects.InsertSorted(reinterpret_cast<uintptr_t>(object), object);
  CTaskInfo* task = object->GetTask();
  task->Hide();
  task->MakeResident();
  // With no controller the task is set up but attached nowhere.
  if (m_controller != nullptr) m_controller->AttachChildTask(nullptr, task, 0);
  return S_OK;
}

bool CSndManager::FormatTaskName(char* buffer, size_t size, DWORD id, const char* name) {
  KP_FAIL_IF(buffer == nullptr || name == nullptr, false);
  // Id 7 with the name bgm gives AdvSound-7["bgm"].
  std::snprintf(buffer, size, "AdvSound-%u[\"%s\"]", id, name);
  return true;
}

bool CSndManager::RenameObjectTask(CSndObject* object) {
  KP_FAIL_IF(object == nullptr || object->GetTask() == nullptr, false);
  char name[kTaskNameSize];
  if (!FormatTaskName(name, sizeof(name), object->GetId(), object->GetObjectName())) return false;
  object->GetTask()->SetName(name);
  return true;
}

CSndObject* CSndManager::FindObject(DWORD id) {
  // The list is a ring with m_objects itself as its end mark, so a walk is over when it comes back
  // there. The cursor is not used, which allows a search in the middle of a GetFirstObject walk.
  for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) {
    if (n->GetValue()->GetId() == id) return n->GetValue();
  }
  return nullptr;
}

CSndObject* CSndManager::GetFirstObject() {
  CSndObjectNode* first = m_objects.GetNext();
  m_cursor = first != &m_objects ? first : nullptr;
  return m_cursor ? m_cursor->GetValue() : nullptr;
}

CSndObject* CSndManager::GetNextObject() {
  // The cursor is null before a walk, after its end and after a reset, so creating or deleting an
  // object during a walk ends it.
  if (m_cursor == nullptr) return nullptr;
  CSndObjectNode* next = m_cursor->GetNext();
  m_cursor = next != &m_objects ? next : nullptr;
  return m_cursor ? m_cursor->GetValue() : nullptr;
}

DWORD CSndManager::GetObjectCount() const {
  DWORD count = 0;
  for (const CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) ++count;
  return count;
}

bool CSndManager::DeleteObject(CSndObject* object) {
  // Only an object linked into this manager's own list is accepted; the list head itself is
  // refused.
  if (object == nullptr || object->GetHead() != &m_objects || object == &m_objects) return false;
  ResetCursor();
  return DestroyObject(object);
}

bool CSndManager::DestroyObject(CSndObject* object) {
  if (object == nullptr) return false;
  if (CTaskInfo* task = object->GetTask()) {
    // The release procedure and the work pointer are replaced before EndTask, so that ending the
    // task leaves the object alone; it is deleted below.
    task->SetReleaseProcedure(&TaskNullRelease);
    task->SetWork(nullptr);
    EndTask(task);
    object->SetTask(nullptr);
  }
  // Deleting must also unlink the object: DeleteAllObjects repeats until the list is empty and
  // takes the first entry each time.
  delete object;
  return true;
}

void CSndManager::DeleteAllObjects() {
  ResetCursor();
  while (m_objects.GetNext() != &m_objects) DestroyObject(m_objects.GetNext()->GetValue());
}

// --- preset sets ---

HRESULT CSndManager::AddPresetSet(CPresetModuleSet* set) {
  KP_FAIL_IF(set == nullptr, E_INVALIDARG);
  set->SetManager(this);
  // Once inserted, the set belongs to the manager, which deletes it; after a failure it is still
  // the caller's.
  KP_FAIL_IF(m_presets.Insert(set->GetId(), set) == nullptr, E_OUTOFMEMORY);
  return S_OK;
}

CPresetModuleSet* CSndManager::FindPresetSet(DWORD id) {
  PresetList::Node* n = m_presets.FindNode(id);
  return n ? n->GetValue() : nullptr;
}

bool CSndManager::DeletePresetSet(DWORD id) {
  PresetList::Node* n = m_presets.FindNode(id);
  if (n == nullptr) return false;
  // The pointer is saved first because erasing removes the node that holds it.
  CPresetModuleSet* set = n->GetValue();
  m_presets.Erase(n);
  delete set;
  return true;
}

void CSndManager::DeleteAllPresetSets() {
  while (!m_presets.IsEmpty()) {
    // Starts again from the first node each time, since the one just handled no longer exists.
    PresetList::Node* n = m_presets.GetFirst();
    CPresetModuleSet* set = n->GetValue();
    m_presets.Erase(n);
    delete set;
  }
}

DWORD CSndManager::GetPresetSetCount() { return m_presets.GetCount(); }

// --- whole manager ---

bool CSndManager::UpdateAllVolumes() {
  for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) {
    // The first failure ends the update, and the objects after it keep their old volume.
    KP_FAIL_IF(!n->GetValue()->UpdateVolume(), false);
  }
  return true;
}

bool CSndManager::RefreshPlaying() {
  for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) {
    CSndObject* object = n->GetValue();
    if (!object->IsPlaying()) continue;
    // Calls Play again on objects that are already playing; idle ones are passed over, and a
    // failure stops the round.
    KP_FAIL_IF_FAILED(object->Play(), false);
  }
  return true;
}

HRESULT CSndManager::ResumeAll() {
  ResetCursor();
  for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) {
    CSndObject* object = n->GetValue();
    // The sound is restored before its task resumes. On a failure the remaining objects are
    // neither restored nor resumed.
    KP_RETURN_IF_FAILED(object->Restore());
    if (object->GetTask() != nullptr) object->GetTask()->Resume();
  }
  return S_OK;
}

void CSndManager::Clear() {
  DeleteAllPresetSets();
  DeleteAllObjects();
  m_image.clear();
  ResetCursor();
}

void CSndManager::ReleaseAll() {
  // Objects and sets go before the registries, so types, banks and factories are still registered
  // while they are destroyed. Initialize with bind has to run again before modules can be created.
  Clear();
  m_types.Clear();
  m_banks.Clear();
  m_factories.Clear();
}

HRESULT CSndManager::LoadWave(INT32 fileCode, COV* wave, bool loop, char* description) {
  // Set before the checks so that a failure leaves a readable text; a given buffer must hold at
  // least 4 bytes.
  if (description != nullptr) std::strcpy(description, "???");
  KP_FAIL_IF(wave == nullptr, E_INVALIDARG);
  // A wave that is still running is stopped and its thread waited for, without a time limit,
  // before the loader gets the object.
  if (wave->IsThreadRunning()) {
    wave->Stop();
    wave->WaitThread(INFINITE);
  }
  const DWORD code = static_cast<DWORD>(fileCode);
  // The top byte is the bank, the lower 24 bits the number inside it: 0x02000010 is number 0x10 of
  // bank 2. The cast to unsigned above keeps a negative code within banks 128 to 255 instead of
  // shifting in sign bits.
  BankList::Node* n = m_banks.FindNode(code >> 24);
  KP_FAIL_IF(n == nullptr, 0x80070490);
  wave->SetLoop(loop ? 1 : 0);
  const HRESULT hr = n->GetValue().loader(code & 0xFFFFFF, wave, description);
  if (FAILED(hr)) return LOG_HR(hr);
  // A success code other than S_OK is passed on to the caller unchanged.
  return hr;
}

}  // namespace AdvSound
