// The GsUIF widget system: one control owns a tree of items; each item is a
// rectangle of the 1024x576 logical screen with an id unique among its
// siblings, style bits, four navigation links, two user words, an input layer
// and a procedure that receives numbered messages (in the manner of window
// procedures). Once a frame the control turns the frame's pointer, wheel and
// action input into messages to the items (hit test, focus, capture). Items
// draw nothing: the screens that own them draw from the item state and from
// the notices (message 9) the items send their parents.
//
// Classes: "root", "Item" (the default procedure), "Button", "ScrollBar",
// "Radio" and "Edit".
//
// Main thread only.
#pragma once

#include <map>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Lib/app/InputPlus.h"
#include "win32/Win32Types.h"

namespace GsUIF {

class CControl;
class CItem;

// Messages.
enum : DWORD {
  kMsgCreate = 1,             // param: the create parameter; 0 refuses the item
  kMsgDestroy = 2,            // param: null
  kMsgActions = 3,            // param: SActionRecord
  kMsgPointer = 4,            // param: SPointerRecord
  kMsgWheel = 5,              // param: SWheelRecord
  kMsgFocusLeaving = 6,       // param: the item that will be focused; non-zero vetoes
  kMsgFocusArriving = 7,      // param: SFocusArrivingRecord; non-zero vetoes
  kMsgHitTest = 8,            // param: SHitTestRecord; non-zero: inside
  kMsgNotify = 9,             // param: a record beginning with SNotice
  kMsgFocusEntered = 12,      // param: SFocusEnteredRecord
  kMsgFocusMoveRequest = 13,  // param: SFocusMoveRequest
  kMsgQuery = 15,             // param: pointer to one byte
};

// Style bits.
enum : DWORD {
  kStyleFocusable = 0x1,
  kStyleTabStop = 0x2,
  kStyleGroupStop = 0x4,
  kStyleDisabled = 0x10,
  kStyleFlag100 = 0x100,
  kStyleFlag200 = 0x200,
};

// GetNeighbour flags: filters and walks.
enum : DWORD {
  kNavInputTarget = 0x1,
  kNavNotDisabled = 0x2,
  kNavNoWrap = 0x4,
  kNavUp = 0x000,
  kNavDown = 0x100,
  kNavLeft = 0x200,
  kNavRight = 0x300,
  kNavNextSibling = 0x400,
  kNavPreviousSibling = 0x500,
  kNavNextInTree = 0x600,
  kNavPreviousInTree = 0x700,
  kNavWalkMask = 0xF00,
};

// Navigation link kinds (high 16 bits of a link).
enum : DWORD {
  kLinkSibling = 0x00000,  // low 16 bits: a sibling id
  kLinkInvalid = 0x10000,
  kLinkWalk = 0x20000,  // low 16 bits: 0 next sibling, 1 previous, 4 next in tree, 5 previous
  kLinkSelf = 0x30000,
};

// Notice codes that the control sends (message 9).
enum : DWORD {
  kNoticeFocusGained = 7,
  kNoticeFocusLost = 8,
};

struct SActionRecord {
  DWORD held;
  DWORD pressed;
  DWORD repeat;  // pressed or auto-repeated this frame
  DWORD released;
};

struct SPointerRecord {
  LONG x;  // window client coordinates
  LONG y;
  BYTE inside;
};

struct SWheelRecord {
  LONG notches;
  LONG linesPerNotch;
};

struct SFocusArrivingRecord {
  CItem* previous;
  BYTE byPointer;
};

struct SHitTestRecord {
  LONG x;  // window client coordinates
  LONG y;
};

// The head of every message-9 record.
struct SNotice {
  DWORD code;
  CItem* item;
};

struct SFocusGainedNotice {
  DWORD code;  // 7
  CItem* item;
  CItem* previous;
  BYTE byPointer;
};

struct SFocusLostNotice {
  DWORD code;  // 8
  CItem* item;
  CItem* next;
};

struct SFocusEnteredRecord {
  BYTE fromEnd;
  CItem* item;
};

struct SFocusMoveRequest {
  DWORD direction;  // the walk bits of GetNeighbour
  CItem* candidate;
  CItem* moving;
};

// A procedure: (item, message, parameter, the item's form data) -> answer.
typedef DWORD (*ItemProc)(CItem* item, DWORD message, void* param, void* formData);
// A spy that sees every message before the item procedure.
typedef void (*HookProc)(CItem* item, DWORD message, void* param, DWORD_PTR user);

struct SItemClass {
  const char* name;
  ItemProc proc;
};

// The create record, copied whole into the item.
struct SItemCreateInfo {
  WORD id;
  DWORD style;
  LONG x;
  LONG y;
  LONG width;
  LONG height;
  DWORD linkUp;
  DWORD linkDown;
  DWORD linkLeft;
  DWORD linkRight;
  // Free for the owner. Pointer-sized, so that the pointers that screens
  // keep here fit.
  DWORD_PTR user0;
  DWORD_PTR user1;
};

DWORD DefItemProc(CItem* item, DWORD message, void* param, void* formData);
DWORD RootItemProc(CItem* item, DWORD message, void* param, void* formData);
DWORD ButtonItemProc(CItem* item, DWORD message, void* param, void* formData);
DWORD ScrollBarItemProc(CItem* item, DWORD message, void* param, void* formData);
DWORD RadioItemProc(CItem* item, DWORD message, void* param, void* formData);
DWORD EditItemProc(CItem* item, DWORD message, void* param, void* formData);

class CItem {
 public:
  CItem();
  virtual ~CItem();
  CItem(const CItem&) = delete;
  CItem& operator=(const CItem&) = delete;

