// The key box of the settings sheet's key page: an edit control, subclassed,
// that shows the key (or game-pad control) pressed while it has the focus
// instead of taking text. The key page reads the current key after each
// change (EN_UPDATE of the edit).
#pragma once

#include "Common/SystemOption/KeyAssignInfo.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

class CJoyStick;

// Which modifiers may be combined with a key.
constexpr DWORD kKeyBoxAllowCtrl = 0x1;
constexpr DWORD kKeyBoxAllowShift = 0x2;
constexpr DWORD kKeyBoxAllowAlt = 0x4;

// WM_APP + 1 with lParam = a const SKeyAssignKey*: shows that key; answers 1
// (0 and "error" for a null key).
constexpr UINT kKeyBoxShowKey = WM_APP + 1;
// The timer that polls the game pads, and its period.
constexpr UINT_PTR kKeyBoxPadTimer = 1;
constexpr UINT kKeyBoxPadPeriod = 50;
// The longest key text the box shows (bytes, without the terminator).
constexpr size_t kKeyBoxTextLimit = 99;

class CKeyEditBox {
 public:
  CKeyEditBox();
  virtual ~CKeyEditBox();
  CKeyEditBox(const CKeyEditBox&) = delete;
  CKeyEditBox& operator=(const CKeyEditBox&) = delete;

  // Detaches first; subclasses the edit (its user data becomes the box) and,
  // with a game-pad source (16 pads), polls the pads every 50 ms while the
  // box has the focus. False ("error") for a missing window.
  bool Attach(HWND edit, DWORD modifierMask, CJoyStick* pads);
  // Stops the pad timer and gives the edit its procedure and user data back.
  bool Detach();

  HWND GetWindow() const { return m_edit; }
  // The key shown (no key until one is pressed or shown).
  const SKeyAssignKey& GetKey() const { return m_key; }

 private:
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT CallPrevious(UINT message, WPARAM wParam, LPARAM lParam);
  void OnKeyDown(WPARAM key, LPARAM flags);
  void PollPads();
  // Makes the key's text; when it can be made the key becomes current and
  // the text the edit's.
  bool Show(const SKeyAssignKey& key);

  HWND m_edit;
  WNDPROC m_previousProc;
  LONG_PTR m_previousUser;
  DWORD m_modifierMask;
  SKeyAssignKey m_key;
  BYTE m_ctrl;
  BYTE m_shift;
  BYTE m_alt;
  CJoyStick* m_pads;
  bool m_focus;
  bool m_timer;
};
