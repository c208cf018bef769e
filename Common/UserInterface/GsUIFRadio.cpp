// Class "Radio": one focusable item holding a group of choices, each a
// rectangle inside it; a current choice (under the pointer or reached by
// keys), a selected choice and a press cycle, reported to the parent.
#include <algorithm>
#include <new>

#include "Common/DirectGraphics/VFS.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace GsUIF {

namespace {

// Choices store edges, so the size is derived here. Inverted edges count as size zero instead of
// wrapping in the cast to UINT.
bool PointInRect(LONG x, LONG y, const CRadioButtonForm::Choice& c) {
  return IsPointInVirtualRect(GetInputLetterboxView(), x, y, c.left, c.top,
                              static_cast<UINT>(std::max<LONG>(0, c.right - c.left)),
                              static_cast<UINT>(std::max<LONG>(0, c.bottom - c.top)));
}

}  // namespace

CRadioButtonForm::CRadioButtonForm()
    : CPressForm(kPressedOff, -1), m_flags(0), m_selected(-1), m_count(0), m_choices(nullptr) {}

// m_choices may still be null if Create failed early; delete[] accepts that.
CRadioButtonForm::~CRadioButtonForm() { delete[] m_choices; }

// Fewer than two choices are refused, which also rejects zero and negative counts before the
// allocation.
bool CRadioButtonForm::Create(CItem* item, const SRadioCreateInfo* info) {
  KP_FAIL_IF(item == nullptr || info == nullptr || info->count < 2, false);
  if (info->choices == nullptr) {
    LOG_ERROR("no imp.");
    LOG_ERROR_HERE();
    return false;
  }
  m_choices = new (std::nothrow) Choice[info->count];
  // If Bind fails, the array stays with the form until the destructor, and m_count is still 0, so
  // no loop touches its unfilled entries.
  KP_FAIL_IF(m_choices == nullptr || !Bind(item), false);
  m_flags = info->flags;
  m_count = info->count;
  for (LONG i = 0; i < m_count; ++i) {
    const SRadioChoice& c = info->choices[i];
    m_choices[i].flags = c.flags;
    // Choices are given relative to the item but kept as absolute edges: an item at x 100 with a
    // choice at x 10 and width 30 gives left 110 and right 140.
    m_choices[i].left = item->GetAbsoluteX() + c.x;
    m_choices[i].top = item->GetAbsoluteY() + c.y;
    m_choices[i].right = m_choices[i].left + c.width;
    m_choices[i].bottom = m_choices[i].top + c.height;
  }
  return true;
}

// The pointer refers to the form's own array and is valid only as long as the form lives.
const CRadioButtonForm::Choice* CRadioButtonForm::GetChoice(LONG index) const {
  return IsChoice(index) ? &m_choices[index] : nullptr;
}

// Moves the current choice and reports it: the old one is announced as left before the new one is
// announced as current. Key moves leave m_state alone, while pointer moves set it to match the
// result.
void CRadioButtonForm::SetCurrent(LONG index, bool pressAgain, bool byKey) {
  if (index == m_current || (!IsChoice(index) && !IsChoice(m_current))) {
    // After a click the pointer may still be on the same choice. pressAgain then repeats the
    // notice and returns the form from the press to kCurrent.
    if (IsChoice(index) && pressAgain && !byKey) {
      NotifyIndex(kNoticeChoiceCurrent, index, true);
      SetState(kCurrent);
    }
    return;
  }
  if (IsChoice(m_current)) NotifyIndex(kNoticeChoiceNotCurrent, m_current, !byKey);
  if (IsChoice(index)) {
    NotifyIndex(kNoticeChoiceCurrent, index, !byKey);
    m_current = index;
  } else {
    m_current = -1;
  }
  if (!byKey) SetState(IsChoice(m_current) ? kCurrent : kFocused);
}

// Steps round the ring and skips choices with flag bit 0 set. With 4 choices, forward from 3 gives
// (3 + 1) % 4 = 0 and back from 0 gives (0 - 1 + 4) % 4 = 3. Without a current choice it starts at
// the first or last one. The try limit ends the loop when all are skipped.
bool CRadioButtonForm::Step(bool forward) {
  LONG index = m_current;
  for (LONG tries = 0; tries < m_count; ++tries) {
    if (forward)
      index = IsChoice(index) ? (index + 1) % m_count : 0;
    else
      index = IsChoice(index) ? (index - 1 + m_count) % m_count : m_count - 1;
    if ((m_choices[index].flags & 0x1) != 0) continue;
    SetCurrent(index, true, true);
    // Also covers a walk that came back to where it started, for which SetCurrent sends nothing on
    // a key move.
    NotifyIndex(kNoticeChoiceCurrent, index, false);
    return true;
  }
  return false;
}

