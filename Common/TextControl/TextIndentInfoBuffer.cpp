#include "Common/TextControl/TextIndentInfoBuffer.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Log.h"

HRESULT STextIndentTraits::Apply(CTextField* field, const Fields& e) {
  const HRESULT hr = field->AddIndent(&e);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}
