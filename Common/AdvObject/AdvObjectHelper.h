// How the scenario addresses scene objects, and the helpers the scene-object
// commands and the adventure part's background, character-picture,
// transition and screen-effect commands share.
//
// An object is named by a kind and a local id:
//   kind 0 "native"      id n          range 1 .. 0xFFFFFFF0
//   kind 1 "bg"          id n          range 1 .. 10
//   kind 2 "bustup"      id n + 10     range 11 .. 110
//   kind 3 "filter"      id n + 110    range 111 .. 120
//   kind 4 "environment" id n + 120    range 121 .. 130
// Any other kind is "unknown" with id 0xFFFFFFFF and no range.
// A motion with motion id m (1 to 10) lives in module slot 10 + m.
#pragma once

#include "Common/AdvObject/Module/KeyFrameMotion.h"
#include "win32/Win32Types.h"

class CTexture;

namespace AdvObject {

class CManager;
class CObject;
class CModule;

constexpr DWORD kNoObjectId = 0xFFFFFFFFu;
constexpr DWORD kMotionSlotBase = 10;
constexpr DWORD kMaxMotionId = 10;
constexpr DWORD kMaxBackgroundNumber = 10;
constexpr DWORD kBackgroundColourSlot = 0;

}  // namespace AdvObject

// --- ids --------------------------------------------------------------------------

DWORD MakeAdvObjectId(BYTE kind, DWORD localId);
DWORD MakeBustupObjectId(DWORD n);
DWORD MakeFilterObjectId(DWORD n);
DWORD MakeEnvironmentObjectId(DWORD n);
// first <= id < end (unsigned). A kind above 4 or a missing out argument:
// "error", false.
bool GetAdvObjectIdRange(BYTE kind, DWORD* first, DWORD* end);
const char* GetAdvObjectTypeName(BYTE kind);

// --- layers and anchors ---------------------------------------------------------------

// The layer kind (1 to 4), or the default when it is 0. A default of 0, or a
// layer or default of 5 or more: "error" and the first row (0x00,
// 0x2000000).
DWORD GetAdvObjectLayerBits(BYTE layerKind, BYTE defaultKind);
DWORD GetAdvObjectLayerPriority(BYTE layerKind, BYTE defaultKind);
// 0, 1, 2 for 0, 1, 2 (left, centre, right); 0 for 3 or more.
DWORD GetHorizontalAlignBits(BYTE h);
// 0, 4, 8 for 0, 1, 2 (top, middle, bottom); 0 for 3 or more.
DWORD GetVerticalAlignBits(BYTE v);

// --- backgrounds ------------------------------------------------------------------------

// Creates or takes over background b (1 to 10) with content kind 0 (picture
// number contentValue), 1 (a screen-sized plane of colour contentValue,
// 0x00BBGGRR) or 2 (an empty area, width in the low and height in the high
// 16 bits). Bad arguments: "error", E_INVALIDARG.
HRESULT CreateBgObject(AdvObject::CManager* manager, DWORD b, BYTE layerKind, DWORD priority,
                       DWORD contentKind, DWORD contentValue);
bool DeleteBgObjects(AdvObject::CManager* manager);
// The texture and rectangle of the current picture of scene object (kind,
// number) of the scene-object manager (kind 1 number 1: the first
// background); the texture stays the manager's. Optionally its colour
// (0x00BBGGRR) and position. No such object, or one without a picture:
// "error", E_FAIL.
HRESULT GetSceneObjectTexture(CTexture** texture, RECT* rect, BYTE kind, DWORD number,
                              DWORD* colour, POINT* position);
bool DeleteBgObject(AdvObject::CManager* manager, DWORD b);

// --- modules and motions ------------------------------------------------------------------

// The module of the type in the slot: the one there when it has the type
// (taken over), else a new one (the old one destroyed); attached with the
// filter-order key. Null (logged) when none can be made.
AdvObject::CModule* SetModuleAt(AdvObject::CManager* manager, AdvObject::CObject* object,
                                DWORD slot, DWORD type, DWORD filterKey);
// The same after every other module of the object is destroyed.
AdvObject::CModule* SetSingleModule(AdvObject::CManager* manager, AdvObject::CObject* object,
                                    DWORD slot, DWORD type, DWORD filterKey);
// Destroys the modules in the motion slots 11 to 20; false for null.
bool RemoveAllMotions(AdvObject::CObject* object);
// Starts a key-frame motion with motion id m (0: removes every motion) from
// the keys; a request (option bit 31) removes the motion (1) or is refused
// (2, E_NOTIMPL).
HRESULT AddKeyFrameMotion(AdvObject::CManager* manager, AdvObject::CObject* object, DWORD m,
                          DWORD option, WORD keyCount, AdvObject::SKeyFrameMotionKey* keys);
