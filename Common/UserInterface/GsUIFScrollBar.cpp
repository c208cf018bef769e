// Class "ScrollBar": a horizontal or vertical bar of five parts (increment
// and decrement arrows, thumb, page areas after and before the thumb) over an
// integer position within a number of steps and a page size.
#include <algorithm>
#include <cmath>
#include <new>

#include "Common/DirectGraphics/VFS.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace GsUIF {

namespace {

// Upper bound that SetSteps enforces; ScrollBarGetValue scales back when a range was cut to it.
constexpr LONG kMaxSteps = 30000;
// How far the pointer may stray from the track on each side before a drag is suspended.
constexpr LONG kNearTrack = 32;

// Halves go upwards for either sign: 2.5 gives 3 and -2.5 gives -2.
LONG RoundHalfUp(double v) { return static_cast<LONG>(std::floor(v + 0.5)); }

bool PointIn(LONG x, LONG y, LONG left, LONG top, LONG right, LONG bottom) {
  return IsPointInVirtualRect(GetInputLetterboxView(), x, y, left, top,
                              static_cast<UINT>(std::max<LONG>(0, right - left)),
                              static_cast<UINT>(std::max<LONG>(0, bottom - top)));
}

// Part numbers 0 to 4 index m_hit directly; anything else means that no part is meant.
bool IsPart(LONG part) { return part >= 0 && part <= 4; }

}  // namespace

// Part rectangles are kept as {x, y, width, height} in the left, top, right
// and bottom fields.
CScrollBarForm::CScrollBarForm()
    : CPressForm(kKeyStepping, kNoPart),
      m_flags(0),
      m_steps(1),
      m_page(1),
      m_position(0),
      m_travel(0),
      m_thumbLength(0),
      m_thumbOffset(0),
      m_minThumb(1),
      m_parts{{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}},
      m_hit{},
      m_anchorX(0),
      m_anchorY(0),
      m_dragStart(0),
      m_fixedThumb(0) {
  // Fills m_hit from the default parts, so the hit rectangles are consistent before an item is
  // bound.
  Refresh();
}

CScrollBarForm::~CScrollBarForm() {}

// Flags come first because SetGeometry lays the parts out along the axis they select. The thumb
// size comes last because it is clamped to the track length that SetGeometry has just set. A
// negative arrowLength is refused here, so it cannot be mistaken for the -1 that means keep the
// current one.
bool CScrollBarForm::Create(CItem* item, const SScrollBarCreateInfo* info) {
  KP_FAIL_IF(item == nullptr || info == nullptr || info->arrowLength < 0 || info->thumbLength < 0,
             false);
  SetFlags(info->flags);
  if (!Bind(item) || !SetGeometry(0, 0, item->GetWidth(), item->GetHeight(), info->arrowLength, -1))
    return false;
  if ((info->flags & kFixedThumb) != 0) SetThumbSize(info->thumbLength);
  return true;
}

LONG CScrollBarForm::TrackLength() const {
  return (m_flags & kVertical) != 0 ? m_parts[2].bottom : m_parts[2].right;
}

// With kStopAtPage the last page stays full: 100 steps and a page of 10 end at 90 instead of 100.
// SetSteps and SetPage keep the page within the steps, so the result is not negative.
LONG CScrollBarForm::PositionLimit() const {
  return (m_flags & kStopAtPage) != 0 ? m_steps - m_page : m_steps;
}

// Derives the thumb length and its travel from page, steps and track. It does not move the hit
// rectangles, so callers follow it with Layout.
void CScrollBarForm::UpdateMetrics() {
  const LONG length = TrackLength();
  if ((m_flags & kFixedThumb) != 0) {
    m_thumbLength = m_fixedThumb;
  } else {
    // The thumb covers the same share of the track as the page does of the steps: page 10 of 100
    // on a track of 200 gives 20, leaving a travel of 180. The product needs 64 bits, since a page
    // of 30000 times 65536 alone is beyond 32. m_steps is at least 1, so the division is defined.
    const int64_t proportional = ((static_cast<int64_t>(m_page) * 65536) * length / m_steps) >> 16;
    m_thumbLength = std::max<LONG>(m_minThumb, static_cast<LONG>(proportional));
  }
  m_travel = length - m_thumbLength;
  m_thumbOffset = RoundHalfUp(static_cast<double>(m_position) / m_steps * m_travel);
}

