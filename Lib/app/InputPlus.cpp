/*
 * Turns sampled key, mouse-button and pad states into per-frame edges and auto-repeat, then folds
 * them through the assignment list into action words. Window messages only mark keys in a buffer;
 * Update merges that buffer with the sampled state, compares the result with the held bytes of the
 * frame before and steps the repeat countdowns. ConsumePressed edits the bytes that Update left
 * and folds again, so it has to run between Update and EndFrame. The wheel functions keep a
 * separate record with the same rhythm: messages fill it, the frame reads it, the end of the frame
 * clears it.
 */
#include "Lib/app/InputPlus.h"

#include <algorithm>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/dx/GamePad.h"
#include "win32/Win32Time.h"
#include "window/Window.h"

CInputPlus g_InputPlus;
CMouseWheel g_MouseWheel = {0, 0, 120, 0, 500};

namespace {

// A stalled frame advances key repeat by at most one second.
constexpr DWORD kMaxRepeatStep = 1000;
// The countdowns are stored in WORDs, so longer delays and intervals are cut to this when loaded.
constexpr DWORD kMaxCountdown = 0xFFFF;

bool On(BYTE b) { return (b & 0x80) != 0; }

BOOL DefaultKeyboardState(BYTE* keys) { return GetKeyboardState(keys); }

}  // namespace

// --- CInput --------------------------------------------------------------------------

CInput::CInput() : m_keyHeld{}, m_keyPressed{}, m_mouseX(0), m_mouseY(0) {}

void CInput::SetMousePos(DWORD packed) {
  // The cast through SHORT keeps positions left of or above the origin negative: 0xFFF60014 gives
  // x = 20, y = -10.
  m_mouseX = static_cast<SHORT>(static_cast<WORD>(packed & 0xFFFFu));
  m_mouseY = static_cast<SHORT>(static_cast<WORD>(packed >> 16));
}

// --- CInputPlus ------------------------------------------------------------------------

CInputPlus::CInputPlus()
    : m_keyCountdown{},
      m_padCountdown{},
      m_repeatDelay(400),
      m_repeatInterval(200),
      m_keyBuffered{},
      m_keyRepeat{},
      m_keyReleased{},
      m_keyConsumed{},
      m_pads{},
      m_padHeld{},
      m_padAnalog{},
      m_padPressed{},
      m_padRepeat{},
      m_padReleased{},
      m_padConsumed{},
      m_heldActions(0),
      m_pressedActions(0),
      m_repeatActions(0),
      m_releasedActions(0),
      m_lastIdleUpdate(0),
      m_mouseIdleTime(0),
      m_keyboardSource(nullptr),
      m_clock(nullptr) {
  // Set in the body because Now() reads m_clock, which is the last member to be initialised.
  m_lastIdleUpdate = Now();
}

CInputPlus::~CInputPlus() { ClearAssignments(); }

DWORD CInputPlus::Now() const { return m_clock != nullptr ? m_clock() : timeGetTime(); }

void CInputPlus::SetKeyboardStateSource(InputKeyboardStateFunc source) {
  m_keyboardSource = source;
}

void CInputPlus::SetClock(InputClockFunc clock) {
  m_clock = clock;
  // The new clock may count from another origin; without a fresh baseline the difference between
  // the two clocks would be added as idle time.
  m_lastIdleUpdate = Now();
}

// Repeat is the press itself plus a pulse each time the countdown runs out while the key stays
// held. With delay 400, interval 200 and steps of 16 ms, the first pulse comes 25 frames after the
// press and the next 13 frames later; the 8 ms of overshoot are not carried over. One call gives
// at most one pulse per key, however long the step.
void CInputPlus::StepRepeat(const BYTE* previous, const BYTE* held, const BYTE* pressed,
                            BYTE* repeat, WORD* countdown, DWORD count, DWORD step) const {
  const LONG delay = static_cast<LONG>(std::min(m_repeatDelay, kMaxCountdown));
  const LONG interval = static_cast<LONG>(std::min(m_repeatInterval, kMaxCountdown));
  for (DWORD i = 0; i < count; ++i) {
    repeat[i] = pressed[i];
    if (On(previous[i]) && On(held[i])) {
      // Signed, so that a step longer than the time left goes below zero instead of wrapping to a
      // huge countdown.
      const LONG left = static_cast<LONG>(countdown[i]) - static_cast<LONG>(step);
      if (left > 0) {
        countdown[i] = static_cast<WORD>(left);
      } else {
        countdown[i] = static_cast<WORD>(interval);
        repeat[i] = 0x80;
      }
    } else {
      // Any frame in which the key was not already down reloads the full delay, so the press frame
      // itself uses up none of it.
      countdown[i] = static_cast<WORD>(delay);
    }
  }
}

