// One scenario sound: a numbered piece of music, sound effect, voice line or
// background voice. It owns one Ogg Vorbis stream opened through its
// manager's bank loader, a volume that combines with its type's volume, its
// modules (fades) and a task that updates them every frame and ends the
// object when its sound is over. Records "OBJC" and "OMod" keep it in images.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/SoundControl/SndModule.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Lib/app/LinkList.h"
#include "Lib/dx/OV.h"
#include "win32/Win32Types.h"

namespace AdvSound {

class CSndManager;
class CSndObject;

typedef CLinkListNode<uintptr_t, CSndObject*, std::less<uintptr_t>> CSndObjectNode;
typedef CLinkList<DWORD, CSndModule*, std::less<DWORD>> CSndModuleList;

// (text, handler data).
typedef void (*SoundMessageHandler)(const char* text, DWORD data);
void DefaultSoundMessageHandler(const char* text, DWORD data);

enum : DWORD {
  SND_OBJECT_LOOP = 0x1,
  SND_OBJECT_KEEP = 0x2,
  SND_OBJECT_PLAYING = 0x4,
  SND_RECORD_OBJC_SIZE = 66,
  SND_RECORD_OMOD_SIZE = 7,
  SND_OBJECT_NAME_BYTES = 32,
};

class CSndObject : public CSndObjectNode, public ITaskWork, public virtual CDebugHierarchy {
 public:
  CSndObject();
  ~CSndObject() override;

  const char* GetName() const override { return "AdvSound::CSndObject"; }

  // Stop (waiting); type parameter, volume and pan 0, file code -1.
  void Reset();

  const char* GetObjectName() const { return m_name.c_str(); }
  void SetObjectName(const char* name) { m_name = name ? name : ""; }
  CSndManager* GetManager() const { return m_manager; }
  void SetManager(CSndManager* manager) { m_manager = manager; }
  CTaskInfo* GetTask() const { return m_task; }
  void SetTask(CTaskInfo* task) { m_task = task; }
  DWORD GetMergeMark() const { return m_mergeMark; }
  void SetMergeMark(DWORD mark) { m_mergeMark = mark; }

  BYTE GetType() const { return static_cast<BYTE>(m_id >> 24); }
  DWORD GetId() const { return m_id; }
  void SetId(DWORD id) { m_id = id; }
  DWORD GetFlags() const { return m_flags; }
  void SetFlags(DWORD flags) { m_flags = flags; }
  INT32 GetFileCode() const { return m_fileCode; }
  INT32 GetParam() const { return m_param; }
  INT32 GetVolume() const { return m_volume; }
  INT32 GetPan() const { return m_pan; }
  LONG GetAttenuation() const { return m_attenuation; }
  bool IsLoop() const { return (m_flags & SND_OBJECT_LOOP) != 0; }
  bool IsPlaying() const { return (m_flags & SND_OBJECT_PLAYING) != 0; }
  bool IsWaveRunning() { return m_wave.IsThreadRunning(); }
  COV& GetWave() { return m_wave; }
  const char* GetFileDescription() const { return m_description.c_str(); }

  // Each stops the sound first (waiting for its thread).
  void SetFileCode(INT32 code);
  void SetParam(INT32 value);
  // Unloads the wave, then sets or clears the loop flag.
  void SetLoop(bool loop);
  // Clamped to 0..256; the result is UpdateVolume's.
  bool SetVolume(INT32 volume);
  bool UpdateVolume();
  bool SetPan(INT32 pan);
  bool IsMuted();

  HRESULT Load();
  // S_OK, 1 when the sound failed and its type was muted, or an HRESULT.
  HRESULT Play();
  HRESULT Stop(bool wait);
  void Unload();
  HRESULT Restore();
  // The per-frame step.
  void Update(DWORD elapsed);

  HRESULT SetupTask(const char* name);

  // --- modules ---
  bool AttachModule(DWORD key, CSndModule* module);
  bool DetachModule(CSndModule* module);
  bool RemoveModule(CSndModule* module);
  CSndModule* FindModule(DWORD key);
  bool RemoveModuleByKey(DWORD key);
  void RemoveAllModules();
  DWORD GetModuleCount() { return m_modulesByKey.GetCount(); }
  CSndModuleList& GetModulesByKey() { return m_modulesByKey; }

  // --- records ---
  bool IsSaved();
  DWORD GetSavedSize();
  HRESULT WriteRecord(BYTE** cursor, DWORD* remaining);
  HRESULT ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount);
  HRESULT WriteModules(BYTE** cursor, DWORD* remaining);
  HRESULT ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count);

  // --- messages ---
  void ShowMessage(const char* format, ...);
  void SetMessageHandler(SoundMessageHandler handler, DWORD data);

 private:
  std::string m_name;
  CSndManager* m_manager = nullptr;
  CSndModuleList m_modulesByKey;
  CSndModuleList m_modulesByOrder;
  DWORD m_mergeMark = 0;
  CTaskInfo* m_task = nullptr;
  DWORD m_id = 0;
  DWORD m_flags = 0;
  INT32 m_fileCode = -1;
  INT32 m_param = 0;
  INT32 m_volume = 0;
  INT32 m_pan = 0;
  COV m_wave;
  LONG m_attenuation = 0;
  SoundMessageHandler m_handler = &DefaultSoundMessageHandler;
  DWORD m_handlerData = 0;
  std::string m_description;
};

// A set of modules kept by id in the manager; never gets a task, never plays.
class CPresetModuleSet : public CSndObject {};

TaskResult SoundObjectProc(CTaskInfo* task);
TaskResult SoundObjectRelease(CTaskInfo* task);

}  // namespace AdvSound
