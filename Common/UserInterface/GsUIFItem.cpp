// GsUIF items: the tree, state, geometry, messages and navigation walks, and
// the default procedure of class "Item".
#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/VFS.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace GsUIF {

namespace {
// Ids are 16-bit, so a chain of sibling links longer than 65536 steps has met some id twice and is
// going round in a loop. WalkLinks logs an error and gives up there.
constexpr int kMaxLinkSteps = 65536;
}  // namespace

// A new item belongs to no control and no parent. m_proc starts at DefItemProc, so SendMessage can
// call it without a null check.
CItem::CItem()
    : m_owner(nullptr),
      m_parent(nullptr),
      m_class(nullptr),
      m_info{},
      m_state(0),
      m_absX(0),
      m_absY(0),
      m_proc(&DefItemProc),
      m_formData(nullptr),
      m_layer(-1) {}

// The order matters. Focus goes first, while the item's own procedure can still answer, and
// kMsgDestroy follows. After that m_proc falls back to DefItemProc, so whatever the dying children
// send up no longer reaches a procedure that has already handled its destroy message. The loop
// ends because each child's destructor erases its own entry through RemoveFromParent.
CItem::~CItem() {
  KillFocus();
  if (m_owner != nullptr) m_owner->ForgetItem(this);  // a vetoed focus change
  SendMessage(kMsgDestroy, nullptr);
  m_proc = &DefItemProc;
  while (!m_children.empty()) delete m_children.begin()->second;
  RemoveFromParent();
}

void CItem::RemoveFromParent() {
  if (m_parent != nullptr) {
    auto it = m_parent->m_children.find(m_info.id);
    // Erases only an entry that points to this item, so another item registered under the same id
    // keeps its place.
    if (it != m_parent->m_children.end() && it->second == this) m_parent->m_children.erase(it);
  }
  m_parent = nullptr;
}

CItem* CItem::FirstChild() const {
  return m_children.empty() ? nullptr : m_children.begin()->second;
}

CItem* CItem::LastChild() const {
  return m_children.empty() ? nullptr : m_children.rbegin()->second;
}

// Counts in the order of the child map, not in order of insertion, and steps through it linearly.
CItem* CItem::GetChildAt(WORD index) const {
  if (index >= m_children.size()) return nullptr;
  auto it = m_children.begin();
  std::advance(it, index);
  return it->second;
}

CItem* CItem::FindChild(WORD id) const {
  auto it = m_children.find(id);
  return it == m_children.end() ? nullptr : it->second;
}

// Takes only a detached child with an id that is still free here; otherwise it returns false and
// changes nothing. Ids must be unique among siblings because links and navigation find items by
// id.
bool CItem::AddChild(CItem* child) {
  KP_FAIL_IF(m_owner == nullptr || child == nullptr || child == this || child->m_owner != nullptr ||
                 child->m_parent != nullptr || m_children.count(child->m_info.id) != 0,
             false);
  KP_FAIL_IF(!m_children.emplace(child->m_info.id, child).second, false);
  // Bit 0 of m_state mirrors whether the parent is disabled. It is separate from the child's own
  // kStyleDisabled, so enabling the parent later does not erase the child's own setting.
  if (IsDisabled())
    child->m_state |= 1u;
  else
    child->m_state &= ~1u;
  child->PushDisabledState();
  // child->m_parent is still null at this point, so its position is worked out from this item.
  // UpdateAbsolutePosition would treat the child as a root and drop the offset.
  child->m_absX = m_absX + child->m_info.x;
  child->m_absY = m_absY + child->m_info.y;
  for (auto& entry : child->m_children) entry.second->UpdateAbsolutePosition();
  return true;
}

bool CItem::IsInputTarget() const {
  return m_owner != nullptr && (m_info.style & kStyleFocusable) != 0 && !IsDisabled() &&
         IsOnActiveLayer();
}

bool CItem::IsOnActiveLayer() const {
  return m_owner != nullptr && m_owner->IsLayerActive(m_layer);
}

// Carries the disabled state down the subtree from parent to child, since each level reads the
// IsDisabled() of the level above. A focused descendant that becomes disabled loses the focus on
// the way.
void CItem::PushDisabledState() {
  const bool disabled = IsDisabled();
  for (auto& entry : m_children) {
    CItem* child = entry.second;
    if (disabled) {
      child->m_state |= 1u;
      child->KillFocus();
    } else {
      child->m_state &= ~1u;
    }
    child->PushDisabledState();
  }
}

