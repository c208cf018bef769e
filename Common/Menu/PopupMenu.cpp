/*
 * Builds a tree of menu entries as disabled widgets directly under one root, then shows a level by
 * enabling the pieces whose record names its opening entry. Opening runs from OpenPopupMenu
 * through CTWork_PopupMenu::Open to the recursive BuildLevel. After that the task's move step
 * polls input outside the entries, while widget notices reach ItemProc, which opens and closes
 * levels and sets the look that DrawItems paints. The records hung on the widgets are the shared
 * state; they belong to the menu and must be freed before the widgets.
 */
#include "Common/Menu/PopupMenu.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace GsMenu {

namespace {

// Widget ids are handed out downwards from 65535, so adding to an id moves towards the top piece
// and subtracting moves down the menu.
constexpr WORD kTopFirstId = 0xFFFF;
constexpr DWORD kLinkSelfValue = GsUIF::kLinkSelf;
// Pieces start disabled; EnableLevel is what makes a level visible and reachable.
constexpr DWORD kStylePiece = GsUIF::kStyleFocusable | GsUIF::kStyleDisabled;  // 17
constexpr DWORD kStyleFirstEntry = kStylePiece | GsUIF::kStyleGroupStop;       // 21
constexpr DWORD kCancelOrMenu = kInputCancel | kInputMenu;

// Null for a null item, and also for one whose record DeleteRecords has already freed, because
// that clears the user word.
SPopupItemRecord* RecordOf(const GsUIF::CItem* item) {
  return item != nullptr ? reinterpret_cast<SPopupItemRecord*>(item->GetUserWord0()) : nullptr;
}

bool IsSeparator(const SMenuItem& entry) { return (entry.flags & MENU_ITEM_SEPARATOR) != 0; }
bool IsGreyed(const SMenuItem& entry) { return (entry.flags & MENU_ITEM_GREYED) != 0; }

// The right and bottom edges are exclusive: x 10, y 20 with size 30 by 40 gives {10, 20, 40, 60}.
RECT SourceRect(LONG x, LONG y, LONG width, LONG height) {
  return RECT{x, y, x + width, y + height};
}

HRESULT Sprite(CTexture* texture, LONG x, LONG y, const RECT& source, WORD alpha, DWORD mode) {
  return DrawSprite(&g_Graphics, nullptr, x, y, texture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                    0xFFFFFF, alpha, mode);
}

HRESULT DrawPart(CTexture* texture, const SMenuPicturePart& part, LONG state, LONG x, LONG y,
                 WORD alpha) {
  // The mask keeps the index within 0..7 whatever the record's state holds.
  const SMenuPoint& at = part.states[state & 7];
  return Sprite(texture, x + part.dx, y + part.dy, SourceRect(at.x, at.y, part.width, part.height),
                alpha, part.blendMode);
}

LONG CheckedCount(const CMenu* menu) { return menu != nullptr ? menu->GetItemCount() : 0; }

}  // namespace

// Tries the n - 1 other entries and falls back to index, so an entry without a neighbour links to
// itself. A null menu counts as empty and gives index back too.
LONG PrevSelectableEntry(const CMenu* menu, LONG index) {
  const LONG n = CheckedCount(menu);
  SMenuItem entry{};
  for (LONG step = 1; step < n; ++step) {
    // The remainder of a negative number is negative in C++, hence the second modulo: index 0,
    // step 1, n 4 gives -1, then 3, the last entry.
    const LONG at = ((index - step) % n + n) % n;
    if (SUCCEEDED(menu->GetItemAt(at, &entry)) && !IsSeparator(entry)) return at;
  }
  return index;
}

LONG NextSelectableEntry(const CMenu* menu, LONG index) {
  const LONG n = CheckedCount(menu);
  SMenuItem entry{};
  for (LONG step = 1; step < n; ++step) {
    // Wraps past the end: index 3, step 1, n 4 gives 0.
    const LONG at = (index + step) % n;
    if (SUCCEEDED(menu->GetItemAt(at, &entry)) && !IsSeparator(entry)) return at;
  }
  return index;
}

CTWork_PopupMenu::~CTWork_PopupMenu() { ReleaseItems(); }

