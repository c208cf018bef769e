// The scene-object manager: owns the scene of the adventure screen (every
// background, character picture, filter and environment picture is a
// CObject here), the preset module sets, the registry of module types and
// the working dirty rectangles the objects use during their move step; it
// points at the shared image buffer. Every object gets a task of its own
// under the manager's parent task.
//
// A manager that was initialised with a device runs a scene; one that was
// not keeps a scene as saved bytes (the stored scene), which is how a slot's
// scene travels from the save file into the running scene.
//
// Scene block (little-endian; CRC-16 high byte first after what it covers):
//   "AdPr", preset-set count P, CRC; P object records;
//   "AdvO", object count O, CRC; O object records.
// An object record is an "OBJC" chunk (137 bytes) and per module an "OMod"
// chunk (7 bytes) and the module's "Modl" chunk.
// "AdvM" chunk in a save file: "AdvM", body length N, CRC of those 8 bytes;
// N bytes of scene block; CRC of "AdvM" and the body.
//
// Main thread only.
#pragma once

#include <vector>

#include "Common/AdvObject/Module.h"
#include "Common/AdvObject/Object.h"
#include "Common/AdvObject/RectArrangement.h"
#include "Common/DirectGraphics/DirtyArea.h"
#include "Lib/app/LinkList.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTaskInfo;

namespace AdvObject {

class CImageBuffer;
class CPresetModuleSet;

constexpr DWORD kSceneChunkTag = MakeSaveTag('A', 'd', 'v', 'M');
constexpr DWORD kPresetHeaderTag = MakeSaveTag('A', 'd', 'P', 'r');
constexpr DWORD kObjectHeaderTag = MakeSaveTag('A', 'd', 'v', 'O');
constexpr DWORD kSceneHeaderSize = 10;

// Draw-priority bases of the four layers (mode flags 0x30).
constexpr DWORD kLayerBases[4] = {0x2000000u, 0x4000000u, 0x6000000u, 0xF7000000u};

class CManager {
 public:
  typedef CLinkList<WORD, RECT, std::less<WORD>> WorkRectList;
  typedef CLinkList<DWORD, CModuleFactory, std::less<DWORD>> ModuleRegistry;

  CManager();
  virtual ~CManager();
  CManager(const CManager&) = delete;
  CManager& operator=(const CManager&) = delete;

  // --- life cycle -----------------------------------------------------------
  // A null graphics object only stops the manager (S_OK). Otherwise every
  // argument must be non-zero.
  HRESULT Initialize(DWORD width, DWORD height, CTaskInfo* parent, CGraphics* graphics,
                     DWORD dirtyRectCount);
  void Finalize();
  bool IsInitialized() const { return m_parent != nullptr; }

  // --- objects --------------------------------------------------------------
  // Null when not running, or when the id exists without the reuse flag 0x200
  // (with it the existing object is taken over: new layer and priority value).
  CObject* CreateObject(DWORD id, DWORD priority, DWORD flags, const char* name);
  HRESULT AddObject(CObject* object);
  CObject* FindObject(DWORD id);
  bool DeleteObject(CObject* object);
  bool DeleteObjectById(DWORD id);
  // Deletes the object only when it is in this manager's list.
  bool DetachAndDelete(CObject* object);
  void DeleteAllObjects();
  DWORD GetObjectCount() const;
  // The objects in list order (the order of saving).
  std::vector<CObject*> GetObjects();
  // The head of the object list: its nodes after the head, in list order,
  // are the objects (ObjectOf); the head itself is no object.
  CObjectListNode* GetObjectList() { return &m_objects; }

  // --- preset module sets ---------------------------------------------------
  CPresetModuleSet* FindPresetModuleSet(DWORD id);
  HRESULT AddPresetModuleSet(CPresetModuleSet* set);
  void DeleteAllPresetModuleSets();
  DWORD GetPresetModuleSetCount() const;

  // --- module registry --------------------------------------------------------
  HRESULT RegisterModule(DWORD type, CModuleFactory factory);
  // Null (logged) for a type that is not registered.
  CModule* CreateModule(DWORD type);

  // --- image buffer ------------------------------------------------------------
  bool SetSharedTexture(CImageBuffer* buffer);
  CImageBuffer* GetSharedTexture() const { return m_imageBuffer; }
  HRESULT AcquireImageCellAt(DWORD width, DWORD height, SImagePosition* position, WORD* handle);
  HRESULT AcquireImageCell(DWORD width, DWORD height, SImagePosition* position, WORD* handle);
  HRESULT ReleaseImageCell(WORD handle);

  // --- saving and restoring ----------------------------------------------------
  HRESULT SaveState(std::vector<BYTE>* bytes);
  HRESULT RestoreState(const std::vector<BYTE>* bytes);
  HRESULT WriteChunk(HANDLE file);
  HRESULT ReadChunk(HANDLE file);
  HRESULT ClearStoredImage();
  HRESULT TransferState(CManager* other);
  HRESULT RestoreAllObjects();
  const std::vector<BYTE>& GetStoredScene() const { return m_stored; }

  // --- the frame work shared with the objects -------------------------------------
  WorkRectList& GetWorkRects() { return m_workRects; }
  CDirtyArea& GetWorkArea() { return m_workArea; }
  DWORD GetDirtyRectCount() const { return m_dirtyRectCount; }
  CGraphics* GetGraphics() const { return m_graphics; }
  CTaskInfo* GetParentTask() const { return m_parent; }

 private:
  bool IsOwnObject(const CObject* object) const;
  HRESULT WriteScene(CSaveWriteBuffer& out);
  HRESULT RestoreScene(const BYTE* data, size_t size);
  template <class T>
  HRESULT ReadRecords(CSaveReadCursor& in, DWORD count, T* (CManager::*find)(DWORD),
                      HRESULT (CManager::*add)(T*));
  static void MakeEmptyScene(std::vector<BYTE>* bytes);

  CTaskInfo* m_parent;
  CGraphics* m_graphics;
  CObjectListNode m_objects;  // head; keyed by the order of adding
  ULONGLONG m_objectSequence;
  ModuleRegistry m_registry;
  CImageBuffer* m_imageBuffer;
  std::vector<BYTE> m_stored;
  CObjectListNode m_presets;  // head; keyed by set id
  WorkRectList m_workRects;
  CDirtyArea m_workArea;
  DWORD m_dirtyRectCount;
};

// The manager that runs the adventure screen's scene.
extern CManager g_AdvObjectManager;

// The manager's object list (its head), as the scene-object commands walk it.
inline CObjectListNode* GetFourthFieldAddress(CManager* manager) {
  return manager ? manager->GetObjectList() : nullptr;
}

}  // namespace AdvObject
