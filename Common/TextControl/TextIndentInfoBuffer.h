// Indent points of a message text, applied to a text field and saved as
// chunk "INDT".
#pragma once

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextHelpers.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "win32/Win32Types.h"

// An indent point is nothing but a position, so one type serves for adding, storing and applying.
struct STextIndentTraits {
  using Info = STextPosition;
  using Fields = STextPosition;
  static constexpr DWORD kTag = MakeSaveTag('I', 'N', 'D', 'T');
  // Two 16-bit fields, 2 + 2 bytes; the chunk reader fetches exactly this many, so it must agree
  // with Sync.
  static constexpr DWORD kFixed = 4;
  static constexpr bool kCounted = false;
  // A new point stays out of the saved chunk until CommitAll.
  static constexpr bool kAddsCommitted = false;
  static constexpr bool kNamedSaveLoad = false;
  static constexpr bool kKeyed = false;

  static HRESULT Make(const Info& info, Fields* out) {
    *out = info;
    return S_OK;
  }
  template <class Io>
  static void Sync(Io& io, Fields& e) {
    io.U16(e.line);
    io.U16(e.column);
  }
  static STextPosition At(const Fields& e) { return e; }
  static HRESULT Apply(CTextField* field, const Fields& e);
};