// Splits the track at the thumb into three touching areas, and must run after each change of thumb
// offset or length. With the track at 16, length 200, offset 45 and thumb 20, they span 16 to 61,
// 61 to 81 and 81 to 216. The arrows are left as they are.
void CScrollBarForm::Layout() {
  LONG x = m_parts[2].left;
  LONG y = m_parts[2].top;
  if (m_item != nullptr) {
    x += m_item->GetAbsoluteX();
    y += m_item->GetAbsoluteY();
  }
  const LONG length = TrackLength();
  if ((m_flags & kVertical) != 0) {
    const LONG thickness = m_parts[2].right;
    const LONG thumbTop = y + m_thumbOffset;
    const LONG thumbBottom = thumbTop + m_thumbLength;
    m_hit[kPageBefore] = {x, y, x + thickness, thumbTop};
    m_hit[kThumb] = {x, thumbTop, x + thickness, thumbBottom};
    m_hit[kPageAfter] = {x, thumbBottom, x + thickness, y + length};
  } else {
    const LONG thickness = m_parts[2].bottom;
    const LONG thumbLeft = x + m_thumbOffset;
    const LONG thumbRight = thumbLeft + m_thumbLength;
    m_hit[kPageBefore] = {x, y, thumbLeft, y + thickness};
    m_hit[kThumb] = {thumbLeft, y, thumbRight, y + thickness};
    m_hit[kPageAfter] = {thumbRight, y, x + length, y + thickness};
  }
}

// Full rebuild, including the arrows, for when the parts or the item's position have changed.
// m_parts holds sizes relative to the item, while m_hit holds absolute edges, which is what the
// lambda converts.
void CScrollBarForm::Refresh() {
  UpdateMetrics();
  const LONG dx = m_item != nullptr ? m_item->GetAbsoluteX() : 0;
  const LONG dy = m_item != nullptr ? m_item->GetAbsoluteY() : 0;
  auto area = [dx, dy](const SScrollRect& r) {
    return SScrollRect{r.left + dx, r.top + dy, r.left + dx + r.right, r.top + dy + r.bottom};
  };
  m_hit[kIncrement] = area(m_parts[1]);
  m_hit[kDecrement] = area(m_parts[0]);
  Layout();
}

bool CScrollBarForm::SetPartRect(DWORD index, const SScrollRect* rect) {
  KP_FAIL_IF(index > 2 || rect == nullptr, false);
  // Edges come in and sizes are stored; an inverted rectangle becomes empty. Refresh is what
  // carries the new part over into all of m_hit.
  m_parts[index] = {rect->left, rect->top, std::max<LONG>(0, rect->right - rect->left),
                    std::max<LONG>(0, rect->bottom - rect->top)};
  return true;
}

bool CScrollBarForm::GetPartRect(DWORD index, SScrollRect* rect) const {
  KP_FAIL_IF(index > 2 || rect == nullptr, false);
  const SScrollRect& p = m_parts[index];
  *rect = {p.left, p.top, p.left + p.right, p.top + p.bottom};
  return true;
}

// Places the arrows at both ends and the track between them. An arrowLength of -1 keeps the
// current arrow, and a trackLength of -1 fills what is left: height 200 with arrows of 16 puts a
// track of 168 at y + 16 and the second arrow at y + 184.
bool CScrollBarForm::SetGeometry(LONG x, LONG y, LONG width, LONG height, LONG arrowLength,
                                 LONG trackLength) {
  KP_FAIL_IF(width < 0 || height < 0, false);
  if ((m_flags & kVertical) != 0) {
    const LONG arrow = arrowLength != -1 ? arrowLength : m_parts[0].bottom;
    const LONG track = trackLength != -1 ? trackLength : std::max<LONG>(0, height - 2 * arrow);
    m_parts[0] = {x, y, width, arrow};
    m_parts[1] = {x, y + height - arrow, width, arrow};
    m_parts[2] = {x, y + arrow, width, track};
  } else {
    const LONG arrow = arrowLength != -1 ? arrowLength : m_parts[0].right;
    const LONG track = trackLength != -1 ? trackLength : std::max<LONG>(0, width - 2 * arrow);
    m_parts[0] = {x, y, arrow, height};
    m_parts[1] = {x + width - arrow, y, arrow, height};
    m_parts[2] = {x + arrow, y, track, height};
  }
  Refresh();
  return true;
}

