// The player's input as the game reads it. Game code asks for actions, not
// keys: once a frame the input object samples the keyboard and mouse buttons
// (the window's key state plus the key-down and button-down messages buffered
// since the last frame) and every game pad, derives for each key and pad
// button whether it is held, was pressed this frame, repeats or was released,
// and folds these through the player's key assignment into four action
// words: held, pressed, repeat (pressed or auto-repeated) and released.
// Pressed and repeat last exactly one frame (EndFrame clears them).
//
// Action bits: 0x1, 0x2, 0x4 left, right, middle click; 0x8..0x40 cursor
// up, down, left, right; 0x80 decide; 0x100 cancel; 0x200 menu; 0x400,
// 0x800 switch left, right; 0x1000 fast-forward over read and unread text;
// 0x2000 fast-forward; 0x4000 auto; 0x8000 history; 0x10000 show or hide the
// windows; 0x20000, 0x40000 next and previous focus group; 0x80000
// settings; 0x100000 save screen; 0x200000 load screen.
//
// Key id: a device (0 the keyboard with the mouse buttons, code a virtual-key
// code 0..255; 1..32 the pad slots 0..31, code a pad button 0..63).
//
// The mouse wheel is counted in a separate record (CMouseWheel).
//
// Main thread only.
#pragma once

#include <vector>

#include "Lib/app/InputCodes.h"
#include "Lib/app/KeyBindingTarget.h"
#include "win32/Win32Types.h"

class IJoyStick;
struct SLetterboxView;

constexpr DWORD kInputKeyCount = 256;
constexpr DWORD kInputPadSlots = 32;
constexpr DWORD kInputPadButtons = 64;
constexpr DWORD kInputMaxDevice = 32;
constexpr DWORD kMouseIdleLimit = 0x10000000;

// Action bits.
enum : DWORD {
  kInputLeftClick = 0x1,
  kInputRightClick = 0x2,
  kInputMiddleClick = 0x4,
  kInputUp = 0x8,
  kInputDown = 0x10,
  kInputLeft = 0x20,
  kInputRight = 0x40,
  kInputDecide = 0x80,
  kInputCancel = 0x100,
  kInputMenu = 0x200,
  kInputSwitchLeft = 0x400,
  kInputSwitchRight = 0x800,
  kInputFastForwardAll = 0x1000,
  kInputFastForward = 0x2000,
  kInputAuto = 0x4000,
  kInputHistory = 0x8000,
  kInputHideWindows = 0x10000,
  kInputNextGroup = 0x20000,
  kInputPreviousGroup = 0x40000,
  kInputSettings = 0x80000,
  kInputSave = 0x100000,
  kInputLoad = 0x200000,
};

struct SInputKeyId {
  BYTE device;
  BYTE code;
};

struct SInputAssignment {
  DWORD actions;
  SInputKeyId key;
};

// The keyboard state as the window layer gives it (GetKeyboardState: 256
// bytes, bit 7 down, bit 0 toggled); false when it cannot be read.
typedef BOOL (*InputKeyboardStateFunc)(BYTE* keys);
// The millisecond clock of the idle time (timeGetTime).
typedef DWORD (*InputClockFunc)();

class CInput {
 public:
  CInput();
  virtual ~CInput() {}
  // Packed position: x in the low 16 bits, y in the high 16 bits, each
  // sign-extended.
  virtual void SetMousePos(DWORD packed);

 protected:
  BYTE m_keyHeld[kInputKeyCount];
  BYTE m_keyPressed[kInputKeyCount];
  LONG m_mouseX;
  LONG m_mouseY;
};

class CInputPlus : public CInput, public IKeyBindingTarget {
 public:
  CInputPlus();
  ~CInputPlus() override;
  CInputPlus(const CInputPlus&) = delete;
  CInputPlus& operator=(const CInputPlus&) = delete;

  // One frame's sampling; elapsed is the frame's clamped step in ms.
  void Update(bool padsActive, bool focusGained, DWORD elapsed);
  // Clears the pressed and repeat bytes and words.
  void EndFrame();
  // Input something has acted on: the keys and buttons that press any of the
  // actions in mask this frame count no more, neither for the rest of this
  // frame nor while they stay held, and letting them go is no release. A
  // mouse button pressed anew counts again.
  void ConsumePressed(DWORD mask);