// key and pad are predicates that say whether a code counts; the actions of all matching
// assignments are ORed, so several keys may share an action and one key may carry several. Devices
// 1..32 become slots 0..31. The code check is needed for pads because a key id can hold codes up
// to 255 while a slot has 64 buttons; a keyboard code is a byte and always fits.
template <class KeyByte, class PadByte>
DWORD CInputPlus::Fold(KeyByte key, PadByte pad) const {
  DWORD actions = 0;
  for (const SInputAssignment& a : m_assignments) {
    const DWORD device = a.key.device;
    const DWORD code = a.key.code;
    if (device == 0) {
      if (key(code)) actions |= a.actions;
    } else if (device <= kInputMaxDevice && code < kInputPadButtons) {
      if (pad(device - 1, code)) actions |= a.actions;
    }
  }
  return actions;
}

void CInputPlus::Update(bool padsActive, bool focusGained, DWORD elapsed) {
  const DWORD step = std::min(elapsed, kMaxRepeatStep);

  // Keyboard and mouse buttons.
  BYTE previous[kInputKeyCount];
  // Copied before the sampling overwrites it. Consumed keys were already zeroed here, which is why
  // letting them go produces no release.
  std::memcpy(previous, m_keyHeld, sizeof(previous));
  BYTE state[kInputKeyCount] = {};
  const InputKeyboardStateFunc source =
      m_keyboardSource != nullptr ? m_keyboardSource : &DefaultKeyboardState;
  // An unreadable keyboard counts as all keys up, so held keys are released rather than stuck.
  if (!source(state)) std::memset(state, 0, sizeof(state));
  std::memcpy(m_keyHeld, state, sizeof(state));
  // The lock keys count by their toggle state.
  for (const DWORD lock : {DWORD(VK_CAPITAL), DWORD(VK_NUMLOCK), DWORD(VK_SCROLL)})
    m_keyHeld[lock] = (state[lock] & 0x01) != 0 ? 0x80 : 0;
  // A key pressed and released between two frames still counts once. A
  // consumed key stays out until it is let go; a consumed mouse button also
  // ends its consumption by a new press.
  for (DWORD i = 0; i < kInputKeyCount; ++i) {
    m_keyHeld[i] = static_cast<BYTE>((m_keyHeld[i] | m_keyBuffered[i]) & 0x80);
    if (m_keyConsumed[i] != 0) {
      // A buffered button-down shows that the button was let go and pressed again, even if both
      // samples saw it down. For keyboard keys it shows nothing, as Windows repeats WM_KEYDOWN
      // while a key is held.
      const bool pressedAnew =
          m_keyBuffered[i] != 0 && (i == VK_LBUTTON || i == VK_RBUTTON || i == VK_MBUTTON);
      if (m_keyHeld[i] == 0 || pressedAnew)
        m_keyConsumed[i] = 0;
      else
        m_keyHeld[i] = 0;
    }
    m_keyBuffered[i] = 0;
    // A quick tap seen only through the buffer is pressed in this frame and released in the next,
    // when the sample finds it up.
    m_keyPressed[i] = static_cast<BYTE>(m_keyHeld[i] & ~previous[i] & 0x80);
    m_keyReleased[i] = static_cast<BYTE>(previous[i] & ~m_keyHeld[i] & 0x80);
  }
  // The click that activates the window is no press.
  if (focusGained) {
    // Must come before StepRepeat, which copies pressed into repeat. The held byte stays, so the
    // button's release is still reported.
    for (const DWORD button : {DWORD(VK_LBUTTON), DWORD(VK_RBUTTON), DWORD(VK_MBUTTON),
                               DWORD(VK_XBUTTON1), DWORD(VK_XBUTTON2)})
      m_keyPressed[button] = 0;
  }
  StepRepeat(previous, m_keyHeld, m_keyPressed, m_keyRepeat, m_keyCountdown, kInputKeyCount, step);

  // Pads.
  for (DWORD slot = 0; slot < kInputPadSlots; ++slot) {
    if (m_pads[slot] == nullptr) continue;
    BYTE padPrevious[kInputPadButtons];
    std::memcpy(padPrevious, m_padHeld[slot], sizeof(padPrevious));
    // Inactive pads are not polled. They, and pads whose poll fails, read as all buttons up, which
    // releases whatever was held.
    if (!padsActive || !m_pads[slot]->Poll(m_padHeld[slot], m_padAnalog[slot])) {
      std::memset(m_padHeld[slot], 0, kInputPadButtons);
      std::memset(m_padAnalog[slot], 0, kInputPadButtons);
    }
    for (DWORD b = 0; b < kInputPadButtons; ++b) {
      // Leaves only bit 7, so that the zero tests below mean "up".
      m_padHeld[slot][b] &= 0x80;
      if (m_padConsumed[slot][b] != 0) {
        if (m_padHeld[slot][b] == 0)
          m_padConsumed[slot][b] = 0;
        else
          m_padHeld[slot][b] = 0;
      }
      m_padPressed[slot][b] = static_cast<BYTE>(m_padHeld[slot][b] & ~padPrevious[b] & 0x80);
      m_padReleased[slot][b] = static_cast<BYTE>(padPrevious[b] & ~m_padHeld[slot][b] & 0x80);
    }
    StepRepeat(padPrevious, m_padHeld[slot], m_padPressed[slot], m_padRepeat[slot],
               m_padCountdown[slot], kInputPadButtons, step);
  }

  FoldActionWords();
}