  // Tree and identity.
  WORD GetId() const { return m_info.id; }
  CControl* GetControl() const { return m_owner; }
  CControl* GetOwnerControl() const { return m_owner; }
  CItem* GetParent() const { return m_parent; }
  const SItemClass* GetClass() const { return m_class; }
  DWORD GetStyle() const { return m_info.style; }
  const SItemCreateInfo& GetCreateInfo() const { return m_info; }
  LONG GetX() const { return m_info.x; }
  LONG GetY() const { return m_info.y; }
  LONG GetWidth() const { return m_info.width; }
  LONG GetHeight() const { return m_info.height; }
  LONG GetAbsoluteX() const { return m_absX; }
  LONG GetAbsoluteY() const { return m_absY; }
  DWORD_PTR GetUserWord0() const { return m_info.user0; }
  DWORD_PTR GetUserWord1() const { return m_info.user1; }
  void SetUserWord0(DWORD_PTR value) { m_info.user0 = value; }
  void SetUserWord1(DWORD_PTR value) { m_info.user1 = value; }
  DWORD GetChildCount() const { return static_cast<DWORD>(m_children.size()); }
  CItem* FirstChild() const;
  CItem* LastChild() const;
  CItem* GetChildAt(WORD index) const;
  CItem* FindChild(WORD id) const;
  // Links a child under this item (the control then sets its owner and parent).
  bool AddChild(CItem* child);

  // State.
  bool Enable(bool enable);
  bool IsDisabled() const { return (m_info.style & kStyleDisabled) != 0 || (m_state & 1) != 0; }
  bool IsInputTarget() const;
  bool IsOnActiveLayer() const;
  void SetLayer(LONG layer) { m_layer = layer; }
  LONG GetLayer() const { return m_layer; }
  bool SetFlag100(bool on);
  bool SetFlag200(bool on);
  bool GetFlag100() const { return (m_info.style & kStyleFlag100) != 0; }
  bool GetFlag200() const { return (m_info.style & kStyleFlag200) != 0; }