// Gives the item its own heap copy of the record, so the caller's may be a local; later changes
// must go through RecordOf. The item's user word holds the only pointer to the copy, and
// DeleteRecords frees it. If the item can't be created, the copy is freed here and null is
// returned.
GsUIF::CItem* CTWork_PopupMenu::CreatePiece(const char* className, WORD id, DWORD style, LONG x,
                                            LONG y, LONG width, LONG height, const DWORD links[4],
                                            const SPopupItemRecord& record, void* createParam) {
  SPopupItemRecord* copy = new (std::nothrow) SPopupItemRecord(record);
  if (copy == nullptr) return nullptr;
  GsUIF::SItemCreateInfo info{id,
                              style,
                              x,
                              y,
                              width,
                              height,
                              links[0],
                              links[1],
                              links[2],
                              links[3],
                              reinterpret_cast<DWORD_PTR>(copy),
                              reinterpret_cast<DWORD_PTR>(this)};
  GsUIF::CItem* item = m_control->CreateItem(m_root, className, &info, createParam);
  if (item == nullptr) delete copy;
  return item;
}

HRESULT CTWork_PopupMenu::Open(CTaskInfo* task, const SPopupMenuOpenInfo* info,
                               const SMenuLayout* layout) {
  KP_FAIL_IF(task == nullptr || info == nullptr || layout == nullptr || info->control == nullptr ||
                 info->menu == nullptr,
             E_INVALIDARG);
  KP_FAIL_IF(layout->texture == nullptr, E_INVALIDARG);
  // A work object that is opened again first drops its old items, records and input layer, while
  // m_control and m_shareLayer still describe them.
  ReleaseItems();
  m_task = task;
  m_control = info->control;
  m_layout = *layout;
  m_shareLayer = info->shareLayer != 0;
  m_rightChooses = info->rightChooses != 0;
  m_chooseButtons = m_rightChooses ? (kInputLeftClick | kInputRightClick) : kInputLeftClick;
  // Must come before the root is created, since the root is given the control's current layer
  // below. ReleaseItems pops it again under the same condition.
  if (!m_shareLayer) m_control->PushLayer();

  m_openCount = 0;
  m_currentLevel = 0;
  m_entryTouched = false;
  m_rootFocused = false;
  // If a choosing button is still down from the click that opened the menu, its release must not
  // count as a click outside the entries. Update holds back such releases until this flag is set
  // or an entry has been touched.
  m_clickReleased = g_InputPlus.IsHeld(m_chooseButtons) == 0;
  m_rightReleased = g_InputPlus.IsHeld(kInputRightClick) == 0;

  SPopupItemRecord* rootRecord = new (std::nothrow) SPopupItemRecord{};
  KP_FAIL_IF(rootRecord == nullptr, E_OUTOFMEMORY);
  // The rectangle of the root, 1024 by 576, also supplies the limits within which BuildLevel
  // places every level.
  GsUIF::SItemCreateInfo rootInfo{info->rootId,
                                  0,
                                  0,
                                  0,
                                  1024,
                                  576,
                                  0x20001,
                                  0x20000,
                                  0x20001,
                                  0x20000,
                                  reinterpret_cast<DWORD_PTR>(rootRecord),
                                  reinterpret_cast<DWORD_PTR>(this)};
  m_root = m_control->CreateItem(info->parentItem, "Item", &rootInfo, nullptr);
  // No item took over the record, so it has to be deleted here.
  if (m_root == nullptr) {
    delete rootRecord;
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  rootRecord->parentEntry = nullptr;
  m_root->SetProc(&PopupMenuItemProc);
  // This pointer comes back as formData in PopupMenuItemProc, which forwards the message to
  // ItemProc.
  m_root->SetFormData(this);
  m_root->SetLayer(m_control->GetLayer());

  const SMenuFrameCap& topCap = GetMenuFrameTopCap();
  const SMenuFrameCap& bottomCap = GetMenuFrameBottomCap();
  // The top and bottom pieces sit one spacing away from the entries: that
  // space is kept on the screen too, so the caps never leave it.
  m_left = m_root->GetX();
  // With the root at y 0, a cap of 10, a separator height of 4 and spacing 2, m_top is 16: an
  // entry there has its top piece at 10 and the cap at 0. With an equal bottom cap m_bottom is
  // 560, so the bottom piece starts at 562 and its cap ends at 576.
  m_top = m_root->GetY() + topCap.height + m_layout.separatorHeight + m_layout.spacing;
  m_right = m_root->GetX() + m_root->GetWidth();
  m_bottom = m_root->GetY() + m_root->GetHeight() - bottomCap.height - m_layout.separatorHeight -
             m_layout.spacing;

  const DWORD decorationCount = GetMenuDecorationCount();
  // Decorations may stick out of the menu, so the limits shrink by the overhang. Their positions
  // count from the top cap's upper left corner. With entries 200 wide, a decoration at x -10 and
  // 230 wide gives minX -10 and maxX 220: the left limit moves in by 10, the right one by 20.
  if (decorationCount > 0) {
    LONG height = topCap.height + bottomCap.height + 2 * m_layout.separatorHeight;
    for (auto it = info->menu->ItemsBegin(); it != info->menu->ItemsEnd(); ++it)
      height += IsSeparator(*it) ? m_layout.separatorHeight : m_layout.entryHeight;
    LONG minX = 0, maxX = m_layout.entryWidth, minY = 0, maxY = height;
    const SMenuDecoration* decorations = GetMenuDecorations();
    for (DWORD i = 0; i < decorationCount; ++i) {
      minX = std::min(minX, decorations[i].x);
      maxX = std::max(maxX, decorations[i].x + decorations[i].width);
      minY = std::min(minY, decorations[i].y);
      maxY = std::max(maxY, decorations[i].y + decorations[i].height);
    }
    m_left -= minX;
    m_right += m_layout.entryWidth - maxX;
    m_top -= minY;
    m_bottom += height - maxY;
  }

  DWORD count = 0;
  // The opening point is passed as both edges, so the menu appears to its right, or to its left
  // when there is no room. On failure the items made so far stay under m_root, where ReleaseItems
  // finds them.
  KP_RETURN_IF_FAILED(BuildLevel(m_root, kLinkSelfValue, kTopFirstId, info->menu, 0, &count,
                                 info->x, info->x, info->y + m_layout.separatorHeight));
  const LONG n = info->menu->GetItemCount();
  // The ids follow from BuildLevel's numbering: with 3 entries the first is 65534 and the last
  // 65532. ItemProc hands these two out when the focus enters the menu.
  rootRecord->firstEntry = m_root->FindChild(static_cast<WORD>(kTopFirstId - 1));
  rootRecord->lastEntry = m_root->FindChild(static_cast<WORD>(kTopFirstId - n));

  // The whole tree exists by now, but every level is disabled; only the top one is switched on.
  EnableLevel(m_root, true);
  RequestSystemSe(3);
  if (g_GameSystemInf.IsAutoSelectDefault() && info->focusFirst && rootRecord->firstEntry)
    rootRecord->firstEntry->SetFocus(false);
  return S_OK;
}

// Creates a top piece, n entries and a bottom piece, and recurses for each sub-menu. Ids run down
// from firstId: with firstId 65535 and n 3 the top piece is 65535, the entries 65534 to 65532, the
// bottom piece 65531. x1 and x2 are the left and right edges of what opens the level, y the top of
// its first entry. All items go directly under m_root; the parent is only noted in the records.
HRESULT CTWork_PopupMenu::BuildLevel(GsUIF::CItem* parent, DWORD parentId, WORD firstId,
                                     const CMenu* menu, LONG level, DWORD* count, LONG x1, LONG x2,
                                     LONG y) {
  KP_FAIL_IF(parent == nullptr || menu == nullptr || count == nullptr, E_INVALIDARG);
  // std::clamp needs its lower bound not above the upper one, which the inner std::max ensures
  // when the limits have crossed.
  x1 = std::clamp(x1, m_left, std::max(m_left, m_right));
  x2 = std::clamp(x2, m_left, std::max(m_left, m_right));
  y = std::clamp(y, m_top, std::max(m_top, m_bottom));
  if (x2 < x1) {
    LOG_WARNING("warning");
    x2 = x1;
  }
  const LONG n = menu->GetItemCount();
  const LONG width = std::max(m_layout.entryWidth, m_layout.separatorWidth);
  LONG total = 0;
  for (auto it = menu->ItemsBegin(); it != menu->ItemsEnd(); ++it)
    total += IsSeparator(*it) ? m_layout.separatorHeight : m_layout.entryHeight;
  // Spacing lies only between entries: three of height 20 with spacing 2 take 64.
  if (n > 1) total += (n - 1) * m_layout.spacing;

  // The level goes to the right of x2, else to the left of x1, else against the right limit. With
  // width 200, limits 0 and 1024: x1 = x2 = 900 gives x 700, while x1 = 100 and x2 = 900 fits on
  // neither side and gives 824.
  LONG x = x2 + 1;
  if (x2 + width > m_right) {
    if (x1 - width < m_left) x1 = m_right;
    x = x1 - width;
  }
  // A level that is too long moves up until it ends at the bottom limit, but never starts above
  // m_top; one taller than the whole range therefore runs over the bottom.
  if (y + total > m_bottom) y = std::max(m_bottom - total, m_top);

  const WORD a = firstId;
  const WORD base = static_cast<WORD>(a - 1);  // X
  SPopupItemRecord piece{};
  piece.level = level;
  piece.item.flags = MENU_ITEM_SEPARATOR;
  piece.parentEntry = parent;
  // Links to the last and first entry of the level, a - n and a - 1: for a 65535 and n 3 these are
  // 65532 and 65534. The bottom piece gets the same pair.
  const DWORD topLinks[4] = {static_cast<WORD>(a - n), base, static_cast<WORD>(a - n), base};
  if (CreatePiece("Item", a, kStylePiece, x, y - m_layout.separatorHeight - m_layout.spacing,
                  m_layout.separatorWidth, m_layout.separatorHeight, topLinks, piece,
                  nullptr) == nullptr) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  DWORD created = 0;  // items of the sub-menus so far
  for (LONG i = 0; i < n; ++i) {
    SPopupItemRecord record{};
    record.level = level;
    record.parentEntry = parent;
    KP_RETURN_IF_FAILED(menu->GetItemAt(i, &record.item));
    // The starting look must agree with the one ItemProc restores when an entry loses its
    // highlight.
    record.state = IsGreyed(record.item) ? 3 : 0;
    const WORD id = static_cast<WORD>(base - i);
    if (IsSeparator(record.item)) {
      const DWORD links[4] = {static_cast<WORD>(base - PrevSelectableEntry(menu, i)),
                              static_cast<WORD>(base - NextSelectableEntry(menu, i)), parentId,
                              kLinkSelfValue};
      // Hit-tested by its rectangle like the top and bottom pieces (and never
      // focused, being disabled): an item that is not would answer for every
      // point and hide the entries after it from the pointer.
      if (CreatePiece("Item", id, kStylePiece, x, y, m_layout.separatorWidth,
                      m_layout.separatorHeight, links, record, nullptr) == nullptr) {
        LOG_ERROR_HERE();
        return E_FAIL;
      }
      y += m_layout.separatorHeight + m_layout.spacing;
      continue;
    }
    // Skips this level's n + 2 ids and those already used by earlier sub-menus. With a 65535 and n
    // 3 the first sub-menu starts at 65530; if it has 2 entries it uses 4 ids, so the next starts
    // at 65526. Overlapping ids would make the links and FindChild hit the wrong item.
    const WORD subFirst = static_cast<WORD>(a - 2 - n - static_cast<LONG>(created));
    // The neighbours skip separators, the third link leads back to the opening entry, and the
    // fourth to the first entry of the sub-menu, one below its top piece.
    const DWORD links[4] = {
        static_cast<WORD>(base - PrevSelectableEntry(menu, i)),
        static_cast<WORD>(base - NextSelectableEntry(menu, i)), parentId,
        record.item.subMenu ? static_cast<DWORD>(static_cast<WORD>(subFirst - 1)) : kLinkSelfValue};
    GsUIF::SButtonCreateInfo button{1, static_cast<BYTE>(m_rightChooses ? 1 : 0)};
    const DWORD style = (level == 0 && i == 0) ? kStyleFirstEntry : kStylePiece;
    GsUIF::CItem* item = CreatePiece("Button", id, style, x, y, m_layout.entryWidth,
                                     m_layout.entryHeight, links, record, &button);
    if (item == nullptr) {
      LOG_ERROR_HERE();
      return E_FAIL;
    }
    // Kept before y moves on, so that the sub-menu lines up with the entry that opens it.
    const LONG entryY = y;
    y += m_layout.entryHeight + m_layout.spacing;
    if (record.item.subMenu != nullptr) {
      DWORD subCount = 0;
      KP_RETURN_IF_FAILED(BuildLevel(item, id, subFirst, record.item.subMenu, level + 1, &subCount,
                                     x, x + m_layout.entryWidth, entryY));
      created += subCount;
      // The local record was copied into the item, so the sub-menu's ends must be written to the
      // item's own record.
      SPopupItemRecord* own = RecordOf(item);
      const LONG subN = record.item.subMenu->GetItemCount();
      own->firstEntry = m_root->FindChild(static_cast<WORD>(subFirst - 1));
      own->lastEntry = m_root->FindChild(static_cast<WORD>(subFirst - subN));
    }
  }
  const DWORD bottomLinks[4] = {static_cast<WORD>(base - n + 1), base,
                                static_cast<WORD>(base - n + 1), base};
  if (CreatePiece("Item", static_cast<WORD>(base - n), kStylePiece, x, y, m_layout.separatorWidth,
                  m_layout.separatorHeight, bottomLinks, piece, nullptr) == nullptr) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  *count += static_cast<DWORD>(n) + 2 + created;
  return S_OK;
}

// Switches one level only, including its separators and end pieces. Levels opened from its entries
// have another parentEntry and keep their state.
void CTWork_PopupMenu::EnableLevel(GsUIF::CItem* entry, bool on) {
  if (m_root == nullptr) return;
  for (DWORD i = 0; i < m_root->GetChildCount(); ++i) {
    GsUIF::CItem* child = m_root->GetChildAt(static_cast<WORD>(i));
    const SPopupItemRecord* record = RecordOf(child);
    if (record != nullptr && record->parentEntry == entry) child->Enable(on);
  }
}

// Slot i of m_openLevels holds the entry of level i whose sub-menu is open, so an entry of level L
// closes slots L and up. With two sub-menus open, an entry of level 0 closes both, one of level 1
// only the deeper.
void CTWork_PopupMenu::CloseSubMenusFrom(GsUIF::CItem* entry) {
  const SPopupItemRecord* record = RecordOf(entry);
  if (record == nullptr) return;
  const DWORD level = static_cast<DWORD>(std::max<LONG>(record->level, 0));
  for (DWORD i = level; i < m_openCount; ++i) EnableLevel(m_openLevels[i], false);
  if (level < m_openCount) m_openCount = level;
  if (m_currentLevel > static_cast<LONG>(level)) m_currentLevel = static_cast<LONG>(level);
}

// Call CloseSubMenusFrom for the entry first: it cuts m_openCount to the entry's level, so that
// the entry lands in the slot of that level. Beyond the depth limit the sub-menu just stays
// hidden.
void CTWork_PopupMenu::OpenSubMenu(GsUIF::CItem* entry) {
  if (m_openCount >= kPopupMaxLevels) {
    LOG_WARNING("warning");
    return;
  }
  EnableLevel(entry, true);
  m_openLevels[m_openCount++] = entry;
}

// Tells the parent task first and then stops this one; the items stay until ReleaseItems runs. The
// notice lives on the stack, so its address is valid only during the call. Does nothing before
// Open has set the task.
void CTWork_PopupMenu::Close(LONG id) {
  if (m_task == nullptr) return;
  STaskRequest notice{m_task, kPopupNotifyClosed, id};
  m_task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&notice));
  m_task->Stop();
}

