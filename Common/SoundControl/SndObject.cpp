/*
 * Implements a scenario sound: playing one wave, carrying a set of modules, and saving both as
 * records. Setters store the state, Play loads the wave through the manager and starts it, and the
 * attached task calls Update, which advances the modules and stops the task once the sound has no
 * more to do. Releasing the task then deletes the object through its manager. The playing flag
 * records that the sound is meant to play, which is separate from whether the wave's thread is
 * running. Volume, loading and record modules depend on the manager, so it must be set before they
 * are used.
 */
#include "Common/SoundControl/SndObject.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/BufferCursor.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvSound {

namespace {

constexpr char kObjcTag[4] = {'O', 'B', 'J', 'C'};
constexpr char kOmodTag[4] = {'O', 'M', 'o', 'd'};

// High byte first, so that a CRC run over a record and its stored CRC comes out as zero.
bool WriteCrc(BYTE** cursor, DWORD* remaining, WORD crc) {
  const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  return WriteToBuffer(cursor, remaining, stored, 2, nullptr);
}

}  // namespace

void DefaultSoundMessageHandler(const char* text, DWORD) {
  char caption[256];
  std::snprintf(caption, sizeof(caption), "%s : adv sound", GetFrameworkName());
  // The text goes through a fixed format because it can contain file names, and a percent sign in
  // one must not be taken as a format.
  LogFileWrite(__FILE__, __LINE__, LOG_LEVEL_ERROR, "%s", text);
  ReportErrorBox(KP_HERE, nullptr, 0, caption, "%s", text);
}

CSndObject::CSndObject() {
  // The object is its own list value, so a walk over the manager's ring gets back to it through
  // GetValue.
  m_value = this;
  Reset();
}

CSndObject::~CSndObject() {
  // Modules go first, while the object they point to as owner is still whole.
  RemoveAllModules();
  Unload();
}

void CSndObject::Reset() {
  Stop(true);
  m_param = 0;
  m_volume = 0;
  m_pan = 0;
  // -1 stands for no file; Load and Play refuse it.
  m_fileCode = -1;
}

void CSndObject::SetFileCode(INT32 code) {
  // Waits for the playback thread to end before the code changes. The new file is not opened until
  // the next Play.
  Stop(true);
  m_fileCode = code;
}

void CSndObject::SetParam(INT32 value) {
  Stop(true);
  m_param = value;
}

void CSndObject::SetLoop(bool loop) {
  // Looping is handed over when the wave is loaded, so a loaded wave has to be dropped for the
  // change to take effect.
  Unload();
  if (loop) {
    m_flags |= SND_OBJECT_LOOP;
  } else {
    m_flags &= ~SND_OBJECT_LOOP;
  }
}

bool CSndObject::SetVolume(INT32 volume) {
  // 256 is full volume, which makes the shift by 8 in UpdateVolume exact.
  m_volume = volume < 0 ? 0 : (volume > 256 ? 256 : volume);
  return UpdateVolume();
}

bool CSndObject::UpdateVolume() {
  KP_FAIL_IF(m_manager == nullptr, false);
  // Scales the object's volume by that of its type: 200 for the type and 128 for the object give
  // 100, while 255 and 256 give 255.
  const INT32 v = (m_manager->GetTypeVolume(GetType(), m_param) * m_volume) >> 8;
  m_attenuation = VolumeToDecibel(v);
  // When the object is not playing, the value just waits in m_attenuation until Play applies it.
  if (IsPlaying()) m_wave.SetVolume(m_attenuation);
  return true;
}

bool CSndObject::SetPan(INT32 pan) {
  m_pan = pan;
  if (IsPlaying()) m_wave.SetPan(pan);
  return true;
}

bool CSndObject::IsMuted() {
  // Without a manager there is no type to ask, and the object counts as muted.
  if (m_manager == nullptr) return true;
  return m_manager->IsTypeMuted(GetType());
}