bool CItem::Enable(bool enable) {
  if (enable) {
    m_info.style &= ~kStyleDisabled;
  } else {
    m_info.style |= kStyleDisabled;
    KillFocus();
  }
  // Descendants follow IsDisabled(), not the enable argument, so the walk runs in both cases.
  PushDisabledState();
  return true;
}

// Returns the previous value, which lets a caller restore it afterwards.
bool CItem::SetFlag100(bool on) {
  const bool was = GetFlag100();
  if (on)
    m_info.style |= kStyleFlag100;
  else
    m_info.style &= ~kStyleFlag100;
  return was;
}

bool CItem::SetFlag200(bool on) {
  const bool was = GetFlag200();
  if (on)
    m_info.style |= kStyleFlag200;
  else
    m_info.style &= ~kStyleFlag200;
  return was;
}

// Parents come before children because each child adds its offset to the parent's finished result:
// a parent at 100 and a child with x 20 give 120.
void CItem::UpdateAbsolutePosition() {
  m_absX = m_info.x + (m_parent != nullptr ? m_parent->m_absX : 0);
  m_absY = m_info.y + (m_parent != nullptr ? m_parent->m_absY : 0);
  for (auto& entry : m_children) entry.second->UpdateAbsolutePosition();
}

bool CItem::SetPosition(LONG x, LONG y) {
  m_info.x = x;
  m_info.y = y;
  UpdateAbsolutePosition();
  return true;
}

bool CItem::SetSize(LONG width, LONG height) {
  // A zero size is accepted and only negative ones are refused; on refusal the old size stays.
  KP_FAIL_IF(width < 0 || height < 0, false);
  m_info.width = width;
  m_info.height = height;
  return true;
}

// The link is stored undecoded; WalkLinks reads its high 16 bits as the kind and the low 16 as a
// sibling id or walk code. Returning this lets the setters be chained.
CItem* CItem::SetLinkUp(DWORD link) {
  m_info.linkUp = link;
  return this;
}
CItem* CItem::SetLinkDown(DWORD link) {
  m_info.linkDown = link;
  return this;
}
CItem* CItem::SetLinkLeft(DWORD link) {
  m_info.linkLeft = link;
  return this;
}
CItem* CItem::SetLinkRight(DWORD link) {
  m_info.linkRight = link;
  return this;
}

// Directions 0 to 3 are the walk bits of the navigation flags shifted right by 8. Other values
// give kLinkInvalid, which WalkLinks logs.
DWORD CItem::GetLink(DWORD direction) const {
  switch (direction) {
    case 0: return m_info.linkUp;
    case 1: return m_info.linkDown;
    case 2: return m_info.linkLeft;
    case 3: return m_info.linkRight;
    default: return kLinkInvalid;
  }
}

bool CItem::SetProc(ItemProc proc) {
  m_proc = proc != nullptr ? proc : &DefItemProc;
  return true;
}

// The control's hook sees each message before the item's procedure does. Its result is not used,
// so it can observe but not answer in the procedure's place.
DWORD CItem::SendMessage(DWORD message, void* param) {
  if (m_owner != nullptr && m_owner->m_hook != nullptr)
    m_owner->m_hook(this, message, param, m_owner->m_hookUser);
  return m_proc(this, message, param, m_formData);
}

DWORD CItem::SendToParent(DWORD message, void* param) {
  return m_parent != nullptr ? m_parent->SendMessage(message, param) : 0;
}

bool CItem::SetFocus(bool byPointer) {
  KP_FAIL_IF(m_owner == nullptr, false);
  return m_owner->SetFocus(this, byPointer ? 1 : 0);
}

void CItem::KillFocus() {
  // IsFocused() also proves that m_owner is not null, so no separate check is needed.
  if (IsFocused()) m_owner->SetFocus(nullptr, 0);
}

bool CItem::IsFocused() const { return m_owner != nullptr && m_owner->GetFocus() == this; }

bool CItem::SetCapture() {
  KP_FAIL_IF(m_owner == nullptr, false);
  return m_owner->SetCapture(this);
}

bool CItem::ReleaseCapture() {
  KP_FAIL_IF(m_owner == nullptr, false);
  return m_owner->ReleaseCapture(this);
}

void CItem::RequestPointerUpdate() {
  if (m_owner != nullptr) m_owner->RequestPointerUpdate();
}

// --- Navigation -----------------------------------------------------------------

bool CItem::Matches(DWORD flags) const {
  // Each flag adds one condition, and with neither set any item matches.
  if ((flags & kNavInputTarget) != 0 && !IsInputTarget()) return false;
  if ((flags & kNavNotDisabled) != 0 && IsDisabled()) return false;
  return true;
}

