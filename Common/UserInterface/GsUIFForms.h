// The form data of the widget classes "Button", "Radio", "ScrollBar" and
// "Edit": created by the class procedure on message 1, deleted on message 2,
// reached by the owning screen through CItem::GetFormData. Each form keeps a
// state number and the handlers of that state.
#pragma once

#include "Common/UserInterface/GsUIF.h"

namespace GsUIF {

// Notice codes of the widget classes (message 9).
enum : DWORD {
  kNoticeFocusedByPointer = 2,
  kNoticeFocusedByKeys = 3,
  kNoticePressBegan = 4,
  kNoticePointerLeftPress = 5,
  kNoticeFocusLeft = 6,
  kNoticeClicked = 9,
  kNoticeDecide = 10,
  kNoticeCancel = 14,
  kNoticePartCurrent = 15,
  kNoticePartPressed = 16,
  kNoticePartLeft = 17,
  kNoticePartReleased = 18,
  kNoticePosition = 19,
  kNoticeChoiceCurrent = 21,
  kNoticeChoicePressed = 22,
  kNoticeChoiceLeft = 23,
  kNoticeChoiceNotCurrent = 24,
  kNoticeChoiceClicked = 25,
  kNoticeChoiceDecided = 26,
};

// {code, item, index (a choice or a part), by pointer (1 pointer, 0 keys)}.
struct SIndexNotice {
  DWORD code;
  CItem* item;
  LONG index;
  LONG byPointer;
};

// {19, item, position}.
struct SPositionNotice {
  DWORD code;
  CItem* item;
  LONG position;
};

// --- Button ----------------------------------------------------------------------

// The create parameter of a button (null: both 0).
struct SButtonCreateInfo {
  BYTE pressWhileHeld;  // a mouse button already held when focused starts the press
  BYTE rightButton;     // the right mouse button presses too
};

class CButtonForm {
 public:
  enum State { kIdle = 0, kFocused = 1, kPressed = 2, kPressedOutside = 3 };

  CButtonForm();
  virtual ~CButtonForm();

  bool Bind(CItem* item);
  bool SetState(LONG state);
  LONG GetState() const { return m_state; }
  // The current state's action handler; true when it consumed the actions.
  bool OnActions(const SActionRecord& actions);
  void OnPointer(const SPointerRecord& pointer);

  CItem* m_item;
  BYTE m_pressWhileHeld;
  BYTE m_rightButton;

 private:
  typedef bool (CButtonForm::*Handler)(const SActionRecord&);
  bool Idle(const SActionRecord&);
  bool Focused(const SActionRecord&);
  bool Pressed(const SActionRecord&);
  bool PressedOutside(const SActionRecord&);
  DWORD ButtonMask() const;
  DWORD Notify(DWORD code);

  LONG m_state;
  Handler m_handler;
};

// --- Radio ------------------------------------------------------------------------

struct SRadioChoice {
  DWORD flags;  // 0x1: disabled, never current
  SHORT x;      // relative to the item's absolute position at creation
  SHORT y;
  SHORT width;
  SHORT height;
};

struct SRadioCreateInfo {
  DWORD flags;  // 0x1 up/down keys, 0x2 left/right keys, 0x4 wheel, 0x10 hit test by choices
  WORD count;   // at least 2
  const SRadioChoice* choices;
};

class CRadioButtonForm {
 public:
  enum { kUpDownKeys = 0x1, kLeftRightKeys = 0x2, kWheel = 0x4, kHitByChoices = 0x10 };
  struct Choice {
    DWORD flags;
    LONG left, top, right, bottom;
  };

  CRadioButtonForm();
  virtual ~CRadioButtonForm();

  bool Build(CItem* item, const SRadioCreateInfo& info);
  bool SetState(LONG state);
  LONG GetState() const { return m_state; }
  LONG GetCurrent() const { return m_current; }
  LONG GetSelected() const { return m_selected; }
  void SetSelected(LONG index) { m_selected = index; }
  LONG GetHover() const { return m_hover; }
  LONG GetCount() const { return m_count; }
  DWORD GetFlags() const { return m_flags; }
  const Choice* GetChoice(LONG index) const;

  void SetCurrent(LONG index, bool pressAgain, bool byKey);
  bool Step(bool forward);
  bool KeyMove(const SActionRecord& actions);
  bool OnActions(const SActionRecord& actions);
  void OnPointer(const SPointerRecord& pointer);
  bool OnWheel(const SWheelRecord& wheel);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);
  bool HitTest(LONG x, LONG y) const;

  CItem* m_item;

 private:
  bool IsChoice(LONG index) const { return index >= 0 && index < m_count; }
  void Notify(DWORD code);
  void NotifyChoice(DWORD code, LONG index, bool byPointer);

  DWORD m_flags;
  LONG m_hover;
  LONG m_current;
  LONG m_selected;
  LONG m_state;
  LONG m_count;
  Choice* m_choices;
  LONG m_lastX;
  LONG m_lastY;
};

// --- Scroll bar --------------------------------------------------------------------

struct SScrollBarCreateInfo {
  DWORD flags;
  LONG arrowLength;  // not negative
  LONG thumbLength;  // not negative; used with flag 0x1
};

