// Character colour ids at positions of a message text (the speaker of each
// text), applied to a text field and saved as chunk "CDCl" (committed
// entries only).
#pragma once

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "win32/Win32Types.h"

struct STextCharColourInfo {
  WORD line;
  WORD column;
  LONG colourId;
};

struct STextCharColourTraits {
  using Info = STextCharColourInfo;
  using Fields = STextCharColourInfo;
  static constexpr DWORD kTag = MakeSaveTag('C', 'D', 'C', 'l');
  static constexpr DWORD kFixed = 8;
  static constexpr bool kCounted = false;
  static constexpr bool kAddsCommitted = false;
  static constexpr bool kNamedSaveLoad = true;
  static constexpr bool kKeyed = false;

  static HRESULT Make(const Info& info, Fields* out) {
    *out = info;
    return S_OK;
  }
  template <class Io>
  static void Sync(Io& io, Fields& e) {
    io.U16(e.line);
    io.U16(e.column);
    io.I32(e.colourId);
  }
  static STextPosition At(const Fields& e) { return STextPosition{e.line, e.column}; }
  static HRESULT Apply(CTextField* field, const Fields& e);
};
