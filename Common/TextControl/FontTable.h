// The font table: text names its font by a 32-bit face id (high byte the kind:
// 0 system font, 1 private font of single-byte glyphs, 2 private font of
// double-byte glyphs; ids above 0xFFFFFF are file fonts). The table maps each
// id to a GDI face, registers the private font files of the install folder for
// this process (each checked against the MD5 digest of the user-defined-
// character database) and creates fonts on request.
#pragma once

#include <map>

#include "gdi/Gdi.h"
#include "win32/Win32Types.h"

enum : DWORD {
  FACE_GOTHIC = 0x00000000,
  FACE_PGOTHIC = 0x00000001,
  FACE_MINCHO = 0x00000002,
  FACE_PMINCHO = 0x00000003,
  FACE_PRIVATE_SINGLE_BYTE = 0x01000000,
  FACE_PRIVATE_DOUBLE_BYTE = 0x02000000,
  FACE_TABLE_END = 0xFFFFFFFF,
};

struct SFontTableRow {
  DWORD id;
  char face[32];
  char file[260];  // file fonts: the file name; registered: its full path
  DWORD charSet;
  DWORD pitchAndFamily;
};

// The built-in rows, ending with the id FACE_TABLE_END.
extern const SFontTableRow kBuiltInFontTable[];

class CFontTable {
 public:
  CFontTable() = default;
  virtual ~CFontTable();
  CFontTable(const CFontTable&) = delete;
  CFontTable& operator=(const CFontTable&) = delete;

  // Registers a row (a file font with the MD5 digest its file must have).
  // 0x80071392 when the id is registered already; 0x8007049C for an altered
  // file; 0x80040202 when the font is not accepted or its face comes out
  // different (a system face takes its substitute).
  HRESULT RegisterFont(const SFontTableRow* row, const BYTE* digest);
  const SFontTableRow* Find(DWORD id) const;
  // Removes every registered private font and empties the table.
  void Clear();

 private:
  void RemoveRows();

  std::map<DWORD, SFontTableRow> m_rows;
};

// The program's table, from start to exit.
extern CFontTable g_FontTable;

// Registers the built-in rows with the private fonts of the folder (ending in
// a backslash). S_OK; 0x80040202 when some rows were skipped (their text
// shows in a substitute); another failure ends start-up.
HRESULT RegisterFontTable(const char* installFolder);
void ReleaseFontTable();

// A new font of the face id (caller's handle), "@" variant when vertical;
// null (logged) for an unknown id or when the font cannot be made.
HFONT GetFont(DWORD faceId, int height, bool vertical, int weight);

// S_OK when the file's MD5 digest is the 16 given bytes, 0x8007049C when not.
HRESULT VerifyFontFile(const char* path, const BYTE* digest);