// Up wins over Down and Left over Right when both repeat, and the vertical pair is tried before
// the horizontal one.
bool CRadioButtonForm::KeyMove(const SActionRecord& actions) {
  const DWORD keys = actions.repeat;
  if ((m_flags & kUpDownKeys) != 0 && (keys & (kInputUp | kInputDown)) != 0)
    return Step((keys & kInputUp) == 0);
  if ((m_flags & kLeftRightKeys) != 0 && (keys & (kInputLeft | kInputRight)) != 0)
    return Step((keys & kInputLeft) == 0);
  return false;
}

bool CRadioButtonForm::OnActions(const SActionRecord& actions) {
  switch (m_state) {
    case kUnfocused: return true;
    case kFocused: return KeyMove(actions);
    case kCurrent:
      if (KeyMove(actions)) return true;
      if (!IsChoice(m_current)) return false;
      // A press needs a fresh click, not just a held button. Capture is taken before the state
      // changes to kPressedOn.
      if ((actions.pressed & kInputLeftClick) != 0) {
        NotifyIndex(kNoticeChoicePressed, m_current, true);
        m_item->SetCapture();
        SetState(kPressedOn);
        return true;
      }
      if ((actions.pressed & kInputDecide) != 0 && m_current != m_selected) {
        m_selected = m_current;
        NotifyIndex(kNoticeChoiceDecided, m_current, false);
      }
      return false;
    case kPressedOn:
      if ((actions.held & kInputLeftClick) == 0) {
        // Clicking the choice that is already selected ends the press without a clicked notice.
        if (m_current != m_selected) {
          m_selected = m_current;
          NotifyIndex(kNoticeChoiceClicked, m_current, true);
        }
        EndPress();
        SetCurrent(m_hover, true, false);
      }
      return true;
    case kPressedOff:
      if ((actions.held & kInputLeftClick) == 0) {
        // The press is cancelled: the choice stops being current once.
        if (IsChoice(m_current)) NotifyIndex(kNoticeChoiceNotCurrent, m_current, true);
        // Cleared before SetCurrent runs, which would otherwise announce the same choice as left a
        // second time.
        m_current = -1;
        EndPress();
        SetCurrent(m_hover, false, false);
      }
      return true;
    default: return false;
  }
}

// Where choices overlap, the lowest index wins. During a press only m_hover follows the pointer;
// the release code in OnActions uses it to pick the next current choice.
bool CRadioButtonForm::OnPointer(const SPointerRecord& pointer) {
  m_hover = -1;
  for (LONG i = 0; i < m_count; ++i) {
    if ((m_choices[i].flags & 0x1) == 0 && PointInRect(pointer.x, pointer.y, m_choices[i])) {
      m_hover = i;
      break;
    }
  }
  m_lastX = pointer.x;
  m_lastY = pointer.y;
  if (m_state == kFocused || m_state == kCurrent)
    SetCurrent(m_hover, false, false);
  else
    TrackPress(kNoticeChoicePressed, kNoticeChoiceLeft);
  return true;
}

bool CRadioButtonForm::OnWheel(const SWheelRecord& wheel) {
  if ((m_state != kFocused && m_state != kCurrent) || (m_flags & kWheel) == 0) return false;
  bool stepped = false;
  const bool forward = wheel.notches < 0;
  const LONG count = wheel.notches < 0 ? -wheel.notches : wheel.notches;
  // Step stands first in the expression so that it runs for each notch even after an earlier
  // success. Notches of -2 mean two steps forward.
  for (LONG i = 0; i < count; ++i) stepped = Step(forward) || stepped;
  return stepped;
}

void CRadioButtonForm::OnFocusLeaving() {
  LeaveFocus(IsChoice(m_current), kNoticeChoiceNotCurrent);
}

void CRadioButtonForm::OnFocusArriving(bool byPointer) {
  ArriveFocus(byPointer);
  if (!byPointer) {
    // Keyboard focus has no pointer position to go by, so it starts at the selected choice, or at
    // the first if none is selected.
    m_current = IsChoice(m_selected) ? m_selected : 0;
    SetState(kCurrent);
  }
}

// Choices with flag bit 0 set count here, unlike in OnPointer, so the item still covers them
// although they cannot become current.
bool CRadioButtonForm::HitTest(LONG x, LONG y) const {
  for (LONG i = 0; i < m_count; ++i)
    if (PointInRect(x, y, m_choices[i])) return true;
  return false;
}

// Supplies the form and create-info types; the message handling itself is in the shared
// FormItemProc.
DWORD RadioItemProc(CItem* item, DWORD message, void* param, void* formData) {
  return FormItemProc<CRadioButtonForm, SRadioCreateInfo>(item, message, param, formData);
}

}  // namespace GsUIF
