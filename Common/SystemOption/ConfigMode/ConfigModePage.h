// The pages of the configuration screen: the basic page (screen mode, window
// opacity, text speed, the two auto-mode waits, the sound switches and
// volumes) and the voice page (a switch and a volume per voiced character).
// A page makes its widgets as GsUIF items under the screen's root item, shows
// the screen's edited settings and writes the player's changes into them.
#pragma once

#include <memory>
#include <vector>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/WindowControl/PolyWindow.h"
#include "win32/Win32Types.h"

class CTWork_ConfigMode;

enum : DWORD {
  CONFIG_ITEM_BUTTON = 0,  // a tab or a command button
  CONFIG_ITEM_CHECK = 1,
  CONFIG_ITEM_BAR = 2,
  CONFIG_ITEM_RADIO = 3,
};

enum : LONG {
  CONFIG_LOOK_NORMAL = 0,
  CONFIG_LOOK_FOCUSED = 1,
  CONFIG_LOOK_PRESSED = 2,
  CONFIG_LOOK_DISABLED = 3,
};

// Page item ids start here; tabs are 0 and 1, command buttons 1010..1013.
constexpr WORD kConfigFirstPageItem = 10;
constexpr WORD kConfigLastPageItem = 1009;
// Every tab, button and page item takes the focus and stops a group walk.
constexpr DWORD kConfigItemStyle = GsUIF::kStyleFocusable | GsUIF::kStyleGroupStop;

// The create record of a tab, button or page item at (x, y); the record is
// the item's user word 0.
inline GsUIF::SItemCreateInfo ConfigItemInfo(WORD id, LONG x, LONG y, LONG width, LONG height,
                                             void* record) {
  GsUIF::SItemCreateInfo info{};
  info.id = id;
  info.style = kConfigItemStyle;
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  info.user0 = reinterpret_cast<DWORD_PTR>(record);
  return info;
}

// A page item: up and down walk to the previous and next item, left and
// right stay.
inline GsUIF::SItemCreateInfo ConfigPageItemInfo(WORD id, const SConfigRect& rect, LONG dx, LONG dy,
                                                 void* record) {
  GsUIF::SItemCreateInfo info =
      ConfigItemInfo(id, dx + rect.x, dy + rect.y, rect.width, rect.height, record);
  info.linkUp = GsUIF::kLinkWalk | 1;
  info.linkDown = GsUIF::kLinkWalk | 0;
  info.linkLeft = info.linkRight = GsUIF::kLinkSelf;
  return info;
}

// One widget of the screen or of a page.
struct SConfigItem {
  GsUIF::CItem* item = nullptr;
  DWORD kind = CONFIG_ITEM_BUTTON;
  LONG state = CONFIG_LOOK_NORMAL;
  const char* text = nullptr;
  LONG active = -1;  // a bar's part or a radio group's option under the pointer or pressed
  const SRcInfoSprite* pieces = nullptr;    // a tab's state pieces, a check's off pieces
  const SRcInfoSprite* onPieces = nullptr;  // a check's on pieces
  const SConfigButtonPiece* buttonPieces = nullptr;
  GsUIF::SScrollRange range{0, 255, 1, 10};
  const SConfigRadioList* radio = nullptr;
  const SConfigBarAppearance* bar = nullptr;
  BYTE overlay = 0;
  BYTE on = 0;
};

class CConfigModePgae : public virtual CDebugHierarchy {
 public:
  CConfigModePgae();
  ~CConfigModePgae() override;
  CConfigModePgae(const CConfigModePgae&) = delete;
  CConfigModePgae& operator=(const CConfigModePgae&) = delete;

  virtual HRESULT CreateItems(GsUIF::CControl* control, GsUIF::CItem* parent,
                              CTWork_ConfigMode* screen) = 0;
  // Deletes the items from the control and forgets control, parent and screen.
  virtual void DeleteItems() = 0;
  virtual HRESULT Draw() { return S_OK; }
  // 256 or more becomes 255.
  virtual void SetAlpha(DWORD alpha);
  virtual void SetOffset(LONG x, LONG y);
  // Reads every item's value from the screen's edited settings.
  virtual HRESULT Refresh() { return S_OK; }
  // The id of the first (last) focusable item, 0 for none.
  virtual WORD FirstItem(SConfigItem** item = nullptr);
  virtual WORD LastItem(SConfigItem** item = nullptr);
  virtual void FocusFirstItem() {}
  // A check button was toggled (its on flag already flipped).
  virtual void ButtonClicked(WORD) {}
  virtual void ValueChanged(WORD, LONG) {}
  virtual void OptionChosen(WORD, LONG) {}
  // Brings the screen-mode option in line with the real screen mode.
  virtual void SyncScreenMode() {}