DWORD CTWork_PopupMenu::ItemProc(GsUIF::CItem* item, DWORD message, void* param) {
  switch (message) {
    case GsUIF::kMsgFocusLeaving: m_rootFocused = false; break;
    case GsUIF::kMsgFocusArriving: m_rootFocused = true; break;
    case GsUIF::kMsgFocusEntered: {
      auto* entered = static_cast<GsUIF::SFocusEnteredRecord*>(param);
      // Level k was opened by the entry in slot k - 1, whose record knows the level's ends. If
      // that slot is no longer open, level is null and entered->item is left as it was.
      const SPopupItemRecord* level = m_currentLevel <= 0 ? RecordOf(m_root)
                                      : static_cast<DWORD>(m_currentLevel) <= m_openCount
                                          ? RecordOf(m_openLevels[m_currentLevel - 1])
                                          : nullptr;
      if (entered != nullptr && level != nullptr)
        entered->item = entered->fromEnd ? level->lastEntry : level->firstEntry;
      return 1;
    }
    case GsUIF::kMsgNotify: {
      const auto* notice = static_cast<const GsUIF::SNotice*>(param);
      SPopupItemRecord* record = notice != nullptr ? RecordOf(notice->item) : nullptr;
      if (record == nullptr || notice->item == m_root) {
        LOG_ERROR_HERE();
        return 0;
      }
      // Separators and greyed entries can be highlighted but not chosen: codes 9 and 10 have no
      // case here. Highlighting one does not close the sub-menus that are open, unlike the branch
      // below.
      if (IsSeparator(record->item) || IsGreyed(record->item)) {
        switch (notice->code) {
          case 1:
          case 5:
          case 6: record->state = 3; break;
          case 2:
          case 3:
          case 4:
            record->state = 1;
            m_currentLevel = record->level;
            m_entryTouched = true;
            break;
          case 7:
            if (IsGreyed(record->item)) RequestSystemSe(0);
            break;
          case 14:
            RequestSystemSe(2);
            Close(0);
            break;
          default: break;
        }
        return 0;
      }
      switch (notice->code) {
        case 1:
        case 5:
        case 6: record->state = 0; break;
        case 2:
        case 3:
          // Close before open: this removes sub-menus of sibling entries and deeper levels and
          // frees the slot that OpenSubMenu fills. It also runs for entries without a sub-menu, so
          // moving to one hides its sibling's.
          CloseSubMenusFrom(notice->item);
          if (record->item.subMenu != nullptr) OpenSubMenu(notice->item);
          record->state = 1;
          m_currentLevel = record->level;
          m_entryTouched = true;
          break;
        case 4: record->state = 2; break;
        case 7: RequestSystemSe(0); break;
        case 9:
        case 10:
          // Choosing an entry with a sub-menu keeps the menu up; only one without closes it and
          // reports its id.
          if (record->item.subMenu != nullptr) {
            record->state = 1;
          } else {
            RequestSystemSe(1);
            Close(record->item.id);
          }
          break;
        case 14:
          RequestSystemSe(2);
          Close(0);
          break;
        default: break;
      }
      return 0;
    }
    default: break;
  }
  return GsUIF::DefItemProc(item, message, param, this);
}