void CInputPlus::FoldActionWords() {
  // One rule for all four words; the null test comes first and keeps an empty slot from
  // contributing.
  auto fold = [this](const BYTE* keys, const BYTE(*pads)[kInputPadButtons]) {
    return Fold([keys](DWORD code) { return On(keys[code]); },
                [this, pads](DWORD slot, DWORD code) {
                  return m_pads[slot] != nullptr && On(pads[slot][code]);
                });
  };
  m_heldActions = fold(m_keyHeld, m_padHeld);
  m_pressedActions = fold(m_keyPressed, m_padPressed);
  m_repeatActions = fold(m_keyRepeat, m_padRepeat);
  m_releasedActions = fold(m_keyReleased, m_padReleased);
}

void CInputPlus::ConsumePressed(DWORD mask) {
  for (const SInputAssignment& a : m_assignments) {
    if ((a.actions & mask) == 0) continue;
    const DWORD device = a.key.device;
    const DWORD code = a.key.code;
    if (device == 0) {
      // Only keys that went down this frame are taken; a key held since an earlier frame keeps
      // giving the same action. A consumed key loses its other actions too, since its bytes are
      // cleared as a whole.
      if (!On(m_keyPressed[code])) continue;
      m_keyConsumed[code] = 0x80;
      m_keyHeld[code] = m_keyPressed[code] = m_keyRepeat[code] = m_keyReleased[code] = 0;
    } else if (device <= kInputMaxDevice && code < kInputPadButtons) {
      const DWORD slot = device - 1;
      if (m_pads[slot] == nullptr || !On(m_padPressed[slot][code])) continue;
      m_padConsumed[slot][code] = 0x80;
      m_padHeld[slot][code] = m_padPressed[slot][code] = m_padRepeat[slot][code] =
          m_padReleased[slot][code] = 0;
    }
  }
  // Folded again from the bytes rather than masked, because another key may still be giving one of
  // the actions.
  FoldActionWords();
}

// The held bytes must survive, as the next Update finds its presses and releases by comparing with
// them.
void CInputPlus::EndFrame() {
  std::memset(m_keyPressed, 0, sizeof(m_keyPressed));
  std::memset(m_keyRepeat, 0, sizeof(m_keyRepeat));
  m_pressedActions = 0;
  m_repeatActions = 0;
}

