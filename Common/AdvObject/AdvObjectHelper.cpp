/*
 * Maps kinds and local ids onto one flat id space, translates layer and alignment numbers into
 * object bits, and builds backgrounds, modules and motions through the manager. The id and layer
 * functions look their numbers up in the constant tables at the top. The module functions build on
 * each other: SetSingleModule and AddKeyFrameMotion both use SetModuleAt, which reuses or replaces
 * the module in a slot. Motion m lives in slot kMotionSlotBase + m, so starting it again takes
 * over the same slot.
 */
#include "Common/AdvObject/AdvObjectHelper.h"

#include <cstdio>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Module/FilterColor.h"
#include "Common/AdvObject/Object.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

using namespace AdvObject;

namespace {

struct SKindRow {
  const char* name;
  DWORD base;  // id = local id + base
  DWORD first;
  DWORD end;
};
// Ranges are half-open and start at base + 1: bustup local id 3 is id 13, inside 11 to 110. The
// native range also spans the ids of the other four kinds, so a walk over kind 0 reaches their
// objects too.
constexpr SKindRow kKinds[5] = {
    {"native", 0, 1, 0xFFFFFFF1u},  {"bg", 0, 1, 11},
    {"bustup", 10, 11, 111},        {"filter", 110, 111, 121},
    {"environment", 120, 121, 131},
};
constexpr DWORD kLayerBits[5] = {0x00, 0x00, 0x10, 0x20, 0x30};
constexpr DWORD kLayerPriorities[5] = {0x2000000u, 0x2000000u, 0x4000000u, 0x6000000u, 0xF7000000u};

// The row of the layer, 0 (logged) for a refused pair.
DWORD LayerRow(BYTE layerKind, BYTE defaultKind) {
  // The default must be a real row, 1 to 4, because layerKind 0 means that the default is taken.
  // Row 0, returned on refusal, has the same entries as row 1 in both tables.
  KP_FAIL_IF_MSG(defaultKind == 0 || defaultKind >= 5 || layerKind >= 5, 0,
                 "error : layer=%u, default=%u", layerKind, defaultKind);
  return layerKind != 0 ? layerKind : defaultKind;
}

const BYTE kColourPlaneState[3] = {0xFF, 0x00, 0x00};  // opacity 255, blend 0

}  // namespace

// --- ids -----------------------------------------------------------------------------

DWORD MakeAdvObjectId(BYTE kind, DWORD localId) {
  return kind < 5 ? localId + kKinds[kind].base : kNoObjectId;
}
DWORD MakeBustupObjectId(DWORD n) { return n + kKinds[2].base; }
DWORD MakeFilterObjectId(DWORD n) { return n + kKinds[3].base; }
DWORD MakeEnvironmentObjectId(DWORD n) { return n + kKinds[4].base; }

bool GetAdvObjectIdRange(BYTE kind, DWORD* first, DWORD* end) {
  KP_FAIL_IF_MSG(kind >= 5 || first == nullptr || end == nullptr, false, "error : kind=%u", kind);
  *first = kKinds[kind].first;
  *end = kKinds[kind].end;
  return true;
}

const char* GetAdvObjectTypeName(BYTE kind) { return kind < 5 ? kKinds[kind].name : "unknown"; }

// --- layers and anchors ------------------------------------------------------------------

DWORD GetAdvObjectLayerBits(BYTE layerKind, BYTE defaultKind) {
  return kLayerBits[LayerRow(layerKind, defaultKind)];
}
DWORD GetAdvObjectLayerPriority(BYTE layerKind, BYTE defaultKind) {
  return kLayerPriorities[LayerRow(layerKind, defaultKind)];
}
DWORD GetHorizontalAlignBits(BYTE h) { return h < 3 ? h : 0; }
// Moved up to bits 2 and 3 so that it can be combined with the horizontal value in bits 0 and 1: 2
// gives 8. A value above 2 gives 0.
DWORD GetVerticalAlignBits(BYTE v) { return v < 3 ? static_cast<DWORD>(v) * 4 : 0; }

// --- backgrounds -----------------------------------------------------------------------------