CItem* CItem::GetNeighbour(DWORD flags) {
  // The walks below use m_parent without checking it, so an item with no parent stops here.
  if (m_parent == nullptr) return nullptr;
  switch (flags & kNavWalkMask) {
    case kNavUp:
    case kNavDown:
    case kNavLeft:
    case kNavRight: return WalkLinks(flags);
    case kNavNextSibling: return NextSibling(flags);
    case kNavPreviousSibling: return PreviousSibling(flags);
    case kNavNextInTree: return NextInTree(flags);
    case kNavPreviousInTree: return PreviousInTree(flags);
    default: return nullptr;
  }
}

// Follows the item's own link for one direction. The kInputDown entry 0x103 in DefItemProc yields
// direction 1, hence linkDown.
CItem* CItem::WalkLinks(DWORD flags) {
  const DWORD direction = (flags & kNavWalkMask) >> 8;
  const DWORD link = GetLink(direction);
  switch (link & 0xFFFF0000u) {
    case kLinkSelf: return this;
    case kLinkInvalid: LOG_ERROR_HERE(); return nullptr;
    case kLinkWalk: {
      DWORD walk;
      switch (link & 0xFFFFu) {
        case 0: walk = kNavNextSibling; break;
        case 1: walk = kNavPreviousSibling; break;
        case 4: walk = kNavNextInTree; break;
        case 5: walk = kNavPreviousInTree; break;
        default: LOG_ERROR_HERE(); return nullptr;
      }
      // Swaps the walk bits and keeps the filter bits. The new walk is a sibling or tree walk, so
      // this does not come back to WalkLinks.
      return GetNeighbour((flags & ~kNavWalkMask) | walk);
    }
    case kLinkSibling: break;
    default: return nullptr;
  }
  WORD id = static_cast<WORD>(link & 0xFFFFu);
  for (int step = 0; step < kMaxLinkSteps; ++step) {
    CItem* child = m_parent->FindChild(id);
    if (child == nullptr) return nullptr;
    // A sibling that fails the filter is skipped through its own link in the same direction: with
    // 1 linked to 2, 2 to 3, and 2 filtered out, the move from 1 lands on 3. Returning to the
    // start ends the search even if the start does not match.
    if (child->Matches(flags) || child == this) return child;
    const DWORD next = child->GetLink(direction);
    if ((next >> 16) != 0) return (flags & kNavNoWrap) != 0 ? nullptr : this;
    id = static_cast<WORD>(next);
  }
  LOG_ERROR_HERE();
  return nullptr;
}

// Searches behind the item, then wraps to the front: from id 2 among 1, 2, 3 it tries 3, then 1,
// then settles on itself. The item must be registered with its parent under its id.
CItem* CItem::NextSibling(DWORD flags) {
  const ChildMap& siblings = m_parent->m_children;
  auto self = siblings.find(m_info.id);
  for (auto it = std::next(self); it != siblings.end(); ++it)
    if (it->second->Matches(flags)) return it->second;
  if ((flags & kNavNoWrap) != 0) return nullptr;
  for (auto it = siblings.begin(); it != self; ++it)
    if (it->second->Matches(flags)) return it->second;
  return this;
}

CItem* CItem::PreviousSibling(DWORD flags) {
  const ChildMap& siblings = m_parent->m_children;
  auto self = siblings.find(m_info.id);
  // A reverse iterator made from self points at the element before it, so the item itself is not
  // tested.
  for (auto it = std::make_reverse_iterator(self); it != siblings.rend(); ++it)
    if (it->second->Matches(flags)) return it->second;
  if ((flags & kNavNoWrap) != 0) return nullptr;
  for (auto it = siblings.rbegin(); it->second != this; ++it)
    if (it->second->Matches(flags)) return it->second;
  return this;
}

// Depth-first walk that visits a parent before its children, starting with this item's own
// children. A kStyleTabStop item can be a target anywhere; a kStyleGroupStop item only when it is
// first in its list or something in that list was already passed.
CItem* CItem::NextInTree(DWORD flags) {
  const CItem* owner;  // the item whose child list the walk is in
  ChildMap::const_iterator pos;
  if (!m_children.empty()) {
    owner = this;
    pos = m_children.begin();
  } else {
    owner = m_parent;
    pos = std::next(m_parent->m_children.find(m_info.id));
  }
  bool passed = false;
  for (;;) {
    // At the end of a list the walk climbs and goes on after the container. Running out at the top
    // returns null, as this walk does not wrap.
    if (pos == owner->m_children.end()) {
      const CItem* up = owner->m_parent;
      if (up == nullptr) return nullptr;
      pos = std::next(up->m_children.find(owner->m_info.id));
      owner = up;
      passed = false;
      continue;
    }
    CItem* item = pos->second;
    const DWORD style = item->m_info.style;
    const bool stop =
        (style & kStyleTabStop) != 0 ||
        ((style & kStyleGroupStop) != 0 && (passed || pos == owner->m_children.begin()));
    if (stop && item->Matches(flags)) return item;
    passed = true;
    // The children of a rejected item are still searched.
    if (!item->m_children.empty()) {
      owner = item;
      pos = item->m_children.begin();
      passed = false;
    } else {
      ++pos;
    }
  }
}

