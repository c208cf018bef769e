// The form data of the widget classes "Button", "Radio", "ScrollBar" and
// "Edit": created by the class procedure on message 1, deleted on message 2,
// reached by the owning screen through CItem::GetFormData. Each form keeps a
// state number and the handlers of that state.
#pragma once

#include <new>

#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Log.h"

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

// --- What the forms share ---------------------------------------------------------

// The base of every form: the owning item and the notices to its parent. The
// message handlers a form leaves out answer "not consumed", so that the message
// goes on to the default procedure.
class CFormBase {
 public:
  virtual ~CFormBase();

  // False ("error") for a null item.
  bool Bind(CItem* item);
  LONG GetState() const { return m_state; }
  // States 0 to the form's last state; another value logs "error" and gives false.
  bool SetState(LONG state);
  bool OnWheel(const SWheelRecord&) { return false; }
  // Whether the form answers the hit test itself (else the item rectangle does).
  bool OwnsHitTest() const { return false; }
  bool HitTest(LONG, LONG) const { return false; }
  // Whether the form answers the query message itself.
  static constexpr bool kAnswersQuery = false;

  CItem* m_item = nullptr;

 protected:
  explicit CFormBase(LONG lastState) : m_lastState(lastState) {}

  // {code, item} to the parent; the parent's answer.
  DWORD Notify(DWORD code);
  // {code, item, index, by pointer}.
  void NotifyIndex(DWORD code, LONG index, bool byPointer);
  // The end of a press: the capture is released and the pointer asked for again.
  void EndPress();

  LONG m_state = 0;

 private:
  LONG m_lastState;
};

// States 0 to 4 of the forms that hold a current index (a choice, a part) under
// the pointer or reached by keys, and a press on it: Radio and ScrollBar.
class CPressForm : public CFormBase {
 public:
  enum : LONG {
    kUnfocused = 0,   // before the first focus (and nothing handled)
    kFocused = 1,     // focused, nothing current
    kCurrent = 2,     // an index is current
    kPressedOn = 3,   // pressed on the current index, the pointer on it
    kPressedOff = 4,  // pressed, the pointer off the index
  };

 protected:
  CPressForm(LONG lastState, LONG noIndex)
      : CFormBase(lastState), m_hover(noIndex), m_current(noIndex) {}

  // States 3 and 4 as the pointer moves: leaving the pressed index (notice
  // leftCode, state 4) and coming back onto it (notice pressedCode, state 3).
  void TrackPress(DWORD pressedCode, DWORD leftCode);
  // Focus leaving: a real current index stops being current (notice stopCode by
  // keys), nothing is current or hovered, state 1, notice 6.
  void LeaveFocus(bool currentIsReal, DWORD stopCode);
  // Focus arriving: nothing is current or hovered, state 1, notice 2 (by
  // pointer) or 3.
  void ArriveFocus(bool byPointer);

  LONG m_hover;
  LONG m_current;
  LONG m_lastX = 0;
  LONG m_lastY = 0;
};

// The procedure of a widget class whose form data is a Form: message 1 makes
// the form from the create parameter (a CreateInfo), message 2 deletes it, the
// form handles the rest, and what it does not consume goes on to the default
// procedure.
template <class Form, class CreateInfo>
DWORD FormItemProc(CItem* item, DWORD message, void* param, void* formData) {
  auto* form = static_cast<Form*>(formData);
  switch (message) {
    case kMsgCreate: {
      Form* made = new (std::nothrow) Form();
      if (made == nullptr || !made->Create(item, static_cast<const CreateInfo*>(param))) {
        LOG_ERROR_HERE();
        delete made;
        return 0;
      }
      item->SetFormData(made);
      return 1;
    }
    case kMsgDestroy:
      delete form;
      if (item != nullptr) item->SetFormData(nullptr);
      return 0;
    case kMsgQuery:
      if (Form::kAnswersQuery) return 1;
      break;
    default: break;
  }
  if (form == nullptr) return DefItemProc(item, message, param, formData);
  bool consumed = param == nullptr;
  switch (message) {
    case kMsgActions:
      if (param != nullptr) consumed = form->OnActions(*static_cast<const SActionRecord*>(param));
      break;
    case kMsgPointer:
      if (param != nullptr) consumed = form->OnPointer(*static_cast<const SPointerRecord*>(param));
      break;
    case kMsgWheel:
      if (param != nullptr) consumed = form->OnWheel(*static_cast<const SWheelRecord*>(param));
      break;
    case kMsgFocusLeaving: form->OnFocusLeaving(); return 0;
    case kMsgFocusArriving: {
      const auto* arriving = static_cast<const SFocusArrivingRecord*>(param);
      form->OnFocusArriving(arriving != nullptr && arriving->byPointer != 0);
      return 0;
    }
    case kMsgHitTest: {
      const auto* point = static_cast<const SHitTestRecord*>(param);
      if (point != nullptr && form->OwnsHitTest()) return form->HitTest(point->x, point->y) ? 1 : 0;
      return DefItemProc(item, message, param, formData);
    }
    default: return DefItemProc(item, message, param, formData);
  }
  if (!consumed) DefItemProc(item, message, param, formData);
  return 0;
}