void CScrollBarForm::GetTrackSize(LONG* length, LONG* thickness) const {
  const bool vertical = (m_flags & kVertical) != 0;
  // Either output may be null if the caller does not want it.
  if (length != nullptr) *length = TrackLength();
  if (thickness != nullptr) *thickness = vertical ? m_parts[2].right : m_parts[2].bottom;
}

// Scales the position to the travel: 45 of a limit of 90 over a travel of 180 puts the thumb at
// 90. The position is capped first because it may lie beyond the page limit, and a limit of 0
// keeps the thumb at the start.
void CScrollBarForm::ThumbFromPosition() {
  const LONG n = PositionLimit();
  m_thumbOffset =
      n == 0 ? 0 : RoundHalfUp(static_cast<double>(std::min(m_position, n)) / n * m_travel);
}

// The inverse of ThumbFromPosition: offset 90 of 180 with a limit of 90 gives 45. A thumb that
// fills the track has no travel and means position 0.
void CScrollBarForm::PositionFromThumb() {
  m_position = m_travel == 0
                   ? 0
                   : RoundHalfUp(static_cast<double>(m_thumbOffset) * PositionLimit() / m_travel);
}

// Moves and clamps the position, then redraws the thumb from it. It sends no notice; callers
// compare the position before and after so that hitting an end stays quiet.
void CScrollBarForm::MoveBy(LONG delta, bool pageLimited) {
  const LONG limit = pageLimited ? m_steps - m_page : m_steps;
  m_position = std::clamp<LONG>(m_position + delta, 0, std::max<LONG>(0, limit));
  ThumbFromPosition();
  Layout();
}

// The whole step range is accepted, even with kStopAtPage; only the thumb is then held at the page
// limit. No notice is sent.
void CScrollBarForm::SetPosition(LONG position) {
  m_position = std::clamp<LONG>(position, 0, m_steps);
  ThumbFromPosition();
  Layout();
}

// Here the thumb leads and the position follows. With snap the thumb then jumps to the rounded
// position: at travel 180 and limit 9, offset 50 gives 2.5, hence position 3 and offset 60.
// Without snap it stays at 50.
void CScrollBarForm::SetThumbOffset(LONG offset, bool snap) {
  m_thumbOffset = std::clamp<LONG>(offset, 0, std::max<LONG>(0, m_travel));
  PositionFromThumb();
  if (snap) ThumbFromPosition();
  Layout();
}

void CScrollBarForm::MoveThumbBy(LONG delta) { SetThumbOffset(m_thumbOffset + delta, false); }

void CScrollBarForm::SetSteps(LONG steps) {
  m_steps = std::clamp<LONG>(steps, 1, kMaxSteps);
  // Page and position must not exceed the new step count, and both are cut before UpdateMetrics
  // uses them.
  m_page = std::min(m_page, m_steps);
  m_position = std::min(m_position, m_steps);
  UpdateMetrics();
  Layout();
}

void CScrollBarForm::SetPage(LONG page) {
  m_page = page <= 0 ? 1 : std::min(page, m_steps);
  UpdateMetrics();
  Layout();
}

// The flag decides what the length means: the exact thumb length, which may be 0, or the smallest
// length a proportional thumb may shrink to, which is at least 1.
void CScrollBarForm::SetThumbSize(LONG length) {
  const LONG track = TrackLength();
  if ((m_flags & kFixedThumb) != 0)
    m_fixedThumb = std::clamp<LONG>(length, 0, std::max<LONG>(0, track));
  else
    m_minThumb = std::max<LONG>(1, std::min(length <= 0 ? 1 : length, track));
  UpdateMetrics();
  Layout();
}

void CScrollBarForm::NotifyPosition() {
  // The notice lives on the stack, so a receiver must not keep the pointer.
  SPositionNotice notice = {kNoticePosition, m_item, m_position};
  m_item->SendToParent(kMsgNotify, &notice);
}

