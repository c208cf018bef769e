// The scenario sound manager: the registries of sound types, banks and
// module factories, the preset module sets and the list of live sound
// objects. A manager is live (bound to the task controller, its objects
// play) or stored (it only keeps an image). The program has one live
// manager; the adventure work and the sound stack keep stored ones.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Common/SoundControl/SndModule.h"
#include "Common/SoundControl/SndObject.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Lib/app/LinkList.h"
#include "Lib/dx/OV.h"
#include "win32/Win32Types.h"

namespace AdvSound {

// State callback of a sound type: (operation, argument) -> value.
// 0: volume 0..255 for the argument; 1: non-zero when muted; 2: mute (argument true) or unmute.
typedef INT32 (*SoundTypeCallback)(DWORD operation, INT32 argument);
// Bank loader: opens sound number into the wave without playing it; the
// description (may be null) receives a short text naming the file.
typedef HRESULT (*SoundBankLoader)(DWORD number, COV* wave, char* description);

enum : DWORD { SND_DESCRIPTION_SIZE = 512 };

class CSndManager;
// Merging an image into a live manager: (manager, kind 0 preset set / 1
// object, current item or null, loaded item or null, user data) -> the item
// to keep (current: the loaded one is dropped; loaded: it replaces the
// current one), or null to drop both.
typedef CSndObject* (*SoundMergeCallback)(CSndManager* manager, DWORD kind, CSndObject* current,
                                          CSndObject* loaded, void* user);

struct SSysStateInterfaceInfo {
  char name[16];
  SoundTypeCallback callback;
};

struct SImageBankInfo {
  char name[16];
  SoundBankLoader loader;
};

struct SSoundModuleFactoryEntry {
  DWORD kind;
  SoundModuleFactory factory;
};
extern const SSoundModuleFactoryEntry SoundModuleFactoryTable[];

class CSndManager {
 public:
  CSndManager();
  virtual ~CSndManager();
  CSndManager(const CSndManager&) = delete;
  CSndManager& operator=(const CSndManager&) = delete;

  HRESULT Initialize(CTaskController* controller, bool bind);
  bool IsInitialized() const { return m_controller != nullptr; }
  HRESULT ClearStoredImage();

  // --- registries ---
  bool RegisterType(DWORD type, const char* name, SoundTypeCallback callback);
  bool RegisterBank(DWORD bank, const char* name, SoundBankLoader loader);
  bool RegisterModuleFactory(DWORD kind, SoundModuleFactory factory);
  CSndModule* CreateModule(DWORD kind);
  const char* GetTypeName(DWORD type);
  const char* GetBankName(DWORD bank);
  INT32 GetTypeVolume(BYTE type, INT32 argument);
  bool SetTypeMute(BYTE type, bool mute);
  bool IsTypeMuted(BYTE type);

  // --- objects ---
  CSndObject* CreateObject(DWORD id, DWORD flags, const char* name);
  HRESULT AddObject(CSndObject* object);
  static bool FormatTaskName(char* buffer, size_t size, DWORD id, const char* name);
  bool RenameObjectTask(CSndObject* object);
  CSndObject* FindObject(DWORD id);
  CSndObject* GetFirstObject();
  CSndObject* GetNextObject();
  bool DeleteObject(CSndObject* object);
  bool DestroyObject(CSndObject* object);
  void DeleteAllObjects();
  DWORD GetObjectCount() const;

  // --- preset sets ---
  HRESULT AddPresetSet(CPresetModuleSet* set);
  CPresetModuleSet* FindPresetSet(DWORD id);
  bool DeletePresetSet(DWORD id);
  void DeleteAllPresetSets();
  DWORD GetPresetSetCount();

  // --- whole manager ---
  bool UpdateAllVolumes();
  bool RefreshPlaying();
  HRESULT ResumeAll();
  void Clear();
  void ReleaseAll();
  HRESULT LoadWave(INT32 fileCode, COV* wave, bool loop, char* description);

  // --- images ("AdPr" preset sets, "AdvO" objects) and the "AdvM" chunk ---
  HRESULT SaveImage(std::vector<BYTE>* image);
  HRESULT LoadImage(const std::vector<BYTE>* image, SoundMergeCallback callback, void* user);
  HRESULT SaveToFile(HANDLE file);
  HRESULT LoadFromFile(HANDLE file, SoundMergeCallback callback, void* user);
  HRESULT TransferState(CSndManager* other, SoundMergeCallback callback, void* user);

  CTaskController* GetController() const { return m_controller; }
  const std::vector<BYTE>& GetStoredImage() const { return m_image; }
  std::vector<BYTE>& StoredImage() { return m_image; }

 private:
  typedef CLinkList<DWORD, SoundModuleFactory, std::less<DWORD>> FactoryList;
  typedef CLinkList<DWORD, SImageBankInfo, std::less<DWORD>> BankList;
  typedef CLinkList<DWORD, SSysStateInterfaceInfo, std::less<DWORD>> TypeList;
  typedef CLinkList<DWORD, CPresetModuleSet*, std::less<DWORD>> PresetList;

  SSysStateInterfaceInfo* FindType(DWORD type);
  HRESULT LoadPresetSets(const BYTE** cursor, DWORD* remaining, SoundMergeCallback callback,
                         void* user);
  HRESULT LoadObjects(const BYTE** cursor, DWORD* remaining, SoundMergeCallback callback,
                      void* user);
  // One section of an image: its header, then count records read into new items.
  HRESULT LoadSection(const char* tag, DWORD kind, const BYTE** cursor, DWORD* remaining,
                      SoundMergeCallback callback, void* user);
  void ResetCursor() { m_cursor = nullptr; }

  CTaskController* m_controller = nullptr;
  CSndObjectNode m_objects;  // head of the object ring
  FactoryList m_factories;
  BankList m_banks;
  TypeList m_types;
  std::vector<BYTE> m_image;
  PresetList m_presets;
  CSndObjectNode* m_cursor = nullptr;
};

// The live manager that the script-facing functions use.
extern CSndManager g_SndManager;

}  // namespace AdvSound
