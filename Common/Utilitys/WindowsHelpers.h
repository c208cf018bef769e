// Small services over the platform's window and system calls: the version
// number of a program file, the display adapters for the start-up log,
// tooltips and check boxes on dialogs, centring windows, the client rectangle
// in screen coordinates and a rectangle outline on a device context.
#pragma once

#include <string>
#include <vector>

#include "dialogs/CommonControls.h"
#include "gdi/Gdi.h"
#include "win32/Win32.h"
#include "window/Window.h"

class IDirect3D9;

// The FileVersion of the file's version record packed as a << 24 | b << 16 |
// c << 8 | d from its text "a, b, c, d" (each 0..255); -1 (0xFFFFFFFF) when
// the path is null, the file has no readable record, or the text is not four
// such numbers (each failure logged).
DWORD GetFileVersionNumber(const char* path);

// One text per display adapter: its description, a tab and its video memory.
// Without an adapter source (no display system) the source's failure.
HRESULT ListDisplayDevices(std::vector<std::string>* devices);
// Every adapter text followed by "\n", at most size - 1 bytes (size at most
// 1024 is used); "取得できませんでした" when no adapter could be listed. Returns 0.
int DescribeDisplayDevices(char* out, size_t size);
// Where ListDisplayDevices takes the adapters from (null: the platform's
// Direct3D); a source that answers null stands for a missing display system.
typedef IDirect3D9* (*DisplayAdapterSource)();
void SetDisplayAdapterSource(DisplayAdapterSource source);

// A "tooltips_class32" window (TTS_ALWAYSTIP, default place and size) owned by
// owner, with auto-pop delay 30000 ms, initial delay 200 ms and tips at most
// 1024 pixels wide; null when it cannot be made.
HWND CreateTooltipWindow(HINSTANCE instance, HWND owner);
// Adds a tool over the control's client rectangle with the text
// (TTF_SUBCLASS); false when any argument is missing or the tooltip refuses.
bool AddTooltip(HWND tooltip, HWND control, const char* text);

// BM_SETCHECK: checked when flag is not 0, unchecked otherwise.
void SetDlgItemCheck(HWND dialog, int id, int flag);
// True when BM_GETCHECK answers BST_CHECKED.
bool IsDlgItemChecked(HWND dialog, int id);

// Centres the window over its parent's window rectangle, shifted back into
// the desktop work area where it sticks out (left and top edges win), without
// resizing, at the top of the z-order.
void CenterWindowOnParent(HWND window);
// Centres the window over the reference window, keeping size and z-order.
void CenterWindowOver(HWND reference, HWND window);
// Centres the window within SM_CXMAXTRACK x SM_CYMAXTRACK, keeping its size.
void CenterWindowOnScreen(HWND window, BOOL repaint);
// The client rectangle in screen coordinates.
void GetClientRectOnScreen(HWND window, RECT* rect);

// The rectangle's outline with the context's pen: (left, top) to
// (right - 1, top), (right - 1, bottom - 1), (left, bottom - 1) and back.
bool DrawRectOutline(const RECT* rect, HDC dc);