// Moves the current part and reports it, with the release of the old part sent before the new one
// is announced. keepState marks the keyboard path, which sets its own state; silent drops the
// current notice where a pressed notice takes its place.
void CScrollBarForm::SetCurrentPart(LONG part, bool pressAgain, bool keepState, bool silent) {
  const bool byPointer = !keepState;
  if (part == m_current) {
    if (IsPart(part) && pressAgain && !keepState) {
      if (!silent) NotifyIndex(kNoticePartCurrent, part, byPointer);
      SetState(kCurrent);
    }
    return;
  }
  if (IsPart(m_current)) NotifyIndex(kNoticePartReleased, m_current, byPointer);
  if (!IsPart(part)) part = kNoPart;
  if (IsPart(part) && !silent) NotifyIndex(kNoticePartCurrent, part, byPointer);
  m_current = part;
  if (!keepState) SetState(IsPart(part) ? kCurrent : kFocused);
}

// One keyboard step. With fresh set only new key presses count, so a key already held when the bar
// becomes ready does not start stepping; without it repeats count too. Back wins if both
// directions are down.
bool CScrollBarForm::KeyStep(const SActionRecord& actions, bool fresh) {
  const DWORD keys = actions.pressed | (fresh ? 0 : actions.repeat);
  const bool vertical = (m_flags & kVertical) != 0;
  const DWORD back = vertical ? kInputUp : kInputLeft;
  const DWORD forward = vertical ? kInputDown : kInputRight;
  LONG delta;
  LONG part;
  if ((keys & back) != 0) {
    delta = -1;
    part = kDecrement;
  } else if ((keys & forward) != 0) {
    delta = 1;
    part = kIncrement;
  } else {
    return false;
  }
  // Holding the decide key turns a step into a page: with page 10, -1 becomes -10.
  if ((actions.held & kInputDecide) != 0) delta *= m_page;
  // Changing direction during a hold starts a new press, so the other arrow gets its own pressed
  // notice. On a plain repeat the part is already current and SetCurrentPart returns at once.
  if (m_current != part) fresh = true;
  SetCurrentPart(part, false, true, fresh);
  if (fresh) NotifyIndex(kNoticePartPressed, part, false);
  const LONG before = m_position;
  MoveBy(delta, (m_flags & kStopAtPage) != 0);
  if (m_position != before) NotifyPosition();
  // Entered even when the position could not move, so that letting the key go still sends the
  // release notice and gives up the capture.
  SetState(kKeyStepping);
  m_item->SetCapture();
  return true;
}

// Used for the first step of a press and for its repeats. Page areas stop at the last full page
// whatever the flags say; arrows do so only with kStopAtPage. The thumb is not stepped.
void CScrollBarForm::StepPart(LONG part, bool decideHeld) {
  const LONG before = m_position;
  const bool stopAtPage = (m_flags & kStopAtPage) != 0;
  const LONG arrow = decideHeld ? m_page : 1;
  switch (part) {
    case kIncrement: MoveBy(arrow, stopAtPage); break;
    case kDecrement: MoveBy(-arrow, stopAtPage); break;
    case kPageAfter: MoveBy(m_page, true); break;
    case kPageBefore: MoveBy(-m_page, true); break;
    default: return;
  }
  if (m_position != before) NotifyPosition();
}

void CScrollBarForm::Drag(LONG x, LONG y) {
  const SLetterboxView* view = GetInputLetterboxView();
  const bool vertical = (m_flags & kVertical) != 0;
  // Pointer distance is divided by the view scale to get the bar's units: 30 at scale 1.5 moves
  // the thumb by 20. It is measured from the anchor and added to m_dragStart, so rounding does not
  // build up from one move to the next.
  const double moved = vertical ? (y - m_anchorY) / view->scaleY : (x - m_anchorX) / view->scaleX;
  const LONG before = m_thumbOffset;
  SetThumbOffset(m_dragStart + static_cast<LONG>(moved), (m_flags & kSnapThumb) != 0);
  // Compares thumb offsets, so a notice can go out although the rounded position is the same.
  if (m_thumbOffset != before) NotifyPosition();
}

bool CScrollBarForm::NearTrack(LONG x, LONG y) const {
  LONG left = m_parts[2].left;
  LONG top = m_parts[2].top;
  if (m_item != nullptr) {
    left += m_item->GetAbsoluteX();
    top += m_item->GetAbsoluteY();
  }
  return PointIn(x, y, left - kNearTrack, top - kNearTrack, left + m_parts[2].right + kNearTrack,
                 top + m_parts[2].bottom + kNearTrack);
}