// Without the focus, input is offered to the parent, and the menu closes only if the parent
// answers 0. With the focus, cancel or menu closes it at once without asking.
HRESULT CTWork_PopupMenu::Update() {
  if (!m_rootFocused) {
    DWORD input = 0;
    // An entry touched since opening makes the release count even if the button was held all
    // along, so press, drag and release works in one movement.
    if (m_entryTouched || m_clickReleased) input = g_InputPlus.IsReleased(m_chooseButtons);
    if (input == 0) input = g_InputPlus.IsPressed(kCancelOrMenu);
    // When the right button chooses, its release is already part of m_chooseButtons and must not
    // be taken as a cancel.
    if (input == 0 && !m_rightChooses && m_rightReleased)
      input = g_InputPlus.IsReleased(kInputRightClick);
    if (input != 0 && m_task != nullptr) {
      STaskRequest notice{m_task, kPopupNotifyInput, static_cast<INT_PTR>(input)};
      if (m_task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&notice)) == 0) {
        RequestSystemSe(2);
        Close(0);
      }
    }
  } else if (g_InputPlus.IsPressed(kCancelOrMenu)) {
    RequestSystemSe(2);
    Close(0);
  }
  // Updated after the tests above, so the release that ends the opening click only arms the flag
  // and is not itself taken as input.
  if (!m_clickReleased) m_clickReleased = g_InputPlus.IsReleased(m_chooseButtons) != 0;
  if (g_InputPlus.IsReleased(kInputRightClick)) m_rightReleased = true;
  return S_OK;
}

