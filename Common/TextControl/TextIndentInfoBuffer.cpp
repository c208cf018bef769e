/*
 * Passes one stored indent point to the text field and returns its failure.
 */
#include "Common/TextControl/TextIndentInfoBuffer.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT STextIndentTraits::Apply(CTextField* field, const Fields& e) {
  KP_RETURN_IF_FAILED(field->AddIndent(&e));
  return S_OK;
}