// A caller's value range: minimum, maximum, step (never 0), page.
struct SScrollRange {
  LONG minimum;
  LONG maximum;
  LONG step;
  LONG page;
};

struct SScrollRect {
  LONG left, top, right, bottom;
};

class CScrollBarForm {
 public:
  enum {
    kFixedThumb = 0x1,
    kVertical = 0x2,
    kStopAtPage = 0x4,
    kPageGrabsThumb = 0x8,
    kSnapThumb = 0x10,
    kHitByParts = 0x100,
  };
  enum Part {
    kIncrement = 0,
    kDecrement = 1,
    kThumb = 2,
    kPageAfter = 3,
    kPageBefore = 4,
    kNoPart = 5,
  };

  CScrollBarForm();
  virtual ~CScrollBarForm();

  bool Bind(CItem* item);
  void SetFlags(DWORD flags) { m_flags = flags; }
  DWORD GetFlags() const { return m_flags; }
  bool SetState(LONG state);
  LONG GetState() const { return m_state; }

  bool SetPartRect(DWORD index, const SScrollRect* rect);
  bool GetPartRect(DWORD index, SScrollRect* rect) const;
  const SScrollRect& GetHitArea(DWORD part) const { return m_hit[part < 5 ? part : 0]; }
  void Refresh();
  bool SetGeometry(LONG x, LONG y, LONG width, LONG height, LONG arrowLength, LONG trackLength);
  void GetTrackSize(LONG* length, LONG* thickness) const;

  void SetSteps(LONG steps);
  void SetPage(LONG page);
  void SetPosition(LONG position);
  void SetThumbSize(LONG length);
  void MoveBy(LONG delta, bool pageLimited);
  void SetThumbOffset(LONG offset, bool snap);
  void MoveThumbBy(LONG delta);
  LONG GetSteps() const { return m_steps; }
  LONG GetPage() const { return m_page; }
  LONG GetPosition() const { return m_position; }
  LONG GetThumbLength() const { return m_thumbLength; }
  LONG GetThumbOffset() const { return m_thumbOffset; }
  LONG GetThumbTravel() const { return m_travel; }
  LONG GetCurrentPart() const { return m_current; }
  LONG GetHoverPart() const { return m_hover; }

  void SetCurrentPart(LONG part, bool pressAgain, bool keepState, bool silent);
  bool KeyStep(const SActionRecord& actions, bool fresh);
  bool OnActions(const SActionRecord& actions);
  void OnPointer(const SPointerRecord& pointer);
  bool OnWheel(const SWheelRecord& wheel);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);
  bool HitTest(LONG x, LONG y) const;

  CItem* m_item;

 private:
  void UpdateMetrics();
  void Layout();
  void ThumbFromPosition();
  void PositionFromThumb();
  LONG PositionLimit() const;
  LONG TrackLength() const;
  void StepPart(LONG part, bool decideHeld);
  void Drag(LONG x, LONG y);
  bool NearTrack(LONG x, LONG y) const;
  void Notify(DWORD code);
  void NotifyPart(DWORD code, LONG part, bool byPointer);
  void NotifyPosition();
  LONG PartAt(LONG x, LONG y) const;

  DWORD m_flags;
  LONG m_hover;
  LONG m_current;
  LONG m_steps;
  LONG m_page;
  LONG m_position;
  LONG m_travel;
  LONG m_thumbLength;
  LONG m_thumbOffset;
  LONG m_minThumb;
  SScrollRect m_parts[3];  // x, y, width, height: 0 decrement, 1 increment, 2 track
  LONG m_state;
  SScrollRect m_hit[5];  // absolute left, top, right, bottom of parts 0..4
  LONG m_lastX;
  LONG m_lastY;
  LONG m_anchorX;
  LONG m_anchorY;
  LONG m_dragStart;
  LONG m_fixedThumb;
};

bool ScrollBarSetRange(CScrollBarForm* form, const SScrollRange* range);
bool ScrollBarSetValue(CScrollBarForm* form, const SScrollRange* range, LONG value);
LONG ScrollBarGetValue(const CScrollBarForm* form, const SScrollRange* range);

// --- Edit box ----------------------------------------------------------------------

// The main window's caret and input method editor, as the edit box uses them.
struct SEditSystemHooks {
  void (*enableIme)(bool enable);
  // Creates a caret of that size, places it (window client coordinates) and
  // shows it.
  void (*showCaret)(LONG x, LONG y, LONG width, LONG height);
  void (*destroyCaret)();
};
void SetEditSystemHooks(const SEditSystemHooks* hooks);

class CEditBoxForm {
 public:
  CEditBoxForm();
  virtual ~CEditBoxForm();

  bool Bind(CItem* item);
  bool SetState(LONG state);
  LONG GetState() const { return m_state; }
  bool OnActions(const SActionRecord& actions);
  bool OnPointer(const SPointerRecord& pointer);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);

  CItem* m_item;

 private:
  void EndEditing();

  LONG m_state;
  LONG m_lastX;
  LONG m_lastY;
};

}  // namespace GsUIF