// Clearing the user word makes RecordOf give null for any message that still arrives while the
// items are being deleted.
void CTWork_PopupMenu::DeleteRecords(GsUIF::CItem* item) {
  if (item == nullptr) return;
  for (DWORD i = 0; i < item->GetChildCount(); ++i)
    DeleteRecords(item->GetChildAt(static_cast<WORD>(i)));
  delete RecordOf(item);
  item->SetUserWord0(0);
}

// Records go first, because the items hold the only pointers to them. Nulling the control and root
// makes a second call harmless and keeps the layer from being popped twice.
void CTWork_PopupMenu::ReleaseItems() {
  if (m_control != nullptr && m_root != nullptr) {
    DeleteRecords(m_root);
    m_control->DeleteItem(m_root);
    if (!m_shareLayer) m_control->PopLayer();
  }
  m_control = nullptr;
  m_root = nullptr;
  m_openCount = 0;
}

bool CTWork_PopupMenu::HasFocus() const {
  if (m_control == nullptr || m_root == nullptr) return false;
  const GsUIF::CItem* focus = m_control->GetFocus();
  // Enough for every depth, since sub-menu entries are children of the root too. Focus on the root
  // itself does not count.
  return focus != nullptr && focus->GetParent() == m_root;
}

HRESULT CTWork_PopupMenu::DrawItems() {
  if (m_root == nullptr || m_root->GetChildCount() == 0) return S_OK;
  CTexture* texture = m_layout.texture;
  const SMenuFrameCap& topCap = GetMenuFrameTopCap();
  const SMenuFrameCap& bottomCap = GetMenuFrameBottomCap();
  // The last child serves as the top piece; its position anchors the top cap and the decorations.
  const GsUIF::CItem* top = m_root->LastChild();
  const LONG tx = top->GetAbsoluteX();
  const LONG ty = top->GetAbsoluteY();
  if (topCap.width > 0 && topCap.height > 0)
    KP_RETURN_IF_FAILED(Sprite(texture, tx, ty - topCap.height,
                               SourceRect(topCap.x, topCap.y, topCap.width, topCap.height), 255,
                               0));
  LONG lowest = ty;
  LONG lowestX = tx;
  // The test reads k before lowering it, so the unsigned counter stops cleanly: 3 children give 2,
  // 1, 0.
  for (DWORD k = m_root->GetChildCount(); k-- > 0;) {
    const GsUIF::CItem* item = m_root->GetChildAt(static_cast<WORD>(k));
    const SPopupItemRecord* record = RecordOf(item);
    // Disabled items belong to levels that are not open.
    if (item == nullptr || item->IsDisabled() || record == nullptr) continue;
    const SMenuItem& entry = record->item;
    const bool separator = IsSeparator(entry);
    const bool greyed = IsGreyed(entry);
    // Half strength applies to the label and the marks; the entry's background is drawn at 255
    // even when greyed.
    const WORD alpha = greyed ? 128 : 255;
    const LONG x = item->GetAbsoluteX();
    const LONG y = item->GetAbsoluteY();
    RECT source;
    LONG height;
    if (separator) {
      source = SourceRect(m_layout.separator.x, m_layout.separator.y, m_layout.separatorWidth,
                          m_layout.separatorHeight);
      height = m_layout.separatorHeight;
    } else {
      // A greyed entry normally has state 3; state 1 means it is highlighted and takes a picture
      // of its own.
      const SMenuPoint& at = (greyed && record->state == 1)
                                 ? m_layout.focusedGreyed
                                 : m_layout.entryStates[record->state & 7];
      source = SourceRect(at.x, at.y, m_layout.entryWidth, m_layout.entryHeight);
      height = m_layout.entryHeight;
    }
    KP_RETURN_IF_FAILED(Sprite(texture, x, y, source, 255, 0));
    // Finds the drawn piece that reaches lowest; the bottom cap goes right below it, at its x.
    if (y + height > lowest) {
      lowest = y + height;
      lowestX = x;
    }
    if (separator) continue;
    if (entry.subMenu != nullptr) {
      KP_RETURN_IF_FAILED(
          DrawPart(texture, m_layout.parts[MENU_PART_SUBMENU_MARK_1], record->state, x, y, alpha));
      KP_RETURN_IF_FAILED(
          DrawPart(texture, m_layout.parts[MENU_PART_SUBMENU_MARK_2], record->state, x, y, alpha));
    }
    if (entry.labelTexture != nullptr) {
      // Greyed labels keep position 3 even while highlighted, when the state is 1.
      const SMenuPoint& at = entry.labelPositions[greyed ? 3 : (record->state & 7)];
      KP_RETURN_IF_FAILED(Sprite(entry.labelTexture, x + entry.labelDx, y + entry.labelDy,
                                 SourceRect(at.x, at.y, entry.labelWidth, entry.labelHeight), alpha,
                                 0));
    }
    // The box appears for either flag, so an entry that is only marked checked still gets a box
    // under its mark.
    if ((entry.flags & (MENU_ITEM_CHECKABLE | MENU_ITEM_CHECKED)) && entry.subMenu == nullptr) {
      KP_RETURN_IF_FAILED(
          DrawPart(texture, m_layout.parts[MENU_PART_CHECK_BOX], record->state, x, y, alpha));
      if (entry.flags & MENU_ITEM_CHECKED)
        KP_RETURN_IF_FAILED(
            DrawPart(texture, m_layout.parts[MENU_PART_CHECK_MARK], record->state, x, y, alpha));
    }
  }
  if (bottomCap.width > 0 && bottomCap.height > 0)
    KP_RETURN_IF_FAILED(
        Sprite(texture, lowestX, lowest,
               SourceRect(bottomCap.x, bottomCap.y, bottomCap.width, bottomCap.height), 255, 0));
  const SMenuDecoration* decorations = GetMenuDecorations();
  for (DWORD i = 0; i < GetMenuDecorationCount(); ++i) {
    const SMenuDecoration& d = decorations[i];
    // Uses the same origin, the top cap's corner, that Open assumed when it narrowed the limits;
    // change both together.
    KP_RETURN_IF_FAILED(Sprite(texture, tx + d.x, ty + d.y - topCap.height,
                               SourceRect(d.sourceX, d.sourceY, d.width, d.height), 255, 0));
  }
  return S_OK;
}

