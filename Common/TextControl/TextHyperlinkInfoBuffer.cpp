/*
 * Checks and copies a hyperlink when it is added, and later describes the stored copy to the text
 * field.
 */
#include "Common/TextControl/TextHyperlinkInfoBuffer.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
bool AcceptLink(const void*) { return true; }
}  // namespace

HRESULT STextHyperlinkTraits::Make(const Info& info, Fields* out) {
  if (info.payloadLength != 0 && !info.payload) return LOG_HR(E_INVALIDARG);
  KP_FAIL_IF_MSG(info.payloadLength > kTextInfoMaxPayload, E_INVALIDARG, "error : length=%u",
                 info.payloadLength);
  out->info = info;
  out->bytes.assign(info.payload, info.payload + info.payloadLength);
  // The copied info still points at the caller's payload; from here on it points at the entry's
  // own bytes.
  out->PointAtBytes();
  return S_OK;
}

HRESULT STextHyperlinkTraits::Apply(CTextField* field, const Fields& e) {
  // The link pointer refers to the entry itself, not to a copy.
  const STextHyperlinkDesc desc{e.info.line, e.info.column, e.info.length, &AcceptLink, &e.info};
  KP_RETURN_IF_FAILED(field->AddHyperlink(&desc));
  return S_OK;
}
