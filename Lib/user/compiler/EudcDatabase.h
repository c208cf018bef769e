// The user-defined-character database: which glyph of which private font each
// user-defined character of the scenario text stands for, and the MD5 digest
// each private font file must have. Filled once at start-up from the
// definition file "eudd" (".def" text or compiled ".bin"):
//
//   ExternalSingleByteFont ID "MD5" {          # font type 0
//     char "PLACEHOLDER" TEXTPLACEHOLDER CODE;  # CODE below 256
//   }
//   ExternalDoubleByteFont ID "MD5" {          # font type 1
//     char "PLACEHOLDER" CODE UNUSED;           # CODE below 0x10000
//   }
//
// ID is 0..255, MD5 32 hexadecimal digits; placeholders are unique across all
// blocks ignoring ASCII case and hold 1 to 64 bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Lib/user/DefFile.h"
#include "win32/Win32Types.h"

constexpr DWORD kEudcPlaceholderMax = 64;

struct SEudcCharEntry {
  char placeholder[kEudcPlaceholderMax + 1];
  DWORD textPlaceholder;  // single-byte fonts: kept, not used
  BYTE fontType;          // 0 single-byte font, 1 double-byte font
  BYTE fontId;
  DWORD charCode;  // the glyph's code in the font
};

struct SEudcFontRecord {
  BYTE fontType;
  BYTE fontId;
  BYTE md5[16];  // of the font file
};

class CEudcDatabase {
 public:
  CEudcDatabase();
  virtual ~CEudcDatabase();
  CEudcDatabase(const CEudcDatabase&) = delete;
  CEudcDatabase& operator=(const CEudcDatabase&) = delete;

  void Clear();
  // Reads a definition file; what was added before a refused statement stays.
  // 0x8007049C for refused definitions, the system error for file errors.
  HRESULT LoadFile(const char* path, bool compiled);
  HRESULT Parse(HANDLE file, DWORD byteCount, bool compiled);

  // Null for a miss (and for a null or too long placeholder).
  const SEudcCharEntry* FindChar(const char* placeholder) const;
  const SEudcFontRecord* FindFont(BYTE fontType, BYTE fontId) const;
  bool AddFont(const SEudcFontRecord* record);
  bool AddChar(const SEudcCharEntry* entry);

  size_t GetCharCount() const { return m_chars.size(); }
  size_t GetFontCount() const { return m_fonts.size(); }

 private:
  struct PlaceholderLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  static HRESULT OnFont(const DefTokenList& tokens, INT kind, void* user, BYTE fontType);
  static HRESULT OnSingleByteFont(const DefTokenList& tokens, INT kind, void* user);
  static HRESULT OnDoubleByteFont(const DefTokenList& tokens, INT kind, void* user);
  static HRESULT OnSingleByteChar(const DefTokenList& tokens, INT kind, void* user);
  static HRESULT OnDoubleByteChar(const DefTokenList& tokens, INT kind, void* user);
  static HRESULT OnEndBlock(const DefTokenList& tokens, INT kind, void* user);
  static const SDefKeyword kRoot[];
  static const SDefKeyword kSingleByteFont[];
  static const SDefKeyword kDoubleByteFont[];

  std::map<std::string, SEudcCharEntry, PlaceholderLess> m_chars;
  std::vector<SEudcFontRecord> m_fonts;
  SEudcCharEntry m_current;
};

// The program's database, from start to exit.
extern CEudcDatabase g_EudcDatabase;
