// Font changes over runs of a message text (chunk "FONT") and the codes in
// which they give sizes and colours.
#pragma once

#include <vector>

#include "win32/Win32Types.h"

class CTextField;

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

class CTextFontInfoBuffer {
 public:
  CTextFontInfoBuffer() = default;
  virtual ~CTextFontInfoBuffer() = default;
  CTextFontInfoBuffer(const CTextFontInfoBuffer&) = delete;
  CTextFontInfoBuffer& operator=(const CTextFontInfoBuffer&) = delete;

  HRESULT Add(const STextFontInfo* info);
  void Clear() { m_entries.clear(); }
  HRESULT Apply(CTextField* field, WORD line, WORD column, WORD baseSize, WORD alternativeSize,
                BYTE quality, DWORD defaultColour, DWORD defaultShadowColour,
                DWORD alternativeColour) const;
  HRESULT Save(HANDLE file, DWORD* bytes) const;
  HRESULT Load(HANDLE file, DWORD* bytes);
  const std::vector<STextFontInfo>& Entries() const { return m_entries; }

 private:
  std::vector<STextFontInfo> m_entries;
};
