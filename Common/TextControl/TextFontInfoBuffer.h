// Font changes over runs of a message text (chunk "FONT") and the codes in
// which they give sizes and colours.
#pragma once

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "win32/Win32Types.h"

// Size codes: 1..7 scale the base size by 25, 50, 75, 100, 150, 200, 300 %.
enum : WORD {
  TEXT_SIZE_ALTERNATIVE = 0xFFFD,
  TEXT_SIZE_BASE = 0xFFFE,
  TEXT_SIZE_UNCHANGED = 0xFFFF,
};

// Colour codes: 0..0xFFFFFF that colour.
enum : DWORD {
  TEXT_COLOUR_UNCHANGED = 0xFF000000,
  TEXT_COLOUR_DEFAULT = 0xFF000001,
  TEXT_COLOUR_ALTERNATIVE = 0xFF000002,
};

struct STextFontInfo {
  LONG faceId;  // -1 keeps the face
  WORD line;
  WORD column;
  WORD count;
  WORD sizeCode;
  DWORD colourCode;
  DWORD shadowColourCode;
};

// The size of a size code (0: unchanged); false ("error", size 0) for an
// invalid code.
bool ResolveFontSize(WORD* size, WORD base, WORD alternative, WORD code);
// The colour of a colour code (-1: unchanged); false ("error", -1) for an
// invalid code.
bool ResolveFontColour(LONG* colour, DWORD defaultColour, DWORD alternative, DWORD code);

struct STextFontTraits {
  using Info = STextFontInfo;
  using Fields = STextFontInfo;
  static constexpr DWORD kTag = MakeSaveTag('F', 'O', 'N', 'T');
  static constexpr DWORD kFixed = 20;
  static constexpr bool kCounted = false;
  static constexpr bool kAddsCommitted = true;  // every font change is saved
  static constexpr bool kNamedSaveLoad = true;
  static constexpr bool kKeyed = false;

  static HRESULT Make(const Info& info, Fields* out) {
    *out = info;
    return S_OK;
  }
  template <class Io>
  static void Sync(Io& io, Fields& e) {
    io.I32(e.faceId);
    io.U16(e.line);
    io.U16(e.column);
    io.U16(e.count);
    io.U16(e.sizeCode);
    io.U32(e.colourCode);
    io.U32(e.shadowColourCode);
  }
  static STextPosition At(const Fields& e) { return STextPosition{e.line, e.column}; }
  // The run of one font change: sizes by their codes against the base and
  // alternative sizes (with the quality), colours by theirs.
  static HRESULT Apply(CTextField* field, const Fields& e, WORD baseSize, WORD alternativeSize,
                       BYTE quality, DWORD defaultColour, DWORD defaultShadowColour,
                       DWORD alternativeColour);
};
