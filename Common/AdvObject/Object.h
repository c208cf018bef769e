// A scene object: a background picture, character picture, filter plane or
// environment picture on the adventure screen. It is the work of its own task
// (moved at move priority 10, drawn in its layer's draw-priority order), holds
// its placement and look, owns its modules, and renders its picture with the
// filters applied into a block of cells of the shared image buffer, from
// which it draws that block as a sprite. Pictures load on the worker thread.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/AdvObject/Module.h"
#include "Common/AdvObject/RectArrangement.h"
#include "Common/DirectGraphics/DirtyArea.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Lib/app/LinkList.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTaskInfo;

namespace AdvObject {

class CManager;
class CObject;

// The node through which the manager keeps its objects and preset sets.
typedef CLinkListNode<ULONGLONG, CObject*, std::less<ULONGLONG>> CObjectListNode;
// The object's module lists: by slot key, filter-order key, step-order key.
typedef CLinkList<DWORD, CModule*, std::less<DWORD>> CModuleList;

// Mode flags (saved).
enum : DWORD {
  OBJECT_ANCHOR_X_MASK = 0x3,  // 0 left, 1 centre, 2 right, 3 origin x
  OBJECT_ANCHOR_Y_MASK = 0xC,  // 0 top, 4 middle, 8 bottom, 0xC origin y
  OBJECT_ANCHOR_MASK = 0xF,
  OBJECT_LAYER_MASK = 0x30,
  OBJECT_SHOWN = 0x100,
  OBJECT_REUSE = 0x200,  // a creation flag only
  OBJECT_NOT_SAVED = 0x400,
  OBJECT_CLIPPED = 0x800,
  OBJECT_TRIM_X = 0x1000,
  OBJECT_TRIM_Y = 0x2000,
  OBJECT_REPEAT_X = 0x4000,
  OBJECT_REPEAT_Y = 0x8000,
  OBJECT_CREATION_BITS = 0x430,
};

// Runtime flags (not saved).
enum : DWORD {
  OBJECT_RT_DIRTY = 0x1,
  OBJECT_RT_RECTS_BUILT = 0x2,
  OBJECT_RT_GEOMETRY = 0x4,
  OBJECT_RT_APPLY_IMAGE = 0x8,
  OBJECT_RT_REPLACED = 0x10,
  OBJECT_RT_OWNS_PLACE = 0x20,
  OBJECT_RT_HOLD = 0x40,
  OBJECT_RT_LOADED = 0x80,
  OBJECT_RT_RESTORING = 0x100,
};

// Picture categories of an image id (id / 10000000).
enum : DWORD {
  IMAGE_CATEGORY_EMPTY = 0,  // empty picture of the object's size; not saved
  IMAGE_CATEGORY_BACKGROUND = 1,
  IMAGE_CATEGORY_BUSTUP = 2,
  IMAGE_CATEGORY_EMPTY_SAVED = 6,
};
constexpr DWORD kImageCategoryUnit = 10000000;
constexpr INT32 kNoImage = -1;
constexpr DWORD kObjectChunkTag = MakeSaveTag('O', 'B', 'J', 'C');
constexpr DWORD kObjectChunkSize = 137;
constexpr DWORD kObjectNameBytes = 32;  // 31 bytes of name and a zero
constexpr DWORD kModuleHeaderTag = MakeSaveTag('O', 'M', 'o', 'd');
constexpr DWORD kModuleHeaderSize = 7;
constexpr DWORD kObjectMovePriority = 10;

// The fields of the "OBJC" chunk, in their saved order.
struct SObjectRecord {
  DWORD id = 0;
  DWORD mode = 0;
  INT32 positionX = 0;
  INT32 positionY = 0;
  INT32 originX = 0;
  INT32 originY = 0;
  INT32 offsetX = 0;
  INT32 offsetY = 0;
  DWORD priority = 0;
  INT32 width = 0;
  INT32 height = 0;
  RECT clip{0, 0, 0, 0};
  INT32 imageId = kNoImage;
  DWORD cell = 0;
  WORD handle = kNoImageHandle;
  SImagePosition position;
  INT32 scaleX = 100;
  INT32 scaleY = 100;
  SHORT rotation = 0;  // tenths of a degree
  WORD opacity = 255;
  BYTE blend = 0;
  DWORD colour = 0xFFFFFF;  // 0x00BBGGRR
};

class CObject : public CObjectListNode, public ITaskWork {
 public:
  CObject();
  ~CObject() override;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  const char* GetName() const override { return "CObject"; }