  // A changed position sets the mouse idle time to 0.
  void SetMousePos(DWORD packed) override;
  // WM_KEYDOWN: buffers the key until the next Update (codes below 256).
  void OnKeyDown(DWORD virtualKey);
  // WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN buffer their button; every
  // call sets the mouse idle time to 0.
  void OnMouseButtonDown(UINT message);
  // Adds the time since the last call to the idle time (saturating).
  void UpdateIdleTime();
  DWORD GetMouseIdleTime() const { return m_mouseIdleTime; }

  // Slot 0..31; a slot of 32 or more, a null pad or a null out pointer:
  // "error", false. SetPad(slot, null) is refused; ClearPad empties a slot.
  bool SetPad(DWORD slot, IJoyStick* pad);
  bool GetPad(DWORD slot, IJoyStick** pad) const;
  void ClearPad(DWORD slot);
  void ClearPads();

  void ClearAssignments();
  // A null key id or a device above 32: "error", false.
  bool AddAssignment(DWORD actions, const SInputKeyId* key);
  // The same with the key id built from its parts (a code above 255 is refused).
  bool AddAssignment(DWORD actions, DWORD device, DWORD code);
  DWORD GetAssignmentCount() const { return static_cast<DWORD>(m_assignments.size()); }

  // The key assignment table's view of the input (ApplyKeyAssignment).
  void ClearBindings() override { ClearAssignments(); }
  bool Bind(DWORD action, DWORD device, DWORD key) override {
    return AddAssignment(action, device, key);
  }

  void SetRepeatTiming(DWORD delay, DWORD interval);
  DWORD GetRepeatDelay() const { return m_repeatDelay; }
  DWORD GetRepeatInterval() const { return m_repeatInterval; }

  // Each answers mask AND its word.
  DWORD IsHeld(DWORD mask) const { return mask & m_heldActions; }
  DWORD IsPressed(DWORD mask) const { return mask & m_pressedActions; }
  DWORD IsRepeated(DWORD mask) const { return mask & m_repeatActions; }
  DWORD IsReleased(DWORD mask) const { return mask & m_releasedActions; }
  DWORD IsPressedOrRepeated(DWORD mask) const { return IsRepeated(mask); }
  DWORD IsJustReleased(DWORD mask) const { return IsReleased(mask); }
  DWORD GetHeldActions() const { return m_heldActions; }
  DWORD GetPressedActions() const { return m_pressedActions; }
  DWORD GetRepeatActions() const { return m_repeatActions; }
  DWORD GetReleasedActions() const { return m_releasedActions; }
  LONG GetMouseX() const { return m_mouseX; }
  LONG GetMouseY() const { return m_mouseY; }
  // The key's pressed-this-frame byte (0 for codes of 256 or more).
  BYTE GetKeyByte(DWORD virtualKey) const;
  BYTE GetKeyHeldByte(DWORD virtualKey) const;
  BYTE GetKeyRepeatByte(DWORD virtualKey) const;
  BYTE GetKeyReleasedByte(DWORD virtualKey) const;
  // A pad slot's bytes (0 for a slot or button out of range).
  BYTE GetPadHeldByte(DWORD slot, DWORD button) const;
  BYTE GetPadAnalogLevel(DWORD slot, DWORD button) const;

  // Folds caller-owned arrays through the assignments (a key or button counts
  // when bit 7 is set; pressed: set now and clear before). Pad arrays may be
  // null (no pad counts).
  DWORD HeldActionsFrom(const BYTE* keys, const BYTE (*pads)[kInputPadButtons]) const;
  DWORD PressedActionsFrom(const BYTE* keys, const BYTE* previousKeys,
                           const BYTE (*pads)[kInputPadButtons],
                           const BYTE (*previousPads)[kInputPadButtons]) const;

  // True when both are non-negative; stores nothing.
  bool SetScreenSize(LONG width, LONG height) const { return width >= 0 && height >= 0; }

  // Sets the four action words directly (tools and tests of code that reads
  // actions).
  void SetActionWords(DWORD held, DWORD pressed, DWORD repeat, DWORD released);

