// The settings sheet's frame dialog ("環境設定", dialog 170): a tree of pages
// beside the current page dialog, OK, Cancel and two reset buttons. The frame
// knows nothing of settings: it calls the seven callbacks of its parameter
// block for everything that concerns them.
#pragma once

#include <string>

#include "Lib/app/ListPropSheet.h"
#include "gdi/Gdi.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

// A page dialog's procedure.
typedef INT_PTR (*SettingPageDlgProc)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// One row of a page's tooltips: one or two control ids (an id below 1 ends the
// row) and the text. A row with a null text ends the table.
struct SSettingTooltip {
  int id1;
  int id2;
  const char* text;
};

// One page of the tree. The table ends with a record whose id is -1.
struct SSettingPageDef {
  LONG id;        // also the page's bit in load masks
  LONG parentId;  // -1 = top level
  const char* title;
  DWORD dialogId;
  SettingPageDlgProc proc;
  DWORD reserved;
  DWORD flags;  // bit 0: the page can be reset on its own
  const SSettingTooltip* tooltips;
};
constexpr DWORD kSettingPageCanReset = 0x1;

// What the page-shown callback gets.
struct SSettingPageShown {
  HWND page;
  CListPropSheet* sheet;
  LONG pageId;
  const SSettingPageDef* record;
  DWORD recordSize;
};

// (frame window, argument, user data): a callback's answer.
typedef bool (*SettingSheetCallback)(HWND frame, INT_PTR argument, void* user);

constexpr DWORD kSettingSheetCloseOnly = 0x1;  // flags bit 0: no OK, Cancel reads "閉じる"

struct SSettingListPropParam {
  DWORD flags;
  LONG startPage;  // -1: the first page by id
  const SSettingPageDef* pages;
  DWORD recordSize;
  SettingSheetCallback onInit;
  SettingSheetCallback onDestroy;
  SettingSheetCallback onOk;
  SettingSheetCallback onCancel;
  SettingSheetCallback onReset;      // argument: page id, -1 for all pages
  SettingSheetCallback onPageShown;  // argument: an SSettingPageShown
  SettingSheetCallback onPageLeave;
  void* user;
};

// A font for a dialog item: handle, line height (character height + 1) and
// character height. Creating one deletes the one held.
class CDlgFont {
 public:
  CDlgFont() = default;
  ~CDlgFont() { Delete(); }
  CDlgFont(const CDlgFont&) = delete;
  CDlgFont& operator=(const CDlgFont&) = delete;

  bool Create(int height, int weight, DWORD charSet, DWORD pitchAndFamily, const char* face);
  void Delete();
  HFONT Handle() const { return m_font; }
  int LineHeight() const { return m_lineHeight; }
  int CharHeight() const { return m_charHeight; }

 private:
  HFONT m_font = nullptr;
  int m_lineHeight = 0;
  int m_charHeight = 0;
};

// The frame's controls.
enum : int {
  SETTING_FRAME_DIALOG = 170,
  SETTING_EMPTY_PAGE_DIALOG = 171,
  SETTING_FRAME_RESET_ALL = 1118,
  SETTING_FRAME_RESET_PAGE = 1119,
  SETTING_FRAME_TREE = 1142,
  SETTING_FRAME_PAGE = 1143,
  SETTING_FRAME_HEADING = 1144,
};

class CSettingListProp {
 public:
  CSettingListProp();
  virtual ~CSettingListProp();
  CSettingListProp(const CSettingListProp&) = delete;
  CSettingListProp& operator=(const CSettingListProp&) = delete;

  // Refused ("error", false) for a missing block, a record size of 27 or less
  // or a missing page table; otherwise copies the block, null callbacks
  // becoming the default one that answers true.
  bool SetParam(const SSettingListPropParam* param);
  // Runs dialog 170 with the owner; ok tells whether it ended with OK. A
  // dialog that cannot be created logs "error" and fails.
  bool DoModal(HINSTANCE instance, HWND owner, bool* ok);
  // The page current when the frame was destroyed (-1 none).
  LONG CurrentPage() const { return m_lastPage; }
  const SSettingListPropParam& GetParam() const { return m_param; }
  HWND Window() const { return m_window; }
  CListPropSheet& Sheet() { return m_sheet; }
  bool IsActive() const { return m_active != 0; }

 private:
  static INT_PTR FrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool OnInitDialog();
  void OnDestroy();
  void OnSheetNotify(const SListPropNotify* notify);
  void OnCommand(int id);
  // The page's record in the table (walked by the record size); null when none.
  const SSettingPageDef* FindRecord(LONG id) const;
  // "parent > page" down from the top-level page; false where a parent is missing.
  bool BuildHeading(LONG id, std::string* heading, int depth = 0) const;

  HWND m_window;
  CListPropSheet m_sheet;
  SSettingListPropParam m_param;
  CDlgFont m_headingFont;
  BYTE m_active;
  LONG m_lastPage;
};
