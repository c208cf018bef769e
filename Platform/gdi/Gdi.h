// Device contexts, pens, brushes, fonts and the paint calls of pixel contexts.
//
// A context made by CreatePixelDC draws lines with its selected pen into a
// 32-bit pixel buffer. A context made by GetDC draws nothing: it measures and
// renders text with its selected font.
//
// Fonts come from FreeType, their faces found by fontconfig, with HarfBuzz for
// the vertical forms of "@" faces. The engine's Japanese system faces are
// aliases of the installed IPA fonts:
//   "ＭＳ ゴシック" -> IPAGothic     "ＭＳ Ｐゴシック" -> IPAPGothic
//   "ＭＳ 明朝"     -> IPAMincho     "ＭＳ Ｐ明朝"     -> IPAPMincho
//   "MS UI Gothic"  -> IPAPGothic
// (the Mincho faces fall back to the Gothic ones when Mincho is missing).
// Face names and "A" character codes are CP932; a character the face lacks
// comes from the first fallback font that has it.
//
// Every call may be made from any thread; one lock serialises them.
#pragma once

#include "win32/Win32Module.h"
#include "win32/Win32Types.h"

struct HDC__;
typedef HDC__* HDC;
struct HPEN__;
typedef HPEN__* HPEN;
struct HFONT__;
typedef HFONT__* HFONT;
typedef DWORD COLORREF;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

// A pen of the style (PS_NULL draws nothing; other styles draw solid),
// width (at least 1; lines are one pixel wide) and colour (0x00BBGGRR).
HPEN CreatePen(int style, int width, COLORREF color);
// Selects a pen or a font into the context and returns the previous one of
// that kind; null for other objects. A new context holds a black solid pen and
// the stock font (16 pixels, the default Japanese face).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a pen or font that no context holds, or a bitmap (win32/Win32Module.h).
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);

// Lines from the current position to (x, y), leaving out the end point; the
// end point becomes the current position. Pixels outside the buffer are not drawn.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);

// --- text ------------------------------------------------------------------------

// A text context of a window (null: the screen); null with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
HDC GetDC(HWND window);
// Frees a context made by GetDC; 1 on success, 0 otherwise.
int ReleaseDC(HWND window, HDC dc);

#define LF_FACESIZE 32

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0u
#define DEFAULT_CHARSET 1u
#define SHIFTJIS_CHARSET 128u

#define OUT_DEFAULT_PRECIS 0u
#define CLIP_DEFAULT_PRECIS 0u
#define DEFAULT_QUALITY 0u
#define ANTIALIASED_QUALITY 4u

#define DEFAULT_PITCH 0u
#define FIXED_PITCH 1u
#define VARIABLE_PITCH 2u
#define FF_DONTCARE 0x00u

#define ERROR_INVALID_WINDOW_HANDLE 1400u

// A font of the face (at most 31 bytes; a leading "@" asks for the vertical
// variant), height in pixels (above 0: the cell height, split between ascent
// and descent in the ratio of the face's ascender and descender; below 0: the
// em height; 0: 16) and weight (0..1000; 0 is FW_NORMAL; from FW_SEMIBOLD on
// the face is emboldened when it has no bold of its own). Width, escapement,
// orientation, italic, underline and strike-out must be 0 (ERROR_NOT_SUPPORTED
// otherwise); the precision, quality and pitch arguments are kept, not used.
// Null with the last error when no face can be found.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct ABC {
  int abcA;
  UINT abcB;
  int abcC;
};

// 16.16 fixed point as two words.
struct FIXED {
  WORD fract;
  SHORT value;
};

// A point (x, y) of a glyph becomes (x × eM11 + y × eM21, x × eM12 + y × eM22)
// (y upwards).
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;  // top-left of the black box from the origin, y upwards
  SHORT gmCellIncX;       // the transformed advance, y downwards
  SHORT gmCellIncY;
};

#define GGO_METRICS 0u
#define GGO_BITMAP 1u
#define GGO_GRAY2_BITMAP 4u
#define GGO_GRAY4_BITMAP 5u
#define GGO_GRAY8_BITMAP 6u
#define GDI_ERROR 0xFFFFFFFFu

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Copies the name of the face really used ("@" in front for a vertical font)
// into face (at most count bytes with the terminator) and returns the bytes
// copied without it; with a null face, the size needed with the terminator.
// The name is the one asked for when the face carries it among its names.
int GetTextFaceA(HDC dc, int count, LPSTR face);
// Widths of the codes first..last (single-byte codes and lead << 8 | trail).
// In a vertical font a character with a double-byte code is measured turned:
// its widths run along the column, its advance is the cell height.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths);

