// The base of the scene-object modules: small objects attached to a scene
// object that change how it looks (filters, applied when its picture is
// rebuilt) or where it is drawn (motions, stepped every frame). The module
// types are registered by number with the scene-object manager, which
// creates them; a module is saved as a "Modl" chunk.
#pragma once

#include <cstddef>

#include "Common/SaveControl/SaveFileFrame.h"
#include "win32/Win32Types.h"

class CTexture;

namespace AdvObject {

class CModule;
class CObject;

// Called with null: creates a module of its type (null without memory).
// Called with a module: destroys it.
typedef CModule* (*CModuleFactory)(CModule* module);

// The dirty rectangles an object hands to its filters: their count (0 while
// the whole object is dirty), their bounding rectangle and the rectangles.
struct SDirtyRects {
  DWORD count;
  RECT bounds;
  RECT* rects;
};

// Category bits.
enum : DWORD {
  MODULE_CATEGORY_ANIMATION = 0x1,
  MODULE_CATEGORY_NOT_SAVED = 0x2,  // keeps the owning object out of the save
  MODULE_CATEGORY_FILTER = 0x4,
};

// Answers of GetDirtyArea.
enum : DWORD {
  MODULE_DIRTY_RECT = 0,
  MODULE_DIRTY_WHOLE = 1,
  MODULE_DIRTY_NONE = 2,
};

constexpr DWORD kModuleFlagFinished = 0x2;
constexpr DWORD kModuleChunkTag = MakeSaveTag('M', 'o', 'd', 'l');
constexpr DWORD kModuleChunkOverhead = 18;  // tag, three keys, CRC

// Copies a parameter record between a module and its caller: the size must
// be the type's record size (expected) and both records must be given, else
// "error" and false, nothing copied.
bool CopyModuleRecord(void* to, const void* from, DWORD size, DWORD expected);

class CModule {
 public:
  CModule() = default;
  virtual ~CModule() = default;
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  // Bytes of the module's own saved state.
  virtual DWORD GetStateSize() = 0;
  // The state through the cursor, which holds the bytes left and the running
  // CRC-16 of the chunk.
  virtual HRESULT LoadState(CSaveReadCursor& in) = 0;
  virtual HRESULT SaveState(CSaveWriteBuffer& out) = 0;
  // (Re)starts the module from its parameters.
  virtual HRESULT Start() = 0;
  // One line of the parameters (diagnostics only).
  virtual bool Describe(char* text, size_t size) = 0;
  virtual BYTE GetTypeId() = 0;
  virtual const char* GetTypeName() = 0;
  virtual DWORD GetCategory() = 0;
  // MODULE_DIRTY_RECT with the rectangle, MODULE_DIRTY_WHOLE or MODULE_DIRTY_NONE.
  virtual DWORD GetDirtyArea(RECT* out) = 0;
  // False (logged) when the size is not the type's record size.
  virtual bool SetParameters(const void* record, DWORD size) = 0;
  virtual bool GetParameters(void* record, DWORD size) = 0;
  // picture: the system-memory page the object's picture was copied into
  // (uploaded after the filters); spare: always null; rect: the object's
  // cells in it; dirty: the dirty rectangles, or null while all is dirty.
  virtual bool ApplyFilter(CTexture* picture, CTexture* spare, const RECT* rect,
                           const SDirtyRects* dirty);
  virtual bool Step(DWORD elapsed);
  virtual bool IsRunning();
  virtual bool Finish();

  // Destroys the module through its factory; without one nothing happens.
  void Release();
  bool MarkFinished() {
    m_flags |= kModuleFlagFinished;
    return true;
  }
  bool IsFinished() const { return (m_flags & kModuleFlagFinished) != 0; }
  // A module taken over for a new run (a motion slot reused) runs again.
  void ClearFinished() { m_flags &= ~kModuleFlagFinished; }
  // Stops the owner's task; true when there was one to stop.
  bool StopOwner();
  DWORD GetChunkSize() { return GetStateSize() + kModuleChunkOverhead; }
  // The "Modl" chunk: tag, slot key, filter-order key, step-order key, state,
  // CRC-16. Reading applies the keys only when the whole chunk is sound.
  HRESULT WriteChunk(CSaveWriteBuffer& out);
  HRESULT ReadChunk(CSaveReadCursor& in);

  DWORD GetSlotKey() const { return m_slotKey; }
  void SetSlotKey(DWORD key) { m_slotKey = key; }
  DWORD GetFilterKey() const { return m_filterKey; }
  void SetFilterKey(DWORD key) { m_filterKey = key; }
  DWORD GetStepKey() const { return m_stepKey; }
  void SetStepKey(DWORD key) { m_stepKey = key; }
  CModuleFactory GetFactory() const { return m_factory; }
  void SetFactory(CModuleFactory factory) { m_factory = factory; }
  CObject* GetOwner() const { return m_owner; }
  void SetOwner(CObject* owner) { m_owner = owner; }
  DWORD GetFlags() const { return m_flags; }

 private:
  DWORD m_flags = 0;
  DWORD m_slotKey = 0;
  DWORD m_filterKey = 0;
  DWORD m_stepKey = 0;
  CModuleFactory m_factory = nullptr;
  CObject* m_owner = nullptr;
};

}  // namespace AdvObject