HRESULT CSndObject::Load() {
  KP_FAIL_IF(m_fileCode == -1, 0x8007000D);
  KP_FAIL_IF(m_manager == nullptr, 0x80040203);
  char description[SND_DESCRIPTION_SIZE] = "";
  const HRESULT hr = m_manager->LoadWave(m_fileCode, &m_wave, IsLoop(), description);
  // Kept on failure too, because the message below names the file from it.
  m_description = description;
  if (FAILED(hr)) {
    LOG_HR(hr);
    ShowMessage("ファイル \"%s\" を開けませんでした。", DisplayPath(m_description.c_str()).c_str());
  }
  return hr;
}

// Returns S_OK when the sound runs or is muted. When it cannot be started, the user is told, the
// whole type is muted and the result is 1, which is still a success code.
HRESULT CSndObject::Play() {
  KP_FAIL_IF(m_fileCode == -1, 0x8007000D);
  // Set before the mute test, so a muted sound still counts as playing and Restore can start a
  // loop again later.
  m_flags |= SND_OBJECT_PLAYING;
  UpdateVolume();
  m_wave.SetVolume(m_attenuation);
  m_wave.SetPan(m_pan);
  if (IsMuted()) {
    if (m_wave.IsThreadRunning()) m_wave.Stop();
    return S_OK;
  }
  if (m_wave.IsThreadRunning()) return S_OK;
  // A thread that is no longer reported as running is still waited for, because Load is about to
  // reuse the wave.
  m_wave.WaitThread(INFINITE);
  const HRESULT hr = Load();
  if (FAILED(hr)) {
    LOG_HR(hr);
  } else {
    // Set once more because the calls above were made before the file was opened.
    m_wave.SetVolume(m_attenuation);
    m_wave.SetPan(m_pan);
    if (m_wave.Play() == 0) return S_OK;
    ShowMessage("ファイル \"%s\" の再生を開始できませんでした。",
                DisplayPath(m_description.c_str()).c_str());
    LOG_ERROR_HERE();
  }
  if (m_manager != nullptr) {
    ShowMessage("%s をミュートにします。", m_manager->GetTypeName(GetType()));
    // While the mute holds, later Play calls for this type end at the mute test and do not repeat
    // the message.
    m_manager->SetTypeMute(GetType(), true);
  }
  return 1;
}

HRESULT CSndObject::Stop(bool wait) {
  m_flags &= ~SND_OBJECT_PLAYING;
  KP_FAIL_IF(!m_wave.Stop(), E_FAIL);
  // Without the wait, the thread may still be using the wave when this returns.
  if (wait) m_wave.WaitThread(INFINITE);
  return S_OK;
}

void CSndObject::Unload() {
  // The thread must have ended before the wave it plays is released.
  Stop(true);
  m_wave.Release();
}

// Brings the sound back from its saved state. Modules restart from their beginning, and a loop
// that was playing starts again; a sound that plays once is not replayed.
HRESULT CSndObject::Restore() {
  for (CSndModuleList::Node* n = m_modulesByKey.GetFirst(); n != m_modulesByKey.End();
       n = n->GetNext()) {
    KP_RETURN_IF_FAILED(n->GetValue()->Restart());
  }
  if (IsLoop() && IsPlaying()) {
    KP_LOG_IF_FAILED(Play());
  }
  return S_OK;
}

void CSndObject::Update(DWORD elapsed) {
  // A stopped sound ends its task unless the keep flag is set. The second test then ends any sound
  // that does not loop and whose thread is idle, so the keep flag preserves a stopped sound only
  // if it also loops.
  if (!IsPlaying() && (m_flags & SND_OBJECT_KEEP) == 0) {
    if (m_task) m_task->Stop();
  } else if (!m_wave.IsThreadRunning() && !IsLoop()) {
    if (m_task) m_task->Stop();
  }
  CSndModuleList::Node* n = m_modulesByOrder.GetFirst();
  while (n != m_modulesByOrder.End()) {
    // Fetched early because a finished module is removed below together with its node.
    CSndModuleList::Node* next = n->GetNext();
    CSndModule* module = n->GetValue();
    module->Update(elapsed);
    if (module->IsFinished()) RemoveModule(module);
    n = next;
  }
}

