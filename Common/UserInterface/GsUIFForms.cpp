// What the widget forms share: the owning item, the notices to its parent, and
// for Radio and ScrollBar the states 0 to 4 of a current index and a press on it.
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Guard.h"

namespace GsUIF {

// --- CFormBase -------------------------------------------------------------------

CFormBase::~CFormBase() {}

bool CFormBase::Bind(CItem* item) {
  KP_FAIL_IF(item == nullptr, false);
  m_item = item;
  return true;
}

DWORD CFormBase::Notify(DWORD code) {
  SNotice notice = {code, m_item};
  return m_item->SendToParent(kMsgNotify, &notice);
}

void CFormBase::NotifyIndex(DWORD code, LONG index, bool byPointer) {
  SIndexNotice notice = {code, m_item, index, byPointer ? 1 : 0};
  m_item->SendToParent(kMsgNotify, &notice);
}

void CFormBase::EndPress() {
  m_item->ReleaseCapture();
  m_item->RequestPointerUpdate();
}

// --- CPressForm ------------------------------------------------------------------

bool CFormBase::SetState(LONG state) {
  KP_FAIL_IF(state < 0 || state > m_lastState, false);
  m_state = state;
  return true;
}

void CPressForm::TrackPress(DWORD pressedCode, DWORD leftCode) {
  const bool on = m_hover == m_current;
  if (m_state != (on ? kPressedOff : kPressedOn)) return;
  NotifyIndex(on ? pressedCode : leftCode, m_current, true);
  SetState(on ? kPressedOn : kPressedOff);
}

void CPressForm::LeaveFocus(bool currentIsReal, DWORD stopCode) {
  if (currentIsReal) NotifyIndex(stopCode, m_current, false);
  m_current = -1;
  m_hover = -1;
  SetState(kFocused);
  Notify(kNoticeFocusLeft);
}

void CPressForm::ArriveFocus(bool byPointer) {
  m_current = -1;
  m_hover = -1;
  SetState(kFocused);
  Notify(byPointer ? kNoticeFocusedByPointer : kNoticeFocusedByKeys);
}

}  // namespace GsUIF
