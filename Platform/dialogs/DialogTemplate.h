// Dialog templates as the program's resources store them (RT_DIALOG entries
// of the resource table, win32/Win32Module.h): the dialog's styles, place and
// size in dialog units, caption, font, and its items in tab order. Texts are
// CP932; "&X" marks a mnemonic.
#pragma once

#include "win32/Win32Types.h"

struct KP_DLGITEM {
  LPCSTR className;  // "Button", "Static", "Edit", "msctls_trackbar32", "SysListView32", ...
  LPCSTR text;       // null: none
  int id;            // -1: no id
  DWORD style;       // WS_VISIBLE for an item shown at once
  DWORD exStyle;
  short x, y, cx, cy;
};

struct KP_DLGTEMPLATE {
  DWORD style;  // DS_*, WS_*
  DWORD exStyle;
  short x, y, cx, cy;
  LPCSTR caption;
  LPCSTR font;  // face name (CP932)
  WORD pointSize;
  const KP_DLGITEM* items;
  UINT itemCount;
};

// A resource table entry of a template: {RT_DIALOG number, id, &template, size}.
#define KP_DIALOG_RESOURCE(id, tmpl) \
  { 5u, (id), &(tmpl), sizeof(tmpl) }

#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define DS_CONTROL 0x400u
#define DS_CENTER 0x800u
