#include "Common/SystemOption/SettingListProp.h"

#include "Lib/app/Guard.h"

namespace {

bool DefaultCallback(HWND, INT_PTR, void*) { return true; }

constexpr DWORD kMinRecordSize = 28;
constexpr INT_PTR kDialogFailed = -1;

// The frame dialog of the least form: no template can be shown, so a run
// ends as DialogBoxParamA does when it cannot create the dialog.
INT_PTR RunFrameDialog(HINSTANCE, HWND, CSettingListProp*) { return kDialogFailed; }

}  // namespace

CSettingListProp::CSettingListProp()
    : m_param{}, m_lastPage(-1) {
  m_param.onInit = m_param.onDestroy = m_param.onOk = m_param.onCancel = m_param.onReset =
      m_param.onPageShown = m_param.onPageLeave = &DefaultCallback;
}

CSettingListProp::~CSettingListProp() = default;

bool CSettingListProp::SetParam(const SSettingListPropParam* param) {
  KP_FAIL_IF(param == nullptr || param->recordSize < kMinRecordSize || param->pages == nullptr,
             false);
  m_param = *param;
  SettingSheetCallback* callbacks[] = {&m_param.onInit,   &m_param.onDestroy,
                                       &m_param.onOk,     &m_param.onCancel,
                                       &m_param.onReset,  &m_param.onPageShown,
                                       &m_param.onPageLeave};
  for (SettingSheetCallback* callback : callbacks)
    if (*callback == nullptr) *callback = &DefaultCallback;
  return true;
}

bool CSettingListProp::DoModal(HINSTANCE instance, HWND owner, bool* ok) {
  if (ok) *ok = false;
  const INT_PTR result = RunFrameDialog(instance, owner, this);
  KP_FAIL_IF(result == kDialogFailed, false);
  if (ok) *ok = result != 0;
  return true;
}