// --- Button ----------------------------------------------------------------------

// The create parameter of a button (null: both 0).
struct SButtonCreateInfo {
  BYTE pressWhileHeld;  // a mouse button already held when focused starts the press
  BYTE rightButton;     // the right mouse button presses too
};

class CButtonForm : public CFormBase {
 public:
  enum State { kIdle = 0, kFocused = 1, kPressed = 2, kPressedOutside = 3 };
  static constexpr bool kAnswersQuery = true;

  CButtonForm();
  ~CButtonForm() override;

  // Binds the form and copies the options (null: both 0).
  bool Create(CItem* item, const SButtonCreateInfo* options);
  // The state and its action handler.
  bool SetState(LONG state);
  // The current state's action handler; true when it consumed the actions.
  bool OnActions(const SActionRecord& actions);
  // The pointer leaving or coming back while pressed; false otherwise.
  bool OnPointer(const SPointerRecord& pointer);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);

  BYTE m_pressWhileHeld;
  BYTE m_rightButton;

 private:
  typedef bool (CButtonForm::*Handler)(const SActionRecord&);
  bool Idle(const SActionRecord&);
  bool Focused(const SActionRecord&);
  bool Pressed(const SActionRecord&);
  bool PressedOutside(const SActionRecord&);
  DWORD ButtonMask() const;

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

class CRadioButtonForm : public CPressForm {
 public:
  enum { kUpDownKeys = 0x1, kLeftRightKeys = 0x2, kWheel = 0x4, kHitByChoices = 0x10 };
  struct Choice {
    DWORD flags;
    LONG left, top, right, bottom;
  };

  CRadioButtonForm();
  ~CRadioButtonForm() override;

  // Binds the form and builds the choice array; false ("error") for a null
  // item or parameter, fewer than 2 choices or none given.
  bool Create(CItem* item, const SRadioCreateInfo* info);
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
  bool OnPointer(const SPointerRecord& pointer);
  bool OnWheel(const SWheelRecord& wheel);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);
  bool OwnsHitTest() const { return (m_flags & kHitByChoices) != 0; }
  bool HitTest(LONG x, LONG y) const;

 private:
  bool IsChoice(LONG index) const { return index >= 0 && index < m_count; }

  DWORD m_flags;
  LONG m_selected;
  LONG m_count;
  Choice* m_choices;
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

class CScrollBarForm : public CPressForm {
 public:
  // States 5 to 7 after the shared states 0 to 4.
  enum : LONG {
    kDragging = 5,       // dragging the thumb
    kDragSuspended = 6,  // the pointer far from the track while dragging
    kKeyStepping = 7,    // stepping by keys
  };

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
  ~CScrollBarForm() override;

  // Takes the flags, binds the form and lays out the default parts over the
  // item; false ("error") for a null item or parameter or a negative length.
  bool Create(CItem* item, const SScrollBarCreateInfo* info);
  void SetFlags(DWORD flags) { m_flags = flags; }
  DWORD GetFlags() const { return m_flags; }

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
  bool OnPointer(const SPointerRecord& pointer);
  bool OnWheel(const SWheelRecord& wheel);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);
  bool OwnsHitTest() const { return (m_flags & kHitByParts) != 0; }
  bool HitTest(LONG x, LONG y) const;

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
  void NotifyPosition();
  // The end of a press on a part: the press ends and the hover part becomes
  // current (press-again or not).
  void EndPartPress(bool pressAgain);
  LONG PartAt(LONG x, LONG y) const;

  DWORD m_flags;
  LONG m_steps;
  LONG m_page;
  LONG m_position;
  LONG m_travel;
  LONG m_thumbLength;
  LONG m_thumbOffset;
  LONG m_minThumb;
  SScrollRect m_parts[3];  // x, y, width, height: 0 decrement, 1 increment, 2 track
  SScrollRect m_hit[5];    // absolute left, top, right, bottom of parts 0..4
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

class CEditBoxForm : public CFormBase {
 public:
  enum State : LONG {
    kIdle = 0,       // after creation
    kFocusLeft = 1,  // the focus has left
    kFocused = 2,
    kEditing = 3,  // the caret shows and the input method editor is on
  };

  CEditBoxForm();
  ~CEditBoxForm() override;

  // Binds the form; the create parameter is not used.
  bool Create(CItem* item, const void* unused);
  bool OnActions(const SActionRecord& actions);
  bool OnPointer(const SPointerRecord& pointer);
  void OnFocusLeaving();
  void OnFocusArriving(bool byPointer);

 private:
  void EndEditing();

  LONG m_lastX;
  LONG m_lastY;
};

}  // namespace GsUIF
