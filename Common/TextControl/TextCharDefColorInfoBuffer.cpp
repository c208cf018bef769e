/*
 * Passes one stored entry to the text field as a colour id at a line and column.
 */
#include "Common/TextControl/TextCharDefColorInfoBuffer.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT STextCharColourTraits::Apply(CTextField* field, const Fields& e) {
  const STextCharColour colour{e.line, e.column, e.colourId};
  KP_RETURN_IF_FAILED(field->AddCharColour(&colour));
  return S_OK;
}
