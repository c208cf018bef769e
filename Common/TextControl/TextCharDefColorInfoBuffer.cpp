#include "Common/TextControl/TextCharDefColorInfoBuffer.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Log.h"

HRESULT STextCharColourTraits::Apply(CTextField* field, const Fields& e) {
  const STextCharColour colour{e.line, e.column, e.colourId};
  const HRESULT hr = field->AddCharColour(&colour);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}