void CInputPlus::SetMousePos(DWORD packed) {
  const LONG oldX = m_mouseX;
  const LONG oldY = m_mouseY;
  CInput::SetMousePos(packed);
  // Windows can send move messages without movement; those do not count as activity.
  if (m_mouseX != oldX || m_mouseY != oldY) m_mouseIdleTime = 0;
}

void CInputPlus::OnKeyDown(DWORD virtualKey) {
  if (virtualKey < kInputKeyCount) m_keyBuffered[virtualKey] |= 0x80;
}

void CInputPlus::OnMouseButtonDown(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: m_keyBuffered[VK_LBUTTON] |= 0x80; break;
    case WM_RBUTTONDOWN: m_keyBuffered[VK_RBUTTON] |= 0x80; break;
    case WM_MBUTTONDOWN: m_keyBuffered[VK_MBUTTON] |= 0x80; break;
    default: break;
  }
  m_mouseIdleTime = 0;
}

void CInputPlus::UpdateIdleTime() {
  const DWORD now = Now();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  // Limiting the step first also keeps the sum below from overflowing.
  const DWORD step = std::min(now - m_lastIdleUpdate, kMouseIdleLimit);
  m_lastIdleUpdate = now;
  m_mouseIdleTime = std::min(m_mouseIdleTime + step, kMouseIdleLimit);
}

bool CInputPlus::SetPad(DWORD slot, IJoyStick* pad) {
  KP_FAIL_IF(slot >= kInputPadSlots || pad == nullptr, false);
  // The pointer is borrowed: nothing here deletes the pad, so it must outlive its stay in the
  // slot.
  m_pads[slot] = pad;
  return true;
}

bool CInputPlus::GetPad(DWORD slot, IJoyStick** pad) const {
  KP_FAIL_IF(slot >= kInputPadSlots || pad == nullptr, false);
  *pad = m_pads[slot];
  return true;
}

void CInputPlus::ClearPad(DWORD slot) {
  if (slot >= kInputPadSlots) return;
  // The countdowns need no reset, since StepRepeat reloads them while the held bytes are 0. The
  // action words keep the pad's share until the next fold.
  m_pads[slot] = nullptr;
  std::memset(m_padHeld[slot], 0, kInputPadButtons);
  std::memset(m_padAnalog[slot], 0, kInputPadButtons);
  std::memset(m_padPressed[slot], 0, kInputPadButtons);
  std::memset(m_padRepeat[slot], 0, kInputPadButtons);
  std::memset(m_padReleased[slot], 0, kInputPadButtons);
  std::memset(m_padConsumed[slot], 0, kInputPadButtons);
}

void CInputPlus::ClearPads() {
  for (DWORD slot = 0; slot < kInputPadSlots; ++slot) ClearPad(slot);
}

void CInputPlus::ClearAssignments() { m_assignments.clear(); }

bool CInputPlus::AddAssignment(DWORD actions, const SInputKeyId* key) {
  KP_FAIL_IF(key == nullptr || key->device > kInputMaxDevice, false);
  m_assignments.push_back({actions, *key});
  return true;
}

bool CInputPlus::AddAssignment(DWORD actions, DWORD device, DWORD code) {
  // Checked before the narrowing below, where device 256 would turn into 0, the keyboard.
  KP_FAIL_IF(device > kInputMaxDevice || code >= kInputKeyCount, false);
  const SInputKeyId key = {static_cast<BYTE>(device), static_cast<BYTE>(code)};
  return AddAssignment(actions, &key);
}

void CInputPlus::SetRepeatTiming(DWORD delay, DWORD interval) {
  // Countdowns already running finish with their old value.
  m_repeatDelay = delay;
  m_repeatInterval = interval;
}

