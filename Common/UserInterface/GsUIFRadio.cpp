// Class "Radio": one focusable item holding a group of choices, each a
// rectangle inside it; a current choice (under the pointer or reached by
// keys), a selected choice and a press cycle, reported to the parent.
#include <algorithm>
#include <new>

#include "Common/DirectGraphics/VFS.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Log.h"

namespace GsUIF {

namespace {

bool PointInRect(LONG x, LONG y, const CRadioButtonForm::Choice& c) {
  return IsPointInVirtualRect(GetInputLetterboxView(), x, y, c.left, c.top,
                              static_cast<UINT>(std::max<LONG>(0, c.right - c.left)),
                              static_cast<UINT>(std::max<LONG>(0, c.bottom - c.top)));
}

}  // namespace

CRadioButtonForm::CRadioButtonForm()
    : m_item(nullptr),
      m_flags(0),
      m_hover(-1),
      m_current(-1),
      m_selected(-1),
      m_state(0),
      m_count(0),
      m_choices(nullptr),
      m_lastX(0),
      m_lastY(0) {}

CRadioButtonForm::~CRadioButtonForm() { delete[] m_choices; }

bool CRadioButtonForm::Build(CItem* item, const SRadioCreateInfo& info) {
  if (item == nullptr || info.count < 2) {
    LOG_ERROR_HERE();
    return false;
  }
  if (info.choices == nullptr) {
    LOG_ERROR("no imp.");
    LOG_ERROR_HERE();
    return false;
  }
  m_choices = new (std::nothrow) Choice[info.count];
  if (m_choices == nullptr) {
    LOG_ERROR_HERE();
    return false;
  }
  m_item = item;
  m_flags = info.flags;
  m_count = info.count;
  for (LONG i = 0; i < m_count; ++i) {
    const SRadioChoice& c = info.choices[i];
    m_choices[i].flags = c.flags;
    m_choices[i].left = item->GetAbsoluteX() + c.x;
    m_choices[i].top = item->GetAbsoluteY() + c.y;
    m_choices[i].right = m_choices[i].left + c.width;
    m_choices[i].bottom = m_choices[i].top + c.height;
  }
  return true;
}

bool CRadioButtonForm::SetState(LONG state) {
  if (state < 0 || state > 4) {
    LOG_ERROR_HERE();
    return false;
  }
  m_state = state;
  return true;
}

const CRadioButtonForm::Choice* CRadioButtonForm::GetChoice(LONG index) const {
  return IsChoice(index) ? &m_choices[index] : nullptr;
}

void CRadioButtonForm::Notify(DWORD code) {
  SNotice notice = {code, m_item};
  m_item->SendToParent(kMsgNotify, &notice);
}

void CRadioButtonForm::NotifyChoice(DWORD code, LONG index, bool byPointer) {
  SIndexNotice notice = {code, m_item, index, byPointer ? 1 : 0};
  m_item->SendToParent(kMsgNotify, &notice);
}

void CRadioButtonForm::SetCurrent(LONG index, bool pressAgain, bool byKey) {
  if (index == m_current || (!IsChoice(index) && !IsChoice(m_current))) {
    if (IsChoice(index) && pressAgain && !byKey) {
      NotifyChoice(kNoticeChoiceCurrent, index, true);
      SetState(2);
    }
    return;
  }
  if (IsChoice(m_current)) NotifyChoice(kNoticeChoiceNotCurrent, m_current, !byKey);
  if (IsChoice(index)) {
    NotifyChoice(kNoticeChoiceCurrent, index, !byKey);
    m_current = index;
  } else {
    m_current = -1;
  }
  if (!byKey) SetState(IsChoice(m_current) ? 2 : 1);
}

bool CRadioButtonForm::Step(bool forward) {
  LONG index = m_current;
  for (LONG tries = 0; tries < m_count; ++tries) {
    if (forward)
      index = IsChoice(index) ? (index + 1) % m_count : 0;
    else
      index = IsChoice(index) ? (index - 1 + m_count) % m_count : m_count - 1;
    if ((m_choices[index].flags & 0x1) != 0) continue;
    SetCurrent(index, true, true);
    NotifyChoice(kNoticeChoiceCurrent, index, false);
    return true;
  }
  return false;
}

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
    case 0: return true;
    case 1: return KeyMove(actions);
    case 2:
      if (KeyMove(actions)) return true;
      if (!IsChoice(m_current)) return false;
      if ((actions.pressed & kInputLeftClick) != 0) {
        NotifyChoice(kNoticeChoicePressed, m_current, true);
        m_item->SetCapture();
        SetState(3);
        return true;
      }
      if ((actions.pressed & kInputDecide) != 0 && m_current != m_selected) {
        m_selected = m_current;
        NotifyChoice(kNoticeChoiceDecided, m_current, false);
      }
      return false;
    case 3:
      if ((actions.held & kInputLeftClick) == 0) {
        if (m_current != m_selected) {
          m_selected = m_current;
          NotifyChoice(kNoticeChoiceClicked, m_current, true);
        }
        m_item->ReleaseCapture();
        m_item->RequestPointerUpdate();
        SetCurrent(m_hover, true, false);
      }
      return true;
    case 4:
      if ((actions.held & kInputLeftClick) == 0) {
        // The press is cancelled: the choice stops being current once.
        if (IsChoice(m_current)) NotifyChoice(kNoticeChoiceNotCurrent, m_current, true);
        m_current = -1;
        m_item->ReleaseCapture();
        m_item->RequestPointerUpdate();
        SetCurrent(m_hover, false, false);
      }
      return true;
    default: return false;
  }
}