// The lowest part number wins where rectangles overlap. With kPageGrabsThumb a hit on either page
// area counts as the thumb, so a press there starts a drag instead of paging.
LONG CScrollBarForm::PartAt(LONG x, LONG y) const {
  for (LONG part = 0; part <= 4; ++part) {
    const SScrollRect& r = m_hit[part];
    if (!PointIn(x, y, r.left, r.top, r.right, r.bottom)) continue;
    if ((m_flags & kPageGrabsThumb) != 0 && (part == kPageAfter || part == kPageBefore))
      return kThumb;
    return part;
  }
  return kNoPart;
}

bool CScrollBarForm::HitTest(LONG x, LONG y) const {
  // Uses the exact part rectangles; the wider margin of NearTrack plays a role only in drags.
  for (const SScrollRect& r : m_hit)
    if (PointIn(x, y, r.left, r.top, r.right, r.bottom)) return true;
  return false;
}

bool CScrollBarForm::OnPointer(const SPointerRecord& pointer) {
  // Updated in all states, since the end of a press looks here for the part under the pointer.
  m_hover = PartAt(pointer.x, pointer.y);
  m_lastX = pointer.x;
  m_lastY = pointer.y;
  switch (m_state) {
    case kFocused:
    case kCurrent: SetCurrentPart(m_hover, false, false, false); break;
    case kPressedOn:
    case kPressedOff: TrackPress(kNoticePartPressed, kNoticePartLeft); break;
    case kDragging:
      if (NearTrack(pointer.x, pointer.y)) {
        Drag(pointer.x, pointer.y);
      } else {
        // Too far from the track, the thumb returns to where the drag began and the position
        // follows it. Anchor and start are kept, so coming back within the margin puts the thumb
        // at the pointer's place again.
        SetThumbOffset(m_dragStart, false);
        NotifyIndex(kNoticePartLeft, m_current, true);
        NotifyPosition();
        SetState(kDragSuspended);
      }
      break;
    case kDragSuspended:
      if (NearTrack(pointer.x, pointer.y)) {
        NotifyIndex(kNoticePartPressed, m_current, true);
        Drag(pointer.x, pointer.y);
        SetState(kDragging);
      }
      break;
    default: break;
  }
  return true;
}

bool CScrollBarForm::OnWheel(const SWheelRecord& wheel) {
  if (m_state != kFocused && m_state != kCurrent) return false;
  const LONG before = m_position;
  // Negative notches go forward: one notch of +1 with 3 lines moves by -3.
  MoveBy(-wheel.notches * wheel.linesPerNotch, (m_flags & kStopAtPage) != 0);
  if (m_position != before) NotifyPosition();
  return true;
}

// EndPress comes first because SetCurrentPart then picks the state that fits the part now under
// the pointer.
void CScrollBarForm::EndPartPress(bool pressAgain) {
  EndPress();
  SetCurrentPart(m_hover, pressAgain, false, false);
}