  // Refused ("error") unless the item is a scroll bar (a radio group); values
  // go through the bar's range.
  static bool SetScrollRange(SConfigItem* record, LONG minimum, LONG maximum, LONG step, LONG page);
  static bool SetScrollValue(SConfigItem* record, LONG value);
  static LONG GetScrollValue(const SConfigItem* record);
  static bool SetRadioSelection(SConfigItem* record, LONG option);

  LONG GetX() const { return m_x; }
  LONG GetY() const { return m_y; }
  WORD GetAlpha() const { return m_alpha; }

 protected:
  // Creates the item by the layout's kind (1 check, 2 bar, 3 radio).
  HRESULT CreateItem(SConfigItem* record, const GsUIF::SItemCreateInfo* info, DWORD kind,
                     const SConfigCheckAppearance* check, const SConfigBarAppearance* bar,
                     const SConfigRadioList* radio);
  HRESULT DrawItem(const SConfigItem& record);
  void DeleteRecords(SConfigItem* records, size_t count);

  LONG m_x;
  LONG m_y;
  WORD m_alpha;
  CTWork_ConfigMode* m_screen;
  GsUIF::CControl* m_control;
  GsUIF::CItem* m_parent;
};

class CConfigModePgae_Basic : public CConfigModePgae {
 public:
  static constexpr DWORD kItems = kConfigBasicItems;
  CConfigModePgae_Basic() = default;
  ~CConfigModePgae_Basic() override { DeleteItems(); }

  HRESULT CreateItems(GsUIF::CControl* control, GsUIF::CItem* parent,
                      CTWork_ConfigMode* screen) override;
  void DeleteItems() override;
  HRESULT Draw() override;
  HRESULT Refresh() override;
  WORD FirstItem(SConfigItem** item = nullptr) override;
  WORD LastItem(SConfigItem** item = nullptr) override;
  void FocusFirstItem() override;
  void ButtonClicked(WORD id) override;
  void ValueChanged(WORD id, LONG value) override;
  void OptionChosen(WORD id, LONG option) override;
  void SyncScreenMode() override;

  SConfigItem* Record(WORD id) {
    return id >= kConfigFirstPageItem && id < kConfigFirstPageItem + kItems
               ? &m_items[id - kConfigFirstPageItem]
               : nullptr;
  }

 private:
  void PlaceOptionFrame(LONG option);

  SConfigItem m_items[kItems];
  CPolyWindow m_optionFrame;
};

class CConfigModePgae_Voice : public CConfigModePgae {
 public:
  CConfigModePgae_Voice() = default;
  ~CConfigModePgae_Voice() override { DeleteItems(); }

  // The characters listed (3 and up, marked for the page) and the rows shown.
  HRESULT Build();
  HRESULT CreateItems(GsUIF::CControl* control, GsUIF::CItem* parent,
                      CTWork_ConfigMode* screen) override;
  void DeleteItems() override;
  HRESULT Draw() override;
  HRESULT Refresh() override;
  WORD FirstItem(SConfigItem** item = nullptr) override;
  WORD LastItem(SConfigItem** item = nullptr) override;
  void FocusFirstItem() override;
  void ButtonClicked(WORD id) override;
  void ValueChanged(WORD id, LONG value) override;

  DWORD GetRows() const { return m_rows; }
  const std::vector<DWORD>& GetCharacters() const { return m_characters; }
  SConfigItem* Record(WORD id);

 private:
  // The character of an item id, -1 (logged) outside the rows.
  LONG CharacterOf(WORD id) const;

  DWORD m_firstRow = 0;
  DWORD m_rows = 0;
  std::unique_ptr<SConfigItem[]> m_items;
  std::vector<DWORD> m_characters;
};
