// A property sheet made of two placeholder controls of an owner dialog: a
// tree of pages on one side and, on the other, one page dialog at a time,
// created when its tree item is selected and destroyed when another one is.
// The sheet knows nothing of what the pages edit: a page is an id, a parent,
// a title, a dialog template, a dialog procedure and a user-data word, and
// the owner hears of page changes through a window message.
#pragma once

#include <map>

#include "dialogs/Dialog.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

class CListPropSheet;

// A page handed to AddPage.
struct SListPropPage {
  LONG id;            // 0..65535
  LONG parentId;      // -1 = top level
  const char* title;  // at most 64 bytes; null shows "item <id>"
  DWORD titleLength;  // in bytes
  DWORD dialogId;
  DLGPROC proc;
  LONG_PTR user;  // the page dialog's DWLP_USER
  DWORD reserved;
};

// Sent with the sheet's notification message (lParam) to the current page
// and the owner before a change (a non-zero answer keeps the current page),
// and to the owner after it.
enum : DWORD { LISTPROP_CHANGING = 1, LISTPROP_CHANGED = 2 };
struct SListPropNotify {
  DWORD code;
  CListPropSheet* sheet;
  LONG newId;
  LONG oldId;
  const SListPropPage* newPage;
  const SListPropPage* oldPage;
};

class CListPropSheet {
 public:
  static constexpr DWORD kTitleLimit = 64;

  CListPropSheet();
  virtual ~CListPropSheet();
  CListPropSheet(const CListPropSheet&) = delete;
  CListPropSheet& operator=(const CListPropSheet&) = delete;

  // Puts a tree view in place of the tree placeholder and the empty page in
  // place of the page placeholder (both placeholders are destroyed).
  bool Create(HWND owner, int treeId, int pageId, int emptyPageId, UINT notifyMessage);
  // Refused ("error", false): no description, an id of 0x10000 or above, an
  // id already held, a parent other than -1 that is not held. A title over 64
  // bytes is cut at 64 without splitting a double-byte character (logged).
  bool AddPage(const SListPropPage* page);
  // Selects the page's tree item (-1: the page with the smallest id), which
  // asks for the change and so creates the page.
  bool SelectPage(LONG id);
  // Makes the page current (-1: the empty page); without force, the current
  // page succeeds at once. A change the current page or the owner refuses
  // succeeds with the current page kept.
  bool ChangePage(LONG id, bool force);
  // Builds the current page again.
  bool Refresh() { return ChangePage(m_currentId, true); }
  bool GetPage(LONG id, SListPropPage* page) const;
  // The owner offers every message here first; true when handled, with the
  // answer in result.
  bool OnParentMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  LONG CurrentPageId() const { return m_currentId; }
  HWND CurrentPageWindow() const { return m_pageWindow; }
  HWND TreeWindow() const { return m_tree; }
  // The tree item of a held page (null when none).
  HTREEITEM PageItem(LONG id) const;
  // Destroys the tree and the page window and forgets the pages.
  void Destroy();

  // CallWindowProcA on the previous procedure; a null one logs "error" and
  // answers 0.
  static LRESULT CallPrevWindowProc(WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);

 private:
  struct SStoredPage {
    SListPropPage page;
    char title[kTitleLimit + 1];
    HTREEITEM item;
  };

  static LRESULT TreeSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR EmptyPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  bool PlaceholderRect(int id, RECT* rect) const;
  HWND CreatePage(DWORD templateId, DLGPROC proc, const RECT& rect);
  LRESULT Notify(HWND target, DWORD code, LONG newId, const SListPropPage* newPage);

  HWND m_owner;
  HWND m_tree;
  HWND m_pageWindow;  // a page dialog, or the empty page
  DWORD m_emptyPageId;
  UINT m_notifyMessage;
  std::map<LONG, SStoredPage> m_pages;
  LONG m_currentId;
  SStoredPage* m_current;
  WNDPROC m_treePrevProc;
  HINSTANCE m_instance;
  RECT m_pageRect;  // where pages go (owner client coordinates)
};
