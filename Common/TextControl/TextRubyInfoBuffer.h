// Ruby readings over runs of base characters of a message text, addressed by
// (line, column); applied to a text field and saved as chunk "RUBY". Only
// committed entries are saved; a buffer read back is all committed.
#pragma once

#include <string>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextCharStyle.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "win32/Win32Types.h"

// A reading to add (text zero-terminated, at most 1024 bytes).
struct STextRubyInfo {
  DWORD key;
  WORD line;
  WORD column;
  WORD baseLength;  // 0: a removal entry, no text
  WORD flags;
  const char* text;
};

// An entry with its counted text and committed flag.
struct STextRubyEntry {
  DWORD key;
  WORD line;
  WORD column;
  WORD baseLength;
  WORD flags;
  DWORD textLength;
  const char* text;
  bool committed;
};

// An entry as stored.
struct STextRubyFields {
  DWORD key;
  WORD line;
  WORD column;
  WORD baseLength;
  WORD flags;
  bool hasText;  // false for a removal entry
  std::string text;
};

struct STextRubyTraits {
  using Info = STextRubyInfo;
  using View = STextRubyEntry;
  using Fields = STextRubyFields;
  static constexpr DWORD kTag = MakeSaveTag('R', 'U', 'B', 'Y');
  static constexpr DWORD kFixed = 16;  // line, column, base length, flags, key, text length
  static constexpr bool kCounted = true;
  static constexpr bool kAddsCommitted = false;
  static constexpr bool kNamedSaveLoad = false;
  static constexpr bool kKeyed = true;

  // A text of at most 1024 bytes.
  static HRESULT Make(const Info& info, Fields* out);
  // A text is needed unless the base length is 0 (a removal entry).
  static HRESULT FromView(const View* entry, Fields* out);
  static View ViewOf(const Fields& e, bool committed) {
    return View{e.key,
                e.line,
                e.column,
                e.baseLength,
                e.flags,
                static_cast<DWORD>(e.text.size()),
                e.hasText ? e.text.c_str() : nullptr,
                committed};
  }
  static bool IsRemoval(const Fields& e) { return !e.hasText; }
  template <class Io>
  static void Sync(Io& io, Fields& e) {
    io.U16(e.line);
    io.U16(e.column);
    io.U16(e.baseLength);
    io.U16(e.flags);
    io.U32(e.key);
    DWORD length = static_cast<DWORD>(e.text.size());
    io.U32(length);
    if constexpr (Io::kReading) e.text.resize(length);  // bounded by the chunk reader
    io.Bytes(e.text.data(), e.text.size());
    if constexpr (Io::kReading) {
      e.hasText = e.baseLength != 0;
      if (!e.hasText) e.text.clear();  // a removal keeps no text
    }
  }
  static STextPosition At(const Fields& e) { return STextPosition{e.line, e.column}; }
  // Hands the reading to the field with the font face, size, weight and
  // style of the ruby; removal entries are skipped.
  static HRESULT Apply(CTextField* field, const Fields& e, DWORD faceId, WORD size, WORD weight,
                       const STextCharStyle* style);
};