bool CScrollBarForm::OnActions(const SActionRecord& actions) {
  const bool released = (actions.held & kInputLeftClick) == 0;
  const bool decideHeld = (actions.held & kInputDecide) != 0;
  switch (m_state) {
    case kUnfocused: return true;
    case kFocused: return KeyStep(actions, true);
    case kCurrent: {
      // Keys are tried before the button, so a key step in the same record wins over a press.
      if (KeyStep(actions, true)) return true;
      if (!IsPart(m_current)) {
        SetState(kFocused);
        return false;
      }
      if (released) return false;
      NotifyIndex(kNoticePartPressed, m_current, true);
      LONG next;
      if (m_current == kThumb) {
        // Must be stored before Drag, which adds the pointer's distance to it.
        m_dragStart = m_thumbOffset;
        if ((m_flags & kPageGrabsThumb) != 0) {
          const SScrollRect& thumb = m_hit[kThumb];
          const SLetterboxView* view = GetInputLetterboxView();
          const LONG cx = thumb.left + (thumb.right - thumb.left) / 2;
          const LONG cy = thumb.top + (thumb.bottom - thumb.top) / 2;
          // Anchors the drag at the thumb's centre, converted to pointer coordinates, so the Drag
          // call below brings the centre to the pointer at once. In the other branch the anchor is
          // the pointer itself and the thumb does not jump.
          m_anchorX = view->x + static_cast<LONG>(cx * view->scaleX);
          m_anchorY = view->y + static_cast<LONG>(cy * view->scaleY);
          Drag(m_lastX, m_lastY);
        } else {
          m_anchorX = m_lastX;
          m_anchorY = m_lastY;
          // A move by 0 leaves the thumb in place but derives the position from its offset.
          MoveThumbBy(0);
          NotifyPosition();
        }
        next = kDragging;
      } else {
        // The first step happens on the press itself; the repeats come from kPressedOn while the
        // button is held.
        StepPart(m_current, decideHeld);
        next = kPressedOn;
      }
      m_item->SetCapture();
      SetState(next);
      return true;
    }
    case kPressedOn:
      if (released) {
        // If the pointer has left the pressed part, its release is reported before the press ends.
        if (m_hover != m_current) NotifyIndex(kNoticePartReleased, m_current, true);
        EndPartPress(true);
      } else if ((actions.repeat & kInputLeftClick) != 0) {
        StepPart(m_current, decideHeld);
      }
      return true;
    case kPressedOff:
      if (released) {
        NotifyIndex(kNoticePartReleased, m_current, true);
        EndPartPress(false);
      }
      return true;
    case kDragging:
    case kDragSuspended:
      if (released) {
        // A suspended drag has already been put back and reported in OnPointer, so only an active
        // one needs settling.
        if (m_state == kDragging) {
          MoveBy(0, false);  // the thumb settles on the position
          NotifyPosition();
        }
        if (m_hover != m_current) NotifyIndex(kNoticePartReleased, m_current, true);
        EndPartPress(true);
      }
      return true;
    case kKeyStepping: {
      // The result is not needed, because the held keys below decide when stepping ends.
      KeyStep(actions, false);
      const DWORD axis =
          (m_flags & kVertical) != 0 ? (kInputUp | kInputDown) : (kInputLeft | kInputRight);
      // Either key of the axis keeps the state alive, so switching from one arrow to the other
      // does not release the capture in between.
      if ((actions.held & axis) != 0) return true;
      NotifyIndex(kNoticePartReleased, m_current, false);
      m_item->ReleaseCapture();
      m_hover = -1;
      SetState(kCurrent);
      return true;
    }
    default: return false;
  }
}

// Passes on whether a part is current, along with the release notice that belongs to it.
void CScrollBarForm::OnFocusLeaving() { LeaveFocus(IsPart(m_current), kNoticePartReleased); }

void CScrollBarForm::OnFocusArriving(bool byPointer) { ArriveFocus(byPointer); }

// --- Range helpers -------------------------------------------------------------------

bool ScrollBarSetRange(CScrollBarForm* form, const SScrollRange* range) {
  KP_FAIL_IF(form == nullptr || range == nullptr || range->step == 0, false);
  // Steps go first because SetPage clamps to them. A range of 0 to 100 with step 5 gives 20 steps.
  form->SetSteps((range->maximum - range->minimum) / range->step);
  form->SetPage(range->page);
  return true;
}

bool ScrollBarSetValue(CScrollBarForm* form, const SScrollRange* range, LONG value) {
  KP_FAIL_IF(form == nullptr || range == nullptr || range->step == 0, false);
  // The upper bound is raised to at least the minimum because std::clamp requires ordered bounds;
  // an inverted range gives its minimum.
  value = std::clamp(value, range->minimum, std::max(range->minimum, range->maximum));
  // Division drops the remainder: value 37 with step 5 from 0 is position 7, which reads back as
  // 35.
  form->SetPosition((value - range->minimum) / range->step);
  return true;
}

LONG ScrollBarGetValue(const CScrollBarForm* form, const SScrollRange* range) {
  KP_FAIL_IF(form == nullptr || range == nullptr || range->step == 0, 0);
  const int64_t span = (range->maximum - range->minimum) / range->step;
  const int64_t steps = std::max<LONG>(1, form->GetSteps());
  // Scales by the range's own step count in case SetSteps has cut it: 0 to 60000 with step 1 is
  // held as 30000 steps, so position 15000 reads as 15000 * 60000 / 30000 = 30000. The product is
  // 64-bit because larger ranges would overflow 32.
  return static_cast<LONG>((form->GetPosition() * span / steps) * range->step + range->minimum);
}

// Ties the scroll bar's form and create-info types to the shared form procedure.
DWORD ScrollBarItemProc(CItem* item, DWORD message, void* param, void* formData) {
  return FormItemProc<CScrollBarForm, SScrollBarCreateInfo>(item, message, param, formData);
}

}  // namespace GsUIF