HRESULT CSndObject::SetupTask(const char* name) {
  // A second call only renames the task, so an object never gets two.
  if (m_task != nullptr) {
    m_task->SetName(name);
    return S_OK;
  }
  CTaskInfo* task = ::CreateTask(KP_HERE, nullptr, name);
  KP_FAIL_IF(task == nullptr, E_FAIL);
  task->SetWork(this);
  // Ties the object's life to the task: when the task is released, SoundObjectRelease deletes the
  // object.
  task->SetReleaseProcedure(&SoundObjectRelease);
  SetTaskProcedure(task, &SoundObjectProc, nullptr);
  task->SetPriority(1);
  SetTaskDrawPriority(task, 0);
  task->MakeResident();
  m_task = task;
  return S_OK;
}

TaskResult SoundObjectProc(CTaskInfo* task) {
  CSndObject* object = dynamic_cast<CSndObject*>(task->GetWork());
  if (object != nullptr) object->Update(g_GameClock.GetClampedStep());
  return TaskResult::Continue;
}

TaskResult SoundObjectRelease(CTaskInfo* task) {
  CSndObject* object = dynamic_cast<CSndObject*>(task->GetWork());
  KP_FAIL_IF(object == nullptr || object->GetManager() == nullptr, TaskResult::Error);
  // Unlinked first, so that deleting the object does not reach back to the task being released. If
  // deletion is refused, the link is restored.
  object->SetTask(nullptr);
  if (!object->GetManager()->DeleteObject(object)) {
    object->SetTask(task);
    LOG_ERROR_HERE();
    return TaskResult::Error;
  }
  task->SetWork(nullptr);
  return TaskResult::Continue;
}

// --- modules ---

bool CSndObject::AttachModule(DWORD key, CSndModule* module) {
  // A key can be used once per object. The loop below also refuses a module that is already
  // attached under another key.
  KP_FAIL_IF(module == nullptr || m_modulesByKey.FindNode(key) != nullptr, false);
  for (CSndModuleList::Node* n = m_modulesByKey.GetFirst(); n != m_modulesByKey.End();
       n = n->GetNext()) {
    KP_FAIL_IF(n->GetValue() == module, false);
  }
  CSndModuleList::Node* byKey = m_modulesByKey.Insert(key, module);
  KP_FAIL_IF(byKey == nullptr, false);
  // Each module sits in two lists, by key for lookup and saving and by order for updating. If the
  // second insertion fails, the first is undone so the lists stay equal. The order is read here,
  // so a later SetOrder does not move the module.
  if (m_modulesByOrder.Insert(module->GetOrder(), module) == nullptr) {
    m_modulesByKey.Erase(byKey);
    LOG_ERROR_HERE();
    return false;
  }
  module->SetKey(key);
  module->SetOwner(this);
  return true;
}

// Takes the module out of both lists without destroying it; the caller owns it afterwards. The
// search goes by pointer and so does not depend on the module's present key or order.
bool CSndObject::DetachModule(CSndModule* module) {
  if (module == nullptr) return false;
  CSndModuleList::Node* byKey = nullptr;
  for (CSndModuleList::Node* n = m_modulesByKey.GetFirst(); n != m_modulesByKey.End();
       n = n->GetNext()) {
    if (n->GetValue() == module) byKey = n;
  }
  if (byKey == nullptr) return false;
  m_modulesByKey.Erase(byKey);
  for (CSndModuleList::Node* n = m_modulesByOrder.GetFirst(); n != m_modulesByOrder.End();
       n = n->GetNext()) {
    if (n->GetValue() == module) {
      m_modulesByOrder.Erase(n);
      break;
    }
  }
  module->SetOwner(nullptr);
  return true;
}