// Measures (buffer null or size 0: answers the bytes the bitmap needs) or
// renders one glyph. GGO_BITMAP rows are bits (most significant first),
// GGO_GRAY*_BITMAP rows bytes of levels 0..4, 0..16 or 0..64; every row starts
// on a 4-byte boundary. In a vertical font a character with a double-byte code
// takes the face's vertical form and is turned a quarter counter-clockwise,
// (x, y) -> (ascent - y, x - descent), before the matrix. GDI_ERROR for a null
// matrix, another format, a buffer smaller than the bitmap, or a black box
// over 2048 x 2048 pixels. An empty glyph has a 0 x 0 black box and size 0.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix);
// The same for a UTF-16 code unit; in a vertical font all but ASCII and the
// half-width katakana are turned.
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix);

#define FR_PRIVATE 0x10u
#define FR_NOT_ENUM 0x20u

// Adds the fonts of a file (engine path) for this process; repeated adds are
// counted. Returns the number of faces added, 0 with the last error.
int AddFontResourceExA(LPCSTR path, DWORD flags, PVOID reserved);
int AddFontResourceA(LPCSTR path);
// Drops one add of the file, whatever flags it was added with; the fonts go
// with the last one.
BOOL RemoveFontResourceA(LPCSTR path);

namespace kp::platform {
// A context drawing into pixels (width x height, rows pitch bytes apart, each
// pixel 0x00RRGGBB). The buffer stays the caller's.
HDC CreatePixelDC(DWORD* pixels, int width, int height, int pitch);
// The pixel buffer of a context made by CreatePixelDC; false for another.
bool GetPixelDCBuffer(HDC dc, DWORD** pixels, int* width, int* height, int* pitch);
// The installed family (UTF-8) that a face name (CP932) resolves to, as
// CreateFontA resolves it, for toolkits that take family names; false when
// no face can be found.
bool ResolveFontFamily(const char* face, int weight, char* out, size_t outSize);
// The family name (CP932) of the first face in a font file (engine path),
// as fonts are created with it; false with the last error.
bool GetFontFileFaceName(const char* path, char* out, size_t outSize);
}  // namespace kp::platform

// --- paint calls of pixel contexts (owner-drawn controls) -------------------------------

#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_WINDOWFRAME 6
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT

// The system colours of the classic scheme (0x00BBGGRR); 0 for an unknown index.
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
// A solid brush of the colour, freed by DeleteObject (the system colour
// brushes are kept for the run: deleting one does nothing).
HBRUSH CreateSolidBrush(COLORREF color);

// Drawing on a context made by kp::platform::CreatePixelDC (owner-draw
// contexts are); rectangles are clipped to it.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawFocusRect(HDC dc, const RECT* rect);

#define BDR_RAISEDOUTER 0x0001u
#define BDR_SUNKENOUTER 0x0002u
#define BDR_RAISEDINNER 0x0004u
#define BDR_SUNKENINNER 0x0008u
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001u
#define BF_TOP 0x0002u
#define BF_RIGHT 0x0004u
#define BF_BOTTOM 0x0008u
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MONO 0x8000u
// Raised or sunken edges of two borders; BF_MONO draws each border in one
// colour (the outer one black, the inner one the window colour).
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// An icon (LoadIconA / LoadImageA) blended at (x, y) by its alpha; the system
// arrow cursor (LoadCursorA(null, IDC_ARROW)) as its black-and-white picture.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

#define CLR_INVALID 0xFFFFFFFFu

#define TRANSPARENT 1
#define OPAQUE 2

// Text colour (0x00BBGGRR) and background mode of a context; the previous
// value. Text is always drawn on the existing pixels (TRANSPARENT); OPAQUE is
// kept and answered only.
COLORREF SetTextColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// The text (CP932, count bytes) with the context's font and text colour, its
// cell's top-left corner at (x, y).
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// Width (advances) and height (the font's cell height) of the text in the
// context's font; any context (GetDC or an owner-draw context).
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);

#define DFC_BUTTON 4u
#define DFCS_BUTTONCHECK 0x0000u
#define DFCS_INACTIVE 0x0100u
#define DFCS_CHECKED 0x0400u
// A check box square (DFC_BUTTON, DFCS_BUTTONCHECK) filling the rectangle:
// sunken edge, window-coloured inside (button face when inactive), a tick
// when checked (grey when inactive). FALSE for other kinds.
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
