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
    : m_item(nullptr),
      m_pressWhileHeld(0),
      m_rightButton(0),
      m_state(kIdle),
      m_handler(&CButtonForm::Idle) {}

CButtonForm::~CButtonForm() {}

bool CButtonForm::Bind(CItem* item) {
  if (item == nullptr) {
    LOG_ERROR_HERE();
    return false;
  }
  m_item = item;
  return true;
}

bool CButtonForm::SetState(LONG state) {
  static const Handler kHandlers[4] = {&CButtonForm::Idle, &CButtonForm::Focused,
                                       &CButtonForm::Pressed, &CButtonForm::PressedOutside};
  if (state < 0 || state > 3) {
    LOG_ERROR_HERE();
    return false;
  }
  m_state = state;
  m_handler = kHandlers[state];
  return true;
}

DWORD CButtonForm::ButtonMask() const {
  return m_rightButton != 0 ? (kInputLeftClick | kInputRightClick) : kInputLeftClick;
}

DWORD CButtonForm::Notify(DWORD code) {
  SNotice notice = {code, m_item};
  return m_item->SendToParent(kMsgNotify, &notice);
}

bool CButtonForm::OnActions(const SActionRecord& actions) { return (this->*m_handler)(actions); }

bool CButtonForm::Idle(const SActionRecord&) { return false; }

bool CButtonForm::Focused(const SActionRecord& actions) {
  const DWORD mask = ButtonMask();
  if ((actions.pressed & kInputDecide) != 0) {
    if (m_item->IsDisabled()) return false;
    Notify(kNoticeDecide);
    return true;
  }
  if ((actions.pressed & kInputCancel) != 0) {
    if (Notify(kNoticeCancel) != 0) m_item->KillFocus();
    return true;
  }
  if ((actions.pressed & mask) != 0 && m_pressWhileHeld == 0) {
    if (m_item->IsDisabled()) return false;
    Notify(kNoticePressBegan);
    SetState(kPressed);
    m_item->SetCapture();
    return true;
  }
  if ((actions.held & mask) != 0 && m_pressWhileHeld != 0) {
    if (m_item->IsDisabled()) return false;
    Notify(kNoticePressBegan);
    SetState(kPressed);
    return true;
  }
  return false;
}

bool CButtonForm::Pressed(const SActionRecord& actions) {
  if ((actions.held & ButtonMask()) != 0) return true;
  Notify(kNoticeClicked);
  SetState(kFocused);
  m_item->ReleaseCapture();
  m_item->RequestPointerUpdate();
  return true;
}

bool CButtonForm::PressedOutside(const SActionRecord& actions) {
  if ((actions.held & ButtonMask()) == 0) {
    m_item->KillFocus();
    m_item->RequestPointerUpdate();
  }
  return true;
}

void CButtonForm::OnPointer(const SPointerRecord& pointer) {
  if (m_state == kPressed && pointer.inside == 0) {
    SetState(kPressedOutside);
    Notify(kNoticePointerLeftPress);
  } else if (m_state == kPressedOutside && pointer.inside != 0) {
    SetState(kPressed);
    Notify(kNoticePressBegan);
  }
}

DWORD ButtonItemProc(CItem* item, DWORD message, void* param, void* formData) {
  auto* form = static_cast<CButtonForm*>(formData);
  switch (message) {
    case kMsgCreate: {
      form = new (std::nothrow) CButtonForm();
      if (form == nullptr || !form->Bind(item)) {
        LOG_ERROR_HERE();
        delete form;
        return 0;
      }
      if (param != nullptr) {
        const auto* options = static_cast<const SButtonCreateInfo*>(param);
        form->m_pressWhileHeld = options->pressWhileHeld;
        form->m_rightButton = options->rightButton;
      }
      item->SetFormData(form);
      return 1;
    }
    case kMsgDestroy:
      delete form;
      if (item != nullptr) item->SetFormData(nullptr);
      return 0;
    case kMsgQuery: return 1;
    default: break;
  }
  if (form == nullptr) return DefItemProc(item, message, param, formData);
  switch (message) {
    case kMsgActions:
      if (param != nullptr && !form->OnActions(*static_cast<const SActionRecord*>(param)))
        DefItemProc(item, message, param, formData);
      return 0;
    case kMsgPointer: {
      const LONG state = form->GetState();
      const auto* pointer = static_cast<const SPointerRecord*>(param);
      if (pointer != nullptr && ((state == CButtonForm::kPressed && pointer->inside == 0) ||
                                 (state == CButtonForm::kPressedOutside && pointer->inside != 0)))
        form->OnPointer(*pointer);
      else
        DefItemProc(item, message, param, formData);
      return 0;
    }
    case kMsgFocusLeaving: {
      form->SetState(CButtonForm::kIdle);
      SNotice notice = {kNoticeFocusLeft, item};
      item->SendToParent(kMsgNotify, &notice);
      return 0;
    }
    case kMsgFocusArriving: {
      form->SetState(CButtonForm::kFocused);
      const auto* arriving = static_cast<const SFocusArrivingRecord*>(param);
      SNotice notice = {arriving != nullptr && arriving->byPointer != 0 ? kNoticeFocusedByPointer
                                                                        : kNoticeFocusedByKeys,
                        item};
      item->SendToParent(kMsgNotify, &notice);
      return 0;
    }
    default: return DefItemProc(item, message, param, formData);
  }
}