DWORD PopupMenuItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  CTWork_PopupMenu* work = static_cast<CTWork_PopupMenu*>(formData);
  if (work == nullptr) return GsUIF::DefItemProc(item, message, param, formData);
  return work->ItemProc(item, message, param);
}

}  // namespace GsMenu

namespace {

using GsMenu::CTWork_PopupMenu;

TaskResult PopupMenuMove(CTaskInfo* task) {
  CTWork_PopupMenu* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  work->Update();
  return TaskResult::Continue;
}

TaskResult PopupMenuDraw(CTaskInfo* task) {
  CTWork_PopupMenu* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // Skips only the drawing; PopupMenuMove goes on handling input.
  if (GetControllerDrawMode() == 2) return TaskResult::Continue;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    // A drawing error is logged and not returned, so that EndScene still matches BeginScene.
    KP_LOG_IF_FAILED(work->DrawItems());
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

// Null for a null task or one whose work can't be fetched as a pop-up, which lets the functions
// below accept such tasks.
CTWork_PopupMenu* PopupOf(CTaskInfo* task) {
  CTWork_PopupMenu* work = nullptr;
  if (task == nullptr || FAILED(GetTaskWork(task, &work))) return nullptr;
  return work;
}

}  // namespace

// Until the work object exists, a failure releases the task directly. From then on the task is
// linked under its parent, so a failure stops it and returns the error.
HRESULT OpenPopupMenu(CTaskInfo** slot, CTaskInfo* parent, const GsMenu::SPopupMenuOpenInfo* info) {
  KP_FAIL_IF(info == nullptr || info->menu == nullptr || info->control == nullptr, E_INVALIDARG);
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  CTaskWorkAlloc<CTWork_PopupMenu> allocator;
  CTWork_PopupMenu* work = nullptr;
  if (task != nullptr &&
      SetupTaskWork(task, &ReleaseTaskWork, &allocator, "GsMenu::CTWork_PopupMenu") != nullptr)
    FindTaskWork(task, &work);
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  SetTaskProcedure(task, &PopupMenuMove, nullptr);
  SetTaskDrawProcedure(task, &PopupMenuDraw, nullptr);
  task->SetPriority(info->movePriority);
  SetTaskDrawPriority(task, info->drawPriority);
  task->Show();
  LinkTask(parent, task, 1);
  CVTexture* texture = GetMenuTexture();
  // The texture has to be ready before Open, which refuses a layout without one.
  HRESULT hr = texture != nullptr ? texture->Update(true) : E_FAIL;
  if (FAILED(hr)) {
    LOG_HR(hr);
    task->Stop();
    return hr;
  }
  // The texture is set in a local copy; Open copies the layout into the work object, so the local
  // may end here.
  GsMenu::SMenuLayout layout = GetMenuLayout();
  layout.texture = texture;
  hr = work->Open(task, info, &layout);
  if (FAILED(hr)) {
    LOG_HR(hr);
    task->Stop();
    return hr;
  }
  return S_OK;
}

// The parent is notified with id 0 from within this call, before it returns.
void ClosePopupMenu(CTaskInfo* task) {
  if (task == nullptr) return;
  CTWork_PopupMenu* work = PopupOf(task);
  if (work != nullptr) work->Close(0);
}

bool IsPopupMenuTask(CTaskInfo* task) { return PopupOf(task) != nullptr; }

bool PopupMenuHasFocus(CTaskInfo* task) {
  CTWork_PopupMenu* work = PopupOf(task);
  return work != nullptr && work->HasFocus();
}