bool CSndObject::RemoveModule(CSndModule* module) {
  if (!DetachModule(module)) return false;
  module->Destroy();
  return true;
}

CSndModule* CSndObject::FindModule(DWORD key) {
  CSndModuleList::Node* n = m_modulesByKey.FindNode(key);
  return n ? n->GetValue() : nullptr;
}

// An unknown key gives null, which DetachModule turns into false.
bool CSndObject::RemoveModuleByKey(DWORD key) { return RemoveModule(FindModule(key)); }

void CSndObject::RemoveAllModules() {
  // Only the nodes are dropped here. The same modules are still in the list by order, where the
  // loop destroys each one once.
  m_modulesByKey.ReleaseAllNodes();
  while (!m_modulesByOrder.IsEmpty()) {
    CSndModuleList::Node* n = m_modulesByOrder.GetFirst();
    CSndModule* module = n->GetValue();
    m_modulesByOrder.Erase(n);
    module->SetOwner(nullptr);
    module->Destroy();
  }
}

// --- records ---

bool CSndObject::IsSaved() {
  // A sound that neither loops nor is kept is over soon and does not go into an image.
  if ((m_flags & (SND_OBJECT_LOOP | SND_OBJECT_KEEP)) == 0) return false;
  for (CSndModuleList::Node* n = m_modulesByKey.GetFirst(); n != m_modulesByKey.End();
       n = n->GetNext()) {
    // A sound that is fading out to its stop is not saved either.
    if (n->GetValue()->StopsSoundAtEnd()) return false;
  }
  return true;
}

DWORD CSndObject::GetSavedSize() {
  DWORD size = SND_RECORD_OBJC_SIZE;
  for (CSndModuleList::Node* n = m_modulesByKey.GetFirst(); n != m_modulesByKey.End();
       n = n->GetNext()) {
    // Seven bytes are the header of tag, kind and CRC. The module record needs 14 plus its state,
    // so 18 is enough: a fade reserves 18 + 12 and writes 14 + 16, while a null module leaves four
    // bytes over.
    size += 7 + 18 + n->GetValue()->GetStateSize();
  }
  return size;
}

HRESULT CSndObject::WriteRecord(BYTE** cursor, DWORD* remaining) {
  WORD crc = 0;
  KP_FAIL_IF(!WriteToBuffer(cursor, remaining, kObjcTag, 4, &crc), E_FAIL);
  KP_FAIL_IF(remaining != nullptr && *remaining < 56, 0x8007000D);
  char name[SND_OBJECT_NAME_BYTES] = {};
  // Shorter names are padded with zeros and longer ones cut. A name that fills all 32 bytes is
  // stored without a terminator.
  std::memcpy(name, m_name.data(), std::min<size_t>(m_name.size(), sizeof(name)));
  DWORD count = GetModuleCount();
  // ReadRecord reads by fixed offsets, so this order is part of the format: the id lies at 4, the
  // name at 28 and the module count at 60.
  const SBufferField fields[] = {{&m_id, 4},     {&m_flags, 4}, {&m_fileCode, 4}, {&m_param, 4},
                                 {&m_volume, 4}, {&m_pan, 4},   {name, 32},       {&count, 4}};
  KP_FAIL_IF(
      !WriteFieldsToBuffer(fields, 8, cursor, remaining, &crc) || !WriteCrc(cursor, remaining, crc),
      E_FAIL);
  return 1;
}

HRESULT CSndObject::WriteModules(BYTE** cursor, DWORD* remaining) {
  KP_FAIL_IF(m_manager == nullptr, 0x80040203);
  for (CSndModuleList::Node* n = m_modulesByKey.GetFirst(); n != m_modulesByKey.End();
       n = n->GetNext()) {
    CSndModule* module = n->GetValue();
    WORD crc = 0;
    // The kind stands ahead of the module's own record because the reader must create the right
    // module before it can read the state.
    const BYTE kind = module->GetKind();
    KP_FAIL_IF(!WriteToBuffer(cursor, remaining, kOmodTag, 4, &crc) ||
                   !WriteToBuffer(cursor, remaining, &kind, 1, &crc) ||
                   !WriteCrc(cursor, remaining, crc),
               E_FAIL);
    KP_RETURN_IF_FAILED(module->Write(cursor, remaining));
  }
  return S_OK;
}