  // Geometry.
  bool SetPosition(LONG x, LONG y);
  bool SetSize(LONG width, LONG height);
  CItem* SetLinkUp(DWORD link);
  CItem* SetLinkDown(DWORD link);
  CItem* SetLinkLeft(DWORD link);
  CItem* SetLinkRight(DWORD link);
  DWORD GetLink(DWORD direction) const;  // 0 up, 1 down, 2 left, 3 right

  // Procedure and form data.
  bool SetProc(ItemProc proc);
  ItemProc GetProc() const { return m_proc; }
  void SetFormData(void* data) { m_formData = data; }
  void* GetFormData() const { return m_formData; }

  // Messages.
  DWORD SendMessage(DWORD message, void* param);
  DWORD SendToParent(DWORD message, void* param);

  // Focus and pointer.
  bool SetFocus(bool byPointer);
  void KillFocus();
  bool IsFocused() const;
  bool SetCapture();
  bool ReleaseCapture();
  void RequestPointerUpdate();

  // Navigation.
  CItem* GetNeighbour(DWORD flags);
  bool Matches(DWORD flags) const;

 private:
  friend class CControl;
  typedef std::map<WORD, CItem*> ChildMap;

  void UpdateAbsolutePosition();
  void PushDisabledState();
  void RemoveFromParent();
  CItem* WalkLinks(DWORD flags);
  CItem* NextSibling(DWORD flags);
  CItem* PreviousSibling(DWORD flags);
  CItem* NextInTree(DWORD flags);
  CItem* PreviousInTree(DWORD flags);

  CControl* m_owner;
  CItem* m_parent;
  const SItemClass* m_class;
  SItemCreateInfo m_info;
  DWORD m_state;
  LONG m_absX;
  LONG m_absY;
  ItemProc m_proc;
  void* m_formData;
  ChildMap m_children;
  LONG m_layer;
};

class CControl : public virtual CDebugHierarchy {
 public:
  CControl();
  virtual ~CControl();
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;

  // Releases any tree and creates the root item (0, 0, 1024, 576).
  bool Create();
  // Deletes the root and with it every item.
  void Destroy();
  // A new item of the class under parent (null: the root); null on failure.
  CItem* CreateItem(CItem* parent, const char* className, const SItemCreateInfo* info,
                    void* createParam);
  bool DeleteItem(CItem* item);
  bool LinkItem(CItem* parent, CItem* item);

  bool SetFocus(CItem* item, BYTE byPointer);
  CItem* GetFocus() const { return m_focus; }
  CItem* GetRootItem() const { return m_root; }
  bool SetCapture(CItem* item);
  bool ReleaseCapture(CItem* item);
  bool IsCaptured() const { return m_captured; }
  void RequestPointerUpdate() { m_pointerRefresh = true; }

  bool PushLayer();
  bool PopLayer();
  LONG GetLayer() const { return m_layer; }
  bool IsLayerActive(LONG itemLayer) const { return itemLayer == m_layer || itemLayer == -1; }

  void SetHook(HookProc hook, DWORD_PTR user);
  // The item under the point (window client coordinates), or null.
  CItem* HitTest(CItem* first, LONG x, LONG y);
  bool Contains(const CItem* item) const;

  // One frame of input.
  bool Input(const CInputPlus* input, const CMouseWheel* wheel);
  // The same three steps under the names the task controller uses.
  bool Update(const CInputPlus* input, const CMouseWheel* wheel) { return Input(input, wheel); }
  bool PushInputLayer() { return PushLayer(); }
  bool PopInputLayer() { return PopLayer(); }

 private:
  friend class CItem;
  CItem* Search(CItem* item, LONG x, LONG y, int depth);
  void DropFocusOffLayer();
  void ForgetItem(const CItem* item);

  HookProc m_hook;
  DWORD_PTR m_hookUser;
  CItem* m_root;
  CItem* m_focus;
  bool m_captured;
  bool m_pointerRefresh;
  LONG m_layer;
};

// The class descriptor of that name, or null.
const SItemClass* FindItemClass(const char* name);

}  // namespace GsUIF

// The program's widget control.
extern GsUIF::CControl g_UIControl;