BYTE CInputPlus::GetKeyByte(DWORD virtualKey) const {
  return virtualKey < kInputKeyCount ? m_keyPressed[virtualKey] : 0;
}
BYTE CInputPlus::GetKeyHeldByte(DWORD virtualKey) const {
  return virtualKey < kInputKeyCount ? m_keyHeld[virtualKey] : 0;
}
BYTE CInputPlus::GetKeyRepeatByte(DWORD virtualKey) const {
  return virtualKey < kInputKeyCount ? m_keyRepeat[virtualKey] : 0;
}
BYTE CInputPlus::GetKeyReleasedByte(DWORD virtualKey) const {
  return virtualKey < kInputKeyCount ? m_keyReleased[virtualKey] : 0;
}
BYTE CInputPlus::GetPadHeldByte(DWORD slot, DWORD button) const {
  return slot < kInputPadSlots && button < kInputPadButtons ? m_padHeld[slot][button] : 0;
}
BYTE CInputPlus::GetPadAnalogLevel(DWORD slot, DWORD button) const {
  return slot < kInputPadSlots && button < kInputPadButtons ? m_padAnalog[slot][button] : 0;
}

// Ignores the registered pads and consumption; a non-null pad array needs a row for every assigned
// slot.
DWORD CInputPlus::HeldActionsFrom(const BYTE* keys, const BYTE (*pads)[kInputPadButtons]) const {
  return Fold([keys](DWORD code) { return keys != nullptr && On(keys[code]); },
              [pads](DWORD slot, DWORD code) { return pads != nullptr && On(pads[slot][code]); });
}

// Without a previous array, everything that is down counts as pressed.
DWORD CInputPlus::PressedActionsFrom(const BYTE* keys, const BYTE* previousKeys,
                                     const BYTE (*pads)[kInputPadButtons],
                                     const BYTE (*previousPads)[kInputPadButtons]) const {
  return Fold(
      [keys, previousKeys](DWORD code) {
        return keys != nullptr && On(keys[code]) &&
               !(previousKeys != nullptr && On(previousKeys[code]));
      },
      [pads, previousPads](DWORD slot, DWORD code) {
        return pads != nullptr && On(pads[slot][code]) &&
               !(previousPads != nullptr && On(previousPads[slot][code]));
      });
}

// The values last until the next Update or ConsumePressed folds over them.
void CInputPlus::SetActionWords(DWORD held, DWORD pressed, DWORD repeat, DWORD released) {
  m_heldActions = held;
  m_pressedActions = pressed;
  m_repeatActions = repeat;
  m_releasedActions = released;
}

// --- Mouse wheel ---------------------------------------------------------------------

namespace {
constexpr LONG kWheelUnitsPerNotch = 120;
constexpr DWORD kMaxWheelResetTime = 10000;
}  // namespace

void InitMouseWheel() { g_MouseWheel = {0, 0, kWheelUnitsPerNotch, 0, 500}; }

void SetWheelSensitivity(LONG sensitivity) {
  sensitivity = std::clamp<LONG>(sensitivity, 1, 10);
  g_MouseWheel.notchSize = sensitivity * kWheelUnitsPerNotch;
}

bool SetWheelResetTime(DWORD ms) {
  const bool inRange = ms <= kMaxWheelResetTime;
  // An excessive time is still stored, cut to the maximum, although the answer is false.
  g_MouseWheel.resetTime = inRange ? ms : kMaxWheelResetTime;
  return inRange;
}

void OnMouseWheel(WPARAM wParam) {
  const LONG delta = static_cast<SHORT>(static_cast<WORD>(wParam >> 16));
  g_MouseWheel.remainder += delta;
  // Division truncates toward zero and the remainder keeps its sign, so both directions behave
  // alike. With a notch size of 240, a delta of 120 gives no notch and leaves 120; another 120
  // completes one.
  g_MouseWheel.notches = g_MouseWheel.remainder / g_MouseWheel.notchSize;
  g_MouseWheel.remainder %= g_MouseWheel.notchSize;
  g_MouseWheel.quietTime = 0;
}

void EndFrameWheel(DWORD elapsed) {
  g_MouseWheel.quietTime += elapsed;
  // With a reset time of 0 a partial turn is dropped at the end of every frame.
  if (g_MouseWheel.quietTime >= g_MouseWheel.resetTime) {
    g_MouseWheel.quietTime = 0;
    g_MouseWheel.remainder = 0;
  }
  g_MouseWheel.notches = 0;
}

LONG GetMouseWheelNotches() { return g_MouseWheel.notches; }