  // --- placement and look -------------------------------------------------------
  void SetValuePair(INT32 x, INT32 y);
  bool SetPosition(const POINT* position);
  bool GetPosition(POINT* position) const;
  bool SetPairFromRecord(const POINT* origin);
  void SetOffset(INT32 x, INT32 y);
  bool SetOffsetPair(const POINT* offset);
  bool GetOffset(POINT* offset) const;
  void SetScale(INT32 x, INT32 y);
  bool SetScalePair(const POINT* scale);
  bool GetScale(POINT* scale) const;
  void SetRotation(SHORT rotation) { m_record.rotation = rotation; }
  SHORT GetRotation() const { return m_record.rotation; }
  // Clamped to 0..255.
  void SetOpacity(SHORT opacity);
  WORD GetOpacity() const { return m_record.opacity; }
  void SetColour(DWORD colour) { m_record.colour = colour; }
  DWORD GetColour() const { return m_record.colour; }
  // 0 to 20, else "error" and false.
  bool SetBlendMode(DWORD mode);
  BYTE GetBlendMode() const { return m_record.blend; }
  // Both 0 or more (else "error", false); the whole object becomes dirty.
  bool SetSize(INT32 width, INT32 height);
  bool SetSizePair(const SIZE* size);
  INT32 GetWidth() const { return m_record.width; }
  INT32 GetHeight() const { return m_record.height; }
  // Replaces the four anchor bits.
  void SetModeBits(DWORD bits);
  void SetTrim(bool horizontal, bool vertical);
  void SetTrimBits(DWORD mask);
  // 0, OBJECT_REPEAT_X or OBJECT_REPEAT_Y; S_FALSE when already set.
  HRESULT SetRepeatMode(DWORD mode);
  void SetVisible(bool visible);
  bool IsShown() const { return (m_record.mode & OBJECT_SHOWN) != 0; }
  bool IsClipped() const { return (m_record.mode & OBJECT_CLIPPED) != 0; }
  DWORD GetId() const { return m_record.id; }
  INT32 GetImageId() const { return m_record.imageId; }
  DWORD GetCell() const { return m_record.cell; }
  DWORD GetMode() const { return m_record.mode; }
  DWORD GetPriority() const { return m_record.priority; }
  CTaskInfo* GetTask() const { return m_task; }
  CManager* GetManager() const { return m_manager; }
  const SObjectRecord& GetRecord() const { return m_record; }
  const std::string& GetObjectName() const { return m_name; }
  void SetObjectName(const char* name) { m_name = name ? name : ""; }

  // The module accumulators (reset before every step pass).
  bool GetAccumulatedScale(POINT* scale) const;
  bool SetAccumulatedScale(const POINT* scale);
  bool GetAccumulatedOffset(POINT* offset) const;
  bool SetAccumulatedOffset(const POINT* offset);
  SHORT GetAccumulatedRotation() const { return m_accRotation; }
  void SetAccumulatedRotation(SHORT rotation) { m_accRotation = rotation; }

  // The anchor point from the anchor bits; with the offset added.
  bool GetAnchor(POINT* anchor) const;
  bool GetDrawAnchor(POINT* anchor) const;

  // --- picture ------------------------------------------------------------------------
  bool SetImage(INT32 imageId, bool hold);
  bool SetCell(DWORD value);
  HRESULT RequestImage();
  HRESULT StartImageLoad();
  HRESULT CheckImageLoad(bool wait);
  HRESULT UpdateImageIfLoaded();
  HRESULT UpdateImage();
  HRESULT AcquireImageCell();
  void ReleaseCell();
  void CancelImageLoad();
  bool IsLoading() const { return m_job != kNoJob; }
  DWORD GetLoadJob() const { return m_job; }
  DWORD GetRuntimeFlags() const { return m_runtime; }
  DWORD GetRenderCount() const { return m_renderCount; }
  INT32 GetWorkingWidth() const { return m_workingWidth; }
  INT32 GetWorkingHeight() const { return m_workingHeight; }
  CSTexture* GetWorkingTexture() { return &m_working; }

