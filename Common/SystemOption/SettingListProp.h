// The settings sheet's frame dialog ("環境設定", dialog 170): a tree of pages
// beside the current page dialog, OK, Cancel and two reset buttons. The frame
// knows nothing of settings: it calls the seven callbacks of its parameter
// block for everything that concerns them.
//
// This is the frame's least form: it takes and checks its parameter block,
// but no dialog can be run yet, so DoModal fails as a dialog that cannot be
// created does.
#pragma once

#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

class CListPropSheet;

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
  LONG id;          // also the page's bit in load masks
  LONG parentId;    // -1 = top level
  const char* title;
  DWORD dialogId;
  SettingPageDlgProc proc;
  DWORD reserved;
  DWORD flags;      // bit 0: the page can be reset on its own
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

 private:
  SSettingListPropParam m_param;
  LONG m_lastPage;
};