// --- Edit box ---------------------------------------------------------------------

namespace {
SEditSystemHooks g_editHooks = {nullptr, nullptr, nullptr};
}  // namespace

void SetEditSystemHooks(const SEditSystemHooks* hooks) {
  g_editHooks = hooks != nullptr ? *hooks : SEditSystemHooks{nullptr, nullptr, nullptr};
}

CEditBoxForm::CEditBoxForm() : m_item(nullptr), m_state(0), m_lastX(0), m_lastY(0) {}

CEditBoxForm::~CEditBoxForm() {}

bool CEditBoxForm::Bind(CItem* item) {
  if (item == nullptr) {
    LOG_ERROR_HERE();
    return false;
  }
  m_item = item;
  return true;
}

bool CEditBoxForm::SetState(LONG state) {
  if (state < 0 || state > 3) {
    LOG_ERROR_HERE();
    return false;
  }
  m_state = state;
  return true;
}

void CEditBoxForm::EndEditing() {
  if (g_editHooks.destroyCaret != nullptr) g_editHooks.destroyCaret();
  if (g_editHooks.enableIme != nullptr) g_editHooks.enableIme(false);
}

bool CEditBoxForm::OnActions(const SActionRecord& actions) {
  switch (m_state) {
    case 0: return true;
    case 2:
      if ((actions.pressed & (kInputLeftClick | kInputDecide)) == 0) return false;
      SetState(3);
      if (g_editHooks.enableIme != nullptr) g_editHooks.enableIme(true);
      if (g_editHooks.showCaret != nullptr)
        g_editHooks.showCaret(m_item->GetAbsoluteX(), m_item->GetAbsoluteY(), 2,
                              m_item->GetHeight());
      m_item->SetCapture();
      return true;
    case 3:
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
  return m_state == 0;
}

void CEditBoxForm::OnFocusLeaving() {
  EndEditing();
  SetState(1);
  SNotice notice = {kNoticeFocusLeft, m_item};
  m_item->SendToParent(kMsgNotify, &notice);
}

void CEditBoxForm::OnFocusArriving(bool byPointer) {
  SetState(2);
  SNotice notice = {byPointer ? kNoticeFocusedByPointer : kNoticeFocusedByKeys, m_item};
  m_item->SendToParent(kMsgNotify, &notice);
}

DWORD EditItemProc(CItem* item, DWORD message, void* param, void* formData) {
  auto* form = static_cast<CEditBoxForm*>(formData);
  switch (message) {
    case kMsgCreate: {
      form = new (std::nothrow) CEditBoxForm();
      if (form == nullptr || !form->Bind(item)) {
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
      if (param != nullptr && !form->OnPointer(*static_cast<const SPointerRecord*>(param)))
        DefItemProc(item, message, param, formData);
      return 0;
    case kMsgFocusLeaving: form->OnFocusLeaving(); return 0;
    case kMsgFocusArriving: {
      const auto* arriving = static_cast<const SFocusArrivingRecord*>(param);
      form->OnFocusArriving(arriving != nullptr && arriving->byPointer != 0);
      return 0;
    }
    default: return DefItemProc(item, message, param, formData);
  }
}

}  // namespace GsUIF