  // --- modules ----------------------------------------------------------------------
  CModuleList::Node* AttachModule(DWORD id, CModule* module);
  bool DetachModule(CModule* module);
  bool DetachAndDeleteModule(CModule* module);
  bool DeleteModuleById(DWORD id);
  CModule* FindModule(DWORD id);
  void RemoveAllModules();
  DWORD GetModuleCount() const { return m_byId.GetCount(); }
  // Each module in filter order or in step order.
  void ForEachModuleInFilterOrder(const std::function<void(CModule*)>& visit);

  // --- dirty state ------------------------------------------------------------------
  void MarkDirty(const RECT* rect);
  void MarkGeometryChanged() { m_runtime |= OBJECT_RT_GEOMETRY; }
  bool IsDirty() const { return (m_runtime & (OBJECT_RT_DIRTY | OBJECT_RT_REPLACED)) != 0; }
  void ClearDirty();
  void RebuildDirtyRects();
  void UpdateDirtyRects();
  void ClearDrawnAreas();
  const SDirtyRects& GetDirtyRects() const { return m_dirtyRects; }

  // --- life cycle and frame -----------------------------------------------------------
  HRESULT PrepareDirtyRects(DWORD count);
  HRESULT CreateTask(DWORD drawPriority, DWORD movePriority, const char* name);
  void ReleaseResources();
  HRESULT Update(DWORD elapsed);
  HRESULT Draw(CGraphics* graphics);
  HRESULT Restore();
  void StopTask();
  bool IsSaved();
  void MarkRestoring() { m_runtime |= OBJECT_RT_RESTORING; }
  void EndRestoring() { m_runtime &= ~OBJECT_RT_RESTORING; }

  // --- saving ---------------------------------------------------------------------------
  DWORD GetSaveSize();
  void WriteRecord(CSaveWriteBuffer& out);
  HRESULT WriteModules(CSaveWriteBuffer& out);
  // The "OBJC" chunk, applied only when it is whole; the module count out.
  HRESULT ReadRecord(CSaveReadCursor& in, DWORD* moduleCount);
  HRESULT ReadModules(CSaveReadCursor& in, DWORD count);

 protected:
  friend class CManager;
  static constexpr DWORD kNoJob = 0xFFFFFFFFu;

  void DetachTask();
  HRESULT RenderIntoCell();
  void ReleaseWorkingTexture();
  DWORD GetDirtyCapacity() const { return static_cast<DWORD>(m_dirtyRectArray.size()); }

  CManager* m_manager;
  std::string m_name;
  CModuleList m_byId;
  CModuleList m_byFilter;
  CModuleList m_byStep;
  DWORD m_runtime;
  INT32 m_lastImageId;
  CSTexture m_working;
  INT32 m_workingWidth;
  INT32 m_workingHeight;
  CSTexture m_loaded;
  UINT m_loadedSize[2];
  WORD m_cellsAcross;
  WORD m_cellsDown;
  CTaskInfo* m_task;
  SObjectRecord m_record;
  CDirtyArea m_dirty;
  SDirtyRects m_dirtyRects;
  std::vector<RECT> m_dirtyRectArray;
  INT32 m_accOffsetX;
  INT32 m_accOffsetY;
  INT32 m_accScaleX;
  INT32 m_accScaleY;
  SHORT m_accRotation;
  DWORD m_job;
  CEsMosaicArea m_drawn;
  CEsMosaicArea m_loadedDrawn;
  DWORD m_renderCount;
  bool m_savedPlace;  // the record read from a save names a held place
};

// The object list's value of a node.
inline CObject* ObjectOf(CObjectListNode* node) { return node->GetValue(); }

}  // namespace AdvObject
