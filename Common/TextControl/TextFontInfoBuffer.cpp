/*
 * Turns one stored font change into a style run for the text field. STextFontTraits::Apply
 * resolves the size code first, then the text colour, then the shadow colour, and sets mask bits
 * only for the attributes that change. The resolvers report "unchanged" as size 0 or colour -1,
 * while an invalid code ends Apply before the field is called.
 */
#include "Common/TextControl/TextFontInfoBuffer.h"

#include "Common/TextControl/TextField.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
constexpr WORD kSizePercent[] = {25, 50, 75, 100, 150, 200, 300};
}  // namespace

bool ResolveFontSize(WORD* size, WORD base, WORD alternative, WORD code) {
  // The fraction is dropped: base 15 with code 1 gives 15 * 25 / 100 = 3.
  if (code >= 1 && code <= 7) {
    *size = static_cast<WORD>(static_cast<DWORD>(base) * kSizePercent[code - 1] / 100);
    return true;
  }
  switch (code) {
    case TEXT_SIZE_ALTERNATIVE: *size = alternative; return true;
    case TEXT_SIZE_BASE: *size = base; return true;
    case TEXT_SIZE_UNCHANGED: *size = 0; return true;
    default:
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : size code=0x%04x", code);
      *size = 0;
      return false;
  }
}

bool ResolveFontColour(LONG* colour, DWORD defaultColour, DWORD alternative, DWORD code) {
  // These codes stay non-negative as a LONG, so none of them can be mistaken for the -1 that means
  // unchanged.
  if (code <= 0xFFFFFF) {
    *colour = static_cast<LONG>(code);
    return true;
  }
  switch (code) {
    case TEXT_COLOUR_UNCHANGED: *colour = -1; return true;
    case TEXT_COLOUR_DEFAULT: *colour = static_cast<LONG>(defaultColour); return true;
    case TEXT_COLOUR_ALTERNATIVE: *colour = static_cast<LONG>(alternative); return true;
    default:
      *colour = -1;
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : colour code=0x%08x", code);
      return false;
  }
}

HRESULT STextFontTraits::Apply(CTextField* field, const Fields& e, WORD baseSize,
                               WORD alternativeSize, BYTE quality, DWORD defaultColour,
                               DWORD defaultShadowColour, DWORD alternativeColour) {
  STextStyleRun run{};
  run.line = e.line;
  run.column = e.column;
  run.count = e.count;
  if (e.faceId != -1) {
    run.faceId = static_cast<DWORD>(e.faceId);
    run.mask |= TEXT_RUN_FACE;
  }
  WORD size = 0;
  if (!ResolveFontSize(&size, baseSize, alternativeSize, e.sizeCode)) return E_FAIL;
  // A scaled size can also come out as 0 (base 3 at 25 %), and then counts as unchanged.
  if (size != 0) {
    run.size = size;
    run.style.quality = quality;
    run.mask |= TEXT_RUN_SIZE | TEXT_RUN_QUALITY;
  }
  LONG colour = -1;
  if (!ResolveFontColour(&colour, defaultColour, alternativeColour, e.colourCode)) return E_FAIL;
  if (colour != -1) {
    run.style.colour = static_cast<DWORD>(colour);
    run.mask |= TEXT_RUN_COLOUR;
  }
  // colour can be reused because the resolver writes it on every path, so no text colour carries
  // over into the shadow.
  if (!ResolveFontColour(&colour, defaultShadowColour, alternativeColour, e.shadowColourCode))
    return E_FAIL;
  if (colour != -1) {
    run.style.shadowColour = static_cast<DWORD>(colour);
    run.mask |= TEXT_RUN_SHADOW_COLOUR;
  }
  KP_FAIL_IF(FAILED(field->ApplyStyleRun(&run)), E_FAIL);
  return S_OK;
}
