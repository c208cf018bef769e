// A dialog object: the dialog procedure finds the object in the window's user
// data and routes each message to one of its virtual handlers, keeping the
// dialog's last window rectangle. The float-entry test dialog (template 216,
// "Input Float") is one. Developer tooling; the demo program opens it.
#pragma once

#include "dialogs/Dialog.h"
#include "win32/Win32Types.h"

constexpr int kInputFloatDialogId = 216;
constexpr int kInputFloatShownId = 1177;
constexpr int kInputFloatEntryId = 1178;
constexpr int kInputFloatUpdateId = 1289;

class CDlgframe {
 public:
  CDlgframe() = default;
  virtual ~CDlgframe() = default;
  CDlgframe(const CDlgframe&) = delete;
  CDlgframe& operator=(const CDlgframe&) = delete;

  // The handlers, in slot order.
  virtual void OnInit(HWND) {}
  virtual void OnDestroy() {}
  virtual void OnMinMaxInfo(LPARAM) {}
  virtual void OnPositionChanged(LPARAM) {}
  virtual void OnSize(HWND, WPARAM, int, int) {}
  virtual void OnDropFiles(WPARAM) {}
  virtual void OnOK() { EndDialog(m_window, 0); }
  virtual bool CanCancel() { return true; }
  virtual void OnClose() {
    if (CanCancel()) EndDialog(m_window, 0);
  }
  virtual INT_PTR OnCommand(HWND, HWND, int, int) { return 0; }
  virtual INT_PTR OnSysCommand(WPARAM, LPARAM) { return 0; }
  virtual INT_PTR OnOther(UINT, WPARAM, LPARAM) { return 0; }

  // Runs the dialog of the template modally with this object; its result.
  INT_PTR DoModal(HINSTANCE instance, LPCSTR templateName, HWND owner);
  // The dialog procedure; the object arrives as the init parameter.
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetWindow() const { return m_window; }
  const RECT& GetLastRect() const { return m_rect; }

 protected:
  HWND m_window = nullptr;
  RECT m_rect{};
};

// Subclasses a control: every message goes on to the control's previous
// procedure; on destroy the list box content is cleared, the previous
// procedure restored and the user data cleared first.
class CControlSubclass {
 public:
  CControlSubclass() = default;
  CControlSubclass(const CControlSubclass&) = delete;
  CControlSubclass& operator=(const CControlSubclass&) = delete;

  // False for a null control or one already subclassed by this object.
  bool Attach(HWND control);
  static LRESULT WindowProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetControl() const { return m_control; }

 private:
  HWND m_control = nullptr;
  WNDPROC m_previous = nullptr;
};

// The float-entry dialog: "Update" reads edit 1178 as a float and writes it,
// formatted "%f", into edit 1177.
class CInputFloatDialog : public CDlgframe {
 public:
  INT_PTR OnCommand(HWND dialog, HWND control, int id, int code) override;
  float value = 0.0f;
};

// Opens template 216 over the owner; the value entered last, or 0.
float RunInputFloatDialog(HWND owner, INT_PTR* result);