HRESULT CreateBgObject(CManager* manager, DWORD b, BYTE layerKind, DWORD priority,
                       DWORD contentKind, DWORD contentValue) {
  KP_FAIL_IF_MSG(manager == nullptr || b == 0 || b > kMaxBackgroundNumber || contentKind >= 3,
                 E_INVALIDARG, "error : bg=%u, content=%u", b, contentKind);
  char name[32];
  std::snprintf(name, sizeof name, "%s-%u", GetAdvObjectTypeName(1), b);
  // The number b serves directly as the object id, because the base of kind 1 is 0.
  CObject* object =
      manager->CreateObject(b, priority, GetAdvObjectLayerBits(layerKind, 1) | OBJECT_REUSE, name);
  KP_FAIL_IF(object == nullptr, E_FAIL);
  object->RemoveAllModules();
  HRESULT hr = S_OK;
  // The content kind decides how contentValue is read: as an image index, a colour or a packed
  // size.
  switch (contentKind) {
    case 0:
      // Counts from 0, unlike the script: contentValue 0 gives the same image number as
      // ObjectImage with bank 1 and index 1.
      object->SetImage(static_cast<INT32>(kImageCategoryUnit + contentValue), false);
      hr = object->RequestImage();
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      break;
    case 1: {
      CModule* module =
          SetSingleModule(manager, object, kBackgroundColourSlot, CModule_Filter_Color::kType, 0);
      KP_FAIL_IF(module == nullptr, E_FAIL);
      CGraphics* graphics = manager->GetGraphics();
      // Without graphics the plane gets a size of 0 by 0 instead of failing.
      const SIZE screen{graphics ? static_cast<LONG>(graphics->GetScreenWidth()) : 0,
                        graphics ? static_cast<LONG>(graphics->GetScreenHeight()) : 0};
      object->SetImage(static_cast<INT32>(IMAGE_CATEGORY_EMPTY_SAVED * kImageCategoryUnit), false);
      object->SetBlendMode(0);
      object->SetSizePair(&screen);
      object->SetOpacity(255);
      object->SetColour(0xFFFFFF);
      hr = object->RequestImage();
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      // The plane's state: opacity 255, blend 0, the colour.
      BYTE state[CModule_Filter_Color::kStateSize];
      std::copy(std::begin(kColourPlaneState), std::end(kColourPlaneState), state);
      // The colour follows the three fixed bytes, low byte first: 0x00112233 puts 33 22 11 00 into
      // state[3] to state[6].
      for (int i = 0; i < 4; ++i) state[3 + i] = static_cast<BYTE>(contentValue >> (8 * i));
      CSaveReadCursor in(state, sizeof state);
      // The state is loaded before Start, and Start runs only if the load succeeded; the test
      // below catches a failure of either.
      hr = module->LoadState(in);
      if (SUCCEEDED(hr)) hr = module->Start();
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      break;
    }
    // Only content kind 2 gets here, as higher ones are refused at the top. The low 16 bits are
    // the width and the high 16 the height: 0x02D00500 gives 1280 by 720.
    default: {
      const SIZE size{static_cast<LONG>(contentValue & 0xFFFF),
                      static_cast<LONG>(contentValue >> 16)};
      object->SetImage(0, false);
      object->SetSizePair(&size);
      hr = object->RequestImage();
      if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
      break;
    }
  }
  object->UpdateDirtyRects();
  return S_OK;
}

bool DeleteBgObjects(CManager* manager) {
  KP_FAIL_IF(manager == nullptr, false);
  // Single results are ignored, so a number without an object does not stop the sweep.
  for (DWORD b = 1; b <= kMaxBackgroundNumber; ++b) manager->DeleteObjectById(b);
  return true;
}

bool DeleteBgObject(CManager* manager, DWORD b) {
  KP_FAIL_IF_MSG(manager == nullptr || b == 0 || b > kMaxBackgroundNumber, false, "error : bg=%u",
                 b);
  return manager->DeleteObjectById(b);
}

// --- modules and motions ---------------------------------------------------------------------

CModule* SetModuleAt(CManager* manager, CObject* object, DWORD slot, DWORD type, DWORD filterKey) {
  KP_FAIL_IF(manager == nullptr || object == nullptr, nullptr);
  CModule* module = object->FindModule(slot);
  // A module that already has the wanted type is detached and attached again rather than created
  // anew. One of another type is deleted first to free the slot.
  if (module != nullptr && module->GetTypeId() == type) {
    object->DetachModule(module);
  } else {
    if (module != nullptr) object->DetachAndDeleteModule(module);
    module = manager->CreateModule(type);
    KP_FAIL_IF_MSG(module == nullptr, nullptr, "error : type=%u", type);
  }
  module->SetFilterKey(filterKey);
  // After a failed attach no object holds the module, so it is released here. The slot is then
  // empty, because its former module was detached or deleted above.
  if (object->AttachModule(slot, module) == nullptr) {
    module->Release();
    LOG_ERROR_HERE();
    return nullptr;
  }
  return module;
}