// Runs backwards, with children before their parent. From a first child the walk goes straight to
// the parent, and visited marks a container whose children are already behind, so that it is
// tested instead of entered again.
CItem* CItem::PreviousInTree(DWORD flags) {
  const CItem* owner;
  ChildMap::const_iterator pos;
  bool visited;
  auto self = m_parent->m_children.find(m_info.id);
  if (self == m_parent->m_children.begin()) {
    const CItem* up = m_parent->m_parent;
    if (up == nullptr) return nullptr;
    owner = up;
    pos = up->m_children.find(m_parent->m_info.id);
    visited = true;
  } else {
    owner = m_parent;
    pos = std::prev(self);
    visited = false;
  }
  CItem* candidate = nullptr;
  for (;;) {
    CItem* item = pos->second;
    if (!item->m_children.empty() && !visited) {
      owner = item;
      pos = std::prev(item->m_children.end());
      continue;
    }
    const bool first = pos == owner->m_children.begin();
    const DWORD style = item->m_info.style;
    const bool stop = (style & kStyleTabStop) != 0 || ((style & kStyleGroupStop) != 0 && first);
    if (stop) {
      if (item->Matches(flags)) return item;
      // If the stop itself fails the filter, the match nearest to it is used. With 1 a disabled
      // group stop and 2 and 3 plain matching siblings, a walk back from 4 that filters out
      // disabled items notes 3, then 2, and returns 2 on reaching 1.
      if (candidate != nullptr) return candidate;
    } else if (item->Matches(flags)) {
      candidate = item;
    }
    if (first) {
      const CItem* up = owner->m_parent;
      if (up == nullptr) return nullptr;
      pos = up->m_children.find(owner->m_info.id);
      owner = up;
      visited = true;
    } else {
      --pos;
      visited = false;
    }
  }
}

// --- Default procedure ------------------------------------------------------------

DWORD DefItemProc(CItem* item, DWORD message, void* param, void*) {
  switch (message) {
    case kMsgCreate: return 1;
    case kMsgActions: {
      if (item == nullptr || param == nullptr) return 0;
      const DWORD keys = static_cast<const SActionRecord*>(param)->repeat;
      static const struct {
        DWORD action;
        DWORD flags;
      } kMoves[] = {{kInputUp, 0x003},    {kInputDown, 0x103},      {kInputLeft, 0x203},
                    {kInputRight, 0x303}, {kInputNextGroup, 0x603}, {kInputPreviousGroup, 0x703}};
      // The first matching entry wins, so Up beats Down when both repeat in one record.
      for (const auto& move : kMoves) {
        if ((keys & move.action) == 0) continue;
        SFocusMoveRequest request = {move.flags & kNavWalkMask, item->GetNeighbour(move.flags),
                                     item};
        // The parent gets the request by pointer before the focus moves and may replace the
        // candidate. DefItemProc passes this message on, so it can climb through several
        // ancestors.
        item->SendToParent(kMsgFocusMoveRequest, &request);
        if (item->GetControl() != nullptr) item->GetControl()->SetFocus(request.candidate, 0);
        break;
      }
      return 0;
    }
    case kMsgHitTest: {
      if (item == nullptr || param == nullptr) return 0;
      const auto* point = static_cast<const SHitTestRecord*>(param);
      return IsPointInVirtualRect(GetInputLetterboxView(), point->x, point->y, item->GetAbsoluteX(),
                                  item->GetAbsoluteY(),
                                  static_cast<UINT>(std::max<LONG>(0, item->GetWidth())),
                                  static_cast<UINT>(std::max<LONG>(0, item->GetHeight())))
                 ? 1
                 : 0;
    }
    // These messages bubble up until some procedure answers differently; at an item without a
    // parent the result is 0.
    case kMsgNotify:
    case kMsgFocusEntered:
    case kMsgFocusMoveRequest: return item != nullptr ? item->SendToParent(message, param) : 0;
    case kMsgQuery:
      if (param != nullptr) *static_cast<BYTE*>(param) = 0;
      return 1;
    default: return 0;
  }
}

}  // namespace GsUIF
