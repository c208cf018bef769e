// Hyperlink runs of a message text with their payloads, handed to a text
// field and saved as chunk "HYLK".
#pragma once

#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "win32/Win32Types.h"

struct STextHyperlinkInfo {
  DWORD linkId;
  WORD line;
  WORD column;
  WORD length;
  DWORD value1;
  DWORD value2;
  DWORD payloadLength;  // at most 1024
  const BYTE* payload;
};

// What the text field receives for one link.
struct STextHyperlinkDesc {
  WORD line;
  WORD column;
  DWORD length;
  bool (*accept)(const void* link);
  const void* link;
};

// A link as stored: its fields and its own copy of the payload, which
// info.payload points at (null when empty).
struct STextHyperlinkFields {
  STextHyperlinkInfo info{};
  std::vector<BYTE> bytes;

  STextHyperlinkFields() = default;
  STextHyperlinkFields(const STextHyperlinkFields& other) { *this = other; }
  STextHyperlinkFields& operator=(const STextHyperlinkFields& other) {
    info = other.info;
    bytes = other.bytes;
    PointAtBytes();
    return *this;
  }
  void PointAtBytes() {
    info.payloadLength = static_cast<DWORD>(bytes.size());
    info.payload = bytes.empty() ? nullptr : bytes.data();
  }
};

struct STextHyperlinkTraits {
  using Info = STextHyperlinkInfo;
  using Fields = STextHyperlinkFields;
  static constexpr DWORD kTag = MakeSaveTag('H', 'Y', 'L', 'K');
  static constexpr DWORD kFixed = 22;
  static constexpr bool kCounted = true;
  static constexpr bool kAddsCommitted = false;
  static constexpr bool kNamedSaveLoad = false;
  static constexpr bool kKeyed = false;

  // A payload of at most 1024 bytes, given when its length is not 0.
  static HRESULT Make(const Info& info, Fields* out);
  template <class Io>
  static void Sync(Io& io, Fields& e) {
    io.U32(e.info.linkId);
    io.U16(e.info.line);
    io.U16(e.info.column);
    io.U16(e.info.length);
    io.U32(e.info.value1);
    io.U32(e.info.value2);
    DWORD length = static_cast<DWORD>(e.bytes.size());
    io.U32(length);
    if constexpr (Io::kReading) e.bytes.resize(length);  // bounded by the chunk reader
    io.Bytes(e.bytes.data(), e.bytes.size());
    if constexpr (Io::kReading) e.PointAtBytes();
  }
  static STextPosition At(const Fields& e) { return STextPosition{e.info.line, e.info.column}; }
  // The field receives the link's fields as its link.
  static HRESULT Apply(CTextField* field, const Fields& e);
};