  // Where the keyboard state and the idle clock come from. Null selects the
  // window layer's GetKeyboardState and timeGetTime.
  void SetKeyboardStateSource(InputKeyboardStateFunc source);
  void SetClock(InputClockFunc clock);

 private:
  // The repeat rule over count keys or buttons.
  void StepRepeat(const BYTE* previous, const BYTE* held, const BYTE* pressed, BYTE* repeat,
                  WORD* countdown, DWORD count, DWORD step) const;
  template <class KeyByte, class PadByte>
  DWORD Fold(KeyByte key, PadByte pad) const;
  // The four action words from the key and pad bytes.
  void FoldActionWords();
  DWORD Now() const;

  WORD m_keyCountdown[kInputKeyCount];
  WORD m_padCountdown[kInputPadSlots][kInputPadButtons];
  DWORD m_repeatDelay;
  DWORD m_repeatInterval;
  BYTE m_keyBuffered[kInputKeyCount];
  BYTE m_keyRepeat[kInputKeyCount];
  BYTE m_keyReleased[kInputKeyCount];
  // Keys and buttons consumed while held (ConsumePressed).
  BYTE m_keyConsumed[kInputKeyCount];
  IJoyStick* m_pads[kInputPadSlots];
  BYTE m_padHeld[kInputPadSlots][kInputPadButtons];
  BYTE m_padAnalog[kInputPadSlots][kInputPadButtons];
  BYTE m_padPressed[kInputPadSlots][kInputPadButtons];
  BYTE m_padRepeat[kInputPadSlots][kInputPadButtons];
  BYTE m_padReleased[kInputPadSlots][kInputPadButtons];
  BYTE m_padConsumed[kInputPadSlots][kInputPadButtons];
  DWORD m_heldActions;
  DWORD m_pressedActions;
  DWORD m_repeatActions;
  DWORD m_releasedActions;
  std::vector<SInputAssignment> m_assignments;
  DWORD m_lastIdleUpdate;
  DWORD m_mouseIdleTime;
  InputKeyboardStateFunc m_keyboardSource;
  InputClockFunc m_clock;
};

// The one input object of the program.
extern CInputPlus g_InputPlus;

// --- Mouse wheel -------------------------------------------------------------------

// The wheel accumulator: whole notches of this frame (positive away from the
// player), the wheel delta not yet counted, the notch size (sensitivity x 120),
// the time since the last wheel message and the time after which a partial
// turn is forgotten.
struct CMouseWheel {
  LONG notches;
  LONG remainder;
  LONG notchSize;
  DWORD quietTime;
  DWORD resetTime;
};

// The program's wheel accumulator.
extern CMouseWheel g_MouseWheel;

// Notches 0, remainder 0, sensitivity 1, quiet time 0, reset time 500 ms.
void InitMouseWheel();
// Sensitivity clamped to 1..10; one notch is sensitivity x 120 wheel units.
void SetWheelSensitivity(LONG sensitivity);
// True when ms is at most 10000 (larger values are stored as 10000).
bool SetWheelResetTime(DWORD ms);
// A wheel message (the signed delta in the high 16 bits of wParam): the delta
// joins the remainder, whole notches become this frame's notches (a second
// message in the same frame replaces them) and the quiet time restarts.
void OnMouseWheel(WPARAM wParam);
// End of the frame: the quiet time grows by elapsed; once it reaches the reset
// time the remainder is dropped; the notches are always cleared.
void EndFrameWheel(DWORD elapsed);
LONG GetMouseWheelNotches();

// The letterbox view of the main window's client area, through which pointer
// positions (client coordinates) map into the 1024x576 logical screen. The
// main window sets it whenever it computes it; until then the view is the
// whole logical screen at scale 1.
const SLetterboxView* GetInputLetterboxView();
void SetInputLetterboxView(const SLetterboxView* view);

// The logical-screen point at which pop-up menus open, by the settings'
// menu-position value: 0 the bottom-right corner (1024, 576), 1 the top-left
// corner, any other value the mouse position mapped through the letterbox
// view (client coordinates unchanged outside the view).
void GetVirtualCursorPos(DWORD menuPositionMode, LONG* x, LONG* y);