void CRadioButtonForm::OnPointer(const SPointerRecord& pointer) {
  m_hover = -1;
  for (LONG i = 0; i < m_count; ++i) {
    if ((m_choices[i].flags & 0x1) == 0 && PointInRect(pointer.x, pointer.y, m_choices[i])) {
      m_hover = i;
      break;
    }
  }
  m_lastX = pointer.x;
  m_lastY = pointer.y;
  switch (m_state) {
    case 1:
    case 2: SetCurrent(m_hover, false, false); break;
    case 3:
      if (m_hover != m_current) {
        NotifyChoice(kNoticeChoiceLeft, m_current, true);
        SetState(4);
      }
      break;
    case 4:
      if (m_hover == m_current) {
        NotifyChoice(kNoticeChoicePressed, m_current, true);
        SetState(3);
      }
      break;
    default: break;
  }
}

bool CRadioButtonForm::OnWheel(const SWheelRecord& wheel) {
  if ((m_state != 1 && m_state != 2) || (m_flags & kWheel) == 0) return false;
  bool stepped = false;
  const bool forward = wheel.notches < 0;
  const LONG count = wheel.notches < 0 ? -wheel.notches : wheel.notches;
  for (LONG i = 0; i < count; ++i) stepped = Step(forward) || stepped;
  return stepped;
}

void CRadioButtonForm::OnFocusLeaving() {
  if (IsChoice(m_current)) NotifyChoice(kNoticeChoiceNotCurrent, m_current, false);
  m_current = -1;
  m_hover = -1;
  SetState(1);
  Notify(kNoticeFocusLeft);
}

void CRadioButtonForm::OnFocusArriving(bool byPointer) {
  m_current = -1;
  m_hover = -1;
  SetState(1);
  if (byPointer) {
    Notify(kNoticeFocusedByPointer);
  } else {
    Notify(kNoticeFocusedByKeys);
    m_current = IsChoice(m_selected) ? m_selected : 0;
    SetState(2);
  }
}

bool CRadioButtonForm::HitTest(LONG x, LONG y) const {
  for (LONG i = 0; i < m_count; ++i)
    if (PointInRect(x, y, m_choices[i])) return true;
  return false;
}

DWORD RadioItemProc(CItem* item, DWORD message, void* param, void* formData) {
  auto* form = static_cast<CRadioButtonForm*>(formData);
  switch (message) {
    case kMsgCreate: {
      if (item == nullptr || param == nullptr) {
        LOG_ERROR_HERE();
        return 0;
      }
      form = new (std::nothrow) CRadioButtonForm();
      if (form == nullptr || !form->Build(item, *static_cast<const SRadioCreateInfo*>(param))) {
        LOG_ERROR_HERE();
        delete form;
        return 0;
      }
      item->SetFormData(form);
      return 1;
    }
    case kMsgDestroy:
      delete form;
      if (item != nullptr) item->SetFormData(nullptr);
      return 0;
    default: break;
  }
  if (form == nullptr) return DefItemProc(item, message, param, formData);
  switch (message) {
    case kMsgActions:
      if (param != nullptr && !form->OnActions(*static_cast<const SActionRecord*>(param)))
        DefItemProc(item, message, param, formData);
      return 0;
    case kMsgPointer:
      if (param != nullptr) form->OnPointer(*static_cast<const SPointerRecord*>(param));
      return 0;
    case kMsgWheel:
      if (param != nullptr && !form->OnWheel(*static_cast<const SWheelRecord*>(param)))
        DefItemProc(item, message, param, formData);
      return 0;
    case kMsgFocusLeaving: form->OnFocusLeaving(); return 0;
    case kMsgFocusArriving: {
      const auto* arriving = static_cast<const SFocusArrivingRecord*>(param);
      form->OnFocusArriving(arriving != nullptr && arriving->byPointer != 0);
      return 0;
    }
    case kMsgHitTest: {
      const auto* point = static_cast<const SHitTestRecord*>(param);
      if (point != nullptr && (form->GetFlags() & CRadioButtonForm::kHitByChoices) != 0)
        return form->HitTest(point->x, point->y) ? 1 : 0;
      return DefItemProc(item, message, param, formData);
    }
    default: return DefItemProc(item, message, param, formData);
  }
}

}  // namespace GsUIF
