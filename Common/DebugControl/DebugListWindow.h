// The developers' list windows: a window of its own class holding a report
// list view (full-row select, header drag and drop, grid lines) with a
// tooltip over each column's header, its placement kept in a "DBLW" file;
// and the multi-page log window, whose drop-down list of page names shows
// one page's list at a time. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/DebugControl/DebugPlacement.h"
#include "dialogs/CommonControls.h"
#include "gdi/Gdi.h"
#include "window/Window.h"

// Saves the window's placement file (either window).
constexpr UINT WM_DEBUG_SAVE_PLACEMENT = 0x8001;
// Moves the header tooltips to the columns' rectangles (posted after the
// player resized or dragged a column).
constexpr UINT WM_DEBUG_MOVE_TOOLTIPS = WM_APP;
constexpr int kDebugListId = 0x64;
constexpr int kDebugPageComboId = 0x10;
// The header's height over which each column's tooltip lies.
constexpr int kDebugListHeaderHeight = 20;

struct SDebugListColumn {
  const char* text;
  int width;
  const char* tooltip;  // null: the column's text
};
struct SDebugListCreateInfo {
  const SDebugListColumn* columns;
  int count;
};

// What both windows share: the top-level window, the message sent to a
// target when it is activated, the shown flag and the placement file.
class CDebugWindowFrame {
 public:
  virtual ~CDebugWindowFrame() = default;
  // Shows the window beside the game, which keeps the focus.
  void Show();
  // What WM_CLOSE does: the placement saved, the window hidden, the focus
  // given to the activation target.
  void Close();
  // Shows a hidden window, closes a shown one.
  void Toggle();
  bool IsShown() const { return m_shown; }
  HWND GetWindow() const { return m_window; }
  virtual bool SavePlacement() = 0;
  virtual void Destroy() = 0;
  virtual bool OnNotify(const NMHDR* header, LRESULT* result) = 0;
  virtual bool OnCommand(HWND control, WORD id, WORD code, LRESULT* result) = 0;

 protected:
  void SetFrame(const char* placementFile, HWND activationTarget, UINT activationMessage);
  // The list the wheel turns (null: none).
  virtual HWND WheelList() const = 0;
  // WM_ACTIVATE, WM_CLOSE, WM_NOTIFY, WM_COMMAND, WM_MOUSEWHEEL, WM_DESTROY
  // and WM_DEBUG_SAVE_PLACEMENT; true when handled.
  bool HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  HWND m_window = nullptr;
  UINT m_activationMessage = static_cast<UINT>(-1);
  HWND m_activationTarget = nullptr;
  bool m_shown = false;
  std::string m_placementFile;
};

class CDebugListWindow : public CDebugWindowFrame {
 public:
  CDebugListWindow() = default;
  virtual ~CDebugListWindow();
  CDebugListWindow(const CDebugListWindow&) = delete;
  CDebugListWindow& operator=(const CDebugListWindow&) = delete;

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool Create(HWND window, const SDebugListCreateInfo* info);
  void Destroy() override;
  bool OnNotify(const NMHDR* header, LRESULT* result) override;
  bool OnCommand(HWND control, WORD id, WORD code, LRESULT* result) override;
  virtual bool IsRowValid(int row, DWORD flag);
  virtual bool OnBeforeRows() { return true; }
  virtual bool OnAfterRows() { return true; }
  // A row's data as the row goes (deleted, all deleted, the list destroyed).
  virtual void FreeRowData(LPARAM data);

  // A top-level window ("caption"), its placement read back from the file
  // when it holds one; hidden until Show. False (logged) when it cannot be
  // made (no display).
  bool OpenTopLevel(const char* caption, const SDebugListCreateInfo& info,
                    const char* placementFile, HWND activationTarget, UINT activationMessage);
  // A child window of parent (a page of the log window).
  bool OpenChild(HWND parent, const SDebugListCreateInfo& info);
  HWND GetList() const { return m_list; }
  HWND GetTooltip() const { return m_tooltip; }

  // A row at the end (cells from the first column on) with its data.
  int AddRow(const std::vector<std::string>& cells, LPARAM data);
  int GetRowCount() const;
  void SetCell(int row, int column, const char* text);
  void DeleteRow(int row);
  void DeleteAllRows();
  int GetColumnCount() const { return m_columnCount; }
  // The list's column widths and order; the setter refuses another count.
  void GetColumns(std::vector<INT>* widths, std::vector<INT>* order) const;
  bool SetColumns(const std::vector<INT>& widths, const std::vector<INT>& order);
  bool SavePlacement() override;

 protected:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
  static bool RegisterWindowClass();
  HWND WheelList() const override { return m_list; }
  bool MakeWindow(const char* caption, DWORD style, HWND parent, const SDebugListCreateInfo& info);
  void FreeRows(int first, int end);
  void MoveTooltips();
  void FitList();
  void ApplyPlacement(const SDebugWindowPlacement& placement);

  HWND m_list = nullptr;
  WNDPROC m_listProc = nullptr;
  HFONT m_font = nullptr;
  HWND m_tooltip = nullptr;
  int m_columnCount = 0;
  const SDebugListCreateInfo* m_creating = nullptr;
};

// A page of the log window: its name and its list.
struct CDebugMultiPageLogWindowPage {
  std::string name;
  std::unique_ptr<CDebugListWindow> list;
};

class CDebugMultiPageLogWindow : public CDebugWindowFrame {
 public:
  CDebugMultiPageLogWindow() = default;
  virtual ~CDebugMultiPageLogWindow();
  CDebugMultiPageLogWindow(const CDebugMultiPageLogWindow&) = delete;
  CDebugMultiPageLogWindow& operator=(const CDebugMultiPageLogWindow&) = delete;

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool Create(HWND window);
  void Destroy() override;
  bool OnNotify(const NMHDR* header, LRESULT* result) override;
  bool OnCommand(HWND control, WORD id, WORD code, LRESULT* result) override;

  bool OpenTopLevel(const char* caption, const SDebugListCreateInfo& columns,
                    const char* placementFile, HWND activationTarget, UINT activationMessage);
  HWND GetCombo() const { return m_combo; }
  // The page of that name, made (with the window's columns) when missing;
  // null when it cannot be made.
  CDebugListWindow* Page(const char* name);
  CDebugListWindow* CurrentPage() const { return m_current; }
  // Shows the page of that name: 0x80070490 without one, 0 for the current
  // page; the current page's widths and order go to the new page (refused
  // when their column counts differ).
  HRESULT ShowPage(const char* name);
  bool SavePlacement() override;

 protected:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static bool RegisterWindowClass();
  HWND WheelList() const override { return m_current ? m_current->GetList() : nullptr; }
  void Layout();
  void SelectComboText(const char* name);

  HWND m_combo = nullptr;
  CDebugListWindow* m_current = nullptr;
  std::map<std::string, CDebugMultiPageLogWindowPage> m_pages;
  HFONT m_font = nullptr;
  std::vector<INT> m_widths;
  std::vector<INT> m_order;
  std::vector<SDebugListColumn> m_columns;
};
