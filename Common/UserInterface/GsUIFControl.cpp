// The GsUIF control: the item tree's owner, focus, capture, input layers and
// the per-frame input step; the root procedure and the class table.
#include <climits>
#include <cstring>
#include <new>

#include "Common/MainWindow/MainWindow.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

GsUIF::CControl g_UIControl;

namespace GsUIF {

namespace {

// Items keep pointers to these entries in m_class, so the table must have static lifetime. Names
// are compared with case: "button" finds nothing.
const SItemClass kItemClasses[] = {
    {"root", &RootItemProc},           {"Item", &DefItemProc},    {"Button", &ButtonItemProc},
    {"ScrollBar", &ScrollBarItemProc}, {"Radio", &RadioItemProc}, {"Edit", &EditItemProc},
};

constexpr DWORD kMouseActions = kInputLeftClick | kInputRightClick | kInputMiddleClick;

}  // namespace

const SItemClass* FindItemClass(const char* name) {
  if (name == nullptr) return nullptr;
  for (const SItemClass& c : kItemClasses)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

CControl::CControl()
    : m_hook(nullptr),
      m_hookUser(0),
      m_root(nullptr),
      m_focus(nullptr),
      m_captured(false),
      m_pointerRefresh(false),
      m_layer(0) {
  SetName("");
}

CControl::~CControl() { Destroy(); }

// The root is filled in by hand rather than through CreateItem, so it has no parent to link to and
// receives no kMsgCreate.
bool CControl::Create() {
  Destroy();
  CItem* root = new (std::nothrow) CItem();
  KP_FAIL_IF(root == nullptr, false);
  root->m_class = FindItemClass("root");
  root->m_proc = &RootItemProc;
  root->m_info.width = 1024;
  root->m_info.height = 576;
  root->m_info.user1 = reinterpret_cast<DWORD_PTR>(this);
  // Layer -1 counts as active whatever m_layer is, so the root still takes input after PushLayer.
  root->m_layer = -1;
  root->m_owner = this;
  m_root = root;
  return true;
}

// The hook and m_layer survive, so a tree built afterwards by Create starts on the layer that was
// current before.
void CControl::Destroy() {
  CItem* root = m_root;
  if (root != nullptr) delete root;
  m_root = nullptr;
  m_focus = nullptr;
  m_captured = false;
}

// Clears the focus without the messages SetFocus would send. The capture goes too, because it
// belongs to whichever item has the focus.
void CControl::ForgetItem(const CItem* item) {
  if (m_focus == item) {
    m_focus = nullptr;
    m_captured = false;
  }
}

CItem* CControl::CreateItem(CItem* parent, const char* className, const SItemCreateInfo* info,
                            void* createParam) {
  KP_FAIL_IF(info == nullptr, nullptr);
  const SItemClass* itemClass = FindItemClass(className);
  KP_FAIL_IF(itemClass == nullptr, nullptr);
  CItem* item = new (std::nothrow) CItem();
  KP_FAIL_IF(item == nullptr, nullptr);
  item->m_info = *info;
  item->m_class = itemClass;
  // A given parent hands down its own layer, while null takes the control's current one. After two
  // PushLayer calls from layer 0, a null parent gives layer 2, but passing the root explicitly
  // gives -1, active on every layer.
  item->m_layer = parent != nullptr ? parent->m_layer : m_layer;
  item->m_proc = itemClass->proc;
  if (!LinkItem(parent, item)) {
    LOG_ERROR_HERE();
    delete item;
    return nullptr;
  }
  // Linking comes first so that the procedure can already reach its parent and control while it
  // handles kMsgCreate.
  if (item->SendMessage(kMsgCreate, createParam) == 0) {
    LOG_ERROR_HERE();
    delete item;
    return nullptr;
  }
  return item;
}

bool CControl::DeleteItem(CItem* item) {
  if (item == nullptr) return false;
  KP_FAIL_IF(!Contains(item), false);
  // The root goes through Destroy so that m_root, the focus and the capture are cleared with it.
  if (item == m_root) {
    Destroy();
    return true;
  }
  delete item;
  return true;
}

bool CControl::LinkItem(CItem* parent, CItem* item) {
  if (parent == nullptr) parent = m_root;
  // AddChild changes the tree, so it must stay the last operand: it runs only once the other
  // checks have passed.
  KP_FAIL_IF(item == nullptr || item->m_class == nullptr || parent == nullptr ||
                 parent->m_owner != this || !parent->AddChild(item),
             false);
  item->m_owner = this;
  item->m_parent = parent;
  return true;
}

// Asks in a fixed order: the old item's parent, the old item, the new item's parent, the new item.
// A non-zero answer stops the change. An item without kStyleFocusable is treated as null, so
// focusing it clears the focus.
bool CControl::SetFocus(CItem* item, BYTE byPointer) {
  KP_FAIL_IF(item != nullptr && item->m_owner != this, false);
  if (item != nullptr && (item->m_info.style & kStyleFocusable) == 0) item = nullptr;
  if (item == m_focus) return true;
  m_captured = false;
  CItem* old = m_focus;
  if (old != nullptr) {
    if (old->m_parent != nullptr) {
      SFocusLostNotice notice = {kNoticeFocusLost, old, item};
      // A refusal on the old side leaves the old item focused, though its capture has already
      // ended.
      if (old->m_parent->SendMessage(kMsgNotify, &notice) != 0) return false;
    }
    if (old->SendMessage(kMsgFocusLeaving, item) != 0) return false;
  }
  if (item != nullptr) {
    if (item->m_parent != nullptr) {
      SFocusGainedNotice notice = {kNoticeFocusGained, item, old, byPointer};
      if (item->m_parent->SendMessage(kMsgNotify, &notice) != 0) {
        // The old item has already been told that it lost the focus, so a refusal from here on
        // leaves nothing focused.
        m_focus = nullptr;
        return false;
      }
    }
    SFocusArrivingRecord arriving = {old, byPointer};
    if (item->SendMessage(kMsgFocusArriving, &arriving) != 0) {
      m_focus = nullptr;
      return false;
    }
  }
  m_focus = item;
  return true;
}

bool CControl::SetCapture(CItem* item) {
  // The capture is a single flag that applies to m_focus, so another item cannot take it.
  if (item == nullptr || item != m_focus) return false;
  m_captured = true;
  return true;
}

bool CControl::ReleaseCapture(CItem* item) {
  if (item == nullptr || item != m_focus) return false;
  m_captured = false;
  return true;
}

// For example, focus on layer 0 is dropped when PushLayer moves to layer 1, while focus on a layer
// -1 item stays.
void CControl::DropFocusOffLayer() {
  if (m_focus != nullptr && !IsLayerActive(m_focus->m_layer)) SetFocus(nullptr, 0);
}

bool CControl::PushLayer() {
  if (m_layer == INT_MAX) {  // the next layer would wrap to -1
    LOG_ERROR_HERE();
    return false;
  }
  ++m_layer;
  DropFocusOffLayer();
  return true;
}

bool CControl::PopLayer() {
  // Layer 0 is the lowest; one further down would be -1, the value that marks items active on
  // every layer.
  KP_FAIL_IF(m_layer <= 0, false);
  --m_layer;
  DropFocusOffLayer();
  return true;
}

void CControl::SetHook(HookProc hook, DWORD_PTR user) {
  m_hook = hook;
  m_hookUser = user;
}

CItem* CControl::Search(CItem* item, LONG x, LONG y, int depth) {
  // A focusable item that misses the point rules out its whole subtree; other items are entered
  // without a test.
  if ((item->m_info.style & kStyleFocusable) != 0) {
    SHitTestRecord point = {x, y};
    if (item->SendMessage(kMsgHitTest, &point) == 0) return nullptr;
  }
  // Copied: a procedure may change the tree while it answers.
  std::vector<CItem*> children;
  children.reserve(item->m_children.size());
  // The map is ordered by id, so where siblings overlap, id 3 is tried before id 7.
  for (auto& entry : item->m_children) children.push_back(entry.second);
  for (CItem* child : children) {
    CItem* found = Search(child, x, y, depth + 1);
    if (found == nullptr) continue;
    // Deeper levels pass their first hit straight up. Only the depth 0 call filters it, moving on
    // to the next child when the hit is disabled, not focusable or off the active layer.
    if (depth > 0) return found;
    if (!found->IsDisabled() && (found->m_info.style & kStyleFocusable) != 0 &&
        found->IsOnActiveLayer())
      return found;
  }
  return item;
}

CItem* CControl::HitTest(CItem* first, LONG x, LONG y) {
  if (first == nullptr) return nullptr;
  CItem* found = Search(first, x, y, 0);
  if (found == nullptr || found->IsDisabled() || !found->IsOnActiveLayer()) return nullptr;
  return found;
}

bool CControl::Contains(const CItem* item) const {
  if (item == nullptr || m_root == nullptr) return false;
  for (const CItem* it = item; it != nullptr; it = it->m_parent)
    if (it == m_root) return true;
  return false;
}

bool CControl::Input(const CInputPlus* input, const CMouseWheel* wheel) {
  KP_FAIL_IF(input == nullptr || wheel == nullptr, false);
  // A resting mouse is ignored, so it does not pull back a focus that was moved by keys.
  const bool pointerActive =
      input->GetMouseIdleTime() == 0 || input->IsHeld(kMouseActions) != 0 || m_pointerRefresh;
  // Cleared before any message is sent, so that a request made by a handler below lasts until the
  // next frame.
  m_pointerRefresh = false;
  if (pointerActive) {
    const LONG x = input->GetMouseX();
    const LONG y = input->GetMouseY();
    BYTE inside = 1;
    if (!m_captured) {
      // Over an empty spot the search ends at the root itself; unless the root is focusable,
      // SetFocus turns that into no focus.
      CItem* hit = HitTest(m_root, x, y);
      if (hit != m_focus) SetFocus(hit, 1);
    } else if (m_focus != nullptr) {
      SHitTestRecord point = {x, y};
      inside = m_focus->SendMessage(kMsgHitTest, &point) != 0 ? 1 : 0;
    }
    if (m_focus != nullptr) {
      SPointerRecord pointer = {x, y, inside};
      m_focus->SendMessage(kMsgPointer, &pointer);
    }
  }
  if (wheel->notches != 0) {
    CItem* target = m_focus != nullptr ? m_focus : m_root;
    if (target != nullptr) {
      SWheelRecord record = {wheel->notches, static_cast<LONG>(GetWheelScrollLines())};
      target->SendMessage(kMsgWheel, &record);
    }
  }
  SActionRecord actions = {input->GetHeldActions(), input->GetPressedActions(),
                           input->GetRepeatActions(), input->GetReleasedActions()};
  if ((actions.held | actions.pressed | actions.repeat | actions.released) != 0) {
    // Read again here because the pointer and wheel messages may have moved the focus. With
    // nothing focused, the root receives the actions and RootItemProc picks a first item from the
    // keys.
    CItem* target = m_focus != nullptr ? m_focus : m_root;
    if (target != nullptr && !target->IsDisabled() && target->IsOnActiveLayer())
      target->SendMessage(kMsgActions, &actions);
  }
  return true;
}

// --- Root procedure ------------------------------------------------------------------

DWORD RootItemProc(CItem* item, DWORD message, void* param, void*) {
  switch (message) {
    case kMsgCreate:
    case kMsgHitTest: return 1;
    case kMsgQuery:
      if (param != nullptr) *static_cast<BYTE*>(param) = 0;
      return 1;
    case kMsgActions: break;
    default: return 0;
  }
  if (item == nullptr || param == nullptr || item->GetChildCount() == 0) return 0;
  CControl* control = item->GetControl();
  // The repeat bits include fresh presses, so a key held down also keeps trying.
  const DWORD keys = static_cast<const SActionRecord*>(param)->repeat;
  auto firstTarget = [item]() {
    CItem* first = item->FirstChild();
    if (first != nullptr && !first->IsInputTarget())
      first = first->GetNeighbour(kNavNextInTree | kNavInputTarget | kNavNotDisabled);
    return first;
  };
  auto enter = [control](CItem* target, BYTE fromEnd) {
    if (target != nullptr) {
      // The target learns which end it is entered from before it receives the focus.
      SFocusEnteredRecord entered = {fromEnd, target};
      target->SendMessage(kMsgFocusEntered, &entered);
    }
    if (control != nullptr) control->SetFocus(target, 0);
  };
  if ((keys & (kInputDown | kInputRight | kInputNextGroup)) != 0) {
    enter(firstTarget(), 0);
  } else if ((keys & (kInputUp | kInputLeft)) != 0) {
    // Up and left start from the first target and step back one sibling; kNavNoWrap is not passed.
    CItem* first = firstTarget();
    enter(first != nullptr
              ? first->GetNeighbour(kNavPreviousSibling | kNavInputTarget | kNavNotDisabled)
              : nullptr,
          1);
  } else if ((keys & kInputPreviousGroup) != 0) {
    // Follows last children down to a leaf: the last child of the root, then its last child, and
    // so on.
    CItem* deepest = item;
    while (deepest->GetChildCount() != 0) deepest = deepest->LastChild();
    CItem* candidate;
    const DWORD previous = kNavPreviousInTree | kNavInputTarget | kNavNotDisabled;
    if (deepest->IsInputTarget()) {
      candidate = deepest;
      // A last item without kStyleTabStop gives way to the target before it if both have the same
      // parent; otherwise it is kept. With no earlier target, the focus is left as it was.
      if ((deepest->GetStyle() & kStyleTabStop) == 0) {
        CItem* before = deepest->GetNeighbour(previous);
        if (before == nullptr) return 0;
        if (before->GetParent() == candidate->GetParent()) candidate = before;
      }
    } else {
      candidate = deepest->GetNeighbour(previous);
    }
    enter(candidate, 1);
  }
  return 0;
}

}  // namespace GsUIF
