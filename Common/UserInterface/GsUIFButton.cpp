// Class "Button": a four-state press cycle (idle, focused, pressed, pressed
// with the pointer outside) with notices to the parent; and class "Edit": a
// focusable item that shows the caret and enables the input method editor
// while editing.
#include <new>

#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Log.h"

namespace GsUIF {

// --- Button ---------------------------------------------------------------------

CButtonForm::CButtonForm()
    : CFormBase(kPressedOutside),
      m_pressWhileHeld(0),
      m_rightButton(0),
      m_handler(&CButtonForm::Idle) {}

CButtonForm::~CButtonForm() {}

bool CButtonForm::Create(CItem* item, const SButtonCreateInfo* options) {
  if (!Bind(item)) return false;
  if (options != nullptr) {
    m_pressWhileHeld = options->pressWhileHeld;
    m_rightButton = options->rightButton;
  }
  return true;
}

// Hides the base SetState so that state and handler change together. kHandlers is indexed by state
// number, so its order must match the enum; the base check refuses values outside 0 to 3 before
// the table is read, which leaves the old handler in place.
bool CButtonForm::SetState(LONG state) {
  static const Handler kHandlers[4] = {&CButtonForm::Idle, &CButtonForm::Focused,
                                       &CButtonForm::Pressed, &CButtonForm::PressedOutside};
  if (!CFormBase::SetState(state)) return false;
  m_handler = kHandlers[state];
  return true;
}

DWORD CButtonForm::ButtonMask() const {
  return m_rightButton != 0 ? (kInputLeftClick | kInputRightClick) : kInputLeftClick;
}

bool CButtonForm::OnActions(const SActionRecord& actions) { return (this->*m_handler)(actions); }

bool CButtonForm::Idle(const SActionRecord&) { return false; }

// Decide is tested before cancel and cancel before the mouse, so a frame with several presses
// gives one result. Returning false on a disabled item passes the actions on to the default
// procedure.
bool CButtonForm::Focused(const SActionRecord& actions) {
  const DWORD mask = ButtonMask();
  if ((actions.pressed & kInputDecide) != 0) {
    if (m_item->IsDisabled()) return false;
    Notify(kNoticeDecide);
    return true;
  }
  if ((actions.pressed & kInputCancel) != 0) {
    // Cancel also works on a disabled button; the parent's non-zero answer is what gives up the
    // focus.
    if (Notify(kNoticeCancel) != 0) m_item->KillFocus();
    return true;
  }
  if ((actions.pressed & mask) != 0 && m_pressWhileHeld == 0) {
    if (m_item->IsDisabled()) return false;
    Notify(kNoticePressBegan);
    SetState(kPressed);
    // While captured, CControl::Input no longer moves the focus by hit test but reports whether
    // the pointer is inside, which lets OnPointer follow the press out and back.
    m_item->SetCapture();
    return true;
  }
  // A held bit is enough here, and no capture is taken. When the mouse slides onto the button with
  // the left button down, Input focuses it and then sends the actions, so the press can begin in
  // that same frame.
  if ((actions.held & mask) != 0 && m_pressWhileHeld != 0) {
    if (m_item->IsDisabled()) return false;
    Notify(kNoticePressBegan);
    SetState(kPressed);
    return true;
  }
  return false;
}

bool CButtonForm::Pressed(const SActionRecord& actions) {
  // With m_rightButton set, both mouse buttons must be up: releasing the left while the right is
  // still down gives no click yet.
  if ((actions.held & ButtonMask()) != 0) return true;
  Notify(kNoticeClicked);
  SetState(kFocused);
  EndPress();
  return true;
}

bool CButtonForm::PressedOutside(const SActionRecord& actions) {
  // A release outside ends the press without kNoticeClicked.
  if ((actions.held & ButtonMask()) == 0) {
    m_item->KillFocus();
    m_item->RequestPointerUpdate();
  }
  return true;
}

// Input sends inside as 0 only during a capture. Coming back sends kNoticePressBegan again, so the
// parent can receive it several times for one click.
bool CButtonForm::OnPointer(const SPointerRecord& pointer) {
  if (m_state == kPressed && pointer.inside == 0) {
    SetState(kPressedOutside);
    Notify(kNoticePointerLeftPress);
    return true;
  }
  if (m_state == kPressedOutside && pointer.inside != 0) {
    SetState(kPressed);
    Notify(kNoticePressBegan);
    return true;
  }
  return false;
}

void CButtonForm::OnFocusLeaving() {
  SetState(kIdle);
  Notify(kNoticeFocusLeft);
}

void CButtonForm::OnFocusArriving(bool byPointer) {
  SetState(kFocused);
  Notify(byPointer ? kNoticeFocusedByPointer : kNoticeFocusedByKeys);
}

DWORD ButtonItemProc(CItem* item, DWORD message, void* param, void* formData) {
  return FormItemProc<CButtonForm, SButtonCreateInfo>(item, message, param, formData);
}

// --- Edit box ---------------------------------------------------------------------

namespace {
SEditSystemHooks g_editHooks = {nullptr, nullptr, nullptr};
}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null clears them, and
// the edit boxes then skip those steps.
void SetEditSystemHooks(const SEditSystemHooks* hooks) {
  g_editHooks = hooks != nullptr ? *hooks : SEditSystemHooks{nullptr, nullptr, nullptr};
}

CEditBoxForm::CEditBoxForm() : CFormBase(kEditing), m_lastX(0), m_lastY(0) {}

CEditBoxForm::~CEditBoxForm() {}

bool CEditBoxForm::Create(CItem* item, const void*) { return Bind(item); }

void CEditBoxForm::EndEditing() {
  // OnFocusLeaving comes here from any state, so destroyCaret can be called when no caret was
  // shown.
  if (g_editHooks.destroyCaret != nullptr) g_editHooks.destroyCaret();
  if (g_editHooks.enableIme != nullptr) g_editHooks.enableIme(false);
}

bool CEditBoxForm::OnActions(const SActionRecord& actions) {
  switch (m_state) {
    case kIdle: return true;
    case kFocused:
      if ((actions.pressed & (kInputLeftClick | kInputDecide)) == 0) return false;
      SetState(kEditing);
      if (g_editHooks.enableIme != nullptr) g_editHooks.enableIme(true);
      if (g_editHooks.showCaret != nullptr)
        g_editHooks.showCaret(m_item->GetAbsoluteX(), m_item->GetAbsoluteY(), 2,
                              m_item->GetHeight());
      // The capture keeps the focus on this item while the mouse moves over others.
      m_item->SetCapture();
      return true;
    case kEditing:
      if ((actions.pressed & (kInputLeftClick | kInputDecide | kInputCancel)) != 0) {
        EndEditing();
        m_item->ReleaseCapture();
      }
      return true;
    default: return false;
  }
}

bool CEditBoxForm::OnPointer(const SPointerRecord& pointer) {
  m_lastX = pointer.x;
  m_lastY = pointer.y;
  return m_state == kIdle;
}

void CEditBoxForm::OnFocusLeaving() {
  // The caret and the input method editor are turned off before the parent hears that the focus
  // left.
  EndEditing();
  SetState(kFocusLeft);
  Notify(kNoticeFocusLeft);
}

void CEditBoxForm::OnFocusArriving(bool byPointer) {
  SetState(kFocused);
  Notify(byPointer ? kNoticeFocusedByPointer : kNoticeFocusedByKeys);
}

DWORD EditItemProc(CItem* item, DWORD message, void* param, void* formData) {
  return FormItemProc<CEditBoxForm, void>(item, message, param, formData);
}

}  // namespace GsUIF