CModule* SetSingleModule(CManager* manager, CObject* object, DWORD slot, DWORD type,
                         DWORD filterKey) {
  KP_FAIL_IF(manager == nullptr || object == nullptr, nullptr);
  CModule* kept = object->FindModule(slot);
  if (kept != nullptr && kept->GetTypeId() != type) kept = nullptr;
  // Detached first so that RemoveAllModules does not take it along with the others. A module of
  // another type is not kept and goes with the rest.
  if (kept != nullptr) object->DetachModule(kept);
  object->RemoveAllModules();
  if (kept != nullptr && object->AttachModule(slot, kept) == nullptr) {
    kept->Release();
    LOG_ERROR_HERE();
    return nullptr;
  }
  // Finds the kept module back in its slot and reuses it, or creates one. On success this is the
  // only module left on the object.
  CModule* module = SetModuleAt(manager, object, slot, type, filterKey);
  if (module == nullptr)
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "module creater is not found. : type=%u", type);
  return module;
}

bool RemoveAllMotions(CObject* object) {
  if (object == nullptr) return false;
  // Starts at 1 because motion id 0 has no motion of its own.
  for (DWORD m = 1; m <= kMaxMotionId; ++m) object->DeleteModuleById(kMotionSlotBase + m);
  return true;
}

HRESULT AddKeyFrameMotion(CManager* manager, CObject* object, DWORD m, DWORD option, WORD keyCount,
                          SKeyFrameMotionKey* keys) {
  // Motion 0 stands for all motions: they are removed, option and keys are ignored, and the result
  // is S_OK even for a null object.
  if (m == 0) {
    RemoveAllMotions(object);
    return S_OK;
  }
  KP_FAIL_IF_MSG(m > kMaxMotionId || object == nullptr, E_INVALIDARG, "error : motion=%u", m);
  const DWORD slot = kMotionSlotBase + m;
  CModule* running = object->FindModule(slot);
  // A motion already in the slot is finished before it is replaced or removed. The type test
  // leaves other modules alone at this point.
  if (running != nullptr && running->GetTypeId() == CModule_Animation_KeyFrameMotion::kType)
    running->Finish();
  if (option & KFMOTION_REQUEST) {
    // A request adds no motion and ignores the keys: 1 deletes the slot's module, 2 is not
    // supported, and other values do no more than the Finish above.
    switch (option & ~KFMOTION_REQUEST) {
      case 1: object->DeleteModuleById(slot); return S_OK;
      case 2:
        LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "priset オプションは現在未サポートです。\n");
        return E_NOTIMPL;
      default: return S_OK;
    }
  }
  CModule* module = SetModuleAt(manager, object, slot, CModule_Animation_KeyFrameMotion::kType, 0);
  KP_FAIL_IF_MSG(module == nullptr, E_FAIL, "モジュールの作成に失敗しました。\n");
  SKeyFrameMotionParams params;
  params.keyCount = keyCount;
  // KFMOTION_STARTED is stripped, so a caller cannot pass that bit in with the option.
  params.option = option & ~DWORD{KFMOTION_STARTED};
  params.keys = keys;
  KP_FAIL_IF(!module->SetParameters(&params, sizeof params), E_FAIL);
  const HRESULT hr = module->Start();
  if (FAILED(hr)) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "モジュール初期化に失敗しました。\n");
    return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT GetSceneObjectTexture(CTexture** texture, RECT* rect, BYTE kind, DWORD number,
                              DWORD* colour, POINT* position) {
  KP_FAIL_IF(texture == nullptr || rect == nullptr, E_INVALIDARG);
  CObject* object = g_AdvObjectManager.FindObject(MakeAdvObjectId(kind, number));
  CImageBuffer* buffer = g_AdvObjectManager.GetSharedTexture();
  KP_FAIL_IF_MSG(object == nullptr || buffer == nullptr, E_FAIL, "error : object kind=%u number=%u",
                 static_cast<unsigned>(kind), static_cast<unsigned>(number));
  CVTexture* video = nullptr;
  RECT cell{0, 0, 0, 0};
  // Only the cell's left and top are used; the size comes from the object. A cell at (64, 32) and
  // an object of 100 by 50 give the rectangle (64, 32, 164, 82).
  const HRESULT hr = buffer->GetImage(object->GetRecord().handle, &video, &cell);
  // The outputs are written only past this test, so on failure the caller's variables are
  // unchanged.
  KP_FAIL_IF(FAILED(hr) || video == nullptr, E_FAIL);
  *texture = video;
  *rect = RECT{cell.left, cell.top, cell.left + object->GetWidth(), cell.top + object->GetHeight()};
  // Colour and position are optional; pass null for one that is not needed.
  if (colour != nullptr) *colour = object->GetColour();
  if (position != nullptr) object->GetPosition(position);
  return S_OK;
}
