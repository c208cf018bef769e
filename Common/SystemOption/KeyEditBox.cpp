/*
 * Turns an ordinary edit control into a box that captures a keyboard key or pad control and shows
 * its name instead of taking text. Attach puts Proc in place of the control's window procedure and
 * stores the object in the window's user data; Detach restores both, and the destructor and
 * WM_DESTROY call it. Key messages and the pad timer both end in Show, which records the key and
 * sets the text, while messages not handled here go to the previous procedure.
 */
#include "Common/SystemOption/KeyEditBox.h"

#include "Lib/app/Guard.h"
#include "Lib/app/ListPropSheet.h"
#include "Lib/app/Log.h"
#include "Lib/dx/GamePad.h"
#include "dialogs/CommonControls.h"
#include "window/Window.h"

namespace {

// Bit 30 of lParam is set when the key was already down, so a held key is captured once.
constexpr LPARAM kRepeatBit = 1 << 30;

bool IsModifier(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }

}  // namespace

CKeyEditBox::CKeyEditBox()
    : m_edit(nullptr),
      m_previousProc(nullptr),
      m_previousUser(0),
      m_modifierMask(0),
      m_key{kNoKeyCode, 0, 0, 0},
      m_ctrl(0),
      m_shift(0),
      m_alt(0),
      m_pads(nullptr),
      m_focus(false),
      m_timer(false) {}

CKeyEditBox::~CKeyEditBox() { Detach(); }

bool CKeyEditBox::Attach(HWND edit, DWORD modifierMask, CJoyStick* pads) {
  Detach();
  KP_FAIL_IF(edit == nullptr || !IsWindow(edit), false);
  m_previousUser = GetWindowLongPtrA(edit, GWLP_USERDATA);
  m_previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
  KP_FAIL_IF(m_previousProc == nullptr, false);
  m_edit = edit;
  m_modifierMask = modifierMask;
  m_pads = pads;
  m_ctrl = m_shift = m_alt = 0;
  m_focus = GetFocus() == edit;
  // Set before the procedure, because Proc finds the object through it from its first message on.
  SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CKeyEditBox::Proc));
  if (pads) m_timer = SetTimer(edit, kKeyBoxPadTimer, kKeyBoxPadPeriod, nullptr) != 0;
  return true;
}

bool CKeyEditBox::Detach() {
  if (m_edit == nullptr) return true;
  if (m_timer) KillTimer(m_edit, kKeyBoxPadTimer);
  m_timer = false;
  if (IsWindow(m_edit)) {
    // Undone before the user data, so Proc is out of place by the time its object pointer goes.
    SetWindowLongPtrA(m_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
    SetWindowLongPtrA(m_edit, GWLP_USERDATA, m_previousUser);
  }
  m_edit = nullptr;
  m_previousProc = nullptr;
  m_previousUser = 0;
  m_pads = nullptr;
  m_focus = false;
  return true;
}

LRESULT CKeyEditBox::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<CKeyEditBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (box == nullptr || box->m_edit != window) {
    LOG_ERROR_HERE();
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return box->OnMessage(message, wParam, lParam);
}

LRESULT CKeyEditBox::CallPrevious(UINT message, WPARAM wParam, LPARAM lParam) {
  return CListPropSheet::CallPrevWindowProc(m_previousProc, m_edit, message, wParam, lParam);
}

LRESULT CKeyEditBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if ((lParam & kRepeatBit) == 0) OnKeyDown(wParam, lParam);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_CONTROL) m_ctrl = 0;
      if (wParam == VK_SHIFT) m_shift = 0;
      if (wParam == VK_MENU) m_alt = 0;
      break;
    case WM_SYSKEYDOWN:
      // Alt and F10 are keys like any other here; other system keys keep
      // their shortcuts.
      if (wParam == VK_MENU || wParam == VK_F10) {
        // Posted back as WM_KEYDOWN with the same lParam, so the repeat test above still applies.
        PostMessageA(m_edit, WM_KEYDOWN, wParam, lParam);
        return 0;
      }
      break;
    // A key press can also yield a WM_CHAR, which would type into the box.
    case WM_CHAR:
    case WM_CONTEXTMENU:
    case EM_UNDO:
    case WM_APP: return 0;
    // Without this the dialog would use Tab, Enter, Esc and the arrows for itself.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case kKeyBoxShowKey: {
      const auto* key = reinterpret_cast<const SKeyAssignKey*>(lParam);
      KP_FAIL_IF(key == nullptr, 0);
      Show(*key);
      return 1;
    }
    case WM_SETFOCUS: m_focus = true; break;
    case WM_KILLFOCUS: m_focus = false; break;
    case WM_TIMER:
      if (wParam != kKeyBoxPadTimer) break;
      if (m_focus && m_pads) PollPads();
      return 0;
    case WM_DESTROY: {
      // Detach clears both members, so they are copied for the final call.
      const WNDPROC previous = m_previousProc;
      const HWND edit = m_edit;
      Detach();
      return CListPropSheet::CallPrevWindowProc(previous, edit, message, wParam, lParam);
    }
    default: break;
  }
  return CallPrevious(message, wParam, lParam);
}

void CKeyEditBox::OnKeyDown(WPARAM key, LPARAM) {
  SKeyAssignKey record{static_cast<DWORD>(key & 0xFFu), 0, 0, 0};
  if (IsModifier(key)) {
    // The modifier itself is captured alone; it is remembered as held only
    // when the mask lets it combine with later keys.
    if (key == VK_CONTROL && (m_modifierMask & kKeyBoxAllowCtrl)) m_ctrl = 1;
    if (key == VK_SHIFT && (m_modifierMask & kKeyBoxAllowShift)) m_shift = 1;
    if (key == VK_MENU && (m_modifierMask & kKeyBoxAllowAlt)) m_alt = 1;
  } else {
    // With Ctrl allowed by the mask, pressing Ctrl and then A shows "Ctrl" first and "Ctrl+A"
    // next; otherwise the second text is "A".
    record.shift = m_shift;
    record.ctrl = m_ctrl;
    record.alt = m_alt;
  }
  Show(record);
}

void CKeyEditBox::PollPads() {
  for (DWORD pad = 0; pad < kMaxPadDevices; ++pad) {
    if (m_pads[pad].GetDevice() == nullptr) continue;
    BYTE buttons[kPadButtonCount] = {};
    BYTE analog[kPadButtonCount] = {};
    if (!m_pads[pad].Poll(buttons, analog)) continue;
    for (DWORD button = 0; button < kPadButtonCount; ++button) {
      if (buttons[button] == 0) continue;
      // Devices count from 1, as 0 is the keyboard: button 35 of the first pad is 0x123.
      const SKeyAssignKey record{((pad + 1) << 8) | button, 0, 0, 0};
      // A held button is found again at later timer ticks, so an unchanged code is not shown anew.
      if (record.code != m_key.code) Show(record);
      return;
    }
  }
}

bool CKeyEditBox::Show(const SKeyAssignKey& key) {
  char text[kKeyBoxTextLimit + 1];
  // The text is built first, so a cut one leaves the recorded key and the shown text as they were.
  if (!GetKeyAssignText(text, sizeof text, &key)) return false;
  m_key = key;
  SetWindowTextA(m_edit, text);
  return true;
}
