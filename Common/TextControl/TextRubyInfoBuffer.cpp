/*
 * Turns ruby readings into stored entries and hands them to the text field. Make measures and
 * limits the text, then leaves the rest to FromView, which also takes entries that come with a
 * counted text. The base length alone decides whether an entry is a reading or a removal.
 */
#include "Common/TextControl/TextRubyInfoBuffer.h"

#include <cstring>

#include "Common/TextControl/TextField.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT STextRubyTraits::Make(const Info& info, Fields* out) {
  const size_t length = info.text ? std::strlen(info.text) : 0;
  KP_FAIL_IF_MSG(length > kTextInfoMaxPayload, E_INVALIDARG, "error : length=%zu", length);
  const View entry{info.key,        info.line,  info.column,
                   info.baseLength, info.flags, static_cast<DWORD>(length),
                   info.text,       false};
  return FromView(&entry, out);
}

HRESULT STextRubyTraits::FromView(const View* entry, Fields* out) {
  if (!entry || (entry->baseLength != 0 && !entry->text)) return LOG_HR(E_INVALIDARG);
  *out = Fields{entry->key,
                entry->line,
                entry->column,
                entry->baseLength,
                entry->flags,
                entry->baseLength != 0,
                {}};
  // With base length 0 a given text is ignored and the entry stays a removal.
  if (out->hasText) out->text.assign(entry->text, entry->textLength);
  return S_OK;
}

HRESULT STextRubyTraits::Apply(CTextField* field, const Fields& e, DWORD faceId, WORD size,
                               WORD weight, const STextCharStyle* style) {
  // Success, not failure, so that the buffer's loop goes on to the next entry.
  if (!e.hasText) return S_OK;
  // FromView sets no limit on the text length, so entries that did not pass through Make are
  // checked here.
  KP_FAIL_IF(e.text.size() > kTextInfoMaxPayload, E_FAIL);
  STextRubyDesc desc{e.line,
                     e.column,
                     e.baseLength,
                     static_cast<DWORD>(e.flags) | TEXT_RUBY_RESTYLE,
                     e.text.c_str(),
                     faceId,
                     size,
                     weight,
                     style ? *style : STextCharStyle{}};
  KP_RETURN_IF_FAILED(field->AddRuby(&desc));
  return S_OK;
}