HRESULT CSndObject::ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount) {
  // The record is read straight from the buffer, so its full size is checked before any byte is
  // touched. The cursor moves only after the checks have passed.
  KP_FAIL_IF(remaining == nullptr || *remaining < SND_RECORD_OBJC_SIZE, 0x8007000D);
  const BYTE* p = *cursor;
  KP_FAIL_IF(Crc16Update(p, SND_RECORD_OBJC_SIZE, nullptr) != 0 || std::memcmp(p, kObjcTag, 4) != 0,
             0x8007049C);
  std::memcpy(&m_id, p + 4, 4);
  std::memcpy(&m_flags, p + 8, 4);
  std::memcpy(&m_fileCode, p + 12, 4);
  std::memcpy(&m_param, p + 16, 4);
  std::memcpy(&m_volume, p + 20, 4);
  std::memcpy(&m_pan, p + 24, 4);
  // Volumes outside 0..256 only come from damaged or foreign records.
  m_volume = m_volume < 0 ? 0 : (m_volume > 256 ? 256 : m_volume);
  // One byte longer than the stored name, so a name of full length is still terminated.
  char name[SND_OBJECT_NAME_BYTES + 1] = {};
  std::memcpy(name, p + 28, SND_OBJECT_NAME_BYTES);
  m_name = name;
  DWORD count = 0;
  std::memcpy(&count, p + 60, 4);
  if (moduleCount != nullptr) *moduleCount = count;
  *cursor += SND_RECORD_OBJC_SIZE;
  *remaining -= SND_RECORD_OBJC_SIZE;
  return 1;
}

HRESULT CSndObject::ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count) {
  KP_FAIL_IF(m_manager == nullptr, 0x80040203);
  RemoveAllModules();
  for (DWORD i = 0; i < count; ++i) {
    WORD crc = 0;
    char tag[4];
    KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, tag, 4, &crc), E_FAIL);
    KP_FAIL_IF(std::memcmp(tag, kOmodTag, 4) != 0, 0x8007049C);
    BYTE kind = 0;
    BYTE stored[2];
    KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, &kind, 1, &crc), E_FAIL);
    // Refuses kinds above 100. A smaller one for which the manager creates nothing fails just
    // below.
    KP_FAIL_IF(kind > SND_MODULE_KIND_FADE, 0x8007049C);
    KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, stored, 2, &crc), E_FAIL);
    KP_FAIL_IF(crc != 0, 0x8007049C);
    CSndModule* module = m_manager->CreateModule(kind);
    KP_FAIL_IF(module == nullptr, E_FAIL);
    const HRESULT hr = module->Read(cursor, remaining);
    if (FAILED(hr)) {
      // The module is not attached yet, so the object's destructor would not reach it. Modules
      // attached in earlier rounds stay with the object.
      module->Destroy();
      return LOG_HR(hr);
    }
    // Fails when two modules of the record carry the same key.
    if (!AttachModule(module->GetKey(), module)) {
      module->Destroy();
      LOG_ERROR_HERE();
      return E_FAIL;
    }
  }
  return S_OK;
}

// --- messages ---

void CSndObject::ShowMessage(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (m_handler) m_handler(text, m_handlerData);
}

void CSndObject::SetMessageHandler(SoundMessageHandler handler, DWORD data) {
  // Null brings back the default handler, so a message is not lost for want of one.
  if (handler == nullptr) {
    m_handler = &DefaultSoundMessageHandler;
    m_handlerData = 0;
    return;
  }
  m_handler = handler;
  m_handlerData = data;
}

}  // namespace AdvSound
